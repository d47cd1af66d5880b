// autoexec_fuzz.cpp - the AUTOEXEC.BAT editor over an arbitrary old file.
//
// Input: one byte choosing the settings (bit 0: PATH nodes, bit 1: VERBATIM
// lines, bit 2: no old file at all), then the old file.
#include "sysfile_fuzz.h"
#include "sysfiles/sysfiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint8_t pick = data[0];
  if (!(pick & 3)) return 0;  // no settings: the editor does nothing
  std::string old(reinterpret_cast<const char*>(data + 1), size - 1);
  fuzz::edit_twice("AUTOEXEC.BAT", "AUTOEXEC.BAK", !(pick & 4), old, [pick] {
    auto s = std::make_unique<fuzz::owned_settings>();
    s->fill(s->rec.path, pick & 1 ? std::vector<std::string>{"C:\\APP", "c:\\dos", "C:\\APP\\BIN"}
                                  : std::vector<std::string>{});
    // No VERBATIM line holds PATH: before the file's PATH line such a line is
    // never compared, so each edit adds it again (as the editor's rules say).
    s->fill(s->rec.verbatim, pick & 2 ? std::vector<std::string>{"SET PROD=C:\\APP", "ECHO ON", "rem Note"}
                                      : std::vector<std::string>{});
    s->fill(s->rec.devices, {});
    return s;
  }, edit_autoexec);
  return 0;
}
