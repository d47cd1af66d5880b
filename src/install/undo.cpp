// undo.cpp - the undo pass: removes what an installation wrote, as its
// record tells it, and gives back the start-up files it edited.
//
// Nothing goes or is written over unless it is exactly what the
// installation left: a file by its size, SHA-256 and host time (or, for a
// part of one that a run cut off, the very host file the run made), a
// start-up file by its bytes and host time.  Nothing is reached through a
// link.  Every write-back is whole or not at all, and every step can be run
// again: a second run after an interruption finds what is left and ends it.
#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "control/error.h"
#include "control/session.h"
#include "expand/fileops.h"
#include "install/install.h"
#include "dos.h"
#include "dostime.h"
#include "machine.h"
#include "ui/dialog.h"
#include "ui/screen.h"

namespace {

// One file the installation wrote, as the record tells it.
struct planned_file {
  std::string path;                 // its DOS path
  std::string disk;                 // working disk label, "" on a fixed disk
  bool existed = false;             // it was there before the installation first wrote it
  const undo_entry* done = nullptr; // its identity when last finished
  std::vector<const undo_entry*> made;  // the host files the run made at its name
  bool made_since = false;          // one was made since its last "file" line
  bool cut = false;                 // written again after its last "done" (or never finished)
};

// A start-up file the installation edited, with its backup and the name
// its new text is written under: as each was before, and what was written.
struct planned_startup {
  std::string path[3];                    // C:\AUTOEXEC.BAT, .BAK, .$$$
  const undo_entry* before[3] = {};       // each before the edit (nullptr: not kept)
  const undo_entry* text = nullptr;       // the text the edit wrote
  const undo_entry* after = nullptr;      // the file once written (its host time)
  std::vector<const undo_entry*> made[3]; // host files the run made at each name
};
enum { NAME = 0, BAK = 1, TEMP = 2 };

struct undo_counts {
  unsigned removed = 0, dirs = 0, given_back = 0, kept = 0, not_found = 0, passed = 0;
  unsigned open = 0;  // records left open by a step that could not be done
  std::map<std::string, unsigned> kept_by;  // reason -> items
};

struct undo_state {
  const undo_record* rec = nullptr;
  bool dry = false;  // a dry run: every step is taken on the overlays
  undo_counts n;
  // What the working disk being undone keeps, for its record: a later run
  // that passes over the disk as done still tells it.
  std::vector<std::pair<std::string, std::string>> disk_kept;
  bool failed = false;  // a step could not be done: the record stays open for another run
};
undo_state un;

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return s;
}

// A step done: its line in the working area and the same in the PC's log
// and in the list the user gets after the screen.
void told(const char* label, const std::string& path, const std::string& line) {
  vputs(label);
  vputs(path.c_str());
  vputs("\n");
  machine_list(("undo: " + line).c_str());
}

void removed(const std::string& path, bool dir) {
  told("       Removed: ", path, "removed " + path);
  (dir ? un.n.dirs : un.n.removed)++;
}

void kept(const std::string& path, const std::string& why) {
  vputs("       Keeping: ");
  vputs(path.c_str());
  vputs(" (");
  vputs(why.c_str());
  vputs(")\n");
  machine_list(("undo: kept " + path + " (" + why + ")").c_str());
  un.n.kept++;
  un.n.kept_by[why]++;
  un.disk_kept.push_back({path, why});
}

// A kept item as the record holds it with its disk's "done" mark.
std::string kept_mark(const std::string& disk, const std::string& path, const std::string& why) {
  return "kept\n" + disk + "\n" + path + "\n" + why;
}

// The reason a DOS call failed, in words, for a box that must state one.
std::string failure_text() {
  if (const char* text = error_text()) return text;
  switch (dos_errno) {
    case 2: return "File not found";
    case 3: return "Path not found";
    case 5: return "Access denied";
    case 19: return "Attempt to write on protected diskette";
    case 21: return "Drive not ready";
    case 39: return "Insufficient disk space";
    default: return "DOS error " + std::to_string(dos_errno);
  }
}

