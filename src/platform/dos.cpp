// dos.cpp - the DOS services of the PC over the machine's drives and media.
//
// Paths.  A DOS path ("C:\APP\README.TXT", "..\X", "README.TXT") is taken
// apart as DOS takes it apart: the drive, then the components from the root
// or from the drive's current directory, "." dropped and ".." taking one
// level off (at the root it stays at the root).  Each name is checked as
// DOS checks it: the base name is cut to 8 characters and the extension to
// 3, letters count as upper case, and a name with a character DOS refuses
// (controls, space, " * + , / : ; < = > ? [ \ ] |), a second dot or no base
// name fails with error 3.  Only then is the host asked: each component is
// looked up in the host directory of the one before, from the medium's
// root, and a symbolic link is followed only when its target lies inside
// the medium.  A directory path is at most 64 characters, as in DOS.
//
// Names.  DOS sees a host entry when its name already is an 8.3 name (in any
// case); long names and dot files are invisible.  When several host names
// differ only in case, the one spelt as the program wrote it wins, else the
// first in byte order.  New entries get the name as the program wrote it
// (after the 8.3 cut).  A link that leads out of the medium is invisible,
// and its name cannot be used for a new entry.
//
// Every call enters through enter(), which delivers a pending Ctrl-Break
// before the call does its work, as DOS does.
#include "platform/dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/bios.h"
#include "platform/command.h"
#include "platform/fault.h"
#include "platform/image.h"
#include "platform/internal.h"
#include "platform/record.h"

int dos_errno = 0;
volatile std::sig_atomic_t host_break_flag = 0;

namespace {

// Classes of DOS calls.  enter() is the one door of each class.
enum class op { open, read, write, close, seek, rename, remove, mkdir, rmdir, chdir, datetime, other };

// DOS error numbers.
enum : int {
  E_FUNCTION = 1, E_NOFILE = 2, E_NOPATH = 3, E_NOHANDLES = 4, E_ACCESS = 5, E_BADHANDLE = 6,
  E_BADACCESS = 12, E_BADDRIVE = 15, E_CURDIR = 16, E_NOTSAME = 17, E_NOMORE = 18,
  E_PROTECT = 19, E_NOTREADY = 21, E_SEEK = 25, E_WRITEFAULT = 29, E_READFAULT = 30,
  E_EXISTS = 80, E_CRIT = 83
};
// Critical error codes.
enum : unsigned { CRIT_PROTECT = 0, CRIT_NOTREADY = 2, CRIT_WRITE = 10, CRIT_READ = 11 };

enum { MAX_HANDLES = 20, FIRST_FILE = 5, SEARCHES = 16, MAX_DIR = 64 };
const uint64_t max_disk = 65535ull * 32768;  // the most function 36h can report
const uint32_t find_magic = 0x464E4444;      // marks a search state we filled

struct open_file {
  bool used = false;
  int fd = -1;             // host descriptor (-1 for the command processor)
  int drive = 0;           // 0 = A
  int medium = 0;          // the changer's medium it was opened on
  bool readable = false;   // access the program asked for
  bool writable = false;
  bool append = false;     // every write goes to the end
  bool host_ro = false;    // the host refused writing: a protected disk
  bool vfile = false;      // the machine's own command processor
  uint32_t vpos = 0;       // position in it
};

struct found {
  std::string name;        // 8.3, upper case
  uint8_t attrib;
  uint16_t date, time;
  uint32_t size;
};

struct search {
  uint32_t id = 0;           // matches cookie[0] of its dos_find
  std::vector<found> items;  // what it finds, in order
};

// A medium's directory and the canonical path it led to, while it still
// leads to the same host directory.
struct root_memo {
  std::string path, real;
  dev_t dev;
  ino_t ino;
  int fd;  // that directory, held open: lookups inside it start there
};

// The names of a host directory as last read, while the directory's
// modification time and size still say it is unchanged.  A listing is
// trusted only when it was read after the directory's last change had
// become older than the file system's time step (a change made later then
// shows in the time), or when this program's own change brought it up to
// date in the call that read or trusted it.
struct dir_memo {
  dev_t dev;
  ino_t ino;
  struct timespec mtime;
  off_t size;
  bool trusted;                    // lookups may use it
  uint64_t call;                   // the DOS call that read it
  std::vector<std::string> names;  // in byte order, without "." and ".."
};

struct dos_state {
  dos_crit_fn crit = nullptr;       // the program's critical-error handler
  dos_break_fn brk = nullptr;       // the program's Ctrl-Break handler
  bool break_pending = false;       // Ctrl-Break pressed, not yet delivered
  bool in_break = false;            // the break handler is running
  open_file files[MAX_HANDLES];     // handle table; 0-4 are the devices
  search searches[SEARCHES];        // recent searches, by id modulo SEARCHES
  uint32_t next_search = 1;         // id of the next search
  std::vector<root_memo> roots;     // media directories already resolved (their fds are ours)
  std::vector<dir_memo> dirs;       // recent directory listings, newest last
  uint64_t calls = 0;               // DOS calls entered so far
};
dos_state ds;

// The machine's own command processor, found at the default COMSPEC path.
const char vcom_text[] = "This PC's command processor is built into the machine.\r\n";
const uint16_t vcom_date = ((1991 - 1980) << 9) | (6 << 5) | 1;  // 1 June 1991
const uint16_t vcom_time = 5 << 11;                             // 05:00:00

bool enter(op) {
  ds.calls++;
  dos_break_check();
  // Long work makes DOS calls all the time: the front end shows progress at
  // its own rate from here.
  const front_end& fe = machine_front();
  if (fe.refresh) fe.refresh();
  return true;
}

// A critical error in the middle of a call: the program's handler sees it
// (its answer is always "fail the call"), then the call fails.  Without a
// handler the call fails with the plain DOS error.
void crit(unsigned code, int drive, int plain) {
  if (ds.crit) {
    ds.crit(code, unsigned(drive) & 0xFF);
    dos_errno = E_CRIT;
  } else {
    dos_errno = plain;
  }
}

// A failure the tests asked for (fault.h): the call fails as a host I/O
// error makes it fail, before it changes anything.  code is the critical
// error it raises; a call that touches no disk (NO_CRIT) fails plainly.
enum : int { NO_CRIT = -1 };
bool injected(fault_kind k, int drive, int code, int plain) {
  if (k != fault_kind::fail) return false;
  if (code == NO_CRIT) dos_errno = plain;
  else crit(unsigned(code), drive, plain);
  return true;
}

char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

std::string to_upper(std::string s) {
  for (char& c : s) c = upper(c);
  return s;
}

bool is_sep(char c) { return c == '\\' || c == '/'; }

bool bad_char(unsigned char c, bool wild) {
  if (c < 0x20 || c == 0x7F) return true;
  if (c == '*' || c == '?') return !wild;
  return std::strchr(" \"+,/:;<=>[\\]|", c) != nullptr;
}

// One name checked and cut as DOS does; *written keeps the program's case.
bool dos_name(const std::string& s, bool wild, std::string* written, std::string* up) {
  size_t dot = s.find('.');
  std::string base = s.substr(0, dot);
  std::string ext = dot == std::string::npos ? "" : s.substr(dot + 1);
  if (base.empty() || ext.find('.') != std::string::npos) return false;
  for (unsigned char c : base)
    if (bad_char(c, wild)) return false;
  for (unsigned char c : ext)
    if (bad_char(c, wild)) return false;
  if (base.size() > 8) base.resize(8);
  if (ext.size() > 3) ext.resize(3);
  *written = ext.empty() ? base : base + "." + ext;
  *up = to_upper(*written);
  return true;
}

// ---- Paths ----------------------------------------------------------------------

struct dos_path {
  int drive = 0;                     // 0 = A
  std::vector<std::string> upper;    // components from the root, upper case
  std::vector<std::string> written;  // the same as the program wrote them
  bool trailing = false;             // the text ended in a separator
};

// Takes a DOS path apart (error 15 for a drive that does not exist, 3 for a
// malformed path).  Wildcards are allowed in the last component only when
// wild is set.
bool parse_path(const char* text, bool wild, dos_path* p) {
  if (!text || !*text) {
    dos_errno = E_NOPATH;
    return false;
  }
  std::string s = text;
  size_t i = 0;
  p->drive = machine_current_drive();
  if (s.size() >= 2 && s[1] == ':') {
    char l = upper(s[0]);
    if (l < 'A' || l > 'Z') {
      dos_errno = E_BADDRIVE;
      return false;
    }
    p->drive = l - 'A';
    i = 2;
  }
  drive_slot* slot = machine_drive(char('A' + p->drive));
  if (!slot) {
    dos_errno = E_BADDRIVE;
    return false;
  }
  std::vector<std::string> pieces;
  if (i < s.size() && is_sep(s[i])) {
    i++;
  } else {
    std::string cwd = slot->cwd;  // "\APP\SUB", kept upper case
    size_t a = 1;
    while (a < cwd.size()) {
      size_t b = cwd.find('\\', a);
      if (b == std::string::npos) b = cwd.size();
      if (b > a) {
        p->upper.push_back(cwd.substr(a, b - a));
        p->written.push_back(cwd.substr(a, b - a));
      }
      a = b + 1;
    }
  }
  if (i < s.size()) {
    size_t a = i;
    for (;;) {
      size_t b = a;
      while (b < s.size() && !is_sep(s[b])) b++;
      pieces.push_back(s.substr(a, b - a));
      if (b >= s.size()) break;
      a = b + 1;
    }
  }
  if (pieces.size() > 1 && pieces.back().empty()) {
    pieces.pop_back();
    p->trailing = true;
  }
  for (size_t k = 0; k < pieces.size(); k++) {
    const std::string& n = pieces[k];
    if (n == ".") continue;
    if (n == "..") {
      if (!p->upper.empty()) {
        p->upper.pop_back();
        p->written.pop_back();
      }
      continue;
    }
    std::string w, u;
    if (!dos_name(n, wild && k + 1 == pieces.size(), &w, &u)) {
      dos_errno = E_NOPATH;
      return false;
    }
    p->upper.push_back(u);
    p->written.push_back(w);
  }
  return true;
}

// "\A\B" of the first n components.
std::string dos_dir_of(const dos_path& p, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; i++) s += "\\" + p.upper[i];
  return s.empty() ? "\\" : s;
}

