// CItemFileCategory: a category member (see ItemFileCategory.h). In this
// file: construction, the membership writes, and the category operations.
#include "items/ItemFileCategory.h"

#include "catalogue/DBManager.h"
#include "foundation/ADORecordsetCategoryInfo.h"
#include "foundation/ADORecordsetFileInfo.h"
#include "items/ItemFolder.h"
#include "platform/win32/Messages.h"

namespace {
// The message posted to the update window after a change of place; its first parameter carries the
// new place. The stack's source and the tests repeat the number, so all three change together.
constexpr UINT kWmItemUpdate = 0x464;
}  // namespace

CItemFileCategory::CItemFileCategory(CItemFolder* pFolder, CADORecordsetCategoryInfo* pCategoryInfo,
                                     CADORecordsetFileInfo* pFileInfo, const CString& strPath,
                                     CWnd* pUpdateWnd)
    : CItemFile(pFolder, pFileInfo, strPath, pUpdateWnd),
      m_lCategoryRowPosition(-1),
      m_lCategoryCurrentIndex(-1),
      m_lCategoryInfoID(-1),
      m_pCategoryInfo(pCategoryInfo) {
  // The null test has to come first, since the other tests call through the pointer. Leaving here
  // keeps what the base constructor set and the row position -1, at which the setters and
  // FindOwnRow stop.
  if (pCategoryInfo == NULL || !pCategoryInfo->IsOpen() || pCategoryInfo->IsEOF() ||
      pCategoryInfo->IsBOF()) {
    return;
  }
  // These three overwrite the base class's fields, so its inherited getters answer with the
  // membership's values. With place 3 in the file row and 5 in the category row, the member
  // reports 5.
  m_lCurrentIndex = pCategoryInfo->current_index;
  m_lStackIndex = pCategoryInfo->stack_index;
  m_nDataType = pCategoryInfo->Data_type;
  m_lCategoryCurrentIndex = pCategoryInfo->current_index;
  m_lCategoryInfoID = pCategoryInfo->category_info_id;
  // The wrapper does not hand out the engine's absolute position; the
  // writes find the membership by its id instead, which stays right when
  // other members' rows are removed. The value only says "made on a row".
  m_lCategoryRowPosition = 0;
}

CItemFileCategory::~CItemFileCategory() = default;

long CItemFileCategory::GetLocalFolderID() { return GetFolderID(); }
long CItemFileCategory::GetCurrentIndex() { return m_lCategoryCurrentIndex; }

// Searches again before each write, because the recordset is shared and may stand on another
// member's row by then. The recordset is not owned and must outlive the writes.
BOOL CItemFileCategory::FindOwnRow() {
  if (m_lCategoryRowPosition < 0 || m_pCategoryInfo == NULL) return FALSE;
  return m_pCategoryInfo->FindCategoryInfoID(m_lCategoryInfoID);
}

// Field and column types are separate because Data_type is a short here but is handed to the
// recordset as an int.
template <class TField, class TColumn>
BOOL CItemFileCategory::WriteMembership(LPCTSTR lpszColumn, TField* pField, const TField& value,
                                        TColumn columnValue) {
  if (!FindOwnRow()) return FALSE;
  try {
    m_pCategoryInfo->Edit();
    m_pCategoryInfo->SetFieldValue(lpszColumn, columnValue);
    // Returning before the assignment below keeps the field at its old value when the row did not
    // take the new one.
    if (!m_pCategoryInfo->Update()) return FALSE;
  } catch (...) {
    // Ends the edit begun above before the exception passes on; otherwise the shared recordset
    // would carry it into the next member's write.
    m_pCategoryInfo->CancelUpdate();
    throw;
  }
  *pField = value;
  return TRUE;
}

void CItemFileCategory::SetCurrentIndex(long lIndex, BOOL) {
  if (m_lCategoryRowPosition < 0) return;
  // The base class's copy of the place follows only a successful write, so the two copies stay
  // equal.
  if (WriteMembership("current_index", &m_lCategoryCurrentIndex, lIndex, lIndex))
    m_lCurrentIndex = lIndex;
  if (m_pUpdateWnd != NULL) m_pUpdateWnd->PostMessage(kWmItemUpdate, (WPARAM)lIndex, 0);
}

void CItemFileCategory::SetStackIndex(long lStackIndex) {
  if (m_lCategoryRowPosition < 0) return;
  WriteMembership("stack_index", &m_lStackIndex, lStackIndex, lStackIndex);
  // A second, separate row update: a member with stack index 2 and kind 3 ends with -1 and 0.
  if (lStackIndex == -1) SetDataType(0);
}

void CItemFileCategory::SetDataType(short nDataType) {
  if (m_lCategoryRowPosition < 0) return;
  WriteMembership("Data_type", &m_nDataType, nDataType, (int)nDataType);
}

BOOL CItemFileCategory::SetCategoryType(long lCategoryID) {
  return CItemFile::SetCategoryType(lCategoryID);
}

BOOL CItemFileCategory::RemoveCategoryItem() {
  CDBManager* pManager = GetFolder() ? GetFolder()->GetDBManager() : NULL;
  // Deletes through the manager's own recordset, not through m_pCategoryInfo. FALSE comes back in
  // every case, so it says nothing about success; a stack ignores it.
  if (pManager != NULL && pManager->IsUsable())
    pManager->m_pCategoryInfo->DeleteCategoryInfo(m_lCategoryInfoID);
  return FALSE;
}

BOOL CItemFileCategory::DeleteFileA() {
  if (!FindOwnRow()) return FALSE;
  try {
    // One edit covers all three columns, so they reach the row in a single update. The object's
    // own fields are not assigned and keep their former values.
    m_pCategoryInfo->Edit();
    m_pCategoryInfo->SetFieldValue("current_index", (long)-1);
    m_pCategoryInfo->SetFieldValue("Data_type", (int)0);
    m_pCategoryInfo->SetFieldValue("stack_index", (long)-1);
    return m_pCategoryInfo->Update();
  } catch (...) {
    m_pCategoryInfo->CancelUpdate();
    throw;
  }
}

void CItemFileCategory::SetFileName(const CString& strName) { xSetFileName(strName, TRUE); }
