// terminal_test.cpp - the terminal front end on a pseudo-terminal: colours,
// what each present sends, keys, and the terminal put back.
#include "terminal.h"
#include "termcaps.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fixture.h"
#include "bios.h"
#include "cp437.h"
#include "dos.h"
#include "internal.h"
#include "journal.h"
#include "machine.h"

std::vector<int> vt_rows_written(const std::string& bytes, int rows);
std::string vt_screen_difference(const std::string& bytes, int rows, bool mono);
std::string vt_screen_difference_on(const std::string& bytes, int rows, bool mono, const char* term);
std::string vt_row_text(const std::string& bytes, int rows, int row);

namespace {
// A pseudo-terminal whose master side is read into `seen` by a thread.
struct pty {
  int master = -1, slave = -1;
  std::thread reader;
  std::mutex mu;
  std::string seen;
  bool stop = false;
  size_t total;  // bytes the front end had sent before this, and taken since

  pty(int rows, int cols) : total(terminal_sent().bytes) {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master);
    unlockpt(master);
    slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    resize(rows, cols);
    reader = std::thread([this] {
      for (;;) {
        struct pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, 20) > 0) {
          char buf[4096];
          ssize_t n = read(master, buf, sizeof buf);
          if (n > 0) {
            std::lock_guard<std::mutex> g(mu);
            seen.append(buf, size_t(n));
          }
        }
        std::lock_guard<std::mutex> g(mu);
        if (stop) return;
      }
    });
  }
  ~pty() {
    {
      std::lock_guard<std::mutex> g(mu);
      stop = true;
    }
    reader.join();
    close(slave);
    close(master);
  }
  void resize(int rows, int cols) {
    struct winsize w = {};
    w.ws_row = uint16_t(rows);
    w.ws_col = uint16_t(cols);
    ioctl(slave, TIOCSWINSZ, &w);
  }
  void type(const std::string& bytes) {
    ssize_t n = write(master, bytes.data(), bytes.size());
    ASSERT_EQ(n, ssize_t(bytes.size()));
  }
  // Everything the front end sent so far has arrived: take it.
  std::string take() {
    size_t want = terminal_sent().bytes;
    for (;;) {
      {
        std::lock_guard<std::mutex> g(mu);
        if (total + seen.size() >= want) {
          std::string s = seen;
          total += seen.size();
          seen.clear();
          return s;
        }
      }
      usleep(1000);
    }
  }
};

// Each test starts a fresh machine on a fresh terminal; the environment it
// changes is put back afterwards.
struct TerminalTest : testing::Test {
  static constexpr const char* vars[] = {"TERM", "LC_ALL", "ESCDELAY", "NO_COLOR"};
  std::vector<std::pair<bool, std::string>> saved;
  void SetUp() override {
    for (const char* v : vars) {
      const char* e = std::getenv(v);
      saved.push_back({e != nullptr, e ? e : ""});
    }
    setenv("TERM", "xterm-256color", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    setenv("ESCDELAY", "10", 1);
    unsetenv("NO_COLOR");
    pc_reset();
  }
  void TearDown() override {
    terminal_stop();
    for (size_t i = 0; i < saved.size(); i++) {
      if (saved[i].first) setenv(vars[i], saved[i].second.c_str(), 1);
      else unsetenv(vars[i]);
    }
  }
  bool start(pty& t, bool colour = true) {
    terminal_options o;
    o.in_fd = o.out_fd = t.slave;
    o.colour = colour;
    return terminal_start(o);
  }
};

// Writes text at a row and column in an attribute, straight into video memory.
void put_text(int row, int col, const std::string& text, uint8_t attr) {
  std::string cells;
  for (char c : text) {
    cells += c;
    cells += char(attr);
  }
  video_write(VIDEO_COLOR_SEG, unsigned(row * 160 + col * 2), cells.data(), cells.size());
}

// The rows (1-based) the bytes draw in, on a small model of a terminal
// (termdiff_test.cpp); 0 among them when the model met a sequence it does
// not know.
std::set<int> rows_drawn(const std::string& out) {
  std::set<int> rows;
  for (int r : vt_rows_written(out, 26)) rows.insert(r + 1);
  return rows;
}

medium disk(const std::string& dir) {
  medium m;
  m.dir = dir;
  return m;
}

struct sgr_case {
  uint8_t attr;
  bool mono;
  const char* sgr;
};
}  // namespace

