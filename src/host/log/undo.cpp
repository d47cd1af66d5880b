// undo.cpp - the undo record: one host file per installation, a line per
// change as the run goes, read back by an undo run.
//
// Record lines, fields separated by one blank and escaped (undo_escape).
// Each is on the host before the step it tells of, but "made" and "done",
// which tell of what a step made:
//   dosinstall undo record
//   product NAME / version TEXT / time YYYY-MM-DD HH:MM:SS (escaped)
//   stamp NANOSECONDS          20 digits: the latest record of a product has the greatest
//   medium X N HOSTPATH        drive X's Nth medium (from 0) at the start
//   file PATH DISK new|existed the program is about to write PATH
//   made PATH DISK DEV INO BIRTH   the DOS services made PATH anew: this host
//                              file (its birth time in ns, 0 not known)
//   done PATH DISK SIZE CRC SHA256 NS   PATH is complete: its identity (CRC
//                              in hex, the host time in ns)
//   dir PATH DISK              the program is about to make the directory PATH
//   keep PATH present|absent DATETIME BYTES NS HOSTNAME INO   a file's exact
//                              bytes, DOS date, host time, host name and inode
//   text PATH BYTES            the program is about to write BYTES as PATH
//   undone WHAT                an undo run finished a step ("all": the record)
#include "undo.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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
#include <map>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <thread>
#include <memory>
#include <sstream>
#include <string_view>
#include <utility>

#include "dos.h"
#include "dostime.h"
#include "journal.h"
#include "expand/crc.h"
#include "file.h"
#include "internal.h"
#include "machine.h"
#include "sha256.h"
#include "text.h"

