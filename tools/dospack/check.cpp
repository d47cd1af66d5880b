// check.cpp - dospack check: a product verified before it ships, by the
// installer itself.
//
// Each path through the questions (every combination of menu entries, or
// past a bound a set that takes every pair of them; on each output medium
// that changes what is installed) is installed by the installer's whole
// program in a child process of its own, on copy-on-write media held in
// memory (check_run.cpp).  A pool of such children runs at once; each one's
// memory is gone when it ends.  Their results come back as plain lines and
// are put together here: what the installer reported, at which script line,
// on how many paths, and the answers of the first of them.
//
// The paths are found by running: a first path with the first entry of
// every menu tells the menus and their entries; every combination of them
// is run with B: a 1.44 MB diskette drive and C: a large disk; then each
// path that installed onto B: is run again on the other diskette types, and
// each one onto C: on disks just below, at and above each figure the script
// compares the output disk with.
#include "check.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <tuple>

#include "check_path.h"
#include "check_plan.h"
#include "fat12.h"
#include "imageset.h"
#include "script/token.h"

namespace {

enum { EXIT_OK = 0, EXIT_FAIL = 1, EXIT_USAGE = 2, WORKERS_MAX = 8 };
// The memory the paths run at once may hold together: as many run at once
// as the largest seen so far leaves room for.
const uint64_t MEMORY_BUDGET = 56u << 20;
const uint64_t COMBINATIONS_MAX = 4096;
const size_t WHOLE = SIZE_MAX;                // a finding of the product as a whole, of no path
const uint64_t ROOM = 64u << 20;            // memory for one path's changes, whatever its disks
const uint32_t FLOPPY_DEFAULT = 1474560;     // B:'s diskettes on the first run of each path
const uint32_t floppies[] = {368640, 737280, 1228800};  // and on the runs after it

// A menu as the paths meet it.
struct menu {
  int block = 0;
  int count = 0;
  std::vector<std::string> texts;
};

// One run's result.
struct path_result {
  route way;
  int kind = 0;                 // 0 first run; then floppies, then disk sizes
  std::vector<int> entries;     // the entries its menus took
  std::string keys;             // its key file
  char drive = 0;               // output drive chosen (0: the compile pass ended first)
};

// What many paths show: a report at a line, or a warning.
struct finding {
  int line = 0;
  bool error = false;
  std::string text;
  unsigned paths = 0;
  size_t first = WHOLE;  // index into results of the first path (in path order) that shows it
};

struct check_state {
  run_setup setup;
  std::vector<menu> menus;
  std::map<int, std::string> statements;  // @FILE lines and names
  uint32_t required = 0;
  int required_line = 0;
  uint64_t largest = 0;                   // bytes of the largest complete installation
  std::vector<path_result> results;
  std::map<std::tuple<int, bool, std::string>, finding> findings;
  std::set<std::vector<int>> tried;       // answer vectors run (first kind)
  std::deque<path_result> queue;
  bool covered = false;                   // a pair cover stands for every combination
  uint64_t combination_count = 0;
  unsigned complete = 0, refused = 0, unjudged = 0;
  uint64_t path_memory = 0;               // the most one path's process held
  std::string failure;                    // the PC could not be built
};
check_state cs;

// A signal that stops the check: no path is started after it, those
// running are ended, the folder of rooms removed, then the signal taken.
volatile sig_atomic_t stop_signal = 0;
void on_stop(int sig) { stop_signal = sig; }

bool before(const path_result& a, const path_result& b) {
  return a.way.answers != b.way.answers ? a.way.answers < b.way.answers : a.kind < b.kind;
}

// ---- Taking a result in --------------------------------------------------------------

void note(int line, bool error, const std::string& text, size_t index) {
  finding& f = cs.findings[{line, !error, text}];
  if (f.first == WHOLE || before(cs.results[index], cs.results[f.first])) f.first = index;
  f.line = line, f.error = error, f.text = text;
  f.paths++;
}

int to_int(const std::string& s) { return std::atoi(s.c_str()); }

void take_menu(const std::vector<std::string>& f, path_result* r) {
  size_t at = r->entries.size();
  r->entries.push_back(to_int(f[3]));
  if (at >= cs.menus.size()) cs.menus.resize(at + 1);
  menu& m = cs.menus[at];
  m.block = to_int(f[1]);
  m.count = to_int(f[2]);
  if (m.texts.empty() && f.size() > 4) m.texts.assign(f.begin() + 4, f.end());
  cs.setup.texts_known = 0;
  while (cs.setup.texts_known < cs.menus.size() && !cs.menus[cs.setup.texts_known].texts.empty())
    cs.setup.texts_known++;
}

void take(path_result r, const std::string& out) {
  size_t index = cs.results.size();
  cs.results.push_back(r);
  path_result& p = cs.results.back();
  uint64_t bytes = 0;
  std::vector<std::pair<int, std::string>> warnings;
  std::string ended;
  size_t start = 0;
  while (start < out.size()) {
    size_t nl = out.find('\n', start);
    if (nl == std::string::npos) nl = out.size();
    std::vector<std::string> f = fields_of(out.substr(start, nl - start));
    start = nl + 1;
    const std::string& tag = f[0];
    if (tag == "q" && f.size() >= 4) take_menu(f, &p);
    else if (tag == "keys" && f.size() >= 2) p.keys = f[1];
    else if (tag == "drive" && f.size() >= 2) p.drive = f[1].empty() ? 0 : f[1][0];
    else if (tag == "req" && f.size() >= 3) cs.required = uint32_t(std::stoul(f[1])), cs.required_line = to_int(f[2]);
    else if (tag == "stmt" && f.size() >= 3)
      cs.statements[to_int(f[1])] = f[2], cs.setup.statements.insert(to_int(f[1]));
    else if (tag == "sel" && f.size() >= 2) cs.setup.selected.insert(to_int(f[1]));
    else if (tag == "cap" && f.size() >= 2) cs.setup.capacities.insert(uint32_t(std::stoul(f[1])));
    else if (tag == "disk" && f.size() >= 2) cs.setup.disks_used.insert(to_int(f[1]));
    else if (tag == "bytes" && f.size() >= 2) bytes = std::stoull(f[1]);
    else if (tag == "warn" && f.size() >= 3) warnings.push_back({to_int(f[1]), f[2]});
    else if (tag == "fail" && f.size() >= 2) cs.failure = f[1];
    else if (tag == "mem" && f.size() >= 3)
      cs.path_memory = std::max<uint64_t>(cs.path_memory, std::stoull(f[1]) + std::stoull(f[2]));
    else if (tag == "end" && f.size() >= 4) {
      if (f[1] == "error") note(to_int(f[2]), true, f[3], index);
      if (f[1] == "room")
        note(to_int(f[2]), false,
             "the check's room of " + std::to_string(ROOM >> 20) +
                 " MB for a path's changes is full here: the path is not judged from this statement on",
             index);
      ended = f[1];
    }
  }
  std::sort(warnings.begin(), warnings.end());
  warnings.erase(std::unique(warnings.begin(), warnings.end()), warnings.end());
  for (const auto& w : warnings) note(w.first, false, w.second, index);
  if (ended == "complete") cs.complete++, cs.largest = std::max(cs.largest, bytes);
  if (ended == "refused") cs.refused++;
  if (ended == "room") cs.unjudged++;
  if (ended.empty() && cs.failure.empty()) note(0, true, "the check's run of this path ended without a result", index);
}

// ---- The pool --------------------------------------------------------------------------

struct job {
  pid_t pid;
  int fd;
  path_result path;
  std::string out;
};

bool start(const path_result& p, std::vector<job>* running) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (pid == 0) {
    close(fds[0]);
    run_path(cs.setup, p.way, fds[1]);
  }
  close(fds[1]);
  running->push_back({pid, fds[0], p, ""});
  return true;
}

