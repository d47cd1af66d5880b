// sandbox.cpp - what DOSBox is given and the sandbox it runs in.
//
// Each drive's directory is the one the PC itself holds as the disk,
// looked through from that open directory for anything DOSBox could
// follow out of it, and handed to bubblewrap as that open directory: a path
// changed between the look and the start leads nowhere else.  Before the
// program starts, every descriptor the installer holds is closed but those
// bubblewrap is given.
#include "sandbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Looks through one directory of a medium (fd, at host path `host`, shown
// as `shown` from the medium's root) and all below it, for the first entry
// that keeps the medium from DOSBox; fd is closed.  False with *bad set
// when there is one.
bool look_through(int fd, const std::string& base, const std::string& host, const std::string& shown,
                  std::string* bad) {
  auto inside = [&base](const std::string& p) {
    return base == "/" || p == base || (p.size() > base.size() && p.compare(0, base.size(), base) == 0 &&
                                        p[base.size()] == '/');
  };
  const std::string escape = ", a link that leads out of the disk or a file that is no regular file";
  DIR* d = fdopendir(fd);
  if (!d) {
    close(fd);
    *bad = (shown.empty() ? "." : shown) + ", a directory that cannot be looked into";
    return false;
  }
  bool ok = true;
  for (;;) {
    errno = 0;
    struct dirent* e = readdir(d);
    if (!e) {
      if (errno != 0) {
        *bad = (shown.empty() ? "." : shown) + ", a directory that cannot be looked into";
        ok = false;
      }
      break;
    }
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string path = host + "/" + name, rel = shown.empty() ? name : shown + "/" + name;
    struct stat st;
    if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      *bad = rel + escape;
      ok = false;
      break;
    }
    if (S_ISLNK(st.st_mode)) {
      char* real = realpath(path.c_str(), nullptr);
      std::string target = real ? real : "";
      std::free(real);
      struct stat ts;
      if (target.empty() || !inside(target) || stat(target.c_str(), &ts) != 0 ||
          !(S_ISREG(ts.st_mode) || S_ISDIR(ts.st_mode))) {
        *bad = rel + escape;
        ok = false;
        break;
      }
    } else if (S_ISDIR(st.st_mode)) {
      int sub = openat(dirfd(d), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) {
        *bad = rel + ", a directory that cannot be looked into";
        ok = false;
        break;
      }
      if (!look_through(sub, base, path, rel, bad)) {
        ok = false;
        break;
      }
    } else if (!S_ISREG(st.st_mode)) {
      *bad = rel + escape;
      ok = false;
      break;
    }
  }
  closedir(d);
  return ok;
}

}  // namespace

// In a child before exec: every descriptor above the standard three is
// closed but those passed (made inheritable) and the one kept for the
// child's own report: nothing the installer holds open (its logs, the
// media's directories) reaches the program.
void close_others(const std::vector<int>& pass, int report) {
  std::vector<int> keep = pass;
  keep.push_back(report);
  std::sort(keep.begin(), keep.end());
  unsigned from = 3;
  for (int fd : keep) {
    if (fd < 3) continue;
    if (unsigned(fd) > from) close_range(from, unsigned(fd) - 1, 0);
    from = unsigned(fd) + 1;
  }
  close_range(from, ~0u, 0);
  for (int fd : pass) fcntl(fd, F_SETFD, 0);
}

// What keeps a medium from DOSBox, as a path from the medium's root and
// what it is: the first link in it that leads out of it (or nowhere), file
// that is no regular file or directory, or directory that cannot be
// listed; "" when there is none.
std::string unsafe_entry(const given& g) {
  const std::string& base = g.host;
  int fd = openat(g.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);  // a listing of its own
  if (fd < 0) return "., a directory that cannot be looked into";
  std::string bad;
  return look_through(fd, base, base == "/" ? "" : base, "", &bad) ? "" : bad;
}

// The sandbox's part that every run shares: new namespaces of every kind
// (no network unless asked for, no other process, no IPC), ended with the
// installer, in a session of its own (no keys pushed into the terminal);
// the host's /usr read-only, with /bin, /lib... as the host has them (links
// or directories), the time zone; its own /proc, a minimal /dev and an
// empty /tmp.
std::vector<std::string> box_base(bool network) {
  std::vector<std::string> a = {"--unshare-all"};
  if (network) a.push_back("--share-net");
  a.insert(a.end(), {"--die-with-parent", "--new-session", "--ro-bind", "/usr", "/usr"});
  for (const char* top : {"/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"}) {
    struct stat st;
    if (lstat(top, &st) != 0) continue;
    if (S_ISLNK(st.st_mode)) {
      char target[PATH_MAX];
      ssize_t n = readlink(top, target, sizeof target);
      if (n > 0 && size_t(n) < sizeof target) a.insert(a.end(), {"--symlink", std::string(target, size_t(n)), top});
    } else if (S_ISDIR(st.st_mode)) {
      a.insert(a.end(), {"--ro-bind", top, top});
    }
  }
  a.insert(a.end(), {"--ro-bind-try", "/etc/localtime", "/etc/localtime", "--proc", "/proc", "--dev", "/dev",
                     "--dir", "/tmp"});
  return a;
}

// The sandbox's last words: what was not bound in writable is read-only.
void box_close(std::vector<std::string>* a) {
  a->insert(a->end(), {"--remount-ro", "/dev", "--remount-ro", "/"});
}

// bubblewrap's arguments for a run, up to the DOSBox command.
std::vector<std::string> box_args(const box_plan& p) {
  std::vector<std::string> a = box_base(p.network);
  if (p.display) a.insert(a.end(), {"--ro-bind-try", "/tmp/.X11-unix", "/tmp/.X11-unix"});
  if (!p.xauthority.empty()) a.insert(a.end(), {"--ro-bind-try", p.xauthority, "/xauthority"});
  if (p.program.compare(0, 5, "/usr/") != 0) a.insert(a.end(), {"--ro-bind", p.program, p.program});
  std::string pd = box_private;
  a.insert(a.end(), {"--bind", p.private_dir, pd, "--ro-bind", p.private_dir + "/run", pd + "/run"});
  // Each drive by the directory held and looked through, never by its
  // path again: a path changed since leads the bind nowhere else.
  for (const given& g : p.media)
    a.insert(a.end(), {g.protect ? "--ro-bind-fd" : "--bind-fd", std::to_string(g.fd), box_drive(g.letter)});
  box_close(&a);
  a.insert(a.end(), {"--chdir", pd, "--"});
  return a;
}
