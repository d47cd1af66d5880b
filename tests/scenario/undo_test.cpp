// undo_test.cpp - install --undo on the example product: every installation
// leaves a record in the state directory; the undo removes what it wrote and
// gives back the start-up files, keeps and reports what the user changed, on
// the hard disk and on working diskette images, and a second run finishes
// an interrupted one.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <utime.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "changer_run.h"
#include "install_run.h"

namespace {

using namespace changer;
namespace fs = std::filesystem;

const std::string user_autoexec = "@ECHO OFF\r\nPROMPT $P$G\r\nPATH=C:\\DOS\r\n";
const std::string user_config = "FILES=10\r\nDEVICE=C:\\DOS\\HIMEM.SYS\r\n";
const std::string old_config_bak = "FILES=8\r\n";
const char undo_yes[] = "{Enter}y{Enter}";  // title, the question, the summary

// Every entry under root: files with their bytes and dates, directories by
// name (their own dates change with what is made and removed in them).
std::map<std::string, std::string> snapshot(const std::string& root) {
  std::map<std::string, std::string> s;
  for (const auto& f : fs::recursive_directory_iterator(root)) {
    std::string rel = fs::relative(f.path(), root).string();
    struct stat st;
    stat(f.path().c_str(), &st);
    s[rel] = f.is_directory() ? "directory" : read_file(f.path().string()) + " @" + std::to_string(st.st_mtime);
  }
  return s;
}

void set_date(const std::string& path, time_t t) {
  struct utimbuf u{t, t};
  ASSERT_EQ(utime(path.c_str(), &u), 0) << path;
}

size_t records() {
  std::error_code ec;
  size_t n = 0;
  for (auto it = fs::directory_iterator(state_dir(), ec); !ec && it != fs::directory_iterator(); ++it) n++;
  return n;
}

// The files and directories the example puts on its two working disks
// (group C, option 2), their DISK.ID files included.
std::string working_disk_removals() {
  size_t files = chosen("W1", 'C', 2).size() + chosen("W2", 'C', 2).size() + 2;
  return "Removed: " + std::to_string(files) + " files, 6 directories";  // STARLITE, DRIVERS; STARLITE and 3 more
}


struct undo_run : run {
  std::vector<std::string> drives;  // the --drive options of the installation

  // Each test starts with no records, even when one process runs several.
  void SetUp() override {
    run::SetUp();
    std::error_code ec;
    for (auto it = fs::directory_iterator(state_dir(), ec); !ec && it != fs::directory_iterator(); ++it)
      fs::remove(it->path(), ec);
  }

  // C: with the user's own start-up files, an old backup and a file of its own.
  void user_disk() {
    tmp.sub("c");
    write_file(at("c/AUTOEXEC.BAT"), user_autoexec);
    write_file(at("c/CONFIG.SYS"), user_config);
    write_file(at("c/CONFIG.BAK"), old_config_bak);
    tmp.sub("c/LETTERS");
    write_file(at("c/LETTERS/MINE.TXT"), "my own letter\r\n");
    for (const char* f : {"c/AUTOEXEC.BAT", "c/CONFIG.SYS", "c/CONFIG.BAK", "c/LETTERS/MINE.TXT"})
      set_date(at(f), local_time("1993-04-05 06:07:08"));
  }

  void install_on_hard_disk() {
    drives = {"--drive", "A=" + disks + "/disk1,ro", "--drive", "A=" + disks + "/disk2,ro", "--changer", "A",
              "--drive", "C=" + at("c")};
    size_t before = records();
    ASSERT_EQ(install(drives, questions(0, 0) + rest, "install"), 1) << out;
    ASSERT_TRUE(seen("Installation complete.  No fatal error detected."));
    EXPECT_EQ(records(), before + 1) << "one record per installation, in the test's own state directory";
  }

