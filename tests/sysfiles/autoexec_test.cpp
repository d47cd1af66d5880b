// autoexec_test.cpp - the AUTOEXEC.BAT editor: PATH merging, VERBATIM lines,
// and the shared frame (boot drive, boot disk, backup, line reading).
#include "edit_fixture.h"
#include "fixture.h"

namespace {

// Checks the AUTOEXEC.BAT editor from outside, by the files it leaves on the host and the screens
// it shows. A table of old and wanted contents covers the merging and line reading rules, and
// single tests cover the boot drive taken from COMSPEC, the boot disk request, the backup and disk
// errors. Each test prepares files and environment, builds the settings, lines up the answers and
// only then calls edit_autoexec, which runs through all its prompts before it returns. An answer
// may carry a function that changes the machine while a prompt is waiting.
struct autoexec_case {
  const char* what;
  std::string old;                    // AUTOEXEC.BAT as it was
  std::vector<std::string> path;      // PATH nodes
  std::vector<std::string> verbatim;  // VERBATIM lines
  std::string want;                   // AUTOEXEC.BAT afterwards
};

// 300 characters, 46 more than one read takes, so the row using it expects 254 A's on one line and
// 46 B's on the next.
const std::string long_line = std::string(254, 'A') + std::string(46, 'B');

// The rows fix these rules. The first PATH line is upper-cased as a whole, closed with ";" and
// given the nodes it lacks; a node counts as present only when ";" or the line end follows it. One
// trailing white-space character is dropped from a line before merging: "PATH=C:\DOS" with two
// blanks keeps one and becomes "PATH=C:\DOS ;C:\APP;". Without a PATH line, one is added after the
// old lines, if there are nodes. VERBATIM lines follow unless an equal line, ignoring case, is
// there. Line ends come out as CR LF.
const autoexec_case autoexec_cases[] = {
    {"path line upper-cased and extended", "path=c:\\dos\r\n", {"C:\\APP"}, {},
     "PATH=C:\\DOS;C:\\APP;\r\n"},
    {"node already there, lower-case node", "PATH=C:\\DOS;C:\\APP\r\n", {"c:\\app"}, {},
     "PATH=C:\\DOS;C:\\APP;\r\n"},
    {"SET PATH is the path line", "echo off\nSet  Path=C:\\DOS\n", {"C:\\APP"}, {},
     "echo off\r\nSET  PATH=C:\\DOS;C:\\APP;\r\n"},
    {"REM PATH is copied and not compared", "Rem Path notes\r\nPATH C:\\DOS\r\n", {"C:\\APP"},
     {"REM PATH NOTES"}, "Rem Path notes\r\nPATH C:\\DOS;C:\\APP;\r\nREM PATH NOTES\r\n"},
    {"occurrence followed by a separator counts", "PATH=C:\\APP\\BIN;C:\\APP;\r\n", {"C:\\APP"},
     {}, "PATH=C:\\APP\\BIN;C:\\APP;\r\n"},
    {"occurrence followed by a backslash does not", "PATH=C:\\APP\\BIN;\r\n", {"C:\\APP"}, {},
     "PATH=C:\\APP\\BIN;C:\\APP;\r\n"},
    {"node at the very end of the line", "PATH=C:\\DOS;C:\\APP\r\n", {"C:\\APP", "C:\\DOS"}, {},
     "PATH=C:\\DOS;C:\\APP;\r\n"},
    {"PATH= alone", "PATH=\r\n", {"C:\\APP", "D:\\"}, {}, "PATH=;C:\\APP;D:\\;\r\n"},
    {"two equal nodes", "PATH=C:\\DOS\r\n", {"C:\\APP", "c:\\app"}, {},
     "PATH=C:\\DOS;C:\\APP;\r\n"},
    {"path line rewritten without nodes", "path=c:\\dos\r\n", {}, {"ECHO ON"},
     "PATH=C:\\DOS;\r\nECHO ON\r\n"},
    {"blank after the last separator", "PATH=C:\\DOS; \t\r\n", {"C:\\APP"}, {},
     "PATH=C:\\DOS; C:\\APP;\r\n"},
    {"separator added after the blank that stays", "PATH=C:\\DOS  \r\n", {"C:\\APP"}, {},
     "PATH=C:\\DOS ;C:\\APP;\r\n"},
    {"only the first path line is merged", "PATH=C:\\DOS\r\npath=c:\\x\r\n", {"C:\\APP"},
     {"PATH=C:\\X"}, "PATH=C:\\DOS;C:\\APP;\r\npath=c:\\x\r\n"},
    {"no path line: PATH= added after the old lines", "ECHO OFF\r\n", {"C:\\APP", "d:\\bin"},
     {"SET APP=1"}, "ECHO OFF\r\nPATH=C:\\APP;D:\\BIN;\r\nSET APP=1\r\n"},
    {"verbatim present in another case", "set app=1\r\nECHO OFF\r\n", {},
     {"SET APP=1", "CALL APP"}, "set app=1\r\nECHO OFF\r\nCALL APP\r\n"},
    {"leading blanks make lines differ", "  SET APP=1\r\n", {}, {"SET APP=1"},
     "  SET APP=1\r\nSET APP=1\r\n"},
    {"verbatim matched after the path line", "PATH=C:\\DOS\r\nSET PATHX=1\r\n", {},
     {"set pathx=1"}, "PATH=C:\\DOS;\r\nSET PATHX=1\r\n"},
    {"last line without a line end", "ECHO OFF\r\nPATH=C:\\DOS", {"C:\\APP"}, {},
     "ECHO OFF\r\nPATH=C:\\DOS;C:\\APP;\r\n"},
    {"trailing Ctrl-Z dropped", "ECHO OFF\r\n\x1a", {}, {"CALL APP"},
     "ECHO OFF\r\nCALL APP\r\n"},
    {"Ctrl-Z inside a line ends only that line", "ECHO A\x1a" "ECHO B\r\n", {}, {"X"},
     "ECHO A\r\nECHO B\r\nX\r\n"},
    {"Ctrl-Z starting a line ends the file", "ECHO A\r\n\x1a" "ECHO B\r\n", {}, {"X"},
     "ECHO A\r\nX\r\n"},
    {"one trailing white-space character removed", "ECHO A  \r\nECHO B\t\r\n\r\n", {}, {"X"},
     "ECHO A \r\nECHO B\r\n\r\nX\r\n"},
    {"bare carriage returns dropped", "EC\rHO\r\r\n", {}, {"X"}, "ECHO\r\nX\r\n"},
    {"line longer than 254 characters read as two", long_line + "\r\nECHO\r\n", {}, {"X"},
     std::string(254, 'A') + "\r\n" + std::string(46, 'B') + "\r\nECHO\r\nX\r\n"},
    {"line of exactly 254 characters stays one", std::string(254, 'A') + "\r\nECHO\n", {}, {"X"},
     std::string(254, 'A') + "\r\nECHO\r\nX\r\n"},
    // PATH counts only as a whole command word: white space, "=", ";" or
    // the line end after it.
    {"PATHFIND.EXE is no path line", "PATHFIND.EXE /Q\r\nECHO OFF\r\n", {"C:\\APP"}, {},
     "PATHFIND.EXE /Q\r\nECHO OFF\r\nPATH=C:\\APP;\r\n"},
    {"PATHFIND before the path line, which is merged", "pathfind /q\r\npath c:\\dos\r\n", {"C:\\APP"},
     {"PATHFIND /Q"}, "pathfind /q\r\nPATH C:\\DOS;C:\\APP;\r\nPATHFIND /Q\r\n"},
    {"SET PATHX is no path line", "SET PATHX=1\r\n", {"C:\\APP"}, {},
     "SET PATHX=1\r\nPATH=C:\\APP;\r\n"},
    {"PATH ended by a form feed the line's end drops", "PATH\f\f\r\n", {"C:\\APP"}, {},
     "PATH\f;C:\\APP;\r\n"},
    {"a program named SETPATH is no path line", "SETPATH C:\\X\r\n", {"C:\\APP"}, {},
     "SETPATH C:\\X\r\nPATH=C:\\APP;\r\n"},
    {"PATH; clears the path and is the path line", "PATH;\r\n", {"C:\\APP"}, {}, "PATH;C:\\APP;\r\n"},
    {"PATH and a tab", "PATH\tC:\\DOS\r\n", {"C:\\APP"}, {}, "PATH\tC:\\DOS;C:\\APP;\r\n"},
    {"PATH alone on its line", "ECHO OFF\r\n  path\r\n", {"C:\\APP"}, {},
     "ECHO OFF\r\n  PATH;C:\\APP;\r\n"},
    {"SET  PATH= with blanks", "set  path =c:\\dos\r\n", {"C:\\APP"}, {}, "SET  PATH =C:\\DOS;C:\\APP;\r\n"},
    {"empty file", "", {"C:\\APP"}, {"X"}, "PATH=C:\\APP;\r\nX\r\n"},
};

// googletest finds this overload by the argument's type and prints the row's name in reports
// instead of the raw bytes of the struct.
void PrintTo(const autoexec_case& c, std::ostream* os) { *os << c.what; }

// Joins the editor's fixture with the row as parameter, so each row gets a freshly built fixture.
struct autoexec_table : edit_test, testing::WithParamInterface<autoexec_case> {};

TEST_P(autoexec_table, rewrites_the_file) {
  const autoexec_case& t = GetParam();
  write_file(c_file("AUTOEXEC.BAT"), t.old);
  // s owns the record that p.sysfiles points into, so it has to stay alive until the edit is over.
  auto s = autoexec_settings(t.path, t.verbatim);
  project p{};
  p.sysfiles = &s->rec;
  // Lined up before the call, because edit_autoexec does not return between its prompts.
  answer("x");
  edit_autoexec(&p);
  EXPECT_EQ(read_file(c_file("AUTOEXEC.BAT")), t.want) << t.what;
  // The edit must not leave a file of this name behind, whether or not it changed anything.
  EXPECT_FALSE(host_exists(c_file("AUTOEXEC.$$$"))) << t.what;
  // An empty file holds nothing to keep, and one that already holds every
  // change is left alone: neither is backed up.
  bool kept = !t.old.empty() && t.old != t.want;
  EXPECT_EQ(host_exists(c_file("AUTOEXEC.BAK")), kept) << t.what;
  if (kept) {
    EXPECT_EQ(read_file(c_file("AUTOEXEC.BAK")), t.old) << t.what;
  }
  // The answer is used up only if a notice came up, for a new or a changed file. In the row
  // "occurrence followed by a separator counts" old and wanted text are equal, no notice appears
  // and the "x" is left over.
  EXPECT_EQ(steps.empty(), kept || t.old.empty()) << t.what;
}

// Makes one test of each row, so a failing row does not stop those after it.
INSTANTIATE_TEST_SUITE_P(cases, autoexec_table, testing::ValuesIn(autoexec_cases));

using autoexec_frame = edit_test;

// The notice for a replaced file, shared by the backup test and the rename retry test so that both
// expect the same wording.
const std::vector<std::string> modified_notice = {
    "The AUTOEXEC.BAT file on drive C: has been modified.",
    "The original AUTOEXEC.BAT file has been renamed to AUTOEXEC.BAK",
    "If you have any problems with the new AUTOEXEC.BAT file when",
    "you reboot your computer, you should restore the original file."};

// The nodes are upper-cased in the PATH line and each ends in ";". With no old file there is
// nothing to back up, and the single screen is the new-file notice, not the one for a modified
// file.
TEST_F(autoexec_frame, new_file_holds_path_and_verbatim_lines) {
  auto s = autoexec_settings({"C:\\APP", "c:\\app\\bin"}, {"SET APP=C:\\APP", "CALL APP"});
  project p{};
  p.sysfiles = &s->rec;
  answer("x");
  edit_autoexec(&p);
  EXPECT_EQ(read_file(c_file("AUTOEXEC.BAT")),
            "PATH=C:\\APP;C:\\APP\\BIN;\r\nSET APP=C:\\APP\r\nCALL APP\r\n");
  EXPECT_FALSE(host_exists(c_file("AUTOEXEC.BAK")));
  ASSERT_EQ(screens.size(), 1u);
  EXPECT_TRUE(shows(screens[0], {"A new AUTOEXEC.BAT file has been created on drive C:"}));
}

// An empty node list must not produce a bare "PATH=" line, which would clear the search path at
// boot.
TEST_F(autoexec_frame, new_file_without_nodes_holds_verbatim_lines_only) {
  auto s = autoexec_settings({}, {"CALL APP"});
  project p{};
  p.sysfiles = &s->rec;
  answer("x");
  edit_autoexec(&p);
  EXPECT_EQ(read_file(c_file("AUTOEXEC.BAT")), "CALL APP\r\n");
}

TEST_F(autoexec_frame, backup_holds_the_old_bytes_and_replaces_an_old_backup) {
  // Mixes what the editor normalises (a lone '\n', the closing Ctrl-Z, a lower-case path) with
  // bytes it has to carry through. The backup must still have all of it unchanged, while the new
  // file has CR LF throughout and no Ctrl-Z.
  std::string old = "@echo off\r\npath c:\\dos\nrem \x01\xff bytes\r\n\x1a";
  write_file(c_file("autoexec.bat"), old);
  write_file(c_file("AUTOEXEC.BAK"), "older backup\r\n");
  auto s = autoexec_settings({"C:\\APP"}, {});
  project p{};
  p.sysfiles = &s->rec;
  answer("x");
  edit_autoexec(&p);
  EXPECT_EQ(read_file(c_file("AUTOEXEC.BAK")), old);
  EXPECT_EQ(read_file(c_file("AUTOEXEC.BAT")),
            "@echo off\r\nPATH C:\\DOS;C:\\APP;\r\nrem \x01\xff bytes\r\n");
  ASSERT_EQ(screens.size(), 1u);
  EXPECT_TRUE(shows(screens[0], modified_notice));
}

TEST_F(autoexec_frame, nothing_to_do_touches_nothing) {
  project p{};
  // p is zeroed, so the first call sees no settings at all; the second sees settings whose two
  // lists are empty. Neither may create a file or show a screen.
  edit_autoexec(&p);
  auto s = autoexec_settings({}, {});
  p.sysfiles = &s->rec;
  edit_autoexec(&p);
  EXPECT_FALSE(host_exists(c_file("AUTOEXEC.BAT")));
  EXPECT_TRUE(screens.empty());
}

TEST_F(autoexec_frame, merged_path_line_beyond_511_characters_is_written_whole) {
  std::vector<std::string> nodes;
  std::string want = "PATH=C:\\DOS;";
  for (int i = 0; i < 40; i++) {
    nodes.push_back("C:\\PRODUCT\\MODULE" + std::to_string(i));
    want += nodes.back() + ";";
  }
  // Guards the test itself: the line has to be longer than 511 characters to prove anything. It
  // comes to 802: 12 for the start, ten nodes of 19 and thirty of 20, each counted with its ";".
  ASSERT_GT(want.size(), 511u);
  write_file(c_file("AUTOEXEC.BAT"), "PATH=C:\\DOS\r\n");
  auto s = autoexec_settings(nodes, {});
  project p{};
  p.sysfiles = &s->rec;
  answer("x");
  edit_autoexec(&p);
  EXPECT_EQ(read_file(c_file("AUTOEXEC.BAT")), want + "\r\n");
}

TEST_F(autoexec_frame, default_comspec_needs_no_command_processor_on_disk) {
  // C:\COMMAND.COM is not among the files of C:.
  auto s = autoexec_settings({}, {"CALL APP"});
  project p{};
  p.sysfiles = &s->rec;
  answer("x");
  edit_autoexec(&p);
  // With the default COMSPEC the file is not looked for. A COMSPEC of C:\DOS\COMMAND.COM does lead
  // to the request, as a later test shows.
  EXPECT_EQ(seen().find("Please place your boot disk"), std::string::npos);
  EXPECT_TRUE(host_exists(c_file("AUTOEXEC.BAT")));
}

TEST_F(autoexec_frame, missing_boot_drive_is_asked_for_and_esc_ends) {
  // The lower-case letter also checks that the request names the drive as D:.
  machine_set_env("COMSPEC", "d:\\COMMAND.COM");
  auto s = autoexec_settings({}, {"CALL APP"});
  project p{};
  p.sysfiles = &s->rec;
  answer("{Esc}");
  // Caught by hand rather than with EXPECT_THROW because the exit status is checked too. The exit
  // arrives as an exception since the test program's main turned that on; if the edit returns
  // normally, the failure line reports it.
  try {
    edit_autoexec(&p);
    ADD_FAILURE() << "the edit went on without the boot disk";
  } catch (const machine_exit_error& e) {
    EXPECT_EQ(e.status, 1);
  }
  ASSERT_FALSE(screens.empty());
  EXPECT_TRUE(shows(screens[0], {"Please place your boot disk (which contains the file",
                                 "\"COMMAND.COM\") into drive D:"}));
  EXPECT_TRUE(shows(seen(), {"Installation aborted"}));
  EXPECT_FALSE(host_exists(c_file("AUTOEXEC.BAT")));
}

TEST_F(autoexec_frame, boot_disk_request_repeats_until_the_file_is_there) {
  machine_set_env("COMSPEC", "C:\\DOS\\COMMAND.COM");
  std::string dos = tmp.sub("c/DOS");
  auto s = autoexec_settings({"C:\\APP"}, {});
  project p{};
  p.sysfiles = &s->rec;
  answer("x");  // nothing changed: asked again
  // The file appears only while the second request is on screen, so the sequence has to be
  // request, request, notice. Three screens prove that the disk is looked at again after each
  // answer.
  answer("x", [&] { write_file(dos + "/COMMAND.COM", "MZ"); });
  answer("x");  // the new-file notice
  edit_autoexec(&p);
  ASSERT_EQ(screens.size(), 3u);
  EXPECT_TRUE(shows(screens[0], {"\"COMMAND.COM\") into drive C:"}));
  EXPECT_TRUE(shows(screens[1], {"\"COMMAND.COM\") into drive C:"}));
  EXPECT_TRUE(shows(screens[2], {"A new AUTOEXEC.BAT file has been created on drive C:"}));
  EXPECT_EQ(read_file(c_file("AUTOEXEC.BAT")), "PATH=C:\\APP;\r\n");
}

// The edit has to follow the current drive and not fall back to C:, so both drives are checked.
// COMMAND.COM is put in the root of D:, the current directory, where the bare name leads.
TEST_F(autoexec_frame, comspec_without_drive_letter_means_the_current_drive) {
  std::string d_dir = tmp.sub("d");
  machine_add_medium('D', medium{d_dir});
  machine_set_current('D', "\\");
  write_file(d_dir + "/COMMAND.COM", "MZ");
  machine_set_env("COMSPEC", "COMMAND.COM");
  auto s = autoexec_settings({"C:\\APP"}, {});
  project p{};
  p.sysfiles = &s->rec;
  answer("x");
  edit_autoexec(&p);
  EXPECT_EQ(read_file(d_dir + "/AUTOEXEC.BAT"), "PATH=C:\\APP;\r\n");
  EXPECT_FALSE(host_exists(c_file("AUTOEXEC.BAT")));
  ASSERT_EQ(screens.size(), 1u);
  EXPECT_TRUE(shows(screens[0], {"A new AUTOEXEC.BAT file has been created on drive D:"}));
  // Working out the drive must leave the variable as it was, without a letter put in front.
  EXPECT_STREQ(dos_getenv("COMSPEC"), "COMMAND.COM");
}

TEST_F(autoexec_frame, comspec_unset_or_empty_means_the_current_drive_unasked) {
  // The cast gives both list entries the type const char*; a plain nullptr beside a string would
  // not let the list's type be deduced.
  for (const char* value : {static_cast<const char*>(nullptr), ""}) {
    // A directory for each round, so the file written in the first cannot satisfy the check in the
    // second.
    std::string d_dir = tmp.sub(value ? "d_empty" : "d_unset");
    // The second round needs a new machine within the same test, so media, current drive and
    // screen are set up again after the reset and before COMSPEC is changed.
    pc_reset();
    machine_add_medium('C', medium{c_dir});
    machine_add_medium('D', medium{d_dir});
    machine_set_current('D', "\\");
    video_init();
    if (value)
      machine_set_env("COMSPEC", value);
    else
      machine_unset_env("COMSPEC");
    screens.clear();
    // One key is enough for the new-file notice. D: holds no COMMAND.COM, so this also shows that
    // no boot disk is asked for.
    type_keys("x");
    auto s = autoexec_settings({"C:\\APP"}, {});
    project p{};
    p.sysfiles = &s->rec;
    edit_autoexec(&p);
    EXPECT_EQ(read_file(d_dir + "/AUTOEXEC.BAT"), "PATH=C:\\APP;\r\n") << (value ? "empty" : "unset");
  }
}

TEST_F(autoexec_frame, failed_rename_retried_after_the_tab_is_removed) {
  write_file(c_file("AUTOEXEC.BAT"), "PATH=C:\\DOS\r\n");
  // An older backup is in the way on purpose: the retry has to replace it as well as get past the
  // write protection.
  write_file(c_file("AUTOEXEC.BAK"), "old backup\r\n");
  machine_protect('C', true);
  auto s = autoexec_settings({"C:\\APP"}, {});
  project p{};
  p.sysfiles = &s->rec;
  // The protection is lifted while the error is on screen, so the retry is the first attempt that
  // can succeed.
  answer("r", [] { machine_protect('C', false); });
  answer("x");
  edit_autoexec(&p);
  ASSERT_EQ(screens.size(), 2u);
  EXPECT_TRUE(shows(screens[0], {"Disk Error on Drive C: Attempt to write on protected diskette",
                                 "Unable to rename AUTOEXEC.BAT to AUTOEXEC.BAK",
                                 "Do you want to Retry or Abort (R/A)?"}));
  EXPECT_TRUE(shows(screens[1], modified_notice));
  EXPECT_EQ(read_file(c_file("AUTOEXEC.BAK")), "PATH=C:\\DOS\r\n");
  EXPECT_EQ(read_file(c_file("AUTOEXEC.BAT")), "PATH=C:\\DOS;C:\\APP;\r\n");
}

TEST_F(autoexec_frame, abort_at_a_failed_rename_keeps_the_old_file) {
  write_file(c_file("AUTOEXEC.BAT"), "PATH=C:\\DOS\r\n");
  machine_protect('C', true);
  auto s = autoexec_settings({"C:\\APP"}, {});
  project p{};
  p.sysfiles = &s->rec;
  answer("a");
  // Abort ends the program through the exit exception. The failed rename comes before any new text
  // is written, so the old file must still have its contents and no backup may exist.
  EXPECT_THROW(edit_autoexec(&p), machine_exit_error);
  EXPECT_EQ(read_file(c_file("AUTOEXEC.BAT")), "PATH=C:\\DOS\r\n");
  EXPECT_FALSE(host_exists(c_file("AUTOEXEC.BAK")));
}

}  // namespace
