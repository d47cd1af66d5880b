// image_test.cpp - dospack image: disk folders as diskette images that mtools
// reads, the same bytes for the same folder, and the folders it refuses.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fat12.h"
#include "fixture.h"
#include "run_tool.h"

namespace {

// Builds small disk folders in a temporary directory, runs the packer's image command on them and
// judges the result by exit status, error text and image bytes. Where the contents matter, mtools
// reads the image back, so the check does not rest on the packer's own idea of the format. The
// fixture makes the same folder with fixed dates before each test, and run_dospack gives the
// status and both output streams. The sh helper merges a command's error output into its standard
// output, so a failed mtools call can print its reason, and gives -1 when the command did not exit
// normally.
int sh(const std::string& cmd, std::string* out) {
  FILE* p = popen(("MTOOLS_SKIP_CHECK=1 MTOOLSRC=/dev/null " + cmd + " 2>&1").c_str(), "r");
  if (!p) return -1;
  out->clear();
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out->append(buf, n);
  int st = pclose(p);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// The path goes to the shell in single quotes, so it must not contain one. A failed ASSERT leaves
// only this function, not the test that called it.
void stamp(const std::string& path, const char* when) {
  ASSERT_EQ(std::system(("touch -d '" + std::string(when) + "' '" + path + "'").c_str()), 0);
}

struct ImageCommand : testing::Test {
  temp_dir t;
  std::string disk;
  void SetUp() override {
    disk = t.sub("disk1");
    write_file(disk + "/DISK.ID", "Prod\r\n1.0\r\nDisk 1\r\n");
    write_file(disk + "/readme.txt", "read me\r\n");
    // 70000 bytes take 137 sectors of 512 bytes, so reading the file back depends on a whole chain
    // of clusters, not just the first.
    write_file(disk + "/BIG.LIB", std::string(70000, 'b'));
    t.sub("disk1/SUB");
    write_file(disk + "/SUB/INNER.DAT", "inner");
    // Stamping comes after all the writing, because creating INNER.DAT changes the date of SUB.
    for (const char* f : {"/DISK.ID", "/readme.txt", "/BIG.LIB", "/SUB/INNER.DAT", "/SUB"})
      stamp(disk + f, "1992-06-01 12:00:00");
    t.sub("out");
  }
};

TEST_F(ImageCommand, AFolderBecomesADisketteMtoolsReads) {
  SKIP_WITHOUT("mdir", "mtools");
  tool_run r = run_dospack({"image", "-d", t.path + "/out", disk});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string img = t.path + "/out/disk1.img", out;
  // Without --size the image is 1440K: 2880 sectors of 512 bytes.
  EXPECT_EQ(read_file(img).size(), 1474560u);
  ASSERT_EQ(sh("mdir -/ -b -i '" + img + "' ::", &out), 0) << out;
  // The whole listing is compared, so the order of the entries counts too, and readme.txt must
  // come back in upper case.
  EXPECT_EQ(out, "::/BIG.LIB\n::/DISK.ID\n::/README.TXT\n::/SUB/\n::/SUB/INNER.DAT\n");
  ASSERT_EQ(sh("mtype -i '" + img + "' ::README.TXT", &out), 0);
  EXPECT_EQ(out, "read me\r\n");
  ASSERT_EQ(sh("mdir -i '" + img + "' ::SUB", &out), 0);
  // The 5 is the length of "inner", and the date is the one stamped in SetUp.
  EXPECT_NE(out.find("INNER    DAT         5 1992-06-01  12:00"), std::string::npos) << out;
  // Another size, and an existing image replaced only with -f.
  r = run_dospack({"image", "--size", "720K", "-d", t.path + "/out", disk});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("already exists"), std::string::npos) << r.err;
  // This run also covers the --size=720K spelling and a folder given with a trailing slash, which
  // must still be named disk1.img.
  r = run_dospack({"image", "-f", "--size=720K", "-d", t.path + "/out", disk + "/"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(img).size(), 737280u);
}

// The DMF and 2.88 MB sizes, by either name: images of mformat's layout
// that mtools reads file for file.
TEST_F(ImageCommand, DmfAndTwoPointEightMegabyteImagesAreMadeAsMformatMakesThem) {
  struct {
    const char* size;
    const char* mformat;
    // The size follows from the geometry: 80 tracks * 2 heads * 21 sectors * 512 bytes = 1720320.
    size_t bytes;
  } cases[] = {{"1680K", "-t 80 -h 2 -s 21 -c 4 -r 1", 1720320}, {"1.68M", "-t 80 -h 2 -s 21 -c 4 -r 1", 1720320},
               {"2880K", "-f 2880", 2949120},                     {"2.88m", "-f 2880", 2949120}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.size);
    // Each turn writes the same disk1.img, so every turn after the first needs -f.
    tool_run r = run_dospack({"image", "-f", "--size", k.size, "-d", t.path + "/out", disk});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string img = t.path + "/out/disk1.img", out;
    std::string ours = read_file(img);
    EXPECT_EQ(ours.size(), k.bytes);
    ASSERT_EQ(sh("mdir -/ -b -i '" + img + "' ::", &out), 0) << out;
    EXPECT_EQ(out, "::/BIG.LIB\n::/DISK.ID\n::/README.TXT\n::/SUB/\n::/SUB/INNER.DAT\n");
    ASSERT_EQ(sh("mtype -i '" + img + "' ::BIG.LIB", &out), 0);
    EXPECT_EQ(out, std::string(70000, 'b'));
    std::string theirs = t.path + "/theirs.img";
    std::remove(theirs.c_str());
    ASSERT_EQ(sh("mformat -C " + std::string(k.mformat) + " -i '" + theirs + "' ::", &out), 0) << out;
    // Bytes 11 to 27 of the boot sector hold the layout values; the jump and the OEM name before
    // them are left out of the comparison.
    EXPECT_EQ(ours.substr(11, 17), read_file(theirs).substr(11, 17));  // sector size to heads
  }
  // DMF's root directory has room for 16 entries only.
  std::string many = t.sub("many");
  // Seventeen files of one byte are one entry too many but take little space, so only the
  // directory can be the reason for the refusal.
  for (int i = 0; i < 17; i++) write_file(many + "/F" + std::to_string(i) + ".TXT", "x");
  tool_run r = run_dospack({"image", "--size", "1680K", "-d", t.path + "/out", many});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("16 entries"), std::string::npos) << r.err;
  EXPECT_FALSE(host_exists(t.path + "/out/many.img"));
}

