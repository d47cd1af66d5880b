// error_test.cpp - fatal and syntax reports, the pending critical error and
// its text, file_exists, s_calloc and the drive queries.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "../ui/pc.h"
#include "control/session.h"
#include "dos.h"
#include "fault.h"
#include "script/source.h"

namespace {

// Runs the error paths on a simulated PC that is made fresh for each test. A failing DOS call or a
// direct call of crit_handler leaves one pending error, which error_text hands out and clears.
// Fatal paths end the program, so those tests run them inside exit_status, feed the keys the
// dialogs wait for and then look at the screens saved at each wait. Tests that loop over fatal
// cases call fresh_pc again, because the case before has already terminated.
struct Errors : testing::Test {
  temp_dir tmp;
  void SetUp() override {
    fresh_pc();
    dos_set_crit_handler(crit_handler);
    set_viewport(1, 1, 23, 78);
  }
  // Drive A holding one file, current.
  std::string disk_a(const medium& extra = {}) {
    // Only the directory is replaced, so a caller can pass in write protection or a capacity and
    // keep it.
    medium m = extra;
    m.dir = tmp.sub("a");
    write_file(m.dir + "/SETUP.EXE", "program");
    machine_add_medium('A', m);
    machine_set_current('A', "\\");
    return m.dir;
  }
};

TEST_F(Errors, CriticalErrorTable) {
  struct crit_case {
    unsigned code, devinfo;
    const char* text;
    unsigned cls;
  };
  // With bit 15 of devinfo clear, the low four bits are the drive, 0 for A: 0013h gives 3, drive
  // D. With it set, the text says Device Error and names no drive. Only the low byte of the code
  // counts, so 0302h reads as 2, and codes above 12 fall back to General failure.
  const crit_case cases[] = {
      {0, 0x0000, "Disk Error on Drive A: Attempt to write on protected diskette", 0x25},
      {1, 0x0001, "Disk Error on Drive B: Unknown unit", 0x10},
      {2, 0x0002, "Disk Error on Drive C: Drive not ready", 0x25},
      {3, 0x0000, "Disk Error on Drive A: Unknown command", 0x10},
      {4, 0x0000, "Disk Error on Drive A: Disk data error", 0x24},
      {5, 0x0000, "Disk Error on Drive A: Bad request structure length", 0x10},
      {6, 0x0000, "Disk Error on Drive A: Seek error", 0x25},
      {7, 0x0000, "Disk Error on Drive A: Unknown media type", 0x25},
      {8, 0x0000, "Disk Error on Drive A: Sector not found", 0x25},
      {9, 0x8000, "Device Error: Printer out of paper", 0x29},
      {10, 0x0000, "Disk Error on Drive A: Write fault", 0x25},
      {11, 0x0003, "Disk Error on Drive D: Read fault", 0x25},
      {12, 0x0000, "Disk Error on Drive A: General failure", 0x25},
      {13, 0x0000, "Disk Error on Drive A: General failure", 0x25},
      {200, 0x8001, "Device Error: General failure", 0x25},
      {2, 0x0013, "Disk Error on Drive D: Drive not ready", 0x25},  // low four bits
      {0x0302, 0x0000, "Disk Error on Drive A: Drive not ready", 0x25},  // low byte of the code
  };
  for (const crit_case& c : cases) {
    SCOPED_TRACE(c.text);
    crit_handler(c.code, c.devinfo);
    // No case expects 99, so a match below proves that error_text wrote the class.
    unsigned cls = 99;
    const char* t = error_text(&cls);
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(t, c.text);
    EXPECT_EQ(cls, c.cls);
    // Reading takes the error away: the second call finds nothing and must also set the class to
    // 0, not leave the old one standing.
    EXPECT_EQ(error_text(&cls), nullptr);
    EXPECT_EQ(cls, 0u);
  }
  EXPECT_EQ(error_text(), nullptr);
}

TEST_F(Errors, EjectedDriveAIsNotReadyOnce) {
  disk_a();
  machine_eject('A');
  // The failed open runs the installed crit_handler, which is how the text gets there without a
  // direct call.
  EXPECT_LT(dos_open("A:\\SETUP.EXE", DOS_RDONLY), 0);
  unsigned cls = 0;
  const char* t = error_text(&cls);
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t, "Disk Error on Drive A: Drive not ready");
  EXPECT_EQ(cls, 0x25u);
  EXPECT_TRUE(cls & ERR_RETRYABLE);
  EXPECT_TRUE(cls & ERR_HARDWARE);
  EXPECT_EQ(error_text(&cls), nullptr);
  EXPECT_EQ(cls, 0u);
}

