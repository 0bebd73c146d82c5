// Tests of file attributes: round trips through the owner's write bit and
// user.DOSATTRIB, names that read hidden, both Samba forms of the attribute,
// and a file system without extended attributes (made so through the
// syscall table).
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>

#include "platform/win32/Files.h"
#include "platform/win32/Syscalls.inc"
#include "testsupport/TempDrive.h"

using qd::test::TempDrive;
namespace sys = qd::win32::sys;

namespace {
// Counts the calls of all four fakes below, so that a test can tell that its fault was really
// reached and did not pass through the real syscall.
std::atomic<int> g_unsupported{0};
ssize_t GetxattrUnsupported(const char*, const char*, void*, size_t) {
  ++g_unsupported;
  errno = ENOTSUP;
  return -1;
}
// EOPNOTSUPP here and ENOTSUP in the other two: the code under test has to take either as a
// missing feature.
int SetxattrUnsupported(const char*, const char*, const void*, size_t, int) {
  ++g_unsupported;
  errno = EOPNOTSUPP;
  return -1;
}
// Reached when no hidden, system or archive bit is left to store, as the attribute is then removed
// instead of written.
int RemovexattrUnsupported(const char*, const char*) {
  ++g_unsupported;
  errno = ENOTSUP;
  return -1;
}
// EACCES is not among the errors taken as a missing feature, so WriteDosAttributes must report it.
int SetxattrDenied(const char*, const char*, const void*, size_t, int) {
  ++g_unsupported;
  errno = EACCES;
  return -1;
}
}  // namespace

