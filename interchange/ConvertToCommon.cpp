// QDDB_ConvertToCommon: every folder of one catalogue into the caller's
// context, with the annotation and voice side files of its files.
//
// The catalogue is the one in the parent of the context's directory,
// opened with a manager of the conversion's own (never the registry's, so
// the host's manager, its folder and its worker are left as they are) and
// deleted at the end. Folder rows are walked by id, whatever gaps the ids
// have; a row whose path is no live directory of the disk is passed over
// without being touched. The side files are copied on a thread of their
// own while the folders are read; the export waits for the last copy.
#include <array>
#include <limits>
#include <unordered_map>
#include <memory>
#include <vector>

#include "catalogue/DBManager.h"
#include "catalogue/DBManagerRegistry.h"
#include "catalogue/QDDB.h"
#include "foundation/ADORecordsetFolderInfo.h"
#include "foundation/ADORecordsetPropertyInfo.h"
#include "interchange/CommonConversion.h"
#include "interchange/CommonForm.h"
#include "items/ItemFile.h"
#include "items/ItemFolder.h"
#include "platform/mfc/Exception.h"
#include "platform/qdcommon/QDCommon.h"
#include "platform/win32/Files.h"

namespace {

void Log(LPCTSTR lpszText) { WriteLog("", 0, lpszText, 0); }

// The values of keywords 1, 2 and 3 of a folder's files, read in one query
// rather than one per file; per keyword the first row in id order, as a
// file's property list takes it.
constexpr char kFolderValuesSql[] =
    "SELECT p.* FROM [property_info] p JOIN [file_info] f ON f.[file_id] = p.[file_id] WHERE f.[folder_id] = %d "
    "AND p.[keyword_id] IN (1, 2, 3) ORDER BY p.[property_id]";
typedef std::unordered_map<long, std::array<CString, 3>> FileValues;

FileValues ReadFolderValues(CDBManager& manager, long lFolderID) {
  FileValues values;
  CADORecordsetPropertyInfo rs(manager.m_pDB, TRUE);
  CString strSql;
  strSql.Format(kFolderValuesSql, (int)lFolderID);
  if (!rs.Open(strSql, CADORecordset::openStoredProc)) return values;
  std::unordered_map<long, int> seen;  // file id -> keywords met (bits)
  // Each move loads the row into the recordset's members; the opening
  // does not.
  if (!rs.IsEOF()) rs.ExchangeFields(TRUE);
  for (; !rs.IsEOF(); rs.MoveNext()) {
    const long lFileID = rs.file_id, lKeyword = rs.keyword_id;
    if (lKeyword < 1 || lKeyword > 3) continue;
    int& nSeen = seen[lFileID];
    if (nSeen & (1 << lKeyword)) continue;
    nSeen |= 1 << lKeyword;
    values[lFileID][lKeyword - 1] = rs.keyword_data;
  }
  rs.Close();
  return values;
}

// One export: the context, its directory and what went wrong on the way.
struct CExport {
  CExport(CCommonContext& ctx, const CString& dir) : context(ctx), strDir(dir) {}

  CCommonContext& context;
  CString strDir;
  BOOL bFailed = FALSE;     // a side file could not be written: the export gives 0
  BOOL bExhausted = FALSE;  // the side-file counter has no number left
  std::vector<CFolderInfo*> folders;  // not owned: the records of this export
  qdcf::CDirCache dirs;               // the side-file directories, read once
  qdcf::CSideFileCopies copies;       // the side files being copied
  FileValues values;                  // the values of the folder being converted

  // The next side-file number: -1 is stepped over (it marks a record the
  // import skips), and 2^31-1 is never handed out, so the counter cannot
  // overflow. FALSE when no number is left.
  BOOL NextSideFile(LONG& lNumber) {
    LONG& counter = context.m_lSideFileCounter;
    if (counter >= std::numeric_limits<LONG>::max() - 1) {
      bExhausted = TRUE;
      return FALSE;
    }
    ++counter;
    if (counter == -1) ++counter;
    lNumber = counter;
    return TRUE;
  }

