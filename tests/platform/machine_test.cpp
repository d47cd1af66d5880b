// machine_test.cpp - the machine: changers, Ctrl-Break delivery, exit, reset.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "bios.h"
#include "command.h"
#include "dos.h"
#include "internal.h"
#include "machine.h"

namespace {

std::vector<std::string> events;  // what the break handler saw, in order
std::string watch_path;           // a file whose existence the handler notes
int handler_runs = 0;

void note_break() {
  events.push_back(std::string("break:") + (host_exists(watch_path) ? "file" : "nofile"));
  // The handler's own DOS calls never deliver a break again; one pressed
  // now waits for the next call outside it.
  if (++handler_runs == 1) machine_raise_break();
  dos_getdrive();
  int h = dos_open("C:\\INSIDE.TXT", DOS_WRONLY | DOS_CREAT);
  dos_close(h);
  events.push_back("handler done");
}

struct MachineTest : testing::Test {
  temp_dir t;
  std::string c;
  void SetUp() override {
    pc_reset();
    events.clear();
    handler_runs = 0;
    c = t.sub("c");
    machine_add_medium('C', medium{c});
    watch_path = c + "/NEW.TXT";
  }
};

TEST_F(MachineTest, BreakRunsTheHandlerAtTheNextDosCallBeforeItsWork) {
  dos_set_break_handler(note_break);
  machine_raise_break();
  EXPECT_TRUE(events.empty());  // nothing happens until a DOS call
  int h = dos_open("C:\\NEW.TXT", DOS_WRONLY | DOS_CREAT);
  // The break raised inside the handler waits for the next call outside it.
  EXPECT_EQ(events, (std::vector<std::string>{"break:nofile", "handler done"}));
  events.clear();
  dos_close(h);
  EXPECT_EQ(events, (std::vector<std::string>{"break:file", "handler done"}));
  events.clear();
  dos_getdrive();
  EXPECT_TRUE(events.empty());
}

TEST_F(MachineTest, BreakWithoutAHandlerIsDropped) {
  machine_raise_break();
  dos_getdrive();
  dos_set_break_handler(note_break);
  dos_getdrive();
  EXPECT_TRUE(events.empty());
}

TEST_F(MachineTest, HostInterruptIsABreak) {
  dos_set_break_handler(note_break);
  host_break_flag = 1;  // what the SIGINT handler does
  dos_getdrive();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0], "break:nofile");
}

TEST_F(MachineTest, BreakIsDeliveredWhileTheProgramWaitsForAKey) {
  dos_set_break_handler(note_break);
  front_end fe;
  int waits = 0;
  fe.wait_key = [&waits] {
    if (waits++ == 0) machine_raise_break();
    else machine_type_key(0x1579);  // y
    return true;
  };
  machine_set_front_end(fe);
  EXPECT_EQ(bios_read_key(), 0x1579);
  ASSERT_GE(events.size(), 1u);
  EXPECT_EQ(events[0], "break:nofile");
}

TEST_F(MachineTest, KeyboardGivesEscWhenTheFrontEndHasNoMoreKeys) {
  EXPECT_EQ(bios_read_key(), 0x011B);
  machine_type_key(0x1C0D);
  EXPECT_TRUE(bios_key_waiting());
  EXPECT_EQ(bios_read_key(), 0x1C0D);
  EXPECT_FALSE(bios_key_waiting());
}