  int undo(const std::string& which, const std::string& keys = undo_yes, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = drives;
    args.insert(args.end(), {"--undo", which, "--log", at("undo.log")});
    args.insert(args.end(), extra.begin(), extra.end());
    return install(args, keys, "undo");
  }
  // The undo's log holds the line.
  bool logged(const std::string& line) {
    return ("\n" + read_file(at("undo.log"))).find("\n" + line + "\n") != std::string::npos;
  }
};

TEST_F(undo_run, HardDiskIsAsItWasWithTheSameBytesAndDates) {
  user_disk();
  auto before = snapshot(at("c"));
  install_on_hard_disk();
  ASSERT_NE(snapshot(at("c")), before);
  ASSERT_EQ(undo("starlight WRITER"), 1) << out;  // the product's latest record, named without regard to case
  EXPECT_TRUE(seen("Remove Starlight Writer version 1.0,"));
  EXPECT_TRUE(logged("undo: removed C:\\STARLITE\\STAR.COM"));
  EXPECT_TRUE(logged("undo: given back C:\\AUTOEXEC.BAT"));
  EXPECT_TRUE(logged("undo: given back C:\\CONFIG.BAK"));  // the backup the edit replaced
  EXPECT_TRUE(seen("Removed: 6 files, 2 directories")) << shots.back() << out;
  EXPECT_TRUE(seen("Given back: 2 start-up files"));
  EXPECT_TRUE(seen("Kept: 0"));
  EXPECT_TRUE(seen("Not found: 0 files"));
  EXPECT_EQ(snapshot(at("c")), before);
}

// Whatever start-up files C: had, the undo leaves exactly them: none (the
// installation made both), empty ones (written in place), the user's with
// and without older backups.
TEST_F(undo_run, EveryStateOfTheStartupFilesComesBack) {
  struct state {
    const char* name;
    std::map<std::string, std::string> files;  // root file -> bytes
  };
  const std::vector<state> states = {
      {"none", {}},
      {"empty", {{"AUTOEXEC.BAT", ""}, {"CONFIG.SYS", ""}}},
      {"the user's", {{"AUTOEXEC.BAT", user_autoexec}, {"CONFIG.SYS", user_config}}},
      {"the user's and old backups",
       {{"AUTOEXEC.BAT", user_autoexec}, {"AUTOEXEC.BAK", "OLD\r\n"}, {"CONFIG.SYS", user_config},
        {"CONFIG.BAK", old_config_bak}}},
      {"only old backups", {{"AUTOEXEC.BAK", "OLD\r\n"}, {"CONFIG.BAK", old_config_bak}}},
  };
  for (const state& st : states) {
    SCOPED_TRACE(st.name);
    fs::remove_all(at("c"));
    tmp.sub("c");
    for (const auto& [name, bytes] : st.files) {
      write_file(at("c/" + name), bytes);
      set_date(at("c/" + name), local_time("1991-02-03 04:05:06"));
    }
    auto before = snapshot(at("c"));
    install_on_hard_disk();
    ASSERT_NE(snapshot(at("c")), before);
    ASSERT_EQ(undo("Starlight Writer"), 1) << out;
    EXPECT_TRUE(seen("Given back: 2 start-up files")) << out;
    EXPECT_EQ(snapshot(at("c")), before);
  }
}

TEST_F(undo_run, NoKeepsEverythingAndARecordFileWorksAsTheProductName) {
  user_disk();
  install_on_hard_disk();
  auto installed = snapshot(at("c"));
  ASSERT_EQ(undo("Starlight Writer", "{Enter}n"), 1) << out;
  EXPECT_EQ(snapshot(at("c")), installed);
  std::string record = (*fs::directory_iterator(state_dir())).path().string();
  for (const auto& f : fs::directory_iterator(state_dir()))
    if (f.path().string() > record) record = f.path().string();
  ASSERT_EQ(undo(record), 1) << out;
  EXPECT_FALSE(host_exists(at("c/STARLITE")));
  EXPECT_EQ(read_file(at("c/AUTOEXEC.BAT")), user_autoexec);
}

// --exit-status tells an undo that reached its summary from one not wanted.
TEST_F(undo_run, ExitStatusTellsACompletedUndo) {
  user_disk();
  install_on_hard_disk();
  EXPECT_EQ(undo("Starlight Writer", "{Enter}n", {"--exit-status"}), 1) << out;
  EXPECT_TRUE(host_exists(at("c/STARLITE")));
  EXPECT_EQ(undo("Starlight Writer", undo_yes, {"--exit-status"}), 0) << out;
  EXPECT_TRUE(logged("exit: status 0")) << read_file(at("undo.log"));
  EXPECT_FALSE(host_exists(at("c/STARLITE")));
}

TEST_F(undo_run, FilesTheUserChangedOrHadBeforeAreKeptAndReported) {
  user_disk();
  tmp.sub("c/STARLITE");  // the user's own directory stays
  write_file(at("c/STARLITE/README.TXT"), "the user's own notes\r\n");  // overwritten by the installation
  install_on_hard_disk();
  write_file(at("c/STARLITE/STAR.COM"), "patched by hand");
  std::string edited = read_file(at("c/AUTOEXEC.BAT")) + "SET TEMP=C:\\TEMP\r\n";
  write_file(at("c/AUTOEXEC.BAT"), edited);
  auto config_bak = read_file(at("c/CONFIG.BAK"));
  ASSERT_EQ(undo("Starlight Writer"), 1) << out;
  EXPECT_TRUE(logged("undo: kept C:\\STARLITE\\STAR.COM (changed since the installation)"));
  EXPECT_TRUE(logged("undo: kept C:\\STARLITE\\README.TXT (there before the installation: its old bytes were not kept)"));
  EXPECT_TRUE(seen("       Keeping: C:\\AUTOEXEC.BAT (changed since the installation)"));
  EXPECT_TRUE(logged("undo: kept C:\\AUTOEXEC.BAK (the backup beside a changed C:\\AUTOEXEC.BAT)"));
  EXPECT_TRUE(seen("Kept: 4"));
  EXPECT_TRUE(logged("undo: removed C:\\STARLITE\\DRIVERS"));  // made by the installation, and empty now
  EXPECT_EQ(read_file(at("c/STARLITE/STAR.COM")), "patched by hand");
  EXPECT_TRUE(host_exists(at("c/STARLITE/README.TXT")));
  EXPECT_EQ(read_file(at("c/AUTOEXEC.BAT")), edited);
  EXPECT_EQ(read_file(at("c/AUTOEXEC.BAK")), user_autoexec);  // still the user's backup
  EXPECT_EQ(read_file(at("c/CONFIG.SYS")), user_config);
  EXPECT_EQ(read_file(at("c/CONFIG.BAK")), old_config_bak);
  std::set<std::string> left;
  for (const auto& f : fs::recursive_directory_iterator(at("c/STARLITE"))) left.insert(f.path().filename());
  EXPECT_EQ(left, (std::set<std::string>{"STAR.COM", "README.TXT"}));
}

TEST_F(undo_run, WorkingDiskImagesInAChangerAreEmptiedAndTheHardDiskIsAsItWas) {
  make_images();
  user_disk();
  auto before = snapshot(at("c"));
  std::vector<std::string> common = {"--drive", "A=" + at("disk1.img") + ",ro", "--drive", "A=" + at("disk2.img") + ",ro",
                                     "--changer", "A"};
  drives = common;
  drives.insert(drives.end(), {"--drive", "B=" + at("w1.img") + ",new", "--drive", "B=" + at("w2.img") + ",new",
                               "--changer", "B", "--drive", "C=" + at("c")});
  ASSERT_EQ(install(drives, questions(2, 1, "{Up}") + rest, "install"), 1) << out;
  ASSERT_TRUE(seen("is now installed in B:\\STARLITE\\"));
  // The same drives, the images now as they are.
  drives = common;
  drives.insert(drives.end(), {"--drive", "B=" + at("w1.img"), "--drive", "B=" + at("w2.img"), "--changer", "B",
                               "--drive", "C=" + at("c")});
  ASSERT_EQ(undo("Starlight Writer"), 1) << out;
  EXPECT_TRUE(logged("undo: removed B:\\DISK.ID"));
  EXPECT_TRUE(seen(working_disk_removals())) << shots.back();
  for (const char* img : {"w1.img", "w2.img"}) {
    std::string listing;
    sh("mdir -/ -b -i '" + at(img) + "' ::", &listing);
    EXPECT_EQ(listing.find("::/"), std::string::npos) << img << ":\n" << listing;
  }
  EXPECT_EQ(snapshot(at("c")), before);
}

TEST_F(undo_run, WorkingDisksAreAskedForWithoutAChanger) {
  user_disk();
  tmp.sub("b1");
  tmp.sub("b2");
  drives = {"--drive", "A=" + disks + "/disk1,ro", "--drive", "A=" + disks + "/disk2,ro", "--changer", "A",
            "--drive", "B=" + at("b1") + ",size=1440K", "--drive", "B=" + at("b2") + ",size=1440K",
            "--drive", "C=" + at("c")};
  // The second working disk is put in when it is asked for.
  ASSERT_EQ(install(drives, questions(2, 1, "{Up}") + "{insert B 2}{Enter}" + rest, "install"), 1) << out;
  ASSERT_TRUE(host_exists(at("b2/DISK.ID")));
  // Disk 1 is in the drive at the start; disk 2 is asked for.
  ASSERT_EQ(undo("Starlight Writer", "{Enter}y{insert B 2}{Enter}{Enter}"), 1) << out;
  EXPECT_TRUE(seen("\"Starlight Writer Working Disk #2\" in drive B:"));
  EXPECT_TRUE(seen(working_disk_removals())) << shots.back();
  EXPECT_TRUE(fs::is_empty(at("b1")));
  EXPECT_TRUE(fs::is_empty(at("b2")));
}

// The undo's DOS calls meet write protection as the installation's do: the
// pending error and Retry/Abort; Retry after the tab is off goes on.
TEST_F(undo_run, AWriteProtectedDiskIsRetriedAndAbortKeepsTheRest) {
  user_disk();
  auto before = snapshot(at("c"));
  install_on_hard_disk();
  auto installed = snapshot(at("c"));
  ASSERT_EQ(undo("Starlight Writer", "{Enter}{protect C}ya"), 1) << out;
  EXPECT_TRUE(seen("Unable to remove file: C:\\STARLITE\\README.TXT"));
  EXPECT_TRUE(seen("Attempt to write on protected diskette"));
  EXPECT_TRUE(seen("Do you want to Retry or Abort (R/A)?"));
  EXPECT_EQ(snapshot(at("c")), installed);
  ASSERT_EQ(undo("Starlight Writer", "{Enter}{protect C}y{unprotect C}r{Enter}"), 1) << out;
  EXPECT_TRUE(seen("Removed: 6 files, 2 directories"));
  EXPECT_EQ(snapshot(at("c")), before);
}

// A disk error on removing a directory is a disk error, never "not empty".
TEST_F(undo_run, ADiskErrorOnADirectoryIsRetried) {
  user_disk();
  auto before = snapshot(at("c"));
  install_on_hard_disk();
  ASSERT_EQ(undo("Starlight Writer", "{Enter}yr{Enter}", {"--fail", "rmdir:1"}), 1) << out;
  EXPECT_TRUE(seen("Unable to remove directory: C:\\STARLITE\\DRIVERS"));
  EXPECT_TRUE(seen("Removed: 6 files, 2 directories"));
  EXPECT_EQ(snapshot(at("c")), before);
}

// Killed before each of its DOS calls in turn, the undo leaves a disk that
// a second run gives back whole.
TEST_F(undo_run, AnInterruptedUndoIsCompletedByASecondRun) {
  user_disk();
  auto before = snapshot(at("c"));
  install_on_hard_disk();
  // cp -a keeps the dates, as the installation left them.
  std::string installed = at("installed"), state = at("state");
  run_shell("cp -a '" + at("c") + "' '" + installed + "' && cp -a '" + state_dir() + "' '" + state + "'");
  ASSERT_EQ(undo("Starlight Writer", undo_yes, {"--count-calls", at("calls")}), 1) << out;
  ASSERT_EQ(snapshot(at("c")), before);
  unsigned calls = calls_in(read_file(at("calls")));
  ASSERT_GT(calls, 20u);
  for (unsigned k = 1; k <= calls; k += 3) {
    SCOPED_TRACE("killed before call " + std::to_string(k));
    fs::remove_all(at("c"));
    fs::remove_all(state_dir());
    run_shell("cp -a '" + installed + "' '" + at("c") + "' && cp -a '" + state + "' '" + state_dir() + "'");
    EXPECT_EQ(undo("Starlight Writer", undo_yes, {"--kill-at", std::to_string(k)}), 128 + 9) << out;
    ASSERT_EQ(undo("Starlight Writer"), 1) << out;
    EXPECT_TRUE(seen("Kept: 0")) << shots.back();
    EXPECT_EQ(snapshot(at("c")), before);
  }
}

// Killed before one DOS call or another, an installation leaves a record
// from which the undo gives the disk back whole: partial files, TEMP.$$$
// and a start-up file edit cut off in the middle included.
TEST_F(undo_run, AnInstallationCutOffAnywhereIsUndoneWhole) {
  user_disk();
  auto before = snapshot(at("c"));
  drives = {"--drive", "A=" + disks + "/disk1,ro", "--drive", "A=" + disks + "/disk2,ro", "--changer", "A",
            "--drive", "C=" + at("c")};
  std::vector<std::string> counted = drives;
  counted.insert(counted.end(), {"--count-calls", at("calls")});
  ASSERT_EQ(install(counted, questions(0, 0) + rest, "install"), 1) << out;
  unsigned calls = calls_in(read_file(at("calls")));
  ASSERT_GT(calls, 100u);
  unsigned undone = 0;
  for (unsigned k = 1; k <= calls; k += 5) {
    SCOPED_TRACE("installation killed before call " + std::to_string(k));
    fs::remove_all(at("c"));
    fs::remove_all(state_dir());
    user_disk();
    std::vector<std::string> killed = drives;
    killed.insert(killed.end(), {"--kill-at", std::to_string(k)});
    ASSERT_EQ(install(killed, questions(0, 0) + rest, "install"), 128 + 9) << out;
    if (records() == 0) continue;  // killed before it began to install
    int status = undo("Starlight Writer");
    if (status == 2) {  // a record of a run that changed nothing
      EXPECT_NE(out.find("no record of a product of that name"), std::string::npos) << out;
    } else {
      EXPECT_EQ(status, 1) << out;
      EXPECT_TRUE(seen("Kept: 0")) << shots.back();
      undone++;
    }
    EXPECT_EQ(snapshot(at("c")), before);
  }
  EXPECT_GT(undone, calls / 10);
}

// Without XDG_STATE_HOME the records go to ~/.local/state/dosinstall (HOME
// is a test directory here), and an undo finds them there.
TEST_F(undo_run, WithoutXdgStateHomeRecordsGoUnderHome) {
  user_disk();
  auto before = snapshot(at("c"));
  std::string home = tmp.sub("home");
  write_file(at("keys"), questions(0, 0) + rest);
  write_file(at("ukeys"), undo_yes);
  std::string bin = std::string("env -u XDG_STATE_HOME HOME='") + home + "' '" INSTALL_BIN "' --drive 'A=" + disks +
                    "/disk1,ro' --drive 'A=" + disks + "/disk2,ro' --changer A --drive 'C=" + at("c") + "' --keys ";
  run_shell(bin + "'" + at("keys") + "' >/dev/null 2>&1");
  ASSERT_TRUE(host_exists(at("c/STARLITE/STAR.COM")));
  size_t n = 0;
  for (const auto& f : fs::directory_iterator(home + "/.local/state/dosinstall")) n += f.path().extension() == ".rec";
  EXPECT_EQ(n, 1u);
  run_shell(bin + "'" + at("ukeys") + "' --undo 'Starlight Writer' >/dev/null 2>&1");
  EXPECT_EQ(snapshot(at("c")), before);
}

// The "undo:" lines of a text, one a line, without the directory's "(once
// empty)" that only a dry run can add.
std::set<std::string> undo_lines(const std::string& text) {
  std::set<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    if (l.rfind("undo: ", 0) != 0) continue;
    size_t once = l.find(" (once empty)");
    out.insert(once == std::string::npos ? l : l.substr(0, once));
  }
  return out;
}

