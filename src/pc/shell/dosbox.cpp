// dosbox.cpp - DOS programs of the PC run in DOSBox, on the machine's drives.
//
// A run.  A private directory (mkdtemp) holds everything of the run: the
// DOSBox configuration and DOSBox's own files, and below it run/ for the
// runner batch file and io/ for the exit code and the captured output.  DOSBox starts with that
// configuration only (-conf, never -userconf) and with HOME pointed there,
// so the user's own DOSBox settings are neither read nor written.  The
// configuration's autoexec mounts each drive of the machine at its letter
// (a diskette image through the directory that holds its files for the
// machine), io/ and run/ at free letters (run/ read-only, as a CD-ROM),
// locks DOSBox (config -securemode: no more MOUNT, IMGMOUNT or BOOT, no
// configuration written) and CALLs run/RUN.BAT, which sets the environment,
// each drive's current directory and the current drive as the machine has
// them, CALLs the program and writes the errorlevel to EL.TXT.  The runner
// is on a read-only drive (DOSBox's autoexec holds at most 4 KB), so nothing
// a program writes can change what runs after it; of io/ only EL.TXT (a
// number, read strictly) and OUT.TXT (bounded) are read back.
//
// A medium is handed to DOSBox only when DOSBox can see nothing outside
// it: DOSBox follows symbolic links and opens any file, so a medium holding
// a link that leads out of it, or a file that is no regular file (a FIFO, a
// device), is refused and the program is not started.
//
// Displays.  With a user at the terminal (the front end has a suspend hook)
// DOSBox opens its window, which needs DISPLAY or WAYLAND_DISPLAY; without
// one the run is refused and the user is told what to run later.  Without a
// user (batch runs) DOSBox uses SDL's dummy video and audio drivers, the
// program's standard output is captured and shown on the machine's screen,
// and a run that does not end within unattended_limit seconds is stopped.
//
// No network.  Secure mode still lets a program switch DOSBox's serial ports
// to TCP (a null modem listening on the host) and its IPX tunnel on through
// config -set, so DOSBox starts in a network namespace of its own, with
// nothing but a loopback that is down (as root a new one, otherwise inside a
// new user namespace, which keeps the user's own rights on files).  Where
// the kernel allows neither, or the display is reached over TCP (an X
// display forwarded by ssh), DOSBox runs on the host's network.
//
// What DOSBox 0.74 cannot do as the machine does: it has no read-only
// directory mount, so a write-protected medium is mounted as a CD-ROM
// (read-only).
#include "dosbox.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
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
const int unattended_limit = 120;  // seconds an unattended program may run
const size_t output_limit = 4u << 20;  // bytes of captured output taken back

