// expand_bench.cpp - the installer's expander on its own, for timing beside
// `compress -d -c` and `gzip -d -c` (bench/expand/run drives it).
//
//   expand_bench make KIND BYTES OUT   stress data: random (no repeats),
//                                      runs (long runs of one byte, strings
//                                      up to 3,999 bytes and clears),
//                                      cycles (a few long pieces repeated
//                                      far apart), tiny (a list of small
//                                      files, see below)
//   expand_bench pack IN OUT           IN as a bare compressed stream (the
//                                      packer's compressor); prints "size crc"
//   expand_bench core IN SIZE CRC...   the decoding core alone, for each IN:
//                                      8,182-byte read(2)s, writes to standard
//                                      output
//   expand_bench loop IN SIZE CRC N    the core over IN held in memory, N times,
//                                      output dropped; prints the fastest and
//                                      the median MB/s (for tuning the core)
//   expand_bench time SHELL            runs sh -c SHELL; prints "WALL CPU RSS":
//                                      seconds, user+system seconds, peak
//                                      resident kilobytes (status 1 if it failed)
//   expand_bench expand IN OUT LIST    expand() itself, through DOS handles,
//                                      in one run: for each line "NAME SIZE
//                                      CRC" of LIST, C:\NAME into D:\NAME,
//                                      drive C: being directory IN and D: OUT
//
// `make tiny BYTES OUT` writes small files OUT.d/Dnn/Fnnnnn (a few bytes to a
// few kilobytes each, 40 to a directory, about BYTES in all) and OUT, their
// names Dnn/Fnnnnn one a line.  NAME in a list may be such a path.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "control/error.h"
#include "expand/crc.h"
#include "expand/expand.h"
#include "expand/lzw.h"
#include "pack.h"
#include "dos.h"
#include "machine.h"
#include "project.h"

