// check_run.cpp - one path of dospack check: the installer's whole program
// (compile pass, installation pass, start-up files, the closing block read
// and its programs not run) in a child process, on a PC of its own whose
// every medium is a copy-on-write overlay held in memory.
//
// The PC: drive A holds the given disks in its changer, then blank
// diskettes; B holds blank working diskettes of the path's type; C a disk
// of the path's size.  A changer that runs out of blank disks gets another
// when a disk is asked for, so a working disk asked for is always there.
// The menus take the path's entries through the compile pass's answer hook;
// every other key wait gets no key, and the keyboard gives Esc, as in a
// real run whose keys are spent.  What the program shows is seen through
// its report and dialog hooks; what it wrote is read back through the DOS
// services on the overlays.
#include <signal.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bios.h"
#include "check_path.h"
#include "command.h"
#include "compile/compile.h"
#include "control/error.h"
#include "dos.h"
#include "image.h"
#include "install/install.h"
#include "machine.h"
#include "overlay.h"
#include "project.h"
#include "script/source.h"
#include "script/token.h"
#include "text.h"
#include "ui/dialog.h"
#include "window.h"

namespace {

enum { MEDIA_MAX = 512, RUN_SECONDS = 300 };  // media in a drive at most; seconds a path may take
const uint16_t KEY_ENTER = 0x1C0D;

// A file the program finished, as its log line names it.
struct written {
  std::string path;  // DOS path as the program named it
  uint32_t size;     // bytes it installed
  int line;          // the statement it came from (the work line)
  char drive;        // the drive, and the medium in it then
  int index;
};

struct run_state {
  const run_setup* setup = nullptr;
  const route* path = nullptr;
  std::vector<std::string> out;  // result lines
  size_t menus = 0;              // menus answered
  std::string keys;              // the key file of the path
  uint16_t answer = 0;           // the key the dialog now shown gets (0: none, so Esc)
  std::set<std::string> shown;   // the texts of the dialogs shown so far
  std::vector<std::string> end;  // how the run ended: its fields, once known
  std::vector<std::string> notice;  // the last notice shown, for a run that ends after it
  bool at_space = false;         // the end came at the space check
  std::string console;           // the program's error stream
  bool compiled = false;         // the compile pass completed
  project proj{};                // the record it left
  int finish_line = 0;           // the line of @FINISH, where the closing block's count starts
  bool in_finish = false;        // the closing block is being read
  std::vector<written> files;
  std::set<int> disks_in;        // given disks seen in drive A
};
run_state rs;

void put(const std::vector<std::string>& fields) { rs.out.push_back(line_of(fields)); }
std::string num(uint64_t v) { return std::to_string(v); }

// ---- The PC ----------------------------------------------------------------------

const char out_drives[3] = {'A', 'B', 'C'};

bool blank_diskette(uint32_t size, medium* m, std::string* err) {
  static int made = 0;
  // A new image that is never a host file: in a dry run it is staged in memory.
  std::string name = overlay_room_dir() + "/blank" + std::to_string(made++) + ".img";
  return image_attach(name, true, size, m, err) && overlay_attach(m, err);
}

bool blank_for(char drive, medium* m, std::string* err) {
  if (drive == 'A') return blank_diskette(rs.setup->blank_a, m, err);
  if (drive == 'B') return blank_diskette(rs.path->kind.floppy, m, err);
  return overlay_blank(m, rs.path->kind.disk, err);
}

bool given_disk(size_t i, medium* m, std::string* err) {
  const std::string& p = rs.setup->disks[i];
  if (rs.setup->images[i]) {
    if (!image_attach(p, false, rs.setup->disk_size, m, err)) return false;
  } else {
    m->dir = p;
    m->capacity = rs.setup->disk_size;
  }
  if (!overlay_attach(m, err)) return *err = p + ": " + *err, false;
  return true;
}

[[noreturn]] void give_up(const std::string& why) {
  rs.out = {line_of({"fail", why})};
  overlay_release();
  throw machine_exit_error{1};
}

void build_pc() {
  std::string err;
  // The same room for every path, whatever disk it is given: a script that
  // names a large disk, or a disk that expands to gigabytes, cannot make a
  // path hold more (a path that fills it is told apart, see settle).
  if (!overlay_room(rs.setup->room, &err)) give_up(err);
  machine_set_dry_run(true);  // the closing block listed, not run; no record
  for (size_t i = 0; i < rs.setup->disks.size(); i++) {
    medium m;
    if (!given_disk(i, &m, &err)) give_up(err);
    machine_add_medium('A', m);
  }
  for (int d = 0; d < 3; d++) {
    medium m;
    if (!blank_for(out_drives[d], &m, &err)) give_up(err);
    machine_add_medium(out_drives[d], m);
    machine_set_changer(out_drives[d]);
  }
  machine_set_current('A', "\\");
  // Files refuse the run as they refuse the user; blank disks added later
  // are the check's own.
  if (!overlay_seal(&err)) give_up(err);
}

// Before a disk is asked for: a drive whose last blank disk has become a
// working disk gets another blank one.
void top_up() {
  int in = machine_inserted('A');
  if (in >= 0 && size_t(in) < rs.setup->disks.size()) rs.disks_in.insert(in);
  for (int d = 0; d < 3; d++) {
    char drive = out_drives[d];
    int n = machine_media_count(drive);
    bool present = false;
    machine_peek_offered({drive, n - 1, false}, "\\DISK.ID", 0, nullptr, &present);
    if (!present || n >= MEDIA_MAX) continue;
    medium m;
    std::string err;
    if (blank_for(drive, &m, &err)) machine_add_medium(drive, m);
  }
}

// ---- What the program shows ----------------------------------------------------------

// The line a report is at: the statement at work, else the script's line;
// the closing block counts its lines from @FINISH.
int report_line(int script_line) {
  if (work_line()) return work_line();
  return rs.in_finish ? rs.finish_line + script_line : script_line;
}

// The space check refuses a disk smaller than @REQUIRES: the product is right.
bool at_space() { return rs.compiled && work_line() && work_line() == rs.proj.required_line; }

void end_with(int line, const std::string& text) {
  if (!rs.end.empty()) return;
  rs.end = {"end", "error", num(uint64_t(line)), text};
  rs.at_space = at_space();
}

void on_report(int line, const char* message) { end_with(report_line(line), message); }

// The last fatal error the program wrote on its error stream, or "".
std::string console_fatal() {
  size_t at = rs.console.rfind("FATAL ERROR: ");
  if (at == std::string::npos) return "";
  std::string text = rs.console.substr(at + 13);
  return text.substr(0, text.find('\n'));
}

// A notice (a message that any key takes away) gets Enter the first time
// its text is shown: the installer goes on, as for a user.  Shown again, it
// is a request the PC cannot answer (a disk that is not there), and like
// every question (Retry or Abort, yes or no, an error) it gets no key: Esc.
void on_dialog(const window* w) {
  // A fatal error on the console waits for a key in a dialog of its own.
  std::string fatal_text = console_fatal();
  if (!fatal_text.empty()) end_with(report_line(line_number()), fatal_text);
  std::string text;
  for (int i = 0; i < w->nlines; i++)
    if (w->lines[i] && *w->lines[i]) text += (text.empty() ? "" : "\n") + std::string(w->lines[i]);
  bool notice = (w == msg_win || w == cont_win) && rs.shown.insert(text).second;
  if (notice) {
    rs.answer = KEY_ENTER;
    rs.keys += "{Enter}";
    rs.notice = {num(uint64_t(report_line(line_number()))), text, at_space() ? "1" : ""};
    return;
  }
  rs.answer = 0;
  rs.keys += "{Esc}";
  end_with(report_line(line_number()), text);
}

bool on_wait_key() {
  if (!rs.answer) return false;  // no key will come: the keyboard gives Esc
  machine_type_key(rs.answer);
  rs.answer = 0;
  return true;
}

// ---- The answers -----------------------------------------------------------------------

std::string keys_of(const char* typed) {
  std::string k;
  for (const char* c = typed; *c; c++) k += *c == '{' ? std::string("{{") : std::string(1, *c);
  return k;
}

int on_choose(int block, int count, int, const char* const* texts, const char* const*) {
  const std::vector<int>& a = rs.path->answers;
  int k = rs.menus < a.size() ? a[rs.menus] : 0;
  k = std::clamp(k, 0, std::max(count - 1, 0));
  std::vector<std::string> q = {"q", num(uint64_t(block)), num(uint64_t(count)), num(uint64_t(k))};
  if (rs.menus >= rs.setup->texts_known && texts)
    for (int i = 0; i < count; i++) q.push_back(texts[i] ? texts[i] : "");
  put(q);
  rs.menus++;
  rs.keys += "{Home}";
  for (int i = 0; i < k; i++) rs.keys += "{Down}";
  rs.keys += "{Enter}";
  return k;
}

void on_warn(const char* text) {
  put({"warn", num(uint64_t(line_number())), text});
  rs.keys += "{Enter}";  // the warning waits for a key before the menu
}

void on_wait(int, const char* typed) { rs.keys += keys_of(typed) + "{Enter}"; }

void on_file(const file_rec* f, bool selected) {
  const run_setup& s = *rs.setup;
  if (!s.statements.count(f->line)) put({"stmt", num(f->line), f->name ? f->name : ""});
  if (selected && !s.selected.count(f->line)) put({"sel", num(f->line)});
}

void on_capacity(uint32_t bytes) {
  if (!rs.setup->capacities.count(bytes)) put({"cap", num(bytes)});
}

void on_compiled(const project* p) {
  rs.compiled = true;
  rs.proj = *p;
  if (finish_pos) rs.finish_line = token_line();  // the @FINISH keyword
  put({"drive", std::string(1, p->out_drive), (p->flags & PF_REMOVABLE) ? "1" : "0", num(p->out_size)});
  if (p->required_line) put({"req", num(p->required), num(p->required_line)});
}

const compile_answers answers{on_choose, on_warn, on_wait, on_file, on_capacity, on_compiled};

void on_file_done(const char* dos_path, uint32_t size, const char*) {
  char drive = dos_path && dos_path[0] && dos_path[1] == ':' ? dos_path[0] : rs.proj.out_drive;
  rs.files.push_back({dos_path ? dos_path : "", size, work_line(), drive, machine_inserted(drive)});
}

void on_disk(const std::string&) { top_up(); }

void on_listed(const char* line) {
  if (std::strncmp(line, "finish:", 7) == 0) rs.in_finish = true;
}

// ---- What the path wrote ---------------------------------------------------------------

// The records of the path that a statement line made.
std::vector<const file_rec*> records_at(int line) {
  std::vector<const file_rec*> found;
  for (const disk_rec* d = rs.proj.disks; d; d = d->next)
    for (const file_rec* f = d->files; f; f = f->next) {
      if (file_kind(f->flags) != KIND_LIBRARY && f->line == line) found.push_back(f);
      for (const file_rec* m = file_kind(f->flags) == KIND_LIBRARY ? f->members : nullptr; m; m = m->next)
        if (m->line == line) found.push_back(m);
    }
  return found;
}

const file_rec* record_of(const written& w) {
  std::vector<const file_rec*> at = records_at(w.line);
  for (const file_rec* f : at)
    if (strcasecmp(output_name(&rs.proj, f).c_str(), w.path.c_str()) == 0) return f;
  return at.empty() ? nullptr : at[0];
}

// The path as DOS keeps it, each name of it as the directory search finds
// it; false when it is not there.
const unsigned every_entry = DOS_ATTR_DIR | DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_RDONLY;

// The DOS names of a directory ("C:\APP"), listed once for every file of
// the path that is looked up in it.
const std::set<std::string>& names_of(const std::string& dir) {
  static std::map<std::string, std::set<std::string>> listed;  // by medium and directory
  std::string key = num(uint64_t(machine_inserted(dir[0]))) + "|" + dir;
  auto at = listed.find(key);
  if (at != listed.end()) return at->second;
  std::set<std::string>& names = listed[key];
  dos_find f{};
  for (int r = dos_findfirst((dir + "\\*.*").c_str(), every_entry, &f); r == 0; r = dos_findnext(&f)) names.insert(f.name);
  error_text();  // the end of the search is no one's error
  return names;
}

// The DOS name of a path, each name as a search finds it; false when one
// is not there.
bool dos_path_of(const std::string& path, std::string* out) {
  if (path.size() < 3 || path[1] != ':') return false;
  *out = path.substr(0, 2);
  size_t at = 3;
  while (at <= path.size()) {
    size_t end = std::min(path.find('\\', at), path.size());
    // A plain name is looked up in its directory's list; one with wildcards,
    // or one DOS refuses, the search itself judges.
    std::string part = path.substr(at, end - at), written, cut;
    if (dos_name(part, false, &written, &cut)) {
      if (!names_of(*out).count(cut)) return false;
      *out += "\\" + cut;
    } else {
      dos_find f{};
      std::string so_far = *out + "\\" + part;
      if (dos_findfirst(so_far.c_str(), every_entry, &f) != 0) return false;
      *out += "\\" + std::string(f.name);
    }
    at = end + 1;
  }
  return true;
}

const char* last_name(const char* name) {
  const char* slash = std::strrchr(name, '\\');
  return slash ? slash + 1 : name;
}

// A plain file that holds a member header naming it: a compressed file put
// on the disk as it is stored.
bool holds_own_header(const std::string& path, const file_rec* f) {
  int h = dos_open(path.c_str(), DOS_RDONLY);
  if (h < 0) return error_text(), false;
  member_header m;
  h_read(h, &m);
  dos_close(h);
  bool named = (m.method == 1 || m.method == 2 || m.method == 9) && strcasecmp(m.name, last_name(f->name)) == 0;
  free(m.name);
  return named;
}

void inspect() {
  std::map<std::string, const written*> by_name;  // medium and DOS name -> the file written there last
  uint64_t bytes = 0;
  for (const written& w : rs.files) {
    bytes += w.size;
    const file_rec* f = record_of(w);
    if (!f || w.index < 0 || !machine_insert(w.drive, w.index)) continue;
    std::string name;
    if (!dos_path_of(w.path, &name)) {
      error_text();  // what the search left pending is no one's
      put({"warn", num(uint64_t(w.line)), w.path.substr(2) + " is written, and gone when the installation ends"});
      continue;
    }
    std::string key = std::string(1, w.drive) + num(uint64_t(w.index)) + "|" + name;
    auto at = by_name.find(key);
    // Named without the drive, so that a path to any drive says it alike.
    std::string own = w.path.substr(2), dos = name.substr(2);
    if (at != by_name.end() && !(f->flags & FR_APPEND) && at->second->line != w.line)
      put({"warn", num(uint64_t(w.line)),
           (own == dos ? own + " is written by line " : own + " is " + dos + " to DOS, which line ") +
               num(uint64_t(at->second->line)) + (own == dos ? " too" : " writes too") + ", and this file replaces it"});
    by_name[key] = &w;
    if (file_kind(f->flags) == KIND_PLAIN && !(f->flags & FR_DECOMPRESS) && holds_own_header(name, f))
      put({"warn", num(uint64_t(w.line)),
           std::string(last_name(f->name)) + " is installed as it is stored: it holds a member header of its own "
                                              "name (a compressed file), and its statement has no @Decompress"});
  }
  put({"bytes", num(bytes)});
}

// ---- The run -----------------------------------------------------------------------------

void attach_hooks() {
  front_end fe;
  fe.wait_key = on_wait_key;
  fe.keys_spent = [] { return true; };
  fe.error_text = [](const char* s, size_t n) { rs.console.append(s, n); };
  machine_set_front_end(fe);
  log_hooks h;
  h.file = on_file_done;
  h.disk = on_disk;
  h.list = on_listed;
  machine_set_log(h);
  set_report_hook(on_report);
  set_dialog_hook(on_dialog);
  given_answers = &answers;
}

void detach_hooks() {
  machine_set_log(log_hooks{});
  set_report_hook(nullptr);
  set_dialog_hook(nullptr);
  given_answers = nullptr;
}

// How the run ended: complete; else the first error shown; else the last
// notice, after which it ended; else the console's last fatal line.  A run
// that ends at the space check, or on a disk C: smaller than @REQUIRES, is
// the product refusing what it says it does not fit: no error.
void settle() {
  const project& p = rs.proj;
  if (machine_outcome().completed) {
    rs.end = {"end", "complete", "0", "Installation complete.  No fatal error detected."};
    return;
  }
  if (rs.end.empty() && !rs.notice.empty()) {
    rs.end = {"end", "error", rs.notice[0], rs.notice[1]};
    rs.at_space = !rs.notice[2].empty();
  }
  std::string fatal_text = console_fatal();
  if (fatal_text.empty()) fatal_text = "the installation ended without a message";
  end_with(report_line(line_number()), fatal_text);
  bool small = rs.compiled && p.out_drive == 'C' && rs.path->kind.disk && rs.path->kind.disk < p.required;
  if (rs.at_space || small) rs.end[1] = "refused";
  // A full disk there may be the check's own room: this path is not judged.
  if (overlay_room_full()) rs.end = {"end", "room", rs.end[2], rs.end[3]};
}

// Bytes in the memory file systems of the room (a medium may have one of its
// own inside it), as this process's own mounts show them.
uint64_t changes_held() {
  const std::string& room = overlay_room_dir();
  uint64_t held = 0;
  FILE* f = std::fopen("/proc/self/mountinfo", "r");
  if (!f) return 0;
  char line[4096];
  while (std::fgets(line, sizeof line, f)) {
    char where[2048], type[64];
    // "ID PARENT MAJ:MIN ROOT MOUNTPOINT OPTIONS... - TYPE SOURCE ..."
    const char* dash = std::strstr(line, " - ");
    if (!dash || std::sscanf(line, "%*s %*s %*s %*s %2047s", where) != 1 || std::sscanf(dash, " - %63s", type) != 1) continue;
    if (std::strcmp(type, "tmpfs") != 0 || std::strncmp(where, room.c_str(), room.size()) != 0) continue;
    struct statvfs sv {};
    if (statvfs(where, &sv) == 0) held += uint64_t(sv.f_blocks - sv.f_bfree) * sv.f_frsize;
  }
  std::fclose(f);
  return held;
}

// The disks seen, the keys, the end, and the memory the process held at
// most (for the check's pool to size itself); then the room goes.
void tell_rest() {
  for (int d : rs.disks_in)
    if (!rs.setup->disks_used.count(d)) put({"disk", num(uint64_t(d))});
  // Keys spent give Esc: the last ones need not be written.
  while (rs.keys.size() >= 5 && rs.keys.compare(rs.keys.size() - 5, 5, "{Esc}") == 0) rs.keys.resize(rs.keys.size() - 5);
  put({"keys", rs.keys});
  put(rs.end);
  struct rusage ru {};
  getrusage(RUSAGE_SELF, &ru);
  put({"mem", num(uint64_t(ru.ru_maxrss) * 1024), num(changes_held())});
  overlay_release();
}

void send(int fd) {
  std::string all;
  for (const std::string& l : rs.out) all += l + "\n";
  for (size_t done = 0; done < all.size();) {
    ssize_t n = write(fd, all.data() + done, all.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
}

}  // namespace

void run_path(const run_setup& setup, const route& path, int fd) {
  signal(SIGPIPE, SIG_IGN);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, SIG_DFL);  // the check's own handler is not this path's
  alarm(RUN_SECONDS);  // a path that never ends is killed, and said so
  rs.setup = &setup;
  rs.path = &path;
  machine_reset();
  bios_reset(3);
  pc_connect();
  machine_exit_throws(true);
  try {
    build_pc();
    attach_hooks();
    try {
      program_main();
    } catch (const machine_exit_error&) {
    }
    detach_hooks();
    settle();
    if (rs.compiled) inspect();
    tell_rest();
  } catch (const machine_exit_error&) {  // give_up
  } catch (const std::exception& e) {  // this path's own failure, not the check's
    put({"end", "error", "0", std::string("the check's run of this path failed: ") + e.what()});
    overlay_release();
  }
  send(fd);
  _exit(0);
}

// ---- Result lines ------------------------------------------------------------------------

std::string line_of(const std::vector<std::string>& fields) {
  std::string s;
  for (size_t i = 0; i < fields.size(); i++) {
    if (i) s += '\t';
    for (char c : fields[i]) {
      if (c == '\\') s += "\\\\";
      else if (c == '\t') s += "\\t";
      else if (c == '\n') s += "\\n";
      else s += c;
    }
  }
  return s;
}

std::vector<std::string> fields_of(const std::string& line) {
  std::vector<std::string> out(1);
  for (size_t i = 0; i < line.size(); i++) {
    char c = line[i];
    if (c == '\t') {
      out.emplace_back();
    } else if (c == '\\' && i + 1 < line.size()) {
      char e = line[++i];
      out.back() += e == 't' ? '\t' : e == 'n' ? '\n' : e;
    } else {
      out.back() += c;
    }
  }
  return out;
}
