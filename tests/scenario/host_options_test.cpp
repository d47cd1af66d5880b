// host_options_test.cpp - the install binary's host options: errors exit 2
// with one line before the screen is touched; batch runs end with status 1.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fixture.h"

namespace {

// The name the tests start the binary by.
std::string bin_name() {
  std::string b = INSTALL_BIN;
  return b.substr(b.rfind('/') + 1);
}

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
    EXPECT_EQ(out.rfind(bin_name() + ": ", 0), 0u) << out;
    EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;  // the terminal was not touched
  }
  EXPECT_FALSE(host_exists(log));
}

TEST_F(HostOptions, HelpAndVersion) {
  std::string out;
  EXPECT_EQ(run_install({"--help"}, &out), 0);
  EXPECT_NE(out.find("--drive X=DIR[,size=N][,ro]"), std::string::npos);
  EXPECT_EQ(run_install({"--version"}, &out), 0);
  EXPECT_EQ(out, bin_name() + " 2.24\n");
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

// Each name the program may be started by is the one it gives itself; the
// system's own texts stay as they are.
TEST_F(HostOptions, TheProgramNamesItselfAsItWasStarted) {
  std::string bin = t.sub("bin");
  for (const std::string name : {"dosinstall", "install"}) {
    SCOPED_TRACE(name);
    std::string link = bin + "/" + name;
    ASSERT_EQ(symlink(INSTALL_BIN, link.c_str()), 0);
    std::string out;
    EXPECT_EQ(run_install({"--version"}, &out, "", link), 0);
    EXPECT_EQ(out, name + " 2.24\n");
    EXPECT_EQ(run_install({"--help"}, &out, "", link), 0);
    EXPECT_EQ(out.rfind("Usage: " + name + " [OPTION]...\n", 0), 0u) << out;
    EXPECT_EQ(run_install({"--frobnicate"}, &out, "", link), 2);
    EXPECT_EQ(out, name + ": unknown option '--frobnicate' (see --help)\n");
    EXPECT_EQ(run_install({"--drive", "A=" + a, "--keys", keys}, &out, "", link), 1);
    // The termination line starts its line, as grep '^INSTALL Terminated' wants.
    EXPECT_EQ(out, "INSTALL Terminated.  Returning to Operating System...\n");
    std::filesystem::remove(link);
  }
}

// Without --drive and without a script, the run ends by saying where A:
// and C: were and that no INSTALL.DAT was there.
TEST_F(HostOptions, AMissingScriptIsNamedWithTheDirectoriesLookedIn) {
  std::string home = t.sub("home");
  const char* old = getenv("HOME");
  std::string saved = old ? old : "";
  setenv("HOME", home.c_str(), 1);
  std::string here = std::filesystem::canonical(a).string();
  std::string tail = "; no INSTALL.DAT was found there (start in the first diskette's directory, or give it with "
                     "--drive A=DIR)\n";
  std::string end = "INSTALL Terminated.  Returning to Operating System...\n";
  std::string out;
  // An empty directory: A: is that directory.
  EXPECT_EQ(run_install({"--keys", keys}, &out, a), 1);
  EXPECT_EQ(out, end + bin_name() + ": A: was " + here + ", C: was " + home + "/dos" + tail);
  // Disk folders with DISK.ID but no script: A: was each of them.
  write_file(t.sub("a/DISK1") + "/DISK.ID", "Prod\r\n1.0\r\nDisk 1\r\n");
  write_file(t.sub("a/DISK2") + "/DISK.ID", "Prod\r\n1.0\r\nDisk 2\r\n");
  EXPECT_EQ(run_install({"--keys", keys}, &out, a), 1);
  EXPECT_EQ(out, end + bin_name() + ": A: was " + here + "/DISK1 and " + here + "/DISK2, C: was " + home + "/dos" +
                     tail);
  // A script there, or drives given: nothing more than the termination line.
  write_file(a + "/DISK1/INSTALL.DAT", "@DefineProject\n");
  EXPECT_EQ(run_install({"--keys", keys}, &out, a), 1);
  EXPECT_EQ(out, end);
  std::filesystem::remove_all(a + "/DISK1");
  std::filesystem::remove_all(a + "/DISK2");
  EXPECT_EQ(run_install({"--drive", "A=" + a, "--drive", "C=" + c, "--keys", keys}, &out, a), 1);
  EXPECT_EQ(out, end);
  setenv("HOME", saved.c_str(), 1);
}

}  // namespace
