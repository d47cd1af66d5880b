// dos.h - the DOS services of the PC under the installer.
// The DOS program calls these instead of any host interface; they work on the
// machine's drives and media (host directories) and raise critical errors the
// way DOS does.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// ---- Critical errors and Ctrl-Break (interrupts 24h and 23h) -------------
// The handler gets the critical error code (0-12) and the device information
// word (bit 15 clear for a disk error, drive number in the low byte).  It is
// called synchronously inside the failing call, which then fails.
typedef void (*dos_crit_fn)(unsigned code, unsigned devinfo);
typedef void (*dos_break_fn)();
void dos_set_crit_handler(dos_crit_fn fn);   // int 21h/25h for 24h
void dos_set_break_handler(dos_break_fn fn); // int 21h/25h for 23h

// Error code of the last failed call (DOS extended error numbers):
// 2 file not found, 3 path not found, 4 too many open files, 5 access denied,
// 6 invalid handle, 15 invalid drive, 18 no more files, 19 write protected,
// 21 drive not ready, 83 fail on int 24h.
extern int dos_errno;

// ---- Handles --------------------------------------------------------------
// Handles 0-4 are the standard devices; writes to 1 and 2 appear on the
// screen at the cursor.  Access and creation flags as a DOS C library has them.
enum : unsigned {
  DOS_RDONLY = 0x0000,
  DOS_WRONLY = 0x0001,
  DOS_RDWR = 0x0002,
  DOS_APPEND = 0x0008, // every write goes to the end of the file
  DOS_CREAT = 0x0100,  // create when missing
  DOS_TRUNC = 0x0200,  // empty an existing file
  DOS_EXCL = 0x0400,   // with DOS_CREAT: fail when it exists
};
enum : int { DOS_SEEK_SET = 0, DOS_SEEK_CUR = 1, DOS_SEEK_END = 2 };

int dos_open(const char* path, unsigned flags);            // handle, or -1
int dos_close(int handle);                                  // 0, or -1
long dos_read(int handle, void* buf, unsigned count);       // bytes, or -1
long dos_write(int handle, const void* buf, unsigned count);// bytes, or -1
long dos_seek(int handle, long offset, int origin);         // new position, or -1
int dos_unlink(const char* path);
int dos_rename(const char* from, const char* to);
int dos_mkdir(const char* path);
int dos_rmdir(const char* path);
int dos_chdir(const char* path);  // may carry a drive; changes that drive's directory
// Function 57h: DOS date (high) and time (low) of an open file.
int dos_getftime(int handle, uint16_t* date, uint16_t* time);
int dos_setftime(int handle, uint16_t date, uint16_t time);
// Attribute of a path (function 43h): 0x10 directory, 0x01 read-only; -1 when missing.
int dos_getattr(const char* path);

// ---- Directory search (functions 4Eh/4Fh) ----------------------------------
enum : uint8_t { DOS_ATTR_RDONLY = 0x01, DOS_ATTR_HIDDEN = 0x02, DOS_ATTR_SYSTEM = 0x04,
                 DOS_ATTR_LABEL = 0x08, DOS_ATTR_DIR = 0x10, DOS_ATTR_ARCH = 0x20 };
struct dos_find {
  uint8_t attrib;         // attribute of the entry found
  uint16_t time, date;    // DOS time and date
  uint32_t size;          // bytes
  char name[13];          // 8.3 name, upper case
  uint32_t cookie[8];     // the machine's search state
};
int dos_findfirst(const char* pattern, unsigned attr, dos_find* f); // 0, or -1
int dos_findnext(dos_find* f);

// ---- Drives and directories -----------------------------------------------
int dos_getdrive();                  // current drive, 0 = A
int dos_setdrive(int drive);         // function 0Eh; returns the number of drive letters
// Function 47h: current directory of a drive (0 = default, 1 = A) without
// drive and leading backslash; returns 0, or -1 for an invalid drive.
int dos_getcwd(int drive, char* buf, size_t size);
// Function 36h.  An invalid drive gives sectors per cluster 0xFFFF.
struct dos_diskfree {
  uint16_t sectors_per_cluster, avail_clusters, bytes_per_sector, total_clusters;
};
void dos_getdiskfree(int drive, dos_diskfree* df);  // drive 0 = default, 1 = A

// ---- Environment, memory, programs ----------------------------------------
const char* dos_getenv(const char* name);     // nullptr when not set
int dos_setenv(const char* name, const char* value); // the program's own copy
uint32_t dos_free_memory();                   // bytes the heap can still give
// Function 4Bh: load and execute.  Returns the program's exit code, or -1
// when it could not be started (dos_errno tells why).
int dos_exec(const char* program, const char* tail);
// Load and execute over the installer itself; returns only on failure (-1).
int dos_exec_replace(const char* program, const char* tail);

// ---- Console ---------------------------------------------------------------
// Text written to standard output (1) or error (2), shown at the cursor.
void dos_puts(int handle, const char* text);
void dos_putc(int handle, int c);

