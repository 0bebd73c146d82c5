// Tests of the drive map and path resolution: letter case, names Windows
// forbids, unmapped drives, UNC paths through the share table, the way back
// to Windows paths, and a drive repointed between two calls.
#include <gtest/gtest.h>

#include "platform/win32/DriveMap.h"
#include "platform/win32/EnvSettings.h"
#include "platform/win32/Files.h"
#include "platform/win32/NetShare.h"
#include "platform/win32/PathMap.h"
#include "testsupport/TempDrive.h"

using qd::test::TempDrive;
using namespace qd::win32;

TEST(PathMap, NamesDifferingOnlyInCaseAreOneFile) {
  TempDrive drive;
  TempDrive::WriteHostFile(drive.Root() + "/Docs/QD70.mdb", "catalogue");
  EXPECT_EQ(drive.Host("C:\\docs\\qd70.MDB"), drive.Root() + "/Docs/QD70.mdb");
  EXPECT_EQ(drive.Host("c:/DOCS/QD70.MDB"), drive.Root() + "/Docs/QD70.mdb");
  // Creating under another case opens the existing file rather than adding one.
  HANDLE h = CreateFile("C:\\DOCS\\QD70.MDB", GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
  CloseHandle(h);
  WIN32_FIND_DATA data;
  HANDLE find = FindFirstFile("C:\\Docs\\*", &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  int files = 0;
  do {
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ++files;
  } while (FindNextFile(find, &data));
  FindClose(find);
  EXPECT_EQ(files, 1);
  // A missing last component keeps the case it was written in.
  EXPECT_EQ(drive.Host("C:\\docs\\New.txt"), drive.Root() + "/Docs/New.txt");
  // Unicode letters fold too.
  TempDrive::WriteHostFile(drive.Root() + "/Ärger.txt", "x");
  EXPECT_EQ(drive.Host("C:\\ärger.TXT"), drive.Root() + "/Ärger.txt");
}

TEST(PathMap, BadPathsFailCleanlyWithTheirCode) {
  TempDrive drive;
  const std::string tooLong = "C:\\" + std::string(520, 'a');
  const std::string longComponent = "C:\\" + std::string(256, 'b');
  struct Case {
    std::string path;
    DWORD code;
  } cases[] = {
      {"", ERROR_PATH_NOT_FOUND},
      {"relative\\file.txt", ERROR_PATH_NOT_FOUND},
      {"\\rooted\\without\\drive", ERROR_PATH_NOT_FOUND},
      {"C:drive-relative", ERROR_PATH_NOT_FOUND},
      {"Q:\\unmapped\\x", ERROR_PATH_NOT_FOUND},
      {"C:\\..\\escape", ERROR_PATH_NOT_FOUND},
      {"C:\\a\\..\\..\\escape", ERROR_PATH_NOT_FOUND},
      {"C:\\bad<name", ERROR_INVALID_NAME},
      {"C:\\what?", ERROR_INVALID_NAME},
      {"C:\\pipe|x", ERROR_INVALID_NAME},
      {"C:\\colon:stream", ERROR_INVALID_NAME},
      {"C:\\tab\tname", ERROR_INVALID_NAME},
      {"C:\\CON", ERROR_INVALID_NAME},
      {"C:\\dir\\lpt1.txt", ERROR_INVALID_NAME},
      {"C:\\...", ERROR_INVALID_NAME},
      {tooLong, ERROR_FILENAME_EXCED_RANGE},
      {longComponent, ERROR_FILENAME_EXCED_RANGE},
      {"\\\\otherserver\\share\\x", ERROR_BAD_NETPATH},
      {"\\\\localhost\\noshare\\x", ERROR_BAD_NET_NAME},
      {"\\\\localhost", ERROR_BAD_NET_NAME},
      {"\\\\?\\C:\\x", ERROR_INVALID_NAME},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string host = "sentinel";
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(ToHostPath(c.path, host));
    EXPECT_TRUE(host.empty());
    EXPECT_EQ(GetLastError(), c.code);
    // The file calls refuse the same paths without touching the disk.
    EXPECT_FALSE(CreateDirectory(c.path.c_str(), nullptr));
    EXPECT_EQ(GetFileAttributes(c.path.c_str()), INVALID_FILE_ATTRIBUTES);
  }
  // A NUL inside the path is refused, not cut short.
  std::string host;
  EXPECT_FALSE(ToHostPath(std::string("C:\\a\0b", 6), host));
}

TEST(PathMap, WindowsRulesForDotsBlanksAndSeparators) {
  TempDrive drive;
  EXPECT_EQ(drive.Host("C:\\"), drive.Root());
  EXPECT_EQ(drive.Host("C:"), drive.Root());
  EXPECT_EQ(drive.Host("C:\\a\\.\\b\\..\\c"), drive.Root() + "/a/c");
  EXPECT_EQ(drive.Host("C:\\\\a//b\\"), drive.Root() + "/a/b");
  // Trailing dots and blanks are dropped, as Windows does.
  EXPECT_EQ(drive.Host("C:\\name. . "), drive.Root() + "/name");
  HostPathInfo info;
  ASSERT_TRUE(ResolvePath("C:\\dir\\File.TXT", info));
  EXPECT_EQ(info.strParent, drive.Root() + "/dir");
  EXPECT_EQ(info.strWrittenName, "File.TXT");
  EXPECT_FALSE(info.bRoot);
}

TEST(PathMap, DrivesAreReadAtEveryCallAndOverridePerLetter) {
  TempDrive one, two;  // `two` is in force
  TempDrive::WriteHostFile(one.Root() + "/only-in-one.txt", "1");
  EXPECT_EQ(GetFileAttributes("C:\\only-in-one.txt"), INVALID_FILE_ATTRIBUTES);
  SetEnvSettingOverride("QDDB_DRIVES", "C=" + one.Root() + "; d = " + two.Root());
  EXPECT_NE(GetFileAttributes("C:\\only-in-one.txt"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(two.Host("D:\\x"), two.Root() + "/x");
  // Z: stays the host root unless removed.
  EXPECT_EQ(one.Host("Z:\\etc"), "/etc");
  SetEnvSettingOverride("QDDB_DRIVES", "C=" + one.Root() + ";Z=");
  std::string host;
  EXPECT_FALSE(ToHostPath("Z:\\etc", host));
  // A relative directory would depend on the working directory: the letter
  // is left unmapped rather than guessed.
  SetEnvSettingOverride("QDDB_DRIVES", "C=relative/dir;Z=");
  EXPECT_FALSE(ToHostPath("C:\\x", host));
  SetEnvSettingOverride("QDDB_DRIVES", "C=" + two.Root());
}

TEST(PathMap, HostPathsComeBackAsWindowsPaths) {
  TempDrive drive("CD");
  std::string win;
  ASSERT_TRUE(ToWindowsPath(drive.Root('C') + "/Docs/a.tif", win));
  EXPECT_EQ(win, "C:\\Docs\\a.tif");
  ASSERT_TRUE(ToWindowsPath(drive.Root('D'), win));
  EXPECT_EQ(win, "D:\\");
  // The longest prefix wins; everything else is Z:.
  ASSERT_TRUE(ToWindowsPath("/usr/share/../lib", win));
  EXPECT_EQ(win, "Z:\\usr\\lib");
  ASSERT_TRUE(ToWindowsPath(drive.Root('C') + "x/y", win));  // a sibling, not inside C:
  EXPECT_EQ(win[0], 'Z');
  EXPECT_FALSE(ToWindowsPath("relative", win));
  EXPECT_FALSE(ToWindowsPath("/a\\b", win));
}

TEST(PathMap, UncPathsOfThisMachineGoThroughTheShareTable) {
  TempDrive drive;
  TempDrive::WriteHostFile(drive.Root() + "/Shared/Scans/page.tif", "tif");
  drive.AddShare("Scans", "C:\\Shared\\Scans");
  EXPECT_EQ(drive.Host("\\\\localhost\\scans\\PAGE.tif"), drive.Root() + "/Shared/Scans/page.tif");
  char name[64];
  DWORD size = sizeof(name);
  ASSERT_TRUE(GetComputerName(name, &size));
  EXPECT_EQ(drive.Host(std::string("\\\\") + name + "\\Scans"), drive.Root() + "/Shared/Scans");
  EXPECT_NE(GetFileAttributes("//127.0.0.1/Scans/page.tif"), INVALID_FILE_ATTRIBUTES);
  // A share root is a root: ".." cannot climb out of it.
  std::string host;
  EXPECT_FALSE(ToHostPath("\\\\localhost\\Scans\\..\\..\\x", host));
}
