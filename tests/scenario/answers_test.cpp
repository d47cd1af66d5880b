// answers_test.cpp - the example product installed by answers instead of
// keys: each kind of answer, an answers file, --defaults, the answers typed
// into the screens, and the run that stops at the first question it has no
// answer for.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "changer_run.h"

namespace {

using namespace changer;

struct answers : run {
  // Both distribution disks in A:, C: a folder, and the answers.
  std::vector<std::string> with(const std::vector<std::string>& more) {
    std::vector<std::string> a = {"--drive", "A=" + disks + "/disk1,ro", "--drive", "A=" + disks + "/disk2,ro",
                                  "--drive", "C=" + at("c"), "--log", at("log")};
    a.insert(a.end(), more.begin(), more.end());
    return a;
  }

  // The binary without a key file, its screens parsed as run::install does.
  int answered(const std::vector<std::string>& args) {
    std::vector<std::string> a = args;
    a.insert(a.end(), {"--screen", at("screens")});
    int status = run_install(a, &out, tmp.path);
    shots.clear();
    std::istringstream in(host_exists(at("screens")) ? read_file(at("screens")) : "");
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("--- screen ", 0) == 0) shots.emplace_back();
      else if (!shots.empty()) shots.back() += line + "\n";
    }
    return status;
  }

  std::vector<std::string> arg_of(const std::vector<std::string>& names) {
    std::vector<std::string> a;
    for (const std::string& n : names) a.insert(a.end(), {"--answer", n});
    return a;
  }
};

const std::vector<std::string> full = {"groups=B", "option1=2", "drive=C", "disk-type=hard",
                                       "subdir=\\GAMES\\STAR", "pause=continue"};

TEST_F(answers, EachSetOfAnswersInstallsWhatItChose) {
  write_file(at("set"), "# the example, all but the printer\n\ngroups = C\ndrive=c\n  disk-type=hard\n"
                        "subdir=\\SW\npause=continue\noption1=1\n");
  const struct {
    std::vector<std::string> args;
    char group;
    int option;
    std::string dir;
    int status = 1;  // the system's rule: the installer ran
  } cases[] = {
      {arg_of(full), 'B', 2, "GAMES/STAR"},
      {arg_of({"groups=all", "option1=3", "drive=C", "disk-type=hard", "subdir=OTHER", "pause=continue"}), 'C', 3,
       "OTHER"},
      {{"--defaults", "--exit-status"}, 'A', 1, "STARLITE", 0},  // what each question proposes
      {{"--defaults", "--answer", "option1=3", "--answer", "groups=b"}, 'B', 3, "STARLITE"},
      {{"--answers", at("set"), "--answer", "option1=2"}, 'C', 2, "SW"},  // --answer over the file's line
  };
  for (const auto& c : cases) {
    std::string what = testing::PrintToString(c.args);
    std::filesystem::remove_all(at("c"));
    tmp.sub("c");
    ASSERT_EQ(answered(with(c.args)), c.status) << what << out;
    expect_no_disk_prompt();
    expect_tree(at("c"), "C", c.group, c.option, c.dir, {"AUTOEXEC.BAT", "CONFIG.SYS"});
    std::string dos = c.dir;
    for (char& ch : dos)
      if (ch == '/') ch = '\\';
    EXPECT_EQ(read_file(at("c/AUTOEXEC.BAT")), "PATH=C:\\" + dos + ";\r\nSET STARLITE=C:\\" + dos + "\\\r\n") << what;
    EXPECT_NE(read_file(at("log")).find("end: installation complete"), std::string::npos) << what;
  }
}

