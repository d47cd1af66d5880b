// terminal.cpp - the terminal front end: raw keys in, the 80x25 screen out
// (on a terminal of 24 rows, all of it but a row that shows nothing).
//
// The emulated video memory is the back buffer; `shown` is a copy of what the
// terminal shows.  A present sends, in one write, what differs (see
// termdiff.h: the changed stretch of each row, positioned absolutely, and
// bands of rows that scrolled moved by the terminal).  Keys are read raw and
// decoded by key_extract; a lone Esc is told from the start of a sequence by
// waiting esc_delay milliseconds for more.
//
// One file of some 800 lines on purpose: raw mode, the key wait, the status
// line and the present all work on the one terminal state record, which must
// be put back on every exit path; split, that record would be everyone's.
#include "terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bios.h"
#include "dos.h"
#include "cp437.h"
#include "internal.h"
#include "journal.h"
#include "keydecode.h"
#include "machine.h"
#include "termcaps.h"
#include "termdiff.h"
#include "termstatus.h"
#include "termview.h"

namespace {
enum { STATUS_ROW = SCREEN_ROWS };  // the row under the screen (0-based)
enum { MIN_ROWS = SCREEN_ROWS - 1 };  // a terminal one row short shows a view
enum { REFRESH_MS = 40 };           // steady redraw rate during long work
enum { MEDIA_KEY = 0x8600 };        // F12: the next medium of a changer

struct term_state {
  int in = 0, out = 1;              // key and screen descriptors
  bool started = false;             // the front end is attached
  volatile sig_atomic_t raw = 0;    // the terminal is ours: orig must be put back
  struct termios orig {};           // the terminal's mode as found
  struct termios rawmode {};        // the mode we run in
  bool colour = true;               // the terminal shows colour
  bool utf8 = true;                 // the locale's character set is UTF-8
  term_caps caps;                   // what the terminal can do (terminfo)
  std::string enter_seq, leave_seq; // taking the terminal and giving it back
  int esc_delay = 30;               // ms that tell a lone Esc from a sequence
  int rows = SCREEN_ROWS, cols = SCREEN_COLS;  // terminal size
  bool small = false;               // smaller than the view: a message instead
  int left_out = -1;                // screen row the view leaves out; -1 none
  bool quitting = false;            // Esc pressed while too small: Esc from now on
  void (*media_changed)() = nullptr;  // told after F12 put in another disk
  shown_screen shown;               // what the terminal shows of the screen
  draw_state draw;                  // its SGR and cursor while drawing
  bool front_valid = false;         // false: `shown` is to be forgotten first
  bool clear = false;               // the next present clears the terminal first
  bool erased = false;              // the terminal was cleared since the last present
  bool front_mono = false;          // `shown` was drawn in mode 7 rendering
  int cur_row = -1, cur_col = -1;   // terminal cursor after the last present; -1 unknown
  int cur_visible = -1;             // the cursor is shown: 1, 0, or -1 unknown
  int cur_shape = -1;               // its DECSCUSR shape: 1 block, 3 underline; -1 unknown
  std::string status;               // status line as shown
  bool at_key = false;              // the program waits for a key (not at work)
  unsigned bells = 0;               // bells to ring with the next present
  std::string input;                // bytes read and not yet decoded
  long long last_present = 0;       // ms, for the refresh rate
  int wake[2] = {-1, -1};           // self-pipe: signals wake the key wait
  bool dead = false;                // the terminal went away
  terminal_counts sent;             // writes and bytes so far
};
term_state ts;

volatile sig_atomic_t got_winch = 0;  // the terminal was resized
volatile sig_atomic_t got_int = 0;    // SIGINT: Ctrl-Break
volatile sig_atomic_t got_cont = 0;   // continued after a stop: redraw

// Sent on entry: the alternate screen where the terminal has one, no
// autowrap (a wide glyph in the last column must not scroll), cleared.  On
// exit the reverse, cursor shown.
void make_sequences(const term_caps& c) {
  ts.enter_seq = c.enter_screen + "\x1b[?7l\x1b[0m\x1b[H\x1b[2J";
  ts.leave_seq = "\x1b[0m\x1b[?7h\x1b[?25h" + c.leave_screen;
}
const char leave_shape_seq[] = "\x1b[0 q";

long long now_ms() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

// Writes everything (safe in a signal handler).
bool write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= size_t(w);
  }
  return true;
}

