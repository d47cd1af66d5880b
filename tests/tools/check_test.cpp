// check_test.cpp - dospack check on the example product: clean as built, and
// a table of broken copies, one mistake each, every one reported at its line
// of INSTALL.DAT; the disks are never changed.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "expand/crc.h"
#include "fixture.h"
#include "run_tool.h"

namespace {

namespace fs = std::filesystem;

// The built example, with disk1 and disk2 below it. Tests read from here but break only the copy
// that SetUp makes.
const std::string example = std::string(BUILD_DIR) + "/examples/disks";

// Covers the whole string in one call. The cast makes bytes of 0x80 and above count as unsigned.
uint16_t crc_of(const std::string& s) {
  return crc_update(CRC_START, reinterpret_cast<const uint8_t*>(s.data()), unsigned(s.size()));
}

// Pads with zeros to at least the given number of digits, in upper case: hex(40, 8) is "00000028".
// A larger value is not cut to fit, so callers that overwrite a fixed field must pass one that
// fits.
std::string hex(unsigned v, int digits) {
  char buf[16];
  snprintf(buf, sizeof buf, "%0*X", digits, v);
  return buf;
}

// The example's disks copied into a temporary folder, to be broken there.
struct check : testing::Test {
  // Must stay declared before d1 and d2, whose initialisers use its path; members are initialised
  // in the order of declaration.
  temp_dir tmp;
  std::string d1 = tmp.path + "/disk1", d2 = tmp.path + "/disk2";

