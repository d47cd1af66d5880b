// host_refusals_test.cpp - whole runs on hosts that refuse what the PC
// asks: no openat2 (old kernels, container profiles), or a close that
// reports a write the file system could not make (NFS, quotas, FUSE).
#include <cstdlib>
#include <string>

#include "install_run.h"

namespace {


std::string enters(int n) {
  std::string k;
  while (n-- > 0) k += "{Enter}";
  return k;
}

struct refusing_host : install_run {
  void SetUp() override {
    readme_product("@SYSTEM \"TYPE C:\\\\LINK\\\\SECRET.TXT\"\n"
                   "@SYSTEM \"TYPE C:\\\\LEAK.TXT\"\n"
                   "@SYSTEM \"COPY C:\\\\APP\\\\README.TXT C:\\\\LINK\\\\NEW.TXT\"\n"
                   "@SYSTEM \"TYPE C:\\\\APP\\\\README.TXT\"\n"
                   "@PAUSE\n");
    drive('C', "c");
    write_file(path("outside/SECRET.TXT"), "the host's secret\r\n");
    std::filesystem::create_directory_symlink(path("outside"), path("c/LINK"));
    std::filesystem::create_symlink(path("outside/SECRET.TXT"), path("c/LEAK.TXT"));
  }
};

// Without the kernel's confined open, or with it refused once or always,
// the installation works and nothing outside the medium is read or made.
TEST_F(refusing_host, LinksOutOfTheMediumHoldWithoutTheKernelsConfinedOpen) {
  temp_dir side;  // the shim's count, where the run's watch does not look
  std::string counted = side.path + "/count";
  for (const char* how : {"enosys", "eperm", "eperm1"}) {
    SCOPED_TRACE(how);
    std::filesystem::remove_all(path("c/APP"));
    std::filesystem::remove(counted);
    {
      preloaded s{SHIM_CONFINE};
      host_var mode("SHIM_OPENAT2", how);
      host_var count("SHIM_COUNT", counted);
      run(enters(12) + "x");
    }
    EXPECT_NE(read_file(counted), "") << "the shim refused no openat2";
    EXPECT_EQ(read_file(path("c/APP/README.TXT")), "Thank you for installing.\r\n");
    EXPECT_TRUE(any("Thank you for installing.")) << all();
    EXPECT_FALSE(any("secret")) << all();
    EXPECT_FALSE(host_exists(path("outside/NEW.TXT")));
  }
}

// A close that fails after the data went out is a write fault: the
// installation does not report success, and Abort ends it.
TEST_F(refusing_host, AFailedCloseOfAnInstalledFileIsAWriteFault) {
  extra = {"--exit-status"};
  int status;
  {
    preloaded s{SHIM_CONFINE};
    host_var eio("SHIM_CLOSE_EIO", path("c"));
    status = run(enters(12));
  }
  EXPECT_EQ(status, 1) << all();
  EXPECT_TRUE(any("Disk Error on Drive C: Write fault")) << all();
  EXPECT_TRUE(any("Unable to close file")) << all();
  EXPECT_FALSE(any("Installation complete")) << all();
}

// The closing block's commands tell a failed close too: COPY takes back
// its copy, and output sent to a file says that it was lost.
TEST_F(refusing_host, CommandsTellAFailedCloseAsAWriteFault) {
  readme_script("@SYSTEM \"COPY C:\\\\APP\\\\README.TXT D:\\\\\"\n"
                "@SYSTEM \"ECHO lost > D:\\\\ECHO.TXT\"\n"
                "@PAUSE\n");
  drive('D', "d");
  {
    preloaded s{SHIM_CONFINE};
    host_var eio("SHIM_CLOSE_EIO", path("d"));
    run(enters(12));
  }
  int end = find("file(s) copied");
  ASSERT_GE(end, 0) << all();
  std::string text = shots[size_t(end)].text;
  EXPECT_NE(text.find("0 file(s) copied"), std::string::npos) << text;
  size_t first = text.find("Write fault error writing drive D");
  ASSERT_NE(first, std::string::npos) << text;
  EXPECT_NE(text.find("Write fault error writing drive D", first + 1), std::string::npos) << text;
  EXPECT_FALSE(host_exists(path("d/README.TXT")));
}

// A host that gives no mount namespace cannot give a dry run its overlays:
// the run stops before the screen, says why, and nothing is made.
TEST_F(refusing_host, ADryRunWithoutNamespacesStopsBeforeTheScreen) {
  extra = {"--dry-run"};
  int status;
  {
    preloaded s{SHIM_CONFINE};
    host_var mode("SHIM_UNSHARE", "eperm");
    status = run(enters(12));
  }
  EXPECT_EQ(status, 2);
  EXPECT_NE(out.find("--dry-run: "), std::string::npos) << out;
  EXPECT_NE(out.find("mount namespace"), std::string::npos) << out;
  EXPECT_TRUE(shots.empty()) << all();
  EXPECT_FALSE(host_exists(path("c/APP")));
}

}  // namespace
