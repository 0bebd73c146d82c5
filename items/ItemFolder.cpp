// CItemFolder: the folder item's base (see ItemFolder.h). In this file:
// construction and destruction; the virtual operations the base leaves
// empty; the map operations (lookup, insertion with stacking, re-keying,
// closing gaps); the folder's properties.
#include "items/ItemFolder.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "catalogue/DBManager.h"
#include "foundation/ADORecordsetFileInfo.h"
#include "platform/qdcommon/QDCommon.h"
#include "items/ItemFile.h"
#include "items/ItemFileStack.h"
#include "items/PropertyList.h"
#include "platform/win32/Messages.h"

namespace {

constexpr UINT kWmItemInserted = 0x466;

// Lookups, insertions and re-keying build their keys here, so one place has one spelling: 7 gives
// "7", never "07", and a lookup cannot miss over padding.
CString KeyOf(long lIndex) {
  CString strKey;
  strKey.Format("%d", (int)lIndex);
  return strKey;
}

// The number a key names, FALSE for a key that is not a decimal number.
BOOL PlaceOfKey(const CString& strKey, long& lPlace) {
  const char* psz = strKey;
  // Without this test an empty key would pass as place 0, because strtol returns 0 and leaves the
  // end pointer on the terminator.
  if (psz == NULL || *psz == '\0') return FALSE;
  char* pEnd = NULL;
  const long lValue = std::strtol(psz, &pEnd, 10);
  // The number must use up the whole key: "12" gives 12, while "12a" stops at the "a" and is
  // refused. On refusal lPlace keeps the caller's value.
  if (pEnd == NULL || *pEnd != '\0') return FALSE;
  lPlace = lValue;
  return TRUE;
}

}  // namespace

// ---- Construction ----------------------------------------------------------------

CItemFolder::CItemFolder(CADORecordsetFileInfo* pFileInfo, const CString&, long)
    : m_pFileInfo(pFileInfo) {}

CItemFolder::CItemFolder() = default;

// The recordset, the update window and the manager are not owned here, so they are left alone.
CItemFolder::~CItemFolder() {
  delete m_pPropertyList;  // saves what is still unsaved
  m_pPropertyList = NULL;
  FreeFolderList();
}

// ---- Virtual operations the base leaves without work -----------------------------

void CItemFolder::RemoveAllItem() {}
void CItemFolder::AddFileToCategory(const CString&) {}
void CItemFolder::SetSortType(short nSortType) { m_nSortType = nSortType; }
short CItemFolder::GetSortType() { return m_nSortType; }
BOOL CItemFolder::UndoDelete(CPtrList*) { return FALSE; }
BOOL CItemFolder::UndoDelete(CItemFile*) { return FALSE; }
void CItemFolder::UnStackCurrentPage(CItemFile*, CItemFile*) {}
void CItemFolder::AddFile(const CString&) {}
void CItemFolder::AddFile(CStringList*) {}
void CItemFolder::AddFile(CPtrList*) {}
void CItemFolder::CopyFileInfo(CPtrList*) {}
CString CItemFolder::GetFolderPath() { return CString(); }
CItemFile* CItemFolder::GetItemFileDirect(const CString&, BOOL) { return NULL; }
CItemFile* CItemFolder::GetItemFile(const CString&, BOOL) { return NULL; }
void CItemFolder::UpdateFolder(BOOL, BOOL, BOOL, BOOL) {}
void CItemFolder::UpdateFolderToDB() {}
void CItemFolder::UpdateDBToFolder() {}
CItemFile* CItemFolder::StackFile(CPtrList*) { return NULL; }
BOOL CItemFolder::UnStack(CItemFile*) { return FALSE; }
BOOL CItemFolder::MoveItemToIndex(CPtrList*, long, BOOL) { return FALSE; }
BOOL CItemFolder::MoveItemToIndex(CItemFile*, long, BOOL) { return FALSE; }
BOOL CItemFolder::DeleteItem(CItemFile*) { return FALSE; }
BOOL CItemFolder::DeleteItem(CPtrList*) { return FALSE; }
BOOL CItemFolder::CopyFileA(CPtrList*, const CString&) { return FALSE; }
BOOL CItemFolder::CopyFileA(CItemFile*, const CString&) { return FALSE; }
BOOL CItemFolder::MoveFileA(CPtrList*, const CString&) { return FALSE; }
BOOL CItemFolder::MoveFileA(CItemFile*, const CString&) { return FALSE; }
BOOL CItemFolder::RenameFolder(const CString&) { return FALSE; }
CPropertyInfo* CItemFolder::GetPropertyInfo(long) { return NULL; }
// The leading :: picks the library's free function; without it the method would call itself
// without end.
int CItemFolder::IsSupportFormat(LPCTSTR lpszFileName) { return ::IsSupportFormat(lpszFileName); }
BOOL CItemFolder::IsNewFolder() { return TRUE; }

