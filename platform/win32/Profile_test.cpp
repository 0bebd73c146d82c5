// Tests of profile files: Windows lookups and buffer rules (roomy, exact,
// one byte short), listing names, writes that keep the rest of the file,
// deletion, files that are not text, and a rename that fails mid-write.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/win32/Files.h"
#include "platform/win32/Profile.h"
#include "platform/win32/Syscalls.inc"
#include "testsupport/TempDrive.h"

using qd::test::TempDrive;
namespace sys = qd::win32::sys;

namespace {

// The tests that use this path put their file in the root of the temporary drive as `qdset.ini`,
// one of them in other letter case.
const char kIni[] = "C:\\qdset.ini";

// Each line feeds one parsing rule: blanks around `=` and after a value, both kinds of quotes, an
// empty value, a number with text behind it. Several tests expect exact bytes or lengths taken
// from this text, so a change here moves those numbers too.
const char kSample[] =
    "; product settings\r\n"
    "[General Settings]\r\n"
    "BackupPath = C:\\Backups \r\n"
    "Quoted=\"  spaced  \"\r\n"
    "Single='x'\r\n"
    "Empty=\r\n"
    "Number=  -42abc\r\n"
    "\r\n"
    "[Compression]\r\n"
    "Quality=85\r\n";

// Checks on every call that the returned count equals the length of the string. The `#` fill makes
// a NUL written too late show up as a longer string. `size` must not exceed the 256 bytes of the
// array.
std::string Get(const char* section, const char* key, const char* def = "dflt", DWORD size = 256) {
  char buffer[256];
  std::memset(buffer, '#', sizeof(buffer));
  DWORD n = GetPrivateProfileString(section, key, def, buffer, size, kIni);
  EXPECT_EQ(std::strlen(buffer), n);
  return std::string(buffer, n);
}

// Returns all `size` bytes rather than stopping at a NUL, because a list has NULs inside. Bytes
// the call left alone stay `#`, so callers compare only the prefix they expect.
std::string List(const char* section, const char* key, DWORD size, DWORD& n) {
  char buffer[256];
  std::memset(buffer, '#', sizeof(buffer));
  n = GetPrivateProfileString(section, key, nullptr, buffer, size, kIni);
  return std::string(buffer, size);
}

// Lives as long as the process, so the test that uses it sets it to zero first.
std::atomic<int> g_faults{0};
// Fails the way rename(2) does on a full disk: -1 with errno set, which the write must turn into
// ERROR_DISK_FULL.
int RenameDiskFull(const char*, const char*) {
  ++g_faults;
  errno = ENOSPC;
  return -1;
}

}  // namespace

TEST(Profile, ReadsIgnoreCaseTrimAndUnquote) {
  TempDrive drive;
  // The name on disk differs in letter case from `kIni`, so every lookup below also relies on the
  // path being matched without regard to case.
  TempDrive::WriteHostFile(drive.Root() + "/QDSet.INI", kSample);
  EXPECT_EQ(Get("general settings", "BACKUPPATH"), "C:\\Backups");
  EXPECT_EQ(Get("General Settings", "Quoted"), "  spaced  ");
  EXPECT_EQ(Get("General Settings", "Single"), "x");
  EXPECT_EQ(Get("General Settings", "Empty"), "");           // present and empty: not the default
  EXPECT_EQ(Get("General Settings", "Absent"), "dflt");
  EXPECT_EQ(Get("General Settings", "Absent", "trail   "), "trail");  // trailing blanks of a default go
  EXPECT_EQ(Get("General Settings", "Absent", nullptr), "");
  EXPECT_EQ(Get("No Section", "Quality"), "dflt");
  EXPECT_EQ(Get("Compression", "; product settings"), "dflt");  // comments are not keys
  EXPECT_EQ(GetPrivateProfileInt("Compression", "quality", 0, kIni), 85u);
  // The parser skips the blanks, takes the sign and stops at `a`, giving -42. The function returns
  // an unsigned type, hence the cast back.
  EXPECT_EQ((INT)GetPrivateProfileInt("General Settings", "Number", 7, kIni), -42);
  // An empty value counts as missing for a number, whereas the string call above returns it as
  // empty.
  EXPECT_EQ(GetPrivateProfileInt("General Settings", "Empty", 7, kIni), 7u);
  EXPECT_EQ(GetPrivateProfileInt("General Settings", "Absent", 7, kIni), 7u);
  // A missing file or unmapped path gives the defaults.
  char buffer[16];
  EXPECT_EQ(GetPrivateProfileString("a", "b", "def", buffer, sizeof(buffer), "C:\\missing.ini"), 3u);
  EXPECT_STREQ(buffer, "def");
  EXPECT_EQ(GetPrivateProfileString("a", "b", "def", buffer, sizeof(buffer), "Q:\\x.ini"), 3u);
  EXPECT_EQ(GetPrivateProfileInt("a", "b", 9, "C:\\missing.ini"), 9u);
}

