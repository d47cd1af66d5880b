// journal.cpp - the installation log and the progress of the installation.
//
// The log is plain text, one line per event, written as the run goes (each
// line flushed): "answer:", "disk:", "medium:", "directory:", "file:",
// "end:" lines from the program and the changer, and at exit the start-up
// files that changed, as unified diffs, and "exit: status N".  A file line
// carries the progress figures, so a batch run's log shows what the status
// line shows in the terminal.
#include "journal.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <unistd.h>

#include "dos.h"
#include "dostime.h"
#include "expand/crc.h"
#include "internal.h"
#include "machine.h"
#include "overlay.h"
#include "text.h"
#include "version.h"

namespace {

struct file_closer {
  void operator()(FILE* f) const { std::fclose(f); }
};

// A start-up file as it was when the log began.
struct snapshot {
  char drive = 0;        // its drive letter
  int index = 0;         // its medium in the drive's changer
  std::string name;      // AUTOEXEC.BAT or CONFIG.SYS
  bool present = false;  // the file existed
  std::string text;      // its contents (the first STARTUP_MAX bytes)
  bool whole = true;     // text is all of it
  time_t mtime = 0;      // its modification time
};

struct progress_state {
  bool known = false;     // the totals have been given
  uint32_t files = 0;     // files selected
  uint64_t bytes = 0;     // their bytes, 0 when not known
  uint32_t files_done = 0;
  uint64_t bytes_done = 0;
  std::string file;       // the file now being read
  std::string disk;       // the disk last asked for
};

struct journal_state {
  std::unique_ptr<FILE, file_closer> log;  // the log file, when one is kept
  std::string what;                        // "the log PATH", for a failure's message
  std::vector<snapshot> startup;           // start-up files at the start
  progress_state pr;                       // the installation's progress
  std::vector<std::string> listing;        // a dry run's lines, for standard output
  std::vector<std::string> asked;          // the labels of the disks asked for, in turn
  std::map<std::string, size_t> from;      // "C:\\DIR\\FILE|medium" -> disks asked before it was done
};
journal_state js;

const char* const startup_files[] = {"AUTOEXEC.BAT", "CONFIG.SYS"};

void put_line(const std::string& s) {
  if (!js.log) return;
  std::string line = s;
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';  // one line per event, whatever the text holds
  std::fputs(line.c_str(), js.log.get());
  std::fputc('\n', js.log.get());
  std::fflush(js.log.get());
  output_check(js.log.get(), js.what);
}

// A start-up file larger than this is compared, but not shown as a diff.
const uint64_t STARTUP_MAX = 1u << 20;
// DOS files are at most 4 GB - 1: the most the log ever reads of one.
const uint64_t FILE_MAX = 0xFFFFFFFFu;

// The start-up file of a snapshot, read as DOS would read it from its
// medium (never through a link out of it, never a FIFO or device).
bool read_startup(const snapshot& sn, peeked_file* f) {
  drive_slot* s = machine_drive(sn.drive);
  if (!s || size_t(sn.index) >= s->media.size()) return false;
  std::string path = std::string(1, sn.drive) + ":\\" + sn.name;
  return dos_peek_file(path.c_str(), &s->media[size_t(sn.index)], STARTUP_MAX, f);
}

std::vector<std::string> split_lines(const std::string& t) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < t.size()) {
    size_t nl = t.find('\n', at);
    std::string line = t.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  return out;
}

// "3/9 files, 1183/40988 bytes"; the bytes without a total when the
// installation's bytes are not known.
std::string figures() {
  const progress_state& p = js.pr;
  return std::to_string(p.files_done) + "/" + std::to_string(p.files) + " files, " +
         std::to_string(p.bytes_done) + (p.bytes ? "/" + std::to_string(p.bytes) : "") + " bytes";
}

// A DOS text for the status line and the log: code page 437 shown as ASCII
// where it is ASCII, '?' for anything else.
std::string plain(const std::string& s) {
  std::string out;
  for (unsigned char c : s) out += c == '\n' || c == '\r' || c == '\t' ? ' ' : c >= 0x20 && c < 0x7F ? char(c) : '?';
  return out;
}

}  // namespace

std::string journal_date_text(time_t t) {
  struct tm tm {};
  localtime_r(&t, &tm);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}


// ---- Diffs -----------------------------------------------------------------------