namespace {

struct file_closer {
  void operator()(FILE* f) const { std::fclose(f); }
};

// A finished file whose digest is still being taken: the host file, open,
// and the done line's fields but the identity.
struct hash_job {
  std::string key;   // the path in upper case
  std::string head;  // "done PATH DISK"
  uint16_t crc = 0;
  int fd = -1;
};

// Digests are taken beside the run, on other processors: the run goes on
// to its next file while its last one is read back.  Lines are written
// under out_lock; a file about to be written again waits for its digest.
struct hashers {
  std::mutex lock;
  std::condition_variable work;     // a job queued, or the end
  std::condition_variable done;     // a job finished while the run waits
  std::deque<hash_job> jobs;
  std::multiset<std::string> busy;  // keys of jobs queued or being hashed
  std::vector<std::thread> threads;
  unsigned waiting = 0;             // the run waits for a job to finish
  bool stop = false;
};

struct undo_state {
  std::string dir;                          // where records go; "" keeps none
  std::unique_ptr<FILE, file_closer> out;   // the record being written
  std::string path;                         // its host path
  std::string product, version;             // as its lines last named them
  std::map<std::string, std::string> disk_of;  // upper-case path -> the disk its last "file" line named
  bool begun = false;                       // the record was begun (or could not be)
  bool images = false;                      // a drive holds an image medium
  bool loaded = false;                      // this is an undo run
  std::vector<undo_record> recs;            // the records it works from, newest first
  std::string line;                         // the line being built
};
undo_state us;
hashers hs;
std::mutex out_lock;          // the record's writes, from the run and the hashers
std::atomic<int> failed{0};   // a hasher's write failed: its errno, told by the run

const char* const first_line = "dosinstall undo record";
// A record holds a line or two per file and the start-up texts; one larger
// than this is no record of ours and is never read into memory.
const uint64_t record_max = 64ull << 20;

std::string record_what() { return "the undo record " + us.path; }

// A record that cannot be written (a full disk, a lost sync) is noted for
// the end of the run, as a log that cannot be written is, and in the log;
// nothing more goes into it, so that what it holds has no gap.
void record_failed(int err) {
  output_failed(record_what(), err);
  machine_log(("undo: the record " + us.path + " cannot be written: " + std::strerror(err ? err : EIO)).c_str());
  std::lock_guard<std::mutex> hold(out_lock);  // a digest thread may be writing a line
  us.out.reset();
}

// A whole line out in one write, under the record's lock; 0, or the errno.
int emit(const std::string& line) {
  std::lock_guard<std::mutex> hold(out_lock);
  if (!us.out) return 0;
  // Fields are escaped: a line holds no NUL, so it goes out whole.
  size_t n = std::fwrite(line.data(), 1, line.size(), us.out.get());
  if (n == line.size() && std::fflush(us.out.get()) == 0) return 0;
  return errno ? errno : EIO;
}

// The line built in us.line goes out whole.
void put_line() {
  if (!us.out) {
    us.line.clear();
    return;
  }
  us.line += '\n';
  int err = emit(us.line);
  us.line.clear();
  if (!err) err = failed.exchange(0);
  if (err) record_failed(err);
}

void put(std::string_view line) {
  us.line.assign(line);
  put_line();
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

template <class T>
void add_number(std::string& out, T v) {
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

// " FIELD" appended.
void add(std::string_view s) {
  us.line += ' ';
  add_field(us.line, s);
}

std::string_view text_of(const char* s) { return s ? std::string_view(s) : std::string_view(); }

// ---- Digests beside the run -----------------------------------------------------

// A done line from its job: the identity of the file as it stands, or, when
// it changed while it was read, none (an undo then keeps it).
void hash_one(hash_job& j) {
  struct stat before, after;
  sha256_ctx c;
  sha256_init(&c);
  bool ok = fstat(j.fd, &before) == 0;
  char buf[1 << 16];
  while (ok) {
    ssize_t n = ::read(j.fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    sha256_update(&c, buf, size_t(n));
  }
  ok = ok && fstat(j.fd, &after) == 0 && after.st_size == before.st_size &&
       after.st_mtim.tv_sec == before.st_mtim.tv_sec && after.st_mtim.tv_nsec == before.st_mtim.tv_nsec &&
       after.st_ctim.tv_sec == before.st_ctim.tv_sec && after.st_ctim.tv_nsec == before.st_ctim.tv_nsec;
  ::close(j.fd);
  std::string line = j.head + ' ';
  add_number(line, ok ? uint64_t(before.st_size) : 0);
  line += ' ';
  add_hex(line, j.crc, 4);
  line += ' ';
  line += ok ? sha256_hex(&c) : std::string("-");
  line += ' ';
  add_number(line, ok ? uint64_t(int64_t(before.st_mtim.tv_sec) * 1000000000LL + before.st_mtim.tv_nsec) : 0);
  line += '\n';
  if (int err = emit(line)) failed = err;
}

void hasher() {
  std::unique_lock<std::mutex> hold(hs.lock);
  for (;;) {
    hs.work.wait(hold, [] { return hs.stop || !hs.jobs.empty(); });
    if (hs.jobs.empty()) return;
    // A share of what waits, taken at once: the lock is met once a batch.
    std::vector<hash_job> batch;
    size_t take = std::max<size_t>(1, hs.jobs.size() / hs.threads.size());
    while (!hs.jobs.empty() && batch.size() < take) {
      batch.push_back(std::move(hs.jobs.front()));
      hs.jobs.pop_front();
    }
    hold.unlock();
    for (hash_job& j : batch) hash_one(j);
    hold.lock();
    for (const hash_job& j : batch) hs.busy.erase(hs.busy.find(j.key));
    if (hs.waiting) hs.done.notify_all();
  }
}

// Waits, the lock held, until the condition holds.
template <class F>
void wait_for(std::unique_lock<std::mutex>& hold, F ready) {
  if (ready()) return;
  hs.waiting++;
  hs.done.wait(hold, ready);
  hs.waiting--;
}

// Queues a digest; a few jobs wait at most, so that open files stay few.
void queue_hash(hash_job j) {
  std::unique_lock<std::mutex> hold(hs.lock);
  if (hs.threads.empty()) {
    unsigned n = std::max(1u, std::min(2u, std::thread::hardware_concurrency() / 2));
    for (unsigned i = 0; i < n; i++) hs.threads.emplace_back(hasher);
  }
  wait_for(hold, [] { return hs.jobs.size() < 64; });
  hs.busy.insert(j.key);
  hs.jobs.push_back(std::move(j));
  // Woken for a handful at a time: a wake for every small file costs more
  // than its digest.
  if (hs.jobs.size() == 16) hs.work.notify_one();
}

// Waits until no digest of key (every digest, for "") is outstanding.
void await_hash(const std::string& key) {
  std::unique_lock<std::mutex> hold(hs.lock);
  if (!hs.jobs.empty()) hs.work.notify_all();
  wait_for(hold, [&] { return key.empty() ? hs.busy.empty() : hs.busy.find(key) == hs.busy.end(); });
}

void stop_hashers() {
  {
    std::lock_guard<std::mutex> hold(hs.lock);
    hs.stop = true;
    hs.work.notify_all();
  }
  for (std::thread& t : hs.threads) t.join();
  hs.threads.clear();
  hs.stop = false;
}

// The record's end: every digest in it, then on the disk (the file and its
// name in the directory) and closed.
void close_record() {
  await_hash("");
  stop_hashers();
  dos_keep_written(false);
  if (!us.out) return;
  if (int err = failed.exchange(0)) return record_failed(err);
  FILE* f = us.out.release();
  bool ok = sync_file(fileno(f)) && sync_parent(us.path);
  int err = errno;
  if (std::fclose(f) != 0 && ok) ok = false, err = errno;
  if (!ok) record_failed(err);
}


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

uint64_t number(const std::string& s, int base = 10) { return std::strtoull(s.c_str(), nullptr, base); }

// Reads a record: a regular file (never through a link when it was found
// in the state directory), no larger than record_max, with its first line.
bool read_record(const std::string& path, bool follow, undo_record* r, std::string* err) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (follow ? 0 : O_NOFOLLOW));
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    bool missing = fd < 0 && errno == ENOENT;
    if (fd >= 0) ::close(fd);
    *err = "--undo " + path + (missing ? ": no such record file" : ": not an undo record");
    return false;
  }
  if (uint64_t(st.st_size) > record_max) {
    ::close(fd);
    *err = "--undo " + path + ": not an undo record (larger than " + std::to_string(record_max >> 20) + " MB)";
    return false;
  }
  std::string text;
  char buf[65536];
  int read_err = 0;
  for (ssize_t n; !read_err && text.size() <= record_max && (n = ::read(fd, buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) read_err = errno;
    else text.append(buf, size_t(n));
  }
  ::close(fd);
  if (read_err) {
    *err = "--undo " + path + ": cannot be read: " + std::strerror(read_err);
    return false;
  }
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != first_line || text.size() > record_max) {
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
    else if (k == "medium" || k == "file" || k == "made" || k == "done" || k == "dir" || k == "keep" ||
             k == "text" || k == "undone") {
      undo_entry e;
      e.kind = k;
      e.path = at(1);
      if (k == "medium") {
        e.disk = at(2), e.bytes = at(3);
      } else if (k == "keep") {
        e.existed = at(2) == "present";
        e.date_time = uint32_t(number(at(3), 16));
        e.bytes = at(4);
        e.mtime_ns = int64_t(number(at(5)));
        e.host_name = at(6);
        e.ino = number(at(7));
      } else if (k == "text") {
        e.bytes = at(2);
      } else if (k != "undone") {
        e.disk = at(2);
        e.existed = at(3) == "existed";
        if (k == "made") e.dev = number(at(3)), e.ino = number(at(4)), e.mtime_ns = int64_t(number(at(5)));
        if (k == "done") {
          e.size = number(at(3));
          e.crc = uint16_t(number(at(4), 16));
          e.sha256 = at(5);
          e.mtime_ns = int64_t(number(at(6)));
        }
      }
      r->entries.push_back(e);
    }
  }
  return true;
}

bool changes_something(const undo_record& r) {
  for (const undo_entry& e : r.entries)
    if (e.kind == "file" || e.kind == "made" || e.kind == "dir" || e.kind == "keep") return true;
  return false;
}

bool undone_all(const undo_record& r) {
  for (const undo_entry& e : r.entries)
    if (e.kind == "undone" && e.path == "all") return true;
  return false;
}

// The records in dir, read (those that are no record are passed over).
std::vector<undo_record> records_in(const std::string& dir) {
  std::vector<undo_record> out;
  DIR* d = opendir(dir.c_str());
  if (!d) return out;
  std::vector<std::string> names;
  while (struct dirent* e = readdir(d)) names.push_back(e->d_name);
  closedir(d);
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    if (n.size() < 5 || n.compare(n.size() - 4, 4, ".rec") != 0) continue;
    undo_record r;
    std::string ignored;
    if (read_record(dir + "/" + n, false, &r, &ignored)) out.push_back(std::move(r));
  }
  return out;
}

