// answers.cpp - the questions of a script answered from outside: the
// compile pass's answer hooks choose, and the keys of the choice are typed
// into the question on the screen, so that the screens and the record show
// it as a user would have answered.
#include "answers.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <set>

#include "batch.h"
#include "compile/compile.h"
#include "file.h"
#include "internal.h"
#include "machine.h"
#include "script/token.h"
#include "ui/dialog.h"
#include "ui/editor.h"
#include "text.h"
#include "window.h"

namespace {

enum { SUBDIR_MAX = 65 };  // the directory field's width
const uint16_t K_ENTER_KEY = 0x1C0D, K_HOME_KEY = 0x4700, K_DOWN_KEY = 0x5000, K_END_KEY = 0x4F00,
               K_BS_KEY = 0x0E08;

struct answers_state {
  std::map<std::string, std::string> given;  // name -> value, checked
  bool defaults = false;
  std::deque<uint16_t> keys;     // the keys of the question at hand, still to type
  int group_menus = 0;           // groups menus met so far
  int option_menus = 0;          // options menus met so far
  std::set<std::string> notices; // the notices shown so far
  std::string asking;            // a question shown that no answer can meet
  bool error = false;            // it is an error report, which ends the run
};
answers_state as;

bool is_letters(const std::string& v) {
  for (char c : v)
    if (c < 'A' || c > 'Z') return false;
  return !v.empty();
}

// The value of a name made the form the questions compare, or false.
bool checked(const std::string& name, std::string* value, std::string* why) {
  std::string& v = *value;
  if (name == "drive") {
    v = upper_text(v);
    if (v.size() == 1 && is_letters(v)) return true;
    return *why = "expected a drive letter", false;
  }
  // Words are taken without regard to case, as letters are.
  std::string word = v;
  for (char& c : word) c = char(std::tolower(static_cast<unsigned char>(c)));
  if (name == "disk-type") {
    v = word;
    if (v == "hard" || v == "floppy") return true;
    return *why = "expected hard or floppy", false;
  }
  if (name == "groups") {
    if (word == "all") return v = word, true;
    v = upper_text(v);
    if (is_letters(v)) return true;
    return *why = "expected group letters (one for each groups menu) or all", false;
  }
  if (name == "pause") {
    v = word;
    if (v == "continue") return true;
    return *why = "expected continue", false;
  }
  if (name == "subdir") {
    if (v.empty() || v.size() > SUBDIR_MAX) return *why = "expected a directory of 1 to 65 characters", false;
    for (char c : v)
      if (!field_char_ok(2, static_cast<unsigned char>(c)) || c == '\b' || c == '\r' || c == 0x1B)
        return *why = "a character the directory field does not take", false;
    return true;
  }
  if (name.compare(0, 6, "option") == 0 && name.size() > 6 && name.size() < 10 &&
      name.find_first_not_of("0123456789", 6) == std::string::npos && name[6] != '0') {
    if (!v.empty() && v.size() <= 5 && v.find_first_not_of("0123456789") == std::string::npos &&
        std::stoul(v) <= 65535) {
      v = std::to_string(std::stoul(v));  // "02" is option 2
      return true;
    }
    return *why = "expected an option number", false;
  }
  return *why = "unknown answer name (drive, disk-type, subdir, groups, option1, option2..., pause)", false;
}

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r"), e = s.find_last_not_of(" \t\r");
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

bool add(const std::string& text, std::string* why) {
  size_t eq = text.find('=');
  if (eq == std::string::npos) return *why = "expected NAME=VALUE", false;
  std::string name = trim(text.substr(0, eq)), value = trim(text.substr(eq + 1));
  if (!checked(name, &value, why)) return false;
  as.given[name] = value;
  return true;
}

// The run ends here: one line on stderr and in the log, status 1.
// Text from an answer or a file as a line can show it: control bytes (a
// NUL, an escape sequence) as \xHH.
std::string printable(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c >= 0x20 && c != 0x7F) {
      out += char(c);
      continue;
    }
    char e[5];
    std::snprintf(e, sizeof e, "\\x%02X", c);
    out += e;
  }
  return out;
}

// The run ends with one line; the log gets it as the run's end, unless the
// program's own report ended it already (an error window).
[[noreturn]] void stop(const std::string& line, bool ended = false) {
  std::string text = printable(line);
  if (!ended) machine_log(("end: stopped: " + text).c_str());
  std::fprintf(stderr, "%s: %s\n", host_name(), text.c_str());
  machine_exit(1);
}

void type(uint16_t key) { as.keys.push_back(key); }

std::string offered(int count, const char* const* names) {
  std::string s;
  for (int i = 0; i < count; i++) s += std::string(s.empty() ? "" : " ") + names[i];
  return s;
}

std::string nth(int n) {
  const char* suffix = n % 10 == 1 && n % 100 != 11 ? "st" : n % 10 == 2 && n % 100 != 12 ? "nd"
                       : n % 10 == 3 && n % 100 != 13 ? "rd" : "th";
  return std::to_string(n) + suffix;
}

