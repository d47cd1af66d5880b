// session.h - the main sequence's pieces: handlers, project set-up, the RAM
// buffer and termination.
#pragma once
#include <cstdint>
#include "project.h"

// The RAM buffer through which file data travels (at most 64000 bytes).
struct ram_buffer {
  uint8_t* start;   // first byte of the block
  uint8_t* next;    // next free byte
  uint8_t* end;     // one past the last byte
  bool released;    // free_ram has run
};
extern ram_buffer ram;

extern bool out_type_known;     // the disk type question has been answered
extern uint16_t outdrive_blocks;// @GETOUTDRIVE blocks completed
extern int script_handle;       // INSTALL.DAT, open for the compile pass

[[noreturn]] void terminate();
void crit_handler(unsigned code, unsigned devinfo);
void break_handler();
void show_title();
// Initial state of the record and of every reader; opens the script.
int init_project(project* p);
// Puts the script reader and the passes' module state back to a fresh start.
void reset_passes();
void init();       // reserves the RAM buffer
void free_ram();   // releases the RAM buffer and the expander's buffers, once
// The four notice lines of the title box, 39 characters each.
extern const char* const title_notice[4];
