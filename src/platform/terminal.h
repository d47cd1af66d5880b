// terminal.h - the terminal front end: the machine's screen and keyboard on
// the user's real terminal.
#pragma once

struct terminal_options {
  int in_fd = 0;     // where keys come from
  int out_fd = 1;    // where the screen is drawn
  bool colour = true;// the terminal shows colour
};

// Puts the terminal in raw mode and attaches the front end to the machine;
// false (with a message on stderr) when the file descriptors are no terminal.
bool terminal_start(const terminal_options& o);
// True when fd is a terminal that can show colour (NO_COLOR, TERM).
bool terminal_has_colour(int fd);
