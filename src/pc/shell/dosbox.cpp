// dosbox.cpp - DOS programs of the PC run in DOSBox, on the machine's drives,
// inside a sandbox that holds nothing else.
//
// A run.  A private directory (mkdtemp) holds everything of the run: the
// DOSBox configuration and DOSBox's own files, and below it run/ for the
// runner batch file and io/ for the exit code and the captured output.  DOSBox starts with that
// configuration only (-conf, never -userconf) and with HOME pointed there,
// so the user's own DOSBox settings are neither read nor written.  The
// configuration's autoexec mounts each drive of the machine at its letter
// (a diskette image through the directory that holds its files for the
// machine), io/ and run/ at free letters (run/ read-only: bound so in the
// sandbox, a CD-ROM unconfined),
// locks DOSBox (config -securemode: no more MOUNT, IMGMOUNT or BOOT, no
// configuration written) and CALLs run/RUN.BAT, which sets the environment,
// each drive's current directory and the current drive as the machine has
// them, CALLs the program and writes the errorlevel to EL.TXT.  The runner
// is on a read-only drive (DOSBox's autoexec holds at most 4 KB), so nothing
// a program writes can change what runs after it; of io/ only EL.TXT (a
// number, read strictly) and OUT.TXT (bounded) are read back.
//
// The sandbox.  DOSBox opens host files by name for many of its settings
// (a MIDI device, a keyboard layout file, a serial port's device), and a
// program may change them while it runs (config -set), secure mode or not.
// So DOSBox runs in a mount namespace made by bubblewrap (bwrap) that holds
// only what it is given: each drive's host directory at /drive/X (bound
// read-only when its write-protect tab is on), the private directory at
// /private (its run/ read-only), and read-only what the binary needs: /usr
// with /bin, /lib... as the host has them, the time zone; its own /proc, a
// minimal /dev and an empty /tmp, all of the rest read-only; no network, no
// other process, no IPC, and it ends with the installer.  A host path that
// DOSBox is told to open names nothing there.  Where no sandbox can be
// made (no bwrap, or bwrap fails its probe, run once), programs are not
// started, unless the host option --unconfined-dosbox asks for DOSBox
// without one.
//
// A medium is handed to DOSBox only when DOSBox can see nothing outside
// it: DOSBox follows symbolic links and opens any file, so a medium holding
// a link that leads out of it, a file that is no regular file (a FIFO, a
// device), or a directory that cannot be looked into, is refused and the
// program is not started.  Inside the sandbox a link out of one medium
// could still reach another medium or /usr, so the look holds there too.
//
// Bounds.  Every file DOSBox writes is bounded at the source (RLIMIT_FSIZE)
// by the largest file a writable drive of the run can hold, and while it
// runs the private directory may hold at most 8 MB in 256 entries: the
// captured output, DOSBox's log and whatever a program leaves on the io
// drive.  A run past either bound is stopped and counts as not started.
//
// Displays.  With a user at the terminal (the front end has a suspend hook)
// DOSBox opens its window, which needs DISPLAY or WAYLAND_DISPLAY; without
// one the run is refused and the user is told what to run later.  The
// sandbox then also holds the X socket directory and the X authority file,
// and keeps the host's network only for a display reached over TCP (an X
// display forwarded by ssh).  Without a user (batch runs) DOSBox uses SDL's
// dummy video and audio drivers, the program's standard output is captured
// and shown on the machine's screen, and a run that does not end within
// unattended_limit seconds is stopped.
//
// Unconfined, DOSBox starts in a network namespace of its own where the
// kernel allows one (as root a new one, otherwise inside a new user
// namespace), with the same bounds.
//
// What DOSBox 0.74 cannot do as the machine does: it has no read-only
// directory mount, so a write-protected medium is mounted as a CD-ROM
// (read-only).
#include "dosbox.h"
#include "sandbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "dos.h"
#include "internal.h"
#include "machine.h"

extern char** environ;