// A child ended: its result, or what killed it.
void finish(job& j) {
  close(j.fd);
  int st = 0;
  while (waitpid(j.pid, &st, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(st)) {
    std::string why = WIFSIGNALED(st) ? "signal " + std::to_string(WTERMSIG(st)) : "status " + std::to_string(st);
    j.out += line_of({"end", "error", "0", "the check's run of this path was ended by " + why}) + "\n";
  }
  take(j.path, j.out);
}

// As many as the processors and the memory budget allow, given the most
// one path has taken; one more than there are results, so that the measure
// is taken before many run at once.
unsigned workers() {
  long n = std::clamp<long>(sysconf(_SC_NPROCESSORS_ONLN), 1, WORKERS_MAX);
  if (cs.path_memory) n = std::min<long>(n, long(std::max<uint64_t>(MEMORY_BUDGET / cs.path_memory, 1)));
  return unsigned(std::min<long>(n, long(cs.results.size()) + 1));
}

// Runs every path queued, and those that the results queue in turn.
void drain(void (*after)(const path_result&)) {
  std::vector<job> running;
  bool ending = false;
  while (!cs.queue.empty() || !running.empty()) {
    if (stop_signal && !ending) {
      ending = true;
      cs.queue.clear();
      for (const job& j : running) kill(j.pid, SIGTERM);
    }
    while (running.size() < workers() && !cs.queue.empty() && cs.failure.empty()) {
      if (!start(cs.queue.front(), &running)) {
        cs.failure = std::string("cannot start a process: ") + strerror(errno);
        break;
      }
      cs.queue.pop_front();
    }
    if (running.empty()) break;
    std::vector<pollfd> fds;
    for (const job& j : running) fds.push_back({j.fd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), 200) <= 0) continue;  // a signal is looked at above
    for (size_t i = running.size(); i-- > 0;) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[65536];
      ssize_t n = read(running[i].fd, buf, sizeof buf);
      if (n > 0) {
        running[i].out.append(buf, size_t(n));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      job j = std::move(running[i]);
      running.erase(running.begin() + long(i));
      finish(j);
      if (after && cs.failure.empty()) after(cs.results.back());
    }
  }
}

