// file_test.cpp - whole host files: read at once, put in place at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <filesystem>
#include <string>

#include "file.h"
#include "fixture.h"

namespace {

namespace fs = std::filesystem;

// What is in the directory besides the named files: a left-behind temporary.
int entries(const std::string& dir) {
  // Counts everything directly in the directory, the output file included, so 1 after a successful
  // write means that no temporary stayed behind. Subdirectories are not entered.
  int n = 0;
  for (const auto& e : fs::directory_iterator(dir)) n += e.exists() ? 1 : 0;
  return n;
}

TEST(FileTest, ReadWholeTellsAMissingFileFromOneThatCannotBeRead) {
  temp_dir t;
  // The explicit length keeps the zero byte, where a plain literal would end after "a"; the CR LF
  // pair shows that line ends are not translated.
  write_file(t.path + "/f", std::string("a\0b\r\n", 5));
  std::string bytes;
  bool opened = false;
  ASSERT_TRUE(read_whole(t.path + "/f", &bytes, &opened));
  EXPECT_TRUE(opened);
  EXPECT_EQ(bytes, std::string("a\0b\r\n", 5));
  EXPECT_FALSE(read_whole(t.path + "/none", &bytes, &opened));
  EXPECT_FALSE(opened);
  // The directory can be opened but not read, so the result is false while opened is true. That
  // flag is what separates it from the missing file above.
  EXPECT_FALSE(read_whole(t.path, &bytes, &opened)) << "a directory has no bytes";
  EXPECT_TRUE(opened);
}

TEST(FileTest, AnAtomicWriteReplacesTheFileAndLeavesNothingElse) {
  temp_dir t;
  std::string p = t.path + "/out";
  write_file(p, "old");
  std::string err;
  atomic_write how;
  how.mode = 0640;
  time_t when = 700000000;
  // The structure holds a pointer, so the time must stay alive until write_atomic returns.
  how.mtime = &when;
  ASSERT_TRUE(write_atomic(p, "new bytes", 9, how, &err)) << err;
  EXPECT_EQ(read_file(p), "new bytes");
  struct stat st;
  ASSERT_EQ(stat(p.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_mtime, when);
  EXPECT_EQ(entries(t.path), 1);
}

TEST(FileTest, AFreshWriteNeverReplacesAFile) {
  temp_dir t;
  std::string p = t.path + "/img";
  atomic_write how;
  how.fresh = true;
  std::string err;
  ASSERT_TRUE(write_atomic(p, "one", 3, how, &err)) << err;
  EXPECT_FALSE(write_atomic(p, "two", 3, how, &err));
  // Finding the prefix at position 0 means that the message starts with the path.
  EXPECT_EQ(err.rfind(p + ": ", 0), 0u) << err;
  EXPECT_EQ(read_file(p), "one");
  EXPECT_EQ(entries(t.path), 1);
}

TEST(FileTest, AWriteIntoAMissingDirectoryFailsWithItsReason) {
  temp_dir t;
  std::string p = t.path + "/no/such";
  std::string err;
  EXPECT_FALSE(write_atomic(p, "x", 1, atomic_write{}, &err));
  EXPECT_EQ(err, p + ": No such file or directory");
  // The missing parent is not created on the way.
  EXPECT_EQ(entries(t.path), 0);
}

// A sync keeps a regular file's bytes and a directory's names; a pipe or a
// device has nothing to keep and passes; a closed descriptor or a missing
// directory fails with its reason.  (A sync the host fails is a failed
// write: the scenario tests make the host fail it.)
TEST(FileTest, SyncKeepsFilesAndNamesAndRefusesWhatIsNotThere) {
  temp_dir t;
  std::string f = t.path + "/f";
  int fd = ::open(f.c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "x", 1), 1);
  EXPECT_TRUE(sync_file(fd));
  ::close(fd);
  EXPECT_FALSE(sync_file(fd));
  EXPECT_EQ(errno, EBADF);
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  EXPECT_TRUE(sync_file(p[1])) << "a pipe has nothing to keep";
  ::close(p[0]);
  ::close(p[1]);
  int null = ::open("/dev/null", O_WRONLY);
  EXPECT_TRUE(sync_file(null));
  ::close(null);
  EXPECT_TRUE(sync_parent(f));
  EXPECT_TRUE(sync_parent("name-in-the-current-directory"));
  EXPECT_FALSE(sync_parent(t.path + "/no/such"));
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
