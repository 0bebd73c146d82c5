// Tests of the private-file calls: the user's cache directory from the
// settings; the careful read against each kind of file a user's session
// can leave behind (a link, a FIFO, a directory, another user's file, a
// huge file, a file that breaks off); private directories; the replacing
// write (mode, links at the target name, no file left after a fault);
// removal; listing rights; read-only file systems. Faults are injected
// through the host-call table and counted.
#include "platform/win32/PrivateFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>

#include "platform/win32/EnvSettings.h"
#include "platform/win32/LastError.h"
#include "platform/win32/Syscalls.inc"
#include "testsupport/ReadOnlyPath.h"
#include "testsupport/TempDrive.h"

using namespace qd::win32;
using qd::test::TempDrive;
namespace fs = std::filesystem;

namespace {

std::atomic<int> g_faults{0};

// Asks the default function for the real user id, since sys::Geteuid() would lead back here while
// the override is in force. With a real id of 1000 this gives 1001, so files the test has just
// made look like someone else's.
uid_t OtherUser() {
  ++g_faults;
  return sys::DefaultGeteuid()() + 1;
}
// The counter is never reset: even calls deliver up to 3 bytes, odd calls fail. A use must
// therefore make an even number of reads, or the next use on the same thread starts with the
// failure.
ssize_t ReadBreaksOff(int fd, void* buf, size_t n) {
  // The first call gives some bytes, the next fails as a lost device would.
  static thread_local int calls = 0;
  if (calls++ % 2 == 0) return sys::DefaultRead()(fd, buf, n < 3 ? n : 3);
  ++g_faults;
  errno = EIO;
  return -1;
}
// ENOSPC is not EINTR, so the write loop of ReplacePrivateFile gives up at the first call instead
// of trying again.
ssize_t WriteDiskFull(int, const void*, size_t) {
  ++g_faults;
  errno = ENOSPC;
  return -1;
}
// Strikes after the new file is completely written and closed, which makes it the last step of
// ReplacePrivateFile that can fail.
int RenameFails(const char*, const char*) {
  ++g_faults;
  errno = EACCES;
  return -1;
}
int AccessDenied(const char*, int) {
  ++g_faults;
  errno = EACCES;
  return -1;
}

// The names in a directory.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // Directory iteration has no defined order; sorting lets the result be compared with a literal
  // list.
  std::sort(names.begin(), names.end());
  return names;
}

// Gives each test a cache directory on the host side, beneath the base directory of its own
// TempDrive. The tests pass these host paths straight to the calls, without the drive map. Some
// compare the complete listing of Dir(), so nothing else may be put there in SetUp.
class PrivateFilesTest : public ::testing::Test {
 protected:
  std::string Dir() const { return m_drive.Base() + "/cache"; }
  std::string Path(const std::string& name) const { return Dir() + "/" + name; }
  void SetUp() override { fs::create_directories(Dir()); }
  TempDrive m_drive;
};

TEST_F(PrivateFilesTest, CacheDirectoryComesFromTheSettings) {
  const std::optional<std::string> savedCache = GetEnvSetting("XDG_CACHE_HOME");
  const std::optional<std::string> savedHome = GetEnvSetting("HOME");
  struct Case {
    std::optional<std::string> cache, home;
    std::string expected;
  } cases[] = {
      {"/srv/cache", "/home/u", "/srv/cache"},
      {"/srv/cache//", "/home/u", "/srv/cache"},
      {"relative/cache", "/home/u", "/home/u/.cache"},  // a relative value is ignored, as the standard says
      {"", "/home/u/", "/home/u/.cache"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cache.value_or("(none)"));
    SetEnvSettingOverride("XDG_CACHE_HOME", c.cache);
    SetEnvSettingOverride("HOME", c.home);
    // EXPECT rather than ASSERT: a failed case must not leave the test before the two settings are
    // put back below.
    EXPECT_EQ(c.expected, UserCacheDirectory());
  }
  SetEnvSettingOverride("XDG_CACHE_HOME", savedCache);
  SetEnvSettingOverride("HOME", savedHome);
}

