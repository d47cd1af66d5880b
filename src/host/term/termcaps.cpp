// termcaps.cpp - the terminal's abilities from terminfo (libtinfo).
//
// The front end sends ANSI sequences of its own making; terminfo says which
// of them this terminal has.  A capability counts only when its string, with
// padding taken out, is the very sequence the front end would send: a
// terminal with some other form of it is drawn without it.
#include "termcaps.h"

#include <term.h>
#include <unistd.h>

#include <cstring>

namespace {
bool term_starts(const char* term, const char* prefix) {
  return std::strncmp(term, prefix, std::strlen(prefix)) == 0;
}

// A capability's text without its padding ($<5>, $<2*/>).
std::string unpadded(const char* s) {
  std::string out;
  for (const char* p = s; *p; p++) {
    const char* close = p[0] == '$' && p[1] == '<' ? std::strchr(p, '>') : nullptr;
    if (close) p = close;
    else out += *p;
  }
  return out;
}

bool present(const char* s) { return s != nullptr && s != reinterpret_cast<const char*>(-1); }

// A string capability, or "" when the terminal lacks it.
std::string cap(const char* name) {
  const char* s = tigetstr(name);
  return present(s) ? unpadded(s) : "";
}

bool flag(const char* name) { return tigetflag(name) > 0; }

// The capability with its parameters filled in by terminfo's own
// interpreter, as every curses program fills it; "" when the terminal lacks it.
std::string with_params(const char* name, int a, int b = 0) {
  char* s = tigetstr(name);
  if (!present(s)) return "";
  const char* filled = tiparm(s, a, b);
  return filled ? unpadded(filled) : "";
}
}  // namespace

term_caps guessed_caps(const char* term) {
  term_caps c;
  std::string t = term ? term : "";
  const char* colour_terms[] = {"xterm", "screen", "tmux", "rxvt", "linux", "vte", "konsole", "gnome",
                                "alacritty", "kitty", "foot", "st", "putty", "cygwin", "ansi",
                                "wezterm", "iterm", "mintty", "contour", "ghostty", "eterm", "ms-terminal"};
  c.colour = false;
  for (const char* p : colour_terms)
    if (term_starts(t.c_str(), p)) c.colour = true;
  if (t.find("color") != std::string::npos || t.find("256") != std::string::npos) c.colour = true;
  if (t.find("mono") != std::string::npos || (t.size() > 2 && t.compare(t.size() - 2, 2, "-m") == 0))
    c.colour = false;
  const char* s = t.c_str();
  c.cursor_styles = !(term_starts(s, "linux") || term_starts(s, "vt1") || term_starts(s, "vt2") ||
                      term_starts(s, "cons") || term_starts(s, "sun"));
  // ANSI.SYS-like consoles have no scroll region: their rows are redrawn.
  c.scroll_region = !(term_starts(s, "ansi") || term_starts(s, "sun") || term_starts(s, "cons") ||
                      term_starts(s, "vt52"));
  // Nor a column jump, as the VT100 family has none.
  c.column_jump = c.scroll_region && !(term_starts(s, "vt1") || term_starts(s, "vt2"));
  return c;
}

term_caps read_caps(const char* term, int fd) {
  int err = 0;
  TERMINAL* before = cur_term;
  if (!term || !*term || setupterm(term, fd, &err) != 0) {
    set_curterm(before);
    return guessed_caps(term);
  }
  term_caps c;
  c.known = true;
  int colours = tigetnum("colors");
  c.colour = colours >= 8;
  c.bce = flag("bce");
  c.erase_line = cap("el") == "\x1b[K";
  c.erase_run = with_params("ech", 12) == "\x1b[12X";
  c.repeat = with_params("rep", 'x', 12) == "x\x1b[11b";
  c.scroll_region = with_params("csr", 1, 22) == "\x1b[2;23r" && cap("ind") == "\n" && cap("ri") == "\x1bM";
  c.column_jump = with_params("hpa", 11) == "\x1b[12G";
  c.cursor_styles = with_params("Ss", 3) == "\x1b[3 q";
  // The alternate screen as terminfo has it (xterm's also saves the title);
  // a terminal without one is drawn on its only screen.
  c.enter_screen = cap("smcup");
  c.leave_screen = cap("rmcup");
  if (c.enter_screen.empty() || c.leave_screen.empty()) c.enter_screen.clear(), c.leave_screen.clear();
  // The cursor positioning itself must be the ANSI one: anything else is a
  // terminal the front end cannot draw on, and gets the guess.
  bool ansi = with_params("cup", 2, 3) == "\x1b[3;4H";
  TERMINAL* mine = cur_term;
  set_curterm(before);
  del_curterm(mine);
  if (!ansi) return guessed_caps(term);
  return c;
}

draw_style style_of(const term_caps& c, bool mono, bool utf8) {
  draw_style o;
  o.mono = mono;
  o.utf8 = utf8;
  o.scroll_region = c.scroll_region;
  o.column_jump = c.column_jump;
  o.bce = c.bce;
  o.erase_line = c.erase_line;
  o.erase_run = c.erase_run;
  o.repeat = c.repeat;
  return o;
}
