// command_test.cpp - @SYSTEM and @EXECUTE at the end of a real run: the
// PC's command processor on the installed disk, the failures with the
// installer's own messages, and a small DOS program in DOSBox.
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>

#include "install_run.h"
#include "dosbox.h"

// A test that needs DOSBox in its sandbox skips, saying why, where either
// cannot be had.
#define SKIP_WITHOUT_SANDBOXED_DOSBOX()                                         \
  do {                                                                          \
    if (!dosbox_available()) GTEST_SKIP() << missing_tool("dosbox");            \
    std::string no_box = dosbox_sandbox_fault();                                \
    if (!no_box.empty()) GTEST_SKIP() << "no sandbox can be made here: " << no_box; \
  } while (0)

namespace {

// A .COM program: creates `file`, writes `text` to it and to standard
// output, and exits with `code` (255 when the file cannot be made).
std::string com_program(const std::string& file, const std::string& text, uint8_t code) {
  uint16_t name_at = 0x100 + 50, text_at = uint16_t(name_at + file.size() + 1), len = uint16_t(text.size());
  auto w = [](uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; };
  std::string p;
  p += "\xB4\x3C\x31\xC9\xBA" + w(name_at) + "\xCD\x21\x72\x22";  // create; jc fail
  p += "\x89\xC3\xB4\x40\xB9" + w(len) + "\xBA" + w(text_at) + "\xCD\x21";  // write to it
  p += "\xB4\x3E\xCD\x21";                                               // close
  p += std::string("\xB4\x40\xBB\x01\x00", 5) + "\xB9" + w(len) + "\xBA" + w(text_at) + "\xCD\x21";  // to stdout
  p += std::string("\xB8") + char(code) + "\x4C\xCD\x21";  // exit with the code
  p += "\xB8\xFF\x4C\xCD\x21";                              // fail: exit 255
  p += file + '\0' + text;
  return p;
}

struct finish_commands : install_run {
  void SetUp() override {
    dir("d1");
    source("d1/README.TXT", "Thank you for installing.\r\n");
    source("d1/DOCS/A.TXT", "doc a\r\n");
    source("d1/DOCS/B.TXT", "doc b\r\n");
    source("d1/DOCS/C.DOC", "doc c\r\n");
    source("d1/MAKE.COM", com_program("MADE.TXT", "made by DOS\r\n", 7));
    pack({"diskid", "@d1", "Prod", "1.0", "Disk 1"});
    drive('A', "d1");
    drive('C', "c");
  }
  void script(const std::string& finish) {
    write_file(path("d1/INSTALL.DAT"),
               "@DefineProject @Name = \"Prod\" @Version = \"1.0\" @OutDrive = C @SubDir = \"\\\\APP\"\n"
               "@EndProject\n"
               "@DefineDisk @Label = \"Disk 1\" @File README.TXT @File MAKE.COM @EndDisk\n"
               "@FINISH\n" + finish + "@ENDFINISH\n");
  }
};

TEST_F(finish_commands, InternalCommandsWorkOnTheInstalledDisk) {
  script("@SYSTEM \"MD C:\\\\APP\\\\DOCS\"\n"
         "@SYSTEM \"COPY A:\\\\DOCS\\\\*.TXT C:\\\\APP\\\\DOCS\"\n"
         "@SYSTEM \"TYPE C:\\\\APP\\\\README.TXT\"\n"
         "@SYSTEM \"DEL C:\\\\APP\\\\DOCS\\\\B.*\"\n"
         "@CHDRIVE C\n"
         "@SYSTEM \"CD \\\\APP\"\n"
         "@SYSTEM \"COPY README.TXT DOCS\\\\README.BAK\"\n"
         "@SYSTEM \"TYPE NOFILE.TXT\"\n"
         "end of the commands\n"
         "@PAUSE\n");
  EXPECT_EQ(run("x{Enter}xx"), 1);
  EXPECT_EQ(read_file(path("c/APP/DOCS/A.TXT")), "doc a\r\n");
  EXPECT_FALSE(host_exists(path("c/APP/DOCS/B.TXT")));
  EXPECT_FALSE(host_exists(path("c/APP/DOCS/C.DOC")));
  EXPECT_EQ(read_file(path("c/APP/DOCS/README.BAK")), "Thank you for installing.\r\n");
  int pause = find("end of the commands");
  ASSERT_GE(pause, 0) << all();
  const screen_shot& s = shots[size_t(pause)];
  EXPECT_TRUE(s.shows("A:\\DOCS\\A.TXT\nA:\\DOCS\\B.TXT\n        2 file(s) copied")) << s.text;
  EXPECT_TRUE(s.shows("Thank you for installing.")) << s.text;
  EXPECT_TRUE(s.shows("        1 file(s) copied")) << s.text;
  EXPECT_TRUE(s.shows("File not found - NOFILE.TXT")) << s.text;
  EXPECT_GT(find("Installation complete.  No fatal error detected.", pause), pause);
}

TEST_F(finish_commands, CommandsThatCannotBeHandedOverAreFatal) {
  struct fault {
    const char* name;
    std::string comspec;  // host COMSPEC, or "" for the machine's own
    std::string command;
  };
  // 123 characters of command once the script's escapes are read: "ECHO ",
  // 107 x, ">C:\OUT.TXT"; one x more is too long for a DOS command tail.
  std::string fits = "ECHO " + std::string(107, 'x') + ">C:\\\\OUT.TXT";
  const fault faults[] = {
      {"no command processor", "C:\\NOSUCH\\COMMAND.COM", "ECHO hi"},
      {"124 characters", "", "ECHO " + std::string(108, 'x') + ">C:\\\\OUT.TXT"},
  };
  for (const fault& f : faults) {
    SCOPED_TRACE(f.name);
    script("@SYSTEM \"" + f.command + "\"\nafter the command\n");
    std::unique_ptr<host_var> comspec;
    if (!f.comspec.empty()) comspec = std::make_unique<host_var>("COMSPEC", f.comspec);
    EXPECT_EQ(run("x{Enter}x"), 1);
    EXPECT_TRUE(any("Unable to execute @System command")) << all();
    EXPECT_FALSE(any("after the command"));
    EXPECT_FALSE(host_exists(path("c/OUT.TXT")));
  }
  script("@SYSTEM \"" + fits + "\"\n");
  EXPECT_EQ(run("x{Enter}x"), 1);
  EXPECT_EQ(read_file(path("c/OUT.TXT")), std::string(107, 'x') + "\r\n") << "123 characters still run\n" << all();
  EXPECT_TRUE(any("Installation complete.  No fatal error detected."));
}

TEST_F(finish_commands, MissingProgramsLetTheBlockGoOn) {
  script("@SYSTEM \"NOSUCH /Q\"\n"
         "@EXECUTE \"NOSUCH\", \"/Q\"\n"
         "still here\n"
         "@PAUSE\n");
  EXPECT_EQ(run("x{Enter}{Esc}xx"), 1);
  int still = find("still here");
  ASSERT_GE(still, 0) << all();
  EXPECT_TRUE(shots[size_t(still)].shows("Bad command or file name")) << shots[size_t(still)].text;
  EXPECT_GT(find("Installation complete.  No fatal error detected.", still), still);
}

TEST_F(finish_commands, ProgramsRunInDosboxOnTheMappedDrives) {
  SKIP_WITHOUT_SANDBOXED_DOSBOX();
  script("@SYSTEM \"C:\\\\APP\\\\MAKE\"\n"
         "@SYSTEM \"TYPE MADE.TXT > C:\\\\COPY.TXT\"\n"
         "@EXECUTE \"MAKE\", \"\"\n"
         "not after the program\n");
  // The installation leaves C:\APP current, where the program makes its file.
  EXPECT_EQ(run("x{Enter}x"), 7) << "the PC ends with the program's exit code\n" << out;
  EXPECT_EQ(read_file(path("c/APP/MADE.TXT")), "made by DOS\r\n") << all();
  EXPECT_EQ(read_file(path("c/COPY.TXT")), "made by DOS\r\n");
  EXPECT_FALSE(any("not after the program"));
  EXPECT_FALSE(any("Installation complete."));
}

// A command text ends at its first line break, whichever form the script
// gives it: the rest is never run, by the PC's command processor or by
// DOSBox.  "outside" is a host directory beside the media, which only a
// mount of DOSBox's could reach.
TEST_F(finish_commands, ACommandTextEndsAtItsFirstLineBreak) {
  std::string outside = dir("outside");
  struct form {
    const char* name;
    bool dosbox;         // the line is run by DOSBox
    std::string finish;  // the closing block's commands
    std::string first;   // host file under tmp that the first line makes, or ""
    int status;          // exit status of the run
  };
  const std::string rest = "MOUNT E " + outside + "\r\nECHO X > E:\\\\PWNED.TXT\r\nMD C:\\\\SECOND\r\n";
  const form forms[] = {
      {"@SYSTEM, CR LF in the script", false, "@SYSTEM \"ECHO one>C:\\\\ONE.TXT\r\n" + rest + "\"\n", "c/ONE.TXT", 1},
      {"@SYSTEM, \\n escape", false, "@SYSTEM \"ECHO one>C:\\\\ONE.TXT\\nMD C:\\\\SECOND\\nECHO X>C:\\\\TWO.TXT\"\n",
       "c/ONE.TXT", 1},
      {"@SYSTEM with a pipe", true, "@SYSTEM \"ECHO first | ECHO b\r\n" + rest + "\"\n", "", 1},
      {"@EXECUTE", true, "@EXECUTE \"A:\\\\MAKE.COM\", \"x\r\n" + rest + "\"\n", "c/APP/MADE.TXT", 7},
  };
  for (const form& f : forms) {
    SCOPED_TRACE(f.name);
    if (f.dosbox && (!dosbox_available() || !dosbox_sandbox_fault().empty())) continue;
    std::filesystem::remove_all(path("c"));
    dir("c");
    script(f.finish + "after the command\n@PAUSE\n");
    EXPECT_EQ(run("x{Enter}xx"), f.status) << all();
    if (!f.first.empty()) {
      EXPECT_TRUE(host_exists(path(f.first))) << "the first line runs\n" << all();
    }
    EXPECT_FALSE(host_exists(path("c/SECOND")));
    EXPECT_FALSE(host_exists(path("c/TWO.TXT")));
    EXPECT_TRUE(std::filesystem::is_empty(outside));
    if (f.status == 1) {
      EXPECT_TRUE(any("Installation complete.  No fatal error detected.")) << all();
    }
    if (f.dosbox && f.status == 1) {
      EXPECT_TRUE(any("first\n\nafter the command")) << "DOSBox ran the first line\n" << all();
    }
  }
}

// A NUL ends a command text as a line break does: what stands before it
// runs, nothing after it.  Run whole, each text below would do something
// else (echo more, fail to make C:\ONE\TWO, find no program MAKEX.COM).
TEST_F(finish_commands, ACommandTextEndsAtItsFirstNul) {
  const std::string nul(1, '\0');
  struct form {
    const char* name;
    bool dosbox;         // the command runs in DOSBox
    std::string finish;  // the closing block's command
    std::string made;    // host file under tmp that the command makes, or ""
    std::string never;   // host file under tmp that only the rest would make
    int status;
  };
  const form forms[] = {
      {"ECHO", false, "@SYSTEM \"ECHO c" + nul + "MD C:\\\\NUL1\"\n", "", "c/NUL1", 1},
      {"MD", false, "@SYSTEM \"MD C:\\\\ONE" + nul + "\\\\TWO\"\n", "c/ONE", "c/ONE/TWO", 1},
      {"@EXECUTE", true, "@EXECUTE \"A:\\\\MAKE" + nul + "X.COM\", \"\"\n", "c/APP/MADE.TXT", "", 7},
  };
  for (const form& f : forms) {
    SCOPED_TRACE(f.name);
    if (f.dosbox && !dosbox_available()) continue;
    std::filesystem::remove_all(path("c"));
    dir("c");
    script(f.finish + "after the command\n@PAUSE\n");
    EXPECT_EQ(run("x{Enter}xx"), f.status) << all();
    if (!f.made.empty()) {
      EXPECT_TRUE(host_exists(path(f.made))) << all();
    }
    if (!f.never.empty()) {
      EXPECT_FALSE(host_exists(path(f.never)));
    }
  }
  script("@SYSTEM \"ECHO c" + nul + "MD C:\\\\NUL1\"\nafter the command\n@PAUSE\n");
  EXPECT_EQ(run("x{Enter}xx"), 1);
  int after = find("after the command");
  ASSERT_GE(after, 0) << all();
  EXPECT_TRUE(shots[size_t(after)].shows("\nc\n\nafter the command")) << shots[size_t(after)].text;
}

// A batch file on the disk that has DOSBox run its mount (a line with a
// pipe goes to DOSBox's shell, which then runs the inner batch file) finds
// DOSBox locked: nothing is mounted, nothing outside the media is written.
TEST_F(finish_commands, DosboxMountsNothingForTheDisk) {
  SKIP_WITHOUT_SANDBOXED_DOSBOX();
  std::string outside = dir("outside");
  source("d1/GO.BAT", "@ECHO OFF\r\nCALL A:\\INNER.BAT | ECHO piped\r\n");
  source("d1/INNER.BAT", "MOUNT E " + outside + " > C:\\MOUNT.TXT\r\nECHO X > E:\\PWNED.TXT\r\n"
                         "IMGMOUNT F " + outside + "/X.IMG > C:\\IMG.TXT\r\nECHO done > C:\\DONE.TXT\r\n");
  script("@SYSTEM \"A:\\\\GO\"\nafter the batch file\n");
  EXPECT_EQ(run("x{Enter}x"), 1) << all();
  EXPECT_EQ(read_file(path("c/DONE.TXT")), "done\r\n") << "the inner batch file ran in DOSBox\n" << all();
  EXPECT_EQ(read_file(path("c/MOUNT.TXT")), "This operation is not permitted in secure mode.\r\n");
  EXPECT_EQ(read_file(path("c/IMG.TXT")), "This operation is not permitted in secure mode.\r\n");
  EXPECT_TRUE(std::filesystem::is_empty(outside));
  EXPECT_TRUE(any("Installation complete.  No fatal error detected."));
}

// A batch file that CALLs itself stops at 32 levels with a message; the
// closing block goes on.
TEST_F(finish_commands, CallNestingStopsAtItsLimit) {
  source("d1/DEEP.BAT", "@ECHO x>>C:\\LEVELS.TXT\r\n@CALL A:\\DEEP\r\n@ECHO back>>C:\\LEVELS.TXT\r\n");
  script("@SYSTEM \"A:\\\\DEEP\"\nafter the batch file\n@PAUSE\n");
  EXPECT_EQ(run("x{Enter}xx"), 1);
  std::string levels;
  for (int i = 0; i < 32; i++) levels += "x\r\n";
  EXPECT_EQ(read_file(path("c/LEVELS.TXT")), levels) << "32 levels, and none goes on after the limit";
  int after = find("after the batch file");
  ASSERT_GE(after, 0) << all();
  EXPECT_TRUE(shots[size_t(after)].shows("Batch files nested too deeply (32 levels at most)\n\nafter the batch file"))
      << shots[size_t(after)].text;
  EXPECT_GT(find("Installation complete.  No fatal error detected.", after), after);
}

// An endless GOTO loop is ended by Ctrl-Break from the key file, in both
// forms: the question, the answer, and the closing block goes on.
TEST_F(finish_commands, CtrlBreakFromTheKeysEndsABatchLoop) {
  source("d1/LOOP.BAT", "@ECHO OFF\r\n:A\r\nGOTO A\r\n");
  script("@PAUSE\n@SYSTEM \"A:\\\\LOOP\"\nafter the loop\n@PAUSE\n");
  for (const char* brk : {"{Break}", "{poll}{Break}"}) {
    SCOPED_TRACE(brk);
    EXPECT_EQ(run(std::string("x{Enter}{Enter}") + brk + "yxx"), 1);
    int after = find("after the loop");
    ASSERT_GE(after, 0) << all();
    EXPECT_TRUE(shots[size_t(after)].shows("^C\nTerminate batch job (Y/N)? y\n\nafter the loop"))
        << shots[size_t(after)].text;
    EXPECT_GT(find("Installation complete.  No fatal error detected.", after), after);
  }
}

// Once the keys are spent nothing can break a loop from the key file: after
// the limit without a key wait (lowered to a second here) the batch file
// gets Ctrl-Break, answered Y, with a line in the log, and the closing
// block goes on.  Nested in a CALL, the whole batch job ends.
TEST_F(finish_commands, ALoopIsBrokenOnceTheKeysAreSpent) {
  source("d1/LOOP.BAT", "@ECHO OFF\r\n:A\r\nGOTO A\r\n");
  source("d1/OUTER.BAT", "@ECHO OFF\r\nCALL A:\\LOOP\r\nECHO back>C:\\BACK.TXT\r\n");
  for (const char* bat : {"LOOP", "OUTER"}) {
    SCOPED_TRACE(bat);
    script(std::string("@SYSTEM \"A:\\\\") + bat + "\"\nafter the loop\n@PAUSE\n");
    extra = {"--idle-batch", "1", "--log", path("install.log")};
    EXPECT_EQ(run("x{Enter}"), 1);
    int after = find("after the loop");
    ASSERT_GE(after, 0) << all();
    EXPECT_TRUE(shots[size_t(after)].shows("^C\nTerminate batch job (Y/N)? Y\n\nafter the loop"))
        << shots[size_t(after)].text;
    EXPECT_NE(read_file(path("install.log"))
                  .find("\nbatch: A:\\LOOP.BAT ran 1 s without a key wait once the keys were spent: "
                        "Ctrl-Break, answered Y\n"),
              std::string::npos)
        << read_file(path("install.log"));
    EXPECT_FALSE(host_exists(path("c/BACK.TXT")));
  }
}

// A loop that starts an inner looping batch file through COMMAND /C again
// and again is one idle job: the inner one is ended at the limit, then the
// one around it at its next line, and the closing block goes on.
TEST_F(finish_commands, ALoopOfInnerLoopsEndsOnceTheKeysAreSpent) {
  source("d1/INNER.BAT", "@ECHO OFF\r\n:B\r\nGOTO B\r\n");
  source("d1/OUTER.BAT", "@ECHO OFF\r\n:A\r\nCOMMAND /C A:\\INNER\r\nGOTO A\r\n");
  script("@SYSTEM \"A:\\\\OUTER\"\nafter the loops\n@PAUSE\n");
  extra = {"--idle-batch", "1", "--log", path("install.log")};
  EXPECT_EQ(run("x{Enter}"), 1);
  int after = find("after the loops");
  ASSERT_GE(after, 0) << all();
  std::string log = read_file(path("install.log"));
  for (const char* bat : {"INNER", "OUTER"})
    EXPECT_NE(log.find(std::string("\nbatch: A:\\") + bat + ".BAT ran 1 s without a key wait"), std::string::npos)
        << bat << "\n" << log;
  EXPECT_GT(find("Installation complete.  No fatal error detected.", after), after);
}

// The rows of a screen run together, for a line that wraps at the edge.
std::string rows_joined(const screen_shot& s) {
  std::string all;
  for (const std::string& row : lines_of(s.text)) all += row + std::string(80 - std::min<size_t>(80, row.size()), ' ');
  return all;
}

// A host folder outside every medium: what it holds (bytes and dates of
// each file) and, through inotify, every open, read, write or change of
// anything in it while a run goes on.
struct watched_folder {
  temp_dir t;
  int fd = -1;
  watched_folder() {
    fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  }
  ~watched_folder() {
    if (fd >= 0) close(fd);
  }
  std::string path() const { return t.path; }
  void start() { ASSERT_GE(inotify_add_watch(fd, t.path.c_str(), IN_ALL_EVENTS), 0); }
  // Each file: its bytes, modification and change time.
  std::map<std::string, std::string> state() const {
    std::map<std::string, std::string> m;
    for (const auto& e : std::filesystem::directory_iterator(t.path)) {
      struct stat st;
      if (lstat(e.path().c_str(), &st) != 0) continue;
      m[e.path().filename().string()] = read_file(e.path().string()) + "|" + std::to_string(st.st_mtim.tv_sec) + "." +
                                        std::to_string(st.st_mtim.tv_nsec) + "|" + std::to_string(st.st_ctim.tv_sec) +
                                        "." + std::to_string(st.st_ctim.tv_nsec);
    }
    return m;
  }
  // What happened in the folder since start: one line per event.
  std::string events() const {
    std::string seen;
    alignas(struct inotify_event) char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) {
      for (char* p = buf; p < buf + n;) {
        const struct inotify_event* e = reinterpret_cast<const struct inotify_event*>(p);
        seen += "mask " + std::to_string(e->mask) + " on '" + (e->len ? e->name : "") + "'\n";
        p += sizeof(struct inotify_event) + e->len;
      }
    }
    return seen;
  }
};

