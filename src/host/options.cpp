// options.cpp - the host options and the machine they describe.
#include "options.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "dosbox.h"
#include "fault.h"
#include "image.h"
#include "internal.h"
#include "overlay.h"
#include "text.h"
#include "version.h"

namespace {

// stat follows links, so a link to a directory counts as one. A path that is missing or cannot be
// examined is simply not a directory, without an error.
bool is_dir(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Devices, pipes and directories give false. options_apply uses this to tell a diskette image from
// a folder, and room_apart to leave images out of its test.
bool is_file(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A directory that cannot be opened gives the same empty list as an empty one, so callers treat
// both as holding nothing. The sort is there because readdir returns names in no fixed order.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (struct dirent* e = readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) out.push_back(e->d_name);
    closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The path with links and ".." resolved, or "" when it does not exist or cannot be resolved.
// Callers must test for "" before they compare prefixes. realpath allocates the buffer when given
// a null one, hence the copy before the free.
std::string real_path(const std::string& p) {
  char* r = realpath(p.c_str(), nullptr);
  if (!r) return "";
  std::string s = r;
  std::free(r);
  return s;
}

// Whether the entry at path, in the directory dir, is of the kind asked
// (regular file or directory), or a link to one that stays inside dir.
bool entry_of(const std::string& dir, const std::string& path, bool want_dir) {
  struct stat st;
  // lstat looks at the link itself, where stat would already have followed it. Only a link needs
  // the comparison of real paths below.
  if (lstat(path.c_str(), &st) != 0) return false;
  if (!S_ISLNK(st.st_mode)) return want_dir ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
  std::string root = real_path(dir), target = real_path(path);
  // The slash test keeps a sibling from passing as a child: with root /d/one, the target /d/one2/x
  // has the same prefix, but '2' stands where '/' must. The root "/" already ends in its slash, so
  // it is tested on its own. A link to the root itself fails on the size.
  return !root.empty() && target.size() > root.size() && target.compare(0, root.size(), root) == 0 &&
         (root == "/" || target[root.size()] == '/') && (want_dir ? is_dir(target) : is_file(target));
}

// A file DOS would find under that name in the directory (any case): a
// regular file, or a link to one that stays inside the directory.
bool holds(const std::string& dir, const char* dos) {
  // The comparison with dos is exact, so the caller passes the name in the form dos_host_name
  // gives it, as "DISK.ID" or "INSTALL.DAT".
  for (const std::string& n : names_in(dir)) {
    std::string u;
    if (dos_host_name(n, &u) && u == dos && entry_of(dir, dir + "/" + n, false)) return true;
  }
  return false;
}

// Joins without tidying: "../x" stays in the path, and real_path resolves it where that matters.
std::string absolute(const std::string& dir, const std::string& cwd) {
  return !dir.empty() && dir[0] == '/' ? dir : cwd + "/" + dir;
}

// A --drive path as a shell would expand it: a leading "~/" (or a lone "~")
// is the home directory, since not every shell expands it after "=".  ""
// when it names the home directory and there is none.
std::string drive_path(const std::string& dir, const std::string& cwd, const std::string& home) {
  // substr(1) drops only the "~" and keeps the slash: "~/dos" with home /h gives "/h/dos", and a
  // lone "~" gives "/h". A form such as "~name/x" is not expanded and is taken relative to cwd.
  if (dir == "~" || dir.compare(0, 2, "~/") == 0) return home.empty() ? "" : home + dir.substr(1);
  return absolute(dir, cwd);
}

// "DISK2" before "DISK10": digit runs by value, the rest without case.
bool natural_less(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (std::isdigit(static_cast<unsigned char>(a[i])) && std::isdigit(static_cast<unsigned char>(b[j]))) {
      size_t i2 = i, j2 = j;
      while (i2 < a.size() && std::isdigit(static_cast<unsigned char>(a[i2]))) i2++;
      while (j2 < b.size() && std::isdigit(static_cast<unsigned char>(b[j2]))) j2++;
      std::string x = a.substr(i, i2 - i), y = b.substr(j, j2 - j);
      // Leading zeros go, so that length alone can tell the larger number. A run of zeros only
      // makes find_first_not_of return npos; the min turns that into the whole length, and the run
      // becomes "".
      x.erase(0, std::min(x.find_first_not_of('0'), x.size()));
      y.erase(0, std::min(y.find_first_not_of('0'), y.size()));
      // With the zeros gone, a longer run is a larger number, and runs of equal length compare as
      // text. "2" against "10" is decided by 1 < 2 digits. Nothing is converted, so no run is too
      // long.
      if (x.size() != y.size()) return x.size() < y.size();
      if (x != y) return x < y;
      // Runs of equal value, such as "02" and "2", are stepped over together, although their
      // lengths may differ, and the comparison goes on behind them.
      i = i2;
      j = j2;
      continue;
    }
    int ca = std::tolower(static_cast<unsigned char>(a[i])), cb = std::tolower(static_cast<unsigned char>(b[j]));
    if (ca != cb) return ca < cb;
    i++;
    j++;
  }
  // One name has run out: the one with less left comes first, so "DISK" sorts before "DISK1".
  if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
  // Names equal so far, such as "disk1" and "DISK1", or "DISK01" and "DISK1", are settled by their
  // bytes. Only identical names then count as equal, and the order does not depend on how the list
  // arrived.
  return a < b;
}

// One --drive value: X=DIR[,size=N][,ro] or X=IMAGE[,size=N][,ro][,new].
// The options are taken from the end, so a directory name may itself hold
// commas.
bool parse_drive(const std::string& v, std::pair<char, medium>* out, bool* blank, std::string* err) {
  // Three characters are the least that can hold a letter, the '=' and something after it; the
  // size test comes first so that v[1] and v[0] exist.
  if (v.size() < 3 || v[1] != '=' || !std::isalpha(static_cast<unsigned char>(v[0]))) {
    *err = "--drive " + v + ": expected X=DIR[,size=N][,ro]";
    return false;
  }
  *blank = false;
  medium m;
  std::string rest = v.substr(2);
  // Takes one option off the end in each round. "/d/a,b,size=720K,ro" first loses "ro", then
  // "size=720K" (capacity 737280); "b" is no option, so the loop stops and "/d/a,b" is the
  // directory. Since the scan runs backwards, the leftmost of two size= options wins.
  for (;;) {
    size_t comma = rest.rfind(',');
    if (comma == std::string::npos) break;
    std::string opt = rest.substr(comma + 1);
    uint64_t size = 0;
    if (opt == "ro") {
      m.protect = true;
    } else if (opt == "new") {
      *blank = true;
    } else if (opt.compare(0, 5, "size=") == 0) {
      // A word that begins with "size=" is always an option, so a bad number is an error and not
      // part of the directory name. Zero is refused here because options_size lets it through.
      if (!options_size(opt.substr(5), &size) || size == 0) {
        *err = "--drive " + v + ": bad size '" + opt.substr(5) + "' (bytes, with K or M, or 1.2M, 1.44M, 1.68M, 2.88M)";
        return false;
      }
      m.capacity = size;
    } else {
      break;
    }
    rest.resize(comma);
  }
  // Reached by a value such as "A=,ro", which passes the length test but is all options.
  if (rest.empty()) {
    *err = "--drive " + v + ": no directory";
    return false;
  }
  m.dir = rest;
  // The letter is kept in upper case, as the machine calls and the loops over 'A' to 'Z' use it.
  // *out is written only on success.
  out->first = char(std::toupper(static_cast<unsigned char>(v[0])));
  out->second = m;
  return true;
}

// The DOS directory of a host path below a medium's root: each level by its
// DOS name, down to the deepest one DOS can name and reach.
std::string dos_dir_below(const std::string& rel) {
  std::string out;
  size_t a = 0;
  while (a < rel.size()) {
    size_t b = rel.find('/', a);
    if (b == std::string::npos) b = rel.size();
    std::string u;
    // Empty pieces are skipped, so the leading slash pick_current usually passes, or a doubled
    // one, adds no level.
    if (b > a) {
      // A level without a DOS name ends the walk, since nothing below it can be reached either;
      // the levels found so far stay. The other limit is 64 characters for the whole path, counted
      // without the drive letter and with the backslash of the new level.
      if (!dos_host_name(rel.substr(a, b - a), &u) || out.size() + 1 + u.size() > 64) break;
      out += "\\" + u;
    }
    a = b + 1;
  }
  return out.empty() ? "\\" : out;
}

// The current drive: the one whose medium holds the host's current
// directory (the deepest such medium), else the first mapped drive.
void pick_current(const std::string& cwd) {
  // Both sides are compared as real paths, so a current directory reached through a link still
  // finds its drive.
  std::string here = real_path(cwd);
  int best = -1;
  std::string best_root;
  for (int d = 0; d < 26; d++) {
    std::string root = real_path(machine_medium_dir(char('A' + d)));
    if (root.empty() || here.empty()) continue;
    // The slash after the root keeps /d/one from claiming /d/one2. The root "/" needs its own
    // test, because root + "/" would be "//", which starts no real path.
    bool in = root == "/" || here == root || here.compare(0, root.size() + 1, root + "/") == 0;
    // A strictly longer root wins: with C: on /d and D: on /d/games, a start in /d/games/x picks
    // D:. Two drives on the same folder leave the lower letter.
    if (in && (best < 0 || root.size() > best_root.size())) {
      best = d;
      best_root = root;
    }
  }
  if (best >= 0) {
    // What is left below the root: /d and /d/B/C give "/B/C", and the root itself gives "", which
    // dos_dir_below turns into "\".
    std::string rel = here.size() > best_root.size() ? here.substr(best_root.size()) : "";
    machine_set_current(char('A' + best), dos_dir_below(rel));
    return;
  }
  // The host's directory lies on no drive, so the first mapped one starts at its root. With no
  // drive mapped, the current drive is left as it was.
  for (int d = 0; d < 26; d++)
    if (machine_drive(char('A' + d))) {
      machine_set_current(char('A' + d), "\\");
      return;
    }
}

}  // namespace

// False leaves *bytes untouched. Zero is a valid result here; callers that cannot use it refuse it
// themselves.
bool options_size(const std::string& t, uint64_t* bytes) {
  // The names diskettes go by, as the packer takes them too.
  static const struct {
    const char* name;
    uint64_t kbytes;
  } diskettes[] = {{"1.2M", 1200}, {"1.44M", 1440}, {"1.68M", 1680}, {"2.88M", 2880}};
  // These go first because the dot would fail the digit test below, and because they do not mean
  // what they say: "1.44M" is 1440 * 1024 = 1474560 bytes, not 1.44 times 1048576.
  for (const auto& d : diskettes)
    if (t.size() == std::strlen(d.name) && strncasecmp(t.c_str(), d.name, t.size()) == 0) {
      *bytes = d.kbytes * 1024;
      return true;
    }
  if (t.empty()) return false;
  size_t n = t.size();
  uint64_t unit = 1;
  char last = char(std::toupper(static_cast<unsigned char>(t.back())));
  if (last == 'K' || last == 'M') {
    unit = last == 'K' ? 1024 : 1048576;
    n--;
  }
  // n counts the digits without the suffix, so a lone "K" fails, and a wrong character counts only
  // before position n. Twelve digits are the limit: 999999999999 * 1048576 is about 1.05e18, so
  // neither stoull nor the product can overflow 64 bits.
  if (n == 0 || n > 12 || t.find_first_not_of("0123456789") < n) return false;
  *bytes = std::stoull(t.substr(0, n)) * unit;
  return true;
}

// Returns bare names, not paths; the caller puts dir in front. A subdirectory counts only when it
// holds DISK.ID, and a linked one only when it stays inside dir.
std::vector<std::string> options_disk_dirs(const std::string& dir) {
  std::vector<std::string> out;
  for (const std::string& n : names_in(dir))
    if (entry_of(dir, dir + "/" + n, true) && holds(dir + "/" + n, "DISK.ID")) out.push_back(n);
  // names_in sorts by bytes, which puts DISK10 before DISK2. The disks go into the drive in this
  // order, so it has to be the natural one.
  std::sort(out.begin(), out.end(), natural_less);
  return out;
}

namespace {

// Every option, named once: what kind of value it takes and, for the plain
// ones, the field that keeps it.
enum class takes { nothing, file, call_number, seconds, drive, changer, no_changer, memory, failures, answer };
// The kind says which of the three member pointers is set; the kinds with a branch of their own in
// options_parse set none. A new kind without a field needs such a branch too, as the last one
// there uses file without a test.
struct option_def {
  const char* name;
  takes kind;
  bool host_options::*flag = nullptr;         // takes::nothing
  std::string host_options::*file = nullptr;  // takes::file: given at most once
  unsigned host_options::*number = nullptr;   // takes::call_number, seconds: given at most once
};
// The fields are filled by position, so a row that sets a later pointer writes nullptr for those
// before it.
const option_def option_table[] = {
    {"--help", takes::nothing, &host_options::help},
    {"--version", takes::nothing, &host_options::version},
    {"--exit-status", takes::nothing, &host_options::exit_status},
    {"--dry-run", takes::nothing, &host_options::dry_run},
    {"--unconfined-dosbox", takes::nothing, &host_options::unconfined_dosbox},
    {"--keys", takes::file, nullptr, &host_options::keys},
    {"--screen", takes::file, nullptr, &host_options::screen},
    {"--screen-attrs", takes::file, nullptr, &host_options::screen_attrs},
    {"--count-calls", takes::file, nullptr, &host_options::count_calls},
    {"--log", takes::file, nullptr, &host_options::log},
    {"--record", takes::file, nullptr, &host_options::record},
    {"--undo", takes::file, nullptr, &host_options::undo},
    {"--break-at", takes::call_number, nullptr, nullptr, &host_options::break_at},
    {"--kill-at", takes::call_number, nullptr, nullptr, &host_options::kill_at},
    {"--idle-batch", takes::seconds, nullptr, nullptr, &host_options::idle_batch},
    {"--drive", takes::drive},
    {"--changer", takes::changer},
    {"--no-changer", takes::no_changer},
    {"--memory", takes::memory},
    {"--fail", takes::failures},
    // A run by answers: the questions answered by name, not by keys.
    {"--answer", takes::answer},
    {"--answers", takes::file, nullptr, &host_options::answers_file},
    {"--defaults", takes::nothing, &host_options::defaults},
};

// Only the full name matches; an abbreviation is unknown and gives null.
const option_def* find_option(const std::string& name) {
  for (const option_def& d : option_table)
    if (name == d.name) return &d;
  return nullptr;
}

}  // namespace

// Stops at the first bad argument with *err set; what came before it is already in *o. Only the
// form of the options is judged here. Whether folders exist and drives are mapped is left to
// options_apply.
bool options_parse(const std::vector<std::string>& args, host_options* o, std::string* err) {
  for (size_t i = 0; i < args.size(); i++) {
    std::string a = args[i], value;
    bool inline_value = false;
    if (a == "-h") a = "--help";
    // There are no positional arguments, so a plain word, a single-dash option other than -h and a
    // lone "--" are all refused.
    if (a.compare(0, 2, "--") != 0 || a == "--") {
      *err = "unexpected argument '" + a + "' (see --help)";
      return false;
    }
    // The split is at the first '=' only: "--drive=A=/d" gives the option "--drive" and the value
    // "A=/d".
    size_t eq = a.find('=');
    if (eq != std::string::npos) {
      value = a.substr(eq + 1);
      a.resize(eq);
      inline_value = true;
    }
    const option_def* def = find_option(a);
    // Handled before a value is fetched, or a flag would swallow the argument after it.
    if (def && def->kind == takes::nothing) {
      if (inline_value) {
        *err = a + " takes no value";
        return false;
      }
      o->*def->flag = true;
      continue;
    }
    if (!def) {
      *err = "unknown option '" + a + "' (see --help)";
      return false;
    }
    if (!inline_value) {
      if (i + 1 >= args.size()) {
        *err = a + " needs a value";
        return false;
      }
      // The next argument is the value whatever it looks like, even when it begins with "--". The
      // ++i keeps the loop from reading it again as an option.
      value = args[++i];
    }
    // Catches both "--log=" and an empty argument. The code below relies on it: value[0] exists,
    // and an empty file field can mean "not given".
    if (value.empty()) {
      *err = a + " needs a value";
      return false;
    }
    if (def->kind == takes::drive) {
      std::pair<char, medium> d;
      bool blank = false;
      if (!parse_drive(value, &d, &blank, err)) return false;
      // drives and drives_new grow together, so that the same index in both means the same --drive
      // option.
      o->drives.push_back(d);
      o->drives_new.push_back(blank);
    } else if (def->kind == takes::changer || def->kind == takes::no_changer) {
      char l = char(std::toupper(static_cast<unsigned char>(value[0])));
      if (value.size() != 1 || l < 'A' || l > 'Z') {
        *err = a + " " + value + ": expected a drive letter";
        return false;
      }
      std::string& mine = def->kind == takes::changer ? o->changers : o->no_changers;
      const std::string& other = def->kind == takes::changer ? o->no_changers : o->changers;
      // Only the opposite list is searched; the same letter given twice to one option does no
      // harm, as the lists are only searched for it.
      if (other.find(l) != std::string::npos) {
        *err = std::string("--changer ") + l + " and --no-changer " + l + " ask for opposite things";
        return false;
      }
      mine += l;
    } else if (def->kind == takes::memory) {
      uint64_t n = 0;
      // memory_set, not the value, marks the option as given, since 0 is an accepted size. The
      // upper limit is what the 32-bit field can hold.
      if (o->memory_set || !options_size(value, &n) || n > 0xFFFFFFFFu) {
        *err = o->memory_set ? "--memory given twice" : "--memory " + value + ": bad size (bytes, or with K or M)";
        return false;
      }
      o->memory = uint32_t(n);
      o->memory_set = true;
    } else if (def->kind == takes::call_number || def->kind == takes::seconds) {
      unsigned* n = &(o->*def->number);
      uint64_t v = 0;
      // Zero in the field means "not given", which is why 0 is refused as a value and anything
      // else there means a repeat. The digit test keeps out suffixes that options_size would take,
      // such as "10K". Nine digits fit an unsigned of 32 bits.
      if (*n || value.size() > 9 || value.find_first_not_of("0123456789") != std::string::npos ||
          !options_size(value, &v) || v == 0) {
        const char* want = def->kind == takes::seconds ? ": expected seconds from 1" : ": expected a call number from 1";
        *err = *n ? a + " given twice" : a + " " + value + want;
        return false;
      }
      *n = unsigned(v);
    } else if (def->kind == takes::answer) {
      o->answers.push_back(value);  // checked with the answers file, before the run
    } else if (def->kind == takes::failures) {
      // Checked here, so that a bad one is an option error before the screen.
      if (!fault_check(value, err)) return false;
      // Repeated --fail options add up to one list: "A:1" and then "B:2" are kept as "A:1,B:2",
      // which options_apply hands to fault_parse whole.
      o->fail += (o->fail.empty() ? "" : ",") + value;
    } else {
      std::string* single = &(o->*def->file);
      if (!single->empty()) {
        *err = a + " given twice";
        return false;
      }
      *single = value;
    }
  }
  return true;
}

namespace {

// The room of a dry run's overlays is made under TMPDIR: a TMPDIR inside a
// drive's folder would change that folder.
bool room_apart(const host_options& o, const std::string& cwd, const std::string& home, std::string* err) {
  // An empty TMPDIR counts as unset. The path is resolved, so that a link into a drive's folder is
  // noticed.
  const char* t = std::getenv("TMPDIR");
  std::string tmp = real_path(t && *t ? t : "/tmp");
  std::vector<std::pair<char, std::string>> dirs;
  // The folders options_apply maps by default; the two places must agree. Disk subdirectories need
  // no entry, since they lie inside cwd.
  if (o.drives.empty()) {
    dirs = {{'A', cwd}, {'C', home + "/dos"}};
  } else {
    for (const auto& d : o.drives) dirs.push_back({d.first, drive_path(d.second.dir, cwd, home)});
  }
  for (const auto& [letter, dir] : dirs) {
    std::string real = real_path(dir);
    // A folder that does not resolve is passed over here; options_apply reports a missing --drive
    // folder itself.
    if (tmp.empty() || real.empty() || is_file(real)) continue;
    // The added slash makes it a test for whole names: with C: on /h/dos, /h/dos/tmp is refused
    // and /h/dos2 is not.
    if (tmp == real || tmp.compare(0, real.size() + 1, real + "/") == 0) {
      *err = "--dry-run: TMPDIR (" + tmp + ") is inside the folder of drive " + letter + ": (" + real +
             "); set TMPDIR to a folder outside the drives";
      return false;
    }
  }
  return true;
}

// Every medium of every drive behind an overlay, protected ones too: a key
// file may take a tab off.
bool cover_media(std::string* err) {
  for (char l = 'A'; l <= 'Z'; l++)
    if (drive_slot* s = machine_drive(l))
      for (medium& m : s->media) {
        // Read before overlay_attach gets the medium to change, so that the message shows the
        // medium as it was given.
        std::string given = medium_source(m);
        if (!overlay_attach(&m, err)) {
          *err = std::string("--dry-run: drive ") + l + ": " + given + ": " + *err;
          return false;
        }
      }
  if (!overlay_seal(err)) {
    *err = "--dry-run: " + *err;
    return false;
  }
  return true;
}

}  // namespace

// The order matters: the settings and the overlay room come first, then the media, then what needs
// the finished drive list (changers, current directory, overlays). On false the machine may be
// partly set up, so the caller must not go on to run with it.
bool options_apply(const host_options& o, const std::string& cwd, const std::string& home,
                   std::string* err) {
  if (o.memory_set) machine_set_free_memory(o.memory);
  machine_set_dry_run(o.dry_run);
  dosbox_set_unconfined(o.unconfined_dosbox);
  if (!o.fail.empty() && !fault_parse(o.fail, err)) return false;
  if (!o.count_calls.empty()) fault_count_at_exit(o.count_calls);
  fault_break_at(o.break_at);
  fault_kill_at(o.kill_at);
  if (o.idle_batch) machine_set_idle_batch_limit(o.idle_batch);
  // A dry run is the real run on overlays: their room is made before any
  // medium, so that images are staged in it too; never inside a medium.
  if (o.dry_run && !room_apart(o, cwd, home, err)) return false;
  if (o.dry_run && !overlay_room(0, err)) {
    *err = "--dry-run: " + *err;
    return false;
  }
  if (o.drives.empty()) {
    std::vector<std::string> disks;
    // INSTALL.DAT in cwd means cwd is itself the first disk, so its subdirectories are not
    // searched for others.
    if (!holds(cwd, "INSTALL.DAT")) disks = options_disk_dirs(cwd);
    medium a;
    for (const std::string& n : disks) {
      a.dir = cwd + "/" + n;
      machine_add_medium('A', a);
    }
    // Neither INSTALL.DAT nor disk folders: cwd still becomes A:, and options_missing_script can
    // tell the user that the script was not found.
    if (disks.empty()) {
      a.dir = cwd;
      machine_add_medium('A', a);
    }
    if (home.empty()) {
      *err = "no home directory for the hard disk C: (set HOME, or map C: with --drive)";
      return false;
    }
    medium c;
    c.dir = home + "/dos";
    // Unlike a --drive folder, ~/dos is not tested here for being there.
    c.create_on_use = true;
    machine_add_medium('C', c);
  } else {
    for (size_t i = 0; i < o.drives.size(); i++) {
      const auto& d = o.drives[i];
      medium m = d.second;
      // m is a copy, so d keeps the words as typed for the messages below.
      m.dir = drive_path(m.dir, cwd, home);
      if (m.dir.empty()) {
        *err = std::string("--drive ") + d.first + "=" + d.second.dir + ": no home directory for ~ (set HOME)";
        return false;
      }
      bool blank = i < o.drives_new.size() && o.drives_new[i];
      // blank is asked first, because a new image usually does not exist yet and would fail both
      // file and directory tests.
      if (blank || is_file(m.dir)) {
        // A diskette image: its size= names its format, not a capacity.
        std::string why;
        uint64_t size = m.capacity;
        m.capacity = 0;
        if (!image_attach(m.dir, blank, size, &m, &why)) {
          *err = std::string("--drive ") + d.first + "=" + d.second.dir + ": " + why;
          return false;
        }
      } else if (!is_dir(m.dir)) {
        *err = std::string("--drive ") + d.first + "=" + d.second.dir + ": no such directory or image file";
        return false;
      }
      // A letter that comes again adds a further medium to the same drive, in the order of the
      // options.
      machine_add_medium(d.first, m);
    }
  }
  // Only now is it known which letters are mapped, the default A: and C: included.
  for (char l : o.changers + o.no_changers)
    if (!machine_drive(l)) {
      bool on = o.changers.find(l) != std::string::npos;
      *err = std::string(on ? "--changer " : "--no-changer ") + l + ": drive " + l + ": is not mapped";
      return false;
    }
  // A drive given several disks changes them itself, unless told not to.
  for (char l = 'A'; l <= 'Z'; l++)
    if (o.changers.find(l) != std::string::npos ||
        (machine_media_count(l) > 1 && o.no_changers.find(l) == std::string::npos))
      machine_set_changer(l);
  pick_current(cwd);
  // The overlays come last: a medium added after cover_media would have none.
  return !o.dry_run || cover_media(err);
}

// Takes back the changers options_apply switched on by itself, so it has to run after it. A letter
// named with --changer keeps its changer, and letters without a drive are passed over.
void options_by_hand(const host_options& o, const std::string& drives) {
  for (char l : drives)
    if (drive_slot* s = machine_drive(l); s && o.changers.find(l) == std::string::npos) s->changer = false;
}

// The text is written by hand beside option_table and options_size, so a new option or size name
// has to be added here as well.
std::string options_usage() {
  std::string name = host_name();
  return "Usage: " + name + " [OPTION]...\n" +
         "Runs the installer on the emulated DOS PC; the options configure the PC.\n"
         "\n"
         "  --drive X=DIR[,size=N][,ro]  drive X is the host directory DIR (the disk's root;\n"
         "                               a leading ~/ is your home directory); a letter\n"
         "                               given again adds a medium to its changer;\n"
         "                               size=N: capacity in bytes (K, M suffixes, or\n"
         "                               1.2M, 1.44M, 1.68M, 2.88M);\n"
         "                               ro: the write-protect tab is on\n"
         "  --drive X=IMAGE[,new][,size=N][,ro]\n"
         "                               a FAT12 diskette image file as the medium; new: a\n"
         "                               blank formatted one is made (size=360K, 720K, 1200K,\n"
         "                               1440K, the default, 1680K DMF or 2880K); written\n"
         "                               back at exit\n"
         "  --changer X                  drive X's media are an automatic changer: the PC\n"
         "                               puts in the disk the installer asks for (the\n"
         "                               default for a drive given several media, unless\n"
         "                               the key file changes its disks by hand)\n"
         "  --no-changer X               drive X's disks are changed by hand (F12)\n"
         "  --keys FILE                  batch mode: the keys come from FILE (- for stdin)\n"
         "  --answer NAME=VALUE          a run by answers, without keys or terminal: the\n"
         "                               question NAME gets VALUE (drive=D,\n"
         "                               disk-type=hard|floppy, subdir=DIR, groups=LETTERS\n"
         "                               or all, option1=N..., pause=continue); repeatable\n"
         "  --answers FILE               answers, one NAME=VALUE a line (--answer wins)\n"
         "  --defaults                   a question without an answer takes the proposed one\n"
         "  --screen FILE                the screen at each key wait and at exit, as text\n"
         "  --screen-attrs FILE          the same screens as cell attributes in hex\n"
         "  --log FILE                   the installation log: answers, disks, files with\n"
         "                               their CRCs, start-up file changes, the end\n"
         "  --undo RECORD                remove what an installation wrote and give back\n"
         "                               its AUTOEXEC.BAT and CONFIG.SYS: RECORD with a '/'\n"
         "                               is an undo record file, else a product's name for\n"
         "                               all its records not yet undone, newest first (with\n"
         "                               the installation's --drive options)\n"
         "  --record FILE                the keys typed and the media changed, as a key\n"
         "                               file that --keys plays back\n"
         "  --dry-run                    the installation itself on copy-on-write overlays\n"
         "                               of the drives, nothing written: lists on standard\n"
         "                               output the files, directories, working disks and\n"
         "                               start-up file changes it would make\n"
         "  --exit-status                the exit status tells the outcome (see below)\n"
         "  --memory N                   free memory the PC reports (K, M suffixes)\n"
         "  --unconfined-dosbox          run DOS programs in DOSBox without its sandbox,\n"
         "                               where it can open any file you can\n"
         "  --help, -h                   show this help and exit\n"
         "  --version                    show the version and exit\n"
         "\n"
         "Test options:\n"
         "  --fail CLASS:N[,CLASS:N...]  the Nth DOS call of the class fails as a disk\n"
         "                               I/O error (N-M: a range; CLASS corrupt: the Nth\n"
         "                               read returns damaged bytes)\n"
         "  --count-calls FILE           the DOS calls of each class, written at exit\n"
         "  --break-at N, --kill-at N    Ctrl-Break during, or SIGKILL before, the Nth\n"
         "                               DOS call of any class\n"
         "  --idle-batch N               once the keys are spent, a batch file that runs N\n"
         "                               seconds without a key wait gets Ctrl-Break (10)\n"
         "\n"
         "Without --drive, A: is the current directory (or its subdirectories that hold\n"
         "DISK.ID, in order, when it has no INSTALL.DAT) and C: is ~/dos.\n"
         "Exit status: 1 when the installer ran, whatever the outcome; 2 for a bad\n"
         "option or key file.  With --exit-status: 0 the installation completed, 1 it\n"
         "did not, 2 a bad option or key file, 3 it completed but a log asked for\n"
         "(--log, --screen, --record) or the undo record could not be written.\n";
}

std::string options_version() { return std::string(host_name()) + " " + program_release + "\n"; }

// One line such as "A: was /d/one and /d/two, C: was /h/dos", made to stand inside a longer
// message; "" when no drive is mapped.
std::string options_drive_map() {
  std::string where;
  for (char l = 'A'; l <= 'Z'; l++) {
    drive_slot* s = machine_drive(l);
    if (!s) continue;
    std::string dirs;
    for (const medium& m : s->media) dirs += (dirs.empty() ? "" : " and ") + medium_source(m);
    where += (where.empty() ? "" : ", ") + std::string(1, l) + ": was " + dirs;
  }
  return where;
}

// "" means there is nothing to warn about. An A: given with --drive is accepted as it is, without
// a look for the script.
std::string options_missing_script(const host_options& o, const std::string& cwd) {
  for (const auto& d : o.drives)
    if (d.first == 'A') return "";
  // The installer looks in the current directory first: the host's, when
  // it lies on a drive.
  bool on_drive = o.drives.empty();
  // Without --drive options cwd counts as on a drive at once; otherwise it must lie in the folder
  // of some drive, or the installer could not see a script there.
  std::string here = real_path(cwd);
  for (char l = 'A'; l <= 'Z' && !on_drive; l++) {
    std::string root = real_path(machine_medium_dir(l));
    on_drive = !root.empty() && !here.empty() &&
               (root == "/" || here == root || here.compare(0, root.size() + 1, root + "/") == 0);
  }
  if (on_drive && holds(cwd, "INSTALL.DAT")) return "";
  // Every disk of A: is searched, not just the first.
  if (drive_slot* a = machine_drive('A'))
    for (const medium& m : a->media)
      if (holds(m.dir, "INSTALL.DAT")) return "";
  std::string how = o.drives.empty() ? "start in the first diskette's directory, or give it with --drive A=DIR"
                                     : "give the first diskette's directory with --drive A=DIR";
  return std::string(host_name()) + ": " + options_drive_map() + "; no INSTALL.DAT was found there (" + how + ")";
}

std::string options_hand_hint() {
  // The drive F12 works on: the one last asked for when it has several
  // media, else the first that has.
  char l = machine_last_drive();
  // A drive last asked for that has fewer than two media has nothing to change, so the search
  // starts over from A:.
  if (!l || machine_media_count(l) < 2) {
    l = 0;
    for (char d = 'A'; d <= 'Z' && !l; d++)
      if (machine_media_count(d) > 1) l = d;
  }
  drive_slot* s = l ? machine_drive(l) : nullptr;
  // An automatic changer needs no key, so there is no hint for it.
  if (!s || s->changer) return "";
  std::string in = "no disk is in";
  // inserted counts from 0 and is negative for an empty drive. With the second of three disks in,
  // from a folder DISK2, the hint reads "DISK2 is in, 2 of 3".
  if (s->inserted >= 0 && size_t(s->inserted) < s->media.size()) {
    std::string src = medium_source(s->media[size_t(s->inserted)]);
    in = src.substr(src.find_last_of('/') + 1) + " is in, " + std::to_string(s->inserted + 1) + " of " +
         std::to_string(s->media.size());
  }
  return std::string("F12 puts the next disk in ") + l + ": (" + in + ")";
}

std::string options_boot_hint() {
  // DOS's COMSPEC names the boot drive, as the PC takes it from the host.
  const char* comspec = std::getenv("COMSPEC");
  // isalpha is false for the end of an empty string, so comspec[1] is read only when there is a
  // first character. A value that does not start with a drive letter and a colon is ignored, and
  // C: is assumed.
  bool dos = comspec && std::isalpha(static_cast<unsigned char>(comspec[0])) && comspec[1] == ':';
  char boot = dos ? char(std::toupper(static_cast<unsigned char>(comspec[0]))) : 'C';
  // The hint is only for a boot drive that is not mapped; whether a mapped one holds the start-up
  // files is not looked at.
  if (machine_drive(boot)) return "";
  return std::string(host_name()) + ": " + options_drive_map() + "; the boot disk (" + (dos ? comspec : "C:\\COMMAND.COM") +
         ") and its AUTOEXEC.BAT and CONFIG.SYS are on " + boot + ":, which was not given: give a hard disk with --drive " +
         boot + "=DIR";
}
