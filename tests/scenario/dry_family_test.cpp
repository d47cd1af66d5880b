// dry_family_test.cpp - a family of small products, each run dry and then
// for real with the same keys: the dry run changes nothing (no medium, no
// state directory, nothing left under TMPDIR), shows the same screens up
// to the closing block, ends the same way, and its listing is exactly the
// difference the real run makes on every medium: files by the names DOS
// gave them with their sizes, dates and CRCs, directories, removals,
// start-up texts and working disks.  Folders and diskette images, by hand
// and with changers, runs that complete and runs that fail while writing,
// and the undo.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dry_listing.h"
#include "install_run.h"

namespace {

namespace fs = std::filesystem;
using namespace dry;

struct product_case {
  const char* name;
  std::string project;                // clauses of the project block beyond name, version and directory
  std::string blocks;                 // the blocks after it
  std::vector<std::string> drives;    // --drive values beside A: (d1, d2 with a changer), relative paths;
                                      // none at all: A: is d1 as the start folder, C: is ~/dos
  std::vector<std::string> options;   // further options (--changer B)
  std::string keys;
  bool completes;                     // the run does its work to the end
  std::map<std::string, std::string> before;  // files on the media before the runs
  std::vector<std::string> listed;    // lines the listing holds
  std::string install_first;          // keys of a real installation before a pair of undo runs
  long host_blocks = -1;              // C: (c) is a host file system with this many blocks left
};
void PrintTo(const product_case& k, std::ostream* os) { *os << k.name; }

// A medium of a run: its drive, its place in the drive, its folder or image.
struct root {
  char drive;
  int medium;  // from 1
  std::string rel;
  bool image;
};

// Waits for the start of an odd second: a dry run started then writes its
// DISK.ID files at a time an image cannot keep as it is.
void odd_second() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  if (now.tv_sec % 2 && now.tv_nsec < 400'000'000L) return;  // early enough in one: a run takes a few ms
  long wait_ns = (now.tv_sec % 2 ? 2'000'000'000L : 1'000'000'000L) - now.tv_nsec + 5'000'000L;
  struct timespec w = {wait_ns / 1'000'000'000L, wait_ns % 1'000'000'000L};
  nanosleep(&w, nullptr);
}

struct dry_family : install_run, testing::WithParamInterface<product_case> {
  std::vector<root> roots;
  std::unique_ptr<tmpfs_mount> small;  // a host file system that fills up
  temp_dir state;     // the runs' state directory, where real runs keep their records
  int extracted = 0;  // image trees read so far

  void SetUp() override {
    dir("src");
    dir("d1");
    dir("d2");
    source("d1/README.TXT", "Read me first.\r\n");
    source("d1/OTHER.TXT", "Another text, longer than the first.\r\n");
    std::string prog;
    for (int i = 0; i < 3000; i++) prog += char(i * 7) + std::string("program ") + char(i);
    source("src/PROG.EXE", prog);
    pack({"compress", "@src/PROG.EXE", "@d1/PROG.EXE"});
    std::string help;
    for (int i = 0; i < 300; i++) help += "help line " + std::to_string(i) + "\r\n";
    source("src/X.DOC", std::string(600, 'x') + "end of x\r\n");
    source("src/HELP.TXT", help);
    pack({"build", "@d1/DOCS.LIF", "@src/X.DOC", "@src/HELP.TXT"});
    // Members whose headers say odd things: a month 13, an expanded size
    // that is not the data's (a stored member is its stored bytes).
    source("src/M13.TXT", "dated in month thirteen\r\n");
    source("src/SIZE.TXT", "the header's size is wrong\r\n");
    pack({"build", "--store", "@d1/ODD.LIF", "@src/M13.TXT", "@src/SIZE.TXT"});
    std::string odd = read_file(path("d1/ODD.LIF"));
    size_t m13 = odd.find("M13.TXT") - 34, size = odd.find("SIZE.TXT") - 34;
    ASSERT_EQ(odd.substr(m13, 4), "18C1") << "1 June 1992";
    odd.replace(m13, 4, "19A1");                  // 1992, month 13, day 1
    odd.replace(size + 16, 8, "00002198");        // 8600 bytes
    write_file(path("d1/ODD.LIF"), odd);
    stamp("d1/ODD.LIF");
    for (int i = 1; i <= 3; i++) {
      std::string big(150000, char('a' + i));
      for (size_t j = 0; j < big.size(); j += 97) big[j] = char(j >> 7);
      source("d1/BIG" + std::to_string(i) + ".DAT", big);
    }
    pack({"diskid", "@d1", "Prod", "1.0", "Disk 1"});
    source("d2/C.TXT", "file c, from disk 2\r\n");
    pack({"diskid", "@d2", "Prod", "1.0", "Disk 2"});
    dir("tmpdir");
    dir("home");
    // Runs go through a starter that gives them a TMPDIR and a state
    // directory of the test's own, so both can be looked at after a run.
    write_file(path("start"), "#!/bin/sh\nTMPDIR='" + path("tmpdir") + "' XDG_STATE_HOME='" + state.path +
                                  "' exec '" INSTALL_BIN "' \"$@\"\n");
    fs::permissions(path("start"), fs::perms::owner_all);
    program = path("start");
  }

