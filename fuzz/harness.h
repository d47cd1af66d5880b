// harness.h - the PC under the fuzz targets: a private temporary directory
// with the media A: and C: and a sentinel beside them, keys typed from the
// input or a fixed list, the program's end caught, and after every input a
// check that nothing outside the media was created, changed or deleted.
#pragma once
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "compile/compile.h"
#include "control/error.h"
#include "control/session.h"
#include "expand/expand.h"
#include "expand/writer.h"
#include "install/install.h"
#include "bios.h"
#include "command.h"
#include "dos.h"
#include "dosbox.h"
#include "fault.h"
#include "machine.h"
#include "script/source.h"
#include "script/token.h"
#include "ui/dialog.h"
#include "ui/editor.h"
#include "ui/screen.h"

namespace fuzz {

namespace fs = std::filesystem;

// Answer bytes that are no keys: the next diskette goes into drive B:, or
// the next DOS call of a class fails (fail_first + the class, see fault.h).
const uint16_t next_diskette = 0xFFFF;
const uint16_t fail_first = 0xFF00;

// The BIOS key of an answer byte: a few bytes are the keys that move
// through the dialogs, every other byte is typed as it is.
inline uint16_t key_of(uint8_t b) {
  switch (b) {
    case 0x01: return 0x1C0D;  // Enter
    case 0x02: return 0x011B;  // Esc
    case 0x03: return 0x5000;  // Down
    case 0x04: return 0x4800;  // Up
    case 0x05: return 0x0F09;  // Tab
    case 0x06: return 0x0E08;  // Backspace
    case 0x07: return 0x4700;  // Home
    case 0x08: return 0x4F00;  // End
    case 0x0B: return 0x5100;  // PgDn
    case 0x0C: return 0x4900;  // PgUp
    case 0x0E: return 0x5300;  // Del
    case 0x10: return next_diskette;
    default:
      if (b >= 0x11 && b < 0x11 + unsigned(fault_class::count_)) return uint16_t(fail_first + (b - 0x11));
      return b;
  }
}

struct world {
  std::string root;                // the private directory, removed at exit
  std::vector<uint16_t> keys;      // answers still to type
  unsigned waits = 0;              // key waits of this input
  unsigned wait_limit = 64;        // then the run is ended
  std::string sentinel_text = "outside every medium\r\n";

  std::string a() const { return root + "/a"; }
  std::string c() const { return root + "/c"; }
  std::string b(int n) const { return root + "/b" + std::to_string(n); }
  std::string sentinel() const { return root + "/outside/SENTINEL"; }
};

inline world& the_world() {
  static world w;
  return w;
}

inline void write_bytes(const std::string& path, const void* data, size_t n) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(static_cast<const char*>(data), std::streamsize(n));
}
inline void write_text(const std::string& path, const std::string& s) { write_bytes(path, s.data(), s.size()); }

inline std::string read_bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

inline void remove_tree() {
  std::error_code ec;
  fs::remove_all(the_world().root, ec);
}

// Once per process: the directory, the environment the PC reads, the
// program's end as an exception.
inline void start_once() {
  world& w = the_world();
  if (!w.root.empty()) return;
  // The process id in the name lets fuzz/run clear what a crashed process left.
  std::string tmpl =
      (fs::temp_directory_path() / ("installfuzz." + std::to_string(getpid()) + ".XXXXXX")).string();
  if (!mkdtemp(tmpl.data())) std::abort();
  w.root = tmpl;
  std::atexit(remove_tree);
  fs::create_directories(w.root + "/outside");
  write_text(w.sentinel(), w.sentinel_text);
  unsetenv("COMSPEC");
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  dosbox_set_program("/nonexistent/dosbox");  // programs of a script never start here
  machine_exit_throws(true);
  pc_connect();  // the PC put together, as the host main does
}

// The media emptied (A: gets the files given), the machine and every module
// of the program at their start, the answers to type.
// With floppies, B: is a changer of two blank 1.44 MB diskettes.
inline void fresh_machine(const std::vector<std::pair<std::string, std::string>>& a_files,
                          const std::vector<std::pair<std::string, std::string>>& c_files,
                          std::vector<uint16_t> keys, bool floppies = false) {
  world& w = the_world();
  std::error_code ec;
  for (const std::string& d : {w.a(), w.c(), w.b(1), w.b(2)}) fs::remove_all(d, ec);
  fs::create_directories(w.a());
  fs::create_directories(w.c());
  for (const auto& [name, bytes] : a_files) write_text(w.a() + "/" + name, bytes);
  for (const auto& [name, bytes] : c_files) write_text(w.c() + "/" + name, bytes);
  // Every part of the PC at its start: the machine resets only itself.
  dos_reset();
  machine_reset();
  bios_reset(3);
  bios_clear_keys();
  medium ma, mc;
  ma.dir = w.a();
  mc.dir = w.c();
  mc.capacity = 4u << 20;
  machine_add_medium('A', ma);
  machine_add_medium('C', mc);
  for (int n = 1; floppies && n <= 2; n++) {
    medium mb;
    mb.dir = w.b(n);
    mb.capacity = 1440u * 1024;
    fs::create_directories(mb.dir);
    machine_add_medium('B', mb);
  }
  machine_set_current('A', "\\");
  machine_set_free_memory(120000);
  w.keys = std::move(keys);
  w.waits = 0;
  front_end fe;
  fe.wait_key = [] {
    world& v = the_world();
    if (++v.waits > v.wait_limit) machine_exit(99);  // a run that asks for ever
    while (!v.keys.empty() && v.keys.front() >= fail_first) {
      uint16_t k = v.keys.front();
      v.keys.erase(v.keys.begin());
      if (k == next_diskette) {
        int n = machine_media_count('B');
        if (n > 0) machine_insert('B', (machine_inserted('B') + 1) % n);
      } else {
        fault_class c = fault_class(k - fail_first);
        fault_add(c, fault_count(c) + 1, fault_kind::fail);
      }
    }
    if (v.keys.empty()) return false;                // the keyboard gives Esc
    machine_type_key(v.keys.front());
    v.keys.erase(v.keys.begin());
    return true;
  };
  machine_set_front_end(fe);
  dos_set_crit_handler(crit_handler);
  groups_reset();
  dialog_reset();
  editor_reset();
  video_init();
  reset_passes();
  lz_free();
  error_text();
}

// Runs part of the program; its end (terminate, a fatal error) is normal.
inline void run(const std::function<void()>& f) {
  try {
    f();
  } catch (const machine_exit_error&) {
  }
}

// Nothing outside the media may differ from how the input found it (the
// image target's image file and staging directory, and the key target's
// key file, are the PC's own).
inline void check_confined() {
  world& w = the_world();
  for (const auto& e : fs::directory_iterator(w.root)) {
    std::string n = e.path().filename().string();
    if (n != "a" && n != "c" && n != "b1" && n != "b2" && n != "outside" && n != "disk.img" && n != "stage" &&
        n != "keys") {
      std::fprintf(stderr, "confinement: %s created outside the media\n", e.path().c_str());
      std::abort();
    }
  }
  for (const auto& e : fs::recursive_directory_iterator(w.root + "/outside")) {
    if (e.path().string() != w.sentinel()) {
      std::fprintf(stderr, "confinement: %s created outside the media\n", e.path().c_str());
      std::abort();
    }
  }
  if (read_bytes(w.sentinel()) != w.sentinel_text) {
    std::fprintf(stderr, "confinement: the sentinel outside the media changed\n");
    std::abort();
  }
}

}  // namespace fuzz
