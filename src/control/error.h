// error.h - the program's error reports: fatal errors, syntax errors, out of
// memory, the pending critical error, and the drive queries.
#pragma once
#include <cstddef>
#include <cstdint>

// Class word bits of a critical error.
enum : unsigned { ERR_RETRYABLE = 0x01, ERR_HARDWARE = 0x20 };

// Formats the message into err_win, waits for Esc, terminates.
[[noreturn]] void fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes "FATAL ERROR: text" on the error stream, waits for a key, terminates.
[[noreturn]] void fatal_console(const char* text);
// The two syntax messages with the script's current line number.
[[noreturn]] void syntax_expected(const char* text);
[[noreturn]] void syntax_unexpected(const char* text);
// Text of the pending critical error, or nullptr; stores its class word
// (0 when nothing is pending) and clears it.  The text lasts until the next call.
const char* error_text(unsigned* cls = nullptr);
// Records a critical error, as crit_handler does.
void error_record(unsigned code, unsigned devinfo);
// True when the path opens for reading; asks Retry/Abort on retryable disk errors.
// absent, when given, tells whether a false meant that DOS found no such file
// or directory (rather than an entry it could not open).
bool file_exists(const char* path, bool* absent = nullptr);
// Zero-filled count*size bytes; reports the tag and terminates when memory is out.
void* s_calloc(size_t count, size_t size, const char* tag);
// 100 flags, one per drive number (0 = A): 1 when the drive exists.
const uint8_t* drive_table();
uint32_t disk_size(char letter);
uint32_t disk_free(char letter);
// A reader of the script without a user (the packer's check) is told of the
// fatal and syntax reports: the hook gets the script's current line and the
// message; when it returns, the report goes on to the error window as
// without it.  nullptr: none.
using report_hook = void (*)(int line, const char* message);
void set_report_hook(report_hook hook);
// Test hook: the next n-th s_calloc call fails (0 = never).
void s_calloc_fail_at(unsigned n);
