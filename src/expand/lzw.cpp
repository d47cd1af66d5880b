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
//
// Speed.  Every string but a literal is one written out before: entry n is
// the previous code's string, which has just been written, followed by the
// first byte of the current one, which follows it there.  So each code keeps
// where a copy of its string lies in the recent output (the window) and its
// length, and is expanded by one copy.  A code whose copy has left the window
// walks the dictionary onto the decode stack, as far as the first prefix that
// still has a copy; every code passed on the way is a prefix of the string
// just written and is pointed at it, so no code is walked twice while the
// window keeps it.  A literal is copied from where it was last written, or
// from a table of the 256 byte values at the window's start once that copy
// has left.  Every code that has no copy (the clear and end codes, codes not
// yet stored, and before the first clear the literals too) says so in its
// copy word, so one test per code keeps every other case off the common
// path.  The window also holds the bytes not yet handed to the sink; a block
// goes to the sink through out_buf.
#include "expand/lzw.h"

#include <bit>
#include <cstring>
#include <memory>

#include "expand/crc.h"

namespace {

enum : unsigned {
  // hist starts with the 256 byte values, where the literals' copies stay
  // (a copy may read 15 bytes past its string); the output follows from
  // OUTPUT on.  A copy moves whole 16-byte pieces and may write up to 15
  // bytes past a string's end.  When a block has gone out and the output has
  // passed SLIDE_AT, its last KEEP bytes are moved down to OUTPUT; until the
  // next block goes out at most 8,182 + 3,999 more bytes are written.
  PIECE = 16,
  OUTPUT = 512,
  SLIDE_AT = LZW_HISTORY - 16384,
  KEEP = LZW_HISTORY / 4,
};
static_assert(unsigned(KEEP) >= unsigned(LZW_BLOCK) + LZW_DEPTH &&
              unsigned(SLIDE_AT) + LZW_BLOCK + 2 * LZW_DEPTH + PIECE <= unsigned(LZW_HISTORY) &&
              unsigned(SLIDE_AT) > unsigned(OUTPUT) + KEEP + LZW_BLOCK && 256 + PIECE <= unsigned(OUTPUT));

// A code's copy word: NO_COPY | length << POS_BITS | position in hist.  A
// word below FAST (a copy, and a string under 4,000 bytes) is expanded by the
// copy alone; the entry after a string has the word of that string plus ONE.
enum : uint32_t {
  POS_BITS = 19,
  POS_MASK = (1u << POS_BITS) - 1,
  LEN_MASK = 0xFFF,
  ONE = 1u << POS_BITS,
  NO_COPY = 1u << 31,
  FAST = uint32_t(LZW_DEPTH) << POS_BITS,
};
static_assert(uint32_t(LZW_DEPTH) <= uint32_t(LEN_MASK) && uint32_t(LZW_HISTORY) <= uint32_t(POS_MASK));

inline uint32_t copy_word(unsigned pos, unsigned n) { return uint32_t(n) << POS_BITS | pos; }
inline unsigned word_len(uint32_t e) { return (e >> POS_BITS) & LEN_MASK; }
inline unsigned word_pos(uint32_t e) { return e & POS_MASK; }

// The decoder's state while it runs.  The loop keeps it in locals and puts it
// here around the calls of its rare paths, so that nothing of it has to stay
// in memory on the common path.
struct run {
  lzw_state* s;
  lzw_window* w;
  uint32_t bitpos;     // as in lzw_state
  uint32_t avail_bits; // bits of in_buf that hold input
  unsigned width;
  unsigned mask;       // 2^width - 1
  unsigned next;       // 0 before the first code, 256 right after a clear
  unsigned prev;
  uint32_t prev_word;  // copy word of the previous code's string, just written
  unsigned out;        // end of the output in the window
  unsigned wpos;       // first byte of the window not yet handed to the sink
};

// ---- The dictionary: 3-byte entries, prefix low byte first ----------------

unsigned entry_prefix(const uint8_t* dict, unsigned code) {
  const uint8_t* e = dict + code * LZW_ENTRY_BYTES;
  return unsigned(e[0]) | unsigned(e[1]) << 8;
}

uint8_t entry_suffix(const uint8_t* dict, unsigned code) {
  return dict[code * LZW_ENTRY_BYTES + 2];
}

// The suffix byte is stored only when the entry's copy leaves the window:
// until then it is the last byte of that copy.
void entry_store(uint8_t* dict, unsigned code, unsigned prefix) {
  uint8_t* e = dict + code * LZW_ENTRY_BYTES;
  e[0] = uint8_t(prefix);
  e[1] = uint8_t(prefix >> 8);
}

void entry_store_suffix(uint8_t* dict, unsigned code, uint8_t suffix) {
  dict[code * LZW_ENTRY_BYTES + 2] = suffix;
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

[[gnu::noinline]] void run_refill(run* r) {
  refill(r->s, r->bitpos >> 3);
  r->bitpos &= 7;
  r->avail_bits = r->s->avail * 8;
}

// The bytes of in_buf at p as a little-endian number; only the low three
// bytes are used (a 13-bit code spans at most three), and a code starting at
// byte 8177 or later refills first, so p + 3 stays inside in_buf.
inline uint32_t load_bits(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
  return v;
}

// ---- Bytes out ---------------------------------------------------------------

// Hands count bytes from the window to the sink through out_buf, cut so that
// the total never passes size, and keeps the running CRC over what was
// handed over.
void write_block(lzw_state* s, const uint8_t* bytes, unsigned count) {
  uint32_t room = s->total < s->size ? s->size - s->total : 0;
  unsigned n = count < room ? count : unsigned(room);
  if (n > 0) {
    std::memcpy(s->out_buf, bytes, n);
    s->write(s->ctx, s->out_buf, n);
    s->total += n;
    s->crc = crc_update(s->crc, s->out_buf, n);
  }
}

// Moves the output's last KEEP bytes down to OUTPUT; stored strings whose
// copies were before them have none any more, and their suffixes go into
// the dictionary; literals go back to the table.
void slide(run* r) {
  lzw_window* w = r->w;
  unsigned d = r->out - KEEP - OUTPUT;
  for (unsigned c = 0; c < 256; c++) {
    uint32_t e = w->copy[c];
    w->copy[c] = word_pos(e) >= OUTPUT + d ? e - d : copy_word(c, 1);
  }
  for (unsigned c = LZW_FIRST; c < r->next; c++) {
    uint32_t e = w->copy[c];
    if (e & NO_COPY) continue;
    if (word_pos(e) >= OUTPUT + d) {
      w->copy[c] = e - d;
    } else {
      entry_store_suffix(r->s->dict, c, w->hist[word_pos(e) + word_len(e) - 1]);
      w->copy[c] = e | NO_COPY;
    }
  }
  std::memmove(w->hist + OUTPUT, w->hist + OUTPUT + d, KEEP);
  r->out -= d;
  r->wpos -= d;
  r->prev_word -= d;
}

// A full block goes out once a byte follows it (so the last block is always
// written by the end code); then the window moves down when it must.
[[gnu::noinline]] void run_block(run* r) {
  write_block(r->s, r->w->hist + r->wpos, LZW_BLOCK);
  r->wpos += LZW_BLOCK;
  if (r->out > SLIDE_AT) slide(r);
}

// Copies a string of n bytes, wholly before dst, in 16-byte pieces.
inline void copy_string(uint8_t* dst, const uint8_t* src, unsigned n) {
  unsigned j = 0;
  do {
    uint8_t t[PIECE];
    std::memcpy(t, src + j, PIECE);
    std::memcpy(dst + j, t, PIECE);
    j += PIECE;
  } while (j < n);
}

// The same for the strings of the common path, nearly all 16 bytes or
// shorter: one piece, then the rest.
inline void copy_short(uint8_t* dst, const uint8_t* src, unsigned n) {
  uint8_t t[PIECE];
  std::memcpy(t, src, PIECE);
  std::memcpy(dst, t, PIECE);
  if (n > PIECE) [[unlikely]] copy_string(dst + PIECE, src + PIECE, n - PIECE);
}

// A stored string with no copy in the window: its bytes from the last back
// go onto the stack until a prefix with a copy (or a literal) is reached;
// that prefix is copied to the output's end, then the stack follows it.
// Every code passed now finds its string there.  The string is n bytes,
// under 4,000.
[[gnu::noinline]] void run_walk(run* r, unsigned code, unsigned n) {
  uint16_t* const stack = r->s->stack;
  const uint8_t* const dict = r->s->dict;
  uint32_t* const copy = r->w->copy;
  unsigned out = r->out;
  unsigned sp = LZW_STACK_CELLS;  // the stack fills downwards
  while (code > 255 && (copy[code] & NO_COPY)) {
    stack[--sp] = entry_suffix(dict, code);
    copy[code] = copy_word(out, word_len(copy[code]));
    code = entry_prefix(dict, code);
  }
  uint8_t* dst = r->w->hist + out;
  unsigned head = n - (LZW_STACK_CELLS - sp);  // bytes of the prefix found
  if (code > 255) {
    std::memmove(dst, r->w->hist + word_pos(copy[code]), head);
    copy[code] = copy_word(out, head);
  } else {
    dst[0] = uint8_t(code);
  }
  for (unsigned j = head; j < n; j++) dst[j] = uint8_t(stack[sp++]);
}

// Every code above the literals is without a copy (the clear and end codes
// always, the rest until stored), so that one test per code, the copy
// word's, sends every code but a literal or a stored string with a copy to
// the rare paths.
void forget_codes(lzw_window* w) {
  for (unsigned c = LZW_CLEAR; c < LZW_CODES; c++) w->copy[c] = NO_COPY | copy_word(0, 1);
}

void open_literals(lzw_window* w) {
  for (unsigned c = 0; c < 256; c++) w->copy[c] = copy_word(c, 1);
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
  std::unique_ptr<lzw_window> own;
  lzw_window* w = s->window;
  if (!w) {
    own = std::make_unique<lzw_window>();
    w = own.get();
  }
  long got = s->read(s->ctx, s->in_buf, LZW_BLOCK);
  if (got < 0) got = 0;
  if (got > long(LZW_BLOCK)) got = LZW_BLOCK;
  s->avail = unsigned(got);
  s->at_end = s->avail < LZW_BLOCK;
  // Each literal's copy is its byte in the table at the window's start, but
  // only from the first clear on: before it no literal may come.  The clear
  // and end codes never have a copy, nor does any code not yet stored.
  for (unsigned c = 0; c < 256; c++) {
    w->hist[c] = uint8_t(c);
    w->copy[c] = NO_COPY | copy_word(c, 1);
  }
  forget_codes(w);

  // The first code must be a clear or the end code (next 0); right after a
  // clear only a literal may come, and it stores nothing (next 256).
  run r{s, w, 0, s->avail * 8, LZW_MIN_BITS, (1u << LZW_MIN_BITS) - 1, 0, LZW_CLEAR, 0, OUTPUT, OUTPUT};
  uint8_t* const dict = s->dict;
  const uint8_t* const in = s->in_buf;
  uint32_t bitpos = r.bitpos, avail_bits = r.avail_bits, prev_word = r.prev_word;
  unsigned width = r.width, mask = r.mask, next = r.next, prev = r.prev, out = r.out;
  unsigned block_end = r.wpos + LZW_BLOCK;  // a byte past it sends a block out
  auto save = [&] { r.bitpos = bitpos, r.avail_bits = avail_bits, r.width = width, r.mask = mask,
                    r.next = next, r.prev = prev, r.prev_word = prev_word, r.out = out; };
  auto load = [&] { bitpos = r.bitpos, avail_bits = r.avail_bits, width = r.width, mask = r.mask,
                    next = r.next, prev = r.prev, prev_word = r.prev_word, out = r.out; };
  // Stores from 258 on that neither widen the codes nor fill the table.
  auto quiet_at = [&] { return (width < LZW_MAX_BITS ? mask : unsigned(LZW_LAST)) - LZW_FIRST; };
  // The last bit position whose code needs neither a refill nor more input
  // than there is: one comparison per code instead of two.
  auto fast_limit = [&] {
    int32_t a = int32_t(avail_bits) - int32_t(width), b = int32_t(LZW_REFILL) * 8 - 1;
    return a < b ? a : b;
  };
  unsigned quiet = quiet_at();
  int32_t limit = fast_limit();
  lzw_result result = LZW_CORRUPT;

  for (;;) {
    // The next code: a window of three bytes, a shift and a mask.  A code
    // starting at byte 8177 or later first refills in_buf; one whose bits
    // run past the input means the input ended before the end code.
    if (int32_t(bitpos) > limit) [[unlikely]] {
      if (bitpos >> 3 >= LZW_REFILL) {
        save();
        run_refill(&r);
        load();
      }
      if (bitpos + width > avail_bits) {
        bitpos += width;
        break;
      }
      limit = fast_limit();
    }
    unsigned shift = bitpos & 7;
    const uint8_t* p = in + (bitpos >> 3);
    bitpos += width;
    unsigned code = (load_bits(p) >> shift) & mask;

    uint32_t e;  // copy word of the string written for this code
    if ((e = w->copy[code]) < FAST) [[likely]] {
      // A literal or a stored string with a copy: one copy.  A stored string
      // is then found where it has just been written; a literal stays put.
      // Below FAST the word is its length and position alone.
      unsigned n = e >> POS_BITS;
      copy_short(w->hist + out, w->hist + word_pos(e), n);
      e = copy_word(out, n);
      w->copy[code] = e;
    } else if (code < next && code >= LZW_FIRST) {
      // A stored string with no copy in the window, or one of 4,000 bytes or
      // more.
      unsigned n = word_len(w->copy[code]);
      if (n >= LZW_DEPTH) {
        result = LZW_OVERFLOW;
        break;
      }
      save();
      run_walk(&r, code, n);
      load();
      e = copy_word(out, n);
    } else if (code == next && next >= LZW_FIRST) {
      // Code not yet defined: it is the entry about to be created, the
      // previous string followed by that string's own first byte.
      unsigned n = word_len(prev_word) + 1;
      if (n >= LZW_DEPTH) {
        result = LZW_OVERFLOW;
        break;
      }
      uint8_t first = w->hist[word_pos(prev_word)];
      copy_string(w->hist + out, w->hist + word_pos(prev_word), n - 1);
      w->hist[out + n - 1] = first;
      e = copy_word(out, n);
    } else if (code == LZW_CLEAR && next != LZW_CLEAR) {
      // Clear: back to 9 bits and an empty dictionary.  The code after it is
      // a literal that starts the next string and stores nothing.
      width = LZW_MIN_BITS;
      mask = (1u << width) - 1;
      if (next == 0) open_literals(w);
      else forget_codes(w);
      next = LZW_CLEAR;
      quiet = quiet_at();
      limit = fast_limit();
      continue;
    } else {
      // The end code (not right after a clear), or a damaged stream: a first
      // code other than clear or end, a clear, end or string code right after
      // a clear, a code above the next free one.
      if (code == LZW_END && next != LZW_CLEAR) result = LZW_DONE;
      break;
    }

    // New entry: the previous string and this one's first byte, which
    // follows it in the window.  Past code 8191 the table is full and stays
    // as it is.
    // One test sends aside every store but a plain one: the literal after a
    // clear (next below 258 wraps), the store that widens the codes, the last
    // entry and a full table.
    if (next - LZW_FIRST < quiet) [[likely]] {
      entry_store(dict, next, prev);
      w->copy[next] = prev_word + ONE;
      next++;
    } else if (next - LZW_FIRST <= unsigned(LZW_LAST - LZW_FIRST)) {
      entry_store(dict, next, prev);
      w->copy[next] = prev_word + ONE;
      next++;
      // Width change: the next free code has reached 2^width.
      if (next > mask && width < LZW_MAX_BITS) {
        width++;
        mask = (1u << width) - 1;
        limit = fast_limit();
      }
      quiet = quiet_at();
    } else if (next < LZW_FIRST) {
      next = LZW_FIRST;  // the literal after a clear
    }
    prev = code;
    prev_word = e;
    out += word_len(e);
    if (out > block_end) [[unlikely]] {
      save();
      run_block(&r);
      load();
      block_end = r.wpos + LZW_BLOCK;
    }
  }
  // End code: the last block, full or not, cut at size.
  if (result == LZW_DONE && out > r.wpos) {
    write_block(s, w->hist + r.wpos, out - r.wpos);
    r.wpos = out;
  }
  s->width = width;
  s->limit = mask + 1;
  s->next = next < LZW_FIRST ? LZW_FIRST : next;
  s->prev = prev;
  s->first = prev == LZW_CLEAR ? 0 : w->hist[word_pos(prev_word)];
  s->bitpos = bitpos;
  s->out_count = out - r.wpos;
  if (result == LZW_OVERFLOW) s->depth = LZW_DEPTH;
  return result;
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
