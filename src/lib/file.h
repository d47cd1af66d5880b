// file.h - whole host files: read at once, and put in place at once.
#pragma once
#include <cstddef>
#include <ctime>
#include <string>

// The bytes of the host file at path; false when it cannot be opened (errno
// tells why) or read.  *opened, when given, tells the two apart.
bool read_whole(const std::string& path, std::string* out, bool* opened = nullptr);

// How write_atomic puts a file in place.
struct atomic_write {
  const char* tag = "new";       // the temporary file beside it: path.TAG-XXXXXX
  bool fresh = false;            // linked into place: an existing file is never replaced
  int mode = -1;                 // the new file's mode; -1: 0666 less the umask
  const time_t* mtime = nullptr; // its modification time, when given
};
// The bytes put in place of path at once: written to a temporary file
// beside it, then renamed over it (or linked, when fresh), so a reader sees
// the old file or the new one, never a part.  False with *err ("path:
// reason"); nothing is left behind.
bool write_atomic(const std::string& path, const void* bytes, size_t n, const atomic_write& how,
                  std::string* err);
