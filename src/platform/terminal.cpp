// terminal.cpp - the terminal front end: raw keys in, the 80x25 screen out.
#include "platform/terminal.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/bios.h"
#include "platform/machine.h"

namespace {
// One instance is shared by the whole front end: terminal_start fills it, and restore, draw and
// wait_key use its descriptors.
struct term_state {
  int in = 0, out = 1;        // key and screen descriptors
  bool raw = false;           // orig holds the mode to restore
  struct termios orig {};     // the terminal as it was found
};
term_state ts;

// Runs both as the front end's shutdown and through atexit; clearing raw makes the second call do
// nothing.
void restore() {
  if (!ts.raw) return;
  static const char leave[] = "\x1b[0m\x1b[?25h\x1b[?1049l";
  ssize_t n = write(ts.out, leave, sizeof leave - 1);
  (void)n;
  // TCSAFLUSH also drops unread input, so leftover keys do not reach the shell.
  tcsetattr(ts.in, TCSAFLUSH, &ts.orig);
  ts.raw = false;
}

void draw() {
  const uint8_t* v = video_memory();
  std::string buf = "\x1b[H";
  for (int r = 0; r < SCREEN_ROWS; r++) {
    // Each row is positioned explicitly, counting from 1, because with OPOST off a newline would
    // not return to column 1.
    buf += "\x1b[" + std::to_string(r + 1) + ";1H";
    for (int c = 0; c < SCREEN_COLS; c++) {
      // A cell is two bytes and only the first is drawn: with 80 columns, row 1, column 2 is at
      // (80 + 2) * 2 = 164.
      uint8_t ch = v[(r * SCREEN_COLS + c) * 2];
      buf += (ch >= 0x20 && ch < 0x7f) ? char(ch) : ' ';
    }
  }
  int row, col;
  bios_get_cursor(&row, &col);
  buf += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H";
  ssize_t n = write(ts.out, buf.data(), buf.size());
  (void)n;
}

// Draws first so the user sees what is being asked, then blocks for one byte; end of input or a
// read error returns false.
bool wait_key() {
  draw();
  unsigned char c;
  if (read(ts.in, &c, 1) != 1) return false;
  // With ISIG off, Ctrl-C arrives as byte 3 instead of raising a signal.
  if (c == 3) machine_raise_break();
  else if (c == '\r') machine_type_key(0x1C0D);
  else if (c == 27) machine_type_key(0x011B);
  else machine_type_key(c);
  return true;
}
}  // namespace

// NO_COLOR wins even when set to an empty value; TERM is matched by substring, so "xterm-256color"
// passes.
bool terminal_has_colour(int fd) {
  const char* term = std::getenv("TERM");
  if (std::getenv("NO_COLOR")) return false;
  if (!isatty(fd) || !term) return false;
  return std::strstr(term, "color") || std::strstr(term, "xterm") || std::strstr(term, "screen") ||
         std::strstr(term, "tmux") || std::strstr(term, "linux") || std::strstr(term, "rxvt");
}

bool terminal_start(const terminal_options& o) {
  const char* term = std::getenv("TERM");
  if (!isatty(o.in_fd) || !isatty(o.out_fd)) {
    std::fprintf(stderr, "%s\n", "install: standard input is not a terminal (use --keys FILE)");
    return false;
  }
  if (!term || !*term || std::strcmp(term, "dumb") == 0) {
    std::fprintf(stderr, "%s\n", "install: the terminal cannot show a full screen (TERM is dumb)");
    return false;
  }
  ts.in = o.in_fd;
  ts.out = o.out_fd;
  if (tcgetattr(ts.in, &ts.orig) != 0) return false;
  struct termios raw = ts.orig;
  raw.c_iflag &= ~(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
  raw.c_oflag &= ~OPOST;
  raw.c_cflag |= CS8;
  raw.c_lflag &= ~(ECHO | ICANON | IEXTEN | ISIG);
  if (tcsetattr(ts.in, TCSAFLUSH, &raw) != 0) return false;
  // Set only once raw mode is in force, so restore never applies an unfilled orig.
  ts.raw = true;
  std::atexit(restore);
  static const char enter[] = "\x1b[?1049h\x1b[2J";
  ssize_t n = write(ts.out, enter, sizeof enter - 1);
  (void)n;
  front_end fe;
  fe.wait_key = wait_key;
  fe.refresh = draw;
  fe.shutdown = [](int) { restore(); };
  machine_set_front_end(fe);
  return true;
}
