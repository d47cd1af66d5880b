// dialog.cpp - keys, the modal dialogs on the standard windows, and the
// highlight-bar selection list.
#include "ui/dialog.h"

#include <cstring>

#include "control/session.h"
#include "bios.h"
#include "dos.h"
#include "machine.h"
#include "ui/editor.h"
#include "ui/screen.h"

namespace {

enum : uint8_t { K_ENTER = 0x0D, K_ESC = 0x1B };
enum : uint8_t { HILITE = 0xF0, PLAIN = 0x0F };
enum { ROW_IMAGE = 80 };

struct dialog_state {
  uint8_t pending = 0;          // scan code of an extended key, given by the next get_key
  char row[ROW_IMAGE + 1] = {}; // row image of the selection list
  dialog_hook hook = nullptr;   // told of each dialog shown
};
dialog_state ds;

// Steps 2 and 4 of every key dialog: on the screen, and off it again empty.
void show(window* w) {
  w->shown = true;
  if (ds.hook) ds.hook(w);
  put_window(w);
}

void take_down(window* w) {
  w->shown = false;
  wclear(w);
}

// A key whose two codes are both consumed: an extended key is taken whole.
uint8_t whole_key() {
  uint8_t k = get_key();
  if (k == 0) get_key();
  return k;
}

int clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Two spaces, the entry, then spaces, cut to the list's width.
void draw_row(const char* entry, int row, int left, int right, uint8_t attr) {
  int width = clamp(right - left + 1, 0, ROW_IMAGE);
  std::memset(ds.row, ' ', ROW_IMAGE);
  size_t n = entry ? std::strlen(entry) : 0;
  if (n > ROW_IMAGE - 2) n = ROW_IMAGE - 2;
  if (n) std::memcpy(ds.row + 2, entry, n);
  ds.row[width] = '\0';
  vputs_at(row, left, ds.row, attr);
}

}  // namespace

void dialog_reset() { ds = dialog_state{}; }

void set_dialog_hook(dialog_hook hook) { ds.hook = hook; }

uint8_t get_key() {
  if (ds.pending) {
    uint8_t s = ds.pending;
    ds.pending = 0;
    return s;
  }
  uint16_t k = bios_read_key();
  if (k & 0xFF) return uint8_t(k & 0xFF);
  ds.pending = uint8_t(k >> 8);
  return 0;
}

void beep() { dos_putc(1, 7); }

void show_and_wait(window* win) {
  show(win);
  uint8_t k = whole_key();
  take_down(win);
  if (k == K_ESC) abort_install();
  scr_pop();
}

uint8_t show_and_take(window* win) {
  show(win);
  uint8_t k = whole_key();
  take_down(win);
  scr_pop();
  return k;
}

void press_any_key() {
  int r, c;
  get_cursor(&r, &c);
  // Just below the text last written, never off the screen.
  cont_win->crow = int16_t(clamp(r + 1, 3, 22));
  cont_win->ccol = int16_t(clamp(c, 22, 57));
  wputs(cont_win, "Press any key to continue ...");
  show_and_wait(cont_win);
}

void wait_for_esc(window* win) {
  wputs(win, "Press the [Esc] key...");
  show(win);
  while (get_key() != K_ESC) beep();
  take_down(win);
  scr_pop();
}

void retry_or_abort(window* win) {
  wputs(win, "Do you want to Retry or Abort (R/A)?");
  show(win);
  bool abort = false;
  for (;;) {
    uint8_t k = get_key();
    if (k == 'R' || k == 'r') break;
    if (k == 'A' || k == 'a' || k == K_ESC) {
      abort = true;
      break;
    }
    beep();
  }
  take_down(win);
  if (abort) abort_install();
  scr_pop();
}

int ask_yes_no(window* win) {
  show(win);
  int answer;
  for (;;) {
    uint8_t k = get_key();
    if (k == 'Y' || k == 'y') {
      answer = 1;
      break;
    }
    if (k == 'N' || k == 'n') {
      answer = 0;
      break;
    }
    if (k == K_ESC) {
      answer = -1;
      break;
    }
  }
  take_down(win);
  if (answer < 0) abort_install();
  scr_pop();
  return answer;
}

