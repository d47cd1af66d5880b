// internal.h - what the pieces of the PC tell each other; not for the DOS program.
#pragma once
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include "machine.h"

const front_end& machine_front();
void machine_note_bell();         // count a bell and tell the front end
void machine_note_error_text(const char* text, size_t n);

// ---- Ctrl-Break -------------------------------------------------------------
// Set by the host's SIGINT handler (nothing else happens in the handler) and
// by machine_raise_break; the next break check turns it into a Ctrl-Break.
extern volatile std::sig_atomic_t host_break_flag;
// The break checks of the DOS services, for the keyboard's key wait: set
// when the PC is put together (pc_connect); unset, a wait sees no break.
void machine_set_break_checks(void (*check)(), bool (*pending)());
void machine_break_check();       // runs the program's break handler if a break is pending
bool machine_break_pending();

// ---- The host's log and recorder, for the parts of the PC --------------------
const log_hooks& machine_logger();
const record_hooks& machine_recorder();

// ---- A medium's file, read as DOS reads it ------------------------------------
// The PC's own read of a file of a medium (the changer's DISK.ID, the log's
// start-up files and installed files): the DOS path looked up as the DOS
// services look it up (its drive and current directory, the 8.3 names,
// "..", links only inside the medium), on medium m or, when m is nullptr,
// the medium in the path's drive.  Only a regular file is read, opened
// without blocking, and at most limit bytes of it: into bytes, or given to
// sink piece by piece when one is set.  False when DOS would see no file
// there or it cannot be read.
struct peeked_file {
  std::function<void(const char*, size_t)> sink;  // takes the bytes, when set
  std::string bytes;     // the bytes read, without a sink
  uint64_t size = 0;     // bytes read
  bool whole = false;    // they are the whole file
  bool present = false;  // some host entry answers the name, even one DOS cannot use
  time_t mtime = 0;      // its modification time
};
// The DOS services do the read (dos_peek_file); the machine is given it when
// the PC is put together (pc_connect), and without it no file is found.
typedef bool (*peek_fn)(const char* dos_path, const medium* m, uint64_t limit, peeked_file* out);
void machine_set_peek(peek_fn fn);
// Whether the DOS services hold a file of the medium open for writing (its
// image is then not written back at a sync, never with half a file in it);
// set by pc_connect.
void machine_set_write_check(bool (*writing)(const medium& m));
bool machine_writing_on(const medium& m);
bool machine_peek_file(const char* dos_path, const medium* m, uint64_t limit, peeked_file* out);

// ---- Machine side, for the DOS services ------------------------------------
int machine_current_drive();      // 0 = A
void machine_select_drive(int drive);
void machine_note_drive(char letter);  // a DOS call named or used this drive
uint32_t machine_free_memory();
unsigned machine_idle_batch_limit();  // seconds (machine_set_idle_batch_limit)
const char* machine_getenv(const char* name);  // nullptr when not set
void machine_putenv(const std::string& name, const char* value);  // nullptr removes
// The COMSPEC value when it is the machine's own default (no host or test
// value), else nullptr: the machine then presents that command processor.
const char* machine_default_comspec();
// Puts the medium in the drive, with nothing recorded or logged (the
// automatic changer's own change); false when there is no such medium.
bool machine_put_in(char letter, int index);
void changer_reset();             // no disk asked for yet
// A program started by load and execute replaced the DOS program and ended
// with status: the outcome notes it and the log gets the status.
void machine_note_handover(const std::string& program, int status);

// ---- Host side ----------------------------------------------------------------
// The name the program was started by (argv[0]'s last part), for its own
// usage, version and error lines; "install" until the host sets it.
void host_set_name(const std::string& argv0);
const char* host_name();
// An output file the run keeps (the log, a screen log, the record, the
// undo record): after a flush, a write error is noted once for the end of
// the run (what: "the log /tmp/x"); the close makes the file durable and
// notes its own failure too (a failed sync among them); output_failed notes
// an output that failed otherwise (err an errno value).
void output_check(FILE* f, const std::string& what);
void output_close(FILE* f, const std::string& what);
void output_failed(const std::string& what, int err);
