// pack.cpp - the LZW compressor of the packer.
//
// The compressor mirrors the decoder's bookkeeping exactly, since widths are
// not written down in the stream: `dec_next` is the decoder's next free code,
// which moves one code behind the compressor's own `next` (the decoder stores
// an entry only when it sees the code after it).  Strings are found through an
// open-addressed hash of (prefix code, byte) pairs.
#include "pack.h"

#include <cstring>
#include <memory>

#include "expand/lzw.h"

namespace {

enum : unsigned {
  HASH_BITS = 14,  // 16,384 slots for at most 7,934 strings: under half full
  HASH_SIZE = 1u << HASH_BITS,
};

// Bits out, least significant first.
struct bit_out {
  std::vector<uint8_t>* out;  // the stream
  uint64_t acc = 0;           // bits not yet written, oldest lowest
  unsigned nbits = 0;         // how many

  void put(unsigned code, unsigned width) {
    acc |= uint64_t(code) << nbits;
    nbits += width;
    if (nbits >= 32) {
      for (int i = 0; i < 4; i++) out->push_back(uint8_t(acc >> (8 * i)));
      acc >>= 32;
      nbits -= 32;
    }
  }
  void finish() {
    for (; nbits > 0; nbits = nbits > 8 ? nbits - 8 : 0) {
      out->push_back(uint8_t(acc));
      acc >>= 8;
    }
  }
};

// The compressor's state.
struct packer {
  bit_out bits{nullptr};            // the stream being written
  unsigned width = LZW_MIN_BITS;    // width the decoder will read the next code at
  unsigned limit = 1u << LZW_MIN_BITS;  // next free code that widens
  unsigned dec_next = LZW_FIRST;    // the decoder's next free code
  bool after_clear = false;         // the next code is the literal after a clear
  unsigned next = LZW_FIRST;        // next code to assign here
  uint32_t keys[HASH_SIZE];         // (prefix << 8 | byte) + 1; 0 = empty slot
  uint16_t codes[HASH_SIZE];        // the string's code, for each key
  uint16_t lens[LZW_LAST + 1];      // length of each code's string

  // A literal or string code, then the entry the decoder stores for it.
  void emit(unsigned code) {
    bits.put(code, width);
    if (after_clear) {
      after_clear = false;
      return;
    }
    if (dec_next <= LZW_LAST && ++dec_next >= limit && width < LZW_MAX_BITS) {
      width++;
      limit <<= 1;
    }
  }
  // The clear code at the current width; both dictionaries start again.
  void emit_clear() {
    bits.put(LZW_CLEAR, width);
    width = LZW_MIN_BITS;
    limit = 1u << LZW_MIN_BITS;
    dec_next = LZW_FIRST;
    after_clear = true;
    next = LZW_FIRST;
    std::memset(keys, 0, sizeof keys);
  }
};

unsigned slot_of(uint32_t key) { return (key * 2654435761u) >> (32 - HASH_BITS); }

}  // namespace

std::vector<uint8_t> lzw_compress(const uint8_t* data, size_t len) {
  std::vector<uint8_t> out;
  if (len == 0) {
    bit_out b{&out};
    b.put(LZW_END, LZW_MIN_BITS);
    b.finish();
    return out;
  }
  out.reserve(len / 2 + 16);
  auto p = std::make_unique<packer>();  // 100 KB: too large for the stack
  p->bits.out = &out;
  for (unsigned c = 0; c < 256; c++) p->lens[c] = 1;
  p->emit_clear();
  unsigned w = data[0];  // the string matched so far
  for (size_t i = 1; i < len; i++) {
    uint8_t c = data[i];
    uint32_t key = (uint32_t(w) << 8 | c) + 1;
    unsigned h = slot_of(key);
    while (p->keys[h] != 0 && p->keys[h] != key) h = (h + 1) & (HASH_SIZE - 1);
    if (p->keys[h] == key) {
      w = p->codes[h];
      continue;
    }
    p->emit(w);
    // The new string takes the next code; one that would decode to 4,000
    // bytes or more is numbered (the decoder counts it) but never matched.
    unsigned n = p->lens[w] + 1u;
    if (n < LZW_DEPTH) {
      p->keys[h] = key;
      p->codes[h] = uint16_t(p->next);
      p->lens[p->next] = uint16_t(n);
    }
    if (++p->next > LZW_LAST) p->emit_clear();
    w = c;
  }
  p->emit(w);
  p->bits.put(LZW_END, p->width);
  p->bits.finish();
  return out;
}
