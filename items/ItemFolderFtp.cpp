// CItemFolderFtp (see ItemFolderFtp.h): construction, the local path,
// destruction and removing items.
#include "items/ItemFolderFtp.h"

#include "catalogue/DBManager.h"
#include "foundation/ADOException.h"
#include "foundation/ADORecordsetFileInfo.h"
#include "items/FolderEdit.h"
#include "items/ItemFileStack.h"
#include "platform/qdcommon/QDCommon.h"

namespace {

// An array, not a pointer: MakeLocalPath takes the marker's length from sizeof, less one for the
// terminating NUL.
constexpr char kFtpMarker[] = "$QD$";

}  // namespace

CItemFolderFtp::CItemFolderFtp(CDBManager* pManager, const CString& strPath, long lFolderID, short nSortType,
                               CWnd* pWnd)
    : CItemFolder() {
  m_pDBManager = pManager;
  m_pUpdateWnd = pWnd;
  m_lFolderID = lFolderID;
  m_lLocalFolderID = lFolderID;
  m_nSortType = nSortType;
  m_strLocalPath = MakeLocalPath(strPath);
  // Without a usable manager no recordset is made here, so the destructor and both DeleteItem
  // forms test m_pFileInfo for NULL.
  if (pManager != NULL && pManager->IsUsable())
    m_pFileInfo = new CADORecordsetFileInfo(pManager->m_pDB, pManager->m_bReadOnly, lFolderID);
}

CItemFolderFtp::~CItemFolderFtp() {
  // The items point at the recordset; they go first.
  FreeFolderList();
  if (m_pFileInfo != NULL) {
    m_pFileInfo->Close();
    delete m_pFileInfo;
    m_pFileInfo = NULL;
  }
}

CString CItemFolderFtp::MakeLocalPath(const CString& strPath) {
  const int nMarker = strPath.Find(kFtpMarker);
  // For "ftp.example$QD$\\localhost\scans" the marker is found at 11, so the server path starts at
  // 11 + 4 = 15.
  const CString strServerPath =
      nMarker >= 0 ? strPath.Mid(nMarker + (int)(sizeof(kFtpMarker) - 1)) : strPath;
  CString strLocal;
  if (!ServerPathToLocalPath(strServerPath, strLocal)) strLocal.Empty();
  return strLocal;
}

// ---- Removing items ---------------------------------------------------------------------

BOOL CItemFolderFtp::DeleteItem(CItemFile* pItem) {
  using namespace qd::folderedit;
  long lPlace = -1;
  CItemFile* pEntry = EntryOf(m_mapItemFile, pItem, lPlace);
  if (pEntry == NULL) return FALSE;
  // Thrown before the scope and the order change begin, so a refusal leaves nothing to undo.
  if (m_pFileInfo != NULL && m_pFileInfo->IsReadOnly()) throw new CADOException(CADOException::kReadOnly);
  CFolderEditScope scope(*this);
  COrderChange change(*this, m_pFileInfo);
  // For a page, EntryOf gives the stack that holds it, so the entry differs from the item.
  if (pEntry != pItem) {
    CItemFileStack* pStack = dynamic_cast<CItemFileStack*>(pEntry);
    if (pStack->RemoveStackPage(pStack->FindPage(pItem)) != pItem) return FALSE;
    change.Remove(pItem);
    // A stack that still has pages keeps its key and place; only an emptied one leaves a gap to
    // close.
    if (pStack->GetStackCount() == 0) {
      m_mapItemFile.RemoveKey(KeyOf(lPlace));
      change.Remove(pStack);
      CloseGapAfter(m_mapItemFile, lPlace);
    }
  } else {
    // The key goes with the item: a key left behind would hand out the
    // freed item.
    m_mapItemFile.RemoveKey(KeyOf(lPlace));
    // With places 0 to 3 and place 2 removed, the entry at 3 moves to 2.
    CloseGapAfter(m_mapItemFile, lPlace);
    pItem->DeleteFileA();
    change.Remove(pItem);
  }
  change.Commit();
  return TRUE;
}

BOOL CItemFolderFtp::DeleteItem(CPtrList* pItems) {
  if (pItems == NULL) return FALSE;
  // Tested here as well, so that an empty list, or one of items the folder does not hold, also
  // throws.
  if (m_pFileInfo != NULL && m_pFileInfo->IsReadOnly()) throw new CADOException(CADOException::kReadOnly);
  CFolderEditScope scope(*this);
  // GetPrev moves pos on before the item is deleted. A FALSE for one item is ignored and the rest
  // still go.
  for (POSITION pos = pItems->GetTailPosition(); pos != NULL;) DeleteItem((CItemFile*)pItems->GetPrev(pos));
  return TRUE;
}