// ---- The paths -------------------------------------------------------------------------

std::vector<int> counts() {
  std::vector<int> c;
  for (const menu& m : cs.menus) c.push_back(std::max(m.count, 1));
  return c;
}

// Every combination of the menus known (or a pair cover), each not yet run.
void queue_combinations() {
  std::vector<int> c = counts();
  cs.combination_count = combinations(c, uint64_t(1) << 50);  // counted far enough to be said
  cs.covered = cs.combination_count > COMBINATIONS_MAX;
  for (const std::vector<int>& a : cs.covered ? pair_cover(c) : every_combination(c)) {
    if (!cs.tried.insert(a).second) continue;
    path_result p;
    p.way.answers = a;
    p.way.kind.floppy = FLOPPY_DEFAULT;
    cs.queue.push_back(p);
  }
}

// A path that met more menus than were known: the new ones are combined too.
void grow(const path_result& r) {
  if (r.entries.size() < counts().size()) return;
  size_t known = 0;
  for (const std::vector<int>& a : cs.tried) known = std::max(known, a.size());
  if (cs.menus.size() > known) {
    std::set<std::vector<int>> padded;
    for (std::vector<int> a : cs.tried) {
      a.resize(cs.menus.size(), 0);  // a menu not answered took its first entry
      padded.insert(a);
    }
    cs.tried = padded;
    queue_combinations();
  }
}

// The runs on the other output media, for each path that installed onto B: or C:.
void queue_kinds() {
  std::set<uint32_t> figures = cs.setup.capacities;
  if (cs.required) figures.insert(cs.required);
  std::vector<uint64_t> sizes = disk_sizes(figures);
  size_t firsts = cs.results.size();
  for (size_t i = 0; i < firsts; i++) {
    const path_result& r = cs.results[i];
    int kind = 1;
    for (uint32_t f : floppies) {
      if (r.drive == 'B') {
        path_result p{r.way, kind, {}, "", 0};
        p.way.kind.floppy = f;
        cs.queue.push_back(p);
      }
      kind++;
    }
    for (uint64_t s : sizes) {
      if (r.drive == 'C') {
        path_result p{r.way, kind, {}, "", 0};
        p.way.kind.disk = s;
        cs.queue.push_back(p);
      }
      kind++;
    }
  }
}

// ---- What is printed ---------------------------------------------------------------------

