// blocks_test.cpp - the question blocks and the settings blocks run by the
// real binary: the menus as laid out on the screen, the highlighted default,
// what the answers do to the installation, Esc, and the blocks' own errors.
#include "install_run.h"

namespace {

// The project of every script here; the output type fixed unless a test asks.
const std::string head =
    "@DefineProject @Name = \"Prod\" @Version = \"1.0\" @OutDrive = C @SubDir = \"APP\" @Requires @HardDisk @EndProject\n";
// The same project without @Requires @HardDisk, so the installation asks for the output disk type.
const std::string asking = "@DefineProject @Name = \"Prod\" @Version = \"1.0\" @OutDrive = C @SubDir = \"APP\"\n"
                           "@EndProject\n";
// The file has neither group nor option, so it is installed whatever is answered.
const std::string readme_disk = "@DefineDisk @Label = \"Disk 1\" @File README.TXT @EndDisk\n";
// AD.TXT and BC.TXT belong to two groups each, and one chosen letter is enough to install them;
// "ad" in lower case counts as A and D. ALL.TXT has no condition. A file with an @Option is copied
// when that number was chosen.
const std::string group_disk =
    "@DefineDisk @Label = \"Disk 1\"\n"
    " @File A.TXT @Group A\n @File B.TXT @Group B\n @File C.TXT @Group C\n @File D.TXT @Group D\n"
    " @File AD.TXT @Group ad\n @File BC.TXT @Group BC\n @File ALL.TXT\n"
    " @File O3.TXT @Option 3\n @File O5.TXT @Option 5\n @File O7.TXT @Option 7\n"
    "@EndDisk\n";
// The order matters: installed() lists its names in this order, and the expected strings follow
// it.
const char* const all_files[] = {"A.TXT",  "B.TXT",   "C.TXT",  "D.TXT",  "AD.TXT", "BC.TXT",
                                 "ALL.TXT", "O3.TXT", "O5.TXT", "O7.TXT", "README.TXT"};

// Comparing one string shows all lines of a window in a failure, and the brackets show blanks at
// the ends and empty lines.
std::string join(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += "[" + l + "]\n";
  return s;
}

// A glyph of the frame takes several bytes in UTF-8, so the fill constructor of std::string, which
// repeats a single char, will not do.
std::string repeat(const std::string& glyph, int n) {
  std::string s;
  for (int i = 0; i < n; i++) s += glyph;
  return s;
}

// Directory a is the installation disk in A: and c the output drive. DISK.ID gives the product,
// version and label that the scripts name; a script with another project name or label needs
// another DISK.ID. Each source file holds its own name, so a test can tell which file was copied.
struct blocks : install_run {
  void SetUp() override {
    dir("a");
    dir("c");
    write_file(path("a/DISK.ID"), "Prod\r\n1.0\r\nDisk 1\r\n");
    for (const char* f : all_files) source(std::string("a/") + f, std::string("file ") + f + "\r\n");
    drive('A', "a");
    drive('C', "c");
  }
  void script(const std::string& text) { write_file(path("a/INSTALL.DAT"), text); }

  // The files of all_files that were installed into C:\APP, in that order.
  std::string installed() {
    std::string s;
    for (const char* f : all_files)
      if (host_exists(path(std::string("c/APP/") + f))) s += std::string(f) + " ";
    return s;
  }

