// run_tool.h - runs the built packer with arguments and collects what it
// prints, for the suites that test it or use it to make streams.
#pragma once
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

struct tool_run {
  int status;       // exit status, -1 when it did not exit normally
  std::string out;  // standard output
  std::string err;  // standard error
};

inline std::string slurp_fd(int fd) {
  std::string s;
  char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) s.append(buf, size_t(n));
  return s;
}

// The packer with args; its output and error streams go through temporary
// files so that neither can fill a pipe.  argv0, when given, is the name it
// is started by.
inline tool_run run_dospack(const std::vector<std::string>& args, const std::string& cwd = "",
                            const std::string& argv0 = "") {
  char out_name[] = "/tmp/dospack_out.XXXXXX", err_name[] = "/tmp/dospack_err.XXXXXX";
  int out = mkstemp(out_name), err = mkstemp(err_name);
  unlink(out_name);
  unlink(err_name);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out, 1);
    dup2(err, 2);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    std::vector<char*> argv{const_cast<char*>(argv0.empty() ? DOSPACK_BIN : argv0.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(DOSPACK_BIN, argv.data());
    _exit(127);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  tool_run r{WIFEXITED(st) ? WEXITSTATUS(st) : -1, "", ""};
  lseek(out, 0, SEEK_SET);
  lseek(err, 0, SEEK_SET);
  r.out = slurp_fd(out);
  r.err = slurp_fd(err);
  close(out);
  close(err);
  return r;
}