// The terminal back as found.  Async-signal-safe: only write and tcsetattr.
void restore_now() {
  if (!ts.raw) return;
  ts.raw = 0;
  if (ts.caps.cursor_styles) {
    write_all(ts.out, leave_shape_seq, sizeof leave_shape_seq - 1);
    ts.sent.writes++;
    ts.sent.bytes += sizeof leave_shape_seq - 1;
  }
  write_all(ts.out, ts.leave_seq.data(), ts.leave_seq.size());
  ts.sent.writes++;
  ts.sent.bytes += ts.leave_seq.size();
  tcsetattr(ts.in, TCSAFLUSH, &ts.orig);
}

// Raw mode as kilo sets it; the alternate screen.  Async-signal-safe.
void enter_now() {
  if (tcsetattr(ts.in, TCSADRAIN, &ts.rawmode) != 0) return;
  ts.raw = 1;
  write_all(ts.out, ts.enter_seq.data(), ts.enter_seq.size());
  ts.sent.writes++;
  ts.sent.bytes += ts.enter_seq.size();
}

void wake_up() {
  if (ts.wake[1] >= 0) {
    char c = 0;
    ssize_t n = write(ts.wake[1], &c, 1);
    (void)n;
  }
}

void on_winch(int) {
  got_winch = 1;
  wake_up();
}

// SIGINT is Ctrl-Break: the DOS side delivers it at its next call; here it
// only ends a key wait.
void on_int(int) {
  host_break_flag = 1;
  got_int = 1;
  wake_up();
}

// What each fatal signal did before the terminal took it (another part's
// clean-up, or the default ending).
struct sigaction before_fatal[NSIG];

// SIGTERM, SIGHUP, SIGQUIT and crashes: the terminal back, then for an
// ending from outside what the signal did before (another part's clean-up,
// in the end its own ending), for a crash the signal's own ending.
void on_fatal(int sig) {
  int saved = errno;
  restore_now();
  if (sig == SIGTERM || sig == SIGHUP || sig == SIGQUIT) sigaction(sig, &before_fatal[sig], nullptr);
  else signal(sig, SIG_DFL);
  raise(sig);
  errno = saved;
}

// Stopped from outside: the terminal back while stopped, ours again after.
void on_tstp(int) {
  int saved = errno;
  restore_now();
  signal(SIGTSTP, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);  // stop here, not after the handler
  raise(SIGTSTP);
  signal(SIGTSTP, on_tstp);
  errno = saved;
}

void on_cont(int) {
  int saved = errno;
  if (!ts.raw && ts.started) enter_now();
  got_cont = 1;
  wake_up();
  errno = saved;
}

void set_handler(int sig, void (*fn)(int)) {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = fn;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
}

const int fatal_signals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

void restore_at_exit() { restore_now(); }

// ---- Rendering -------------------------------------------------------------

void put_num(std::string& s, int n) { s += std::to_string(n); }

void put_goto(std::string& s, int row, int col) {
  s += "\x1b[";
  put_num(s, row + 1);
  s += ';';
  put_num(s, col + 1);
  s += 'H';
}

void put_glyph(std::string& s, uint8_t ch) {
  if (ts.utf8) s += cp437_utf8(ch);
  else s += cp437_ascii(ch);
}

