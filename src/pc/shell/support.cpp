// support.cpp - the command processor's small helpers: names and paths,
// output and its messages, critical errors and breaks, the environment,
// parameters.
#include "shell_impl.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bios.h"
#include "dos.h"
#include "dosbox.h"
#include "internal.h"
#include "machine.h"

extern char** environ;

namespace shell_impl {

// ---- Small helpers -------------------------------------------------------------

bool is_sep(char c) { return c == '\\' || c == '/'; }
bool blank(char c) { return c == ' ' || c == '\t'; }
bool wild(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

std::string trim(const std::string& s, const char* what) {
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
  return dot == std::string::npos ? "" : upper_text(name.substr(dot + 1));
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
  std::string n = upper_text(name_of(path));
  n = n.substr(0, n.find('.'));
  for (const char* d : {"CON", "NUL", "PRN", "AUX", "LPT1", "LPT2", "LPT3", "COM1", "COM2", "COM3", "COM4"})
    if (n == d) return n;
  return "";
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

namespace {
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
}  // namespace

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
  auto it = cs.env.find(upper_text(name));
  if (it != cs.env.end()) return it->second ? it->second->c_str() : nullptr;
  return dos_getenv(name.c_str());
}

// Every variable of the copy, as NAME=value, in name order.
std::vector<std::string> env_list() {
  std::set<std::string> seen;
  std::map<std::string, std::string> out;
  auto add = [&](const std::string& name) {
    if (!seen.insert(upper_text(name)).second) return;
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
      std::string n = upper_text(text.substr(a, b - a));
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
    if (w[0] == '/') p.sw.push_back(upper_text(w));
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


}  // namespace shell_impl