TEST(TerminalSgr, DosAttributesBecomeAnsiColours) {
  const sgr_case cases[] = {
      // BGR to RGB: blue is 4 in ANSI, red is 1; the others follow the swap
      {0x1F, false, "\x1b[0;97;44m"},  // bright white on blue, the working area
      {0x4F, false, "\x1b[0;97;41m"},  // bright white on red, an error window
      {0x2F, false, "\x1b[0;97;42m"},  // on green, a notice
      {0x01, false, "\x1b[0;34;40m"},  // blue
      {0x04, false, "\x1b[0;31;40m"},  // red
      {0x03, false, "\x1b[0;36;40m"},  // cyan
      {0x05, false, "\x1b[0;35;40m"},  // magenta
      {0x06, false, "\x1b[0;33;40m"},  // brown
      {0x07, false, "\x1b[0;37;40m"},
      {0x08, false, "\x1b[0;90;40m"},  // dark grey
      {0x09, false, "\x1b[0;94;40m"},  // bright blue
      {0x0C, false, "\x1b[0;91;40m"},  // bright red
      {0x0E, false, "\x1b[0;93;40m"},  // yellow
      {0xF0, false, "\x1b[0;30;107m"}, // blink bit: a bright background
      {0x9E, false, "\x1b[0;93;104m"},
      {0xC0, false, "\x1b[0;30;101m"},
      {0x00, false, "\x1b[0;30;40m"},
      // mode 7: normal, bright, underline, reverse, invisible
      {0x07, true, "\x1b[0m"},
      {0x0F, true, "\x1b[0;1m"},
      {0x01, true, "\x1b[0;4m"},
      {0x09, true, "\x1b[0;1;4m"},
      {0x70, true, "\x1b[0;7m"},
      {0xF0, true, "\x1b[0;7m"},
      {0x78, true, "\x1b[0;1;7m"},
      {0x00, true, "\x1b[0m"},
      {0x1F, true, "\x1b[0;1m"},
  };
  for (const sgr_case& c : cases)
    EXPECT_EQ(terminal_sgr(c.attr, c.mono), c.sgr) << std::hex << int(c.attr) << (c.mono ? " mono" : "");
}

TEST_F(TerminalTest, RefusesWhatIsNoTerminal) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  terminal_options o;
  o.in_fd = p[0];
  o.out_fd = p[1];
  EXPECT_FALSE(terminal_start(o));
  close(p[0]);
  close(p[1]);
  pty t(25, 80);
  setenv("TERM", "dumb", 1);
  EXPECT_FALSE(start(t));
  unsetenv("TERM");
  EXPECT_FALSE(start(t));
}

TEST_F(TerminalTest, ColourDependsOnNoColorAndTerm) {
  pty t(25, 80);
  struct colour_case {
    const char* term;
    const char* no_color;
    bool colour;
  } cases[] = {
      {"xterm-256color", nullptr, true}, {"screen", nullptr, true}, {"tmux-256color", nullptr, true},
      {"linux", nullptr, true},          {"rxvt-unicode", nullptr, true}, {"xterm", "1", false},
      {"vt100", nullptr, false},         {"xterm-mono", nullptr, false}, {"dumb", nullptr, false},
      {"xterm", "", true},
  };
  for (const colour_case& c : cases) {
    setenv("TERM", c.term, 1);
    if (c.no_color) setenv("NO_COLOR", c.no_color, 1);
    else unsetenv("NO_COLOR");
    EXPECT_EQ(terminal_has_colour(t.slave), c.colour) << c.term << " NO_COLOR=" << (c.no_color ? c.no_color : "-");
  }
  unsetenv("NO_COLOR");
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  EXPECT_FALSE(terminal_has_colour(p[1]));
  close(p[0]);
  close(p[1]);
}

