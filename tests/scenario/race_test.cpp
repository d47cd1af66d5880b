// race_test.cpp - a whole installation while another process swaps the
// installed directory for a link out of the medium, again and again: the
// files it replaces and the DEL of its closing block change nothing
// outside (the run's watch sees any change there).
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "install_run.h"

namespace {

std::string name(int i) {
  char buf[16];
  snprintf(buf, sizeof buf, "G%03d.TXT", i);
  return buf;
}

struct swapped_dir : install_run {
  const int files = 60;
  void SetUp() override {
    dir("d1");
    std::string list;
    for (int i = 0; i < files; i++) {
      source("d1/" + name(i), "new " + name(i) + "\r\n");
      write_file(path("c/APP/" + name(i)), "old\r\n");  // the files the installation replaces
      write_file(path("outside/" + name(i)), "the host's own\r\n");
      list += " @File " + name(i);
    }
    pack({"diskid", "@d1", "Prod", "1.0", "Disk 1"});
    write_file(path("d1/INSTALL.DAT"),
               "@DefineProject @Name = \"Prod\" @Version = \"1.0\" @OutDrive = C @SubDir = \"\\\\APP\"\n"
               "@EndProject\n"
               "@DefineDisk @Label = \"Disk 1\"" + list + " @EndDisk\n"
               "@FINISH\n"
               "@SYSTEM \"DEL C:\\\\APP\\\\G*.TXT\"\n"
               "@SYSTEM \"MD C:\\\\APP\\\\MADE\"\n"
               "@ENDFINISH\n");
    drive('A', "d1");
    drive('C', "c");
    std::filesystem::create_directory_symlink(path("outside"), path("c/SWAP"));
  }
};

TEST_F(swapped_dir, NothingOutsideChangesWhileTheInstalledDirectoryIsSwappedForALinkOut) {
  std::string app = path("c/APP"), swap = path("c/SWAP");
  int seen = 0;
  // Four rounds, and more on a loaded machine until one reached the directory.
  for (int round = 0; round < 4 || (seen == 0 && round < 16); round++) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (;;) renameat2(AT_FDCWD, app.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE);
    }
    // A failure on the way is retried, until the keys are spent: then Abort.
    run("{Enter}{Enter}" + std::string(300, 'r'));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    for (const char* d : {"c/APP", "c/SWAP"}) {
      if (std::filesystem::is_symlink(path(d))) continue;  // the link out, not the directory
      for (int i = 0; i < files; i++) seen += read_file(path(d + ("/" + name(i)))).rfind("new ", 0) == 0;
    }
  }
  EXPECT_GT(seen, 0) << "the installation reached the directory while it was in place\n" << all();
  for (int i = 0; i < files; i++) EXPECT_EQ(read_file(path("outside/" + name(i))), "the host's own\r\n") << name(i);
  EXPECT_FALSE(host_exists(path("outside/MADE")));
}

}  // namespace
