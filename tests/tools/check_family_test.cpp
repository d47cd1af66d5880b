// check_family_test.cpp - a family of small products, broken and correct,
// checked by dospack check and installed by the real install binary: every
// statement kind, every menu branch, each output medium, the failures the
// installer meets while writing and in the closing block.  The check's
// findings are the ones each product is made to have, at their statements'
// lines; the installer, run on the first path of each error, shows that
// report; and run on every combination of answers, it fails only with a
// report the check gave.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "../scenario/install_run.h"
#include "check_report.h"
#include "expand/crc.h"

namespace {

namespace fs = std::filesystem;

// A finding a product is made to have: a text on its line (nullptr: of no
// line), its kind, part of its message's first line.
struct expect {
  const char* at;
  bool error;
  const char* text;
};

// What the installer asks before it installs, in order: a key at the
// welcome's @PAUSE ('p'), a menu of n entries ('m'), the directory ('s').
struct question {
  char kind;
  int entries;
};
const std::vector<question> standard = {{'p', 0}, {'m', 2}, {'m', 2}, {'m', 3}, {'m', 2}, {'s', 0}};
const char* const standard_blocks =
    "@GetGroups @Set A = \"Small\" @Set B = \"Big\" @EndGroups\n"
    "@GetOption @Option 1 = \"One\" @Option 2 = \"Two\" @EndOption\n"
    "@GetOutDrive @EndOutDrive\n"
    "@GetSubdir @Prompt = \" Where \" @EndSubdir\n";

struct family;

struct product {
  const char* name;
  std::string disks;                      // the disk blocks and what follows them
  std::vector<expect> expected;           // every finding it has
  std::function<void(family&)> make = {}; // changes to the disks' files
  std::string project = "";               // more of the project block
  std::string blocks = standard_blocks;   // the question and settings blocks
  std::vector<question> questions = standard;
  int folders = 1;                        // disks given
};

// Every product's disk 1 holds these, DISK.ID "Disk 1"; disk 2 "Disk 2".
const std::string readme = "Read me first.\r\n";

struct family : install_run, testing::WithParamInterface<product> {
  const product& p = GetParam();
  int runs = 0;

  std::string d(int n) { return path("d" + std::to_string(n)); }
  std::string script() { return read_file(d(1) + "/INSTALL.DAT"); }
  int line_of(const char* text) {
    if (!text) return 0;
    std::string s = script();
    size_t at = s.find(text);
    EXPECT_NE(at, std::string::npos) << text;
    return 1 + int(std::count(s.begin(), s.begin() + long(at), '\n'));
  }

  void SetUp() override {
    for (int i = 1; i <= std::max(p.folders, 1); i++) {
      dir("d" + std::to_string(i));
      pack({"diskid", "@d" + std::to_string(i), "Prod", "1.0", "Disk " + std::to_string(i)});
    }
    dir("src");
    source("d1/README.TXT", readme);
    source("d1/OTHER.TXT", "Other notes.\r\n");
    source("d1/BIG.TXT", std::string(3000, 'b'));
    source("src/ONE.DAT", "one\r\n");
    source("src/TWO.DAT", "two two\r\n");
    pack({"compress", "--name", "READ.CMP", "@d1/README.TXT", "@d1/READ.CMP"});
    pack({"build", "--store", "@d1/CORE.LIF", "@src/ONE.DAT", "@src/TWO.DAT"});
    if (p.folders > 1) source("d2/TWO.TXT", "On disk two.\r\n");
    write_file(d(1) + "/INSTALL.DAT",
               "@DefineProject @Name = \"Prod\" @Version = \"1.0\" @OutDrive = C @SubDir = \"\\\\APP\" " + p.project +
                   "\n@EndProject\n@Welcome Welcome to @NAME @VERSION. @PAUSE @EndWelcome\n" + p.blocks + p.disks);
    if (p.make) p.make(*this);
  }

  // The real installer on the path: the disks copied afresh, A: with blank
  // diskettes after them, B: blank diskettes, C: disks of the size, every
  // drive a changer.  Its screens into shots; true when it completed.
  bool install(const std::string& keys, uint32_t floppy, uint64_t disk) {
    std::string where = "run" + std::to_string(++runs);
    dir(where);
    drives.clear();
    for (int i = 1; i <= p.folders; i++) {
      std::string copy = where + "/d" + std::to_string(i);
      fs::copy(d(i), path(copy), fs::copy_options::recursive);
      drives.push_back("A=" + path(copy));
    }
    for (int i = 1; i <= 3; i++) {
      std::string n = std::to_string(i);
      drives.push_back("A=" + path(where + "/a" + n + ".img") + ",new,size=1440K");
      drives.push_back("B=" + path(where + "/b" + n + ".img") + ",new,size=" + std::to_string(floppy));
      drives.push_back("C=" + dir(where + "/c" + n) + ",size=" + std::to_string(disk));
    }
    extra = {"--changer", "A", "--changer", "B", "--changer", "C", "--log", path(where + "/log")};
    run(keys);
    return read_file(path(where + "/log")).find("end: installation complete") != std::string::npos;
  }

