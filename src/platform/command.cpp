// command.cpp - the PC's command processor: COMMAND.COM /C and batch files
// on the machine's drives, programs started in DOSBox.
//
// A command line is taken as COMMAND.COM takes it: "@" and blanks in front
// dropped, the redirections (<file, >file, >>file) taken out wherever they
// stand, then the command word up to the first separator (blank , ; = / +
// < > |).  "X:" selects a drive; an internal command runs here (CD\, CD..,
// MD\X, ECHO. and the like need no blank); anything else is a program,
// looked for as written, or with .COM, .EXE and .BAT in the current
// directory and then in each PATH directory.  A .BAT file runs here, line by
// line (re-read from the disk at each line, as DOS does); a .COM or .EXE
// file runs in DOSBox (dosbox.h), and so does a line with a pipe.
//
// Like a DOS process the processor has its own copy of the environment: SET
// and PATH change that copy, never the installer's.  Current drive and
// directories are the machine's own and stay changed, as on DOS.  It puts
// its own critical-error and Ctrl-Break handlers in place: a critical error
// is answered Fail at once (its message is shown, no Abort/Retry/Fail
// question, so unattended runs never wait), and Ctrl-Break ends the command
// with "^C" and, in a batch file, asks "Terminate batch job (Y/N)?".  A
// running batch file looks for Ctrl-Break before each line, as COMMAND.COM
// does, so an endless GOTO loop can be broken.  DOS restores the parent's
// handlers when a child ends; the caller of command_exec does that.
//
// A command tail ends at its first CR, LF or NUL, as a DOS command line
// does: nothing after it is run.  Batch files CALLed inside each other and
// command processors started inside each other count together up to
// NEST_MAX levels; at the limit the batch job stops with a message.
//
// Every file access goes through the DOS services, so media, write
// protection, critical errors and the confinement to the media apply.
#include "platform/command.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/dosbox.h"
#include "platform/internal.h"
#include "platform/machine.h"

extern char** environ;

namespace {

enum : int {
  E_NOFILE = 2, E_NOPATH = 3, E_ACCESS = 5, E_FORMAT = 11, E_BADDRIVE = 15, E_CURDIR = 16,
  E_NOMORE = 18
};
enum { LINE_MAX = 127 };            // a DOS command line, without its CR
enum { NEST_MAX = 32 };             // batch files and command processors inside each other
const char separators[] = " \t,;=";  // what DOS takes for blanks between parameters

// A running batch file.
struct batch {
  std::string path;               // DOS path of the .BAT, as found
  std::vector<std::string> args;  // %0 (the name as typed), %1...; SHIFT takes the first off
  long pos = 0;                   // offset of its next line
};

struct command_state {
  int out = 1;                    // standard output of the command running
  bool discard = false;           // standard output goes to NUL
  bool echo = true;               // ECHO of batch lines
  bool in_for = false;            // a FOR is running (FOR cannot be nested)
  int errorlevel = 0;             // exit code of the last program
  bool broken = false;            // Ctrl-Break pressed, not yet acted on
  bool leave = false;             // EXIT: the processor ends
  bool crit = false;              // a critical error not yet shown
  unsigned crit_code = 0;         // its code, 0-12
  int crit_drive = 0;             // its drive, 0 = A
  bool crit_writing = false;      // it came from a call that writes
  bool writing = false;           // the DOS call under way writes
  std::map<std::string, std::optional<std::string>> env;  // changes to the inherited environment
  std::vector<batch> batches;     // running batch files, the innermost (CALLed) last
  int outer = 0;                  // levels taken by the command processors around this one
  bool nest_stop = false;         // the nesting limit was met: every level stops
};
command_state cs;

// ---- Small helpers -------------------------------------------------------------

std::string upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool is_sep(char c) { return c == '\\' || c == '/'; }
bool blank(char c) { return c == ' ' || c == '\t'; }
bool wild(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

std::string trim(const std::string& s, const char* what = " \t") {
  size_t a = s.find_first_not_of(what);
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(what);
  return s.substr(a, b - a + 1);
}

// The directory part of a path as written (with its drive and last
// separator) and the name after it.
void split_name(const std::string& p, std::string* dir, std::string* name) {
  size_t cut = p.find_last_of("\\/:");
  *dir = cut == std::string::npos ? "" : p.substr(0, cut + 1);
  *name = cut == std::string::npos ? p : p.substr(cut + 1);
}

std::string name_of(const std::string& p) {
  std::string d, n;
  split_name(p, &d, &n);
  return n;
}

std::string ext_of(const std::string& name) {
  size_t dot = name.find('.');
  return dot == std::string::npos ? "" : upper(name.substr(dot + 1));
}

std::string join(const std::string& dir, const std::string& name) {
  if (dir.empty() || is_sep(dir.back()) || dir.back() == ':') return dir + name;
  return dir + "\\" + name;
}

// "X:" for a path that names its drive, else the current drive's.
char drive_of(const std::string& p) {
  if (p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0])))
    return char(std::toupper(static_cast<unsigned char>(p[0])));
  return char('A' + dos_getdrive());
}

// The device a name stands for in any directory (CON, NUL, PRN, AUX and
// their numbered forms, with or without an extension), or "".
std::string device_of(const std::string& path) {
  std::string n = upper(name_of(path));
  n = n.substr(0, n.find('.'));
  for (const char* d : {"CON", "NUL", "PRN", "AUX", "LPT1", "LPT2", "LPT3", "COM1", "COM2", "COM3", "COM4"})
    if (n == d) return n;
  return "";
}

// The 11-character name-and-extension form of a pattern, "*" filling its
// field with "?".
std::string fcb_form(const std::string& name) {
  std::string out(11, ' ');
  size_t dot = name.find('.');
  std::string part[2] = {name.substr(0, dot), dot == std::string::npos ? "" : name.substr(dot + 1)};
  size_t at[2] = {0, 8}, width[2] = {8, 3};
  for (int k = 0; k < 2; k++)
    for (size_t i = 0; i < part[k].size() && i < width[k]; i++) {
      if (part[k][i] == '*') {
        for (size_t j = i; j < width[k]; j++) out[at[k] + j] = '?';
        break;
      }
      out[at[k] + i] = char(std::toupper(static_cast<unsigned char>(part[k][i])));
    }
  return out;
}

// A name made from a found name and a pattern of the new one, as COPY and
// REN make it: "?" keeps the character, "*" the rest of the field.
std::string fit_name(const std::string& found, const std::string& pattern) {
  size_t fd = found.find('.'), pd = pattern.find('.');
  std::string f[2] = {found.substr(0, fd), fd == std::string::npos ? "" : found.substr(fd + 1)};
  std::string p[2] = {pattern.substr(0, pd), pd == std::string::npos ? "" : pattern.substr(pd + 1)};
  std::string out[2];
  for (int k = 0; k < 2; k++)
    for (size_t i = 0; i < p[k].size(); i++) {
      if (p[k][i] == '*') {
        if (i < f[k].size()) out[k] += f[k].substr(i);
        break;
      }
      if (p[k][i] != '?') out[k] += p[k][i];
      else if (i < f[k].size()) out[k] += f[k][i];
    }
  return out[1].empty() ? out[0] : out[0] + "." + out[1];
}

