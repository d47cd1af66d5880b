// lzw_test.cpp - the decoding core on hand-made streams: the worked examples,
// the widths, the table's end, the string limit, the refill of in_buf, the
// output blocks, the cut at size, and every kind of damaged stream.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "expand/crc.h"
#include "expand/lzw.h"
#include "streams.h"

namespace {

uint16_t crc_of(const std::string& s) {
  return crc_update(CRC_START, reinterpret_cast<const uint8_t*>(s.data()), unsigned(s.size()));
}

// Bytes that differ along their length.
std::string pattern(size_t n, unsigned seed = 1) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = char(rng());
  return s;
}

TEST(lzw, worked_examples) {
  struct {
    const char* hex;
    std::string out;
    uint16_t crc;
  } cases[] = {
      {"01 01", "", 0xFFFF},
      {"00 83 04 04", "A", 0xB915},
      {"00 83 08 11 48 30 20", "ABABABA", 0x5408},
  };
  for (const auto& c : cases) {
    decode_run r = decode(from_hex(c.hex), uint32_t(c.out.size()));
    EXPECT_EQ(r.result, LZW_DONE) << c.hex;
    EXPECT_EQ(r.out, c.out) << c.hex;
    EXPECT_EQ(r.crc, c.crc) << c.hex;
    EXPECT_EQ(r.total, c.out.size()) << c.hex;
  }
  // The example through the helpers that build the other streams.
  EXPECT_EQ(pack_codes({256, 65, 66, 258, 260, 257}), from_hex("00 83 08 11 48 30 20"));
}

TEST(lzw, damaged_streams_are_refused) {
  struct {
    const char* what;
    std::string stream;
  } cases[] = {
      {"no input at all", ""},
      {"one byte", from_hex("01")},
      {"cut before the end code", from_hex("00 83 08 11 48 30")},
      {"clear and a literal, then nothing", from_hex("00 83")},
      {"a literal before any clear", pack_codes({65, 66, 257})},
      {"a string code first", pack_codes({258, 257})},
      {"end right after a clear", pack_codes({256, 257})},
      {"clear right after a clear", pack_codes({256, 256, 65, 257})},
      {"a string code right after a clear", pack_codes({256, 258, 257})},
      {"a code above the next free one", pack_codes({256, 65, 259, 257})},
      {"a code above the next free one, later", pack_codes({256, 65, 66, 258, 261, 257})},
      {"the clear ends the input", pack_codes({256, 65, 66, 256})},
  };
  for (const auto& c : cases) {
    decode_run r = decode(c.stream, 100);
    EXPECT_EQ(r.result, LZW_CORRUPT) << c.what;
  }
  // The next free code itself is the entry being made: sound.
  EXPECT_EQ(decode(pack_codes({256, 65, 66, 258, 260, 257}), 7).result, LZW_DONE);
}

TEST(lzw, every_cut_short_stream_is_corrupt) {
  // Cuts of a stream that spans several in_buf fills, at every byte near the
  // fills and a spread of others: never decoded from stale bytes.
  std::string bytes = pattern(30000);
  std::string stream = pack_codes(literal_codes(bytes));
  ASSERT_EQ(decode(stream, uint32_t(bytes.size())).out, bytes);
  std::vector<size_t> cuts;
  for (size_t n = 0; n < stream.size(); n += 997) cuts.push_back(n);
  for (size_t b : {size_t(LZW_BLOCK), size_t(2 * LZW_BLOCK - LZW_REFILL)})
    for (size_t n = b - 12; n < b + 12; n++) cuts.push_back(n);
  cuts.push_back(stream.size() - 1);
  for (size_t n : cuts) {
    decode_run r = decode(stream.substr(0, n), uint32_t(bytes.size()));
    EXPECT_EQ(r.result, LZW_CORRUPT) << n;
  }
  std::string small = from_hex("00 83 08 11 48 30 20");
  for (size_t n = 0; n < small.size(); n++)
    EXPECT_EQ(decode(small.substr(0, n), 7).result, LZW_CORRUPT) << n;
}

TEST(lzw, failed_read_is_the_end_of_the_input) {
  std::string bytes = pattern(20000);
  std::string stream = pack_codes(literal_codes(bytes));
  EXPECT_EQ(decode(stream, 20000, 0).result, LZW_CORRUPT);
  EXPECT_EQ(decode(stream, 20000, 1).result, LZW_CORRUPT);
  EXPECT_EQ(decode(stream, 20000, 2).result, LZW_CORRUPT);
}

