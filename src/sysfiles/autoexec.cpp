// autoexec.cpp - the AUTOEXEC.BAT editor: merges the script's PATH nodes into
// the PATH line (or adds one) and appends the VERBATIM lines not yet there.
#include "script/token.h"
#include "sysfiles/frame.h"
#include "sysfiles/sysfiles.h"
#include "text.h"

namespace {

struct autoexec_state {
  sys_settings* set;  // the settings being applied; nodes and lines are consumed
  bool path_found;    // the file's PATH line has been seen and rewritten
};
autoexec_state st;

bool fname_at(std::string_view s, size_t i) {
  return i < s.size() && fname_char_ok((unsigned char)s[i]);
}

// PATH, or SET followed by PATH, after leading blanks; each a whole command
// word, so a program named PATHFIND or SETPATH is no PATH line.
bool is_path_line(std::string_view up) {
  size_t i = skip_white_at(up, 0);
  if (word_at(up, i, "PATH")) return true;
  if (!word_at(up, i, "SET")) return false;
  return word_at(up, skip_white_at(up, i + 3), "PATH");
}

// The node stands in the line when some occurrence of it is not followed by
// a file-name character (C:\APP is not in C:\APP\BIN).
bool node_present(std::string_view line, std::string_view node) {
  for (size_t at = line.find(node); at != std::string_view::npos; at = line.find(node, at + 1))
    if (!fname_at(line, at + node.size())) return true;
  return false;
}

// The PATH line in upper case, ending in ";", with every missing node added.
// It is written whole however long the nodes make it.
void merge_path(int out, std::string line) {
  size_t k = line.size();
  while (k > 0 && !fname_at(line, k - 1) && line[k - 1] != ';') k--;
  if (k == 0 || line[k - 1] != ';') line += ';';
  for (char** n = st.set->path; *n; n++) {
    upper_in_place(*n);
    if (!node_present(line, *n)) {
      line += *n;
      line += ';';
    }
    **n = 0;
  }
  put_line(out, line);
}

void autoexec_line(int out, const sys_line& l) {
  if (!st.path_found && is_path_line(l.upper)) {
    st.path_found = true;
    merge_path(out, l.upper);
    return;
  }
  // Before the PATH line, lines that only mention PATH are kept as they are.
  if (st.path_found || l.upper.find("PATH") == std::string::npos)
    for (char** v = st.set->verbatim; *v; v++)
      if (**v && equal_nocase(l.text, *v)) **v = 0;
  put_line(out, l.text);
}

void autoexec_additions(int out) {
  if (!st.path_found && st.set->path[0]) {
    std::string line = "PATH=";
    for (char** n = st.set->path; *n; n++) {
      upper_in_place(*n);
      line += *n;
      line += ';';
      **n = 0;
    }
    put_line(out, line);
  }
  for (char** v = st.set->verbatim; *v; v++) {
    if (!**v) continue;
    put_line(out, *v);
    **v = 0;
  }
}

const sysfile_rules autoexec_rules = {
    "AUTOEXEC.BAT",
    "AUTOEXEC.BAK",
    "A new AUTOEXEC.BAT file has been created on drive %c:",
    "Unable to rename AUTOEXEC.BAT to AUTOEXEC.BAK",
    {"The AUTOEXEC.BAT file on drive %c: has been modified.",
     "The original AUTOEXEC.BAT file has been renamed to AUTOEXEC.BAK",
     "If you have any problems with the new AUTOEXEC.BAT file when",
     "you reboot your computer, you should restore the original file."},
    autoexec_line,
    autoexec_additions,
};

}  // namespace

void edit_autoexec(project* p) {
  sys_settings* s = p->sysfiles;
  if (!s || (!s->path[0] && !s->verbatim[0])) return;
  st = autoexec_state{s, false};
  edit_sysfile(autoexec_rules);
}