// ---- Output and messages -------------------------------------------------------

void out(const std::string& s) {
  if (!cs.discard && !s.empty()) dos_write(cs.out, s.data(), unsigned(s.size()));
}

void err(const std::string& s) { dos_write(2, s.data(), unsigned(s.size())); }

// Shows the critical error met since the last report as DOS words it;
// true when there was one.
bool crit_report() {
  if (!cs.crit) return false;
  cs.crit = false;
  const char* what = "General failure";
  bool writing = cs.crit_writing;
  switch (cs.crit_code) {
    case 0: what = "Write protect error"; writing = true; break;
    case 2: what = "Not ready"; break;
    case 10: what = "Write fault error"; writing = true; break;
    case 11: what = "Read fault error"; writing = false; break;
  }
  err(std::string(what) + (writing ? " writing drive " : " reading drive ") + char('A' + cs.crit_drive) +
      "\r\n");
  return true;
}

// A command's failure: the critical error behind it when there was one,
// else its own message.
void fail(const std::string& msg) {
  if (!crit_report()) err(msg + "\r\n");
}

void on_crit(unsigned code, unsigned devinfo) {
  cs.crit = true;
  cs.crit_code = code;
  cs.crit_drive = int(devinfo & 0xFF);
  cs.crit_writing = cs.writing;
}

void on_break() { cs.broken = true; }

// One key, for the processor's questions; 0 and a scan code count as none.
int read_char() {
  uint16_t k = bios_read_key();
  return k & 0xFF;
}

// "Terminate batch job (Y/N)?" as COMMAND.COM asks it; true for Y.  Esc
// (what a key file that has run out gives) and another Ctrl-Break end the
// job too, so a run nobody watches cannot be held in a loop.
bool end_batch_job() {
  err("Terminate batch job (Y/N)? ");
  for (;;) {
    int c = read_char();
    if (cs.broken || c == 27) {
      cs.broken = false;
      err("\r\n");
      return true;
    }
    if (c == 'y' || c == 'Y' || c == 'n' || c == 'N') {
      err(std::string(1, char(c)) + "\r\n");
      return c == 'y' || c == 'Y';
    }
  }
}

// True once Ctrl-Break was pressed: "^C", the command ends, and a batch
// job ends when the user says so (else it goes on with its next line).
bool stopped() {
  if (!cs.broken) return false;
  cs.broken = false;
  err("^C\r\n");
  if (!cs.batches.empty() && end_batch_job()) cs.batches.clear();
  return true;
}

// COMMAND.COM looks for Ctrl-Break before each batch line: a key typed
// meanwhile stays typed ahead, a break is delivered now.
void look_for_break() {
  bios_key_waiting();
  const front_end& fe = machine_front();
  if (fe.break_check) fe.break_check();
  dos_break_check();
}

// Levels of batch files and command processors inside each other.
int nesting() { return cs.outer + int(cs.batches.size()); }

// One level too many: the whole batch job stops, this processor's and
// those around it.
void nest_limit() {
  err("Batch files nested too deeply (" + std::to_string(int(NEST_MAX)) + " levels at most)\r\n");
  cs.batches.clear();
  cs.nest_stop = true;
}

// A DOS call that changes a disk: critical errors from it say "writing".
template <class F>
int writing(F call) {
  cs.writing = true;
  int r = call();
  cs.writing = false;
  return r;
}

// Asks a yes/no question as DOS does (an answer and Enter); Esc is No.
bool ask_yes(const std::string& question) {
  for (;;) {
    out(question);
    int answer = 0;
    for (;;) {
      int c = read_char();
      if (c == 27) {
        out("\r\n");
        return false;
      }
      if (c == '\r') break;
      if (c == 8 && answer) {
        out("\b \b");
        answer = 0;
      } else if (c >= 0x20 && !answer) {
        answer = c;
        out(std::string(1, char(c)));
      }
    }
    out("\r\n");
    if (answer == 'y' || answer == 'Y') return true;
    if (answer == 'n' || answer == 'N') return false;
  }
}

// ---- Environment -------------------------------------------------------------

// A variable of the processor's environment copy.
const char* env_get(const std::string& name) {
  auto it = cs.env.find(upper(name));
  if (it != cs.env.end()) return it->second ? it->second->c_str() : nullptr;
  return dos_getenv(name.c_str());
}

// Every variable of the copy, as NAME=value, in name order.
std::vector<std::string> env_list() {
  std::set<std::string> seen;
  std::map<std::string, std::string> out;
  auto add = [&](const std::string& name) {
    if (!seen.insert(upper(name)).second) return;
    if (const char* v = env_get(name)) out[name] = v;
  };
  for (const auto& [name, value] : cs.env) add(name);
  add("COMSPEC");
  add("PATH");
  for (char** e = environ; e && *e; e++)
    if (const char* eq = std::strchr(*e, '='); eq && eq != *e) add(std::string(*e, size_t(eq - *e)));
  std::vector<std::string> lines;
  for (const auto& [name, value] : out) lines.push_back(name + "=" + value);
  return lines;
}

// The variables a program in DOSBox gets: PATH (with DOSBox's own Z:\ at
// its end) and whatever SET gave here.
std::vector<std::pair<std::string, std::string>> env_for_program() {
  std::vector<std::pair<std::string, std::string>> env;
  const char* path = env_get("PATH");
  env.push_back({"PATH", std::string(path ? path : "") + (path && *path ? ";" : "") + "Z:\\"});
  for (const auto& [name, value] : cs.env)
    if (value && name != "PATH" && name != "COMSPEC") env.push_back({name, *value});
  return env;
}

// ---- Paths and files ---------------------------------------------------------------

bool is_dir(const std::string& p) {
  if (p.empty()) return false;
  int a = dos_getattr(p.c_str());
  return a >= 0 && (a & DOS_ATTR_DIR);
}

bool is_file(const std::string& p) {
  int a = dos_getattr(p.c_str());
  return a >= 0 && !(a & DOS_ATTR_DIR);
}

// The full upper-case form of a path ("C:\APP\X.TXT"), to tell whether two
// paths name one file.
std::string full_path(const std::string& p) {
  char drive = drive_of(p);
  size_t i = p.size() >= 2 && p[1] == ':' ? 2 : 0;
  std::vector<std::string> parts;
  auto add = [&parts](const std::string& text) {
    size_t a = 0;
    while (a <= text.size()) {
      size_t b = text.find_first_of("\\/", a);
      if (b == std::string::npos) b = text.size();
      std::string n = upper(text.substr(a, b - a));
      if (n == "..") {
        if (!parts.empty()) parts.pop_back();
      } else if (!n.empty() && n != ".") {
        std::string base = n.substr(0, n.find('.')), ext = ext_of(n);
        n = base.substr(0, 8) + (ext.empty() ? "" : "." + ext.substr(0, 3));
        parts.push_back(n);
      }
      a = b + 1;
    }
  };
  if (i < p.size() && is_sep(p[i])) {
    i++;
  } else {
    char cwd[128];
    if (dos_getcwd(drive - 'A' + 1, cwd, sizeof cwd) == 0) add(cwd);
  }
  add(p.substr(i));
  std::string s = std::string(1, drive) + ":";
  for (const std::string& n : parts) s += "\\" + n;
  return parts.empty() ? s + "\\" : s;
}