  void script(const product_case& k) {
    write_file(path("d1/INSTALL.DAT"), "@DefineProject @Name = \"Prod\" @Version = \"1.0\" @SubDir = \"\\\\APP\"\n" +
                                           k.project + "\n@EndProject\n" + k.blocks);
  }

  // The media of the case: the distribution disks in A:, the case's own.
  void media(const product_case& k) {
    roots.clear();
    drives.clear();
    extra.clear();
    if (k.drives.empty()) {
      roots = {{'A', 1, "d1", false}, {'C', 1, "home/dos", false}};
      cwd = "d1";
    } else {
      cwd.clear();
      std::vector<std::string> all = {"A=d1", "A=d2"};
      all.insert(all.end(), k.drives.begin(), k.drives.end());
      std::map<char, int> count;
      for (const std::string& d : all) {
        std::string rel = d.substr(2, d.find(',') == std::string::npos ? std::string::npos : d.find(',') - 2);
        roots.push_back({d[0], ++count[d[0]], rel, rel.size() > 4 && rel.compare(rel.size() - 4, 4, ".img") == 0});
        drives.push_back(std::string(1, d[0]) + "=" + path(rel) + d.substr(2 + rel.size()));
        if (!roots.back().image) fs::create_directories(path(rel));
      }
      extra = {"--changer", "A"};
      extra.insert(extra.end(), k.options.begin(), k.options.end());
    }
    // Files before the runs; those of "NAME.img/..." on an image made of
    // them as the packer makes one.
    std::set<std::string> images;
    for (const auto& [rel, bytes] : k.before) {
      std::string top = rel.substr(0, rel.find('/')), at = rel;
      if (top.size() > 4 && top.compare(top.size() - 4, 4, ".img") == 0) {
        images.insert(top.substr(0, top.size() - 4));
        at = "imgsrc/" + top.substr(0, top.size() - 4) + rel.substr(top.size());
      }
      fs::create_directories(fs::path(path(at)).parent_path());
      write_file(path(at), bytes);
      ASSERT_EQ(system(("touch -d '1991-03-04 05:06:07' '" + path(at) + "'").c_str()), 0);
    }
    for (const std::string& name : images) pack({"image", "-d", "@", "@imgsrc/" + name});
  }

  std::string root_of(char drive, int medium) const {
    for (const root& r : roots)
      if (r.drive == drive && r.medium == medium) return r.rel;
    return std::string("no medium ") + drive + std::to_string(medium);
  }

  // Every medium's tree; an image's as mtools reads it.
  tree trees() {
    tree t;
    for (const root& r : roots) {
      if (!r.image) {
        walk_into(tmp.path, r.rel, &t);
        continue;
      }
      if (!host_exists(path(r.rel))) continue;
      std::string to = "x" + std::to_string(extracted++), said;
      dir(to);
      std::string cmd = "MTOOLS_SKIP_CHECK=1 MTOOLSRC=/dev/null mcopy -s -m -n -i '" + path(r.rel) + "' '::*' '" +
                        path(to) + "/' 2>&1";
      said = run_shell(cmd + "; echo \"status $?\"");
      EXPECT_TRUE(said.find("status 0\n") != std::string::npos || said.find("\"::*\" not found") != std::string::npos)
          << said;  // an image with no files at all is the one complaint
      walk_into(tmp.path, to, &t, r.rel);
      fs::remove_all(path(to));
    }
    return t;
  }

