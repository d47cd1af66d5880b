// compile.cpp - the compile pass: every top-level block of INSTALL.DAT handed
// to its reader in file order, and the @DEFINEPROJECT block itself.
#include "compile/compile.h"

#include <cstdlib>
#include <cstring>

#include "control/error.h"
#include "control/session.h"
#include "install/install.h"
#include "dos.h"
#include "script/source.h"
#include "script/token.h"
#include "text.h"

// Turns the script into the project record by dispatching on keywords. compile reads a token and
// hands the open script to the reader of that block, which consumes text up to its own end
// keyword, so the next token starts a new block. Readers share state only through the project
// record and a few globals such as out_type_known and finish_pos. Group and option blocks must
// come before the first disk block, and at least one disk block is required. The output drive and
// disk type are settled last, once the script has had its say.
uint32_t finish_pos = 0;
const compile_answers* given_answers = nullptr;

namespace {

// A quoted text after "=", or the syntax error naming what was expected.
char* read_value(int handle, project* p, const char* what) {
  expect_text(handle, "=");
  char* s = get_str(handle, p);
  if (!s) syntax_expected(what);
  return s;
}

char read_drive(int handle) {
  expect_text(handle, "=");
  // Lower case is folded first, so 'c' (99) becomes 'C' (67); whatever then lies outside A-Z is a
  // syntax error.
  int c = get_nonblank(handle);
  if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
  if (c < 'A' || c > 'Z') syntax_expected("a drive letter");
  return char(c);
}

// \DIR\ form: upper case, a backslash at both ends (a lone one is the root).
char* frame_subdir(const char* dir) {
  size_t n = std::strlen(dir);
  // Room for the text, two backslashes and the terminator: "app" needs 3 + 3 = 6 bytes for \APP\.
  // The zero fill matters, because strcat appends to out as a string and the closing backslash
  // overwrites the terminator, leaving the next zero byte to end the text.
  char* out = static_cast<char*>(s_calloc(n + 3, 1, "get_project"));
  // An empty dir also gets this backslash; the test at the end then finds it, so the result is a
  // single "\".
  if (dir[0] != '\\') out[0] = '\\';
  std::strcat(out, dir);
  n = std::strlen(out);
  if (out[n - 1] != '\\') out[n] = '\\';
  upper_in_place(out);
  return out;
}

void read_subdir(int handle, project* p) {
  expect_text(handle, "=");
  skip_white(handle);
  const char* dir;
  char* text = nullptr;  // the script's own string, no longer needed once framed
  // The '@' is only peeked at, so get_token still sees the whole keyword and get_str the whole
  // text.
  if (peekch(handle) == '@') {
    int id = get_token(handle);
    if (id != T_GETENV) syntax_unexpected(keyword_name(id));
    text = get_str(handle, p);
    if (!text) syntax_expected("the environment variable name");
    const char* value = dos_getenv(text);
    // An unset variable is no error: the default becomes the root.
    dir = value ? value : "\\";
  } else {
    text = get_str(handle, p);
    if (!text) syntax_expected("the default subdirectory");
    dir = text;
  }
  // dir may point into text, so the framed copy must be made before text is freed.
  p->subdir = frame_subdir(dir);
  std::free(text);
}

uint32_t read_requirement(int handle) {
  uint32_t n = get_long(handle);
  // Zero is refused as a figure, so a requirement of 0 in the record means none was given.
  if (n == 0) syntax_expected("a project file space requirement number");
  return n;
}

void read_requires(int handle, project* p) {
  skip_white(handle);
  if (peekch(handle) == '@') {
    if (get_token(handle) != T_HARDDISK) syntax_unexpected(token_text());
    // The output is a hard disk: no working floppies, no disk-type question.
    p->flags &= uint16_t(~PF_REMOVABLE);
    // Keeps compile from asking at its end; a @GETOUTDRIVE block still asks and can set
    // PF_REMOVABLE again.
    out_type_known = true;
    return;
  }
  p->required_line = uint16_t(token_line());
  p->required = read_requirement(handle);
}

}  // namespace