void abort_install() {
  bool undo = machine_undo() != nullptr;  // an undo run ends in its own words
  machine_log(undo ? "end: undo aborted" : "end: installation aborted");
  wclear(err_win);
  wputs(err_win, undo ? "Undo aborted" : "Installation aborted");
  wputs(err_win, "Press any key ...");
  show(err_win);
  whole_key();
  take_down(err_win);
  scr_pop();
  terminate();
}

void prompt_line(const char* prompt, char* buffer, int width) {
  int r, c;
  get_cursor(&r, &c);
  window* w = prompt_win;
  w->top = w->bottom = int16_t(clamp(r + 1, 3, 22));
  // The box, field included, stays on the screen: one that would pass
  // column 77 moves left instead of letting the field run out of it.
  int left = clamp(c, 3, 77 - width - 2);
  if (left < 3) left = 3;
  int right = left + width + 2;
  if (right > 77) right = 77;
  if (width > right - left - 2) width = right - left - 2;
  w->left = int16_t(left);
  w->right = int16_t(right);
  w->autosize = false;
  // The title is the caller's text for the time of the prompt only.
  struct title_guard {
    window* w;
    ~title_guard() { w->title = nullptr; }
  } guard{w};
  w->title = const_cast<char*>(prompt);
  show(w);
  edit_field(w->top, left + 1, width, ' ', buffer, 2, w->attr);
  take_down(w);
  scr_pop();
}

int pick_list(const char* const* entries, int top, int left, int bottom, int right, int last,
              int initial) {
  if (last < 0) return -1;
  int h = bottom - top;
  if (h < 0) h = 0;
  int first = 0, sel = initial;
  if (first + h < sel) first = sel - h;
  bool first_pass = true;
  uint8_t k = 0;
  for (;;) {
    int old_first = first, old_sel = sel;
    if (first_pass) {
      draw_box(top - 1, left - 1, bottom + 1, right + 1, 4, get_text_attr());
    } else {
      k = get_key();
      if (k == 0) k = get_key();
      switch (k) {
        case 0x01: case '7': case 0x47:  // Home
          first = 0;
          sel = 0;
          break;
        case 0x06: case '1': case 0x4F:  // End
          first = last - h;
          sel = last;
          break;
        case 0x12: case 0x17: case '9': case 0x49:  // PgUp
          first -= h;
          sel -= h;
          break;
        case 0x03: case 0x1A: case '3': case 0x51:  // PgDn
          first += h;
          sel += h;
          break;
        case 0x05: case 0x13: case '8': case 0x48:  // Up
          if (sel == first) first--;
          sel--;
          break;
        case 0x04: case 0x18: case '2': case 0x50:  // Down
          if (sel == first + h) first++;
          sel++;
          break;
        default:
          break;
      }
    }
    if (first > last - h) first = last - h;
    if (first < 0) first = 0;
    if (sel < first) sel = first;
    if (sel > first + h) sel = first + h;
    if (sel > last) sel = last;
    if (!first_pass && first == old_first) {
      draw_row(entries[old_sel], top + old_sel - first, left, right, PLAIN);
      draw_row(entries[sel], top + sel - first, left, right, HILITE);
    } else {
      // Rows past the last entry, which the menus never size for, stay blank.
      for (int i = 0; i <= h; i++) {
        int e = first + i;
        draw_row(e <= last ? entries[e] : "", top + i, left, right, e == sel ? HILITE : PLAIN);
      }
    }
    first_pass = false;
    if (k == K_ENTER) return sel;
    if (k == K_ESC) return -1;
  }
}

int pick_list_boxed(const char* const* entries, int top, int left, int bottom, int right, int last,
                    int initial) {
  scr_push(top - 1, left - 1, bottom + 1, right + 1);
  cursor_hide();
  int r = pick_list(entries, top, left, bottom, right, last, initial);
  scr_pop();
  return r;
}