TEST_F(PrivateFilesTest, FileStatusGivesWholeSecondsSizeAndKind) {
  TempDrive::WriteHostFile(Path("a.jpg"), "12345");
  // The fraction of .75 tells cutting off from rounding: rounded, the time would be 1714979290.
  const struct timespec times[2] = {{1714979289, 750000000}, {1714979289, 750000000}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, Path("a.jpg").c_str(), times, 0));
  HostFileStatus st;
  ASSERT_TRUE(GetHostFileStatus(Path("a.jpg"), st));
  EXPECT_EQ(1714979289, st.nModified);
  EXPECT_EQ(5u, st.nSize);
  EXPECT_TRUE(st.bRegular);
  // The same struct is used again, so bRegular has to be overwritten from true to false.
  ASSERT_TRUE(GetHostFileStatus(Dir(), st));
  EXPECT_FALSE(st.bRegular);
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(GetHostFileStatus(Path("gone.jpg"), st));
  EXPECT_EQ((DWORD)ERROR_FILE_NOT_FOUND, GetLastError());
}

TEST_F(PrivateFilesTest, ReadRefusesEveryFileItMustNotTrust) {
  TempDrive::WriteHostFile(Path("good"), "contents");
  TempDrive::WriteHostFile(Path("target"), "secret");
  // The target is a regular file of this user and within the size limit, so the link itself is the
  // only ground for refusing it.
  fs::create_symlink(Path("target"), Path("link"));
  // Nobody opens the other end. Without O_NONBLOCK in ReadPrivateFile the open would wait for a
  // writer and the test would hang.
  ASSERT_EQ(0, mkfifo(Path("fifo").c_str(), 0600));
  fs::create_directory(Path("dir"));
  TempDrive::WriteHostFile(Path("big"), std::string(1001, 'x'));
  struct Case {
    const char* name;
    PrivateRead expected;
  } cases[] = {
      {"good", PrivateRead::kRead},       {"gone", PrivateRead::kMissing},
      {"link", PrivateRead::kLink},       {"fifo", PrivateRead::kNotRegular},
      {"dir", PrivateRead::kNotRegular},  {"big", PrivateRead::kTooLarge},
      {"good/below", PrivateRead::kMissing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts with two bytes in it, so an empty result shows that the call cleared the vector.
    std::vector<uint8_t> out = {9, 9};
    EXPECT_EQ(c.expected, ReadPrivateFile(Path(c.name), 1000, out)) << PrivateReadText(c.expected);
    if (c.expected == PrivateRead::kRead) {
      EXPECT_EQ("contents", std::string(out.begin(), out.end()));
    } else {
      EXPECT_TRUE(out.empty());
    }
  }
  // Exactly at the bound is still read.
  std::vector<uint8_t> out;
  EXPECT_EQ(PrivateRead::kRead, ReadPrivateFile(Path("big"), 1001, out));
  EXPECT_EQ(1001u, out.size());
}

TEST_F(PrivateFilesTest, FileOfAnotherUserIsRefused) {
  TempDrive::WriteHostFile(Path("theirs"), "contents");
  std::vector<uint8_t> out;
  g_faults = 0;
  {
    // The override lasts as long as this named object, hence the inner block: the checks after it
    // run with the real function again.
    auto other = sys::OverrideGeteuid(&OtherUser);
    EXPECT_EQ(PrivateRead::kOtherOwner, ReadPrivateFile(Path("theirs"), 1000, out));
  }
  EXPECT_GT(g_faults.load(), 0) << "the other user was never asked for";
  EXPECT_TRUE(out.empty());
  // A real file of another user, where this process may make one.
  if (geteuid() == 0) {
    // Only a privileged process may give a file away. Root can still open the file, so the refusal
    // comes from comparing owners and not from a failed open.
    ASSERT_EQ(0, chown(Path("theirs").c_str(), 65534, 65534));
    EXPECT_EQ(PrivateRead::kOtherOwner, ReadPrivateFile(Path("theirs"), 1000, out));
  }
}

TEST_F(PrivateFilesTest, ReadThatBreaksOffGivesNothing) {
  TempDrive::WriteHostFile(Path("f"), "0123456789");
  std::vector<uint8_t> out;
  g_faults = 0;
  {
    auto fault = sys::OverrideRead(&ReadBreaksOff);
    // Of the 10 bytes the first read gives 3; the second asks for the other 7 and gets EIO. The
    // loop stops with 3 of 10, the probe for an extra byte is skipped, and the 3 bytes are
    // discarded.
    EXPECT_EQ(PrivateRead::kUnreadable, ReadPrivateFile(Path("f"), 1000, out));
  }
  EXPECT_EQ(1, g_faults.load()) << "the read never broke off";
  EXPECT_TRUE(out.empty());
}

TEST_F(PrivateFilesTest, DirectoriesAreMadePrivateAndMustBeTheUsers) {
  const std::string deep = Dir() + "/thumbnails/normal";
  ASSERT_TRUE(CreatePrivateDirectory(deep));
  for (const std::string& d : {Dir() + "/thumbnails", deep})
    EXPECT_EQ(fs::perms::owner_all, fs::status(d).permissions()) << d;
  EXPECT_TRUE(CreatePrivateDirectory(deep + "/")) << "an existing directory is fine";
  fs::create_directory_symlink(deep, Dir() + "/linked");
  EXPECT_TRUE(CreatePrivateDirectory(Dir() + "/linked")) << "a link to the user's directory is fine";

  TempDrive::WriteHostFile(Path("file"), "x");
  SetLastError(0xdeadbeef);
  // Stat succeeds on the file, so the loop over the parents passes it; the final check for a
  // directory refuses it.
  EXPECT_FALSE(CreatePrivateDirectory(Path("file")));
  EXPECT_EQ((DWORD)ERROR_ACCESS_DENIED, GetLastError());
  SetLastError(0xdeadbeef);
  // Here stat fails with ENOTDIR rather than ENOENT, so the loop returns before any mkdir. The
  // test asks only that some error code was set.
  EXPECT_FALSE(CreatePrivateDirectory(Path("file") + "/below"));
  EXPECT_NE(0xdeadbeefu, GetLastError());
  EXPECT_FALSE(CreatePrivateDirectory("relative/dir"));
  g_faults = 0;
  {
    auto other = sys::OverrideGeteuid(&OtherUser);
    // The directory exists already, so nothing is created and only the final owner check can
    // refuse it.
    EXPECT_FALSE(CreatePrivateDirectory(deep)) << "a directory of another user";
  }
  EXPECT_GT(g_faults.load(), 0);
}

TEST_F(PrivateFilesTest, ReplaceWritesAPrivateFileAndNeverThroughALink) {
  const mode_t saved = umask(0);  // the mode must not depend on the umask
  ASSERT_TRUE(ReplacePrivateFile(Path("entry.png"), "new", 3));
  umask(saved);
  EXPECT_EQ("new", TempDrive::ReadHostFile(Path("entry.png")));
  EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write, fs::status(Path("entry.png")).permissions());
  ASSERT_TRUE(ReplacePrivateFile(Path("entry.png"), "newer", 5));
  EXPECT_EQ("newer", TempDrive::ReadHostFile(Path("entry.png")));
  // A null pointer is accepted only together with zero bytes; the write loop is then skipped and
  // an empty file is renamed into place.
  ASSERT_TRUE(ReplacePrivateFile(Path("empty.png"), nullptr, 0));
  EXPECT_EQ(0u, fs::file_size(Path("empty.png")));

  // A link planted at the name is replaced itself; what it points to stays.
  TempDrive::WriteHostFile(Path("victim"), "precious");
  fs::create_symlink(Path("victim"), Path("planted.png"));
  // Rename replaces the directory entry at the target name and does not follow a link there.
  ASSERT_TRUE(ReplacePrivateFile(Path("planted.png"), "mine", 4));
  EXPECT_FALSE(fs::is_symlink(Path("planted.png")));
  EXPECT_EQ("mine", TempDrive::ReadHostFile(Path("planted.png")));
  EXPECT_EQ("precious", TempDrive::ReadHostFile(Path("victim")));
  // Temporary names carry a random part, so the whole listing is compared instead of looking for
  // one name.
  EXPECT_EQ((std::vector<std::string>{"empty.png", "entry.png", "planted.png", "victim"}), Names(Dir()))
      << "no temporary file is left";
}

