// frame.cpp - the frame of the start-up file editors: boot drive, boot disk,
// the backup, reading the old file through the character source, writing.
#include "sysfiles/frame.h"

#include "control/error.h"
#include "expand/fileops.h"
#include "dos.h"
#include "machine.h"
#include "script/source.h"
#include "ui/dialog.h"
#include "ui/screen.h"

namespace {

enum { CTRL_Z = 0x1A, CHUNK = 30720 };

struct frame_state {
  std::string text;  // the new file, made whole in memory before any file is touched
};
frame_state fr;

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
    machine_note_boot_request(drive);
    wputs(msg_win, "%s", "Please place your boot disk (which contains the file");
    wputs(msg_win, "\"COMMAND.COM\") into drive %c:", drive);
    show_and_wait(msg_win);
  }
}

int create_new(const std::string& name) {
  return s_open(name.c_str(), DOS_WRONLY | DOS_CREAT | DOS_TRUNC);
}

// "%c:\AUTOEXEC.$$$": the new file while it is being written.  While it
// exists an edit is under way, so a run that ended in the middle of one
// leaves a sign of it for the next run.
std::string temp_name(char drive, const char* file) {
  std::string base = file;
  return root_name(drive, (base.substr(0, base.find('.')) + ".$$$").c_str());
}

std::string base_of(const std::string& path) { return path.substr(path.rfind('\\') + 1); }

void rename_retrying(const std::string& from, const std::string& to) {
  while (dos_rename(from.c_str(), to.c_str()) != 0) {
    if (const char* err = error_text()) wputs(retry_win, "%s", err);
    wputs(retry_win, "Unable to rename %s to %s", base_of(from).c_str(), base_of(to).c_str());
    retry_or_abort(retry_win);
  }
}

// An edit that a previous run left unfinished: its new file is dropped and,
// when the old file had already become the backup, the backup is the file
// again.  The edit then starts afresh, so no run ever backs up a half-made
// file over the user's own.
void recover(const std::string& name, const std::string& bak, const std::string& temp) {
  if (!file_exists(temp.c_str())) return;
  if (!file_exists(name.c_str()) && file_exists(bak.c_str())) rename_retrying(bak, name);
  dos_unlink(temp.c_str());
}

// The whole file as it stands on the disk.
std::string contents(const std::string& name) {
  std::string s;
  int h = s_open(name.c_str(), DOS_RDONLY);
  char buf[512];
  for (long n; (n = s_read(buf, sizeof buf, h)) > 0;) s.append(buf, size_t(n));
  s_close(h);
  return s;
}

// Writes the new text; false when the disk took less than all of it (a
// full disk) or refused it, with any disk error still pending.
bool write_text(int out) {
  for (size_t at = 0; at < fr.text.size(); at += CHUNK) {
    size_t n = fr.text.size() - at < CHUNK ? fr.text.size() - at : size_t(CHUNK);
    if (dos_write(out, fr.text.data() + at, unsigned(n)) != long(n)) return false;
  }
  return true;
}

// A start-up file written short is a failed write: reported as the checked
// writes report one (the disk error's text above the message), Retry writes
// it again and Abort ends the installation.  The caller has already put the
// user's file back, so Abort loses nothing.
void report_write_failure(const std::string& disk_error) {
  if (!disk_error.empty()) wputs(err_win, "%s", disk_error.c_str());
  wputs(err_win, "%s", "Unable to write file");
  retry_or_abort(err_win);
}

std::string pending_error() {
  const char* text = error_text();
  return text ? text : "";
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

// Writes the new text as a file that was missing (or empty).  A part of the
// new file is no file: it goes before the question (an empty file of the
// user's stays, empty).
void write_new(const sysfile_rules& r, const std::string& name, char drive) {
  bool existed = file_exists(name.c_str());
  for (bool told = false;; told = true) {
    int out = create_new(name);
    if (!told) {
      wputs(msg_win, "%s", with_drive(r.created, drive).c_str());
      show_and_wait(msg_win);
    }
    bool whole = write_text(out);
    s_close(out);
    if (whole) return;
    std::string err = pending_error();
    if (existed) s_close(create_new(name));
    else dos_unlink(name.c_str());
    report_write_failure(err);
  }
}

// Writes the new text in place of the user's file, which becomes the
// backup.  The new file is written under the temporary name and takes the
// file's name only when it is whole: until then the old file is the file or
// the backup, and a new file the disk did not take whole gives the old one
// its name back before anything is asked.
void write_replacement(const sysfile_rules& r, const std::string& name, const std::string& bak,
                       const std::string& temp, char drive) {
  for (bool told = false;; told = true) {
    int out = dos_open(temp.c_str(), DOS_WRONLY | DOS_CREAT | DOS_TRUNC);
    if (out < 0) error_text();  // the backup's own report tells of a disk that refuses
    make_backup(r, name, bak);
    if (out < 0) out = create_new(temp);
    if (!told) {
      for (const char* m : r.modified) wputs(msg_win, "%s", with_drive(m, drive).c_str());
      show_and_wait(msg_win);
    }
    bool whole = write_text(out);
    s_close(out);
    if (whole) break;
    std::string err = pending_error();
    rename_retrying(bak, name);
    dos_unlink(temp.c_str());
    report_write_failure(err);
  }
  rename_retrying(temp, name);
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

void put_line(int, std::string_view text) {
  fr.text += text;
  fr.text += "\r\n";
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

bool word_at(std::string_view text, size_t i, std::string_view key) {
  if (i > text.size() || text.substr(i, key.size()) != key) return false;
  size_t end = i + key.size();
  // Any white space ends it, not only a blank or a tab: a line's last white
  // character is dropped as it is read, so a word that ended only there
  // would count at the next edit and not at this one.
  return end == text.size() || text[end] == '=' || text[end] == ';' || white_char((unsigned char)text[end]);
}

void edit_sysfile(const sysfile_rules& r) {
  const char* comspec = dos_getenv("COMSPEC");
  char drive = boot_drive(comspec);
  wait_for_boot_disk(comspec, drive);

  std::string name = root_name(drive, r.file);
  std::string bak = root_name(drive, r.backup);
  std::string temp = temp_name(drive, r.file);
  // The undo record keeps the three files as they are before anything here
  // touches them, the one a previous run left unfinished included.
  machine_record_keep(name.c_str());
  machine_record_keep(bak.c_str());
  machine_record_keep(temp.c_str());
  recover(name, bak, temp);
  fr.text.clear();
  // An empty file holds nothing to keep: it is made anew, as a missing one.
  if (!file_exists(name.c_str()) || file_size(name.c_str()) == 0) {
    r.additions(-1);
    machine_record_text(name.c_str(), fr.text);
    write_new(r, name, drive);
    machine_record_keep(name.c_str());
    return;
  }
  int in = s_open(name.c_str(), DOS_RDONLY);
  reset_source();
  sys_line l;
  while (read_line(in, l)) r.line(-1, l);
  r.additions(-1);
  s_close(in);
  // A file that already holds every change (a second run of the same
  // installation) is left alone, and so is the backup of the user's file.
  if (fr.text == contents(name)) return;
  machine_record_text(name.c_str(), fr.text);
  write_replacement(r, name, bak, temp, drive);
  machine_record_keep(name.c_str());
}
