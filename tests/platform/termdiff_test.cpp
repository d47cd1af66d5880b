// termdiff_test.cpp - screen differences as terminal bytes: what is sent for
// a change, and that a small model of a terminal shows the new screen after
// the bytes, cell for cell.
#include "termdiff.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cp437.h"
#include "termcaps.h"

// ---- A terminal, as far as the front end uses one -------------------------
// xterm's behaviour: no line wrapping (the front end turns it off), erasing
// in the background colour in force, a scroll region set by DECSTBM homing
// the cursor.  A sequence it does not know is recorded as an error.  A
// profile takes abilities away as other terminals lack them: erasing in the
// default background (no bce), no ECH, no REP, no CHA.

struct vt_profile {
  bool bce = true, ech = true, rep = true, cha = true;
};

struct vt_cell {
  std::string glyph = " ";
  int fg = -1, bg = -1;  // -1 the terminal's default
  bool bold = false, underline = false, reverse = false;
  bool operator==(const vt_cell& o) const {
    return glyph == o.glyph && fg == o.fg && bg == o.bg && bold == o.bold && underline == o.underline &&
           reverse == o.reverse;
  }
};

struct vt_model {
  int rows, cols;
  std::vector<std::vector<vt_cell>> cells;
  vt_cell pen;                  // the SGR in force (glyph unused)
  int row = 0, col = 0;         // the cursor
  int top = 0, bot;             // the scroll region
  std::vector<bool> touched;    // rows written or erased in
  std::string errors;           // what it did not understand
  vt_profile can;               // what it can do
  std::string last;             // the glyph just drawn, for REP; "" after anything else

  explicit vt_model(int r = SCREEN_ROWS, int c = SCREEN_COLS, vt_profile p = vt_profile())
      : rows(r), cols(c), cells(size_t(r), std::vector<vt_cell>(size_t(c))), bot(r - 1), touched(size_t(r)),
        can(p) {}