TEST(lzw, widths_follow_the_count_since_the_clear) {
  // Literal codes only: every code stores an entry, so the widths step at
  // the 256th, 768th, 1792nd and 3840th codes, and after code 8191 is
  // assigned the clear comes at 13 bits and the next code is read at 9.
  EXPECT_EQ(width_of(255), 9u);
  EXPECT_EQ(width_of(256), 10u);
  EXPECT_EQ(width_of(3839), 12u);
  EXPECT_EQ(width_of(3840), 13u);
  EXPECT_EQ(width_of(7935), 13u);
  for (size_t n : {size_t(254), size_t(255), size_t(256), size_t(300), size_t(767), size_t(768),
                   size_t(1792), size_t(3839), size_t(3840), size_t(7934), size_t(7935),
                   size_t(20000)}) {
    std::string bytes = pattern(n, unsigned(n));
    decode_run r = decode(pack_codes(literal_codes(bytes)), uint32_t(n));
    EXPECT_EQ(r.result, LZW_DONE) << n;
    EXPECT_EQ(r.out, bytes) << n;
    EXPECT_EQ(r.crc, crc_of(bytes)) << n;
  }
}

TEST(lzw, full_table_without_a_clear_stores_nothing_more) {
  // 9,000 literals after one clear: entries up to 8191, then none.  Code
  // 8191 still names (literal 7934, literal 7935), code 258 (literal 1, 2).
  std::vector<unsigned> codes{LZW_CLEAR};
  std::string expect;
  for (unsigned i = 1; i <= 9000; i++) {
    codes.push_back((i * 7) & 0xFF);
    expect += char((i * 7) & 0xFF);
  }
  codes.insert(codes.end(), {8191, 258, LZW_END});
  expect += {char((7934 * 7) & 0xFF), char((7935 * 7) & 0xFF), char(7), char(14)};
  decode_run r = decode(pack_codes(codes), uint32_t(expect.size()));
  EXPECT_EQ(r.result, LZW_DONE);
  EXPECT_EQ(r.out, expect);
  EXPECT_TRUE(r.tail_clean);
}

// Clear, 'x', then codes 258, 259, ... each naming the entry being made, so
// the k-th code decodes to k bytes; the last one to `longest` bytes.
std::string run_stream(unsigned longest, std::string* out) {
  std::vector<unsigned> codes{LZW_CLEAR, 'x'};
  for (unsigned k = 2; k <= longest; k++) codes.push_back(256 + k);
  codes.push_back(LZW_END);
  out->assign(size_t(longest) * (longest + 1) / 2, 'x');
  return pack_codes(codes);
}

TEST(lzw, string_limit) {
  std::string expect;
  std::string stream = run_stream(3999, &expect);
  decode_run r = decode(stream, uint32_t(expect.size()));
  EXPECT_EQ(r.result, LZW_DONE);
  EXPECT_EQ(r.out, expect);
  EXPECT_EQ(r.crc, crc_of(expect));
  EXPECT_EQ(decode(run_stream(4000, &expect), uint32_t(expect.size())).result, LZW_OVERFLOW);
}

TEST(lzw, input_is_read_in_blocks_and_refilled_near_the_end) {
  // First read 8,182 bytes; a code starting in the last five bytes moves
  // them to the front and reads as many bytes as were used.
  std::string bytes = pattern(40000);
  decode_run r = decode(pack_codes(literal_codes(bytes)), uint32_t(bytes.size()));
  ASSERT_EQ(r.result, LZW_DONE);
  EXPECT_EQ(r.out, bytes);
  ASSERT_GE(r.reads.size(), 5u);
  EXPECT_EQ(r.reads[0], unsigned(LZW_BLOCK));
  for (size_t i = 1; i < r.reads.size(); i++) {
    EXPECT_GE(r.reads[i], unsigned(LZW_REFILL)) << i;
    EXPECT_LE(r.reads[i], unsigned(LZW_BLOCK)) << i;
  }
}

TEST(lzw, code_starting_at_byte_8177_refills) {
  // 9-bit codes only (a clear every 200 literals): codes start at every
  // ninth bit, so one starts in byte 8177, the first byte that refills; the
  // refill then asks for exactly the 8,177 bytes used.
  std::string bytes = pattern(12000, 3);
  std::vector<unsigned> codes;
  for (size_t i = 0; i < bytes.size(); i++) {
    if (i % 200 == 0) codes.push_back(LZW_CLEAR);
    codes.push_back(uint8_t(bytes[i]));
  }
  codes.push_back(LZW_END);
  decode_run r = decode(pack_codes(codes), uint32_t(bytes.size()));
  EXPECT_EQ(r.result, LZW_DONE);
  EXPECT_EQ(r.out, bytes);
  ASSERT_GE(r.reads.size(), 2u);
  EXPECT_EQ(r.reads[0], 8182u);
  EXPECT_EQ(r.reads[1], 8177u);
}

