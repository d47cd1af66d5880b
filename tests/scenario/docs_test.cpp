// docs_test.cpp - the publisher's guide covers the whole script language:
// every keyword of the keyword table is mentioned in docs/publisher-guide.md;
// and the pages a newcomer reads first lead to every guide.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "fixture.h"
#include "script/token.h"

namespace {

std::string upper(std::string s) {
  for (char& c : s) c = char(std::toupper((unsigned char)c));
  return s;
}

// The keyword stands in the text as a whole word, in any letter case: @OUT
// is not found inside @OUT0K, nor @ON inside @ONE.
bool mentions(const std::string& text, const std::string& keyword) {
  for (size_t at = text.find(keyword); at != std::string::npos; at = text.find(keyword, at + 1)) {
    size_t end = at + keyword.size();
    if (end == text.size() || !std::isalnum((unsigned char)text[end])) return true;
  }
  return false;
}

TEST(publisher_guide, mentions_every_keyword_of_the_table) {
  std::string guide = upper(read_file(SOURCE_DIR "/docs/publisher-guide.md"));
  ASSERT_FALSE(guide.empty());
  std::string missing;
  for (int id = T_CLS; id <= T_HARDDISK; id++) {
    if (id == T_STRING || id == T_NUMBER) continue;  // token kinds, not keywords
    std::string name = keyword_name(id);
    ASSERT_EQ(name[0], '@') << id;
    if (!mentions(guide, name)) missing += " " + name;
  }
  EXPECT_EQ(missing, "") << "keywords the publisher's guide never mentions";
}

TEST(publisher_guide, whole_word_match) {
  struct {
    const char* text;
    const char* keyword;
    bool found;
  } cases[] = {
      {"USE @OUT0K HERE", "@OUT", false},
      {"USE @OUT0K OR @OUT HERE", "@OUT", true},
      {"@OUTDRIVE2", "@OUTDRIVE", false},
      {"(@OUTDRIVE)", "@OUTDRIVE", true},
      {"ENDS WITH @ON", "@ON", true},
      {"@@ IS AN AT SIGN", "@@", true},
  };
  for (const auto& k : cases) EXPECT_EQ(mentions(k.text, k.keyword), k.found) << k.text;
}

// The part of a text from a heading (or any line) to the next line that
// starts with stop ("" when the heading is not there).
std::string section(const std::string& text, const std::string& heading, const std::string& stop) {
  size_t at = text.find(heading);
  if (at == std::string::npos) return "";
  size_t end = text.find("\n" + stop, at + heading.size());
  return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

TEST(docs, the_readme_lists_every_guide) {
  std::string list = section(read_file(SOURCE_DIR "/README.md"), "## Documentation", "## ");
  ASSERT_FALSE(list.empty());
  for (const auto& f : std::filesystem::directory_iterator(SOURCE_DIR "/docs")) {
    std::string name = f.path().filename().string();
    if (f.path().extension() != ".md" || name == "benchmarks.md") continue;  // the benchmarks have a line above
    EXPECT_NE(list.find("docs/" + name), std::string::npos) << name;
  }
}

// Changers, images, the log and the record are named wherever a newcomer
// looks for the options: the README's list, the user's guide's options
// table, the manual page's synopsis and the publisher's testing section.
TEST(docs, changer_subjects_are_named_where_newcomers_look) {
  struct place {
    const char* where;
    std::string text;
  } places[] = {
      {"README documentation list", section(read_file(SOURCE_DIR "/README.md"), "## Documentation", "## ")},
      {"user guide options table", section(read_file(SOURCE_DIR "/docs/user-guide.md"), "| option |", "\n")},
      {"manual synopsis", section(read_file(SOURCE_DIR "/docs/install.1"), ".SH SYNOPSIS", ".SH")},
      {"publisher testing section", section(read_file(SOURCE_DIR "/docs/publisher-guide.md"), "## 18.", "## ")},
  };
  // Each subject as the place writes it (roff escapes its hyphens).
  const std::vector<std::vector<std::string>> subjects = {
      {"--changer", "\\-\\-changer"}, {"--log", "\\-\\-log"}, {"--record", "\\-\\-record"},
      {"IMAGE", ".img", "images"}};
  for (const place& p : places) {
    ASSERT_FALSE(p.text.empty()) << p.where;
    for (const auto& forms : subjects) {
      bool found = false;
      for (const std::string& f : forms) found |= p.text.find(f) != std::string::npos;
      EXPECT_TRUE(found) << p.where << " does not name " << forms[0];
    }
  }
}

}  // namespace
