// scenario_test.cpp - the real install binary editing the start-up files of
// a small hard disk: the notices, the backups, a failed rename retried, and
// the boot-disk request.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "fixture.h"

namespace {

// Runs the whole install program on host directories that stand for its drives and judges it by
// exit status, screen log and the files left behind. SetUp puts this script and its disk on A:; a
// test then sets COMSPEC, which decides the boot drive, writes the user's start-up files and calls
// run with the keys to press. run cuts the screen log into entries, and screen_with turns a text
// into a position among them, so that tests can check the order of events as well as the wording.
const char script[] =
    "@DefineProject\n"
    "  @Name = \"Demo\"\n"
    "  @Version = \"1.0\"\n"
    "  @OutDrive = C\n"
    "@EndProject\n"
    "@SetAutoexec\n"
    "  @Path = \"C:\\\\DEMO\\\\\"\n"
    "  @Verbatim \"SET DEMO=C:\\\\DEMO\"\n"
    "@EndAutoexec\n"
    "@SetConfig\n"
    "  @Files = 20\n"
    "  @Buffers = 15\n"
    "  @Device = \"C:\\\\DEMO\\\\DEMO.SYS\"\n"
    "@EndConfig\n"
    "@DefineDisk\n"
    "  @Label = \"Demo Disk 1\"\n"
    "  @File README.TXT\n"
    "@EndDisk\n";

// COMSPEC of the host while a test runs; the machine takes it when it is in
// DOS form and keeps its own default otherwise.
struct host_comspec {
  // Empty when the host had no COMSPEC at all, which the destructor must tell apart from one set
  // to an empty string.
  std::optional<std::string> saved;
  // The old value is copied before the change, because setenv may invalidate the pointer getenv
  // returned. A null value removes the variable, and the machine then falls back on its default,
  // with C: as the boot drive in these tests.
  explicit host_comspec(const char* value) {
    if (const char* v = std::getenv("COMSPEC")) saved = v;
    if (value)
      setenv("COMSPEC", value, 1);
    else
      unsetenv("COMSPEC");
  }
  // Restoring in the destructor also covers a test that leaves early through ASSERT or GTEST_SKIP,
  // so the next test does not inherit its boot drive.
  ~host_comspec() {
    if (saved)
      setenv("COMSPEC", saved->c_str(), 1);
    else
      unsetenv("COMSPEC");
  }
};

struct run_result {
  int status;
  std::vector<std::string> screens;  // the screen log, one entry per screen
};

// tmp has to stay the first member: a and c are made inside it by their initializers, which run in
// order of declaration.
struct scenario : testing::Test {
  temp_dir tmp;
  std::string a = tmp.sub("a"), c = tmp.sub("c");

  void SetUp() override {
    write_file(a + "/INSTALL.DAT", script);
    // The three lines repeat the name, version and label given in the script, so a change to one
    // of those belongs here too.
    write_file(a + "/DISK.ID", "Demo\r\n1.0\r\nDemo Disk 1\r\n");
    write_file(a + "/README.TXT", "read me\r\n");
  }