// The terminal's cursor style for a BIOS cursor shape: 0 hidden (bit 5 of
// the start line, a start below the end, or lines outside the cell), 1 block,
// 3 underline (a shape in the bottom lines of the cell).
int cursor_style(uint16_t shape, bool mode7) {
  int start = shape >> 8, end = shape & 0xFF;
  int height = mode7 ? 14 : 8;
  if (start & 0x20) return 0;
  start &= 0x1F;
  end &= 0x1F;
  if (start > end || start >= height) return 0;
  return start >= height - 3 ? 3 : 1;
}

// The status line.  While the installation works its progress leads and
// the drives follow as far as they fit.  When the program waits for a key
// (a window that asks for another diskette among them) the drives and the
// media key come whole and the progress keeps what is left of the line.
std::string status_line() {
  std::string p = journal_progress(ts.cols);
  if (p.empty()) return map_in(ts.cols);
  if (ts.at_key) {
    for (int form = 0; form < 3; form++) {
      std::string m = status_text(form == 0, form == 2);
      std::string q = journal_progress(ts.cols - text_columns(m) - 2);
      if (!q.empty()) return q + " |" + m;
    }
    return map_in(ts.cols);
  }
  std::string m = map_in(ts.cols - text_columns(p) - 2);
  return m.empty() ? p : p + " |" + m;
}

void read_size() {
  struct winsize w;
  std::memset(&w, 0, sizeof w);
  // A size the terminal does not report is taken as just the screen's.
  if (ioctl(ts.out, TIOCGWINSZ, &w) == 0 && w.ws_row > 0 && w.ws_col > 0) {
    ts.rows = w.ws_row;
    ts.cols = w.ws_col;
  } else {
    ts.rows = SCREEN_ROWS;
    ts.cols = SCREEN_COLS;
  }
  ts.small = ts.rows < MIN_ROWS || ts.cols < SCREEN_COLS;
  if (!ts.small) ts.quitting = false;
}

void send(const std::string& s) {
  if (s.empty() || ts.dead) return;
  ts.sent.writes++;
  ts.sent.bytes += s.size();
  if (!write_all(ts.out, s.data(), s.size())) ts.dead = true;
}

// The message shown instead of the screen on a terminal too small for it.
void present_small(std::string& s) {
  if (ts.front_valid) return;
  s += "\x1b[0m\x1b[?25l\x1b[H\x1b[2J";
  std::string size = std::to_string(ts.cols) + "x" + std::to_string(ts.rows);
  const std::string lines[] = {
      "This terminal is " + size + "; install needs 80x24.",
      "Enlarge it, or press Esc to quit.",
  };
  for (int i = 0; i < 2 && i < ts.rows; i++) {
    put_goto(s, i, 0);
    s += cut_columns(lines[i], ts.cols);
  }
  ts.front_valid = true;
  ts.erased = false;
  ts.cur_visible = 0;
  ts.cur_row = -1;
}

// What the terminal can do with the screen now.
draw_style style_now(bool mono) { return style_of(ts.caps, mono, ts.utf8); }

