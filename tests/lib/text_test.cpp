// text_test.cpp - the shared helpers: ASCII case, DOS names, the search form,
// a DOS path found below a medium's root.
#include <gtest/gtest.h>

#include <string>

#include "fixture.h"
#include "text.h"

namespace {

TEST(TextTest, CaseFoldsAsciiLettersOnly) {
  EXPECT_EQ(upper_char('a'), 'A');
  EXPECT_EQ(upper_char('z'), 'Z');
  EXPECT_EQ(upper_char('{'), '{');
  EXPECT_EQ(upper_char('\x82'), '\x82');  // code page 437 letters stay as they are
  EXPECT_EQ(upper_text("readme.txt \x81"), "README.TXT \x81");
  char buf[] = "c:\\dos\\x";
  upper_in_place(buf);
  EXPECT_STREQ(buf, "C:\\DOS\\X");
  EXPECT_TRUE(same_upper("Setup.Exe", "SETUP.EXE"));
  EXPECT_FALSE(same_upper("SETUP.EX", "SETUP.EXE"));
  // In code page 437 these are the small and capital form of one accented letter, yet they compare
  // as different because only ASCII is folded.
  EXPECT_FALSE(same_upper("\x82", "\x90"));
}

// One input with the results expected from dos_name. The wild field says whether a star is
// accepted, and for refused names the last two fields are not compared.
struct name_case {
  const char* in;
  bool wild;
  bool ok;
  const char* written;  // when ok
  const char* up;
};

TEST(TextTest, DosNamesAreCheckedAndCutAsDosDoes) {
  // The base is cut to eight characters and the extension to three, but the check covers the whole
  // name: in abcdefghi;.txt the semicolon lies beyond the cut and still causes refusal. A single
  // trailing dot is dropped, while a second dot is refused.
  const name_case cases[] = {
      {"readme.txt", false, true, "readme.txt", "README.TXT"},
      {"longername.text", false, true, "longerna.tex", "LONGERNA.TEX"},
      {"NOEXT", false, true, "NOEXT", "NOEXT"},
      {"*.BAT", true, true, "*.BAT", "*.BAT"},
      {"*.BAT", false, false, "", ""},
      {".profile", false, false, "", ""},
      {"a.b.c", false, false, "", ""},
      {"with space", false, false, "", ""},
      {"semi;colon", false, false, "", ""},
      {"ctl\x01", false, false, "", ""},
      {"name.", false, true, "name", "NAME"},
      {"a..b", false, false, "", ""},
      {"", false, false, "", ""},
      {".", false, false, "", ""},
      {"abcdefghi;.txt", false, false, "", ""},
      {"abc.defg|", false, false, "", ""},
      {"abcdefgh.txt", false, true, "abcdefgh.txt", "ABCDEFGH.TXT"},
      {"\xe9t\xe9.doc", false, true, "\xe9t\xe9.doc", "\xe9T\xe9.DOC"},
  };
  for (const name_case& c : cases) {
    std::string w, u;
    EXPECT_EQ(dos_name(c.in, c.wild, &w, &u), c.ok) << c.in;
    if (!c.ok) continue;
    EXPECT_EQ(w, c.written) << c.in;
    EXPECT_EQ(u, c.up) << c.in;
  }
  std::string up;
  // Unlike dos_name, this one does not cut: longername.txt is refused, not shortened.
  EXPECT_TRUE(dos_host_name("Read.Me", &up));
  EXPECT_EQ(up, "READ.ME");
  EXPECT_FALSE(dos_host_name("longername.txt", &up)) << "a long host name is no DOS name";
}

TEST(TextTest, TheSearchFormPadsAndFillsStars) {
  // The form is eleven characters, eight for the name and three for the extension, without the
  // dot. A star fills the rest of its own field, so a*.b gives "a", seven question marks, then "b"
  // and two spaces. The names . and .. keep their dots.
  const std::pair<const char*, const char*> cases[] = {
      {"README.TXT", "README  TXT"}, {"*.*", "???????????"},     {"a*.b", "A???????B  "},
      {"NAME", "NAME       "},       {".", ".          "},       {"..", "..         "},
      {"TOOLONGNAME.EXTRA", "TOOLONGNEXT"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(fcb_form(in), want) << in;
}

TEST(TextTest, AHostPathIsFoundBelowTheRootAsDosMatchesNames) {
  temp_dir t;
  std::string root = t.sub("root");
  t.sub("root/Sub");
  write_file(root + "/Sub/File.Txt", "x");
  // Its first eight letters spell LONGFILE, which gives the lookup below a chance to match a cut
  // name wrongly.
  write_file(root + "/longfilename.txt", "x");
  // The result carries the host's own spelling, so it can be opened where case matters.
  EXPECT_EQ(host_path_below(root, "\\SUB\\FILE.TXT"), root + "/Sub/File.Txt");
  // Forward slashes, a missing leading separator and a "." step are accepted too.
  EXPECT_EQ(host_path_below(root, "sub/./file.txt"), root + "/Sub/File.Txt");
  EXPECT_EQ(host_path_below(root, "\\"), root);
  EXPECT_EQ(host_path_below(root, "\\LONGFILE.TXT"), "") << "invisible to DOS";
  // An empty string is the answer for a path not found.
  EXPECT_EQ(host_path_below(root, "\\SUB\\NONE"), "");
}

}  // namespace
