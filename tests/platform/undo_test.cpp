// undo_test.cpp - the undo record on the host: fields and names escaped so
// that DOS names come back byte for byte, a record written and read back,
// the state directory, and an undo refused on other drives.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fixture.h"
#include "machine.h"
#include "undo.h"

namespace {

namespace fs = std::filesystem;

// Spells a CRC the way a done line does: four upper-case digits, zeros in front, so 0x2A gives
// 002A.
std::string buf_hex(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", v);
  return buf;
}

// Each row is checked in both directions. A blank separates fields, so it becomes %20. An empty
// text becomes "-", so a text that is just "-" has to turn into %2D, while "--" cannot be mistaken
// for it and stays. The percent sign is escaped itself, or %25 in a real name would read back as
// something else.
TEST(UndoFields, DosTextIsEscapedAndComesBackByteForByte) {
  struct row {
    std::string text, field;
  } rows[] = {
      {"", "-"},
      {"-", "%2D"},
      {"C:\\STARLITE\\STAR.COM", "C:\\STARLITE\\STAR.COM"},
      {"Working Disk #1", "Working%20Disk%20#1"},
      {"C:\\CAF\x82\\\x9B\xE1.TXT", "C:\\CAF%82\\%9B%E1.TXT"},  // code page 437: é, ¢, ß
      {"100%", "100%25"},
      {"A\r\n\x1A\t\x7F", "A%0D%0A%1A%09%7F"},
      {std::string("\0", 1), "%00"},
      {"--", "--"},
      {" - ", "%20-%20"},
      {"%", "%25"},
      {"AB\xFF", "AB%FF"},
      {"!~", "!~"},
  };
  for (const row& r : rows) {
    EXPECT_EQ(undo_escape(r.text), r.field);
    EXPECT_EQ(undo_unescape(r.field), r.text) << r.field;
  }
  EXPECT_EQ(undo_unescape("%4"), "%4");  // a cut escape is taken as it stands
}

// A blank, colon, slash or byte above 7Fh turns into an underscore, and so does a hyphen inside a
// part, since hyphens join the three parts. With its slashes gone, "../" cannot lead out of the
// record directory; the dots stay.
TEST(UndoFields, RecordNamesKeepOnlyPlainCharacters) {
  EXPECT_EQ(undo_file_name("Starlight Writer", "1.0", "2026-12-25 13:19:02"),
            "Starlight_Writer-1.0-2026_12_25_13_19_02");
  EXPECT_EQ(undo_file_name("../Caf\x82/x", "2", "t"), ".._Caf__x-2-t");
}

// The machine is global state, so it is reset on both sides of a test. The record directory is two
// levels deep and is not made here: undo_set_dir has to make it.
struct UndoRecordTest : testing::Test {
  temp_dir t;
  std::string c, dir;
  void SetUp() override {
    pc_reset();
    c = t.sub("c");
    dir = t.path + "/state/dosinstall";
    machine_add_medium('C', medium{c});
  }
  void TearDown() override { pc_reset(); }
  // Gives the last path met, which is the record just when the directory holds one file; an empty
  // directory gives "". The iterator throws if the directory does not exist.
  std::string only_record() {
    std::string found;
    for (const auto& f : fs::directory_iterator(dir)) found = f.path().string();
    return found;
  }
};

TEST_F(UndoRecordTest, WrittenAsTheRunGoesAndReadBackExactly) {
  std::string err;
  ASSERT_TRUE(undo_set_dir(dir, &err)) << err;
  // The length 15 is 5 for PATH=, 6 for the directory, then CR, LF, 1Ah and FFh. The last two
  // would show up any handling of the contents as text.
  write_file(c + "/AUTOEXEC.BAT", std::string("PATH=C:\\DOS\r\n\x1A\xFF", 15));
  write_file(c + "/OLD.TXT", "old");
  machine_record_begin("Caf\x82 Writer", "1.0");
  machine_record_file("C:\\CAF\x82\\NEW.TXT", "Disk #1");
  machine_record_dir("C:\\CAF\x82", "Disk #1");
  machine_record_file("C:\\OLD.TXT", "");
  machine_record_done("C:\\OLD.TXT", "");
  machine_record_keep("C:\\AUTOEXEC.BAT");
  machine_record_keep("C:\\AUTOEXEC.BAK");
  std::string path = only_record();
  ASSERT_NE(path.find("/Caf__Writer-1.0-"), std::string::npos) << path;
  // While a run is being recorded there is no loaded record to undo.
  EXPECT_EQ(machine_undo(), nullptr);  // an installing run

  // Forget the recording run, then mount the same host directory again: a record is refused when
  // drive C: is another one.
  pc_reset();
  machine_add_medium('C', medium{c});
  ASSERT_TRUE(undo_load("caf\x82 writer", dir, &err)) << err;  // by product, without regard to case
  const undo_record* r = machine_undo();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->file, path);
  EXPECT_EQ(r->product, "Caf\x82 Writer");
  EXPECT_EQ(r->version, "1.0");
  std::vector<std::string> got;
  // The record also holds medium entries, which none of the calls above asked for, so they are
  // skipped.
  for (const undo_entry& e : r->entries)
    if (e.kind != "medium")
      got.push_back(e.kind + "|" + e.path + "|" + e.disk + "|" + (e.existed ? "y" : "n") + "|" +
                    std::to_string(e.size) + "|" + e.bytes);
  // NEW.TXT and AUTOEXEC.BAK are not on the host and come back as "n", OLD.TXT and AUTOEXEC.BAT as
  // "y". The done entry has the size 3 of "old", read from the file because no facts were passed.
  // The contents come back for the keep entry alone.
  std::vector<std::string> want = {
      "file|C:\\CAF\x82\\NEW.TXT|Disk #1|n|0|",
      "dir|C:\\CAF\x82|Disk #1|n|0|",
      "file|C:\\OLD.TXT||y|0|",
      "done|C:\\OLD.TXT||n|3|",
      "keep|C:\\AUTOEXEC.BAT||y|0|" + std::string("PATH=C:\\DOS\r\n\x1A\xFF", 15),
      "keep|C:\\AUTOEXEC.BAK||n|0|",
  };
  EXPECT_EQ(got, want);
  // The argument is escaped as one field, so its blanks do not split the line.
  machine_undo_done("disk Disk #1");
  EXPECT_NE(read_file(path).find("\nundone disk%20Disk%20#1\n"), std::string::npos);
}

