// pass_fixture.h - a PC for the installation pass: distribution drive A,
// hard disk C, the working area of the real program, the RAM buffer and the
// expander's buffers, answers given one key wait at a time, and the lines of
// the shown windows at every wait.
#pragma once
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "compile/compile.h"
#include "control/error.h"
#include "control/session.h"
#include "expand/crc.h"
#include "expand/expand.h"
#include "expand/writer.h"
#include "fixture.h"
#include "install/install.h"
#include "dos.h"
#include "machine.h"
#include "project.h"
#include "script/source.h"
#include "script/token.h"
#include "ui/screen.h"
#include "window.h"

// One answer: keys typed at a key wait, after an optional change to the machine.
struct answer {
  std::string keys;
  std::function<void()> before = nullptr;
};

// A member header as the packer writes it: 54 bytes of text.
inline std::string header(uint32_t date_time, uint32_t stored_size, uint32_t size, uint16_t stored_crc,
                          uint16_t crc, int method, const std::string& name) {
  char buf[64];
  snprintf(buf, sizeof buf, "%08X%08X%08X%04X%04X%02d", unsigned(date_time), unsigned(stored_size),
           unsigned(size), unsigned(stored_crc), unsigned(crc), method);
  std::string h = buf + name;
  h.resize(54, ' ');
  return h;
}

inline uint16_t crc_of(const std::string& s) {
  return crc_update(CRC_START, reinterpret_cast<const uint8_t*>(s.data()), unsigned(s.size()));
}

// A member stored as it is (method 1).
inline std::string stored_member(const std::string& name, const std::string& data,
                                 uint32_t date_time = 0x1A2B3C4D) {
  uint16_t c = crc_of(data);
  return header(date_time, uint32_t(data.size()), uint32_t(data.size()), c, c, 1, name) + data;
}

// A compressed member (method 2) of a stream that expands to text.
inline std::string packed_member(const std::string& name, const std::string& stream, const std::string& text,
                                 uint32_t date_time = 0x1A2B3C4D) {
  return header(date_time, uint32_t(stream.size()), uint32_t(text.size()), crc_of(stream), crc_of(text), 2,
                name) +
         stream;
}

// Streams of the worked example: "A", and the empty file.
inline const std::string stream_A("\x00\x83\x04\x04", 4);
inline const std::string stream_empty("\x01\x01", 2);

// The compressed stream of the bytes: clear, codes of 9 to 13 bits packed
// from the least significant bit up, a clear after code 8191 is assigned, end.
inline std::string lzw(const std::string& data) {
  std::string out;
  uint32_t acc = 0;
  int nbits = 0;
  int k = 0;  // codes since the last clear
  auto width = [&] {
    int w = 0;
    for (unsigned v = 256u + unsigned(k); v; v >>= 1) w++;
    return w < 13 ? w : 13;
  };
  auto emit = [&](unsigned code) {
    acc |= code << nbits;
    nbits += width();
    while (nbits >= 8) {
      out += char(acc & 0xFF);
      acc >>= 8;
      nbits -= 8;
    }
    k++;
  };
  if (data.empty()) {
    emit(257);
  } else {
    std::map<std::string, unsigned> dict;
    unsigned next = 258;
    emit(256);
    k = 1;
    std::string w(1, data[0]);
    auto code_of = [&](const std::string& s) { return s.size() == 1 ? unsigned(uint8_t(s[0])) : dict[s]; };
    for (size_t i = 1; i < data.size(); i++) {
      std::string wc = w + data[i];
      if (dict.count(wc)) {
        w = wc;
        continue;
      }
      emit(code_of(w));
      dict[wc] = next++;
      if (next == 8192) {  // the table is full: start again
        emit(256);
        dict.clear();
        next = 258;
        k = 1;
      }
      w = std::string(1, data[i]);
    }
    emit(code_of(w));
    emit(257);
  }
  if (nbits > 0) out += char(acc & 0xFF);
  return out;
}

// Bytes that differ along their length, so any misplaced piece shows.
inline std::string pattern(size_t n, unsigned seed = 1) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < n; i++) {
    x = x * 1103515245u + 12345u;
    s[i] = char(x >> 16);
  }
  return s;
}

struct pass_test : testing::Test {
  temp_dir tmp;
  project p{};
  std::deque<answer> answers;        // given in order, one per key wait
  std::vector<std::string> waits;    // lines of the shown windows at each key wait
  std::vector<std::string> screens;  // the screen at each key wait
  std::deque<std::string> texts;     // storage of the records' texts
  std::deque<file_rec> files;        // storage of the records
  std::deque<disk_rec> disks;
  std::string polls;                 // keys typed when the program polls

