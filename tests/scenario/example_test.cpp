// example_test.cpp - the bundled example product, Starlight Writer, installed
// end to end by the real binary in batch mode: onto a hard disk, onto 1.44 MB
// working diskettes with disk swaps, for every group and option, and stopped
// with Esc at each question.  Every installed tree is checked against
// example.manifest (files, sizes, CRCs, dates), with the start-up files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fixture.h"

namespace {

namespace fs = std::filesystem;

const std::string disks = BUILD_DIR "/examples/disks";
const char terminated[] = "INSTALL Terminated.  Returning to Operating System...";

// ---- The manifest ---------------------------------------------------------------

struct entry {
  std::string where;   // C, W1 or W2
  std::string path;    // under the installation directory, DOS form
  long long size = 0;
  unsigned crc = 0;
  std::string date;    // "YYYY-MM-DD HH:MM:SS", local time
  int disk = 0;        // distribution disk
  std::string groups;  // "-" or the letters of which one must be chosen
  std::string option;  // "-" or the number that must be chosen
};

const std::vector<entry>& manifest() {
  static std::vector<entry> all = [] {
    std::vector<entry> v;
    std::istringstream in(read_file(SOURCE_DIR "/tests/scenario/example.manifest"));
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream f(line);
      entry e;
      std::string crc, day, time;
      f >> e.where >> e.path >> e.size >> crc >> day >> time >> e.disk >> e.groups >> e.option;
      e.crc = unsigned(std::stoul(crc, nullptr, 16));
      e.date = day + " " + time;
      v.push_back(e);
    }
    return v;
  }();
  return all;
}

bool selected(const entry& e, char group, int option) {
  if (e.groups != "-" && e.groups.find(group) == std::string::npos) return false;
  return e.option == "-" || std::stoi(e.option) == option;
}



std::string host_form(std::string dos) {
  for (char& c : dos)
    if (c == '\\') c = '/';
  return dos;
}

// Every file under root, as paths relative to it.
std::set<std::string> files_under(const std::string& root) {
  std::set<std::string> s;
  for (const auto& f : fs::recursive_directory_iterator(root))
    if (f.is_regular_file()) s.insert(fs::relative(f.path(), root).string());
  return s;
}

bool dir_empty(const std::string& root) { return fs::is_empty(root); }

// ---- Runs -------------------------------------------------------------------------

// The answers of one installation: which menu entries, which keys.
struct answers {
  int group = 0;              // entry of the groups menu: 0 A, 1 B, 2 C
  int option = 0;             // entry of the options menu: option number - 1
  std::string drive;          // keys in the drive menu before Enter
  std::string subdir;         // keys in the directory field before Enter
};

std::string down(int n) {
  std::string s;
  while (n-- > 0) s += "{Down}";
  return s;
}

// Title, welcome pause, groups, options, drive, disk type, directory.
std::string questions(const answers& a) {
  return "{Enter}{Enter}" + down(a.group) + "{Enter}" + down(a.option) + "{Enter}" + a.drive +
         "{Enter}{Enter}" + a.subdir + "{Enter}";
}

// After the files of disk 1: disk 2, the AUTOEXEC.BAT and CONFIG.SYS notices,
// disk 1 again for the closing block, its pause and the final notice.
const char hd_rest[] = "{insert A 2}{Enter}{Enter}{Enter}{insert A 1}{Enter}{Enter}{Enter}";
// The same with the second working diskette asked for after disk 2.
const char fd_rest[] =
    "{insert A 2}{Enter}{insert B 2}{Enter}{Enter}{Enter}{insert A 1}{Enter}{Enter}{Enter}";

struct example_run : testing::Test {
  temp_dir tmp;
  std::string out;                 // the process's own output
  std::vector<std::string> shots;  // the screen at each key wait and at exit
  bool floppies = false;           // B: is a changer of two blank 1.44 MB diskettes
  bool by_hand = false;            // --no-changer: every disk request is shown

  std::string c() { return tmp.path + "/c"; }
  std::string b(int n) { return tmp.path + "/b" + std::to_string(n); }

  void SetUp() override {
    ASSERT_TRUE(host_exists(disks + "/disk1/INSTALL.DAT")) << "build the example_disks target";
    tmp.sub("c");
    tmp.sub("b1");
    tmp.sub("b2");
  }