TEST(Profile, BufferRulesForValuesAndLists) {
  TempDrive drive;
  TempDrive::WriteHostFile(drive.Root() + "/qdset.ini", kSample);
  // A value: roomy, exact, one byte short, one byte.
  EXPECT_EQ(Get("Compression", "Quality", "", 3), "85");
  // Size 2 leaves one byte for text and one for the NUL, so `85` becomes `8`.
  EXPECT_EQ(Get("Compression", "Quality", "", 2), "8");
  EXPECT_EQ(Get("Compression", "Quality", "", 1), "");
  // A default is cut by the same rule as a stored value: size 4 keeps three bytes.
  EXPECT_EQ(Get("Compression", "Missing", "default", 4), "def");

  DWORD n;
  // The length is passed because the literal holds NULs: 16 + 1 + 11 + 1 for the names and their
  // ends, plus 1 for the closing NUL, makes 30. The count returned leaves out that last NUL, hence
  // 29.
  const std::string sections("General Settings\0Compression\0\0", 30);
  EXPECT_EQ(List(nullptr, nullptr, 31, n).substr(0, 30), sections);  // roomy
  EXPECT_EQ(n, 29u);
  EXPECT_EQ(List(nullptr, nullptr, 30, n).substr(0, 30), sections);  // exact
  EXPECT_EQ(n, 29u);
  // One byte short: 27 bytes of names fit before the two NULs, so `Compression` loses its last
  // letter.
  EXPECT_EQ(List(nullptr, nullptr, 29, n).substr(0, 29), std::string("General Settings\0Compressio\0\0", 29));
  EXPECT_EQ(n, 27u);  // size - 2 when cut
  EXPECT_EQ(List(nullptr, nullptr, 2, n).substr(0, 2), std::string("\0\0", 2));
  EXPECT_EQ(n, 0u);

  const std::string keys("BackupPath\0Quoted\0Single\0Empty\0Number\0\0", 39);
  EXPECT_EQ(List("GENERAL SETTINGS", nullptr, 64, n).substr(0, 39), keys);
  EXPECT_EQ(n, 38u);
  EXPECT_EQ(List("No Section", nullptr, 8, n).substr(0, 2), std::string("\0\0", 2));
  EXPECT_EQ(n, 0u);

  char section[64];
  DWORD got = GetPrivateProfileSection("compression", section, sizeof(section), kIni);
  // The count leaves out the final NUL, so one is added to compare both: 11 + 1 = 12 bytes.
  EXPECT_EQ(std::string(section, got + 1), std::string("Quality=85\0\0", 12));
  got = GetPrivateProfileSectionNames(section, sizeof(section), kIni);
  EXPECT_EQ(std::string(section, got + 1), sections);
}

TEST(Profile, WritesKeepTheRestOfTheFile) {
  TempDrive drive;
  TempDrive::WriteHostFile(drive.Root() + "/qdset.ini", kSample);
  // The key is found in spite of its case and keeps the spelling the file has; only its line is
  // rewritten, without the blanks around `=`.
  ASSERT_TRUE(WritePrivateProfileString("general SETTINGS", "backuppath", "D:\\New", kIni));
  // A new key goes after the last key of its section, ahead of the blank line that parts it from
  // the next one.
  ASSERT_TRUE(WritePrivateProfileString("General Settings", "Added", "1", kIni));
  ASSERT_TRUE(WritePrivateProfileString("Compression", "Quality", nullptr, kIni));
  // The sample ends without a blank line, so the one expected before `[New Section]` comes from
  // this write. The value stops at its line break.
  ASSERT_TRUE(WritePrivateProfileString("New Section", "Key", "line one\r\nline two", kIni));
  EXPECT_EQ(TempDrive::ReadHostFile(drive.Root() + "/qdset.ini"),
            "; product settings\r\n"
            "[General Settings]\r\n"
            "BackupPath=D:\\New\r\n"
            "Quoted=\"  spaced  \"\r\n"
            "Single='x'\r\n"
            "Empty=\r\n"
            "Number=  -42abc\r\n"
            "Added=1\r\n"
            "\r\n"
            "[Compression]\r\n"
            "\r\n"
            "[New Section]\r\n"
            "Key=line one\r\n");
  ASSERT_TRUE(WritePrivateProfileString("general settings", nullptr, nullptr, kIni));
  EXPECT_EQ(Get("General Settings", "Quoted"), "dflt");
  EXPECT_EQ(Get("New Section", "key"), "line one");
  // Searching backwards from position 0 tests for a prefix: the comment above the first header
  // stays, and the deleted section takes its trailing blank line with it.
  EXPECT_EQ(TempDrive::ReadHostFile(drive.Root() + "/qdset.ini").rfind("; product settings\r\n[Compression]", 0), 0u);

  // Whole sections.
  ASSERT_TRUE(WritePrivateProfileSection("Compression", "A=1\0B=2\0", kIni));
  EXPECT_EQ(Get("Compression", "B"), "2");
  ASSERT_TRUE(WritePrivateProfileSection("Compression", nullptr, kIni));
  EXPECT_EQ(Get("Compression", "A"), "dflt");
}

