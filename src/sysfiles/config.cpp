// config.cpp - the CONFIG.SYS editor: raises FILES and BUFFERS to the
// script's minimums and adds the DEVICE lines not yet there.
#include <algorithm>
#include <climits>
#include <string>

#include "sysfiles/frame.h"
#include "sysfiles/sysfiles.h"

namespace {

struct config_state {
  sys_settings* set;  // the settings being applied; found DEVICE texts are emptied
  bool files_seen;    // a FILES line was examined
  bool buffers_seen;  // a BUFFERS line was examined
};
config_state st;

// Index after the separators that may follow a keyword: "=", ";", space, tab.
size_t skip_separators(std::string_view s, size_t i) {
  while (i < s.size() && (s[i] == '=' || s[i] == ';' || s[i] == ' ' || s[i] == '\t')) i++;
  return i;
}

// The decimal number at i, as "%d" reads it; false when there is none.
// A number too large for an int reads as the largest int.
bool read_number(std::string_view s, size_t i, long* value) {
  i = skip_white_at(s, i);
  bool minus = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) minus = s[i++] == '-';
  if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
  long v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; i++) v = std::min<long>(v * 10 + (s[i] - '0'), INT_MAX);
  *value = minus ? -v : v;
  return true;
}

// The setting word at p: key itself or its HIGH form (FILESHIGH, DOS 7),
// as a whole command word; "" when the line is no such setting.
std::string setting_word(std::string_view up, size_t p, const std::string& key) {
  if (word_at(up, p, key)) return key;
  if (word_at(up, p, key + "HIGH")) return key + "HIGH";
  return "";
}

// A FILES or BUFFERS line: kept when its number reaches the minimum, else
// replaced by one with the minimum under the same word.
void put_minimum(int out, const sys_line& l, size_t p, const std::string& word, unsigned minimum) {
  long n;
  if (read_number(l.upper, skip_separators(l.upper, p + word.size()), &n) && n >= long(minimum))
    put_line(out, l.text);
  else
    put_line(out, word + "=" + std::to_string(minimum));
}

// A DEVICE line names the text when what follows DEVICE and its separators
// begins with it.
void mark_device(std::string_view up, size_t p) {
  std::string_view rest = up.substr(skip_separators(up, p + 6));
  for (char** d = st.set->devices; *d; d++)
    if (**d && begins_nocase(rest, *d)) {
      **d = 0;
      return;
    }
}

void config_line(int out, const sys_line& l) {
  std::string_view up = l.upper;
  size_t p = skip_white_at(up, 0);
  std::string buffers = st.set->buffers ? setting_word(up, p, "BUFFERS") : "";
  std::string files = st.set->files ? setting_word(up, p, "FILES") : "";
  if (st.set->devices[0] && up.substr(p, 6) == "DEVICE") {
    mark_device(up, p);
    put_line(out, l.text);
  } else if (!buffers.empty()) {
    st.buffers_seen = true;
    put_minimum(out, l, p, buffers, st.set->buffers);
  } else if (!files.empty()) {
    st.files_seen = true;
    put_minimum(out, l, p, files, st.set->files);
  } else {
    put_line(out, l.text);
  }
}

// Written whole, however long the DEVICE text is.
void config_additions(int out) {
  for (char** d = st.set->devices; *d; d++)
    if (**d) put_line(out, std::string("DEVICE=") + *d);
  if (!st.files_seen && st.set->files) put_line(out, "FILES=" + std::to_string(st.set->files));
  if (!st.buffers_seen && st.set->buffers) put_line(out, "BUFFERS=" + std::to_string(st.set->buffers));
}

const sysfile_rules config_rules = {
    "CONFIG.SYS",
    "CONFIG.BAK",
    "A new CONFIG.SYS file has been created on drive %c:",
    "Unable to rename CONFIG.SYS to CONFIG.BAK",
    {"The CONFIG.SYS file on drive %c: has been modified.",
     "The original CONFIG.SYS file has been renamed to CONFIG.BAK",
     "If you have any problems with the new CONFIG.SYS file when",
     "you reboot your computer, you should restore the original file."},
    config_line,
    config_additions,
};

}  // namespace

void edit_config(project* p) {
  sys_settings* s = p->sysfiles;
  if (!s || (!s->devices[0] && !s->files && !s->buffers)) return;
  st = config_state{s, false, false};
  edit_sysfile(config_rules);
}
