// identity_test.cpp - what stands at a DOS path, looked up with no link on
// the way; whole files put back atomically with their host time and
// spelling; the read-only bit set.  On host folders, an image and an overlay.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dos.h"
#include "dostime.h"
#include "fat12.h"
#include "fault.h"
#include "fixture.h"
#include "image.h"
#include "machine.h"
#include "overlay.h"
#include "sha256.h"

namespace {


// Digest of the five bytes "hello", which build() puts in F.TXT and the image test in HELLO.TXT.
// As a literal it checks the hashing without leaning on sha256_of.
const char hello_sha[] = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";

int64_t ns_of(const struct timespec& t) { return int64_t(t.tv_sec) * 1000000000LL + t.tv_nsec; }

// The result of lstat is not looked at: st starts zeroed, so a path that is not there shows as
// mode 0 and fails the checks made on it.
struct stat lstat_of(const std::string& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return st;
}

// Sets access and modification time alike, on a link itself rather than on its target. ns must not
// be negative, or the remainder would be no valid nanosecond count. The ASSERT leaves just this
// helper; the calling test goes on, marked as failed.
void set_time(const std::string& path, int64_t ns) {
  struct timespec ts[2] = {{time_t(ns / 1000000000), long(ns % 1000000000)},
                           {time_t(ns / 1000000000), long(ns % 1000000000)}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), ts, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Every name in a host directory, dot files included, in byte order.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> out;
  // A directory that cannot be opened gives an empty list, the same as an empty one.
  if (DIR* d = opendir(dir.c_str())) {
    while (struct dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.push_back(e->d_name);
    closedir(d);
  }
  // readdir promises no order, and callers compare the result with literal lists.
  std::sort(out.begin(), out.end());
  return out;
}

// A host tree as text, links not followed: what a refused call must leave
// exactly as it was (names, kinds, modes, sizes, times, link targets).
std::string tree(const std::string& dir) {
  std::string out;
  for (const std::string& n : names_in(dir)) {
    std::string p = dir + "/" + n;
    struct stat st = lstat_of(p);
    // The access time is left out, since reading the files for this very text may move it.
    out += n + " " + std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
           std::to_string(ns_of(st.st_mtim));
    if (S_ISLNK(st.st_mode)) {
      char buf[4096];
      // readlink writes no terminating zero, so the string is built from the returned length; a
      // failure, -1, becomes an empty target.
      ssize_t k = readlink(p.c_str(), buf, sizeof buf);
      out += " -> " + std::string(buf, size_t(k > 0 ? k : 0));
    } else if (S_ISREG(st.st_mode)) {
      // Contents are read from regular files alone: opening the FIFO that build() makes would wait
      // for a writer.
      out += " [" + read_file(p) + "]";
    }
    out += "\n";
    // The mode comes from lstat, so a link to a directory does not count as one here and the
    // recursion cannot leave the tree or loop.
    if (S_ISDIR(st.st_mode)) out += "{" + tree(p) + "}\n";
  }
  return out;
}


// Names come in the order the DOS search gives them. An error ends the list just as the last match
// does, so a failing search looks like an empty directory.
std::vector<std::string> dos_list(const char* pattern) {
  std::vector<std::string> out;
  dos_find f;
  for (int r = dos_findfirst(pattern, DOS_ATTR_DIR, &f); r == 0; r = dos_findnext(&f)) out.push_back(f.name);
  return out;
}

// Drives count from 1 for A: here, so 4 is D:. df starts zeroed, which makes a failed call read as
// no free space.
uint32_t free_bytes(int drive) {
  dos_diskfree df{};
  dos_getdiskfree(drive, &df);
  return uint32_t(df.avail_clusters) * df.sectors_per_cluster * df.bytes_per_sector;
}

// The odd nanoseconds make a time rounded to a second, or to a coarser step, show up as a
// mismatch.
const int64_t when = 1000000000LL * 1000000000LL + 123456789;  // 2001-09-09, with nanoseconds

// Each test gets drive C: on a fresh folder, with "outside" beside it as a place that paths on C:
// can reach through a link alone. Critical errors are collected in crits, so a test can end by
// checking that none were raised.
struct IdentityTest : testing::Test {
  temp_dir t;
  std::string c, outside;
  void SetUp() override {
    pc_reset();
    c = t.sub("c");
    outside = t.sub("outside");
    machine_add_medium('C', medium{c});
    machine_set_current('C', "\\");
    crits.clear();
    dos_set_crit_handler(record_crit);
  }
  void TearDown() override { pc_reset(); }
  // Files, a directory, a lower-case name, links inside and out, a FIFO.
  void build() {
    write_file(c + "/F.TXT", "hello");
    // Set after the write, which would otherwise stamp the file with the current time.
    set_time(c + "/F.TXT", when);
    ASSERT_EQ(mkdir((c + "/SUB").c_str(), 0755), 0);
    write_file(c + "/SUB/IN.TXT", "in");
    // Comes after IN.TXT is made, since a new entry changes its directory's time. The extra
    // nanosecond tells this time from F.TXT's.
    set_time(c + "/SUB", when + 1);
    write_file(c + "/lower.txt", "lower");
    write_file(c + "/RO.TXT", "ro");
    ASSERT_EQ(chmod((c + "/RO.TXT").c_str(), 0444), 0);
    write_file(c + "/G.TXT", "g");
    write_file(outside + "/S.TXT", "secret");
    ASSERT_EQ(symlink("F.TXT", (c + "/LF.TXT").c_str()), 0);
    // Differs from G.TXT by case alone, so the host file system must tell case apart; to DOS both
    // are one name.
    ASSERT_EQ(symlink("F.TXT", (c + "/g.txt").c_str()), 0);
    ASSERT_EQ(symlink("SUB", (c + "/LD").c_str()), 0);
    ASSERT_EQ(symlink((outside + "/S.TXT").c_str(), (c + "/OUT.TXT").c_str()), 0);
    ASSERT_EQ(symlink(outside.c_str(), (c + "/OUTD").c_str()), 0);
    ASSERT_EQ(mkfifo((c + "/PIPE").c_str(), 0644), 0);
  }
};

// A link on the way gives kind link with an empty host name, while a link as the last part gives
// its own name. A file or FIFO on the way is blocked, and a missing directory is none.
TEST_F(IdentityTest, EachKindOfEntryIsToldWithNoLinkFollowed) {
  build();
  struct {
    const char* path;
    entry_kind kind;
    const char* host_name;
  } cases[] = {
      {"C:\\NONE.TXT", entry_kind::none, ""},
      {"C:\\NODIR\\X.TXT", entry_kind::none, ""},
      {"C:\\LONGNAME.TEXT", entry_kind::none, ""},  // cut to LONGNAME.TEX, which is not there
      {"C:\\F.TXT", entry_kind::file, "F.TXT"},
      {"c:\\f.txt", entry_kind::file, "F.TXT"},
      {"C:\\LOWER.TXT", entry_kind::file, "lower.txt"},
      {"C:\\G.TXT", entry_kind::file, "G.TXT"},  // the spelling as written wins over the link
      {"C:\\SUB", entry_kind::dir, "SUB"},
      {"C:\\SUB\\IN.TXT", entry_kind::file, "IN.TXT"},
      {"C:\\SUB\\..\\F.TXT", entry_kind::file, "F.TXT"},
      {"C:\\", entry_kind::dir, ""},
      {"C:\\LF.TXT", entry_kind::link, "LF.TXT"},
      {"C:\\LD", entry_kind::link, "LD"},
      {"C:\\LD\\IN.TXT", entry_kind::link, ""},
      {"C:\\OUT.TXT", entry_kind::link, "OUT.TXT"},
      {"C:\\OUTD\\S.TXT", entry_kind::link, ""},
      {"C:\\F.TXT\\X", entry_kind::blocked, ""},
      {"C:\\PIPE\\X", entry_kind::blocked, ""},
      {"C:\\PIPE", entry_kind::other, "PIPE"},
  };
  for (const auto& k : cases) {
    for (bool hash : {false, true}) {
      dos_identity id;
      // Starts from a kind that is wrong for every row but PIPE's, so an answer left unset is
      // noticed.
      id.kind = entry_kind::other;
      // An arbitrary value, there to be found unchanged after the look.
      dos_errno = 77;
      unsigned calls = fault_total();
      ASSERT_TRUE(dos_identify(k.path, hash, &id)) << k.path;
      EXPECT_EQ(fault_total(), calls) << k.path << ": nothing counted";
      EXPECT_EQ(dos_errno, 77) << k.path << ": not a DOS call of the program";
      EXPECT_EQ(int(id.kind), int(k.kind)) << k.path;
      EXPECT_EQ(id.host_name, k.host_name) << k.path;
      // A digest is expected for plain files when asked for, and an empty string otherwise.
      // dos_text runs after the counter and dos_errno were checked, so it cannot disturb either.
      bool digest = hash && k.kind == entry_kind::file;
      EXPECT_EQ(id.sha256, digest ? sha256_of(dos_text(k.path)) : "") << k.path;
    }
  }
  EXPECT_TRUE(crits.empty());
}

TEST_F(IdentityTest, AFilesFiguresAreExact) {
  build();
  struct stat st = lstat_of(c + "/F.TXT");
  dos_identity id;
  ASSERT_TRUE(dos_identify("C:\\F.TXT", true, &id));
  EXPECT_EQ(int(id.kind), int(entry_kind::file));
  EXPECT_EQ(id.size, 5u);
  EXPECT_EQ(id.mtime_ns, when);
  EXPECT_EQ(id.sha256, hello_sha);
  // Device and inode together name one host file, so this shows the answer is about F.TXT itself.
  EXPECT_EQ(id.dev, uint64_t(st.st_dev));
  EXPECT_EQ(id.ino, uint64_t(st.st_ino));
  EXPECT_FALSE(id.read_only);
  // The same id is used again, so the digest from the call before must be cleared and not just
  // left unfilled.
  ASSERT_TRUE(dos_identify("C:\\F.TXT", false, &id));
  EXPECT_EQ(id.sha256, "") << "no digest unless asked";
  EXPECT_EQ(id.mtime_ns, when);
  ASSERT_TRUE(dos_identify("C:\\SUB\\IN.TXT", true, &id));
  EXPECT_EQ(id.sha256, sha256_of("in"));
  ASSERT_TRUE(dos_identify("C:\\RO.TXT", false, &id));
  EXPECT_TRUE(id.read_only);
  ASSERT_TRUE(dos_identify("C:\\SUB", false, &id));
  EXPECT_EQ(id.mtime_ns, when + 1);
  EXPECT_EQ(id.ino, uint64_t(lstat_of(c + "/SUB").st_ino));
}

// False means the question has no answer: a wildcard in the name, a drive never added, or one
// whose medium was ejected. A name that is merely absent is answered with true and kind none.
TEST_F(IdentityTest, OnlyANameDosRefusesOrADriveWithoutAMediumIsNoAnswer) {
  std::string a = t.sub("a");
  machine_add_medium('A', medium{a});
  ASSERT_TRUE(machine_eject('A'));
  machine_add_medium('E', medium{t.path + "/not-yet", 0, false, true});  // made on first use
  dos_identity id;
  dos_errno = 77;
  EXPECT_FALSE(dos_identify("C:\\A*B.TXT", false, &id));
  EXPECT_FALSE(dos_identify("Q:\\X.TXT", false, &id));
  EXPECT_FALSE(dos_identify("A:\\X.TXT", false, &id));
  EXPECT_EQ(dos_errno, 77);
  ASSERT_TRUE(dos_identify("E:\\X.TXT", false, &id));
  EXPECT_EQ(int(id.kind), int(entry_kind::none));
  EXPECT_FALSE(host_exists(t.path + "/not-yet")) << "nothing made by a look";
  EXPECT_TRUE(crits.empty());
}

// Each case in a directory of its own: the entries there before, the call,
// and the one entry left after it.
TEST_F(IdentityTest, ARestoreLeavesOneEntryWithTheBytesTimeModeAndSpellingAsked) {
  // A mask that tells 0644 less it from 0666 less it, and from 0644 itself.
  struct mask {
    // The old mask is kept and put back by the destructor, so it returns even when an ASSERT
    // leaves the test early.
    mode_t was = umask(006);
    ~mask() { umask(was); }
  } keep;
  // 0644 less 006 is 0640, whereas 0666 less 006 would be 0660, so the mode of a new file shows
  // which one it was made with.
  const mode_t fresh = 0640;
  // An empty host_name keeps the spelling of the entry there, or takes that of the path for a new
  // file. left is the one name expected afterwards; mode is that of the file replaced, or fresh
  // where there was none.
  struct {
    const char* name;
    std::function<void(const std::string& dir)> before;
    const char* path;
    const char* host_name;
    const char* left;
    mode_t mode;
  } cases[] = {
      {"new, as written", [](const std::string&) {}, "C:\\R\\New.Txt", "", "New.Txt", fresh},
      {"new, spelt", [](const std::string&) {}, "C:\\R\\AUTOEXEC.BAT", "autoexec.bat", "autoexec.bat", fresh},
      {"other spelling",
       [](const std::string& d) {
         write_file(d + "/AUTOEXEC.BAT", "old");
         chmod((d + "/AUTOEXEC.BAT").c_str(), 0600);
       },
       "C:\\R\\AUTOEXEC.BAT", "autoexec.bat", "autoexec.bat", 0600},
      {"its own spelling kept",
       [](const std::string& d) {
         write_file(d + "/autoexec.bat", "old");
         chmod((d + "/autoexec.bat").c_str(), 0640);
       },
       "C:\\R\\AUTOEXEC.BAT", "", "autoexec.bat", 0640},
      {"read-only stays so",
       [](const std::string& d) {
         write_file(d + "/Config.Sys", "old");
         chmod((d + "/Config.Sys").c_str(), 0444);
       },
       "c:\\r\\config.sys", "CONFIG.SYS", "CONFIG.SYS", 0444},
      {"a temporary left behind",
       [](const std::string& d) {
         write_file(d + "/F.TXT", "old");
         chmod((d + "/F.TXT").c_str(), 0604);
         // Far longer than the 24 bytes restored and with a mode of its own, so a leftover reused
         // without being cut short, or lending its mode, would show.
         write_file(d + "/.F.TXT.restore", std::string(10000, 'j'));
         chmod((d + "/.F.TXT.restore").c_str(), 0700);
       },
       "C:\\R\\F.TXT", "", "F.TXT", 0604},
      {"a temporary that is a link out",
       [this](const std::string& d) {
         write_file(outside + "/T.TXT", "theirs");
         // Writing through this link would change T.TXT outside the drive.
         symlink((outside + "/T.TXT").c_str(), (d + "/.F.TXT.restore").c_str());
       },
       "C:\\R\\F.TXT", "", "F.TXT", fresh},
      {"a temporary with another link",
       [this](const std::string& d) {
         write_file(outside + "/T.TXT", "theirs");
         // A hard link is a regular file to lstat, so a check for symbolic links does not catch
         // it; writing into it in place would change T.TXT as well.
         link((outside + "/T.TXT").c_str(), (d + "/.F.TXT.restore").c_str());
       },
       "C:\\R\\F.TXT", "", "F.TXT", fresh},
  };
  const std::string bytes = "@ECHO OFF\r\nPATH C:\\DOS\r\n";
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    std::filesystem::remove_all(c + "/R");
    // Cleared for each case too, so T.TXT exists just in the cases that make it and the check
    // further down can go by its presence.
    std::filesystem::remove_all(outside);
    std::string d = t.sub("c/R");
    t.sub("outside");
    k.before(d);
    ASSERT_EQ(dos_restore_file(k.path, bytes, k.host_name, when), 0) << dos_errno;
    EXPECT_EQ(names_in(d), std::vector<std::string>{k.left});
    // Taken before the contents are read, as a read may move the access time compared with when.
    struct stat st = lstat_of(d + "/" + k.left);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, k.mode);
    EXPECT_EQ(ns_of(st.st_mtim), when);
    EXPECT_EQ(ns_of(st.st_atim), when);
    EXPECT_EQ(read_file(d + "/" + k.left), bytes);
    if (host_exists(outside + "/T.TXT")) {
      EXPECT_EQ(read_file(outside + "/T.TXT"), "theirs");
    }
    dos_identity id;
    ASSERT_TRUE(dos_identify(k.path, true, &id));
    EXPECT_EQ(id.host_name, k.left);
    EXPECT_EQ(id.sha256, sha256_of(bytes));
    EXPECT_EQ(id.mtime_ns, when);
  }
  EXPECT_TRUE(crits.empty());
}

