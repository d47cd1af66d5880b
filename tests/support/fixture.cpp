// fixture.cpp - helpers shared by the test suites.
#include "bios.h"
#include "dos.h"
#include "image.h"
#include "internal.h"
#include "journal.h"
#include "machine.h"
#include "record.h"
#include "undo.h"
#include "fixture.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "batch.h"
#include "bios.h"
#include "machine.h"

namespace fs = std::filesystem;

// mkdtemp fills in the X's inside tmpl itself, so path is taken from tmpl only after the call. The
// "installtest." prefix is also what test_root searches for, so the two must change together.
temp_dir::temp_dir() {
  std::string tmpl = (fs::temp_directory_path() / "installtest.XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path = tmpl;
}

temp_dir::~temp_dir() {
  std::error_code ec;
  // The error_code overload does not throw on a file system error, which matters because a
  // destructor must not let an exception out.
  fs::remove_all(path, ec);
}

std::string temp_dir::sub(const std::string& name) const {
  std::string p = path + "/" + name;
  fs::create_directories(p);
  return p;
}

tmpfs_mount::tmpfs_mount(const std::string& p, unsigned long bytes) : path(p) {
  fs::create_directories(path);
  std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  if (mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0)
    ok = true;
  else
    why = "mounting a tmpfs for a full disk is not allowed here (" + std::string(std::strerror(errno)) +
          "; it needs root)";
}

tmpfs_mount::~tmpfs_mount() {
  // Lazily: the PC of an in-process test may still hold the directory open.
  if (ok) umount2(path.c_str(), MNT_DETACH);
}

// Falls back to 4096 when statvfs fails, so fill never divides by a zero block size.
unsigned long tmpfs_mount::block_size() const {
  struct statvfs sv {};
  return statvfs(path.c_str(), &sv) == 0 ? sv.f_bsize : 4096;
}

// Writes until the file system takes no more, then shortens the file to give blocks back. The
// result is the free count measured afterwards, not the count asked for, and ~0ul means a step
// failed.
unsigned long tmpfs_mount::fill(const std::string& file, unsigned long blocks) const {
  unsigned long bs = block_size();
  int fd = ::open((path + "/" + file).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return ~0ul;
  std::string block(bs, 'F');
  off_t size = 0;
  for (ssize_t n; (n = ::write(fd, block.data(), block.size())) > 0;) size += n;
  size -= off_t(size % off_t(bs));  // whole blocks only, so every block given back is free
  // With 4096-byte blocks, 10000 bytes written round down to 8192, and giving back 1 block leaves
  // a file of 4096. Asking for more than was written empties the file instead of passing a
  // negative length.
  if (ftruncate(fd, std::max<off_t>(0, size - off_t(blocks * bs))) != 0) size = -1;
  ::close(fd);
  struct statvfs sv {};
  if (size < 0 || statvfs(path.c_str(), &sv) != 0) return ~0ul;
  return sv.f_bavail;
}

void write_file(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream f(path, std::ios::binary);
  f << bytes;
}

// A file that cannot be opened reads as "", the same as an empty one; host_exists tells them
// apart.
std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool host_exists(const std::string& path) { return fs::exists(path); }

std::string run_shell(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

std::string screen_row(int r) {
  const uint8_t* v = video_memory();
  std::string s;
  // Each cell is two bytes, the character and then its attribute. With 80 columns, row 1 column 2
  // has its character at (80 + 2) * 2 = 164 and its attribute, read by screen_attr, at 165.
  for (int c = 0; c < SCREEN_COLS; c++) s += char(v[(r * SCREEN_COLS + c) * 2]);
  return s;
}

uint8_t screen_attr(int r, int c) { return video_memory()[(r * SCREEN_COLS + c) * 2 + 1]; }

std::string screen_text() {
  std::string out;
  for (int r = 0; r < SCREEN_ROWS; r++) {
    std::string row = screen_row(r);
    while (!row.empty() && (row.back() == ' ' || row.back() == '\0')) row.pop_back();
    out += row;
    // Blank rows stay as empty lines, so a line's index in the text is still its screen row. The
    // last row gets no line end.
    if (r + 1 < SCREEN_ROWS) out += '\n';
  }
  return out;
}

void type_keys(const std::string& keys) {
  for (size_t i = 0; i < keys.size(); i++) {
    // A brace opens a key name unless another brace follows or it is the last character. "{{"
    // therefore types one "{", and so does a lone "{" at the end.
    if (keys[i] == '{' && i + 1 < keys.size() && keys[i + 1] != '{') {
      size_t end = keys.find('}', i);
      if (end == std::string::npos) throw std::runtime_error("unclosed { in keys");
      std::string name = keys.substr(i + 1, end - i - 1);
      unsigned short k = 0;
      // Break goes through its own machine call and is not looked up as a key name.
      if (name == "Break") {
        machine_raise_break();
      } else if (!key_by_name(name, &k)) {
        throw std::runtime_error("unknown key " + name);
      } else {
        machine_type_key(k);
      }
      i = end;
    } else {
      if (keys[i] == '{') i++;
      // The cast keeps a byte above 127 from being sign-extended where char is signed: 0xE9 must
      // arrive as 0x00E9, not 0xFFE9.
      machine_type_key(uint8_t(keys[i]));
    }
  }
}

namespace {

// Works on the text alone, so the path need not exist and links are not resolved. "../x/." in
// "/tmp/a" becomes "/tmp/x". An empty cwd means this process's own directory.
std::string absolute_in(const std::string& p, const std::string& cwd) {
  fs::path a = !p.empty() && p[0] == '/' ? fs::path(p) : fs::path(cwd.empty() ? fs::current_path().string() : cwd) / p;
  std::string n = a.lexically_normal().string();
  if (n.size() > 1 && n.back() == '/') n.pop_back();  // "dir/." is "dir/"
  return n;
}

// The tests' temporary directory ("installtest.XXXXXX" in the system's
// temporary directory) that holds the path, or "".
std::string test_root(const std::string& p) {
  std::string tmp = fs::temp_directory_path().lexically_normal().string();
  if (!tmp.empty() && tmp.back() != '/') tmp += '/';
  // The first comparison must come first: once it holds, p is at least as long as tmp and the
  // second may start at tmp.size(). The 12 is the length of "installtest.".
  if (p.compare(0, tmp.size(), tmp) != 0 || p.compare(tmp.size(), 12, "installtest.") != 0) return "";
  size_t end = p.find('/', tmp.size());
  return end == std::string::npos ? p : p.substr(0, end);
}

bool below(const std::string& p, const std::string& dir) {
  // The slash test keeps "/t/C2" from counting as below "/t/C".
  return p == dir || (p.size() > dir.size() && p.compare(0, dir.size(), dir) == 0 && p[dir.size()] == '/');
}

// The directory or image of one --drive value, X=DIR[,size=N][,ro][,new],
// the options read from the end as the host reads them.
std::string drive_dir(const std::string& v) {
  std::string rest = v.size() > 2 ? v.substr(2) : "";
  // Stops at the first piece from the end that is no option, so a comma in the directory name
  // survives: "C=/t/a,b,size=9,ro" loses "ro", then "size=9", and gives "/t/a,b".
  for (size_t c; (c = rest.rfind(',')) != std::string::npos;) {
    std::string opt = rest.substr(c + 1);
    if (opt != "ro" && opt != "new" && opt.compare(0, 5, "size=") != 0) break;
    rest.resize(c);
  }
  return rest;
}

}  // namespace

run_bounds bounds_of(const std::vector<std::string>& args, const std::string& cwd) {
  run_bounds b;
  bool mapped = false;
  // A dry run may change no medium: its drives' directories are watched too.
  bool dry = std::find(args.begin(), args.end(), "--dry-run") != args.end();
  std::vector<std::string> media;
  for (size_t i = 0; i < args.size(); i++) {
    std::string a = args[i], value;
    size_t eq = a.find('=');
    // Accepts both "--option=value" and "--option value". In the second form the next argument is
    // taken as the value only when it does not begin with "--".
    if (a.compare(0, 2, "--") == 0 && eq != std::string::npos) {
      value = a.substr(eq + 1);
      a.resize(eq);
    } else if (i + 1 < args.size() && args[i + 1].compare(0, 2, "--") != 0) {
      value = args[++i];
    }
    if (a == "--dry-run") {
      if (!value.empty()) i--;  // takes no value: the next argument is an option of its own
    } else if (a == "--drive") {
      mapped = true;
      (dry ? media : b.free).push_back(absolute_in(drive_dir(value), cwd));
    } else if (a != "--keys" && !value.empty()) {
      b.free.push_back(absolute_in(value, cwd));  // a log, record or count the run may write
    }
  }
  if (!mapped) {  // A: is the directory it starts in, C: is ~/dos
    (dry ? media : b.free).push_back(absolute_in(".", cwd));
    const char* home = std::getenv("HOME");
    if (home && *home) (dry ? media : b.free).push_back(absolute_in(std::string(home) + "/dos", cwd));
  }
  // Roots come from the free paths, the watched media and the starting directory. A path outside
  // the tests' temporary directories yields no root, so watch never walks it, and a shared root is
  // listed once.
  std::vector<std::string> places = b.free;
  places.insert(places.end(), media.begin(), media.end());
  places.push_back(absolute_in(".", cwd));
  for (const std::string& p : places) {
    std::string r = test_root(p);
    if (!r.empty() && std::find(b.roots.begin(), b.roots.end(), r) == b.roots.end()) b.roots.push_back(r);
  }
  return b;
}

// Walks each root with a stack of directories still to read. Links are recorded by lstat but not
// followed, so a link back to a parent cannot make the walk endless.
std::map<std::string, std::string> watch(const run_bounds& b) {
  std::map<std::string, std::string> seen;
  for (const std::string& root : b.roots) {
    std::vector<std::string> todo{root};
    while (!todo.empty()) {
      std::string dir = todo.back();
      todo.pop_back();
      std::error_code ec;
      for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::string p = it->path().string();
        bool is_free = false;
        for (const std::string& f : b.free) is_free = is_free || below(p, f);
        // Skipped before it is recorded or queued, so a free directory hides everything below it
        // too.
        if (is_free) continue;
        struct stat st;
        if (lstat(p.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
          seen[p] = "";  // its own date changes with free entries in it
          todo.push_back(p);
        } else if (S_ISLNK(st.st_mode)) {
          seen[p] = "link to " + fs::read_symlink(p, ec).string();
        } else {
          // The date includes nanoseconds, so a file rewritten with the same size and mode
          // normally still shows up as changed.
          seen[p] = "size " + std::to_string(st.st_size) + ", mode " + std::to_string(st.st_mode) + ", date " +
                    std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
        }
      }
    }
  }
  return seen;
}

// The first pass finds what was deleted or changed, the second what is new. A path present in both
// with equal text adds nothing.
std::string changes(const std::map<std::string, std::string>& before, const std::map<std::string, std::string>& after) {
  std::string out;
  for (const auto& [p, what] : before) {
    auto it = after.find(p);
    if (it == after.end()) out += "deleted: " + p + "\n";
    else if (it->second != what) out += "changed: " + p + " (" + what + " -> " + it->second + ")\n";
  }
  for (const auto& [p, what] : after)
    if (!before.count(p)) out += "created: " + p + "\n";
  return out;
}

namespace {
temp_dir* state_home;  // $XDG_STATE_HOME of every run, removed at exit
}

// Calls after the first do nothing, so one directory serves the whole program. It is set in the
// environment because the binary run by run_install inherits it from there.
void isolate_state() {
  if (state_home) return;
  state_home = new temp_dir;
  setenv("XDG_STATE_HOME", state_home->path.c_str(), 1);
  std::atexit([] {
    delete state_home;
    state_home = nullptr;
  });
}

std::string state_dir() { return state_home ? state_home->path + "/dosinstall" : ""; }

// Takes one watch before the process starts and one after pclose has waited for it, then compares
// them. Breaches are recorded as test failures and the exit status is still returned.
int run_install(const std::vector<std::string>& args, std::string* out, const std::string& cwd,
                const std::string& program) {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (!state || test_root(state).empty()) ADD_FAILURE() << "XDG_STATE_HOME is not a test directory: undo records would go to the user's own";
  run_bounds bounds = bounds_of(args, cwd);
  std::map<std::string, std::string> before = watch(bounds);
  bool mapped = std::find_if(args.begin(), args.end(), [](const std::string& a) {
                  // Comparing only the first 7 characters matches "--drive" as well as
                  // "--drive=C=DIR".
                  return a.compare(0, 7, "--drive") == 0;
                }) != args.end();
  const char* home = std::getenv("HOME");
  bool own_home = !mapped && test_root(absolute_in(home && *home ? home : "/", cwd)).empty();
  std::string cmd;
  // The change of directory happens in the child shell, so the test's own stays as it was. If it
  // fails, && keeps the program from starting.
  if (!cwd.empty()) cmd += "cd '" + cwd + "' && ";
  cmd += "'" + (program.empty() ? std::string(INSTALL_BIN) : program) + "'";
  for (const auto& a : args) {
    std::string q;
    // A single quote cannot stand inside single quotes, so it closes them, adds an escaped quote
    // and reopens them: it's becomes 'it'\''s'.
    for (char c : a) q += (c == '\'') ? std::string("'\\''") : std::string(1, c);
    cmd += " '" + q + "'";
  }
  // Standard input is empty, so the program cannot wait for the terminal the tests run in.
  cmd += " 2>&1 </dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  // Called only after reading to the end, because a child with a full pipe would block and never
  // exit.
  int st = pclose(p);
  if (out) *out = text;
  int status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  std::string changed = changes(before, watch(bounds));
  bool dry = std::find(args.begin(), args.end(), "--dry-run") != args.end();
  if (!changed.empty())
    ADD_FAILURE() << (dry ? "the dry run changed a medium or reached outside its media:\n"
                          : "the run reached outside its media:\n")
                  << changed;
  // Status 0 and 2 end before the PC is built (help, version, a bad option).
  if (own_home && status != 0 && status != 2)
    ADD_FAILURE() << "a run that maps no drive works on the user's ~/dos; map C: or set HOME to a test directory";
  return status;
}

void pc_reset() {
  dos_reset();
  journal_reset();
  undo_reset();
  record_close();
  image_release_all();
  machine_reset();
  bios_reset(3);
  bios_clear_keys();
}

// The name goes into a shell command unquoted, so one with any character besides letters, digits,
// "-" and "_" answers false without running the shell. That includes names with a dot.
bool have_command(const std::string& name) {
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

std::string missing_tool(const std::string& package) {
  std::string note = "skipped: " + package + " is not installed, and ./run-tests could not install it";
  std::fprintf(stderr, "%s\n", note.c_str());
  return note;
}

// Takes each byte highest bit first and masks to 16 bits after each shift. The usual check text
// "123456789" gives 0x29B1, and no bytes give 0xFFFF.
unsigned crc16(const std::string& bytes) {
  unsigned crc = 0xFFFF;
  for (unsigned char b : bytes) {
    crc ^= unsigned(b) << 8;
    for (int i = 0; i < 8; i++) crc = (crc & 0x8000) ? ((crc << 1) ^ 0x1021) & 0xFFFF : (crc << 1) & 0xFFFF;
  }
  return crc;
}

// Splits at '\n' only, so a '\r' before it stays in the line. "a\nb\n" gives two lines, with no
// empty third, and "" gives none.
std::vector<std::string> lines_of(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

time_t local_time(const std::string& date) {
  struct tm tm {};
  std::sscanf(date.c_str(), "%d-%d-%d %d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min,
              &tm.tm_sec);
  // struct tm counts years from 1900 and months from 0, so 2024-03 becomes 124 and 2. The -1 below
  // lets mktime work out whether summer time applies.
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  tm.tm_isdst = -1;
  return mktime(&tm);
}

unsigned calls_in(const std::string& counts) {
  unsigned calls = 0;
  std::istringstream in(counts);
  std::string name;
  // Reads pairs of name and number and stops at the first that does not fit: "x 3 y 2" gives 5.
  for (unsigned n = 0; in >> name >> n;) calls += n;
  return calls;
}

std::vector<crit_call> crits;
void record_crit(unsigned code, unsigned devinfo) { crits.push_back({code, devinfo}); }

std::string dos_text(const char* path) {
  int h = dos_open(path, DOS_RDONLY);
  if (h < 0) return "<fail " + std::to_string(dos_errno) + ">";
  std::string s;
  char buf[4096];
  for (long n; (n = dos_read(h, buf, sizeof buf)) > 0;) s.append(buf, size_t(n));
  dos_close(h);
  return s;
}
