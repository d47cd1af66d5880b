// testmain.cpp - every test program: the machine's exit throws instead of
// ending the process.
#include <gtest/gtest.h>

#include "fixture.h"
#include "platform/machine.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  machine_exit_throws(true);
  isolate_state();  // before any run of the binary: the undo records stay in the tests' own directory
  return RUN_ALL_TESTS();
}
