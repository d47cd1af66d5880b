// termview.h - the view of the 80x25 screen on a terminal of 24 rows: the
// screen with one row left out, a row that shows nothing of its own.
#pragma once
#include <cstdint>

// The row of `video` (video memory) a terminal one row short leaves out.
// A row qualifies when each of its cells is a blank, or a piece of a frame
// the same (character and attribute) as the cell above or below it, a side
// going on; the cursor's row (cursor_row, -1 when hidden) never does.  `before`, the row left out last time, is kept
// while it qualifies, else the lowest that does; when none does, the view
// follows the cursor: the last row is left out, or the first when the
// cursor is on the last.
int view_left_out(const uint8_t* video, int cursor_row, int before);
// Copies `video` without row `left_out` into `view` (VIDEO_BYTES; its last
// row repeats the last row shown).
void view_copy(uint8_t* view, const uint8_t* video, int left_out);
