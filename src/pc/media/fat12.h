// fat12.h - FAT12 diskette images: one read into a tree of files, one built
// from a tree.  The PC uses it for image media, the packer for image sets.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// One directory entry: a file with its bytes, or a directory with its entries.
struct fat12_node {
  std::string name;                  // 8.3 name, upper case ("README.TXT")
  bool dir = false;                  // a subdirectory
  uint8_t attrib = 0x20;             // DOS attribute bits (0x10 set for a directory)
  uint16_t date = 0, time = 0;       // DOS date and time of the entry
  std::vector<uint8_t> data;         // a file's bytes
  std::vector<fat12_node> children;  // a directory's entries, in directory order
};

// The layout of a diskette, as its boot sector describes it (512-byte sectors).
struct fat12_geometry {
  uint16_t sectors = 0;              // total sectors of the image
  uint8_t sectors_per_cluster = 1;
  uint16_t reserved = 1;             // sectors before the first FAT (the boot sector)
  uint8_t fats = 2;                  // copies of the FAT
  uint16_t fat_sectors = 0;          // sectors of one FAT
  uint16_t root_entries = 0;         // entries of the root directory
  uint8_t media = 0xF0;              // media descriptor byte
  uint16_t sectors_per_track = 0, heads = 0;
};

// The standard format of a 360 KB, 720 KB, 1.2 MB, 1.44 MB, 1.68 MB (DMF) or
// 2.88 MB diskette of this many bytes; false for any other size.
bool fat12_format(uint64_t bytes, fat12_geometry* g);
uint32_t fat12_clusters(const fat12_geometry& g);       // clusters of the data area
uint32_t fat12_cluster_bytes(const fat12_geometry& g);
// Clusters a file of n bytes takes, and a subdirectory of n entries (with
// its "." and "..").
uint32_t fat12_file_clusters(const fat12_geometry& g, uint64_t bytes);
uint32_t fat12_dir_clusters(const fat12_geometry& g, size_t entries);
// Clusters a root directory's tree takes in the data area.
uint64_t fat12_used(const fat12_geometry& g, const std::vector<fat12_node>& root);
// True for a name DOS accepts as it stands: 1-8 characters, an optional dot
// and 1-3 more, upper case, none of the characters DOS refuses.
bool fat12_name_ok(const std::string& name);

// Reads an image: its layout, the root's entries and the volume label ("" for
// none).  Deleted entries and long-name entries are passed over.  False with
// *err for an image that is no FAT12 diskette, or one whose directories or
// cluster chains are damaged.
bool fat12_read(const std::vector<uint8_t>& image, fat12_geometry* g, std::vector<fat12_node>* root,
                std::string* label, std::string* err);
// Builds an image of the layout holding the tree, files in consecutive
// clusters in tree order, with the volume label (may be "") and serial
// number.  False with *err when a name is no 8.3 name, a directory holds a
// name twice, the root has too many entries or the clusters do not suffice.
bool fat12_build(const fat12_geometry& g, const std::vector<fat12_node>& root, const std::string& label,
                 uint32_t serial, std::vector<uint8_t>* image, std::string* err);
