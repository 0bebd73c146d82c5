// CDBManager construction and destruction (see DBManager.h). The first half
// gets a catalogue file in place and open: examine, move aside, restore from
// a safety copy or the template, working copy, open. The second half tears a
// manager down in the order the rest of the library relies on.
#include "catalogue/DBManager.h"

#include <mutex>
#include <set>
#include <string>

#include "catalogue/DBManagerRegistry.h"
#include "catalogue/LibraryEntry.h"
#include "foundation/db/SafeCopy.h"
#include "foundation/db/UniqueKeys.h"
#include "foundation/ADODataBase.h"
#include "foundation/ADORecordsetCategoryInfo.h"
#include "foundation/ADORecordsetCategoryKeyword.h"
#include "foundation/ADORecordsetFileInfo.h"
#include "foundation/ADORecordsetFolderInfo.h"
#include "foundation/ADORecordsetPropertyInfo.h"
#include "foundation/ADORecordsetPropertyKeyword.h"
#include "platform/base/CaseFold.h"
#include "platform/qdcommon/QDCommon.h"
#include "items/ItemFolder.h"
#include "platform/win32/Files.h"
#include "thumbnails/ThumManager.h"

namespace {

constexpr char kConnectionFormat[] = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%s";
constexpr char kWhere[] = " : CDBManager::CDBManager()";

// The tables a manager opens recordsets on, asked for when the template's
// schema cannot be read; a file without them is no catalogue, whatever the
// engine thinks of it.
const char* const kCatalogueTables[] = {"file_info",        "folder_info",   "category_info",
                                        "category_keyword", "property_info", "property_keyword",
                                        nullptr};

// The safety copies beside a catalogue, in the order recovery takes them:
// both are written at every shut-down, QD70.bak first.
const char* const kSafetyCopies[] = {"QD70.bak", "QD70_bak.mdb"};

// Catalogue files this process made from the template, folded.
std::mutex s_mutexFromTemplate;
std::set<std::string> s_setFromTemplate;  // guarded by s_mutexFromTemplate

void Log(const CString& strText) { WriteLog("", 0, strText, 0); }

// Gives a catalogue made before the unique keys its keys, merging the
// duplicate rows that two processes on one folder used to make. A file
// that cannot take them now (busy, read-only) is used as it is; the
// transactions of the load keep new duplicates out meanwhile, and the next
// open tries again.
void UpgradeKeys(const CString& strFile, const CString& strCatalogueFile) {
  // A file id is also the name of its side files in the catalogue's Work
  // tree: a duplicate that has any keeps its id.
  const CString strWork = _GetPathName(strCatalogueFile) + "\\Work\\";
  auto hasSideFiles = [&strWork](long long nFileID) {
    static const char* const kSideFiles[] = {"ANNODB\\%lld.ano", "WAVEDB\\%lld.wav", "DATDB\\%lld.ifo"};
    for (const char* pszFormat : kSideFiles) {
      CString strName;
      strName.Format(pszFormat, nFileID);
      if (_IsFileExist(strWork + strName, 0)) return true;
    }
    return false;
  };
  const qd::db::KeyUpgrade result = qd::db::UpgradeUniqueKeys(strFile, qd::db::KeySchema::Catalogue, hasSideFiles);
  CString strLine;
  switch (result.eResult) {
    case qd::db::KeyUpgrade::Present:
      return;
    case qd::db::KeyUpgrade::Added:
      strLine.Format("Unique keys added to %s, %d duplicate rows merged : CDBManager::CDBManager()",
                     (LPCTSTR)strFile, result.nMergedRows);
      break;
    default:
      strLine.Format("Unique keys not added to %s (%s) : CDBManager::CDBManager()", (LPCTSTR)strFile,
                     result.strError.c_str());
      break;
  }
  Log(strLine);
}

CString GetTemplatePath() {
  CString strDir = GetLibraryModuleDirectory();
  if (strDir.IsEmpty()) return CString();
  return strDir + "qd70.mdb";
}

// The catalogue's check: integrity, and every table and column of the template.
DatabaseVerdict Examine(const CString& strFile) {
  return ExamineDatabaseFile(strFile, GetTemplatePath(), kCatalogueTables);
}

// Moves a file that is not good aside, saying which file, why and where it
// went. FALSE when it is still in place.
BOOL MoveAside(const CString& strFile, LPCTSTR pszWhat, const CString& strFault) {
  CString strLine;
  const CString strAside = MoveDatabaseAside(strFile, "damaged", COleDateTime::GetCurrentTime());
  if (strAside.IsEmpty()) {
    strLine.Format("%s %s %s; MoveFile(%s) failed (%s), kept in place%s", pszWhat, (LPCTSTR)strFile,
                   (LPCTSTR)strFault, (LPCTSTR)strFile, (LPCTSTR)DescribeFileError(GetLastError()), kWhere);
    Log(strLine);
    return FALSE;
  }
  strLine.Format("%s %s %s, moved aside as %s%s", pszWhat, (LPCTSTR)strFile, (LPCTSTR)strFault,
                 (LPCTSTR)strAside, kWhere);
  Log(strLine);
  return TRUE;
}

// The connection string names the file by its short form; without one the
// string stays empty and the open fails, as it does for a missing file.
CString MakeConnectionString(const CString& strFile) {
  char szShort[QD_MAX_PATH] = {0};
  DWORD nLength = GetShortPathName(strFile, szShort, sizeof(szShort));
  CString strConnect;
  if (nLength > 0 && nLength < sizeof(szShort)) strConnect.Format(kConnectionFormat, szShort);
  return strConnect;
}

}  // namespace

