// rerun_test.cpp - an edit that a previous run left unfinished, and a file
// that already holds every change: the next run ends with the same files as
// one uninterrupted run, and the user's own file is never lost.
#include <filesystem>
#include <sstream>

#include "edit_fixture.h"
#include "fault.h"
#include "journal.h"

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

// A dry run of the same states: the text the edit would write is listed as
// a diff against the file as it is (after putting a cut edit's backup back,
// as the edit would), the notice is the one the edit shows, and no file
// changes.
TEST_F(rerun, a_dry_run_lists_the_text_the_edit_would_write_and_changes_nothing) {
  const std::string part = "@ECHO OFF\r\n";
  struct {
    const char* state;
    const std::string *bat, *bak, *temp;
    const char* listed;    // the listing's first line
    std::string would_be;  // the text the diff gives ("" when unchanged)
    const char* notice;
  } cases[] = {
      {"never started", &mine, nullptr, nullptr, "startup: C:\\AUTOEXEC.BAT would be changed", merged,
       "has been modified"},
      {"cut after the file became the backup", nullptr, &mine, &part, "startup: C:\\AUTOEXEC.BAT would be made",
       merged, "has been modified"},
      {"cut after the edit was complete", &merged, &mine, nullptr, "startup: C:\\AUTOEXEC.BAT unchanged", "",
       nullptr},
      {"no file at all", nullptr, nullptr, nullptr, "startup: C:\\AUTOEXEC.BAT would be made", fresh,
       "A new AUTOEXEC.BAT"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.state);
    start(k.bat, k.bak, k.temp);
    std::string err;
    ASSERT_TRUE(journal_open(tmp.path + "/log", &err)) << err;
    machine_set_dry_run(true);
    edit();
    machine_set_dry_run(false);
    journal_close(1);
    EXPECT_EQ(get("AUTOEXEC.BAT"), k.bat ? *k.bat : "<none>");
    EXPECT_EQ(get("AUTOEXEC.BAK"), k.bak ? *k.bak : "<none>");
    EXPECT_EQ(get("AUTOEXEC.$$$"), k.temp ? *k.temp : "<none>");
    std::string log = read_file(tmp.path + "/log");
    size_t at = log.find(std::string(k.listed) + "\n");
    ASSERT_NE(at, std::string::npos) << log;
    std::string would_be;
    std::istringstream diff(log.substr(at));
    for (std::string line; std::getline(diff, line) && line.rfind("exit:", 0) != 0;)
      if (!line.empty() && (line[0] == ' ' || line[0] == '+') && line.rfind("+++", 0) != 0)
        would_be += line.substr(1) + "\r\n";
    EXPECT_EQ(would_be, k.would_be) << log;
    if (k.notice) {
      ASSERT_EQ(screens.size(), 1u);
      EXPECT_NE(screens[0].find(k.notice), std::string::npos) << screens[0];
    } else {
      EXPECT_TRUE(screens.empty());
    }
  }
}

}  // namespace
