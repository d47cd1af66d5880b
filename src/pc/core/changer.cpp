// changer.cpp - the automatic disk changer: before the program asks the
// user for a disk, the machine looks among the drive's media for it.
//
// A medium is recognised as DOS would read its DISK.ID: the file DOS opens
// as \DISK.ID on it (any case; a link only when it stays inside the medium;
// a regular file, of which the first 64 KB count), three lines (CR dropped,
// Ctrl-Z ends the text, a line of more than 98 characters never matches)
// compared without regard to case.  A blank medium is one with no entry of
// that name at all, whose tab lets us write.  The
// changer only ever puts in a medium that matches, so a check that follows
// passes; and it never takes out the medium already in when that one
// matches, so it cannot swap disks back and forth.
#include <strings.h>

#include <cctype>
#include <string>
#include <vector>

#include "internal.h"
#include "machine.h"
#include "text.h"

namespace {

enum { LINE_MAX = 98 };
// Three lines that can match take a few hundred bytes; a DISK.ID is never
// read further than this.
const size_t ID_MAX = 64 * 1024;

struct changer_state {
  std::string wanted[26];  // the disk each drive was last asked for, as logged
};
changer_state cs;

// The three lines of a medium's DISK.ID; false when it has none.  It is
// read as DOS would read it (machine_peek_file): a link out of the medium, a
// FIFO or a device is no DISK.ID, and only its first ID_MAX bytes count.
bool disk_id(char drive, const medium& m, std::vector<std::string>* lines) {
  peeked_file f;
  std::string path = std::string(1, drive) + ":\\DISK.ID";
  if (!machine_peek_file(path.c_str(), &m, ID_MAX, &f)) return false;
  lines->assign(1, "");
  for (char c : f.bytes) {
    if (c == 0x1A) break;
    if (c == '\r') continue;
    if (c == '\n') lines->push_back("");
    else lines->back() += c;
  }
  return true;
}

bool same(const std::string& line, const char* want) {
  return line.size() <= LINE_MAX && strcasecmp(line.c_str(), want ? want : "") == 0;
}

bool matches(char drive, const medium& m, const char* product, const char* version, const char* label) {
  std::vector<std::string> l;
  return disk_id(drive, m, &l) && l.size() >= 3 && same(l[0], product) && same(l[1], version) && same(l[2], label);
}

// No DISK.ID at all: a DISK.ID that DOS cannot use (a link out of the
// medium, a FIFO) makes no blank disk, as the installer could not write one.
bool blank(char drive, const medium& m) {
  peeked_file f;
  std::string path = std::string(1, drive) + ":\\DISK.ID";
  return !m.protect && !machine_peek_file(path.c_str(), &m, 0, &f) && !f.present;
}

// The medium holds the file DOS would open at that path.
bool holds(const medium& m, const std::string& dos_path) {
  peeked_file f;
  return machine_peek_file(dos_path.c_str(), &m, 0, &f);
}

std::string medium_text(const medium& m) { return m.image.empty() ? m.dir : m.image; }

void note_inserted(char drive, const drive_slot& s, int index, const char* what) {
  machine_put_in(drive, index);
  machine_log(("disk: " + std::string(1, drive) + ": medium " + std::to_string(index + 1) + " of " +
               std::to_string(s.media.size()) + " (" + medium_text(s.media[size_t(index)]) + ") put in by the changer" +
               what)
                  .c_str());
}

}  // namespace

void changer_reset() { cs = changer_state{}; }

bool machine_set_changer(char letter) {
  drive_slot* s = machine_drive(letter);
  if (!s) return false;
  s->changer = true;
  return true;
}

bool machine_find_disk(char drive, const char* product, const char* version, const char* label, bool blank_ok) {
  drive = char(std::toupper(static_cast<unsigned char>(drive)));
  drive_slot* s = machine_drive(drive);
  if (!s) return false;
  // Logged once each time the drive is asked for another disk.
  std::string want = "\"" + std::string(label ? label : "") + "\" (" + (product ? product : "") + " " +
                     (version ? version : "") + ")";
  std::string& last = cs.wanted[drive - 'A'];
  if (last != want) {
    last = want;
    machine_log(("disk: " + std::string(1, drive) + ": " + want + " asked for").c_str());
  }
  if (machine_logger().disk) machine_logger().disk(label ? label : "");
  if (!s->changer) return false;
  int in = s->inserted >= 0 && size_t(s->inserted) < s->media.size() ? s->inserted : -1;
  if (in >= 0 && matches(drive, s->media[size_t(in)], product, version, label)) return false;
  for (size_t i = 0; i < s->media.size(); i++)
    if (int(i) != in && matches(drive, s->media[i], product, version, label)) {
      note_inserted(drive, *s, int(i), "");
      return true;
    }
  if (blank_ok) {
    if (in >= 0 && blank(drive, s->media[size_t(in)])) return false;
    for (size_t i = 0; i < s->media.size(); i++)
      if (int(i) != in && blank(drive, s->media[i])) {
        note_inserted(drive, *s, int(i), ", a blank disk");
        return true;
      }
  }
  machine_log(("disk: " + std::string(1, drive) + ": no medium of the changer is that disk").c_str());
  return false;
}

bool machine_find_file(const char* dos_path) {
  std::string p = dos_path ? dos_path : "";
  if (p.size() < 3 || p[1] != ':' || (p[2] != '\\' && p[2] != '/')) return false;
  char drive = char(std::toupper(static_cast<unsigned char>(p[0])));
  drive_slot* s = machine_drive(drive);
  if (!s || !s->changer) return false;
  int in = s->inserted >= 0 && size_t(s->inserted) < s->media.size() ? s->inserted : -1;
  std::string at = std::string(1, drive) + p.substr(1);
  if (in >= 0 && holds(s->media[size_t(in)], at)) return false;
  for (size_t i = 0; i < s->media.size(); i++)
    if (int(i) != in && holds(s->media[i], at)) {
      note_inserted(drive, *s, int(i), (", for " + p).c_str());
      return true;
    }
  return false;
}
