/* shim_confine.c - loaded with LD_PRELOAD into a test program or the
 * installer, it makes the host behave as hostile or old hosts do:
 *
 *   SHIM_OPENAT2=enosys       every openat2 answers ENOSYS (a kernel before 5.6)
 *   SHIM_OPENAT2=eperm        every openat2 answers EPERM (a container's profile)
 *   SHIM_OPENAT2=eperm1       the first openat2 answers EPERM, the others work
 *   SHIM_OPENAT2=deny:TEXT    an openat2 whose path holds TEXT answers EPERM
 *                             (one file the host will not let us open)
 *   SHIM_OPENAT2=eagain       every openat2 but of "." answers EAGAIN, as the
 *                             kernel does to a ".." on the way while anything
 *                             on the host is renamed
 *   SHIM_CLOSE_EIO=DIR        the close of a file written under DIR answers
 *                             EIO (after closing it, as NFS does)
 *   SHIM_UNSHARE=eperm        every unshare answers EPERM (a container that
 *                             gives no namespaces)
 *
 * The openat2 calls counted so far are written to SHIM_COUNT (a file), so
 * a test can tell that the shim was in the way. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#ifndef SYS_openat2
#define SYS_openat2 437
#endif

enum { MAX_FD = 4096 };
static unsigned char written[MAX_FD]; /* 1: written under SHIM_CLOSE_EIO's directory */
static long refusals;

static void count(void) {
  const char* path = getenv("SHIM_COUNT");
  if (!path) return;
  FILE* f = fopen(path, "w");
  if (!f) return;
  fprintf(f, "%ld\n", refusals);
  fclose(f);
}

static int refuse_openat2(const char* path) {
  const char* how = getenv("SHIM_OPENAT2");
  if (!how) return 0;
  static int calls;
  calls++;
  int e = 0;
  if (strcmp(how, "enosys") == 0) e = ENOSYS;
  else if (strcmp(how, "eperm") == 0) e = EPERM;
  else if (strcmp(how, "eperm1") == 0) e = calls == 1 ? EPERM : 0;
  else if (strncmp(how, "deny:", 5) == 0) e = path && strstr(path, how + 5) ? EPERM : 0;
  else if (strcmp(how, "eagain") == 0) e = path && strcmp(path, ".") != 0 ? EAGAIN : 0;
  if (!e) return 0;
  refusals++;
  count();
  errno = e;
  return 1;
}

long syscall(long number, ...) {
  static long (*real)(long, ...);
  if (!real) real = (long (*)(long, ...))dlsym(RTLD_NEXT, "syscall");
  va_list ap;
  va_start(ap, number);
  long a[6];
  for (int i = 0; i < 6; i++) a[i] = va_arg(ap, long);
  va_end(ap);
  if (number == SYS_openat2 && refuse_openat2((const char*)a[1])) return -1;
  return real(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

/* Marks fd when it is a file under SHIM_CLOSE_EIO's directory. */
static void note_write(int fd) {
  const char* dir = getenv("SHIM_CLOSE_EIO");
  if (!dir || fd < 0 || fd >= MAX_FD || written[fd]) return;
  char link[64], target[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, target, sizeof target - 1);
  if (n <= 0) return;
  target[n] = '\0';
  size_t k = strlen(dir);
  if (strncmp(target, dir, k) == 0 && (target[k] == '/' || target[k] == '\0')) written[fd] = 1;
}

ssize_t write(int fd, const void* buf, size_t n) {
  static ssize_t (*real)(int, const void*, size_t);
  if (!real) real = (ssize_t (*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
  ssize_t r = real(fd, buf, n);
  if (r > 0) note_write(fd);
  return r;
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) {
  static ssize_t (*real)(int, const void*, size_t, off_t);
  if (!real) real = (ssize_t (*)(int, const void*, size_t, off_t))dlsym(RTLD_NEXT, "pwrite");
  ssize_t r = real(fd, buf, n, at);
  if (r > 0) note_write(fd);
  return r;
}

ssize_t pwrite64(int fd, const void* buf, size_t n, off_t at) { return pwrite(fd, buf, n, at); }

int close(int fd) {
  static int (*real)(int);
  if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "close");
  int failed = fd >= 0 && fd < MAX_FD && written[fd];
  if (failed) written[fd] = 0;
  int r = real(fd);
  if (r == 0 && failed) {
    errno = EIO;
    return -1;
  }
  return r;
}

int unshare(int flags) {
  static int (*real)(int);
  if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "unshare");
  const char* how = getenv("SHIM_UNSHARE");
  if (how && strcmp(how, "eperm") == 0) {
    errno = EPERM;
    return -1;
  }
  return real(flags);
}
