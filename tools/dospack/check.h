// check.h - dospack check: a product verified before it ships, by the
// installer itself installing it on every path through its questions, on
// copy-on-write media held in memory.
#pragma once
#include <string>
#include <vector>

// Checks the product whose disks (folders or diskette images) are given in
// order, the first holding INSTALL.DAT.  disk_size: the diskette the disks
// are meant for ("" when not said).  Prints what the installer reports,
// grouped by line and message, and a summary on standard output; returns
// the exit status (0 no error, 1 errors, 2 a usage error).
int check_command(const std::vector<std::string>& disks, const std::string& disk_size);
