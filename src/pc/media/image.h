// image.h - diskette image files as media.  The PC works on a staging
// directory that holds the image's files; the image is written again from
// it at exit, and only when something in it changed.
#pragma once
#include <cstdint>
#include <string>

#include "machine.h"

// Makes *m the medium of the image file at path: its files staged, its
// capacity the diskette's.  With create, a blank formatted diskette of size
// bytes (360K, 720K, 1200K, 1440K, 1680K or 2880K) is made first, and path must not
// exist.  An image file the host will not let us write is a write-protected
// disk.  False with *err.
bool image_attach(const std::string& path, bool create, uint64_t size, medium* m, std::string* err);
// Writes the medium's image again when its files changed; false with *err
// (the staged files are then kept, and *err says where).
bool image_flush(const medium& m, std::string* err);
// Every image medium written back; failures reported on standard error.
void image_flush_all();
// Staging directories removed, images left as they are.
void image_release_all();

// Function 36h figures of an image medium: its own cluster size and count
// and the clusters its files and directories leave free.
struct image_figures {
  uint16_t sectors_per_cluster = 1;
  uint32_t total = 0;
  uint32_t avail = 0;
};
image_figures image_geometry(const medium& m);
// Entries the image's root directory can hold beside its volume label; 0
// for a medium that is no image (its root has no such bound).
unsigned image_root_entries(const medium& m);
