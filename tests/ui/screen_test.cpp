// screen_test.cpp - the screen layer through the emulated video memory:
// viewport output, frames, the screen-save stack and auto-size windows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pc.h"
#include "fixture.h"

namespace {

struct Screen : testing::Test {
  void SetUp() override { fresh_pc(); }
};

// The working area the program uses after its title box.
void working_area() {
  set_viewport(1, 1, 23, 78);
  set_text_attr(0x1F);
}

TEST(ScreenInit, ModesAttributesAndRestore) {
  struct mode_case {
    bool colour;
    int force_mode;  // a mode set before start-up, or -1
    int startup, running;
    uint16_t seg;
    uint8_t text, err, msg, ask, retry, cont, prompt;
  };
  const mode_case cases[] = {
      {true, -1, 3, 2, VIDEO_COLOR_SEG, 0x1F, 0x4F, 0x2F, 0x2F, 0x4F, 0x2F, 0x2F},
      {false, -1, 7, 7, VIDEO_MONO_SEG, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F},
      {true, 2, 2, 2, VIDEO_COLOR_SEG, 0x0F, 0x78, 0x78, 0x78, 0x78, 0x78, 0x0F},
  };
  for (const mode_case& m : cases) {
    SCOPED_TRACE(m.startup);
    pc_reset();
    machine_set_colour(m.colour);
    if (m.force_mode >= 0) bios_set_mode(m.force_mode);
    video_init();
    EXPECT_EQ(startup_mode(), m.startup);
    EXPECT_EQ(bios_get_mode(), m.running);
    EXPECT_EQ(video_segment(), m.seg);
    EXPECT_EQ(get_text_attr(), m.text);
    EXPECT_EQ(err_win->attr, m.err);
    EXPECT_EQ(msg_win->attr, m.msg);
    EXPECT_EQ(ask_win->attr, m.ask);
    EXPECT_EQ(retry_win->attr, m.retry);
    EXPECT_EQ(cont_win->attr, m.cont);
    EXPECT_EQ(prompt_win->attr, m.prompt);
    int t, l, b, r;
    get_viewport(&t, &l, &b, &r);
    EXPECT_EQ(t * 1000000 + l * 10000 + b * 100 + r, 2479);  // 0, 0, 24, 79
    video_restore();
    EXPECT_EQ(bios_get_mode(), m.startup);
  }
}

TEST_F(Screen, StandardWindows) {
  struct win_case {
    window* w;
    const char* title;
    int crow, ccol, style;
  };
  const win_case cases[] = {
      {err_win, " ERROR ", 9, 40, 0},       {msg_win, " PRESS ANY KEY ", 15, 40, 1},
      {ask_win, " VERIFY ", 10, 40, 0},     {retry_win, " VERIFY ", 12, 40, 0},
      {cont_win, nullptr, 20, 0, 0},        {prompt_win, nullptr, 0, 0, 0},
  };
  for (const win_case& c : cases) {
    ASSERT_NE(c.w, nullptr);
    if (c.title)
      EXPECT_STREQ(c.w->title, c.title);
    else
      EXPECT_EQ(c.w->title, nullptr);
    EXPECT_EQ(c.w->crow, c.crow);
    EXPECT_EQ(c.w->ccol, c.ccol);
    EXPECT_EQ(c.w->style, c.style);
    EXPECT_TRUE(c.w->autosize);
    EXPECT_FALSE(c.w->shown);
    EXPECT_EQ(c.w->shape, 0xAAAA);
    EXPECT_EQ(c.w->nlines, 0);
  }
}

TEST_F(Screen, LastColumnOfTheBottomRowScrollsFirst) {
  working_area();
  vputs_at(22, 5, "above", 0x1F);
  set_cursor(23, 77);
  vputc('x');
  EXPECT_EQ(screen_row(23)[77], 'x');
  vputc('y');  // meant for column 78, the last: a new bottom row
  EXPECT_EQ(screen_row(22).substr(77, 1), "x");
  EXPECT_EQ(screen_row(21).substr(5, 5), "above");
  EXPECT_EQ(screen_row(23)[1], 'y');
  EXPECT_EQ(screen_row(23)[77], ' ');
  int r, c;
  get_cursor(&r, &c);
  EXPECT_EQ(r, 23);
  EXPECT_EQ(c, 2);
  // The frame column outside the viewport is left alone by the scroll.
  EXPECT_EQ(screen_attr(23, 79), 0x07);
}

TEST_F(Screen, LastColumnWrapsOnTheFollowingCharacter) {
  struct wrap_case {
    int top, left, bottom, right;
  };
  const wrap_case cases[] = {{1, 1, 23, 78}, {0, 0, 24, 79}};
  for (const wrap_case& w : cases) {
    SCOPED_TRACE(w.right);
    fresh_pc();
    set_viewport(w.top, w.left, w.bottom, w.right);
    set_cursor(5, w.right);
    vputc('a');
    EXPECT_EQ(screen_row(5)[w.right], 'a');
    EXPECT_EQ(screen_row(6)[w.left], ' ');
    vputc('b');
    EXPECT_EQ(screen_row(5)[w.right], 'a');
    EXPECT_EQ(screen_row(6)[w.left], 'b');
  }
}

TEST_F(Screen, LineEndsOnTheBottomRow) {
  working_area();
  vputs_at(23, 10, "bottom", 0x1F);
  // LF scrolls and keeps the column.
  set_cursor(23, 30);
  vputc('\n');
  EXPECT_EQ(screen_row(22).substr(10, 6), "bottom");
  int r, c;
  get_cursor(&r, &c);
  EXPECT_EQ(r * 100 + c, 2330);
  // CR returns to the left edge without scrolling...
  vputc('\r');
  get_cursor(&r, &c);
  EXPECT_EQ(r * 100 + c, 2301);
  EXPECT_EQ(screen_row(22).substr(10, 6), "bottom");
  // ...unless the cursor is in the last column.
  set_cursor(23, 78);
  vputc('\r');
  EXPECT_EQ(screen_row(21).substr(10, 6), "bottom");
  get_cursor(&r, &c);
  EXPECT_EQ(r * 100 + c, 2301);
}

TEST_F(Screen, TabStops) {
  struct tab_case {
    int from, row_after, col_after;
  };
  const tab_case cases[] = {{0, 5, 7}, {3, 5, 7}, {6, 5, 7}, {7, 5, 15}, {8, 5, 15},
                            {15, 5, 23}, {70, 5, 71}, {71, 5, 79}, {78, 5, 79}, {79, 6, 0}};
  for (const tab_case& t : cases) {
    SCOPED_TRACE(t.from);
    set_cursor(5, t.from);
    vputc('\t');
    int r, c;
    get_cursor(&r, &c);
    EXPECT_EQ(r, t.row_after);
    EXPECT_EQ(c, t.col_after);
  }
  EXPECT_EQ(screen_text(), blank_screen());  // a tab writes nothing
}

TEST_F(Screen, BackspaceAndControlCodes) {
  working_area();
  // At the left edge: a space under the cursor, which stays.
  vputs_at(4, 1, "xyz", 0x1F);
  set_cursor(4, 1);
  vputc(8);
  EXPECT_EQ(screen_row(4).substr(1, 3), " yz");
  int r, c;
  get_cursor(&r, &c);
  EXPECT_EQ(r * 100 + c, 401);
  // Elsewhere: one back, blanked.
  set_cursor(4, 3);
  vputc(8);
  EXPECT_EQ(screen_row(4).substr(1, 3), "  z");
  get_cursor(&r, &c);
  EXPECT_EQ(r * 100 + c, 402);
  // Code 3 produces nothing at all.
  snap before = snap::take();
  EXPECT_EQ(vputc(3), 3);
  snap after = snap::take();
  EXPECT_EQ(before.vram, after.vram);
  EXPECT_EQ(before.col, after.col);
  // Other control codes show as their glyphs.
  set_cursor(6, 10);
  vputc(1);
  vputc(127);
  EXPECT_EQ(uint8_t(screen_row(6)[10]), 0x01);
  EXPECT_EQ(uint8_t(screen_row(6)[11]), 0x7F);
  EXPECT_EQ(screen_attr(6, 10), 0x1F);
  // Form feed clears the viewport only, and goes to the screen's corner.
  vputs_at(0, 0, "F", 0x07);
  vputc(12);
  EXPECT_EQ(screen_row(6)[10], ' ');
  EXPECT_EQ(screen_attr(6, 10), 0x1F);
  EXPECT_EQ(screen_row(0)[0], 'F');
  get_cursor(&r, &c);
  EXPECT_EQ(r * 100 + c, 0);
  // Rows above the viewport are not clamped: the next character lands on row 0.
  vputc('q');
  EXPECT_EQ(screen_row(0)[1], 'q');
}

TEST_F(Screen, VputsStartsLinesAtTheLeftEdge) {
  set_viewport(3, 10, 20, 60);
  set_cursor(3, 10);
  vputs("one\ntwo\n\nthree");
  EXPECT_EQ(screen_row(3).substr(10, 3), "one");
  EXPECT_EQ(screen_row(4).substr(10, 3), "two");
  EXPECT_EQ(screen_row(6).substr(10, 5), "three");
}

TEST_F(Screen, ViewportClampsAndRefusesEmpty) {
  EXPECT_EQ(set_viewport(2, 3, 40, 100), 1);
  int t, l, b, r;
  get_viewport(&t, &l, &b, &r);
  EXPECT_EQ(b, 24);
  EXPECT_EQ(r, 79);
  EXPECT_EQ(set_viewport(10, 10, 9, 20), 0);
  EXPECT_EQ(set_viewport(10, 10, 20, 9), 0);
  get_viewport(&t, &l, &b, &r);
  EXPECT_EQ(t * 1000000 + l * 10000 + b * 100 + r, 2032479);
}

TEST_F(Screen, PositionedOutput) {
  set_cursor(0, 0);
  vputs_at(7, 5, "hello", 0x4E);
  EXPECT_EQ(screen_row(7).substr(5, 5), "hello");
  EXPECT_EQ(screen_attr(7, 9), 0x4E);
  int r, c;
  get_cursor(&r, &c);
  EXPECT_EQ(r * 100 + c, 710);
  // At most one screen row of text.
  std::string wide(100, 'w');
  vputs_at(9, 0, wide.c_str(), 0x07);
  EXPECT_EQ(screen_row(9), std::string(80, 'w'));
  EXPECT_EQ(screen_row(10)[0], ' ');
  vputc_at(12, 30, 'Z', 0x71);
  EXPECT_EQ(screen_row(12)[30], 'Z');
  EXPECT_EQ(screen_attr(12, 30), 0x71);
  get_cursor(&r, &c);
  EXPECT_EQ(r * 100 + c, 1230);
}

TEST_F(Screen, DrawBoxStyles) {
  struct box_case {
    int style;
    uint8_t tl, tr, bl, br, top, bottom, side;
  };
  const box_case cases[] = {
      {0, 0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xC4, 0xB3}, {1, 0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xCD, 0xBA},
      {2, 0xD5, 0xB8, 0xD4, 0xBE, 0xCD, 0xCD, 0xB3}, {3, 0xD6, 0xB7, 0xD3, 0xBD, 0xC4, 0xC4, 0xBA},
      {4, 0xDC, 0xDC, 0xDF, 0xDF, 0xDC, 0xDF, 0xDB},
  };
  for (const box_case& b : cases) {
    SCOPED_TRACE(b.style);
    fresh_pc();
    draw_box(2, 10, 6, 20, b.style, 0x3E);
    const uint8_t* v = video_memory();
    auto at = [v](int r, int c) { return v[(r * 80 + c) * 2]; };
    EXPECT_EQ(at(2, 10), b.tl);
    EXPECT_EQ(at(2, 20), b.tr);
    EXPECT_EQ(at(6, 10), b.bl);
    EXPECT_EQ(at(6, 20), b.br);
    for (int c = 11; c <= 19; c++) {
      EXPECT_EQ(at(2, c), b.top);
      EXPECT_EQ(at(6, c), b.bottom);
    }
    for (int r = 3; r <= 5; r++) {
      EXPECT_EQ(at(r, 10), b.side);
      EXPECT_EQ(at(r, 20), b.side);
      EXPECT_EQ(at(r, 15), ' ');
    }
    EXPECT_EQ(at(2, 21), ' ');
    EXPECT_EQ(screen_attr(6, 20), 0x3E);
  }
}

TEST_F(Screen, DrawBoxShadow) {
  draw_box(2, 10, 6, 20, 5, 0x3E);
  const uint8_t* v = video_memory();
  auto at = [v](int r, int c) { return v[(r * 80 + c) * 2]; };
  // No top line; sides from two rows down in the last two columns.
  for (int c = 10; c <= 20; c++) EXPECT_EQ(at(2, c), ' ');
  for (int c = 10; c <= 20; c++) EXPECT_EQ(at(3, c), ' ');
  for (int r = 4; r <= 5; r++) {
    EXPECT_EQ(at(r, 18), ' ');
    EXPECT_EQ(at(r, 19), 0xDB);
    EXPECT_EQ(at(r, 20), 0xDB);
    EXPECT_EQ(screen_attr(r, 19), 0x00);
  }
  // The bottom strip starts two columns in and ends at the right bound.
  EXPECT_EQ(at(6, 11), ' ');
  for (int c = 12; c <= 20; c++) EXPECT_EQ(at(6, c), 0xDB);
  EXPECT_EQ(at(6, 21), ' ');
  EXPECT_EQ(screen_attr(6, 12), 0x00);
}

TEST_F(Screen, RetraceWaitOnlyOnTheColourAdapter) {
  uint8_t cell[2] = {'k', 0x07};
  // Leave the port outside retrace, so that the next read shows it.
  while (bios_read_status_port() & 0x08) {
  }
  screen_write(VIDEO_COLOR_SEG, 0, cell, 2);
  EXPECT_EQ(bios_read_status_port() & 0x08, 0);  // the write used the retrace
  while (bios_read_status_port() & 0x08) {
  }
  screen_write(VIDEO_MONO_SEG, 2, cell, 2);
  EXPECT_EQ(bios_read_status_port() & 0x08, 0x08);  // the port was not read
  uint8_t back[4];
  screen_read(VIDEO_COLOR_SEG, 0, back, 4);
  EXPECT_EQ(back[0], 'k');
  EXPECT_EQ(back[2], 'k');
}

TEST_F(Screen, SaveStackRestoresEverythingExactly) {
  set_viewport(2, 3, 20, 70);
  set_text_attr(0x5A);
  vputs_at(5, 5, "underneath", 0x17);
  set_cursor(11, 12);
  set_cursor_shape(0x0304);
  snap before = snap::take();
  scr_push(4, 4, 8, 30);
  EXPECT_EQ(scr_depth(), 1);
  // Change all of it, inside and outside the saved rectangle's display state.
  set_viewport(0, 0, 24, 79);
  set_text_attr(0x0F);
  set_cursor(0, 0);
  set_cursor_shape(0xAAAA);
  vputs_at(5, 5, "overwritten!", 0x70);
  scr_push(0, 0, 24, 79);
  vclear();
  scr_pop();
  scr_pop();
  EXPECT_EQ(scr_depth(), 0);
  snap after = snap::take();
  EXPECT_EQ(after.vram, before.vram);
  EXPECT_EQ(after.row, 11);
  EXPECT_EQ(after.col, 12);
  EXPECT_EQ(after.shape, 0x0304);
  EXPECT_EQ(get_text_attr(), 0x5A);
  int t, l, b, r;
  get_viewport(&t, &l, &b, &r);
  EXPECT_EQ(t * 1000000 + l * 10000 + b * 100 + r, 2032070);
}

TEST_F(Screen, SaveAboveTheScreenIsSafe) {
  vputs_at(0, 0, "top row", 0x07);
  scr_push(-1, -2, 1, 85);
  vclear();
  scr_pop();
  EXPECT_EQ(screen_row(0).substr(0, 7), "top row");
}

TEST_F(Screen, EleventhNestedSaveEndsTheProgram) {
  key_feed keys({"x"});
  for (int i = 0; i < 10; i++) scr_push(i, 0, i, 9);
  EXPECT_EQ(scr_depth(), 10);
  EXPECT_EQ(exit_status([] { scr_push(0, 0, 1, 1); }), 1);
  ASSERT_EQ(keys.waits.size(), 1u);
  EXPECT_TRUE(keys.waits[0].shows("Not enough array storage for screen save"));
  EXPECT_EQ(screen_row(0).substr(0, 53), "INSTALL Terminated.  Returning to Operating System...");
}

TEST_F(Screen, PopWithNothingSavedEndsTheProgram) {
  key_feed keys({"x"});
  EXPECT_EQ(exit_status([] { scr_pop(); }), 1);
  ASSERT_EQ(keys.waits.size(), 1u);
  EXPECT_TRUE(keys.waits[0].shows("Internal Errror - scr_pop"));
  EXPECT_TRUE(keys.waits[0].shows("Press any key to continue ..."));
}

// Rows and columns of a shown window's frame, found on the screen.
struct frame_at {
  int top, left, bottom, right;
};

// A line wider than 74 characters would put the frame off the screen: it is
// shown over several rows, broken at the last blank that fits, or cut at 74
// when it has none; the window keeps the line as it was written.
TEST_F(Screen, LinesWiderThanTheScreenAllowsAreShownOverSeveralRows) {
  struct wrap_case {
    std::string line;
    std::vector<std::string> rows;
  };
  const std::string words = std::string(70, 'a') + " bbbb cccc dd";
  const wrap_case cases[] = {
      {words, {std::string(70, 'a'), "bbbb cccc dd"}},
      {std::string(80, 'x'), {std::string(74, 'x'), std::string(6, 'x')}},
      {std::string(74, 'y'), {std::string(74, 'y')}},
  };
  for (const wrap_case& w : cases) {
    SCOPED_TRACE(w.line);
    fresh_pc();
    wputs(err_win, "%s", w.line.c_str());
    err_win->shown = true;
    put_window(err_win);
    EXPECT_GE(err_win->left - 1, 0);
    EXPECT_LE(err_win->right + 1, 79);
    EXPECT_EQ(err_win->bottom - err_win->top + 1, int(w.rows.size()));
    for (size_t i = 0; i < w.rows.size(); i++)
      EXPECT_EQ(screen_row(err_win->top + int(i)).substr(size_t(err_win->left + 1), w.rows[i].size()),
                w.rows[i]);
    EXPECT_EQ(std::string(err_win->lines[0]), w.line);
    err_win->shown = false;
    wclear(err_win);
    scr_pop();
  }
}

TEST_F(Screen, AutoSizeWindowsAreCentredAsABlock) {
  struct size_case {
    std::vector<std::string> lines;
    frame_at frame;  // expected frame rectangle of err_win (centre 9, 40)
  };
  const size_case cases[] = {
      {{}, {8, 36, 10, 46}},                     // one blank row; title width plus two
      {{"a", "b", "c"}, {7, 36, 11, 46}},        // rows 8-10
      {{"ab", "cd"}, {7, 36, 10, 46}},           // top = 9 - 1
      {{std::string(30, 'w')}, {8, 24, 10, 57}}, // the frame grows to the longest line
  };
  for (const size_case& s : cases) {
    SCOPED_TRACE(s.lines.size());
    fresh_pc();
    for (const std::string& l : s.lines) wputs(err_win, "%s", l.c_str());
    err_win->shown = true;
    put_window(err_win);
    EXPECT_EQ(err_win->top, s.frame.top + 1);
    EXPECT_EQ(err_win->left, s.frame.left + 1);
    EXPECT_EQ(err_win->bottom, s.frame.bottom - 1);
    EXPECT_EQ(err_win->right, s.frame.right - 1);
    const uint8_t* v = video_memory();
    auto at = [v](int r, int c) { return v[(r * 80 + c) * 2]; };
    EXPECT_EQ(at(s.frame.top, s.frame.left), 0xDA);
    EXPECT_EQ(at(s.frame.bottom, s.frame.right), 0xD9);
    EXPECT_EQ(screen_attr(s.frame.top, s.frame.left), 0x4F);
    // The title sits on the top line at left + (right - left - 7) / 2.
    int l = s.frame.left + 1, r = s.frame.right - 1;
    EXPECT_EQ(screen_row(s.frame.top).substr(size_t(l + (r - l - 7) / 2), 7), " ERROR ");
    for (size_t i = 0; i < s.lines.size(); i++)
      EXPECT_EQ(screen_row(s.frame.top + 1 + int(i)).substr(size_t(l + 1), s.lines[i].size()),
                s.lines[i]);
    // The viewport is the interior while the window is up.
    int t, vl, b, vr;
    get_viewport(&t, &vl, &b, &vr);
    EXPECT_EQ(t, s.frame.top + 1);
    EXPECT_EQ(vr, s.frame.right - 1);
    err_win->shown = false;
    wclear(err_win);
    scr_pop();
    EXPECT_EQ(screen_text(), blank_screen());
  }
}

TEST_F(Screen, TwentyOneLinesShowTheTwentySecondIsFatal) {
  for (int i = 1; i <= 21; i++) wputs(err_win, "line %d", i);
  err_win->shown = true;
  put_window(err_win);
  // Centre 9 with 21 lines: the block starts on row 0, its frame above the screen.
  EXPECT_EQ(screen_row(0).find("line 1 "), 38u);
  EXPECT_EQ(screen_row(20).find("line 21"), 38u);
  EXPECT_EQ(uint8_t(screen_row(21)[36]), 0xC0);
  err_win->shown = false;
  wclear(err_win);
  scr_pop();

  key_feed keys({"{Esc}"});
  for (int i = 1; i <= 22; i++) wputs(msg_win, "line %d", i);
  EXPECT_EQ(exit_status([] { put_window(msg_win); }), 1);
  ASSERT_EQ(keys.waits.size(), 1u);
  EXPECT_TRUE(keys.waits[0].shows("Diagnostic Error: unterminated array, put_window"));
  EXPECT_TRUE(keys.waits[0].shows("Press the [Esc] key..."));
  EXPECT_FALSE(keys.waits[0].shows("line 1"));
}

TEST_F(Screen, WputsLines) {
  wputs(msg_win, nullptr);  // a missing format is a one-space line
  wputs(msg_win, "%s", "");
  wputs(msg_win, "%d%%", 50);
  std::string wide(300, 'x');
  wputs(msg_win, "%s", wide.c_str());
  ASSERT_EQ(msg_win->nlines, 4);
  EXPECT_STREQ(msg_win->lines[0], " ");
  EXPECT_STREQ(msg_win->lines[1], "");
  EXPECT_STREQ(msg_win->lines[2], "50%");
  EXPECT_EQ(std::strlen(msg_win->lines[3]), 259u);
  // A window that is not auto-size keeps no lines.
  prompt_win->autosize = false;
  wputs(prompt_win, "ignored");
  EXPECT_EQ(prompt_win->nlines, 0);
  prompt_win->autosize = true;
  wclear(msg_win);
  EXPECT_EQ(msg_win->nlines, 0);
}

TEST_F(Screen, WputsRefusesALineBeyondTheWindowsCapacity) {
  key_feed keys({"{Esc}"});
  for (int i = 0; i < 25; i++) wputs(ask_win, "q%d", i);
  EXPECT_EQ(ask_win->nlines, 25);
  EXPECT_EQ(exit_status([] { wputs(ask_win, "one more"); }), 1);
  ASSERT_EQ(keys.waits.size(), 1u);
  EXPECT_TRUE(keys.waits[0].shows("Diagnostic Error: too many lines, wputs"));
  EXPECT_EQ(ask_win->nlines, 25);
}

TEST_F(Screen, WclearShownAndHidden) {
  set_text_attr(0x11);
  wputs(msg_win, "text");
  wclear(msg_win);  // hidden: lines dropped, attribute kept
  EXPECT_EQ(msg_win->nlines, 0);
  EXPECT_EQ(get_text_attr(), 0x11);
  wputs(msg_win, "text");
  msg_win->shown = true;
  put_window(msg_win);
  set_text_attr(0x11);
  wclear(msg_win);  // shown: interior blanked, lines kept, window attribute left
  EXPECT_EQ(msg_win->nlines, 1);
  EXPECT_EQ(get_text_attr(), msg_win->attr);
  EXPECT_FALSE(snap::take().shows("text"));
  EXPECT_TRUE(snap::take().shows(" PRESS ANY KEY "));
  msg_win->shown = false;
  wclear(msg_win);
  scr_pop();
  EXPECT_EQ(get_text_attr(), 0x11);
}

TEST_F(Screen, OutOfMemoryNamesTheCaller) {
  key_feed keys({"{Esc}"});
  s_calloc_fail_at(1);
  EXPECT_EQ(exit_status([] { wputs(msg_win, "x"); }), 1);
  ASSERT_EQ(keys.waits.size(), 1u);
  EXPECT_TRUE(keys.waits[0].shows("FATAL ERROR: Out of memory in s_calloc, caller: wputs"));
  EXPECT_TRUE(keys.waits[0].shows("Press any key to continue ..."));
}

}  // namespace
