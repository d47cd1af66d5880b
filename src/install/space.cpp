// space.cpp - the output space check before any file is copied: the script's
// @REQUIRES figure against the free space, files to be replaced counting free.
#include <string>

#include "control/error.h"
#include "control/session.h"
#include "expand/fileops.h"
#include "install/install.h"
#include "machine.h"
#include "ui/dialog.h"
#include "ui/screen.h"

namespace {

// Adds the size of the record's existing output file; true once free covers need.
bool credit(const project* p, const file_rec* f, uint64_t* free, uint64_t need) {
  if (file_kind(f->flags) != KIND_LIBRARY && f->out_name) {
    long size = file_size(output_name(p, f).c_str());
    if (size > 0) *free += uint64_t(size);
  }
  return *free >= need;
}

// Walks every record, members before their library; true once free covers need.
bool credit_all(const project* p, uint64_t* free, uint64_t need) {
  for (const disk_rec* d = p->disks; d; d = d->next)
    for (const file_rec* f = d->files; f; f = f->next) {
      for (const file_rec* m = f->members; m; m = m->next)
        if (credit(p, m, free, need)) return true;
      if (credit(p, f, free, need)) return true;
    }
  return false;
}

}  // namespace

void check_space(project* p) {
  uint64_t free = disk_free(p->out_drive);
  uint64_t need = p->required;
  if (free < need) credit_all(p, &free, need);
  if (need <= free) return;
  const char* name = p->name ? p->name : "";
  wputs(msg_win, "The disk in output drive %c: does not have enough space to install", p->out_drive);
  wputs(msg_win, "%s.", name);
  wputs(msg_win, "%s", "");
  if (p->flags & PF_REMOVABLE) {
    wputs(msg_win, "Please place a disk with at least %lu bytes free in drive %c:", (unsigned long)need,
          p->out_drive);
    wputs(msg_win, "%s", "or press [Esc] to abort ...");
    show_and_wait(msg_win);
    // One chance: whatever disk is in the drive now is taken.
    p->out_free = disk_free(p->out_drive);
    p->out_size = disk_size(p->out_drive);
    return;
  }
  wputs(msg_win, "%s", "Since the output disk is non-removable, in order to install");
  wputs(msg_win, "%s you will have to 1) free up some space on this", name);
  wputs(msg_win, "%s", "disk, or 2) install onto another drive.");
  show_and_wait(msg_win);
  machine_log("end: not enough space on the output disk");
  terminate();
}
