// command_test.cpp - the PC's command processor on temporary media:
// internal commands with DOS's messages, batch files, redirection, and
// programs in DOSBox when it is installed.
#include "command.h"

#include <gtest/gtest.h>
#include <dirent.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fixture.h"
#include "bios.h"
#include "dos.h"
#include "dosbox.h"
#include "machine.h"

namespace {

namespace fs = std::filesystem;

// A .COM program: creates `file`, writes `text` to it and to standard
// output, and exits with `code` (255 when the file cannot be made).
std::string com_program(const std::string& file, const std::string& text, uint8_t code) {
  // A .COM file is loaded at offset 0x100 and the code below is exactly 50 bytes long, so the file
  // name starts at 0x100 + 50. The text follows after the name and its closing zero byte. Any
  // change to the code's length has to change the 50 as well, or both addresses are wrong.
  uint16_t name_at = 0x100 + 50, text_at = uint16_t(name_at + file.size() + 1), len = uint16_t(text.size());
  // The processor reads 16-bit operands with the low byte first.
  auto w = [](uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; };
  std::string p;
  // The jump goes 0x22 = 34 bytes on from offset 11, to offset 45, where the last five bytes of
  // code end the program with 255. The count in it has to follow any change to the code in
  // between.
  p += "\xB4\x3C\x31\xC9\xBA" + w(name_at) + "\xCD\x21\x72\x22";  // create; jc fail
  p += "\x89\xC3\xB4\x40\xB9" + w(len) + "\xBA" + w(text_at) + "\xCD\x21";  // write to it
  p += "\xB4\x3E\xCD\x21";                                               // close
  // The length is given because the operand for handle 1 ends in a zero byte, at which a plain
  // literal would stop.
  p += std::string("\xB4\x40\xBB\x01\x00", 5) + "\xB9" + w(len) + "\xBA" + w(text_at) + "\xCD\x21";  // to stdout
  p += std::string("\xB8") + char(code) + "\x4C\xCD\x21";  // exit with the code
  p += "\xB8\xFF\x4C\xCD\x21";                              // fail: exit 255
  p += file + '\0' + text;
  return p;
}

struct CommandTest : testing::Test {
  temp_dir t;
  std::string a, c, d;
  void SetUp() override {
    pc_reset();
    a = t.sub("a");
    c = t.sub("c");
    d = t.sub("d");
    machine_add_medium('A', medium{a});
    machine_add_medium('C', medium{c});
    machine_add_medium('D', medium{d});
    machine_set_current('C', "\\");
    dosbox_set_program("");
    dosbox_set_sandbox("");
    // The tests of what comes back from a run use stand-in DOSBoxes and
    // hold with and without the sandbox; those of the sandbox ask for it.
    dosbox_set_unconfined(!dosbox_sandbox_fault().empty());
  }
  void TearDown() override {
    dosbox_set_program("");
    dosbox_set_sandbox("");
    dosbox_set_unconfined(false);
  }
  // A stand-in DOSBox: a shell script that starts in the run's io/ (-conf
  // DIR/dosbox.conf: the results directory is DIR/io) and runs body.
  void fake_dosbox(const std::string& body) {
    std::string fake = t.path + "/fake-dosbox";
    write_file(fake, "#!/bin/sh\ncd \"$(dirname \"$2\")/io\" || exit 1\n" + body + "\n");
    fs::permissions(fake, fs::perms::owner_all);
    dosbox_set_program(fake);
  }
  // COMMAND.COM /C with the command; its exit code.
  static int run(const std::string& command) { return command_exec("C:\\COMMAND.COM", ("/C " + command).c_str(), false); }
  std::string screen() const { return screen_text(); }
  static bool shows(const std::string& text) { return screen_text().find(text) != std::string::npos; }
  // Text that may wrap at the end of a row: the rows run together.
  static bool shows_wrapped(const std::string& text) {
    std::string all;
    for (int r = 0; r < SCREEN_ROWS; r++) all += screen_row(r);
    return all.find(text) != std::string::npos;
  }
  void clear() { bios_set_mode(3); }
};

TEST_F(CommandTest, CommandsChangeTheDisksAsDosDoes) {
  struct step {
    std::vector<std::pair<std::string, std::string>> before;  // host files under c/
    std::vector<std::string> commands;
    std::vector<std::string> present, absent;                  // host paths under c/ afterwards
    std::string shown;                                         // on the screen, or ""
    std::string file, bytes;                                   // a file under c/ and what it holds
  };
  // Empty fields are not checked. The names have no drive, so they are taken from the current
  // directory of C:. In the >> step the blank before the sign belongs to the text, which is why
  // the file gets "BUFFERS=20 " with a blank at the end.
  const step steps[] = {
      {{}, {"MD APP", "mkdir APP\\SUB"}, {"APP", "APP/SUB"}, {}, "", "", ""},
      {{{"SRC/A.TXT", "a"}, {"SRC/B.TXT", "b"}, {"SRC/C.DOC", "c"}},
       {"MD APP", "COPY SRC\\*.TXT APP"},
       {"APP/A.TXT", "APP/B.TXT"},
       {"APP/C.DOC"},
       "SRC\\A.TXT\nSRC\\B.TXT\n        2 file(s) copied", "", ""},
      {{{"README.TXT", "hello"}}, {"copy readme.txt C:\\COPY.TXT"}, {"COPY.TXT"}, {}, "        1 file(s) copied", "COPY.TXT", "hello"},
      {{{"X.TMP", "x"}, {"Y.TMP", "y"}, {"Z.TXT", "z"}}, {"DEL *.TMP"}, {"Z.TXT"}, {"X.TMP", "Y.TMP"}, "", "", ""},
      {{{"X.TMP", "x"}, {"APP/Y.TMP", "y"}}, {"ERASE APP\\Y.*"}, {"X.TMP", "APP"}, {"APP/Y.TMP"}, "", "", ""},
      {{{"SRC/A.TXT", "a"}}, {"MD APP", "CD APP", "COPY ..\\SRC\\A.TXT NEW.TXT", "CD \\"}, {"APP/NEW.TXT"}, {}, "", "", ""},
      {{{"A.TXT", "a"}}, {"REN A.TXT B.TXT"}, {"B.TXT"}, {"A.TXT"}, "", "", ""},
      {{{"A.TXT", "a"}, {"B.TXT", "b"}}, {"RENAME *.TXT *.BAK"}, {"A.BAK", "B.BAK"}, {"A.TXT", "B.TXT"}, "", "", ""},
      {{{"A.TXT", "a"}}, {"COPY A.TXT *.OLD"}, {"A.TXT", "A.OLD"}, {}, "", "", ""},
      {{}, {"MD OLD", "RD OLD"}, {}, {"OLD"}, "", "", ""},
      // Concatenation is ASCII: the data up to a Ctrl-Z, one Ctrl-Z at the end.
      {{{"A.TXT", "one\r\n\x1Atail"}, {"B.TXT", "two\r\n"}},
       {"COPY A.TXT+B.TXT AB.TXT"},
       {},
       {},
       "        1 file(s) copied",
       "AB.TXT",
       "one\r\ntwo\r\n\x1A"},
      {{{"A.TXT", "one\r\n\x1A"}, {"B.TXT", "two\r\n"}}, {"COPY A.TXT + B.TXT"}, {}, {}, "", "A.TXT", "one\r\ntwo\r\n\x1A"},
      {{{"A.BIN", std::string("\x00\x1A\xFF", 3)}}, {"COPY A.BIN B.BIN"}, {}, {}, "", "B.BIN", std::string("\x00\x1A\xFF", 3)},
      // >> goes on from a closing Ctrl-Z.
      {{{"CONFIG.SYS", "FILES=10\r\n\x1A"}},
       {"ECHO DEVICE=C:\\X.SYS>>CONFIG.SYS", "ECHO BUFFERS=20 >> CONFIG.SYS"},
       {},
       {},
       "",
       "CONFIG.SYS",
       "FILES=10\r\nDEVICE=C:\\X.SYS\r\nBUFFERS=20 \r\n"},
      {{{"OLD.TXT", "old"}}, {"ECHO new>OLD.TXT"}, {}, {}, "", "OLD.TXT", "new\r\n"},
  };
  for (const step& s : steps) {
    SCOPED_TRACE(s.commands[0] + (s.commands.size() > 1 ? " ... " + s.commands.back() : ""));
    // Each step starts with an empty C:. The directory is made again under the same path, so the
    // drive still refers to it, and the current directory goes back to the root because a step may
    // have used CD.
    fs::remove_all(c);
    fs::create_directories(c);
    machine_set_current('C', "\\");
    clear();
    for (const auto& [path, bytes] : s.before) write_file(c + "/" + path, bytes);
    for (const std::string& cmd : s.commands) EXPECT_EQ(run(cmd), 0);
    for (const std::string& p : s.present) {
      EXPECT_TRUE(host_exists(c + "/" + p)) << p << "\n" << screen();
    }
    for (const std::string& p : s.absent) {
      EXPECT_FALSE(host_exists(c + "/" + p)) << p;
    }
    if (!s.shown.empty()) {
      EXPECT_TRUE(shows(s.shown)) << screen();
    }
    if (!s.file.empty()) {
      EXPECT_EQ(read_file(c + "/" + s.file), s.bytes);
    }
  }
}

TEST_F(CommandTest, CopyKeepsTheDateAndCopiesAcrossDrives) {
  write_file(c + "/README.TXT", "read me\r\n");
  // An old date is set so that equal times can come only from copying the date; a file stamped at
  // the time of the copy would differ.
  ASSERT_EQ(std::system(("touch -d '1992-06-01 12:00:00' '" + c + "/README.TXT'").c_str()), 0);
  run("COPY README.TXT A:\\");
  run("COPY C:\\README.TXT D:");
  for (const std::string& p : {a + "/README.TXT", d + "/README.TXT"}) {
    EXPECT_EQ(read_file(p), "read me\r\n") << p;
    struct stat x, y;
    ASSERT_EQ(stat(p.c_str(), &x), 0);
    ASSERT_EQ(stat((c + "/README.TXT").c_str(), &y), 0);
    EXPECT_EQ(x.st_mtime, y.st_mtime) << p;
  }
}

TEST_F(CommandTest, TypeShowsTheFileAtTheCursorUpToCtrlZ) {
  write_file(c + "/README.TXT", "First line\r\nSecond line\r\n\x1Ahidden");
  // The first line starts in column 10 of row 5, the second at the left edge of row 6. Its line
  // end puts the cursor at row 7, column 0, and the text after the Ctrl-Z moves nothing.
  bios_set_cursor(5, 10);
  run("TYPE README.TXT");
  EXPECT_EQ(screen_row(5).substr(10, 10), "First line");
  EXPECT_EQ(screen_row(6).substr(0, 11), "Second line");
  EXPECT_FALSE(shows("hidden"));
  int row, col;
  bios_get_cursor(&row, &col);
  EXPECT_EQ(row, 7);
  EXPECT_EQ(col, 0);
}

TEST_F(CommandTest, FailuresShowDosMessages) {
  write_file(c + "/HERE.TXT", "x");
  write_file(c + "/FULL/F.TXT", "x");
  fs::create_directories(c + "/EXISTS");
  struct fault {
    const char* command;
    const char* message;
  };
  // HERE.TXT, FULL and EXISTS are set up above so that commands can fail on things that are there:
  // a file used as a directory, a directory that is not empty, a new name already taken. COPY
  // still reports its count of 0 after the error.
  const fault faults[] = {
      {"TYPE NOFILE.TXT", "File not found - NOFILE.TXT"},
      {"COPY NOFILE.TXT X.TXT", "File not found - NOFILE.TXT\n        0 file(s) copied"},
      {"COPY HERE.TXT HERE.TXT", "File cannot be copied onto itself\n        0 file(s) copied"},
      {"DEL NOFILE.TXT", "File not found"},
      {"CD NODIR", "Invalid directory"},
      {"CHDIR HERE.TXT", "Invalid directory"},
      {"MD EXISTS", "Unable to create directory"},
      {"MD", "Required parameter missing"},
      {"RD NODIR", "Invalid path, not directory,\nor directory not empty"},
      {"RD FULL", "Invalid path, not directory,\nor directory not empty"},
      {"RMDIR", "Required parameter missing"},
      {"REN NOFILE.TXT NEW.TXT", "Duplicate file name or file not found"},
      {"REN HERE.TXT FULL", "Duplicate file name or file not found"},
      {"REN HERE.TXT", "Required parameter missing"},
      {"REN HERE.TXT D:\\X.TXT", "Invalid parameter"},
      {"DEL", "Required parameter missing"},
      {"TYPE", "Required parameter missing"},
      {"NOSUCH", "Bad command or file name"},
      {"NOSUCH.EXE /Q", "Bad command or file name"},
      {"HERE.TXT", "Bad command or file name"},
      {"Q:", "Invalid drive"},
      {"CD Q:\\", "Invalid drive"},
      {"COPY Q:\\X.TXT", "Invalid drive"},
      {"DIR /X", "Invalid switch - /X"},
      {"SET NOEQUALS", "Syntax error"},
      {"ECHO >", "Syntax error"},
  };
  for (const fault& f : faults) {
    SCOPED_TRACE(f.command);
    clear();
    // The exit code is 0 for each of these failures, so the message on the screen is what tells
    // them from a success.
    EXPECT_EQ(run(f.command), 0);
    EXPECT_TRUE(shows(f.message)) << screen();
  }
  // The refused commands must leave the files they named in place, such as the one copied onto
  // itself.
  EXPECT_TRUE(host_exists(c + "/HERE.TXT"));
  EXPECT_TRUE(host_exists(c + "/FULL/F.TXT"));
}

TEST_F(CommandTest, DriveChangeAndCurrentDirectoriesStayAfterTheCommand) {
  fs::create_directories(d + "/WORK");
  write_file(c + "/X.TXT", "x");
  run("D:");
  // Drives are numbered from 0, so D: is 3 and C: is 2.
  EXPECT_EQ(dos_getdrive(), 3);
  run("CD WORK");
  // With one name the copy goes to the current directory of the current drive, D:\WORK, which the
  // two commands before have set. C:X.TXT is taken from the current directory of C:.
  run("COPY C:X.TXT");
  EXPECT_EQ(read_file(d + "/WORK/X.TXT"), "x");
  clear();
  run("CD");
  EXPECT_TRUE(shows("D:\\WORK")) << screen();
  // With a drive alone, CD shows that drive's directory and does not change to it; D: stays
  // current until the next command.
  run("cd c:");
  EXPECT_TRUE(shows("C:\\")) << screen();
  run("c:");
  EXPECT_EQ(dos_getdrive(), 2);
}

TEST_F(CommandTest, CriticalErrorsAreAnsweredFailWithDosWords) {
  write_file(c + "/X.TXT", "x");
  // The write fails as a critical error. It is answered with fail without a key being asked for,
  // and the command still ends with 0.
  machine_protect('A', true);
  EXPECT_EQ(run("COPY X.TXT A:"), 0);
  EXPECT_TRUE(shows("Write protect error writing drive A")) << screen();
  EXPECT_FALSE(host_exists(a + "/X.TXT"));
  machine_eject('D');
  clear();
  run("DIR D:");
  EXPECT_TRUE(shows("Not ready reading drive D")) << screen();
  clear();
  run("D:");
  EXPECT_TRUE(shows("Not ready reading drive D")) << screen();
  EXPECT_EQ(dos_getdrive(), 2) << "a drive without a disk is not made current";
}

TEST_F(CommandTest, EchoVerSetAndPathUseTheirOwnEnvironmentCopy) {
  machine_set_env("PATH", "C:\\;C:\\DOS");
  run("ECHO Hello,  world ");
  EXPECT_TRUE(shows("Hello,  world")) << screen();
  clear();
  run("ECHO");
  EXPECT_TRUE(shows("ECHO is on"));
  clear();
  run("ECHO.");
  // A blank row shows that "ECHO." printed an empty line and not the state of ECHO.
  EXPECT_EQ(screen_row(0).substr(0, 5), "     ");
  run("VER");
  EXPECT_TRUE(shows("MS-DOS Version 5.00"));
  clear();
  run("PATH");
  EXPECT_TRUE(shows("PATH=C:\\;C:\\DOS")) << screen();
  run("SET INSTALLTEST=yes");
  // Clears the path in the command's own copy of the environment; the checks below read the
  // machine's, which still has the old value and no INSTALLTEST.
  run("PATH ;");
  EXPECT_STREQ(dos_getenv("PATH"), "C:\\;C:\\DOS") << "the installer's environment is not the child's";
  EXPECT_EQ(dos_getenv("INSTALLTEST"), nullptr);
  // Both lines are run by one command processor, so the second sees what the first has set. The
  // blank before ">" belongs to the command and not to the file name.
  write_file(c + "/ENV.BAT", "@SET INSTALLTEST=yes\r\n@SET > ENV.TXT\r\n");
  run("ENV");
  std::string env = read_file(c + "/ENV.TXT");
  for (const char* line : {"COMSPEC=C:\\COMMAND.COM\r\n", "PATH=C:\\;C:\\DOS\r\n", "INSTALLTEST=yes\r\n"}) {
    EXPECT_NE(env.find(line), std::string::npos) << line << env;
  }
}

TEST_F(CommandTest, DelOfAllFilesAsksFirst) {
  write_file(c + "/APP/A.TXT", "a");
  // The answer is typed ahead, because run() does not return before the question is answered. It
  // needs Enter as well.
  type_keys("n{Enter}");
  run("DEL APP");
  EXPECT_TRUE(shows("All files in directory will be deleted!\nAre you sure (Y/N)?n")) << screen();
  EXPECT_TRUE(host_exists(c + "/APP/A.TXT"));
  type_keys("y{Enter}");
  // A directory name alone and *.* in it mean the same set of files, so both forms ask. Yes
  // removes the files and leaves the directory.
  run("DEL APP\\*.*");
  EXPECT_FALSE(host_exists(c + "/APP/A.TXT"));
  EXPECT_TRUE(host_exists(c + "/APP"));
}

TEST_F(CommandTest, BatchFilesRunTheirLines) {
  write_file(c + "/SRC/A.TXT", "a");
  // "APP\nul" exists when the directory does, so MD runs here. The copy succeeds and GOTO jumps
  // over "not copied". In PART2, SHIFT moves APP from %1 to %0. TAG is not set, so %%%TAG%%% comes
  // out as one percent sign, nothing, and another: "%%". ECHO OFF holds in the called file too,
  // since its lines are not shown.
  write_file(c + "/SETUP.BAT",
             "@echo off\r\n"
             "rem copies %1 into %2\r\n"
             "if not exist %2\\nul md %2\r\n"
             "copy SRC\\%1 %2 > nul\r\n"
             "if exist %2\\%1 goto done\r\n"
             "echo not copied\r\n"
             ":done\r\n"
             "call part2 %2\r\n"
             "echo back in %0 with %%%TAG%%%\r\n"
             "for %%f in (SRC\\*.TXT) do type %%f\r\n");
  write_file(c + "/PART2.BAT", "echo in part two for %1\r\nshift\r\necho now %0\r\n");
  EXPECT_EQ(run("SET TAG=t") , 0);  // a child's SET is gone when it ends
  EXPECT_EQ(run("SETUP A.TXT APP"), 0);
  EXPECT_EQ(read_file(c + "/APP/A.TXT"), "a");
  std::string s = screen();
  EXPECT_EQ(s.find("not copied"), std::string::npos) << s;
  EXPECT_EQ(s.find("1 file(s) copied"), std::string::npos) << "sent to NUL";
  EXPECT_NE(s.find("in part two for APP\nnow APP\nback in SETUP with %%\na"), std::string::npos) << s;
}

TEST_F(CommandTest, BatchLinesAreEchoedWithThePromptUnlessEchoIsOff) {
  write_file(c + "/SHOW.BAT", "echo one\r\n@echo two\r\n");
  run("SHOW");
  // The first line appears with the prompt and then its output. The "@" keeps the second from
  // being shown, so only its output follows.
  EXPECT_NE(screen().find("C>echo one\none\ntwo"), std::string::npos) << screen();
}

TEST_F(CommandTest, CtrlBreakAsksWhetherToEndTheBatchJob) {
  write_file(c + "/LONG.BAT", "@echo off\r\necho one\r\npause\r\necho two\r\n");
  struct answer {
    std::string keys;  // typed after the break at the pause
    std::string shown;
    bool goes_on;      // the batch file goes on after the question
  };
  // Keys other than the two answers are passed over: in the second case "x" leaves no trace and
  // "N" lets the batch file go on to "two".
  const answer answers[] = {
      {"y", "one\nPress any key to continue . . .\n^C\nTerminate batch job (Y/N)? y\n", false},
      {"xN", "^C\nTerminate batch job (Y/N)? N\ntwo", true},
      {"", "^C\nTerminate batch job (Y/N)?", false},  // the keys ran out: Esc ends the job
  };
  for (const answer& a : answers) {
    SCOPED_TRACE(a.keys);
    clear();
    std::string keys = a.keys;
    bool broke = false;
    front_end fe;
    // Called when the machine waits for a key. The first call makes the break, the next types all
    // answer keys at once, and later ones return false, which means that no more keys will come.
    // It refers to variables of this pass of the loop, so each pass has to install its own.
    fe.wait_key = [&] {  // Ctrl-Break pressed at the pause, then the answer
      if (!broke) {
        broke = true;
        machine_raise_break();
        machine_type_key(0x1C0D);
        return true;
      }
      for (char k : keys) machine_type_key(uint8_t(k));
      // Noted before the keys are cleared; read afterwards, it would be false even when keys had
      // just been typed.
      bool any = !keys.empty();
      keys.clear();
      return any;
    };
    machine_set_front_end(fe);
    run("LONG");
    EXPECT_NE(screen().find(a.shown), std::string::npos) << screen();
    EXPECT_EQ(shows("two"), a.goes_on) << screen();
  }
}

TEST_F(CommandTest, NestedCommandProcessorsCountTowardsTheLimit) {
  // Each level is a command processor and its batch file: 16 of them.
  write_file(c + "/A.BAT", "@echo x>>C:\\LEVELS.TXT\r\n@command /c A\r\n@echo back>>C:\\LEVELS.TXT\r\n");
  run("A");
  std::string levels;
  for (int i = 0; i < 16; i++) levels += "x\r\n";
  EXPECT_EQ(read_file(c + "/LEVELS.TXT"), levels) << "no level goes on after the limit";
  EXPECT_TRUE(shows("Batch files nested too deeply (32 levels at most)")) << screen();
  // A FOR that CALLs on after the limit starts nothing more.
  write_file(c + "/F.BAT", "@echo f>>C:\\F.TXT\r\n@for %%n in (1 2 3) do call F\r\n");
  clear();
  run("F");
  // A run of F.BAT adds "f" and a line end, 3 bytes, so the size divided by 3 is the number of
  // runs. If each FOR went on to its next item after the limit, the calls would branch by three at
  // every level and the count would go far beyond 32.
  size_t runs = read_file(c + "/F.TXT").size() / 3;
  EXPECT_GE(runs, 1u);
  EXPECT_LE(runs, 32u);
  EXPECT_NE(screen().find("Batch files nested too deeply"), std::string::npos) << screen();
}

TEST_F(CommandTest, ProgramFilesAreFoundAsCommandComFindsThem) {
  // A batch file stands in for a program: found through the current
  // directory, then PATH, with .COM, .EXE, .BAT.
  write_file(c + "/BIN/TOOL.BAT", "@echo tool from bin\r\n");
  write_file(d + "/TOOL.BAT", "@echo tool from d\r\n");
  machine_set_env("PATH", "C:\\NOWHERE;D:\\;C:\\BIN");
  run("TOOL");
  EXPECT_TRUE(shows("tool from d")) << screen();
  clear();
  run("C:\\BIN\\TOOL");
  EXPECT_TRUE(shows("tool from bin")) << screen();
  clear();
  command_exec("C:\\BIN\\TOOL.BAT", "", false);
  EXPECT_TRUE(shows("tool from bin")) << screen();
  // A PATH entry on a drive without a disk is passed over; the critical
  // error it met is not the reason for a later command's failure.
  machine_eject('D');
  // With D: empty, the search for TOOL meets a drive that is not ready and goes on to C:\BIN. TYPE
  // then fails for a reason of its own and must say "File not found".
  write_file(c + "/TWO.BAT", "@CALL TOOL\r\n@TYPE NOFILE.TXT\r\n");
  clear();
  run("TWO");
  EXPECT_TRUE(shows("tool from bin\nFile not found - NOFILE.TXT")) << screen();
}

TEST_F(CommandTest, StartFailuresAreDosErrors) {
  struct start {
    const char* program;
    int error;
  };
  write_file(c + "/README.TXT", "x");
  // The DOS error numbers: 2 file not found, 3 path not found, 15 invalid drive, 11 invalid
  // format. README.TXT is there but is no program, which gives the last one.
  const start starts[] = {
      {"C:\\NOSUCH.COM", 2}, {"C:\\NODIR\\COMMAND.COM", 3}, {"Q:\\COMMAND.COM", 15}, {"C:\\README.TXT", 11},
  };
  for (const start& s : starts) {
    SCOPED_TRACE(s.program);
    // Cleared so that the number read below comes from this start and not from the one before.
    dos_errno = 0;
    EXPECT_EQ(command_exec(s.program, "/C ECHO x", false), -1);
    EXPECT_EQ(dos_errno, s.error);
  }
}

TEST_F(CommandTest, ReplacingEndsTheMachineWithTheStatus) {
  write_file(c + "/X.TXT", "x");
  try {
    // With true as the last argument the program takes the caller's place, so success does not
    // return: the machine ends, seen here as an exception with the command's status. Only a start
    // that failed returns, with -1.
    command_exec("C:\\COMMAND.COM", "/C COPY X.TXT Y.TXT", true);
    ADD_FAILURE() << "returned";
  } catch (const machine_exit_error& e) {
    EXPECT_EQ(e.status, 0);
  }
  EXPECT_TRUE(host_exists(c + "/Y.TXT"));
  EXPECT_EQ(command_exec("C:\\NOSUCH.EXE", "", true), -1) << "a failed start returns";
}

TEST_F(CommandTest, WithoutDosboxAProgramFailsAsAFailedStart) {
  write_file(c + "/PROG.COM", com_program("OUT.TXT", "x", 0));
  dosbox_set_program(t.path + "/no-dosbox");
  dos_errno = 0;
  // Started directly, the failure comes back as -1 with error 2. Through the command processor
  // below, the same failure is a message and exit code 0.
  EXPECT_EQ(command_exec("C:\\PROG.COM", "", false), -1);
  EXPECT_EQ(dos_errno, 2);
  EXPECT_TRUE(shows("DOSBox, which is not installed")) << screen();
  clear();
  EXPECT_EQ(run("PROG"), 0);
  EXPECT_TRUE(shows("not installed")) << screen();
  EXPECT_FALSE(host_exists(c + "/OUT.TXT"));
}

TEST_F(CommandTest, AProgramThatCannotRunInDosboxIsAFailedStart) {
  write_file(c + "/PROG.COM", com_program("OUT.TXT", "x", 0));
  dosbox_set_program("/bin/true");  // a DOSBox that ends at once, running nothing
  dos_errno = 0;
  EXPECT_EQ(command_exec("C:\\PROG.COM", "", false), -1);
  EXPECT_EQ(dos_errno, 2);
  EXPECT_TRUE(shows("Cannot run C:\\PROG.COM: DOSBox (/bin/true) did not run it.")) << screen();

  // With a user at the terminal DOSBox needs a display; without one the
  // user is told what to run later, and the terminal is left alone.
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  std::string saved_display = display ? display : "", saved_wayland = wayland ? wayland : "";
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  int suspended = 0;
  front_end fe;
  fe.suspend = [&suspended] { suspended++; };
  fe.resume = [] {};
  machine_set_front_end(fe);
  clear();
  dos_errno = 0;
  EXPECT_EQ(command_exec("C:\\PROG.COM", "/Q", false), -1);
  EXPECT_EQ(dos_errno, 5);
  EXPECT_EQ(suspended, 0);
  EXPECT_TRUE(shows_wrapped("DOSBox needs a display (DISPLAY or WAYLAND_DISPLAY)")) << screen();
  // Where a sandbox can be made, the line to run later makes the same one.
  if (dosbox_sandbox_fault().empty()) {
    dosbox_set_unconfined(false);
    clear();
    EXPECT_EQ(command_exec("C:\\PROG.COM", "/Q", false), -1);
    EXPECT_TRUE(shows_wrapped("bwrap --unshare-all --die-with-parent --new-session --ro-bind /usr /usr")) << screen();
    EXPECT_TRUE(shows_wrapped("--bind '" + fs::canonical(a).string() + "' /drive/A --bind '" +
                              fs::canonical(c).string() + "' /drive/C"))
        << screen();
    EXPECT_TRUE(shows_wrapped("-c 'mount A \"/drive/A\" -t floppy' -c 'mount C \"/drive/C\"'")) << screen();
    EXPECT_TRUE(shows_wrapped("-c 'config -securemode' -c 'C:' -c 'C:\\PROG.COM /Q'")) << screen();
    EXPECT_FALSE(shows_wrapped("unconfined")) << screen();
  }
  // Unconfined, the line mounts the host directories and says what it is.
  dosbox_set_unconfined(true);
  clear();
  EXPECT_EQ(command_exec("C:\\PROG.COM", "/Q", false), -1);
  EXPECT_TRUE(shows_wrapped("dosbox -c 'mount A \"" + fs::canonical(a).string() + "\" -t floppy' -c 'mount C \"" +
                            fs::canonical(c).string() + "\"'"))
      << screen();
  EXPECT_TRUE(shows_wrapped("-c 'config -securemode' -c 'C:' -c 'C:\\PROG.COM /Q'")) << screen();
  EXPECT_TRUE(shows_wrapped("(DOSBox there is unconfined, as --unconfined-dosbox asks: it can open any file you can.)"))
      << screen();
  // The line is pasted into a shell: a quote in the script's text stays text.
  clear();
  EXPECT_EQ(command_exec("C:\\PROG.COM", "/Q'; touch X; '", false), -1);
  EXPECT_TRUE(shows_wrapped("-c 'C:\\PROG.COM /Q'\\''; touch X; '\\'''")) << screen();
  if (display) setenv("DISPLAY", saved_display.c_str(), 1);
  if (wayland) setenv("WAYLAND_DISPLAY", saved_wayland.c_str(), 1);
}

// DOSBox opens whatever a mounted directory holds and follows every link:
// a disk with anything that leads out of it is not handed over at all.
TEST_F(CommandTest, ADiskWithALinkOutIsNotHandedToDosbox) {
  write_file(c + "/PROG.COM", com_program("OUT.TXT", "x", 0));
  write_file(t.path + "/secret.txt", "host file");
  fs::create_directories(c + "/APP");
  write_file(c + "/APP/IN.TXT", "inside");
  fs::create_symlink(c + "/APP/IN.TXT", c + "/APP/LINK.TXT");  // stays inside: fine
  dosbox_set_program("/bin/true");  // gets as far as starting DOSBox, which runs nothing
  struct hostile {
    const char* name;
    std::string entry;  // under d/
    // A plain function pointer, so the lambdas can capture nothing; the host directory outside the
    // disk is handed in as the second argument.
    void (*make)(const std::string& at, const std::string& outside);
  };
  const hostile cases[] = {
      {"link to a host file", "SECRET.TXT", [](const std::string& at, const std::string& o) { fs::create_symlink(o + "/secret.txt", at); }},
      {"link to a host directory", "DIR/ETC", [](const std::string& at, const std::string&) { fs::create_symlink("/etc", at); }},
      {"link to a device", "ZERO", [](const std::string& at, const std::string&) { fs::create_symlink("/dev/zero", at); }},
      {"dangling link", "GONE", [](const std::string& at, const std::string& o) { fs::create_symlink(o + "/none", at); }},
      {"FIFO", "PIPE", [](const std::string& at, const std::string&) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); }},
  };
  for (const hostile& h : cases) {
    SCOPED_TRACE(h.name);
    clear();
    // D: holds just the one entry in each case. The program is on C:, so this also shows that
    // every mounted disk is looked at and not only the program's own. The parent directory is made
    // for entries such as DIR/ETC.
    fs::remove_all(d);
    fs::create_directories(fs::path(d + "/" + h.entry).parent_path());
    h.make(d + "/" + h.entry, t.path);
    dos_errno = 0;
    EXPECT_EQ(command_exec("C:\\PROG.COM", "", false), -1);
    // Error 5 tells this refusal from the 2 given when DOSBox was started but did not run the
    // program.
    EXPECT_EQ(dos_errno, 5);
    EXPECT_TRUE(shows_wrapped("Cannot run C:\\PROG.COM: the disk in drive D: holds " + h.entry +
                              ", a link that leads out of the disk or a file that is no regular file"))
        << screen();
  }
  // With D: empty again, C: still holds its inner link. The message now comes from the DOSBox
  // start itself, so that link did not stop the disks from being handed over.
  fs::remove_all(d);
  fs::create_directories(d);
  clear();
  EXPECT_EQ(command_exec("C:\\PROG.COM", "", false), -1);
  EXPECT_TRUE(shows("DOSBox (/bin/true) did not run it")) << "links inside a disk are no reason\n" << screen();
}