TEST_F(answers, TheScreensShowEachAnswerTypedIntoItsQuestion) {
  tmp.sub("c");
  ASSERT_EQ(answered(with(arg_of(full))), 1) << out;
  // The directory field as it is typed: the proposed one taken out, the
  // answer typed in, then Enter.
  std::vector<std::string> field;
  for (const std::string& s : shots) {
    size_t at = s.find("│ \\");
    if (at != std::string::npos) field.push_back(s.substr(at + 4, s.find(' ', at + 4) - at - 4));
  }
  ASSERT_FALSE(field.empty());
  EXPECT_EQ(field.front(), "\\STARLITE\\");
  EXPECT_EQ(field.back(), "\\GAMES\\STAR");
  EXPECT_NE(std::find(field.begin(), field.end(), "\\GAMES"), field.end());  // on the way
  // The log has the answers as for keys typed.
  std::string log = read_file(at("log"));
  for (const char* line : {"answer: groups B\n", "answer: options 2\n", "answer: output drive C:\n",
                           "answer: disk type hard disk\n", "answer: subdirectory \\GAMES\\STAR\\\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST_F(answers, WorkingDiskettesInAChangerByTheDriveAndDiskTypeAnswers) {
  tmp.sub("c");
  ASSERT_EQ(answered(with({"--drive", "B=" + at("w1.img") + ",new", "--drive", "B=" + at("w2.img") + ",new",
                           "--defaults", "--answer", "drive=B", "--answer", "disk-type=floppy"})),
            1)
      << out;
  expect_no_disk_prompt();
  EXPECT_TRUE(seen("is now installed in B:\\STARLITE\\"));
  EXPECT_EQ(std::filesystem::file_size(at("w2.img")), 1474560u);
}

// A question without an answer ends the run at once, with one line that
// names the question and the answer that meets it; no Esc is taken for one,
// nor Enter for a question no answer can give (Ctrl-Break's).  The run did
// not complete: status 1 with --exit-status too.
TEST_F(answers, AQuestionWithoutAnAnswerStopsTheRunWithOneLine) {
  auto but = [](const std::string& left_out) {
    std::vector<std::string> a;
    for (const std::string& n : full)
      if (n.rfind(left_out, 0) != 0) a.push_back(n);
    return a;
  };
  auto plus = [](std::vector<std::string> a, const std::string& n) {
    a.push_back(n);
    return a;
  };
  std::vector<std::string> broken = arg_of(full);
  broken.insert(broken.end(), {"--break-at", "1"});
  const struct {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {arg_of(but("pause")), "no answer for a pause (\"Press any key to continue\"): give --answer pause=continue, or --defaults"},
      {arg_of(but("groups")), "no answer for the 1st groups menu, which offers A B C: give --answer groups=LETTERS"},
      {arg_of(but("option1")), "no answer for the 1st options menu, which offers 1 2 3: give --answer option1=NUMBER"},
      {arg_of(but("drive")), "no answer for the output drive menu, which offers A C: give --answer drive=LETTER"},
      {arg_of(but("disk-type")), "no answer for the output disk type, which offers hard floppy: give --answer disk-type="},
      {arg_of(but("subdir")), "no answer for the installation directory (proposed \\STARLITE\\): give --answer subdir=DIR"},
      {arg_of(plus(but("drive"), "drive=Q")), "--answer drive=Q: the output drive menu offers no Q (only A C)"},
      {arg_of(plus(but("option1"), "option1=7")), "--answer option1=7: the 1st options menu offers no 7 (only 1 2 3)"},
      {arg_of(plus(but("groups"), "groups=Z")), "--answer groups=Z: the 1st groups menu offers no Z (only A B C)"},
      {broken, "no answer can give \"Do you wish to terminate installation (Y/N)?\""},
  };
  for (const auto& [args, line] : cases) {
    std::string what = testing::PrintToString(args);
    std::filesystem::remove_all(at("c"));
    tmp.sub("c");
    std::vector<std::string> a = args;
    a.push_back("--exit-status");
    ASSERT_EQ(answered(with(a)), 1) << what << out;
    EXPECT_EQ(out.find(": " + line), out.find(": ")) << what << "\n" << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_TRUE(std::filesystem::is_empty(at("c"))) << what;
    EXPECT_FALSE(seen("Installation aborted")) << what;
    std::string log = read_file(at("log"));
    EXPECT_NE(log.find("end: stopped: " + line), std::string::npos) << log;
    EXPECT_EQ(log.find("end: installation"), std::string::npos) << log;
  }
}

TEST_F(answers, ADiskNoChangerHoldsStopsTheRunAtItsRequest) {
  tmp.sub("c");
  ASSERT_EQ(answered({"--drive", "A=" + disks + "/disk1,ro", "--drive", "C=" + at("c"), "--defaults"}), 1) << out;
  EXPECT_EQ(out.find(": a request no changer meets, \"Please place the Master Distribution Disk labeled "
                     "\"Starlight Writer Disk 2\" version: 1.0 in drive A:\": give each disk with --drive\n"),
            out.find(": "))
      << out;
}

// An error report in a run by answers is told on the one line, and the
// log ends once, with the report; a run that stops before the start-up
// files gets no line about the boot disk.
TEST_F(answers, AnErrorReportIsToldAndIsTheRunsOneEnd) {
  tmp.sub("c");
  run_shell("cp -r '" + disks + "/disk1' '" + at("d1") + "' && chmod -R u+w '" + at("d1") + "'");
  std::string cfg = read_file(at("d1/STARCFG.TXT"));
  cfg[10] = char(cfg[10] ^ 1);
  write_file(at("d1/STARCFG.TXT"), cfg);
  ASSERT_EQ(answered({"--drive", "A=" + at("d1"), "--drive", "A=" + disks + "/disk2,ro", "--drive", "C=" + at("c"),
                      "--log", at("log"), "--defaults"}),
            1)
      << out;
  EXPECT_NE(out.find(": the run ended at an error: \"The file STARCFG.TXT has been damaged"), std::string::npos) << out;
  size_t ends = 0;
  for (const std::string& l : lines_of(read_file(at("log")))) ends += l.rfind("end: ", 0) == 0;
  EXPECT_EQ(ends, 1u) << read_file(at("log"));
  tmp.sub("w");
  ASSERT_EQ(answered({"--drive", "A=" + disks + "/disk1,ro", "--drive", "A=" + disks + "/disk2,ro", "--drive",
                      "B=" + at("w") + ",size=1.44M", "--defaults", "--answer", "drive=B", "--answer",
                      "disk-type=floppy"}),
            1)
      << out;
  EXPECT_EQ(out.find("which was not given"), std::string::npos) << out;
}

TEST_F(answers, AnswersThatCannotBeTakenAreRefusedBeforeTheRun) {
  write_file(at("bad"), "groups=A\n# fine so far\nprinter=2\n");
  write_file(at("nul"), std::string("groups=C\noption1=2") + '\0' + "\x1b[2J\x07\n");
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--answer", "bogus=1"}, "--answer bogus=1: unknown answer name"},
      {{"--answer", "groups"}, "--answer groups: expected NAME=VALUE"},
      {{"--answer", "option0=1"}, "--answer option0=1: unknown answer name"},
      {{"--answer", "option1=x"}, "--answer option1=x: expected an option number"},
      {{"--answer", "drive=CD"}, "--answer drive=CD: expected a drive letter"},
      {{"--answer", "disk-type=ram"}, "--answer disk-type=ram: expected hard or floppy"},
      {{"--answer", "groups=A1"}, "--answer groups=A1: expected group letters"},
      {{"--answer", "pause=stop"}, "--answer pause=stop: expected continue"},
      {{"--answer", "subdir=A*B"}, "--answer subdir=A*B: a character the directory field does not take"},
      {{"--answer", "subdir=" + std::string(66, 'X')}, "expected a directory of 1 to 65 characters"},
      {{"--answers", at("bad")}, at("bad") + ":3: printer=2: unknown answer name"},
      {{"--answers", at("none")}, "cannot read the answers file " + at("none")},
      {{"--defaults", "--keys", at("bad")}, "--keys with answers: a run is answered by keys or by answers"},
      {{"--defaults", "--undo", "Starlight Writer"}, "--undo with answers"},
      // Control bytes are shown, never sent to the terminal; a file that never ends is refused.
      {{"--answers", at("nul")}, at("nul") + ":2: option1=2\\x00\\x1B[2J\\x07: expected an option number"},
      {{"--answers", "/dev/zero"}, "cannot read the answers file /dev/zero: larger than 1 MB"},
  };
  tmp.sub("c");
  for (const auto& c : cases) {
    EXPECT_EQ(run_install(with(c.args), &out, tmp.path), 2) << out;
    EXPECT_NE(out.find(c.error), std::string::npos) << c.error << "\n" << out;
    EXPECT_FALSE(host_exists(at("log"))) << c.error;
  }
}

}  // namespace
