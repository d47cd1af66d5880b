// undo_facts_test.cpp - the size and CRC a record's "done" line gives each
// file are the file's own as it stands after the installation, whether the
// program vouched for them or the host read the file back: plain files,
// library members, expanded files, a file written across disk swaps, and
// files added to one that was there; and the undo keeps a file the user
// changed since, even when its size stayed.
#include <filesystem>
#include <map>

#include "install_run.h"

namespace {

namespace fs = std::filesystem;

struct undo_facts : install_run {
  // Each test starts with no records, even when one process runs several.
  void SetUp() override {
    std::error_code ec;
    for (auto it = fs::directory_iterator(state_dir(), ec); !ec && it != fs::directory_iterator(); ++it)
      fs::remove(it->path(), ec);
  }

  // The one record there is.
  std::string record() {
    std::string found;
    for (const auto& f : fs::directory_iterator(state_dir())) found = f.path().string();
    EXPECT_FALSE(found.empty()) << "no record in " << state_dir();
    return found.empty() ? "" : read_file(found);
  }

  // DOS path -> "SIZE CRC" of its last "done" line.
  std::map<std::string, std::string> done_lines() {
    std::map<std::string, std::string> out;
    for (const std::string& l : lines_of(record())) {
      std::istringstream in(l);
      std::string kind, path, disk, size, crc;
      if (in >> kind >> path >> disk >> size >> crc && kind == "done") out[path] = size + " " + crc;
    }
    return out;
  }

  static std::string facts_of(const std::string& bytes) {
    char crc[8];
    std::snprintf(crc, sizeof crc, "%04X", crc16(bytes));
    return std::to_string(bytes.size()) + " " + crc;
  }

  // A text of n bytes that no two places of which are alike for long.
  static std::string text(size_t n, unsigned seed) {
    std::string s;
    for (unsigned x = seed; s.size() < n;) {
      x = x * 1103515245u + 12345u;
      s += char('A' + (x >> 16) % 26);
      if (s.size() % 61 == 0) s += "\r\n";
    }
    s.resize(n);
    return s;
  }
};

struct row {
  const char* what;
  std::string dos;   // the DOS path in the record
  std::string host;  // the file under the test directory
  std::string bytes; // what it must hold
};

void expect_rows(undo_facts& t, const std::vector<row>& rows) {
  std::map<std::string, std::string> done = t.done_lines();
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    ASSERT_EQ(read_file(t.path(r.host)), r.bytes);
    ASSERT_TRUE(done.count(r.dos)) << t.record();
    EXPECT_EQ(done[r.dos], undo_facts::facts_of(r.bytes)) << r.dos;
  }
}

struct hard_disk : undo_facts {
  std::string plain = text(50000, 1);  // more than the RAM buffer holds: written in two passes
  std::string member = text(3000, 2);
  std::string packed = std::string(20000, 'p') + text(9000, 3);
  std::string log = "new line\r\n";
  std::string old_log = "old line\r\n";
  std::string added = text(700, 4);
  std::string old_extra = "there before\r\n";

  void SetUp() override {
    undo_facts::SetUp();
    dir("src");
    dir("d1");
    source("d1/PLAIN.TXT", plain);
    source("d1/LOG.TXT", log);
    source("src/M.TXT", member);
    source("src/P.TXT", packed);
    source("src/E.TXT", added);
    pack({"build", "--store", "@d1/LIB.LIF", "@src/M.TXT"});
    pack({"compress", "@src/P.TXT", "@d1/P.TXT"});
    pack({"compress", "@src/E.TXT", "@d1/E.TXT"});
    pack({"diskid", "@d1", "Prod", "1.0", "Disk 1"});
    write_file(path("d1/INSTALL.DAT"),
               "@DefineProject @Name = \"Prod\" @Version = \"1.0\" @OutDrive = C @SubDir = \"\\\\APP\"\n"
               "@EndProject\n"
               "@DefineDisk @Label = \"Disk 1\"\n"
               " @File PLAIN.TXT\n"
               " @BeginLib LIB.LIF\n  @File M.TXT\n @EndLib\n"
               " @File P.TXT @Decompress\n"
               " @File LOG.TXT @AppendTo LOG.TXT\n"
               " @File E.TXT @Decompress @AppendTo EXTRA.TXT\n"
               "@EndDisk\n");
    dir("c/APP");
    write_file(path("c/APP/LOG.TXT"), old_log);
    write_file(path("c/APP/EXTRA.TXT"), old_extra);
    drive('A', "d1");
    drive('C', "c");
    memory = "40000";  // a RAM buffer of 36000 bytes
  }
};

