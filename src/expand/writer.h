// writer.h - the output writer that empties the RAM buffer.
#pragma once
#include "project.h"

void flushram(project* p, file_rec* head);
// Expands the entry's TEMP.$$$ into its output file; true when the file was
// made from nothing but these bytes (not added to a file that was there).
bool expand_file(project* p, file_rec* entry);
void lz_write(project* p, int handle, const void* buf, unsigned count);
void writer_reset();   // no output file open
// A key typed during the work is read; Esc asks "Abort the installation (Y/N)?".
void esc_poll();
