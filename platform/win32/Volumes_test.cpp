// Volumes, the documents folder and the system's error texts: the user-dirs
// file and its fall-back, a missing path, a read-only answer never given
// for a writable temporary drive, and texts cut whole at a character.
#include "platform/win32/Volumes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/win32/EnvSettings.h"
#include "platform/win32/LastError.h"
#include "platform/win32/PathMap.h"
#include "testsupport/TempDrive.h"

namespace {

using qd::test::TempDrive;

// Checks the volume and folder queries and the error texts against a temporary drive. The fixture
// points HOME and XDG_CONFIG_HOME into that drive before each test, so the real user's folders
// play no part, and clears both overrides afterwards. Expected folder paths go through the same
// host-to-Windows mapping as the code under test, so the tests do not depend on where the
// temporary drive lies.
class VolumesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qd::win32::SetEnvSettingOverride("HOME", m_drive.Base() + "/home");
    qd::win32::SetEnvSettingOverride("XDG_CONFIG_HOME", m_drive.Base() + "/config");
  }
  void TearDown() override {
    qd::win32::SetEnvSettingOverride("HOME", std::nullopt);
    qd::win32::SetEnvSettingOverride("XDG_CONFIG_HOME", std::nullopt);
  }
  // A failed mapping is reported with the host path but does not stop the test; the returned
  // string is then compared as it is.
  static std::string Windows(const std::string& host) {
    std::string win;
    EXPECT_TRUE(qd::win32::ToWindowsPath(host, win)) << host;
    return win;
  }
  TempDrive m_drive;
};

TEST_F(VolumesTest, TheDocumentsFolderFollowsTheUserDirsFile) {
  std::filesystem::create_directories(m_drive.Base() + "/home");
  // Starts non-empty, so the check for an empty string proves that the failing call cleared it.
  char szPath[MAX_PATH] = "x";
  EXPECT_FALSE(SHGetSpecialFolderPath(NULL, szPath, CSIDL_PERSONAL, FALSE)) << "no ~/Documents yet";
  EXPECT_STREQ("", szPath);
  ASSERT_TRUE(SHGetSpecialFolderPath(NULL, szPath, CSIDL_PERSONAL, TRUE)) << "made on request";
  EXPECT_EQ(Windows(m_drive.Base() + "/home/Documents"), szPath);

  std::filesystem::create_directories(m_drive.Base() + "/home/Papers");
  // The wanted key comes after a comment and another folder's line, so the reader has to skip
  // lines that do not match.
  TempDrive::WriteHostFile(m_drive.Base() + "/config/user-dirs.dirs",
                           "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
  ASSERT_TRUE(SHGetSpecialFolderPath(NULL, szPath, CSIDL_PERSONAL, FALSE));
  EXPECT_EQ(Windows(m_drive.Base() + "/home/Papers"), szPath);
  // The home itself (documents switched off) falls back to ~/Documents.
  TempDrive::WriteHostFile(m_drive.Base() + "/config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/\"\n");
  // Creation is not asked for here: the fall-back folder still exists from the earlier call with
  // bCreate TRUE.
  ASSERT_TRUE(SHGetSpecialFolderPath(NULL, szPath, CSIDL_PERSONAL, FALSE));
  EXPECT_EQ(Windows(m_drive.Base() + "/home/Documents"), szPath);
  // A file where the folder should be.
  std::filesystem::remove(m_drive.Base() + "/home/Documents");
  TempDrive::WriteHostFile(m_drive.Base() + "/home/Documents", "x");
  // bCreate cannot help, because something already exists under that name and it is no directory.
  EXPECT_FALSE(SHGetSpecialFolderPath(NULL, szPath, CSIDL_PERSONAL, TRUE));
  EXPECT_FALSE(SHGetSpecialFolderPath(NULL, szPath, 0x1A, TRUE)) << "only the documents folder";
}

TEST_F(VolumesTest, VolumesOfDirectoriesAndMissingPaths) {
  std::filesystem::create_directories(m_drive.Host("C:\\Sets"));
  // All bits start set, so the read-only check below fails if the call never writes the flags.
  DWORD dwFlags = 0xFFFFFFFF, dwMax = 0;
  char szFs[64] = {0};
  ASSERT_TRUE(GetVolumeInformation("C:\\Sets", NULL, 0, NULL, &dwMax, &dwFlags, szFs, sizeof szFs));
  EXPECT_EQ(0u, dwFlags & FILE_READ_ONLY_VOLUME);
  EXPECT_GT(dwMax, 0u);
  EXPECT_NE(DRIVE_CDROM, GetDriveType("C:\\Sets"));
  EXPECT_NE(DRIVE_NO_ROOT_DIR, GetDriveType("C:\\"));
  EXPECT_NE('\0', szFs[0]) << "the mount table names the file system";
  // One byte holds only the terminator, so any non-empty file-system name is too long for it.
  char szTiny[1];
  EXPECT_FALSE(GetVolumeInformation("C:\\Sets", NULL, 0, NULL, NULL, NULL, szTiny, sizeof szTiny));
  EXPECT_EQ((DWORD)ERROR_INSUFFICIENT_BUFFER, GetLastError());

  SetLastError(0);
  EXPECT_FALSE(GetVolumeInformation("C:\\Missing", NULL, 0, NULL, NULL, NULL, NULL, 0));
  EXPECT_EQ((DWORD)ERROR_PATH_NOT_FOUND, GetLastError());
  EXPECT_EQ(DRIVE_NO_ROOT_DIR, GetDriveType("C:\\Missing"));
  // The path exists this time, so the lookup passes and the directory check is what fails. That
  // gives a different code from the missing path above.
  TempDrive::WriteHostFile(m_drive.Host("C:\\file.txt"), "x");
  EXPECT_FALSE(GetVolumeInformation("C:\\file.txt", NULL, 0, NULL, NULL, NULL, NULL, 0));
  EXPECT_EQ((DWORD)ERROR_DIRECTORY, GetLastError());
}

TEST_F(VolumesTest, ErrorTextsEndWithALineBreakAndAreCutWhole) {
  char sz[128];
  ASSERT_GT(FormatMessage(FORMAT_MESSAGE_FROM_SYSTEM, NULL, ERROR_ACCESS_DENIED, 0, sz, sizeof sz, NULL), 0u);
  EXPECT_STREQ("Access is denied.\r\n", sz);
  // A code that is not in the table gets the numbered text, with the same line ending.
  ASSERT_GT(FormatMessage(FORMAT_MESSAGE_FROM_SYSTEM, NULL, 99999, 0, sz, sizeof sz, NULL), 0u);
  EXPECT_STREQ("Error 99999.\r\n", sz);
  // Six bytes leave room for five characters and the terminator. The text is plain ASCII, so the
  // cut does not move back, and the line break is lost with the rest.
  EXPECT_EQ(5u, FormatMessage(FORMAT_MESSAGE_FROM_SYSTEM, NULL, ERROR_ACCESS_DENIED, 0, sz, 6, NULL));
  EXPECT_STREQ("Acces", sz);
  EXPECT_EQ(0u, FormatMessage(0, NULL, ERROR_ACCESS_DENIED, 0, sz, sizeof sz, NULL)) << "no other source";
}

}  // namespace
