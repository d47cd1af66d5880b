// options.cpp - the @GETOPTION block: a menu of numbered alternatives; the
// chosen number is appended to the project's option list.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "compile/compile.h"
#include "compile/display.h"
#include "control/error.h"
#include "script/token.h"
#include "ui/dialog.h"
#include "ui/screen.h"

enum { MAX_OPTIONS = 250 };

// The alternatives of one block.
struct option_table {
  uint16_t* numbers;  // the alternatives' numbers
  char** descs;       // their descriptions
  int count;          // alternatives read so far
};

// Reads the rest of one @OPTION statement: number, "=", description.
static void read_option(int handle, project* p, option_table& t) {
  uint16_t number = get_number(handle);
  expect_text(handle, "=");
  char* desc = get_str(handle, p);
  if (!desc) syntax_unexpected("end of file");  // the text ran into the end of the script
  if (t.count == MAX_OPTIONS) fatal("%s", "only 250 @Option commands allowed: get_option");
  t.numbers[t.count] = number;
  t.descs[t.count] = desc;
  t.count++;
  display_skip(handle);
}

// Appends a node with the number at the end of the option list.
static void append_option(project* p, uint16_t number) {
  option_node** at = &p->options;
  while (*at) at = &(*at)->next;
  auto* node = static_cast<option_node*>(
      s_calloc(1, sizeof(option_node), p->options ? "get_option 4" : "get_option 3"));
  node->number = number;
  *at = node;
}

void get_option(int handle, project* p) {
  option_table t;
  t.numbers = static_cast<uint16_t*>(s_calloc(MAX_OPTIONS, sizeof(uint16_t), "get_option 1"));
  t.descs = static_cast<char**>(s_calloc(MAX_OPTIONS, sizeof(char*), "get_option 2"));
  t.count = 0;
  const display_block block{T_ENDOPTION, T_OPTION, false, false, 0};
  while (display_text(handle, p, block, nullptr) == T_OPTION) read_option(handle, p, t);
  if (t.count == 0) syntax_expected("@Option");

  size_t longest = 0;
  for (int i = 0; i < t.count; i++) longest = std::max(longest, strlen(t.descs[i]));
  std::vector<std::string> names;  // each entry's number, as an answer names it
  for (int i = 0; i < t.count; i++) names.push_back(std::to_string(t.numbers[i]));
  int sel = menu_choose(T_GETOPTION, t.descs, name_list(names).data(), t.count, int(longest) + 4);
  if (sel < 0) abort_install();
  append_option(p, t.numbers[sel]);

  for (int i = 0; i < t.count; i++) free(t.descs[i]);
  free(t.descs);
  free(t.numbers);
  vclear();
}
