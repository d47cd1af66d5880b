// disk_test.cpp - the @DEFINEDISK blocks: file records, output names and
// labels, capacity clauses, selection by groups and options, libraries, and
// the errors; and whole scripts through the compile pass.
#include "../compile/block_fixture.h"

namespace {

// A record as text: name=[label]out_name, a library with its members in braces.
std::string describe(const file_rec* f) {
  // A member is described by the same function, one level down, and the space goes between members
  // but not after the last. A library whose members were all left out gives "lib:D1.LIF{}".
  std::string s;
  if (file_kind(f->flags) == KIND_LIBRARY) {
    s = std::string("lib:") + f->name + "{";
    for (const file_rec* m = f->members; m; m = m->next)
      s += describe(m) + (m->next ? " " : "");
    return s + "}";
  }
  s = std::string(f->name) + "=";
  if (f->out_label) s += std::string("[") + f->out_label + "]";
  // A null out_name is shown as "(none)", since a std::string must not be built from a null
  // pointer.
  return s + (f->out_name ? f->out_name : "(none)");
}

std::string describe(const disk_rec* d) {
  std::string s;
  for (const file_rec* f = d->files; f; f = f->next) s += (s.empty() ? "" : " ") + describe(f);
  return s;
}

struct disk_test : block_test {
  // The list runs from three to seven and lives in the fixture, so it must not be freed through p.
  // It takes effect only in a test that sets p.options to &three.
  option_node seven{7, nullptr}, three{3, &seven};  // the options chosen: 3, 7

  void SetUp() override {
    block_test::SetUp();
    p.out_drive2 = 'D';
    // 41,943,040 bytes, above the highest capacity threshold tested below (30,720,000). A test
    // about smaller disks has to set its own value after SetUp().
    p.out_size = 40u * 1024 * 1024;
  }

  // Reads one disk block made of the body; returns its chain as text.
  std::string disk(const std::string& body) {
    block("@DEFINEDISK\n" + body + "\n@ENDDISK\n", T_DEFINEDISK);
    // get_disk starts after the opening @DEFINEDISK token, which block() is told to expect. Tests
    // that use script() read that token themselves.
    get_disk(handle, &p);
    // New disks are added at the end of the list, so the block just read is the last one.
    const disk_rec* d = p.disks;
    while (d && d->next) d = d->next;
    return d ? describe(d) : "(no disk)";
  }
};

struct chain_case {
  std::string body;
  std::string chain;
};

void check_chains(disk_test& t, const std::vector<chain_case>& cases,
                  const std::function<void()>& setup = nullptr) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // SetUp() is called again for each case, so that disks and settings of the case before do not
    // carry over. The extra setup comes after it, because SetUp() would overwrite what it sets.
    t.SetUp();
    if (setup) setup();
    EXPECT_EQ(t.disk(c.body), c.chain);
  }
}

// How a name is built: "*" takes the stem of the input file and "*.*" its extension as well, so
// BIN\* gives BIN\README and BIN\*.* gives BIN\README.TXT, without the input's DOCS\. A leading
// backslash goes, a doubled one becomes single, @@ stands for one @, and letters become capitals.
// Of two @OUT clauses the later counts. Text before a label is thrown away, and a label with no
// name after it keeps the input's name.
TEST_F(disk_test, OutputNames) {
  check_chains(*this, {
      {"@FILE README.TXT", "README.TXT=README.TXT"},
      {"@FILE readme.txt", "README.TXT=README.TXT"},
      {"@FILE DOCS\\README.TXT", "DOCS\\README.TXT=DOCS\\README.TXT"},
      {"@FILE DOCS\\README.TXT @OUT BIN\\*.*", "DOCS\\README.TXT=BIN\\README.TXT"},
      {"@FILE DOCS\\README.TXT @OUT BIN\\*", "DOCS\\README.TXT=BIN\\README"},
      {"@FILE DOCS\\README.TXT @OUT new.*", "DOCS\\README.TXT=NEW.TXT"},
      {"@FILE A.TXT @OUT \\A\\\\B.TXT", "A.TXT=A\\B.TXT"},
      {"@FILE A.TXT @OUT x@@y.txt", "A.TXT=X@Y.TXT"},
      {"@FILE A.TXT @OUT $&#!%'`(){}_.1", "A.TXT=$&#!%'`(){}_.1"},
      {"@FILE A.TXT @OUT B.TXT @OUT C.TXT", "A.TXT=C.TXT"},
      {"@FILE A.TXT @OUT B.TXT/* note */@FILE C.TXT", "A.TXT=B.TXT C.TXT=C.TXT"},
      {"@FILE A.TXT @OUT \"Disk 2\":SUB\\B.TXT", "A.TXT=[Disk 2]SUB\\B.TXT"},
      {"@FILE A.TXT @OUT \"Disk 2\" :B.TXT", "A.TXT=[Disk 2]B.TXT"},
      {"@FILE A.TXT @OUT DROPPED\"Disk 2\":B.TXT", "A.TXT=[Disk 2]B.TXT"},
      {"@FILE A.TXT @OUT \"Disk 2\":", "A.TXT=[Disk 2]A.TXT"},
      {"@FILE A.TXT @APPENDTO LOG.TXT", "A.TXT=LOG.TXT"},
      {"@FILE A.TXT @OUTABS C:\\DOS\\x.sys", "A.TXT=C:\\DOS\\X.SYS"},
      {"@FILE A.TXT @OUTABS @OUTDRIVE:\\X.SYS", "A.TXT=C:\\X.SYS"},
      {"@FILE A.TXT @OUTABS @OUTDRIVE2:\\X.SYS", "A.TXT=C:\\X.SYS"},
  });
}