// ---- The map ----------------------------------------------------------------------

CItemFile* CItemFolder::GetItemFile(long lIndex) { return PeekItemFile(lIndex); }

// A gap, a negative index or one past the end simply finds no key and gives NULL.
CItemFile* CItemFolder::PeekItemFile(long lIndex) {
  CObject* pItem = NULL;
  if (!m_mapItemFile.Lookup(KeyOf(lIndex), pItem)) return NULL;
  return (CItemFile*)pItem;
}

long CItemFolder::GetFileCount() { return (long)m_mapItemFile.GetCount(); }

void CItemFolder::GetThumbnailRange(long& lStart, long& lEnd) {
  // Each load is atomic alone, but the pair is not: while the range moves from 0..9 to 20..29, a
  // reader may get 20 and 9.
  lStart = m_nThumbnailStart.load(std::memory_order_relaxed);
  lEnd = m_nThumbnailEnd.load(std::memory_order_relaxed);
}

void CItemFolder::SetThumbnailRange(long lStart, long lEnd) {
  m_nThumbnailStart.store(lStart, std::memory_order_relaxed);
  m_nThumbnailEnd.store(lEnd, std::memory_order_relaxed);
}

void CItemFolder::FreeFolderList() {
  POSITION pos = m_mapItemFile.GetStartPosition();
  while (pos != NULL) {
    CString strKey;
    CObject* pItem = NULL;
    m_mapItemFile.GetNextAssoc(pos, strKey, pItem);
    delete pItem;
  }
  // The map holds plain pointers and deletes nothing itself. Emptying it after the loop keeps the
  // freed items from being reached again.
  m_mapItemFile.RemoveAll();
  while (!m_listRetired.IsEmpty()) delete (CItemFile*)m_listRetired.RemoveHead();
}

// Looks at every key, since the map has no order and the count says nothing about gaps: keys 0, 1
// and 5 give 5, not 2.
long CItemFolder::GetHighestPlace() {
  long lHighest = -1;
  POSITION pos = m_mapItemFile.GetStartPosition();
  while (pos != NULL) {
    CString strKey;
    CObject* pItem = NULL;
    m_mapItemFile.GetNextAssoc(pos, strKey, pItem);
    long lPlace = 0;
    if (PlaceOfKey(strKey, lPlace)) lHighest = std::max(lHighest, lPlace);
  }
  return lHighest;
}

// Three items with index 4 show the three cases: the first is filed alone under "4", the second
// makes a stack holding both, and the third joins that stack.
void CItemFolder::InsertItem(CItemFile* pItem) {
  if (pItem == NULL) return;
  const long lPlace = pItem->GetCurrentIndex();
  const CString strKey = KeyOf(lPlace);
  CObject* pFound = NULL;
  if (!m_mapItemFile.Lookup(strKey, pFound) || pFound == NULL) {
    m_mapItemFile.SetAt(strKey, pItem);
  } else {
    CItemFile* pEntry = (CItemFile*)pFound;
    // Data type 1 marks an entry that is already a stack, so the item becomes a further page and
    // the map entry stays as it is.
    if (pEntry->GetDataType() == 1) {
      pEntry->AddFileInfo(pItem);
    } else {
      CItemFile* pStack = new CItemFileStack(pEntry);
      pStack->AddFileInfo(pEntry);
      pStack->AddFileInfo(pItem);
      // The stack takes over the key from the single item, which is now reached through the stack
      // as one of its pages.
      m_mapItemFile.SetAt(strKey, pStack);
    }
  }
  if (m_pUpdateWnd != NULL) m_pUpdateWnd->PostMessage(kWmItemInserted, (WPARAM)lPlace, 0);
}

