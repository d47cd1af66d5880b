// dates_test.cpp - installed files take their source's date and time; a
// source older than any DOS date installs dated 1 January 1980.
#include <ctime>

#include "install_run.h"

namespace {

struct dates : install_run {
  void SetUp() override {
    dir("d1");
    dir("c");
    write_file(path("d1/INSTALL.DAT"),
               "@DefineProject\n @Name = \"Prod\"\n @Version = \"1.0\"\n @OutDrive = C\n"
               " @SubDir = \"\\\\APP\"\n@EndProject\n"
               "@DefineDisk\n @Label = \"Disk 1\"\n @File OLD.TXT\n @File NEW.TXT\n@EndDisk\n");
    write_file(path("d1/OLD.TXT"), "from 1975\r\n");
    write_file(path("d1/NEW.TXT"), "from 1992\r\n");
    // A file just written carries the current time, so the 1975 date is set afterwards; if touch
    // fails, the assertion ends SetUp and the test body never runs.
    ASSERT_EQ(system(("touch -d '1975-03-14 09:30:00' '" + path("d1/OLD.TXT") + "'").c_str()), 0);
    stamp("d1/NEW.TXT");
    pack({"diskid", "@d1", "Prod", "1.0", "Disk 1"});
    drive('A', "d1");
    drive('C', "c");
  }
};

time_t local(int y, int mo, int d, int h, int mi, int s) {
  struct tm tm {};
  tm.tm_year = y - 1900, tm.tm_mon = mo - 1, tm.tm_mday = d;
  // With -1, mktime works out daylight saving for the date itself; the zero from the initialiser
  // would mean standard time and put 1 June 1992 an hour off where summer time applies.
  tm.tm_hour = h, tm.tm_min = mi, tm.tm_sec = s, tm.tm_isdst = -1;
  return mktime(&tm);
}

TEST_F(dates, source_before_1980_installs_dated_1_january_1980) {
  run("x{Enter}{Enter}xxxx");
  ASSERT_TRUE(any("Installation complete.  No fatal error detected.")) << all();
  EXPECT_EQ(read_file(path("c/APP/OLD.TXT")), "from 1975\r\n");
  EXPECT_EQ(mtime("c/APP/OLD.TXT"), (long long)local(1980, 1, 1, 0, 0, 0));
  // The control: a date that DOS can hold is kept, so 1980 is not simply given to both files.
  EXPECT_EQ(mtime("c/APP/NEW.TXT"), (long long)local(1992, 6, 1, 12, 0, 0));
}

}  // namespace