  // Some screen shows every line of the text.
  bool shown(const std::vector<std::string>& text) const {
    for (const screen_shot& s : shots) {
      bool all = true;
      for (const std::string& l : text) all = all && s.shows(l);
      if (all) return true;
    }
    return false;
  }

  // The keys of a combination of menu entries, and Enter for whatever else
  // the installer shows (a notice takes it and goes on; a question asks
  // again, until the keys are spent and Esc ends it).
  std::string keys_of(const std::vector<int>& entries) {
    std::string k = "{Enter}";
    size_t m = 0;
    for (const question& q : p.questions) {
      if (q.kind != 'm') {
        k += "{Enter}";
        continue;
      }
      k += "{Home}";
      for (int i = 0; i < entries[m]; i++) k += "{Down}";
      k += "{Enter}";
      m++;
    }
    for (int i = 0; i < 12; i++) k += "{Enter}";
    return k;
  }
};

TEST_P(family, the_check_reports_what_the_installer_does) {
  check_report c = run_check([&] {
    std::vector<std::string> a;
    for (int i = 1; i <= p.folders; i++) a.push_back(d(i));
    return a;
  }());
  ASSERT_TRUE(c.run.err.empty()) << c.all();
  // The findings are the ones the product has, at their lines.
  for (const expect& e : p.expected) {
    int line = line_of(e.at);
    bool found = false;
    for (const check_finding& f : c.findings)
      found = found || (f.line == line && f.error == e.error && f.text[0].find(e.text) != std::string::npos);
    EXPECT_TRUE(found) << "line " << line << ": " << e.text << "\n" << c.all();
  }
  for (const check_finding& f : c.findings) {
    bool wanted = false;
    for (const expect& e : p.expected)
      wanted = wanted || (f.line == line_of(e.at) && f.error == e.error && f.text[0].find(e.text) != std::string::npos);
    EXPECT_TRUE(wanted) << "not expected: " << f.line << ": " << f.text[0] << "\n" << c.all();
  }
  bool errors = false;
  for (const expect& e : p.expected) errors = errors || e.error;
  EXPECT_EQ(c.run.status, errors ? 1 : 0) << c.all();

  // Each error's first path, installed: the installer shows the report.
  for (const check_finding& f : c.findings) {
    if (!f.error) continue;
    SCOPED_TRACE(f.text[0] + " on " + f.answers);
    EXPECT_FALSE(install(f.keys, f.floppy, f.disk)) << all();
    EXPECT_TRUE(shown(f.text)) << all();
  }

  // Every combination of answers, installed onto the first output media:
  // a run that fails shows an error the check gave.
  std::vector<int> counts;
  for (const question& q : p.questions)
    if (q.kind == 'm') counts.push_back(q.entries);
  std::vector<int> at(counts.size(), 0);
  unsigned complete = 0, failed = 0;
  for (bool more = true; more;) {
    SCOPED_TRACE(keys_of(at));
    if (install(keys_of(at), 1474560, 134217728)) {
      complete++;
    } else {
      failed++;
      bool known = false;
      for (const check_finding& f : c.findings) known = known || (f.error && shown({f.text[0]}));
      EXPECT_TRUE(known) << all() << c.all();
    }
    size_t i = at.size();
    while (i > 0 && ++at[i - 1] >= counts[i - 1]) at[--i] = 0;
    more = i > 0;
  }
  if (complete) {
    EXPECT_GT(c.complete, 0u) << c.all();
  }
  if (failed) {
    EXPECT_GT(c.errors, 0u) << c.all();
  }
  if (!errors) {
    EXPECT_EQ(failed, 0u) << c.all();
  }
}

// ---- The family ------------------------------------------------------------------------

std::string crc_text(const std::string& s) {
  return std::to_string(crc_update(CRC_START, reinterpret_cast<const uint8_t*>(s.data()), unsigned(s.size())));
}

const std::string label100(100, 'L');
const std::string name98 = "Prod" + std::string(94, 'x');

const product products[] = {
    // Correct products, some of them unusual: nothing to report.
    {"every_statement_kind",
     "@SetAutoexec @Path = \"@OUTDRIVE:@SUBDIR\" @Verbatim \"SET PROD=1\" @EndAutoexec\n"
     "@SetConfig @Files = 20 @Buffers = 10 @Device = \"C:\\\\DEV\\\\X.SYS\" @EndConfig\n"
     "@DefineDisk @Label = \"Disk 1\"\n"
     "  @File README.TXT @Size 16 @CRC " + crc_text(readme) + "\n"
     "  @File READ.CMP @Decompress @Group AB @SetMacro = \"doc\" @Out DOCS\\READ.TXT\n"
     "  @File OTHER.TXT @Option 1 @AppendTo README.TXT\n"
     "  @File OTHER.TXT @Group B @Option 2 @Out0K \"Prod Extra\":OTHER.TXT @Out1440K EXTRA\\OTHER.TXT\n"
     "  @File BIG.TXT @OutAbs @OUTDRIVE:\\BIG.TXT\n"
     "  @BeginLib CORE\n"
     "    @File ONE.DAT\n"
     "    @File TWO.DAT @Group B @Out CORE\\*.*\n"
     "  @EndLib\n"
     "@EndDisk\n"
     "@Finish\nInstalled in @OUTDRIVE:@SUBDIR\n@CLS\n@ChDrive @OUTDRIVE\n@ChDir \"@OUTDRIVE:@SUBDIR\"\n@PAUSE\n"
     "@System \"ECHO DONE\"\n@Execute \"NOPROG\", \"X\"\n@EndFinish\n",
     {},
     {},
     "@Requires 8K @Requires2 9K @Verify"},
    {"member_names_in_lower_case_and_bytes_after_the_last_member",
     "@DefineDisk @Label = \"Disk 1\" @BeginLib CORE @File ONE.DAT @File TWO.DAT @EndLib @EndDisk\n",
     {},
     [](family& f) {
       std::string lib = read_file(f.d(1) + "/CORE.LIF");
       for (size_t at = 0; (at = lib.find("TWO.DAT", at)) != std::string::npos; at++) lib.replace(at, 7, "two.dat");
       write_file(f.d(1) + "/CORE.LIF", lib + "trailing bytes");
     }},
    {"a_compressed_files_stored_crc_and_a_members_size_wrong_while_the_data_is_right",
     "@DefineDisk @Label = \"Disk 1\" @File READ.CMP @Decompress @BeginLib CORE @File ONE.DAT @EndLib @EndDisk\n",
     {},
     [](family& f) {
       std::string c = read_file(f.d(1) + "/READ.CMP");
       write_file(f.d(1) + "/READ.CMP", c.replace(24, 4, c.substr(24, 4) == "0000" ? "0001" : "0000"));
       std::string lib = read_file(f.d(1) + "/CORE.LIF");
       write_file(f.d(1) + "/CORE.LIF", lib.replace(16, 8, "00000999"));
     }},
    {"a_disk_id_line_of_98_characters",
     "@DefineDisk @Label = \"Disk 1\" @File README.TXT @EndDisk\n",
     {},
     [](family& f) {
       std::string s = f.script();
       write_file(f.d(1) + "/INSTALL.DAT", s.replace(s.find("\"Prod\""), 6, "\"" + name98 + "\""));
       f.pack({"diskid", "-f", "@d1", name98, "1.0", "Disk 1"});
     }},
    {"out_drive_b_in_the_project",
     "@DefineDisk @Label = \"Disk 1\" @File README.TXT @File OTHER.TXT @Group B @EndDisk\n",
     {},
     [](family& f) {
       std::string s = f.script();
       write_file(f.d(1) + "/INSTALL.DAT", s.replace(s.find("@OutDrive = C"), 13, "@OutDrive = B"));
     },
     "",
     "@GetGroups @Set A = \"Small\" @Set B = \"Big\" @EndGroups\n@GetSubdir @Prompt = \" Where \" @EndSubdir\n",
     {{'p', 0}, {'m', 2}, {'s', 0}, {'m', 2}}},
    {"a_script_that_returns_to_disk_1",
     "@DefineDisk @Label = \"Disk 1\" @File README.TXT @EndDisk\n"
     "@DefineDisk @Label = \"Disk 2\" @File TWO.TXT @EndDisk\n"
     "@DefineDisk @Label = \"Disk 1\" @File OTHER.TXT @EndDisk\n",
     {},
     {},
     "",
     standard_blocks,
     standard,
     2},

    // Failures while writing.
    {"append_to_a_file_nothing_wrote",
     "@DefineDisk @Label = \"Disk 1\"\n  @File README.TXT\n  @File OTHER.TXT @AppendTo NOTES.TXT\n@EndDisk\n",
     {{"@File OTHER.TXT", true, "Unable to reopen output file: "}}},
    {"append_to_a_file_only_a_later_file_writes",
     "@DefineDisk @Label = \"Disk 1\"\n  @File OTHER.TXT @AppendTo README.TXT\n  @File README.TXT\n@EndDisk\n",
     {{"@File OTHER.TXT", true, "Unable to reopen output file: "}}},
    {"a_file_where_a_directory_must_go",
     "@DefineDisk @Label = \"Disk 1\"\n  @File README.TXT @Out DOCS\n  @File OTHER.TXT @Out DOCS\\OTHER.TXT\n@EndDisk\n",
     {{"@File OTHER.TXT", true, "Unable to make new directory: \"DOCS\""}}},
    {"outabs_to_a_drive_the_pc_lacks",
     "@DefineDisk @Label = \"Disk 1\"\n  @File README.TXT @OutAbs Q:\\README.TXT\n@EndDisk\n",
     {{"@File README.TXT", true, "Unable to change to drive: Q:"}}},
    {"an_output_path_over_64_characters",
     "@DefineDisk @Label = \"Disk 1\"\n"
     "  @File README.TXT @Out AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF\\GGGGGGGG\\README.TXT\n"
     "@EndDisk\n",
     {{"@File README.TXT", true, "Unable to make new directory: \"GGGGGGGG\""}}},
    {"a_name_with_two_dots",
     "@DefineDisk @Label = \"Disk 1\"\n  @File README.TXT @Out READ.ME.TXT\n@EndDisk\n",
     {{"@File README.TXT", true, "Unable to open output file: "}}},
    {"a_name_with_two_dots_on_large_disks_only",
     "@DefineDisk @Label = \"Disk 1\"\n  @File README.TXT @Out1440K READ.ME.TXT\n@EndDisk\n",
     {{"@File README.TXT", true, "Unable to open output file: "}}},
    {"out_temp_before_a_compressed_file",
     "@DefineDisk @Label = \"Disk 1\"\n  @File OTHER.TXT @Out TEMP.$$$\n  @File READ.CMP @Decompress @Out READ.TXT\n"
     "@EndDisk\n",
     {{"@File OTHER.TXT", false, "\\APP\\TEMP.$$$ is written, and gone when the installation ends"}}},
    {"a_working_disk_label_of_100_characters",
     "@DefineDisk @Label = \"Disk 1\"\n  @File README.TXT @Out \"" + label100 + "\":README.TXT\n@EndDisk\n",
     {{"@File README.TXT", true, "Label exceeds maximum length of 99 bytes: copy"}}},
    // Onto 360K diskettes the eighth file overflows the working disk.  Onto
    // A:, the input drive, a file that the RAM buffer takes in two parts is
    // read on after its disk was swapped out for the working disk.
    {"a_working_diskette_that_overflows",
     "@DefineDisk @Label = \"Disk 1\"\n  @File BIG.TXT @Out 1.TXT\n  @File BIG.TXT @Out 2.TXT\n  @File BIG.TXT @Out 3.TXT\n"
     "  @File BIG.TXT @Out 4.TXT\n  @File BIG.TXT @Out 5.TXT\n  @File BIG.TXT @Out 6.TXT\n  @File BIG.TXT @Out 7.TXT\n"
     "  @File BIG.TXT @Out 8.TXT\n@EndDisk\n",
     {{"@File BIG.TXT @Out 8.TXT", true, "The ouput disk B: only has "},
      {"@File BIG.TXT @Out 2.TXT", true, "Disk Error on Drive A: Drive not ready"}},
     [](family& f) { write_file(f.d(1) + "/BIG.TXT", std::string(50 * 1024, 'b')); }},

    // The closing block, read as the installer reads it.
    {"an_unknown_keyword_in_the_closing_block",
     "@DefineDisk @Label = \"Disk 1\" @File README.TXT @EndDisk\n@Finish\nDone.\n@Bogus text\n@EndFinish\n",
     {{"@Bogus", true, "Syntax Error: \"@BOGUS\" was not expected"}}},
    {"a_closing_block_without_its_end",
     "@DefineDisk @Label = \"Disk 1\" @File README.TXT @EndDisk\n@Finish\nDone.",
     {{"Done.", true, "Syntax Error: \"end of file\" was not expected"}}},
    {"system_without_quotes",
     "@DefineDisk @Label = \"Disk 1\" @File README.TXT @EndDisk\n@Finish\n@System DIR\n@EndFinish\n",
     {{"@System DIR", true, "Syntax Error: \"\"\" expected but not found"}}},

    // What is read from the disks.
    {"compressed_data_without_decompress",
     "@DefineDisk @Label = \"Disk 1\"\n  @File READ.CMP\n@EndDisk\n",
     {{"@File READ.CMP", false, "READ.CMP is installed as it is stored"}}},
    {"a_missing_file_of_one_group_and_option",
     "@DefineDisk @Label = \"Disk 1\"\n  @File README.TXT\n  @File GONE.TXT @Group B @Option 2\n@EndDisk\n",
     {{"@File GONE.TXT", true, "Unable to open input file: A:\\GONE.TXT"}}},
    {"a_damaged_compressed_file",
     "@DefineDisk @Label = \"Disk 1\"\n  @File READ.CMP @Decompress\n@EndDisk\n",
     {{"@File READ.CMP", true, "Decompressed output file is corrupted"}},
     [](family& f) {
       std::string c = read_file(f.d(1) + "/READ.CMP");
       c[c.size() - 3] = char(c[c.size() - 3] ^ 0x5A);
       write_file(f.d(1) + "/READ.CMP", c);
     }},
    {"a_wrong_crc",
     "@DefineDisk @Label = \"Disk 1\"\n  @File README.TXT @CRC 1\n@EndDisk\n",
     {{"@File README.TXT", true, "The file README.TXT has been damaged"}}},
    {"a_member_not_in_its_library",
     "@DefineDisk @Label = \"Disk 1\"\n  @BeginLib CORE\n    @File THREE.DAT @Option 2\n  @EndLib\n@EndDisk\n",
     {{"@BeginLib CORE", true, "File \"THREE.DAT\" expected but not found in library: A:\\CORE.LIF"}}},
    {"a_disk_that_no_disk_given_answers",
     "@DefineDisk @Label = \"Disk 1\" @File README.TXT @EndDisk\n@DefineDisk @Label = \"Disk 2\" @File TWO.TXT @EndDisk\n",
     {{"@DefineDisk @Label = \"Disk 2\"", true, "Please place the Master Distribution Disk labeled"}},
     [](family& f) { fs::remove(f.d(2) + "/DISK.ID"); },
     "",
     standard_blocks,
     standard,
     2},
    {"a_syntax_error_in_a_disk_block",
     "@DefineDisk @Label = \"Disk 1\"\n  @File README.TXT @Grup A\n@EndDisk\n",
     {{"@Grup", true, "Syntax Error: \"@GRUP\" was not expected"}}},

    // Warnings.
    {"requires_below_the_largest_selection",
     "@DefineDisk @Label = \"Disk 1\" @File BIG.TXT @EndDisk\n",
     {{"@Requires 1K", false, "@Requires 1024 is below the 3000 bytes"}},
     {},
     "@Requires 1K"},
    {"a_later_file_replacing_an_earlier_one_after_the_8_3_cut",
     "@DefineDisk @Label = \"Disk 1\"\n  @File README.TXT\n  @File OTHER.TXT @Out README.TXTX\n@EndDisk\n",
     {{"@File OTHER.TXT", false, "\\APP\\README.TXTX is \\APP\\README.TXT to DOS, which line"}}},
    {"a_file_no_answer_selects",
     "@DefineDisk @Label = \"Disk 1\"\n  @File README.TXT\n  @File OTHER.TXT @Group Z\n@EndDisk\n",
     {{"@File OTHER.TXT", false, "OTHER.TXT is installed by no path"}}},
    {"a_disk_given_that_no_path_asks_for",
     "@DefineDisk @Label = \"Disk 1\" @File README.TXT @EndDisk\n",
     {{nullptr, false, "disk 2 ("}},
     [](family& f) { f.pack({"diskid", "-f", "@d2", "Prod", "1.0", "Disk 9"}); },
     "",
     standard_blocks,
     standard,
     2},
};

std::string product_name(const testing::TestParamInfo<product>& i) { return i.param.name; }
void PrintTo(const product& p, std::ostream* os) { *os << p.name; }

INSTANTIATE_TEST_SUITE_P(products, family, testing::ValuesIn(products), product_name);

}  // namespace