// With --dry-run the undo lists what it would do and changes nothing, the
// record included; the list is what the real undo then does.  A dry run of
// an installation keeps no record.
TEST_F(undo_run, ADryRunListsWhatTheUndoWouldDoAndChangesNothing) {
  user_disk();
  auto before = snapshot(at("c"));
  drives = {"--drive", "A=" + disks + "/disk1,ro", "--drive", "A=" + disks + "/disk2,ro", "--changer", "A",
            "--drive", "C=" + at("c")};
  std::vector<std::string> dry = drives;
  dry.push_back("--dry-run");
  ASSERT_EQ(install(dry, questions(0, 0) + rest, "dry-install"), 1) << out;
  EXPECT_EQ(records(), 0u);
  install_on_hard_disk();
  write_file(at("c/STARLITE/STAR.COM"), "patched by hand");
  auto installed = snapshot(at("c"));
  std::string record = read_file((*fs::directory_iterator(state_dir())).path().string());
  ASSERT_EQ(undo("Starlight Writer", undo_yes, {"--dry-run"}), 1) << out;
  EXPECT_EQ(snapshot(at("c")), installed);
  EXPECT_EQ(read_file((*fs::directory_iterator(state_dir())).path().string()), record);
  EXPECT_NE(out.find("dry run: no medium was changed"), std::string::npos) << out;
  EXPECT_TRUE(seen("Dry run: nothing was changed.  The undo would do this:"));
  std::set<std::string> listed = undo_lines(out);
  EXPECT_TRUE(listed.count("undo: removed C:\\STARLITE\\README.TXT"));
  EXPECT_TRUE(listed.count("undo: kept C:\\STARLITE\\STAR.COM (changed since the installation)"));
  EXPECT_TRUE(listed.count("undo: given back C:\\AUTOEXEC.BAT"));
  EXPECT_TRUE(listed.count("undo: removed C:\\STARLITE\\DRIVERS"));
  ASSERT_EQ(undo("Starlight Writer"), 1) << out;
  std::set<std::string> done = undo_lines(read_file(at("undo.log")));
  EXPECT_EQ(listed, done) << "the dry run is the undo itself, on overlays";
  EXPECT_EQ(read_file(at("c/STARLITE/STAR.COM")), "patched by hand");
}

