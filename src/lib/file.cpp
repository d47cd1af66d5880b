// file.cpp - whole host files: read at once, and put in place at once.
#include "file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>

bool read_whole(const std::string& path, std::string* out, bool* opened) {
  std::ifstream f(path, std::ios::binary);
  if (opened) *opened = bool(f);
  if (!f) return false;
  // The stream reports a failed read (a directory, an I/O error) by throwing
  // from inside the copy: that is a file that cannot be read, not a crash.
  try {
    out->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  } catch (const std::exception&) {
    out->clear();
    return false;
  }
  return !f.bad();
}

bool read_bounded(const std::string& path, uint64_t limit, std::string* out, bool* opened, bool* over) {
  *over = false;
  out->clear();
  std::ifstream f(path, std::ios::binary);
  if (opened) *opened = bool(f);
  if (!f) return false;
  char buf[65536];
  try {
    while (f) {
      f.read(buf, sizeof buf);
      std::streamsize n = f.gcount();
      if (n <= 0) break;
      if (out->size() + uint64_t(n) > limit) {
        *over = true;
        out->clear();
        return false;
      }
      out->append(buf, size_t(n));
    }
  } catch (const std::exception&) {
    out->clear();
    return false;
  }
  return !f.bad();
}

bool sync_file(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) return true;
  while (::fsync(fd) != 0)
    if (errno != EINTR) return false;
  return true;
}

bool sync_parent(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int r;
  while ((r = ::fsync(fd)) != 0 && errno == EINTR) {
  }
  bool ok = r == 0 || errno == EINVAL;
  int e = errno;
  ::close(fd);
  errno = e;
  return ok;
}

bool write_atomic(const std::string& path, const void* bytes, size_t n, const atomic_write& how,
                  std::string* err) {
  std::string tmp = path + "." + how.tag + "-XXXXXX";
  int fd = mkstemp(tmp.data());
  if (fd < 0) {
    *err = path + ": " + std::strerror(errno);
    return false;
  }
  mode_t mode = how.mode >= 0 ? mode_t(how.mode) : 0;
  if (how.mode < 0) {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  bool ok = fchmod(fd, mode) == 0;
  const char* p = static_cast<const char*>(bytes);
  size_t done = 0;
  while (ok && done < n) {
    ssize_t k = ::write(fd, p + done, n - done);
    if (k < 0 && errno == EINTR) continue;
    if (k == 0) errno = ENOSPC;  // a write that takes nothing: the disk is full
    if (k <= 0) ok = false;
    else done += size_t(k);
  }
  if (ok && how.mtime) {
    struct timespec ts[2] = {{*how.mtime, 0}, {*how.mtime, 0}};
    ok = futimens(fd, ts) == 0;
  }
  // The bytes reach the disk before the name does: a crash after the rename
  // must not leave an empty or partial file under the name.
  if (ok) ok = sync_file(fd);
  int e = errno;
  if (::close(fd) != 0 && ok) ok = false, e = errno;
  if (ok && how.fresh && ::link(tmp.c_str(), path.c_str()) != 0) ok = false, e = errno;
  if (ok && !how.fresh && ::rename(tmp.c_str(), path.c_str()) != 0) ok = false, e = errno;
  bool placed = ok;
  if (how.fresh || !ok) ::unlink(tmp.c_str());
  if (placed && !sync_parent(path)) {
    ok = false, e = errno;
    if (how.fresh) ::unlink(path.c_str()), placed = false;
  }
  if (how.placed) *how.placed = placed;
  if (!ok) *err = path + ": " + std::strerror(e);
  return ok;
}