struct dosbox_state {
  std::string program;  // DOSBox to start; "" finds it (see dosbox_set_program)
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

// The DOSBox program: the one set for tests, INSTALL_DOSBOX, or "dosbox"
// on the host PATH; "" when there is none.
std::string find_dosbox() {
  if (!db.program.empty()) return executable(db.program) ? db.program : "";
  const char* named = std::getenv("INSTALL_DOSBOX");
  if (named && *named) return executable(named) ? named : "";
  const char* path = std::getenv("PATH");
  std::string all = path ? path : "/usr/bin:/bin";
  size_t at = 0;
  while (at <= all.size()) {
    size_t end = all.find(':', at);
    if (end == std::string::npos) end = all.size();
    std::string dir = all.substr(at, end - at);
    if (dir.empty()) dir = ".";
    if (executable(dir + "/dosbox")) return dir + "/dosbox";
    at = end + 1;
  }
  return "";
}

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

// The host directory of a drive's medium, made when the machine makes it
// on first use; "" when the drive has nothing DOSBox could mount.
std::string mount_source(char letter) {
  const medium* m = inserted(letter);
  if (!m) return "";
  struct stat st;
  if (stat(m->dir.c_str(), &st) != 0 && m->create_on_use) {
    std::error_code ec;
    std::filesystem::create_directories(m->dir, ec);
  }
  if (stat(m->dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "";
  std::error_code ec;
  std::string real = std::filesystem::canonical(m->dir, ec).string();
  return ec ? "" : real;
}

// The free space of a medium with a capacity, in bytes, as DOS reports it.
unsigned long free_bytes(char letter) {
  dos_diskfree df{};
  dos_getdiskfree(letter - 'A' + 1, &df);
  if (df.sectors_per_cluster == 0xFFFF) return 0;
  return (unsigned long)df.avail_clusters * df.sectors_per_cluster * df.bytes_per_sector;
}

// The DOSBox command that mounts a drive, or "" when it has nothing to mount.
// A diskette image is mounted through the directory that holds its files
// for the machine (not with imgmount): that is the disk the PC sees, and
// the machine writes the image again from it, DOSBox's changes included.
std::string mount_line(char letter) {
  std::string src = mount_source(letter);
  if (src.empty() || src.find('"') != std::string::npos) return "";
  const medium* m = inserted(letter);
  bool floppy = letter == 'A' || letter == 'B';
  std::string line = "mount " + std::string(1, letter) + " \"" + src + "\"";
  if (m->protect) return line + " -t cdrom";  // DOSBox's only read-only mount
  if (floppy) line += " -t floppy";
  if (m->capacity) {
    unsigned long b = free_bytes(letter);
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
  return bool(f.flush());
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

// What keeps a medium from DOSBox: the first link in it that leads out of
// it (or nowhere), or file that is no regular file or directory, as a path
// from the medium's root; "" when there is none.
std::string unsafe_entry(const std::string& root) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path base = fs::canonical(root, ec);
  if (ec) return ".";
  auto inside = [&base](const fs::path& p) {
    auto r = std::mismatch(base.begin(), base.end(), p.begin(), p.end());
    return r.first == base.end();
  };
  fs::recursive_directory_iterator it(base, fs::directory_options::skip_permission_denied, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::directory_entry& e = *it;
    fs::file_status ls = e.symlink_status(ec);
    if (ec) break;
    fs::path shown = e.path().lexically_relative(base);
    if (fs::is_symlink(ls)) {
      fs::path target = fs::canonical(e.path(), ec);
      if (ec || !inside(target)) return shown.string();
      fs::file_status ts = fs::status(target, ec);
      if (ec || !(fs::is_regular_file(ts) || fs::is_directory(ts))) return shown.string();
    } else if (!fs::is_regular_file(ls) && !fs::is_directory(ls)) {
      return shown.string();
    }
  }
  return ec ? "." : "";
}

// The environment DOSBox starts with: the host's, with HOME (and the XDG
// configuration home) in the private directory and, unattended, SDL's dummy
// drivers.
std::vector<std::string> child_env(const std::string& dir, bool headless) {
  std::vector<std::string> env;
  const char* drop[] = {"HOME=", "XDG_CONFIG_HOME=", "SDL_VIDEODRIVER=", "SDL_AUDIODRIVER="};
  for (char** e = environ; e && *e; e++) {
    bool keep = true;
    for (const char* d : drop) keep = keep && std::strncmp(*e, d, std::strlen(d)) != 0;
    if (keep) env.push_back(*e);
  }
  // The X server still wants the user's authority file, found through HOME.
  const char* home = std::getenv("HOME");
  if (!headless && !std::getenv("XAUTHORITY") && home && *home)
    env.push_back(std::string("XAUTHORITY=") + home + "/.Xauthority");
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

// In the child before exec: a network of its own, holding nothing.
void drop_network(bool keep) {
  if (keep || unshare(CLONE_NEWNET) == 0) return;
  (void)unshare(CLONE_NEWUSER | CLONE_NEWNET);
}

enum class ended { ok, no_start, too_long };

// Starts DOSBox and waits for it; an unattended run is stopped after the limit.
ended run_dosbox(const std::string& prog, const std::string& dir, bool headless) {
  std::string conf = dir + "/dosbox.conf", log = dir + "/dosbox.log";
  std::vector<std::string> env = child_env(dir, headless);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string a0 = prog, a1 = "-conf";
  char* argv[] = {a0.data(), a1.data(), conf.data(), nullptr};
  bool keep_network = display_over_tcp(headless);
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
    drop_network(keep_network);
    if (chdir(dir.c_str()) == 0) execve(prog.c_str(), argv, envp.data());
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
  if (!headless) {
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return n > 0 ? ended::no_start : ended::ok;
  }
  struct timespec step = {0, 10 * 1000 * 1000};
  for (long waited = 0;; waited += 10) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) break;
    if (waited >= unattended_limit * 1000L) {
      kill(pid, SIGKILL);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return ended::too_long;
    }
    nanosleep(&step, nullptr);
  }
  return n > 0 ? ended::no_start : ended::ok;
}

// What the user runs later, on a desktop, to start the program by hand.
// It is pasted into a shell: every word is quoted for it, so no text of a
// script's command line can become a shell command; DOSBox is locked after
// the mounts as in a run of the PC's own.
std::string later_command(const dosbox_job& job) {
  auto quoted = [](const std::string& w) {
    std::string q = "'";
    for (char c : w) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
  };
  std::string s = "dosbox";
  for (char l = 'A'; l <= 'Z'; l++) {
    std::string m = mount_line(l);
    if (!m.empty()) s += " -c " + quoted(m);
  }
  s += " -c 'config -securemode'";
  s += " -c " + quoted(std::string(1, char('A' + dos_getdrive())) + ":") + " -c " + quoted(job.line);
  return s;
}

}  // namespace

std::string dosbox_config(const std::string& dir, char io, char run, bool headless) {
  std::string c;
  c += "[sdl]\nfullscreen=false\noutput=surface\nmapperfile=" + dir + "/mapper.map\n";
  c += "[dosbox]\ncaptures=" + dir + "/capture\n";
  if (headless) {
    c += "[cpu]\ncycles=max\n";
    c += "[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n[sblaster]\nsbtype=none\n";
    c += "[gus]\ngus=false\n[midi]\nmpu401=none\nmididevice=none\n[joystick]\njoysticktype=none\n";
  }
  c += "[autoexec]\n@echo off\n";
  for (char l = 'A'; l <= 'Z'; l++) {
    std::string m = mount_line(l);
    if (!m.empty()) c += m + " >NUL\n";
  }
  c += "mount " + std::string(1, io) + " \"" + dir + "/io\" >NUL\n";
  c += "mount " + std::string(1, run) + " \"" + dir + "/run\" -t cdrom >NUL\n";
  // From here on nothing can be mounted: the product's program runs next.
  c += "config -securemode >NUL\n";
  if (!headless) c += "cls\n";
  c += "call " + std::string(1, run) + ":\\RUN.BAT\nexit\n";
  return c;
}

bool dosbox_available() { return !find_dosbox().empty(); }

void dosbox_set_program(const std::string& path) { db.program = path; }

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
  if (!one_line(job.line) || !one_line(job.input)) {
    tell("Cannot run a command line that holds a line break.\n");
    dos_errno = E_NOFILE;
    return -1;
  }
  for (char l = 'A'; l <= 'Z'; l++) {
    std::string src = mount_source(l);
    if (src.empty()) continue;
    std::string bad = unsafe_entry(src);
    if (bad.empty()) continue;
    tell("Cannot run " + job.line + ": the disk in drive " + std::string(1, l) + ": holds " + bad +
         ", a link that leads out of the disk or a file that is no regular file; DOSBox would open it.\n");
    dos_errno = E_ACCESS;
    return -1;
  }
  bool headless = !attended();
  if (!headless && !have_display()) {
    tell("Cannot run " + job.line + " here: DOSBox needs a display (DISPLAY or WAYLAND_DISPLAY).\n"
         "Run it later from a desktop with:\n" + later_command(job) + "\n");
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
  if (!put_file(dir.path + "/dosbox.conf", dosbox_config(dir.path, pl, rl, headless)) ||
      !put_file(dir.run() + "/RUN.BAT", bat)) {
    tell("Cannot run " + job.line + ": no room for DOSBox's files.\n");
    dos_errno = E_ACCESS;
    return -1;
  }
  const front_end& fe = machine_front();
  if (!headless) fe.suspend();
  ended how = run_dosbox(prog, dir.path, headless);
  if (!headless && machine_front().resume) machine_front().resume();
  std::string level;
  bool cut = false;
  if (capture && output) get_file(dir.io() + "/OUT.TXT", output_limit, output, &cut);
  if (cut) tell("(the output of " + job.line + " was cut at " + std::to_string(output_limit >> 20) + " MB)\n");
  if (how == ended::too_long) {
    tell("DOSBox was stopped: " + job.line + " did not end within " + std::to_string(unattended_limit) +
         " seconds\nwith nobody at the keyboard.\n");
    dos_errno = E_NOFILE;
    return -1;
  }
  int code = -1;
  if (how == ended::ok && get_file(dir.io() + "/EL.TXT", 16, &level)) code = exit_code(level);
  if (code < 0) {
    tell("Cannot run " + job.line + ": DOSBox (" + prog + ") did not run it.\n");
    dos_errno = E_NOFILE;
    return -1;
  }
  return code;
}
