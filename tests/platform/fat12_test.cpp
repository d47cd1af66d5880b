// fat12_test.cpp - diskette images: the FAT12 reader and builder checked
// against mtools (images it makes are read, images we build it reads), and
// image media under the DOS services, written back only when they changed.
#include "fat12.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "fixture.h"
#include "dos.h"
#include "image.h"
#include "machine.h"

namespace {

// A shell command's status and standard output (mtools' messages included).
int sh(const std::string& cmd, std::string* out = nullptr) {
  // MTOOLSRC=/dev/null is there so that a developer's own mtools settings do not change a result.
  // 2>&1 sends the complaints into the same pipe, so a failed assertion can print them from out.
  std::string full = "MTOOLS_SKIP_CHECK=1 MTOOLSRC=/dev/null " + cmd + " 2>&1";
  FILE* p = popen(full.c_str(), "r");
  if (!p) return -1;
  std::string s;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) s.append(buf, n);
  // The pipe is read to its end before this call, so the command cannot stall on a full pipe while
  // pclose waits for it to finish.
  int st = pclose(p);
  if (out) *out = s;
  // A command killed by a signal has no exit status. It gives -1, which no normal exit (0 to 255)
  // can give, so tests for 0 and for not 0 both stay right.
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::vector<uint8_t> bytes_of(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }
std::string text_of(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

void write_bytes(const std::string& path, const std::vector<uint8_t>& v) { write_file(path, text_of(v)); }

// Packs a date as DOS directory entries hold it: years since 1980 from bit 9, the month from bit
// 5, the day below. 1992-06-01 is 12 << 9 | 6 << 5 | 1 = 0x18C1. Years before 1980 do not fit.
uint16_t dos_date(int y, int m, int d) { return uint16_t((y - 1980) << 9 | m << 5 | d); }
// Seconds are kept in units of two, so an odd second is rounded down. 04:05:06 is 4 << 11 | 5 << 5
// | 3 = 0x20A3. The times in these tests have even seconds, so they come back unchanged.
uint16_t dos_time(int h, int mi, int s) { return uint16_t(h << 11 | mi << 5 | s / 2); }

// Makes a file node with one fixed date, 1992-06-01 12:00, which the mtools tests look for in
// listings and on copied files. The attributes keep the node's default; a test that needs others
// sets them afterwards.
fat12_node file(const std::string& name, const std::string& data) {
  fat12_node n;
  n.name = name;
  n.data = bytes_of(data);
  n.date = dos_date(1992, 6, 1);
  n.time = dos_time(12, 0, 0);
  return n;
}

// Makes a directory node. Its date differs from that of file(), so a directory that took its date
// from a file inside it would be noticed.
fat12_node dir(const std::string& name, std::vector<fat12_node> children) {
  fat12_node n;
  n.name = name;
  n.dir = true;
  n.attrib = 0x10;
  n.children = std::move(children);
  n.date = dos_date(1993, 2, 3);
  n.time = dos_time(4, 5, 6);
  return n;
}

// Searches one level only and compares case exactly, so callers give the upper-case DOS name. The
// pointer leads into v and lasts only as long as v is left unchanged; it is null when the name is
// absent.
const fat12_node* find(const std::vector<fat12_node>& v, const std::string& name) {
  for (const fat12_node& n : v)
    if (n.name == name) return &n;
  return nullptr;
}

fat12_geometry standard(uint64_t kbytes) {
  fat12_geometry g;
  // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and cannot
  // stand in a function that returns one.
  EXPECT_TRUE(fat12_format(kbytes * 1024, &g)) << kbytes;
  return g;
}

// Gives each test a temporary directory of its own, in which img() names the image under test. The
// mtools programs have to be on the host, as they are the independent judge of the format.
struct Fat12Test : testing::Test {
  temp_dir t;
  std::string img(const std::string& name = "d.img") { return t.path + "/" + name; }
  void SetUp() override { SKIP_WITHOUT("mdir", "mtools"); }
};

// ---- Formats ----------------------------------------------------------------------

TEST_F(Fat12Test, StandardFormatsAreBlankDiskettesMtoolsReads) {
  struct {
    unsigned kbytes;
    // The clusters are what remains after the boot sector, the FATs and the root directory. For
    // 1440K that is 2880 sectors - 1 - 2 * 9 - 14 = 2847 clusters of one sector. For 1680K it is
    // 3360 - 1 - 2 * 3 - 1 = 3352 sectors, or 838 clusters of four.
    uint32_t clusters, cluster_bytes;
  } cases[] = {{360, 354, 1024},  {720, 713, 1024},   {1200, 2371, 512},
               {1440, 2847, 512}, {1680, 838, 2048},  {2880, 2863, 1024}};
  for (const auto& k : cases) {
    fat12_geometry g = standard(k.kbytes);
    EXPECT_EQ(fat12_clusters(g), k.clusters) << k.kbytes;
    EXPECT_EQ(fat12_cluster_bytes(g), k.cluster_bytes) << k.kbytes;
    std::vector<uint8_t> image;
    std::string err;
    // The serial number is chosen so that its halves are easy to find in the listing, where mdir
    // shows it as 1234-5678.
    ASSERT_TRUE(fat12_build(g, {}, "", 0x12345678, &image, &err)) << err;
    EXPECT_EQ(image.size(), size_t(k.kbytes) * 1024);
    write_bytes(img(), image);
    std::string out;
    ASSERT_EQ(sh("mdir -i '" + img() + "' ::", &out), 0) << out;
    // On a blank diskette all clusters are free, so mdir's free space must equal clusters times
    // cluster size: 2847 * 512 = 1457664 for 1440K.
    std::string free_bytes = std::to_string(uint64_t(k.clusters) * k.cluster_bytes);
    std::string digits;
    // mdir splits large numbers into groups of digits, so the digits of the whole listing are
    // joined before the free space is looked for.
    for (char c : out)
      if (c >= '0' && c <= '9') digits += c;
    EXPECT_NE(digits.find(free_bytes), std::string::npos) << out;
    EXPECT_NE(out.find("1234-5678"), std::string::npos) << out;
  }
  fat12_geometry g;
  // Only exact sizes are formats. Among the refused ones are 1440K plus one byte, 1680K plus one
  // sector and twice 2880K, so neither rounding nor scaling may let a size through.
  for (uint64_t bytes : {0ull, 1000ull * 1024, 1474561ull, 1720320ull + 512, 5760ull * 1024})
    EXPECT_FALSE(fat12_format(bytes, &g)) << bytes;
}

// The boot sector's layout (offsets 11-27: sector size to heads) of a blank
// diskette is the one mformat gives the same format.
TEST_F(Fat12Test, BlankDiskettesAreLaidOutAsMformatLaysThemOut) {
  struct {
    unsigned kbytes;
    // 1680K is described by its geometry instead of an -f size: 80 tracks * 2 heads * 21 sectors =
    // 3360 sectors, with four sectors to a cluster and one sector of root directory.
    const char* mformat;
  } cases[] = {{360, "-f 360"},   {720, "-f 720"},   {1200, "-f 1200"},
               {1440, "-f 1440"}, {1680, "-t 80 -h 2 -s 21 -c 4 -r 1"}, {2880, "-f 2880"}};
  for (const auto& k : cases) {
    std::vector<uint8_t> ours;
    std::string err, out;
    ASSERT_TRUE(fat12_build(standard(k.kbytes), {}, "", 0, &ours, &err)) << err;
    // The image of the previous case has another size, so it goes before mformat creates this one.
    std::remove(img().c_str());
    ASSERT_EQ(sh("mformat -C " + std::string(k.mformat) + " -i '" + img() + "' ::", &out), 0) << out;
    std::string theirs = read_file(img());
    ASSERT_EQ(theirs.size(), ours.size()) << k.kbytes;
    // Seventeen bytes from offset 11 end at 27. The maker's name before them and the serial number
    // after them are left out, since they may differ between two equally good diskettes.
    EXPECT_EQ(text_of(ours).substr(11, 17), theirs.substr(11, 17)) << k.kbytes;
  }
}

// ---- Built images, read by mtools ------------------------------------------------------

TEST_F(Fat12Test, BuiltImageHoldsEveryFileWithItsDateForMtools) {
  // 5000 bytes end inside a cluster at either cluster size used below, while 1024 bytes fill one
  // cluster of 1024 or two of 512 exactly, the case where a builder could take one cluster too
  // many or too few.
  std::string big(5000, 'b'), exact(1024, 'e');
  // The 26-letter pattern does not line up with 512 or 1024 bytes, so each cluster of BIG.DAT
  // starts at another letter, and a chain joined in the wrong order changes the text.
  for (size_t i = 0; i < big.size(); i++) big[i] = char('a' + i % 26);
  std::vector<fat12_node> many;
  // With its . and .. entries the directory has 42 entries of 32 bytes, 1344 bytes in all. That is
  // more than one cluster on both formats, so the directory itself needs a chain.
  for (int i = 0; i < 40; i++) many.push_back(file("F" + std::to_string(i) + ".TXT", "file " + std::to_string(i)));
  std::vector<fat12_node> root = {file("README.TXT", "hello\r\n"), file("EMPTY", ""), file("BIG.DAT", big),
                                  file("EXACT.BIN", exact),
                                  dir("SUB", {file("INNER.TXT", "inner"), dir("DEEP", {file("X.Y", "xy")})}),
                                  dir("MANY", many)};
  // These two formats differ in cluster size, 1024 bytes on 720K and 512 on 1440K, so the same
  // tree is laid out in two ways.
  for (unsigned kbytes : {720u, 1440u}) {
    std::vector<uint8_t> image;
    std::string err, out;
    ASSERT_TRUE(fat12_build(standard(kbytes), root, "STARLIGHT", 7, &image, &err)) << err;
    write_bytes(img(), image);
    ASSERT_EQ(sh("mdir -/ -i '" + img() + "' ::", &out), 0) << out;
    EXPECT_NE(out.find("STARLIGHT"), std::string::npos) << out;
    EXPECT_NE(out.find("1992-06-01  12:00"), std::string::npos) << out;
    struct {
      const char* path;
      std::string data;
    } files[] = {{"README.TXT", "hello\r\n"}, {"EMPTY", ""},         {"BIG.DAT", big},
                 {"EXACT.BIN", exact},        {"SUB/INNER.TXT", "inner"}, {"SUB/DEEP/X.Y", "xy"},
                 {"MANY/F39.TXT", "file 39"}};
    for (const auto& f : files) {
      std::string host = t.path + "/out";
      std::remove(host.c_str());
      // -m carries the diskette's date over to the host file, which the stat below depends on; -n
      // keeps mcopy from stopping to ask about overwriting.
      ASSERT_EQ(sh("mcopy -n -m -i '" + img() + "' '::" + f.path + "' '" + host + "'", &out), 0) << f.path << out;
      EXPECT_EQ(read_file(host), f.data) << f.path;
      struct stat st;
      ASSERT_EQ(stat(host.c_str(), &st), 0);
      struct tm tm {};
      time_t mt = st.st_mtime;
      // DOS times carry no time zone and mtools takes them as local time, so the host's time is
      // turned back with localtime_r; gmtime_r would fail on a host away from UTC.
      localtime_r(&mt, &tm);
      EXPECT_EQ(tm.tm_year + 1900, 1992) << f.path;
      EXPECT_EQ(tm.tm_hour, 12) << f.path;
    }
    // And our own reader gives the tree back as it was given.
    fat12_geometry g;
    std::vector<fat12_node> back;
    std::string label;
    ASSERT_TRUE(fat12_read(image, &g, &back, &label, &err)) << err;
    EXPECT_EQ(label, "STARLIGHT");
    // The volume label fills a root entry on the diskette but comes back through label, not as a
    // node, so the count equals that of the tree given.
    ASSERT_EQ(back.size(), root.size());
    const fat12_node* m = find(back, "MANY");
    ASSERT_TRUE(m && m->dir);
    // The . and .. entries are not given back as children either.
    EXPECT_EQ(m->children.size(), 40u);
    EXPECT_EQ(text_of(find(back, "BIG.DAT")->data), big);
    EXPECT_EQ(find(back, "SUB")->date, dos_date(1993, 2, 3));
    EXPECT_EQ(find(back, "SUB")->time, dos_time(4, 5, 6));
  }
}

TEST_F(Fat12Test, TheSameTreeGivesTheSameBytes) {
  std::vector<fat12_node> root = {file("A.TXT", "a"), dir("D", {file("B.TXT", std::string(3000, 'b'))})};
  std::vector<uint8_t> one, two;
  std::string err;
  // The serial number is an argument, and the dates come from the nodes, so nothing in the image
  // may depend on the clock or on leftover memory.
  ASSERT_TRUE(fat12_build(standard(1440), root, "", 1, &one, &err));
  ASSERT_TRUE(fat12_build(standard(1440), root, "", 1, &two, &err));
  EXPECT_EQ(one, two);
}

TEST_F(Fat12Test, TreesThatCannotBeBuiltAreRefusedWithTheReason) {
  std::vector<fat12_node> full_root;
  // One more than the 224 root entries of a 1440K diskette. The files are empty and take no
  // clusters, so it is the root directory that runs out and not the data area.
  for (int i = 0; i < 225; i++) full_root.push_back(file("F" + std::to_string(i), ""));
  struct {
    const char* name;
    std::vector<fat12_node> root;
    std::string label;
    // A part of the reason that must appear in the error text. It shows that the tree was refused
    // for the fault put into it and not for some other one.
    const char* says;
  } cases[] = {
      {"long name", {file("LONGNAME.TEXT", "")}, "", "no DOS 8.3 name"},
      {"lower case", {file("readme.txt", "")}, "", "no DOS 8.3 name"},
      {"space", {file("A B.TXT", "")}, "", "no DOS 8.3 name"},
      {"twice", {file("A.TXT", ""), file("A.TXT", "")}, "", "twice"},
      {"twice below", {dir("D", {file("X", ""), file("X", "")})}, "", "twice"},
      {"root full", full_root, "", "root directory holds 224 entries"},
      {"too big", {file("HUGE.DAT", std::string(1457665, 'h'))}, "", "bytes more than the diskette holds"},
      {"bad label", {}, "bad:label", "no volume label"},
  };
  for (const auto& k : cases) {
    std::vector<uint8_t> image;
    std::string err;
    EXPECT_FALSE(fat12_build(standard(1440), k.root, k.label, 0, &image, &err)) << k.name;
    EXPECT_NE(err.find(k.says), std::string::npos) << k.name << ": " << err;
  }
  // Exactly full is not too big.
  std::vector<uint8_t> image;
  std::string err;
  // 1457664 is 2847 clusters * 512 bytes; the "too big" case above has one byte more.
  EXPECT_TRUE(fat12_build(standard(1440), {file("HUGE.DAT", std::string(1457664, 'h'))}, "", 0, &image, &err)) << err;
}

// ---- Images made by mtools, read by us --------------------------------------------------

TEST_F(Fat12Test, MtoolsImagesAreReadByTheirShortNames) {
  std::string src = t.sub("src");
  write_file(src + "/readme.txt", "lower case name\r\n");
  write_file(src + "/UPPER.DAT", std::string(3000, 'u'));
  // Has no 8.3 form, so mtools stores a long name along with the short name LONGFI~1.TEX. The
  // reader must pass over the long-name entries and give the short one.
  write_file(src + "/LongFileName.text", "a long name");
  write_file(src + "/GONE.TXT", "deleted");
  write_file(src + "/INNER.TXT", "inner");
  std::string out;
  // The standard formats, and DMF with either cluster size.
  struct {
    unsigned kbytes;
    std::string mformat;
  } formats[] = {{360, "-f 360"},   {720, "-f 720"},   {1200, "-f 1200"},
                 {1440, "-f 1440"}, {1680, "-t 80 -h 2 -s 21 -c 4 -r 1"},
                 {1680, "-t 80 -h 2 -s 21 -c 2 -r 1"},  {2880, "-f 2880"}};
  for (const auto& [kbytes, format] : formats) {
    SCOPED_TRACE(format);
    std::remove(img().c_str());
    std::string i = "'" + img() + "'";
    ASSERT_EQ(sh("mformat -C " + format + " -v MYDISK -i " + i + " ::", &out), 0) << out;
    ASSERT_EQ(sh("cd '" + src + "' && mcopy -i " + i + " readme.txt UPPER.DAT LongFileName.text GONE.TXT ::", &out), 0) << out;
    ASSERT_EQ(sh("mmd -i " + i + " ::SUB && mcopy -i " + i + " '" + src + "/INNER.TXT' ::SUB/", &out), 0) << out;
    // Deleting after SUB was made leaves a dead entry in front of SUB's, so the reader has to skip
    // it and go on instead of taking it for the end of the directory.
    ASSERT_EQ(sh("mdel -i " + i + " ::GONE.TXT", &out), 0) << out;
    fat12_geometry g;
    std::vector<fat12_node> root;
    std::string label, err;
    ASSERT_TRUE(fat12_read(bytes_of(read_file(img())), &g, &root, &label, &err)) << kbytes << ": " << err;
    EXPECT_EQ(uint32_t(g.sectors) * 512, kbytes * 1024);
    EXPECT_EQ(label, "MYDISK");
    std::vector<std::string> names;
    for (const fat12_node& n : root) names.push_back(n.name);
    // The names are compared in directory order. The label, the deleted file and the long-name
    // entries must all be missing from the list.
    EXPECT_EQ(names, (std::vector<std::string>{"README.TXT", "UPPER.DAT", "LONGFI~1.TEX", "SUB"})) << kbytes;
    EXPECT_EQ(text_of(find(root, "README.TXT")->data), "lower case name\r\n");
    EXPECT_EQ(text_of(find(root, "UPPER.DAT")->data), std::string(3000, 'u'));
    const fat12_node* sub = find(root, "SUB");
    ASSERT_TRUE(sub && sub->dir && sub->children.size() == 1);
    EXPECT_EQ(text_of(sub->children[0].data), "inner");
  }
}

// ---- Damaged images ----------------------------------------------------------------------

TEST_F(Fat12Test, DamagedImagesAreRefusedNeverReadPastTheirEnd) {
  std::vector<uint8_t> good;
  std::string err;
  ASSERT_TRUE(fat12_build(standard(1440), {file("A.TXT", std::string(2000, 'a')), dir("D", {file("B", "b")})}, "", 0,
                          &good, &err));
  // Offsets: FAT at 512; root at 19*512; A.TXT in clusters 2-5, D in 6.
  const size_t fat = 512, root = 19 * 512;
  struct {
    const char* name;
    // Two 12-bit FAT entries share three bytes. Entry 2 is byte fat + 3 and the low half of fat +
    // 4; entry 3 is the high half of fat + 4 and byte fat + 5. "chain loop" therefore makes
    // cluster 2 point to itself, and "chain to free" sets entry 3 to 0 while entry 2 still leads
    // to it. Only the first copy of the FAT is changed.
    std::function<void(std::vector<uint8_t>&)> damage;
    // In a directory entry the first cluster is at 26 and the size at 28. "size past chain" turns
    // 2000 (0x07D0) into 0x40D0 = 16592 bytes, against a chain of 2048. "FAT16 sized" claims
    // 0x2000 = 8192 sectors and grows the image to match, so that the cluster count is what is
    // refused, not a cut image.
    const char* says;
  } cases[] = {
      {"short", [](std::vector<uint8_t>& v) { v.resize(300); }, "too short"},
      {"cut", [](std::vector<uint8_t>& v) { v.resize(v.size() / 2); }, "boot sector"},
      {"sector size", [](std::vector<uint8_t>& v) { v[11] = 0; v[12] = 4; }, "boot sector"},
      {"no cluster size", [](std::vector<uint8_t>& v) { v[13] = 0; }, "boot sector"},
      {"FAT16 sized", [](std::vector<uint8_t>& v) { v[19] = 0; v[20] = 0x20; v.resize(8192 * 512); }, "not a FAT12"},
      {"chain loop", [&](std::vector<uint8_t>& v) { v[fat + 3] = 0x02; v[fat + 4] &= 0xF0; }, "chain"},
      {"chain to free", [&](std::vector<uint8_t>& v) { v[fat + 4] = 0x00; v[fat + 5] = 0x00; }, "chain"},
      {"start outside", [&](std::vector<uint8_t>& v) { v[root + 26] = 0xFF; v[root + 27] = 0x0F; }, "chain"},
      {"size past chain", [&](std::vector<uint8_t>& v) { v[root + 29] = 0x40; }, "longer than its clusters"},
      {"bad name", [&](std::vector<uint8_t>& v) { v[root] = '*'; }, "name DOS cannot use"},
      {"twice", [&](std::vector<uint8_t>& v) { std::copy(v.begin() + root, v.begin() + root + 11, v.begin() + root + 32); }, "twice"},
  };
  for (const auto& k : cases) {
    // Each case damages a fresh copy, so that one fault is present at a time and the error text
    // can be tied to it.
    std::vector<uint8_t> v = good;
    k.damage(v);
    fat12_geometry g;
    std::vector<fat12_node> tree;
    std::string e;
    EXPECT_FALSE(fat12_read(v, &g, &tree, nullptr, &e)) << k.name;
    EXPECT_NE(e.find(k.says), std::string::npos) << k.name << ": " << e;
  }
}

// ---- Image media under the DOS services ---------------------------------------------------

struct ImageMediumTest : Fat12Test {
  void SetUp() override {
    Fat12Test::SetUp();
    // Starts from a machine without drives left by another test; TearDown does the same, so an
    // attached image does not outlive its temporary directory.
    pc_reset();
  }
  void TearDown() override { pc_reset(); }
  // An mtools image of one file, as drive A:.
  void attach(const std::string& format, bool create = false, uint64_t size = 0) {
    // With create set, image_attach makes a blank image of size bytes and format is not used.
    // Otherwise mtools makes the image first and size stays 0, which accepts the size the image
    // has.
    if (!create) {
      std::string out;
      ASSERT_EQ(sh("mformat -C -f " + format + " -i '" + img() + "' ::", &out), 0) << out;
      write_file(t.path + "/HELLO.TXT", "hello");
      ASSERT_EQ(sh("mcopy -m -i '" + img() + "' '" + t.path + "/HELLO.TXT' ::", &out), 0) << out;
    }
    medium m;
    std::string err;
    ASSERT_TRUE(image_attach(img(), create, size, &m, &err)) << err;
    machine_add_medium('A', m);
  }
  // Returns at most the first 256 bytes, enough for the short files here. A failed open gives
  // "(none)", so a missing file can be told from an empty one.
  std::string dos_text(const char* path) {
    int h = dos_open(path, DOS_RDONLY);
    if (h < 0) return "(none)";
    char buf[256];
    long n = dos_read(h, buf, sizeof buf);
    dos_close(h);
    return std::string(buf, size_t(n > 0 ? n : 0));
  }
};

TEST_F(ImageMediumTest, FilesWrittenThroughDosReachTheImageAtTheFlush) {
  attach("1440");
  EXPECT_EQ(dos_text("A:\\HELLO.TXT"), "hello");
  EXPECT_EQ(dos_text("A:\\hello.txt"), "hello");
  ASSERT_EQ(dos_mkdir("A:\\APP"), 0);
  int h = dos_open("A:\\APP\\NEW.TXT", DOS_WRONLY | DOS_CREAT | DOS_TRUNC);
  ASSERT_GE(h, 0);
  ASSERT_EQ(dos_write(h, "new file", 8), 8);
  // The time is set while the file is open and after the last write; the mdir listing below shows
  // that neither the close nor the flush replaces it.
  ASSERT_EQ(dos_setftime(h, dos_date(1991, 5, 4), dos_time(10, 20, 30)), 0);
  ASSERT_EQ(dos_close(h), 0);
  ASSERT_EQ(dos_unlink("A:\\HELLO.TXT"), 0);
  // Taken after all the DOS calls and before the flush, so the difference found below is the work
  // of the flush alone.
  std::string before = read_file(img()), out;
  image_flush_all();
  EXPECT_NE(read_file(img()), before);
  ASSERT_EQ(sh("mtype -i '" + img() + "' ::APP/NEW.TXT", &out), 0) << out;
  EXPECT_EQ(out, "new file");
  ASSERT_EQ(sh("mdir -i '" + img() + "' ::APP", &out), 0) << out;
  EXPECT_NE(out.find("1991-05-04  10:20"), std::string::npos) << out;
  EXPECT_NE(sh("mdir -i '" + img() + "' ::HELLO.TXT", &out), 0) << out;
  // A second flush with nothing new leaves the image alone.
  std::string after = read_file(img());
  image_flush_all();
  EXPECT_EQ(read_file(img()), after);
}

// A diskette's root holds a fixed number of entries (224 on 1.44 MB, 16 on
// DMF's 1.68 MB, the volume label among them): a create or a directory
// beyond that is refused as DOS refuses it, and what was made still fits
// the image; below the root there is no such bound.
TEST_F(ImageMediumTest, TheRootHoldsAsManyEntriesAsTheDisketteHas) {
  attach("", true, 1680 * 1024);
  std::string out;
  ASSERT_EQ(sh("mlabel -i '" + img() + "' ::MYLABEL", &out), 0) << out;
  write_file(t.path + "/HELLO.TXT", "hello");
  ASSERT_EQ(sh("mcopy -m -i '" + img() + "' '" + t.path + "/HELLO.TXT' ::", &out), 0) << out;
  // mlabel and mcopy changed the image file behind the attached medium. The reset lets go of it,
  // as an image in use cannot be attached again, and the new attach reads the label and HELLO.TXT.
  pc_reset();
  medium m;
  std::string err;
  ASSERT_TRUE(image_attach(img(), false, 0, &m, &err)) << err;
  machine_add_medium('A', m);
  // HELLO.TXT and the label take two of the 16.
  int made = 0;
  for (int i = 0; i < 20; i++) {
    std::string name = "A:\\F" + std::to_string(i) + ".TXT";
    int h = dos_open(name.c_str(), DOS_WRONLY | DOS_CREAT | DOS_TRUNC);
    if (h < 0) {
      // DOS error 5 is "access denied", the answer to a create in a full root directory.
      EXPECT_EQ(dos_errno, 5) << name;
      break;
    }
    dos_close(h);
    made++;
  }
  // 16 entries less the label and HELLO.TXT leave 14, so F0 to F13 are made and F14 is refused.
  EXPECT_EQ(made, 14);
  EXPECT_EQ(dos_mkdir("A:\\SUB"), -1);
  EXPECT_EQ(dos_errno, 5);
  // Deleting one file frees one root entry, and the directory refused just above now takes it.
  ASSERT_EQ(dos_unlink("A:\\F0.TXT"), 0);
  ASSERT_EQ(dos_mkdir("A:\\SUB"), 0);
  // Twenty files are more than the 16 entries of the root, so they would fail here if the root's
  // bound were applied to subdirectories.
  for (int i = 0; i < 20; i++) {
    std::string name = "A:\\SUB\\G" + std::to_string(i) + ".TXT";
    int h = dos_open(name.c_str(), DOS_WRONLY | DOS_CREAT | DOS_TRUNC);
    ASSERT_GE(h, 0) << name;
    dos_close(h);
  }
  ASSERT_TRUE(image_flush(m, &err)) << err;
}

// At exit an image is written back from its staged files, except after a
// dry run: the exit of a dry run leaves the image file as it was.
TEST_F(ImageMediumTest, TheExitWritesTheImageBackExceptAfterADryRun) {
  attach("", true, 1440 * 1024);
  int h = dos_open("A:\\NEW.TXT", DOS_WRONLY | DOS_CREAT | DOS_TRUNC);
  ASSERT_GE(h, 0);
  ASSERT_EQ(dos_write(h, "new file", 8), 8);
  ASSERT_EQ(dos_close(h), 0);
  std::string before = read_file(img());
  machine_set_dry_run(true);
  // machine_exit ends by throwing, which lets the test look at the image after the exit.
  EXPECT_THROW(machine_exit(0), machine_exit_error);
  EXPECT_EQ(read_file(img()), before);
  machine_set_dry_run(false);
  // The staged files outlive the dry run's exit, so a second exit with the dry run off still has
  // NEW.TXT to write back.
  EXPECT_THROW(machine_exit(0), machine_exit_error);
  EXPECT_NE(read_file(img()), before);
  // What was written back is the diskette with the new file.
  pc_reset();
  medium m;
  std::string err;
  ASSERT_TRUE(image_attach(img(), false, 0, &m, &err)) << err;
  machine_add_medium('A', m);
  EXPECT_EQ(dos_text("A:\\NEW.TXT"), "new file");
}

TEST_F(ImageMediumTest, ADirectoryKeepsItsDateWhenFilesAreAddedAndAttributesStay) {
  fat12_node hidden = file("HIDDEN.SYS", "h");
  hidden.attrib = 0x27;  // read-only, hidden, system, archive
  std::vector<uint8_t> image;
  std::string err;
  // SUB starts empty with the date given by dir(), and the label and serial number are set, so the
  // flush has to carry all of this through a rebuild of the image.
  ASSERT_TRUE(fat12_build(standard(1440), {dir("SUB", {}), hidden}, "VOL", 9, &image, &err)) << err;
  write_bytes(img(), image);
  medium m;
  ASSERT_TRUE(image_attach(img(), false, 0, &m, &err)) << err;
  machine_add_medium('A', m);
  EXPECT_EQ(dos_getattr("A:\\HIDDEN.SYS") & DOS_ATTR_RDONLY, DOS_ATTR_RDONLY);
  int h = dos_open("A:\\SUB\\NEW.TXT", DOS_WRONLY | DOS_CREAT);
  ASSERT_GE(h, 0);
  dos_write(h, "n", 1);
  dos_close(h);
  image_flush_all();
  fat12_geometry g;
  std::vector<fat12_node> back;
  std::string label;
  ASSERT_TRUE(fat12_read(bytes_of(read_file(img())), &g, &back, &label, &err)) << err;
  EXPECT_EQ(label, "VOL");
  const fat12_node* sub = find(back, "SUB");
  ASSERT_TRUE(sub && sub->children.size() == 1);
  // DOS leaves a directory's date alone when a file is created in it, so the flush must give back
  // the old date even though NEW.TXT was added.
  EXPECT_EQ(sub->date, dos_date(1993, 2, 3));
  EXPECT_EQ(sub->time, dos_time(4, 5, 6));
  ASSERT_TRUE(find(back, "HIDDEN.SYS"));
  // All four attribute bits must survive the way through the staged files, although a host file's
  // permissions have no place for hidden or system.
  EXPECT_EQ(find(back, "HIDDEN.SYS")->attrib, 0x27);
}

TEST_F(ImageMediumTest, AnImageOnlyReadIsNeverWrittenAgain) {
  attach("720");
  std::string before = read_file(img());
  EXPECT_EQ(dos_text("A:\\HELLO.TXT"), "hello");
  dos_find f;
  ASSERT_EQ(dos_findfirst("A:\\*.*", 0, &f), 0);
  EXPECT_STREQ(f.name, "HELLO.TXT");
  struct stat st1, st2;
  ASSERT_EQ(stat(img().c_str(), &st1), 0);
  image_flush_all();
  ASSERT_EQ(stat(img().c_str(), &st2), 0);
  EXPECT_EQ(read_file(img()), before);
  // Equal contents would not show a rewrite with the same bytes. A new file put in place of the
  // old one would have another inode number.
  EXPECT_EQ(st1.st_ino, st2.st_ino);  // not even replaced by the same bytes
}

TEST_F(ImageMediumTest, FreeSpaceCountsTheDiskettesOwnClusters) {
  attach("720");
  dos_diskfree df;
  // Drive numbers count from 1 here, so 1 is A:.
  dos_getdiskfree(1, &df);
  EXPECT_EQ(df.sectors_per_cluster, 2);
  EXPECT_EQ(df.bytes_per_sector, 512);
  EXPECT_EQ(df.total_clusters, 713);
  EXPECT_EQ(df.avail_clusters, 712);  // HELLO.TXT takes one
  int h = dos_open("A:\\ONE.TXT", DOS_WRONLY | DOS_CREAT);
  ASSERT_EQ(dos_write(h, "x", 1), 1);
  dos_close(h);
  ASSERT_EQ(dos_mkdir("A:\\D"), 0);  // a directory takes a cluster of its own
  dos_getdiskfree(1, &df);
  // 712 less one cluster for the single byte of ONE.TXT and one for directory D.
  EXPECT_EQ(df.avail_clusters, 710);
  // Writes stop where the diskette is full: a short write, as DOS gives it.
  h = dos_open("A:\\BIG.DAT", DOS_WRONLY | DOS_CREAT);
  std::string chunk(60000, 'z');
  long total = 0;
  // Twenty writes ask for 1200000 bytes where 710 * 1024 = 727040 are free. Twelve succeed in
  // full, the thirteenth gives 7040, and the other seven must give 0; a -1 from them would spoil
  // the total.
  for (int i = 0; i < 20; i++) total += dos_write(h, chunk.data(), unsigned(chunk.size()));
  dos_close(h);
  EXPECT_EQ(total, 710 * 1024);
  std::string err;
  medium m = machine_drive('A')->media[0];
  // A diskette filled to its last cluster must still flush, which shows that the free space told
  // to DOS agrees with what the builder can place.
  EXPECT_TRUE(image_flush(m, &err)) << err;
}

TEST_F(ImageMediumTest, ABlankDiskIsMadeOnlyWhereThereIsNone) {
  attach("", true, 720 * 1024);
  EXPECT_EQ(read_file(img()).size(), 720u * 1024);
  std::string out;
  ASSERT_EQ(sh("mdir -i '" + img() + "' ::", &out), 0) << out;
  medium m;
  std::string err;
  EXPECT_FALSE(image_attach(img(), true, 0, &m, &err));
  EXPECT_NE(err.find("already exists"), std::string::npos) << err;
  EXPECT_FALSE(image_attach(t.path + "/x.img", true, 1000 * 1024, &m, &err));
  EXPECT_NE(err.find("360K, 720K, 1200K, 1440K, 1680K or 2880K"), std::string::npos) << err;
  // The size is refused before anything is created, so no empty or partial file is left behind.
  EXPECT_FALSE(host_exists(t.path + "/x.img"));
  write_file(t.path + "/junk.img", std::string(4096, 'j'));
  EXPECT_FALSE(image_attach(t.path + "/junk.img", false, 0, &m, &err));
  EXPECT_NE(err.find("junk.img"), std::string::npos) << err;
  EXPECT_FALSE(image_attach(img(), false, 0, &m, &err));  // it is drive A: already
  EXPECT_NE(err.find("given twice"), std::string::npos) << err;
  // Lets go of the image; without this the next attach would be refused as given twice and the
  // size would not be what is tested.
  pc_reset();
  EXPECT_FALSE(image_attach(img(), false, 1440 * 1024, &m, &err));  // it is 720K
  EXPECT_NE(err.find("720K"), std::string::npos) << err;
}

// New DMF and 2.88 MB diskettes: their own clusters free under DOS, files
// written through DOS read back by mtools, and DMF's 16 root entries kept.
TEST_F(ImageMediumTest, NewDmfAndTwoPointEightMegabyteDiskettesHoldWhatDosWrites) {
  struct {
    uint64_t size;
    int sectors_per_cluster;
    unsigned clusters;
  } cases[] = {{1680 * 1024, 4, 838}, {2880 * 1024, 2, 2863}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.size);
    // The image of the previous round is still attached under the same path, so the machine lets
    // go of it before the file is removed and made anew.
    pc_reset();
    std::remove(img().c_str());
    attach("", true, k.size);
    EXPECT_EQ(read_file(img()).size(), k.size);
    dos_diskfree df;
    dos_getdiskfree(1, &df);
    EXPECT_EQ(df.sectors_per_cluster, k.sectors_per_cluster);
    EXPECT_EQ(df.total_clusters, k.clusters);
    EXPECT_EQ(df.avail_clusters, k.clusters);
    ASSERT_EQ(dos_mkdir("A:\\APP"), 0);
    // Takes 49 clusters of 2048 bytes or 98 of 1024, so the file needs a long chain on both
    // formats.
    std::string big(100000, 'q');
    int h = dos_open("A:\\APP\\BIG.DAT", DOS_WRONLY | DOS_CREAT);
    ASSERT_EQ(dos_write(h, big.data(), unsigned(big.size())), long(big.size()));
    dos_close(h);
    for (int i = 0; i < 15; i++) {  // with APP, a DMF root's 16 entries
      h = dos_open(("A:\\F" + std::to_string(i) + ".TXT").c_str(), DOS_WRONLY | DOS_CREAT);
      ASSERT_GE(h, 0) << i;
      dos_close(h);
    }
    std::string err, out;
    ASSERT_TRUE(image_flush(machine_drive('A')->media[0], &err)) << err;
    ASSERT_EQ(sh("mtype -i '" + img() + "' ::APP/BIG.DAT", &out), 0) << out;
    EXPECT_EQ(out, big);
    ASSERT_EQ(sh("mdir -b -i '" + img() + "' ::", &out), 0) << out;
    EXPECT_NE(out.find("F14.TXT"), std::string::npos) << out;
  }
}

TEST_F(ImageMediumTest, FilesThatNoLongerFitAreKeptAndTheImageLeftAsItWas) {
  attach("1440");
  // More than the root directory's 224 entries, put beside the PC (which
  // refuses a create in a full root).
  medium m = machine_drive('A')->media[0];
  // Writing straight into the medium's staging directory goes round the DOS services and their
  // check. With HELLO.TXT the root would need 231 entries, so the flush is the first to meet the
  // limit.
  for (int i = 0; i < 230; i++) write_file(m.dir + "/F" + std::to_string(i) + ".TXT", "");
  std::string before = read_file(img()), err;
  EXPECT_FALSE(image_flush(m, &err));
  EXPECT_NE(err.find("224 entries"), std::string::npos) << err;
  EXPECT_NE(err.find(m.dir), std::string::npos) << err;  // where the files are kept
  EXPECT_EQ(read_file(img()), before);
  // A reset normally removes the staging directory. After a failed flush it holds the only copy of
  // the files, so it must stay; m is a copy and still knows the path.
  pc_reset();
  EXPECT_TRUE(host_exists(m.dir + "/F229.TXT"));  // not removed with the others
  // Since the reset keeps this directory, the test has to remove it itself.
  std::system(("rm -rf '" + m.dir + "'").c_str());
}

TEST_F(ImageMediumTest, AnImageTheHostWillNotLetUsWriteIsAProtectedDisk) {
  // Permission bits do not stop root from writing, so the image would not count as protected.
  if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
  attach("1440");
  // The image is let go before its mode changes, so that the attach below is the one that finds it
  // read-only.
  pc_reset();
  chmod(img().c_str(), 0444);
  medium m;
  std::string err;
  ASSERT_TRUE(image_attach(img(), false, 0, &m, &err)) << err;
  // The attach itself succeeds: a read-only image can still be read, like a diskette with its
  // write-protect tab set.
  EXPECT_TRUE(m.protect);
}

}  // namespace
