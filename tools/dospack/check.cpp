// check.cpp - dospack check: a product verified before it ships.
//
// The product's INSTALL.DAT is read on the PC by the installer's own compile
// pass, so its syntax rules and messages are the installer's.  The pass asks
// nothing: its questions take their answers from here, in turn, so that each
// @GROUP letter and @OPTION value is chosen at least once, on each output
// disk of the capacity table.  Every pass's disk and file records are then
// checked against the disks, on the PC's drive A (DOS looks the names up);
// a report that ends the pass (a syntax or fatal error) stops the check.
#include "check.h"

#include <dirent.h>
#include <errno.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "bios.h"
#include "command.h"
#include "compile/compile.h"
#include "control/error.h"
#include "control/session.h"
#include "dos.h"
#include "fat12.h"
#include "library.h"
#include "machine.h"
#include "project.h"
#include "script/source.h"
#include "script/token.h"
#include "text.h"
#include "ui/screen.h"

namespace {

enum { EXIT_OK = 0, EXIT_FAIL = 1, EXIT_USAGE = 2, DEPTH_MAX = 32, ID_LINE_MAX = 98, CTRL_Z = 0x1A };

// The output disks each selection is read for: the four diskettes and a hard
// disk, so that every @OUT capacity clause is both taken and skipped.
const uint64_t out_capacities[] = {368640, 737280, 1228800, 1474560, 40u * 1024 * 1024};

// One problem found, reported at a line of INSTALL.DAT.
struct finding {
  int line;
  bool error;  // else a warning
  std::string text;
};

// A report of the pass that ends it, thrown from the report hook.
struct stop {
  int line;
  std::string message;
};

// A distribution disk as given.
struct disk {
  std::string path;              // folder or image, as named
  medium m;                      // its medium in drive A
  fat12_geometry g;              // the diskette it is meant for
  std::vector<fat12_node> root;  // its files, as DOS sees them
  bool label = false;            // an image's volume label takes a root entry
};

// One file of a disk, read once.
struct disk_file {
  bool found = false;
  std::vector<uint8_t> data;
};

struct check_state {
  std::vector<finding> found;                  // in the order met
  std::set<std::pair<int, std::string>> seen;  // each problem once, whatever pass meets it
  unsigned pick = 0;                           // the menus take this entry (the last when fewer)
  unsigned widest = 1;                         // most entries of a groups or options menu
  uint64_t largest = 0;                        // bytes of the largest selection
  std::map<std::string, disk_file> files;      // "disk:path" read so far
  std::map<std::string, std::string> members;  // "disk:path:offset": what is wrong with a member
};
check_state cs;

void note(int line, bool error, const std::string& text) {
  if (cs.seen.insert({line, (error ? "e" : "w") + text}).second) cs.found.push_back({line, error, text});
}

// ---- The pass without questions --------------------------------------------

void hook_report(int line, const char* message) { throw stop{line, message}; }

int hook_choose(int block, int count, int initial) {
  if (block == T_GETGROUPS || block == T_GETOPTION) {
    cs.widest = std::max(cs.widest, unsigned(count));
    return int(std::min(cs.pick, unsigned(count - 1)));
  }
  return initial;  // the script's own drive; the disk type its capacity proposes
}

void hook_warn(const char* text) { note(line_number(), false, text); }

const compile_answers quiet{hook_choose, hook_warn};

// The PC with the disks in drive A's changer, the first one in, and an empty
// output disk C of the capacity.
void build_pc(const std::vector<disk>& disks, const std::string& out_dir, uint64_t capacity) {
  static bool connected = false;
  if (!connected) pc_connect();  // DOS and the changer's reads, put together once
  connected = true;
  dos_reset();
  machine_reset();
  bios_reset(3);
  bios_clear_keys();
  machine_exit_throws(true);
  for (const disk& d : disks) machine_add_medium('A', d.m);
  machine_add_medium('C', medium{out_dir, capacity});
  machine_set_current('A', "\\");
  front_end fe;
  fe.wait_key = [] { return false; };  // no key will come: a question would end the run
  machine_set_front_end(fe);
  dos_set_crit_handler(crit_handler);
  video_init();
}

// One compile pass into *p; false after noting the report that ended it.
bool run_pass(const std::vector<disk>& disks, const std::string& out_dir, uint64_t capacity, project* p) {
  build_pc(disks, out_dir, capacity);
  groups_reset();
  try {
    int handle = init_project(p);
    compile(handle, p);
    return true;
  } catch (const stop& s) {
    note(s.line, true, s.message);
  } catch (const machine_exit_error&) {
    note(line_number(), true, "the installation ends here: it waits for an answer that the check cannot give");
  }
  return false;
}

// ---- Files on the disks ------------------------------------------------------

std::string disk_name(size_t i, const disk& d) { return "disk " + std::to_string(i + 1) + " (" + d.path + ")"; }

// A file of the disk in drive A, read through DOS; cached per disk.
const disk_file& read_file(size_t i, const char* name) {
  if (*name == '\\') name++;
  std::string dos = std::string("A:\\") + name;
  disk_file& f = cs.files[std::to_string(i) + ":" + dos];
  if (f.found) return f;
  int h = dos_open(dos.c_str(), DOS_RDONLY);
  if (h < 0) {
    error_text();  // a critical error it raised is no longer pending
    return f;
  }
  uint8_t buf[8192];
  long n;
  while ((n = dos_read(h, buf, sizeof buf)) > 0) f.data.insert(f.data.end(), buf, buf + n);
  dos_close(h);
  f.found = n == 0;
  if (!f.found) f.data.clear();
  return f;
}

// The three lines of a DISK.ID as the installer reads them: a CR is dropped,
// Ctrl-Z ends the file, the first two lines lose their line end (or their last
// character when it is missing), the third only a line feed.  A line longer
// than the installer's line buffer matches nothing: its slot says so.
std::vector<std::string> id_lines(const std::vector<uint8_t>& id, std::vector<bool>* valid) {
  std::vector<std::string> lines;
  std::string cur;
  bool ended = false;
  for (size_t k = 0; k <= id.size() && lines.size() < 3; k++) {
    int c = k < id.size() ? id[k] : -1;
    if (c == CTRL_Z) c = -1;
    if (c == '\r') continue;
    if (c >= 0) cur += char(c);
    if (c == '\n' || (c < 0 && !cur.empty())) {
      bool lf = !cur.empty() && cur.back() == '\n';
      bool final = lines.size() == 2;
      valid->push_back(cur.size() <= ID_LINE_MAX);
      if (lf || !final) cur.pop_back();
      lines.push_back(cur);
      cur.clear();
    }
    if (c < 0) ended = true;
    if (ended) break;
  }
  while (lines.size() < 3) lines.push_back(""), valid->push_back(false);
  return lines;
}

void check_disk_id(const project& p, const disk_rec* d, size_t i, const disk& dk) {
  const disk_file& f = read_file(i, "DISK.ID");
  if (!f.found) return note(d->line, true, disk_name(i, dk) + " has no DISK.ID");
  std::vector<bool> valid;
  std::vector<std::string> lines = id_lines(f.data, &valid);
  const char* want[3] = {p.name ? p.name : "", p.version ? p.version : "", d->label ? d->label : ""};
  bool same = true;
  for (int k = 0; k < 3; k++) same = same && valid[size_t(k)] && strcasecmp(lines[size_t(k)].c_str(), want[k]) == 0;
  if (!same)
    note(d->line, true,
         "the DISK.ID of " + disk_name(i, dk) + " reads \"" + lines[0] + "\", \"" + lines[1] + "\", \"" +
             lines[2] + "\", not the product, version and label \"" + want[0] + "\", \"" + want[1] +
             "\", \"" + want[2] + "\"");
}

std::string diskette_name(const fat12_geometry& g) { return std::to_string(uint32_t(g.sectors) / 2) + "K"; }

// Clusters and root entries, as DOS counts them on the diskette meant.
void check_fit(const disk_rec* d, size_t i, const disk& dk) {
  uint64_t used = fat12_used(dk.g, dk.root);
  uint32_t have = fat12_clusters(dk.g);
  if (used > have)
    note(d->line, true,
         "the files of " + disk_name(i, dk) + " take " + std::to_string(used) + " clusters; a " +
             diskette_name(dk.g) + " diskette has " + std::to_string(have));
  size_t entries = dk.root.size() + (dk.label ? 1 : 0);
  if (entries > dk.g.root_entries)
    note(d->line, true,
         disk_name(i, dk) + " has " + std::to_string(entries) + " entries in its root; a " +
             diskette_name(dk.g) + " diskette's root holds " + std::to_string(dk.g.root_entries));
}

std::string hex4(unsigned v) {
  char buf[8];
  snprintf(buf, sizeof buf, "%04X", v & 0xFFFF);
  return buf;
}

// What is wrong with a member, once per member.
const std::string& member_problem(size_t i, const std::string& name, const std::vector<uint8_t>& data,
                                  const member& m) {
  std::string key = std::to_string(i) + ":" + name + ":" + std::to_string(m.data_pos);
  auto at = cs.members.find(key);
  if (at == cs.members.end()) at = cs.members.emplace(key, check_member(data, m, nullptr)).first;
  return at->second;
}

// A file stored as one compressed member of its own name; its installed size.
uint32_t check_compressed(const file_rec* f, size_t i, const disk_file& df) {
  library lib = library_scan(df.data);
  if (lib.members.empty()) {
    note(f->line, true, std::string(f->name) + " is no compressed file" + (lib.problem.empty() ? "" : ": " + lib.problem));
    return f->size;
  }
  const member& m = lib.members[0];
  if (strcasecmp(m.name.c_str(), f->name) != 0) {
    note(f->line, true, "the header of " + std::string(f->name) + " names another file, " + m.name);
    return m.size;
  }
  const std::string& why = member_problem(i, f->name, df.data, m);
  if (!why.empty()) note(f->line, true, std::string(f->name) + ": " + why);
  return m.size;
}

// A plain file; its installed size.
uint32_t check_plain(const file_rec* f, size_t i, const disk& dk) {
  const disk_file& df = read_file(i, f->name);
  if (!df.found) {
    note(f->line, true, std::string(f->name) + " is not on " + disk_name(i, dk));
    return f->size;
  }
  if (f->flags & FR_DECOMPRESS) return check_compressed(f, i, df);
  uint16_t crc = crc_of(df.data);
  if ((f->flags & FR_CHECK_CRC) && crc != f->crc)
    note(f->line, true,
         "wrong @CRC " + std::to_string(f->crc) + " for " + f->name + ": the file's CRC is " +
             std::to_string(crc) + " (" + hex4(crc) + ")");
  return uint32_t(df.data.size());
}

// A library and its selected members; their installed size.
uint64_t check_library(const file_rec* lib, size_t i, const disk& dk) {
  const disk_file& df = read_file(i, lib->name);
  uint64_t total = 0;
  if (!df.found) {
    note(lib->line, true, "the library " + std::string(lib->name) + " is not on " + disk_name(i, dk));
    for (const file_rec* r = lib->members; r; r = r->next) total += r->size;
    return total;
  }
  library scan = library_scan(df.data);
  if (!scan.problem.empty()) note(lib->line, true, "the library " + std::string(lib->name) + ": " + scan.problem);
  for (const file_rec* r = lib->members; r; r = r->next) {
    const member* m = nullptr;  // the installer takes the last header of the name
    for (const member& h : scan.members)
      if (strcasecmp(h.name.c_str(), r->name) == 0) m = &h;
    if (!m) {
      note(r->line, true, std::string(r->name) + " is not a member of the library " + lib->name);
      total += r->size;
      continue;
    }
    const std::string& why = member_problem(i, lib->name, df.data, *m);
    if (!why.empty()) note(r->line, true, std::string(r->name) + " in the library " + lib->name + ": " + why);
    total += m->size;
  }
  return total;
}

// Where a record is written: its path, and on working diskettes their label.
struct outputs {
  std::map<std::string, int> lines;  // output key -> line of the file that writes it
  std::string label;                 // the working disk now in use
};

void check_output(const project& p, const file_rec* f, outputs* o) {
  std::string name = f->out_name ? f->out_name : "";
  std::string path = (f->flags & FR_ABSOLUTE) ? name : std::string(1, p.out_drive) + ":" + (p.subdir ? p.subdir : "\\") + name;
  path = upper_text(path);
  std::string key = path;
  if (p.flags & PF_REMOVABLE) {
    if (f->out_label) o->label = f->out_label;
    key = o->label + "|" + path;
  }
  auto at = o->lines.find(key);
  if (at != o->lines.end() && !(f->flags & FR_APPEND) && at->second != f->line)
    note(f->line, false,
         path + " is written by line " + std::to_string(at->second) + " too, and this file replaces it");
  o->lines[key] = f->line;
}

// The records of one pass against the disks.
void examine(const project& p, const std::vector<disk>& disks) {
  uint64_t total = 0;
  outputs o;
  size_t i = 0;
  for (const disk_rec* d = p.disks; d; d = d->next, i++) {
    if (i >= disks.size()) {
      note(d->line, true,
           "no disk is given for this @DefineDisk block, disk " + std::to_string(i + 1) + " (" +
               std::to_string(disks.size()) + " given)");
      continue;
    }
    machine_insert('A', int(i));
    check_disk_id(p, d, i, disks[i]);
    check_fit(d, i, disks[i]);
    for (const file_rec* f = d->files; f; f = f->next) {
      if (file_kind(f->flags) == KIND_LIBRARY) {
        total += check_library(f, i, disks[i]);
        for (const file_rec* m = f->members; m; m = m->next) check_output(p, m, &o);
      } else {
        total += check_plain(f, i, disks[i]);
        check_output(p, f, &o);
      }
    }
  }
  cs.largest = std::max(cs.largest, total);
}

// ---- The disks as given ------------------------------------------------------

// A folder's files as DOS sees them: names in upper case, only 8.3 names
// (DOS cannot name the others), sizes for counting clusters.
bool read_tree(const std::string& dir, int depth, std::vector<fat12_node>* out, std::string* err) {
  if (depth > DEPTH_MAX) return *err = dir + ": folders nested too deep for DOS", false;
  DIR* d = opendir(dir.c_str());
  if (!d) return *err = dir + ": " + strerror(errno), false;
  std::vector<std::string> names;
  while (struct dirent* e = readdir(d))
    if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(e->d_name);
  closedir(d);
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    fat12_node node;
    node.name = name_upper(n);
    if (!fat12_name_ok(node.name)) continue;
    std::string path = dir + "/" + n;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      node.dir = true;
      node.attrib = 0x10;
      if (!read_tree(path, depth + 1, &node.children, err)) return false;
    } else if (S_ISREG(st.st_mode)) {
      node.data.resize(size_t(st.st_size));
    } else {
      continue;
    }
    out->push_back(std::move(node));
  }
  return true;
}

