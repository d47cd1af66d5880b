// machine.h - the PC itself: drives and media, keyboard feed, front ends, exit.
// The host main builds the machine from the host options; tests build it
// directly.  Nothing here knows the installer.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct medium {
  std::string dir;        // host directory standing for the disk's root
  uint64_t capacity = 0;  // bytes; 0 = report the host file system's figures
  bool protect = false;   // write-protect tab
  bool create_on_use = false; // the directory is made when a DOS call first needs it
};

struct drive_slot {
  std::vector<medium> media;  // the changer; empty for a drive that does not exist
  int inserted = -1;          // index into media, -1 when no medium is in the drive
  std::string cwd = "\\";     // DOS current directory of the drive
};

// What a front end does for the machine.
struct front_end {
  // The program waits for a key and none is typed ahead: provide one or more
  // with machine_type_key (or raise a break).  Returning false means no key
  // will ever come; the keyboard then gives Esc.
  std::function<bool()> wait_key;
  // The program asks whether a key is waiting and none is typed ahead.
  std::function<void()> poll_key;
  // Called during long work at a steady rate, so progress shows.
  std::function<void()> refresh;
  // Called once at exit with the status, before the process ends.
  std::function<void(int)> shutdown;
  // A BEL was written.
  std::function<void()> bell;
  // The program's error stream, mirrored to the host when it is not a terminal.
  std::function<void(const char*, size_t)> error_text;
  // A DOS program is about to take the host's screen and keyboard (DOSBox in
  // a window): leave the full-screen mode and give the terminal back as it
  // was found.  Set only by a front end with a user at it: without it the
  // machine runs programs unattended.
  std::function<void()> suspend;
  // The program has ended: take the terminal again and draw the whole screen.
  std::function<void()> resume;
};

// ---- Building the machine ------------------------------------------------
void machine_reset();                             // no drives, empty keyboard, defaults
void machine_set_front_end(const front_end& fe);
void machine_add_medium(char letter, const medium& m); // first one is inserted
void machine_set_current(char letter, const std::string& dos_dir); // current drive and its directory
void machine_set_colour(bool colour);             // start-up video mode 3 or 7
void machine_set_free_memory(uint32_t bytes);     // DOS-like heap figure
void machine_set_env(const std::string& name, const std::string& value);
void machine_unset_env(const std::string& name);

// ---- Machine actions (changer, door, tab) -----------------------------------
bool machine_insert(char letter, int index);      // medium index from 0; false if none
bool machine_eject(char letter);
bool machine_protect(char letter, bool on);
drive_slot* machine_drive(char letter);           // nullptr when the letter is not mapped
// Host directory of the medium in the drive, or "" when none.
std::string machine_medium_dir(char letter);

// ---- Keyboard feed ------------------------------------------------------------
void machine_type_key(uint16_t key);              // scan<<8 | char
void machine_raise_break();                       // Ctrl-Break pressed
unsigned machine_beeps();                         // bells rung so far

// ---- Exit -----------------------------------------------------------------------
// Ends the DOS program: tells the front end, then ends the process with the
// status.  In tests it throws machine_exit_error instead.
[[noreturn]] void machine_exit(int status);
struct machine_exit_error {
  int status;
};
void machine_exit_throws(bool on);

// The DOS program's entry, defined by the program.
int program_main();

// The drive letter of the last DOS call that named a drive (for the front
// end's media key), or 0 when none did yet.
char machine_last_drive();
// The number of media in the drive's changer, and which is inserted (-1 none).
int machine_media_count(char letter);
int machine_inserted(char letter);
