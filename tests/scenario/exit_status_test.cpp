// exit_status_test.cpp - what the exit status says: always 1 once the
// installer ran (its own rule), and with --exit-status the outcome: 0
// completed, 1 not completed, 2 nothing ran, 3 completed with an output
// that could not be written.
#include "install_run.h"
#include "dosbox.h"

namespace {

// Installs a small product from drive A to drive C under scripted keys and checks the process's
// exit status against the screen, the error output and the log. SetUp lays out the disk once per
// test; a script is then written into INSTALL.DAT, options go into extra, and run() plays the
// keys. The fixture's state outlives a run, so extra and the script stay in force until a test
// replaces them.
struct exit_status : install_run {
  void SetUp() override {
    dir("d1");
    source("d1/README.TXT", "Thank you for installing.\r\n");
    source("d1/GO.BAT", "@ECHO the product starts\r\n");
    pack({"diskid", "@d1", "Prod", "1.0", "Disk 1"});
    drive('A', "d1");
    drive('C', "c");
  }
  // finish is pasted in as it stands, so it must end with its own newline, or @ENDFINISH would
  // join its last line. Each call replaces the whole INSTALL.DAT, which lets one test go through
  // several closing blocks.
  void script(const std::string& finish) {
    write_file(path("d1/INSTALL.DAT"),
               "@DefineProject @Name = \"Prod\" @Version = \"1.0\" @OutDrive = C @SubDir = \"\\\\APP\"\n"
               "@EndProject\n"
               "@DefineDisk @Label = \"Disk 1\" @File README.TXT @File GO.BAT @EndDisk\n"
               "@FINISH\n" + finish + "@ENDFINISH\n");
  }
};

TEST_F(exit_status, TheStatusTellsTheOutcomeOnlyWhenAskedTo) {
  struct row {
    const char* name;
    std::string finish;  // the @FINISH block's content
    std::string keys;
    std::vector<std::string> outputs;  // further options: outputs that may fail
    int plain;  // status without --exit-status
    int told;   // status with it
    const char* seen = "";  // a text the run shows on a screen
  };
  // This Linux device opens normally but fails every write with ENOSPC, hence the "No space left
  // on device" expected below.
  const std::string full = "/dev/full";
  const row rows[] = {
      {"completed", "done\n", "x{Enter}x", {}, 1, 0},
      {"completed, the final notice answered by Esc", "done\n", "x{Enter}{Esc}", {}, 1, 0},
      {"completed, the keys run out at the final notice", "done\n", "x{Enter}", {}, 1, 0},
      {"Esc at the title box", "done\n", "{Esc}", {}, 1, 1},
      {"Ctrl-Break answered Yes", "done\n", "x{Break}y", {}, 1, 1, "Do you wish to terminate installation (Y/N)?"},
      {"a fatal error in the closing block", "@SYSTEM\n", "x{Enter}{Esc}", {}, 1, 1, "Syntax Error"},
      {"handed over to a batch file", "@EXECUTE \"C:\\\\APP\\\\GO.BAT\", \"\"\nnot after it\n", "x{Enter}", {},
       0, 0, "the product starts"},
      {"completed, the log cannot be written", "done\n", "x{Enter}x", {"--log", full}, 1, 3},
      {"completed, the record cannot be written", "done\n", "x{Enter}x", {"--record", full}, 1, 3},
      {"stopped, the log cannot be written", "done\n", "{Esc}", {"--log", full}, 1, 1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    script(r.finish);
    for (bool told : {false, true}) {
      // A fresh copy on each pass, so that neither --exit-status nor another row's outputs carry
      // over.
      extra = r.outputs;
      if (told) extra.push_back("--exit-status");
      EXPECT_EQ(run(r.keys), told ? r.told : r.plain) << out << all();
      EXPECT_TRUE(any(r.seen)) << all();
      bool handed_over = r.finish.find("@EXECUTE") != std::string::npos;
      // The outcome is read from told: 0 and 3 both mean completed, so the row with told 3 must
      // still show the notice. The batch row also has told 0, but control leaves the installer
      // before the notice.
      EXPECT_EQ(any("Installation complete.  No fatal error detected."), !handed_over && r.told != 1) << all();
      // A log that cannot be written says so in one line, with or without the option.
      bool unwritable = !r.outputs.empty();
      // substr(2) drops the dashes, so "--record" is looked for as "cannot write the record
      // /dev/full". Rows without outputs look for the log's line and must not find it.
      EXPECT_EQ(out.find(": cannot write the " + std::string(unwritable ? r.outputs[0].substr(2) : "log") + " " +
                         full + ": No space left on device\n") != std::string::npos,
                unwritable)
          << out;
    }
  }
  // A screen log that cannot be written: the installation completes unseen.
  script("done\n");
  // Stays set for both runs below, so they are judged by status and out alone, not by screen
  // texts.
  screen_to = full;
  extra = {"--exit-status"};
  EXPECT_EQ(run("x{Enter}x"), 3) << out;
  EXPECT_NE(out.find("cannot write the screen log /dev/full: No space left on device\n"), std::string::npos) << out;
  extra = {};
  EXPECT_EQ(run("x{Enter}x"), 1) << out;
}

TEST_F(exit_status, TheLogEndsWithTheStatusTheProcessEndsWith) {
  script("@EXECUTE \"C:\\\\APP\\\\GO.BAT\", \"\"\n");
  extra = {"--log", path("install.log"), "--exit-status"};
  EXPECT_EQ(run("x{Enter}"), 0) << out;
  std::vector<std::string> lines = lines_of(read_file(path("install.log")));
  // Must stop the test here: with fewer than two lines, size() - 2 would wrap round to a huge
  // index.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "end: handed over to C:\\APP\\GO.BAT, which ended with status 0");
  EXPECT_EQ(lines.back(), "exit: status 0");
  // extra is unchanged, so this run has the same log path and --exit-status.
  script("done\n");
  EXPECT_EQ(run("{Esc}"), 1);
  EXPECT_EQ(lines_of(read_file(path("install.log"))).back(), "exit: status 1");
}

// No INSTALL.DAT is written here; the status must come from the bad arguments or keys file alone.
TEST_F(exit_status, NothingRanIsTwo) {
  write_file(path("bad.keys"), "{Frobnicate}");
  const std::vector<std::string> cases[] = {
      {"--exit-status", "--frobnicate"},
      {"--exit-status=yes"},
      {"--exit-status", "--keys", path("bad.keys")},
      {"--exit-status", "--keys", path("no-such-keys")},
  };
  for (const auto& args : cases) EXPECT_EQ(run_install(args, &out), 2) << args.back() << "\n" << out;
}

TEST_F(exit_status, AProgramThatTakesOverEndsWithItsOwnStatusUnlessAsked) {
  if (!dosbox_available()) GTEST_SKIP() << missing_tool("dosbox");
  if (std::string why = dosbox_sandbox_fault(); !why.empty()) GTEST_SKIP() << "no sandbox can be made here: " << why;
  // A .COM program that exits with 7: mov ax,4C07h; int 21h.
  source("d1/SEVEN.COM", std::string("\xB8\x07\x4C\xCD\x21", 5));
  // Written out in full because script() lists other files on the disk. @EXECUTE names SEVEN
  // without its extension, while the log below must give SEVEN.COM.
  write_file(path("d1/INSTALL.DAT"),
             "@DefineProject @Name = \"Prod\" @Version = \"1.0\" @OutDrive = C @SubDir = \"\\\\APP\"\n"
             "@EndProject\n"
             "@DefineDisk @Label = \"Disk 1\" @File SEVEN.COM @EndDisk\n"
             "@FINISH\n@EXECUTE \"C:\\\\APP\\\\SEVEN\", \"\"\n@ENDFINISH\n");
  // Without the option the program's 7 passes through; with it the hand-over counts as completed,
  // giving 0, and the 7 is found in the log.
  EXPECT_EQ(run("x{Enter}"), 7) << out;
  extra = {"--log", path("install.log"), "--exit-status"};
  EXPECT_EQ(run("x{Enter}"), 0) << out;
  std::string log = read_file(path("install.log"));
  EXPECT_NE(log.find("end: handed over to C:\\APP\\SEVEN.COM, which ended with status 7\n"), std::string::npos)
      << log;
}

}  // namespace
