// Tests of OpenRegularFile and its users in this folder: what opens and
// what is refused (with which errno), that a FIFO, socket or device is
// never handed to open() at all, that a FIFO swapped in after the check
// is refused without blocking, the descriptor's flags, HeldRegularFile's
// name for the open file, and CreateFile, CopyFile and the profile reader
// on special files.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/win32/Files.h"
#include "platform/win32/Profile.h"
#include "platform/win32/RegularFile.h"
#include "platform/win32/Syscalls.inc"
#include "testsupport/NonRegularFiles.h"
#include "testsupport/TempDrive.h"

using qd::test::OpenRecorder;
using qd::test::SpecialFiles;
using qd::test::TempDrive;
using qd::test::WithinSeconds;
using qd::win32::OpenRegularFile;
namespace sys = qd::win32::sys;

namespace {

std::string g_swapped;           // the path whose stat claims a regular file
std::atomic<int> g_swapStats{0};  // how often that claim was made

// A FIFO put in the place of a regular file between the check and the
// open: stat still sees the file that was there.
int StatOfAFileSinceReplaced(const char* path, struct stat* st) {
  if (g_swapped == path) {
    ++g_swapStats;
    std::memset(st, 0, sizeof(*st));
    st->st_mode = S_IFREG | 0644;
    return 0;
  }
  return sys::DefaultStat()(path, st);
}

}  // namespace