TEST_F(PrivateFilesTest, FailedReplaceLeavesTheOldFileAndNoTemporaryOne) {
  TempDrive::WriteHostFile(Path("entry.png"), "old");
  struct Fault {
    const char* name;
    // A function rather than a ready override, so that each fault is in force only within its own
    // turn of the loop.
    ScopedSyscall (*inject)();
    DWORD code;
  } faults[] = {
      {"disk full", [] { return sys::OverrideWrite(&WriteDiskFull); }, (DWORD)ERROR_DISK_FULL},
      {"rename refused", [] { return sys::OverrideRename(&RenameFails); }, (DWORD)ERROR_ACCESS_DENIED},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.name);
    g_faults = 0;
    SetLastError(0xdeadbeef);
    {
      ScopedSyscall fault = f.inject();
      EXPECT_FALSE(ReplacePrivateFile(Path("entry.png"), "new", 3));
    }
    // The cleanup unlinks the temporary file before the code is set, so this also shows that the
    // error of the failed step is the one reported.
    EXPECT_EQ(f.code, GetLastError());
    EXPECT_EQ(1, g_faults.load()) << "the fault never happened";
    EXPECT_EQ("old", TempDrive::ReadHostFile(Path("entry.png")));
    EXPECT_EQ((std::vector<std::string>{"entry.png"}), Names(Dir()));
  }
  SetLastError(0xdeadbeef);
  // Open fails with ENOENT, which ends the attempts at once, and ReplacePrivateFile reports it as
  // a missing path rather than a missing file.
  EXPECT_FALSE(ReplacePrivateFile(Path("missing-dir") + "/entry.png", "x", 1));
  EXPECT_EQ((DWORD)ERROR_PATH_NOT_FOUND, GetLastError());
}

