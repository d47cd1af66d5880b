// fault_test.cpp - failures on request: which call fails, how DOS reports
// it, that the retried call works, damaged reads, the counts, the options.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fixture.h"
#include "dos.h"
#include "fault.h"
#include "machine.h"
#include "options.h"

namespace {

// Each entry has the error code in its high byte and the low byte of devinfo below it. A write
// error on C: is recorded as 10 << 8 | 2 = 0x0A02.
std::vector<unsigned> crit_codes;
void record_crit(unsigned code, unsigned devinfo) { crit_codes.push_back(code << 8 | (devinfo & 0xFF)); }

struct FaultTest : testing::Test {
  temp_dir t;
  std::string c;
  // Tests that loop over cases call this again for each one, so it must rebuild everything: the
  // old directory is removed with whatever the last case left, and the recorded errors are
  // cleared.
  void SetUp() override {
    pc_reset();
    std::filesystem::remove_all(t.path + "/c");
    c = t.sub("c");
    medium m;
    m.dir = c;
    machine_add_medium('C', m);
    crit_codes.clear();
    dos_set_crit_handler(record_crit);
    write_file(c + "/OLD.TXT", "old text");
    t.sub("c/SUB");
  }
  // Static, so the plain functions of the table below can use it without a fixture object. It
  // makes one call of the open class, which leaves the numbering of the other classes alone.
  static int open_old(unsigned flags = DOS_RDWR) { return dos_open("C:\\OLD.TXT", flags); }
};

// Each class with a call that makes one call of it, on a disk of drive C.
struct class_case {
  fault_class cls;
  const char* name;
  unsigned crit;  // critical error code it raises (0x100: none)
  // Returns -1 on failure and zero or more on success, whatever the DOS call itself returns.
  int (*call)();
};
// Lies above every code that fits in a byte, so it cannot be taken for a real one.
const unsigned none = 0x100;

int do_open() { return dos_open("C:\\NEW.TXT", DOS_WRONLY | DOS_CREAT | DOS_TRUNC) < 0 ? -1 : 0; }
int do_open_read() { return dos_open("C:\\OLD.TXT", DOS_RDONLY) < 0 ? -1 : 0; }
int do_read() {
  char b[4];
  // The open goes before the read but counts in its own class, so a failure set for the next read
  // still hits the read.
  return int(dos_read(FaultTest::open_old(), b, 4));
}
int do_write() { return int(dos_write(FaultTest::open_old(), "new", 3)); }
int do_close() { return dos_close(FaultTest::open_old()); }
int do_seek() { return int(dos_seek(FaultTest::open_old(), 2, DOS_SEEK_SET)); }
int do_rename() { return dos_rename("C:\\OLD.TXT", "C:\\NEW.TXT"); }
int do_delete() { return dos_unlink("C:\\OLD.TXT"); }
int do_mkdir() { return dos_mkdir("C:\\DIR"); }
int do_rmdir() { return dos_rmdir("C:\\SUB"); }
int do_chdir() { return dos_chdir("C:\\SUB"); }
int do_getftime() {
  uint16_t d, t;
  return dos_getftime(FaultTest::open_old(), &d, &t);
}
// The values are 1993-01-01, as 13 << 9 | 1 << 5 | 1 = 0x1A21, and 12:00, as 12 << 11 = 0x6000.
int do_setftime() { return dos_setftime(FaultTest::open_old(), 0x1A21, 0x6000); }

// The code depends on the direction and not on the class alone: a create raises 10 like a write,
// while an open to read raises 11 like a read. Seek and get date raise no critical error.
const class_case classes[] = {
    {fault_class::open, "create", 10, do_open},          {fault_class::open, "open to read", 11, do_open_read},
    {fault_class::read, "read", 11, do_read},            {fault_class::write, "write", 10, do_write},
    {fault_class::close, "close", 10, do_close},         {fault_class::seek, "seek", none, do_seek},
    {fault_class::rename, "rename", 10, do_rename},      {fault_class::remove, "delete", 10, do_delete},
    {fault_class::mkdir, "mkdir", 10, do_mkdir},         {fault_class::rmdir, "rmdir", 10, do_rmdir},
    {fault_class::chdir, "chdir", 11, do_chdir},         {fault_class::datetime, "get date", none, do_getftime},
    {fault_class::datetime, "set date", 10, do_setftime},
};

TEST_F(FaultTest, TheChosenCallFailsAsDosReportsAHostIoError) {
  for (const class_case& k : classes) {
    SCOPED_TRACE(k.name);
    SetUp();
    unsigned before = fault_count(k.cls);
    // Aims at the very next call of the class, counting from whatever the setup has used.
    fault_add(k.cls, before + 1, fault_kind::fail);
    EXPECT_EQ(k.call(), -1);
    if (k.crit == none) {
      EXPECT_TRUE(crit_codes.empty());
    } else {
      // Exactly one critical error is expected, with the drive in its low byte: 2 stands for C:,
      // counted from A: as 0.
      EXPECT_EQ(crit_codes, std::vector<unsigned>{k.crit << 8 | 2});
      EXPECT_EQ(dos_errno, 83);
    }
    EXPECT_EQ(read_file(c + "/OLD.TXT"), "old text") << "the failed call changed nothing";
    EXPECT_FALSE(host_exists(c + "/NEW.TXT"));
    EXPECT_FALSE(host_exists(c + "/DIR"));
    EXPECT_TRUE(host_exists(c + "/SUB"));
    // Cleared so that the check after the second call sees only what that call raised.
    crit_codes.clear();
    EXPECT_GE(k.call(), 0) << "the next call of the class works";
    EXPECT_TRUE(crit_codes.empty());
  }
}

TEST_F(FaultTest, CallsAreNumberedFromOneInEachClass) {
  fault_add(fault_class::read, 3, fault_kind::fail);
  int h = open_old(DOS_RDONLY);
  char b;
  std::vector<long> got;
  for (int i = 0; i < 5; i++) got.push_back(dos_read(h, &b, 1));
  // The failed read is counted like the others but does not repeat, so five calls give a count of
  // 5 with just the third returning -1.
  EXPECT_EQ(got, (std::vector<long>{1, 1, -1, 1, 1}));
  EXPECT_EQ(fault_count(fault_class::read), 5u);
  EXPECT_EQ(fault_count(fault_class::open), 1u);
  EXPECT_EQ(fault_count(fault_class::write), 0u);
  dos_close(h);
  EXPECT_EQ(fault_count(fault_class::close), 1u);
}

// The counter moves only for calls that get as far as a disk. A bad handle, a device, a refused
// name and an unknown drive must all leave it at 0, or the numbers given to a failure would shift.
TEST_F(FaultTest, CallsRefusedBeforeTheDiskAreNotCounted) {
  char b;
  EXPECT_EQ(dos_read(17, &b, 1), -1);      // no such handle
  EXPECT_EQ(dos_read(0, &b, 1), 0);        // a device
  EXPECT_EQ(dos_open("C:\\A B", DOS_RDONLY), -1);  // a name DOS refuses
  EXPECT_EQ(dos_open("Q:\\X", DOS_RDONLY), -1);    // no such drive
  EXPECT_EQ(fault_count(fault_class::read), 0u);
  EXPECT_EQ(fault_count(fault_class::open), 0u);
}

TEST_F(FaultTest, ACorruptReadDamagesItsBytesOnly) {
  std::string err;
  ASSERT_TRUE(fault_parse("corrupt:2", &err)) << err;
  int h = open_old(DOS_RDONLY);
  char b[4];
  std::string s;
  for (long n; (n = dos_read(h, b, 4)) > 0;) s.append(b, size_t(n));
  // Reads of four bytes split the text into "old " and "text". The second has its first byte
  // inverted, 0x74 to 0x8B, while its length and its other bytes stay right.
  EXPECT_EQ(s, std::string("old ") + char('t' ^ 0xFF) + "ext");
  EXPECT_TRUE(crit_codes.empty());
  dos_close(h);
  EXPECT_EQ(read_file(c + "/OLD.TXT"), "old text");
}

TEST_F(FaultTest, AFailedCloseLeavesTheFileOpen) {
  int h = open_old();
  fault_add(fault_class::close, 1, fault_kind::fail);
  EXPECT_EQ(dos_close(h), -1);
  // The handle must still work after the failed close. It stands at the start of the file, so
  // three bytes turn "old text" into "NEW text".
  EXPECT_EQ(dos_write(h, "NEW", 3), 3);
  EXPECT_EQ(dos_close(h), 0);
  EXPECT_EQ(read_file(c + "/OLD.TXT"), "NEW text");
}

TEST_F(FaultTest, OptionTextsAndTheirErrors) {
  struct {
    const char* text;
    bool ok;
    // The file has eight bytes, so six reads never reach its end and a result other than 1 comes
    // from the failure set. Where one read is both corrupted and failed, the failure wins.
    std::vector<long> reads;  // results of six one-byte reads
  } cases[] = {
      {"read:2", true, {1, -1, 1, 1, 1, 1}},
      {"read:2-4", true, {1, -1, -1, -1, 1, 1}},
      {"read:1,read:6", true, {-1, 1, 1, 1, 1, -1}},
      {"write:1,read:3", true, {1, 1, -1, 1, 1, 1}},
      {"corrupt:1,read:1", true, {-1, 1, 1, 1, 1, 1}},
      {"read", false, {}},
      {"read:", false, {}},
      {"read:0", false, {}},
      {"read:x", false, {}},
      {"read:3-2", false, {}},
      {"read:1-", false, {}},
      {"reed:1", false, {}},
      {"read:1,", false, {}},
      {":1", false, {}},
      {"read:9999999999", false, {}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.text);
    SetUp();
    std::string err;
    // The check and the parser must give the same verdict on every text, including a number too
    // large for 32 bits, a range that runs backwards and an empty last item.
    EXPECT_EQ(fault_check(k.text, &err), k.ok);
    EXPECT_EQ(fault_parse(k.text, &err), k.ok);
    if (!k.ok) {
      EXPECT_NE(err.find("--fail"), std::string::npos) << err;
      continue;
    }
    int h = open_old(DOS_RDONLY);
    char b;
    std::vector<long> got;
    for (int i = 0; i < 6; i++) got.push_back(dos_read(h, &b, 1));
    EXPECT_EQ(got, k.reads);
  }
}

TEST_F(FaultTest, ResetForgetsFailuresAndCounts) {
  // This failure is still waiting at the reset, as only a rename is made before it. If it were
  // kept, the open at the end would be the first of its class and fail.
  fault_add(fault_class::open, 1, fault_kind::fail);
  dos_rename("C:\\OLD.TXT", "C:\\OLD2.TXT");
  pc_reset();
  medium m;
  m.dir = c;
  machine_add_medium('C', m);
  EXPECT_EQ(fault_count(fault_class::rename), 0u);
  EXPECT_GE(dos_open("C:\\OLD2.TXT", DOS_RDONLY), 0);
}

TEST_F(FaultTest, CountsTextNamesEveryClassInOrder) {
  dos_close(open_old());
  // One line for each class, including those with no calls, with the remove class written as
  // "delete".
  EXPECT_EQ(fault_counts_text(),
            "open 1\nread 0\nwrite 0\nclose 1\nseek 0\nrename 0\ndelete 0\nmkdir 0\nrmdir 0\nchdir 0\ndatetime 0\n");
}

TEST(FaultOptions, FailAndCountCallsAreHostOptions) {
  host_options o;
  std::string err;
  // Both spellings are taken, "--fail X" and "--fail=X". A repeated --fail adds to the list with a
  // comma, whereas a second --count-calls is refused below.
  ASSERT_TRUE(options_parse({"--fail", "read:2", "--fail=open:1-3,corrupt:4", "--count-calls", "/tmp/n"}, &o, &err))
      << err;
  EXPECT_EQ(o.fail, "read:2,open:1-3,corrupt:4");
  EXPECT_EQ(o.count_calls, "/tmp/n");
  for (std::vector<std::string> bad : {std::vector<std::string>{"--fail", "read"},
                                       {"--fail", "nothing:1"},
                                       {"--fail"},
                                       {"--count-calls", "a", "--count-calls", "b"}}) {
    host_options b;
    EXPECT_FALSE(options_parse(bad, &b, &err)) << bad[1];
    // An error message has to stay on one line.
    EXPECT_EQ(err.find('\n'), std::string::npos);
  }
  EXPECT_NE(options_usage().find("--fail CLASS:N"), std::string::npos);
  EXPECT_NE(options_usage().find("--count-calls FILE"), std::string::npos);
}

}  // namespace

