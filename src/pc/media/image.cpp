// image.cpp - diskette image files as media.
//
// Attaching an image unpacks its files into a staging directory (under
// TMPDIR), with their dates, and the DOS services work on that directory as
// on any medium; the medium's capacity is the diskette's data area and its
// free space is counted in the diskette's own clusters.  At exit the
// directory is read back: when it differs from what was staged, the image
// is built again (files in consecutive clusters, the boot sector kept) and
// put in place of the old one in one rename.  Attributes a host file cannot
// carry (hidden, system, archive) are remembered by path.
#include "image.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <vector>

#include "dostime.h"
#include "fat12.h"
#include "file.h"
#include "internal.h"
#include "overlay.h"
#include "text.h"

namespace {

enum : uint64_t { IMAGE_MAX = 4u << 20 };  // larger than any diskette
enum : uint8_t { A_RDONLY = 0x01, A_DIR = 0x10, A_ARCH = 0x20 };

struct staged {
  std::string image;                     // host image file
  std::string dir;                       // staging directory
  fat12_geometry g;                      // the diskette's layout
  std::string label;                     // its volume label, kept
  std::vector<uint8_t> boot;             // its boot sector, kept
  std::vector<fat12_node> base;          // the staged tree, as read back
  std::map<std::string, uint8_t> attribs;// attributes by path ("SUB\FILE.TXT")
  std::map<std::string, uint32_t> dir_dates;  // staged directories' DOS dates by path
  bool keep = false;                     // a failed write-back: the files stay
};

struct image_state {
  std::vector<staged> media;  // every image attached
  bool atexit_set = false;    // staging removed at process exit
};
image_state is;

// At exit: the images written again from their staged files, except after a
// dry run, which changed nothing to write back.
void flush_at_exit() {
  if (!machine_dry_run()) image_flush_all();
}

// While the run goes: an image that cannot be written now is tried again
// at the next point and at exit, where a failure is reported.
void flush_now() {
  if (machine_dry_run()) return;
  for (staged& s : is.media) {
    medium m;
    m.dir = s.dir;
    m.image = s.image;
    std::string ignored;
    if (!machine_writing_on(m)) image_flush(m, &ignored);
  }
}

bool load(const std::string& path, std::vector<uint8_t>* out, std::string* err) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    *err = path + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return false;
  }
  if (!S_ISREG(st.st_mode) || uint64_t(st.st_size) > IMAGE_MAX) {
    ::close(fd);
    *err = path + ": not a diskette image";
    return false;
  }
  out->resize(size_t(st.st_size));
  size_t got = 0;
  while (got < out->size()) {
    ssize_t n = ::read(fd, out->data() + got, out->size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += size_t(n);
  }
  ::close(fd);
  if (got != out->size()) {
    *err = path + ": cannot be read";
    return false;
  }
  return true;
}

// The bytes put in place of path at once: written beside it, then renamed.
bool store(const std::string& path, const std::vector<uint8_t>& bytes, bool fresh, std::string* err,
           bool* placed = nullptr) {
  atomic_write how;
  how.fresh = fresh;  // a new image never goes over an existing file
  how.placed = placed;
  struct stat st;
  if (!fresh && stat(path.c_str(), &st) == 0) how.mode = int(st.st_mode & 07777);  // the old image's own mode
  return write_atomic(path, bytes.data(), bytes.size(), how, err);
}

// Names DOS sees in a host directory, by DOS name, the first in byte order
// among those that differ only in case.
std::vector<std::pair<std::string, std::string>> dos_names(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (struct dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  std::vector<std::pair<std::string, std::string>> out;
  std::map<std::string, bool> seen;
  for (const std::string& n : names) {
    std::string up;
    if (!dos_host_name(n, &up) || seen[up]) continue;
    seen[up] = true;
    out.push_back({up, n});
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The tree a staging directory holds now; false when a file cannot be read.
// A directory keeps the date it was staged with: adding files to it does not
// change its entry, as on DOS.
bool read_host(const staged& s, const std::string& dir, const std::string& rel, std::vector<fat12_node>* out) {
  for (const auto& [up, host] : dos_names(dir)) {
    std::string path = dir + "/" + host, key = rel.empty() ? up : rel + "\\" + up;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) continue;
    fat12_node n;
    n.name = up;
    uint32_t stamp = dos_stamp(st.st_mtime);
    n.date = uint16_t(stamp >> 16);
    n.time = uint16_t(stamp);
    auto a = s.attribs.find(key);
    if (S_ISDIR(st.st_mode)) {
      n.dir = true;
      n.attrib = uint8_t((a != s.attribs.end() ? a->second : 0) | A_DIR);
      auto d = s.dir_dates.find(key);
      if (d != s.dir_dates.end()) {
        n.date = uint16_t(d->second >> 16);
        n.time = uint16_t(d->second);
      }
      if (!read_host(s, path, key, &n.children)) return false;
    } else {
      uint8_t kept = a != s.attribs.end() ? a->second : uint8_t(A_ARCH);
      n.attrib = uint8_t((kept & ~(A_RDONLY | A_DIR)) | ((st.st_mode & S_IWUSR) ? 0 : A_RDONLY));
      std::string e;
      if (!load(path, &n.data, &e)) return false;
    }
    out->push_back(std::move(n));
  }
  return true;
}

bool same(const std::vector<fat12_node>& a, const std::vector<fat12_node>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    const fat12_node &x = a[i], &y = b[i];
    if (x.name != y.name || x.dir != y.dir || x.attrib != y.attrib || x.date != y.date || x.time != y.time ||
        x.data != y.data || !same(x.children, y.children))
      return false;
  }
  return true;
}

void set_mtime(const std::string& path, uint16_t date, uint16_t tim) {
  struct timespec ts[2];
  ts[0].tv_sec = 0;
  ts[0].tv_nsec = UTIME_OMIT;
  ts[1].tv_sec = host_time(date, tim);
  ts[1].tv_nsec = 0;
  utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW);
}

