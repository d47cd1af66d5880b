// internal.cpp - the internal commands that need no file search (REM, ECHO,
// CLS, VER, CD, MD, RD, SET, PATH, PAUSE, EXIT) and the table of all.
#include "shell_impl.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bios.h"
#include "dos.h"
#include "dosbox.h"
#include "machine.h"

// Carries out the simpler built-in commands and finds the handler for a typed command word.
// find_internal gives back a table entry and the length of the name, so the caller can cut the
// name off and pass the remainder to the entry's run function. Handlers return no status: they
// print results with out, which follows redirection, and errors with err or fail, which write to
// handle 2. What must outlast a command goes into the shared cs, such as the echo flag,
// environment changes and the request to leave.
extern char** environ;

namespace shell_impl {

// ---- The commands ------------------------------------------------------------------------


void cmd_rem(const std::string&) {}

void cmd_echo(const std::string& rest) {
  std::string text = rest.empty() ? "" : rest.substr(1);  // the separator after ECHO goes
  std::string word = upper_text(trim(text));
  // Nothing or only blanks after the name asks for the state. "ECHO." arrives as ".", which is not
  // blank, so it falls to the last branch and prints an empty line.
  if (rest.empty() || (word.empty() && blank(rest[0]))) {
    out(cs.echo ? "ECHO is on\r\n" : "ECHO is off\r\n");
  } else if (word == "ON") {
    cs.echo = true;
  } else if (word == "OFF") {
    cs.echo = false;
  } else {
    out(text + "\r\n");
  }
}

void cmd_cls(const std::string&) {
  uint8_t attr = uint8_t(bios_read_char_attr() >> 8);
  // Attribute 0 would be black on black and hide later text, so 0x07 stands in for it.
  bios_scroll_up(0, 0, 0, SCREEN_ROWS - 1, SCREEN_COLS - 1, attr ? attr : 0x07);
  bios_set_cursor(0, 0);
}

void cmd_ver(const std::string&) { out("\r\nMS-DOS Version 5.00\r\n\r\n"); }

// The current directory of a drive as "C:\APP"; false for a drive that
// does not exist.
bool current_dir(char letter, std::string* dir) {
  char buf[128];
  // Drives count from 1 here, 0-based in dos_getdrive: 'C' gives 3. The letter must be upper case,
  // and *dir is left alone on failure.
  if (dos_getcwd(letter - 'A' + 1, buf, sizeof buf) != 0) return false;
  *dir = std::string(1, letter) + ":\\" + buf;
  return true;
}

void cmd_cd(const std::string& rest) {
  params p = parse_params(rest);
  if (bad_switch(p, {}) || too_many(p, 1)) return;
  std::string dir;
  // A bare "D:" only reports that drive's directory; it does not switch to the drive.
  if (p.pos.empty() || (p.pos[0].size() == 2 && p.pos[0][1] == ':')) {
    if (!current_dir(p.pos.empty() ? char('A' + dos_getdrive()) : drive_of(p.pos[0]), &dir))
      err("Invalid drive\r\n");
    else
      out(dir + "\r\n");
    return;
  }
  if (dos_chdir(p.pos[0].c_str()) != 0) fail(dos_errno == E_BADDRIVE ? "Invalid drive" : "Invalid directory");
}

void cmd_md(const std::string& rest) {
  params p = parse_params(rest);
  if (bad_switch(p, {}) || too_many(p, 1)) return;
  if (p.pos.empty()) return err("Required parameter missing\r\n");
  // The writing wrapper marks the call, so a critical error during it is reported as "writing
  // drive".
  if (writing([&] { return dos_mkdir(p.pos[0].c_str()); }) != 0)
    fail(dos_errno == E_BADDRIVE ? "Invalid drive" : "Unable to create directory");
}

void cmd_rd(const std::string& rest) {
  params p = parse_params(rest);
  if (bad_switch(p, {}) || too_many(p, 1)) return;
  if (p.pos.empty()) return err("Required parameter missing\r\n");
  if (writing([&] { return dos_rmdir(p.pos[0].c_str()); }) == 0) return;
  if (dos_errno == E_CURDIR) fail("Attempt to remove current directory - " + upper_text(p.pos[0]));
  else if (dos_errno == E_BADDRIVE) fail("Invalid drive");
  else fail("Invalid path, not directory,\r\nor directory not empty");
}

// The message of a failed search for files.

void cmd_set(const std::string& rest) {
  std::string s = trim(rest, " \t");
  if (s.empty()) {
    for (const std::string& l : env_list()) out(l + "\r\n");
    return;
  }
  size_t eq = s.find('=');
  if (eq == std::string::npos || eq == 0) return err("Syntax error\r\n");
  std::string value = s.substr(eq + 1);
  // An empty value is stored as nullopt, not erased: without the entry, env_get would fall back to
  // the inherited variable.
  cs.env[upper_text(s.substr(0, eq))] = value.empty() ? std::nullopt : std::optional<std::string>(value);
}

void cmd_path(const std::string& rest) {
  // Trimming "=" too makes "PATH=C:\DOS" and "PATH C:\DOS" the same.
  std::string s = trim(rest, " \t=");
  if (s.empty()) {
    const char* p = env_get("PATH");
    out(p && *p ? "PATH=" + std::string(p) + "\r\n" : std::string("No Path\r\n"));
  } else if (s == ";") {
    cs.env["PATH"] = std::nullopt;
  } else {
    cs.env["PATH"] = upper_text(s);
  }
}

void cmd_pause(const std::string&) {
  out("Press any key to continue . . .");
  bios_read_key();
  out("\r\n");
}

// Only raises a flag and returns normally; whatever runs the lines must test it.
void cmd_exit(const std::string&) { cs.leave = true; }


// Names must be upper case, since find_internal compares them with an upper-cased word.
const internal internals[] = {
    {"CALL", cmd_call},   {"CD", cmd_cd},       {"CHDIR", cmd_cd},   {"CLS", cmd_cls},
    {"COPY", cmd_copy},   {"DEL", cmd_del},     {"DIR", cmd_dir},    {"ECHO", cmd_echo},
    {"ERASE", cmd_del},   {"EXIT", cmd_exit},   {"FOR", cmd_for},    {"GOTO", cmd_goto},
    {"IF", cmd_if},       {"MD", cmd_md},       {"MKDIR", cmd_md},   {"PATH", cmd_path},
    {"PAUSE", cmd_pause}, {"RD", cmd_rd},       {"REM", cmd_rem},    {"REN", cmd_ren},
    {"RENAME", cmd_ren},  {"RMDIR", cmd_rd},    {"SET", cmd_set},    {"SHIFT", cmd_shift},
    {"TYPE", cmd_type},   {"VER", cmd_ver},
};
// These run with a path or dot straight after the name: CD\, CD.., ECHO.
const char* const glued[] = {"CD", "CHDIR", "MD", "MKDIR", "RD", "RMDIR", "ECHO", "DIR"};

// Tries the whole word first, then the part before the first dot or backslash, for glued names
// only. "CD.." is cut at 2, so *len is 2 and the handler still gets "..". *len is set only on a
// match.
const internal* find_internal(const std::string& word, size_t* len) {
  std::string w = upper_text(word);
  for (const internal& c : internals)
    if (w == c.name) {
      *len = w.size();
      return &c;
    }
  size_t cut = w.find_first_of(".\\");
  if (cut == std::string::npos) return nullptr;
  for (const char* g : glued)
    if (w.compare(0, cut, g) == 0 && std::strlen(g) == cut)
      for (const internal& c : internals)
        if (std::strcmp(c.name, g) == 0) {
          *len = cut;
          return &c;
        }
  return nullptr;
}


}  // namespace shell_impl
