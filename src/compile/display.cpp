// display.cpp - display text shared by the question blocks: the script is
// echoed to the viewport, '@' starts a display keyword or a statement.
#include "compile/display.h"

#include <cstring>
#include <string>

#include "compile/compile.h"
#include "control/error.h"
#include "script/source.h"
#include "script/token.h"
#include "ui/dialog.h"
#include "ui/screen.h"

// Reads "=" and the quoted text of a @PROMPT statement.
static char* read_prompt(int handle, project* p, const display_block& b) {
  expect_text(handle, "=");
  char* text = get_str(handle, p);
  if (!text) syntax_unexpected("end of file");  // the text ran into the end of the script
  if (b.prompt_max && strlen(text) > b.prompt_max) {
    // The prompt is the title of a box one screen row high; the box cannot hold more.
    std::string want = "a @Prompt text of at most " + std::to_string(b.prompt_max) + " characters";
    syntax_expected(want.c_str());
  }
  return text;
}

// Acts on one keyword met in the text; returns true when it ends the text.
static bool display_keyword(int handle, project* p, const display_block& b, int tok,
                            char** prompt_text) {
  switch (tok) {
    case T_CLS: vclear(); return false;
    case T_AT: vputc('@'); return false;
    case T_INDRIVE:
      if (p->in_drive) vputc(p->in_drive);
      return false;
    case T_OUTDRIVE:
      if (p->out_drive) vputc(p->out_drive);
      return false;
    case T_NAME:
      if (p->name) vputs(p->name);
      return false;
    case T_VERSION:
      if (p->version) vputs(p->version);
      return false;
    case T_SUBDIR:
      if (p->subdir) vputs(p->subdir);
      else if (b.subdir_fatal) fatal("%s", "@Subdir is not yet known: get_welcome");
      return false;
    case T_PAUSE:
      if (given_answers && given_answers->wait) given_answers->wait(T_PAUSE, "");
      if (!given_answers || given_answers->shown) press_any_key();
      return false;
    default: break;
  }
  if (tok == T_PROMPT && b.prompt) {
    char* text = read_prompt(handle, p, b);
    if (prompt_text) *prompt_text = text;
    return false;
  }
  if (tok == b.end_id || (b.statement_id && tok == b.statement_id)) return true;
  syntax_unexpected(token_text());
}

int display_text(int handle, project* p, const display_block& b, char** prompt_text) {
  for (;;) {
    int c = script_getc(handle, 1);  // a comment arrives as one space
    if (c == SRC_EOF) syntax_unexpected("end of file");
    if (c != '@') {
      vputc(c);
      continue;
    }
    unreadch(c);
    int tok = get_token(handle);
    if (display_keyword(handle, p, b, tok, prompt_text)) return tok;
  }
}

void display_skip(int handle) {
  int c;
  do c = script_getc(handle, 1);
  while (c != SRC_EOF && is_blank(c));
  unreadch(c);
}

int menu_choose(int block, const char* const* entries, const char* const* names, int count, int width) {
  if (given_answers && !given_answers->shown) {
    if (width >= 76) given_answers->warn("WARNING: @Set string to long");
    return given_answers->choose(block, count, 0, entries, names);
  }
  if (width >= 76) {
    wputs(msg_win, "%s", "WARNING: @Set string to long");
    show_and_wait(msg_win);
  }
  int rows = count < 13 ? count : 13;
  int left = (80 - width) / 2;
  int right = left + width;
  // A wider menu would put its frame off the screen: keep it on columns 0-79.
  if (left < 1) left = 1;
  if (right > 78) right = 78;
  // Shown answers are typed into the menu, which then reads them as keys.
  if (given_answers) given_answers->choose(block, count, 0, entries, names);
  return pick_list_boxed(entries, 5, left, 5 + rows - 1, right, count - 1, 0);
}

std::vector<const char*> name_list(const std::vector<std::string>& names) {
  std::vector<const char*> out;
  for (const std::string& n : names) out.push_back(n.c_str());
  return out;
}
