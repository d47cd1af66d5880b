// display.h - display text of the question blocks: script text echoed to the
// viewport up to a statement or the block's end keyword.
#pragma once
#include <string>
#include <vector>

#include "project.h"

// Which of the optional keywords a block accepts besides the display keywords.
struct display_block {
  int end_id;          // the block's end keyword
  int statement_id;    // the block's own statement (T_SET, T_OPTION), or 0
  bool prompt;         // @PROMPT accepted
  bool subdir_fatal;   // @SUBDIR before a subdirectory is known is fatal (@WELCOME)
  unsigned prompt_max; // longest @PROMPT text accepted, 0 for no limit
};

// Shows text until the block's statement or end keyword and returns its id.
// @PROMPT statements are read on the way: the last one's text goes to
// *prompt_text, or is dropped when prompt_text is nullptr.
int display_text(int handle, project* p, const display_block& b, char** prompt_text);
// Skips blanks and line ends after a statement, so its line shows nothing.
void display_skip(int handle);
// The menu of a question block: the over-wide warning at width >= 76, at most
// 13 rows from row 5, centred; returns the chosen entry, or -1 for Esc.
// block: the question's keyword and names the entries' answer names, for
// answers from outside.
int menu_choose(int block, const char* const* entries, const char* const* names, int count, int width);
// The answer names of a menu's entries as the answer hooks take them; they
// point into names, which must outlive them.
std::vector<const char*> name_list(const std::vector<std::string>& names);
