// changer.cpp - the automatic disk changer: before the program asks the
// user for a disk, the machine offers it the drive's media in turn and puts
// in the one it takes.
//
// What makes a medium the one is the program's to say: the changer only
// shows it each medium (a confined read of its files, its tab).  The
// inserted medium is asked about first and never taken out when it is the
// one, so the changer cannot swap disks back and forth.
#include <cctype>
#include <string>
#include <vector>

#include "internal.h"
#include "machine.h"
#include "text.h"

namespace {

struct changer_state {
  std::string wanted[26];  // the disk each drive was last asked for, as logged
};
changer_state cs;

std::string medium_text(const medium& m) { return medium_source(m); }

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

bool machine_peek_offered(const offered_medium& o, const char* dos_path, uint64_t limit, std::string* bytes,
                          bool* present) {
  if (present) *present = false;
  if (bytes) bytes->clear();
  drive_slot* s = machine_drive(o.drive);
  if (!s || o.index < 0 || size_t(o.index) >= s->media.size()) return false;
  std::string p = dos_path ? dos_path : "";
  if (p.size() >= 2 && p[1] == ':') p = p.substr(2);
  p = std::string(1, char(std::toupper(static_cast<unsigned char>(o.drive)))) + ":" + p;
  peeked_file f;
  bool ok = machine_peek_file(p.c_str(), &s->media[size_t(o.index)], limit, &f);
  if (present) *present = f.present || ok;
  if (ok && bytes) *bytes = std::move(f.bytes);
  return ok;
}

namespace {

// The medium the caller takes: false when it is the one already in (or
// none is), true when the changer put it in.
bool offer(char drive, drive_slot* s, const std::function<bool(const offered_medium&)>& is_it, const std::string& note,
           bool* found) {
  int in = s->inserted >= 0 && size_t(s->inserted) < s->media.size() ? s->inserted : -1;
  offered_medium o;
  o.drive = drive;
  auto ask = [&](int i) {
    o.index = i;
    o.protect = s->media[size_t(i)].protect;
    return is_it && is_it(o);
  };
  *found = true;
  if (in >= 0 && ask(in)) return false;
  for (size_t i = 0; i < s->media.size(); i++)
    if (int(i) != in && ask(int(i))) {
      note_inserted(drive, *s, int(i), note.c_str());
      return true;
    }
  *found = false;
  return false;
}

}  // namespace

bool machine_find_disk(char drive, const std::string& asked, const std::string& label,
                       const std::vector<medium_choice>& choices) {
  drive = char(std::toupper(static_cast<unsigned char>(drive)));
  drive_slot* s = machine_drive(drive);
  if (!s) return false;
  // Logged once each time the drive is asked for another disk.
  std::string& last = cs.wanted[drive - 'A'];
  if (last != asked) {
    last = asked;
    machine_log(("disk: " + std::string(1, drive) + ": " + asked + " asked for").c_str());
  }
  if (machine_logger().disk) machine_logger().disk(label);
  if (!s->changer) return false;
  for (const medium_choice& c : choices) {
    bool found = false;
    bool put_in = offer(drive, s, c.is_it, c.note, &found);
    if (found) return put_in;
  }
  machine_log(("disk: " + std::string(1, drive) + ": no medium of the changer is that disk").c_str());
  return false;
}

bool machine_find_file(const char* dos_path, const std::function<bool(const offered_medium&)>& holds) {
  std::string p = dos_path ? dos_path : "";
  if (p.size() < 3 || p[1] != ':' || (p[2] != '\\' && p[2] != '/')) return false;
  char drive = char(std::toupper(static_cast<unsigned char>(p[0])));
  drive_slot* s = machine_drive(drive);
  if (!s || !s->changer) return false;
  bool found = false;
  return offer(drive, s, holds, ", for " + p, &found);
}
