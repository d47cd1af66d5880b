// compile.h - the compile pass and its block readers.
#pragma once
#include <cstdint>
#include "project.h"

extern uint32_t finish_pos;   // offset just after @FINISH; 0 when there is none

// Answers for a compile pass that asks nothing (the packer's check).  While
// set, every question takes its answer from here, @PAUSE waits for no key and
// a warning the screen would show goes to warn; nullptr (the installer): the
// user is asked.
struct compile_answers {
  // The entry of a menu of count entries, initial the one highlighted first.
  // block: T_GETGROUPS, T_GETOPTION, T_GETOUTDRIVE, or T_HARDDISK for the
  // disk type (0 "Hard Disk", 1 "Floppy Disk").
  int (*choose)(int block, int count, int initial);
  void (*warn)(const char* text);
};
extern const compile_answers* given_answers;

void compile(int handle, project* p);
void get_project(int handle, project* p);
void get_welcome(int handle, project* p);
void get_subdir(int handle, project* p);
void get_groups(int handle, project* p);
void get_option(int handle, project* p);
void get_out_drive(int handle, project* p);
void get_out_type(project* p);
void get_autoexec(int handle, project* p);
void get_config(int handle, project* p);
// Walks out_drive down to an existing drive; fatal when none is left.
void check_out_drive(project* p);
void compile_reset();   // block counters and finish_pos to their initial values
void groups_reset();    // no @GETGROUPS block completed yet
