// streams.h - compressed streams made by hand for the decoder's tests: codes
// packed at the widths the format gives by their position, and a way to run
// the decoder over memory with the source and sink observed.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "expand/lzw.h"

// Width of the k-th code after the last clear (the first code of a stream
// counts as the first after a clear): min(13, bits of 256 + k).
inline unsigned width_of(unsigned k) {
  unsigned w = 0;
  for (unsigned v = 256 + k; v; v >>= 1) w++;
  return w < 13 ? w : 13;
}

// The codes packed least significant bit first at their positions' widths.
inline std::string pack_codes(const std::vector<unsigned>& codes) {
  std::string out;
  uint64_t acc = 0;
  unsigned nbits = 0, k = 0;
  for (unsigned c : codes) {
    unsigned w = width_of(++k);
    acc |= uint64_t(c & ((1u << w) - 1)) << nbits;
    nbits += w;
    for (; nbits >= 8; nbits -= 8, acc >>= 8) out += char(acc & 0xFF);
    if (c == LZW_CLEAR) k = 0;
  }
  if (nbits) out += char(acc & 0xFF);
  return out;
}

// Codes for bytes sent as literals only, following the rules: clear first,
// a clear after code 8191 is assigned, the end code.
inline std::vector<unsigned> literal_codes(const std::string& bytes) {
  std::vector<unsigned> codes;
  if (!bytes.empty()) codes.push_back(LZW_CLEAR);
  unsigned k = 0;
  for (unsigned char b : bytes) {
    if (k == 7934) {  // the compressor has assigned 8191
      codes.push_back(LZW_CLEAR);
      k = 0;
    }
    codes.push_back(b);
    k++;
  }
  codes.push_back(LZW_END);
  return codes;
}

inline std::string from_hex(const std::string& hex) {
  std::string out;
  unsigned v = 0, n = 0;
  for (char c : hex) {
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (d < 0) continue;
    v = v * 16 + unsigned(d);
    if (++n == 2) out += char(v), v = 0, n = 0;
  }
  return out;
}

// One decode over memory: what the sink got, in which blocks, and what the
// source was asked for.
struct decode_run {
  lzw_result result;
  std::string out;                // bytes handed to the sink
  std::vector<unsigned> blocks;   // sizes of the sink's calls
  std::vector<unsigned> reads;    // counts the source was asked for
  uint16_t crc;                   // CRC the decoder kept
  uint32_t total;                 // total the decoder kept
  bool tail_clean;                // no entry above 8191 was stored
};

struct memory_source {
  const std::string* in;
  size_t pos;
  decode_run* run;
  long fail_at;  // read number that returns -1, or -1 for none
};

inline long source_read(void* ctx, uint8_t* buf, unsigned count) {
  memory_source* m = static_cast<memory_source*>(ctx);
  m->run->reads.push_back(count);
  if (m->fail_at >= 0 && long(m->run->reads.size()) - 1 == m->fail_at) return -1;
  size_t n = m->in->size() - m->pos < count ? m->in->size() - m->pos : count;
  m->in->copy(reinterpret_cast<char*>(buf), n, m->pos);
  m->pos += n;
  return long(n);
}

inline void sink_write(void* ctx, const uint8_t* buf, unsigned count) {
  decode_run* r = static_cast<memory_source*>(ctx)->run;
  r->blocks.push_back(count);
  r->out.append(reinterpret_cast<const char*>(buf), count);
}

inline decode_run decode(const std::string& stream, uint32_t size, long fail_at = -1) {
  std::vector<uint8_t> dict(size_t(LZW_ENTRIES) * LZW_ENTRY_BYTES), in(LZW_BLOCK), out(LZW_BLOCK);
  std::vector<uint16_t> stack(LZW_STACK_CELLS);
  decode_run run{};
  memory_source src{&stream, 0, &run, fail_at};
  lzw_state s{};
  s.dict = dict.data();
  s.stack = stack.data();
  s.in_buf = in.data();
  s.out_buf = out.data();
  s.read = source_read;
  s.write = sink_write;
  s.ctx = &src;
  lzw_begin(&s, size);
  run.result = lzw_decode(&s);
  run.crc = s.crc;
  run.total = s.total;
  run.tail_clean = true;
  for (size_t i = size_t(LZW_LAST + 1) * LZW_ENTRY_BYTES; i < dict.size(); i++)
    run.tail_clean = run.tail_clean && dict[i] == 0;
  return run;
}
