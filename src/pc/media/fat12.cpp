// fat12.cpp - FAT12 diskette images read into trees and built from them.
//
// Format notes.  An image is a run of 512-byte sectors:
//   reserved sectors  the boot sector first: a jump, an 8-byte OEM name, the
//                     BIOS parameter block (offsets 11-35: bytes per sector,
//                     sectors per cluster, reserved sectors, FAT copies, root
//                     entries, total sectors (16-bit, or 0 and the 32-bit
//                     count at 32), media byte, sectors per FAT, sectors per
//                     track, heads, hidden sectors), the extended block (36:
//                     drive 0, 38: 29h, 39: serial, 43: label, 54: "FAT12   "),
//                     boot code, and 55h AAh at 510
//   FAT copies        12 bits per cluster, two entries in three bytes (entry n
//                     at byte n*3/2: the low 12 bits of the little-endian
//                     word when n is even, the high 12 bits when odd); entry
//                     0 is F00h|media, entry 1 FFFh; 0 is free, FF7h bad,
//                     FF8h-FFFh the end of a chain
//   root directory    root entries x 32 bytes
//   data area         clusters numbered from 2
// A directory entry: name (8, blank-padded; a first byte 05h stands for E5h,
// E5h marks a deleted entry, 00h the end), extension (3), attribute, 10
// bytes the old DOS leaves zero (the NT case byte, creation time and date at
// 14 and 16, access date at 18), time, date, first cluster, size.  Attribute 0Fh marks a long-name
// piece, 08h the volume label.  A subdirectory starts with "." (itself) and
// ".." (its parent, 0 for the root).  FAT12 holds fewer than 4085 clusters.
#include "fat12.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace {

enum : uint32_t { SECTOR = 512, ENTRY = 32, MAX_CLUSTERS = 4084, MAX_DEPTH = 32 };
enum : uint16_t { FAT_END = 0xFFF, FAT_BAD = 0xFF7, FAT_LAST_MIN = 0xFF8 };
enum : uint8_t { A_RDONLY = 0x01, A_LABEL = 0x08, A_DIR = 0x10, A_LFN = 0x0F };

// The standard diskettes: size, sectors per track, heads, cluster sectors,
// root entries, FAT sectors, media byte.  1680K is the DMF layout of
// distribution diskettes (21 sectors a track, 2 KB clusters, a root of one
// sector), as `mformat -t 80 -h 2 -s 21 -c 4 -r 1` makes it.
struct standard {
  uint32_t kbytes;
  uint16_t spt, heads;
  uint8_t spc;
  uint16_t root, fat;
  uint8_t media;
};
const standard standards[] = {
    {360, 9, 2, 2, 112, 2, 0xFD},
    {720, 9, 2, 2, 112, 3, 0xF9},
    {1200, 15, 2, 1, 224, 7, 0xF9},
    {1440, 18, 2, 1, 224, 9, 0xF0},
    {1680, 21, 2, 4, 16, 3, 0xF0},
    {2880, 36, 2, 2, 240, 9, 0xF0},
};

// Shown when someone boots from the diskette.
const char boot_message[] = "This is not a bootable disk.\r\n";

uint16_t get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t get32(const uint8_t* p) { return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24); }
void put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  put16(p, v);
  put16(p + 2, v >> 16);
}

uint32_t root_sectors(const fat12_geometry& g) { return (uint32_t(g.root_entries) * ENTRY + SECTOR - 1) / SECTOR; }
uint32_t root_start(const fat12_geometry& g) { return g.reserved + uint32_t(g.fats) * g.fat_sectors; }
uint32_t data_start(const fat12_geometry& g) { return root_start(g) + root_sectors(g); }

uint16_t fat_get(const uint8_t* fat, uint32_t n) {
  uint16_t w = get16(fat + n * 3 / 2);
  return n & 1 ? uint16_t(w >> 4) : uint16_t(w & 0xFFF);
}

void fat_put(uint8_t* fat, uint32_t n, uint16_t v) {
  uint8_t* p = fat + n * 3 / 2;
  uint16_t w = get16(p);
  w = n & 1 ? uint16_t((w & 0x000F) | (v << 4)) : uint16_t((w & 0xF000) | (v & 0xFFF));
  put16(p, w);
}

bool refused_char(unsigned char c) {
  return c < 0x20 || c == 0x7F || std::strchr(" \"*+,./:;<=>?[\\]|", c) != nullptr || (c >= 'a' && c <= 'z');
}