struct found_file {
  std::string path;  // directory as written, then the name found
  std::string name;  // 8.3, upper case
};

// The files a pattern names (no directories, hidden or system files).
// Returns 0, or the DOS error: 2 none, 3 no such path, 15 no such drive.
int find_files(const std::string& pattern, std::vector<found_file>* files) {
  std::string dir, name;
  split_name(pattern, &dir, &name);
  dos_find f{};
  if (dos_findfirst(pattern.c_str(), 0, &f) != 0) return dos_errno == E_NOMORE ? E_NOFILE : dos_errno;
  do files->push_back({dir + f.name, f.name});
  while (dos_findnext(&f) == 0);
  return 0;
}

// Parameters of an internal command: positional ones and switches.
struct params {
  std::vector<std::string> pos;  // as written
  std::vector<std::string> sw;   // "/X", upper case
};

params parse_params(const std::string& rest) {
  params p;
  size_t i = 0;
  while (i < rest.size()) {
    if (std::strchr(separators, rest[i])) {
      i++;
      continue;
    }
    size_t j = i + 1;
    while (j < rest.size() && !std::strchr(separators, rest[j]) && rest[j] != '/') j++;
    std::string w = rest.substr(i, j - i);
    if (w[0] == '/') p.sw.push_back(upper(w));
    else p.pos.push_back(w);
    i = j;
  }
  return p;
}

// A switch the command does not take: true after "Invalid switch".
bool bad_switch(const params& p, std::initializer_list<const char*> allowed) {
  for (const std::string& s : p.sw) {
    bool ok = false;
    for (const char* a : allowed) ok = ok || s == a;
    if (!ok) {
      err("Invalid switch - " + s + "\r\n");
      return true;
    }
  }
  return false;
}

bool too_many(const params& p, size_t most) {
  if (p.pos.size() <= most) return false;
  err("Too many parameters - " + p.pos[most] + "\r\n");
  return true;
}

// ---- The commands ------------------------------------------------------------------------

void run_line(std::string line, bool call = false);

void cmd_rem(const std::string&) {}

void cmd_echo(const std::string& rest) {
  std::string text = rest.empty() ? "" : rest.substr(1);  // the separator after ECHO goes
  std::string word = upper(trim(text));
  if (rest.empty() || (word.empty() && blank(rest[0]))) {
    out(cs.echo ? "ECHO is on\r\n" : "ECHO is off\r\n");
  } else if (word == "ON") {
    cs.echo = true;
  } else if (word == "OFF") {
    cs.echo = false;
  } else {
    out(text + "\r\n");
  }
}

void cmd_cls(const std::string&) {
  uint8_t attr = uint8_t(bios_read_char_attr() >> 8);
  bios_scroll_up(0, 0, 0, SCREEN_ROWS - 1, SCREEN_COLS - 1, attr ? attr : 0x07);
  bios_set_cursor(0, 0);
}

void cmd_ver(const std::string&) { out("\r\nMS-DOS Version 5.00\r\n\r\n"); }

// The current directory of a drive as "C:\APP"; false for a drive that
// does not exist.
bool current_dir(char letter, std::string* dir) {
  char buf[128];
  if (dos_getcwd(letter - 'A' + 1, buf, sizeof buf) != 0) return false;
  *dir = std::string(1, letter) + ":\\" + buf;
  return true;
}

void cmd_cd(const std::string& rest) {
  params p = parse_params(rest);
  if (bad_switch(p, {}) || too_many(p, 1)) return;
  std::string dir;
  if (p.pos.empty() || (p.pos[0].size() == 2 && p.pos[0][1] == ':')) {
    if (!current_dir(p.pos.empty() ? char('A' + dos_getdrive()) : drive_of(p.pos[0]), &dir))
      err("Invalid drive\r\n");
    else
      out(dir + "\r\n");
    return;
  }
  if (dos_chdir(p.pos[0].c_str()) != 0) fail(dos_errno == E_BADDRIVE ? "Invalid drive" : "Invalid directory");
}

void cmd_md(const std::string& rest) {
  params p = parse_params(rest);
  if (bad_switch(p, {}) || too_many(p, 1)) return;
  if (p.pos.empty()) return err("Required parameter missing\r\n");
  if (writing([&] { return dos_mkdir(p.pos[0].c_str()); }) != 0)
    fail(dos_errno == E_BADDRIVE ? "Invalid drive" : "Unable to create directory");
}

void cmd_rd(const std::string& rest) {
  params p = parse_params(rest);
  if (bad_switch(p, {}) || too_many(p, 1)) return;
  if (p.pos.empty()) return err("Required parameter missing\r\n");
  if (writing([&] { return dos_rmdir(p.pos[0].c_str()); }) == 0) return;
  if (dos_errno == E_CURDIR) fail("Attempt to remove current directory - " + upper(p.pos[0]));
  else if (dos_errno == E_BADDRIVE) fail("Invalid drive");
  else fail("Invalid path, not directory,\r\nor directory not empty");
}

// The message of a failed search for files.
void search_failed(int e, const std::string& what) {
  if (e == E_BADDRIVE) fail("Invalid drive");
  else if (e == E_NOPATH && what.empty()) fail("Path not found");
  else fail(what.empty() ? "File not found" : "File not found - " + what);
}

void cmd_del(const std::string& rest) {
  params p = parse_params(rest);
  if (bad_switch(p, {"/P"}) || too_many(p, 1)) return;
  if (p.pos.empty()) return err("Required parameter missing\r\n");
  std::string pattern = p.pos[0];
  if (is_dir(pattern)) pattern = join(pattern, "*.*");
  bool each = !p.sw.empty();
  if (!each && fcb_form(name_of(pattern)) == std::string(11, '?') &&
      !ask_yes("All files in directory will be deleted!\r\nAre you sure (Y/N)?"))
    return;
  std::vector<found_file> files;
  if (int e = find_files(pattern, &files)) return search_failed(e, "");
  for (const found_file& f : files) {
    if (stopped()) return;
    if (each && !ask_yes(upper(full_path(f.path)) + ",    Delete (Y/N)?")) continue;
    if (writing([&] { return dos_unlink(f.path.c_str()); }) == 0) continue;
    if (crit_report()) return;
    err("Access denied\r\n");
  }
}