// The program's facts and answers are taken as given (the file they name
// need not be there to be read back); a done line waits for the next line
// or a sync, and is never lost to undo_reset.
TEST_F(UndoRecordTest, GivenFactsAreTakenAndADoneLineWaitsForTheNextLine) {
  std::string err;
  ASSERT_TRUE(undo_set_dir(dir, &err)) << err;
  write_file(c + "/OLD.TXT", "old");
  machine_record_begin("P", "1");
  bool yes = true, no = false;
  // Neither A.TXT nor B.TXT is on the host, so "new" and "existed" can come from the passed
  // answers alone. OLD.TXT has no answer passed and is looked up.
  machine_record_file("C:\\A.TXT", "", &no);
  machine_record_file("C:\\B.TXT", "", &yes);
  machine_record_file("C:\\OLD.TXT", "");
  // 70000 does not fit in 16 bits, where it would come out as 4464.
  file_facts a{70000, 0x5603};
  machine_record_done("C:\\A.TXT", "", &a);
  std::string path = only_record();
  EXPECT_EQ(read_file(path).find("\ndone "), std::string::npos) << "held back";
  machine_record_sync();
  EXPECT_NE(read_file(path).find("\ndone C:\\A.TXT - 70000 5603\n"), std::string::npos) << read_file(path);
  machine_record_done("C:\\OLD.TXT", "");  // not known: read back
  // The dir line pushes out the held done line ahead of itself, so the record keeps the order of
  // the calls.
  machine_record_dir("C:\\D", "");
  std::string text = read_file(path);
  EXPECT_NE(text.find("\ndone C:\\OLD.TXT - 3 " + std::string(buf_hex(crc16("old"))) + "\ndir C:\\D -\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\nfile C:\\A.TXT - new\nfile C:\\B.TXT - existed\nfile C:\\OLD.TXT - existed\n"),
            std::string::npos)
      << text;
  file_facts b{5, 0xABCD};
  machine_record_done("C:\\B.TXT", "", &b);
  undo_reset();
  EXPECT_NE(read_file(path).find("\ndone C:\\B.TXT - 5 ABCD\n"), std::string::npos) << read_file(path);
}

