// full_disk_test.cpp - the start-up file editors on a real file system that
// is full: the new file that does not fit is reported as a failed write, the
// user's file is in place before the question, Retry after freeing space
// finishes the edit and Abort leaves the user's file as it was.
#include <unistd.h>

#include "edit_fixture.h"

namespace {

const std::string rems = [] {
  std::string s;
  for (int i = 0; i < 60; i++) s += "REM line " + std::to_string(i) + " of the user's own start-up file\r\n";
  return s;
}();
const std::string long_text = "C:\\" + std::string(6000, 'D');  // the new file takes three blocks

struct full_case {
  const char* what;
  bool config;              // CONFIG.SYS, else AUTOEXEC.BAT
  unsigned long free;       // blocks left free
  bool older_backup;        // an older .BAK, whose block the edit frees
  char answer;              // at the write failure: 'r' after freeing space, or 'a'
};

const full_case full_cases[] = {
    {"AUTOEXEC.BAT, no block free: nothing written, Retry", false, 0, false, 'r'},
    {"AUTOEXEC.BAT, two blocks free: a short write, Abort", false, 1, true, 'a'},
    {"CONFIG.SYS, two blocks free: a short write, Retry", true, 1, true, 'r'},
    {"CONFIG.SYS, no block free: nothing written, Abort", true, 0, false, 'a'},
};

void PrintTo(const full_case& c, std::ostream* os) { *os << c.what; }

struct full_disk : edit_test, testing::WithParamInterface<full_case> {
  std::unique_ptr<tmpfs_mount> disk;

  void SetUp() override {
    disk = std::make_unique<tmpfs_mount>(tmp.path + "/c", 64 * 1024);
    if (!disk->ok) GTEST_SKIP() << disk->why;
    edit_test::SetUp();
  }
  void TearDown() override { disk.reset(); }
};

TEST_P(full_disk, user_file_stays_whole_and_the_failure_is_reported) {
  const full_case& t = GetParam();
  const std::string file = t.config ? "CONFIG.SYS" : "AUTOEXEC.BAT";
  const std::string bak = t.config ? "CONFIG.BAK" : "AUTOEXEC.BAK";
  const std::string temp = t.config ? "CONFIG.$$$" : "AUTOEXEC.$$$";
  const std::string old = rems + (t.config ? "FILES=10\r\n" : "PATH C:\\DOS\r\n");
  write_file(c_file(file), old);
  if (t.older_backup) write_file(c_file(bak), "an older backup\r\n");
  ASSERT_EQ(disk->fill("FILLER", t.free), t.free);

  auto s = t.config ? config_settings(20, 0, {long_text}) : autoexec_settings({"C:\\APP"}, {long_text});
  project p{};
  p.sysfiles = &s->rec;
  bool checked = false;
  answer("x");  // the notice
  answer(std::string(1, t.answer), [&] {
    // At the question the user's file is the file again, and no half-made
    // new one takes room.
    EXPECT_EQ(read_file(c_file(file)), old);
    EXPECT_FALSE(host_exists(c_file(temp)));
    checked = true;
    if (t.answer == 'r') unlink(c_file("FILLER").c_str());
  });
  answer("x");  // "Installation aborted"
  if (t.answer == 'r') {
    t.config ? edit_config(&p) : edit_autoexec(&p);
  } else {
    EXPECT_THROW(t.config ? edit_config(&p) : edit_autoexec(&p), machine_exit_error);
  }
  ASSERT_TRUE(checked) << seen();
  ASSERT_GE(screens.size(), 2u);
  EXPECT_TRUE(shows(screens[1], {"Unable to write file", "Do you want to Retry or Abort (R/A)?"})) << screens[1];
  EXPECT_EQ(seen().find("Disk Error"), std::string::npos) << "a full disk is no disk error";
  EXPECT_FALSE(host_exists(c_file(temp)));
  if (t.answer == 'r') {
    EXPECT_EQ(read_file(c_file(bak)), old);
    std::string now = read_file(c_file(file));
    EXPECT_EQ(now.substr(0, rems.size()), rems);
    EXPECT_NE(now.find(t.config ? "FILES=20\r\nDEVICE=" + long_text + "\r\n" : "PATH C:\\DOS;C:\\APP;\r\n" + long_text + "\r\n"),
              std::string::npos)
        << now.substr(rems.size());
  } else {
    EXPECT_EQ(read_file(c_file(file)), old);
    EXPECT_FALSE(host_exists(c_file(bak)));
  }
}

INSTANTIATE_TEST_SUITE_P(cases, full_disk, testing::ValuesIn(full_cases));

// A file made anew on a full disk: never left half made.
TEST_F(edit_test, new_file_on_a_full_disk_is_not_left_half_made) {
  tmpfs_mount disk(tmp.path + "/full", 64 * 1024);
  if (!disk.ok) GTEST_SKIP() << disk.why;
  machine_add_medium('D', medium{disk.path});
  ASSERT_EQ(disk.fill("FILLER", 0), 0u);
  setenv("COMSPEC", "D:\\COMMAND.COM", 1);
  write_file(disk.path + "/COMMAND.COM", "");
  auto s = autoexec_settings({"C:\\APP"}, {});
  project p{};
  p.sysfiles = &s->rec;
  answer("x");
  answer("a");
  answer("x");
  EXPECT_THROW(edit_autoexec(&p), machine_exit_error);
  unsetenv("COMSPEC");
  ASSERT_GE(screens.size(), 2u);
  EXPECT_NE(screens[0].find("A new AUTOEXEC.BAT file has been created on drive D:"), std::string::npos);
  EXPECT_TRUE(shows(screens[1], {"Unable to write file", "Do you want to Retry or Abort (R/A)?"})) << screens[1];
  EXPECT_FALSE(host_exists(disk.path + "/AUTOEXEC.BAT"));
}

}  // namespace