void compile_reset() { finish_pos = 0; }

// Lowers the letter until a drive exists: with only A and C present, E becomes C. The range test
// comes first because the letter indexes the drive table, and it also rejects 0, the unset value.
void check_out_drive(project* p) {
  if (p->out_drive < 'A' || p->out_drive > 'Z') fatal("%s", "Invalid output drive letter");
  const uint8_t* drives = drive_table();
  char d = p->out_drive;
  while (d >= 'A' && !drives[d - 'A']) d--;
  if (d < 'A') fatal("%s", "Invalid output drive letter");
  p->out_drive = d;
}

// Statements may come in any order and a repeated one replaces the earlier value; the drive, name
// and version are checked only at the end keyword.
void get_project(int handle, project* p) {
  for (;;) {
    switch (get_token(handle)) {
      case T_NAME:
        p->name = read_value(handle, p, "the project textual name");
        break;
      case T_VERSION:
        p->version = read_value(handle, p, "the project version number");
        break;
      case T_INDRIVE:
        p->in_drive = read_drive(handle);
        break;
      case T_OUTDRIVE:
        p->out_drive = read_drive(handle);
        // Checked at once, so that later display text naming the output drive shows one that
        // exists.
        check_out_drive(p);
        break;
      case T_GROUP:
        p->groups = read_value(handle, p, "the project default group(s)");
        upper_in_place(p->groups);
        break;
      case T_SUBDIR:
        read_subdir(handle, p);
        break;
      case T_VERIFY:
        p->flags |= PF_VERIFY;
        break;
      case T_REQUIRES:
        read_requires(handle, p);
        break;
      case T_REQUIRES2:
        p->required2 = read_requirement(handle);
        break;
      case T_ENDPROJECT:
        if (!p->out_drive) syntax_expected("@OutDrive");
        if (!p->name) syntax_expected("@Name");
        if (!p->version) syntax_expected("@Version");
        return;
      default:
        syntax_unexpected(token_text());
    }
  }
}

void compile(int handle, project* p) {
  bool disk_seen = false;  // a @DEFINEDISK block has been read
  for (bool reading = true; reading;) {
    switch (get_token(handle)) {
      case T_EOF:
        reading = false;
        break;
      case T_DEFINEPROJECT:
        get_project(handle, p);
        break;
      case T_WELCOME:
        get_welcome(handle, p);
        break;
      case T_GETGROUPS:
        // A @FILE decides at once from the groups chosen so far.
        if (disk_seen) fatal("%s", "@GetGroups blocks must appear before any @DefineDisk blocks: compile");
        get_groups(handle, p);
        break;
      case T_GETOPTION:
        if (disk_seen) fatal("%s", "@GetOption blocks must appear before any @DefineDisk blocks: compile");
        get_option(handle, p);
        break;
      case T_GETOUTDRIVE:
        get_out_drive(handle, p);
        get_out_type(p);
        break;
      case T_GETSUBDIR:
        get_subdir(handle, p);
        break;
      case T_SETAUTOEXEC:
        get_autoexec(handle, p);
        break;
      case T_SETCONFIG:
        get_config(handle, p);
        break;
      case T_DEFINEDISK:
        disk_seen = true;
        get_disk(handle, p);
        break;
      case T_FINISH:
        // The finish block runs after the installation, from this offset.
        if (!disk_seen) syntax_expected("@Disk");
        finish_pos = script_tell(handle);
        dos_close(handle);
        reading = false;
        break;
      default:
        syntax_unexpected(token_text());
    }
  }
  if (!disk_seen) syntax_expected("@Disk");
  check_out_drive(p);
  if (!out_type_known) get_out_type(p);
  if (given_answers && given_answers->compiled) given_answers->compiled(p);
}