  int run(const std::string& keys) {
    write_file(tmp.path + "/keys", keys);
    std::vector<std::string> args = {"--drive", "A=" + disks + "/disk1,ro",
                                     "--drive", "A=" + disks + "/disk2,ro"};
    if (floppies)
      for (int n : {1, 2}) args.insert(args.end(), {"--drive", "B=" + b(n) + ",size=1440K"});
    args.insert(args.end(), {"--drive", "C=" + c(), "--keys", "keys", "--screen", "log"});
    if (by_hand) args.insert(args.end(), {"--no-changer", "A"});
    if (by_hand && floppies) args.insert(args.end(), {"--no-changer", "B"});
    int status = run_install(args, &out, tmp.path);
    shots.clear();
    std::istringstream in(read_file(tmp.path + "/log"));
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("--- screen ", 0) == 0) shots.emplace_back();
      else if (!shots.empty()) shots.back() += line + "\n";
    }
    return status;
  }

  // The texts appear on the screens in this order (each on a later screen
  // than or the same screen as the one before).
  void expect_screens(const std::vector<std::string>& texts) {
    size_t at = 0;
    for (const std::string& t : texts) {
      while (at < shots.size() && shots[at].find(t) == std::string::npos) at++;
      ASSERT_LT(at, shots.size()) << "not seen in order: " << t << "\nlast screen:\n"
                                  << (shots.empty() ? "" : shots.back()) << out;
    }
  }

  bool seen(const std::string& t) const {
    for (const auto& s : shots)
      if (s.find(t) != std::string::npos) return true;
    return false;
  }

  // root holds exactly the manifest's files for `where` from distribution disks
  // up to `upto`, selected by the answers, under dir, and the extra files.
  void expect_tree(const std::string& root, const std::string& where, char group, int option,
                   int upto, const std::string& dir, const std::set<std::string>& extra) {
    std::set<std::string> want = extra;
    for (const entry& e : manifest()) {
      if (e.where != where || e.disk > upto || !selected(e, group, option)) continue;
      std::string rel = dir + "/" + host_form(e.path);
      want.insert(rel);
      std::string host = root + "/" + rel;
      if (!host_exists(host)) continue;  // reported by the comparison below
      std::string bytes = read_file(host);
      EXPECT_EQ((long long)bytes.size(), e.size) << rel;
      EXPECT_EQ(crc16(bytes), e.crc) << rel;
      struct stat st;
      ASSERT_EQ(stat(host.c_str(), &st), 0) << rel;
      EXPECT_EQ(st.st_mtime, local_time(e.date)) << rel;
    }
    EXPECT_EQ(files_under(root), want) << "in " << where;
  }
};

const std::string autoexec_c = "PATH=C:\\STARLITE;\r\nSET STARLITE=C:\\STARLITE\\\r\n";
const std::string config_new = "FILES=20\r\nBUFFERS=15\r\n";

// The screens of a complete hard-disk run, in order.
const std::vector<std::string> hd_screens = {
    "INSTALL - Installation Utility 2.24",
    "Welcome to the installation of Starlight Writer 1.0",
    "Which parts of Starlight Writer do you want to install?",
    "Which kind of printer will you print on?",
    "Choose the drive that Starlight Writer is to be installed on.",
    "Please select the output disk type:",
    "Installation directory",
    "\"Starlight Writer Disk 2\" version: 1.0 in drive A:",
    "A new AUTOEXEC.BAT file has been created on drive C:",
    "A new CONFIG.SYS file has been created on drive C:",
    "place Starlight Writer Disk 1 in drive A:",
    "Press any key to continue ...",
    "Installation complete.  No fatal error detected.",
    terminated,
};

// ---- Hard disk ----------------------------------------------------------------------

struct hd_case {
  const char* name;
  answers a;
  char group;
  int option;
  std::string dir;  // the installation directory on the host
};

void PrintTo(const hd_case& k, std::ostream* os) { *os << k.name; }

class example_hard_disk : public example_run, public testing::WithParamInterface<hd_case> {};