bool dir_fits(const dos_path& p, size_t n) { return dos_dir_of(p, n).size() <= MAX_DIR; }

// ---- Disks ------------------------------------------------------------------------

struct disk {
  int drive = 0;          // 0 = A
  medium* m = nullptr;    // the medium in the drive
  int index = 0;          // its place in the changer
  std::string root;       // canonical host directory of its root
  struct stat root_st {}; // the root directory as this call found it
  int root_fd = -1;       // the root held open (owned by its memo), or -1
};

// A host path inside the disk as a descriptor and a path relative to it: the
// kernel then walks only the components inside the medium, not the whole
// host path up to it at every lookup.
struct at_path {
  int fd;
  const char* rel;
};
at_path at(const disk& d, const std::string& p) {
  size_t n = d.root.size();
  if (d.root_fd < 0 || n < 2 || p.compare(0, n, d.root) != 0) return {AT_FDCWD, p.c_str()};
  if (p.size() == n) return {d.root_fd, "."};
  if (p[n] != '/' || p.size() == n + 1) return {AT_FDCWD, p.c_str()};
  return {d.root_fd, p.c_str() + n + 1};
}

void drop_root(root_memo& m) {
  if (m.fd >= 0) ::close(m.fd);
  m.fd = -1;
}


// realpath costs a system call for every level of the path, and every DOS
// call asks for its disk's root: an answer is reused while the path still
// leads to the same directory.
bool real_dir(const std::string& path, std::string* out, struct stat* st_out = nullptr, int* fd_out = nullptr) {
  if (path.empty()) return false;
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (st_out) *st_out = st;
  for (const root_memo& m : ds.roots)
    if (m.path == path && m.dev == st.st_dev && m.ino == st.st_ino) {
      *out = m.real;
      if (fd_out) *fd_out = m.fd;
      return true;
    }
  char* r = realpath(path.c_str(), nullptr);
  if (!r) return false;
  *out = r;
  std::free(r);
  if (stat(out->c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (st_out) *st_out = st;
  // The descriptor must be the directory just checked; else lookups go by path.
  int fd = ::open(out->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  struct stat fst;
  if (fd >= 0 && (fstat(fd, &fst) != 0 || fst.st_dev != st.st_dev || fst.st_ino != st.st_ino)) {
    ::close(fd);
    fd = -1;
  }
  if (fd_out) *fd_out = fd;
  root_memo made{path, *out, st.st_dev, st.st_ino, fd};
  for (root_memo& m : ds.roots)
    if (m.path == path) {
      drop_root(m);
      m = made;
      return true;
    }
  ds.roots.push_back(made);
  return true;
}

// The disk in the drive, checked as DOS checks the drive before it reads:
// no medium, or a medium whose directory is missing, is "Drive not ready".
bool open_disk(int drive, disk* d) {
  drive_slot* s = machine_drive(char('A' + drive));
  if (!s) {
    dos_errno = E_BADDRIVE;
    return false;
  }
  machine_note_drive(char('A' + drive));
  if (s->inserted < 0 || size_t(s->inserted) >= s->media.size()) {
    crit(CRIT_NOTREADY, drive, E_NOTREADY);
    return false;
  }
  medium& m = s->media[size_t(s->inserted)];
  d->drive = drive;
  d->m = &m;
  d->index = s->inserted;
  bool found = real_dir(m.dir, &d->root, &d->root_st, &d->root_fd);
  if (!found && m.create_on_use && !machine_dry_run()) {
    std::error_code ec;
    std::filesystem::create_directories(m.dir, ec);
    found = real_dir(m.dir, &d->root, &d->root_st, &d->root_fd);
  }
  if (!found) {
    crit(CRIT_NOTREADY, drive, E_NOTREADY);
    return false;
  }
  return true;
}

// The disk of an open file, still in its drive: a door opened, another
// medium put in or the medium's directory removed since is "Drive not
// ready".  The directory held open tells that without a walk of its path.
bool file_disk(const open_file& f, disk* d) {
  drive_slot* s = machine_drive(char('A' + f.drive));
  machine_note_drive(char('A' + f.drive));
  bool ready = s && s->inserted == f.medium;
  if (ready) {
    const std::string& dir = s->media[size_t(f.medium)].dir;
    const root_memo* held = nullptr;
    for (const root_memo& m : ds.roots)
      if (m.path == dir && m.fd >= 0) held = &m;
    struct stat st;
    if (held && fstat(held->fd, &st) == 0 && st.st_nlink > 0) {
      d->root = held->real;
      d->root_fd = held->fd;
    } else {
      ready = real_dir(dir, &d->root, nullptr, &d->root_fd);
    }
  }
  if (!ready) {
    crit(CRIT_NOTREADY, f.drive, E_NOTREADY);
    return false;
  }
  d->drive = f.drive;
  d->m = &s->media[size_t(f.medium)];
  d->index = f.medium;
  return true;
}

// A write on the disk: refused as "Attempt to write on protected diskette"
// while the write-protect tab is on.
bool may_write(const disk& d) {
  if (!d.m->protect) return true;
  crit(CRIT_PROTECT, d.drive, E_PROTECT);
  return false;
}

// In a dry run nothing on a medium may change: the call is refused and the
// refusal listed, so a change the program failed to hold back shows loudly
// instead of happening.
bool refused(const char* call, const std::string& what) {
  if (!machine_dry_run()) return false;
  dos_errno = E_ACCESS;
  machine_dry_list(("refused: " + std::string(call) + " " + what).c_str());
  return true;
}

// DOS's answer to a host failure to change the disk (create, delete, rename,
// make a directory): a host that refuses as read-only is a protected
// diskette, an I/O error a write fault.
void fail_change(const disk& d, int e) {
  if (e == EROFS || e == EACCES || e == EPERM) crit(CRIT_PROTECT, d.drive, E_PROTECT);
  else if (e == EIO) crit(CRIT_WRITE, d.drive, E_WRITEFAULT);
  else if (e == ENOENT || e == ENOTDIR) dos_errno = E_NOPATH;
  else if (e == EMFILE || e == ENFILE) dos_errno = E_NOHANDLES;
  else dos_errno = E_ACCESS;
}

// ---- Host entries -------------------------------------------------------------------

bool inside(const std::string& root, const std::string& p) {
  if (root == "/") return true;
  return p == root || (p.size() > root.size() && p.compare(0, root.size(), root) == 0 &&
                       p[root.size()] == '/');
}

bool same_upper(const char* name, const std::string& up) {
  size_t i = 0;
  for (; name[i] && i < up.size(); i++)
    if (upper(name[i]) != up[i]) return false;
  return !name[i] && i == up.size();
}

// The names in a host directory, in byte order; with `like`, only those that
// are `like` when letters are taken as upper case.
std::vector<std::string> host_names(const std::string& dir, const std::string* like = nullptr) {
  std::vector<std::string> names;
  DIR* dp = opendir(dir.c_str());
  if (!dp) return names;
  while (struct dirent* e = readdir(dp)) {
    if (like && !same_upper(e->d_name, *like)) continue;
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  closedir(dp);
  std::sort(names.begin(), names.end());
  return names;
}

enum { DIR_MEMOS = 16, MEMO_NAMES = 1024 };

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

dir_memo* memo_of(const struct stat& st) {
  for (dir_memo& m : ds.dirs)
    if (m.dev == st.st_dev && m.ino == st.st_ino) return &m;
  return nullptr;
}

void forget_dir(const struct stat& st) {
  for (size_t i = 0; i < ds.dirs.size(); i++)
    if (ds.dirs[i].dev == st.st_dev && ds.dirs[i].ino == st.st_ino) {
      ds.dirs.erase(ds.dirs.begin() + long(i));
      return;
    }
}

void keep_dir(const struct stat& st, bool trusted, std::vector<std::string> names) {
  forget_dir(st);
  if (names.size() > MEMO_NAMES) return;
  if (ds.dirs.size() >= DIR_MEMOS) ds.dirs.erase(ds.dirs.begin());
  ds.dirs.push_back(dir_memo{st.st_dev, st.st_ino, st.st_mtim, st.st_size, trusted, ds.calls, std::move(names)});
}

// The memo a lookup may use for a directory of that stat, if any.
dir_memo* trusted_memo(const struct stat& st) {
  dir_memo* m = memo_of(st);
  return m && m->trusted && same_time(m->mtime, st.st_mtim) && m->size == st.st_size ? m : nullptr;
}

// Whether a change made from now on would give the directory another
// modification time: its time is older than now by more than the file
// system's time step (whole seconds, and FAT's two, when it keeps no
// fractions).
bool settled(const struct stat& st) {
  struct timespec now;
  if (clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0) return false;
  int64_t step = st.st_mtim.tv_nsec == 0 ? 3000000000LL : 20000000LL;
  int64_t at = int64_t(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  int64_t t = int64_t(now.tv_sec) * 1000000000LL + now.tv_nsec;
  return at + step < t;
}

// The names of the directory dir, whose stat this call took: the memo while
// the directory shows no change since it was read, else read again.
const std::vector<std::string>& dir_names(const std::string& dir, const struct stat& st,
                                          std::vector<std::string>* fresh) {
  if (dir_memo* m = trusted_memo(st)) {
    m->call = ds.calls;
    return m->names;
  }
  bool trust = settled(st);  // judged before the read: a change during it shows later
  *fresh = host_names(dir);
  keep_dir(st, trust, *fresh);
  return *fresh;
}

// After this call changed the directory (st as the lookup found it): the
// memo, if the lookup used it, takes the change and the directory's new
// time, so the next lookup need not read it again.
void note_change(const disk& d, const std::string& dir, const struct stat& st, const std::string& name, bool added) {
  dir_memo* m = memo_of(st);
  if (!m) return;
  struct stat now;
  at_path a = at(d, dir);
  if (m->call != ds.calls || !same_time(m->mtime, st.st_mtim) || m->size != st.st_size ||
      fstatat(a.fd, a.rel, &now, 0) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
    forget_dir(st);
    return;
  }
  auto at = std::lower_bound(m->names.begin(), m->names.end(), name);
  bool has = at != m->names.end() && *at == name;
  if (added && !has) m->names.insert(at, name);
  if (!added && has) m->names.erase(at);
  m->mtime = now.st_mtim;
  m->size = now.st_size;
  m->trusted = true;
}

std::string base_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

struct cand {
  std::string entry;      // host path of the directory entry itself
  std::string host;       // what DOS works on: the entry, or a link's target
  bool visible = false;   // a file or directory inside the disk
  bool link = false;      // the entry is a symbolic link
  bool gone = false;      // no entry of that name (any more)
  struct stat st {};
};

void classify(const disk& d, const std::string& dir, const std::string& name, cand* c) {
  c->entry = c->host = dir + "/" + name;
  c->visible = c->link = c->gone = false;
  struct stat st;
  at_path a = at(d, c->entry);
  if (fstatat(a.fd, a.rel, &st, AT_SYMLINK_NOFOLLOW) != 0) {
    c->gone = errno == ENOENT;
    return;
  }
  if (S_ISLNK(st.st_mode)) {
    c->link = true;
    char* r = realpath(c->entry.c_str(), nullptr);
    if (!r) return;  // dangling
    std::string real = r;
    std::free(r);
    if (!inside(d.root, real) || stat(real.c_str(), &st) != 0) return;
    c->host = real;
  }
  c->st = st;
  c->visible = S_ISREG(st.st_mode) || S_ISDIR(st.st_mode);
}

// The host entry DOS means by a name in a host directory (see the notes at
// the top); false when no host name is that name in any case.  dir_st is
// the directory's stat as this call found it.
bool pick(const disk& d, const std::string& dir, const struct stat& dir_st, const std::string& up,
          const std::string& written, cand* out) {
  // The name as written, when DOS sees it, wins over any other case: no need
  // to read the whole directory for it.  It is always asked of the host, so
  // a listing can only ever miss another spelling.
  std::string wu;
  bool exact_there = false;
  if (dos_host_name(written, &wu) && wu == up) {
    cand c;
    classify(d, dir, written, &c);
    if (c.visible) {
      *out = c;
      return true;
    }
    exact_there = !c.gone;
  }
  // The other spellings: from a trusted listing when it knows the entry the
  // host just showed, else from the directory itself.
  std::vector<std::string> like;
  dir_memo* m = trusted_memo(dir_st);
  if (m && exact_there && !std::binary_search(m->names.begin(), m->names.end(), written)) {
    forget_dir(dir_st);
    m = nullptr;
  }
  std::vector<std::string> fresh;
  if (m) m->call = ds.calls;
  for (const std::string& n : m ? m->names : dir_names(dir, dir_st, &fresh))
    if (same_upper(n.c_str(), up)) like.push_back(n);
  bool any = false, have_visible = false;
  for (const std::string& n : like) {
    std::string u;
    if (!dos_host_name(n, &u) || u != up) continue;
    cand c;
    classify(d, dir, n, &c);
    if (c.gone) continue;  // removed since the directory was read
    if (c.visible) {
      if (!have_visible || n == written) *out = c;
      have_visible = true;
    } else if (!any) {
      *out = c;
    }
    any = true;
  }
  return any;
}

// Host directory of the first n components; error 3 when one is missing.
// *out_st is that directory's stat, when asked for.
bool host_dir(const disk& d, const dos_path& p, size_t n, std::string* out, struct stat* out_st = nullptr) {
  std::string dir = d.root;
  struct stat st = d.root_st;
  for (size_t i = 0; i < n; i++) {
    cand c;
    if (!pick(d, dir, st, p.upper[i], p.written[i], &c) || !c.visible || !S_ISDIR(c.st.st_mode)) {
      dos_errno = E_NOPATH;
      return false;
    }
    dir = c.host;
    st = c.st;
  }
  *out = dir;
  if (out_st) *out_st = st;
  return true;
}

// The default COMSPEC's path in upper case, when the machine presents it.
bool is_vcom(const dos_path& p) {
  const char* cs = machine_default_comspec();
  if (!cs) return false;
  std::string full(1, char('A' + p.drive));
  full += ":" + dos_dir_of(p, p.upper.size());
  return full == to_upper(cs);
}

struct target {
  std::string dir;       // host directory that holds it
  struct stat dir_st {}; // that directory as the lookup found it
  std::string entry;     // host path of the entry (or of the new one)
  std::string host;      // what reads and writes work on
  bool exists = false;   // DOS sees an entry of that name
  bool taken = false;    // the host name is used by something DOS cannot see
  bool link = false;     // the entry is a link inside the disk
  bool vfile = false;    // the machine's own command processor
  struct stat st {};
};

// Looks up the last component of a path (which must have one); false with
// error 3 when a directory on the way is missing.
bool locate(const disk& d, const dos_path& p, target* t) {
  size_t n = p.upper.size();
  if (!dir_fits(p, n - 1) || !host_dir(d, p, n - 1, &t->dir, &t->dir_st)) {
    dos_errno = E_NOPATH;
    return false;
  }
  cand c;
  if (pick(d, t->dir, t->dir_st, p.upper[n - 1], p.written[n - 1], &c)) {
    t->entry = c.entry;
    t->host = c.host;
    t->st = c.st;
    t->exists = c.visible;
    t->taken = !c.visible;
    t->link = c.link;
  } else {
    t->entry = t->host = t->dir + "/" + p.written[n - 1];
  }
  if (!t->exists && is_vcom(p)) {
    t->vfile = t->exists = true;
    t->taken = false;
  }
  return true;
}

uint8_t attr_of(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return DOS_ATTR_DIR;
  return uint8_t(DOS_ATTR_ARCH | ((st.st_mode & S_IWUSR) ? 0 : DOS_ATTR_RDONLY));
}

}  // namespace

// ---- Dates ---------------------------------------------------------------------------

// The earliest and latest moments a DOS date word can hold stand for the
// host times beyond them.
uint32_t dos_stamp(time_t t) {
  struct tm tm {};
  localtime_r(&t, &tm);
  if (tm.tm_year < 80) return (1u << 5 | 1u) << 16;  // 1 January 1980, 00:00:00
  if (tm.tm_year > 207) return ((127u << 9 | 12u << 5 | 31u) << 16) | (23u << 11 | 59u << 5 | 29u);
  uint32_t date = uint32_t(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  uint32_t time = uint32_t((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  return date << 16 | time;
}

time_t host_time(uint16_t date, uint16_t time) {
  struct tm tm {};
  tm.tm_year = 80 + (date >> 9);
  tm.tm_mon = ((date >> 5) & 15) - 1;
  tm.tm_mday = date & 31;
  tm.tm_hour = time >> 11;
  tm.tm_min = (time >> 5) & 63;
  tm.tm_sec = (time & 31) * 2;
  tm.tm_isdst = -1;
  return mktime(&tm);
}

namespace {

// ---- Disk space -------------------------------------------------------------------------

struct geometry {
  uint16_t spc = 1;       // 512-byte sectors per cluster
  uint32_t total = 0;     // clusters
  uint32_t avail = 0;     // free clusters
  uint32_t cluster() const { return 512u * spc; }
};

uint64_t clusters_of(uint64_t bytes, uint32_t cluster) { return (bytes + cluster - 1) / cluster; }

// Clusters the files and subdirectories of a disk take; links take none.
uint64_t used_clusters(const std::string& root, uint32_t cluster) {
  uint64_t used = 0;
  std::vector<std::string> todo{root};
  while (!todo.empty()) {
    std::string dir = todo.back();
    todo.pop_back();
    for (const std::string& n : host_names(dir)) {
      std::string path = dir + "/" + n;
      struct stat st;
      if (lstat(path.c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        used++;
        todo.push_back(path);
      } else if (S_ISREG(st.st_mode)) {
        used += clusters_of(uint64_t(st.st_size), cluster);
      }
    }
  }
  return used;
}

// The smallest cluster (up to 32 KiB) that counts the disk in 65,535 clusters.
uint16_t cluster_sectors(uint64_t bytes) {
  uint16_t spc = 1;
  while (spc < 64 && bytes / (512ull * spc) > 65535) spc = uint16_t(spc * 2);
  return spc;
}

// Function 36h figures: a medium's capacity, less what its files take; or
// the host file system's, each capped at what the call can report.
geometry disk_geometry(const disk& d) {
  geometry g;
  if (!d.m->image.empty()) {  // a diskette image counts in its own clusters
    image_figures f = image_geometry(*d.m);
    g.spc = f.sectors_per_cluster;
    g.total = f.total;
    g.avail = f.avail;
    return g;
  }
  if (d.m->capacity) {
    uint64_t bytes = std::min<uint64_t>(d.m->capacity, max_disk);
    g.spc = cluster_sectors(bytes);
    g.total = uint32_t(std::min<uint64_t>(65535, bytes / g.cluster()));
    uint64_t used = used_clusters(d.root, g.cluster());
    g.avail = used < g.total ? uint32_t(g.total - used) : 0;
    return g;
  }
  struct statvfs sv;
  if (statvfs(d.root.c_str(), &sv) != 0) return g;
  uint64_t total = std::min<uint64_t>(uint64_t(sv.f_blocks) * sv.f_frsize, max_disk);
  uint64_t avail = std::min<uint64_t>(uint64_t(sv.f_bavail) * sv.f_frsize, max_disk);
  g.spc = cluster_sectors(total);
  g.total = uint32_t(std::min<uint64_t>(65535, total / g.cluster()));
  g.avail = uint32_t(std::min<uint64_t>(g.total, avail / g.cluster()));
  return g;
}

// How many bytes from pos the file may take on a disk with a capacity: up to
// the end of the clusters it has and those still free.
uint64_t room_for(const disk& d, int fd, uint64_t pos) {
  geometry g = disk_geometry(d);
  struct stat st;
  uint64_t size = fstat(fd, &st) == 0 ? uint64_t(st.st_size) : 0;
  uint64_t limit = (clusters_of(size, g.cluster()) + g.avail) * g.cluster();
  return pos >= limit ? 0 : limit - pos;
}

// ---- Handles -----------------------------------------------------------------------------

int new_handle() {
  for (int h = FIRST_FILE; h < MAX_HANDLES; h++)
    if (!ds.files[h].used) return h;
  dos_errno = E_NOHANDLES;
  return -1;
}

open_file* file_of(int h) {
  if (h < FIRST_FILE || h >= MAX_HANDLES || !ds.files[h].used) {
    dos_errno = E_BADHANDLE;
    return nullptr;
  }
  return &ds.files[h];
}

// The console device: text at the cursor through the BIOS teletype, tabs to
// the next multiple of 8, BEL rung and counted; the error stream is also
// given to the front end.  Text streams turn "\n" into CR LF, as a DOS C
// library's do.
void console_out(int h, const char* s, size_t n, bool text) {
  for (size_t i = 0; i < n; i++) {
    uint8_t c = uint8_t(s[i]);
    if (c == '\t') {
      int row, col;
      do {
        bios_tty(' ');
        bios_get_cursor(&row, &col);
      } while (col % 8 != 0);
      continue;
    }
    if (text && c == '\n') bios_tty('\r');
    bios_tty(c);
  }
  if (h != 2 || !n) return;
  // The host's copy holds what stays on the screen: a backspace takes back
  // the character before it (" \b" leaves nothing), never a line end.
  std::string kept;
  for (size_t i = 0; i < n; i++) {
    if (s[i] != '\b') kept += s[i];
    else if (!kept.empty() && kept.back() != '\n') kept.pop_back();
  }
  if (!kept.empty()) machine_note_error_text(kept.data(), kept.size());
}

long file_write(int h, const void* buf, unsigned count) {
  if (h >= 0 && h <= 2) {
    console_out(h, static_cast<const char*>(buf), count, false);
    return long(count);
  }
  if (h == 3 || h == 4) return long(count);  // AUX and PRN take anything
  open_file* f = file_of(h);
  if (!f) return -1;
  if (!f->writable || f->vfile) {
    dos_errno = E_ACCESS;
    return -1;
  }
  disk d;
  if (!file_disk(*f, &d)) return -1;
  if (injected(fault_take(fault_class::write), d.drive, CRIT_WRITE, E_WRITEFAULT)) return -1;
  if (f->host_ro) {
    crit(CRIT_PROTECT, d.drive, E_PROTECT);
    return -1;
  }
  if (!may_write(d)) return -1;
  // A zero count is a no-op here, as in the C library's write().
  if (count == 0) return 0;
  off_t pos = lseek(f->fd, 0, f->append ? SEEK_END : SEEK_CUR);
  if (pos < 0) pos = 0;
  uint64_t n = count;
  n = std::min<uint64_t>(n, 0xFFFFFFFFull > uint64_t(pos) ? 0xFFFFFFFFull - uint64_t(pos) : 0);
  if (d.m->capacity) n = std::min(n, room_for(d, f->fd, uint64_t(pos)));
  const char* p = static_cast<const char*>(buf);
  uint64_t put = 0;
  while (put < n) {
    ssize_t w = ::write(f->fd, p + put, size_t(n - put));
    if (w < 0) {
      if (errno == EINTR) continue;
      if (errno == ENOSPC || errno == EFBIG || errno == EDQUOT) break;  // a full disk: short write
      if (put > 0) break;
      if (errno == EIO) crit(CRIT_WRITE, d.drive, E_WRITEFAULT);
      else if (errno == EROFS) crit(CRIT_PROTECT, d.drive, E_PROTECT);
      else dos_errno = E_ACCESS;
      return -1;
    }
    put += uint64_t(w);
  }
  return long(put);
}

// ---- Directory search ----------------------------------------------------------------------

// The 11-character form a search compares: name and extension padded with
// blanks, "*" filling its field with "?".
std::string fcb_form(const std::string& up) {
  std::string out(11, ' ');
  if (up == "." || up == "..") {
    out.replace(0, up.size(), up);
    return out;
  }
  size_t dot = up.find('.');
  std::string part[2] = {up.substr(0, dot), dot == std::string::npos ? "" : up.substr(dot + 1)};
  size_t at[2] = {0, 8}, width[2] = {8, 3};
  for (int k = 0; k < 2; k++)
    for (size_t i = 0; i < part[k].size() && i < width[k]; i++) {
      if (part[k][i] == '*') {
        for (size_t j = i; j < width[k]; j++) out[at[k] + j] = '?';
        break;
      }
      out[at[k] + i] = part[k][i];
    }
  return out;
}

bool fcb_match(const std::string& pattern, const std::string& name) {
  for (size_t i = 0; i < 11; i++)
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  return true;
}

found found_of(const std::string& name, const struct stat& st) {
  uint32_t stamp = dos_stamp(st.st_mtime);
  found f;
  f.name = name;
  f.attrib = attr_of(st);
  f.date = uint16_t(stamp >> 16);
  f.time = uint16_t(stamp);
  f.size = S_ISDIR(st.st_mode) ? 0 : uint32_t(std::min<uint64_t>(uint64_t(st.st_size), 0xFFFFFFFFu));
  return f;
}

// What a search of a directory finds, in the order DOS lists it here: "."
// and ".." in a subdirectory, then every visible name once (the first in
// byte order among names that differ only in case), by DOS name.
std::vector<found> list_dir(const disk& d, const dos_path& p, const std::string& dir) {
  std::vector<found> out;
  size_t depth = p.upper.size() - 1;
  if (depth > 0) {
    struct stat st;
    if (stat(dir.c_str(), &st) == 0) {
      out.push_back(found_of(".", st));
      out.push_back(found_of("..", st));
    }
  }
  std::vector<found> names;
  for (const std::string& n : host_names(dir)) {
    std::string u;
    if (!dos_host_name(n, &u)) continue;
    bool seen = false;
    for (const found& f : names) seen = seen || f.name == u;
    if (seen) continue;
    cand c;
    classify(d, dir, n, &c);
    if (c.visible) names.push_back(found_of(u, c.st));
  }
  // The machine's command processor, when its directory is this one.
  if (const char* cs = machine_default_comspec()) {
    std::string full = to_upper(cs);
    size_t cut = full.rfind('\\');
    std::string name = cut == std::string::npos ? "" : full.substr(cut + 1);
    std::string cdir = cut == std::string::npos ? "" : full.substr(0, cut == 2 ? 3 : cut);
    std::string here = std::string(1, char('A' + p.drive)) + ":" + dos_dir_of(p, depth);
    bool seen = false;
    for (const found& f : names) seen = seen || f.name == name;
    if (!name.empty() && cdir == here && !seen)
      names.push_back(found{name, DOS_ATTR_RDONLY, vcom_date, vcom_time, uint32_t(sizeof vcom_text - 1)});
  }
  std::sort(names.begin(), names.end(), [](const found& a, const found& b) { return a.name < b.name; });
  out.insert(out.end(), names.begin(), names.end());
  return out;
}

void fill_find(dos_find* f, const found& e) {
  f->attrib = e.attrib;
  f->time = e.time;
  f->date = e.date;
  f->size = e.size;
  std::snprintf(f->name, sizeof f->name, "%s", e.name.c_str());
}

// The search a dos_find belongs to, or nullptr when it is not one of ours
// or has been forgotten.
search* search_of(const dos_find* f) {
  if (f->cookie[2] != find_magic) return nullptr;
  search& s = ds.searches[f->cookie[0] % SEARCHES];
  return s.id == f->cookie[0] ? &s : nullptr;
}

}  // namespace

// ---- Shared with the rest of the PC ---------------------------------------------------------

bool dos_peek_file(const char* path, const medium* m, uint64_t limit, peeked_file* out) {
  // Not a DOS call of the program: its error number stays as its last call left it.
  struct keep_errno {
    int saved = dos_errno;
    ~keep_errno() { dos_errno = saved; }
  } keep;
  out->bytes.clear();
  out->size = 0;
  out->whole = out->present = false;
  dos_path p;
  if (!parse_path(path, false, &p) || p.upper.empty() || p.trailing) return false;
  drive_slot* s = machine_drive(char('A' + p.drive));
  if (!m) {
    if (!s || s->inserted < 0 || size_t(s->inserted) >= s->media.size()) return false;
    m = &s->media[size_t(s->inserted)];
  }
  disk d;
  d.drive = p.drive;
  d.m = const_cast<medium*>(m);  // looked up only, never written
  target t;
  if (!real_dir(m->dir, &d.root, &d.root_st, &d.root_fd) || !locate(d, p, &t)) return false;
  out->present = t.exists || t.taken;
  if (!t.exists || t.vfile || !S_ISREG(t.st.st_mode)) return false;
  // What was a file at the lookup may be a FIFO or a device by now: opened
  // without blocking, and read only when it still is a regular file.
  at_path a = at(d, t.host);
  int fd = ::openat(a.fd, a.rel, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  while (ok && out->size < limit) {
    char buf[16384];
    size_t want = size_t(std::min<uint64_t>(sizeof buf, limit - out->size));
    ssize_t n = ::read(fd, buf, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    if (out->sink) out->sink(buf, size_t(n));
    else out->bytes.append(buf, size_t(n));
    out->size += uint64_t(n);
  }
  char more;
  out->whole = ok && (out->size < limit || ::read(fd, &more, 1) == 0);
  out->mtime = st.st_mtime;
  ::close(fd);
  return ok;
}

bool dos_host_name(const std::string& host, std::string* up) {
  std::string w, u;
  if (!dos_name(host, false, &w, &u) || w != host) return false;
  *up = u;
  return true;
}

void dos_reset() {
  for (open_file& f : ds.files)
    if (f.used && f.fd >= 0) ::close(f.fd);
  for (root_memo& m : ds.roots) drop_root(m);
  ds = dos_state{};
  host_break_flag = 0;
  dos_errno = 0;
  fault_reset();
}

void dos_raise_break() { ds.break_pending = true; }

bool dos_break_pending() {
  if (host_break_flag) {
    host_break_flag = 0;
    ds.break_pending = true;
  }
  return ds.break_pending && !ds.in_break;
}

// Delivers a pending Ctrl-Break to the program's handler, never while that
// handler runs; with no handler installed the break is dropped.
void dos_break_check() {
  if (!dos_break_pending()) return;
  ds.break_pending = false;
  if (!ds.brk) return;
  struct running {
    running() { ds.in_break = true; }
    ~running() { ds.in_break = false; }
  } guard;
  record_break();
  ds.brk();
}

// ---- Handlers -----------------------------------------------------------------------------

void dos_set_crit_handler(dos_crit_fn fn) {
  enter(op::other);
  ds.crit = fn;
}

void dos_set_break_handler(dos_break_fn fn) {
  enter(op::other);
  ds.brk = fn;
}

// ---- Handles ------------------------------------------------------------------------------

int dos_open(const char* path, unsigned flags) {
  if (!enter(op::open)) return -1;
  unsigned acc = flags & 3;
  if (acc == 3) {
    dos_errno = E_BADACCESS;
    return -1;
  }
  bool rd = acc != DOS_WRONLY, wr = acc != DOS_RDONLY;
  bool creat = flags & DOS_CREAT, trunc = flags & DOS_TRUNC, excl = flags & DOS_EXCL;
  if ((wr || creat || trunc) && refused("open for writing", path ? path : "")) return -1;
  dos_path p;
  disk d;
  target t;
  if (!parse_path(path, false, &p) || !open_disk(p.drive, &d)) return -1;
  if (injected(fault_take(fault_class::open), d.drive, creat || trunc ? CRIT_WRITE : CRIT_READ,
               creat || trunc ? E_WRITEFAULT : E_READFAULT))
    return -1;
  if (p.upper.empty()) {  // the root directory
    dos_errno = E_ACCESS;
    return -1;
  }
  if (p.trailing) {
    dos_errno = E_NOPATH;
    return -1;
  }
  if (!locate(d, p, &t)) return -1;
  int h = new_handle();
  if (h < 0) return -1;
  open_file f;
  f.drive = d.drive;
  f.medium = d.index;
  f.readable = rd;
  f.writable = wr;
  f.append = flags & DOS_APPEND;
  if (t.vfile) {  // read-only, as COMMAND.COM is kept
    if (creat && excl) {
      dos_errno = E_EXISTS;
      return -1;
    }
    if (wr || trunc) {
      dos_errno = E_ACCESS;
      return -1;
    }
    f.vfile = f.used = true;
    ds.files[h] = f;
    return h;
  }
  if (t.taken) {
    dos_errno = creat ? E_ACCESS : E_NOFILE;
    return -1;
  }
  int hostacc = wr ? (rd ? O_RDWR : O_WRONLY) : (trunc ? O_RDWR : O_RDONLY);
  int fd;
  if (t.exists) {
    if (S_ISDIR(t.st.st_mode)) {
      dos_errno = E_ACCESS;
      return -1;
    }
    if (creat && excl) {
      dos_errno = E_EXISTS;
      return -1;
    }
    if ((wr || trunc) && !(t.st.st_mode & S_IWUSR)) {  // a read-only file
      dos_errno = E_ACCESS;
      return -1;
    }
    if (trunc && !may_write(d)) return -1;
    at_path a = at(d, t.host);
    // Without blocking: a FIFO put in place of the file since the lookup
    // must not hang the PC.
    fd = ::openat(a.fd, a.rel, hostacc | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (trunc ? O_TRUNC : 0));
    if (fd < 0 && wr && !trunc && (errno == EROFS || errno == EACCES)) {
      // Opening does not write on DOS; the writes will meet the protection.
      fd = ::openat(a.fd, a.rel, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      f.host_ro = true;
    }
    if (fd < 0) {
      int e = errno;
      if (e == EIO) crit(trunc ? CRIT_WRITE : CRIT_READ, d.drive, trunc ? E_WRITEFAULT : E_READFAULT);
      else if (e == EROFS) crit(CRIT_PROTECT, d.drive, E_PROTECT);
      else if (e == EMFILE || e == ENFILE) dos_errno = E_NOHANDLES;
      else if (e == ENOENT || e == ELOOP) dos_errno = E_NOFILE;
      else dos_errno = E_ACCESS;
      return -1;
    }
  } else {
    if (!creat) {
      dos_errno = E_NOFILE;
      return -1;
    }
    if (!may_write(d)) return -1;
    at_path a = at(d, t.host);
    fd = ::openat(a.fd, a.rel, hostacc | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      fail_change(d, errno);
      return -1;
    }
    note_change(d, t.dir, t.dir_st, p.written.back(), true);
  }
  f.fd = fd;
  f.used = true;
  ds.files[h] = f;
  return h;
}

int dos_close(int handle) {
  if (!enter(op::close)) return -1;
  if (handle >= 0 && handle < FIRST_FILE) return 0;
  open_file* f = file_of(handle);
  if (!f) return -1;
  // Closing a written file writes its directory entry; the file stays open.
  if (injected(fault_take(fault_class::close), f->drive, f->writable && !f->vfile ? int(CRIT_WRITE) : int(NO_CRIT),
               f->writable && !f->vfile ? E_WRITEFAULT : E_ACCESS))
    return -1;
  if (f->fd >= 0) ::close(f->fd);
  *f = open_file{};
  return 0;
}

long dos_read(int handle, void* buf, unsigned count) {
  if (!enter(op::read)) return -1;
  if (handle >= 0 && handle < FIRST_FILE) return 0;  // no console input through handles
  open_file* f = file_of(handle);
  if (!f) return -1;
  if (!f->readable || (!buf && count)) {
    dos_errno = E_ACCESS;
    return -1;
  }
  if (count == 0) return 0;
  fault_kind fk = fault_take(fault_class::read);
  if (injected(fk, f->drive, CRIT_READ, E_READFAULT)) return -1;
  if (f->vfile) {
    uint32_t size = sizeof vcom_text - 1;
    uint32_t n = f->vpos >= size ? 0 : std::min<uint32_t>(count, size - f->vpos);
    if (n) std::memcpy(buf, vcom_text + f->vpos, n);
    f->vpos += n;
    return long(n);
  }
  disk d;
  if (!file_disk(*f, &d)) return -1;
  size_t got = 0;
  while (got < count) {
    ssize_t n = ::read(f->fd, static_cast<char*>(buf) + got, count - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (got) break;
      if (errno == EIO) crit(CRIT_READ, d.drive, E_READFAULT);
      else dos_errno = E_ACCESS;
      return -1;
    }
    if (n == 0) break;
    got += size_t(n);
  }
  if (fk == fault_kind::corrupt && got) static_cast<uint8_t*>(buf)[0] ^= 0xFF;  // damaged on the way
  return long(got);
}

long dos_write(int handle, const void* buf, unsigned count) {
  if (!enter(op::write)) return -1;
  if (handle > 4 && refused("write to handle", std::to_string(handle))) return -1;
  if (!buf && count) {
    dos_errno = E_ACCESS;
    return -1;
  }
  return file_write(handle, buf, count);
}

long dos_seek(int handle, long offset, int origin) {
  if (!enter(op::seek)) return -1;
  if (handle >= 0 && handle < FIRST_FILE) return 0;
  open_file* f = file_of(handle);
  if (!f) return -1;
  if (injected(fault_take(fault_class::seek), f->drive, NO_CRIT, E_SEEK)) return -1;  // touches no disk
  if (origin < DOS_SEEK_SET || origin > DOS_SEEK_END) {
    dos_errno = E_FUNCTION;
    return -1;
  }
  int64_t base = 0;
  if (f->vfile) {
    base = origin == DOS_SEEK_SET ? 0 : origin == DOS_SEEK_CUR ? f->vpos : int64_t(sizeof vcom_text - 1);
  } else if (origin == DOS_SEEK_CUR) {
    base = lseek(f->fd, 0, SEEK_CUR);
  } else if (origin == DOS_SEEK_END) {
    struct stat st;
    base = fstat(f->fd, &st) == 0 ? int64_t(st.st_size) : 0;
  }
  int64_t pos = base + int64_t(offset);
  if (pos < 0 || pos > int64_t(0xFFFFFFFF)) {
    dos_errno = E_SEEK;
    return -1;
  }
  if (f->vfile) f->vpos = uint32_t(pos);
  else if (lseek(f->fd, off_t(pos), SEEK_SET) < 0) {
    dos_errno = E_SEEK;
    return -1;
  }
  return long(pos);
}

int dos_getftime(int handle, uint16_t* date, uint16_t* time) {
  if (!enter(op::datetime)) return -1;
  open_file* f = file_of(handle);
  if (!f) return -1;
  if (injected(fault_take(fault_class::datetime), f->drive, NO_CRIT, E_ACCESS)) return -1;  // touches no disk
  uint32_t stamp = uint32_t(vcom_date) << 16 | vcom_time;
  if (!f->vfile) {
    struct stat st;
    if (fstat(f->fd, &st) != 0) {
      dos_errno = E_ACCESS;
      return -1;
    }
    stamp = dos_stamp(st.st_mtime);
  }
  if (date) *date = uint16_t(stamp >> 16);
  if (time) *time = uint16_t(stamp);
  return 0;
}

int dos_setftime(int handle, uint16_t date, uint16_t time) {
  if (!enter(op::datetime)) return -1;
  if (refused("set date and time of handle", std::to_string(handle))) return -1;
  open_file* f = file_of(handle);
  if (!f) return -1;
  if (f->vfile) {
    dos_errno = E_ACCESS;
    return -1;
  }
  disk d;
  if (!file_disk(*f, &d)) return -1;
  if (injected(fault_take(fault_class::datetime), d.drive, CRIT_WRITE, E_WRITEFAULT) || !may_write(d)) return -1;
  struct timespec ts[2];
  ts[0].tv_sec = 0;
  ts[0].tv_nsec = UTIME_OMIT;
  ts[1].tv_sec = host_time(date, time);
  ts[1].tv_nsec = 0;
  if (futimens(f->fd, ts) != 0) {
    fail_change(d, errno);
    return -1;
  }
  return 0;
}

// ---- Names ---------------------------------------------------------------------------------

namespace {

// The start of a call that changes a name on a disk: the path taken apart,
// its disk checked, and the failure asked for its class; false ends the call.
bool begin_change(const char* path, fault_class cls, dos_path* p, disk* d) {
  if (!parse_path(path, false, p) || !open_disk(p->drive, d)) return false;
  return !injected(fault_take(cls), d->drive, CRIT_WRITE, E_WRITEFAULT);
}

}  // namespace

int dos_unlink(const char* path) {
  if (!enter(op::remove)) return -1;
  if (refused("delete", path ? path : "")) return -1;
  dos_path p;
  disk d;
  target t;
  if (!begin_change(path, fault_class::remove, &p, &d)) return -1;
  if (p.upper.empty()) {
    dos_errno = E_ACCESS;
    return -1;
  }
  if (p.trailing) {
    dos_errno = E_NOPATH;
    return -1;
  }
  if (!locate(d, p, &t)) return -1;
  if (t.vfile) {
    dos_errno = E_ACCESS;
    return -1;
  }
  if (!t.exists) {
    dos_errno = E_NOFILE;
    return -1;
  }
  if (S_ISDIR(t.st.st_mode) || !(t.st.st_mode & S_IWUSR)) {
    dos_errno = E_ACCESS;
    return -1;
  }
  if (!may_write(d)) return -1;
  if (::unlink(t.entry.c_str()) != 0) {
    fail_change(d, errno);
    return -1;
  }
  note_change(d, t.dir, t.dir_st, base_name(t.entry), false);
  return 0;
}

int dos_rename(const char* from, const char* to) {
  if (!enter(op::rename)) return -1;
  if (refused("rename", std::string(from ? from : "") + " " + (to ? to : ""))) return -1;
  dos_path pf, pt;
  disk d;
  target tf, tt;
  if (!parse_path(from, false, &pf) || !parse_path(to, false, &pt)) return -1;
  if (pf.drive != pt.drive) {
    dos_errno = E_NOTSAME;
    return -1;
  }
  if (!open_disk(pf.drive, &d)) return -1;
  if (injected(fault_take(fault_class::rename), d.drive, CRIT_WRITE, E_WRITEFAULT)) return -1;
  if (pf.upper.empty() || pt.upper.empty()) {
    dos_errno = E_ACCESS;
    return -1;
  }
  if (pf.trailing || pt.trailing) {
    dos_errno = E_NOPATH;
    return -1;
  }
  if (!locate(d, pf, &tf)) return -1;
  if (tf.vfile) {
    dos_errno = E_ACCESS;
    return -1;
  }
  if (!tf.exists) {
    dos_errno = E_NOFILE;
    return -1;
  }
  if (!locate(d, pt, &tt)) return -1;
  if (tt.exists || tt.taken) {
    dos_errno = E_ACCESS;
    return -1;
  }
  // A directory may change its name but not its place.
  if (S_ISDIR(tf.st.st_mode) && tf.dir != tt.dir) {
    dos_errno = E_ACCESS;
    return -1;
  }
  if (!may_write(d)) return -1;
  if (::rename(tf.entry.c_str(), tt.entry.c_str()) != 0) {
    fail_change(d, errno);
    return -1;
  }
  note_change(d, tf.dir, tf.dir_st, base_name(tf.entry), false);
  note_change(d, tt.dir, tt.dir_st, base_name(tt.entry), true);
  if (S_ISDIR(tf.st.st_mode)) forget_dir(tf.st);
  return 0;
}

int dos_mkdir(const char* path) {
  if (!enter(op::mkdir)) return -1;
  if (refused("make directory", path ? path : "")) return -1;
  dos_path p;
  disk d;
  target t;
  if (!begin_change(path, fault_class::mkdir, &p, &d)) return -1;
  if (p.upper.empty()) {
    dos_errno = E_ACCESS;
    return -1;
  }
  if (!dir_fits(p, p.upper.size())) {
    dos_errno = E_NOPATH;
    return -1;
  }
  if (!locate(d, p, &t)) return -1;
  if (t.exists || t.taken) {
    dos_errno = E_ACCESS;
    return -1;
  }
  if (!may_write(d)) return -1;
  if (d.m->capacity && disk_geometry(d).avail == 0) {  // no cluster for it
    dos_errno = E_ACCESS;
    return -1;
  }
  if (::mkdir(t.entry.c_str(), 0777) != 0) {
    fail_change(d, errno);
    return -1;
  }
  note_change(d, t.dir, t.dir_st, p.written.back(), true);
  std::string made = "directory: " + std::string(1, char('A' + d.drive)) + ":" + dos_dir_of(p, p.upper.size()) + " made";
  machine_log(made.c_str());
  return 0;
}

int dos_rmdir(const char* path) {
  if (!enter(op::rmdir)) return -1;
  if (refused("remove directory", path ? path : "")) return -1;
  dos_path p;
  disk d;
  target t;
  if (!begin_change(path, fault_class::rmdir, &p, &d)) return -1;
  if (p.upper.empty()) {
    dos_errno = E_CURDIR;
    return -1;
  }
  if (!locate(d, p, &t)) return -1;
  if (!t.exists || t.vfile || !S_ISDIR(t.st.st_mode)) {
    dos_errno = E_NOPATH;
    return -1;
  }
  std::string me = dos_dir_of(p, p.upper.size());
  std::string cwd = machine_drive(char('A' + p.drive))->cwd;
  if (cwd == me || cwd.compare(0, me.size() + 1, me + "\\") == 0) {
    dos_errno = E_CURDIR;
    return -1;
  }
  if (t.link || !host_names(t.host).empty()) {
    dos_errno = E_ACCESS;
    return -1;
  }
  if (!may_write(d)) return -1;
  if (::rmdir(t.entry.c_str()) != 0) {
    fail_change(d, errno);
    return -1;
  }
  note_change(d, t.dir, t.dir_st, base_name(t.entry), false);
  forget_dir(t.st);
  return 0;
}

int dos_chdir(const char* path) {
  if (!enter(op::chdir)) return -1;
  dos_path p;
  disk d;
  std::string dir;
  if (!parse_path(path, false, &p) || !open_disk(p.drive, &d)) return -1;
  if (injected(fault_take(fault_class::chdir), d.drive, CRIT_READ, E_READFAULT)) return -1;
  if (!dir_fits(p, p.upper.size()) || !host_dir(d, p, p.upper.size(), &dir)) {
    dos_errno = E_NOPATH;
    return -1;
  }
  machine_drive(char('A' + p.drive))->cwd = dos_dir_of(p, p.upper.size());
  return 0;
}

int dos_getattr(const char* path) {
  if (!enter(op::other)) return -1;
  dos_path p;
  disk d;
  target t;
  if (!parse_path(path, false, &p) || !open_disk(p.drive, &d)) return -1;
  if (p.upper.empty()) return DOS_ATTR_DIR;
  if (!locate(d, p, &t)) return -1;
  if (t.vfile) return DOS_ATTR_RDONLY;
  if (!t.exists) {
    dos_errno = E_NOFILE;
    return -1;
  }
  if (p.trailing && !S_ISDIR(t.st.st_mode)) {
    dos_errno = E_NOPATH;
    return -1;
  }
  return attr_of(t.st);
}

// ---- Directory search ------------------------------------------------------------------------

int dos_findfirst(const char* pattern, unsigned attr, dos_find* f) {
  if (!enter(op::other)) return -1;
  if (!f) {
    dos_errno = E_FUNCTION;
    return -1;
  }
  f->cookie[2] = 0;
  dos_path p;
  disk d;
  std::string dir;
  if (!parse_path(pattern, true, &p) || !open_disk(p.drive, &d)) return -1;
  if (p.upper.empty() || p.trailing || !dir_fits(p, p.upper.size() - 1) ||
      !host_dir(d, p, p.upper.size() - 1, &dir)) {
    dos_errno = E_NOPATH;
    return -1;
  }
  std::string want = fcb_form(p.upper.back());
  search s;
  s.id = ds.next_search++;
  // Directories, hidden and system entries only when asked for; no labels here.
  if (attr != DOS_ATTR_LABEL)
    for (const found& e : list_dir(d, p, dir))
      if (fcb_match(want, fcb_form(e.name)) &&
          (e.attrib & ~attr & (DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_DIR)) == 0)
        s.items.push_back(e);
  if (s.items.empty()) {
    dos_errno = E_NOMORE;
    return -1;
  }
  fill_find(f, s.items[0]);
  f->cookie[0] = s.id;
  f->cookie[1] = 1;
  f->cookie[2] = find_magic;
  ds.searches[s.id % SEARCHES] = std::move(s);
  return 0;
}

int dos_findnext(dos_find* f) {
  if (!enter(op::other)) return -1;
  search* s = f ? search_of(f) : nullptr;
  if (!s || f->cookie[1] >= s->items.size()) {
    if (s) *s = search{};
    dos_errno = E_NOMORE;
    return -1;
  }
  fill_find(f, s->items[f->cookie[1]++]);
  return 0;
}

// ---- Drives and directories -------------------------------------------------------------------

int dos_getdrive() {
  enter(op::other);
  return machine_current_drive();
}

int dos_setdrive(int drive) {
  enter(op::other);
  if (drive >= 0 && drive < 26 && machine_drive(char('A' + drive))) machine_select_drive(drive);
  int last = 5;  // LASTDRIVE's least
  for (int d = 0; d < 26; d++)
    if (machine_drive(char('A' + d))) last = std::max(last, d + 1);
  return last;
}

int dos_getcwd(int drive, char* buf, size_t size) {
  if (!enter(op::other)) return -1;
  int d = drive == 0 ? machine_current_drive() : drive - 1;
  drive_slot* s = d >= 0 && d < 26 ? machine_drive(char('A' + d)) : nullptr;
  if (!s) {
    dos_errno = E_BADDRIVE;
    return -1;
  }
  std::string cwd = s->cwd.size() > 1 ? s->cwd.substr(1) : "";
  if (!buf || size <= cwd.size()) {
    dos_errno = E_ACCESS;
    return -1;
  }
  std::memcpy(buf, cwd.c_str(), cwd.size() + 1);
  return 0;
}

void dos_getdiskfree(int drive, dos_diskfree* df) {
  enter(op::other);
  if (!df) return;
  *df = dos_diskfree{0xFFFF, 0, 0, 0};
  int n = drive == 0 ? machine_current_drive() : drive - 1;
  disk d;
  if (n < 0 || n >= 26) {
    dos_errno = E_BADDRIVE;
    return;
  }
  if (!open_disk(n, &d)) return;
  geometry g = disk_geometry(d);
  df->sectors_per_cluster = g.spc;
  df->bytes_per_sector = 512;
  df->total_clusters = uint16_t(g.total);
  df->avail_clusters = uint16_t(g.avail);
}

// ---- Environment, memory, programs ---------------------------------------------------------------

const char* dos_getenv(const char* name) {
  enter(op::other);
  return name ? machine_getenv(name) : nullptr;
}

int dos_setenv(const char* name, const char* value) {
  if (!enter(op::other)) return -1;
  if (!name || !*name || std::strchr(name, '=')) {
    dos_errno = E_FUNCTION;
    return -1;
  }
  machine_putenv(name, value && *value ? value : nullptr);  // an empty value removes it, as SET does
  return 0;
}

uint32_t dos_free_memory() {
  enter(op::other);
  return machine_free_memory();
}

// Load and execute: the PC's command processor runs the program (command.h).
// The parent's Ctrl-Break and critical-error handlers are kept and put back
// when the child ends, as DOS keeps them in the child's PSP; a failed
// replacing start also comes back to the parent.
struct parent_handlers {
  dos_crit_fn crit = ds.crit;
  dos_break_fn brk = ds.brk;
  ~parent_handlers() {
    ds.crit = crit;
    ds.brk = brk;
  }
};

int dos_exec(const char* program, const char* tail) {
  if (!enter(op::other)) return -1;
  if (refused("run", program ? program : "")) return -1;  // a program may change any drive
  parent_handlers keep;
  return command_exec(program, tail, false);
}

int dos_exec_replace(const char* program, const char* tail) {
  if (!enter(op::other)) return -1;
  if (refused("run", program ? program : "")) return -1;
  parent_handlers keep;
  return command_exec(program, tail, true);
}

// ---- Console --------------------------------------------------------------------------------------

void dos_puts(int handle, const char* text) {
  enter(op::other);
  if (!text) return;
  size_t n = std::strlen(text);
  if (handle >= 0 && handle <= 2) console_out(handle, text, n, true);
  else file_write(handle, text, unsigned(n));
}

void dos_putc(int handle, int c) {
  enter(op::other);
  char ch = char(c);
  if (handle >= 0 && handle <= 2) console_out(handle, &ch, 1, true);
  else file_write(handle, &ch, 1);
}

uint32_t dos_now() {
  enter(op::other);
  return dos_stamp(time(nullptr));
}
