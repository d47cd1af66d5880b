// text.h - ASCII case and DOS names: the pure helpers the rooms share, so
// that every part of the PC and the program folds case the same way.
#pragma once
#include <string>
#include <string_view>

inline char upper_char(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }  // a-z as A-Z; any other byte as it is
std::string upper_text(std::string_view s);  // the same for each byte
void upper_in_place(char* s);                // the same, in a NUL-ended buffer
// True when the two are the same but for the case of ASCII letters.
bool same_upper(std::string_view a, std::string_view b);

// One name checked and cut as DOS does (8 and 3 characters, no character
// DOS refuses, at most one dot; * and ? only with wild); *written keeps the
// caller's case, *up is it in upper case.  False for a name DOS refuses.
bool dos_name(std::string_view s, bool wild, std::string* written, std::string* up);
// The same into two buffers of DOS_NAME_MAX bytes (not NUL-ended): the
// name's length, 0 for a name DOS refuses.
enum { DOS_NAME_MAX = 12 };
size_t dos_name_to(std::string_view s, bool wild, char* written, char* up);
// The upper-case DOS name of a host file name, false when DOS cannot see
// it (not an 8.3 name as it stands: long names, dot files, odd characters).
bool dos_host_name(std::string_view host, std::string* upper);
// The 11-character form a directory search compares: name and extension in
// upper case, padded with blanks, "*" filling its field with "?" ("." and
// ".." as they are).
std::string fcb_form(const std::string& name);
// The host path of a DOS path relative to a medium's root, or "": each name
// is matched as DOS matches it, among the names DOS can see.
std::string host_path_below(const std::string& root, const std::string& dos_rel);
