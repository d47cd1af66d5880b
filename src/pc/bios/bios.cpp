// bios.cpp - video memory, cursor and keyboard buffer of the PC.
#include "bios.h"

#include <cstring>
#include <deque>

#include "internal.h"

namespace {
struct bios_state {
  uint8_t vram[VIDEO_BYTES];   // character/attribute pairs, row by row
  int row = 0, col = 0;        // cursor of page 0
  uint16_t shape = 0x0607;     // cursor start/end scan lines
  int mode = 3;                // current video mode
  uint8_t status = 0;          // last value of port 3DAh
  std::deque<uint16_t> keys;   // typed-ahead keys
  unsigned long reads = 0;     // key reads (function 00h) so far
  uint8_t blank_row[SCREEN_COLS * 2];  // a row of blanks in blank_attr
  int blank_attr = -1;                 // attribute of blank_row, -1 before the first
};
bios_state bs;

uint8_t* cell(int r, int c) { return bs.vram + (r * SCREEN_COLS + c) * 2; }

// Blanks the rectangle row by row from one row of blank cells, kept for the
// attribute last used since a scrolling window asks for the same one each time.
void blank(int top, int left, int bottom, int right, uint8_t attr) {
  if (bs.blank_attr != attr) {
    for (int c = 0; c < SCREEN_COLS; c++) {
      bs.blank_row[c * 2] = ' ';
      bs.blank_row[c * 2 + 1] = attr;
    }
    bs.blank_attr = attr;
  }
  size_t width = size_t(right - left + 1) * 2;
  for (int r = top; r <= bottom; r++) std::memcpy(cell(r, left), bs.blank_row, width);
}

int clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }
}  // namespace

void bios_reset(int mode) {
  bs = bios_state{};
  bs.mode = mode;
  blank(0, 0, SCREEN_ROWS - 1, SCREEN_COLS - 1, 0x07);
}

int bios_get_mode() { return bs.mode; }

void machine_set_colour(bool colour) { bios_set_mode(colour ? 3 : 7); }

void bios_set_mode(int mode) {
  bs.mode = mode;
  blank(0, 0, SCREEN_ROWS - 1, SCREEN_COLS - 1, 0x07);
  bs.row = bs.col = 0;
}

void bios_set_cursor(int row, int col) {
  bs.row = clamp(row, 0, SCREEN_ROWS - 1);
  bs.col = clamp(col, 0, SCREEN_COLS - 1);
}

void bios_get_cursor(int* row, int* col) {
  if (row) *row = bs.row;
  if (col) *col = bs.col;
}

void bios_set_cursor_shape(uint16_t shape) { bs.shape = shape; }
uint16_t bios_get_cursor_shape() { return bs.shape; }

void bios_scroll_up(int lines, int top, int left, int bottom, int right, uint8_t attr) {
  top = clamp(top, 0, SCREEN_ROWS - 1);
  bottom = clamp(bottom, 0, SCREEN_ROWS - 1);
  left = clamp(left, 0, SCREEN_COLS - 1);
  right = clamp(right, 0, SCREEN_COLS - 1);
  if (bottom < top || right < left) return;
  int height = bottom - top + 1;
  if (lines <= 0 || lines >= height) {
    blank(top, left, bottom, right, attr);
    return;
  }
  size_t width = size_t(right - left + 1) * 2;
  for (int r = top; r + lines <= bottom; r++) std::memmove(cell(r, left), cell(r + lines, left), width);
  blank(bottom - lines + 1, left, bottom, right, attr);
}

void bios_write_char_attr(uint8_t ch, uint8_t attr, int count) {
  // Function 09h writes from the cursor on without moving it, along the row
  // and on into the following rows, never past the end of the screen.
  int pos = bs.row * SCREEN_COLS + bs.col;
  for (int i = 0; i < count && pos + i < SCREEN_ROWS * SCREEN_COLS; i++) {
    bs.vram[(pos + i) * 2] = ch;
    bs.vram[(pos + i) * 2 + 1] = attr;
  }
}

uint16_t bios_read_char_attr() {
  const uint8_t* p = cell(bs.row, bs.col);
  return uint16_t(p[1] << 8 | p[0]);
}

void bios_tty(uint8_t ch) {
  switch (ch) {
    case 7:
      machine_note_bell();
      return;
    case 8:
      if (bs.col > 0) bs.col--;
      return;
    case 10:
      bs.row++;
      break;
    case 13:
      bs.col = 0;
      return;
    default:
      cell(bs.row, bs.col)[0] = ch;
      if (++bs.col >= SCREEN_COLS) {
        bs.col = 0;
        bs.row++;
      }
      break;
  }
  if (bs.row >= SCREEN_ROWS) {
    bios_scroll_up(1, 0, 0, SCREEN_ROWS - 1, SCREEN_COLS - 1, 0x07);
    bs.row = SCREEN_ROWS - 1;
  }
}

void video_write(uint16_t seg, unsigned offset, const void* src, size_t count) {
  (void)seg;  // both adapters' windows show the one screen of this PC
  if (offset >= VIDEO_BYTES) return;
  if (count > VIDEO_BYTES - offset) count = VIDEO_BYTES - offset;
  std::memcpy(bs.vram + offset, src, count);
}

void video_read(uint16_t seg, unsigned offset, void* dst, size_t count) {
  (void)seg;
  if (offset >= VIDEO_BYTES) {
    std::memset(dst, 0, count);
    return;
  }
  size_t n = count > VIDEO_BYTES - offset ? VIDEO_BYTES - offset : count;
  std::memcpy(dst, bs.vram + offset, n);
  if (n < count) std::memset(static_cast<uint8_t*>(dst) + n, 0, count - n);
}

const uint8_t* video_memory() { return bs.vram; }

uint8_t bios_read_status_port() {
  // Retrace comes and goes: every other read reports it, so waits end.
  bs.status ^= 0x08;
  return bs.status;
}

void machine_type_key(uint16_t key) { bs.keys.push_back(key); }
void bios_clear_keys() { bs.keys.clear(); }
bool bios_keys_empty() { return bs.keys.empty(); }

unsigned long bios_key_reads() { return bs.reads; }

uint16_t bios_read_key() {
  bs.reads++;
  struct reading {  // for the recorder: a break now comes at a key wait
    reading() { note(1); }
    ~reading() { note(-1); }
    static void note(int delta) {
      if (machine_recorder().reading) machine_recorder().reading(delta);
    }
  } in_read;
  machine_record_sync();  // what the undo record holds back is on the host before a wait
  for (;;) {
    // Waiting at the keyboard is where a user's Ctrl-Break is noticed.
    machine_break_check();
    if (!bs.keys.empty()) {
      uint16_t k = bs.keys.front();
      bs.keys.pop_front();
      if (machine_recorder().key_read) machine_recorder().key_read(k);
      return k;
    }
    const front_end& fe = machine_front();
    bool more = fe.wait_key && fe.wait_key();
    if (!more && bs.keys.empty() && !machine_break_pending()) return 0x011B;  // Esc
  }
}

bool bios_key_waiting() {
  if (bs.keys.empty()) {
    const front_end& fe = machine_front();
    if (fe.poll_key) fe.poll_key();
  }
  if (machine_recorder().key_check) machine_recorder().key_check(!bs.keys.empty());
  return !bs.keys.empty();
}
