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
//    merged into one; the table over those 16 bytes gives the CRC;
//  - with 512-bit registers, 256 at a time in the same way.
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

// Four consecutive pieces folded into one, then the 16-byte pieces left,
// then the CRC of the 16 bytes that stands for, from 0, and the rest by table.
[[gnu::target("pclmul,ssse3")]] unsigned finish(__m128i a0, __m128i a1, __m128i a2, __m128i a3, const uint8_t* buf,
                                                unsigned len) {
  const __m128i by128 = _mm_set_epi64x(int64_t(x_pow_mod(192)), int64_t(x_pow_mod(128)));
  __m128i a = _mm_xor_si128(fold(a0, by128), a1);
  a = _mm_xor_si128(fold(a, by128), a2);
  a = _mm_xor_si128(fold(a, by128), a3);
  for (; len >= 16; len -= 16, buf += 16) a = _mm_xor_si128(fold(a, by128), load_piece(buf));
  const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  uint8_t bytes[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), _mm_shuffle_epi8(a, reverse));
  return crc_tabled(crc_tabled(0, bytes, 16), buf, len);
}

// len >= 64.
[[gnu::target("pclmul,ssse3")]] unsigned crc_folded(unsigned c, const uint8_t* buf, unsigned len) {
  const __m128i by512 = _mm_set_epi64x(int64_t(x_pow_mod(576)), int64_t(x_pow_mod(512)));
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
  return finish(a0, a1, a2, a3, buf, len);
}

#define CRC_WIDE gnu::target("avx512f,avx512bw,vpclmulqdq,pclmul,ssse3")

// Four pieces with each one's first byte's top bit as its highest bit.
[[CRC_WIDE]] inline __m512i load(const uint8_t* p) {
  static const uint8_t order[64] = {15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0,
                                    15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0,
                                    15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0,
                                    15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
  return _mm512_shuffle_epi8(_mm512_loadu_si512(p), _mm512_loadu_si512(order));
}

// The same (hi : lo) pair in each of the four lanes.
[[CRC_WIDE]] inline __m512i four(uint64_t hi, uint64_t lo) {
  return _mm512_set_epi64(int64_t(hi), int64_t(lo), int64_t(hi), int64_t(lo), int64_t(hi), int64_t(lo), int64_t(hi),
                          int64_t(lo));
}

[[CRC_WIDE]] inline __m512i fold4(__m512i a, __m512i k) {
  return _mm512_xor_si512(_mm512_clmulepi64_epi128(a, k, 0x11), _mm512_clmulepi64_epi128(a, k, 0x00));
}

[[CRC_WIDE]] unsigned crc_folded_wide(unsigned c, const uint8_t* buf, unsigned len) {
  const __m512i by2048 = four(x_pow_mod(2112), x_pow_mod(2048));
  const __m512i by512 = four(x_pow_mod(576), x_pow_mod(512));
  // The running CRC joins the first two bytes.
  __m512i a0 = _mm512_xor_si512(load(buf), _mm512_set_epi64(0, 0, 0, 0, 0, 0, int64_t(uint64_t(c) << 48), 0));
  __m512i a1 = load(buf + 64), a2 = load(buf + 128), a3 = load(buf + 192);
  buf += 256;
  len -= 256;
  for (; len >= 256; len -= 256, buf += 256) {
    a0 = _mm512_xor_si512(fold4(a0, by2048), load(buf));
    a1 = _mm512_xor_si512(fold4(a1, by2048), load(buf + 64));
    a2 = _mm512_xor_si512(fold4(a2, by2048), load(buf + 128));
    a3 = _mm512_xor_si512(fold4(a3, by2048), load(buf + 192));
  }
  __m512i a = _mm512_xor_si512(fold4(a0, by512), a1);
  a = _mm512_xor_si512(fold4(a, by512), a2);
  a = _mm512_xor_si512(fold4(a, by512), a3);
  for (; len >= 64; len -= 64, buf += 64) a = _mm512_xor_si512(fold4(a, by512), load(buf));
  alignas(64) uint8_t lanes[64];
  _mm512_store_si512(lanes, a);
  auto lane = [&](int i) { return _mm_load_si128(reinterpret_cast<const __m128i*>(lanes + 16 * i)); };
  return finish(lane(0), lane(1), lane(2), lane(3), buf, len);
}

bool have_wide() {
  static const bool yes = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("vpclmulqdq") && __builtin_cpu_supports("pclmul");
  return yes;
}

bool have_clmul() {
  static const bool yes = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
  return yes;
}

#endif

}  // namespace

uint16_t crc_update(uint16_t crc, const uint8_t* buf, unsigned len) {
#ifdef CRC_CLMUL
  if (len >= 256 && have_wide()) return uint16_t(crc_folded_wide(crc, buf, len));
  if (len >= 64 && have_clmul()) return uint16_t(crc_folded(crc, buf, len));
#endif
  return uint16_t(crc_tabled(crc, buf, len));
}