void cmd_ren(const std::string& rest) {
  params p = parse_params(rest);
  if (bad_switch(p, {}) || too_many(p, 2)) return;
  if (p.pos.size() < 2) return err("Required parameter missing\r\n");
  const std::string& to = p.pos[1];
  if (to.find_first_of(":\\/") != std::string::npos) return err("Invalid parameter\r\n");
  std::vector<found_file> files;
  int e = find_files(p.pos[0], &files);
  if (e == E_BADDRIVE || e == E_NOPATH) return search_failed(e, "");
  if (e) return fail("Duplicate file name or file not found");
  std::string dir, name;
  split_name(p.pos[0], &dir, &name);
  for (const found_file& f : files) {
    std::string target = dir + fit_name(f.name, to);
    if (writing([&] { return dos_rename(f.path.c_str(), target.c_str()); }) != 0)
      fail("Duplicate file name or file not found");
  }
}

// Sends an open file to standard output up to its end or a Ctrl-Z.
void type_handle(int h) {
  std::vector<char> buf(4096);
  for (;;) {
    if (stopped()) return;
    long n = dos_read(h, buf.data(), unsigned(buf.size()));
    if (n < 0) return (void)fail("Read fault error");
    if (n == 0) return;
    const char* z = static_cast<const char*>(std::memchr(buf.data(), 0x1A, size_t(n)));
    out(std::string(buf.data(), z ? size_t(z - buf.data()) : size_t(n)));
    if (z) return;
  }
}

void cmd_type(const std::string& rest) {
  params p = parse_params(rest);
  if (bad_switch(p, {}) || too_many(p, 1)) return;
  if (p.pos.empty()) return err("Required parameter missing\r\n");
  int h = dos_open(p.pos[0].c_str(), DOS_RDONLY);
  if (h < 0) {
    if (dos_errno == E_ACCESS) return fail("Access denied - " + upper(p.pos[0]));
    return search_failed(dos_errno == E_NOPATH ? E_NOFILE : dos_errno, upper(p.pos[0]));
  }
  type_handle(h);
  dos_close(h);
}

// How one file's data went.
enum class moved { ok, read_fault, full };

// Appends what can be read from one handle to another; in ASCII mode the
// data ends at the first Ctrl-Z.
moved move_data(int from, int to, bool ascii) {
  std::vector<char> buf(32768);
  for (;;) {
    long n = dos_read(from, buf.data(), unsigned(buf.size()));
    if (n < 0) return moved::read_fault;
    if (n == 0) return moved::ok;
    const char* z = ascii ? static_cast<const char*>(std::memchr(buf.data(), 0x1A, size_t(n))) : nullptr;
    unsigned len = z ? unsigned(z - buf.data()) : unsigned(n);
    if (writing([&] { return int(dos_write(to, buf.data(), len)); }) != int(len)) return moved::full;
    if (z) return moved::ok;
  }
}

// Where COPY puts its files.
struct copy_target {
  enum kind_t { dir, pattern, file, device } kind = dir;
  std::string path;  // the directory, pattern, file or device as written
};

copy_target target_of(const std::string& dest) {
  copy_target t;
  t.path = dest;
  if (dest.empty() || is_sep(dest.back()) || dest.back() == ':' || is_dir(dest)) t.kind = copy_target::dir;
  else if (!device_of(dest).empty()) t.kind = copy_target::device;
  else if (wild(name_of(dest))) t.kind = copy_target::pattern;
  else t.kind = copy_target::file;
  return t;
}

// Opens a copy's output: a file (made empty), or a device's handle.
int open_target(const std::string& path, bool* device) {
  std::string dev = device_of(path);
  *device = !dev.empty();
  if (dev == "CON") return 1;
  if (*device) return dev == "PRN" || dev.rfind("LPT", 0) == 0 ? 4 : 3;  // NUL takes anything too
  return writing([&] { return dos_open(path.c_str(), DOS_WRONLY | DOS_CREAT | DOS_TRUNC); });
}

void target_failed(const std::string& path) {
  if (dos_errno == E_ACCESS && is_file(path)) fail("Access denied");
  else fail("File creation error");
}

// Copies one file, keeping its date and time; false when COPY must stop.
bool copy_file(const std::string& from, const std::string& to, bool ascii) {
  int in = dos_open(from.c_str(), DOS_RDONLY);
  if (in < 0) {
    search_failed(E_NOFILE, upper(from));
    return false;
  }
  bool device = false;
  int outh = open_target(to, &device);
  if (outh < 0) {
    target_failed(to);
    dos_close(in);
    return false;
  }
  uint16_t date = 0, time = 0;
  dos_getftime(in, &date, &time);
  moved m = move_data(in, outh, ascii);
  if (ascii && m == moved::ok) writing([&] { return int(dos_write(outh, "\x1A", 1)); });
  dos_close(in);
  if (device) return m == moved::ok;
  if (m == moved::ok) writing([&] { return dos_setftime(outh, date, time); });
  dos_close(outh);
  if (m == moved::ok) return true;
  writing([&] { return dos_unlink(to.c_str()); });  // a part of a file is no copy
  fail(m == moved::full ? "Insufficient disk space" : "Read fault error");
  return false;
}

void copied(int n) {
  char line[48];
  std::snprintf(line, sizeof line, "%9d file(s) copied\r\n", n);
  out(line);
}

// COPY's concatenation: every source appended to one target.
int concatenate(const std::vector<found_file>& files, const std::string& to, bool ascii, bool show) {
  std::string target = full_path(to);
  bool append = !files.empty() && full_path(files[0].path) == target;  // COPY A+B: B goes onto A
  bool device = false;
  int outh;
  if (append) {
    outh = writing([&] { return dos_open(to.c_str(), DOS_RDWR); });
    if (outh >= 0) {
      // An ASCII file ends at its first Ctrl-Z: the rest goes there.
      long end = dos_seek(outh, 0, DOS_SEEK_END), at = 0;
      dos_seek(outh, 0, DOS_SEEK_SET);
      if (ascii) {
        std::vector<char> buf(32768);
        long n;
        while ((n = dos_read(outh, buf.data(), unsigned(buf.size()))) > 0) {
          const char* z = static_cast<const char*>(std::memchr(buf.data(), 0x1A, size_t(n)));
          if (z) {
            end = at + long(z - buf.data());
            break;
          }
          at += n;
        }
      }
      dos_seek(outh, end, DOS_SEEK_SET);
    }
  } else {
    outh = open_target(to, &device);
  }
  if (outh < 0) {
    target_failed(to);
    return 0;
  }
  bool ok = true;
  for (size_t i = append ? 1 : 0; i < files.size() && ok; i++) {
    if (stopped()) break;
    if (show) out(upper(files[i].path) + "\r\n");
    if (full_path(files[i].path) == target) {
      err("Content of destination lost before copy\r\n");
      continue;
    }
    int in = dos_open(files[i].path.c_str(), DOS_RDONLY);
    if (in < 0) {
      search_failed(E_NOFILE, upper(files[i].path));
      continue;
    }
    moved m = move_data(in, outh, ascii);
    dos_close(in);
    if (m != moved::ok) {
      fail(m == moved::full ? "Insufficient disk space" : "Read fault error");
      ok = false;
    }
  }
  if (ok && ascii && !device) writing([&] { return int(dos_write(outh, "\x1A", 1)); });
  if (!device) dos_close(outh);
  return ok ? 1 : 0;
}

