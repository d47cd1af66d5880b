// log_test.cpp - the installation log of the example product: the answers,
// every disk asked for and put in, every directory made, every installed
// file with its size, CRC and date, the start-up files' diffs, the end.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "changer_run.h"

namespace {

using namespace changer;

// The index of the first line that starts with the text, from `from` on; -1 when none.
int line_at(const std::vector<std::string>& l, const std::string& start, int from = 0) {
  // rfind with position 0 tests for a prefix without searching the rest of the line. A `from` of
  // -1 turns into the largest size_t, so the loop does not start and the result is -1 again.
  for (size_t i = size_t(from); i < l.size(); i++)
    if (l[i].rfind(start, 0) == 0) return int(i);
  return -1;
}

// Runs the installation with a log and keeps the text twice: `log` for matches that span lines,
// such as the diffs, and `lines` for order and position. Both are replaced by each install_logged
// call.
struct log_run : run {
  std::string log;
  std::vector<std::string> lines;
  int install_logged(std::vector<std::string> args, const std::string& keys) {
    args.insert(args.end(), {"--log", at("install.log")});
    // The status is returned unchecked, so each test asserts it itself; the log is read whatever
    // the status was.
    int status = install(args, keys);
    log = read_file(at("install.log"));
    lines = lines_of(log);
    return status;
  }
};

TEST_F(log_run, TheExampleInstallationLogsEveryFileWithItsCrcAndTheStartupDiffs) {
  tmp.sub("c");
  ASSERT_EQ(install_logged({"--drive", "A=" + disks + "/disk1,ro", "--drive", "A=" + disks + "/disk2,ro", "--changer",
                            "A", "--drive", "C=" + at("c")},
                           questions(2, 1) + rest),
            1)
      << out;
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].rfind("start: install 2.24, ", 0), 0u) << log;
  // The answers, in the order of the questions.
  int a = line_at(lines, "answer: groups C");
  // The iterators below are counted from this index, and a -1 would put them before the first
  // line.
  ASSERT_GE(a, 0) << log;
  // Five lines in a row are compared as a whole, so an answer out of order, or another line
  // between two answers, fails.
  std::vector<std::string> answers(lines.begin() + a, lines.begin() + a + 5);
  EXPECT_EQ(answers, (std::vector<std::string>{"answer: groups C", "answer: options 2", "answer: output drive C:",
                                               "answer: disk type hard disk", "answer: subdirectory \\STARLITE\\"}));
  // Each file as it is on the disk, in the order the script installs them,
  // with the progress figures a batch run has no status line for.
  std::vector<entry> files = chosen("C", 'C', 2);
  // Moves forward with each file found. It starts at the first answer, so every file line has to
  // come after that one.
  int at_line = a;
  for (size_t i = 0; i < files.size(); i++) {
    const entry& e = files[i];
    char want[200];
    // The text stops after "files, " because line_at compares prefixes: the count, such as [1/, is
    // checked, while the figures behind it are left open.
    std::snprintf(want, sizeof want, "file: C:\\STARLITE\\%s %lld bytes, CRC %04X, %s, verified [%zu/%zu files, ",
                  e.path.c_str(), e.size, e.crc, e.date.c_str(), i + 1, files.size());
    int found = line_at(lines, want, at_line);
    // The search begins on the line last matched, so the new match must lie strictly below it.
    // After a miss at_line keeps its value, and the following files are still looked for from the
    // last good place.
    EXPECT_GT(found, at_line) << want << "\n" << log;
    if (found > at_line) at_line = found;
  }
  // Searched from the top of the log, so the order of the directories among the other lines is not
  // tested.
  for (const char* dir : {"C:\\STARLITE", "C:\\STARLITE\\DRIVERS", "C:\\STARLITE\\EXAMPLES", "C:\\STARLITE\\FONTS"})
    EXPECT_GE(line_at(lines, std::string("directory: ") + dir + " made"), 0) << dir << "\n" << log;
  // The disks: asked for, and the second put in by the changer.
  int d2 = line_at(lines, "disk: A: \"Starlight Writer Disk 2\" (Starlight Writer 1.0) asked for");
  ASSERT_GE(d2, 0) << log;
  // Compared in full and at the very next line: the changer answers the request with nothing
  // logged in between.
  EXPECT_EQ(lines[size_t(d2) + 1], "disk: A: medium 2 of 2 (" + disks + "/disk2) put in by the changer");
  EXPECT_GE(line_at(lines, "disk: A: medium 1 of 2 (" + disks + "/disk1) put in by the changer, for A:\\INSTALL.DAT"),
            0)
      << log;
  // The start-up files, made by the installation, as diffs from nothing.
  EXPECT_NE(log.find("startup: C:\\AUTOEXEC.BAT made\n--- C:\\AUTOEXEC.BAT (none before)\n+++ C:\\AUTOEXEC.BAT "
                     "(after)\n@@ -0,0 +1,2 @@\n+PATH=C:\\STARLITE;\n+SET STARLITE=C:\\STARLITE\\\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("startup: C:\\CONFIG.SYS made\n--- C:\\CONFIG.SYS (none before)\n+++ C:\\CONFIG.SYS "
                     "(after)\n@@ -0,0 +1,2 @@\n+FILES=20\n+BUFFERS=15\n"),
            std::string::npos)
      << log;
  // The end has to come after the last file line found above, and the exit line has to be the last
  // of all.
  int end = line_at(lines, "end: installation complete");
  EXPECT_GT(end, at_line) << log;
  EXPECT_EQ(lines.back(), "exit: status 1");
}

