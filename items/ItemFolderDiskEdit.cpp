// CItemFolderDisk's editing operations (see ItemFolderDisk.h): removing
// items, undoing removals, moving entries, stacking and unstacking, copying
// catalogue data in, and the sort type. The category folder runs them too,
// through the hooks at the end of this file.
//
// Every operation that changes the order follows one pattern: refuse what
// it cannot do (no item, an item the folder does not hold), throw code 1
// on a read-only catalogue, stop the workers (CFolderEditScope), then make
// the change inside one COrderChange, which undoes it in the catalogue and
// in the folder when a write fails.
//
// Host's thread only.
#include <algorithm>
#include <climits>
#include <map>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

#include "catalogue/DBManager.h"
#include "foundation/ADOErrors.h"
#include "foundation/ADOException.h"
#include "foundation/ADORecordsetFileInfo.h"
#include "foundation/ADORecordsetFolderInfo.h"
#include "foundation/ADORecordsetPropertyInfo.h"
#include "items/FolderEdit.h"
#include "items/ItemFile.h"
#include "items/ItemFileStack.h"
#include "items/ItemFolderDisk.h"
#include "items/ListedNames.h"
#include "platform/win32/FileTime.h"
#include "platform/win32/FindFile.h"

using namespace qd::folderedit;