void present_screen(std::string& s) {
  bool mode7 = bios_get_mode() == 7;
  bool mono = !ts.colour || mode7;
  if (mono != ts.front_mono) ts.front_valid = false;
  ts.front_mono = mono;
  draw_style o = style_now(mono);
  if (!ts.front_valid) forget_screen(ts.shown, o, ts.erased, ts.draw);
  ts.erased = false;

  int row, col;
  bios_get_cursor(&row, &col);
  int style = cursor_style(bios_get_cursor_shape(), mode7);
  const uint8_t* video = video_memory();
  uint8_t view[VIDEO_BYTES];
  if (ts.rows < SCREEN_ROWS) {
    ts.left_out = view_left_out(video, style != 0 ? row : -1, ts.left_out);
    view_copy(view, video, ts.left_out);
    video = view;
    o.rows = MIN_ROWS;
    if (row > ts.left_out) row--;
  } else {
    ts.left_out = -1;
  }

  // Drawing starts where the cursor was left, when that is known.
  ts.draw.row = ts.cur_row;
  ts.draw.col = ts.cur_row >= 0 ? ts.cur_col : -1;
  std::string rows;
  diff_screen(rows, ts.shown, video, o, ts.draw);
  bool drew = !rows.empty();
  if (drew && ts.cur_visible != 0) s += "\x1b[?25l";  // no cursor flying over the cells
  s += rows;
  if (ts.rows > SCREEN_ROWS) {
    std::string st = status_line();
    if (!ts.front_valid || st != ts.status || ts.draw.erased_all) {
      if (!drew && ts.cur_visible != 0) s += "\x1b[?25l";
      drew = true;
      put_goto(s, STATUS_ROW, 0);
      s += "\x1b[0;7m";
      std::string line = cut_columns(st, ts.cols);
      s += line;
      s += "\x1b[0m";
      // After the last column the cursor stays on it: erasing would take it.
      if (text_columns(line) < ts.cols) s += "\x1b[K";
      ts.draw.attr = mono ? 0x07 : -1;  // SGR 0: mode 7's normal text
      ts.status = st;
    }
  }
  if (drew) {
    ts.cur_row = -1;
    ts.cur_visible = 0;
  }
  ts.front_valid = true;

  if (style != 0 && (row != ts.cur_row || col != ts.cur_col)) {
    put_goto(s, row, col);
    ts.cur_row = row;
    ts.cur_col = col;
  }
  if (style != 0 && style != ts.cur_shape && ts.caps.cursor_styles) {
    s += "\x1b[";
    put_num(s, style);
    s += " q";
    ts.cur_shape = style;
  }
  int visible = style != 0;
  if (visible != ts.cur_visible) {
    s += visible ? "\x1b[?25h" : "\x1b[?25l";
    ts.cur_visible = visible;
  }
}

// Reads what the terminal has sent.  timeout_ms: -1 waits for input or a
// signal; returns false when the terminal has gone (end of input).
bool read_input(int timeout_ms) {
  struct pollfd p[2];
  p[0] = {ts.in, POLLIN, 0};
  p[1] = {ts.wake[0], POLLIN, 0};
  int r = poll(p, 2, timeout_ms);
  if (r < 0) return errno == EINTR;
  if (p[1].revents & POLLIN) {
    char junk[64];
    ssize_t n = read(ts.wake[0], junk, sizeof junk);
    (void)n;
  }
  if (p[0].revents & POLLIN) {
    char buf[256];
    ssize_t n = read(ts.in, buf, sizeof buf);
    if (n > 0) ts.input.append(buf, size_t(n));
    else if (n == 0 || (errno != EINTR && errno != EAGAIN)) return false;
  } else if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
    return false;
  }
  return true;
}

// Handles what signals left: a resize, a break, a continue.  True when a
// break was raised.
bool take_signals() {
  if (got_winch || got_cont) {
    got_winch = 0;
    got_cont = 0;
    read_size();
    ts.front_valid = false;
    ts.cur_visible = ts.cur_shape = -1;
    ts.cur_row = -1;
    ts.clear = true;
  }
  if (got_int) {
    got_int = 0;
    return dos_break_pending();
  }
  return false;
}

// The next medium of the changer F12 works on, the status line redrawn.
void change_medium() {
  char l = media_drive();
  int count = machine_media_count(l);
  int in = machine_inserted(l);
  machine_insert(l, (in + 1) % count);
  if (ts.media_changed) ts.media_changed();
}

// Decodes the bytes read into keys for the machine.  True when a key was
// typed or a break raised.
bool take_keys(bool at_end) {
  bool any = false;
  while (!ts.input.empty()) {
    key_event e = key_extract(reinterpret_cast<const uint8_t*>(ts.input.data()), ts.input.size(), at_end);
    if (e.status == KEY_MORE) break;
    ts.input.erase(0, e.used);
    if (e.status == KEY_BREAK) {
      machine_raise_break();
      any = true;
    } else if (e.status == KEY_FOUND) {
      if (ts.small) {
        // Nothing can be seen: only Esc, the way out, gets through.
        if (e.key != 0x011B) continue;
        ts.quitting = true;
      }
      if (e.key == MEDIA_KEY && media_drive()) {
        change_medium();
        continue;
      }
      machine_type_key(e.key);
      any = true;
    }
  }
  return any;
}