int on_choose(int block, int count, int initial, const char* const*, const char* const* names) {
  std::string name, question, value_hint;
  int menu = 0;
  if (block == T_GETGROUPS) {
    menu = ++as.group_menus;
    name = "groups";
    question = "the " + nth(menu) + " groups menu";
    value_hint = "LETTERS (a letter for each groups menu) or all";
  } else if (block == T_GETOPTION) {
    menu = ++as.option_menus;
    name = "option" + std::to_string(menu);
    question = "the " + nth(menu) + " options menu";
    value_hint = "NUMBER";
  } else if (block == T_GETOUTDRIVE) {
    name = "drive";
    question = "the output drive menu";
    value_hint = "LETTER";
  } else {
    name = "disk-type";
    question = "the output disk type";
    value_hint = "hard or floppy";
  }
  std::string choices = ", which offers " + offered(count, names);
  int k = initial;
  auto at = as.given.find(name);
  if (at != as.given.end()) {
    std::string v = at->second;
    if (name == "groups") {
      if (v == "all") v = names[count - 1];  // the last entry, by custom the whole product
      else if (size_t(menu) <= v.size()) v = v.substr(size_t(menu) - 1, 1);
      else if (as.defaults) v = names[initial];
      else stop("no answer for " + question + choices + ": give its letter in --answer groups=" + value_hint);
    }
    k = -1;
    for (int i = 0; i < count; i++)
      if (v == names[i]) k = i;
    if (k < 0) stop("--answer " + name + "=" + at->second + ": " + question + " offers no " + v + " (only " + offered(count, names) + ")");
  } else if (!as.defaults) {
    stop("no answer for " + question + choices + ": give --answer " + name + "=" + value_hint + ", or --defaults");
  }
  type(K_HOME_KEY);
  for (int i = 0; i < k; i++) type(K_DOWN_KEY);
  type(K_ENTER_KEY);
  return k;
}

void on_wait(int block, const char* proposed) {
  if (block == T_PAUSE) {
    if (!as.given.count("pause") && !as.defaults)
      stop("no answer for a pause (\"Press any key to continue\"): give --answer pause=continue, or --defaults");
    type(K_ENTER_KEY);
    return;
  }
  auto at = as.given.find("subdir");
  size_t had = std::strlen(proposed);
  if (at != as.given.end()) {
    // The proposed directory is taken out of the field, the answer typed in.
    type(K_END_KEY);
    for (size_t i = 0; i < had; i++) type(K_BS_KEY);
    for (char c : at->second) type(uint8_t(c));
  } else if (!as.defaults) {
    stop(std::string("no answer for the installation directory (proposed ") + (had ? proposed : "none") +
         "): give --answer subdir=DIR, or --defaults");
  } else if (!had) {
    type('\\');  // nothing proposed: the root
  }
  type(K_ENTER_KEY);
}

// A notice is taken away as a user would, with Enter; one shown again is a
// request the run did not meet (a disk no changer holds).  Any other dialog
// asks what no answer gives: its wait stops the run.
void on_dialog(const window* w) {
  if (!as.keys.empty()) return;  // a question whose answer is typed already
  // The text, and what it asks without its last line when that names the keys it takes.
  std::string text, asked;
  for (int i = 0; i < w->nlines; i++) {
    std::string l = w->lines[i] ? w->lines[i] : "";
    if (l.find_first_not_of(' ') == std::string::npos) continue;
    text += (text.empty() ? "" : " ") + l;
    if (i + 1 < w->nlines || l.rfind("Press ", 0) != 0) asked += (asked.empty() ? "" : " ") + l;
  }
  if (w == msg_win && !as.notices.insert(text).second)
    stop("a request no changer meets, \"" + asked + "\": give each disk with --drive");
  if (w == err_win) {
    // An error report ends the run: it is told, never answered.
    as.asking = text;
    as.error = true;
    return;
  }
  if (w == msg_win || w == cont_win) {
    type(K_ENTER_KEY);
    return;
  }
  as.asking = text;
}

bool on_wait_key() {
  if (as.keys.empty()) {
    if (as.error) stop("the run ended at an error: \"" + as.asking + "\"", true);
    if (!as.asking.empty()) stop("no answer can give \"" + as.asking + "\"");
    stop("the program waits for a key that no answer gives");
  }
  batch_dump_screen();  // the question as the answer is typed into it
  machine_type_key(as.keys.front());
  as.keys.pop_front();
  return true;
}

const compile_answers hooks = [] {
  compile_answers a;
  a.choose = on_choose;
  a.wait = on_wait;
  a.shown = true;
  return a;
}();

const uint64_t answers_file_max = 1 << 20;

}  // namespace

bool answers_add(const std::string& text, std::string* err) {
  std::string why;
  if (add(text, &why)) return true;
  *err = printable("--answer " + text + ": " + why);
  return false;
}

bool answers_read(const std::string& path, std::string* err) {
  std::string text;
  bool opened = false, over = false;
  // A line a question: a megabyte is more than any product asks.
  if (!read_bounded(path, answers_file_max, &text, &opened, &over)) {
    *err = "cannot read the answers file " + path + (over ? ": larger than 1 MB" : "");
    return false;
  }
  size_t at = 0;
  for (int line = 1; at < text.size(); line++) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string l = trim(text.substr(at, end - at)), why;
    at = end + 1;
    if (l.empty() || l[0] == '#') continue;
    if (!add(l, &why)) {
      *err = printable(path + ":" + std::to_string(line) + ": " + l + ": " + why);
      return false;
    }
  }
  return true;
}

void answers_use_defaults() { as.defaults = true; }

bool answers_given() { return as.defaults || !as.given.empty(); }

void answers_attach() {
  front_end fe = machine_front();
  fe.wait_key = on_wait_key;
  fe.poll_key = nullptr;  // no key comes but an answer's
  machine_set_front_end(fe);
  set_dialog_hook(on_dialog);
  given_answers = &hooks;
}

void answers_reset() {
  as = answers_state{};
  given_answers = nullptr;
  set_dialog_hook(nullptr);
}
