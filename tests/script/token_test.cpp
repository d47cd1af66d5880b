// token_test.cpp - the keyword table and the token readers.
#include <cstring>

#include "harness.h"

namespace {

// Fixture for the token readers. The three arrays give p writable text that lives as long as the
// test; p stays zeroed until a test calls fill_project().
struct token_test : script_world {
  char name[16] = "Writer";
  char version[8] = "2.0";
  char subdir[8] = "\\APP\\";
  void fill_project() {
    p.name = name;
    p.version = version;
    p.in_drive = 'A';
    p.out_drive = 'C';
    p.out_drive2 = 'D';
    p.subdir = subdir;
  }
};

TEST_F(token_test, keyword_table_spells_every_id) {
  EXPECT_STREQ(keyword_name(T_INVALID), "INVALID KEYWORD");
  EXPECT_STREQ(keyword_name(T_AT), "@@");
  EXPECT_STREQ(keyword_name(T_STRING), "STRING");
  EXPECT_STREQ(keyword_name(T_NUMBER), "NUMBER");
  // Every keyword with its '@' reads back as its own id.
  for (int id = 1; id < T_COUNT; id++) {
    // These two are token kinds without a leading @, so their names cannot be read back as
    // keywords.
    if (id == T_STRING || id == T_NUMBER) continue;
    SCOPED_TRACE(keyword_name(id));
    open_text(std::string(keyword_name(id)) + " ");
    EXPECT_EQ(get_token(handle), id);
    EXPECT_STREQ(token_text(), keyword_name(id));
  }
}

struct tok_case {
  std::string input;
  std::vector<std::pair<int, std::string>> tokens;  // id and token buffer, up to the end
};

// A keyword takes in the letters and digits that follow before it is looked up, so @FILE1 is one
// invalid token and not @FILE with a 1 left over. Keywords are stored in capitals, words as
// written; a number leaves the token text empty.
TEST_F(token_test, reads_tokens) {
  const tok_case cases[] = {
      {"@file @File @FILE", {{T_FILE, "@FILE"}, {T_FILE, "@FILE"}, {T_FILE, "@FILE"}}},
      {"@FILE1", {{T_INVALID, "@FILE1"}}},
      {"@NAMEs", {{T_INVALID, "@NAMES"}}},
      {"@@x", {{T_AT, "@@"}, {T_STRING, "x"}}},
      {"@ x", {{T_INVALID, "@"}, {T_STRING, "x"}}},
      {"@SHELL @LastDrive", {{T_SHELL, "@SHELL"}, {T_LASTDRIVE, "@LASTDRIVE"}}},
      {"@STRING @NUMBER", {{T_INVALID, "@STRING"}, {T_INVALID, "@NUMBER"}}},
      {"@definedisk/*c*/@ENDDISK", {{T_DEFINEDISK, "@DEFINEDISK"}, {T_ENDDISK, "@ENDDISK"}}},
      {"@CLS=", {{T_CLS, "@CLS"}, {T_INVALID, "="}}},
      {"word  next\r\n", {{T_STRING, "word"}, {T_STRING, "next"}}},
      {"12 x", {{T_NUMBER, ""}, {T_STRING, "x"}}},
      {"%s", {{T_INVALID, "%"}}},
      {"/ @CLS", {{T_CLS, "@CLS"}}},
      {"", {}},
      {"  /* only a comment */\r\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    open_text(c.input);
    for (const auto& [id, text] : c.tokens) {
      EXPECT_EQ(get_token(handle), id);
      EXPECT_EQ(token_text(), text);
    }
    // A character that begins no token stays in the input.
    bool stray = !c.tokens.empty() && c.tokens.back().first == T_INVALID &&
                 c.tokens.back().second.size() == 1;
    // A one-character leftover such as % comes back on the next call. @FILE1 is invalid too, but
    // its text has 6 characters and was consumed, so T_EOF follows.
    EXPECT_EQ(get_token(handle), stray ? T_INVALID : T_EOF);
  }
}

TEST_F(token_test, stray_character_stays_in_the_input) {
  open_text("= @CLS");
  EXPECT_EQ(get_token(handle), T_INVALID);
  EXPECT_EQ(get_token(handle), T_INVALID);
  EXPECT_STREQ(token_text(), "=");
  // get_token alone does not get past the stray character; expect_text consumes it and lets @CLS
  // be reached.
  expect_text(handle, "=");
  EXPECT_EQ(get_token(handle), T_CLS);
}

TEST_F(token_test, long_keyword_and_word_are_cut_at_the_buffer) {
  open_text("@" + std::string(120, 'A') + " " + std::string(105, 'w') + " ");
  EXPECT_EQ(get_token(handle), T_INVALID);
  // The buffer holds 100 characters, here the @ and 99 of the 120 letters. The other 21 are not
  // dropped but come back as a word; likewise the 105 w's give 100 and then 5.
  EXPECT_EQ(token_text(), "@" + std::string(99, 'A'));
  EXPECT_EQ(get_token(handle), T_STRING);
  EXPECT_EQ(token_text(), std::string(21, 'A'));
  EXPECT_EQ(get_token(handle), T_STRING);
  EXPECT_EQ(token_text(), std::string(100, 'w'));
  EXPECT_EQ(get_token(handle), T_STRING);
  EXPECT_STREQ(token_text(), "wwwww");
}

TEST_F(token_test, unget_token_replaces_the_pending_one) {
  open_text("@CLS");
  // There is one pending slot, so the second call overwrites T_FILE. Only the id comes back,
  // without keyword text, and the input is untouched, so @CLS is read next.
  unget_token(T_FILE);
  unget_token(T_ENDDISK);
  EXPECT_EQ(get_token(handle), T_ENDDISK);
  EXPECT_STREQ(token_text(), "");
  EXPECT_EQ(get_token(handle), T_CLS);
  EXPECT_EQ(get_token(handle), T_EOF);
}

// get_number stops at K or M and keeps 16 bits: 65537 gives 1. get_long keeps 32 bits and applies
// the suffix as it goes, K by 1024 and M by 1024000, so 1K5 is 1024 * 10 + 5 = 10245. A number cut
// off by the end of the input gives 0.
TEST_F(token_test, numbers) {
  struct num_case {
    std::string input;
    uint32_t number, along;  // get_number, get_long
  } cases[] = {
      {"65537 ", 1, 65537},
      {"  42\r\n", 42, 42},
      {"2k ", 2, 2048},
      {"2K ", 2, 2048},
      {"2m ", 2, 2048000},
      {"2M ", 2, 2048000},
      {"360K,", 360, 368640},
      {"1M ", 1, 1024000},
      {"1K5 ", 1, 10245},
      {"4294967297 ", 1, 1},
      {"/*n*/7 ", 7, 7},
      {"42", 0, 0},
      {"1K", 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    open_text(c.input);
    EXPECT_EQ(get_number(handle), c.number);
    EXPECT_EQ(number_value(), c.number);
    open_text(c.input);
    EXPECT_EQ(get_long(handle), c.along);
    EXPECT_EQ(long_value(), c.along);
  }
}

// The K belongs to the number, the B does not and stays for the next read: 360 * 1024 = 368640,
// then the word B.
TEST_F(token_test, number_stops_before_its_follower) {
  open_text("360KB");
  EXPECT_EQ(get_long(handle), 368640u);
  EXPECT_EQ(get_token(handle), T_STRING);
  EXPECT_STREQ(token_text(), "B");
}

TEST_F(token_test, missing_number_is_a_syntax_error) {
  for (const char* input : {"= 5", "x", ""}) {
    SCOPED_TRACE(input);
    open_text(input);
    EXPECT_EQ(ends([&] { get_number(handle); }), expected_msg(1, "a number"));
    open_text(input);
    EXPECT_EQ(ends([&] { get_long(handle); }), expected_msg(1, "a number"));
  }
}

TEST_F(token_test, words) {
  open_text("  hello\tworld");
  char* w = get_text(handle);
  ASSERT_NE(w, nullptr);
  EXPECT_STREQ(w, "hello");
  // At the end of the input the result is null although token_text() holds the word, so callers
  // must test the pointer.
  EXPECT_EQ(get_text(handle), nullptr);  // the input ends before a blank
  EXPECT_STREQ(token_text(), "world");
  EXPECT_EQ(get_token(handle), T_EOF);
  open_text("a\"b%s\n");
  w = get_text(handle);
  ASSERT_NE(w, nullptr);
  EXPECT_STREQ(w, "a\"b%s");
}

TEST_F(token_test, file_names) {
  open_text(" A:\\DIR\\F-1_{x}.$$$=rest");
  char* f = get_fname(handle);
  ASSERT_NE(f, nullptr);
  EXPECT_STREQ(f, "A:\\DIR\\F-1_{x}.$$$");
  EXPECT_EQ(get_token(handle), T_INVALID);
  EXPECT_STREQ(token_text(), "=");
  open_text("END.TXT");
  f = get_fname(handle);
  ASSERT_NE(f, nullptr);
  // Unlike get_text, get_fname accepts a name that is closed by the end of the input.
  EXPECT_STREQ(f, "END.TXT");
  EXPECT_EQ(get_token(handle), T_EOF);
  open_text(std::string(104, 'N') + " ");
  EXPECT_EQ(std::strlen(get_fname(handle)), 100u);
  EXPECT_STREQ(get_fname(handle), "NNNN");
}

// Names and keywords are read the same wherever the 1024-byte blocks of the
// script end, around blanks, line feeds, comments, slashes and a pushed-back
// drive.
TEST_F(token_test, names_and_keywords_across_block_ends) {
  // The pad moves the block end from inside the first name (1010 leaves 14 characters of the text
  // in the first block) back over the keyword and into the leading blanks (1030).
  for (size_t pad = 1010; pad <= 1030; pad++) {
    SCOPED_TRACE(pad);
    open_text(std::string(pad, ' ') + "@fiLe\n D01\\F0001.BIN\n@File A/B.C/*x*/@EndDisk\r\n\t\v\f / @OutAbs :\\D\\E.TXT\n" +
              std::string(100, 'N') + "X");
    EXPECT_EQ(get_token(handle), T_FILE);
    EXPECT_STREQ(token_text(), "@FILE");
    EXPECT_EQ(token_line(), 1);
    EXPECT_STREQ(get_fname(handle), "D01\\F0001.BIN");
    EXPECT_EQ(get_token(handle), T_FILE);
    EXPECT_EQ(token_line(), 3);
    EXPECT_STREQ(get_fname(handle), "A/B.C");
    EXPECT_EQ(get_token(handle), T_ENDDISK);
    EXPECT_EQ(get_token(handle), T_OUTABS);
    EXPECT_EQ(token_line(), 4);
    skip_white(handle);
    // The blank before the colon has to go first; the pushed-back C then stands directly before
    // the colon and both read as one name.
    unreadch('C');
    EXPECT_STREQ(get_fname(handle), "C:\\D\\E.TXT");
    EXPECT_EQ(std::string(get_fname(handle)), std::string(100, 'N'));
    EXPECT_EQ(token_line(), 4);
    EXPECT_EQ(line_number(), 5);
    EXPECT_STREQ(get_fname(handle), "X");
    EXPECT_EQ(get_token(handle), T_EOF);
  }
}

TEST_F(token_test, file_name_must_start_with_a_name_character) {
  const std::pair<std::string, std::string> cases[] = {
      {"\"A.TXT\"", "\""}, {"*.*", "*"}, {"", ""}};
  for (const auto& [input, shown] : cases) {
    SCOPED_TRACE(input);
    open_text(input);
    // The report quotes the offending character; at the end of the input there is none and the
    // quotes stay empty.
    EXPECT_EQ(ends([&] { get_fname(handle); }), unexpected_msg(1, shown));
  }
}

TEST_F(token_test, file_name_characters) {
  const std::string ok = "AZaz09.:\\/$&#@!%'`(){}-_";
  // -1 and 0 are included because neither may pass as a name character; the c > 0 test keeps them
  // out of the expected set.
  for (int c = -1; c < 256; c++) {
    bool want = c > 0 && ok.find(char(c)) != std::string::npos;
    want = want || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    EXPECT_EQ(fname_char_ok(c), want) << c;
    EXPECT_EQ(path_char_ok(c), want) << c;
  }
}

TEST_F(token_test, expect_text_needs_the_literal) {
  open_text("  = ,");
  expect_text(handle, "=");
  expect_text(handle, ",");
  open_text("@NAME");
  EXPECT_EQ(ends([&] { expect_text(handle, "="); }), expected_msg(1, "="));
  open_text("\r\n\r\n;");
  EXPECT_EQ(ends([&] { expect_text(handle, ":"); }), expected_msg(3, ":"));
}

TEST_F(token_test, quoted_texts) {
  fill_project();
  const std::pair<std::string, std::string> cases[] = {
      {"\"plain text\"", "plain text"},
      {"  \"\"", ""},
      {"\"a\\tb\\n\\\"\\\\\\a\\b\"", "a\tb\n\"\\\a\b"},
      {"\"@NAME's\"", "Writer's"},
      {"\"@name @Version\"", "Writer 2.0"},
      {"\"@@ and @@\"", "@ and @"},
      {"\"@INDRIVE:@OUTDRIVE:@OUTDRIVE2:\"", "A:C:D:"},
      {"\"@FILE and @shell\"", "@FILE and @SHELL"},
      {"\"a/*note*/b\"", "a b"},
      {"\"100% %s %n\"", "100% %s %n"},
      {"\"@SUBDIR\"", "\\APP\\"},
      {"\"A:\\\\@SUBDIR\\\\SETUP.EXE\"", "A:\\APP\\SETUP.EXE"},
      {"\"\\\\@SUBDIR\"", "\\\\APP\\"},
      {"\"x@SUBDIR\\n\"", "x\\APP\\\n"},
      {"\"@SUBDIR\\\\\"", "\\APP\\"},
  };
  for (const auto& [input, want] : cases) {
    SCOPED_TRACE(input);
    open_text(input);
    char* s = get_str(handle, &p);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::string(s), want);
  }
}

TEST_F(token_test, quoted_text_length_limit) {
  fill_project();
  open_text("\"" + std::string(499, 'x') + "\"");
  char* s = get_str(handle, &p);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(std::strlen(s), 499u);
  // The limit applies to the expanded text and leaves room for 499 characters. @NAME counts as the
  // 6 of Writer, so 494 + 6 fails while 493 + 6 fits; six @ signs count as 3, and 497 + 3 fails.
  // The 600-character text has no closing quote, yet its length is what gets reported.
  const std::string too_long[] = {
      "\"" + std::string(500, 'x') + "\"",
      "\"" + std::string(600, 'x'),
      "\"" + std::string(494, 'x') + "@NAME\"",  // 494 + 6 characters
      "\"" + std::string(497, 'x') + "@@@@@@\"",
  };
  for (const auto& input : too_long) {
    open_text(input);
    EXPECT_EQ(ends([&] { get_str(handle, &p); }),
              "String exceeds maximum length of 500 bytes: get_str");
  }
  open_text("\"" + std::string(493, 'x') + "@NAME\"");
  s = get_str(handle, &p);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(std::strlen(s), 499u);
}

// A missing closing quote is not reported: the rest of the input, line ends included, is used up
// and null is returned, so callers must test for it.
TEST_F(token_test, unterminated_quoted_text_is_none) {
  open_text("\"no end\r\nat all");
  EXPECT_EQ(get_str(handle, &p), nullptr);
  EXPECT_EQ(get_token(handle), T_EOF);
}

// Escapes are case-sensitive: \n is accepted in quoted_texts, \N is refused here. The
// undefined-value rows pass a null record, and for @OUTDRIVE2 the message names @OUTDRIVE.
TEST_F(token_test, quoted_text_errors) {
  struct err_case {
    std::string input;
    bool with_project;
    std::string shown;
  } cases[] = {
      {"\"a\\xb\"", true, unexpected_msg(1, "character following \\")},
      {"\"a\\N\"", true, unexpected_msg(1, "character following \\")},
      {"\"a\\", true, unexpected_msg(1, "character following \\")},
      {"noquote", true, expected_msg(1, "\"")},
      {"\r\n'single'", true, expected_msg(2, "\"")},
      {"\"@NAMEX\"", true, unexpected_msg(1, "@NAMEX")},
      {"\"@ \"", true, unexpected_msg(1, "@")},
      {"\"mail@%s\"", true, unexpected_msg(1, "@")},
      {"\"@NAME\"", false, "@NAME is not defined: get_str"},
      {"\"@VERSION\"", false, "@VERSION is not defined: get_str"},
      {"\"@SUBDIR\"", false, "@SUBDIR is not defined: get_str"},
      {"\"@OUTDRIVE\"", false, "@OUTDRIVE is not defined: get_str"},
      {"\"@OUTDRIVE2\"", false, "@OUTDRIVE is not defined: get_str"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    open_text(c.input);
    project* rec = c.with_project ? &p : nullptr;
    EXPECT_EQ(ends([&] { get_str(handle, rec); }), c.shown);
  }
  // A record without the value is as bad as no record.
  project empty{};
  // Null pointers and zero drive letters count as undefined. Only the tail of the message is
  // checked, not the keyword it names.
  for (const char* input : {"\"@NAME\"", "\"@OUTDRIVE\"", "\"@OUTDRIVE2\"", "\"@SUBDIR\""}) {
    SCOPED_TRACE(input);
    open_text(input);
    std::string shown = ends([&] { get_str(handle, &empty); });
    EXPECT_NE(shown.find("is not defined: get_str"), std::string::npos) << shown;
  }
}

}  // namespace