  // Restores files that a test has changed or removed, so it may be called again within one test.
  // It does not delete files that a test has added.
  void SetUp() override {
    fs::copy(example, tmp.path, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }
  // Read anew on each call, so that line numbers follow the edits made so far.
  std::string script() { return read_file(d1 + "/INSTALL.DAT"); }
  // Replaces the first text in a file of the copy.
  void edit(const std::string& path, const std::string& from, const std::string& to) {
    // The text must be in the file. The assertion leaves only this method, so the calling test
    // goes on with the file unchanged but is marked as failed.
    std::string s = read_file(path);
    size_t at = s.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    write_file(path, s.replace(at, from.size(), to));
  }
  // The line of INSTALL.DAT on which a text stands first.
  int line_of(const std::string& text) {
    std::string s = script();
    size_t at = s.find(text);
    EXPECT_NE(at, std::string::npos) << text;
    return 1 + int(std::count(s.begin(), s.begin() + long(at), '\n'));
  }
  // Without arguments both disks of the copy are checked. With arguments exactly these follow the
  // command, so a test that passes an option must name the disks as well.
  tool_run run(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"check"};
    for (auto& e : extra) args.push_back(e);
    if (extra.empty()) args = {"check", d1, d2};
    return run_dospack(args);
  }
};

TEST_F(check, the_example_is_clean_and_nothing_on_its_disks_changes) {
  run_bounds b{{tmp.path}, {}};
  auto before = watch(b);
  tool_run r = run();
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "0 errors, 0 warnings\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(changes(before, watch(b)), "");
}

// One mistake each: what is done to the copy, the text whose line is
// reported, and what the line says.
struct broken {
  const char* name;
  // Runs on a fresh copy, before the line of "at" is looked up. That is why "at" quotes the script
  // as changed, such as "@File LASERJET.PRD".
  std::function<void(check&)> make;
  const char* at;        // a text on the line reported
  // Decides three expectations at once: the word after the line number, the exit status (1 or 0)
  // and the summary line.
  bool error;            // else a warning
  std::string expected;  // part of the message
};

// The header takes the first 54 bytes of the file and the compressed data follows it directly.
std::string stars_header(check& c) { return read_file(c.d1 + "/STAR.COM").substr(0, 54); }

// STAR.COM with its data replaced and the header's stored size and CRC made
// to fit, so that only what comes after them is wrong.
void restream(check& c, const std::string& data) {
  // The stored size is eight hexadecimal digits at offset 8 and the CRC of the stored data four at
  // offset 24. For 40 bytes of data the size field becomes "00000028". The name, the installed
  // size and the installed CRC keep their old values.
  std::string h = stars_header(c);
  h.replace(8, 8, hex(unsigned(data.size()), 8));
  h.replace(24, 4, hex(crc_of(data), 4));
  write_file(c.d1 + "/STAR.COM", h + data);
}

TEST_F(check, each_mistake_is_reported_at_its_line) {
  // Taken from the unbroken example, because its CRC serves both to find the @CRC clause in the
  // script and to build the message expected.
  std::string cfg = read_file(example + "/disk1/STARCFG.TXT");
  const std::vector<broken> cases = {
      {"a statement the installer does not know",
       [](check& c) { c.edit(c.d1 + "/INSTALL.DAT", "@Decompress @Group ABC", "@Decompres @Group ABC"); },
       "@Decompres", true, "Syntax Error: \"@DECOMPRES\" was not expected"},
      {"a DISK.ID missing", [](check& c) { fs::remove(c.d2 + "/DISK.ID"); }, "@DefineDisk\n    @Label = \"Starlight Writer Disk 2\"",
       true, "has no DISK.ID"},
      {"a DISK.ID of another version",
       [](check& c) { c.edit(c.d2 + "/DISK.ID", "1.0", "1.1"); },
       "@DefineDisk\n    @Label = \"Starlight Writer Disk 2\"", true,
       "reads \"Starlight Writer\", \"1.1\", \"Starlight Writer Disk 2\""},
      {"a plain file missing", [](check& c) { fs::remove(c.d1 + "/README.TXT"); }, "@File README.TXT", true,
       "README.TXT is not on disk 1"},
      {"a library missing", [](check& c) { fs::remove(c.d1 + "/CORE.LIF"); }, "@BeginLib CORE", true,
       "the library CORE.LIF is not on disk 1"},
      {"a member of one option's choice missing",
       [](check& c) { c.edit(c.d1 + "/INSTALL.DAT", "@File LASER.PRD", "@File LASERJET.PRD"); }, "@File LASERJET.PRD",
       true, "LASERJET.PRD is not a member of the library CORE.LIF"},
      {"a member of one group's choice missing",
       [](check& c) { c.edit(c.d1 + "/INSTALL.DAT", "@File SANS.FNT", "@File SERIF.FNT"); }, "@File SERIF.FNT", true,
       "SERIF.FNT is not a member of the library FONTS.PAK"},
      {"a wrong @CRC",
       [&](check& c) { c.edit(c.d1 + "/INSTALL.DAT", "@CRC " + std::to_string(crc_of(cfg)), "@CRC 1"); }, "@CRC 1", true,
       "for STARCFG.TXT: the file's CRC is " + std::to_string(crc_of(cfg))},
      {"a compressed file whose header names another",
       [](check& c) { fs::copy_file(c.d2 + "/HELPFULL.HLP", c.d1 + "/STAR.COM", fs::copy_options::overwrite_existing); },
       "@File STAR.COM", true, "the header of STAR.COM names another file, HELPFULL.HLP"},
      {"a compressed file whose stored CRC is wrong",
       [](check& c) {
         // Offset 60 is the seventh byte of data after the 54 of the header. An exclusive or with
         // a value other than zero is sure to change it, while the CRC in the header stays as it
         // was.
         std::string s = read_file(c.d1 + "/STAR.COM");
         s[60] = char(s[60] ^ 0x55);
         write_file(c.d1 + "/STAR.COM", s);
       },
       "@File STAR.COM", true, "STAR.COM: CRC of the stored data is"},
      {"a compressed file whose expanded CRC is wrong",
       [](check& c) {
         // The four digits at offset 28 are the CRC of the installed data. The exclusive or with
         // 1111 changes each digit and stays within 16 bits, so 29B1 would become 38A0 and the
         // field keeps its width. The stored data and its own CRC still agree, so the check gets
         // as far as expanding.
         std::string s = read_file(c.d1 + "/STAR.COM");
         unsigned crc = unsigned(std::stoul(s.substr(28, 4), nullptr, 16));
         write_file(c.d1 + "/STAR.COM", s.replace(28, 4, hex(crc ^ 0x1111, 4)));
       },
       "@File STAR.COM", true, "STAR.COM: CRC of the installed data is"},
      {"a compressed file that does not decode", [](check& c) { restream(c, std::string(40, '\0')); },
       "@File STAR.COM", true, "STAR.COM: the compressed data is damaged"},
      {"a @REQUIRES figure below the largest selection",
       [](check& c) { c.edit(c.d1 + "/INSTALL.DAT", "@Requires 200K", "@Requires 10K"); }, "@Requires 10K", false,
       "@Requires 10240 is below the"},
      {"two files of one selection writing one name",
       [](check& c) {
         // Only the @Out clause of SANS.FNT changes, so the finding stands at that line and its
         // message points to the other line.
         c.edit(c.d1 + "/INSTALL.DAT", "SANS.FNT  @Group C @Out FONTS\\*.*", "SANS.FNT  @Group C @Out FONTS\\ROMAN.FNT");
       },
       "@File SANS.FNT", false, "C:\\STARLITE\\FONTS\\ROMAN.FNT is written by line"},
      {"two names that meet on a hard disk only",
       [](check& c) { c.edit(c.d1 + "/INSTALL.DAT", "@Out1440K STAR.HLP", "@Out1440K README.TXT"); }, "@File HELPFULL.HLP",
       false, "C:\\STARLITE\\README.TXT is written by line"},
  };
  for (const broken& k : cases) {
    SCOPED_TRACE(k.name);
    // The previous turn removed both disks. On the first turn this merely copies over what the
    // framework's own call has put there.
    SetUp();
    k.make(*this);
    // Has to follow the change, since some of the texts exist only after it.
    int line = line_of(k.at);
    tool_run r = run();
    std::string want = "INSTALL.DAT:" + std::to_string(line) + ": " + (k.error ? "error: " : "warning: ");
    // A warning alone leaves the exit status at 0.
    EXPECT_EQ(r.status, k.error ? 1 : 0) << r.out << r.err;
    // The one finding, then the summary.
    ASSERT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << r.out;
    // Searching backwards from position 0 can match only there, so the output must begin with the
    // finding.
    EXPECT_EQ(r.out.rfind(want, 0), 0u) << r.out;
    EXPECT_NE(r.out.find(k.expected), std::string::npos) << r.out;
    // The leading newline makes the summary a line of its own after the finding. One finding is
    // counted in the singular.
    EXPECT_NE(r.out.find(k.error ? "\n1 error, 0 warnings\n" : "\n0 errors, 1 warning\n"), std::string::npos) << r.out;
    // Copying alone would leave behind whatever a case added, and it would then show up in the
    // next case.
    fs::remove_all(d1);
    fs::remove_all(d2);
  }
}

TEST_F(check, a_syntax_error_is_the_installers_message_and_stops_the_check) {
  fs::remove(d1 + "/README.TXT");  // would be an error of its own, never reached
  edit(d1 + "/INSTALL.DAT", "@Set B =", "@Sett B =");
  int line = line_of("@Sett B");
  tool_run r = run();
  EXPECT_EQ(r.status, 1);
  // The number appears twice, once in the prefix of the check and once within the installer's own
  // message.
  EXPECT_EQ(r.out, "INSTALL.DAT:" + std::to_string(line) + ": error: Line: " + std::to_string(line) +
                       " Syntax Error: \"@SETT\" was not expected\n1 error, 0 warnings\n");
}

TEST_F(check, disks_are_found_as_dos_finds_names_and_a_missing_one_is_named) {
  // Only the case of the host's names changes; the script still asks for README.TXT and FONTS.PAK.
  fs::rename(d1 + "/README.TXT", d1 + "/readme.txt");
  fs::rename(d2 + "/FONTS.PAK", d2 + "/Fonts.Pak");
  tool_run r = run();
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "0 errors, 0 warnings\n");

