// termdiff.h - the bytes that bring a terminal from the screen it shows to a
// new one: only the changed stretch of each row, bands of rows that scrolled
// moved by the terminal itself, runs erased or repeated where the terminal
// can, and no SGR the terminal already has.
#pragma once
#include <cstdint>
#include <string>

#include "bios.h"

// Makes the terminal show `next` (SCREEN_ROWS x SCREEN_COLS cells laid out as
// video memory: character, attribute; the first draw_style::rows of them
// drawn) and records it in `shown`; the bytes go to the end of `out`.  The
// cursor is left anywhere (see draw_state).
struct shown_screen;
struct draw_style;
struct draw_state;
void diff_screen(std::string& out, shown_screen& shown, const uint8_t* next, const draw_style& o, draw_state& st);
// Forgets what the terminal shows; cleared: it was just erased in SGR 0.
void forget_screen(shown_screen& shown, const draw_style& o, bool cleared, draw_state& st);
// The SGR of an attribute from scratch (mono: mode 7 rendering).
std::string sgr_of(uint8_t attr, bool mono);

struct screen_cell {
  uint8_t ch, attr;
};

// What the terminal shows.  A row not known shows something that must be
// drawn over whole (after a resize, or brought in by a scroll).
struct shown_screen {
  screen_cell cells[SCREEN_ROWS][SCREEN_COLS] = {};  // as rendered (see diff_screen)
  bool known[SCREEN_ROWS] = {};                     // the row shows its cells
};

// What the terminal can do.
struct draw_style {
  bool mono = false;          // mode 7 rendering: bright, underline, reverse only
  bool utf8 = true;           // glyphs in UTF-8, else their nearest ASCII
  bool scroll_region = true;  // DECSTBM scroll regions work
  bool column_jump = true;    // CHA (CSI n G) works
  bool bce = false;           // erasing fills with the background in force
  bool erase_line = true;     // EL (CSI K) works
  bool erase_run = false;   // ECH (CSI n X) works
  bool repeat = false;        // REP (CSI n b) repeats the glyph just drawn
  int rows = SCREEN_ROWS;     // rows of `next` drawn, from the terminal's top
};

// The terminal's state between the pieces of a drawing.
struct draw_state {
  int attr = -1;          // attribute whose SGR is in force; -1 unknown
  int row = -1, col = -1; // the cursor; -1 unknown
  bool erased_all = false; // the drawing erased the whole terminal first
};