// Every drive the record's changes are on must have the media it had then;
// a record that does not say what they were is refused.
bool check_drives(const undo_record& r, std::string* err) {
  std::string letters;
  for (const undo_entry& e : r.entries)
    if (e.kind != "medium" && e.kind != "undone" && e.path.size() >= 2 && e.path[1] == ':' &&
        letters.find(e.path[0]) == std::string::npos)
      letters += e.path[0];
  for (char l : letters) {
    drive_slot* s = machine_drive(l);
    bool named = false;
    for (const undo_entry& e : r.entries) {
      if (e.kind != "medium" || e.path != std::string(1, l)) continue;
      named = true;
      size_t i = size_t(number(e.disk));
      std::string now = s && i < s->media.size() ? medium_id(s->media[i]) : "";
      if (now != e.bytes) {
        *err = "--undo: drive " + std::string(1, l) + ": was " + e.bytes +
               " when the product was installed (give the same --drive options)";
        return false;
      }
    }
    if (!named) {
      *err = "--undo " + r.file + ": the record does not say what drive " + std::string(1, l) + ": was";
      return false;
    }
  }
  return true;
}

bool startup_file(const std::string& path) {
  std::string name = path.size() > 3 && path[1] == ':' && path[2] == '\\' ? upper_text(path.substr(3)) : "";
  return name == "AUTOEXEC.BAT" || name == "CONFIG.SYS";
}

