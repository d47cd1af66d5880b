// read_fault_test.cpp - a block read that fails is reported with Retry/Abort;
// it never reads as the end of the script or of a start-up file.
#include "harness.h"
#include "fault.h"

namespace {

struct read_fault : script_world {
  std::string drain() {
    std::string out;
    for (int c; (c = raw_getc(handle)) != SRC_EOF && out.size() < 5000;) out += char(c);
    return out;
  }
};

// The second block is the one that fails: the text is longer than one block.
const std::string text = std::string(1024, 'a') + "@EndDisk\r\n";

TEST_F(read_fault, retry_reads_the_same_block_again) {
  open_text(text);
  fault_add(fault_class::read, 2, fault_kind::fail);
  on_wait = [] {
    machine_type_key('r');
    return true;
  };
  EXPECT_EQ(drain(), text);
  ASSERT_EQ(waits.size(), 1u);
  EXPECT_EQ(waits[0], "Disk Error on Drive C: Read fault\nUnable to read file\nDo you want to Retry or Abort (R/A)?\n");
}

TEST_F(read_fault, each_failure_asks_again) {
  open_text(text);
  fault_add(fault_class::read, 1, fault_kind::fail);
  fault_add(fault_class::read, 2, fault_kind::fail);
  on_wait = [] {
    machine_type_key('r');
    return true;
  };
  EXPECT_EQ(drain(), text);
  EXPECT_EQ(waits.size(), 2u);
}

TEST_F(read_fault, abort_ends_the_run) {
  open_text(text);
  fault_add(fault_class::read, 2, fault_kind::fail);
  on_wait = [] {
    machine_type_key('a');
    return true;
  };
  EXPECT_EQ(ends([&] { drain(); }), "Disk Error on Drive C: Read fault");
}

}  // namespace
