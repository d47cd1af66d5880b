// confinement_test.cpp - the watch that every run of the binary is under:
// what a run may change, and that anything else changed is seen.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "fixture.h"

namespace fs = std::filesystem;

namespace {

TEST(confinement, what_a_run_may_change_comes_from_its_arguments) {
  temp_dir t;
  const std::string d = t.path;
  struct {
    std::vector<std::string> args;
    std::vector<std::string> free;
  } cases[] = {
      {{"--drive", "A=" + d + "/a,size=1440K,ro", "--drive=C=" + d + "/c,d", "--keys", d + "/keys", "--screen", "log"},
       {d + "/a", d + "/c,d", d + "/log"}},
      {{"--drive", "B=" + d + "/b.img,new,size=720K", "--count-calls", d + "/n", "--fail", "read:1"},
       {d + "/b.img", d + "/n", d + "/read:1"}},
      {{"--drive", "A=rel/dir", "--record=" + d + "/rec"}, {d + "/rel/dir", d + "/rec"}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.args[1]);
    run_bounds b = bounds_of(k.args, d);
    EXPECT_EQ(b.free, k.free);
    EXPECT_EQ(b.roots, std::vector<std::string>{d});
  }
  // Without --drive the directory it starts in is A: and ~/dos is C:.
  std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  run_bounds b = bounds_of({"--keys", "k"}, d + "/a");
  ASSERT_EQ(b.free.size(), home.empty() ? 1u : 2u);
  EXPECT_EQ(b.free[0], d + "/a");
  // Media outside the tests' temporary directories are nobody's to watch.
  EXPECT_TRUE(bounds_of({"--drive", "A=/usr/share"}, "/").roots.empty());
}

TEST(confinement, every_change_outside_the_free_paths_is_seen) {
  temp_dir t;
  write_file(t.path + "/keep.txt", "kept");
  write_file(t.path + "/gone.txt", "gone");
  write_file(t.path + "/c/OLD.TXT", "old");
  write_file(t.path + "/log", "old log");
  run_bounds b = bounds_of({"--drive", "C=" + t.path + "/c", "--screen", t.path + "/log"}, t.path);
  auto before = watch(b);
  // Inside the medium and the log: free.
  write_file(t.path + "/c/NEW.TXT", "new");
  fs::remove(t.path + "/c/OLD.TXT");
  write_file(t.path + "/log", "a new log");
  EXPECT_EQ(changes(before, watch(b)), "");
  // Outside: every kind of change.
  write_file(t.path + "/keep.txt", "KEPT");
  fs::remove(t.path + "/gone.txt");
  write_file(t.path + "/sub/made.txt", "x");
  fs::create_symlink("/etc", t.path + "/link");
  std::string seen = changes(before, watch(b));
  for (const char* line : {"changed: ", "deleted: ", "created: "}) EXPECT_NE(seen.find(line), std::string::npos) << seen;
  for (const char* name : {"/keep.txt", "/gone.txt", "/sub", "/sub/made.txt", "/link"})
    EXPECT_NE(seen.find(t.path + name), std::string::npos) << name << "\n" << seen;
}

// A run that maps no drive and would use a home that is no test directory.
TEST(confinement, a_run_without_drives_must_not_reach_the_users_home) {
  temp_dir t;
  std::string home = fs::temp_directory_path().string() + "/confinehome.XXXXXX";
  ASSERT_TRUE(mkdtemp(home.data()));
  write_file(t.path + "/keys", "x");
  std::string saved = std::getenv("HOME") ? std::getenv("HOME") : "";
  setenv("HOME", home.c_str(), 1);
  EXPECT_NONFATAL_FAILURE(run_install({"--keys", t.path + "/keys"}, nullptr, t.path), "maps no drive");
  setenv("HOME", saved.c_str(), 1);
  fs::remove_all(home);
}

}  // namespace