// What the program's run leaves in the results directory is taken only as
// a plain exit code; anything else means it did not run.  A stand-in
// DOSBox writes each hostile form there.
TEST_F(CommandTest, OnlyAPlainExitCodeIsTakenBack) {
  write_file(c + "/PROG.COM", com_program("OUT.TXT", "x", 0));
  struct result {
    const char* name;
    std::string make;  // shell commands run in the results directory
    int code;          // what the start gives
  };
  // EL.TXT carries the exit code and OUT.TXT the output. Blanks and a line end after the number
  // are accepted, so "42 " gives 42. 256 is beyond a DOS exit code, and "0007" is refused for its
  // four digits although its value would fit.
  const result results[] = {
      {"a plain code", "printf '42 \\r\\n' > EL.TXT; printf 'said hi' > OUT.TXT", 42},
      {"trailing text", "printf '4 2\\r\\n' > EL.TXT", -1},
      {"out of range", "printf '256\\r\\n' > EL.TXT", -1},
      {"too many digits", "printf '0007' > EL.TXT", -1},
      {"empty", ": > EL.TXT", -1},
      {"a link", "printf '5' > ../X; ln -s ../X EL.TXT", -1},
      {"a FIFO", "mkfifo EL.TXT", -1},
      {"a directory", "mkdir EL.TXT", -1},
  };
  std::string fake = t.path + "/fake-dosbox";
  for (const result& r : results) {
    SCOPED_TRACE(r.name);
    // -conf DIR/dosbox.conf: the results directory is DIR/io.
    write_file(fake, "#!/bin/sh\ncd \"$(dirname \"$2\")/io\" || exit 1\n" + r.make + "\n");
    // The script has to be executable by its owner before it can be started in place of DOSBox.
    fs::permissions(fake, fs::perms::owner_all);
    dosbox_set_program(fake);
    clear();
    EXPECT_EQ(command_exec("C:\\PROG.COM", "", false), r.code);
    // A refused result is reported as a program that did not run, whatever the script's own exit
    // status was.
    if (r.code < 0) {
      EXPECT_TRUE(shows_wrapped("did not run it")) << screen();
    } else {
      EXPECT_TRUE(shows("said hi")) << screen();
    }
  }
  // The captured output comes back up to its bound, and the cut is told.
  write_file(fake, "#!/bin/sh\ncd \"$(dirname \"$2\")/io\" || exit 1\nhead -c 5000000 /dev/zero > OUT.TXT\n"
                   "printf 0 > EL.TXT\n");
  // Calls dosbox_exec directly, to get the captured output as a string. The script writes
  // 5,000,000 bytes; 4 MB is 4,194,304, so the last 805,696 are dropped while the exit code 0
  // still counts.
  dosbox_job job;
  job.line = "C:\\PROG.COM";
  std::string output;
  clear();
  EXPECT_EQ(dosbox_exec(job, &output), 0);
  EXPECT_EQ(output.size(), size_t(4) << 20);
  EXPECT_TRUE(shows("(the output of C:\\PROG.COM was cut at 4 MB)")) << screen();
  // A command line with a line break in it is never handed over.
  job.line = "C:\\PROG.COM\r\nMOUNT E /";
  clear();
  EXPECT_EQ(dosbox_exec(job, nullptr), -1);
  EXPECT_TRUE(shows("Cannot run a command line that holds a line break.")) << screen();
}

