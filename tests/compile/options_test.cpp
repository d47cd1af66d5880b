// options_test.cpp - the @GETOPTION block: the menu, the option list built
// over several blocks, and the errors.
#include "block_fixture.h"

namespace {

using options_test = block_test;

// Walks the linked list from its head, so the vector shows the order in which the blocks added
// their options.
std::vector<uint16_t> option_list(const project& p) {
  std::vector<uint16_t> v;
  for (const option_node* o = p.options; o; o = o->next) v.push_back(o->number);
  return v;
}

void menu_columns(const std::string& screen, int* left, int* right) {
  std::string top = row_of(screen, 4);
  *left = int(top.find('\xDC')) + 1;
  *right = int(top.rfind('\xDC')) - 1;
}

TEST_F(options_test, OneOptionGivesAOneRowMenu) {
  block("@GETOPTION\n@OPTION 5 = \"Five\"\n@ENDOPTION\n", T_GETOPTION);
  give({"{Enter}"});
  get_option(handle, &p);
  ASSERT_EQ(screens.size(), 1u);
  // The interior has two blanks before the description and three after it, so "Five" fills nine
  // columns. The groups menu has only two after it.
  EXPECT_EQ(row_of(screens[0], 5).substr(35), "\xDB  Five   \xDB");
  EXPECT_EQ(lit_rows(0, 38), std::vector<int>{5});
  EXPECT_EQ(option_list(p), std::vector<uint16_t>{5});
}

TEST_F(options_test, BlocksAppendToTheOptionList) {
  // The first block yields 3 and the second adds 7 behind it, so new nodes go to the tail. The
  // second block offers the number 7 twice, which is accepted.
  script("@GETOPTION\n@OPTION 1 = \"one\"\n@OPTION 3 = \"three\"\n@ENDOPTION\n"
         "@GETOPTION\n@OPTION 7 = \"seven\"\n@OPTION 7 = \"seven again\"\n@ENDOPTION\n");
  give({"{Down}{Enter}", "{Enter}"});
  ASSERT_EQ(get_token(handle), T_GETOPTION);
  get_option(handle, &p);
  ASSERT_EQ(get_token(handle), T_GETOPTION);
  get_option(handle, &p);
  EXPECT_EQ(option_list(p), (std::vector<uint16_t>{3, 7}));
}

struct width_case {
  size_t longest;
  int left, right;
  bool warning;
};

// The interior is the longest description plus five columns: 20 letters give 25 columns, 28 to 52.
// At 71 letters the 76 columns still fit, and at 72 the warning comes, one letter earlier than in
// the groups menu. The warning text speaks of @Set for options too.
TEST_F(options_test, MenuWidthFollowsTheLongestDescription) {
  const width_case cases[] = {
      {20, 28, 52, false},
      {0, 38, 42, false},
      {71, 2, 77, false},
      {72, 2, 78, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.longest);
    SetUp();
    block("@GETOPTION @OPTION 1 = \"" + std::string(c.longest, 'x') + "\" @OPTION 2 = \"\" @ENDOPTION",
          T_GETOPTION);
    // The key for the warning comes first, then Enter for the menu that follows it.
    if (c.warning) give({"x"});
    give({"{Enter}"});
    get_option(handle, &p);
    ASSERT_EQ(screens.size(), c.warning ? 2u : 1u);
    if (c.warning) {
      EXPECT_EQ(waits[0], "WARNING: @Set string to long\n");
    }
    int left, right;
    menu_columns(screens.back(), &left, &right);
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(right, c.right);
  }
}

TEST_F(options_test, ThirteenRowsAtMost) {
  std::string opts;
  // The description shows the number modulo 10 so that every entry has the same length. Row 17
  // therefore reads "Option 3" for option 13 before the list is scrolled.
  for (int i = 1; i <= 15; i++) opts += "@OPTION " + std::to_string(i) + " = \"Option " + std::to_string(i % 10) + "\"\n";
  block("@GETOPTION\n" + opts + "@ENDOPTION", T_GETOPTION);
  give({"{End}", "{Enter}"});
  get_option(handle, &p);
  EXPECT_EQ(row_of(screens[0], 17).substr(33), "\xDB  Option 3   \xDB");
  EXPECT_EQ(row_of(screens[0], 18).substr(33, 2), "\xDF\xDF");
  // After End the highlight is on the bottom row, 17, which now holds option 15.
  EXPECT_EQ(lit_rows(1, 40), std::vector<int>{17});
  EXPECT_EQ(option_list(p), std::vector<uint16_t>{15});
}

TEST_F(options_test, EscInTheMenu) {
  block("@GETOPTION @OPTION 1 = \"a\" @ENDOPTION", T_GETOPTION);
  EXPECT_EQ(ends([&] { get_option(handle, &p); }), aborted);
  // An aborted menu leaves the list empty, so no option may be added before the answer is known.
  EXPECT_EQ(p.options, nullptr);
}

TEST_F(options_test, TwoHundredFiftyAlternativesAndNoMore) {
  std::string opts;
  for (int i = 1; i <= 250; i++) opts += "@OPTION " + std::to_string(i) + " = \"o\"\n";
  block("@GETOPTION\n" + opts + "@ENDOPTION", T_GETOPTION);
  give({"{End}{Enter}"});
  get_option(handle, &p);
  EXPECT_EQ(option_list(p), std::vector<uint16_t>{250});

  SetUp();
  // It is the number of @OPTION statements that is limited: the 251st is fatal, before any menu is
  // shown.
  block("@GETOPTION\n" + opts + "@OPTION 251 = \"o\"\n@ENDOPTION", T_GETOPTION);
  EXPECT_EQ(ends([&] { get_option(handle, &p); }),
            fatal_msg("only 250 @Option commands allowed: get_option"));
}

struct error_case {
  std::string script;
  std::string report;
};

TEST_F(options_test, Errors) {
  const error_case cases[] = {
      {"@GETOPTION\n@OPTION x = \"a\"\n@ENDOPTION", expected_msg(2, "a number")},
      {"@GETOPTION\n@OPTION 1 \"a\"\n@ENDOPTION", expected_msg(2, "=")},
      {"@GETOPTION\ntext\n@ENDOPTION", expected_msg(3, "@Option")},
      {"@GETOPTION\n@PROMPT = \"x\"\n@ENDOPTION", unexpected_msg(2, "@PROMPT")},
      {"@GETOPTION\n@SET A = \"x\"\n@ENDOPTION", unexpected_msg(2, "@SET")},
      {"@GETOPTION\n@OPTION 1 = \"a\"\n", unexpected_msg(3, "end of file")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    SetUp();
    block(c.script, T_GETOPTION);
    EXPECT_EQ(ends([&] { get_option(handle, &p); }), c.report);
  }
}

}  // namespace
