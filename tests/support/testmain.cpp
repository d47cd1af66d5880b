// testmain.cpp - every test program: the machine's exit throws instead of
// ending the process; the PC is put together as the host main does it.
#include <gtest/gtest.h>

#include "command.h"
#include "fixture.h"
#include "journal.h"
#include "machine.h"
#include "record.h"
#include "undo.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  machine_exit_throws(true);
  isolate_state();  // before any run of the binary: the undo records stay in the tests' own directory
  // The PC put together and the host's log, recorder and undo record
  // attached, as the host main does.
  pc_connect();
  journal_attach();
  record_attach();
  undo_attach();
  return RUN_ALL_TESTS();
}