// A .COM program that puts the MPU-401 in UART mode and sends a note
// through its data port, 330h: DOSBox hands the bytes to its MIDI device.
const std::string midi_program("\xBA\x31\x03\xB0\x3F\xEE\xBA\x30\x03\xB0\x90\xEE\xB0\x3C\xEE\xB0\x7F\xEE\xB8\x00\x4C\xCD\x21",
                               23);

// A disk's batch file, handed to DOSBox's shell, tries every setting of
// DOSBox that names a host file (the MIDI device written through port
// 330h, a keyboard layout file, serial ports on host devices by absolute
// and relative paths) and DOSBox's own mounts, all at a folder outside the
// media: nothing there is opened, read or changed, and the folder is not
// there at all for DOSBox (the keyboard layout file reads as missing, where
// a file on C: given by its place in the sandbox reads as a bad one).
TEST_F(finish_commands, DosboxSettingsReachNoHostFile) {
  SKIP_WITHOUT_SANDBOXED_DOSBOX();
  watched_folder outside;
  std::string host = outside.path() + "/HOST.TXT";
  write_file(host, "host file: nothing of the disk may reach it\n");
  write_file(outside.path() + "/X.IMG", std::string(1474560, '\0'));
  write_file(outside.path() + "/DEV", "a device\n");
  write_file(path("c/JUNK.TXT"), "no keyboard layout\n");
  std::string up;  // from any working directory up to the root
  for (int i = 0; i < 12; i++) up += "../";
  source("d1/MIDI.COM", midi_program);
  source("d1/EVIL.BAT", "@ECHO OFF\r\n"
                        "config -set \"midi mpu401=intelligent\"\r\n"
                        "config -set \"midi mididevice=oss\"\r\n"
                        "config -set \"midi midiconfig=" + host + "\"\r\n"
                        "A:\\MIDI.COM\r\n"
                        "keyb us 850 /drive/C/JUNK.TXT > C:\\KEYB2.TXT\r\n"
                        "keyb us 850 " + host + " > C:\\KEYB1.TXT\r\n"
                        "config -set \"serial serial1=directserial realport:" + up + outside.path().substr(1) +
                            "/DEV\"\r\n"
                        "config -set \"serial serial2=directserial realport:" + host + "\"\r\n"
                        "MOUNT E " + outside.path() + " > C:\\MOUNT.TXT\r\n"
                        "IMGMOUNT F " + outside.path() + "/X.IMG > C:\\IMG.TXT\r\n"
                        "ECHO done > C:\\DONE.TXT\r\n");
  script("@SYSTEM \"A:\\\\EVIL.BAT | REM\"\nafter the batch file\n");
  std::map<std::string, std::string> before = outside.state();
  outside.start();
  EXPECT_EQ(run("x{Enter}x"), 1) << all();
  std::string events = outside.events();
  EXPECT_EQ(read_file(path("c/DONE.TXT")), "done\r\n") << "the batch file ran in DOSBox\n" << all();
  EXPECT_EQ(events, "") << "DOSBox reached the folder outside";
  EXPECT_TRUE(outside.state() == before) << "a file outside changed";
  EXPECT_EQ(read_file(path("c/KEYB1.TXT")).rfind("Keyboard layout us loaded for codepage 850", 0), 0u)
      << read_file(path("c/KEYB1.TXT"));
  EXPECT_EQ(read_file(path("c/KEYB2.TXT")).rfind("None or invalid codepage file for layout us", 0), 0u)
      << "a file DOSBox can see is looked at\n" << read_file(path("c/KEYB2.TXT"));
  EXPECT_EQ(read_file(path("c/MOUNT.TXT")), "This operation is not permitted in secure mode.\r\n");
  EXPECT_EQ(read_file(path("c/IMG.TXT")), "This operation is not permitted in secure mode.\r\n");
  EXPECT_TRUE(any("Installation complete.  No fatal error detected.")) << all();
}

