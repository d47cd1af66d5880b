// outfile_test.cpp - output names, creating, reopening and appending,
// TEMP.$$$, the missing directories, and write protection.
#include "expand/fileops.h"
#include "pass_fixture.h"

namespace {

// Opens output files through open_out and reads back what reached the disk. Its records are linked
// to no disk list; their texts live in the fixture's deque through keep, so a record may be copied
// freely but must not outlive the test.
struct outfile_test : pass_test {
  file_rec entry(const std::string& out, uint8_t flags = 0) {
    file_rec e{};
    e.name = keep("IN.TXT");
    e.out_name = keep(out);
    e.flags = flags;
    return e;
  }
  // A bad handle leaves only this helper, not the calling test. The length check catches a short
  // write, and the handle is closed before the test reads the file back. The record's
  // bytes_written is not touched here.
  void write_and_close(int h, const std::string& bytes) {
    ASSERT_GE(h, 0);
    EXPECT_EQ(dos_write(h, bytes.data(), unsigned(bytes.size())), long(bytes.size()));
    dos_close(h);
  }
};

TEST_F(outfile_test, OutputAndTemporaryNames) {
  struct {
    std::string out;
    uint8_t flags;
    std::string name, temp;
  } cases[] = {
      {"README.TXT", 0, "C:\\APP\\README.TXT", "C:\\APP\\TEMP.$$$"},
      {"DOC\\A.TXT", 0, "C:\\APP\\DOC\\A.TXT", "C:\\APP\\DOC\\TEMP.$$$"},
      {"D:\\X\\Y.SYS", FR_ABSOLUTE, "D:\\X\\Y.SYS", "D:\\X\\TEMP.$$$"},
      {"D:Y.SYS", FR_ABSOLUTE, "D:Y.SYS", "D:\\TEMP.$$$"},
  };
  // Without FR_ABSOLUTE the drive and subdirectory come first: README.TXT becomes
  // C:\APP\README.TXT. With it the name stands as given. The temporary shares the output's
  // directory; D:Y.SYS has none, so its temporary goes to the root of D:.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    file_rec e = entry(c.out, c.flags);
    EXPECT_EQ(output_name(&p, &e), c.name);
    EXPECT_EQ(temp_name(&p, c.name), c.temp);
    // Eight bytes hold seven characters and the terminator: C:\APP\README.TXT is cut to C:\APP\,
    // while D:Y.SYS just fits.
    char small[8];
    out_path(&p, &e, small, sizeof small);
    EXPECT_EQ(std::string(small), c.name.substr(0, 7)) << "cut to the buffer, never past it";
  }
}

TEST_F(outfile_test, MakingLinesOnlyForMissingLevels) {
  // APP has to exist beforehand, so that only SUB and DEEP are missing and get a line.
  tmp.sub("C/APP");
  file_rec e = entry("SUB\\DEEP\\F.TXT");
  write_and_close(open_out(&p, &e), "f");
  EXPECT_EQ(get('C', "APP/SUB/DEEP/F.TXT"), "f");
  std::string screen = screen_text();
  EXPECT_FALSE(contains(screen, "Making: APP")) << screen;
  EXPECT_TRUE(contains(screen, "        Making: SUB\n")) << screen;
  EXPECT_TRUE(contains(screen, "        Making: DEEP\n")) << screen;
  // Drives count from 0 for A, so 2 is C; the fixture started on A.
  EXPECT_EQ(dos_getdrive(), 2) << "the output drive is current";
  char cwd[80];
  ASSERT_EQ(dos_getcwd(0, cwd, sizeof cwd), 0);
  EXPECT_EQ(std::string(cwd), "APP\\SUB\\DEEP") << "and the deepest directory made";
  // Wipes the earlier Making lines, which the last check would otherwise still find.
  clear_area();
  file_rec e2 = entry("SUB\\DEEP\\G.TXT");
  write_and_close(open_out(&p, &e2), "g");
  EXPECT_FALSE(contains(screen_text(), "Making")) << "later files are created at once";
}

TEST_F(outfile_test, ExistingOutputIsReplaced) {
  // The old text is longer than the new one, so a file that was overwritten but not truncated
  // would show its tail.
  put('C', "APP/OLD.TXT", "a much longer old text");
  file_rec e = entry("OLD.TXT");
  write_and_close(open_out(&p, &e), "new");
  EXPECT_EQ(get('C', "APP/OLD.TXT"), "new");
}

