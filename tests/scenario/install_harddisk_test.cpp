// install_harddisk_test.cpp - a two-disk product installed onto a hard disk:
// plain files, a library, single compressed files, @CRC, directories under
// the subdirectory, @APPENDTO, @OUTABS, a file larger than the RAM buffer.
#include "expand/crc.h"
#include "install_run.h"

namespace {

// Gives the same n bytes for the same seed on every run, with unsigned arithmetic wrapping at 32
// bits. The byte is taken from bits 16 to 23 because the low bits of such a generator repeat after
// very few steps.
std::string pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 7;
  for (size_t i = 0; i < n; i++) {
    x = x * 1103515245u + 12345u;
    s[i] = char(x >> 16);
  }
  return s;
}

// The result is used as crc_update returns it, and script() writes it in decimal after @CRC.
unsigned crc_of(const std::string& s) {
  return crc_update(CRC_START, reinterpret_cast<const uint8_t*>(s.data()), unsigned(s.size()));
}

struct harddisk : install_run {
  std::string readme = "Read me first.\r\n";
  std::string cfg = "SETTING=1\r\n";
  // A long run of one byte followed by irregular bytes gives the expansion both kinds of data.
  std::string tool = std::string(3000, 'T') + pattern(500, 1);
  std::string big = pattern(100000, 2);
  std::string log = "appended line\r\n";
  std::string texe = pattern(700, 3);
  std::string x = pattern(300, 4);
  std::string y = pattern(100, 5);
  std::string z = std::string(4000, 'z') + "end";
  // This hides the base's list of the same name: in these tests extra means the bytes of
  // EXTRA.TXT, while run() still reads its own list of arguments.
  std::string extra = "from disk 2\r\n";

  void SetUp() override {
    dir("src");
    source("src/README.TXT", readme);
    source("src/CFG.TXT", cfg);
    source("src/TOOL.COM", tool);
    source("src/BIG.DAT", big);
    source("src/LOG.TXT", log);
    source("src/T.EXE", texe);
    source("src/X.TXT", x);
    source("src/Y.TXT", y);
    source("src/Z.TXT", z);
    source("src/EXTRA.TXT", extra);
    dir("d1");
    dir("d2");
    for (const char* f : {"README.TXT", "CFG.TXT", "BIG.DAT", "LOG.TXT", "T.EXE"}) {
      source(std::string("d1/") + f, read_file(path(std::string("src/") + f)));
    }
    // The packed files are not stamped, unlike the plain ones, so the 1992 date expected on the
    // installed files has to come from inside them.
    pack({"compress", "@src/TOOL.COM", "@d1/TOOL.COM"});
    pack({"build", "@d1/DATA.LIF", "@src/X.TXT", "@src/Y.TXT", "@src/Z.TXT"});
    source("d2/EXTRA.TXT", extra);
    pack({"diskid", "@d1", "Prod", "1.0", "Disk 1"});
    pack({"diskid", "@d2", "Prod", "1.0", "Disk 2"});
    dir("c/APP");
    // The old line gives @AppendTo a file to add to, and making c/APP beforehand lets a test see
    // that existing directories are not made again.
    write_file(path("c/APP/LOG.TXT"), "old line\r\n");
    drive('A', "d1");
    drive('A', "d2");
    drive('C', "c");
    // BIG.DAT with its 100000 bytes does not fit and needs at least three fills: 36000, 36000 and
    // 28000.
    memory = "40000";  // a RAM buffer of 36000 bytes
  }

  // The groups become the project's @Group. Only EXTRA.TXT belongs to a group, B, so "AB" installs
  // everything and "A" leaves disk 2 without a file to install. A *.* in @Out keeps the source's
  // name, @OutAbs leaves the subdirectory aside, and the library's members are named in another
  // order than they were packed.
  void script(const std::string& groups) {
    write_file(path("d1/INSTALL.DAT"),
               "@DefineProject\n"
               " @Name = \"Prod\"\n @Version = \"1.0\"\n @OutDrive = C\n"
               " @Group = \"" + groups + "\"\n @SubDir = \"\\\\APP\"\n"
               "@EndProject\n"
               "@DefineDisk\n @Label = \"Disk 1\"\n"
               " @File README.TXT\n"
               " @File CFG.TXT @CRC " + std::to_string(crc_of(cfg)) + "\n"
               " @File TOOL.COM @Decompress @Out BIN\\TOOL.COM\n"
               " @File BIG.DAT @Out DATA\\*.*\n"
               " @File LOG.TXT @AppendTo LOG.TXT\n"
               " @File T.EXE @OutAbs @OUTDRIVE:\\TOOLS\\T.EXE\n"
               " @BeginLib DATA\n"
               "  @File Z.TXT @Out DOC\\*.*\n"
               "  @File X.TXT @Out DOC\\SUB\\X.TXT\n"
               " @EndLib\n"
               "@EndDisk\n"
               "@DefineDisk\n @Label = \"Disk 2\"\n"
               " @File EXTRA.TXT @Group B\n"
               "@EndDisk\n");
  }
};

