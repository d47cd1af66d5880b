// compile_test.cpp - the compile driver (top-level order, @FINISH, the output
// drive and disk type checks) and the @DEFINEPROJECT block.
#include <cstdlib>

#include "block_fixture.h"
#include "fixture.h"

namespace {

const std::string project_block =
    "@DEFINEPROJECT\r\n"
    "  @NAME = \"Writer\"\r\n"
    "  @VERSION = \"2.0\"\r\n"
    "  @OUTDRIVE = C\r\n"
    "  @REQUIRES @HARDDISK\r\n"
    "@ENDPROJECT\r\n";
const std::string disk_block =
    "@DEFINEDISK\r\n"
    "  @LABEL = \"Disk 1\"\r\n"
    "  @FILE README.TXT\r\n"
    "@ENDDISK\r\n";

struct compile_test : block_test {
  // The base sets out_drive to 'C', which would hide a missing @OUTDRIVE. Clearing the record
  // again means the output drive has to come from the script or from the test itself.
  void SetUp() override {
    block_test::SetUp();
    p = project{};  // as init_project leaves it, the script on A:
    p.in_drive = 'A';
  }
  void run(const std::string& text) {
    script(text);
    compile(handle, &p);
  }
  // The handle compile closed at @FINISH must not be closed again.
  bool closed_by_compile() {
    char c;
    // A negative result marks a closed handle; an open script gives none even when compile has
    // read it to its end. Setting handle to -1 keeps script and TearDown from closing the same
    // number twice.
    bool closed = dos_read(handle, &c, 1) < 0;
    if (closed) handle = -1;
    return closed;
  }
};

TEST_F(compile_test, top_level_errors) {
  const std::pair<std::string, std::string> cases[] = {
      {"", expected_msg(1, "@Disk")},
      {"\r\n/* nothing but a comment */\r\n", expected_msg(3, "@Disk")},
      {"hello there", unexpected_msg(1, "hello")},
      {"\r\n\r\n@FINISH\r\n", expected_msg(3, "@Disk")},
      {"@FILE README.TXT", unexpected_msg(1, "@FILE")},
      {"@ENDPROJECT", unexpected_msg(1, "@ENDPROJECT")},
      {"@desc", unexpected_msg(1, "@DESC")},
      {"@Disk", unexpected_msg(1, "@DISK")},
      {"12", unexpected_msg(1, "")},
      {"%s%n", unexpected_msg(1, "%")},
      {"abc%s%n", unexpected_msg(1, "abc%s%n")},
      {project_block, expected_msg(7, "@Disk")},
      {project_block + "word", unexpected_msg(7, "word")},
      {project_block + disk_block + "@GETOPTION\r\n@ENDOPTION\r\n",
       fatal_msg("@GetOption blocks must appear before any @DefineDisk blocks: compile")},
      {project_block + disk_block + "@GetGroups\r\n@ENDGROUPS\r\n",
       fatal_msg("@GetGroups blocks must appear before any @DefineDisk blocks: compile")},
      // The output drive is checked at the end; without a project it is not set.
      {disk_block, fatal_msg("Invalid output drive letter")},
  };
  for (const auto& [text, shown] : cases) {
    SCOPED_TRACE(text);
    // Without a fresh record, drive C from the earlier project_block cases would still be set for
    // the last case, and its missing drive would go unnoticed. No answers are queued, so the key
    // wait of each error window gets Esc.
    p = project{};
    EXPECT_EQ(ends([&] { run(text); }), shown);
  }
}

TEST_F(compile_test, order_error_comes_before_the_block_shows_anything) {
  // The @GETOPTION block is complete and would show its text if it were run, so the missing text
  // below proves that the order is checked before the block is read for display.
  script(project_block + "@DEFINEDISK\r\n@FILE A.TXT\r\n@ENDDISK\r\n"
         "@GETOPTION\r\nChoose one\r\n@OPTION = \"x\"\r\n@ENDOPTION\r\n");
  EXPECT_EQ(ends([&] { compile(handle, &p); }),
            fatal_msg("@GetOption blocks must appear before any @DefineDisk blocks: compile"));
  ASSERT_FALSE(screens.empty());
  EXPECT_EQ(screens.back().find("Choose one"), std::string::npos);
}

TEST_F(compile_test, finish_position_and_close) {
  const std::pair<const char*, std::string> ends_of_line[] = {{"CR LF", "\r\n"}, {"LF", "\n"}};
  for (const auto& [name, eol] : ends_of_line) {
    SCOPED_TRACE(name);
    p = project{};
    // finish_pos must be the offset just behind the keyword @FINISH, before its line end. The
    // visible text of head is 139 characters with six line ends, so the offset is 151 with CR LF
    // and 145 with LF. Counting lines or dropping the CR while reading would break one of the two.
    std::string head = "@DefineProject @Name = \"W\" @Version = \"1\" @OutDrive = c" + eol +
                       "@Requires @HardDisk @EndProject" + eol + "@definedisk" + eol +
                       "@label = \"First\"" + eol + "@file a.txt" + eol + "@enddisk" + eol +
                       "@FINISH";
    // The last line holds an unknown keyword, which would end the program with a syntax error if
    // compile read on past @FINISH.
    run(head + eol + "Goodbye" + eol + "@ENDFINISH" + eol + "@NEVERREAD ~" + eol);
    EXPECT_EQ(finish_pos, head.size());
    EXPECT_TRUE(closed_by_compile());
    ASSERT_NE(p.disks, nullptr);
    EXPECT_STREQ(p.disks->label, "First");
    EXPECT_EQ(p.out_drive, 'C');
  }
}

TEST_F(compile_test, script_without_finish_stays_open) {
  run(project_block + disk_block);
  // Zero means that no @FINISH was met. The handle then still belongs to the test, and TearDown
  // closes it.
  EXPECT_EQ(finish_pos, 0u);
  EXPECT_FALSE(closed_by_compile());
  EXPECT_TRUE(out_type_known);
  EXPECT_EQ(p.flags & PF_REMOVABLE, 0);
  EXPECT_TRUE(waits.empty());  // nothing was asked
}

TEST_F(compile_test, whole_script_in_lower_case_with_a_ctrl_z_end) {
  // The Ctrl-Z follows @enddisk directly, so it has to end the keyword as well as the script. Keep
  // it last in its literal: a hex escape takes in all hex digits that follow it.
  run("@defineproject @name = \"W\" @version = \"1\" @outdrive = c @requires @harddisk "
      "@endproject @definedisk @file a.txt @enddisk\x1A");
  EXPECT_STREQ(p.name, "W");
  ASSERT_NE(p.disks, nullptr);
}

TEST_F(compile_test, disk_type_is_asked_when_not_known) {
  std::string text = project_block;
  // 23 is the length of the removed statement: two blanks, nine characters for each keyword, one
  // blank between them and CR LF. It has to change together with project_block.
  text.replace(text.find("  @REQUIRES @HARDDISK\r\n"), 23, "");
  give({"{Down}{Enter}"});  // Floppy Disk
  run(text + disk_block);
  ASSERT_FALSE(screens.empty());
  EXPECT_NE(screens.front().find("Please select the output disk type:"), std::string::npos);
  EXPECT_TRUE(out_type_known);
  EXPECT_EQ(p.flags & PF_REMOVABLE, PF_REMOVABLE);
}

TEST_F(compile_test, each_output_drive_block_asks_the_disk_type) {
  const std::string block = "@GETOUTDRIVE\r\nWhere to?\r\n@ENDOUTDRIVE\r\n";
  std::string text = project_block;
  text.replace(text.find("  @REQUIRES @HARDDISK\r\n"), 23, "");
  // Each block uses two answers, one for its drive menu and one for the disk type. A further
  // question at the end of the script would find the queue empty and get Esc.
  give({"{Enter}", "{Enter}", "{Enter}", "{Enter}"});
  run(text + block + block + disk_block);
  EXPECT_EQ(p.out_drive, 'C');   // the menu started on the project's drive
  EXPECT_EQ(p.out_drive2, 'A');  // the second menu started on its first entry
  EXPECT_EQ(outdrive_blocks, 2);
  int asked = 0;
  // Each comparison adds 0 or 1, so the sum is the number of key waits at which the question was
  // on the screen.
  for (const auto& s : screens) asked += s.find("Please select the output disk type:") != std::string::npos;
  EXPECT_EQ(asked, 2);  // once per block, none at the end
  EXPECT_TRUE(answers.empty());
}

TEST_F(compile_test, output_drive_walks_down_to_an_existing_drive) {
  // The machine has drives A and C only. A letter without a drive falls to the nearest existing
  // one below it: Z ends at C and B at A, while existing letters stay as they are.
  const std::pair<char, char> cases[] = {{'Z', 'C'}, {'C', 'C'}, {'B', 'A'}, {'A', 'A'}};
  for (const auto& [asked, got] : cases) {
    p.out_drive = asked;
    check_out_drive(&p);
    EXPECT_EQ(p.out_drive, got) << asked;
  }
  p.out_drive = 0;
  EXPECT_EQ(ends([&] { check_out_drive(&p); }), fatal_msg("Invalid output drive letter"));
}

TEST_F(compile_test, output_drive_with_no_drive_below_it_is_fatal) {
  // The machine is built anew with drive D alone, so nothing exists at C or below; the search must
  // not turn upwards to D. The new front end has to call record, because ends takes the report
  // from waits.
  pc_reset();
  machine_add_medium('D', medium{tmp.sub("D")});
  machine_set_current('D', "\\");
  front_end fe;
  fe.wait_key = [this] {
    record();
    return false;
  };
  machine_set_front_end(fe);
  video_init();
  p.out_drive = 'C';
  EXPECT_EQ(ends([&] { check_out_drive(&p); }), fatal_msg("Invalid output drive letter"));
}

// ---- The project block ------------------------------------------------------------

struct field_case {
  std::string statements;  // between @NAME/@VERSION/@OUTDRIVE and @ENDPROJECT
  // One of the names that field() knows.
  const char* field;
  std::string value;
};

// Turns one member into text so that a single table can check them all. A null string gives
// "(none)" and an unknown name "?", so a mistyped name fails its case. "known" reads the global
// out_type_known, not the record.
std::string field(const project& p, const std::string& f) {
  auto text = [](const char* s) { return s ? std::string(s) : std::string("(none)"); };
  if (f == "name") return text(p.name);
  if (f == "version") return text(p.version);
  if (f == "in_drive") return std::string(1, p.in_drive);
  if (f == "out_drive") return std::string(1, p.out_drive);
  if (f == "groups") return text(p.groups);
  if (f == "subdir") return text(p.subdir);
  if (f == "flags") return std::to_string(p.flags);
  if (f == "required") return std::to_string(p.required);
  if (f == "required2") return std::to_string(p.required2);
  if (f == "known") return out_type_known ? "yes" : "no";
  return "?";
}

TEST_F(compile_test, project_statements) {
  machine_set_env("TEMPDIR", "c:\\tmp");
  machine_unset_env("NOSUCHVAR");
  // The statements follow a complete set of required ones, so a repeated statement shows that the
  // last one wins. K counts 1024 and M 1024000: 360K gives 368640 and 2M gives 2048000. A missing
  // output drive is replaced (Z by C), but @INDRIVE = b stays B although there is no drive B.
  // @SUBDIR is put in upper case with a backslash at both ends, none doubled.
  const field_case cases[] = {
      {"", "name", "W"},
      {"@NAME = \"A\" @NAME = \"B\"", "name", "B"},
      {"@VERSION = \"2.24\"", "version", "2.24"},
      {"@NAME = \"@VERSION's\"", "name", "1's"},
      {"@INDRIVE = b", "in_drive", "B"},
      {"@INDRIVE=C", "in_drive", "C"},
      {"@OUTDRIVE = Z", "out_drive", "C"},
      {"@OUTDRIVE = b", "out_drive", "A"},
      {"@GROUP = \"abc\"", "groups", "ABC"},
      {"@SUBDIR = \"app\"", "subdir", "\\APP\\"},
      {"@SUBDIR = \"\\\\app\\\\sub\"", "subdir", "\\APP\\SUB\\"},
      {"@SUBDIR = \"app\\\\\"", "subdir", "\\APP\\"},
      {"@SUBDIR = \"\\\\\"", "subdir", "\\"},
      {"@SUBDIR = \"\"", "subdir", "\\"},
      {"@SUBDIR = /* from the environment */ @GETENV \"TEMPDIR\"", "subdir", "\\C:\\TMP\\"},
      {"@SUBDIR = @getenv \"NOSUCHVAR\"", "subdir", "\\"},
      {"@SUBDIR = \"one\" @SUBDIR = \"two\"", "subdir", "\\TWO\\"},
      {"@VERIFY", "flags", "2"},
      {"@REQUIRES 360K", "required", "368640"},
      {"@REQUIRES 1000 @REQUIRES 2M", "required", "2048000"},
      {"@REQUIRES2 1M", "required2", "1024000"},
      {"@REQUIRES @HARDDISK", "known", "yes"},
      {"@REQUIRES 5", "known", "no"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statements);
    p = project{};
    // This is a global outside the record. Left alone, a case with @REQUIRES @HARDDISK would make
    // the later "known" case see yes.
    out_type_known = false;
    block("@DEFINEPROJECT @NAME = \"W\" @VERSION = \"1\" @OUTDRIVE = C\r\n" + c.statements +
              "\r\n@ENDPROJECT",
          T_DEFINEPROJECT);
    get_project(handle, &p);
    EXPECT_EQ(field(p, c.field), c.value);
  }
}

TEST_F(compile_test, requires_harddisk_makes_the_output_a_hard_disk) {
  // The flag is set beforehand so that the test shows @REQUIRES @HARDDISK clearing it, while the
  // flag from @VERIFY in the same member survives.
  p.flags = PF_REMOVABLE;
  block("@DEFINEPROJECT @VERIFY @REQUIRES @HARDDISK @OUTDRIVE = C @NAME = \"W\" @VERSION = \"1\" "
        "@ENDPROJECT",
        T_DEFINEPROJECT);
  get_project(handle, &p);
  EXPECT_EQ(p.flags, PF_VERIFY);
  EXPECT_TRUE(out_type_known);
}

TEST_F(compile_test, project_errors) {
  // Missing statements are reported at @ENDPROJECT in a fixed order: output drive, name, version.
  // An unterminated string is reported by what it should have held. A requirement of zero is
  // refused, and @HARDDISK is accepted by @REQUIRES but not by @REQUIRES2.
  const std::pair<std::string, std::string> cases[] = {
      {"@NAME = \"W\" @VERSION = \"1\" @ENDPROJECT", expected_msg(1, "@OutDrive")},
      {"@ENDPROJECT", expected_msg(1, "@OutDrive")},
      {"@OUTDRIVE = C @VERSION = \"1\" @ENDPROJECT", expected_msg(1, "@Name")},
      {"@OUTDRIVE = C @NAME = \"W\" @ENDPROJECT", expected_msg(1, "@Version")},
      {"@NAME \"W\"", expected_msg(1, "=")},
      {"@NAME = W", expected_msg(1, "\"")},
      {"@NAME = \"unterminated", expected_msg(1, "the project textual name")},
      {"@VERSION = \"1", expected_msg(1, "the project version number")},
      {"@GROUP = \"ab", expected_msg(1, "the project default group(s)")},
      {"@SUBDIR = \"app", expected_msg(1, "the default subdirectory")},
      {"@SUBDIR = @GETENV \"TEMP", expected_msg(1, "the environment variable name")},
      {"@SUBDIR = @FILE \"x\"", unexpected_msg(1, "@FILE")},
      {"@SUBDIR = @XYZ \"x\"", unexpected_msg(1, "INVALID KEYWORD")},
      {"@INDRIVE = 1", expected_msg(1, "a drive letter")},
      {"@OUTDRIVE = :", expected_msg(1, "a drive letter")},
      {"@OUTDRIVE =", expected_msg(1, "a drive letter")},
      {"@REQUIRES = 360K", expected_msg(1, "a number")},
      {"@REQUIRES", expected_msg(1, "a number")},
      {"@REQUIRES 0", expected_msg(1, "a project file space requirement number")},
      {"@REQUIRES2 0K", expected_msg(1, "a project file space requirement number")},
      {"@REQUIRES2 @HARDDISK", expected_msg(1, "a number")},
      {"@REQUIRES @FILE", unexpected_msg(1, "@FILE")},
      {"@REQUIRES @harddiskX", unexpected_msg(1, "@HARDDISKX")},
      {"@CLS", unexpected_msg(1, "@CLS")},
      {"Name = \"x\"", unexpected_msg(1, "Name")},
      {"@NAME = \"W\" 100%", unexpected_msg(1, "")},
      {"@VERIFY %d", unexpected_msg(1, "%")},
      {"@NAME = \"W\"\r\n@VERSION = \"1\"\r\n", unexpected_msg(3, "")},
  };
  for (const auto& [body, shown] : cases) {
    SCOPED_TRACE(body);
    // A name, version or drive kept from an earlier case must not stand in for the statement that
    // this case leaves out.
    p = project{};
    block("@DEFINEPROJECT " + body, T_DEFINEPROJECT);
    EXPECT_EQ(ends([&] { get_project(handle, &p); }), shown);
  }
}

}  // namespace
