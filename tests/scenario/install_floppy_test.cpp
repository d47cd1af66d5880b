// install_floppy_test.cpp - a two-disk product installed onto working
// diskettes in the one floppy drive that also reads the distribution disks.
#include "install_run.h"

namespace {

struct floppy : install_run {
  void SetUp() override {
    dir("d1");
    dir("d2");
    source("d1/A.TXT", "file a\r\n");
    source("d1/B.TXT", "file b\r\n");
    source("d2/C.TXT", "file c\r\n");
    pack({"diskid", "@d1", "Prod", "1.0", "Disk 1"});
    pack({"diskid", "@d2", "Prod", "1.0", "Disk 2"});
    dir("w1");  // a blank formatted diskette
    dir("w2");  // a diskette of another product
    // The three lines are product, version and label. A product other than Prod is what brings up
    // the question about adding files.
    write_file(path("w2/DISK.ID"), "Other\r\n3.0\r\nX\r\n");
    write_file(path("w2/OTHER.TXT"), "theirs");
    write_file(path("d1/INSTALL.DAT"),
               "@DefineProject @Name = \"Prod\" @Version = \"1.0\" @OutDrive = A\n"
               " @SubDir = \"\\\\APP\"\n"
               "@EndProject\n"
               "@DefineDisk @Label = \"Disk 1\"\n"
               " @File A.TXT\n"
               " @File B.TXT @Out \"Work 2\":B.TXT\n"
               "@EndDisk\n"
               "@DefineDisk @Label = \"Disk 2\"\n"
               " @File C.TXT\n"
               "@EndDisk\n");
    // The order of these calls gives the numbers used by {insert A n}: 1 and 2 are the
    // distribution disks, 3 and 4 the working disks. The first is in the drive at the start.
    drive('A', "d1");
    drive('A', "d2");
    drive('A', "w1", ",size=1440K");
    drive('A', "w2", ",size=1440K");
  }
};

TEST_F(floppy, WorkingDisksAreLabelledAndAskedForInTurn) {
  // Title, floppy disks, then each disk as it is asked for.
  EXPECT_EQ(run("x{Down}{Enter}"
                "{insert A 3}x"    // the first working disk: the blank one
                "{insert A 1}x"    // back to distribution disk 1
                "{insert A 4}xy"   // the working disk "Work 2": another product's, taken over
                "{insert A 2}x"    // distribution disk 2
                "{insert A 4}x"    // "Work 2" again
                "x"),
            1);
  const char* const prompts[] = {
      "drive A: with the disk \"Prod Working Disk #1\".",
      "\"Disk 1\" version: 1.0 in drive A:",
      "drive A: with the disk \"Work 2\".",
      "Do you wish to add the files for Prod to this disk (Y,N)?",
      "\"Disk 2\" version: 1.0 in drive A:",
      "drive A: with the disk \"Work 2\".",
      "Installation complete.  No fatal error detected.",
  };
  int at = 0;
  for (const char* p : prompts) {
    SCOPED_TRACE(p);
    int next = find(p, at);
    ASSERT_GE(next, at) << all();
    // Going on from the next screen makes each prompt appear on a later screen than the one
    // before, so the two requests for "Work 2" cannot be met by the same screen.
    at = next + 1;
  }
  EXPECT_EQ(read_file(path("w1/DISK.ID")), "Prod\r\n1.0\r\nProd Working Disk #1\r\n");
  EXPECT_EQ(read_file(path("w1/APP/A.TXT")), "file a\r\n");
  EXPECT_EQ(read_file(path("w2/DISK.ID")), "Prod\r\n1.0\r\nWork 2\r\n");
  EXPECT_EQ(read_file(path("w2/APP/B.TXT")), "file b\r\n");
  EXPECT_EQ(read_file(path("w2/APP/C.TXT")), "file c\r\n") << "no label of its own: the last working disk";
  EXPECT_EQ(read_file(path("w2/OTHER.TXT")), "theirs");
  EXPECT_FALSE(host_exists(path("d1/APP"))) << "nothing written on a distribution disk";
  EXPECT_FALSE(host_exists(path("d2/APP")));
}

TEST_F(floppy, FloppyShortOfSpaceAsksForAnotherDiskOnce) {
  write_file(path("d1/INSTALL.DAT"),
             "@DefineProject @Name = \"Prod\" @Version = \"1.0\" @OutDrive = B @Requires 2M\n"
             " @SubDir = \"\\\\APP\"\n"
             "@EndProject\n"
             "@DefineDisk @Label = \"Disk 1\" @File A.TXT @EndDisk\n");
  // The assignment replaces the drives from SetUp. Drive B: starts with the 360K disk, and {insert
  // B 2} changes it for the 1440K one.
  drives = {"A=" + dir("d1"), "B=" + dir("w1") + ",size=360K", "B=" + dir("w3") + ",size=1440K"};
  EXPECT_EQ(run("x{Down}{Enter}{insert B 2}xx"), 1);
  // 2M counts as 2 x 1024000 = 2048000 bytes. Even the 1440K disk has less than that, yet the run
  // goes on with it, which shows that the question is put only once.
  int ask = find("Please place a disk with at least 2048000 bytes free in drive B:");
  ASSERT_GE(ask, 0) << all();
  EXPECT_TRUE(shots[size_t(ask)].shows("The disk in output drive B: does not have enough space to install"));
  EXPECT_EQ(read_file(path("w3/APP/A.TXT")), "file a\r\n") << "any key goes on with the disk now there";
  EXPECT_EQ(read_file(path("w3/DISK.ID")), "Prod\r\n1.0\r\nProd Working Disk #1\r\n");
}

}  // namespace