// DOSBox can be told from inside to open serial ports over TCP or an IPX
// tunnel: it runs in a network namespace that is not the host's.
TEST_F(CommandTest, DosboxRunsWithoutTheHostsNetwork) {
  write_file(c + "/PROG.COM", com_program("OUT.TXT", "x", 0));
  std::string fake = t.path + "/fake-dosbox";
  // The link names the network namespace of the process that reads it, in the form net:[number].
  // The script reports its own, and the test compares it with the one the test runs in.
  write_file(fake, "#!/bin/sh\ncd \"$(dirname \"$2\")/io\" || exit 1\n"
                   "readlink /proc/self/ns/net > OUT.TXT; printf 0 > EL.TXT\n");
  fs::permissions(fake, fs::perms::owner_all);
  dosbox_set_program(fake);
  dosbox_job job;
  job.line = "C:\\PROG.COM";
  std::string output;
  ASSERT_EQ(dosbox_exec(job, &output), 0) << screen();
  std::string host = fs::read_symlink("/proc/self/ns/net").string();
  // An empty output would also not contain the host's name, so the output must hold something, and
  // something of the right form, for the comparison to mean anything.
  ASSERT_FALSE(output.empty());
  EXPECT_EQ(output.find(host), std::string::npos) << output;
  EXPECT_NE(output.find("net:["), std::string::npos) << output;
}

