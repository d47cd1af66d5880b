// library_names_test.cpp - a library holding more than one member of a
// name: the installer takes the last of them (letter case aside), with its
// bytes, its method and its date, and the packer's extract gives the same.
#include "install_run.h"

namespace {

struct library_names : install_run {
  // One member as the packer makes it, its name then written in the given
  // case: stored, or compressed as a single compressed file is.
  std::string member(const std::string& name, const std::string& bytes, bool compressed,
                     const std::string& date) {
    static int n = 0;
    std::string up;
    for (char c : name) up += char(toupper(static_cast<unsigned char>(c)));
    std::string src = "src" + std::to_string(++n);
    dir(src);
    write_file(path(src + "/" + up), bytes);
    std::string cmd = "touch -d '" + date + "' '" + path(src + "/" + up) + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
    if (compressed)
      pack({"compress", "--name", up, "@" + src + "/" + up, "@" + src + "/M"});
    else
      pack({"build", "--store", "@" + src + "/M", "@" + src + "/" + up});
    std::string m = read_file(path(src + "/M"));
    m.replace(34, name.size(), name);
    return m;
  }
};

TEST_F(library_names, TheLastMemberOfTheNameIsInstalled) {
  const char* d1 = "1991-01-01 10:00:00";
  const char* d2 = "1992-02-02 12:00:00";
  const char* d3 = "1993-03-03 14:00:00";
  std::string text = std::string(3000, 'r') + "end of the compressed one\r\n";
  struct part {
    const char* name;
    std::string bytes;
    bool compressed;
    const char* date;
  };
  struct {
    const char* what;
    std::vector<part> parts;
    size_t taken;  // index of the part whose bytes and date are installed
  } cases[] = {
      {"twice", {{"README.TXT", "first\r\n", false, d1}, {"README.TXT", "second\r\n", false, d2}}, 1},
      {"in another case", {{"README.TXT", "upper\r\n", false, d1}, {"readme.txt", "lower\r\n", false, d2}}, 1},
      {"three times",
       {{"readme.txt", "one\r\n", false, d1}, {"README.TXT", "two\r\n", false, d2}, {"ReadMe.Txt", "three\r\n", false, d3}},
       2},
      {"stored, then compressed", {{"README.TXT", "stored\r\n", false, d1}, {"README.TXT", text, true, d2}}, 1},
      {"compressed, then stored", {{"README.TXT", text, true, d1}, {"README.TXT", "stored\r\n", false, d2}}, 1},
      {"another name after it", {{"README.TXT", "mine\r\n", false, d1}, {"READ.TXT", "other\r\n", false, d2}}, 0},
  };
  dir("d1");
  pack({"diskid", "@d1", "Prod", "1.0", "Disk 1"});
  write_file(path("d1/INSTALL.DAT"),
             "@DefineProject @Name = \"Prod\" @Version = \"1.0\" @OutDrive = C @SubDir = \"\\\\APP\"\n"
             "@EndProject\n"
             "@DefineDisk @Label = \"Disk 1\" @BeginLib DATA @File README.TXT @EndLib @EndDisk\n");
  drive('A', "d1");
  drive('C', "c");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string lib;
    for (const part& p : c.parts) lib += member(p.name, p.bytes, p.compressed, p.date);
    write_file(path("d1/DATA.LIF"), lib);
    std::filesystem::remove_all(path("c/APP"));
    std::filesystem::remove_all(path("x"));
    EXPECT_EQ(run("x{Enter}x"), 1);
    ASSERT_TRUE(any("Installation complete.  No fatal error detected.")) << all();
    const part& want = c.parts[c.taken];
    EXPECT_TRUE(read_file(path("c/APP/README.TXT")) == want.bytes) << read_file(path("c/APP/README.TXT")).substr(0, 20);
    std::string ref = "ref";
    write_file(path(ref), "");
    std::string cmd = "touch -d '" + std::string(want.date) + "' '" + path(ref) + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
    EXPECT_EQ(mtime("c/APP/README.TXT"), mtime(ref)) << "the date of the member taken";
    // The packer takes the member the installer takes.
    dir("x");
    pack({"extract", "-d", "@x", "@d1/DATA.LIF", "readme.txt"});
    EXPECT_TRUE(read_file(path("x/README.TXT")) == want.bytes) << read_file(path("x/README.TXT")).substr(0, 20);
    EXPECT_EQ(mtime("x/README.TXT"), mtime(ref));
  }
}

}  // namespace
