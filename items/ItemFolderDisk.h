// CItemFolderDisk: the folder item of a directory on disk.
//
// It owns a file recordset bound to its folder's rows, loads one file item
// per place of the folder's order (UpdateFolder) and reconciles the order
// with the directory: a catalogued file gone from the disk, an unsupported
// one or a removed row leaves the order; a supported file without a row
// joins the end of the order; a hidden file is dropped at the end of the
// load. It finds items by file name, loading one from the catalogue on
// request (LoadFileItem), and removes items from the folder and the order
// (DeleteItem), and edits the order: undo of deletions, stacking and
// unstacking, moves, copying catalogue data in (ItemFolderDiskEdit.cpp).
//
// The file holds the class: construction, the overrides in the base's slot
// order, the load's helpers and the editing operations' hooks.
//
// Editing: every operation that changes the order throws CADOException code
// 1 on a read-only catalogue before it changes anything (UndoDelete reports
// it per group instead); each change of the order (one list element, one
// group) is one transaction, and an engine error undoes it in the catalogue
// and in the folder alike. The thumbnail workers that could reach the folder
// are stopped before a change and started after it (CFolderEditScope).
//
// Threads: host's thread. The recordset's critical section (m_pFileInfo->
// m_cs) is held while the load walks the rows and while LoadFileItem finds
// and writes one, so the thumbnail thread's setters on other items never see
// the cursor half moved.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "items/ItemFolder.h"

struct _WIN32_FIND_DATA;
class CADORecordset;
class CListedNames;

class CItemFolderDisk : public CItemFolder {
 public:
  // One entry of the folder's directory (defined in ItemFolderDisk.cpp).
  struct DiskEntry;

  // Keeps the five values; creates the folder's own file recordset on the
  // manager's connection with its read-only flag, to show the folder's rows
  // in display order (opened on first use); local folder id := the id of
  // the path in the default catalogue (a row made there when missing; -1
  // without one). The map stays empty until UpdateFolder. A manager without
  // a catalogue gives a folder without recordset that loads nothing.
  CItemFolderDisk(CDBManager* pManager, const CString& strPath, long lFolderID, short nSortType,
                  CWnd* pUpdateWnd);
  // Deletes the items, then closes and deletes the file recordset.
  ~CItemFolderDisk() override;

  // ---- Overrides, in the base's slot order ----

