// install_run.h - small distribution disks built with the packer in a
// temporary directory, and the install binary run over them in batch mode.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "fixture.h"

// One screen of the log: the header line and the 25 rows joined by '\n'.
struct screen_shot {
  std::string head;
  std::string text;
  bool shows(const std::string& s) const { return text.find(s) != std::string::npos; }
};

struct install_run : testing::Test {
  temp_dir tmp;
  std::string out;                  // what the binary wrote to its streams
  std::vector<screen_shot> shots;   // the screen at every key wait and at exit
  std::vector<std::string> drives;  // --drive arguments
  std::string memory;               // --memory, or ""

  std::string dir(const std::string& name) { return tmp.sub(name); }
  std::string path(const std::string& rel) { return tmp.path + "/" + rel; }

  // A source file with a fixed date, as a publisher's build gives them.
  void source(const std::string& rel, const std::string& bytes) {
    write_file(path(rel), bytes);
    stamp(rel);
  }
  void stamp(const std::string& rel) {
    std::string cmd = "touch -d '1992-06-01 12:00:00' '" + path(rel) + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }
  long long mtime(const std::string& rel) {
    struct stat st;
    if (stat(path(rel).c_str(), &st) != 0) return -1;
    return (long long)st.st_mtime;
  }

  // Runs the packer; its arguments are paths under the temporary directory
  // where they start with '@'.
  void pack(std::vector<std::string> args) {
    std::string cmd = "'" BUILD_DIR "/tools/dospack/dospack'";
    for (auto& a : args) cmd += " '" + (a[0] == '@' ? path(a.substr(1)) : a) + "'";
    cmd += " >/dev/null";
    ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
  }

  void drive(char letter, const std::string& rel, const std::string& extra = "") {
    drives.push_back(std::string(1, letter) + "=" + dir(rel) + extra);
  }

  int run(const std::string& keys) {
    write_file(path("keys"), keys);
    std::filesystem::remove(path("log"));
    std::vector<std::string> args;
    for (const auto& d : drives) {
      args.push_back("--drive");
      args.push_back(d);
    }
    if (!memory.empty()) {
      args.push_back("--memory");
      args.push_back(memory);
    }
    for (const char* a : {"--keys", "keys", "--screen", "log"}) args.push_back(a);
    int status = run_install(args, &out, tmp.path);
    shots.clear();
    std::istringstream in(read_file(path("log")));
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("--- screen ", 0) == 0)
        shots.push_back({line, ""});
      else if (!shots.empty())
        shots.back().text += line + "\n";
    }
    return status;
  }

  // The index of the first screen from `from` on that shows the text, or -1.
  int find(const std::string& s, int from = 0) const {
    for (size_t i = size_t(from); i < shots.size(); i++)
      if (shots[i].shows(s)) return int(i);
    return -1;
  }
  bool any(const std::string& s) const { return find(s) >= 0; }
  std::string all() const {
    std::string s;
    for (const auto& sh : shots) s += sh.head + "\n" + sh.text;
    return s;
  }
};
