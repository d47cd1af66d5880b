// ptyrun.cpp - runs a program on a pseudo-terminal of its own, types keys
// into it whenever it has gone quiet (waiting for a key), and counts the
// bytes it sends to the terminal.
//
//   bench_pty [--rows R] [--cols C] [--quiet MS] [--probe] KEYS -- PROGRAM ARG...
//
// KEYS: characters as they stand, and {Enter} {Esc} {Tab} {Up} {Down} {Left}
// {Right} {F12}.  With --probe, each time the program is quiet the terminal
// is "resized" (SIGWINCH, same size), which makes it draw the whole screen
// again; the size of each such redraw is reported as a full frame.  Prints:
//   bytes N            everything the program sent
//   keys K             keys typed
//   full_frames F      redraws measured (with --probe)
//   full_frame_mean M  their mean size in bytes, and _min, _max
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The bytes a terminal sends for the key names of the batch key files.
bool key_bytes(const std::string& name, std::string* out) {
  static const struct {
    const char* name;
    const char* bytes;
  } keys[] = {{"Enter", "\r"},     {"Esc", "\x1b"},      {"Tab", "\t"},       {"Up", "\x1b[A"},
              {"Down", "\x1b[B"},  {"Right", "\x1b[C"},  {"Left", "\x1b[D"},  {"F12", "\x1b[24~"}};
  for (const auto& k : keys)
    if (name == k.name) {
      *out = k.bytes;
      return true;
    }
  return false;
}

bool parse_keys(const std::string& text, std::vector<std::string>* keys) {
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] != '{') {
      keys->push_back(std::string(1, text[i]));
      continue;
    }
    size_t close = text.find('}', i);
    std::string bytes;
    if (close == std::string::npos || !key_bytes(text.substr(i + 1, close - i - 1), &bytes)) {
      std::fprintf(stderr, "bench_pty: unknown key at: %s\n", text.c_str() + i);
      return false;
    }
    keys->push_back(bytes);
    i = close;
  }
  return true;
}

struct reader {
  int fd;                // the terminal's master side
  unsigned long long total = 0;
  bool ended = false;    // the program has closed the terminal

  // Reads until nothing has come for quiet_ms; returns the bytes read.
  unsigned long long drain(int quiet_ms) {
    unsigned long long got = 0;
    char buf[65536];
    while (!ended) {
      struct pollfd p = {fd, POLLIN, 0};
      int r = poll(&p, 1, quiet_ms);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      ssize_t n = read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ended = true;  // EIO: the last descriptor of the slave side is closed
        break;
      }
      got += (unsigned long long)n;
    }
    total += got;
    return got;
  }
};

bool send_all(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t n = write(fd, s.data() + done, s.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

[[noreturn]] void usage() {
  std::fprintf(stderr, "%s\n", "usage: bench_pty [--rows R] [--cols C] [--quiet MS] [--probe] KEYS -- PROGRAM ARG...");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  int rows = 25, cols = 80, quiet = 300;
  bool probe = false;
  std::string keytext;
  bool have_keys = false;
  int i = 1;
  for (; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--") {
      i++;
      break;
    }
    if (a == "--rows" && i + 1 < argc) rows = std::atoi(argv[++i]);
    else if (a == "--cols" && i + 1 < argc) cols = std::atoi(argv[++i]);
    else if (a == "--quiet" && i + 1 < argc) quiet = std::atoi(argv[++i]);
    else if (a == "--probe") probe = true;
    else if (!have_keys) keytext = a, have_keys = true;
    else usage();
  }
  if (i >= argc || !have_keys || rows < 1 || cols < 1 || quiet < 1) usage();
  std::vector<std::string> keys;
  if (!parse_keys(keytext, &keys)) return 2;

  struct winsize ws = {};
  ws.ws_row = (unsigned short)rows;
  ws.ws_col = (unsigned short)cols;
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) {
    std::perror("bench_pty: forkpty");
    return 1;
  }
  if (pid == 0) {
    execvp(argv[i], argv + i);
    std::perror("bench_pty: exec");
    _exit(127);
  }

  reader rd{master};
  std::vector<unsigned long long> frames;
  const size_t clear_seq = std::strlen("\x1b[0m\x1b[H\x1b[2J");  // sent before a redraw, not part of it
  size_t typed = 0;
  rd.drain(quiet);
  while (!rd.ended) {
    if (probe) {
      kill(pid, SIGWINCH);
      unsigned long long n = rd.drain(quiet);
      if (n > clear_seq) frames.push_back(n - clear_seq);
      if (rd.ended) break;
    }
    if (typed == keys.size()) {
      // Out of keys and still running: give up on it.
      kill(pid, SIGTERM);
      rd.drain(quiet);
      break;
    }
    if (!send_all(master, keys[typed++])) break;
    rd.drain(quiet);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  std::printf("bytes %llu\nkeys %zu\n", rd.total, typed);
  if (probe && !frames.empty()) {
    unsigned long long sum = 0;
    for (auto f : frames) sum += f;
    std::printf("full_frames %zu\nfull_frame_mean %llu\nfull_frame_min %llu\nfull_frame_max %llu\n", frames.size(),
                sum / frames.size(), *std::min_element(frames.begin(), frames.end()),
                *std::max_element(frames.begin(), frames.end()));
  }
  close(master);
  return WIFEXITED(status) ? 0 : 1;
}
