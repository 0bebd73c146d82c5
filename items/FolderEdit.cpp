// What the folders' editing operations share (see FolderEdit.h): the
// workers' stop and restart around a change, one change of the order as one
// transaction with the folder put back when it is undone, and the lookups
// of the map.
#include "items/FolderEdit.h"

#include <algorithm>
#include <cstdlib>

#include "catalogue/DBManager.h"
#include "foundation/ADORecordset.h"
#include "foundation/ADORecordsetFileInfo.h"
#include "items/ItemFile.h"
#include "items/ItemFileCategory.h"
#include "items/ItemFileStack.h"
#include "items/ItemFolder.h"

// ---- CFolderEditScope ---------------------------------------------------------------

CFolderEditScope::CFolderEditScope(CItemFolder& folder) : m_folder(folder) {
  // The depth is kept on the folder, so nested scopes only count. The outermost one fills the list
  // of stopped workers, which also lives on the folder for whichever scope ends last.
  if (m_folder.m_nEditDepth++ == 0) CDBManager::StopWorkersFor(&m_folder, m_folder.m_listStoppedWorkers);
}

CFolderEditScope::~CFolderEditScope() {
  if (--m_folder.m_nEditDepth != 0) return;
  // The folder's list is emptied into a local one before the restart, so the next outermost scope
  // starts with an empty list.
  CPtrList stopped(10);
  while (!m_folder.m_listStoppedWorkers.IsEmpty()) stopped.AddTail(m_folder.m_listStoppedWorkers.RemoveHead());
  CDBManager::RestartWorkers(stopped);
}

// ---- COrderChange ---------------------------------------------------------------------

COrderChange::COrderChange(CItemFolder& folder, CADORecordset* pOrder)
    : m_folder(folder),
      m_pOrder(pOrder),
      m_lock(folder.m_pFileInfo != NULL ? &folder.m_pFileInfo->m_cs : NULL, folder.m_pFileInfo != NULL) {
  // The lock is already held by the member initialisers. Recording comes before Begin, and if
  // Begin throws, the destructor does not run, so no restore is attempted on the unchanged folder.
  Record();
  if (m_pOrder != NULL) {
    m_trans.emplace(*m_pOrder);
    m_trans->Begin();
  }
}

COrderChange::~COrderChange() {
  // Members are destroyed after this body, so the folder is restored with the recordset's lock
  // still held.
  if (!m_bDone) Restore();
}

void COrderChange::RecordItem(CItemFile* pItem) {
  ItemState state{pItem, pItem->m_lCurrentIndex, pItem->m_lStackIndex, pItem->m_nDataType, -1};
  if (CItemFileCategory* pMember = dynamic_cast<CItemFileCategory*>(pItem))
    state.lMemberIndex = pMember->m_lCategoryCurrentIndex;
  m_items.push_back(state);
}

// Takes a shallow snapshot: keys, pointers and index values, not copies of the items. Every
// recorded object must therefore stay alive until the change is committed or undone, which is why
// removals are queued.
void COrderChange::Record() {
  m_map.reserve((size_t)m_folder.m_mapItemFile.GetCount());
  m_items.reserve((size_t)m_folder.m_mapItemFile.GetCount());
  POSITION pos = m_folder.m_mapItemFile.GetStartPosition();
  while (pos != NULL) {
    CString strKey;
    CObject* pObject = NULL;
    m_folder.m_mapItemFile.GetNextAssoc(pos, strKey, pObject);
    m_map.emplace_back(strKey, pObject);
    CItemFile* pItem = (CItemFile*)pObject;
    if (pItem == NULL) continue;
    CItemFileStack* pStack = dynamic_cast<CItemFileStack*>(pItem);
    if (pStack == NULL) {
      RecordItem(pItem);
      continue;
    }
    StackState state{pStack, {}, pStack->m_nTopIndex, pStack->m_pMapStackFile != NULL};
    if (pStack->m_pMapStackFile != NULL) {
      POSITION posPage = pStack->m_pMapStackFile->GetStartPosition();
      while (posPage != NULL) {
        CString strPageKey;
        CObject* pPage = NULL;
        pStack->m_pMapStackFile->GetNextAssoc(posPage, strPageKey, pPage);
        state.pages.emplace_back(strPageKey, pPage);
        // Pages are recorded one by one like plain entries, since stacking and unstacking alter
        // their indexes and data type.
        if (pPage != NULL) RecordItem((CItemFile*)pPage);
      }
    }
    m_stacks.push_back(std::move(state));
  }
}