std::string unified_diff(const std::string& name_a, const std::string& name_b, const std::string& a,
                         const std::string& b) {
  std::vector<std::string> x = split_lines(a), y = split_lines(b);
  if (x == y) return "";
  // The longest common subsequence of lines, from the ends; texts too long
  // for the table are shown as wholly replaced.
  size_t n = x.size(), m = y.size();
  std::vector<uint32_t> lcs;
  bool table = (n + 1) * (m + 1) <= 4000000;
  if (table) {
    lcs.assign((n + 1) * (m + 1), 0);
    for (size_t i = n; i-- > 0;)
      for (size_t j = m; j-- > 0;)
        lcs[i * (m + 1) + j] = x[i] == y[j] ? lcs[(i + 1) * (m + 1) + j + 1] + 1
                                            : std::max(lcs[(i + 1) * (m + 1) + j], lcs[i * (m + 1) + j + 1]);
  }
  struct op {
    char kind;          // ' ', '-' or '+'
    size_t ai, bi;      // line numbers (from 0) before this op in a and b
    const std::string* text;
  };
  std::vector<op> ops;
  size_t i = 0, j = 0;
  while (i < n || j < m) {
    if (table && i < n && j < m && x[i] == y[j]) {
      ops.push_back({' ', i, j, &x[i]});
      i++, j++;
    } else if (i < n && (j >= m || !table || lcs[(i + 1) * (m + 1) + j] >= lcs[i * (m + 1) + j + 1])) {
      ops.push_back({'-', i, j, &x[i]});
      i++;
    } else {
      ops.push_back({'+', i, j, &y[j]});
      j++;
    }
  }
  const size_t context = 3;
  std::string out = "--- " + name_a + "\n+++ " + name_b + "\n";
  size_t k = 0;
  while (k < ops.size()) {
    while (k < ops.size() && ops[k].kind == ' ') k++;
    if (k == ops.size()) break;
    size_t start = k >= context ? k - context : 0, end = k;
    // The hunk runs on while the next change is within twice the context.
    for (size_t e = k; e < ops.size(); e++) {
      if (ops[e].kind != ' ') end = e;
      else if (e - end > 2 * context) break;
    }
    size_t stop = std::min(ops.size(), end + 1 + context);
    size_t la = 0, lb = 0;
    for (size_t e = start; e < stop; e++) {
      la += ops[e].kind != '+';
      lb += ops[e].kind != '-';
    }
    size_t sa = ops[start].ai + (la ? 1 : 0), sb = ops[start].bi + (lb ? 1 : 0);
    out += "@@ -" + std::to_string(sa) + "," + std::to_string(la) + " +" + std::to_string(sb) + "," +
           std::to_string(lb) + " @@\n";
    for (size_t e = start; e < stop; e++) out += std::string(1, ops[e].kind) + plain(*ops[e].text) + "\n";
    k = stop;
  }
  return out;
}

// ---- The log ----------------------------------------------------------------------

bool journal_open(const std::string& path, std::string* err) {
  js.log.reset(std::fopen(path.c_str(), "w"));
  js.what = "the log " + path;
  if (!js.log) {
    *err = "cannot write " + js.what + ": " + std::strerror(errno);
    return false;
  }
  js.startup.clear();
  for (char l = 'A'; l <= 'Z'; l++) {
    drive_slot* s = machine_drive(l);
    if (!s) continue;
    for (size_t i = 0; i < s->media.size(); i++)
      for (const char* name : startup_files) {
        snapshot sn;
        sn.drive = l;
        sn.index = int(i);
        sn.name = name;
        peeked_file f;
        sn.present = read_startup(sn, &f);
        sn.text = std::move(f.bytes);
        sn.whole = !sn.present || f.whole;
        sn.mtime = f.mtime;
        js.startup.push_back(sn);
      }
  }
  // The log names the system itself, whatever name it was started by.
  put_line("start: " + std::string(program_version) + ", " + journal_date_text(time(nullptr)));
  return true;
}

void journal_close(int status) {
  if (!js.log) return;
  for (const snapshot& sn : js.startup) {
    peeked_file f;
    bool present = read_startup(sn, &f);
    const std::string& now = f.bytes;
    bool whole = sn.whole && (!present || f.whole);
    if (present == sn.present && now == sn.text && (whole || f.mtime == sn.mtime)) continue;
    drive_slot* s = machine_drive(sn.drive);
    std::string name = std::string(1, sn.drive) + ":\\" + sn.name;
    if (s && s->media.size() > 1) name += " (medium " + std::to_string(sn.index + 1) + ")";
    std::string how = sn.present ? (present ? " changed" : " removed") : " made";
    if (!whole) {
      put_line("startup: " + name + how + " (larger than " + std::to_string(STARTUP_MAX) + " bytes: not shown)");
      continue;
    }
    put_line("startup: " + name + how);
    std::string d = unified_diff(name + (sn.present ? " (before)" : " (none before)"),
                                 name + (present ? " (after)" : " (none after)"), sn.text, now);
    std::fputs(d.c_str(), js.log.get());
  }
  put_line("exit: status " + std::to_string(status));
  output_close(js.log.release(), js.what);
}

