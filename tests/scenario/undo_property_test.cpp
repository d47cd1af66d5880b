// undo_property_test.cpp - install --undo against random start states, random
// answers, random changes by the user, and kills of the installation and of
// the undo: whatever happened, the drives end as they started plus exactly
// the user's changes the undo must keep, and every change it keeps is named.
//
// Seeded: UNDO_PROPERTY_SEED (the run's seed), UNDO_PROPERTY_TRIALS (how
// many), UNDO_PROPERTY_ONLY (one trial, to replay a failure),
// UNDO_PROPERTY_THREADS (trials run side by side).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <random>
#include <thread>

#include "changer_run.h"
#include "undo_model.h"

namespace {

namespace fs = std::filesystem;
using namespace undo_model;

unsigned long env_number(const char* name, unsigned long fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtoul(v, nullptr, 10) : fallback;
}

// ---- Runs of the binary, each with its own state directory ----------------------------------

std::string shell_word(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

struct ran {
  int status = -1;  // 128 + 9 when killed, 124 when it hung
  std::string out;  // standard output
};

// Trials run in threads, so the run is started here rather than through
// run_install: each trial's records go to its own XDG_STATE_HOME.
ran run_in(const std::string& world, std::vector<std::string> args, const std::string& keys, const std::string& tag) {
  write_file(world + "/keys-" + tag, keys);
  args.insert(args.end(), {"--keys", world + "/keys-" + tag, "--screen", world + "/screen-" + tag});
  std::string cmd = "cd " + shell_word(world) + " && XDG_STATE_HOME=" + shell_word(world + "/state") +
                    " timeout -s TERM 120 " + shell_word(INSTALL_BIN);
  for (const std::string& a : args) cmd += " " + shell_word(a);
  cmd += " 2>" + shell_word(world + "/err-" + tag) + " </dev/null";
  ran r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[4096];
  for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : WIFSIGNALED(st) ? 128 + WTERMSIG(st) : -1;
  return r;
}


// ---- The start state ----------------------------------------------------------------------

struct item {
  std::string path;  // under the world, host case
  char type = 'f';
  std::string bytes;
  long long sec = 0;
  long nsec = 0;
};

void set_time(const std::string& path, long long sec, long nsec) {
  struct timespec ts[2] = {{time_t(sec), nsec}, {time_t(sec), nsec}};
  utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW);
}

enum class output { hard_disk, folders, images };
const char* const output_names[] = {"the hard disk", "working disk folders", "working disk images"};

struct start {
  output out = output::hard_disk;
  int group = 0, option = 0;  // menu entries
  std::vector<item> items;    // C: and the outside folder
};

// A date with nanoseconds, now and then before 1980.
void random_date(std::mt19937_64& rng, item& it) {
  bool early = rng() % 3 == 0;
  long long lo = early ? 86400 : 315532800 + 86400, hi = early ? 315532800 - 86400 : 1600000000;
  it.sec = lo + (long long)(rng() % (unsigned long long)(hi - lo));
  it.nsec = rng() % 2 ? long(rng() % 1000000000) : 0;
}

start make_start(std::mt19937_64& rng, unsigned trial, bool images_ok) {
  start s;
  unsigned combo = trial % 27;  // every output, group and option over 27 trials
  s.out = output(combo / 9);
  if (s.out == output::images && !images_ok) s.out = output::folders;
  s.group = int(combo / 3 % 3);
  s.option = int(combo % 3);
  auto add = [&](const std::string& p, const std::string& bytes) {
    item it;
    it.path = p;
    it.bytes = bytes;
    random_date(rng, it);
    s.items.push_back(it);
  };
  auto chance = [&](int percent) { return int(rng() % 100) < percent; };
  auto name = [&](const std::string& n) {
    std::string low = n;
    for (char& c : low) c = char(std::tolower(static_cast<unsigned char>(c)));
    return chance(30) ? low : n;
  };
  for (const char* f : {"AUTOEXEC.BAT", "CONFIG.SYS"}) {
    int r = int(rng() % 10);
    std::string text = std::string(f) == "CONFIG.SYS" ? "FILES=10\r\nDEVICE=C:\\DOS\\HIMEM.SYS\r\n"
                                                      : "@ECHO OFF\r\nPROMPT $P$G\r\nPATH=C:\\DOS\r\n";
    if (r < 3) continue;
    add("c/" + name(f), r < 5 ? "" : text);
  }
  for (const char* f : {"AUTOEXEC.BAK", "CONFIG.BAK", "AUTOEXEC.$$$", "CONFIG.$$$", "TEMP.$$$"})
    if (chance(std::string(f).find('$') == std::string::npos ? 35 : 15))
      add("c/" + name(f), "the user's old " + std::string(f) + "\r\n");
  if (chance(50)) add("c/LETTERS/MINE.TXT", "my own letter\r\n");
  if (chance(35)) {
    std::string dir = "c/" + name("STARLITE");
    if (chance(60)) add(dir + "/README.TXT", "the user's own notes\r\n");
    if (chance(30)) add(dir + "/STAR.COM", "the user's own program");
    if (chance(60)) add(dir + "/NOTES.TXT", "kept by the user\r\n");
    if (chance(20)) add(dir + "/TEMP.$$$", "the user's temporary file\r\n");
    if (chance(30)) add(dir + "/" + name("DRIVERS") + "/MYDRV.PRD", "the user's printer driver\r\n");
  }
  add("o/TARGET.TXT", "a file outside every drive\r\n");
  return s;
}

// ---- One world: the drives of one run of installation and undo --------------------------------

struct world {
  std::string root, scratch;  // the drives' parent; where images are copied out
  output out = output::hard_disk;
  int views = 0;

