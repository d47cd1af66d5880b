// machine.cpp - the PC itself: drive slots and their changers, the current
// drive, the DOS environment, memory, the front end, bells and the exit.
#include "platform/machine.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "platform/bios.h"
#include "platform/image.h"
#include "platform/internal.h"
#include "platform/journal.h"
#include "platform/record.h"

extern char** environ;

namespace {
const char default_comspec[] = "C:\\COMMAND.COM";
const char default_path[] = "C:\\";
// What a 640 KB PC has left for the program's heap: room for the full
// 64000-byte RAM buffer and the reserve.
const uint32_t default_memory = 420000;

struct machine_state {
  drive_slot drives[26];              // A..Z; a slot without media is no drive
  int current = 0;                    // current drive, 0 = A
  bool current_set = false;           // machine_set_current chose it
  front_end fe;                       // the front end attached
  uint32_t free_memory = default_memory;  // the heap figure DOS reports
  unsigned beeps = 0;                 // bells rung so far
  char last_drive = 0;                // drive of the last DOS file call
  bool env_ready = false;             // env holds the host environment
  std::map<std::string, std::string> env;  // the DOS environment
  bool own_comspec = true;            // COMSPEC is the machine's default
  bool dry_run = false;               // changes to media are refused and listed
  run_outcome outcome;                // how the run is ending
  std::function<int(int, const run_outcome&)> exit_rule;  // the host's status rule, at exit
  std::function<void(const run_outcome&)> exit_words;     // the host's last lines, at exit
};
machine_state ms;
bool exit_throws = false;             // tests: machine_exit throws
std::string program_name = "install"; // as the host was started

char upper(char c) { return char(std::toupper(static_cast<unsigned char>(c))); }

drive_slot* slot_of(char letter) {
  char l = upper(letter);
  if (l < 'A' || l > 'Z') return nullptr;
  return &ms.drives[l - 'A'];
}

// A value DOS can use: a drive letter and a colon in front.
bool dos_form(const char* v) {
  return v && std::isalpha(static_cast<unsigned char>(v[0])) && v[1] == ':';
}

// The host environment as DOS sees it: PATH and COMSPEC are DOS values,
// never the host's own.
void load_env() {
  if (ms.env_ready) return;
  ms.env_ready = true;
  for (char** e = environ; e && *e; e++) {
    const char* eq = std::strchr(*e, '=');
    if (!eq || eq == *e) continue;
    std::string name(*e, size_t(eq - *e));
    if (name == "PATH" || name == "COMSPEC") continue;
    ms.env[name] = eq + 1;
  }
  const char* path = std::getenv("PATH");
  ms.env["PATH"] = dos_form(path) ? path : default_path;
  const char* comspec = std::getenv("COMSPEC");
  ms.own_comspec = !dos_form(comspec);
  ms.env["COMSPEC"] = ms.own_comspec ? default_comspec : comspec;
}

bool same_name(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

// The variable a name means: spelt exactly, else the first (in byte order)
// that differs only in case, as file names are matched.
std::map<std::string, std::string>::iterator find_env(const std::string& name) {
  load_env();
  auto it = ms.env.find(name);
  if (it != ms.env.end()) return it;
  for (it = ms.env.begin(); it != ms.env.end(); ++it)
    if (same_name(it->first, name)) return it;
  return ms.env.end();
}

// A DOS directory as the drive keeps it: a leading backslash, upper case,
// no trailing backslash except for the root.
std::string dos_dir(const std::string& d) {
  std::string out = "\\";
  for (char c : d) {
    char b = c == '/' ? '\\' : upper(c);
    if (b == '\\' && out.back() == '\\') continue;
    out += b;
  }
  if (out.size() > 1 && out.back() == '\\') out.pop_back();
  return out;
}

void pick_current() {
  if (ms.current_set) return;
  for (int d = 0; d < 26; d++)
    if (!ms.drives[d].media.empty()) {
      ms.current = d;
      return;
    }
}
}  // namespace

// ---- Building the machine ------------------------------------------------------

void machine_reset() {
  dos_reset();
  journal_reset();
  record_close();
  changer_reset();
  image_release_all();
  ms = machine_state{};
  bios_reset(3);
  bios_clear_keys();
}

void machine_set_front_end(const front_end& fe) { ms.fe = fe; }

bool machine_dry_run() { return ms.dry_run; }
void machine_set_dry_run(bool on) { ms.dry_run = on; }

void machine_add_medium(char letter, const medium& m) {
  drive_slot* s = slot_of(letter);
  if (!s) return;
  s->media.push_back(m);
  if (s->media.size() == 1) s->inserted = 0;
  pick_current();
}

void machine_set_current(char letter, const std::string& dir) {
  drive_slot* s = slot_of(letter);
  if (!s) return;
  ms.current = upper(letter) - 'A';
  ms.current_set = true;
  s->cwd = dos_dir(dir);
}

void machine_set_colour(bool colour) { bios_set_mode(colour ? 3 : 7); }
void machine_set_free_memory(uint32_t bytes) { ms.free_memory = bytes; }

void machine_set_env(const std::string& name, const std::string& value) {
  machine_putenv(name, value.c_str());
}

void machine_unset_env(const std::string& name) { machine_putenv(name, nullptr); }

// ---- Machine actions ------------------------------------------------------------
// A change of disk puts the drive's current directory back at the root, as
// the new disk's directories are not the old one's.

bool machine_put_in(char letter, int index) {
  drive_slot* s = machine_drive(letter);
  if (!s || index < 0 || size_t(index) >= s->media.size()) return false;
  s->inserted = index;
  s->cwd = "\\";
  return true;
}

// A change made by hand (a front end, the key file) goes into the record
// and the log; the automatic changer's own go only into the log.
void note_by_hand(char letter, const std::string& item, const std::string& what) {
  record_action(item);
  std::string line = "medium: " + std::string(1, upper(letter)) + ": " + what + " by hand";
  machine_log(line.c_str());
}

bool machine_insert(char letter, int index) {
  if (!machine_put_in(letter, index)) return false;
  std::string n = std::to_string(index + 1);
  note_by_hand(letter, "{insert " + std::string(1, upper(letter)) + " " + n + "}", "medium " + n + " put in");
  return true;
}

bool machine_eject(char letter) {
  drive_slot* s = machine_drive(letter);
  if (!s) return false;
  s->inserted = -1;
  s->cwd = "\\";
  note_by_hand(letter, "{eject " + std::string(1, upper(letter)) + "}", "disk taken out");
  return true;
}

bool machine_protect(char letter, bool on) {
  drive_slot* s = machine_drive(letter);
  if (!s || s->inserted < 0 || size_t(s->inserted) >= s->media.size()) return false;
  s->media[size_t(s->inserted)].protect = on;
  note_by_hand(letter, std::string(on ? "{protect " : "{unprotect ") + upper(letter) + "}",
               on ? "write-protect tab set" : "write-protect tab cleared");
  return true;
}

drive_slot* machine_drive(char letter) {
  drive_slot* s = slot_of(letter);
  return s && !s->media.empty() ? s : nullptr;
}

std::string machine_medium_dir(char letter) {
  drive_slot* s = machine_drive(letter);
  if (!s || s->inserted < 0 || size_t(s->inserted) >= s->media.size()) return "";
  return s->media[size_t(s->inserted)].dir;
}

int machine_media_count(char letter) {
  drive_slot* s = machine_drive(letter);
  return s ? int(s->media.size()) : 0;
}

int machine_inserted(char letter) {
  drive_slot* s = machine_drive(letter);
  return s ? s->inserted : -1;
}

char machine_last_drive() { return ms.last_drive; }

// ---- Keyboard, bells, exit ------------------------------------------------------

void machine_raise_break() { dos_raise_break(); }
unsigned machine_beeps() { return ms.beeps; }

[[noreturn]] void machine_exit(int status) {
  // Taken out first, so that an exit from inside the shutdown does not loop.
  std::function<void(int)> shutdown = std::move(ms.fe.shutdown);
  ms.fe.shutdown = nullptr;
  if (shutdown) shutdown(status);
  // What the run leaves behind: the record, the images written again from
  // their staged files, and the log's last lines, which carry the status
  // the process ends with.
  journal_print_listing();
  record_close();
  if (!ms.dry_run) image_flush_all();  // a dry run changed nothing to write back
  auto rule = std::move(ms.exit_rule);
  auto words = std::move(ms.exit_words);
  ms.exit_rule = nullptr;
  ms.exit_words = nullptr;
  int final_status = rule ? rule(status, ms.outcome) : status;
  journal_close(final_status);
  // A log that failed at its last line has failed too.
  if (rule) final_status = rule(status, ms.outcome);
  for (const std::string& u : ms.outcome.unwritten)
    std::fprintf(stderr, "%s: cannot write %s\n", program_name.c_str(), u.c_str());
  if (words) words(ms.outcome);
  if (exit_throws) throw machine_exit_error{final_status};
  std::fflush(nullptr);
  std::exit(final_status);
}

void machine_exit_throws(bool on) { exit_throws = on; }

const run_outcome& machine_outcome() { return ms.outcome; }

void machine_set_exit_rule(const std::function<int(int, const run_outcome&)>& rule,
                           const std::function<void(const run_outcome&)>& words) {
  ms.exit_rule = rule;
  ms.exit_words = words;
}

void machine_report_complete() { ms.outcome.completed = true; }

void machine_note_handover(const std::string& program, int status) {
  ms.outcome.handed_over = true;
  ms.outcome.program_status = status;
  std::string line = "end: handed over to " + program + ", which ended with status " + std::to_string(status);
  machine_log(line.c_str());
}

// ---- Host side --------------------------------------------------------------------

void host_set_name(const std::string& argv0) {
  std::string n = argv0;
  while (n.size() > 1 && n.back() == '/') n.pop_back();
  size_t slash = n.rfind('/');
  if (slash != std::string::npos) n = n.substr(slash + 1);
  if (!n.empty()) program_name = n;
}

const char* host_name() { return program_name.c_str(); }

namespace {
void note_unwritten(const std::string& what, int err) {
  std::string line = what + ": " + std::strerror(err ? err : EIO);
  for (const std::string& u : ms.outcome.unwritten)
    if (u.compare(0, what.size() + 1, what + ":") == 0) return;  // the first failure of each file
  ms.outcome.unwritten.push_back(line);
}
}  // namespace

void output_check(FILE* f, const std::string& what) {
  if (f && std::ferror(f)) note_unwritten(what, errno);
}

void output_close(FILE* f, const std::string& what) {
  if (!f) return;
  bool bad = std::ferror(f);
  int err = errno;
  if (std::fclose(f) != 0) {
    bad = true;
    err = errno;
  }
  if (bad) note_unwritten(what, err);
}

const front_end& machine_front() { return ms.fe; }

void machine_note_bell() {
  ms.beeps++;
  if (ms.fe.bell) ms.fe.bell();
}

void machine_note_error_text(const char* text, size_t n) {
  if (ms.fe.error_text) ms.fe.error_text(text, n);
}

// ---- For the DOS services ---------------------------------------------------------

int machine_current_drive() { return ms.current; }

void machine_select_drive(int drive) {
  if (drive >= 0 && drive < 26) ms.current = drive;
}

void machine_note_drive(char letter) { ms.last_drive = upper(letter); }
uint32_t machine_free_memory() { return ms.free_memory; }

const char* machine_getenv(const char* name) {
  auto it = find_env(name);
  return it == ms.env.end() ? nullptr : it->second.c_str();
}

void machine_putenv(const std::string& name, const char* value) {
  auto it = find_env(name);
  if (same_name(name, "COMSPEC")) ms.own_comspec = false;
  if (!value) {
    if (it != ms.env.end()) ms.env.erase(it);
    return;
  }
  if (it != ms.env.end()) it->second = value;
  else ms.env[name] = value;
}

const char* machine_default_comspec() {
  load_env();
  return ms.own_comspec ? default_comspec : nullptr;
}
