// files.cpp - the internal commands on files: DEL, REN, TYPE, COPY, DIR.
#include "shell_impl.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bios.h"
#include "dos.h"
#include "dosbox.h"
#include "machine.h"

// Each command function takes the text after its name, splits it with parse_params, and turns bad
// switches or surplus parameters away before it touches a disk. Wildcards go through find_files,
// which fills a list that the command then works through one file at a time, while DIR walks the
// directory itself and prints as it goes. Reads, writes and renames are DOS calls, and those that
// change a disk are wrapped in writing() so that a critical error is worded as a write. Messages
// mostly go through fail(), which puts a pending critical error ahead of the command's own text.
// The loops over files ask stopped() so that Ctrl-Break takes effect between files. COPY either
// sends each source to its own target through copy_file or joins them through concatenate, and
// both use move_data for the bytes.
extern char** environ;

namespace shell_impl {

// A missing path is named as such only when no file name is given; with a name, the same error
// reads "File not found - NAME".
void search_failed(int e, const std::string& what) {
  if (e == E_BADDRIVE) fail("Invalid drive");
  else if (e == E_NOPATH && what.empty()) fail("Path not found");
  else fail(what.empty() ? "File not found" : "File not found - " + what);
}

void cmd_del(const std::string& rest) {
  params p = parse_params(rest);
  if (bad_switch(p, {"/P"}) || too_many(p, 1)) return;
  if (p.pos.empty()) return err("Required parameter missing\r\n");
  std::string pattern = p.pos[0];
  if (is_dir(pattern)) pattern = join(pattern, "*.*");
  // bad_switch has let only /P through, so a switch here means that each file gets its own
  // question and the one for the whole directory is left out.
  bool each = !p.sw.empty();
  if (!each && fcb_form(name_of(pattern)) == std::string(11, '?') &&
      !ask_yes("All files in directory will be deleted!\r\nAre you sure (Y/N)?"))
    return;
  // The whole list is gathered before the first delete, so the search never runs over a directory
  // that is changing.
  std::vector<found_file> files;
  if (int e = find_files(pattern, &files)) return search_failed(e, "");
  for (const found_file& f : files) {
    if (stopped()) return;
    if (each && !ask_yes(upper_text(full_path(f.path)) + ",    Delete (Y/N)?")) continue;
    if (writing([&] { return dos_unlink(f.path.c_str()); }) == 0) continue;
    // A critical error ends the command, since the drive itself failed; a plain refusal concerns
    // this file alone and the loop goes on.
    if (crit_report()) return;
    err("Access denied\r\n");
  }
}

void cmd_ren(const std::string& rest) {
  params p = parse_params(rest);
  if (bad_switch(p, {}) || too_many(p, 2)) return;
  if (p.pos.size() < 2) return err("Required parameter missing\r\n");
  const std::string& to = p.pos[1];
  // The new name may hold no drive or directory, because the target always takes the directory
  // part of the source as written.
  if (to.find_first_of(":\\/") != std::string::npos) return err("Invalid parameter\r\n");
  std::vector<found_file> files;
  int e = find_files(p.pos[0], &files);
  if (e == E_BADDRIVE || e == E_NOPATH) return search_failed(e, "");
  if (e) return fail("Duplicate file name or file not found");
  std::string dir, name;
  split_name(p.pos[0], &dir, &name);
  for (const found_file& f : files) {
    // For C:\X\A.TXT and the new name *.BAK, fit_name gives A.BAK and the target is C:\X\A.BAK.
    std::string target = dir + fit_name(f.name, to);
    if (writing([&] { return dos_rename(f.path.c_str(), target.c_str()); }) != 0)
      fail("Duplicate file name or file not found");
  }
}

// Sends an open file to standard output up to its end or a Ctrl-Z.
void type_handle(int h) {
  std::vector<char> buf(4096);
  for (;;) {
    if (stopped()) return;
    long n = dos_read(h, buf.data(), unsigned(buf.size()));
    if (n < 0) return (void)fail("Read fault error");
    if (n == 0) return;
    const char* z = static_cast<const char*>(std::memchr(buf.data(), 0x1A, size_t(n)));
    // Only the bytes before the Ctrl-Z are shown: with one at index 4 of a 10-byte read, four
    // bytes go out and the loop ends.
    out(std::string(buf.data(), z ? size_t(z - buf.data()) : size_t(n)));
    if (z) return;
  }
}

void cmd_type(const std::string& rest) {
  params p = parse_params(rest);
  if (bad_switch(p, {}) || too_many(p, 1)) return;
  if (p.pos.empty()) return err("Required parameter missing\r\n");
  int h = dos_open(p.pos[0].c_str(), DOS_RDONLY);
  if (h < 0) {
    if (dos_errno == E_ACCESS) return fail("Access denied - " + upper_text(p.pos[0]));
    return search_failed(dos_errno == E_NOPATH ? E_NOFILE : dos_errno, upper_text(p.pos[0]));
  }
  type_handle(h);
  dos_close(h);
}


// Appends what can be read from one handle to another; in ASCII mode the
// data ends at the first Ctrl-Z.
moved move_data(int from, int to, bool ascii) {
  std::vector<char> buf(32768);
  for (;;) {
    long n = dos_read(from, buf.data(), unsigned(buf.size()));
    if (n < 0) return moved::read_fault;
    if (n == 0) return moved::ok;
    // In binary mode z stays null, so a 0x1A byte is copied like any other.
    const char* z = ascii ? static_cast<const char*>(std::memchr(buf.data(), 0x1A, size_t(n))) : nullptr;
    unsigned len = z ? unsigned(z - buf.data()) : unsigned(n);
    // A short write is how a full disk shows itself, so any count other than len, an error
    // included, is reported as full.
    if (writing([&] { return int(dos_write(to, buf.data(), len)); }) != int(len)) return moved::full;
    if (z) return moved::ok;
  }
}


// The order of the tests decides the kind: an empty name or a trailing separator or colon means a
// directory without asking the disk, and a device name is recognised before wildcards are looked
// for.
copy_target target_of(const std::string& dest) {
  copy_target t;
  t.path = dest;
  if (dest.empty() || is_sep(dest.back()) || dest.back() == ':' || is_dir(dest)) t.kind = copy_target::dir;
  else if (!device_of(dest).empty()) t.kind = copy_target::device;
  else if (wild(name_of(dest))) t.kind = copy_target::pattern;
  else t.kind = copy_target::file;
  return t;
}

// Opens a copy's output: a file (made empty), or a device's handle.
int open_target(const std::string& path, bool* device) {
  // A device gets one of the handles already open (1, 3 or 4) and no open call is made, so a
  // caller that sees *device set must not close what it gets.
  std::string dev = device_of(path);
  *device = !dev.empty();
  if (dev == "CON") return 1;
  if (*device) return dev == "PRN" || dev.rfind("LPT", 0) == 0 ? 4 : 3;  // NUL takes anything too
  return writing([&] { return dos_open(path.c_str(), DOS_WRONLY | DOS_CREAT | DOS_TRUNC); });
}

void target_failed(const std::string& path) {
  if (dos_errno == E_ACCESS && is_file(path)) fail("Access denied");
  else fail("File creation error");
}

// Copies one file, keeping its date and time; false when COPY must stop.
bool copy_file(const std::string& from, const std::string& to, bool ascii) {
  // The source is opened first, so that a missing one does not leave an existing target emptied by
  // open_target.
  int in = dos_open(from.c_str(), DOS_RDONLY);
  if (in < 0) {
    search_failed(E_NOFILE, upper_text(from));
    return false;
  }
  bool device = false;
  int outh = open_target(to, &device);
  if (outh < 0) {
    target_failed(to);
    dos_close(in);
    return false;
  }
  uint16_t date = 0, time = 0;
  dos_getftime(in, &date, &time);
  moved m = move_data(in, outh, ascii);
  // move_data stops before the source's Ctrl-Z and does not copy it, so an ASCII copy gets one of
  // its own at the end.
  if (ascii && m == moved::ok) writing([&] { return int(dos_write(outh, "\x1A", 1)); });
  dos_close(in);
  // A device's handle is shared: it is neither closed nor dated, and there is no file to remove
  // after a failure.
  if (device) return m == moved::ok;
  // The date is set after the last write, the Ctrl-Z included, and while the handle is still open.
  if (m == moved::ok) writing([&] { return dos_setftime(outh, date, time); });
  // The close is the file system's last word on the writes.
  bool closed = writing([&] { return dos_close(outh); }) == 0;
  if (m == moved::ok && closed) return true;
  writing([&] { return dos_unlink(to.c_str()); });  // a part of a file is no copy
  fail(m == moved::full ? "Insufficient disk space" : m == moved::ok ? "Write fault error" : "Read fault error");
  return false;
}

void copied(int n) {
  char line[48];
  std::snprintf(line, sizeof line, "%9d file(s) copied\r\n", n);
  out(line);
}

// COPY's concatenation: every source appended to one target.
int concatenate(const std::vector<found_file>& files, const std::string& to, bool ascii, bool show) {
  std::string target = full_path(to);
  // full_path makes the comparison independent of case and of how the directory was written.
  bool append = !files.empty() && full_path(files[0].path) == target;  // COPY A+B: B goes onto A
  bool device = false;
  int outh;
  if (append) {
    // Opened without DOS_TRUNC, since the target's present content is the first part of the
    // result.
    outh = writing([&] { return dos_open(to.c_str(), DOS_RDWR); });
    if (outh >= 0) {
      // An ASCII file ends at its first Ctrl-Z: the rest goes there.
      long end = dos_seek(outh, 0, DOS_SEEK_END), at = 0;
      dos_seek(outh, 0, DOS_SEEK_SET);
      // at counts the bytes of the blocks already passed: with a Ctrl-Z at offset 33000, the first
      // block moves at to 32768, the second finds it at index 232, and end becomes 33000. Without
      // a Ctrl-Z, or in binary mode, end stays the file's size.
      if (ascii) {
        std::vector<char> buf(32768);
        long n;
        while ((n = dos_read(outh, buf.data(), unsigned(buf.size()))) > 0) {
          const char* z = static_cast<const char*>(std::memchr(buf.data(), 0x1A, size_t(n)));
          if (z) {
            end = at + long(z - buf.data());
            break;
          }
          at += n;
        }
      }
      dos_seek(outh, end, DOS_SEEK_SET);
    }
  } else {
    outh = open_target(to, &device);
  }
  if (outh < 0) {
    target_failed(to);
    return 0;
  }
  bool ok = true;
  // When appending, the first source is already in place and is skipped.
  for (size_t i = append ? 1 : 0; i < files.size() && ok; i++) {
    if (stopped()) break;
    if (show) out(upper_text(files[i].path) + "\r\n");
    // A later source that is the target has by now been emptied or added to, so it is passed over
    // and the rest still go on.
    if (full_path(files[i].path) == target) {
      err("Content of destination lost before copy\r\n");
      continue;
    }
    int in = dos_open(files[i].path.c_str(), DOS_RDONLY);
    if (in < 0) {
      search_failed(E_NOFILE, upper_text(files[i].path));
      continue;
    }
    moved m = move_data(in, outh, ascii);
    dos_close(in);
    if (m != moved::ok) {
      fail(m == moved::full ? "Insufficient disk space" : "Read fault error");
      ok = false;
    }
  }
  if (ok && ascii && !device) writing([&] { return int(dos_write(outh, "\x1A", 1)); });
  // The close stands before the test of ok, so that it also happens after a failed copy; only its
  // message is held back then.
  if (!device && writing([&] { return dos_close(outh); }) != 0 && ok) {
    fail("Write fault error");
    ok = false;
  }
  // The result counts targets, not sources: joining three files reports one file copied.
  return ok ? 1 : 0;
}

void cmd_copy(const std::string& raw) {
  // "A + B" is "A+B".
  std::string rest;
  // parse_params splits at blanks, so "A + B" left as typed would become three parameters instead
  // of one list of sources.
  for (size_t i = 0; i < raw.size(); i++) {
    if (raw[i] == '+') {
      while (!rest.empty() && blank(rest.back())) rest.pop_back();
      rest += '+';
      while (i + 1 < raw.size() && blank(raw[i + 1])) i++;
    } else {
      rest += raw[i];
    }
  }
  params p = parse_params(rest);
  if (bad_switch(p, {"/A", "/B", "/V", "/Y", "/-Y"}) || too_many(p, 2)) return;
  if (p.pos.empty()) return err("Required parameter missing\r\n");
  bool ascii_sw = false, binary_sw = false;
  // The switches hold for the whole command wherever they stand, and /B wins over /A.
  for (const std::string& s : p.sw) {
    ascii_sw = ascii_sw || s == "/A";
    binary_sw = binary_sw || s == "/B";
  }
  std::vector<std::string> sources;
  // Empty pieces are dropped, so "A++B" gives A and B. For the last piece b is the string's size,
  // which moves a past the end and stops the loop.
  for (size_t a = 0; a <= p.pos[0].size();) {
    size_t b = p.pos[0].find('+', a);
    if (b == std::string::npos) b = p.pos[0].size();
    if (b > a) sources.push_back(p.pos[0].substr(a, b - a));
    a = b + 1;
  }
  if (sources.empty()) return err("Required parameter missing\r\n");
  bool plus = sources.size() > 1, any_wild = false;
  std::vector<found_file> files;
  for (const std::string& s : sources) {
    std::string pattern = is_dir(s) ? join(s, "*.*") : s;
    any_wild = any_wild || wild(pattern);
    int e = find_files(pattern, &files);
    if (e == E_BADDRIVE) return search_failed(e, "");
    // With a plus, a source that is not found is skipped as long as another one yields files; a
    // single source that is not found ends the command.
    if (e && !plus) {
      search_failed(E_NOFILE, upper_text(s));
      return copied(0);
    }
  }
  if (files.empty()) {
    search_failed(E_NOFILE, upper_text(sources[0]));
    return copied(0);
  }
  std::string dest = p.pos.size() > 1 ? p.pos[1] : "";
  if (dest.empty() && plus) dest = files[0].path;  // COPY A+B appends to A
  copy_target t = target_of(dest);
  // Several files meant for one file or device are joined, as in COPY *.TXT ALL when ALL is no
  // directory. Joining is ASCII unless /B is given, while separate copies are binary unless /A is
  // given.
  if (plus || (any_wild && (t.kind == copy_target::file || t.kind == copy_target::device)))
    return copied(concatenate(files, t.path, !binary_sw, any_wild || plus));
  bool ascii = ascii_sw && !binary_sw;
  int n = 0;
  for (const found_file& f : files) {
    if (stopped()) break;
    std::string to = t.path;
    if (t.kind == copy_target::dir) {
      to = join(t.path, f.name);
    } else if (t.kind == copy_target::pattern) {
      std::string dir, name;
      split_name(t.path, &dir, &name);
      to = dir + fit_name(f.name, name);
    }
    if (any_wild) out(upper_text(f.path) + "\r\n");
    // The check comes before copy_file, which would empty the file on opening it as the target.
    // The file is not counted and the loop goes on.
    if (t.kind != copy_target::device && full_path(to) == full_path(f.path)) {
      err("File cannot be copied onto itself\r\n");
      continue;
    }
    // A failed copy ends the loop, and the files done before it are still counted below.
    if (!copy_file(f.path, to, ascii)) break;
    n++;
  }
  copied(n);
}

// One line of a DIR listing.
std::string dir_line(const dos_find& f, bool wide) {
  std::string n = f.name, base = n, ext;
  size_t dot = n.find('.');
  // "." and ".." are kept whole, as splitting at the dot would leave them an empty base name.
  if (dot != std::string::npos && n != "." && n != "..") {
    base = n.substr(0, dot);
    ext = n.substr(dot + 1);
  }
  char line[80];
  if (wide) {
    std::string shown = f.attrib & DOS_ATTR_DIR ? "[" + n + "]" : n;
    std::snprintf(line, sizeof line, "%-16s", shown.c_str());
    return line;
  }
  // DOS packs the time as 5 bits of hour and 6 of minute above the seconds: 26784 is hour 13,
  // minute 5, shown as 1:05p.
  unsigned hour = f.time >> 11, minute = (f.time >> 5) & 63;
  // The year is counted from 1980 in the top 7 bits: date 7790 is day 14, month 3, year 15, shown
  // as 03-14-95. The remainder by 100 turns 2003 into 03.
  unsigned day = f.date & 31, month = (f.date >> 5) & 15, year = ((f.date >> 9) + 80) % 100;
  char size[16];
  if (f.attrib & DOS_ATTR_DIR) std::snprintf(size, sizeof size, "%-9s", "<DIR>");
  else std::snprintf(size, sizeof size, "%9lu", (unsigned long)f.size);
  std::snprintf(line, sizeof line, "%-8s %-3s %s %02u-%02u-%02u  %2u:%02u%c\r\n", base.c_str(), ext.c_str(), size,
                month, day, year, hour % 12 == 0 ? 12 : hour % 12, minute, hour < 12 ? 'a' : 'p');
  return line;
}

void cmd_dir(const std::string& rest) {
  params p = parse_params(rest);
  if (bad_switch(p, {"/W", "/P"}) || too_many(p, 1)) return;
  bool wide = false;
  for (const std::string& s : p.sw) wide = wide || s == "/W";
  std::string pattern = p.pos.empty() ? "*.*" : p.pos[0];
  if (is_dir(pattern)) pattern = join(pattern, "*.*");
  else if (name_of(pattern).find('.') == std::string::npos) pattern += ".*";  // DIR README is README.*
  // Looking at the pattern with is_dir may already have met a critical error; it is shown here and
  // nothing is listed.
  if (crit_report()) return;
  std::string dir, name;
  split_name(pattern, &dir, &name);
  char letter = drive_of(pattern);
  // Without a directory part the drive alone, such as "C:", is passed on, and full_path fills in
  // that drive's current directory.
  std::string shown = full_path(dir.empty() ? std::string(1, letter) + ":" : dir);
  if (shown.size() > 3 && shown.back() == '\\') shown.pop_back();
  dos_find f{};
  // The search runs before the heading is printed, so a bad drive gives only its message, while a
  // plain miss gets the heading and then "File not found".
  int r = dos_findfirst(pattern.c_str(), DOS_ATTR_DIR, &f);
  if (r != 0 && dos_errno == E_BADDRIVE) return fail("Invalid drive");
  if (r != 0 && crit_report()) return;
  out("\r\n Volume in drive " + std::string(1, letter) + " has no label\r\n Directory of " + shown + "\r\n\r\n");
  if (r != 0) return err("File not found\r\n");
  unsigned long files = 0, bytes = 0, column = 0;
  do {
    if (stopped()) return;
    out(dir_line(f, wide));
    // Five entries of 16 characters fill a row of 80; after seven entries column % 5 is 2, and the
    // line after the loop ends the open row.
    if (wide && ++column % 5 == 0) out("\r\n");
    files++;
    bytes += f.size;
  } while (dos_findnext(&f) == 0);
  if (wide && column % 5) out("\r\n");
  dos_diskfree df{};
  // Drives are numbered from 1 here, so C is 3.
  dos_getdiskfree(letter - 'A' + 1, &df);
  // 0xFFFF sectors per cluster is DOS's mark for an invalid drive and counts as no space. The cast
  // comes first so that the product is worked out in unsigned long: 1000 clusters of 4 sectors of
  // 512 bytes are 2048000 bytes.
  unsigned long avail = df.sectors_per_cluster == 0xFFFF
                            ? 0
                            : (unsigned long)df.avail_clusters * df.sectors_per_cluster * df.bytes_per_sector;
  char line[96];
  std::snprintf(line, sizeof line, "%9lu file(s) %10lu bytes\r\n%20s%10lu bytes free\r\n", files, bytes, "", avail);
  out(line);
}


}  // namespace shell_impl
