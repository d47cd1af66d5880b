// tty_test.cpp - vputs writes a run of plain characters in one go; what it
// leaves (cells, attributes, cursor, the pending wrap) must be what writing
// the same characters one by one through vputc leaves.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pc.h"
#include "fixture.h"

namespace {

struct tty_case {
  const char* what;
  int top, left, bottom, right;  // viewport
  int row, col;                  // cursor before the text
  const char* lead;              // written by vputc first (to leave a wrap pending)
  std::string text;
};

// Every cell different from its neighbours, so that a cell moved or written
// one column off shows.
void fill_screen() {
  std::vector<uint8_t> cells(VIDEO_BYTES);
  for (int i = 0; i < SCREEN_ROWS * SCREEN_COLS; i++) {
    cells[size_t(i) * 2] = uint8_t('!' + i % 90);
    cells[size_t(i) * 2 + 1] = uint8_t(0x10 + i % 7);
  }
  video_write(VIDEO_COLOR_SEG, 0, cells.data(), cells.size());
}

void start(const tty_case& t) {
  fresh_pc();
  fill_screen();
  set_viewport(t.top, t.left, t.bottom, t.right);
  set_text_attr(0x1E);
  set_cursor(t.row, t.col);
  for (const char* p = t.lead; *p; p++) vputc(uint8_t(*p));
}

// The screen after the text, and after one more character: a backspace
// or a plain one, which show whether a wrap was left pending.
struct outcome {
  snap after, next;
};

outcome finish(int probe) {
  outcome o;
  o.after = snap::take();
  vputc(probe);
  o.next = snap::take();
  return o;
}

// The text one character at a time, with the carriage return vputs adds
// after each line feed.
outcome by_characters(const tty_case& t, int probe) {
  start(t);
  for (char c : t.text) {
    vputc(uint8_t(c));
    if (c == '\n') vputc('\r');
  }
  return finish(probe);
}

outcome by_vputs(const tty_case& t, int probe) {
  start(t);
  vputs(t.text.c_str());
  return finish(probe);
}

// Where the two screens first differ, for the failure message.
std::string first_difference(const snap& a, const snap& b) {
  for (size_t i = 0; i < a.vram.size(); i++)
    if (a.vram[i] != b.vram[i])
      return "cell " + std::to_string(i / 2 / SCREEN_COLS) + "," + std::to_string(i / 2 % SCREEN_COLS) +
             (i % 2 ? " attribute" : " character");
  return "none";
}

void expect_same(const snap& want, const snap& got) {
  EXPECT_TRUE(want.vram == got.vram) << "first difference: " << first_difference(want, got);
  EXPECT_EQ(want.row, got.row);
  EXPECT_EQ(want.col, got.col);
  EXPECT_EQ(want.beeps, got.beeps);
}

std::string repeat(int n, char c) { return std::string(size_t(n), c); }
std::string letters(int n) {
  std::string s;
  for (int i = 0; i < n; i++) s += char('a' + i % 26);
  return s;
}

const tty_case cases[] = {
    {"empty", 1, 1, 23, 78, 5, 10, "", ""},
    {"short line", 1, 1, 23, 78, 5, 10, "", "hello, world"},
    {"wraps at the viewport's right edge", 1, 1, 23, 78, 5, 70, "", letters(30)},
    {"ends exactly at the right edge", 1, 1, 23, 78, 5, 70, "", letters(9)},
    {"ends at the right edge, line feed", 1, 1, 23, 78, 5, 70, "", letters(9) + "\n"},
    {"wraps at the screen's last column", 0, 0, 24, 79, 5, 70, "", letters(25)},
    {"ends in the screen's last column", 0, 0, 24, 79, 5, 70, "", letters(10)},
    {"wrap left pending by vputc", 0, 0, 24, 79, 5, 79, "x", "yz"},
    {"wrap pending, then a line feed", 0, 0, 24, 79, 5, 79, "x", "\nyz"},
    {"wraps on the bottom row and scrolls", 1, 1, 23, 78, 23, 60, "", letters(40)},
    {"reaches the bottom row's last column", 1, 1, 23, 78, 23, 70, "", letters(8)},
    {"starts one before the bottom row's last column", 1, 1, 23, 78, 23, 77, "", "xyz"},
    {"starts in the bottom row's last column", 1, 1, 23, 78, 23, 78, "", "xyz"},
    {"bottom row of the whole screen", 0, 0, 24, 79, 24, 60, "", letters(45)},
    {"many scrolls", 1, 1, 23, 78, 20, 1, "", letters(78 * 5 + 3)},
    {"several scrolling lines", 1, 1, 23, 78, 22, 1, "",
     "first line\nsecond line\n" + letters(100) + "\nlast"},
    {"line feeds on the bottom row", 1, 1, 23, 78, 23, 5, "", "a\nb\n\nc"},
    {"carriage return", 1, 1, 23, 78, 5, 40, "", "abc\rxy"},
    {"carriage return on the bottom row's last column", 1, 1, 23, 78, 23, 75, "", "abc\rd"},
    {"backspace", 1, 1, 23, 78, 5, 40, "", "abc\bd\b\b\be"},
    {"backspace at the left edge", 1, 1, 23, 78, 5, 1, "", "\bx"},
    {"tab", 1, 1, 23, 78, 5, 3, "", "a\tb\tc"},
    {"tab near the end of the row", 0, 0, 24, 79, 5, 70, "", "abcdefgh\tz"},
    {"code 3 writes nothing", 1, 1, 23, 78, 5, 3, "", "ab\003cd"},
    {"form feed", 1, 1, 23, 78, 5, 3, "", "ab\fcd"},
    {"other controls are glyphs", 1, 1, 23, 78, 5, 3, "", "a\001\007\033\177\x80\xff" "b"},
    {"narrow window wraps", 3, 10, 20, 30, 5, 25, "", letters(50)},
    {"narrow window scrolls", 3, 10, 20, 30, 19, 10, "", letters(70) + "\nend"},
    {"one column window", 3, 40, 8, 40, 3, 40, "", letters(12)},
    {"one column window at the last column", 3, 79, 8, 79, 6, 79, "", letters(12)},
    {"window at the right edge", 2, 60, 10, 79, 9, 60, "", letters(75)},
    {"window at the left edge", 2, 0, 10, 30, 9, 0, "", letters(75)},
    {"cursor left of the window", 1, 10, 23, 50, 5, 2, "", "abc"},
    {"cursor right of the window", 1, 10, 23, 50, 5, 60, "", "abc"},
    {"cursor below the window", 1, 10, 15, 50, 20, 20, "", "abc"},
    {"cursor above the window", 5, 10, 15, 50, 2, 20, "", letters(45)},
    {"wide window, 8-cell gap between rows", 1, 4, 23, 75, 23, 4, "", letters(200)},
    {"wide window, 9-cell gap between rows", 1, 4, 23, 74, 23, 4, "", letters(200)},
    {"two-row window", 10, 5, 11, 70, 11, 5, "", letters(200)},
    {"one-row window", 10, 5, 10, 70, 10, 5, "", letters(200)},
};

TEST(Tty, RunsLeaveWhatCharactersDo) {
  for (const tty_case& t : cases) {
    SCOPED_TRACE(t.what);
    for (int probe : {'#', '\b'}) {
      SCOPED_TRACE(probe);
      outcome want = by_characters(t, probe);
      outcome got = by_vputs(t, probe);
      expect_same(want.after, got.after);
      expect_same(want.next, got.next);
    }
  }
}

// The reference path itself: a line that fills the working area's bottom row
// scrolls it once, before the last column, and the text goes on at the left edge.
TEST(Tty, BottomRowRunScrollsBeforeTheLastColumn) {
  fresh_pc();
  fill_screen();
  set_viewport(1, 1, 23, 78);
  set_text_attr(0x1F);
  snap before = snap::take();
  set_cursor(23, 1);
  vputs((letters(77) + "XY").c_str());
  snap s = snap::take();
  EXPECT_EQ(s.span(22, 1, 77), letters(77));
  EXPECT_EQ(s.span(23, 1, 2), "XY");
  EXPECT_EQ(s.span(23, 3, 78), repeat(76, ' '));
  EXPECT_EQ(s.attr(23, 2), 0x1F);
  EXPECT_EQ(s.row * 100 + s.col, 2303);
  // The rows moved up by one inside the window, the frame columns stayed.
  EXPECT_EQ(s.span(1, 1, 78), before.span(2, 1, 78));
  EXPECT_EQ(s.span(21, 1, 78), before.span(22, 1, 78));
  for (int r = 0; r < SCREEN_ROWS; r++) {
    EXPECT_EQ(s.ch(r, 0), before.ch(r, 0));
    EXPECT_EQ(s.ch(r, 79), before.ch(r, 79));
    EXPECT_EQ(s.attr(r, 79), before.attr(r, 79));
  }
  EXPECT_EQ(s.line(0), before.line(0));
  EXPECT_EQ(s.line(24), before.line(24));
}

}  // namespace
