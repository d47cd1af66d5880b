// disk.cpp - the @DEFINEDISK blocks: a disk record per block and a file
// record per selected @FILE statement, with output names and working-disk
// labels, read during the compile pass.
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "compile/compile.h"
#include "control/error.h"
#include "expand/fileops.h"
#include "install/install.h"
#include "script/source.h"
#include "script/token.h"
#include "text.h"

enum { OUT_NAME_MAX = 500 };  // an output name must stay shorter than this

static struct {
  bool in_library;       // between @BEGINLIB and @ENDLIB
  char* pending_label;   // label of something not installed, for the next output taken
} ds;

void disk_reset() {
  ds.in_library = false;
  ds.pending_label = nullptr;
}


// True when nothing but blanks is left of the script.
static bool at_end(int handle) {
  skip_white(handle);
  return peekch(handle) == SRC_EOF;
}

static char* copy_text(const std::string& s, const char* tag) {
  char* t = static_cast<char*>(s_calloc(s.size() + 1, 1, tag));
  memcpy(t, s.data(), s.size());
  return t;
}

// Directory, base name and extension (without its dot) of a name.
struct name_parts {
  std::string dir, base, ext;
};

static name_parts split_name(const char* name) {
  size_t size = strlen(name) + 2;
  std::vector<char> drive(size), dir(size), base(size), ext(size);
  split_path(name, drive.data(), dir.data(), base.data(), ext.data(), size);
  name_parts parts{dir.data(), base.data(), ext.data()};
  if (!parts.ext.empty() && parts.ext[0] == '.') parts.ext.erase(0, 1);
  return parts;
}

// ---- Output names ------------------------------------------------------------

// Characters that an output name is made of (besides the backslash and '*').
static bool out_char(int c) {
  if (c < 0 || c > 0x7F) return false;
  return isalnum(c) || strchr("$&#!%'`(){}_.", c);
}

// '@' in an output name: only @@ is allowed there.
static void out_keyword(int handle) {
  unreadch('@');
  if (get_token(handle) != T_AT) syntax_unexpected(token_text());
}

// A quoted label and its colon; returns the label, or nullptr at the end of the script.
static char* out_label(int handle, project* p) {
  unreadch('"');
  char* label = get_str(handle, p);
  if (label) expect_text(handle, ":");
  return label;
}

void parse_out(int handle, project* p, file_rec* f) {
  f->out_label = ds.pending_label;  // a carried label, unless the clause has its own
  ds.pending_label = nullptr;
  skip_white(handle);
  std::string name;
  for (;;) {
    int c = script_getc(handle, 1);
    if (c >= 0 && c <= 0x7F) c = toupper(c);
    if (out_char(c)) {
      name += char(c);
    } else if (c == '\\') {
      if (!name.empty() && name.back() != '\\') name += '\\';
    } else if (c == '*') {
      name_parts in = split_name(f->name);
      name += (!name.empty() && name.back() == '.') ? in.ext : in.base;
    } else if (c == '@') {
      out_keyword(handle);
      name += '@';
    } else if (c == '"') {
      char* label = out_label(handle, p);
      if (!label) return;
      f->out_label = label;
      name.clear();
    } else if (c == SRC_EOF) {
      unreadch(c);
      return;  // the statement reader reports the end of the script
    } else {
      break;
    }
    if (name.size() >= OUT_NAME_MAX) fatal("%s", "String to long: parse_out");
  }
  f->out_name = copy_text(name, "parse_out");
}

void skip_out(int handle, project* p) {
  ds.pending_label = nullptr;
  skip_white(handle);
  for (;;) {
    int c = script_getc(handle, 1);
    if (out_char(c) || c == '\\' || c == '*' || c == ':') continue;
    if (c == '@') {
      out_keyword(handle);
    } else if (c == '"') {
      char* label = out_label(handle, p);
      if (!label) return;
      ds.pending_label = label;
    } else {
      if (c == SRC_EOF) unreadch(c);
      return;
    }
  }
}

// ---- @FILE ---------------------------------------------------------------------

