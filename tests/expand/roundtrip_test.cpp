// roundtrip_test.cpp - the packer's streams through the installer's decoder:
// every rule of the format checked code by code, and the bytes back exactly.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "../tools/run_tool.h"
#include "expand/crc.h"
#include "expand/lzw.h"
#include "fixture.h"
#include "streams.h"

namespace {

uint16_t crc_of(const std::string& s) {
  return crc_update(CRC_START, reinterpret_cast<const uint8_t*>(s.data()), unsigned(s.size()));
}

// What the format rules say about one stream, read code by code at the
// widths of their positions, independently of the decoder.
struct stream_facts {
  std::string fault;     // the first rule broken, or ""
  unsigned clears = 0;   // clear codes
  unsigned longest = 0;  // longest decoded string
};

stream_facts check_rules(const std::string& s) {
  stream_facts f;
  std::vector<unsigned> len(8192 + 1, 0);
  uint64_t bit = 0, total = uint64_t(s.size()) * 8;
  unsigned k = 0, next = LZW_FIRST, prev = 0;
  bool start = true, after_clear = false;
  for (;;) {
    unsigned w = width_of(++k);
    if (bit + w > total) return f.fault = "cut short", f;
    unsigned code = 0;
    for (unsigned i = 0; i < w; i++, bit++)
      code |= unsigned((uint8_t(s[bit / 8]) >> (bit % 8)) & 1) << i;
    if (start && code != LZW_CLEAR && code != LZW_END) return f.fault = "first code", f;
    if (after_clear && code > 255) return f.fault = "no literal after a clear", f;
    if (code == LZW_END) {
      if (start && s.size() != 2) return f.fault = "empty stream is not 01 01", f;
      if ((bit + 7) / 8 != s.size()) return f.fault = "bytes after the end code", f;
      return f;
    }
    start = false;
    if (code == LZW_CLEAR) {
      f.clears++;
      k = 0, next = LZW_FIRST, after_clear = true;
      continue;
    }
    if (k == 7935) return f.fault = "no clear after code 8191", f;
    if (code > 256 + k || code > next) return f.fault = "code above the next free one", f;
    unsigned l = code < 256 ? 1 : code == next ? len[prev] + 1 : len[code];
    if (l > f.longest) f.longest = l;
    if (!after_clear && next <= LZW_LAST) len[next++] = len[prev] + 1;
    if (code < 256) len[code] = 1;
    after_clear = false;
    prev = code;
  }
}

struct roundtrip : testing::Test {
  temp_dir tmp;

