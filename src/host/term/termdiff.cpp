// termdiff.cpp - the difference between two screens as terminal bytes.
//
// Each row that differs is drawn from its first changed cell to its last,
// positioned absolutely (a cursor positioning or a column jump), so a glyph
// the terminal draws wider than a cell spoils at most the rest of its own
// stretch.  A run of unchanged cells inside the stretch is sent again when
// that is shorter than jumping over it.  A band of rows that scrolled is
// moved within a scroll region, when moving and drawing what is left is
// shorter than drawing it all.  Where the terminal erases in the background
// in force (bce), runs of blanks are erased rather than sent and the whole
// screen may be cleared first; where it repeats (REP), a run of one glyph is
// sent once.
#include "termdiff.h"

#include <algorithm>
#include <cstring>

#include "cp437.h"

namespace {
typedef screen_cell screen_rows[SCREEN_ROWS][SCREEN_COLS];

const uint8_t PLAIN = 0x07;  // the attribute drawn in SGR 0 in mode 7

// DOS colour numbers are BGR (bit 0 blue, bit 2 red); ANSI's are RGB.
int ansi_colour(int c) { return (c & 2) | ((c & 1) << 2) | ((c & 4) >> 2); }

// Mode 7: the monochrome adapter knows normal, bright, underline, reverse
// and invisible, chosen by the colour bits as below.
bool mono_invisible(uint8_t a) { return (a & 0x07) == 0 && (a & 0x70) == 0; }
bool mono_reverse(uint8_t a) { return (a & 0x07) == 0 && (a & 0x70) == 0x70; }
bool mono_underline(uint8_t a) { return (a & 0x07) == 1 && (a & 0x70) == 0; }

// A cell as it looks: NUL is a blank; in mode 7 every attribute becomes the
// one of its look (invisible cells are blanks in SGR 0), so cells that look
// the same compare equal.
screen_cell rendered(uint8_t ch, uint8_t a, bool mono) {
  if (ch == 0) ch = ' ';
  if (!mono) return {ch, a};
  uint8_t bright = a & 0x08;
  if (mono_invisible(a)) return {' ', PLAIN};
  if (mono_reverse(a)) return {ch, uint8_t(0x70 | bright)};
  if (mono_underline(a)) return {ch, uint8_t(0x01 | bright)};
  return {ch, uint8_t(PLAIN | bright)};
}

bool same(screen_cell a, screen_cell b) { return a.ch == b.ch && a.attr == b.attr; }
bool plain_blank(screen_cell c) { return c.ch == ' ' && c.attr == PLAIN; }

// Two cells look alike: the same, or in colour two blanks on one background
// (a blank shows no text colour).
bool alike(screen_cell a, screen_cell b, bool mono) {
  if (same(a, b)) return true;
  return !mono && a.ch == ' ' && b.ch == ' ' && (a.attr >> 4) == (b.attr >> 4);
}

// The attribute to draw a cell in, from the one in force: in colour a blank
// keeps the text colour in force, only its background counts.
uint8_t pen_for(int from, screen_cell c, bool mono) {
  if (!mono && c.ch == ' ' && from >= 0) return uint8_t((from & 0x0F) | (c.attr & 0xF0));
  return c.attr;
}

int digits(int n) { return n >= 100 ? 3 : n >= 10 ? 2 : 1; }

void put_num(std::string& s, int n) { s += std::to_string(n); }

// The shortest SGR from attribute `from` (-1: unknown) to `to`.
// Mode 7's looks as SGR renditions: bold 1, underline 2, reverse 4.
int mono_flags(uint8_t a) {
  return (a & 0x08 ? 1 : 0) | (mono_underline(a) ? 2 : 0) | (mono_reverse(a) ? 4 : 0);
}

void put_sgr(std::string& s, int from, uint8_t to, bool mono) {
  if (from == to) return;
  if (mono && from >= 0) {
    // Back to normal text is a reset; renditions only added are named
    // alone (the VT100 has no SGR to take one away).
    int had = mono_flags(uint8_t(from)), want = mono_flags(to);
    if (want == 0) {
      s += "\x1b[m";
      return;
    }
    if ((had & want) == had) {
      int add = want & ~had;
      std::string p;
      if (add & 1) p += ";1";
      if (add & 2) p += ";4";
      if (add & 4) p += ";7";
      s += "\x1b[" + p.substr(1) + "m";
      return;
    }
  }
  if (mono || from < 0) {
    s += sgr_of(to, mono);
    return;
  }
  int fg = to & 0x0F, bg = to >> 4;
  bool fg_same = (from & 0x0F) == fg, bg_same = (from >> 4) == bg;
  s += "\x1b[";
  if (!fg_same) put_num(s, (fg & 8 ? 90 : 30) + ansi_colour(fg));
  if (!fg_same && !bg_same) s += ';';
  if (!bg_same) put_num(s, (bg & 8 ? 100 : 40) + ansi_colour(bg));
  s += 'm';
}

size_t sgr_size(int from, uint8_t to, bool mono) {
  std::string s;
  put_sgr(s, from, to, mono);
  return s.size();
}

// The cursor to a column of its own row: a carriage return or a column jump
// ("" when the terminal has no column jump and the column is not the first).
std::string to_column(int col, const draw_style& o) {
  if (col == 0) return "\r";
  if (!o.column_jump) return "";
  return "\x1b[" + std::to_string(col + 1) + "G";
}

// The shortest way from the cursor to a cell: a carriage return or a column
// jump on the same row, line feeds and one of them a few rows down, or a
// cursor positioning.  Each is absolute in its column, so a wide glyph drawn
// before cannot shift what follows.
std::string moving(const draw_state& st, int row, int col, const draw_style& o) {
  if (st.row == row && st.col == col) return "";
  std::string s = "\x1b[";
  if (row > 0 || col > 0) put_num(s, row + 1);
  if (col > 0) {
    s += ';';
    put_num(s, col + 1);
  }
  s += 'H';
  std::string c = to_column(col, o);
  if (st.row == row && !c.empty() && c.size() < s.size()) return c;
  // Line wrapping is off and no scroll region is set between drawings, so
  // a line feed above the last row goes one row down, in the same column.
  if (st.row >= 0 && row > st.row && !c.empty() && size_t(row - st.row) + c.size() < s.size())
    return col == 0 ? c + std::string(size_t(row - st.row), '\n') : std::string(size_t(row - st.row), '\n') + c;
  return s;
}

void put_glyph(std::string& s, uint8_t ch, bool utf8) {
  if (utf8) s += cp437_utf8(ch);
  else s += cp437_ascii(ch);
}

// Draws one cell where the cursor is.  With wrapping off the cursor stays in
// the last column after drawing there; it is taken as unknown then.
void put_cell(std::string& s, screen_cell c, const draw_style& o, draw_state& st) {
  uint8_t a = pen_for(st.attr, c, o.mono);
  put_sgr(s, st.attr, a, o.mono);
  st.attr = a;
  put_glyph(s, c.ch, o.utf8);
  st.col = st.col + 1 < SCREEN_COLS ? st.col + 1 : -1;
}

// Brings the cursor to `col` of `row`: over the unchanged cells before it by
// sending them again, or by a jump, whichever is shorter with the SGR the
// cell at `col` needs.
void reach(std::string& s, int row, int col, const screen_cell* cells, const draw_style& o, draw_state& st) {
  std::string jump = moving(st, row, col, o);
  if (jump.empty()) return;
  // Each cell sent is a byte at least and an SGR is at most a dozen: a run
  // longer than that and the jump is shorter for sure.
  if (st.row == row && st.col >= 0 && st.col < col && size_t(col - st.col) <= jump.size() + 12) {
    std::string through;
    draw_state t = st;
    for (int c = st.col; c < col; c++) put_cell(through, cells[c], o, t);
    if (through.size() + sgr_size(t.attr, pen_for(t.attr, cells[col], o.mono), o.mono) <=
        jump.size() + sgr_size(st.attr, pen_for(st.attr, cells[col], o.mono), o.mono)) {
      s += through;
      st = t;
      return;
    }
  }
  s += jump;
  st.row = row;
  st.col = col;
}

size_t glyph_size(uint8_t ch, bool utf8) { return utf8 ? std::strlen(cp437_utf8(ch)) : 1; }

// Draws what differs in one row.  Blanks up to the end of the row are
// erased (EL) rather than drawn: in mode 7 blanks in SGR 0, which look the
// same on every terminal, colour or not; in colour blanks on one background
// where the terminal erases in it (bce).  There, a run of blanks inside the
// row may be erased too (ECH); and a run of one glyph is drawn once and
// repeated (REP) where the terminal can.
void put_row(std::string& s, int r, const shown_screen& shown, const screen_cell* next, const draw_style& o,
             draw_state& st) {
  bool diff[SCREEN_COLS];
  int first = -1, last = -1;
  for (int c = 0; c < SCREEN_COLS; c++) {
    diff[c] = !shown.known[r] || !alike(shown.cells[r][c], next[c], o.mono);
    if (diff[c] && first < 0) first = c;
    if (diff[c]) last = c;
  }
  if (first < 0) return;
  int end = last, erase_at = -1;
  if (o.erase_line && (o.mono || o.bce)) {
    screen_cell end_cell = next[SCREEN_COLS - 1];
    auto erasable = [&](screen_cell x) {
      return o.mono ? plain_blank(x) : x.ch == ' ' && end_cell.ch == ' ' && (x.attr >> 4) == (end_cell.attr >> 4);
    };
    int tail = SCREEN_COLS;
    while (tail > 0 && erasable(next[tail - 1])) tail--;
    int p = tail;
    while (p <= last && !diff[p]) p++;
    // "\x1b[K" is three bytes: worth it over four blanks or more.
    if (p <= last && last - p + 1 > 3) {
      erase_at = p;
      end = p - 1;
    }
  }
  for (int c = first; c <= end; c++) {
    if (!diff[c]) continue;
    reach(s, r, c, next, o, st);
    // The run of cells from c that look like it, up to its last change.
    int run = 1;
    while (c + run <= end && alike(next[c + run], next[c], o.mono)) run++;
    while (run > 1 && !diff[c + run - 1]) run--;
    size_t g = glyph_size(next[c].ch, o.utf8);
    size_t repeated = g + 3 + size_t(digits(run - 1));
    if (o.bce && o.erase_run && !o.mono && next[c].ch == ' ' && run > 1) {
      // Erasing leaves the cursor where it is: the next change is reached
      // from here rather than from the run's end.
      int q = c + run;
      while (q <= end && !diff[q]) q++;
      draw_state here = st, after = st;
      after.col = c + run < SCREEN_COLS ? c + run : -1;
      size_t moves = q <= end ? moving(here, r, q, o).size() : 0;
      size_t moves_after = q <= end && q > c + run ? moving(after, r, q, o).size() : 0;
      size_t drawn = o.repeat ? std::min(size_t(run), repeated) : size_t(run);
      size_t erased = 3 + size_t(digits(run)) + moves;
      if (erased < drawn + moves_after) {
        uint8_t a = pen_for(st.attr, next[c], o.mono);
        put_sgr(s, st.attr, a, o.mono);
        st.attr = a;
        s += "\x1b[";
        put_num(s, run);
        s += 'X';
        c += run - 1;
        continue;
      }
    }
    if (o.repeat && run > 1 && repeated < g * size_t(run)) {
      put_cell(s, next[c], o, st);
      s += "\x1b[";
      put_num(s, run - 1);
      s += 'b';
      st.col = c + run < SCREEN_COLS ? c + run : -1;
      c += run - 1;
      continue;
    }
    put_cell(s, next[c], o, st);
  }
  if (erase_at >= 0) {
    reach(s, r, erase_at, next, o, st);
    uint8_t a = o.mono ? PLAIN : pen_for(st.attr, next[erase_at], o.mono);
    put_sgr(s, st.attr, a, o.mono);
    st.attr = a;
    s += "\x1b[K";
  }
}

// A band of rows [top, bot] that moved by k rows, up or down, on the way
// from what the terminal shows to the new screen.
struct band_move {
  int top = 0, bot = 0, k = 0;
  bool up = true;
  int gain = 0;  // rows the move spares the drawing, less the rows it spoils
};

uint64_t row_hash(const screen_cell* row) {
  uint64_t h = 14695981039346656037ull;  // FNV-1a
  for (int c = 0; c < SCREEN_COLS; c++) {
    h = (h ^ row[c].ch) * 1099511628211ull;
    h = (h ^ row[c].attr) * 1099511628211ull;
  }
  return h;
}

// The move that spares the most rows: for each distance, each widest run of
// new rows that are shown rows shifted by it.  Rows are told apart by their
// hashes first.
band_move find_move(const shown_screen& shown, const screen_rows& next, int rows) {
  uint64_t old_hash[SCREEN_ROWS], new_hash[SCREEN_ROWS];
  for (int r = 0; r < rows; r++) {
    old_hash[r] = row_hash(shown.cells[r]);
    new_hash[r] = row_hash(next[r]);
  }
  // New row r shows what old row s shows.
  auto shows = [&](int r, int s) {
    return shown.known[s] && new_hash[r] == old_hash[s] &&
           std::memcmp(next[r], shown.cells[s], sizeof next[r]) == 0;
  };
  band_move best;
  for (int up = 0; up < 2; up++)
    for (int k = 1; k < rows; k++) {
      int lo = up ? 0 : k, hi = up ? rows - 1 - k : rows - 1;
      for (int a = lo; a <= hi;) {
        if (!shows(a, up ? a + k : a - k)) {
          a++;
          continue;
        }
        int b = a;
        while (b + 1 <= hi && shows(b + 1, up ? b + 1 + k : b + 1 - k)) b++;
        band_move m;
        m.up = up;
        m.k = k;
        m.top = up ? a : a - k;
        m.bot = up ? b + k : b;
        // The rows the move brings in are blank, whatever they showed.
        int in_lo = up ? b + 1 : a - k, in_hi = up ? b + k : a - 1;
        for (int r = a; r <= b; r++) m.gain += !shows(r, r);
        for (int r = in_lo; r <= in_hi; r++) m.gain -= shows(r, r);
        if (m.gain > best.gain) best = m;
        a = b + 1;
      }
    }
  return best;
}

// Moves the band on the terminal within a scroll region: line feeds at its
// bottom or reverse indexes at its top, so a VT100 can do it too; the region
// is the whole screen again after.  The rows brought in are filled in the
// SGR in force: in colour the first new cell's (its row is drawn whole
// anyway), in mode 7 SGR 0, whose blanks look alike everywhere.
void put_move(std::string& s, const band_move& m, const screen_rows& next, shown_screen& shown,
              const draw_style& o, draw_state& st) {
  int first_new = m.up ? m.bot - m.k + 1 : m.top;
  uint8_t a = o.mono ? PLAIN : next[first_new][0].attr;
  put_sgr(s, st.attr, a, o.mono);
  st.attr = a;
  s += "\x1b[";
  put_num(s, m.top + 1);
  s += ';';
  put_num(s, m.bot + 1);
  s += 'r';
  // Setting the region homes the cursor on most terminals, not all.
  st.row = st.col = -1;
  s += moving(st, m.up ? m.bot : m.top, 0, o);
  for (int i = 0; i < m.k; i++) s += m.up ? "\n" : "\x1bM";
  s += "\x1b[r";
  shown_screen was = shown;
  for (int r = m.top; r <= m.bot; r++) {
    int from = m.up ? r + m.k : r - m.k;
    if (from >= m.top && from <= m.bot) {
      std::memcpy(shown.cells[r], was.cells[from], sizeof shown.cells[r]);
      shown.known[r] = was.known[from];
    } else {
      // Blank in the SGR in force where the terminal erases in it.
      for (screen_cell& c : shown.cells[r]) c = {' ', o.mono ? PLAIN : a};
      shown.known[r] = o.mono || o.bce;
    }
  }
}
}  // namespace