// ---- For the machine's builders -----------------------------------------------
// What loads a program for function 4Bh (the command processor, as DOS finds
// it at COMSPEC): with replace, over the installer.  Set when the PC is put
// together; without one no program starts (error 2).
typedef int (*dos_loader_fn)(const char* program, const char* tail, bool replace);
void dos_set_loader(dos_loader_fn fn);
void dos_reset();                 // no open files, no handlers, no break pending
void dos_break_check();           // runs the program's break handler if a break is pending
bool dos_break_pending();
// A file of the medium is open for writing (what its image holds may be half of it).
struct medium;
bool dos_writing(const medium& m);
// A program outside the PC (DOSBox) is about to run and may change any file:
// open handles ask the host again for what lies past the end they know.
void dos_note_outside_run();
// The PC's own read of a file of a medium, as DOS would find and read it
// (the machine's peek hook, set by pc_connect; see peeked_file).
struct medium;
struct peeked_file;
bool dos_peek_file(const char* dos_path, const medium* m, uint64_t limit, peeked_file* out);
// The directory the PC takes as the medium's root (see the DOS services'
// rule for a medium's path), opened for reading from the one it holds, and
// its host path into *real; -1 when it is not ready.  The caller closes it.
int dos_medium_open(const medium& m, std::string* real);
// How opens on the media are kept inside them: "kernel" (openat2), "walk"
// (a name at a time, where the kernel's confined open is missing or
// refused), or "" before the first open asked.
const char* dos_confinement();

// ---- Exact identities and write-backs, for the undo --------------------------
// What stands at a DOS path now, looked up as the DOS services look it up
// (same case rules, 8.3 cut, choice among spellings), but never through a link.
enum class entry_kind : uint8_t {
  none,     // nothing DOS or the host has at that name (or a directory on the way is missing)
  file,     // a regular file, reached with no link on the way
  dir,      // a directory, reached with no link on the way
  link,     // the entry itself, or a directory on the way, is a link (even one inside the medium)
  blocked,  // a directory on the way is a file (or other non-directory) now
  other,    // a device, FIFO, socket, or an entry DOS cannot use
};
struct dos_identity {
  entry_kind kind = entry_kind::none;
  uint64_t size = 0;        // file: bytes
  int64_t mtime_ns = 0;     // file or dir: host modification time, ns since the epoch
  bool read_only = false;   // file: DOS would show the read-only bit
  uint64_t dev = 0, ino = 0;
  uint64_t links = 0;       // the host file's hard links (names it has in all)
  std::string host_name;    // the entry's last name as the host spells it
  std::string sha256;       // file, when asked: 64 lower-case hex digits of its bytes ("" when unreadable)
  int64_t btime_ns = 0;     // when the host file was made (ns); 0 where the host does not say
  bool dos_time = false;    // its medium keeps DOS's two-second dates (an image): times compare as those
  bool numbered = true;     // dev, ino and birth time are the host file's own, as another run sees them
                            // (not on an image, staged anew by every run, nor on a dry run's overlay)
};
// Not a DOS call of the program: nothing counted, no fault taken, no critical
// error, dos_errno unchanged.  False only when the path is no DOS path or its
// drive has no medium in it; a path that leads nowhere is kind none (true).
// With fd_out, a file is not read: its descriptor, open for reading on the
// very host file looked at, goes to *fd_out for the caller to read and close
// (-1 for anything else, or when it cannot be opened).
// A file the program wrote and has just closed is handed on at once, with
// no lookup, when dos_keep_written is on (the undo record's digests).
bool dos_identify(const char* dos_path, bool hash, dos_identity* out, int* fd_out = nullptr);
void dos_keep_written(bool on);
// Puts bytes at dos_path as a whole new file, atomically and durably: written
// to a temporary host name beside it that DOS never shows, its host
// modification time set to mtime_ns (atime too), synced, renamed over the
// old entry, the directory synced.  host_name is the spelling the host
// entry gets (it must be a name DOS sees as the path's last component; ""
// keeps the existing entry's spelling, else the path as written); an
// existing regular file of the same DOS name under another spelling is
// replaced by it (removed after the rename).  The directory must be reached
// with no link, and an existing entry that is a link, a directory or a
// device is never replaced (error 5).  A DOS call of the write class (it
// counts, a fault can fail it, a protected disk raises the critical
// error as writes do; no room for it is error 39).  0, or -1 with dos_errno.
int dos_restore_file(const char* dos_path, const std::string& bytes, const std::string& host_name, int64_t mtime_ns);
// Function 43h, set: only the read-only bit (0x01) is kept, as the host
// file's owner write permission; never through a link.  0, or -1.
int dos_setattr(const char* dos_path, unsigned attr);

// ---- Date and time ----------------------------------------------------------
uint32_t dos_now();  // DOS date in the high 16 bits, time in the low 16 bits
