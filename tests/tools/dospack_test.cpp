// dospack_test.cpp - the publisher's packer, run as built: libraries and
// single compressed files byte by byte, list, test and extract, CRCs,
// DISK.ID, and every refusal with its exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "expand/crc.h"
#include "expand/lzw.h"
#include "fixture.h"
#include "run_tool.h"

namespace {

// The whole string goes through crc_update in one call from CRC_START. Most checks compare this
// with the CRC fields of a header, which cover either the stored bytes or the installed ones.
uint16_t crc_of(const std::string& s) {
  return crc_update(CRC_START, reinterpret_cast<const uint8_t*>(s.data()), unsigned(s.size()));
}

// The fixed seed yields the same bytes on each run. Each byte is the low part of one generator
// output, so the data has no repetition for LZW to use, and the tests rely on it not shrinking.
std::string random_of(size_t n, unsigned seed = 3) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = char(rng());
  return s;
}

// The line number runs from 0 to 49 and starts again, so the text repeats and compresses well. The
// loop overshoots and resize then cuts to exactly n bytes, usually in the middle of a line.
std::string text_of(size_t n) {
  std::string s;
  for (unsigned i = 0; s.size() < n; i++) s += "line " + std::to_string(i % 50) + " of the read-me file\r\n";
  s.resize(n);
  return s;
}

// A local time as a host time.
time_t local(int y, int mo, int d, int h, int mi, int s) {
  // Years count from 1900 and months from 0 in struct tm. With tm_isdst at -1, mktime works out
  // itself whether daylight saving applies; a fixed value could shift the result by an hour.
  struct tm tm = {};
  tm.tm_year = y - 1900, tm.tm_mon = mo - 1, tm.tm_mday = d;
  tm.tm_hour = h, tm.tm_min = mi, tm.tm_sec = s, tm.tm_isdst = -1;
  return mktime(&tm);
}

// The date fills the upper 16 bits and the time the lower 16. For 1994-03-05 12:34:56 the date is
// 14 << 9 | 3 << 5 | 5 = 0x1C65 and the time 12 << 11 | 34 << 5 | 28 = 0x645C, together
// 0x1C65645C. Seconds are halved, so an odd second is lost. Seven bits of year end at 1980 + 127 =
// 2107.
uint32_t dos_stamp(int y, int mo, int d, int h, int mi, int s) {
  return uint32_t((y - 1980) << 9 | mo << 5 | d) << 16 | uint32_t(h << 11 | mi << 5 | s / 2);
}

std::string hex8(uint32_t v) {
  char b[16];
  snprintf(b, sizeof b, "%08X", unsigned(v));
  return b;
}

// One header as the installer reads it.
struct header {
  // The sizes and CRCs come in pairs: stored_size and stored_crc describe the bytes that follow
  // the header, size and crc the file after installation. Both pairs agree for method 1, where the
  // bytes are the same.
  uint32_t date_time, stored_size, size;
  unsigned stored_crc, crc, method;
  std::string name;
};

// Takes the 54 header bytes apart by fixed offsets: three fields of 8 hexadecimal digits, two of
// 4, a method of 2 decimal digits at 32 and a name of 20 bytes at 34. stoul throws when a field
// does not start with a number, so this is for headers expected to be sound, not for the damaged
// ones below.
header parse(const std::string& h) {
  header r{};
  r.date_time = uint32_t(std::stoul(h.substr(0, 8), nullptr, 16));
  r.stored_size = uint32_t(std::stoul(h.substr(8, 8), nullptr, 16));
  r.size = uint32_t(std::stoul(h.substr(16, 8), nullptr, 16));
  r.stored_crc = unsigned(std::stoul(h.substr(24, 4), nullptr, 16));
  r.crc = unsigned(std::stoul(h.substr(28, 4), nullptr, 16));
  r.method = unsigned(std::stoul(h.substr(32, 2)));
  r.name = h.substr(34, 20);
  // The length 2 is needed for the NUL to be part of the set, as a plain literal would end before
  // it. If the name is all padding, find_last_not_of returns npos, npos + 1 wraps to 0 and the
  // whole name is erased.
  r.name.erase(r.name.find_last_not_of(std::string(" \0", 2)) + 1);
  return r;
}

// The members of a library image with their data.
std::vector<std::pair<header, std::string>> members(const std::string& lib) {
  std::vector<std::pair<header, std::string>> out;
  // Walks from header to header by stored_size and stops when fewer than 54 bytes remain, so a
  // short tail is dropped silently. substr also clamps data that is cut short; a caller sees that
  // only by comparing the data's length with stored_size.
  for (size_t p = 0; p + 54 <= lib.size();) {
    header h = parse(lib.substr(p, 54));
    out.push_back({h, lib.substr(p + 54, h.stored_size)});
    p += 54 + h.stored_size;
  }
  return out;
}

// Turns stored data back into the file's bytes. Only method 2 is expanded; other data is returned
// unchanged. A failed expansion is recorded by EXPECT_EQ but does not stop the test, and the CRC
// that lzw_expand hands back is left unused because callers compare the bytes themselves.
std::string installed(const header& h, const std::string& data) {
  if (h.method != 2) return data;
  std::vector<uint8_t> out;
  uint16_t crc;
  EXPECT_EQ(lzw_expand(reinterpret_cast<const uint8_t*>(data.data()), data.size(), h.size, &out, &crc), LZW_DONE);
  return std::string(out.begin(), out.end());
}