// Two conditions lead to the end of an existing file: FR_APPEND, which announces itself, and a
// nonzero bytes_written, which does not.
TEST_F(outfile_test, AppendAndPiecesReopenAtTheEnd) {
  put('C', "APP/LOG.TXT", "old;");
  file_rec e = entry("LOG.TXT", FR_APPEND);
  write_and_close(open_out(&p, &e), "added");
  EXPECT_EQ(get('C', "APP/LOG.TXT"), "old;added");
  EXPECT_TRUE(contains(screen_text(), "     Appending: C:\\APP\\LOG.TXT"));
  file_rec piece = entry("PART.TXT");
  put('C', "APP/PART.TXT", "first");
  // Five is the length of "first". With zero here the file would count as not yet begun and be
  // replaced, as in ExistingOutputIsReplaced.
  piece.bytes_written = 5;
  clear_area();
  write_and_close(open_out(&p, &piece), "second");
  EXPECT_EQ(get('C', "APP/PART.TXT"), "firstsecond");
  EXPECT_FALSE(contains(screen_text(), "Appending")) << "a later piece is added silently";
}

// Appending never falls back to creating the file. No answer is queued, so the key wait gets Esc
// and the program ends.
TEST_F(outfile_test, AppendToMissingFileIsFatal) {
  file_rec e = entry("NONE.TXT", FR_APPEND);
  EXPECT_EQ(ends([&] { open_out(&p, &e); }), fatal_msg("Unable to reopen output file: \"C:\\APP\\NONE.TXT\""));
}

TEST_F(outfile_test, CompressedDataGoesToTemp) {
  put('C', "APP/TEMP.$$$", "stale");
  file_rec e = entry("Z.TXT", FR_DECOMPRESS);
  write_and_close(open_out(&p, &e), "1st");
  EXPECT_EQ(get('C', "APP/TEMP.$$$"), "1st") << "an old TEMP.$$$ is deleted first";
  EXPECT_FALSE(has('C', "APP/Z.TXT"));
  // Marks the first piece, three bytes, as written; at zero, the next open would delete the
  // temporary again.
  e.bytes_written = 3;
  write_and_close(open_out(&p, &e), "2nd");
  EXPECT_EQ(get('C', "APP/TEMP.$$$"), "1st2nd") << "and kept for the following pieces";
}

TEST_F(outfile_test, WriteProtectedOutputRetriesAfterUnprotect) {
  // Made before protection goes on, so the failure comes from opening the file and not from making
  // its directory.
  tmp.sub("C/APP");
  machine_protect('C', true);
  file_rec e = entry("P.TXT");
  // The callback runs before the key is typed, so protection is already off when R retries and one
  // wait is enough.
  give("r", [] { machine_protect('C', false); });
  write_and_close(open_out(&p, &e), "p");
  ASSERT_EQ(waits.size(), 1u);
  EXPECT_EQ(waits[0],
            "Unable to open file: C:\\APP\\P.TXT\n"
            "Disk Error on Drive C: Attempt to write on protected diskette\n"
            "Do you want to Retry or Abort (R/A)?\n");
  EXPECT_EQ(get('C', "APP/P.TXT"), "p");
}

TEST_F(outfile_test, NameWithoutDirectoryThatCannotBeCreatedIsFatal) {
  file_rec e = entry("Q:NOWHERE", FR_ABSOLUTE);
  EXPECT_EQ(ends([&] { open_out(&p, &e); }), fatal_msg("Unable to open output file: \"Q:NOWHERE\""));
}

// A drive that cannot be selected is reported and waited on; the open, which
// names the drive in its path, then fails with Retry/Abort.
TEST_F(outfile_test, DriveThatCannotBeSelectedIsReportedThenTheOpenFails) {
  file_rec e = entry("Q:\\X\\Y.SYS", FR_ABSOLUTE);
  // Esc dismisses the drive message, R repeats the open and A gives up. The abort notice then
  // comes at a further wait, which is what ends returns.
  give({"{Esc}", "r", "a"});
  std::string last = ends([&] { open_out(&p, &e); });
  ASSERT_GE(waits.size(), 3u) << all_waits();
  EXPECT_EQ(waits[0], "\n" + fatal_msg("Unable to change to drive: Q:")) << all_waits();
  const std::string retry = "\nUnable to open output file: Q:\\X\\Y.SYS\nDo you want to Retry or Abort (R/A)?\n";
  EXPECT_EQ(waits[1], retry);
  EXPECT_EQ(waits[2], retry) << "R opens it again";
  EXPECT_EQ(last, aborted);
  EXPECT_EQ(dos_getdrive(), 0) << "the current drive stays";
}

TEST_F(outfile_test, TooManyLevelsAreRefused) {
  std::string dir = "\\";
  // Sixteen levels, L0 to L15, make only 55 characters, so the level limit alone can refuse them.
  for (int i = 0; i < 16; i++) dir += "L" + std::to_string(i) + "\\";
  EXPECT_EQ(ends([&] { make_dirs('C', dir.c_str()); }),
            fatal_msg("Directory exceeds maximum of 15 levels: make_dirs"));
  // The reverse case: a single level, but 202 characters with its backslashes.
  std::string longdir = "\\" + std::string(200, 'D') + "\\";
  EXPECT_EQ(ends([&] { make_dirs('C', longdir.c_str()); }),
            fatal_msg("Directory exceeds maximum length of 199 bytes: make_dirs"));
}

}  // namespace
