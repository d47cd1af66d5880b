// sandbox.h - what DOSBox is given: the drives' directories held open and
// looked through, the sandbox bubblewrap makes of them, and the closing of
// every other descriptor before the program starts (sandbox.cpp).
#pragma once
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

// Where DOSBox finds, in the sandbox, the private directory and the drives.
inline const char* const box_private = "/private";
inline std::string box_drive(char letter) { return "/drive/" + std::string(1, letter); }

// A drive's medium as DOSBox is given it.
struct given {
  char letter;
  std::string host;   // its host directory, resolved
  bool protect;       // write-protected: bound read-only, mounted as a CD-ROM
  uint64_t capacity;  // bytes, 0 for none
  int fd = -1;        // that directory, held (the run's held_dirs own it): looked through and bound by it
};

// The directories a run holds open, closed when it ends.
struct held_dirs {
  std::vector<int> fds;
  held_dirs() = default;
  held_dirs(const held_dirs&) = delete;
  held_dirs& operator=(const held_dirs&) = delete;
  ~held_dirs() {
    for (int fd : fds) close(fd);
  }
};

// In a child before exec: closes every descriptor above the standard three
// but those passed (made inheritable) and report.
void close_others(const std::vector<int>& pass, int report);

// What keeps a medium from DOSBox, as a path from the medium's root and
// what it is; "" when there is none.
std::string unsafe_entry(const given& g);

// What the sandbox of one run holds besides its base.
struct box_plan {
  std::string program;      // DOSBox's host file, resolved
  std::string private_dir;  // the run's private directory on the host
  std::vector<given> media;
  bool display = false;     // an X display is given: its socket directory
  bool network = false;     // reached over TCP: the host's network is kept
  std::string xauthority;   // host path of the X authority file, or ""
};

// The sandbox's part that every run shares (network: the host's is kept),
// and its last words (what was not bound in writable is read-only).
std::vector<std::string> box_base(bool network);
void box_close(std::vector<std::string>* a);

// bubblewrap's arguments for a run, up to the DOSBox command.
std::vector<std::string> box_args(const box_plan& p);
