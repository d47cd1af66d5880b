// fileops.cpp - file operations that never hand a failure back: a failed DOS
// request is reported, Retry tries it again and Abort ends the installation.
#include "expand/fileops.h"

#include <cstring>
#include <string>

#include "control/error.h"
#include "dos.h"
#include "ui/dialog.h"
#include "ui/screen.h"

namespace {

// Puts the pending error's text above the message and asks Retry/Abort.
// blank_line: an empty line stands for the text when nothing is pending.
void report(window* win, bool blank_line, const char* message) {
  const char* text = error_text();
  if (text)
    wputs(win, "%s", text);
  else if (blank_line)
    wputs(win, "%s", "");
  wputs(win, "%s", message);
  retry_or_abort(win);
}

// Copies text into a result buffer of size bytes, cut to fit.
void put(char* out, size_t size, const std::string& text) {
  if (!out || size == 0) return;
  size_t n = text.size() < size - 1 ? text.size() : size - 1;
  memcpy(out, text.data(), n);
  out[n] = '\0';
}

bool is_sep(char c) { return c == '\\' || c == '/'; }

}  // namespace

int s_open(const char* path, unsigned flags) {
  for (;;) {
    int h = dos_open(path, flags);
    if (h >= 0) return h;
    std::string message = std::string("Unable to open file: ") + path;
    report(retry_win, true, message.c_str());
  }
}

long s_read(void* buf, unsigned count, int handle) {
  for (;;) {
    long n = dos_read(handle, buf, count);
    if (n >= 0) return n;
    report(retry_win, false, "Unable to read file");
  }
}

long s_write(const void* buf, unsigned count, int handle) {
  for (;;) {
    long n = dos_write(handle, buf, count);
    if (n >= 0) return n;
    report(err_win, false, "Unable to write file");
  }
}

void s_close(int handle) {
  while (dos_close(handle) != 0) report(retry_win, false, "Unable to close file");
}

long s_seek(int handle, long offset, int origin) {
  for (;;) {
    long pos = dos_seek(handle, offset, origin);
    if (pos >= 0) return pos;
    report(retry_win, false, "Unable to seek to proper file position: s_seek");
  }
}

long file_size(const char* path) {
  dos_find f;
  // Attribute 0 finds ordinary files only; a directory never counts.
  for (int r = dos_findfirst(path, 0, &f); r == 0; r = dos_findnext(&f))
    if (!(f.attrib & (DOS_ATTR_DIR | DOS_ATTR_LABEL))) return long(f.size);
  return -1;
}

void split_path(const char* path, char* drive, char* dir, char* base, char* ext, size_t size) {
  std::string rest = path ? path : "";
  std::string d, directory, name, extension;
  if (rest.size() >= 2 && rest[1] == ':') {
    d = rest.substr(0, 1);
    rest.erase(0, 2);
  }
  size_t cut = rest.find_last_of("\\/");
  if (cut != std::string::npos) {
    directory = rest.substr(0, cut + 1);
    rest.erase(0, cut + 1);
  }
  // "." and ".." are names, not extensions.
  bool dots_only = rest.find_first_not_of('.') == std::string::npos;
  size_t dot = rest.find_last_of('.');
  if (dot != std::string::npos && !dots_only) {
    name = rest.substr(0, dot);
    extension = rest.substr(dot + 1);
  } else {
    name = rest;
  }
  if (!dots_only && name.size() > 1 && name.back() == '.') name.pop_back();
  if (!directory.empty()) {
    if (!is_sep(directory.front())) directory = "\\" + directory;
    if (!is_sep(directory.back())) directory += '\\';
  }
  put(drive, size, d);
  put(dir, size, directory);
  put(base, size, name);
  put(ext, size, extension);
}

uint32_t get_ftime(int handle) {
  uint16_t date = 0, time = 0;
  if (dos_getftime(handle, &date, &time) != 0) return 0;
  return uint32_t(date) << 16 | time;
}

int set_ftime(int handle, uint16_t time, uint16_t date) {
  return dos_setftime(handle, date, time) == 0 ? 0 : -1;
}