TEST(FileAttributes, RoundTripsOfEveryKeptBit) {
  TempDrive drive;
  TempDrive::WriteHostFile(drive.Root() + "/file.mdb", "x");
  const DWORD cases[] = {
      FILE_ATTRIBUTE_NORMAL,
      FILE_ATTRIBUTE_READONLY,
      FILE_ATTRIBUTE_HIDDEN,
      FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM,
      FILE_ATTRIBUTE_ARCHIVE,
      FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE,
      FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM,  // back from read-only: the xattr write needs the mode lifted
      FILE_ATTRIBUTE_NORMAL,
  };
  for (DWORD attributes : cases) {
    SCOPED_TRACE(attributes);
    // Set through an upper-case name and read through a lower-case one, so both spellings must
    // resolve to the one host file.
    ASSERT_TRUE(SetFileAttributes("C:\\FILE.MDB", attributes));
    EXPECT_EQ(GetFileAttributes("C:\\file.mdb"), attributes);
  }
  // Bits that cannot be kept are ignored, and NORMAL alone clears the rest.
  ASSERT_TRUE(SetFileAttributes("C:\\file.mdb", FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_TEMPORARY));
  EXPECT_EQ(GetFileAttributes("C:\\file.mdb"), FILE_ATTRIBUTE_SYSTEM);

  // The stored form is Samba's hex string.
  ASSERT_TRUE(SetFileAttributes("C:\\file.mdb", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
  char value[32] = {0};
  // Reads the host file directly, past the layer, to check the stored bytes: hidden 0x02 and
  // archive 0x20 make "0x22". The comparison covers all n bytes, so a stored NUL would fail it.
  ssize_t n = getxattr((drive.Root() + "/file.mdb").c_str(), "user.DOSATTRIB", value, sizeof(value));
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(value, (size_t)n), "0x22");
}

TEST(FileAttributes, DirectoriesDotNamesAndMissingFiles) {
  TempDrive drive;
  TempDrive::WriteHostFile(drive.Root() + "/.hidden", "x");
  ASSERT_TRUE(CreateDirectory("C:\\Work", nullptr));
  EXPECT_EQ(GetFileAttributes("C:\\work"), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributes("C:\\"), FILE_ATTRIBUTE_DIRECTORY);
  // Nothing was stored for this file; the bit comes from the leading dot alone.
  EXPECT_EQ(GetFileAttributes("C:\\.hidden"), FILE_ATTRIBUTE_HIDDEN);
  ASSERT_TRUE(SetFileAttributes("C:\\Work", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY));
  // Read-only is not applied to a directory, which stays writable.
  EXPECT_EQ(GetFileAttributes("C:\\Work"), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  TempDrive::WriteHostFile(drive.Root() + "/Work/inside.txt", "still writable");
  EXPECT_NE(GetFileAttributes("C:\\Work\\inside.txt"), INVALID_FILE_ATTRIBUTES);

  SetLastError(0);
  // A missing last component gives ERROR_FILE_NOT_FOUND, a missing directory on the way to it
  // ERROR_PATH_NOT_FOUND.
  EXPECT_EQ(GetFileAttributes("C:\\missing.txt"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(GetFileAttributes("C:\\missing\\x.txt"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(SetFileAttributes("C:\\missing.txt", FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
}

TEST(FileAttributes, WithoutExtendedAttributesTheBitsReadClearWithoutError) {
  TempDrive drive;
  TempDrive::WriteHostFile(drive.Root() + "/file.mdb", "x");
  g_unsupported = 0;
  {
    // The returned objects are kept in locals so that the faults last for the whole inner block.
    auto get = sys::OverrideGetxattr(&GetxattrUnsupported);
    auto set = sys::OverrideSetxattr(&SetxattrUnsupported);
    auto remove = sys::OverrideRemovexattr(&RemovexattrUnsupported);
    EXPECT_TRUE(SetFileAttributes("C:\\file.mdb", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    EXPECT_EQ(GetFileAttributes("C:\\file.mdb"), FILE_ATTRIBUTE_NORMAL);
    EXPECT_TRUE(SetFileAttributes("C:\\file.mdb", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    // Read-only survives because it lives in the file mode; hidden needed the extended attribute
    // and is dropped without an error.
    EXPECT_EQ(GetFileAttributes("C:\\file.mdb"), FILE_ATTRIBUTE_READONLY);
    // With no bits to store this goes through the removal, which must also count as success, and
    // it gives the owner's write permission back.
    EXPECT_TRUE(SetFileAttributes("C:\\file.mdb", FILE_ATTRIBUTE_NORMAL));
  }
  // Each of the five calls above makes an extended attribute call, so a lower count means that a
  // fake was bypassed.
  EXPECT_GE(g_unsupported.load(), 4) << "the missing-xattr fault never happened";
  EXPECT_EQ(GetFileAttributes("C:\\file.mdb"), FILE_ATTRIBUTE_NORMAL);

  // A real refusal, unlike a missing feature, is an error.
  g_unsupported = 0;
  auto denied = sys::OverrideSetxattr(&SetxattrDenied);
  EXPECT_FALSE(SetFileAttributes("C:\\file.mdb", FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED);
  // One call exactly: the refused write is not tried again.
  EXPECT_EQ(g_unsupported.load(), 1) << "the permission fault never happened";
}

TEST(FileAttributes, BothSambaFormsAreRead) {
  using qd::win32::ParseDosAttrib;
  // NDR blob: empty hex string, pad, version, level, pad to 8, then the info.
  const unsigned char v5[] = {0, 0, 5, 0, 5, 0, 0, 0, 0x11, 0, 0, 0, 0x26, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
  // Version and level end at byte 6 and the info starts at byte 8. Version 1 has the attributes
  // first, so they are read there as 0x02; in `v5` the valid flags come first and the attributes,
  // 0x26, follow at byte 12.
  const unsigned char v1[] = {0, 0, 1, 0, 1, 0, 0, 0, 0x02, 0, 0, 0, 0, 0, 0, 0};
  // The valid flags are 0x10, with bit 0 clear, so the 0x26 behind them must not be believed.
  const unsigned char v4NoAttrib[] = {0, 0, 4, 0, 4, 0, 0, 0, 0x10, 0, 0, 0, 0x26, 0, 0, 0};
  // The info starts at byte 8 and the attributes would end at byte 16, but the value has only 10
  // bytes.
  const unsigned char truncated[] = {0, 0, 5, 0, 5, 0, 0, 0, 0x11, 0};
  // Long enough and otherwise well formed, but version 5 and level 4 disagree.
  const unsigned char badLevel[] = {0, 0, 5, 0, 4, 0, 0, 0, 0x11, 0, 0, 0, 0x26, 0, 0, 0};
  struct Case {
    const void* data;
    // Given apart from the data because some values hold NULs; "0x22" with size 4 leaves out the
    // literal's own terminator.
    size_t size;
    bool ok;
    DWORD attributes;
  } cases[] = {
      {"0x22", 4, true, 0x22},
      {"0x6\0", 4, true, 0x6},
      {"0X20", 4, true, 0x20},
      {"0x26\0\0\5\0\5\0", 10, true, 0x26},  // hex string leading a blob
      {v5, sizeof(v5), true, 0x26},
      {v1, sizeof(v1), true, 0x2},
      {v4NoAttrib, sizeof(v4NoAttrib), false, 0},
      {truncated, sizeof(truncated), false, 0},
      {badLevel, sizeof(badLevel), false, 0},
      {"junk", 4, false, 0},
      {"0x", 2, false, 0},
      {"0xzz", 4, false, 0},
  };
  for (const Case& c : cases) {
    // A marker that none of the accepted cases expects, so a parser that returns true without
    // storing a value is caught.
    DWORD attributes = 0xdead;
    EXPECT_EQ(ParseDosAttrib(c.data, c.size, attributes), c.ok);
    if (c.ok) {
      EXPECT_EQ(attributes, c.attributes);
    }
  }
  // Read from a file, a blob written by Samba gives its bits.
  TempDrive drive;
  TempDrive::WriteHostFile(drive.Root() + "/samba.doc", "x");
  ASSERT_EQ(setxattr((drive.Root() + "/samba.doc").c_str(), "user.DOSATTRIB", v5, sizeof(v5), 0), 0);
  // 0x26 is archive 0x20, system 0x04 and hidden 0x02.
  EXPECT_EQ(GetFileAttributes("C:\\samba.doc"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
}
