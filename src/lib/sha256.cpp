// sha256.cpp - SHA-256 as FIPS 180-4 sets it out.
//
// Format notes.  The message is taken in 64-byte blocks, each read as sixteen
// big-endian 32-bit words and widened to a schedule of 64; the 64 rounds mix
// the schedule into eight working words, added back into the hash value at
// the end of the block.  The last block carries a 0x80 byte, zeros, and the
// message length in bits as a big-endian 64-bit number, in one block or two.
#include "sha256.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define SHA256_NI 1
#endif

namespace {

// The first 32 bits of the fractional parts of the cube roots of the first
// 64 primes.
const uint32_t k[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

inline uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

inline uint32_t load_be(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// One 64-byte block into the hash value.  Bytes are loaded one at a time,
// so a block straight from the caller's data needs no alignment.
void compress(uint32_t h[8], const uint8_t* p) {
  uint32_t w[64];
  for (int t = 0; t < 16; t++) w[t] = load_be(p + 4 * t);
  for (int t = 16; t < 64; t++) {
    uint32_t s0 = rotr(w[t - 15], 7) ^ rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
    uint32_t s1 = rotr(w[t - 2], 17) ^ rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
    w[t] = w[t - 16] + s0 + w[t - 7] + s1;
  }
  uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
  for (int t = 0; t < 64; t++) {
    uint32_t t1 = hh + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[t] + w[t];
    uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    hh = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  h[0] += a;
  h[1] += b;
  h[2] += c;
  h[3] += d;
  h[4] += e;
  h[5] += f;
  h[6] += g;
  h[7] += hh;
}

#ifdef SHA256_NI
// The same rounds on the processor's SHA extensions, blocks at a time: the
// working words are held as ABEF and CDGH, as the round instructions take
// them, and each step of four rounds widens the schedule by four words.
__attribute__((target("sha,sse4.1,ssse3"))) void compress_ni(uint32_t h[8], const uint8_t* p, size_t blocks) {
  const __m128i swap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);  // big-endian words
  __m128i t = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h)), 0xB1);
  __m128i cdgh = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h + 4)), 0x1B);
  __m128i abef = _mm_alignr_epi8(t, cdgh, 8);
  cdgh = _mm_blend_epi16(cdgh, t, 0xF0);
  for (; blocks; blocks--, p += 64) {
    __m128i abef_was = abef, cdgh_was = cdgh;
    __m128i w[4];
    for (int i = 0; i < 16; i++) {
      __m128i& x = w[i & 3];
      if (i < 4) {
        x = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)), swap);
      } else {
        // W[t-16] + s0(W[t-15]), then + W[t-7], then + s1(W[t-2]).
        __m128i part = _mm_sha256msg1_epu32(x, w[(i - 3) & 3]);
        part = _mm_add_epi32(part, _mm_alignr_epi8(w[(i - 1) & 3], w[(i - 2) & 3], 4));
        x = _mm_sha256msg2_epu32(part, w[(i - 1) & 3]);
      }
      __m128i m = _mm_add_epi32(x, _mm_loadu_si128(reinterpret_cast<const __m128i*>(k + 4 * i)));
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, m);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(m, 0x0E));
    }
    abef = _mm_add_epi32(abef, abef_was);
    cdgh = _mm_add_epi32(cdgh, cdgh_was);
  }
  t = _mm_shuffle_epi32(abef, 0x1B);
  cdgh = _mm_shuffle_epi32(cdgh, 0xB1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(h), _mm_blend_epi16(t, cdgh, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(h + 4), _mm_alignr_epi8(cdgh, t, 8));
}

// CPUID: leaf 7 EBX bit 29 is SHA, leaf 1 ECX bits 19 and 9 SSE4.1 and SSSE3.
bool has_ni() {
  static const bool yes = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & (1u << 19)) || !(c & (1u << 9))) return false;
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & (1u << 29));
  }();
  return yes;
}
#endif

// Whole blocks, on the SHA extensions where the processor has them.
void compress_blocks(uint32_t h[8], const uint8_t* p, size_t blocks) {
#ifdef SHA256_NI
  if (!sha256_portable_only && has_ni()) return compress_ni(h, p, blocks);
#endif
  for (; blocks; blocks--, p += 64) compress(h, p);
}

}  // namespace

bool sha256_portable_only = false;

void sha256_init(sha256_ctx* c) {
  // The first 32 bits of the fractional parts of the square roots of the
  // first 8 primes.
  static const uint32_t start[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                    0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::memcpy(c->h, start, sizeof start);
  c->bytes = 0;
  c->held = 0;
}

void sha256_update(sha256_ctx* c, const void* data, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  c->bytes += n;
  if (c->held) {  // a part block first made whole
    size_t take = std::min(n, sizeof c->block - c->held);
    std::memcpy(c->block + c->held, p, take);
    c->held += take;
    p += take;
    n -= take;
    if (c->held < sizeof c->block) return;
    compress_blocks(c->h, c->block, 1);
    c->held = 0;
  }
  compress_blocks(c->h, p, n / 64);  // whole blocks from the data itself
  p += n / 64 * 64;
  n %= 64;
  if (n) std::memcpy(c->block, p, n);
  c->held = n;
}

std::string sha256_hex(sha256_ctx* c) {
  uint64_t bits = c->bytes * 8;
  uint8_t pad[72] = {0x80};
  // To 56 bytes past a block's start, then the 8 bytes of the length.
  size_t fill = (c->held < 56 ? 56 : 120) - c->held;
  for (int i = 0; i < 8; i++) pad[fill + size_t(i)] = uint8_t(bits >> (56 - 8 * i));
  sha256_update(c, pad, fill + 8);
  static const char digits[] = "0123456789abcdef";
  std::string out(64, '0');
  for (int i = 0; i < 8; i++)
    for (int j = 0; j < 8; j++) out[size_t(8 * i + j)] = digits[(c->h[i] >> (28 - 4 * j)) & 15];
  return out;
}

std::string sha256_of(std::string_view bytes) {
  sha256_ctx c;
  sha256_init(&c);
  sha256_update(&c, bytes.data(), bytes.size());
  return sha256_hex(&c);
}
