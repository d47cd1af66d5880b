// logbook.h - what the installation tells the PC's log and progress line.
#pragma once
#include "project.h"

// The answers of the compile pass (groups, options, drive, disk type,
// subdirectory) as log lines, and the files and bytes they select as the
// installation's work.
void log_answers(const project* p);
