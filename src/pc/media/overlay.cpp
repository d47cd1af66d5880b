// overlay.cpp - copy-on-write media: the kernel's overlay file system over
// each base, its upper layer in a memory file system (for a base that reports
// its host's figures, one of its own sized to the room the host has left),
// all of it mounted in a mount namespace of the process's own.
//
// The base is named to the kernel by a descriptor we hold (/proc/self/fd/N),
// so no character of a user's path can change what the mount options say.
// Whiteouts and opaque directories are kept as user extended attributes
// (userxattr), which a user namespace allows.
#include "overlay.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

struct layer {
  std::string merged;  // what the DOS services work on
  std::string upper;   // the changes
  std::string base;    // the base as given ("" for a blank medium)
  int base_fd = -1;    // the base directory, held (an empty one for a blank)
  std::string own;     // a memory file system of the layer's own ("" when it has none)
  uint64_t block = 1;  // the base file system's block: what a file is counted in
  uint64_t dir_cost = 0;  // bytes a directory takes there
};

struct room_state {
  std::string dir;     // the private folder with the memory file system on it
  bool userns = false; // in a user namespace of our own (not root)
  pid_t owner = 0;     // the process that made it (a child inherits the state, not the room)
  bool mounted = false;
  uint64_t limit = 0;  // the most the room's memory file system holds
  int count = 0;       // overlays made
  std::vector<layer> layers;
  bool at_exit = false;
};
room_state rs;

std::string why(const std::string& what) { return what + ": " + std::strerror(errno); }

bool write_text(const char* path, const std::string& text) {
  int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
  ::close(fd);
  return ok;
}

// A mount namespace of our own; where the process may not make one, a user
// namespace too, in which our own user and group stand for themselves.
bool private_mounts(std::string* err) {
  if (unshare(CLONE_NEWNS) == 0) return true;
  rs.userns = true;
  uid_t uid = geteuid();
  gid_t gid = getegid();
  if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
    *err = why("the host gives this process no mount namespace of its own");
    return false;
  }
  if (!write_text("/proc/self/setgroups", "deny") ||
      !write_text("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n") ||
      !write_text("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n")) {
    *err = why("the host refuses this process its own user in a namespace");
    return false;
  }
  return true;
}

bool make_dir(const std::string& path, std::string* err) {
  if (::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST) return true;
  *err = why("cannot make " + path);
  return false;
}

void at_process_exit() { overlay_release(); }

// The room's folder for a signal's clean-up, which may use no std::string.
char room_path[4096];
struct sigaction before_signal[NSIG];
const int ending_signals[] = {SIGTERM, SIGHUP, SIGQUIT};

// Ended from outside: the room goes (its mounts are the process's own and
// go with it, its folder is on the host), then what the signal did before.
void on_ending(int sig) {
  int saved = errno;
  if (room_path[0]) {
    umount2(room_path, MNT_DETACH);
    ::rmdir(room_path);
    room_path[0] = 0;
  }
  sigaction(sig, &before_signal[sig], nullptr);
  raise(sig);
  errno = saved;
}

// The folders of rooms whose process was killed before it could remove
// them: empty on the host, named by that process.
void sweep(const std::string& tmp) {
  DIR* d = opendir(tmp.c_str());
  if (!d) return;
  const char prefix[] = "dosinstall-room-";
  while (struct dirent* e = readdir(d)) {
    if (std::strncmp(e->d_name, prefix, sizeof prefix - 1) != 0) continue;
    long pid = std::strtol(e->d_name + sizeof prefix - 1, nullptr, 10);
    if (pid > 0 && kill(pid_t(pid), 0) != 0 && errno == ESRCH) ::rmdir((tmp + "/" + e->d_name).c_str());
  }
  closedir(d);
}

// In a user namespace of our own we hold every capability over our own
// files; once the overlays are made the run keeps only the one its mounts
// need, so a file's mode refuses it as it refuses the user (the overlay
// checks the caller's rights first, then its own).
bool drop_overrides(std::string* err) {
  struct __user_cap_header_struct head {};
  head.version = _LINUX_CAPABILITY_VERSION_3;
  struct __user_cap_data_struct data[2] {};
  data[CAP_SYS_ADMIN / 32].effective = data[CAP_SYS_ADMIN / 32].permitted = 1u << (CAP_SYS_ADMIN % 32);
  if (syscall(SYS_capset, &head, data) == 0) return true;
  *err = why("cannot give up the namespace's rights over files");
  return false;
}