  std::string at(const std::string& rel) const { return root + "/" + rel; }

  std::vector<std::string> drives(bool undo) const {
    std::vector<std::string> d = {"--drive", "A=" + changer::disks + "/disk1,ro", "--drive",
                                  "A=" + changer::disks + "/disk2,ro", "--changer", "A"};
    if (out == output::folders)
      d.insert(d.end(), {"--drive", "B=" + at("b1") + ",size=1440K", "--drive", "B=" + at("b2") + ",size=1440K",
                         "--changer", "B"});
    if (out == output::images)
      d.insert(d.end(), {"--drive", "B=" + at("w1.img") + (undo ? "" : ",new"), "--drive",
                         "B=" + at("w2.img") + (undo ? "" : ",new"), "--changer", "B"});
    d.insert(d.end(), {"--drive", "C=" + at("c")});
    return d;
  }

  void make(const start& s) {
    out = s.out;
    for (const char* d : {"c", "o", "state"}) fs::create_directories(at(d));
    if (out == output::folders) fs::create_directories(at("b1")), fs::create_directories(at("b2"));
    for (const item& it : s.items) {
      fs::create_directories(parent_of(at(it.path)));
      write_file(at(it.path), it.bytes);
      set_time(at(it.path), it.sec, it.nsec);
    }
  }

  // Every drive and the outside folder; an image's files as mtools copies
  // them out (bytes, names, dates to the second).
  tree view() {
    tree t;
    for (const char* m : {"c", "o"}) walk(at(m), m, t);
    if (out == output::folders)
      for (const char* m : {"b1", "b2"}) walk(at(m), m, t);
    if (out == output::images)
      for (int n : {1, 2}) {
        std::string img = at("w" + std::to_string(n) + ".img");
        if (!host_exists(img)) continue;
        // A fresh folder each time: mcopy -n keeps what an earlier view left.
        std::string dir = scratch + "/view" + std::to_string(views++) + "/b" + std::to_string(n);
        std::error_code ec;
        fs::remove_all(dir, ec);
        fs::create_directories(dir);
        changer::sh("mcopy -s -m -n -i " + shell_word(img) + " '::*' " + shell_word(dir + "/"));
        walk(dir, "b" + std::to_string(n), t);
      }
    return t;
  }

