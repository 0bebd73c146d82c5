// CDBManager construction and destruction (see DBManager.h). The first half
// gets a catalogue file in place and open: restore, create, working copy,
// open, check, recovery. The second half tears a manager down in the order
// the rest of the library relies on.
#include "catalogue/DBManager.h"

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
#include "platform/qdcommon/QDCommon.h"
#include "items/ItemFolder.h"
#include "platform/win32/Files.h"
#include "thumbnails/ThumManager.h"

namespace {

constexpr char kConnectionFormat[] = "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%s";

// The tables a manager opens recordsets on; a file without them is no
// catalogue, whatever the engine thinks of it.
const char* const kCatalogueTables[] = {"file_info",        "folder_info",   "category_info",
                                        "category_keyword", "property_info", "property_keyword",
                                        nullptr};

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

  if (!_IsFileExist(m_strDBFile, 0)) {
    const CString strBak = strDir + "\\QD70.bak";
    if (_IsFileExist(strBak, 0)) {
      if (!MoveFile(strBak, m_strDBFile)) {
        // No connection, no recordsets: IsUsable() is FALSE from here on.
        Log("MoveFile(QD70.bak) failed, no catalogue : CDBManager::CDBManager()");
        return;
      }
    } else {
      CopyFile(GetTemplatePath(), m_strDBFile, TRUE);
    }
  }

  CString strOpenFile = m_strDBFile;
  if (!_IsPathWriteable(strDir)) {
    m_bReadOnly = TRUE;
    strOpenFile = MakeWorkingCopy();
  }

  m_pDB = new CADODataBase;
  const OpenResult eResult = OpenAndCheck(strOpenFile);
  if (eResult == OpenResult::InUse) {
    Log("Catalogue cannot be examined, left in place : CDBManager::CDBManager()");
  } else if (eResult == OpenResult::Unopenable) {
    if (m_bReadOnly) {
      // Neither the medium nor its catalogue can be changed; the recordsets
      // report the closed connection when they are used.
      Log("m_bReadOnly, catalogue cannot be opened : CDBManager::CDBManager()");
    } else if (MoveDamagedAside()) {
      const CString strBakMdb = strDir + "\\QD70_bak.mdb";
      OpenResult eRetry = OpenResult::Unopenable;
      if (_IsFileExist(strBakMdb, 0) && MoveFile(strBakMdb, m_strDBFile)) eRetry = OpenAndCheck(m_strDBFile);
      // A safety copy that is damaged too is kept as well; the result of the
      // last attempt, on the template, is not looked at.
      if (eRetry == OpenResult::Unopenable && MoveDamagedAside()) {
        CopyFile(GetTemplatePath(), m_strDBFile, TRUE);
        OpenAndCheck(m_strDBFile);
      }
    }
  }

  m_pFileInfo = new CADORecordsetFileInfo(m_pDB, m_bReadOnly, -1);
  m_pFolderInfo = new CADORecordsetFolderInfo(m_pDB, m_bReadOnly);
  m_pCategoryInfo = new CADORecordsetCategoryInfo(m_pDB, m_bReadOnly);
  m_pCategoryKeyword = new CADORecordsetCategoryKeyword(m_pDB, m_bReadOnly);
  m_pPropertyInfo = new CADORecordsetPropertyInfo(m_pDB, m_bReadOnly);
  m_pPropertyKeyword = new CADORecordsetPropertyKeyword(m_pDB, m_bReadOnly);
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

CDBManager::OpenResult CDBManager::OpenAndCheck(const CString& strFile) {
  // The short form is asked anew for every attempt: the file behind the name
  // may have just been put in place.
  if (m_pDB->Open(MakeConnectionString(strFile), "", "")) {
    // The engine opens nearly any file; only the check says it is a catalogue.
    if (CheckDatabaseFile(strFile, kCatalogueTables) != DatabaseCheck::Damaged) {
      UpgradeKeys(strFile, m_strDBFile);
      return OpenResult::Opened;
    }
    m_pDB->Close();
    return OpenResult::Unopenable;
  }
  // A file that cannot be examined now (another process holds it locked) is
  // not known to be broken: it stays where it is, with the connection closed,
  // rather than be moved away from under its writer.
  if (_IsFileExist(strFile, 0) && CheckDatabaseFile(strFile, kCatalogueTables) == DatabaseCheck::Unknown)
    return OpenResult::InUse;
  return OpenResult::Unopenable;
}

BOOL CDBManager::MoveDamagedAside() {
  if (!_IsFileExist(m_strDBFile, 0)) return TRUE;
  const CString strStamp = COleDateTime::GetCurrentTime().Format("%Y%m%d-%H%M%S");
  CString strAside = m_strDBFile + ".damaged-" + strStamp;
  // Two failures within one second must not meet on one name.
  for (int nSuffix = 2; _IsFileExist(strAside, 1); ++nSuffix)
    strAside.Format("%s.damaged-%s-%d", (LPCTSTR)m_strDBFile, (LPCTSTR)strStamp, nSuffix);
  CString strLine;
  if (!MoveFile(m_strDBFile, strAside)) {
    strLine.Format("MoveFile(%s) failed, catalogue kept in place : CDBManager::CDBManager()",
                   (LPCTSTR)m_strDBFile);
    Log(strLine);
    return FALSE;
  }
  strLine.Format("Catalogue cannot be opened, moved aside as %s : CDBManager::CDBManager()",
                 (LPCTSTR)strAside);
  Log(strLine);
  return TRUE;
}

CString CDBManager::MakeWorkingCopy() {
  CString strWorkDir;
  GetQDFilePath(10, strWorkDir);
  MakeFullDirPath(strWorkDir);
  const CString strCopy = strWorkDir + "\\QD70.mdb";
  // A consistent copy when the engine can read the original; a plain copy
  // of a file that is no database still lets the open decide about it.
  if (!SafeCopyDatabase(m_strDBFile, strCopy) && !CopyFile(m_strDBFile, strCopy, FALSE)) {
    // Never open the working copy of some other catalogue instead.
    DeleteFile(strCopy);
  }
  return strCopy;
}