// The sandbox: a stand-in DOSBox looks around in it.  Of the host it sees
// /usr and the libraries' links, the time zone, the drives at /drive/X,
// the run's private directory and the DOSBox program itself (bound at its
// host path, being outside /usr); it can write only to the drives whose tab is
// off and to the private directory, never to its runner.
TEST_F(CommandTest, TheSandboxHoldsOnlyWhatDosboxIsGiven) {
  std::string why = dosbox_sandbox_fault();
  if (!why.empty()) GTEST_SKIP() << "no sandbox can be made here: " << why;
  dosbox_set_unconfined(false);
  write_file(t.path + "/secret.txt", "host file");
  write_file(a + "/ON_A.TXT", "on a");
  machine_protect('A', true);
  fake_dosbox("{ echo \"top: $(ls -A / | tr '\\n' ' ')\"\n"
              "echo \"etc: $(ls -A /etc | tr '\\n' ' ')\"\n"
              "echo \"drives: $(ls /drive | tr '\\n' ' ')\"\n"
              "echo \"a: $(cat /drive/A/ON_A.TXT)\"\n"
              "echo \"host: $(cat '" + t.path + "/secret.txt' 2>&1 || :)\"\n"
              "echo \"tests: $(ls -A '" + t.path + "' 2>&1 || :)\"\n"
              "for p in /x /usr/x /tmp/x /dev/x /etc/x /private/run/x /drive/A/x /drive/C/x /drive/D/x /private/io/x; do\n"
              "  touch $p 2>/dev/null && echo \"writable: $p\"\n"
              "done\n"
              "} > OUT.TXT 2>&1; printf 0 > EL.TXT");
  dosbox_job job;
  job.line = "C:\\PROG.COM";
  std::string output;
  ASSERT_EQ(dosbox_exec(job, &output), 0) << screen();
  std::vector<std::string> lines = lines_of(output);
  ASSERT_EQ(lines.size(), 9u) << output;
  std::vector<std::string> top;
  for (size_t at = 5; at < lines[0].size();) {
    size_t end = lines[0].find(' ', at);
    if (end == std::string::npos) end = lines[0].size();
    if (end > at) top.push_back(lines[0].substr(at, end - at));
    at = end + 1;
  }
  const std::vector<std::string> allowed = {"bin", "sbin", "lib", "lib32", "lib64", "libx32", "usr",
                                            "etc", "proc", "dev", "tmp", "drive", "private"};
  for (const std::string& entry : top)
    EXPECT_NE(std::find(allowed.begin(), allowed.end(), entry), allowed.end()) << entry << "\n" << output;
  for (const char* needed : {"usr", "drive", "private", "proc", "dev", "tmp"})
    EXPECT_NE(std::find(top.begin(), top.end(), needed), top.end()) << needed << "\n" << output;
  EXPECT_TRUE(lines[1] == "etc: " || lines[1] == "etc: localtime ") << output;
  EXPECT_EQ(lines[2], "drives: A C D ");
  EXPECT_EQ(lines[3], "a: on a");
  EXPECT_NE(lines[4].find("No such file or directory"), std::string::npos) << output;
  EXPECT_EQ(lines[5], "tests: fake-dosbox") << "of the tests' directory only the DOSBox bound in";
  EXPECT_EQ(lines[6], "writable: /drive/C/x");
  EXPECT_EQ(lines[7], "writable: /drive/D/x");
  EXPECT_EQ(lines[8], "writable: /private/io/x");
  EXPECT_FALSE(host_exists(a + "/x"));
  EXPECT_TRUE(host_exists(c + "/x"));
}

