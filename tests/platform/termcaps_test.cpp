// termcaps_test.cpp - the terminal's abilities as the system's terminfo
// database has them, and the guess for a terminal it does not know.
#include "termcaps.h"

#include <gtest/gtest.h>

// Each table row goes through read_caps by name and every field is compared with the row, so the
// machine running the test needs terminfo entries for all five names. The second test feeds names
// terminfo lacks through the same call, where the answer can rest on the name alone.
TEST(TermCaps, TerminfoSaysWhatEachTerminalCanDo) {
  struct caps_case {
    const char* term;
    bool colour, bce, erase_run, repeat, scroll_region, column_jump, cursor_styles, alternate;
  } cases[] = {
      {"xterm-256color", true, true, true, true, true, true, true, true},
      // no bce: erasing would leave the default background
      {"tmux-256color", true, false, false, false, true, true, true, true},
      {"screen", true, false, false, false, true, true, false, true},
      {"linux", true, true, true, false, true, true, false, false},
      {"vt100", false, false, false, false, true, false, false, false},
  };
  for (const caps_case& c : cases) {
    SCOPED_TRACE(c.term);
    term_caps t = read_caps(c.term, -1);
    EXPECT_TRUE(t.known);
    EXPECT_EQ(t.colour, c.colour);
    EXPECT_EQ(t.bce, c.bce);
    // Not a table column because all five have it, even vt100, which lacks colour and column
    // jumps.
    EXPECT_TRUE(t.erase_line);
    EXPECT_EQ(t.erase_run, c.erase_run);
    EXPECT_EQ(t.repeat, c.repeat);
    EXPECT_EQ(t.scroll_region, c.scroll_region);
    EXPECT_EQ(t.column_jump, c.column_jump);
    EXPECT_EQ(t.cursor_styles, c.cursor_styles);
    EXPECT_EQ(!t.enter_screen.empty(), c.alternate);
    // Both strings or neither: a terminal switched to the alternate screen must have a way back.
    EXPECT_EQ(t.enter_screen.empty(), t.leave_screen.empty());
  }
}

TEST(TermCaps, ATerminalTerminfoDoesNotKnowGetsTheAnsiSet) {
  struct guess_case {
    const char* term;
    bool colour, scroll_region, column_jump;
  } cases[] = {
      {"no-such-terminal-256color", true, true, true},
      {"no-such-terminal", false, true, true},
      {"xterm-of-the-future", true, true, true},
      {"vt1xx-unknown", false, true, false},
      {"ansi-unknown", true, false, false},
  };
  // The first two names differ only in the -256color suffix, and only the first gets colour.
  for (const guess_case& c : cases) {
    SCOPED_TRACE(c.term);
    term_caps t = read_caps(c.term, -1);
    EXPECT_FALSE(t.known);
    EXPECT_EQ(t.colour, c.colour);
    EXPECT_EQ(t.scroll_region, c.scroll_region);
    EXPECT_EQ(t.column_jump, c.column_jump);
    // nothing beyond what every ANSI terminal of its kind does
    EXPECT_FALSE(t.bce);
    EXPECT_FALSE(t.erase_run);
    EXPECT_FALSE(t.repeat);
    // Even vt1xx-unknown gets this pair, while the real vt100 entry above has none.
    EXPECT_EQ(t.enter_screen, "\x1b[?1049h");
    EXPECT_EQ(t.leave_screen, "\x1b[?1049l");
  }
}