void COrderChange::Created(CItemFile* pItem) {
  if (pItem != NULL) m_created.push_back(pItem);
}

void COrderChange::Remove(CItemFile* pItem) {
  // The set refuses a second insert of the same pointer, so an item reported twice is deleted
  // once.
  if (pItem != NULL && m_removedSet.insert(pItem).second) m_removed.push_back(pItem);
}

void COrderChange::Retire(CItemFile* pStack) {
  if (pStack != NULL && std::find(m_retired.begin(), m_retired.end(), pStack) == m_retired.end())
    m_retired.push_back(pStack);
}

void COrderChange::Commit() {
  if (m_bDone) return;
  if (m_trans) {
    try {
      m_trans->Commit();
    } catch (...) {
      // Rolled back by the connection already; the folder follows.
      Restore();
      throw;
    }
  }
  // Set before anything is freed: from here the destructor must not restore, because the snapshot
  // may point to deleted items.
  m_bDone = true;
  for (CItemFile* pItem : m_removed) delete pItem;
  for (CItemFile* pStack : m_retired) m_folder.m_listRetired.AddTail(pStack);
  m_removed.clear();
  m_removedSet.clear();
  m_retired.clear();
  m_created.clear();
}

// Puts back the rows first, then stack pages, the folder's map and the items' fields, and frees
// created objects last. Setting the flag at once keeps the destructor from restoring a second time
// after a failed commit.
void COrderChange::Restore() noexcept {
  m_bDone = true;
  if (m_trans) m_trans->Rollback();
  // The rollback re-read the order's recordset; a category folder's file
  // recordset may hold rows the change wrote too.
  CADORecordset* pFiles = m_folder.m_pFileInfo;
  if (pFiles != NULL && pFiles != m_pOrder) {
    // A failed requery is swallowed, so the folder in memory is still put back and nothing escapes
    // this noexcept function.
    try {
      if (pFiles->IsOpen()) pFiles->Requery();
    } catch (CException* e) {
      e->Delete();
    } catch (...) {
    }
  }
  // Stacks the change made hold pages that go back to their owners.
  for (CItemFile* pItem : m_created) {
    CItemFileStack* pStack = dynamic_cast<CItemFileStack*>(pItem);
    // Emptied before the stack is deleted further down, so that the deletion cannot take the pages
    // along.
    if (pStack != NULL && pStack->m_pMapStackFile != NULL) pStack->m_pMapStackFile->RemoveAll();
  }
  for (StackState& state : m_stacks) {
    CItemFileStack* pStack = state.pStack;
    if (pStack->m_pMapStackFile != NULL) pStack->m_pMapStackFile->RemoveAll();
    if (!state.pages.empty() && pStack->m_pMapStackFile == NULL) pStack->m_pMapStackFile = new CMapStringToOb(10);
    for (const auto& page : state.pages) pStack->m_pMapStackFile->SetAt(page.first, page.second);
    pStack->m_nTopIndex = state.lTopIndex;
  }
  // RemoveAll drops the pointers without deleting the objects, so the recorded entries can be set
  // again.
  m_folder.m_mapItemFile.RemoveAll();
  for (const auto& entry : m_map) m_folder.m_mapItemFile.SetAt(entry.first, entry.second);
  for (const ItemState& state : m_items) {
    CItemFile* pItem = state.pItem;
    pItem->m_lCurrentIndex = state.lCurrentIndex;
    pItem->m_lStackIndex = state.lStackIndex;
    pItem->m_nDataType = state.nDataType;
    if (CItemFileCategory* pMember = dynamic_cast<CItemFileCategory*>(pItem))
      pMember->m_lCategoryCurrentIndex = state.lMemberIndex;
  }
  // By now neither the map nor a recorded stack refers to these objects. Those queued for removal
  // are merely forgotten below, as they are back in the folder.
  for (CItemFile* pItem : m_created) delete pItem;
  m_created.clear();
  m_removed.clear();
  m_removedSet.clear();
  m_retired.clear();
}

