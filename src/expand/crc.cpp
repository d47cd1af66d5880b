// crc.cpp - CRC-16/CCITT-FALSE, sixteen bytes per step.
//
// The byte-at-a-time rule is crc = table[(crc >> 8) ^ b] ^ (crc << 8).  It is
// linear, so sixteen bytes can be folded at once: byte j of the sixteen (0
// first) is followed by 15 - j more bytes, and table k below is table 0
// followed by k zero bytes.  The register's two bytes mix into the first two
// of the sixteen and are shifted out by the time the last is in.  Same values
// as the byte rule, several times faster; the tables take 8 KB.
#include "expand/crc.h"

#include <array>

namespace {

enum : unsigned { STEP = 16 };
using crc_tables = std::array<std::array<uint16_t, 256>, STEP>;

// Table 0, entry i: i<<8 passed through eight shift-and-XOR-0x1021-on-carry
// steps.  Table k, entry i: table k-1's entry fed one zero byte.
constexpr crc_tables make_tables() {
  crc_tables t{};
  for (unsigned i = 0; i < 256; i++) {
    uint16_t c = uint16_t(i << 8);
    for (int k = 0; k < 8; k++) c = uint16_t((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
    t[0][i] = c;
  }
  for (unsigned k = 1; k < STEP; k++)
    for (unsigned i = 0; i < 256; i++) t[k][i] = uint16_t(t[0][t[k - 1][i] >> 8] ^ (t[k - 1][i] << 8));
  return t;
}
constexpr crc_tables crc_table = make_tables();
static_assert(crc_table[0][1] == 0x1021);

}  // namespace

uint16_t crc_update(uint16_t crc, const uint8_t* buf, unsigned len) {
  const auto& t = crc_table;
  unsigned c = crc;
  for (; len >= STEP; len -= STEP, buf += STEP) {
    c = t[15][buf[0] ^ (c >> 8)] ^ t[14][buf[1] ^ (c & 0xFF)] ^ t[13][buf[2]] ^ t[12][buf[3]] ^
        t[11][buf[4]] ^ t[10][buf[5]] ^ t[9][buf[6]] ^ t[8][buf[7]] ^ t[7][buf[8]] ^ t[6][buf[9]] ^
        t[5][buf[10]] ^ t[4][buf[11]] ^ t[3][buf[12]] ^ t[2][buf[13]] ^ t[1][buf[14]] ^ t[0][buf[15]];
  }
  for (; len > 0; len--, buf++) c = t[0][(c >> 8) ^ *buf] ^ ((c << 8) & 0xFFFF);
  return uint16_t(c);
}
