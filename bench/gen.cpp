// gen.cpp - the benchmarks' data, made afresh at bench time and the same on
// every run: English-like text, executable-like binary data, and product
// trees of many files of mixed sizes.
//
//   bench_gen text BYTES OUT          text in CR LF lines
//   bench_gen binary BYTES OUT        binary data with the repeats of code
//   bench_gen tree DIR COUNT BYTES [DIRS [MIN MAX]]
//                                     COUNT files under DIR/Dnn/ summing
//                                     about BYTES; prints "path size" lines.
//                                     With DIRS, file i lies in directory
//                                     i % DIRS (the order a product lists
//                                     its files in); sizes log-uniform over
//                                     MIN..MAX bytes (default 512..512 KiB)
//   bench_gen gather BYTES OUT        the ELF files named on standard input,
//                                     one a line, end to end, cut at BYTES;
//                                     prints the bytes gathered
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// A small fixed generator (splitmix64), so the data never depends on libc.
struct rng {
  uint64_t s;
  uint64_t next() {
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  unsigned below(unsigned n) { return unsigned(next() % n); }
  double unit() { return double(next() >> 11) / double(1ull << 53); }
};

const char* const words[] = {
    "the", "of", "and", "to", "a", "in", "is", "that", "for", "it", "as", "was", "with", "be", "by",
    "on", "not", "he", "this", "are", "or", "his", "from", "at", "which", "but", "have", "an", "had",
    "they", "you", "were", "their", "one", "all", "we", "can", "her", "has", "there", "been", "if",
    "more", "when", "will", "would", "who", "so", "no", "file", "disk", "program", "printer", "drive",
    "install", "directory", "memory", "system", "screen", "press", "key", "menu", "option", "font",
    "document", "page", "line", "text", "letter", "report", "print", "copy", "save", "open", "close",
    "window", "command", "setting", "user", "manual", "chapter", "section", "example", "table",
    "number", "value", "format", "select", "choose", "enter", "change", "display", "character",
    "paragraph", "margin", "header", "footer", "style", "column", "edit", "delete", "insert",
    "search", "replace", "spelling", "dictionary", "thesaurus", "macro", "template", "help",
    "information", "configuration", "hardware", "software", "version", "release", "upgrade",
    "compatible", "standard", "extended", "expanded", "graphics", "monochrome", "colour", "mode",
    "keyboard", "mouse", "cursor", "highlight", "block", "mark", "move", "begin", "end", "next",
    "previous", "first", "last", "before", "after", "always", "never", "usually", "sometimes",
    "quickly", "carefully", "easily", "new", "old", "large", "small", "long", "short", "other",
    "same", "different", "important", "available", "possible", "necessary", "following", "shown",
    "below", "above", "described", "explained", "called", "named", "used", "made", "given", "found",
    "time", "work", "way", "part", "place", "case", "point", "group", "problem", "fact", "order",
};
const unsigned word_count = sizeof words / sizeof words[0];

// Word ranks drawn from a Zipf-like law, as in real prose.
struct zipf {
  std::vector<double> cum;
  explicit zipf(unsigned n) {
    double sum = 0;
    for (unsigned i = 0; i < n; i++) cum.push_back(sum += 1.0 / (i + 1.5));
    for (double& c : cum) c /= sum;
  }
  unsigned draw(rng& r) const {
    double u = r.unit();
    unsigned lo = 0, hi = unsigned(cum.size()) - 1;
    while (lo < hi) {
      unsigned mid = (lo + hi) / 2;
      if (cum[mid] < u) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }
};

void make_text(std::string& out, size_t bytes, rng& r) {
  static const zipf z(word_count);
  size_t line = 0;
  bool cap = true;
  while (out.size() < bytes) {
    std::string w = words[z.draw(r)];
    if (cap) w[0] = char(w[0] - 'a' + 'A');
    cap = false;
    unsigned p = r.below(100);
    if (p < 7) w += '.', cap = true;
    else if (p < 12) w += ',';
    if (line + w.size() + 1 > 72) {
      out += "\r\n";
      line = 0;
      if (r.below(8) == 0) out += "\r\n";  // a paragraph ends
    } else if (line > 0) {
      out += ' ';
      line++;
    }
    out += w;
    line += w.size();
  }
  out.resize(bytes);
}

// Binary data shaped like executables: opcode-like bytes with many small
// values and zeros, and copies of earlier stretches with a byte changed, as
// repeated instruction sequences and tables give.
void make_binary(std::string& out, size_t bytes, rng& r) {
  static const uint8_t common[] = {0x00, 0x00, 0x00, 0x8B, 0x89, 0xFF, 0x01, 0x02, 0x04, 0x08, 0xE8,
                                   0x48, 0x83, 0xC3, 0x0F, 0x24, 0x45, 0x55, 0x5D, 0x74, 0x75, 0xEB};
  size_t start = out.size();
  while (out.size() - start < bytes) {
    size_t have = out.size() - start;
    if (have > 64 && r.below(100) < 55) {
      unsigned len = 4 + r.below(40);
      size_t dist = 1 + r.below(unsigned(have < 4096 ? have : 4096));
      size_t from = out.size() - dist;
      for (unsigned i = 0; i < len; i++) out += out[from + i];
      if (r.below(2)) out.back() = char(r.below(256));
    } else {
      unsigned len = 1 + r.below(12);
      for (unsigned i = 0; i < len; i++)
        out += char(r.below(3) ? common[r.below(sizeof common)] : r.below(256));
    }
  }
  out.resize(start + bytes);
}

bool save(const std::string& path, const std::string& data) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "bench_gen: %s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  ok = std::fclose(f) == 0 && ok;
  if (!ok) std::fprintf(stderr, "bench_gen: %s: cannot write\n", path.c_str());
  return ok;
}

// COUNT files in directories of 100 (or spread over DIRS directories in
// turn), sizes log-uniform over LO..HI bytes and then scaled to the total;
// text and binary alternate.
int make_tree(const std::string& dir, unsigned count, size_t total, unsigned dirs, double lo, double hi) {
  rng r{0x1992};
  std::vector<double> raw(count);
  double sum = 0;
  for (double& v : raw) sum += v = std::exp(std::log(lo) + r.unit() * std::log(hi / lo));
  std::string data;
  for (unsigned i = 0; i < count; i++) {
    size_t size = size_t(raw[i] / sum * double(total));
    char sub[16], name[32];
    std::snprintf(sub, sizeof sub, "D%02u", dirs ? i % dirs : i / 100);
    std::snprintf(name, sizeof name, "F%04u.%s", i, i % 2 ? "BIN" : "TXT");
    std::string d = dir + "/" + sub;
    if (mkdir(d.c_str(), 0777) != 0 && errno != EEXIST) {
      std::fprintf(stderr, "bench_gen: %s: %s\n", d.c_str(), std::strerror(errno));
      return 1;
    }
    data.clear();
    if (i % 2) make_binary(data, size, r);
    else make_text(data, size, r);
    if (!save(d + "/" + name, data)) return 1;
    std::printf("%s/%s %zu\n", sub, name, size);
  }
  return 0;
}

// Real machine code for the binary corpus: executables and libraries in the
// order given, until there are enough bytes.
int gather(size_t bytes, const char* out_path) {
  std::string data, path;
  char line[4096];
  while (data.size() < bytes && std::fgets(line, sizeof line, stdin)) {
    path = line;
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) continue;
    char magic[4];
    if (std::fread(magic, 1, 4, f) == 4 && std::memcmp(magic, "\x7f" "ELF", 4) == 0) {
      data.append(magic, 4);
      char buf[65536];
      size_t n;
      while (data.size() < bytes && (n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
    }
    std::fclose(f);
  }
  if (data.size() > bytes) data.resize(bytes);
  std::printf("%zu\n", data.size());
  return save(out_path, data) ? 0 : 1;
}

size_t number(const char* s) {
  char* end = nullptr;
  unsigned long long v = std::strtoull(s, &end, 10);
  if (!*s || *end) {
    std::fprintf(stderr, "bench_gen: not a number: %s\n", s);
    std::exit(2);
  }
  return size_t(v);
}

}  // namespace

int main(int argc, char** argv) {
  std::string cmd = argc > 1 ? argv[1] : "";
  rng r{0x2024};
  if ((cmd == "text" || cmd == "binary") && argc == 4) {
    std::string data;
    if (cmd == "text") make_text(data, number(argv[2]), r);
    else make_binary(data, number(argv[2]), r);
    return save(argv[3], data) ? 0 : 1;
  }
  if (cmd == "gather" && argc == 4) return gather(number(argv[2]), argv[3]);
  if (cmd == "tree" && (argc == 5 || argc == 6 || argc == 8)) {
    unsigned dirs = argc > 5 ? unsigned(number(argv[5])) : 0;
    double lo = argc == 8 ? double(number(argv[6])) : 512, hi = argc == 8 ? double(number(argv[7])) : 524288;
    if ((argc > 5 && (dirs < 1 || dirs > 100)) || lo < 1 || hi < lo) {
      std::fprintf(stderr, "%s\n", "bench_gen: tree: DIRS must be 1..100 and 1 <= MIN <= MAX");
      return 2;
    }
    return make_tree(argv[2], unsigned(number(argv[3])), number(argv[4]), dirs, lo, hi);
  }
  std::fprintf(stderr, "%s\n",
               "usage: bench_gen text BYTES OUT | binary BYTES OUT | tree DIR COUNT BYTES [DIRS [MIN MAX]] | gather BYTES OUT");
  return 2;
}