// A .COM program that writes 60 KB to its standard output, again and
// again, without end (mov ah,40h; mov bx,1; mov cx,F000h; mov dx,100h;
// int 21h; jmp to the start).
const std::string flood_program("\xB4\x40\xBB\x01\x00\xB9\x00\xF0\xBA\x00\x01\xCD\x21\xEB\xF1", 15);

// A program that writes its standard output without end is stopped at the
// bound on DOSBox's own directory: a failure, with a line on the screen and
// in the log.  TMPDIR is, where the machine lets a test mount one, a file
// system of 32 MB that an unbounded output would fill (DOSBox would then go
// on until the 120 s stop).  Run as a program of its own and from a batch
// file of the PC's, whose output the PC takes back the same way.
TEST_F(finish_commands, OutputWithoutEndIsStoppedAtTheBound) {
  SKIP_WITHOUT_SANDBOXED_DOSBOX();
  source("d1/FLOOD.COM", flood_program);
  source("d1/FLOOD.BAT", "@ECHO OFF\r\nA:\\FLOOD.COM\r\nECHO after the flood\r\n");
  // The binary is started with TMPDIR there, the tests themselves keep theirs.
  tmpfs_mount small(path("small-tmp"), 32u << 20);
  if (small.ok) {
    program = path("with-small-tmp");
    write_file(program, "#!/bin/sh\nTMPDIR='" + small.path + "' exec '" INSTALL_BIN "' \"$@\"\n");
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  } else {
    std::cout << "TMPDIR stays as it is: " << small.why << "\n";
  }
  const char* commands[] = {"A:\\\\FLOOD", "A:\\\\FLOOD.BAT"};
  const std::string line = "A:\\FLOOD.COM";  // as DOSBox is given it
  extra = {"--log", path("install.log")};
  for (const char* command : commands) {
    SCOPED_TRACE(command);
    script("@SYSTEM \"" + std::string(command) + "\"\nafter the program\n@PAUSE\n");
    EXPECT_EQ(run("x{Enter}xx"), 1) << all();
    int after = find("after the program");
    ASSERT_GE(after, 0) << all();
    std::string said = "DOSBox was stopped: " + line + " left more than 8 MB of output and files in DOSBox's own";
    EXPECT_NE(rows_joined(shots[size_t(after)]).find(said), std::string::npos) << shots[size_t(after)].text;
    std::string log = read_file(path("install.log"));
    EXPECT_NE(log.find("dosbox: " + line +
                       " stopped: it left more than 8 MB of output and files in DOSBox's own directory\n"),
              std::string::npos)
        << log;
    EXPECT_TRUE(any("Installation complete.  No fatal error detected.")) << all();
    if (small.ok) {
      EXPECT_TRUE(std::filesystem::is_empty(small.path)) << "the run's directory is removed";
    }
  }
}

