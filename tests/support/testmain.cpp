// testmain.cpp - every test program: the machine's exit throws instead of
// ending the process.
#include <gtest/gtest.h>

#include "machine.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  machine_exit_throws(true);
  return RUN_ALL_TESTS();
}
