// dosbox.cpp - DOS programs of the PC run in DOSBox, on the machine's drives.
//
// A run.  A private directory (mkdtemp) holds everything of the run: the
// DOSBox configuration, the batch file, the exit code and the captured
// output; DOSBox starts with that configuration only (-conf, never
// -userconf) and with HOME pointed there, so the user's own DOSBox settings
// are neither read nor written.  The configuration mounts each drive of the
// machine at its letter (a diskette image through the directory that holds
// its files for the machine), the private directory at a free letter, and
// CALLs the batch file; the batch file sets the environment, each drive's
// current directory and the current drive as the machine has them, CALLs
// the program, writes the errorlevel to EL.TXT, and DOSBox exits.
//
// Displays.  With a user at the terminal (the front end has a suspend hook)
// DOSBox opens its window, which needs DISPLAY or WAYLAND_DISPLAY; without
// one the run is refused and the user is told what to run later.  Without a
// user (batch runs) DOSBox uses SDL's dummy video and audio drivers, the
// program's standard output is captured and shown on the machine's screen,
// and a run that does not end within unattended_limit seconds is stopped.
//
// What DOSBox 0.74 cannot do as the machine does: it has no read-only
// directory mount, so a write-protected medium is mounted as a CD-ROM
// (read-only); it follows symbolic links that lead out of a medium.
#include "dosbox.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "dos.h"
#include "file.h"
#include "internal.h"
#include "machine.h"

extern char** environ;

namespace {

enum : int { E_NOFILE = 2, E_ACCESS = 5 };
const int unattended_limit = 120;  // seconds an unattended program may run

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
  }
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

// A free drive letter for the private directory, from Y down; 0 when none.
char private_letter() {
  for (char l = 'Y'; l >= 'C'; l--)
    if (!machine_drive(l)) return l;
  return 0;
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

bool safe_value(const std::string& v) { return v.find_first_of("<>|\r\n") == std::string::npos; }

std::string batch_file(const dosbox_job& job, char pl, bool capture) {
  std::string p(1, pl);
  std::string b = "@echo off\r\n";
  for (const auto& [name, value] : job.env)
    if (safe_value(name) && safe_value(value)) b += "set " + batch_text(name) + "=" + batch_text(value) + "\r\n";
  for (char l = 'A'; l <= 'Z'; l++) {
    drive_slot* s = machine_drive(l);
    if (s && inserted(l) && s->cwd != "\\") b += "cd " + std::string(1, l) + ":" + batch_text(s->cwd) + "\r\n";
  }
  b += std::string(1, char('A' + dos_getdrive())) + ":\r\n";
  b += "call " + batch_text(job.line);
  if (!job.input.empty()) b += " <" + batch_text(job.input);
  if (capture) b += " >" + p + ":\\OUT.TXT";
  b += "\r\n";
  // The errorlevel, exactly: IF ERRORLEVEL n is true for n and above.
  for (int n = 255; n >= 1; n--) b += "if errorlevel " + std::to_string(n) + " goto e" + std::to_string(n) + "\r\n";
  b += "echo 0 >" + p + ":\\EL.TXT\r\ngoto end\r\n";
  for (int n = 1; n <= 255; n++)
    b += ":e" + std::to_string(n) + "\r\necho " + std::to_string(n) + " >" + p + ":\\EL.TXT\r\ngoto end\r\n";
  b += ":end\r\n";
  return b;
}

bool put_file(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
  return bool(f.flush());
}

bool get_file(const std::string& path, std::string* text) { return read_whole(path, text); }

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
std::string later_command(const dosbox_job& job) {
  std::string s = "dosbox";
  for (char l = 'A'; l <= 'Z'; l++) {
    std::string m = mount_line(l);
    if (!m.empty()) s += " -c '" + m + "'";
  }
  s += " -c '" + std::string(1, char('A' + dos_getdrive())) + ":' -c '" + job.line + "'";
  return s;
}

}  // namespace

std::string dosbox_config(const std::string& dir, char pl, bool headless) {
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
  c += "mount " + std::string(1, pl) + " \"" + dir + "\" >NUL\n";
  if (!headless) c += "cls\n";
  c += "call " + std::string(1, pl) + ":\\RUN.BAT\nexit\n";
  return c;
}

bool dosbox_available() { return !find_dosbox().empty(); }

void dosbox_set_program(const std::string& path) { db.program = path; }

int dosbox_exec(const dosbox_job& job, std::string* output) {
  if (output) output->clear();
  std::string prog = find_dosbox();
  if (prog.empty()) {
    tell("Cannot run " + job.line + ": DOS programs run in DOSBox, which is not installed\n"
         "(on Debian and Ubuntu: sudo apt-get install dosbox).\n");
    dos_errno = E_NOFILE;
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
  char pl = private_letter();
  if (dir.path.empty() || !pl || dir.path.find('"') != std::string::npos) {
    tell("Cannot run " + job.line + ": no room for DOSBox's files.\n");
    dos_errno = E_ACCESS;
    return -1;
  }
  bool capture = job.capture || headless;
  if (!put_file(dir.path + "/dosbox.conf", dosbox_config(dir.path, pl, headless)) ||
      !put_file(dir.path + "/RUN.BAT", batch_file(job, pl, capture))) {
    tell("Cannot run " + job.line + ": no room for DOSBox's files.\n");
    dos_errno = E_ACCESS;
    return -1;
  }
  const front_end& fe = machine_front();
  if (!headless) fe.suspend();
  ended how = run_dosbox(prog, dir.path, headless);
  if (!headless && machine_front().resume) machine_front().resume();
  std::string level;
  if (capture && output) get_file(dir.path + "/OUT.TXT", output);
  if (how == ended::too_long) {
    tell("DOSBox was stopped: " + job.line + " did not end within " + std::to_string(unattended_limit) +
         " seconds\nwith nobody at the keyboard.\n");
    dos_errno = E_NOFILE;
    return -1;
  }
  if (how == ended::no_start || !get_file(dir.path + "/EL.TXT", &level)) {
    tell("Cannot run " + job.line + ": DOSBox (" + prog + ") did not run it.\n");
    dos_errno = E_NOFILE;
    return -1;
  }
  return std::atoi(level.c_str()) & 0xFF;
}