TEST_F(ImageCommand, TheSameFolderGivesTheSameBytes) {
  ASSERT_EQ(run_dospack({"image", "-d", t.path + "/out", disk}).status, 0);
  std::string first = read_file(t.path + "/out/disk1.img");
  // The same contents made again, at another moment and in another order.
  std::string again = t.sub("again") + "/disk1";
  // cp -p keeps the file dates. The copy is also called disk1, so the folder name is the same in
  // both runs.
  ASSERT_EQ(std::system(("mkdir -p '" + again + "/SUB' && cp -p '" + disk + "/SUB/INNER.DAT' '" + again +
                         "/SUB/' && cp -p '" + disk + "/BIG.LIB' '" + disk + "/readme.txt' '" + disk +
                         "/DISK.ID' '" + again + "/'")
                            .c_str()),
            0);
  // Copying INNER.DAT into the new SUB gave that directory the current date, which would make the
  // images differ.
  stamp(again + "/SUB", "1992-06-01 12:00:00");
  ASSERT_EQ(run_dospack({"image", "-d", t.path + "/again", again}).status, 0);
  EXPECT_EQ(read_file(t.path + "/again/disk1.img"), first);
  // A changed date is a changed disk.
  stamp(disk + "/readme.txt", "1993-01-01 00:00:00");
  ASSERT_EQ(run_dospack({"image", "-f", "-d", t.path + "/out", disk}).status, 0);
  EXPECT_NE(read_file(t.path + "/out/disk1.img"), first);
}