TEST_F(disk_test, ClauseValuesAndFlags) {
  // @CRC fills both CRC fields and sets FR_CHECK_CRC. @SIZE fills both sizes, with 2K as 2 * 1024
  // = 2,048, and sets no flag. @SETMACRO is read past and leaves no trace in the record.
  disk("@FILE A.EXE @CRC 1234 @SIZE 2K @DECOMPRESS @SETMACRO = \"x\"\n"
       "@FILE B.LOG @APPENDTO B.LOG\n"
       "@FILE C.SYS @OUTABS C:\\C.SYS @SIZE 100 @SIZE 200");
  const file_rec* a = p.disks->files;
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->crc, 1234);
  EXPECT_EQ(a->stored_crc, 1234);
  EXPECT_EQ(a->size, 2048u);
  EXPECT_EQ(a->stored_size, 2048u);
  EXPECT_EQ(a->flags, FR_CHECK_CRC | FR_DECOMPRESS);
  const file_rec* b = a->next;
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->flags, FR_APPEND);
  const file_rec* c = b->next;
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->flags, FR_ABSOLUTE);
  // The later of two @SIZE clauses replaces the earlier.
  EXPECT_EQ(c->size, 200u);
  EXPECT_EQ(c->next, nullptr);
}

// A clause is taken when the output disk is larger than its threshold, not when it is equal. Each
// clause taken replaces the one before, so with the clauses in rising order the highest one passed
// wins. The K figures count 1,024 bytes (720 * 1,024 = 737,280), while 1M stands for 1,000 of
// those K, which makes 1,024,000, and 5M for 5,000.
TEST_F(disk_test, CapacityClausesTakenAboveTheirThresholds) {
  const std::string stmt =
      "@FILE F @OUT0K O0 @OUT128K O128 @OUT360K O360 @OUT512K O512 @OUT720K O720 @OUT1M O1M "
      "@OUT1440K O1440 @OUT5M O5M @OUT10M O10M @OUT20M O20M @OUT30M O30M";
  struct level {
    uint32_t threshold;
    const char* below;  // taken at the threshold
    const char* above;  // taken one byte above it
  };
  const level levels[] = {
      {131072, "O0", "O128"},      {368640, "O128", "O360"},    {524288, "O360", "O512"},
      {737280, "O512", "O720"},    {1024000, "O720", "O1M"},    {1474560, "O1M", "O1440"},
      {5120000, "O1440", "O5M"},   {10240000, "O5M", "O10M"},   {20480000, "O10M", "O20M"},
      {30720000, "O20M", "O30M"},
  };
  for (const auto& l : levels) {
    SCOPED_TRACE(l.threshold);
    SetUp();
    p.out_size = l.threshold;
    EXPECT_EQ(disk(stmt), std::string("F=") + l.below);
    SetUp();
    p.out_size = l.threshold + 1;
    EXPECT_EQ(disk(stmt), std::string("F=") + l.above);
  }
  SetUp();
  p.out_size = 0;  // no output drive chosen yet
  // @OUT0K has no limit to exceed: it is taken even at size 0, and so serves as the fallback.
  EXPECT_EQ(disk(stmt), "F=O0");
}