namespace {

enum : int { E_NOFILE = 2, E_ACCESS = 5 };
const int unattended_limit = 120;      // seconds an unattended program may run
const size_t output_limit = 4u << 20;  // bytes of captured output taken back
// While DOSBox runs, its private directory may hold this much, in this many
// entries (its own files take some 30 KB in a dozen).
const uint64_t private_bytes = 8u << 20;
const int private_entries = 256;
// The least bound on one file DOSBox writes: the output and some room.
const uint64_t file_floor = output_limit + (1u << 20);
const uint64_t dos_disk_max = 65535ull * 32768;  // the largest disk DOS is told of (function 36h)

struct dosbox_state {
  std::string program;      // DOSBox to start; "" finds it (see dosbox_set_program)
  std::string sandbox;      // bubblewrap to start; "" finds it (see dosbox_set_sandbox)
  bool unconfined = false;  // DOSBox runs without a sandbox (--unconfined-dosbox)
  bool probed = false;      // the probe below was made
  std::string probed_with;  // with this bubblewrap ("" none was found)
  std::string fault;        // why it makes no sandbox, "" when it does
};
dosbox_state db;

// The private directory of one run, removed with everything in it.
struct private_dir {
  std::string path;  // "" when it could not be made
  private_dir() {
    const char* t = std::getenv("TMPDIR");
    std::string tmpl = std::string(t && *t ? t : "/tmp") + "/installpc.XXXXXX";
    if (mkdtemp(tmpl.data())) path = tmpl;
    if (!path.empty() && (mkdir(io().c_str(), 0700) != 0 || mkdir(run().c_str(), 0700) != 0)) {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
      path.clear();
    }
  }
  std::string io() const { return path + "/io"; }    // mounted for the results
  std::string run() const { return path + "/run"; }  // mounted read-only for the runner
  ~private_dir() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
  private_dir(const private_dir&) = delete;
  private_dir& operator=(const private_dir&) = delete;
};

bool executable(const std::string& p) {
  struct stat st;
  return !p.empty() && stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(p.c_str(), X_OK) == 0;
}

// A host program: the one set for tests, the one the host variable names,
// or name on the host PATH; "" when there is none.
std::string find_program(const std::string& set, const char* variable, const char* name) {
  if (!set.empty()) return executable(set) ? set : "";
  const char* named = std::getenv(variable);
  if (named && *named) return executable(named) ? named : "";
  const char* path = std::getenv("PATH");
  std::string all = path ? path : "/usr/bin:/bin";
  size_t at = 0;
  while (at <= all.size()) {
    size_t end = all.find(':', at);
    if (end == std::string::npos) end = all.size();
    std::string dir = all.substr(at, end - at);
    if (dir.empty()) dir = ".";
    if (executable(dir + "/" + name)) return dir + "/" + name;
    at = end + 1;
  }
  return "";
}

std::string find_dosbox() { return find_program(db.program, "INSTALL_DOSBOX", "dosbox"); }
std::string find_bwrap() { return find_program(db.sandbox, "INSTALL_BWRAP", "bwrap"); }

bool attended() { return bool(machine_front().suspend); }

bool have_display() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

void tell(const std::string& text) { dos_puts(2, text.c_str()); }

// The medium in the drive, or nullptr when there is none.
const medium* inserted(char letter) {
  drive_slot* s = machine_drive(letter);
  if (!s || s->inserted < 0 || size_t(s->inserted) >= s->media.size()) return nullptr;
  return &s->media[size_t(s->inserted)];
}

// The directory of a drive's medium as the PC holds it (made when the
// machine makes it on first use), opened, and its host path; -1 when the
// medium has none.
int mount_source(const medium& m, std::string* real) {
  struct stat st;
  if (m.dir.empty()) return -1;
  if (stat(m.dir.c_str(), &st) != 0 && m.create_on_use) {
    std::error_code ec;
    std::filesystem::create_directories(m.dir, ec);
  }
  return dos_medium_open(m, real);
}

// Every drive with a disk in it, as DOSBox is given it; false with *why
// when a disk cannot be given.  A diskette image is given through the
// directory that holds its files for the machine; a kind of medium with no
// host directory cannot be given at all.
bool media_given(bool sandboxed, held_dirs* held, std::vector<given>* out, std::string* why) {
  out->clear();
  for (char l = 'A'; l <= 'Z'; l++) {
    const medium* m = inserted(l);
    if (!m) continue;
    std::string src;
    int fd = mount_source(*m, &src);
    std::string drive = "the disk in drive " + std::string(1, l) + ": ";
    if (fd < 0) {
      *why = drive + "has no host directory, and DOSBox can be given only directories";
      return false;
    }
    held->fds.push_back(fd);
    if (!sandboxed && src.find('"') != std::string::npos) {
      *why = drive + "is a host directory whose name holds a quote, which DOSBox cannot mount";
      return false;
    }
    out->push_back({l, src, m->protect, m->capacity, fd});
  }
  return true;
}

// The free space of a medium with a capacity, in bytes, as DOS reports it.
unsigned long free_bytes(char letter) {
  dos_diskfree df{};
  dos_getdiskfree(letter - 'A' + 1, &df);
  if (df.sectors_per_cluster == 0xFFFF) return 0;
  return (unsigned long)df.avail_clusters * df.sectors_per_cluster * df.bytes_per_sector;
}

// Where DOSBox finds a drive's directory: in the sandbox at /drive/X, else
// at its host path.
std::string seen_at(const given& g, bool sandboxed) { return sandboxed ? box_drive(g.letter) : g.host; }

// The DOSBox command that mounts a drive.  A diskette image is mounted
// through the directory that holds its files for the machine (not with
// imgmount): that is the disk the PC sees, and the machine writes the image
// again from it, DOSBox's changes included.
std::string mount_line(const given& g, bool sandboxed) {
  bool floppy = g.letter == 'A' || g.letter == 'B';
  std::string line = "mount " + std::string(1, g.letter) + " \"" + seen_at(g, sandboxed) + "\"";
  if (g.protect) return line + " -t cdrom";  // DOSBox's only read-only mount
  if (floppy) line += " -t floppy";
  if (g.capacity) {
    unsigned long b = free_bytes(g.letter);
    line += " -freesize " + std::to_string(floppy ? b / 1024 : b / (1024 * 1024));
  }
  return line;
}

// Two free drive letters for the private directory's io/ and run/, from Y
// down; false when there are not two.
bool private_letters(char* io, char* run) {
  *io = *run = 0;
  for (char l = 'Y'; l >= 'C'; l--) {
    if (machine_drive(l)) continue;
    if (!*io) *io = l;
    else {
      *run = l;
      return true;
    }
  }
  return false;
}

// Text for a DOS batch line: % stands for itself only doubled.
std::string batch_text(const std::string& s) {
  std::string out;
  for (char c : s) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

bool safe_value(const std::string& v) { return v.find_first_of(std::string("<>|\r\n\0", 6)) == std::string::npos; }

// A line of the runner must stay one line: a line end in it would start
// commands of its own.
bool one_line(const std::string& v) { return v.find_first_of(std::string("\r\n\0", 3)) == std::string::npos; }

// The runner's lines, after the mounts and the lock: environment, current
// directories and drive, the program, its errorlevel to EL.TXT.
std::vector<std::string> runner(const dosbox_job& job, char pl, bool capture) {
  std::string p(1, pl);
  std::vector<std::string> r;
  for (const auto& [name, value] : job.env)
    if (safe_value(name) && safe_value(value)) r.push_back("set " + batch_text(name) + "=" + batch_text(value));
  for (char l = 'A'; l <= 'Z'; l++) {
    drive_slot* s = machine_drive(l);
    if (s && inserted(l) && s->cwd != "\\") r.push_back("cd " + std::string(1, l) + ":" + batch_text(s->cwd));
  }
  r.push_back(std::string(1, char('A' + dos_getdrive())) + ":");
  std::string call = "call " + batch_text(job.line);
  if (!job.input.empty()) call += " <" + batch_text(job.input);
  if (capture) call += " >" + p + ":\\OUT.TXT";
  r.push_back(call);
  // The errorlevel, exactly: IF ERRORLEVEL n is true for n and above.
  for (int n = 255; n >= 1; n--) r.push_back("if errorlevel " + std::to_string(n) + " goto e" + std::to_string(n));
  r.push_back("echo 0 >" + p + ":\\EL.TXT");
  r.push_back("goto end");
  for (int n = 1; n <= 255; n++) {
    r.push_back(":e" + std::to_string(n));
    r.push_back("echo " + std::to_string(n) + " >" + p + ":\\EL.TXT");
    r.push_back("goto end");
  }
  r.push_back(":end");
  return r;
}

bool put_file(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
  f.close();
  return !f.fail();
}

// Reads back a file the program's run left in io/: a regular file only
// (never a link, never waiting on a FIFO), at most limit bytes; *cut tells
// whether there was more.
bool get_file(const std::string& path, size_t limit, std::string* text, bool* cut = nullptr) {
  text->clear();
  if (cut) *cut = false;
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  char buf[65536];
  while (ok && text->size() <= limit) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    text->append(buf, size_t(n));
  }
  close(fd);
  if (text->size() > limit) {
    text->resize(limit);
    if (cut) *cut = true;
  }
  return ok;
}

// The errorlevel the runner wrote: "N \r\n" with N from 0 to 255, nothing
// else; -1 for anything other.
int exit_code(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && i < 3 && std::isdigit(static_cast<unsigned char>(text[i]))) i++;
  if (i == 0 || text.find_first_not_of(" \r\n", i) != std::string::npos) return -1;
  int n = std::stoi(text.substr(0, i));
  return n <= 255 ? n : -1;
}

