// script_fuzz.cpp - the whole program over an arbitrary INSTALL.DAT: the
// compile pass with scripted answers, then whatever the script makes of the
// installation, the start-up files and the closing block, on a distribution
// disk that holds a plain file, a compressed file and a library.
//
// Input: the script, then optionally a 0 byte and the answers (one key per
// byte, see fuzz::key_of; byte 10h puts the next diskette into B:, a changer
// of two blank 1.44 MB working diskettes, and bytes 11h-1Bh make the next
// DOS call of a class fail, as --fail does); without a 0 byte the answers
// are a fixed list.
#include <cstring>

#include "expand/crc.h"
#include "harness.h"
#include "pack.h"

int program_main();

// The project record and all hung from it are never freed, by design (the
// program ends after one installation): no leak reports for them.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace {

std::string packed(const std::string& data) {
  std::vector<uint8_t> s = lzw_compress(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  return std::string(s.begin(), s.end());
}

uint16_t crc_of(const std::string& s) {
  return crc_update(CRC_START, reinterpret_cast<const uint8_t*>(s.data()), unsigned(s.size()));
}

// A 54-byte member header as the packer writes it, then the stored bytes.
std::string member(const std::string& name, const std::string& data, bool compress) {
  std::string stored = compress ? packed(data) : data;
  char head[64];
  std::snprintf(head, sizeof head, "%08X%08X%08X%04X%04X%02d", 0x18C16000u, unsigned(stored.size()),
                unsigned(data.size()), unsigned(crc_of(stored)), unsigned(crc_of(data)), compress ? 2 : 1);
  std::string h = head + name;
  h.resize(54, ' ');
  return h + stored;
}

const std::vector<std::pair<std::string, std::string>>& disk_files() {
  static std::vector<std::pair<std::string, std::string>> files;
  if (files.empty()) {
    std::string help;
    for (int i = 0; i < 200; i++) help += "help line " + std::to_string(i) + "\r\n";
    files = {
        {"DISK.ID", "Prod\r\n1.0\r\nDisk 1\r\n"},
        {"README.TXT", "Read me first.\r\n"},
        {"PROG.EXE", member("PROG.EXE", std::string(3000, 'p') + help, true)},
        {"DOCS.LIF", member("X.DOC", "x doc\r\n", false) + member("HELP.TXT", help, true)},
    };
  }
  return files;
}

const std::vector<std::pair<std::string, std::string>> start_up = {
    {"AUTOEXEC.BAT", "@ECHO OFF\r\nPATH C:\\DOS\r\n"},
    {"CONFIG.SYS", "FILES=10\r\nBUFFERS=20\r\n"},
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::start_once();
  const uint8_t* cut = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  std::string script(reinterpret_cast<const char*>(data), cut ? size_t(cut - data) : size);
  std::vector<uint16_t> keys;
  if (cut) {
    for (const uint8_t* k = cut + 1; k < data + size; k++) keys.push_back(fuzz::key_of(*k));
  } else {
    keys = {'x', 0x1C0D, 0x1C0D, 0x1C0D, 0x1C0D, 0x1C0D, 0x1C0D, 'y', 'x', 'x', 'x', 'x'};
  }
  std::vector<std::pair<std::string, std::string>> a = disk_files();
  a.push_back({"INSTALL.DAT", script});
  fuzz::fresh_machine(a, start_up, keys, true);
  fuzz::run([] { program_main(); });
  fuzz::check_confined();
  return 0;
}