  // A boxed menu at key wait i: its frame, one row per visible entry ("  "
  // and the text), the entry `lit` in F0h and the others in 0Fh.
  void expect_menu(size_t i, int top, int left, int bottom, int right, const std::vector<std::string>& entries,
                   int lit) {
    // Both lists are indexed by i below, and attr_shots is filled just when a test sets with_attrs
    // before run(), so the sizes are asserted first.
    ASSERT_LT(i, shots.size()) << all();
    ASSERT_LT(i, attr_shots.size());
    const screen_shot& s = shots[i];
    const screen_shot& a = attr_shots[i];
    // top to bottom and left to right are the inside of the box; the frame lies one cell further
    // out. Columns 32 to 48 are 17 cells inside and 19 with the frame.
    int width = right - left + 1;
    EXPECT_EQ(s.span(top - 1, left - 1, right + 1), repeat("▄", width + 2)) << s.text;
    EXPECT_EQ(s.span(bottom + 1, left - 1, right + 1), repeat("▀", width + 2)) << s.text;
    // An assertion, because the loop takes one entry for each row and would read past the end of a
    // shorter list.
    ASSERT_EQ(int(entries.size()), bottom - top + 1);
    for (int r = top; r <= bottom; r++) {
      std::string row = "  " + entries[size_t(r - top)];
      // Pads to the inside width. It counts bytes, so the entries have to be plain ASCII, and a
      // longer entry would be cut.
      row.resize(size_t(width), ' ');
      EXPECT_EQ(s.span(r, left - 1, right + 1), "█" + row + "█") << "row " << r << "\n" << s.text;
      std::string want, got;
      for (int c = left; c <= right; c++) {
        // lit counts from the first visible row, not from the first entry of a menu that has
        // scrolled.
        want += r - top == lit ? "F0 " : "0F ";
        char hex[4];
        snprintf(hex, sizeof hex, "%02X ", a.attr(r, c));
        got += hex;
      }
      EXPECT_EQ(got, want) << "attributes of row " << r;
    }
  }
};

// "<before>A<after>" ... "<before>Z<after>" for the letters from..to.
std::vector<std::string> letters(const std::string& before, char from, char to, const std::string& after) {
  std::vector<std::string> v;
  for (char c = from; c <= to; c++) v.push_back(before + c + after);
  return v;
}

// The boxes are centred, start at row 5 and are four cells wider than the longest entry: 13
// characters give columns 32 to 48, and the 8 of "Drive A:" give 34 to 45. The options menu is
// five wider, so 20 characters give 28 to 52. Groups stop at 13 rows and drives at 11; what does
// not fit is left out of the expected entries.
TEST_F(blocks, MenusAsLaidOut) {
  // Groups A to N; the box has room for A to M, so N must not be on the screen.
  std::string fourteen;
  for (char c = 'A'; c <= 'N'; c++) fourteen += std::string(" @Set ") + c + " = \"Group " + c + "\"\n";
  const struct {
    const char* name;
    std::string script;
    std::vector<std::string> drives;  // extra --drive letters beyond A and C, or a sized C
    int top, left, bottom, right;
    std::vector<std::string> entries;  // the visible ones
    int lit;
  } cases[] = {
      {"groups", head + "@GetGroups @CLS\nChoose:\n @Set A = \"Program files\"\n @Set D = \"@NAME's manual\"\n@EndGroups\n" +
                     group_disk,
       {}, 5, 32, 6, 48, {"Program files", "Prod's manual"}, 0},
      {"fourteen groups scroll in thirteen rows", head + "@GetGroups @CLS\n" + fourteen + "@EndGroups\n" + group_disk,
       {}, 5, 35, 17, 45, letters("Group ", 'A', 'M', ""), 0},
      {"options", head + "@GetOption @CLS\n @Option 5 = \"Short\"\n @Option 7 = \"Twenty characters ok\"\n@EndOption\n" +
                      group_disk,
       {}, 5, 28, 6, 52, {"Short", "Twenty characters ok"}, 0},
      {"existing drives, the default lit", head + "@GetOutDrive @CLS\nWhere to?\n@EndOutDrive\n" + readme_disk,
       {"D"}, 5, 34, 7, 45, {"Drive A:", "Drive C:", "Drive D:"}, 1},
      {"default E of drives A to F",
       "@DefineProject @Name = \"Prod\" @Version = \"1.0\" @OutDrive = E @Requires @HardDisk @EndProject\n"
       "@GetOutDrive @EndOutDrive\n" + readme_disk,
       {"B", "D", "E", "F"}, 5, 34, 10, 45, letters("Drive ", 'A', 'F', ":"), 4},
      {"fourteen drives in eleven rows", head + "@GetOutDrive @EndOutDrive\n" + readme_disk,
       {"B", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N"}, 5, 34, 15, 45, letters("Drive ", 'A', 'K', ":"), 2},
      {"a 1.44 MB output disk proposes Floppy Disk", asking + readme_disk, {"C,size=1440K"}, 5, 33, 6, 47,
       {"Hard Disk", "Floppy Disk"}, 1},
      {"a larger one Hard Disk", asking + readme_disk, {"C,size=1441K"}, 5, 33, 6, 47, {"Hard Disk", "Floppy Disk"}, 0},
      {"and a disk of the host's size too", asking + readme_disk, {}, 5, 33, 6, 47, {"Hard Disk", "Floppy Disk"}, 0},
  };
  with_attrs = true;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // SetUp has already mounted A: and C:. The list is built anew for each case, so that C: can be
    // given a size and is not mounted twice.
    drives.clear();
    drive('A', "a");
    bool sized = false;
    for (const auto& d : k.drives) {
      // An entry such as "C,size=1440K" replaces the plain C: and passes on what follows the
      // letter; other entries are bare letters.
      if (d[0] == 'C') {
        drive('C', "c", d.substr(1));
        sized = true;
      } else {
        drive(d[0], "x" + d);
      }
    }
    // C: is mounted after D: to N: here, yet the menu is expected in the order of the letters.
    if (!sized) drive('C', "c");
    script(k.script);
    EXPECT_EQ(run("x"), 1);  // the keys run out at the menu: Esc
    expect_menu(1, k.top, k.left, k.bottom, k.right, k.entries, k.lit);
  }
}

TEST_F(blocks, GroupMenuTextAndHighlightMoving) {
  with_attrs = true;
  script(head + "@GetGroups @CLS\nChoose what to install:\n @Set A = \"Program files\"\n @Set D = \"Manual\"\n@EndGroups\n" +
         group_disk);
  // The first x passes the title. Wait 1 is the fresh menu, 2 follows {Down} and 3 follows {Up};
  // the second {Down} leaves the highlight on D for {Enter}, and the last x closes the final
  // notice.
  EXPECT_EQ(run("x{Down}{Up}{Down}{Enter}x"), 1);
  ASSERT_GE(shots.size(), 4u);
  // The 22 columns end just before the colon.
  EXPECT_EQ(shots[1].span(1, 1, 22), "Choose what to install") << shots[1].text;
  expect_menu(2, 5, 32, 6, 48, {"Program files", "Manual"}, 1);
  expect_menu(3, 5, 32, 6, 48, {"Program files", "Manual"}, 0);
  // Choosing D brings D.TXT and AD.TXT, and ALL.TXT comes with any choice.
  EXPECT_EQ(installed(), "D.TXT AD.TXT ALL.TXT ");
}

// Answers of several blocks add up: D in the first menu and A in the second install the files of
// both. The first answer discards the project's default groups, so with "bc" as default neither
// B.TXT nor BC.TXT appears there. Without any group block the default stands.
TEST_F(blocks, ChosenGroupsAndOptionsSelectTheFiles) {
  const std::string abcd = "@GetGroups @Set A = \"a\" @Set B = \"b\" @Set C = \"c\" @Set D = \"d\" @EndGroups\n";
  const std::string bc_default =
      "@DefineProject @Name = \"Prod\" @Version = \"1.0\" @OutDrive = C @SubDir = \"APP\" @Group = \"bc\"\n"
      " @Requires @HardDisk\n@EndProject\n";
  const struct {
    const char* name;
    std::string script, keys, files;
  } cases[] = {
      {"D then A, the default replaced", bc_default + abcd + abcd + group_disk, "{End}{Enter}{Enter}",
       "A.TXT D.TXT AD.TXT ALL.TXT "},
      {"a lower-case letter", head + "@GetGroups @Set b = \"Bee\" @EndGroups\n" + group_disk, "{Enter}",
       "B.TXT BC.TXT ALL.TXT "},
      {"the project's default groups", bc_default + group_disk, "", "B.TXT C.TXT BC.TXT ALL.TXT "},
      {"no groups at all", head + group_disk, "", "ALL.TXT "},
      {"options 3 then 7",
       head + "@GetOption @Option 3 = \"Three\" @Option 5 = \"Five\" @EndOption\n"
              "@GetOption @Option 5 = \"Five\" @Option 7 = \"Seven\" @EndOption\n" + group_disk,
       "{Enter}{Down}{Enter}", "ALL.TXT O3.TXT O7.TXT "},
      {"a repeated number", head + "@GetOption @Option 5 = \"Five\" @Option 5 = \"Also five\" @EndOption\n" + group_disk,
       "{Down}{Enter}", "ALL.TXT O5.TXT "},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // installed() looks at what is on the disk, so files of the case before would be counted as
    // well.
    std::filesystem::remove_all(path("c/APP"));
    script(k.script);
    EXPECT_EQ(run("x" + k.keys + "x"), 1);
    EXPECT_TRUE(any("Installation complete.  No fatal error detected.")) << all();
    EXPECT_EQ(installed(), k.files);
  }
}

// The limit follows from the box width. A group text of 72 characters needs 76 cells inside, four
// more than the text, and so does an option of 71, which needs five more. One character beyond
// either brings the warning.
TEST_F(blocks, WideDescriptionsWarnBeforeTheMenu) {
  const std::string d73(73, 'g'), d72(72, 'o'), d71(71, 'p');
  const struct {
    const char* name;
    std::string block, desc;
    bool warned;
  } cases[] = {
      {"group of 73", "@GetGroups @Set A = \"" + d73 + "\" @EndGroups\n", d73, true},
      {"group of 72", "@GetGroups @Set A = \"" + d72 + "\" @EndGroups\n", d72, false},
      {"option of 72", "@GetOption @Option 1 = \"" + d72 + "\" @EndOption\n", d72, true},
      {"option of 71", "@GetOption @Option 1 = \"" + d71 + "\" @EndOption\n", d71, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    script(head + k.block + group_disk);
    // With a warning the second x closes it and {Enter} answers the menu. Without one the same x
    // goes to the menu, and {Enter} still answers it; so one key string serves both kinds of case.
    EXPECT_EQ(run("xx{Enter}x"), 1);
    ASSERT_GE(shots.size(), 3u) << all();
    // The position of the menu tells whether anything came before it: 1 is straight after the
    // title, 2 is after the warning.
    int menu = find(k.desc);
    ASSERT_GE(menu, 1) << all();
    if (k.warned) {
      EXPECT_EQ(join(shots[1].window_lines()), join({"WARNING: @Set string to long"})) << shots[1].text;
      EXPECT_TRUE(shots[1].shows("PRESS ANY KEY"));
      EXPECT_EQ(menu, 2) << "the menu after the warning";
    } else {
      EXPECT_FALSE(any("WARNING")) << shots[1].text;
      EXPECT_EQ(menu, 1);
    }
  }
}

// Whichever block is left with Esc, the run has to end the same way: a notice, the closing screen,
// and no file copied. In the subdirectory field the first Esc just clears the text and the second
// one, on the empty field, aborts. Five backspaces remove the five characters of \APP\, and
// {Enter} on the emptied field aborts too.
TEST_F(blocks, EscEndsTheInstallation) {
  const struct {
    const char* name;
    std::string script, keys;
    std::vector<std::string> lines;  // the windows at the last key wait
  } cases[] = {
      {"groups menu", head + "@GetGroups @Set A = \"a\" @EndGroups\n" + group_disk, "{Esc}", {"Aborting installation"}},
      {"options menu", head + "@GetOption @Option 1 = \"a\" @EndOption\n" + group_disk, "{Esc}",
       {"Installation aborted", "Press any key ..."}},
      {"drive menu", head + "@GetOutDrive @EndOutDrive\n" + readme_disk, "{Esc}",
       {"Installation aborted", "Press any key ..."}},
      {"disk-type menu", asking + readme_disk, "{Esc}", {"Installation aborted", "Press any key ..."}},
      {"subdirectory, twice", head + "@GetSubdir @Prompt = \"Dir\" @EndSubdir\n" + readme_disk, "{Esc}{Esc}",
       {"Installation aborted", "Press any key ..."}},
      {"subdirectory emptied", head + "@GetSubdir @Prompt = \"Dir\" @EndSubdir\n" + readme_disk,
       "{Bksp}{Bksp}{Bksp}{Bksp}{Bksp}{Enter}", {"Installation aborted", "Press any key ..."}},
      {"@Pause", head + "@Welcome Hello@Pause @EndWelcome\n" + readme_disk, "{Esc}",
       {"Installation aborted", "Press any key ..."}},
      {"the width warning", head + "@GetGroups @Set A = \"" + std::string(80, 'w') + "\" @EndGroups\n" + group_disk,
       "{Esc}", {"Installation aborted", "Press any key ..."}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    std::filesystem::remove_all(path("c/APP"));
    script(k.script);
    // The closing x answers the notice that Esc brings up; the exit screen after it is the last
    // shot.
    EXPECT_EQ(run("x" + k.keys + "x"), 1);
    ASSERT_GE(shots.size(), 2u);
    const screen_shot& last = shots[shots.size() - 2];  // the one before the exit screen
    std::vector<std::string> lines = last.window_lines();
    // The aborted notice comes up over the window it ends (the warning's).
    if (lines.size() > k.lines.size()) lines.erase(lines.begin() + long(k.lines.size()), lines.end());
    EXPECT_EQ(join(lines), join(k.lines)) << last.text;
    EXPECT_TRUE(shots.back().shows("INSTALL Terminated.  Returning to Operating System..."));
    EXPECT_FALSE(any("Installing Prod"));
    EXPECT_EQ(installed(), "");
  }
}

TEST_F(blocks, GroupsEscIsNotTheAbortedNotice) {
  script(head + "@GetGroups @Set A = \"a\" @EndGroups\n" + group_disk);
  // The groups menu has its own wording, and the general notice must not follow it at any key
  // wait.
  EXPECT_EQ(run("x{Esc}x"), 1);
  EXPECT_TRUE(any("Aborting installation")) << all();
  EXPECT_FALSE(any("Installation aborted"));
}

TEST_F(blocks, BlockErrors) {
  // Without @SubDir, so that @SUBDIR has no value when the welcome below uses it.
  const std::string no_subdir =
      "@DefineProject @Name = \"Prod\" @Version = \"1.0\" @OutDrive = C @Requires @HardDisk @EndProject\n";
  std::string verbatims;
  // One command more than the 255 allowed.
  for (int i = 0; i < 256; i++) verbatims += "@Verbatim \"REM " + std::to_string(i) + "\" ";
  const auto line = [](int n, const std::string& rest) { return "Line: " + std::to_string(n) + " Syntax Error: " + rest; };
  const struct {
    std::string body, message;
  } cases[] = {
      {"@GetGroups\n @Set 1 = \"x\" @EndGroups ", line(3, "\"a group designation letter\" expected but not found")},
      {"@GetGroups Text only @EndGroups ", line(2, "\"@Set\" expected but not found")},
      {"@GetGroups @Set A \"x\" @EndGroups ", line(2, "\"=\" expected but not found")},
      {"@GetGroups @Set A = \"x\" @Files @EndGroups ", line(2, "\"@FILES\" was not expected")},
      {"@GetGroups @Set A = \"x\"\n", line(3, "\"end of file\" was not expected")},
      {"@GetGroups @Set A = \"x", line(2, "\"end of file\" was not expected")},
      {"@GetOption @Prompt = \"p\" @Option 1 = \"x\" @EndOption ", line(2, "\"@PROMPT\" was not expected")},
      {"@GetOption Text only @EndOption ", line(2, "\"@Option\" expected but not found")},
      {"@GetOption @Option x = \"y\" @EndOption ", line(2, "\"a number\" expected but not found")},
      {"@GetOption @Option 1 \"y\" @EndOption ", line(2, "\"=\" expected but not found")},
      {"@GetOutDrive @Set A = \"x\" @EndOutDrive ", line(2, "\"@SET\" was not expected")},
      {"@GetOutDrive\nText\n", line(4, "\"end of file\" was not expected")},
      {"@GetSubdir Where? @EndSubdir ", line(2, "\"@Prompt\" expected but not found")},
      {"@GetSubdir @Prompt = \"\" @EndSubdir ", line(2, "\"@Prompt\" expected but not found")},
      {"@GetSubdir @Prompt = \"Dir\" @Set @EndSubdir ", line(2, "\"@SET\" was not expected")},
      {"@Welcome @Prompt = \"x\" @EndWelcome ", line(2, "\"@PROMPT\" was not expected")},
      {"@Welcome @Verify @EndWelcome ", line(2, "\"@VERIFY\" was not expected")},
      {"@SetAutoexec @Path = \"A\" @Path = \"B\" @EndAutoexec ", "only 1 PATH command allowed"},
      {"@SetAutoexec " + verbatims + "@EndAutoexec ", "only 255 VERBATIM commands allowed"},
      {"@SetAutoexec @Verbatim = \"x\" @EndAutoexec ", line(2, "\"\"\" expected but not found")},
      {"@SetAutoexec @Path = \"abc", line(2, "\"a PATH node\" expected but not found")},
      {"@SetAutoexec @Verbatim \"abc", line(2, "\"a quoted text string\" expected but not found")},
      {"@SetAutoexec @Files = 8 @EndAutoexec ", line(2, "\"@FILES\" was not expected")},
      {"@SetConfig @Device = \"abc", line(2, "\"a DEVICE name\" expected but not found")},
      {"@SetConfig @Shell = \"x\" @EndConfig ", line(2, "\"@SHELL\" was not expected")},
      {"@SetConfig @Files 8 @EndConfig ", line(2, "\"=\" expected but not found")},
      {"@SetConfig\n @Files = 8\n", line(4, "\"\" was not expected")},
      {"@DefineDisk @Label = \"D\" @EndDisk ", line(2, "\"@File\" expected but not found")},
      {"@DefineDisk @Label = \"D\" @BeginLib DATA @File X.TXT @EndDisk ", line(2, "\"@EndLib\" expected but not found")},
      {"@DefineDisk @Label = \"D\" @File X.TXT @Label = \"E\" @EndDisk ", line(2, "\"@LABEL\" was not expected")},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.message);
    // No disk block is needed after the body, since each script must stop at its own error.
    script(head + k.body);
    EXPECT_EQ(run("x{Esc}"), 1);
    // The window is looked up by its title, because some blocks may have shown something else
    // before the error.
    int at = find(" ERROR ");
    ASSERT_GE(at, 0) << all();
    EXPECT_EQ(join(shots[size_t(at)].window_lines()), join({k.message, "Press the [Esc] key..."}));
  }
  // A @Subdir in a welcome before any subdirectory is known.
  script(no_subdir + "@Welcome In @SUBDIR @EndWelcome\n" + readme_disk);
  EXPECT_EQ(run("x{Esc}"), 1);
  int at = find(" ERROR ");
  ASSERT_GE(at, 0) << all();
  EXPECT_EQ(join(shots[size_t(at)].window_lines()),
            join({"@Subdir is not yet known: get_welcome", "Press the [Esc] key..."}));
  // The missing @Prompt is reported after the block's text is shown.
  script(head + "@GetSubdir @CLS\nWhere to?\n@EndSubdir ");
  EXPECT_EQ(run("x{Esc}"), 1);
  EXPECT_TRUE(any("Where to?")) << all();
}

TEST_F(blocks, ChosenOutputDriveTakesTheFiles) {
  dir("d");
  // D: is mounted next to A: and C:, so one {Down} from the highlighted default C: reaches it.
  drive('D', "d");
  script(head + "@GetOutDrive Pick one.@Prompt = \"Hidden words\"\n@EndOutDrive\n"
                "@Welcome @CLS\nOut=@OUTDRIVE:@Pause @EndWelcome\n" + readme_disk);
  // Title, D:, the type question for D:, the welcome, the closing notice.
  EXPECT_EQ(run("x{Down}{Enter}{Enter}xx"), 1);
  EXPECT_TRUE(any("Pick one.")) << all();
  EXPECT_FALSE(any("Hidden words")) << "a @Prompt there is read, not shown";
  EXPECT_TRUE(any("Out=D:"));
  // The drive changes but the project's @SubDir still applies, hence D:\APP and nothing on C:.
  EXPECT_EQ(read_file(path("d/APP/README.TXT")), "file README.TXT\r\n");
  EXPECT_FALSE(host_exists(path("c/APP")));
}

TEST_F(blocks, SecondDriveBlockSetsTheSecondOutputDrive) {
  dir("d");
  drive('D', "d");
  with_attrs = true;
  script(head + "@GetOutDrive @EndOutDrive\n@GetOutDrive @EndOutDrive\n"
                "@SetAutoexec @Verbatim \"SET FIRST=@OUTDRIVE:\" @Verbatim \"SET SECOND=@OUTDRIVE2:\" @EndAutoexec\n" +
         readme_disk);
  // Title; C:, its type; D:, the type again; the new AUTOEXEC.BAT; the end.
  EXPECT_EQ(run("x{Enter}{Enter}{End}{Enter}{Enter}xx"), 1);
  // Wait 1 is the first drive menu and wait 2 its type question. Wait 3 is the second drive menu,
  // wait 4 the same after {End}, and wait 5 the repeated type question.
  expect_menu(1, 5, 34, 7, 45, {"Drive A:", "Drive C:", "Drive D:"}, 1);
  expect_menu(3, 5, 34, 7, 45, {"Drive A:", "Drive C:", "Drive D:"}, 0);  // no second drive yet
  ASSERT_GE(shots.size(), 6u);
  EXPECT_TRUE(shots[2].shows("Please select the output disk type:"));
  EXPECT_TRUE(shots[5].shows("Please select the output disk type:")) << "asked again, for C:";
  EXPECT_EQ(read_file(path("c/AUTOEXEC.BAT")), "SET FIRST=C:\r\nSET SECOND=D:\r\n");
  EXPECT_EQ(read_file(path("c/APP/README.TXT")), "file README.TXT\r\n");
  EXPECT_FALSE(host_exists(path("d/APP")));
}

TEST_F(blocks, DiskTypeAnswerDecidesWorkingDisks) {
  // Replaces the whole list made by SetUp, because C: needs a size here: at 1440K the menu
  // proposes Floppy Disk.
  drives = {"A=" + dir("a"), "C=" + dir("c") + ",size=1440K"};
  script(asking + readme_disk);
  // Floppy Disk proposed and taken: C: becomes a labelled working disk.
  EXPECT_EQ(run("x{Enter}x"), 1);
  EXPECT_TRUE(any("Installation complete.")) << all();
  EXPECT_EQ(read_file(path("c/DISK.ID")), "Prod\r\n1.0\r\nProd Working Disk #1\r\n");
  EXPECT_EQ(read_file(path("c/APP/README.TXT")), "file README.TXT\r\n");

  // The DISK.ID and the files of the first run have to go, or the checks below would find them.
  // The directory is made again because C: is still mounted on it.
  std::filesystem::remove_all(path("c"));
  dir("c");
  // {Up} moves from the proposed Floppy Disk to Hard Disk, and then no label file is written.
  EXPECT_EQ(run("x{Up}{Enter}x"), 1);  // Hard Disk
  EXPECT_TRUE(any("Installation complete.")) << all();
  EXPECT_FALSE(host_exists(path("c/DISK.ID")));
  EXPECT_EQ(read_file(path("c/APP/README.TXT")), "file README.TXT\r\n");
}

TEST_F(blocks, ProtectedOutputDiskIsAskedForUntilWritable) {
  script(asking + readme_disk);
  // The words in braces that protect and unprotect C: change the drive and use up no key wait. The
  // disk is protected before the title is passed, so wait 1 is the error window. It is writable
  // again before y asks for another try, and wait 2 is then the type question.
  EXPECT_EQ(run("{protect C}x{unprotect C}y{Enter}x"), 1);
  ASSERT_GE(shots.size(), 3u);
  EXPECT_EQ(join(shots[1].window_lines()),
            join({"Disk Error on Drive C: Attempt to write on protected diskette", "",
                  "Please place a blank formatted disk in drive C:", "",
                  "Press the [Esc] key to abort, any other key to continue..."}));
  EXPECT_TRUE(shots[2].shows("Please select the output disk type:"));
  EXPECT_FALSE(host_exists(path("c/12345678.123"))) << "the probe file is deleted";
  EXPECT_EQ(read_file(path("c/APP/README.TXT")), "file README.TXT\r\n");

  // Protected once more and left with Esc: the run stops at the error window, before the type
  // question. The files of the run above are still on C:, so they are not looked at here.
  EXPECT_EQ(run("{protect C}x{Esc}x"), 1);
  EXPECT_TRUE(any("Installation aborted"));
  EXPECT_FALSE(any("Please select the output disk type:"));
}

TEST_F(blocks, ProbeFileLeftOverIsDeleted) {
  // A file that already has the probe's name must not make the disk count as protected, and it is
  // gone afterwards.
  write_file(path("c/12345678.123"), "left over");
  script(asking + readme_disk);
  EXPECT_EQ(run("x{Enter}x"), 1);
  EXPECT_FALSE(host_exists(path("c/12345678.123")));
  EXPECT_TRUE(any("Installation complete.")) << all();
}

TEST_F(blocks, SubdirectoryPromptBox) {
  script(head + "@GetSubdir @CLS\nWhere shall @NAME go?\n@Prompt = \"Directory\"\n@EndSubdir\n" + readme_disk);
  EXPECT_EQ(run("x{Enter}x"), 1);
  ASSERT_GE(shots.size(), 2u);
  const screen_shot& s = shots[1];
  EXPECT_EQ(s.span(1, 1, 20), "Where shall Prod go?") << s.text;
  // Just below the text; the field of 65 cells from column 4.
  EXPECT_EQ(s.span(3, 2, 2), "┌");
  EXPECT_EQ(s.span(3, 71, 71), "┐");
  EXPECT_EQ(s.span(3, 32, 40), "Directory");
  // The box covers columns 2 to 71, 70 cells: a border, a blank, the field of 65, two blanks and a
  // border. The field starts with the project's directory between backslashes. Those 5 characters
  // from column 4 put the cursor on column 9.
  std::string field = "\\APP\\";
  field.resize(65, ' ');
  EXPECT_EQ(s.span(4, 2, 71), "│ " + field + "  │");
  EXPECT_EQ(s.head.find("(cursor 4,9;") != std::string::npos, true) << s.head;
  EXPECT_EQ(read_file(path("c/APP/README.TXT")), "file README.TXT\r\n");
}

// The answer is put in capitals and given a backslash at each end where one is missing; a lone
// backslash stays as it is. Typing without Esc adds to the proposal, so "sub" gives \APP\SUB\.
// Four backspaces leave the first backslash, and x then gives \X\. The blank and the star in "a
// b*c" are refused with a bell each. A colon is an ordinary character here, and {Down} ends the
// field like {Enter}.
TEST_F(blocks, SubdirectoryAnswerNormalised) {
  const struct {
    const char* keys;
    const char* subdir;
    const char* beeps;  // the bells rung by the editor, when it matters
  } cases[] = {
      {"{Enter}", "\\APP\\", "beeps 0"},
      {"{Esc}tools{Enter}", "\\TOOLS\\", ""},
      {"{Esc}\\tools{Enter}", "\\TOOLS\\", ""},
      {"{Esc}\\{Enter}", "\\", ""},
      {"{Esc}d:\\x{Enter}", "\\D:\\X\\", ""},
      {"sub{Enter}", "\\APP\\SUB\\", ""},
      {"{Bksp}{Bksp}{Bksp}{Bksp}x{Enter}", "\\X\\", ""},
      {"{Esc}a b*c{Enter}", "\\ABC\\", "beeps 2"},
      {"{Esc}tools{Down}", "\\TOOLS\\", ""},
  };
  // The welcome after the question prints the directory as it was stored, and @Pause holds it on
  // the screen for a shot.
  script(head + "@GetSubdir @Prompt = \"Directory\" @EndSubdir\n@Welcome @CLS\nDir=@SUBDIR.@Pause @EndWelcome\n" +
         readme_disk);
  for (const auto& k : cases) {
    SCOPED_TRACE(k.keys);
    // The added {Esc} leaves at that @Pause, so no case gets as far as copying files.
    EXPECT_EQ(run(std::string("x") + k.keys + "{Esc}x"), 1);
    int at = find("Dir=");
    ASSERT_GE(at, 0) << all();
    EXPECT_TRUE(shots[size_t(at)].shows(std::string("Dir=") + k.subdir + ".")) << shots[size_t(at)].text;
    // An empty string means the bells are not checked in that case.
    if (*k.beeps) {
      EXPECT_NE(shots[size_t(at)].head.find(k.beeps), std::string::npos) << shots[size_t(at)].head;
    }
  }
}

TEST_F(blocks, SubdirectoryAnswerIsWhereTheFilesGoAndTheNextDefault) {
  script(head + "@GetSubdir @Prompt = \"First\" @EndSubdir\n@GetSubdir @Prompt = \"Second\" @EndSubdir\n" +
         readme_disk);
  EXPECT_EQ(run("x{Esc}tools{Enter}{Enter}x"), 1);
  int at = find("Second");
  ASSERT_GE(at, 0) << all();
  EXPECT_TRUE(shots[size_t(at)].shows("│ \\TOOLS\\ ")) << shots[size_t(at)].text;
  EXPECT_EQ(read_file(path("c/TOOLS/README.TXT")), "file README.TXT\r\n");
  EXPECT_FALSE(host_exists(path("c/APP")));
}

TEST_F(blocks, WelcomeText) {
  const struct {
    const char* name;
    std::string block;
    std::string shown, hidden;
  } cases[] = {
      {"display keywords", "@Welcome @CLS\nKeys: @@|@INDRIVE|@OUTDRIVE|@NAME|@VERSION|@SUBDIR|a/* note */b@PAUSE @EndWelcome\n",
       "Keys: @|A|C|Prod|1.0|\\APP\\|a b", "note"},
      {"@Cls clears", "@Welcome Old words @Cls\nNew words@Pause @EndWelcome\n", "New words", "Old words"},
      {"lower case keywords", "@welcome @cls\nname @name@pause @endwelcome\n", "name Prod", "@"},
      {"@@ before a word", "@Welcome @CLS\n@@FILE@PAUSE @EndWelcome\n", "@FILE", "@@"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    script(head + k.block + readme_disk);
    EXPECT_EQ(run("x{Esc}x"), 1);
    ASSERT_GE(shots.size(), 2u);
    EXPECT_TRUE(shots[1].shows(k.shown)) << shots[1].text;
    EXPECT_FALSE(shots[1].shows(k.hidden)) << shots[1].text;
  }
  // Without @Pause the text is cleared before anyone waits for a key.
  script(head + "@Welcome @CLS\nFlashing words @EndWelcome\n" + readme_disk);
  // Two keys are enough: one for the title and one for the closing notice. Shots are taken at key
  // waits, so a text that is cleared without a wait appears in none of them.
  EXPECT_EQ(run("xx"), 1);
  EXPECT_FALSE(any("Flashing words")) << all();
  EXPECT_TRUE(any("Installation complete."));
}

TEST_F(blocks, PathNodesMergedIntoAutoexec) {
  const struct {
    const char* name;
    std::string blocks;
    const char* old;  // AUTOEXEC.BAT before, or nullptr
    std::string now;
  } cases[] = {
      {"merged into the PATH line",
       "@SetAutoexec @Path = \"D:\\\\;D:\\\\APPS\\\\;@OUTDRIVE:@SUBDIR;C:\\\\DOS;\"\n"
       " @Verbatim \"echo hi\" @Verbatim \"A:\\\\@SUBDIR\\\\SETUP.EXE\" @EndAutoexec\n",
       "path=c:\\dos\r\nECHO hi\r\n", "PATH=C:\\DOS;D:\\;D:\\APPS;C:\\APP;\r\nECHO hi\r\nA:\\APP\\SETUP.EXE\r\n"},
      {"a new file, an empty node", "@SetAutoexec @Path = \"X:\\\\A;;X:\\\\B\" @EndAutoexec\n", nullptr,
       "PATH=X:\\A;;X:\\B;\r\n"},
      {"a later @Path replaces the nodes",
       "@SetAutoexec @Path = \"X:\\\\A\" @EndAutoexec @SetConfig @EndConfig @SetAutoexec @Path = \"X:\\\\B\" @EndAutoexec\n",
       nullptr, "PATH=X:\\B;\r\n"},
      {"a later block without one keeps them",
       "@SetAutoexec @Path = \"X:\\\\A\" @EndAutoexec @SetAutoexec @Verbatim \"REM\" @EndAutoexec\n", nullptr,
       "PATH=X:\\A;\r\nREM\r\n"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // Each case decides for itself whether an AUTOEXEC.BAT exists, so the one left by the case
    // before is removed. Removing a file that is not there is no error.
    std::filesystem::remove(path("c/AUTOEXEC.BAT"));
    std::filesystem::remove(path("c/AUTOEXEC.BAK"));
    if (k.old) write_file(path("c/AUTOEXEC.BAT"), k.old);
    script(head + k.blocks + readme_disk);
    // The keys answer the title, the notice about AUTOEXEC.BAT and the closing notice.
    EXPECT_EQ(run("xxx"), 1);
    EXPECT_TRUE(any(k.old ? "The AUTOEXEC.BAT file on drive C: has been modified."
                          : "A new AUTOEXEC.BAT file has been created on drive C:"))
        << all();
    EXPECT_TRUE(any("Installation complete."));
    EXPECT_EQ(read_file(path("c/AUTOEXEC.BAT")), k.now);
    // The backup has to hold the old text unchanged, with its lower-case path, though the new file
    // has that in capitals.
    if (k.old) {
      EXPECT_EQ(read_file(path("c/AUTOEXEC.BAK")), k.old);
    }
    // One case has an empty @SetConfig block, and that must not create the file either.
    EXPECT_FALSE(host_exists(path("c/CONFIG.SYS")));
  }
}

// Each limit is tried with the last value accepted and the first refused: 8 and 7, 255 and 256 for
// files, 1 and 0, 99 and 100 for buffers. The other number in a row is kept valid, so the message
// can come from one cause.
TEST_F(blocks, FilesAndBuffersBounds) {
  const struct {
    int files, buffers;
    const char* refused;  // the expected text, or nullptr when accepted
  } cases[] = {
      {7, 1, "\"a FILES number between 8 and 255\" expected"},
      {8, 1, nullptr},
      {255, 99, nullptr},
      {256, 99, "\"a FILES number between 8 and 255\" expected"},
      {20, 0, "\"a BUFFERS number between 1 and 99\" expected"},
      {20, 100, "\"a BUFFERS number between 1 and 99\" expected"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.files) + " " + std::to_string(k.buffers));
    // The checks ask whether these exist, so the results of an accepted case must not remain for a
    // refused one.
    std::filesystem::remove(path("c/CONFIG.SYS"));
    std::filesystem::remove_all(path("c/APP"));
    script(head + "@SetConfig\n @Files = " + std::to_string(k.files) + " @Buffers = " + std::to_string(k.buffers) +
           " @Device = \"C:\\\\DOS\\\\ANSI.SYS\"\n@EndConfig\n" + readme_disk);
    EXPECT_EQ(run("xxx"), 1);
    if (k.refused) {
      int at = find(" ERROR ");
      ASSERT_GE(at, 0) << all();
      EXPECT_TRUE(shots[size_t(at)].shows(std::string("Line: 3 Syntax Error: ") + k.refused)) << shots[size_t(at)].text;
      // A refused number stops the run before CONFIG.SYS is written and before any file is copied.
      EXPECT_FALSE(host_exists(path("c/CONFIG.SYS")));
      EXPECT_FALSE(host_exists(path("c/APP/README.TXT")));
    } else {
      EXPECT_TRUE(any("A new CONFIG.SYS file has been created on drive C:")) << all();
      // The lines are expected as DEVICE, FILES, BUFFERS, although the script names the device
      // last.
      EXPECT_EQ(read_file(path("c/CONFIG.SYS")), "DEVICE=C:\\DOS\\ANSI.SYS\r\nFILES=" + std::to_string(k.files) +
                                                     "\r\nBUFFERS=" + std::to_string(k.buffers) + "\r\n");
      EXPECT_FALSE(host_exists(path("c/AUTOEXEC.BAT"))) << "nothing for it to do";
    }
  }
}

}  // namespace
