// groups_test.cpp - the @GETGROUPS block: the menu's size and place, the
// warning, the letters chosen over several blocks, and the errors.
#include "block_fixture.h"

namespace {

using groups_test = block_test;

// Builds one @SET statement per description, lettered from A in order: {"a", "b"} gives @SET A =
// "a" and @SET B = "b", each on its own line. The descriptions go in unescaped, so one holding a
// quote or a backslash would be read as script syntax. More than 26 would run past the letter Z.
std::string sets(const std::vector<std::string>& descs) {
  std::string s;
  for (size_t i = 0; i < descs.size(); i++)
    s += "@SET " + std::string(1, char('A' + i)) + " = \"" + descs[i] + "\"\n";
  return s;
}

// The interior columns of the menu: the frame corners of its top line, row 4.
void menu_columns(const std::string& screen, int* left, int* right) {
  // Corners found in columns 35 and 45 give 36 and 44. If the row has no corner at all, find and
  // rfind return npos and the results become 0 and -2, which match no case in the table.
  std::string top = row_of(screen, 4);
  *left = int(top.find('\xDC')) + 1;
  *right = int(top.rfind('\xDC')) - 1;
}

TEST_F(groups_test, OneSetGivesAOneRowMenu) {
  block("@GETGROUPS\n@SET a = \"Alpha\"\n@ENDGROUPS\n", T_GETGROUPS);
  give({"{Enter}"});
  get_groups(handle, &p);
  ASSERT_EQ(screens.size(), 1u);
  // Two blanks on each side of the five letters make an interior of nine columns, 36 to 44, so the
  // frame stands in columns 35 and 45 and the bottom line is 11 characters long.
  EXPECT_EQ(row_of(screens[0], 5).substr(35), "\xDB  Alpha  \xDB");
  EXPECT_EQ(row_of(screens[0], 6).substr(35), std::string(11, '\xDF'));
  EXPECT_EQ(lit_rows(0, 40), std::vector<int>{5});
  ASSERT_NE(p.groups, nullptr);
  EXPECT_STREQ(p.groups, "A");
  EXPECT_EQ(row_text(5), "") << "the viewport is cleared after the block";
}

struct width_case {
  std::vector<std::string> descs;
  int left, right;  // interior columns
  bool warning;
};

// The interior is the longest description plus four columns, centred on the 80-column screen: 20
// letters give 24 columns, 28 to 51. Two empty descriptions still give five columns. At 72 letters
// the 76 columns fit without complaint; one letter more brings the warning, yet the menu is still
// shown and usable.
TEST_F(groups_test, MenuWidthFollowsTheLongestDescription) {
  const width_case cases[] = {
      {{"Alpha", "Be"}, 36, 44, false},
      {{"", ""}, 38, 42, false},
      {{std::string(20, 'x'), "y"}, 28, 51, false},
      {{std::string(72, 'x')}, 2, 77, false},
      {{std::string(73, 'x')}, 2, 78, true},
      // Wider than the screen: the frame stays on columns 0 and 79.
      {{std::string(90, 'x')}, 1, 78, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.descs[0].size());
    // The cases share one test body, so SetUp runs again to give each a fresh project and empty
    // records of screens and waits.
    SetUp();
    block("@GETGROUPS " + sets(c.descs) + "@ENDGROUPS", T_GETGROUPS);
    // The warning waits for a key before the menu appears, so its answer must be queued ahead of
    // Enter. The menu is then the second screen, which is why the columns are read from
    // screens.back().
    if (c.warning) give({"x"});
    give({"{Enter}"});
    get_groups(handle, &p);
    ASSERT_EQ(screens.size(), c.warning ? 2u : 1u);
    if (c.warning) {
      EXPECT_EQ(waits[0], "WARNING: @Set string to long\n");
    }
    int left, right;
    menu_columns(screens.back(), &left, &right);
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(right, c.right);
    EXPECT_STREQ(p.groups, "A");
  }
}

TEST_F(groups_test, EscAtTheWarningEndsTheInstallation) {
  block("@GETGROUPS " + sets({std::string(73, 'x')}) + "@ENDGROUPS", T_GETGROUPS);
  // No answer is queued here, and the pass ends with the same text as for Esc.
  EXPECT_EQ(ends([&] { get_groups(handle, &p); }), aborted);
}

struct rows_case {
  int groups;
  int rows;  // menu rows shown
};

TEST_F(groups_test, MenuHasAtMostThirteenRowsAndScrolls) {
  const rows_case cases[] = {{1, 1}, {12, 12}, {13, 13}, {14, 13}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.groups);
    SetUp();
    std::vector<std::string> descs;
    for (int i = 0; i < c.groups; i++) descs.push_back("Group " + std::string(1, char('A' + i)));
    block("@GETGROUPS " + sets(descs) + "@ENDGROUPS", T_GETGROUPS);
    // Two separate answers make two screens: the menu as first drawn, then the menu after End.
    // Written as one string, the keys would be sent at a single wait and the scrolled list would
    // not be captured.
    give({"{End}", "{Enter}"});
    get_groups(handle, &p);
    ASSERT_EQ(screens.size(), 2u);
    const std::string& first = screens[0];
    // With 14 groups the menu has rows 5 to 17. Row 17 first shows Group M, the 13th entry, and
    // after End it shows Group N.
    EXPECT_EQ(row_of(first, 5 + c.rows - 1).substr(35, 9),
              "  Group " + std::string(1, char('A' + c.rows - 1)));
    EXPECT_EQ(row_of(first, 5 + c.rows).substr(34, 2), "\xDF\xDF") << "bottom frame line";
    // End scrolls the list so that the last entry is on the bottom row.
    EXPECT_EQ(row_of(screens[1], 5 + c.rows - 1).substr(35, 9),
              "  Group " + std::string(1, char('A' + c.groups - 1)));
    EXPECT_EQ(lit_rows(1, 40), std::vector<int>{5 + c.rows - 1});
    EXPECT_EQ(p.groups, std::string(1, char('A' + c.groups - 1)));
  }
}

