// batch.h - the batch front end: keys from a key file, screens to a screen log.
#pragma once
#include <cstdint>
#include <string>

// Reads the key file ("-" is standard input) and attaches the front end.
// False with *err set when the file cannot be read or holds a bad {...} item.
bool batch_start(const std::string& keys_path, const std::string& screen_path, std::string* err);
// The same with a second log, in the attribute form (see screen_log_open).
bool batch_start(const std::string& keys_path, const std::string& screen_path,
                 const std::string& attrs_path, std::string* err);
// The drives whose disks the key file changes by hand ({insert X N},
// {eject X}) and does not keep in their changer ({changer X}).
std::string batch_hand_drives();
// Appends the current screen to the screen log, if one is kept.
void batch_dump_screen();
// The BIOS key of a {NAME} of the key file ("Enter", "F1", "CtrlLeft"...).
bool key_by_name(const std::string& name, unsigned short* key);
// How the key file writes a BIOS key, so that it is typed back the same:
// the character, a {NAME}, "{{", or {key HHHH}.
std::string key_file_text(uint16_t key);

// Starts the screen log (and, when attrs_path is not empty, its attribute
// form: the same headers, each row as 80 two-digit hex attributes); either
// path may be empty.  False with *err when a file cannot be written.
bool screen_log_open(const std::string& path, const std::string& attrs_path, std::string* err);
void screen_log_close();
