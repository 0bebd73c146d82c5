// The backup's size scan: CBackupScanDlg (template 1013) counts on a worker
// thread (ScanSourceTree) the bytes a backup of a folder tree will copy,
// while the host's thread shows the running total in KB.
//
// What is counted: every catalogued file (IsSupportFormat non-zero) at every
// depth that can be opened for reading, and the side files (annotation,
// voice note, data file) the catalogue serving the folder holds for it.
// Passed over: hidden and system entries (dot-names read hidden), names no
// Windows path holds, directory links, devices. A path beyond 520 bytes
// raises CLongFileException (code 5), which reports itself, and ends the
// scan with Cancel.
//
// Threads: the side files are read from the catalogue on the host's thread
// before the worker starts (CSideFileIndex); the worker touches no
// catalogue. The worker and the dialog share the cancel flag and the total
// (atomics); the list of paths met is the worker's until it has ended. The
// worker asks for a display update by a posted message that the dialog's
// thread serves, also while Cancel waits for the worker to end; at most one
// is pending, and one each 20 ms at most.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "platform/mfc/Afx.h"
#include "platform/mfc/WinThread.h"
#include "platform/ui/Dialog.h"

// The side files of the catalogued files of one tree, as bytes per file.
class CSideFileIndex {
 public:
  // Reads, on the calling thread, the catalogue that serves strRoot: the ids
  // of its files at and below strRoot and the sizes of the side files in its
  // Work\ANNODB, WAVEDB and DATDB directories. A catalogue that cannot be
  // read gives an empty index (logged).
  void Build(const CString& strRoot);
  // Bytes of the side files of the file strName in strFolder; 0 when none.
  // Any thread once built.
  ULONGLONG SideBytes(const CString& strFolder, const CString& strName) const;
  // The same for a walk: the folder's key, made once per folder, and a name
  // in it.
  std::string FolderKey(const CString& strFolder) const;
  ULONGLONG SideBytes(const std::string& strFolderKey, const std::string& strName) const;

 private:
  // folded "<folder>\<name>" -> bytes of that file's side files
  std::unordered_map<std::string, ULONGLONG> m_bytes;
};

// The number field's text: the total / 1024, as the unsigned decimal of its
// low 32 bits, with a comma before every group of three digits from the
// right (1,234,567).
CString FormatScanTotal(ULONGLONG ullTotal);

class CScanCheckPool;

class CBackupScanDlg : public CDialog {
 public:
  explicit CBackupScanDlg(const CString& strSource, CWnd* pParentWnd = nullptr);
  ~CBackupScanDlg() override;

  // Read once DoModal has returned.
  ULONGLONG GetTotal() const { return m_ullTotal.load(); }
  const CStringList& GetPaths() const { return m_listPaths; }
  // Any thread: what Cancel sets.
  void RequestCancel() { m_nCancel.store(1); }

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  // The worker's walk of one directory; FALSE when cancelled.
  BOOL ScanSourceTree(const CString& strDir);

 private:
  static UINT ThreadProc(LPVOID pParam);
  BOOL IsCancelled() const { return m_nCancel.load() != 0; }
  // Worker: asks the dialog's thread for a display update.
  void ShowTotal();
  // Dialog's thread: runs queued messages until the worker has ended.
  void WaitForWorker();

  CString m_strSource;
  CSideFileIndex m_sideFiles;
  std::atomic<ULONGLONG> m_ullTotal{0};
  std::atomic<LONG> m_nCancel{0};
  std::atomic<bool> m_bUpdatePosted{false};
  std::atomic<bool> m_bScanned{false};  // the worker ended with a complete scan
  CWinThread* m_pThread = nullptr;      // owned (not auto-deleted)
  bool m_bWaiting = false;              // the dialog's thread is in WaitForWorker
  CStringList m_listPaths;              // the worker's until it ended
  std::unordered_set<std::string> m_dirsMet;  // folded directory paths met; the worker's
  std::chrono::steady_clock::time_point m_lastShown{};  // the worker's last display request
  std::unique_ptr<CScanCheckPool> m_pChecks;  // the worker's, made on first need
};
