// interrupt_test.cpp - an installation stopped at random moments, by
// Ctrl-Break answered Y and by SIGKILL: a second run of the same
// installation then completes and leaves the same files as one run that
// was never stopped.  The moments come from a seeded generator, so a
// failure names the seed and the moment that reproduce it.
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <random>
#include <thread>

#include "fault_product.h"

namespace {

struct interrupted : fault_product {
  file_tree ref;      // hard disk C after one whole run
  unsigned total = 0; // DOS calls of that run, every class together

  void SetUp() override {
    fault_product::SetUp();
    std::string clean = dir("clean");
    std::vector<screen_shot> log;
    ASSERT_EQ(install(clean, keys(), {"--count-calls", clean + "/counts"}, &log), 1);
    ASSERT_TRUE(log_shows(log, "Installation complete.  No fatal error detected."));
    ref = read_tree(clean + "/c");
    for (const auto& [cls, n] : read_counts(clean + "/counts")) total += n;
    ASSERT_GT(total, 0u);
  }

  // Every key wait of this installation takes any key, the break question Y.
  static std::string keys() { return std::string(40, 'y'); }

  static bool log_shows(const std::vector<screen_shot>& log, const std::string& s) {
    for (const auto& sh : log)
      if (sh.shows(s)) return true;
    return false;
  }

  // The first and the last moment, and more drawn from the seed.
  std::vector<unsigned> moments(unsigned seed, int drawn) const {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<unsigned> pick(1, total);
    std::vector<unsigned> at = {1, total};
    for (int i = 0; i < drawn; i++) at.push_back(pick(rng));
    return at;
  }

  struct stop {
    unsigned at;
    int first_status = 0;
    std::vector<screen_shot> first_log, second_log;
    int second_status = 0;
    file_tree c, a;
  };

  // Each moment in a directory of its own: the stopped run, then the second.
  std::vector<stop> run_all(const std::vector<unsigned>& at, const char* option) {
    std::vector<stop> stops(at.size());
    std::vector<std::unique_ptr<temp_dir>> dirs(at.size());
    std::atomic<size_t> next{0};
    auto worker = [&] {
      for (size_t i; (i = next++) < stops.size();) {
        stop& s = stops[i];
        s.at = at[i];
        dirs[i] = std::make_unique<temp_dir>();
        const std::string& d = dirs[i]->path;
        s.first_status = install(d, keys(), {option, std::to_string(s.at)}, &s.first_log);
        write_file(d + "/keys", keys());
        std::vector<std::string> args = {"--drive", "A=" + d + "/a", "--drive", "C=" + d + "/c",
                                         "--keys",  d + "/keys",     "--screen", d + "/log2"};
        std::string out;
        s.second_status = run_install(args, &out, d);
        s.second_log = read_log(d + "/log2");
        s.c = read_tree(d + "/c");
        s.a = read_tree(d + "/a");
      }
    };
    std::vector<std::thread> pool;
    unsigned threads = std::max(2u, std::min(8u, std::thread::hardware_concurrency()));
    for (unsigned t = 0; t < threads; t++) pool.emplace_back(worker);
    for (auto& t : pool) t.join();
    return stops;
  }

  void expect_second_run_completes(const stop& s) {
    EXPECT_EQ(s.second_status, 1);
    EXPECT_TRUE(log_shows(s.second_log, "Installation complete.  No fatal error detected."));
    EXPECT_TRUE(s.c == ref) << "after the second run:\n" << show_tree(s.c) << "one whole run:\n" << show_tree(ref);
    EXPECT_TRUE(s.a == read_tree(path("a"))) << "the distribution disk was changed";
  }
};

// A fixed seed unless INSTALL_TEST_SEED asks for another.
unsigned seed() {
  const char* s = std::getenv("INSTALL_TEST_SEED");
  return s && *s ? unsigned(std::strtoul(s, nullptr, 10)) : 14u;
}

TEST_F(interrupted, ctrl_break_answered_yes_then_a_second_run) {
  for (const stop& s : run_all(moments(seed(), 14), "--break-at")) {
    SCOPED_TRACE("seed " + std::to_string(seed()) + ", Ctrl-Break during call " + std::to_string(s.at) + " of " +
                 std::to_string(total));
    EXPECT_EQ(s.first_status, 1);
    EXPECT_TRUE(log_shows(s.first_log, "Do you wish to terminate installation (Y/N)?"));
    EXPECT_FALSE(log_shows(s.first_log, "Installation complete.  No fatal error detected."));
    expect_second_run_completes(s);
  }
}

TEST_F(interrupted, killed_then_a_second_run) {
  for (const stop& s : run_all(moments(seed() + 1, 14), "--kill-at")) {
    SCOPED_TRACE("seed " + std::to_string(seed() + 1) + ", killed before call " + std::to_string(s.at) + " of " +
                 std::to_string(total));
    EXPECT_EQ(s.first_status, 128 + SIGKILL) << "the first run was not killed (the shell's status for it)";
    EXPECT_FALSE(log_shows(s.first_log, "Installation complete.  No fatal error detected."));
    expect_second_run_completes(s);
  }
}

}  // namespace
