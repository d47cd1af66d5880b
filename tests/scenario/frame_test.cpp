// frame_test.cpp - the install binary from start to end in batch mode: the
// title box, Esc there, Ctrl-Break, and a complete small installation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "control/session.h"
#include "fixture.h"

namespace {

const char* const title_line = "  INSTALL - Installation Utility 2.24  ";
const char* const end_line = "INSTALL Terminated.  Returning to Operating System...";

// One screen of the log: its header and 25 rows (text, or hex attributes).
struct shot {
  std::string head;
  std::vector<std::string> rows;
  int row_of(const std::string& text) const {
    for (size_t r = 0; r < rows.size(); r++)
      if (rows[r].find(text) != std::string::npos) return int(r);
    return -1;
  }
  bool shows(const std::string& text) const { return row_of(text) >= 0; }
  // The attribute of a cell, from the attribute form.
  unsigned attr(int r, int c) const {
    return unsigned(std::stoul(rows[size_t(r)].substr(size_t(c) * 2, 2), nullptr, 16));
  }
};

std::vector<shot> read_log(const std::string& path) {
  std::vector<shot> shots;
  std::istringstream in(read_file(path));
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("--- screen ", 0) == 0) {
      shots.push_back({line, {}});
    } else if (!shots.empty()) {
      shots.back().rows.push_back(line);
    }
  }
  return shots;
}