TEST_F(TerminalTest, APresentSendsOnlyTheRowsThatChangedInOneWrite) {
  pty t(25, 80);
  ASSERT_TRUE(start(t));
  bios_set_cursor_shape(0xAAAA);  // only the rows are positioned
  bios_scroll_up(0, 0, 0, 24, 79, 0x1F);
  put_text(0, 0, "\xc9\xcd\xcd\xbb Title", 0x1F);
  unsigned long writes = terminal_sent().writes;
  terminal_present();
  EXPECT_EQ(terminal_sent().writes, writes + 1);
  std::string first = t.take();
  EXPECT_EQ(rows_drawn(first).size(), 25u);
  // The frame in UTF-8, on blue (44), never red (41).
  EXPECT_NE(first.find("\xe2\x95\x94\xe2\x95\x90\xe2\x95\x90\xe2\x95\x97 Title"), std::string::npos);
  EXPECT_NE(first.find("97;44m"), std::string::npos);
  EXPECT_EQ(first.find("41m"), std::string::npos);

  // A menu move: the old highlight and the new one.
  put_text(7, 10, "  Option one", 0x0F);
  put_text(8, 10, "  Option two", 0xF0);
  writes = terminal_sent().writes;
  terminal_present();
  EXPECT_EQ(terminal_sent().writes, writes + 1);
  std::string move = t.take();
  EXPECT_EQ(rows_drawn(move), (std::set<int>{8, 9}));
  EXPECT_NE(move.find("Option two"), std::string::npos);
  EXPECT_LE(move.size(), 2u * (80 + 40));

  // Nothing changed: nothing is sent.
  writes = terminal_sent().writes;
  terminal_present();
  EXPECT_EQ(terminal_sent().writes, writes);
}

namespace {
// A framed working area: borders on rows 0 and 24, rows 1-23 framed lines
// of text, as a window of progress lines looks.
std::string framed(const std::string& text) {
  std::string row = "\xba " + text;
  row.resize(79, ' ');
  return row + "\xba";
}

// The lines differ as the names of a product's files do.
void draw_area(int first) {
  const char* const names[] = {"README.TXT", "SETUP.EXE", "DATA\\LEVEL1.DAT", "HELP.HLP", "FONTS\\ROMAN.FNT",
                               "DRIVERS\\VGA.DRV", "SAMPLES\\LETTER.DOC"};
  bios_scroll_up(0, 0, 0, 24, 79, 0x1F);
  put_text(0, 0, "\xc9" + std::string(78, '\xcd') + "\xbb", 0x1F);
  put_text(24, 0, "\xc8" + std::string(78, '\xcd') + "\xbc", 0x1F);
  for (int r = 1; r <= 23; r++) {
    int n = first + r;
    put_text(r, 0, framed(std::string(n % 2 ? "Copying " : "Expanding ") + names[n % 7] + " to C:\\P" +
                          std::to_string(n)),
             0x1F);
  }
}

// Moves rows [top, bot] of video memory by k rows, whole, as a scroll of a
// window's lines does; the rows left behind keep what they had.
void move_rows(int top, int bot, int k, bool up) {
  std::vector<uint8_t> v(video_memory(), video_memory() + SCREEN_ROWS * SCREEN_COLS * 2);
  for (int r = top; r <= bot; r++) {
    int from = up ? r + k : r - k;
    if (from < top || from > bot) continue;
    video_write(VIDEO_COLOR_SEG, unsigned(r * 160), v.data() + from * 160, 160);
  }
}


// What another terminal emulator (tmux) shows after the bytes, as rows of
// UTF-8 text with trailing blanks trimmed.
std::vector<std::string> shown_by_tmux(const std::string& bytes, const std::vector<std::string>& want) {
  temp_dir tmp;
  write_file(tmp.path + "/bytes", bytes);
  std::string tmux = "tmux -S '" + tmp.path + "/sock' -f /dev/null";
  std::string cmd = "env LC_ALL=C.UTF-8 " + tmux + " -u new-session -d -x 80 -y 25 -s t 'stty raw -echo; cat \"" +
                    tmp.path + "/bytes\"; exec sleep 60'";
  if (system(cmd.c_str()) != 0) return {};
  std::vector<std::string> rows;
  for (int tries = 0; tries < 500; tries++) {
    std::string cap = run_shell(tmux + " capture-pane -p -N -t t");
    rows.clear();
    size_t at = 0;
    for (size_t nl; (nl = cap.find('\n', at)) != std::string::npos; at = nl + 1) {
      std::string line = cap.substr(at, nl - at);
      line.erase(line.find_last_not_of(' ') + 1);
      rows.push_back(line);
    }
    if (rows == want) break;
    usleep(20000);
  }
  run_shell(tmux + " kill-server 2>/dev/null");
  return rows;
}

// The emulated screen as the same rows of text.
std::vector<std::string> screen_rows() {
  std::vector<std::string> rows;
  const uint8_t* v = video_memory();
  for (int r = 0; r < SCREEN_ROWS; r++) {
    std::string line;
    for (int c = 0; c < SCREEN_COLS; c++) line += cp437_utf8(v[(r * SCREEN_COLS + c) * 2]);
    line.erase(line.find_last_not_of(' ') + 1);
    rows.push_back(line);
  }
  return rows;
}

struct move_case {
  int top, bot, k;  // the rows that move (0-based) and by how many
  bool up;
  const char* term;
  bool region;  // the terminal can take a scroll region
};
}  // namespace

