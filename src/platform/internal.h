// internal.h - what the pieces of the PC tell each other; not for the DOS program.
#pragma once
#include <cstdint>
#include "platform/machine.h"

void bios_reset(int mode);        // power-on state of screen and keyboard, in that mode
void bios_clear_keys();           // drop typed-ahead keys
bool bios_keys_empty();
void dos_break_check();           // runs the program's break handler if a break is pending
bool dos_break_pending();
const front_end& machine_front();
void machine_note_bell();         // count a bell and tell the front end
void machine_note_error_text(const char* text, size_t n);