// A disk error the user can mend (a write-protect tab, a drive door) is
// asked about; anything else keeps the item with the reason.  True when the
// step is to be tried again.
bool retry_after(const std::string& message, std::string* reason) {
  const char* text = error_text();
  if (!text) {
    *reason = failure_text();
    return false;
  }
  wputs(retry_win, "%s", text);
  wputs(retry_win, "%s", message.c_str());
  retry_or_abort(retry_win);
  return true;
}

bool same_time(int64_t recorded, const dos_identity& now) {
  if (recorded == now.mtime_ns) return true;
  // An image keeps DOS's two-second dates: its files come back staged so.
  return now.dos_time && dos_stamp(time_t(recorded / 1000000000)) == dos_stamp(time_t(now.mtime_ns / 1000000000));
}

bool same_file(const undo_entry& done, const dos_identity& now) {
  return !done.sha256.empty() && now.size == done.size && now.sha256 == done.sha256 && same_time(done.mtime_ns, now);
}

// The very host file a "made" line tells of (an image's files are staged
// anew by every run, so there it is never known).
bool made_here(const undo_entry* made, const dos_identity& now) {
  return made && now.numbered && made->ino == now.ino && made->dev == now.dev &&
         (made->mtime_ns == 0 || made->mtime_ns == now.btime_ns);
}

// What stands at a path; with hash, the digest of its bytes when it is a file.
bool look(const std::string& path, dos_identity* id, bool hash = false) {
  *id = dos_identity{};
  return dos_identify(path.c_str(), hash, id);
}

// Removes a file that the undo has found to be the installation's; false
// with *reason when it stays.
bool remove_file(const std::string& path, const dos_identity& id, std::string* reason) {
  // Its read-only bit is the undo's to clear: the file is the one it wrote
  // (not one with other host names, whose bit it is too).
  if (id.read_only && id.links <= 1) dos_setattr(path.c_str(), 0);
  while (dos_unlink(path.c_str()) != 0)
    if (!retry_after("Unable to remove file: " + path, reason)) return false;
  return true;
}

// Puts the file back as a keep line holds it (missing: it goes).
bool give_back(const std::string& path, const undo_entry& was, const dos_identity& now, std::string* reason) {
  if (!was.existed) return now.kind == entry_kind::none || remove_file(path, now, reason);
  int64_t ns = was.mtime_ns ? was.mtime_ns : int64_t(host_time(uint16_t(was.date_time >> 16), uint16_t(was.date_time))) * 1000000000LL;
  if (now.read_only && now.links <= 1) dos_setattr(path.c_str(), 0);
  while (dos_restore_file(path.c_str(), was.bytes, was.host_name, ns) != 0)
    if (!retry_after("Unable to write file: " + path, reason)) return false;
  return true;
}

const char* kind_reason(entry_kind k) {
  switch (k) {
    case entry_kind::link: return "a link now";
    case entry_kind::dir: return "a directory now";
    case entry_kind::blocked: return "a directory on its path is no directory now";
    default: return "not a regular file now";
  }
}

// ---- The plan, from the record ---------------------------------------------------

// The files in the order first written; a file's first line tells whether
// it was there before, its last lines what it became.
std::vector<planned_file> plan_files(const undo_record* r) {
  std::vector<planned_file> out;
  std::map<std::string, size_t> at;  // upper-case path and disk -> index in out
  for (const undo_entry& e : r->entries) {
    if (e.kind != "file" && e.kind != "done" && e.kind != "made") continue;
    std::string key = upper(e.path) + '\n' + e.disk;
    auto it = at.find(key);
    if (it == at.end()) {
      // No file line: a done is nothing to judge by, a file made outside the
      // file writer (a start-up text) is the start-up files' own.
      if (e.kind != "file") continue;
      it = at.emplace(key, out.size()).first;
      planned_file f;
      f.path = e.path, f.disk = e.disk, f.existed = e.existed;
      out.push_back(std::move(f));
    }
    planned_file& f = out[it->second];
    if (e.kind == "done") f.done = &e, f.cut = false;
    else f.cut = true;
    if (e.kind == "file") f.made_since = false;
    if (e.kind == "made") f.made.push_back(&e), f.made_since = true;
  }
  return out;
}

