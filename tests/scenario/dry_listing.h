// dry_listing.h - a dry run's listing read back, and the trees of host
// folders a real run leaves, in one form so that the two can be compared:
// files by host path under the test's directory (size, date, CRC),
// directories made, entries removed, start-up files by their new lines,
// working disks by label.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fixture.h"

namespace dry {

// A file as the listing names it, or as the tree holds it.
struct listed_file {
  long long size = 0;
  std::string date;
  std::string crc;
  bool operator==(const listed_file& o) const { return size == o.size && date == o.date && crc == o.crc; }
};
inline std::ostream& operator<<(std::ostream& os, const listed_file& f) {
  return os << f.size << " bytes " << f.date << " CRC " << f.crc;
}

inline std::string date_of(time_t t) {
  struct tm tm {};
  localtime_r(&t, &tm);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}


inline std::string crc_text(const std::string& bytes) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", crc16(bytes));
  return buf;
}

// A date the clock gave (a DISK.ID, a start-up file) differs between two
// runs by their distance: within a run's seconds it reads as "(clock)".
inline listed_file clocked(listed_file f, time_t from, time_t to) {
  time_t t = local_time(f.date);
  if (t >= from - 2 && t <= to + 2) f.date = "(clock)";
  return f;
}

// The lines of a text without their line ends (CR LF or LF).
inline std::vector<std::string> text_lines(const std::string& t) {
  std::vector<std::string> out;
  std::istringstream in(t);
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    out.push_back(l);
  }
  return out;
}

// What a dry run listed, by host path under the test's directory (the
// medium each change is on).
struct listing {
  std::map<std::string, listed_file> files;
  std::map<std::string, std::vector<std::string>> startup;  // its diff, applied later
  std::map<std::string, std::string> startup_from;           // the file the diff is against ("": none)
  std::set<std::string> startup_not_shown;                   // start-up files too large for a diff
  std::set<std::string> dirs, removed, removed_dirs;
  std::set<std::string> made_roots;  // host paths of media that do not exist yet and would be made
  std::map<std::string, std::string> from;  // the disk a file is listed as read from
  std::vector<std::string> working;  // labels, in the listing's order
  std::vector<std::string> lines;
};

// The host folder (relative to the test's directory) of drive X's medium N
// (from 1), as the runs were given them.
using root_fn = std::function<std::string(char drive, int medium)>;

inline std::string host_of(const root_fn& root, const std::string& dos, int medium) {
  std::string rel = dos.size() > 3 ? dos.substr(3) : "";
  for (char& ch : rel)
    if (ch == '\\') ch = '/';
  return root(dos[0], medium) + (rel.empty() ? "" : "/" + rel);
}