TEST_F(IdentityTest, ARestoreNeverReplacesALinkOrGoesThroughOne) {
  build();
  struct {
    const char* path;
    const char* host_name;
    int err;
  } cases[] = {
      {"C:\\LF.TXT", "", 5},          // a link to a file inside
      {"C:\\OUT.TXT", "", 5},         // a link out
      {"C:\\LD\\IN.TXT", "", 5},      // a directory reached through a link inside
      {"C:\\LD\\NEW.TXT", "", 5},
      {"C:\\OUTD\\S.TXT", "", 5},     // ... and one out
      {"C:\\G.TXT", "g.txt", 5},      // the spelling asked for is a link
      {"C:\\SUB", "", 5},             // a directory
      {"C:\\PIPE", "", 5},            // a FIFO
      {"C:\\F.TXT", "OTHER.TXT", 5},  // a spelling of another name
      {"C:\\F.TXT", "F.TXT.LONG", 5},
      {"C:\\F.TXT\\X.TXT", "", 3},    // a file on the way
      {"C:\\NODIR\\X.TXT", "", 3},
  };
  // One picture before the whole loop is enough, since every row must be refused. The outside
  // folder needs its own, because tree() does not go through the links leading there.
  const std::string inside = tree(c), out = tree(outside);
  for (const auto& k : cases) {
    EXPECT_EQ(dos_restore_file(k.path, "new", k.host_name, when), -1) << k.path;
    EXPECT_EQ(dos_errno, k.err) << k.path;
  }
  EXPECT_EQ(tree(c), inside) << "nothing changed, no temporary left";
  EXPECT_EQ(tree(outside), out);
  EXPECT_TRUE(crits.empty());
}

