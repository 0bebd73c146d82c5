// CDBManager's lookups and pass-throughs (see DBManager.h): folder and
// category ids, the folder and category recordset operations the rest of the
// library reaches through a manager, files and their side data, category
// names, the catalogue-time bookkeeping of the default catalogue, and the
// thumbnail manager's operations.
//
// Host's thread only.
#include "catalogue/DBManager.h"

#include "catalogue/DBManagerRegistry.h"
#include "foundation/ADODataBase.h"
#include "foundation/ADORecordsetCategoryInfo.h"
#include "foundation/ADORecordsetCategoryKeyword.h"
#include "foundation/ADORecordsetFileInfo.h"
#include "foundation/ADORecordsetFolderInfo.h"
#include "foundation/ADORecordsetPropertyInfo.h"
#include "platform/qdcommon/QDCommon.h"
#include "items/ItemFile.h"
#include "items/ItemFolderDisk.h"
#include "platform/win32/FindFile.h"
#include "platform/win32/Files.h"
#include "thumbnails/ThumManager.h"

namespace {

// The categories of a file; the tabs belong to the statement.
constexpr char kCategoryNamesSql[] =
    "SELECT * FROM [category_keyword] WHERE [category_keyword_id] IN \t\t(SELECT [category_keyword_id] FROM "
    "[category_info] WHERE [file_id] = %d)";
// Takes a directory without a trailing backslash: D:\Data becomes D:\Data\QD70.mdb.
constexpr char kCatalogueFileFormat[] = "%s\\QD70.mdb";

CString WithoutLastBackslash(const CString& strPath) {
  CString strCopy = strPath;
  DelLastBackslash(strCopy);
  return strCopy;
}

// The last-write time of a file as a local date-time; FALSE when its
// directory entry cannot be read.
BOOL ReadLastWriteTime(const CString& strFile, COleDateTime& dtTime) {
  WIN32_FIND_DATA fd;
  // The directory entry gives the time without opening the file, so a catalogue that another
  // process holds open can still be read.
  HANDLE hFind = FindFirstFile(strFile, &fd);
  if (hFind == INVALID_HANDLE_VALUE) return FALSE;
  FindClose(hFind);
  FILETIME ftLocal;
  SYSTEMTIME st;
  if (!FileTimeToLocalFileTime(&fd.ftLastWriteTime, &ftLocal) || !FileTimeToSystemTime(&ftLocal, &st))
    return FALSE;
  // dtTime is written on success only; after a FALSE return the caller still has its own value.
  dtTime = COleDateTime(st);
  return TRUE;
}

}  // namespace

// ---- Ids ------------------------------------------------------------------------------

long CDBManager::GetFolderID(const CString& strPathIn, short& nSortType, BOOL bCreate) {
  const CString strPath = WithoutLastBackslash(strPathIn);
  // -1 stands for "no id" here. On the early returns nSortType is left alone, so callers set it
  // beforehand.
  if (!IsUsable() || strPath.IsEmpty()) return -1;
  if (!_IsFtpFolderEx(strPath) && !_IsDirectory(strPath)) return -1;
  // Category ids and folder ids come from different recordsets, so an id means something only
  // together with the kind of its path: category 5 and folder 5 are unrelated.
  if (_IsCategoryFolder(strPath)) return m_pCategoryKeyword->FindOrAddCategoryKeyword(strPath, nSortType, bCreate);
  return m_pFolderInfo->FindOrAddFolder(strPath, nSortType, bCreate);
}

// Answers only when this manager has the default catalogue open, and adds the row if it is
// missing. Unlike GetFolderID it does not test that the directory exists.
long CDBManager::GetLocalFolderID(const CString& strPathIn) {
  const CString strPath = WithoutLastBackslash(strPathIn);
  // An empty path would become a folder_info row that names no folder.
  if (!IsUsable() || strPath.IsEmpty()) return -1;
  CString strDataDir;
  if (!GetQDFilePath(0, strDataDir)) return -1;
  // Windows paths ignore letter case, so the comparison does too.
  if (m_strDBFile.CompareNoCase(strDataDir + "\\QD70.mdb") != 0) return -1;
  short nSortType = 0;
  return m_pFolderInfo->FindOrAddFolder(strPath, nSortType, TRUE);
}

// ---- Pass-throughs -------------------------------------------------------------------

long CDBManager::CountFolders() { return IsUsable() ? m_pFolderInfo->CountFolders() : 0; }

// IsUsable comes first so that the recordset is not reached on an unusable manager; the
// pass-throughs below keep the same order.
BOOL CDBManager::IsFolderCatalogued(const CString& strPath) {
  return IsUsable() && m_pFolderInfo->IsFolderCatalogued(WithoutLastBackslash(strPath));
}

CString CDBManager::GetFolderPath(long lFolderID) {
  if (!IsUsable()) return CString();
  try {
    return m_pFolderInfo->GetFolderPath(lFolderID);
  } catch (CException* e) {
    // The failure is shown to the user and ends here. The caller gets an empty path, just as from
    // an unusable manager.
    e->ReportError();
    // MFC exceptions caught by pointer are freed through Delete, not with the delete operator.
    e->Delete();
    return CString();
  }
}

