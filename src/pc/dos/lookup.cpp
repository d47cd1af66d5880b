// lookup.cpp - the confined host lookup: a drive's medium, its root held
// open, the host entries DOS sees and the directory memos.
#include "dos_impl.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bios.h"
#include "fault.h"
#include "image.h"
#include "internal.h"

namespace dos_impl {

// ---- Disks ------------------------------------------------------------------------


at_path at(const disk& d, const std::string& p) {
  size_t n = d.root().size();
  if (d.root_fd < 0 || n < 2 || p.compare(0, n, d.root()) != 0) return {AT_FDCWD, p.c_str()};
  if (p.size() == n) return {d.root_fd, "."};
  if (p[n] != '/' || p.size() == n + 1) return {AT_FDCWD, p.c_str()};
  return {d.root_fd, p.c_str() + n + 1};
}

void drop_root(root_memo& m) {
  if (m.fd >= 0) ::close(m.fd);
  m.fd = -1;
}


// How long a medium's directory seen by its path (or, for an open file, seen
// still linked) is taken as still there without looking again: the lookups
// of a stream of DOS calls cost no walk of the medium's whole host path.  A
// lookup that misses looks at the path at once, so a directory removed is
// noticed at the next call; one put in its place under the same path within
// this while.
const int64_t root_recheck_ns = 20000000;  // 20 ms

int64_t ns_of(const struct timespec& t) { return int64_t(t.tv_sec) * 1000000000LL + t.tv_nsec; }

bool now_mono(struct timespec* now) { return clock_gettime(CLOCK_MONOTONIC_COARSE, now) == 0; }

bool lately(const struct timespec& seen) {
  struct timespec now;
  return now_mono(&now) && ns_of(now) - ns_of(seen) < root_recheck_ns;
}

// The path of the directory a descriptor holds, as the kernel names it;
// "" where it cannot tell.
std::string fd_path(int fd) {
  char link[32], buf[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, buf, sizeof buf);
  return n > 0 && size_t(n) < sizeof buf ? std::string(buf, size_t(n)) : std::string();
}

// realpath costs a system call for every level of the path, and every DOS
// call asks for its disk's root: an answer is reused while the path still
// leads to the same directory.
bool real_dir(const std::string& path, const std::string** out, struct stat* st_out, int* fd_out) {
  if (path.empty()) return false;
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  struct timespec now {};
  now_mono(&now);
  if (st_out) *st_out = st;
  for (root_memo& m : ds.roots)
    if (m.path == path && m.fd >= 0 && m.dev == st.st_dev && m.ino == st.st_ino) {
      *out = &m.real;
      if (fd_out) *fd_out = m.fd;
      m.st = st;
      m.path_seen = now;
      return true;
    }
  char* r = realpath(path.c_str(), nullptr);
  if (!r) return false;
  std::string real = r;
  std::free(r);
  if (stat(real.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  if (st_out) *st_out = st;
  // The descriptor must be the directory just checked: every open and change
  // on the medium starts from it, so a medium without one is not ready.
  int fd = ::open(real.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  struct stat fst;
  if (fd >= 0 && (fstat(fd, &fst) != 0 || fst.st_dev != st.st_dev || fst.st_ino != st.st_ino)) {
    ::close(fd);
    fd = -1;
  }
  if (fd < 0) return false;
  // A medium is the directory its path first led to, or one made again in
  // its place: a path that now leads elsewhere (a link put where the
  // directory was, by whoever can write beside it) is a drive not ready.
  const root_memo* before = nullptr;
  for (const root_memo& m : ds.roots)
    if (m.path == path) before = &m;
  std::string held = fd_path(fd);
  if ((before && before->real != real) || (!held.empty() && held != real)) {
    ::close(fd);
    return false;
  }
  if (fd_out) *fd_out = fd;
  root_memo made{path, real, st.st_dev, st.st_ino, fd, st, {}, now};
  for (root_memo& m : ds.roots)
    if (m.path == path) {
      drop_root(m);
      m = made;
      *out = &m.real;
      return true;
    }
  ds.roots.push_back(made);
  *out = &ds.roots.back().real;
  return true;
}

// The root of the medium at path into *d: with recent_ok, as its path showed
// it a moment ago (see root_recheck_ns), else as the path shows it now.
bool find_root(const std::string& path, disk* d, bool recent_ok) {
  if (recent_ok)
    for (const root_memo& m : ds.roots)
      if (m.path == path && m.fd >= 0 && lately(m.path_seen)) {
        d->root_of = &m.real;
        d->root_st = m.st;
        d->root_fd = m.fd;
        d->root_seen = false;
        return true;
      }
  d->root_seen = real_dir(path, &d->root_of, &d->root_st, &d->root_fd);
  return d->root_seen;
}

// The root as its path shows it now, before a lookup trusts a miss or reads
// a listing: a medium directory removed or replaced is "Drive not ready", or
// the one now there.
bool confirm_root(disk& d) {
  if (d.root_seen) return true;
  if (find_root(d.m->dir, &d, false)) return true;
  crit(CRIT_NOTREADY, d.drive, E_NOTREADY);
  return false;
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
  bool found = find_root(m.dir, d, true);
  if (!found && m.create_on_use) {
    std::error_code ec;
    std::filesystem::create_directories(m.dir, ec);
    found = find_root(m.dir, d, false);
  }
  if (!found) {
    crit(CRIT_NOTREADY, drive, E_NOTREADY);
    return false;
  }
  return true;
}

// The disk of an open file, still in its drive: a door opened, another
// medium put in or the medium's directory removed since is "Drive not
// ready".  The machine's changer says the first two; the directory held
// open tells the third without a walk of its path, looked at whenever it
// was last seen a while ago (its open counts as seeing it).
bool file_disk(open_file& f, disk* d) {
  drive_slot* s = machine_drive(char('A' + f.drive));
  machine_note_drive(char('A' + f.drive));
  bool ready = s && s->inserted == f.medium;
  if (ready) {
    const std::string& dir = s->media[size_t(f.medium)].dir;
    root_memo* held = nullptr;
    for (root_memo& m : ds.roots)
      if (m.path == dir && m.fd >= 0) held = &m;
    struct stat st;
    if (held && f.checked && lately(held->seen)) {
      d->root_of = &held->real;
      d->root_fd = held->fd;
    } else if (held && fstat(held->fd, &st) == 0 && st.st_nlink > 0) {
      now_mono(&held->seen);
      d->root_of = &held->real;
      d->root_fd = held->fd;
    } else {
      ready = real_dir(dir, &d->root_of, nullptr, &d->root_fd);
    }
    f.checked = ready;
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

// A file just opened or made from the medium's held directory proves that
// directory still linked (a removed one holds no entries): the handle's
// first read or write need not look again within the while.
void note_root_seen(const disk& d, open_file& f) {
  if (d.root_fd < 0) return;
  struct timespec now;
  if (!now_mono(&now)) return;
  for (root_memo& m : ds.roots)
    if (m.fd == d.root_fd) {
      m.seen = now;
      f.checked = true;
    }
}

// A write on the disk: refused as "Attempt to write on protected diskette"
// while the write-protect tab is on.
bool may_write(const disk& d) {
  if (!d.m->protect) return true;
  crit(CRIT_PROTECT, d.drive, E_PROTECT);
  return false;
}

// A dry run starts no program: what it would change is on no overlay.  The
// call is refused and the refusal listed.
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

// The names in a host directory of the disk, as the directory lists them
// (each caller sorts them its own way, if at all).  The directory is opened
// from the medium's held root, confined as every open is: one swapped for a
// link since the lookup found it lists nothing outside.
std::vector<std::string> host_names(const disk& d, const std::string& dir) {
  std::vector<std::string> names;
  int fd = open_in(d, dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return names;
  DIR* dp = fdopendir(fd);
  if (!dp) {
    ::close(fd);
    return names;
  }
  while (struct dirent* e = readdir(dp)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  closedir(dp);
  return names;
}

// All memos together keep at most this much: a product spread over many
// directories keeps each one's listing, and a huge directory is read again
// rather than held.
const size_t memo_bound = 256 * 1024;

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The two names compared as upper case: below zero, zero or above.
int upper_order(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  const char* p = a.data();
  const char* q = b.data();
  for (size_t i = 0; i < n; i++) {
    if (p[i] == q[i]) continue;  // most names on a DOS medium are upper case already
    unsigned char x = (unsigned char)upper_char(p[i]), y = (unsigned char)upper_char(q[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

// The memo's order: by upper case, then by bytes.
bool name_before(const std::string& a, const std::string& b) {
  int k = upper_order(a, b);
  return k < 0 || (k == 0 && a < b);
}

// The names of the memo that are `up` when taken as upper case, in byte order.
using name_range = std::pair<std::vector<std::string>::const_iterator, std::vector<std::string>::const_iterator>;
name_range spellings(const std::vector<std::string>& names, const std::string& up) {
  auto lo = std::lower_bound(names.begin(), names.end(), up,
                             [](const std::string& n, const std::string& u) { return upper_order(n, u) < 0; });
  auto hi = lo;
  while (hi != names.end() && same_upper(*hi, up)) ++hi;
  return {lo, hi};
}

bool memo_has(const dir_memo& m, const std::string& name) {
  return std::binary_search(m.names.begin(), m.names.end(), name, name_before);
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

// A host path's hash: the paths of a product's directories are mostly of
// one length and prefix, and each lookup asks which of them it is.
size_t host_key(const std::string& host) { return std::hash<std::string_view>()(host); }

size_t memo_bytes(const std::string& dir, const std::vector<std::string>& names) {
  size_t n = sizeof(dir_memo) + dir.size();
  for (const std::string& s : names) n += sizeof(std::string) + (s.size() > 15 ? s.size() + 1 : 0);
  return n;
}

// Keeps the listing of dir (names in the memo's order, taken only when
// kept), making room under the bound by dropping the memos unused the
// longest; nullptr when the listing alone is over the bound.
dir_memo* keep_dir(const std::string& dir, const struct stat& st, bool trusted, std::vector<std::string>& names) {
  forget_dir(st);
  size_t bytes = memo_bytes(dir, names);
  if (bytes > memo_bound) return nullptr;
  size_t total = bytes;
  for (const dir_memo& m : ds.dirs) total += m.bytes;
  while (total > memo_bound && !ds.dirs.empty()) {
    auto old = std::min_element(ds.dirs.begin(), ds.dirs.end(),
                                [](const dir_memo& a, const dir_memo& b) { return a.call < b.call; });
    total -= old->bytes;
    ds.dirs.erase(old);
  }
  ds.dirs.push_back(
      dir_memo{st.st_dev, st.st_ino, st.st_mtim, st.st_size, trusted, ds.calls, dir, host_key(dir), bytes,
               std::move(names)});
  return &ds.dirs.back();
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
const std::vector<std::string>& dir_names(const disk& d, const std::string& dir, const struct stat& st,
                                          std::vector<std::string>* fresh) {
  if (dir_memo* m = trusted_memo(st)) {
    m->call = ds.calls;
    return m->names;
  }
  bool trust = settled(st);  // judged before the read: a change during it shows later
  *fresh = host_names(d, dir);
  std::sort(fresh->begin(), fresh->end(), name_before);
  if (dir_memo* m = keep_dir(dir, st, trust, *fresh)) return m->names;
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
  // The memo was whole when this call's lookup saw the directory: trusted,
  // or read in this very call.
  if (!(m->trusted || m->call == ds.calls) || !same_time(m->mtime, st.st_mtim) || m->size != st.st_size ||
      fstatat(a.fd, a.rel, &now, 0) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
    forget_dir(st);
    return;
  }
  auto at = std::lower_bound(m->names.begin(), m->names.end(), name, name_before);
  bool has = at != m->names.end() && *at == name;
  if (added && !has) {
    m->names.insert(at, name);
    m->bytes += sizeof(std::string) + name.size() + 1;
  }
  if (!added && has) m->names.erase(at);
  m->mtime = now.st_mtim;
  m->size = now.st_size;
  m->trusted = true;
}

std::string base_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }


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
    if (!inside(d.root(), real)) return;
    // What the link leads to, as the confined open finds it: a path
    // changed since realpath cannot show what lies outside.
    int fd = open_in(d, real, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    bool ok = fd >= 0 && fstat(fd, &st) == 0;
    if (fd >= 0) ::close(fd);
    if (!ok) return;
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
  if (m && exact_there && !memo_has(*m, written)) {
    forget_dir(dir_st);
    m = nullptr;
  }
  std::vector<std::string> fresh;
  if (m) m->call = ds.calls;
  const std::vector<std::string>& names = m ? m->names : dir_names(d, dir, dir_st, &fresh);
  name_range r = spellings(names, up);
  like.assign(r.first, r.second);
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
bool host_dir(disk& d, const dos_path& p, size_t n, std::string* out, struct stat* out_st) {
  if (!confirm_root(d)) return false;
  std::string dir = d.root();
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
  if (!cs || p.upper.empty()) return false;
  // Most paths end in another name: that is told without building the whole.
  const char* name = std::strrchr(cs, '\\');
  if (!same_upper(name ? name + 1 : cs, p.upper.back())) return false;
  std::string full(1, char('A' + p.drive));
  full += ":" + dos_dir_of(p, p.upper.size());
  return full == upper_text(cs);
}


// Looks up the last component of a path (which must have one); false with
// error 3 when a directory on the way is missing.
bool locate(disk& d, const dos_path& p, target* t) {
  size_t n = p.upper.size();
  if (!confirm_root(d)) return false;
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

// What the lookup of a name as written found: nothing sure (the full lookup
// decides), the file, no entry, or a failure.
enum class quick { no, file, absent, error };

// The path as the program wrote it, looked up at once from the medium's held
// root; "no" leaves it to the full lookup, which lists directories.  A
// directory whose listing is kept and still holds answers first (one stat
// of it); else the name itself is asked.  A file found without the listing
// is confirmed by its confined open (opening only: the caller opens it with
// open_in and looks again in full when that refuses); no entry, only by a
// listing kept of a directory the full lookup reached.
quick quick_locate(disk& d, const dos_path& p, target* t, bool opening) {
  size_t n = p.upper.size();
  if (d.root_fd < 0 || n == 0 || p.trailing || !dir_fits(p, n - 1) || is_vcom(p)) return quick::no;
  // The path below the root in one buffer: the directory part fits DOS's
  // limit (just checked), the last name 8.3.
  char rel[MAX_DIR + 16];
  size_t len = 0, cut = 0;
  // The names as written are 8.3 names DOS accepts (the path was taken
  // apart so), each its upper-case form's spelling: each is a host name DOS
  // sees as that name.
  for (size_t i = 0; i < n; i++) {
    const std::string& w = p.written[i];
    if (len + 1 + w.size() >= sizeof rel) return quick::no;
    if (i) rel[len++] = '/';
    if (i + 1 == n) cut = len;
    std::memcpy(rel + len, w.data(), w.size());
    len += w.size();
  }
  rel[len] = '\0';
  // The directory's host path goes straight into the target: a caller that
  // keeps its target between calls keeps the string's room too.
  std::string& dir = t->dir;
  dir.assign(d.root());
  if (cut) {
    dir += '/';
    dir.append(rel, cut - 1);
  }
  struct stat st;
  auto file = [&](bool unconfined) {
    t->entry.assign(d.root());
    t->entry += '/';
    t->entry.append(rel, len);
    t->host.assign(t->entry);
    t->st = st;
    t->exists = true;
    t->unconfined = unconfined;
    return quick::file;
  };
  size_t key = host_key(dir);
  auto kept = std::find_if(ds.dirs.begin(), ds.dirs.end(),
                           [&](const dir_memo& m) { return m.key == key && m.host == dir; });
  if (kept == ds.dirs.end()) {
    // A file found would need its open to confine it; no entry, a listing.
    if (!opening || fstatat(d.root_fd, rel, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
      return quick::no;
    return file(true);
  }
  // A file to open that the listing last showed under this very spelling is
  // asked for at once: the name as written wins over any other case, and
  // the open confines the path.  Only a miss needs the listing, and so the
  // directory's stat.
  if (opening && memo_has(*kept, p.written[n - 1]) &&
      fstatat(d.root_fd, rel, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
    kept->call = ds.calls;
    return file(true);
  }
  // The directory, by its path from the root as the program wrote it: the
  // memo holds only directories the full lookup found inside the medium, so
  // a path that reaches one is inside it.  The root itself is looked at by
  // its own path, as a miss must be.
  struct stat dst;
  if (!cut) {
    if (!confirm_root(d)) return quick::error;
    if (d.root() != dir) return quick::no;
    dst = d.root_st;
  } else {
    rel[cut - 1] = '\0';  // the directory's part of the path, for the one call
    int r = fstatat(d.root_fd, rel, &dst, 0);
    rel[cut - 1] = '/';
    if (r != 0) return quick::no;
  }
  dir_memo* m = trusted_memo(dst);
  if (!m || m->host != dir) return quick::no;
  m->call = ds.calls;
  t->dir_st = dst;
  name_range r = spellings(m->names, p.upper[n - 1]);
  if (r.first == r.second) {
    t->entry.assign(dir);
    t->entry += '/';
    t->entry += p.written[n - 1];
    t->host.assign(t->entry);
    t->exists = t->taken = t->link = false;
    return quick::absent;
  }
  // The name as written is in the listing: a file in a directory known to
  // be inside the medium needs no confined open to be sure of.
  if (!std::binary_search(r.first, r.second, p.written[n - 1])) return quick::no;
  if (fstatat(d.root_fd, rel, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return quick::no;
  return file(false);
}

bool find(disk& d, const dos_path& p, target* t, bool opening) {
  quick q = quick_locate(d, p, t, opening);
  return q == quick::file || q == quick::absent || (q == quick::no && locate(d, p, t));
}

uint8_t attr_of(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return DOS_ATTR_DIR;
  return uint8_t(DOS_ATTR_ARCH | ((st.st_mode & S_IWUSR) ? 0 : DOS_ATTR_RDONLY));
}


}  // namespace dos_impl

using namespace dos_impl;

// ---- Shared with the rest of the PC ---------------------------------------------------------

int dos_medium_open(const medium& m, std::string* real) {
  const std::string* root = nullptr;
  int held = -1;
  if (!real_dir(m.dir, &root, nullptr, &held) || held < 0) return -1;
  *real = *root;
  return ::openat(held, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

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
  if (!real_dir(m->dir, &d.root_of, &d.root_st, &d.root_fd)) return false;
  d.root_seen = true;
  if (!find(d, p, &t, true)) return false;
  out->present = t.exists || t.taken;
  if (!t.exists || t.vfile || !S_ISREG(t.st.st_mode)) return false;
  // What was a file at the lookup may be a FIFO or a device by now: opened
  // without blocking, and read only when it still is a regular file.
  const int how = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = open_in(d, t.host, how);
  if (fd < 0 && t.unconfined) {
    t = target{};
    if (!locate(d, p, &t) || !t.exists || t.vfile || !S_ISREG(t.st.st_mode)) return false;
    fd = open_in(d, t.host, how);
  }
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