// A protected disk, or a failure asked for the write class: the critical
// error as a write raises it, and nothing on the disk changes.
TEST_F(IdentityTest, ARestoreThatCannotWriteChangesNothing) {
  std::string d = t.sub("d");
  write_file(d + "/F.TXT", "old");
  struct {
    const char* name;
    bool protect;
    bool fault;
    unsigned code;
  } cases[] = {{"protected", true, false, 0}, {"failing", false, true, 10}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // The fixture's handler is set again after this reset, and D: is mounted afresh for each case.
    pc_reset();
    machine_add_medium('D', medium{d, 0, k.protect});
    dos_set_crit_handler(record_crit);
    crits.clear();
    // The number says which call of the write class fails: the first here, the second once the
    // first restore is done.
    if (k.fault) fault_add(fault_class::write, 1, fault_kind::fail);
    const std::string before = tree(d);
    for (const char* path : {"D:\\F.TXT", "D:\\NEW.TXT"}) {
      EXPECT_EQ(dos_restore_file(path, "new", "", when), -1) << path;
      EXPECT_EQ(dos_errno, 83) << path;
      if (k.fault) fault_add(fault_class::write, 2, fault_kind::fail);
    }
    EXPECT_EQ(crits, (std::vector<crit_call>{{k.code, 3}, {k.code, 3}}));
    EXPECT_EQ(tree(d), before);
    EXPECT_EQ(fault_count(fault_class::write), 2u) << "each restore is a call of the write class";
  }
  // The counterpart: with protection and fault gone the same restore succeeds, so those two were
  // what stopped it.
  pc_reset();
  machine_add_medium('D', medium{d});
  EXPECT_EQ(dos_restore_file("D:\\F.TXT", "new", "", when), 0);
  EXPECT_EQ(read_file(d + "/F.TXT"), "new");
}

