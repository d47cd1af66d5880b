// crc.cpp - CRC-16/CCITT-FALSE, one table lookup per byte.
#include "expand/crc.h"

#include <array>

namespace {
// Entry i is i<<8 passed through eight shift-and-XOR-0x1021-on-carry steps.
constexpr std::array<uint16_t, 256> make_table() {
  std::array<uint16_t, 256> t{};
  for (unsigned i = 0; i < 256; i++) {
    uint16_t c = uint16_t(i << 8);
    for (int k = 0; k < 8; k++) c = uint16_t((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
    t[i] = c;
  }
  return t;
}
constexpr std::array<uint16_t, 256> crc_table = make_table();
static_assert(crc_table[1] == 0x1021);
}  // namespace

uint16_t crc_update(uint16_t crc, const uint8_t* buf, unsigned len) {
  for (unsigned i = 0; i < len; i++) crc = uint16_t(crc_table[(crc >> 8) ^ buf[i]] ^ (crc << 8));
  return crc;
}