  vt_cell blank() const {
    vt_cell b;
    if (can.bce) b.bg = pen.bg;
    return b;
  }
  void sgr(const std::vector<int>& p) {
    for (int v : p) {
      if (v == 0) pen = vt_cell();
      else if (v == 1) pen.bold = true;
      else if (v == 4) pen.underline = true;
      else if (v == 7) pen.reverse = true;
      else if (v >= 30 && v <= 37) pen.fg = v - 30;
      else if (v == 39) pen.fg = -1;
      else if (v >= 40 && v <= 47) pen.bg = v - 40;
      else if (v == 49) pen.bg = -1;
      else if (v >= 90 && v <= 97) pen.fg = v - 90 + 8;
      else if (v >= 100 && v <= 107) pen.bg = v - 100 + 8;
      else errors += "SGR " + std::to_string(v) + "; ";
    }
  }
  void scroll_up() {
    cells.erase(cells.begin() + top);
    cells.insert(cells.begin() + bot, std::vector<vt_cell>(size_t(cols), blank()));
  }
  void scroll_down() {
    cells.erase(cells.begin() + bot);
    cells.insert(cells.begin() + top, std::vector<vt_cell>(size_t(cols), blank()));
  }
  void put(const std::string& glyph) {
    last = glyph;
    vt_cell c = pen;
    c.glyph = glyph;
    cells[size_t(row)][size_t(col)] = c;
    touched[size_t(row)] = true;
    if (col < cols - 1) col++;
  }
  void csi(const std::string& params, char final) {
    bool priv = !params.empty() && params[0] == '?';
    std::vector<int> p;
    std::string num;
    for (char ch : (priv ? params.substr(1) : params) + ";") {
      if (ch == ';') {
        p.push_back(num.empty() ? 0 : std::stoi(num));
        num.clear();
      } else if (ch >= '0' && ch <= '9') {
        num += ch;
      } else {
        errors += "parameter '" + std::string(1, ch) + "'; ";
      }
    }
    auto arg = [&](size_t i, int def) { return i < p.size() && p[i] > 0 ? p[i] : def; };
    std::string repeated = last;
    last.clear();
    if (priv) {
      if ((final != 'h' && final != 'l') || (p[0] != 25 && p[0] != 7 && p[0] != 1049)) errors += "private; ";
      return;
    }
    switch (final) {
      case 'H':
        row = std::min(arg(0, 1), rows) - 1;
        col = std::min(arg(1, 1), cols) - 1;
        break;
      case 'G':
        if (!can.cha) errors += "CHA; ";
        col = std::min(arg(0, 1), cols) - 1;
        break;
      case 'b':
        if (!can.rep || repeated.empty()) errors += "REP not after a glyph; ";
        for (int n = arg(0, 1); n > 0 && !repeated.empty(); n--) put(repeated);
        break;
      case 'X':
        if (!can.ech) errors += "ECH; ";
        for (int c = col; c < std::min(cols, col + arg(0, 1)); c++) cells[size_t(row)][size_t(c)] = blank();
        touched[size_t(row)] = true;
        break;
      case 't': break;  // window operations (xterm's title stack)
      case 'm': sgr(p); break;
      case 'r':
        top = arg(0, 1) - 1;
        bot = arg(1, rows) - 1;
        row = col = 0;
        break;
      case 'K':
        if (p[0] != 0) errors += "EL " + std::to_string(p[0]) + "; ";
        for (int c = col; c < cols; c++) cells[size_t(row)][size_t(c)] = blank();
        touched[size_t(row)] = true;
        break;
      case 'J':
        if (p[0] != 2 && p[0] != 0) errors += "ED; ";
        for (int r = p[0] == 2 ? 0 : row; r < rows; r++)
          for (int c = (p[0] == 2 || r > row) ? 0 : col; c < cols; c++) cells[size_t(r)][size_t(c)] = blank();
        break;
      default: errors += "CSI " + params + final + "; ";
    }
  }
  void feed(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
      unsigned char b = uint8_t(s[i]);
      if (b == 0x1b && i + 1 < s.size() && s[i + 1] == '[') {
        size_t j = i + 2;
        while (j < s.size() && !(s[j] >= 0x40 && s[j] <= 0x7e)) j++;
        if (j == s.size()) {
          errors += "cut sequence; ";
          return;
        }
        std::string params = s.substr(i + 2, j - i - 2);
        if (!params.empty() && params.back() == ' ' && s[j] == 'q') {
          i = j + 1;  // a cursor shape
          continue;
        }
        csi(params, s[j]);
        i = j + 1;
      } else if (b == 0x1b && i + 1 < s.size() && s[i + 1] == 'M') {
        last.clear();
        if (row == top) scroll_down();
        else if (row > 0) row--;
        i += 2;
      } else if (b == '\r') {
        last.clear();
        col = 0;
        i++;
      } else if (b == '\n') {
        last.clear();
        if (row == bot) scroll_up();
        else if (row < rows - 1) row++;
        i++;
      } else if (b == '\a') {
        i++;
      } else if (b < 0x20 || b == 0x7f) {
        errors += "control " + std::to_string(b) + "; ";
        i++;
      } else {
        size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        put(s.substr(i, len));
        i += len;
      }
    }
  }
  std::vector<int> rows_touched() {
    std::vector<int> r;
    for (int i = 0; i < rows; i++)
      if (touched[size_t(i)]) r.push_back(i);
    touched.assign(size_t(rows), false);
    return r;
  }
};

// The rows (0-based) the bytes write or erase in, on a terminal of `rows`
// rows; -1 first when it met a sequence it does not know.
std::vector<int> vt_rows_written(const std::string& bytes, int rows) {
  vt_model m(rows, 200);
  m.feed(bytes);
  std::vector<int> r = m.rows_touched();
  if (!m.errors.empty()) r.insert(r.begin(), -1);
  return r;
}