// The DOS services' own memos follow a restore: a listing kept of the
// directory (the host's clock set back to hide the change, as a file system
// with a coarse time step does) and the count of used clusters a write's
// room is taken from.
TEST_F(IdentityTest, ListingsAndSpaceKeptByTheDosServicesFollowARestore) {
  std::string d = t.sub("d");
  machine_add_medium('D', medium{d, 128 * 1024});
  write_file(d + "/OLD.TXT", "old");
  usleep(50000);  // older than the file system's time step: listings read now are trusted
  int h = dos_open("D:\\A.TXT", DOS_WRONLY | DOS_CREAT);  // the listing kept, and the used clusters counted
  ASSERT_GE(h, 0);
  ASSERT_EQ(dos_write(h, "a", 1), 1);
  ASSERT_EQ(dos_close(h), 0);
  // Asks for the name while it is absent, so a kept listing without it would hide the restored
  // file later on.
  EXPECT_EQ(dos_getattr("D:\\NEW.TXT"), -1);
  uint32_t free_before = free_bytes(4);
  // Remembered so that it can be put back after the restores; the directory's time then gives no
  // hint that the listing is out of date.
  struct stat dir_before = lstat_of(d);

  const std::string big(100000, 'n');
  ASSERT_EQ(dos_restore_file("D:\\NEW.TXT", big, "", when), 0);
  ASSERT_EQ(dos_restore_file("D:\\OLD.TXT", "older", "old.txt", when), 0);
  set_time(d, ns_of(dir_before.st_mtim));

  EXPECT_EQ(dos_text("D:\\NEW.TXT"), big);
  EXPECT_EQ(dos_text("D:\\OLD.TXT"), "older");
  // DOS shows OLD.TXT in capitals although the host entry is now spelt old.txt, as the next check
  // sees.
  EXPECT_EQ(dos_list("D:\\*.*"), (std::vector<std::string>{"A.TXT", "NEW.TXT", "OLD.TXT"}));
  EXPECT_EQ(names_in(d), (std::vector<std::string>{"A.TXT", "NEW.TXT", "old.txt"}));
  uint32_t free_after = free_bytes(4);
  // 100000 bytes round up to 196 clusters of 512, or 100352 bytes. OLD.TXT grows from 3 to 5 bytes
  // and stays within its one cluster.
  EXPECT_EQ(free_before - free_after, (100000u + 511) / 512 * 512) << "OLD.TXT's one cluster kept";
  // A write takes no more than the room left.
  h = dos_open("D:\\FILL.DAT", DOS_WRONLY | DOS_CREAT);
  ASSERT_GE(h, 0);
  // More than can fit: of the 131072 bytes at most 30720 are left after NEW.TXT. The write must
  // come back short, with exactly the free bytes reported before it.
  std::string fill(60000, 'f');
  long put = dos_write(h, fill.data(), unsigned(fill.size()));
  dos_close(h);
  EXPECT_EQ(put, long(free_after));
  EXPECT_TRUE(crits.empty());
}