TEST_F(disk_test, Out720KOnDiskettes) {
  const std::string stmt = "@FILE F @OUT0K A @OUT720K B";
  struct cap_case {
    uint32_t capacity;
    std::string chain;
  };
  // 737,280 is exactly the threshold of @OUT720K, so a disk of that size still gets A. The next
  // larger one, 1,228,800, gets B.
  const cap_case cases[] = {{362496, "F=A"}, {737280, "F=A"}, {1228800, "F=B"}, {1474560, "F=B"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.capacity);
    SetUp();
    p.out_size = c.capacity;
    EXPECT_EQ(disk(stmt), c.chain);
  }
}

struct select_case {
  std::string clauses;
  bool installed;
};

// One letter in common with the chosen groups is enough, in either case: "xa" matches through A. A
// file with both clauses needs both to match. The option is cut to 16 bits before the comparison,
// so 65539 - 65536 = 3 counts as option 3.
TEST_F(disk_test, SelectionByGroupsAndOptions) {
  const select_case chosen[] = {
      {"", true},
      {"@GROUP A", true},
      {"@GROUP D", true},
      {"@GROUP xa", true},
      {"@GROUP B", false},
      {"@GROUP BC", false},
      {"@OPTION 3", true},
      {"@OPTION 4", false},
      {"@OPTION 65539", true},  // compared as 16-bit numbers: 3
      {"@GROUP A @OPTION 7", true},
      {"@GROUP A @OPTION 4", false},
      {"@GROUP B @OPTION 3", false},
      {"@GROUP B @GROUP A", true},  // the later clause counts
  };
  for (const auto& c : chosen) {
    SCOPED_TRACE(c.clauses);
    SetUp();
    // p.groups is a char pointer, so the constant has to be cast. The text is a literal and must
    // not be written to.
    p.groups = const_cast<char*>("DA");
    p.options = &three;
    // A file that is not chosen is left out of the chain altogether, which for a single file gives
    // the empty string.
    EXPECT_EQ(disk("@FILE X.TXT " + c.clauses), c.installed ? "X.TXT=X.TXT" : "");
  }
  // Nothing chosen at all: files of a group or an option are not installed.
  const select_case none[] = {{"", true}, {"@GROUP A", false}, {"@OPTION 3", false}};
  for (const auto& c : none) {
    SCOPED_TRACE(c.clauses);
    SetUp();
    EXPECT_EQ(disk("@FILE X.TXT " + c.clauses), c.installed ? "X.TXT=X.TXT" : "");
  }
}

TEST_F(disk_test, LabelsMoveToTheNextOutputTaken) {
  p.groups = const_cast<char*>("A");
  // Equal to the threshold of @OUT720K, so those clauses are passed over below. Their labels are
  // kept all the same and wait for the next output clause that is taken.
  p.out_size = 737280;
  EXPECT_EQ(disk("@FILE A.TXT @GROUP B @OUT \"L2\":A.TXT\n"  // not installed: L2 waits
                 "@FILE B.TXT\n"                              // no output clause
                 "@FILE C.TXT @OUT C.TXT\n"                   // takes L2
                 "@FILE D.TXT @OUT D.TXT\n"
                 "@FILE E.TXT @OUT720K \"L3\":X @OUT0K E.TXT\n"  // skipped clause: L3 to E
                 "@FILE F.TXT @OUT0K F.TXT @OUT720K \"L4\":X\n"  // L4 waits
                 "@FILE G.TXT @OUT \"L5\":G.TXT\n"               // its own label wins
                 "@FILE H.TXT @OUT H.TXT\n"
                 "@FILE I.TXT @GROUP B @OUT \"L6\":I.TXT\n"
                 "@FILE J.TXT @GROUP Z @OUT J.TXT\n"  // takes L6, not installed: L6 waits again
                 "@FILE K.TXT @OUT K.TXT"),
            "B.TXT=B.TXT C.TXT=[L2]C.TXT D.TXT=D.TXT E.TXT=[L3]E.TXT F.TXT=F.TXT "
            "G.TXT=[L5]G.TXT H.TXT=H.TXT K.TXT=[L6]K.TXT");
}