std::string sgr_of(uint8_t attr, bool mono) {
  std::string s = "\x1b[0";
  if (mono) {
    if (mono_invisible(attr)) return s + "m";
    if (attr & 0x08) s += ";1";
    if (mono_underline(attr)) s += ";4";
    if (mono_reverse(attr)) s += ";7";
    return s + "m";
  }
  // The blink bit is shown as a bright background, as with blinking off.
  int fg = attr & 0x0F, bg = attr >> 4;
  s += ';';
  put_num(s, (fg & 8 ? 90 : 30) + ansi_colour(fg));
  s += ';';
  put_num(s, (bg & 8 ? 100 : 40) + ansi_colour(bg));
  return s + "m";
}

void forget_screen(shown_screen& shown, const draw_style& o, bool cleared, draw_state& st) {
  // A terminal erased in SGR 0 shows the blanks of mode 7's normal text; in
  // colour its own default colours, which no attribute names.
  bool blank = cleared && o.mono;
  for (int r = 0; r < SCREEN_ROWS; r++) {
    for (screen_cell& c : shown.cells[r]) c = {' ', PLAIN};
    shown.known[r] = blank;
  }
  st.attr = blank ? PLAIN : -1;
  st.row = st.col = -1;
}

void diff_screen(std::string& out, shown_screen& shown, const uint8_t* next, const draw_style& o, draw_state& st) {
  screen_rows want;
  for (int r = 0; r < SCREEN_ROWS; r++)
    for (int c = 0; c < SCREEN_COLS; c++) {
      const uint8_t* v = next + (r * SCREEN_COLS + c) * 2;
      want[r][c] = rendered(v[0], v[1], o.mono);
    }
  std::string drawn;
  st.erased_all = false;
  draw_state drawn_st = st;
  for (int r = 0; r < o.rows; r++) put_row(drawn, r, shown, want[r], o, drawn_st);
  if (o.scroll_region && !drawn.empty()) {
    band_move m = find_move(shown, want, o.rows);
    if (m.gain > 0) {
      shown_screen moved_shown = shown;
      draw_state moved_st = st;
      std::string moved;
      put_move(moved, m, want, moved_shown, o, moved_st);
      for (int r = 0; r < o.rows; r++) put_row(moved, r, moved_shown, want[r], o, moved_st);
      if (moved.size() < drawn.size()) {
        drawn.swap(moved);
        drawn_st = moved_st;
      }
    }
  }
  // Much to draw: the screen cleared first in the background most of its
  // blanks have, where clearing leaves blanks that look like the cells.
  if ((o.mono || o.bce) && drawn.size() > 240) {
    int count[16] = {};
    for (int r = 0; r < o.rows; r++)
      for (int c = 0; c < SCREEN_COLS; c++)
        if (want[r][c].ch == ' ') count[want[r][c].attr >> 4]++;
    int bg = 0;
    for (int b = 1; b < 16; b++)
      if (count[b] > count[bg]) bg = b;
    uint8_t a = o.mono ? PLAIN : uint8_t((st.attr >= 0 ? st.attr & 0x0F : 0x07) | bg << 4);
    shown_screen cleared;
    for (int r = 0; r < SCREEN_ROWS; r++) {
      for (screen_cell& c : cleared.cells[r]) c = {' ', a};
      cleared.known[r] = true;
    }
    draw_state cleared_st = st;
    std::string c;
    put_sgr(c, st.attr, a, o.mono);
    cleared_st.attr = a;
    c += "\x1b[H\x1b[J";
    cleared_st.row = cleared_st.col = 0;
    cleared_st.erased_all = true;
    for (int r = 0; r < o.rows; r++) put_row(c, r, cleared, want[r], o, cleared_st);
    if (c.size() < drawn.size()) {
      drawn.swap(c);
      drawn_st = cleared_st;
    }
  }
  out += drawn;
  st = drawn_st;
  std::memcpy(shown.cells, want, sizeof want);
  for (int r = 0; r < SCREEN_ROWS; r++) shown.known[r] = r < o.rows;
}