namespace {
// The cell a terminal should show for a DOS cell.
vt_cell expected(uint8_t ch, uint8_t attr, const draw_style& o) {
  vt_model m(1, 1);
  m.feed(sgr_of(attr, o.mono));
  vt_cell c = m.pen;
  bool invisible = o.mono && (attr & 0x77) == 0;
  c.glyph = invisible ? " " : o.utf8 ? cp437_utf8(ch) : std::string(1, cp437_ascii(ch));
  return c;
}

// The first cell where the model differs from the screen, or "".
std::string difference(const vt_model& m, const std::vector<uint8_t>& v, const draw_style& o) {
  if (!m.errors.empty()) return m.errors;
  for (int r = 0; r < SCREEN_ROWS; r++)
    for (int c = 0; c < SCREEN_COLS; c++) {
      const uint8_t* p = &v[size_t(r * SCREEN_COLS + c) * 2];
      const vt_cell& got = m.cells[size_t(r)][size_t(c)];
      vt_cell want = expected(p[0], p[1], o);
      // A blank shows its background only (and underline or reverse).
      bool blanks = got.glyph == " " && want.glyph == " " && got.bg == want.bg && !got.underline &&
                    !want.underline && !got.reverse && !want.reverse;
      if (!(got == want) && !blanks)
        return "row " + std::to_string(r) + " column " + std::to_string(c) + ": '" + got.glyph + "' fg " +
               std::to_string(got.fg) + " bg " + std::to_string(got.bg) + " for '" + want.glyph + "' fg " +
               std::to_string(want.fg) + " bg " + std::to_string(want.bg);
    }
  return "";
}

typedef std::vector<uint8_t> screen;

screen filled(uint8_t ch, uint8_t attr) {
  screen v(VIDEO_BYTES);
  for (size_t i = 0; i < v.size(); i += 2) {
    v[i] = ch;
    v[i + 1] = attr;
  }
  return v;
}

void put(screen& v, int row, int col, const std::string& text, uint8_t attr) {
  for (size_t i = 0; i < text.size() && col + int(i) < SCREEN_COLS; i++) {
    size_t at = size_t(row * SCREEN_COLS + col + int(i)) * 2;
    v[at] = uint8_t(text[i]);
    v[at + 1] = attr;
  }
}

// A framed working area of progress lines, the first numbered `first`; the
// lines differ as file names do.
screen area(int first) {
  const char* const names[] = {"README.TXT", "SETUP.EXE", "DATA\\LEVEL1.DAT", "HELP.HLP", "FONTS\\ROMAN.FNT",
                               "DRIVERS\\VGA.DRV", "SAMPLES\\LETTER.DOC"};
  screen v = filled(' ', 0x1F);
  put(v, 0, 0, "\xc9" + std::string(78, '\xcd') + "\xbb", 0x1F);
  put(v, 24, 0, "\xc8" + std::string(78, '\xcd') + "\xbc", 0x1F);
  for (int r = 1; r <= 23; r++) {
    int n = first + r;
    std::string line = std::string("\xba ") + (n % 2 ? "Copying " : "Expanding ") + names[n % 7] + " to C:\\P" +
                       std::to_string(n);
    line.resize(79, ' ');
    put(v, r, 0, line + "\xba", 0x1F);
  }
  return v;
}

// A terminal that showed `before` (drawn after a clear) and the bytes that
// bring it to `after`.
struct run {
  vt_model term;
  shown_screen shown;
  draw_state st;
  std::string first, bytes;
  run(const screen& before, const screen& after, const draw_style& o, vt_profile p = vt_profile())
      : term(SCREEN_ROWS, SCREEN_COLS, p) {
    term.feed("\x1b[0m\x1b[H\x1b[2J");
    forget_screen(shown, o, true, st);
    diff_screen(first, shown, before.data(), o, st);
    term.feed(first);
    term.rows_touched();
    st.row = st.col = -1;  // the cursor went elsewhere meanwhile
    diff_screen(bytes, shown, after.data(), o, st);
    term.feed(bytes);
  }
};

draw_style colour_style() { return draw_style(); }
draw_style mono_style() {
  draw_style o;
  o.mono = true;
  return o;
}

struct bytes_case {
  const char* what;
  screen before, after;
  draw_style style;
  const char* bytes;  // exactly what is sent
};
}  // namespace

