// frame.h - what the two start-up file editors share: finding the boot drive,
// keeping the old file as a backup, reading it line by line and writing the
// new one.  Private to src/sysfiles.
#pragma once
#include <string>
#include <string_view>

#include "text.h"  // upper_text

// Runs one edit: boot drive, boot disk, backup, the rule for every old line,
// then the additions, then closing.
struct sysfile_rules;
void edit_sysfile(const sysfile_rules& r);
// Adds the text and CR LF to the new file, which is made whole in memory and
// written when the edit is complete.
void put_line(int out, std::string_view text);
// The two texts are equal, or a begins with b, ignoring ASCII case.
bool equal_nocase(std::string_view a, std::string_view b);
bool begins_nocase(std::string_view a, std::string_view b);
// Space, tab, line feed, vertical tab, form feed or carriage return.
bool white_char(int c);
// Index of the first character at or after i that is not white space.
size_t skip_white_at(std::string_view text, size_t i);
// The text at i is the command word key, as DOS reads a command name: key,
// then white space, "=", ";" or the end (PATHFIND is no PATH).
bool word_at(std::string_view text, size_t i, std::string_view key);

enum { SYS_LINE_MAX = 254 };  // longer physical lines are read as several lines

// One line of the old file: as read, and upper-cased.
struct sys_line {
  std::string text;   // without its line end and trailing white-space character
  std::string upper;  // text in upper case
};

// File names, notices and rules of one start-up file.  In the texts, "%c"
// stands for the boot drive's letter.
struct sysfile_rules {
  const char* file;          // "AUTOEXEC.BAT", in the boot drive's root
  const char* backup;        // "AUTOEXEC.BAK"
  const char* created;       // notice for a file that did not exist
  const char* rename_failed; // message of the Retry/Abort prompt
  const char* modified[4];   // notice for a file that was kept as the backup
  void (*line)(int out, const sys_line& l);  // rule for one old line
  void (*additions)(int out);                // lines written after the old ones
};