// Capacity above which a conditional output clause is taken, or 0 for none.
static uint32_t out_threshold(int tok) {
  switch (tok) {
    case T_OUT128K: return 131072;
    case T_OUT360K: return 368640;
    case T_OUT512K: return 524288;
    case T_OUT720K: return 737280;
    case T_OUT1M: return 1024000;
    case T_OUT1440K: return 1474560;
    case T_OUT5M: return 5120000;
    case T_OUT10M: return 10240000;
    case T_OUT20M: return 20480000;
    case T_OUT30M: return 30720000;
    default: return 0;
  }
}

// @OUTABS: a path of the form d:\... ; @OUTDRIVE and @OUTDRIVE2 stand for
// the output drive letter.
static void parse_outabs(int handle, project* p, file_rec* f) {
  skip_white(handle);
  if (peekch(handle) == '@') {
    int tok = get_token(handle);
    if (tok != T_OUTDRIVE && tok != T_OUTDRIVE2) syntax_unexpected(token_text());
    if (!p->out_drive) fatal("%s", "@OUTDRIVE is not defined: get_file");
    unreadch(p->out_drive);
  }
  if (at_end(handle)) syntax_expected("output filename");
  char* path = get_fname(handle);
  if (!path || !*path) syntax_expected("output filename");
  upper_in_place(path);
  if (!isalpha(static_cast<unsigned char>(path[0])) || path[1] != ':' || path[2] != '\\')
    syntax_expected("output path");
  f->out_name = path;
  f->flags |= FR_ABSOLUTE;
}

// The clauses a file statement was given that decide whether it is installed.
struct file_choice {
  char* groups;      // @GROUP letters, or nullptr
  bool has_option;   // an @OPTION was given
  uint16_t option;   // its number
};

static bool option_chosen(const project* p, uint16_t number) {
  for (const option_node* o = p->options; o; o = o->next)
    if (o->number == number) return true;
  return false;
}

static bool selected(const project* p, const file_choice& fc) {
  if (fc.groups) {
    if (!p->groups) return false;
    bool any = false;
    for (const char* g = fc.groups; *g && !any; g++) any = strchr(p->groups, *g) != nullptr;
    return any && (!fc.has_option || option_chosen(p, fc.option));
  }
  return !fc.has_option || option_chosen(p, fc.option);
}

// Reads one clause; returns false at the keyword that ends the statement.
static bool read_clause(int handle, project* p, file_rec* f, file_choice& fc) {
  bool member = file_kind(f->flags) == KIND_MEMBER;
  int tok = get_token(handle);
  switch (tok) {
    case T_FILE: case T_ENDDISK: case T_BEGINLIB: case T_ENDLIB:
      unget_token(tok);
      return false;
    case T_CRC: {
      uint16_t crc = get_number(handle);
      if (member) break;  // the member header carries the CRCs
      if (crc == 0) syntax_expected("CRC number");
      f->crc = f->stored_crc = crc;
      f->flags |= FR_CHECK_CRC;
      break;
    }
    case T_SIZE: {
      uint32_t size = get_long(handle);
      if (size == 0) syntax_expected("a file size");
      f->size = f->stored_size = size;
      break;
    }
    case T_GROUP:
      fc.groups = get_text(handle);
      if (!fc.groups) syntax_expected("group letter(s)");
      upper_in_place(fc.groups);
      break;
    case T_OPTION:
      fc.option = uint16_t(get_long(handle));
      fc.has_option = true;
      break;
    case T_DECOMPRESS:
      if (!member) f->flags |= FR_DECOMPRESS;
      break;
    case T_SETMACRO: {
      expect_text(handle, "=");
      char* text = get_str(handle, p);
      if (!text) syntax_expected("macro substitution text");
      upper_in_place(text);
      break;
    }
    case T_OUT: case T_OUT0K:
      parse_out(handle, p, f);
      break;
    case T_APPENDTO:
      f->flags |= FR_APPEND;
      parse_out(handle, p, f);
      break;
    case T_OUTABS:
      parse_outabs(handle, p, f);
      break;
    default:
      if (!out_threshold(tok)) syntax_unexpected(token_text());
      if (given_answers && given_answers->capacity) given_answers->capacity(out_threshold(tok));
      if (p->out_size > out_threshold(tok)) parse_out(handle, p, f);
      else skip_out(handle, p);
      break;
  }
  return true;
}

