// keys_fuzz.cpp - the key-file parser over an arbitrary key file, as
// --keys FILE gives it: when the file is taken, a program reads keys from
// it (key checks and key waits in turn, as the dialogs and long work make
// them) on a PC whose drive A: holds two media and B: one, so that the
// machine actions of the file act, with the screen log kept.  Every key
// typed must come back as itself from the text the key file writes it as.
//
// Input: the key file.
#include <algorithm>

#include "harness.h"
#include "batch.h"

extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace {

std::string key_path() { return fuzz::the_world().root + "/keys"; }

void on_break() { machine_exit(3); }

// The key the key file's own text for key types.
void check_round_trip(uint16_t key) {
  std::string text = key_file_text(key), err;
  fuzz::write_text(key_path(), text);
  if (!batch_start(key_path(), "", &err)) {
    std::fprintf(stderr, "key %04X written as \"%s\" is refused: %s\n", unsigned(key), text.c_str(), err.c_str());
    std::abort();
  }
  uint16_t back = bios_read_key();
  if (back != key) {
    std::fprintf(stderr, "key %04X written as \"%s\" reads back as %04X\n", unsigned(key), text.c_str(),
                 unsigned(back));
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::start_once();
  fuzz::fresh_machine({}, {}, {});
  medium a2, b;
  a2.dir = fuzz::the_world().b(1);
  b.dir = fuzz::the_world().b(2);
  std::filesystem::create_directories(a2.dir);
  std::filesystem::create_directories(b.dir);
  machine_add_medium('A', a2);
  machine_add_medium('B', b);
  dos_set_break_handler(on_break);
  fuzz::write_bytes(key_path(), data, size);
  std::string err;
  std::vector<uint16_t> typed;
  fuzz::run([&] {
    if (!batch_start(key_path(), fuzz::the_world().c() + "/SCREEN.LOG", &err)) return;
    // Enough reads for every key of the file (each takes a byte at least),
    // and some past its end.
    size_t steps = std::min<size_t>(size + 4, 256);
    for (size_t step = 0; step < steps; step++) {
      // A dialog checks for a key now and then, long work often.
      for (size_t c = 0; c < step % 4; c++)
        if (bios_key_waiting()) break;
      uint16_t k = bios_read_key();
      if (typed.size() < 64) typed.push_back(k);
      machine_inserted('A');
    }
  });
  screen_log_close();
  fuzz::run([&] {
    for (uint16_t k : typed) check_round_trip(k);
  });
  fuzz::check_confined();
  return 0;
}