// Nothing the installer holds open reaches the program: its logs (opened
// without close-on-exec, as streams are) and the media's directories are
// closed before DOSBox starts, in the sandbox and out of it.
TEST_F(CommandTest, TheProgramGetsNoDescriptorOfTheInstallers) {
  std::string held = t.path + "/held-log.txt";
  FILE* log = std::fopen(held.c_str(), "w");
  ASSERT_NE(log, nullptr);
  fake_dosbox("{ for f in /proc/$$/fd/*; do echo \"$f $(readlink $f)\"; done; } > OUT.TXT 2>&1; printf 0 > EL.TXT");
  for (bool unconfined : {false, true}) {
    SCOPED_TRACE(unconfined ? "unconfined" : "in the sandbox");
    if (!unconfined && !dosbox_sandbox_fault().empty()) continue;
    dosbox_set_unconfined(unconfined);
    dosbox_job job;
    job.line = "C:\\PROG.COM";
    std::string output;
    ASSERT_EQ(dosbox_exec(job, &output), 0) << screen();
    EXPECT_EQ(output.find("held-log"), std::string::npos) << output;
  }
  dosbox_set_unconfined(false);
  std::fclose(log);
}

// Without a sandbox no program starts: bubblewrap missing, or one that
// cannot make a sandbox here (tried once); the option to run unconfined
// starts it.
TEST_F(CommandTest, WithoutASandboxNoProgramStarts) {
  write_file(c + "/PROG.COM", com_program("OUT.TXT", "x", 0));
  std::string started = t.path + "/started", probes = t.path + "/probes";
  fake_dosbox("touch '" + started + "'; printf 0 > EL.TXT");
  std::string failing = t.path + "/failing-bwrap";
  write_file(failing, "#!/bin/sh\necho tried >> '" + probes +
                          "'\necho 'bwrap: No permissions to create a new namespace' >&2\nexit 1\n");
  fs::permissions(failing, fs::perms::owner_all);
  struct no_box {
    const char* name;
    std::string bwrap;
    std::string says;
  };
  const no_box cases[] = {
      {"not installed", t.path + "/no-bwrap",
       "Cannot run C:\\PROG.COM: DOSBox runs only in a sandbox, and bubblewrap (bwrap) is not installed (on Debian "
       "and Ubuntu: sudo apt-get install bubblewrap). The host option --unconfined-dosbox runs it without one"},
      {"cannot make one", failing,
       "Cannot run C:\\PROG.COM: DOSBox runs only in a sandbox, and bubblewrap (" + failing +
           ") cannot make one here: bwrap: No permissions to create a new namespace."},
  };
  for (const no_box& k : cases) {
    SCOPED_TRACE(k.name);
    dosbox_set_sandbox(k.bwrap);
    dosbox_set_unconfined(false);
    for (int i = 0; i < 2; i++) {
      clear();
      dos_errno = 0;
      EXPECT_EQ(command_exec("C:\\PROG.COM", "", false), -1);
      EXPECT_EQ(dos_errno, 2);
      EXPECT_TRUE(shows_wrapped(k.says)) << screen();
    }
    EXPECT_FALSE(host_exists(started));
    dosbox_set_unconfined(true);
    EXPECT_EQ(command_exec("C:\\PROG.COM", "", false), 0) << screen();
    EXPECT_TRUE(host_exists(started));
    fs::remove(started);
  }
  EXPECT_EQ(read_file(probes), "tried\n") << "the probe is made once";
}

