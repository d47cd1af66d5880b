// dos_impl.h - what the files of the DOS services share: the error numbers,
// the handle table, the searches and the directory memos, and their helpers.
#pragma once
#include "dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "bios.h"
#include "fault.h"
#include "image.h"
#include "internal.h"
#include "dostime.h"
#include "text.h"

namespace dos_impl {

// Classes of DOS calls.  enter() is the one door of each class.
enum class op { open, read, write, close, seek, rename, remove, mkdir, rmdir, chdir, datetime, other };

// DOS error numbers.
enum : int {
  E_FUNCTION = 1, E_NOFILE = 2, E_NOPATH = 3, E_NOHANDLES = 4, E_ACCESS = 5, E_BADHANDLE = 6,
  E_BADACCESS = 12, E_BADDRIVE = 15, E_CURDIR = 16, E_NOTSAME = 17, E_NOMORE = 18,
  E_PROTECT = 19, E_NOTREADY = 21, E_SEEK = 25, E_WRITEFAULT = 29, E_READFAULT = 30,
  E_DISKFULL = 39, E_EXISTS = 80, E_CRIT = 83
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
  // Kept here so that a read or write is one host call: the position the
  // next one works at, and the file's size as this program's handles left
  // it (every handle on the same host file sees the others' writes).
  uint64_t pos = 0;
  uint64_t size = 0;
  dev_t dev = 0;           // the host file, to find the handles sharing it
  ino_t ino = 0;
  bool known = false;      // dev and ino are set: a file made here is asked only when another handle needs it
  bool made = false;       // created by this open: no handle opened before it is on the same file
  int64_t made_at = 0;     // made: the host's clock (seconds) just before; 0 unknown
  int64_t changed = 0;     // known: the file's change time (seconds) as its open found it
  int64_t clock_gap = 0;   // the wall clock less the monotonic one at that moment (ns)
  uint64_t serial = 0;     // the order of opens
  bool checked = false;    // its medium's directory was seen since (or by) its open
  // The host's date of it as the open found it, while no write or set has
  // changed it (turned into DOS's form only when the program asks).
  bool dated = false;
  time_t mtime = 0;
  uint64_t execs = 0;      // programs run before it opened: after one, the host is asked at the end
  std::string path;        // written, while written files are handed on (keep_written): its DOS path, upper case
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
  struct stat st;        // the directory as its path last showed it
  struct timespec seen;  // when it was last seen still linked (monotonic)
  struct timespec path_seen;  // when its path was last seen leading to it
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
  uint64_t call;                   // the DOS call that last read or used it
  std::string host;                // the host path the confined lookup read it at
  size_t key;                      // its host_key
  size_t bytes;                    // the memory it takes, counted against all memos' bound
  // Without "." and "..", ordered by their upper-case form and then by their
  // bytes: the spellings of one DOS name stand together, in byte order.
  std::vector<std::string> names;
};

struct dos_path {
  int drive = 0;                     // 0 = A
  std::vector<std::string> upper;    // components from the root, upper case
  std::vector<std::string> written;  // the same as the program wrote them
  bool trailing = false;             // the text ended in a separator
};

struct dos_state {
  dos_crit_fn crit = nullptr;       // the program's critical-error handler
  dos_break_fn brk = nullptr;       // the program's Ctrl-Break handler
  bool break_pending = false;       // Ctrl-Break pressed, not yet delivered
  bool in_break = false;            // the break handler is running
  open_file files[MAX_HANDLES];     // handle table; 0-4 are the devices
  search searches[SEARCHES];        // recent searches, by id modulo SEARCHES
  uint32_t next_search = 1;         // id of the next search
  std::deque<root_memo> roots;      // media directories already resolved (their fds are ours; they stay in place)
  std::vector<dir_memo> dirs;       // recent directory listings, newest last
  uint64_t calls = 0;               // DOS calls entered so far
  uint64_t execs = 0;               // programs run so far
  uint64_t opens = 0;               // files opened so far
  // The last written file closed, kept open for the undo record's digest
  // (dos_keep_written): its DOS path in upper case and a descriptor of it.
  bool keep_written = false;
  std::string closed_path;
  int closed_fd = -1;
};
extern dos_state ds;


// The machine's own command processor, found at the default COMSPEC path.
const char vcom_text[] = "This PC's command processor is built into the machine.\r\n";
const uint16_t vcom_date = ((1991 - 1980) << 9) | (6 << 5) | 1;  // 1 June 1991
const uint16_t vcom_time = 5 << 11;                             // 05:00:00

// A failure the tests asked for (fault.h): the call fails as a host I/O
// error makes it fail, before it changes anything.  code is the critical
// error it raises; a call that touches no disk (NO_CRIT) fails plainly.
enum : int { NO_CRIT = -1 };


struct disk {
  int drive = 0;          // 0 = A
  medium* m = nullptr;    // the medium in the drive
  int index = 0;          // its place in the changer
  const std::string* root_of = nullptr;  // canonical host directory of its root (its memo's)
  const std::string& root() const { return root_of ? *root_of : no_root; }
  static inline const std::string no_root;
  struct stat root_st {}; // the root directory as this call found it
  int root_fd = -1;       // the root held open (owned by its memo), or -1
  bool root_seen = false; // its path was looked at in this call (else it was a moment ago)
};

// A host path inside the disk as a descriptor and a path relative to it: the
// kernel then walks only the components inside the medium, not the whole
// host path up to it at every lookup.
struct at_path {
  int fd;
  const char* rel;
};

struct target {
  std::string dir;       // host directory that holds it
  struct stat dir_st {}; // that directory as the lookup found it
  std::string entry;     // host path of the entry (or of the new one)
  std::string host;      // what reads and writes work on
  bool exists = false;   // DOS sees an entry of that name
  bool taken = false;    // the host name is used by something DOS cannot see
  bool link = false;     // the entry is a link inside the disk
  bool vfile = false;    // the machine's own command processor
  bool unconfined = false; // found as written, not yet opened: the open confines the path
  struct stat st {};
};

struct geometry {
  uint16_t spc = 1;       // 512-byte sectors per cluster
  uint32_t total = 0;     // clusters
  uint32_t avail = 0;     // free clusters
  uint32_t cluster() const { return 512u * spc; }
};

struct cand {
  std::string entry;      // host path of the directory entry itself
  std::string host;       // what DOS works on: the entry, or a link's target
  bool visible = false;   // a file or directory inside the disk
  bool link = false;      // the entry is a symbolic link
  bool gone = false;      // no entry of that name (any more)
  struct stat st {};
};

void enter(op);
void crit(unsigned code, int drive, int plain);
bool injected(fault_kind k, int drive, int code, int plain);
bool is_sep(char c);
bool parse_path(const char* text, bool wild, dos_path* p);
std::string dos_dir_of(const dos_path& p, size_t n);
bool dir_fits(const dos_path& p, size_t n);
at_path at(const disk& d, const std::string& p);
void drop_root(root_memo& m);
bool real_dir(const std::string& path, const std::string** out, struct stat* st_out = nullptr, int* fd_out = nullptr);
bool find_root(const std::string& path, disk* d, bool recent_ok);
bool confirm_root(disk& d);
bool open_disk(int drive, disk* d);
bool file_disk(open_file& f, disk* d);
void note_root_seen(const disk& d, open_file& f);
bool may_write(const disk& d);
bool refused(const char* call, const std::string& what);
void fail_change(const disk& d, int e);
bool inside(const std::string& root, const std::string& p);
std::vector<std::string> host_names(const disk& d, const std::string& dir);
bool same_time(const struct timespec& a, const struct timespec& b);
dir_memo* memo_of(const struct stat& st);
void forget_dir(const struct stat& st);
dir_memo* keep_dir(const std::string& dir, const struct stat& st, bool trusted, std::vector<std::string>& names);
dir_memo* trusted_memo(const struct stat& st);
bool settled(const struct stat& st);
const std::vector<std::string>& dir_names(const disk& d, const std::string& dir, const struct stat& st,
                                          std::vector<std::string>* fresh);
void note_change(const disk& d, const std::string& dir, const struct stat& st, const std::string& name, bool added);
std::string base_name(const std::string& path);
void classify(const disk& d, const std::string& dir, const std::string& name, cand* c);
bool pick(const disk& d, const std::string& dir, const struct stat& dir_st, const std::string& up,
          const std::string& written, cand* out);
bool host_dir(disk& d, const dos_path& p, size_t n, std::string* out, struct stat* out_st = nullptr);
bool is_vcom(const dos_path& p);
bool locate(disk& d, const dos_path& p, target* t);
// The lookup of a path, first as written (see quick_locate), else in full;
// with opening, a file may come back unconfined, for open_in to confine.
bool find(disk& d, const dos_path& p, target* t, bool opening);
// Opens a host path of the disk below its held root, confined (confine.cpp).
int open_in(const disk& d, const std::string& host, int flags, mode_t mode = 0);
// The directory that holds a host entry, opened confined, and the entry's
// one name in it: what a change of that name acts on.
struct parent_dir {
  int fd = -1;
  bool owned = false;  // else it is the disk's held root
  std::string name;
  parent_dir() = default;
  parent_dir(const parent_dir&) = delete;
  parent_dir& operator=(const parent_dir&) = delete;
  ~parent_dir() {
    if (owned) ::close(fd);
  }
};
bool open_parent(const disk& d, const std::string& entry, parent_dir* out);
bool memo_has(const dir_memo& m, const std::string& name);
uint8_t attr_of(const struct stat& st);
uint64_t clusters_of(uint64_t bytes, uint32_t cluster);
uint64_t used_clusters(const disk& d, uint32_t cluster);
uint16_t cluster_sectors(uint64_t bytes);
// kept: a count of used clusters kept from a moment ago will do (a write's
// room); else the medium is counted as it is now (function 36h).
geometry disk_geometry(const disk& d, bool kept = false);
uint64_t room_for(const disk& d, uint64_t size, uint64_t pos);
// A file of the PC's grew or shrank from before to after bytes: the kept
// count of a medium's used clusters follows it.
void note_size(const open_file& f, uint64_t before, uint64_t after);
// The PC removed (or emptied) the entry of that stat, or made a directory.
void note_freed(const disk& d, const struct stat& st);
void note_made_dir(const disk& d);
void forget_used();  // nothing kept of any medium's used clusters
// A new entry in dir would not fit: the root of a diskette image holds a
// fixed number of entries (DOS then refuses the create as access denied).
bool root_full(const disk& d, const std::string& dir);
void share_size(open_file& f, uint64_t size);
bool identify(open_file& f);
bool apart(const open_file& a, const open_file& b);
int new_handle();
open_file* file_of(int h);
void console_out(int h, const char* s, size_t n, bool text);
long file_write(int h, const void* buf, unsigned count);
bool fcb_match(const std::string& pattern, const std::string& name);
found found_of(const std::string& name, const struct stat& st);
std::vector<found> list_dir(const disk& d, const dos_path& p, const std::string& dir);
void fill_find(dos_find* f, const found& e);
search* search_of(const dos_find* f);
bool begin_change(const char* path, fault_class cls, dos_path* p, disk* d);

}  // namespace dos_impl
