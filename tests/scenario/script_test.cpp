// script_test.cpp - INSTALL.DAT as the real binary finds, reads and compiles
// it: the current directory, the fall-back to A:, the disk request and its
// loop; the syntax errors with their line numbers, the order errors, and what
// the project block's statements do to the run.
#include "install_run.h"

namespace {

const char* const end_line = "INSTALL Terminated.  Returning to Operating System...";
const char* const project = "@DefineProject @Name = \"Prod\" @Version = \"1.0\" @OutDrive = C @EndProject\n";
const char* const disk = "@DefineDisk @Label = \"Disk 1\" @File README.TXT @EndDisk\n";

// A script whose welcome screen tells which copy it is and the input drive.
std::string telling(const std::string& who) {
  // The text names the copy and @INDRIVE the drive it came from, so one screen shows both. @PAUSE
  // makes the program wait for a key there, which puts the screen into the log.
  return std::string(project) + "@Welcome @CLS\nScript of " + who + ", read from @INDRIVE:@PAUSE @EndWelcome\n" + disk;
}

// The drive letter is the one part that varies. The tests compare the window's lines with these
// exactly, so a change of wording in the program has to be made here too.
const std::vector<std::string> request_lines(char drive) {
  return {"To continue with the installation, please",
          std::string("place Master Distribution Disk 1 in drive ") + drive + ":",
          "Press the [Esc] key to abort, any other key to continue..."};
}

// Makes one string of the lines, which a failed comparison prints readably. The brackets keep
// empty lines and blanks at the ends visible: "a" and "" become "[a]", "[]".
std::string join(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += "[" + l + "]\n";
  return s;
}

// Makes the directories but no script, so each test decides where INSTALL.DAT lies. The directory
// "empty" serves as a wrong disk.
struct finding : install_run {
  void SetUp() override {
    dir("a/DIST");
    dir("c/SETUP");
    dir("d");
    dir("empty");
  }
  // The copy's text is its own directory name, which lets a screen prove which copy was read.
  void script(const std::string& where) { write_file(path(where + "/INSTALL.DAT"), telling(where)); }
};

TEST_F(finding, ScriptIsReadFromTheCurrentDirectoryOrOnceFromA) {
  const struct {
    const char* cwd;                    // host directory the program starts in
    std::vector<const char*> scripts;   // where copies of the script lie
    const char* shown;
  } cases[] = {
      {"c/SETUP", {"c/SETUP", "a"}, "Script of c/SETUP, read from C:"},
      {"a/DIST", {"a/DIST", "a"}, "Script of a/DIST, read from A:"},
      {"d", {"d", "a"}, "Script of d, read from D:"},
      {"", {"a"}, "Script of a, read from A:"},         // outside every medium: A: is current
      {"c/SETUP", {"a"}, "Script of a, read from A:"},  // not found on C:: silently A:\INSTALL.DAT
      {"c", {"a/DIST", "a"}, "Script of a, read from A:"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.cwd) + " -> " + k.shown);
    // The cases share one directory tree, so a script left by the case before could be found
    // instead of the expected one. Removing a file that does not exist is no error.
    for (const char* w : {"a", "a/DIST", "c/SETUP", "d"}) std::filesystem::remove(path(std::string(w) + "/INSTALL.DAT"));
    for (const char* s : k.scripts) script(s);
    // drive() adds to the list, so without this the drives of the earlier cases would pile up as
    // further media.
    drives.clear();
    drive('A', "a");
    drive('C', "c");
    drive('D', "d");
    cwd = k.cwd;
    // One key for the title, Esc at the script's @PAUSE, and one for the notice that the
    // installation was aborted.
    EXPECT_EQ(run("x{Esc}x"), 1);
    ASSERT_GE(shots.size(), 2u) << out;
    // The screen at the second key wait. Had the program asked for a disk first, the request would
    // stand here instead of the welcome text.
    EXPECT_TRUE(shots[1].shows(k.shown)) << all();
    EXPECT_FALSE(any("To continue with the installation")) << "found without asking";
    EXPECT_TRUE(any("Installation aborted")) << "Esc at @PAUSE";
    EXPECT_NE(out.find(end_line), std::string::npos);
  }
}

