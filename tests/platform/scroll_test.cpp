// scroll_test.cpp - the video BIOS's scroll (function 06h) moves and blanks
// exactly its rectangle, whatever the shape, compared cell by cell with a
// plain model of the function.
#include <gtest/gtest.h>

#include <vector>

#include "fixture.h"
#include "bios.h"

namespace {

// Every cell different from its neighbours.
std::vector<uint8_t> pattern() {
  std::vector<uint8_t> cells(VIDEO_BYTES);
  for (int i = 0; i < SCREEN_ROWS * SCREEN_COLS; i++) {
    cells[size_t(i) * 2] = uint8_t('!' + i % 90);
    cells[size_t(i) * 2 + 1] = uint8_t(0x10 + i % 7);
  }
  return cells;
}

// The function as its description reads: the rectangle, clamped to the
// screen, loses its top rows; blank rows come in at the bottom.
std::vector<uint8_t> model(std::vector<uint8_t> v, int lines, int top, int left, int bottom, int right,
                           uint8_t attr) {
  auto clamp = [](int x, int hi) { return x < 0 ? 0 : (x > hi ? hi : x); };
  top = clamp(top, SCREEN_ROWS - 1);
  bottom = clamp(bottom, SCREEN_ROWS - 1);
  left = clamp(left, SCREEN_COLS - 1);
  right = clamp(right, SCREEN_COLS - 1);
  if (bottom < top || right < left) return v;
  int height = bottom - top + 1;
  if (lines <= 0 || lines >= height) lines = height;
  for (int r = top; r <= bottom; r++)
    for (int c = left; c <= right; c++) {
      size_t to = size_t(r * SCREEN_COLS + c) * 2;
      if (r + lines <= bottom) {
        size_t from = size_t((r + lines) * SCREEN_COLS + c) * 2;
        v[to] = v[from];
        v[to + 1] = v[from + 1];
      } else {
        v[to] = ' ';
        v[to + 1] = attr;
      }
    }
  return v;
}

TEST(BiosScroll, MovesAndBlanksExactlyTheRectangle) {
  struct scroll_case {
    int lines, top, left, bottom, right;
  };
  const scroll_case cases[] = {
      {1, 0, 0, 24, 79},   {3, 0, 0, 24, 79},   {24, 0, 0, 24, 79},  {0, 0, 0, 24, 79},
      {1, 1, 1, 23, 78},   {5, 1, 1, 23, 78},   {22, 1, 1, 23, 78},  {23, 1, 1, 23, 78},
      {1, 1, 4, 23, 75},   {1, 1, 4, 23, 74},   {1, 1, 0, 23, 71},   {1, 1, 8, 23, 79},
      {1, 3, 10, 20, 30},  {2, 3, 40, 8, 40},   {1, 10, 5, 11, 70},  {1, 10, 5, 10, 70},
      {1, 0, 0, 1, 79},    {1, -3, -2, 30, 90}, {1, 5, 10, 4, 20},   {7, 2, 3, 24, 77},
  };
  for (const scroll_case& s : cases) {
    SCOPED_TRACE(testing::Message() << s.lines << ": " << s.top << "," << s.left << " - " << s.bottom
                                    << "," << s.right);
    pc_reset();
    std::vector<uint8_t> before = pattern();
    video_write(VIDEO_COLOR_SEG, 0, before.data(), before.size());
    bios_scroll_up(s.lines, s.top, s.left, s.bottom, s.right, 0x4E);
    std::vector<uint8_t> want = model(before, s.lines, s.top, s.left, s.bottom, s.right, 0x4E);
    std::vector<uint8_t> got(video_memory(), video_memory() + VIDEO_BYTES);
    EXPECT_TRUE(want == got);
  }
}

// The widest windows, whose rows leave only a few cells between them, at
// both edges and in the middle.
TEST(BiosScroll, WideWindowsKeepTheCellsBetweenTheirRows) {
  for (int width = 71; width <= SCREEN_COLS; width++)
    for (int left : {0, (SCREEN_COLS - width) / 2, SCREEN_COLS - width})
      for (int lines : {1, 4}) {
        SCOPED_TRACE(testing::Message() << width << " columns from " << left << ", " << lines);
        pc_reset();
        std::vector<uint8_t> before = pattern();
        video_write(VIDEO_COLOR_SEG, 0, before.data(), before.size());
        bios_scroll_up(lines, 2, left, 22, left + width - 1, 0x1F);
        std::vector<uint8_t> got(video_memory(), video_memory() + VIDEO_BYTES);
        EXPECT_TRUE(model(before, lines, 2, left, 22, left + width - 1, 0x1F) == got);
      }
}

// The blank cells take each scroll's own attribute, not one kept from before.
TEST(BiosScroll, BlanksInTheAttributeAskedFor) {
  pc_reset();
  bios_scroll_up(1, 0, 0, 24, 79, 0x1F);
  bios_scroll_up(1, 0, 0, 24, 79, 0x70);
  const uint8_t* v = video_memory();
  EXPECT_EQ(v[(23 * SCREEN_COLS + 5) * 2 + 1], 0x1F);
  EXPECT_EQ(v[(24 * SCREEN_COLS + 5) * 2 + 1], 0x70);
  EXPECT_EQ(v[(24 * SCREEN_COLS + 5) * 2], ' ');
}

}  // namespace
