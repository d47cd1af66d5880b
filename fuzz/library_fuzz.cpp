// library_fuzz.cpp - the library reader over an arbitrary library file:
// lib_locate looks for members by name through h_read, then the data of
// every member it found is read where the header says it lies and, when
// compressed, expanded.  Then the whole program installs those members
// from the file, as a script's @BeginLib block names them: copy, CRC
// checks, expansion and (bit 7 of the first byte) read-back verification.
//
// Input: one byte choosing which names are looked for, then the file.
#include "expand/fileops.h"
#include "expand/lzw.h"
#include "harness.h"

int program_main();

// The project record is never freed, by design: no leak reports for it.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace {

const char* const names[] = {"X.DOC", "HELP.TXT", "Y.DOC", "A", "PROG.EXE", "LONGNAME.TXT"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  fuzz::start_once();
  std::string file(reinterpret_cast<const char*>(data + 1), size - 1);
  fuzz::fresh_machine({{"LIB.LIF", file}}, {}, {'x', 'x', 'x'});
  project p{};
  p.in_drive = 'A';
  p.out_drive = 'C';
  std::vector<file_rec> chain;
  std::vector<std::string> kept;
  for (unsigned i = 0; i < sizeof names / sizeof names[0]; i++)
    if (data[0] & (1u << i)) kept.push_back(names[i]);
  if (kept.empty()) kept.push_back(names[0]);
  chain.resize(kept.size());
  for (size_t i = 0; i < kept.size(); i++) {
    chain[i].name = kept[i].data();
    chain[i].flags = KIND_MEMBER;
    chain[i].next = i + 1 < kept.size() ? &chain[i + 1] : nullptr;
  }
  fuzz::run([&] {
    int h = dos_open("A:\\LIB.LIF", DOS_RDONLY);
    if (h < 0) return;
    member_header first;
    h_read(h, &first);
    std::free(first.name);
    lib_locate(&p, chain.data(), h, "LIB.LIF");
    for (const file_rec& r : chain) {
      // Where the header says the data lies, as copy reads it.
      s_seek(h, long(r.in_pos), DOS_SEEK_SET);
      uint32_t want = r.stored_size < (1u << 20) ? r.stored_size : (1u << 20);
      std::vector<uint8_t> bytes(want);
      uint32_t got = 0;
      while (got < want) {
        long n = s_read(bytes.data() + got, unsigned(want - got), h);
        if (n <= 0) break;
        got += uint32_t(n);
      }
      if (r.flags & FR_DECOMPRESS) {
        std::vector<uint8_t> out;
        uint16_t crc = 0;
        lzw_expand(bytes.data(), got, r.size < (1u << 22) ? r.size : (1u << 22), &out, &crc);
      }
    }
    s_close(h);
  });
  fuzz::check_confined();

  std::string script = "@DefineProject @Name = \"L\" @Version = \"1\" @OutDrive = C @SubDir = \"\\\\L\"\n"
                       " @Requires @HardDisk";
  if (data[0] & 0x80) script += " @Verify";
  script += "\n@EndProject\n@DefineDisk @Label = \"Disk 1\"\n @BeginLib LIB.LIF\n";
  for (const std::string& n : kept) script += "  @File " + n + " @Out OUT\\*.*\n";
  script += " @EndLib\n@EndDisk\n";
  fuzz::fresh_machine({{"LIB.LIF", file}, {"INSTALL.DAT", script}, {"DISK.ID", "L\r\n1\r\nDisk 1\r\n"}}, {},
                      {'x', 'y', 'y', 'y', 'x', 'x'});
  fuzz::run([] { program_main(); });
  fuzz::check_confined();
  return 0;
}