// Work between key waits is shown at a steady rate, once the first screen
// has been shown at a key wait (the start-up drawing is not worth sending).
bool due() { return ts.last_present != 0 && now_ms() - ts.last_present >= REFRESH_MS; }

bool fe_wait_key() {
  ts.at_key = true;
  for (;;) {
    if (take_signals()) return true;
    if (take_keys(false)) return true;
    if (ts.small && ts.quitting) {
      machine_type_key(0x011B);
      return true;
    }
    terminal_present();
    // A sequence begun: wait the Esc delay for the rest, then take it as it is.
    bool pending = !ts.input.empty();
    size_t before = ts.input.size();
    if (!read_input(pending ? ts.esc_delay : -1)) return take_keys(true);
    if (pending && ts.input.size() == before && !got_winch && !got_int && !got_cont)
      if (take_keys(true)) return true;
  }
}

// Takes whatever input is there, without waiting (but the Esc delay).
void take_waiting_input() {
  if (!read_input(0)) return;
  while (!ts.input.empty()) {
    size_t before = ts.input.size();
    take_keys(false);
    if (ts.input.empty()) break;
    if (!read_input(ts.esc_delay)) break;
    if (ts.input.size() == before) {
      take_keys(true);
      break;
    }
  }
}

void fe_poll_key() {
  ts.at_key = false;
  take_signals();
  take_waiting_input();
  if (due()) terminal_present();
}

// Long work: keys typed meanwhile go to the keyboard buffer (Ctrl-C among
// them), and the screen is drawn at the refresh rate.
void fe_refresh() {
  ts.at_key = false;
  if (!due()) return;
  take_signals();
  if (read_input(0)) take_keys(false);
  terminal_present();
}

void fe_bell() { ts.bells++; }

void fe_error_text(const char* text, size_t n) {
  // Standard error on the terminal is the emulated screen itself.
  if (!isatty(2)) write_all(2, text, n);
}

// The screen as the program left it, as lines of text, for after exit: what
// the user of a PC sees when the program has ended.
std::string final_text() {
  const uint8_t* v = video_memory();
  std::string out;
  int last = -1;
  for (int r = 0; r < SCREEN_ROWS; r++)
    for (int c = 0; c < SCREEN_COLS; c++) {
      uint8_t ch = v[(r * SCREEN_COLS + c) * 2];
      if (ch != ' ' && ch != 0 && ch != 0xFF) last = r;
    }
  for (int r = 0; r <= last; r++) {
    std::string line;
    int end = SCREEN_COLS;
    while (end > 0) {
      uint8_t ch = v[(r * SCREEN_COLS + end - 1) * 2];
      if (ch != ' ' && ch != 0 && ch != 0xFF) break;
      end--;
    }
    for (int c = 0; c < end; c++) put_glyph(line, v[(r * SCREEN_COLS + c) * 2]);
    out += line + "\n";
  }
  return out;
}

// On a terminal without an alternate screen the PC's last screen stays, as
// a PC leaves it: the cursor goes under its last line of text and the rest
// of the terminal (the status row among it) is erased.
std::string leave_below() {
  const uint8_t* v = video_memory();
  int last = -1, shown = 0;  // the terminal row of the last line with text
  for (int r = 0; r < SCREEN_ROWS; r++) {
    if (r == ts.left_out) continue;
    for (int c = 0; c < SCREEN_COLS; c++) {
      uint8_t ch = v[(r * SCREEN_COLS + c) * 2];
      if (ch != ' ' && ch != 0 && ch != 0xFF) {
        last = shown;
        break;
      }
    }
    shown++;
  }
  std::string s = "\x1b[0m";
  if (last + 1 < ts.rows) {
    put_goto(s, last + 1, 0);
    s += "\x1b[J";
  } else {
    put_goto(s, ts.rows - 1, 0);
    s += '\n';  // the text reaches the last row: one line up, as a PC scrolls
  }
  return s;
}