  int pair_run(const product_case& k, const std::string& keys, bool dry_run) {
    std::vector<std::string> saved = extra, saved_drives = drives;
    if (!k.install_first.empty()) {
      extra.insert(extra.end(), {"--undo", "Prod"});
      for (std::string& d : drives)  // the images the installation made are there now
        if (d.size() > 4 && d.compare(d.size() - 4, 4, ",new") == 0) d.resize(d.size() - 4);
    }
    if (dry_run) extra.push_back("--dry-run");
    if (dry_run && std::any_of(roots.begin(), roots.end(), [](const root& r) { return r.image; })) odd_second();
    int status = run(keys);
    extra = saved;
    drives = saved_drives;
    return status;
  }

  std::string screens() { return read_file(path("log")); }
};

TEST_P(dry_family, the_listing_is_what_the_real_run_then_writes) {
  const product_case& k = GetParam();
  auto is_image = [](const std::string& d) { return d.find(".img") != std::string::npos; };
  if (std::any_of(k.drives.begin(), k.drives.end(), is_image)) {
    SKIP_WITHOUT("mcopy", "mtools");
  }
  script(k);
  if (k.host_blocks >= 0) {
    small = std::make_unique<tmpfs_mount>(path("c"), 512 * 1024);
    if (!small->ok) GTEST_SKIP() << small->why;
    ASSERT_EQ(small->fill("FILLER", (unsigned long)k.host_blocks), (unsigned long)k.host_blocks);
  }
  media(k);
  host_var home("HOME", path("home"));
  if (!k.install_first.empty()) {
    ASSERT_EQ(run(k.install_first), 1) << out;
    ASSERT_TRUE(any("Installation complete.  No fatal error detected.")) << all();
  }
  tree before = trees(), state_before;
  walk_into(state.path, ".", &state_before);

  time_t d0 = time(nullptr);
  ASSERT_EQ(pair_run(k, k.keys, true), 1) << out;
  time_t d1 = time(nullptr);
  std::string dry_out = out, dry_screens = screens();
  EXPECT_EQ(trees(), before) << "the dry run changed a medium";
  tree state_after;
  walk_into(state.path, ".", &state_after);
  EXPECT_EQ(state_after, state_before) << "the dry run touched the state directory";
  EXPECT_TRUE(fs::is_empty(path("tmpdir"))) << "the dry run left something under TMPDIR";
  EXPECT_NE(dry_out.find("dry run: no medium was changed"), std::string::npos) << dry_out;
  EXPECT_NE(dry_out.find(k.completes ? "\ndry run: the run completed\n"
                                     : "\ndry run: the run ended before its work was complete\n"),
            std::string::npos)
      << dry_out;
  for (const std::string& line : k.listed) {
    EXPECT_NE(dry_out.find("\n" + line + "\n"), std::string::npos) << line << "\n" << dry_out;
  }
  listing l = read_listing(dry_out, [this](char d, int m) { return root_of(d, m); });
  SCOPED_TRACE(dry_out);

  time_t r0 = time(nullptr);
  ASSERT_EQ(pair_run(k, k.keys, false), 1) << out;
  time_t r1 = time(nullptr);
  std::string real_screens = screens();
  bool undo = !k.install_first.empty();
  EXPECT_EQ(any(undo ? "Removed: " : "Installation complete.  No fatal error detected."), k.completes) << all();
  // The same screens; where the closing block was read, up to it (the dry
  // run lists it instead, then shows its notice and the termination line),
  // and an undo up to its summary, which says it was a dry run.
  size_t cut = dry_screens.size();
  if (undo || dry_out.find("finish: the closing block, listed and not run:") != std::string::npos) {
    cut = dry_screens.rfind("--- screen ", dry_screens.rfind("--- screen ") - 1);
    ASSERT_NE(cut, std::string::npos);
  } else {
    EXPECT_EQ(real_screens.size(), dry_screens.size());
  }
  EXPECT_TRUE(real_screens.compare(0, cut, dry_screens, 0, cut) == 0) << "a dry run is the same run\n" << dry_screens;

  tree after = trees();
  std::map<std::string, listed_file> written, listed;
  std::map<std::string, std::vector<std::string>> startup_now, startup_listed;
  for (const auto& [rel, f] : after.files) {
    auto was = before.files.find(rel);
    if (was != before.files.end() && was->second == f) continue;
    std::string base = rel.substr(rel.rfind('/') + 1), top = rel.substr(0, rel.rfind('/'));
    bool at_top = std::any_of(roots.begin(), roots.end(), [&](const root& r) { return r.rel == top; });
    if (at_top && (base == "AUTOEXEC.BAT" || base == "CONFIG.SYS"))
      startup_now[rel] = text_lines(after.bytes[rel]);
    else
      written[rel] = clocked(f, r0, r1);
  }
  for (const auto& [rel, f] : l.files) listed[rel] = clocked(f, d0, d1);
  for (const auto& [rel, diff] : l.startup) {
    const std::string& from = l.startup_from[rel];  // as the medium had it before
    startup_listed[rel] = apply_diff(from.empty() ? std::vector<std::string>{} : text_lines(before.bytes[from]),
                                     diff);
  }
  EXPECT_EQ(listed, written);
  // Disk 2 holds C.TXT alone.
  for (const auto& [rel, disk] : l.from) {
    EXPECT_EQ(disk, rel.substr(rel.rfind('/') + 1) == "C.TXT" ? "Disk 2" : "Disk 1") << rel;
  }
  // Start-up texts over a megabyte are named, not shown.
  std::set<std::string> large;
  for (const auto& [rel, lines] : startup_now) {
    size_t bytes = 0;
    for (const std::string& t : {after.bytes[rel], before.bytes[rel]}) bytes = std::max(bytes, t.size());
    if (bytes > 1u << 20) large.insert(rel);
  }
  for (const std::string& rel : large) startup_now.erase(rel);
  EXPECT_EQ(l.startup_not_shown, large);
  EXPECT_EQ(startup_listed, startup_now);
  std::set<std::string> made, removed, removed_dirs, made_roots;
  for (const std::string& d : after.dirs)
    if (!before.dirs.count(d)) {
      bool top = std::any_of(roots.begin(), roots.end(), [&](const root& r) { return r.rel == d; });
      if (top) made_roots.insert(path(d));
      else made.insert(d);
    }
  for (const std::string& d : before.dirs)
    if (!after.dirs.count(d)) removed_dirs.insert(d);
  for (const auto& [rel, f] : before.files)
    if (!after.files.count(rel)) removed.insert(rel);
  EXPECT_EQ(l.dirs, made);
  EXPECT_EQ(l.made_roots, made_roots);
  EXPECT_EQ(l.removed, removed);
  EXPECT_EQ(l.removed_dirs, removed_dirs);
  // A FAT directory entry holds a date in steps of two seconds: so does
  // every date listed for an image.
  for (const auto& [rel, f] : l.files)
    for (const root& r : roots)
      if (r.image && rel.compare(0, r.rel.size() + 1, r.rel + "/") == 0) {
        EXPECT_EQ(local_time(f.date) % 2, 0) << rel << " " << f;
      }
  // The working disks: each changed medium of a drive of several, or with a
  // DISK.ID, named by its label in the listing's order.
  std::vector<std::string> working;
  for (const root& r : roots) {
    bool changed = false;
    for (const auto& [rel, f] : after.files)
      changed = changed || (rel.rfind(r.rel + "/", 0) == 0 && !(before.files.count(rel) && before.files[rel] == f));
    for (const std::string& rel : removed) changed = changed || rel.rfind(r.rel + "/", 0) == 0;
    if (!changed) continue;
    // Its label, or the one it had where the run removed its DISK.ID.
    std::string id_at = r.rel + "/DISK.ID";
    std::string id = after.files.count(id_at) ? after.bytes[id_at] : before.bytes[id_at];
    std::vector<std::string> lines = text_lines(id);
    bool several = std::count_if(roots.begin(), roots.end(), [&](const root& o) { return o.drive == r.drive; }) > 1;
    if (lines.size() >= 3 || several) working.push_back(lines.size() >= 3 ? lines[2] : "");
  }
  EXPECT_EQ(l.working, working);
}