  // A: and C: are passed on each run; drives adds more in the form "D=path", with ",ro" behind it
  // for a write-protected one.
  run_result run(const std::string& keys, std::vector<std::string> drives = {}) {
    write_file(tmp.path + "/keys", keys);
    std::vector<std::string> args = {"--drive", "A=" + a, "--drive", "C=" + c};
    for (const auto& d : drives) args.insert(args.end(), {"--drive", d});
    args.insert(args.end(), {"--keys", tmp.path + "/keys", "--screen", tmp.path + "/screens"});
    run_result r{run_install(args), {}};
    std::string log = read_file(tmp.path + "/screens");
    // Each entry runs from its header up to the next one, and the last takes the rest. With
    // headers at 0 and 500 in a log of 900 bytes the entries are 0 to 499 and 500 to 899. The
    // search for the next header starts at at + 1, or it would find the same one again and not
    // end. A log without a header gives an empty list.
    for (size_t at = log.find("--- screen "); at != std::string::npos;) {
      size_t next = log.find("--- screen ", at + 1);
      r.screens.push_back(log.substr(at, next == std::string::npos ? std::string::npos : next - at));
      at = next;
    }
    return r;
  }
};

bool shows(const std::string& screen, const std::vector<std::string>& lines) {
  for (const auto& l : lines)
    if (screen.find(l) == std::string::npos) return false;
  return true;
}

// Gives the first entry holding the text, or -1. The result is an int so that positions can be
// compared and absence tested; check it before casting it to an index.
int screen_with(const run_result& r, const std::string& text) {
  for (size_t i = 0; i < r.screens.size(); i++)
    if (r.screens[i].find(text) != std::string::npos) return int(i);
  return -1;
}

// The first line names the file and is also used alone to find the screen. Drive C: is fixed in
// the text, so a test booting from another drive needs its own wording.
std::vector<std::string> modified(const std::string& file, const std::string& bak) {
  return {"The " + file + " file on drive C: has been modified.",
          "The original " + file + " file has been renamed to " + bak,
          "If you have any problems with the new " + file + " file when",
          "you reboot your computer, you should restore the original file."};
}

// Mixes a lower-case command, a bare LF and a closing Ctrl-Z. The SET DEMO line is already the
// script's @Verbatim text, so it must not be added again.
const std::string old_autoexec = "@ECHO OFF\r\npath c:\\dos\nSET DEMO=C:\\DEMO\r\n\x1a";
// Only FILES falls short, 10 against 20. The DEVICE line matches despite its case, blanks and /Q,
// and 20,8 reads as 20, above the 15 asked for.
const std::string old_config = "  files=10\r\nDEVICE = c:\\demo\\demo.sys /Q\r\nBUFFERS=20,8";

TEST_F(scenario, both_files_edited_with_their_notices_and_backups) {
  host_comspec cs(nullptr);
  write_file(c + "/AUTOEXEC.BAT", old_autoexec);
  write_file(c + "/CONFIG.SYS", old_config);
  run_result r = run("x{Enter}xxx");
  // A completed run ends with status 1 just as the aborted runs below do, so the screens have to
  // tell the two apart.
  EXPECT_EQ(r.status, 1);
  int ae = screen_with(r, modified("AUTOEXEC.BAT", "AUTOEXEC.BAK")[0]);
  int cf = screen_with(r, modified("CONFIG.SYS", "CONFIG.BAK")[0]);
  int done = screen_with(r, "Installation complete.  No fatal error detected.");
  ASSERT_GE(ae, 0);
  EXPECT_TRUE(shows(r.screens[size_t(ae)], modified("AUTOEXEC.BAT", "AUTOEXEC.BAK")));
  EXPECT_TRUE(shows(r.screens[size_t(cf)], modified("CONFIG.SYS", "CONFIG.BAK")));
  // As ae is at least 0, this chain also proves that the other two screens were found, since a
  // missing one would be -1.
  EXPECT_TRUE(ae < cf && cf < done);
  EXPECT_EQ(screen_with(r, "Please place your boot disk"), -1);
  EXPECT_EQ(read_file(c + "/AUTOEXEC.BAK"), old_autoexec);
  EXPECT_EQ(read_file(c + "/CONFIG.BAK"), old_config);
  // The changed line is written in upper case but keeps the blank after PATH, and the directory
  // from the script loses its trailing backslash.
  EXPECT_EQ(read_file(c + "/AUTOEXEC.BAT"), "@ECHO OFF\r\nPATH C:\\DOS;C:\\DEMO;\r\nSET DEMO=C:\\DEMO\r\n");
  EXPECT_EQ(read_file(c + "/CONFIG.SYS"),
            "FILES=20\r\nDEVICE = c:\\demo\\demo.sys /Q\r\nBUFFERS=20,8\r\n");
}

// DOS 7 start-up files: a menu CONFIG.SYS with the HIGH forms of FILES and
// BUFFERS, an AUTOEXEC.BAT whose first command merely begins with PATH.
TEST_F(scenario, dos7_lines_kept_as_written_and_raised_only_where_too_small) {
  host_comspec cs(nullptr);
  const std::string autoexec = "PATHFIND.EXE /Q\r\n@ECHO OFF\r\nSET PATH=C:\\DOS\r\n";
  // FILESHIGH=40 meets the 20 wanted and stays, while BUFFERSHIGH=8 is below 15 and is raised
  // without losing its HIGH form.
  const std::string config = "[MENU]\r\nMENUITEM=NORMAL\r\n[COMMON]\r\nFILESHIGH=40\r\nBUFFERSHIGH=8\r\n";
  write_file(c + "/AUTOEXEC.BAT", autoexec);
  write_file(c + "/CONFIG.SYS", config);
  run_result r = run("x{Enter}xxx");
  EXPECT_GE(screen_with(r, "Installation complete.  No fatal error detected."), 0);
  EXPECT_EQ(read_file(c + "/AUTOEXEC.BAT"),
            "PATHFIND.EXE /Q\r\n@ECHO OFF\r\nSET PATH=C:\\DOS;C:\\DEMO;\r\nSET DEMO=C:\\DEMO\r\n");
  EXPECT_EQ(read_file(c + "/CONFIG.SYS"),
            "[MENU]\r\nMENUITEM=NORMAL\r\n[COMMON]\r\nFILESHIGH=40\r\nBUFFERSHIGH=15\r\n"
            "DEVICE=C:\\DEMO\\DEMO.SYS\r\n");
  EXPECT_EQ(read_file(c + "/AUTOEXEC.BAK"), autoexec);
  EXPECT_EQ(read_file(c + "/CONFIG.BAK"), config);
}

// C: a real file system with one block free (the product itself goes to
// D:): the new AUTOEXEC.BAT, two blocks long, is written short; the failed
// write is reported, Retry meets the same full disk, Abort ends the run with
// both start-up files as the user had them and nothing half made beside them.
TEST_F(scenario, full_boot_disk_keeps_the_start_up_files_whole) {
  host_comspec cs(nullptr);
  std::string d = tmp.sub("d");
  std::string s = script;
  // Both texts are 13 characters long, the count given to replace, so the rest of the script stays
  // as it was.
  s.replace(s.find("@OutDrive = C"), 13, "@OutDrive = D");
  write_file(a + "/INSTALL.DAT", s);
  // Mounted before the start-up files are written, because a mount hides whatever the directory
  // held until then.
  tmpfs_mount disk(c, 64 * 1024);
  if (!disk.ok) GTEST_SKIP() << disk.why;
  std::string autoexec = "@ECHO OFF\r\n";
  while (autoexec.size() < disk.block_size() + 100) autoexec += "REM the user's own start-up file\r\n";
  // Placed last so that the line to be edited lies beyond the first block. With blocks of 4096
  // bytes the loop stops between 4196 and 4229, which leaves the file well inside two blocks.
  autoexec += "path c:\\dos\r\n";
  write_file(c + "/AUTOEXEC.BAT", autoexec);
  write_file(c + "/CONFIG.SYS", old_config);
  // Filled only now, so that the user's two files already have their room and the one free block
  // is all the editor can get.
  ASSERT_EQ(disk.fill("FILLER", 1), 1u);
  // After Enter the keys answer the notice, the first failure (r), the second failure (a) and the
  // closing "Installation aborted".
  run_result r = run("x{Enter}xrax", {"D=" + d});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read_file(d + "/README.TXT"), "read me\r\n");
  int notice = screen_with(r, modified("AUTOEXEC.BAT", "AUTOEXEC.BAK")[0]);
  int failed = screen_with(r, "Unable to write file");
  ASSERT_GE(notice, 0);
  // Also guards the casts below: above notice, which is at least 0, failed cannot be -1.
  ASSERT_GT(failed, notice);
  EXPECT_TRUE(shows(r.screens[size_t(failed)], {" ERROR ", "Do you want to Retry or Abort (R/A)?"}));
  EXPECT_TRUE(shows(r.screens[size_t(failed) + 1], {"Unable to write file"})) << "Retry meets the same full disk";
  EXPECT_GE(screen_with(r, "Installation aborted"), failed);
  EXPECT_EQ(screen_with(r, "Installation complete."), -1);
  EXPECT_EQ(screen_with(r, "has been modified"), notice) << "nothing else claims a change";
  EXPECT_EQ(read_file(c + "/AUTOEXEC.BAT"), autoexec);
  EXPECT_EQ(read_file(c + "/CONFIG.SYS"), old_config);
  EXPECT_FALSE(host_exists(c + "/AUTOEXEC.$$$"));
  EXPECT_FALSE(host_exists(c + "/AUTOEXEC.BAK"));
  EXPECT_FALSE(host_exists(c + "/CONFIG.BAK"));
}