struct text_at {
  int row, col;
  const char* text;
  uint8_t attr;
};

// A copy of v with texts written on it.
screen with(screen v, std::initializer_list<text_at> texts) {
  for (const text_at& t : texts) put(v, t.row, t.col, t.text, t.attr);
  return v;
}

TEST(TermDiff, AChangeSendsItsStretchOnly) {
  const screen blue = with(filled(' ', 0x1F), {{5, 10, "Hello, world", 0x1F}});
  const screen black = filled(' ', 0x07);
  draw_style ascii = colour_style();
  ascii.utf8 = false;
  draw_style vt100 = colour_style();
  vt100.column_jump = false;
  const bytes_case cases[] = {
      {"nothing changed", blue, blue, colour_style(), ""},
      {"one cell", blue, with(blue, {{5, 12, "X", 0x1F}}), colour_style(), "\x1b[6;13HX"},
      {"the first cell", blue, with(blue, {{0, 0, "X", 0x1F}}), colour_style(), "\x1b[HX"},
      {"column 1", blue, with(blue, {{9, 0, "X", 0x1F}}), colour_style(), "\x1b[10HX"},
      // two unchanged cells in between are cheaper sent again than jumped over
      {"a short gap", blue, with(blue, {{5, 10, "J", 0x1F}, {5, 13, "L", 0x1F}}), colour_style(),
       "\x1b[6;11HJelL"},
      {"a long gap", blue, with(blue, {{5, 10, "J", 0x1F}, {5, 40, "Z", 0x1F}}), colour_style(),
       "\x1b[6;11HJ\x1b[41GZ"},
      {"a long gap, no column jump", blue, with(blue, {{5, 10, "J", 0x1F}, {5, 40, "Z", 0x1F}}), vt100,
       "\x1b[6;11HJ\x1b[6;41HZ"},
      // four frame glyphs are twelve bytes in UTF-8: the jump is shorter
      {"a gap of frame glyphs", with(blue, {{2, 0, "a\xcd\xcd\xcd\xcd" "b", 0x1F}}),
       with(blue, {{2, 0, "A\xcd\xcd\xcd\xcd" "B", 0x1F}}), colour_style(), "\x1b[3HA\x1b[6GB"},
      {"the same gap in ASCII", with(blue, {{2, 0, "a\xcd\xcd\xcd\xcd" "b", 0x1F}}),
       with(blue, {{2, 0, "A\xcd\xcd\xcd\xcd" "B", 0x1F}}), ascii, "\x1b[3HA====B"},
      // only the colour that changes is named
      {"the text colour", blue, with(blue, {{5, 10, "H", 0x1E}}), colour_style(), "\x1b[6;11H\x1b[93mH"},
      {"the background", blue, with(blue, {{5, 10, "H", 0x4F}}), colour_style(), "\x1b[6;11H\x1b[41mH"},
      {"both", blue, with(blue, {{5, 10, "H", 0x70}}), colour_style(), "\x1b[6;11H\x1b[30;47mH"},
      {"rows below each other", blue, with(blue, {{6, 0, "ab", 0x1F}, {7, 0, "cd", 0x1F}}), colour_style(),
       "\x1b[7Hab\r\ncd"},
      {"the next row, further in", blue, with(blue, {{10, 20, "ab", 0x1F}, {11, 20, "cd", 0x1F}}), colour_style(),
       "\x1b[11;21Hab\n\x1b[21Gcd"},
      {"two rows down", blue, with(blue, {{10, 0, "ab", 0x1F}, {12, 0, "cd", 0x1F}}), colour_style(),
       "\x1b[11Hab\r\n\ncd"},
      {"the next row without column jumps", blue, with(blue, {{10, 20, "ab", 0x1F}, {11, 20, "cd", 0x1F}}), vt100,
       "\x1b[11;21Hab\x1b[12;21Hcd"},
      {"back to column 1", blue, with(blue, {{6, 0, "ab", 0x1F}, {6, 70, "cd", 0x1F}}), colour_style(),
       "\x1b[7Hab\x1b[71Gcd"},
      // mode 7: attributes that look alike are alike
      {"invisible and normal blanks", black, filled(0, 0x00), mono_style(), ""},
      {"white and yellow on blue", with(blue, {{3, 3, "abc", 0x1F}}), with(blue, {{3, 3, "abc", 0x1E}}),
       mono_style(), ""},
      // blanks in SGR 0 to the end of the row: erased
      {"blanks to the end erased", with(black, {{3, 3, "abcdefgh", 0x07}}), black, mono_style(),
       "\x1b[4;4H\x1b[K"},
      {"three blanks drawn", with(black, {{3, 3, "abc", 0x07}}), black, mono_style(), "\x1b[4;4H   "},
      {"a bright stretch is not erased", with(black, {{3, 3, "abcdefgh", 0x0F}}), with(black, {{3, 3, "        ", 0x0F}}),
       mono_style(), "\x1b[4;4H        "},
  };
  for (const bytes_case& c : cases) {
    SCOPED_TRACE(c.what);
    run r(c.before, c.after, c.style);
    EXPECT_EQ(r.bytes, c.bytes) << testing::PrintToString(r.bytes);
    EXPECT_EQ(difference(r.term, c.after, c.style), "");
  }
}

