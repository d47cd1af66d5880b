// install_faults_test.cpp - the installation meeting trouble: a drive not
// ready, write protection, damaged files, a missing member, too little
// space, a full disk, Esc during the copy.  Each with its messages and
// nothing lost.
#include "install_run.h"

namespace {

struct faults : install_run {
  std::string big = std::string(150000, 'B');
  void SetUp() override {
    dir("src");
    dir("d1");
    source("d1/README.TXT", "read me\r\n");
    source("d1/BIG.DAT", big);
    source("src/X.TXT", "member x\r\n");
    source("src/Z.TXT", std::string(5000, 'z'));
    source("src/TOOL.COM", std::string(200000, 'T'));
    pack({"build", "@d1/DATA.LIF", "@src/X.TXT", "@src/Z.TXT"});
    pack({"compress", "@src/TOOL.COM", "@d1/TOOL.COM"});
    pack({"diskid", "@d1", "Prod", "1.0", "Disk 1"});
    dir("c/APP");
    drive('A', "d1");
    drive('C', "c");
  }
  void files(const std::string& statements, const std::string& project = "") {
    write_file(path("d1/INSTALL.DAT"),
               "@DefineProject @Name = \"Prod\" @Version = \"1.0\" @OutDrive = C @SubDir = \"\\\\APP\"\n" +
                   project + "\n@EndProject\n@DefineDisk @Label = \"Disk 1\"\n" + statements + "\n@EndDisk\n");
  }
  // The screen at the first key wait that shows the text.
  const screen_shot& at(const std::string& text) {
    int i = find(text);
    if (i < 0) {
      ADD_FAILURE() << "no screen shows " << text << "\n" << all();
      static screen_shot none;
      return none;
    }
    return shots[size_t(i)];
  }
  bool aborted() const { return any("Installation aborted"); }
};

TEST_F(faults, InputDriveNotReadyThenRetry) {
  files("@File README.TXT");
  EXPECT_EQ(run("x{eject A}{Enter}{insert A 1}rx"), 1);
  const screen_shot& s = at("Disk Error on Drive A: Drive not ready");
  EXPECT_TRUE(s.shows("Unable to open disk ID file: \"A:\\DISK.ID\""));
  EXPECT_TRUE(s.shows("Do you want to Retry or Abort (R/A)?"));
  EXPECT_FALSE(s.shows("is not the Master Distribution Disk")) << "a door left open may clear";
  EXPECT_EQ(read_file(path("c/APP/README.TXT")), "read me\r\n");
  EXPECT_TRUE(any("Installation complete."));
}

TEST_F(faults, WriteProtectedOutputThenUnprotectAndRetry) {
  files("@File README.TXT");
  EXPECT_EQ(run("x{protect C}{Enter}{unprotect C}rx"), 1);
  const screen_shot& s = at("Unable to open file: C:\\APP\\README.TXT");
  EXPECT_TRUE(s.shows("Disk Error on Drive C: Attempt to write on protected diskette"));
  EXPECT_EQ(read_file(path("c/APP/README.TXT")), "read me\r\n");
  EXPECT_TRUE(any("Installation complete."));
}

TEST_F(faults, DamagedFile) {
  files("@File README.TXT @CRC 1234");
  EXPECT_EQ(run("x{Enter}{Esc}x"), 1);
  EXPECT_TRUE(at("The file README.TXT has been damaged").shows("Press the [Esc] key..."));
  EXPECT_FALSE(host_exists(path("c/APP/README.TXT"))) << "nothing of it is written";
}

TEST_F(faults, DamagedCompressedMember) {
  // The expanded data's CRC in the header no longer matches; the stored
  // bytes still pass the reading check.
  std::string lib = read_file(path("d1/DATA.LIF"));
  size_t z = lib.find("Z.TXT") - 34;  // the header of Z.TXT
  ASSERT_EQ(lib.substr(z + 32, 2), "02") << "Z.TXT is stored compressed";
  lib[z + 28] = lib[z + 28] == '0' ? '1' : '0';
  write_file(path("d1/DATA.LIF"), lib);
  files("@BeginLib DATA @File X.TXT @File Z.TXT @EndLib");
  EXPECT_EQ(run("x{Enter}{Esc}x"), 1);
  EXPECT_TRUE(any("Decompressed output file is corrupted")) << all();
  EXPECT_EQ(read_file(path("c/APP/X.TXT")), "member x\r\n") << "the files before it stay";
}


std::string crc_text(unsigned crc, bool paren_closed) {
  char buf[32];
  snprintf(buf, sizeof buf, paren_closed ? "%u (%04X)" : "%u (%04X", crc, crc);
  return buf;
}

// A damaged file: the log names the check that failed and both CRCs, the
// one expected (and where it comes from) and the one the bytes have.
TEST_F(faults, TheLogNamesTheFailedCheckAndBothCrcs) {
  const std::string lib = read_file(path("d1/DATA.LIF"));
  const size_t xh = lib.find("X.TXT") - 34, zh = lib.find("Z.TXT") - 34;  // the members' headers
  auto hex = [&](size_t at, size_t n) { return unsigned(std::stoul(lib.substr(at, n), nullptr, 16)); };
  struct damage_case {
    const char* name;
    std::string statements;
    std::string library;  // DATA.LIF as damaged for the case
    std::string line;     // the log's line
  };
  std::string stored = lib, expanded = lib;
  size_t xdata = xh + 54, xsize = hex(xh + 8, 8);
  stored[xdata] = char(stored[xdata] ^ 0x20);  // a byte of X.TXT's stored data
  expanded[zh + 28] = expanded[zh + 28] == '0' ? '1' : '0';  // Z.TXT's expanded CRC in its header
  const std::vector<damage_case> cases = {
      {"copy", "@File README.TXT @CRC 1234", lib,
       "damaged: README.TXT: copy check failed, CRC expected " + crc_text(1234, false) + ", from the script), actual " +
           crc_text(crc16("read me\r\n"), true)},
      {"stored", "@BeginLib DATA @File X.TXT @EndLib", stored,
       "damaged: X.TXT: stored check failed, CRC expected " + crc_text(hex(xh + 24, 4), false) +
           ", from the header), actual " + crc_text(crc16(stored.substr(xdata, xsize)), true)},
      {"expanded", "@BeginLib DATA @File X.TXT @File Z.TXT @EndLib", expanded,
       "damaged: Z.TXT: expanded check failed, CRC expected " +
           crc_text(unsigned(std::stoul(expanded.substr(zh + 28, 4), nullptr, 16)), false) +
           ", from the header), actual " + crc_text(crc16(std::string(5000, 'z')), true)},
  };
  extra = {"--log", path("install.log")};
  for (const damage_case& k : cases) {
    SCOPED_TRACE(k.name);
    write_file(path("d1/DATA.LIF"), k.library);
    files(k.statements);
    EXPECT_EQ(run("x{Enter}{Esc}x"), 1);
    std::string log = read_file(path("install.log"));
    EXPECT_NE(log.find(k.line + "\n"), std::string::npos) << log;
  }
}

TEST_F(faults, MissingLibraryMember) {
  files("@BeginLib DATA @File X.TXT @File Q.TXT @EndLib");
  EXPECT_EQ(run("x{Enter}{Esc}x"), 1);
  EXPECT_TRUE(any("File \"Q.TXT\" expected but not found in library: A:\\DATA.LIF")) << all();
}

TEST_F(faults, HardDiskShortOfSpace) {
  drives = {"A=" + dir("d1"), "C=" + dir("c") + ",size=1M"};
  files("@File README.TXT", "@Requires 5M");
  EXPECT_EQ(run("x{Home}{Enter}xx"), 1);  // a disk this small proposes "Floppy Disk"
  const screen_shot& s = at("does not have enough space to install");
  EXPECT_TRUE(s.shows("Since the output disk is non-removable, in order to install"));
  EXPECT_TRUE(s.shows("disk, or 2) install onto another drive."));
  EXPECT_FALSE(any("Installation complete."));
  EXPECT_FALSE(host_exists(path("c/APP/README.TXT")));
}

TEST_F(faults, FullDiskDuringExpansion) {
  drives = {"A=" + dir("d1"), "C=" + dir("c") + ",size=96K"};
  files("@File README.TXT @File TOOL.COM @Decompress");
  EXPECT_EQ(run("x{Home}{Enter}{Esc}x"), 1);
  const screen_shot& s = at("Unable to write decompressed output file");
  EXPECT_TRUE(s.shows("The ouput disk C: only has ")) << s.text;
  EXPECT_TRUE(aborted());
  EXPECT_EQ(read_file(path("c/APP/README.TXT")), "read me\r\n");
}

TEST_F(faults, FullDiskWritingAFile) {
  drives = {"A=" + dir("d1"), "C=" + dir("c") + ",size=96K"};
  files("@File README.TXT @File BIG.DAT @File X.TXT");
  source("d1/X.TXT", "after\r\n");
  EXPECT_EQ(run("x{Home}{Enter}{Esc}x"), 1);
  const screen_shot& s = at("Unable to write file");
  EXPECT_TRUE(s.shows("The ouput disk C: only has ")) << s.text;
  EXPECT_TRUE(aborted());
  EXPECT_EQ(read_file(path("c/APP/README.TXT")), "read me\r\n");
  EXPECT_LT(read_file(path("c/APP/BIG.DAT")).size(), big.size()) << "the one partial file";
  EXPECT_FALSE(host_exists(path("c/APP/X.TXT")));
}

TEST_F(faults, EscDuringCopyAnsweredNoThenYes) {
  files("@File BIG.DAT");
  EXPECT_EQ(run("x{Enter}{poll}{Esc}nx"), 1);
  EXPECT_TRUE(any("Abort the installation (Y/N)?"));
  EXPECT_EQ(read_file(path("c/APP/BIG.DAT")), big);
  EXPECT_TRUE(any("Installation complete."));
  std::filesystem::remove_all(path("c/APP"));
  EXPECT_EQ(run("x{Enter}{poll}{Esc}yx"), 1);
  EXPECT_TRUE(any("Abort the installation (Y/N)?"));
  EXPECT_TRUE(aborted());
  EXPECT_FALSE(any("Installation complete."));
}

}  // namespace