// googletest builds a new fixture for each TEST_F, so each test starts with its own tmp. The paths
// given to source, at and mtime are relative to it.
struct dospack : testing::Test {
  temp_dir tmp;
  std::string at(const std::string& rel) { return tmp.path + "/" + rel; }
  std::string at_lib() { return at("LIB.LIB"); }
  // A source file with a modification time.
  void source(const std::string& rel, const std::string& bytes, time_t mtime) {
    // The bytes must be written before the time is set, since writing gives the file the current
    // time.
    write_file(at(rel), bytes);
    struct utimbuf u = {mtime, mtime};
    utime(at(rel).c_str(), &u);
  }
  // Returns -1 if the file cannot be read by stat, which matches none of the times the tests
  // expect.
  time_t mtime(const std::string& rel) {
    struct stat st;
    return stat(at(rel).c_str(), &st) == 0 ? st.st_mtime : time_t(-1);
  }
};

TEST_F(dospack, library_members_are_stored_or_compressed_whichever_is_smaller) {
  std::string text = text_of(30000), rnd = random_of(5000), empty;
  // Both times have even seconds. DOS stamps step by 2 seconds, so only such times can come back
  // exactly in the mtime checks after extraction.
  time_t t1 = local(1994, 3, 5, 12, 34, 56), t2 = local(2001, 12, 31, 23, 59, 58);
  source("src/readme.txt", text, t1);
  source("src/Data.Bin", rnd, t2);
  source("src/empty", empty, t2);
  tool_run r = run_dospack({"build", at("LIB.LIB"), at("src/readme.txt"), at("src/Data.Bin"), at("src/empty")});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string lib = read_file(at("LIB.LIB"));
  auto m = members(lib);
  ASSERT_EQ(m.size(), 3u);
  // The three files cover the choice of method: repetitive text shrinks and gets method 2, random
  // bytes do not and get 1, and an empty file gets 1 because nothing is smaller than no data. The
  // names are expected in capitals without their directory.
  struct {
    const char* name;
    const std::string& data;
    unsigned method;
    uint32_t stamp;
  } expect[] = {
      {"README.TXT", text, 2, dos_stamp(1994, 3, 5, 12, 34, 56)},
      {"DATA.BIN", rnd, 1, dos_stamp(2001, 12, 31, 23, 59, 58)},
      {"EMPTY", empty, 1, dos_stamp(2001, 12, 31, 23, 59, 58)},
  };
  for (size_t i = 0; i < 3; i++) {
    const header& h = m[i].first;
    EXPECT_EQ(h.name, expect[i].name);
    EXPECT_EQ(h.method, expect[i].method) << h.name;
    EXPECT_EQ(h.date_time, expect[i].stamp) << h.name;
    EXPECT_EQ(h.size, expect[i].data.size()) << h.name;
    EXPECT_EQ(h.stored_size, m[i].second.size()) << h.name;
    EXPECT_EQ(h.stored_crc, crc_of(m[i].second)) << h.name;
    EXPECT_EQ(h.crc, crc_of(expect[i].data)) << h.name;
    // The comparison is made inside EXPECT_TRUE, so a failure names the member without printing up
    // to 30000 bytes of data.
    EXPECT_TRUE(installed(h, m[i].second) == expect[i].data) << h.name;
  }
  // Without this bound a packer that saved only a few bytes would still satisfy the method check;
  // the text must fall below 15000 bytes.
  EXPECT_LT(m[0].second.size(), text.size() / 2);
  // The first header byte for byte: fields with all their digits, then the
  // name padded with NUL bytes to 54.
  std::string fields = hex8(dos_stamp(1994, 3, 5, 12, 34, 56)) + hex8(uint32_t(m[0].second.size())) +
                       hex8(uint32_t(text.size()));
  char crcs[16];
  // Four digits for each CRC and two for the method make 10 characters. With the 24 digits in
  // fields that is 34, and the 10 letters of README.TXT plus 10 NUL bytes complete the 54.
  snprintf(crcs, sizeof crcs, "%04X%04X02", crc_of(m[0].second), crc_of(text));
  EXPECT_EQ(lib.substr(0, 54), fields + crcs + "README.TXT" + std::string(10, '\0'));

  tool_run l = run_dospack({"list", at("LIB.LIB")});
  EXPECT_EQ(l.status, 0) << l.err;
  EXPECT_NE(l.out.find("README.TXT      compressed       30000"), std::string::npos) << l.out;
  EXPECT_NE(l.out.find("1994-03-05 12:34:56"), std::string::npos) << l.out;
  // For a stored member both size columns show 5000; for the compressed one above, the line is
  // matched only up to its installed size because the stored size depends on the compressor.
  EXPECT_NE(l.out.find("DATA.BIN        stored            5000        5000"), std::string::npos) << l.out;

  tool_run t = run_dospack({"test", at("LIB.LIB")});
  EXPECT_EQ(t.status, 0) << t.err;
  EXPECT_EQ(t.out, at("LIB.LIB") + ": 3 members, all sound\n");

  tmp.sub("out");
  tool_run x = run_dospack({"extract", "-d", at("out"), at("LIB.LIB")});
  EXPECT_EQ(x.status, 0) << x.err;
  EXPECT_TRUE(read_file(at("out/README.TXT")) == text);
  EXPECT_TRUE(read_file(at("out/DATA.BIN")) == rnd);
  // An empty file has no bytes to compare, so its presence is what shows that it was extracted.
  EXPECT_TRUE(host_exists(at("out/EMPTY")));
  EXPECT_EQ(mtime("out/README.TXT"), t1);
  EXPECT_EQ(mtime("out/DATA.BIN"), t2);
}

