// terminal_test.cpp - the install binary on a real terminal: run in tmux (an
// independent terminal emulator) and on a pseudo-terminal of the test's own.
// The screen log kept alongside (--screen, --screen-attrs) is the emulated
// video memory at each key wait, the reference for what the terminal shows.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fixture.h"

namespace {

using clock_type = std::chrono::steady_clock;
const auto patience = std::chrono::seconds(15);  // how long to wait for the program

// ---- Screen logs -----------------------------------------------------------

struct log_screen {
  std::string head;
  std::vector<std::string> text;   // 25 rows, UTF-8, trailing blanks trimmed
  std::vector<std::string> attrs;  // 25 rows of 80 hex attributes
  unsigned attr(int r, int c) const {
    return unsigned(std::stoul(attrs[size_t(r)].substr(size_t(c) * 2, 2), nullptr, 16));
  }
  // The number after a word of the header ("beeps 2"), -1 when none.
  int number_after(const std::string& word) const {
    size_t at = head.find(word + " ");
    if (at == std::string::npos) return -1;
    return std::atoi(head.c_str() + at + word.size() + 1);
  }
  int beeps() const { return number_after("beeps"); }
  std::pair<int, int> cursor() const {
    size_t comma = head.find(',', head.find("cursor "));
    if (comma == std::string::npos) return {-1, -1};
    return {number_after("cursor"), std::atoi(head.c_str() + comma + 1)};
  }
};

// The complete screens of a log (a screen still being written is left out).
std::vector<std::vector<std::string>> read_shots(const std::string& path, std::vector<std::string>* heads) {
  std::vector<std::vector<std::string>> shots;
  std::istringstream in(read_file(path));
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("--- screen ", 0) == 0) {
      shots.push_back({});
      if (heads) heads->push_back(line);
    } else if (!shots.empty()) {
      shots.back().push_back(line);
    }
  }
  if (!shots.empty() && shots.back().size() < 25) {
    shots.pop_back();
    if (heads) heads->pop_back();
  }
  return shots;
}

std::vector<log_screen> read_log(const std::string& dir) {
  std::vector<std::string> heads;
  auto text = read_shots(dir + "/log", &heads);
  auto attrs = read_shots(dir + "/attrs", nullptr);
  std::vector<log_screen> out;
  for (size_t i = 0; i < text.size() && i < attrs.size(); i++) out.push_back({heads[i], text[i], attrs[i]});
  return out;
}

// ---- Terminal cells ----------------------------------------------------------

struct term_cell {
  uint32_t ch = ' ';
  int fg = -1, bg = -1;  // colour 0-15, -1 the terminal's default
  bool bold = false, underline = false, reverse = false;
};

