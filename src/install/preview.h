// preview.h - a dry run of the installation: the disks are read and checked
// as usual, and what would be written is listed instead of written.
#pragma once
#include <string>
#include "project.h"

void preview_reset();  // nothing listed, no disk read yet
// The pending entry was read from this distribution disk.
void preview_input(const file_rec* entry, const disk_rec* d);
// The writer's dry form: takes the buffered bytes of the entries in queue
// order, checks compressed data by decoding it, and lists each finished file
// and the directories its path would need.
void preview_flush(project* p, file_rec* head);
// A working disk asked for, listed once for each change of label.
void preview_working_disk(project* p, const std::string& label);
// write_disk_id's dry form: the DISK.ID is listed and remembered for the
// medium now in the output drive.
void preview_disk_id(project* p, const char* label);
// The label given to the medium now in the drive in this run, or nullptr.
const char* preview_disk_label(char drive);