// Every file DOSBox writes is bounded at the source by the largest file a
// writable drive can take (at least 5 MB), and its own directory (output,
// log, the io drive) at 8 MB in 256 entries; a run past either is stopped
// and counts as not started.  A file on a drive may be as large as the
// drive allows.  The bounds hold with and without the sandbox.
TEST_F(CommandTest, WhatDosboxWritesIsBounded) {
  struct bound {
    const char* name;
    bool capped;       // every writable drive has a capacity of 1.44 MB
    std::string body;  // the stand-in DOSBox's work; C is where it finds C:
    std::string says;  // "" when the run ends well
  };
  const bound bounds[] = {
      {"output past 8 MB", false, "exec head -c 20000000 /dev/zero > OUT.TXT",
       "DOSBox was stopped: C:\\PROG.COM left more than 8 MB of output and files in DOSBox's own directory."},
      {"files on the io drive", false, "i=0; while [ $i -lt 300 ]; do : > F$i; i=$((i+1)); done; printf 0 > EL.TXT",
       "DOSBox was stopped: C:\\PROG.COM left more than 8 MB of output and files in DOSBox's own directory."},
      {"a file past the largest a drive can take", true, "exec head -c 20000000 /dev/zero > OUT.TXT",
       "DOSBox was stopped: C:\\PROG.COM wrote a file past 5 MB, the most any file of this run may take."},
      {"a large file on a drive without a capacity", false,
       "head -c 12000000 /dev/zero > \"$C/BIG.BIN\" && printf 0 > EL.TXT", ""},
  };
  std::vector<bool> modes = {true};
  if (dosbox_sandbox_fault().empty()) modes.push_back(false);
  for (bool unconfined : modes) {
    for (const bound& b : bounds) {
      SCOPED_TRACE(std::string(b.name) + (unconfined ? ", unconfined" : ", in the sandbox"));
      pc_reset();
      machine_add_medium('A', medium{a, 0, true});
      machine_add_medium('C', medium{c, b.capped ? 1474560u : 0u});
      machine_set_current('C', "\\");
      dosbox_set_unconfined(unconfined);
      fs::remove(c + "/BIG.BIN");
      fake_dosbox("C='" + (unconfined ? fs::canonical(c).string() : std::string("/drive/C")) + "'\n" + b.body);
      clear();
      dosbox_job job;
      job.line = "C:\\PROG.COM";
      std::string output;
      dos_errno = 0;
      if (b.says.empty()) {
        EXPECT_EQ(dosbox_exec(job, &output), 0) << screen();
        EXPECT_EQ(fs::file_size(c + "/BIG.BIN"), 12000000u);
      } else {
        EXPECT_EQ(dosbox_exec(job, &output), -1);
        EXPECT_EQ(dos_errno, 2);
        EXPECT_TRUE(shows_wrapped(b.says)) << screen();
      }
    }
  }
}

