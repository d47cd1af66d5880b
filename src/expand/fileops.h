// fileops.h - file operations that ask Retry/Abort instead of failing, and
// the plain helpers for names, sizes and dates.
#pragma once
#include <cstddef>
#include <cstdint>

int s_open(const char* path, unsigned flags);
long s_read(void* buf, unsigned count, int handle);
long s_write(const void* buf, unsigned count, int handle);
void s_close(int handle);
long s_seek(int handle, long offset, int origin);

long file_size(const char* path);   // -1 when no ordinary file matches
// Splits into drive letter, directory (\...\), base name and extension; any
// result may be nullptr.  Each buffer holds at least size bytes.
void split_path(const char* path, char* drive, char* dir, char* base, char* ext, size_t size);
uint32_t get_ftime(int handle);     // date<<16 | time, 0 when refused
int set_ftime(int handle, uint16_t time, uint16_t date);
