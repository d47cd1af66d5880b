// names.cpp - calls that change names (delete, rename, make and remove
// directories), the current drive and directories, attributes.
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

using namespace dos_impl;

// ---- Names ---------------------------------------------------------------------------------

namespace dos_impl {

// The start of a call that changes a name on a disk: the path taken apart,
// its disk checked, and the failure asked for its class; false ends the call.
bool begin_change(const char* path, fault_class cls, dos_path* p, disk* d) {
  if (!parse_path(path, false, p) || !open_disk(p->drive, d)) return false;
  // The fault is asked for only once the path and disk are accepted. injected sets dos_errno
  // itself, so the caller just returns -1.
  return !injected(fault_take(cls), d->drive, CRIT_WRITE, E_WRITEFAULT);
}

// Renames to a name that must still be free: one made since the lookup is
// not replaced (kernels without the flag replace it, as a plain rename does).
bool rename_new(const parent_dir& from, const parent_dir& to) {
  if (::renameat2(from.fd, from.name.c_str(), to.fd, to.name.c_str(), RENAME_NOREPLACE) == 0) return true;
  // These two errors mean the flag or the call itself is not supported. Any other, such as EEXIST,
  // is a real refusal, and errno stays set for the caller's fail_change.
  if (errno != EINVAL && errno != ENOSYS) return false;
  return ::renameat(from.fd, from.name.c_str(), to.fd, to.name.c_str()) == 0;
}

}  // namespace dos_impl

int dos_unlink(const char* path) {
  enter(op::remove);
  dos_path p;
  disk d;
  target t;
  if (!begin_change(path, fault_class::remove, &p, &d)) return -1;
  // No components left means the root: "C:\SUB\.." gets here too, since parse_path drops SUB again
  // at the "..".
  if (p.upper.empty()) {
    dos_errno = E_ACCESS;
    return -1;
  }
  if (p.trailing) {
    dos_errno = E_NOPATH;
    return -1;
  }
  if (!find(d, p, &t, false)) return -1;
  if (t.vfile) {
    dos_errno = E_ACCESS;
    return -1;
  }
  if (!t.exists) {
    dos_errno = E_NOFILE;
    return -1;
  }
  // The host lets a file be removed by the rights of its directory, not its own, so the read-only
  // bit has to be tested here.
  if (S_ISDIR(t.st.st_mode) || !(t.st.st_mode & S_IWUSR)) {
    dos_errno = E_ACCESS;
    return -1;
  }
  // Asked after the name checks, so a missing file gives E_NOFILE even on a disk that cannot be
  // written.
  if (!may_write(d)) return -1;
  parent_dir pd;
  if (!open_parent(d, t.entry, &pd) || ::unlinkat(pd.fd, pd.name.c_str(), 0) != 0) {
    fail_change(d, errno);
    return -1;
  }
  note_change(d, t.dir, t.dir_st, base_name(t.entry), false);
  // Dropping the kept count makes the next use walk the medium again; note_freed only subtracts
  // the file's clusters, e.g. 2 for 1000 bytes in clusters of 512.
  if (t.link) forget_used();  // a link takes no clusters of its own
  else note_freed(d, t.st);
  return 0;
}

int dos_rename(const char* from, const char* to) {
  enter(op::rename);
  dos_path pf, pt;
  disk d;
  target tf, tt;
  if (!parse_path(from, false, &pf) || !parse_path(to, false, &pt)) return -1;
  // A path without a letter is on the current drive: "A:OLD" to "NEW" with C: current compares 0
  // with 2 and fails before any disk is opened.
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
  parent_dir from_dir, to_dir;
  if (!open_parent(d, tf.entry, &from_dir) || !open_parent(d, tt.entry, &to_dir) ||
      !rename_new(from_dir, to_dir)) {
    fail_change(d, errno);
    return -1;
  }
  // The old name goes and the new one comes, each noted under its own directory. The kept cluster
  // count stays as it is, since a rename frees and takes nothing.
  note_change(d, tf.dir, tf.dir_st, base_name(tf.entry), false);
  note_change(d, tt.dir, tt.dir_st, base_name(tt.entry), true);
  if (S_ISDIR(tf.st.st_mode)) forget_dir(tf.st);
  return 0;
}

int dos_mkdir(const char* path) {
  enter(op::mkdir);
  dos_path p;
  disk d;
  target t;
  if (!begin_change(path, fault_class::mkdir, &p, &d)) return -1;
  if (p.upper.empty()) {
    dos_errno = E_ACCESS;
    return -1;
  }
  // Each component counts its separator, so "\APP\SUB" is 8 long. dos_chdir holds to the same
  // limit.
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
  // The host would still make the directory, so the medium's own limits are tested first. A
  // capacity of 0 means no limit is set and skips the first test; root_full can only be true in
  // the root of an image.
  if ((d.m->capacity && disk_geometry(d).avail == 0) || root_full(d, t.dir)) {  // no cluster, no entry for it
    dos_errno = E_ACCESS;
    return -1;
  }
  parent_dir pd;
  if (!open_parent(d, t.entry, &pd) || ::mkdirat(pd.fd, pd.name.c_str(), 0777) != 0) {
    fail_change(d, errno);
    return -1;
  }
  note_change(d, t.dir, t.dir_st, p.written.back(), true);
  // One cluster more in use, as used_clusters counts a directory.
  note_made_dir(d);
  std::string made = "directory: " + std::string(1, char('A' + d.drive)) + ":" + dos_dir_of(p, p.upper.size()) + " made";
  machine_log(made.c_str());
  return 0;
}

