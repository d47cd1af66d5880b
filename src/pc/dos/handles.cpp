// handles.cpp - the handle table: open, read, write, seek, close, file
// dates; the console.
#include "dos_impl.h"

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

#include "bios.h"
#include "fault.h"
#include "image.h"
#include "internal.h"

namespace dos_impl {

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

// The host file's size as the handles on it know it, after one of them
// changed it: DOS shares the file between them.
void share_size(open_file& f, uint64_t size) {
  note_size(f, f.size, size);
  f.size = size;
  for (open_file& o : ds.files)
    if (&o != &f && o.used && !o.vfile && o.fd >= 0 && !apart(o, f)) {
      if (!identify(f)) return;
      if (identify(o) && o.dev == f.dev && o.ino == f.ino) o.size = size;
    }
}

// Whether b, opened after the file of a was made, shows a change older than
// that making: an inode's change time is never older than its creation, so
// b is another file.  Seconds apart, with room for file systems that keep
// coarse times; an unknown time (0) proves nothing.
bool changed_before(const open_file& b, const open_file& a) {
  // The host's clock set back between the two opens could date a later
  // change earlier: then the rule proves nothing.
  const int64_t second = 1000000000;
  int64_t step = a.clock_gap - b.clock_gap;
  return b.known && b.changed > 0 && a.made_at > 0 && step < second && step > -second && b.changed + 3 < a.made_at;
}

// The wall clock less the monotonic one, in nanoseconds: it moves only when
// the host's clock is set (or slewed, a little).
int64_t clock_gap() {
  struct timespec wall, mono;
  if (clock_gettime(CLOCK_REALTIME, &wall) != 0 || clock_gettime(CLOCK_MONOTONIC, &mono) != 0) return 0;
  return (int64_t(wall.tv_sec) - int64_t(mono.tv_sec)) * 1000000000 + (int64_t(wall.tv_nsec) - int64_t(mono.tv_nsec));
}

// Two handles that cannot be on one host file: one made the file, and the
// other was opened before that, or shows a change older than the making.
bool apart(const open_file& a, const open_file& b) {
  return (a.made && (b.serial < a.serial || changed_before(b, a))) ||
         (b.made && (a.serial < b.serial || changed_before(a, b)));
}

// The host file's identity, asked once when the open did not learn it.
bool identify(open_file& f) {
  struct stat st;
  if (!f.known && fstat(f.fd, &st) == 0) {
    f.dev = st.st_dev;
    f.ino = st.st_ino;
    f.known = true;
  }
  return f.known;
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
  uint64_t pos = f->append ? f->size : f->pos;
  uint64_t n = count;
  n = std::min<uint64_t>(n, 0xFFFFFFFFull > pos ? 0xFFFFFFFFull - pos : 0);
  if (d.m->capacity) n = std::min(n, room_for(d, f->size, pos));
  const char* p = static_cast<const char*>(buf);
  uint64_t put = 0;
  while (put < n) {
    ssize_t w = ::pwrite(f->fd, p + put, size_t(n - put), off_t(pos + put));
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
  f->pos = pos + put;
  if (put) f->dated = false;  // the host dates the change
  if (f->pos > f->size) share_size(*f, f->pos);
  return long(put);
}


}  // namespace dos_impl

namespace dos_impl {

// The open of a file the lookup found (or found missing): the handle, or -1
// with the error, or -2 when the confined open refused a path the quick
// lookup took (the caller looks again in full).
int open_found(disk& d, const dos_path& p, target& t, unsigned flags) {
  unsigned acc = flags & 3;
  bool rd = acc != DOS_WRONLY, wr = acc != DOS_RDONLY;
  bool creat = flags & DOS_CREAT, trunc = flags & DOS_TRUNC, excl = flags & DOS_EXCL;
  int h = new_handle();
  if (h < 0) return -1;
  open_file f;
  f.drive = d.drive;
  f.medium = d.index;
  f.readable = rd;
  f.writable = wr;
  f.append = flags & DOS_APPEND;
  f.execs = ds.execs;
  f.serial = ++ds.opens;
  if (ds.keep_written && wr) f.path = std::string(1, char('A' + p.drive)) + ":" + dos_dir_of(p, p.upper.size());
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
    if (trunc) note_freed(d, t.st);  // its clusters are free again
    // Without blocking: a FIFO put in place of the file since the lookup
    // must not hang the PC.
    int how = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    fd = open_in(d, t.host, hostacc | how | (trunc ? O_TRUNC : 0));
    if (fd < 0 && t.unconfined && (errno == EXDEV || errno == ELOOP || errno == ENOENT || errno == ENOTDIR)) {
      return -2;
    }
    if (fd < 0 && wr && !trunc && (errno == EROFS || errno == EACCES)) {
      // Opening does not write on DOS; the writes will meet the protection.
      fd = open_in(d, t.host, O_RDONLY | how);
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
    if (root_full(d, t.dir)) {
      dos_errno = E_ACCESS;
      return -1;
    }
    struct timespec before;
    if (clock_gettime(CLOCK_REALTIME_COARSE, &before) == 0) f.made_at = int64_t(before.tv_sec);
    f.clock_gap = clock_gap();
    fd = open_in(d, t.host, hostacc | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      fail_change(d, errno);
      return -1;
    }
    note_change(d, t.dir, t.dir_st, p.written.back(), true);
    f.made = true;
    // The undo record knows the file it made before a byte is in it.
    machine_record_made(f.path.empty() ? (std::string(1, char('A' + p.drive)) + ":" + dos_dir_of(p, p.upper.size())).c_str()
                                       : f.path.c_str(),
                        fd);
  }
  // An existing file is the one the lookup just took the stat of; a new one
  // is empty, and its identity is asked only when another handle needs it.
  f.fd = fd;
  if (t.exists) {
    f.dev = t.st.st_dev;
    f.ino = t.st.st_ino;
    f.changed = int64_t(t.st.st_ctim.tv_sec);
    f.clock_gap = clock_gap();
    f.known = true;
    f.size = trunc ? 0 : uint64_t(t.st.st_size);
    f.dated = !trunc;
    f.mtime = t.st.st_mtime;
  }
  note_root_seen(d, f);
  f.used = true;
  ds.files[h] = f;
  if (trunc) share_size(ds.files[h], 0);  // emptied under other handles
  return h;
}

}  // namespace dos_impl

using namespace dos_impl;

// ---- Handles ------------------------------------------------------------------------------

namespace {

// dos_open's path and target, kept from call to call so that their strings
// keep their room: every file the program reads or writes is opened, and the
// disk check opens one more.  A call made inside one (a critical-error
// handler's) takes its own.
struct open_records {
  dos_path p;
  target t;
  bool busy = false;
};
open_records kept_records;

// The records back to a new one's fields, the strings and lists emptied but
// keeping their room (field by field: building a new record and moving the
// room into it costs an open some 300 instructions more).
void clear(dos_path& p) {
  p.drive = 0;
  p.upper.clear();
  p.written.clear();
  p.trailing = false;
}

void clear(target& t) {
  t.dir.clear();
  t.entry.clear();
  t.host.clear();
  t.dir_st = {};
  t.st = {};
  t.exists = t.taken = t.link = t.vfile = t.unconfined = false;
}

}  // namespace

int dos_open(const char* path, unsigned flags) {
  enter(op::open);
  open_records own;
  open_records& r = kept_records.busy ? own : kept_records;
  r.busy = true;
  struct release {
    open_records& r;
    ~release() { r.busy = false; }
  } done{r};
  clear(r.p);
  clear(r.t);
  dos_path& p = r.p;
  target& t = r.t;
  unsigned acc = flags & 3;
  if (acc == 3) {
    dos_errno = E_BADACCESS;
    return -1;
  }
  bool creat = flags & DOS_CREAT, trunc = flags & DOS_TRUNC;
  disk d;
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
  // The name as written first; when its confined open refuses the path (a
  // link on the way that leaves the medium, or a change since), the full
  // lookup decides.
  if (!find(d, p, &t, true)) return -1;
  int h = open_found(d, p, t, flags);
  if (h == -2) {
    clear(t);
    if (!locate(d, p, &t)) return -1;
    h = open_found(d, p, t, flags);
  }
  return h < 0 ? -1 : h;
}

int dos_close(int handle) {
  enter(op::close);
  if (handle >= 0 && handle < FIRST_FILE) return 0;
  open_file* f = file_of(handle);
  if (!f) return -1;
  // Closing a written file writes its directory entry; the file stays open.
  if (injected(fault_take(fault_class::close), f->drive, f->writable && !f->vfile ? int(CRIT_WRITE) : int(NO_CRIT),
               f->writable && !f->vfile ? E_WRITEFAULT : E_ACCESS))
    return -1;
  // A written file's close is where some file systems (NFS, quotas, FUSE)
  // first report a write they could not make: that is a write fault.  The
  // host file is closed all the same, so the handle goes too: a retried
  // close fails as a close of no file, never as a success.
  if (!f->path.empty() && f->fd >= 0 && !f->vfile) {
    // Handed on, open for reading: the very file this close leaves, whatever
    // happens at its name later.
    char self[40];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", f->fd);
    int kept = ::open(self, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (kept >= 0) {
      if (ds.closed_fd >= 0) ::close(ds.closed_fd);
      ds.closed_fd = kept;
      ds.closed_path = std::move(f->path);
    }
  }
  bool lost = f->fd >= 0 && ::close(f->fd) != 0 && errno != EINTR && f->writable;
  int drive = f->drive;
  *f = open_file{};
  if (lost) {
    crit(CRIT_WRITE, drive, E_WRITEFAULT);
    return -1;
  }
  return 0;
}

long dos_read(int handle, void* buf, unsigned count) {
  enter(op::read);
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
  // At the end of what this program's handles know of the file nothing is
  // left to read, unless a program run since may have written more.
  if (f->execs == ds.execs) {
    if (f->pos >= f->size) return 0;
    count = unsigned(std::min<uint64_t>(count, f->size - f->pos));
  }
  size_t got = 0;
  while (got < count) {
    ssize_t n = ::pread(f->fd, static_cast<char*>(buf) + got, count - got, off_t(f->pos + got));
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
  f->pos += got;
  if (f->pos > f->size) f->size = f->pos;  // grown on the host meanwhile
  if (fk == fault_kind::corrupt && got) static_cast<uint8_t*>(buf)[0] ^= 0xFF;  // damaged on the way
  return long(got);
}

long dos_write(int handle, const void* buf, unsigned count) {
  enter(op::write);
  if (!buf && count) {
    dos_errno = E_ACCESS;
    return -1;
  }
  return file_write(handle, buf, count);
}

long dos_seek(int handle, long offset, int origin) {
  enter(op::seek);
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
    base = int64_t(f->pos);
  } else if (origin == DOS_SEEK_END) {
    base = int64_t(f->size);
  }
  int64_t pos = base + int64_t(offset);
  if (pos < 0 || pos > int64_t(0xFFFFFFFF)) {
    dos_errno = E_SEEK;
    return -1;
  }
  if (f->vfile) f->vpos = uint32_t(pos);
  else f->pos = uint64_t(pos);
  return long(pos);
}

int dos_getftime(int handle, uint16_t* date, uint16_t* time) {
  enter(op::datetime);
  open_file* f = file_of(handle);
  if (!f) return -1;
  if (injected(fault_take(fault_class::datetime), f->drive, NO_CRIT, E_ACCESS)) return -1;  // touches no disk
  uint32_t stamp = uint32_t(vcom_date) << 16 | vcom_time;
  if (f->dated) {
    stamp = dos_stamp(f->mtime);
  } else if (!f->vfile) {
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
  enter(op::datetime);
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
  f->dated = false;  // the host's own date, as it took it
  return 0;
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
