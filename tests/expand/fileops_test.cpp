// fileops_test.cpp - the checked file operations and the plain helpers.
#include "expand/fileops.h"

#include "../install/pass_fixture.h"

namespace {

// Tests that need drives or dialogs run on the machine pass_test sets up, while split_path only
// works on strings and uses plain TEST. The dialog tests queue answers with give, then compare the
// questions recorded in waits; ends catches the end of the program after an abort.
struct fileops_test : pass_test {};

TEST(split_path, Components) {
  // The drive comes back without its colon and the extension without its dot. A directory gets a
  // separator at both ends, so APP\X gives \APP\. The last dot starts the extension, as in A.B.C,
  // but the name .. stays whole.
  struct {
    std::string path, drive, dir, base, ext;
  } cases[] = {
      {"C:\\APP\\PROG.EXE", "C", "\\APP\\", "PROG", "EXE"},
      {"PROG.", "", "", "PROG", ""},
      {"APP\\X", "", "\\APP\\", "X", ""},
      {"C:", "C", "", "", ""},
      {"C:\\", "C", "\\", "", ""},
      {"/A/B/NAME.TXT", "", "/A/B/", "NAME", "TXT"},
      {"D:REL\\A.B.C", "D", "\\REL\\", "A.B", "C"},
      {"..", "", "", "..", ""},
      {"", "", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    char d[80], p[80], b[80], e[80];
    split_path(c.path.c_str(), d, p, b, e, sizeof d);
    EXPECT_EQ(std::string(d), c.drive);
    EXPECT_EQ(std::string(p), c.dir);
    EXPECT_EQ(std::string(b), c.base);
    EXPECT_EQ(std::string(e), c.ext);
  }
}

TEST(split_path, ResultsAreOptionalAndNeverOverrun) {
  char dir[6] = "#####";
  char guard[4] = "ok!";
  split_path("C:\\A_LONG_DIRECTORY\\F.TXT", nullptr, dir, nullptr, nullptr, sizeof dir);
  EXPECT_EQ(std::string(dir), "\\A_LO");
  EXPECT_EQ(std::string(guard), "ok!");
}

TEST_F(fileops_test, FileSizeOfOrdinaryFilesOnly) {
  put('C', "F.TXT", "12345");
  tmp.sub("C/DIR");
  EXPECT_EQ(file_size("C:\\F.TXT"), 5);
  EXPECT_EQ(file_size("C:\\NONE.TXT"), -1);
  EXPECT_EQ(file_size("C:\\DIR"), -1);
  // A pattern is accepted and gives the size of the file it matches.
  EXPECT_EQ(file_size("C:\\*.TXT"), 5);
}

TEST_F(fileops_test, FileDates) {
  put('C', "F.TXT", "x");
  int h = dos_open("C:\\F.TXT", DOS_RDWR);
  ASSERT_GE(h, 0);
  EXPECT_EQ(set_ftime(h, 0x6000, 0x2A21), 0);
  // The date is the high word and the time the low one: 2A21h and 6000h make 2A216000h.
  EXPECT_EQ(get_ftime(h), 0x2A216000u);
  dos_close(h);
  EXPECT_EQ(get_ftime(h), 0u) << "a closed handle";
  EXPECT_EQ(set_ftime(h, 0, 0x21), -1);
}

TEST_F(fileops_test, OpenRetriesUntilItSucceeds) {
  machine_eject('C');
  // The disk is back for the first retry but the file is still missing, so a second question
  // follows. Its answer creates the file, and the capital R must count too.
  give("r", [&] {
    machine_insert('C', 0);
  });
  give("R", [&] { put('C', "LATE.TXT", "x"); });
  int h = s_open("C:\\LATE.TXT", DOS_RDONLY);
  EXPECT_GE(h, 0);
  dos_close(h);
  ASSERT_EQ(waits.size(), 2u);
  EXPECT_EQ(waits[0],
            "Disk Error on Drive C: Drive not ready\n"
            "Unable to open file: C:\\LATE.TXT\n"
            "Do you want to Retry or Abort (R/A)?\n");
  EXPECT_EQ(waits[1], "\nUnable to open file: C:\\LATE.TXT\nDo you want to Retry or Abort (R/A)?\n")
      << "an ordinary failure: an empty line above the message";
}

struct op_case {
  std::string what;
  std::function<void(int)> op;  // on a handle open only for the other direction, or closed
  bool write_only;              // the handle's mode
  std::string lines;            // the window's lines
  std::string title;            // the window's title on the screen
};

TEST_F(fileops_test, FailuresNameTheOperationAndAbortEnds) {
  char buf[4] = "abc";
  // Read and write fail because the handle was opened for the other direction; seek and close use
  // 77, which is not an open handle.
  const op_case cases[] = {
      {"read", [&](int h) { s_read(buf, 3, h); }, true, "Unable to read file\n", " VERIFY "},
      {"write", [&](int h) { s_write(buf, 3, h); }, false, "Unable to write file\n", " ERROR "},
      {"seek", [&](int) { s_seek(77, 0, DOS_SEEK_SET); }, false,
       "Unable to seek to proper file position: s_seek\n", " VERIFY "},
      {"close", [&](int) { s_close(77); }, false, "Unable to close file\n", " VERIFY "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    start();
    put('C', "F.TXT", "data");
    int h = dos_open("C:\\F.TXT", c.write_only ? DOS_WRONLY : DOS_RDONLY);
    ASSERT_GE(h, 0);
    // The first x is refused, a aborts, and the last x answers the abort message.
    give({"x", "a", "x"});
    EXPECT_EQ(ends([&] { c.op(h); }), aborted);
    ASSERT_GE(waits.size(), 2u);
    EXPECT_EQ(waits[0], c.lines + "Do you want to Retry or Abort (R/A)?\n");
    EXPECT_TRUE(contains(screens[0], c.title)) << screens[0];
    EXPECT_EQ(waits[1], waits[0]) << "a rejected key beeps and the question stays";
    dos_close(h);
  }
}

TEST_F(fileops_test, ShortCountsAreReturnedAsTheyAre) {
  put('C', "F.TXT", "ab");
  int h = s_open("C:\\F.TXT", DOS_RDONLY);
  // The buffer is larger than the file on purpose. A short read or a 0 at the end raises no
  // question, so callers must check the count themselves.
  char buf[10];
  EXPECT_EQ(s_read(buf, 10, h), 2);
  EXPECT_EQ(s_read(buf, 10, h), 0);
  EXPECT_EQ(s_seek(h, 0, DOS_SEEK_END), 2);
  s_close(h);
  EXPECT_TRUE(waits.empty());
}

}  // namespace
