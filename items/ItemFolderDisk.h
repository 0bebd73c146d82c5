// CItemFolderDisk: the folder item of a directory on disk.
//
// It owns a file recordset bound to its folder's rows, loads one file item
// per place of the folder's order (UpdateFolder) and reconciles the order
// with the directory: a catalogued file gone from the disk, an unsupported
// one or a removed row leaves the order; a supported file without a row
// joins the end of the order; a hidden file is dropped at the end of the
// load. It finds items by file name, loading one from the catalogue on
// request (LoadFileItem), and removes items from the folder and the order
// (DeleteItem). The other editing operations (undo, stack, move, copy in)
// come with the folder variants.
//
// The file holds the class: construction, the overrides in the base's slot
// order, and the load's helpers.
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

  // Stores the sort type in folder_info; the field keeps its old value (the
  // host reads it back when it opens the folder again).
  void SetSortType(short nSortType) override;
  // LoadFileItem for each name in turn.
  void AddFile(CStringList* pNames) override;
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

 protected:
  // Removes one item from the folder and the order: a page leaves its stack
  // (a stack left with one page becomes that page), anything else leaves the
  // map and the entries after it move up one place. The item is deleted.
  // FALSE for no item, or one that is not this folder's.
  BOOL DeleteItem(CItemFile* pItem) override;

 public:
  // Throws CADOException code 1 on a read-only catalogue before changing
  // anything; then the one-item form for each item in list order, each
  // CException reported and deleted before the next. TRUE; FALSE for no list.
  BOOL DeleteItem(CPtrList* pItems) override;
  // The folder's value of the keyword, made and added when missing; none
  // without manager.
  CPropertyInfo* GetPropertyInfo(long lKeywordID) override;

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

  // Fields after the base's.
  CString m_strFolderPath;  // the folder's path, without trailing backslash
};