TEST(TermDiff, EachTerminalGetsTheErasesAndRepeatsItsTerminfoHas) {
  // A blue working area whose row 5 gets a frame line, then loses its text
  // to blanks.
  const screen blue = with(filled(' ', 0x1F), {{5, 2, "Copying README.TXT to C:\\PRODUCT", 0x1F}});
  const screen framed = with(blue, {{9, 0, std::string(80, '\xcd').c_str(), 0x1F}});
  const screen wiped = filled(' ', 0x1F);
  const screen gap = with(blue, {{5, 2, "C", 0x1E}, {5, 60, "Z", 0x1E}});
  const screen gapped = with(gap, {{5, 3, std::string(57, ' ').c_str(), 0x1F}});
  struct erase_case {
    const char* term;
    const screen *before, *after;
    const char* bytes;  // exactly what is sent
  } cases[] = {
      // REP: one glyph and the count of the rest
      {"xterm-256color", &blue, &framed, "\x1b[10H\xe2\x95\x90\x1b[79b"},
      {"linux", &blue, &framed, nullptr},
      {"tmux-256color", &blue, &framed, nullptr},
      // EL in the background in force, with bce only
      {"xterm-256color", &blue, &wiped, "\x1b[6;3H\x1b[K"},
      {"linux", &blue, &wiped, "\x1b[6;3H\x1b[K"},
      {"tmux-256color", &blue, &wiped, "\x1b[6;3H                                "},
      {"screen", &blue, &wiped, "\x1b[6;3H                                "},
      // ECH inside a row: the changed blanks erased where the cursor is
      // (shorter than a blank repeated)
      {"linux", &gap, &gapped, "\x1b[6;4H\x1b[31X"},
      {"xterm-256color", &gap, &gapped, "\x1b[6;4H\x1b[31X"},
      {"tmux-256color", &gap, &gapped, nullptr},
  };
  for (const erase_case& c : cases) {
    SCOPED_TRACE(c.term);
    term_caps caps = read_caps(c.term, -1);
    draw_style o = style_of(caps, false, true);
    run r(*c.before, *c.after, o, {caps.bce, caps.erase_run, caps.repeat, caps.column_jump});
    if (c.bytes) {
      EXPECT_EQ(r.bytes, c.bytes) << testing::PrintToString(r.bytes);
    }
    // Without them the same change is sent in glyphs and blanks.
    if (!caps.repeat) {
      EXPECT_EQ(r.bytes.find('b'), std::string::npos) << testing::PrintToString(r.bytes);
    }
    if (!caps.bce) {
      EXPECT_EQ(r.bytes.find_first_of("KXJ"), std::string::npos) << testing::PrintToString(r.bytes);
    }
    EXPECT_EQ(difference(r.term, *c.after, o), "");
  }
}