namespace {

// Filled by both the break handler and the test's loop, so the order of its entries shows when the
// break came.
std::vector<std::string> events;
void note_break() { events.push_back("break"); }

TEST_F(FaultTest, ABreakAtACallIsDeliveredAtTheNextCall) {
  dos_set_break_handler(note_break);
  // The number counts calls of all classes together: the open is 1 and the reads are 2, 3 and 4.
  // Call 3 still finishes and logs "read 3" before the handler runs.
  fault_break_at(3);  // the open, then two reads; the break comes at the third read's entry
  int h = open_old(DOS_RDONLY);
  char b;
  for (int i = 0; i < 3; i++) {
    dos_read(h, &b, 1);
    events.push_back("read " + std::to_string(fault_total()));
  }
  EXPECT_EQ(events, (std::vector<std::string>{"read 2", "read 3", "break", "read 4"}));
  std::string err;
  host_options o;
  ASSERT_TRUE(options_parse({"--break-at", "7", "--kill-at=9"}, &o, &err)) << err;
  EXPECT_EQ(o.break_at, 7u);
  EXPECT_EQ(o.kill_at, 9u);
  // Zero, a size suffix, a word and a repeated option are all refused, as calls are plain numbers
  // from 1.
  for (std::vector<std::string> bad : {std::vector<std::string>{"--kill-at", "0"},
                                       {"--kill-at", "1K"},
                                       {"--break-at", "x"},
                                       {"--break-at", "1", "--break-at", "2"}}) {
    host_options b;
    EXPECT_FALSE(options_parse(bad, &b, &err)) << bad[1];
  }
}

}  // namespace
