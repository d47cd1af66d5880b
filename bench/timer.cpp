// timer.cpp - runs commands side by side, interleaved round by round, and
// reports each one's median wall time and peak resident memory.
//
//   bench_time [-n RUNS] [-w WARMUPS] [-r RAW_FILE] CMDSPEC...
//   CMDSPEC:   --name NAME [--prepare SHELL] [--status N] SHELL
//
// Every round runs each command once, in the order given, after its untimed
// prepare command (to remove the last run's output, say).  A command must end
// with its status (default 0), or the whole run fails.  One line per command
// on standard output:  NAME MEDIAN MIN MAX MAXRSS_KB  (seconds, kilobytes).
// With -r, every timed run also goes to RAW_FILE as "NAME ROUND SECONDS", so
// that ratios can be taken round by round.
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct command {
  std::string name;     // label in the report
  std::string prepare;  // untimed, before each run; "" for none
  std::string shell;    // what is timed
  int status = 0;       // the exit status it must end with
  std::vector<double> secs;
  long maxrss_kb = 0;   // largest peak resident set over the runs
};

double now() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Runs sh -c text; returns its exit status (-1 for a signal) and its usage.
int run_shell(const std::string& text, struct rusage* ru) {
  pid_t pid = fork();
  if (pid < 0) {
    std::perror("bench_time: fork");
    std::exit(1);
  }
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", text.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  while (wait4(pid, &status, 0, ru) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void must(const command& c, const std::string& what, int got, int want) {
  if (got == want) return;
  std::fprintf(stderr, "bench_time: %s: \"%s\" ended with status %d, not %d\n", c.name.c_str(), what.c_str(),
               got, want);
  std::exit(1);
}

void run_once(command& c, bool keep) {
  struct rusage ru;
  if (!c.prepare.empty()) must(c, c.prepare, run_shell(c.prepare, &ru), 0);
  double t0 = now();
  int st = run_shell(c.shell, &ru);
  double t = now() - t0;
  must(c, c.shell, st, c.status);
  if (!keep) return;
  c.secs.push_back(t);
  c.maxrss_kb = std::max(c.maxrss_kb, long(ru.ru_maxrss));
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

[[noreturn]] void usage() {
  std::fprintf(stderr, "%s\n",
               "usage: bench_time [-n RUNS] [-w WARMUPS] [-r RAW_FILE] --name NAME [--prepare SHELL] [--status N] SHELL...");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5, warmups = 1;
  const char* raw_path = nullptr;
  std::vector<command> cmds;
  command cur;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    bool has_value = i + 1 < argc;
    if (a == "-n" && has_value) runs = std::atoi(argv[++i]);
    else if (a == "-w" && has_value) warmups = std::atoi(argv[++i]);
    else if (a == "-r" && has_value) raw_path = argv[++i];
    else if (a == "--name" && has_value) cur.name = argv[++i];
    else if (a == "--prepare" && has_value) cur.prepare = argv[++i];
    else if (a == "--status" && has_value) cur.status = std::atoi(argv[++i]);
    else if (a.rfind("-", 0) == 0) usage();
    else {
      if (cur.name.empty()) usage();
      cur.shell = a;
      cmds.push_back(cur);
      cur = command{};
    }
  }
  if (cmds.empty() || runs < 1 || warmups < 0) usage();
  for (int w = 0; w < warmups; w++)
    for (command& c : cmds) run_once(c, false);
  for (int r = 0; r < runs; r++)
    for (command& c : cmds) run_once(c, true);
  if (raw_path) {
    FILE* raw = std::fopen(raw_path, "w");
    if (!raw) {
      std::perror(raw_path);
      return 1;
    }
    for (const command& c : cmds)
      for (size_t r = 0; r < c.secs.size(); r++) std::fprintf(raw, "%s %zu %.6f\n", c.name.c_str(), r, c.secs[r]);
    if (std::fclose(raw) != 0) {
      std::perror(raw_path);
      return 1;
    }
  }
  for (const command& c : cmds) {
    auto mm = std::minmax_element(c.secs.begin(), c.secs.end());
    std::printf("%s %.4f %.4f %.4f %ld\n", c.name.c_str(), median(c.secs), *mm.first, *mm.second, c.maxrss_kb);
  }
  return 0;
}
