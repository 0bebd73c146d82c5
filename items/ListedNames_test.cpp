// CListedNames: a name the listing lacks is missing, one it holds is left to
// the disk, the batch's own files are kept, only directories count where
// asked, and nothing is listed for a few questions.
#include "items/ListedNames.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "testsupport/TempDrive.h"

namespace {

// Questions a directory takes before it is listed (ListedNames.cpp).
constexpr int kBeforeListing = 32;

class ListedNamesTest : public ::testing::Test {
 protected:
  void Write(const std::string& winPath) { qd::test::TempDrive::WriteHostFile(drive.Host(winPath), "x"); }
  // Asks about a name that exists nowhere until the directory is listed.
  static void ListNow(CListedNames& names, const char* pszDir) {
    for (int i = 0; i < kBeforeListing; ++i)
      EXPECT_TRUE(names.MayExist(CString(pszDir) + "\\no-such-" + CString(std::to_string(i).c_str())))
          << "asked of the disk before the listing";
  }
  qd::test::TempDrive drive;
};

TEST_F(ListedNamesTest, AfterTheListingOnlyWhatTheDirectoryHoldsMayExist) {
  Write("C:\\Work\\ANNODB\\12.ano");
  Write("C:\\Work\\ANNODB\\7-1.ano");
  CListedNames names;
  ListNow(names, "C:\\Work\\ANNODB");
  struct Case {
    const char* pszPath;
    BOOL bMay;
  } cases[] = {
      {"C:\\Work\\ANNODB\\12.ano", TRUE},
      {"C:\\work\\annodb\\12.ANO", TRUE},  // letter case is ignored, as the paths' lookup does
      {"C:\\Work\\ANNODB\\13.ano", FALSE},
      {"C:\\Work\\ANNODB\\7.ano", FALSE},
      {"C:\\Work\\ANNODB\\7-1.ano", TRUE},
  };
  for (const Case& c : cases) EXPECT_EQ(c.bMay, names.MayExist(c.pszPath)) << c.pszPath;
  EXPECT_TRUE(names.MayExistStartingWith("C:\\Work\\ANNODB\\7-"));
  EXPECT_TRUE(names.MayExistStartingWith("C:\\WORK\\ANNODB\\1"));
  EXPECT_FALSE(names.MayExistStartingWith("C:\\Work\\ANNODB\\12-"));
  EXPECT_FALSE(names.MayExistStartingWith("C:\\Work\\ANNODB\\8"));
  // What the batch makes itself is seen; what it did not make is not.
  Write("C:\\Work\\ANNODB\\13.ano");
  EXPECT_FALSE(names.MayExist("C:\\Work\\ANNODB\\13.ano"));
  names.Made("C:\\Work\\ANNODB\\13.ano");
  EXPECT_TRUE(names.MayExist("C:\\Work\\ANNODB\\13.ano"));
  EXPECT_TRUE(names.MayExistStartingWith("C:\\Work\\ANNODB\\13"));
}

TEST_F(ListedNamesTest, AMissingDirectoryHoldsNothing) {
  CListedNames names;
  ListNow(names, "C:\\Work\\WAVEDB");
  EXPECT_FALSE(names.MayExist("C:\\Work\\WAVEDB\\1.wav"));
  // A directory made by the batch itself: its files come through Made.
  names.Made("C:\\Work\\WAVEDB\\1.wav");
  EXPECT_TRUE(names.MayExist("C:\\Work\\WAVEDB\\1.wav"));
}

TEST_F(ListedNamesTest, AnUnreadableDirectoryIsLeftToTheDisk) {
  CListedNames names;
  Write("C:\\Locked\\1.ifo");
  const std::string strLocked = drive.Host("C:\\Locked");
  ASSERT_EQ(0, chmod(strLocked.c_str(), 0));
  if (std::filesystem::exists(strLocked + "/1.ifo")) {
    chmod(strLocked.c_str(), 0755);
    GTEST_SKIP() << "this user reads any directory";
  }
  ListNow(names, "C:\\Locked");
  EXPECT_TRUE(names.MayExist("C:\\Locked\\2.ifo"));
  EXPECT_TRUE(names.MayExistStartingWith("C:\\Locked\\2"));
  chmod(strLocked.c_str(), 0755);
}

TEST_F(ListedNamesTest, ForDirectoriesOnlyAFileNeverCounts) {
  Write("C:\\Docs\\a.png");
  Write("C:\\Docs\\Sub\\b.png");
  CListedNames directories(true);
  ListNow(directories, "C:\\Docs");
  EXPECT_FALSE(directories.MayExist("C:\\Docs\\a.png"));
  EXPECT_TRUE(directories.MayExist("C:\\Docs\\sub"));
  EXPECT_FALSE(directories.MayExist("C:\\Docs\\c.png"));
}

}  // namespace