namespace {

// splitmix64: the same data on every run, whatever the libc.
struct rng {
  uint64_t s;
  uint64_t next() {
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  unsigned below(unsigned n) { return unsigned(next() % n); }
};

bool slurp(const char* path, std::vector<uint8_t>* out) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  std::vector<uint8_t> buf(1 << 16);
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) out->insert(out->end(), buf.data(), buf.data() + n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

bool spill(const std::string& path, const uint8_t* data, size_t len) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(data, 1, len, f) == len;
  return std::fclose(f) == 0 && ok;
}

int fail(const std::string& what) {
  std::fprintf(stderr, "expand_bench: %s: %s\n", what.c_str(), std::strerror(errno));
  return 1;
}

// ---- Stress data ------------------------------------------------------------------

// Runs of one byte, each as long as the packer's longest string allows or
// shorter: the strings grow towards 3,999 bytes and the table fills and clears.
void make_runs(std::vector<uint8_t>& d, size_t bytes, rng& r) {
  while (d.size() < bytes) {
    uint8_t b = uint8_t(r.below(4) == 0 ? r.next() : 'a' + r.below(3));
    size_t n = r.below(8) == 0 ? 1 + r.below(64) : 200000 + r.below(2000000);
    d.insert(d.end(), std::min(n, bytes - d.size()), b);
  }
}

// Forty pieces of 64 KB of random bytes, visited in a shuffled order again and
// again: every string found was last seen megabytes earlier.
void make_cycles(std::vector<uint8_t>& d, size_t bytes, rng& r) {
  std::vector<std::vector<uint8_t>> pieces(40, std::vector<uint8_t>(65536));
  for (auto& p : pieces)
    for (uint8_t& b : p) b = uint8_t(r.next());
  while (d.size() < bytes) {
    const auto& p = pieces[r.below(unsigned(pieces.size()))];
    d.insert(d.end(), p.begin(), p.begin() + std::min(p.size(), bytes - d.size()));
  }
}

int make(const std::string& kind, size_t bytes, const char* out) {
  rng r{0x5EED0000u + bytes};
  std::vector<uint8_t> d;
  d.reserve(bytes);
  if (kind == "random") {
    while (d.size() < bytes) d.push_back(uint8_t(r.next()));
  } else if (kind == "runs") {
    make_runs(d, bytes, r);
  } else if (kind == "cycles") {
    make_cycles(d, bytes, r);
  } else if (kind == "tiny") {
    // Text-like small files: the sizes of a product's READMEs and batch files.
    std::string top = std::string(out) + ".d";
    mkdir(top.c_str(), 0777);
    std::string list;
    static const char* const words[] = {"install", "the ", "file ", "disk ", "\r\n", "printer ", "a ",
                                        "DEVICE=", "C:\\", "of ", "and ", "setup ", "driver "};
    size_t total = 0;
    for (unsigned i = 0; total < bytes; i++) {
      std::string text;
      size_t n = r.below(4) == 0 ? r.below(40) : 200 + r.below(6000);
      while (text.size() < n) text += words[r.below(sizeof words / sizeof words[0])];
      char name[32];
      std::snprintf(name, sizeof name, "D%02u", i / 40);
      mkdir((top + "/" + name).c_str(), 0777);
      std::snprintf(name, sizeof name, "D%02u/F%05u", i / 40, i);
      if (!spill(top + "/" + name, reinterpret_cast<const uint8_t*>(text.data()), text.size()))
        return fail(top + "/" + name);
      list += std::string(name) + "\n";
      total += text.size();
    }
    return spill(out, reinterpret_cast<const uint8_t*>(list.data()), list.size()) ? 0 : fail(out);
  } else {
    std::fprintf(stderr, "expand_bench: unknown kind %s\n", kind.c_str());
    return 2;
  }
  return spill(out, d.data(), d.size()) ? 0 : fail(out);
}

int pack(const char* in, const char* out) {
  std::vector<uint8_t> data;
  if (!slurp(in, &data)) return fail(in);
  std::vector<uint8_t> stream = lzw_compress(data.data(), data.size());
  if (!spill(out, stream.data(), stream.size())) return fail(out);
  std::printf("%zu %u\n", data.size(), unsigned(crc_update(CRC_START, data.data(), unsigned(data.size()))));
  return 0;
}

// ---- The core with plain reads and writes --------------------------------------------

long read_fd(void* ctx, uint8_t* buf, unsigned count) {
  int fd = *static_cast<int*>(ctx);
  size_t got = 0;
  while (got < count) {
    ssize_t n = read(fd, buf + got, count - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += size_t(n);
  }
  return long(got);
}

void write_stdout(void*, const uint8_t* buf, unsigned count) {
  while (count > 0) {
    ssize_t n = write(1, buf, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) std::exit(fail("write"));
    buf += n;
    count -= unsigned(n);
  }
}

// The buffers and window of the core, taken once as lz_init does.
struct core_buffers {
  std::vector<uint8_t> dict = std::vector<uint8_t>(size_t(LZW_ENTRIES) * LZW_ENTRY_BYTES);
  std::vector<uint8_t> in_buf = std::vector<uint8_t>(LZW_BLOCK), out_buf = std::vector<uint8_t>(LZW_BLOCK);
  std::vector<uint16_t> stack = std::vector<uint16_t>(LZW_STACK_CELLS);
  std::unique_ptr<lzw_window> window = std::make_unique<lzw_window>();
};

int core(core_buffers* b, const char* in, unsigned long size, unsigned long crc) {
  int fd = open(in, O_RDONLY);
  if (fd < 0) return fail(in);
  lzw_state s{};
  s.dict = b->dict.data();
  s.stack = b->stack.data();
  s.in_buf = b->in_buf.data();
  s.out_buf = b->out_buf.data();
  s.window = b->window.get();
  s.read = read_fd;
  s.write = write_stdout;
  s.ctx = &fd;
  lzw_begin(&s, uint32_t(size));
  lzw_result r = lzw_decode(&s);
  close(fd);
  if (r != LZW_DONE || s.total != size || s.crc != crc) {
    std::fprintf(stderr, "expand_bench: %s: decoding failed (result %d, %lu bytes, crc %u)\n", in, int(r),
                 (unsigned long)s.total, unsigned(s.crc));
    return 1;
  }
  return 0;
}

// ---- The core over memory, repeated ------------------------------------------------------

struct memory_in {
  const std::vector<uint8_t>* data;
  size_t pos;
};

long read_memory(void* ctx, uint8_t* buf, unsigned count) {
  memory_in* m = static_cast<memory_in*>(ctx);
  size_t n = std::min(size_t(count), m->data->size() - m->pos);
  std::memcpy(buf, m->data->data() + m->pos, n);
  m->pos += n;
  return long(n);
}

void drop(void*, const uint8_t*, unsigned) {}

double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

int loop(const char* in, unsigned long size, unsigned long crc, unsigned reps) {
  std::vector<uint8_t> data;
  if (!slurp(in, &data)) return fail(in);
  std::vector<uint8_t> dict(size_t(LZW_ENTRIES) * LZW_ENTRY_BYTES), in_buf(LZW_BLOCK), out_buf(LZW_BLOCK);
  std::vector<uint16_t> stack(LZW_STACK_CELLS);
  std::vector<double> secs;
  for (unsigned k = 0; k < reps; k++) {
    memory_in m{&data, 0};
    lzw_state s{};
    s.dict = dict.data();
    s.stack = stack.data();
    s.in_buf = in_buf.data();
    s.out_buf = out_buf.data();
    s.read = read_memory;
    s.write = drop;
    s.ctx = &m;
    double t0 = now();
    lzw_begin(&s, uint32_t(size));
    lzw_result r = lzw_decode(&s);
    secs.push_back(now() - t0);
    if (r != LZW_DONE || s.total != size || s.crc != crc) {
      std::fprintf(stderr, "expand_bench: %s: decoding failed\n", in);
      return 1;
    }
  }
  std::sort(secs.begin(), secs.end());
  std::printf("best %.0f MB/s  median %.0f MB/s\n", double(size) / secs.front() / 1e6,
              double(size) / secs[secs.size() / 2] / 1e6);
  return 0;
}

// ---- expand() through the DOS handles --------------------------------------------------

int expand_list(const char* in_dir, const char* out_dir, const char* list_path) {
  std::vector<uint8_t> list;
  if (!slurp(list_path, &list)) return fail(list_path);
  list.push_back('\0');
  machine_reset();
  medium c, d;
  c.dir = in_dir;
  d.dir = out_dir;
  machine_add_medium('C', c);
  machine_add_medium('D', d);
  machine_set_current('C', "\\");
  project p{};
  p.out_drive = 'D';
  lz_init();
  const char* at = reinterpret_cast<const char*>(list.data());
  char name[64];
  unsigned long size, crc;
  int used;
  while (std::sscanf(at, " %60s %lu %lu%n", name, &size, &crc, &used) == 3) {
    at += used;
    std::string dos_name = name;
    for (char& ch : dos_name)
      if (ch == '/') ch = '\\';
    std::string in_name = "C:\\" + dos_name, out_name = "D:\\" + dos_name;
    size_t dir_end = out_name.rfind('\\');
    if (dir_end > 2) dos_mkdir(out_name.substr(0, dir_end).c_str());  // fails when it exists
    int in = dos_open(in_name.c_str(), DOS_RDONLY);
    int out = dos_open(out_name.c_str(), DOS_WRONLY | DOS_CREAT | DOS_TRUNC);
    if (in < 0 || out < 0) {
      std::fprintf(stderr, "expand_bench: cannot open %s or %s\n", in_name.c_str(), out_name.c_str());
      return 1;
    }
    file_rec f{};
    f.size = uint32_t(size);
    f.crc = uint16_t(crc);
    expand(&p, &f, in, out, uint16_t(crc));  // a failure ends the run with its message
    dos_close(in);
    dos_close(out);
  }
  lz_free();
  return 0;
}

// ---- Timing a command ----------------------------------------------------------------

double seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; }

int time_shell(const char* shell) {
  timespec t0, t1;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  pid_t pid = fork();
  if (pid < 0) return fail("fork");
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", shell, static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  while (wait4(pid, &status, 0, &ru) < 0)
    if (errno != EINTR) return fail("wait4");
  clock_gettime(CLOCK_MONOTONIC, &t1);
  double wall = double(t1.tv_sec - t0.tv_sec) + double(t1.tv_nsec - t0.tv_nsec) * 1e-9;
  std::printf("%.6f %.6f %ld\n", wall, seconds(ru.ru_utime) + seconds(ru.ru_stime), ru.ru_maxrss);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "make" && argc == 5) return make(argv[2], std::strtoul(argv[3], nullptr, 10), argv[4]);
  if (cmd == "pack" && argc == 4) return pack(argv[2], argv[3]);
  if (cmd == "core" && argc >= 5 && (argc - 2) % 3 == 0) {
    core_buffers b;
    for (int i = 2; i < argc; i += 3)
      if (int rc = core(&b, argv[i], std::strtoul(argv[i + 1], nullptr, 10), std::strtoul(argv[i + 2], nullptr, 10)))
        return rc;
    return 0;
  }
  if (cmd == "loop" && argc == 6)
    return loop(argv[2], std::strtoul(argv[3], nullptr, 10), std::strtoul(argv[4], nullptr, 10),
                unsigned(std::strtoul(argv[5], nullptr, 10)));
  if (cmd == "time" && argc == 3) return time_shell(argv[2]);
  if (cmd == "expand" && argc == 5) return expand_list(argv[2], argv[3], argv[4]);
  std::fprintf(stderr, "%s\n",
               "usage: expand_bench make KIND BYTES OUT | pack IN OUT | core IN SIZE CRC... | loop IN SIZE CRC N | time SHELL | expand IN OUT LIST");
  return 2;
}
