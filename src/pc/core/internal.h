// internal.h - what the pieces of the PC tell each other; not for the DOS program.
#pragma once
#include <csignal>
#include <cstdint>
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

// ---- Machine side, for the DOS services ------------------------------------
int machine_current_drive();      // 0 = A
void machine_select_drive(int drive);
void machine_note_drive(char letter);  // a DOS call named or used this drive
uint32_t machine_free_memory();
const char* machine_getenv(const char* name);  // nullptr when not set
void machine_putenv(const std::string& name, const char* value);  // nullptr removes
// The COMSPEC value when it is the machine's own default (no host or test
// value), else nullptr: the machine then presents that command processor.
const char* machine_default_comspec();
// Puts the medium in the drive, with nothing recorded or logged (the
// automatic changer's own change); false when there is no such medium.
bool machine_put_in(char letter, int index);
void changer_reset();             // no disk asked for yet
