// termview.cpp - which screen row a terminal of 24 rows does without.
//
// Leaving out a row of blanks, or one that only carries the sides of the
// frames on, loses nothing a user reads: every window keeps its edges and
// its text.
#include "termview.h"

#include <cstring>

#include "bios.h"

namespace {
const uint8_t* cell(const uint8_t* video, int r, int c) { return video + (r * SCREEN_COLS + c) * 2; }

bool blank(uint8_t ch) { return ch == ' ' || ch == 0 || ch == 0xFF; }
// Shades, lines, corners and blocks of code page 437.
bool frame_piece(uint8_t ch) { return ch >= 0xB0 && ch <= 0xDF; }

bool same(const uint8_t* a, const uint8_t* b) { return a[0] == b[0] && a[1] == b[1]; }

bool qualifies(const uint8_t* video, int r, int cursor_row) {
  if (r < 0 || r >= SCREEN_ROWS || r == cursor_row) return false;
  for (int c = 0; c < SCREEN_COLS; c++) {
    const uint8_t* x = cell(video, r, c);
    if (blank(x[0])) continue;
    if (!frame_piece(x[0])) return false;
    bool up = r > 0 && same(x, cell(video, r - 1, c));
    bool down = r + 1 < SCREEN_ROWS && same(x, cell(video, r + 1, c));
    if (!up && !down) return false;
  }
  return true;
}
}  // namespace

int view_left_out(const uint8_t* video, int cursor_row, int before) {
  if (qualifies(video, before, cursor_row)) return before;
  for (int r = SCREEN_ROWS - 1; r >= 0; r--)
    if (qualifies(video, r, cursor_row)) return r;
  return cursor_row == SCREEN_ROWS - 1 ? 0 : SCREEN_ROWS - 1;
}

void view_copy(uint8_t* view, const uint8_t* video, int left_out) {
  const size_t row = SCREEN_COLS * 2;
  int v = 0;
  for (int r = 0; r < SCREEN_ROWS; r++)
    if (r != left_out) std::memcpy(view + v++ * row, video + r * row, row);
  std::memcpy(view + (SCREEN_ROWS - 1) * row, view + (SCREEN_ROWS - 2) * row, row);
}
