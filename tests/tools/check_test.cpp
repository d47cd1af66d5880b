// check_test.cpp - dospack check on the example product: it installs on
// every path as built; broken copies of it, one mistake each, get the
// installer's own report at the statement's line; the disks are never
// changed and nothing is left on the host; hostile disks are refused or
// bounded.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../scenario/install_run.h"
#include "check_report.h"
#include "expand/crc.h"
#include "fixture.h"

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

// The example's disks copied into a temporary folder, to be broken there;
// the check's own temporary files go to a folder of their own.
struct check : testing::Test {
  temp_dir tmp;
  std::string d1 = tmp.path + "/disk1", d2 = tmp.path + "/disk2";
  std::string scratch = tmp.sub("scratch");
  std::string old_tmpdir = getenv("TMPDIR") ? getenv("TMPDIR") : "";

  void SetUp() override {
    fs::copy(example, tmp.path, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    setenv("TMPDIR", scratch.c_str(), 1);
  }
  void TearDown() override {
    if (old_tmpdir.empty()) unsetenv("TMPDIR");
    else setenv("TMPDIR", old_tmpdir.c_str(), 1);
  }
  std::string script() { return read_file(d1 + "/INSTALL.DAT"); }
  // Replaces the first text in a file of the copy.
  void edit(const std::string& path, const std::string& from, const std::string& to) {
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
  check_report run(std::vector<std::string> disks = {}) {
    if (disks.empty()) disks = {d1, d2};
    return run_check(disks);
  }
  bool scratch_empty() { return fs::is_empty(scratch); }
};

TEST_F(check, the_example_installs_on_every_path_and_nothing_on_its_disks_or_the_host_changes) {
  run_bounds b{{tmp.path}, {scratch}};
  auto before = watch(b);
  check_report c = run();
  EXPECT_EQ(c.run.status, 0) << c.all();
  EXPECT_TRUE(c.findings.empty()) << c.all();
  EXPECT_EQ(c.run.err, "");
  // Every path either installs, or stops where the disk is below @Requires.
  EXPECT_GT(c.complete, 0u) << c.all();
  EXPECT_EQ(c.complete + c.refused, c.paths) << c.all();
  EXPECT_NE(c.run.out.find("\n0 errors, 0 warnings\n"), std::string::npos) << c.all();
  EXPECT_EQ(changes(before, watch(b)), "");
  EXPECT_TRUE(scratch_empty()) << "the check left something in TMPDIR";
}

// One mistake each: what is done to the copy, the text whose line is
// reported, and what the report says.
struct broken {
  const char* name;
  std::function<void(check&)> make;
  const char* at;        // a text on the line reported
  bool error;            // else a warning
  std::string expected;  // part of the message's first line
  const char* only_on;   // an answer every path that shows it has ("" for every path)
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

TEST_F(check, each_mistake_is_the_installers_report_at_its_line) {
  std::string cfg = read_file(example + "/disk1/STARCFG.TXT");
  const char* disk2 = "@DefineDisk\n    @Label = \"Starlight Writer Disk 2\"";
  const std::vector<broken> cases = {
      {"a statement the installer does not know",
       [](check& c) { c.edit(c.d1 + "/INSTALL.DAT", "@Decompress @Group ABC", "@Decompres @Group ABC"); },
       "@Decompres", true, "Syntax Error: \"@DECOMPRES\" was not expected", ""},
      {"a DISK.ID missing", [](check& c) { fs::remove(c.d2 + "/DISK.ID"); }, disk2, true,
       "Please place the Master Distribution Disk labeled", ""},
      {"a DISK.ID of another version", [](check& c) { c.edit(c.d2 + "/DISK.ID", "1.0", "1.1"); }, disk2, true,
       "Please place the Master Distribution Disk labeled", ""},
      {"a plain file missing", [](check& c) { fs::remove(c.d1 + "/README.TXT"); }, "@File README.TXT", true,
       "Unable to open input file: A:\\README.TXT", ""},
      {"a library missing", [](check& c) { fs::remove(c.d1 + "/CORE.LIF"); }, "@BeginLib CORE", true,
       "Unable to open input file: A:\\CORE.LIF", ""},
      {"a member of one option's choice missing",
       [](check& c) { c.edit(c.d1 + "/INSTALL.DAT", "@File LASER.PRD", "@File LASERJET.PRD"); }, "@BeginLib CORE", true,
       "File \"LASERJET.PRD\" expected but not found in library: A:\\CORE.LIF", "@GetOption 2 of 3"},
      {"a member of one group's choice missing",
       [](check& c) { c.edit(c.d1 + "/INSTALL.DAT", "@File SANS.FNT", "@File SERIF.FNT"); }, "@BeginLib FONTS.PAK", true,
       "File \"SERIF.FNT\" expected but not found in library: A:\\FONTS.PAK", "@GetGroups 3 of 3"},
      {"a wrong @CRC",
       [&](check& c) { c.edit(c.d1 + "/INSTALL.DAT", "@CRC " + std::to_string(crc_of(cfg)), "@CRC 1"); }, "@CRC 1", true,
       "The file STARCFG.TXT has been damaged", ""},
      {"a compressed file whose header names another",
       [](check& c) { fs::copy_file(c.d2 + "/HELPFULL.HLP", c.d1 + "/STAR.COM", fs::copy_options::overwrite_existing); },
       "@File STAR.COM", true, "File \"STAR.COM\" expected but not found in library: A:\\STAR.COM", ""},
      {"a compressed file whose data is damaged",
       [](check& c) {
         std::string s = read_file(c.d1 + "/STAR.COM");
         s[60] = char(s[60] ^ 0x55);
         write_file(c.d1 + "/STAR.COM", s);
       },
       "@File STAR.COM", true, "Decompressed output file is corrupted", ""},
      {"a compressed file whose expanded CRC is wrong",
       [](check& c) {
         std::string s = read_file(c.d1 + "/STAR.COM");
         unsigned crc = unsigned(std::stoul(s.substr(28, 4), nullptr, 16));
         write_file(c.d1 + "/STAR.COM", s.replace(28, 4, hex(crc ^ 0x1111, 4)));
       },
       "@File STAR.COM", true, "Decompressed output file is corrupted", ""},
      {"a compressed file that does not decode", [](check& c) { restream(c, std::string(40, '\0')); },
       "@File STAR.COM", true, "Decompressed output file is corrupted", ""},
      {"two files of one selection writing one name",
       [](check& c) {
         c.edit(c.d1 + "/INSTALL.DAT", "SANS.FNT  @Group C @Out FONTS\\*.*", "SANS.FNT  @Group C @Out FONTS\\ROMAN.FNT");
       },
       "@File SANS.FNT", false, "\\STARLITE\\FONTS\\ROMAN.FNT is written by line", "@GetGroups 3 of 3"},
      // A folder in A: is a large disk, as C: is; the diskettes in B: are not.
      {"two names that meet on a large disk only",
       [](check& c) { c.edit(c.d1 + "/INSTALL.DAT", "@Out1440K STAR.HLP", "@Out1440K README.TXT"); }, "@File HELPFULL.HLP",
       false, "\\STARLITE\\README.TXT is written by line", "\"Drive A:\""},
  };
  for (const broken& k : cases) {
    SCOPED_TRACE(k.name);
    SetUp();
    k.make(*this);
    check_report c = run();
    EXPECT_EQ(c.run.status, k.error ? 1 : 0) << c.all();
    // The one finding, at the statement's line.
    ASSERT_EQ(c.findings.size(), 1u) << c.all();
    const check_finding& f = c.findings[0];
    EXPECT_EQ(f.line, line_of(k.at)) << c.all();
    EXPECT_EQ(f.error, k.error) << c.all();
    EXPECT_NE(f.text[0].find(k.expected), std::string::npos) << c.all();
    if (*k.only_on) {
      EXPECT_LT(f.paths, f.of) << c.all();
      EXPECT_NE(f.answers.find(k.only_on), std::string::npos) << c.all();
    }
    EXPECT_TRUE(scratch_empty());
    fs::remove_all(d1);
    fs::remove_all(d2);
  }
}

TEST_F(check, a_syntax_error_is_the_installers_message_on_every_path) {
  fs::remove(d1 + "/README.TXT");  // would be an error of its own, never reached
  edit(d1 + "/INSTALL.DAT", "@Set B =", "@Sett B =");
  int line = line_of("@Sett B");
  check_report c = run();
  EXPECT_EQ(c.run.status, 1);
  ASSERT_EQ(c.findings.size(), 1u) << c.all();
  EXPECT_EQ(c.findings[0].line, line);
  EXPECT_EQ(c.findings[0].text, std::vector<std::string>{"Line: " + std::to_string(line) +
                                                         " Syntax Error: \"@SETT\" was not expected"});
  EXPECT_EQ(c.findings[0].paths, c.paths);
  EXPECT_EQ(c.complete, 0u);
}

TEST_F(check, disks_are_found_as_dos_finds_names_and_a_missing_one_is_asked_for) {
  fs::rename(d1 + "/README.TXT", d1 + "/readme.txt");
  fs::rename(d2 + "/FONTS.PAK", d2 + "/Fonts.Pak");
  check_report c = run();
  EXPECT_EQ(c.run.status, 0) << c.all();
  EXPECT_TRUE(c.findings.empty()) << c.all();

  c = run({d1});
  EXPECT_EQ(c.run.status, 1);
  ASSERT_EQ(c.findings.size(), 1u) << c.all();
  EXPECT_EQ(c.findings[0].line, line_of("@DefineDisk\n    @Label = \"Starlight Writer Disk 2\""));
  EXPECT_EQ(c.findings[0].text,
            (std::vector<std::string>{"Please place the Master Distribution Disk labeled",
                                      "\"Starlight Writer Disk 2\" version: 1.0 in drive A:",
                                      "Press the [Esc] key to abort, any other key to continue..."}));
}

TEST_F(check, a_requires_figure_below_the_largest_selection_is_a_warning_and_a_disk_that_size_fills) {
  edit(d1 + "/INSTALL.DAT", "@Requires 200K", "@Requires 10K");
  check_report c = run();
  EXPECT_EQ(c.run.status, 1) << c.all();
  const check_finding* low = c.find(line_of("@Requires 10K"), false, "@Requires 10240 is below the ");
  ASSERT_NE(low, nullptr) << c.all();
  EXPECT_EQ(low->paths, 0u) << "a finding of the product, of no path";
  // The space check lets a disk a little above the figure through, and the
  // installation then fills it: the installer's report, on that disk.
  ASSERT_GT(c.errors, 0u);
  for (const check_finding& f : c.findings) {
    if (!f.error) continue;
    EXPECT_EQ(f.text[0], "The ouput disk C: only has 0 bytes free") << c.all();
    EXPECT_LT(f.disk, 68150u) << c.all();
  }
}

TEST_F(check, a_disk_given_that_no_path_asks_for_is_a_warning) {
  std::string other = tmp.sub("other"), blank = tmp.sub("blank");
  ASSERT_EQ(run_dospack({"diskid", other, "Starlight Writer", "1.0", "Starlight Writer Disk 9"}).status, 0);
  check_report c = run({d1, d2, other});
  EXPECT_EQ(c.run.status, 0) << c.all();
  ASSERT_EQ(c.findings.size(), 1u) << c.all();
  EXPECT_FALSE(c.findings[0].error);
  EXPECT_EQ(c.findings[0].text[0], "disk 3 (" + other + ") is given, and no path asks for it");
  // A disk without DISK.ID is a blank one: the working disks of a path
  // that installs onto A: go there.
  c = run({d1, d2, blank});
  EXPECT_EQ(c.run.status, 0) << c.all();
  EXPECT_TRUE(c.findings.empty()) << c.all();
}

TEST_F(check, the_disk_size_is_the_diskette_that_drive_a_holds) {
  // A disk in A: smaller than @Requires stops the paths that install onto A:.
  edit(d1 + "/INSTALL.DAT", "@Requires 200K", "@Requires 700K");
  check_report as_folders = run();
  check_report small = run_check({"--disk-size", "360K", d1, d2});
  EXPECT_EQ(small.run.status, 0) << small.all();
  EXPECT_GT(small.refused, as_folders.refused) << small.all() << as_folders.all();
  EXPECT_EQ(run_check({"--disk-size", "100K", d1, d2}).run.status, 2);

  std::string imgs = tmp.sub("img");
  ASSERT_EQ(run_dospack({"image", "-d", imgs, d1, d2}).status, 0);
  check_report other = run_check({"--disk-size", "720K", imgs + "/disk1.img", imgs + "/disk2.img"});
  EXPECT_EQ(other.run.status, 1);
  EXPECT_NE(other.run.err.find("the image is 1440K, not the size given"), std::string::npos) << other.all();
}

// Every diskette dospack image makes is one the check takes, by either of
// its names: 2880K diskettes hold a product that 1440K and 1680K ones do
// not, whether the size is given or taken from the images, or given for
// folders.
TEST_F(check, the_dmf_and_2880k_diskettes_image_makes_are_sizes_the_check_takes) {
  edit(d1 + "/INSTALL.DAT", "@Requires 200K", "@Requires 2000K");
  std::string imgs = tmp.sub("img");
  ASSERT_EQ(run_dospack({"image", "-d", imgs, d1, d2}).status, 0);
  check_report small = run({imgs + "/disk1.img", imgs + "/disk2.img"});
  ASSERT_EQ(small.run.status, 0) << small.all();
  ASSERT_GT(small.refused, 0u) << small.all();
  struct {
    const char* image_size;
    const char* disk_size;
    const char* image_is;  // as the check names an image of another size
    bool holds;            // the product fits the diskette
  } cases[] = {
      {"1680K", "1.68M", "1680K", false},
      {"1.68m", "1680k", "1680K", false},
      {"2880K", "2.88M", "2880K", true},
      {"2.88M", "2880K", "2880K", true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.image_size);
    ASSERT_EQ(run_dospack({"image", "-f", "--size", k.image_size, "-d", imgs, d1, d2}).status, 0);
    std::vector<std::string> disks = {imgs + "/disk1.img", imgs + "/disk2.img"};
    check_report sized = run_check({"--disk-size", k.disk_size, disks[0], disks[1]});
    EXPECT_EQ(sized.run.status, 0) << sized.all();
    EXPECT_TRUE(sized.findings.empty()) << sized.all();
    if (k.holds) EXPECT_LT(sized.refused, small.refused) << sized.all();
    else EXPECT_EQ(sized.refused, small.refused) << sized.all();
    check_report unsized = run(disks);
    EXPECT_EQ(unsized.refused, sized.refused) << unsized.all();
    check_report folders = run_check({"--disk-size", k.disk_size, d1, d2});
    EXPECT_EQ(folders.run.status, 0) << folders.all();
    EXPECT_EQ(folders.refused, sized.refused) << folders.all();
    check_report wrong = run_check({"--disk-size", "1440K", disks[0], disks[1]});
    EXPECT_EQ(wrong.run.status, 1);
    EXPECT_NE(wrong.run.err.find(std::string("the image is ") + k.image_is + ", not the size given"), std::string::npos)
        << wrong.all();
  }
}

TEST_F(check, images_are_checked_as_they_are_and_left_unchanged) {
  std::string imgs = tmp.sub("img");
  ASSERT_EQ(run_dospack({"image", "-d", imgs, d1, d2}).status, 0);
  std::string before1 = read_file(imgs + "/disk1.img"), before2 = read_file(imgs + "/disk2.img");
  check_report c = run({imgs + "/disk1.img", imgs + "/disk2.img"});
  EXPECT_EQ(c.run.status, 0) << c.all();
  EXPECT_TRUE(c.findings.empty()) << c.all();
  EXPECT_EQ(read_file(imgs + "/disk1.img"), before1);
  EXPECT_EQ(read_file(imgs + "/disk2.img"), before2);

  // A mistake on an image is found there too.
  edit(d1 + "/INSTALL.DAT", "@CRC " + std::to_string(crc_of(read_file(d1 + "/STARCFG.TXT"))), "@CRC 1");
  ASSERT_EQ(run_dospack({"image", "-f", "-d", imgs, d1}).status, 0);
  c = run({imgs + "/disk1.img", imgs + "/disk2.img"});
  EXPECT_EQ(c.run.status, 1);
  ASSERT_EQ(c.findings.size(), 1u) << c.all();
  EXPECT_EQ(c.findings[0].line, line_of("@CRC 1"));
  EXPECT_EQ(c.findings[0].text[0], "The file STARCFG.TXT has been damaged");
  EXPECT_TRUE(scratch_empty());
}

TEST_F(check, a_disk_that_is_no_folder_or_file_is_refused_before_it_is_read) {
  std::string fifo = tmp.path + "/fifo", link = tmp.path + "/link";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(symlink(d1.c_str(), link.c_str()), 0);
  for (const std::string& d : {fifo, std::string("/dev/zero"), link}) {
    SCOPED_TRACE(d);
    check_report c = run({d, d2});  // a FIFO opened would never give its end
    EXPECT_EQ(c.run.status, 1);
    EXPECT_EQ(c.run.out, "");
    EXPECT_EQ(c.run.err, "dospack: check: " + d + ": not a folder or a diskette image (a disk is one of them)\n");
  }
  EXPECT_EQ(run_check({}).run.status, 2);
}

TEST_F(check, past_the_bound_a_set_that_takes_every_pair_of_entries_is_checked) {
  // Thirteen yes-or-no questions and the groups: 16,384 combinations.  A
  // file that one group and the last question's second answer select is
  // missing: a pair of entries, which the set takes.
  std::string d = tmp.sub("many");
  ASSERT_EQ(run_dospack({"diskid", d, "Many", "1", "Many 1"}).status, 0);
  write_file(d + "/A.TXT", "a");
  std::string s = "@DefineProject @Name = \"Many\" @Version = \"1\" @OutDrive = C @Requires @HardDisk @EndProject\n"
                  "@GetGroups @Set A = \"Some\" @Set B = \"All\" @EndGroups\n";
  for (int i = 1; i <= 13; i++)
    s += "@GetOption @Option " + std::to_string(2 * i - 1) + " = \"No\" @Option " + std::to_string(2 * i) +
         " = \"Yes\" @EndOption\n";
  s += "@DefineDisk @Label = \"Many 1\"\n  @File A.TXT\n  @File GONE.TXT @Group B @Option 26\n@EndDisk\n";
  write_file(d + "/INSTALL.DAT", s);
  check_report c = run({d});
  EXPECT_EQ(c.run.status, 1) << c.all();
  EXPECT_TRUE(c.covered) << c.all();
  EXPECT_NE(c.run.out.find("16384 combinations of answers, more than 4096"), std::string::npos) << c.all();
  EXPECT_LT(c.paths, 100u) << c.all();
  ASSERT_EQ(c.findings.size(), 1u) << c.all();
  EXPECT_EQ(c.findings[0].line, 18);
  EXPECT_EQ(c.findings[0].text[0], "Unable to open input file: A:\\GONE.TXT");
  EXPECT_NE(c.findings[0].answers.find("@GetGroups 2 of 2 \"All\""), std::string::npos) << c.all();
  EXPECT_NE(c.findings[0].answers.find("@GetOption 2 of 2 \"Yes\"; B:"), std::string::npos) << c.all();
}

// Without a mount namespace there are no overlays: the check says why and
// installs nothing anywhere.
TEST_F(check, a_host_that_gives_no_namespace_stops_the_check_with_its_reason) {
  run_bounds b{{tmp.path}, {}};
  auto before = watch(b);
  check_report c;
  {
    preloaded s{SHIM_CONFINE};
    host_var mode("SHIM_UNSHARE", "eperm");
    c = run();
  }
  EXPECT_EQ(c.run.status, 1);
  EXPECT_EQ(c.run.out, "");
  EXPECT_EQ(c.run.err.rfind("dospack: check: ", 0), 0u) << c.all();
  EXPECT_NE(c.run.err.find("mount namespace"), std::string::npos) << c.all();
  EXPECT_EQ(changes(before, watch(b)), "");
}

TEST_F(check, a_huge_sparse_file_fills_the_checks_room_and_no_more) {
  // 3 GB of holes: the installer copies it until the check's room for the
  // path is full; the path is not judged from there, and said so.
  std::string d = tmp.sub("big");
  ASSERT_EQ(run_dospack({"diskid", d, "Big", "1", "Big 1"}).status, 0);
  write_file(d + "/INSTALL.DAT",
             "@DefineProject @Name = \"Big\" @Version = \"1\" @OutDrive = C @EndProject\n"
             "@DefineDisk @Label = \"Big 1\" @File HUGE.DAT @EndDisk\n");
  std::string huge = d + "/HUGE.DAT";
  write_file(huge, "");
  ASSERT_EQ(truncate(huge.c_str(), 3ll << 30), 0);
  check_report c = run({d});
  EXPECT_EQ(c.run.status, 0) << c.all();
  ASSERT_EQ(c.findings.size(), 1u) << c.all();
  EXPECT_EQ(c.findings[0].line, 2);
  EXPECT_NE(c.all().find("room of 64 MB for a path's changes is full here"), std::string::npos) << c.all();
  EXPECT_NE(c.all().find("not judged"), std::string::npos) << c.all();
  EXPECT_EQ(c.findings[0].paths, c.paths);
  EXPECT_TRUE(scratch_empty());
}

TEST_F(check, a_product_of_many_working_disks_gets_a_blank_disk_for_each) {
  std::string d = tmp.sub("many");
  ASSERT_EQ(run_dospack({"diskid", d, "Many", "1", "Many 1"}).status, 0);
  write_file(d + "/A.TXT", "a");
  std::string s = "@DefineProject @Name = \"Many\" @Version = \"1\" @OutDrive = B @EndProject\n"
                  "@DefineDisk @Label = \"Many 1\"\n";
  for (int i = 1; i <= 40; i++) {
    std::string n = std::to_string(i);
    s += "  @File A.TXT @Out \"Many Working Disk " + n + "\":A" + n + ".TXT\n";
  }
  write_file(d + "/INSTALL.DAT", s + "@EndDisk\n");
  check_report c = run({d});
  EXPECT_EQ(c.run.status, 0) << c.all();
  EXPECT_TRUE(c.findings.empty()) << c.all();
  EXPECT_EQ(c.complete, c.paths) << c.all();
}

TEST_F(check, a_signal_ends_the_check_and_leaves_nothing_behind) {
  // Paths that each fill a disk of 128 MB from a huge file take a while.
  std::string d = tmp.sub("slow");
  ASSERT_EQ(run_dospack({"diskid", d, "Slow", "1", "Slow 1"}).status, 0);
  write_file(d + "/INSTALL.DAT",
             "@DefineProject @Name = \"Slow\" @Version = \"1\" @OutDrive = C @EndProject\n"
             "@GetGroups @Set A = \"A\" @Set B = \"B\" @Set C = \"C\" @EndGroups\n"
             "@DefineDisk @Label = \"Slow 1\" @File HUGE.DAT @EndDisk\n");
  std::string huge = d + "/HUGE.DAT";
  write_file(huge, "");
  ASSERT_EQ(truncate(huge.c_str(), 3ll << 30), 0);
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    execl(DOSPACK_BIN, DOSPACK_BIN, "check", d.c_str(), (char*)nullptr);
    _exit(127);
  }
  usleep(300 * 1000);
  kill(pid, SIGTERM);
  int st = 0;
  waitpid(pid, &st, 0);
  EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGTERM) << st;
  EXPECT_TRUE(scratch_empty()) << "the check left its rooms in TMPDIR";
}

}  // namespace
