// record.cpp - --record: the run written as a key file.
//
// A key the program read at a key wait is written as it stands.  A key that
// a "key waiting" check saw first (typed while the program worked) is
// written after {poll N}, N counting the checks since the key before, so a
// replay lets the same check see it.  A Ctrl-Break is {Break} when it came
// during a key read, else {poll N}{Break}: raised at the last check before
// the DOS call that delivered it (or the first after, when none came).  Media
// changed by hand (a front end's media key, the key file's actions) are
// written where they happened; the automatic changer's are not, as the
// replay's changer makes them again.  Before the first change by hand of a
// drive whose changer is on, {changer X} keeps that changer on in the
// replay, which a key file's changes by hand would otherwise turn off.  Each item is written and flushed at
// once, so an interrupted run leaves its record.
#include "record.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "batch.h"
#include "internal.h"
#include "machine.h"

namespace {

struct file_closer {
  void operator()(FILE* f) const { std::fclose(f); }
};

struct record_state {
  std::unique_ptr<FILE, file_closer> out;  // the key file being written
  std::string what;      // "the record PATH", for a failure's message
  int checks = 0;        // key checks since the last key or break
  int seen_at = 0;       // the check that first saw the key at the head, 0 none
  int reading = 0;       // key reads in progress
  int last_width = 0;    // characters on the current line of the file
  std::string kept;      // drives whose {changer X} is written
};
record_state rs;

void put(const std::string& item, bool line_end) {
  if (!rs.out) return;
  std::fputs(item.c_str(), rs.out.get());
  rs.last_width += int(item.size());
  if (line_end || rs.last_width >= 72) {
    std::fputc('\n', rs.out.get());
    rs.last_width = 0;
  }
  std::fflush(rs.out.get());
  output_check(rs.out.get(), rs.what);
}

}  // namespace

bool record_open(const std::string& path, std::string* err) {
  rs = record_state{};
  rs.out.reset(std::fopen(path.c_str(), "w"));
  rs.what = "the record " + path;
  if (!rs.out) {
    *err = "cannot write " + rs.what + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

void record_close() {
  if (rs.out && rs.last_width) std::fputc('\n', rs.out.get());
  output_close(rs.out.release(), rs.what);
  rs = record_state{};
}

void record_key_check(bool waiting) {
  if (!rs.out) return;
  rs.checks++;
  if (waiting && rs.seen_at == 0) rs.seen_at = rs.checks < 1 ? 1 : rs.checks;
}

void record_key_read(uint16_t key) {
  if (!rs.out) return;
  std::string poll = rs.seen_at ? "{poll " + std::to_string(rs.seen_at) + "}" : "";
  if (poll == "{poll 1}") poll = "{poll}";
  put(poll + key_file_text(key), key == 0x1C0D);
  rs.checks = 0;
  rs.seen_at = 0;
}

void record_reading(int delta) { rs.reading += delta; }

void record_break() {
  if (!rs.out) return;
  if (rs.reading > 0) {
    put("{Break}", false);
    rs.checks = 0;
  } else if (rs.checks > 0) {
    // Raised again at the last check before this call: the replay delivers
    // it at the same call.
    put(rs.checks == 1 ? "{poll}{Break}" : "{poll " + std::to_string(rs.checks) + "}{Break}", false);
    rs.checks = 0;
  } else {
    // No check came before it: the replay raises it at the next one, which
    // then belongs to the break, not to the key after it.
    put("{poll}{Break}", false);
    rs.checks = -1;
  }
  rs.seen_at = 0;
}

void record_action(const std::string& item) {
  if (!rs.out) return;
  // "{insert X N}" or "{eject X}": the drive's letter follows the first blank.
  size_t blank = item.find(' ');
  char l = blank != std::string::npos && blank + 1 < item.size() ? item[blank + 1] : 0;
  bool change = item.compare(0, 8, "{insert ") == 0 || item.compare(0, 7, "{eject ") == 0;
  drive_slot* s = change ? machine_drive(l) : nullptr;
  if (s && s->changer && rs.kept.find(l) == std::string::npos) {
    rs.kept += l;
    put(std::string("{changer ") + l + "}", false);
  }
  put(item, true);
}

void record_attach() {
  record_hooks h;
  h.key_read = record_key_read;
  h.key_check = record_key_check;
  h.reading = record_reading;
  h.brk = record_break;
  h.action = record_action;
  h.close = record_close;
  machine_set_recorder(h);
}
