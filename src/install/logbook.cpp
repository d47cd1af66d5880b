// logbook.cpp - the compile pass's answers for the PC's installation log,
// and the work they select for its progress figures.
#include "install/logbook.h"

#include <string>

#include "machine.h"

namespace {

void answer(const std::string& what, const std::string& value) {
  std::string line = "answer: " + what + " " + value;
  machine_log(line.c_str());
}

std::string text(const char* s) { return s ? s : ""; }

}  // namespace

void log_answers(const project* p) {
  answer("groups", p->groups && *p->groups ? p->groups : "(none asked)");
  std::string options;
  int block = 0;
  for (const option_node* o = p->options; o; o = o->next)
    options += (block++ ? ", " : "") + std::to_string(o->number);
  answer("options", options.empty() ? "(none asked)" : options);
  answer("output drive", p->out_drive ? std::string(1, p->out_drive) + ":" : "(none)");
  answer("disk type", (p->flags & PF_REMOVABLE) ? "floppy disks of " + std::to_string(p->out_size) + " bytes"
                                                : "hard disk");
  answer("subdirectory", p->subdir && *p->subdir ? text(p->subdir) : "\\");
  // Sizes are known now only where the script gives them (@SIZE); the
  // bytes count only when every file has one.
  uint32_t files = 0;
  uint64_t bytes = 0;
  bool sized = true;
  auto add = [&](const file_rec* f) {
    files++;
    bytes += f->size;
    sized = sized && f->size > 0;
  };
  for (const disk_rec* d = p->disks; d; d = d->next)
    for (const file_rec* f = d->files; f; f = f->next) {
      if (file_kind(f->flags) != KIND_LIBRARY) add(f);
      for (const file_rec* m = file_kind(f->flags) == KIND_LIBRARY ? f->members : nullptr; m; m = m->next) add(m);
    }
  machine_progress_total(files, sized ? bytes : 0);
}
