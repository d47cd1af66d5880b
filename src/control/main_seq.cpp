// main_seq.cpp - the main sequence of the installer.
#include "platform/machine.h"

int program_main() { machine_exit(1); }