void cmd_copy(const std::string& raw) {
  // "A + B" is "A+B".
  std::string rest;
  for (size_t i = 0; i < raw.size(); i++) {
    if (raw[i] == '+') {
      while (!rest.empty() && blank(rest.back())) rest.pop_back();
      rest += '+';
      while (i + 1 < raw.size() && blank(raw[i + 1])) i++;
    } else {
      rest += raw[i];
    }
  }
  params p = parse_params(rest);
  if (bad_switch(p, {"/A", "/B", "/V", "/Y", "/-Y"}) || too_many(p, 2)) return;
  if (p.pos.empty()) return err("Required parameter missing\r\n");
  bool ascii_sw = false, binary_sw = false;
  for (const std::string& s : p.sw) {
    ascii_sw = ascii_sw || s == "/A";
    binary_sw = binary_sw || s == "/B";
  }
  std::vector<std::string> sources;
  for (size_t a = 0; a <= p.pos[0].size();) {
    size_t b = p.pos[0].find('+', a);
    if (b == std::string::npos) b = p.pos[0].size();
    if (b > a) sources.push_back(p.pos[0].substr(a, b - a));
    a = b + 1;
  }
  if (sources.empty()) return err("Required parameter missing\r\n");
  bool plus = sources.size() > 1, any_wild = false;
  std::vector<found_file> files;
  for (const std::string& s : sources) {
    std::string pattern = is_dir(s) ? join(s, "*.*") : s;
    any_wild = any_wild || wild(pattern);
    int e = find_files(pattern, &files);
    if (e == E_BADDRIVE) return search_failed(e, "");
    if (e && !plus) {
      search_failed(E_NOFILE, upper(s));
      return copied(0);
    }
  }
  if (files.empty()) {
    search_failed(E_NOFILE, upper(sources[0]));
    return copied(0);
  }
  std::string dest = p.pos.size() > 1 ? p.pos[1] : "";
  if (dest.empty() && plus) dest = files[0].path;  // COPY A+B appends to A
  copy_target t = target_of(dest);
  if (plus || (any_wild && (t.kind == copy_target::file || t.kind == copy_target::device)))
    return copied(concatenate(files, t.path, !binary_sw, any_wild || plus));
  bool ascii = ascii_sw && !binary_sw;
  int n = 0;
  for (const found_file& f : files) {
    if (stopped()) break;
    std::string to = t.path;
    if (t.kind == copy_target::dir) {
      to = join(t.path, f.name);
    } else if (t.kind == copy_target::pattern) {
      std::string dir, name;
      split_name(t.path, &dir, &name);
      to = dir + fit_name(f.name, name);
    }
    if (any_wild) out(upper(f.path) + "\r\n");
    if (t.kind != copy_target::device && full_path(to) == full_path(f.path)) {
      err("File cannot be copied onto itself\r\n");
      continue;
    }
    if (!copy_file(f.path, to, ascii)) break;
    n++;
  }
  copied(n);
}

// One line of a DIR listing.
std::string dir_line(const dos_find& f, bool wide) {
  std::string n = f.name, base = n, ext;
  size_t dot = n.find('.');
  if (dot != std::string::npos && n != "." && n != "..") {
    base = n.substr(0, dot);
    ext = n.substr(dot + 1);
  }
  char line[80];
  if (wide) {
    std::string shown = f.attrib & DOS_ATTR_DIR ? "[" + n + "]" : n;
    std::snprintf(line, sizeof line, "%-16s", shown.c_str());
    return line;
  }
  unsigned hour = f.time >> 11, minute = (f.time >> 5) & 63;
  unsigned day = f.date & 31, month = (f.date >> 5) & 15, year = ((f.date >> 9) + 80) % 100;
  char size[16];
  if (f.attrib & DOS_ATTR_DIR) std::snprintf(size, sizeof size, "%-9s", "<DIR>");
  else std::snprintf(size, sizeof size, "%9lu", (unsigned long)f.size);
  std::snprintf(line, sizeof line, "%-8s %-3s %s %02u-%02u-%02u  %2u:%02u%c\r\n", base.c_str(), ext.c_str(), size,
                month, day, year, hour % 12 == 0 ? 12 : hour % 12, minute, hour < 12 ? 'a' : 'p');
  return line;
}

void cmd_dir(const std::string& rest) {
  params p = parse_params(rest);
  if (bad_switch(p, {"/W", "/P"}) || too_many(p, 1)) return;
  bool wide = false;
  for (const std::string& s : p.sw) wide = wide || s == "/W";
  std::string pattern = p.pos.empty() ? "*.*" : p.pos[0];
  if (is_dir(pattern)) pattern = join(pattern, "*.*");
  else if (name_of(pattern).find('.') == std::string::npos) pattern += ".*";  // DIR README is README.*
  if (crit_report()) return;
  std::string dir, name;
  split_name(pattern, &dir, &name);
  char letter = drive_of(pattern);
  std::string shown = full_path(dir.empty() ? std::string(1, letter) + ":" : dir);
  if (shown.size() > 3 && shown.back() == '\\') shown.pop_back();
  dos_find f{};
  int r = dos_findfirst(pattern.c_str(), DOS_ATTR_DIR, &f);
  if (r != 0 && dos_errno == E_BADDRIVE) return fail("Invalid drive");
  if (r != 0 && crit_report()) return;
  out("\r\n Volume in drive " + std::string(1, letter) + " has no label\r\n Directory of " + shown + "\r\n\r\n");
  if (r != 0) return err("File not found\r\n");
  unsigned long files = 0, bytes = 0, column = 0;
  do {
    if (stopped()) return;
    out(dir_line(f, wide));
    if (wide && ++column % 5 == 0) out("\r\n");
    files++;
    bytes += f.size;
  } while (dos_findnext(&f) == 0);
  if (wide && column % 5) out("\r\n");
  dos_diskfree df{};
  dos_getdiskfree(letter - 'A' + 1, &df);
  unsigned long avail = df.sectors_per_cluster == 0xFFFF
                            ? 0
                            : (unsigned long)df.avail_clusters * df.sectors_per_cluster * df.bytes_per_sector;
  char line[96];
  std::snprintf(line, sizeof line, "%9lu file(s) %10lu bytes\r\n%20s%10lu bytes free\r\n", files, bytes, "", avail);
  out(line);
}

void cmd_set(const std::string& rest) {
  std::string s = trim(rest, " \t");
  if (s.empty()) {
    for (const std::string& l : env_list()) out(l + "\r\n");
    return;
  }
  size_t eq = s.find('=');
  if (eq == std::string::npos || eq == 0) return err("Syntax error\r\n");
  std::string value = s.substr(eq + 1);
  cs.env[upper(s.substr(0, eq))] = value.empty() ? std::nullopt : std::optional<std::string>(value);
}