TEST_F(dospack, methods_can_be_forced) {
  source("a.txt", text_of(10000), local(2000, 1, 1, 0, 0, 0));
  source("b.bin", random_of(3000), local(2000, 1, 1, 0, 0, 0));
  source("c", "", local(2000, 1, 1, 0, 0, 0));
  struct {
    const char* flag;
    unsigned method;
  } cases[] = {{"--store", 1}, {"--compress", 2}};
  for (const auto& c : cases) {
    // The second pass writes over the L.LIB of the first, which is why -f is given.
    tool_run r = run_dospack({"build", "-f", c.flag, at("L.LIB"), at("a.txt"), at("b.bin"), at("c")});
    ASSERT_EQ(r.status, 0) << r.err;
    auto m = members(read_file(at("L.LIB")));
    ASSERT_EQ(m.size(), 3u) << c.flag;
    for (const auto& [h, data] : m) {
      EXPECT_EQ(h.method, c.method) << c.flag << " " << h.name;
      // Members carry capital names while the sources were written in lower case, so the header
      // name is mapped back to the source file before reading it.
      EXPECT_TRUE(installed(h, data) == read_file(at(h.name == "A.TXT" ? "a.txt" : h.name == "B.BIN" ? "b.bin" : "c")));
    }
    if (c.method == 2) {
      // Even an empty file occupies two bytes once compressed. This is the case where forcing
      // method 2 makes a member larger than storing it would.
      EXPECT_EQ(m[2].second, std::string("\x01\x01", 2));
    }
    EXPECT_EQ(run_dospack({"test", at("L.LIB")}).status, 0);
  }
  // Contradictory options count as a wrong command line, hence status 2 and not the 1 given for
  // files that cannot be handled.
  EXPECT_EQ(run_dospack({"build", "--store", "--compress", at("M.LIB"), at("a.txt")}).status, 2);
}

TEST_F(dospack, single_compressed_file_is_one_method_2_member) {
  std::string data = random_of(2000);  // compressed even though it grows
  source("readme.src", data, local(1999, 6, 7, 8, 9, 10));
  ASSERT_EQ(run_dospack({"compress", at("readme.src"), at("README.TXT")}).status, 0);
  auto m = members(read_file(at("README.TXT")));
  ASSERT_EQ(m.size(), 1u);
  // Without --name the member is named after the output file README.TXT, not after the input
  // readme.src.
  EXPECT_EQ(m[0].first.name, "README.TXT");
  EXPECT_EQ(m[0].first.method, 2u);
  EXPECT_EQ(m[0].first.date_time, dos_stamp(1999, 6, 7, 8, 9, 10));
  EXPECT_TRUE(installed(m[0].first, m[0].second) == data);
  // The given name replaces the one derived from X.Z and is put in capitals like any other.
  ASSERT_EQ(run_dospack({"compress", "--name", "other.dat", at("readme.src"), at("X.Z")}).status, 0);
  EXPECT_EQ(members(read_file(at("X.Z")))[0].first.name, "OTHER.DAT");
  // Named as a script names a file in a directory of the disk; it reads
  // back, and comes out under its last name.
  ASSERT_EQ(run_dospack({"compress", "--name", "sub\\x.dat", at("readme.src"), at("S.Z")}).status, 0);
  EXPECT_EQ(members(read_file(at("S.Z")))[0].first.name, "SUB\\X.DAT");
  EXPECT_EQ(run_dospack({"test", at("S.Z")}).status, 0);
  ASSERT_EQ(run_dospack({"extract", "-d", tmp.sub("out"), at("S.Z")}).status, 0);
  EXPECT_TRUE(read_file(at("out/X.DAT")) == data);
}

TEST_F(dospack, dates_are_dos_dates) {
  // The stamps are written out as expected results. The odd second 57 is rounded down to 56, a
  // date before 1980 becomes the first moment DOS can express, and 2107 is the last year the 7-bit
  // field holds. That last case needs a time_t wider than 32 bits.
  struct {
    time_t t;
    uint32_t stamp;
  } cases[] = {
      {local(1994, 3, 5, 12, 34, 57), dos_stamp(1994, 3, 5, 12, 34, 56)},  // 2-second steps
      {local(1975, 1, 1, 0, 0, 0), dos_stamp(1980, 1, 1, 0, 0, 0)},        // before DOS dates
      {local(2107, 12, 31, 23, 59, 58), dos_stamp(2107, 12, 31, 23, 59, 58)},
  };
  for (const auto& c : cases) {
    source("f", "x", c.t);
    // Input f and output F differ only in case, so the host's file system must tell them apart.
    // From the second case on F already exists, and -f allows it to be replaced.
    ASSERT_EQ(run_dospack({"compress", "-f", at("f"), at("F")}).status, 0);
    EXPECT_EQ(parse(read_file(at("F")).substr(0, 54)).date_time, c.stamp) << hex8(c.stamp);
  }
}