// The most a room holds: half the memory, as the host's own memory file
// systems do, and at least 1 GB.
uint64_t room_limit() {
  long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGESIZE);
  uint64_t half = pages > 0 && size > 0 ? uint64_t(pages) * uint64_t(size) / 2 : 0;
  return std::max<uint64_t>(half, 1ull << 30);
}

// The entry at rel below the directory fd, never through a link; -1 when none.
int open_rel(int fd, const std::string& rel, int flags) {
  int at = ::dup(fd);
  if (at < 0) return -1;
  size_t i = 0;
  while (true) {
    size_t j = rel.find('/', i);
    std::string name = rel.substr(i, j == std::string::npos ? std::string::npos : j - i);
    bool last = j == std::string::npos;
    int next = ::openat(at, name.c_str(), (last ? flags : O_PATH | O_DIRECTORY) | O_NOFOLLOW | O_CLOEXEC);
    ::close(at);
    if (next < 0 || last) return next;
    at = next;
    i = j + 1;
  }
}

bool stat_rel(int fd, const std::string& rel, struct stat* st) {
  size_t slash = rel.rfind('/');
  if (slash == std::string::npos) return fstatat(fd, rel.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0;
  int dir = open_rel(fd, rel.substr(0, slash), O_PATH | O_DIRECTORY);
  if (dir < 0) return false;
  bool ok = fstatat(dir, rel.c_str() + slash + 1, st, AT_SYMLINK_NOFOLLOW) == 0;
  ::close(dir);
  return ok;
}

bool read_fd(int fd, uint64_t limit, std::string* bytes) {
  bytes->clear();
  char buf[65536];
  while (bytes->size() < limit) {
    ssize_t n = ::read(fd, buf, std::min<uint64_t>(sizeof buf, limit - bytes->size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    bytes->append(buf, size_t(n));
  }
  return true;
}

const layer* layer_of(const medium& m) {
  for (const layer& l : rs.layers)
    if (l.merged == m.dir) return &l;
  return nullptr;
}

std::vector<std::string> names_in(int fd) {
  std::vector<std::string> out;
  int d = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0) return out;
  DIR* dir = fdopendir(d);
  if (!dir) {
    ::close(d);
    return out;
  }
  while (struct dirent* e = readdir(dir))
    if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) out.push_back(e->d_name);
  closedir(dir);
  std::sort(out.begin(), out.end());
  return out;
}

bool opaque(int fd) {
  int f = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (f < 0) return false;
  char v[4];
  bool marked = false;
  for (const char* name : {"user.overlay.opaque", "trusted.overlay.opaque"}) {
    ssize_t n = fgetxattr(f, name, v, sizeof v);
    marked = marked || (n >= 1 && v[0] == 'y');
  }
  ::close(f);
  return marked;
}

// A regular file of the overlay or of its base, open for reading; -1 when
// it is none.
int open_file(const layer& l, const std::string& rel, bool base) {
  int root = base ? ::dup(l.base_fd) : ::open(l.merged.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) return -1;
  int fd = open_rel(root, rel, O_RDONLY | O_NONBLOCK);
  ::close(root);
  struct stat st;
  if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd);
    fd = -1;
  }
  return fd;
}

// The two files' bytes compared a piece at a time.
bool same_bytes(int a, int b) {
  std::string x, y;
  do {
    if (!read_fd(a, 65536, &x) || !read_fd(b, 65536, &y) || x != y) return false;
  } while (!x.empty());
  return true;
}

bool same_file(const layer& l, const std::string& rel, const struct stat& up, const struct stat& base) {
  if (up.st_size != base.st_size || (up.st_mode & 07777) != (base.st_mode & 07777) ||
      up.st_mtim.tv_sec != base.st_mtim.tv_sec || up.st_mtim.tv_nsec != base.st_mtim.tv_nsec)
    return false;
  int a = open_file(l, rel, false), b = open_file(l, rel, true);
  bool same = a >= 0 && b >= 0 && same_bytes(a, b);
  if (a >= 0) ::close(a);
  if (b >= 0) ::close(b);
  return same;
}

void removed_below(const layer& l, const std::string& rel, std::vector<overlay_change>* out);