CDBManager::CDBManager(const CString& strDBFile, CWnd* pNotifyWnd)
    : m_bReadOnly(FALSE),
      m_pCurFolder(NULL),
      m_pNotifyWnd(pNotifyWnd),
      m_pThumManager(g_pThumManager),
      m_pCategoryThumManager(NULL),
      m_strDBFile(strDBFile),
      m_pDB(NULL),
      m_pFileInfo(NULL),
      m_pFolderInfo(NULL),
      m_pCategoryInfo(NULL),
      m_pCategoryKeyword(NULL),
      m_pPropertyInfo(NULL),
      m_pPropertyKeyword(NULL),
      m_listLiveFolders(10),
      m_bReleased(FALSE) {
  if (m_strDBFile.IsEmpty()) {
    CString strDataDir;
    GetQDFilePath(0, strDataDir);
    m_strDBFile = strDataDir + "\\QD70.mdb";
  }
  const CString strDir = _GetPathName(m_strDBFile);

  CString strOpenFile = m_strDBFile;
  if (_IsPathWriteable(strDir)) {
    DatabaseVerdict verdict;
    // No connection, no recordsets: IsUsable() is FALSE from here on.
    if (!PutCatalogueInPlace(strDir, verdict)) return;
    if (verdict.eCheck == DatabaseCheck::Damaged) {
      // It could not be moved aside: nothing can replace it, but a good
      // safety copy can still be read.
      m_bReadOnly = TRUE;
      strOpenFile = MakeWorkingCopy(ChooseReadOnlySource(strDir, TRUE));
    } else if (verdict.bReadOnly) {
      // A catalogue file that cannot be written, in a directory that can,
      // is used as one on a read-only medium is.
      m_bReadOnly = TRUE;
      CString strLine;
      strLine.Format("Catalogue %s cannot be written, used read-only%s", (LPCTSTR)m_strDBFile, kWhere);
      Log(strLine);
      strOpenFile = MakeWorkingCopy(m_strDBFile);
    }
  } else {
    m_bReadOnly = TRUE;
    strOpenFile = MakeWorkingCopy(ChooseReadOnlySource(strDir, FALSE));
  }

  m_pDB = new CADODataBase;
  const BOOL bOpened = !strOpenFile.IsEmpty() && m_pDB->Open(MakeConnectionString(strOpenFile), "", "");
  if (bOpened && !m_bReadOnly) UpgradeKeys(strOpenFile, m_strDBFile);
  if (!bOpened) {
    const CString strCause = strOpenFile.IsEmpty() ? CString("no usable copy of it") : m_pDB->GetErrorDescription();
    if (m_bReadOnly)
      m_strOpenFault.Format("catalogue %s (read-only) cannot be opened: %s", (LPCTSTR)m_strDBFile,
                            (LPCTSTR)strCause);
    else
      m_strOpenFault.Format("catalogue %s cannot be opened: %s", (LPCTSTR)m_strDBFile, (LPCTSTR)strCause);
    Log(m_strOpenFault + kWhere);
  }

  m_pFileInfo = new CADORecordsetFileInfo(m_pDB, m_bReadOnly, -1);
  m_pFolderInfo = new CADORecordsetFolderInfo(m_pDB, m_bReadOnly);
  m_pCategoryInfo = new CADORecordsetCategoryInfo(m_pDB, m_bReadOnly);
  m_pCategoryKeyword = new CADORecordsetCategoryKeyword(m_pDB, m_bReadOnly);
  m_pPropertyInfo = new CADORecordsetPropertyInfo(m_pDB, m_bReadOnly);
  m_pPropertyKeyword = new CADORecordsetPropertyKeyword(m_pDB, m_bReadOnly);
}

