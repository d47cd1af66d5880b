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
  std::string image = "";  // a diskette image file the medium stands for ("" for none); dir stages its files
  std::string base = "";   // behind an overlay: the base dir stood for ("" for a blank medium); dir is the overlay
};

// The host file or directory a medium stands for: its image, an overlay's
// base, or its directory.
inline const std::string& medium_source(const medium& m) {
  return !m.image.empty() ? m.image : !m.base.empty() ? m.base : m.dir;
}

struct drive_slot {
  std::vector<medium> media;  // the changer; empty for a drive that does not exist
  int inserted = -1;          // index into media, -1 when no medium is in the drive
  std::string cwd = "\\";     // DOS current directory of the drive
  bool changer = false;       // an automatic changer: the machine puts in the disk asked for
};

// What a front end does for the machine.
struct front_end {
  // The program waits for a key and none is typed ahead: provide one or more
  // with machine_type_key (or raise a break).  Returning false means no key
  // will ever come; the keyboard then gives Esc.
  std::function<bool()> wait_key;
  // The program asks whether a key is waiting and none is typed ahead.
  std::function<void()> poll_key;
  // A running batch file looks for Ctrl-Break before each line, as
  // COMMAND.COM does: a front end whose keys are scripted raises the break
  // that stands next, since such a loop never waits for a key.
  std::function<void()> break_check;
  // An unattended front end: true once it will never give another key or
  // break (its keys are spent).  A batch file that then runs on without a
  // key wait is ended (machine_set_idle_batch_limit).  Unset: never.
  std::function<bool()> keys_spent;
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
void machine_set_free_memory(uint32_t bytes);     // DOS-like heap figure
// Once the front end's keys are spent, a batch file that runs this many
// seconds without a key wait gets Ctrl-Break, answered Y (default 10).
void machine_set_idle_batch_limit(unsigned seconds);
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
// Ends the DOS program: tells the front end, closes the log, the record and
// the images, lets the exit rule (when one is set) decide the process's
// status, then ends the process with it.  In tests it throws
// machine_exit_error instead.
[[noreturn]] void machine_exit(int status);
struct machine_exit_error {
  int status;
};
void machine_exit_throws(bool on);

// How the run ended, as far as the PC knows it.
struct run_outcome {
  bool completed = false;    // the DOS program reported its work complete
  bool handed_over = false;  // a program replaced the DOS program and ran
  int program_status = 0;    // that program's own exit code
  std::vector<std::string> unwritten;  // outputs the user asked for that failed: "the log F: why"
};
const run_outcome& machine_outcome();
// The host's word at exit: rule maps the DOS program's status and the
// outcome to the process's status (unset: the DOS program's status; it may
// be asked more than once); words, after every output is closed and each
// output that failed has had its line on standard error, adds the host's
// own lines there.
void machine_set_exit_rule(const std::function<int(int, const run_outcome&)>& rule,
                           const std::function<void(const run_outcome&)>& words);

// ---- What the host keeps for the PC: the log and the recorder --------------
// The host side sets these; the PC reaches the log and the recorder only
// through them (a hook not set keeps nothing).  machine_reset leaves them.
struct log_hooks {
  void (*line)(const char* text) = nullptr;                          // machine_log
  void (*file)(const char* dos_path, uint32_t size, const char* how) = nullptr;  // machine_log_file
  void (*total)(uint32_t files, uint64_t bytes) = nullptr;           // machine_progress_total
  void (*now)(const char* name) = nullptr;                           // machine_progress_file
  void (*disk)(const std::string& label) = nullptr;                  // the disk now asked for
  void (*list)(const char* line) = nullptr;                          // machine_dry_list
  void (*listing)() = nullptr;  // at exit, first: a dry run's listing on standard output
  void (*close)(int status) = nullptr;  // at exit, last: the log's end lines with the status
};
struct record_hooks {
  void (*key_read)(uint16_t key) = nullptr;     // the program took a key
  void (*key_check)(bool waiting) = nullptr;    // a "key waiting" check and its answer
  void (*reading)(int delta) = nullptr;         // a key read begins (+1) or ends (-1)
  void (*brk)() = nullptr;                      // a Ctrl-Break reaches the program's handler
  void (*action)(const std::string& item) = nullptr;  // a machine action made by hand
  void (*close)() = nullptr;                    // at exit
};
// The undo record the host keeps (the machine_record_* and machine_undo*
// services below forward to these).
struct undo_record;
struct file_facts;
struct undo_hooks {
  void (*begin)(const char* product, const char* version) = nullptr;
  void (*file)(const char* dos_path, const char* disk, const bool* existed) = nullptr;
  void (*done)(const char* dos_path, const char* disk, const file_facts* facts) = nullptr;
  void (*dir)(const char* dos_path, const char* disk) = nullptr;
  void (*keep)(const char* dos_path) = nullptr;
  void (*text)(const char* dos_path, const std::string& bytes) = nullptr;
  void (*made)(const char* dos_path, int fd) = nullptr;
  const std::vector<undo_record>* (*loaded)() = nullptr;  // machine_undo_records
  void (*undone)(const undo_record& r, const char* what) = nullptr;
  void (*sync)() = nullptr;   // machine_record_sync
  void (*close)() = nullptr;  // at exit: the last line out, the record made durable and closed
};
void machine_set_log(const log_hooks& h);
void machine_set_recorder(const record_hooks& h);
void machine_set_undo(const undo_hooks& h);
// A duty of a part of the PC at exit, after the log and the record are
// closed (the images written back); each is run once, in the order given.
void machine_at_exit(void (*duty)());
// A duty of a part of the PC whenever what the media hold must reach the
// host (machine_media_flush: the images written back).
void machine_at_flush(void (*duty)());
// Every medium whose files the PC keeps apart from its host file (an image)
// is written back now, so that the host holds what the DOS program wrote.
void machine_media_flush();

// The DOS program's entry, defined by the program.
int program_main();

// The drive letter of the last DOS call that named a drive (for the front
// end's media key), or 0 when none did yet.
char machine_last_drive();
// The number of media in the drive's changer, and which is inserted (-1 none).
int machine_media_count(char letter);
int machine_inserted(char letter);
// Makes the drive's media an automatic changer (false when it has none).
bool machine_set_changer(char letter);

// ---- Services the DOS program may call: changer, log, progress ---------------
// The PC's own services, which know nothing of the installer; on a machine
// without an automatic changer and without a log they change nothing.
//
// Before a prompt for a disk, the drive's automatic changer offers its
// media to the caller, who says whether each is the one; the PC itself
// reads nothing of what a disk is.  What the caller sees of a medium:
struct offered_medium {
  char drive = 0;        // the drive's letter
  int index = -1;        // which medium of the changer, from 0
  bool protect = false;  // its write-protect tab is on
};
// A file of an offered medium, read as the PC reads a medium's files for
// itself: the DOS path as the DOS services look it up on that medium (its
// drive letter is the medium's drive), a regular file only, no link out of
// the medium, never blocking, at most limit bytes into bytes (when given);
// no DOS call is counted and no critical error raised.  False when DOS
// would see no file there; present, when given, tells whether some entry
// answers the name at all, even one DOS cannot use.
bool machine_peek_offered(const offered_medium& o, const char* dos_path, uint64_t limit, std::string* bytes,
                          bool* present = nullptr);
// One thing the caller would take, in its order of preference.
struct medium_choice {
  std::function<bool(const offered_medium&)> is_it;
  std::string note;  // ends the log line of a medium put in for it ("", ", a blank disk")
};
// Logs asked (a quoted label, product and version) once each time the drive is asked for
// another disk and tells the front end the label; then, for each choice in
// turn, the changer asks about the inserted medium first (and leaves it in
// when it is the one), then about each other medium in order, and puts in
// the first the caller takes.  True when it put in another medium.
bool machine_find_disk(char drive, const std::string& asked, const std::string& label,
                       const std::vector<medium_choice>& choices);
// The same for the medium that holds a file ("A:\INSTALL.DAT"): holds is
// asked of the media of the path's drive; nothing is logged but a change.
bool machine_find_file(const char* dos_path, const std::function<bool(const offered_medium&)>& holds);
// The DOS program asks for the boot disk in a drive (to edit its start-up
// files); the host tells at the end what a drive that is not there needs.
void machine_note_boot_request(char drive);
char machine_boot_requested();  // the drive last asked for, 0 none
// The work is complete: the DOS program reached its own end of a
// successful run.  Kept to the exit, whatever ends the program after it.
void machine_report_complete();
// One line of the installation log, already formatted: never a format.
void machine_log(const char* text);
// A file finished: the log gets its size, CRC and date as it stands on the
// disk and how it ended ("verified", "written", "skipped"); size (bytes the
// program meant to install) advances the progress.
void machine_log_file(const char* dos_path, uint32_t size, const char* how);
// The work of the installation, known once the files are chosen (bytes 0:
// not known).
void machine_progress_total(uint32_t files, uint64_t bytes);
// The file now being read.
void machine_progress_file(const char* name);

// ---- The undo record: what the program changed on the drives ------------------
// Each run that installs keeps a record on the host; these calls write it as
// the run goes, so a run that ends early leaves a record an undo can use:
// every line is on the host before the call returns, except that a "done"
// line may wait for the next line, machine_record_sync or the exit.
// Without a record they do nothing.  disk is the label of the working disk
// the path is on ("" for a fixed disk).
//
// The record starts: product and version name it, with the drives' media.
void machine_record_begin(const char* product, const char* version);
// The program is about to make, overwrite or add to a file (the record notes
// whether it is there now); a file it then makes anew is noted by the DOS
// services as it is made (machine_record_made).  existed, when given, is the program's own
// answer to "is it there?" just asked; without it the host looks.
void machine_record_file(const char* dos_path, const char* disk, const bool* existed = nullptr);
// What the program can vouch for of a file it has just finished: the size
// and CRC-16 of the bytes it put there, the file whole.
struct file_facts {
  uint32_t size = 0;
  uint16_t crc = 0;
};
// A file is complete, after its last write and date set: its size and CRC
// as the program gives them, or (facts nullptr: not known) as the host reads
// them back; the host adds its exact identity (size, SHA-256, host time).
void machine_record_done(const char* dos_path, const char* disk, const file_facts* facts = nullptr);
// Every line of the record so far reaches the host now.  The keyboard calls
// it before each key wait, the output writer when it has written what it held.
void machine_record_sync();
// The program is about to make this directory.
void machine_record_dir(const char* dos_path, const char* disk);
// The exact bytes, host time and host name of a file as it is now, or that
// it is missing.
void machine_record_keep(const char* dos_path);
// The text the program is about to write as the whole file at dos_path.
void machine_record_text(const char* dos_path, const std::string& bytes);
// The DOS services made a new file at dos_path, open as host descriptor fd
// (its identity is taken before anything is written to it).
void machine_record_made(const char* dos_path, int fd);

// One line of a record, as an undo reads it.
struct undo_entry {
  std::string kind;        // "file", "made", "done", "dir", "keep", "text", "undone"
  std::string path;        // DOS path (for "undone": what was finished)
  std::string disk;        // working disk label, "" for a fixed disk
  bool existed = false;    // file: there before; keep: present
  uint64_t size = 0;       // done: bytes
  uint16_t crc = 0;        // done: CRC-16
  std::string sha256;      // done: the bytes' SHA-256 ("" in a record that has none)
  int64_t mtime_ns = 0;    // done, keep: host modification time (ns); made: birth time; 0 not known
  uint64_t dev = 0, ino = 0;  // made: the host file made; keep: its inode
  uint32_t date_time = 0;  // keep: DOS date and time
  std::string host_name;   // keep: the entry's name as the host spelt it ("" not known)
  std::string bytes;       // keep, text: the file's bytes
};
// The record of an undo run: product, version and lines; nullptr when this
// run installs.
struct undo_record {
  std::string file;                 // host path of the record
  std::string product, version, when;
  std::string stamp;                // orders the records of a product
  std::vector<undo_entry> entries;  // in the order they were written
  // Start-up files this record edits that another installation's record,
  // not yet undone, edits too ("C:\AUTOEXEC.BAT: Other Product 2.0").
  std::vector<std::string> shared;
};
// The records an undo run works from, newest first; nullptr when this run
// installs.
const std::vector<undo_record>* machine_undo_records();
const undo_record* machine_undo();  // the first of them
// An undo run notes a step of a record it finished (a working disk done,
// "all" for the whole record), so that a second run after an interruption
// skips it.  What the step changed on an image is written back first.
void machine_undo_done(const undo_record& r, const char* what);

// ---- Dry run ------------------------------------------------------------------
// A dry run is the real run with every medium behind an overlay (overlay.h):
// what it changes is listed at exit from the overlays.  The program itself
// knows it only where a run would reach beyond the media: the closing
// block's commands are listed, not run, and no program is started.
bool machine_dry_run();
void machine_set_dry_run(bool on);
// One line of the listing, already formatted: never a format.  The log
// gets it at once and standard output at exit, after the screen.
void machine_dry_list(const char* line);
// The same for any run: a line for standard output after the screen.
inline void machine_list(const char* line) { machine_dry_list(line); }
