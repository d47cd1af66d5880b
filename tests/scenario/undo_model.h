// undo_model.h - what the drives must hold after an undo: full snapshots of
// host trees (type, bytes, nanosecond dates, exact names, link targets, the
// write bit), the undo record's list of what an installation wrote, and the
// expected state built from the start, the installation's and the user's.
#pragma once
#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fixture.h"

namespace undo_model {

// One host entry as the comparison sees it.
struct node {
  char type = '?';     // f file, d directory, l link, p FIFO, ? other
  std::string name;    // the last part of its host path, exact case
  std::string bytes;   // a file's contents, a link's target
  long long sec = 0;   // a file's modification time
  long nsec = 0;
  bool writable = true;

  bool operator==(const node& o) const {
    if (type != o.type || name != o.name || writable != o.writable) return false;
    if (type == 'f') return bytes == o.bytes && sec == o.sec && nsec == o.nsec;
    return type != 'l' || bytes == o.bytes;  // a directory's own date moves with its entries
  }
};

inline std::string upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Entries by their path folded to upper case ("c/STARLITE/STAR.COM"): the
// DOS names are one whatever the host's case, and the node keeps the host's.
using tree = std::map<std::string, node>;

inline void walk(const std::string& host, const std::string& key, tree& t) {
  DIR* d = opendir(host.c_str());
  if (!d) return;
  std::vector<std::string> names;
  while (struct dirent* e = readdir(d))
    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
  closedir(d);
  for (const std::string& n : names) {
    std::string p = host + "/" + n, k = key + "/" + upper(n);
    struct stat st;
    if (lstat(p.c_str(), &st) != 0) continue;
    node x;
    x.name = n;
    x.writable = (st.st_mode & S_IWUSR) != 0;
    if (S_ISREG(st.st_mode)) {
      x.type = 'f';
      x.bytes = read_file(p);
      x.sec = st.st_mtim.tv_sec;
      x.nsec = st.st_mtim.tv_nsec;
    } else if (S_ISDIR(st.st_mode)) {
      x.type = 'd';
    } else if (S_ISLNK(st.st_mode)) {
      x.type = 'l';
      char buf[4096];
      ssize_t len = readlink(p.c_str(), buf, sizeof buf);
      x.bytes = len > 0 ? std::string(buf, size_t(len)) : "";
    } else if (S_ISFIFO(st.st_mode)) {
      x.type = 'p';
    }
    t[k] = x;
    if (x.type == 'd') walk(p, k, t);
  }
}

inline std::string describe(const node* n) {
  if (!n) return "absent";
  std::string s = std::string(1, n->type) + " \"" + n->name + "\"";
  if (!n->writable) s += " read-only";
  if (n->type == 'f')
    s += ", " + std::to_string(n->bytes.size()) + " bytes, crc " + std::to_string(crc16(n->bytes)) + ", time " +
         std::to_string(n->sec) + "." + std::to_string(n->nsec);
  if (n->type == 'l') s += " -> " + n->bytes;
  return s;
}

inline const node* find(const tree& t, const std::string& k) {
  auto it = t.find(k);
  return it == t.end() ? nullptr : &it->second;
}
inline bool same(const node* a, const node* b) { return a && b ? *a == *b : a == b; }

inline std::string parent_of(const std::string& k) {
  size_t cut = k.rfind('/');
  return cut == std::string::npos ? "" : k.substr(0, cut);
}

// ---- The record -------------------------------------------------------------------------

inline std::string unescape(const std::string& s) {
  if (s == "-") return "";
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += char(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// A path the installation wrote, made or saved the old bytes of.
struct written {
  std::string kind;   // file, dir or keep
  std::string path;   // DOS form, C:\STARLITE\STAR.COM
  std::string disk;   // the working disk's label; "" for a fixed drive
  bool existed = false;
  bool done = false;  // a file the installation finished
};

// Only the lines this test needs: which paths were written, whether they
// were there before, which directories were made, which files saved.
inline std::vector<written> read_record(const std::string& text) {
  std::vector<written> out;
  std::map<std::string, size_t> files;  // path and disk -> its entry
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream f(line);
    std::vector<std::string> v;
    for (std::string w; f >> w;) v.push_back(w);
    if (v.size() < 2) continue;
    written w;
    w.kind = v[0];
    w.path = unescape(v[1]);
    w.disk = v.size() > 2 ? unescape(v[2]) : "";
    std::string id = w.path + "|" + w.disk;
    if (w.kind == "file") {
      w.existed = v.size() > 3 && v[3] == "existed";
      if (files.count(id)) {  // written again (TEMP.$$$): there before if it was the first time
        out[files[id]].done = false;
        continue;
      }
      files[id] = out.size();
      out.push_back(w);
    } else if (w.kind == "done") {
      if (files.count(id)) out[files[id]].done = true;
    } else if (w.kind == "dir") {
      out.push_back(w);
    } else if (w.kind == "keep") {
      w.disk = "";
      out.push_back(w);
    }
  }
  return out;
}

}  // namespace undo_model
