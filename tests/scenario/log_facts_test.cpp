// log_facts_test.cpp - what the installation log says of each file is the
// file as it stands: a library member whose size field reads FFFFFFFF
// ("up to the end") counts its real bytes, and a file whose output path
// holds ".." is found where DOS wrote it.
#include <cstdio>

#include "expand/crc.h"
#include "install_run.h"

namespace {

// The CRC starts from CRC_START and goes over the whole string in one call. %04X pads with zeros,
// so a value of 5A gives "005A", the form the log lines are compared with.
std::string crc_hex(const std::string& s) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X",
                unsigned(crc_update(CRC_START, reinterpret_cast<const uint8_t*>(s.data()), unsigned(s.size()))));
  return buf;
}

// The three contents have different lengths (302, 5008 and 16 bytes), so a size logged for the
// wrong file cannot match by chance. install_log stays empty until run_logged has run.
struct log_facts : install_run {
  std::string stored = std::string(300, 's') + "\r\n";
  std::string packed = std::string(5000, 'p') + "packed\r\n";
  std::string readme = "Read me first.\r\n";
  std::string install_log;

  // Every member header of the library gets the size field FFFFFFFF.
  void unsized(const std::string& rel) {
    // Steps from header to header: 54 bytes of header, then as many bytes as the hex field at
    // offset 8 says. That field is left alone, as the walk needs it; the one at offset 16 is
    // overwritten with eight characters for eight, so no later offset moves.
    std::string lib = read_file(path(rel));
    for (size_t at = 0; at + 54 <= lib.size();) {
      size_t stored_size = std::stoul(lib.substr(at + 8, 8), nullptr, 16);
      lib.replace(at + 16, 8, "FFFFFFFF");
      at += 54 + stored_size;
    }
    write_file(path(rel), lib);
  }

  // The libraries must be packed before unsized can rewrite their headers.
  void SetUp() override {
    dir("src");
    source("src/S.TXT", stored);
    source("src/P.TXT", packed);
    dir("d1");
    source("d1/README.TXT", readme);
    pack({"build", "--store", "@d1/STORED.LIF", "@src/S.TXT"});
    pack({"build", "--compress", "@d1/PACKED.LIF", "@src/P.TXT"});
    unsized("d1/STORED.LIF");
    unsized("d1/PACKED.LIF");
    pack({"diskid", "@d1", "Prod", "1.0", "Disk 1"});
    write_file(path("d1/INSTALL.DAT"),
               "@DefineProject\n @Name = \"Prod\"\n @Version = \"1.0\"\n @OutDrive = C\n @SubDir = \"\\\\APP\"\n"
               "@EndProject\n"
               "@DefineDisk\n @Label = \"Disk 1\"\n"
               " @File README.TXT @Out DOC\\..\\README.TXT\n"
               " @BeginLib STORED.LIF\n  @File S.TXT\n @EndLib\n"
               " @BeginLib PACKED.LIF\n  @File P.TXT\n @EndLib\n"
               "@EndDisk\n");
    dir("c");
    drive('A', "d1");
    drive('C', "c");
    extra = {"--log", path("install.log")};
  }

  int run_logged() {
    int status = run("x{Enter}xxx");
    install_log = read_file(path("install.log"));
    return status;
  }
};

TEST_F(log_facts, EachFileIsLoggedAsItStandsOnTheDisk) {
  ASSERT_EQ(run_logged(), 1) << out;
  // The files are compared first, so the sizes and CRCs worked out below from the strings are also
  // those of the disk.
  ASSERT_EQ(read_file(path("c/APP/S.TXT")), stored);
  ASSERT_EQ(read_file(path("c/APP/P.TXT")), packed);
  ASSERT_EQ(read_file(path("c/APP/README.TXT")), readme);
  // 16 + 302 + 5008 = 5326 bytes.
  size_t total = readme.size() + stored.size() + packed.size();
  const struct {
    std::string line;
  } want[] = {
      {"file: C:\\APP\\DOC\\..\\README.TXT " + std::to_string(readme.size()) + " bytes, CRC " + crc_hex(readme)},
      {"file: C:\\APP\\S.TXT " + std::to_string(stored.size()) + " bytes, CRC " + crc_hex(stored)},
      {"file: C:\\APP\\P.TXT " + std::to_string(packed.size()) + " bytes, CRC " + crc_hex(packed)},
      {"3/3 files, " + std::to_string(total) + " bytes]"},
  };
  for (const auto& w : want) EXPECT_NE(install_log.find(w.line), std::string::npos) << w.line << "\n" << install_log;
  // FFFFFFFF in decimal: the size field taken as a real length.
  EXPECT_EQ(install_log.find("4294967295"), std::string::npos) << install_log;
  EXPECT_EQ(install_log.find("not found on the disk"), std::string::npos) << install_log;
}

}  // namespace
