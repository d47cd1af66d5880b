// machine.cpp - the PC itself: drive slots and their changers, the current
// drive, the DOS environment, memory, the front end, bells and the exit.
#include "machine.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "file.h"
#include "internal.h"
#include "text.h"

extern char** environ;

namespace {
const char default_comspec[] = "C:\\COMMAND.COM";
const char default_path[] = "C:\\";
// What a 640 KB PC has left for the program's heap: room for the full
// 64000-byte RAM buffer and the reserve.
const uint32_t default_memory = 420000;
// Seconds a batch file may run without a key wait once the keys are spent.
const unsigned default_idle_batch = 10;

struct machine_state {
  drive_slot drives[26];              // A..Z; a slot without media is no drive
  int current = 0;                    // current drive, 0 = A
  bool current_set = false;           // machine_set_current chose it
  front_end fe;                       // the front end attached
  uint32_t free_memory = default_memory;  // the heap figure DOS reports
  unsigned idle_batch = default_idle_batch;  // seconds, see machine_set_idle_batch_limit
  unsigned beeps = 0;                 // bells rung so far
  char boot_asked = 0;                // the drive the boot disk was last asked for in (0 none)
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

// How the machine reaches the rest of the PC and the host: set once when
// they are put together, kept across machine_reset.
struct machine_links {
  log_hooks log;                      // the host's log and progress figures
  record_hooks record;                // the host's recorder
  undo_hooks undo;                    // the host's undo record
  std::vector<void (*)()> at_exit;    // the parts' duties at exit
  std::vector<void (*)()> at_flush;   // the parts' duties when the media must reach the host
  void (*break_check)() = nullptr;    // the DOS services' break delivery
  bool (*break_pending)() = nullptr;
  peek_fn peek = nullptr;             // the DOS services' read of a medium's file
  bool (*writing)(const medium& m) = nullptr;  // the DOS services hold a file of m open for writing
};
machine_links links;


drive_slot* slot_of(char letter) {
  char l = upper_char(letter);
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


// The variable a name means: spelt exactly, else the first (in byte order)
// that differs only in case, as file names are matched.
std::map<std::string, std::string>::iterator find_env(const std::string& name) {
  load_env();
  auto it = ms.env.find(name);
  if (it != ms.env.end()) return it;
  for (it = ms.env.begin(); it != ms.env.end(); ++it)
    if (same_upper(it->first, name)) return it;
  return ms.env.end();
}

// A DOS directory as the drive keeps it: a leading backslash, upper case,
// no trailing backslash except for the root.
std::string dos_dir(const std::string& d) {
  std::string out = "\\";
  for (char c : d) {
    char b = c == '/' ? '\\' : upper_char(c);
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

// The machine's own state only: the parts above it are reset by whoever
// runs several machines in one process (the test harness).
void machine_reset() {
  changer_reset();
  ms = machine_state{};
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
  ms.current = upper_char(letter) - 'A';
  ms.current_set = true;
  s->cwd = dos_dir(dir);
}

void machine_set_free_memory(uint32_t bytes) { ms.free_memory = bytes; }
void machine_set_idle_batch_limit(unsigned seconds) { ms.idle_batch = seconds; }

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
  if (links.record.action) links.record.action(item);
  std::string line = "medium: " + std::string(1, upper_char(letter)) + ": " + what + " by hand";
  machine_log(line.c_str());
}

bool machine_insert(char letter, int index) {
  if (!machine_put_in(letter, index)) return false;
  std::string n = std::to_string(index + 1);
  note_by_hand(letter, "{insert " + std::string(1, upper_char(letter)) + " " + n + "}", "medium " + n + " put in");
  return true;
}

bool machine_eject(char letter) {
  drive_slot* s = machine_drive(letter);
  if (!s) return false;
  s->inserted = -1;
  s->cwd = "\\";
  note_by_hand(letter, "{eject " + std::string(1, upper_char(letter)) + "}", "disk taken out");
  return true;
}

bool machine_protect(char letter, bool on) {
  drive_slot* s = machine_drive(letter);
  if (!s || s->inserted < 0 || size_t(s->inserted) >= s->media.size()) return false;
  s->media[size_t(s->inserted)].protect = on;
  note_by_hand(letter, std::string(on ? "{protect " : "{unprotect ") + upper_char(letter) + "}",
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

volatile std::sig_atomic_t host_break_flag = 0;

void machine_raise_break() { host_break_flag = 1; }
unsigned machine_beeps() { return ms.beeps; }
void machine_note_boot_request(char drive) { ms.boot_asked = drive; }
char machine_boot_requested() { return ms.boot_asked; }

[[noreturn]] void machine_exit(int status) {
  // Taken out first, so that an exit from inside the shutdown does not loop.
  std::function<void(int)> shutdown = std::move(ms.fe.shutdown);
  ms.fe.shutdown = nullptr;
  if (shutdown) shutdown(status);
  // What the run leaves behind: a dry run's listing, the undo record (its
  // last line, then closed on the disk), the recorder's record, the parts'
  // duties (the images written again from their staged files), then the
  // log's last lines, which carry the status the process ends with (so
  // every output but the log is written before it).
  if (links.log.listing) links.log.listing();
  if (links.undo.close) links.undo.close();
  else if (links.undo.sync) links.undo.sync();
  if (links.record.close) links.record.close();
  for (void (*duty)() : links.at_exit) duty();
  auto rule = std::move(ms.exit_rule);
  auto words = std::move(ms.exit_words);
  ms.exit_rule = nullptr;
  ms.exit_words = nullptr;
  int final_status = rule ? rule(status, ms.outcome) : status;
  if (links.log.close) links.log.close(final_status);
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

void output_failed(const std::string& what, int err) { note_unwritten(what, err); }

// A file counts as written once its bytes are on the disk: flushed, synced
// (a failed sync is a failed write), closed.
void output_close(FILE* f, const std::string& what) {
  if (!f) return;
  bool bad = std::ferror(f);
  int err = errno;
  if (!bad && (std::fflush(f) != 0 || !sync_file(fileno(f)))) {
    bad = true;
    err = errno;
  }
  if (std::fclose(f) != 0 && !bad) {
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

void machine_note_drive(char letter) { ms.last_drive = upper_char(letter); }
uint32_t machine_free_memory() { return ms.free_memory; }
unsigned machine_idle_batch_limit() { return ms.idle_batch; }

const char* machine_getenv(const char* name) {
  auto it = find_env(name);
  return it == ms.env.end() ? nullptr : it->second.c_str();
}

void machine_putenv(const std::string& name, const char* value) {
  auto it = find_env(name);
  if (same_upper(name, "COMSPEC")) ms.own_comspec = false;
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

// ---- Links to the rest of the PC and the host -------------------------------------

void machine_set_log(const log_hooks& h) { links.log = h; }
void machine_set_recorder(const record_hooks& h) { links.record = h; }
void machine_set_undo(const undo_hooks& h) { links.undo = h; }
const log_hooks& machine_logger() { return links.log; }
const record_hooks& machine_recorder() { return links.record; }

void machine_at_exit(void (*duty)()) {
  for (void (*d)() : links.at_exit)
    if (d == duty) return;
  links.at_exit.push_back(duty);
}

void machine_at_flush(void (*duty)()) {
  for (void (*d)() : links.at_flush)
    if (d == duty) return;
  links.at_flush.push_back(duty);
}

void machine_media_flush() {
  for (void (*duty)() : links.at_flush) duty();
}

void machine_set_break_checks(void (*check)(), bool (*pending)()) {
  links.break_check = check;
  links.break_pending = pending;
}
void machine_break_check() {
  if (links.break_check) links.break_check();
}
bool machine_break_pending() { return links.break_pending && links.break_pending(); }

void machine_set_peek(peek_fn fn) { links.peek = fn; }
void machine_set_write_check(bool (*writing)(const medium& m)) { links.writing = writing; }
bool machine_writing_on(const medium& m) { return links.writing && links.writing(m); }
bool machine_peek_file(const char* dos_path, const medium* m, uint64_t limit, peeked_file* out) {
  if (!links.peek) {
    *out = peeked_file{};
    return false;
  }
  return links.peek(dos_path, m, limit, out);
}

// ---- Services for the DOS program: the host's undo record --------------------------

void machine_record_begin(const char* product, const char* version) {
  if (links.undo.begin) links.undo.begin(product, version);
}
void machine_record_file(const char* dos_path, const char* disk, const bool* existed) {
  if (links.undo.file) links.undo.file(dos_path, disk, existed);
}
void machine_record_done(const char* dos_path, const char* disk, const file_facts* facts) {
  if (links.undo.done) links.undo.done(dos_path, disk, facts);
}
void machine_record_sync() {
  if (links.undo.sync) links.undo.sync();
  // What the record now says was done is on the host's images too.
  machine_media_flush();
}
void machine_record_dir(const char* dos_path, const char* disk) {
  if (links.undo.dir) links.undo.dir(dos_path, disk);
}
void machine_record_keep(const char* dos_path) {
  if (links.undo.keep) links.undo.keep(dos_path);
}
void machine_record_text(const char* dos_path, const std::string& bytes) {
  if (links.undo.text) links.undo.text(dos_path, bytes);
}
void machine_record_made(const char* dos_path, int fd) {
  if (links.undo.made) links.undo.made(dos_path, fd);
}
const std::vector<undo_record>* machine_undo_records() {
  return links.undo.loaded ? links.undo.loaded() : nullptr;
}
const undo_record* machine_undo() {
  const std::vector<undo_record>* all = machine_undo_records();
  return all && !all->empty() ? &all->front() : nullptr;
}
void machine_undo_done(const undo_record& r, const char* what) {
  machine_media_flush();  // the step is on the host before it is marked done
  if (links.undo.undone) links.undo.undone(r, what);
}

// ---- Services for the DOS program: the host's log and progress figures ----------

void machine_log(const char* text) {
  if (links.log.line) links.log.line(text);
}
void machine_log_file(const char* dos_path, uint32_t size, const char* how) {
  if (links.log.file) links.log.file(dos_path, size, how);
}
void machine_progress_total(uint32_t files, uint64_t bytes) {
  if (links.log.total) links.log.total(files, bytes);
}
void machine_progress_file(const char* name) {
  if (links.log.now) links.log.now(name);
}
void machine_dry_list(const char* line) {
  if (links.log.list) links.log.list(line);
}