TEST_F(hard_disk, EachDoneLineCarriesTheFileAsItStands) {
  ASSERT_EQ(run("x{Enter}x"), 1) << out;
  ASSERT_TRUE(any("Installation complete.  No fatal error detected.")) << all();
  expect_rows(*this, {
                         {"a plain file written in two passes", "C:\\APP\\PLAIN.TXT", "c/APP/PLAIN.TXT", plain},
                         {"a library member stored plain", "C:\\APP\\M.TXT", "c/APP/M.TXT", member},
                         {"an expanded file", "C:\\APP\\P.TXT", "c/APP/P.TXT", packed},
                         {"a plain file added to one that was there", "C:\\APP\\LOG.TXT", "c/APP/LOG.TXT",
                          old_log + log},
                         {"an expanded file added to one that was there", "C:\\APP\\EXTRA.TXT", "c/APP/EXTRA.TXT",
                          old_extra + added},
                     });
  EXPECT_NE(record().find("\nfile C:\\APP\\LOG.TXT - existed\n"), std::string::npos) << record();
  EXPECT_NE(record().find("\nfile C:\\APP\\PLAIN.TXT - new\n"), std::string::npos) << record();
}

// The record's CRC is what the undo checks: one byte changed in place, the
// size the same, keeps the file; the files left as installed go.
TEST_F(hard_disk, TheUndoKeepsAFileChangedSinceEvenAtTheSameSize) {
  ASSERT_EQ(run("x{Enter}x"), 1) << out;
  std::string changed = plain;
  changed[25000] = changed[25000] == 'Z' ? 'Y' : 'Z';
  write_file(path("c/APP/PLAIN.TXT"), changed);
  std::string packed_changed = packed;
  packed_changed[0] = 'q';
  write_file(path("c/APP/P.TXT"), packed_changed);
  extra = {"--undo", "Prod", "--log", path("undo.log")};
  ASSERT_EQ(run("{Enter}y{Enter}"), 1) << out;
  std::string undo_log = read_file(path("undo.log"));
  EXPECT_NE(undo_log.find("undo: kept C:\\APP\\PLAIN.TXT (changed since the installation)"), std::string::npos)
      << undo_log;
  EXPECT_NE(undo_log.find("undo: kept C:\\APP\\P.TXT (changed since the installation)"), std::string::npos)
      << undo_log;
  EXPECT_NE(undo_log.find("undo: removed C:\\APP\\M.TXT"), std::string::npos) << undo_log;
  EXPECT_EQ(read_file(path("c/APP/PLAIN.TXT")), changed);
  EXPECT_EQ(read_file(path("c/APP/P.TXT")), packed_changed);
  EXPECT_FALSE(host_exists(path("c/APP/M.TXT")));
  EXPECT_EQ(read_file(path("c/APP/LOG.TXT")), old_log + log) << "there before: kept";
}

// One floppy drive for the distribution disk and the working disk: a file
// larger than the RAM buffer is closed at each swap and opened again, and
// its done line is still the whole file's.
struct one_drive : undo_facts {
  std::string big = text(70000, 5);
  std::string small = "small\r\n";

  void SetUp() override {
    undo_facts::SetUp();
    dir("d1");
    source("d1/BIG.TXT", big);
    source("d1/SMALL.TXT", small);
    pack({"diskid", "@d1", "Prod", "1.0", "Disk 1"});
    write_file(path("d1/INSTALL.DAT"),
               "@DefineProject @Name = \"Prod\" @Version = \"1.0\" @OutDrive = A @SubDir = \"\\\\APP\"\n"
               "@EndProject\n"
               "@DefineDisk @Label = \"Disk 1\"\n"
               " @File SMALL.TXT\n"
               " @File BIG.TXT\n"
               "@EndDisk\n");
    drive('A', "d1");
    drive('A', "w1", ",size=1440K");
    memory = "40000";
  }
};

TEST_F(one_drive, AFileWrittenAcrossDiskSwapsHasTheWholeFilesFacts) {
  // Title, floppy disks, the working disk; the distribution disk again when
  // the rest of BIG.TXT is read (Retry), the working disk for it, the notice.
  ASSERT_EQ(run("x{Down}{Enter}{insert A 2}x{insert A 1}r{insert A 2}xx"), 1) << out;
  ASSERT_TRUE(any("Installation complete.  No fatal error detected.")) << all();
  std::string id = "Prod\r\n1.0\r\nProd Working Disk #1\r\n";
  expect_rows(*this, {
                         {"a file written across disk swaps", "A:\\APP\\BIG.TXT", "w1/APP/BIG.TXT", big},
                         {"a file before it", "A:\\APP\\SMALL.TXT", "w1/APP/SMALL.TXT", small},
                         {"the working disk's DISK.ID", "A:\\DISK.ID", "w1/DISK.ID", id},
                     });
  int asked = 0;
  for (const screen_shot& s : shots) asked += s.shows("drive A: with the disk \"Prod Working Disk #1\".");
  EXPECT_EQ(asked, 2) << "the big file is written before and after a swap: " << all();
}

}  // namespace
