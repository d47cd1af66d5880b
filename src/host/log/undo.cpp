// undo.cpp - the undo record: one host file per installation, a line per
// change as the run goes, read back by an undo run.
//
// Record lines, fields separated by one blank and escaped (undo_escape):
//   dosinstall undo record
//   product NAME / version TEXT / time YYYY-MM-DD HH:MM:SS (escaped)
//   stamp NANOSECONDS          20 digits: the latest record of a product has the greatest
//   medium X N HOSTPATH        drive X's Nth medium (from 0) at the start
//   file PATH DISK new|existed the program is about to write PATH
//   done PATH DISK SIZE CRC    PATH is complete (CRC in hex)
//   dir PATH DISK              the program made the directory PATH
//   keep PATH present|absent DATETIME BYTES   a file's exact bytes and date
//   undone WHAT                an undo run finished a step
#include "undo.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string_view>

#include "dos.h"
#include "dostime.h"
#include "journal.h"
#include "expand/crc.h"
#include "file.h"
#include "internal.h"
#include "machine.h"
#include "text.h"

namespace {

struct file_closer {
  void operator()(FILE* f) const { std::fclose(f); }
};

struct undo_state {
  std::string dir;                          // where records go; "" keeps none
  std::unique_ptr<FILE, file_closer> out;   // the record being written (or appended to)
  std::string path;                         // its host path
  bool loaded = false;                      // this is an undo run
  undo_record rec;                          // the record it works from
  std::string held;                         // a "done" line still to be written
};
undo_state us;

const char* const first_line = "dosinstall undo record";

std::string record_what() { return "the undo record " + us.path; }

// A record that cannot be written (a full disk, a lost sync) is noted for
// the end of the run, as a log that cannot be written is, and in the log;
// nothing more goes into it, so that what it holds has no gap.
void record_failed(int err) {
  output_failed(record_what(), err);
  machine_log(("undo: the record " + us.path + " cannot be written: " + std::strerror(err ? err : EIO)).c_str());
  us.out.reset();
}

void put_held() {
  if (!us.out || us.held.empty()) return;
  // Fields are escaped: a line holds no NUL, so it goes out whole.
  size_t n = std::fwrite(us.held.data(), 1, us.held.size(), us.out.get());
  bool ok = n == us.held.size() && std::fflush(us.out.get()) == 0;
  int err = errno;
  us.held.clear();
  if (!ok) record_failed(err);
}

// The record's end: the line held back, then the record on the disk (the
// file and its name in the directory) and closed.
void close_record() {
  put_held();
  if (!us.out) return;
  FILE* f = us.out.release();
  bool ok = sync_file(fileno(f)) && sync_parent(us.path);
  int err = errno;
  if (std::fclose(f) != 0 && ok) ok = false, err = errno;
  if (!ok) record_failed(err);
}

// Writes what is held back, then the line, in one write.
void put(std::string_view line) {
  if (!us.out) return;
  us.held += line;
  us.held += '\n';
  put_held();
}

const char hex_digits[] = "0123456789ABCDEF";

// v in upper-case hex, at least digits wide (as "%0*X").
void add_hex(std::string& out, uint32_t v, int digits) {
  char buf[8];
  int n = 0;
  do {
    buf[7 - n++] = hex_digits[v & 15];
    v >>= 4;
  } while (v);
  if (n < digits) out.append(size_t(digits - n), '0');
  out.append(buf + 8 - n, size_t(n));
}

std::string hex(uint32_t v, int digits) {
  std::string s;
  add_hex(s, v, digits);
  return s;
}

void add_number(std::string& out, uint64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, size_t(r.ptr - buf));
}

// The bytes a field keeps as they are: printable ASCII but the blank and '%'.
struct plain_bytes {
  bool is[256] = {};
  constexpr plain_bytes() {
    for (int c = 0x21; c < 0x7F; c++) is[c] = c != '%';
  }
};
constexpr plain_bytes field_plain;