namespace {
struct scroll_case {
  const char* what;
  screen before, after;
  draw_style style;
  const char* region;  // the scroll region set, or "" for none
  size_t most;         // bytes at most
};

// Rows [top, bot] of v moved up (k > 0) or down by |k| rows; the rows left
// behind keep what they had.
screen moved(screen v, int top, int bot, int k) {
  screen was = v;
  for (int r = top; r <= bot; r++) {
    int from = r + k;
    if (from >= top && from <= bot)
      std::memcpy(&v[size_t(r) * SCREEN_COLS * 2], &was[size_t(from) * SCREEN_COLS * 2], SCREEN_COLS * 2);
  }
  return v;
}
}  // namespace

TEST(TermDiff, RowsThatScrolledAreMovedByTheTerminal) {
  draw_style vt52 = colour_style();
  vt52.scroll_region = false;
  draw_style mono = mono_style();
  screen plain = filled(' ', 0x07);
  for (int r = 0; r < SCREEN_ROWS; r++) put(plain, r, 0, "line " + std::to_string(r), 0x07);
  const scroll_case cases[] = {
      // the progress window: three new lines at its bottom, the frame kept
      {"three lines up", area(0), area(3), colour_style(), "\x1b[2;24r", 3 * 120},
      {"one line up", area(0), area(1), colour_style(), "\x1b[2;24r", 120},
      {"two lines down", area(3), area(1), colour_style(), "\x1b[2;24r", 2 * 120},
      {"in mode 7", area(0), area(3), mono, "\x1b[2;24r", 3 * 120},
      {"no scroll region", area(0), area(3), vt52, "", 23 * 45},
      // mode 7: a new line brought in blank in SGR 0 needs no drawing
      {"blank lines in SGR 0", plain, with(moved(plain, 2, 7, 1), {{7, 0, "        ", 0x07}}), mono, "\x1b[3;8r",
       20},
      // a move that saves nothing is not made
      {"one row alike", with(filled(' ', 0x1F), {{3, 0, "x", 0x1F}}), with(filled(' ', 0x1F), {{2, 0, "x", 0x1F}}),
       colour_style(), "", 20},
  };
  for (const scroll_case& c : cases) {
    SCOPED_TRACE(c.what);
    run r(c.before, c.after, c.style);
    EXPECT_EQ(difference(r.term, c.after, c.style), "");
    if (*c.region) EXPECT_NE(r.bytes.find(c.region), std::string::npos) << testing::PrintToString(r.bytes);
    else EXPECT_EQ(r.bytes.find('r'), std::string::npos) << testing::PrintToString(r.bytes);
    EXPECT_LE(r.bytes.size(), c.most) << testing::PrintToString(r.bytes);
  }
}

