// QDDB_BackUp and the build of a backup set (see BackupOperation.h).
//
// QDDB_BackUp: the Backup Setting dialog, the size scan, the space check,
// then the build. The build, relative to the set root:
//   0. the place is made ready: a set staged for a disc and left from an
//      earlier burn is removed (refused while Kilnset still holds it); an
//      existing set to be overwritten loses its BackupInfo.ini and every
//      link in it first, so that a broken rebuild never passes for complete
//      and nothing is written through a link;
//   1. SourceFiles (CopyBackupTree) - a stop shows "IDS_BACKUP_NAME_TOO_LONG",
//      or "IDS_ERR_BACKUP_STOPPED" once for a cause every later copy shares;
//   2. AttributeFiles (SaveOrLoadAttributes) - "IDS_ERR_SAVE_ATTRIBUTE";
//   3. DBfiles, DBfiles\Work and its WAVEDB, DATDB, ANNODB;
//   4. the catalogue copy with the record and the marks (QDDB_CopyDataToDB)
//      - a copy that failed shows "IDS_ERR_SAVE_CATALOGUE" and the set is not
//      completed; a read-only source catalogue still gives the copy, without
//      record and marks, after one "IDS_ERROR_READLY";
//   5. BackupInfo.ini;
//   6. on disc, the hand-over to Kilnset.
#include "backup/BackupOperation.h"

#include <cstdio>

#include "backup/BackupAttributes.h"
#include "backup/BackupCopy.h"
#include "backup/BackupDialogs.h"
#include "backup/BackupPassword.h"
#include "backup/BackupScan.h"
#include "backup/DiscRecorder.h"
#include "catalogue/DBManager.h"
#include "catalogue/DBManagerRegistry.h"
#include "catalogue/QDDB.h"
#include "foundation/ADOException.h"
#include "platform/mfc/WaitCursor.h"
#include "platform/mfc/WinThread.h"
#include "platform/mfc/Wnd.h"
#include "platform/qdcommon/QDCommon.h"
#include "platform/win32/Win32.h"

