// record.h - --record: the keys the program reads and the media changed by
// hand, written as a key file that --keys plays back to the same run.
#pragma once
#include <cstdint>
#include <string>

// Starts the record at path (replacing it); false with *err.
bool record_open(const std::string& path, std::string* err);
void record_close();

// The PC's recorder hooks (machine.h) made the recorder's own.  Called once
// by whoever builds the machine.
void record_attach();

// What the PC tells the recorder.
void record_key_read(uint16_t key);     // the program took a key from the keyboard
void record_key_check(bool waiting);    // a "key waiting" check, and its answer
void record_reading(int delta);         // a key read begins (+1) or ends (-1)
void record_break();                    // a Ctrl-Break reaches the program's handler
void record_action(const std::string& item);  // a machine action made by hand: "{insert A 2}"