TEST(TermDiff, AnyChangeLeavesTheTerminalShowingTheNewScreen) {
  // Random screens changed at random: texts, boxes, blanks, bands moved,
  // attributes alone; each drawing is checked on the model.
  const uint8_t chars[] = {' ', 0, 'a', 'Z', '.', 0xcd, 0xba, 0xc9, 0xb0, 0xdb, 0x01, 0x82, 0xff};
  const uint8_t attrs[] = {0x1F, 0x1E, 0x4F, 0x70, 0x07, 0x0F, 0x00, 0x01, 0x09, 0xF0, 0x2F, 0x88};
  // The ANSI set in its forms, then each terminal as terminfo has it, on a
  // model that can do what that terminal can (a blank erased without bce
  // shows the default background, and would be caught).
  const char* const terms[] = {"xterm-256color", "tmux-256color", "screen", "linux", "vt100"};
  std::vector<draw_style> styles(5);
  std::vector<vt_profile> profiles(5);
  styles[1].mono = true;
  styles[2].utf8 = false;
  styles[3].scroll_region = styles[3].column_jump = false;
  styles[4].mono = true;
  styles[4].column_jump = false;
  for (const char* t : terms) {
    term_caps c = read_caps(t, -1);
    styles.push_back(style_of(c, !c.colour, true));
    profiles.push_back({c.bce, c.erase_run, c.repeat, c.column_jump});
  }
  for (size_t si = 0; si < styles.size(); si++) {
    const draw_style& o = styles[si];
    std::mt19937 rng(unsigned(1234 + si));
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    vt_model term(SCREEN_ROWS, SCREEN_COLS, profiles[si]);
    shown_screen shown;
    draw_state st;
    term.feed("\x1b[0m\x1b[H\x1b[2J");
    forget_screen(shown, o, true, st);
    screen v = filled(' ', 0x1F);
    for (int step = 0; step < 300; step++) {
      SCOPED_TRACE("style " + std::to_string(si) + (si >= 5 ? std::string(" ") + terms[si - 5] : "") + " step " +
                   std::to_string(step));
      int kind = pick(5);
      int r0 = pick(SCREEN_ROWS), r1 = r0 + pick(SCREEN_ROWS - r0);
      int c0 = pick(SCREEN_COLS), c1 = c0 + pick(SCREEN_COLS - c0);
      uint8_t a = attrs[pick(sizeof attrs)];
      if (kind == 0 || kind == 1) {  // a box of one cell, or of mixed cells
        for (int r = r0; r <= r1; r++)
          for (int c = c0; c <= c1; c++) {
            size_t at = size_t(r * SCREEN_COLS + c) * 2;
            v[at] = kind == 0 ? uint8_t(' ') : chars[pick(sizeof chars)];
            v[at + 1] = kind == 0 ? a : attrs[pick(sizeof attrs)];
          }
      } else if (kind == 2) {  // a few scattered cells
        for (int n = pick(6); n >= 0; n--) {
          size_t at = size_t(pick(SCREEN_ROWS) * SCREEN_COLS + pick(SCREEN_COLS)) * 2;
          v[at] = chars[pick(sizeof chars)];
          v[at + 1] = pick(2) ? a : v[at + 1];
        }
      } else if (kind == 3 && r1 > r0) {  // a band scrolled, a new line put in
        int k = 1 + pick(r1 - r0);
        bool up = pick(2);
        v = moved(v, r0, r1, up ? k : -k);
        put(v, up ? r1 : r0, pick(10), "a new line", a);
      } else {  // a frame
        for (int c = c0; c <= c1; c++) {
          put(v, r0, c, "\xcd", a);
          put(v, r1, c, "\xcd", a);
        }
      }
      if (pick(10) == 0) st.row = st.col = -1;  // the cursor went elsewhere
      std::string bytes;
      diff_screen(bytes, shown, v.data(), o, st);
      term.feed(bytes);
      ASSERT_EQ(difference(term, v, o), "");
      // And again: nothing to send.
      bytes.clear();
      diff_screen(bytes, shown, v.data(), o, st);
      ASSERT_EQ(bytes, "");
    }
  }
}

// The first cell of the emulated screen that a terminal of `rows` rows does
// not show after the bytes, or "" (for the front end's tests).
std::string vt_screen_difference(const std::string& bytes, int rows, bool mono) {
  vt_model m(rows, 200);
  m.feed(bytes);
  const uint8_t* v = video_memory();
  draw_style o;
  o.mono = mono;
  return difference(m, std::vector<uint8_t>(v, v + VIDEO_BYTES), o);
}

// The same on a model with the abilities terminfo gives `term`.
std::string vt_screen_difference_on(const std::string& bytes, int rows, bool mono, const char* term) {
  term_caps c = read_caps(term, -1);
  vt_model m(rows, 200, {c.bce, c.erase_run, c.repeat, c.column_jump});
  m.feed(bytes);
  const uint8_t* v = video_memory();
  draw_style o;
  o.mono = mono;
  return difference(m, std::vector<uint8_t>(v, v + VIDEO_BYTES), o);
}

// The glyphs of one row of an 80-column terminal of `rows` rows after the
// bytes (for the front end's tests).
std::string vt_row_text(const std::string& bytes, int rows, int row) {
  vt_model m(rows, SCREEN_COLS);
  m.feed(bytes);
  std::string s;
  for (const vt_cell& c : m.cells[size_t(row)]) s += c.glyph;
  return s;
}
