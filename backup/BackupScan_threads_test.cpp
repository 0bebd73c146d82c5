// The size scan's two threads: the count shown rising while the worker
// runs, Cancel and closing the window while it is busy (the dialog waits for
// it while serving its display requests), and a scan left to finish.
#include "backup/BackupScan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "backup/BackupDialogs.h"
#include "catalogue/CatalogueTestFixture.h"
#include "platform/win32/Syscalls.h"

namespace {

// The scan's open-for-read check made slow, so that a user has the time to
// press Cancel however fast the disk answers.
int OpenatRefusingLocked(int dirfd, const char* path, int flags, mode_t mode) {
  if (std::string(path).find("locked") != std::string::npos) {
    errno = EACCES;
    return -1;
  }
  return openat(dirfd, path, flags, mode);
}

int SlowOpenat(int dirfd, const char* path, int flags, mode_t mode) {
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return openat(dirfd, path, flags, mode);
}

// Records every text the number field shows; after `nCancelAfter` displays
// of a non-zero count it posts `nEnd` (Cancel or WM_CLOSE) as a user would.
class CWatchedScan : public CBackupScanDlg {
 public:
  CWatchedScan(const CString& strSource, int nCancelAfter, UINT nEnd)
      : CBackupScanDlg(strSource), m_nCancelAfter(nCancelAfter), m_nEnd(nEnd) {}
  std::vector<CString> m_shown;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    const LRESULT r = CBackupScanDlg::WindowProc(message, wParam, lParam);
    CString strNow;
    GetDlgItemText(1023, strNow);
    if (m_shown.empty() || m_shown.back() != strNow) m_shown.push_back(strNow);
    if (m_nCancelAfter > 0 && strNow != "0" && --m_nCancelAfter == 0) {
      if (m_nEnd == WM_CLOSE) PostMessage(WM_CLOSE);
      else PostMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    }
    return r;
  }

 private:
  int m_nCancelAfter;
  UINT m_nEnd;
};

class BackupScanThreadsTest : public qd::test::CatalogueTest {
 protected:
  void SetUp() override {
    CatalogueTest::SetUp();
    if (HasFatalFailure()) return;
    // 60 folders of 50 files of 2 KB: 6,000 KB in all.
    for (int d = 0; d < 60; ++d)
      for (int f = 0; f < 50; ++f)
        Write(CString("C:\\Tree\\D") + std::to_string(d).c_str() + "\\f" + std::to_string(f).c_str() + ".tif",
              std::string(2048, 'x'));
  }
  static long long Number(const CString& strShown) {
    CString s = strShown;
    s.Remove(',');
    return std::stoll(s.str());
  }
};

TEST_F(BackupScanThreadsTest, TheCountRisesAndAScanLeftAloneEndsWithOK) {
  m_driver.QueueDialog(IDD_BACKUP_WAIT, {QDDialogAction::Wait()});
  CWatchedScan scan("C:\\Tree", 0, 0);
  EXPECT_EQ(IDOK, scan.DoModal());
  EXPECT_EQ(scan.GetTotal(), 3000ull * 2048);
  EXPECT_EQ(scan.GetPaths().GetCount(), 60 + 3000);
  ASSERT_FALSE(scan.m_shown.empty());
  // The last total stands in the field when the dialog ends.
  CString strEnd;
  scan.GetDlgItemText(1023, strEnd);
  EXPECT_EQ(strEnd, "6,000");
  scan.m_shown.push_back(strEnd);
  for (size_t i = 1; i < scan.m_shown.size(); ++i)
    EXPECT_LE(Number(scan.m_shown[i - 1]), Number(scan.m_shown[i])) << "the count went down";
}

TEST_F(BackupScanThreadsTest, CancelAndCloseWaitForTheWorker) {
  qd::win32::ScopedSyscall slow("openat", reinterpret_cast<qd::win32::SyscallPtr>(&SlowOpenat));
  for (UINT nEnd : {(UINT)IDCANCEL, (UINT)WM_CLOSE}) {
    m_driver.QueueDialog(IDD_BACKUP_WAIT, {QDDialogAction::Wait()});
    CWatchedScan scan("C:\\Tree", 2, nEnd);
    EXPECT_EQ(IDCANCEL, scan.DoModal()) << nEnd;
    // The dialog ended only after the worker: what it counted no longer
    // moves.
    const ULONGLONG ullAtEnd = scan.GetTotal();
    EXPECT_LE(ullAtEnd, 3000ull * 2048);
    EXPECT_EQ(scan.GetTotal(), ullAtEnd);
  }
  // Cancel pressed at once, before any count.
  m_driver.QueueDialog(IDD_BACKUP_WAIT, {QDDialogAction::Press(IDCANCEL)});
  CBackupScanDlg scan("C:\\Tree");
  EXPECT_EQ(IDCANCEL, scan.DoModal());
}

// What the scan counts, in a folder large enough for its checks to run on
// several threads and in a small one: only readable catalogued files that
// are neither hidden nor system, a file link by its content, nothing under
// a hidden folder or behind a directory link, no FIFO.
TEST_F(BackupScanThreadsTest, OnlyReadableVisibleCataloguedFilesCount) {
  for (const char* pszDir : {"C:\\Mixed\\Big", "C:\\Mixed"}) {
    const CString strDir = pszDir;
    for (int f = 0; f < 40; ++f) Write(strDir + "\\n" + std::to_string(f).c_str() + ".tif", std::string(100, 'n'));
    Write(strDir + "\\locked.tif", std::string(7, 'l'));
    Write(strDir + "\\sys.tif", std::string(5, 's'));
    Write(strDir + "\\.dot.tif", std::string(3, 'd'));
    Write(strDir + "\\notes.qqz", std::string(11, 't'));
    ASSERT_TRUE(SetFileAttributes(strDir + "\\sys.tif", FILE_ATTRIBUTE_SYSTEM));
    ASSERT_EQ(::symlink(Host(strDir + "\\n0.tif").c_str(), Host(strDir + "\\alias.tif").c_str()), 0);
    ASSERT_EQ(::mkfifo(Host(strDir + "\\pipe.tif").c_str(), 0644), 0);
  }
  Write("C:\\Mixed\\Hidden\\h.tif", std::string(13, 'h'));
  ASSERT_TRUE(SetFileAttributes("C:\\Mixed\\Hidden", FILE_ATTRIBUTE_HIDDEN));
  ASSERT_EQ(::symlink(Host("C:\\Tree\\D0").c_str(), Host("C:\\Mixed\\Linked").c_str()), 0);
  qd::win32::ScopedSyscall refuse("openat", reinterpret_cast<qd::win32::SyscallPtr>(&OpenatRefusingLocked));
  m_driver.QueueDialog(IDD_BACKUP_WAIT, {QDDialogAction::Wait()});
  CBackupScanDlg scan("C:\\Mixed");
  EXPECT_EQ(IDOK, scan.DoModal());
  // Per folder: 40 files and the link to one of them.
  EXPECT_EQ(scan.GetTotal(), 2ull * 41 * 100);
  EXPECT_EQ(scan.GetPaths().GetCount(), 1 + 2 * 41);  // Big, and the files
  EXPECT_EQ(scan.GetPaths().GetHead(), "C:\\Mixed\\alias.tif");
}

}  // namespace