TEST_F(TerminalTest, RowsThatScrolledAreMovedByTheTerminalNotRedrawn) {
  SKIP_WITHOUT("tmux", "tmux");
  const move_case cases[] = {
      {1, 23, 1, true, "xterm-256color", true},   // a progress line added at the bottom
      {1, 23, 3, true, "xterm-256color", true},
      {1, 23, 8, true, "linux", true},
      {5, 15, 2, true, "xterm-256color", true},   // a band inside the area
      {1, 23, 2, false, "xterm-256color", true},  // lines pushed down
      {0, 24, 1, true, "tmux-256color", true},    // the whole screen
      {1, 23, 1, true, "ansi", false},            // no scroll region: the rows redrawn
  };
  for (const move_case& c : cases) {
    SCOPED_TRACE(std::string(c.term) + " rows " + std::to_string(c.top) + "-" + std::to_string(c.bot) + " by " +
                 std::to_string(c.k) + (c.up ? " up" : " down"));
    setenv("TERM", c.term, 1);
    pty t(25, 80);
    ASSERT_TRUE(start(t));
    bios_set_cursor_shape(0x0607);
    bios_set_cursor(12, 40);
    draw_area(0);
    terminal_present();
    std::string full = t.take();

    move_rows(c.top, c.bot, c.k, c.up);
    std::set<int> fresh;  // the rows brought in (1-based)
    for (int i = 0; i < c.k; i++) {
      int r = c.up ? c.bot - i : c.top + i;
      put_text(r, 0, framed("New line " + std::to_string(i)), r == 0 || r == 24 ? 0x1E : 0x1F);
      fresh.insert(r + 1);
    }
    unsigned long writes = terminal_sent().writes;
    terminal_present();
    EXPECT_EQ(terminal_sent().writes, writes + 1);
    std::string moved = t.take();
    std::string region = "\x1b[" + std::to_string(c.top + 1) + ";" + std::to_string(c.bot + 1) + "r";
    if (c.region) {
      EXPECT_NE(moved.find(region), std::string::npos);
      EXPECT_NE(moved.find("\x1b[r"), std::string::npos);  // the whole screen the region again
      EXPECT_EQ(rows_drawn(moved), fresh);
      // The new rows and the move, far less than a full redraw.
      EXPECT_LE(moved.size(), size_t(c.k) * 120 + 80);
      EXPECT_LT(moved.size() * 23, full.size() * size_t(c.k + 2));
    } else {
      EXPECT_EQ(moved.find('r'), std::string::npos);
      EXPECT_EQ(rows_drawn(moved).size(), size_t(c.bot - c.top + 1));
    }
    // The cursor back where the BIOS has it, shown.
    EXPECT_NE(moved.find("\x1b[13;41H"), std::string::npos);
    EXPECT_EQ(moved.substr(moved.size() - 6), "\x1b[?25h");
    // Another terminal emulator shows exactly the emulated screen.
    // (tmux has no REP: bytes that repeat are checked on the model instead.)
    std::vector<std::string> want = screen_rows();
    if (read_caps(c.term, -1).repeat) EXPECT_EQ(vt_screen_difference(full + moved, 25, false), "");
    else EXPECT_EQ(shown_by_tmux(full + moved, want), want);
    terminal_stop();
  }
}

