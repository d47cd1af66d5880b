// infile.cpp - input files on the distribution disk: plain files, library
// files and single compressed files, and the member headers that describe
// what a library holds.
//
// Library format: members back to back, no file header, no trailer.  Each
// member is a 54-byte text header and then stored_size data bytes:
//   offset  0  8 hex digits   date_time (DOS date high, time low)
//   offset  8  8 hex digits   stored_size
//   offset 16  8 hex digits   size (expanded)
//   offset 24  4 hex digits   stored_crc
//   offset 28  4 hex digits   crc (expanded)
//   offset 32  2 digits       method: 1 stored, 2 compressed, 9 stored
//   offset 34  name, at most 14 characters, padded with blanks or NULs
// Any other method (a short read at the end leaves zeros) ends the members.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "control/error.h"
#include "expand/fileops.h"
#include "install/install.h"
#include "dos.h"
#include "ui/dialog.h"
#include "ui/screen.h"

namespace {

enum { HEADER = 54, NAME_AT = 34, NAME_MAX = 14 };

std::string open_in_path;  // s_open_in's input name, kept so that each file reuses it

// The pending error's text, or a blank line, then the message; Retry/Abort.
void ask_retry(const std::string& message) {
  const char* text = error_text();
  wputs(retry_win, "%s", text ? text : "");
  wputs(retry_win, "%s", message.c_str());
  retry_or_abort(retry_win);
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A field of exactly len hex digits; false when any other character is there.
bool hex_field(const char* s, int len, uint32_t* out) {
  uint32_t v = 0;
  for (int i = 0; i < len; i++) {
    int d = hex_digit(s[i]);
    if (d < 0) return false;
    v = v << 4 | uint32_t(d);
  }
  *out = v;
  return true;
}

// The two-digit method; a blank may stand for a leading zero.
bool method_field(const char* s, int* out) {
  char hi = s[0] == ' ' ? '0' : s[0];
  if (hi < '0' || hi > '9' || s[1] < '0' || s[1] > '9') return false;
  *out = (hi - '0') * 10 + (s[1] - '0');
  return true;
}

bool is_method(int m) { return m == 1 || m == 2 || m == 9; }

}  // namespace

void h_read(int handle, member_header* h) {
  char buf[HEADER + 1] = {};
  s_read(buf, HEADER, handle);
  *h = member_header{};
  h->name = static_cast<char*>(s_calloc(NAME_MAX + 1, 1, "h_read"));
  uint32_t dt, stored, size, scrc, crc;
  int method;
  if (!hex_field(buf, 8, &dt) || !hex_field(buf + 8, 8, &stored) || !hex_field(buf + 16, 8, &size) ||
      !hex_field(buf + 24, 4, &scrc) || !hex_field(buf + 28, 4, &crc) || !method_field(buf + 32, &method))
    return;  // not a header: method 0 ends the scan
  h->date_time = dt;
  h->stored_size = stored;
  h->size = size;
  h->stored_crc = uint16_t(scrc);
  h->crc = uint16_t(crc);
  h->method = method;
  // The name runs to the first blank or NUL.  One too long for a DOS name
  // can name no member, so it is left empty and matches nothing.
  const char* s = buf + NAME_AT;
  while (*s == ' ') s++;
  size_t n = strcspn(s, " \t\r\n");
  if (n <= NAME_MAX) memcpy(h->name, s, n);
}

void lib_locate(project* p, file_rec* chain, int handle, const char* libname) {
  uint64_t length = uint64_t(s_seek(handle, 0, DOS_SEEK_END));
  if (length == 0) fatal("This library file has a length of 0");
  s_seek(handle, 0, DOS_SEEK_SET);
  for (uint64_t at = 0;;) {
    member_header h;
    h_read(handle, &h);
    if (!is_method(h.method)) {
      free(h.name);
      break;
    }
    for (file_rec* r = chain; r; r = r->next) {
      if (strcasecmp(r->name, h.name) != 0) continue;
      r->stored_size = h.stored_size;
      r->size = h.size;
      r->method = uint8_t(h.method);
      // The header decides how the data is stored.
      if (h.method == 2)
        r->flags |= FR_DECOMPRESS;
      else
        r->flags &= uint8_t(~FR_DECOMPRESS);
      r->stored_crc = h.stored_crc;
      r->crc = h.crc;
      r->date_time = h.date_time;
      r->in_pos = uint32_t(at + HEADER);
      break;
    }
    free(h.name);
    uint64_t next = at + HEADER + h.stored_size;
    if (next >= length) break;  // no room for another header
    s_seek(handle, long(next), DOS_SEEK_SET);
    at = next;
  }
  for (file_rec* r = chain; r; r = r->next) {
    if (r->in_pos == 0)
      fatal("File \"%s\" expected but not found in library: %s", r->name, input_path(p, libname).c_str());
    if (file_kind(r->flags) == KIND_PLAIN) break;
  }
}

void input_path_to(const project* p, const char* name, std::string* out) {
  if (*name == '\\') name++;  // a library's directory always begins with one
  out->assign(1, p->in_drive);
  *out += ":\\";
  *out += name;
}

std::string input_path(const project* p, const char* name) {
  std::string s;
  input_path_to(p, name, &s);
  return s;
}

int s_open_in(project* p, disk_rec* d, file_rec* entry, int in_handle) {
  std::string& path = open_in_path;
  input_path_to(p, entry->name, &path);
  check_in_disk(p, d);
  int kind = file_kind(entry->flags);
  if (kind == KIND_MEMBER) {
    s_seek(in_handle, long(entry->in_pos), DOS_SEEK_SET);
    return in_handle;
  }
  int h;
  while ((h = dos_open(path.c_str(), DOS_RDONLY)) < 0) ask_retry("Unable to open input file: " + path);
  if (kind == KIND_LIBRARY) {
    lib_locate(p, entry->members, h, entry->name);
  } else if (entry->flags & FR_DECOMPRESS) {
    file_rec* next = entry->next;
    entry->next = nullptr;  // a one-record chain: the file holds one member of its name
    lib_locate(p, entry, h, entry->name);
    entry->next = next;
    s_seek(h, long(entry->in_pos), DOS_SEEK_SET);
  } else {
    while ((entry->date_time = get_ftime(h)) == 0)
      ask_retry("WARNING: Unable to read file date/time information: " + path);
    entry->size = entry->stored_size = uint32_t(s_seek(h, 0, DOS_SEEK_END));
    s_seek(h, 0, DOS_SEEK_SET);
    entry->in_pos = 0;
  }
  return h;
}