TEST_F(PrivateFilesTest, RemoveListingAndReadOnlyFileSystems) {
  TempDrive::WriteHostFile(Path("f"), "x");
  EXPECT_TRUE(RemoveHostFile(Path("f")));
  EXPECT_FALSE(fs::exists(Path("f")));
  EXPECT_TRUE(RemoveHostFile(Path("f"))) << "a file that is not there is gone";
  fs::create_directory(Path("d"));
  EXPECT_FALSE(RemoveHostFile(Path("d")));
  EXPECT_TRUE(fs::exists(Path("d")));

  EXPECT_TRUE(CanListHostDirectory(Dir()));
  EXPECT_FALSE(CanListHostDirectory(Path("missing")));
  g_faults = 0;
  {
    auto denied = sys::OverrideAccess(&AccessDenied);
    EXPECT_FALSE(CanListHostDirectory(Dir()));
  }
  EXPECT_EQ(1, g_faults.load());
  // Root is granted read access whatever the permission bits say, so this check means something
  // only for other users.
  if (geteuid() != 0) {
    fs::permissions(Path("d"), fs::perms::owner_write | fs::perms::owner_exec, fs::perm_options::replace);
    EXPECT_FALSE(CanListHostDirectory(Path("d"))) << "search without read is no listing";
    // Gives the rights back, so that the directory can be listed again by whatever uses or removes
    // it later.
    fs::permissions(Path("d"), fs::perms::owner_all, fs::perm_options::replace);
  }

  EXPECT_FALSE(IsOnReadOnlyFileSystem(Dir()));
  EXPECT_FALSE(IsOnReadOnlyFileSystem(Path("missing")));
  qd::test::ReadOnlyPath ro(Path("d"));
  // GTEST_SKIP leaves the test at once, so checks that do not need a read-only mount belong above
  // this line.
  if (!ro.Ready()) GTEST_SKIP() << ro.Reason();
  if (!ro.ByMount()) GTEST_SKIP() << "only the permission bits make it read-only here; the file system is writable";
  EXPECT_TRUE(IsOnReadOnlyFileSystem(Path("d")));
}

}  // namespace
