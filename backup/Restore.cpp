// QDDB_Restore and the check of a backup set (see Restore.h).
#include "backup/Restore.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "backup/BackupAttributes.h"
#include "backup/BackupDialogs.h"
#include "backup/BackupPassword.h"
#include "backup/BackupCopy.h"
#include "backup/WorkCatalogue.h"
#include "backup/Wrapper.h"
#include "catalogue/DBManager.h"
#include "catalogue/DBManagerRegistry.h"
#include "catalogue/LibraryEntry.h"
#include "catalogue/QDDB.h"
#include "fileops/CopyCutCatalogueData.h"
#include "foundation/ADOException.h"
#include "foundation/db/SafeCopy.h"
#include "platform/mfc/WaitCursor.h"
#include "platform/qdcommon/QDCommon.h"
#include "platform/ui/UiDriver.h"
#include "platform/win32/Files.h"
#include "platform/win32/Profile.h"

namespace qd::backup {

namespace {

constexpr char kSection[] = "QDDB";
constexpr char kInfoSection[] = "BACKUPINFO";
constexpr char kCatalogueName[] = "QD70.mdb";
// A description file is a few lines; anything far larger is no set's.
constexpr long long kMaxInfoBytes = 1 << 20;
// Read with room to spare, so that a value longer than a path buffer is
// seen as too long rather than cut into something that looks usable.
constexpr DWORD kValueBuffer = 2 * kBackupMaxPath + 2;
constexpr int kPasswordTries = 3;
// The tables a set's catalogue must have when the template cannot be read.
const char* const kCatalogueTables[] = {"folder_info", "file_info", nullptr};
// A file row whose name holds a directory or drive part would reach a path
// outside its folder; such rows are not imported.
constexpr char kDropPathRows[] =
    "DELETE FROM file_info WHERE instr(file_name, '\\') > 0 OR instr(file_name, '/') > 0 "
    "OR instr(file_name, ':') > 0 OR file_name IN ('', '.', '..');";

CString Text(LPCTSTR lpszKey) { return LoadStringFromFile(kSection, lpszKey, lpszKey); }
void Say(LPCTSTR lpszKey) { QDAfxMessageBox(Text(lpszKey), MB_OK | MB_ICONEXCLAMATION); }

void Log(const CString& strLine) { WriteLog("", 0, strLine + " : QDDB_Restore()", 0); }

CString Join(const CString& strDir, const CString& strName) {
  CString str = strDir;
  if (!str.IsEmpty() && str[str.GetLength() - 1] != '\\') str += "\\";
  return str + strName;
}

CString WithoutTrailingBackslashes(CString str) {
  while (!str.IsEmpty() && (str[str.GetLength() - 1] == '\\' || str[str.GetLength() - 1] == '/'))
    str = str.Left(str.GetLength() - 1);
  return str;
}

bool IsDriveRoot(const CString& str) {
  return str.GetLength() == 2 && std::isalpha((unsigned char)str[0]) && str[1] == ':';
}

// The parts of a path between backslashes, from index nFrom.
std::vector<CString> PartsOf(const CString& strPath, int nFrom) {
  std::vector<CString> parts;
  CString strPart;
  for (int i = nFrom; i < strPath.GetLength(); ++i) {
    if (strPath[i] == '\\') {
      parts.push_back(strPart);
      strPart.Empty();
    } else {
      strPart += strPath[i];
    }
  }
  parts.push_back(strPart);
  return parts;
}

BOOL IsSymbolicLinkOrMissing(const CString& strPath, BOOL bDirectory) {
  const std::string strHost = HostPathOf(strPath);
  struct stat st;
  if (strHost.empty() || lstat(strHost.c_str(), &st) != 0) return TRUE;
  return bDirectory ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode);
}

long long HostFileSize(const CString& strPath) {
  struct stat st;
  const std::string strHost = HostPathOf(strPath);
  return !strHost.empty() && lstat(strHost.c_str(), &st) == 0 ? (long long)st.st_size : -1;
}

CString ReadValue(const CString& strFile, LPCTSTR lpszKey) {
  std::vector<char> buf(kValueBuffer, '\0');
  GetPrivateProfileString(kInfoSection, lpszKey, "", buf.data(), kValueBuffer, strFile);
  return CString(buf.data());
}

// An unsigned 64-bit decimal number; FALSE for anything else.
BOOL ParseSize(const CString& strValue, ULONGLONG& ullSize) {
  ullSize = 0;
  if (strValue.IsEmpty() || strValue.GetLength() > 20) return FALSE;
  for (int i = 0; i < strValue.GetLength(); ++i) {
    const char c = strValue[i];
    if (c < '0' || c > '9') return FALSE;
    const ULONGLONG ullDigit = (ULONGLONG)(c - '0');
    if (ullSize > (~0ULL - ullDigit) / 10) return FALSE;
    ullSize = ullSize * 10 + ullDigit;
  }
  return TRUE;
}

// The product's own directories a restore target must not hold: the data
// directory with the open catalogue, the disc staging directory, and the
// temporary directory with the restore's work copy.
std::vector<CString> ProductDirectories() {
  std::vector<CString> dirs;
  for (int nKind : {0, 5}) {
    CString strDir;
    if (GetQDFilePath(nKind, strDir)) dirs.push_back(WithoutTrailingBackslashes(strDir));
  }
  const CString strTemp = WithoutTrailingBackslashes(TempDirectory(""));
  if (!strTemp.IsEmpty()) dirs.push_back(strTemp);
  return dirs;
}

// Why the target may not be restored into, or empty.
CString RefusedTarget(const CString& strTarget, const CString& strSetDir) {
  if (IsPathWithin(strSetDir, strTarget)) return "it holds the backup set";
  if (IsPathWithin(strTarget, strSetDir)) return "it lies inside the backup set";
  for (const CString& strDir : ProductDirectories())
    if (IsPathWithin(strDir, strTarget)) return "it holds the product directory " + strDir;
  return CString();
}

// The password prompt, at most three times. TRUE when an entry matched.
BOOL AskPassword(const CString& strVerifier) {
  for (int nTry = 1; nTry <= kPasswordTries; ++nTry) {
    CRestorePasswordDlg dlg;
    if (dlg.DoModal() != IDOK) {
      Say("IDS_WRITE_PASSORD_CANCLE");
      return FALSE;
    }
    if (CheckBackupPassword(strVerifier, dlg.m_strPassword)) return TRUE;
  }
  Say("IDS_RESTORE_FAILED");
  return FALSE;
}

// Removes what stands at the target (a tree, a file or a link, which goes
// as a link). TRUE when nothing is left there.
BOOL RemoveTarget(const CString& strTarget) {
  const std::string strHost = HostPathOf(strTarget);
  struct stat st;
  if (strHost.empty()) return FALSE;
  if (lstat(strHost.c_str(), &st) != 0) return TRUE;
  if (S_ISDIR(st.st_mode)) DelWholeDir(strTarget);
  else unlink(strHost.c_str());
  return lstat(strHost.c_str(), &st) != 0;
}

// A work directory of this call under the temporary directory.
CString NewWorkDirectoryName() {
  static std::atomic<unsigned> s_nCalls{0};
  CString strName;
  strName.Format("QDRestore-%d-%u", (int)getpid(), ++s_nCalls);
  return TempDirectory(strName);
}

// The restored files stay, without (all) their catalogue data: told, and
// no completed restore.
long NotImported(const CString& strCause) {
  Log(strCause);
  Say("IDS_ERR_LOAD_CATALOGUE");
  return 0;
}

// Steps 11 to 13 on the work copy: re-rooted from PATH to the target, the
// set's side files beside it, then imported. 1 when the main catalogue
// took the tree's data.
long ImportCatalogue(const RestoreSet& set, const CString& strWorkDir, const CString& strTarget) {
  {
    std::unique_ptr<CDBManager> pWork(OpenCatalogueManager(strWorkDir));
    if (pWork == nullptr || !pWork->IsUsable())
      return NotImported("the work copy of " + Join(set.strSetDir, "DBfiles\\QD70.mdb") + " cannot be opened");
    if (!pWork->RenameFolderPaths(set.strSourcePath, strTarget))
      return NotImported("the folder paths of the work copy cannot be moved to " + strTarget);
  }
  const CString strSetWork = Join(set.strSetDir, "DBfiles\\Work");
  if (!IsSymbolicLinkOrMissing(strSetWork, TRUE) && !CopyWholeDir(strSetWork, Join(strWorkDir, "Work")))
    Log("not every side file of " + strSetWork + " could be copied");
  CDBManager* pMain = GetDefaultDBManager();
  if (pMain == NULL || !pMain->IsUsable()) return NotImported("the main catalogue cannot be opened");
  if (pMain->m_bReadOnly) {
    // The restored files stay; their data cannot be taken.
    Say("IDS_ERROR_READLY");
    return 0;
  }
  BOOL bImported = FALSE;
  try {
    bImported = qd::fileops::CopyDataFromDB(strTarget, strWorkDir);
  } catch (CException* e) {
    // The engine's own report first (read-only, busy ...), then what it
    // means for the restore.
    TCHAR szCause[kBackupMaxPath] = {0};
    if (e->GetErrorMessage(szCause, kBackupMaxPath)) Log(CString("the import failed: ") + szCause);
    e->ReportError();
    e->Delete();
  }
  if (!bImported)
    return NotImported("the catalogue data of " + strTarget + " was not all taken into the main catalogue");
  return 1;
}

long RunRestore(const CString& strDestIn) {
  CString strDest = WithoutTrailingBackslashes(strDestIn);
  if (strDest.IsEmpty() || !_IsPathExist(strDest, 1)) {
    Say("IDS_WRITE_DISABLE");
    return 0;
  }
  CRestoreSettingDlg dlg(strDest, AfxGetMainWnd());
  {
    CWaitCursor wait;
    if (dlg.DoModal() != IDOK) return 0;
  }

  // The set is checked before anything is asked or deleted.
  CWorkDirectory work(NewWorkDirectoryName());
  if (!FreshDirectory(work.Path())) {
    Log("no work directory can be made under the temporary directory");
    Say("IDS_SELECT_ANOTHER_FOLDER");
    return 0;
  }
  RestoreSet set;
  CString strFault;
  if (!CheckRestoreSet(dlg.m_strSetPath, work.Path(), set, strFault)) {
    Log("the backup set " + dlg.m_strSetPath + " " + strFault);
    CString strText;
    strText.Format(Text("IDS_ERR_BACKUPSET_INVALID"), (LPCTSTR)dlg.m_strSetPath, (LPCTSTR)strFault);
    QDAfxMessageBox(strText, MB_OK | MB_ICONEXCLAMATION);
    return 0;
  }
  if (!set.strVerifier.IsEmpty() && !AskPassword(set.strVerifier)) return 0;

  strDest = WithoutTrailingBackslashes(dlg.m_strDestPath);
  if (strDest.IsEmpty() || !_IsPathExist(strDest, 1)) {
    Say("IDS_WRITE_DISABLE");
    return 0;
  }
  CString strCheck = strDest;
  ULONGLONG ullNeeded = set.ullTotalSize;
  if (!QDDB_CheckSize(strCheck, &ullNeeded, FALSE)) return 0;

  const CString strTarget = Join(strDest, set.strFolderName);
  if (strTarget.GetLength() > kBackupMaxPath) {
    Say("IDS_DESTINATION_NAME_TOO_LONG");
    return 0;
  }
  const CString strRefused = RefusedTarget(strTarget, set.strSetDir);
  if (!strRefused.IsEmpty()) {
    Log("the target " + strTarget + " is refused: " + strRefused);
    Say("IDS_SELECT_ANOTHER_FOLDER");
    return 0;
  }
  if (_IsFileExist(strTarget, 1) || !IsSymbolicLinkOrMissing(strTarget, FALSE)) {
    if (MessageBox(NULL, Text("IDS_ERROR_OVERWRITE"), Text("IDS_NOTE"), MB_YESNO | MB_ICONEXCLAMATION) != IDYES)
      return 0;
    if (!RemoveTarget(strTarget)) {
      Log("the target " + strTarget + " cannot be removed whole");
      Say("IDS_SELECT_ANOTHER_FOLDER");
      return 0;
    }
  }

  CBackupCopyResult copied;
  const BOOL bCopied = CopyBackupTree(Join(set.strSetDir, "SourceFiles"), strTarget, kCopyRestore, &copied);
  for (POSITION pos = copied.listRefused.GetHeadPosition(); pos != NULL;)
    Log("passed over (its name or kind is no file a set restores): " + copied.listRefused.GetNext(pos));
  if (!bCopied) {
    for (POSITION pos = copied.listFailed.GetHeadPosition(); pos != NULL;)
      Log("not restored: " + copied.listFailed.GetNext(pos));
    if (!copied.strStopPath.IsEmpty())
      Log("the copy ended at " + copied.strStopPath +
          (copied.dwStopError != 0 ? ": " + SystemErrorText(copied.dwStopError) : CString(": the path is too long")));
    Say("IDS_SELECT_ANOTHER_FOLDER");
    return 0;
  }
  if (!SaveOrLoadAttributes(strTarget, Join(set.strSetDir, "AttributeFiles"), FALSE)) {
    Say("IDS_ERR_LOAD_ATTRIBUTE");
    return 0;
  }
  if (!set.bCatalogue) return 1;
  return ImportCatalogue(set, work.Path(), strTarget);
}

}  // namespace