// The questions: title, disk type (the first entry is the one proposed:
// {Home} takes "Hard Disk" where a small disk proposes floppies), the
// start-up file notices, the closing notice; an ERROR's Esc.
const char hard_disk_two_notices[] = "x{Enter}{Enter}{Enter}{Enter}";
const std::string autoexec_config =
    "@SetAutoexec @Path = \"C:\\\\APP\" @EndAutoexec\n@SetConfig @Files = 20 @EndConfig\n";
const std::map<std::string, std::string> user_startup = {{"c/AUTOEXEC.BAT", "@ECHO OFF\r\nPATH C:\\DOS\r\n"},
                                                         {"c/CONFIG.SYS", "FILES=10\r\n"}};
// Disk 1's two files on two working disks, disk 2's back on the first.
const std::string two_working_disks =
    "@DefineDisk @Label = \"Disk 1\"\n"
    " @File README.TXT\n"
    " @File OTHER.TXT @Out \"Work 2\":OTHER.TXT\n"
    "@EndDisk\n"
    "@DefineDisk @Label = \"Disk 2\"\n"
    " @File C.TXT @Out \"Prod Working Disk #1\":DOC\\C.TXT\n"
    "@EndDisk\n";
// An AUTOEXEC.BAT of 1.5 MB, its PATH line last.
std::string long_autoexec() {
  std::string t = "@ECHO OFF\r\n";
  for (int i = 0; i < 40000; i++) t += "REM line " + std::to_string(i) + " of a long start-up file\r\n";
  return t + "PATH C:\\DOS\r\n";
}
const std::string three_big_files =
    "@DefineDisk @Label = \"Disk 1\"\n @File README.TXT @File BIG1.DAT @File BIG2.DAT @File BIG3.DAT\n@EndDisk\n";

