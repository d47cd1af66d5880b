// undo.cpp - the undo pass: removes what an installation wrote, as its
// record tells it, and gives back the start-up files it edited.
//
// A file goes only while it is still the one the installation wrote (same
// size and CRC); a file that was there before stays, since its old bytes
// were never kept.  A start-up file is given back only while it is still
// the text the installation wrote.  Every step can be run again: a second
// run after an interruption finds what is left and finishes it.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "control/error.h"
#include "control/session.h"
#include "expand/crc.h"
#include "expand/fileops.h"
#include "install/install.h"
#include "dos.h"
#include "machine.h"
#include "ui/dialog.h"
#include "ui/screen.h"

namespace {

// One file the installation wrote, as the record tells it.
struct planned_file {
  std::string path;      // its DOS path
  std::string disk;      // working disk label, "" on a fixed disk
  bool existed = false;  // it was there before the installation first wrote it
  bool done = false;     // the installation finished it (else a partial file)
  uint32_t size = 0;     // its size and CRC when finished
  uint16_t crc = 0;
};

// A start-up file the installation edited.
struct planned_startup {
  std::string path, bak;      // C:\AUTOEXEC.BAT and C:\AUTOEXEC.BAK
  std::string temp;           // C:\AUTOEXEC.$$$, the new text while it is written
  const undo_entry* before;   // the file before the edit
  const undo_entry* bak_then; // the backup before the edit
  const undo_entry* after;    // the text the installation wrote (nullptr: none kept)
};

struct undo_counts {
  unsigned removed = 0, dirs = 0, given_back = 0, kept = 0, not_found = 0;
};

struct undo_state {
  const undo_record* rec = nullptr;
  bool dry = false;  // a dry run: every step is listed too (taken on the overlays)
  undo_counts n;
};
undo_state un;

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return s;
}

// A line in the working area ("      Removing: C:\STARLITE\STAR.COM") and the
// same step in the PC's log.
void progress(const char* label, const std::string& path, const char* why = "") {
  vputs(label);
  vputs(path.c_str());
  vputs(why);
  vputs("\n");
  std::string verb = label;
  verb = verb.substr(verb.find_first_not_of(' '));
  verb.resize(verb.size() - 2);  // the colon and its blank
  for (char& c : verb) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
  std::string line = "undo: " + verb + " " + path + why;
  if (un.dry) machine_dry_list(line.c_str());  // the listing goes to the log as well
  else machine_log(line.c_str());
}

void ask_retry(const std::string& message) {
  const char* text = error_text();
  wputs(retry_win, "%s", text ? text : "");
  wputs(retry_win, "%s", message.c_str());
  retry_or_abort(retry_win);
}

// The whole file through the DOS services; false when it is not there.
bool read_file(const std::string& path, std::string* bytes, uint32_t* date_time = nullptr) {
  if (!file_exists(path.c_str())) return false;
  int h = s_open(path.c_str(), DOS_RDONLY);
  bytes->clear();
  char buf[4096];
  for (long got; (got = s_read(buf, sizeof buf, h)) > 0;) bytes->append(buf, size_t(got));
  if (date_time) *date_time = get_ftime(h);
  s_close(h);
  return true;
}

uint16_t crc_of(const std::string& bytes) {
  return crc_update(CRC_START, reinterpret_cast<const uint8_t*>(bytes.data()), unsigned(bytes.size()));
}

void remove_file(const std::string& path) {
  while (dos_unlink(path.c_str()) != 0) ask_retry("Unable to remove file: " + path);
}

// Writes the bytes as the file, with its old date.
void write_back(const std::string& path, const std::string& bytes, uint32_t date_time) {
  int h = s_open(path.c_str(), DOS_WRONLY | DOS_CREAT | DOS_TRUNC);
  for (size_t at = 0; at < bytes.size();) {
    unsigned part = unsigned(std::min<size_t>(bytes.size() - at, 16384));
    long n = s_write(bytes.data() + at, part, h);
    if (n > 0) at += size_t(n);  // a short write goes on after what it wrote
    if (n != long(part)) ask_retry("Unable to write file: " + path);
  }
  while (set_ftime(h, uint16_t(date_time), uint16_t(date_time >> 16)) != 0)
    ask_retry("Unable to change time/date information: " + path);
  s_close(h);
}

// ---- The plan, from the record ---------------------------------------------------

// The files in the order first written; a file's first line tells whether
// it was there before, its last "done" line what it became.
std::vector<planned_file> plan_files(const undo_record* r) {
  std::vector<planned_file> out;
  std::map<std::string, size_t> at;  // upper-case path and disk -> index in out
  for (const undo_entry& e : r->entries) {
    if (e.kind != "file" && e.kind != "done") continue;
    std::string key = upper(e.path) + '\n' + e.disk;
    auto it = at.find(key);
    if (e.kind == "file" && it == at.end()) {
      at[key] = out.size();
      out.push_back({e.path, e.disk, e.existed});
    } else if (e.kind == "done" && it != at.end()) {
      planned_file& f = out[it->second];
      f.done = true, f.size = e.size, f.crc = e.crc;
    }
  }
  return out;
}

