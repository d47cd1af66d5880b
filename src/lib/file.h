// file.h - whole host files: read at once, and put in place at once.
#pragma once
#include <cstddef>
#include <ctime>
#include <cstdint>
#include <string>

// The bytes of the host file at path; false when it cannot be opened (errno
// tells why) or read.  *opened, when given, tells the two apart.
bool read_whole(const std::string& path, std::string* out, bool* opened = nullptr);
// The same, but no more than limit bytes are read: false with *over set
// when the file holds more (a device that never ends among them).
bool read_bounded(const std::string& path, uint64_t limit, std::string* out, bool* opened, bool* over);

// How write_atomic puts a file in place.
struct atomic_write {
  const char* tag = "new";       // the temporary file beside it: path.TAG-XXXXXX
  bool fresh = false;            // linked into place: an existing file is never replaced
  int mode = -1;                 // the new file's mode; -1: 0666 less the umask
  const time_t* mtime = nullptr; // its modification time, when given
  bool* placed = nullptr;        // when given: set when the new file took the name (even if a sync then failed)
};
// The bytes put in place of path at once: written to a temporary file
// beside it, made durable (fsync), then renamed over it (or linked, when
// fresh), and the directory made durable, so a reader, and the disk after
// a crash, hold the old file or the new one, never a part.  False with
// *err ("path: reason"); nothing is left behind, except that a directory
// whose sync fails after the rename holds the new file (fresh: its name is
// taken away again).
bool write_atomic(const std::string& path, const void* bytes, size_t n, const atomic_write& how,
                  std::string* err);

// What was written to fd on the disk (fsync), for a regular file; any other
// file (a pipe, a terminal, a device) has nothing to keep: true.  False with
// errno when the host reports the data lost.
bool sync_file(int fd);
// The names in the directory that holds path on the disk (fsync of the
// directory), after a file there was made or renamed.  A file system that
// cannot sync a directory (EINVAL) keeps no more than it has: true.
bool sync_parent(const std::string& path);