INSTANTIATE_TEST_SUITE_P(
    products, dry_family,
    testing::Values(
        product_case{"an_output_name_cut_to_8_3_and_a_later_file_replacing_an_earlier_one", "@OutDrive = C",
                     autoexec_config +
                         "@DefineDisk @Label = \"Disk 1\"\n"
                         " @File README.TXT\n"
                         " @File OTHER.TXT @Out README.TXTX\n"
                         " @BeginLib DOCS @File X.DOC @Out DOC\\X.DOC @File HELP.TXT @Out DOC\\X.DOC @EndLib\n"
                         "@EndDisk\n"
                         "@Finish\nAll done.\n@EndFinish\n",
                     {"C=c"}, {}, hard_disk_two_notices, true, user_startup, {}, ""},
        product_case{"a_month_13_a_wrong_header_size_and_temp_files_as_output_names", "@OutDrive = C",
                     "@DefineDisk @Label = \"Disk 1\"\n"
                     " @File README.TXT @Out TEMP.$$$\n"
                     " @File PROG.EXE @Decompress\n"
                     " @BeginLib ODD @File M13.TXT @File SIZE.TXT @EndLib\n"
                     " @File OTHER.TXT @Out SUB\\TEMP.$$$\n"
                     " @BeginLib DOCS @File HELP.TXT @Out SUB\\*.* @EndLib\n"
                     "@EndDisk\n",
                     {"C=c"}, {}, "x{Enter}{Enter}", true, {}, {}, ""},
        product_case{"appending_to_a_file_of_the_user", "@OutDrive = C",
                     "@DefineDisk @Label = \"Disk 1\" @File README.TXT @AppendTo LOG.TXT @File OTHER.TXT @EndDisk\n",
                     {"C=c"}, {}, "x{Enter}{Enter}", true, {{"c/APP/LOG.TXT", "the user's log\r\n"}}, {}, ""},
        product_case{"appending_to_a_file_nothing_wrote", "@OutDrive = C",
                     autoexec_config +
                         "@DefineDisk @Label = \"Disk 1\" @File README.TXT @File OTHER.TXT @AppendTo NONE.TXT\n"
                         "@EndDisk\n",
                     {"C=c"}, {}, "x{Enter}{Esc}x", false, user_startup, {}, ""},
        product_case{"appending_to_a_file_only_a_later_file_writes", "@OutDrive = C",
                     "@DefineDisk @Label = \"Disk 1\" @File OTHER.TXT @AppendTo README.TXT @File README.TXT @EndDisk\n",
                     {"C=c"}, {}, "x{Enter}{Esc}x", false, {}, {}, ""},
        product_case{"a_file_where_the_directory_must_go", "@OutDrive = C",
                     autoexec_config + "@DefineDisk @Label = \"Disk 1\" @File README.TXT @File OTHER.TXT @EndDisk\n",
                     {"C=c"}, {}, "x{Enter}{Esc}x", false, {{"c/APP", "a file of the user's"}}, {}, ""},
        product_case{"a_full_hard_disk", "@OutDrive = C",
                     autoexec_config +
                         "@DefineDisk @Label = \"Disk 1\" @File README.TXT @File BIG1.DAT @File OTHER.TXT @EndDisk\n",
                     {"C=c,size=96K"}, {}, "x{Home}{Enter}{Esc}x", false, user_startup, {}, ""},
        product_case{"a_full_host_disk", "@OutDrive = C",
                     "@DefineDisk @Label = \"Disk 1\" @File README.TXT @File BIG1.DAT @File OTHER.TXT @EndDisk\n",
                     {"C=c"}, {}, "x{Home}{Enter}{Esc}x", false, {}, {}, "", 20},
        product_case{"a_host_disk_with_just_the_blocks_the_files_take", "@OutDrive = C",
                     "@DefineDisk @Label = \"Disk 1\" @File README.TXT @File OTHER.TXT\n"
                     " @BeginLib ODD @File M13.TXT @Out DOC\\M13.TXT @EndLib @EndDisk\n",
                     {"C=c"}, {}, "x{Home}{Enter}x", true, {}, {}, "", 3},
        product_case{"an_output_path_over_64_characters", "@OutDrive = C",
                     autoexec_config +
                         "@DefineDisk @Label = \"Disk 1\" @File README.TXT\n"
                         " @File OTHER.TXT"
                         " @Out D1234567\\D2345678\\D3456789\\D4567890\\D5678901\\D6789012\\D7890123\\OTHER.TXT\n"
                         "@EndDisk\n",
                     {"C=c"}, {}, "x{Enter}{Esc}x", false, {}, {}, ""},
        product_case{"working_disk_folders_in_a_changer", "@OutDrive = B", two_working_disks,
                     {"B=b1,size=1440K", "B=b2,size=1440K"}, {"--changer", "B"}, "x{Down}{Enter}x", true, {}, {}, ""},
        product_case{"working_disk_folders_changed_by_hand", "@OutDrive = B", two_working_disks,
                     {"B=b1,size=1440K", "B=b2,size=1440K"}, {}, "x{Down}{Enter}{insert B 2}x{insert B 1}xx", true, {},
                     {}, ""},
        product_case{"working_disks_in_the_drive_of_the_distribution_disks", "@OutDrive = A", two_working_disks,
                     {"A=w1,size=1440K", "A=w2,size=1440K"}, {}, "x{Down}{Enter}x", true, {}, {}, ""},
        product_case{"new_working_disk_images_in_a_changer", "@OutDrive = B", two_working_disks,
                     {"B=w1.img,new", "B=w2.img,new,size=720K"}, {"--changer", "B"}, "x{Down}{Enter}x", true, {}, {},
                     ""},
        product_case{"new_working_disk_images_changed_by_hand", "@OutDrive = B", two_working_disks,
                     {"B=w1.img,new", "B=w2.img,new"}, {}, "x{Down}{Enter}{insert B 2}x{insert B 1}xx", true, {}, {},
                     ""},
        product_case{"a_working_disk_image_of_another_product_taken_over", "@OutDrive = B",
                     "@DefineDisk @Label = \"Disk 1\" @File README.TXT @File OTHER.TXT @Out DOC\\OTHER.TXT @EndDisk\n",
                     {"B=w3.img"}, {}, "x{Down}{Enter}yx", true,
                     {{"w3.img/DISK.ID", "Other\r\n3.0\r\nX\r\n"}, {"w3.img/THEIRS.TXT", "theirs\r\n"}}, {}, ""},
        product_case{"a_working_disk_folder_that_overflows", "@OutDrive = B", three_big_files, {"B=b1,size=360K"}, {},
                     "x{Down}{Enter}{Esc}x", false, {}, {}, ""},
        product_case{"a_working_disk_image_that_overflows", "@OutDrive = B", three_big_files,
                     {"B=w1.img,new,size=360K"}, {}, "x{Down}{Enter}{Esc}x", false, {}, {}, ""},
        product_case{"the_users_files_in_lower_case_and_an_old_backup", "@OutDrive = C",
                     autoexec_config + "@DefineDisk @Label = \"Disk 1\" @File README.TXT @EndDisk\n", {"C=c"}, {},
                     hard_disk_two_notices, true,
                     {{"c/autoexec.bat", "@ECHO OFF\r\nPATH C:\\DOS\r\n"},
                      {"c/config.sys", "FILES=10\r\n"},
                      {"c/AUTOEXEC.BAK", "an old backup\r\n"},
                      {"c/app/readme.txt", "the user's own\r\n"}},
                     {"startup: C:\\AUTOEXEC.BAT would be changed", "startup: C:\\CONFIG.SYS would be changed"}, ""},
        product_case{"a_start_up_file_over_a_megabyte", "@OutDrive = C",
                     autoexec_config + "@DefineDisk @Label = \"Disk 1\" @File README.TXT @EndDisk\n", {"C=c"}, {},
                     hard_disk_two_notices, true,
                     {{"c/AUTOEXEC.BAT", long_autoexec()}, {"c/CONFIG.SYS", "FILES=10\r\n"}}, {}, ""},
        product_case{"a_hard_disk_still_to_be_made", "@OutDrive = C",
                     autoexec_config + "@DefineDisk @Label = \"Disk 1\" @File README.TXT @EndDisk\n", {}, {},
                     hard_disk_two_notices, true, {}, {}, ""},
        product_case{"the_undo_of_a_hard_disk_installation", "@OutDrive = C",
                     autoexec_config +
                         "@DefineDisk @Label = \"Disk 1\" @File README.TXT @File OTHER.TXT @Out DOC\\OTHER.TXT\n"
                         " @File README.TXT @AppendTo LOG.TXT @EndDisk\n",
                     {"C=c"}, {}, "{Enter}y{Enter}", true,
                     {{"c/AUTOEXEC.BAT", "@ECHO OFF\r\nPATH C:\\DOS\r\n"},
                      {"c/CONFIG.SYS", "FILES=10\r\n"},
                      {"c/CONFIG.BAK", "FILES=8\r\n"},
                      {"c/APP/LOG.TXT", "the user's log\r\n"}},
                     {}, hard_disk_two_notices},
        product_case{"the_undo_of_working_disks", "@OutDrive = B", two_working_disks,
                     {"B=b1,size=1440K", "B=b2,size=1440K"}, {"--changer", "B"}, "{Enter}y{Enter}", true, {}, {},
                     "x{Down}{Enter}x"},
        product_case{"the_undo_of_working_disk_images", "@OutDrive = B", two_working_disks,
                     {"B=w1.img,new", "B=w2.img,new"}, {"--changer", "B"}, "{Enter}y{Enter}", true, {}, {},
                     "x{Down}{Enter}x"}),
    [](const testing::TestParamInfo<product_case>& i) { return std::string(i.param.name); });

// The one host folder a dry run makes is its room under TMPDIR: where that
// folder cannot be made, the run ends before its screen and says where.
TEST_F(dry_family, ADryRunMakesItsRoomUnderTmpdir) {
  write_file(path("d1/INSTALL.DAT"), "@DefineProject @Name = \"Prod\" @Version = \"1.0\" @OutDrive = C\n@EndProject\n"
                                     "@DefineDisk @Label = \"Disk 1\" @File README.TXT @EndDisk\n");
  fs::remove(path("tmpdir"));
  drive('A', "d1");
  drive('C', "c");
  extra = {"--dry-run"};
  EXPECT_EQ(run("x{Enter}x"), 2) << out;
  EXPECT_NE(out.find("cannot make a private folder under " + path("tmpdir")), std::string::npos) << out;
  EXPECT_TRUE(shots.empty()) << all();
}

}  // namespace