bool load_host(const std::string& path, std::vector<uint8_t>* out) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0 && out->size() < (8u << 20)) out->insert(out->end(), buf, buf + n);
  bool ok = !ferror(f);
  fclose(f);
  return ok;
}

// An image's files written out into dir, for the PC to read as a folder
// (the image itself is never opened for writing).  Only 8.3 names are
// written, so no name can leave dir.
bool stage_tree(const std::vector<fat12_node>& nodes, const std::string& dir) {
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  for (const fat12_node& n : nodes) {
    if (!fat12_name_ok(n.name)) continue;
    std::string path = dir + "/" + n.name;
    if (n.dir) {
      if (!stage_tree(n.children, path)) return false;
      continue;
    }
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(n.data.data(), 1, n.data.size(), f) == n.data.size();
    if (fclose(f) != 0) ok = false;
    if (!ok) return false;
  }
  return true;
}

// A disk named on the command line; false after a message.  An image is
// staged under work.
bool open_disk(const std::string& path, const fat12_geometry* meant, const std::string& work, disk* d) {
  d->path = path;
  struct stat st;
  std::string err;
  if (stat(path.c_str(), &st) != 0) {
    fprintf(stderr, "dospack: %s: %s\n", path.c_str(), strerror(errno));
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    d->m = medium{path, 0, true};
    if (!read_tree(path, 0, &d->root, &err)) return fprintf(stderr, "dospack: %s\n", err.c_str()), false;
    if (!meant) fat12_format(1474560, &d->g);
  } else {
    std::vector<uint8_t> bytes;
    std::string label;
    if (!load_host(path, &bytes) || !fat12_read(bytes, &d->g, &d->root, &label, &err)) {
      fprintf(stderr, "dospack: %s: %s\n", path.c_str(), err.empty() ? "not a diskette image" : err.c_str());
      return false;
    }
    if (!stage_tree(d->root, work)) {
      fprintf(stderr, "dospack: %s: cannot be staged in %s: %s\n", path.c_str(), work.c_str(), strerror(errno));
      return false;
    }
    d->m = medium{work, 0, true};
    d->label = !label.empty();
  }
  if (meant) d->g = *meant;
  return true;
}

