// lzw.cpp - the LZW decoder of compressed members.
//
// Format notes.  A compressed member is a bare stream of codes, with no header
// of its own: the first code starts at bit 0 of the first byte.
//
//   Codes     0-255      the single byte of that value
//             256        clear: forget the dictionary, return to 9-bit codes
//             257        end of data
//             258-8191   dictionary strings, numbered in order of creation
//
//   Packing   bit i of the stream is bit (i mod 8) of byte (i div 8); each code
//             takes the next `width` bits, least significant bit first, with
//             no alignment.  The high bits of the last byte after the end
//             code are ignored.
//
//   Width     code number k after the most recent clear (the code after it
//             being number 1) has min(13, bits of 256 + k) bits: 9 bits for
//             k 1-255, 10 for 256-767, 11 for 768-1791, 12 for 1792-3839, 13
//             from 3840 on.  The clear and end codes take the width of their
//             position; the stream's first code has 9 bits.  Seen from here:
//             each time a stored entry brings the next free code to 512,
//             1024, 2048 or 4096, later codes are one bit wider.
//
//   Growth    the clear code and the code after it store nothing; every other
//             code but the end stores entry `next` = (previous code, first
//             byte of this code's string).  So the k-th code after a clear is
//             at most 256 + k, and may name the very entry it creates: the
//             previous string followed by its own first byte.
//
//   Shape     an empty file is the end code alone, 01 01.  Any other stream
//             is clear, literal, codes..., end.  The code after a clear is a
//             literal.  After assigning 8191 a compressor writes a clear; it
//             may clear earlier.  A decoded string is at most 3,999 bytes.
//
//   Check     the expanded bytes number the file's size and their CRC-16 is
//             the file's CRC (the caller compares).
//
//   Example   00 83 08 11 48 30 20 = 256, 65, 66, 258, 260, 257 = ABABABA.
//
// This decoder refuses what the format rules out rather than guess: a first
// code other than clear or end, a clear or end right after a clear, a code
// above the next free one, and input that ends before the end code.  After
// code 8191 without a clear it goes on decoding but stores nothing more.
#include "expand/lzw.h"

#include <cstring>

#include "expand/crc.h"

namespace {

// ---- The dictionary: 3-byte entries, prefix low byte first ----------------

unsigned entry_prefix(const uint8_t* dict, unsigned code) {
  const uint8_t* e = dict + code * LZW_ENTRY_BYTES;
  return unsigned(e[0]) | unsigned(e[1]) << 8;
}

uint8_t entry_suffix(const uint8_t* dict, unsigned code) {
  return dict[code * LZW_ENTRY_BYTES + 2];
}

void entry_store(uint8_t* dict, unsigned code, unsigned prefix, uint8_t suffix) {
  uint8_t* e = dict + code * LZW_ENTRY_BYTES;
  e[0] = uint8_t(prefix);
  e[1] = uint8_t(prefix >> 8);
  e[2] = suffix;
}

// ---- Bits in ---------------------------------------------------------------

// Moves the unread tail of in_buf (from byte i) to its start and fills the
// rest from the source.  Once a read has come back short nothing more is read;
// `avail` keeps the stale bytes out of reach.
void refill(lzw_state* s, unsigned i) {
  unsigned keep = LZW_BLOCK - i;
  std::memmove(s->in_buf, s->in_buf + i, keep);
  unsigned valid = s->avail > i ? s->avail - i : 0;
  if (!s->at_end) {
    long n = s->read(s->ctx, s->in_buf + keep, i);
    if (n < 0) n = 0;
    if (n > long(i)) n = long(i);
    if (unsigned(n) < i) s->at_end = true;
    valid = keep + unsigned(n);
  }
  s->avail = valid;
}

// The next code at the current width; false when its bits run past the input.
// A 13-bit code spans at most three bytes, all inside in_buf: a code starting
// at byte 8177 or later first refills.
inline bool get_code(lzw_state* s, unsigned* code) {
  unsigned i = s->bitpos >> 3, shift = s->bitpos & 7;
  if (i >= LZW_REFILL) {
    refill(s, i);
    i = 0;
    s->bitpos = shift;
  }
  s->bitpos += s->width;
  if (s->bitpos > s->avail * 8) return false;
  const uint8_t* p = s->in_buf + i;
  uint32_t v = (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16) >> shift;
  *code = v & ((1u << s->width) - 1);
  return true;
}

// ---- Bytes out ---------------------------------------------------------------

// Hands out_buf to the sink, cut so that the total never passes size, and
// keeps the running CRC over what was handed over.
void write_block(lzw_state* s) {
  uint32_t room = s->total < s->size ? s->size - s->total : 0;
  unsigned n = s->out_count < room ? s->out_count : unsigned(room);
  if (n > 0) {
    s->write(s->ctx, s->out_buf, n);
    s->total += n;
    s->crc = crc_update(s->crc, s->out_buf, n);
  }
  s->out_count = 0;
}

// Appends a string's bytes to out_buf; a full block goes out only when more
// bytes follow it, so the last block is always written by the end code.
inline void put_bytes(lzw_state* s, const uint16_t* cells, unsigned n) {
  while (n > 0) {
    if (s->out_count == LZW_BLOCK) write_block(s);
    unsigned k = LZW_BLOCK - s->out_count;
    if (k > n) k = n;
    uint8_t* o = s->out_buf + s->out_count;
    for (unsigned j = 0; j < k; j++) o[j] = uint8_t(cells[j]);
    s->out_count += k;
    cells += k;
    n -= k;
  }
}

void lz_reset(lzw_state* s) {
  s->width = LZW_MIN_BITS;
  s->limit = 1u << LZW_MIN_BITS;
  s->next = LZW_FIRST;
}

}  // namespace

