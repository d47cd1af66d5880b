// pc.h - a fresh PC with the screen set up, and a keyboard that answers the
// program's key waits from a list while keeping a picture of every wait.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "control/error.h"
#include "fixture.h"
#include "bios.h"
#include "machine.h"
#include "ui/dialog.h"
#include "ui/editor.h"
#include "ui/screen.h"

// The screen as it stood at one moment.
struct snap {
  std::vector<uint8_t> vram;
  int row = 0, col = 0;  // cursor
  uint16_t shape = 0;    // cursor shape
  unsigned beeps = 0;

  static snap take() {
    snap s;
    s.vram.assign(video_memory(), video_memory() + VIDEO_BYTES);
    bios_get_cursor(&s.row, &s.col);
    s.shape = bios_get_cursor_shape();
    s.beeps = machine_beeps();
    return s;
  }
  uint8_t ch(int r, int c) const { return vram[size_t(r * SCREEN_COLS + c) * 2]; }
  uint8_t attr(int r, int c) const { return vram[size_t(r * SCREEN_COLS + c) * 2 + 1]; }
  std::string line(int r) const {
    std::string s;
    for (int c = 0; c < SCREEN_COLS; c++) s += char(ch(r, c));
    return s;
  }
  // Characters c0..c1 of row r.
  std::string span(int r, int c0, int c1) const { return line(r).substr(size_t(c0), size_t(c1 - c0 + 1)); }
  // True when some row holds the text.
  bool shows(const std::string& text) const {
    for (int r = 0; r < SCREEN_ROWS; r++)
      if (line(r).find(text) != std::string::npos) return true;
    return false;
  }
  int row_of(const std::string& text) const {
    for (int r = 0; r < SCREEN_ROWS; r++)
      if (line(r).find(text) != std::string::npos) return r;
    return -1;
  }
  int col_of(const std::string& text) const {
    int r = row_of(text);
    return r < 0 ? -1 : int(line(r).find(text));
  }
};

// Answers each key wait with the next group of keys (type_keys notation);
// when the groups run out the keyboard gives Esc.  Every wait is pictured.
struct key_feed {
  std::vector<std::string> groups;
  std::vector<snap> waits;
  size_t next = 0;

  explicit key_feed(std::vector<std::string> g = {}) : groups(std::move(g)) {
    front_end fe;
    fe.wait_key = [this] {
      waits.push_back(snap::take());
      if (next >= groups.size()) return false;
      type_keys(groups[next++]);
      return true;
    };
    machine_set_front_end(fe);
  }
  ~key_feed() { machine_set_front_end(front_end{}); }
  key_feed(const key_feed&) = delete;
  key_feed& operator=(const key_feed&) = delete;
};

// screen_text() of a blank screen.
inline std::string blank_screen() { return std::string(SCREEN_ROWS - 1, '\n'); }

// A machine without drives, the screen set up in colour or monochrome, and
// every module of the interface back at its start.
inline void fresh_pc(bool colour = true) {
  pc_reset();
  machine_set_front_end(front_end{});
  machine_set_colour(colour);
  s_calloc_fail_at(0);
  video_init();
  dialog_reset();
  editor_reset();
  error_text();
}

// Runs f, which must end the program; returns the exit status (-1 if it returned).
template <class F>
int exit_status(F f) {
  try {
    f();
  } catch (const machine_exit_error& e) {
    return e.status;
  }
  return -1;
}
