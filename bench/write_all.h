// write_all.h - the bench copiers' output: in the installer's chunks,
// written whole (a short write goes on, EINTR is retried).
#pragma once
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>

inline bool write_all(int fd, const char* p, size_t n, size_t chunk) {
  while (n > 0) {
    ssize_t w = write(fd, p, std::min(n, chunk));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}