  std::string record() const {
    std::error_code ec;
    for (auto it = fs::directory_iterator(at("state/dosinstall"), ec); !ec && it != fs::directory_iterator(); ++it)
      if (it->path().extension() == ".rec") return read_file(it->path().string());
    return "";
  }
};

// ---- What the undo must leave -----------------------------------------------------------------

// The folded key of a DOS path on a medium: "c/STARLITE/STAR.COM".
std::string key_of(const std::string& medium, const std::string& dos) {
  std::string k = medium;
  for (size_t i = 2; i < dos.size(); i++) k += dos[i] == '\\' ? '/' : char(std::toupper((unsigned char)dos[i]));
  while (!k.empty() && k.back() == '/') k.pop_back();
  return k;
}

// The working disk medium whose DISK.ID names the label, in a view, as the
// undo reads it: three lines (CR and ^Z dropped), the label the third,
// whatever the case; a DISK.ID cut off before its third line names none.
std::string medium_of(const tree& t, const std::string& label) {
  for (const char* m : {"b1", "b2"}) {
    const node* id = find(t, std::string(m) + "/DISK.ID");
    if (!id || id->type != 'f') continue;
    std::vector<std::string> lines;
    std::istringstream in(id->bytes);
    for (std::string line; lines.size() < 3 && std::getline(in, line);) {
      while (!line.empty() && (line.back() == '\r' || line.back() == 0x1A)) line.pop_back();
      lines.push_back(line);
    }
    if (lines.size() == 3 && upper(lines[2]) == upper(label)) return m;
  }
  return "";
}

std::string medium_for(const tree& t, const written& w) {
  if (w.path.size() < 2 || w.path[1] != ':') return "";
  if (w.path[0] == 'C') return "c";
  return w.disk.empty() ? "" : medium_of(t, w.disk);
}

bool restored_name(const std::string& k) {
  std::string name = k.substr(k.rfind('/') + 1);
  if (name == "TEMP.$$$") return true;
  if (parent_of(k) != "c") return false;
  for (const char* s : {"AUTOEXEC.BAT", "CONFIG.SYS", "AUTOEXEC.BAK", "CONFIG.BAK", "AUTOEXEC.$$$", "CONFIG.$$$"})
    if (name == s) return true;
  return false;
}

struct expectation {
  tree want;
  std::map<std::string, std::string> kept;  // DOS paths a "kept" line must name, and its reason ("" any)
};

// The start-up file a backup or .$$$ on C:'s root goes with ("" none).
std::string startup_of(const std::string& k) {
  for (const char* base : {"c/AUTOEXEC", "c/CONFIG"})
    for (const char* ext : {".BAK", ".$$$"})
      if (k == std::string(base) + ext) return std::string(base) + (base[2] == 'A' ? ".BAT" : ".SYS");
  return "";
}

// The start, the installation's overwrites of files that were there, and
// every change the user made to what the installation left; passed-over
// media stay as they are.
expectation expect(const tree& s0, const tree& s1, const tree& s2, const std::vector<written>& rec,
                   const std::set<std::string>& passed, const std::set<std::string>& removable) {
  expectation e;
  std::set<std::string> keys, existed, saved;
  for (const tree* t : {&s0, &s1, &s2})
    for (const auto& [k, n] : *t) keys.insert(k);
  for (const written& w : rec) {
    if (w.kind == "file" && w.existed) existed.insert(key_of(medium_for(s1, w), w.path));
    if (w.kind == "keep") saved.insert(key_of("c", w.path));
  }
  // A start-up file of the edit's that the user changed since, and so keeps.
  auto changed_by_user = [&](const std::string& k) {
    return saved.count(k) && find(s2, k) && find(s2, k)->type == 'f' && !same(find(s1, k), find(s2, k));
  };
  std::map<std::string, std::string> reason;  // why a kept path is kept, where the rule names it
  for (const std::string& k : keys) {
    const node* was = find(s0, k);
    const node* left = find(s1, k);
    const node* now = find(s2, k);
    const node* w = was;
    std::string startup = startup_of(k);
    bool edited_trio = saved.count(k) && saved.count(startup_of(k).empty() ? k : startup_of(k));
    if (passed.count(k.substr(0, k.find('/')))) w = now;
    else if (removable.count(k)) w = nullptr;
    // Nothing at a start-up trio's name is one of the states the edit
    // leaves (it removes the old backup first): the file before comes back.
    else if (edited_trio && !now) w = was;
    else if (!same(left, now)) w = now;  // the user's change
    // The backup beside a start-up file the user changed holds that file as
    // it was before, its only copy: it stays as the installation left it.
    else if (edited_trio && k.substr(k.size() - 4) == ".BAK" && changed_by_user(startup) && now->type == 'f') {
      w = now;
      reason[k] = "the backup beside a changed C:\\" + startup.substr(2);
    }
    else if (restored_name(k)) w = was;  // saved by the installation, or never its own
    // Its old bytes were never kept; an installation killed after it removed
    // the old file and before it made its own left nothing there.
    else if (existed.count(k) && (!left || left->type == 'f')) w = left;
    if (w) e.want[k] = *w;
  }
  // A directory that holds what stays stays.
  for (auto it = e.want.rbegin(); it != e.want.rend(); ++it)
    for (std::string p = parent_of(it->first); p.find('/') != std::string::npos; p = parent_of(p))
      if (!e.want.count(p))
        for (const tree* t : {&s2, &s1, &s0})
          if (const node* n = find(*t, p)) {
            e.want[p] = *n;
            break;
          }
  for (const written& w : rec) {
    std::string m = medium_for(s1, w);
    if (m.empty() || passed.count(m)) continue;
    std::string k = key_of(m, w.path);
    const node* n = find(e.want, k);
    if (n && !same(n, find(s0, k))) e.kept[w.path] = reason.count(k) ? reason[k] : "";
  }
  return e;
}

// ---- The user's changes -----------------------------------------------------------------------

enum class change {
  edit_size, edit_same_size, edit_same_crc, touch, remove, add_in_dir, dir_to_link, file_to_link, read_only,
  edit_startup, remove_bak, edit_bak, user_temp, file_for_dir, lower_case, fifo, count
};
const char* const change_names[] = {"edit (other size)", "edit (same size)", "edit (same size and CRC-16)",
                                    "touch", "delete", "add a file in a directory", "directory to a link",
                                    "file to a link", "read-only", "edit a start-up file", "delete a .BAK",
                                    "edit a .BAK", "the user's .$$$", "a file for a directory", "rename to lower case",
                                    "a FIFO"};

unsigned crc_step(unsigned crc, unsigned char b) {
  crc ^= unsigned(b) << 8;
  for (int i = 0; i < 8; i++) crc = (crc & 0x8000) ? ((crc << 1) ^ 0x1021) & 0xFFFF : (crc << 1) & 0xFFFF;
  return crc;
}

// Other bytes of the same size and the same CRC-16: one byte changed, and
// the last two searched so that the CRC's state after them is the old one.
std::string same_crc(std::string bytes, size_t at) {
  unsigned target = crc16(bytes);
  bytes[at] = char(bytes[at] ^ 0x5A);
  size_t n = bytes.size();
  unsigned s = 0xFFFF;
  for (size_t i = 0; i + 2 < n; i++) s = crc_step(s, (unsigned char)bytes[i]);
  for (unsigned a = 0; a < 256; a++)
    for (unsigned b = 0; b < 256; b++)
      if (crc_step(crc_step(s, (unsigned char)a), (unsigned char)b) == target) {
        bytes[n - 2] = char(a);
        bytes[n - 1] = char(b);
        return bytes;
      }
  return bytes;
}

struct made_change {
  change what;
  std::string key;  // folded
};

// Applies up to a few changes to what the installation left (folders only),
// each on an entry no other change touched; the changes and the entries
// whose identity still holds (removed all the same).
std::vector<made_change> change_things(std::mt19937_64& rng, world& w, const tree& s1, const std::vector<written>& rec,
                                       std::set<std::string>& removable) {
  std::vector<made_change> done;
  std::vector<std::string> files, dirs;  // keys of finished installed files and made directories
  std::map<std::string, bool> was_there;
  for (const written& r : rec) {
    std::string m = medium_for(s1, r);
    if (m.empty() || (m != "c" && w.out != output::folders)) continue;
    std::string k = key_of(m, r.path);
    const node* n = find(s1, k);
    if (!n) continue;
    std::string name = k.substr(k.rfind('/') + 1);
    if (r.kind == "file" && r.done && n->type == 'f' && name != "DISK.ID" && !restored_name(k))
      files.push_back(k), was_there[k] = r.existed;
    if (r.kind == "dir" && n->type == 'd') dirs.push_back(k);
  }
  std::set<std::string> used;
  auto free_of = [&](const std::string& k) {
    for (const std::string& u : used)
      if (u == k || u.rfind(k + "/", 0) == 0 || k.rfind(u + "/", 0) == 0) return false;
    return true;
  };
  auto host = [&](const std::string& k) {  // the host path of a key in s1
    std::string p = w.root, part;
    for (std::string at = k, sofar; !at.empty();) {
      size_t cut = at.find('/');
      part = at.substr(0, cut);
      sofar += (sofar.empty() ? "" : "/") + part;
      const node* n = find(s1, sofar);
      p += "/" + (n ? n->name : part);
      at = cut == std::string::npos ? "" : at.substr(cut + 1);
    }
    return p;
  };
  auto pick = [&](const std::vector<std::string>& from, bool only_new) -> std::string {
    std::vector<std::string> ok;
    for (const std::string& k : from)
      if (free_of(k) && !(only_new && was_there[k])) ok.push_back(k);
    return ok.empty() ? "" : ok[rng() % ok.size()];
  };
  auto root_file = [&](const std::string& name) -> std::string {
    const node* n = find(s1, "c/" + name);
    return n && n->type == 'f' && free_of("c/" + name) ? "c/" + name : "";
  };
  unsigned count = unsigned(rng() % 5);
  for (unsigned i = 0; i < count; i++) {
    change c = change(rng() % unsigned(change::count));
    std::string k;
    switch (c) {
      case change::edit_size: case change::edit_same_size: case change::touch: case change::remove:
      case change::file_to_link: case change::fifo:
        k = pick(files, false);
        break;
      case change::edit_same_crc: case change::read_only: case change::lower_case:
        k = pick(files, true);
        break;
      case change::add_in_dir: case change::dir_to_link: case change::file_for_dir:
        k = pick(dirs, false);
        break;
      case change::edit_startup:
        k = root_file(rng() % 2 ? "AUTOEXEC.BAT" : "CONFIG.SYS");
        break;
      case change::remove_bak: case change::edit_bak:
        k = root_file(rng() % 2 ? "AUTOEXEC.BAK" : "CONFIG.BAK");
        break;
      case change::user_temp: {
        std::string d = dirs.empty() || rng() % 2 ? "c" : dirs[rng() % dirs.size()];
        k = d + "/" + (d == "c" && rng() % 2 ? "CONFIG.$$$" : "TEMP.$$$");
        if (!free_of(k) || find(s1, k)) k.clear();
        break;
      }
      default:
        break;
    }
    if (k.empty()) continue;
    used.insert(k);
    std::string p = k.find('/') == std::string::npos ? w.at(k) : host(k);
    const node* n = find(s1, k);
    std::string bytes = n ? n->bytes : "";
    switch (c) {
      case change::edit_size: case change::edit_startup: case change::edit_bak:
        write_file(p, bytes + "REM changed by the user\r\n");
        break;
      case change::edit_same_size:
        bytes[rng() % bytes.size()] ^= 0x20;
        write_file(p, bytes);
        set_time(p, n->sec, n->nsec);  // only the bytes tell it
        break;
      case change::edit_same_crc:
        if (bytes.size() < 4) continue;
        write_file(p, same_crc(bytes, rng() % (bytes.size() - 2)));
        set_time(p, n->sec, n->nsec);
        break;
      case change::touch:
        if (rng() % 2) set_time(p, n->sec, long((n->nsec + 1 + long(rng() % 999)) % 1000000000));  // within the second
        else set_time(p, n->sec + 86400, n->nsec);
        break;
      case change::remove: case change::remove_bak:
        fs::remove(p);
        break;
      case change::add_in_dir:
        write_file(p + "/MINE.TXT", "the user's file in the product's directory\r\n");
        break;
      case change::dir_to_link: {
        std::string mine = w.at("c/MYFILES" + std::to_string(i));
        fs::create_directories(mine);
        write_file(mine + "/A.TXT", "one of the user's files\r\n");
        write_file(mine + "/B.TXT", "another of the user's files\r\n");
        fs::remove_all(p);
        fs::create_symlink(mine, p);
        break;
      }
      case change::file_to_link:
        fs::remove(p);
        fs::create_symlink(w.at("o/TARGET.TXT"), p);
        break;
      case change::read_only:
        chmod(p.c_str(), 0444);
        removable.insert(k);
        break;
      case change::user_temp:
        write_file(p, "the user's own temporary file\r\n");
        break;
      case change::file_for_dir:
        fs::remove_all(p);
        write_file(p, "a file of the user's where a directory was\r\n");
        break;
      case change::lower_case: {
        std::string low = p.substr(p.rfind('/') + 1);
        for (char& ch : low) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        fs::rename(p, parent_of(p) + "/" + low);
        removable.insert(k);  // the same file to DOS, its identity whole
        break;
      }
      case change::fifo:
        fs::remove(p);
        mkfifo(p.c_str(), 0644);
        break;
      default:
        break;
    }
    done.push_back({c, k});
  }
  return done;
}

// ---- The undo's list --------------------------------------------------------------------------

struct listing {
  std::vector<std::string> lines;  // every "undo: " line
  std::map<std::string, std::set<std::string>> kept;  // the paths of "kept" lines, with their reasons
  std::set<std::string> passed;    // the labels of disks passed over
  std::set<std::string> absent;    // the labels of disks on no image (nothing of them reached one)
  std::string malformed;           // the first line in no known form
};

listing list_of(const std::string& out) {
  listing l;
  std::istringstream in(out);
  for (std::string s; std::getline(in, s);) {
    if (s.rfind("undo: ", 0) != 0) continue;
    l.lines.push_back(s);
    bool ok = s == "undo: complete" || s == "undo: ended before its work was complete";
    for (const char* head : {"undo: removed ", "undo: given back ", "undo: not found ",
                             "undo: another installation's record edits "})
      ok = ok || (s.rfind(head, 0) == 0 && s.size() > std::string(head).size());
    // The count of what was kept, by reason: "undo: kept 3: 2 changed ..., 1 not empty".
    size_t digits = std::min(s.find_first_not_of("0123456789", 11), s.size());
    if (s.rfind("undo: kept ", 0) == 0 && digits > 11 && (digits == s.size() || s.compare(digits, 2, ": ") == 0))
      ok = true;
    const std::string nowhere = "undo: not found working disk \"";
    if (s.rfind(nowhere, 0) == 0) {
      size_t q = s.find('"', nowhere.size());
      if (q != std::string::npos) l.absent.insert(s.substr(nowhere.size(), q - nowhere.size()));
    }
    const std::string over = "undo: passed over working disk \"";
    if (s.rfind(over, 0) == 0 && s.size() > over.size() && s.back() == '"') {
      l.passed.insert(s.substr(over.size(), s.size() - over.size() - 1));
      ok = true;
    }
    if (s.rfind("undo: kept ", 0) == 0 && s.back() == ')') {
      size_t open = s.rfind(" (");
      if (open != std::string::npos && open > 11) {
        l.kept[s.substr(11, open - 11)].insert(s.substr(open + 2, s.size() - open - 3));
        ok = true;
      }
    }
    if (!ok && l.malformed.empty()) l.malformed = s;
  }
  return l;
}

// ---- A trial ----------------------------------------------------------------------------------

struct tally {
  unsigned trials = 0, install_kills = 0, undo_kills = 0, runs = 0, matched = 0, plays = 0;
  std::vector<std::pair<std::string, std::string>> violations;  // kind, message
  std::map<std::string, unsigned> changes;                       // the user's changes made, by kind
};

const char undo_keys[] = "{Enter}y";

struct trial {
  unsigned long seed;
  unsigned index;
  bool images_ok;
  tally& t;
  std::mt19937_64 rng;
  std::string where;  // seed, trial, configuration and kills, for every message

