// dirs_fault_test.cpp - make_dirs when the change to the root directory
// fails: Retry/Abort, and the levels are never made in another directory.
#include "pass_fixture.h"
#include "fault.h"

namespace {

struct dirs_fault : pass_test {
  void SetUp() override {
    pass_test::SetUp();
    tmp.sub("C/OLD");
    ASSERT_EQ(dos_chdir("C:\\OLD"), 0);  // where the last make_dirs left C:
    dos_setdrive(2);
    fault_reset();
  }
};

TEST_F(dirs_fault, retry_enters_the_root_and_makes_the_levels_there) {
  fault_add(fault_class::chdir, 1, fault_kind::fail);
  give({"r"});
  make_dirs('C', "\\APP\\SUB\\");
  ASSERT_EQ(waits.size(), 1u);
  EXPECT_EQ(waits[0],
            "Disk Error on Drive C: Read fault\n"
            "Unable to change to new directory: \"\\\"\n"
            "Do you want to Retry or Abort (R/A)?\n");
  EXPECT_TRUE(has('C', "APP/SUB"));
  EXPECT_FALSE(has('C', "OLD/APP")) << "made below the old current directory";
  char cwd[80];
  ASSERT_EQ(dos_getcwd(3, cwd, sizeof cwd), 0);
  EXPECT_STREQ(cwd, "APP\\SUB");
}

TEST_F(dirs_fault, abort_ends_the_installation_with_nothing_made) {
  fault_add(fault_class::chdir, 1, fault_kind::fail);
  give({"a"});
  EXPECT_TRUE(contains(ends([&] { make_dirs('C', "\\APP\\"); }), aborted)) << all_waits();
  EXPECT_FALSE(has('C', "APP"));
  EXPECT_FALSE(has('C', "OLD/APP"));
}

}  // namespace
