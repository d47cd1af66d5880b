// window_test.cpp - the decoder's copy window against a plain decoder that
// walks the dictionary for every code: strings whose copies have left the
// window, the window moving down, long strings, the table full, damage and
// the string limit at any point, a window reused from an earlier decode; and
// the CRC's folded steps against the bit-by-bit rule.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "expand/crc.h"
#include "expand/lzw.h"
#include "streams.h"

namespace {

// The CRC one bit at a time, as the polynomial defines it.
uint16_t crc_bits(uint16_t c, const std::string& s) {
  for (unsigned char b : s) {
    c = uint16_t(c ^ (b << 8));
    for (int k = 0; k < 8; k++) c = uint16_t((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
  }
  return c;
}

// What a decoder must do with a list of codes: the format's rules with a
// dictionary of whole strings, out_buf's blocks and the cut at size.
struct reference_run {
  lzw_result result = LZW_CORRUPT;
  std::string out;
  std::vector<unsigned> blocks;
};

reference_run reference(const std::vector<unsigned>& codes, uint32_t size) {
  reference_run r;
  std::string block, total;
  auto flush = [&] {
    size_t room = size > r.out.size() ? size - r.out.size() : 0;
    std::string part = block.substr(0, room);
    if (!part.empty()) {
      r.blocks.push_back(unsigned(part.size()));
      r.out += part;
    }
    block.clear();
  };
  auto put = [&](const std::string& s) {
    for (char c : s) {
      if (block.size() == LZW_BLOCK) flush();
      block += c;
    }
  };
  std::vector<std::string> dict(LZW_CODES);
  unsigned next = 0;  // 0: no clear yet
  std::string prev;
  bool after_clear = false;
  for (size_t i = 0; i < codes.size(); i++) {
    unsigned c = codes[i];
    if (c == LZW_END) {
      if (after_clear) return r;
      if (!block.empty()) flush();
      r.result = LZW_DONE;
      return r;
    }
    if (c == LZW_CLEAR) {
      if (after_clear) return r;
      next = LZW_FIRST;
      after_clear = true;
      continue;
    }
    if (next == 0) return r;  // the stream must start with a clear
    if (after_clear) {
      if (c > 255) return r;
      prev = std::string(1, char(c));
      put(prev);
      after_clear = false;
      continue;
    }
    std::string cur;
    if (c < 256) cur = std::string(1, char(c));
    else if (c < next) cur = dict[c];
    else if (c == next) cur = prev + prev[0];
    else return r;
    if (cur.size() >= LZW_DEPTH) {
      r.result = LZW_OVERFLOW;
      return r;
    }
    put(cur);
    if (next <= LZW_LAST) dict[next++] = prev + cur[0];
    prev = cur;
  }
  return r;  // no end code
}

// A valid stream of codes chosen at random: literals, strings made long ago
// (whose copies the window has long dropped), the newest ones, the entry
// being made, and clears.  Strings stay under max_len bytes.
std::vector<unsigned> random_codes(unsigned seed, size_t count, unsigned max_len, bool clears = true) {
  std::mt19937 rng(seed);
  std::vector<unsigned> codes{LZW_CLEAR, unsigned(rng() & 0xFF)};
  std::vector<unsigned> len(LZW_CODES, 1);
  unsigned next = LZW_FIRST, prev_len = 1;
  while (codes.size() < count) {
    unsigned pick = rng() % 100, c;
    if (clears && (pick == 0 || (next > LZW_LAST && pick < 30))) {
      codes.push_back(LZW_CLEAR);
      codes.push_back(rng() & 0xFF);
      next = LZW_FIRST;
      prev_len = 1;
      continue;
    }
    if (pick < 20 || next == LZW_FIRST) c = rng() & 0xFF;
    else if (pick < 55) c = LZW_FIRST + rng() % (next - LZW_FIRST);  // any stored string
    else if (pick < 85) c = next - 1 - rng() % std::min(next - LZW_FIRST, 8u);  // a new one
    else c = next <= LZW_LAST ? next : next - 1u;  // the entry being made
    unsigned n = c < 256 ? 1 : c == next ? prev_len + 1 : len[c];
    if (n >= max_len) c = rng() & 0xFF, n = 1;
    if (next <= LZW_LAST) len[next++] = prev_len + 1;
    codes.push_back(c);
    prev_len = n;
  }
  codes.push_back(LZW_END);
  return codes;
}

void expect_same(const std::vector<unsigned>& codes, uint32_t size, const std::string& what) {
  reference_run want = reference(codes, size);
  decode_run got = decode(pack_codes(codes), size);
  ASSERT_EQ(got.result, want.result) << what;
  EXPECT_EQ(got.blocks, want.blocks) << what;
  EXPECT_TRUE(got.out == want.out) << what;
  EXPECT_EQ(got.crc, crc_bits(CRC_START, want.out)) << what;
  EXPECT_EQ(got.total, want.out.size()) << what;
}

TEST(window, random_streams_decode_as_the_plain_decoder_does) {
  // Megabytes of output each, so the window moves down many times and most
  // stored strings lose their copies before they come again.
  for (unsigned seed = 1; seed <= 12; seed++) {
    unsigned max_len = seed % 3 == 0 ? 60u : seed % 3 == 1 ? 600u : unsigned(LZW_DEPTH);
    std::vector<unsigned> codes = random_codes(seed, 30000, max_len, seed != 5);
    reference_run whole = reference(codes, UINT32_MAX);
    ASSERT_EQ(whole.result, LZW_DONE) << seed;
    expect_same(codes, uint32_t(whole.out.size()), "seed " + std::to_string(seed));
    expect_same(codes, uint32_t(whole.out.size() / 3), "cut, seed " + std::to_string(seed));
  }
}

TEST(window, strings_whose_copies_have_left_the_window) {
  // Eight runs of one letter, each made of the entries aa, aaa, ... up to
  // 301 bytes (45 KB a run), then the first run's entries again from the
  // longest down and the second's from the shortest up: their copies are
  // long gone.
  std::vector<unsigned> codes{LZW_CLEAR};
  unsigned next = LZW_FIRST;
  std::vector<std::vector<unsigned>> made(8);
  for (unsigned r = 0; r < 8; r++) {
    codes.push_back('a' + r);  // stores an entry, but not right after the clear
    if (r > 0) next++;
    for (unsigned k = 0; k < 300; k++) {
      made[r].push_back(next);  // each the entry being made
      codes.push_back(next++);
    }
  }
  for (unsigned k = 300; k-- > 0;) codes.push_back(made[0][k]);
  for (unsigned k = 0; k < 300; k++) codes.push_back(made[1][k]);
  codes.push_back(LZW_END);
  reference_run whole = reference(codes, UINT32_MAX);
  ASSERT_EQ(whole.result, LZW_DONE);
  ASSERT_GT(whole.out.size(), size_t(2) * LZW_HISTORY + 90000);
  expect_same(codes, uint32_t(whole.out.size()), "far strings");
}

TEST(window, literals_whose_last_copies_have_left_the_window) {
  // A literal is copied from where it was last written; 'Z' and 'Y' are
  // written once, then 350 KB of runs of other letters move the window down
  // past them, then they come again, once right after a clear.
  std::vector<unsigned> codes{LZW_CLEAR, 'Z', 'Y'};
  unsigned next = LZW_FIRST + 1;
  for (unsigned r = 0; r < 24; r++) {
    codes.push_back('a' + r);
    next++;
    for (unsigned k = 0; k < 170; k++) codes.push_back(next++);
    if (next > 7000) {
      codes.insert(codes.end(), {LZW_CLEAR, 'b'});
      next = LZW_FIRST;
    }
  }
  codes.insert(codes.end(), {'Z', 'Y', 'Z', LZW_CLEAR, 'Y', 'Z', LZW_END});
  reference_run whole = reference(codes, UINT32_MAX);
  ASSERT_EQ(whole.result, LZW_DONE);
  ASSERT_GT(whole.out.size(), size_t(2) * LZW_HISTORY);
  EXPECT_EQ(whole.out.substr(whole.out.size() - 5), "ZYZYZ");
  expect_same(codes, uint32_t(whole.out.size()), "far literals");
}

TEST(window, limit_and_damage_at_any_point) {
  // A string reaching 4,000 bytes, and a code above the next free one, after
  // long random streams: the same blocks reach the sink before the decoder
  // stops, with the same result.
  for (unsigned seed = 20; seed < 26; seed++) {
    std::vector<unsigned> codes = random_codes(seed, 20000, LZW_DEPTH);
    codes.pop_back();
    // Then a clear, 'q', and the entry being made, again and again: the
    // k-th is k bytes long, the 4,000th too long.
    std::vector<unsigned> overflow = codes;
    overflow.insert(overflow.end(), {LZW_CLEAR, 'q'});
    for (unsigned k = 2; k <= 4000; k++) overflow.push_back(256 + k);
    overflow.push_back(LZW_END);
    expect_same(overflow, UINT32_MAX, "overflow, seed " + std::to_string(seed));

    // Code 300 right after the literal that follows a late clear: the next
    // free code is 258.
    std::vector<unsigned> damaged = random_codes(seed, 20000, LZW_DEPTH);
    size_t at = 15000;
    while (damaged[at] != LZW_CLEAR) at++;
    damaged.insert(damaged.begin() + long(at) + 2, 300);
    expect_same(damaged, UINT32_MAX, "damaged, seed " + std::to_string(seed));
  }
}

TEST(window, a_window_kept_from_an_earlier_decode) {
  // The installer keeps one window for every file: what an earlier decode
  // left in it changes nothing.
  auto window = std::make_unique<lzw_window>();
  std::vector<uint8_t> dict(size_t(LZW_ENTRIES) * LZW_ENTRY_BYTES), in(LZW_BLOCK), out(LZW_BLOCK);
  std::vector<uint16_t> stack(LZW_STACK_CELLS);
  for (unsigned seed = 40; seed < 44; seed++) {
    std::vector<unsigned> codes = random_codes(seed, 8000, 500);
    std::string stream = pack_codes(codes);
    reference_run want = reference(codes, UINT32_MAX);
    decode_run run{};
    memory_source src{&stream, 0, &run, -1};
    lzw_state s{};
    s.dict = dict.data();
    s.stack = stack.data();
    s.in_buf = in.data();
    s.out_buf = out.data();
    s.window = window.get();
    s.read = source_read;
    s.write = sink_write;
    s.ctx = &src;
    lzw_begin(&s, uint32_t(want.out.size()));
    EXPECT_EQ(lzw_decode(&s), LZW_DONE) << seed;
    EXPECT_TRUE(run.out == want.out) << seed;
    EXPECT_EQ(run.blocks, want.blocks) << seed;
  }
}

TEST(crc, folded_steps_give_the_bit_by_bit_values) {
  std::mt19937 rng(3);
  std::string data(600, '\0');
  for (char& c : data) c = char(rng());
  for (size_t off = 0; off < 17; off++)
    for (size_t n = 0; n + off <= data.size(); n += (n < 70 ? 1 : 37)) {
      std::string piece = data.substr(off, n);
      uint16_t start = uint16_t(rng());
      EXPECT_EQ(crc_update(start, reinterpret_cast<const uint8_t*>(piece.data()), unsigned(n)),
                crc_bits(start, piece))
          << off << " " << n;
    }
  // In pieces of any size, the same as in one.
  uint16_t c = CRC_START;
  for (size_t at = 0; at < data.size();) {
    size_t n = std::min<size_t>(rng() % 40, data.size() - at);
    c = crc_update(c, reinterpret_cast<const uint8_t*>(data.data()) + at, unsigned(n));
    at += n;
  }
  EXPECT_EQ(c, crc_bits(CRC_START, data));
}

}  // namespace