// The 11 bytes of an entry's name field, from "NAME.EXT".
void name_field(const std::string& name, uint8_t* out) {
  std::memset(out, ' ', 11);
  size_t dot = name.find('.');
  std::string base = name.substr(0, dot), ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  std::memcpy(out, base.data(), base.size());
  std::memcpy(out + 8, ext.data(), ext.size());
  if (out[0] == 0xE5) out[0] = 0x05;
}

// "NAME.EXT" from an entry's name field.
std::string field_name(const uint8_t* f) {
  std::string base(reinterpret_cast<const char*>(f), 8), ext(reinterpret_cast<const char*>(f + 8), 3);
  if (!base.empty() && uint8_t(base[0]) == 0x05) base[0] = char(0xE5);
  base.erase(base.find_last_not_of(' ') + 1);
  ext.erase(ext.find_last_not_of(' ') + 1);
  return ext.empty() ? base : base + "." + ext;
}

// ---- Reading ------------------------------------------------------------------

struct reader {
  const std::vector<uint8_t>& img;  // the image
  fat12_geometry g;                 // its layout
  const uint8_t* fat = nullptr;     // the first FAT copy
  uint32_t clusters = 0;            // data clusters
  uint32_t cbytes = 0;              // bytes per cluster
  std::string err;                  // what is wrong, once something is
};

// The clusters of the chain from first; false (with r->err) for a chain
// that leaves the disk, meets a free or bad cluster, or runs in a circle.
bool chain(reader* r, uint32_t first, std::vector<uint32_t>* out) {
  out->clear();
  for (uint32_t c = first;;) {
    if (c < 2 || c >= r->clusters + 2 || out->size() > r->clusters) {
      r->err = "a cluster chain is damaged";
      return false;
    }
    out->push_back(c);
    uint16_t next = fat_get(r->fat, c);
    if (next >= FAT_LAST_MIN) return true;
    if (next == FAT_BAD || next < 2) {
      r->err = "a cluster chain is damaged";
      return false;
    }
    c = next;
  }
}

const uint8_t* cluster_at(const reader& r, uint32_t c) {
  return r.img.data() + (size_t(data_start(r.g)) + size_t(c - 2) * r.g.sectors_per_cluster) * SECTOR;
}

bool read_dir(reader* r, const uint8_t* p, size_t bytes, int depth, std::vector<fat12_node>* out,
              std::string* label);

// The entries of a subdirectory that starts at cluster first.
bool read_subdir(reader* r, uint32_t first, int depth, std::vector<fat12_node>* out) {
  if (depth > int(MAX_DEPTH)) {
    r->err = "directories nested too deep";
    return false;
  }
  std::vector<uint32_t> cl;
  if (!chain(r, first, &cl)) return false;
  std::vector<uint8_t> bytes;
  for (uint32_t c : cl) bytes.insert(bytes.end(), cluster_at(*r, c), cluster_at(*r, c) + r->cbytes);
  return read_dir(r, bytes.data(), bytes.size(), depth, out, nullptr);
}

bool read_dir(reader* r, const uint8_t* p, size_t bytes, int depth, std::vector<fat12_node>* out,
              std::string* label) {
  std::set<std::string> seen;
  for (size_t at = 0; at + ENTRY <= bytes; at += ENTRY) {
    const uint8_t* e = p + at;
    if (e[0] == 0x00) break;
    uint8_t attr = e[11];
    if (e[0] == 0xE5 || (attr & 0x3F) == A_LFN) continue;
    if (attr & A_LABEL) {
      if (label && label->empty()) {
        *label = std::string(reinterpret_cast<const char*>(e), 11);
        label->erase(label->find_last_not_of(' ') + 1);
      }
      continue;
    }
    std::string name = field_name(e);
    if (name == "." || name == "..") continue;
    if (!fat12_name_ok(name)) {
      r->err = "an entry has a name DOS cannot use";
      return false;
    }
    if (!seen.insert(name).second) {
      r->err = "a directory holds " + name + " twice";
      return false;
    }
    fat12_node n;
    n.name = name;
    n.attrib = attr;
    n.time = get16(e + 22);
    n.date = get16(e + 24);
    uint32_t first = get16(e + 26);
    if (attr & A_DIR) {
      n.dir = true;
      if (first != 0 && !read_subdir(r, first, depth + 1, &n.children)) return false;
    } else {
      uint32_t size = get32(e + 28);
      if (size > 0) {
        std::vector<uint32_t> cl;
        if (!chain(r, first, &cl)) return false;
        if (uint64_t(cl.size()) * r->cbytes < size) {
          r->err = name + " is longer than its clusters";
          return false;
        }
        n.data.reserve(size);
        for (uint32_t c : cl) {
          uint32_t take = std::min<uint32_t>(r->cbytes, size - uint32_t(n.data.size()));
          n.data.insert(n.data.end(), cluster_at(*r, c), cluster_at(*r, c) + take);
          if (n.data.size() == size) break;
        }
      }
    }
    out->push_back(std::move(n));
  }
  return true;
}

