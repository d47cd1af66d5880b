// dry_run_host_test.cpp - what a dry run leaves on the host: nothing but
// its private folder while it runs, gone when it ends, even when it is
// ended from outside; and where the host would refuse a real run what the
// run needs, the dry run is refused the same way.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "install_run.h"

namespace {

namespace fs = std::filesystem;

struct dry_host : install_run {
  std::string side;  // the runs' TMPDIR, apart from the test's own

  void SetUp() override {
    readme_product("");
    side = dir("side");
    dir("c");
  }

  // The installer started with TMPDIR set to side and the environment
  // given; its pid.  Keys from a FIFO hold it at its first key wait.
  pid_t start(const std::vector<std::string>& args, const std::string& cwd = "",
              const std::vector<std::string>& env = {}) {
    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(cwd.empty() ? tmp.path.c_str() : cwd.c_str()) != 0) _exit(127);
      setenv("TMPDIR", side.c_str(), 1);
      for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
      std::vector<char*> argv{const_cast<char*>(INSTALL_BIN)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      int null = ::open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      execv(INSTALL_BIN, argv.data());
      _exit(127);
    }
    return pid;
  }
  static int wait_for(pid_t pid) {
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }
  std::vector<std::string> left() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(side)) names.push_back(e.path().filename().string());
    return names;
  }
  // Waits until the run has made its room (its folder under side).
  bool room_made() const {
    for (int i = 0; i < 500; i++) {
      if (!left().empty()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
};

// Ended by a signal it can catch, a dry run removes its room; one killed
// outright leaves an empty folder, which the next dry run removes.
TEST_F(dry_host, ItsRoomGoesWhenTheRunIsEndedFromOutside) {
  ASSERT_EQ(mkfifo(path("keys.fifo").c_str(), 0600), 0);
  std::vector<std::string> args = {"--drive", "A=d1", "--drive", "C=c", "--keys", "keys.fifo", "--dry-run"};
  for (int sig : {SIGTERM, SIGHUP, SIGKILL}) {
    SCOPED_TRACE(sig);
    pid_t pid = start(args);
    int hold = ::open(path("keys.fifo").c_str(), O_WRONLY);  // the run waits for keys that never come
    ASSERT_TRUE(room_made());
    kill(pid, sig);
    EXPECT_EQ(wait_for(pid), 128 + sig);
    ::close(hold);
    if (sig == SIGKILL) {
      ASSERT_EQ(left().size(), 1u) << "a killed run cannot remove its folder";
      EXPECT_EQ(wait_for(start({"--drive", "A=d1", "--drive", "C=c", "--keys", "/dev/null", "--dry-run"})), 1);
    }
    EXPECT_TRUE(left().empty());
    EXPECT_TRUE(fs::is_empty(path("c")));
  }
}

// What a real run cannot have, a dry run is refused as well: a TMPDIR inside
// a drive's folder (the room would change it), a new image where none can be
// made, a hard disk folder that cannot be made ("Drive not ready" in both).
TEST_F(dry_host, WhatARealRunCannotHaveADryRunCannotEither) {
  write_file(path("keys"), "{Enter}{Enter}{Enter}{Enter}{Enter}");
  side = path("c/tmp");
  fs::create_directory(side);
  EXPECT_EQ(wait_for(start({"--drive", "A=d1", "--drive", "C=c", "--keys", "keys", "--dry-run"})), 2);
  EXPECT_EQ(left().size(), 0u);

  side = dir("side2");
  for (bool dry : {false, true}) {
    SCOPED_TRACE(dry);
    std::vector<std::string> args = {"--drive", "A=d1", "--drive", "B=nowhere/b.img,new", "--drive", "C=c",
                                     "--keys", "keys"};
    if (dry) args.push_back("--dry-run");
    EXPECT_EQ(wait_for(start(args)), 2);
    EXPECT_FALSE(host_exists(path("nowhere")));
  }

  // No --drive: A: is the folder it starts in, C: ~/dos, under a HOME that
  // is a file.
  write_file(path("home"), "not a folder");
  for (bool dry : {false, true}) {
    SCOPED_TRACE(dry);
    std::string screens = path(dry ? "screens.dry" : "screens.real");
    std::vector<std::string> args = {"--keys", path("keys"), "--screen", screens};
    if (dry) args.push_back("--dry-run");
    wait_for(start(args, path("d1"), {"HOME=" + path("home")}));
    std::string shown = read_file(screens);
    EXPECT_NE(shown.find("Drive not ready"), std::string::npos) << shown;
  }
  EXPECT_EQ(read_file(path("home")), "not a folder");
  EXPECT_TRUE(left().empty());
}

}  // namespace