void fe_shutdown(int) {
  bool was_raw = ts.raw;
  bool one_screen = ts.caps.leave_screen.empty();
  if (was_raw && ts.started) {
    // The last frame, even when keys typed ahead ended the program before
    // it was drawn at a key wait.
    terminal_present();
    if (one_screen) send(ts.small ? std::string("\x1b[0m\x1b[H\x1b[2J") : leave_below());
  }
  std::string bell = ts.bells ? "\a" : "";
  ts.started = false;  // the machine is ending: no more presents
  restore_now();
  if (was_raw && (!one_screen || ts.small)) bell += final_text();
  if (was_raw) write_all(ts.out, bell.data(), bell.size());
}

int env_delay() {
  const char* e = std::getenv("ESCDELAY");
  if (!e || !*e) return 30;
  char* end = nullptr;
  long v = std::strtol(e, &end, 10);
  if (*end || v < 0) return 30;
  return v > 1000 ? 1000 : int(v);
}

bool locale_utf8() {
  locale_t loc = newlocale(LC_CTYPE_MASK, "", (locale_t)0);
  if (loc) {
    bool u = std::strcmp(nl_langinfo_l(CODESET, loc), "UTF-8") == 0;
    freelocale(loc);
    return u;
  }
  // A locale that is not installed: judge by its name.
  const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  for (const char* n : names) {
    const char* v = std::getenv(n);
    if (v && *v) {
      std::string s = v;
      for (char& c : s) c = char(std::tolower(uint8_t(c)));
      return s.find("utf-8") != std::string::npos || s.find("utf8") != std::string::npos;
    }
  }
  return false;
}
}  // namespace

std::string terminal_sgr(uint8_t attr, bool mono) { return sgr_of(attr, mono); }

void terminal_present() {
  if (!ts.started) return;
  std::string s;
  if (ts.clear) {
    s = "\x1b[0m\x1b[H\x1b[2J";  // after a resize: no stale cells outside the screen
    ts.clear = false;
    ts.erased = true;
  }
  if (ts.small) present_small(s);
  else present_screen(s);
  if (ts.bells) {
    s += '\a';
    ts.bells = 0;
  }
  send(s);
  ts.last_present = now_ms();
}

terminal_counts terminal_sent() { return ts.sent; }

bool terminal_has_colour(int fd) {
  const char* nc = std::getenv("NO_COLOR");
  if (nc && *nc) return false;
  if (!isatty(fd)) return false;
  const char* term = std::getenv("TERM");
  if (!term || !*term || std::strcmp(term, "dumb") == 0) return false;
  // Terminfo says; a terminal it does not know is judged by its name, or
  // by COLORTERM.
  term_caps c = read_caps(term, fd);
  return c.colour || (!c.known && std::getenv("COLORTERM") != nullptr);
}

