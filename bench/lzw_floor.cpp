// lzw_floor.cpp - the floor of decoding a compressed member: the smallest
// decoder that does only the work the stream format asks for, to set the
// expander's decoding core beside what is possible at all.
//
//   bench_lzw_floor [-w] IN SIZE CRC
//                   decodes IN (a bare stream, as bench_lzw pack writes it)
//                   to standard output and checks SIZE and CRC
//
// The work kept: every code's bits, one copy per code from where its string
// was last written (the newest copy, so that sources stay in the first-level
// cache), a walk of the dictionary for a string whose copy has left the
// 128 KiB window, the CRC of every byte and the writes to standard output in
// 64 KiB pieces straight from the window while they are in the cache.  The
// work left out, which the expander must do: the input is mapped whole
// (one 8-byte load per code and one end test, no refill), nothing is
// checked that only a damaged stream breaks but the table's range, the
// string's length and the end of the input, and no size cut per block.
// -w takes the whole output as the window instead (no dictionary, no slide,
// but 32 MiB of fresh memory written: slower, the cache is the bound).
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <algorithm>
#include <string>
#include <vector>

#include "expand/crc.h"
#include "write_all.h"

namespace {

enum : unsigned {
  CLEAR = 256,
  END = 257,
  FIRST = 258,
  CODES = 8192,
  BASE = 256,      // the output starts after a table of the 256 byte values
  SLACK = 64,      // a copy writes up to 15 bytes past a string's end
  PIECE = 65536,   // CRC and write in pieces of this size
};

// Where a code's string was written, and its length; length 0 for the clear
// and end codes, so that one test sends both to the rare path.
struct where {
  uint32_t pos, len;
};

// The stream mapped whole, its pages read in by the kernel at once, with 8
// readable bytes past its end for the last code's load.
struct input {
  const uint8_t* bytes = nullptr;
  size_t len = 0, mapped = 0;
  std::vector<uint8_t> tail;  // the last bytes and the 8 past them, when the map has no room
};

bool map_input(int fd, input* in) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  in->len = size_t(st.st_size);
  in->mapped = in->len + 8;
  void* p = mmap(nullptr, in->mapped, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
  if (p == MAP_FAILED) return false;
  in->bytes = static_cast<const uint8_t*>(p);
  return true;
}

inline uint64_t load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// A string of n bytes (n >= 1) wholly before dst, in 16-byte moves.
inline void copy16(uint8_t* dst, const uint8_t* src, unsigned n) {
  unsigned j = 0;
  do {
    uint8_t t[16];
    std::memcpy(t, src + j, 16);
    std::memcpy(dst + j, t, 16);
    j += 16;
  } while (j < n);
}

struct sink {
  uint8_t* out;
  uint32_t done;  // bytes of out (from BASE) checked and written
  uint16_t crc;
  bool ok;
};

void flush(sink* k, uint32_t upto) {
  uint32_t n = upto - k->done;
  const uint8_t* p = k->out + BASE + k->done;
  k->crc = crc_update(k->crc, p, n);
  if (!write_all(1, reinterpret_cast<const char*>(p), n, PIECE)) k->ok = false;
  k->done = upto;
}

// Decodes in[0, len) into out + BASE; returns the bytes decoded or -1 for a
// damaged stream.  in has 8 readable bytes past len, out room for size +
// 4,000 + SLACK bytes past BASE.
long decode_whole(const uint8_t* in, size_t len, uint8_t* out, uint32_t size, sink* k) {
  where tab[CODES + 1] = {};
  for (unsigned c = 0; c < 256; c++) out[c] = uint8_t(c), tab[c] = {c, 1};
  tab[CLEAR] = tab[END] = {0, 0};
  const uint64_t bits = uint64_t(len) * 8;
  uint64_t bitpos = 0;
  unsigned width = 9, mask = 511, next = CLEAR;
  uint32_t o = BASE, flush_at = BASE + PIECE, cap = BASE + size + 4000;
  where prev{0, 0};
  for (;;) {
    if (bitpos + width > bits) return -1;
    unsigned code = unsigned(load64(in + (bitpos >> 3)) >> (bitpos & 7)) & mask;
    bitpos += width;
    where e = tab[code];
    if (code >= next || e.len == 0) [[unlikely]] {
      if (code == CLEAR) {
        next = CLEAR, width = 9, mask = 511;
        continue;
      }
      if (code == END) return next == CLEAR ? -1 : long(o - BASE);
      if (code != next || next == CLEAR) return -1;
      // The entry about to be made: the previous string and its own first byte.
      e = {prev.pos, prev.len + 1};
      if (o + e.len > cap) return -1;
      copy16(out + o, out + e.pos, prev.len);
      out[o + prev.len] = out[e.pos];
    } else {
      if (o + e.len > cap) return -1;
      copy16(out + o, out + e.pos, e.len);
    }
    if (next == CLEAR) {
      if (code > 255) return -1;
      next = FIRST;
    } else {
      tab[next] = {prev.pos, prev.len + 1};
      next += next < CODES;
      width = std::bit_width(next) - (next >> 13);
      mask = (1u << width) - 1;
    }
    prev = {o, e.len};
    if (code > 255) tab[code].pos = o;
    o += e.len;
    if (o >= flush_at) [[unlikely]] {
      flush(k, (o - BASE) & ~(PIECE - 1));
      flush_at += PIECE;
    }
  }
}


// The window: the 256 byte values, then the output from OUT0 on.  A piece
// goes out when PIECE_W bytes wait; after it, past SLIDE_AT, the last KEEP
// bytes move down to OUT0.
enum : unsigned {
  HIST = 131072,
  OUT0 = 512,
  PIECE_W = 32768,
  KEEP = 32768,
  SLIDE_AT = HIST - PIECE_W - 8192,
};
// A code's copy word: NO_COPY | length << 19 | position; below FAST it has
// a copy and a length under 4,000.  Every code above the newest entry holds
// NO_COPY, so one test per code sends all the rare cases aside.
enum : uint32_t {
  POS_MASK = (1u << 19) - 1,
  ONE = 1u << 19,
  NO_COPY = 1u << 31,
  FAST = 4000u << 19,
};

struct window {
  uint32_t copy[CODES];
  uint16_t prefix[CODES];
  uint8_t suffix[CODES];
  uint8_t hist[HIST];
  uint8_t stack[4096];
};

inline unsigned wlen(uint32_t e) { return (e >> 19) & 0xFFF; }
inline unsigned wpos(uint32_t e) { return e & POS_MASK; }

void forget(window* w) {
  for (unsigned c = FIRST; c < CODES; c++) w->copy[c] = NO_COPY;
}

// Codes whose copies fall before the kept bytes lose them (their last byte
// goes to suffix); the rest move down with the bytes.
void slide(window* w, unsigned next, unsigned* out, unsigned* done, uint32_t* prev_word) {
  unsigned d = *out - KEEP - OUT0;
  for (unsigned c = 0; c < 256; c++) {
    uint32_t e = w->copy[c];
    w->copy[c] = wpos(e) >= OUT0 + d ? e - d : c | ONE;
  }
  for (unsigned c = FIRST; c < next; c++) {
    uint32_t e = w->copy[c];
    if (e & NO_COPY) continue;
    if (wpos(e) >= OUT0 + d) {
      w->copy[c] = e - d;
    } else {
      w->suffix[c] = w->hist[wpos(e) + wlen(e) - 1];
      w->copy[c] = NO_COPY | (e & ~NO_COPY & ~POS_MASK);
    }
  }
  std::memmove(w->hist + OUT0, w->hist + OUT0 + d, KEEP);
  *out -= d, *done -= d, *prev_word -= d;
}

// A string with no copy: suffixes onto the stack up to a prefix with one.
void walk(window* w, unsigned code, unsigned n, unsigned out) {
  unsigned sp = sizeof w->stack;
  while (code > 255 && (w->copy[code] & NO_COPY)) {
    w->stack[--sp] = w->suffix[code];
    w->copy[code] = out | (w->copy[code] & ~NO_COPY & ~POS_MASK);
    code = w->prefix[code];
  }
  unsigned head = n - (unsigned(sizeof w->stack) - sp);
  uint8_t* dst = w->hist + out;
  if (code > 255) {
    std::memmove(dst, w->hist + wpos(w->copy[code]), head);
    w->copy[code] = out | head << 19;
  } else {
    dst[0] = uint8_t(code);
  }
  std::memcpy(dst + head, w->stack + sp, n - head);
}

long decode_window(const uint8_t* in, size_t len, uint32_t size, sink* k) {
  auto w = std::make_unique<window>();
  for (unsigned c = 0; c < 256; c++) w->hist[c] = uint8_t(c), w->copy[c] = c | ONE;
  w->copy[CLEAR] = w->copy[END] = NO_COPY;
  forget(w.get());
  const uint64_t bits = uint64_t(len) * 8;
  uint64_t bitpos = 0, total = 0;
  unsigned width = 9, mask = 511, next = FIRST, prev = 0;
  unsigned out = OUT0, done = OUT0;
  uint32_t prev_word = 0;
  uint32_t* const copy = w->copy;
  uint8_t* const hist = w->hist;
  auto emit = [&](unsigned upto) {
    unsigned n = upto - done;
    uint64_t room = size - std::min<uint64_t>(size, total);
    unsigned m = n < room ? n : unsigned(room);
    k->crc = crc_update(k->crc, hist + done, m);
    if (!write_all(1, reinterpret_cast<const char*>(hist + done), m, PIECE)) k->ok = false;
    total += m, done = upto;
  };
  bool first = false;  // the code after a clear: a literal that stores nothing
  for (;;) {
    if (bitpos + width > bits) [[unlikely]] return -1;
    unsigned code = unsigned(load64(in + (bitpos >> 3)) >> (bitpos & 7)) & mask;
    bitpos += width;
    uint32_t e = copy[code];
    if (e < FAST) [[likely]] {
      unsigned n = e >> 19;
      uint8_t t[16];
      std::memcpy(t, hist + wpos(e), 16);
      std::memcpy(hist + out, t, 16);
      if (n > 16) [[unlikely]] copy16(hist + out + 16, hist + wpos(e) + 16, n - 16);
      e = out | n << 19;
      copy[code] = e;
    } else if (code == CLEAR && !first) {
      forget(w.get());
      next = FIRST, width = 9, mask = 511, first = true;
      continue;
    } else if (code == END && !first) {
      emit(out);
      k->done = uint32_t(total);
      return long(total);
    } else if (code < next && code >= FIRST && !first) {
      unsigned n = wlen(e);
      if (n >= 4000) return -1;
      walk(w.get(), code, n, out);
      e = out | n << 19;
    } else if (code == next && !first && wlen(prev_word) + 1 < 4000) {
      unsigned n = wlen(prev_word) + 1;
      copy16(hist + out, hist + wpos(prev_word), n - 1);
      hist[out + n - 1] = hist[wpos(prev_word)];
      e = out | n << 19;
    } else {
      return -1;
    }
    if (first) [[unlikely]] {
      if (code > 255) return -1;
      first = false;
    } else if (next < CODES) [[likely]] {
      w->prefix[next] = uint16_t(prev);
      copy[next] = prev_word + ONE;
      next++;
      if (next > mask && width < 13) [[unlikely]] width++, mask = (1u << width) - 1;
    }
    prev = code, prev_word = e;
    out += wlen(e);
    if (out - done >= PIECE_W) [[unlikely]] {
      emit(out);
      if (out > SLIDE_AT) slide(w.get(), next, &out, &done, &prev_word);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool whole = argc > 1 && std::string(argv[1]) == "-w";
  if (whole) argc--, argv++;
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench_lzw_floor [-w] IN SIZE CRC\n");
    return 2;
  }
  uint32_t size = uint32_t(std::strtoul(argv[2], nullptr, 10));
  unsigned crc = unsigned(std::strtoul(argv[3], nullptr, 10));
  int fd = open(argv[1], O_RDONLY);
  input in;
  if (fd < 0 || !map_input(fd, &in)) {
    std::fprintf(stderr, "bench_lzw_floor: %s: %s\n", argv[1], std::strerror(errno));
    return 1;
  }
  close(fd);
  // Bytes past the file's end in its last page read as zeros; a file that
  // ends at a page's end gets a copy of its last page with room after it.
  const uint8_t* bytes = in.bytes;
  size_t len = in.len;
  long page = sysconf(_SC_PAGESIZE);
  std::vector<uint8_t> copy;
  if (len % size_t(page) == 0 || len % size_t(page) > size_t(page) - 8) {
    copy.assign(bytes, bytes + len);
    copy.resize(len + 8);
    bytes = copy.data();
  }
  std::vector<uint8_t> out;
  sink k{nullptr, 0, CRC_START, true};
  long n;
  if (whole) {
    out.resize(size_t(BASE) + size + 4000 + SLACK);
    k.out = out.data();
    n = decode_whole(bytes, len, out.data(), size, &k);
    if (n >= 0) flush(&k, uint32_t(n) < size ? uint32_t(n) : size);
  } else {
    n = decode_window(bytes, len, size, &k);
  }
  if (n < 0 || !k.ok || k.done != size || k.crc != crc) {
    std::fprintf(stderr, "bench_lzw_floor: %s: decoding failed (%ld bytes, crc %u)\n", argv[1], n,
                 unsigned(k.crc));
    return 1;
  }
  return 0;
}