TEST_F(undo_run, AnUnknownRecordOrOtherDrivesEndBeforeTheScreen) {
  user_disk();
  install_on_hard_disk();
  tmp.sub("other");
  write_file(at("not-a-record"), "hello\n");
  struct refusal {
    std::vector<std::string> args;
    std::string message;
  };
  for (const refusal& r : std::vector<refusal>{
           {{"--drive", "C=" + at("other"), "--undo", "Starlight Writer"}, "drive C: was " + at("c")},
           {{"--drive", "A=" + disks + "/disk1", "--undo", "Starlight Writer"}, "drive C: was " + at("c")},
           {{"--drive", "C=" + at("c"), "--undo", "Moonlight Writer"}, "no record of a product of that name"},
           {{"--drive", "C=" + at("c"), "--undo", at("not-a-record")}, "not an undo record"},
           {{"--drive", "C=" + at("c"), "--undo", at("none/x.rec")}, "no such record file"}}) {
    std::string o;
    EXPECT_EQ(run_install(r.args, &o, tmp.path), 2) << o;
    EXPECT_NE(o.find(r.message), std::string::npos) << o;
  }
  EXPECT_TRUE(host_exists(at("c/STARLITE/STAR.COM")));
}

}  // namespace

namespace {

// Every entry under root with its exact host name, kind, bytes (or link
// target), modification time to the nanosecond and write bit.
std::map<std::string, std::string> exact(const std::string& root) {
  std::map<std::string, std::string> s;
  for (const auto& f : fs::recursive_directory_iterator(root)) {
    struct stat st;
    lstat(f.path().c_str(), &st);
    std::string what = S_ISLNK(st.st_mode) ? "link " + fs::read_symlink(f.path()).string()
                       : S_ISDIR(st.st_mode) ? "directory"
                                             : read_file(f.path().string()) + " @" + std::to_string(st.st_mtim.tv_sec) +
                                                   "." + std::to_string(st.st_mtim.tv_nsec);
    if (!S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode) && !(st.st_mode & S_IWUSR)) what += " read-only";
    s[fs::relative(f.path(), root).string()] = what;
  }
  return s;
}

