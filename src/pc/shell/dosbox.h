// dosbox.h - DOS programs of the PC run in DOSBox, on the machine's drives.
// The machine cannot run 8086 code itself; DOSBox (the Debian package
// "dosbox") does, with every drive of the machine mounted at its letter, in
// a sandbox made by bubblewrap (the package "bubblewrap") that holds the
// drives and nothing else of the host's files.
#pragma once
#include <string>
#include <utility>
#include <vector>

// One program start: a command line for DOSBox's shell, run through CALL.
struct dosbox_job {
  std::string line;          // "C:\APP\SETUP.EXE /Q", already found and checked
  std::string input;         // DOS path of a file for standard input, or ""
  bool capture = false;      // take the program's standard output back in *output
  std::vector<std::pair<std::string, std::string>> env;  // variables set before the run
};

// Runs the job and returns the program's exit code (its errorlevel), or -1
// with dos_errno set when it could not be started or did not end: no DOSBox
// or no sandbox for it (2), a disk DOSBox cannot be given or that holds a
// link out (5), no display for a user-facing run (5), DOSBox ending without
// running it or stopped at a bound (2).  The
// reason is written to the program's error stream (handle 2) for the user.
// The program's standard output comes back in *output when capture is set,
// and always on a run without a user (the batch front end).
int dosbox_exec(const dosbox_job& job, std::string* output);

// True when a DOSBox program is there to run.
bool dosbox_available();

// The DOSBox program to start: "" (the default) finds "dosbox" on the host
// PATH, or the host variable INSTALL_DOSBOX names one.  For tests.
void dosbox_set_program(const std::string& path);

// The bubblewrap program that makes the sandbox: "" (the default) finds
// "bwrap" on the host PATH, or the host variable INSTALL_BWRAP names one.
// For tests.
void dosbox_set_sandbox(const std::string& path);

// Why no sandbox can be made on this machine ("" when one can): bubblewrap
// is missing, or its probe (a trivial command in the sandbox, run once) failed.
std::string dosbox_sandbox_fault();

// DOSBox runs without the sandbox (--unconfined-dosbox): it can then open
// any host file the user can.
void dosbox_set_unconfined(bool on);

// The DOSBox configuration of a run, for the given private directory and
// the drive letters of its io/ and run/ parts: the mounts of the machine's
// drives and of those two, the lock (secure mode), then run/RUN.BAT.
// Sandboxed, the drives are at /drive/X and the private directory at
// /private, as DOSBox sees them there.
std::string dosbox_config(const std::string& private_dir, char io_letter, char run_letter, bool headless,
                          bool sandboxed);
