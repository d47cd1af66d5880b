// hostile_media_test.cpp - media whose files lead where DOS cannot go: a
// DISK.ID, INSTALL.DAT or start-up file that is a link out of its medium,
// a link to /dev/zero or a FIFO.  The automatic changer and the log read
// such a medium as DOS would (they see no file there), so the example
// installs from the real disks, or asks for the disk, and nothing outside
// the media is read or changed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "changer_run.h"

namespace {

using namespace changer;

const char disk2_id[] = "Starlight Writer\r\n1.0\r\nStarlight Writer Disk 2\r\n";

struct hostile_media : run {
  std::string log;

  // A medium of A: that only a host open would take for a disk, of a kind:
  // "out" - its DISK.ID leads out of it to a copy of disk 2's, and its
  // INSTALL.DAT and AUTOEXEC.BAT lead out to the script of disk 1 and to
  // the AUTOEXEC.BAT the installation makes on C:; "zero" - its DISK.ID and
  // CONFIG.SYS are links to /dev/zero (a read without end); "fifo" - its
  // DISK.ID and AUTOEXEC.BAT are FIFOs no one writes (an open that never
  // returns).
  std::string hostile(const std::string& kind) {
    std::string m = tmp.sub(kind);
    if (kind == "out") {
      write_file(at("outside/DISK.ID"), disk2_id);
      EXPECT_EQ(symlink(at("outside/DISK.ID").c_str(), (m + "/DISK.ID").c_str()), 0);
      EXPECT_EQ(symlink((disks + "/disk1/INSTALL.DAT").c_str(), (m + "/INSTALL.DAT").c_str()), 0);
      EXPECT_EQ(symlink(at("c/AUTOEXEC.BAT").c_str(), (m + "/AUTOEXEC.BAT").c_str()), 0);
    } else if (kind == "zero") {
      EXPECT_EQ(symlink("/dev/zero", (m + "/DISK.ID").c_str()), 0);
      EXPECT_EQ(symlink("/dev/zero", (m + "/CONFIG.SYS").c_str()), 0);
    } else {
      EXPECT_EQ(mkfifo((m + "/DISK.ID").c_str(), 0644), 0);
      EXPECT_EQ(mkfifo((m + "/AUTOEXEC.BAT").c_str(), 0644), 0);
    }
    return m;
  }

  // The binary with A:'s media in that order (a path, or a kind of hostile
  // medium), C: and a log.
  int install_from(const std::vector<std::string>& media, const std::string& keys) {
    tmp.sub("c");
    tmp.sub("outside");
    std::vector<std::string> args;
    for (const std::string& m : media)
      args.insert(args.end(), {"--drive", "A=" + (m[0] == '/' ? m + ",ro" : hostile(m))});
    args.insert(args.end(), {"--changer", "A", "--drive", "C=" + at("c"), "--log", at("install.log")});
    int status = install(args, keys);
    log = read_file(at("install.log"));
    return status;
  }
};

TEST_F(hostile_media, TheChangerPassesOverFilesDosCannotReadAndFindsTheRealDisks) {
  for (const char* kind : {"out", "zero", "fifo"}) {
    SCOPED_TRACE(kind);
    ASSERT_EQ(install_from({kind, disks + "/disk1", disks + "/disk2"}, questions(2, 1) + rest), 1) << out;
    expect_no_disk_prompt();
    expect_tree(at("c"), "C", 'C', 2, "STARLITE", {"AUTOEXEC.BAT", "CONFIG.SYS"});
    EXPECT_NE(log.find("disk: A: medium 2 of 3 (" + disks + "/disk1) put in by the changer, for A:\\INSTALL.DAT"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("disk: A: medium 3 of 3 (" + disks + "/disk2) put in by the changer\n"), std::string::npos)
        << log;
    // The start-up files the log shows are C:'s only: A:'s lead nowhere DOS goes.
    EXPECT_NE(log.find("startup: C:\\AUTOEXEC.BAT made"), std::string::npos) << log;
    EXPECT_EQ(log.find("startup: A:"), std::string::npos) << log;
    std::filesystem::remove_all(at(kind));
    std::filesystem::remove_all(at("c"));
  }
  EXPECT_EQ(read_file(at("outside/DISK.ID")), disk2_id);
}

TEST_F(hostile_media, WithoutTheRealDiskTheInstallerAsksForIt) {
  // Disk 1 is found before the medium whose script leads out; disk 2 is on
  // none of them.
  ASSERT_EQ(install_from({"fifo", "zero", disks + "/disk1", "out"}, questions(2, 1) + "{Esc}y"), 1) << out;
  EXPECT_TRUE(seen("\"Starlight Writer Disk 2\" version: 1.0 in drive A:"));
  EXPECT_NE(log.find("disk: A: medium 3 of 4 (" + disks + "/disk1) put in by the changer, for A:\\INSTALL.DAT"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("disk: A: no medium of the changer is that disk"), std::string::npos) << log;
  EXPECT_EQ(log.find("put in by the changer\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("startup: A:"), std::string::npos) << log;
}

}  // namespace