// Unpacks a tree into dir; directories get their dates after their files.
bool unpack(staged* s, const std::string& dir, const std::string& rel, const std::vector<fat12_node>& nodes,
            std::string* err) {
  for (const fat12_node& n : nodes) {
    std::string path = dir + "/" + n.name, key = rel.empty() ? n.name : rel + "\\" + n.name;
    s->attribs[key] = uint8_t(n.attrib & ~A_RDONLY);
    if (n.dir) {
      s->dir_dates[key] = uint32_t(n.date) << 16 | n.time;
      if (::mkdir(path.c_str(), 0777) != 0 || !unpack(s, path, key, n.children, err)) {
        if (err->empty()) *err = path + ": " + std::strerror(errno);
        return false;
      }
    } else {
      int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      bool ok = fd >= 0;
      size_t done = 0;
      while (ok && done < n.data.size()) {
        ssize_t w = ::write(fd, n.data.data() + done, n.data.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) ok = false;
        else done += size_t(w);
      }
      if (fd >= 0 && ::close(fd) != 0) ok = false;
      if (!ok) {
        *err = path + ": " + std::strerror(errno);
        return false;
      }
      if (n.attrib & A_RDONLY) ::chmod(path.c_str(), 0444);
    }
    set_mtime(path, n.date, n.time);
  }
  return true;
}

void remove_tree(const std::string& dir) {
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

void at_process_exit() { image_release_all(); }

staged* staged_of(const medium& m) {
  for (staged& s : is.media)
    if ((s.dir == m.dir || s.dir == m.base) && s.image == m.image) return &s;
  return nullptr;
}

// Clusters the files and subdirectories below a staging directory take.
uint64_t used_clusters(const fat12_geometry& g, const std::string& dir) {
  uint64_t used = 0;
  for (const auto& [up, host] : dos_names(dir)) {
    std::string path = dir + "/" + host;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) used += fat12_dir_clusters(g, dos_names(path).size()) + used_clusters(g, path);
    else if (S_ISREG(st.st_mode)) used += fat12_file_clusters(g, uint64_t(st.st_size));
  }
  return used;
}

std::string absolute(const std::string& p) {
  if (!p.empty() && p[0] == '/') return p;
  char* cwd = getcwd(nullptr, 0);
  std::string s = cwd ? std::string(cwd) + "/" + p : p;
  std::free(cwd);
  return s;
}

uint32_t serial_of(const std::string& text) {
  uint32_t h = 2166136261u;  // FNV-1a
  for (unsigned char c : text) h = (h ^ c) * 16777619u;
  return h;
}

// Stages the image's bytes (read from path, or a blank made in memory) as *m.
bool stage(const std::string& path, const std::string& path_in, const std::vector<uint8_t>& bytes, uint64_t size,
           medium* m, std::string* err);

}  // namespace

bool image_attach(const std::string& path_in, bool create, uint64_t size, medium* m, std::string* err) {
  std::string path = absolute(path_in);
  if (create) {
    fat12_geometry g;
    if (!fat12_format(size ? size : 1440 * 1024, &g)) {
      *err = path_in + ": a new diskette is 360K, 720K, 1200K, 1440K, 1680K or 2880K";
      return false;
    }
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) {
      *err = path_in + ": already exists (a new diskette is only made where there is none)";
      return false;
    }
    std::vector<uint8_t> blank;
    if (!fat12_build(g, {}, "", serial_of(path), &blank, err)) return false;
    // A dry run makes nothing on the host: the blank diskette is staged from memory.
    if (machine_dry_run()) {
      for (const staged& other : is.media)
        if (other.image == path) {
          *err = path_in + ": already exists (a new diskette is only made where there is none)";
          return false;
        }
      // Where a real run could not make the image, neither does a dry one.
      size_t slash = path.find_last_of('/');
      std::string dir = slash == std::string::npos ? "." : slash ? path.substr(0, slash) : "/";
      if (access(dir.c_str(), W_OK | X_OK) != 0) {
        *err = path_in + ": " + std::strerror(errno);
        return false;
      }
      return stage(path, path_in, blank, 0, m, err);
    }
    if (!store(path, blank, true, err)) return false;
  }
  if (char* r = realpath(path.c_str(), nullptr)) {
    path = r;
    std::free(r);
  }
  // Two media of one file would each write it back over the other.
  for (const staged& other : is.media)
    if (other.image == path) {
      *err = path_in + ": given twice";
      return false;
    }
  std::vector<uint8_t> bytes;
  if (!load(path, &bytes, err)) return false;
  return stage(path, path_in, bytes, create ? 0 : size, m, err);
}