TEST_F(TerminalTest, EverythingSentShowsTheScreenAfterEachPresent) {
  temp_dir d;
  machine_add_medium('A', disk(d.sub("DISK1")));
  machine_add_medium('A', disk(d.sub("DISK2")));
  // Each terminal with the abilities its terminfo entry gives it, on a model
  // that has just those: erasing without bce, or a REP, ECH or CHA sent to
  // a terminal without it, would show.
  for (const char* term : {"xterm-256color", "tmux-256color", "screen", "linux", "vt100"})
  for (bool colour : {true, false}) {
    term_caps caps = read_caps(term, -1);
    if (colour && !caps.colour) continue;
    SCOPED_TRACE(std::string(term) + (colour ? " colour" : " monochrome"));
    setenv("TERM", term, 1);
    pty t(26, 80);  // with the status line between the screen's drawings
    ASSERT_TRUE(start(t, colour));
    bios_set_cursor_shape(0x0607);
    std::string all = t.take();
    // The alternate screen only where the terminal has one.
    EXPECT_EQ(all.find("\x1b[?1049h") != std::string::npos, !caps.enter_screen.empty());
    auto present = [&](const char* what) {
      terminal_present();
      all += t.take();
      EXPECT_EQ(vt_screen_difference_on(all, 26, !colour, term), "") << what;
    };
    draw_area(0);
    present("the first screen");
    put_text(7, 10, "  Option one", 0x0F);
    put_text(8, 10, "  Option two", 0xF0);
    present("a highlight");
    machine_insert('A', 1);  // the status line changes, then the screen
    present("the status line");
    put_text(8, 12, "Option", 0x1E);
    present("a colour after the status line's SGR 0");
    move_rows(1, 23, 3, true);
    present("a scroll");
    bios_scroll_up(0, 3, 3, 20, 76, 0x07);
    put_text(10, 5, "Erased", 0x07);
    present("a window blanked");
    machine_insert('A', 0);
    terminal_stop();
  }
}

TEST_F(TerminalTest, CursorGoesWhereTheBiosHasItInItsShape) {
  pty t(25, 80);
  ASSERT_TRUE(start(t));
  bios_set_cursor_shape(0x0607);
  terminal_present();
  t.take();
  // Each shape after the one before it: what the change sends.
  struct shape_case {
    uint16_t shape;
    const char* sent;  // the shape and visibility sequences, in order
  } cases[] = {
      {0xAAAA, "\x1b[?25l"},                // the windows' invisible shape
      {0x0007, "\x1b[13;35H\x1b[1 q\x1b[?25h"},  // block
      {0x0706, "\x1b[?25l"},                // start below the end: none
      {0x0607, "\x1b[13;35H\x1b[3 q\x1b[?25h"},  // underline
      {0x2607, "\x1b[?25l"},                // bit 5: off
      {0x0607, "\x1b[13;35H\x1b[?25h"},     // the same shape again: only shown
  };
  for (const shape_case& c : cases) {
    bios_set_cursor_shape(c.shape);
    bios_set_cursor(12, 34);
    terminal_present();
    EXPECT_EQ(t.take(), c.sent) << std::hex << c.shape;
    // Elsewhere and hidden between cases, so each case starts alike.
    bios_set_cursor(0, 0);
    bios_set_cursor_shape(c.shape);
    terminal_present();
    t.take();
  }
}