std::string menu_name(int block) {
  switch (block) {
    case T_GETGROUPS: return "@GetGroups";
    case T_GETOPTION: return "@GetOption";
    case T_GETOUTDRIVE: return "@GetOutDrive";
    case T_HARDDISK: return "disk type";
    default: return "menu";
  }
}

std::string floppy_name(uint32_t bytes) { return std::to_string(bytes / 1024) + "K"; }

std::string answers_of(const path_result& r) {
  std::string s;
  for (size_t i = 0; i < r.entries.size() && i < cs.menus.size(); i++) {
    const menu& m = cs.menus[i];
    int e = r.entries[i];
    s += (i ? ", " : "") + menu_name(m.block) + " " + std::to_string(e + 1) + " of " + std::to_string(m.count);
    if (size_t(e) < m.texts.size()) s += " \"" + m.texts[size_t(e)] + "\"";
  }
  if (s.empty()) s = "no menu";
  uint64_t disk = r.way.kind.disk ? r.way.kind.disk : ROOM;
  return s + "; B: " + floppy_name(r.way.kind.floppy) + " diskettes, C: a disk of " + std::to_string(disk) + " bytes";
}

// The warnings of the check as a whole, at the line they concern.
void whole_warnings() {
  auto whole = [](int line, const std::string& text) {
    finding& f = cs.findings[{line, true, text}];
    f.line = line, f.text = text;
  };
  if (cs.required_line && cs.complete && cs.largest > cs.required)
    whole(cs.required_line, "@Requires " + std::to_string(cs.required) + " is below the " +
                                std::to_string(cs.largest) + " bytes that the largest selection installs");
  // Of a product that installs on no path, these would only repeat its errors.
  if (!cs.complete) return;
  for (const auto& [line, name] : cs.statements)
    if (!cs.setup.selected.count(line)) whole(line, name + " is installed by no path: no answer selects it");
  for (size_t i = 1; i < cs.setup.disks.size(); i++)
    if (!cs.setup.disks_used.count(int(i)))
      whole(0, "disk " + std::to_string(i + 1) + " (" + cs.setup.disks[i] + ") is given, and no path asks for it");
}

std::string where(int line) { return line ? "INSTALL.DAT:" + std::to_string(line) : std::string("INSTALL.DAT"); }

void print_finding(const finding& f) {
  const std::string& text = f.text;
  size_t nl = text.find('\n');
  printf("%s: %s: %s\n", where(f.line).c_str(), f.error ? "error" : "warning", text.substr(0, nl).c_str());
  while (nl != std::string::npos) {
    size_t next = text.find('\n', nl + 1);
    printf("    %s\n", text.substr(nl + 1, next == std::string::npos ? std::string::npos : next - nl - 1).c_str());
    nl = next;
  }
  if (f.first == WHOLE) return;
  const path_result& r = cs.results[f.first];
  printf("  on %u of %zu paths; the first: %s\n", f.paths, cs.results.size(), answers_of(r).c_str());
  printf("  keys: %s\n", r.keys.c_str());
}

int print_all() {
  whole_warnings();
  size_t paths = cs.results.size();
  std::vector<const finding*> all;
  for (const auto& [key, f] : cs.findings) all.push_back(&f);
  std::stable_sort(all.begin(), all.end(), [](const finding* a, const finding* b) { return a->line < b->line; });
  unsigned errors = 0, warnings = 0;
  for (const finding* f : all) {
    print_finding(*f);
    (f->error ? errors : warnings)++;
  }
  if (cs.covered)
    printf("%llu combinations of answers, more than %llu: a set that takes every pair of entries is checked\n",
           (unsigned long long)cs.combination_count, (unsigned long long)COMBINATIONS_MAX);
  printf("%zu path%s checked: %u install%s completely", paths, paths == 1 ? "" : "s", cs.complete,
         cs.complete == 1 ? "s" : "");
  if (cs.refused) printf(", %u stop%s at a disk smaller than @Requires", cs.refused, cs.refused == 1 ? "s" : "");
  if (cs.unjudged)
    printf(", %u fill%s the check's room of %llu MB and %s not judged", cs.unjudged, cs.unjudged == 1 ? "s" : "",
           (unsigned long long)(ROOM >> 20), cs.unjudged == 1 ? "is" : "are");
  printf("\n%u error%s, %u warning%s\n", errors, errors == 1 ? "" : "s", warnings, warnings == 1 ? "" : "s");
  return errors ? EXIT_FAIL : EXIT_OK;
}

