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

int dos_errno = 0;

namespace dos_impl {
dos_state ds;
}  // namespace dos_impl

using namespace dos_impl;

// ---- Shared with the rest of the PC ---------------------------------------------------------

void dos_reset() {
  for (open_file& f : ds.files)
    if (f.used && f.fd >= 0) ::close(f.fd);
  for (root_memo& m : ds.roots) drop_root(m);
  if (ds.closed_fd >= 0) ::close(ds.closed_fd);
  bool keep = ds.keep_written;  // the undo record's wish outlives a reset of the services
  ds = dos_state{};
  ds.keep_written = keep;
  forget_used();
  host_break_flag = 0;
  dos_errno = 0;
  fault_reset();
}

bool dos_writing(const medium& m) {
  for (int h = FIRST_FILE; h < MAX_HANDLES; h++) {
    const open_file& f = ds.files[h];
    if (!f.used || !f.writable || f.vfile) continue;
    drive_slot* s = machine_drive(char('A' + f.drive));
    if (s && size_t(f.medium) < s->media.size() && s->media[size_t(f.medium)].dir == m.dir) return true;
  }
  return false;
}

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
  if (machine_recorder().brk) machine_recorder().brk();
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

// ---- Environment, memory, programs ---------------------------------------------------------------

const char* dos_getenv(const char* name) {
  enter(op::other);
  return name ? machine_getenv(name) : nullptr;
}

int dos_setenv(const char* name, const char* value) {
  enter(op::other);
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

namespace {
dos_loader_fn loader = nullptr;  // set as DOS finds COMSPEC; kept across dos_reset
}  // namespace

void dos_set_loader(dos_loader_fn fn) { loader = fn; }

void dos_note_outside_run() { ds.execs++; }

// Load and execute: the loader the PC was given runs the program.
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

namespace {

// Function 4Bh, loading over the installer or not.
int exec_with(const char* program, const char* tail, bool replace) {
  enter(op::other);
  if (refused("run", program ? program : "")) return -1;  // a program may change any drive
  parent_handlers keep;
  if (!loader) {
    dos_errno = E_NOFILE;
    return -1;
  }
  dos_note_outside_run();
  return loader(program, tail, replace);
}

}  // namespace

int dos_exec(const char* program, const char* tail) { return exec_with(program, tail, false); }

int dos_exec_replace(const char* program, const char* tail) { return exec_with(program, tail, true); }