TEST_P(example_hard_disk, installs_the_chosen_files_and_the_startup_files) {
  const hd_case& k = GetParam();
  ASSERT_EQ(run(questions(k.a) + hd_rest), 1) << out;
  expect_screens(hd_screens);
  EXPECT_NE(out.find(terminated), std::string::npos) << out;
  std::string dos_dir = k.dir;
  for (char& ch : dos_dir)
    if (ch == '/') ch = '\\';
  expect_screens({"is now installed in C:\\" + dos_dir + "\\"});
  expect_tree(c(), "C", k.group, k.option, 2, k.dir, {"AUTOEXEC.BAT", "CONFIG.SYS"});
  EXPECT_EQ(read_file(c() + "/AUTOEXEC.BAT"),
            "PATH=C:\\" + dos_dir + ";\r\nSET STARLITE=C:\\" + dos_dir + "\\\r\n");
  EXPECT_EQ(read_file(c() + "/CONFIG.SYS"), config_new);
}

// Every group and every option at least once; the last one types a
// directory of its own.
INSTANTIATE_TEST_SUITE_P(
    paths, example_hard_disk,
    testing::Values(hd_case{"group_A_dot_matrix", {0, 0, "", ""}, 'A', 1, "STARLITE"},
                    hd_case{"group_B_laser", {1, 1, "", ""}, 'B', 2, "STARLITE"},
                    hd_case{"group_C_no_printer", {2, 2, "", ""}, 'C', 3, "STARLITE"},
                    hd_case{"group_C_dot_matrix_typed_directory",
                            {2, 0, "", "{Esc}tools\\star"}, 'C', 1, "TOOLS/STAR"}),
    [](const testing::TestParamInfo<hd_case>& i) { return std::string(i.param.name); });

TEST_F(example_run, existing_startup_files_are_merged_and_kept_as_bak) {
  const std::string old_autoexec = "@ECHO OFF\r\npath c:\\dos\r\nPROMPT $P$G\r\n";
  const std::string old_config = "FILES=10\r\nBUFFERS=30\r\nDEVICE=C:\\DOS\\HIMEM.SYS\r\n";
  write_file(c() + "/AUTOEXEC.BAT", old_autoexec);
  write_file(c() + "/CONFIG.SYS", old_config);
  write_file(c() + "/AUTOEXEC.BAK", "an older backup\r\n");
  ASSERT_EQ(run(questions({2, 1, "", ""}) + hd_rest), 1) << out;
  expect_screens({"The AUTOEXEC.BAT file on drive C: has been modified.",
                  "The CONFIG.SYS file on drive C: has been modified.",
                  "Installation complete.  No fatal error detected."});
  expect_tree(c(), "C", 'C', 2, 2, "STARLITE",
              {"AUTOEXEC.BAT", "AUTOEXEC.BAK", "CONFIG.SYS", "CONFIG.BAK"});
  EXPECT_EQ(read_file(c() + "/AUTOEXEC.BAK"), old_autoexec);
  EXPECT_EQ(read_file(c() + "/CONFIG.BAK"), old_config);
  EXPECT_EQ(read_file(c() + "/AUTOEXEC.BAT"),
            "@ECHO OFF\r\nPATH C:\\DOS;C:\\STARLITE;\r\nPROMPT $P$G\r\n"
            "SET STARLITE=C:\\STARLITE\\\r\n");
  EXPECT_EQ(read_file(c() + "/CONFIG.SYS"),
            "FILES=20\r\nBUFFERS=30\r\nDEVICE=C:\\DOS\\HIMEM.SYS\r\n");
}

// Stopped at the notice that the old file was renamed: the old contents
// are in the backup, never lost.
TEST_F(example_run, esc_at_the_modification_notice_keeps_the_old_file_as_bak) {
  const std::string old_autoexec = "@ECHO OFF\r\nPATH C:\\DOS\r\n";
  write_file(c() + "/AUTOEXEC.BAT", old_autoexec);
  ASSERT_EQ(run(questions({}) + "{insert A 2}{Enter}{Esc}"), 1) << out;
  expect_screens({"The AUTOEXEC.BAT file on drive C: has been modified.", "Installation aborted"});
  EXPECT_EQ(read_file(c() + "/AUTOEXEC.BAK"), old_autoexec);
  std::set<std::string> extra = {"AUTOEXEC.BAK"};
  if (host_exists(c() + "/AUTOEXEC.BAT")) extra.insert("AUTOEXEC.BAT");
  // The new file, not yet named: the next run starts the edit again from the backup.
  if (host_exists(c() + "/AUTOEXEC.$$$")) extra.insert("AUTOEXEC.$$$");
  expect_tree(c(), "C", 'A', 1, 2, "STARLITE", extra);
}