TEST_F(TerminalTest, MonochromeAndAsciiRenderings) {
  {
    pty t(25, 80);
    ASSERT_TRUE(start(t, false));
    put_text(3, 0, "\xda\xc4\xbf", 0x70);
    terminal_present();
    std::string out = t.take();
    // reverse added to the SGR 0 the clear left
    EXPECT_NE(out.find("\x1b[7m\xe2\x94\x8c\xe2\x94\x80\xe2\x94\x90"), std::string::npos);
    EXPECT_EQ(out.find("40m"), std::string::npos);  // no colour at all
    terminal_stop();
  }
  setenv("LC_ALL", "C", 1);
  pty t(25, 80);
  ASSERT_TRUE(start(t));
  put_text(3, 0, "\xc9\xcd\xbb\xb3\x82\xdb\x01", 0x1F);
  terminal_present();
  std::string out = t.take();
  EXPECT_NE(out.find("+=+|e#o"), std::string::npos) << testing::PrintToString(out);
  for (unsigned char c : out) EXPECT_LT(c, 0x80);
}

TEST_F(TerminalTest, ControlCodesInVideoMemoryShowAsGlyphs) {
  pty t(25, 80);
  ASSERT_TRUE(start(t));
  std::string all;
  for (int c = 0; c < 32; c++) all += char(c);
  all += '\x7f';
  put_text(5, 0, all, 0x07);
  terminal_present();
  std::string out = t.take();
  // Without its escape sequences and the line ends that move the cursor, no
  // byte below 20h.
  std::string text;
  for (size_t i = 0; i < out.size(); i++) {
    if (out[i] == '\x1b') {
      while (i < out.size() && !std::isalpha(uint8_t(out[i]))) i++;
      continue;
    }
    if (out[i] != '\r' && out[i] != '\n') text += out[i];
  }
  for (unsigned char c : text) EXPECT_GE(c, 0x20);
  EXPECT_NE(text.find("\xe2\x98\xba"), std::string::npos);  // 01h, the smiley
  EXPECT_TRUE(rows_drawn(out).count(6));
}

TEST_F(TerminalTest, KeysArriveAsBiosKeys) {
  pty t(25, 80);
  ASSERT_TRUE(start(t));
  t.type("\x1b[A" "y" "\x1bOP" "\x1b[1;5C" "\r");
  ASSERT_TRUE(machine_front().wait_key());
  const uint16_t want[] = {0x4800, 0x1579, 0x3B00, 0x7400, 0x1C0D};
  for (uint16_t k : want) {
    ASSERT_TRUE(bios_key_waiting());
    EXPECT_EQ(bios_read_key(), k);
  }
  // A lone Esc, after the delay.
  t.type("\x1b");
  ASSERT_TRUE(machine_front().wait_key());
  EXPECT_EQ(bios_read_key(), 0x011B);
}

TEST_F(TerminalTest, CtrlCIsCtrlBreak) {
  pty t(25, 80);
  ASSERT_TRUE(start(t));
  t.type("\x03");
  ASSERT_TRUE(machine_front().wait_key());
  EXPECT_TRUE(dos_break_pending());
  EXPECT_TRUE(bios_keys_empty());
  bios_clear_keys();
}