// The medium a record had in a drive (its first medium line for the letter).
std::string medium_in(const undo_record& r, char letter) {
  for (const undo_entry& e : r.entries)
    if (e.kind == "medium" && e.path == std::string(1, letter)) return e.bytes;
  return "";
}

// The start-up files each record edits that another record, not yet
// undone and not among those taken, edits on the same medium.
void note_shared(std::vector<undo_record>& recs, const std::vector<undo_record>& all) {
  for (undo_record& r : recs)
    for (const undo_entry& e : r.entries) {
      if (e.kind != "keep" || !startup_file(e.path)) continue;
      std::string path = upper_text(e.path);
      for (const undo_record& o : all) {
        bool taken = false;
        for (const undo_record& t : recs) taken = taken || t.file == o.file;
        if (taken || undone_all(o) || medium_in(o, path[0]) != medium_in(r, path[0])) continue;
        bool edits = false;
        for (const undo_entry& oe : o.entries) edits = edits || (oe.kind == "keep" && upper_text(oe.path) == path);
        std::string note = path + ": " + o.product + " " + o.version;
        if (edits && std::find(r.shared.begin(), r.shared.end(), note) == r.shared.end()) r.shared.push_back(note);
      }
    }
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
    for (unsigned char c : part) name += char(std::isalnum(c) || c == '.' ? c : '_');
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
  std::vector<undo_record> recs;
  std::vector<undo_record> all = records_in(dir);
  if (which.find('/') != std::string::npos) {
    // A path names one record file, wherever the user keeps it.
    undo_record r;
    if (!read_record(which, true, &r, err)) return false;
    if (undone_all(r)) {
      *err = "--undo " + which + ": this installation was undone already";
      return false;
    }
    recs.push_back(std::move(r));
  } else {
    // A product's records are looked up in the state directory only: never
    // a file of that name wherever the run was started.
    for (const undo_record& r : all)
      if (same_upper(r.product, which) && changes_something(r) && !undone_all(r)) recs.push_back(r);
    if (recs.empty()) {
      *err = "--undo " + which + ": no record of a product of that name still to undo in " + dir +
             " (a record file is named by a path with a '/')";
      return false;
    }
    std::sort(recs.begin(), recs.end(), [](const undo_record& a, const undo_record& b) { return a.stamp > b.stamp; });
  }
  for (const undo_record& r : recs) {
    if (!check_drives(r, err)) return false;
    // The undo notes its finished steps in the record; a dry run takes none.
    if (!machine_dry_run() && access(r.file.c_str(), W_OK) != 0) {
      *err = "--undo " + r.file + ": cannot write to the record: " + std::strerror(errno);
      return false;
    }
  }
  note_shared(recs, all);
  us.recs = std::move(recs);
  us.loaded = true;
  return true;
}