TEST_F(dospack, bad_names_are_refused_and_nothing_is_written) {
  source("ok.txt", "ok", local(2000, 1, 1, 0, 0, 0));
  source("averylongname.txt", "x", local(2000, 1, 1, 0, 0, 0));
  source("fourteen.chars", "x", local(2000, 1, 1, 0, 0, 0));
  source("a+b.txt", "x", local(2000, 1, 1, 0, 0, 0));
  source("one/same.txt", "1", local(2000, 1, 1, 0, 0, 0));
  source("two/SAME.TXT", "2", local(2000, 1, 1, 0, 0, 0));
  // The cases cover names taken from input files, from the output file and from --name. same.txt
  // and SAME.TXT collide only after both become capitals. A backslash separates the parts of a
  // --name path, so an empty part or .. is no file name, while a forward slash is refused as a
  // character.
  struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"build", at("L.LIB"), at("ok.txt"), at("averylongname.txt")}, "longer than 14 characters"},
      {{"build", at("L.LIB"), at("a+b.txt")}, "character DOS refuses"},
      {{"build", at("L.LIB"), at("one/same.txt"), at("two/SAME.TXT")}, "a second member named SAME.TXT"},
      {{"compress", at("ok.txt"), at("averylongname.txt.z")}, "longer than 14 characters"},
      {{"compress", "--name", "with space", at("ok.txt"), at("L.LIB")}, "character DOS refuses"},
      {{"compress", "--name", "SUB\\..\\X", at("ok.txt"), at("L.LIB")}, "is not a file name"},
      {{"compress", "--name", "SUB\\\\X", at("ok.txt"), at("L.LIB")}, "is not a file name"},
      {{"compress", "--name", "SUB\\", at("ok.txt"), at("L.LIB")}, "is not a file name"},
      {{"compress", "--name", "A\\B/C", at("ok.txt"), at("L.LIB")}, "character DOS refuses"},
  };
  for (const auto& c : cases) {
    tool_run r = run_dospack(c.args);
    EXPECT_EQ(r.status, 1) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // One newline means one line of error text, so a refusal may not be followed by further
    // messages.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // build must refuse before leaving a library behind, even when an earlier input such as ok.txt
    // was fine. This holds for each case because the one successful build to L.LIB comes after the
    // loop.
    EXPECT_FALSE(host_exists(at("L.LIB")));
    EXPECT_FALSE(host_exists(at("averylongname.txt.z")));
  }
  EXPECT_EQ(run_dospack({"build", at("L.LIB"), at("fourteen.chars")}).status, 0);  // 14 is allowed
}

TEST_F(dospack, inputs_and_existing_files_are_never_overwritten) {
  source("a.txt", "input", local(2000, 1, 1, 0, 0, 0));
  source("B.LIB", "old", local(2000, 1, 1, 0, 0, 0));
  // In the first two cases the output is also the input, which is refused even with -f. In the
  // last two the output merely exists, and it is the absence of -f that protects it.
  struct {
    std::vector<std::string> args;
    const char* file;
    const char* keeps;
  } cases[] = {
      {{"compress", "-f", at("a.txt"), at("a.txt")}, "a.txt", "input"},
      {{"build", "-f", at("a.txt"), at("a.txt")}, "a.txt", "input"},
      {{"build", at("B.LIB"), at("a.txt")}, "B.LIB", "old"},
      {{"compress", at("a.txt"), at("B.LIB")}, "B.LIB", "old"},
  };
  for (const auto& c : cases) {
    tool_run r = run_dospack(c.args);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(read_file(at(c.file)), c.keeps);
  }
  EXPECT_EQ(run_dospack({"build", "-f", at("B.LIB"), at("a.txt")}).status, 0);
  // The five bytes of "input" appear unchanged as stored data, so the old contents were replaced
  // and compression gained nothing.
  EXPECT_EQ(members(read_file(at("B.LIB")))[0].second, "input");
  // Nothing but the results is left in the directory.
  tmp.sub("x");
  EXPECT_EQ(run_dospack({"extract", "-d", at("x"), at("B.LIB")}).status, 0);
  // The same extraction fails the second time because A.TXT is now there. With -f it succeeds, and
  // a.txt finds the member A.TXT regardless of case. A name that no member has gives status 1.
  EXPECT_EQ(run_dospack({"extract", "-d", at("x"), at("B.LIB")}).status, 1);
  EXPECT_EQ(run_dospack({"extract", "-f", "-d", at("x"), at("B.LIB"), "a.txt"}).status, 0);
  EXPECT_EQ(run_dospack({"extract", "-d", at("x"), at("B.LIB"), "NOSUCH"}).status, 1);
}