TEST_F(ImageCommand, FoldersADisketteCannotHoldAreRefused) {
  struct {
    const char* name;
    // The "two cases" row needs a host file system that keeps a.txt and A.TXT apart.
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> extra;
    // 1 is for a folder that cannot become a diskette, 2 for a wrong command line.
    int status;
    const char* says;
  } cases[] = {
      {"long name", {{"LongName.text", "x"}}, {}, 1, "not a DOS 8.3 name"},
      {"two cases", {{"a.txt", "1"}, {"A.TXT", "2"}}, {}, 1, "are the same name to DOS"},
      {"too big", {{"HUGE.DAT", std::string(1500000, 'h')}}, {}, 1, "bytes more than the diskette holds"},
      {"bad size", {{"A.TXT", "a"}}, {"--size", "1000K"}, 2, "360K, 720K, 1200K, 1440K, 1680K or 2880K"},
      {"no folder", {}, {}, 2, "give at least one disk folder"},
  };
  int n = 0;
  for (const auto& k : cases) {
    // A new directory for each case keeps the files of one from spoiling the next.
    std::string dir = t.sub("bad" + std::to_string(n++));
    for (const auto& f : k.files) write_file(dir + "/" + f.first, f.second);
    std::vector<std::string> args = {"image", "-d", t.path + "/out"};
    args.insert(args.end(), k.extra.begin(), k.extra.end());
    // The case without files passes no folder at all, which is what its message is about.
    if (!k.files.empty()) args.push_back(dir);
    tool_run r = run_dospack(args);
    EXPECT_EQ(r.status, k.status) << k.name;
    EXPECT_NE(r.err.find(k.says), std::string::npos) << k.name << ": " << r.err;
  }
  tool_run r = run_dospack({"image", "-d", t.path + "/out", t.path + "/missing"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("missing"), std::string::npos) << r.err;
}

// -d names a folder made when it is missing, parents and all, as extract's
// -d is; a path through a file is refused and nothing is written.
TEST_F(ImageCommand, TheOutputFolderIsMadeWhenMissing) {
  write_file(t.path + "/plain", "x");
  struct {
    const char* dir;
    int status;
    const char* says;
  } cases[] = {
      {"/new", 0, ""},
      {"/deep/er/still/", 0, ""},
      {"/out", 0, ""},
      {"/plain/sub", 1, "/plain: not a folder\n"},
      {"/plain", 1, "/plain: not a folder\n"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.dir);
    tool_run r = run_dospack({"image", "-d", t.path + k.dir, disk});
    EXPECT_EQ(r.status, k.status);
    if (k.status == 0)
      EXPECT_EQ(read_file(t.path + k.dir + "/disk1.img").size(), 1474560u) << r.err;
    else
      EXPECT_EQ(r.err, "dospack: " + t.path + k.says);
  }
  EXPECT_EQ(read_file(t.path + "/plain"), "x");

  // extract's folder likewise, and only once there is a member to write.
  ASSERT_EQ(run_dospack({"build", t.path + "/L.LIB", disk + "/readme.txt"}).status, 0);
  tool_run r = run_dospack({"extract", "-d", t.path + "/ex/tracted", t.path + "/L.LIB"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(t.path + "/ex/tracted/README.TXT"), "read me\r\n");
  r = run_dospack({"extract", "-d", t.path + "/never", t.path + "/L.LIB", "NOSUCH"});
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(host_exists(t.path + "/never"));
}

// DOS dates are local time: the time zone the packer runs in decides the
// entries' dates of files dated by an instant, and so the bytes; one zone
// always gives the same bytes.
TEST_F(ImageCommand, TheTimeZoneDecidesTheDatesAndOneZoneTheSameBytes) {
  // 1992-06-01 12:00:00 UTC
  ASSERT_EQ(std::system(("touch -d @707400000 '" + disk + "/readme.txt'").c_str()), 0);
  struct {
    const char* tz;
    unsigned date, time;  // README.TXT's entry in that zone
  } cases[] = {
      {"UTC0", (12u << 9) | (6 << 5) | 1, (12u << 11) | (0 << 5)},
      {"<+05>-5", (12u << 9) | (6 << 5) | 1, (17u << 11) | (0 << 5)},
      {"<-0330>3:30", (12u << 9) | (6 << 5) | 1, (8u << 11) | (30 << 5)},
      {"<+13>-13", (12u << 9) | (6 << 5) | 2, (1u << 11) | (0 << 5)},
  };
  struct zone_kept {  // the suite's own TZ back, however the test ends
    const char* old = getenv("TZ");
    std::string keep = old ? old : "";
    ~zone_kept() { old ? setenv("TZ", keep.c_str(), 1) : unsetenv("TZ"); }
  } kept;
  std::vector<std::string> images;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.tz);
    setenv("TZ", k.tz, 1);  // the packer inherits it
    tool_run r = run_dospack({"image", "-f", "-d", t.path + "/out", disk});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string bytes = read_file(t.path + "/out/disk1.img");
    std::vector<uint8_t> image(bytes.begin(), bytes.end());
    fat12_geometry g;
    std::vector<fat12_node> root;
    std::string label, err;
    ASSERT_TRUE(fat12_read(image, &g, &root, &label, &err)) << err;
    const fat12_node* readme = nullptr;
    for (const fat12_node& n : root)
      if (n.name == "README.TXT") readme = &n;
    ASSERT_NE(readme, nullptr);
    EXPECT_EQ(readme->date, k.date);
    EXPECT_EQ(readme->time, k.time);
    for (const std::string& other : images) EXPECT_TRUE(bytes != other);
    images.push_back(bytes);
  }
  setenv("TZ", cases[0].tz, 1);
  ASSERT_EQ(run_dospack({"image", "-f", "-d", t.path + "/out", disk}).status, 0);
  EXPECT_TRUE(read_file(t.path + "/out/disk1.img") == images[0]);
  // A time of day set in the zone the packer runs in is that local time in
  // every zone: the same bytes on every machine, as the example's build
  // dates its files.
  std::string local_first;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.tz);
    setenv("TZ", k.tz, 1);
    for (const char* f : {"/DISK.ID", "/readme.txt", "/BIG.LIB", "/SUB/INNER.DAT", "/SUB"})
      stamp(disk + f, "1992-06-01 12:00:00");
    ASSERT_EQ(run_dospack({"image", "-f", "-d", t.path + "/out", disk}).status, 0);
    std::string bytes = read_file(t.path + "/out/disk1.img");
    if (local_first.empty()) local_first = bytes;
    EXPECT_TRUE(bytes == local_first);
  }
}

// A directory given with a trailing slash names each image with one slash.
TEST_F(ImageCommand, ADirectoryWithATrailingSlashNamesTheImageOnce) {
  tool_run r = run_dospack({"image", "-d", t.path + "/out/", disk});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(host_exists(t.path + "/out/disk1.img"));
  // The refusal proves that two slashes lead to the same file, and the exact message shows that
  // the path is printed with one.
  r = run_dospack({"image", "-d", t.path + "/out//", disk});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "dospack: " + t.path + "/out/disk1.img: already exists (use --force to replace it)\n");
}

}  // namespace
