// driver.cpp - the installation pass: every selected file of every disk
// after the space check, and at the very end the @FINISH block, re-read from
// the script, echoed and obeyed.
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "compile/compile.h"
#include "control/error.h"
#include "control/session.h"
#include "install/install.h"
#include "dos.h"
#include "machine.h"
#include "script/source.h"
#include "script/token.h"
#include "ui/dialog.h"
#include "ui/screen.h"
#include "text.h"

namespace {

enum { TAIL_MAX = 123 };  // what a DOS command tail leaves for the command

// Where the block's output goes: the screen, or in a dry run the listing,
// where the block is shown line by line and nothing of it is obeyed.
struct finish_output {
  bool dry;          // list, do not run
  std::string line;  // the listing's line being made
};
finish_output fo = {false, ""};

int work = 0;  // the work line (work_line)

void list_line() {
  machine_dry_list(("finish:" + (fo.line.empty() ? "" : " " + fo.line)).c_str());
  fo.line.clear();
}

void put_char(int c) {
  if (!fo.dry)
    vputc(c);
  else if (c == '\n')
    list_line();
  else if (c != '\r')
    fo.line += char(c);
}

void put_text(const char* s) {
  while (*s) put_char((unsigned char)*s++);
}

// A command of the block as a dry run lists it.
void list_command(const std::string& text) {
  if (!fo.line.empty()) list_line();
  fo.line = text;
  list_line();
}

const char* command_text(int handle, project* p) {
  const char* s = get_command(handle, p);
  if (!s) syntax_expected("an operating system command string");
  return s;
}

void wait_key() {
  if (get_key() == 0) get_key();  // an extended key comes as two codes
}

void run_system(int handle, project* p) {
  std::string command = command_text(handle, p);
  if (fo.dry) return list_command("@SYSTEM \"" + command + "\" (not run)");
  const char* comspec = dos_getenv("COMSPEC");
  if (!comspec || !*comspec || command.size() > TAIL_MAX) fatal("Unable to execute @System command");
  std::string tail = "/C " + command;
  if (dos_exec(comspec, tail.c_str()) < 0) fatal("Unable to execute @System command");
}

bool is_file(const std::string& path) {
  int a = dos_getattr(path.c_str());
  return a >= 0 && !(a & DOS_ATTR_DIR);
}

// The program as written, then in each PATH directory; a name without an
// extension is tried with .COM and then .EXE.
std::string find_program(const std::string& name) {
  std::string base = name.substr(name.find_last_of("\\/:") + 1);
  bool has_ext = base.find('.') != std::string::npos;
  std::vector<std::string> dirs = {""};
  bool rooted = name.size() >= 2 && (name[1] == ':' || name[0] == '\\' || name[0] == '/');
  const char* path = dos_getenv("PATH");
  if (path && !rooted) {
    std::string all = path;
    size_t at = 0;
    while (at <= all.size()) {
      size_t end = all.find(';', at);
      if (end == std::string::npos) end = all.size();
      std::string dir = all.substr(at, end - at);
      if (!dir.empty()) dirs.push_back(dir.back() == '\\' || dir.back() == '/' ? dir : dir + "\\");
      at = end + 1;
    }
  }
  for (const std::string& dir : dirs) {
    if (has_ext) {
      if (is_file(dir + name)) return dir + name;
    } else {
      for (const char* ext : {".COM", ".EXE"})
        if (is_file(dir + name + ext)) return dir + name + ext;
    }
  }
  return name;
}

void run_execute(int handle, project* p) {
  std::string program = command_text(handle, p);
  expect_text(handle, ",");
  std::string args = command_text(handle, p);
  if (fo.dry) return list_command("@EXECUTE \"" + program + "\", \"" + args + "\" (not run)");
  dos_exec_replace(find_program(program).c_str(), args.c_str());
  // Still here: the program could not be started.
  const char* text = error_text();
  if (text) {
    vputs(text);
    vputs("\n");
  }
  wait_key();
}

void run_chdir(int handle, project* p) {
  char* s = get_str(handle, p);
  if (!s) syntax_expected("a directory");
  std::string dir = s;
  for (char& c : dir) c = char(toupper((unsigned char)c));
  if (dir.size() > 1 && dir.back() == '\\') dir.pop_back();
  if (fo.dry) return list_command("@CHDIR \"" + dir + "\" (not run)");
  dos_chdir(dir.c_str());
  error_text();  // a failure is ignored, and so is what it recorded
}

void run_chdrive(int handle, const project* p) {
  char letter = 0;
  int t = get_token(handle);
  switch (t) {
    case T_INDRIVE: letter = p->in_drive; break;
    case T_OUTDRIVE: letter = p->out_drive; break;
    case T_OUTDRIVE2: letter = p->out_drive2; break;
    case T_STRING: letter = token_text()[0]; break;
    case T_NUMBER:
    case T_EOF: break;
    default: syntax_unexpected(token_text());
  }
  if (!isalpha((unsigned char)letter)) syntax_expected("a drive letter");
  if (fo.dry) return list_command(std::string("@CHDRIVE ") + upper_char(letter) + ": (not run)");
  dos_setdrive(toupper((unsigned char)letter) - 'A');
  error_text();
}

void put_value(const char* value, const char* missing) {
  if (!value) fatal("%s", missing);
  put_text(value);
}

// One command of the block; false at @ENDFINISH.
bool run_command(int handle, project* p) {
  int t = get_token(handle);
  switch (t) {
    case T_ENDFINISH: return false;
    case T_CLS:
      if (fo.dry) list_command("@CLS");
      else vclear();
      break;
    case T_PAUSE:
      if (fo.dry) {
        list_command("@PAUSE (no key is waited for)");
        break;
      }
      vputs("\nPress any key to continue ...");
      if (given_answers && given_answers->wait) given_answers->wait(T_PAUSE, "");
      wait_key();
      vputs("\n");
      break;
    case T_AT: put_char('@'); break;
    case T_NAME: put_value(p->name, "@Name is not known: finish"); break;
    case T_VERSION: put_value(p->version, "@Version is not known: finish"); break;
    case T_SUBDIR: put_value(p->subdir, "@Subdir is not known: finish"); break;
    case T_INDRIVE: put_char(p->in_drive); break;
    case T_OUTDRIVE:
      if (!p->out_drive) fatal("@OutDrive is not known: finish");
      put_char(p->out_drive);
      break;
    case T_SYSTEM: run_system(handle, p); break;
    case T_EXECUTE: run_execute(handle, p); break;
    case T_CHDIR: run_chdir(handle, p); break;
    case T_CHDRIVE: run_chdrive(handle, p); break;
    default: syntax_unexpected(token_text());
  }
  return true;
}

}  // namespace