TEST_F(dospack, damaged_libraries_fail_the_test_and_are_not_extracted) {
  source("a.txt", text_of(20000), local(2000, 1, 1, 0, 0, 0));
  source("b.bin", random_of(100), local(2000, 1, 1, 0, 0, 0));
  ASSERT_EQ(run_dospack({"build", at("GOOD.LIB"), at("a.txt"), at("b.bin")}).status, 0);
  std::string good = read_file(at("GOOD.LIB"));
  auto m = members(good);
  ASSERT_EQ(m[0].first.method, 2u);
  // data0 is where the first member's data starts, right after its header. data1 is where the
  // second one's starts: past the first header, the first data and a second header.
  size_t data0 = 54, data1 = 54 + m[0].second.size() + 54;
  // Changes one byte in a copy, so good stays intact for the next case. The cases derive the new
  // byte by XOR or by swapping '0' and '1', which makes it certain to differ from the old one.
  auto with = [&](size_t pos, char c) {
    std::string s = good;
    s[pos] = c;
    return s;
  };
  // Each case breaks one thing so that a particular check reports it. Offset 31 is the last digit
  // of the installed CRC, leaving the stored CRC right. Offset 23 is the last digit of the size:
  // 20000 is 0x4E20, so it becomes 0x4E21, one byte more than the data expands to. Cutting at
  // data1 - 10 leaves 44 of the second header's 54 bytes.
  struct {
    const char* what;
    std::string file;
    const char* message;
  } cases[] = {
      {"compressed data changed", with(data0 + 100, char(good[data0 + 100] ^ 0x55)), "A.TXT: CRC of the stored data"},
      {"stored data changed", with(data1 + 5, char(good[data1 + 5] ^ 1)), "B.BIN: CRC of the stored data"},
      {"header CRC of the installed data", with(31, good[31] == '0' ? '1' : '0'), "A.TXT: CRC of the installed data"},
      {"header size", with(23, good[23] == '0' ? '1' : '0'), "A.TXT: fewer bytes than"},
      {"cut in the last member", good.substr(0, good.size() - 1), "cut short"},
      {"cut in a header", good.substr(0, data1 - 10), "cut short"},
      {"not hexadecimal", with(3, 'G'), "not hexadecimal"},
      {"trailing bytes", good + "\x1A", "cut short"},
  };
  for (const auto& c : cases) {
    write_file(at("BAD.LIB"), c.file);
    tool_run t = run_dospack({"test", at("BAD.LIB")});
    EXPECT_EQ(t.status, 1) << c.what;
    EXPECT_NE(t.err.find(c.message), std::string::npos) << c.what << ": " << t.err;
    // The cases share one output directory, and -f keeps files from an earlier case from being the
    // cause of the failure.
    tool_run x = run_dospack({"extract", "-f", "-d", tmp.sub("bad"), at("BAD.LIB")});
    EXPECT_EQ(x.status, 1) << c.what;
  }
  // A damaged compressed member is not written at all.
  write_file(at("BAD.LIB"), cases[0].file);
  std::string dir = tmp.sub("only");
  run_dospack({"extract", "-d", dir, at("BAD.LIB")});
  EXPECT_FALSE(host_exists(dir + "/A.TXT"));
  // Damage to one member does not end the extraction: the sound B.BIN after it is still written.
  EXPECT_TRUE(host_exists(dir + "/B.BIN"));
}

TEST_F(dospack, files_it_cannot_read_or_write_give_one_line_and_no_output) {
  source("a.txt", "input", local(2000, 1, 1, 0, 0, 0));
  source("plain.txt", "This is no library at all.\r\n", local(2000, 1, 1, 0, 0, 0));
  source("empty", "", local(2000, 1, 1, 0, 0, 0));
  tmp.sub("x");
  // not_made is the output itself or, for outputs below nodir, that directory, which the packer
  // must not create on its own. In the second case a.txt is readable and only the later input is
  // missing, yet no partial library may remain.
  struct {
    std::vector<std::string> args;
    std::string not_made;  // an output that must not be there afterwards, or ""
  } cases[] = {
      {{"compress", at("missing.txt"), at("OUT.Z")}, at("OUT.Z")},
      {{"build", at("L.LIB"), at("a.txt"), at("missing.txt")}, at("L.LIB")},
      {{"compress", at("a.txt"), at("nodir/OUT.Z")}, at("nodir")},
      {{"build", at("nodir/L.LIB"), at("a.txt")}, at("nodir")},
      {{"list", at("missing.lib")}, ""},
      {{"list", at("plain.txt")}, ""},
      {{"test", at("plain.txt")}, ""},
      {{"test", at("empty")}, ""},
      {{"extract", "-d", at("x"), at("plain.txt")}, ""},
      {{"extract", "-d", at("nodir"), at("a.txt")}, at("nodir")},
      {{"crc", at("missing.txt")}, ""},
      {{"diskid", at("nodir"), "Prod", "1.0", "Disk 1"}, at("nodir")},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    tool_run r = run_dospack(c.args);
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    if (!c.not_made.empty()) {
      EXPECT_FALSE(host_exists(c.not_made));
    }
  }
  // The inputs must survive the failed commands unchanged. In one case a.txt was itself given as
  // the library.
  EXPECT_EQ(read_file(at("a.txt")), "input");
  EXPECT_EQ(read_file(at("plain.txt")), "This is no library at all.\r\n");
  std::string left;
  for (const auto& e : std::filesystem::directory_iterator(at("x"))) left += e.path().filename().string() + " ";
  EXPECT_EQ(left, "") << "nothing extracted from what is no library";
}

