// testmain.cpp - every test program: the machine's exit throws instead of
// ending the process; the PC is put together as the host main does it.
#include <gtest/gtest.h>

#include "command.h"
#include "journal.h"
#include "machine.h"
#include "record.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  machine_exit_throws(true);
  // The PC put together and the host's log and recorder attached, as the
  // host main does.
  pc_connect();
  journal_attach();
  record_attach();
  return RUN_ALL_TESTS();
}
