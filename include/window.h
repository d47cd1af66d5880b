// window.h - the window record shared by the screen layer and its users.
#pragma once
#include <cstdint>

enum { WIN_MAX_LINES = 25, WIN_LINE_MAX = 259 };

struct window {
  int16_t top, left, bottom, right;  // interior rectangle; the frame lies around it
  int16_t crow, ccol;                // centre of an auto-size window
  bool autosize;                     // sized from its lines when shown
  bool shown;                        // currently on the screen
  uint8_t attr;                      // frame, title, lines and interior
  uint16_t shape;                    // cursor shape while shown (AAAAh hides it)
  uint16_t style;                    // frame style 0-5
  char* title;                       // own copy, or nullptr
  char* lines[WIN_MAX_LINES];        // own copies of the text lines
  uint8_t nlines;                    // line count
};

// The six standard windows, created by video_init.
extern window* err_win;
extern window* msg_win;
extern window* ask_win;
extern window* retry_win;
extern window* cont_win;
extern window* prompt_win;
