// What the folders' editing operations (deleting, undoing, moving, stacking,
// unstacking, copying in, the category's membership changes) share:
//
//  - CFolderEditScope: the thumbnail workers are stopped before a change of
//    the folder's items and started again after it, so that no pass reads the
//    map while it changes or reaches an item the change frees;
//  - COrderChange: one change of the folder's order as one transaction of
//    its catalogue. When the catalogue refuses a write, or the commit fails,
//    the transaction is rolled back and the folder is put back as it was:
//    the map's entries, every stack's pages and top page, and every item's
//    place, stack index and kind. Objects the change freed are freed only
//    once it holds; objects it made are freed when it is undone;
//  - the lookups of the map those operations make (which entry holds an
//    item, the places in use, closing a gap).
//
// Internal to the item model. Host's thread only: the folder's map and its
// items belong to the host's thread while the workers are stopped.
#pragma once

#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "foundation/ADOTransaction.h"
#include "items/ItemFile.h"
#include "platform/mfc/Afx.h"

class CADORecordset;
class CItemFile;
class CItemFileStack;
class CItemFolder;

// Stops the workers that could reach the folder (CDBManager::StopWorkersFor)
// when the outermost editing operation of the folder begins, and starts them
// again when it ends, however it ends. Must be made before any lock of the
// folder's recordsets is taken: stopping waits for the worker, which may
// need that lock to finish its item.
class CFolderEditScope {
 public:
  explicit CFolderEditScope(CItemFolder& folder);
  ~CFolderEditScope();
  CFolderEditScope(const CFolderEditScope&) = delete;
  CFolderEditScope& operator=(const CFolderEditScope&) = delete;

 private:
  CItemFolder& m_folder;
};

// One change of a folder's order. Made before the first change: it takes the
// folder's file recordset's lock for its whole span, records the folder as
// it is, and begins a transaction on pOrder, the recordset that holds the
// order's rows (the file recordset, or a category's membership recordset);
// without one (NULL) nothing is transacted, but the folder is still put back
// when the change is undone. Begin's CADOException passes out of the
// constructor with nothing changed.
//
// Commit ends the change; when the commit fails the folder is put back and
// the CADOException passes on. Leaving the scope without Commit (an
// exception, or an operation that gives up) undoes the change: rollback,
// then the folder as recorded. Undoing never throws.
class COrderChange {
 public:
  COrderChange(CItemFolder& folder, CADORecordset* pOrder);
  ~COrderChange();
  COrderChange(const COrderChange&) = delete;
  COrderChange& operator=(const COrderChange&) = delete;

  void Commit();

  // An object the change made (a new stack, an item on a restored row): it
  // is freed when the change is undone (a stack's pages are not).
  void Created(CItemFile* pItem);
  // An object the change took out of the folder: freed once the change
  // holds (a stack with the pages it still holds).
  void Remove(CItemFile* pItem);
  // A stack the change left without pages: kept by the folder, pageless,
  // once the change holds (the host may hold it still).
  void Retire(CItemFile* pStack);

 private:
  struct ItemState {
    CItemFile* pItem;
    long lCurrentIndex;
    long lStackIndex;
    short nDataType;
    long lMemberIndex;  // a category member's place; unused otherwise
  };
  struct StackState {
    CItemFileStack* pStack;
    std::vector<std::pair<CString, CObject*>> pages;
    long lTopIndex;
    bool bHadMap;
  };

  void Record();
  void RecordItem(CItemFile* pItem);
  void Restore() noexcept;

  CItemFolder& m_folder;
  CADORecordset* m_pOrder;  // not owned; may be NULL
  CSingleLock m_lock;       // the folder's file recordset's m_cs, for the whole change
  std::optional<CADOTransaction> m_trans;
  std::vector<std::pair<CString, CObject*>> m_map;  // the folder's map as recorded
  std::vector<ItemState> m_items;
  std::vector<StackState> m_stacks;
  std::vector<CItemFile*> m_created;
  std::vector<CItemFile*> m_removed;         // in the order removed
  std::unordered_set<CItemFile*> m_removedSet;  // the same, for removing each once
  std::vector<CItemFile*> m_retired;
  bool m_bDone = false;
};

namespace qd::folderedit {

// "%d" of a place: the map's key.
CString KeyOf(long lPlace);

// The entry of the map that holds pItem: the item itself when it is an
// entry, its stack when it is a page of a stack entry (of data type 2 or 3
// alike). NULL for an item this map does not hold (not this folder's, a
// page with a stack it is not in, a stack left without pages). lPlace
// receives the entry's place.
CItemFile* EntryOf(CMapStringToOb& map, CItemFile* pItem, long& lPlace);

// The entry under a place, or NULL.
CItemFile* EntryAt(CMapStringToOb& map, long lPlace);

// The places in use, ascending.
std::vector<long> PlacesOf(CMapStringToOb& map);

// Every entry after lPlace moves up one place (key and
// SetCurrentIndex(place - 1, TRUE)); the last key goes.
void CloseGapAfter(CMapStringToOb& map, long lPlace);

// Every entry from lPlace on moves down one place (key and
// SetCurrentIndex(place + 1, TRUE)), the last first; lPlace is free after.
void OpenGapAt(CMapStringToOb& map, long lPlace);

// A name the folders accept for one of their files: not empty, no "\" or
// "/", not "." or "..".
BOOL IsPlainFileName(const CString& strName);

// The folder's item of that file name (ignoring case), among its entries
// and the pages of its stacks; NULL when none.
CItemFile* FindByName(CMapStringToOb& map, const CString& strName);

// Calls fn(item, entry) for every plain entry and every page of a stack
// entry (entry: the map entry holding it) until fn returns true; that item,
// or NULL when fn never did.
template <class Fn>
CItemFile* FindFile(CMapStringToOb& map, Fn fn);

template <class Fn>
CItemFile* FindFile(CMapStringToOb& map, Fn fn) {
  POSITION pos = map.GetStartPosition();
  while (pos != NULL) {
    CString strKey;
    CObject* pObject = NULL;
    map.GetNextAssoc(pos, strKey, pObject);
    CItemFile* pEntry = (CItemFile*)pObject;
    if (pEntry == NULL) continue;
    if (pEntry->GetDataType() == 1) {
      for (POSITION posPage = pEntry->GetStackHeadPositon(); posPage != NULL;) {
        CItemFile* pPage = pEntry->GetStackNext(posPage);
        if (pPage != NULL && fn(pPage, pEntry)) return pPage;
      }
    } else if (fn(pEntry, pEntry)) {
      return pEntry;
    }
  }
  return NULL;
}

}  // namespace qd::folderedit