BOOL CDBManager::PutCatalogueInPlace(const CString& strDir, DatabaseVerdict& verdict) {
  CString strLine;
  verdict = Examine(m_strDBFile);
  if (verdict.eCheck == DatabaseCheck::Sound) return TRUE;
  if (verdict.eCheck == DatabaseCheck::Unknown && !verdict.bMissing) {
    // Not known to be broken: it stays where it is rather than be moved
    // away from under its writer, and the open decides.
    strLine.Format("Catalogue %s %s, left in place%s", (LPCTSTR)m_strDBFile, (LPCTSTR)verdict.strFault, kWhere);
    Log(strLine);
    return TRUE;
  }
  if (verdict.eCheck == DatabaseCheck::Damaged && !MoveAside(m_strDBFile, "Catalogue", verdict.strFault)) return TRUE;

  // Nothing is at m_strDBFile now: the first good safety copy takes its place.
  for (const char* pszCopy : kSafetyCopies) {
    const CString strCopy = strDir + "\\" + pszCopy;
    const DatabaseVerdict copy = Examine(strCopy);
    if (copy.bMissing) continue;
    if (copy.eCheck == DatabaseCheck::Damaged) {
      MoveAside(strCopy, "Safety copy", copy.strFault);
      continue;
    }
    if (copy.eCheck == DatabaseCheck::Unknown) {
      strLine.Format("Safety copy %s %s, not used%s", (LPCTSTR)strCopy, (LPCTSTR)copy.strFault, kWhere);
      Log(strLine);
      continue;
    }
    if (MoveFile(strCopy, m_strDBFile)) {
      CDBManager::ForgetMadeFromTemplate(m_strDBFile);
      strLine.Format("Catalogue %s restored from %s%s", (LPCTSTR)m_strDBFile, (LPCTSTR)strCopy, kWhere);
      Log(strLine);
      verdict = copy;
      return TRUE;
    }
    // The good copy stays as it is, and nothing else may take its place.
    strLine.Format("MoveFile(%s, %s) failed (%s), no catalogue%s", (LPCTSTR)strCopy, (LPCTSTR)m_strDBFile,
                   (LPCTSTR)DescribeFileError(GetLastError()), kWhere);
    Log(strLine);
    return FALSE;
  }

  const CString strTemplate = GetTemplatePath();
  if (CopyFile(strTemplate, m_strDBFile, TRUE)) {
    {
      std::lock_guard<std::mutex> lock(s_mutexFromTemplate);
      s_setFromTemplate.insert(qd::FoldCase(m_strDBFile.str()));
    }
    strLine.Format("Catalogue %s made from the template %s%s", (LPCTSTR)m_strDBFile, (LPCTSTR)strTemplate, kWhere);
    Log(strLine);
    verdict = DatabaseVerdict();
    verdict.eCheck = DatabaseCheck::Sound;
    return TRUE;
  }
  strLine.Format("CopyFile(%s, %s) failed (%s)%s", (LPCTSTR)strTemplate, (LPCTSTR)m_strDBFile,
                 (LPCTSTR)DescribeFileError(GetLastError()), kWhere);
  Log(strLine);
  verdict = DatabaseVerdict();
  return TRUE;
}

