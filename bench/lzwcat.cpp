// lzwcat.cpp - the expander's decoder as a filter, for timing it beside
// `compress -d -c` and `gzip -d -c`.
//
//   bench_lzw pack IN OUT     IN as a bare compressed stream (the packer's
//                             compressor); prints "size crc" of IN
//   bench_lzw expand IN SIZE CRC
//                             decodes IN to standard output
//
// `expand` does what the installer's expander does with TEMP.$$$: reads the
// stream in 8,182-byte blocks, decodes with the same core, writes each
// 8,182-byte block as it fills and checks the CRC of what was written.
// Only the emulated DOS calls are left out, plain read and write stand in.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "expand/crc.h"
#include "expand/lzw.h"
#include "pack.h"

namespace {

long read_block(void* ctx, uint8_t* buf, unsigned count) {
  int fd = *static_cast<int*>(ctx);
  size_t got = 0;
  while (got < count) {
    ssize_t n = read(fd, buf + got, count - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += size_t(n);
  }
  return long(got);
}

void write_block(void*, const uint8_t* buf, unsigned count) {
  while (count > 0) {
    ssize_t n = write(1, buf, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::perror("bench_lzw: write");
      std::exit(1);
    }
    buf += n;
    count -= unsigned(n);
  }
}

bool slurp(const char* path, std::vector<uint8_t>* out) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

int pack(const char* in, const char* out) {
  std::vector<uint8_t> data;
  if (!slurp(in, &data)) {
    std::fprintf(stderr, "bench_lzw: %s: %s\n", in, std::strerror(errno));
    return 1;
  }
  std::vector<uint8_t> stream = lzw_compress(data.data(), data.size());
  FILE* f = std::fopen(out, "wb");
  if (!f || std::fwrite(stream.data(), 1, stream.size(), f) != stream.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "bench_lzw: %s: cannot write\n", out);
    return 1;
  }
  std::printf("%zu %u\n", data.size(), unsigned(crc_update(CRC_START, data.data(), unsigned(data.size()))));
  return 0;
}

int expand(const char* in, unsigned long size, unsigned long crc) {
  int fd = open(in, O_RDONLY);
  if (fd < 0) {
    std::fprintf(stderr, "bench_lzw: %s: %s\n", in, std::strerror(errno));
    return 1;
  }
  std::vector<uint8_t> dict(size_t(LZW_ENTRIES) * LZW_ENTRY_BYTES), in_buf(LZW_BLOCK), out_buf(LZW_BLOCK);
  std::vector<uint16_t> stack(LZW_STACK_CELLS);
  lzw_state s{};
  s.dict = dict.data();
  s.stack = stack.data();
  s.in_buf = in_buf.data();
  s.out_buf = out_buf.data();
  s.read = read_block;
  s.write = write_block;
  s.ctx = &fd;
  lzw_begin(&s, uint32_t(size));
  lzw_result r = lzw_decode(&s);
  close(fd);
  if (r != LZW_DONE || s.total != size || s.crc != crc) {
    std::fprintf(stderr, "bench_lzw: %s: decoding failed (result %d, %lu bytes, crc %u)\n", in, int(r),
                 (unsigned long)s.total, unsigned(s.crc));
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "pack" && argc == 4) return pack(argv[2], argv[3]);
  if (cmd == "expand" && argc == 5)
    return expand(argv[2], std::strtoul(argv[3], nullptr, 10), std::strtoul(argv[4], nullptr, 10));
  std::fprintf(stderr, "%s\n", "usage: bench_lzw pack IN OUT | expand IN SIZE CRC");
  return 2;
}