// What the upper directory at rel holds against the base's directory there.
void walk(const layer& l, int upper_dir, const std::string& rel, bool base_dir, std::vector<overlay_change>* out) {
  std::vector<std::string> names = names_in(upper_dir);
  if (base_dir && opaque(upper_dir)) {
    // Removed and made again: everything the base had there is gone.
    int b = open_rel(l.base_fd, rel, O_PATH | O_DIRECTORY);
    if (b >= 0) {
      for (const std::string& n : names_in(b))
        if (!std::binary_search(names.begin(), names.end(), n)) removed_below(l, rel + "/" + n, out);
      ::close(b);
    }
  }
  for (const std::string& n : names) {
    std::string path = rel.empty() ? n : rel + "/" + n;
    struct stat st, bst;
    if (fstatat(upper_dir, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    bool in_base = base_dir && stat_rel(l.base_fd, path, &bst);
    if (S_ISCHR(st.st_mode) && st.st_rdev == 0) {  // a whiteout
      if (in_base) removed_below(l, path, out);
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      bool was_dir = in_base && S_ISDIR(bst.st_mode);
      if (in_base && !was_dir) out->push_back({overlay_change::removed, path, {}, bst});
      if (!was_dir) out->push_back({overlay_change::made_dir, path, st, {}});
      int sub = ::openat(upper_dir, n.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) {
        walk(l, sub, path, was_dir, out);
        ::close(sub);
      }
      continue;
    }
    if (!S_ISREG(st.st_mode)) continue;
    if (in_base && S_ISDIR(bst.st_mode)) {
      removed_below(l, path, out);
      in_base = false;
    }
    if (!in_base) {
      out->push_back({overlay_change::added, path, st, {}});
    } else if (!same_file(l, path, st, bst)) {
      out->push_back({overlay_change::changed, path, st, bst});
    }
  }
}

// A base entry gone: a file, or a directory with all it held.
void removed_below(const layer& l, const std::string& rel, std::vector<overlay_change>* out) {
  struct stat st;
  if (!stat_rel(l.base_fd, rel, &st)) return;
  if (!S_ISDIR(st.st_mode)) {
    out->push_back({overlay_change::removed, rel, {}, st});
    return;
  }
  int d = open_rel(l.base_fd, rel, O_PATH | O_DIRECTORY);
  if (d >= 0) {
    for (const std::string& n : names_in(d)) removed_below(l, rel + "/" + n, out);
    ::close(d);
  }
  out->push_back({overlay_change::removed_dir, rel, {}, st});
}

}  // namespace

bool overlay_room(uint64_t limit, std::string* err) {
  if (rs.mounted && rs.owner == getpid()) return true;
  if (rs.owner != getpid()) rs = room_state{};  // a child makes its own
  const char* t = std::getenv("TMPDIR");
  std::string tmp = t && *t ? t : "/tmp";
  sweep(tmp);
  std::string dir = tmp + "/dosinstall-room-" + std::to_string(getpid()) + "-XXXXXX";
  if (dir.size() >= sizeof room_path || !mkdtemp(dir.data())) {
    *err = why("cannot make a private folder under " + tmp);
    return false;
  }
  rs.dir = dir;
  rs.owner = getpid();
  std::memcpy(room_path, dir.c_str(), dir.size() + 1);
  if (!rs.at_exit) {
    rs.at_exit = true;
    std::atexit(at_process_exit);
    for (int sig : ending_signals) {
      struct sigaction sa {};
      sa.sa_handler = on_ending;
      sigemptyset(&sa.sa_mask);
      sigaction(sig, &sa, &before_signal[sig]);
    }
  }
  if (!private_mounts(err)) {
    overlay_release();
    return false;
  }
  // Our mounts stay ours: none of them propagates back to the host.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    *err = why("cannot make the mounts private");
    overlay_release();
    return false;
  }
  rs.limit = limit ? limit : room_limit();
  std::string opts = "size=" + std::to_string(rs.limit) + ",mode=0700";
  if (mount("dosinstall", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, opts.c_str()) != 0) {
    *err = why("cannot make the memory file system for the changes");
    overlay_release();
    return false;
  }
  rs.mounted = true;
  if (!make_dir(dir + "/m", err) || !make_dir(dir + "/u", err) || !make_dir(dir + "/w", err) ||
      !make_dir(dir + "/b", err) || !make_dir(dir + "/s", err) || !make_dir(dir + "/l", err)) {
    overlay_release();
    return false;
  }
  return true;
}

bool overlay_seal(std::string* err) {
  if (!rs.mounted || rs.owner != getpid() || !rs.userns) return true;
  return drop_overrides(err);
}

