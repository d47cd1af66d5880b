// check_path.h - one path of dospack check through the questions: what it
// answers, the output media it installs onto, and the plain lines a run of
// it sends back to the check.
#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <vector>

// The output media of a path: working diskettes in B:, a disk in C:.
struct out_kind {
  uint32_t floppy = 1474560;  // bytes of each diskette in B:
  uint64_t disk = 0;          // bytes of the disk in C:; 0: the room's own (a large disk)
};

// One path: the entry taken in each menu in turn (0 past the end), on a kind.
struct route {
  std::vector<int> answers;
  out_kind kind;
};

// What every run of a path is given: the disks, and what the check knows
// already, so that a run tells only what is new.
struct run_setup {
  std::vector<std::string> disks;  // host paths, absolute, in order
  std::vector<bool> images;        // disks[i] is an image file
  uint64_t disk_size = 0;          // --disk-size in bytes, 0 when not given
  uint32_t blank_a = 1474560;      // the blank diskettes drive A is given beside the disks
  uint64_t room = 0;               // bytes of memory a run may hold changes in
  size_t texts_known = 0;          // menus whose entry texts are known
  std::set<int> statements;        // lines of @FILE statements known
  std::set<int> selected;          // of them, those some path selected
  std::set<uint32_t> capacities;   // @OUTnnnK figures known
  std::set<int> disks_used;        // given disks some path put in (from 0)
};

// Runs the path in this process, a child of the check made for it: the
// installer's whole program on a PC of its own, its changes in memory.
// Writes the result lines to fd; never returns.
[[noreturn]] void run_path(const run_setup& setup, const route& path, int fd);

// A result line: fields separated by tabs, each with backslash, tab and
// line feed escaped.  The first field names what the line tells:
//   q BLOCK COUNT ENTRY [TEXT...]  a menu and the entry taken (texts when new)
//   keys KEYS                      the key file that answers as the path does
//   drive LETTER REMOVABLE SIZE    the output drive and disk type chosen
//   req BYTES LINE                 @REQUIRES
//   stmt LINE NAME / sel LINE      a @FILE statement read / selected
//   cap BYTES                      an @OUTnnnK figure
//   disk INDEX                     a given disk put in
//   bytes N                        bytes of the files installed
//   warn LINE TEXT                 a warning
//   end KIND LINE TEXT             how the run ended: complete, refused, error
//   mem RESIDENT CHANGES           bytes the process held at most, and of changes
//   fail TEXT                      the PC could not be built
std::string line_of(const std::vector<std::string>& fields);
std::vector<std::string> fields_of(const std::string& line);