std::string trimmed(const std::string& s) {
  size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
  return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

struct Frame : testing::Test {
  temp_dir tmp;
  std::string a, c, out;
  void SetUp() override {
    a = tmp.sub("a");
    c = tmp.sub("c");
  }
  // Runs install on drives A and C with the keys; the logs go to tmp.
  int run(const std::string& keys, bool colour = true) {
    write_file(tmp.path + "/keys", keys);
    std::filesystem::remove(tmp.path + "/log");  // the logs are appended to
    std::filesystem::remove(tmp.path + "/attrs");
    if (!colour) setenv("NO_COLOR", "1", 1);
    int status = run_install({"--drive", "A=" + a, "--drive", "C=" + c, "--keys", tmp.path + "/keys",
                              "--screen", tmp.path + "/log", "--screen-attrs", tmp.path + "/attrs"},
                             &out, tmp.path);
    unsetenv("NO_COLOR");
    return status;
  }
  std::vector<shot> text() { return read_log(tmp.path + "/log"); }
  std::vector<shot> attrs() { return read_log(tmp.path + "/attrs"); }
};

// The screen at exit: the termination line on top of a cleared screen.
void expect_end_screen(const shot& s) {
  ASSERT_EQ(s.rows.size(), 25u);
  EXPECT_EQ(s.rows[0], end_line);
  for (size_t r = 1; r < s.rows.size(); r++) EXPECT_EQ(s.rows[r], "") << r;
}

TEST_F(Frame, EscAtTheTitleBox) {
  struct mode_case {
    bool colour;
    unsigned title_attr, err_attr;
  };
  for (const mode_case& m : {mode_case{true, 0x1F, 0x4F}, mode_case{false, 0x0F, 0x0F}}) {
    SCOPED_TRACE(m.colour);
    EXPECT_EQ(run("{Esc}", m.colour), 1);
    std::vector<shot> t = text(), at = attrs();
    // The title box, the abort notice, the end: the script is never opened.
    ASSERT_EQ(t.size(), 3u);
    ASSERT_EQ(at.size(), 3u);
    EXPECT_EQ(t[0].row_of(title_line), 3);
    EXPECT_EQ(at[0].attr(3, 21), m.title_attr);
    EXPECT_EQ(at[0].attr(3, 59), m.title_attr);
    EXPECT_EQ(at[0].attr(1, 20), 0x0Fu);
    for (int i = 0; i < 4; i++) EXPECT_EQ(t[0].row_of(trimmed(title_notice[i])), 8 + i);
    EXPECT_EQ(t[0].row_of("Press any key to continue ..."), 22);
    int r = t[1].row_of("Installation aborted");
    ASSERT_GE(r, 0);
    EXPECT_EQ(t[1].row_of("Press any key ..."), r + 1);
    EXPECT_EQ(at[1].attr(r, 40), m.err_attr);
    EXPECT_TRUE(t[1].shows(title_line));  // the notice stands over the title box
    expect_end_screen(t[2]);
    EXPECT_NE(out.find(end_line), std::string::npos);
  }
}

TEST_F(Frame, CtrlBreakAtTheTitleBox) {
  EXPECT_EQ(run("{Break}n{Esc}"), 1);
  std::vector<shot> t = text();
  ASSERT_EQ(t.size(), 5u);
  EXPECT_EQ(t[1].row_of("Do you wish to terminate installation (Y/N)?"), 10);
  EXPECT_EQ(t[2].rows, t[0].rows);  // N: on as before
  EXPECT_TRUE(t[3].shows("Installation aborted"));
  expect_end_screen(t[4]);

  EXPECT_EQ(run("{Break}Y"), 1);
  t = text();
  ASSERT_EQ(t.size(), 3u);
  EXPECT_TRUE(t[1].shows("Do you wish to terminate installation (Y/N)?"));
  expect_end_screen(t[2]);
}

TEST_F(Frame, ACompleteInstallationEndsWithStatusOne) {
  struct run_case {
    const char* settings;  // blocks between the project and the disk
    bool edited;           // CONFIG.SYS edited, the old one kept as CONFIG.BAK
  };
  const run_case cases[] = {{"", false}, {"@SETCONFIG\r\n@FILES = 30\r\n@ENDCONFIG\r\n", true}};
  for (const run_case& k : cases) {
    SCOPED_TRACE(k.settings);
    std::filesystem::remove_all(c);
    c = tmp.sub("c");
    write_file(c + "/CONFIG.SYS", "FILES=10\r\n");
    write_file(c + "/AUTOEXEC.BAT", "PATH C:\\DOS\r\n");
    write_file(a + "/INSTALL.DAT",
               std::string("@DEFINEPROJECT\r\n@NAME = \"Tiny Tool\"\r\n@VERSION = \"1.0\"\r\n"
                           "@OUTDRIVE = C\r\n@SUBDIR = \"TINY\"\r\n@REQUIRES @HARDDISK\r\n@ENDPROJECT\r\n") +
                   k.settings +
                   "@DEFINEDISK\r\n@LABEL = \"Tiny Disk 1\"\r\n@FILE README.TXT\r\n@ENDDISK\r\n");
    write_file(a + "/DISK.ID", "Tiny Tool\r\n1.0\r\nTiny Disk 1\r\n");
    write_file(a + "/README.TXT", "read me\r\n");
    EXPECT_EQ(run("xkkk"), 1);
    std::vector<shot> t = text();
    ASSERT_GE(t.size(), 3u);
    const shot& done = t[t.size() - 2];
    int r = done.row_of("Installation complete.  No fatal error detected.");
    ASSERT_GE(r, 0);
    EXPECT_TRUE(done.shows(" PRESS ANY KEY "));
    int p = done.row_of("Installing Tiny Tool - Please Wait . . .");
    ASSERT_GE(p, 0);
    EXPECT_GT(done.row_of("Writing: C:\\TINY\\README.TXT"), p);
    EXPECT_NE(done.head.find("beeps 1"), std::string::npos);  // the bell before the notice
    for (const shot& s : t) EXPECT_FALSE(s.shows("Installation aborted"));
    EXPECT_EQ(read_file(c + "/TINY/README.TXT"), "read me\r\n");
    EXPECT_EQ(host_exists(c + "/CONFIG.BAK"), k.edited);
    EXPECT_EQ(read_file(c + "/CONFIG.SYS") == "FILES=10\r\n", !k.edited);
    EXPECT_EQ(read_file(c + "/AUTOEXEC.BAT"), "PATH C:\\DOS\r\n");
    expect_end_screen(t.back());
  }
}

}  // namespace
