// CopyBackupTree (see BackupCopy.h): one directory at a time, with a set of
// the folded target names of that directory, so two source names equal
// ignoring case never meet at one target.
#include "backup/BackupCopy.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "backup/BackupAttributes.h"
#include "platform/base/CaseFold.h"
#include "platform/qdcommon/QDCommon.h"
#include "platform/win32/Win32.h"

namespace {

BOOL g_bOverwrite = FALSE;  // host's thread

constexpr char kWhere[] = " : CopyBackupTree()";
constexpr char kBakExt[] = ".bak";

// A directory's files are copied by a few threads: the copy of many small
// files waits on the file system more than it computes, and the waits
// overlap. One more thread is worth starting for every kFilesPerThread.
constexpr size_t kCopyThreads = 4;
constexpr size_t kFilesPerThread = 16;
// A file of a batch that was not begun, because an earlier one met a
// cause every later copy shares.
constexpr DWORD kNotBegun = ~(DWORD)0;

// Names a restore never writes: each would plant a catalogue or a cache in
// the restored folder.
constexpr const char* kCatalogueNames[] = {"QD70.mdb", "QD70.bak", "QD70_bak.mdb", "QD75Wrapper.mdb",
                                           "Thumbnail.mdb", "Thumbnail.bak"};

void Log(LPCTSTR pszWhat, const CString& strPath, DWORD dwError = 0) {
  CString strLine;
  strLine.Format("%s %s%s", pszWhat, (LPCTSTR)strPath, kWhere);
  WriteLog("", 0, strLine, dwError);
}

BOOL IsLinked(DWORD dw) { return (dw & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

BOOL IsCatalogueName(const CString& strName) {
  for (const char* psz : kCatalogueNames)
    if (qd::EqualFolded((LPCTSTR)strName, psz)) return TRUE;
  return FALSE;
}

// A failure every later copy into the same tree would meet too.
BOOL IsSharedCause(DWORD dwError, const CString& strTargetDir) {
  switch (dwError) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_WRITE_PROTECT:
    case ERROR_NOT_READY:
      return TRUE;
    default:
      break;
  }
  // The volume (or the directory being filled) went away.
  const DWORD dw = GetFileAttributes(strTargetDir);
  return dw == INVALID_FILE_ATTRIBUTES || (dw & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

class CTreeCopy {
 public:
  CTreeCopy(int nDirection, CBackupCopyResult& result) : m_nDirection(nDirection), m_result(result) {}

  BOOL Copy(const CString& strSource, const CString& strTarget) {
    if (!MakeTargetDirectory(strTarget)) return FALSE;
    if (m_nDirection == kCopyBackup) TellUnlistedNames(strSource);

    std::unordered_set<std::string> taken;  // folded target names made in this directory
    WIN32_FIND_DATA fd;
    HANDLE hFind = FindFirstFile(strSource + "\\*.*", &fd);
    if (hFind == INVALID_HANDLE_VALUE) {
      const DWORD dwError = GetLastError();
      if (dwError == ERROR_FILE_NOT_FOUND || dwError == ERROR_NO_MORE_FILES) return TRUE;  // empty
      // The directory cannot be read (gone, denied): its content cannot be
      // told apart from none, so it counts as a file not copied.
      Log("Source directory cannot be read:", strSource, dwError);
      m_result.listFailed.AddTail(strSource);
      if (m_nDirection == kCopyBackup) TellFile(strSource, SystemErrorText(dwError));
      return TRUE;
    }
    BOOL bOK = TRUE;
    std::vector<FileJob> batch;
    do {
      const CString strName = fd.cFileName;
      if (strName == "." || strName == "..") continue;
      const CString strPath = strSource + "\\" + strName;
      if (!_IsValidFileName(strName)) {
        Refuse(strPath, "IDS_BACKUP_CAUSE_NAME");
        continue;
      }
      const DWORD dw = fd.dwFileAttributes;
      if (dw & FILE_ATTRIBUTE_DIRECTORY) {
        // A directory link is not entered: a link back up the tree would
        // walk until the path limit, and one elsewhere would copy what is
        // not in the folder.
        if (IsLinked(dw)) {
          if (m_nDirection == kCopyRestore) m_result.listRefused.AddTail(strPath);
          continue;
        }
        const CString strSubTarget = strTarget + "\\" + strName;
        if (strSubTarget.GetLength() > kBackupMaxPath) {
          bOK = TooLong(strSubTarget);
          break;
        }
        if (!taken.insert(qd::FoldCase((LPCTSTR)strName)).second) {
          Refuse(strPath, "IDS_BACKUP_CAUSE_CASE");
          continue;
        }
        // The files met before the folder are copied before it, so a walk
        // that ends inside it has copied what it would have one by one.
        if (!CopyBatch(batch, strTarget) || !Copy(strPath, strSubTarget)) {
          bOK = FALSE;
          break;
        }
        continue;
      }
      if (strPath.GetLength() > kBackupMaxPath) {
        bOK = TooLong(strPath);
        break;
      }
      CString strTargetName;
      if (!TargetName(strName, dw, strPath, strTargetName)) continue;
      const CString strTargetPath = strTarget + "\\" + strTargetName;
      if (strTargetPath.GetLength() > kBackupMaxPath) {
        bOK = TooLong(strTargetPath);
        break;
      }
      if (!taken.insert(qd::FoldCase((LPCTSTR)strTargetName)).second) {
        Refuse(strPath, "IDS_BACKUP_CAUSE_CASE");
        continue;
      }
      batch.push_back({strPath, strTargetPath});
    } while (FindNextFile(hFind, &fd));
    FindClose(hFind);
    // What was met before an end is copied still, as it was one by one.
    if (!CopyBatch(batch, strTarget)) bOK = FALSE;
    return bOK;
  }

 private:
  // The name a file takes in the target; FALSE when it is passed over.
  BOOL TargetName(const CString& strName, DWORD dw, const CString& strPath, CString& strTargetName) {
    if (m_nDirection == kCopyBackup) {
      if (IsSupportFormat(strName) == 0) return FALSE;
      strTargetName = strName + kBakExt;
      return TRUE;
    }
    // Restore: what a backup wrote, and only that.
    if (IsLinked(dw) || (dw & FILE_ATTRIBUTE_DEVICE) != 0 || strName.GetLength() <= 4 ||
        !qd::EqualFolded((LPCTSTR)strName.Right(4), kBakExt)) {
      m_result.listRefused.AddTail(strPath);
      return FALSE;
    }
    strTargetName = strName.Left(strName.GetLength() - 4);
    if (!_IsValidFileName(strTargetName) || IsCatalogueName(strTargetName)) {
      m_result.listRefused.AddTail(strPath);
      return FALSE;
    }
    return TRUE;
  }

  struct FileJob {
    CString strPath;
    CString strTargetPath;
  };

  // One file's copy; 0, or the system error it failed with. Runs on any
  // of the batch's threads: it touches nothing of the walk's.
  DWORD CopyOne(const FileJob& job) const {
    const BOOL bBackup = m_nDirection == kCopyBackup;
    // Never onto an existing file in a restore; in a backup only with the
    // flag, and a link there is replaced as a link, not written through.
    const BOOL bFailIfExists = bBackup ? !g_bOverwrite : TRUE;
    if (!bFailIfExists && IsSymbolicLinkPath(job.strTargetPath)) DeleteFile(job.strTargetPath);
    if (!CopyFile(job.strPath, job.strTargetPath, bFailIfExists)) {
      const DWORD dwError = GetLastError();
      return dwError != 0 ? dwError : ERROR_GEN_FAILURE;
    }
    if (!bBackup) SetFileAttributes(job.strTargetPath, FILE_ATTRIBUTE_NORMAL);
    return 0;
  }

  // The batch's files into strTargetDir, by a few threads; then, on this
  // thread and in the walk's order, each outcome is counted, logged and
  // told as one by one. FALSE only for a stop: a failure every later copy
  // shares (a full disk), after which no further file is begun. The batch
  // is emptied.
  BOOL CopyBatch(std::vector<FileJob>& batch, const CString& strTargetDir) {
    if (batch.empty()) return TRUE;
    std::vector<DWORD> outcome(batch.size(), kNotBegun);
    std::atomic<size_t> next{0};
    std::atomic<bool> stopped{false};
    auto work = [&] {
      for (size_t i; !stopped && (i = next++) < batch.size();) {
        outcome[i] = CopyOne(batch[i]);
        if (outcome[i] != 0 && IsSharedCause(outcome[i], strTargetDir)) stopped = true;
      }
    };
    const size_t nThreads = std::min<size_t>({kCopyThreads, std::max(1u, std::thread::hardware_concurrency()),
                                              std::max<size_t>(1, batch.size() / kFilesPerThread)});
    std::vector<std::thread> threads;
    for (size_t t = 1; t < nThreads; ++t) threads.emplace_back(work);
    work();
    for (std::thread& thread : threads) thread.join();
    BOOL bOK = TRUE;
    for (size_t i = 0; i < batch.size(); ++i) {
      const DWORD dwError = outcome[i];
      if (dwError == 0) {
        ++m_result.nCopied;
        continue;
      }
      if (dwError == kNotBegun || !bOK) continue;
      Log("File cannot be copied:", batch[i].strPath, dwError);
      if (IsSharedCause(dwError, strTargetDir)) {
        bOK = Stop(batch[i].strTargetPath, dwError);
        continue;
      }
      m_result.listFailed.AddTail(batch[i].strPath);
      if (m_nDirection == kCopyBackup) TellFile(batch[i].strPath, SystemErrorText(dwError));
    }
    batch.clear();
    return bOK;
  }

  BOOL MakeTargetDirectory(const CString& strTarget) {
    // A link where a directory of the set should be (an earlier set made of
    // links) is removed; the copy never writes through it.
    if (IsSymbolicLinkPath(strTarget) && !DeleteFile(strTarget) && !RemoveDirectory(strTarget)) {
      Log("Link in the target cannot be removed:", strTarget, GetLastError());
      return TooLong(strTarget);
    }
    const DWORD dw = GetFileAttributes(strTarget);
    if (dw != INVALID_FILE_ATTRIBUTES && (dw & FILE_ATTRIBUTE_DIRECTORY) != 0) return TRUE;
    if (!MakeFullDirPath(strTarget) || IsSymbolicLinkPath(strTarget)) {
      const DWORD dwError = GetLastError();
      Log("Target directory cannot be made:", strTarget, dwError);
      if (dwError == ERROR_DISK_FULL || dwError == ERROR_WRITE_PROTECT) return Stop(strTarget, dwError);
      return TooLong(strTarget);
    }
    return TRUE;
  }

  // Names FindFirstFile never lists (a backslash, a control character):
  // the user hears that each stays out.
  void TellUnlistedNames(const CString& strSource) {
    std::vector<std::string> names;
    if (!qd::win32::ListUnlistedNames(strSource, names)) return;
    for (const std::string& name : names) Refuse(strSource + "\\" + name.c_str(), "IDS_BACKUP_CAUSE_NAME");
  }

  void Refuse(const CString& strPath, LPCTSTR lpszCauseKey) {
    Log("Passed over:", strPath);
    m_result.listRefused.AddTail(strPath);
    if (m_nDirection == kCopyBackup) TellFile(strPath, LoadStringFromFile("QDDB", lpszCauseKey));
  }

  static void TellFile(const CString& strPath, const CString& strCause) {
    CString strText;
    strText.Format(LoadStringFromFile("QDDB", "IDS_BACKUP_NAME_INVALID"), (LPCTSTR)strPath, (LPCTSTR)strCause);
    QDAfxMessageBox(strText, MB_OK | MB_ICONWARNING);
  }

  BOOL TooLong(const CString& strPath) {
    Log("Path too long (or not made):", strPath);
    m_result.bTooLong = TRUE;
    m_result.strStopPath = strPath;
    return FALSE;
  }

  BOOL Stop(const CString& strPath, DWORD dwError) {
    m_result.bStopped = TRUE;
    m_result.strStopPath = strPath;
    m_result.dwStopError = dwError;
    return FALSE;
  }

  const int m_nDirection;
  CBackupCopyResult& m_result;
};

}  // namespace

void SetBackupOverwrite(BOOL bOverwrite) { g_bOverwrite = bOverwrite ? TRUE : FALSE; }
BOOL GetBackupOverwrite() { return g_bOverwrite; }

CString SystemErrorText(DWORD dwError) {
  char szText[512] = {0};
  FormatMessage(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL, dwError, 0, szText, sizeof szText,
                NULL);
  CString strText = szText;
  strText.TrimRight("\r\n");
  return strText;
}

BOOL CopyBackupTree(const CString& strSource, const CString& strTarget, int nDirection,
                    CBackupCopyResult* pResult) {
  CBackupCopyResult local;
  CBackupCopyResult& result = pResult != NULL ? *pResult : local;
  if (strSource.IsEmpty() || strTarget.IsEmpty()) return FALSE;
  CString strFrom = strSource;
  CString strTo = strTarget;
  // A drive root keeps its backslash elsewhere; here the walk joins names.
  DelLastBackslash(strFrom);
  DelLastBackslash(strTo);
  const int nDir = nDirection == kCopyBackup ? kCopyBackup : kCopyRestore;
  CTreeCopy copy(nDir, result);
  if (!copy.Copy(strFrom, strTo)) return FALSE;
  return nDir == kCopyBackup || result.listFailed.IsEmpty();
}
