// subdir_test.cpp - the @GETSUBDIR block: the prompt box, the edited answer
// and its \DIR\ form, the limits and errors; and @SUBDIR echoed afterwards.
#include "block_fixture.h"

namespace {

using subdir_test = block_test;

// The text line comes out on row 1 and the line end after it moves the box down, so tests that
// check rows depend on this layout as well as on the words.
const std::string subdir_block = "@GETSUBDIR\nInstall into:\n@PROMPT = \"Directory\"\n@ENDSUBDIR\n";

struct answer_case {
  const char* def;   // subdir before the block, or nullptr
  std::string keys;  // typed into the field
  std::string subdir;
};

TEST_F(subdir_test, AnswerIsNormalised) {
  // Enter alone keeps the default, while a leading Esc empties the field first. Input is
  // upper-cased and gets a backslash at each end unless one is there. A drive prefix gets no
  // special treatment, so d:\x becomes \D:\X\. In the last case Bksp takes the closing backslash
  // off \APP\, and typing \Sub then gives \APP\SUB\.
  const answer_case cases[] = {
      {"\\APP\\", "{Enter}", "\\APP\\"},
      {"\\APP\\", "{Esc}tools{Enter}", "\\TOOLS\\"},
      {"\\APP\\", "{Esc}\\TOOLS{Enter}", "\\TOOLS\\"},
      {nullptr, "\\{Enter}", "\\"},
      {nullptr, "d:\\x{Enter}", "\\D:\\X\\"},
      {"\\APP\\", "{Bksp}\\Sub{Enter}", "\\APP\\SUB\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    // GoogleTest runs SetUp once per test, so each further case calls it again to start from a
    // clean screen and record.
    SetUp();
    p.subdir = const_cast<char*>(c.def);
    block(subdir_block, T_GETSUBDIR);
    give({c.keys});
    get_subdir(handle, &p);
    ASSERT_NE(p.subdir, nullptr);
    EXPECT_EQ(std::string(p.subdir), c.subdir);
    EXPECT_EQ(row_text(1), "") << "cleared after the answer";
  }
}

TEST_F(subdir_test, BoxComesUpBelowTheTextWithTheDefault) {
  p.subdir = const_cast<char*>("\\APP\\");
  block(subdir_block, T_GETSUBDIR);
  give({"{Enter}"});
  get_subdir(handle, &p);
  const std::string& s = screens[0];
  EXPECT_EQ(row_of(s, 1), " Install into:");
  // The line end after @PROMPT leaves the cursor at row 3, column 1: the box's
  // frame and title are on row 3, its field on row 4 from column 4.
  EXPECT_NE(row_of(s, 3).find("Directory"), std::string::npos);
  EXPECT_EQ(row_of(s, 4).substr(4, 5), "\\APP\\");
}

TEST_F(subdir_test, EscOnAnEmptyFieldEndsTheInstallation) {
  p.subdir = const_cast<char*>("\\APP\\");
  block(subdir_block, T_GETSUBDIR);
  // The first Esc empties the field; the second finds it empty and ends the installation.
  give({"{Esc}{Esc}"});
  EXPECT_EQ(ends([&] { get_subdir(handle, &p); }), aborted);
}

TEST_F(subdir_test, LaterTextShowsTheNewSubdir) {
  // Both blocks are read through one handle, so get_subdir must stop right behind @ENDSUBDIR for
  // the next token to be @WELCOME.
  script(subdir_block + "@WELCOME\nInto @SUBDIR now\n@PAUSE\n@ENDWELCOME\n");
  give({"tools{Enter}", "x"});
  ASSERT_EQ(get_token(handle), T_GETSUBDIR);
  get_subdir(handle, &p);
  ASSERT_EQ(get_token(handle), T_WELCOME);
  get_welcome(handle, &p);
  EXPECT_EQ(row_of(screens.back(), 1), " Into \\TOOLS\\ now");
}

TEST_F(subdir_test, PromptLength) {
  block("@GETSUBDIR @PROMPT = \"" + std::string(99, 'p') + "\" @ENDSUBDIR", T_GETSUBDIR);
  give({"x{Enter}"});
  get_subdir(handle, &p);
  EXPECT_STREQ(p.subdir, "\\X\\");

  SetUp();
  block("@GETSUBDIR\n@PROMPT = \"" + std::string(100, 'p') + "\" @ENDSUBDIR", T_GETSUBDIR);
  EXPECT_EQ(ends([&] { get_subdir(handle, &p); }),
            expected_msg(2, "a @Prompt text of at most 99 characters"));
}

TEST_F(subdir_test, DefaultLongerThanTheFieldIsRefused) {
  std::string longdir = "\\" + std::string(64, 'D');  // 65 characters: fits
  p.subdir = longdir.data();
  block(subdir_block, T_GETSUBDIR);
  give({"{Enter}"});
  get_subdir(handle, &p);
  EXPECT_EQ(std::string(p.subdir), longdir + "\\");

  SetUp();
  // The pointer is taken again below because appending may move the string's buffer. These 66
  // characters equal the answer just accepted: the closing backslash is added after the field's
  // limit of 65 has been applied.
  longdir += "\\";
  p.subdir = longdir.data();
  block(subdir_block, T_GETSUBDIR);
  EXPECT_EQ(ends([&] { get_subdir(handle, &p); }),
            fatal_msg("The default subdirectory is longer than 65 characters: get_subdir"));
}

struct error_case {
  std::string script;
  std::string report;
};

TEST_F(subdir_test, Errors) {
  const error_case cases[] = {
      {"@GETSUBDIR\nNo prompt here\n@ENDSUBDIR", expected_msg(3, "@Prompt")},
      {"@GETSUBDIR\n@PROMPT = \"\"\n@ENDSUBDIR", expected_msg(3, "@Prompt")},
      {"@GETSUBDIR\n@PROMPT \"x\"\n@ENDSUBDIR", expected_msg(2, "=")},
      {"@GETSUBDIR\n@SET A = \"x\"\n@ENDSUBDIR", unexpected_msg(2, "@SET")},
      {"@GETSUBDIR\n@PROMPT = \"x\"\n", unexpected_msg(3, "end of file")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    SetUp();
    block(c.script, T_GETSUBDIR);
    EXPECT_EQ(ends([&] { get_subdir(handle, &p); }), c.report);
  }
}

TEST_F(subdir_test, MissingPromptIsReportedAfterTheTextIsShown) {
  block("@GETSUBDIR\nNo prompt here\n@ENDSUBDIR", T_GETSUBDIR);
  // The report itself is checked in Errors; here ends only keeps the exit from stopping the test.
  ends([&] { get_subdir(handle, &p); });
  ASSERT_FALSE(screens.empty());
  EXPECT_EQ(row_of(screens.back(), 1), " No prompt here");
}

}  // namespace
