// driver_test.cpp - the walk over the disk lists, and the @FINISH block.
#include "pass_fixture.h"
#include "fault.h"
#include "dosbox.h"

namespace {

// Builds the whole text of the error window: unexpected("2", "@NAMES") gives Line: 2 Syntax Error:
// "@NAMES" was not expected, inside what fatal_msg() adds.
std::string unexpected(const std::string& line, const std::string& text) {
  return fatal_msg("Line: " + line + " Syntax Error: \"" + text + "\" was not expected");
}
std::string expected(const std::string& line, const std::string& text) {
  return fatal_msg("Line: " + line + " Syntax Error: \"" + text + "\" expected but not found");
}

struct driver_test : pass_test {
  // Writes A:\INSTALL.DAT and remembers where the text after @FINISH starts.
  void script(const std::string& text) {
    put('A', "INSTALL.DAT", text);
    size_t at = text.find("@FINISH");
    // The 7 is the length of "@FINISH", so a script that begins with it gives 7. The value 0 is
    // free to mean that there is no block.
    finish_pos = at == std::string::npos ? 0 : uint32_t(at + 7);
    init_source();
    // A test may call script() more than once, so the reader must not go on from the text or token
    // of the script before.
    token_reset();
  }
  // Row r of the screen at key wait k, trailing blanks removed.
  std::string row(size_t k, int r) {
    // at() throws if there was no key wait k. Row r must exist on that screen, as the loop below
    // steps over r line ends to reach it.
    const std::string& s = screens.at(k);
    size_t at = 0;
    for (int i = 0; i < r; i++) at = s.find('\n', at) + 1;
    return s.substr(at, s.find('\n', at) - at);
  }
};

TEST_F(driver_test, WalksEveryDiskAndAsksOnlyForDisksWithFiles) {
  disk_id('A', "Disk 1");
  put('A', "ONE.TXT", "one");
  put('A', "DATA.LIF", stored_member("M.TXT", "member"));
  disk_rec* d1 = disk("Disk 1");
  file(d1, "ONE.TXT");
  file_rec* lib = file(d1, "DATA.LIF", KIND_LIBRARY);
  file(d1, "M.TXT", KIND_MEMBER, "SUB\\M.TXT", lib);
  disk_rec* d2 = disk("Disk 2");
  // A library with no members gives nothing to copy, so Disk 2 must not be asked for. The empty
  // waits below prove it.
  file(d2, "OTHER.LIF", KIND_LIBRARY);  // every member left out
  install_files(&p);
  EXPECT_TRUE(waits.empty()) << all_waits();
  EXPECT_EQ(get('C', "APP/ONE.TXT"), "one");
  EXPECT_EQ(get('C', "APP/SUB/M.TXT"), "member");
}

TEST_F(driver_test, NoFinishBlockDoesNothing) {
  script("@DEFINEPROJECT @ENDPROJECT\n");
  // Leaves a mark on the screen that would vanish if finish() cleared it or reset the video mode.
  vputs("still here");
  finish(&p);
  EXPECT_TRUE(contains(screen_text(), "still here")) << "no video reset";
  EXPECT_FALSE(ram.released) << "no memory release";
}

TEST_F(driver_test, EchoesTextWithValues) {
  p.out_drive = 'D';
  // A keyword ends at the first character that cannot belong to it, so "!" and ":" stay as text.
  // @@ prints one @. A comment prints as one blank, which with the blanks on either side of it
  // makes three before "end". The line feed after @FINISH is echoed too, so the text stands on row
  // 1.
  script("@FINISH\nName: @NAME! v@VERSION in @INDRIVE: out @OUTDRIVE: dir @SUBDIR mail@@x /* gone */ end\n"
         "@PAUSE@ENDFINISH\n");
  give({"x"});
  finish(&p);
  ASSERT_EQ(screens.size(), 1u);
  EXPECT_EQ(row(0, 1), "Name: Prod! v1.0 in A: out D: dir \\APP\\ mail@x   end");
  EXPECT_EQ(row(0, 3), "Press any key to continue ...");
  EXPECT_TRUE(ram.released) << "the RAM buffer is released before the block";
  EXPECT_FALSE(lz_allocated());
  EXPECT_EQ(screen_text(), std::string(24, '\n')) << "@ENDFINISH clears the screen";
}

TEST_F(driver_test, ClsAndPauseWithEscContinue) {
  // The lower case @cls shows that keywords ignore case.
  script("@FINISH\nbefore\n@cls\nafter\n@PAUSE\nnext\n@PAUSE@ENDFINISH");
  give({"{Esc}", "x"});
  finish(&p);
  ASSERT_EQ(screens.size(), 2u);
  EXPECT_FALSE(contains(screens[0], "before"));
  EXPECT_TRUE(contains(screens[0], "after"));
  EXPECT_TRUE(contains(screens[1], "next")) << "Esc at @PAUSE goes on";
}

TEST_F(driver_test, ChdirAndChdrive) {
  put('C', "APP/SUB/X", "x");
  script("@FINISH @CHDRIVE C @CHDIR \"c:\\\\app\\\\sub\\\\\" @ENDFINISH");
  finish(&p);
  char cwd[80];
  // dos_getdrive() counts from 0 for A, so 2 is C. dos_getcwd() takes 0 for the current drive and
  // counts from 1 for A, so 3 is C.
  EXPECT_EQ(dos_getdrive(), 2);
  ASSERT_EQ(dos_getcwd(0, cwd, sizeof cwd), 0);
  EXPECT_EQ(std::string(cwd), "APP\\SUB");
  // @CHDIR comes first, while C is still the current drive from the block above, so it is C's
  // directory that becomes the root.
  script("@FINISH @CHDIR \"\\\\\" @CHDRIVE @INDRIVE @ENDFINISH");
  finish(&p);
  EXPECT_EQ(dos_getdrive(), 0);
  ASSERT_EQ(dos_getcwd(3, cwd, sizeof cwd), 0);
  EXPECT_EQ(std::string(cwd), "") << "a lone backslash makes the root current";
}

TEST_F(driver_test, ExecuteThatCannotStartWaitsAndGoesOn) {
  // No DOSBox to start it in: DOSBox itself may run a damaged program until
  // its time is up rather than refuse it.
  dosbox_set_program(std::string(::testing::TempDir()) + "/no-dosbox-here");
  put('C', "TOOLS/SETUP.EXE", "MZ");
  // The script names SETUP without directory or extension, so PATH is what leads to C:\TOOLS.
  machine_set_env("PATH", "C:\\TOOLS");
  script("@FINISH\n@EXECUTE \"SETUP\", \"/Q\"\nafter\n@PAUSE@ENDFINISH");
  // One key is for the wait after the failed start and one for @PAUSE.
  give({"x", "x"});
  finish(&p);
  // Put back before the ASSERT, which would leave the function at once and pass the setting on to
  // later tests.
  dosbox_set_program("");
  ASSERT_EQ(screens.size(), 2u);
  EXPECT_TRUE(contains(screens[1], "after"));
}

struct finish_error {
  std::string body;     // text after @FINISH
  std::string message;  // the error window
};

TEST_F(driver_test, Errors) {
  const finish_error cases[] = {
      {"\nline one\nline two", unexpected("2", "end of file")},
      {"\n@NAMES\n@ENDFINISH", unexpected("2", "@NAMES")},  // the line feed after it is read
      {" @FILE @ENDFINISH", unexpected("0", "@FILE")},
      {" @SYSTEM @ENDFINISH", expected("0", "\"")},
      {" @SYSTEM \"open", expected("0", "an operating system command string")},
      {" @SYSTEM \"" + std::string(124, 'x') + "\" @ENDFINISH", fatal_msg("Unable to execute @System command")},
      {" @EXECUTE \"A.EXE\" \"x\" @ENDFINISH", expected("0", ",")},
      {" @EXECUTE \"A.EXE\", \"x", expected("0", "an operating system command string")},
      {" @CHDIR \"x", expected("0", "a directory")},
      {" @CHDRIVE @OUTDRIVE2 @ENDFINISH", expected("0", "a drive letter")},
      {" @CHDRIVE @FILE @ENDFINISH", unexpected("0", "@FILE")},
      {" @OUTDRIVE", fatal_msg("@OutDrive is not known: finish")},
      {"\n\n @VERSION", fatal_msg("@Version is not known: finish")},
      {" @NAME", fatal_msg("@Name is not known: finish")},
      {" @SUBDIR", fatal_msg("@Subdir is not known: finish")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    start();
    // With these four fields unset, @OUTDRIVE, @VERSION, @NAME and @SUBDIR have no value and must
    // end in their own errors.
    p.out_drive = 0;
    p.version = nullptr;
    p.name = nullptr;
    p.subdir = nullptr;
    script("@DEFINEPROJECT\n@ENDPROJECT\n@FINISH" + c.body);
    EXPECT_EQ(ends([&] { finish(&p); }), c.message);
  }
}

TEST_F(driver_test, FailedSeekToTheBlockIsFatal) {
  script("@DEFINEPROJECT\n@ENDPROJECT\n@FINISH closing words @ENDFINISH\n");
  // Seeks made so far are counted, so one more than that number is the next seek, the one finish()
  // makes to reach the block.
  fault_add(fault_class::seek, fault_count(fault_class::seek) + 1, fault_kind::fail);
  EXPECT_EQ(ends([&] { finish(&p); }), fatal_msg("Unable to reopen script file \"INSTALL.DAT\""));
  for (const std::string& s : screens) EXPECT_FALSE(contains(s, "closing words")) << "nothing of the block echoed";
}

TEST_F(driver_test, MissingEndfinishEchoesTheTextFirst) {
  script("@FINISH\nthe closing words");
  // The message itself is checked in Errors; here only the screen matters. The last line has no
  // line feed and must still be shown before the error.
  ends([&] { finish(&p); });
  ASSERT_FALSE(screens.empty());
  EXPECT_TRUE(contains(screens.back(), "the closing words"));
}

}  // namespace
