// check.h - dospack check: a product verified before it ships.  Its
// INSTALL.DAT read by the installer's own compile pass, every answer of its
// questions taken in turn, and what they select checked on the disks.
#pragma once
#include <string>
#include <vector>

// Checks the product whose disks (folders or diskette images) are given in
// order, the first holding INSTALL.DAT.  disk_size: the medium the disks are
// meant for ("" for each image's own size, or 1.44 MB for a folder).  Prints
// one line per problem and a summary on standard output; returns the exit
// status (0 no error, 1 errors, 2 a usage error).
int check_command(const std::vector<std::string>& disks, const std::string& disk_size);