void cmd_path(const std::string& rest) {
  std::string s = trim(rest, " \t=");
  if (s.empty()) {
    const char* p = env_get("PATH");
    out(p && *p ? "PATH=" + std::string(p) + "\r\n" : std::string("No Path\r\n"));
  } else if (s == ";") {
    cs.env["PATH"] = std::nullopt;
  } else {
    cs.env["PATH"] = upper(s);
  }
}

void cmd_pause(const std::string&) {
  out("Press any key to continue . . .");
  bios_read_key();
  out("\r\n");
}

void cmd_exit(const std::string&) { cs.leave = true; }

void cmd_shift(const std::string&) {
  if (!cs.batches.empty() && !cs.batches.back().args.empty())
    cs.batches.back().args.erase(cs.batches.back().args.begin());
}

// Reads the line of a batch file at pos: 1 with *line and *next set, 0 at
// its end, -1 when the file cannot be read.
int read_line(const std::string& path, long pos, std::string* line, long* next) {
  int h = dos_open(path.c_str(), DOS_RDONLY);
  if (h < 0) return -1;
  if (dos_seek(h, pos, DOS_SEEK_SET) < 0) {
    dos_close(h);
    return -1;
  }
  line->clear();
  char buf[256];
  long got = 0, used = 0;
  bool end = false, any = false;
  while (!end) {
    long n = dos_read(h, buf, sizeof buf);
    if (n <= 0) break;
    for (long i = 0; i < n; i++) {
      used++;
      if (buf[i] == 0x1A) {
        end = true;  // Ctrl-Z ends the file
        used--;
        break;
      }
      any = true;
      if (buf[i] == '\n') {
        end = true;
        break;
      }
      if (buf[i] != '\r' && got++ < LINE_MAX) *line += buf[i];
    }
  }
  dos_close(h);
  if (!any) return 0;
  *next = pos + used;
  return 1;
}

void cmd_goto(const std::string& rest) {
  if (cs.batches.empty()) return;
  std::string label = upper(trim(trim(rest, separators), ":"));
  label = label.substr(0, label.find_first_of(separators)).substr(0, 8);
  batch& b = cs.batches.back();
  long pos = 0, next = 0;
  std::string line;
  int r;
  while ((r = read_line(b.path, pos, &line, &next)) == 1) {
    pos = next;
    std::string t = trim(line);
    if (t.empty() || t[0] != ':') continue;
    std::string name = upper(t.substr(1));
    name = name.substr(0, name.find_first_of(separators)).substr(0, 8);
    if (name == label) {
      b.pos = pos;
      return;
    }
  }
  if (r < 0) crit_report();
  err("Label not found\r\n");
  cs.batches.pop_back();
}

// Takes the next word of an IF or FOR, up to a separator.
std::string take_word(const std::string& s, size_t* i) {
  while (*i < s.size() && std::strchr(separators, s[*i])) (*i)++;
  size_t a = *i;
  while (*i < s.size() && !std::strchr(separators, s[*i])) (*i)++;
  return s.substr(a, *i - a);
}

void cmd_if(const std::string& rest) {
  size_t i = 0;
  std::string w = take_word(rest, &i);
  bool negate = upper(w) == "NOT";
  if (negate) w = take_word(rest, &i);
  bool cond;
  if (upper(w) == "ERRORLEVEL") {
    std::string n = take_word(rest, &i);
    if (n.empty() || n.find_first_not_of("0123456789") != std::string::npos) return err("Syntax error\r\n");
    cond = cs.errorlevel >= std::atoi(n.c_str());
  } else if (upper(w) == "EXIST") {
    std::string f = take_word(rest, &i);
    if (f.empty()) return err("Syntax error\r\n");
    std::vector<found_file> files;
    std::string dir, name;
    split_name(f, &dir, &name);
    if (device_of(f) == "NUL") cond = dir.empty() || is_dir(dir);  // IF EXIST DIR\NUL: the directory
    else cond = find_files(f, &files) == 0;
    cs.crit = false;
  } else {
    // string1==string2, the words compared as written
    size_t at = rest.find("==");
    if (at == std::string::npos) return err("Syntax error\r\n");
    std::string left = trim(rest.substr(0, at));
    if (negate) left = trim(left.substr(3));
    i = at + 2;
    while (i < rest.size() && blank(rest[i])) i++;
    size_t a = i;
    while (i < rest.size() && !std::strchr(separators, rest[i])) i++;
    cond = left == rest.substr(a, i - a);
  }
  std::string command = trim(rest.substr(i));
  if (command.empty()) return err("Syntax error\r\n");
  if (cond != negate) run_line(command);
}

void cmd_call(const std::string& rest) { run_line(trim(rest), true); }

void cmd_for(const std::string& rest) {
  if (cs.in_for) return err("FOR cannot be nested\r\n");
  size_t i = 0;
  std::string var = take_word(rest, &i), in = take_word(rest, &i);
  while (i < rest.size() && blank(rest[i])) i++;
  size_t close = rest.find(')', i);
  if (var.size() != 2 || var[0] != '%' || upper(in) != "IN" || i >= rest.size() || rest[i] != '(' ||
      close == std::string::npos)
    return err("Syntax error\r\n");
  std::string set = rest.substr(i + 1, close - i - 1);
  i = close + 1;
  std::string d = take_word(rest, &i);
  std::string command = trim(rest.substr(i));
  if (upper(d) != "DO" || command.empty()) return err("Syntax error\r\n");
  std::vector<std::string> items;
  for (const std::string& w : parse_params(set).pos) {
    if (!wild(w)) {
      items.push_back(w);
      continue;
    }
    std::vector<found_file> files;
    find_files(w, &files);
    for (const found_file& f : files) items.push_back(f.path);
  }
  cs.in_for = true;
  for (const std::string& item : items) {
    if (stopped() || cs.leave) break;
    std::string line;
    for (size_t k = 0; k < command.size(); k++) {
      if (command.compare(k, 2, var) == 0) {
        line += item;
        k++;
      } else {
        line += command[k];
      }
    }
    run_line(line);
  }
  cs.in_for = false;
}

// The internal commands, by name.
struct internal {
  const char* name;
  void (*run)(const std::string& rest);  // gets the line after the name
};
const internal internals[] = {
    {"CALL", cmd_call},   {"CD", cmd_cd},       {"CHDIR", cmd_cd},   {"CLS", cmd_cls},
    {"COPY", cmd_copy},   {"DEL", cmd_del},     {"DIR", cmd_dir},    {"ECHO", cmd_echo},
    {"ERASE", cmd_del},   {"EXIT", cmd_exit},   {"FOR", cmd_for},    {"GOTO", cmd_goto},
    {"IF", cmd_if},       {"MD", cmd_md},       {"MKDIR", cmd_md},   {"PATH", cmd_path},
    {"PAUSE", cmd_pause}, {"RD", cmd_rd},       {"REM", cmd_rem},    {"REN", cmd_ren},
    {"RENAME", cmd_ren},  {"RMDIR", cmd_rd},    {"SET", cmd_set},    {"SHIFT", cmd_shift},
    {"TYPE", cmd_type},   {"VER", cmd_ver},
};
// These run with a path or dot straight after the name: CD\, CD.., ECHO.
const char* const glued[] = {"CD", "CHDIR", "MD", "MKDIR", "RD", "RMDIR", "ECHO", "DIR"};