TEST_F(log_run, ChangedStartupFilesAreLoggedAsTheirChanges) {
  tmp.sub("c");
  // The inputs try both kinds of change: the lower-case path line is replaced by an upper-case one
  // with the product directory added, and FILES=10 rises to 20. BUFFERS=30 stays, although a newly
  // made CONFIG.SYS gets 15.
  write_file(at("c/AUTOEXEC.BAT"), "@ECHO OFF\r\npath c:\\dos\r\nPROMPT $P$G\r\n");
  write_file(at("c/CONFIG.SYS"), "FILES=10\r\nBUFFERS=30\r\nDEVICE=C:\\DOS\\HIMEM.SYS\r\n");
  ASSERT_EQ(install_logged({"--drive", "A=" + disks + "/disk1,ro", "--drive", "A=" + disks + "/disk2,ro", "--changer",
                            "A", "--drive", "C=" + at("c")},
                           questions(0, 0) + rest),
            1)
      << out;
  // Three lines become four: one replaced, one added at the end. The files have CR LF line ends,
  // while the diff lines in the log end in LF alone.
  EXPECT_NE(log.find("startup: C:\\AUTOEXEC.BAT changed\n--- C:\\AUTOEXEC.BAT (before)\n+++ C:\\AUTOEXEC.BAT "
                     "(after)\n@@ -1,3 +1,4 @@\n @ECHO OFF\n-path c:\\dos\n+PATH C:\\DOS;C:\\STARLITE;\n PROMPT $P$G\n"
                     "+SET STARLITE=C:\\STARLITE\\\n"),
            std::string::npos)
      << log;
  // Three lines stay three, with FILES alone replaced; the two others appear as context.
  EXPECT_NE(log.find("startup: C:\\CONFIG.SYS changed\n--- C:\\CONFIG.SYS (before)\n+++ C:\\CONFIG.SYS "
                     "(after)\n@@ -1,3 +1,3 @@\n-FILES=10\n+FILES=20\n BUFFERS=30\n DEVICE=C:\\DOS\\HIMEM.SYS\n"),
            std::string::npos)
      << log;
  // The backups are new files, not start-up files: no diff of theirs.
  EXPECT_EQ(log.find("AUTOEXEC.BAK"), std::string::npos) << log;
}

TEST_F(log_run, WorkingDisksAndHandsAreLogged) {
  make_images();
  tmp.sub("c");
  // Both A: and B: have two media, but --changer names B alone. The keys therefore put the A:
  // disks in by hand, and the log must tell "by the changer" from "by hand".
  ASSERT_EQ(install_logged({"--drive", "A=" + at("disk1.img") + ",ro", "--drive", "A=" + at("disk2.img") + ",ro",
                            "--drive", "B=" + at("w1.img") + ",new", "--drive", "B=" + at("w2.img") + ",new",
                            "--changer", "B", "--drive", "C=" + at("c")},
                           questions(0, 2, "{Up}") + "{insert A 2}{Enter}{Enter}{Enter}{insert A 1}{Enter}{Enter}{Enter}"),
            1)
      << out;
  // Each text is looked for from the top, so this list checks presence and not order. The help
  // file's size and CRC are fixed figures, and a change to that file in the example product needs
  // new ones here.
  for (const std::string& want : std::vector<std::string>{
           "answer: disk type floppy disks of 1457664 bytes", "answer: output drive B:",
           "disk: B: \"Starlight Writer Working Disk #2\" (Starlight Writer 1.0) asked for",
        "disk: B: medium 2 of 2 (" + at("w2.img") + ") put in by the changer, a blank disk",
           "medium: A: medium 2 put in by hand", "medium: A: medium 1 put in by hand",
           "file: B:\\STARLITE\\HELP\\HELPFULL.HLP 22592 bytes, CRC 3C70, 1992-06-01 12:00:00, verified",
           "end: installation complete"})
    EXPECT_GE(line_at(lines, want), 0) << want << "\n" << log;
}

// An aborted run leaves with status 1 just as a complete one does, so the status cannot tell them
// apart and the "end:" line has to.
TEST_F(log_run, HowTheRunEnded) {
  tmp.sub("c");
  std::vector<std::string> drives = {"--drive", "A=" + disks + "/disk1,ro", "--drive", "C=" + at("c")};
  struct {
    const char* name;
    std::string keys;
    const char* end;
  } cases[] = {
      {"Esc at a question", "{Enter}{Enter}{Enter}{Esc}", "end: installation aborted"},
      {"Ctrl-Break answered Yes", "{Enter}{Break}y", "end: terminated at Ctrl-Break"},
      {"Esc while copying", questions(0, 0) + "{poll 2}{Esc}y", "end: installation aborted"},
  };
  for (const auto& k : cases) {
    // The drives, the directory c and the log path are the same for all cases; `log` and `lines`
    // are read anew on each pass.
    ASSERT_EQ(install_logged(drives, k.keys), 1) << k.name << out;
    EXPECT_GE(line_at(lines, k.end), 0) << k.name << "\n" << log;
    // A run must not log two endings: the abort line alone would not show that the complete line
    // is absent.
    EXPECT_EQ(line_at(lines, "end: installation complete"), -1) << k.name;
    EXPECT_EQ(lines.back(), "exit: status 1") << k.name;
  }
}

}  // namespace