bool startup_name(const std::string& path) {
  std::string name = path.size() > 3 && path[1] == ':' && path[2] == '\\' ? upper(path.substr(3)) : "";
  return name == "AUTOEXEC.BAT" || name == "CONFIG.SYS";
}

// Each start-up file the edits kept: its first keep is the file before the
// edit, a later one the file as the edit left it.
std::vector<planned_startup> plan_startup(const undo_record* r) {
  std::vector<planned_startup> out;
  for (const undo_entry& e : r->entries) {
    if (e.kind != "keep" || !startup_name(e.path)) continue;
    bool seen = false;
    for (const planned_startup& s : out) seen = seen || upper(s.path[NAME]) == upper(e.path);
    if (seen) continue;
    planned_startup s;
    std::string base = e.path.substr(0, e.path.rfind('.'));
    s.path[NAME] = e.path, s.path[BAK] = base + ".BAK", s.path[TEMP] = base + ".$$$";
    for (const undo_entry& k : r->entries)
      for (int i = 0; i < 3; i++) {
        if (upper(k.path) != upper(s.path[i])) continue;
        if (k.kind == "keep" && !s.before[i]) s.before[i] = &k;
        else if (k.kind == "keep" && i == NAME) s.after = &k;
        else if (k.kind == "text" && i == NAME) s.text = &k;
        else if (k.kind == "made") s.made[i].push_back(&k);
      }
    // A record without a text line kept the written file instead.
    if (!s.text) s.text = s.after;
    out.push_back(s);
  }
  return out;
}