// The entries in which two snapshots differ, for a readable failure.
std::string differences(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b) {
  std::string out;
  auto brief = [](const std::map<std::string, std::string>& m, const std::string& k) {
    auto it = m.find(k);
    return it == m.end() ? std::string("(none)") : it->second.substr(0, 60) + (it->second.size() > 60 ? "..." : "");
  };
  std::set<std::string> keys;
  for (const auto& [k, v] : a) keys.insert(k);
  for (const auto& [k, v] : b) keys.insert(k);
  for (const std::string& k : keys)
    if (brief(a, k) != brief(b, k) || (a.count(k) && b.count(k) && a.at(k) != b.at(k)))
      out += k + ": " + brief(a, k) + " | " + brief(b, k) + "\n";
  return out;
}

void set_ns(const std::string& path, time_t sec, long ns) {
  struct timespec t[2] = {{sec, ns}, {sec, ns}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), t, 0), 0) << path;
}

// Other bytes of the same size and CRC-16: the first byte changed and two
// more chosen to bring the CRC back.
std::string same_crc_edit(const std::string& bytes) {
  unsigned want = crc16(bytes);
  std::string s = bytes;
  s[0] = char(s[0] ^ 0x20);
  for (unsigned v = 0; v < 65536; v++) {
    s[1] = char(v & 0xFF);
    s[2] = char(v >> 8);
    if (crc16(s) == want && s != bytes) return s;
  }
  return "";
}

}  // namespace