TEST_F(Errors, WriteProtectedDisk) {
  medium m;
  m.protect = true;
  disk_a(m);
  EXPECT_LT(dos_open("A:\\NEW.TXT", DOS_WRONLY | DOS_CREAT | DOS_TRUNC), 0);
  unsigned cls = 0;
  const char* t = error_text(&cls);
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t, "Disk Error on Drive A: Attempt to write on protected diskette");
  EXPECT_EQ(cls, 0x25u);
}

TEST_F(Errors, FileExistsWithoutAsking) {
  disk_a();
  // This key waits in the buffer throughout. A dialog would swallow it, so finding it again at the
  // end proves that none of the calls asked anything.
  type_keys("z");
  snap before = snap::take();
  EXPECT_TRUE(file_exists("A:\\SETUP.EXE"));
  EXPECT_TRUE(file_exists("a:\\setup.exe"));
  EXPECT_FALSE(file_exists("A:\\MISSING.TXT"));
  EXPECT_FALSE(file_exists("A:\\NODIR\\SETUP.EXE"));
  EXPECT_FALSE(file_exists("Q:\\SETUP.EXE"));  // no such drive: no critical error
  EXPECT_TRUE(bios_key_waiting());             // no dialog took the key
  EXPECT_EQ(snap::take().vram, before.vram);
  EXPECT_EQ(get_key(), 'z');
}

TEST_F(Errors, FileExistsRetriesWhileTheDriveIsNotReady) {
  disk_a();
  machine_eject('A');
  std::vector<snap> asked;
  front_end fe;
  fe.wait_key = [&] {
    asked.push_back(snap::take());
    // The disk goes back in before the third R is typed. The first two retries therefore fail
    // again and the third succeeds, which gives exactly three questions.
    if (asked.size() == 3) machine_insert('A', 0);  // the user closes the door
    type_keys("r");
    return true;
  };
  machine_set_front_end(fe);
  EXPECT_TRUE(file_exists("A:\\SETUP.EXE"));
  // The callback refers to local variables of this test, so it must be taken out before they go
  // out of scope.
  machine_set_front_end(front_end{});
  ASSERT_EQ(asked.size(), 3u);
  for (const snap& s : asked) {
    int r = s.row_of("Disk Error on Drive A: Drive not ready");
    ASSERT_GE(r, 0);
    EXPECT_EQ(s.row_of("Unable to determine if file exists: A:\\SETUP.EXE"), r + 1);
    EXPECT_EQ(s.row_of("Do you want to Retry or Abort (R/A)?"), r + 2);
  }
  EXPECT_EQ(scr_depth(), 0);
  // Lines left in the window would show up again in the next question.
  EXPECT_EQ(retry_win->nlines, 0);
}

TEST_F(Errors, FileExistsAbortEndsTheInstallation) {
  disk_a();
  machine_eject('A');
  // The first key answers the question, the second one the wait after the abort message.
  key_feed keys({"a", "x"});
  EXPECT_EQ(exit_status([] { file_exists("A:\\SETUP.EXE"); }), 1);
  ASSERT_EQ(keys.waits.size(), 2u);
  EXPECT_TRUE(keys.waits[1].shows("Installation aborted"));
}

