// session.cpp - the session's frame: the handlers, the title box, the
// project record's start, the RAM buffer, and the one way out.
#include "control/session.h"

#include <cstdlib>

#include "compile/compile.h"
#include "control/error.h"
#include "expand/expand.h"
#include "expand/writer.h"
#include "install/install.h"
#include "dos.h"
#include "machine.h"
#include "script/source.h"
#include "script/token.h"
#include "ui/dialog.h"
#include "ui/screen.h"

ram_buffer ram;
bool out_type_known;
uint16_t outdrive_blocks;
int script_handle = -1;

// Each 39 characters, centred.
const char* const title_notice[4] = {
    "       Quillmoss Software Guild        ",
    "        Lantern Hill, Anyshire         ",
    "       Copyright (C) 1988 - 1992       ",
    "          All Rights Reserved          ",
};

namespace {
enum : uint32_t { RAM_MAX = 64000, RESERVE_MAX = 5000 };
const char* const title_line = "  INSTALL - Installation Utility 2.24  ";
const char* const blank_line = "                                       ";
}  // namespace

void terminate() {
  video_restore();
  dos_puts(2, "INSTALL Terminated.  Returning to Operating System...\n");
  machine_exit(1);
}

void crit_handler(unsigned code, unsigned devinfo) {
  // Only noted here; the failing call's caller decides what to say.
  error_record(code & 0xFF, devinfo);
}

void break_handler() {
  dos_set_break_handler(break_handler);
  wputs(ask_win, "Do you wish to terminate installation (Y/N)?");
  if (!ask_yes_no(ask_win)) return;
  machine_log("end: terminated at Ctrl-Break");
  terminate();
}

void show_title() {
  uint8_t title_attr = startup_mode() == 3 ? 0x1F : 0x0F;
  set_viewport(0, 0, 24, 79);
  set_text_attr(0x0F);
  vclear();
  set_text_attr(title_attr);
  draw_box(1, 20, 5, 60, 4, 0x0F);
  vputs_at(2, 21, blank_line, title_attr);
  vputs_at(3, 21, title_line, title_attr);
  vputs_at(4, 21, blank_line, title_attr);
  draw_box(6, 20, 13, 60, 4, 0x0F);
  vputs_at(7, 21, blank_line, title_attr);
  for (int i = 0; i < 4; i++) vputs_at(8 + i, 21, title_notice[i], title_attr);
  vputs_at(12, 21, blank_line, title_attr);
  set_cursor(22, 1);
  press_any_key();
  // The working area: the whole screen framed, output inside the frame.
  vclear();
  draw_box(0, 0, 24, 79, 4, 0x0F);
  set_viewport(1, 1, 23, 78);
}

void reset_passes() {
  init_source();
  token_reset();
  compile_reset();
  disk_reset();
  copy_reset();
  diskid_reset();
  writer_reset();
}

int init_project(project* p) {
  *p = project{};
  p->in_drive = 'A';  // open_script puts the current drive here
  reset_passes();
  lz_free();  // nothing is allocated yet; this clears the expander's mark
  out_type_known = false;
  outdrive_blocks = 0;
  script_handle = open_script(p);
  return script_handle;
}

void init() {
  uint32_t free = dos_free_memory();
  uint32_t reserve = free / 10 > RESERVE_MAX ? RESERVE_MAX : free / 10;
  uint32_t size = free - reserve;
  if (size > RAM_MAX) size = RAM_MAX;
  // A buffer of no bytes could carry nothing: that is a failure too.
  if (ram.start && !ram.released) std::free(ram.start);
  void* block = size ? std::calloc(size, 1) : nullptr;
  if (!block) fatal_console("Unable to allocate memory: init");
  ram.start = ram.next = static_cast<uint8_t*>(block);
  ram.end = ram.start + size;
  ram.released = false;
}

void free_ram() {
  if (ram.released) return;
  std::free(ram.start);
  ram.start = ram.next = ram.end = nullptr;
  ram.released = true;
  lz_free();
}
