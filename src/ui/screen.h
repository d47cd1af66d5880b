// screen.h - the screen and window layer: viewport output, positioned
// output, frames, the screen-save stack and windows.
#pragma once
#include <cstdint>
#include "window.h"

void video_init();
void video_restore();

int set_viewport(int top, int left, int bottom, int right);  // 1, or 0 when empty
void get_viewport(int* top, int* left, int* bottom, int* right);
void vclear();
void vscroll(int lines, int top, int left, int bottom, int right);
int vputc(int c);
void vputs(const char* text);

void vputs_at(int row, int col, const char* text, uint8_t attr);
void vputc_at(int row, int col, int c, uint8_t attr);
void draw_box(int top, int left, int bottom, int right, int style, uint8_t attr);

void set_cursor(int row, int col);
void get_cursor(int* row, int* col);
void set_cursor_shape(uint16_t shape);
uint16_t get_cursor_shape();
void cursor_hide();   // AAAAh
void cursor_line();   // 0607h
void cursor_block();  // 0007h
uint8_t set_text_attr(uint8_t a);  // returns the previous attribute
uint8_t get_text_attr();
int startup_mode();   // video mode found at start-up
uint16_t video_segment();

void screen_write(uint16_t seg, unsigned offset, const void* src, unsigned count);
void screen_read(uint16_t seg, unsigned offset, void* dst, unsigned count);

void scr_push(int top, int left, int bottom, int right);
void scr_pop();
int scr_depth();

window* set_window(int row, int col, uint8_t attr, int style, const char* title);
void wputs(window* win, const char* format, ...) __attribute__((format(printf, 2, 3)));
void wclear(window* win);
void put_window(window* win);
