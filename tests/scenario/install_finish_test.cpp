// install_finish_test.cpp - the @FINISH block at the end of a real run.
#include "install_run.h"

namespace {

// SetUp packs a disk holding one file. A test then calls script() with the tail of the install
// script, and run() plays the keys and fills shots. Because shots are in time order, the tests
// compare the indexes that find() returns to check what came before what.
struct finish_block : install_run {
  void SetUp() override {
    dir("d1");
    source("d1/README.TXT", "read me\r\n");
    pack({"diskid", "@d1", "Prod", "1.0", "Disk 1"});
    drive('A', "d1");
    drive('C', "c");
  }
  void script(const std::string& tail) {
    write_file(path("d1/INSTALL.DAT"),
               "@DefineProject @Name = \"Prod\" @Version = \"1.0\" @OutDrive = C @SubDir = \"\\\\APP\"\n"
               "@EndProject\n"
               "@DefineDisk @Label = \"Disk 1\" @File README.TXT @EndDisk\n" + tail);
  }
};

TEST_F(finish_block, TextIsEchoedWithValuesAndPauseGoesOnAfterEsc) {
  // Covers a doubled @ that prints as one, a keyword in lower case, and @SUBDIR, which comes out
  // with a closing backslash the script did not give.
  script("@FINISH\nInstalled @NAME @VERSION into @OUTDRIVE:@SUBDIR, mail@@example, @name!\n"
         "@PAUSE\nafter the pause\n@PAUSE@ENDFINISH\n");
  // Esc answers the first @PAUSE, the next x the second one, and the last x the completion screen.
  EXPECT_EQ(run("x{Enter}{Esc}xx"), 1);
  int first = find("Installed Prod");
  // Has to stop the test here, since -1 would be used as an index into shots.
  ASSERT_GE(first, 0) << all();
  const screen_shot& s = shots[size_t(first)];
  EXPECT_TRUE(s.shows("Installed Prod 1.0 into C:\\APP\\, mail@example, Prod!")) << s.text;
  EXPECT_TRUE(s.shows("Press any key to continue ..."));
  EXPECT_FALSE(s.shows("Installing Prod")) << "the user's screen is back, cleared";
  int second = find("after the pause", first + 1);
  // find() gives -1 for missing text, so this fails on absent text as well as on wrong order.
  EXPECT_GT(second, first) << "Esc at @PAUSE continues the block";
  EXPECT_GT(find("Installation complete.  No fatal error detected.", second), second);
  EXPECT_EQ(read_file(path("c/APP/README.TXT")), "read me\r\n");
}

TEST_F(finish_block, ErrorsCountLinesFromTheFinishKeyword) {
  // Ten lines stand before @FINISH; the error counts from its line.
  script("\n\n\n\n\n\n\n@FINISH\nsome text\n@BOGUS");
  EXPECT_EQ(run("x{Enter}{Esc}x"), 1);
  EXPECT_TRUE(any("Line: 2 Syntax Error: \"@BOGUS\" was not expected")) << all();
}

TEST_F(finish_block, MissingEndfinishEchoesThenEndOfFileError) {
  script("@FINISH\nthe closing words\n");
  EXPECT_EQ(run("x{Enter}{Esc}x"), 1);
  int err = find("\"end of file\" was not expected");
  ASSERT_GE(err, 0) << all();
  EXPECT_TRUE(shots[size_t(err)].shows("Line: 2 Syntax Error:"));
  EXPECT_TRUE(shots[size_t(err)].shows("the closing words"));
  EXPECT_FALSE(any("Installation complete."));
}

TEST_F(finish_block, NoFinishBlockLeavesTheWorkingArea) {
  script("");
  EXPECT_EQ(run("x{Enter}x"), 1);
  int done = find("Installation complete.  No fatal error detected.");
  ASSERT_GE(done, 0) << all();
  EXPECT_TRUE(shots[size_t(done)].shows("Installing Prod - Please Wait . . .")) << "no video reset";
}

TEST_F(finish_block, CommandsThatCannotStart) {
  // A program that is nowhere: @EXECUTE waits for a key and the block goes
  // on; a @SYSTEM command longer than a command tail holds cannot be handed
  // to the command processor at all.
  script("@FINISH\n@EXECUTE \"PROG.EXE\", \"/Q\"\nstill here\n@PAUSE\n@SYSTEM \"" + std::string(124, 'x') +
         "\"\n@ENDFINISH\n");
  // After Enter, one x answers the failed @EXECUTE, one the @PAUSE, and Esc the @SYSTEM error.
  EXPECT_EQ(run("x{Enter}xx{Esc}x"), 1);
  int still = find("still here");
  ASSERT_GE(still, 0) << all();
  EXPECT_GT(find("Unable to execute @System command", still), still);
  EXPECT_FALSE(any("Installation complete."));
}

}  // namespace

namespace {

// A dry run lists the closing block, text and commands, and runs none of
// it: no command, no program, no pause.
TEST_F(finish_block, ADryRunListsTheBlockAndRunsNothing) {
  script("@FINISH\nInstalled @NAME into @OUTDRIVE:@SUBDIR\n@PAUSE\n@CHDRIVE @OUTDRIVE\n@CHDIR \"\\\\APP\"\n"
         "@SYSTEM \"DEL README.TXT\"\n@EXECUTE \"README.TXT\", \"/X\"\nthe end\n@ENDFINISH\n");
  extra = {"--dry-run"};
  // The same keys as for a script with no block, so a real pause would run short of them.
  EXPECT_EQ(run("x{Enter}x"), 1);
  EXPECT_FALSE(any("Installed Prod")) << "listed, not shown\n" << all();
  EXPECT_TRUE(any("Installation complete.  No fatal error detected.")) << all();
  // Matched as one piece, so order counts too. The bare "finish:" lines are the line ends left
  // after @FINISH and after each command.
  const std::string listing =
      "finish: the closing block, listed and not run:\n"
      "finish:\n"
      "finish: Installed Prod into C:\\APP\\\n"
      "finish: @PAUSE (no key is waited for)\n"
      "finish:\n"
      "finish: @CHDRIVE C: (not run)\n"
      "finish:\n"
      "finish: @CHDIR \"\\APP\" (not run)\n"
      "finish:\n"
      "finish: @SYSTEM \"DEL README.TXT\" (not run)\n"
      "finish:\n"
      "finish: @EXECUTE \"README.TXT\", \"/X\" (not run)\n"
      "finish:\n"
      "finish: the end\n"
      "dry run: the run completed\n";
  EXPECT_NE(out.find(listing), std::string::npos) << out;
  EXPECT_FALSE(host_exists(path("c/APP")));
}

}  // namespace