// Each start-up file the edits kept (the backups are kept beside them): its
// first keep is the file before the edit, its last one, when there are two,
// the text the edit wrote.
std::vector<planned_startup> plan_startup(const undo_record* r) {
  std::vector<planned_startup> out;
  auto keeps = [&](const std::string& path, const undo_entry** last) -> const undo_entry* {
    const undo_entry* first = nullptr;
    for (const undo_entry& e : r->entries)
      if (e.kind == "keep" && upper(e.path) == upper(path)) (first ? *last : first) = &e;
    return first;
  };
  // Only the root's two start-up files are ever written back from a record.
  auto startup_file = [](const std::string& path) {
    std::string name = path.size() > 3 && path[1] == ':' && path[2] == '\\' ? upper(path.substr(3)) : "";
    return name == "AUTOEXEC.BAT" || name == "CONFIG.SYS";
  };
  for (const undo_entry& e : r->entries) {
    const undo_entry* after = nullptr;
    if (e.kind != "keep" || !startup_file(e.path) || keeps(e.path, &after) != &e) continue;
    std::string base = e.path.substr(0, e.path.rfind('.'));
    const undo_entry* ignored = nullptr;
    out.push_back({e.path, base + ".BAK", base + ".$$$", &e, keeps(base + ".BAK", &ignored), after});
  }
  return out;
}

bool disk_done(const std::string& label) {
  for (const undo_entry& e : un.rec->entries)
    if (e.kind == "undone" && e.path == "disk " + label) return true;
  return false;
}

// ---- Working disks --------------------------------------------------------------

