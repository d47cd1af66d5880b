// block_fixture.h - a PC for the block reader tests: the script on drive A,
// a hard disk C, the working area of the real program, answers given one
// wait at a time, and the screen and shown window lines at every key wait.
#pragma once
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "compile/compile.h"
#include "control/error.h"
#include "control/session.h"
#include "fixture.h"
#include "install/install.h"
#include "dos.h"
#include "machine.h"
#include "project.h"
#include "script/source.h"
#include "script/token.h"
#include "ui/screen.h"
#include "window.h"

// Named apart so that test programs linking other fixtures keep one definition each.
namespace block_fixture {

// One answer: keys typed at a key wait, after an optional change to the machine.
struct answer {
  std::string keys;
  std::function<void()> before = nullptr;
};

struct block_test : testing::Test {
  temp_dir tmp;
  project p{};                        // the record under test
  int handle = -1;                    // the script, once opened
  std::deque<answer> answers;         // given in order, one per key wait
  std::vector<std::string> screens;   // the screen at each key wait
  std::vector<std::string> waits;     // lines of the shown windows at each key wait
  std::vector<std::vector<uint8_t>> attrs;  // cell attributes at each key wait
  std::string letters = "AC";         // drives of the machine; A holds the script
  uint64_t c_size = 40u * 1024 * 1024;  // capacity of drive C

  // Also called again by table tests to start each case afresh.
  void SetUp() override {
    if (handle >= 0) dos_close(handle);
    handle = -1;
    p = project{};
    answers.clear();
    screens.clear();
    waits.clear();
    attrs.clear();
    pc_reset();
    for (char d : letters)
      machine_add_medium(d, medium{tmp.sub(std::string(1, d)), d == 'C' ? c_size : 0});
    machine_set_current('A', "\\");
    front_end fe;
    fe.wait_key = [this] {
      record();
      if (answers.empty()) return false;  // the keyboard gives Esc
      answer a = answers.front();
      answers.pop_front();
      if (a.before) a.before();
      type_keys(a.keys);
      return true;
    };
    machine_set_front_end(fe);
    dos_set_crit_handler(crit_handler);
    video_init();
    set_viewport(1, 1, 23, 78);  // the working area inside the frame
    vclear();
    init_source();
    token_reset();
    compile_reset();
    groups_reset();
    disk_reset();
    out_type_known = false;
    outdrive_blocks = 0;
    p.in_drive = 'A';
    p.out_drive = 'C';
  }

  void TearDown() override {
    if (handle >= 0) dos_close(handle);
  }

  std::string host(char drive, const std::string& rel) {
    return tmp.path + "/" + std::string(1, drive) + "/" + rel;
  }

  // Writes the script to A:\INSTALL.DAT and opens it at line 1.
  void script(const std::string& text) {
    if (handle >= 0) dos_close(handle);
    write_file(host('A', "INSTALL.DAT"), text);
    handle = dos_open("A:\\INSTALL.DAT", DOS_RDONLY);
    ASSERT_GE(handle, 0);
    init_source();
    token_reset();
  }

  // Opens the script and reads its first token, the block keyword.
  void block(const std::string& text, int keyword) {
    script(text);
    ASSERT_EQ(get_token(handle), keyword);
  }

  void give(std::initializer_list<std::string> keys) {
    for (const auto& k : keys) answers.push_back(answer{k});
  }

  void record() {
    std::string text;
    for (window* w : {err_win, msg_win, ask_win, retry_win, cont_win, prompt_win}) {
      if (!w || !w->shown) continue;
      for (int i = 0; i < w->nlines; i++) text += std::string(w->lines[i]) + "\n";
    }
    waits.push_back(text);
    screens.push_back(screen_text());
    std::vector<uint8_t> a;
    for (int r = 0; r < 25; r++)
      for (int c = 0; c < 80; c++) a.push_back(screen_attr(r, c));
    attrs.push_back(a);
  }

  // The attribute of a cell at key wait k.
  uint8_t attr_at(size_t k, int r, int c) const { return attrs.at(k).at(size_t(r * 80 + c)); }
  // The screen rows highlighted (F0h at column c) at key wait k.
  std::vector<int> lit_rows(size_t k, int c) const {
    std::vector<int> rows;
    for (int r = 0; r < 25; r++)
      if (attr_at(k, r, c) == 0xF0) rows.push_back(r);
    return rows;
  }

  // Runs f, which must end the program with status 1; returns the lines of
  // the windows shown at the last key wait, the report ("" when none came).
  std::string ends(const std::function<void()>& f) {
    waits.clear();
    try {
      f();
    } catch (const machine_exit_error& e) {
      EXPECT_EQ(e.status, 1);
      return waits.empty() ? "" : waits.back();
    }
    ADD_FAILURE() << "the program did not end";
    return "";
  }
};

// The error window of a fatal or syntax error: the message and the Esc line.
inline std::string fatal_msg(const std::string& text) {
  return text + "\nPress the [Esc] key...\n";
}
inline std::string expected_msg(int line, const std::string& text) {
  return fatal_msg("Line: " + std::to_string(line) + " Syntax Error: \"" + text +
                   "\" expected but not found");
}
inline std::string unexpected_msg(int line, const std::string& text) {
  return fatal_msg("Line: " + std::to_string(line) + " Syntax Error: \"" + text +
                   "\" was not expected");
}
inline const std::string aborted = "Installation aborted\nPress any key ...\n";

// Screen row r with trailing blanks removed.
inline std::string row_text(int r) {
  std::string s = screen_row(r);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}
// Row r of a recorded screen.
inline std::string row_of(const std::string& screen, int r) {
  size_t at = 0;
  for (int i = 0; i < r && at != std::string::npos; i++) {
    at = screen.find('\n', at);
    if (at != std::string::npos) at++;
  }
  if (at == std::string::npos) return "";
  return screen.substr(at, screen.find('\n', at) - at);
}

}  // namespace block_fixture
using namespace block_fixture;