// The waiting label is kept outside the disk record, so it outlives the call of get_disk that read
// it and reaches a file of the following disk.
TEST_F(disk_test, PendingLabelCarriesIntoTheNextBlock) {
  p.groups = const_cast<char*>("A");
  script("@DEFINEDISK @FILE A.TXT @GROUP B @OUT \"Work 2\":A.TXT @ENDDISK\n"
         "@DEFINEDISK @FILE B.TXT @OUT B.TXT @ENDDISK\n");
  ASSERT_EQ(get_token(handle), T_DEFINEDISK);
  get_disk(handle, &p);
  ASSERT_EQ(get_token(handle), T_DEFINEDISK);
  get_disk(handle, &p);
  ASSERT_NE(p.disks, nullptr);
  // The first disk keeps its place in the list although its one file was not chosen.
  EXPECT_EQ(describe(p.disks), "");
  ASSERT_NE(p.disks->next, nullptr);
  EXPECT_EQ(describe(p.disks->next), "B.TXT=[Work 2]B.TXT");
}

// A library name without an extension gets .LIF, and a drive letter in front is dropped:
// C:\LIBS\DATA becomes \LIBS\DATA.LIF. D1 stays in the chain with no members, because its file
// belongs to group Z and no group is chosen.
TEST_F(disk_test, Libraries) {
  check_chains(*this, {
      {"@BEGINLIB DATA\n@FILE A.EXE\n@FILE B.DLL\n@ENDLIB\n@FILE C.TXT",
       "lib:DATA.LIF{A.EXE=A.EXE B.DLL=B.DLL} C.TXT=C.TXT"},
      {"@BEGINLIB data.pak @FILE A.EXE @ENDLIB", "lib:DATA.PAK{A.EXE=A.EXE}"},
      {"@BEGINLIB C:\\LIBS\\DATA @FILE A.EXE @ENDLIB", "lib:\\LIBS\\DATA.LIF{A.EXE=A.EXE}"},
      {"@FILE A.TXT @BEGINLIB D1 @FILE B @GROUP Z @ENDLIB @BEGINLIB D2 @FILE C @ENDLIB @FILE E",
       "A.TXT=A.TXT lib:D1.LIF{} lib:D2.LIF{C=C} E=E"},
  });
}

TEST_F(disk_test, MembersAndLibraryFlags) {
  // @CRC 0 is an error for a file of its own, as the Errors test shows, but passes here because
  // the value given for a member is not used.
  disk("@BEGINLIB DATA @FILE A.EXE @CRC 0 @DECOMPRESS @CRC 77 @OUT BIN\\A.EXE @ENDLIB");
  const file_rec* lib = p.disks->files;
  ASSERT_NE(lib, nullptr);
  // The library and its member both carry FR_CHECK_CRC, whatever their clauses say.
  EXPECT_EQ(lib->flags, uint8_t(KIND_LIBRARY) | FR_CHECK_CRC);
  const file_rec* m = lib->members;
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->flags, uint8_t(KIND_MEMBER) | FR_CHECK_CRC) << "@DECOMPRESS is the header's business";
  EXPECT_EQ(m->crc, 0) << "@CRC of a member is read and ignored";
  EXPECT_STREQ(m->out_name, "BIN\\A.EXE");
  EXPECT_EQ(m->next, nullptr);
  EXPECT_EQ(lib->next, nullptr);
}

TEST_F(disk_test, LabelWhereTheBlockTakesIt) {
  // @LABEL is taken before the first file, inside a library and again after @ENDLIB, and the last
  // one wins. Straight after a plain @FILE it is refused, as the Errors test shows.
  disk("@LABEL = \"One\"\n@BEGINLIB D @LABEL = \"Two\" @FILE A @ENDLIB\n@LABEL = \"Three\"\n@FILE B");
  ASSERT_NE(p.disks, nullptr);
  EXPECT_STREQ(p.disks->label, "Three");
  EXPECT_EQ(describe(p.disks), "lib:D.LIF{A=A} B=B");
}