int dos_rmdir(const char* path) {
  enter(op::rmdir);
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
  // The slot exists, since parse_path has already refused a drive without one.
  std::string cwd = machine_drive(char('A' + p.drive))->cwd;
  // The host knows nothing of the DOS current directory, so it is guarded here, with all
  // directories above it. The added separator keeps whole names apart: removing "\APP" is refused
  // from "\APP\SUB" but not from "\APPS".
  if (cwd == me || cwd.compare(0, me.size() + 1, me + "\\") == 0) {
    dos_errno = E_CURDIR;
    return -1;
  }
  // This looks at host names, while a search leaves out those that have no DOS form, so a
  // directory that lists as empty can still be refused.
  if (t.link || !host_names(d, t.host).empty()) {
    dos_errno = E_ACCESS;
    return -1;
  }
  if (!may_write(d)) return -1;
  parent_dir pd;
  if (!open_parent(d, t.entry, &pd) || ::unlinkat(pd.fd, pd.name.c_str(), AT_REMOVEDIR) != 0) {
    fail_change(d, errno);
    return -1;
  }
  note_change(d, t.dir, t.dir_st, base_name(t.entry), false);
  note_freed(d, t.st);
  forget_dir(t.st);
  return 0;
}

// Changes only the directory kept for the path's drive; the current drive and the host process's
// own directory stay as they are.
int dos_chdir(const char* path) {
  enter(op::chdir);
  dos_path p;
  disk d;
  std::string dir;
  if (!parse_path(path, false, &p) || !open_disk(p.drive, &d)) return -1;
  if (injected(fault_take(fault_class::chdir), d.drive, CRIT_READ, E_READFAULT)) return -1;
  if (!dir_fits(p, p.upper.size()) || !host_dir(d, p, p.upper.size(), &dir)) {
    dos_errno = E_NOPATH;
    return -1;
  }
  // Stored in full and upper case, as parse_path expects when it starts a relative path from it:
  // "C:.." from "\APP\SUB" leaves "\APP", and the root is "\".
  machine_drive(char('A' + p.drive))->cwd = dos_dir_of(p, p.upper.size());
  return 0;
}

int dos_getattr(const char* path) {
  enter(op::other);
  dos_path p;
  disk d;
  target t;
  if (!parse_path(path, false, &p) || !open_disk(p.drive, &d)) return -1;
  if (p.upper.empty()) return DOS_ATTR_DIR;
  if (!find(d, p, &t, false)) return -1;
  // Read-only here agrees with dos_unlink and dos_rename, which refuse a vfile.
  if (t.vfile) return DOS_ATTR_RDONLY;
  if (!t.exists) {
    dos_errno = E_NOFILE;
    return -1;
  }
  // "C:\APP\" may name a directory this way, but a file with a separator after it is a bad path.
  if (p.trailing && !S_ISDIR(t.st.st_mode)) {
    dos_errno = E_NOPATH;
    return -1;
  }
  return attr_of(t.st);
}


// ---- Drives and directories -------------------------------------------------------------------

int dos_getdrive() {
  enter(op::other);
  return machine_current_drive();
}

// A drive that does not exist is ignored without an error; the caller learns of it by asking
// dos_getdrive.
int dos_setdrive(int drive) {
  enter(op::other);
  if (drive >= 0 && drive < 26 && machine_drive(char('A' + drive))) machine_select_drive(drive);
  int last = 5;  // LASTDRIVE's least
  // The result is the highest letter's number, not a count of drives: with A: and C: alone it is
  // 5, with G: present it is 7.
  for (int d = 0; d < 26; d++)
    if (machine_drive(char('A' + d))) last = std::max(last, d + 1);
  return last;
}

int dos_getcwd(int drive, char* buf, size_t size) {
  enter(op::other);
  // 0 is the current drive and 1 is A:, so 3 becomes index 2. A negative number stays negative and
  // fails the range test below.
  int d = drive == 0 ? machine_current_drive() : drive - 1;
  drive_slot* s = d >= 0 && d < 26 ? machine_drive(char('A' + d)) : nullptr;
  if (!s) {
    dos_errno = E_BADDRIVE;
    return -1;
  }
  // The caller gets the path without its leading backslash: "\APP\SUB" gives "APP\SUB", the root
  // an empty string.
  std::string cwd = s->cwd.size() > 1 ? s->cwd.substr(1) : "";
  // The ending zero needs room too: "APP\SUB" has 7 characters and takes a size of at least 8. On
  // failure nothing is written to the buffer.
  if (!buf || size <= cwd.size()) {
    dos_errno = E_ACCESS;
    return -1;
  }
  std::memcpy(buf, cwd.c_str(), cwd.size() + 1);
  return 0;
}
