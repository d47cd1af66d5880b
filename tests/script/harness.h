// harness.h - a small PC for the script reader and compile pass tests: drives
// A to C on temporary directories, the standard windows, and what the shown
// windows said at every key wait.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "compile/compile.h"
#include "control/error.h"
#include "control/session.h"
#include "fixture.h"
#include "dos.h"
#include "machine.h"
#include "project.h"
#include "script/source.h"
#include "script/token.h"
#include "ui/screen.h"
#include "window.h"

struct script_world : testing::Test {
  temp_dir tmp;
  project p{};                        // the project record under test
  std::vector<std::string> waits;     // lines of the shown standard windows, per key wait
  std::vector<std::string> screens;   // the screen, per key wait
  // Runs at a key wait after it is recorded; true when it typed a key.
  std::function<bool()> on_wait;
  int handle = -1;                    // the test file, when one is open

  void SetUp() override {
    pc_reset();
    dos_set_crit_handler(crit_handler);
    for (char d : std::string("ABC")) machine_add_medium(d, medium{tmp.sub(std::string(1, d))});
    machine_set_current('C', "\\");
    front_end fe;
    fe.wait_key = [this] {
      record();
      // A test that loops for ever gives up with Esc.
      return on_wait && waits.size() < 50 ? on_wait() : false;
    };
    machine_set_front_end(fe);
    video_init();
    init_source();
    token_reset();
    compile_reset();
    out_type_known = false;
  }

  void TearDown() override {
    if (handle >= 0) dos_close(handle);
  }

  // Host path of a file on a drive's medium ("C", "SETUP/INSTALL.DAT").
  std::string host(char drive, const std::string& rel) {
    return tmp.path + "/" + std::string(1, drive) + "/" + rel;
  }

  // Opens the bytes as C:\T.DAT through the character source, line 1.
  int open_text(const std::string& bytes) {
    if (handle >= 0) dos_close(handle);
    write_file(host('C', "T.DAT"), bytes);
    handle = dos_open("C:\\T.DAT", DOS_RDONLY);
    EXPECT_GE(handle, 0);
    reset_source();
    set_line_number(1);
    token_reset();
    return handle;
  }

  void record() {
    std::string text;
    for (window* w : {err_win, msg_win, ask_win, retry_win, cont_win, prompt_win}) {
      if (!w || !w->shown) continue;
      for (int i = 0; i < w->nlines; i++) text += std::string(w->lines[i]) + "\n";
    }
    waits.push_back(text);
    screens.push_back(screen_text());
  }

  // Runs f, which must end the program; returns the first window line shown
  // at the first key wait (the report), "" when none came.
  std::string ends(const std::function<void()>& f) {
    waits.clear();
    try {
      f();
    } catch (const machine_exit_error& e) {
      EXPECT_EQ(e.status, 1);
      if (waits.empty()) return "";
      return waits.front().substr(0, waits.front().find('\n'));
    }
    ADD_FAILURE() << "the program did not end";
    return "";
  }
};

// The lines a syntax or fatal report puts into err_win.
inline std::string expected_msg(int line, const std::string& text) {
  return "Line: " + std::to_string(line) + " Syntax Error: \"" + text + "\" expected but not found";
}
inline std::string unexpected_msg(int line, const std::string& text) {
  return "Line: " + std::to_string(line) + " Syntax Error: \"" + text + "\" was not expected";
}
