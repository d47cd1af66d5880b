// copier.cpp - a plain copier with the installer's buffer discipline: reads
// of at most 61,440 bytes into one 64,000-byte buffer, writes of 30,720
// bytes, each file's date kept.  It shows what the buffering alone costs
// beside cp -r, which copies inside the kernel.  With --disk-work it also
// does the host work the installation itself asks for around each file and
// no more: the disk's DISK.ID read before the file (the disk check), the
// size taken by seeking to the end and back, the date read, and the output
// looked for before it is created (an existing one would be deleted).
//
//   bench_copy [--disk-work] SOURCE_DIR TARGET_DIR
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "write_all.h"

namespace {

enum { BUFFER = 64000, READ_MAX = 61440, WRITE_CHUNK = 30720 };

std::vector<char> buffer(BUFFER);
std::string disk_id;     // with --disk-work: the source disk's DISK.ID

bool fail(const std::string& what) {
  std::fprintf(stderr, "bench_copy: %s: %s\n", what.c_str(), std::strerror(errno));
  return false;
}

// The disk check before each file: DISK.ID opened and read whole.
bool check_disk() {
  int fd = open(disk_id.c_str(), O_RDONLY);
  if (fd < 0) return fail(disk_id);
  char id[512];
  while (read(fd, id, sizeof id) > 0) {
  }
  close(fd);
  return true;
}

bool copy_file(const std::string& from, const std::string& to) {
  if (!disk_id.empty() && !check_disk()) return false;
  int in = open(from.c_str(), O_RDONLY);
  if (in < 0) return fail(from);
  struct stat st;
  fstat(in, &st);
  if (!disk_id.empty()) {  // the size by seeking, then the date
    lseek(in, 0, SEEK_END);
    lseek(in, 0, SEEK_SET);
    fstat(in, &st);
    struct stat old;
    if (stat(to.c_str(), &old) == 0) unlink(to.c_str());
  }
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0) {
    close(in);
    return fail(to);
  }
  bool ok = true;
  for (;;) {
    ssize_t n = read(in, buffer.data(), READ_MAX);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = fail(from);
    if (n <= 0) break;
    if (!write_all(out, buffer.data(), size_t(n), WRITE_CHUNK)) {
      ok = fail(to);
      break;
    }
  }
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  futimens(out, times);
  close(in);
  if (close(out) != 0) ok = fail(to);
  return ok;
}

bool copy_tree(const std::string& from, const std::string& to) {
  if (mkdir(to.c_str(), 0755) != 0 && errno != EEXIST) return fail(to);
  DIR* d = opendir(from.c_str());
  if (!d) return fail(from);
  std::vector<std::string> names;
  while (struct dirent* e = readdir(d))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
  closedir(d);
  for (const std::string& n : names) {
    std::string f = from + "/" + n, t = to + "/" + n;
    struct stat st;
    if (lstat(f.c_str(), &st) != 0) return fail(f);
    bool ok = S_ISDIR(st.st_mode) ? copy_tree(f, t) : S_ISREG(st.st_mode) ? copy_file(f, t) : true;
    if (!ok) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bool work = argc == 4 && std::strcmp(argv[1], "--disk-work") == 0;
  if (argc != 3 && !work) {
    std::fprintf(stderr, "%s\n", "usage: bench_copy [--disk-work] SOURCE_DIR TARGET_DIR");
    return 2;
  }
  if (work) disk_id = std::string(argv[2]) + "/DISK.ID";
  return copy_tree(argv[argc - 2], argv[argc - 1]) ? 0 : 1;
}