// The working disk in the drive carries this label in its DISK.ID.
bool is_disk(char drive, const std::string& label) {
  std::string path = std::string(1, drive) + ":\\DISK.ID";
  int h = dos_open(path.c_str(), DOS_RDONLY);
  if (h < 0) {
    error_text();  // a drive without a disk: asked for below
    return false;
  }
  std::string text;
  char buf[512];
  for (long got; text.size() < 4096 && (got = dos_read(h, buf, sizeof buf)) > 0;) text.append(buf, size_t(got));
  dos_close(h);
  std::vector<std::string> lines;
  size_t at = 0;
  while (lines.size() < 3 && at <= text.size()) {
    size_t nl = text.find('\n', at);
    std::string line = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    while (!line.empty() && (line.back() == '\r' || line.back() == 0x1A)) line.pop_back();
    lines.push_back(line);
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  return lines.size() == 3 && upper(lines[0]) == upper(un.rec->product) && upper(lines[1]) == upper(un.rec->version) &&
         upper(lines[2]) == upper(label);
}

void ready_disk(char drive, const std::string& label) {
  seek_disk(drive, un.rec->product.c_str(), un.rec->version.c_str(), label.c_str(), true, false);
  while (!is_disk(drive, label)) {
    wputs(msg_win, "%s", "Please place the working disk labeled");
    wputs(msg_win, "\"%s\" in drive %c:", label.c_str(), drive);
    wputs(msg_win, "%s", "Press the [Esc] key to abort, any other key to continue...");
    show_and_wait(msg_win);
  }
}

// ---- Files, directories, start-up files ---------------------------------------------

void undo_file(const planned_file& f) {
  std::string bytes;
  if (!read_file(f.path, &bytes)) {
    if (f.done) {  // a partial file or TEMP.$$$ the installation removed itself is no news
      progress("     Not found: ", f.path);
      un.n.not_found++;
    }
    return;
  }
  if (f.existed) {
    progress("       Keeping: ", f.path, " (there before: cannot be restored)");
    un.n.kept++;
  } else if (f.done && (bytes.size() != f.size || crc_of(bytes) != f.crc)) {
    progress("       Keeping: ", f.path, " (changed since the installation)");
    un.n.kept++;
  } else {
    progress("      Removing: ", f.path);
    remove_file(f.path);
    un.n.removed++;
  }
}

// Removes a directory the installation made; one that still holds files
// stays.  A disk error (write protection) gets Retry/Abort.
void remove_dir(const std::string& path) {
  // DOS never removes a drive's current directory: stand at the root.
  if (path.size() > 2) dos_chdir((path.substr(0, 2) + "\\").c_str());
  for (;;) {
    if (dos_rmdir(path.c_str()) == 0) {
      progress("      Removing: ", path);
      un.n.dirs++;
      return;
    }
    const char* text = error_text();
    if (!text) break;
    wputs(retry_win, "%s", text);
    wputs(retry_win, "%s", ("Unable to remove directory: " + path).c_str());
    retry_or_abort(retry_win);
  }
  progress("       Keeping: ", path, " (not empty)");
  un.n.kept++;
}

// The directories in the reverse order of making, so a level goes before
// the one that holds it.
void undo_dirs(const std::string& disk) {
  const std::vector<undo_entry>& es = un.rec->entries;
  for (size_t i = es.size(); i-- > 0;)
    if (es[i].kind == "dir" && es[i].disk == disk && dos_getattr(es[i].path.c_str()) >= 0) remove_dir(es[i].path);
}

// The files and directories of one disk; its DISK.ID goes last, since it is
// what tells the disk apart.
void undo_disk(const std::vector<planned_file>& files, const std::string& disk) {
  char drive = 0;
  for (const planned_file& f : files)
    if (f.disk == disk && !drive) drive = f.path[0];
  if (!disk.empty()) {
    if (disk_done(disk)) return;
    ready_disk(drive, disk);
  }
  std::string id = std::string(1, drive) + ":\\DISK.ID";
  for (const planned_file& f : files)
    if (f.disk == disk && (disk.empty() || upper(f.path) != id)) undo_file(f);
  undo_dirs(disk);
  if (disk.empty()) return;
  for (const planned_file& f : files)
    if (f.disk == disk && upper(f.path) == id) undo_file(f);
  machine_undo_done(("disk " + disk).c_str());
}

// Gives back one start-up file while it is the text the installation wrote:
// the backup it kept becomes the file again (or the file goes, when the
// installation made it), and an older backup it replaced comes back.
void undo_startup(const planned_startup& s) {
  std::string now, bak;
  bool present = read_file(s.path, &now);
  bool bak_present = read_file(s.bak, &bak);
  const undo_entry& before = *s.before;
  // The edit backs up a file with text in it; a missing or empty one it
  // writes in place.
  bool backed_up = before.existed && !before.bytes.empty();
  bool given_back = before.existed ? present && now == before.bytes : !present;
  // What the edit wrote, or, when it was cut off, a file it was writing in place.
  bool written = present && (s.after ? now == s.after->bytes : !backed_up);
  // Cut off between the file and its backup: the backup is the old file.
  bool midway = !present && backed_up && bak_present && bak == before.bytes;
  if (!given_back) {
    if (!written && !midway) {
      progress("       Keeping: ", s.path, " (changed since the installation)");
      un.n.kept++;
      return;
    }
    if (!before.existed) {
      progress("      Removing: ", s.path);
      remove_file(s.path);
    } else {
      progress("     Restoring: ", s.path);
      if (backed_up && bak_present && bak == before.bytes) {
        if (present) remove_file(s.path);
        while (dos_rename(s.bak.c_str(), s.path.c_str()) != 0)
          ask_retry("Unable to rename " + s.bak + " to " + s.path);
      } else {
        write_back(s.path, before.bytes, before.date_time);
      }
    }
    un.n.given_back++;
  }
  // The new text an edit that was cut off was writing.
  if (file_exists(s.temp.c_str())) {
    progress("      Removing: ", s.temp);
    remove_file(s.temp);
    un.n.removed++;
  }
  // The backup the edit replaced (a run cut off while writing it back
  // leaves other bytes or another date).
  uint32_t bak_date = 0;
  bak_present = read_file(s.bak, &bak, &bak_date);
  const undo_entry* old = s.bak_then;
  if (backed_up && old && old->existed && (!bak_present || bak != old->bytes || bak_date != old->date_time)) {
    progress("     Restoring: ", s.bak);
    write_back(s.bak, old->bytes, old->date_time);
  }
}

void summary() {
  if (un.dry) wputs(msg_win, "%s", "Dry run: nothing was changed.  The undo would do this:");
  wputs(msg_win, "Removed: %u files, %u directories", un.n.removed, un.n.dirs);
  wputs(msg_win, "Given back: %u start-up files", un.n.given_back);
  wputs(msg_win, "Kept: %u (see the list)", un.n.kept);
  wputs(msg_win, "Not found: %u files", un.n.not_found);
  std::string line = "end: undo complete: " + std::to_string(un.n.removed) + " files and " +
                     std::to_string(un.n.dirs) + " directories removed, " + std::to_string(un.n.given_back) +
                     " start-up files given back, " + std::to_string(un.n.kept) + " kept, " +
                     std::to_string(un.n.not_found) + " not found";
  machine_log(line.c_str());
  machine_report_complete();  // --exit-status: an undo that got here completed
  show_and_wait(msg_win);
}

}  // namespace

void undo_install(const undo_record* r) {
  un = undo_state{};
  un.rec = r;
  un.dry = machine_dry_run();
  wputs(ask_win, "Remove %s version %s,", r->product.c_str(), r->version.c_str());
  wputs(ask_win, "installed %s, from this computer (Y/N)?", r->when.c_str());
  if (!ask_yes_no(ask_win)) {
    machine_log("end: undo not wanted");
    terminate();
  }
  vputs("\nRemoving ");
  vputs(r->product.c_str());
  vputs(" - Please Wait . . .\n");
  std::vector<planned_file> files = plan_files(r);
  std::vector<std::string> disks{""};
  for (const planned_file& f : files)
    if (!f.disk.empty() && std::find(disks.begin(), disks.end(), f.disk) == disks.end()) disks.push_back(f.disk);
  for (const std::string& d : disks) undo_disk(files, d);
  for (const planned_startup& s : plan_startup(r)) undo_startup(s);
  dos_putc(1, 7);
  summary();
}