// The rows run in order on one tree and build on each other: the second clears the bit the first
// set, and the refused call through LD must leave IN.TXT read-only as an earlier row made it.
TEST_F(IdentityTest, OnlyAFilesReadOnlyBitIsSetNeverThroughALink) {
  build();
  struct {
    const char* path;
    unsigned attr;
    int ret, err;
    const char* host;  // the host file whose mode is looked at
    bool writable;     // its owner's write permission after the call
  } cases[] = {
      {"C:\\F.TXT", DOS_ATTR_RDONLY | DOS_ATTR_ARCH, 0, 0, "F.TXT", false},
      {"C:\\F.TXT", DOS_ATTR_ARCH, 0, 0, "F.TXT", true},
      {"C:\\RO.TXT", 0, 0, 0, "RO.TXT", true},
      {"C:\\SUB\\IN.TXT", DOS_ATTR_RDONLY, 0, 0, "SUB/IN.TXT", false},
      {"C:\\LF.TXT", DOS_ATTR_RDONLY, -1, 5, "F.TXT", true},
      {"C:\\OUT.TXT", DOS_ATTR_RDONLY, -1, 5, "../outside/S.TXT", true},
      {"C:\\LD\\IN.TXT", 0, -1, 5, "SUB/IN.TXT", false},
      {"C:\\SUB", DOS_ATTR_RDONLY, -1, 5, "SUB", true},
      {"C:\\NONE.TXT", DOS_ATTR_RDONLY, -1, 2, "F.TXT", true},
      {"C:\\NODIR\\X.TXT", DOS_ATTR_RDONLY, -1, 3, "F.TXT", true},
  };
  for (const auto& k : cases) {
    // Zeroed for each row, so rows that succeed can expect 0 and no error is carried over from the
    // row before.
    dos_errno = 0;
    EXPECT_EQ(dos_setattr(k.path, k.attr), k.ret) << k.path;
    EXPECT_EQ(dos_errno, k.err) << k.path;
    EXPECT_EQ((lstat_of(c + "/" + k.host).st_mode & S_IWUSR) != 0, k.writable) << k.path;
  }
  EXPECT_EQ(dos_getattr("C:\\SUB\\IN.TXT"), DOS_ATTR_RDONLY | DOS_ATTR_ARCH);
  // 0644 without the owner's write bit is 0444; the read bits of group and others stay.
  EXPECT_EQ(lstat_of(c + "/SUB/IN.TXT").st_mode & 07777, 0644u & ~mode_t(S_IWUSR)) << "only that bit";
  EXPECT_TRUE(crits.empty());
}