  // The packer's single compressed file of data: header checked, stream
  // returned.
  std::string pack(const std::string& data) {
    write_file(tmp.path + "/in.bin", data);
    tool_run r = run_dospack({"compress", "-f", tmp.path + "/in.bin", tmp.path + "/OUT.BIN"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string file = read_file(tmp.path + "/OUT.BIN");
    if (file.size() < 54) return ADD_FAILURE() << "no header", "";
    std::string stream = file.substr(54);
    char fields[40];
    snprintf(fields, sizeof fields, "%08X%08X%04X%04X02", unsigned(stream.size()),
             unsigned(data.size()), unsigned(crc_of(stream)), unsigned(crc_of(data)));
    EXPECT_EQ(file.substr(8, 26), fields);
    EXPECT_EQ(file.substr(34, 20), std::string("OUT.BIN") + std::string(13, '\0'));
    return stream;
  }
};

std::string text_of(size_t n) {
  static const char* words[] = {"the ", "installer ", "reads ", "a ", "script ", "and ", "copies ",
                                "files\r\n", "from ", "distribution ", "disks ", "to ", "C:\\APP\\ "};
  std::mt19937 rng(5);
  std::string s;
  while (s.size() < n) s += words[rng() % 13];
  s.resize(n);
  return s;
}

std::string random_of(size_t n, unsigned seed = 9) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = char(rng());
  return s;
}

TEST_F(roundtrip, packer_streams_decode_to_their_input) {
  std::string all256;
  for (int r = 0; r < 40; r++)
    for (int c = 0; c < 256; c++) all256 += char(c);
  std::string runs;
  for (int i = 0; i < 30; i++) runs += std::string(size_t(100 + i * 517), char('a' + i % 3)) + "xyz";
  struct {
    const char* what;
    std::string data;
    unsigned min_clears;  // the dictionary must have filled this often
  } cases[] = {
      {"empty", "", 0},
      {"one byte", "A", 1},
      {"ABABABA", "ABABABA", 1},
      {"text", text_of(200000), 1},
      {"binary", random_of(100000), 10},
      {"all 256 byte values", all256, 1},
      {"one long run", std::string(2000000, '\0'), 1},
      {"runs of many lengths", runs, 1},
      {"8,181 bytes", random_of(8181, 1), 1},
      {"8,182 bytes", random_of(8182, 2), 1},
      {"8,183 bytes", text_of(8183), 1},
      {"2 x 8,182 bytes", text_of(2 * 8182), 1},
      {"5 x 8,182 bytes", random_of(5 * 8182, 3), 1},
      {"over 1 MB of text", text_of(1500000), 10},
  };
  for (const auto& c : cases) {
    std::string stream = pack(c.data);
    stream_facts f = check_rules(stream);
    EXPECT_EQ(f.fault, "") << c.what;
    EXPECT_GE(f.clears, c.min_clears) << c.what;
    EXPECT_LT(f.longest, 4000u) << c.what;
    decode_run r = decode(stream, uint32_t(c.data.size()));
    EXPECT_EQ(r.result, LZW_DONE) << c.what;
    EXPECT_TRUE(r.out == c.data) << c.what;
    EXPECT_EQ(r.crc, crc_of(c.data)) << c.what;
  }
}

TEST_F(roundtrip, long_runs_reach_the_string_cap_and_stop_there) {
  // A run long enough for 3,999-byte strings: the packer caps them, so the
  // decoder's stack is filled to its last cell and never beyond.
  std::string data(9000000, 'z');
  std::string stream = pack(data);
  stream_facts f = check_rules(stream);
  EXPECT_EQ(f.fault, "");
  EXPECT_EQ(f.longest, 3999u);
  decode_run r = decode(stream, uint32_t(data.size()));
  EXPECT_EQ(r.result, LZW_DONE);
  EXPECT_TRUE(r.out == data);
}

TEST_F(roundtrip, packer_streams_of_whole_input_blocks) {
  // The packer's streams of exactly one and two in_buf fills: the end code
  // sits in the block's last byte, read with no refill after it.
  for (size_t target : {size_t(LZW_BLOCK), size_t(2 * LZW_BLOCK)}) {
    SCOPED_TRACE(target);
    std::string data, stream;
    // The first text whose stream reaches the target, then the next few in
    // case one code's bytes stepped over it.
    size_t lo = target, hi = target * 64;
    while (lo < hi) {
      size_t mid = (lo + hi) / 2;
      if (pack(text_of(mid)).size() < target) lo = mid + 1;
      else hi = mid;
    }
    for (size_t n = lo; n < lo + 16 && stream.size() != target; n++) {
      data = text_of(n);
      stream = pack(data);
    }
    ASSERT_EQ(stream.size(), target);
    EXPECT_EQ(check_rules(stream).fault, "");
    decode_run r = decode(stream, uint32_t(data.size()));
    EXPECT_EQ(r.result, LZW_DONE);
    EXPECT_TRUE(r.out == data);
    EXPECT_EQ(r.crc, crc_of(data));
    ASSERT_FALSE(r.reads.empty());
    EXPECT_EQ(r.reads[0], unsigned(LZW_BLOCK));
    EXPECT_EQ(decode(stream.substr(0, target - 1), uint32_t(data.size())).result, LZW_CORRUPT);
  }
}

TEST_F(roundtrip, empty_input_is_the_end_code_alone) {
  EXPECT_EQ(pack(""), from_hex("01 01"));
  EXPECT_EQ(pack("A"), from_hex("00 83 04 04"));
  EXPECT_EQ(pack("ABABABA"), from_hex("00 83 08 11 48 30 20"));
}

}  // namespace
