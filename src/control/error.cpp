// error.cpp - the program's reports: fatal and syntax errors in the error
// window, out of memory, the pending critical error and its text, and the
// drive queries.  Messages are composed in full and shown literally.
#include "control/error.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "control/session.h"
#include "dos.h"
#include "machine.h"
#include "script/source.h"
#include "ui/dialog.h"
#include "ui/screen.h"

namespace {

enum { DRIVES = 100, CRIT_LAST = 12 };

// Critical error codes 0-12: the message and the class word.
struct crit_entry {
  const char* text;
  unsigned cls;
};
const crit_entry crit_table[CRIT_LAST + 1] = {
    {"Attempt to write on protected diskette", 0x25},
    {"Unknown unit", 0x10},
    {"Drive not ready", 0x25},
    {"Unknown command", 0x10},
    {"Disk data error", 0x24},
    {"Bad request structure length", 0x10},
    {"Seek error", 0x25},
    {"Unknown media type", 0x25},
    {"Sector not found", 0x25},
    {"Printer out of paper", 0x29},
    {"Write fault", 0x25},
    {"Read fault", 0x25},
    {"General failure", 0x25},
};

struct error_state {
  uint8_t state = 0;        // 1 = a critical error is pending
  uint16_t number = 0;      // 83 while one is pending
  uint16_t devinfo = 0;     // bit 15 set: not a disk; low byte: drive (0 = A)
  uint8_t code = 0;         // critical error code
  std::string text;         // the last text error_text gave
  uint8_t drives[DRIVES];   // the drive table
  unsigned fail_at = 0;     // s_calloc test hook: calls left until one fails
  report_hook hook = nullptr;  // told of each report before the error window
};
error_state es;

// A vprintf: the format is checked where the callers of fatal write it.
__attribute__((format(printf, 1, 0))) std::string vformat(const char* format, va_list ap) {
  va_list again;
  va_copy(again, ap);
  int n = std::vsnprintf(nullptr, 0, format, ap);
  std::string s;
  if (n > 0) {
    s.resize(size_t(n) + 1);
    std::vsnprintf(s.data(), s.size(), format, again);
    s.resize(size_t(n));
  }
  va_end(again);
  return s;
}

// The error window with one literal line, Esc, the end.
[[noreturn]] void report(const std::string& message) {
  if (es.hook) es.hook(line_number(), message.c_str());
  machine_log(("end: " + message).c_str());
  if (!err_win) {
    // Before the screen exists there is only the error stream.
    dos_puts(2, message.c_str());
    dos_puts(2, "\n");
    terminate();
  }
  wclear(err_win);
  wputs(err_win, "%s", message.c_str());
  wait_for_esc(err_win);
  terminate();
}

std::string syntax_line(const char* text, const char* sentence) {
  return "Line: " + std::to_string(line_number()) + " Syntax Error: \"" + (text ? text : "") +
         "\" " + sentence;
}

void disk_figures(char letter, dos_diskfree* df) {
  char up = (letter >= 'a' && letter <= 'z') ? char(letter - 'a' + 'A') : letter;
  df->sectors_per_cluster = 0xFFFF;
  // Drive 0 is the default drive: a character below 'A' must not reach it.
  if (up >= 'A' && up <= 'Z') dos_getdiskfree(up - 0x40, df);
  if (df->sectors_per_cluster == 0xFFFF) fatal("Unable to determine disk size");
}

// Three 16-bit figures multiplied; kept at the 32-bit maximum rather than wrapped.
uint32_t product(uint32_t a, uint32_t b, uint32_t c) {
  uint64_t v = uint64_t(a) * b * c;
  return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(v);
}

}  // namespace

void set_report_hook(report_hook hook) { es.hook = hook; }

void fatal(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string message = vformat(format, ap);
  va_end(ap);
  report(message);
}

void fatal_console(const char* text) {
  machine_log((std::string("end: fatal error: ") + (text ? text : "")).c_str());
  dos_puts(2, "\n\n\n\nFATAL ERROR: ");
  dos_puts(2, text ? text : "");
  dos_puts(2, "\n\n");
  press_any_key();
  terminate();
}

void syntax_expected(const char* text) { report(syntax_line(text, "expected but not found")); }
void syntax_unexpected(const char* text) { report(syntax_line(text, "was not expected")); }

const char* error_text(unsigned* cls) {
  if (es.state == 0) {
    es.number = 0;
    if (cls) *cls = 0;
    return nullptr;
  }
  const crit_entry& e = crit_table[es.code > CRIT_LAST ? int(CRIT_LAST) : int(es.code)];
  if (es.devinfo & 0x8000) {
    es.text = std::string("Device Error: ") + e.text;
  } else {
    es.text = std::string("Disk Error on Drive ") + char('A' + (es.devinfo & 0x0F)) + ": " + e.text;
  }
  es.state = 0;
  es.number = 0;
  if (cls) *cls = e.cls;
  return es.text.c_str();
}

void error_record(unsigned code, unsigned devinfo) {
  es.state = 1;
  es.number = 83;
  es.devinfo = uint16_t(devinfo);
  es.code = uint8_t(code);
}

bool file_exists(const char* path, bool* absent) {
  if (absent) *absent = false;
  for (;;) {
    int h = dos_open(path, DOS_RDONLY);
    if (h >= 0) {
      while (dos_close(h) != 0) {
        const char* t = error_text();
        wputs(retry_win, "%s", t ? t : " ");
        wputs(retry_win, "Unable to close file: %s", path);
        retry_or_abort(retry_win);
      }
      return true;
    }
    if (absent) *absent = dos_errno == 2 || dos_errno == 3;  // file not found, path not found
    unsigned cls;
    const char* t = error_text(&cls);
    if (!((cls & ERR_RETRYABLE) && (cls & ERR_HARDWARE))) return false;
    wputs(retry_win, "%s", t);
    wputs(retry_win, "Unable to determine if file exists: %s", path);
    retry_or_abort(retry_win);
  }
}

void s_calloc_fail_at(unsigned n) { es.fail_at = n; }

void* s_calloc(size_t count, size_t size, const char* tag) {
  void* p = nullptr;
  bool fail = es.fail_at && --es.fail_at == 0;
  if (!fail && (size == 0 || count <= SIZE_MAX / size)) {
    size_t n = count * size;
    p = std::calloc(n ? n : 1, 1);  // an empty block is still a block
  }
  if (p) return p;
  machine_log((std::string("end: out of memory in s_calloc, caller: ") + (tag ? tag : "")).c_str());
  dos_puts(2, "FATAL ERROR: Out of memory in s_calloc, caller: ");
  dos_puts(2, tag ? tag : "");
  dos_puts(2, "\n");
  dos_puts(2, "Press any key to continue ...");
  get_key();
  video_restore();
  terminate();
}

const uint8_t* drive_table() {
  int current = dos_getdrive();
  for (int d = 0; d < DRIVES; d++) {
    dos_setdrive(d);
    es.drives[d] = dos_getdrive() == d ? 1 : 0;
  }
  dos_setdrive(current);
  return es.drives;
}

uint32_t disk_size(char letter) {
  dos_diskfree df;
  disk_figures(letter, &df);
  return product(df.total_clusters, df.bytes_per_sector, df.sectors_per_cluster);
}

uint32_t disk_free(char letter) {
  dos_diskfree df;
  disk_figures(letter, &df);
  return product(df.avail_clusters, df.bytes_per_sector, df.sectors_per_cluster);
}