bool overlay_room_full() {
  struct statvfs sv;
  return rs.mounted && rs.owner == getpid() && statvfs(rs.dir.c_str(), &sv) == 0 &&
         uint64_t(sv.f_bavail) * sv.f_frsize < (1u << 20);
}

const std::string& overlay_room_dir() {
  static const std::string none;
  return rs.mounted && rs.owner == getpid() ? rs.dir : none;
}

namespace {

// Whether a real run could make the folder (as a hard disk made on first use
// is made, parents and all): its nearest existing parent a directory we may
// write in.
bool makeable(const std::string& path) {
  std::string at = path;
  for (;;) {
    struct stat st;
    if (stat(at.c_str(), &st) == 0) return S_ISDIR(st.st_mode) && at != path && access(at.c_str(), W_OK | X_OK) == 0;
    if (errno != ENOENT) return false;
    size_t slash = at.find_last_of('/');
    if (slash == std::string::npos) return false;
    at = slash ? at.substr(0, slash) : "/";
  }
}

}  // namespace

bool overlay_base_figures(const std::string& base, struct statvfs* sv) {
  std::string at = base;
  while (statvfs(at.c_str(), sv) != 0) {
    size_t slash = at.rfind('/');
    if (slash == std::string::npos || at.size() <= 1) return false;
    at = slash ? at.substr(0, slash) : "/";
  }
  return true;
}

