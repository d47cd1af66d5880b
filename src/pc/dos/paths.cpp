// paths.cpp - the door of every DOS call, critical errors, and DOS paths and
// names taken apart as DOS takes them apart; DOS dates.
#include "dos_impl.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "bios.h"
#include "fault.h"
#include "image.h"
#include "internal.h"

namespace dos_impl {

void enter(op) {
  ds.calls++;
  dos_break_check();
  // Long work makes DOS calls all the time: the front end shows progress at
  // its own rate from here.
  const front_end& fe = machine_front();
  if (fe.refresh) fe.refresh();
}

// A critical error in the middle of a call: the program's handler sees it
// (its answer is always "fail the call"), then the call fails.  Without a
// handler the call fails with the plain DOS error.
void crit(unsigned code, int drive, int plain) {
  if (ds.crit) {
    ds.crit(code, unsigned(drive) & 0xFF);
    dos_errno = E_CRIT;
  } else {
    dos_errno = plain;
  }
}

bool injected(fault_kind k, int drive, int code, int plain) {
  if (k != fault_kind::fail) return false;
  if (code == NO_CRIT) dos_errno = plain;
  else crit(unsigned(code), drive, plain);
  return true;
}

bool is_sep(char c) { return c == '\\' || c == '/'; }

// ---- Paths ----------------------------------------------------------------------


// Takes a DOS path apart (error 15 for a drive that does not exist, 3 for a
// malformed path).  Wildcards are allowed in the last component only when
// wild is set.
bool parse_path(const char* text, bool wild, dos_path* p) {
  if (!text || !*text) {
    dos_errno = E_NOPATH;
    return false;
  }
  std::string_view s = text;
  size_t i = 0;
  p->drive = machine_current_drive();
  if (s.size() >= 2 && s[1] == ':') {
    char l = upper_char(s[0]);
    if (l < 'A' || l > 'Z') {
      dos_errno = E_BADDRIVE;
      return false;
    }
    p->drive = l - 'A';
    i = 2;
  }
  drive_slot* slot = machine_drive(char('A' + p->drive));
  if (!slot) {
    dos_errno = E_BADDRIVE;
    return false;
  }
  // Every DOS call that names a file comes through here: room for a path of
  // a few levels at once, and each name built in its place.
  p->upper.reserve(8);
  p->written.reserve(8);
  if (i < s.size() && is_sep(s[i])) {
    i++;
  } else {
    std::string_view cwd = slot->cwd;  // "\APP\SUB", kept upper case
    size_t a = 1;
    while (a < cwd.size()) {
      size_t b = cwd.find('\\', a);
      if (b == std::string_view::npos) b = cwd.size();
      if (b > a) {
        p->upper.emplace_back(cwd.substr(a, b - a));
        p->written.emplace_back(cwd.substr(a, b - a));
      }
      a = b + 1;
    }
  }
  if (i >= s.size()) return true;
  // The names after the drive and the root: one that is empty at the end
  // (the text ended in a separator) is no name.
  for (size_t a = i;;) {
    size_t b = a;
    while (b < s.size() && !is_sep(s[b])) b++;
    std::string_view n = s.substr(a, b - a);
    bool last = b >= s.size();
    bool final_name = last || b + 1 == s.size();  // the last name, before a trailing separator too
    if (last && n.empty() && a > i) {
      p->trailing = true;
      break;
    }
    if (n == "..") {
      if (!p->upper.empty()) {
        p->upper.pop_back();
        p->written.pop_back();
      }
    } else if (n != ".") {
      char w[DOS_NAME_MAX], u[DOS_NAME_MAX];
      size_t len = dos_name_to(n, wild && final_name, w, u);
      if (!len) {
        dos_errno = E_NOPATH;
        return false;
      }
      p->written.emplace_back(w, len);
      p->upper.emplace_back(u, len);
    }
    if (last) break;
    a = b + 1;
  }
  return true;
}

// "\A\B" of the first n components.
std::string dos_dir_of(const dos_path& p, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; i++) s += "\\" + p.upper[i];
  return s.empty() ? "\\" : s;
}

bool dir_fits(const dos_path& p, size_t n) {
  size_t len = n ? 0 : 1;  // "\\" alone for the root
  for (size_t i = 0; i < n; i++) len += 1 + p.upper[i].size();
  return len <= MAX_DIR;
}
}  // namespace dos_impl

using namespace dos_impl;