  // Queues the copy of the item's side file onto the form's, or removes the
  // form's when the item has none, so that a side file of an earlier export
  // under the same number never travels with this file.
  void CarrySideFile(const CString& strSource, LONG lNumber, BOOL bVoice) {
    const CString strTarget = qdcf::FormSideFile(strDir, lNumber, bVoice);
    if (dirs.IsPlainFile(strSource)) {
      copies.Add(strSource, strTarget);
      return;
    }
    if (dirs.MayExist(strTarget) && _IsFileExist(strTarget, 1) && !DeleteFile(strTarget)) {
      CString strFault;
      strFault.Format("cannot remove the stale side file %s (error %u)", (LPCTSTR)strTarget, (unsigned)GetLastError());
      ReportStorageFault(strFault);
      bFailed = TRUE;
    }
  }

  // A file record of the item; NULL when the counter is exhausted.
  CFileInfo* MakeFileRecord(CItemFile* pItem) {
    LONG lNumber = 0;
    if (!NextSideFile(lNumber)) return NULL;
    CFileInfo* pRecord = new CFileInfo;
    auto found = values.find(pItem->GetFileID());
    if (found != values.end()) {
      pRecord->m_strProperty1 = found->second[0];
      pRecord->m_strProperty2 = found->second[1];
      pRecord->m_strProperty3 = found->second[2];
    }
    const COleDateTime dtCreate = pItem->GetCreateTime();
    if (dtCreate.GetStatus() == COleDateTime::valid) {
      pRecord->m_strMonth.Format("%d", dtCreate.GetMonth());
      pRecord->m_strDay.Format("%d", dtCreate.GetDay());
      pRecord->m_strYear.Format("%04d", dtCreate.GetYear());
    }
    pRecord->m_lCurrentIndex = pItem->GetCurrentIndex();
    pRecord->m_strPath = pItem->GetPath();
    pRecord->m_strFileName = pItem->GetFileName();
    pRecord->m_lSideFile = lNumber;
    pRecord->m_lStackIndex = pItem->GetStackIndex();
    pRecord->m_lZoomSize = (LONG)(short)pItem->GetZoomSize();
    CarrySideFile(pItem->GetAnnotation(), lNumber, FALSE);
    CarrySideFile(pItem->GetWave(), lNumber, TRUE);
    return pRecord;
  }

  // A stack record of the stack item, its pages in the stack's order.
  CStackInfo* MakeStackRecord(CItemFile* pStack) {
    CStackInfo* pRecord = new CStackInfo;
    pRecord->m_lCurrentIndex = pStack->GetCurrentIndex();
    pRecord->m_lPageCount = pStack->GetStackCount();
    pRecord->m_pMapPages = new CMapStringToOb;
    POSITION pos = pStack->GetStackHeadPositon();
    while (pos != NULL && !bExhausted) {
      CItemFile* pPage = pStack->GetStackNext(pos);
      if (pPage == NULL) continue;
      CFileInfo* pPageRecord = MakeFileRecord(pPage);
      if (pPageRecord == NULL) break;
      CString strKey;
      strKey.Format("%d", (int)pPage->GetStackIndex());
      // Two pages claiming one stack index: the later one stands.
      CObject* pEarlier = NULL;
      if (pRecord->m_pMapPages->Lookup(strKey, pEarlier)) delete pEarlier;
      pRecord->m_pMapPages->SetAt(strKey, pPageRecord);
    }
    return pRecord;
  }

  // The folder's record: its items in list order.
  CFolderInfo* MakeFolderRecord(CItemFolder* pFolder) {
    CFolderInfo* pRecord = new CFolderInfo;
    pRecord->m_pMapItems = new CMapStringToOb;
    const long lCount = pFolder->GetFileCount();
    // A table sized to the folder keeps the look-ups short in big folders.
    if (lCount > 0) pRecord->m_pMapItems->InitHashTable((UINT)std::min<long>(lCount * 2 + 1, 1 << 20));
    long lStacks = 0;
    for (long i = 0; i < lCount && !bExhausted; ++i) {
      CItemFile* pItem = pFolder->GetItemFile(i);
      if (pItem == NULL) continue;
      CObject* pItemRecord = NULL;
      CString strKey;
      if (pItem->GetDataType() == 1) {
        pItemRecord = MakeStackRecord(pItem);
        strKey.Format("QDSTACK%d", (int)lStacks++);
      } else {
        pItemRecord = MakeFileRecord(pItem);
        strKey = pItem->GetFileName();
        strKey.MakeUpper();
      }
      if (pItemRecord != NULL) qdcf::PutUnique(*pRecord->m_pMapItems, strKey, i, pItemRecord);
    }
    return pRecord;
  }
};

// The ids of every folder row, in the order of the table.
std::vector<long> FolderIDs(CDBManager& manager) {
  std::vector<long> ids;
  CADORecordsetFolderInfo* pRs = manager.m_pFolderInfo;
  pRs->CountFolders();
  for (pRs->MoveFirst(); !pRs->IsEOF(); pRs->MoveNext()) ids.push_back(pRs->folder_id);
  return ids;
}

}  // namespace