// An image medium's staged files: looked at and put back as on a folder,
// and the image written again holds the file put back.
TEST_F(IdentityTest, AnImagesStagedFilesAreLookedAtAndPutBack) {
  pc_reset();
  medium m;
  std::string err, img = t.path + "/a.img";
  ASSERT_TRUE(image_attach(img, true, 1440 * 1024, &m, &err)) << err;
  machine_add_medium('A', m);
  int h = dos_open("A:\\HELLO.TXT", DOS_WRONLY | DOS_CREAT);
  ASSERT_GE(h, 0);
  ASSERT_EQ(dos_write(h, "hello", 5), 5);
  ASSERT_EQ(dos_close(h), 0);
  dos_identity id;
  ASSERT_TRUE(dos_identify("A:\\HELLO.TXT", true, &id));
  EXPECT_EQ(int(id.kind), int(entry_kind::file));
  EXPECT_EQ(id.sha256, hello_sha);
  EXPECT_EQ(id.host_name, "HELLO.TXT");
  // An even second, because a DOS time counts in steps of two; it therefore comes back unchanged
  // from the image's directory entry.
  const int64_t then = int64_t(local_time("2020-05-06 07:08:10")) * 1000000000LL;
  ASSERT_EQ(dos_restore_file("A:\\HELLO.TXT", "again", "", then), 0) << dos_errno;
  ASSERT_TRUE(dos_identify("A:\\HELLO.TXT", true, &id));
  EXPECT_EQ(id.sha256, sha256_of("again"));
  EXPECT_EQ(id.mtime_ns, then);
  EXPECT_EQ(dos_list("A:\\*.*"), std::vector<std::string>{"HELLO.TXT"});
  ASSERT_TRUE(image_flush(m, &err)) << err;
  std::string bytes = read_file(img);
  std::vector<uint8_t> image(bytes.begin(), bytes.end());
  fat12_geometry g;
  std::vector<fat12_node> root;
  std::string label;
  ASSERT_TRUE(fat12_read(image, &g, &root, &label, &err)) << err;
  // A single root entry also shows that no temporary reached the image.
  ASSERT_EQ(root.size(), 1u);
  EXPECT_EQ(root[0].name, "HELLO.TXT");
  EXPECT_EQ(std::string(root[0].data.begin(), root[0].data.end()), "again");
  // Date in the high word and time in the low one: 2020-05-06 07:08:10 is 0x50A6 and 0x3905 in
  // local time, so 0x50A63905.
  EXPECT_EQ(uint32_t(root[0].date) << 16 | root[0].time, dos_stamp(time_t(then / 1000000000)));
  EXPECT_TRUE(crits.empty());
}

