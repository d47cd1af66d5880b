// expand.cpp - the expander: runs the LZW decoder over TEMP.$$$ into the
// output file, through 8,182-byte blocks, and checks the expanded bytes' CRC.
#include "expand/expand.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "control/error.h"
#include "expand/lzw.h"
#include "expand/writer.h"
#include "dos.h"
#include "machine.h"

namespace {

// The expander's working storage, 49,010 bytes and the decoder's copy
// window (163,840 bytes), taken once per run.
struct expander {
  uint8_t* work_buf;   // the dictionary, 8,202 entries of 3 bytes
  uint16_t* stack;     // the decode stack, 4,020 cells
  uint8_t* in_buf;     // compressed bytes, 8,182
  uint8_t* out_buf;    // expanded bytes, 8,182
  lzw_window* window;  // recent output, so that most codes expand by one copy
  bool allocated;      // the four buffers and the window exist
};
expander lz;

// Where one expansion reads and writes.
struct expand_io {
  project* p;      // for the writer's disk-full report
  int in_handle;   // TEMP.$$$
  int out_handle;  // the output file
};

// Short reads are normal at the end of the input and are not reported; a
// failed read counts as the end.
long lz_read(void* ctx, uint8_t* buf, unsigned count) {
  long n = dos_read(static_cast<expand_io*>(ctx)->in_handle, buf, count);
  return n < 0 ? 0 : n;
}

void lz_block(void* ctx, const uint8_t* buf, unsigned count) {
  expand_io* io = static_cast<expand_io*>(ctx);
  lz_write(io->p, io->out_handle, buf, count);
}

// One expansion through the expander's buffers, with its checks: a stream
// that does not decode, or expanded bytes whose CRC is not the header's,
// end the run.
void decode(file_rec* f, lzw_read_fn read, lzw_write_fn write, void* ctx, uint16_t crc) {
  if (!lz.allocated) fatal("%s", "Internal error: expand called before lz_init");
  lzw_state s{};
  s.dict = lz.work_buf;
  s.stack = lz.stack;
  s.in_buf = lz.in_buf;
  s.out_buf = lz.out_buf;
  s.window = lz.window;
  s.read = read;
  s.write = write;
  s.ctx = ctx;
  lzw_begin(&s, f->size);
  lzw_result r = lzw_decode(&s);
  if (r == LZW_OVERFLOW) fatal("%s", "Stack overflow in expand()");
  const char* name = f->name ? f->name : "";
  if (r != LZW_DONE) machine_log(("damaged: " + std::string(name) + ": the compressed data does not decode").c_str());
  else if (s.crc != crc) log_damage(name, "expanded", "the header", crc, s.crc);
  // A damaged stream, one cut short, or bytes that do not match the CRC.
  if (r != LZW_DONE || s.crc != crc) fatal("%s", "Decompressed output file is corrupted");
  // The file is as long as the stream made it: a size field that claimed
  // more (FFFFFFFF, "up to the end") is the real length from now on.
  f->size = s.total;
}

}  // namespace

void log_damage(const char* name, const char* check, const char* source, uint16_t expected, uint16_t actual) {
  // Decimal as a script's @CRC and dospack give it, hexadecimal as a header holds it.
  char want[24], got[24];
  std::snprintf(want, sizeof want, "%u (%04X", unsigned(expected), unsigned(expected));
  std::snprintf(got, sizeof got, "%u (%04X)", unsigned(actual), unsigned(actual));
  std::string line = "damaged: " + std::string(name ? name : "") + ": " + check + " check failed, CRC expected " +
                     want + ", from " + source + "), actual " + got;
  machine_log(line.c_str());
}

void lz_init() {
  if (lz.allocated) fatal("%s", "lz_init: Diagnostic error, memory already allocated");
  lz.work_buf = static_cast<uint8_t*>(
      s_calloc(LZW_ENTRIES, LZW_ENTRY_BYTES, "expand_init: Unable to allocate work_buf"));
  lz.stack = static_cast<uint16_t*>(
      s_calloc(LZW_STACK_CELLS, sizeof(uint16_t), "expand_init: Unable to allocate stack"));
  lz.out_buf = static_cast<uint8_t*>(s_calloc(LZW_BLOCK, 1, "expand_init: Unable to allocate out_buf"));
  lz.in_buf = static_cast<uint8_t*>(s_calloc(LZW_BLOCK, 1, "expand_init: Uable to allocate in_buf"));
  lz.window = static_cast<lzw_window*>(
      s_calloc(1, sizeof(lzw_window), "expand_init: Unable to allocate the copy window"));
  lz.allocated = true;
}

void lz_free() {
  std::free(lz.work_buf);
  std::free(lz.stack);
  std::free(lz.out_buf);
  std::free(lz.in_buf);
  std::free(lz.window);
  lz = expander{};
}

bool lz_allocated() { return lz.allocated; }

int expand(project* p, file_rec* f, int in_handle, int out_handle, uint16_t crc) {
  expand_io io{p, in_handle, out_handle};
  decode(f, lz_read, lz_block, &io, crc);
  return 0;
}

