// space_test.cpp - the output space check: the @REQUIRES figure, files to be
// replaced counting as free, and the two short-of-space dialogs.
#include "pass_fixture.h"

namespace {

struct space_test : pass_test {
  // A small hard disk C whose free space is known.
  uint32_t small_disk(uint64_t capacity) {
    start(0, capacity);
    return disk_free('C');
  }
};

TEST_F(space_test, NoRequirementAlwaysPasses) {
  small_disk(64 * 1024);
  put('C', "FILL", pattern(60 * 1024));
  check_space(&p);
  EXPECT_TRUE(waits.empty());
}

TEST_F(space_test, FilesToBeReplacedCountAsFree) {
  uint32_t free0 = small_disk(512 * 1024);
  put('C', "APP/OLD1.DAT", pattern(100 * 1024));
  put('C', "APP/LIB/OLD2.DAT", pattern(100 * 1024));
  uint32_t free1 = disk_free('C');
  ASSERT_LT(free1, free0);
  disk_rec* d = disk("D1");
  file(d, "NEW.DAT");  // no file yet: adds nothing
  file_rec* lib = file(d, "DATA.LIF", KIND_LIBRARY);
  file(d, "OLD2.DAT", KIND_MEMBER, "LIB\\OLD2.DAT", lib);
  file(d, "OLD1.DAT");
  p.required = free1 + 150 * 1024;  // needs both old files
  check_space(&p);
  EXPECT_TRUE(waits.empty());
  p.required = free1 + 250 * 1024;  // more than both give
  give({"x"});
  ends([&] { check_space(&p); });
  ASSERT_FALSE(waits.empty());
  EXPECT_TRUE(contains(waits[0], "does not have enough space")) << waits[0];
}

// Only a need above the free space fails: free space equal to the need,
// as the disk has it or with the files to be replaced, is enough.
TEST_F(space_test, FreeSpaceEqualToTheNeedPasses) {
  uint32_t free = small_disk(512 * 1024);
  p.required = free;
  check_space(&p);
  EXPECT_TRUE(waits.empty());
  put('C', "APP/OLD.DAT", pattern(10000));
  file(disk("D1"), "OLD.DAT");
  p.required = uint64_t(disk_free('C')) + 10000;
  check_space(&p);
  EXPECT_TRUE(waits.empty());
  p.required++;
  give({"x"});
  ends([&] { check_space(&p); });
  ASSERT_EQ(waits.size(), 1u) << "one byte more is short";
}

// The crediting stops at the file that brings the free space up to the
// need: the records after it are not looked at.  The one after it here is
// on a drive without a disk, which would leave a "not ready" error pending.
TEST_F(space_test, CreditingStopsAtTheFileThatCoversTheNeed) {
  uint32_t free0 = small_disk(512 * 1024);
  machine_add_medium('B', medium{tmp.sub("B"), 360 * 1024});
  ASSERT_TRUE(machine_eject('B'));
  put('C', "APP/OLD1.DAT", pattern(100 * 1024));
  put('C', "APP/OLD2.DAT", pattern(100 * 1024));
  uint32_t free1 = disk_free('C');
  ASSERT_LT(free1, free0);
  disk_rec* d = disk("D1");
  file(d, "OLD1.DAT");
  file(d, "OLD2.DAT");
  file(d, "LATER.DAT", uint8_t(KIND_PLAIN | int(FR_ABSOLUTE)), "B:\\LATER.DAT");
  for (uint64_t need : {uint64_t(free1) + 50 * 1024, uint64_t(free1) + 200 * 1024}) {
    SCOPED_TRACE(need - free1);
    p.required = need;
    check_space(&p);
    EXPECT_TRUE(waits.empty());
    EXPECT_EQ(error_text(), nullptr) << "a record after the covering file was looked at";
  }
  // Short even with both old files: the walk goes on to the record on B:.
  p.required = uint64_t(free1) + 300 * 1024;
  give({"x"});
  ends([&] { check_space(&p); });
  EXPECT_NE(error_text(), nullptr);
}

TEST_F(space_test, HardDiskShortOfSpaceGivesAdviceAndEnds) {
  small_disk(64 * 1024);
  p.required = 1024 * 1024;
  give({"x"});
  EXPECT_EQ(ends([&] { check_space(&p); }),
            "The disk in output drive C: does not have enough space to install\n"
            "Prod.\n\n"
            "Since the output disk is non-removable, in order to install\n"
            "Prod you will have to 1) free up some space on this\n"
            "disk, or 2) install onto another drive.\n");
  EXPECT_EQ(waits.size(), 1u) << "any key ends the program";
  give({"{Esc}", "x"});
  EXPECT_EQ(ends([&] { check_space(&p); }), aborted);
}

TEST_F(space_test, FloppyShortOfSpaceAsksOnceAndGoesOn) {
  start();
  p.flags |= PF_REMOVABLE;
  p.out_drive = 'B';
  machine_add_medium('B', medium{tmp.sub("F1"), 360 * 1024});
  machine_add_medium('B', medium{tmp.sub("F2"), 720 * 1024});
  p.required = 1024 * 1024;
  give("x", [] { machine_insert('B', 1); });
  check_space(&p);
  ASSERT_EQ(waits.size(), 1u);
  EXPECT_EQ(waits[0],
            "The disk in output drive B: does not have enough space to install\n"
            "Prod.\n\n"
            "Please place a disk with at least 1048576 bytes free in drive B:\n"
            "or press [Esc] to abort ...\n");
  EXPECT_EQ(p.out_size, disk_size('B')) << "the new disk's figures, no second comparison";
  EXPECT_EQ(p.out_free, disk_free('B'));
  EXPECT_GT(p.out_size, 400u * 1024);
}

}  // namespace