TEST_F(finding, DiskRequestNamesTheDriveAndEscAborts) {
  const struct {
    const char* name;
    const char* cwd;
    const char* before;  // machine actions before the title key
    const char* error;   // the critical error heading the request, or ""
    char drive;          // the drive the request names
  } cases[] = {
      {"A: without a script", "", "", "", 'A'},
      {"C:\\SETUP without a script, nor on A:", "c/SETUP", "", "", 'A'},
      {"A: not ready", "", "{eject A}", "Disk Error on Drive A: Drive not ready", 'A'},
      {"C: not ready: no fall-back to A:", "c", "{eject C}", "Disk Error on Drive C: Drive not ready", 'C'},
  };
  script("a/DIST");  // never looked at: not where the program starts
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    drives.clear();
    drive('A', "a");
    drive('C', "c");
    cwd = k.cwd;
    std::vector<std::string> want;
    // A critical error stands above the request with an empty line between them, so the window has
    // five lines instead of three.
    if (*k.error) want = {k.error, ""};
    for (const auto& l : request_lines(k.drive)) want.push_back(l);
    // The eject comes before the title key, so the drive is already empty when the program looks
    // for the script.
    EXPECT_EQ(run(std::string(k.before) + "x{Esc}x"), 1);
    // Title, request and abort notice; the indexes below need all three.
    ASSERT_GE(shots.size(), 3u) << all();
    // The first key wait after the title is already the request: the
    // fall-back before it asks nothing.
    EXPECT_EQ(join(shots[1].window_lines()), join(want)) << shots[1].text;
    EXPECT_TRUE(shots[1].shows("PRESS ANY KEY"));
    EXPECT_TRUE(shots[2].shows("Installation aborted")) << shots[2].text;
    EXPECT_TRUE(shots[2].shows("Press any key ..."));
    EXPECT_NE(out.find(end_line), std::string::npos);
  }
}

TEST_F(finding, DiskRequestRepeatsUntilTheScriptIsThere) {
  // This copy serves the second half. In the first half the requests name A: although it is there.
  script("c");
  // Two calls for the same letter give A: two media. The empty one is in first, and {insert A 2}
  // changes to the one with the script.
  drive('A', "empty");
  drive('A', "a");
  drive('C', "c");
  write_file(path("a/INSTALL.DAT"), telling("the second disk"));
  // Title; a key with the wrong disk still in; the right one, a key; Esc at @PAUSE.
  EXPECT_EQ(run("xy{insert A 2}y{Esc}x"), 1);
  ASSERT_GE(shots.size(), 4u) << all();
  EXPECT_EQ(join(shots[1].window_lines()), join(request_lines('A')));
  // The same request word for word: a key with the wrong disk still in leads back to it and does
  // not end the run.
  EXPECT_EQ(join(shots[2].window_lines()), join(request_lines('A')));
  EXPECT_TRUE(shots[3].shows("Script of the second disk, read from A:")) << shots[3].text;

  // The second half does the same for a drive that is not ready: C: is ejected before the title
  // key, then its one medium is put back, and the next key makes the program try again.
  drives.clear();
  drive('A', "a");
  drive('C', "c");
  cwd = "c";
  EXPECT_EQ(run("{eject C}x{insert C 1}y{Esc}x"), 1);
  ASSERT_GE(shots.size(), 3u) << all();
  EXPECT_TRUE(shots[1].shows("Disk Error on Drive C: Drive not ready")) << shots[1].text;
  // Read from C:, the drive the request was about; the retry does not move on to A:.
  EXPECT_TRUE(shots[2].shows("Script of c, read from C:")) << shots[2].text;
}

// The installation pass needs a distribution disk in A: and a hard disk C:.
struct compiling : install_run {
  void SetUp() override {
    dir("a");
    dir("c");
    source("a/README.TXT", "read me\r\n");
    // The three lines of the disk's label repeat the @Name, @Version and @Label of the scripts
    // `project` and `disk`. Changing one of them means changing the other.
    write_file(path("a/DISK.ID"), "Prod\r\n1.0\r\nDisk 1\r\n");
    drive('A', "a");
    drive('C', "c");
  }
  void script(const std::string& text) { write_file(path("a/INSTALL.DAT"), text); }
};

std::string lines_of(int n) {
  std::string s;
  for (int i = 0; i < n; i++) s += "/* filler line " + std::to_string(i) + " */\r\n";
  return s;
}