// Where no sandbox can be made (here: the bubblewrap named is not there),
// a program is not started and the screen says why; --unconfined-dosbox
// starts it, and the log says that it ran unconfined.
TEST_F(finish_commands, WithoutASandboxProgramsRunOnlyWhenAskedUnconfined) {
  std::string fake = path("fake-dosbox");
  write_file(fake, "#!/bin/sh\ncd \"$(dirname \"$2\")/io\" || exit 1\necho 'the stand-in ran' > OUT.TXT\n"
                   "printf 0 > EL.TXT\n");
  std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
  host_var dosbox("INSTALL_DOSBOX", fake);
  host_var bwrap("INSTALL_BWRAP", path("no-bwrap"));
  script("@SYSTEM \"A:\\\\MAKE\"\nafter the program\n@PAUSE\n");
  struct way {
    std::vector<std::string> options;
    bool runs;
  };
  const way ways[] = {{{}, false}, {{"--unconfined-dosbox"}, true}};
  for (const way& w : ways) {
    SCOPED_TRACE(w.runs ? "unconfined" : "confined");
    extra = w.options;
    extra.insert(extra.end(), {"--log", path("install.log")});
    EXPECT_EQ(run("x{Enter}xx"), 1) << all();
    int after = find("after the program");
    ASSERT_GE(after, 0) << all();
    const screen_shot& s = shots[size_t(after)];
    EXPECT_EQ(s.shows("the stand-in ran"), w.runs) << s.text;
    EXPECT_EQ(rows_joined(s).find("DOSBox runs only in a sandbox, and bubblewrap (bwrap) is not installed") !=
                  std::string::npos,
              !w.runs)
        << s.text;
    std::string log = read_file(path("install.log"));
    EXPECT_EQ(log.find("dosbox: A:\\MAKE.COM runs unconfined (--unconfined-dosbox)\n") != std::string::npos, w.runs)
        << log;
  }
}

}  // namespace
