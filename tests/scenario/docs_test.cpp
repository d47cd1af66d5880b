// docs_test.cpp - the publisher's guide covers the whole script language:
// every keyword of the keyword table is mentioned in docs/publisher-guide.md.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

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

}  // namespace
