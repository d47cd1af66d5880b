// compile.h - the compile pass and its block readers.
#pragma once
#include <cstdint>
#include "project.h"

extern uint32_t finish_pos;   // offset just after @FINISH; 0 when there is none

// Answers from outside the keyboard, for the packer's check and for an
// installation run by answers.  While set, every question takes its answer
// from here; nullptr: the user is asked.  Unless shown, the pass asks nothing
// on the screen: @PAUSE waits for no key and a warning the screen would show
// goes to warn.  Shown (an installation by answers), each question is put on
// the screen as for a user, and the hooks type the keys that answer it.
// The calls after warn may be left nullptr.
struct compile_answers {
  // The entry of a menu of count entries, initial the one highlighted first,
  // texts its entries and names what an answer calls them (a group letter,
  // an option number, a drive letter, "hard" or "floppy").  block:
  // T_GETGROUPS, T_GETOPTION, T_GETOUTDRIVE, or T_HARDDISK for the disk type
  // (0 "Hard Disk", 1 "Floppy Disk").
  int (*choose)(int block, int count, int initial, const char* const* texts, const char* const* names) = nullptr;
  void (*warn)(const char* text) = nullptr;
  // Where the installer would wait for the user without a menu: T_PAUSE
  // (any key), T_GETSUBDIR (the directory, with what the answer types
  // before Enter: "" to take the default).
  void (*wait)(int block, const char* typed) = nullptr;
  // Each @FILE statement as read, and whether the answers so far select it.
  void (*file)(const file_rec* f, bool selected) = nullptr;
  // An @OUTnnnK clause: the capacity it compares the output disk with.
  void (*capacity)(uint32_t bytes) = nullptr;
  // The pass is complete: the record the installation pass gets.
  void (*compiled)(const project* p) = nullptr;
  bool shown = false;  // the questions are on the screen, answered by typed keys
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