TEST(lzw, stream_of_whole_input_blocks) {
  // Streams of exactly one and two in_buf fills: the first read takes the
  // whole first block, and the end code in the last byte is still read.
  for (size_t target : {size_t(LZW_BLOCK), size_t(2 * LZW_BLOCK)}) {
    std::string bytes, stream;
    for (size_t n = target * 8 / 13; n < target * 8 / 9 && stream.size() != target; n++) {
      bytes = pattern(n, 11);
      stream = pack_codes(literal_codes(bytes));
    }
    ASSERT_EQ(stream.size(), target);
    decode_run r = decode(stream, uint32_t(bytes.size()));
    EXPECT_EQ(r.result, LZW_DONE) << target;
    EXPECT_EQ(r.out, bytes) << target;
    EXPECT_EQ(decode(stream.substr(0, target - 1), uint32_t(bytes.size())).result, LZW_CORRUPT);
  }
}

TEST(lzw, output_goes_out_in_blocks) {
  struct {
    size_t n;
    std::vector<unsigned> blocks;
  } cases[] = {
      {0, {}},
      {1, {1}},
      {8181, {8181}},
      {8182, {8182}},
      {8183, {8182, 1}},
      {2 * 8182, {8182, 8182}},
      {3 * 8182 + 5, {8182, 8182, 8182, 5}},
  };
  for (const auto& c : cases) {
    std::string bytes = pattern(c.n);
    decode_run r = decode(pack_codes(literal_codes(bytes)), uint32_t(c.n));
    EXPECT_EQ(r.result, LZW_DONE) << c.n;
    EXPECT_EQ(r.out, bytes) << c.n;
    EXPECT_EQ(r.blocks, c.blocks) << c.n;
  }
  // A multiple of 8,182 made of long strings: the last full block waits for
  // the end code.
  std::string expect;
  std::string stream = run_stream(127, &expect);  // 8,128 bytes
  decode_run r = decode(stream, uint32_t(expect.size()));
  EXPECT_EQ(r.blocks, std::vector<unsigned>{8128});
}

TEST(lzw, output_is_cut_at_size) {
  struct {
    size_t n;
    uint32_t size;
    std::vector<unsigned> blocks;
  } cases[] = {
      {7, 3, {3}},
      {20000, 10000, {8182, 1818}},
      {20000, 8182, {8182}},
      {20000, 0, {}},
      {20000, 30000, {8182, 8182, 3636}},
  };
  for (const auto& c : cases) {
    std::string bytes = pattern(c.n);
    decode_run r = decode(pack_codes(literal_codes(bytes)), c.size);
    std::string kept = bytes.substr(0, c.size);
    EXPECT_EQ(r.result, LZW_DONE) << c.n << " " << c.size;
    EXPECT_EQ(r.out, kept) << c.n << " " << c.size;
    EXPECT_EQ(r.blocks, c.blocks) << c.n << " " << c.size;
    EXPECT_EQ(r.crc, crc_of(kept)) << c.n << " " << c.size;
    EXPECT_EQ(r.total, kept.size()) << c.n << " " << c.size;
  }
  decode_run r = decode(from_hex("00 83 08 11 48 30 20"), 3);
  EXPECT_EQ(r.out, "ABA");
  EXPECT_EQ(r.crc, crc_of("ABA"));
}

TEST(lzw, garbage_never_reaches_outside_the_buffers) {
  // Random streams and damaged copies of a sound one (run under the
  // sanitizers): any result, but never more output than size.
  std::mt19937 rng(7);
  std::string sound = pack_codes(literal_codes(pattern(12000)));
  for (int i = 0; i < 400; i++) {
    std::string s;
    if (i % 2) {
      s = pattern(rng() % 20000, unsigned(i));
      if (!s.empty()) s[0] = char(0x00), s[1 % s.size()] |= char(1);  // often a clear first
    } else {
      s = sound;
      for (int k = 0; k < 3; k++) s[rng() % s.size()] = char(rng());
    }
    uint32_t size = rng() % 30000;
    decode_run r = decode(s, size);
    EXPECT_LE(r.out.size(), size_t(size));
    EXPECT_EQ(r.total, r.out.size());
  }
}

TEST(lzw, expand_from_memory) {
  std::vector<uint8_t> out;
  uint16_t crc = 0;
  std::string s = from_hex("00 83 08 11 48 30 20");
  EXPECT_EQ(lzw_expand(reinterpret_cast<const uint8_t*>(s.data()), s.size(), 7, &out, &crc), LZW_DONE);
  EXPECT_EQ(std::string(out.begin(), out.end()), "ABABABA");
  EXPECT_EQ(crc, 0x5408);
  EXPECT_EQ(lzw_expand(reinterpret_cast<const uint8_t*>(s.data()), 5, 7, &out, &crc), LZW_CORRUPT);
}

}  // namespace