  void SetUp() override { start(); }
  void TearDown() override { machine_set_front_end(front_end{}); }

  // A fresh machine and program state; free: the heap figure for the RAM
  // buffer (0: the default); c_size: the capacity of the hard disk C.
  void start(uint32_t free = 0, uint64_t c_size = 40u * 1024 * 1024) {
    p = project{};
    answers.clear();
    waits.clear();
    screens.clear();
    polls.clear();
    pc_reset();
    machine_add_medium('A', medium{tmp.sub("A")});
    machine_add_medium('C', medium{tmp.sub("C"), c_size});
    machine_set_current('A', "\\");
    if (free) machine_set_free_memory(free);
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
    fe.poll_key = [this] {
      if (polls.empty()) return;
      std::string k = polls;
      polls.clear();
      type_keys(k);
    };
    machine_set_front_end(fe);
    dos_set_crit_handler(crit_handler);
    video_init();
    clear_area();
    reset_passes();
    if (!lz_allocated()) lz_init();
    init();
    p.name = keep("Prod");
    p.version = keep("1.0");
    p.in_drive = 'A';
    p.out_drive = 'C';
    p.subdir = keep("\\APP\\");
  }

  // Blanks the whole screen and starts output at the top of the working area.
  void clear_area() {
    set_viewport(0, 0, 24, 79);
    vclear();
    set_viewport(1, 1, 23, 78);
    set_cursor(1, 1);
  }

  char* keep(const std::string& s) {
    texts.push_back(s);
    return texts.back().data();
  }

  std::string host(char drive, const std::string& rel) {
    std::string r = rel;
    for (char& c : r)
      if (c == '\\') c = '/';
    return tmp.path + "/" + std::string(1, drive) + "/" + r;
  }
  void put(char drive, const std::string& rel, const std::string& bytes) { write_file(host(drive, rel), bytes); }
  std::string get(char drive, const std::string& rel) { return read_file(host(drive, rel)); }
  bool has(char drive, const std::string& rel) { return host_exists(host(drive, rel)); }

  void disk_id(char drive, const std::string& label, const std::string& name = "Prod",
               const std::string& version = "1.0") {
    put(drive, "DISK.ID", name + "\r\n" + version + "\r\n" + label + "\r\n");
  }

  disk_rec* disk(const std::string& label) {
    disks.push_back(disk_rec{});
    disk_rec* d = &disks.back();
    d->label = keep(label);
    if (!p.disks) {
      p.disks = d;
    } else {
      disk_rec* last = p.disks;
      while (last->next) last = last->next;
      last->next = d;
    }
    return d;
  }

  // A record chained at the end of the disk's list (or of the library's members).
  file_rec* file(disk_rec* d, const std::string& name, uint8_t flags = KIND_PLAIN, const std::string& out = "",
                 file_rec* library = nullptr) {
    files.push_back(file_rec{});
    file_rec* f = &files.back();
    f->name = keep(name);
    f->out_name = keep(out.empty() ? name : out);
    f->flags = flags;
    if (file_kind(flags) != KIND_PLAIN) f->flags |= FR_CHECK_CRC;
    file_rec** link = library ? &library->members : &d->files;
    while (*link) link = &(*link)->next;
    *link = f;
    return f;
  }

  void give(std::initializer_list<std::string> keys) {
    for (const auto& k : keys) answers.push_back(answer{k});
  }
  void give(const std::string& keys, std::function<void()> before) { answers.push_back(answer{keys, before}); }

  void record() {
    std::string text;
    for (window* w : {err_win, msg_win, ask_win, retry_win, cont_win, prompt_win}) {
      if (!w || !w->shown) continue;
      for (int i = 0; i < w->nlines; i++) text += std::string(w->lines[i]) + "\n";
    }
    waits.push_back(text);
    screens.push_back(screen_text());
  }

  // Runs f, which must end the program with status 1; returns the lines of
  // the windows shown at the last key wait.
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

  // Every wait's window lines joined, to look for a message anywhere.
  std::string all_waits() const {
    std::string s;
    for (const auto& w : waits) s += w + "--\n";
    return s;
  }
};

inline std::string fatal_msg(const std::string& text) { return text + "\nPress the [Esc] key...\n"; }
inline const std::string aborted = "Installation aborted\nPress any key ...\n";
inline bool contains(const std::string& hay, const std::string& needle) {
  return hay.find(needle) != std::string::npos;
}
