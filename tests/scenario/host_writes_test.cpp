// host_writes_test.cpp - the host files a run keeps for itself (the undo
// record, the log, diskette images written back) on a disk that fails them:
// writes that find it full, a sync that loses the data.  The host is made
// to fail with a preloaded shim (tests/support/shim_write.c).  Every failure
// is told, none passes as written.
#include <filesystem>
#include <set>

#include "install_run.h"

namespace {

namespace fs = std::filesystem;

// The shim in front of the installer, told how to fail (var=value); the
// sanitizers' runtime lets it go first.
struct failing_host {
  preloaded shim{SHIM_WRITE};
  host_var how;
  failing_host(const char* var, const std::string& value) : how(var, value) {}
};

struct host_writes : install_run {
  void SetUp() override {
    readme_product("done\n");
  }
  // The line of standard error that says "cannot write WHAT...: REASON".
  std::string failure_line(const std::string& what) const {
    size_t at = out.find(": cannot write " + what);
    if (at == std::string::npos) return "";
    size_t end = out.find('\n', at);
    return out.substr(at + 2, end == std::string::npos ? std::string::npos : end - at - 2);
  }
  static bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
  }
  // The undo records in the state directory.
  static std::set<std::string> records() {
    std::set<std::string> found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(state_dir(), ec)) found.insert(e.path().string());
    return found;
  }
};

// The undo record and the log, each failing in each way: the run completes,
// and with --exit-status ends with 3 and one line naming the file and the
// error; the log's last line carries that status and says what failed.
TEST_F(host_writes, AnUndoRecordOrALogThatCannotBeWrittenIsTold) {
  drive('C', "c");
  fs::create_directories(state_dir());
  std::string state = fs::canonical(state_dir()).string(), log = path("install.log");
  struct row {
    const char* name;
    const char* var;      // the shim's variable, "" for a host that fails nothing
    std::string value;
    std::string what;     // the output that failed: "the undo record PATH", "the log PATH"
    std::string reason;
  };
  const row rows[] = {
      {"nothing fails", "", "", "", ""},
      {"the state disk is full", "SHIM_WRITE_FULL", state, "the undo record " + state + "/Prod-1.0-",
       "No space left on device"},
      {"the record's data is lost at its sync", "SHIM_WRITE_FSYNC", "files:" + state,
       "the undo record " + state + "/Prod-1.0-", "Input/output error"},
      {"the record's name is lost at its directory's sync", "SHIM_WRITE_FSYNC", "dirs:" + state,
       "the undo record " + state + "/Prod-1.0-", "Input/output error"},
      {"the log's data is lost at its sync", "SHIM_WRITE_FSYNC", "files:" + log, "the log " + log,
       "Input/output error"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    for (bool told : {false, true}) {
      std::set<std::string> before = records();
      extra = {"--log", log};
      if (told) extra.push_back("--exit-status");
      std::unique_ptr<failing_host> shim;
      if (*r.var) shim = std::make_unique<failing_host>(r.var, r.value);
      int status = run("x{Enter}x");
      shim.reset();
      bool fails = *r.var != 0;
      EXPECT_EQ(status, told ? (fails ? 3 : 0) : 1) << out;
      EXPECT_TRUE(any("Installation complete.  No fatal error detected.")) << all();
      std::string line = failure_line(fails ? r.what : "");
      if (fails) {
        EXPECT_TRUE(ends_with(line, ".rec: " + r.reason) || ends_with(line, log + ": " + r.reason)) << out;
      } else {
        EXPECT_EQ(line, "") << out;
      }
      // The log ends with the status the process ends with, never one of
      // success (a log whose own sync fails cannot carry that failure).
      std::vector<std::string> lines = lines_of(read_file(log));
      ASSERT_FALSE(lines.empty());
      if (r.what.rfind("the log", 0) != 0) {
        EXPECT_EQ(lines.back(), "exit: status " + std::to_string(status));
      }
      bool record_failed = fails && r.what.rfind("the undo record", 0) == 0;
      EXPECT_EQ(read_file(log).find("\nundo: the record " + state + "/Prod-1.0-") != std::string::npos,
                record_failed)
          << read_file(log);
      // Every run made a record; on the full disk it holds nothing.
      std::vector<std::string> made;
      for (const std::string& f : records())
        if (!before.count(f)) made.push_back(f);
      ASSERT_EQ(made.size(), 1u);
      const std::string& newest = made[0];
      if (r.var == std::string("SHIM_WRITE_FULL")) {
        EXPECT_EQ(fs::file_size(newest), 0u) << "the shim filled the disk";
      } else {
        EXPECT_EQ(read_file(newest).rfind("dosinstall undo record\n", 0), 0u);
      }
    }
  }
}

// A diskette image written back at exit: a full disk or a sync that fails
// leaves the old image as it was, says so and keeps the staged files; a
// directory whose sync fails is told as well.
TEST_F(host_writes, AnImageThatCannotBeWrittenBackStaysAsItWas) {
  std::string img = path("c.img");
  drives.push_back("C=" + img + ",new");
  EXPECT_EQ(run("{Esc}"), 1) << out;
  drives.back() = "C=" + img;
  std::string blank = read_file(img), where = fs::canonical(tmp.path).string();
  ASSERT_EQ(blank.size(), 1474560u);
  struct row {
    const char* name;
    const char* var;
    std::string value;
    std::string reason;
    bool kept;  // the old image stands
  };
  const row rows[] = {
      {"the disk is full", "SHIM_WRITE_FULL", img, "No space left on device", true},
      {"the data is lost at the sync", "SHIM_WRITE_FSYNC", "files:" + img, "Input/output error", true},
      {"the name is lost at the directory's sync", "SHIM_WRITE_FSYNC", "dirs:" + where, "Input/output error", false},
  };
  // With --exit-status the run tells that its disk was not written, in the
  // log's last line too.
  extra = {"--exit-status", "--log", path("install.log")};
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    write_file(img, blank);
    int status;
    {
      failing_host shim(r.var, r.value);
      status = run("x{Enter}x");
    }
    EXPECT_EQ(status, 3) << out;
    EXPECT_NE(read_file(path("install.log")).find("exit: status 3"), std::string::npos) << read_file(path("install.log"));
    EXPECT_NE(out.find("cannot write the image " + img + ": " + r.reason), std::string::npos) << out;
    std::string say = img + (r.kept ? ": not written (" : ": written, but not surely kept on the disk (") + img +
                      ": " + r.reason + "); its files are kept in ";
    size_t at = out.find(say);
    ASSERT_NE(at, std::string::npos) << out;
    std::string staged = out.substr(at + say.size(), out.find('\n', at) - at - say.size());
    EXPECT_TRUE(host_exists(staged + "/APP/README.TXT")) << staged;
    fs::remove_all(staged);
    EXPECT_EQ(read_file(img) == blank, r.kept);
    for (const auto& e : fs::directory_iterator(tmp.path))
      EXPECT_EQ(e.path().filename().string().find("c.img."), std::string::npos) << e.path();
  }
  // The same run on a host that fails nothing writes the image back.
  write_file(img, blank);
  EXPECT_EQ(run("x{Enter}x"), 0) << out;
  EXPECT_EQ(out.find("not written"), std::string::npos) << out;
  EXPECT_NE(read_file(img), blank);
}

}  // namespace
