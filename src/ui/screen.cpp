// screen.cpp - the text screen: TTY output in a viewport, positioned output,
// frames, the screen-save stack and the auto-size windows.
// Everything goes through the video BIOS and direct video-memory copies.
#include "ui/screen.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "control/error.h"
#include "control/session.h"
#include "bios.h"
#include "dos.h"
#include "ui/dialog.h"

window* err_win;
window* msg_win;
window* ask_win;
window* retry_win;
window* cont_win;
window* prompt_win;

namespace {

// WIN_ROW_MAX: the widest row a window centred on column 40 keeps on the screen.
enum { SAVE_DEPTH = 10, WIN_SHOW_MAX = 21, WIN_ROW_MAX = 74, TAB_SLOTS = 128, IMAGE_CELLS = 81 };
enum : uint16_t { SHAPE_HIDDEN = 0xAAAA, SHAPE_LINE = 0x0607, SHAPE_BLOCK = 0x0007 };

// One saved rectangle with the display state of the moment.
struct save_entry {
  int vtop, vleft, vbottom, vright;  // viewport in force at the push
  int top, left, bottom, right;      // the saved rectangle, inclusive
  int row, col;                      // cursor
  bool wrap;                         // the cursor stood just past column 79
  uint16_t shape;                    // cursor shape
  uint8_t attr;                      // text attribute
  uint8_t* cells;                    // rows x columns cells, two bytes each
};

struct screen_state {
  uint8_t attr = 0x0F;               // text attribute of vputc, vscroll, vclear, wclear
  int vtop = 0, vleft = 0;           // viewport
  int vbottom = 24, vright = 79;
  int max_row = 24, max_col = 79;    // screen limits for clamping viewports
  int start_mode = 3;                // video mode found at start-up
  int cur_mode = 3;                  // video mode in force
  uint16_t start_shape = SHAPE_LINE; // cursor shape found at start-up
  uint8_t start_attr = 0x07;         // attribute under the cursor at start-up
  uint16_t seg = VIDEO_COLOR_SEG;    // video segment of the mode
  // The BIOS cannot hold column 80: after a character in column 79 of a
  // row, the row is remembered so that the next character wraps.
  bool wrap = false;
  int wrap_row = 0;
  uint8_t tabs[TAB_SLOTS];           // tab stop by column, 0 = new line
  save_entry stack[SAVE_DEPTH];      // the screen-save stack
  int depth = 0;                     // entries in use
  uint8_t image[IMAGE_CELLS * 2];    // row image of vputs_at
  uint8_t image_attr = 0;            // attribute now in the row image
  bool refusing = false;             // a full window's report is being shown
};
screen_state ss;

void make_tabs() {
  for (int c = 0; c < TAB_SLOTS; c++) ss.tabs[c] = c < 79 ? uint8_t(8 * ((c + 1) / 8) + 7) : 0;
}

// Floor division, for centring that may go negative.
int floor_div(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

bool on_screen(int row, int col) {
  return row >= 0 && row < SCREEN_ROWS && col >= 0 && col < SCREEN_COLS;
}

// Clips the cells (row, lo..hi) to the screen; false when none is on it.
bool row_span(int row, int* lo, int* hi) {
  if (row < 0 || row >= SCREEN_ROWS) return false;
  if (*lo < 0) *lo = 0;
  if (*hi > SCREEN_COLS - 1) *hi = SCREEN_COLS - 1;
  return *lo <= *hi;
}

void put_raw(int row, int col, int c) {
  set_cursor(row, col);
  bios_write_char_attr(uint8_t(c), ss.attr, 1);
}

std::string repeat(int n, char c) { return n > 0 ? std::string(size_t(n), c) : std::string(); }

}  // namespace

// ---- Video set-up -------------------------------------------------------------

// Frees a window made by set_window, with its title and lines.
static void drop_window(window* w) {
  if (!w) return;
  for (int i = 0; i < w->nlines; i++) std::free(w->lines[i]);
  std::free(w->title);
  std::free(w);
}

void video_init() {
  for (int i = 0; i < ss.depth; i++) std::free(ss.stack[i].cells);
  if (prompt_win) prompt_win->title = nullptr;  // the caller's text, not ours
  for (window* w : {err_win, msg_win, ask_win, retry_win, cont_win, prompt_win}) drop_window(w);
  ss = screen_state{};
  make_tabs();
  dos_puts(2, " \b");
  ss.start_attr = uint8_t(bios_read_char_attr() >> 8);
  ss.start_mode = ss.cur_mode = bios_get_mode();
  ss.start_shape = bios_get_cursor_shape();
  // Attributes by start-up mode: text, err, msg, ask, retry, cont, prompt.
  static const uint8_t attrs[3][7] = {
      {0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F, 0x0F},  // mode 7
      {0x0F, 0x78, 0x78, 0x78, 0x78, 0x78, 0x0F},  // mode 2
      {0x1F, 0x4F, 0x2F, 0x2F, 0x4F, 0x2F, 0x2F},  // any other, run in mode 2
  };
  const uint8_t* a = attrs[2];
  if (ss.start_mode == 7) {
    ss.seg = VIDEO_MONO_SEG;
    a = attrs[0];
  } else if (ss.start_mode == 2) {
    a = attrs[1];
  } else {
    bios_set_mode(2);
    ss.cur_mode = 2;
  }
  ss.attr = a[0];
  err_win = set_window(9, 40, a[1], 0, " ERROR ");
  msg_win = set_window(15, 40, a[2], 1, " PRESS ANY KEY ");
  ask_win = set_window(10, 40, a[3], 0, " VERIFY ");
  retry_win = set_window(12, 40, a[4], 0, " VERIFY ");
  cont_win = set_window(20, 0, a[5], 0, nullptr);
  prompt_win = set_window(0, 0, a[6], 0, nullptr);
  ss.max_row = SCREEN_ROWS - 1;
  ss.max_col = SCREEN_COLS - 1;
  ss.vtop = ss.vleft = 0;
  ss.vbottom = ss.max_row;
  ss.vright = ss.max_col;
}

void video_restore() {
  if (ss.cur_mode != ss.start_mode) {
    bios_set_mode(ss.start_mode);
    ss.cur_mode = ss.start_mode;
  }
  ss.attr = ss.start_attr;
  ss.vtop = ss.vleft = 0;
  ss.vbottom = ss.max_row;
  ss.vright = ss.max_col;
  vclear();
  set_cursor_shape(ss.start_shape);
}

int startup_mode() { return ss.start_mode; }
uint16_t video_segment() { return ss.seg; }

// ---- Viewport output ------------------------------------------------------------

int set_viewport(int top, int left, int bottom, int right) {
  if (bottom > ss.max_row) bottom = ss.max_row;
  if (right > ss.max_col) right = ss.max_col;
  if (top < 0) top = 0;
  if (left < 0) left = 0;
  if (bottom < top || right < left) return 0;
  ss.vtop = top;
  ss.vleft = left;
  ss.vbottom = bottom;
  ss.vright = right;
  return 1;
}

void get_viewport(int* top, int* left, int* bottom, int* right) {
  if (top) *top = ss.vtop;
  if (left) *left = ss.vleft;
  if (bottom) *bottom = ss.vbottom;
  if (right) *right = ss.vright;
}

void vclear() {
  vscroll(0, ss.vtop, ss.vleft, ss.vbottom, ss.vright);
  set_cursor(0, 0);
}

void vscroll(int lines, int top, int left, int bottom, int right) {
  bios_scroll_up(lines, top, left, bottom, right, ss.attr);
}

int vputc(int c) {
  int r, k;
  bios_get_cursor(&r, &k);
  if (ss.wrap && r == ss.wrap_row && k == SCREEN_COLS - 1) k = SCREEN_COLS;
  ss.wrap = false;
  if (k < ss.vleft) {
    k = ss.vleft;
  } else if (k > ss.vright) {
    k = ss.vleft;
    r++;
  }
  uint8_t ch = uint8_t(c);
  if (ch < 32 || ch == 127) {
    switch (ch) {
      case 8:
        if (k > ss.vleft) k--;
        put_raw(r, k, ' ');
        return c;
      case 3:
        return c;
      case 12:
        vclear();
        return c;
      case 9:
        if (k >= TAB_SLOTS || ss.tabs[k] == 0) {
          vputc('\r');
          vputc('\n');
        } else {
          set_cursor(r, ss.tabs[k]);
        }
        return c;
      default:
        break;
    }
  }
  if (r > ss.vbottom || (r == ss.vbottom && (k >= ss.vright || ch == '\n'))) {
    vscroll(1, ss.vtop, ss.vleft, ss.vbottom, ss.vright);
    if (ch == '\r') {
      set_cursor(ss.vbottom, ss.vleft);
    } else if (ch == '\n') {
      set_cursor(ss.vbottom, k);
    } else {
      put_raw(ss.vbottom, ss.vleft, ch);
      set_cursor(ss.vbottom, ss.vleft + 1);
    }
    return c;
  }
  if (ch == '\r') {
    set_cursor(r, ss.vleft);
  } else if (ch == '\n') {
    set_cursor(r + 1, k);
  } else {
    put_raw(r, k, ch);
    set_cursor(r, k + 1);
    if (k + 1 >= SCREEN_COLS) {
      ss.wrap = true;
      ss.wrap_row = r;
    }
  }
  return c;
}

// Whether ch ends a run of plain characters: the end of the text, or one
// of the characters vputc acts on rather than writing as a cell (3, BS, TAB,
// LF, FF and CR).
static bool ends_run(uint8_t ch) {
  const uint32_t stops = 1u << 0 | 1u << 3 | 1u << 8 | 1u << 9 | 1u << 10 | 1u << 12 | 1u << 13;
  return ch < 32 && (stops >> ch & 1);
}

// Writes the plain characters from text on exactly as vputc would one by
// one, with one cursor read, one write for each stretch of a row and one
// cursor set; returns where the run ends.
static const char* put_run(const char* text) {
  int r, k;
  bios_get_cursor(&r, &k);
  // Whether the cursor stands just past column 79 of its row.
  bool wrap = ss.wrap && r == ss.wrap_row && k == SCREEN_COLS - 1;
  uint8_t cells[SCREEN_COLS * 2];
  const uint8_t attr = ss.attr;
  const char* p = text;
  while (!ends_run(uint8_t(*p))) {
    // The first character of a stretch goes where vputc would put it.
    int row = r, col = wrap ? SCREEN_COLS : k;
    if (col < ss.vleft) {
      col = ss.vleft;
    } else if (col > ss.vright) {
      col = ss.vleft;
      row++;
    }
    bool scrolled = row > ss.vbottom || (row == ss.vbottom && col >= ss.vright);
    if (scrolled) {
      vscroll(1, ss.vtop, ss.vleft, ss.vbottom, ss.vright);
      row = ss.vbottom;
      col = ss.vleft;
    }
    // The ones after it follow in the row up to its last column; on the
    // bottom row up to the one before, as the last one scrolls first.
    int last = row == ss.vbottom ? ss.vright - 1 : ss.vright;
    int n = 0;
    do {
      cells[n * 2] = uint8_t(p[n]);
      cells[n * 2 + 1] = attr;
      n++;
    } while (col + n <= last && !ends_run(uint8_t(p[n])));
    video_write(ss.seg, unsigned((row * SCREEN_COLS + col) * 2), cells, size_t(n) * 2);
    p += n;
    r = row;
    k = col + n;
    wrap = false;
    if (k >= SCREEN_COLS) {
      // The BIOS holds column 79; the next character wraps, but not after
      // one a scroll put there (a one-column window at the screen's edge).
      k = SCREEN_COLS - 1;
      wrap = !scrolled;
    }
  }
  set_cursor(r, k);
  if (wrap) {
    ss.wrap = true;
    ss.wrap_row = r;
  }
  return p;
}

void vputs(const char* text) {
  if (!text) return;
  const char* p = text;
  while (*p) {
    if (!ends_run(uint8_t(*p))) {
      p = put_run(p);
      continue;
    }
    vputc(uint8_t(*p));
    if (*p == '\n') vputc('\r');
    p++;
  }
}

// ---- Positioned output ------------------------------------------------------------

void vputs_at(int row, int col, const char* text, uint8_t attr) {
  if (!text) return;
  size_t n = std::strlen(text);
  if (n > SCREEN_COLS) n = SCREEN_COLS;
  if (ss.image_attr != attr) {
    for (int i = 0; i < IMAGE_CELLS; i++) ss.image[i * 2 + 1] = attr;
    ss.image_attr = attr;
  }
  for (size_t i = 0; i < n; i++) ss.image[i * 2] = uint8_t(text[i]);
  // Cells left of the screen edge or above or below the screen are dropped.
  size_t skip = col < 0 ? size_t(-col) : 0;
  if (row >= 0 && row < SCREEN_ROWS && skip < n) {
    int c0 = col + int(skip);
    screen_write(ss.seg, unsigned(row * SCREEN_COLS * 2 + c0 * 2), ss.image + skip * 2,
                 unsigned((n - skip) * 2));
  }
  set_cursor(row, col + int(n));
}

void vputc_at(int row, int col, int c, uint8_t attr) {
  if (!on_screen(row, col)) return;
  set_cursor(row, col);
  bios_write_char_attr(uint8_t(c), attr, 1);
}

void draw_box(int top, int left, int bottom, int right, int style, uint8_t attr) {
  // Corners TL TR BL BR, top and bottom horizontals, sides.
  static const uint8_t frames[6][7] = {
      {0xDA, 0xBF, 0xC0, 0xD9, 0xC4, 0xC4, 0xB3}, {0xC9, 0xBB, 0xC8, 0xBC, 0xCD, 0xCD, 0xBA},
      {0xD5, 0xB8, 0xD4, 0xBE, 0xCD, 0xCD, 0xB3}, {0xD6, 0xB7, 0xD3, 0xBD, 0xC4, 0xC4, 0xBA},
      {0xDC, 0xDC, 0xDF, 0xDF, 0xDC, 0xDF, 0xDB}, {0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB, 0xDB},
  };
  if (style < 0 || style > 5) style = 0;
  const uint8_t* f = frames[style];
  int w = right - left;
  if (style == 5) {
    // A drop shadow: a strip down the right edge and one along the bottom.
    attr = 0;
    for (int r = top + 2; r <= bottom - 1; r++) {
      vputc_at(r, right - 1, f[6], attr);
      vputc_at(r, right, f[6], attr);
    }
    vputs_at(bottom, left + 2, repeat(w - 1, char(f[5])).c_str(), attr);
    return;
  }
  std::string line = char(f[0]) + repeat(w - 1, char(f[4])) + char(f[1]);
  vputs_at(top, left, line.c_str(), attr);
  for (int r = top + 1; r <= bottom - 1; r++) {
    vputc_at(r, left, f[6], attr);
    vputc_at(r, right, f[6], attr);
  }
  line = char(f[2]) + repeat(w - 1, char(f[5])) + char(f[3]);
  vputs_at(bottom, left, line.c_str(), attr);
}

// ---- Cursor and attribute ------------------------------------------------------------

void set_cursor(int row, int col) {
  ss.wrap = false;
  bios_set_cursor(row, col);
}

void get_cursor(int* row, int* col) { bios_get_cursor(row, col); }
void set_cursor_shape(uint16_t shape) { bios_set_cursor_shape(shape); }
uint16_t get_cursor_shape() { return bios_get_cursor_shape(); }
void cursor_hide() { set_cursor_shape(SHAPE_HIDDEN); }
void cursor_line() { set_cursor_shape(SHAPE_LINE); }
void cursor_block() { set_cursor_shape(SHAPE_BLOCK); }

uint8_t set_text_attr(uint8_t a) {
  uint8_t old = ss.attr;
  ss.attr = a;
  return old;
}

uint8_t get_text_attr() { return ss.attr; }

// ---- Video memory copies -------------------------------------------------------------

// The colour adapter shows snow when its memory is touched outside the
// vertical retrace; the monochrome one does not.
static void wait_retrace(uint16_t seg) {
  if (seg == VIDEO_MONO_SEG) return;
  while (!(bios_read_status_port() & 0x08)) {
  }
}

void screen_write(uint16_t seg, unsigned offset, const void* src, unsigned count) {
  wait_retrace(seg);
  video_write(seg, offset, src, count);
}

void screen_read(uint16_t seg, unsigned offset, void* dst, unsigned count) {
  wait_retrace(seg);
  video_read(seg, offset, dst, count);
}

// ---- Screen-save stack -----------------------------------------------------------------

void scr_push(int top, int left, int bottom, int right) {
  if (ss.depth >= SAVE_DEPTH) {
    dos_puts(1, "Not enough array storage for screen save");
    if (get_key() == 0) get_key();
    terminate();
  }
  int rows = bottom - top + 1, cols = right - left + 1;
  if (rows < 0) rows = 0;
  if (cols < 0) cols = 0;
  save_entry& e = ss.stack[ss.depth];
  e.cells = static_cast<uint8_t*>(s_calloc(size_t(rows) * size_t(cols), 2, "scr_push"));
  e.vtop = ss.vtop;
  e.vleft = ss.vleft;
  e.vbottom = ss.vbottom;
  e.vright = ss.vright;
  e.top = top;
  e.left = left;
  e.bottom = bottom;
  e.right = right;
  bios_get_cursor(&e.row, &e.col);
  e.wrap = ss.wrap && e.row == ss.wrap_row;
  e.shape = get_cursor_shape();
  e.attr = ss.attr;
  for (int r = top; r <= bottom; r++) {
    int lo = left, hi = right;
    if (!row_span(r, &lo, &hi)) continue;
    uint8_t* dst = e.cells + (size_t(r - top) * size_t(cols) + size_t(lo - left)) * 2;
    screen_read(ss.seg, unsigned(r * SCREEN_COLS * 2 + lo * 2), dst, unsigned(hi - lo + 1) * 2);
  }
  ss.depth++;
}

void scr_pop() {
  if (ss.depth == 0) {
    dos_puts(1, "Internal Errror - scr_pop");
    press_any_key();
    terminate();
  }
  save_entry& e = ss.stack[--ss.depth];
  int cols = e.right - e.left + 1;
  for (int r = e.top; r <= e.bottom; r++) {
    int lo = e.left, hi = e.right;
    if (!row_span(r, &lo, &hi)) continue;
    const uint8_t* src = e.cells + (size_t(r - e.top) * size_t(cols) + size_t(lo - e.left)) * 2;
    screen_write(ss.seg, unsigned(r * SCREEN_COLS * 2 + lo * 2), src, unsigned(hi - lo + 1) * 2);
  }
  set_cursor(e.row, e.col);
  if (e.wrap) {
    ss.wrap = true;
    ss.wrap_row = e.row;
  }
  set_cursor_shape(e.shape);
  ss.attr = e.attr;
  ss.vtop = e.vtop;
  ss.vleft = e.vleft;
  ss.vbottom = e.vbottom;
  ss.vright = e.vright;
  std::free(e.cells);
  e.cells = nullptr;
}

int scr_depth() { return ss.depth; }

// ---- Windows ------------------------------------------------------------------------------

window* set_window(int row, int col, uint8_t attr, int style, const char* title) {
  window* w = static_cast<window*>(s_calloc(1, sizeof(window), "set_window 1"));
  w->top = w->bottom = w->crow = int16_t(row);
  w->left = w->right = w->ccol = int16_t(col);
  w->attr = attr;
  w->style = uint16_t(style);
  w->shape = SHAPE_HIDDEN;
  w->autosize = true;
  if (title) {
    size_t n = std::strlen(title);
    w->title = static_cast<char*>(s_calloc(n + 1, 1, "set_window 2"));
    std::memcpy(w->title, title, n);
  }
  return w;
}

void wputs(window* win, const char* format, ...) {
  // A window holds at most WIN_MAX_LINES lines; a further line is refused
  // with a report instead of being written past the list.  While that report
  // is shown, a refused line is dropped.
  struct refusal {
    ~refusal() { ss.refusing = false; }
  };
  char line[WIN_LINE_MAX + 1];
  if (!format) {
    std::strcpy(line, " ");
  } else {
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
  }
  if (!win->autosize) return;
  if (win->nlines >= WIN_MAX_LINES) {
    if (ss.refusing) return;
    refusal done;
    ss.refusing = true;
    fatal("Diagnostic Error: too many lines, wputs");
  }
  size_t n = std::strlen(line);
  char* copy = static_cast<char*>(s_calloc(n + 1 < 2 ? 2 : n + 1, 1, "wputs"));
  std::memcpy(copy, line, n);
  win->lines[win->nlines++] = copy;
}

void wclear(window* win) {
  uint8_t prev = set_text_attr(win->attr);
  if (win->shown) {
    vscroll(0, win->top, win->left, win->bottom, win->right);
    return;
  }
  for (int i = 0; i < win->nlines; i++) {
    std::free(win->lines[i]);
    win->lines[i] = nullptr;
  }
  win->nlines = 0;
  set_text_attr(prev);
}

// A line wider than a window centred on the screen can hold is shown over
// several rows, broken at a blank where there is one, so that no part of a
// message falls off the screen; the stored lines stay as they were written.
static std::vector<std::string> window_rows(const window* win) {
  std::vector<std::string> rows;
  for (int i = 0; i < win->nlines; i++) {
    std::string line = win->lines[i];
    while (int(line.size()) > WIN_ROW_MAX) {
      size_t cut = line.rfind(' ', WIN_ROW_MAX);
      if (cut == std::string::npos || cut == 0) cut = WIN_ROW_MAX;
      rows.push_back(line.substr(0, cut));
      line.erase(0, line[cut] == ' ' ? cut + 1 : cut);
    }
    rows.push_back(line);
  }
  return rows;
}

void put_window(window* win) {
  int tlen = win->title ? int(std::strlen(win->title)) : 0;
  std::vector<std::string> rows;
  if (win->autosize) {
    if (win->nlines > WIN_SHOW_MAX) fatal("Diagnostic Error: unterminated array, put_window");
    rows = window_rows(win);
    int w = tlen;
    for (const auto& r : rows)
      if (int(r.size()) > w) w = int(r.size());
    int count = int(rows.size());
    int left = win->ccol - w / 2;
    if (left < 1) left = 1;
    int n = count < 1 ? 1 : count;
    int top = win->crow - count / 2;
    if (top < 0) top = 0;
    win->left = int16_t(left);
    win->right = int16_t(left + w + 1);
    win->top = int16_t(top);
    win->bottom = int16_t(top + n - 1);
  }
  int top = win->top, left = win->left, bottom = win->bottom, right = win->right;
  bool shadow = win->style == 5;
  if (shadow)
    scr_push(top - 1, left, bottom + 1, right + 2);
  else
    scr_push(top - 1, left - 1, bottom + 1, right + 1);
  set_text_attr(win->attr);
  set_cursor_shape(win->shape);
  set_viewport(top, left, bottom, right);
  win->shown = true;
  wclear(win);
  draw_box(top - 1, left - 1, bottom + 1, shadow ? right + 2 : right + 1, win->style, win->attr);
  if (win->title && !shadow)
    vputs_at(top - 1, left + floor_div(right - left - tlen, 2), win->title, win->attr);
  for (size_t i = 0; i < rows.size(); i++) vputs_at(top + int(i), left + 1, rows[i].c_str(), win->attr);
}
