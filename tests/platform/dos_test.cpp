// dos_test.cpp - the DOS services over host directories, through dos.h only.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fixture.h"
#include "bios.h"
#include "dos.h"
#include "journal.h"
#include "machine.h"
#include "overlay.h"

namespace {


size_t host_entries(const std::string& dir) {
  size_t n = 0;
  if (DIR* d = opendir(dir.c_str())) {
    while (struct dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

struct DosTest : testing::Test {
  temp_dir t;
  std::string a, c, outside;
  void SetUp() override {
    pc_reset();
    a = t.sub("a");
    c = t.sub("c");
    outside = t.sub("outside");
    machine_add_medium('A', medium{a});
    machine_add_medium('C', medium{c});
    machine_set_current('C', "\\");
    crits.clear();
    dos_set_crit_handler(record_crit);
  }
  // Writes text to a new DOS file; false when any step fails.
  static bool put(const char* path, const std::string& text) {
    int h = dos_open(path, DOS_WRONLY | DOS_CREAT | DOS_TRUNC);
    if (h < 0) return false;
    bool ok = dos_write(h, text.data(), unsigned(text.size())) == long(text.size());
    return dos_close(h) == 0 && ok;
  }
  static std::string get(const char* path) { return dos_text(path); }
  static uint32_t total_bytes(int drive) {
    dos_diskfree df{};
    dos_getdiskfree(drive, &df);
    return uint32_t(df.total_clusters) * df.sectors_per_cluster * df.bytes_per_sector;
  }
  static uint32_t free_bytes(int drive) {
    dos_diskfree df{};
    dos_getdiskfree(drive, &df);
    return uint32_t(df.avail_clusters) * df.sectors_per_cluster * df.bytes_per_sector;
  }
};

TEST_F(DosTest, FileCreatedOnCLandsInTheMappedDirectoryAsWritten) {
  ASSERT_TRUE(put("C:\\Setup.Log", "hello"));
  EXPECT_EQ(read_file(c + "/Setup.Log"), "hello");
  ASSERT_EQ(dos_mkdir("c:\\NewDir"), 0);
  ASSERT_TRUE(put("c:\\newdir\\x.TXT", "x"));
  EXPECT_EQ(read_file(c + "/NewDir/x.TXT"), "x");
  EXPECT_TRUE(crits.empty());
}

// The medium's directory removed and made again under the same path (its
// inode number may well be used again): the program goes on in the new one.
TEST_F(DosTest, AMediumDirectoryMadeAgainIsTheOneUsed) {
  ASSERT_TRUE(put("C:\\OLD.TXT", "old"));
  for (int round = 0; round < 3; round++) {
    std::filesystem::remove_all(c);
    std::filesystem::create_directories(c);
    ASSERT_TRUE(put("C:\\NEW.TXT", "new")) << round << " error " << dos_errno;
    EXPECT_EQ(read_file(c + "/NEW.TXT"), "new");
    EXPECT_EQ(get("C:\\NEW.TXT"), "new");
    EXPECT_EQ(dos_getattr("C:\\OLD.TXT"), -1);
  }
}

// A file open while its medium's directory goes: the first read after the
// short while its open vouches for the directory is the missing disk's
// "Drive not ready", as when a diskette is taken out.
TEST_F(DosTest, AnOpenFileWhoseMediumDirectoryWentIsNotReady) {
  ASSERT_TRUE(put("C:\\F.TXT", "text"));
  int h = dos_open("C:\\F.TXT", DOS_RDONLY);
  ASSERT_GE(h, 0);
  std::filesystem::remove_all(c);
  usleep(60000);  // past the while a directory just seen is trusted
  char b[4];
  crits.clear();
  EXPECT_EQ(dos_read(h, b, 4), -1);
  ASSERT_EQ(crits.size(), 1u);
  EXPECT_EQ(crits[0].code, 2u);
  dos_close(h);
}

// The same for a file already read from and written to: the directory is
// looked at again within a moment, so the read or write after that finds it
// gone.
TEST_F(DosTest, AFileInUseWhoseMediumDirectoryWentIsNotReady) {
  ASSERT_TRUE(put("C:\\F.TXT", "text"));
  struct { const char* what; unsigned flags; long (*call)(int); } calls[] = {
      {"read", DOS_RDONLY, [](int h) { char b[2]; return dos_read(h, b, 2); }},
      {"write", DOS_WRONLY, [](int h) { return dos_write(h, "xy", 2); }},
  };
  for (const auto& k : calls) {
    std::filesystem::create_directories(c);
    ASSERT_TRUE(put("C:\\F.TXT", "text")) << k.what;
    int h = dos_open("C:\\F.TXT", k.flags);
    ASSERT_GE(h, 0) << k.what;
    EXPECT_EQ(k.call(h), 2) << k.what;
    std::filesystem::remove_all(c);
    usleep(60000);  // past the while a directory just seen is trusted
    crits.clear();
    EXPECT_EQ(k.call(h), -1) << k.what;
    EXPECT_EQ(crits, (std::vector<crit_call>{{2, 2}})) << k.what;
    dos_close(h);
  }
}

TEST_F(DosTest, NamesMatchWithoutCaseExactSpellingFirstThenByteOrder) {
  write_file(c + "/APP/readme.txt", "lower");
  EXPECT_EQ(get("c:\\app\\readme.txt"), "lower");
  EXPECT_EQ(get("C:\\APP\\README.TXT"), "lower");
  // Several host names that differ only in case.
  write_file(c + "/APP/ReadMe.txt", "mixed!");
  write_file(c + "/APP/README.TXT", "upper..");
  struct { const char* path; const char* want; } cases[] = {
      {"C:\\APP\\readme.txt", "lower"},  // spelt exactly
      {"C:\\APP\\ReadMe.txt", "mixed!"},
      {"C:\\APP\\README.TXT", "upper.."},
      {"C:\\APP\\Readme.TXT", "upper.."},  // no exact one: first in byte order
  };
  for (const auto& k : cases) EXPECT_EQ(get(k.path), k.want) << k.path;
  dos_find f{};
  ASSERT_EQ(dos_findfirst("C:\\APP\\*.*", 0, &f), 0);
  EXPECT_STREQ(f.name, "README.TXT");
  EXPECT_EQ(f.size, 7u);  // the byte-order choice, listed once
  EXPECT_EQ(dos_findnext(&f), -1);
}

TEST_F(DosTest, HostNamesThatAreNoDosNamesAreInvisible) {
  write_file(c + "/H/LongFileName.txt", "x");
  write_file(c + "/H/.profile", "x");
  write_file(c + "/H/a.b.c", "x");
  write_file(c + "/H/with space", "x");
  write_file(c + "/H/OK.TXT", "x");
  dos_find f{};
  ASSERT_EQ(dos_findfirst("C:\\H\\*.*", 0, &f), 0);
  EXPECT_STREQ(f.name, "OK.TXT");
  EXPECT_EQ(dos_findnext(&f), -1);
  EXPECT_EQ(dos_open("C:\\H\\LONGFILENAME.TXT", DOS_RDONLY), -1);  // cut to LONGFILE.TXT
  EXPECT_EQ(dos_errno, 2);
}

TEST_F(DosTest, NamesAreCheckedAndCutAsDosDoes) {
  // Cut to 8.3: created under the cut name, found again by the long one.
  ASSERT_TRUE(put("C:\\LongFileName.Text", "cut"));
  EXPECT_EQ(read_file(c + "/LongFile.Tex"), "cut");
  EXPECT_EQ(get("C:\\LONGFILEXYZ.TEXXX"), "cut");
  ASSERT_TRUE(put("C:\\PROG.", "dot"));
  EXPECT_EQ(read_file(c + "/PROG"), "dot");
  const char* refused[] = {"C:\\A.B.C", "C:\\A B", "C:\\A+B", "C:\\A;B", "C:\\A[B]", "C:\\A|B",
                           "C:\\A\"B", "C:\\A<B", "C:\\A=B", "C:\\A,B", "C:\\*.TXT", "C:\\A?",
                           "C:\\.PROFILE", "C:\\...", "C:\\X\\\\Y", "C:\\A\x01", "", "1:\\X"};
  for (const char* p : refused) {
    dos_errno = 0;
    EXPECT_EQ(dos_open(p, DOS_WRONLY | DOS_CREAT), -1) << p;
    EXPECT_NE(dos_errno, 0) << p;
  }
  EXPECT_EQ(host_entries(c), 2u);  // only the two files above
}

// How a path is taken apart: separators of both kinds, "." and "..", names
// cut to 8.3, a drive's current directory, wildcards only in the last name,
// and a separator at the end naming no file.
TEST_F(DosTest, PathFormsAsDosTakesThemApart) {
  ASSERT_EQ(dos_mkdir("C:\\SUB"), 0);
  ASSERT_TRUE(put("C:\\SUB\\LONGFILE.TEX", "long"));
  ASSERT_TRUE(put("C:\\SUB\\F.TXT", "f"));
  ASSERT_EQ(dos_chdir("C:\\SUB"), 0);
  struct { const char* path; int err; } cases[] = {
      {"C:\\SUB\\F.TXT", 0},          {"c:/sub/f.txt", 0},
      {"C:\\SUB\\.\\F.TXT", 0},       {"C:\\X\\..\\SUB\\F.TXT", 0},
      {"C:\\SUB\\LONGFILENAME.TEXT", 0}, {"F.TXT", 0},
      {"C:F.TXT", 0},                   {"..\\SUB\\F.TXT", 0},
      {"C:\\SUB\\F.TXT\\", 3},        {"C:\\SUB\\\\F.TXT", 3},
      {"C:\\SUB\\F?.TXT", 3},          {"C:\\SU*\\F.TXT", 3},
      {"C:\\SUB\\A.B.C", 3},           {"C:\\SUB\\.TXT", 3},
      {"C:\\SUB\\NONE.TXT", 2},        {"C:\\NONE\\F.TXT", 3},
      {"", 3},                          {"@:\\F.TXT", 15},
  };
  for (const auto& k : cases) {
    dos_errno = 0;
    int h = dos_open(k.path, DOS_RDONLY);
    if (k.err == 0) {
      EXPECT_GE(h, 0) << k.path << " error " << dos_errno;
      if (h >= 0) dos_close(h);
    } else {
      EXPECT_EQ(h, -1) << k.path;
      EXPECT_EQ(dos_errno, k.err) << k.path;
    }
  }
  dos_find f{};
  ASSERT_EQ(dos_findfirst("C:\\SUB\\*.*", 0, &f), 0);
  EXPECT_EQ(dos_findfirst("C:\\SUB\\*.*\\", 0, &f), -1);
  EXPECT_EQ(dos_findfirst("C:\\S*\\*.*", 0, &f), -1);
  EXPECT_TRUE(crits.empty());
}

TEST_F(DosTest, DotDotAtTheRootStaysInsideTheMedium) {
  ASSERT_TRUE(put("C:\\..\\..\\X", "x"));
  EXPECT_EQ(read_file(c + "/X"), "x");
  EXPECT_FALSE(host_exists(t.path + "/X"));
  ASSERT_EQ(dos_mkdir("C:\\SUB"), 0);
  ASSERT_TRUE(put("C:\\SUB\\..\\..\\..\\SUB\\.\\Y", "y"));
  EXPECT_EQ(read_file(c + "/SUB/Y"), "y");
  ASSERT_EQ(dos_chdir("C:\\..\\.."), 0);
  char cwd[64];
  ASSERT_EQ(dos_getcwd(3, cwd, sizeof cwd), 0);
  EXPECT_STREQ(cwd, "");
  ASSERT_EQ(dos_chdir("SUB"), 0);
  ASSERT_TRUE(put("..\\..\\Z", "z"));
  EXPECT_EQ(read_file(c + "/Z"), "z");
}

TEST_F(DosTest, SymbolicLinksOutOfTheMediumAreNotFollowed) {
  write_file(outside + "/secret.txt", "secret");
  ASSERT_EQ(symlink((outside + "/secret.txt").c_str(), (c + "/LEAK.TXT").c_str()), 0);
  ASSERT_EQ(symlink(outside.c_str(), (c + "/OUT").c_str()), 0);
  ASSERT_EQ(symlink("/nonexistent/x", (c + "/DANGLE.TXT").c_str()), 0);
  EXPECT_EQ(dos_open("C:\\LEAK.TXT", DOS_RDONLY), -1);
  EXPECT_EQ(dos_errno, 2);
  EXPECT_EQ(dos_open("C:\\LEAK.TXT", DOS_WRONLY | DOS_CREAT | DOS_TRUNC), -1);
  EXPECT_EQ(dos_open("C:\\OUT\\SECRET.TXT", DOS_RDONLY), -1);
  EXPECT_EQ(dos_errno, 3);
  EXPECT_EQ(dos_open("C:\\OUT\\NEW.TXT", DOS_WRONLY | DOS_CREAT), -1);
  EXPECT_EQ(dos_chdir("C:\\OUT"), -1);
  EXPECT_EQ(dos_open("C:\\DANGLE.TXT", DOS_WRONLY | DOS_CREAT), -1);
  EXPECT_EQ(dos_mkdir("C:\\OUT"), -1);
  dos_find f{};
  ASSERT_EQ(dos_findfirst("C:\\*.*", DOS_ATTR_DIR, &f), 0);
  EXPECT_STREQ(f.name, "COMMAND.COM");  // the machine's own; none of the links
  EXPECT_EQ(dos_findnext(&f), -1);
  EXPECT_EQ(read_file(outside + "/secret.txt"), "secret");
  EXPECT_FALSE(host_exists(outside + "/NEW.TXT"));
  EXPECT_FALSE(host_exists("/nonexistent/x"));
}

TEST_F(DosTest, SymbolicLinksInsideTheMediumAreFollowed) {
  write_file(c + "/real/data.txt", "inside");
  ASSERT_EQ(symlink((c + "/real").c_str(), (c + "/ALIAS").c_str()), 0);
  ASSERT_EQ(symlink("real/data.txt", (c + "/LINK.TXT").c_str()), 0);
  EXPECT_EQ(get("C:\\ALIAS\\DATA.TXT"), "inside");
  EXPECT_EQ(get("C:\\LINK.TXT"), "inside");
}

// Exact spellings take the kernel's confined lookup from the medium's root:
// a link on the way that leaves the medium is refused there too, whether it
// is absolute or relative, and one that stays inside is followed.
TEST_F(DosTest, NamesSpeltAsOnTheDiskStayInsideTheMedium) {
  write_file(outside + "/SECRET.TXT", "secret");
  write_file(c + "/REAL/DATA.TXT", "inside");
  ASSERT_EQ(symlink(outside.c_str(), (c + "/ABS").c_str()), 0);
  ASSERT_EQ(symlink("../outside", (c + "/REL").c_str()), 0);
  ASSERT_EQ(symlink((c + "/REAL").c_str(), (c + "/ALIAS").c_str()), 0);
  ASSERT_EQ(symlink("REAL", (c + "/NEAR").c_str()), 0);
  for (const char* p : {"C:\\ABS\\SECRET.TXT", "C:\\REL\\SECRET.TXT"}) {
    EXPECT_EQ(dos_open(p, DOS_RDONLY), -1) << p;
    EXPECT_EQ(dos_errno, 3) << p;
    EXPECT_EQ(dos_open(p, DOS_RDWR), -1) << p;
    EXPECT_EQ(dos_getattr(p), -1) << p;
  }
  EXPECT_FALSE(put("C:\\ABS\\NEW.TXT", "x"));
  EXPECT_FALSE(put("C:\\REL\\NEW.TXT", "x"));
  EXPECT_FALSE(host_exists(outside + "/NEW.TXT"));
  EXPECT_EQ(read_file(outside + "/SECRET.TXT"), "secret");
  EXPECT_EQ(get("C:\\ALIAS\\DATA.TXT"), "inside");
  EXPECT_EQ(get("C:\\NEAR\\DATA.TXT"), "inside");
  ASSERT_TRUE(put("C:\\NEAR\\MORE.TXT", "more"));
  EXPECT_EQ(read_file(c + "/REAL/MORE.TXT"), "more");
}

// Listings are kept for many directories at once, and what the host changes
// in any of them shows at the next call: a name added in another case, a
// file removed, a directory renamed.
TEST_F(DosTest, HostChangesShowAtTheNextCallInEveryDirectoryKept) {
  const int dirs = 40;
  for (int i = 0; i < dirs; i++) std::filesystem::create_directories(c + "/D" + std::to_string(i));
  usleep(50000);  // older than the file system's time step: listings read now are trusted
  auto name = [](int i, const char* file) { return "C:\\D" + std::to_string(i) + "\\" + file; };
  for (int i = 0; i < dirs; i++) ASSERT_TRUE(put(name(i, "A.TXT").c_str(), "a")) << i;
  for (int i = 0; i < dirs; i++) EXPECT_EQ(dos_getattr(name(i, "B.TXT").c_str()), -1) << i;  // listed, and kept
  for (int i = 0; i < dirs; i++) {
    std::string d = c + "/D" + std::to_string(i);
    write_file(d + "/b.txt", "host");
    std::filesystem::remove(d + "/A.TXT");
  }
  for (int i = 0; i < dirs; i++) {
    EXPECT_EQ(get(name(i, "B.TXT").c_str()), "host") << i;
    EXPECT_EQ(dos_open(name(i, "B.TXT").c_str(), DOS_WRONLY | DOS_CREAT | DOS_EXCL), -1) << i;
    EXPECT_EQ(dos_errno, 80) << i;
    EXPECT_EQ(dos_open(name(i, "A.TXT").c_str(), DOS_RDONLY), -1) << i;
    EXPECT_EQ(dos_errno, 2) << i;
  }
  std::filesystem::rename(c + "/D7", c + "/X7");
  EXPECT_EQ(dos_open("C:\\D7\\B.TXT", DOS_RDONLY), -1);
  EXPECT_EQ(dos_errno, 3);
  EXPECT_EQ(get("C:\\X7\\B.TXT"), "host");
  EXPECT_TRUE(crits.empty());
}

// A medium's directory put in place of another under the same path: taken
// within a moment, as a disk swapped in the drive.
TEST_F(DosTest, AMediumDirectoryReplacedUnderItsPathIsTheOneUsed) {
  ASSERT_TRUE(put("C:\\F.TXT", "old"));
  std::filesystem::rename(c, t.path + "/c.old");
  write_file(c + "/F.TXT", "new");
  usleep(60000);
  EXPECT_EQ(get("C:\\F.TXT"), "new");
  EXPECT_EQ(read_file(t.path + "/c.old/F.TXT"), "old");
}

// What an open handle knows of its file: the date the open found (until
// the program writes), and its end (until a program outside the PC runs).
TEST_F(DosTest, AnOpenHandleKeepsItsDateAndEndUntilAWriteOrAProgramRun) {
  write_file(c + "/F.TXT", "abc");
  struct timespec old[2] = {{0, UTIME_OMIT}, {315532800 + 86400 * 400, 0}};  // 1981
  ASSERT_EQ(utimensat(AT_FDCWD, (c + "/F.TXT").c_str(), old, 0), 0);
  int h = dos_open("C:\\F.TXT", DOS_RDWR);
  ASSERT_GE(h, 0);
  uint16_t d0 = 0, t0 = 0, d1 = 0, t1 = 0;
  ASSERT_EQ(dos_getftime(h, &d0, &t0), 0);
  EXPECT_EQ(d0 >> 9, 1);  // 1981
  struct timespec later[2] = {{0, UTIME_OMIT}, {315532800 + 86400 * 800, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (c + "/F.TXT").c_str(), later, 0), 0);
  ASSERT_EQ(dos_getftime(h, &d1, &t1), 0);
  EXPECT_EQ(d1, d0);
  char b[16];
  EXPECT_EQ(dos_read(h, b, sizeof b), 3);
  FILE* f = std::fopen((c + "/F.TXT").c_str(), "a");
  ASSERT_TRUE(f);
  std::fputs("de", f);
  std::fclose(f);
  EXPECT_EQ(dos_read(h, b, sizeof b), 0);
  dos_note_outside_run();
  EXPECT_EQ(dos_read(h, b, sizeof b), 2);
  EXPECT_EQ(std::string(b, 2), "de");
  EXPECT_EQ(dos_write(h, "f", 1), 1);
  ASSERT_EQ(dos_getftime(h, &d1, &t1), 0);
  EXPECT_GT(d1 >> 9, 40);  // now the host's: written today
  dos_close(h);
}

TEST_F(DosTest, CapacityIsReportedAndAFullMediumShortWrites) {
  std::string f = t.sub("floppy");
  machine_add_medium('B', medium{f, 1440 * 1024});
  EXPECT_EQ(total_bytes(2), 1474560u);
  EXPECT_EQ(free_bytes(2), 1474560u);
  // A 1-byte file takes a whole 512-byte cluster.
  ASSERT_TRUE(put("B:\\ONE", "1"));
  EXPECT_EQ(free_bytes(2), 1474560u - 512);
  std::vector<char> big(1474560, 'x');
  int h = dos_open("B:\\BIG", DOS_WRONLY | DOS_CREAT);
  ASSERT_GE(h, 0);
  EXPECT_EQ(dos_write(h, big.data(), unsigned(big.size())), 1474560 - 512);
  EXPECT_EQ(dos_write(h, big.data(), 10), 0);  // full: nothing more
  EXPECT_EQ(dos_close(h), 0);
  EXPECT_EQ(free_bytes(2), 0u);
  EXPECT_EQ(dos_mkdir("B:\\NOROOM"), -1);
  EXPECT_TRUE(crits.empty());
  // Deleting makes room again.
  ASSERT_EQ(dos_unlink("B:\\BIG"), 0);
  EXPECT_EQ(free_bytes(2), 1474560u - 512);
}

// A stream of writes keeps its count of the medium's clusters as the PC
// changes the medium (files grown, emptied and removed, directories made and
// removed): each write's room is what a fresh count gives, to the byte.
TEST_F(DosTest, AStreamOfWritesMeetsAFullMediumExactlyAfterEveryKindOfChange) {
  std::string f = t.sub("floppy");
  machine_add_medium('B', medium{f, 64 * 1024});  // 128 clusters of 512 bytes
  std::string k(3000, 'k');                      // 6 clusters
  for (int round = 0; round < 3; round++) {
    SCOPED_TRACE(round);
    int h = dos_open("B:\\GROW", DOS_WRONLY | DOS_CREAT | DOS_TRUNC);
    ASSERT_GE(h, 0);
    for (int i = 0; i < 4; i++) ASSERT_EQ(dos_write(h, k.data(), unsigned(k.size())), long(k.size()));  // 24 clusters
    ASSERT_TRUE(put("B:\\GONE", k));
    ASSERT_EQ(dos_unlink("B:\\GONE"), 0);
    ASSERT_EQ(dos_mkdir("B:\\D1"), 0);  // 1 cluster
    ASSERT_EQ(dos_mkdir("B:\\D2"), 0);
    ASSERT_EQ(dos_rmdir("B:\\D2"), 0);
    ASSERT_TRUE(put("B:\\D1\\IN", k));  // 6 clusters
    int e = dos_open("B:\\D1\\IN", DOS_WRONLY | DOS_TRUNC);  // emptied: 0 clusters
    ASSERT_GE(e, 0);
    ASSERT_EQ(dos_close(e), 0);
    uint32_t room = free_bytes(2);
    EXPECT_EQ(room, (128u - 24 - 1) * 512);
    std::vector<char> big(70000, 'x');
    // The file's last cluster is not full: the write also fills that.
    EXPECT_EQ(dos_write(h, big.data(), unsigned(big.size())), long(room + 24 * 512 - 12000));
    EXPECT_EQ(dos_close(h), 0);
    EXPECT_EQ(free_bytes(2), 0u);
    ASSERT_EQ(dos_unlink("B:\\D1\\IN"), 0);
    ASSERT_EQ(dos_rmdir("B:\\D1"), 0);
  }
}

TEST_F(DosTest, DiskFiguresAreCappedAtWhatFunction36hCanReport) {
  const uint32_t cap = 2147450880u;  // 65,535 clusters of 32 KiB
  std::string big = t.sub("big");
  machine_add_medium('D', medium{big, 8ull << 30});
  dos_diskfree df{};
  dos_getdiskfree(4, &df);
  EXPECT_EQ(df.total_clusters, 65535);
  EXPECT_EQ(df.sectors_per_cluster * df.bytes_per_sector, 32768);
  EXPECT_EQ(total_bytes(4), cap);
  EXPECT_EQ(free_bytes(4), cap);
  // Without a capacity: the host's figures, never above the cap, and the
  // 32-bit sum of two such figures does not wrap past what both report.
  uint32_t total = total_bytes(3), avail = free_bytes(3);
  EXPECT_LE(total, cap);
  EXPECT_LE(avail, total);
  EXPECT_GT(total, 0u);
}

TEST_F(DosTest, AnEmptyDriveFailsWithDriveNotReadyAndItsDeviceWord) {
  ASSERT_TRUE(put("A:\\F.TXT", "f"));
  ASSERT_TRUE(machine_eject('A'));
  struct { const char* what; bool (*call)(); } calls[] = {
      {"open", [] { return dos_open("A:\\F.TXT", DOS_RDONLY) == -1; }},
      {"create", [] { return dos_open("A:\\G.TXT", DOS_WRONLY | DOS_CREAT) == -1; }},
      {"unlink", [] { return dos_unlink("A:\\F.TXT") == -1; }},
      {"rename", [] { return dos_rename("A:\\F.TXT", "A:\\H.TXT") == -1; }},
      {"mkdir", [] { return dos_mkdir("A:\\D") == -1; }},
      {"chdir", [] { return dos_chdir("A:\\") == -1; }},
      {"getattr", [] { return dos_getattr("A:\\F.TXT") == -1; }},
      {"findfirst", [] { dos_find f{}; return dos_findfirst("A:\\*.*", 0, &f) == -1; }},
      {"diskfree", [] { dos_diskfree df{}; dos_getdiskfree(1, &df); return df.sectors_per_cluster == 0xFFFF; }},
  };
  for (const auto& k : calls) {
    crits.clear();
    dos_errno = 0;
    EXPECT_TRUE(k.call()) << k.what;
    EXPECT_EQ(crits, (std::vector<crit_call>{{2, 0}})) << k.what;  // drive A: = 0, bit 15 clear
    EXPECT_EQ(dos_errno, 83) << k.what;
  }
  // Selecting the empty drive is no disk access.
  crits.clear();
  dos_setdrive(0);
  EXPECT_EQ(dos_getdrive(), 0);
  EXPECT_TRUE(crits.empty());
  // Back in, the file is there.
  ASSERT_TRUE(machine_insert('A', 0));
  EXPECT_EQ(get("A:\\F.TXT"), "f");
}

TEST_F(DosTest, AMediumWhoseDirectoryIsMissingIsNotReady) {
  machine_add_medium('E', medium{t.path + "/gone"});
  EXPECT_EQ(dos_open("E:\\X", DOS_RDONLY), -1);
  EXPECT_EQ(crits, (std::vector<crit_call>{{2, 4}}));
  // A disk made on first use is made, not refused.
  medium m{t.path + "/made/here"};
  m.create_on_use = true;
  machine_add_medium('F', m);
  crits.clear();
  EXPECT_TRUE(put("F:\\X", "x"));
  EXPECT_EQ(read_file(t.path + "/made/here/X"), "x");
  EXPECT_TRUE(crits.empty());
}

TEST_F(DosTest, AFileOpenWhenTheDiskIsChangedIsNotReady) {
  std::string second = t.sub("a2");
  machine_add_medium('A', medium{second});
  ASSERT_TRUE(put("A:\\F.TXT", "one"));
  int h = dos_open("A:\\F.TXT", DOS_RDONLY);
  ASSERT_GE(h, 0);
  ASSERT_TRUE(machine_insert('A', 1));
  char buf[8];
  EXPECT_EQ(dos_read(h, buf, sizeof buf), -1);
  EXPECT_EQ(crits, (std::vector<crit_call>{{2, 0}}));
  ASSERT_TRUE(machine_insert('A', 0));
  EXPECT_EQ(dos_read(h, buf, sizeof buf), 3);
  dos_close(h);
}

TEST_F(DosTest, AProtectedMediumFailsWritesWithCode0AndStillReads) {
  ASSERT_TRUE(put("A:\\F.TXT", "data"));
  ASSERT_EQ(dos_mkdir("A:\\D"), 0);
  int wh = dos_open("A:\\F.TXT", DOS_WRONLY);  // opening writes nothing yet
  ASSERT_GE(wh, 0);
  ASSERT_TRUE(machine_protect('A', true));
  struct { const char* what; bool (*call)(int); } calls[] = {
      {"create", [](int) { return dos_open("A:\\NEW.TXT", DOS_WRONLY | DOS_CREAT) == -1; }},
      {"truncate", [](int) { return dos_open("A:\\F.TXT", DOS_WRONLY | DOS_TRUNC) == -1; }},
      {"write", [](int h) { return dos_write(h, "x", 1) == -1; }},
      {"setftime", [](int h) { return dos_setftime(h, 0x2000, 0) == -1; }},
      {"unlink", [](int) { return dos_unlink("A:\\F.TXT") == -1; }},
      {"rename", [](int) { return dos_rename("A:\\F.TXT", "A:\\G.TXT") == -1; }},
      {"mkdir", [](int) { return dos_mkdir("A:\\E") == -1; }},
      {"rmdir", [](int) { return dos_rmdir("A:\\D") == -1; }},
  };
  for (const auto& k : calls) {
    crits.clear();
    EXPECT_TRUE(k.call(wh)) << k.what;
    EXPECT_EQ(crits, (std::vector<crit_call>{{0, 0}})) << k.what;
    EXPECT_EQ(dos_errno, 83) << k.what;
  }
  crits.clear();
  EXPECT_EQ(get("A:\\F.TXT"), "data");
  dos_find f{};
  EXPECT_EQ(dos_findfirst("A:\\F.TXT", 0, &f), 0);
  EXPECT_EQ(dos_unlink("A:\\MISSING"), -1);  // nothing to write: an ordinary failure
  EXPECT_EQ(dos_errno, 2);
  EXPECT_TRUE(crits.empty());
  EXPECT_FALSE(host_exists(a + "/NEW.TXT"));
  // Tab off: the same handle writes.
  ASSERT_TRUE(machine_protect('A', false));
  EXPECT_EQ(dos_write(wh, "D", 1), 1);
  dos_close(wh);
  EXPECT_EQ(read_file(a + "/F.TXT"), "Data");
}

TEST_F(DosTest, AHostReadOnlyDirectoryIsAProtectedDisk) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  ASSERT_EQ(chmod(a.c_str(), 0555), 0);
  EXPECT_EQ(dos_open("A:\\NEW.TXT", DOS_WRONLY | DOS_CREAT), -1);
  EXPECT_EQ(crits, (std::vector<crit_call>{{0, 0}}));
  chmod(a.c_str(), 0755);
}

// The device word names the drive of the failing call, not A: (whose number
// is 0, as an unset word would be).
TEST_F(DosTest, CriticalErrorsNameTheDriveOfTheFailingCall) {
  machine_add_medium('B', medium{t.sub("b")});
  machine_add_medium('D', medium{t.sub("d")});
  const struct {
    char drive;
    bool eject;  // else write-protected
    unsigned code, devinfo;
  } cases[] = {
      {'B', true, 2, 1},  {'C', true, 2, 2},  {'D', true, 2, 3},
      {'B', false, 0, 1}, {'C', false, 0, 2}, {'D', false, 0, 3},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(1, k.drive) + (k.eject ? " ejected" : " protected"));
    ASSERT_TRUE(k.eject ? machine_eject(k.drive) : machine_protect(k.drive, true));
    std::string name = std::string(1, k.drive) + ":\\NEW.TXT";
    crits.clear();
    EXPECT_EQ(dos_open(name.c_str(), DOS_WRONLY | DOS_CREAT), -1);
    EXPECT_EQ(crits, (std::vector<crit_call>{{k.code, k.devinfo}}));
    crits.clear();
    EXPECT_EQ(dos_mkdir((std::string(1, k.drive) + ":\\SUB").c_str()), -1);
    EXPECT_EQ(crits, (std::vector<crit_call>{{k.code, k.devinfo}}));
    ASSERT_TRUE(k.eject ? machine_insert(k.drive, 0) : machine_protect(k.drive, false));
  }
  EXPECT_TRUE(put("D:\\NEW.TXT", "back"));
}

TEST_F(DosTest, OrdinaryFailuresRaiseNoCriticalError) {
  ASSERT_TRUE(put("C:\\F.TXT", "f"));
  ASSERT_EQ(dos_mkdir("C:\\D"), 0);
  struct { const char* what; int (*call)(); int err; } cases[] = {
      {"missing file", [] { return dos_open("C:\\NONE.TXT", DOS_RDONLY); }, 2},
      {"missing dir", [] { return dos_open("C:\\NODIR\\F.TXT", DOS_RDONLY); }, 3},
      {"create in missing dir", [] { return dos_open("C:\\NODIR\\F.TXT", DOS_WRONLY | DOS_CREAT); }, 3},
      {"exclusive on existing", [] { return dos_open("C:\\F.TXT", DOS_WRONLY | DOS_CREAT | DOS_EXCL); }, 80},
      {"open a directory", [] { return dos_open("C:\\D", DOS_RDONLY); }, 5},
      {"open the root", [] { return dos_open("C:\\", DOS_RDONLY); }, 5},
      {"mkdir existing", [] { return dos_mkdir("C:\\D"); }, 5},
      {"rename onto existing", [] { return dos_rename("C:\\D", "C:\\F.TXT"); }, 5},
      {"rename missing", [] { return dos_rename("C:\\NONE", "C:\\NEW"); }, 2},
      {"rename to another drive", [] { return dos_rename("C:\\F.TXT", "A:\\F.TXT"); }, 17},
      {"rmdir missing", [] { return dos_rmdir("C:\\NODIR"); }, 3},
      {"unlink missing", [] { return dos_unlink("C:\\NONE"); }, 2},
      {"unlink a directory", [] { return dos_unlink("C:\\D"); }, 5},
      {"chdir missing", [] { return dos_chdir("C:\\NODIR"); }, 3},
      {"chdir to a file", [] { return dos_chdir("C:\\F.TXT"); }, 3},
      {"getattr missing", [] { return dos_getattr("C:\\NONE"); }, 2},
      {"unmapped drive", [] { return dos_open("Q:\\X", DOS_RDONLY); }, 15},
      {"bad handle", [] { return dos_close(19); }, 6},
      {"bad access", [] { return dos_open("C:\\F.TXT", 3); }, 12},
  };
  for (const auto& k : cases) {
    dos_errno = 0;
    EXPECT_EQ(k.call(), -1) << k.what;
    EXPECT_EQ(dos_errno, k.err) << k.what;
  }
  EXPECT_TRUE(crits.empty());
}

// Two handles on one file share it as DOS does: what one writes, the
// other reads and counts in its size; an open that empties it empties it
// for both; a write beyond the end leaves zeros before it.
TEST_F(DosTest, HandlesOnOneFileShareItsSizeAndBytes) {
  ASSERT_TRUE(put("C:\\S.BIN", "abc"));
  int w = dos_open("C:\\S.BIN", DOS_RDWR);
  int r = dos_open("C:\\s.bin", DOS_RDONLY);
  int a = dos_open("C:\\S.BIN", DOS_WRONLY | DOS_APPEND);
  ASSERT_GE(w, 0);
  ASSERT_GE(r, 0);
  ASSERT_GE(a, 0);
  char buf[16] = {};
  EXPECT_EQ(dos_seek(w, 0, DOS_SEEK_END), 3);
  EXPECT_EQ(dos_write(w, "def", 3), 3);
  EXPECT_EQ(dos_seek(r, 0, DOS_SEEK_END), 6);
  EXPECT_EQ(dos_write(a, "gh", 2), 2);  // at the end the other handle made
  EXPECT_EQ(dos_seek(w, 0, DOS_SEEK_CUR), 6);
  EXPECT_EQ(dos_seek(r, 0, DOS_SEEK_END), 8);
  EXPECT_EQ(dos_seek(r, 2, DOS_SEEK_SET), 2);
  EXPECT_EQ(dos_read(r, buf, 4), 4);
  EXPECT_STREQ(buf, "cdef");
  EXPECT_EQ(dos_seek(r, 0, DOS_SEEK_CUR), 6);
  EXPECT_EQ(dos_seek(w, 10, DOS_SEEK_SET), 10);
  EXPECT_EQ(dos_write(w, "Z", 1), 1);
  EXPECT_EQ(dos_seek(a, 0, DOS_SEEK_END), 11);
  EXPECT_EQ(read_file(c + "/S.BIN"), std::string("abcdefgh\0\0Z", 11));
  int t = dos_open("C:\\S.BIN", DOS_WRONLY | DOS_TRUNC);
  ASSERT_GE(t, 0);
  for (int h : {w, r, a}) EXPECT_EQ(dos_seek(h, 0, DOS_SEEK_END), 0) << h;
  EXPECT_EQ(dos_write(a, "new", 3), 3);
  EXPECT_EQ(dos_seek(t, 0, DOS_SEEK_END), 3);
  for (int h : {w, r, a, t}) EXPECT_EQ(dos_close(h), 0);
  EXPECT_EQ(read_file(c + "/S.BIN"), "new");
  // A file this program makes, opened again while the maker writes on.
  int m = dos_open("C:\\M.BIN", DOS_WRONLY | DOS_CREAT | DOS_EXCL);
  ASSERT_GE(m, 0);
  int again = dos_open("C:\\m.bin", DOS_RDONLY);
  ASSERT_GE(again, 0);
  EXPECT_EQ(dos_write(m, "made", 4), 4);
  EXPECT_EQ(dos_seek(again, 0, DOS_SEEK_END), 4);
  EXPECT_EQ(dos_seek(again, 0, DOS_SEEK_SET), 0);
  EXPECT_EQ(dos_read(again, buf, 4), 4);
  EXPECT_EQ(std::string(buf, 4), "made");
  for (int h : {m, again}) EXPECT_EQ(dos_close(h), 0);
  EXPECT_TRUE(crits.empty());
}

TEST_F(DosTest, HandlesOpenFlagsReadWriteSeek) {
  int h = dos_open("C:\\F.BIN", DOS_RDWR | DOS_CREAT);
  EXPECT_EQ(h, 5);  // 0-4 are the standard devices
  EXPECT_EQ(dos_write(h, "abcdef", 6), 6);
  EXPECT_EQ(dos_seek(h, 2, DOS_SEEK_SET), 2);
  char buf[8] = {};
  EXPECT_EQ(dos_read(h, buf, 3), 3);
  EXPECT_STREQ(buf, "cde");
  EXPECT_EQ(dos_seek(h, -1, DOS_SEEK_END), 5);
  EXPECT_EQ(dos_seek(h, 1, DOS_SEEK_CUR), 6);
  EXPECT_EQ(dos_seek(h, -7, DOS_SEEK_CUR), -1);
  EXPECT_EQ(dos_seek(h, 10, DOS_SEEK_SET), 10);  // beyond the end is allowed
  EXPECT_EQ(dos_read(h, buf, 3), 0);
  EXPECT_EQ(dos_close(h), 0);
  EXPECT_EQ(dos_close(h), -1);
  EXPECT_EQ(dos_errno, 6);
  // Append mode writes at the end whatever the position; read-only refuses writes.
  h = dos_open("C:\\F.BIN", DOS_WRONLY | DOS_APPEND);
  dos_seek(h, 0, DOS_SEEK_SET);
  EXPECT_EQ(dos_write(h, "XY", 2), 2);
  dos_close(h);
  EXPECT_EQ(read_file(c + "/F.BIN"), "abcdefXY");
  h = dos_open("C:\\F.BIN", DOS_RDONLY);
  EXPECT_EQ(dos_write(h, "Z", 1), -1);
  EXPECT_EQ(dos_errno, 5);
  dos_close(h);
  h = dos_open("C:\\F.BIN", DOS_WRONLY | DOS_TRUNC);
  dos_close(h);
  EXPECT_EQ(read_file(c + "/F.BIN"), "");
  // A read-only host file is a read-only DOS file.
  write_file(c + "/RO.TXT", "ro");
  chmod((c + "/RO.TXT").c_str(), 0444);
  EXPECT_EQ(dos_getattr("C:\\RO.TXT") & DOS_ATTR_RDONLY, DOS_ATTR_RDONLY);
  EXPECT_EQ(dos_open("C:\\RO.TXT", DOS_WRONLY), -1);
  EXPECT_EQ(dos_unlink("C:\\RO.TXT"), -1);
  EXPECT_EQ(dos_errno, 5);
  EXPECT_EQ(get("C:\\RO.TXT"), "ro");
  chmod((c + "/RO.TXT").c_str(), 0644);
  // The handle table is 20 entries.
  std::vector<int> hs;
  for (int i = 0; i < 20; i++) {
    int k = dos_open("C:\\F.BIN", DOS_RDONLY);
    if (k < 0) break;
    hs.push_back(k);
  }
  EXPECT_EQ(hs.size(), 15u);
  EXPECT_EQ(dos_errno, 4);
  for (int k : hs) dos_close(k);
}

TEST_F(DosTest, PerDriveCurrentDirectorySurvivesADriveChange) {
  ASSERT_EQ(dos_mkdir("C:\\APP"), 0);
  ASSERT_EQ(dos_mkdir("A:\\SRC"), 0);
  ASSERT_EQ(dos_chdir("C:\\app"), 0);
  ASSERT_EQ(dos_chdir("A:\\SRC"), 0);  // a drive in the path changes that drive's directory
  dos_setdrive(0);
  EXPECT_EQ(dos_getdrive(), 0);
  ASSERT_TRUE(put("HERE.TXT", "a"));
  EXPECT_EQ(read_file(a + "/SRC/HERE.TXT"), "a");
  ASSERT_TRUE(put("C:HERE.TXT", "c"));  // C:'s own directory
  EXPECT_EQ(read_file(c + "/APP/HERE.TXT"), "c");
  dos_setdrive(2);
  char buf[64];
  ASSERT_EQ(dos_getcwd(0, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "APP");
  ASSERT_EQ(dos_getcwd(1, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "SRC");
  EXPECT_EQ(dos_getcwd(17, buf, sizeof buf), -1);
  EXPECT_EQ(dos_rmdir("C:\\APP"), -1);  // the current directory
  EXPECT_EQ(dos_errno, 16);
}

TEST_F(DosTest, SelectingAMissingDriveLeavesTheCurrentDrive) {
  dos_setdrive(2);
  dos_setdrive(1);  // B: is not mapped
  EXPECT_EQ(dos_getdrive(), 2);
  dos_setdrive(99);
  EXPECT_EQ(dos_getdrive(), 2);
  // The drive table probe finds exactly the configured drives.
  std::string found;
  int keep = dos_getdrive();
  for (int d = 0; d < 100; d++) {
    dos_setdrive(d);
    if (dos_getdrive() == d) found += char('A' + d);
  }
  dos_setdrive(keep);
  EXPECT_EQ(found, "AC");
  EXPECT_EQ(dos_getdrive(), 2);
}

TEST_F(DosTest, DatesRoundTripInTwoSecondSteps) {
  struct { int y, mo, d, h, mi, s; } stamps[] = {
      {1980, 1, 1, 0, 0, 0}, {1992, 6, 15, 13, 45, 36}, {1999, 12, 31, 23, 59, 58}, {2024, 2, 29, 7, 5, 2},
  };
  int h = dos_open("C:\\D.TXT", DOS_WRONLY | DOS_CREAT);
  ASSERT_GE(h, 0);
  for (const auto& k : stamps) {
    uint16_t date = uint16_t((k.y - 1980) << 9 | k.mo << 5 | k.d);
    uint16_t time = uint16_t(k.h << 11 | k.mi << 5 | k.s / 2);
    ASSERT_EQ(dos_setftime(h, date, time), 0);
    uint16_t gd = 0, gt = 0;
    ASSERT_EQ(dos_getftime(h, &gd, &gt), 0);
    EXPECT_EQ(gd, date) << k.y;
    EXPECT_EQ(gt, time) << k.y;
    // On the host file as local time.
    struct stat st;
    ASSERT_EQ(stat((c + "/D.TXT").c_str(), &st), 0);
    struct tm tm {};
    localtime_r(&st.st_mtime, &tm);
    EXPECT_EQ(tm.tm_year + 1900, k.y);
    EXPECT_EQ(tm.tm_hour, k.h);
    EXPECT_EQ(tm.tm_sec, k.s);
  }
  dos_close(h);
  // An odd host second reads as the 2-second step below it.
  struct tm tm {};
  tm.tm_year = 95, tm.tm_mon = 4, tm.tm_mday = 3, tm.tm_hour = 10, tm.tm_min = 20, tm.tm_sec = 31;
  tm.tm_isdst = -1;
  struct timespec ts[2] = {{0, UTIME_OMIT}, {mktime(&tm), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (c + "/D.TXT").c_str(), ts, 0), 0);
  h = dos_open("C:\\D.TXT", DOS_RDONLY);
  uint16_t gd = 0, gt = 0;
  dos_getftime(h, &gd, &gt);
  dos_close(h);
  EXPECT_EQ(gd, (15 << 9) | (5 << 5) | 3);
  EXPECT_EQ(gt, (10 << 11) | (20 << 5) | 15);
  dos_find f{};
  ASSERT_EQ(dos_findfirst("C:\\D.TXT", 0, &f), 0);
  EXPECT_EQ(f.date, gd);
  EXPECT_EQ(f.time, gt);
}

// Host times outside the years a DOS date can hold read as the nearest
// moment it can: a valid date word, never month 1 day 0.
TEST_F(DosTest, HostTimesBeyondDosDatesReadAsTheNearestEnd) {
  struct {
    int y, mo, d, h, mi, s;
    uint16_t date, time;
  } cases[] = {
      {1975, 6, 1, 12, 0, 0, 1 << 5 | 1, 0},                                    // 1 Jan 1980 00:00:00
      {1979, 12, 31, 23, 59, 59, 1 << 5 | 1, 0},
      {2108, 1, 1, 0, 0, 0, 127 << 9 | 12 << 5 | 31, 23 << 11 | 59 << 5 | 29},  // 31 Dec 2107 23:59:58
      {2150, 7, 4, 8, 0, 0, 127 << 9 | 12 << 5 | 31, 23 << 11 | 59 << 5 | 29},
  };
  write_file(c + "/OLD.TXT", "x");
  for (const auto& k : cases) {
    struct tm tm {};
    tm.tm_year = k.y - 1900, tm.tm_mon = k.mo - 1, tm.tm_mday = k.d;
    tm.tm_hour = k.h, tm.tm_min = k.mi, tm.tm_sec = k.s, tm.tm_isdst = -1;
    struct timespec ts[2] = {{0, UTIME_OMIT}, {mktime(&tm), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (c + "/OLD.TXT").c_str(), ts, 0), 0);
    int h = dos_open("C:\\OLD.TXT", DOS_RDONLY);
    ASSERT_GE(h, 0);
    uint16_t gd = 0, gt = 0;
    EXPECT_EQ(dos_getftime(h, &gd, &gt), 0);
    dos_close(h);
    EXPECT_EQ(gd, k.date) << k.y;
    EXPECT_EQ(gt, k.time) << k.y;
    dos_find f{};
    ASSERT_EQ(dos_findfirst("C:\\OLD.TXT", 0, &f), 0);
    EXPECT_EQ(f.date, k.date) << k.y;
    EXPECT_EQ(f.time, k.time) << k.y;
  }
}

TEST_F(DosTest, FindFirstMatchesWildcardsOverEightThreeNames) {
  for (const char* n : {"README.TXT", "READ.ME", "SETUP.EXE", "INSTALL", "A.TXT", "AB.TXT"})
    write_file(c + "/W/" + n, "12345");
  ASSERT_EQ(dos_mkdir("C:\\W\\SUBDIR"), 0);
  struct { const char* pattern; unsigned attr; const char* want; } cases[] = {
      {"C:\\W\\*.*", 0, "A.TXT AB.TXT INSTALL READ.ME README.TXT SETUP.EXE"},
      {"C:\\W\\*.*", DOS_ATTR_DIR, ". .. A.TXT AB.TXT INSTALL READ.ME README.TXT SETUP.EXE SUBDIR"},
      {"C:\\W\\*", 0, "INSTALL"},  // no extension
      {"C:\\W\\*.TXT", 0, "A.TXT AB.TXT README.TXT"},
      {"C:\\W\\?.TXT", 0, "A.TXT"},
      {"C:\\W\\A?.TXT", 0, "A.TXT AB.TXT"},  // ? also matches the blank after A
      {"C:\\W\\READ*.*", 0, "READ.ME README.TXT"},
      {"C:\\W\\READ*X.*", 0, "READ.ME README.TXT"},  // after * the rest of the name is ignored
      {"c:\\W\\setup.exe", 0, "SETUP.EXE"},
      {"C:\\W\\*.E?E", 0, "SETUP.EXE"},
      {"C:\\W\\SUBDIR\\*.*", DOS_ATTR_DIR, ". .."},
      {"C:\\W\\NONE.*", 0, ""},
  };
  for (const auto& k : cases) {
    dos_find f{};
    std::string got;
    if (dos_findfirst(k.pattern, k.attr, &f) == 0) {
      do got += std::string(got.empty() ? "" : " ") + f.name;
      while (dos_findnext(&f) == 0);
    }
    EXPECT_EQ(got, k.want) << k.pattern;
    EXPECT_EQ(dos_errno, 18) << k.pattern;
  }
  dos_find f{};
  ASSERT_EQ(dos_findfirst("C:\\W\\SETUP.EXE", 0, &f), 0);
  EXPECT_EQ(f.size, 5u);
  EXPECT_EQ(f.attrib & DOS_ATTR_DIR, 0);
  EXPECT_EQ(dos_findfirst("C:\\NODIR\\*.*", 0, &f), -1);
  EXPECT_EQ(dos_errno, 3);
}

TEST_F(DosTest, DirectoriesMakeChangeRemoveAndAreLimitedTo64Characters) {
  ASSERT_EQ(dos_mkdir("C:\\ONE"), 0);
  ASSERT_EQ(dos_chdir("C:\\ONE"), 0);
  ASSERT_EQ(dos_mkdir("TWO"), 0);  // relative to C:'s current directory
  EXPECT_TRUE(host_exists(c + "/ONE/TWO"));
  EXPECT_EQ(dos_getattr("C:\\ONE\\TWO"), DOS_ATTR_DIR);
  EXPECT_EQ(dos_getattr("C:\\"), DOS_ATTR_DIR);
  ASSERT_TRUE(put("C:\\ONE\\TWO\\F", "f"));
  EXPECT_EQ(dos_rmdir("C:\\ONE\\TWO"), -1);  // not empty
  EXPECT_EQ(dos_errno, 5);
  ASSERT_EQ(dos_unlink("C:\\ONE\\TWO\\F"), 0);
  EXPECT_EQ(dos_rmdir("C:\\ONE\\TWO"), 0);
  EXPECT_FALSE(host_exists(c + "/ONE/TWO"));
  ASSERT_EQ(dos_chdir("C:\\"), 0);
  EXPECT_EQ(dos_rename("C:\\ONE", "C:\\UNO"), 0);  // a directory may change its name
  EXPECT_TRUE(host_exists(c + "/UNO"));
  ASSERT_TRUE(put("C:\\UNO\\M", "m"));
  EXPECT_EQ(dos_rename("C:\\UNO\\M", "C:\\M2"), 0);  // a file may move
  ASSERT_EQ(dos_mkdir("C:\\D2"), 0);
  EXPECT_EQ(dos_rename("C:\\UNO", "C:\\D2\\UNO"), -1);  // a directory may not move
  EXPECT_EQ(dos_errno, 5);
  // Levels of 8 characters: the seventh makes the path 63, the eighth 72.
  std::string path = "C:";
  int made = 0;
  for (int i = 0; i < 8; i++) {
    path += "\\LEVEL00" + std::to_string(i);
    if (dos_mkdir(path.c_str()) == 0) made++;
  }
  EXPECT_EQ(made, 7);
  EXPECT_EQ(dos_errno, 3);
}

TEST_F(DosTest, EnvironmentHasDosPathAndComspec) {
  // Built from the host environment at the next reset.
  std::string host_path = getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin";
  setenv("INSTALL_TEST_VAR", "value", 1);
  setenv("PATH", "/usr/bin:/bin", 1);
  unsetenv("COMSPEC");
  pc_reset();
  EXPECT_STREQ(dos_getenv("INSTALL_TEST_VAR"), "value");
  EXPECT_STREQ(dos_getenv("PATH"), "C:\\");
  EXPECT_STREQ(dos_getenv("COMSPEC"), "C:\\COMMAND.COM");
  EXPECT_STREQ(dos_getenv("comspec"), "C:\\COMMAND.COM");  // without regard to case
  EXPECT_EQ(dos_getenv("INSTALL_NOT_SET"), nullptr);
  EXPECT_EQ(dos_setenv("MINE", "1"), 0);
  EXPECT_STREQ(dos_getenv("MINE"), "1");
  EXPECT_EQ(dos_setenv("MINE", ""), 0);
  EXPECT_EQ(dos_getenv("MINE"), nullptr);
  // Host values in DOS form are taken as they are.
  setenv("PATH", "D:\\BIN;C:\\DOS", 1);
  setenv("COMSPEC", "D:\\4DOS.COM", 1);
  pc_reset();
  EXPECT_STREQ(dos_getenv("PATH"), "D:\\BIN;C:\\DOS");
  EXPECT_STREQ(dos_getenv("COMSPEC"), "D:\\4DOS.COM");
  setenv("PATH", host_path.c_str(), 1);
  unsetenv("COMSPEC");
  unsetenv("INSTALL_TEST_VAR");
  pc_reset();
}

TEST_F(DosTest, TheDefaultComspecIsPresentedWithoutAFileOnTheDisk) {
  unsetenv("COMSPEC");
  pc_reset();
  machine_add_medium('C', medium{c});
  crits.clear();
  dos_set_crit_handler(record_crit);
  int h = dos_open("C:\\COMMAND.COM", DOS_RDONLY);
  ASSERT_GE(h, 0);
  char buf[200];
  EXPECT_GT(dos_read(h, buf, sizeof buf), 0);
  dos_close(h);
  EXPECT_FALSE(host_exists(c + "/COMMAND.COM"));
  EXPECT_EQ(dos_getattr("c:\\command.com"), DOS_ATTR_RDONLY);
  dos_find f{};
  ASSERT_EQ(dos_findfirst("C:\\*.COM", 0, &f), 0);
  EXPECT_STREQ(f.name, "COMMAND.COM");
  // It is read-only: no overwriting, deleting or renaming.
  EXPECT_EQ(dos_open("C:\\COMMAND.COM", DOS_WRONLY | DOS_CREAT | DOS_TRUNC), -1);
  EXPECT_EQ(dos_errno, 5);
  EXPECT_EQ(dos_unlink("C:\\COMMAND.COM"), -1);
  EXPECT_EQ(dos_errno, 5);
  EXPECT_EQ(dos_rename("C:\\COMMAND.COM", "C:\\X.COM"), -1);
  EXPECT_FALSE(host_exists(c + "/COMMAND.COM"));
  EXPECT_TRUE(crits.empty());
  // A real file wins.
  write_file(c + "/command.com", "real");
  EXPECT_EQ(get("C:\\COMMAND.COM"), "real");
  std::remove((c + "/command.com").c_str());
  // Only on the default's drive and path, with a disk in it.
  EXPECT_EQ(dos_open("C:\\DOS\\COMMAND.COM", DOS_RDONLY), -1);
  machine_eject('C');
  EXPECT_EQ(dos_open("C:\\COMMAND.COM", DOS_RDONLY), -1);
  EXPECT_EQ(crits, (std::vector<crit_call>{{2, 2}}));
  // A COMSPEC given to the machine names a real file or nothing.
  machine_insert('C', 0);
  machine_set_env("COMSPEC", "C:\\COMMAND.COM");
  EXPECT_EQ(dos_open("C:\\COMMAND.COM", DOS_RDONLY), -1);
  EXPECT_EQ(dos_errno, 2);
}

TEST_F(DosTest, NoDriveCMeansNoCommandProcessor) {
  unsetenv("COMSPEC");
  pc_reset();
  machine_add_medium('A', medium{a});
  EXPECT_EQ(dos_open("C:\\COMMAND.COM", DOS_RDONLY), -1);
  EXPECT_EQ(dos_errno, 15);
}

TEST_F(DosTest, ConsoleWritesAppearAtTheCursorAndBellsAreCounted) {
  std::string err;
  front_end fe;
  fe.error_text = [&err](const char* s, size_t n) { err.append(s, n); };
  machine_set_front_end(fe);
  bios_set_cursor(3, 5);
  unsigned beeps = machine_beeps();
  dos_puts(1, "Hi\a\nthere");
  dos_putc(2, '!');
  dos_puts(2, "\tT");
  EXPECT_EQ(screen_row(3).substr(5, 2), "Hi");
  EXPECT_EQ(screen_row(4).substr(0, 6), "there!");
  EXPECT_EQ(screen_row(4).substr(6, 3), "  T");  // the tab reaches column 8
  EXPECT_EQ(machine_beeps(), beeps + 1);
  EXPECT_EQ(screen_row(3).find('\a'), std::string::npos);
  EXPECT_EQ(err, "!\tT");  // only the error stream, as written
  EXPECT_EQ(dos_write(1, "raw", 3), 3);
}

// The command processor runs internal commands; a program that is nowhere
// fails as DOS fails to find it; and the parent's critical-error handler is
// its own again after the child, which installs one of its own.
TEST_F(DosTest, ProgramStartsKeepTheParentsHandlers) {
  EXPECT_EQ(dos_exec("C:\\COMMAND.COM", "/C MD C:\\NEWDIR"), 0);
  EXPECT_EQ(dos_getattr("C:\\NEWDIR"), DOS_ATTR_DIR);
  EXPECT_EQ(dos_exec_replace("C:\\SETUP.EXE", ""), -1);
  EXPECT_EQ(dos_errno, 2);
  crits.clear();
  machine_eject('A');
  EXPECT_EQ(dos_open("A:\\F.TXT", DOS_RDONLY), -1);
  EXPECT_EQ(crits, (std::vector<crit_call>{{2, 0}}));
}

TEST_F(DosTest, FreeMemoryLeavesTheFullRamBufferAndIsConfigurable) {
  EXPECT_GE(dos_free_memory(), 64000u + 5000u);
  EXPECT_LE(dos_free_memory(), 640u * 1024u);
  machine_set_free_memory(40000);
  EXPECT_EQ(dos_free_memory(), 40000u);
}

TEST_F(DosTest, LastDriveIsTheDriveTheLastFileCallNamed) {
  put("A:\\X", "x");
  EXPECT_EQ(machine_last_drive(), 'A');
  dos_getattr("C:\\X");
  EXPECT_EQ(machine_last_drive(), 'C');
  dos_setdrive(0);  // selecting is no file call
  EXPECT_EQ(machine_last_drive(), 'C');
}

TEST_F(DosTest, NowIsTheLocalDateAndTime) {
  time_t before = time(nullptr);
  uint32_t now = dos_now();
  struct tm tm {};
  localtime_r(&before, &tm);
  EXPECT_EQ(now >> 25, uint32_t(tm.tm_year - 80));
  EXPECT_EQ((now >> 21) & 15, uint32_t(tm.tm_mon + 1));
}

}  // namespace

namespace {

// An overlay medium: every DOS call works on it as on the medium itself, the
// base stays as it was, and the overlay's differences name each change.  In
// a dry run no program is started.
TEST_F(DosTest, AnOverlayTakesEveryChangeAndLeavesItsBaseAsItWas) {
  write_file(c + "/OLD.TXT", "old text\r\n");
  write_file(c + "/GONE.TXT", "to be deleted\r\n");
  write_file(c + "/keep.txt", "lower case\r\n");
  ASSERT_EQ(mkdir((c + "/SUB").c_str(), 0755), 0);
  write_file(c + "/SUB/IN.TXT", "inside\r\n");
  struct stat before;
  ASSERT_EQ(stat((c + "/OLD.TXT").c_str(), &before), 0);
  std::string err;
  ASSERT_TRUE(overlay_room(64 << 20, &err)) << err;
  pc_reset();
  medium m{c};
  ASSERT_TRUE(overlay_attach(&m, &err)) << err;
  EXPECT_EQ(m.base, c);
  machine_add_medium('C', m);
  machine_set_current('C', "\\");
  machine_set_dry_run(true);

  EXPECT_EQ(get("C:\\KEEP.TXT"), "lower case\r\n") << "names as DOS finds them";
  ASSERT_TRUE(put("C:\\NEW.TXT", "new\r\n"));
  int h = dos_open("C:\\OLD.TXT", DOS_WRONLY | DOS_APPEND);
  ASSERT_GE(h, 0);
  EXPECT_EQ(dos_write(h, "more\r\n", 6), 6);
  EXPECT_EQ(dos_setftime(h, 0x1800, (12 << 9) | (6 << 5) | 1), 0);
  EXPECT_EQ(dos_close(h), 0);
  EXPECT_EQ(dos_unlink("C:\\GONE.TXT"), 0);
  EXPECT_EQ(dos_unlink("C:\\SUB\\IN.TXT"), 0);
  EXPECT_EQ(dos_rmdir("C:\\SUB"), 0);
  EXPECT_EQ(dos_mkdir("C:\\NEWDIR"), 0);
  EXPECT_EQ(dos_rename("C:\\NEW.TXT", "C:\\NEWDIR\\MOVED.TXT"), 0);
  EXPECT_EQ(get("C:\\NEWDIR\\MOVED.TXT"), "new\r\n");
  EXPECT_EQ(get("C:\\OLD.TXT"), "old text\r\nmore\r\n");
  EXPECT_EQ(get("C:\\GONE.TXT").substr(0, 5), "<fail");
  EXPECT_EQ(dos_exec("C:\\COMMAND.COM", "/C DEL C:\\OLD.TXT"), -1) << "a dry run starts no program";
  machine_set_dry_run(false);

  // The base as it was.
  EXPECT_EQ(read_file(c + "/OLD.TXT"), "old text\r\n");
  EXPECT_EQ(read_file(c + "/GONE.TXT"), "to be deleted\r\n");
  EXPECT_EQ(read_file(c + "/SUB/IN.TXT"), "inside\r\n");
  struct stat after;
  ASSERT_EQ(stat((c + "/OLD.TXT").c_str(), &after), 0);
  EXPECT_EQ(after.st_mtime, before.st_mtime);
  EXPECT_EQ(host_entries(c), 4u) << "nothing made, nothing removed";

  std::vector<std::string> seen;
  for (const overlay_change& ch : overlay_changes(m)) {
    const char* what[] = {"added", "changed", "removed", "made_dir", "removed_dir"};
    seen.push_back(std::string(what[ch.what]) + " " + ch.rel);
  }
  std::vector<std::string> want = {"removed GONE.TXT",       "made_dir NEWDIR", "added NEWDIR/MOVED.TXT",
                                   "changed OLD.TXT",        "removed SUB/IN.TXT", "removed_dir SUB"};
  EXPECT_EQ(seen, want);
  std::string bytes;
  ASSERT_TRUE(overlay_read(m, "OLD.TXT", true, 100, &bytes));
  EXPECT_EQ(bytes, "old text\r\n");
  EXPECT_TRUE(crits.empty());
}

// An overlay's free space is its base's, less what the overlay holds, in the
// blocks of the base's file system.
TEST_F(DosTest, AnOverlayCountsItsChangesAgainstTheBasesFreeSpace) {
  std::string err;
  ASSERT_TRUE(overlay_room(64 << 20, &err)) << err;
  for (uint64_t capacity : {uint64_t(0), uint64_t(1440 * 1024)}) {
    SCOPED_TRACE(capacity);
    pc_reset();
    medium m{c, capacity};
    ASSERT_TRUE(overlay_attach(&m, &err)) << err;
    machine_add_medium('C', m);
    uint32_t free_before = free_bytes(3);
    ASSERT_TRUE(put("C:\\BIG.DAT", std::string(300000, 'x')));
    uint32_t free_after = free_bytes(3);
    if (capacity) {  // the host's own figures are capped at 2 GB, so only a capacity shows the change
      EXPECT_GE(free_before - free_after, 300000u);
      EXPECT_LE(free_before - free_after, 300000u + 65536u) << "one cluster at most beyond the bytes";
    }
    struct statvfs sv;
    ASSERT_EQ(statvfs(c.c_str(), &sv), 0);
    EXPECT_EQ(overlay_used(m), (300000u + sv.f_frsize - 1) / sv.f_frsize * sv.f_frsize) << "in the base's blocks";
    EXPECT_FALSE(host_exists(c + "/BIG.DAT"));
  }
}

}  // namespace