bool step_done(const std::string& what) {
  for (const undo_entry& e : un.rec->entries)
    if (e.kind == "undone" && e.path == what) return true;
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

// Every medium of the drive is an image: what never reached one is nowhere.
bool images_only(char drive) {
  const drive_slot* s = machine_drive(drive);
  if (!s || s->media.empty()) return false;
  for (const medium& m : s->media)
    if (m.image.empty()) return false;
  return true;
}

enum class found { in_drive, passed_over, nowhere };

// The disk in the drive, or the user passes over it.  Without asking: on
// images none of which holds it (an installation cut off before its first
// write-back left nothing there), or once its files are done and only its
// DISK.ID was left (gone already, or on a disk the changer does not have).
found ready_disk(char drive, const std::string& label, bool only_id_left) {
  seek_disk(drive, un.rec->product.c_str(), un.rec->version.c_str(), label.c_str(), true, false);
  if (is_disk(drive, label)) return found::in_drive;
  if (only_id_left || images_only(drive)) return found::nowhere;
  do {
    wputs(msg_win, "%s", "Please place the working disk labeled");
    wputs(msg_win, "\"%s\" in drive %c:", label.c_str(), drive);
    wputs(msg_win, "%s", "Press the [Esc] key to pass over this disk, any other key to continue...");
    if (show_and_take(msg_win) != 0x1B) continue;
    wputs(ask_win, "%s", "Pass over this disk and go on with the rest (Y/N)?");
    if (ask_yes_no(ask_win)) return found::passed_over;
  } while (!is_disk(drive, label));
  return found::in_drive;
}

// ---- Files, directories, start-up files ---------------------------------------------

// A file the record named as about to be made, with no line of what was
// made: a run killed between its create and that line leaves it empty
// (there was nothing at the name when the record said so).
bool empty_and_new(const planned_file& f, const dos_identity& id) {
  return !f.existed && !f.made_since && f.cut && id.size == 0;
}

// The very host file one of the run's creates at the name made.
bool made_by_run(const planned_file& f, const dos_identity& id) {
  for (const undo_entry* m : f.made)
    if (made_here(m, id)) return true;
  return false;
}

void undo_file(const planned_file& f) {
  dos_identity id;
  // Its bytes are read only where they decide: a finished file of the run's.
  if (!look(f.path, &id, !f.existed && f.done && !f.done->sha256.empty())) {
    kept(f.path, "its drive cannot be read");
    return;
  }
  if (id.kind == entry_kind::none) {
    if (f.done) {  // a part or TEMP.$$$ the installation removed itself is no news
      told("     Not found: ", f.path, "not found " + f.path);
      un.n.not_found++;
    }
    return;
  }
  // What is at the name of a file the run never finished is not the run's:
  // nothing to keep or report.
  if (id.kind != entry_kind::file && !f.done) return;
  if (id.kind != entry_kind::file) return kept(f.path, kind_reason(id.kind));
  if (f.existed) return kept(f.path, "there before the installation: its old bytes were not kept");
  // A finished file by its size, bytes and time (a copy of the drive keeps
  // them, not its host files); a part of one by the very host file the run made.
  bool ours = (f.done && same_file(*f.done, id)) || (f.cut && made_by_run(f, id)) || empty_and_new(f, id);
  if (!ours) {
    bool known = f.done && !f.done->sha256.empty();
    return kept(f.path, f.done && !known ? "the record holds no identity of it" : "changed since the installation");
  }
  // Not where the host file has other names: its read-only bit is theirs too.
  if (id.read_only && id.links > 1) return kept(f.path, "read-only, and the host file has other names");
  std::string why;
  if (remove_file(f.path, id, &why)) return removed(f.path, false);
  kept(f.path, "cannot be removed: " + why);
  un.failed = true;
}


// Removes a directory the installation made; one that holds anything stays.
void remove_dir(const std::string& path) {
  dos_identity id;
  if (!look(path, &id) || id.kind == entry_kind::none) return;
  if (id.kind != entry_kind::dir) return kept(path, id.kind == entry_kind::file ? "a file now" : kind_reason(id.kind));
  // DOS never removes a drive's current directory: stand at the root.
  if (path.size() > 2) dos_chdir((path.substr(0, 2) + "\\").c_str());
  std::string why;
  for (;;) {
    if (dos_rmdir(path.c_str()) == 0) return removed(path, true);
    if (dos_errno == 5 && !error_text()) return kept(path, "not empty");
    if (!retry_after("Unable to remove directory: " + path, &why)) return kept(path, "cannot be removed: " + why);
  }
}

// The directories in the reverse order of making, so a level goes before
// the one that holds it.
void undo_dirs(const std::string& disk) {
  const std::vector<undo_entry>& es = un.rec->entries;
  std::vector<std::string> done;
  for (size_t i = es.size(); i-- > 0;) {
    if (es[i].kind != "dir" || es[i].disk != disk) continue;
    if (std::find(done.begin(), done.end(), upper(es[i].path)) != done.end()) continue;
    done.push_back(upper(es[i].path));
    remove_dir(es[i].path);
  }
}

// The items an earlier run kept on a working disk, as its marks hold them.
void tell_kept(const std::string& disk) {
  std::string head = "kept\n" + disk + "\n";
  std::vector<std::string> told_again;  // a run cut off between the marks wrote some twice
  for (const undo_entry& e : un.rec->entries) {
    if (e.kind != "undone" || e.path.compare(0, head.size(), head) != 0) continue;
    if (std::find(told_again.begin(), told_again.end(), e.path) != told_again.end()) continue;
    told_again.push_back(e.path);
    size_t nl = e.path.find('\n', head.size());
    if (nl != std::string::npos) kept(e.path.substr(head.size(), nl - head.size()), e.path.substr(nl + 1));
  }
  un.disk_kept.clear();
}

// The files and directories of one disk; its DISK.ID goes last, since it is
// what tells the disk apart.  False when the disk was passed over.
bool undo_disk(const std::vector<planned_file>& files, const std::string& disk) {
  char drive = 0;
  for (const planned_file& f : files)
    if (f.disk == disk && !drive) drive = f.path[0];
  if (!disk.empty()) {
    bool only_id = step_done("files " + disk);
    // What an earlier run kept there is told again.
    if (only_id) tell_kept(disk);
    if (step_done("disk " + disk)) return true;
    found at = ready_disk(drive, disk, only_id);
    if (at == found::passed_over) {
      machine_list(("undo: passed over working disk \"" + disk + "\"").c_str());
      un.n.passed++;
      return false;
    }
    if (at == found::nowhere) {
      if (!only_id) machine_list(("undo: not found working disk \"" + disk + "\" (none of its files reached an image)").c_str());
      machine_undo_done(*un.rec, ("disk " + disk).c_str());
      return true;
    }
  }
  std::string id = std::string(1, drive) + ":\\DISK.ID";
  un.disk_kept.clear();
  if (disk.empty() || !step_done("files " + disk)) {
    for (const planned_file& f : files)
      if (f.disk == disk && (disk.empty() || upper(f.path) != id)) undo_file(f);
    undo_dirs(disk);
    if (disk.empty()) return true;
    // Its files are done before the DISK.ID that tells the disk goes: a run
    // cut off between the two finds the rest by this mark.
    for (const auto& [path, why] : un.disk_kept) machine_undo_done(*un.rec, kept_mark(disk, path, why).c_str());
    un.disk_kept.clear();
    machine_undo_done(*un.rec, ("files " + disk).c_str());
  }
  for (const planned_file& f : files)
    if (f.disk == disk && upper(f.path) == id) undo_file(f);
  for (const auto& [path, why] : un.disk_kept) machine_undo_done(*un.rec, kept_mark(disk, path, why).c_str());
  machine_undo_done(*un.rec, ("disk " + disk).c_str());  // its image is written back first
  return true;
}

// A file at one of the three names is the installation's to replace when
// it is nothing, one of the three files as they were before (moved by the
// edit's renames), the text the edit wrote, or a part of it in a host file
// the edit made (or in the file it wrote in place).
bool left_by_edit(const planned_startup& s, int which, const dos_identity& id, const std::string& bytes) {
  if (id.kind == entry_kind::none) return true;
  if (id.kind != entry_kind::file) return false;
  for (const undo_entry* b : s.before)
    if (b && b->existed && bytes == b->bytes && (b->mtime_ns == 0 || same_time(b->mtime_ns, id))) return true;
  if (!s.text) return false;
  const std::string& text = s.text->bytes;
  bool made = false;
  for (int i = 0; i < 3; i++)
    for (const undo_entry* m : s.made[i]) made = made || made_here(m, id);
  // The whole text: by the time it was written with, where the record kept it.
  bool timed = s.after && s.after->mtime_ns && upper(s.after->path) == upper(s.path[which]);
  if (bytes == text && (timed ? same_time(s.after->mtime_ns, id) : made)) return true;
  // A part of it (the whole only where no time of it was kept): a file
  // the edit was writing when it was cut off.
  bool part = (bytes.size() < text.size() || (!timed && bytes.size() == text.size())) &&
              text.compare(0, bytes.size(), bytes) == 0;
  const undo_entry* was = s.before[which];
  bool in_place = which == NAME && was && was->existed && was->ino && was->ino == id.ino && id.numbered;
  // Made, but killed before the line that says so: an empty file where the
  // record kept nothing, or kept a file that is not this one.
  bool unnoted = bytes.empty() && s.made[which].empty() && (!was || !was->existed || !was->ino || was->ino != id.ino);
  return part && (made || in_place || unnoted);
}

bool same_as(const undo_entry* was, const dos_identity& id, const std::string& bytes) {
  if (!was) return true;  // not kept: nothing to give back
  if (!was->existed) return id.kind == entry_kind::none;
  return id.kind == entry_kind::file && bytes == was->bytes && (was->mtime_ns == 0 || same_time(was->mtime_ns, id)) &&
         (was->host_name.empty() || was->host_name == id.host_name);
}

bool read_now(const std::string& path, dos_identity* id, std::string* bytes) {
  bytes->clear();
  if (!look(path, id)) return false;
  if (id->kind != entry_kind::file) return true;
  int h = s_open(path.c_str(), DOS_RDONLY);
  char buf[4096];
  for (long got; (got = s_read(buf, sizeof buf, h)) > 0;) bytes->append(buf, size_t(got));
  s_close(h);
  return true;
}

// Gives back a start-up file, its backup and the name its new text was
// written under, each as it was before the edit, while each is what the
// edit left.  A start-up file the user changed since stays, and so does
// the backup beside it, which holds the file as it was.
void undo_startup(const planned_startup& s) {
  dos_identity id[3];
  std::string bytes[3];
  for (int i = 0; i < 3; i++)
    if (!read_now(s.path[i], &id[i], &bytes[i])) return kept(s.path[i], "its drive cannot be read");
  bool as_before[3], ours[3];
  for (int i = 0; i < 3; i++) {
    as_before[i] = same_as(s.before[i], id[i], bytes[i]);
    ours[i] = left_by_edit(s, i, id[i], bytes[i]);
  }
  bool name_kept = !as_before[NAME] && !ours[NAME];
  bool name_failed = false;
  for (int i = 0; i < 3; i++) {
    if (as_before[i] || !s.before[i]) continue;
    // The backup beside a start-up file that is not given back holds the
    // file as it was: it stays, whatever the reason.
    bool keep_bak = i == BAK && (name_kept || name_failed) && id[i].kind == entry_kind::file;
    if (!ours[i] || keep_bak) {
      kept(s.path[i], keep_bak ? "the backup beside " + std::string(name_kept ? "a changed " : "") + s.path[NAME]
                               : "changed since the installation");
      if (keep_bak && name_failed) un.failed = true;
      continue;
    }
    std::string why;
    if (!give_back(s.path[i], *s.before[i], id[i], &why)) {
      kept(s.path[i], "cannot be given back: " + why);
      un.failed = true;
      name_failed = name_failed || i == NAME;
      continue;
    }
    if (s.before[i]->existed) told("    Given back: ", s.path[i], "given back " + s.path[i]);
    else if (id[i].kind != entry_kind::none) told("       Removed: ", s.path[i], "removed " + s.path[i]);
    if (i == NAME) un.n.given_back++;
  }
}

void summary(const undo_counts& n, const std::vector<std::string>& shared) {
  if (un.dry) wputs(msg_win, "%s", "Dry run: nothing was changed.  The undo would do this:");
  wputs(msg_win, "Removed: %u files, %u directories", n.removed, n.dirs);
  wputs(msg_win, "Given back: %u start-up files", n.given_back);
  wputs(msg_win, "Kept: %u (listed when install ends)", n.kept);
  wputs(msg_win, "Not found: %u files", n.not_found);
  if (n.passed) wputs(msg_win, "Passed over: %u working disk%s (run the undo again)", n.passed, n.passed == 1 ? "" : "s");
  if (n.open && !n.passed) wputs(msg_win, "%s", "Some steps could not be done (run the undo again)");
  for (const std::string& s : shared) wputs(msg_win, "Also edited by: %s", s.c_str());
  std::string by;
  for (const auto& [why, count] : n.kept_by) by += (by.empty() ? ": " : ", ") + std::to_string(count) + " " + why;
  machine_list(("undo: kept " + std::to_string(n.kept) + by).c_str());
  for (const std::string& s : shared) machine_list(("undo: another installation's record edits " + s).c_str());
  bool whole = !n.passed && !n.open;
  std::string line = "end: undo " + std::string(whole ? "complete" : n.passed ? "ended with working disks passed over"
                                                                             : "ended with steps not done") +
                     ": " + std::to_string(n.removed) + " files and " + std::to_string(n.dirs) +
                     " directories removed, " + std::to_string(n.given_back) + " start-up files given back, " +
                     std::to_string(n.kept) + " kept, " + std::to_string(n.not_found) + " not found";
  machine_log(line.c_str());
  if (whole) machine_report_complete();  // --exit-status: an undo that got here completed
  show_and_wait(msg_win);
}

// Any other file the installation removed before it wrote its own there
// (a TEMP.$$$ of the user's) comes back once the name is free again.  Only
// on a fixed disk: a diskette in the drive now may be another.
void undo_kept(const std::vector<planned_file>& files) {
  std::vector<std::string> seen;
  for (const undo_entry& e : un.rec->entries) {
    if (e.kind != "keep" || !e.existed || startup_name(e.path)) continue;
    std::string base = upper(e.path.substr(0, e.path.rfind('.')));
    bool trio = false;
    for (const char* ext : {".BAT", ".SYS"}) trio = trio || startup_name(base + ext);
    if (trio || std::find(seen.begin(), seen.end(), upper(e.path)) != seen.end()) continue;
    seen.push_back(upper(e.path));
    bool removable = false;
    for (const planned_file& f : files) removable = removable || (!f.disk.empty() && f.path[0] == e.path[0]);
    dos_identity id;
    if (removable || !look(e.path, &id) || id.kind != entry_kind::none) continue;
    std::string why;
    if (give_back(e.path, e, id, &why)) told("    Given back: ", e.path, "given back " + e.path);
    else kept(e.path, "cannot be given back: " + why), un.failed = true;
  }
}

// One record undone; false when a working disk was passed over.
bool undo_one(const undo_record* r) {
  un.rec = r;
  un.failed = false;
  std::vector<planned_file> files = plan_files(r);
  std::vector<std::string> disks{""};
  for (const planned_file& f : files)
    if (!f.disk.empty() && std::find(disks.begin(), disks.end(), f.disk) == disks.end()) disks.push_back(f.disk);
  bool whole = true;
  for (const std::string& d : disks) whole = undo_disk(files, d) && whole;
  undo_kept(files);
  for (const planned_startup& s : plan_startup(r)) undo_startup(s);
  if (un.failed) un.n.open++;
  return whole && !un.failed;
}

}  // namespace

