// infile_test.cpp - input files: member headers, locating members in a
// library, single compressed files, plain files and their dates.
#include <cstdlib>

#include "expand/fileops.h"
#include "pass_fixture.h"

namespace {

struct infile_test : pass_test {
  // Opens a file of drive A for reading.
  int open_a(const std::string& rel) {
    int h = dos_open(("A:\\" + rel).c_str(), DOS_RDONLY);
    EXPECT_GE(h, 0);
    return h;
  }
};

struct header_case {
  std::string bytes;  // what stands at the handle's position
  int method;
  uint32_t date_time, stored_size, size;
  uint16_t stored_crc, crc;
  std::string name;
};

TEST_F(infile_test, HeaderFieldsByOffset) {
  std::string good = header(0x12345678, 0x10, 0x20, 0xABCD, 0x1234, 2, "README.TXT");
  // Spells the header out by hand: 8 hex digits each for date and time, stored size and size, 4
  // each for stored CRC and CRC, 2 for the method, then the name from offset 34. Zero bytes fill
  // it up to 54.
  std::string lower = "1a2b3c4d0000000a0000000bbeefcafe09lower.txt";
  lower.resize(54, '\0');
  std::string blank_method = good;
  // Offsets 32 and 33 hold the method, the one field where a leading blank is accepted: " 1" reads
  // as 1.
  blank_method[32] = ' ';
  blank_method[33] = '1';
  std::string bad_hex = good;
  // Offset 9 lies in the stored size. One bad digit there makes the whole header invalid, so even
  // the fields before it come back as 0.
  bad_hex[9] = 'G';
  std::string spaced = good;
  spaced[0] = ' ';  // a blank where a digit belongs: not a header
  // A bad or short header gives method 0, zero fields and an empty name. A name too long for DOS
  // empties only the name and keeps the numbers, so a scan can still step over that member.
  const header_case cases[] = {
      {good, 2, 0x12345678, 0x10, 0x20, 0xABCD, 0x1234, "README.TXT"},
      {lower, 9, 0x1A2B3C4D, 0xA, 0xB, 0xBEEF, 0xCAFE, "lower.txt"},
      {blank_method, 1, 0x12345678, 0x10, 0x20, 0xABCD, 0x1234, "README.TXT"},
      {bad_hex, 0, 0, 0, 0, 0, 0, ""},
      {spaced, 0, 0, 0, 0, 0, 0, ""},
      {good.substr(0, 20), 0, 0, 0, 0, 0, 0, ""},  // a short read at the end of the file
      {header(1, 2, 3, 4, 5, 1, "ABCDEFGHIJ.LONGER"), 1, 1, 2, 3, 4, 5, ""},  // no DOS name: matches nothing
      {header(1, 2, 3, 4, 5, 1, "ABCDEFGH.EXT") , 1, 1, 2, 3, 4, 5, "ABCDEFGH.EXT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    put('A', "H.LIB", c.bytes);
    int h = open_a("H.LIB");
    member_header m;
    h_read(h, &m);
    dos_close(h);
    EXPECT_EQ(m.method, c.method);
    EXPECT_EQ(m.date_time, c.date_time);
    EXPECT_EQ(m.stored_size, c.stored_size);
    EXPECT_EQ(m.size, c.size);
    EXPECT_EQ(m.stored_crc, c.stored_crc);
    EXPECT_EQ(m.crc, c.crc);
    ASSERT_NE(m.name, nullptr);
    EXPECT_EQ(std::string(m.name), c.name);
    // The caller owns the name and frees it, even when it is empty.
    free(m.name);
  }
}

TEST_F(infile_test, MembersNamedOutOfOrderAreFoundInOnePass) {
  std::string x = stored_member("X.TXT", "xx", 0x11112222);
  std::string y = stored_member("Y.TXT", "yyy");
  std::string z = packed_member("z.txt", stream_A, "A", 0x33334444);
  // The library holds X, Y, Z, while the list below asks for Z and then X and never for Y. One
  // pass must fill in both records and skip Y by its stored size.
  put('A', "DATA.LIF", x + y + z);
  disk_rec* d = disk("D1");
  file_rec* lib = file(d, "DATA.LIF", KIND_LIBRARY);
  file_rec* fz = file(d, "Z.TXT", KIND_MEMBER, "", lib);
  file_rec* fx = file(d, "X.TXT", KIND_MEMBER, "", lib);
  int h = open_a("DATA.LIF");
  lib_locate(&p, lib->members, h, "DATA.LIF");
  dos_close(h);
  // The data starts right after the 54-byte header of the first member.
  EXPECT_EQ(fx->in_pos, 54u);
  EXPECT_EQ(fx->stored_size, 2u);
  EXPECT_EQ(fx->date_time, 0x11112222u);
  EXPECT_EQ(fx->stored_crc, crc_of("xx"));
  // Method 1 is stored data, so the flag stays off; Z with method 2 gets it.
  EXPECT_FALSE(fx->flags & FR_DECOMPRESS);
  // X takes 54 + 2 bytes and Y 54 + 3, so with Z's own header its data starts at 56 + 57 + 54 =
  // 167. The name in the library is "z.txt", so letter case is ignored.
  EXPECT_EQ(fz->in_pos, x.size() + y.size() + 54);
  EXPECT_EQ(fz->stored_size, 4u);
  EXPECT_EQ(fz->size, 1u);
  EXPECT_EQ(fz->crc, crc_of("A"));
  EXPECT_EQ(fz->method, 2);
  EXPECT_TRUE(fz->flags & FR_DECOMPRESS);
  EXPECT_EQ(fz->date_time, 0x33334444u) << "the last member ends exactly at the end of the file";
}

struct missing_case {
  std::string library;  // contents of DATA.LIF
  std::string message;  // "" when the member is found
};

TEST_F(infile_test, ScanEndsAtMethodOtherThanOneTwoNineAndMissingMembersAreFatal) {
  std::string a = stored_member("A.TXT", "aaaa");
  std::string b = stored_member("B.TXT", "bb");
  // Apart from the method these headers are well formed, with B right behind them. B is still
  // reported as lost, so the scan stops at such a header and does not step over it.
  std::string m0 = header(0, 2, 2, 0, 0, 0, "Q.TXT") + "qq";
  std::string m3 = header(0, 2, 2, 0, 0, 3, "Q.TXT") + "qq";
  std::string nine = header(0, 2, 2, crc_of("bb"), crc_of("bb"), 9, "B.TXT") + "bb";
  const std::string lost = "File \"B.TXT\" expected but not found in library: A:\\DATA.LIF";
  const missing_case cases[] = {
      {a + b, ""},
      {a + nine, ""},
      {a + m0 + b, lost},
      {a + m3 + b, lost},
      {a, lost},
      {a + b.substr(0, 30), lost},  // a header cut short by the end of the file
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    start();
    put('A', "DATA.LIF", c.library);
    disk_rec* d = disk("D1");
    file_rec* lib = file(d, "DATA.LIF", KIND_LIBRARY);
    file(d, "A.TXT", KIND_MEMBER, "", lib);
    file_rec* fb = file(d, "B.TXT", KIND_MEMBER, "", lib);
    int h = open_a("DATA.LIF");
    if (c.message.empty()) {
      lib_locate(&p, lib->members, h, "DATA.LIF");
      // A takes 54 + 4 bytes, so B's data starts at 58 + 54 = 112.
      EXPECT_EQ(fb->in_pos, a.size() + 54);
    } else {
      EXPECT_EQ(ends([&] { lib_locate(&p, lib->members, h, "DATA.LIF"); }), fatal_msg(c.message));
    }
    // Reached on both paths, because ends() returns here after the fatal error and the handle is
    // still the test's to close.
    dos_close(h);
  }
}

TEST_F(infile_test, EmptyLibraryIsFatal) {
  put('A', "DATA.LIF", "");
  disk_rec* d = disk("D1");
  file_rec* lib = file(d, "DATA.LIF", KIND_LIBRARY);
  file(d, "A.TXT", KIND_MEMBER, "", lib);
  int h = open_a("DATA.LIF");
  // An empty library has a message of its own and is not reported as a missing member.
  EXPECT_EQ(ends([&] { lib_locate(&p, lib->members, h, "DATA.LIF"); }),
            fatal_msg("This library file has a length of 0"));
  dos_close(h);
}

TEST_F(infile_test, SingleCompressedFileMustCarryItsOwnName) {
  disk_id('A', "D1");
  disk_rec* d = disk("D1");
  struct {
    std::string member;   // name in the header
    bool found;
  } cases[] = {{"readme.txt", true}, {"OTHER.TXT", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    // Another member stands first, so the scan must go past it to the one that bears the file's
    // name. The match ignores case.
    put('A', "README.TXT", stored_member("X.TXT", "padding") + packed_member(c.member, stream_A, "A"));
    file_rec f{};
    f.name = keep("README.TXT");
    f.flags = FR_DECOMPRESS;
    if (c.found) {
      // The -1 says that no library is open, so s_open_in() opens the file itself and the returned
      // handle is closed here.
      int h = s_open_in(&p, d, &f, -1);
      EXPECT_EQ(f.size, 1u);
      EXPECT_EQ(f.stored_size, 4u);
      EXPECT_TRUE(f.flags & FR_DECOMPRESS);
      char buf[4];
      EXPECT_EQ(dos_read(h, buf, 4), 4) << "positioned at the member's data";
      EXPECT_EQ(std::string(buf, 4), stream_A);
      dos_close(h);
    } else {
      // The file is searched like a library, so the message names it both as the member and as the
      // library.
      EXPECT_EQ(ends([&] { s_open_in(&p, d, &f, -1); }),
                fatal_msg("File \"README.TXT\" expected but not found in library: A:\\README.TXT"));
    }
  }
}

TEST_F(infile_test, StoredMemberOfDecompressFileIsNotExpanded) {
  disk_id('A', "D1");
  disk_rec* d = disk("D1");
  put('A', "README.TXT", stored_member("README.TXT", "plain"));
  file_rec f{};
  f.name = keep("README.TXT");
  // The flag asks for expansion, but the header says method 1. Left set, it would send plain data
  // to the decompressor.
  f.flags = FR_DECOMPRESS;
  int h = s_open_in(&p, d, &f, -1);
  dos_close(h);
  EXPECT_FALSE(f.flags & FR_DECOMPRESS) << "the header says how the data is stored";
  EXPECT_EQ(f.stored_size, 5u);
}

TEST_F(infile_test, PlainFileTakesItsDateAndLength) {
  disk_id('A', "D1");
  disk_rec* d = disk("D1");
  put('A', "SUB/PROG.EXE", "0123456789");
  int w = dos_open("A:\\SUB\\PROG.EXE", DOS_RDWR);
  ASSERT_GE(w, 0);
  // In the DOS date 0x2A21 the year is 21 from 1980, the month 1 and the day 1; 0x6000 is hour 12.
  // date_time holds the date in the upper half and the time in the lower, hence 0x2A216000.
  ASSERT_EQ(dos_setftime(w, 0x2A21, 0x6000), 0);  // 1 Jan 2001, 12:00
  dos_close(w);
  file_rec f{};
  f.name = keep("SUB\\PROG.EXE");
  // Both sizes start out wrong on purpose and must be replaced by the 10 bytes the file really
  // has.
  f.size = f.stored_size = 999;  // a @SIZE figure
  int h = s_open_in(&p, d, &f, -1);
  EXPECT_EQ(f.date_time, 0x2A216000u);
  EXPECT_EQ(f.size, 10u);
  EXPECT_EQ(f.stored_size, 10u);
  EXPECT_EQ(f.in_pos, 0u);
  // A plain file has no header to skip, so it is handed over at its first byte.
  EXPECT_EQ(dos_seek(h, 0, DOS_SEEK_CUR), 0);
  dos_close(h);
}

TEST_F(infile_test, MissingInputAsksRetryOrAbort) {
  disk_id('A', "D1");
  disk_rec* d = disk("D1");
  file_rec f{};
  f.name = keep("LATE.TXT");
  // The file appears only with the R key, so the first open fails and the second succeeds.
  give("r", [&] { put('A', "LATE.TXT", "here"); });
  int h = s_open_in(&p, d, &f, -1);
  dos_close(h);
  ASSERT_EQ(waits.size(), 1u);
  EXPECT_EQ(waits[0], "\nUnable to open input file: A:\\LATE.TXT\nDo you want to Retry or Abort (R/A)?\n");
  EXPECT_EQ(f.stored_size, 4u);
}

TEST_F(infile_test, MemberOnlyPositionsTheOpenLibrary) {
  disk_id('A', "D1");
  disk_rec* d = disk("D1");
  put('A', "DATA.LIF", stored_member("A.TXT", "aaaa") + stored_member("B.TXT", "bb"));
  int h = open_a("DATA.LIF");
  file_rec m{};
  m.name = keep("B.TXT");
  m.flags = uint8_t(KIND_MEMBER) | FR_CHECK_CRC;
  // A's header, A's 4 bytes and B's header come to 112. lib_locate() would fill this in; here it
  // is set by hand.
  m.in_pos = 54 + 4 + 54;
  // For a member the handle passed in is moved to in_pos and returned, and no new one is opened,
  // so it is closed only once.
  EXPECT_EQ(s_open_in(&p, d, &m, h), h);
  char buf[2];
  EXPECT_EQ(dos_read(h, buf, 2), 2);
  EXPECT_EQ(std::string(buf, 2), "bb");
  dos_close(h);
}

}  // namespace
