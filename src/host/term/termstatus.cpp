// termstatus.cpp - the text of the terminal's status line.
#include "termstatus.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "internal.h"
#include "machine.h"

namespace {

struct status_state {
  bool utf8 = true;
};
status_state st;

}  // namespace

void status_set_utf8(bool on) { st.utf8 = on; }

// A host text (a directory name) made safe to show: printable ASCII, and in
// a UTF-8 locale valid characters from U+00A0 up; anything else is '?'.
std::string safe_text(bool utf8, const std::string& in) {
  std::string out;
  for (size_t i = 0; i < in.size();) {
    uint8_t c = uint8_t(in[i]);
    if (c >= 0x20 && c < 0x7F) {
      out += char(c);
      i++;
      continue;
    }
    size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    bool ok = utf8 && len > 1 && c >= 0xC2 && c <= 0xF4 && i + len <= in.size();
    uint32_t cp = c & (0x7F >> len);
    for (size_t k = 1; ok && k < len; k++) {
      uint8_t d = uint8_t(in[i + k]);
      ok = (d & 0xC0) == 0x80;
      cp = cp << 6 | (d & 0x3F);
    }
    ok = ok && cp >= 0xA0 && !(cp >= 0xD800 && cp < 0xE000) && cp <= 0x10FFFF &&
         !(len == 3 && cp < 0x800) && !(len == 4 && cp < 0x10000);
    if (ok) {
      out.append(in, i, len);
      i += len;
    } else {
      out += '?';
      i++;
    }
  }
  return out;
}

// Cuts a safe text to n columns (one per character).
std::string cut_columns(const std::string& s, int n) {
  std::string out;
  int cols = 0;
  for (size_t i = 0; i < s.size(); i++) {
    if ((uint8_t(s[i]) & 0xC0) != 0x80) {
      if (cols == n) break;
      cols++;
    }
    out += s[i];
  }
  return out;
}

// The drive whose media F12 cycles: the one the program last asked for when
// it has a changer, else the first drive that has one; 0 when none has.
char media_drive() {
  char last = machine_last_drive();
  if (last && machine_media_count(last) > 1) return last;
  for (char l = 'A'; l <= 'Z'; l++)
    if (machine_media_count(l) > 1) return l;
  return 0;
}

// A medium's directory for the status line: the whole path (the home
// directory as ~), or only its last name when the line must be short.
std::string medium_name(std::string dir, bool whole) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (!whole) {
    size_t slash = dir.rfind('/');
    return slash == std::string::npos || dir.size() == 1 ? dir : dir.substr(slash + 1);
  }
  const char* home = std::getenv("HOME");
  size_t n = home ? std::strlen(home) : 0;
  if (n > 1 && dir.compare(0, n, home) == 0 && (dir.size() == n || dir[n] == '/')) return "~" + dir.substr(n);
  return dir;
}

// One drive of the drive map: its medium, a changer's position in it and a
// write-protect tab (" A: ~/disk1 [1/2] ").
std::string drive_text(char l, bool whole) {
  int count = machine_media_count(l);
  int in = machine_inserted(l);
  std::string s = " ";
  s += l;
  s += ": ";
  const drive_slot* d = machine_drive(l);
  if (in < 0 || !d || in >= int(d->media.size())) {
    s += "(no disk)";
  } else {
    const medium& m = d->media[size_t(in)];
    s += medium_name(medium_source(m), whole);
    if (m.protect) s += " (read-only)";
  }
  if (count > 1) {
    s += " [";
    s += in < 0 ? std::string("-") : std::to_string(in + 1);
    s += '/';
    s += std::to_string(count);
    s += ']';
  }
  return safe_text(st.utf8, s + ' ');
}

// The drive map: each drive (or, with few, only the drive last asked for
// and the one F12 works on), and the media key.
std::string status_text(bool whole, bool few) {
  std::string s;
  char media = media_drive(), last = machine_last_drive();
  for (char l = 'A'; l <= 'Z'; l++)
    if (machine_media_count(l) > 0 && (!few || l == media || l == last)) s += drive_text(l, whole);
  if (media) {
    s += "  F12: next disk in ";
    s += media;
    s += ':';
  }
  return s;
}

int text_columns(const std::string& s) {
  int n = 0;
  for (char c : s) n += (uint8_t(c) & 0xC0) != 0x80;
  return n;
}

// A text cut to n columns at a blank, never inside a word (a single word
// longer than the line is cut where the line ends).
std::string cut_words(const std::string& s, int n) {
  if (text_columns(s) <= n) return s;
  std::string cut = cut_columns(s, n);
  if (s[cut.size()] != ' ') {
    size_t blank = cut.rfind(' ');
    if (blank != std::string::npos && cut.find_first_not_of(' ') < blank) cut.resize(blank);
  }
  while (!cut.empty() && cut.back() == ' ') cut.pop_back();
  return cut;
}

// The drive map in n columns: whole paths, last names, the drives that
// matter now, and as a last resort cut at a blank; "" in too few columns.
std::string map_in(int n) {
  for (int form = 0; form < 3; form++) {
    std::string m = status_text(form == 0, form == 2);
    if (text_columns(m) <= n) return m;
  }
  return n >= 8 ? cut_words(status_text(false, true), n) : "";
}

