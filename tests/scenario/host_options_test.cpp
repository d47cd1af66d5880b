// host_options_test.cpp - the install binary's host options: errors exit 2
// with one line before the screen is touched; batch runs end with status 1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"

namespace {

int lines_in(const std::string& s) {
  int n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

struct HostOptions : testing::Test {
  temp_dir t;
  std::string a, c, keys, log;
  void SetUp() override {
    a = t.sub("a");
    c = t.sub("c");
    keys = t.path + "/keys";
    log = t.path + "/screen.log";
    write_file(keys, "");
  }
};

TEST_F(HostOptions, OptionErrorsExit2WithOneLineAndNoScreen) {
  write_file(t.path + "/bad.keys", "{Frobnicate}");
  std::vector<std::vector<std::string>> cases = {
      {"--frobnicate"},
      {"stray-argument"},
      {"--drive", "A=" + t.path + "/missing"},
      {"--drive", "A=" + a + ",size=huge"},
      {"--keys"},
      {"--keys", t.path + "/no-such-keys"},
      {"--keys", t.path},  // a directory: opened, but nothing can be read from it
      {"--keys", t.path + "/bad.keys", "--screen", log},
      {"--keys", keys, "--screen", t.path + "/no/such/dir/log"},
  };
  for (auto args : cases) {
    std::string out;
    EXPECT_EQ(run_install(args, &out), 2) << args[0];
    EXPECT_EQ(lines_in(out), 1) << out;
    EXPECT_EQ(out.compare(0, 9, "install: "), 0) << out;
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;  // the terminal was not touched
  }
  EXPECT_FALSE(host_exists(log));
}

TEST_F(HostOptions, HelpAndVersion) {
  std::string out;
  EXPECT_EQ(run_install({"--help"}, &out), 0);
  EXPECT_NE(out.find("--drive X=DIR[,size=N][,ro]"), std::string::npos);
  EXPECT_EQ(run_install({"--version"}, &out), 0);
  EXPECT_EQ(out, "install 2.24\n");
}

TEST_F(HostOptions, AnEmptyKeyFileEndsTheRunAsEsc) {
  std::string out;
  EXPECT_EQ(run_install({"--drive", "A=" + a, "--drive", "C=" + c, "--keys", keys, "--screen", log}, &out),
            1);
  EXPECT_NE(out.find("INSTALL Terminated.  Returning to Operating System..."), std::string::npos) << out;
  std::string screens = read_file(log);
  EXPECT_EQ(screens.compare(0, 12, "--- screen 1"), 0) << screens.substr(0, 80);
  for (unsigned char ch : screens) EXPECT_TRUE(ch >= 0x20 || ch == '\n') << int(ch);
  // Standard input as the key file works the same (it is empty here).
  EXPECT_EQ(run_install({"--drive", "A=" + a, "--keys", "-"}, &out), 1);
}

TEST_F(HostOptions, WithoutDrivesTheCurrentDirectoryIsA) {
  // HOME decides where C: lives; the run must not touch the real one.
  std::string home = t.sub("home");
  const char* old = getenv("HOME");
  std::string saved = old ? old : "";
  setenv("HOME", home.c_str(), 1);
  std::string out;
  int status = run_install({"--keys", keys}, &out, a);
  setenv("HOME", saved.c_str(), 1);
  EXPECT_EQ(status, 1) << out;
  EXPECT_NE(out.find("INSTALL Terminated."), std::string::npos) << out;
}

}  // namespace