TEST_F(compiling, SyntaxErrorShowsItsSentenceAndLine) {
  const std::string crlf_project = "@DefineProject\r\n @Name = \"Prod\"\r\n @Version = \"1.0\"\r\n @OutDrive = C\r\n@EndProject\r\n";
  const struct {
    std::string script, message;
  } cases[] = {
      {"", "Line: 1 Syntax Error: \"@Disk\" expected but not found"},
      {project, "Line: 2 Syntax Error: \"@Disk\" expected but not found"},
      {"@DefineProject\n @Name = \"Prod\"\n @Version = \"1.0\"\n @OutDrive = C\n@EndProject\n",
       "Line: 6 Syntax Error: \"@Disk\" expected but not found"},
      {crlf_project, "Line: 6 Syntax Error: \"@Disk\" expected but not found"},
      {std::string(project) + "@Finish @EndFinish\n" + disk, "Line: 2 Syntax Error: \"@Disk\" expected but not found"},
      {"\r\n\r\nHello world\r\n", "Line: 3 Syntax Error: \"Hello\" was not expected"},
      {std::string(project) + "\n/* a note\nthat never ends\n", "Line: 5 Syntax Error: \"*/\" expected but not found"},
      {std::string(project) + disk + "@File README.TXT\n", "Line: 3 Syntax Error: \"@FILE\" was not expected"},
      {std::string(project) + lines_of(120) + disk + "oops here\r\n",
       "Line: 123 Syntax Error: \"oops\" was not expected"},  // past the first 1024-byte block
      {"\n@FILE1 x", "Line: 2 Syntax Error: \"@FILE1\" was not expected"},
      {"@ README.TXT", "Line: 1 Syntax Error: \"@\" was not expected"},
      {"ab%d%s%n%%x here\n", "Line: 1 Syntax Error: \"ab%d%s%n%%x\" was not expected"},
      {"@DefineProject\n @Name = \"a\\xb\"\n", "Line: 2 Syntax Error: \"character following \\\" was not expected"},
      {"@DefineProject\n @Name \"x\"", "Line: 2 Syntax Error: \"=\" expected but not found"},
      {"@DefineProject\n @InDrive = 1 @EndProject", "Line: 2 Syntax Error: \"a drive letter\" expected but not found"},
      {"@DefineProject\n @Requires = 360K @EndProject", "Line: 2 Syntax Error: \"a number\" expected but not found"},
      {"@DefineProject\n @Requires @Verify @EndProject", "Line: 2 Syntax Error: \"@VERIFY\" was not expected"},
      {"@DefineProject\n @Subdir = @Version \"x\"", "Line: 2 Syntax Error: \"@VERSION\" was not expected"},
      {"@DefineProject\n @Subdir = @Nothing% \"x\"", "Line: 2 Syntax Error: \"INVALID KEYWORD\" was not expected"},
      {"@DefineProject @Name = \"P\" @Version = \"1\"\n @EndProject ",
       "Line: 2 Syntax Error: \"@OutDrive\" expected but not found"},
      {"@DefineProject @OutDrive = C @Version = \"1\" @EndProject ",
       "Line: 1 Syntax Error: \"@Name\" expected but not found"},
      {"@DefineProject @OutDrive = C @Name = \"1\" @EndProject ",
       "Line: 1 Syntax Error: \"@Version\" expected but not found"},
      {"@DefineProject\n @Name = \"P\"\n", "Line: 3 Syntax Error: \"\" was not expected"},
      {"@DefineProject\n @Name = \"P\n", "Line: 3 Syntax Error: \"the project textual name\" expected but not found"},
      {std::string(project) + "@Welcome\ntext\n", "Line: 4 Syntax Error: \"end of file\" was not expected"},
      {std::string(project) + "@GetGroups @Set A = \"x\" @Option 1 @EndGroups\n",
       "Line: 2 Syntax Error: \"@OPTION\" was not expected"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.message);
    script(k.script);
    // One key for the title and Esc for the error window; a script that fails to compile asks
    // nothing else.
    EXPECT_EQ(run("x{Esc}"), 1);
    int at = find(" ERROR ");
    ASSERT_GE(at, 0) << all();
    // The whole window is compared, so these sentences must also fit on one row.
    EXPECT_EQ(join(shots[size_t(at)].window_lines()), join({k.message, "Press the [Esc] key..."}));
    EXPECT_NE(out.find(end_line), std::string::npos);
    EXPECT_FALSE(any("Installing Prod")) << "nothing is installed";
  }
}

