// floor.cpp - the strict floor of a plain-file installation: exactly the
// host work the installation asks for per file, in the script's order, and
// nothing else.  Per file: DISK.ID opened, read and closed (the disk check);
// the input opened, its date and size taken, read in pieces of at most
// 61,440 bytes into a 64,000-byte buffer, closed; the output looked for,
// created, written in 30,720-byte chunks, dated, closed.  Names are opened
// from held directories (as a kernel-confined lookup from the medium's root
// would), so no path is walked from / again.
//
// With --kept, also the host work of the rules the installer keeps beyond
// that: a stat before each open of DISK.ID and of the input (only a regular
// file is ever opened; the stat also dates and sizes the input, so no fstat),
// the output's directory looked at by its path from the root three times
// (the existence check and the create each revalidate its listing, and the
// listing is brought up to date after the create) instead of a stat of the
// name, the undo record's three lines per file (the file about to be made,
// the host file made, its identity once done), and the CRC and the SHA-256
// of every byte copied.
//
//   bench_floor [--kept] SOURCE_DIR TARGET_DIR LIST
//   LIST: one "path size" line per file, in the script's order (a path is
//   DIR/NAME or NAME, relative to SOURCE_DIR and TARGET_DIR)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "expand/crc.h"
#include "lib/sha256.h"
#include "write_all.h"