TEST_F(TerminalTest, StatusLineShowsTheDrivesAndF12ChangesTheDisk) {
  temp_dir d;
  machine_add_medium('A', disk(d.sub("DISK1")));
  machine_add_medium('A', disk(d.sub("DISK2")));
  medium hd = disk(d.sub("hd"));
  hd.protect = true;
  machine_add_medium('C', hd);
  pty t(26, 132);  // wide enough for whole paths
  ASSERT_TRUE(start(t));
  bios_set_cursor_shape(0xAAAA);  // only the rows are positioned
  terminal_present();
  std::string out = t.take();
  size_t at = out.find("\x1b[26;1H");
  ASSERT_NE(at, std::string::npos);
  std::string status = out.substr(at);
  EXPECT_NE(status.find("A: " + d.path + "/DISK1 [1/2]"), std::string::npos) << status;
  EXPECT_NE(status.find("C: " + d.path + "/hd (read-only)"), std::string::npos) << status;
  EXPECT_NE(status.find("F12: next disk in A:"), std::string::npos) << status;
  // F12 is the media key here, not a key for the program.
  t.type("\x1b[24~" "n");
  ASSERT_TRUE(machine_front().wait_key());
  EXPECT_EQ(machine_inserted('A'), 1);
  EXPECT_EQ(bios_read_key(), 0x316E);
  EXPECT_TRUE(bios_keys_empty());
  terminal_present();
  out = t.take();
  EXPECT_NE(out.find("A: " + d.path + "/DISK2 [2/2]"), std::string::npos);
  EXPECT_EQ(rows_drawn(out), (std::set<int>{26}));  // the emulated screen did not change
}

TEST_F(TerminalTest, AStatusLineTooLongForWholePathsShowsLastNames) {
  temp_dir d;
  std::string deep = d.sub(std::string(60, 'x') + "/DISK1");
  machine_add_medium('A', disk(deep));
  machine_add_medium('A', disk(d.sub("DISK2")));
  pty t(26, 80);
  ASSERT_TRUE(start(t));
  terminal_present();
  std::string out = t.take();
  size_t at = out.find("\x1b[26;1H");
  ASSERT_NE(at, std::string::npos);
  EXPECT_NE(out.find(" A: DISK1 [1/2]", at), std::string::npos) << out.substr(at);
  EXPECT_EQ(out.find("xxxx", at), std::string::npos) << out.substr(at);
}

namespace {
// The last status line a stretch of output draws ("" when none).
std::string last_status(const std::string& out) {
  const std::string head = "\x1b[26;1H\x1b[0;7m";
  size_t at = out.rfind(head);
  if (at == std::string::npos) return "";
  at += head.size();
  return out.substr(at, out.find("\x1b[0m", at) - at);
}
}  // namespace

// During the work the progress leads and the drives follow where they fit;
// at a key wait the drives and the media key come whole and the progress
// keeps the rest.  Pieces that do not fit are left out whole.
TEST_F(TerminalTest, TheStatusLineKeepsTheDrivesWholeAtAKeyWaitAndNeverCutsAWord) {
  temp_dir d;
  // Whole paths never fit: the drives by their last names.
  machine_add_medium('A', disk(d.sub(std::string(40, 'x') + "/DISK1")));
  machine_add_medium('A', disk(d.sub(std::string(40, 'x') + "/DISK2")));
  machine_add_medium('C', disk(d.sub("hd")));
  machine_progress_total(6, 0);
  for (int i = 0; i < 5; i++) machine_log_file("C:\\F.TXT", 100, "written");
  machine_progress_file("DOTMATRX.PRD");
  journal_disk("Starlight Writer Disk 2");
  const std::string map = " A: DISK1 [1/2]  C: hd   F12: next disk in A:";
  const struct {
    int cols;
    bool at_key;
    std::string shows;
  } cases[] = {
      {80, false, " [#################---] 83%  5/6 files, 500 bytes  DOTMATRX.PRD | A: DISK1 [1/2]"},
      {80, true, " [#################---] 83% |" + map},
      {100, true, " [#################---] 83%  5/6 files, 500 bytes |" + map},
      // The drive F12 works on when not all drives fit.
      {132, false, " [#################---] 83%  5/6 files, 500 bytes  DOTMATRX.PRD (Starlight Writer Disk 2) |"
                   " A: DISK1 [1/2]   F12: next disk in A:"},
      {90, false, " [#################---] 83%  5/6 files, 500 bytes  DOTMATRX.PRD (Starlight Writer Disk 2)"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.cols) + (k.at_key ? " at a key wait" : " at work"));
    pty t(26, k.cols);
    ASSERT_TRUE(start(t));
    if (k.at_key) {
      t.type("n");
      ASSERT_TRUE(machine_front().wait_key());
      EXPECT_EQ(bios_read_key(), 0x316E);
    } else {
      terminal_present();
    }
    std::string shown = last_status(t.take());
    EXPECT_EQ(shown, k.shows);
    EXPECT_LE(int(shown.size()), k.cols);
    terminal_stop();
  }
}