// A file that is no library at its first header is told as such by every
// command that reads libraries; one that goes wrong further on is a damaged
// library, told without that line.
TEST_F(dospack, a_file_that_never_was_a_library_is_told_apart_from_a_damaged_one) {
  source("a.txt", text_of(3000), local(2000, 1, 1, 0, 0, 0));
  ASSERT_EQ(run_dospack({"build", at("GOOD.LIB"), at("a.txt")}).status, 0);
  std::string good = read_file(at("GOOD.LIB"));
  // 32 zeros for the date, sizes and CRCs, two for the method and 20 NUL bytes for the name make a
  // whole 54-byte header with method 0.
  std::string end_mark = std::string(32, '0') + "00" + std::string(20, '\0');
  const std::string no_library = ": not a library or a compressed file: ";
  struct {
    const char* what;
    std::string file;
    const char* says;  // after the file's name, or "" for a damaged library
  } cases[] = {
      {"plain text", text_of(500), "method field is not a number (header at offset 0)"},
      {"short text", "hello\n", "shorter than one member header (54 bytes)"},
      {"empty", "", "the file is empty"},
      {"an end mark first", end_mark + good, "its first header has method 0, not 1, 2 or 9"},
      {"a member, then text", good + text_of(500), ""},
      {"a member cut short", good.substr(0, good.size() - 1), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(at("F.LIB"), c.file);
    for (const char* cmd : {"list", "test", "extract"}) {
      std::vector<std::string> args{cmd, at("F.LIB")};
      // extract alone needs a target directory, and -f because the cases reuse it. Making a
      // std::string of the literal compares the letters; two char pointers would compare
      // addresses.
      if (cmd == std::string("extract")) args = {cmd, "-f", "-d", tmp.sub("x"), at("F.LIB")};
      tool_run r = run_dospack(args);
      EXPECT_EQ(r.status, 1) << cmd;
      // For a file that was never a library the whole error text is fixed. For a damaged one it is
      // enough that the status is 1 and the phrase is missing, as the exact message is checked
      // elsewhere.
      if (*c.says)
        EXPECT_EQ(r.err, "dospack: " + at("F.LIB") + no_library + c.says + "\n") << cmd;
      else
        EXPECT_EQ(r.err.find("not a library"), std::string::npos) << cmd << ": " << r.err;
    }
  }
}

TEST_F(dospack, member_names_cannot_leave_the_directory) {
  // Hand-made headers naming paths: refused, nothing written outside.  A
  // DOS path of plain names comes out under its last name, inside.
  for (std::string name : {"../EVIL", "..", "SUB/X", "A\\..\\EVIL", "\\..", "A\\B"}) {
    char h[64];
    // Sizes, CRCs and method are all correct for the data "x", so the name is the only reason left
    // to refuse the member.
    snprintf(h, sizeof h, "%08X%08X%08X%04X%04X%02d", 0x1C210000u, 1u, 1u, crc_of("x"), crc_of("x"), 1);
    std::string hdr = std::string(h) + name;
    hdr.resize(54, '\0');
    write_file(at("EVIL.LIB"), hdr + "x");
    std::string dir = tmp.sub("in");
    tool_run r = run_dospack({"extract", "-d", dir, at("EVIL.LIB")});
    // The loop variable holds A\B with one backslash, the only name here made of plain parts. It
    // stands last because the output directory is the same for each case: its file B could
    // otherwise still be there when a later case expects none.
    bool plain = name == "A\\B";
    EXPECT_EQ(r.status, plain ? 0 : 1) << name;
    EXPECT_EQ(host_exists(dir + "/B"), plain) << name;
    // EVIL in the fixture's directory is where ../EVIL would land, one level above the output
    // directory.
    EXPECT_FALSE(host_exists(at("EVIL"))) << name;
    EXPECT_FALSE(host_exists(dir + "/SUB")) << name;
    EXPECT_FALSE(host_exists(dir + "/A")) << name;
  }
}

// A stored member made by hand, its name in the case given; a wrong stored
// CRC in its header when damaged.
std::string stored_member(const std::string& name, const std::string& data, bool damaged = false) {
  char h[64];
  snprintf(h, sizeof h, "%08X%08X%08X%04X%04X%02d", 0x1C210000u, unsigned(data.size()), unsigned(data.size()),
           crc_of(data) ^ (damaged ? 1u : 0u), crc_of(data), 1);
  std::string hdr = std::string(h) + name;
  hdr.resize(54, '\0');
  return hdr + data;
}

// What a damaged stored member's check says of its CRCs.
std::string damaged_crcs(const std::string& data) {
  char b[40];
  snprintf(b, sizeof b, "%04X, the header says %04X", crc_of(data), crc_of(data) ^ 1u);
  return b;
}

// The files of a directory, "NAME=bytes" in name order.
std::string files_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // directory_iterator gives no particular order, so the names are sorted to make the result
  // comparable.
  std::sort(names.begin(), names.end());
  std::string s;
  // Each entry ends with a space. The last test of a name further down cuts entries at that space,
  // so the data used there must contain none.
  for (const std::string& n : names) s += n + "=" + read_file(dir + "/" + n) + " ";
  return s;
}

