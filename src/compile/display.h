// display.h - display text of the question blocks: script text echoed to the
// viewport up to a statement or the block's end keyword.
#pragma once
#include "project.h"

// Which of the optional keywords a block accepts besides the display keywords.
struct display_block {
  int end_id;          // the block's end keyword
  int statement_id;    // the block's own statement (T_SET, T_OPTION), or 0
  bool prompt;         // @PROMPT accepted
  bool subdir_fatal;   // @SUBDIR before a subdirectory is known is fatal (@WELCOME)
};

// Shows text until the block's statement, @PROMPT or end keyword; returns its
// id.  A @PROMPT's text is returned in *prompt_text (or dropped when nullptr).
int display_text(int handle, project* p, const display_block& b, char** prompt_text);
