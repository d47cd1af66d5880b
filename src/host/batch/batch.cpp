// batch.cpp - the batch front end: keys from a key file, screens to a log.
//
// Key file format.  Characters are typed as they stand (UTF-8 text is typed
// as the code page 437 characters it shows; other bytes as they are); line
// ends are ignored.  "{NAME}" is a special key ({Enter} {Esc} {Tab} {Bksp}
// {Up} {Down} {Left} {Right} {Home} {End} {PgUp} {PgDn} {Ins} {Del}
// {F1}..{F12} {CtrlLeft} {CtrlRight} {CtrlHome} {CtrlEnd}) or {Break}
// (Ctrl-Break); "{{" types "{".  Machine actions stand between keys:
// {insert X N} (medium N of drive X, from 1), {eject X}, {protect X},
// {unprotect X}; each takes effect when the program next waits for a key,
// just before that key is read.  A key file that inserts or ejects drive X's
// disks changes them by hand: X's automatic changer is off for the run,
// unless --changer X asked for it or the file holds {changer X} (anywhere).  {poll} before a key (or {Break}) makes it
// a key typed during work: the "key waiting" check sees it; {poll N} lets
// the N-1 checks before pass without it, and actions standing before a
// {poll} key take effect when that key comes.  {key HHHH} types the BIOS
// key of that hexadecimal code (scan code high, character low).  A batch
// file running on the PC never waits for a key between its lines: a
// {Break} that stands next when it begins a line is pressed then.  Names are
// matched without regard to case.  When the keys run out the keyboard
// gives Esc, and a batch file that runs on without a key wait is ended (the
// PC asks keys_spent).
//
// Screen log.  At each key wait and at exit: a line
// "--- screen N (cursor R,C; beeps B) ---" (N from 1, cursor row and column
// from 0, B the bells so far), then the 25 rows, each cell as its code page
// 437 glyph in UTF-8, trailing blanks cut.  The attribute form has the same
// header lines and each row as 80 two-digit hex attributes.
#include "batch.h"
#include "file.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <vector>

#include "bios.h"
#include "cp437.h"
#include "internal.h"
#include "machine.h"

namespace {

struct key_item {
  enum kind_t { key, brk, poll, insert, eject, protect, unprotect, keep_changer } kind;
  uint16_t code = 0;   // BIOS key, for key
  char drive = 0;      // for the machine actions
  int index = 0;       // medium from 0, for insert; for poll, the check that sees the key
  size_t at = 0;       // its first byte in the key file, for a message
};

struct file_closer {
  void operator()(FILE* f) const { std::fclose(f); }
};
using log_file = std::unique_ptr<FILE, file_closer>;

// A program that still waits after this many key waits past the end of the
// keys ignores Esc; the run is ended rather than left hanging.
const unsigned dry_wait_limit = 1000;

struct batch_state {
  std::vector<key_item> items;  // the key file, parsed
  size_t next = 0;              // first item not yet used
  int checks = 0;               // key checks passed since next last moved
  unsigned dry_waits = 0;       // key waits since the keys ran out
  log_file text;                // screen log
  log_file attrs;               // its attribute form
  std::string text_what;        // "the screen log PATH", for a failure's message
  std::string attrs_what;       // the same for the attribute form
  unsigned screens = 0;         // screens logged so far
};
batch_state bst;

struct named_key {
  const char* name;
  uint16_t code;
};
const named_key key_names[] = {
    {"Enter", 0x1C0D},    {"Esc", 0x011B},       {"Tab", 0x0F09},      {"Bksp", 0x0E08},
    {"Up", 0x4800},       {"Down", 0x5000},      {"Left", 0x4B00},     {"Right", 0x4D00},
    {"Home", 0x4700},     {"End", 0x4F00},       {"PgUp", 0x4900},     {"PgDn", 0x5100},
    {"Ins", 0x5200},      {"Del", 0x5300},       {"F1", 0x3B00},       {"F2", 0x3C00},
    {"F3", 0x3D00},       {"F4", 0x3E00},        {"F5", 0x3F00},       {"F6", 0x4000},
    {"F7", 0x4100},       {"F8", 0x4200},        {"F9", 0x4300},       {"F10", 0x4400},
    {"F11", 0x8500},      {"F12", 0x8600},       {"CtrlLeft", 0x7300}, {"CtrlRight", 0x7400},
    {"CtrlEnd", 0x7500},  {"CtrlHome", 0x7700},
};

bool same_text(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; i++)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Scan codes of the US keyboard for the printable characters 20h-7Eh.
const uint8_t scan_of[95] = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28, 0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,  // 20
    0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,  // 30
    0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // 40
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,  // 50
    0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // 60
    0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29,        // 70
};