TEST_F(harddisk, EveryFileWithItsBytesAndDate) {
  script("AB");
  // Title, hard disk, disk 2 when its file comes, the closing notice.
  EXPECT_EQ(run("x{Enter}{insert A 2}xx"), 1);
  const struct {
    std::string file, bytes;
  } files[] = {
      {"c/APP/README.TXT", readme},   {"c/APP/CFG.TXT", cfg},         {"c/APP/BIN/TOOL.COM", tool},
      {"c/APP/DATA/BIG.DAT", big},    {"c/APP/LOG.TXT", "old line\r\n" + log},
      {"c/TOOLS/T.EXE", texe},        {"c/APP/DOC/Z.TXT", z},         {"c/APP/DOC/SUB/X.TXT", x},
      {"c/APP/EXTRA.TXT", extra},
  };
  long long when = mtime("src/README.TXT");
  for (const auto& f : files) {
    SCOPED_TRACE(f.file);
    EXPECT_EQ(read_file(path(f.file)), f.bytes);
    EXPECT_EQ(mtime(f.file), when) << "the source's date and time";
  }
  EXPECT_FALSE(host_exists(path("c/APP/Y.TXT"))) << "a member the script does not name";
  // BIN and DOC both receive expanded files, and no working file may stay behind there.
  EXPECT_FALSE(host_exists(path("c/APP/BIN/TEMP.$$$")));
  EXPECT_FALSE(host_exists(path("c/APP/DOC/TEMP.$$$")));
  int ask = find("Please place the Master Distribution Disk labeled");
  ASSERT_GE(ask, 0) << all();
  EXPECT_TRUE(shots[size_t(ask)].shows("\"Disk 2\" version: 1.0 in drive A:"));
  int done = find("Installation complete.  No fatal error detected.");
  ASSERT_GT(done, ask);
  EXPECT_TRUE(shots[size_t(done)].shows("Reading: A:\\EXTRA.TXT"));
}

TEST_F(harddisk, SecondDiskIsNotAskedForWhenNoneOfItsFilesIsChosen) {
  script("A");
  // There is no {insert} and no key for disk 2, since the run must reach the closing notice
  // without asking for it.
  EXPECT_EQ(run("x{Enter}x"), 1);
  EXPECT_FALSE(any("Disk 2")) << all();
  EXPECT_TRUE(any("Installation complete.  No fatal error detected."));
  EXPECT_FALSE(host_exists(path("c/APP/EXTRA.TXT")));
  EXPECT_EQ(read_file(path("c/APP/DATA/BIG.DAT")), big);
}

TEST_F(harddisk, MakingLinesOnlyForMissingLevels) {
  write_file(path("d1/INSTALL.DAT"),
             "@DefineProject @Name = \"Prod\" @Version = \"1.0\" @OutDrive = C @SubDir = \"\\\\APP\"\n"
             "@EndProject\n"
             "@DefineDisk @Label = \"Disk 1\"\n"
             " @File README.TXT @Out DOC\\README.TXT\n"
             " @File CFG.TXT @Out DOC\\SUB\\CFG.TXT\n"
             " @File LOG.TXT @Out DOC\\LOG.TXT\n"
             "@EndDisk\n");
  EXPECT_EQ(run("x{Enter}x"), 1);
  int done = find("Installation complete.");
  ASSERT_GE(done, 0) << all();
  const screen_shot& s = shots[size_t(done)];
  // A line names just the level being made, so DOC\SUB appears as SUB.
  EXPECT_TRUE(s.shows("        Making: DOC")) << s.text;
  EXPECT_TRUE(s.shows("        Making: SUB")) << s.text;
  EXPECT_FALSE(s.shows("Making: APP")) << "APP was there already";
  size_t first = s.text.find("Making: DOC");
  // DOC is the target of three files, and a second line for it would mean that it was made again.
  // The search has a meaning only if the check for DOC above has passed.
  EXPECT_EQ(s.text.find("Making: DOC", first + 1), std::string::npos) << "made once";
  EXPECT_EQ(read_file(path("c/APP/DOC/SUB/CFG.TXT")), cfg);
}

// Names in a directory of the distribution disk, written relative to its root
// or from its root: the paths are joined without a doubled backslash.
TEST_F(harddisk, LibraryAndFileInDirectoriesOfTheDisk) {
  dir("d1/LIBS");
  dir("d1/SUB");
  pack({"build", "@d1/LIBS/PARTS.LIF", "@src/X.TXT"});
  source("d1/SUB/CFG.TXT", cfg);
  // A compressed file in a directory holds the name as the script writes it.
  pack({"compress", "--name", "SUB\\TOOL.COM", "@src/TOOL.COM", "@d1/SUB/TOOL.COM"});
  write_file(path("d1/INSTALL.DAT"),
             "@DefineProject @Name = \"Prod\" @Version = \"1.0\" @OutDrive = C @SubDir = \"\\\\APP\"\n"
             "@EndProject\n"
             "@DefineDisk @Label = \"Disk 1\"\n"
             " @BeginLib LIBS\\PARTS\n"
             "  @File X.TXT\n"
             " @EndLib\n"
             " @File \\SUB\\CFG.TXT\n"
             " @File SUB\\TOOL.COM @Decompress\n"
             "@EndDisk\n");
  EXPECT_EQ(run("x{Enter}x"), 1);
  int done = find("Installation complete.");
  ASSERT_GE(done, 0) << all();
  // The literal stands for two backslashes; \SUB\CFG.TXT, which starts with one, would show them
  // if it were simply added to A:\.
  EXPECT_FALSE(any("\\\\")) << all();
  EXPECT_TRUE(shots[size_t(done)].shows("Reading: A:\\SUB\\CFG.TXT")) << shots[size_t(done)].text;
  // The library's own directory LIBS is not carried over to the output, while the directory in a
  // @File name is kept under the subdirectory, as the next two checks show.
  EXPECT_EQ(read_file(path("c/APP/X.TXT")), x);
  EXPECT_EQ(read_file(path("c/APP/SUB/CFG.TXT")), cfg);
  EXPECT_EQ(read_file(path("c/APP/SUB/TOOL.COM")), tool);
}

}  // namespace