// What the user did after the installation is never undone: a link at an
// installed directory (what it leads to untouched), other bytes of the same
// size and CRC, a file only touched; a read-only bit on a file that is
// still the installation's does not keep it.  Every item kept is listed on
// standard output with its reason.
TEST_F(undo_run, TheUsersChangesAreKeptWhateverTheyLookLike) {
  user_disk();
  tmp.sub("c/MYDRV");
  write_file(at("c/MYDRV/DOTMATRX.PRD"), "my own driver");
  write_file(at("c/MYDRV/MINE.SYS"), "mine");
  install_on_hard_disk();
  // The installed driver moves to the user's folder by hand, its date kept.
  fs::remove(at("c/STARLITE/DRIVERS/DOTMATRX.PRD"));
  fs::remove(at("c/STARLITE/DRIVERS"));
  fs::create_directory_symlink("../MYDRV", at("c/STARLITE/DRIVERS"));
  std::string star = read_file(at("c/STARLITE/STAR.COM"));
  std::string forged = same_crc_edit(star);
  ASSERT_EQ(forged.size(), star.size());
  ASSERT_EQ(crc16(forged), crc16(star));
  struct stat st;
  stat(at("c/STARLITE/STAR.COM").c_str(), &st);
  write_file(at("c/STARLITE/STAR.COM"), forged);
  set_ns(at("c/STARLITE/STAR.COM"), st.st_mtim.tv_sec, st.st_mtim.tv_nsec);  // even the time kept
  stat(at("c/STARLITE/STAR.OVL").c_str(), &st);
  set_ns(at("c/STARLITE/STAR.OVL"), st.st_mtim.tv_sec, st.st_mtim.tv_nsec + 1);
  chmod(at("c/STARLITE/STAR.HLP").c_str(), 0444);
  auto expected = exact(at("c"));
  for (const char* gone : {"STARLITE/README.TXT", "STARLITE/STARCFG.TXT", "STARLITE/STAR.HLP", "AUTOEXEC.BAK"})
    expected.erase(gone);
  ASSERT_EQ(undo("Starlight Writer"), 1) << out;
  auto now = exact(at("c"));
  for (const char* f : {"AUTOEXEC.BAT", "CONFIG.SYS", "CONFIG.BAK"}) expected[f] = now[f];  // given back
  EXPECT_EQ(now, expected) << differences(now, expected);
  EXPECT_EQ(read_file(at("c/MYDRV/DOTMATRX.PRD")), "my own driver");
  EXPECT_NE(out.find("undo: kept C:\\STARLITE\\STAR.COM (changed since the installation)\n"), std::string::npos) << out;
  EXPECT_NE(out.find("undo: kept C:\\STARLITE\\STAR.OVL (changed since the installation)\n"), std::string::npos);
  EXPECT_NE(out.find("undo: kept C:\\STARLITE\\DRIVERS\\DOTMATRX.PRD (a link now)\n"), std::string::npos);
  EXPECT_NE(out.find("undo: kept C:\\STARLITE\\DRIVERS (a link now)\n"), std::string::npos);
  EXPECT_NE(out.find("undo: kept C:\\STARLITE (not empty)\n"), std::string::npos);
  EXPECT_NE(out.find("undo: removed C:\\STARLITE\\STAR.HLP\n"), std::string::npos);
  EXPECT_NE(out.find("undo: kept 5: 2 a link now, 2 changed since the installation, 1 not empty\nundo: complete\n"),
            std::string::npos)
      << out;
}

// Start-up files come back exactly: a lower-case name, a time in
// nanoseconds and before 1980, a user's own AUTOEXEC.$$$ and a lone
// CONFIG.BAK that the edit's recovery would have taken for its own.
TEST_F(undo_run, StartupFilesComeBackWithTheirHostNamesAndTimes) {
  tmp.sub("c");
  write_file(at("c/autoexec.bat"), user_autoexec);
  write_file(at("c/AUTOEXEC.$$$"), "the user's own\r\n");
  write_file(at("c/CONFIG.BAK"), old_config_bak);
  write_file(at("c/CONFIG.$$$"), "another of the user's\r\n");
  set_ns(at("c/autoexec.bat"), 123456789, 987654321);  // 1973
  set_ns(at("c/AUTOEXEC.$$$"), 1600000000, 5);
  set_ns(at("c/CONFIG.BAK"), 700000000, 1);
  set_ns(at("c/CONFIG.$$$"), 800000000, 2);
  auto before = exact(at("c"));
  install_on_hard_disk();
  ASSERT_NE(exact(at("c")), before);
  ASSERT_EQ(undo("Starlight Writer"), 1) << out;
  EXPECT_EQ(exact(at("c")), before) << differences(exact(at("c")), before) << out;
}