// The layout from a boot sector; false with *err when it is no FAT12 one.
bool read_bpb(const std::vector<uint8_t>& img, fat12_geometry* g, std::string* err) {
  if (img.size() < SECTOR) {
    *err = "too short for a diskette image";
    return false;
  }
  const uint8_t* b = img.data();
  uint32_t total = get16(b + 19) ? get16(b + 19) : get32(b + 32);
  g->sectors_per_cluster = b[13];
  g->reserved = get16(b + 14);
  g->fats = b[16];
  g->root_entries = get16(b + 17);
  g->media = b[21];
  g->fat_sectors = get16(b + 22);
  g->sectors_per_track = get16(b + 24);
  g->heads = get16(b + 26);
  uint8_t spc = g->sectors_per_cluster;
  bool sane = get16(b + 11) == SECTOR && spc && !(spc & (spc - 1)) && g->reserved >= 1 && g->fats >= 1 &&
              g->root_entries > 0 && g->fat_sectors > 0 && total <= 0xFFFF &&
              uint64_t(total) * SECTOR <= img.size() && total > data_start(*g);
  g->sectors = uint16_t(total);
  if (!sane) {
    *err = "no FAT diskette image (its boot sector does not describe one)";
    return false;
  }
  uint32_t clusters = fat12_clusters(*g);
  if (clusters == 0 || clusters > MAX_CLUSTERS) {
    *err = "not a FAT12 diskette image";
    return false;
  }
  if ((clusters + 2) * 3 / 2 + 1 > uint32_t(g->fat_sectors) * SECTOR) {
    *err = "the FAT is too small for the disk";
    return false;
  }
  return true;
}

// ---- Building ---------------------------------------------------------------------

struct builder {
  fat12_geometry g;
  std::vector<uint8_t>* img;  // the image being filled
  uint8_t* fat = nullptr;     // the first FAT copy in it
  uint32_t next = 2;          // first cluster not yet given out
  uint32_t cbytes = 0;        // bytes per cluster
};

uint8_t* cluster_ptr(builder* b, uint32_t c) {
  return b->img->data() + (size_t(data_start(b->g)) + size_t(c - 2) * b->g.sectors_per_cluster) * SECTOR;
}

// n consecutive clusters chained; their first, or 0 for none.
uint32_t take_clusters(builder* b, uint32_t n) {
  if (n == 0) return 0;
  uint32_t first = b->next;
  for (uint32_t i = 0; i < n; i++) fat_put(b->fat, first + i, i + 1 < n ? uint16_t(first + i + 1) : uint16_t(FAT_END));
  b->next += n;
  return first;
}

void put_entry(uint8_t* e, const std::string& field11, uint8_t attr, uint16_t date, uint16_t time,
               uint32_t first, uint32_t size) {
  std::memset(e, 0, ENTRY);
  std::memcpy(e, field11.data(), 11);
  e[11] = attr;
  // Creation and access dates as the modification's: DOSBox lists the
  // creation date.
  put16(e + 14, time);
  put16(e + 16, date);
  put16(e + 18, date);
  put16(e + 22, time);
  put16(e + 24, date);
  put16(e + 26, first);
  put32(e + 28, size);
}

std::string field_of(const std::string& name) {
  if (name == "." || name == "..") return name + std::string(11 - name.size(), ' ');
  uint8_t f[11];
  name_field(name, f);
  return std::string(reinterpret_cast<char*>(f), 11);
}