  trial(unsigned long s, unsigned i, bool img, tally& out) : seed(s), index(i), images_ok(img), t(out) {
    std::seed_seq seq{(unsigned)(s & 0xFFFFFFFF), (unsigned)(s >> 32), i};
    rng.seed(seq);
  }

  void violation(const std::string& kind, const std::string& what) {
    t.violations.push_back({kind, "seed " + std::to_string(seed) + ", trial " + std::to_string(index) + " (" + where +
                                      "): " + kind + ": " + what + "\n  replay: UNDO_PROPERTY_SEED=" +
                                      std::to_string(seed) + " UNDO_PROPERTY_ONLY=" + std::to_string(index) +
                                      " tests/test_scenario --gtest_filter='UndoProperty.*'"});
  }

  ran install(world& w, unsigned kill, const std::string& count, const start& s) {
    std::vector<std::string> args = w.drives(false);
    if (kill) args.insert(args.end(), {"--kill-at", std::to_string(kill)});
    if (!count.empty()) args.insert(args.end(), {"--count-calls", count});
    std::string keys = changer::questions(s.group, s.option, s.out == output::hard_disk ? "" : "{Up}") + changer::rest;
    t.runs++;
    return run_in(w.root, args, keys, "install");
  }

  ran undo(world& w, unsigned kill, const std::string& count, unsigned passes, unsigned n) {
    std::vector<std::string> args = w.drives(true);
    args.insert(args.end(), {"--undo", "Starlight Writer"});
    if (kill) args.insert(args.end(), {"--kill-at", std::to_string(kill)});
    if (!count.empty()) args.insert(args.end(), {"--count-calls", count});
    std::string keys = undo_keys;
    for (unsigned i = 0; i < passes; i++) keys += "{Esc}y";  // pass over a disk that is not there
    t.runs++;
    return run_in(w.root, args, keys + "{Enter}", "undo" + std::to_string(n));
  }