TEST_F(disk_test, DisksAreListedInScriptOrder) {
  // @NAME inside a label is replaced by this text, so "@NAME 1" becomes "Prod 1".
  p.name = const_cast<char*>("Prod");
  p.groups = const_cast<char*>("A");
  script("@DEFINEDISK @LABEL = \"@NAME 1\" @FILE A.TXT @ENDDISK\n"
         "@DEFINEDISK @FILE B.TXT @GROUP B @ENDDISK\n"
         "@DEFINEDISK @LABEL = \"x\" @LABEL = \"Prod 3\" @FILE C.TXT @ENDDISK\n");
  for (int i = 0; i < 3; i++) {
    // The opening token has to be read before each call, since get_disk begins behind it.
    ASSERT_EQ(get_token(handle), T_DEFINEDISK);
    get_disk(handle, &p);
  }
  const disk_rec* d = p.disks;
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(d->label, "Prod 1");
  EXPECT_EQ(describe(d), "A.TXT=A.TXT");
  d = d->next;
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->label, nullptr) << "a disk block without @LABEL is accepted";
  EXPECT_EQ(d->files, nullptr) << "nothing of it chosen";
  d = d->next;
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(d->label, "Prod 3");
  EXPECT_EQ(d->next, nullptr);
}

// The limit is 499 characters, counted after "*" has been replaced. With the stem AB, 497 letters
// and "*" make 499 and pass, while 498 and "*" make 500 and are refused.
TEST_F(disk_test, OutputNameLength) {
  EXPECT_EQ(disk("@FILE A @OUT " + std::string(499, 'N')), "A=" + std::string(499, 'N'));
  SetUp();
  EXPECT_EQ(disk("@FILE AB.C @OUT " + std::string(497, 'N') + "*"), "AB.C=" + std::string(497, 'N') + "AB");
  const std::string too_long[] = {std::string(500, 'N'), std::string(498, 'N') + "*"};
  for (const auto& name : too_long) {
    SetUp();
    block("@DEFINEDISK @FILE AB.C @OUT " + name + " @ENDDISK", T_DEFINEDISK);
    EXPECT_EQ(ends([&] { get_disk(handle, &p); }), fatal_msg("String to long: parse_out"));
  }
}

struct error_case {
  std::string script;  // after @DEFINEDISK
  std::string report;
};

