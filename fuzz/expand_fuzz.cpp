// expand_fuzz.cpp - the expander over arbitrary streams, three ways that
// must agree: the installer's expand() through DOS handles (TEMP.$$$ in, the
// output file out), the decoder over the stream in memory, and the packer's
// own stream of the input decoded back to the input.
//
// Input: 4 bytes of expanded size (little endian, the top 12 bits dropped so
// that it stays under 1 MiB), 2 of the expected CRC, then the stream.
#include <cstring>

#include "expand/crc.h"
#include "expand/lzw.h"
#include "harness.h"
#include "pack.h"

namespace {

[[noreturn]] void disagree(const char* what) {
  std::fprintf(stderr, "expand: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 6) return 0;
  fuzz::start_once();
  uint32_t want_size = (uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16) & 0xFFFFF;
  uint16_t want_crc = uint16_t(data[4] | data[5] << 8);
  const uint8_t* stream = data + 6;
  size_t len = size - 6;

  // The packer's stream of any bytes decodes to those bytes.
  std::vector<uint8_t> packed = lzw_compress(data, size);
  std::vector<uint8_t> back;
  uint16_t back_crc = 0;
  if (lzw_expand(packed.data(), packed.size(), uint32_t(size), &back, &back_crc) != LZW_DONE ||
      back.size() != size || (size && std::memcmp(back.data(), data, size) != 0))
    disagree("the packer's stream does not decode to its input");
  if (back_crc != crc_update(CRC_START, data, unsigned(size))) disagree("CRC of the decoded bytes");

  // The stream in memory.
  std::vector<uint8_t> mem;
  uint16_t mem_crc = 0;
  lzw_result r = lzw_expand(stream, len, want_size, &mem, &mem_crc);
  // What expand() must take: a stream that ends with its end code and whose
  // bytes, cut at the size, have the CRC.  (Fewer bytes than the size are
  // taken when their CRC matches: the size only bounds the output.)
  bool whole = r == LZW_DONE && mem_crc == want_crc && mem.size() <= want_size;

  // The installer's expander on the same stream.
  fuzz::fresh_machine({}, {{"TEMP.$$$", std::string(reinterpret_cast<const char*>(stream), len)}}, {'x', 'x'});
  lz_init();
  project p{};
  p.out_drive = 'C';
  file_rec f{};
  f.size = want_size;
  f.crc = want_crc;
  bool returned = false;
  fuzz::run([&] {
    int in = dos_open("C:\\TEMP.$$$", DOS_RDONLY);
    int out = dos_open("C:\\OUT.DAT", DOS_WRONLY | DOS_CREAT | DOS_TRUNC);
    if (in < 0 || out < 0) disagree("the files of the expansion did not open");
    expand(&p, &f, in, out, want_crc);
    returned = true;
    dos_close(out);
    dos_close(in);
  });
  lz_free();
  // expand returns only after a complete file whose CRC matched.
  if (returned != whole) disagree(returned ? "expand() took a stream the decoder refused" : "expand() refused a good stream");
  if (returned) {
    std::string got = fuzz::read_bytes(fuzz::the_world().c() + "/OUT.DAT");
    if (got.size() != mem.size() || (got.size() && std::memcmp(got.data(), mem.data(), got.size()) != 0))
      disagree("expand() wrote other bytes than the decoder");
  }
  fuzz::check_confined();
  return 0;
}