// A DOS text appended as a record field (see undo_escape); plain runs go in whole.
void add_field(std::string& out, std::string_view s) {
  if (s.empty()) {
    out += '-';
    return;
  }
  if (s == "-") {
    out += "%2D";
    return;
  }
  size_t run = 0;
  for (size_t i = 0; i < s.size(); i++) {
    auto c = static_cast<unsigned char>(s[i]);
    if (field_plain.is[c]) continue;
    out.append(s.data() + run, i - run);
    const char e[3] = {'%', hex_digits[c >> 4], hex_digits[c & 15]};
    out.append(e, 3);
    run = i + 1;
  }
  out.append(s.data() + run, s.size() - run);
}

std::string_view text_of(const char* s) { return s ? std::string_view(s) : std::string_view(); }

std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string f; in >> f;) out.push_back(undo_unescape(f));
  return out;
}

// The host file a medium stands for, made absolute, to compare two runs' drives.
std::string medium_id(const medium& m) {
  std::string p = medium_source(m);
  char buf[PATH_MAX];
  return realpath(p.c_str(), buf) ? std::string(buf) : p;
}

bool make_dirs(const std::string& dir) {
  std::string at;
  size_t i = 0;
  while (i <= dir.size()) {
    size_t sep = dir.find('/', i);
    if (sep == std::string::npos) sep = dir.size();
    at = dir.substr(0, sep);
    if (!at.empty() && ::mkdir(at.c_str(), 0700) != 0 && errno != EEXIST) return false;
    i = sep + 1;
  }
  struct stat st;
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool read_record(const std::string& path, undo_record* r, std::string* err) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  if (!in || !std::getline(in, line) || line != first_line) {
    *err = "--undo " + path + ": not an undo record";
    return false;
  }
  r->file = path;
  while (std::getline(in, line)) {
    std::vector<std::string> f = fields(line);
    if (f.empty()) continue;
    const std::string& k = f[0];
    auto at = [&](size_t i) { return i < f.size() ? f[i] : std::string(); };
    if (k == "stamp") r->stamp = at(1);
    else if (k == "product") r->product = at(1);
    else if (k == "version") r->version = at(1);
    else if (k == "time") r->when = at(1);
    else if (k == "medium" || k == "file" || k == "done" || k == "dir" || k == "keep" || k == "undone") {
      undo_entry e;
      e.kind = k;
      e.path = at(1);
      if (k == "medium") e.disk = at(2), e.bytes = at(3);
      else if (k == "keep") {
        e.existed = at(2) == "present";
        e.date_time = uint32_t(std::strtoul(at(3).c_str(), nullptr, 16));
        e.bytes = at(4);
      } else if (k != "undone") {
        e.disk = at(2);
        e.existed = at(3) == "existed";
        if (k == "done") {
          e.size = uint32_t(std::strtoul(at(3).c_str(), nullptr, 10));
          e.crc = uint16_t(std::strtoul(at(4).c_str(), nullptr, 16));
        }
      }
      r->entries.push_back(e);
    }
  }
  return true;
}

// The latest record of a product in dir (its name as the record holds it,
// without regard to case); "" when there is none.
std::string latest(const std::string& dir, const std::string& product) {
  std::string best, best_stamp;
  DIR* d = opendir(dir.c_str());
  if (!d) return "";
  std::vector<std::string> names;
  while (struct dirent* e = readdir(d)) names.push_back(e->d_name);
  closedir(d);
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    if (n.size() < 5 || n.compare(n.size() - 4, 4, ".rec") != 0) continue;
    undo_record r;
    std::string ignored;
    if (!read_record(dir + "/" + n, &r, &ignored) || !same_upper(r.product, product)) continue;
    // A run that ended before it wrote anything has nothing to undo.
    bool changed = false;
    for (const undo_entry& e : r.entries) changed = changed || e.kind == "file" || e.kind == "dir" || e.kind == "keep";
    if (!changed) continue;
    if (best.empty() || r.stamp > best_stamp) best = dir + "/" + n, best_stamp = r.stamp;
  }
  return best;
}