namespace {

// The directory entry of one file; FALSE when there is no file of that
// path (a directory of that name is no file).
BOOL FindFileEntry(const CString& strFull, WIN32_FIND_DATA& fd) {
  HANDLE hFind = FindFirstFile(strFull, &fd);
  if (hFind == INVALID_HANDLE_VALUE) return FALSE;
  FindClose(hFind);
  return (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// A file time as the local date-time the catalogue stores (the load's
// conversion): invalid when it cannot be converted.
COleDateTime CataloguedTime(const FILETIME& ft) {
  FILETIME ftLocal;
  SYSTEMTIME st;
  if (!FileTimeToLocalFileTime(&ft, &ftLocal) || !FileTimeToSystemTime(&ftLocal, &st)) {
    COleDateTime dt;
    dt.SetStatus(COleDateTime::invalid);
    return dt;
  }
  return COleDateTime(st);
}

CItemFileStack* AsStack(CItemFile* pItem) { return dynamic_cast<CItemFileStack*>(pItem); }

}  // namespace

// ---- Sort type ------------------------------------------------------------------------

void CItemFolderDisk::SetSortType(short nSortType) {
  if (m_pDBManager == NULL || !m_pDBManager->IsUsable()) return;
  // Refused as the order's edits are, rather than dropped without a word.
  ThrowIfReadOnly();
  if (m_pDBManager->SetFolderSortType(m_lFolderID, nSortType)) m_nSortType = nSortType;
}

// ---- Hooks ---------------------------------------------------------------------------

CADORecordset* CItemFolderDisk::OrderRecordset() { return m_pFileInfo; }

void CItemFolderDisk::ThrowIfReadOnly() {
  CADORecordset* pOrder = OrderRecordset();
  if (pOrder != NULL && pOrder->IsReadOnly()) throw new CADOException(CADOException::kReadOnly);
}

BOOL CItemFolderDisk::FindRemovedRow(const CString& strName, RemovedRow& row) {
  if (m_pFileInfo == NULL || !IsPlainFileName(strName)) return FALSE;
  // A file the order holds already must not enter it a second time.
  if (FindByName(m_mapItemFile, strName) != NULL) return FALSE;
  WIN32_FIND_DATA fd;
  if (!FindFileEntry(m_strFolderPath + "\\" + strName, fd)) return FALSE;
  // The folder's rows as they are now, whichever recordset took them out.
  if (m_pFileInfo->IsOpen()) {
    m_pFileInfo->Requery();
  } else {
    ShowFolderRows();
  }
  if (!m_pFileInfo->FindFileAt(-1, strName, CataloguedTime(fd.ftCreationTime))) return FALSE;
  row.lFileID = m_pFileInfo->file_id;
  row.lMemberID = -1;
  row.strDir = m_strFolderPath;
  return TRUE;
}

CItemFile* CItemFolderDisk::PlaceRemovedRow(const RemovedRow& row, long lPlace, long lStackIndex, short nDataType) {
  if (!m_pFileInfo->FindFileID(row.lFileID)) throw new CADOException((int)qd::db::kErrFail);
  try {
    m_pFileInfo->Edit();
    m_pFileInfo->SetFieldValue("current_index", lPlace);
    m_pFileInfo->SetFieldValue("stack_index", lStackIndex);
    m_pFileInfo->SetFieldValue("data_type", (int)nDataType);
    if (!m_pFileInfo->Update()) throw new CADOException((int)qd::db::kErrFail);
  } catch (...) {
    m_pFileInfo->CancelUpdate();
    throw;
  }
  // The item copies the row's columns as the recordset holds them now.
  if (!m_pFileInfo->FindFileID(row.lFileID)) throw new CADOException((int)qd::db::kErrFail);
  return new CItemFile(this, m_pFileInfo, m_strFolderPath, m_pUpdateWnd);
}

// ---- Removing items --------------------------------------------------------------------

BOOL CItemFolderDisk::TakeOut(CItemFile* pItem, COrderChange& change, std::vector<long>& freed) {
  long lPlace = -1;
  CItemFile* pEntry = EntryOf(m_mapItemFile, pItem, lPlace);
  if (pEntry == NULL) return FALSE;
  // The row leaves the order before the map changes; a row that stays in
  // the order (DeleteFileA reported why) keeps its item where it is, or the
  // next load would stack it with the entry that took its place.
  if (!pItem->DeleteFileA()) return FALSE;
  const CString strKey = KeyOf(lPlace);
  if (pEntry != pItem) {
    CItemFileStack* pStack = AsStack(pEntry);
    if (pStack->RemoveStackPage(pStack->FindPage(pItem)) != pItem) return FALSE;
    change.Remove(pItem);
    const std::vector<CItemFile*> left = pStack->GetStackCount() == 1 ? pStack->ReleasePages()
                                                                        : std::vector<CItemFile*>();
    if (left.size() == 1) {
      // One page left: it is the entry now, a plain file again.
      CItemFile* pLast = left.front();
      m_mapItemFile.SetAt(strKey, pLast);
      pLast->SetDataType(0);
      pLast->SetStackIndex(-1);
      change.Remove(pStack);
    } else if (pStack->GetStackCount() == 0) {
      m_mapItemFile.RemoveKey(strKey);
      change.Remove(pStack);
      freed.push_back(lPlace);
    }
  } else {
    m_mapItemFile.RemoveKey(strKey);
    change.Remove(pItem);
    freed.push_back(lPlace);
  }
  return TRUE;
}

void CItemFolderDisk::CloseFreedPlaces(std::vector<long>& freed) {
  if (freed.empty()) return;
  std::sort(freed.begin(), freed.end());
  // Each entry moves up by the places freed before it, once, whatever the
  // number of items taken out; gaps the order had before stay.
  for (long lOld : PlacesOf(m_mapItemFile)) {
    const long lShift = (long)(std::upper_bound(freed.begin(), freed.end(), lOld) - freed.begin());
    if (lShift == 0) continue;
    CItemFile* pEntry = EntryAt(m_mapItemFile, lOld);
    m_mapItemFile.RemoveKey(KeyOf(lOld));
    m_mapItemFile.SetAt(KeyOf(lOld - lShift), pEntry);
    if (pEntry != NULL) pEntry->SetCurrentIndex(lOld - lShift, TRUE);
  }
}

BOOL CItemFolderDisk::DeleteItem(CItemFile* pItem) {
  long lPlace = -1;
  if (EntryOf(m_mapItemFile, pItem, lPlace) == NULL) return FALSE;
  ThrowIfReadOnly();
  CFolderEditScope scope(*this);
  COrderChange change(*this, OrderRecordset());
  std::vector<long> freed;
  if (!TakeOut(pItem, change, freed)) return FALSE;
  CloseFreedPlaces(freed);
  change.Commit();
  return TRUE;
}

BOOL CItemFolderDisk::DeleteItem(CPtrList* pItems) {
  if (pItems == NULL || m_pFileInfo == NULL) return FALSE;
  ThrowIfReadOnly();
  CFolderEditScope scope(*this);
  // One change of the order for the whole list: every entry after the
  // items is renumbered once, not once per item taken out.
  try {
    COrderChange change(*this, OrderRecordset());
    std::vector<long> freed;
    std::unordered_set<CItemFile*> seen;
    for (POSITION pos = pItems->GetHeadPosition(); pos != NULL;) {
      CItemFile* pItem = (CItemFile*)pItems->GetNext(pos);
      if (pItem != NULL && seen.insert(pItem).second) TakeOut(pItem, change, freed);
    }
    CloseFreedPlaces(freed);
    change.Commit();
  } catch (CException* e) {
    e->ReportError();
    e->Delete();
  }
  return TRUE;
}

// ---- Undo of removals ------------------------------------------------------------------

BOOL CItemFolderDisk::UndoDelete(CPtrList* pGroups) {
  if (pGroups == NULL) return FALSE;
  CFolderEditScope scope(*this);
  POSITION pos = pGroups->GetHeadPosition();
  while (pos != NULL) {
    CStringList* pNames = (CStringList*)pGroups->GetNext(pos);
    if (pNames == NULL) continue;
    try {
      UndoDeleteGroup(*pNames);
    } catch (CException* e) {
      e->ReportError();
      e->Delete();
    }
  }
  return TRUE;
}

void CItemFolderDisk::UndoDeleteGroup(CStringList& names) {
  if (OrderRecordset() == NULL) return;
  ThrowIfReadOnly();
  COrderChange change(*this, OrderRecordset());
  std::vector<RemovedRow> rows;
  CStringList seen(10);
  for (POSITION pos = names.GetHeadPosition(); pos != NULL;) {
    const CString strName = names.GetNext(pos);
    BOOL bRepeated = FALSE;
    for (POSITION p = seen.GetHeadPosition(); p != NULL && !bRepeated;)
      bRepeated = seen.GetNext(p).CompareNoCase(strName) == 0;
    if (bRepeated) continue;
    seen.AddTail(strName);
    RemovedRow row;
    if (!FindRemovedRow(strName, row)) continue;
    const bool bSameRow = std::any_of(rows.begin(), rows.end(), [&](const RemovedRow& r) {
      return r.lFileID == row.lFileID && r.lMemberID == row.lMemberID;
    });
    if (!bSameRow) rows.push_back(row);
  }
  if (rows.empty()) {
    change.Commit();
    return;
  }
  // After the highest place: counting the entries would hand out a place
  // that an entry holds when the order has gaps.
  const long lPlace = GetHighestPlace() + 1;
  if (rows.size() == 1) {
    // One name found is a plain file, not a stack of one page.
    CItemFile* pItem = PlaceRemovedRow(rows.front(), lPlace, -1, 0);
    change.Created(pItem);
    InsertItem(pItem);
  } else {
    CItemFileStack* pStack = NULL;
    for (size_t k = 0; k < rows.size(); ++k) {
      CItemFile* pPage = PlaceRemovedRow(rows[k], lPlace, (long)k, 2);
      change.Created(pPage);
      if (pStack == NULL) {
        pStack = new CItemFileStack(pPage);
        change.Created(pStack);
      }
      pStack->AddFileInfo(pPage);
    }
    InsertItem(pStack);
    pStack->SetCurrentIndex(lPlace, TRUE);
  }
  change.Commit();
}

// ---- Moves -----------------------------------------------------------------------------

void CItemFolderDisk::MoveEntry(long lFrom, long lTo) {
  CItemFile* pEntry = EntryAt(m_mapItemFile, lFrom);
  m_mapItemFile.RemoveKey(KeyOf(lFrom));
  const long lStep = lFrom < lTo ? 1 : -1;
  for (long k = lFrom + lStep; k != lTo + lStep; k += lStep) {
    CObject* pObject = NULL;
    if (!m_mapItemFile.Lookup(KeyOf(k), pObject)) continue;
    m_mapItemFile.RemoveKey(KeyOf(k));
    m_mapItemFile.SetAt(KeyOf(k - lStep), pObject);
    if (pObject != NULL) ((CItemFile*)pObject)->SetCurrentIndex(k - lStep, TRUE);
  }
  m_mapItemFile.SetAt(KeyOf(lTo), pEntry);
  pEntry->SetCurrentIndex(lTo, TRUE);
}

BOOL CItemFolderDisk::MoveItemToIndex(CItemFile* pItem, long lTarget, BOOL bAfter) {
  long lPlace = -1;
  CItemFile* pEntry = EntryOf(m_mapItemFile, pItem, lPlace);
  if (pEntry == NULL) return FALSE;
  const long lCount = GetFileCount();
  // A negative target would put the entry at -1, out of view.
  if (lTarget < 0 || lTarget > lCount) return FALSE;
  ThrowIfReadOnly();
  if (lTarget == lCount || lTarget == lPlace) return TRUE;
  // Before the entry at the target, or after it.
  const long lTo = lPlace < lTarget ? (bAfter ? lTarget : lTarget - 1) : (bAfter ? lTarget + 1 : lTarget);
  if (lTo == lPlace) return TRUE;
  CFolderEditScope scope(*this);
  COrderChange change(*this, OrderRecordset());
  MoveEntry(lPlace, lTo);
  change.Commit();
  return TRUE;
}

BOOL CItemFolderDisk::MoveItemToIndex(CPtrList* pItems, long lTarget, BOOL bAfter) {
  if (pItems == NULL) return FALSE;
  ThrowIfReadOnly();
  CFolderEditScope scope(*this);
  BOOL bAll = TRUE;
  POSITION pos = pItems->GetHeadPosition();
  while (pos != NULL) {
    CItemFile* pItem = (CItemFile*)pItems->GetNext(pos);
    try {
      if (!MoveItemToIndex(pItem, lTarget, bAfter)) bAll = FALSE;
    } catch (CException* e) {
      e->ReportError();
      e->Delete();
      bAll = FALSE;
    }
  }
  return bAll;
}

// ---- Stacks ----------------------------------------------------------------------------

CItemFile* CItemFolderDisk::StackFile(CPtrList* pItems) {
  if (pItems == NULL || pItems->IsEmpty()) return NULL;
  // Each entry once, in the order first named: an item listed twice, or a
  // stack and one of its pages, would otherwise be filed into itself.
  std::vector<CItemFile*> entries;
  std::vector<long> places;
  for (POSITION pos = pItems->GetHeadPosition(); pos != NULL;) {
    long lPlace = -1;
    CItemFile* pEntry = EntryOf(m_mapItemFile, (CItemFile*)pItems->GetNext(pos), lPlace);
    if (pEntry == NULL || std::find(entries.begin(), entries.end(), pEntry) != entries.end()) continue;
    entries.push_back(pEntry);
    places.push_back(lPlace);
  }
  if (entries.empty()) return NULL;
  ThrowIfReadOnly();
  if (entries.size() == 1) return entries.front();

  CFolderEditScope scope(*this);
  COrderChange change(*this, OrderRecordset());
  CItemFile* pStack = FileIntoStack(entries, places, places.front(), change);
  ClosePlacesFrom(*std::min_element(places.begin(), places.end()));
  change.Commit();
  return pStack;
}

CItemFile* CItemFolderDisk::FileIntoStack(const std::vector<CItemFile*>& entries, const std::vector<long>& places,
                                          long lTarget, COrderChange& change) {
  CItemFile* pLast = entries.back();
  m_mapItemFile.RemoveKey(KeyOf(places.back()));
  CItemFileStack* pStack = AsStack(pLast);
  if (pStack == NULL) {
    pStack = new CItemFileStack(pLast);
    change.Created(pStack);
    pStack->AddFileInfo(pLast);
  }
  for (size_t i = entries.size() - 1; i-- > 0;) {
    m_mapItemFile.RemoveKey(KeyOf(places[i]));
    pStack->AddFileInfo(entries[i]);
    // A stack merged into this one keeps no page; it lives on, empty.
    if (AsStack(entries[i]) != NULL) change.Retire(entries[i]);
  }
  m_mapItemFile.SetAt(KeyOf(lTarget), pStack);
  pStack->SetCurrentIndex(lTarget, TRUE);
  return pStack;
}

void CItemFolderDisk::ClosePlacesFrom(long lLowest) {
  long lNext = lLowest;
  for (long lPlace : PlacesOf(m_mapItemFile)) {
    if (lPlace < lLowest) continue;
    if (lPlace != lNext) {
      CItemFile* pEntry = EntryAt(m_mapItemFile, lPlace);
      m_mapItemFile.RemoveKey(KeyOf(lPlace));
      m_mapItemFile.SetAt(KeyOf(lNext), pEntry);
      if (pEntry != NULL) pEntry->SetCurrentIndex(lNext, TRUE);
    }
    ++lNext;
  }
}

BOOL CItemFolderDisk::UnStack(CItemFile* pItem) {
  CItemFileStack* pStack = AsStack(pItem);
  if (pStack == NULL) return FALSE;
  long lPlace = -1;
  if (EntryOf(m_mapItemFile, pStack, lPlace) != pStack) return FALSE;
  ThrowIfReadOnly();
  CFolderEditScope scope(*this);
  COrderChange change(*this, OrderRecordset());
  std::vector<std::pair<long, CItemFile*>> later;
  for (long lOld : PlacesOf(m_mapItemFile)) {
    if (lOld <= lPlace) continue;
    later.emplace_back(lOld, EntryAt(m_mapItemFile, lOld));
    m_mapItemFile.RemoveKey(KeyOf(lOld));
  }
  m_mapItemFile.RemoveKey(KeyOf(lPlace));
  const std::vector<CItemFile*> pages = pStack->ReleasePages();
  long lNext = lPlace;
  for (auto it = pages.rbegin(); it != pages.rend(); ++it, ++lNext) {
    CItemFile* pPage = *it;
    m_mapItemFile.SetAt(KeyOf(lNext), pPage);
    pPage->SetStackIndex(-1);
    pPage->SetCurrentIndex(lNext, TRUE);
  }
  for (const auto& entry : later) {
    m_mapItemFile.SetAt(KeyOf(lNext), entry.second);
    if (entry.first != lNext && entry.second != NULL) entry.second->SetCurrentIndex(lNext, TRUE);
    ++lNext;
  }
  change.Retire(pStack);
  change.Commit();
  return TRUE;
}

void CItemFolderDisk::UnStackCurrentPage(CItemFile* pItem, CItemFile* pPage) {
  CItemFileStack* pStack = AsStack(pItem);
  if (pStack == NULL || pStack->GetStackCount() == 0) return;
  long lPlace = -1;
  if (EntryOf(m_mapItemFile, pStack, lPlace) != pStack) return;
  const long lKey = pPage != NULL ? pStack->FindPage(pPage) : pStack->GetTopIndex();
  if (lKey < 0 || pStack->GetStackFile((int)lKey) == NULL) return;
  if (pStack->GetStackCount() <= 2) {
    UnStack(pStack);
    return;
  }
  ThrowIfReadOnly();
  CFolderEditScope scope(*this);
  COrderChange change(*this, OrderRecordset());
  CItemFile* pTaken = pStack->RemoveStackPage(lKey);
  if (pTaken == NULL) return;
  pTaken->SetStackIndex(-1);
  OpenGapAt(m_mapItemFile, lPlace + 1);
  m_mapItemFile.SetAt(KeyOf(lPlace + 1), pTaken);
  pTaken->SetCurrentIndex(lPlace + 1, TRUE);
  change.Commit();
}

// ---- Copying catalogue data in -----------------------------------------------------------

void CItemFolderDisk::AddFile(CPtrList* pPairs) { AddCopies(pPairs, NULL); }

void CItemFolderDisk::AddCopies(CPtrList* pPairs, std::vector<QDCopyPair*>* pTaken, CItemFolder* pFolderDataFrom,
                                CListedNames* pSideFiles) {
  if (pPairs == NULL || m_pFileInfo == NULL) return;
  ThrowIfReadOnly();
  CFolderEditScope scope(*this);
  // The pairs of one source entry (a stack's pages share its place) form one
  // group; sources of other folders never meet in one group.
  typedef std::pair<CItemFolder*, long> SourceKey;
  std::vector<std::pair<SourceKey, std::vector<QDCopyPair*>>> groups;
  std::map<SourceKey, size_t> groupOf;
  for (POSITION pos = pPairs->GetHeadPosition(); pos != NULL;) {
    QDCopyPair* pPair = (QDCopyPair*)pPairs->GetNext(pos);
    if (pPair == NULL || pPair->pSourceItem == NULL) continue;
    const SourceKey key(pPair->pSourceItem->GetFolder(), pPair->pSourceItem->GetCurrentIndex());
    const auto found = groupOf.emplace(key, groups.size());
    if (found.second) groups.emplace_back(key, std::vector<QDCopyPair*>());
    groups[found.first->second].second.push_back(pPair);
  }
  // First each copy's item, out of any stack of this folder it landed in.
  std::vector<std::vector<CopyOfPair>> copies(groups.size());
  const std::unordered_map<std::string, CItemFile*> byName = ItemsByName();
  for (size_t g = 0; g < groups.size(); ++g) {
    try {
      copies[g] = FindCopies(groups[g].second, byName);
    } catch (CException* e) {
      e->ReportError();
      e->Delete();
    }
  }
  // Then the data of every copy, in one transaction: one commit instead of
  // one per value written. A failure leaves every copy as the catalogue
  // holds it, and no copy counts as having taken its source's data.
  std::vector<QDCopyPair*> taken;
  {
    // Sources of another catalogue are read inside a transaction of theirs:
    // a value list read there is not read anew for each source (see
    // CPropertyList::Load), which made a copy between catalogues read the
    // source's whole value table once per file. Without it (the source is
    // busy) the copy only takes longer.
    std::vector<std::unique_ptr<CADOTransaction>> reads;
    std::vector<CADOConnection*> readConnections{m_pFileInfo->GetActiveConnection()};
    for (const auto& group : copies)
      for (const CopyOfPair& copy : group) {
        CADORecordsetFileInfo* pSourceRows = copy.pPair->pSourceItem->GetFileInfo();
        if (pSourceRows == NULL || std::find(readConnections.begin(), readConnections.end(),
                                             pSourceRows->GetActiveConnection()) != readConnections.end())
          continue;
        readConnections.push_back(pSourceRows->GetActiveConnection());
        auto pRead = std::make_unique<CADOTransaction>(*pSourceRows);
        try {
          pRead->Begin();
          reads.push_back(std::move(pRead));
        } catch (CException* e) {
          e->Delete();
        }
      }
    CListedNames ownSideFiles;
    CListedNames& sideFiles = pSideFiles != NULL ? *pSideFiles : ownSideFiles;
    CSingleLock lock(&m_pFileInfo->m_cs, TRUE);
    CADOTransaction trans(*m_pFileInfo);
    try {
      trans.Begin();
      for (const auto& group : copies)
        for (const CopyOfPair& copy : group)
          if (copy.pCopy->CopyData(copy.pPair->pSourceItem, &sideFiles)) taken.push_back(copy.pPair);
      // In the same transaction, the value lists read for the files serve.
      if (pFolderDataFrom != NULL) CopyData(pFolderDataFrom);
      trans.Commit();
    } catch (CException* e) {
      trans.Rollback();
      taken.clear();
      // The values' cursor may hold rows the rollback took back.
      if (m_pDBManager != NULL && m_pDBManager->m_pPropertyInfo != NULL) m_pDBManager->m_pPropertyInfo->Close();
      for (const auto& group : copies)
        for (const CopyOfPair& copy : group) {
          copy.pCopy->ReloadRow();
          copy.pCopy->UpdateProperty(TRUE);
        }
      if (pFolderDataFrom != NULL) UpdateProperty(TRUE);
      e->ReportError();
      e->Delete();
    }
    // Nothing was written through them; a failed end changes nothing.
    for (auto& pRead : reads) {
      try {
        pRead->Commit();
      } catch (CException* e) {
        e->Delete();
      }
    }
  }
  // Last the stacks: the copies of one source stack's pages that took their
  // data form a stack again.
  const std::unordered_set<QDCopyPair*> done(taken.begin(), taken.end());
  for (auto& group : copies)
    group.erase(std::remove_if(group.begin(), group.end(), [&](const CopyOfPair& c) { return !done.count(c.pPair); }),
                group.end());
  try {
    StackCopies(copies);
  } catch (CException* e) {
    e->ReportError();
    e->Delete();
  }
  if (pTaken != NULL) pTaken->insert(pTaken->end(), taken.begin(), taken.end());
}

std::vector<CItemFolderDisk::CopyOfPair> CItemFolderDisk::FindCopies(
    const std::vector<QDCopyPair*>& pairs, const std::unordered_map<std::string, CItemFile*>& byName) {
  std::vector<CopyOfPair> copies;
  for (QDCopyPair* pPair : pairs) {
    if (!IsPlainFileName(pPair->strFileName)) continue;
    const auto it = byName.find(pPair->strFileName.str());
    CItemFile* pCopy = it != byName.end() ? it->second : GetItemFile(pPair->strFileName, TRUE);
    if (pCopy == NULL || pCopy == pPair->pSourceItem) continue;
    long lPlace = -1;
    CItemFile* pEntry = EntryOf(m_mapItemFile, pCopy, lPlace);
    // A copy that landed in a stack of this folder leaves it first.
    if (pEntry != NULL && pEntry != pCopy) UnStackCurrentPage(pEntry, pCopy);
    copies.push_back({pPair, pCopy});
  }
  return copies;
}

void CItemFolderDisk::StackCopies(const std::vector<std::vector<CopyOfPair>>& groups) {
  // Each stack to make: its entries as StackFile takes them (the copy of the
  // source's page 0 last, so the copies keep the source's page order) and
  // the place of that copy, where the stack stands. With every other page's
  // place closed up, that is just before the first entry after the copy
  // that is none of the stack's pages.
  struct Stacking {
    std::vector<CItemFile*> entries;
    std::vector<long> places;
    long lTarget;
  };
  std::vector<Stacking> stackings;
  for (const std::vector<CopyOfPair>& copies : groups) {
    std::map<long, CItemFile*> byStackIndex;
    for (const CopyOfPair& copy : copies)
      if (copy.pPair->pSourceItem->GetStackIndex() >= 0)
        byStackIndex[copy.pPair->pSourceItem->GetStackIndex()] = copy.pCopy;
    if (byStackIndex.size() < 2) continue;
    Stacking stacking{{}, {}, -1};
    for (auto it = byStackIndex.rbegin(); it != byStackIndex.rend(); ++it) {
      long lPlace = -1;
      CItemFile* pEntry = EntryOf(m_mapItemFile, it->second, lPlace);
      if (pEntry == NULL ||
          std::find(stacking.entries.begin(), stacking.entries.end(), pEntry) != stacking.entries.end())
        continue;
      stacking.entries.push_back(pEntry);
      stacking.places.push_back(lPlace);
    }
    if (stacking.entries.size() < 2) continue;
    stacking.lTarget = stacking.places.back();
    stackings.push_back(std::move(stacking));
  }
  if (stackings.empty()) return;
  // One change of the order for all of them: each later entry is renumbered
  // once, not once per stack made.
  COrderChange change(*this, OrderRecordset());
  long lLowest = LONG_MAX;
  for (Stacking& stacking : stackings) {
    FileIntoStack(stacking.entries, stacking.places, stacking.lTarget, change);
    lLowest = std::min(lLowest, *std::min_element(stacking.places.begin(), stacking.places.end()));
  }
  ClosePlacesFrom(lLowest);
  change.Commit();
}

void CItemFolderDisk::ArrangeCopies(CPtrList* pPairs) {
  if (pPairs == NULL || m_pFileInfo == NULL) return;
  // Each entry holding a copy, keyed by its source's folder (in the order
  // first met) and the source entry's place; a stack by its first page met.
  std::vector<CItemFolder*> folders;
  std::vector<std::pair<std::pair<size_t, long>, CItemFile*>> keyed;
  std::unordered_set<CItemFile*> seen;
  const std::unordered_map<std::string, CItemFile*> byName = ItemsByName();
  for (POSITION pos = pPairs->GetHeadPosition(); pos != NULL;) {
    QDCopyPair* pPair = (QDCopyPair*)pPairs->GetNext(pos);
    if (pPair == NULL || pPair->pSourceItem == NULL || !IsPlainFileName(pPair->strFileName)) continue;
    const auto named = byName.find(pPair->strFileName.str());
    CItemFile* pCopy = named != byName.end() ? named->second : GetItemFile(pPair->strFileName, FALSE);
    if (pCopy == NULL || pCopy == pPair->pSourceItem) continue;
    long lPlace = -1;
    CItemFile* pEntry = EntryOf(m_mapItemFile, pCopy, lPlace);
    if (pEntry == NULL || !seen.insert(pEntry).second) continue;
    CItemFolder* pSourceFolder = pPair->pSourceItem->GetFolder();
    auto it = std::find(folders.begin(), folders.end(), pSourceFolder);
    if (it == folders.end()) it = folders.insert(folders.end(), pSourceFolder);
    keyed.push_back({{(size_t)(it - folders.begin()), pPair->pSourceItem->GetCurrentIndex()}, pEntry});
  }
  if (keyed.size() < 2) return;
  std::vector<long> places;
  for (const auto& k : keyed) {
    long lPlace = -1;
    EntryOf(m_mapItemFile, k.second, lPlace);
    places.push_back(lPlace);
  }
  std::sort(places.begin(), places.end());
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  bool bInOrder = true;
  for (size_t i = 0; i < keyed.size() && bInOrder; ++i) bInOrder = EntryAt(m_mapItemFile, places[i]) == keyed[i].second;
  if (bInOrder) return;
  ThrowIfReadOnly();
  CFolderEditScope scope(*this);
  COrderChange change(*this, OrderRecordset());
  for (long lPlace : places) m_mapItemFile.RemoveKey(KeyOf(lPlace));
  for (size_t i = 0; i < keyed.size(); ++i) {
    m_mapItemFile.SetAt(KeyOf(places[i]), keyed[i].second);
    keyed[i].second->SetCurrentIndex(places[i], TRUE);
  }
  change.Commit();
}

void CItemFolderDisk::CopyFileInfo(CPtrList* pPairs) {
  if (pPairs == NULL || m_pFileInfo == NULL) return;
  ThrowIfReadOnly();
  CFolderEditScope scope(*this);
  for (POSITION pos = pPairs->GetHeadPosition(); pos != NULL;) {
    QDCopyPair* pPair = (QDCopyPair*)pPairs->GetNext(pos);
    if (pPair == NULL || pPair->pSourceItem == NULL || !IsPlainFileName(pPair->strFileName)) continue;
    try {
      CItemFile* pCopy = GetItemFile(pPair->strFileName, TRUE);
      if (pCopy != NULL && pCopy != pPair->pSourceItem) pCopy->CopyData(pPair->pSourceItem);
    } catch (CException* e) {
      e->ReportError();
      e->Delete();
    }
  }
}
