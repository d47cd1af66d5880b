// crc_test.cpp - CRC-16/CCITT-FALSE check values.
#include <gtest/gtest.h>

#include <string>

#include "expand/crc.h"

namespace {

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
  for (size_t cut = 0; cut <= s.size(); cut++) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data());
    uint16_t c = crc_update(CRC_START, p, unsigned(cut));
    EXPECT_EQ(crc_update(c, p + cut, unsigned(s.size() - cut)), crc_of(s)) << cut;
  }
}

}  // namespace