// Every drive the record's changes are on must have the media it had then.
bool check_drives(const undo_record& r, std::string* err) {
  std::string letters;
  for (const undo_entry& e : r.entries)
    if (e.kind != "medium" && e.kind != "undone" && e.path.size() >= 2 && e.path[1] == ':' &&
        letters.find(e.path[0]) == std::string::npos)
      letters += e.path[0];
  for (char l : letters) {
    drive_slot* s = machine_drive(l);
    for (const undo_entry& e : r.entries) {
      if (e.kind != "medium" || e.path != std::string(1, l)) continue;
      size_t i = size_t(std::strtoul(e.disk.c_str(), nullptr, 10));
      std::string now = s && i < s->media.size() ? medium_id(s->media[i]) : "";
      if (now != e.bytes) {
        *err = "--undo: drive " + std::string(1, l) + ": was " + e.bytes +
               " when the product was installed (give the same --drive options)";
        return false;
      }
    }
  }
  return true;
}

std::string now_text() { return journal_date_text(time(nullptr)); }

const uint64_t FILE_MAX = 0xFFFFFFFFu;

// Size and CRC of the file a DOS path names now, found and read as DOS
// would (images included), as the log reads it.
bool read_facts(const char* dos_path, uint32_t* size, uint16_t* crc) {
  uint16_t sum = CRC_START;
  peeked_file f;
  f.sink = [&sum](const char* p, size_t n) { sum = crc_update(sum, reinterpret_cast<const uint8_t*>(p), unsigned(n)); };
  if (!dos_peek_file(dos_path, nullptr, FILE_MAX, &f) || !f.whole) return false;
  *size = uint32_t(f.size);
  *crc = sum;
  return true;
}

}  // namespace

// ---- Names and fields ---------------------------------------------------------------

std::string undo_escape(const std::string& s) {
  std::string out;
  add_field(out, s);
  return out;
}

