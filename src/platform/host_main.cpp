// host_main.cpp - the Linux entry: host options, the machine, the DOS program.
#include "platform/machine.h"

int main() { return program_main(); }