TEST(Profile, MissingFilesAndSectionsAreCreatedWithUnixLineEndsKept) {
  TempDrive drive;
  // The `..` step is resolved, so the file lands in the root. A file created from nothing gets
  // CRLF line ends.
  ASSERT_TRUE(WritePrivateProfileString("BACKUPINFO", "PATH", "C:\\", "C:\\Set\\..\\BackupInfo.ini"));
  EXPECT_EQ(TempDrive::ReadHostFile(drive.Root() + "/BackupInfo.ini"), "[BACKUPINFO]\r\nPATH=C:\\\r\n");
  // Deleting from a missing file creates nothing.
  EXPECT_TRUE(WritePrivateProfileString("S", "K", nullptr, "C:\\none.ini"));
  EXPECT_FALSE(std::filesystem::exists(drive.Root() + "/none.ini"));

  TempDrive::WriteHostFile(drive.Root() + "/unix.ini", "[a]\nk=v\n");
  ASSERT_TRUE(WritePrivateProfileString("a", "k2", "v2", "C:\\unix.ini"));
  EXPECT_EQ(TempDrive::ReadHostFile(drive.Root() + "/unix.ini"), "[a]\nk=v\nk2=v2\n");

  // Hidden and system survive the rename of every write.
  ASSERT_TRUE(SetFileAttributes("C:\\BackupInfo.ini", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  ASSERT_TRUE(WritePrivateProfileString("BACKUPINFO", "LABEL", "L1", "C:\\BackupInfo.ini"));
  EXPECT_EQ(GetFileAttributes("C:\\BackupInfo.ini"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);

  struct Case {
    const char* section;
    const char* key;
    const char* file;
    DWORD code;
  } refused[] = {
      {nullptr, "k", "C:\\x.ini", ERROR_INVALID_PARAMETER},
      {"a]b", "k", "C:\\x.ini", ERROR_INVALID_PARAMETER},
      {"a", "k=v", "C:\\x.ini", ERROR_INVALID_PARAMETER},
      {"a", "k\nx", "C:\\x.ini", ERROR_INVALID_PARAMETER},
      {"a", "k", "C:\\no dir\\x.ini", ERROR_PATH_NOT_FOUND},
      {"a", "k", "Q:\\x.ini", ERROR_PATH_NOT_FOUND},
      {"a", "k", "relative.ini", ERROR_PATH_NOT_FOUND},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.file);
    // A marker value, so that the code read afterwards must have been set by this very call.
    SetLastError(0xdeadbeef);
    EXPECT_FALSE(WritePrivateProfileString(c.section, c.key, "v", c.file));
    EXPECT_EQ(GetLastError(), c.code);
  }
  EXPECT_FALSE(std::filesystem::exists(drive.Root() + "/x.ini"));
}

TEST(Profile, AFileThatIsNotTextReadsAsDefaultsAndIsNotWritten) {
  TempDrive drive;
  // The first ten bytes are a valid section and key, so the default can only come from the four
  // binary bytes after them.
  const std::string binary("[a]\r\nk=v\r\n\0\x01\x02\xff", 14);
  TempDrive::WriteHostFile(drive.Root() + "/bin.ini", binary);
  char buffer[16];
  EXPECT_EQ(GetPrivateProfileString("a", "k", "d", buffer, sizeof(buffer), "C:\\bin.ini"), 1u);
  EXPECT_STREQ(buffer, "d");
  SetLastError(0);
  EXPECT_FALSE(WritePrivateProfileString("a", "k", "new", "C:\\bin.ini"));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_DATA);
  EXPECT_EQ(TempDrive::ReadHostFile(drive.Root() + "/bin.ini"), binary);
  // A directory or a read-only file is not written either.
  ASSERT_TRUE(CreateDirectory("C:\\dir.ini", nullptr));
  EXPECT_FALSE(WritePrivateProfileString("a", "k", "v", "C:\\dir.ini"));
  TempDrive::WriteHostFile(drive.Root() + "/ro.ini", "[a]\r\n");
  ASSERT_TRUE(SetFileAttributes("C:\\ro.ini", FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(WritePrivateProfileString("a", "k", "v", "C:\\ro.ini"));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
}

TEST(Profile, AFailedRenameLeavesTheOldFileWhole) {
  TempDrive drive;
  TempDrive::WriteHostFile(drive.Root() + "/qdset.ini", kSample);
  g_faults = 0;
  {
    auto fault = sys::OverrideRename(&RenameDiskFull);
    SetLastError(0);
    EXPECT_FALSE(WritePrivateProfileString("Compression", "Quality", "10", kIni));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_DISK_FULL);
  }
  // Without this count, a write that failed before reaching the rename could pass for the case
  // under test.
  EXPECT_EQ(g_faults.load(), 1) << "the disk-full rename never happened";
  EXPECT_EQ(TempDrive::ReadHostFile(drive.Root() + "/qdset.ini"), kSample);
  int entries = 0;
  for (auto& e : std::filesystem::directory_iterator(drive.Root())) {
    (void)e;
    ++entries;
  }
  // Only `qdset.ini` may remain, so the failed write has to remove its own temporary file.
  EXPECT_EQ(entries, 1) << "the temporary file was left behind";
}