namespace {

enum { BUFFER = 64000, READ_MAX = 61440, WRITE_CHUNK = 30720, ID_MAX = 512 };

struct side {
  int root = -1;               // the held root directory
  std::map<std::string, int> dirs;  // held subdirectories by name
};

std::vector<char> buffer(BUFFER);
bool kept = false;
int record = -1;  // the undo record, with --kept

bool record_line(const std::string& line) { return write_all(record, line.data(), line.size(), line.size()); }

bool fail(const std::string& what) {
  std::fprintf(stderr, "bench_floor: %s: %s\n", what.c_str(), std::strerror(errno));
  return false;
}

// The directory DIR of a side held open ("" is the root); creates it on the
// output side the first time it is named.  -1 on failure.
int held(side& s, const std::string& dir, bool create) {
  if (dir.empty()) return s.root;
  auto it = s.dirs.find(dir);
  if (it != s.dirs.end()) return it->second;
  if (create && mkdirat(s.root, dir.c_str(), 0755) != 0 && errno != EEXIST) return fail(dir), -1;
  int fd = openat(s.root, dir.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW);
  if (fd < 0) return fail(dir), -1;
  s.dirs.emplace(dir, fd);
  return fd;
}

// The disk check before each file: DISK.ID opened, read in one piece, closed.
bool check_disk(int root) {
  struct stat st;
  if (kept && (fstatat(root, "DISK.ID", &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))) return fail("DISK.ID");
  int fd = openat(root, "DISK.ID", O_RDONLY | O_NOFOLLOW);
  if (fd < 0) return fail("DISK.ID");
  char id[ID_MAX];
  bool ok = read(fd, id, sizeof id) > 0;
  close(fd);
  return ok || fail("DISK.ID");
}

// One file, in the installation's order; a file larger than one read keeps
// its input open while the output is written.
bool install_file(side& in_side, side& out_side, const std::string& path) {
  if (!check_disk(in_side.root)) return false;
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "" : path.substr(0, slash);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  int from_dir = held(in_side, dir, false), to_dir = held(out_side, dir, true);
  if (from_dir < 0 || to_dir < 0) return false;
  struct stat st;
  if (kept && (fstatat(from_dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)))
    return fail(path);
  int in = openat(from_dir, name.c_str(), O_RDONLY | O_NOFOLLOW);
  if (in < 0) return fail(path);
  if (!kept && fstat(in, &st) != 0) return close(in), fail(path);
  uint16_t crc = 0;
  sha256_ctx sha;
  sha256_init(&sha);
  off_t left = st.st_size;
  int out = -1;
  bool ok = true;
  do {
    size_t want = size_t(std::min<off_t>(left, READ_MAX));
    ssize_t n = want ? read(in, buffer.data(), want) : 0;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || size_t(n) != want) {
      ok = fail(path);
      break;
    }
    left -= n;
    if (left == 0) close(in), in = -1;
    if (kept) {
      crc = crc_update(crc, reinterpret_cast<const uint8_t*>(buffer.data()), unsigned(n));
      sha256_update(&sha, buffer.data(), size_t(n));
    }
    if (out < 0) {
      struct stat old;
      const char* look = kept && !dir.empty() ? dir.c_str() : name.c_str();
      int from = kept && !dir.empty() ? out_side.root : to_dir;
      if (kept && (fstatat(from, look, &old, 0) != 0 || fstatat(from, look, &old, 0) != 0)) {
        ok = fail(path);
        break;
      }
      if (!kept && fstatat(to_dir, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        ok = fail(path);
        break;
      }
      if (kept && !record_line("file " + path + " - new\n")) {
        ok = fail("record");
        break;
      }
      out = openat(to_dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
      if (out < 0 || (kept && fstatat(from, look, &old, 0) != 0)) {
        ok = fail(path);
        break;
      }
      struct stat made;
      if (kept && (fstat(out, &made) != 0 ||
                   !record_line("made " + path + " - " + std::to_string(made.st_dev) + " " + std::to_string(made.st_ino) +
                                " 0\n"))) {
        ok = fail("record");
        break;
      }
    }
    if (!write_all(out, buffer.data(), size_t(n), WRITE_CHUNK)) {
      ok = fail(path);
      break;
    }
  } while (left > 0);
  if (in >= 0) close(in);
  if (out >= 0) {
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (ok && futimens(out, times) != 0) ok = fail(path);
    if (close(out) != 0) ok = fail(path);
  }
  if (ok && kept) {
    char line[1200];
    std::string digest = sha256_hex(&sha);
    int n = std::snprintf(line, sizeof line, "done %s %lld %04X %s %lld\n", path.c_str(), (long long)st.st_size, crc,
                          digest.c_str(), (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec);
    if (n < 0 || size_t(n) >= sizeof line || !write_all(record, line, size_t(n), sizeof line)) ok = fail("record");
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--kept") == 0) {
    kept = true;
    argc--;
    argv++;
  }
  if (argc != 4) {
    std::fprintf(stderr, "%s\n", "usage: bench_floor [--kept] SOURCE_DIR TARGET_DIR LIST");
    return 2;
  }
  side in_side, out_side;
  in_side.root = open(argv[1], O_PATH | O_DIRECTORY);
  if (in_side.root < 0) return fail(argv[1]), 1;
  if (mkdir(argv[2], 0755) != 0 && errno != EEXIST) return fail(argv[2]), 1;
  out_side.root = open(argv[2], O_PATH | O_DIRECTORY);
  if (out_side.root < 0) return fail(argv[2]), 1;
  if (kept) {
    std::string at = std::string(argv[2]) + ".record";
    record = open(at.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    if (record < 0) return fail(at), 1;
  }
  FILE* list = std::fopen(argv[3], "r");
  if (!list) return fail(argv[3]), 1;
  // The list is read whole before the first file, as the script is.
  std::vector<std::string> paths;
  char line[1024];
  while (std::fgets(line, sizeof line, list)) {
    std::string l = line;
    if (l.empty() || l.back() != '\n') {
      std::fprintf(stderr, "bench_floor: %s: a line too long or unended\n", argv[3]);
      return 1;
    }
    size_t sp = l.find(' ');
    paths.push_back(l.substr(0, sp == std::string::npos ? l.size() - 1 : sp));
  }
  std::fclose(list);
  for (const std::string& p : paths)
    if (!install_file(in_side, out_side, p)) return 1;
  return 0;
}