inline listing read_listing(const std::string& out, const root_fn& root) {
  listing l;
  l.lines = lines_of(out);
  char drive = 0;  // the drive and medium of the last "working disk:" line
  int medium = 1;
  std::string startup;
  int startup_medium = 1;
  auto medium_of = [&](const std::string& dos) { return dos[0] == drive ? medium : 1; };
  for (const std::string& line : l.lines) {
    auto is = [&](const char* head) { return line.rfind(head, 0) == 0; };
    auto rest = [&](const char* head) { return line.substr(std::string(head).size()); };
    if (!startup.empty() && !line.empty() && (line[0] == ' ' || line[0] == '+' || line[0] == '-' || line[0] == '@')) {
      l.startup[startup].push_back(line);
      if (line.rfind("--- ", 0) == 0 && line.find(" (none now)") == std::string::npos)
        l.startup_from[startup] = host_of(root, line.substr(4, line.find(" (") - 4), startup_medium);
      continue;
    }
    startup.clear();
    if (is("working disk: ")) {
      size_t q = line.find('"');
      l.working.push_back(line.substr(q + 1, line.rfind('"') - q - 1));
      drive = line[14];
      size_t m = line.rfind("(medium ");
      medium = m == std::string::npos ? 1 : std::stoi(line.substr(m + 8));
    } else if ((is("directory: ") || is("image: ")) && line.size() > 7 &&
               line.compare(line.size() - 7, 7, ", made)") == 0) {
      size_t open = line.find(" (");
      l.made_roots.insert(line.substr(open + 2, line.size() - 7 - open - 2));
    } else if (is("directory: ")) {
      l.dirs.insert(host_of(root, rest("directory: "), medium_of(rest("directory: "))));
    } else if (is("removed directory: ")) {
      l.removed_dirs.insert(host_of(root, rest("removed directory: "), medium_of(rest("removed directory: "))));
    } else if (is("removed: ")) {
      l.removed.insert(host_of(root, rest("removed: "), medium_of(rest("removed: "))));
    } else if (is("file: ")) {
      std::vector<std::string> parts;
      std::istringstream f(rest("file: "));
      for (std::string p; std::getline(f, p, ',');) parts.push_back(p[0] == ' ' ? p.substr(1) : p);
      EXPECT_GE(parts.size(), 4u) << line;
      if (parts.size() < 4) continue;
      listed_file e;
      e.size = std::stoll(parts[1]);
      e.date = parts[2];
      e.crc = parts[3].substr(4);
      std::string at = host_of(root, parts[0], medium_of(parts[0]));
      l.files[at] = e;
      for (const std::string& p : parts)
        if (p.rfind("from \"", 0) == 0) l.from[at] = p.substr(6, p.size() - 7);
    } else if (is("startup: ")) {
      std::string dos = line.substr(9, line.find(' ', 9) - 9);
      startup_medium = medium_of(dos);
      startup = host_of(root, dos, startup_medium);
      if (line.find(" bytes: not shown)") != std::string::npos) {
        l.startup_not_shown.insert(startup);
        startup.clear();
        continue;
      }
      l.startup[startup];
      l.startup_from[startup] = "";
    }
  }
  return l;
}

// The lines of a text after a unified diff of it (its "---", "+++" and
// hunk lines) is applied: the start-up file's text as the listing gives it.
inline std::vector<std::string> apply_diff(const std::vector<std::string>& before,
                                           const std::vector<std::string>& diff) {
  std::vector<std::string> out;
  size_t at = 0;  // lines of before used
  for (const std::string& d : diff) {
    if (d.rfind("---", 0) == 0 || d.rfind("+++", 0) == 0) continue;
    if (d.rfind("@@ -", 0) == 0) {
      size_t from = std::stoul(d.substr(4));
      size_t comma = d.find(',');
      size_t count = comma == std::string::npos ? 1 : std::stoul(d.substr(comma + 1));
      size_t start = count ? from - 1 : from;
      while (at < start && at < before.size()) out.push_back(before[at++]);
      continue;
    }
    if (d[0] == ' ') out.push_back(before.at(at++));
    else if (d[0] == '-') at++;
    else if (d[0] == '+') out.push_back(d.substr(1));
  }
  while (at < before.size()) out.push_back(before[at++]);
  return out;
}

// A tree: files and directories, by path relative to the test's directory.
struct tree {
  std::map<std::string, listed_file> files;
  std::map<std::string, std::string> bytes;
  std::set<std::string> dirs;
  bool operator==(const tree& o) const { return files == o.files && dirs == o.dirs; }
};

// Every file and directory under base/key, filed under key; nothing when
// it does not exist.  key itself counts as a directory.
inline void walk_into(const std::string& base, const std::string& key, tree* t, const std::string& as = "") {
  namespace fs = std::filesystem;
  std::string top = base + "/" + key, name = as.empty() ? key : as;
  if (!fs::is_directory(top)) return;
  t->dirs.insert(name);
  for (const auto& e : fs::recursive_directory_iterator(top)) {
    std::string rel = name + "/" + fs::relative(e.path(), top).string();
    if (e.is_directory()) {
      t->dirs.insert(rel);
      continue;
    }
    struct stat st;
    ASSERT_EQ(lstat(e.path().c_str(), &st), 0);
    std::string b = read_file(e.path().string());
    t->files[rel] = listed_file{(long long)st.st_size, date_of(st.st_mtime), crc_text(b)};
    t->bytes[rel] = b;
  }
}

}  // namespace dry