void undo_install(const std::vector<undo_record>& recs) {
  un = undo_state{};
  un.dry = machine_dry_run();
  const undo_record& first = recs.front();
  if (recs.size() == 1) {
    wputs(ask_win, "Remove %s version %s,", first.product.c_str(), first.version.c_str());
    wputs(ask_win, "installed %s, from this computer (Y/N)?", first.when.c_str());
  } else {
    wputs(ask_win, "Remove %s, installed %u times:", first.product.c_str(), unsigned(recs.size()));
    for (size_t i = 0; i < recs.size() && i < 6; i++)
      wputs(ask_win, "  version %s, installed %s", recs[i].version.c_str(), recs[i].when.c_str());
    if (recs.size() > 6) wputs(ask_win, "  and %u older", unsigned(recs.size() - 6));
    wputs(ask_win, "%s", "from this computer, newest first (Y/N)?");
  }
  if (!ask_yes_no(ask_win)) {
    machine_log("end: undo not wanted");
    terminate();
  }
  vputs("\nRemoving ");
  vputs(first.product.c_str());
  vputs(" - Please Wait . . .\n");
  std::vector<std::string> shared;
  std::vector<const undo_record*> finished;
  for (const undo_record& r : recs) {
    if (undo_one(&r)) finished.push_back(&r);
    for (const std::string& s : r.shared)
      if (std::find(shared.begin(), shared.end(), s) == shared.end()) shared.push_back(s);
  }
  dos_putc(1, 7);
  summary(un.n, shared);
  // Marked done only once the user has seen the summary: a run that ends
  // before it is run again and tells again what it keeps.
  for (const undo_record* r : finished) machine_undo_done(*r, "all");
}