// An undo killed at any of its DOS calls while it writes back a start-up
// file from the record (the user had removed the backup) leaves the old
// file or the new one, never a part; the next run ends it exactly.
TEST_F(undo_run, AWriteBackIsWholeOrNotAtAll) {
  tmp.sub("c");
  std::string big;
  for (int i = 0; big.size() < 52000; i++) big += "SET VAR" + std::to_string(i) + "=" + std::string(40, 'x') + "\r\n";
  write_file(at("c/AUTOEXEC.BAT"), big);
  set_ns(at("c/AUTOEXEC.BAT"), 900000000, 42);
  auto before = exact(at("c"));
  install_on_hard_disk();
  fs::remove(at("c/AUTOEXEC.BAK"));
  std::string installed = at("installed"), state = at("state");
  run_shell("cp -a '" + at("c") + "' '" + installed + "' && cp -a '" + state_dir() + "' '" + state + "'");
  ASSERT_EQ(undo("Starlight Writer", undo_yes, {"--count-calls", at("calls")}), 1) << out;
  ASSERT_EQ(exact(at("c")), before);
  unsigned calls = calls_in(read_file(at("calls")));
  for (unsigned k = 1; k <= calls; k++) {
    SCOPED_TRACE("killed before call " + std::to_string(k));
    fs::remove_all(at("c"));
    fs::remove_all(state_dir());
    run_shell("cp -a '" + installed + "' '" + at("c") + "' && cp -a '" + state + "' '" + state_dir() + "'");
    EXPECT_EQ(undo("Starlight Writer", undo_yes, {"--kill-at", std::to_string(k)}), 128 + 9) << out;
    std::string now = read_file(at("c/AUTOEXEC.BAT"));
    EXPECT_TRUE(now == big || now == read_file(installed + "/AUTOEXEC.BAT")) << now.size() << " bytes";
    undo("Starlight Writer");
    EXPECT_EQ(exact(at("c")), before) << differences(exact(at("c")), before) << out;
  }
}

// A product installed twice over itself comes off both times in one undo,
// newest first; a record file in the folder the undo starts in, named as
// the product, is never taken for its record.
TEST_F(undo_run, EveryRecordOfTheProductIsUndoneNewestFirst) {
  user_disk();
  auto before = exact(at("c"));
  install_on_hard_disk();
  write_file(at("c/STARLITE/NOTES.TXT"), "mine\r\n");
  install_on_hard_disk();
  std::string forged = "dosinstall undo record\nproduct Starlight%20Writer\nmedium C 0 " + at("c") +
                       "\nfile C:\\LETTERS\\MINE.TXT - new\n";
  write_file(at("Starlight Writer"), forged);
  ASSERT_EQ(undo("Starlight Writer", "{Enter}y{Enter}"), 1) << out;
  EXPECT_TRUE(seen("Remove Starlight Writer, installed 2 times:")) << shots.back();
  auto expected = before;
  expected["STARLITE"] = "directory";
  expected["STARLITE/NOTES.TXT"] = exact(at("c"))["STARLITE/NOTES.TXT"];
  EXPECT_EQ(exact(at("c")), expected) << differences(exact(at("c")), expected) << out;
  EXPECT_EQ(read_file(at("c/LETTERS/MINE.TXT")), "my own letter\r\n");
}

