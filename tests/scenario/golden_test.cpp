// golden_test.cpp - the example installation's screens, log and own output,
// byte for byte as recorded in tests/scenario/golden: a rebuilt layout or a
// moved piece of code must not change a single character the user sees.
// INSTALL_GOLDEN_WRITE=1 in the environment writes the copies afresh instead.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "fixture.h"

namespace {

const std::string disks = BUILD_DIR "/examples/disks";
const std::string golden = SOURCE_DIR "/tests/scenario/golden/";

// The start line carries the time of the run; nothing else in these runs does.
std::string masked(const std::string& log) {
  static const std::regex stamp(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\n)");
  std::string::size_type end = log.find('\n');
  if (log.rfind("start: ", 0) != 0 || end == std::string::npos) return log;
  return std::regex_replace(log.substr(0, end + 1), stamp, "YYYY-MM-DD HH:MM:SS\n") +
         log.substr(end + 1);
}

struct golden_case {
  const char* name;
  bool floppies;     // B: is a changer of two blank 1.44 MB diskettes
  std::string keys;
};

void PrintTo(const golden_case& k, std::ostream* os) { *os << k.name; }

class example_golden : public testing::TestWithParam<golden_case> {};

TEST_P(example_golden, screens_log_and_output_are_the_recorded_ones) {
  const golden_case& k = GetParam();
  ASSERT_TRUE(host_exists(disks + "/disk1/INSTALL.DAT")) << "build the example_disks target";
  temp_dir tmp;
  write_file(tmp.path + "/keys", k.keys);
  std::vector<std::string> args = {"--drive", "A=" + disks + "/disk1,ro", "--drive",
                                   "A=" + disks + "/disk2,ro"};
  if (k.floppies)
    for (const char* n : {"b1", "b2"})
      args.insert(args.end(), {"--drive", "B=" + tmp.sub(n) + ",size=1440K"});
  args.insert(args.end(), {"--drive", "C=" + tmp.sub("c"), "--keys", "keys", "--screen",
                           "screen", "--log", "log"});
  std::string out;
  ASSERT_EQ(run_install(args, &out, tmp.path), 1) << out;
  const std::vector<std::pair<std::string, std::string>> got = {
      {".screen", read_file(tmp.path + "/screen")},
      {".log", masked(read_file(tmp.path + "/log"))},
      {".out", out}};
  for (const auto& [ext, bytes] : got) {
    std::string file = golden + k.name + ext;
    if (std::getenv("INSTALL_GOLDEN_WRITE")) write_file(file, bytes);
    EXPECT_EQ(bytes, read_file(file)) << file;
  }
}

// A hard-disk run with the first group and option; two working diskettes in
// B: with another group, the laser printer and the disk swaps.
INSTANTIATE_TEST_SUITE_P(
    example, example_golden,
    testing::Values(
        golden_case{"hard_disk", false,
                    "{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}"
                    "{insert A 2}{Enter}{Enter}{Enter}{insert A 1}{Enter}{Enter}{Enter}"},
        golden_case{"floppies", true,
                    "{Enter}{Enter}{Down}{Down}{Enter}{Down}{Enter}{Up}{Enter}{Enter}{Enter}"
                    "{insert A 2}{Enter}{insert B 2}{Enter}{Enter}{Enter}{insert A 1}{Enter}"
                    "{Enter}{Enter}"}),
    [](const testing::TestParamInfo<golden_case>& i) { return std::string(i.param.name); });

}  // namespace