std::string undo_unescape(const std::string& s) {
  if (s == "-") return "";
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit((unsigned char)s[i + 1]) &&
        std::isxdigit((unsigned char)s[i + 2])) {
      out += char(std::strtoul(s.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string undo_file_name(const std::string& product, const std::string& version, const std::string& when) {
  std::string name;
  for (const std::string& part : {product, version, when}) {
    if (!name.empty()) name += '-';
    for (unsigned char c : part)
      name += char(std::isalnum(c) || c == '.' ? c : c == ' ' || c == ':' || c == '-' ? '_' : '_');
  }
  return name;
}

std::string undo_state_dir(const std::string& home) {
  const char* x = std::getenv("XDG_STATE_HOME");
  if (x && x[0] == '/') return std::string(x) + "/dosinstall";
  return home.empty() ? "" : home + "/.local/state/dosinstall";
}

bool undo_set_dir(const std::string& dir, std::string* err) {
  us.dir = dir;
  if (!dir.empty() && !make_dirs(dir)) {
    *err = "cannot make the undo record directory " + dir + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool undo_load(const std::string& which, const std::string& dir, std::string* err) {
  struct stat st;
  std::string path = which;
  if (stat(which.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    path = which.find('/') == std::string::npos ? latest(dir, which) : "";
    if (path.empty()) {
      *err = "--undo " + which + ": no such record file, and no record of a product of that name in " + dir;
      return false;
    }
  }
  undo_record r;
  if (!read_record(path, &r, err) || !check_drives(r, err)) return false;
  // The undo notes its finished steps in the record; a dry run takes none.
  if (!machine_dry_run()) us.out.reset(std::fopen(path.c_str(), "a"));
  us.path = path;
  if (!us.out && !machine_dry_run()) {
    *err = "--undo " + path + ": cannot write to the record: " + std::strerror(errno);
    return false;
  }
  us.rec = r;
  us.loaded = true;
  return true;
}

void undo_reset() {
  close_record();
  us.dir.clear();
  us.path.clear();
  us.loaded = false;
  us.rec = undo_record{};
}

namespace {

// ---- What the machine's undo hooks do ---------------------------------------------------

void record_begin(const char* product, const char* version) {
  if (us.loaded || us.dir.empty() || us.out || machine_dry_run()) return;  // a dry run changes nothing
  std::string when = now_text();
  std::string base = us.dir + "/" + undo_file_name(product ? product : "", version ? version : "", when);
  // Two installations within one second get records of their own.
  int err = 0;
  for (int n = 1; n < 1000 && !us.out; n++) {
    std::string path = base + (n > 1 ? "-" + std::to_string(n) : "") + ".rec";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    err = errno;
    if (fd < 0) {
      if (errno != EEXIST) break;
      continue;
    }
    us.out.reset(fdopen(fd, "w"));
    if (!us.out) {
      err = errno;
      ::close(fd);
      break;
    }
    us.path = path;
  }
  if (!us.out) {
    // No record is a record that cannot be written: the run says so at its end.
    output_failed("the undo record in " + us.dir, err);
    machine_log(("undo: no record could be made in " + us.dir + ": " + std::strerror(err ? err : EEXIST)).c_str());
    return;
  }
  put(first_line);
  put("product " + undo_escape(product ? product : ""));
  put("version " + undo_escape(version ? version : ""));
  put("time " + undo_escape(when));
  // The order of records: nanoseconds, since two may start within a second.
  struct timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%020lld", (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec);
  put(std::string("stamp ") + stamp);
  for (char l = 'A'; l <= 'Z'; l++)
    if (drive_slot* s = machine_drive(l))
      for (size_t i = 0; i < s->media.size(); i++)
        put("medium " + std::string(1, l) + " " + std::to_string(i) + " " + undo_escape(medium_id(s->media[i])));
}

// "existed" is anything the host has at the name, even an entry DOS cannot
// see (f.present).  The program passes its answer only when it is sure: a
// file it opened, or "file/path not found".  A name held by something DOS
// cannot see also reads "not found", but then the create fails and nothing
// is made there: the record's "new" line stands for no file, as when a run
// is killed between the line and the create.
void record_file(const char* dos_path, const char* disk, const bool* said) {
  if (us.loaded || !us.out || !dos_path) return;
  peeked_file f;
  bool existed = said ? *said : dos_peek_file(dos_path, nullptr, 0, &f) || f.present;
  // Built where it is held: one line per file, no strings on the way.
  std::string& line = us.held;
  line += "file ";
  add_field(line, dos_path);
  line += ' ';
  add_field(line, text_of(disk));
  line += existed ? " existed\n" : " new\n";
  put_held();
}

// A "done" line may wait for the next line, machine_record_sync or the
// exit (one write per file instead of two).  That is safe because the
// file's "file" line is on the host before the file is made: a run killed
// in between leaves the file to the undo as a partial one (removed when it
// was new, kept when it was there before), never a file the record lacks.
void record_done(const char* dos_path, const char* disk, const file_facts* facts) {
  if (us.loaded || !us.out || !dos_path) return;
  uint32_t size = facts ? facts->size : 0;
  uint16_t crc = facts ? facts->crc : 0;
  if (!facts && !read_facts(dos_path, &size, &crc)) return;
  // Built where it is held, and held until the next line.
  std::string& line = us.held;
  bool waiting = !line.empty();
  line += "done ";
  add_field(line, dos_path);
  line += ' ';
  add_field(line, text_of(disk));
  line += ' ';
  add_number(line, size);
  line += ' ';
  add_hex(line, crc, 4);
  line += '\n';
  if (waiting) put_held();
}

void record_dir(const char* dos_path, const char* disk) {
  if (us.loaded || !dos_path) return;
  put("dir " + undo_escape(dos_path) + " " + undo_escape(disk ? disk : ""));
}

void record_keep(const char* dos_path) {
  if (us.loaded || !us.out || !dos_path) return;
  peeked_file f;
  bool present = dos_peek_file(dos_path, nullptr, FILE_MAX, &f) && f.whole;
  put("keep " + undo_escape(dos_path) + (present ? " present " : " absent ") + hex(present ? dos_stamp(f.mtime) : 0, 8) +
      " " + undo_escape(present ? f.bytes : std::string()));
}

const undo_record* loaded_record() { return us.loaded ? &us.rec : nullptr; }

void record_undone(const char* what) {
  if (us.loaded && what) put("undone " + undo_escape(what));
}

}  // namespace

void undo_attach() {
  undo_hooks h;
  h.begin = record_begin;
  h.file = record_file;
  h.done = record_done;
  h.dir = record_dir;
  h.keep = record_keep;
  h.loaded = loaded_record;
  h.undone = record_undone;
  h.sync = put_held;
  h.close = close_record;
  machine_set_undo(h);
}
