// rerun_test.cpp - an edit that a previous run left unfinished, and a file
// that already holds every change: the next run ends with the same files as
// one uninterrupted run, and the user's own file is never lost.
#include <filesystem>
#include <sstream>

#include "edit_fixture.h"
#include "fault.h"
#include "journal.h"
#include "machine.h"
#include "overlay.h"

namespace {

const std::string mine = "@ECHO OFF\r\nPATH C:\\DOS\r\n";           // the user's file
const std::string merged = "@ECHO OFF\r\nPATH C:\\DOS;C:\\APP;\r\n";  // after the edit
const std::string fresh = "PATH=C:\\APP;\r\n";                          // made from nothing

struct rerun : edit_test {
  void put(const char* name, const std::string* bytes) {
    if (bytes) write_file(c_file(name), *bytes);
  }
  std::string get(const char* name) { return host_exists(c_file(name)) ? read_file(c_file(name)) : "<none>"; }
  // A fresh C: holding the three files of a state (nullptr: no such file).
  void start(const std::string* bat, const std::string* bak, const std::string* temp) {
    std::filesystem::remove_all(tmp.path + "/c");
    SetUp();
    screens.clear();
    steps.clear();
    put("AUTOEXEC.BAT", bat);
    put("AUTOEXEC.BAK", bak);
    put("AUTOEXEC.$$$", temp);
  }
  void edit() {
    auto s = autoexec_settings({"C:\\APP"}, {});
    project p{};
    p.sysfiles = &s->rec;
    answer("x");
    answer("x");
    edit_autoexec(&p);
  }
};

TEST_F(rerun, every_state_a_cut_edit_leaves_ends_as_one_whole_edit) {
  const std::string old_backup = "an older backup\r\n", part = "@ECHO OFF\r\n", empty;
  struct {
    const char* state;
    const std::string *bat, *bak, *temp;  // nullptr: no such file
    std::string want_bat, want_bak;
    const char* notice;                   // shown, or nullptr for none
  } cases[] = {
      {"never started", &mine, &old_backup, nullptr, merged, mine, "has been modified"},
      {"a stray AUTOEXEC.$$$ beside a file of the user's", &part, &old_backup, &empty,
       "@ECHO OFF\r\nPATH=C:\\APP;\r\n", part, "has been modified"},
      {"cut while the new file was written", &mine, &old_backup, &part, merged, mine, "has been modified"},
      {"cut after the old backup went", &mine, nullptr, &empty, merged, mine, "has been modified"},
      {"cut after the file became the backup", nullptr, &mine, &part, merged, mine, "has been modified"},
      {"cut before the new file got its name", nullptr, &mine, &merged, merged, mine, "has been modified"},
      {"cut after the edit was complete", &merged, &mine, nullptr, merged, mine, nullptr},
      {"new file made empty and cut", &empty, nullptr, nullptr, fresh, "<none>", "A new AUTOEXEC.BAT"},
      {"no file at all", nullptr, nullptr, nullptr, fresh, "<none>", "A new AUTOEXEC.BAT"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.state);
    start(k.bat, k.bak, k.temp);
    edit();
    EXPECT_EQ(get("AUTOEXEC.BAT"), k.want_bat);
    EXPECT_EQ(get("AUTOEXEC.BAK"), k.want_bak);
    EXPECT_EQ(get("AUTOEXEC.$$$"), "<none>");
    if (k.notice) {
      ASSERT_EQ(screens.size(), 1u);
      EXPECT_NE(screens[0].find(k.notice), std::string::npos) << screens[0];
    } else {
      EXPECT_TRUE(screens.empty()) << "nothing changed, nothing to say";
    }
  }
}

TEST_F(rerun, a_failed_rename_of_the_new_file_is_retried) {
  write_file(c_file("AUTOEXEC.BAT"), mine);
  fault_add(fault_class::rename, 2, fault_kind::fail);  // the first makes the backup
  answer("x");
  answer("r");
  auto s = autoexec_settings({"C:\\APP"}, {});
  project p{};
  p.sysfiles = &s->rec;
  edit_autoexec(&p);
  ASSERT_EQ(screens.size(), 2u);
  EXPECT_TRUE(shows(screens[1], {"Disk Error on Drive C: Write fault", "Unable to rename AUTOEXEC.$$$ to AUTOEXEC.BAT",
                                 "Do you want to Retry or Abort (R/A)?"}))
      << screens[1];
  EXPECT_EQ(get("AUTOEXEC.BAT"), merged);
  EXPECT_EQ(get("AUTOEXEC.BAK"), mine);
}

// A write the disk refuses outright: the disk error above "Unable to write
// file" in the error window, and the user's file back in place at the question.
TEST_F(rerun, a_refused_write_puts_the_file_back_before_asking) {
  write_file(c_file("AUTOEXEC.BAT"), mine);
  fault_add(fault_class::write, 1, fault_kind::fail);
  answer("x");
  answer("a", [&] {
    EXPECT_EQ(get("AUTOEXEC.BAT"), mine);
    EXPECT_EQ(get("AUTOEXEC.$$$"), "<none>");
  });
  answer("x");
  auto s = autoexec_settings({"C:\\APP"}, {});
  project p{};
  p.sysfiles = &s->rec;
  EXPECT_THROW(edit_autoexec(&p), machine_exit_error);
  ASSERT_GE(screens.size(), 2u);
  EXPECT_TRUE(shows(screens[1], {" ERROR ", "Disk Error on Drive C: Write fault", "Unable to write file",
                                 "Do you want to Retry or Abort (R/A)?"}))
      << screens[1];
  EXPECT_EQ(get("AUTOEXEC.BAT"), mine);
  EXPECT_EQ(get("AUTOEXEC.$$$"), "<none>");
}

TEST_F(rerun, abort_at_that_rename_leaves_the_backup_and_the_next_run_finishes) {
  write_file(c_file("AUTOEXEC.BAT"), mine);
  fault_add(fault_class::rename, 2, fault_kind::fail);
  answer("x");
  answer("a");
  auto s = autoexec_settings({"C:\\APP"}, {});
  project p{};
  p.sysfiles = &s->rec;
  EXPECT_THROW(edit_autoexec(&p), machine_exit_error);
  EXPECT_EQ(get("AUTOEXEC.BAK"), mine);
  EXPECT_EQ(get("AUTOEXEC.BAT"), "<none>");
  fault_reset();
  screens.clear();
  edit();
  EXPECT_EQ(get("AUTOEXEC.BAT"), merged);
  EXPECT_EQ(get("AUTOEXEC.BAK"), mine);
  EXPECT_EQ(get("AUTOEXEC.$$$"), "<none>");
}

// A dry run's edit is the edit itself on an overlay of C:: in every state it
// ends with the files one real edit leaves, shows the same notice, and the
// base stays as it was.
TEST_F(rerun, on_an_overlay_the_edit_leaves_what_a_real_edit_leaves_and_the_base_unchanged) {
  const std::string part = "@ECHO OFF\r\n";
  struct {
    const char* state;
    const std::string *bat, *bak, *temp;
  } cases[] = {
      {"never started", &mine, nullptr, nullptr},
      {"cut after the file became the backup", nullptr, &mine, &part},
      {"cut after the edit was complete", &merged, &mine, nullptr},
      {"no file at all", nullptr, nullptr, nullptr},
  };
  std::string err;
  ASSERT_TRUE(overlay_room(16 << 20, &err)) << err;
  const char* names[] = {"AUTOEXEC.BAT", "AUTOEXEC.BAK", "AUTOEXEC.$$$"};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.state);
    start(k.bat, k.bak, k.temp);
    edit();
    std::vector<std::string> real;
    for (const char* n : names) real.push_back(get(n));
    std::vector<std::string> real_screens = screens;

    start(k.bat, k.bak, k.temp);
    medium& m = machine_drive('C')->media[0];
    ASSERT_TRUE(overlay_attach(&m, &err)) << err;
    machine_set_dry_run(true);
    edit();
    machine_set_dry_run(false);
    std::vector<std::string> seen;
    for (const char* n : names) {
      std::string bytes;
      seen.push_back(overlay_read(m, n, false, 1 << 20, &bytes) ? bytes : "<none>");
    }
    EXPECT_EQ(seen, real);
    EXPECT_EQ(screens, real_screens);
    EXPECT_EQ(get("AUTOEXEC.BAT"), k.bat ? *k.bat : "<none>");
    EXPECT_EQ(get("AUTOEXEC.BAK"), k.bak ? *k.bak : "<none>");
    EXPECT_EQ(get("AUTOEXEC.$$$"), k.temp ? *k.temp : "<none>");
  }
}

}  // namespace
