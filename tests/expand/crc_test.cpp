// crc_test.cpp - CRC-16/CCITT-FALSE check values.
#include <gtest/gtest.h>

#include <string>

#include "expand/crc.h"

namespace {

// Computes the CRC in one call from CRC_START. Empty text gives back the start value FFFFh, as
// there is no final step after the last byte.
uint16_t crc_of(const std::string& s) {
  return crc_update(CRC_START, reinterpret_cast<const uint8_t*>(s.data()), unsigned(s.size()));
}

TEST(crc, check_values) {
  struct {
    std::string text;
    uint16_t crc;
  } cases[] = {
      {"123456789", 0x29B1},
      {"abc", 0x514A},
      {"", 0xFFFF},
      {"ABABABA", 0x5408},
      {"A", 0xB915},
  };
  for (const auto& c : cases) EXPECT_EQ(crc_of(c.text), c.crc) << c.text;
}

TEST(crc, runs_on_across_pieces) {
  std::string s = "The quick brown fox jumps over the lazy dog";
  // The cuts include 0 and the full length, so an empty piece must return the running value
  // unchanged.
  for (size_t cut = 0; cut <= s.size(); cut++) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data());
    uint16_t c = crc_update(CRC_START, p, unsigned(cut));
    EXPECT_EQ(crc_update(c, p + cut, unsigned(s.size() - cut)), crc_of(s)) << cut;
  }
}

// Every length up to past a few of the widest steps, from several starting
// values, against the byte-at-a-time rule.
TEST(crc, every_length_matches_the_byte_rule) {
  // The byte enters at the top; each of eight shifts then XORs in 1021h if the bit shifted out was
  // 1.
  auto by_bytes = [](uint16_t c, const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; i++) {
      c = uint16_t(c ^ (p[i] << 8));
      for (int k = 0; k < 8; k++) c = uint16_t((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
    }
    return c;
  };
  std::string data(1100, '\0');
  uint32_t x = 12345;
  // A fixed seed makes failures repeatable. Higher bits are used because the low bits of such a
  // generator repeat quickly.
  for (char& ch : data) ch = char((x = x * 1103515245u + 12345u) >> 23);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(data.data());
  for (uint16_t start : {uint16_t(0xFFFF), uint16_t(0), uint16_t(0x1D0F)})
    for (size_t n = 0; n <= data.size(); n++)
      for (size_t at : {size_t(0), size_t(3)}) {
        if (at + n > data.size()) continue;
        ASSERT_EQ(crc_update(start, p + at, unsigned(n)), by_bytes(start, p + at, n)) << n << " at " << at;
      }
}

}  // namespace
