// text.cpp - ASCII case and DOS names.
#include "text.h"

#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <vector>

// Folds ASCII letters to upper case and brings names into the 8.3 form DOS uses. dos_name_to does
// the checking and cutting for two callers: dos_name takes the cut result, while dos_host_name
// takes a host name only if nothing was cut. host_path_below walks a path name by name, listing
// each host directory and matching its entries through dos_host_name. fcb_form checks nothing and
// spreads a name over fixed columns.
std::string upper_text(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = upper_char(c);
  return out;
}

void upper_in_place(char* s) {
  for (; *s; s++) *s = upper_char(*s);
}

bool same_upper(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (upper_char(a[i]) != upper_char(b[i])) return false;
  return true;
}

namespace {

// The bytes DOS refuses in a name, wildcards apart: a table, as every
// name of every path is checked.
struct refused_bytes {
  bool bad[256] = {};
  constexpr refused_bytes() {
    for (int c = 0; c < 0x20; c++) bad[c] = true;
    bad[0x7F] = true;
    for (const char* p = " \"+,/:;<=>[\\]|"; *p; p++) bad[(unsigned char)*p] = true;
  }
};
constexpr refused_bytes refused_in_names;

// Wildcards are settled before the table is asked, since the table does not mark them.
bool bad_char(unsigned char c, bool wild) {
  if (c == '*' || c == '?') return !wild;
  return refused_in_names.bad[c];
}

}  // namespace

size_t dos_name_to(std::string_view s, bool wild, char* w, char* u) {
  // One pass over the name: the names of every path of every DOS call come
  // through here.
  size_t n = 0, part = 0;  // bytes kept, bytes of the current part seen
  bool in_ext = false;
  for (unsigned char c : s) {
    if (c == '.') {
      if (in_ext || part == 0) return 0;  // a second dot, or no base name
      in_ext = true;
      part = 0;
      w[n] = u[n] = '.';
      n++;
      continue;
    }
    if (bad_char(c, wild)) return 0;
    // Surplus characters are still checked, then dropped: "LONGFILENAME.TEXT" becomes
    // "LONGFILE.TEX", at most 8 + 1 + 3 = 12 bytes.
    if (part++ < (in_ext ? 3u : 8u)) {
      w[n] = char(c);
      u[n] = upper_char(char(c));
      n++;
    }
  }
  if (!in_ext && part == 0) return 0;  // empty
  // The dot was stored when it was met, so it is taken back here.
  if (in_ext && part == 0) n--;        // "NAME." is NAME
  return n;
}

bool dos_name(std::string_view s, bool wild, std::string* written, std::string* up) {
  char w[DOS_NAME_MAX], u[DOS_NAME_MAX];
  size_t n = dos_name_to(s, wild, w, u);
  if (!n) return false;
  written->assign(w, n);
  up->assign(u, n);
  return true;
}

bool dos_host_name(std::string_view host, std::string* up) {
  char w[DOS_NAME_MAX], u[DOS_NAME_MAX];
  size_t n = dos_name_to(host, false, w, u);
  // A cut name differs from the host's: "README.TEXT" gives "README.TEX" and is refused.
  if (!n || std::string_view(w, n) != host) return false;
  up->assign(u, n);
  return true;
}

std::string host_path_below(const std::string& root, const std::string& dos_rel) {
  std::string dir = root;
  size_t at = 0;
  while (at <= dos_rel.size()) {
    size_t sep = dos_rel.find_first_of("\\/", at);
    if (sep == std::string::npos) sep = dos_rel.size();
    std::string want = dos_rel.substr(at, sep - at);
    at = sep + 1;
    // ".." is not skipped; no entry can match it, so such a path gives "".
    if (want.empty() || want == ".") continue;
    for (char& c : want) c = char(c >= 'a' && c <= 'z' ? c - 32 : c);
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
      while (struct dirent* e = readdir(d)) names.push_back(e->d_name);
      closedir(d);
    }
    // readdir promises no order; sorting makes "README" win over "readme" every time.
    std::sort(names.begin(), names.end());
    std::string found;
    for (const std::string& n : names) {
      std::string up;
      if (dos_host_name(n, &up) && up == want) {
        found = n;
        break;
      }
    }
    // A directory that cannot be opened lists no names and ends here too.
    if (found.empty()) return "";
    dir += "/" + found;
  }
  return dir;
}

std::string fcb_form(const std::string& up) {
  std::string out(11, ' ');
  // Split at the dot, these two would lose their first dot.
  if (up == "." || up == "..") {
    out.replace(0, up.size(), up);
    return out;
  }
  size_t dot = up.find('.');
  std::string part[2] = {up.substr(0, dot), dot == std::string::npos ? "" : up.substr(dot + 1)};
  size_t at[2] = {0, 8}, width[2] = {8, 3};
  for (int k = 0; k < 2; k++)
    for (size_t i = 0; i < part[k].size() && i < width[k]; i++) {
      if (part[k][i] == '*') {
        for (size_t j = i; j < width[k]; j++) out[at[k] + j] = '?';
        break;
      }
      out[at[k] + i] = upper_char(part[k][i]);
    }
  return out;
}
