// dialog.h - keys, modal dialogs and selection lists.
#pragma once
#include <cstdint>
#include "window.h"

uint8_t get_key();   // character code, or 0 followed by the scan code on the next call
void beep();         // BEL on standard output
void dialog_reset(); // no scan code pending (a fresh start, for tests)

// A reader without a user (the packer's check) sees each dialog as it is
// put on the screen, its window and lines; nullptr: none.
using dialog_hook = void (*)(const window* win);
void set_dialog_hook(dialog_hook hook);

void show_and_wait(window* win);
// The same, but the key is the caller's (Esc ends nothing): its character
// code, 0 for an extended key.
uint8_t show_and_take(window* win);
void press_any_key();
void wait_for_esc(window* win);
void retry_or_abort(window* win);
int ask_yes_no(window* win);
[[noreturn]] void abort_install();
void prompt_line(const char* prompt, char* buffer, int width);

int pick_list(const char* const* entries, int top, int left, int bottom, int right, int last, int initial);
int pick_list_boxed(const char* const* entries, int top, int left, int bottom, int right, int last, int initial);
