// imageset.cpp - dospack image: distribution disk folders as diskette images.
//
// Each folder becomes one image: its files and subdirectories, by their
// names in upper case (each must be a DOS 8.3 name, and no two may differ
// only in case), in name order, with their modification times as DOS dates
// (local time).  Files lie in consecutive clusters; the volume serial is
// taken from the contents, so nothing of the moment of packing (the time,
// the order the host lists a directory in) reaches the image: the same
// folder gives the same bytes in one time zone.
#include "imageset.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "library.h"
#include "fat12.h"
#include "file.h"

namespace {

enum { EXIT_OK = 0, EXIT_FAIL = 1, EXIT_USAGE = 2, DEPTH_MAX = 32 };

void complain(const std::string& text) { std::fprintf(stderr, "%s: %s\n", tool_name, text.c_str()); }

bool load(const std::string& path, std::vector<uint8_t>* out) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return complain(path + ": " + std::strerror(errno)), false;
  struct stat st;
  if (fstat(fd, &st) != 0 || st.st_size > (4 << 20)) {
    close(fd);
    return complain(path + ": too large for a diskette"), false;
  }
  out->resize(size_t(st.st_size));
  size_t got = 0;
  while (got < out->size()) {
    ssize_t n = read(fd, out->data() + got, out->size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += size_t(n);
  }
  close(fd);
  if (got != out->size()) return complain(path + ": cannot be read whole"), false;
  return true;
}

void stamp(time_t t, fat12_node* n) {
  uint32_t dt = dos_datetime(t);
  n->date = uint16_t(dt >> 16);
  n->time = uint16_t(dt);
}

// The entries of a folder, in name order; false after a message.
bool read_folder(const std::string& dir, int depth, std::vector<fat12_node>* out) {
  if (depth > DEPTH_MAX) return complain(dir + ": folders nested too deep for DOS"), false;
  DIR* d = opendir(dir.c_str());
  if (!d) return complain(dir + ": " + std::strerror(errno)), false;
  std::vector<std::string> names;
  while (struct dirent* e = readdir(d))
    if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
  closedir(d);
  std::vector<std::pair<std::string, std::string>> dos;  // DOS name, host name
  for (const std::string& n : names) {
    std::string up = name_upper(n);
    if (!fat12_name_ok(up)) return complain(dir + "/" + n + ": not a DOS 8.3 name"), false;
    dos.push_back({up, n});
  }
  std::sort(dos.begin(), dos.end());
  for (size_t i = 1; i < dos.size(); i++)
    if (dos[i].first == dos[i - 1].first)
      return complain(dir + ": " + dos[i - 1].second + " and " + dos[i].second + " are the same name to DOS"), false;
  for (const auto& [up, host] : dos) {
    std::string path = dir + "/" + host;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return complain(path + ": " + std::strerror(errno)), false;
    fat12_node n;
    n.name = up;
    stamp(st.st_mtime, &n);
    if (S_ISDIR(st.st_mode)) {
      n.dir = true;
      n.attrib = 0x10;
      if (!read_folder(path, depth + 1, &n.children)) return false;
    } else if (S_ISREG(st.st_mode)) {
      if (!load(path, &n.data)) return false;
    } else {
      return complain(path + ": neither a file nor a folder"), false;
    }
    out->push_back(std::move(n));
  }
  return true;
}

// The image written beside its place and renamed over it; an existing file
// is replaced only when asked.
bool store(const std::string& path, const std::vector<uint8_t>& bytes, bool force) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && !force)
    return complain(path + ": already exists (use --force to replace it)"), false;
  atomic_write how;
  how.tag = "dospack";
  std::string err;
  if (!write_atomic(path, bytes.data(), bytes.size(), how, &err)) return complain(err), false;
  return true;
}

std::string base_name(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string path_join(std::string dir, const std::string& name) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir == "/" ? dir + name : dir + "/" + name;
}

const char diskette_sizes[] = "360K, 720K, 1200K, 1440K, 1680K or 2880K";

bool diskette_bytes(const std::string& name, uint32_t* bytes) {
  static const struct {
    const char* name;
    unsigned kbytes;
  } sizes[] = {{"360K", 360},   {"720K", 720},   {"1200K", 1200}, {"1.2M", 1200},  {"1440K", 1440},
               {"1.44M", 1440}, {"1680K", 1680}, {"1.68M", 1680}, {"2880K", 2880}, {"2.88M", 2880}};
  for (const auto& s : sizes)
    if (strcasecmp(name.c_str(), s.name) == 0) return *bytes = s.kbytes * 1024, true;
  return false;
}

bool make_dir(const std::string& dir) {
  if (dir.empty()) return complain("an empty folder name is no folder to write into"), false;
  // Each prefix that ends before a slash, then the whole: the parents first.
  for (size_t end = dir.find('/', 1);; end = dir.find('/', end + 1)) {
    std::string part = dir.substr(0, end);
    struct stat st;
    if (!part.empty() && mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
      return complain(part + ": " + std::strerror(errno)), false;
    if (!part.empty() && (stat(part.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))
      return complain(part + ": not a folder"), false;
    if (end == std::string::npos) return true;
  }
}

int image_command(const std::vector<std::string>& folders, bool force, const std::string& dir,
                  const std::string& size) {
  if (folders.empty()) return complain("image: give at least one disk folder"), EXIT_USAGE;
  uint32_t bytes_of_size = 1440 * 1024;
  fat12_geometry g;
  if ((!size.empty() && !diskette_bytes(size, &bytes_of_size)) || !fat12_format(bytes_of_size, &g))
    return complain("image: --size " + size + ": a diskette is " + diskette_sizes), EXIT_USAGE;
  int status = EXIT_OK;
  for (const std::string& folder : folders) {
    std::vector<fat12_node> root;
    std::vector<uint8_t> bytes;
    std::string err;
    if (!read_folder(folder, 0, &root)) {
      status = EXIT_FAIL;
      continue;
    }
    if (!fat12_build(g, root, "", 0, &bytes, &err)) {
      complain(folder + ": " + err);
      status = EXIT_FAIL;
      continue;
    }
    // The serial number from the contents (FNV-1a), written where the boot
    // sector keeps it.
    uint32_t h = 2166136261u;
    for (uint8_t b : bytes) h = (h ^ b) * 16777619u;
    for (int i = 0; i < 4; i++) bytes[size_t(39 + i)] = uint8_t(h >> (8 * i));
    if (!make_dir(dir) || !store(path_join(dir, base_name(folder) + ".img"), bytes, force)) status = EXIT_FAIL;
  }
  return status;
}