// The BIOS key of a typed character: its scan code with it.
uint16_t key_of_char(uint8_t c) {
  switch (c) {
    case 8: return 0x0E08;
    case 9: return 0x0F09;
    case 13: return 0x1C0D;
    case 27: return 0x011B;
  }
  if (c >= 0x20 && c <= 0x7E) return uint16_t(scan_of[c - 0x20] << 8 | c);
  if (c >= 1 && c <= 26) return uint16_t(scan_of['a' + c - 1 - 0x20] << 8 | c);  // Ctrl+letter
  return c;  // typed on the numeric pad with Alt: no scan code
}

// The code page 437 character of the UTF-8 sequence at s[i], or -1; *len
// is its length in bytes.
int utf8_char(const std::string& s, size_t i, size_t* len) {
  uint8_t b = uint8_t(s[i]);
  size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
  if (n == 0 || i + n > s.size()) return -1;
  uint32_t cp = b & (0x3F >> (n - 1));
  for (size_t k = 1; k < n; k++) {
    uint8_t c = uint8_t(s[i + k]);
    if ((c & 0xC0) != 0x80) return -1;
    cp = cp << 6 | (c & 0x3F);
  }
  *len = n;
  return cp < 0x80 ? -1 : cp437_from_unicode(cp);
}

std::vector<std::string> words_of(const std::string& s) {
  std::istringstream in(s);
  return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

// One {...} item; false with *err for an item the key file may not hold.
bool parse_item(const std::string& inside, key_item* it, std::string* err) {
  std::vector<std::string> w = words_of(inside);
  unsigned short code = 0;
  if (w.size() == 1 && key_by_name(w[0], &code)) {
    it->kind = key_item::key;
    it->code = code;
    return true;
  }
  if (w.size() == 1 && same_text(w[0], "Break")) {
    it->kind = key_item::brk;
    return true;
  }
  if (!w.empty() && w.size() <= 2 && same_text(w[0], "poll")) {
    it->kind = key_item::poll;
    it->index = 1;
    if (w.size() == 2) {
      bool digits = w[1].size() < 7 && w[1].find_first_not_of("0123456789") == std::string::npos;
      it->index = digits ? std::stoi(w[1]) : 0;
      if (it->index < 1) {
        *err = "{" + inside + "}: expected {poll} or {poll N}, N from 1";
        return false;
      }
    }
    return true;
  }
  if (!w.empty() && same_text(w[0], "key")) {
    bool hex = w.size() == 2 && !w[1].empty() && w[1].size() <= 4 &&
               w[1].find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
    if (!hex) {
      *err = "{" + inside + "}: expected {key HHHH}, a BIOS key in hexadecimal";
      return false;
    }
    it->kind = key_item::key;
    it->code = uint16_t(std::stoul(w[1], nullptr, 16));
    return true;
  }
  struct action {
    const char* name;
    key_item::kind_t kind;
  };
  const action actions[] = {{"insert", key_item::insert}, {"eject", key_item::eject},
                            {"protect", key_item::protect}, {"unprotect", key_item::unprotect},
                            {"changer", key_item::keep_changer}};
  for (const action& a : actions) {
    if (w.empty() || !same_text(w[0], a.name)) continue;
    size_t want = a.kind == key_item::insert ? 3 : 2;
    char l = w.size() >= 2 && w[1].size() == 1 ? char(std::toupper(static_cast<unsigned char>(w[1][0]))) : 0;
    if (w.size() != want || l < 'A' || l > 'Z') {
      *err = "{" + inside + "}: expected {" + a.name + (want == 3 ? " X N}" : " X}");
      return false;
    }
    if (!machine_drive(l)) {
      *err = "{" + inside + "}: drive " + l + ": is not mapped";
      return false;
    }
    it->kind = a.kind;
    it->drive = l;
    if (want == 3) {
      const std::string& n = w[2];
      bool digits = !n.empty() && n.size() < 6 &&
                    n.find_first_not_of("0123456789") == std::string::npos;
      int v = digits ? std::stoi(n) : 0;
      if (v < 1 || v > machine_media_count(l)) {
        *err = "{" + inside + "}: drive " + l + ": has " + std::to_string(machine_media_count(l)) +
               " medium(s), numbered from 1";
        return false;
      }
      it->index = v - 1;
    }
    return true;
  }
  *err = "unknown {" + inside + "} in the key file";
  return false;
}

// Where the byte at i stands, for a message: "PATH:LINE:COLUMN: " (from 1,
// a character of UTF-8 one column).
std::string position(const std::string& path, const std::string& s, size_t i) {
  size_t line = 1, col = 1;
  for (size_t k = 0; k < i && k < s.size(); k++) {
    if (s[k] == '\n') {
      line++;
      col = 1;
    } else if ((uint8_t(s[k]) & 0xC0) != 0x80) {
      col++;
    }
  }
  return (path == "-" ? std::string("(standard input)") : path) + ":" + std::to_string(line) + ":" +
         std::to_string(col) + ": ";
}

bool parse_keys(const std::string& path, const std::string& s, std::vector<key_item>* out, std::string* err) {
  // The first line end at or after i, looked for again only once i has
  // passed it: a file without line ends is read through once, not once per item.
  size_t nl = s.find('\n');
  for (size_t i = 0; i < s.size();) {
    uint8_t c = uint8_t(s[i]);
    key_item it{key_item::key};
    it.at = i;
    if (c == '\r' || c == '\n') {
      i++;
      continue;
    }
    if (c == '{' && i + 1 < s.size() && s[i + 1] == '{') {
      it.code = key_of_char('{');
      i += 2;
    } else if (c == '{') {
      size_t end = s.find('}', i);
      if (nl < i) nl = s.find('\n', i);
      if (end == std::string::npos || nl < end) {
        *err = position(path, s, i) + "unclosed { in the key file";
        return false;
      }
      if (!parse_item(s.substr(i + 1, end - i - 1), &it, err)) {
        *err = position(path, s, i) + *err;
        return false;
      }
      i = end + 1;
    } else if (size_t len = 0; c >= 0x80 && utf8_char(s, i, &len) >= 0) {
      it.code = key_of_char(uint8_t(utf8_char(s, i, &len)));
      i += len;
    } else {
      it.code = key_of_char(c);
      i++;
    }
    out->push_back(it);
  }
  for (size_t k = 0; k < out->size(); k++)
    if ((*out)[k].kind == key_item::poll &&
        (k + 1 >= out->size() || ((*out)[k + 1].kind != key_item::key && (*out)[k + 1].kind != key_item::brk))) {
      *err = position(path, s, (*out)[k].at) + "{poll} must stand right before a key in the key file";
      return false;
    }
  return true;
}

void press(const key_item& it) {
  if (it.kind == key_item::brk) machine_raise_break();
  else machine_type_key(it.code);
}

bool is_action(const key_item& it) {
  return it.kind == key_item::insert || it.kind == key_item::eject || it.kind == key_item::protect ||
         it.kind == key_item::unprotect || it.kind == key_item::keep_changer;
}

void act(const key_item& it) {
  switch (it.kind) {
    case key_item::insert: machine_insert(it.drive, it.index); break;
    case key_item::eject: machine_eject(it.drive); break;
    case key_item::protect: machine_protect(it.drive, true); break;
    case key_item::unprotect: machine_protect(it.drive, false); break;
    default: break;
  }
}

// The program waits for a key: log the screen, carry out the actions that
// stand before the next key, then type it.
bool batch_wait_key() {
  batch_dump_screen();
  bst.checks = 0;
  while (bst.next < bst.items.size()) {
    const key_item& it = bst.items[bst.next++];
    if (is_action(it)) act(it);
    else if (it.kind != key_item::poll) {  // a key meant for a poll reaches a wait just as well
      bst.dry_waits = 0;
      press(it);
      return true;
    }
  }
  if (++bst.dry_waits > dry_wait_limit) {
    std::fprintf(stderr, "%s: the key file has run out and the program still waits for keys\n", host_name());
    machine_exit(1);
  }
  return false;
}

// The program asks whether a key is waiting: only a {poll} key is, at the
// check its count names.
void batch_poll_key() {
  size_t at = bst.next;
  while (at < bst.items.size() && is_action(bst.items[at])) at++;
  if (at + 1 >= bst.items.size() || bst.items[at].kind != key_item::poll) return;
  if (++bst.checks < bst.items[at].index) return;
  for (size_t k = bst.next; k < at; k++) act(bst.items[k]);
  press(bst.items[at + 1]);
  bst.next = at + 2;
  bst.checks = 0;
}

// A batch file running on the PC looks for Ctrl-Break: a {Break} that
// stands next in the key file (after the actions before it) is pressed now.
void batch_break_check() {
  size_t at = bst.next;
  while (at < bst.items.size() && is_action(bst.items[at])) at++;
  if (at >= bst.items.size() || bst.items[at].kind != key_item::brk) return;
  for (size_t k = bst.next; k < at; k++) act(bst.items[k]);
  press(bst.items[at]);
  bst.next = at + 1;
  bst.checks = 0;
}

// No key, {poll} key or {Break} is left: only actions, if anything.
bool batch_keys_spent() {
  for (size_t k = bst.next; k < bst.items.size(); k++)
    if (!is_action(bst.items[k])) return false;
  return true;
}

void batch_shutdown(int) {
  batch_dump_screen();
  screen_log_close();
}

// The program's error stream, for a host standard error that is no terminal:
// its code page 437 text in UTF-8; of the controls only line ends and tabs
// pass (the rest, " \b" among them, are the DOS screen's business).
void batch_error_text(const char* text, size_t n) {
  if (isatty(2)) return;
  std::string out;
  for (size_t i = 0; i < n; i++) {
    uint8_t c = uint8_t(text[i]);
    if (c == '\n' || c == '\t') out += char(c);
    else if (c >= 0x20 && c != 0x7F) out += cp437_utf8(c);
  }
  std::fputs(out.c_str(), stderr);
  std::fflush(stderr);
}

bool read_all(const std::string& path, std::string* out, std::string* err) {
  // Keys for hours of typing fit many times over; a device that never ends does not.
  const uint64_t limit = uint64_t(256) << 20;
  if (path == "-") {
    char buf[65536];
    out->clear();
    while (std::cin.read(buf, sizeof buf) || std::cin.gcount() > 0) {
      if (out->size() + uint64_t(std::cin.gcount()) > limit) {
        *err = "cannot read the key file from standard input: larger than 256 MB";
        return false;
      }
      out->append(buf, size_t(std::cin.gcount()));
    }
    return true;
  }
  bool opened = false, over = false;
  if (!read_bounded(path, limit, out, &opened, &over)) {
    *err = "cannot read the key file " + path + (over ? ": larger than 256 MB" : "");
    if (!opened) *err += std::string(": ") + std::strerror(errno);
    return false;
  }
  return true;
}

bool open_log(const std::string& path, log_file* f, std::string* what, std::string* err) {
  if (path.empty()) return true;
  f->reset(std::fopen(path.c_str(), "w"));
  *what = "the screen log " + path;
  if (!*f) {
    *err = "cannot write " + *what + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

std::string key_file_text(uint16_t key) {
  for (const named_key& k : key_names)
    if (k.code == key) return std::string("{") + k.name + "}";
  uint8_t c = uint8_t(key);
  if (key == key_of_char(c)) {
    if (c == '{') return "{{";
    if (c >= 0x20 && c < 0x7F) return std::string(1, char(c));
    size_t len = 0;
    std::string glyph = c >= 0x80 ? cp437_utf8(c) : "";
    if (!glyph.empty() && utf8_char(glyph, 0, &len) == c && len == glyph.size()) return glyph;
  }
  char hex[16];
  std::snprintf(hex, sizeof hex, "{key %04X}", unsigned(key));
  return hex;
}

std::string batch_hand_drives() {
  std::string by_hand, kept;
  for (const key_item& it : bst.items) {
    if (it.kind == key_item::keep_changer) kept += it.drive;
    if ((it.kind == key_item::insert || it.kind == key_item::eject) && by_hand.find(it.drive) == std::string::npos)
      by_hand += it.drive;
  }
  std::string out;
  for (char l : by_hand)
    if (kept.find(l) == std::string::npos) out += l;
  return out;
}

bool key_by_name(const std::string& name, unsigned short* key) {
  for (const named_key& k : key_names)
    if (same_text(name, k.name)) {
      if (key) *key = k.code;
      return true;
    }
  return false;
}

bool screen_log_open(const std::string& path, const std::string& attrs_path, std::string* err) {
  screen_log_close();
  bst.screens = 0;
  if (!open_log(path, &bst.text, &bst.text_what, err) || !open_log(attrs_path, &bst.attrs, &bst.attrs_what, err)) {
    bst.text.reset();
    bst.attrs.reset();
    return false;
  }
  return true;
}

void screen_log_close() {
  output_close(bst.text.release(), bst.text_what);
  output_close(bst.attrs.release(), bst.attrs_what);
}

void batch_dump_screen() {
  if (!bst.text && !bst.attrs) return;
  int row = 0, col = 0;
  bios_get_cursor(&row, &col);
  char head[96];
  std::snprintf(head, sizeof head, "--- screen %u (cursor %d,%d; beeps %u) ---\n", ++bst.screens, row,
                col, machine_beeps());
  const uint8_t* v = video_memory();
  if (bst.text) {
    std::string out = head;
    for (int r = 0; r < SCREEN_ROWS; r++) {
      std::string line;
      size_t keep = 0;  // length up to the last cell that is not blank
      for (int c = 0; c < SCREEN_COLS; c++) {
        uint8_t ch = v[(r * SCREEN_COLS + c) * 2];
        line += cp437_utf8(ch);
        if (ch != ' ' && ch != 0) keep = line.size();
      }
      line.resize(keep);
      out += line + "\n";
    }
    std::fputs(out.c_str(), bst.text.get());
    std::fflush(bst.text.get());
    output_check(bst.text.get(), bst.text_what);
  }
  if (bst.attrs) {
    std::string out = head;
    for (int r = 0; r < SCREEN_ROWS; r++) {
      char hex[SCREEN_COLS * 2 + 2];
      for (int c = 0; c < SCREEN_COLS; c++)
        std::snprintf(hex + c * 2, 3, "%02X", v[(r * SCREEN_COLS + c) * 2 + 1]);
      out += std::string(hex, SCREEN_COLS * 2) + "\n";
    }
    std::fputs(out.c_str(), bst.attrs.get());
    std::fflush(bst.attrs.get());
    output_check(bst.attrs.get(), bst.attrs_what);
  }
}

bool batch_start(const std::string& keys_path, const std::string& screen_path, std::string* err) {
  return batch_start(keys_path, screen_path, "", err);
}

bool batch_start(const std::string& keys_path, const std::string& screen_path,
                 const std::string& attrs_path, std::string* err) {
  std::string text, e;
  std::vector<key_item> items;
  if (!read_all(keys_path, &text, &e) || !parse_keys(keys_path, text, &items, &e) ||
      !screen_log_open(screen_path, attrs_path, &e)) {
    if (err) *err = e;
    return false;
  }
  bst.items = std::move(items);
  bst.next = 0;
  bst.checks = 0;
  bst.dry_waits = 0;
  front_end fe;
  fe.wait_key = batch_wait_key;
  fe.poll_key = batch_poll_key;
  fe.break_check = batch_break_check;
  fe.keys_spent = batch_keys_spent;
  fe.refresh = [] {};
  fe.shutdown = batch_shutdown;
  fe.bell = [] {};
  fe.error_text = batch_error_text;
  machine_set_front_end(fe);
  return true;
}