// A line as wide as the terminal ends in its last column, nothing erased
// after it.
TEST_F(TerminalTest, AStatusLineAsWideAsTheTerminalKeepsItsLastCharacter) {
  temp_dir d;
  // Whole paths never fit; by last names the line is 33 columns and the name.
  std::string name(47, 'n');
  machine_add_medium('A', disk(d.sub(std::string(60, 'x') + "/" + name)));
  machine_add_medium('A', disk(d.sub("DISK2")));
  pty t(26, 80);
  ASSERT_TRUE(start(t));
  terminal_present();
  EXPECT_EQ(vt_row_text(t.take(), 26, 25), " A: " + name + " [1/2]   F12: next disk in A:");
}

TEST_F(TerminalTest, TooSmallATerminalGetsAMessageAndOnlyEsc) {
  pty t(23, 80);  // a row short of the view
  ASSERT_TRUE(start(t));
  terminal_present();
  EXPECT_NE(t.take().find("This terminal is 80x23; install needs 80x24."), std::string::npos);
  terminal_stop();
  t.resize(20, 70);
  ASSERT_TRUE(start(t));
  terminal_present();
  std::string out = t.take();
  EXPECT_NE(out.find("This terminal is 70x20; install needs 80x24."), std::string::npos);
  EXPECT_NE(out.find("Enlarge it, or press Esc to quit."), std::string::npos);
  t.type("y\x1b");
  ASSERT_TRUE(machine_front().wait_key());
  EXPECT_EQ(bios_read_key(), 0x011B);
  EXPECT_TRUE(bios_keys_empty());
  // Enlarged: the screen is drawn again, whole.
  t.resize(25, 80);
  raise(SIGWINCH);
  unsigned long writes = terminal_sent().writes;
  machine_front().poll_key();  // where a resize is noticed, as at a key wait
  terminal_present();
  out = t.take();
  EXPECT_EQ(rows_drawn(out).size(), 25u);
  EXPECT_EQ(out.find("\x1b[2J"), out.find("\x1b[H") + 3);  // cleared first, then drawn
  EXPECT_EQ(terminal_sent().writes, writes + 1);
}

TEST_F(TerminalTest, TheTerminalIsPutBackAsItWasFound) {
  pty t(25, 80);
  struct termios before;
  ASSERT_EQ(tcgetattr(t.slave, &before), 0);
  ASSERT_TRUE(start(t));
  struct termios during;
  tcgetattr(t.slave, &during);
  EXPECT_FALSE(during.c_lflag & (ICANON | ECHO | ISIG));
  EXPECT_FALSE(during.c_iflag & IXON);
  terminal_present();
  terminal_stop();
  struct termios after;
  ASSERT_EQ(tcgetattr(t.slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  std::string out = t.take();
  EXPECT_EQ(out.find("\x1b[?1049h"), 0u);
  EXPECT_NE(out.find("\x1b[?1049l"), std::string::npos);
}
