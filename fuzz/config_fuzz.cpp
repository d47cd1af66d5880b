// config_fuzz.cpp - the CONFIG.SYS editor over an arbitrary old file.
//
// Input: one byte choosing the settings (bit 0: FILES, bit 1: BUFFERS,
// bit 2: DEVICE lines, bit 3: no old file at all), then the old file.
#include "sysfile_fuzz.h"
#include "sysfiles/sysfiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint8_t pick = data[0];
  if (!(pick & 7)) return 0;  // no settings: the editor does nothing
  std::string old(reinterpret_cast<const char*>(data + 1), size - 1);
  fuzz::edit_twice("CONFIG.SYS", "CONFIG.BAK", !(pick & 8), old, [pick] {
    auto s = std::make_unique<fuzz::owned_settings>();
    s->rec.files = pick & 1 ? 20 : 0;
    s->rec.buffers = pick & 2 ? 15 : 0;
    s->fill(s->rec.devices, pick & 4 ? std::vector<std::string>{"C:\\APP\\PROD.SYS", "ANSI.SYS"}
                                     : std::vector<std::string>{});
    s->fill(s->rec.path, {});
    s->fill(s->rec.verbatim, {});
    return s;
  }, edit_config);
  return 0;
}