bool terminal_start(const terminal_options& o) {
  const char* term = std::getenv("TERM");
  if (!isatty(o.in_fd)) {
    std::fprintf(stderr, "%s: %s\n", host_name(), "standard input is not a terminal (use --keys FILE for batch mode)");
    return false;
  }
  if (!isatty(o.out_fd)) {
    std::fprintf(stderr, "%s: %s\n", host_name(), "standard output is not a terminal (use --keys FILE for batch mode)");
    return false;
  }
  if (!term || !*term || std::strcmp(term, "dumb") == 0) {
    std::fprintf(stderr, "%s: %s\n", host_name(), "the terminal cannot show a full screen (TERM is dumb or not set; use --keys FILE for batch mode)");
    return false;
  }
  struct termios orig;
  if (tcgetattr(o.in_fd, &orig) != 0) {
    std::fprintf(stderr, "%s: cannot read the terminal's mode: %s\n", host_name(), std::strerror(errno));
    return false;
  }
  if (ts.wake[0] < 0) {
    if (pipe(ts.wake) != 0) {
      std::fprintf(stderr, "%s: cannot start the terminal: %s\n", host_name(), std::strerror(errno));
      return false;
    }
    for (int fd : ts.wake) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
  }
  ts.in = o.in_fd;
  ts.out = o.out_fd;
  ts.orig = orig;
  ts.colour = o.colour;
  ts.media_changed = o.media_changed;
  ts.utf8 = locale_utf8();
  status_set_utf8(ts.utf8);
  ts.esc_delay = env_delay();
  ts.caps = read_caps(term, o.out_fd);
  make_sequences(ts.caps);
  ts.input.clear();
  ts.front_valid = ts.clear = false;
  ts.erased = true;  // entering clears the alternate screen
  ts.cur_row = ts.cur_visible = ts.cur_shape = -1;
  ts.quitting = ts.dead = false;
  ts.bells = 0;
  ts.status.clear();
  ts.at_key = false;

  // Raw mode: no break signal, no CR to NL, no parity check, no 8th bit
  // stripping, no flow control (Ctrl-S and Ctrl-Q are menu keys); output as
  // sent; 8-bit characters; no echo, no lines, no Ctrl-V, no signal keys
  // (Ctrl-C comes as a byte: Ctrl-Break).  Reads return what has come.
  struct termios raw = orig;
  raw.c_iflag &= ~tcflag_t(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
  raw.c_oflag &= ~tcflag_t(OPOST);
  raw.c_cflag |= CS8;
  raw.c_lflag &= ~tcflag_t(ECHO | ICANON | IEXTEN | ISIG);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  ts.rawmode = raw;

  static bool handlers = false;
  if (!handlers) {
    handlers = true;
    std::atexit(restore_at_exit);
    for (int sig : fatal_signals) {
      sigaction(sig, nullptr, &before_fatal[sig]);
      set_handler(sig, on_fatal);
    }
    set_handler(SIGWINCH, on_winch);
    set_handler(SIGINT, on_int);
    set_handler(SIGTSTP, on_tstp);
    set_handler(SIGCONT, on_cont);
  }
  got_winch = 0;
  got_int = 0;
  got_cont = 0;
  enter_now();
  if (!ts.raw) {
    std::fprintf(stderr, "%s: cannot put the terminal in raw mode: %s\n", host_name(), std::strerror(errno));
    return false;
  }
  ts.started = true;
  read_size();

  front_end fe;
  fe.wait_key = fe_wait_key;
  fe.poll_key = fe_poll_key;
  fe.refresh = fe_refresh;
  fe.shutdown = fe_shutdown;
  fe.bell = fe_bell;
  fe.error_text = fe_error_text;
  // Another program takes the terminal (a DOS program run in an emulator):
  // the terminal as found meanwhile, then ours again, redrawn whole.
  fe.suspend = [] { restore_now(); };
  fe.resume = [] {
    enter_now();
    got_cont = 1;
  };
  machine_set_front_end(fe);
  return true;
}

void terminal_stop() {
  if (!ts.started) return;
  ts.started = false;
  restore_now();
  machine_set_front_end(front_end{});
}

bool terminal_status_row() { return ts.started && ts.rows > SCREEN_ROWS && !ts.small; }

void terminal_title(const std::string& text) {
  static bool pushed = false;  // the terminal keeps the title it had (xterm's title stack)
  if (!ts.started || ts.dead) return;
  if (text.empty()) {
    if (pushed) send("\x1b]2;\x07\x1b[23;2t");
    pushed = false;
    return;
  }
  send(std::string(pushed ? "" : "\x1b[22;2t") + "\x1b]2;" + safe_text(ts.utf8, text) + "\x07");
  pushed = true;
}
