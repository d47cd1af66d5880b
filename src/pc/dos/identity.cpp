// identity.cpp - exact identities of what stands at a DOS path, and whole
// files put back in place, for the undo.
//
// The names are chosen as every DOS call chooses them (pick), but the host
// is walked a name at a time from the medium's held root, each name opened
// without following it: where the DOS lookup would follow a link inside the
// medium, these stop and say so.  A link the user put where an installed
// directory was must not lead the undo to the files behind it.
#include "dos_impl.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sha256.h"

using namespace dos_impl;

namespace {

// The directory that holds a path's last name, reached with no link: held
// open (O_PATH), with its host path and its stat as the walk found it.
struct held_dir {
  int fd = -1;
  bool owned = false;  // else it is the disk's held root
  std::string host;
  struct stat st {};
  held_dir() = default;
  held_dir(const held_dir&) = delete;
  held_dir& operator=(const held_dir&) = delete;
  ~held_dir() { drop(); }
  void drop() {
    if (owned) ::close(fd);
    owned = false;
    fd = -1;
  }
};

entry_kind kind_of(const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return entry_kind::link;
  if (S_ISREG(st.st_mode)) return entry_kind::file;
  if (S_ISDIR(st.st_mode)) return entry_kind::dir;
  return entry_kind::other;
}

int64_t ns_of(const struct timespec& t) { return int64_t(t.tv_sec) * 1000000000LL + t.tv_nsec; }

// Walks the directories of the path: dir when the last one is reached, else
// what stopped the walk (none, link or blocked).
entry_kind reach_dir(const disk& d, const dos_path& p, held_dir* h) {
  h->drop();
  h->fd = d.root_fd;
  h->host = d.root();
  h->st = d.root_st;
  for (size_t i = 0; i + 1 < p.upper.size(); i++) {
    cand c;
    if (!pick(d, h->host, h->st, p.upper[i], p.written[i], &c)) return entry_kind::none;
    if (c.link) return entry_kind::link;
    // The name DOS picked, asked again of the directory held: what it is
    // now decides, a link put there since the listing included.
    int fd = ::openat(h->fd, base_name(c.entry).c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? entry_kind::none : entry_kind::blocked;
    struct stat st;
    entry_kind k = fstat(fd, &st) == 0 ? kind_of(st) : entry_kind::blocked;
    if (k != entry_kind::dir) {
      ::close(fd);
      return k == entry_kind::link ? k : entry_kind::blocked;
    }
    h->drop();
    h->fd = fd;
    h->owned = true;
    h->host = c.entry;
    h->st = st;
  }
  return entry_kind::dir;
}

// The entry DOS means by the path's last name in the held directory, as the
// host shows it without following it: its kind, host name and stat.
entry_kind look_last(const disk& d, const dos_path& p, const held_dir& h, std::string* name, struct stat* st) {
  cand c;
  if (!pick(d, h.host, h.st, p.upper.back(), p.written.back(), &c)) {
    name->clear();
    return is_vcom(p) ? entry_kind::other : entry_kind::none;  // the machine's command processor is no host file
  }
  *name = base_name(c.entry);
  if (fstatat(h.fd, name->c_str(), st, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? entry_kind::none : entry_kind::other;
  return kind_of(*st);
}

// The bytes of the file the lookup found, through a descriptor that must
// be that very file: false when something else stands there by now.
enum class hashed { ok, unreadable, changed };
hashed hash_file(const held_dir& h, const std::string& name, const struct stat& seen, struct stat* st,
                 std::string* digest) {
  int fd = ::openat(h.fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno == ELOOP || errno == ENOENT || errno == ENXIO ? hashed::changed : hashed::unreadable;
  if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode) || st->st_dev != seen.st_dev || st->st_ino != seen.st_ino) {
    ::close(fd);
    return hashed::changed;
  }
  sha256_ctx c;
  sha256_init(&c);
  const size_t room = 1 << 16;
  std::unique_ptr<char[]> buf(new char[room]);
  hashed r = hashed::ok;
  for (;;) {
    ssize_t n = ::read(fd, buf.get(), room);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) r = hashed::unreadable;
    if (n <= 0) break;
    sha256_update(&c, buf.get(), size_t(n));
  }
  ::close(fd);
  if (r == hashed::ok) *digest = sha256_hex(&c);
  return r;
}

// The medium in the path's drive, found without any of a DOS call's doing
// (no critical error, nothing counted): false with no medium, or with one
// whose directory is not there (*empty when it is a disk made on first use,
// which holds nothing yet).
bool quiet_disk(const dos_path& p, disk* d, bool* empty) {
  *empty = false;
  drive_slot* s = machine_drive(char('A' + p.drive));
  if (!s || s->inserted < 0 || size_t(s->inserted) >= s->media.size()) return false;
  medium& m = s->media[size_t(s->inserted)];
  d->drive = p.drive;
  d->m = &m;
  d->index = s->inserted;
  if (real_dir(m.dir, &d->root_of, &d->root_st, &d->root_fd) && d->root_fd >= 0) {
    d->root_seen = true;
    return true;
  }
  struct stat st;
  *empty = m.create_on_use && lstat(m.dir.c_str(), &st) != 0 && errno == ENOENT;
  return *empty;
}

// The start of a change at a DOS path: its disk, the fault asked for its
// class (cls, when it has one), the path's directory reached with no link
// and its last name looked at.  False ends the call with dos_errno set.
bool begin_exact(const char* path, const fault_class* cls, dos_path* p, disk* d, held_dir* h, entry_kind* k,
                 std::string* name, struct stat* st) {
  if (!parse_path(path, false, p) || !open_disk(p->drive, d)) return false;
  if (cls && injected(fault_take(*cls), d->drive, CRIT_WRITE, E_WRITEFAULT)) return false;
  if (p->upper.empty()) {
    dos_errno = E_ACCESS;
    return false;
  }
  if (p->trailing || !dir_fits(*p, p->upper.size() - 1)) {
    dos_errno = E_NOPATH;
    return false;
  }
  if (!confirm_root(*d)) return false;
  entry_kind w = reach_dir(*d, *p, h);
  if (w != entry_kind::dir) {
    dos_errno = w == entry_kind::link ? E_ACCESS : E_NOPATH;
    return false;
  }
  *k = look_last(*d, *p, *h, name, st);
  return true;
}

// A name of the held directory changed by this call: the memo of its
// listing takes it, as after dos_open and dos_unlink.  before is the
// directory as it was just before the change.
void noted(const disk& d, const held_dir& h, const struct stat& before, const std::string& name, bool added) {
  note_change(d, h.host, before, name, added);
}

bool dir_now(const held_dir& h, struct stat* st) { return fstat(h.fd, st) == 0; }

// The temporary beside the target, empty and ours alone: one left by a run
// killed before its rename is used again; anything else of that name (a
// link, a FIFO, a file with other links) is removed first, never written
// through.  The descriptor, or -1 with errno.
int open_temp(const held_dir& h, const std::string& tmp, bool* made) {
  const int how = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  struct stat st;
  *made = fstatat(h.fd, tmp.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0;
  int fd = ::openat(h.fd, tmp.c_str(), how | O_CREAT, 0644);
  if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1) {
    if (ftruncate(fd, 0) == 0) return fd;
  }
  if (fd >= 0) ::close(fd);
  if (::unlinkat(h.fd, tmp.c_str(), 0) != 0 && errno != ENOENT) return -1;
  *made = true;
  fd = ::openat(h.fd, tmp.c_str(), how | O_CREAT | O_EXCL, 0644);
  return fd;
}

bool write_all(int fd, const std::string& bytes) {
  size_t put = 0;
  while (put < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + put, bytes.size() - put);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    put += size_t(n);
  }
  return true;
}

// The mode a DOS create gives a new file: 0644 less the process's umask.
mode_t new_mode() {
  mode_t mask = ::umask(022);
  ::umask(mask);
  return 0644 & ~mask;
}

struct timespec time_of(int64_t ns) {
  struct timespec t;
  t.tv_sec = time_t(ns / 1000000000LL);
  t.tv_nsec = long(ns % 1000000000LL);
  if (t.tv_nsec < 0) {  // before the epoch: the fraction counts forward
    t.tv_nsec += 1000000000L;
    t.tv_sec -= 1;
  }
  return t;
}

// The directory's entries made durable; a file system that cannot sync a
// directory keeps them as it keeps everything.
bool sync_dir(const held_dir& h) {
  int fd = ::openat(h.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fsync(fd) == 0 || errno == EINVAL;
  ::close(fd);
  return ok;
}

// When the host file was made, in ns (0 where the file system does not say).
int64_t birth_of(const held_dir& h, const std::string& name) {
  struct statx sx {};
  if (statx(h.fd, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &sx) != 0 || !(sx.stx_mask & STATX_BTIME)) return 0;
  return int64_t(sx.stx_btime.tv_sec) * 1000000000LL + sx.stx_btime.tv_nsec;
}

}  // namespace

void dos_keep_written(bool on) {
  ds.keep_written = on;
  if (!on && ds.closed_fd >= 0) ::close(ds.closed_fd), ds.closed_fd = -1, ds.closed_path.clear();
}

bool dos_identify(const char* path, bool hash, dos_identity* out, int* fd_out) {
  struct keep_errno {
    int saved = dos_errno;
    ~keep_errno() { dos_errno = saved; }
  } keep;
  *out = dos_identity{};
  if (fd_out) *fd_out = -1;
  // The file a DOS close just handed on is the one: no lookup (its size and
  // times are for the caller, who reads it, to take).
  if (fd_out && ds.closed_fd >= 0 && same_upper(ds.closed_path, path)) {
    // A regular file, as its open found it; the reader takes its figures.
    out->kind = entry_kind::file;
    *fd_out = std::exchange(ds.closed_fd, -1);
    ds.closed_path.clear();
    return true;
  }
  dos_path p;
  disk d;
  bool empty = false;
  if (!parse_path(path, false, &p) || !quiet_disk(p, &d, &empty)) return false;
  if (empty) return true;
  out->dos_time = d.m && !d.m->image.empty();
  out->numbered = d.m && d.m->image.empty() && !machine_dry_run();
  auto fill = [&](const struct stat& st) {
    out->kind = kind_of(st);
    out->mtime_ns = ns_of(st.st_mtim);
    out->dev = uint64_t(st.st_dev);
    out->ino = uint64_t(st.st_ino);
    out->links = uint64_t(st.st_nlink);
    if (out->kind == entry_kind::file) {
      out->size = uint64_t(st.st_size);
      out->read_only = attr_of(st) & DOS_ATTR_RDONLY;
    }
  };
  if (p.upper.empty()) {
    fill(d.root_st);
    return true;
  }
  if (!dir_fits(p, p.upper.size() - 1)) return true;  // no directory DOS can reach
  held_dir h;
  // A file replaced between its look and its read is looked at again: the
  // figures and the digest are always of one and the same file.
  for (int tries = 0; tries < 4; tries++) {
    entry_kind w = reach_dir(d, p, &h);
    if (w != entry_kind::dir) {
      out->kind = w;
      return true;
    }
    std::string name;
    struct stat st;
    entry_kind k = look_last(d, p, h, &name, &st);
    out->kind = k;
    out->host_name = name;
    if (k == entry_kind::none || (k == entry_kind::other && name.empty())) return true;
    if (p.trailing && k != entry_kind::dir) {  // a separator after it asks for a directory
      out->kind = entry_kind::blocked;
      return true;
    }
    out->btime_ns = birth_of(h, name);
    if (k != entry_kind::file || (!hash && !fd_out)) {
      fill(st);
      return true;
    }
    if (fd_out) {
      // The caller reads the very file the lookup found.
      int fd = ::openat(h.fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      struct stat now;
      if (fd >= 0 && (fstat(fd, &now) != 0 || !S_ISREG(now.st_mode) || now.st_dev != st.st_dev || now.st_ino != st.st_ino)) {
        ::close(fd);
        continue;
      }
      fill(fd >= 0 ? now : st);
      *fd_out = fd;
      return true;
    }
    struct stat now;
    std::string digest;
    hashed r = hash_file(h, name, st, &now, &digest);
    if (r == hashed::changed) continue;
    fill(r == hashed::ok ? now : st);
    out->sha256 = digest;
    return true;
  }
  *out = dos_identity{};
  out->kind = entry_kind::other;  // it keeps changing under us: nothing DOS can use now
  return true;
}

int dos_restore_file(const char* path, const std::string& bytes, const std::string& host_name, int64_t mtime_ns) {
  enter(op::write);
  dos_path p;
  disk d;
  held_dir h;
  entry_kind k;
  std::string old;
  struct stat old_st {};
  const fault_class writes = fault_class::write;
  if (!begin_exact(path, &writes, &p, &d, &h, &k, &old, &old_st)) return -1;
  if (k != entry_kind::none && k != entry_kind::file) {  // never a link, a directory or a device
    dos_errno = E_ACCESS;
    return -1;
  }
  const bool replaces = k == entry_kind::file;
  std::string name = !host_name.empty() ? host_name : replaces ? old : p.written.back();
  std::string up;
  if (!dos_host_name(name, &up) || up != p.upper.back()) {
    dos_errno = E_ACCESS;
    return -1;
  }
  // The spelling asked for, when another spelling is the entry DOS sees:
  // only a regular file is replaced there too.
  struct stat st;
  if (name != old && fstatat(h.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) {
    dos_errno = E_ACCESS;
    return -1;
  }
  if (!may_write(d)) return -1;
  if (!replaces && root_full(d, h.host)) {
    dos_errno = E_ACCESS;
    return -1;
  }
  if (d.m->capacity) {
    // The old file's clusters are free again once the new one stands.
    geometry g = disk_geometry(d);
    uint64_t room = uint64_t(g.avail) + (replaces ? clusters_of(uint64_t(old_st.st_size), g.cluster()) : 0);
    if (clusters_of(bytes.size(), g.cluster()) > room) {
      dos_errno = E_DISKFULL;
      return -1;
    }
  }
  const std::string tmp = "." + name + ".restore";
  struct stat before;
  if (!dir_now(h, &before)) {
    fail_change(d, errno);
    return -1;
  }
  bool made = false;
  int fd = open_temp(h, tmp, &made);
  if (fd < 0) {
    fail_change(d, errno);
    return -1;
  }
  noted(d, h, before, tmp, true);
  struct timespec ts[2] = {time_of(mtime_ns), time_of(mtime_ns)};
  bool ok = write_all(fd, bytes) && fchmod(fd, replaces ? old_st.st_mode & 07777 : new_mode()) == 0;
  if (ok && replaces && (old_st.st_uid != geteuid() || old_st.st_gid != getegid()))
    (void)!fchown(fd, old_st.st_uid, old_st.st_gid);  // kept where the host lets us; the bytes matter more
  ok = ok && futimens(fd, ts) == 0 && fsync(fd) == 0;
  int e = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    e = errno;
  }
  if (ok && dir_now(h, &before) && ::renameat(h.fd, tmp.c_str(), h.fd, name.c_str()) == 0) {
    noted(d, h, before, tmp, false);
    if (dir_now(h, &before)) noted(d, h, before, name, true);
  } else {
    if (ok) e = errno;
    ok = false;
    if (dir_now(h, &before) && ::unlinkat(h.fd, tmp.c_str(), 0) == 0) noted(d, h, before, tmp, false);
  }
  if (!ok) {
    if (e == ENOSPC || e == EDQUOT) dos_errno = E_DISKFULL;
    else fail_change(d, e);
    return -1;
  }
  forget_used();  // the medium's space is counted afresh
  // The entry DOS saw under another spelling, when it still is that file
  // (on a host that folds case it is the new one by now, and stays).
  if (replaces && name != old && fstatat(h.fd, old.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      st.st_dev == old_st.st_dev && st.st_ino == old_st.st_ino && S_ISREG(st.st_mode)) {
    if (!dir_now(h, &before) || ::unlinkat(h.fd, old.c_str(), 0) != 0) {
      fail_change(d, errno);
      return -1;
    }
    noted(d, h, before, old, false);
  }
  if (!sync_dir(h)) {
    crit(CRIT_WRITE, d.drive, E_WRITEFAULT);
    return -1;
  }
  return 0;
}

int dos_setattr(const char* path, unsigned attr) {
  enter(op::other);
  dos_path p;
  disk d;
  held_dir h;
  entry_kind k;
  std::string name;
  struct stat st {};
  if (!begin_exact(path, nullptr, &p, &d, &h, &k, &name, &st)) return -1;
  if (k == entry_kind::none) {
    dos_errno = E_NOFILE;
    return -1;
  }
  if (k != entry_kind::file) {
    dos_errno = E_ACCESS;
    return -1;
  }
  if (!may_write(d)) return -1;
  // The file itself, opened without following it; one whose mode lets no
  // one read it is held by its place alone and changed through that.
  int fd = ::openat(h.fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  bool by_path = false;
  if (fd < 0 && errno == EACCES) {
    fd = ::openat(h.fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    by_path = true;
  }
  struct stat now;
  if (fd < 0 || fstat(fd, &now) != 0 || !S_ISREG(now.st_mode) || now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
    if (fd >= 0) ::close(fd);
    dos_errno = E_ACCESS;  // not the file looked at a moment ago: a link or another entry by now
    return -1;
  }
  mode_t mode = (attr & DOS_ATTR_RDONLY) ? (now.st_mode & ~mode_t(S_IWUSR)) : (now.st_mode | S_IWUSR);
  int r = 0;
  if ((mode & 07777) != (now.st_mode & 07777)) {
    if (by_path) {
      // An O_PATH descriptor takes no fchmod on every kernel; its own entry
      // in /proc is the file itself, never a name that could be swapped.
      char link[32];
      std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
      r = ::chmod(link, mode & 07777);
    } else {
      r = fchmod(fd, mode & 07777);
    }
  }
  int e = errno;
  ::close(fd);
  if (r != 0) {
    fail_change(d, e);
    return -1;
  }
  return 0;
}
