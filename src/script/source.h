// source.h - the character source over INSTALL.DAT (and the start-up files):
// block buffer, pushback stack, line counter, comments.
#pragma once
#include <cstddef>
#include <cstdint>
#include "project.h"

enum { SRC_EOF = -1 };

int open_script(project* p);     // never fails: asks for the disk until it opens
void reset_source();             // empty buffers, line counter 0
void init_source();              // as reset_source, line counter 1, script not found yet
int raw_getc(int handle);
int script_getc(int handle, int comments);
int unreadch(int c);
// Up to max characters for which ok[c] holds, as script_getc(handle, 1)
// would hand them out one by one, taken from the block at once: only while
// nothing is pushed back and only plain ones (no line feed, no '/' that
// may open a comment, no Ctrl-Z), never reading a block.  Returns how
// many went to out; script_getc goes on from there.
size_t script_take_run(const bool ok[256], char* out, size_t max);
int peekch(int handle);
void skip_white(int handle);
int get_nonblank(int handle);
void skip_comment(int handle);
uint32_t script_tell(int handle);
int line_number();
void set_line_number(int n);
bool is_blank(int c);
const char* script_path_text();  // where INSTALL.DAT was found