// Lays out the entries of one directory: their clusters given out and
// filled, their 32-byte entries appended to *dir.
void place(builder* b, const std::vector<fat12_node>& entries, uint32_t self, std::vector<uint8_t>* dir) {
  for (const fat12_node& n : entries) {
    uint8_t e[ENTRY];
    if (n.dir) {
      uint32_t count = fat12_dir_clusters(b->g, n.children.size());
      uint32_t first = take_clusters(b, count);
      std::vector<uint8_t> sub(ENTRY * 2);
      put_entry(sub.data(), field_of("."), uint8_t(n.attrib | A_DIR), n.date, n.time, first, 0);
      put_entry(sub.data() + ENTRY, field_of(".."), uint8_t(n.attrib | A_DIR), n.date, n.time, self, 0);
      place(b, n.children, first, &sub);
      for (uint32_t i = 0; i < count; i++) {
        size_t from = size_t(i) * b->cbytes;
        size_t len = from < sub.size() ? std::min<size_t>(b->cbytes, sub.size() - from) : 0;
        if (len) std::memcpy(cluster_ptr(b, first + i), sub.data() + from, len);
      }
      put_entry(e, field_of(n.name), uint8_t(n.attrib | A_DIR), n.date, n.time, first, 0);
    } else {
      uint32_t count = fat12_file_clusters(b->g, n.data.size());
      uint32_t first = take_clusters(b, count);
      for (uint32_t i = 0; i < count; i++) {
        size_t from = size_t(i) * b->cbytes;
        std::memcpy(cluster_ptr(b, first + i), n.data.data() + from, std::min<size_t>(b->cbytes, n.data.size() - from));
      }
      put_entry(e, field_of(n.name), uint8_t(n.attrib & ~A_DIR), n.date, n.time, first, uint32_t(n.data.size()));
    }
    dir->insert(dir->end(), e, e + ENTRY);
  }
}

// Names and sizes checked over the whole tree before anything is laid out.
bool check_tree(const std::vector<fat12_node>& entries, int depth, std::string* err) {
  if (depth > int(MAX_DEPTH)) return *err = "directories nested too deep", false;
  std::set<std::string> seen;
  for (const fat12_node& n : entries) {
    if (!fat12_name_ok(n.name)) return *err = "\"" + n.name + "\" is no DOS 8.3 name", false;
    if (!seen.insert(n.name).second) return *err = "a directory holds " + n.name + " twice", false;
    if (!n.dir && n.data.size() > 0xFFFFFFFFu) return *err = n.name + " is too large", false;
    if (n.dir && !check_tree(n.children, depth + 1, err)) return false;
  }
  return true;
}

void boot_sector(const fat12_geometry& g, const std::string& label, uint32_t serial, uint8_t* b) {
  static const uint8_t code[] = {0xFA, 0x31, 0xC0, 0x8E, 0xD8, 0x31, 0xDB, 0xBE, 0x56, 0x7C, 0xAC, 0x84,
                                 0xC0, 0x74, 0x06, 0xB4, 0x0E, 0xCD, 0x10, 0xEB, 0xF5, 0xF4, 0xEB, 0xFD};
  b[0] = 0xEB;
  b[1] = 0x3C;
  b[2] = 0x90;
  std::memcpy(b + 3, "MSDOS5.0", 8);
  put16(b + 11, SECTOR);
  b[13] = g.sectors_per_cluster;
  put16(b + 14, g.reserved);
  b[16] = g.fats;
  put16(b + 17, g.root_entries);
  put16(b + 19, g.sectors);
  b[21] = g.media;
  put16(b + 22, g.fat_sectors);
  put16(b + 24, g.sectors_per_track);
  put16(b + 26, g.heads);
  b[38] = 0x29;
  put32(b + 39, serial);
  std::string l = label.empty() ? "NO NAME" : label;
  l.resize(11, ' ');
  std::memcpy(b + 43, l.data(), 11);
  std::memcpy(b + 54, "FAT12   ", 8);
  std::memcpy(b + 0x3E, code, sizeof code);
  std::memcpy(b + 0x56, boot_message, sizeof boot_message);
  b[510] = 0x55;
  b[511] = 0xAA;
}

bool label_ok(const std::string& l) {
  if (l.size() > 11) return false;
  for (unsigned char c : l)
    if (c != ' ' && refused_char(c)) return false;
  return true;
}

}  // namespace

bool fat12_format(uint64_t bytes, fat12_geometry* g) {
  for (const standard& s : standards) {
    if (bytes != uint64_t(s.kbytes) * 1024) continue;
    *g = fat12_geometry{};
    g->sectors = uint16_t(s.kbytes * 2);
    g->sectors_per_cluster = s.spc;
    g->root_entries = s.root;
    g->fat_sectors = s.fat;
    g->media = s.media;
    g->sectors_per_track = s.spt;
    g->heads = s.heads;
    return true;
  }
  return false;
}

uint32_t fat12_clusters(const fat12_geometry& g) {
  uint32_t start = data_start(g);
  return g.sectors > start && g.sectors_per_cluster ? (g.sectors - start) / g.sectors_per_cluster : 0;
}