void CItemFolder::UpdateIndex(CPtrArray& items) {
  for (INT_PTR i = 0; i < items.GetSize(); ++i) {
    CItemFile* pItem = (CItemFile*)items.GetAt(i);
    if (pItem == NULL) continue;
    // SetAt replaces the pointer without deleting the item that was there, so a new order can be
    // written slot by slot. The caller must still account for displaced items, and for an item's
    // former key if no slot overwrites it.
    m_mapItemFile.SetAt(KeyOf((long)i), pItem);
    pItem->SetCurrentIndex((long)i, TRUE);
  }
}

void CItemFolder::CheckFolderIntegrality(BOOL bCheck) {
  if (!bCheck) return;
  // The keys in use, in order; each goes to the next free key from 0.
  std::vector<long> places;
  places.reserve((size_t)m_mapItemFile.GetCount());
  POSITION pos = m_mapItemFile.GetStartPosition();
  while (pos != NULL) {
    CString strKey;
    CObject* pItem = NULL;
    m_mapItemFile.GetNextAssoc(pos, strKey, pItem);
    long lPlace = 0;
    // Keys are gathered first because the map must not change during the walk. Negative or
    // non-numeric keys are left where they are.
    if (PlaceOfKey(strKey, lPlace) && lPlace >= 0) places.push_back(lPlace);
  }
  // Ascending numeric order keeps each target at or below its source, so no entry overwrites one
  // still waiting: keys 0, 2, 5 become 0, 1, 2.
  std::sort(places.begin(), places.end());
  long lNext = 0;
  for (long lPlace : places) {
    if (lPlace != lNext) {
      const CString strOld = KeyOf(lPlace);
      CObject* pItem = NULL;
      // The pointer must be fetched before RemoveKey, which drops the entry but does not delete
      // the item.
      m_mapItemFile.Lookup(strOld, pItem);
      m_mapItemFile.RemoveKey(strOld);
      m_mapItemFile.SetAt(KeyOf(lNext), pItem);
    }
    ++lNext;
  }
}

// ---- Properties ---------------------------------------------------------------------

CPropertyList* CItemFolder::EnsurePropertyList() {
  if (m_pPropertyList != NULL) return m_pPropertyList;
  // A failure is not remembered, so a later call can still make the list once a usable manager is
  // set.
  if (m_pDBManager == NULL || !m_pDBManager->IsUsable()) return NULL;
  // The list is made once for the current m_lFolderID and then kept, so the id must be set before
  // the first use.
  m_pPropertyList = new CPropertyList(m_pDBManager, 0, m_lFolderID);
  return m_pPropertyList;
}

// The returned list belongs to the property list object; callers must not delete it.
CPtrList* CItemFolder::GetPropertyList() {
  CPropertyList* pList = EnsurePropertyList();
  return pList ? pList->GetList() : NULL;
}

// Does not create the list: if the properties were never asked for, there is nothing to save or
// reload.
void CItemFolder::UpdateProperty(BOOL bReload) {
  if (m_pPropertyList != NULL) m_pPropertyList->SaveOrReload(bReload);
}

void CItemFolder::CopyData(CItemFolder* pOther) {
  if (pOther == NULL || pOther == this) return;
  // The source is asked first, so this folder makes no list of its own when there is nothing to
  // copy.
  CPtrList* pList = pOther->GetPropertyList();
  if (pList == NULL) return;
  CPropertyList* pOwn = EnsurePropertyList();
  if (pOwn == NULL) return;
  pOwn->CopyFrom(pList);
  pOwn->SaveOrReload(FALSE);
}

// Does nothing on a closed recordset, and leaves the map and its items as they are.
void CItemFolder::Requery() {
  if (m_pFileInfo != NULL && m_pFileInfo->IsOpen()) m_pFileInfo->Requery();
}