// --disk-size: 360K, 720K, 1200K (1.2M) or 1440K (1.44M).
bool parse_size(const std::string& s, fat12_geometry* g) {
  static const struct {
    const char* name;
    uint64_t bytes;
  } sizes[] = {{"360K", 368640}, {"720K", 737280}, {"1200K", 1228800}, {"1.2M", 1228800}, {"1440K", 1474560}, {"1.44M", 1474560}};
  for (const auto& z : sizes)
    if (strcasecmp(s.c_str(), z.name) == 0) return fat12_format(z.bytes, g);
  return false;
}

// A new folder of the check's own: the staged images and the output disk.
std::string temp_dir() {
  const char* t = getenv("TMPDIR");
  std::string dir = std::string(t && *t ? t : "/tmp") + "/dospack-check-XXXXXX";
  if (!mkdtemp(dir.data())) return "";
  return dir;
}

void remove_tree(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    if (DIR* d = opendir(path.c_str())) {
      while (struct dirent* e = readdir(d))
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) remove_tree(path + "/" + e->d_name);
      closedir(d);
    }
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

// The passes: every pick of the menus on every output disk; false once a
// report ended one.
bool run_all(const std::vector<disk>& disks, const std::string& out_dir, project* first) {
  for (cs.pick = 0; cs.pick < cs.widest; cs.pick++)
    for (uint64_t capacity : out_capacities) {
      project p{};
      if (!run_pass(disks, out_dir, capacity, &p)) return false;
      examine(p, disks);
      if (cs.pick == 0 && capacity == out_capacities[0]) *first = p;
    }
  return true;
}

