// edit_fixture.h - a PC with a hard disk C: for the start-up file editors,
// settings records built by hand, and a keyboard that notes every screen the
// editors wait on.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "control/error.h"
#include "control/session.h"
#include "fixture.h"
#include "dos.h"
#include "machine.h"
#include "project.h"
#include "sysfiles/sysfiles.h"
#include "ui/screen.h"

// A settings record whose texts the test owns (the editors change them).
struct settings {
  sys_settings rec{};
  std::vector<std::unique_ptr<char[]>> texts;

  char* keep(const std::string& s) {
    texts.push_back(std::make_unique<char[]>(s.size() + 1));
    std::memcpy(texts.back().get(), s.c_str(), s.size() + 1);
    return texts.back().get();
  }
  void fill(char** list, const std::vector<std::string>& from) {
    for (size_t i = 0; i < from.size(); i++) list[i] = keep(from[i]);
    list[from.size()] = nullptr;
  }
};

inline std::unique_ptr<settings> autoexec_settings(const std::vector<std::string>& path,
                                                   const std::vector<std::string>& verbatim) {
  auto s = std::make_unique<settings>();
  s->fill(s->rec.path, path);
  s->fill(s->rec.verbatim, verbatim);
  return s;
}

inline std::unique_ptr<settings> config_settings(uint16_t files, uint16_t buffers,
                                                 const std::vector<std::string>& devices) {
  auto s = std::make_unique<settings>();
  s->rec.files = files;
  s->rec.buffers = buffers;
  s->fill(s->rec.devices, devices);
  return s;
}

// One key answered at a wait, with an optional change to the machine made
// just before it (a disk put in, a tab removed).
struct key_step {
  std::string keys;
  std::function<void()> before;
};

struct edit_test : testing::Test {
  temp_dir tmp;
  std::string c_dir;                 // host directory of C:
  std::vector<std::string> screens;  // the screen at every key wait
  std::deque<key_step> steps;        // answers to the waits, in order

  void SetUp() override {
    pc_reset();
    c_dir = tmp.sub("c");
    machine_add_medium('C', medium{c_dir});
    machine_set_current('C', "\\");
    front_end fe;
    fe.wait_key = [this] {
      screens.push_back(screen_text());
      if (steps.empty()) return false;
      key_step s = steps.front();
      steps.pop_front();
      if (s.before) s.before();
      type_keys(s.keys);
      return true;
    };
    machine_set_front_end(fe);
    dos_set_crit_handler(crit_handler);
    video_init();
    error_text();
  }

  void answer(const std::string& keys, std::function<void()> before = {}) {
    steps.push_back({keys, std::move(before)});
  }
  std::string c_file(const std::string& name) const { return c_dir + "/" + name; }

  // The screens joined, for looking up a notice.
  std::string seen() const {
    std::string all;
    for (const auto& s : screens) all += s + "\n";
    return all;
  }
};

// Texts of a notice as shown: one window line each.
inline bool shows(const std::string& screen, const std::vector<std::string>& lines) {
  for (const auto& l : lines)
    if (screen.find(l) == std::string::npos) return false;
  return true;
}
