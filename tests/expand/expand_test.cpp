// expand_test.cpp - the expander through DOS handles: TEMP.$$$ in, the output
// file out, the CRC check, the cut at size, its fatal messages, and the
// buffers' life from lz_init to lz_free.
#include "expand/expand.h"

#include "../install/pass_fixture.h"
#include "streams.h"

namespace {

struct expand_test : pass_test {
  // Expands stream, stored as C:\TEMP.$$$, into C:\OUT.DAT for a record of
  // the given size and CRC.
  void run(const std::string& stream, uint32_t size, uint16_t crc) {
    put('C', "TEMP.$$$", stream);
    int in = dos_open("C:\\TEMP.$$$", DOS_RDONLY);
    int out = dos_open("C:\\OUT.DAT", DOS_WRONLY | DOS_CREAT | DOS_TRUNC);
    ASSERT_GE(in, 0);
    ASSERT_GE(out, 0);
    file_rec f{};
    f.size = size;
    f.crc = crc;
    EXPECT_EQ(expand(&p, &f, in, out, crc), 0);
    dos_close(in);
    dos_close(out);
  }
};

// Clear, 'x', then codes that each name the entry being made: the last one
// decodes to `longest` bytes of 'x'.
std::string run_of(unsigned longest, std::string* out) {
  std::vector<unsigned> codes{LZW_CLEAR, 'x'};
  for (unsigned k = 2; k <= longest; k++) codes.push_back(256 + k);
  codes.push_back(LZW_END);
  out->assign(size_t(longest) * (longest + 1) / 2, 'x');
  return pack_codes(codes);
}

TEST_F(expand_test, streams_expand_into_the_output_file) {
  std::string longest;
  std::string longest_stream = run_of(3999, &longest);
  struct {
    const char* what;
    std::string stream, out;
  } cases[] = {
      {"empty", from_hex("01 01"), ""},
      {"A", from_hex("00 83 04 04"), "A"},
      {"ABABABA", from_hex("00 83 08 11 48 30 20"), "ABABABA"},
      {"three blocks and a bit", pack_codes(literal_codes(pattern(3 * 8182 + 5))), pattern(3 * 8182 + 5)},
      {"two blocks exactly", pack_codes(literal_codes(pattern(2 * 8182, 4))), pattern(2 * 8182, 4)},
      {"a 3,999-byte string", longest_stream, longest},
  };
  for (const auto& c : cases) {
    run(c.stream, uint32_t(c.out.size()), crc_of(c.out));
    EXPECT_TRUE(get('C', "OUT.DAT") == c.out) << c.what;
  }
}

TEST_F(expand_test, output_is_cut_at_size) {
  std::string data = pattern(20000);
  run(pack_codes(literal_codes(data)), 10000, crc_of(data.substr(0, 10000)));
  EXPECT_EQ(get('C', "OUT.DAT"), data.substr(0, 10000));
}

TEST_F(expand_test, fatal_messages) {
  const std::string corrupted = fatal_msg("Decompressed output file is corrupted");
  std::string longest, too_long;
  std::string ok_stream = run_of(3999, &longest);
  std::string overflow_stream = run_of(4000, &too_long);
  std::string data = pattern(20000);
  struct {
    const char* what;
    std::string stream;
    uint32_t size;
    uint16_t crc;
    std::string message;
  } cases[] = {
      {"CRC differs", from_hex("00 83 08 11 48 30 20"), 7, 0x5409, corrupted},
      {"cut before the end code", from_hex("00 83 08 11 48 30"), 7, 0x5408, corrupted},
      {"cut short after blocks", pack_codes(literal_codes(data)).substr(0, 15000), 20000, crc_of(data), corrupted},
      {"empty TEMP.$$$", "", 0, 0xFFFF, corrupted},
      {"code above the next free one", pack_codes({256, 65, 259, 257}), 2, 0xFFFF, corrupted},
      {"longer than size, CRC of it all", pack_codes(literal_codes(data)), 10000, crc_of(data), corrupted},
      {"a 4,000-byte string", overflow_stream, uint32_t(too_long.size()), crc_of(too_long),
       fatal_msg("Stack overflow in expand()")},
  };
  for (const auto& c : cases) {
    std::string shown = ends([&] { run(c.stream, c.size, c.crc); });
    EXPECT_EQ(shown, c.message) << c.what;
    start();
  }
}

TEST_F(expand_test, buffers_live_from_lz_init_to_lz_free) {
  EXPECT_TRUE(lz_allocated());
  EXPECT_EQ(ends([] { lz_init(); }), fatal_msg("lz_init: Diagnostic error, memory already allocated"));
  EXPECT_TRUE(lz_allocated());
  lz_free();
  EXPECT_FALSE(lz_allocated());
  lz_free();  // nothing left to release
  lz_init();
  EXPECT_TRUE(lz_allocated());
  run(from_hex("00 83 04 04"), 1, crc_of("A"));
  EXPECT_EQ(get('C', "OUT.DAT"), "A");
}

TEST_F(expand_test, allocation_failures_name_the_buffer) {
  const char* tags[] = {
      "expand_init: Unable to allocate work_buf",
      "expand_init: Unable to allocate stack",
      "expand_init: Unable to allocate out_buf",
      "expand_init: Uable to allocate in_buf",
  };
  for (unsigned n = 1; n <= 4; n++) {
    lz_free();
    s_calloc_fail_at(n);
    ends([] { lz_init(); });
    s_calloc_fail_at(0);
    ASSERT_FALSE(screens.empty());
    // The console line wraps at 80 columns, where a row's last blank is
    // trimmed: compare without blanks and line ends.
    auto bare = [](std::string s) {
      std::erase_if(s, [](char c) { return c == ' ' || c == '\n'; });
      return s;
    };
    EXPECT_TRUE(contains(bare(screens.back()),
                         bare(std::string("FATAL ERROR: Out of memory in s_calloc, caller: ") + tags[n - 1])))
        << screens.back();
    EXPECT_FALSE(lz_allocated());
    lz_free();  // what was taken before the failure
    start();
  }
}

}  // namespace
