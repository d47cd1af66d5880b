// confine.cpp - the host calls of the confined lookup: every open below a
// medium's held root, and every change of a name, stay inside the medium.
//
// An open goes through the kernel's confined open (openat2 with
// RESOLVE_BENEATH) where the kernel has it and lets us use it; whether it
// does is asked once, of a held root.  Elsewhere (kernels before 5.6,
// seccomp profiles that answer ENOSYS or EPERM to calls they do not know)
// the path is walked a name at a time from the held root, each name opened
// relative to the directory before it without following links; a link is
// read and followed by the same rule as the kernel's: never above the root
// (by ".." or an absolute target), at most 40 links.  Either way an open
// that fails is that file's failure, never a change of mode.
//
// A change of a name (delete, rename, make or remove a directory) acts on
// one name in a descriptor of its directory opened so, never on a path of
// several names: a directory swapped for a link since the lookup cannot
// send the change elsewhere.
#include "dos_impl.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace dos_impl {

namespace {

// How opens below a root are confined, once known.
enum class confined { unknown, kernel, walk };
confined how_confined = confined::unknown;

const int max_links = 40;  // as the kernel follows at most

// The kernel's confined open.  A path with ".." in it is refused with
// EAGAIN when anything anywhere on the host was renamed meanwhile: that is
// asked again, a few times; still refused, the caller walks the path.
long beneath(int dirfd, const char* rel, int flags, mode_t mode) {
  struct open_how how {};
  how.flags = uint64_t(flags);
  how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  long fd;
  int busy = 0;
  do fd = syscall(SYS_openat2, dirfd, rel, &how, sizeof how);
  while (fd < 0 && (errno == EINTR || (errno == EAGAIN && ++busy < 8)));
  return fd;
}

// Asks the kernel once whether its confined open works, on a directory we
// hold: a held directory's "." cannot fail for any reason of its own, so a
// refusal there says the call itself is not to be had.
void probe(int root) {
  long fd = beneath(root, ".", O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd >= 0) {
    ::close(int(fd));
    how_confined = confined::kernel;
  } else if (errno != EMFILE && errno != ENFILE && errno != ENOMEM) {
    how_confined = confined::walk;
  }
}

// The directories the walk stands in, below the root: their descriptors
// are ours, so ".." is the one before, never the host's parent of a
// directory that was moved meanwhile.
struct walk_stack {
  int root;
  std::vector<int> fds;
  int top() const { return fds.empty() ? root : fds.back(); }
  ~walk_stack() {
    for (int fd : fds) ::close(fd);
  }
};

// Puts the names of a path before the ones still to walk (kept last first).
void push_names(std::vector<std::string>& todo, const char* path, size_t n) {
  std::vector<std::string> names;
  size_t i = 0;
  while (i < n) {
    size_t j = i;
    while (j < n && path[j] != '/') j++;
    names.emplace_back(path + i, j - i);
    i = j + 1;
  }
  if (n && path[n - 1] == '/') names.emplace_back(".");  // a trailing slash names the directory
  for (size_t k = names.size(); k-- > 0;) todo.push_back(std::move(names[k]));
}

// The link held by fd, put before the names still to walk; false with errno
// set when it may not be followed.
bool follow(int fd, std::vector<std::string>& todo, int* links) {
  char buf[4096];
  ssize_t n = readlinkat(fd, "", buf, sizeof buf);
  if (n < 0) return false;
  if (++*links > max_links || size_t(n) >= sizeof buf) {
    errno = ELOOP;
    return false;
  }
  if (n == 0 || buf[0] == '/') {  // an absolute link leaves the root, as far as the walk knows
    errno = n == 0 ? ENOENT : EXDEV;
    return false;
  }
  push_names(todo, buf, size_t(n));
  return true;
}

// The open of rel below root a name at a time (see the notes at the top).
int walk(int root, const char* rel, int flags, mode_t mode) {
  walk_stack at{root, {}};
  std::vector<std::string> todo;
  push_names(todo, rel, std::strlen(rel));
  int links = 0;
  bool nofollow = flags & O_NOFOLLOW;
  while (!todo.empty()) {
    std::string name = std::move(todo.back());
    todo.pop_back();
    bool last = todo.empty();
    if (name.empty() || name == "." || name == "..") {
      if (name == "..") {
        if (at.fds.empty()) {
          errno = EXDEV;
          return -1;
        }
        ::close(at.fds.back());
        at.fds.pop_back();
      }
      if (last) return ::openat(at.top(), ".", flags & ~(O_CREAT | O_EXCL), mode);
      continue;
    }
    if (last && nofollow) return ::openat(at.top(), name.c_str(), flags, mode);
    // A name on the way (or a last one whose link is followed): what it is,
    // without following it.
    int fd = ::openat(at.top(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      if (last && errno == ENOENT && (flags & O_CREAT)) return ::openat(at.top(), name.c_str(), flags | O_NOFOLLOW, mode);
      return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
      int e = errno;
      ::close(fd);
      errno = e;
      return -1;
    }
    if (S_ISLNK(st.st_mode)) {
      bool ok = follow(fd, todo, &links);
      int e = errno;
      ::close(fd);
      if (!ok) {
        errno = e;
        return -1;
      }
      continue;
    }
    if (last) {
      ::close(fd);
      // Put back a link meanwhile, this refuses it rather than follow it.
      return ::openat(at.top(), name.c_str(), flags | O_NOFOLLOW, mode);
    }
    if (!S_ISDIR(st.st_mode)) {
      ::close(fd);
      errno = ENOTDIR;
      return -1;
    }
    at.fds.push_back(fd);
  }
  return ::openat(at.top(), ".", flags & ~(O_CREAT | O_EXCL), mode);
}

int open_below(int root, const char* rel, int flags, mode_t mode) {
  if (how_confined == confined::unknown) probe(root);
  if (how_confined == confined::kernel) {
    long fd = beneath(root, rel, flags, mode);
    if (fd >= 0 || errno != EAGAIN) return int(fd);
  }
  return walk(root, rel, flags, mode);
}

}  // namespace

int open_in(const disk& d, const std::string& host, int flags, mode_t mode) {
  at_path a = at(d, host);
  if (a.fd == AT_FDCWD) {  // no held root, or a path outside it: nothing is opened by host path
    errno = EXDEV;
    return -1;
  }
  return open_below(a.fd, a.rel, flags, mode);
}

bool open_parent(const disk& d, const std::string& entry, parent_dir* out) {
  size_t slash = entry.rfind('/');
  if (d.root_fd < 0 || slash == std::string::npos || slash + 1 >= entry.size()) {
    errno = EXDEV;
    return false;
  }
  out->name.assign(entry, slash + 1, std::string::npos);
  if (out->name == "." || out->name == "..") {
    errno = EINVAL;
    return false;
  }
  std::string dir(entry, 0, slash);
  if (dir == d.root()) {
    out->fd = d.root_fd;
    out->owned = false;
    return true;
  }
  out->fd = open_in(d, dir, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  out->owned = out->fd >= 0;
  return out->fd >= 0;
}

}  // namespace dos_impl

const char* dos_confinement() {
  using namespace dos_impl;
  return how_confined == confined::kernel ? "kernel" : how_confined == confined::walk ? "walk" : "";
}