// An overlay: the change lands on it, its base stays as it was.
TEST_F(IdentityTest, AnOverlayTakesTheRestoreAndItsBaseStays) {
  write_file(c + "/AUTOEXEC.BAT", "old");
  std::string err;
  ASSERT_TRUE(overlay_room(64 << 20, &err)) << err;
  pc_reset();
  medium m{c};
  // Points m.dir away from c to the overlay's own folder, which is why the two are listed
  // separately at the end.
  ASSERT_TRUE(overlay_attach(&m, &err)) << err;
  machine_add_medium('C', m);
  dos_identity id;
  ASSERT_TRUE(dos_identify("C:\\AUTOEXEC.BAT", true, &id));
  EXPECT_EQ(id.sha256, sha256_of("old"));
  ASSERT_EQ(dos_restore_file("C:\\AUTOEXEC.BAT", "new", "autoexec.bat", when), 0) << dos_errno;
  ASSERT_TRUE(dos_identify("C:\\AUTOEXEC.BAT", true, &id));
  EXPECT_EQ(id.sha256, sha256_of("new"));
  EXPECT_EQ(id.host_name, "autoexec.bat");
  EXPECT_EQ(id.mtime_ns, when);
  // The restore changes the spelling as well, so each side must hold one name: the new one here,
  // the old capitals in the base.
  EXPECT_EQ(names_in(m.dir), std::vector<std::string>{"autoexec.bat"});
  EXPECT_EQ(names_in(c), std::vector<std::string>{"AUTOEXEC.BAT"});
  EXPECT_EQ(read_file(c + "/AUTOEXEC.BAT"), "old");
}

}  // namespace