namespace {

constexpr char kInfoFile[] = "BackupInfo.ini";
constexpr char kSection[] = "BACKUPINFO";
constexpr int kCatalogueCopyMode = 1;

void Log(const CString& strText, DWORD dwError = 0) { WriteLog("", 0, strText, dwError); }

// A message of the language file with up to two texts in its %s.
void Tell(LPCTSTR lpszKey, const CString& strFirst = CString(), const CString& strSecond = CString(),
          UINT nType = MB_OK | MB_ICONWARNING) {
  CString strText;
  strText.Format(LoadStringFromFile("QDDB", lpszKey), (LPCTSTR)strFirst, (LPCTSTR)strSecond);
  QDAfxMessageBox(strText, nType);
}

CString Join(const CString& strDir, const CString& strName) {
  if (!strDir.IsEmpty() && strDir.Right(1) == "\\") return strDir + strName;
  return strDir + "\\" + strName;
}

BOOL IsLinkAttr(DWORD dw) { return dw != INVALID_FILE_ATTRIBUTES && (dw & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

// Removes a link as a link; what it leads to is not touched.
BOOL RemoveLink(const CString& strPath) {
  if (DeleteFile(strPath)) return TRUE;
  return DelWholeDir(strPath, 0);
}

// Every link below an existing set directory is removed, so that the
// rebuild writes only into the set itself.
BOOL RemoveLinksIn(const CString& strDir) {
  WIN32_FIND_DATA fd;
  HANDLE hFind = FindFirstFile(strDir + "\\*.*", &fd);
  if (hFind == INVALID_HANDLE_VALUE) return TRUE;
  BOOL bOK = TRUE;
  do {
    const CString strName = fd.cFileName;
    if (strName == "." || strName == "..") continue;
    const CString strPath = strDir + "\\" + strName;
    if (IsLinkAttr(fd.dwFileAttributes)) {
      if (!RemoveLink(strPath)) bOK = FALSE;
    } else if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      if (!RemoveLinksIn(strPath)) bOK = FALSE;
    }
  } while (FindNextFile(hFind, &fd));
  FindClose(hFind);
  return bOK;
}

// Step 0: the set root made ready; FALSE (message shown) when it cannot be.
BOOL PrepareSetRoot(const CBackupJob& job) {
  const CString& strRoot = job.m_strSetRoot;
  if (IsSymbolicLinkPath(strRoot) && !RemoveLink(strRoot)) {
    Tell("IDS_BACKUP_REMOVE_FAILED", strRoot, LastErrorText());
    return FALSE;
  }
  const DWORD dw = GetFileAttributes(strRoot);
  if (dw == INVALID_FILE_ATTRIBUTES) return TRUE;
  if (job.m_nOnDisc) {
    if (IsSetBeingBurnt(strRoot)) {
      Tell("IDS_ERR_BURN_BUSY", job.m_strSetName);
      return FALSE;
    }
    // A set staged for an earlier disc: the new one must not burn a mix.
    if (!DelWholeDir(strRoot, 0)) {
      Tell("IDS_BACKUP_REMOVE_FAILED", strRoot, LastErrorText());
      return FALSE;
    }
    return TRUE;
  }
  if ((dw & FILE_ATTRIBUTE_DIRECTORY) == 0) return TRUE;  // the copy reports a file standing there
  // A set the user did not agree to overwrite stays as it is: the copy
  // tells of each file it would have replaced.
  if (!GetBackupOverwrite()) return TRUE;
  const CString strInfo = Join(strRoot, kInfoFile);
  if (GetFileAttributes(strInfo) != INVALID_FILE_ATTRIBUTES) {
    SetFileAttributes(strInfo, FILE_ATTRIBUTE_NORMAL);
    if (!DeleteFile(strInfo) && GetFileAttributes(strInfo) != INVALID_FILE_ATTRIBUTES) {
      Tell("IDS_BACKUP_REMOVE_FAILED", strInfo, LastErrorText());
      return FALSE;
    }
  }
  if (!RemoveLinksIn(strRoot)) {
    Tell("IDS_BACKUP_REMOVE_FAILED", strRoot, LastErrorText());
    return FALSE;
  }
  return TRUE;
}

// Step 4. FALSE when the set's catalogue did not get the tree's data.
BOOL CopyCatalogue(const CBackupJob& job) {
  CString strRoot = job.m_strSource;
  CString strDBDir = Join(job.m_strSetRoot, "DBfiles");
  CString strSourceDB = _GetDBPath(strRoot);
  CString strLabel = job.m_strLabel;
  CString strName = job.m_strSetName;
  CDBManager* pManager = GetDBManagerByPath(strRoot, FALSE);
  // A catalogue that cannot be written takes neither the record nor the
  // marks; the set still gets its copy of the rows.
  const BOOL bReadOnly = pManager != NULL && pManager->m_bReadOnly;
  if (bReadOnly) {
    Log("Read-only source catalogue: no record, no marks : BuildBackupSet()");
    QDAfxMessageBox(LoadStringFromFile("QDDB", "IDS_ERROR_READLY"), MB_OK | MB_ICONWARNING);
    strLabel.Empty();
  }
  try {
    return QDDB_CopyDataToDB(strRoot, strDBDir, strSourceDB, bReadOnly ? 0 : kCatalogueCopyMode, strLabel,
                             strName);
  } catch (CADOException* e) {
    if (e->GetErrorCode() == CADOException::kReadOnly && !bReadOnly) {
      // Read-only found only while marking: one message, then the copy
      // without record and marks.
      e->ReportError();
      e->Delete();
      CString strNoLabel;
      try {
        return QDDB_CopyDataToDB(strRoot, strDBDir, strSourceDB, 0, strNoLabel, strName);
      } catch (CException* e2) {
        e2->Delete();
        return FALSE;
      }
    }
    e->ReportError();
    e->Delete();
    return FALSE;
  }
}

CString MemoOnOneLine(const CString& strMemo) {
  CString strLine = strMemo;
  strLine.Replace("\r\n", " ");
  strLine.Replace('\r', ' ');
  strLine.Replace('\n', ' ');
  return strLine;
}

}  // namespace

void ChooseSetRoot(CBackupJob& job) {
  if (job.m_nOnDisc) {
    CString strStaging;
    GetQDFilePath(5, strStaging);
    job.m_strSetRoot = Join(strStaging, job.m_strSetName);
  } else {
    job.m_strSetRoot = Join(job.m_strDestDir, job.m_strSetName);
  }
}

BOOL IsSetBeingBurnt(const CString& strSetRoot) {
  const CString strInfo = Join(strSetRoot, kInfoFile);
  HANDLE h = CreateFile(strInfo, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                        OPEN_EXISTING, 0, NULL);
  if (h == INVALID_HANDLE_VALUE) return FALSE;
  BOOL bBusy = FALSE;
  if (LockFile(h, 0, 0, 1, 0)) UnlockFile(h, 0, 0, 1, 0);
  else bBusy = GetLastError() == ERROR_LOCK_VIOLATION;
  CloseHandle(h);
  return bBusy;
}

BOOL WriteBackupInfoFile(const CBackupJob& job) {
  const CString strFile = Join(job.m_strSetRoot, kInfoFile);
  CString strVerifier;
  if (job.m_nPasswordSet) {
    strVerifier = MakeBackupPasswordVerifier(job.m_strPassword);
    if (strVerifier.IsEmpty()) {
      Log("The password verifier cannot be made : WriteBackupInfoFile()");
      return FALSE;
    }
  }
  CString strTotal;
  strTotal.Format("%llu", (unsigned long long)job.m_ullTotalSize);
  const CString strMemo = MemoOnOneLine(job.m_strMemo);
  struct Key {
    LPCTSTR lpszKey;
    LPCTSTR lpszValue;
  } keys[] = {
      {"PATH", job.m_strSource},  {"LABEL", job.m_strLabel},          {"TotalSize", strTotal},
      {"bSetPswd", job.m_nPasswordSet ? "1" : "0"}, {"PassWord", strVerifier}, {"Memo", strMemo},
  };
  BOOL bFirst = TRUE;
  for (const Key& key : keys) {
    if (!WritePrivateProfileString(kSection, key.lpszKey, key.lpszValue, strFile)) {
      Log("BackupInfo.ini cannot be written: " + strFile + " : WriteBackupInfoFile()", GetLastError());
      return FALSE;
    }
    if (bFirst) SetFileAttributes(strFile, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    bFirst = FALSE;
  }
  return TRUE;
}

BOOL BurnBackupSet(const CBackupJob& job) {
  CString strStaging;
  if (!GetQDFilePath(5, strStaging)) return FALSE;
  DelLastBackslash(strStaging);
  const CString strList = strStaging + "\\List.ini";
  // A list left by a crashed burn would add its sets to this disc.
  SetFileAttributes(strList, FILE_ATTRIBUTE_NORMAL);
  DeleteFile(strList);
  const CString strLetter = job.m_strDestDir.Left(1);
  if (!WritePrivateProfileString("Param", "ItemCount", "1", strList) ||
      !WritePrivateProfileString("Param", "1", job.m_strSetRoot, strList) ||
      !WritePrivateProfileString("DEVICE", "Recorder", strLetter, strList)) {
    Log("List.ini cannot be written: " + strList + " : BurnBackupSet()", GetLastError());
    return FALSE;
  }
  const CString strProgram = GetCurrentPath() + "Kilnset.exe";
  CString strParams;
  // A list path with a blank would split into two arguments.
  strParams.Format(strList.FindOneOf(" \t") >= 0 ? "/DC /S /F=\"%s\"" : "/DC /S /F=%s", (LPCTSTR)strList);
  if (GetWindowsVersion() >= 9) {
    SHELLEXECUTEINFO sei = {};
    sei.cbSize = sizeof sei;
    sei.fMask = SEE_MASK_DEFAULT;
    CWnd* pMain = AfxGetMainWnd();
    sei.hwnd = pMain != NULL ? pMain->GetSafeHwnd() : NULL;
    sei.lpVerb = "runas";
    sei.lpFile = strProgram;
    sei.lpParameters = strParams;
    sei.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteEx(&sei)) {
      std::printf("Error: ShellExecuteEx failed 0x%x\n", (unsigned)GetLastError());
      std::fflush(stdout);
      return FALSE;
    }
    return TRUE;
  }
  return QDCreateProcess(strProgram, strParams, 0);
}

BOOL BuildBackupSet(CBackupJob& job) {
  if (!PrepareSetRoot(job)) return FALSE;
  const CString& strRoot = job.m_strSetRoot;

  CBackupCopyResult copied;
  if (!CopyBackupTree(job.m_strSource, Join(strRoot, "SourceFiles"), kCopyBackup, &copied)) {
    if (copied.bStopped) Tell("IDS_ERR_BACKUP_STOPPED", copied.strStopPath, SystemErrorText(copied.dwStopError));
    else Tell("IDS_BACKUP_NAME_TOO_LONG", copied.strStopPath);
    return FALSE;
  }
  if (!SaveOrLoadAttributes(job.m_strSource, Join(strRoot, "AttributeFiles"), TRUE)) {
    Tell("IDS_ERR_SAVE_ATTRIBUTE", strRoot);
    return FALSE;
  }
  const CString strDB = Join(strRoot, "DBfiles");
  for (const CString& strDir : {strDB, strDB + "\\Work", strDB + "\\Work\\WAVEDB", strDB + "\\Work\\DATDB",
                                strDB + "\\Work\\ANNODB"})
    CreateDirectory(strDir, NULL);
  if (!CopyCatalogue(job)) {
    Tell("IDS_ERR_SAVE_CATALOGUE", strRoot);
    return FALSE;
  }
  if (!WriteBackupInfoFile(job)) {
    Tell("IDS_ERR_SAVE_BACKUPINFO", Join(strRoot, kInfoFile), LastErrorText());
    return FALSE;
  }
  if (job.m_nOnDisc) BurnBackupSet(job);
  return TRUE;
}

extern "C" QDDB_API int QDDB_BackUp(CString& strFolderPath) {
  try {
    if (strFolderPath.IsEmpty()) return 0;
    CString strFolder = strFolderPath;
    DelLastBackslash(strFolder);
    const CString strAsked = strFolder.GetLength() == 2 ? strFolder + "\\" : strFolder;
    if (!_IsPathExist(strAsked, 0)) {
      Tell("IDS_ERROR_PATH_NOT_EXIST", strFolder);
      return 0;
    }
    CWnd* pMain = AfxGetMainWnd();
    CBackupSettingDlg setting(strFolder, pMain);
    if (setting.DoModal() != IDOK) return 0;
    CString strSource = setting.m_strSourcePath;
    if (strSource.GetLength() > 3) DelLastBackslash(strSource);

    ULONGLONG ullTotal = 0;
    {
      CBackupScanDlg scan(strSource, pMain);
      if (scan.DoModal() != IDOK) return 0;
      ullTotal = scan.GetTotal();
    }
    CWaitCursor wait;
    if (strSource.GetLength() == 2) strSource += "\\";

    CBackupJob job;
    job.m_nPasswordSet = setting.m_bPassword && !setting.m_strPassword.IsEmpty() ? 1 : 0;
    job.m_strPassword = setting.m_strPassword;
    job.m_ullTotalSize = ullTotal;
    job.m_strDestDir = setting.m_strDestPath;
    job.m_strSource = strSource;
    job.m_strSetName = setting.m_strSetName;
    job.m_strMemo = setting.m_strMemo;
    job.m_strLabel = setting.m_strLabel;
    job.m_nOnDisc = IsDiscRecorderPath(Join(job.m_strDestDir, job.m_strSetName)) ? 1 : 0;
    ChooseSetRoot(job);
    // A set staged for a disc lies in the product's burn directory, which a
    // drive root or the product's tree being backed up holds: the copy would
    // walk into the set it writes.
    if (IsPathWithin(job.m_strSetRoot, strSource)) {
      Tell("IDS_BACKUP_INSAMEFOLDER");
      return 0;
    }
    if (!QDDB_CheckSize(job.m_strSetRoot, &ullTotal, FALSE)) return 0;
    SetBackupOverwrite(setting.m_bOverwrite);
    if (BuildBackupSet(job)) Tell("IDS_BACKUP_COMPLETE", CString(), CString(), MB_OK | MB_ICONINFORMATION);
  } catch (CException* e) {
    e->ReportError();
    e->Delete();
  } catch (...) {
    Log("An unexpected error ended the backup : QDDB_BackUp()");
  }
  return 0;
}