namespace {

// A dry run meets the same trouble as a real one: the disks are read and
// checked, and the space check runs; nothing is written on the way.
TEST_F(faults, ADryRunChecksTheDisksAndTheSpaceAsARealRunDoes) {
  std::string lib = read_file(path("d1/DATA.LIF"));
  char& digit = lib[lib.find("Z.TXT") - 34 + 28];  // Z.TXT's expanded CRC in its header, as above
  digit = digit == '0' ? '1' : '0';
  write_file(path("d1/DATA.LIF"), lib);
  extra = {"--dry-run"};
  struct trouble {
    const char* name;
    std::string drive_c, statements, project, keys;
    std::string screen;  // the run's report
    std::string listed;  // a line of the listing, "" for none
  };
  const std::vector<trouble> cases = {
      {"a plain file's CRC", "", "@File README.TXT @CRC 1234", "", "x{Enter}{Esc}x",
       "The file README.TXT has been damaged", "dry run: the run ended before its work was complete"},
      {"an expanded CRC", "", "@BeginLib DATA @File X.TXT @File Z.TXT @EndLib", "", "x{Enter}{Esc}x",
       "Decompressed output file is corrupted", "dry run: the run ended before its work was complete"},
      {"too little space", ",size=1M", "@File README.TXT", "@Requires 5M", "x{Home}{Enter}xx",
       "does not have enough space to install", "dry run: the run ended before its work was complete"},
  };
  for (const trouble& k : cases) {
    SCOPED_TRACE(k.name);
    drives = {"A=" + dir("d1"), "C=" + dir("c") + k.drive_c};
    files(k.statements, k.project);
    EXPECT_EQ(run(k.keys), 1);
    EXPECT_TRUE(any(k.screen)) << all();
    EXPECT_FALSE(any("Installation complete."));
    if (!k.listed.empty()) {
      EXPECT_NE(out.find(k.listed), std::string::npos) << out;
    }
    EXPECT_NE(out.find("dry run: no medium was changed"), std::string::npos) << out;
    EXPECT_TRUE(std::filesystem::is_empty(path("c/APP"))) << "nothing written before the trouble either";
  }
}

// Files larger than the RAM buffer, plain and compressed, a member appended
// to a file of the same run and one in directories still to be made: the
// dry run's listing gives each file as the real run then leaves it.
TEST_F(faults, ADryRunListsLargeAppendedAndDeepFilesAsTheyWillBe) {
  // Bytes that do not compress: the stored form is larger than the buffer too.
  std::string noise(150000, 0);
  uint32_t seed = 12345;
  for (char& ch : noise) ch = char((seed = seed * 1103515245u + 12345u) >> 24);
  source("src/NOISE.BIN", noise);
  pack({"compress", "@src/NOISE.BIN", "@d1/NOISE.BIN"});
  files("@File README.TXT @File BIG.DAT @File TOOL.COM @Decompress @File NOISE.BIN @Decompress\n"
        "@BeginLib DATA @File X.TXT @AppendTo README.TXT @File Z.TXT @Out SUB\\DEEP\\Z.TXT @EndLib");
  extra = {"--dry-run"};
  ASSERT_EQ(run("x{Enter}x"), 1);
  ASSERT_TRUE(any("Installation complete.  No fatal error detected.")) << all();
  std::string listed = out;
  EXPECT_TRUE(std::filesystem::is_empty(path("c/APP")));
  extra.clear();
  ASSERT_EQ(run("x{Enter}x"), 1);
  struct want {
    const char* dos;
    const char* host;
  };
  for (const want& w : {want{"C:\\APP\\README.TXT", "c/APP/README.TXT"}, want{"C:\\APP\\BIG.DAT", "c/APP/BIG.DAT"},
                        want{"C:\\APP\\TOOL.COM", "c/APP/TOOL.COM"}, want{"C:\\APP\\NOISE.BIN", "c/APP/NOISE.BIN"},
                        want{"C:\\APP\\SUB\\DEEP\\Z.TXT", "c/APP/SUB/DEEP/Z.TXT"}}) {
    SCOPED_TRACE(w.dos);
    std::string bytes = read_file(path(w.host));
    char crc[8];
    std::snprintf(crc, sizeof crc, "%04X", crc16(bytes));
    std::string line = std::string("file: ") + w.dos + ", " + std::to_string(bytes.size()) +
                       " bytes, 1992-06-01 12:00:00, CRC " + crc + ", from \"Disk 1\"\n";
    EXPECT_NE(listed.find(line), std::string::npos) << listed;
  }
  EXPECT_EQ(read_file(path("c/APP/README.TXT")), "read me\r\nmember x\r\n");
  EXPECT_NE(listed.find("directory: C:\\APP\\SUB\ndirectory: C:\\APP\\SUB\\DEEP\n"), std::string::npos) << listed;
  EXPECT_EQ(listed.find("directory: C:\\APP\n"), std::string::npos) << "C:\\APP is there already";
}

}  // namespace