// Nothing is on C: beforehand, so both files consist of the script's settings alone and no backup
// may appear.
TEST_F(scenario, missing_files_are_created) {
  host_comspec cs(nullptr);
  run_result r = run("x{Enter}xxx");
  EXPECT_GE(screen_with(r, "A new AUTOEXEC.BAT file has been created on drive C:"), 0);
  EXPECT_GE(screen_with(r, "A new CONFIG.SYS file has been created on drive C:"), 0);
  EXPECT_GE(screen_with(r, "Installation complete.  No fatal error detected."), 0);
  EXPECT_EQ(read_file(c + "/AUTOEXEC.BAT"), "PATH=C:\\DEMO;\r\nSET DEMO=C:\\DEMO\r\n");
  EXPECT_EQ(read_file(c + "/CONFIG.SYS"), "DEVICE=C:\\DEMO\\DEMO.SYS\r\nFILES=20\r\nBUFFERS=15\r\n");
  EXPECT_FALSE(host_exists(c + "/AUTOEXEC.BAK"));
  EXPECT_FALSE(host_exists(c + "/CONFIG.BAK"));
}

// The boot disk D: has its write-protect tab on; the rename fails until the
// tab is removed and R is pressed.
TEST_F(scenario, failed_rename_retried) {
  std::string d = tmp.sub("d");
  write_file(d + "/COMMAND.COM", "MZ");
  write_file(d + "/AUTOEXEC.BAT", old_autoexec);
  host_comspec cs("D:\\COMMAND.COM");
  // {unprotect D} stands before r, so the tab is off when Retry repeats the rename.
  run_result r = run("x{Enter}{unprotect D}rxxx", {"D=" + d + ",ro"});
  int prompt = screen_with(r, "Unable to rename AUTOEXEC.BAT to AUTOEXEC.BAK");
  ASSERT_GE(prompt, 0);
  EXPECT_TRUE(shows(r.screens[size_t(prompt)], {"Disk Error on Drive D: Attempt to write on protected diskette",
                                                "Do you want to Retry or Abort (R/A)?"}));
  EXPECT_GE(screen_with(r, "The AUTOEXEC.BAT file on drive D: has been modified."), prompt);
  EXPECT_GE(screen_with(r, "Installation complete.  No fatal error detected."), 0);
  EXPECT_EQ(read_file(d + "/AUTOEXEC.BAK"), old_autoexec);
  // The file edited is the one on D:, while the directory added to PATH still names C:, where the
  // product went.
  EXPECT_EQ(read_file(d + "/AUTOEXEC.BAT"), "@ECHO OFF\r\nPATH C:\\DOS;C:\\DEMO;\r\nSET DEMO=C:\\DEMO\r\n");
  EXPECT_EQ(read_file(d + "/CONFIG.SYS"), "DEVICE=C:\\DEMO\\DEMO.SYS\r\nFILES=20\r\nBUFFERS=15\r\n");
}

TEST_F(scenario, missing_boot_drive_requested_and_esc_ends) {
  write_file(c + "/AUTOEXEC.BAT", old_autoexec);
  // No drive E: is passed to run, which is what brings up the request for the boot disk.
  host_comspec cs("E:\\COMMAND.COM");
  run_result r = run("x{Enter}{Esc}");
  EXPECT_EQ(r.status, 1);
  int req = screen_with(r, "Please place your boot disk (which contains the file");
  ASSERT_GE(req, 0);
  EXPECT_TRUE(shows(r.screens[size_t(req)], {"\"COMMAND.COM\") into drive E:"}));
  EXPECT_GE(screen_with(r, "Installation aborted"), req);
  EXPECT_EQ(screen_with(r, "Installation complete."), -1);
  // C: does have an AUTOEXEC.BAT, but it must not be edited in place of the one on the absent boot
  // drive.
  EXPECT_EQ(read_file(c + "/AUTOEXEC.BAT"), old_autoexec);
}

}  // namespace
