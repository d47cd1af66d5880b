// subdir.cpp - the @GETSUBDIR block (the installation directory, edited in a
// one-line box) and the @WELCOME block (a screen of text).
#include <cctype>
#include <cstring>

#include "compile/compile.h"
#include "compile/display.h"
#include "control/error.h"
#include "script/token.h"
#include "ui/dialog.h"
#include "ui/screen.h"

enum {
  PROMPT_MAX = 99,   // longest prompt text
  ANSWER_MAX = 99,   // longest answer
  FIELD_WIDTH = 65,  // cells of the input field
};

// The answer in the \DIR\ form: upper case, framed by backslashes.
static char* normalise(char* answer) {
  for (char* c = answer; *c; c++) *c = char(toupper(static_cast<unsigned char>(*c)));
  size_t n = strlen(answer);
  char* dir = static_cast<char*>(s_calloc(n + 3, 1, "get_subdir"));
  size_t k = 0;
  if (answer[0] != '\\') dir[k++] = '\\';
  memcpy(dir + k, answer, n);
  k += n;
  if (dir[k - 1] != '\\') dir[k] = '\\';
  return dir;
}

void get_subdir(int handle, project* p) {
  char* prompt = nullptr;
  const display_block block{T_ENDSUBDIR, 0, true, false, PROMPT_MAX};
  display_text(handle, p, block, &prompt);
  if (!prompt || !*prompt) syntax_expected("@Prompt");

  char answer[ANSWER_MAX + 1] = {};
  if (p->subdir) {
    // The editor is made for texts that fit its field.
    if (strlen(p->subdir) > FIELD_WIDTH)
      fatal("%s", "The default subdirectory is longer than 65 characters: get_subdir");
    strcpy(answer, p->subdir);
  }
  if (!given_answers || given_answers->shown) {
    // Shown answers are typed into the field, which then reads them as keys.
    if (given_answers && given_answers->wait) given_answers->wait(T_GETSUBDIR, answer);
    prompt_line(prompt, answer, FIELD_WIDTH);
  } else {
    // Asking nothing, the default stands; without one the root is typed.
    bool typed = !answer[0];
    if (typed) strcpy(answer, "\\");
    if (given_answers->wait) given_answers->wait(T_GETSUBDIR, typed ? answer : "");
  }
  if (!answer[0]) abort_install();
  p->subdir = normalise(answer);
  vclear();
}

void get_welcome(int handle, project* p) {
  const display_block block{T_ENDWELCOME, 0, false, true, 0};
  display_text(handle, p, block, nullptr);
  vclear();
}