// Members of one name (letter case aside): extract writes the last of them,
// as the installer takes it, and says which it passes over; test checks all
// and says which one an installation takes.  "P" stands for the library's path.
TEST_F(dospack, the_last_member_of_a_name_is_the_one_taken) {
  struct part {
    const char* name;
    std::string data;
    bool damaged;
  };
  // Offsets in the messages are sums of 54 plus the data's length. A second member after "first"
  // begins at 54 + 5 = 59. In the case of three, X.TXT begins at 54 + 2 = 56, ReadMe.Txt at 56 +
  // 54 + 1 = 111 and README.TXT at 111 + 54 + 3 = 168. Damage in a passed-over member fails test,
  // which checks all of them, but not extract.
  struct {
    const char* what;
    std::vector<part> parts;
    int test_status;
    std::string test_out;   // test's standard output
    std::string test_err;   // in test's error stream ("": nothing there)
    int extract_status;
    std::string extract_err;  // extract's error stream, all of it
    std::string files;        // what extract writes
  } cases[] = {
      {"twice",
       {{"README.TXT", "first", false}, {"README.TXT", "second", false}},
       0,
       "P: README.TXT occurs 2 times; an installation takes the last, README.TXT at offset 59, and passes over "
       "README.TXT at offset 0\nP: 2 members, all sound\n",
       "",
       0,
       "dospack: P: README.TXT at offset 0 is passed over: an installation takes the last member of this name, "
       "README.TXT at offset 59\n",
       "README.TXT=second "},
      {"in another case",
       {{"README.TXT", "upper", false}, {"readme.txt", "lower-case", false}},
       0,
       "P: README.TXT occurs 2 times; an installation takes the last, readme.txt at offset 59, and passes over "
       "README.TXT at offset 0\nP: 2 members, all sound\n",
       "",
       0,
       "dospack: P: README.TXT at offset 0 is passed over: an installation takes the last member of this name, "
       "readme.txt at offset 59\n",
       "README.TXT=lower-case "},
      {"three times, another name among them",
       {{"readme.txt", "a1", false}, {"X.TXT", "x", false}, {"ReadMe.Txt", "bb2", false}, {"README.TXT", "ccc3", false}},
       0,
       "P: README.TXT occurs 3 times; an installation takes the last, README.TXT at offset 168, and passes over "
       "readme.txt at offset 0 and ReadMe.Txt at offset 111\nP: 4 members, all sound\n",
       "",
       0,
       "dospack: P: readme.txt at offset 0 is passed over: an installation takes the last member of this name, "
       "README.TXT at offset 168\n"
       "dospack: P: ReadMe.Txt at offset 111 is passed over: an installation takes the last member of this name, "
       "README.TXT at offset 168\n",
       "README.TXT=ccc3 X.TXT=x "},
      {"distinct names",
       {{"README.TXT", "r", false}, {"READ.ME", "m", false}, {"readme", "l", false}},
       0, "P: 3 members, all sound\n", "", 0, "", "READ.ME=m README=l README.TXT=r "},
      {"the one passed over damaged",
       {{"README.TXT", "first", true}, {"README.TXT", "second", false}},
       1,
       "P: README.TXT occurs 2 times; an installation takes the last, README.TXT at offset 59, and passes over "
       "README.TXT at offset 0\n",
       "dospack: P: README.TXT at offset 0: CRC of the stored data is ",
       0,
       "dospack: P: README.TXT at offset 0 is passed over: an installation takes the last member of this name, "
       "README.TXT at offset 59\n",
       "README.TXT=second "},
      {"the one taken damaged",
       {{"README.TXT", "first", false}, {"readme.txt", "second", true}},
       1,
       "P: README.TXT occurs 2 times; an installation takes the last, readme.txt at offset 59, and passes over "
       "README.TXT at offset 0\n",
       "dospack: P: readme.txt at offset 59: CRC of the stored data is ",
       1,
       "dospack: P: README.TXT at offset 0 is passed over: an installation takes the last member of this name, "
       "readme.txt at offset 59\n"
       "dospack: P: readme.txt at offset 59: CRC of the stored data is " + damaged_crcs("second") + "; not extracted\n",
       ""},
  };
  auto with_path = [&](std::string s) {
    // Replaces the P of each "P: " with the library's path and searches again from the start. It
    // ends because the path finishes in LIB.LIB; a path finishing in P would bring the mark back
    // and the loop would never stop. The local variable at hides the fixture's at().
    for (size_t at; (at = s.find("P: ")) != std::string::npos;) s.replace(at, 1, at_lib());
    return s;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string lib;
    for (const part& p : c.parts) lib += stored_member(p.name, p.data, p.damaged);
    write_file(at_lib(), lib);
    tool_run t = run_dospack({"test", at_lib()});
    EXPECT_EQ(t.status, c.test_status);
    EXPECT_EQ(t.out, with_path(c.test_out));
    if (c.test_err.empty())
      EXPECT_EQ(t.err, "");
    else
      EXPECT_EQ(t.err.rfind(with_path(c.test_err), 0), 0u) << t.err;
    // extract runs without -f here, so a README.TXT left by the previous case would make it fail.
    // Removing the directory also keeps old files out of the listing.
    std::filesystem::remove_all(at("all"));
    tool_run x = run_dospack({"extract", "-d", tmp.sub("all"), at_lib()});
    EXPECT_EQ(x.status, c.extract_status);
    EXPECT_EQ(x.err, with_path(c.extract_err));
    EXPECT_EQ(files_in(at("all")), c.files);
    // Asked for by name, in any case, it is the same member.
    std::filesystem::remove_all(at("one"));
    tool_run n = run_dospack({"extract", "-d", tmp.sub("one"), at_lib(), "Readme.Txt"});
    EXPECT_EQ(n.status, c.extract_status);
    size_t from = c.files.find("README.TXT=");
    // Cuts the one entry for README.TXT out of the full listing, including its closing space. When
    // the taken member is damaged there is no such entry and nothing may be written: an earlier
    // sound member does not step in for it.
    std::string file = from == std::string::npos ? "" : c.files.substr(from, c.files.find(' ', from) + 1 - from);
    EXPECT_EQ(files_in(at("one")), file);
  }
}

