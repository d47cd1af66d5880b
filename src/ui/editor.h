// editor.h - the one-line field editor.
#pragma once
#include <cstdint>

// Field kinds: 0 printable, 1 digits, 2 file-name characters, 3 letters and
// digits, 4 letters, 5 hexadecimal digits.
int edit_field(int row, int col, int width, char fill, char* text, int kind, uint8_t attr);
int field_char_ok(int kind, int c);
void editor_reset();  // insert mode on again
