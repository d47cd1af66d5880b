/* shim_write.c - loaded with LD_PRELOAD into the installer, it makes host
 * writes fail as a full or failing file system makes them fail:
 *
 *   SHIM_WRITE_FULL=PATH        a file opened for writing whose path starts
 *                               with PATH (open, openat, mkstemp) is made
 *                               there as usual, but writes to it answer
 *                               ENOSPC: a full disk (it stays empty)
 *   SHIM_WRITE_FSYNC=files:PATH fsync of a regular file whose path starts
 *                               with PATH answers EIO: the data was lost
 *   SHIM_WRITE_FSYNC=dirs:PATH  fsync of the directory PATH answers EIO
 *
 * A full file is its own file opened again over /dev/full, so stdio and
 * plain writes see the same failure. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* The host path of an open descriptor, or "" when it has none. */
static void path_of(int fd, char* out, size_t size) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, out, size - 1);
  out[n > 0 ? n : 0] = '\0';
}

static int starts_with(const char* s, const char* prefix) { return strncmp(s, prefix, strlen(prefix)) == 0; }

/* fd, a file just opened for writing: under SHIM_WRITE_FULL's path, it is
 * put over /dev/full (keeping its descriptor number). */
static int make_full(int fd, const char* path, int flags) {
  const char* full = getenv("SHIM_WRITE_FULL");
  if (fd < 0 || !full || !*full || (flags & O_ACCMODE) == O_RDONLY) return fd;
  char at[4096];
  path_of(fd, at, sizeof at);
  if (!starts_with(at, full) && !(path && starts_with(path, full))) return fd;
  static int (*real_open)(const char*, int, ...);
  if (!real_open) real_open = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
  int dev = real_open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (dev >= 0) {
    dup2(dev, fd);
    close(dev);
  }
  return fd;
}

static mode_t mode_arg(int flags, va_list ap) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(ap, int) : 0;
}

int open(const char* path, int flags, ...) {
  static int (*real)(const char*, int, ...);
  if (!real) real = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
  va_list ap;
  va_start(ap, flags);
  mode_t mode = mode_arg(flags, ap);
  va_end(ap);
  return make_full(real(path, flags, mode), path, flags);
}

int open64(const char* path, int flags, ...) {
  static int (*real)(const char*, int, ...);
  if (!real) real = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open64");
  va_list ap;
  va_start(ap, flags);
  mode_t mode = mode_arg(flags, ap);
  va_end(ap);
  return make_full(real(path, flags, mode), path, flags);
}

int openat(int dir, const char* path, int flags, ...) {
  static int (*real)(int, const char*, int, ...);
  if (!real) real = (int (*)(int, const char*, int, ...))dlsym(RTLD_NEXT, "openat");
  va_list ap;
  va_start(ap, flags);
  mode_t mode = mode_arg(flags, ap);
  va_end(ap);
  return make_full(real(dir, path, flags, mode), NULL, flags);
}

int openat64(int dir, const char* path, int flags, ...) {
  static int (*real)(int, const char*, int, ...);
  if (!real) real = (int (*)(int, const char*, int, ...))dlsym(RTLD_NEXT, "openat64");
  va_list ap;
  va_start(ap, flags);
  mode_t mode = mode_arg(flags, ap);
  va_end(ap);
  return make_full(real(dir, path, flags, mode), NULL, flags);
}

int mkstemp(char* pattern) {
  static int (*real)(char*);
  if (!real) real = (int (*)(char*))dlsym(RTLD_NEXT, "mkstemp");
  return make_full(real(pattern), pattern, O_RDWR);
}

int mkstemp64(char* pattern) {
  static int (*real)(char*);
  if (!real) real = (int (*)(char*))dlsym(RTLD_NEXT, "mkstemp64");
  return make_full(real(pattern), pattern, O_RDWR);
}

/* Whether SHIM_WRITE_FSYNC makes the fsync of fd fail. */
static int lost(int fd) {
  const char* how = getenv("SHIM_WRITE_FSYNC");
  if (!how) return 0;
  struct stat st;
  if (fstat(fd, &st) != 0) return 0;
  char at[4096];
  path_of(fd, at, sizeof at);
  if (strncmp(how, "files:", 6) == 0) return S_ISREG(st.st_mode) && starts_with(at, how + 6);
  if (strncmp(how, "dirs:", 5) == 0) return S_ISDIR(st.st_mode) && strcmp(at, how + 5) == 0;
  return 0;
}

int fsync(int fd) {
  static int (*real)(int);
  if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
  if (lost(fd)) {
    errno = EIO;
    return -1;
  }
  return real(fd);
}

int fdatasync(int fd) {
  static int (*real)(int);
  if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
  if (lost(fd)) {
    errno = EIO;
    return -1;
  }
  return real(fd);
}