  // With one disk given, the finding belongs to the block in the script that has no disk, the
  // second @DefineDisk.
  r = run({d1});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "INSTALL.DAT:" + std::to_string(line_of("@DefineDisk\n    @Label = \"Starlight Writer Disk 2\"")) +
                       ": error: no disk is given for this @DefineDisk block, disk 2 (1 given)\n1 error, 0 warnings\n");
}

TEST_F(check, disks_must_fit_their_medium_in_clusters_and_root_entries) {
  int disk2 = line_of("@DefineDisk\n    @Label = \"Starlight Writer Disk 2\"");
  int disk1 = line_of("@DefineDisk\n    @Label = \"Starlight Writer Disk 1\"");
  // This file alone needs 360 clusters of 1 KB, more than the 354 of the small diskette.
  write_file(d2 + "/EXTRA.BIN", std::string(360 * 1024, 'x'));
  // These 120 names alone exceed a root of 112 entries, though each file holds a single byte.
  for (int i = 0; i < 120; i++) write_file(d1 + "/F" + std::to_string(i) + ".TXT", "x");
  // Counted from the folder, so the expected number includes the example's own files. The iterator
  // does not descend, which suits a count of the root.
  long entries = std::distance(fs::directory_iterator(d1), fs::directory_iterator());
  // On the default 1.44 MB diskette both fit.
  tool_run r = run();
  EXPECT_EQ(r.status, 0) << r.out;
  // A 360 KB diskette has 354 clusters of 1 KB and a root of 112 entries.
  r = run({"--disk-size", "360K", d1, d2});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("INSTALL.DAT:" + std::to_string(disk1) + ": error: disk 1 (" + d1 + ") has " + std::to_string(entries) + " entries in its root; a 360K diskette's root holds 112\n"),
            std::string::npos) << r.out;
  EXPECT_NE(r.out.find("INSTALL.DAT:" + std::to_string(disk2) + ": error: the files of disk 2 (" + d2 + ") take "),
            std::string::npos) << r.out;
  // Only the limit is fixed here; the number of clusters taken depends on the example's files.
  EXPECT_NE(r.out.find(" clusters; a 360K diskette has 354\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\n2 errors, 0 warnings\n"), std::string::npos) << r.out;
  // A size the tool does not offer is a usage error, status 2, unlike the 1 for findings.
  EXPECT_EQ(run({"--disk-size", "100K", d1, d2}).status, 2);
}