namespace {

bool stage(const std::string& path, const std::string& path_in, const std::vector<uint8_t>& bytes, uint64_t size,
           medium* m, std::string* err) {
  staged s;
  std::vector<fat12_node> tree;
  if (!fat12_read(bytes, &s.g, &tree, &s.label, err)) {
    *err = path_in + ": " + *err;
    return false;
  }
  if (size && uint64_t(s.g.sectors) * 512 != size) {
    *err = path_in + ": the image is " + std::to_string(uint64_t(s.g.sectors) / 2) + "K, not the size given";
    return false;
  }
  // In a dry run the staging is in the overlays' room, in memory.
  const char* tmpdir = std::getenv("TMPDIR");
  std::string room = overlay_room_dir();
  std::string dir = (!room.empty() ? room + "/s" : std::string(tmpdir && *tmpdir ? tmpdir : "/tmp")) + "/install-disk-XXXXXX";
  if (!mkdtemp(dir.data())) {
    *err = "cannot make a staging directory for " + path_in + ": " + std::strerror(errno);
    return false;
  }
  if (!is.atexit_set) {
    is.atexit_set = true;
    std::atexit(at_process_exit);
  }
  machine_at_exit(flush_at_exit);
  machine_at_flush(flush_now);
  s.image = path;
  s.dir = dir;
  s.boot.assign(bytes.begin(), bytes.begin() + 512);
  if (!unpack(&s, dir, "", tree, err)) {
    remove_tree(dir);
    *err = "cannot stage " + path_in + ": " + *err;
    return false;
  }
  if (!read_host(s, dir, "", &s.base)) {
    remove_tree(dir);
    *err = "cannot stage " + path_in + ": its files cannot be read back";
    return false;
  }
  m->dir = dir;
  m->image = path;
  m->capacity = uint64_t(fat12_clusters(s.g)) * fat12_cluster_bytes(s.g);
  if (access(path.c_str(), W_OK) != 0 && !(machine_dry_run() && access(path.c_str(), F_OK) != 0)) m->protect = true;
  is.media.push_back(std::move(s));
  return true;
}

}  // namespace

bool image_flush(const medium& m, std::string* err) {
  staged* s = staged_of(m);
  if (!s) return true;
  std::vector<fat12_node> now;
  bool read = read_host(*s, s->dir, "", &now);
  if (read && same(now, s->base)) return true;
  std::vector<uint8_t> bytes;
  if (!read) *err = "a staged file cannot be read";
  bool built = read && fat12_build(s->g, now, s->label, 0, &bytes, err);
  if (built) std::copy(s->boot.begin(), s->boot.end(), bytes.begin());  // its own boot sector and serial
  bool placed = false;
  if (!built || !store(s->image, bytes, false, err, &placed)) {
    s->keep = true;
    // In place but not known to be on the disk (its directory's sync
    // failed) is told apart from an image that stands as it was.
    *err = s->image + (placed ? ": written, but not surely kept on the disk (" : ": not written (") + *err +
           "); its files are kept in " + s->dir;
    return false;
  }
  s->base = std::move(now);
  return true;
}

void image_flush_all() {
  for (staged& s : is.media) {
    medium m;
    m.dir = s.dir;
    m.image = s.image;
    std::string err;
    if (image_flush(m, &err)) continue;
    // The installation is not on the disk the user asked for: never a run
    // that ends as if it were.
    int e = errno;
    std::fprintf(stderr, "%s: %s\n", host_name(), err.c_str());
    output_failed("the image " + s.image, e);
  }
}

void image_release_all() {
  for (const staged& s : is.media)
    if (!s.keep) remove_tree(s.dir);
  is.media.clear();
}

unsigned image_root_entries(const medium& m) {
  staged* s = staged_of(m);
  if (!s) return 0;
  unsigned n = s->g.root_entries;
  return s->label.empty() || n == 0 ? n : n - 1;
}

image_figures image_geometry(const medium& m) {
  image_figures f;
  staged* s = staged_of(m);
  if (!s) return f;
  f.sectors_per_cluster = s->g.sectors_per_cluster;
  f.total = fat12_clusters(s->g);
  uint64_t used = used_clusters(s->g, m.dir);  // behind an overlay, what the overlay shows
  f.avail = used < f.total ? uint32_t(f.total - used) : 0;
  return f;
}
