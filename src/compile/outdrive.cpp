// outdrive.cpp - the @GETOUTDRIVE block (a menu of the existing drives) and
// the disk-type question that follows it (hard disk or floppies).
#include <cstdio>
#include <string>
#include <vector>

#include "compile/compile.h"
#include "compile/display.h"
#include "control/error.h"
#include "control/session.h"
#include "dos.h"
#include "machine.h"
#include "script/token.h"
#include "ui/dialog.h"
#include "ui/screen.h"

enum {
  MAX_DRIVE_ENTRIES = 27,            // room in the drive menu
  FLOPPY_LIMIT = 1474560,            // the largest disk proposed as a floppy
};

// One "Drive %c:" entry per existing drive, in drive order.
static std::vector<char*> drive_entries(const uint8_t* table) {
  std::vector<char*> entries;
  for (int n = 0; n < 100 && entries.size() < MAX_DRIVE_ENTRIES; n++) {
    if (!table[n]) continue;
    char* e = static_cast<char*>(s_calloc(11, 1, "get_out_drive"));
    snprintf(e, 11, "Drive %c:", 'A' + n);
    entries.push_back(e);
  }
  return entries;
}

// The entry highlighted first: the default drive's own entry.  (Counting
// entries from A as drive numbers would miss it when a drive letter is unused.)
static int first_entry(const std::vector<char*>& entries, char def) {
  int last = int(entries.size()) - 1;
  for (int i = 0; i <= last; i++)
    if (def && entries[size_t(i)][6] == def) return i;
  int initial = def >= 'A' ? def - 'A' : 0;
  return initial > last ? last : initial;
}

void get_out_drive(int handle, project* p) {
  char def = outdrive_blocks == 0 ? p->out_drive : p->out_drive2;
  const uint8_t* table = drive_table();
  const display_block block{T_ENDOUTDRIVE, 0, true, false, 0};
  display_text(handle, p, block, nullptr);  // a @PROMPT here is read and not shown

  std::vector<char*> entries = drive_entries(table);
  int last = int(entries.size()) - 1;
  int rows = (last < 10 ? last : 10) + 1;
  int initial = first_entry(entries, def);
  std::vector<std::string> names;  // each entry's drive letter, as an answer names it
  for (char* e : entries) names.emplace_back(1, e[6]);
  int sel = given_answers ? given_answers->choose(T_GETOUTDRIVE, last + 1, initial, entries.data(), name_list(names).data())
                          : 0;
  if (!given_answers || given_answers->shown)
    sel = pick_list_boxed(entries.data(), 5, 34, 5 + rows - 1, 45, last, initial);
  if (sel < 0) abort_install();
  char letter = entries[sel][6];
  if (outdrive_blocks == 0) p->out_drive = letter;
  else p->out_drive2 = letter;
  outdrive_blocks++;
  vclear();
}

static const char* const out_types[] = {"Hard Disk", "Floppy Disk"};
static const char* const out_type_names[] = {"hard", "floppy"};

// The disk-type menu with its explanation; the chosen entry, or -1 for Esc.
static int ask_out_type(int def) {
  set_cursor(2, 22);
  vputs("  Please select the output disk type:");
  set_cursor(10, 1);
  vputs("  If you are installing onto a hard disk, RAM disk, or other NON-REMOVABLE\n");
  vputs("  disk please select \"Hard Disk\".  If you are installing onto a 5.25\"\n");
  vputs("  floppy diskette, 3.5\" microfloppy diskette, or other REMOVABLE disk\n");
  vputs("  please select \"Floppy Disk\".");
  return pick_list_boxed(out_types, 5, 33, 6, 47, 1, def);
}

// Creates and deletes the probe file, asking for a disk until it can be written.
static void probe_out_drive(const project* p, char drive) {
  char probe[20];
  snprintf(probe, sizeof probe, "%c:\\12345678.123", drive);
  // The probe is a change of the drive: the undo record begins before it.
  machine_record_begin(p->name, p->version);
  machine_record_file(probe, "");
  int h;
  while ((h = dos_open(probe, DOS_WRONLY | DOS_APPEND | DOS_CREAT)) < 0) {
    if (const char* err = error_text()) {
      wputs(msg_win, "%s", err);
      wputs(msg_win, " ");
    }
    wputs(msg_win, "Please place a blank formatted disk in drive %c:", drive);
    wputs(msg_win, " ");
    wputs(msg_win, "%s", "Press the [Esc] key to abort, any other key to continue...");
    show_and_wait(msg_win);
  }
  dos_close(h);
  dos_unlink(probe);
}

void get_out_type(project* p) {
  if (!p->out_drive) fatal("%s", "Invalid output drive letter");
  vclear();
  probe_out_drive(p, p->out_drive);
  p->out_free = disk_free(p->out_drive);
  p->out_size = disk_size(p->out_drive);
  int def = p->out_size <= FLOPPY_LIMIT ? 1 : 0;

  int sel = given_answers ? given_answers->choose(T_HARDDISK, 2, def, out_types, out_type_names) : 0;
  if (!given_answers || given_answers->shown) sel = ask_out_type(def);
  if (sel < 0) abort_install();
  if (sel == 1) p->flags |= PF_REMOVABLE;
  else p->flags &= uint16_t(~PF_REMOVABLE);
  vclear();
  out_type_known = true;
}
