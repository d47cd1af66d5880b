// dry_run_test.cpp - install --dry-run on the example product: the same key
// file drives a dry run and then a real one, and the dry run's listing names
// exactly what the real run then writes (files with their sizes and dates,
// directories, working disks, the start-up files).  The dry run itself
// changes nothing on any medium, as the harness's watch of every drive shows.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dry_listing.h"

namespace {

namespace fs = std::filesystem;
using namespace dry;

const std::string disks = BUILD_DIR "/examples/disks";

struct case_t {
  const char* name;
  std::string keys;
  bool floppies;  // B: is a changer of two blank 1.44 MB diskettes
};
void PrintTo(const case_t& k, std::ostream* os) { *os << k.name; }

struct dry_run : testing::TestWithParam<case_t> {
  temp_dir tmp;
  std::string out;

  void SetUp() override {
    ASSERT_TRUE(host_exists(disks + "/disk1/INSTALL.DAT")) << "build the example_disks target";
    // Writable copies of the diskettes: a dry run must leave them alone by
    // itself, not because their tab is on.
    for (const char* d : {"disk1", "disk2"})
      fs::copy(disks + "/" + d, tmp.path + "/" + d, fs::copy_options::recursive);
    for (const char* d : {"b1", "b2"}) tmp.sub(d);
    tmp.sub("c");
    write_file(tmp.path + "/c/AUTOEXEC.BAT", "@ECHO OFF\r\nPATH=C:\\DOS\r\nPROMPT $P$G\r\n");
  }

  int run(const std::string& keys, bool dry, bool floppies) {
    write_file(tmp.path + "/keys", keys);
    std::vector<std::string> args = {"--drive", "A=disk1", "--drive", "A=disk2"};
    if (floppies)
      for (const char* b : {"B=b1,size=1440K", "B=b2,size=1440K"}) args.insert(args.end(), {"--drive", b});
    args.insert(args.end(), {"--drive", "C=c", "--keys", "keys", "--screen", "screens", "--log", "install.log"});
    if (dry) args.push_back("--dry-run");
    return run_install(args, &out, tmp.path);
  }

  // The folder of the medium the listing puts a change on.
  static std::string root_of(char drive, int medium) { return drive == 'C' ? "c" : medium == 2 ? "b2" : "b1"; }

  listing read() { return read_listing(out, root_of); }

  // Every file and directory under the media's roots, as the host has them.
  tree trees() {
    tree t;
    for (const char* root : {"c", "b1", "b2"}) walk_into(tmp.path, root, &t);
    return t;
  }
};

TEST_P(dry_run, lists_exactly_what_the_real_installation_with_the_same_keys_writes) {
  const case_t& k = GetParam();
  tree before = trees();

  // The dry run: it reaches the end as a real one does; run_install's watch
  // covers every medium of a dry run.
  time_t d0 = time(nullptr);
  ASSERT_EQ(run(k.keys, true, k.floppies), 1) << out;
  time_t d1 = time(nullptr);
  listing l = read();
  ASSERT_FALSE(l.files.empty()) << out;
  EXPECT_NE(out.find("dry run: no medium was changed"), std::string::npos) << out;
  EXPECT_NE(out.find("\ndry run: the run completed\n"), std::string::npos) << out;
  EXPECT_NE(out.find("finish: the closing block, listed and not run:"), std::string::npos) << out;
  EXPECT_NE(read_file(tmp.path + "/screens").find("Installation complete.  No fatal error detected."),
            std::string::npos);
  // The log says the same, line for line.
  std::string log = read_file(tmp.path + "/install.log");
  for (const std::string& line : l.lines) {
    if (!line.empty() && line.find("INSTALL Terminated") == std::string::npos) {
      EXPECT_NE(log.find(line + "\n"), std::string::npos) << line;
    }
  }
  EXPECT_EQ(trees(), before);
  std::string dry_screens = read_file(tmp.path + "/screens");

  // The real run with the same keys, on the same screens.
  std::filesystem::remove(tmp.path + "/screens");
  time_t r0 = time(nullptr);
  ASSERT_EQ(run(k.keys, false, k.floppies), 1) << out;
  time_t r1 = time(nullptr);
  // The same screens up to the closing block, which a dry run lists instead
  // of showing (its notice and the termination line are the last two).
  std::string shown = read_file(tmp.path + "/screens");
  size_t cut = dry_screens.rfind("--- screen ", dry_screens.rfind("--- screen ") - 1);
  ASSERT_NE(cut, std::string::npos);
  EXPECT_TRUE(shown.compare(0, cut, dry_screens, 0, cut) == 0) << "a dry run is the same run";
  tree after = trees();
  std::map<std::string, listed_file> written, listed;
  std::map<std::string, std::vector<std::string>> startup, startup_listed;
  for (auto& [rel, f] : after.files) {
    auto was = before.files.find(rel);
    if (was != before.files.end() && was->second == f) continue;
    std::string base = rel.substr(rel.rfind('/') + 1);
    if (rel.rfind("c/", 0) == 0 && rel.find('/', 2) == std::string::npos &&
        (base == "AUTOEXEC.BAT" || base == "CONFIG.SYS"))
      startup[rel] = text_lines(after.bytes[rel]);
    else
      written[rel] = clocked(f, r0, r1);  // a working disk's DISK.ID is dated by the clock
  }
  for (const auto& [rel, f] : l.files) listed[rel] = clocked(f, d0, d1);
  for (const auto& [rel, diff] : l.startup) {
    const std::string& from = l.startup_from[rel];
    startup_listed[rel] = apply_diff(from.empty() ? std::vector<std::string>{} : text_lines(before.bytes[from]), diff);
  }
  EXPECT_EQ(listed, written);
  EXPECT_EQ(startup_listed, startup);
  std::set<std::string> made, removed;
  for (const std::string& d : after.dirs)
    if (!before.dirs.count(d)) made.insert(d);
  for (const auto& [rel, f] : before.files)
    if (!after.files.count(rel)) removed.insert(rel);
  EXPECT_EQ(l.dirs, made);
  EXPECT_EQ(l.removed, removed);
  if (k.floppies) {
    std::vector<std::string> want = {"Starlight Writer Working Disk #1", "Starlight Writer Working Disk #2"};
    EXPECT_EQ(l.working, want);
  }
}

// Title, welcome, groups, options, drive, disk type, directory; then disk 2,
// the two start-up file notices, disk 1 again for the closing block, its
// pause and the closing notice.
INSTANTIATE_TEST_SUITE_P(
    example, dry_run,
    testing::Values(case_t{"hard_disk_group_A",
                           "{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}"
                           "{insert A 2}{Enter}{Enter}{Enter}{insert A 1}{Enter}{Enter}{Enter}",
                           false},
                    case_t{"floppies_group_B_laser_typed_directory",
                           "{Enter}{Enter}{Down}{Enter}{Down}{Enter}{Up}{Enter}{Enter}{Esc}tools\\star{Enter}"
                           "{insert A 2}{Enter}{insert B 2}{Enter}{Enter}{Enter}{insert A 1}{Enter}"
                           "{Enter}{Enter}",
                           true}),
    [](const testing::TestParamInfo<case_t>& i) { return std::string(i.param.name); });

}  // namespace
