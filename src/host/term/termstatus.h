// termstatus.h - the text of the terminal's status line: the drives and
// their media, cut to the columns there are, and host texts made safe.
#pragma once
#include <string>

// The locale's character set is UTF-8 (set as the terminal starts).
void status_set_utf8(bool on);
// A host text (a directory name) made safe to show: printable ASCII, and in
// a UTF-8 locale valid characters from U+00A0 up; anything else is '?'.
std::string safe_text(bool utf8, const std::string& in);
// The first n columns of a line of text.
std::string cut_columns(const std::string& s, int n);
// The drive whose media F12 cycles, 0 none.
char media_drive();
// The drive map: each drive (or, with few, only the drives that matter
// now), and the media key.
std::string status_text(bool whole, bool few = false);
// The columns a text takes (a character of UTF-8 one column).
int text_columns(const std::string& s);
// s cut at a blank to at most n columns.
std::string cut_words(const std::string& s, int n);
// The drive map in n columns; "" in too few.
std::string map_in(int n);