namespace {

// A medium that reports its host's figures writes its changes into a memory
// file system of its own, no larger than the room the base's file system
// has left, so that a write the real disk could not take fails here too (a
// short write, as on a full disk).  The bytes a process may use: all that is
// free for root, the part not kept back otherwise.
bool own_room(layer* l, const std::string& n, const struct statvfs& sv, std::string* err) {
  uint64_t free_blocks = geteuid() == 0 ? uint64_t(sv.f_bfree) : uint64_t(sv.f_bavail);
  uint64_t room = std::min<uint64_t>(free_blocks * sv.f_frsize, rs.limit);
  const uint64_t page = uint64_t(sysconf(_SC_PAGESIZE));
  // size=0 would be no limit: a full disk still gets the smallest room.
  room = std::max<uint64_t>(room / page * page, page);
  l->own = rs.dir + "/l/" + n;
  if (!make_dir(l->own, err)) return false;
  std::string opts = "size=" + std::to_string(room) + ",mode=0700";
  if (mount("dosinstall", l->own.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, opts.c_str()) != 0) {
    *err = why("cannot make the memory file system for a medium's changes");
    ::rmdir(l->own.c_str());
    l->own.clear();
    return false;
  }
  return true;
}

bool attach(medium* m, const std::string& base, bool blank, std::string* err) {
  if (!rs.mounted || rs.owner != getpid()) {
    *err = "no room for overlays";
    return false;
  }
  std::string n = std::to_string(rs.count++);
  struct stat bst;
  bool is_dir = !blank && stat(base.c_str(), &bst) == 0 && S_ISDIR(bst.st_mode);
  if (!blank && !is_dir && !makeable(base)) {
    // A folder a real run could not make: the drive is not ready, as there.
    m->base = base;
    m->dir = rs.dir + "/b/" + n + ".none";
    m->create_on_use = false;
    return true;
  }
  layer l;
  l.merged = rs.dir + "/m/" + n;
  std::string work;
  struct statvfs sv;
  bool figures = !blank && overlay_base_figures(base, &sv);
  if (figures) l.block = std::max<uint64_t>(sv.f_frsize, 1);
  if (figures && m->capacity == 0 && m->image.empty()) {
    if (!make_dir(l.merged, err) || !own_room(&l, n, sv, err)) return false;
    l.upper = l.own + "/u";
    work = l.own + "/w";
  } else {
    l.upper = rs.dir + "/u/" + n;
    work = rs.dir + "/w/" + n;
    if (!make_dir(l.merged, err)) return false;
  }
  if (!make_dir(l.upper, err) || !make_dir(work, err)) return false;
  if (is_dir) {
    l.base = base;
    l.base_fd = ::open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  } else {
    // No base to speak of: the layer goes over an empty directory.
    std::string empty = rs.dir + "/b/" + n;
    if (!make_dir(empty, err)) return false;
    l.base = blank ? "" : base;
    l.base_fd = ::open(empty.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  if (l.base_fd < 0) {
    *err = why(base);
    return false;
  }
  // A directory costs there what the base's own root takes.
  struct stat root_st;
  if (figures && fstat(l.base_fd, &root_st) == 0) l.dir_cost = uint64_t(root_st.st_blocks) * 512;
  int up = ::open(l.upper.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  int wk = ::open(work.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  // As root the overlay's own marks are trusted attributes, which no user's
  // file can carry; in a user namespace they can only be user attributes.
  std::string opts = std::string(rs.userns ? "userxattr," : "") + "lowerdir=/proc/self/fd/" +
                     std::to_string(l.base_fd) + ",upperdir=/proc/self/fd/" + std::to_string(up) +
                     ",workdir=/proc/self/fd/" + std::to_string(wk);
  int r = up >= 0 && wk >= 0 ? mount("overlay", l.merged.c_str(), "overlay", MS_NOSUID | MS_NODEV, opts.c_str()) : -1;
  int e = errno;
  if (up >= 0) ::close(up);
  if (wk >= 0) ::close(wk);
  if (r != 0) {
    errno = e;
    *err = why(base.empty() ? std::string("a blank medium") : base);
    ::close(l.base_fd);
    return false;
  }
  m->base = l.base.empty() && !blank ? base : l.base;
  m->dir = l.merged;
  m->create_on_use = false;
  // A base the host keeps read-only is a protected disk, as it is to a real run.
  struct statvfs bsv;
  if (!l.base.empty() && fstatvfs(l.base_fd, &bsv) == 0 && (bsv.f_flag & ST_RDONLY)) m->protect = true;
  rs.layers.push_back(l);
  return true;
}

}  // namespace

bool overlay_attach(medium* m, std::string* err) { return attach(m, m->dir, false, err); }

bool overlay_blank(medium* m, uint64_t capacity, std::string* err) {
  if (!attach(m, "", true, err)) return false;
  m->capacity = capacity;
  m->base.clear();
  return true;
}

bool overlay_is(const medium& m) { return layer_of(m) != nullptr; }

std::vector<overlay_change> overlay_changes(const medium& m) {
  std::vector<overlay_change> out;
  const layer* l = layer_of(m);
  if (!l) return out;
  int up = ::open(l->upper.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (up < 0) return out;
  walk(*l, up, "", true, &out);
  ::close(up);
  return out;
}

bool overlay_read(const medium& m, const std::string& rel, bool base, uint64_t limit, std::string* bytes) {
  const layer* l = layer_of(m);
  int fd = l ? open_file(*l, rel, base) : -1;
  if (fd < 0) return false;
  bool ok = read_fd(fd, limit, bytes);
  ::close(fd);
  return ok;
}

bool overlay_scan(const medium& m, const std::string& rel, bool base,
                  const std::function<void(const char*, size_t)>& sink) {
  const layer* l = layer_of(m);
  int fd = l ? open_file(*l, rel, base) : -1;
  if (fd < 0) return false;
  char buf[65536];
  bool ok = true;
  for (ssize_t n; ok;) {
    n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    sink(buf, size_t(n));
  }
  ::close(fd);
  return ok;
}

uint64_t overlay_used(const medium& m) {
  const layer* l = layer_of(m);
  if (!l) return 0;
  // A file takes whole blocks of the base's file system; what the base had
  // and the overlay removed or replaced is given back as the base held it.
  auto blocks = [&](off_t size) { return int64_t((uint64_t(size) + l->block - 1) / l->block * l->block); };
  int64_t net = 0;
  for (const overlay_change& c : overlay_changes(m)) {
    if (c.what == overlay_change::added) net += blocks(c.st.st_size);
    if (c.what == overlay_change::made_dir) net += int64_t(l->dir_cost);
    if (c.what == overlay_change::changed) net += blocks(c.st.st_size);
    bool had = c.what != overlay_change::added && c.what != overlay_change::made_dir;
    if (had) net -= int64_t(c.base_st.st_blocks) * 512;
  }
  return net > 0 ? uint64_t(net) : 0;
}

void overlay_release() {
  if (rs.owner != getpid() || rs.dir.empty()) return;
  for (layer& l : rs.layers) {
    umount2(l.merged.c_str(), MNT_DETACH);
    if (!l.own.empty()) umount2(l.own.c_str(), MNT_DETACH);
    if (l.base_fd >= 0) ::close(l.base_fd);
  }
  rs.layers.clear();
  if (rs.mounted) umount2(rs.dir.c_str(), MNT_DETACH);
  rs.mounted = false;
  ::rmdir(rs.dir.c_str());
  rs.dir.clear();
  room_path[0] = 0;
}