BOOL CDBManager::MarkFolderDeleted(const CString& strPath) {
  return IsUsable() && m_pFolderInfo->MarkFolderDeleted(WithoutLastBackslash(strPath));
}

BOOL CDBManager::RenameFolderPaths(const CString& strOldPath, const CString& strNewPath) {
  return IsUsable() &&
         m_pFolderInfo->RenameFolderPaths(WithoutLastBackslash(strOldPath), WithoutLastBackslash(strNewPath));
}

BOOL CDBManager::SetFolderSortType(long lFolderID, short nSortType) {
  return IsUsable() && m_pFolderInfo->SetFolderSortType(lFolderID, nSortType);
}

BOOL CDBManager::AddFileToCategory(CItemFile* pFile, long lCategoryID) {
  if (!IsUsable() || pFile == NULL) return FALSE;
  return m_pCategoryInfo->AddFileToCategory(pFile, lCategoryID);
}

BOOL CDBManager::DeleteCategoryInfo(long lCategoryInfoID) {
  return IsUsable() && m_pCategoryInfo->DeleteCategoryInfo(lCategoryInfoID);
}

BOOL CDBManager::RemoveFileFromCategory(long lFileID, long lCategoryID) {
  return IsUsable() && m_pCategoryInfo->RemoveFileFromCategory(lFileID, lCategoryID);
}

BOOL CDBManager::MarkCategoryDeleted(const CString& strPath) {
  return IsUsable() && m_pCategoryKeyword->MarkCategoryDeleted(WithoutLastBackslash(strPath));
}

BOOL CDBManager::RenameCategoryPaths(const CString& strOldPath, const CString& strNewPath) {
  return IsUsable() &&
         m_pCategoryKeyword->RenameCategoryPaths(WithoutLastBackslash(strOldPath), WithoutLastBackslash(strNewPath));
}

BOOL CDBManager::SetCategorySortType(long lCategoryID, short nSortType) {
  return IsUsable() && m_pCategoryKeyword->SetCategorySortType(lCategoryID, nSortType);
}

// ---- Files, categories and catalogue times ---------------------------------------------

long CDBManager::GetFileIDByPath(const CString& strFilePath) {
  // For files, "not found" is 0, while GetFolderID reports -1; the test for <= 0 below covers
  // both.
  if (!IsUsable() || strFilePath.IsEmpty()) return 0;
  short nSortType = 0;
  // C:\Pics\a.jpg is looked up as folder C:\Pics, then as name a.jpg within it. The TRUE means
  // that asking for a file can add a row for its folder.
  const long lFolderID = GetFolderID(_GetPathName(strFilePath), nSortType, TRUE);
  if (lFolderID <= 0) return 0;
  const CString strName = _GetNoPathName(strFilePath);
  if (strName.IsEmpty()) return 0;
  // The same file name can occur in many folders, so the shared cursor is narrowed to this folder
  // before the name search.
  m_pFileInfo->FilterFolder(lFolderID);
  if (!m_pFileInfo->FindFileName(strName)) {
    // This cursor keeps the rows it read when it opened; a row that a
    // folder's own recordset (or another process) added since is found
    // once the rows are read again.
    m_pFileInfo->Requery();
    m_pFileInfo->FilterFolder(lFolderID);
    if (!m_pFileInfo->FindFileName(strName)) return 0;
  }
  // A row of the name in other letter case is a case twin's, whose side
  // data must not be taken for this file's.
  if (m_pFileInfo->file_name != strName &&
      CItemFolderDisk::AreCaseTwins(_GetPathName(strFilePath), strName, m_pFileInfo->file_name))
    return 0;
  // Reached for an exact name and also for one that differs in letter case without being a twin:
  // asking for Photo.JPG can return the id of a row named photo.jpg.
  return m_pFileInfo->file_id;
}

// TRUE means that the file has an id, not that there was anything to delete. The id is fetched
// first because the side files are named after it.
BOOL CDBManager::ClearFileSideData(const CString& strFilePath) {
  const long lFileID = GetFileIDByPath(strFilePath);
  if (lFileID <= 0) return FALSE;
  DeleteSideFiles(lFileID);
  m_pPropertyInfo->DeleteFileProperties(lFileID);
  return TRUE;
}

CString CDBManager::GetSideFilePath(LPCTSTR lpszKind, long lFileID) {
  CString strSide;
  if (m_strDBFile.IsEmpty()) return strSide;
  const CString strKind(lpszKind);
  // With the catalogue D:\Data\QD70.mdb, kind ANNODB and id 42 give D:\Data\Work\ANNODB\42.ano.
  // Any kind other than ANNODB and WAVEDB gets the extension ifo.
  strSide.Format("%s\\Work\\%s\\%d.%s", (LPCTSTR)_GetPathName(m_strDBFile), (LPCTSTR)strKind, (int)lFileID,
                 strKind == "ANNODB" ? "ano" : strKind == "WAVEDB" ? "wav" : "ifo");
  return strSide;
}

