// fault_matrix_test.cpp - a disk failure at the first, a middle and the last
// DOS call of each class in a whole installation (plain, library and
// compressed files, both start-up files edited), answered Retry and Abort:
// each time the program's message; Retry goes on to the same installation
// as without the failure, Abort leaves the files already written complete
// (one partial at most) and the start-up files untouched or in their .BAK.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>

#include "fault_product.h"

namespace fs = std::filesystem;

namespace {

// The program's messages for failed DOS calls (texts up to the variable
// part), the classes whose failure may show them, and whether the run ends
// there whatever the answer.  A failed delete is never examined: its
// critical error stays pending and heads the next report, "Unable to
// determine if file exists".
struct program_message {
  const char* text;
  const char* classes;
  bool ends;
};
const program_message messages[] = {
    {"Unable to open file: ", "open", false},
    {"Unable to open input file: ", "open", false},
    {"Unable to open output file: ", "open", false},
    {"Unable to open output file \"", "open", false},
    {"Unable to open temp input file \"", "open", false},
    {"Unable to reopen file \"", "open", false},
    {"Unable to open disk ID file: ", "open", false},
    {"Please place the distribution disk labeled", "open", false},
    {"Unable to determine if file exists: ", "open delete chdir", false},
    {"Unable to read file", "read", false},
    {"Unable to read disk ID file", "read", false},
    {"Decompressed output file is corrupted", "read", true},
    {"Unable to write file", "write", false},
    {"Unable to write decompressed output file", "write", true},
    {"Unable to close file", "close", false},
    {"Unable to close temp file \"", "close", false},
    {"Unable to close the disk ID file", "close", false},
    {"Unable to seek to proper file position: s_seek", "seek", false},
    {"Unable to rename AUTOEXEC.BAT to AUTOEXEC.BAK", "rename", false},
    {"Unable to rename CONFIG.SYS to CONFIG.BAK", "rename", false},
    {"Unable to rename AUTOEXEC.$$$ to AUTOEXEC.BAT", "rename", false},
    {"Unable to rename CONFIG.$$$ to CONFIG.SYS", "rename", false},
    {"Unable to make new directory: \"", "mkdir chdir", true},
    {"Unable to change to new directory: \"\\\"", "chdir", false},
    {"Unable to change to new directory: \"", "chdir", true},
    {"Unable to change time/date information: ", "datetime", false},
    {"WARNING: Unable to read file date/time information: ", "datetime", false},
};

// The critical error a class raises on drive C (or A), as the report's first line.
const std::map<std::string, std::string> fault_of = {
    {"read", "Read fault"},   {"write", "Write fault"},  {"rename", "Write fault"},
    {"delete", "Write fault"}, {"chdir", "Read fault"},
};

bool in_list(const char* list, const std::string& word) {
  std::string l = std::string(" ") + list + " ";
  return l.find(" " + word + " ") != std::string::npos;
}

struct matrix_case {
  std::string cls;
  unsigned n;
  char answer;  // 'r' or 'a'
  // Filled by the run:
  int status = -1;
  std::vector<screen_shot> shots;
  file_tree c;
};

struct fault_matrix : fault_product {
  // The first of the program's failure messages the log shows, and its screen.
  static const program_message* first_message(const std::vector<screen_shot>& log, const screen_shot** where) {
    for (const auto& sh : log) {
      const program_message* best = nullptr;  // the longest text shown: the most particular
      for (const program_message& m : messages)
        if (sh.shows(m.text) && (!best || std::strlen(m.text) > std::strlen(best->text))) best = &m;
      if (best) {
        *where = &sh;
        return best;
      }
    }
    return nullptr;
  }
};

// After an aborted run: every installed file complete or the one partial
// file (a prefix of its bytes, beside the TEMP.$$$ it is expanded from);
// each start-up file untouched or kept whole in its .BAK (its new version,
// AUTOEXEC.$$$ or CONFIG.$$$, may stand half made beside it).
void expect_safe_after_end(const file_tree& c, const file_tree& ref, bool stale_temps_allowed) {
  for (const auto& [file, old] : {std::pair<std::string, std::string>{"AUTOEXEC.BAT", old_autoexec},
                                  {"CONFIG.SYS", old_config}}) {
    std::string bak = file.substr(0, file.find('.')) + ".BAK";
    bool untouched = c.count(file) && c.at(file) == old;
    bool backed_up = c.count(bak) && c.at(bak) == old;
    EXPECT_TRUE(untouched || backed_up) << file << " lost:\n" << show_tree(c);
  }
  int partial = 0, temps = 0;
  for (const auto& [name, bytes] : c) {
    if (name == "AUTOEXEC.BAT" || name == "CONFIG.SYS" || name == "AUTOEXEC.BAK" || name == "CONFIG.BAK" ||
        name == "AUTOEXEC.$$$" || name == "CONFIG.$$$")
      continue;
    if (fs::path(name).filename() == "TEMP.$$$") {
      temps++;
      continue;
    }
    auto r = ref.find(name);
    if (r != ref.end() && r->second == bytes) continue;
    partial++;
    EXPECT_TRUE(r != ref.end() && r->second.compare(0, bytes.size(), bytes) == 0)
        << name << " is neither complete nor a part of the file";
  }
  EXPECT_LE(partial, 1) << show_tree(c);
  if (!stale_temps_allowed) {
    EXPECT_LE(temps, 1) << show_tree(c);
  }
}

TEST_F(fault_matrix, first_middle_and_last_call_of_each_class_answered_retry_and_abort) {
  // The installation without failures, and its calls.
  std::string clean = dir("clean");
  std::vector<screen_shot> clean_log;
  ASSERT_EQ(install(clean, std::string(40, 'r'), {"--count-calls", clean + "/counts"}, &clean_log), 1);
  ASSERT_TRUE(log_shows(clean_log, "Installation complete.  No fatal error detected."));
  file_tree ref = read_tree(clean + "/c");
  ASSERT_EQ(ref.at("APP/DOC/X.DOC"), x);
  ASSERT_EQ(ref.at("APP/DOC/HELP.TXT"), help);
  ASSERT_TRUE(ref.count("AUTOEXEC.BAK") && ref.count("CONFIG.BAK"));
  std::map<std::string, unsigned> counts = read_counts(clean + "/counts");

  std::vector<matrix_case> cases;
  for (const char* cls : {"open", "read", "write", "close", "seek", "rename", "delete", "mkdir", "chdir", "datetime"}) {
    unsigned n = counts[cls];
    ASSERT_GT(n, 0u) << cls << ": the installation makes no such call";
    std::vector<unsigned> at = {1, (n + 1) / 2, n};
    at.erase(std::unique(at.begin(), at.end()), at.end());
    for (unsigned k : at)
      for (char answer : {'r', 'a'}) {
        matrix_case c;
        c.cls = cls;
        c.n = k;
        c.answer = answer;
        cases.push_back(c);
      }
  }

  // The runs are independent processes: several at a time.
  std::vector<std::unique_ptr<temp_dir>> dirs(cases.size());
  std::atomic<size_t> next{0};
  auto worker = [&] {
    for (size_t i; (i = next++) < cases.size();) {
      matrix_case& k = cases[i];
      dirs[i] = std::make_unique<temp_dir>();
      k.status = install(dirs[i]->path, std::string(40, k.answer), {"--fail", k.cls + ":" + std::to_string(k.n)},
                         &k.shots);
      k.c = read_tree(dirs[i]->path + "/c");
    }
  };
  std::vector<std::thread> pool;
  unsigned threads = std::max(2u, std::min(8u, std::thread::hardware_concurrency()));
  for (unsigned t = 0; t < threads; t++) pool.emplace_back(worker);
  for (auto& t : pool) t.join();

  for (const matrix_case& k : cases) {
    SCOPED_TRACE(k.cls + ":" + std::to_string(k.n) + (k.answer == 'r' ? " retry" : " abort"));
    EXPECT_EQ(k.status, 1);
    std::string all_text;
    for (const auto& sh : k.shots) all_text += sh.head + "\n" + sh.text;
    const screen_shot* at = nullptr;
    const program_message* m = first_message(k.shots, &at);
    bool complete = log_shows(k.shots, "Installation complete.  No fatal error detected.");
    if (!m) {
      // Only the script's first open is cured without a word: the same
      // path is tried again on drive A, where it lies.
      EXPECT_TRUE(k.cls == "open" && k.n == 1) << "no message of the program:\n" << all_text;
      EXPECT_TRUE(complete);
      EXPECT_TRUE(k.c == ref) << show_tree(k.c);
      continue;
    }
    EXPECT_TRUE(in_list(m->classes, k.cls)) << "\"" << m->text << "\" for a failed " << k.cls << ":\n" << at->text;
    if (!m->ends) {
      // The report: the disk error's text above the message, then the question.
      auto fault = fault_of.find(k.cls);
      if (fault != fault_of.end()) {
        EXPECT_TRUE(at->shows(": " + fault->second)) << at->text;
      }
      if (k.cls == "seek") {
        EXPECT_FALSE(at->shows("Disk Error")) << "a seek touches no disk:\n" << at->text;
      }
      EXPECT_TRUE(at->shows("Do you want to Retry or Abort (R/A)?") || at->shows("Press the [Esc] key to abort"))
          << at->text;
    }
    if (k.answer == 'r' && !m->ends) {
      EXPECT_TRUE(complete) << all_text;
      file_tree got = k.c;
      // A delete that failed leaves its TEMP.$$$; the Parts never look at the result.
      if (k.cls == "delete")
        for (auto it = got.begin(); it != got.end();)
          it = fs::path(it->first).filename() == "TEMP.$$$" ? got.erase(it) : std::next(it);
      EXPECT_TRUE(got == ref) << show_tree(got);
    } else {
      EXPECT_FALSE(complete) << all_text;
      EXPECT_TRUE(k.answer == 'r' || m->ends || log_shows(k.shots, "Installation aborted")) << all_text;
      expect_safe_after_end(k.c, ref, k.cls == "delete");
    }
  }
}

}  // namespace

