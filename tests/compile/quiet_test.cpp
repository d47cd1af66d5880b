// quiet_test.cpp - the compile pass run without questions, as the packer's
// check runs it: every answer from the caller, no key wait, the reports
// handed to the caller with their lines, and the script lines of the records.
#include <stdexcept>

#include "block_fixture.h"

namespace {

// One question as the pass put it to choose. The entry texts are not kept, so tests can check only
// the block, the number of entries and the proposed entry.
struct asked {
  int block, count, initial;
};
std::vector<asked> questions;  // what the pass asked, in order
std::vector<std::string> warnings;
int pick = 0;  // the entry taken in the groups and options menus

// Logs the question, then answers it at once. Only the groups and options menus take pick; any
// other question gets its own proposed entry back, as if the user had accepted the default.
int choose(int block, int count, int initial, const char* const*, const char* const*) {
  questions.push_back({block, count, initial});
  return block == T_GETGROUPS || block == T_GETOPTION ? pick : initial;
}
void warn(const char* text) { warnings.push_back(text); }
const compile_answers quiet{choose, warn};

struct reported {
  int line;
  std::string message;
};
// Throwing takes control out of the pass at the point of the report, so nothing after it runs. The
// text is copied into the exception and outlives the caller's buffer.
void take_report(int line, const char* message) { throw reported{line, message}; }

// The logs and pick are globals that outlast a test object, so SetUp clears them. TearDown takes
// both hooks out again, so that later tests in the same program don't inherit them.
struct quiet_test : block_test {
  void SetUp() override {
    block_test::SetUp();
    questions.clear();
    warnings.clear();
    pick = 0;
    given_answers = &quiet;
    set_report_hook(take_report);
  }
  void TearDown() override {
    given_answers = nullptr;
    set_report_hook(nullptr);
    block_test::TearDown();
  }
};

const char* const product =
    "@DEFINEPROJECT @NAME = \"P\" @VERSION = \"1\" @OUTDRIVE = C @SUBDIR = \"\\\\APP\" @ENDPROJECT\n"
    "@WELCOME Hello @PAUSE @ENDWELCOME\n"
    "@GETGROUPS @SET A = \"One\" @SET B = \"Two\" @SET C = \"Three\" @ENDGROUPS\n"
    "@GETOPTION @OPTION 10 = \"Ten\" @OPTION 20 = \"Twenty\" @ENDOPTION\n"
    "@GETOUTDRIVE @ENDOUTDRIVE\n"
    "@GETSUBDIR @PROMPT = \"Where\" @ENDSUBDIR\n"
    "@DEFINEDISK\n"
    "  @LABEL = \"Disk 1\"\n"
    "  @FILE A.TXT @GROUP A\n"
    "  @FILE B.TXT @GROUP B @OPTION 20\n"
    "  @BEGINLIB CORE\n"
    "    @FILE C.TXT\n"
    "  @ENDLIB\n"
    "@ENDDISK\n";

TEST_F(quiet_test, EveryQuestionIsAnsweredByTheCallerAndNoKeyIsAwaited) {
  script(product);
  // Entries count from 0, so 1 takes the second of each menu: group B and option 20.
  pick = 1;
  compile(handle, &p);
  EXPECT_TRUE(screens.empty()) << "a key was awaited";
  ASSERT_EQ(questions.size(), 4u);
  EXPECT_EQ(questions[0].block, T_GETGROUPS);
  EXPECT_EQ(questions[0].count, 3);
  EXPECT_EQ(questions[1].block, T_GETOPTION);
  EXPECT_EQ(questions[1].count, 2);
  EXPECT_EQ(questions[2].block, T_GETOUTDRIVE);
  EXPECT_EQ(questions[3].block, T_HARDDISK);
  EXPECT_EQ(questions[3].initial, 0) << "a 40 MB drive is proposed as a hard disk";
  EXPECT_STREQ(p.groups, "B");
  ASSERT_NE(p.options, nullptr);
  EXPECT_EQ(p.options->number, 20);
  EXPECT_EQ(p.out_drive, 'C');
  // Four backslashes in the C++ literal are two in the script and one in the record, which also
  // gains a closing one.
  EXPECT_STREQ(p.subdir, "\\APP\\") << "the default directory stands";
  EXPECT_EQ(p.flags & PF_REMOVABLE, 0);

  // The records carry the lines of their statements, a keyword that ends
  // its line included.
  ASSERT_NE(p.disks, nullptr);
  EXPECT_EQ(p.disks->line, 7);
  const file_rec* f = p.disks->files;
  ASSERT_NE(f, nullptr);
  // A.TXT belongs to group A, which was not picked, so the list starts with B.TXT, whose group and
  // option both match.
  EXPECT_STREQ(f->name, "B.TXT");
  EXPECT_EQ(f->line, 10);
  ASSERT_NE(f->next, nullptr);
  EXPECT_EQ(file_kind(f->next->flags), KIND_LIBRARY);
  EXPECT_EQ(f->next->line, 11);
  ASSERT_NE(f->next->members, nullptr);
  EXPECT_EQ(f->next->members->line, 12);
}

TEST_F(quiet_test, ReportsGoToTheCallerWithTheInstallersLineAndText) {
  struct report_case {
    std::string text;
    int line;
    std::string message;
  };
  const report_case cases[] = {
      {"@DEFINEPROJECT\n@NAME = \"P\" @VERSIN = \"1\"\n", 2, "Line: 2 Syntax Error: \"@VERSIN\" was not expected"},
      {"@DEFINEPROJECT @NAME = \"P\" @VERSION = \"1\" @OUTDRIVE = C @ENDPROJECT\n"
       "@DEFINEDISK @FILE A.TXT @ENDDISK\n@GETGROUPS @SET A = \"A\" @ENDGROUPS\n",
       3, "@GetGroups blocks must appear before any @DefineDisk blocks: compile"},
  };
  for (const report_case& c : cases) {
    SCOPED_TRACE(c.text);
    // The previous case left the pass midway by an exception, so each case needs fresh records and
    // a reset tokenizer.
    SetUp();
    script(c.text);
    try {
      compile(handle, &p);
      ADD_FAILURE() << "no report";
    } catch (const reported& r) {
      EXPECT_EQ(r.line, c.line);
      EXPECT_EQ(r.message, c.message);
    }
    EXPECT_TRUE(waits.empty()) << "the error window was shown";
  }
}

TEST_F(quiet_test, AnOverWideMenuWarnsTheCallerInsteadOfWaiting) {
  // block has already read the keyword, so get_groups starts at @SET. With pick still 0 the only
  // entry, A, is taken despite the warning.
  block("@GETGROUPS @SET A = \"" + std::string(80, 'x') + "\" @ENDGROUPS", T_GETGROUPS);
  get_groups(handle, &p);
  EXPECT_TRUE(screens.empty());
  EXPECT_EQ(warnings, std::vector<std::string>{"WARNING: @Set string to long"});
  EXPECT_STREQ(p.groups, "A");
}

}  // namespace