uint32_t fat12_cluster_bytes(const fat12_geometry& g) { return uint32_t(g.sectors_per_cluster) * SECTOR; }

uint32_t fat12_file_clusters(const fat12_geometry& g, uint64_t bytes) {
  uint32_t c = fat12_cluster_bytes(g);
  return uint32_t((bytes + c - 1) / c);
}

uint32_t fat12_dir_clusters(const fat12_geometry& g, size_t entries) {
  uint32_t c = fat12_cluster_bytes(g);
  uint64_t n = (uint64_t(entries + 2) * ENTRY + c - 1) / c;
  return uint32_t(n ? n : 1);
}

uint64_t fat12_used(const fat12_geometry& g, const std::vector<fat12_node>& root) {
  uint64_t used = 0;
  for (const fat12_node& n : root)
    used += n.dir ? fat12_dir_clusters(g, n.children.size()) + fat12_used(g, n.children)
                  : fat12_file_clusters(g, n.data.size());
  return used;
}

bool fat12_name_ok(const std::string& name) {
  size_t dot = name.find('.');
  std::string base = name.substr(0, dot), ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  if (base.empty() || base.size() > 8 || ext.size() > 3 || (dot != std::string::npos && ext.empty()))
    return false;
  for (unsigned char c : base + ext)
    if (refused_char(c)) return false;
  return true;
}

bool fat12_read(const std::vector<uint8_t>& image, fat12_geometry* g, std::vector<fat12_node>* root,
                std::string* label, std::string* err) {
  reader r{image, {}, nullptr, 0, 0, ""};
  if (!read_bpb(image, &r.g, err)) return false;
  r.fat = image.data() + size_t(r.g.reserved) * SECTOR;
  r.clusters = fat12_clusters(r.g);
  r.cbytes = fat12_cluster_bytes(r.g);
  std::vector<fat12_node> entries;
  std::string vol;
  const uint8_t* rootp = image.data() + size_t(root_start(r.g)) * SECTOR;
  if (!read_dir(&r, rootp, size_t(r.g.root_entries) * ENTRY, 0, &entries, &vol)) {
    *err = r.err;
    return false;
  }
  *g = r.g;
  *root = std::move(entries);
  if (label) *label = vol;
  return true;
}

bool fat12_build(const fat12_geometry& g, const std::vector<fat12_node>& root, const std::string& label,
                 uint32_t serial, std::vector<uint8_t>* image, std::string* err) {
  uint32_t clusters = fat12_clusters(g);
  if (g.sectors_per_cluster == 0 || clusters == 0 || clusters > MAX_CLUSTERS ||
      (clusters + 2) * 3 / 2 + 1 > uint32_t(g.fat_sectors) * SECTOR)
    return *err = "not a FAT12 diskette layout", false;
  if (!label_ok(label)) return *err = "\"" + label + "\" is no volume label (11 characters DOS accepts)", false;
  if (!check_tree(root, 0, err)) return false;
  size_t root_count = root.size() + (label.empty() ? 0 : 1);
  if (root_count > g.root_entries)
    return *err = "the root directory holds " + std::to_string(g.root_entries) + " entries, not " +
                  std::to_string(root_count),
           false;
  uint64_t need = fat12_used(g, root);
  if (need > clusters) {
    uint64_t over = (need - clusters) * fat12_cluster_bytes(g);
    return *err = "the files need " + std::to_string(over) + " bytes more than the diskette holds", false;
  }
  image->assign(size_t(g.sectors) * SECTOR, 0);
  boot_sector(g, label, serial, image->data());
  builder b{g, image, image->data() + size_t(g.reserved) * SECTOR, 2, fat12_cluster_bytes(g)};
  fat_put(b.fat, 0, uint16_t(0xF00 | g.media));
  fat_put(b.fat, 1, FAT_END);
  std::vector<uint8_t> dir;
  if (!label.empty()) {
    std::string l = label;
    l.resize(11, ' ');
    uint8_t e[ENTRY];
    put_entry(e, l, A_LABEL, 0, 0, 0, 0);
    dir.insert(dir.end(), e, e + ENTRY);
  }
  place(&b, root, 0, &dir);
  if (!dir.empty()) std::memcpy(image->data() + size_t(root_start(g)) * SECTOR, dir.data(), dir.size());
  for (uint32_t k = 1; k < g.fats; k++)
    std::memcpy(b.fat + size_t(k) * g.fat_sectors * SECTOR, b.fat, size_t(g.fat_sectors) * SECTOR);
  return true;
}
