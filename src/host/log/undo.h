// undo.h - the undo record of an installation, kept on the host: what the
// program made, overwrote and kept on the PC's drives, for a later undo.
#pragma once
#include <string>

// Records go into dir (made when missing); "" keeps none (tests that build
// the machine themselves).  False with *err when the directory cannot be made.
bool undo_set_dir(const std::string& dir, std::string* err);
// The record directory: $XDG_STATE_HOME/dosinstall, else
// HOME/.local/state/dosinstall; "" when neither is known.
std::string undo_state_dir(const std::string& home);
// An undo run: reads the records it works from and checks that the drives
// they name are mapped to the same media as then.  which with a '/' is a
// record file; without, a product, whose records in dir not yet undone are
// taken, newest first.  False with a one-line *err.
bool undo_load(const std::string& which, const std::string& dir, std::string* err);
// Gives the machine the record's hooks (machine_record_*, machine_undo).
void undo_attach();
// Nothing recorded, nothing loaded.
void undo_reset();
// The name a record file gets: product, version and time, in characters
// any host file system keeps.
std::string undo_file_name(const std::string& product, const std::string& version, const std::string& when);
// A DOS text as a record field (bytes outside printable ASCII, blanks and
// '%' as %XX; the empty text as "-"), and back.
std::string undo_escape(const std::string& s);
std::string undo_unescape(const std::string& s);
