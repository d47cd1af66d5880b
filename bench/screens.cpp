// screens.cpp - the bytes a terminal gets for a sequence of screens: drawn by
// the installer's front end (its screen difference, with the abilities
// terminfo gives the terminal) or by ncurses with the same terminfo entry.
//
//   bench_screens ours|ncurses TERM SCREEN_LOG ATTR_LOG
//
// The screens are those of a screen log (--screen) and its attribute form
// (--screen-attrs).  Both sides start on a cleared terminal and draw each
// screen in turn; the cursor is left alone (hidden).  Prints:
//   screens N     screens drawn
//   bytes B       bytes sent for them
#include <curses.h>
#include <locale.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "cp437.h"
#include "termcaps.h"
#include "termdiff.h"

namespace {
typedef std::vector<uint8_t> screen_image;  // as video memory: character, attribute

// The code page 437 code of each glyph of the log.
std::map<std::string, uint8_t> glyph_codes() {
  std::map<std::string, uint8_t> m;
  for (int c = 255; c >= 0; c--) m[cp437_utf8(uint8_t(c))] = uint8_t(c);
  return m;
}

size_t utf8_len(uint8_t b) { return b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4; }

bool read_screens(const char* text_log, const char* attr_log, std::vector<screen_image>* out) {
  std::ifstream t(text_log), a(attr_log);
  if (!t || !a) return false;
  std::map<std::string, uint8_t> codes = glyph_codes();
  std::string tl, al;
  while (std::getline(t, tl) && std::getline(a, al)) {
    if (tl.rfind("--- screen", 0) != 0) return false;
    screen_image v(VIDEO_BYTES, 0);
    for (int r = 0; r < SCREEN_ROWS; r++) {
      if (!std::getline(t, tl) || !std::getline(a, al) || al.size() < SCREEN_COLS * 2) return false;
      size_t at = 0;
      for (int c = 0; c < SCREEN_COLS; c++) {
        uint8_t ch = ' ';
        if (at < tl.size()) {
          size_t n = utf8_len(uint8_t(tl[at]));
          auto it = codes.find(tl.substr(at, n));
          ch = it == codes.end() ? '?' : it->second;
          at += n;
        }
        v[size_t(r * SCREEN_COLS + c) * 2] = ch;
        v[size_t(r * SCREEN_COLS + c) * 2 + 1] = uint8_t(std::strtol(al.substr(size_t(c) * 2, 2).c_str(), nullptr, 16));
      }
    }
    out->push_back(v);
  }
  return !out->empty();
}

unsigned long ours(const char* term, const std::vector<screen_image>& screens) {
  term_caps c = read_caps(term, -1);
  draw_style o = style_of(c, !c.colour, true);
  shown_screen shown;
  draw_state st;
  forget_screen(shown, o, true, st);
  std::string out;
  for (const screen_image& v : screens) diff_screen(out, shown, v.data(), o, st);
  // BENCH_SCREENS_OUT keeps the bytes, to see where they go.
  if (const char* keep = std::getenv("BENCH_SCREENS_OUT")) {
    if (FILE* f = std::fopen(keep, "wb")) {
      std::fwrite(out.data(), 1, out.size(), f);
      std::fclose(f);
    }
  }
  return out.size();
}

// DOS colour numbers are BGR, curses' RGB.
short curses_colour(int c) { return short((c & 2) | ((c & 1) << 2) | ((c & 4) >> 2)); }

unsigned long with_ncurses(const char* term, const std::vector<screen_image>& screens) {
  setlocale(LC_ALL, "C.UTF-8");
  setenv("LINES", "25", 1);
  setenv("COLUMNS", "80", 1);
  FILE* out = std::tmpfile();
  FILE* in = std::fopen("/dev/null", "r");
  if (!out || !in) return 0;
  SCREEN* s = newterm(term, out, in);
  if (!s) return 0;
  bool colour = has_colors();
  int colours = 0;
  if (colour) {
    start_color();
    colours = COLORS;
  }
  bool bright = colours >= 16 && COLOR_PAIRS > 256;
  if (colour) {
    for (int a = 0; a < 256; a++) {
      int fg = a & 0x0F, bg = a >> 4;
      short f = short(curses_colour(fg & 7) + (bright && (fg & 8) ? 8 : 0));
      short b = short(curses_colour(bg & 7) + (bright && (bg & 8) ? 8 : 0));
      if (a + 1 < COLOR_PAIRS) init_pair(short(a + 1), f, b);
    }
  }
  leaveok(stdscr, TRUE);
  idlok(stdscr, TRUE);  // scrolling by the terminal, as the front end does
  curs_set(0);
  refresh();
  fflush(out);
  struct stat before;
  fstat(fileno(out), &before);
  for (const screen_image& v : screens) {
    for (int r = 0; r < SCREEN_ROWS; r++)
      for (int c = 0; c < SCREEN_COLS; c++) {
        uint8_t ch = v[size_t(r * SCREEN_COLS + c) * 2], a = v[size_t(r * SCREEN_COLS + c) * 2 + 1];
        wchar_t w[2] = {wchar_t(cp437_unicode(ch)), 0};
        attr_t at = 0;
        short pair = 0;
        if (colour) {
          pair = short(a + 1 < COLOR_PAIRS ? a + 1 : 0);
          if (!bright && (a & 0x08)) at |= A_BOLD;
        } else {
          // mode 7: normal, bright, underline, reverse, invisible
          if ((a & 0x77) == 0) w[0] = L' ';
          else if ((a & 0x77) == 0x70) at |= A_REVERSE;
          else if ((a & 0x77) == 0x01) at |= A_UNDERLINE;
          if (a & 0x08 && (a & 0x77) != 0) at |= A_BOLD;
        }
        cchar_t cc;
        setcchar(&cc, w, at, pair, nullptr);
        mvadd_wch(r, c, &cc);
      }
    refresh();
  }
  fflush(out);
  struct stat after;
  fstat(fileno(out), &after);
  if (const char* keep = std::getenv("BENCH_SCREENS_OUT")) {
    if (FILE* f = std::fopen(keep, "wb")) {
      std::vector<char> b(size_t(after.st_size - before.st_size));
      if (fseek(out, before.st_size, SEEK_SET) == 0 && fread(b.data(), 1, b.size(), out) == b.size())
        std::fwrite(b.data(), 1, b.size(), f);
      std::fclose(f);
    }
  }
  endwin();
  delscreen(s);
  return (unsigned long)(after.st_size - before.st_size);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 || (std::strcmp(argv[1], "ours") != 0 && std::strcmp(argv[1], "ncurses") != 0)) {
    std::fprintf(stderr, "usage: bench_screens ours|ncurses TERM SCREEN_LOG ATTR_LOG\n");
    return 2;
  }
  std::vector<screen_image> screens;
  if (!read_screens(argv[3], argv[4], &screens)) {
    std::fprintf(stderr, "bench_screens: cannot read the screen logs %s and %s\n", argv[3], argv[4]);
    return 1;
  }
  unsigned long n = std::strcmp(argv[1], "ours") == 0 ? ours(argv[2], screens) : with_ncurses(argv[2], screens);
  if (n == 0) {
    std::fprintf(stderr, "bench_screens: %s drew nothing on %s\n", argv[1], argv[2]);
    return 1;
  }
  std::printf("screens %zu\nbytes %lu\n", screens.size(), n);
  return 0;
}