void undo_reset() {
  close_record();
  us = undo_state{};
}

namespace {

// ---- What the machine's undo hooks do ---------------------------------------------------

void record_begin(const char* product, const char* version) {
  if (us.loaded || us.dir.empty() || machine_dry_run()) return;  // a dry run changes nothing
  std::string name = product ? product : "", ver = version ? version : "";
  if (us.begun) {
    // Begun before the script had named the product: the names follow.
    if (name != us.product) put("product " + undo_escape(name));
    if (ver != us.version) put("version " + undo_escape(ver));
    us.product = name, us.version = ver;
    return;
  }
  us.begun = true;
  std::string when = now_text();
  std::string base = us.dir + "/" + undo_file_name(name, ver, when);
  // Two installations within one second get records of their own.
  int err = 0;
  for (int n = 1; n < 1000 && !us.out; n++) {
    std::string path = base + (n > 1 ? "-" + std::to_string(n) : "") + ".rec";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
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
  // The record and its name are on the disk before anything it tells of;
  // a directory that cannot be synced is told by the same sync at the end.
  (void)sync_parent(us.path);
  dos_keep_written(true);
  us.product = name, us.version = ver;
  put(first_line);
  put("product " + undo_escape(name));
  put("version " + undo_escape(ver));
  put("time " + undo_escape(when));
  // The order of records: nanoseconds, since two may start within a second.
  struct timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%020lld", (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec);
  put(std::string("stamp ") + stamp);
  for (char l = 'A'; l <= 'Z'; l++)
    if (drive_slot* s = machine_drive(l))
      for (size_t i = 0; i < s->media.size(); i++) {
        us.images = us.images || !s->media[i].image.empty();
        put("medium " + std::string(1, l) + " " + std::to_string(i) + " " + undo_escape(medium_id(s->media[i])));
      }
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
  std::string key = upper_text(dos_path);
  await_hash(key);  // its last done line before the file is written again
  us.disk_of[key] = text_of(disk);
  us.line = "file";
  add(dos_path);
  add(text_of(disk));
  us.line += existed ? " existed" : " new";
  put_line();
}

// A file made anew: the host file, so that an undo can tell a part of it
// that a run cut off from a file of the same name made since.
void record_made(const char* dos_path, int fd) {
  if (us.loaded || !us.out || !dos_path) return;
  struct statx sx {};
  if (statx(fd, "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &sx) != 0) return;
  auto d = us.disk_of.find(upper_text(dos_path));
  us.line = "made";
  add(dos_path);
  add(d == us.disk_of.end() ? std::string_view() : std::string_view(d->second));
  us.line += ' ';
  add_number(us.line, uint64_t(makedev(sx.stx_dev_major, sx.stx_dev_minor)));
  us.line += ' ';
  add_number(us.line, uint64_t(sx.stx_ino));
  us.line += ' ';
  add_number(us.line, (sx.stx_mask & STATX_BTIME) ? int64_t(sx.stx_btime.tv_sec) * 1000000000LL + sx.stx_btime.tv_nsec : 0);
  put_line();
}

// The file's identity as it stands after its last write and date set.
void record_done(const char* dos_path, const char* disk, const file_facts* facts) {
  if (us.loaded || !us.out || !dos_path) return;
  uint32_t size = facts ? facts->size : 0;
  uint16_t crc = facts ? facts->crc : 0;
  if (!facts && !read_facts(dos_path, &size, &crc)) return;
  dos_identity id;
  int fd = -1;
  if (!dos_identify(dos_path, false, &id, &fd) || id.kind != entry_kind::file || fd < 0) {
    if (fd >= 0) ::close(fd);
    return;
  }
  hash_job j;
  j.key = upper_text(dos_path);
  j.head = "done ";
  add_field(j.head, dos_path);
  j.head += ' ';
  add_field(j.head, text_of(disk));
  j.crc = crc;
  j.fd = fd;
  if (int err = failed.exchange(0)) record_failed(err);
  if (us.out) queue_hash(std::move(j));
  else ::close(fd);
}

void record_dir(const char* dos_path, const char* disk) {
  if (us.loaded || !us.out || !dos_path) return;
  us.line = "dir";
  add(dos_path);
  add(text_of(disk));
  put_line();
}

void record_keep(const char* dos_path) {
  if (us.loaded || !us.out || !dos_path) return;
  peeked_file f;
  bool present = dos_peek_file(dos_path, nullptr, FILE_MAX, &f) && f.whole;
  dos_identity id;
  if (present && (!dos_identify(dos_path, false, &id) || id.kind != entry_kind::file)) id = dos_identity{};
  us.line = "keep";
  add(dos_path);
  us.line += present ? " present " : " absent ";
  add_hex(us.line, present ? dos_stamp(f.mtime) : 0, 8);
  add(present ? f.bytes : std::string());
  us.line += ' ';
  add_number(us.line, present ? id.mtime_ns : 0);
  add(present ? id.host_name : std::string());
  us.line += ' ';
  add_number(us.line, present ? id.ino : 0);
  put_line();
}

void record_text(const char* dos_path, const std::string& bytes) {
  if (us.loaded || !us.out || !dos_path) return;
  us.line = "text";
  add(dos_path);
  add(bytes);
  put_line();
}

const std::vector<undo_record>* loaded_records() { return us.loaded ? &us.recs : nullptr; }

// A finished step goes into the record it belongs to, on the disk before
// the undo goes on.
void record_undone(const undo_record& r, const char* what) {
  if (!us.loaded || !what || machine_dry_run()) return;
  int fd = ::open(r.file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
  std::string line = "undone " + undo_escape(what) + "\n";
  bool ok = fd >= 0 && ::write(fd, line.data(), line.size()) == ssize_t(line.size()) && sync_file(fd);
  int err = errno;
  if (fd >= 0 && ::close(fd) != 0 && ok) ok = false, err = errno;
  if (!ok) {
    us.path = r.file;
    output_failed(record_what(), err);
    machine_log(("undo: the record " + r.file + " cannot be written: " + std::strerror(err ? err : EIO)).c_str());
  }
}

// Before a key wait and after a batch of writes.  Digests are awaited only
// where images are written back at this point: an image holds no finished
// file whose identity the record lacks.  Elsewhere a file whose line a kill
// lost is known by the host file its "made" line names.
void sync_record() {
  if (us.images) await_hash("");
}

}  // namespace

void undo_attach() {
  undo_hooks h;
  h.begin = record_begin;
  h.file = record_file;
  h.made = record_made;
  h.done = record_done;
  h.dir = record_dir;
  h.keep = record_keep;
  h.text = record_text;
  h.loaded = loaded_records;
  h.undone = record_undone;
  h.sync = sync_record;
  h.close = close_record;
  machine_set_undo(h);
}
