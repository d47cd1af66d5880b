// frame.cpp - the frame of the start-up file editors: boot drive, boot disk,
// the backup, reading the old file through the character source, writing.
#include "sysfiles/frame.h"

#include "control/error.h"
#include "expand/fileops.h"
#include "platform/dos.h"
#include "script/source.h"
#include "ui/dialog.h"
#include "ui/screen.h"

namespace {

enum { CTRL_Z = 0x1A };

// The text with its "%c" replaced by the drive letter.
std::string with_drive(const char* text, char drive) {
  std::string s = text;
  size_t at = s.find("%c");
  if (at != std::string::npos) s.replace(at, 2, 1, drive);
  return s;
}

std::string root_name(char drive, const char* name) {
  return std::string(1, drive) + ":\\" + name;
}

// COMSPEC names the command processor; its drive is the boot drive.  DOS
// always sets it; without it the current drive is taken and nothing is
// asked for, since there is no file to look for.
char boot_drive(const char* comspec) {
  if (comspec && comspec[0] && comspec[1] == ':') return upper_text(std::string_view(comspec, 1))[0];
  return char('A' + dos_getdrive());
}

void wait_for_boot_disk(const char* comspec, char drive) {
  if (!comspec || !comspec[0]) return;
  while (!file_exists(comspec)) {
    wputs(msg_win, "%s", "Please place your boot disk (which contains the file");
    wputs(msg_win, "\"COMMAND.COM\") into drive %c:", drive);
    show_and_wait(msg_win);
  }
}

int create_new(const std::string& name) {
  return s_open(name.c_str(), DOS_WRONLY | DOS_CREAT | DOS_TRUNC);
}

// Any old backup goes; the file becomes the backup.  A retry also removes a
// backup again, since a rename onto an existing name can never succeed.
void make_backup(const sysfile_rules& r, const std::string& name, const std::string& bak) {
  for (;;) {
    if (file_exists(bak.c_str())) dos_unlink(bak.c_str());
    if (dos_rename(name.c_str(), bak.c_str()) == 0) return;
    if (const char* err = error_text()) wputs(retry_win, "%s", err);
    wputs(retry_win, "%s", r.rename_failed);
    retry_or_abort(retry_win);
  }
}

// After a line cut at the length limit, its line end still belongs to it:
// take the line end if it comes next, so no empty line is made up.
void end_cut_line(int in) {
  int c;
  do c = script_getc(in, 0); while (c == '\r');
  if (c != '\n') unreadch(c);
}

// Reads the next line; false when the file (or a Ctrl-Z) ends before one.
bool read_line(int in, sys_line& l) {
  l.text.clear();
  for (;;) {
    if (l.text.size() >= SYS_LINE_MAX) {
      end_cut_line(in);
      break;
    }
    int c = script_getc(in, 0);
    if (c == '\r') continue;
    if (c == SRC_EOF || c == CTRL_Z) {
      if (l.text.empty()) return false;
      break;
    }
    if (c == '\n') break;
    l.text += char(c);
  }
  if (!l.text.empty() && white_char((unsigned char)l.text.back())) l.text.pop_back();
  l.upper = upper_text(l.text);
  return true;
}

}  // namespace

void put_line(int out, std::string_view text) {
  std::string s(text);
  s += "\r\n";
  s_write(s.data(), unsigned(s.size()), out);
}

std::string upper_text(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

bool begins_nocase(std::string_view a, std::string_view b) {
  return a.size() >= b.size() && upper_text(a.substr(0, b.size())) == upper_text(b);
}

bool equal_nocase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && begins_nocase(a, b);
}

bool white_char(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

size_t skip_white_at(std::string_view text, size_t i) {
  while (i < text.size() && white_char((unsigned char)text[i])) i++;
  return i;
}

void edit_sysfile(const sysfile_rules& r) {
  const char* comspec = dos_getenv("COMSPEC");
  char drive = boot_drive(comspec);
  wait_for_boot_disk(comspec, drive);

  std::string name = root_name(drive, r.file);
  std::string bak = root_name(drive, r.backup);
  int in = -1, out;
  if (!file_exists(name.c_str())) {
    out = create_new(name);
    wputs(msg_win, "%s", with_drive(r.created, drive).c_str());
    show_and_wait(msg_win);
  } else {
    make_backup(r, name, bak);
    for (const char* m : r.modified) wputs(msg_win, "%s", with_drive(m, drive).c_str());
    show_and_wait(msg_win);
    out = create_new(name);
    in = s_open(bak.c_str(), DOS_RDONLY);
    reset_source();
    sys_line l;
    while (read_line(in, l)) r.line(out, l);
  }
  r.additions(out);
  if (in >= 0) s_close(in);
  s_close(out);
}
