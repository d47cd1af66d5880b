// config_test.cpp - the CONFIG.SYS editor: FILES and BUFFERS minimums and
// DEVICE lines.
#include "edit_fixture.h"

namespace {

// Feeds CONFIG.SYS texts to edit_config and compares the resulting file byte for byte, along with
// the backup, the temporary file and the notices. A table row gives the text before, the settings
// wanted and the text after; the parameterized test writes the first, runs the editor on a
// settings record and checks the last. The single tests below it take what a row cannot state,
// such as a missing record, a write-protected disk or a run behind edit_autoexec. Keys are queued
// with answer() before the editor runs, because the fixture hands them out at the editor's waits.
struct config_case {
  const char* what;
  std::string old;                   // CONFIG.SYS as it was
  uint16_t files, buffers;           // minimums, 0 = none
  std::vector<std::string> devices;  // DEVICE texts
  std::string want;                  // CONFIG.SYS afterwards
};

// Has to stay above config_cases: both are built at run time in order of definition, and the rows
// copy this string.
const std::string ansi = "C:\\DOS\\ANSI.SYS";

// A minimum only raises a value: 10 against 20 becomes 20, while 30 stays and its line is copied.
// A replaced line is written afresh, so leading blanks and whatever follows the number go
// (BUFFERS=10,8 becomes BUFFERS=20). 99999999999999999999 does not fit in 64 bits and must still
// count as large, or the edit would lower the user's setting. With two equal DEVICE texts and one
// matching line, the line satisfies one text and the other is appended.
const config_case config_cases[] = {
    {"FILES raised", "FILES=10\r\n", 20, 0, {}, "FILES=20\r\n"},
    {"FILES kept when large enough", "FILES=30\r\n", 20, 0, {}, "FILES=30\r\n"},
    {"FILES equal to the minimum kept", "Files=20 \r\n", 20, 0, {}, "Files=20\r\n"},
    {"lower case and blanks", "files = 15\r\n", 20, 0, {}, "FILES=20\r\n"},
    {"no number", "FILES=ABC\r\n", 20, 0, {}, "FILES=20\r\n"},
    {"separators ; and tab", "FILES;\t=40\r\n", 20, 0, {}, "FILES;\t=40\r\n"},
    {"huge number is large enough", "FILES=99999999999999999999\r\n", 20, 0, {},
     "FILES=99999999999999999999\r\n"},
    {"negative number is too small", "FILES=-30\r\n", 20, 0, {}, "FILES=20\r\n"},
    {"replaced line loses its leading blanks", "   FILES=10\r\n", 20, 0, {}, "FILES=20\r\n"},
    {"kept line keeps its leading blanks", "\t FILES=30\r\n", 20, 0, {}, "\t FILES=30\r\n"},
    {"two FILES lines, none added", "FILES=10\nREM\nFILES=30\n", 20, 0, {},
     "FILES=20\r\nREM\r\nFILES=30\r\n"},
    {"BUFFERS=20,8 read as 20", "BUFFERS=20,8\r\n", 0, 20, {}, "BUFFERS=20,8\r\n"},
    {"BUFFERS=10,8 replaced", "BUFFERS=10,8\r\n", 0, 20, {}, "BUFFERS=20\r\n"},
    {"FILES and BUFFERS added when missing", "SHELL=C:\\COMMAND.COM /P\r\n", 20, 15, {},
     "SHELL=C:\\COMMAND.COM /P\r\nFILES=20\r\nBUFFERS=15\r\n"},
    {"only the wanted values are looked at", "FILES=5\r\nBUFFERS=2\r\n", 0, 10, {},
     "FILES=5\r\nBUFFERS=10\r\n"},
    {"values 0: FILES and BUFFERS copied", "FILES=1\r\nBUFFERS=1\r\n", 0, 0, {ansi},
     "FILES=1\r\nBUFFERS=1\r\nDEVICE=C:\\DOS\\ANSI.SYS\r\n"},
    {"DEVICE found with options after it", "DEVICE=C:\\DOS\\ANSI.SYS /X\r\n", 0, 0, {ansi},
     "DEVICE=C:\\DOS\\ANSI.SYS /X\r\n"},
    {"DEVICE found in another case and with blanks", "  device = c:\\dos\\ansi.sys\r\n", 0, 0,
     {ansi}, "  device = c:\\dos\\ansi.sys\r\n"},
    {"DEVICE text must begin the rest", "DEVICE=C:\\DOS\\ANSI.SYS\r\n", 0, 0, {"ANSI.SYS"},
     "DEVICE=C:\\DOS\\ANSI.SYS\r\nDEVICE=ANSI.SYS\r\n"},
    {"DEVICEHIGH never matches a path", "DEVICEHIGH=C:\\DOS\\ANSI.SYS\r\n", 0, 0, {ansi},
     "DEVICEHIGH=C:\\DOS\\ANSI.SYS\r\nDEVICE=C:\\DOS\\ANSI.SYS\r\n"},
    {"one DEVICE line marks one text",
     "DEVICE=C:\\APP\\A.SYS\r\n", 0, 0, {"C:\\APP\\A.SYS", "C:\\APP\\A.SYS"},
     "DEVICE=C:\\APP\\A.SYS\r\nDEVICE=C:\\APP\\A.SYS\r\n"},
    {"DEVICE lines come before FILES and BUFFERS",
     "DEVICE=C:\\DOS\\HIMEM.SYS\r\nFILES=8\r\n", 30, 20, {"C:\\DOS\\HIMEM.SYS", "C:\\APP\\APP.SYS"},
     "DEVICE=C:\\DOS\\HIMEM.SYS\r\nFILES=30\r\nDEVICE=C:\\APP\\APP.SYS\r\nBUFFERS=20\r\n"},
    // FILES and BUFFERS count only as whole command words; their HIGH forms
    // (DOS 7) are the same settings and keep that form when raised.
    {"FILESHIGH large enough kept", "FILESHIGH=40\r\nBUFFERSHIGH=40\r\n", 20, 10, {},
     "FILESHIGH=40\r\nBUFFERSHIGH=40\r\n"},
    {"FILESHIGH too small keeps its HIGH form", "fileshigh = 8\r\nBUFFERSHIGH=5,0\r\n", 20, 10, {},
     "FILESHIGH=20\r\nBUFFERSHIGH=10\r\n"},
    {"a HIGH line is the setting: none added", "REM\r\nFILESHIGH=30\r\n", 20, 0, {}, "REM\r\nFILESHIGH=30\r\n"},
    {"FILES and FILESHIGH each examined", "FILES=10\r\nFILESHIGH=10\r\n", 20, 0, {},
     "FILES=20\r\nFILESHIGH=20\r\n"},
    {"other words beginning with FILES copied", "FILESX=1\r\nBUFFERSIZE=2\r\nFILESHIGHER=3\r\n", 20, 10, {},
     "FILESX=1\r\nBUFFERSIZE=2\r\nFILESHIGHER=3\r\nFILES=20\r\nBUFFERS=10\r\n"},
    {"FILES alone on its line is raised", "FILES\r\n", 20, 0, {}, "FILES=20\r\n"},
    {"FILES and a tab", "FILES\t30\r\n", 20, 0, {}, "FILES\t30\r\n"},
    // Any white space ends the word, so that the line's last white character,
    // dropped as it is read, cannot make it a setting only at the next edit.
    {"FILES and two form feeds", "FILES\f\f\r\n", 20, 0, {}, "FILES=20\r\n"},
    {"FILES, a form feed and a number", "BUFFERS\v30\r\nFILES\f30\r\n", 20, 10, {},
     "BUFFERS\v30\r\nFILES\f30\r\n"},
    {"menu blocks and sections copied as lines",
     "[MENU]\r\nMENUITEM=A\r\n[COMMON]\r\nFILES=10\r\n[A]\r\nFILES=10\r\n", 20, 0, {},
     "[MENU]\r\nMENUITEM=A\r\n[COMMON]\r\nFILES=20\r\n[A]\r\nFILES=20\r\n"},
    {"DEVICEHIGH keeps the DEVICE rule", "DEVICEHIGH=ANSI.SYS\r\n", 0, 0, {"HIGH=ANSI.SYS"},
     "DEVICEHIGH=ANSI.SYS\r\n"},
    {"last line without a line end and a Ctrl-Z", "BREAK=ON\r\nFILES=40\x1a", 20, 0, {},
     "BREAK=ON\r\nFILES=40\r\n"},
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// config_case; a failing row is then printed by name instead of as raw bytes.
void PrintTo(const config_case& c, std::ostream* os) { *os << c.what; }

struct config_table : edit_test, testing::WithParamInterface<config_case> {};

TEST_P(config_table, rewrites_the_file) {
  const config_case& t = GetParam();
  write_file(c_file("CONFIG.SYS"), t.old);
  // s owns the texts that the record points to, so it has to outlive the edit_config call.
  auto s = config_settings(t.files, t.buffers, t.devices);
  project p{};
  p.sysfiles = &s->rec;
  // One key for the one notice. In a row that changes nothing it stays in the queue unused.
  answer("x");
  edit_config(&p);
  EXPECT_EQ(read_file(c_file("CONFIG.SYS")), t.want) << t.what;
  EXPECT_FALSE(host_exists(c_file("CONFIG.$$$"))) << t.what;
  // The bytes decide, not the settings. "Files=20 " already meets the minimum of 20, but its
  // trailing blank is dropped, so that row still expects a backup and a notice.
  if (t.old == t.want) {
    // It already holds every change: nothing is kept, written or said.
    EXPECT_FALSE(host_exists(c_file("CONFIG.BAK"))) << t.what;
    EXPECT_TRUE(screens.empty()) << t.what;
    return;
  }
  // The backup holds the original bytes, including bare LF line ends and a closing Ctrl-Z that the
  // new file no longer has.
  EXPECT_EQ(read_file(c_file("CONFIG.BAK")), t.old) << t.what;
  // ASSERT rather than EXPECT, because screens[0] below must not be read from an empty list.
  ASSERT_EQ(screens.size(), 1u) << t.what;
  EXPECT_TRUE(shows(screens[0], {"The CONFIG.SYS file on drive C: has been modified.",
                                 "The original CONFIG.SYS file has been renamed to CONFIG.BAK",
                                 "If you have any problems with the new CONFIG.SYS file when",
                                 "you reboot your computer, you should restore the original file."}))
      << t.what;
}

INSTANTIATE_TEST_SUITE_P(cases, config_table, testing::ValuesIn(config_cases));

using config_frame = edit_test;

// With no CONFIG.SYS to start from, each setting is an added line, so the order in which the
// editor appends shows directly: DEVICE texts in record order, then FILES, then BUFFERS.
TEST_F(config_frame, new_file_holds_devices_then_files_then_buffers) {
  auto s = config_settings(20, 15, {"C:\\APP\\APP.SYS", "C:\\DOS\\ANSI.SYS"});
  project p{};
  p.sysfiles = &s->rec;
  answer("x");
  edit_config(&p);
  EXPECT_EQ(read_file(c_file("CONFIG.SYS")),
            "DEVICE=C:\\APP\\APP.SYS\r\nDEVICE=C:\\DOS\\ANSI.SYS\r\nFILES=20\r\nBUFFERS=15\r\n");
  // There was no original to rename, hence no backup.
  EXPECT_FALSE(host_exists(c_file("CONFIG.BAK")));
  ASSERT_EQ(screens.size(), 1u);
  EXPECT_TRUE(shows(screens[0], {"A new CONFIG.SYS file has been created on drive C:"}));
}

TEST_F(config_frame, device_text_beyond_246_characters_is_written_whole) {
  // 18 characters and 260 more make 278; with "DEVICE=" in front the line is 285 characters long
  // before its line end.
  std::string dev = "C:\\APP\\DRIVER.SYS " + std::string(260, 'X');
  auto s = config_settings(0, 0, {dev});
  project p{};
  p.sysfiles = &s->rec;
  answer("x");
  edit_config(&p);
  EXPECT_EQ(read_file(c_file("CONFIG.SYS")), "DEVICE=" + dev + "\r\n");
}

// Covers both ways of having no work: p.sysfiles still null on the first call, then a record with
// zero minimums and an empty device list. No key is queued, and a wait would show up as an entry
// in screens.
TEST_F(config_frame, nothing_to_do_touches_nothing) {
  project p{};
  edit_config(&p);
  auto s = config_settings(0, 0, {});
  p.sysfiles = &s->rec;
  edit_config(&p);
  EXPECT_FALSE(host_exists(c_file("CONFIG.SYS")));
  EXPECT_TRUE(screens.empty());
}

TEST_F(config_frame, failed_rename_names_config_sys) {
  write_file(c_file("CONFIG.SYS"), "FILES=10\r\n");
  // Protected only after the old file is written and before the editor runs, so that the rename to
  // CONFIG.BAK is what fails.
  machine_protect('C', true);
  auto s = config_settings(20, 0, {});
  project p{};
  p.sysfiles = &s->rec;
  // The fixture runs the callback before it types the key, so the disk is writable again by the
  // time Retry is acted on.
  answer("r", [] { machine_protect('C', false); });
  answer("x");
  edit_config(&p);
  // The rename question comes first and the notice second, which is why "r" is queued ahead of
  // "x".
  ASSERT_EQ(screens.size(), 2u);
  EXPECT_TRUE(shows(screens[0], {"Unable to rename CONFIG.SYS to CONFIG.BAK"}));
  EXPECT_EQ(read_file(c_file("CONFIG.BAK")), "FILES=10\r\n");
  EXPECT_EQ(read_file(c_file("CONFIG.SYS")), "FILES=20\r\n");
}

// Both editors on one settings record, as the main sequence runs them.
TEST_F(config_frame, runs_after_the_autoexec_editor_on_the_same_record) {
  write_file(c_file("AUTOEXEC.BAT"), "PATH=C:\\DOS\r\n");
  write_file(c_file("CONFIG.SYS"), "FILES=10\r\n");
  auto s = config_settings(20, 0, {});
  // config_settings fills only the minimums and the devices; the lists edit_autoexec reads are
  // added here, each closed by the null pointer that fill appends.
  s->fill(s->rec.path, {"C:\\APP"});
  s->fill(s->rec.verbatim, {"CALL APP"});
  project p{};
  p.sysfiles = &s->rec;
  // Two keys, as each editor shows a notice of its own.
  answer("x");
  answer("x");
  edit_autoexec(&p);
  edit_config(&p);
  EXPECT_EQ(read_file(c_file("AUTOEXEC.BAT")), "PATH=C:\\DOS;C:\\APP;\r\nCALL APP\r\n");
  EXPECT_EQ(read_file(c_file("CONFIG.SYS")), "FILES=20\r\n");
}

}  // namespace