  // Installation (killed at install_kill unless 0), the user's changes,
  // the undo killed at each of undo_kills, then undone until complete;
  // the drives checked against the model.  The calls the undo made in its
  // last run go to *undo_calls when asked.
  void play(world& w, const start& s, unsigned install_kill, std::vector<unsigned> undo_kills, bool changes,
            unsigned* install_calls, unsigned* undo_calls) {
    w.make(s);
    tree s0 = w.view();
    ran in = install(w, install_kill, install_calls ? w.at("install.calls") : "", s);
    if (install_kill && in.status == 128 + 9) t.install_kills++;
    else if (in.status == 124 || in.status >= 128) return violation("installation", "status " + std::to_string(in.status));
    if (install_calls) *install_calls = calls_in(read_file(w.at("install.calls")));
    tree s1 = w.view();
    std::vector<written> rec = read_record(w.record());
    std::set<std::string> removable;
    std::vector<made_change> made;
    if (changes) made = change_things(rng, w, s1, rec, removable);
    for (const made_change& c : made) {
      where += "; " + std::string(change_names[int(c.what)]) + " " + c.key;
      t.changes[change_names[int(c.what)]]++;
    }
    tree s2 = w.view();
    // A working disk whose DISK.ID no medium holds as the undo will read it
    // (an image killed before its first write-back is blank) is asked for,
    // and passed over; a medium no label names is left as it is.
    std::set<std::string> labels, passed;
    for (const written& r : rec)
      if (!r.disk.empty() && medium_of(s2, r.disk).empty()) labels.insert(r.disk);
    if (!labels.empty())
      for (const char* m : {"b1", "b2"}) {
        bool known = false;
        for (const written& r : rec) known = known || (!r.disk.empty() && medium_of(s2, r.disk) == m);
        if (!known) passed.insert(m);
      }
    // On images the undo knows a disk no image holds got none of its files:
    // it is not asked for, and the list says so.
    bool on_images = s.out == output::images;
    unsigned undo_kills_before = t.undo_kills;
    unsigned passes = on_images ? 0 : unsigned(labels.size());
    std::set<std::string> absent;
    unsigned n = 0;
    std::map<std::string, std::set<std::string>> kept;  // every run's kept paths and reasons
    listing last;
    bool finished = false;  // a run the kill did not reach may have ended the undo
    for (unsigned k : undo_kills) {
      if (finished) break;
      ran u = undo(w, k, "", passes, n++);
      if (u.status == 128 + 9) {
        t.undo_kills++;
        continue;
      }
      last = list_of(u.out);
      for (const auto& [p, why] : last.kept) kept[p].insert(why.begin(), why.end());
      absent.insert(last.absent.begin(), last.absent.end());
      finished = !last.lines.empty() && last.lines.back() == "undo: complete";
    }
    for (int i = 0; i < 3 && !finished; i++) {
      ran u = undo(w, 0, undo_calls ? w.at("undo.calls") : "", passes, n++);
      if (u.status == 124 || u.status >= 128) return violation("undo", "status " + std::to_string(u.status) + "\n" + u.out);
      if (undo_calls) *undo_calls = calls_in(read_file(w.at("undo.calls")));
      last = list_of(u.out);
      for (const auto& [p, why] : last.kept) kept[p].insert(why.begin(), why.end());
      absent.insert(last.absent.begin(), last.absent.end());
      if (!last.malformed.empty()) violation("list form", "the line \"" + last.malformed + "\"");
      if (last.lines.empty() || last.lines.back() != "undo: ended before its work was complete") break;
    }
    // With a disk passed over the undo cannot end its work, and says so.
    std::string want_end = passed.empty() || on_images ? "undo: complete" : "undo: ended before its work was complete";
    if (!rec.empty() && (last.lines.empty() || last.lines.back() != want_end))
      violation("list end", "the last list ends with \"" + (last.lines.empty() ? "" : last.lines.back()) + "\"");
    // Each disk no medium names is passed over, and only those.
    // A run killed after it found a disk on no image told nobody: the next
    // takes the disk as done.
    bool killed = t.undo_kills > undo_kills_before;
    bool told_all = killed ? std::includes(labels.begin(), labels.end(), absent.begin(), absent.end()) : absent == labels;
    if (on_images && !rec.empty() && !labels.empty() && !told_all)
      violation("passed over", std::to_string(labels.size()) + " disks on no image, " + std::to_string(absent.size()) +
                                   " listed as not found");
    if (!on_images && !rec.empty() && last.passed != labels) {
      std::string names;
      for (const std::string& l : last.passed) names += " \"" + l + "\"";
      violation("passed over", std::to_string(labels.size()) + " disks not found, the list passes over" +
                                   (names.empty() ? " none" : names));
    }
    tree end = w.view();
    expectation e = expect(s0, s1, s2, rec, passed, removable);
    std::set<std::string> keys;
    for (const tree* x : {&e.want, &end})
      for (const auto& [k, v] : *x) keys.insert(k);
    // Each differing path is told by what it is and how it differs, the
    // first of each kind in full.
    std::set<std::string> told;
    t.plays++;
    t.matched += e.want == end;
    for (const std::string& k : keys) {
      const node* want = find(e.want, k);
      const node* have = find(end, k);
      if (same(want, have)) continue;
      std::string role = "an installed entry";
      for (const made_change& c : made) {
        bool below = k.rfind(c.key + "/", 0) == 0;
        bool replaced = c.what == change::dir_to_link || c.what == change::file_for_dir;
        if (k == c.key || (below && replaced) || (c.what == change::add_in_dir && k == c.key + "/MINE.TXT"))
          role = std::string("changed by the user (") + change_names[int(c.what)] + ")";
      }
      if (role == "an installed entry") {
        if (restored_name(k)) role = "a start-up or .$$$ file";
        else if (find(s0, k)) role = same(find(s0, k), find(s1, k)) ? "the user's own entry" : "a file there before";
      }
      std::string how = !want ? "left behind" : !have ? "lost" : want->type != have->type ? "of another type"
                        : want->name != have->name ? "with another name" : want->bytes != have->bytes ? "with other bytes"
                        : want->writable != have->writable ? "with another write bit" : "with another time";
      std::string kind = "state: " + role + ", " + how;
      if (!told.insert(kind).second) continue;
      violation(kind, k + ": want " + describe(want) + ", have " + describe(have) + " (at the start " +
                          describe(find(s0, k)) + ", after the installation " + describe(find(s1, k)) +
                          ", before the undo " + describe(find(s2, k)) + ")");
    }
    for (const auto& [p, why] : e.kept)
      if (!kept.count(p)) violation("kept line", "no \"undo: kept " + p + " (...)\" line");
      else if (!why.empty() && !kept[p].count(why))
        violation("kept reason", "no \"undo: kept " + p + " (" + why + ")\" line, only " + *kept[p].begin());
  }