// A working disk that cannot be found is passed over at its request; the
// undo goes on with the rest, says what it left, and a later run, with the
// disk found again, ends the work.
TEST_F(undo_run, AWorkingDiskCanBePassedOverAndIsAskedForAgainLater) {
  user_disk();
  auto before = exact(at("c"));
  tmp.sub("b1");
  tmp.sub("b2");
  drives = {"--drive", "A=" + disks + "/disk1,ro", "--drive", "A=" + disks + "/disk2,ro", "--changer", "A",
            "--drive", "B=" + at("b1") + ",size=1440K", "--drive", "B=" + at("b2") + ",size=1440K",
            "--changer", "B", "--drive", "C=" + at("c")};
  ASSERT_EQ(install(drives, questions(2, 1, "{Up}") + rest, "install"), 1) << out;
  std::string id = read_file(at("b2/DISK.ID"));
  fs::rename(at("b2/DISK.ID"), at("b2-DISK.ID"));  // the second disk is not to be found
  ASSERT_EQ(undo("Starlight Writer", "{Enter}y{Esc}n{Esc}y{Enter}", {"--exit-status"}), 1) << out;
  EXPECT_TRUE(seen("Pass over this disk and go on with the rest (Y/N)?"));
  EXPECT_TRUE(seen("Passed over: 1 working disk (run the undo again)"));
  EXPECT_NE(out.find("undo: passed over working disk \"Starlight Writer Working Disk #2\"\n"), std::string::npos) << out;
  EXPECT_NE(out.find("undo: ended before its work was complete\n"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(at("b1")));
  EXPECT_EQ(exact(at("c")), before) << differences(exact(at("c")), before);
  fs::rename(at("b2-DISK.ID"), at("b2/DISK.ID"));
  ASSERT_EQ(undo("Starlight Writer", undo_yes, {"--exit-status"}), 0) << out;
  EXPECT_NE(out.find("undo: complete\n"), std::string::npos) << out;
  EXPECT_TRUE(fs::is_empty(at("b2")));
  EXPECT_EQ(exact(at("c")), before);
}

// Another product's record, not yet undone, that edits the same start-up
// file is named in the summary and the list: its lines stay in the file.
TEST_F(undo_run, AnotherInstallationEditingTheSameStartupFileIsNamed) {
  user_disk();
  install_on_hard_disk();
  write_file(state_dir() + "/Other-2.0.rec", "dosinstall undo record\nproduct Other\nversion 2.0\nstamp 1\nmedium C 0 " +
                                                 fs::canonical(at("c")).string() +
                                                 "\nkeep C:\\AUTOEXEC.BAT present 0 - 0 - 0\n");
  ASSERT_EQ(undo("Starlight Writer"), 1) << out;
  EXPECT_TRUE(seen("Also edited by: C:\\AUTOEXEC.BAT: Other 2.0")) << shots.back();
  EXPECT_NE(out.find("undo: another installation's record edits C:\\AUTOEXEC.BAT: Other 2.0\n"), std::string::npos)
      << out;
  EXPECT_FALSE(host_exists(at("c/STARLITE")));
}

// A start-up file that cannot be written back (the host disk is full) is
// kept with the reason, and so is the backup beside it, which may be the
// only copy of the user's file left; the record stays open, and the next
// undo, with room again, gives both back.
TEST_F(undo_run, AFullDiskKeepsTheStartupFileAndItsBackupForTheNextRun) {
  user_disk();
  auto before = exact(at("c"));
  install_on_hard_disk();
  fs::remove(at("c/CONFIG.BAK"));  // the user's old backup is written back from the record
  {
    preloaded shim{SHIM_WRITE};
    host_var full("SHIM_WRITE_FULL", fs::canonical(at("c")).string() + "/");
    ASSERT_EQ(undo("Starlight Writer", undo_yes, {"--exit-status"}), 1) << out;
  }
  EXPECT_NE(out.find("undo: kept C:\\CONFIG.BAK (cannot be given back: Insufficient disk space)\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("undo: kept C:\\AUTOEXEC.BAK (the backup beside C:\\AUTOEXEC.BAT)\n"), std::string::npos) << out;
  EXPECT_NE(out.find("undo: ended before its work was complete\n"), std::string::npos);
  EXPECT_EQ(read_file(at("c/AUTOEXEC.BAK")), user_autoexec);
  EXPECT_TRUE(seen("Some steps could not be done (run the undo again)"));
  ASSERT_EQ(undo("Starlight Writer", undo_yes, {"--exit-status"}), 0) << out;
  EXPECT_EQ(exact(at("c")), before) << differences(exact(at("c")), before);
}

// A start-up file only touched since the installation (its text the same,
// its time not) is the user's now: kept, with the backup beside it.
TEST_F(undo_run, AStartupFileOnlyTouchedIsKept) {
  user_disk();
  install_on_hard_disk();
  struct stat st;
  stat(at("c/AUTOEXEC.BAT").c_str(), &st);
  set_ns(at("c/AUTOEXEC.BAT"), st.st_mtim.tv_sec, st.st_mtim.tv_nsec + 1000);
  auto left = exact(at("c"));
  ASSERT_EQ(undo("Starlight Writer"), 1) << out;
  EXPECT_NE(out.find("undo: kept C:\\AUTOEXEC.BAT (changed since the installation)\n"), std::string::npos) << out;
  auto now = exact(at("c"));
  EXPECT_EQ(now["AUTOEXEC.BAT"], left["AUTOEXEC.BAT"]);
  EXPECT_EQ(now["AUTOEXEC.BAK"], left["AUTOEXEC.BAK"]);
}

// A kill in the instant between a file's create and the record's line of
// it leaves an empty file the record only announced: it is the run's.  A
// file there with bytes in it is not known to be, and stays.
TEST_F(undo_run, AnEmptyFileARunLeftUnnotedIsRemoved) {
  user_disk();
  install_on_hard_disk();
  std::string rec = (*fs::directory_iterator(state_dir())).path().string();
  std::string text, line;
  std::istringstream in(read_file(rec));
  while (std::getline(in, line))
    if (line.rfind("made C:\\STARLITE\\STAR.", 0) != 0 && line.rfind("done C:\\STARLITE\\STAR.", 0) != 0)
      text += line + "\n";
  write_file(rec, text);
  write_file(at("c/STARLITE/STAR.COM"), "");
  ASSERT_EQ(undo("Starlight Writer"), 1) << out;
  EXPECT_FALSE(host_exists(at("c/STARLITE/STAR.COM"))) << out;
  EXPECT_TRUE(host_exists(at("c/STARLITE/STAR.OVL")));
  EXPECT_NE(out.find("undo: kept C:\\STARLITE\\STAR.OVL (changed since the installation)\n"), std::string::npos) << out;
}