void journal_reset() {
  js.log.reset();
  js.startup.clear();
  js.pr = progress_state{};
  js.listing.clear();
}

namespace {

std::string dos_name_of(char drive, const std::string& rel) {
  std::string s = std::string(1, drive) + ":\\" + rel;
  for (char& c : s)
    if (c == '/') c = '\\';
  return s;
}

// The third line of a medium's DISK.ID: the label of a working disk; of
// the base's, when the run removed it (an undo).
std::string label_of(const medium& m, bool or_base = false) {
  std::string id;
  if (!overlay_read(m, "DISK.ID", false, 4096, &id) && !(or_base && overlay_read(m, "DISK.ID", true, 4096, &id)))
    return "";
  size_t a = id.find('\n');
  size_t b = a == std::string::npos ? a : id.find('\n', a + 1);
  if (b == std::string::npos) return "";
  std::string l = id.substr(b + 1);
  while (!l.empty() && (l.back() == '\n' || l.back() == '\r' || l.back() == 0x1A)) l.pop_back();
  return l.substr(0, l.find('\n'));
}

// A DOS path as the names DOS makes of it (each name cut to 8.3, upper
// case; one DOS refuses as it stands), so the program's name of a file and
// the name on the disk meet.
std::string dos_key(const std::string& path) {
  std::string out;
  for (size_t at = 0; at <= path.size();) {
    size_t end = std::min(path.find('\\', at), path.size());
    std::string written, up, part = path.substr(at, end - at);
    out += (at ? "\\" : "") + (dos_name(part, false, &written, &up) ? up : upper_text(part));
    at = end + 1;
  }
  return out;
}

bool startup_name(const std::string& rel) {
  std::string up = upper_text(rel);
  return up == "AUTOEXEC.BAT" || up == "CONFIG.SYS";
}

// A date as the medium keeps it: an image's directory entries hold DOS
// dates, in steps of two seconds; a folder keeps the host's.
std::string date_on(const medium& m, time_t t) {
  if (m.image.empty()) return journal_date_text(t);
  uint32_t stamp = dos_stamp(t);
  return journal_date_text(host_time(uint16_t(stamp >> 16), uint16_t(stamp)));
}

// The user's start-up file a new one stands in for: the base's file of the
// same name in another case, gone from the overlay (DOS took it for its
// own and renamed it to the .BAK).  "" when there is none.
std::string replaced_startup(const std::vector<overlay_change>& changes, const std::string& rel) {
  for (const overlay_change& c : changes)
    if (c.what == overlay_change::removed && c.rel != rel && upper_text(c.rel) == upper_text(rel)) return c.rel;
  return "";
}

// An overlay medium of a drive and what it holds against its base.
struct changed_medium {
  char drive;
  size_t index;
  const medium* m;
  std::vector<overlay_change> changes;
};

// The lines of one overlay medium's changes.
void list_medium(const changed_medium& cm, const std::vector<std::string>& working, std::vector<std::string>* out) {
  char drive = cm.drive;
  size_t index = cm.index;
  const medium& m = *cm.m;
  const std::vector<overlay_change>& changes = cm.changes;
  // A new diskette image is made before the run, whatever the run writes.
  if (!m.image.empty() && access(m.image.c_str(), F_OK) != 0)
    out->push_back("image: " + std::string(1, drive) + ": (" + plain(m.image) + ", made)");
  if (changes.empty()) return;
  std::string label = label_of(m, true);
  const drive_slot* slot = machine_drive(drive);
  bool several = slot && slot->media.size() > 1;
  if (!label.empty() || several)
    out->push_back("working disk: " + std::string(1, drive) + ": \"" + plain(label) + "\"" +
                   (several ? " (medium " + std::to_string(index + 1) + ")" : ""));
  if (!m.base.empty() && access(m.base.c_str(), F_OK) != 0)
    out->push_back("directory: " + std::string(1, drive) + ":\\ (" + plain(m.base) + ", made)");
  for (const overlay_change& c : changes) {
    std::string dos = plain(dos_name_of(drive, c.rel));
    switch (c.what) {
      case overlay_change::made_dir: out->push_back("directory: " + dos); break;
      case overlay_change::removed: out->push_back("removed: " + dos); break;
      case overlay_change::removed_dir: out->push_back("removed directory: " + dos); break;
      case overlay_change::added:
      case overlay_change::changed: {
        std::string now, before;
        if (startup_name(c.rel)) {
          std::string was = c.what == overlay_change::changed ? c.rel : replaced_startup(changes, c.rel);
          bool had = !was.empty();
          std::string how = had ? " would be changed" : " would be made";
          overlay_read(m, c.rel, false, STARTUP_MAX + 1, &now);
          if (had) overlay_read(m, was, true, STARTUP_MAX + 1, &before);
          // As the log says it: a diff of part of a text would tell of changes never made.
          if (now.size() > STARTUP_MAX || before.size() > STARTUP_MAX) {
            out->push_back("startup: " + dos + how + " (larger than " + std::to_string(STARTUP_MAX) +
                           " bytes: not shown)");
            break;
          }
          out->push_back("startup: " + dos + how);
          std::string from = had ? plain(dos_name_of(drive, was)) + " (now)" : dos + " (none now)";
          for (const std::string& l : split_lines(unified_diff(from, dos + " (would be)", before, now)))
            out->push_back(l);
          break;
        }
        uint16_t sum = CRC_START;
        overlay_scan(m, c.rel, false, [&sum](const char* p, size_t n) {
          sum = crc_update(sum, reinterpret_cast<const uint8_t*>(p), unsigned(n));
        });
        char crc[8];
        std::snprintf(crc, sizeof crc, "%04X", unsigned(sum));
        std::string line = "file: " + dos + ", " + std::to_string(uint64_t(c.st.st_size)) + " bytes, " +
                           date_on(m, c.st.st_mtime) + ", CRC " + crc;
        auto from = js.from.find(dos_key(dos_name_of(drive, c.rel)) + "|" + std::to_string(index));
        if (from != js.from.end()) {
          // The disk it was read from: the last one asked for before it that
          // is no working disk of this run.
          for (size_t k = from->second; k-- > 0;)
            if (std::find(working.begin(), working.end(), js.asked[k]) == working.end()) {
              line += ", from \"" + plain(js.asked[k]) + "\"";
              break;
            }
        }
        if (!label.empty()) line += ", on \"" + plain(label) + "\"";
        if (c.what == overlay_change::changed) line += ", replacing " + std::to_string(uint64_t(c.base_st.st_size)) + " bytes";
        out->push_back(line);
        break;
      }
    }
  }
}

}  // namespace