  void go(const std::string& base) {
    start s = make_start(rng, index, images_ok);
    where = std::string("onto ") + output_names[int(s.out)] + ", group " + std::to_string(s.group) + ", option " +
            std::to_string(s.option);
    // A run that nothing kills gives the calls to sweep over.
    world ref{base + "/ref", base + "/scratch-ref"};
    unsigned calls = 0, undo_calls = 0;
    std::string plain = where;
    where += ", nothing killed, no changes";
    play(ref, s, 0, {}, false, &calls, &undo_calls);
    where = plain;
    auto sweep = [&](unsigned total) -> unsigned {
      if (total < 4) return 1 + unsigned(rng() % (total ? total : 1));
      if (rng() % 4 == 0) {  // the first and the last few
        unsigned edge = unsigned(rng() % 3);
        return rng() % 2 ? 1 + edge : total - edge;
      }
      return 1 + unsigned(rng() % total);
    };
    unsigned kill = rng() % 5 == 0 ? 0 : sweep(calls);
    std::vector<unsigned> undo_kills;
    for (unsigned i = 0, n = unsigned(rng() % 3); i < n; i++) undo_kills.push_back(sweep(undo_calls));
    where += ", installation killed at " + (kill ? std::to_string(kill) + " of " + std::to_string(calls) : "none") +
             ", undo killed at";
    for (unsigned k : undo_kills) where += " " + std::to_string(k);
    if (undo_kills.empty()) where += " none";
    where += " of " + std::to_string(undo_calls);
    world main{base + "/main", base + "/scratch-main"};
    play(main, s, kill, undo_kills, true, nullptr, nullptr);
    t.trials++;
  }
};

TEST(UndoProperty, TheUndoLeavesTheStartAndTheUsersChanges) {
  ASSERT_TRUE(host_exists(changer::disks + "/disk1/INSTALL.DAT")) << "build the example_disks target";
  unsigned long seed = env_number("UNDO_PROPERTY_SEED", 19920601);
  unsigned trials = unsigned(env_number("UNDO_PROPERTY_TRIALS", 1620));
  long only = std::getenv("UNDO_PROPERTY_ONLY") ? long(env_number("UNDO_PROPERTY_ONLY", 0)) : -1;
  unsigned threads = unsigned(env_number("UNDO_PROPERTY_THREADS", std::min(8u, std::max(1u, std::thread::hardware_concurrency()))));
  bool images_ok = have_command("mcopy");
  temp_dir tmp;
  std::atomic<unsigned> next{only >= 0 ? unsigned(only) : 0};
  unsigned end = only >= 0 ? unsigned(only) + 1 : trials;
  std::vector<tally> tallies(threads);
  std::vector<std::thread> pool;
  for (unsigned th = 0; th < threads; th++)
    pool.emplace_back([&, th] {
      for (unsigned i; (i = next++) < end;) {
        // A replayed trial's drives are kept to be looked at.
        std::string base = only < 0 ? tmp.path + "/t" + std::to_string(i)
                                    : (fs::temp_directory_path() / ("undo-property-" + std::to_string(seed) + "-" +
                                                                    std::to_string(i))).string();
        std::error_code ec;
        fs::remove_all(base, ec);
        fs::create_directories(base);
        trial(seed, i, images_ok, tallies[th]).go(base);
        if (only < 0) fs::remove_all(base, ec);
        else std::cout << "trial kept in " << base << "\n";
      }
    });
  for (std::thread& p : pool) p.join();
  tally all;
  std::map<std::string, unsigned> kinds;
  for (tally& t : tallies) {
    all.trials += t.trials, all.install_kills += t.install_kills, all.undo_kills += t.undo_kills, all.runs += t.runs;
    all.matched += t.matched, all.plays += t.plays;
    for (auto& v : t.violations) all.violations.push_back(v);
    for (const auto& [kind, n] : t.changes) all.changes[kind] += n;
  }
  std::map<std::string, unsigned> shown;
  for (const auto& [kind, message] : all.violations) {
    kinds[kind]++;
    if (shown[kind]++ < 3) ADD_FAILURE() << message;
  }
  std::cout << "undo property: seed " << seed << ", " << all.trials << " trials, " << all.install_kills
            << " installation kill points, " << all.undo_kills << " undo kill points, " << all.runs << " runs, "
            << all.violations.size() << " violations; the drives as the model wants them after " << all.matched
            << " of " << all.plays << " undos\n";
  std::cout << "  the user's changes:";
  for (const auto& [kind, n] : all.changes) std::cout << " " << kind << " " << n << ";";
  std::cout << "\n  violations by kind:\n";
  for (const auto& [kind, n] : kinds) std::cout << "  " << kind << ": " << n << "\n";
  EXPECT_TRUE(all.violations.empty());
}

}  // namespace