// ---- The disks as given -------------------------------------------------------------------

// A disk named on the command line: a folder or an image file, looked at
// without following a link and before anything of it is read.
bool take_disk(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return fprintf(stderr, "dospack: check: %s: %s\n", path.c_str(), strerror(errno)), false;
  if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
    fprintf(stderr, "dospack: check: %s: not a folder or a diskette image (a disk is one of them)\n", path.c_str());
    return false;
  }
  std::string abs = path;
  if (abs[0] != '/') {
    char* cwd = getcwd(nullptr, 0);
    abs = std::string(cwd ? cwd : ".") + "/" + path;
    free(cwd);
  }
  cs.setup.disks.push_back(abs);
  cs.setup.images.push_back(S_ISREG(st.st_mode));
  // A first disk that is a diskette's image says what A's blank diskettes are.
  fat12_geometry g;
  if (cs.setup.disks.size() == 1 && S_ISREG(st.st_mode) && fat12_format(uint64_t(st.st_size), &g))
    cs.setup.blank_a = uint32_t(st.st_size);
  return true;
}

// A folder of the check's own for the children's rooms, gone at the end.
std::string rooms_dir() {
  const char* t = getenv("TMPDIR");
  std::string dir = std::string(t && *t ? t : "/tmp") + "/dospack-check-XXXXXX";
  if (!mkdtemp(dir.data())) return "";
  return dir;
}

void remove_rooms(const std::string& dir) {
  // What a child killed on its way left: empty folders only (its memory
  // file system went with it).
  if (DIR* d = opendir(dir.c_str())) {
    while (struct dirent* e = readdir(d))
      if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) rmdir((dir + "/" + e->d_name).c_str());
    closedir(d);
  }
  rmdir(dir.c_str());
}

}  // namespace

int check_command(const std::vector<std::string>& paths, const std::string& disk_size) {
  if (paths.empty()) return fprintf(stderr, "dospack: check: give the product's disks in order\n"), EXIT_USAGE;
  cs = check_state{};
  uint32_t meant = 0;
  if (!disk_size.empty() && !diskette_bytes(disk_size, &meant)) {
    fprintf(stderr, "dospack: check: --disk-size %s: a diskette is %s\n", disk_size.c_str(), diskette_sizes);
    return EXIT_USAGE;
  }
  for (const std::string& p : paths)
    if (!take_disk(p)) return EXIT_FAIL;
  cs.setup.disk_size = meant;
  if (meant) cs.setup.blank_a = meant;
  cs.setup.room = ROOM;
  std::string rooms = rooms_dir();
  if (rooms.empty()) return fprintf(stderr, "dospack: check: no temporary folder: %s\n", strerror(errno)), EXIT_FAIL;
  const char* old_tmp = getenv("TMPDIR");
  std::string keep_tmp = old_tmp ? old_tmp : "";
  setenv("TMPDIR", rooms.c_str(), 1);  // the children's rooms are made there

  struct sigaction sa {};
  sa.sa_handler = on_stop;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);

  path_result first;
  first.way.kind.floppy = FLOPPY_DEFAULT;
  cs.queue.push_back(first);
  drain(nullptr);
  if (cs.failure.empty() && !stop_signal) {
    cs.tried.insert(std::vector<int>(cs.menus.size(), 0));
    queue_combinations();
    drain(grow);
  }
  if (cs.failure.empty() && !stop_signal) {
    queue_kinds();
    drain(nullptr);
  }
  if (old_tmp) setenv("TMPDIR", keep_tmp.c_str(), 1);
  else unsetenv("TMPDIR");
  remove_rooms(rooms);
  if (stop_signal) {
    signal(stop_signal, SIG_DFL);
    raise(stop_signal);
  }
  if (!cs.failure.empty()) return fprintf(stderr, "dospack: check: %s\n", cs.failure.c_str()), EXIT_FAIL;
  return print_all();
}