// ---- Floppies ------------------------------------------------------------------------

struct fd_case {
  const char* name;
  int group_entry;
  int option_entry;
  char group;
  int option;
};

void PrintTo(const fd_case& k, std::ostream* os) { *os << k.name; }

class example_floppies : public example_run, public testing::WithParamInterface<fd_case> {};

std::string id_of(int n) {
  return "Starlight Writer\r\n1.0\r\nStarlight Writer Working Disk #" + std::to_string(n) + "\r\n";
}

TEST_P(example_floppies, fill_two_labelled_working_disks) {
  const fd_case& k = GetParam();
  floppies = true;
  // Drives A, B and C: Up moves from the default C: to B:.  A 1.44 MB disk
  // is proposed as "Floppy Disk".
  ASSERT_EQ(run(questions({k.group_entry, k.option_entry, "{Up}", ""}) + fd_rest), 1) << out;
  expect_screens({"Please select the output disk type:",
                  "\"Starlight Writer Disk 2\" version: 1.0 in drive A:",
                  "formatted disk \"Starlight Writer Working Disk #2\".",
                  "A new AUTOEXEC.BAT file has been created on drive C:",
                  "is now installed in B:\\STARLITE\\",
                  "Installation complete.  No fatal error detected.", terminated});
  expect_tree(b(1), "W1", k.group, k.option, 2, "STARLITE", {"DISK.ID"});
  expect_tree(b(2), "W2", k.group, k.option, 2, "STARLITE", {"DISK.ID"});
  EXPECT_EQ(read_file(b(1) + "/DISK.ID"), id_of(1));
  EXPECT_EQ(read_file(b(2) + "/DISK.ID"), id_of(2));
  expect_tree(c(), "C", k.group, k.option, 0, "STARLITE", {"AUTOEXEC.BAT", "CONFIG.SYS"});
  EXPECT_EQ(read_file(c() + "/AUTOEXEC.BAT"),
            "PATH=B:\\STARLITE;\r\nSET STARLITE=B:\\STARLITE\\\r\n");
  EXPECT_EQ(read_file(c() + "/CONFIG.SYS"), config_new);
}

INSTANTIATE_TEST_SUITE_P(paths, example_floppies,
                         testing::Values(fd_case{"group_C_laser", 2, 1, 'C', 2},
                                         fd_case{"group_A_no_printer", 0, 2, 'A', 3}),
                         [](const testing::TestParamInfo<fd_case>& i) {
                           return std::string(i.param.name);
                         });

// ---- Esc at each question ---------------------------------------------------------

struct esc_case {
  const char* name;
  std::string keys;
  const char* message;  // shown before the end
  bool floppies;
  int upto;             // distribution disks whose files are all written
  const char* autoexec; // contents of C:\AUTOEXEC.BAT, or none
  const char* config;   // contents of C:\CONFIG.SYS, or none
  bool by_hand = false; // the keys meet a disk request that no change by hand answers
};

std::string enters(int n) {
  std::string s;
  while (n-- > 0) s += "{Enter}";
  return s;
}

void PrintTo(const esc_case& k, std::ostream* os) { *os << k.name; }

class example_esc : public example_run, public testing::WithParamInterface<esc_case> {};