CString RestoreFolderName(const CString& strPathIn) {
  const CString strPath = WithoutTrailingBackslashes(strPathIn);
  if (strPath.IsEmpty() || strPath.GetLength() > kBackupMaxPath || strPath.Find('/') >= 0) return CString();
  std::vector<CString> parts;
  if (strPath.GetLength() >= 2 && strPath[0] == '\\' && strPath[1] == '\\') {
    // \\server\share...: the server and every part after it must be names.
    parts = PartsOf(strPath, 2);
    if (parts.size() < 2) return CString();
  } else if (strPath.GetLength() >= 2 && IsDriveRoot(strPath.Left(2))) {
    if (strPath.GetLength() == 2) {
      CString strLetter;
      strLetter += (char)std::toupper((unsigned char)strPath[0]);
      return strLetter;
    }
    if (strPath[2] != '\\') return CString();
    parts = PartsOf(strPath, 3);
  } else {
    return CString();
  }
  for (const CString& strPart : parts)
    if (!_IsValidFileName(strPart)) return CString();
  return IsBareRestoreName(parts.back()) ? parts.back() : CString();
}

BOOL CheckRestoreSet(const CString& strSetDirIn, const CString& strWorkDir, RestoreSet& set, CString& strFault) {
  set = RestoreSet();
  set.strSetDir = WithoutTrailingBackslashes(strSetDirIn);
  // The set directory itself is the user's choice and may be reached
  // through a link; nothing inside it is.
  if (set.strSetDir.IsEmpty() || !_IsDirectory(set.strSetDir)) {
    strFault = "is no directory";
    return FALSE;
  }
  const CString strInfo = Join(set.strSetDir, "BackupInfo.ini");
  if (!IsPlainFile(strInfo)) {
    strFault = "has no BackupInfo.ini that is a plain file";
    return FALSE;
  }
  if (HostFileSize(strInfo) > kMaxInfoBytes) {
    strFault = "has a BackupInfo.ini far too large to be a set's";
    return FALSE;
  }
  set.strSourcePath = WithoutTrailingBackslashes(ReadValue(strInfo, "PATH"));
  set.strFolderName = RestoreFolderName(set.strSourcePath);
  if (set.strFolderName.IsEmpty()) {
    strFault = "names in BackupInfo.ini no folder that can be restored (PATH \"" + set.strSourcePath + "\")";
    return FALSE;
  }
  const CString strSize = ReadValue(strInfo, "TotalSize");
  if (!strSize.IsEmpty() && !ParseSize(strSize, set.ullTotalSize)) {
    strFault = "has a TotalSize in BackupInfo.ini that is no size (\"" + strSize + "\")";
    return FALSE;
  }
  set.strVerifier = ReadValue(strInfo, "PassWord");
  if (!set.strVerifier.IsEmpty() && !IsUsableBackupPasswordVerifier(set.strVerifier)) {
    strFault = "has a PassWord in BackupInfo.ini of no form this library can check";
    return FALSE;
  }
  if (IsSymbolicLinkOrMissing(Join(set.strSetDir, "SourceFiles"), TRUE)) {
    strFault = "has no SourceFiles directory";
    return FALSE;
  }
  const CString strDBDir = Join(set.strSetDir, "DBfiles");
  const CString strCatalogue = Join(strDBDir, kCatalogueName);
  const std::string strHostDir = HostPathOf(strDBDir), strHostDB = HostPathOf(strCatalogue);
  struct stat st;
  // No catalogue: the files come back without catalogue data.
  if (strHostDir.empty() || lstat(strHostDir.c_str(), &st) != 0) return TRUE;
  if (!S_ISDIR(st.st_mode)) {
    strFault = "has a DBfiles that is no directory (a link or a file)";
    return FALSE;
  }
  if (lstat(strHostDB.c_str(), &st) != 0) return TRUE;
  if (!S_ISREG(st.st_mode)) {
    strFault = "has a DBfiles\\QD70.mdb that is no plain file (a link, a directory or a device)";
    return FALSE;
  }
  const CString strWork = Join(strWorkDir, kCatalogueName);
  if (!CopyFile(strCatalogue, strWork, FALSE)) {
    strFault = "has a DBfiles\\QD70.mdb that cannot be read (" + DescribeFileError(GetLastError()) + ")";
    return FALSE;
  }
  SetFileAttributes(strWork, FILE_ATTRIBUTE_NORMAL);
  CString strEngine;
  CString strDrop = kDropPathRows;
  if (IsDriveRoot(set.strSourcePath)) {
    // A drive root's row may be stored as "Q:" or "Q:\"; the re-rooting
    // maps the first form, so the second takes it when it is alone.
    const CString strRoot = set.strSourcePath;
    CString strFix;
    strFix.Format("UPDATE folder_info SET path_name = '%s' WHERE path_name = '%s\\' AND NOT EXISTS "
                  "(SELECT 1 FROM folder_info WHERE path_name = '%s');",
                  (LPCTSTR)strRoot, (LPCTSTR)strRoot, (LPCTSTR)strRoot);
    strDrop += strFix;
  }
  if (!DisarmCatalogue(strWork, strDrop, &strEngine)) {
    strFault = "has a DBfiles\\QD70.mdb that " + strEngine;
    return FALSE;
  }
  const DatabaseVerdict verdict = ExamineDatabaseFile(strWork, FindCatalogueTemplate(), kCatalogueTables);
  if (verdict.eCheck != DatabaseCheck::Sound) {
    strFault = "has a DBfiles\\QD70.mdb that " + verdict.strFault;
    return FALSE;
  }
  set.bCatalogue = TRUE;
  return TRUE;
}

}  // namespace qd::backup

extern "C" QDDB_API long QDDB_Restore(CString& strDestFolder) {
  try {
    return qd::backup::RunRestore(strDestFolder);
  } catch (CException* e) {
    e->ReportError();
    e->Delete();
  } catch (...) {
    qd::backup::Log("an unexpected error ended the restore");
  }
  return 0;
}