// The look through the disks before DOSBox starts counts a directory it
// cannot list as one that may hold a link out.  As root, which reads any
// directory, the test first gives up that power (its effective capability
// to pass over permissions), then takes it back.
struct dac_power {
  bool dropped = false;
  __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  bool drop() {
    if (syscall(SYS_capget, &head, data) != 0) return false;
    __user_cap_data_struct less[2] = {data[0], data[1]};
    less[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    dropped = syscall(SYS_capset, &head, less) == 0;
    return dropped;
  }
  ~dac_power() {
    if (dropped) syscall(SYS_capset, &head, data);
  }
};

TEST_F(CommandTest, ADirectoryTheLookCannotListKeepsTheDiskFromDosbox) {
  write_file(c + "/PROG.COM", com_program("OUT.TXT", "x", 0));
  write_file(t.path + "/secret.txt", "host file");
  fs::create_directories(d + "/LOCKED");
  fs::create_symlink(t.path + "/secret.txt", d + "/LOCKED/SECRET.TXT");
  chmod((d + "/LOCKED").c_str(), 0300);
  dosbox_set_program("/bin/true");
  dac_power power;
  if (geteuid() == 0 && !power.drop()) {
    chmod((d + "/LOCKED").c_str(), 0700);
    GTEST_SKIP() << "root cannot give up reading every directory here (capset refused)";
  }
  ASSERT_EQ(opendir((d + "/LOCKED").c_str()), nullptr) << "the directory can still be listed";
  dos_errno = 0;
  EXPECT_EQ(command_exec("C:\\PROG.COM", "", false), -1);
  EXPECT_EQ(dos_errno, 5);
  EXPECT_TRUE(shows_wrapped("Cannot run C:\\PROG.COM: the disk in drive D: holds LOCKED, a directory that cannot be "
                            "looked into; DOSBox would open it."))
      << screen();
  chmod((d + "/LOCKED").c_str(), 0700);
}

// A disk with no host directory to give (here: its directory is gone) keeps
// the program from starting; a drive without a disk is not mounted at all.
TEST_F(CommandTest, ADiskDosboxCannotBeGivenKeepsTheProgramFromStarting) {
  write_file(c + "/PROG.COM", com_program("OUT.TXT", "x", 0));
  fake_dosbox("printf 0 > EL.TXT");
  machine_add_medium('E', medium{t.path + "/gone"});
  dos_errno = 0;
  EXPECT_EQ(command_exec("C:\\PROG.COM", "", false), -1);
  EXPECT_EQ(dos_errno, 5);
  EXPECT_TRUE(shows_wrapped("Cannot run C:\\PROG.COM: the disk in drive E: has no host directory, and DOSBox can be "
                            "given only directories."))
      << screen();
  machine_eject('E');
  EXPECT_EQ(command_exec("C:\\PROG.COM", "", false), 0) << screen();
}

// With a user at the terminal the sandbox holds the X display too: its
// socket directory and the user's authority file (read-only), and the
// host's network only for a display reached over TCP.
TEST_F(CommandTest, AnAttendedRunIsGivenTheXDisplay) {
  std::string why = dosbox_sandbox_fault();
  if (!why.empty()) GTEST_SKIP() << "no sandbox can be made here: " << why;
  dosbox_set_unconfined(false);
  write_file(t.path + "/xauth", "cookie");
  const char* names[] = {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY"};
  std::vector<std::pair<bool, std::string>> saved;
  for (const char* n : names) saved.push_back({std::getenv(n) != nullptr, std::getenv(n) ? std::getenv(n) : ""});
  unsetenv("WAYLAND_DISPLAY");
  setenv("XAUTHORITY", (t.path + "/xauth").c_str(), 1);
  front_end fe;
  fe.suspend = [] {};
  fe.resume = [] {};
  machine_set_front_end(fe);
  fake_dosbox("echo \"$XAUTHORITY $(cat \"$XAUTHORITY\") $(readlink /proc/self/ns/net)\" > OUT.TXT; printf 0 > EL.TXT");
  std::string host = fs::read_symlink("/proc/self/ns/net").string();
  for (const char* display : {":5", "elsewhere:5"}) {
    SCOPED_TRACE(display);
    setenv("DISPLAY", display, 1);
    dosbox_job job;
    job.line = "C:\\PROG.COM";
    job.capture = true;
    std::string output;
    ASSERT_EQ(dosbox_exec(job, &output), 0) << screen();
    EXPECT_EQ(output.rfind("/xauthority cookie net:[", 0), 0u) << output;
    EXPECT_EQ(output.find(host) != std::string::npos, display[0] != ':') << output;
  }
  for (size_t i = 0; i < saved.size(); i++) {
    if (saved[i].first) setenv(names[i], saved[i].second.c_str(), 1);
    else unsetenv(names[i]);
  }
}

TEST_F(CommandTest, ConfigurationMountsEveryDriveAtItsLetter) {
  medium floppy{t.sub("f"), 1474560, false};
  machine_add_medium('B', floppy);
  machine_protect('A', true);
  machine_add_medium('E', medium{t.path + "/empty-changer"});
  machine_eject('E');
  auto canon = [](const std::string& p) { return fs::canonical(p).string(); };
  // Unconfined DOSBox mounts the host directories; in the sandbox it finds
  // them at /drive/X, and the private directory at /private.
  struct form {
    bool sandboxed;
    std::string a, b, c, dir;  // where DOSBox finds A:, B:, C: and the private directory
  };
  const form forms[] = {{false, canon(a), canon(t.path + "/f"), canon(c), "/tmp/private"},
                        {true, "/drive/A", "/drive/B", "/drive/C", "/private"}};
  for (const form& f : forms) {
    SCOPED_TRACE(f.sandboxed ? "sandboxed" : "unconfined");
    std::string conf = dosbox_config("/tmp/private", 'Y', 'X', true, f.sandboxed);
    EXPECT_NE(conf.find("mount A \"" + f.a + "\" -t cdrom"), std::string::npos) << conf;
    EXPECT_NE(conf.find("mount B \"" + f.b + "\" -t floppy -freesize 1440"), std::string::npos) << conf;
    EXPECT_NE(conf.find("mount C \"" + f.c + "\" >NUL\n"), std::string::npos) << conf;
    EXPECT_EQ(conf.find("mount E"), std::string::npos) << "no disk in the drive";
    EXPECT_NE(conf.find("mapperfile=" + f.dir + "/mapper.map\n"), std::string::npos) << conf;
    // Of the private directory only io/ and run/ (read-only: a CD-ROM, or
    // in the sandbox bound so) are drives; the lock comes after the last
    // mount and before the runner.
    std::string last = "mount X \"" + f.dir + "/run\"" + (f.sandboxed ? "" : " -t cdrom") + " >NUL\n";
    size_t io = conf.find("mount Y \"" + f.dir + "/io\" >NUL\n"), run = conf.find(last);
    ASSERT_NE(io, std::string::npos) << conf;
    ASSERT_GT(run, io) << conf;
    EXPECT_EQ(conf.rfind("mount "), run) << "no mount after the lock";
    EXPECT_NE(conf.find(last + "config -securemode >NUL\ncall X:\\RUN.BAT\nexit\n"), std::string::npos) << conf;
  }
}

// ---- With DOSBox installed -----------------------------------------------------------------

struct DosboxTest : CommandTest {
  void SetUp() override {
    // The drives have to exist before MAKE.COM can be written to C:. The skip returns from SetUp
    // at once and the test body is then not run, so a host without DOSBox reports these tests as
    // skipped.
    CommandTest::SetUp();
    if (!dosbox_available()) GTEST_SKIP() << missing_tool("dosbox");
    fs::create_directories(c + "/APP");
    write_file(c + "/APP/MAKE.COM", com_program("MADE.TXT", "made by DOS\r\n", 7));
  }
};

TEST_F(DosboxTest, ProgramRunsOnTheMappedDrivesAndGivesItsExitCode) {
  // The program creates its file by a bare name, so the file lands in \APP only if the current
  // directory is carried over into DOSBox.
  machine_set_current('C', "\\APP");
  EXPECT_EQ(command_exec("C:\\APP\\MAKE.COM", "", false), 7);
  EXPECT_EQ(read_file(c + "/APP/MADE.TXT"), "made by DOS\r\n") << "created in the current directory";
  EXPECT_TRUE(shows("made by DOS")) << "its output on the screen\n" << screen();
}

TEST_F(DosboxTest, ProgramsFromCommandLinesAndBatchFiles) {
  machine_set_env("PATH", "C:\\APP");
  // IF ERRORLEVEL 7 holds for 7 and above, and MAKE.COM ends with 7. The redirection to NUL must
  // hide the program's output without losing its exit code, which is also what GO itself returns.
  write_file(d + "/GO.BAT", "@echo off\r\nmake > nul\r\nif errorlevel 7 echo level seven\r\n");
  machine_set_current('D', "\\");
  // The drive change outlasts its command, so GO is found on D: and MAKE, which is not there,
  // through PATH. MADE.TXT is created on D:, the current drive, and not beside the program.
  EXPECT_EQ(run("D:"), 0);
  EXPECT_EQ(run("GO"), 7);
  EXPECT_EQ(read_file(d + "/MADE.TXT"), "made by DOS\r\n");
  EXPECT_TRUE(shows("level seven")) << screen();
  EXPECT_FALSE(shows("made by DOS")) << "sent to NUL";
}

// A write-protected disk is a read-only drive in DOSBox (a CD-ROM, and in
// the sandbox bound read-only): the program runs, and what it would make
// there is not made.
TEST_F(DosboxTest, AWriteProtectedDiskStaysAsItIs) {
  std::string why = dosbox_sandbox_fault();
  if (!why.empty()) GTEST_SKIP() << "no sandbox can be made here: " << why;
  dosbox_set_unconfined(false);
  machine_protect('D', true);
  machine_set_current('D', "\\");
  EXPECT_EQ(command_exec("C:\\APP\\MAKE.COM", "", false), 255) << "the file cannot be made\n" << screen();
  EXPECT_TRUE(fs::is_empty(d));
  machine_set_current('C', "\\APP");
  EXPECT_EQ(command_exec("C:\\APP\\MAKE.COM", "", false), 7) << screen();
  EXPECT_EQ(read_file(c + "/APP/MADE.TXT"), "made by DOS\r\n");
}

}  // namespace
