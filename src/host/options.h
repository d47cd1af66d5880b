// options.h - the host options of install: they configure the PC (drives,
// media, keys or answers, screen log, memory), never the installation.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "machine.h"

struct host_options {
  std::vector<std::pair<char, medium>> drives;  // --drive, in the order given
  std::vector<bool> drives_new;  // per --drive: ,new (a blank diskette image is made)
  std::string changers;          // --changer: the drive letters, in the order given
  std::string no_changers;       // --no-changer: drives whose disks are changed by hand
  std::string log;               // --log FILE: the installation log
  std::string record;            // --record FILE: the run as a key file
  std::string undo;              // --undo RECORD: an undo run (record file or product name)
  std::string keys;          // --keys FILE ("-" standard input); empty: the terminal
  std::string screen;        // --screen FILE
  std::string screen_attrs;  // --screen-attrs FILE: the screen log's attribute form
  bool memory_set = false;   // --memory given
  uint32_t memory = 0;       // its bytes
  std::string fail;          // --fail CLASS:N,...: failures asked for (fault.h), all of them
  std::string count_calls;   // --count-calls FILE: the calls of each class, written at exit
  unsigned break_at = 0;     // --break-at N: Ctrl-Break during the Nth DOS call (0 none)
  unsigned kill_at = 0;      // --kill-at N: the process killed before the Nth DOS call (0 none)
  unsigned idle_batch = 0;   // --idle-batch N: seconds a batch file may run keyless once the keys are spent (0: 10)
  bool dry_run = false;      // --dry-run: nothing on any medium changes
  bool exit_status = false;  // --exit-status: the status tells the outcome
  bool unconfined_dosbox = false;  // --unconfined-dosbox: DOSBox runs without its sandbox
  // A run by answers.
  std::vector<std::string> answers;  // --answer NAME=VALUE, in the order given
  std::string answers_file;          // --answers FILE
  bool defaults = false;             // --defaults
  bool help = false;         // --help, -h
  bool version = false;      // --version
};

// Reads the arguments after the program's name; false with a one-line *err.
bool options_parse(const std::vector<std::string>& args, host_options* o, std::string* err);
// Builds the machine from the options: the drives (or the defaults), the
// current drive and directory, the memory figure.  cwd is the host's
// current directory, home the user's home directory.
bool options_apply(const host_options& o, const std::string& cwd, const std::string& home,
                   std::string* err);
// A size with an optional K (1024) or M (1048576) suffix, or a diskette's
// own name (1.2M, 1.44M, 1.68M, 2.88M: that many thousand K); false when malformed.
bool options_size(const std::string& text, uint64_t* bytes);
// A key file changes these drives' disks by hand: their changers, unless
// --changer asked for them, are off from the start.
void options_by_hand(const host_options& o, const std::string& drives);
// Host directories holding DISK.ID, in natural order ("DISK2" before "DISK10").
std::vector<std::string> options_disk_dirs(const std::string& dir);
// The help and version texts, under the name the program was started by.
std::string options_usage();
std::string options_version();
// After a run in which A: was not given: when neither the host's current
// directory (with no --drive at all) nor a medium of A: holds INSTALL.DAT,
// the line that says which host directory each drive was, that no
// INSTALL.DAT was found there and how to give it; else "".
std::string options_missing_script(const host_options& o, const std::string& cwd);
// Which host directory or image each drive was ("A: was x and y, C: was z").
std::string options_drive_map();
// The drive whose disks F12 changes, when a disk change by hand is needed
// there (several media and no automatic changer): "F12 puts the next disk
// in A: (disk1 is in, 1 of 2)"; else "".
std::string options_hand_hint();
// After a run that did not complete on a PC without its boot drive (C:, or
// COMSPEC's drive): which drives were which and how to give it; else "".
std::string options_boot_hint();
