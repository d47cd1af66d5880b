// lzw.h - the LZW decoding core of compressed members: a pure decoder over a
// byte source and a byte sink, used by the installer's expander and the
// publisher's packer.  The stream format is written down in lzw.cpp.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

enum : unsigned {
  LZW_CLEAR = 256,        // code: forget the dictionary, back to 9 bits
  LZW_END = 257,          // code: end of data
  LZW_FIRST = 258,        // first dictionary code after a clear
  LZW_LAST = 8191,        // largest code the dictionary stores
  LZW_MIN_BITS = 9,
  LZW_MAX_BITS = 13,
  LZW_ENTRIES = 8202,     // dictionary entries allocated (0x200A)
  LZW_ENTRY_BYTES = 3,    // 16-bit prefix, then the suffix byte
  LZW_STACK_CELLS = 4020, // decode stack cells of 16 bits
  LZW_DEPTH = 4000,       // a push that reaches this depth overflows
  LZW_BLOCK = 8182,       // in_buf and out_buf (0x1FF6)
  LZW_REFILL = 8177,      // a code starting here or later refills in_buf (0x1FF1)
  LZW_CODES = 8192,       // codes 0-8191
  LZW_HISTORY = 131072,   // bytes of the copy window: a table of the byte values, then recent output
};

// The copy window: working storage, beyond the four buffers, that lets a code
// be expanded by copying its string from where it was last written instead of
// walking the dictionary.  Its size is fixed (163,840 bytes); nothing in it
// needs setting up before a decode.
struct lzw_window {
  uint32_t copy[LZW_CODES];   // per code: top bit set when hist holds no copy of its
                              // string, then its length (12 bits), then where the copy
                              // starts in hist (19 bits)
  uint8_t hist[LZW_HISTORY];  // the latest expanded bytes, the unwritten ones among them
};

// Outcome of a decode.
enum lzw_result {
  LZW_DONE,      // end code reached, every block handed to the sink
  LZW_OVERFLOW,  // a string of 4,000 bytes or more
  LZW_CORRUPT,   // not a valid stream, or the input ended before the end code
};

// Reads up to count bytes into buf; returns the bytes read, 0 at the end, -1
// on an error (taken as the end).
typedef long (*lzw_read_fn)(void* ctx, uint8_t* buf, unsigned count);
// Takes count expanded bytes (a full out_buf or the last part of the data).
typedef void (*lzw_write_fn)(void* ctx, const uint8_t* buf, unsigned count);

// State of one expansion.  The four buffers and the window belong to the
// caller; everything else is set by lzw_begin.
struct lzw_state {
  uint8_t* dict;       // LZW_ENTRIES entries: prefix code (16-bit, low byte first), suffix
  uint16_t* stack;     // LZW_STACK_CELLS cells; only the low byte of a cell is used
  uint8_t* in_buf;     // LZW_BLOCK bytes of compressed input
  uint8_t* out_buf;    // LZW_BLOCK bytes of expanded output waiting for the sink
  lzw_window* window;  // the copy window, or nullptr: lzw_decode then takes one for the run
  lzw_read_fn read;    // byte source
  lzw_write_fn write;  // byte sink
  void* ctx;           // handed to read and write
  uint32_t size;       // length of the expanded file: output beyond it is dropped

  unsigned width;      // code width in bits, 9 to 13
  unsigned limit;      // 2 to the power of width: the next free code that widens
  unsigned next;       // next free code, 258 after a clear, at most 8192
  unsigned prev;       // previous code; LZW_CLEAR when no string precedes
  uint8_t first;       // first byte of the previous code's string
  uint32_t bitpos;     // bit position of the next code, from the start of in_buf
  unsigned avail;      // bytes of in_buf that hold input (the rest is stale)
  bool at_end;         // the source has given a short read: nothing more to come
  unsigned depth;      // stack depth when the limit was reached
  unsigned out_count;  // expanded bytes not yet handed to the sink
  uint32_t total;      // bytes handed to the sink so far
  uint16_t crc;        // CRC-16 of the bytes handed to the sink
};

// Sets up an expansion: zeroes the four buffers, resets the state, CRC 0xFFFF.
void lzw_begin(lzw_state* s, uint32_t size);
// Decodes the whole stream, handing out_buf to the sink block by block; the
// bytes handed over never pass size.  On LZW_DONE, s->total and s->crc
// describe what the sink received.
lzw_result lzw_decode(lzw_state* s);
// Expands a stream held in memory through the same decoder, with buffers of
// its own; out gets the expanded bytes (cut at size), crc their CRC-16.
lzw_result lzw_expand(const uint8_t* in, size_t len, uint32_t size, std::vector<uint8_t>* out,
                      uint16_t* crc);
