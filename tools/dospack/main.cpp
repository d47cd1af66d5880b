// main.cpp - dospack, the publisher's packer: makes the compressed files,
// libraries and DISK.ID files of a distribution disk, and lists, tests and
// unpacks them, and checks a whole product.  A Linux tool; it shares the
// decoder and the CRC with the installer, and for the check the installer's
// whole program, run on the PC.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "expand/crc.h"
#include "expand/lzw.h"
#include "check.h"
#include "file.h"
#include "imageset.h"
#include "library.h"
#include "pack.h"

namespace {

// Turns a command line into one run of one command. main picks the command from the first word,
// parse sorts the rest into options and operands, and the command's function returns the status
// the process exits with. Input files come in whole through load, pass as members through the
// library functions, and leave through store_file, while image and check are handed on to their
// own modules. Faults go to stderr through complain, which starts each with tool_name, so main
// sets that name before anything else. Commands that take several files for reading go on past one
// that fails and remember the failure in their status.
enum { EXIT_OK = 0, EXIT_FAIL = 1, EXIT_USAGE = 2 };

// The usage text follows the line "Usage: NAME COMMAND [OPTION]... ARGUMENT...".
const char usage_text[] =
    "Make and check the compressed files, libraries and DISK.ID files of an\n"
    "installer's distribution disks.\n"
    "\n"
    "Commands:\n"
    "  compress [-f] [--name NAME] SOURCE OUTPUT\n"
    "                   SOURCE as a single compressed file OUTPUT, named NAME\n"
    "                   (default: OUTPUT's file name in upper case)\n"
    "  build [-f] [--store|--compress] LIBRARY FILE...\n"
    "                   a library of the FILEs, each stored or compressed,\n"
    "                   whichever is smaller unless an option says which\n"
    "  list FILE...     the members: name, method, sizes, CRCs, date\n"
    "  test FILE...     expand every member in memory and check every CRC;\n"
    "                   say which of members sharing a name an installation\n"
    "                   takes (the last), and when FILE is no library or\n"
    "                   compressed file at all\n"
    "  extract [-f] [-d DIR] FILE [MEMBER]...\n"
    "                   write the members (all, or those named) into DIR, made\n"
    "                   when missing, with their recorded dates; of members\n"
    "                   sharing a name, the last, as an installation takes it\n"
    "  crc FILE...      the CRC-16 of each file, in decimal for @CRC and in hex\n"
    "  diskid [-f] DIR PRODUCT VERSION LABEL\n"
    "                   write DIR/DISK.ID with the three lines\n"
    "  image [-f] [-d DIR] [--size N] FOLDER...\n"
    "                   each disk folder as a FAT12 diskette image DIR/FOLDER.img\n"
    "                   (DIR made when missing; N: 360K, 720K, 1200K, 1440K,\n"
    "                   the default, 1680K for DMF, or 2880K); the same folder\n"
    "                   gives the same bytes in the same time zone (DOS dates\n"
    "                   are local time: TZ=UTC0 for the same bytes anywhere)\n"
    "  check [--disk-size N] DISK...\n"
    "                   the product on its disks (folders or images, in order,\n"
    "                   INSTALL.DAT on the first) installed by the installer\n"
    "                   itself on every path through its questions and output\n"
    "                   disks, on copy-on-write media in memory: what it\n"
    "                   reports, with the script line, the paths and the keys\n"
    "                   of the first, then a summary (N: the diskette the disks\n"
    "                   are meant for, any size image takes)\n"
    "\n"
    "Options:\n"
    "  -f, --force      replace an existing output file (never an input)\n"
    "  -h, --help       show this help and exit\n"
    "      --version    show the version and exit\n"
    "\n"
    "Sizes may also be written 1.2M, 1.44M, 1.68M and 2.88M, in any letter case.\n"
    "Member names are the files' names in upper case, at most 14 characters;\n"
    "they are read in any letter case, which the installer ignores.\n"
    "Exit status: 0 success, 1 a file could not be made or failed a check (for\n"
    "check: an error; warnings alone give 0), 2 a usage error.\n";

// The command line of one command, options taken out.
struct args {
  // What a place means is up to the command: build and diskid take their target first, compress
  // takes it last.
  std::vector<std::string> words;  // operands in order
  // Lets store_file and image_command replace an existing output; it never lifts store_file's
  // refusal to overwrite an input.
  bool force = false;              // -f
  // With neither this nor compress set, build keeps the smaller form. parse accepts both together,
  // and cmd_build refuses the pair.
  bool store = false;              // --store
  bool compress = false;           // --compress
  // Empty means not given: cmd_compress then names the member after OUTPUT.
  std::string name;                // --name
  // The current folder unless -d is given. diskid does not read it, as its folder is an operand.
  std::string dir = ".";           // -d
  // Empty leaves image_command at its default of 1440K.
  std::string size;                // --size (image)
  std::string disk_size;           // --disk-size (check)
  // main acts on it once parse has succeeded and before the command runs, so missing operands do
  // not matter, but an unknown option still fails first.
  bool help = false;               // -h after the command
};

// A separate declaration carries the attribute, which lets the compiler check the arguments from
// the second on against the format in the first.
void complain(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Returns nothing, so callers write "return complain(...), false": the comma drops the void result
// and yields the value after it.
void complain(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  fputs(tool_name, stderr);
  fputs(": ", stderr);
  vfprintf(stderr, fmt, ap);
  fputc('\n', stderr);
  va_end(ap);
}

// ---- Host files ----------------------------------------------------------

// The whole of a regular file; false after a message.
bool load(const std::string& path, std::vector<uint8_t>* data, struct stat* st = nullptr) {
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return complain("%s: %s", path.c_str(), strerror(errno)), false;
  struct stat sb;
  // The read below is sized by st_size, which says nothing useful for a pipe or a device, so only
  // regular files pass.
  if (fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode)) {
    close(fd);
    return complain("%s: not a regular file", path.c_str()), false;
  }
  // A header writes a size as 8 hex digits, so 0xFFFFFFFF is the most it can hold. make_member's
  // cast to 32 bits relies on this check.
  if (uint64_t(sb.st_size) > 0xFFFFFFFFu) {
    close(fd);
    return complain("%s: larger than 4 GB, which the format cannot describe", path.c_str()), false;
  }
  data->resize(size_t(sb.st_size));
  size_t got = 0;
  // One read may bring fewer bytes than asked, so it repeats until the buffer is full. A return of
  // 0 before that means the file shrank after fstat.
  while (got < data->size()) {
    ssize_t n = read(fd, data->data() + got, data->size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close(fd);
      return complain("%s: %s", path.c_str(), n < 0 ? strerror(errno) : "shorter than its size"), false;
    }
    got += size_t(n);
  }
  close(fd);
  // Taken from the open descriptor, so its device and inode are those of the file the bytes came
  // from; store_file compares them with the output's.
  if (st) *st = sb;
  return true;
}

// A new file written whole under a temporary name and renamed over path, so
// that a failure never leaves a partial file as if it were good.  Refuses to
// replace an existing file without force, and an input file ever.
bool store_file(const std::string& path, const std::string& bytes, bool force,
                const std::vector<struct stat>& inputs, const time_t* mtime = nullptr) {
  // lstat looks at a symbolic link itself, not at its target: a link in the output's place counts
  // as existing, even a dangling one, and with force it is refused below as no regular file.
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) {
    // Stands before the test of force so that --force cannot get past it. Device and inode also
    // match when the input is reached by another spelling of its path or by a hard link.
    for (const struct stat& in : inputs)
      if (in.st_dev == st.st_dev && in.st_ino == st.st_ino)
        return complain("%s: is an input; refusing to overwrite it", path.c_str()), false;
    if (!force)
      return complain("%s: already exists (use --force to replace it)", path.c_str()), false;
    // Reached only with force, which replaces regular files and nothing else.
    if (!S_ISREG(st.st_mode)) return complain("%s: not a regular file", path.c_str()), false;
  }
  atomic_write how;
  how.tag = "dospack";
  // Null when the caller has no recorded date to give the file.
  how.mtime = mtime;
  std::string err;
  if (!write_atomic(path, bytes.data(), bytes.size(), how, &err)) return complain("%s", err.c_str()), false;
  return true;
}