TEST(RegularFile, OnlyARegularFileOpensAndNothingElseIsEverOpened) {
  TempDrive drive;
  const std::string dir = drive.Root();
  TempDrive::WriteHostFile(dir + "/a.jpg", "picture");
  ASSERT_EQ(::symlink("a.jpg", (dir + "/alias.jpg").c_str()), 0);
  ASSERT_EQ(::mkdir((dir + "/dir.jpg").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("gone.jpg", (dir + "/dangling.jpg").c_str()), 0);
  SpecialFiles specials(dir);

  struct Case {
    std::string name;
    int err;  // 0: opens
  };
  std::vector<Case> cases = {{"a.jpg", 0}, {"alias.jpg", 0}, {"dir.jpg", EISDIR}, {"missing.jpg", ENOENT},
                             {"dangling.jpg", ENOENT}};
  for (const std::string& name : specials.Names()) cases.push_back({name, ENXIO});

  OpenRecorder opens;
  WithinSeconds(20, "opening the special files", [&] {
    for (const Case& c : cases) {
      const std::string path = dir + "/" + c.name;
      for (int flags : {O_RDONLY, O_WRONLY, O_RDWR}) {
        errno = 0;
        const int fd = OpenRegularFile(path, flags);
        if (c.err == 0) {
          EXPECT_GE(fd, 0) << c.name << ": " << std::strerror(errno);
        } else {
          EXPECT_EQ(fd, -1) << c.name;
          EXPECT_EQ(errno, c.err) << c.name << ": " << std::strerror(errno);
        }
        if (fd >= 0) ::close(fd);
      }
      errno = 0;
      EXPECT_EQ(qd::win32::IsRegularHostFile(path.c_str()), c.err == 0) << c.name;
      if (c.err != 0) {
        EXPECT_EQ(errno, c.err) << c.name;
      }
    }
  });
  EXPECT_EQ(opens.FirstOpened(specials.Paths()), "") << "a special file was handed to open()";
  EXPECT_EQ(opens.FirstOpened({dir + "/a.jpg"}), dir + "/a.jpg") << "the recorder saw no open at all";
  if (!specials.HasDeviceNode()) std::printf("note: no device node (not root); the link to /dev/null stands in\n");
}

TEST(RegularFile, CreatesAMissingFileButNeverOpensASpecialOneToWrite) {
  TempDrive drive;
  SpecialFiles specials(drive.Root());
  const std::string fresh = drive.Root() + "/new.jpg";
  const int fd = OpenRegularFile(fresh, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  ::close(fd);
  struct stat st;
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));

  // A FIFO without a reader would hold a blocking O_WRONLY open for ever.
  WithinSeconds(20, "creating over special files", [&] {
    for (const SpecialFiles::Entry& e : specials.Entries()) {
      errno = 0;
      EXPECT_EQ(OpenRegularFile(e.strPath, O_WRONLY | O_CREAT | O_TRUNC, 0644), -1) << e.pszKind;
      EXPECT_EQ(errno, ENXIO) << e.pszKind;
    }
  });
  ASSERT_EQ(::lstat((drive.Root() + "/fifo.jpg").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO was replaced";
}

TEST(RegularFile, TheDescriptorIsBlockingAndCloseOnExec) {
  TempDrive drive;
  TempDrive::WriteHostFile(drive.Root() + "/a.txt", "x");
  for (int extra : {0, O_NONBLOCK}) {
    const int fd = OpenRegularFile(drive.Root() + "/a.txt", O_RDONLY | extra);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, extra) << "O_NONBLOCK is the caller's choice";
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    ::close(fd);
  }
}

TEST(RegularFile, AFifoSwappedInAfterTheCheckIsRefusedWithoutBlocking) {
  TempDrive drive;
  SpecialFiles specials(drive.Root());
  for (const char* name : {"fifo.jpg", "link-fifo.jpg", "sock.jpg", "null.jpg"}) {
    g_swapped = drive.Root() + "/" + name;
    g_swapStats = 0;
    auto fault = sys::OverrideStat(&StatOfAFileSinceReplaced);
    OpenRecorder opens;
    WithinSeconds(20, "opening a FIFO that stat called a file", [&] {
      for (int flags : {O_RDONLY, O_WRONLY}) {
        errno = 0;
        EXPECT_EQ(OpenRegularFile(g_swapped, flags), -1) << name;
        // A socket cannot be opened at all (ENXIO from open itself).
        EXPECT_EQ(errno, ENXIO) << name << ": " << std::strerror(errno);
      }
    });
    EXPECT_GT(g_swapStats.load(), 0) << name << ": the stat of a file since replaced never happened";
    EXPECT_EQ(opens.FirstOpened({g_swapped}), g_swapped) << name << ": the open after the check never happened";
  }
}

TEST(RegularFile, HeldFileNamesTheOpenFileWhateverBecomesOfItsName) {
  TempDrive drive;
  const std::string path = drive.Root() + "/doc.pdf";
  TempDrive::WriteHostFile(path, "the document");
  struct stat original;
  ASSERT_EQ(::stat(path.c_str(), &original), 0);
  qd::win32::HeldRegularFile held(path);
  ASSERT_TRUE(held.IsOpen());
  EXPECT_EQ(held.Path().rfind("/proc/self/fd/", 0), 0u) << held.Path();
  // The name now leads to a FIFO; the held name still reaches the file.
  ASSERT_EQ(::rename(path.c_str(), (path + ".old").c_str()), 0);
  ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
  struct stat now;
  ASSERT_EQ(::stat(held.Path().c_str(), &now), 0);
  EXPECT_EQ(now.st_ino, original.st_ino);
  EXPECT_EQ(TempDrive::ReadHostFile(held.Path()), "the document");

  qd::win32::HeldRegularFile fifo(path);
  EXPECT_FALSE(fifo.IsOpen());
  EXPECT_EQ(fifo.Path(), "");
}

TEST(RegularFile, WindowsCallsRefuseSpecialFilesWithTheirCodes) {
  TempDrive drive;
  SpecialFiles specials(drive.Root());
  ASSERT_TRUE(WritePrivateProfileString("S", "k", "v", "C:\\good.ini"));
  OpenRecorder opens;
  WithinSeconds(20, "Windows calls on special files", [&] {
    for (const SpecialFiles::Entry& e : specials.Entries()) {
      const std::string win = "C:\\" + e.strName;
      for (DWORD access : {GENERIC_READ, GENERIC_WRITE}) {
        SetLastError(0xdeadbeef);
        HANDLE h = CreateFile(win.c_str(), access, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        EXPECT_EQ(h, INVALID_HANDLE_VALUE) << e.pszKind;
        EXPECT_EQ(GetLastError(), (DWORD)ERROR_ACCESS_DENIED) << e.pszKind;
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
      }
      SetLastError(0xdeadbeef);
      EXPECT_FALSE(CopyFile(win.c_str(), "C:\\copy.jpg", FALSE)) << e.pszKind;
      EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER) << e.pszKind;
      // A profile at a special name is no text: defaults, never an error.
      char value[16] = "";
      EXPECT_EQ(GetPrivateProfileString("S", "k", "dflt", value, sizeof(value), win.c_str()), 4u) << e.pszKind;
      EXPECT_STREQ(value, "dflt") << e.pszKind;
    }
  });
  EXPECT_EQ(opens.FirstOpened(specials.Paths()), "");
  EXPECT_EQ(GetFileAttributes("C:\\copy.jpg"), INVALID_FILE_ATTRIBUTES);
  char value[16] = "";
  EXPECT_EQ(GetPrivateProfileString("S", "k", "dflt", value, sizeof(value), "C:\\good.ini"), 1u);
}