// The numbers of a done line: sizes in decimal from 0 to 4 GB-1, CRCs as four
// upper-case hex digits; a done line behind a held one writes both.
TEST_F(UndoRecordTest, DoneLinesSpellTheirNumbersInFull) {
  std::string err;
  ASSERT_TRUE(undo_set_dir(dir, &err)) << err;
  machine_record_begin("P", "1");
  // The rows take the smallest and the largest 32-bit size, and CRCs that need zeros in front.
  struct row {
    uint32_t size;
    uint16_t crc;
    const char* line;
  } rows[] = {
      {0, 0, "done C:\\%25 Disk%201 0 0000\n"},
      {4294967295u, 0x000F, "done C:\\%25 Disk%201 4294967295 000F\n"},
      {10, 0xFFFF, "done C:\\%25 Disk%201 10 FFFF\n"},
      {999999, 0x0A0B, "done C:\\%25 Disk%201 999999 0A0B\n"},
  };
  std::string want;
  for (const row& r : rows) {
    file_facts f{r.size, r.crc};
    machine_record_done("C:\\%", "Disk 1", &f);
    want += r.line;
  }
  // Each call wrote out the line held before it; the fourth line is still held until this sync.
  machine_record_sync();
  std::string text = read_file(only_record());
  EXPECT_NE(text.find("\n" + want), std::string::npos) << text;
}

TEST_F(UndoRecordTest, OtherDrivesABadDirectoryAndNoRecordAreRefused) {
  std::string err;
  ASSERT_TRUE(undo_set_dir(dir, &err)) << err;
  machine_record_begin("P", "1");
  machine_record_file("C:\\X.TXT", "");
  // The record stays on disk, but C: is now mounted on another host directory than the one it was
  // written for.
  pc_reset();
  machine_add_medium('C', medium{t.sub("other")});
  EXPECT_FALSE(undo_load("P", dir, &err));
  EXPECT_NE(err.find("drive C: was " + c), std::string::npos) << err;
  EXPECT_FALSE(undo_load("Q", dir, &err));
  EXPECT_NE(err.find("no record of a product of that name"), std::string::npos) << err;
  // A plain file as a parent makes creating the directory fail whatever rights the test runs with.
  write_file(t.path + "/file", "x");
  EXPECT_FALSE(undo_set_dir(t.path + "/file/dosinstall", &err));
  EXPECT_NE(err.find("cannot make the undo record directory"), std::string::npos) << err;
}

// The variable belongs to the whole process, so the old value is put back at the end. Unset and
// empty are treated alike: both leave it unset.
TEST(UndoStateDir, XdgStateHomeOrHomeLocalState) {
  std::string saved = std::getenv("XDG_STATE_HOME") ? std::getenv("XDG_STATE_HOME") : "";
  setenv("XDG_STATE_HOME", "/x/state", 1);
  EXPECT_EQ(undo_state_dir("/home/u"), "/x/state/dosinstall");
  setenv("XDG_STATE_HOME", "relative", 1);  // not an absolute path: not taken
  EXPECT_EQ(undo_state_dir("/home/u"), "/home/u/.local/state/dosinstall");
  unsetenv("XDG_STATE_HOME");
  EXPECT_EQ(undo_state_dir("/home/u"), "/home/u/.local/state/dosinstall");
  EXPECT_EQ(undo_state_dir(""), "");
  if (!saved.empty()) setenv("XDG_STATE_HOME", saved.c_str(), 1);
}

}  // namespace