int print_findings() {
  std::stable_sort(cs.found.begin(), cs.found.end(),
                   [](const finding& a, const finding& b) { return a.line < b.line; });
  unsigned errors = 0, warnings = 0;
  for (const finding& f : cs.found) {
    printf("INSTALL.DAT:%d: %s: %s\n", f.line, f.error ? "error" : "warning", f.text.c_str());
    (f.error ? errors : warnings)++;
  }
  printf("%u error%s, %u warning%s\n", errors, errors == 1 ? "" : "s", warnings, warnings == 1 ? "" : "s");
  return errors ? EXIT_FAIL : EXIT_OK;
}

}  // namespace

int check_command(const std::vector<std::string>& paths, const std::string& disk_size) {
  if (paths.empty()) return fprintf(stderr, "dospack: check: give the product's disks in order\n"), EXIT_USAGE;
  fat12_geometry meant;
  if (!disk_size.empty() && !parse_size(disk_size, &meant)) {
    fprintf(stderr, "dospack: check: --disk-size %s: a diskette is 360K, 720K, 1200K or 1440K\n", disk_size.c_str());
    return EXIT_USAGE;
  }
  std::string work = temp_dir();
  if (work.empty()) return fprintf(stderr, "dospack: check: no temporary folder: %s\n", strerror(errno)), EXIT_FAIL;
  std::string out_dir = work + "/out";
  if (mkdir(out_dir.c_str(), 0700) != 0) {
    fprintf(stderr, "dospack: check: %s: %s\n", out_dir.c_str(), strerror(errno));
    return remove_tree(work), EXIT_FAIL;
  }
  std::vector<disk> disks(paths.size());
  for (size_t i = 0; i < paths.size(); i++)
    if (!open_disk(paths[i], disk_size.empty() ? nullptr : &meant, work + "/disk" + std::to_string(i + 1), &disks[i]))
      return remove_tree(work), EXIT_FAIL;

  cs = check_state{};
  build_pc(disks, out_dir, out_capacities[0]);
  int status;
  if (dos_getattr("A:\\INSTALL.DAT") < 0) {
    printf("INSTALL.DAT: error: not on the first disk, %s\n", disks[0].path.c_str());
    status = EXIT_FAIL;
  } else {
    set_report_hook(hook_report);
    given_answers = &quiet;
    project first{};
    if (run_all(disks, out_dir, &first) && first.required_line && cs.largest > first.required)
      note(first.required_line, false,
           "@Requires " + std::to_string(first.required) + " is below the " + std::to_string(cs.largest) +
               " bytes that the largest selection installs");
    given_answers = nullptr;
    set_report_hook(nullptr);
    status = print_findings();
  }
  dos_reset();
  machine_reset();
  remove_tree(work);
  return status;
}