TEST_F(Errors, FileExistsRetriesAFailedClose) {
  disk_a();
  // The open succeeds and only the close fails, so this question comes from a different step than
  // the one about the missing disk.
  fault_add(fault_class::close, 1, fault_kind::fail);
  fault_add(fault_class::close, 2, fault_kind::fail);
  key_feed keys({"r", "r"});
  EXPECT_TRUE(file_exists("A:\\SETUP.EXE"));
  ASSERT_EQ(keys.waits.size(), 2u) << "asked again while the close fails";
  for (const snap& s : keys.waits) {
    int r = s.row_of("Unable to close file: A:\\SETUP.EXE");
    ASSERT_GE(r, 1);
    EXPECT_TRUE(s.shows(" VERIFY "));
    EXPECT_EQ(s.row_of("Do you want to Retry or Abort (R/A)?"), r + 1);
  }
  EXPECT_EQ(fault_count(fault_class::close), 3u) << "closed at the third try";
  EXPECT_EQ(scr_depth(), 0);
  EXPECT_EQ(retry_win->nlines, 0);

  // The fault counter runs on from the three closes above, so number 4 is the first close of the
  // next call.
  fault_add(fault_class::close, 4, fault_kind::fail);
  key_feed abort_keys({"a", "x"});
  EXPECT_EQ(exit_status([] { file_exists("A:\\SETUP.EXE"); }), 1);
  ASSERT_EQ(abort_keys.waits.size(), 2u);
  EXPECT_TRUE(abort_keys.waits[1].shows("Installation aborted"));
}

TEST_F(Errors, FatalShowsTheMessageAndWaitsForEsc) {
  // All three keys are fed at a single wait. One recorded wait therefore means that x and F1 were
  // passed over and Esc alone ended the message.
  key_feed keys({"x{F1}{Esc}"});
  // Old text in the window must be gone when fatal shows its own.
  wputs(err_win, "left from before");
  unsigned before = machine_beeps();
  EXPECT_EQ(exit_status([] { fatal("The file %s has been damaged (%d%%)", "A:\\X.DAT", 50); }), 1);
  EXPECT_EQ(machine_beeps() - before, 3u);
  ASSERT_EQ(keys.waits.size(), 1u);
  const snap& s = keys.waits[0];
  EXPECT_FALSE(s.shows("left from before"));
  int r = s.row_of("The file A:\\X.DAT has been damaged (50%)");
  ASSERT_GE(r, 0);
  EXPECT_EQ(s.row_of("Press the [Esc] key..."), r + 1);
  EXPECT_TRUE(s.shows(" ERROR "));
  EXPECT_EQ(screen_row(0).substr(0, 53), "INSTALL Terminated.  Returning to Operating System...");
}

TEST_F(Errors, SyntaxMessagesShowTheTokenUnchanged) {
  struct syntax_case {
    bool expected;
    const char* token;
    int line;
    const char* message;
  };
  // Tokens come from the script and may hold percent signs. They must be passed as data and never
  // as a format: %s would read a missing argument and %n would write through one.
  const syntax_case cases[] = {
      {false, "50%s%d%%", 1, "Line: 1 Syntax Error: \"50%s%d%%\" was not expected"},
      {true, "@ENDPROJECT", 42, "Line: 42 Syntax Error: \"@ENDPROJECT\" expected but not found"},
      {true, "", 7, "Line: 7 Syntax Error: \"\" expected but not found"},
      {false, "%n%n%n%n", 3, "Line: 3 Syntax Error: \"%n%n%n%n\" was not expected"},
  };
  for (const syntax_case& c : cases) {
    SCOPED_TRACE(c.message);
    fresh_pc();
    init_source();
    if (c.line != 1) set_line_number(c.line);
    key_feed keys({"{Esc}"});
    int status = exit_status([&] {
      if (c.expected)
        syntax_expected(c.token);
      else
        syntax_unexpected(c.token);
    });
    EXPECT_EQ(status, 1);
    ASSERT_EQ(keys.waits.size(), 1u);
    EXPECT_TRUE(keys.waits[0].shows(c.message));
  }
}

TEST_F(Errors, FatalConsoleWritesOnTheErrorStream) {
  key_feed keys({"k"});
  // The cursor position decides where the console text lands; from row 3 the message comes out on
  // row 7.
  set_cursor(3, 0);
  EXPECT_EQ(exit_status([] { fatal_console("Unable to allocate memory: init"); }), 1);
  ASSERT_EQ(keys.waits.size(), 1u);
  const snap& s = keys.waits[0];
  EXPECT_EQ(s.row_of("FATAL ERROR: Unable to allocate memory: init"), 7);
  EXPECT_TRUE(s.shows("Press any key to continue ..."));
}