// ---- Lookups of the map ------------------------------------------------------------------

namespace qd::folderedit {

CString KeyOf(long lPlace) {
  CString strKey;
  strKey.Format("%d", (int)lPlace);
  return strKey;
}

CItemFile* EntryAt(CMapStringToOb& map, long lPlace) {
  CObject* pObject = NULL;
  if (!map.Lookup(KeyOf(lPlace), pObject)) return NULL;
  return (CItemFile*)pObject;
}

CItemFile* EntryOf(CMapStringToOb& map, CItemFile* pItem, long& lPlace) {
  if (pItem == NULL) return NULL;
  // The item's own index leads straight to the key, without a walk of the map. A stale index, or
  // an item of another folder, is caught by the identity checks below.
  const long lIndex = pItem->GetCurrentIndex();
  if (lIndex < 0) return NULL;
  CItemFile* pEntry = EntryAt(map, lIndex);
  if (pEntry == NULL) return NULL;
  // Written before the page check, so lPlace counts only when the result is not NULL.
  lPlace = lIndex;
  if (pEntry == pItem) return pEntry;
  // A page stands for its stack; it must be one of that stack's pages
  // (the object itself, whatever its data type says).
  CItemFileStack* pStack = dynamic_cast<CItemFileStack*>(pEntry);
  if (pStack == NULL || pStack->FindPage(pItem) < 0) return NULL;
  return pEntry;
}

std::vector<long> PlacesOf(CMapStringToOb& map) {
  std::vector<long> places;
  places.reserve((size_t)map.GetCount());
  POSITION pos = map.GetStartPosition();
  while (pos != NULL) {
    CString strKey;
    CObject* pObject = NULL;
    map.GetNextAssoc(pos, strKey, pObject);
    const char* psz = strKey;
    char* pEnd = NULL;
    const long lPlace = std::strtol(psz, &pEnd, 10);
    // The whole key must be a number: "12" is taken, while "12a" and an empty key are skipped.
    if (pEnd != psz && *pEnd == '\0') places.push_back(lPlace);
  }
  // The map yields its keys in no useful order, and both gap functions rely on ascending places.
  std::sort(places.begin(), places.end());
  return places;
}

// The entry at lPlace must already be gone, or the next one overwrites it. With 0, 2 and 3 in use
// and lPlace 1, 2 becomes 1 and then 3 becomes 2; going upwards, each target has just been
// vacated.
void CloseGapAfter(CMapStringToOb& map, long lPlace) {
  for (long lOld : PlacesOf(map)) {
    if (lOld <= lPlace) continue;
    CItemFile* pEntry = EntryAt(map, lOld);
    map.RemoveKey(KeyOf(lOld));
    map.SetAt(KeyOf(lOld - 1), pEntry);
    if (pEntry != NULL) pEntry->SetCurrentIndex(lOld - 1, TRUE);
  }
}

void OpenGapAt(CMapStringToOb& map, long lPlace) {
  const std::vector<long> places = PlacesOf(map);
  // Walks downwards so that no entry lands on one still to be moved. With places 0, 1 and 2 and
  // lPlace 1, 2 becomes 3, then 1 becomes 2, and 0 stays.
  for (auto it = places.rbegin(); it != places.rend() && *it >= lPlace; ++it) {
    CItemFile* pEntry = EntryAt(map, *it);
    map.RemoveKey(KeyOf(*it));
    map.SetAt(KeyOf(*it + 1), pEntry);
    if (pEntry != NULL) pEntry->SetCurrentIndex(*it + 1, TRUE);
  }
}

BOOL IsPlainFileName(const CString& strName) {
  if (strName.IsEmpty() || strName == "." || strName == "..") return FALSE;
  return strName.Find('\\') < 0 && strName.Find('/') < 0;
}

CItemFile* FindByName(CMapStringToOb& map, const CString& strName) {
  // A stack's own name is not compared, only those of its pages. If several names match, the first
  // in the map's order is returned.
  return FindFile(map, [&](CItemFile* pItem, CItemFile*) { return pItem->GetFileName().CompareNoCase(strName) == 0; });
}

}  // namespace qd::folderedit
