// outfile.cpp - output files: where an entry's bytes go, creating, reopening
// or appending, TEMP.$$$ for compressed data, and the missing directories.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "control/error.h"
#include "expand/fileops.h"
#include "install/install.h"
#include "dos.h"
#include "machine.h"
#include "ui/dialog.h"
#include "ui/screen.h"

namespace {

enum { DIR_MAX = 199, LEVELS_MAX = 15 };

// The working disk make_dirs is making directories on ("" for a fixed disk),
// for the undo record.
std::string dirs_disk;
std::string open_path;  // open_out's output name, kept so that each file reuses it

// The pending error's text, or a blank line, then the message; Retry/Abort.
void ask_retry(const std::string& message) {
  const char* text = error_text();
  wputs(retry_win, "%s", text ? text : "");
  wputs(retry_win, "%s", message.c_str());
  retry_or_abort(retry_win);
}

void progress(const char* label, const std::string& text) {
  vputs(label);
  vputs(text.c_str());
  vputs("\n");
}

// Drive letter and directory of a path, as split_path gives them.
void path_parts(const std::string& path, std::string* drive, std::string* dir) {
  std::vector<char> d(path.size() + 3), p(path.size() + 3);
  split_path(path.c_str(), d.data(), p.data(), nullptr, nullptr, d.size());
  *drive = d.data();
  *dir = p.data();
}

// Reopens a partly written or appended file at its end.
int reopen(const file_rec* entry, const std::string& path) {
  int h = dos_open(path.c_str(), DOS_WRONLY | DOS_APPEND);
  if (h < 0) fatal("Unable to reopen output file: \"%s\"", path.c_str());
  s_seek(h, 0, DOS_SEEK_END);
  if (entry->flags & FR_APPEND) progress("     Appending: ", path);
  return h;
}

// Creates the file, making its directories when they are what is missing.
int create(const project* p, const std::string& path) {
  if (output_there(p, path)) dos_unlink(path.c_str());
  for (;;) {
    int h = dos_open(path.c_str(), DOS_WRONLY | DOS_CREAT | DOS_TRUNC);
    if (h >= 0) return h;
    unsigned cls = 0;
    const char* text = error_text(&cls);
    if (!(cls & ERR_RETRYABLE)) break;
    wputs(retry_win, "Unable to open file: %s", path.c_str());
    wputs(retry_win, "%s", text ? text : "");
    retry_or_abort(retry_win);
  }
  std::string drive, dir;
  path_parts(path, &drive, &dir);
  if (dir.empty()) fatal("Unable to open output file: \"%s\"", path.c_str());
  dirs_disk = out_disk_label(p);
  make_dirs(drive.empty() ? p->out_drive : drive[0], dir.c_str());
  dirs_disk.clear();
  for (;;) {
    int h = dos_open(path.c_str(), DOS_WRONLY | DOS_CREAT | DOS_TRUNC);
    if (h >= 0) return h;
    ask_retry("Unable to open output file: " + path);
  }
}

}  // namespace

bool output_there(const project* p, const std::string& path) {
  // The program's own answer goes into the record when it is sure; an entry
  // it could not open the host looks at itself.
  bool absent = false;
  bool there = file_exists(path.c_str(), &absent);
  machine_record_file(path.c_str(), out_disk_label(p).c_str(), there || absent ? &there : nullptr);
  return there;
}

void output_name_to(const project* p, const file_rec* entry, std::string* out) {
  const char* name = entry->out_name ? entry->out_name : "";
  if (entry->flags & FR_ABSOLUTE) {
    out->assign(name);
    return;
  }
  out->assign(1, p->out_drive);
  *out += ':';
  *out += p->subdir ? p->subdir : "\\";
  *out += *name == '\\' ? name + 1 : name;  // an input name from the disk's root
}

std::string output_name(const project* p, const file_rec* entry) {
  std::string s;
  output_name_to(p, entry, &s);
  return s;
}

void out_path(const project* p, const file_rec* entry, char* buf, unsigned size) {
  if (!buf || size == 0) return;
  snprintf(buf, size, "%s", output_name(p, entry).c_str());
}

std::string temp_name(const project* p, const std::string& out) {
  std::string drive, dir;
  path_parts(out, &drive, &dir);
  std::string s(1, drive.empty() ? p->out_drive : drive[0]);
  s += ':';
  s += dir.empty() ? "\\" : dir;
  s += "TEMP.$$$";
  return s;
}

int open_out(project* p, file_rec* entry) {
  if (p->flags & PF_REMOVABLE) ready_out_disk(p, entry);
  std::string& path = open_path;
  output_name_to(p, entry, &path);
  bool packed = entry->flags & FR_DECOMPRESS;
  if (packed) {
    path = temp_name(p, path);
    if (entry->bytes_written == 0 && file_exists(path.c_str())) {
      machine_record_keep(path.c_str());  // a TEMP.$$$ of the user's: the undo gives it back
      dos_unlink(path.c_str());
    }
  }
  if (entry->bytes_written > 0 || ((entry->flags & FR_APPEND) && !packed)) {
    if (entry->bytes_written == 0) machine_record_file(path.c_str(), out_disk_label(p).c_str());
    return reopen(entry, path);
  }
  return create(p, path);
}

void make_dirs(char drive, const char* dir) {
  int n = (unsigned char)drive < 26 ? drive : toupper((unsigned char)drive) - 'A';
  if (dos_getdrive() != n) {
    dos_setdrive(n);
    if (dos_getdrive() != n) {
      const char* text = error_text();
      wputs(err_win, "%s", text ? text : "");
      wputs(err_win, "Unable to change to drive: %c:", 'A' + n);
      wait_for_esc(err_win);
    }
  }
  std::string path = dir ? dir : "";
  if (path.size() > DIR_MAX) fatal("Directory exceeds maximum length of %d bytes: make_dirs", DIR_MAX);
  if (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  std::vector<std::string> levels;
  size_t at = 0;
  while (at < path.size()) {
    size_t sep = path.find_first_of("\\/", at);
    if (sep == std::string::npos) sep = path.size();
    if (sep > at) levels.push_back(path.substr(at, sep - at));
    at = sep + 1;
  }
  if (levels.size() > LEVELS_MAX) fatal("Directory exceeds maximum of %d levels: make_dirs", LEVELS_MAX);
  // The levels are entered from the root; left in another directory, they
  // would be made in the wrong place and the file's open could never work.
  while (dos_chdir("\\") != 0) ask_retry("Unable to change to new directory: \"\\\"");
  // The directories made go into the undo record with their full names.
  std::string made = std::string(1, char('A' + n)) + ":";
  for (const std::string& level : levels) {
    made += "\\";
    if (dos_chdir(level.c_str()) == 0) {
      made += level;
      continue;
    }
    progress("        Making: ", level);
    made += level;
    machine_record_dir(made.c_str(), dirs_disk.c_str());  // in the record before it is on the disk
    if (dos_mkdir(level.c_str()) != 0) fatal("Unable to make new directory: \"%s\"", level.c_str());
    if (dos_chdir(level.c_str()) != 0) fatal("Unable to change to new directory: \"%s\"", level.c_str());
  }
}