const internal* find_internal(const std::string& word, size_t* len) {
  std::string w = upper(word);
  for (const internal& c : internals)
    if (w == c.name) {
      *len = w.size();
      return &c;
    }
  size_t cut = w.find_first_of(".\\");
  if (cut == std::string::npos) return nullptr;
  for (const char* g : glued)
    if (w.compare(0, cut, g) == 0 && std::strlen(g) == cut)
      for (const internal& c : internals)
        if (std::strcmp(c.name, g) == 0) {
          *len = cut;
          return &c;
        }
  return nullptr;
}

// ---- Programs ---------------------------------------------------------------------------

// The program a command word names, as COMMAND.COM looks for it; "" when
// there is none.
std::string find_command(const std::string& word) {
  std::string name = name_of(word), ext = ext_of(name);
  if (name.find('.') != std::string::npos && ext != "COM" && ext != "EXE" && ext != "BAT") return "";
  std::vector<std::string> dirs = {""};
  if (word.find_first_of(":\\/") == std::string::npos) {
    const char* path = env_get("PATH");
    std::string all = path ? path : "";
    for (size_t a = 0; a < all.size();) {
      size_t b = all.find(';', a);
      if (b == std::string::npos) b = all.size();
      std::string d = trim(all.substr(a, b - a));
      if (!d.empty()) dirs.push_back(d);
      a = b + 1;
    }
  }
  for (const std::string& d : dirs) {
    if (name.find('.') != std::string::npos) {
      if (is_file(join(d, word))) return join(d, word);
      continue;
    }
    for (const char* e : {".COM", ".EXE", ".BAT"})
      if (is_file(join(d, word + e))) return join(d, word + e);
  }
  return "";
}

bool is_shell(const std::string& path) { return upper(name_of(path)) == "COMMAND.COM"; }

void start_batch(const std::string& path, const std::string& typed, const std::string& tail, bool call) {
  if (cs.nest_stop) return;  // the job has stopped: a FOR's next CALL starts nothing
  bool push = call || cs.batches.empty();
  if (push && nesting() >= NEST_MAX) return nest_limit();
  batch b;
  b.path = path;
  b.args.push_back(typed);
  for (const std::string& w : parse_params(tail).pos) b.args.push_back(w);
  if (push) cs.batches.push_back(b);
  else cs.batches.back() = b;  // one batch file started from another replaces it
}

int run_shell(const std::string& tail);

// A program in DOSBox; its standard output comes back to ours.
void run_program(const std::string& line, const std::string& input) {
  dosbox_job job;
  job.line = line;
  job.input = input;
  job.capture = cs.out != 1 || cs.discard;
  job.env = env_for_program();
  std::string output;
  int r = dosbox_exec(job, &output);
  out(output);
  if (r >= 0) cs.errorlevel = r;
}

void run_external(const std::string& word, const std::string& tail, const std::string& input, bool call) {
  std::string path = find_command(word);
  if (path.empty()) {
    crit_report();
    return err("Bad command or file name\r\n");
  }
  if (ext_of(name_of(path)) == "BAT") return start_batch(path, word, tail, call);
  if (is_shell(path)) {
    // A second command processor: a child with a copy of this environment.
    if (cs.nest_stop) return;
    if (nesting() >= NEST_MAX) return nest_limit();
    command_state parent = cs;
    cs.outer = nesting() + 1;
    cs.batches.clear();
    cs.leave = false;
    cs.echo = true;
    int status = run_shell(tail);
    parent.errorlevel = status;
    if (cs.nest_stop) {
      parent.batches.clear();
      parent.nest_stop = true;
    }
    cs = parent;
    return;
  }
  run_program(path + tail, input);
}

// ---- Command lines -------------------------------------------------------------------------

// Takes the redirections out of a line; false for one without a file name.
bool take_redirections(std::string* line, std::string* in, std::string* outp, bool* append) {
  std::string rest;
  const std::string& s = *line;
  for (size_t i = 0; i < s.size();) {
    char c = s[i];
    if (c != '<' && c != '>') {
      rest += c;
      i++;
      continue;
    }
    bool twice = c == '>' && i + 1 < s.size() && s[i + 1] == '>';
    i += twice ? 2 : 1;
    while (i < s.size() && blank(s[i])) i++;
    size_t a = i;
    while (i < s.size() && !blank(s[i]) && !std::strchr("<>|", s[i])) i++;
    if (i == a) return false;
    if (c == '<') {
      *in = s.substr(a, i - a);
    } else {
      *outp = s.substr(a, i - a);
      *append = twice;
    }
  }
  *line = rest;
  return true;
}

// Standard output sent to a file or device for one command, put back after.
struct redirected {
  int saved_out;
  bool saved_discard;
  int handle = -1;  // the file opened, closed at the end
  redirected() : saved_out(cs.out), saved_discard(cs.discard) {}
  ~redirected() {
    if (handle >= 0) dos_close(handle);
    cs.out = saved_out;
    cs.discard = saved_discard;
  }
  redirected(const redirected&) = delete;
  redirected& operator=(const redirected&) = delete;

  bool open(const std::string& path, bool append) {
    std::string dev = device_of(path);
    if (dev == "NUL" || dev == "PRN" || dev.rfind("LPT", 0) == 0 || dev == "AUX" || dev.rfind("COM", 0) == 0) {
      cs.discard = true;
      return true;
    }
    if (dev == "CON") {
      cs.out = 1;
      cs.discard = false;
      return true;
    }
    unsigned flags = (append ? unsigned(DOS_RDWR) : unsigned(DOS_WRONLY | DOS_TRUNC)) | DOS_CREAT;
    handle = writing([&] { return dos_open(path.c_str(), flags); });
    if (handle < 0) {
      fail(dos_errno == E_ACCESS && is_file(path) ? "Access denied" : "File creation error");
      return false;
    }
    if (append) {
      // >> goes on from a closing Ctrl-Z, as COMMAND.COM appends.
      long end = dos_seek(handle, 0, DOS_SEEK_END);
      char last = 0;
      if (end > 0 && dos_seek(handle, end - 1, DOS_SEEK_SET) >= 0 && dos_read(handle, &last, 1) == 1 &&
          last == 0x1A)
        end--;
      dos_seek(handle, end, DOS_SEEK_SET);
    }
    cs.out = handle;
    cs.discard = false;
    return true;
  }
};