// Sentences wider than a window can be on the screen (74 characters) are
// shown whole, over two rows broken at a blank, inside the window.
TEST_F(compiling, LongSentenceIsShownWhole) {
  // The sentence for @Files, for example, has 22 + 34 + 23 = 79 characters, five more than a row
  // takes. The values 7 and 100 lie just outside the ranges 8 to 255 and 1 to 99 that the messages
  // name.
  const struct {
    std::string script, message;
  } cases[] = {
      {"@DefineProject\n @Requires 0 @EndProject",
       "Line: 2 Syntax Error: \"a project file space requirement number\" expected but not found"},
      {"@DefineProject\n @Group = \"AB",
       "Line: 2 Syntax Error: \"the project default group(s)\" expected but not found"},
      {"@DefineProject\n @Subdir = @GetEnv \"TEMP",
       "Line: 2 Syntax Error: \"the environment variable name\" expected but not found"},
      {std::string(project) + "@SetConfig @Files = 7 @EndConfig\n",
       "Line: 2 Syntax Error: \"a FILES number between 8 and 255\" expected but not found"},
      {std::string(project) + "@SetConfig @Buffers = 100 @EndConfig\n",
       "Line: 2 Syntax Error: \"a BUFFERS number between 1 and 99\" expected but not found"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.message);
    script(k.script);
    EXPECT_EQ(run("x{Esc}"), 1);
    int at = find(" ERROR ");
    ASSERT_GE(at, 0) << all();
    std::vector<std::string> lines = shots[size_t(at)].window_lines();
    // Two rows of sentence and one for the key prompt; the indexes below rely on it.
    ASSERT_EQ(lines.size(), 3u) << shots[size_t(at)].text;
    EXPECT_LE(lines[0].size(), 74u);
    // The blank at the break is dropped from the screen, so it is put back to get the sentence
    // whole.
    EXPECT_EQ(lines[0] + " " + lines[1], k.message);
    EXPECT_EQ(lines[2], "Press the [Esc] key...");
  }
}

TEST_F(compiling, FatalErrorsOfTheProjectAndTheBlockOrder) {
  // Exactly 500 characters are already refused, although the message calls 500 the maximum.
  const std::string long_name(500, 'n');
  const struct {
    std::string script, message;
  } cases[] = {
      {std::string(project) + disk + "@GetGroups\nNot shown @Set A = \"x\" @EndGroups\n",
       "@GetGroups blocks must appear before any @DefineDisk blocks: compile"},
      {std::string(project) + "@DefineDisk @Label = \"D\" @File X.TXT @Group Z @EndDisk\n@GetOption\nNot shown @Option 1 = \"x\" @EndOption\n",
       "@GetOption blocks must appear before any @DefineDisk blocks: compile"},
      {"@DefineProject @Name = \"" + long_name + "\" @EndProject", "String exceeds maximum length of 500 bytes: get_str"},
      {"@DefineProject @Name = \"@SUBDIR\" @EndProject", "@SUBDIR is not defined: get_str"},
      {"@DefineProject @Name = \"@OUTDRIVE2\" @EndProject", "@OUTDRIVE is not defined: get_str"},
      {"@DefineProject @Name = \"x\" @Version = \"@NAME @VERSION\" @EndProject", "@VERSION is not defined: get_str"},
  };
  // These messages carry no line number. A name counts as defined once its statement is complete:
  // in "@NAME @VERSION" the first is accepted, and the second fails because it stands in its own
  // definition. "@OUTDRIVE2" is taken as @OUTDRIVE followed by a 2.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.message);
    script(k.script);
    EXPECT_EQ(run("x{Esc}"), 1);
    int at = find(" ERROR ");
    ASSERT_GE(at, 0) << all();
    EXPECT_EQ(join(shots[size_t(at)].window_lines()), join({k.message, "Press the [Esc] key..."}));
    // The misplaced blocks hold this text, so the order is checked before anything of the block
    // reaches the screen.
    EXPECT_FALSE(any("Not shown"));
  }
}