int work_line() { return work; }

work_at::work_at(int line) : before(work) { work = line; }
work_at::~work_at() { work = before; }

void install_files(project* p) {
  {
    work_at at(p->required_line);
    check_space(p);
  }
  for (disk_rec* d = p->disks; d; d = d->next)
    for (file_rec* f = d->files; f; f = f->next) {
      copy(p, d, f);
      if (file_kind(f->flags) == KIND_LIBRARY)
        for (file_rec* m = f->members; m; m = m->next) copy(p, d, m);
    }
}

void finish(project* caller) {
  if (finish_pos == 0) return;
  project local = *caller;  // nothing here changes the caller's record
  project* p = &local;
  int handle = open_script(p);
  reset_source();
  if (dos_seek(handle, long(finish_pos), DOS_SEEK_SET) < 0) fatal("Unable to reopen script file \"INSTALL.DAT\"");
  video_restore();
  free_ram();
  token_reset();  // nothing the compile pass left pending belongs to this block
  fo = finish_output{machine_dry_run(), ""};
  if (fo.dry) machine_dry_list("finish: the closing block, listed and not run:");
  for (;;) {
    int c;
    while ((c = script_getc(handle, 1)) != '@' && c != SRC_EOF) put_char(c);
    if (c == SRC_EOF) syntax_unexpected("end of file");
    unreadch('@');
    if (!run_command(handle, p)) break;
  }
  if (fo.dry && !fo.line.empty()) list_line();
  fo.dry = false;
  vclear();
}
