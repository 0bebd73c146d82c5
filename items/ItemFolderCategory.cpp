// CItemFolderCategory (see ItemFolderCategory.h): construction, the category
// load and destruction.
#include "items/ItemFolderCategory.h"

#include "catalogue/DBManager.h"
#include "catalogue/DBManagerRegistry.h"
#include "foundation/ADORecordsetCategoryInfo.h"
#include "foundation/ADORecordsetFileInfo.h"
#include "platform/qdcommon/QDCommon.h"
#include "items/ItemFileCategory.h"

namespace {

// The rows of the category's files; the tabs belong to the statement.
constexpr char kCategoryFilesSql[] =
    "SELECT * FROM [file_info] WHERE [file_id] IN\t(SELECT [file_id] FROM [category_info]\tWHERE "
    "[category_keyword_id] = %d)";
constexpr char kFindFileID[] = "[file_id] = %d";

}  // namespace

CItemFolderCategory::CItemFolderCategory(CDBManager* pManager, const CString& strPath, long lCategoryID,
                                         short nSortType, CWnd* pWnd)
    // As a disk folder it has no path and no id (GetFolderPath is empty): an
    // empty path asks the default catalogue for no row. The category's own
    // id and path are kept below.
    : CItemFolderDisk(pManager, CString(), 0, nSortType, pWnd),
      m_lCategoryID(lCategoryID),
      m_strCategoryPath(strPath),
      m_pCategoryInfo(NULL) {
  DelLastBackslash(m_strCategoryPath);
  m_lLocalFolderID = 0;
  // The disk folder's recordset shows one folder's rows; the members come
  // from every folder, so the recordset is made anew without a folder and
  // opened on the category's files by the load.
  if (m_pFileInfo != NULL) {
    m_pFileInfo->Close();
    delete m_pFileInfo;
    m_pFileInfo = NULL;
  }
  if (pManager == NULL || !pManager->IsUsable()) return;
  m_pFileInfo = new CADORecordsetFileInfo(pManager->m_pDB, pManager->m_bReadOnly, -1);
  m_pCategoryInfo = new CADORecordsetCategoryInfo(pManager->m_pDB, pManager->m_bReadOnly);
}

CItemFolderCategory::~CItemFolderCategory() {
  // The folders whose members changed (side files) are up to date in the
  // default catalogue now.
  CStringList listPaths;
  POSITION pos = m_mapItemFile.GetStartPosition();
  while (pos != NULL) {
    CString strKey;
    CObject* pObject = NULL;
    m_mapItemFile.GetNextAssoc(pos, strKey, pObject);
    CItemFile* pItem = static_cast<CItemFile*>(pObject);
    if (pItem == NULL || !pItem->IsDBChanged()) continue;
    const CString strPath = pItem->GetPath();
    if (listPaths.Find(strPath) == NULL) listPaths.AddTail(strPath);
  }
  if (!listPaths.IsEmpty()) {
    try {
      if (CDBManager* pDefault = DefaultCatalogueManager()) {
        for (POSITION p = listPaths.GetHeadPosition(); p != NULL;)
          pDefault->StoreFolderCatalogueTime(listPaths.GetNext(p), TRUE);
      }
    } catch (CException* e) {
      // A destructor lets nothing out; the times stay as they were.
      e->ReportError();
      e->Delete();
    }
  }
  // The members point at both recordsets; they go first.
  FreeFolderList();
  delete m_pCategoryInfo;
  m_pCategoryInfo = NULL;
  if (m_pFileInfo != NULL) {
    m_pFileInfo->Close();
    delete m_pFileInfo;
    m_pFileInfo = NULL;
  }
}

CDBManager* CItemFolderCategory::DefaultCatalogueManager() {
  // Categories live in the default catalogue, so the folder's own manager is
  // normally the one; it is used even after the registry let it go (at
  // shut-down), rather than making a new default manager nobody will close.
  CString strData;
  if (m_pDBManager != NULL && GetQDFilePath(0, strData) &&
      m_pDBManager->m_strDBFile.CompareNoCase(strData + "\\QD70.mdb") == 0)
    return m_pDBManager;
  return GetDefaultDBManager();
}

void CItemFolderCategory::UpdateDBToFolder() {
  if (m_pFileInfo == NULL) return;
  if (m_pFileInfo->IsOpen()) m_pFileInfo->Close();
  CString strSql;
  strSql.Format(kCategoryFilesSql, (int)m_lCategoryID);
  m_pFileInfo->Open(strSql, CADORecordset::openQuery);
}

void CItemFolderCategory::UpdateFolder(BOOL bReload, BOOL /*bCheck*/, BOOL /*bScan*/, BOOL /*bRowsOnly*/) {
  if (!bReload) return;
  FreeFolderList();
  if (m_pFileInfo == NULL || m_pCategoryInfo == NULL || m_pDBManager == NULL) return;

  UpdateDBToFolder();
  // Opened anew, so that memberships written through other recordsets since
  // the last load are seen.
  if (m_pCategoryInfo->IsOpen()) m_pCategoryInfo->Close();
  m_pCategoryInfo->Open();
  m_pCategoryInfo->FilterCategory(m_lCategoryID);
  if (m_pCategoryInfo->GetRecordCount() <= 0) return;

  long lPreviousFileID = 0;
  long lPreviousFolderID = -1;
  CString strDir;
  for (m_pCategoryInfo->MoveFirst(); !m_pCategoryInfo->IsEOF(); m_pCategoryInfo->MoveNext()) {
    if (m_pCategoryInfo->share_file != 0) continue;

    const long lFileID = m_pCategoryInfo->file_id;
    CString strFind;
    strFind.Format(kFindFileID, (int)lFileID);
    const int nDirection =
        lFileID > lPreviousFileID ? CADORecordset::searchForward : CADORecordset::searchBackward;
    lPreviousFileID = lFileID;
    BOOL bFound = m_pFileInfo->GetRecordCount() > 0 && m_pFileInfo->Find(strFind, nDirection);
    // A search that starts past the row (after a miss the cursor stands at
    // an end) looks through every row once more.
    if (!bFound && m_pFileInfo->GetRecordCount() > 0) {
      m_pFileInfo->MoveFirst();
      bFound = m_pFileInfo->Find(strFind, CADORecordset::searchForward);
    }
    if (!bFound) continue;
    m_pFileInfo->ExchangeFields(TRUE);
    if (m_pCategoryInfo->current_index == -1) continue;

    if (m_pFileInfo->folder_id != lPreviousFolderID) {
      lPreviousFolderID = m_pFileInfo->folder_id;
      strDir = m_pDBManager->GetFolderPath(lPreviousFolderID);
    }
    CString strFull;
    strFull.Format("%s\\%s", (LPCTSTR)strDir, (LPCTSTR)m_pFileInfo->file_name);
    if (!_IsFileExist(strFull, 0)) {
      // A member whose file is gone leaves the category's order; a read-only
      // catalogue keeps the row and merely does not show it.
      if (!m_pCategoryInfo->IsReadOnly()) {
        m_pCategoryInfo->Edit();
        m_pCategoryInfo->SetFieldValue("current_index", (long)-1);
        m_pCategoryInfo->SetFieldValue("Data_type", (int)0);
        m_pCategoryInfo->SetFieldValue("stack_index", (long)-1);
        m_pCategoryInfo->Update();
      }
      continue;
    }
    InsertItem(new CItemFileCategory(this, m_pCategoryInfo, m_pFileInfo, strDir, m_pUpdateWnd));
  }
}