void change_drive(char letter) {
  int before = dos_getdrive(), want = letter - 'A';
  dos_setdrive(want);
  if (dos_getdrive() != want) return err("Invalid drive\r\n");
  // COMMAND.COM reads the new drive's directory: without a disk it stays where it was.
  if (dos_getattr((std::string(1, letter) + ":.").c_str()) < 0 && crit_report()) dos_setdrive(before);
}

size_t command_word(const std::string& line) {
  size_t i = 0;
  while (i < line.size() && !std::strchr(" \t,;=/+<>|", line[i])) i++;
  return i;
}

void run_line(std::string line, bool call) {
  cs.crit = false;  // one met by a command that went on anyway is no reason for this one's failure
  size_t a = 0;
  while (a < line.size() && (blank(line[a]) || line[a] == '@')) a++;
  line = line.substr(a);
  if (line.empty() || line[0] == ':') return;
  if (upper(line.substr(0, command_word(line))) == "REM") return;  // nothing of a remark is read
  if (line.find('|') != std::string::npos) return run_program(line, "");  // pipes: DOSBox's shell
  std::string in, to;
  bool append = false;
  if (!take_redirections(&line, &in, &to, &append)) return err("Syntax error\r\n");
  a = 0;
  while (a < line.size() && blank(line[a])) a++;
  line = line.substr(a);
  size_t end = command_word(line);
  std::string word = line.substr(0, end);
  if (word.empty()) return;
  redirected r;
  if (!to.empty() && !r.open(to, append)) return;
  if (!in.empty() && device_of(in).empty() && !is_file(in)) return fail("File not found");
  if (word.size() == 2 && word[1] == ':' && std::isalpha(static_cast<unsigned char>(word[0])) &&
      trim(line.substr(end)).empty())
    return change_drive(char(std::toupper(static_cast<unsigned char>(word[0]))));
  size_t len = 0;
  if (const internal* c = find_internal(word, &len)) return c->run(line.substr(len));
  run_external(word, line.substr(end), in, call);
}

// %0-%9, %% and %NAME% of a batch line.
std::string expand(const std::string& line, const batch& b) {
  std::string out;
  for (size_t i = 0; i < line.size(); i++) {
    if (line[i] != '%') {
      out += line[i];
      continue;
    }
    if (i + 1 >= line.size()) break;  // a lone % at the end goes
    char n = line[i + 1];
    if (n == '%') {
      out += '%';
      i++;
    } else if (n >= '0' && n <= '9') {
      size_t k = size_t(n - '0');
      if (k < b.args.size()) out += b.args[k];
      i++;
    } else {
      size_t close = line.find('%', i + 1);
      if (close == std::string::npos) continue;  // a lone % goes
      if (const char* v = env_get(line.substr(i + 1, close - i - 1))) out += v;
      i = close;
    }
  }
  return out.size() > LINE_MAX ? out.substr(0, LINE_MAX) : out;
}

// The prompt that stands before an echoed batch line.
std::string prompt() {
  const char* p = env_get("PROMPT");
  std::string form = p ? p : "$N$G", s;
  for (size_t i = 0; i < form.size(); i++) {
    if (form[i] != '$' || i + 1 >= form.size()) {
      s += form[i];
      continue;
    }
    char c = char(std::toupper(static_cast<unsigned char>(form[++i])));
    std::string dir;
    switch (c) {
      case 'P':
        if (current_dir(char('A' + dos_getdrive()), &dir)) s += dir;
        break;
      case 'N': s += char('A' + dos_getdrive()); break;
      case 'G': s += '>'; break;
      case 'L': s += '<'; break;
      case 'B': s += '|'; break;
      case 'Q': s += '='; break;
      case '$': s += '$'; break;
      case '_': s += "\r\n"; break;
      case 'E': s += '\x1B'; break;
      case 'V': s += "MS-DOS Version 5.00"; break;
    }
  }
  return s;
}

// Runs the batch files started, line by line, until the last one ends.
void run_batches() {
  while (!cs.batches.empty() && !cs.leave) {
    look_for_break();
    stopped();
    if (cs.batches.empty()) break;
    batch& b = cs.batches.back();
    std::string line;
    long next = 0;
    int r = read_line(b.path, b.pos, &line, &next);
    if (r == 0) {
      cs.batches.pop_back();
      continue;
    }
    if (r < 0) {
      crit_report();
      err("Batch file missing\r\n");
      cs.batches.clear();
      break;
    }
    b.pos = next;
    line = expand(line, b);
    std::string t = trim(line);
    if (cs.echo && !t.empty() && t[0] != '@' && t[0] != ':') out("\r\n" + prompt() + line + "\r\n");
    run_line(line);
  }
}

// COMMAND.COM with a tail: the switches, then "/C command".
int run_shell(const std::string& tail) {
  size_t c = 0;
  for (; c + 1 < tail.size(); c++)
    if (tail[c] == '/' && (tail[c + 1] == 'C' || tail[c + 1] == 'c')) break;
  if (c + 1 >= tail.size()) {
    err("This PC's COMMAND.COM runs commands given with /C; it has no prompt of its own.\r\n");
    return 0;
  }
  run_line(tail.substr(c + 2));
  run_batches();
  return cs.errorlevel;
}

}  // namespace

int command_exec(const char* program, const char* tail, bool replace) {
  if (!program || !*program) {
    dos_errno = E_NOFILE;
    return -1;
  }
  std::string prog = program, t = tail ? tail : "";
  t.resize(std::min(t.size(), t.find_first_of("\r\n")));  // a DOS command line ends at its CR
  int a = dos_getattr(prog.c_str());  // DOS opens the program file first
  if (a < 0) return -1;
  if (a & DOS_ATTR_DIR) {
    dos_errno = E_ACCESS;
    return -1;
  }
  std::string ext = ext_of(name_of(prog));
  bool shell = is_shell(prog);
  if (!shell && ext != "COM" && ext != "EXE" && ext != "BAT") {
    dos_errno = E_FORMAT;
    return -1;
  }
  int status;
  if (!shell && ext != "BAT") {
    dosbox_job job;
    job.line = prog + (t.empty() || blank(t[0]) ? "" : " ") + t;
    job.env = {{"PATH", std::string(dos_getenv("PATH") ? dos_getenv("PATH") : "") + ";Z:\\"}};
    std::string output;
    status = dosbox_exec(job, &output);
    if (status < 0) return -1;
    if (!output.empty()) dos_write(1, output.data(), unsigned(output.size()));
  } else {
    // The command processor: a process of its own, with its own handlers
    // and a copy of the environment.
    cs = command_state{};
    dos_set_crit_handler(on_crit);
    dos_set_break_handler(on_break);
    if (shell) {
      status = run_shell(t);
    } else {
      start_batch(prog, prog, t, false);
      run_batches();
      status = cs.errorlevel;
    }
    cs = command_state{};
  }
  if (replace) {
    machine_note_handover(prog, status & 0xFF);
    machine_exit(status & 0xFF);
  }
  return status & 0xFF;
}
