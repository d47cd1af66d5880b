// display_test.cpp - display text of the question blocks: echo, display
// keywords, @PAUSE, @PROMPT where accepted, and the errors.
#include "block_fixture.h"
#include "compile/display.h"

namespace {

struct display_test : block_test {
  // Name and version are set directly, so the display keywords have values without a project
  // block. They point to string literals and must not be written to or freed.
  void SetUp() override {
    block_test::SetUp();
    p.name = const_cast<char*>("Prod");
    p.version = const_cast<char*>("2.0");
  }
};

// The screen at the @PAUSE of a welcome block, rows 1 and 2.
struct echo_case {
  std::string text;   // between @WELCOME and @PAUSE
  // Expected rows start with a blank because column 0 lies left of the viewport.
  std::string row1, row2;
};

TEST_F(display_test, EchoesTextAndDisplayKeywords) {
  p.subdir = const_cast<char*>("\\APP\\");
  // @@ shows a single @, and a comment becomes one blank even when it spans lines. @CLS drops what
  // was shown before it, so "second" starts again on row 1.
  const echo_case cases[] = {
      {"\nName @NAME v@VERSION\n", " Name Prod v2.0", ""},
      {"\nin @INDRIVE: out @OUTDRIVE: dir @SUBDIR\n", " in A: out C: dir \\APP\\", ""},
      {"\nmail@@host a/* note\nline */b\n", " mail@host a b", ""},
      {"\r\nfirst\r\nsecond\r\n", " first", " second"},
      {"\nfirst\n@CLS\nsecond ", " second", ""},
      {"\n@NAME's\ttab", " Prod's        tab", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // This empties screens and waits, so index 0 belongs to this case. It also clears the record,
    // which is why subdir is set after it.
    SetUp();
    p.subdir = const_cast<char*>("\\APP\\");
    block("@WELCOME" + c.text + "\n\n\n@PAUSE\n@ENDWELCOME\n", T_WELCOME);
    give({"x"});
    get_welcome(handle, &p);
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(row_of(screens[0], 1), c.row1);
    EXPECT_EQ(row_of(screens[0], 2), c.row2);
    EXPECT_EQ(waits[0], "Press any key to continue ...\n");
    EXPECT_EQ(row_text(1), "") << "the block clears the viewport at its end";
  }
}

TEST_F(display_test, WelcomeWithoutPauseIsClearedAtOnce) {
  // The second @WELCOME is there to be read afterwards, as proof of where the first block stopped.
  block("@WELCOME\nflash\n@ENDWELCOME\n@WELCOME", T_WELCOME);
  get_welcome(handle, &p);
  EXPECT_TRUE(screens.empty());
  EXPECT_EQ(screen_text().find("flash"), std::string::npos);
  EXPECT_EQ(get_token(handle), T_WELCOME) << "reading stops right after @ENDWELCOME";
}

TEST_F(display_test, SubdirUnknownWritesNothingOutsideWelcome) {
  // Text on the keyword's own line lands on row 0; the first line end takes it down to row 1,
  // where the viewport starts. The unset subdirectory adds nothing between x and y.
  block("@GETGROUPS x@SUBDIR y@ENDGROUPS", T_GETGROUPS);
  const display_block b{T_ENDGROUPS, T_SET, true, false, 0};
  EXPECT_EQ(display_text(handle, &p, b, nullptr), T_ENDGROUPS);
  EXPECT_EQ(row_text(0), "  x y");
}

TEST_F(display_test, SubdirUnknownInWelcomeIsFatal) {
  block("@WELCOME\nDir: @SUBDIR\n@ENDWELCOME\n", T_WELCOME);
  EXPECT_EQ(ends([&] { get_welcome(handle, &p); }),
            fatal_msg("@Subdir is not yet known: get_welcome"));
}

TEST_F(display_test, PromptIsReadAndNotShownWhereAccepted) {
  // With a null prompt pointer the text is still parsed, then dropped. The blanks before and after
  // the statement are both echoed, hence two between a and b.
  block("@GETOUTDRIVE a @PROMPT = \"Hidden\" b@ENDOUTDRIVE", T_GETOUTDRIVE);
  const display_block b{T_ENDOUTDRIVE, 0, true, false, 0};
  EXPECT_EQ(display_text(handle, &p, b, nullptr), T_ENDOUTDRIVE);
  EXPECT_EQ(row_text(0), "  a  b");
}

TEST_F(display_test, LastPromptIsKept) {
  block("@GETSUBDIR @PROMPT = \"one\" @PROMPT=\"two\" @ENDSUBDIR", T_GETSUBDIR);
  const display_block b{T_ENDSUBDIR, 0, true, false, 99};
  char* prompt = nullptr;
  EXPECT_EQ(display_text(handle, &p, b, &prompt), T_ENDSUBDIR);
  ASSERT_NE(prompt, nullptr);
  EXPECT_STREQ(prompt, "two");
}

TEST_F(display_test, StatementIsReturnedAndItsLineSkipped) {
  block("@GETOPTION\nIntro\n@OPTION 1 = \"x\"\n\n  @OPTION", T_GETOPTION);
  const display_block b{T_ENDOPTION, T_OPTION, false, false, 0};
  // The call returns with the script just behind @OPTION. The caller has to read the number, the =
  // and the string itself, then call display_skip, before it asks for more text.
  EXPECT_EQ(display_text(handle, &p, b, nullptr), T_OPTION);
  EXPECT_EQ(get_number(handle), 1);
  expect_text(handle, "=");
  get_str(handle, &p);
  display_skip(handle);
  EXPECT_EQ(display_text(handle, &p, b, nullptr), T_OPTION) << "no blank echoed in between";
  EXPECT_EQ(row_text(1), " Intro");
  EXPECT_EQ(row_text(2), "");
  int r, c;
  // row_text strips trailing blanks, so only the cursor can show that none were echoed. It must
  // still be where the line end after Intro left it.
  get_cursor(&r, &c);
  EXPECT_EQ(r, 2);
  EXPECT_EQ(c, 1);
}

TEST_F(display_test, EscAtPauseEndsTheInstallation) {
  // No answer is queued, so the key wait at @PAUSE gets Esc.
  block("@WELCOME text @PAUSE @ENDWELCOME", T_WELCOME);
  EXPECT_EQ(ends([&] { get_welcome(handle, &p); }), aborted);
}

struct error_case {
  std::string script;
  std::string report;
};

TEST_F(display_test, RefusesWhatTheBlockDoesNotAccept) {
  // Keywords are matched whole, so @NAMES is not @NAME followed by an S. The end keyword of
  // another block is refused too, and a script that stops inside the block is reported at the line
  // it reached, here 3.
  const error_case cases[] = {
      {"@WELCOME\n@PROMPT = \"x\"\n@ENDWELCOME", unexpected_msg(2, "@PROMPT")},
      {"@WELCOME\ntext @FILE more\n", unexpected_msg(2, "@FILE")},
      {"@WELCOME @NAMES @ENDWELCOME", unexpected_msg(1, "@NAMES")},
      {"@WELCOME @ENDGROUPS", unexpected_msg(1, "@ENDGROUPS")},
      {"@WELCOME @ x @ENDWELCOME", unexpected_msg(1, "@")},
      {"@WELCOME\ntext\n", unexpected_msg(3, "end of file")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    SetUp();
    block(c.script, T_WELCOME);
    EXPECT_EQ(ends([&] { get_welcome(handle, &p); }), c.report);
  }
}

TEST_F(display_test, PromptTextRunningIntoTheEndOfTheScript) {
  // Unlike the unterminated strings of a project block, this one is reported as an unexpected end
  // of file.
  block("@GETSUBDIR\n@PROMPT = \"Where", T_GETSUBDIR);
  const display_block b{T_ENDSUBDIR, 0, true, false, 99};
  char* prompt = nullptr;
  EXPECT_EQ(ends([&] { display_text(handle, &p, b, &prompt); }),
            unexpected_msg(2, "end of file"));
}

}  // namespace