void journal_print_listing() {
  if (!machine_dry_run()) {
    // Any other run's list (the undo's) follows the screen as it stands.
    std::fflush(stdout);
    for (const std::string& l : js.listing) {
      std::fputs(l.c_str(), stdout);
      std::fputc('\n', stdout);
    }
    if (machine_undo())
      std::fputs(machine_outcome().completed ? "undo: complete\n" : "undo: ended before its work was complete\n", stdout);
    std::fflush(stdout);
    js.listing.clear();
    return;
  }
  std::vector<changed_medium> media;  // each overlay's changes, read once
  std::vector<std::string> working;   // the labels of the run's working disks
  for (char l = 'A'; l <= 'Z'; l++)
    if (const drive_slot* s = machine_drive(l))
      for (size_t i = 0; i < s->media.size(); i++)
        if (overlay_is(s->media[i])) {
          media.push_back({l, i, &s->media[i], overlay_changes(s->media[i])});
          for (const overlay_change& c : media.back().changes)
            if (upper_text(c.rel) == "DISK.ID" && c.what != overlay_change::removed)
              working.push_back(label_of(s->media[i]));
        }
  std::vector<std::string> changes{"dry run: no medium was changed; on copy-on-write media the run changed this:"};
  for (const changed_medium& cm : media) list_medium(cm, working, &changes);
  std::vector<std::string> ending;
  if (overlay_room_full())
    ending.push_back("dry run: its room in memory is full; a disk full in this run may be that room, not the drive");
  const run_outcome& o = machine_outcome();
  ending.push_back(o.completed || o.handed_over ? "dry run: the run completed"
                                                : "dry run: the run ended before its work was complete");
  // Standard output gets the lines the run listed as it went between the
  // changes and the ending; the log has them already.
  std::fflush(stdout);
  for (const std::vector<std::string>* part : {&changes, &js.listing, &ending})
    for (const std::string& l : *part) {
      std::fputs(l.c_str(), stdout);
      std::fputc('\n', stdout);
    }
  std::fflush(stdout);
  for (const std::vector<std::string>* part : {&changes, &ending})
    for (const std::string& l : *part) put_line(l);
  js.listing.clear();
}

