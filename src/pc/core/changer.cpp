// changer.cpp - the automatic disk changer: before the program asks the
// user for a disk, the machine looks among the drive's media for it.
//
// A medium is recognised as DOS would read its DISK.ID: a file of that name
// (any case) in its root, three lines (CR dropped, Ctrl-Z ends the text, a
// line of more than 98 characters never matches) compared without regard to
// case.  A blank medium is one without DISK.ID whose tab lets us write.  The
// changer only ever puts in a medium that matches, so a check that follows
// passes; and it never takes out the medium already in when that one
// matches, so it cannot swap disks back and forth.
#include <strings.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "internal.h"
#include "text.h"
#include "machine.h"

namespace {

enum { LINE_MAX = 98 };

struct changer_state {
  std::string wanted[26];  // the disk each drive was last asked for, as logged
};
changer_state cs;

// The three lines of a medium's DISK.ID; false when it has none.
bool disk_id(const medium& m, std::vector<std::string>* lines) {
  std::string path = host_path_below(m.dir, "DISK.ID");
  if (path.empty()) return false;
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  lines->assign(1, "");
  for (char c : text) {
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

bool matches(const medium& m, const char* product, const char* version, const char* label) {
  std::vector<std::string> l;
  return disk_id(m, &l) && l.size() >= 3 && same(l[0], product) && same(l[1], version) && same(l[2], label);
}

bool blank(const medium& m) {
  std::vector<std::string> l;
  return !m.protect && !disk_id(m, &l);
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
  if (in >= 0 && matches(s->media[size_t(in)], product, version, label)) return false;
  for (size_t i = 0; i < s->media.size(); i++)
    if (int(i) != in && matches(s->media[i], product, version, label)) {
      note_inserted(drive, *s, int(i), "");
      return true;
    }
  if (blank_ok) {
    if (in >= 0 && blank(s->media[size_t(in)])) return false;
    for (size_t i = 0; i < s->media.size(); i++)
      if (int(i) != in && blank(s->media[i])) {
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
  if (in >= 0 && !host_path_below(s->media[size_t(in)].dir, p.substr(2)).empty()) return false;
  for (size_t i = 0; i < s->media.size(); i++)
    if (int(i) != in && !host_path_below(s->media[i].dir, p.substr(2)).empty()) {
      note_inserted(drive, *s, int(i), (", for " + p).c_str());
      return true;
    }
  return false;
}