TEST_F(MachineTest, ChangerInsertEjectProtect) {
  std::string d1 = t.sub("d1"), d2 = t.sub("d2");
  machine_add_medium('A', medium{d1});
  machine_add_medium('A', medium{d2});
  EXPECT_EQ(machine_media_count('A'), 2);
  EXPECT_EQ(machine_inserted('a'), 0);  // the first one goes in
  EXPECT_EQ(machine_medium_dir('A'), d1);
  EXPECT_TRUE(machine_insert('A', 1));
  EXPECT_EQ(machine_medium_dir('A'), d2);
  EXPECT_FALSE(machine_insert('A', 2));
  EXPECT_FALSE(machine_insert('B', 0));
  EXPECT_EQ(machine_inserted('A'), 1);
  EXPECT_TRUE(machine_protect('A', true));
  EXPECT_TRUE(machine_drive('A')->media[1].protect);
  EXPECT_FALSE(machine_drive('A')->media[0].protect);
  EXPECT_TRUE(machine_eject('A'));
  EXPECT_EQ(machine_inserted('A'), -1);
  EXPECT_EQ(machine_medium_dir('A'), "");
  EXPECT_FALSE(machine_protect('A', false));  // no disk to turn over
  EXPECT_EQ(machine_drive('Q'), nullptr);
  EXPECT_EQ(machine_media_count('Q'), 0);
  EXPECT_EQ(machine_inserted('Q'), -1);
  // A change of disk sends the drive's directory back to the root.
  machine_insert('A', 0);
  ASSERT_EQ(dos_mkdir("A:\\SUB"), 0);
  ASSERT_EQ(dos_chdir("A:\\SUB"), 0);
  machine_insert('A', 0);
  char buf[64];
  ASSERT_EQ(dos_getcwd(1, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
}

TEST_F(MachineTest, ExitTellsTheFrontEndThenThrowsInTests) {
  int seen = -1;
  front_end fe;
  fe.shutdown = [&seen](int st) { seen = st; };
  machine_set_front_end(fe);
  try {
    machine_exit(1);
    FAIL() << "machine_exit returned";
  } catch (const machine_exit_error& e) {
    EXPECT_EQ(e.status, 1);
  }
  EXPECT_EQ(seen, 1);
}

// The exit rule sees the outcome the DOS program and the outputs reported,
// after the log is closed, and its status is the process's.
TEST_F(MachineTest, TheExitRuleMapsTheOutcomeAfterEveryOutputIsClosed) {
  std::vector<std::string> seen;
  auto rule = [](int status, const run_outcome& o) {
    return o.completed ? (o.unwritten.empty() ? 0 : 3) : status;
  };
  auto words = [&seen](const run_outcome& o) { seen = o.unwritten; };
  struct {
    bool complete;
    FILE* out;  // an output the user asked for, or none
    int status;
    size_t unwritten;
  } cases[] = {
      {false, nullptr, 1, 0},
      {true, nullptr, 0, 0},
      {true, std::fopen("/dev/full", "w"), 3, 1},
      {false, std::fopen("/dev/full", "w"), 1, 1},
  };
  for (auto& k : cases) {
    pc_reset();
    machine_set_exit_rule(rule, words);
    if (k.complete) machine_report_complete();
    if (k.out) {
      std::fputs("lost", k.out);
      std::fflush(k.out);
      output_check(k.out, "the log /dev/full");
      output_close(k.out, "the log /dev/full");  // noted once
    }
    testing::internal::CaptureStderr();
    try {
      machine_exit(1);
    } catch (const machine_exit_error& e) {
      EXPECT_EQ(e.status, k.status) << k.complete;
    }
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(seen.size(), k.unwritten);
    if (k.unwritten) {
      EXPECT_EQ(seen[0], "the log /dev/full: No space left on device");
      EXPECT_EQ(err, "install: cannot write the log /dev/full: No space left on device\n");
    } else {
      EXPECT_EQ(err, "");
    }
  }
}

TEST(HostName, IsTheLastPartOfTheNameStartedBy) {
  const char* cases[][2] = {
      {"/usr/local/bin/dosinstall", "dosinstall"}, {"dosinstall", "dosinstall"}, {"./build/install", "install"},
      {"tools/x/", "x"},                           {"", "x"},  // an empty name keeps the one before
  };
  for (const auto& k : cases) {
    host_set_name(k[0]);
    EXPECT_STREQ(host_name(), k[1]) << k[0];
  }
  host_set_name("install");
}

TEST_F(MachineTest, BellsAreCountedAndReported) {
  int rung = 0;
  front_end fe;
  fe.bell = [&rung] { rung++; };
  machine_set_front_end(fe);
  dos_putc(1, 7);
  dos_puts(2, "\a\a");
  EXPECT_EQ(machine_beeps(), 3u);
  EXPECT_EQ(rung, 3);
  EXPECT_EQ(screen_text().find('\a'), std::string::npos);
}

TEST_F(MachineTest, ResetStartsFromAFreshMachine) {
  machine_set_env("INSTALL_X", "1");
  machine_type_key(0x1E61);
  dos_putc(1, 7);
  machine_set_colour(false);
  EXPECT_EQ(bios_get_mode(), 7);
  int h = dos_open("C:\\OPEN.TXT", DOS_WRONLY | DOS_CREAT);
  ASSERT_EQ(h, 5);
  dos_set_break_handler(note_break);
  machine_raise_break();
  pc_reset();
  EXPECT_EQ(bios_get_mode(), 3);
  EXPECT_EQ(dos_getenv("INSTALL_X"), nullptr);
  EXPECT_FALSE(bios_key_waiting());
  EXPECT_EQ(machine_beeps(), 0u);
  EXPECT_EQ(machine_drive('C'), nullptr);
  EXPECT_EQ(machine_last_drive(), 0);
  dos_getdrive();
  EXPECT_TRUE(events.empty());  // neither the break nor the handler survived
  machine_add_medium('C', medium{c});
  EXPECT_EQ(dos_open("C:\\OPEN.TXT", DOS_RDONLY), 5);  // the handle table is empty again
}

TEST_F(MachineTest, TheFirstMappedDriveIsCurrentUntilOneIsChosen) {
  pc_reset();
  machine_add_medium('D', medium{c});
  machine_add_medium('B', medium{c});
  EXPECT_EQ(dos_getdrive(), 1);
  machine_set_current('D', "sub/dir\\");
  EXPECT_EQ(dos_getdrive(), 3);
  EXPECT_EQ(machine_drive('D')->cwd, "\\SUB\\DIR");
  machine_add_medium('A', medium{c});
  EXPECT_EQ(dos_getdrive(), 3);
}

}  // namespace

namespace {
std::vector<std::string> exit_steps;  // what ran at exit, in order
void first_duty() { exit_steps.push_back("first"); }
void second_duty() { exit_steps.push_back("second"); }
void log_closed(int status) { exit_steps.push_back("log " + std::to_string(status)); }
int loaded(const char* program, const char*, bool replace) {
  exit_steps.push_back(std::string(program) + (replace ? " over" : " as child"));
  return 5;
}
}  // namespace

// At exit the front end goes first, then the log, then each part's duty once
// (a duty named twice still runs once), in the order they were named.
// The log's last line is written after every other output and duty, so
// that it carries the status their failures make.
TEST_F(MachineTest, ExitRunsEachDutyOnceThenClosesTheLog) {
  exit_steps.clear();
  log_hooks saved = machine_logger();
  log_hooks h = saved;
  h.close = log_closed;
  machine_set_log(h);
  front_end fe;
  fe.shutdown = [](int) { exit_steps.push_back("front end"); };
  machine_set_front_end(fe);
  machine_at_exit(first_duty);
  machine_at_exit(second_duty);
  machine_at_exit(first_duty);
  EXPECT_THROW(machine_exit(3), machine_exit_error);
  machine_set_log(saved);
  std::vector<std::string> want = {"front end", "first", "second", "log 3"};
  // Duties named by earlier tests (images written back) may run between.
  std::vector<std::string> got;
  for (const std::string& s : exit_steps)
    if (s == "front end" || s.rfind("log ", 0) == 0 || s == "first" || s == "second") got.push_back(s);
  EXPECT_EQ(got, want);
}

// DOS starts programs only through the loader it was given; without one a
// start fails as a program that is not there.
TEST_F(MachineTest, ProgramsStartThroughTheLoaderDosWasGiven) {
  exit_steps.clear();
  dos_set_loader(loaded);
  EXPECT_EQ(dos_exec("C:\\TOOL.EXE", "/X"), 5);
  EXPECT_EQ(dos_exec_replace("C:\\NEXT.EXE", ""), 5);
  EXPECT_EQ(exit_steps, (std::vector<std::string>{"C:\\TOOL.EXE as child", "C:\\NEXT.EXE over"}));
  dos_set_loader(nullptr);
  dos_errno = 0;
  EXPECT_EQ(dos_exec("C:\\COMMAND.COM", "/C VER"), -1);
  EXPECT_EQ(dos_errno, 2);
  pc_connect();  // as the harness had it
  EXPECT_EQ(dos_exec("C:\\COMMAND.COM", "/C MD C:\\MADE"), 0);
  EXPECT_EQ(dos_getattr("C:\\MADE"), DOS_ATTR_DIR);
}

namespace {

// The PC reads a medium's file (the changer's DISK.ID) only through the read
// of the DOS services it was given: as DOS finds the name, confined to the
// medium; without it no file is found.
TEST_F(MachineTest, TheMachineReadsAMediumsFileThroughTheDosServicesItWasGiven) {
  write_file(c + "/DISK.ID", "Product\r\n1.0\r\nDisk 1\r\n");
  peeked_file f;
  ASSERT_TRUE(machine_peek_file("C:\\disk.id", nullptr, 1024, &f));
  EXPECT_EQ(f.bytes, "Product\r\n1.0\r\nDisk 1\r\n");
  EXPECT_TRUE(f.whole);
  EXPECT_FALSE(machine_peek_file("C:\\..\\DISK.ID\\X", nullptr, 1024, &f));
  machine_set_peek(nullptr);
  EXPECT_FALSE(machine_peek_file("C:\\DISK.ID", nullptr, 1024, &f));
  EXPECT_TRUE(f.bytes.empty());
  pc_connect();  // as the harness had it
  EXPECT_TRUE(machine_peek_file("C:\\DISK.ID", nullptr, 4, &f));
  EXPECT_EQ(f.bytes, "Prod");
  EXPECT_FALSE(f.whole);
}

}  // namespace