bool journal_active() { return bool(js.log); }

void journal_disk(const std::string& label) {
  js.pr.disk = label;
  if (js.asked.empty() || js.asked.back() != label) js.asked.push_back(label);
}

// The progress is made of pieces, each shown whole or not at all, in this
// order: the bar with its percentage, the files, the bytes, the file being
// read, the disk; so a short line never ends in half a word.  Where the bar
// of 20 does not fit, one of 10, else the percentage alone.
std::string journal_progress(int cols) {
  const progress_state& p = js.pr;
  if (!p.known || cols <= 0) return "";
  double part = p.bytes ? double(p.bytes_done) / double(p.bytes) : p.files ? double(p.files_done) / p.files : 1.0;
  part = std::min(1.0, part);
  std::string percent = " " + std::to_string(int(part * 100 + 0.5)) + "%";
  std::string bar;
  for (int width : {20, 10}) {
    int full = int(part * width + 0.5);
    bar = " [" + std::string(size_t(full), '#') + std::string(size_t(width - full), '-') + "]" + percent;
    if (bar.size() <= size_t(cols)) break;  // plain() leaves one byte a column
  }
  if (bar.size() > size_t(cols)) return percent.size() <= size_t(cols) ? percent : "";
  std::vector<std::string> pieces = {
      "  " + std::to_string(p.files_done) + "/" + std::to_string(p.files) + " files",
      ", " + std::to_string(p.bytes_done) + (p.bytes ? "/" + std::to_string(p.bytes) : "") + " bytes"};
  if (!p.file.empty()) pieces.push_back("  " + plain(p.file));
  if (!p.disk.empty()) pieces.push_back(" (" + plain(p.disk) + ")");
  std::string s = bar;
  for (const std::string& piece : pieces) {
    if (s.size() + piece.size() > size_t(cols)) break;
    s += piece;
  }
  return s;
}

// ---- What the PC's log hooks do ---------------------------------------------------

void journal_line(const char* text) {
  if (text) put_line(plain(text));
}

void journal_file(const char* dos_path, uint32_t size, const char* how) {
  js.pr.files_done++;
  js.pr.bytes_done += size;
  // Which disk it came from, for a dry run's listing: the disks asked so far.
  if (dos_path && machine_dry_run() && dos_path[0] && dos_path[1] == ':')
    js.from[dos_key(dos_path) + "|" + std::to_string(machine_inserted(dos_path[0]))] = js.asked.size();
  if (!js.log || !dos_path) return;
  // The file the path names now, found as DOS finds it ("..", the 8.3 cut,
  // the drive's current directory); its CRC taken as it is read.
  std::string facts = "not found on the disk";
  uint16_t sum = CRC_START;
  peeked_file f;
  f.sink = [&sum](const char* p, size_t n) { sum = crc_update(sum, reinterpret_cast<const uint8_t*>(p), unsigned(n)); };
  if (dos_peek_file(dos_path, nullptr, FILE_MAX, &f)) {
    char crc[8];
    std::snprintf(crc, sizeof crc, "%04X", unsigned(sum));
    facts = std::to_string(f.size) + " bytes, CRC " + crc + ", " + journal_date_text(f.mtime);
  }
  put_line("file: " + plain(dos_path) + " " + facts + ", " + (how ? how : "") + " [" + figures() + "]");
}

void journal_total(uint32_t files, uint64_t bytes) {
  js.pr.known = true;
  js.pr.files = files;
  js.pr.bytes = bytes;
  js.pr.files_done = 0;
  js.pr.bytes_done = 0;
  put_line("progress: " + figures());
}

void journal_list(const char* line) {
  if (!line) return;
  std::string s = plain(line);
  js.listing.push_back(s);
  put_line(s);
}

void journal_now(const char* name) {
  js.pr.file = name ? name : "";
}

void journal_attach() {
  log_hooks h;
  h.line = journal_line;
  h.file = journal_file;
  h.total = journal_total;
  h.now = journal_now;
  h.disk = journal_disk;
  h.list = journal_list;
  h.listing = journal_print_listing;
  h.close = journal_close;
  machine_set_log(h);
}