extern "C" QDDB_API long QDDB_ConvertToCommon(CCommonContext& context) {
  Log("Begin: QDDB_ConvertToCommon()");
  CExport job(context, qdcf::FormDirectory(context.m_strDirectory));
  if (job.strDir.IsEmpty()) {
    Log("strDirectory is not absolute : QDDB_ConvertToCommon()");
    return 0;
  }
  const CString strAnno = job.strDir + "\\ANNODB";
  const CString strWave = job.strDir + "\\WAVEDB";
  // A side-file directory that is a link or a file would take the side
  // files somewhere else: nothing is written.
  for (const CString& strSub : {strAnno, strWave}) {
    if (IsSymbolicLinkPath(strSub) || (_IsFileExist(strSub, 1) && !_IsDirectory(strSub))) {
      Log("side-file directory is a link or a file : QDDB_ConvertToCommon()");
      return 0;
    }
  }
  const int nLast = job.strDir.ReverseFind('\\');
  const CString strDBDir = nLast > 0 ? job.strDir.Left(nLast) : CString();
  std::unique_ptr<CDBManager> pManager(OpenCatalogueManager(strDBDir));
  if (!pManager || !pManager->IsUsable()) {
    Log("no catalogue in the parent directory : QDDB_ConvertToCommon()");
    return 0;
  }
  if (!MakeFullDirPath(strAnno) || !MakeFullDirPath(strWave)) {
    CString strFault;
    strFault.Format("cannot make the side-file directories of %s (error %u)", (LPCTSTR)job.strDir,
                    (unsigned)GetLastError());
    ReportStorageFault(strFault);
    return 0;
  }

  // Managers that building folders registers (the default catalogue's, for
  // the folders' local ids) go again at the end; the host's stay.
  qdcf::CManagersMade made;
  long lWritten = 0;
  try {
    for (long lFolderID : FolderIDs(*pManager)) {
      if (job.bExhausted) break;
      CString strPath;
      if (!pManager->m_pFolderInfo->GetLiveFolderPath(lFolderID, strPath) || !_IsDirectory(strPath) ||
          _IsCategoryFolder(strPath) || _IsFtpFolderEx(strPath)) {
        continue;
      }
      CItemFolder* pFolder = NULL;
      if (!pManager->GetNextFolder(strPath, pFolder, lFolderID) || pFolder == NULL) continue;
      try {
        // A read-only catalogue is exported with the rows it holds: it
        // cannot take the rows of new files.
        pFolder->UpdateFolder(1, 0, pManager->m_bReadOnly ? 0 : 1, 0);
      } catch (CException* e) {
        CString strFault;
        strFault.Format("the folder %s was not exported: it could not be read", (LPCTSTR)strPath);
        ReportStorageFault(strFault);
        e->Delete();
        job.bFailed = TRUE;
        continue;
      }
      job.values = ReadFolderValues(*pManager, lFolderID);
      CFolderInfo* pRecord = job.MakeFolderRecord(pFolder);
      CString strKey(strPath);
      strKey.MakeUpper();
      qdcf::PutUnique(context.m_mapFolder, strKey, lWritten, pRecord);
      job.folders.push_back(pRecord);
      ++lWritten;
    }
  } catch (CException* e) {
    // An engine error of the catalogue itself: what was converted stays
    // in the context (the caller's), the rest is not there.
    CString strFault;
    strFault.Format("the catalogue in %s could not be read to the end", (LPCTSTR)strDBDir);
    ReportStorageFault(strFault);
    e->Delete();
    job.bFailed = TRUE;
  }
  for (CFolderInfo* pRecord : job.folders) pRecord->m_lFolderCount = lWritten;
  for (const CString& strFault : job.copies.Finish()) {
    ReportStorageFault(strFault);
    job.bFailed = TRUE;
  }
  pManager.reset();
  made.Release();
  Log("End: QDDB_ConvertToCommon()\r\n");
  return job.bFailed || job.bExhausted ? 0 : 1;
}