namespace {


// With @Verify every written file is read back; bytes damaged on the way
// back are file damage, and Y skips the file while N ends the installation.
TEST_F(fault_matrix, damaged_read_back_is_skipped_on_yes_and_ends_the_run_on_no) {
  std::string script = read_file(path("a/INSTALL.DAT"));
  script = script.substr(0, script.find("@SetAutoexec")) + script.substr(script.find("@DefineDisk"));
  script.replace(script.find("@Requires @HardDisk"), 19, "@Requires @HardDisk\n @Verify");
  // The library's member last: its read-back is the run's last read.
  script.replace(script.find(" @File README.TXT\n"), 18, "");
  script.replace(script.find("  @File HELP.TXT @Out DOC\\*.*\n"), 31, "");
  write_file(path("a/INSTALL.DAT"), script);
  std::string clean = dir("clean");
  std::vector<screen_shot> log;
  ASSERT_EQ(install(clean, "xxxx", {"--count-calls", clean + "/counts"}, &log), 1);
  ASSERT_TRUE(log_shows(log, "     Verifying: C:\\APP\\DOC\\X.DOC"));
  ASSERT_FALSE(log_shows(log, "File damage"));
  std::string counts = read_file(clean + "/counts");
  unsigned reads = unsigned(std::stoul(counts.substr(counts.find("read ") + 5)));

  for (char answer : {'y', 'n'}) {
    SCOPED_TRACE(std::string(1, answer));
    temp_dir run;
    std::string keys = std::string("x") + answer + "xx";
    ASSERT_EQ(install(run.path, keys, {"--fail", "corrupt:" + std::to_string(reads), "--log", run.path + "/install.log"},
                      &log),
              1);
    // The log names the check and both CRCs: the header's, and that of the
    // bytes read back (their first one damaged on the way).
    std::string damaged = x;
    damaged[0] = char(damaged[0] ^ 0xFF);
    char line[160];
    snprintf(line, sizeof line, "damaged: X.DOC: read-back check failed, CRC expected %u (%04X, from the header), "
             "actual %u (%04X)\n", crc16(x), crc16(x), crc16(damaged), crc16(damaged));
    EXPECT_NE(read_file(run.path + "/install.log").find(line), std::string::npos) << read_file(run.path + "/install.log");
    const screen_shot* at = nullptr;
    for (const auto& sh : log)
      if (!at && sh.shows("File damage has been detected.  You may either skip this file and")) at = &sh;
    ASSERT_TRUE(at) << "no damage report";
    EXPECT_TRUE(at->shows("attempt to install the remaining files or abort the installation."));
    EXPECT_TRUE(at->shows("Do you wish to skip this file (Y/N)?"));
    EXPECT_FALSE(at->shows("Disk Error")) << "damaged bytes are no disk error";
    EXPECT_EQ(log_shows(log, "      Skipping: X.DOC"), answer == 'y');
    EXPECT_EQ(log_shows(log, "Installation complete.  No fatal error detected."), answer == 'y');
    EXPECT_EQ(log_shows(log, "Installation aborted"), answer == 'n');
    EXPECT_EQ(read_file(run.path + "/c/APP/DOC/X.DOC"), x) << "the file on the disk is whole; its reading was not";
  }
}

}  // namespace