TEST_P(example_esc, ends_with_status_1_and_only_what_was_written) {
  const esc_case& k = GetParam();
  floppies = k.floppies;
  by_hand = k.by_hand;
  ASSERT_EQ(run(k.keys), 1) << out;
  EXPECT_TRUE(seen(k.message)) << k.message << "\n" << (shots.empty() ? "" : shots.back()) << out;
  EXPECT_NE(out.find(terminated), std::string::npos) << out;
  std::set<std::string> extra;
  if (k.autoexec) extra.insert("AUTOEXEC.BAT");
  if (k.config) extra.insert("CONFIG.SYS");
  if (k.floppies) {
    if (k.upto == 0) {
      EXPECT_TRUE(dir_empty(b(1)));
    } else {
      expect_tree(b(1), "W1", 'A', 1, k.upto, "STARLITE", {"DISK.ID"});
    }
    EXPECT_TRUE(dir_empty(b(2)));
    EXPECT_TRUE(dir_empty(c()));
    return;
  }
  if (k.upto == 0 && extra.empty()) {
    EXPECT_TRUE(dir_empty(c())) << "nothing may be left on C:";
    return;
  }
  expect_tree(c(), "C", 'A', 1, k.upto, "STARLITE", extra);
  if (k.autoexec) {
    EXPECT_EQ(read_file(c() + "/AUTOEXEC.BAT"), k.autoexec);
  }
  if (k.config) {
    EXPECT_EQ(read_file(c() + "/CONFIG.SYS"), k.config);
  }
}

// With group A and option 1 (the first entries) throughout.  The Esc in the
// groups menu has a notice of its own before the end.
INSTANTIATE_TEST_SUITE_P(
    questions, example_esc,
    testing::Values(
        esc_case{"title", "{Esc}", "Installation aborted", false, 0, nullptr, nullptr},
        esc_case{"welcome", enters(1) + "{Esc}", "Installation aborted", false, 0, nullptr, nullptr},
        esc_case{"groups", enters(2) + "{Esc}", "Aborting installation", false, 0, nullptr, nullptr},
        esc_case{"options", enters(3) + "{Esc}", "Installation aborted", false, 0, nullptr, nullptr},
        esc_case{"drive", enters(4) + "{Esc}", "Installation aborted", false, 0, nullptr, nullptr},
        esc_case{"disk_type", enters(5) + "{Esc}", "Installation aborted", false, 0, nullptr,
                 nullptr},
        esc_case{"directory_twice", enters(6) + "{Esc}{Esc}", "Installation aborted", false, 0,
                 nullptr, nullptr},
        esc_case{"while_copying", enters(7) + "{poll}{Esc}y", "Abort the installation (Y/N)?",
                 false, 0, nullptr, nullptr},
        esc_case{"disk_2_request", enters(7) + "{Esc}", "Installation aborted", false, 1, nullptr,
                 nullptr, true},
        esc_case{"autoexec_notice", enters(7) + "{insert A 2}{Enter}{Esc}",
                 "A new AUTOEXEC.BAT file has been created", false, 2, "", nullptr},
        esc_case{"config_notice", enters(7) + "{insert A 2}{Enter}{Enter}{Esc}",
                 "A new CONFIG.SYS file has been created", false, 2,
                 "PATH=C:\\STARLITE;\r\nSET STARLITE=C:\\STARLITE\\\r\n", ""},
        esc_case{"script_disk_request", enters(7) + "{insert A 2}{Enter}{Enter}{Enter}{Esc}",
                 "place Starlight Writer Disk 1 in drive A:", false, 2,
                 "PATH=C:\\STARLITE;\r\nSET STARLITE=C:\\STARLITE\\\r\n",
                 "FILES=20\r\nBUFFERS=15\r\n"},
        esc_case{"working_disk_2_request",
                 enters(4) + "{Up}" + enters(3) + "{insert A 2}{Enter}{Esc}",
                 "formatted disk \"Starlight Writer Working Disk #2\".", true, 1, nullptr, nullptr, true}),
    [](const testing::TestParamInfo<esc_case>& i) { return std::string(i.param.name); });

// Esc at the closing block's pause does not stop anything: the run completes.
TEST_F(example_run, esc_at_the_closing_pause_goes_on) {
  ASSERT_EQ(run(questions({}) + "{insert A 2}{Enter}{Enter}{Enter}{insert A 1}{Enter}{Esc}{Enter}"),
            1)
      << out;
  expect_screens({"is now installed in C:\\STARLITE\\", "Press any key to continue ...",
                  "Installation complete.  No fatal error detected.", terminated});
  EXPECT_FALSE(seen("Installation aborted"));
  expect_tree(c(), "C", 'A', 1, 2, "STARLITE", {"AUTOEXEC.BAT", "CONFIG.SYS"});
  EXPECT_EQ(read_file(c() + "/AUTOEXEC.BAT"), autoexec_c);
}

}  // namespace
