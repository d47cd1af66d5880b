// preview.cpp - the dry run of the installation pass: every file that would
// be written, with its size, date and disk, the directories it needs and the
// working disks, as lines of the PC's listing; nothing is written.
#include "install/preview.h"

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "expand/expand.h"
#include "expand/fileops.h"
#include "expand/writer.h"
#include "install/install.h"
#include "dos.h"
#include "machine.h"
#include "text.h"

namespace {

struct preview_state {
  std::map<const file_rec*, std::string> from;  // pending entry -> label of its distribution disk
  bool open = false;                 // the head entry's file would be open, as the writer keeps it
  std::vector<uint8_t> stored;       // compressed bytes of the entry being taken
  std::set<std::string> dirs;        // directories made in this run (upper case, by working disk)
  std::map<std::string, uint64_t> sizes;  // files written in this run: their size then
  std::string working;               // working disk last listed
  std::map<std::string, std::string> ids;  // labels given to media: drive letter and medium
};
preview_state pv;

void list(const std::string& line) { machine_dry_list(line.c_str()); }

// "1992-06-01 12:00:00" of a DOS date (high half) and time (low half).
std::string dos_date_text(uint32_t dt) {
  unsigned d = dt >> 16, t = dt & 0xFFFF;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u", 1980 + (d >> 9), (d >> 5) & 15, d & 31, t >> 11,
                (t >> 5) & 63, (t & 31) * 2);
  return buf;
}

std::string medium_key(char drive) {
  return std::string(1, drive) + ":" + std::to_string(machine_inserted(drive));
}

// Lists each directory of the path that is not there and not made before.
void note_dirs(const project* p, const std::string& path) {
  size_t colon = path.size() >= 2 && path[1] == ':' ? 2 : 0;
  std::string drive = colon ? path.substr(0, 2) : std::string(1, p->out_drive) + ":";
  std::string where = (p->flags & PF_REMOVABLE) ? pv.working + "|" : "";
  size_t end = path.find_last_of('\\');
  if (end == std::string::npos || end <= colon) return;
  for (size_t at = path.find('\\', colon + 1); at != std::string::npos && at <= end; at = path.find('\\', at + 1)) {
    std::string dir = drive + path.substr(colon, at - colon);
    std::string key = where + upper_text(dir);
    if (pv.dirs.count(key)) continue;
    int a = dos_getattr(dir.c_str());
    if (a >= 0 && (a & DOS_ATTR_DIR)) continue;
    pv.dirs.insert(key);
    list("directory: " + dir);
  }
}

void list_file(const project* p, const file_rec* e, const std::string& name) {
  std::string key = upper_text(name);
  uint64_t size = e->size;
  if (e->flags & FR_APPEND) {
    auto it = pv.sizes.find(key);
    long now = it == pv.sizes.end() ? file_size(name.c_str()) : 0;
    size += it != pv.sizes.end() ? it->second : now > 0 ? uint64_t(now) : 0;
  }
  pv.sizes[key] = size;
  auto from = pv.from.find(e);
  std::string line = "file: " + name + ", " + std::to_string(size) + " bytes, " + dos_date_text(e->date_time) +
                     ", from \"" + (from == pv.from.end() ? "" : from->second) + "\"";
  if (e->flags & FR_DECOMPRESS) line += ", expanded";
  if (e->flags & FR_APPEND) line += ", appended";
  if (p->flags & PF_REMOVABLE) line += ", on \"" + pv.working + "\"";
  list(line);
  machine_log_file(name.c_str(), e->size, "listed");  // the progress figures move on
}

}  // namespace

void preview_reset() { pv = preview_state{}; }

void preview_input(const file_rec* entry, const disk_rec* d) {
  if (!machine_dry_run()) return;  // only a dry run lists where its files came from
  pv.from[entry] = d && d->label ? d->label : "";
}

void preview_flush(project* p, file_rec* head) {
  for (file_rec* entry = head; entry && (entry->data || (entry->flags & FR_SKIPPED) || entry->stored_size == 0);
       entry = entry->next) {
    esc_poll();
    if ((entry->flags & (FR_COMPLETE | FR_SKIPPED)) || file_kind(entry->flags) == KIND_LIBRARY) {
      pv.open = false;
      continue;
    }
    std::string name = output_name(p, entry);
    bool packed = entry->flags & FR_DECOMPRESS;
    if (entry->bytes_written == 0 || !pv.open) {
      if (p->flags & PF_REMOVABLE) ready_out_disk(p, entry);  // asked for as the writer asks
      pv.open = true;
      if (entry->bytes_written == 0) {
        note_dirs(p, name);
        pv.stored.clear();
      }
    }
    uint32_t n = entry->bytes_read - entry->bytes_written;
    if (packed && n > 0 && entry->data) pv.stored.insert(pv.stored.end(), entry->data, entry->data + n);
    entry->bytes_written += n;
    entry->data = nullptr;
    if (entry->bytes_written < entry->stored_size) {
      if (p->out_drive == p->in_drive) pv.open = false;
      return;
    }
    entry->flags |= FR_COMPLETE;
    pv.open = false;
    if (packed) expand_check(entry, pv.stored, entry->crc);
    pv.stored.clear();
    pv.stored.shrink_to_fit();
    list_file(p, entry, name);
  }
}

void preview_working_disk(project* p, const std::string& label) {
  if (label == pv.working) return;
  pv.working = label;
  list("working disk: " + std::string(1, p->out_drive) + ": \"" + label + "\"");
}

void preview_disk_id(project* p, const char* label) {
  std::string l = label ? label : "";
  pv.ids[medium_key(p->out_drive)] = l;
  size_t bytes = 0;
  for (const char* s : {(const char*)p->name, (const char*)p->version, label}) bytes += std::string(s ? s : "").size() + 2;
  list("file: " + std::string(1, p->out_drive) + ":\\DISK.ID, " + std::to_string(bytes) +
       " bytes, the working disk's identification \"" + l + "\"");
}

const char* preview_disk_label(char drive) {
  auto it = pv.ids.find(medium_key(drive));
  return it == pv.ids.end() ? nullptr : it->second.c_str();
}