file_rec* get_file(int handle, project* p) {
  auto* f = static_cast<file_rec*>(s_calloc(1, sizeof(file_rec), "get_file"));
  f->line = uint16_t(token_line());
  if (at_end(handle)) syntax_expected("a file name");
  f->name = get_fname(handle);
  upper_in_place(f->name);
  f->flags = ds.in_library ? uint8_t(KIND_MEMBER) | uint8_t(FR_CHECK_CRC) : uint8_t(KIND_PLAIN);

  file_choice fc{nullptr, false, 0};
  while (read_clause(handle, p, f, fc)) {
  }
  // No output name, or an empty one: the file keeps its input name.
  if (!f->out_name || !*f->out_name) {
    f->out_name = static_cast<char*>(s_calloc(strlen(f->name) + 1, 1, "get_file 2"));
    strcpy(f->out_name, f->name);
  }
  bool chosen = selected(p, fc);
  if (given_answers && given_answers->file) given_answers->file(f, chosen);
  if (chosen) return f;
  if (f->out_label) ds.pending_label = f->out_label;
  return nullptr;
}

// ---- @DEFINEDISK -------------------------------------------------------------------

// The chain being built for one disk.
struct disk_chain {
  disk_rec* disk;
  file_rec* last;     // last record chained
  file_rec* library;  // the open library record
};

static void chain(disk_chain& c, file_rec* f) {
  if (ds.in_library && c.last == c.library) c.library->members = f;
  else if (!c.disk->files) c.disk->files = f;
  else c.last->next = f;
  c.last = f;
}

// @BEGINLIB: the library record; DATA names the library file DATA.LIF.
static void begin_library(int handle, disk_chain& c) {
  if (ds.in_library) syntax_unexpected("@BeginLib");
  auto* lib = static_cast<file_rec*>(s_calloc(1, sizeof(file_rec), "get_disk"));
  lib->flags = uint8_t(KIND_LIBRARY) | uint8_t(FR_CHECK_CRC);
  lib->line = uint16_t(token_line());
  if (at_end(handle)) syntax_expected("a library filename");
  char* name = get_fname(handle);
  upper_in_place(name);
  name_parts parts = split_name(name);
  std::string stored = parts.dir + parts.base + "." + (parts.ext.empty() ? "LIF" : parts.ext);
  lib->name = copy_text(stored, "get_disk 2");
  chain(c, lib);
  c.library = lib;
  ds.in_library = true;
}

void get_disk(int handle, project* p) {
  auto* d = static_cast<disk_rec*>(s_calloc(1, sizeof(disk_rec), "get_disk disk"));
  d->line = uint16_t(token_line());
  disk_rec** at = &p->disks;
  while (*at) at = &(*at)->next;
  *at = d;

  disk_chain c{d, nullptr, nullptr};
  bool saw_file = false;
  for (;;) {
    int tok = get_token(handle);
    switch (tok) {
      case T_LABEL:
        expect_text(handle, "=");
        d->label = get_str(handle, p);
        if (!d->label) syntax_expected("a disk label");
        break;
      case T_FILE:
        saw_file = true;
        if (file_rec* f = get_file(handle, p)) chain(c, f);
        break;
      case T_BEGINLIB:
        begin_library(handle, c);
        break;
      case T_ENDLIB:
        if (!ds.in_library) syntax_unexpected("@EndLib");
        c.last = c.library;
        ds.in_library = false;
        break;
      case T_ENDDISK:
        if (!saw_file) syntax_expected("@File");
        if (ds.in_library) syntax_expected("@EndLib");
        return;
      default:
        syntax_unexpected(token_text());
    }
  }
}
