// undo_test.cpp - the undo record on the host: fields and names escaped so
// that DOS names come back byte for byte, a record written and read back,
// the state directory, and an undo refused on other drives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/stat.h>

#include "fixture.h"
#include "sha256.h"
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

// Nanoseconds of a host file's modification time.
int64_t mtime_ns(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? int64_t(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec : -1;
}

TEST_F(UndoRecordTest, WrittenAsTheRunGoesAndReadBackExactly) {
  std::string err;
  ASSERT_TRUE(undo_set_dir(dir, &err)) << err;
  write_file(c + "/autoexec.bat", std::string("PATH=C:\\DOS\r\n\x1A\xFF", 15));
  write_file(c + "/OLD.TXT", "old");
  machine_record_begin("Caf\x82 Writer", "1.0");
  machine_record_file("C:\\CAF\x82\\NEW.TXT", "Disk #1");
  machine_record_dir("C:\\CAF\x82", "Disk #1");
  machine_record_file("C:\\OLD.TXT", "");
  machine_record_done("C:\\OLD.TXT", "");
  machine_record_keep("C:\\AUTOEXEC.BAT");
  machine_record_keep("C:\\AUTOEXEC.BAK");
  machine_record_text("C:\\AUTOEXEC.BAT", "new text\r\n");
  std::string path = only_record();
  ASSERT_NE(path.find("/Caf__Writer-1.0-"), std::string::npos) << path;
  EXPECT_EQ(machine_undo(), nullptr);  // an installing run

  pc_reset();
  machine_add_medium('C', medium{c});
  ASSERT_TRUE(undo_load("caf\x82 writer", dir, &err)) << err;  // by product, without regard to case
  const undo_record* r = machine_undo();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->file, path);
  EXPECT_EQ(r->product, "Caf\x82 Writer");
  EXPECT_EQ(r->version, "1.0");
  std::vector<std::string> got;
  for (const undo_entry& e : r->entries)
    if (e.kind != "medium")
      got.push_back(e.kind + "|" + e.path + "|" + e.disk + "|" + (e.existed ? "y" : "n") + "|" +
                    std::to_string(e.size) + "|" + e.sha256 + "|" + std::to_string(e.mtime_ns) + "|" + e.host_name +
                    "|" + e.bytes);
  std::vector<std::string> want = {
      "file|C:\\CAF\x82\\NEW.TXT|Disk #1|n|0||0||",
      "dir|C:\\CAF\x82|Disk #1|n|0||0||",
      "file|C:\\OLD.TXT||y|0||0||",
      // SHA-256 of "old"
      "done|C:\\OLD.TXT||n|3|" + sha256_of("old") + "|" + std::to_string(mtime_ns(c + "/OLD.TXT")) + "||",
      "keep|C:\\AUTOEXEC.BAT||y|0||" + std::to_string(mtime_ns(c + "/autoexec.bat")) + "|autoexec.bat|" +
          std::string("PATH=C:\\DOS\r\n\x1A\xFF", 15),
      "keep|C:\\AUTOEXEC.BAK||n|0||0||",
      "text|C:\\AUTOEXEC.BAT||n|0||0||new text\r\n",
  };
  // A done line comes once its digest is taken, beside the run: its place
  // among the lines that follow it is not fixed.
  std::sort(got.begin(), got.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
  machine_undo_done(*r, "disk Disk #1");
  EXPECT_NE(read_file(path).find("\nundone disk%20Disk%20#1\n"), std::string::npos);
  // A record undone to its end is no longer one to undo.
  machine_undo_done(*r, "all");
  pc_reset();
  machine_add_medium('C', medium{c});
  EXPECT_FALSE(undo_load("Caf\x82 Writer", dir, &err));
  EXPECT_NE(err.find("no record of a product of that name still to undo"), std::string::npos) << err;
}

// The program's CRC is taken as given; size, SHA-256 and host time are the
// file's own as it stands, taken beside the run, and in the record before
// the file is written again.
TEST_F(UndoRecordTest, DoneLinesHoldTheFilesIdentityAtOnce) {
  std::string err;
  ASSERT_TRUE(undo_set_dir(dir, &err)) << err;
  write_file(c + "/A.TXT", "seventy");
  machine_record_begin("P", "1");
  bool no = false;
  machine_record_file("C:\\A.TXT", "", &no);
  std::string path = only_record();
  struct row {
    uint16_t crc;
    const char* spelt;
  } rows[] = {{0, "0000"}, {0x000F, "000F"}, {0xFFFF, "FFFF"}, {0x0A0B, "0A0B"}};
  std::vector<std::string> wanted;
  for (const row& w : rows) {
    file_facts f{7, w.crc};
    machine_record_done("C:\\A.TXT", "Disk 1", &f);
    wanted.push_back("\ndone C:\\A.TXT Disk%201 7 " + std::string(w.spelt) + " " + sha256_of("seventy") + " " +
                     std::to_string(mtime_ns(c + "/A.TXT")) + "\n");
  }
  machine_record_done("C:\\A.TXT", "");  // not known: read back
  wanted.push_back("\ndone C:\\A.TXT - 7 " + buf_hex(crc16("seventy")) + " ");
  machine_record_done("C:\\GONE.TXT", "");  // nothing there: nothing to vouch for
  machine_record_file("C:\\A.TXT", "", &no);  // written again: its digests are in first
  std::string text = read_file(path);
  for (const std::string& w : wanted) EXPECT_NE(text.find(w), std::string::npos) << w << "\n" << text;
  EXPECT_LT(text.rfind("\ndone "), text.rfind("\nfile C:\\A.TXT"));
  EXPECT_EQ(text.find("GONE"), std::string::npos);
}

TEST_F(UndoRecordTest, RecordsThatCannotBeTrustedAreRefused) {
  std::string err;
  ASSERT_TRUE(undo_set_dir(dir, &err)) << err;
  machine_record_begin("P", "1");
  machine_record_file("C:\\X.TXT", "");
  std::string good = only_record();
  pc_reset();
  machine_add_medium('C', medium{t.sub("other")});
  EXPECT_FALSE(undo_load("P", dir, &err));
  EXPECT_NE(err.find("drive C: was " + c), std::string::npos) << err;
  EXPECT_FALSE(undo_load("Q", dir, &err));
  EXPECT_NE(err.find("no record of a product of that name"), std::string::npos) << err;
  pc_reset();
  machine_add_medium('C', medium{c});
  // A name without a '/' is a product: a record file of that name where
  // the run starts is never read.
  std::string here = fs::current_path().string();
  fs::current_path(t.path);
  fs::copy_file(good, t.path + "/P");
  EXPECT_FALSE(undo_load("Q", dir, &err));
  fs::copy_file(good, t.path + "/Q");
  EXPECT_FALSE(undo_load("Q", dir, &err));
  EXPECT_TRUE(undo_load("./Q", dir, &err)) << err;  // a path is a record file
  fs::current_path(here);
  struct bad {
    const char* what;
    std::string text;
    const char* says;
  } bads[] = {
      {"no drive lines", "dosinstall undo record\nproduct R\nfile C:\\X.TXT - new\n", "does not say what drive C: was"},
      {"another first line", "dosinstall undo recorded\nproduct R\n", "not an undo record"},
      {"too large", "dosinstall undo record\nproduct R\n" + std::string((64u << 20) + 1, '#'), "larger than 64 MB"},
  };
  for (const bad& b : bads) {
    write_file(t.path + "/bad.rec", b.text);
    EXPECT_FALSE(undo_load(t.path + "/bad.rec", dir, &err)) << b.what;
    EXPECT_NE(err.find(b.says), std::string::npos) << b.what << ": " << err;
  }
  write_file(t.path + "/file", "x");
  EXPECT_FALSE(undo_set_dir(t.path + "/file/dosinstall", &err));
  EXPECT_NE(err.find("cannot make the undo record directory"), std::string::npos) << err;
}

// All of a product's records not yet undone, newest first.
TEST_F(UndoRecordTest, AProductsRecordsAreTakenNewestFirst) {
  std::string err;
  for (const char* v : {"1", "2", "3"}) {
    ASSERT_TRUE(undo_set_dir(dir, &err)) << err;
    machine_record_begin("P", v);
    machine_record_file("C:\\X.TXT", "");
    undo_reset();
  }
  pc_reset();
  machine_add_medium('C', medium{c});
  ASSERT_TRUE(undo_load("p", dir, &err)) << err;
  const std::vector<undo_record>* all = machine_undo_records();
  ASSERT_NE(all, nullptr);
  std::string order;
  for (const undo_record& r : *all) order += r.version;
  EXPECT_EQ(order, "321");
  machine_undo_done((*all)[0], "all");
  undo_reset();
  ASSERT_TRUE(undo_load("p", dir, &err)) << err;
  order.clear();
  for (const undo_record& r : *machine_undo_records()) order += r.version;
  EXPECT_EQ(order, "21");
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
