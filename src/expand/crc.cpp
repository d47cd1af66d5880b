// crc.cpp - CRC-16/CCITT-FALSE, many bytes per step.
//
// The byte-at-a-time rule is crc = table[(crc >> 8) ^ b] ^ (crc << 8): the
// CRC is (crc0 * x^(8n) + M(x) * x^16) mod P(x), P = x^16 + x^12 + x^5 + 1,
// M the n bytes as a polynomial (first byte's top bit the highest power).
// It is linear, so bytes can be folded in groups:
//  - sixteen at a time through sixteen tables (table k: table 0 followed by
//    k zero bytes);
//  - on x86-64 with carry-less multiply, 64 at a time: four 128-bit pieces
//    each replaced by piece * x^512 mod P plus the next 64 bytes, then
//    merged into one; the table over those 16 bytes gives the CRC.
// Same values as the byte rule, several times faster; the tables take 8 KB.
#include "expand/crc.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define CRC_CLMUL 1
#endif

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

unsigned crc_tabled(unsigned c, const uint8_t* buf, unsigned len) {
  const auto& t = crc_table;
  for (; len >= STEP; len -= STEP, buf += STEP) {
    c = t[15][buf[0] ^ (c >> 8)] ^ t[14][buf[1] ^ (c & 0xFF)] ^ t[13][buf[2]] ^ t[12][buf[3]] ^
        t[11][buf[4]] ^ t[10][buf[5]] ^ t[9][buf[6]] ^ t[8][buf[7]] ^ t[7][buf[8]] ^ t[6][buf[9]] ^
        t[5][buf[10]] ^ t[4][buf[11]] ^ t[3][buf[12]] ^ t[2][buf[13]] ^ t[1][buf[14]] ^ t[0][buf[15]];
  }
  for (; len > 0; len--, buf++) c = t[0][(c >> 8) ^ *buf] ^ ((c << 8) & 0xFFFF);
  return c;
}

#ifdef CRC_CLMUL

// x^k mod P.
constexpr uint64_t x_pow_mod(unsigned k) {
  uint32_t r = 1;
  for (unsigned i = 0; i < k; i++) {
    r <<= 1;
    if (r & 0x10000) r ^= 0x11021;
  }
  return r;
}

// A 128-bit piece with the first byte's top bit as its highest bit.
[[gnu::target("ssse3")]] inline __m128i load_piece(const uint8_t* p) {
  const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), reverse);
}

// a * x^(bits + 128) folded: a's high half times k's high half, a's low half
// times k's low half (k = x^(bits + 64) mod P : x^bits mod P).
[[gnu::target("pclmul")]] inline __m128i fold(__m128i a, __m128i k) {
  return _mm_xor_si128(_mm_clmulepi64_si128(a, k, 0x11), _mm_clmulepi64_si128(a, k, 0x00));
}

// len >= 64.
[[gnu::target("pclmul,ssse3")]] unsigned crc_folded(unsigned c, const uint8_t* buf, unsigned len) {
  const __m128i by512 = _mm_set_epi64x(int64_t(x_pow_mod(576)), int64_t(x_pow_mod(512)));
  const __m128i by128 = _mm_set_epi64x(int64_t(x_pow_mod(192)), int64_t(x_pow_mod(128)));
  // The running CRC joins the first two bytes.
  __m128i a0 = _mm_xor_si128(load_piece(buf), _mm_set_epi64x(int64_t(uint64_t(c) << 48), 0));
  __m128i a1 = load_piece(buf + 16), a2 = load_piece(buf + 32), a3 = load_piece(buf + 48);
  buf += 64;
  len -= 64;
  for (; len >= 64; len -= 64, buf += 64) {
    a0 = _mm_xor_si128(fold(a0, by512), load_piece(buf));
    a1 = _mm_xor_si128(fold(a1, by512), load_piece(buf + 16));
    a2 = _mm_xor_si128(fold(a2, by512), load_piece(buf + 32));
    a3 = _mm_xor_si128(fold(a3, by512), load_piece(buf + 48));
  }
  __m128i a = _mm_xor_si128(fold(a0, by128), a1);
  a = _mm_xor_si128(fold(a, by128), a2);
  a = _mm_xor_si128(fold(a, by128), a3);
  for (; len >= 16; len -= 16, buf += 16) a = _mm_xor_si128(fold(a, by128), load_piece(buf));
  // The CRC of the 16 bytes a stands for, from 0, then the rest.
  const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  uint8_t bytes[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), _mm_shuffle_epi8(a, reverse));
  return crc_tabled(crc_tabled(0, bytes, 16), buf, len);
}

bool have_clmul() {
  static const bool yes = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
  return yes;
}

#endif

}  // namespace

uint16_t crc_update(uint16_t crc, const uint8_t* buf, unsigned len) {
#ifdef CRC_CLMUL
  if (len >= 64 && have_clmul()) return uint16_t(crc_folded(crc, buf, len));
#endif
  return uint16_t(crc_tabled(crc, buf, len));
}
