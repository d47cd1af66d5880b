// space.cpp - disk space: the geometry DOS reports for a medium and the room
// a write may take.
#include "dos_impl.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "bios.h"
#include "fault.h"
#include "image.h"
#include "internal.h"
#include "overlay.h"

namespace dos_impl {

// ---- Disk space -------------------------------------------------------------------------


uint64_t clusters_of(uint64_t bytes, uint32_t cluster) { return (bytes + cluster - 1) / cluster; }

// Clusters the files and subdirectories of a disk take; links take none.
uint64_t used_clusters(const disk& d, uint32_t cluster) {
  uint64_t used = 0;
  std::vector<std::string> todo{d.root()};
  while (!todo.empty()) {
    std::string dir = todo.back();
    todo.pop_back();
    for (const std::string& n : host_names(d, dir)) {
      std::string path = dir + "/" + n;
      struct stat st;
      at_path a = at(d, path);
      if (fstatat(a.fd, a.rel, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        used++;
        todo.push_back(path);
      } else if (S_ISREG(st.st_mode)) {
        used += clusters_of(uint64_t(st.st_size), cluster);
      }
    }
  }
  return used;
}

namespace {

// The clusters a medium with a capacity has in use, kept for the room of
// writes: a stream of writes would otherwise walk the whole medium at each
// one.  The PC's own changes move it (a file's size, a file removed, a
// directory made); a program run, or a change it cannot count, drops it; a
// second at most, for what the host changes beside the PC.  Function 36h
// always counts afresh.
struct used_memo {
  std::string dir;        // the medium's directory ("" for none kept)
  uint64_t capacity = 0;
  uint32_t cluster = 0;
  uint64_t used = 0;
  uint64_t execs = 0;
  struct timespec at {};
};
used_memo um;

bool fresh(const struct timespec& at) {
  struct timespec now;
  if (clock_gettime(CLOCK_MONOTONIC_COARSE, &now) != 0) return false;
  return (now.tv_sec - at.tv_sec) * 1000000000LL + (now.tv_nsec - at.tv_nsec) < 1000000000LL;
}

bool kept_for(const medium& m) { return !um.dir.empty() && um.dir == m.dir && um.capacity == m.capacity; }

uint64_t used_of(const disk& d, uint32_t cluster, bool kept) {
  if (kept && kept_for(*d.m) && um.cluster == cluster && um.execs == ds.execs && fresh(um.at)) return um.used;
  um = used_memo{d.m->dir, d.m->capacity, cluster, used_clusters(d, cluster), ds.execs, {}};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &um.at);
  return um.used;
}

}  // namespace

void forget_used() { um = used_memo{}; }

void note_freed(const disk& d, const struct stat& st) {
  if (!kept_for(*d.m)) return;
  uint64_t n = S_ISDIR(st.st_mode) ? 1 : S_ISREG(st.st_mode) ? clusters_of(uint64_t(st.st_size), um.cluster) : 0;
  if (n > um.used) um.dir.clear();  // not what the count knew: count again
  else um.used -= n;
}

void note_made_dir(const disk& d) {
  if (kept_for(*d.m)) um.used++;
}

void note_size(const open_file& f, uint64_t before, uint64_t after) {
  if (um.dir.empty() || before == after) return;
  const drive_slot* s = machine_drive(char('A' + f.drive));
  if (!s || f.medium < 0 || size_t(f.medium) >= s->media.size() || s->media[size_t(f.medium)].dir != um.dir) return;
  uint64_t was = clusters_of(before, um.cluster), now = clusters_of(after, um.cluster);
  if (was > um.used) {  // not a file the count knew: count again
    um.dir.clear();
    return;
  }
  um.used = um.used - was + now;
}

// The smallest cluster (up to 32 KiB) that counts the disk in 65,535 clusters.
uint16_t cluster_sectors(uint64_t bytes) {
  uint16_t spc = 1;
  while (spc < 64 && bytes / (512ull * spc) > 65535) spc = uint16_t(spc * 2);
  return spc;
}

// Function 36h figures: a medium's capacity, less what its files take; or
// the host file system's, each capped at what the call can report.
geometry disk_geometry(const disk& d, bool kept) {
  geometry g;
  if (!d.m->image.empty()) {  // a diskette image counts in its own clusters
    image_figures f = image_geometry(*d.m);
    g.spc = f.sectors_per_cluster;
    g.total = f.total;
    g.avail = f.avail;
    return g;
  }
  if (d.m->capacity) {
    uint64_t bytes = std::min<uint64_t>(d.m->capacity, max_disk);
    g.spc = cluster_sectors(bytes);
    g.total = uint32_t(std::min<uint64_t>(65535, bytes / g.cluster()));
    uint64_t used = used_of(d, g.cluster(), kept);
    g.avail = used < g.total ? uint32_t(g.total - used) : 0;
    return g;
  }
  struct statvfs sv;
  uint64_t held = 0;
  if (overlay_is(*d.m) && !d.m->base.empty()) {
    // An overlay shows its base's figures, less what it holds beyond the base.
    if (!overlay_base_figures(d.m->base, &sv)) return g;
    held = overlay_used(*d.m);
  } else if ((d.root_fd >= 0 ? fstatvfs(d.root_fd, &sv) : statvfs(d.root().c_str(), &sv)) != 0) {
    return g;
  }
  uint64_t total = std::min<uint64_t>(uint64_t(sv.f_blocks) * sv.f_frsize, max_disk);
  uint64_t free_bytes = uint64_t(sv.f_bavail) * sv.f_frsize;
  uint64_t avail = std::min<uint64_t>(free_bytes > held ? free_bytes - held : 0, max_disk);
  g.spc = cluster_sectors(total);
  g.total = uint32_t(std::min<uint64_t>(65535, total / g.cluster()));
  g.avail = uint32_t(std::min<uint64_t>(g.total, avail / g.cluster()));
  return g;
}

// How many bytes from pos a file of that size may take on a disk with a
// capacity: up to the end of the clusters it has and those still free.
uint64_t room_for(const disk& d, uint64_t size, uint64_t pos) {
  geometry g = disk_geometry(d, true);
  uint64_t limit = (clusters_of(size, g.cluster()) + g.avail) * g.cluster();
  return pos >= limit ? 0 : limit - pos;
}


bool root_full(const disk& d, const std::string& dir) {
  if (d.m->image.empty() || dir != d.root()) return false;
  unsigned room = image_root_entries(*d.m);
  return room && host_names(d, dir).size() >= room;
}

}  // namespace dos_impl

using namespace dos_impl;

void dos_getdiskfree(int drive, dos_diskfree* df) {
  enter(op::other);
  if (!df) return;
  *df = dos_diskfree{0xFFFF, 0, 0, 0};
  int n = drive == 0 ? machine_current_drive() : drive - 1;
  disk d;
  if (n < 0 || n >= 26) {
    dos_errno = E_BADDRIVE;
    return;
  }
  if (!open_disk(n, &d)) return;
  geometry g = disk_geometry(d);
  df->sectors_per_cluster = g.spc;
  df->bytes_per_sector = 512;
  df->total_clusters = uint16_t(g.total);
  df->avail_clusters = uint16_t(g.avail);
}