TEST_F(Errors, ScallocGivesZeroFilledBlocks) {
  auto* p = static_cast<uint8_t*>(s_calloc(100, 3, "get_text"));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 300; i++) ASSERT_EQ(p[i], 0);
  std::free(p);
  // The C standard allows calloc to return null for an empty request, which must not be taken for
  // a lack of memory.
  void* none = s_calloc(0, 8, "get_text");  // an empty request is still a block
  EXPECT_NE(none, nullptr);
  std::free(none);
}

TEST_F(Errors, ScallocOutOfMemoryEndsTheProgram) {
  struct oom_case {
    unsigned fail_at;
    size_t count, size;
    const char* key;
  };
  // fail_at is the number of the call that fails, and 0 injects no failure. With 2, the small
  // block taken first succeeds and the tested call fails. In the last case the product of count
  // and size exceeds SIZE_MAX, so the request itself cannot be met. The keys differ because any
  // key ends this message.
  const oom_case cases[] = {
      {2, 10, 1, "{Esc}"},
      {1, 10, 1, "q"},
      {0, SIZE_MAX / 2, 4, "{Enter}"},  // more than memory can hold
  };
  for (const oom_case& c : cases) {
    SCOPED_TRACE(c.fail_at);
    fresh_pc();
    key_feed keys({c.key});
    s_calloc_fail_at(c.fail_at);
    int status = exit_status([&] {
      if (c.fail_at == 2) std::free(s_calloc(1, 1, "get_str"));
      s_calloc(c.count, c.size, "get_option 2");
    });
    EXPECT_EQ(status, 1);
    ASSERT_EQ(keys.waits.size(), 1u);
    const snap& s = keys.waits[0];
    int r = s.row_of("FATAL ERROR: Out of memory in s_calloc, caller: get_option 2");
    ASSERT_GE(r, 0);
    EXPECT_NE(s.line(r + 1).find("Press any key to continue ..."), std::string::npos);
    EXPECT_EQ(screen_row(0).substr(0, 53), "INSTALL Terminated.  Returning to Operating System...");
  }
}

TEST_F(Errors, DriveTableFindsTheConfiguredDrives) {
  disk_a();
  machine_add_medium('C', medium{tmp.sub("c")});
  machine_add_medium('Z', medium{tmp.sub("z")});
  machine_set_current('C', "\\");
  const uint8_t* t = drive_table();
  // The loop reads well past Z, so the table must have at least 100 entries, with zeros behind the
  // 26 letters.
  for (int d = 0; d < 100; d++) {
    SCOPED_TRACE(d);
    EXPECT_EQ(t[d], (d == 0 || d == 2 || d == 25) ? 1 : 0);
  }
  // Looking for drives must leave the current one as it was, here C, number 2.
  EXPECT_EQ(dos_getdrive(), 2);
}

TEST_F(Errors, DiskSizeAndFree) {
  medium m;
  m.capacity = 1440 * 1024;
  std::string dir = disk_a(m);
  dos_diskfree df;
  // Drive numbers count from 1 for A here, as 0 means the default drive, whereas dos_getdrive and
  // the drive table count from 0.
  dos_getdiskfree(1, &df);
  ASSERT_NE(df.sectors_per_cluster, 0xFFFF);
  uint32_t bpc = uint32_t(df.sectors_per_cluster) * df.bytes_per_sector;
  EXPECT_EQ(disk_size('A'), df.total_clusters * bpc);
  EXPECT_EQ(disk_size('a'), disk_size('A'));
  EXPECT_EQ(disk_free('A'), df.avail_clusters * bpc);
  EXPECT_GT(disk_free('A'), 0u);
  EXPECT_LE(disk_free('A'), disk_size('A'));
  EXPECT_LE(disk_size('A'), 1440u * 1024u);
}

TEST_F(Errors, DiskSizeOfAMissingDriveIsFatal) {
  // '@' is the character just before 'A', so letter arithmetic turns it into 0. Drive A is current
  // and ready, so without a range check that call would quietly report the size of A.
  for (char letter : {'Q', '1', '@'}) {  // '@' would be drive 0, the default drive
    SCOPED_TRACE(letter);
    fresh_pc();
    disk_a();
    key_feed keys({"{Esc}"});
    EXPECT_EQ(exit_status([&] { disk_free(letter); }), 1);
    ASSERT_EQ(keys.waits.size(), 1u);
    EXPECT_TRUE(keys.waits[0].shows("Unable to determine disk size"));
  }
}

}  // namespace