  // Stores the sort type in folder_info; once stored, GetSortType gives it.
  // Throws code 1 on a read-only catalogue.
  void SetSortType(short nSortType) override;
  // pGroups: CPtrList of CStringList* of file names. Each group (a NULL one
  // is skipped) comes back as one new entry after the highest place: the
  // removed row of each name whose file is on disk with the row's creation
  // time becomes a plain item (one found) or a page of a new stack (several,
  // in the group's order). Names that are not plain file names, are in the
  // order already, repeat within the group or have no removed row are
  // skipped. Each group's CException (read-only included) is reported and
  // deleted before the next group. TRUE; 0 for no list.
  BOOL UndoDelete(CPtrList* pGroups) override;
  using CItemFolder::UndoDelete;
  // Takes pPage (the top page when NULL) out of its stack pStack, to the
  // place right after the stack; a stack of two pages (or one) is broken up
  // instead (UnStack). Nothing for a stack that is not this folder's entry,
  // a stack without pages or a page of another stack.
  void UnStackCurrentPage(CItemFile* pStack, CItemFile* pPage) override;
  using CItemFolder::AddFile;
  // LoadFileItem for each name in turn.
  void AddFile(CStringList* pNames) override;
  // pPairs: CPtrList of QDCopyPair*. The folder's item of each pair's name
  // (catalogued when needed; a page of a stack taken out of it first) takes
  // over the source's catalogue data (CItemFile::CopyData); the copies of
  // the pages of one source stack then form one stack, in the source's page
  // order, standing where the copy of its first page stood. Pairs without
  // source, with a name that is not a plain file name, whose file is
  // missing or whose item is the source itself are skipped. Each source
  // group's CException is reported before the next.
  void AddFile(CPtrList* pPairs) override;
  // The same without the stacking: each pair's item takes CopyData.
  void CopyFileInfo(CPtrList* pPairs) override;
  // AddFile(pPairs), and the pairs whose copy took its source's data
  // (CopyData stored every value) appended to pTaken, in the order done
  // (NULL: not wanted). What a move needs: a source leaves only when its copy
  // holds its data. The data of all copies is written in one transaction; an
  // engine error undoes it (the copies read their rows again), is reported,
  // and no pair counts as taken. pFolderDataFrom, when given: then this
  // folder takes that folder's values too (CopyData), in the same
  // transaction. pSideFiles, when given, is the side-file listing of a
  // batch of several calls (one tree's folders), so that a directory every
  // folder's side files share is listed once, not once per folder; without
  // it the call keeps a listing of its own.
  void AddCopies(CPtrList* pPairs, std::vector<QDCopyPair*>* pTaken, CItemFolder* pFolderDataFrom = NULL,
                 CListedNames* pSideFiles = NULL);
  // For a folder new to its catalogue: the entries that hold copies of the
  // pairs' sources (a stack of copies counts once) take, among the places
  // they hold, the order of their sources' entries (sources of several
  // folders: those of the folder met first in the list first); every other
  // entry keeps its place. One change of the order; throws CADOException
  // code 1 on a read-only catalogue when an entry would move.
  void ArrangeCopies(CPtrList* pPairs);
  // The folder's items by exact file name, entries and stack pages alike,
  // for a caller that looks up many names at once (GetItemFile walks the
  // whole map for each). The items stay valid while the folder holds them;
  // a name missing here may still be GetItemFile's (other letter case, or
  // not loaded yet).
  std::unordered_map<std::string, CItemFile*> ItemsByName();
  // Throws CADOException code 1 when the order's recordset is read-only:
  // what every change of the order asks first, and what a caller asks before
  // it tells the host of a change.
  void ThrowIfReadOnly();
  CString GetFolderPath() override;
  CItemFile* GetItemFileDirect(const CString& strFileName, BOOL bAdd) override;
  CItemFile* GetItemFile(const CString& strFileName, BOOL bAdd) override;
  using CItemFolder::GetItemFile;
  // bReload: rebuild the items from the rows (else only the hidden-file
  // drop runs, which then has nothing to do). bCheck: a row whose file is
  // gone leaves the order. bScan: files of the directory without a row join
  // the end of the order (a folder without rows is loaded from the
  // directory). bRowsOnly: the scan adds rows but no items.
  // The load is one write transaction (unless the catalogue is read-only)
  // that takes the write lock before it reads the rows, so two processes
  // or connections loading one folder at once never add its files twice.
  // Database errors pass out as CADOException after the lock is released
  // (kErrLocked when another process held the write lock past the busy
  // time-out); everything the load wrote is rolled back and the folder is
  // left without items.
  void UpdateFolder(BOOL bReload, BOOL bCheck, BOOL bScan, BOOL bRowsOnly) override;
  // Stacks the entries of the listed items (a page stands for its stack;
  // each entry counted once; items the folder does not hold skipped) at the
  // place of the first: the last entry is the stack (or its first page), the
  // others join it from the last to the first; the entries after the
  // smallest place involved close up. The stack; the entry itself when only
  // one is listed; none for no entry.
  CItemFile* StackFile(CPtrList* pItems) override;
  // Breaks this folder's stack entry up: its pages, the highest stack index
  // first, take its place and the ones after it; the entries after follow.
  // The stack object stays, pageless, until the folder frees its list. 0 for
  // none, a non-stack or a stack that is not this folder's entry.
  BOOL UnStack(CItemFile* pStack) override;
  // Each listed item in turn with the same target, each CException reported
  // and deleted before the next. TRUE when every item moved (or stood where
  // it belongs); 0 for no list or when some item was refused or failed.
  BOOL MoveItemToIndex(CPtrList* pItems, long lTarget, BOOL bAfter) override;
  // Moves the item's entry (a page stands for its stack) to just before the
  // entry at lTarget, or just after it with bAfter; the entries between
  // shift by one. lTarget equal to the count moves nothing. 0 only when
  // refused: no item, not this folder's, lTarget < 0 or > the count.
  BOOL MoveItemToIndex(CItemFile* pItem, long lTarget, BOOL bAfter) override;

 protected:
  // Removes one item from the folder and the order: a page (of data type 2
  // or 3) leaves its stack (a stack left with one page becomes that page),
  // anything else leaves the map and the entries after it move up one
  // place. The item is deleted. FALSE for no item, one that is not this
  // folder's, or one whose row could not be taken out of the order.
  BOOL DeleteItem(CItemFile* pItem) override;

