// search.cpp - directory search (functions 4Eh/4Fh).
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
#include <unordered_set>
#include <vector>

#include "bios.h"
#include "fault.h"
#include "image.h"
#include "internal.h"

namespace dos_impl {

// ---- Directory search ----------------------------------------------------------------------

bool fcb_match(const std::string& pattern, const std::string& name) {
  for (size_t i = 0; i < 11; i++)
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  return true;
}

found found_of(const std::string& name, const struct stat& st) {
  uint32_t stamp = dos_stamp(st.st_mtime);
  found f;
  f.name = name;
  f.attrib = attr_of(st);
  f.date = uint16_t(stamp >> 16);
  f.time = uint16_t(stamp);
  f.size = S_ISDIR(st.st_mode) ? 0 : uint32_t(std::min<uint64_t>(uint64_t(st.st_size), 0xFFFFFFFFu));
  return f;
}

// What a search of a directory finds, in the order DOS lists it here: "."
// and ".." in a subdirectory, then every visible name once (the first in
// byte order among names that differ only in case), by DOS name.
std::vector<found> list_dir(const disk& d, const dos_path& p, const std::string& dir) {
  std::vector<found> out;
  size_t depth = p.upper.size() - 1;
  if (depth > 0) {
    struct stat st;
    at_path a = at(d, dir);
    if (fstatat(a.fd, a.rel, &st, 0) == 0) {
      out.push_back(found_of(".", st));
      out.push_back(found_of("..", st));
    }
  }
  std::vector<found> names;
  std::vector<std::string> listed = host_names(d, dir);
  std::sort(listed.begin(), listed.end());
  std::unordered_set<std::string> taken;  // DOS names already found, the first spelling in byte order wins
  for (const std::string& n : listed) {
    std::string u;
    if (!dos_host_name(n, &u) || taken.count(u)) continue;
    cand c;
    classify(d, dir, n, &c);
    if (c.visible) {
      taken.insert(u);
      names.push_back(found_of(u, c.st));
    }
  }
  // The machine's command processor, when its directory is this one.
  if (const char* cs = machine_default_comspec()) {
    std::string full = upper_text(cs);
    size_t cut = full.rfind('\\');
    std::string name = cut == std::string::npos ? "" : full.substr(cut + 1);
    std::string cdir = cut == std::string::npos ? "" : full.substr(0, cut == 2 ? 3 : cut);
    std::string here = std::string(1, char('A' + p.drive)) + ":" + dos_dir_of(p, depth);
    bool seen = false;
    for (const found& f : names) seen = seen || f.name == name;
    if (!name.empty() && cdir == here && !seen)
      names.push_back(found{name, DOS_ATTR_RDONLY, vcom_date, vcom_time, uint32_t(sizeof vcom_text - 1)});
  }
  std::sort(names.begin(), names.end(), [](const found& a, const found& b) { return a.name < b.name; });
  out.insert(out.end(), names.begin(), names.end());
  return out;
}

void fill_find(dos_find* f, const found& e) {
  f->attrib = e.attrib;
  f->time = e.time;
  f->date = e.date;
  f->size = e.size;
  std::snprintf(f->name, sizeof f->name, "%s", e.name.c_str());
}

// The search a dos_find belongs to, or nullptr when it is not one of ours
// or has been forgotten.
search* search_of(const dos_find* f) {
  if (f->cookie[2] != find_magic) return nullptr;
  search& s = ds.searches[f->cookie[0] % SEARCHES];
  return s.id == f->cookie[0] ? &s : nullptr;
}


}  // namespace dos_impl

using namespace dos_impl;

// ---- Directory search ------------------------------------------------------------------------

int dos_findfirst(const char* pattern, unsigned attr, dos_find* f) {
  enter(op::other);
  if (!f) {
    dos_errno = E_FUNCTION;
    return -1;
  }
  f->cookie[2] = 0;
  dos_path p;
  disk d;
  std::string dir;
  if (!parse_path(pattern, true, &p) || !open_disk(p.drive, &d)) return -1;
  if (p.upper.empty() || p.trailing || !dir_fits(p, p.upper.size() - 1) ||
      !host_dir(d, p, p.upper.size() - 1, &dir)) {
    dos_errno = E_NOPATH;
    return -1;
  }
  std::string want = fcb_form(p.upper.back());
  search s;
  s.id = ds.next_search++;
  // Directories, hidden and system entries only when asked for; no labels here.
  if (attr != DOS_ATTR_LABEL)
    for (const found& e : list_dir(d, p, dir))
      if (fcb_match(want, fcb_form(e.name)) &&
          (e.attrib & ~attr & (DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_DIR)) == 0)
        s.items.push_back(e);
  if (s.items.empty()) {
    dos_errno = E_NOMORE;
    return -1;
  }
  fill_find(f, s.items[0]);
  f->cookie[0] = s.id;
  f->cookie[1] = 1;
  f->cookie[2] = find_magic;
  ds.searches[s.id % SEARCHES] = std::move(s);
  return 0;
}

int dos_findnext(dos_find* f) {
  enter(op::other);
  search* s = f ? search_of(f) : nullptr;
  if (!s || f->cookie[1] >= s->items.size()) {
    if (s) *s = search{};
    dos_errno = E_NOMORE;
    return -1;
  }
  fill_find(f, s->items[f->cookie[1]++]);
  return 0;
}