CString CDBManager::ChooseReadOnlySource(const CString& strDir, BOOL bSkipOwn) {
  if (!bSkipOwn) {
    const DatabaseVerdict own = Examine(m_strDBFile);
    // One that cannot be examined now is copied as it is; the open decides.
    if (own.eCheck == DatabaseCheck::Sound || (own.eCheck == DatabaseCheck::Unknown && !own.bMissing))
      return m_strDBFile;
    if (!own.bMissing) {
      CString strLine;
      strLine.Format("Catalogue %s %s, cannot be moved aside in a read-only directory%s", (LPCTSTR)m_strDBFile,
                     (LPCTSTR)own.strFault, kWhere);
      Log(strLine);
    }
  }
  CString strLine;
  for (const char* pszCopy : kSafetyCopies) {
    const CString strCopy = strDir + "\\" + pszCopy;
    if (Examine(strCopy).eCheck != DatabaseCheck::Sound) continue;
    strLine.Format("Catalogue %s read from its safety copy %s%s", (LPCTSTR)m_strDBFile, (LPCTSTR)strCopy, kWhere);
    Log(strLine);
    return strCopy;
  }
  // An empty catalogue still lists the folder's files and shows their
  // thumbnails.
  const CString strTemplate = GetTemplatePath();
  if (_IsFileExist(strTemplate, 0)) {
    strLine.Format("Catalogue %s has no good copy, an empty one is used read-only%s", (LPCTSTR)m_strDBFile, kWhere);
    Log(strLine);
    return strTemplate;
  }
  return CString();
}

CDBManager::~CDBManager() {
  if (m_pCategoryThumManager != NULL) {
    m_pCategoryThumManager->Stop();
    delete m_pCategoryThumManager;
    m_pCategoryThumManager = NULL;
  }
  // Through FreeCurFolder, so the process-wide worker lets go of the folder
  // before it is deleted.
  FreeCurFolder();
  m_pNotifyWnd = NULL;
  if (!m_listLiveFolders.IsEmpty())
    Log("Caller-owned folders outlive their manager : CDBManager::~CDBManager()");

  delete m_pFolderInfo;
  m_pFolderInfo = NULL;
  delete m_pFileInfo;
  m_pFileInfo = NULL;
  delete m_pPropertyKeyword;
  m_pPropertyKeyword = NULL;
  delete m_pPropertyInfo;
  m_pPropertyInfo = NULL;
  delete m_pCategoryInfo;
  m_pCategoryInfo = NULL;
  delete m_pCategoryKeyword;
  m_pCategoryKeyword = NULL;
  delete m_pDB;
  m_pDB = NULL;

  // The exports that act through the current manager must not reach a
  // deleted one.
  if (g_pCurDBManager == this) g_pCurDBManager = NULL;
}

CThumManager* CDBManager::GetThumManager() {
  m_pThumManager = g_pThumManager;
  return m_pThumManager;
}

BOOL CDBManager::IsMadeFromTemplate(const CString& strDBFile) {
  std::lock_guard<std::mutex> lock(s_mutexFromTemplate);
  return s_setFromTemplate.count(qd::FoldCase(strDBFile.str())) != 0;
}

void CDBManager::ForgetMadeFromTemplate(const CString& strDBFile) {
  std::lock_guard<std::mutex> lock(s_mutexFromTemplate);
  s_setFromTemplate.erase(qd::FoldCase(strDBFile.str()));
}

CString CDBManager::MakeWorkingCopy(const CString& strSource) {
  if (strSource.IsEmpty()) return CString();
  CString strWorkDir;
  CString strLine;
  if (!GetQDFilePath(10, strWorkDir)) {
    strLine.Format("No writable directory for the working copy of %s%s", (LPCTSTR)m_strDBFile, kWhere);
    Log(strLine);
    return CString();
  }
  const CString strCopy = strWorkDir + "\\QD70.mdb";
  // A consistent copy when the engine can read the original; a plain copy
  // of a file that is no database still lets the open decide about it.
  if (!SafeCopyDatabase(strSource, strCopy) && !CopyFile(strSource, strCopy, FALSE)) {
    strLine.Format("CopyFile(%s, %s) failed (%s)%s", (LPCTSTR)strSource, (LPCTSTR)strCopy,
                   (LPCTSTR)DescribeFileError(GetLastError()), kWhere);
    Log(strLine);
    // Never open the working copy of some other catalogue instead.
    DeleteFile(strCopy);
    return CString();
  }
  return strCopy;
}
