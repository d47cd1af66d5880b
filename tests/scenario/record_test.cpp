// record_test.cpp - --record: an interactive run on a terminal, disks
// swapped with the media key, written as a key file that --keys plays back
// to the same screens and the same installed tree; a batch run with keys
// typed during the copy and a Ctrl-Break played back the same.  The
// terminal's status line carries the progress, the emulated screen never.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "changer_run.h"

namespace {

using namespace changer;
using clock_type = std::chrono::steady_clock;

// The install binary on a pseudo-terminal of 80x26 (the screen and a
// status line), keys typed one wait at a time: a key is typed only when the
// screen log shows that the program waits for it.
struct pty_install {
  int master = -1;
  pid_t pid = -1;
  std::string got;     // everything the program sent to the terminal
  std::string screens; // its screen log
  int waits = 0;       // key waits answered so far

  pty_install(const std::string& dir, const std::vector<std::string>& args, const std::string& screen_log)
      : screens(screen_log) {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    grantpt(master);
    unlockpt(master);
    std::string slave_name = ptsname(master);
    pid = fork();
    if (pid == 0) {
      setsid();
      int slave = open(slave_name.c_str(), O_RDWR);
      ioctl(slave, TIOCSCTTY, 0);
      struct winsize w = {};
      w.ws_row = 26;
      w.ws_col = 80;
      ioctl(slave, TIOCSWINSZ, &w);
      dup2(slave, 0);
      dup2(slave, 1);
      dup2(slave, 2);
      if (chdir(dir.c_str()) != 0) _exit(127);
      setenv("TERM", "xterm-256color", 1);
      setenv("LC_ALL", "C.UTF-8", 1);
      unsetenv("NO_COLOR");
      std::vector<char*> argv = {const_cast<char*>(INSTALL_BIN)};
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(INSTALL_BIN, argv.data());
      _exit(127);
    }
  }
  ~pty_install() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    close(master);
  }
  // Reads what the program sent within ms; false when nothing came.
  bool pump(int ms) {
    struct pollfd p = {master, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return false;
    char buf[8192];
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) return false;
    got.append(buf, size_t(n));
    return true;
  }
  int logged() {
    std::string s = read_file(screens);
    int n = 0;
    for (size_t at = s.find("--- screen "); at != std::string::npos; at = s.find("--- screen ", at + 1)) n++;
    return n;
  }
  // Types the bytes once the program waits for its next key.
  bool key(const std::string& bytes) {
    auto end = clock_type::now() + std::chrono::seconds(20);
    while (logged() <= waits) {
      if (clock_type::now() > end) return false;
      pump(20);
    }
    waits++;
    ssize_t n = write(master, bytes.data(), bytes.size());
    return n == ssize_t(bytes.size());
  }
  int wait_exit() {
    auto end = clock_type::now() + std::chrono::seconds(20);
    int st = 0;
    while (waitpid(pid, &st, WNOHANG) == 0) {
      if (clock_type::now() > end) return -1;
      pump(20);
    }
    pid = -1;
    // All it sent before it ended, however much the terminal still holds
    // (a loaded machine lets more than one read's worth pile up).
    while (pump(50)) {
    }
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  }
};

const char enter[] = "\r", down[] = "\x1b[B", f12[] = "\x1b[24~";

struct record_run : run {};

TEST_F(record_run, AnInteractiveRunPlaysBackToTheSameScreensAndTree) {
  tmp.sub("c1");
  tmp.sub("c2");
  // Disks changed by hand with the media key, as the key file plays them back.
  std::vector<std::string> a = {"--drive", "A=" + disks + "/disk1,ro", "--drive", "A=" + disks + "/disk2,ro",
                                "--no-changer", "A"};
  std::vector<std::string> args = a;
  args.insert(args.end(), {"--drive", "C=" + at("c1"), "--screen", at("live"), "--record", at("rec")});
  {
    pty_install live(tmp.path, args, at("live"));
    // Title, welcome, groups (C), option (2), drive, disk type, directory;
    // disk 2 put in with the media key; the start-up notices; disk 1 again
    // for the closing block; its pause; the final notice.
    for (const std::string& k : {std::string(enter), std::string(enter), std::string(down), std::string(down),
                                 std::string(enter), std::string(down), std::string(enter), std::string(enter),
                                 std::string(enter), std::string(enter), std::string(f12) + enter,
                                 std::string(enter), std::string(enter), std::string(f12) + enter,
                                 std::string(enter), std::string(enter)})
      ASSERT_TRUE(live.key(k)) << "no key wait after " << live.waits << " keys\n" << read_file(at("live"));
    ASSERT_EQ(live.wait_exit(), 1);
    // The status line: the progress with the drives, drawn under the screen;
    // at a key wait the drives come whole and the progress takes the rest.
    EXPECT_NE(live.got.find(" [##########] 100% | A: disk1 (read-only) [1/2]  C: c1   F12: next disk in A:"),
              std::string::npos);
    EXPECT_NE(live.got.find("\x1b[26;1H"), std::string::npos);
  }
  std::string rec = read_file(at("rec"));
  EXPECT_EQ(rec,
            "{Enter}\n{Enter}\n{Down}{Down}{Enter}\n{Down}{Enter}\n{Enter}\n{Enter}\n{Enter}\n{insert A 2}\n{Enter}\n"
            "{Enter}\n{Enter}\n{insert A 1}\n{Enter}\n{Enter}\n{Enter}\n");
  args = a;
  args.insert(args.end(), {"--drive", "C=" + at("c2")});
  ASSERT_EQ(install(args, rec, "replay"), 1) << out;
  EXPECT_EQ(read_file(at("replay")), read_file(at("live")));
  EXPECT_EQ(tree_of(at("c2")), tree_of(at("c1")));
  expect_tree(at("c2"), "C", 'C', 2, "STARLITE", {"AUTOEXEC.BAT", "CONFIG.SYS"});
  // The progress is the terminal's, never the emulated screen's.
  EXPECT_FALSE(seen(" files, "));
}

TEST_F(record_run, KeysTypedDuringTheCopyAndABreakPlayBackTheSame) {
  make_images();
  tmp.sub("c1");
  tmp.sub("c2");
  std::vector<std::string> a = {"--drive", "A=" + at("disk1.img") + ",ro", "--drive", "A=" + at("disk2.img") + ",ro",
                                "--changer", "A"};
  std::vector<std::string> args = a;
  args.insert(args.end(), {"--drive", "C=" + at("c1"), "--record", at("rec")});
  // Esc seen by the third check of the copy, answered No; Ctrl-Break at the
  // fifth check after it, answered No; then to the end.
  ASSERT_EQ(install(args, questions(2, 1) + "{poll 3}{Esc}n{poll 5}{Break}n" + rest, "first"), 1) << out;
  EXPECT_TRUE(seen("Abort the installation (Y/N)?"));
  EXPECT_TRUE(seen("Do you wish to terminate installation (Y/N)?"));
  std::string rec = read_file(at("rec"));
  EXPECT_NE(rec.find("{poll 3}{Esc}n{poll 5}{Break}n"), std::string::npos) << rec;
  args = a;
  args.insert(args.end(), {"--drive", "C=" + at("c2")});
  ASSERT_EQ(install(args, rec, "again"), 1) << out;
  EXPECT_EQ(read_file(at("again")), read_file(at("first")));
  EXPECT_EQ(tree_of(at("c2")), tree_of(at("c1")));
  expect_tree(at("c2"), "C", 'C', 2, "STARLITE", {"AUTOEXEC.BAT", "CONFIG.SYS"});
}

}  // namespace
