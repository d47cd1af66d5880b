// settings_test.cpp - the @SETAUTOEXEC and @SETCONFIG blocks: PATH nodes,
// VERBATIM and DEVICE lines, FILES and BUFFERS bounds, limits and errors.
#include "block_fixture.h"

namespace {

using settings_test = block_test;

// Copies an array of strings that ends with a null pointer. The array itself must exist even when
// empty, since the first element is read without a check.
std::vector<std::string> list(char* const* l) {
  std::vector<std::string> v;
  for (; *l; l++) v.push_back(*l);
  return v;
}

// The script's escaped form of a text: each backslash doubled.
std::string quoted(const std::string& text) {
  // Only backslashes are doubled: D:\APPS becomes "D:\\APPS" between quotes. A quote inside the
  // text would not be escaped, so such texts have to be written out by hand.
  std::string q = "\"";
  for (char c : text) q += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return q + "\"";
}

struct path_case {
  std::string text;  // the @PATH text as the script writes it, quotes included
  std::vector<std::string> nodes;
};

TEST_F(settings_test, PathNodes) {
  const path_case cases[] = {
      {quoted("D:\\;D:\\APPS\\;D:\\APPS\\BIN"), {"D:\\", "D:\\APPS", "D:\\APPS\\BIN"}},
      {"\"@OUTDRIVE:@SUBDIR\"", {"C:\\APP"}},
      {quoted("A;B;"), {"A", "B"}},
      {quoted("A;;B"), {"A", "", "B"}},
      {quoted(""), {""}},
      {quoted(";"), {""}},
      {quoted("\\;C:\\"), {"", "C:\\"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    SetUp();
    p.subdir = const_cast<char*>("\\APP\\");
    block("@SETAUTOEXEC\n@PATH = " + c.text + "\n@ENDAUTOEXEC", T_SETAUTOEXEC);
    get_autoexec(handle, &p);
    ASSERT_NE(p.sysfiles, nullptr);
    EXPECT_EQ(list(p.sysfiles->path), c.nodes);
    EXPECT_TRUE(list(p.sysfiles->verbatim).empty());
  }
}

TEST_F(settings_test, HundredPathNodesAndNoMore) {
  // The 99 semicolons followed by x make 99 empty nodes and a last one, "x", which is exactly the
  // limit. One more semicolon makes 101 and is fatal, so empty nodes count as well.
  std::string text(99, ';');  // 100 empty nodes
  block("@SETAUTOEXEC @PATH = \"" + text + "x\" @ENDAUTOEXEC", T_SETAUTOEXEC);
  get_autoexec(handle, &p);
  EXPECT_EQ(list(p.sysfiles->path).size(), 100u);
  EXPECT_EQ(list(p.sysfiles->path).back(), "x");

  SetUp();
  block("@SETAUTOEXEC @PATH = \"" + text + ";x\" @ENDAUTOEXEC", T_SETAUTOEXEC);
  EXPECT_EQ(ends([&] { get_autoexec(handle, &p); }), fatal_msg("only 100 PATH nodes allowed"));
}

TEST_F(settings_test, VerbatimLines) {
  p.out_drive = 'D';
  // @OUTDRIVE is replaced inside the quoted text by the drive letter alone, and the colon after it
  // belongs to the text. An escaped quote does not end the string and is stored as a plain quote.
  block("@SETAUTOEXEC\n@VERBATIM \"SET X=@OUTDRIVE:\"\n@VERBATIM \"ECHO \\\"hi\\\"\"\n@ENDAUTOEXEC",
        T_SETAUTOEXEC);
  get_autoexec(handle, &p);
  EXPECT_EQ(list(p.sysfiles->verbatim), (std::vector<std::string>{"SET X=D:", "ECHO \"hi\""}));
  EXPECT_TRUE(list(p.sysfiles->path).empty());
}

TEST_F(settings_test, TwoHundredFiftyFiveVerbatimLinesAndNoMore) {
  std::string lines;
  // The lines are numbered from 0, so the 255th and last one kept is "REM 254".
  for (int i = 0; i < 255; i++) lines += "@VERBATIM \"REM " + std::to_string(i) + "\"\n";
  block("@SETAUTOEXEC\n" + lines + "@ENDAUTOEXEC", T_SETAUTOEXEC);
  get_autoexec(handle, &p);
  EXPECT_EQ(list(p.sysfiles->verbatim).size(), 255u);
  EXPECT_EQ(list(p.sysfiles->verbatim).back(), "REM 254");

  SetUp();
  block("@SETAUTOEXEC\n" + lines + "@VERBATIM \"one more\"\n@ENDAUTOEXEC", T_SETAUTOEXEC);
  EXPECT_EQ(ends([&] { get_autoexec(handle, &p); }),
            fatal_msg("only 255 VERBATIM commands allowed"));
}

TEST_F(settings_test, SecondPathInABlockIsFatal) {
  // Two @PATH statements clash only within one block; in a later block, @PATH replaces the earlier
  // list.
  block("@SETAUTOEXEC\n@PATH = \"A\"\n@PATH = \"B\"\n@ENDAUTOEXEC", T_SETAUTOEXEC);
  EXPECT_EQ(ends([&] { get_autoexec(handle, &p); }), fatal_msg("only 1 PATH command allowed"));
}

TEST_F(settings_test, LaterBlocksReplaceTheListsTheyName) {
  // A block replaces only what it names. The second @SETAUTOEXEC changes the VERBATIM lines and
  // leaves A and B in the path, until the third puts C there. Likewise FILES goes from 20 to 30
  // and survives the last @SETCONFIG, which names only a device.
  script("@SETAUTOEXEC @PATH = \"A;B\" @VERBATIM \"one\" @VERBATIM \"two\" @ENDAUTOEXEC\n"
         "@SETAUTOEXEC @VERBATIM \"three\" @ENDAUTOEXEC\n"
         "@SETAUTOEXEC @PATH = \"C\" @ENDAUTOEXEC\n"
         "@SETCONFIG @FILES = 20 @DEVICE = \"A.SYS\" @DEVICE = \"B.SYS\" @ENDCONFIG\n"
         "@SETCONFIG @FILES = 30 @BUFFERS = 15 @ENDCONFIG\n"
         "@SETCONFIG @DEVICE = \"C.SYS\" @ENDCONFIG\n");
  for (int i = 0; i < 3; i++) {
    ASSERT_EQ(get_token(handle), T_SETAUTOEXEC);
    get_autoexec(handle, &p);
  }
  // Taken after the @SETAUTOEXEC blocks, so the comparison below shows that the @SETCONFIG blocks
  // add to the same record and do not make a new one.
  sys_settings* s = p.sysfiles;
  for (int i = 0; i < 3; i++) {
    ASSERT_EQ(get_token(handle), T_SETCONFIG);
    get_config(handle, &p);
  }
  EXPECT_EQ(p.sysfiles, s) << "one record for all blocks";
  EXPECT_EQ(list(s->path), std::vector<std::string>{"C"});
  EXPECT_EQ(list(s->verbatim), std::vector<std::string>{"three"});
  EXPECT_EQ(list(s->devices), std::vector<std::string>{"C.SYS"});
  EXPECT_EQ(s->files, 30);
  EXPECT_EQ(s->buffers, 15);
}

TEST_F(settings_test, ConfigBlockAloneMakesTheRecord) {
  // An empty block still creates the record. Its lists must be empty arrays rather than null
  // pointers, and the numbers that were not given are 0.
  block("@SETCONFIG\n@ENDCONFIG", T_SETCONFIG);
  get_config(handle, &p);
  ASSERT_NE(p.sysfiles, nullptr);
  EXPECT_TRUE(list(p.sysfiles->path).empty());
  EXPECT_TRUE(list(p.sysfiles->verbatim).empty());
  EXPECT_TRUE(list(p.sysfiles->devices).empty());
  EXPECT_EQ(p.sysfiles->files, 0);
  EXPECT_EQ(p.sysfiles->buffers, 0);
}

// Refusal is marked with -1 because 0 is already the expected value of the number that the
// statement does not set.
struct number_case {
  std::string statement;
  int files, buffers;  // -1: refused
};

// Both ends of each range are accepted and their outer neighbours refused: 8 and 255 against 7 and
// 256 for FILES, 1 and 99 against 0 and 100 for BUFFERS.
TEST_F(settings_test, FilesAndBuffersBounds) {
  const std::string files_msg = "a FILES number between 8 and 255";
  const std::string buffers_msg = "a BUFFERS number between 1 and 99";
  const number_case cases[] = {
      {"@FILES = 8", 8, 0},     {"@FILES = 255", 255, 0}, {"@FILES = 7", -1, 0},
      {"@FILES = 256", -1, 0},  {"@BUFFERS = 1", 0, 1},   {"@BUFFERS = 99", 0, 99},
      {"@BUFFERS = 0", 0, -1},  {"@BUFFERS = 100", 0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statement);
    SetUp();
    block("@SETCONFIG\n" + c.statement + " @ENDCONFIG", T_SETCONFIG);
    if (c.files < 0 || c.buffers < 0) {
      EXPECT_EQ(ends([&] { get_config(handle, &p); }),
                expected_msg(2, c.files < 0 ? files_msg : buffers_msg));
      // A refused number ends the block, so there are no stored values to compare.
      continue;
    }
    get_config(handle, &p);
    EXPECT_EQ(p.sysfiles->files, c.files);
    EXPECT_EQ(p.sysfiles->buffers, c.buffers);
  }
}

// The limit for DEVICE lines is 254, one less than for VERBATIM lines, and the 255th is fatal.
TEST_F(settings_test, TwoHundredFiftyFourDevicesAndNoMore) {
  std::string lines;
  for (int i = 0; i < 254; i++) lines += "@DEVICE = \"D" + std::to_string(i) + ".SYS\"\n";
  block("@SETCONFIG\n" + lines + "@ENDCONFIG", T_SETCONFIG);
  get_config(handle, &p);
  EXPECT_EQ(list(p.sysfiles->devices).size(), 254u);

  SetUp();
  block("@SETCONFIG\n" + lines + "@DEVICE = \"X.SYS\"\n@ENDCONFIG", T_SETCONFIG);
  EXPECT_EQ(ends([&] { get_config(handle, &p); }), fatal_msg("only 254 DEVICE commands allowed"));
}

struct error_case {
  std::string script;
  std::string report;
};

// @VERBATIM takes its string directly while @PATH needs an equals sign, so each fails on the
// other's form. Each block refuses the other's keywords, and plain words such as FILES without the
// @ are refused as well, since these blocks hold no free text.
TEST_F(settings_test, Errors) {
  const error_case cases[] = {
      {"@SETAUTOEXEC\n@VERBATIM = \"x\"", expected_msg(2, "\"")},
      {"@SETAUTOEXEC\n@PATH \"x\"", expected_msg(2, "=")},
      {"@SETAUTOEXEC\n@PATH = \"x", expected_msg(2, "a PATH node")},
      {"@SETAUTOEXEC\n@VERBATIM \"x", expected_msg(2, "a quoted text string")},
      {"@SETAUTOEXEC\n@FILES = 20", unexpected_msg(2, "@FILES")},
      {"@SETAUTOEXEC\n", unexpected_msg(2, "")},
      {"@SETCONFIG\n@DEVICE = \"x", expected_msg(2, "a DEVICE name")},
      {"@SETCONFIG\n@SHELL = \"x\"", unexpected_msg(2, "@SHELL")},
      {"@SETCONFIG\n@FILES = x", expected_msg(2, "a number")},
      {"@SETCONFIG\n@PATH = \"x\"", unexpected_msg(2, "@PATH")},
      {"@SETCONFIG\nFILES = 20", unexpected_msg(2, "FILES")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    SetUp();
    script(c.script);
    // The table mixes both kinds of block, so the opening token is read here and decides which
    // function gets the rest of the script.
    int tok = get_token(handle);
    EXPECT_EQ(ends([&] {
                if (tok == T_SETAUTOEXEC) get_autoexec(handle, &p);
                else get_config(handle, &p);
              }),
              c.report);
  }
}

}  // namespace