TEST_F(compiling, WholeScriptsThatCompile) {
  const struct {
    const char* name;
    std::string script;
  } cases[] = {
      {"ends in Ctrl-Z", std::string(project) + disk + "\x1A"},
      {"lower-case keywords", "@defineproject @name = \"Prod\" @version = \"1.0\" @outdrive = c @endproject\n"
                              "@definedisk @label = \"Disk 1\" @file readme.txt @enddisk\n"},
      {"nothing after @EndFinish is read", std::string(project) + disk + "@Finish @EndFinish\n@Oops %s garbage \"\n"},
      {"comments between blocks", "/* one */" + std::string(project) + "/* two\n*/" + disk + "/***/"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // All cases install the same file. Without the removal a later case could pass on the copy
    // left by an earlier one.
    std::filesystem::remove_all(path("c/README.TXT"));
    script(k.script);
    EXPECT_EQ(run("x{Enter}x"), 1);
    EXPECT_TRUE(any("Installation complete.  No fatal error detected.")) << all();
    // The scripts set no @SubDir, so the file lands in the root of C:. The lower-case script names
    // it readme.txt, and it still arrives under the upper-case name.
    EXPECT_EQ(read_file(path("c/README.TXT")), "read me\r\n");
  }
}

TEST_F(compiling, OutputDriveWalksDownToAnExistingDrive) {
  dir("d");
  const struct {
    const char* letter;
    std::vector<char> drives;
    const char* shown;
  } cases[] = {
      {"Z", {'A', 'C', 'D'}, "Output on D:"},
      {"d", {'A', 'C', 'D'}, "Output on D:"},
      {"B", {'A', 'C', 'D'}, "Output on A:"},
      {"F", {'A', 'C'}, "Output on C:"},
  };
  // The drive taken is the nearest existing one at or below the letter asked for: Z goes down to
  // D, F to C where there is no D, and B to A because C lies above it. A lower-case d is the same
  // as D.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.letter);
    drives.clear();
    for (char d : k.drives) drive(d, d == 'A' ? "a" : d == 'C' ? "c" : "d");
    // @OUTDRIVE in the welcome text shows the drive after the walk, and Esc at @PAUSE ends the run
    // before anything is copied.
    script(std::string("@DefineProject @Name = \"Prod\" @Version = \"1.0\" @OutDrive = ") + k.letter +
           " @EndProject\n@Welcome @CLS\nOutput on @OUTDRIVE:@PAUSE @EndWelcome\n" + disk);
    EXPECT_EQ(run("x{Esc}x"), 1);
    EXPECT_TRUE(any(k.shown)) << all();
    EXPECT_FALSE(any("Invalid output drive letter")) << "walked down without a message";
  }
}

TEST_F(compiling, NoExistingDriveAtOrBelowTheOutputDrive) {
  // The script on C:, so A: need not exist.
  drives.clear();
  // B is asked for, and neither B: nor A: exists. C: and D: lie above it and must not be taken.
  drive('C', "c");
  drive('D', "a");
  write_file(path("c/INSTALL.DAT"),
             "@DefineProject @Name = \"Prod\" @Version = \"1.0\" @OutDrive = B @EndProject\n" + std::string(disk));
  // Starting on C: lets the script be found without A:, so the run gets as far as the drive check.
  cwd = "c";
  EXPECT_EQ(run("x{Esc}"), 1);
  int at = find(" ERROR ");
  ASSERT_GE(at, 0) << all();
  EXPECT_EQ(join(shots[size_t(at)].window_lines()), join({"Invalid output drive letter", "Press the [Esc] key..."}));
}

TEST_F(compiling, RequiresHardDiskMeansAHardDisk) {
  // Even on a diskette-sized C: no disk-type question, no working disks.
  drives = {"A=" + dir("a"), "C=" + dir("c") + ",size=1440K"};
  script("@DefineProject @Name = \"Prod\" @Version = \"1.0\" @OutDrive = C @SubDir = \"APP\"\n"
         " @Requires @HardDisk\n@EndProject\n" + std::string(disk));
  EXPECT_EQ(run("xx"), 1);
  EXPECT_FALSE(any("Please select the output disk type:")) << all();
  EXPECT_FALSE(any("Working Disk"));
  EXPECT_TRUE(any("Installation complete.  No fatal error detected."));
  // "APP" without a leading backslash still becomes a directory under the root.
  EXPECT_EQ(read_file(path("c/APP/README.TXT")), "read me\r\n");
  EXPECT_FALSE(host_exists(path("c/DISK.ID"))) << "a hard disk gets no working-disk label";
}

TEST_F(compiling, RequiresAskedForSpaceIsChecked) {
  // C: is smaller than the 360K the script asks for, while the file itself has 9 bytes and would
  // fit. The refusal can therefore come from the declared figure alone.
  drives = {"A=" + dir("a"), "C=" + dir("c") + ",size=300K"};
  script("@DefineProject @Name = \"Prod\" @Version = \"1.0\" @OutDrive = C @Requires 360K @EndProject\n" +
         std::string(disk));
  EXPECT_EQ(run("x{Home}{Enter}xx"), 1);
  EXPECT_TRUE(any("does not have enough space to install")) << all();
  // The check comes before the copy, so the file must not be there at all.
  EXPECT_FALSE(host_exists(path("c/README.TXT")));
}

}  // namespace
