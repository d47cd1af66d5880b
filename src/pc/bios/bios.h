// bios.h - the video and keyboard BIOS of the PC under the installer.
// Video memory is 80x25 cells of character (code page 437) and attribute; the
// front ends draw it.  Keys are BIOS keys: scan code high, character low.
#pragma once
#include <cstddef>
#include <cstdint>

enum { SCREEN_ROWS = 25, SCREEN_COLS = 80, VIDEO_BYTES = SCREEN_ROWS * SCREEN_COLS * 2 };
enum : uint16_t { VIDEO_MONO_SEG = 0xB000, VIDEO_COLOR_SEG = 0xB800 };

// ---- Video (int 10h) -------------------------------------------------------
int bios_get_mode();                       // function 0Fh
void bios_set_mode(int mode);              // function 00h: clears the screen
void bios_set_cursor(int row, int col);    // function 02h, page 0
void bios_get_cursor(int* row, int* col);  // function 03h
void bios_set_cursor_shape(uint16_t shape);// function 01h (start<<8 | end)
uint16_t bios_get_cursor_shape();
// Function 06h: scroll the rectangle up; 0 lines blanks it.
void bios_scroll_up(int lines, int top, int left, int bottom, int right, uint8_t attr);
void bios_write_char_attr(uint8_t ch, uint8_t attr, int count); // function 09h
uint16_t bios_read_char_attr();            // function 08h: attr<<8 | char
void bios_tty(uint8_t ch);                 // function 0Eh: teletype output, whole screen
// Direct access to video memory at segment:offset.
void video_write(uint16_t seg, unsigned offset, const void* src, size_t count);
void video_read(uint16_t seg, unsigned offset, void* dst, size_t count);
const uint8_t* video_memory();             // VIDEO_BYTES bytes, for the front ends
// Status port 3DAh: bit 3 set during vertical retrace.
uint8_t bios_read_status_port();

// ---- Keyboard (int 16h) ------------------------------------------------------
uint16_t bios_read_key();    // function 00h: waits for a key
bool bios_key_waiting();     // function 01h
unsigned long bios_key_reads();  // function 00h calls so far: a batch file tells by it that it waited

// ---- For the machine's builders -----------------------------------------------
void bios_reset(int mode);        // power-on state of screen and keyboard, in that mode
void bios_clear_keys();           // drop typed-ahead keys
bool bios_keys_empty();
void machine_set_colour(bool colour);  // start-up video mode 3 (colour) or 7
