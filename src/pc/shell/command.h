// command.h - the PC's command processor and program start (DOS function 4Bh).
// COMMAND.COM's /C commands and batch files run here, on the machine's
// drives through the DOS services; .COM and .EXE programs run in DOSBox.
#pragma once

// Starts a program with its command tail as DOS load-and-execute does.
// The command processor (any program named COMMAND.COM, the machine's own
// C:\COMMAND.COM among them) runs the command of a "/C command" tail; a
// .BAT file runs its lines; a .COM or .EXE file runs in DOSBox.  Returns the
// program's exit code, or -1 with dos_errno set when it could not be
// started (2 no such program or no DOSBox, 3 no such path, 5 no display,
// 11 not a program).  With replace set the program takes the installer's
// place: after a successful start this does not return, the machine ends
// with the program's exit code.
int command_exec(const char* program, const char* tail, bool replace);

// Puts the PC together: DOS loads programs through this command processor
// (as it finds COMMAND.COM at COMSPEC) and the keyboard's key wait delivers
// DOS's Ctrl-Break.  Called once by whoever builds the machine.
void pc_connect();