 public:
  // Throws CADOException code 1 on a read-only catalogue before changing
  // anything; then takes each listed item out as the one-item form does
  // (items it does not hold, or listed again, are passed over), all in one
  // change of the order: the entries after them are renumbered once. A
  // CException undoes the whole change and is reported and deleted. TRUE;
  // FALSE for no list.
  BOOL DeleteItem(CPtrList* pItems) override;
  // The folder's value of the keyword, made and added when missing; none
  // without manager.
  CPropertyInfo* GetPropertyInfo(long lKeywordID) override;

  // ---- The conversion from the common form ----

  // The file item of a file the folder shows, at lPosition of the order:
  // the folder's row of the name (the exact name first, else one in other
  // letter case that is no case twin's) moved there, or a new row there
  // with the file's size and times from the disk. The item is the caller's
  // (it is in no map of the folder), notifies nobody, and its row has stack
  // index -1 and data type 0. None, nothing written, for a name that is not
  // a bare valid file name (empty, "\", "/", ":", ".", "..", over 255
  // bytes), or that names no file the folder shows: missing, a directory or
  // device, hidden, or of an unsupported format. Run inside the caller's
  // transaction; engine errors throw (code 1 on a read-only catalogue).
  CItemFile* FindOrAddFile(const CString& strFileName, long lPosition);
  // TRUE when strFolder shows the file FindOrAddFile takes (the same name
  // and file checks, no catalogue access). Any thread.
  static BOOL ShowsFile(const CString& strFolder, const CString& strFileName);

  // The files one folder shows, read in one directory search: what
  // ShowsFile answers, for a caller that asks about many names of one
  // folder, without a path look-up, a stat and an attribute read per name.
  // A name is found as a path look-up finds it: as written, else the first
  // name in byte order that equals it ignoring case. Any thread.
  class CShownFiles {
   public:
    explicit CShownFiles(const CString& strFolder);
    ~CShownFiles();
    CShownFiles(const CShownFiles&) = delete;
    CShownFiles& operator=(const CShownFiles&) = delete;
    const CString& GetFolder() const { return m_strFolder; }
    // The directory entry of the file FindOrAddFile takes for the name, or
    // NULL where ShowsFile is FALSE.
    const DiskEntry* Find(const CString& strFileName) const;
    // The name of an entry as it is stored on disk.
    static const CString& NameOf(const DiskEntry& entry);

   private:
    CString m_strFolder;
    std::vector<DiskEntry> m_entries;                       // the listing, in the system's order
    std::unordered_map<std::string, size_t> m_exact;        // name -> entry
    std::unordered_map<std::string, size_t> m_folded;       // folded name -> first entry in byte order
  };
  // FindOrAddFile with the file's entry taken from shown, a listing of
  // this folder, instead of from the disk: the same checks and the same
  // row. NULL also when shown is another folder's.
  CItemFile* FindOrAddFile(const CString& strFileName, long lPosition, const CShownFiles& shown);
  // Takes every row of the folder out of its order (current_index and
  // stack_index -1, data type 0) and clears its backup marks and property
  // values, so that the folder then holds only what is placed anew. The
  // ids of those rows go to fileIDs, for the caller to delete their side
  // files once the transaction is committed. Inside the caller's
  // transaction; engine errors throw (code 1 on a read-only catalogue).
  void ClearAllRows(std::vector<long>& fileIDs);

  // TRUE when strName and strOther differ (exactly) and both are files of
  // their own in strFolder: case twins of a case-sensitive file system
  // (A.jpg and a.jpg), each with its own row and thumbnail. A lookup by
  // name takes the exact name first and falls back to a name differing in
  // letter case only when the two are not twins (a file renamed in letter
  // case, or a name typed in other letter case). Any thread.
  static BOOL AreCaseTwins(const CString& strFolder, const CString& strName, const CString& strOther);

 protected:
  // TRUE when the file recordset shows no row (or there is none).
  BOOL IsNewFolder() override;

  // How many items stand for each directory entry (by the entry's exact
  // name): the scan passes over those entries and adds the others.
  typedef std::unordered_map<std::string, int> NameCounts;