// A path that ends in a slash gives an empty name, which name_problem then refuses.
std::string base_name(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ---- Members ---------------------------------------------------------------

// The member of data under name, compressed or stored as asked; the stream is
// decoded again before it is used, so a fault of the compressor never reaches
// a disk.  false after a message.
bool make_member(const std::string& path, const std::vector<uint8_t>& data, unsigned method,
                 member* m, std::string* bytes) {
  // The caller must have set the name and date_time already, since header_text writes them below;
  // the other header fields are filled in here.
  m->size = uint32_t(data.size());
  m->crc = crc_of(data);
  m->method = method;
  // Stored data is installed as it stands, so both sizes and both CRCs are equal. Any other method
  // asked for is taken as compression.
  if (method == METHOD_STORED) {
    m->stored_size = m->size;
    m->stored_crc = m->crc;
    *bytes = header_text(*m) + std::string(data.begin(), data.end());
    return true;
  }
  std::vector<uint8_t> z = lzw_compress(data.data(), data.size());
  // The stored size has the same 8-digit field as the installed one, and a stream can come out
  // longer than its source.
  if (z.size() > 0xFFFFFFFFu)
    return complain("%s: compressed form larger than 4 GB", path.c_str()), false;
  std::vector<uint8_t> back;
  uint16_t crc = 0;
  // A clean end alone does not prove the bytes right, so they are compared with the source, and
  // the decoder's own CRC with the one computed from the source above.
  if (lzw_expand(z.data(), z.size(), m->size, &back, &crc) != LZW_DONE || back != data ||
      crc != m->crc)
    return complain("%s: internal error: the compressed stream does not expand back", path.c_str()),
           false;
  // These describe the compressed stream, while size and crc above describe the installed bytes;
  // check_member tests the two CRCs separately.
  m->stored_size = uint32_t(z.size());
  m->stored_crc = crc_of(z);
  *bytes = header_text(*m) + std::string(z.begin(), z.end());
  return true;
}

// The default stands for method 9: library_scan keeps no member with a method other than 1, 2 or
// 9.
const char* method_name(unsigned method) {
  switch (method) {
    case METHOD_STORED: return "stored";
    case METHOD_COMPRESSED: return "compressed";
    default: return "stored(9)";
  }
}

// A library image and its scan; false after a message.
bool open_library(const std::string& path, std::vector<uint8_t>* file, library* lib) {
  // Only a file that cannot be loaded gives false. A damaged library gives true with the members
  // found before the fault, so the caller must look at lib->problem as well.
  if (!load(path, file)) return false;
  *lib = library_scan(*file);
  return true;
}

// ---- Commands ----------------------------------------------------------------

int cmd_compress(const args& a) {
  if (a.words.size() != 2) return complain("compress: give SOURCE and OUTPUT"), EXIT_USAGE;
  const std::string& src = a.words[0];
  const std::string& dst = a.words[1];
  member m;
  m.name = name_upper(a.name.empty() ? base_name(dst) : a.name);
  // The path form is allowed here, unlike in build: --name 'bin\a.exe' becomes BIN\A.EXE, and its
  // 9 characters, backslash included, count toward the limit of 14.
  std::string why = name_problem(m.name, true);
  if (!why.empty())
    return complain("%s: member name %s%s", dst.c_str(), why.c_str(),
                    a.name.empty() ? " (give one with --name)" : ""),
           EXIT_FAIL;
  std::vector<uint8_t> data;
  struct stat st;
  if (!load(src, &data, &st)) return EXIT_FAIL;
  // The source's modification time, set before make_member because that call writes the header.
  m.date_time = dos_datetime(st.st_mtime);
  std::string bytes;
  if (!make_member(src, data, METHOD_COMPRESSED, &m, &bytes)) return EXIT_FAIL;
  // SOURCE is passed as an input, so an OUTPUT that is the same file is refused even with -f.
  return store_file(dst, bytes, a.force, {st}) ? EXIT_OK : EXIT_FAIL;
}

// Gathers the whole library in memory and writes it once at the end, so a FILE that fails leaves
// no output and an existing library as it was.
int cmd_build(const args& a) {
  if (a.words.size() < 2) return complain("build: give LIBRARY and at least one FILE"), EXIT_USAGE;
  if (a.store && a.compress) return complain("build: --store and --compress exclude each other"), EXIT_USAGE;
  std::string out;
  std::vector<struct stat> inputs;
  std::vector<std::string> names;
  // words[0] is the library to write; the members start at 1 and keep the order of the command
  // line.
  for (size_t i = 1; i < a.words.size(); i++) {
    const std::string& path = a.words[i];
    member m;
    m.name = name_upper(base_name(path));
    std::string why = name_problem(m.name);
    if (!why.empty()) return complain("%s: member name %s", path.c_str(), why.c_str()), EXIT_FAIL;
    // Names are in upper case by now, so a plain comparison ignores letter case: a/readme and
    // b/README clash.
    for (const std::string& n : names)
      if (n == m.name)
        return complain("%s: a second member named %s; the installer would take only the last",
                        path.c_str(), m.name.c_str()),
               EXIT_FAIL;
    names.push_back(m.name);
    std::vector<uint8_t> data;
    struct stat st;
    if (!load(path, &data, &st)) return EXIT_FAIL;
    // Every input is remembered, so the library cannot be written over any of its own members.
    inputs.push_back(st);
    m.date_time = dos_datetime(st.st_mtime);
    std::string bytes;
    if (!make_member(path, data, a.store ? METHOD_STORED : METHOD_COMPRESSED, &m, &bytes))
      return EXIT_FAIL;
    // Without an option the member was compressed first and is made again as stored when that
    // saved nothing. For 100 bytes, a stream of 99 is kept and one of 100 gives way to storing; an
    // empty file is always stored. The second call replaces both the header fields and the bytes.
    if (!a.store && !a.compress && m.stored_size >= m.size &&
        !make_member(path, data, METHOD_STORED, &m, &bytes))
      return EXIT_FAIL;
    // Members follow each other with no end mark; library_scan stops without a problem when a
    // member ends exactly at the end of the file.
    out += bytes;
  }
  return store_file(a.words[0], out, a.force, inputs) ? EXIT_OK : EXIT_FAIL;
}

// Shows what the headers say and checks no CRC, which is left to cmd_test.
int cmd_list(const args& a) {
  if (a.words.empty()) return complain("list: give at least one FILE"), EXIT_USAGE;
  int status = EXIT_OK;
  for (const std::string& path : a.words) {
    std::vector<uint8_t> file;
    library lib;
    if (!open_library(path, &file, &lib)) {
      status = EXIT_FAIL;
      continue;
    }
    if (a.words.size() > 1) printf("%s:\n", path.c_str());
    printf("%-14s  %-10s  %10s  %10s  %-4s  %-4s  %s\n", "Name", "Method", "Size", "Stored", "CRC",
           "SCRC", "Date");
    for (const member& m : lib.members)
      printf("%-14s  %-10s  %10lu  %10lu  %04X  %04X  %s\n", m.name.c_str(), method_name(m.method),
             (unsigned long)m.size, (unsigned long)m.stored_size, unsigned(m.crc),
             unsigned(m.stored_crc), datetime_text(m.date_time).c_str());
    // Comes after the table, so the members before a fault are still listed.
    if (!lib.problem.empty()) {
      complain("%s: %s", path.c_str(), lib.problem.c_str());
      status = EXIT_FAIL;
    }
  }
  return status;
}

// Where a member's header stands in the file.
unsigned long long offset_of(const member& m) { return (unsigned long long)(m.data_pos - HEADER_SIZE); }

// Per member: whether another member shares its name, so that the name
// alone does not say which one is meant.
std::vector<bool> shared_names(const library& lib) {
  std::vector<bool> shared(lib.members.size());
  // A passed-over member marks itself and the one taken in its place. For the names A, B, A, taken
  // is 2, 1, 2 and shared becomes true, false, true.
  for (size_t i = 0; i < lib.members.size(); i++)
    if (lib.taken[i] != i) shared[i] = shared[lib.taken[i]] = true;
  return shared;
}

// A member as messages name it: with its offset where its name is shared.
std::string member_label(const library& lib, const std::vector<bool>& shared, size_t i) {
  const member& m = lib.members[i];
  // The offset is that of the header, so the first member is at 0.
  return shared[i] ? m.name + " at offset " + std::to_string(offset_of(m)) : m.name;
}

// One line for each name that more than one member bears: the member an
// installation takes and those it passes over.
void print_shared(const std::string& path, const library& lib, const std::vector<bool>& shared) {
  for (size_t t = 0; t < lib.members.size(); t++) {
    // Only the taken member of a shared name gets past this, which makes one line per name: for A,
    // B, A that is t = 2.
    if (!shared[t] || lib.taken[t] != t) continue;
    std::vector<size_t> over;
    // The last member of a name is the one taken, so those passed over all stand before t.
    for (size_t i = 0; i < t; i++)
      if (lib.taken[i] == t) over.push_back(i);
    std::string line = path + ": " + name_upper(lib.members[t].name) + " occurs " +
                       std::to_string(over.size() + 1) + " times; an installation takes the last, " +
                       member_label(lib, shared, t) + ", and passes over ";
    // Joins the labels as a sentence would: "x", "x and y", "x, y and z".
    for (size_t k = 0; k < over.size(); k++)
      line += (k == 0 ? "" : k + 1 == over.size() ? " and " : ", ") + member_label(lib, shared, over[k]);
    puts(line.c_str());
  }
}

int cmd_test(const args& a) {
  if (a.words.empty()) return complain("test: give at least one FILE"), EXIT_USAGE;
  int status = EXIT_OK;
  for (const std::string& path : a.words) {
    std::vector<uint8_t> file;
    library lib;
    if (!open_library(path, &file, &lib)) {
      status = EXIT_FAIL;
      continue;
    }
    std::vector<bool> shared = shared_names(lib);
    // Counts the faults of this file alone, the scan's problem among them. A shared name is not
    // counted.
    unsigned bad = 0;
    // Every member, those an installation passes over too: the file is
    // sound only when all of it is.
    for (size_t i = 0; i < lib.members.size(); i++) {
      // With no output asked for, check_member expands into a buffer of its own and drops it.
      std::string why = check_member(file, lib.members[i], nullptr);
      if (!why.empty()) {
        complain("%s: %s: %s", path.c_str(), member_label(lib, shared, i).c_str(), why.c_str());
        bad++;
      }
    }
    if (!lib.problem.empty()) {
      complain("%s: %s", path.c_str(), lib.problem.c_str());
      bad++;
    }
    // Goes to stdout, as a shared name is information and leaves the status alone.
    print_shared(path, lib, shared);
    if (bad) status = EXIT_FAIL;
    else printf("%s: %zu member%s, all sound\n", path.c_str(), lib.members.size(),
                lib.members.size() == 1 ? "" : "s");
  }
  return status;
}

int cmd_extract(const args& a) {
  if (a.words.empty()) return complain("extract: give FILE"), EXIT_USAGE;
  const std::string& path = a.words[0];
  std::vector<uint8_t> file;
  library lib;
  struct stat st;
  // Calls load itself, not open_library, because store_file needs the library's stat to keep a
  // member from overwriting it.
  if (!load(path, &file, &st)) return EXIT_FAIL;
  lib = library_scan(file);
  int status = EXIT_OK;
  // Sets the status to failure but does not stop: the members before the fault are still
  // extracted.
  if (!lib.problem.empty()) {
    complain("%s: %s", path.c_str(), lib.problem.c_str());
    status = EXIT_FAIL;
  }
  std::vector<std::string> wanted(a.words.begin() + 1, a.words.end());
  std::vector<bool> found(wanted.size());
  std::vector<bool> shared = shared_names(lib);
  for (size_t i = 0; i < lib.members.size(); i++) {
    const member& m = lib.members[i];
    // With no names given, every member is asked for.
    bool asked = wanted.empty();
    // Does not stop at the first match, so a name given twice, or in two letter cases, is marked
    // found each time.
    for (size_t w = 0; w < wanted.size(); w++)
      if (same_name(wanted[w], m.name)) asked = found[w] = true;
    if (!asked) continue;
    // The member an installation takes for the name is the one written.
    if (lib.taken[i] != i) {
      // Only a notice: the status stays as it was, and the name still counts as found.
      complain("%s: %s is passed over: an installation takes the last member of this name, %s",
               path.c_str(), member_label(lib, shared, i).c_str(),
               member_label(lib, shared, lib.taken[i]).c_str());
      continue;
    }
    std::vector<uint8_t> bytes;
    std::string label = member_label(lib, shared, i);
    // Sizes and CRCs are checked before anything is written, so a damaged member leaves no file
    // behind.
    std::string why = check_member(file, m, &bytes);
    if (!why.empty()) {
      complain("%s: %s: %s; not extracted", path.c_str(), label.c_str(), why.c_str());
      status = EXIT_FAIL;
      continue;
    }
    time_t t;
    // False for impossible fields: a date_time of 0 has month 0, for example. The member is still
    // written, without a date of its own.
    bool dated = host_time(m.date_time, &t);
    if (!dated)
      complain("%s: %s: the recorded date %08lX is not a valid DOS date; the file gets the time now",
               path.c_str(), label.c_str(), (unsigned long)m.date_time);
    // A member comes out under its name as DOS writes it, in upper case; one
    // named by a path under its last name.
    if (!make_dir(a.dir) ||
        !store_file(path_join(a.dir, name_upper(last_name(m.name))), std::string(bytes.begin(), bytes.end()),
                    a.force, {st}, dated ? &t : nullptr))
      status = EXIT_FAIL;
  }
  // Needs the whole loop above to have run, since a name may match as late as the last member.
  for (size_t w = 0; w < wanted.size(); w++)
    if (!found[w]) {
      complain("%s: no member named %s", path.c_str(), wanted[w].c_str());
      status = EXIT_FAIL;
    }
  return status;
}

int cmd_crc(const args& a) {
  if (a.words.empty()) return complain("crc: give at least one FILE"), EXIT_USAGE;
  int status = EXIT_OK;
  for (const std::string& path : a.words) {
    std::vector<uint8_t> data;
    if (!load(path, &data)) {
      status = EXIT_FAIL;
      continue;
    }
    uint16_t crc = crc_of(data);
    // Decimal first, then hex: a CRC of 0x1234 prints as 4660 and 1234.
    printf("%5u  %04X  %s\n", unsigned(crc), unsigned(crc), path.c_str());
    // A warning alone; the exit status does not change.
    if (crc == 0) complain("%s: a CRC of 0 cannot be given in a @CRC clause", path.c_str());
  }
  return status;
}

// A DISK.ID line: the installer reads 98 characters at most, and the line
// must not hold a line end of its own.
bool disk_id_line(const char* what, const std::string& s) {
  // The limit counts bytes, so a character of several bytes in UTF-8 uses up several of the 98.
  if (s.size() > 98) return complain("diskid: the %s is longer than 98 characters", what), false;
  // Taken as unsigned so that bytes from 0x80 up are not negative and pass the test below.
  for (unsigned char c : s)
    if (c < ' ' || c == 0x7F) return complain("diskid: the %s holds a control character", what), false;
  return true;
}

int cmd_diskid(const args& a) {
  if (a.words.size() != 4) return complain("diskid: give DIR PRODUCT VERSION LABEL"), EXIT_USAGE;
  struct stat st;
  // The folder must exist already; unlike the one of -d it is not made here. stat follows links,
  // so a link to a folder will do.
  if (stat(a.words[0].c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return complain("%s: not a directory", a.words[0].c_str()), EXIT_FAIL;
  if (!disk_id_line("product", a.words[1]) || !disk_id_line("version", a.words[2]) ||
      !disk_id_line("label", a.words[3]))
    return EXIT_FAIL;
  // Each line, the last included, ends in CR LF, the DOS line end.
  std::string text = a.words[1] + "\r\n" + a.words[2] + "\r\n" + a.words[3] + "\r\n";
  return store_file(path_join(a.words[0], "DISK.ID"), text, a.force, {}) ? EXIT_OK : EXIT_FAIL;
}

int cmd_image(const args& a) { return image_command(a.words, a.force, a.dir, a.size); }

int cmd_check(const args& a) { return check_command(a.words, a.disk_size); }

// Options may stand anywhere among the operands; "--" ends them.
bool parse(int argc, char** argv, args* a) {
  bool operands_only = false;
  // Starts at 2, since argv[1] is the command and main has read it.
  for (int i = 2; i < argc; i++) {
    std::string w = argv[i];
    // A lone "-" and an empty argument count as operands, as does everything after "--".
    if (operands_only || w.size() < 2 || w[0] != '-') {
      a->words.push_back(w);
      continue;
    }
    std::string value;
    bool has_value = false;
    size_t eq = w.find('=');
    // Only long options are split at "=": --size=1.2M becomes --size with the value 1.2M, while
    // -d=x stays whole and ends as an unknown option.
    if (w.compare(0, 2, "--") == 0 && eq != std::string::npos) {
      value = w.substr(eq + 1);
      w = w.substr(0, eq);
      has_value = true;
    }
    // Fetches an option's value: the part after "=" when there was one, even if empty, otherwise
    // the next argument. Captures by reference, so its ++i makes the loop skip that argument,
    // which is taken even when it begins with a dash.
    auto take = [&](std::string* to) {
      if (has_value) return *to = value, true;
      if (i + 1 >= argc) return complain("option %s needs a value", w.c_str()), false;
      *to = argv[++i];
      return true;
    };
    if (w == "--") operands_only = true;
    else if (w == "-h" || w == "--help") a->help = true;
    else if (w == "-f" || w == "--force") a->force = true;
    else if (w == "--store") a->store = true;
    else if (w == "--compress") a->compress = true;
    else if (w == "--name") {
      if (!take(&a->name)) return false;
    } else if (w == "-d" || w == "--directory") {
      if (!take(&a->dir)) return false;
    } else if (w == "--size") {
      if (!take(&a->size)) return false;
    } else if (w == "--disk-size") {
      if (!take(&a->disk_size)) return false;
    } else {
      return complain("unknown option %s (see %s --help)", w.c_str(), tool_name), false;
    }
  }
  return true;
}

// The help, under the name the packer was started by.
int usage(FILE* to, int status) {
  // Serves both uses: help that was asked for goes to stdout with status 0, a command line without
  // a command gets it on stderr with status 2.
  fprintf(to, "Usage: %s COMMAND [OPTION]... ARGUMENT...\n", tool_name);
  fputs(usage_text, to);
  return status;
}

}  // namespace

// Outside the unnamed namespace because imageset.h declares it for other modules. This value
// stands when argv[0] gives no usable name.
const char* tool_name = "dospack";

int main(int argc, char** argv) {
  // A program can be started with no argv[0] or an empty one, so each is tested before use.
  if (argc > 0 && argv[0] && *argv[0]) {
    const char* slash = strrchr(argv[0], '/');
    // bin/dospack gives dospack; a name ending in a slash has no last part and keeps the default.
    // The pointer leads into argv, which lasts as long as the process.
    if (!slash || slash[1]) tool_name = slash ? slash + 1 : argv[0];
  }
  if (argc < 2) return usage(stderr, EXIT_USAGE);
  std::string cmd = argv[1];
  // These two count only as the first word; a later -h is found by parse.
  if (cmd == "-h" || cmd == "--help") return usage(stdout, EXIT_OK);
  if (cmd == "--version") return printf("%s 1.0\n", tool_name), EXIT_OK;
  args a;
  // Runs before the command is looked up, so a bad option is reported first even when the command
  // is unknown too.
  if (!parse(argc, argv, &a)) return EXIT_USAGE;
  if (a.help) return usage(stdout, EXIT_OK);
  // Ties a command's name to its function; a new command needs a row in this table and its lines
  // in usage_text.
  struct command {
    const char* name;
    int (*run)(const args&);
  };
  static const command commands[] = {
      {"compress", cmd_compress}, {"build", cmd_build}, {"list", cmd_list}, {"test", cmd_test},
      {"extract", cmd_extract},   {"crc", cmd_crc},     {"diskid", cmd_diskid},
      {"image", cmd_image},       {"check", cmd_check},
  };
  // The name must match exactly, letter case included, and cannot be shortened.
  for (const command& c : commands)
    if (cmd == c.name) return c.run(a);
  complain("unknown command %s (see %s --help)", cmd.c_str(), tool_name);
  return EXIT_USAGE;
}
