// confine_test.cpp - nothing the DOS services do reaches past a medium: not
// while another process swaps its directories for links out, and not on a
// host that refuses the kernel's confined open (these run again with
// LD_PRELOAD shims: see tests/CMakeLists.txt).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "dos.h"
#include "fixture.h"
#include "machine.h"

namespace fs = std::filesystem;

namespace {

struct ConfineTest : testing::Test {
  temp_dir t;
  std::string c, outside;
  void SetUp() override {
    pc_reset();
    c = t.sub("c");
    outside = t.sub("outside");
    machine_add_medium('C', medium{c});
    machine_set_current('C', "\\");
  }
  static bool put(const std::string& path, const std::string& text) {
    int h = dos_open(path.c_str(), DOS_WRONLY | DOS_CREAT | DOS_TRUNC);
    if (h < 0) return false;
    bool ok = dos_write(h, text.data(), unsigned(text.size())) == long(text.size());
    return dos_close(h) == 0 && ok;
  }
  // What must stay as it is: every entry outside the medium.
  run_bounds outer() const {
    run_bounds b;
    b.roots = {outside};
    return b;
  }
};

std::string name(const char* stem, int i) {
  char buf[16];
  snprintf(buf, sizeof buf, "%s%03d.TXT", stem, i);
  return buf;
}

// Another process that can write in the medium (a shared distribution
// folder, a program run meanwhile) swaps C:\TMP for a link out of the
// medium, again and again, while the PC deletes, replaces, makes, renames
// and removes in it: every change lands inside the medium or fails.
TEST_F(ConfineTest, ChangesOfNamesStayInsideWhileADirectoryIsSwappedForALinkOut) {
  const int files = 150;
  for (int i = 0; i < files; i++) {
    write_file(outside + "/" + name("G", i), "outside");
    write_file(c + "/TMP/" + name("G", i), "inside");
  }
  fs::create_directory(outside + "/D000");
  ASSERT_EQ(symlink(outside.c_str(), (c + "/SWAP").c_str()), 0);
  auto before = watch(outer());
  std::string tmp = c + "/TMP", swap = c + "/SWAP";
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    for (long i = 0; i < 50000000; i++) renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE);
    _exit(0);
  }
  int done = 0;
  for (int round = 0; round < 3; round++)
    for (int i = 0; i < files; i++) {
      std::string g = "C:\\TMP\\" + name("G", i), h = "C:\\TMP\\" + name("H", i);
      std::string d = "C:\\TMP\\D" + name("", i).substr(0, 3);
      done += dos_unlink(g.c_str()) == 0;
      done += put(g, "replaced");
      done += put(g, "again");  // an existing file emptied and written
      done += dos_mkdir(d.c_str()) == 0;
      done += dos_rmdir(d.c_str()) == 0;
      done += dos_rename(g.c_str(), h.c_str()) == 0;
      done += dos_rename(h.c_str(), g.c_str()) == 0;
    }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  EXPECT_GT(done, 0) << "the PC reached the directory while it was in place";
  EXPECT_EQ(changes(before, watch(outer())), "");
}

// The way opens are confined is the one the host allows, asked once; a
// refusal of one file's open is that file's failure, not a change of way.
TEST_F(ConfineTest, OpensAreConfinedTheWayTheHostAllows) {
  write_file(c + "/DENIED.TXT", "denied");
  write_file(c + "/OTHER.TXT", "other");
  const char* shim = std::getenv("SHIM_OPENAT2");
  std::string how = shim ? shim : "";
  int h = dos_open("C:\\OTHER.TXT", DOS_RDONLY);
  ASSERT_GE(h, 0);
  EXPECT_EQ(dos_close(h), 0);
  bool walks = how == "enosys" || how == "eperm" || how == "eperm1";
  EXPECT_STREQ(dos_confinement(), walks ? "walk" : "kernel");
  h = dos_open("C:\\DENIED.TXT", DOS_RDONLY);
  if (how.rfind("deny:", 0) == 0) {
    EXPECT_EQ(h, -1);
    EXPECT_EQ(dos_errno, 5) << "access denied";
  } else {
    EXPECT_GE(h, 0);
    dos_close(h);
  }
  // The next opens go on as before.
  h = dos_open("C:\\OTHER.TXT", DOS_RDONLY);
  EXPECT_GE(h, 0);
  dos_close(h);
  EXPECT_STREQ(dos_confinement(), walks ? "walk" : "kernel");
}

// Links on the way are followed where they lead inside the medium (by any
// way, through ".." or out and back in), and nowhere else, however the
// opens are confined.
TEST_F(ConfineTest, LinksOnTheWayAreFollowedOnlyWhereTheyLeadInside) {
  write_file(c + "/REAL/SUB/DATA.TXT", "inside");
  write_file(outside + "/SUB/DATA.TXT", "secret");
  struct {
    const char* link;
    const char* target;
    bool inside;
  } cases[] = {
      {"NEAR", "REAL", true},
      {"DEEP", "REAL/SUB/..", true},
      {"CHAIN", "NEAR", true},
      {"UPIN", "../c/REAL", true},  // out and back in
      {"UP", "../outside", false},
      {"LOOP", "LOOP", false},
  };
  for (const auto& k : cases) ASSERT_EQ(symlink(k.target, (c + "/" + k.link).c_str()), 0) << k.link;
  ASSERT_EQ(symlink(outside.c_str(), (c + "/ABS").c_str()), 0);
  for (const auto& k : cases) {
    SCOPED_TRACE(k.link);
    std::string p = std::string("C:\\") + k.link + "\\SUB\\DATA.TXT";
    int h = dos_open(p.c_str(), DOS_RDONLY);
    char buf[16] = {};
    if (h >= 0) {
      dos_read(h, buf, sizeof buf - 1);
      dos_close(h);
    }
    if (k.inside) EXPECT_STREQ(buf, "inside");
    else EXPECT_EQ(h, -1);
  }
  EXPECT_EQ(dos_open("C:\\ABS\\SUB\\DATA.TXT", DOS_RDONLY), -1);
  EXPECT_FALSE(put("C:\\UP\\SUB\\NEW.TXT", "x"));
  EXPECT_FALSE(host_exists(outside + "/SUB/NEW.TXT"));
}

// The medium is the directory its path led to: one made again in its place
// is taken (a diskette put back), a link put there that leads elsewhere is
// a drive not ready, and nothing of where it leads is read or changed.
TEST_F(ConfineTest, AMediumWhosePathNowLeadsElsewhereIsNotReady) {
  write_file(outside + "/VICTIM.TXT", "the user's own");
  ASSERT_TRUE(put("C:\\F.TXT", "first"));
  auto before = watch(outer());
  fs::rename(c, t.path + "/c.real");
  ASSERT_EQ(symlink(outside.c_str(), c.c_str()), 0);
  usleep(60000);  // past the while a medium's directory is trusted unseen
  EXPECT_EQ(dos_unlink("C:\\VICTIM.TXT"), -1);
  EXPECT_EQ(dos_errno, 21) << "drive not ready";
  EXPECT_EQ(dos_open("C:\\VICTIM.TXT", DOS_RDONLY), -1);
  EXPECT_FALSE(put("C:\\NEW.TXT", "x"));
  EXPECT_EQ(changes(before, watch(outer())), "");
  // The directory back in its place is the medium again.
  fs::remove(c);
  fs::rename(t.path + "/c.real", c);
  usleep(60000);
  int h = dos_open("C:\\F.TXT", DOS_RDONLY);
  EXPECT_GE(h, 0);
  dos_close(h);
}

}  // namespace