// The bound on every file DOSBox writes: the largest file a writable drive
// can hold (its capacity, or the largest disk DOS knows for a directory
// without one), and at least the output's room.
uint64_t file_bound(const std::vector<given>& media) {
  uint64_t b = file_floor;
  for (const given& g : media)
    if (!g.protect) b = std::max(b, g.capacity ? g.capacity : dos_disk_max);
  return b;
}

// Runs a program with standard input and output on /dev/null and waits for
// it; its exit status, or -1.  The first line it writes to its error
// stream, made printable and cut at 200 characters, goes to *said.
int run_quietly(const std::string& prog, const std::vector<std::string>& args, std::string* said) {
  std::vector<std::string> words = args;
  words.insert(words.begin(), prog);
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int err[2];
  if (pipe2(err, O_CLOEXEC) != 0) return -1;
  pid_t pid = fork();
  if (pid < 0) {
    close(err[0]);
    close(err[1]);
    return -1;
  }
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
    }
    dup2(err[1], 2);
    close_others({}, -1);
    execv(prog.c_str(), argv.data());
    _exit(127);
  }
  close(err[1]);
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(err[0], buf, sizeof buf)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    if (text.size() < 4096) text.append(buf, size_t(n));
  }
  close(err[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  said->clear();
  for (char c : text) {
    if (c == '\n' || said->size() >= 200) break;
    *said += c >= ' ' && c < 127 ? c : '?';
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Why no sandbox can be made here, "" when one can.  bubblewrap is tried
// once, with the sandbox's base and /bin/true; again only when another
// bubblewrap is named.
const std::string& sandbox_fault() {
  std::string b = find_bwrap();
  if (db.probed && db.probed_with == b) return db.fault;
  db.probed = true;
  db.probed_with = b;
  db.fault.clear();
  if (b.empty()) {
    db.fault = "bubblewrap (bwrap) is not installed (on Debian and Ubuntu: sudo apt-get install bubblewrap)";
    return db.fault;
  }
  std::vector<std::string> a = box_base(false);
  box_close(&a);
  a.insert(a.end(), {"--", "/bin/true"});
  std::string said;
  if (run_quietly(b, a, &said) != 0)
    db.fault = "bubblewrap (" + b + ") cannot make one here" + (said.empty() ? std::string() : ": " + said);
  return db.fault;
}

// The X authority file of the user, for DOSBox's window: XAUTHORITY, or
// ~/.Xauthority; "" when there is none.
std::string xauthority_file() {
  const char* x = std::getenv("XAUTHORITY");
  const char* home = std::getenv("HOME");
  std::string f = x && *x ? x : home && *home ? std::string(home) + "/.Xauthority" : "";
  struct stat st;
  return !f.empty() && stat(f.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? f : "";
}

// The environment DOSBox starts with: the host's, with HOME (and the XDG
// configuration home) in the private directory as DOSBox sees it, the X
// authority file given, and, unattended, SDL's dummy drivers.
std::vector<std::string> child_env(const std::string& dir, bool headless, const std::string& xauthority) {
  std::vector<std::string> env;
  const char* drop[] = {"HOME=", "XDG_CONFIG_HOME=", "SDL_VIDEODRIVER=", "SDL_AUDIODRIVER=", "XAUTHORITY="};
  for (char** e = environ; e && *e; e++) {
    bool keep = true;
    for (const char* d : drop) keep = keep && std::strncmp(*e, d, std::strlen(d)) != 0;
    if (keep) env.push_back(*e);
  }
  if (!xauthority.empty()) env.push_back("XAUTHORITY=" + xauthority);
  env.push_back("HOME=" + dir);
  env.push_back("XDG_CONFIG_HOME=" + dir + "/config");
  if (headless) {
    env.push_back("SDL_VIDEODRIVER=dummy");
    env.push_back("SDL_AUDIODRIVER=dummy");
  }
  return env;
}

// An X display named by a host before its colon is reached over TCP, which
// a namespace without network cannot reach.
bool display_over_tcp(bool headless) {
  if (headless) return false;
  const char* d = std::getenv("DISPLAY");
  if (!d || !*d || std::getenv("WAYLAND_DISPLAY")) return false;
  std::string host(d, std::strcspn(d, ":"));
  return !host.empty() && host != "unix";
}

// In the child before exec, unconfined: a network of its own, holding nothing.
void drop_network(bool keep) {
  if (keep || unshare(CLONE_NEWNET) == 0) return;
  (void)unshare(CLONE_NEWUSER | CLONE_NEWNET);
}

// How the directory dir holds while DOSBox runs: its entries' bytes (the
// larger of size and blocks), all below it counted; more than
// private_bytes when it holds more than private_entries entries.
// Nothing is followed and nothing opened but directories.
void add_sizes(int fd, int* entries, uint64_t* bytes) {
  DIR* d = fdopendir(fd);
  if (!d) {
    close(fd);
    return;
  }
  while (struct dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    if (++*entries > private_entries) break;
    struct stat st;
    if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    *bytes += std::max<uint64_t>(uint64_t(st.st_size), uint64_t(st.st_blocks) * 512);
    if (!S_ISDIR(st.st_mode)) continue;
    int sub = openat(dirfd(d), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub >= 0) add_sizes(sub, entries, bytes);
  }
  closedir(d);
}

uint64_t private_size(const std::string& dir) {
  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return 0;
  int entries = 0;
  uint64_t bytes = 0;
  add_sizes(fd, &entries, &bytes);
  return entries > private_entries ? UINT64_MAX : bytes;
}

enum class ended { ok, no_start, too_long, too_much, too_large };

// One start of DOSBox: the program to exec and its words, the environment,
// the host private directory, and whether bubblewrap is the program.
struct start {
  std::vector<std::string> argv;
  std::vector<std::string> env;
  std::string dir;
  bool boxed = false;
  bool keep_network = false;  // unconfined: the display is reached over TCP
  uint64_t file_limit = 0;    // RLIMIT_FSIZE
  std::vector<int> pass;      // descriptors the program gets (all others are closed)
};

// Starts DOSBox and waits for it, watching its private directory; an
// unattended run is stopped after the limit.
ended run_dosbox(start& s, bool headless) {
  std::string log = s.dir + "/dosbox.log";
  std::vector<char*> envp, argv;
  for (std::string& e : s.env) envp.push_back(e.data());
  envp.push_back(nullptr);
  for (std::string& w : s.argv) argv.push_back(w.data());
  argv.push_back(nullptr);
  int gate[2];  // the child reports a failed exec through it
  if (pipe2(gate, O_CLOEXEC) != 0) return ended::no_start;
  pid_t pid = fork();
  if (pid < 0) {
    close(gate[0]);
    close(gate[1]);
    return ended::no_start;
  }
  if (pid == 0) {
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    if (headless) {
      int in = open("/dev/null", O_RDONLY);
      if (in >= 0) dup2(in, 0);
    }
    // A write past the bound ends DOSBox (SIGXFSZ), and it cannot lift it.
    struct rlimit fsize = {rlim_t(s.file_limit), rlim_t(s.file_limit)};
    setrlimit(RLIMIT_FSIZE, &fsize);
    signal(SIGXFSZ, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (!s.boxed) drop_network(s.keep_network);
    close_others(s.pass, gate[1]);
    if (chdir(s.dir.c_str()) == 0) execve(argv[0], argv.data(), envp.data());
    int e = errno;
    ssize_t w = write(gate[1], &e, sizeof e);
    (void)w;
    _exit(127);
  }
  close(gate[1]);
  int e = 0;
  ssize_t n;
  while ((n = read(gate[0], &e, sizeof e)) < 0 && errno == EINTR) {
  }
  close(gate[0]);
  int status = 0;
  struct timespec step = {0, 10 * 1000 * 1000};
  for (long waited = 0;; waited += 10) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) return n > 0 ? ended::no_start : ended::ok;
    ended stop = ended::ok;
    if (private_size(s.dir) > private_bytes) stop = ended::too_much;
    else if (headless && waited >= unattended_limit * 1000L) stop = ended::too_long;
    if (stop != ended::ok) {
      kill(pid, SIGKILL);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return stop;
    }
    nanosleep(&step, nullptr);
  }
  if (n > 0) return ended::no_start;
  // bubblewrap gives a command's death by a signal as 128 and the signal.
  if ((WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) ||
      (s.boxed && WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGXFSZ))
    return ended::too_large;
  // A program quicker than one look is measured once more at its end.
  return private_size(s.dir) > private_bytes ? ended::too_much : ended::ok;
}

std::string quoted(const std::string& w) {
  std::string q = "'";
  for (char c : w) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// A word for the shell: as it is when it is a plain option or path, else quoted.
std::string shell_word(const std::string& w) {
  bool plain = !w.empty() && w.find_first_not_of("-/._abcdefghijklmnopqrstuvwxyz0123456789") == std::string::npos;
  return plain ? w : quoted(w);
}

// What the user runs later, on a desktop, to start the program by hand.
// It is pasted into a shell: every word is quoted for it, so no text of a
// script's command line can become a shell command; DOSBox is locked after
// the mounts as in a run of the PC's own, and runs in the same sandbox
// (with the X display of the desktop it is pasted on, and HOME in its
// empty /tmp), unless DOSBox runs unconfined here too.
std::string later_command(const dosbox_job& job, const std::vector<given>& media, const std::string& prog) {
  bool boxed = !db.unconfined;
  std::string s;
  if (boxed) {
    s = "bwrap";
    for (const std::string& w : box_base(false)) s += " " + shell_word(w);
    s += " --ro-bind-try /tmp/.X11-unix /tmp/.X11-unix";
    s += " --ro-bind-try \"${XAUTHORITY:-$HOME/.Xauthority}\" /xauthority --setenv XAUTHORITY /xauthority";
    s += " --setenv HOME /tmp";
    if (prog.compare(0, 5, "/usr/") != 0) s += " --ro-bind " + shell_word(prog) + " " + shell_word(prog);
    for (const given& g : media)
      s += std::string(g.protect ? " --ro-bind " : " --bind ") + quoted(g.host) + " " + box_drive(g.letter);
    s += " --remount-ro /dev --remount-ro / -- " + shell_word(prog);
  } else {
    s = "dosbox";
  }
  for (const given& g : media) s += " -c " + quoted(mount_line(g, boxed));
  s += " -c 'config -securemode'";
  s += " -c " + quoted(std::string(1, char('A' + dos_getdrive())) + ":") + " -c " + quoted(job.line);
  if (!boxed) s += "\n(DOSBox there is unconfined, as --unconfined-dosbox asks: it can open any file you can.)";
  return s;
}

// The configuration of a run for the given media, the private directory
// as DOSBox sees it and the letters of its io/ and run/.
std::string config_text(const std::vector<given>& media, bool sandboxed, const std::string& dir, char io, char run,
                        bool headless) {
  std::string c;
  c += "[sdl]\nfullscreen=false\noutput=surface\nmapperfile=" + dir + "/mapper.map\n";
  c += "[dosbox]\ncaptures=" + dir + "/capture\n";
  if (headless) {
    c += "[cpu]\ncycles=max\n";
    c += "[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n[sblaster]\nsbtype=none\n";
    c += "[gus]\ngus=false\n[midi]\nmpu401=none\nmididevice=none\n[joystick]\njoysticktype=none\n";
  }
  c += "[autoexec]\n@echo off\n";
  for (const given& g : media) c += mount_line(g, sandboxed) + " >NUL\n";
  c += "mount " + std::string(1, io) + " \"" + dir + "/io\" >NUL\n";
  // In the sandbox run/ is read-only as bound; a CD-ROM there would keep a
  // write-protected disk from mounting too (DOSBox 0.74 takes several
  // CD-ROM drives only at adjacent letters).
  c += "mount " + std::string(1, run) + " \"" + dir + "/run\"" + (sandboxed ? "" : " -t cdrom") + " >NUL\n";
  // From here on nothing can be mounted: the product's program runs next.
  c += "config -securemode >NUL\n";
  if (!headless) c += "cls\n";
  c += "call " + std::string(1, run) + ":\\RUN.BAT\nexit\n";
  return c;
}

// A program that did not run to its end: the error stream and the log say why.
int stopped(const std::string& line, const std::string& why) {
  tell("DOSBox was stopped: " + line + " " + why + ".\n");
  machine_log(("dosbox: " + line + " stopped: it " + why).c_str());
  dos_errno = E_NOFILE;
  return -1;
}

}  // namespace

std::string dosbox_config(const std::string& dir, char io, char run, bool headless, bool sandboxed) {
  std::vector<given> media;
  held_dirs held;
  std::string why;
  media_given(sandboxed, &held, &media, &why);
  return config_text(media, sandboxed, sandboxed ? box_private : dir, io, run, headless);
}

bool dosbox_available() { return !find_dosbox().empty(); }

void dosbox_set_program(const std::string& path) { db.program = path; }

void dosbox_set_sandbox(const std::string& path) {
  db.sandbox = path;
  db.probed = false;
}

void dosbox_set_unconfined(bool on) { db.unconfined = on; }

std::string dosbox_sandbox_fault() { return sandbox_fault(); }

int dosbox_exec(const dosbox_job& job, std::string* output) {
  if (output) output->clear();
  dos_note_outside_run();
  std::string prog = find_dosbox();
  if (prog.empty()) {
    tell("Cannot run " + job.line + ": DOS programs run in DOSBox, which is not installed\n"
         "(on Debian and Ubuntu: sudo apt-get install dosbox).\n");
    dos_errno = E_NOFILE;
    return -1;
  }
  bool boxed = !db.unconfined;
  if (boxed && !sandbox_fault().empty()) {
    tell("Cannot run " + job.line + ": DOSBox runs only in a sandbox, and " + sandbox_fault() +
         ". The host option --unconfined-dosbox runs it without one, able to open any file you can.\n");
    dos_errno = E_NOFILE;
    return -1;
  }
  if (!one_line(job.line) || !one_line(job.input)) {
    tell("Cannot run a command line that holds a line break.\n");
    dos_errno = E_NOFILE;
    return -1;
  }
  std::vector<given> media;
  held_dirs held;
  std::string why;
  if (!media_given(boxed, &held, &media, &why)) {
    tell("Cannot run " + job.line + ": " + why + ".\n");
    dos_errno = E_ACCESS;
    return -1;
  }
  for (const given& g : media) {
    std::string bad = unsafe_entry(g);
    if (bad.empty()) continue;
    tell("Cannot run " + job.line + ": the disk in drive " + std::string(1, g.letter) + ": holds " + bad +
         "; DOSBox would open it.\n");
    dos_errno = E_ACCESS;
    return -1;
  }
  char* real = realpath(prog.c_str(), nullptr);
  std::string exe = real ? real : prog;
  std::free(real);
  bool headless = !attended();
  if (!headless && !have_display()) {
    tell("Cannot run " + job.line + " here: DOSBox needs a display (DISPLAY or WAYLAND_DISPLAY).\n"
         "Run it later from a desktop with:\n" + later_command(job, media, exe) + "\n");
    dos_errno = E_ACCESS;
    return -1;
  }
  private_dir dir;
  char pl = 0, rl = 0;
  if (dir.path.empty() || !private_letters(&pl, &rl) || dir.path.find('"') != std::string::npos) {
    tell("Cannot run " + job.line + ": no room for DOSBox's files.\n");
    dos_errno = E_ACCESS;
    return -1;
  }
  bool capture = job.capture || headless;
  std::string bat;
  for (const std::string& line : runner(job, pl, capture)) bat += line + "\r\n";
  std::string seen = boxed ? std::string(box_private) : dir.path;
  if (!put_file(dir.path + "/dosbox.conf", config_text(media, boxed, seen, pl, rl, headless)) ||
      !put_file(dir.run() + "/RUN.BAT", bat)) {
    tell("Cannot run " + job.line + ": no room for DOSBox's files.\n");
    dos_errno = E_ACCESS;
    return -1;
  }
  start s;
  s.dir = dir.path;
  s.boxed = boxed;
  s.keep_network = display_over_tcp(headless);
  s.file_limit = file_bound(media);
  std::string xauth = headless ? "" : xauthority_file();
  if (boxed) {
    box_plan p;
    p.program = exe;
    p.private_dir = dir.path;
    p.media = media;
    p.display = !headless;
    p.network = s.keep_network;
    p.xauthority = xauth;
    for (const given& g : media) s.pass.push_back(g.fd);
    s.argv = box_args(p);
    s.argv.insert(s.argv.begin(), find_bwrap());
    s.argv.insert(s.argv.end(), {exe, "-conf", seen + "/dosbox.conf"});
    s.env = child_env(seen, headless, xauth.empty() ? "" : "/xauthority");
  } else {
    machine_log(("dosbox: " + job.line + " runs unconfined (--unconfined-dosbox)").c_str());
    s.argv = {prog, "-conf", seen + "/dosbox.conf"};
    s.env = child_env(seen, headless, xauth);
  }
  const front_end& fe = machine_front();
  if (!headless) fe.suspend();
  ended how = run_dosbox(s, headless);
  if (!headless && machine_front().resume) machine_front().resume();
  // A run stopped at a bound gives nothing back: its output is what it
  // was stopped for.
  if (how == ended::too_much)
    return stopped(job.line, "left more than " + std::to_string(private_bytes >> 20) +
                                 " MB of output and files in DOSBox's own directory");
  if (how == ended::too_large)
    return stopped(job.line, "wrote a file past " + std::to_string(s.file_limit >> 20) +
                                 " MB, the most any file of this run may take");
  std::string level;
  bool cut = false;
  if (capture && output) get_file(dir.io() + "/OUT.TXT", output_limit, output, &cut);
  if (cut) tell("(the output of " + job.line + " was cut at " + std::to_string(output_limit >> 20) + " MB)\n");
  if (how == ended::too_long)
    return stopped(job.line, "did not end within " + std::to_string(unattended_limit) +
                                 " seconds with nobody at the keyboard");
  int code = -1;
  if (how == ended::ok && get_file(dir.io() + "/EL.TXT", 16, &level)) code = exit_code(level);
  if (code < 0) {
    tell("Cannot run " + job.line + ": DOSBox (" + prog + ") did not run it.\n");
    dos_errno = E_NOFILE;
    return -1;
  }
  return code;
}