  // FindOrAddFile's row for the file's entry, the checks made.
  CItemFile* PlaceFile(const CString& strFileName, long lPosition, const DiskEntry& entry);
  // Adds a row (and, unless bRowsOnly, an item) for each supported, visible
  // file of the directory listing (entries, in the system's order) that is
  // not in names, numbered from lNext on (after the highest place in use at
  // least), all in one transaction.
  void AddNewDiskFiles(NameCounts& names, BOOL bRowsOnly, long lNext, std::vector<DiskEntry>& entries);
  // A folder without rows: every supported, visible file of the directory
  // listing (entries, in the system's order) gets a row and an item,
  // numbered from 0.
  void LoadNewFolder(std::vector<DiskEntry>& entries);
  // The load of a folder that has rows, against its directory listing: an
  // item per row whose file is there (bCheck: a row whose file is gone
  // leaves the order), then the scan (bScan). Items to drop at the end go
  // to dropLater. Runs inside UpdateFolder's transaction, under the
  // recordset's lock.
  void ReconcileRows(BOOL bCheck, BOOL bScan, BOOL bRowsOnly, std::vector<DiskEntry> entries, CPtrList& dropLater);
  // The item of a file of the folder that has no item yet: its row, re-used
  // (back at the end of the order when it had left it) or added at the end,
  // in one write transaction that reads the rows again inside it. A row of
  // the name in other letter case is re-used unless it is a case twin's.
  // A file re-added with another creation time loses its old side files.
  // None when the file is not on disk.
  CItemFile* LoadFileItem(const CString& strFileName);
  // InsertItem during the walk over the rows: the cursor stays on the row
  // the walk stands on, whatever rows stacking writes.
  void InsertKeepingCursor(CItemFile* pItem);
  // Reopens the file recordset on the folder's rows in display order.
  void ShowFolderRows();
  // Deletes the annotation (every page's), OCR result and voice note of the
  // item's file id: they belonged to an earlier file of the same name.
  static void RemoveStaleSideFiles(CItemFile* pItem);

  // ---- The editing operations' hooks (ItemFolderDiskEdit.cpp) ----
  // A row taken out of the order that UndoDelete may bring back.
  struct RemovedRow {
    long lFileID = -1;    // file_info row
    long lMemberID = -1;  // a category's membership row; -1 for a disk folder
    CString strDir;       // the file's directory
  };
  // The recordset whose rows hold the order (and whose read-only flag the
  // edits test); NULL without one.
  virtual CADORecordset* OrderRecordset();
  // Finds the removed row of a file name: a file on disk with the row's
  // creation time, not in the order now. Under the change's lock.
  virtual BOOL FindRemovedRow(const CString& strName, RemovedRow& row);
  // Puts a found row back at lPlace with that stack index and data type and
  // makes its item (the caller files it). Throws on an engine error.
  virtual CItemFile* PlaceRemovedRow(const RemovedRow& row, long lPlace, long lStackIndex, short nDataType);
  // One group of UndoDelete, in one transaction.
  void UndoDeleteGroup(CStringList& names);
  // A pair and the folder's item that takes its source's data.
  struct CopyOfPair {
    QDCopyPair* pPair;
    CItemFile* pCopy;
  };
  // The copies of one source group of AddCopies, each taken out of any
  // stack of this folder it is a page of.
  // byName: ItemsByName as the copy began (the items the folder held then).
  std::vector<CopyOfPair> FindCopies(const std::vector<QDCopyPair*>& pairs,
                                     const std::unordered_map<std::string, CItemFile*>& byName);
  // In each group, the copies of one source stack's pages form a stack, in
  // the source's page order, where the copy of its first page stood; all
  // groups' stacks in one change of the order (an error undoes them all).
  void StackCopies(const std::vector<std::vector<CopyOfPair>>& groups);
  // StackFile's work within change: the entries (at places) filed into one
  // stack, the last entry's stack or a new one, which takes lTarget (one of
  // places); the other places are left empty. Returns the stack.
  CItemFile* FileIntoStack(const std::vector<CItemFile*>& entries, const std::vector<long>& places, long lTarget,
                           COrderChange& change);
  // Closes every empty place from lLowest on: each entry after one moves up.
  void ClosePlacesFrom(long lLowest);
  // Moves the entry at lFrom to lTo, the entries between shifting by one.
  void MoveEntry(long lFrom, long lTo);
  // Takes one item out of the map and the order within change (the
  // one-item DeleteItem's work); a place left empty goes to freed. FALSE,
  // nothing changed, for an item the folder does not hold or whose row
  // stays in the order.
  BOOL TakeOut(CItemFile* pItem, COrderChange& change, std::vector<long>& freed);
  // Closes the freed places: each entry after them moves up by the number
  // freed before it.
  void CloseFreedPlaces(std::vector<long>& freed);

  // Fields after the base's.
  CString m_strFolderPath;  // the folder's path, without trailing backslash
};