TEST_F(groups_test, LaterBlocksAddTheirLetters) {
  // p.groups points at a string literal here, so get_groups must replace the pointer rather than
  // write letters through it.
  p.groups = const_cast<char*>("XYZ");  // the project's default groups
  script("@GETGROUPS " + sets({"a", "b", "c", "d"}) + "@ENDGROUPS\n" +
         "@GETGROUPS " + sets({"a", "b"}) + "@ENDGROUPS\n");
  // The first block takes the fourth entry, D, and the second takes its first entry, A. The result
  // "DA" keeps the order of choosing and is not sorted.
  give({"{Down}{Down}{Down}", "{Enter}", "{Enter}"});
  ASSERT_EQ(get_token(handle), T_GETGROUPS);
  get_groups(handle, &p);
  EXPECT_STREQ(p.groups, "D") << "the first block replaces the default";
  ASSERT_EQ(get_token(handle), T_GETGROUPS);
  get_groups(handle, &p);
  EXPECT_STREQ(p.groups, "DA");
}

TEST_F(groups_test, SetTakesAnyLetterCaseAndRepeats) {
  // A letter used twice in one block is accepted, and choosing one entry adds a single letter to
  // the result.
  block("@GETGROUPS\n@set b = \"one\"\n@Set B = \"two\"\n@ENDGROUPS", T_GETGROUPS);
  give({"{Down}{Enter}"});
  get_groups(handle, &p);
  EXPECT_STREQ(p.groups, "B");
}

TEST_F(groups_test, TextStaysAboveTheMenuAndSetLinesLeaveNoGap) {
  // The @SET lines and the blank line between them take no row of their own, so Outro follows
  // Intro directly. The @PROMPT text is read but not displayed.
  block("@GETGROUPS\nIntro\n@SET A = \"x\"\n\n@SET B = \"y\"\nOutro @PROMPT = \"Not shown\"\n"
        "@ENDGROUPS",
        T_GETGROUPS);
  give({"{Enter}"});
  get_groups(handle, &p);
  EXPECT_EQ(row_of(screens[0], 1), " Intro");
  EXPECT_EQ(row_of(screens[0], 2), " Outro");
  EXPECT_EQ(screens[0].find("Not shown"), std::string::npos);
}

TEST_F(groups_test, EscInTheMenu) {
  block("@GETGROUPS " + sets({"a"}) + "@ENDGROUPS", T_GETGROUPS);
  give({"{Esc}", "x"});
  EXPECT_EQ(ends([&] { get_groups(handle, &p); }), "Aborting installation\n");
}

TEST_F(groups_test, TwentySixGroupsAndNoMore) {
  std::string s26;
  for (int i = 0; i < 26; i++) s26 += "@SET " + std::string(1, char('A' + i)) + " = \"g\"\n";
  block("@GETGROUPS\n" + s26 + "@ENDGROUPS", T_GETGROUPS);
  give({"{End}{Enter}"});
  get_groups(handle, &p);
  EXPECT_STREQ(p.groups, "Z");

  SetUp();
  // The limit counts @SET statements, not distinct letters: the 27th is refused although its
  // letter A is already in use.
  block("@GETGROUPS\n" + s26 + "@SET A = \"again\"\n@ENDGROUPS", T_GETGROUPS);
  EXPECT_EQ(ends([&] { get_groups(handle, &p); }),
            fatal_msg("only 26 @Set commands allowed: get_groups"));
}

TEST_F(groups_test, ChosenLettersStayWithinTheirText) {
  p.groups = const_cast<char*>("Q");
  // SetUp is deliberately not called between the rounds, so p keeps the letters chosen so far. The
  // first round replaces "Q" with "A", and each later one appends its letter.
  for (int i = 0; i < 26; i++) {
    block("@GETGROUPS @SET " + std::string(1, char('A' + i)) + " = \"g\" @ENDGROUPS", T_GETGROUPS);
    give({"{Enter}"});
    get_groups(handle, &p);
  }
  EXPECT_STREQ(p.groups, "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  // The 27th choice is refused even though A is already among the chosen letters.
  block("@GETGROUPS @SET A = \"g\" @ENDGROUPS", T_GETGROUPS);
  EXPECT_EQ(ends([&] { get_groups(handle, &p); }),
            fatal_msg("only 26 group letters can be chosen: get_groups"));
}

struct error_case {
  std::string script;
  std::string report;
};

TEST_F(groups_test, Errors) {
  const error_case cases[] = {
      {"@GETGROUPS\n@SET 1 = \"x\"\n@ENDGROUPS", expected_msg(2, "a group designation letter")},
      {"@GETGROUPS\n@SET A \"x\"\n@ENDGROUPS", expected_msg(2, "=")},
      {"@GETGROUPS\nJust text\n@ENDGROUPS", expected_msg(3, "@Set")},
      {"@GETGROUPS\n@SET A = \"x\"\n@OPTION", unexpected_msg(3, "@OPTION")},
      {"@GETGROUPS\n@SET A = \"x\"\n", unexpected_msg(3, "end of file")},
      {"@GETGROUPS\n@SET A = \"x", unexpected_msg(2, "end of file")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    SetUp();
    block(c.script, T_GETGROUPS);
    EXPECT_EQ(ends([&] { get_groups(handle, &p); }), c.report);
  }
}

}  // namespace
