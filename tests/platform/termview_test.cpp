// termview_test.cpp - the row a terminal of 24 rows leaves out of the screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bios.h"
#include "termview.h"

namespace {
typedef std::vector<uint8_t> screen;

// A frame of 0xDB sides round the whole screen, blue, with text rows.
screen framed() {
  screen v(VIDEO_BYTES);
  for (int r = 0; r < SCREEN_ROWS; r++)
    for (int c = 0; c < SCREEN_COLS; c++) {
      bool edge = r == 0 || r == SCREEN_ROWS - 1 || c == 0 || c == SCREEN_COLS - 1;
      v[size_t(r * SCREEN_COLS + c) * 2] = r == 0 ? 0xDC : r == SCREEN_ROWS - 1 ? 0xDF : edge ? 0xDB : ' ';
      v[size_t(r * SCREEN_COLS + c) * 2 + 1] = 0x1F;
    }
  return v;
}

void put(screen& v, int row, int col, const std::string& text, uint8_t attr = 0x1F) {
  for (size_t i = 0; i < text.size(); i++) {
    v[size_t(row * SCREEN_COLS + col + int(i)) * 2] = uint8_t(text[i]);
    v[size_t(row * SCREEN_COLS + col + int(i)) * 2 + 1] = attr;
  }
}

// Every row from `first` to `last` holds text.
screen text_rows(screen v, int first, int last) {
  for (int r = first; r <= last; r++) put(v, r, 3, "line " + std::to_string(r));
  return v;
}

struct view_case {
  const char* what;
  screen v;
  int cursor, before, left_out;
};
}  // namespace

TEST(TermView, TheRowLeftOutShowsNothingOfItsOwn) {
  screen box = text_rows(framed(), 1, 22);  // row 23: only the sides
  screen full = text_rows(framed(), 1, 23);
  screen corner = text_rows(framed(), 1, 22);
  put(corner, 23, 40, "\xC0\xC4\xD9");  // a window's bottom edge in the free row
  screen side = text_rows(framed(), 1, 22);
  put(side, 23, 40, "\xB3");  // a side with no side above or below it
  screen blank(VIDEO_BYTES, 0);  // NUL cells: blanks
  put(blank, 10, 0, "text", 0x07);
  screen shade = text_rows(framed(), 1, 23);
  for (int r = 4; r <= 6; r++) put(shade, r, 20, std::string(10, '\xB1'));  // rows 4-6 alike but for text
  const view_case cases[] = {
      {"the sides only", box, 5, -1, 23},
      {"the row before, still empty", box, 5, 23, 23},
      {"a row before that now holds text", text_rows(framed(), 1, 21), 5, 15, 23},
      {"the lowest empty row of several", text_rows(framed(), 1, 20), 5, -1, 23},
      {"never the cursor's row", text_rows(framed(), 1, 21), 23, -1, 22},
      {"no empty row: the frame's last row", full, 5, -1, 24},
      {"no empty row, the cursor on the last", full, 24, -1, 0},
      {"an edge is no side going on", corner, 5, -1, 24},
      {"a side alone is no side going on", side, 5, -1, 24},
      {"blank rows, any colour", blank, 24, -1, 23},
      {"text beside a shade", shade, 5, -1, 24},
  };
  for (const view_case& k : cases) {
    EXPECT_EQ(view_left_out(k.v.data(), k.cursor, k.before), k.left_out) << k.what;
  }
}

TEST(TermView, TheViewIsTheScreenWithoutTheRow) {
  screen v = text_rows(framed(), 0, 24);
  for (int left_out : {0, 12, 24}) {
    screen view(VIDEO_BYTES);
    view_copy(view.data(), v.data(), left_out);
    for (int r = 0; r < SCREEN_ROWS - 1; r++) {
      int from = r < left_out ? r : r + 1;
      EXPECT_TRUE(std::equal(view.begin() + r * 160, view.begin() + r * 160 + 160, v.begin() + from * 160))
          << "row " << r << " without " << left_out;
    }
  }
}
