// terminal.h - the terminal front end: the machine's screen and keyboard on
// the user's real terminal.
#pragma once
#include <cstdint>
#include <string>

struct terminal_options {
  int in_fd = 0;     // where keys come from
  int out_fd = 1;    // where the screen is drawn
  bool colour = true;// the terminal shows colour
  void (*media_changed)() = nullptr;  // told after F12 put in another disk
};

// Puts the terminal in raw mode and attaches the front end to the machine;
// false (with a message on stderr) when the file descriptors are no terminal.
bool terminal_start(const terminal_options& o);
// True when fd is a terminal that can show colour (NO_COLOR, TERM).
bool terminal_has_colour(int fd);

// Puts the terminal back as it was found and detaches the front end.
void terminal_stop();
// Whether a row under the 80x25 screen shows the status line.
bool terminal_status_row();
// Sets the terminal's title to a host text (made safe); "" gives the
// terminal back the title it had before the first one set.
void terminal_title(const std::string& text);
// Sends what changed on the emulated screen since the last present, in one write.
void terminal_present();
// The SGR sequence that draws cells of a DOS attribute (mono: mode 7 rendering).
std::string terminal_sgr(uint8_t attr, bool mono);

// What the front end has sent to the terminal so far.
struct terminal_counts {
  unsigned long writes = 0;  // write calls
  unsigned long bytes = 0;   // bytes in them
};
terminal_counts terminal_sent();