TEST_F(dospack, crc_prints_the_number_for_crc_clauses) {
  source("nine", "123456789", 0);
  source("abc", "abc", 0);
  tool_run r = run_dospack({"crc", at("nine"), at("abc")});
  EXPECT_EQ(r.status, 0);
  // Each line shows the same CRC in decimal and in hexadecimal: 0x29B1 is 10673 and 0x514A is
  // 20810. The string 123456789 is the customary check input for CRCs.
  EXPECT_EQ(r.out, "10673  29B1  " + at("nine") + "\n20810  514A  " + at("abc") + "\n");
  EXPECT_EQ(run_dospack({"crc", at("missing")}).status, 1);
}

TEST_F(dospack, diskid_writes_three_dos_lines) {
  ASSERT_EQ(run_dospack({"diskid", tmp.path, "Starlight Writer", "2.1", "Program Disk 1"}).status, 0);
  EXPECT_EQ(read_file(at("DISK.ID")), "Starlight Writer\r\n2.1\r\nProgram Disk 1\r\n");
  EXPECT_EQ(run_dospack({"diskid", tmp.path, "X", "1", "L"}).status, 1);  // exists
  EXPECT_EQ(run_dospack({"diskid", "-f", tmp.path, "X", "1", "L"}).status, 0);
  EXPECT_EQ(read_file(at("DISK.ID")), "X\r\n1\r\nL\r\n");
  // The limit lies between these two lines: 99 characters are refused and 98 accepted. A newline
  // inside a value is refused too, as it would add a line to a file that has exactly three.
  EXPECT_EQ(run_dospack({"diskid", "-f", tmp.path, std::string(99, 'n'), "1", "L"}).status, 1);
  EXPECT_EQ(run_dospack({"diskid", "-f", tmp.path, std::string(98, 'n'), "1", "L"}).status, 0);
  EXPECT_EQ(run_dospack({"diskid", "-f", tmp.path, "a\nb", "1", "L"}).status, 1);
  EXPECT_EQ(run_dospack({"diskid", at("nodir"), "X", "1", "L"}).status, 1);
}

TEST_F(dospack, usage) {
  // Status 2 stands for a command line that cannot be carried out as written: no command, an
  // unknown one, too few arguments, an unknown option or an option without its value. Asking for
  // help or the version is a success, with or without a command.
  struct {
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {{}, 2},
      {{"frobnicate"}, 2},
      {{"list"}, 2},
      {{"build", at("L.LIB")}, 2},
      {{"compress", at("x")}, 2},
      {{"list", "--bogus", at("x")}, 2},
      {{"compress", "--name"}, 2},
      {{"--help"}, 0},
      {{"build", "--help"}, 0},
      {{"--version"}, 0},
  };
  for (const auto& c : cases) {
    tool_run r = run_dospack(c.args);
    // The empty argument list has no element 0, so the message checks for it first.
    EXPECT_EQ(r.status, c.status) << (c.args.empty() ? "" : c.args[0]);
  }
  EXPECT_NE(run_dospack({"--help"}).out.find("Usage: dospack COMMAND"), std::string::npos);
}

// The packer names itself as it was started, in usage, version and errors.
TEST(DospackNames, AsStarted) {
  for (const std::string& name : {std::string("dospack"), std::string("mypack")}) {
    SCOPED_TRACE(name);
    // The name shown is the last part of argv[0]; the directory in front must not appear in the
    // output.
    std::string argv0 = "/some/bin/" + name;
    EXPECT_EQ(run_dospack({"--version"}, "", argv0).out, name + " 1.0\n");
    EXPECT_EQ(run_dospack({"--help"}, "", argv0).out.rfind("Usage: " + name + " COMMAND [OPTION]...", 0), 0u);
    tool_run r = run_dospack({"frobnicate"}, "", argv0);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, name + ": unknown command frobnicate (see " + name + " --help)\n");
    r = run_dospack({"image", "--size", "99K", "x"}, "", argv0);
    // An error inside a command puts the command's name after the program's. Only the start is
    // compared, so the explanation behind the bad size is free to change.
    EXPECT_EQ(r.err.rfind(name + ": image: --size 99K", 0), 0u) << r.err;
  }
}

}  // namespace
