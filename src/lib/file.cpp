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
    if (k <= 0) ok = false;
    else done += size_t(k);
  }
  if (ok && how.mtime) {
    struct timespec ts[2] = {{*how.mtime, 0}, {*how.mtime, 0}};
    ok = futimens(fd, ts) == 0;
  }
  int e = errno;
  if (::close(fd) != 0 && ok) ok = false, e = errno;
  if (ok && how.fresh && ::link(tmp.c_str(), path.c_str()) != 0) ok = false, e = errno;
  if (ok && !how.fresh && ::rename(tmp.c_str(), path.c_str()) != 0) ok = false, e = errno;
  if (how.fresh || !ok) ::unlink(tmp.c_str());
  if (!ok) *err = path + ": " + std::strerror(e);
  return ok;
}