TEST_F(check, images_are_checked_as_they_are_and_left_unchanged) {
  std::string imgs = tmp.sub("img");
  ASSERT_EQ(run_dospack({"image", "-d", imgs, d1, d2}).status, 0);
  // The whole images are kept, so that a change of any byte by the check would show.
  std::string before1 = read_file(imgs + "/disk1.img"), before2 = read_file(imgs + "/disk2.img");
  tool_run r = run({imgs + "/disk1.img", imgs + "/disk2.img"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "0 errors, 0 warnings\n");
  EXPECT_EQ(read_file(imgs + "/disk1.img"), before1);
  EXPECT_EQ(read_file(imgs + "/disk2.img"), before2);

  // A mistake on an image is found there too.
  edit(d1 + "/INSTALL.DAT", "@CRC " + std::to_string(crc_of(read_file(d1 + "/STARCFG.TXT"))), "@CRC 1");
  // The edit touched only the folder, so the image of disk 1 has to be built again, with -f
  // because it exists. The image of disk 2 is still the first one.
  ASSERT_EQ(run_dospack({"image", "-f", "-d", imgs, d1}).status, 0);
  r = run({imgs + "/disk1.img", imgs + "/disk2.img"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.rfind("INSTALL.DAT:" + std::to_string(line_of("@CRC 1")) + ": error: wrong @CRC 1", 0), 0u) << r.out;
}

}  // namespace