TEST_F(disk_test, Errors) {
  const error_case cases[] = {
      {"\n@FILE A @CRC 0", expected_msg(2, "CRC number")},
      {"\n@FILE A @CRC x", expected_msg(2, "a number")},
      {"\n@FILE A @SIZE 0", expected_msg(2, "a file size")},
      {"\n@FILE A @VERIFY", unexpected_msg(2, "@VERIFY")},
      {"\n@FILE A @REQUIRES 5", unexpected_msg(2, "@REQUIRES")},
      {"\n@FILE A\n@LABEL = \"x\"", unexpected_msg(3, "@LABEL")},
      {"\n@FILE A @SETMACRO = \"x", expected_msg(2, "macro substitution text")},
      {"\n@FILE A @GROUP", expected_msg(2, "group letter(s)")},
      {"\n@FILE A @OUT x@NAME", unexpected_msg(2, "@NAME")},
      {"\n@FILE A @OUT \"L\" B", expected_msg(2, ":")},
      {"\n@FILE A @OUTABS X.SYS", expected_msg(2, "output path")},
      {"\n@FILE A @OUTABS \\X\\Y", expected_msg(2, "output path")},
      {"\n@FILE A @OUTABS @INDRIVE:\\X", unexpected_msg(2, "@INDRIVE")},
      {"\n@FILE A @OUTABS", expected_msg(2, "output filename")},
      {"\n@FILE", expected_msg(2, "a file name")},
      {"\n@FILE \"A\"", unexpected_msg(2, "\"")},
      {"\n@FILE A", unexpected_msg(2, "")},
      {"\n@FILE A A", unexpected_msg(2, "A")},
      {"\n@BEGINLIB", expected_msg(2, "a library filename")},
      {"\n@BEGINLIB D\n@FILE A\n@ENDDISK", expected_msg(4, "@EndLib")},
      {"\n@BEGINLIB D\n@BEGINLIB E", unexpected_msg(3, "@BeginLib")},
      {"\n@FILE A\n@ENDLIB", unexpected_msg(3, "@EndLib")},
      {"\n@LABEL = \"x\"\n@ENDDISK", expected_msg(3, "@File")},
      {"\n@BEGINLIB D\n@ENDDISK", expected_msg(3, "@File")},
      {"\n@LABEL = \"x", expected_msg(2, "a disk label")},
      {"\n@GROUP A", unexpected_msg(2, "@GROUP")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    // A report ends the block halfway through, so each case needs a fresh start.
    SetUp();
    block("@DEFINEDISK" + c.script, T_DEFINEDISK);
    EXPECT_EQ(ends([&] { get_disk(handle, &p); }), c.report);
  }
}

// ---- Whole scripts through the compile pass -------------------------------------------

const std::string project_block =
    "@DEFINEPROJECT\n@NAME = \"Prod\" @VERSION = \"1.0\" @OUTDRIVE = C @GROUP = \"XYZ\"\n";

TEST_F(disk_test, ScriptWithGroupsAndOptions) {
  // project_block leaves the project open, so that each test can add its own clauses before
  // @ENDPROJECT.
  script(project_block + "@REQUIRES @HARDDISK\n@ENDPROJECT\n"
         "@GETGROUPS @SET A = \"Alpha\" @SET D = \"Delta\" @ENDGROUPS\n"
         "@GETGROUPS @SET A = \"Alpha\" @SET B = \"Beta\" @ENDGROUPS\n"
         "@GETOPTION @OPTION 3 = \"Three\" @OPTION 4 = \"Four\" @ENDOPTION\n"
         "@GETOPTION @OPTION 7 = \"Seven\" @ENDOPTION\n"
         "@DEFINEDISK @LABEL = \"Disk 1\"\n"
         "  @FILE A.TXT @GROUP A\n  @FILE B.TXT @GROUP B\n  @FILE C.TXT @GROUP C\n"
         "  @FILE D.TXT @GROUP D\n  @FILE AD.TXT @GROUP AD @OPTION 7\n"
         "  @FILE O4.TXT @OPTION 4\n  @FILE ALL.TXT\n"
         "@ENDDISK\n");
  // One answer for each of the four menus: Down and Enter choose Delta (D) in the first, and Enter
  // alone takes the first entry of the others, which gives group A and options 3 and 7.
  give({"{Down}{Enter}", "{Enter}", "{Enter}", "{Enter}"});
  compile(handle, &p);
  // The letters stand in the order they were chosen, and those from @GROUP = "XYZ" in the project
  // are gone.
  EXPECT_STREQ(p.groups, "DA");
  ASSERT_NE(p.options, nullptr);
  EXPECT_EQ(p.options->number, 3);
  ASSERT_NE(p.options->next, nullptr);
  EXPECT_EQ(p.options->next->number, 7);
  ASSERT_NE(p.disks, nullptr);
  // AD.TXT needs a letter of "AD" and option 7, and has both. B.TXT, C.TXT and O4.TXT drop out
  // because B, C and option 4 were not chosen.
  EXPECT_EQ(describe(p.disks), "A.TXT=A.TXT D.TXT=D.TXT AD.TXT=AD.TXT ALL.TXT=ALL.TXT");
}

TEST_F(disk_test, ScriptWithOutputDriveOnDiskettes) {
  struct cap_case {
    uint64_t capacity;
    std::string chain;
  };
  const cap_case cases[] = {{737280, "F.TXT=A.TXT"}, {1228800, "F.TXT=B.TXT"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.capacity);
    // Has to be set before SetUp(), which builds the machine with a drive C: of this size.
    c_size = c.capacity;
    SetUp();
    script(project_block + "@ENDPROJECT\n@GETOUTDRIVE\nWhere?\n@ENDOUTDRIVE\n"
           "@DEFINEDISK @FILE F.TXT @OUT0K A.TXT @OUT720K B.TXT @ENDDISK\n");
    give({"{Enter}", "{Enter}"});
    compile(handle, &p);
    EXPECT_EQ(p.out_drive, 'C');
    // The size now comes from the drive itself and replaces the 40 MB from SetUp(). At 737,280
    // bytes @OUT720K is not taken and A.TXT stays; at 1,228,800 it is.
    EXPECT_EQ(p.out_size, c.capacity);
    EXPECT_EQ(p.flags & PF_REMOVABLE, PF_REMOVABLE) << "floppy proposed and taken";
    ASSERT_NE(p.disks, nullptr);
    EXPECT_EQ(describe(p.disks), c.chain);
  }
}

}  // namespace