void CDBManager::DeleteSideFiles(long lFileID) {
  if (m_strDBFile.IsEmpty()) return;
  // A file need not have every kind of side file; DeleteFile then merely fails, and its result is
  // not used.
  DeleteFile(GetSideFilePath("ANNODB", lFileID));
  DeleteFile(GetSideFilePath("WAVEDB", lFileID));
  DeleteFile(GetSideFilePath("DATDB", lFileID));
}

CString CDBManager::GetCategoryNames(long lFileID) {
  CString strResult;
  if (!IsUsable()) return strResult;
  CString strSql;
  strSql.Format(kCategoryNamesSql, (int)lFileID);
  CString strRoot;
  GetQDFilePath(8, strRoot);
  // The root's length is cut from the front of each name: with a root of 9 characters, a name of
  // 14 keeps its last 5. If the root stays empty, names are kept whole.
  const int nRoot = strRoot.GetLength();
  try {
    // This query borrows the recordset that the category lookups use, and an ADO recordset must be
    // closed before it can be opened on another statement.
    if (m_pCategoryKeyword->IsOpen()) m_pCategoryKeyword->Close();
    if (m_pCategoryKeyword->Open(strSql, CADORecordset::openStoredProc)) {
      while (!m_pCategoryKeyword->IsEOF()) {
        CString strName;
        m_pCategoryKeyword->GetFieldValue("category_keyword_name", strName);
        if (!strResult.IsEmpty()) strResult += "$";
        // A name no longer than the root leaves nothing to show, and Right is not called with a
        // negative count.
        const int nKeep = strName.GetLength() - nRoot;
        if (nKeep > 0) strResult += strName.Right(nKeep);
        m_pCategoryKeyword->MoveNext();
      }
    }
  } catch (CException*) {
    // The forward-only result must not stay open under the category lookups.
    m_pCategoryKeyword->Close();
    // The same exception object travels on to the caller, so it must not be deleted here.
    throw;
  }
  m_pCategoryKeyword->Close();
  return strResult;
}

BOOL CDBManager::IsFolderCatalogueChanged(const CString& strPathIn) {
  const CString strPath = WithoutLastBackslash(strPathIn);
  if (strPath.IsEmpty() || !IsUsable()) return FALSE;
  // A folder without a row counts as changed, whether or not a catalogue file exists for it.
  if (!m_pFolderInfo->IsFolderCatalogued(strPath)) return TRUE;
  CString strCatalogue;
  strCatalogue.Format(kCatalogueFileFormat, (LPCTSTR)_GetDBPath(strPath));
  if (!_IsFileExist(strCatalogue, 0)) return FALSE;
  short nSortType = 0;
  const long lID = m_pFolderInfo->FindOrAddFolder(strPath, nSortType, TRUE);
  COleDateTime dtFile;
  if (lID == -1 || !ReadLastWriteTime(strCatalogue, dtFile)) return FALSE;
  const COleDateTime dtStored = m_pFolderInfo->GetFolderModifyTime(lID);
  // The status is compared first because the value of an invalid or null date means nothing. The
  // test is for any difference, not for a newer file, so a catalogue replaced by an older copy
  // also counts as changed.
  return dtFile.GetStatus() != dtStored.GetStatus() || (DATE)dtFile != (DATE)dtStored;
}

// With bStore FALSE the stored time becomes 0.0, which no real catalogue file carries, so
// IsFolderCatalogueChanged reports a change afterwards.
void CDBManager::StoreFolderCatalogueTime(const CString& strPathIn, BOOL bStore) {
  const CString strPath = WithoutLastBackslash(strPathIn);
  if (strPath.IsEmpty() || !IsUsable()) return;
  CString strCatalogue;
  strCatalogue.Format(kCatalogueFileFormat, (LPCTSTR)_GetDBPath(strPath));
  if (!_IsFileExist(strCatalogue, 0)) return;
  short nSortType = 0;
  const long lID = m_pFolderInfo->FindOrAddFolder(strPath, nSortType, TRUE);
  if (lID == -1) return;
  COleDateTime dtTime(0.0);
  COleDateTime dtFile;
  // A failed read has the same effect as bStore FALSE: dtTime keeps 0.0.
  if (bStore && ReadLastWriteTime(strCatalogue, dtFile)) dtTime = dtFile;
  m_pFolderInfo->SetFolderModifyTime(lID, dtTime);
}

// ---- Thumbnails -----------------------------------------------------------------------

CWnd* CDBManager::GetThumbWnd() {
  // There may be no thumbnail manager; this then returns NULL, and the three operations below do
  // nothing.
  CThumManager* pThum = GetThumManager();
  return pThum != NULL ? pThum->GetThumbWnd() : NULL;
}

void CDBManager::StartThumbnails() {
  if (CThumManager* pThum = GetThumManager()) pThum->Start();
}

void CDBManager::StopThumbnails() {
  if (CThumManager* pThum = GetThumManager()) pThum->Stop();
}

void CDBManager::SetThumbnailSize(long lWidth, long lHeight) {
  // Without a thumbnail manager the size is dropped, not kept for a later one.
  if (CThumManager* pThum = GetThumManager()) pThum->SetThumbnailSize(lWidth, lHeight);
}