void lzw_begin(lzw_state* s, uint32_t size) {
  std::memset(s->dict, 0, size_t(LZW_ENTRIES) * LZW_ENTRY_BYTES);
  std::memset(s->stack, 0, sizeof(uint16_t) * LZW_STACK_CELLS);
  std::memset(s->in_buf, 0, LZW_BLOCK);
  std::memset(s->out_buf, 0, LZW_BLOCK);
  s->size = size;
  lz_reset(s);
  s->prev = LZW_CLEAR;
  s->first = 0;
  s->bitpos = 0;
  s->avail = 0;
  s->at_end = false;
  s->depth = 0;
  s->out_count = 0;
  s->total = 0;
  s->crc = CRC_START;
}

lzw_result lzw_decode(lzw_state* s) {
  long n = s->read(s->ctx, s->in_buf, LZW_BLOCK);
  if (n < 0) n = 0;
  if (n > long(LZW_BLOCK)) n = LZW_BLOCK;
  s->avail = unsigned(n);
  s->at_end = s->avail < LZW_BLOCK;

  uint8_t* const dict = s->dict;
  uint16_t* const stack = s->stack;
  unsigned code;
  if (!get_code(s, &code)) return LZW_CORRUPT;
  if (code != LZW_CLEAR && code != LZW_END) return LZW_CORRUPT;
  while (code != LZW_END) {
    if (code == LZW_CLEAR) {
      // Clear: back to 9 bits and an empty dictionary.  The code after it is
      // a literal that starts the next string and stores nothing.
      lz_reset(s);
      if (!get_code(s, &code) || code > 255) return LZW_CORRUPT;
      s->prev = code;
      s->first = uint8_t(code);
      uint16_t cell = uint16_t(code);
      put_bytes(s, &cell, 1);
    } else {
      // A code above the next free one names nothing: the stream is damaged.
      if (code > s->next) return LZW_CORRUPT;
      unsigned saved = code;
      unsigned sp = LZW_STACK_CELLS;  // the stack fills downwards, so the
      unsigned depth = 0;             // string lies in order from sp up
      // Code not yet defined: it is the entry about to be created, the
      // previous string followed by that string's own first byte.
      if (code == s->next) {
        depth++;
        stack[--sp] = s->first;
        code = s->prev;
      }
      // Reverse walk: suffixes onto the stack from the last byte back.  Each
      // prefix is smaller than its entry, so the walk ends at a literal.
      while (code > 255) {
        if (++depth >= LZW_DEPTH) return s->depth = depth, LZW_OVERFLOW;
        stack[--sp] = entry_suffix(dict, code);
        code = entry_prefix(dict, code);
      }
      if (++depth >= LZW_DEPTH) return s->depth = depth, LZW_OVERFLOW;
      s->first = uint8_t(code);
      stack[--sp] = uint16_t(code);
      // Forward copy: the string, first byte first; the stack is empty again.
      put_bytes(s, stack + sp, LZW_STACK_CELLS - sp);
      // New entry; past code 8191 the table is full and stays as it is.
      if (s->next <= LZW_LAST) {
        entry_store(dict, s->next, s->prev, s->first);
        s->next++;
        // Width change: the next free code has reached 2^width.
        if (s->next >= s->limit && s->width < LZW_MAX_BITS) {
          s->width++;
          s->limit <<= 1;
        }
      }
      s->prev = saved;
    }
    if (!get_code(s, &code)) return LZW_CORRUPT;
  }
  // End code: the last block, full or not, cut at size.
  if (s->out_count > 0) write_block(s);
  return LZW_DONE;
}

namespace {

struct memory_io {
  const uint8_t* in;          // the stream
  size_t len, pos;            // its length and the bytes given out
  std::vector<uint8_t>* out;  // the expanded bytes
};

long memory_read(void* ctx, uint8_t* buf, unsigned count) {
  memory_io* m = static_cast<memory_io*>(ctx);
  size_t n = m->len - m->pos < count ? m->len - m->pos : count;
  if (n > 0) std::memcpy(buf, m->in + m->pos, n);
  m->pos += n;
  return long(n);
}

void memory_write(void* ctx, const uint8_t* buf, unsigned count) {
  std::vector<uint8_t>* out = static_cast<memory_io*>(ctx)->out;
  out->insert(out->end(), buf, buf + count);
}

}  // namespace

lzw_result lzw_expand(const uint8_t* in, size_t len, uint32_t size, std::vector<uint8_t>* out,
                      uint16_t* crc) {
  std::vector<uint8_t> dict(size_t(LZW_ENTRIES) * LZW_ENTRY_BYTES), in_buf(LZW_BLOCK),
      out_buf(LZW_BLOCK);
  std::vector<uint16_t> stack(LZW_STACK_CELLS);
  memory_io m{in, len, 0, out};
  out->clear();
  lzw_state s{};
  s.dict = dict.data();
  s.stack = stack.data();
  s.in_buf = in_buf.data();
  s.out_buf = out_buf.data();
  s.read = memory_read;
  s.write = memory_write;
  s.ctx = &m;
  lzw_begin(&s, size);
  lzw_result r = lzw_decode(&s);
  if (crc) *crc = s.crc;
  return r;
}
