// termcaps.h - what the user's terminal can do, read from the system's
// terminfo database.
#pragma once
#include <string>

#include "termdiff.h"

// The abilities the front end uses.  Each is on only when terminfo has it in
// the ANSI form the front end sends; a terminal terminfo does not know gets
// the ANSI set that suits the common terminals (see read_caps).
struct term_caps {
  bool known = false;         // terminfo has an entry for the terminal
  bool colour = true;         // eight colours or more
  bool bce = false;           // erasing fills with the background in force
  bool erase_line = true;     // EL (CSI K)
  bool erase_run = false;   // ECH (CSI n X)
  bool repeat = false;        // REP (CSI n b) after a graphic character
  bool scroll_region = true;  // DECSTBM with line feed and reverse index
  bool column_jump = true;    // CHA (CSI n G)
  bool cursor_styles = true;  // DECSCUSR shapes (CSI n SP q)
  std::string enter_screen = "\x1b[?1049h";  // the alternate screen, or ""
  std::string leave_screen = "\x1b[?1049l";
};

// The abilities of terminal `term` (TERM); fd is the terminal.  A name
// terminfo does not know gets the ANSI set guessed from the name, as
// before terminfo was read.
term_caps read_caps(const char* term, int fd);
// The ANSI set for a terminal terminfo does not know, by its name.
term_caps guessed_caps(const char* term);
// How to draw on a terminal of these abilities (mono: mode 7 rendering).
draw_style style_of(const term_caps& c, bool mono, bool utf8);