std::vector<uint32_t> utf8_chars(const std::string& s) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < s.size();) {
    uint8_t b = uint8_t(s[i]);
    size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    uint32_t cp = len == 1 ? b : b & (0x7F >> len);
    for (size_t k = 1; k < len && i + k < s.size(); k++) cp = cp << 6 | (uint8_t(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += len;
  }
  return out;
}

// Applies one SGR parameter list to the current cell attributes.
void apply_sgr(const std::string& params, term_cell* a) {
  std::vector<int> p;
  std::stringstream ss(params);
  std::string item;
  while (std::getline(ss, item, ';')) p.push_back(item.empty() ? 0 : std::stoi(item));
  if (p.empty()) p.push_back(0);
  for (size_t i = 0; i < p.size(); i++) {
    int v = p[i];
    if (v == 0) *a = term_cell{};
    else if (v == 1) a->bold = true;
    else if (v == 4) a->underline = true;
    else if (v == 7) a->reverse = true;
    else if (v == 22) a->bold = false;
    else if (v == 24) a->underline = false;
    else if (v == 27) a->reverse = false;
    else if (v >= 30 && v <= 37) a->fg = v - 30;
    else if (v == 39) a->fg = -1;
    else if (v >= 40 && v <= 47) a->bg = v - 40;
    else if (v == 49) a->bg = -1;
    else if (v >= 90 && v <= 97) a->fg = v - 90 + 8;
    else if (v >= 100 && v <= 107) a->bg = v - 100 + 8;
    else if ((v == 38 || v == 48) && i + 2 < p.size() && p[i + 1] == 5) {
      (v == 38 ? a->fg : a->bg) = p[i + 2];
      i += 2;
    }
  }
}

// The cells of a tmux capture with escape sequences (capture-pane -e -N).
std::vector<std::vector<term_cell>> parse_capture(const std::string& cap) {
  std::vector<std::vector<term_cell>> rows(1);
  term_cell cur;
  std::string text;
  for (size_t i = 0; i < cap.size();) {
    char c = cap[i];
    if (c == '\x1b' && i + 1 < cap.size() && cap[i + 1] == '[') {
      size_t j = i + 2;
      while (j < cap.size() && !(cap[j] >= 0x40 && cap[j] <= 0x7E)) j++;
      if (j < cap.size() && cap[j] == 'm') apply_sgr(cap.substr(i + 2, j - i - 2), &cur);
      i = j + 1;
      continue;
    }
    if (c == '\n') {
      rows.push_back({});
      i++;
      continue;
    }
    uint8_t b = uint8_t(c);
    size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    term_cell cell = cur;
    cell.ch = utf8_chars(cap.substr(i, len))[0];
    rows.back().push_back(cell);
    i += len;
  }
  return rows;
}

int ansi(int dos) { return (dos & 8) | (dos & 2) | ((dos & 1) << 2) | ((dos & 4) >> 2); }

// The first cell where the terminal differs from the emulated screen, or "".
std::string screen_difference(const std::vector<std::vector<term_cell>>& pane, const log_screen& s, bool mono) {
  for (int r = 0; r < 25; r++) {
    if (size_t(r) >= pane.size()) return "row " + std::to_string(r) + " missing";
    std::vector<uint32_t> want = utf8_chars(s.text[size_t(r)]);
    want.resize(80, ' ');
    const auto& row = pane[size_t(r)];
    for (int c = 0; c < 80; c++) {
      term_cell got = size_t(c) < row.size() ? row[size_t(c)] : term_cell{};
      unsigned a = s.attr(r, c);
      uint32_t ch = want[size_t(c)];
      if (ch == 0xA0) ch = ' ';
      std::string where = "row " + std::to_string(r) + " column " + std::to_string(c) + ": ";
      if (mono) {
        bool invisible = (a & 0x77) == 0;
        if (invisible) ch = ' ';
        if (got.ch != ch) return where + "character " + std::to_string(got.ch) + " for " + std::to_string(ch);
        if (got.fg != -1 || got.bg != -1) return where + "a colour in monochrome";
        if (!invisible && got.bold != bool(a & 8)) return where + "bold differs";
        if (got.reverse != ((a & 0x07) == 0 && (a & 0x70) == 0x70)) return where + "reverse differs";
      } else {
        if (got.ch != ch) return where + "character " + std::to_string(got.ch) + " for " + std::to_string(ch);
        // A blank shows its background only: its text colour is any.
        if ((ch != ' ' && got.fg != ansi(a & 15)) || got.bg != ansi(a >> 4))
          return where + "colours " + std::to_string(got.fg) + "/" + std::to_string(got.bg) + " for attribute " +
                 std::to_string(a);
      }
    }
  }
  return "";
}


std::string hex_bytes(const std::string& bytes) {
  std::string out;
  char h[4];
  for (unsigned char c : bytes) {
    std::snprintf(h, sizeof h, "%02x ", c);
    out += h;
  }
  return out;
}

// ---- A session in tmux ---------------------------------------------------------

// The pane runs a small script: it records the terminal's mode, prints two
// lines, runs install, then records the mode again and the exit status.
struct tmux_run : testing::Test {
  temp_dir tmp;
  std::string sock;
  bool started = false;
  int servers = 0;  // tmux servers started so far

  void SetUp() override {
    SKIP_WITHOUT("tmux", "tmux");
  }
  void TearDown() override {
    if (started) run_shell(tmux() + " kill-server 2>/dev/null");
  }
  std::string tmux() const { return "tmux -S '" + sock + "' -f /dev/null"; }

  void start(const std::string& args, int rows = 26, const std::string& env = "") {
    // A server of its own each time: a killed one may still hold its socket.
    if (started) run_shell(tmux() + " kill-server 2>/dev/null");
    sock = tmp.path + "/sock" + std::to_string(++servers);
    write_file(tmp.path + "/prog.sh", "echo $$ > '" + tmp.path + "/pid'\nexec env XDG_STATE_HOME='" + std::string(getenv("XDG_STATE_HOME")) + "' " + env + " '" INSTALL_BIN "' " +
                                          args + "\n");
    write_file(tmp.path + "/run.sh", "stty -g > '" + tmp.path + "/stty.before'\n"
                                     "printf 'first line before\\nsecond line before\\n'\n"
                                     "sh '" + tmp.path + "/prog.sh'\n"
                                     "echo \"exit status $?\"\n"
                                     "stty -g > '" + tmp.path + "/stty.after'\n"
                                     "touch '" + tmp.path + "/done'\n"
                                     "exec sleep 600\n");
    std::string cmd = "cd '" + tmp.path + "' && env LC_ALL=C.UTF-8 " + tmux() + " -u new-session -d -x 80 -y " +
                      std::to_string(rows) + " -s t 'env TERM=tmux-256color LC_ALL=C.UTF-8 sh run.sh'";
    ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
    started = true;
  }
  // Sends bytes as the terminal would send them for a key.
  void send(const std::string& bytes) {
    std::string cmd = tmux() + " send-keys -t t -H " + hex_bytes(bytes);
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
  void send_key(const std::string& name) {
    ASSERT_EQ(system((tmux() + " send-keys -t t " + name).c_str()), 0);
  }
  std::string capture(bool escapes = true) {
    return run_shell(tmux() + " capture-pane -p -N -t t" + (escapes ? " -e" : ""));
  }
  // Waits until the log holds n screens; returns them.
  std::vector<log_screen> screens(size_t n) {
    auto end = clock_type::now() + patience;
    std::vector<log_screen> s;
    while ((s = read_log(tmp.path)).size() < n && clock_type::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return s;
  }
  // Waits until the terminal shows the screen (and returns ""), or returns
  // the last difference.
  std::string wait_shown(const log_screen& s, bool mono = false) {
    auto end = clock_type::now() + patience;
    std::string diff;
    do {
      diff = screen_difference(parse_capture(capture()), s, mono);
      if (diff.empty()) return diff;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (clock_type::now() < end);
    return diff;
  }
  // Waits until the terminal shows the text; returns the pane as text.
  std::string wait_text(const std::string& text) {
    auto end = clock_type::now() + patience;
    std::string pane;
    while ((pane = capture(false)).find(text) == std::string::npos && clock_type::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return pane;
  }
  bool wait_done() {
    auto end = clock_type::now() + patience;
    while (!host_exists(tmp.path + "/done")) {
      if (clock_type::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
  std::string drives() {
    return "--drive A=" + tmp.sub("disk1") + " --drive C=" + tmp.sub("hd") + " --screen log --screen-attrs attrs";
  }
  // After the program: the mode as found, the lines before it still there.
  void expect_terminal_back(const std::string& status) {
    ASSERT_TRUE(wait_done()) << capture(false);
    EXPECT_EQ(read_file(tmp.path + "/stty.after"), read_file(tmp.path + "/stty.before"));
    std::string pane = wait_text("exit status " + status);
    size_t first = pane.find("first line before"), second = pane.find("second line before");
    size_t exit_line = pane.find("exit status " + status);
    EXPECT_EQ(first, 0u) << pane;
    EXPECT_NE(second, std::string::npos) << pane;
    EXPECT_NE(exit_line, std::string::npos) << pane;
    EXPECT_LT(second, exit_line) << pane;
  }
};

const char* const key_script =
    "@DEFINEPROJECT\r\n@NAME = \"Key Test\"\r\n@VERSION = \"1.0\"\r\n@OUTDRIVE = C\r\n"
    "@SUBDIR = \"\\\\KT\"\r\n@ENDPROJECT\r\n"
    "@GETGROUPS\r\n@CLS\r\n  Pick a part\r\n"
    "@SET A = \"Alpha\"\r\n@SET B = \"Bravo\"\r\n@SET C = \"Charlie\"\r\n@SET D = \"Delta\"\r\n"
    "@SET E = \"Echo\"\r\n@SET F = \"Foxtrot\"\r\n@SET G = \"Golf\"\r\n@SET H = \"Hotel\"\r\n"
    "@SET I = \"India\"\r\n@SET J = \"Juliet\"\r\n@SET K = \"Kilo\"\r\n@SET L = \"Lima\"\r\n"
    "@SET M = \"Mike\"\r\n@SET N = \"November\"\r\n@SET O = \"Oscar\"\r\n@ENDGROUPS\r\n"
    "@GETSUBDIR\r\n@CLS\r\n  Where to?\r\n@PROMPT = \" Directory \"\r\n@ENDSUBDIR\r\n"
    "@BOGUS\r\n";

// Columns [from, to) of a log row, trimmed.
std::string columns(const std::string& row, size_t from, size_t to) {
  std::vector<uint32_t> cs = utf8_chars(row);
  std::string t;
  for (size_t c = from; c < to && c < cs.size(); c++) t += cs[c] < 0x80 ? char(cs[c]) : '?';
  size_t a = t.find_first_not_of(' '), b = t.find_last_not_of(' ');
  return a == std::string::npos ? "" : t.substr(a, b - a + 1);
}

// The entry of the menu under the highlight (black on white): the menu's
// interior is columns 34-45, an entry starts two columns in.
std::string highlighted(const log_screen& s) {
  for (int r = 5; r <= 17; r++)
    if (s.attr(r, 36) == 0xF0) return columns(s.text[size_t(r)], 34, 46);
  return "";
}

// The text in the one-line input box.
std::string field(const log_screen& s) {
  for (size_t r = 0; r + 1 < s.text.size(); r++)
    if (s.text[r].find(" Directory ") != std::string::npos) {
      std::vector<uint32_t> cs = utf8_chars(s.text[r + 1]);
      std::string t;
      bool in = false;
      for (uint32_t c : cs) {
        if (c == 0x2502) {
          if (in) break;
          in = true;
        } else if (in) {
          t += char(c);
        }
      }
      size_t a = t.find_first_not_of(' '), b = t.find_last_not_of(' ');
      return a == std::string::npos ? "" : t.substr(a, b - a + 1);
    }
  return "?";
}

struct key_step {
  const char* bytes;  // what a terminal sends
  const char* want;   // the menu entry or the field text after it
  int beeps;          // bells it rings
};

}  // namespace

TEST_F(tmux_run, TitleBoxAndWindowsAreShownCellForCell) {
  struct mode_case {
    const char* env;
    bool mono;
  };
  for (const mode_case& m : {mode_case{"", false}, mode_case{"NO_COLOR=1", true}}) {
    SCOPED_TRACE(m.mono ? "monochrome" : "colour");
    if (started) {
      std::remove((tmp.path + "/log").c_str());
      std::remove((tmp.path + "/attrs").c_str());
      std::remove((tmp.path + "/done").c_str());
    }
    start(drives(), 26, m.env);
    std::vector<log_screen> s = screens(1);
    ASSERT_EQ(s.size(), 1u);
    ASSERT_NE(s[0].text[3].find("INSTALL - Installation Utility"), std::string::npos);
    EXPECT_EQ(wait_shown(s[0], m.mono), "");
    // The status line under the screen: the drives, not part of the screen.
    std::string pane = wait_text(" C: ");
    std::string last = pane.substr(pane.rfind('\n', pane.size() - 2) + 1);
    EXPECT_NE(last.find("A: " + tmp.path + "/disk1"), std::string::npos) << last;
    EXPECT_NE(last.find("C: " + tmp.path + "/hd"), std::string::npos) << last;
    // Esc alone is Esc: the abort notice in the error window (red, not blue).
    send_key("Escape");
    s = screens(2);
    ASSERT_EQ(s.size(), 2u);
    int r = -1;
    for (int i = 0; i < 25; i++)
      if (s[1].text[size_t(i)].find("Installation aborted") != std::string::npos) r = i;
    ASSERT_GE(r, 0);
    EXPECT_EQ(s[1].attr(r, 40), m.mono ? 0x0Fu : 0x4Fu);
    EXPECT_EQ(wait_shown(s[1], m.mono), "");
    send("x");
    expect_terminal_back("1");
  }
}

TEST_F(tmux_run, EveryFormOfAKeyArrivesAsItsBiosKey) {
  write_file(tmp.sub("disk1") + "/INSTALL.DAT", key_script);
  start(drives());
  ASSERT_EQ(screens(1).size(), 1u);
  send("x");  // past the title box
  std::vector<log_screen> s = screens(2);
  ASSERT_EQ(s.size(), 2u);
  ASSERT_EQ(highlighted(s.back()), "Alpha");

  // The menu: each form of each key moves the highlight as that key does.
  const key_step menu[] = {
      {"\x1b[B", "Bravo", 0},   {"\x1bOB", "Charlie", 0}, {"\x1b[A", "Bravo", 0},  {"\x1bOA", "Alpha", 0},
      {"\x1b[F", "Oscar", 0},   {"\x1b[H", "Alpha", 0},   {"\x1b[4~", "Oscar", 0}, {"\x1b[1~", "Alpha", 0},
      {"\x1b[8~", "Oscar", 0},  {"\x1bOH", "Alpha", 0},   {"\x1bOF", "Oscar", 0},  {"\x1b[7~", "Alpha", 0},
      {"\x1b[6~", "Mike", 0},   {"\x1b[5~", "Alpha", 0},  {"\x1a", "Mike", 0},     {"\x12", "Alpha", 0},
      {"\x18", "Bravo", 0},     {"\x05", "Alpha", 0},
      // keypad 5 and a paste marker are no keys: nothing happens, then Down
      {"\x1b[E", nullptr, 0},   {"\x1b[200~", nullptr, 0}, {"\x1b[B", "Bravo", 0},
  };
  size_t n = s.size();
  int beeps = s.back().beeps();
  for (const key_step& k : menu) {
    send(k.bytes);
    if (!k.want) continue;  // no screen of its own: the next key shows it was dropped
    s = screens(++n);
    ASSERT_EQ(s.size(), n) << hex_bytes(k.bytes);
    EXPECT_EQ(highlighted(s.back()), k.want) << hex_bytes(k.bytes);
    EXPECT_EQ(s.back().beeps(), beeps += k.beeps) << hex_bytes(k.bytes);
  }
  send("\r");
  s = screens(++n);
  ASSERT_EQ(s.size(), n);
  ASSERT_EQ(field(s.back()), "\\KT\\");

  // The line editor: cursor keys, words, Ins, Del, Backspace in their forms.
  const key_step editor[] = {
      {"\x1b", "", 0},  // a lone Esc empties the field
      {"a", "a", 0}, {"b", "ab", 0}, {"-", "ab-", 0}, {"c", "ab-c", 0}, {"d", "ab-cd", 0},
      {"\x1b[1~", "ab-cd", 0}, {"X", "Xab-cd", 0},
      {"\x1bOF", "Xab-cd", 0}, {"Y", "Xab-cdY", 0},
      {"\x1b[D", "Xab-cdY", 0}, {"\x1bOD", "Xab-cdY", 0}, {"Z", "Xab-cZdY", 0},
      {"\x1b[C", "Xab-cZdY", 0}, {"\x1bOC", "Xab-cZdY", 0}, {"\x1b[C", "Xab-cZdY", 1}, {"W", "Xab-cZdYW", 0},
      {"\x1b[1;5D", "Xab-cZdYW", 0}, {"V", "Xab-VcZdYW", 0},
      {"\x1bOd", "Xab-VcZdYW", 0}, {"\x1b[5D", "Xab-VcZdYW", 0}, {"U", "UXab-VcZdYW", 0},
      {"\x1b[1;5C", "UXab-VcZdYW", 0}, {"T", "UXab-TVcZdYW", 0},
      {"\x1b[1;5H", "UXab-TVcZdYW", 0}, {"\x1b[3~", "Xab-TVcZdYW", 0},
      {"\x1b[1;5F", "Xab-TVcZdYW", 0}, {"\x7f", "Xab-TVcZdY", 0}, {"\x08", "Xab-TVcZd", 0},
      {"\x1b[3~", "Xab-TVcZd", 1}, {"\t", "Xab-TVcZd", 1},
      {"\x1b[2~", "Xab-TVcZd", 0}, {"\x1bOH", "Xab-TVcZd", 0}, {"Q", "Qab-TVcZd", 0},
      {"\x1b[7~", "Qab-TVcZd", 0}, {"R", "Rab-TVcZd", 0}, {"\x1b[8~", "Rab-TVcZd", 0}, {"S", "Rab-TVcZdS", 0},
      {"\x1b[2~", "Rab-TVcZdS", 0},
      {"\xc3\xa9", "Rab-TVcZdS", 1},  // a character beyond ASCII: refused by the field
  };
  for (const key_step& k : editor) {
    send(k.bytes);
    s = screens(++n);
    ASSERT_EQ(s.size(), n) << hex_bytes(k.bytes);
    EXPECT_EQ(field(s.back()), k.want) << hex_bytes(k.bytes);
    EXPECT_EQ(s.back().beeps(), beeps += k.beeps) << hex_bytes(k.bytes);
  }
  // The cursor where the BIOS has it.
  EXPECT_EQ(wait_shown(s.back()), "");
  auto [row, col] = s.back().cursor();
  std::string want = std::to_string(row) + "," + std::to_string(col) + ",1\n", cur;
  auto end = clock_type::now() + patience;
  while ((cur = run_shell(tmux() + " display -p -t t '#{cursor_y},#{cursor_x},#{cursor_flag}'")) != want &&
         clock_type::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(cur, want);

  // The error window that waits for Esc: an extended key beeps twice, a
  // character once, a key no BIOS has not at all.
  send("\r");
  s = screens(++n);
  ASSERT_EQ(s.size(), n);
  beeps = s.back().beeps();
  const key_step fkeys[] = {
      {"\x1bOP", "F1", 2},     {"\x1b[[B", "F2", 2},    {"\x1b[13~", "F3", 2},  {"\x1bOS", "F4", 2},
      {"\x1b[15~", "F5", 2},   {"\x1b[17~", "F6", 2},   {"\x1b[18~", "F7", 2},  {"\x1b[19~", "F8", 2},
      {"\x1b[20~", "F9", 2},   {"\x1b[21~", "F10", 2},  {"\x1b[23~", "F11", 2}, {"\x1b[24~", "F12", 2},
      {"\x1b[1;2P", "Shift+F1", 2}, {"\x1b[97;5u", nullptr, 0}, {"q", "q", 1},
  };
  for (const key_step& k : fkeys) {
    send(k.bytes);
    if (!k.want) continue;
    s = screens(++n);
    ASSERT_EQ(s.size(), n) << k.want;
    EXPECT_EQ(s.back().beeps(), beeps += k.beeps) << k.want;
  }
  EXPECT_EQ(wait_shown(s.back()), "");  // the error window as the terminal shows it
  send_key("Escape");
  expect_terminal_back("1");
}

TEST_F(tmux_run, TheTerminalIsBackAfterEveryWayOut) {
  struct exit_case {
    const char* name;
    const char* status;
  };
  write_file(tmp.sub("disk1") + "/INSTALL.DAT",
             "@DEFINEPROJECT\r\n@NAME = \"Tiny Tool\"\r\n@VERSION = \"1.0\"\r\n@OUTDRIVE = C\r\n"
             "@SUBDIR = \"TINY\"\r\n@REQUIRES @HARDDISK\r\n@ENDPROJECT\r\n"
             "@DEFINEDISK\r\n@LABEL = \"Tiny Disk 1\"\r\n@FILE README.TXT\r\n@ENDDISK\r\n");
  write_file(tmp.sub("disk1") + "/DISK.ID", "Tiny Tool\r\n1.0\r\nTiny Disk 1\r\n");
  write_file(tmp.sub("disk1") + "/README.TXT", "read me\r\n");
  // A signal is delivered as the kill of a hang-up, of the user or of a crash.
  const struct {
    const char* name;
    int sig;
  } kills[] = {{"sigterm", SIGTERM}, {"sighup", SIGHUP}, {"crash", SIGSEGV}};
  for (const exit_case& e : {exit_case{"normal", "1"}, exit_case{"esc", "1"}, exit_case{"ctrl-c", "1"},
                             exit_case{"sigterm", "143"}, exit_case{"sighup", "129"}, exit_case{"crash", "139"}}) {
    SCOPED_TRACE(e.name);
    if (started) {
      for (const char* f : {"/log", "/attrs", "/done", "/pid"}) std::remove((tmp.path + f).c_str());
    }
    start(drives());
    ASSERT_EQ(screens(1).size(), 1u);
    std::string name = e.name;
    if (name == "normal") {
      send("x");  // the title box; then the notice at the end
      auto s = screens(2);
      ASSERT_EQ(s.size(), 2u);
      bool complete = false;
      for (const auto& row : s[1].text) complete |= row.find("Installation complete.") != std::string::npos;
      EXPECT_TRUE(complete);
      send("k");
    } else if (name == "esc") {
      send_key("Escape");
      ASSERT_EQ(screens(2).size(), 2u);
      send("k");
    } else if (name == "ctrl-c") {
      send_key("C-c");
      auto s = screens(2);
      ASSERT_EQ(s.size(), 2u);
      EXPECT_NE(s[1].text[10].find("Do you wish to terminate installation (Y/N)?"), std::string::npos);
      send("y");
    } else {
      int sig = 0;
      for (const auto& k : kills) sig = name == k.name ? k.sig : sig;
      std::string pid = read_file(tmp.path + "/pid");
      ASSERT_FALSE(pid.empty());
      ASSERT_EQ(kill(pid_t(std::stol(pid)), sig), 0);
    }
    expect_terminal_back(e.status);
    if (name == "normal" || name == "esc" || name == "ctrl-c") {
      // The last screen's text stays on the terminal, as a PC leaves it.
      EXPECT_NE(capture(false).find("INSTALL Terminated.  Returning to Operating System..."), std::string::npos);
    }
  }
}

namespace {
// A product of many files, each large enough that only some progress lines
// go by between two refreshes: the working area scrolls by a few rows at
// each.
void write_many_files(const std::string& disk) {
  std::string script = "@DEFINEPROJECT\r\n@NAME = \"Many\"\r\n@VERSION = \"1.0\"\r\n@OUTDRIVE = C\r\n"
                       "@SUBDIR = \"\\\\MANY\"\r\n@ENDPROJECT\r\n@DEFINEDISK\r\n@LABEL = \"Many Disk 1\"\r\n";
  for (int f = 0; f < 40; f++) {
    std::string name = "F" + std::to_string(100 + f) + ".TXT";
    std::string line = "file " + name + "\r\n";
    std::string body;
    while (body.size() < 1000000) body += line;
    write_file(disk + "/" + name, body);
    script += "@FILE " + name + "\r\n";
  }
  write_file(disk + "/INSTALL.DAT", script + "@ENDDISK\r\n");
  write_file(disk + "/DISK.ID", "Many\r\n1.0\r\nMany Disk 1\r\n");
}
}  // namespace

TEST_F(tmux_run, ALongInstallationsScrolledProgressIsShownCellForCell) {
  write_many_files(tmp.sub("disk1"));
  for (bool mono : {false, true}) {
    SCOPED_TRACE(mono ? "monochrome" : "colour");
    for (const char* f : {"/log", "/attrs", "/done"}) std::remove((tmp.path + f).c_str());
    run_shell("rm -rf '" + tmp.path + "/hd/MANY'");
    start(drives(), 26, mono ? "NO_COLOR=1" : "");
    ASSERT_EQ(screens(1).size(), 1u);
    send("x");  // past the title box
    ASSERT_EQ(screens(2).size(), 2u);
    send("\r");  // the hard disk
    std::vector<log_screen> s = screens(3);
    ASSERT_EQ(s.size(), 3u);
    ASSERT_NE(s[2].text[15].find("Installation complete."), std::string::npos) << s[2].text[15];
    // The progress lines under the closing notice are the last ones written.
    ASSERT_NE(s[2].text[22].find("C:\\MANY\\F139.TXT"), std::string::npos) << s[2].text[22];
    EXPECT_EQ(wait_shown(s[2], mono), "");
    EXPECT_TRUE(host_exists(tmp.path + "/hd/MANY/F139.TXT"));
    send("x");
    expect_terminal_back("1");
  }
}

namespace {
// The first cell where the terminal's row under the screen differs from a
// status line (reverse video, then blank to the end), or "".
std::string status_difference(const std::vector<std::vector<term_cell>>& pane, const std::string& want) {
  if (pane.size() < 26) return "no status row";
  std::vector<uint32_t> cs = utf8_chars(want);
  const auto& row = pane[25];
  for (size_t c = 0; c < 80; c++) {
    term_cell got = c < row.size() ? row[c] : term_cell{};
    bool in = c < cs.size();
    std::string where = "column " + std::to_string(c) + ": ";
    if (got.ch != (in ? cs[c] : ' ')) return where + "character " + std::to_string(got.ch);
    if (got.reverse != in) return where + (in ? "not reverse" : "reverse past the end");
    if (got.fg != -1 || got.bg != -1) return where + "a colour";
  }
  return "";
}
}  // namespace

// The example asks for its second diskette: the status line shows the drives
// and what F12 does, whole, beside a shortened progress; F12 puts the other
// disk in and the line shows it at once, the program seeing no key.
TEST_F(tmux_run, AtADiskRequestTheStatusLineShowsTheDrivesAndF12ChangesItAtOnce) {
  const std::string disks = BUILD_DIR "/examples/disks";
  ASSERT_TRUE(host_exists(disks + "/disk2/DISK.ID")) << "build the example_disks target";
  start("--drive A=" + disks + "/disk1,ro --drive A=" + disks + "/disk2,ro --no-changer A --drive C=" +
        tmp.sub("hd") + " --screen log --screen-attrs attrs");
  // Title, welcome and the five questions with their proposed answers.
  std::vector<log_screen> s;
  for (size_t n = 1; n <= 8; n++) {
    s = screens(n);
    ASSERT_EQ(s.size(), n);
    if (n < 8) send("\r");
  }
  bool asks = false;
  for (const auto& row : s[7].text) asks |= row.find("\"Starlight Writer Disk 2\" version: 1.0 in drive A:") != std::string::npos;
  ASSERT_TRUE(asks);
  EXPECT_EQ(wait_shown(s[7]), "");
  auto wait_status = [&](const std::string& want) {
    auto end = clock_type::now() + patience;
    std::string diff;
    do {
      diff = status_difference(parse_capture(capture()), want);
      if (diff.empty()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (clock_type::now() < end);
    return diff;
  };
  const std::string drives = " C: hd   F12: next disk in A:";
  EXPECT_EQ(wait_status(" [########--] 83% | A: disk1 (read-only) [1/2] " + drives), "");
  send("\x1b[24~");  // F12
  EXPECT_EQ(wait_status(" [########--] 83% | A: disk2 (read-only) [2/2] " + drives), "");
  EXPECT_EQ(read_log(tmp.path).size(), 8u);  // no key for the program
  EXPECT_EQ(wait_shown(s[7]), "");
  // Answered, the window takes the disk: the files of disk 2 are read.
  send("\r");
  s = screens(9);
  ASSERT_EQ(s.size(), 9u);
  bool read = false;
  for (const auto& row : s[8].text) read |= row.find("Reading: A:\\HELPFULL.HLP") != std::string::npos;
  EXPECT_TRUE(read);
  EXPECT_EQ(wait_status(" [##########] 100% | A: disk2 (read-only) [2/2] " + drives), "");
  send_key("Escape");
  ASSERT_EQ(screens(10).size(), 10u);
  send("x");
  expect_terminal_back("1");
}

TEST_F(tmux_run, ASmallTerminalGetsAMessageAndEscQuits) {
  start(drives(), 20);
  std::string pane = wait_text("install needs 80x24");
  EXPECT_NE(pane.find("This terminal is 80x20; install needs 80x24."), std::string::npos) << pane;
  // Made larger, it shows the screen.
  run_shell(tmux() + " resize-window -t t -x 80 -y 26");
  auto s = screens(1);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(wait_shown(s[0]), "");
  // Smaller again; Esc goes through and keeps going until the program ends.
  run_shell(tmux() + " resize-window -t t -x 60 -y 26");
  pane = wait_text("install needs 80x24");
  EXPECT_NE(pane.find("This terminal is 60x26"), std::string::npos) << pane;
  send_key("Escape");
  expect_terminal_back("1");
}

namespace {
// Which row of the screen a 24-row pane leaves out, when the pane shows the
// other 24 cell for cell and that row holds only blanks and frame pieces and
// not the cursor; -1 and why not otherwise.
int row_left_out(const std::vector<std::vector<term_cell>>& pane, const log_screen& s, std::string* why) {
  for (int k = 0; k < 25; k++) {
    log_screen without = s;
    without.text.erase(without.text.begin() + k);
    without.attrs.erase(without.attrs.begin() + k);
    without.text.push_back("");
    without.attrs.push_back(std::string(160, '0'));
    // Row 24 of `without` is a stand-in: only the 24 rows of the pane count.
    std::string diff = screen_difference(pane, without, false);
    if (!diff.empty() && diff.rfind("row 24 ", 0) != 0) {
      // The reason kept is the one that matched furthest down.
      if (why->empty() || std::atoi(diff.c_str() + 4) >= std::atoi(why->c_str() + why->find(": row ") + 6))
        *why = "without row " + std::to_string(k) + ": " + diff;
      continue;
    }
    for (uint32_t c : utf8_chars(s.text[size_t(k)]))
      if (c != ' ' && c != 0xA0 && !(c >= 0x2500 && c <= 0x259F)) {
        *why = "row " + std::to_string(k) + " left out holds text";
        return -1;
      }
    if (s.cursor().first == k) {
      *why = "the cursor's row left out";
      return -1;
    }
    return k;
  }
  return -1;
}
}  // namespace

// On an 80x24 terminal every screen of the example's installation is seen
// but for one row with nothing of its own; the screen log keeps 25 rows.
TEST_F(tmux_run, An80x24TerminalShowsEveryScreenButARowThatHoldsNothing) {
  const std::string disks = BUILD_DIR "/examples/disks";
  ASSERT_TRUE(host_exists(disks + "/disk2/DISK.ID")) << "build the example_disks target";
  // Disks changed by hand, so that the disk requests are among the screens.
  start("--drive A=" + disks + "/disk1,ro --drive A=" + disks + "/disk2,ro --no-changer A --drive C=" + tmp.sub("hd") +
            " --screen log --screen-attrs attrs",
        24);
  // Title, welcome, the third group, the second printer, then the proposed
  // answers, disk requests met with F12, notices, until the end.
  const std::vector<std::string> keys = {"\r", "\r", "\x1b[B", "\x1b[B", "\r", "\x1b[B", "\r"};
  size_t n = 0;
  bool requested = false, ended = false;
  while (!ended && n < 40) {
    std::vector<log_screen> s = screens(++n);
    ASSERT_EQ(s.size(), n);
    const log_screen& now = s.back();
    ASSERT_EQ(now.text.size(), 25u);
    bool request = false;
    for (const auto& row : now.text) {
      request |= row.find("Press the [Esc] key to abort, any other key to continue") != std::string::npos;
      ended |= row.find("INSTALL Terminated") != std::string::npos;
    }
    if (ended) break;  // the screen at the end, with no key wait
    SCOPED_TRACE("screen " + std::to_string(n));
    std::string why;
    int k = -1;
    auto end = clock_type::now() + patience;
    do {
      why.clear();
      k = row_left_out(parse_capture(capture()), now, &why);
      if (k < 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (k < 0 && clock_type::now() < end);
    EXPECT_GE(k, 0) << why;
    if (request) {
      requested = true;
      // No row under the screen to say it: the terminal's title does.
      EXPECT_NE(run_shell(tmux() + " display -p -t t '#{pane_title}'").find("F12 puts the next disk in A:"),
                std::string::npos);
      std::string before = run_shell(tmux() + " display -p -t t '#{pane_title}'");
      send("\x1b[24~");  // F12: the next disk
      // The title follows the change at once, not at the next request.
      std::string after;
      auto until = clock_type::now() + patience;
      while ((after = run_shell(tmux() + " display -p -t t '#{pane_title}'")) == before && clock_type::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      EXPECT_NE(after, before);
      EXPECT_NE(after.find("F12 puts the next disk in A:"), std::string::npos) << after;
    }
    send(n <= keys.size() ? keys[n - 1] : "\r");
  }
  EXPECT_TRUE(requested);
  EXPECT_TRUE(ended);
  expect_terminal_back("1");
}

// A terminal with no alternate screen keeps the PC's last screen as the
// program ends: drawn even when the last key came before it was, no status
// row left behind, the shell's next line under its text.
TEST_F(tmux_run, OnATerminalOfOneScreenTheLastScreenStaysWithoutTheStatusRow) {
  start(drives(), 26, "TERM=linux");
  ASSERT_EQ(screens(1).size(), 1u);
  ASSERT_NE(wait_text(" C: ").find(" C: "), std::string::npos);
  send("\x03y");  // Ctrl-C and its answer at once: the question is never drawn
  ASSERT_TRUE(wait_done()) << capture(false);
  EXPECT_EQ(read_file(tmp.path + "/stty.after"), read_file(tmp.path + "/stty.before"));
  auto pane = parse_capture(capture());
  std::vector<std::string> text;
  for (const auto& row : pane) {
    std::string t;
    for (const term_cell& c : row) {
      t += c.ch < 0x80 ? char(c.ch) : '?';
      EXPECT_FALSE(c.reverse) << "row " << text.size() << " column " << t.size();
    }
    text.push_back(t.substr(0, t.find_last_not_of(' ') + 1));
  }
  ASSERT_GE(text.size(), 3u);
  EXPECT_EQ(text[0], "INSTALL Terminated.  Returning to Operating System...");
  EXPECT_EQ(text[1], "exit status 1");
  for (size_t r = 2; r < text.size(); r++) EXPECT_EQ(text[r], "") << "row " << r;
}

// ---- Bytes sent, on a pseudo-terminal of the test's own ----------------------

namespace {
struct pty_run {
  int master = -1;
  pid_t pid = -1;
  std::string got;  // everything the program wrote

  pty_run(const std::string& dir, const std::vector<std::string>& args) {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master);
    unlockpt(master);
    std::string slave_name = ptsname(master);
    pid = fork();
    if (pid == 0) {
      setsid();
      int slave = open(slave_name.c_str(), O_RDWR);
      ioctl(slave, TIOCSCTTY, 0);
      struct winsize w = {};
      w.ws_row = 26;
      w.ws_col = 80;
      ioctl(slave, TIOCSWINSZ, &w);
      dup2(slave, 0);
      dup2(slave, 1);
      dup2(slave, 2);
      if (chdir(dir.c_str()) != 0) _exit(127);
      setenv("TERM", "xterm-256color", 1);
      setenv("LC_ALL", "C.UTF-8", 1);
      unsetenv("NO_COLOR");
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(INSTALL_BIN));
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(INSTALL_BIN, argv.data());
      _exit(127);
    }
  }
  ~pty_run() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    close(master);
  }
  // Reads until the program has been quiet for a while; returns what came.
  std::string settle() {
    std::string s;
    auto end = clock_type::now() + patience;
    for (;;) {
      struct pollfd p = {master, POLLIN, 0};
      if (poll(&p, 1, 300) <= 0 || clock_type::now() > end) break;
      char buf[8192];
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      s.append(buf, size_t(n));
    }
    got += s;
    return s;
  }
  void type(const std::string& bytes) {
    ssize_t n = write(master, bytes.data(), bytes.size());
    (void)n;
  }
};

// The rows that glyphs are drawn in: rows are set by positionings (CSI row;col
// H) and moved by line feeds; other control sequences draw nothing.
std::set<int> rows_drawn(const std::string& out) {
  std::set<int> rows;
  int row = 1;
  for (size_t i = 0; i < out.size(); i++) {
    if (out[i] == '\x1b' && i + 1 < out.size() && out[i + 1] == '[') {
      size_t j = i + 2;
      while (j < out.size() && !(out[j] >= 0x40 && out[j] <= 0x7E)) j++;
      if (j < out.size() && out[j] == 'H')
        row = j > i + 2 && out[i + 2] != ';' ? std::stoi(out.substr(i + 2, j - i - 2)) : 1;
      i = j;
    } else if (out[i] == '\n') {
      row++;
    } else if (uint8_t(out[i]) >= 0x20 && (uint8_t(out[i]) & 0xC0) != 0x80) {
      rows.insert(row);
    }
  }
  return rows;
}
}  // namespace

TEST(TerminalBytes, AMenuMoveSendsTwoRowsAndTheTitleScreenLittleMoreThanItsCells) {
  temp_dir tmp;
  write_file(tmp.sub("disk1") + "/INSTALL.DAT", key_script);
  tmp.sub("hd");
  pty_run run(tmp.path, {"--drive", "A=" + tmp.path + "/disk1", "--drive", "C=" + tmp.path + "/hd",
                         "--screen", "log"});
  std::string title = run.settle();
  ASSERT_NE(title.find("INSTALL - Installation Utility"), std::string::npos);
  run.type("x");
  std::string menu = run.settle();
  ASSERT_NE(menu.find("Alpha"), std::string::npos);
  run.type("\x1b[B");
  std::string move = run.settle();
  run.type("\x1b[B");
  std::string move2 = run.settle();
  // The title screen: every cell once, with its glyph, colours and positions.
  std::printf("[ bytes    ] title screen %zu (2000 cells), menu screen %zu, menu moves %zu and %zu\n",
              title.size(), menu.size(), move.size(), move2.size());
  EXPECT_LE(title.size(), 2u * 2000u);
  // A move of the highlight: the two rows whose entries change, nothing else.
  EXPECT_EQ(rows_drawn(move).size(), 2u);
  EXPECT_EQ(rows_drawn(move2).size(), 2u);
  EXPECT_LE(move.size(), 2u * 200u);
  EXPECT_NE(move.find("Bravo"), std::string::npos);
  EXPECT_NE(move.find("Alpha"), std::string::npos);
}
