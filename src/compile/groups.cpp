// groups.cpp - the @GETGROUPS block: the author's text, a menu of the groups
// named by @SET, and the chosen letter added to the project's groups.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "compile/compile.h"
#include "compile/display.h"
#include "control/error.h"
#include "control/session.h"
#include "machine.h"
#include "script/source.h"
#include "script/token.h"
#include "ui/dialog.h"
#include "ui/screen.h"

enum { MAX_GROUPS = 26 };  // one per letter; `groups` holds 26 letters and the terminator

static struct {
  uint16_t groups_blocks;  // @GETGROUPS blocks completed so far
} gs;

void groups_reset() { gs.groups_blocks = 0; }

// Reads the rest of one @SET statement: letter, "=", description.
static void read_set(int handle, project* p, std::vector<char>& letters,
                     std::vector<char*>& descs) {
  int c = get_nonblank(handle);
  if (c < 0 || c > 0x7F || !isalpha(c)) syntax_expected("a group designation letter");
  if (letters.size() == MAX_GROUPS) fatal("%s", "only 26 @Set commands allowed: get_groups");
  expect_text(handle, "=");
  char* desc = get_str(handle, p);
  if (!desc) syntax_unexpected("end of file");  // the text ran into the end of the script
  letters.push_back(char(toupper(c)));
  descs.push_back(desc);
  display_skip(handle);
}

// The letters chosen so far followed by the new one, in a 27-byte text.
static char* add_letter(const project* p, char letter) {
  char* text = static_cast<char*>(s_calloc(MAX_GROUPS + 1, 1, "get_groups"));
  size_t n = 0;
  if (gs.groups_blocks > 0 && p->groups) {
    n = strlen(p->groups);
    memcpy(text, p->groups, n);
  }
  text[n] = letter;
  return text;
}

void get_groups(int handle, project* p) {
  // A later block appends to the letters chosen before; they must leave room.
  if (gs.groups_blocks > 0 && p->groups && strlen(p->groups) >= MAX_GROUPS)
    fatal("%s", "only 26 group letters can be chosen: get_groups");
  std::vector<char> letters;
  std::vector<char*> descs;
  const display_block block{T_ENDGROUPS, T_SET, true, false, 0};
  while (display_text(handle, p, block, nullptr) == T_SET) read_set(handle, p, letters, descs);
  if (letters.empty()) syntax_expected("@Set");

  size_t longest = 0;
  for (char* d : descs) longest = std::max(longest, strlen(d));
  int width = longest ? int(longest) + 3 : 4;
  std::vector<std::string> names;  // each entry's letter, as an answer names it
  for (char l : letters) names.emplace_back(1, l);
  int sel = menu_choose(T_GETGROUPS, descs.data(), name_list(names).data(), int(descs.size()), width);
  if (sel < 0) {
    wputs(msg_win, "%s", "Aborting installation");
    show_and_wait(msg_win);
    machine_log("end: installation aborted at the groups menu");
    terminate();
  }
  p->groups = add_letter(p, letters[sel]);
  gs.groups_blocks++;
  vclear();
}
