// CItemFolderCategory: the folder item of a category folder, a directory
// below the category root that stands for a category. Its members are files
// of other folders; each is shown as a CItemFileCategory, which reads the
// file's file_info row and keeps its place, stack position and kind in the
// file's category_info row.
//
// The folder's own file recordset is not bound to a folder (the members come
// from anywhere); it is opened on the category's files by the load. The
// category recordset is the folder's own too. The path, folder id and local
// folder id that the disk folder would hold stay empty and 0: the category is
// named by its id and path here.
//
// This file holds construction, the load (UpdateFolder, UpdateDBToFolder)
// and destruction; ItemFolderCategoryEdit.cpp the category's own editing
// (its members added and removed, its sort type, undo of removals). The
// order's other edits are the disk folder's, writing the memberships'
// category_info rows through the members (CItemFileCategory); file_info is
// not touched by them.
//
// Host's thread only. The category recordset is used by the host's thread
// alone; the file recordset is shared with the thumbnail worker through the
// items, under its critical section.
#pragma once

#include "items/ItemFolderDisk.h"

class CADORecordsetCategoryInfo;

class CItemFolderCategory : public CItemFolderDisk {
 public:
  // Keeps the manager, category id (lCategoryID, category_keyword_id), path,
  // sort type and window; makes the folder's file recordset (no folder
  // filter) and category recordset on the manager's connection with its
  // read-only flag. Nothing is opened or loaded yet. A manager without a
  // connection gives a folder without recordsets, which loads nothing.
  CItemFolderCategory(CDBManager* pManager, const CString& strPath, long lCategoryID, short nSortType, CWnd* pWnd);
  // Records, in the default catalogue, that the folders of changed members
  // are up to date (StoreFolderCatalogueTime), deletes the members, then
  // both recordsets.
  ~CItemFolderCategory() override;

  // Only bReload counts: TRUE frees the members and loads the category anew.
  // Each placed member whose file is on disk becomes a CItemFileCategory
  // filed at its category place (posting 0x466); a member whose file is gone
  // leaves the category's order (current_index -1, data type 0, stack index
  // -1; not written on a read-only catalogue). Members marked shared, placed
  // at -1, or without a file row are skipped. Database errors pass out.
  void UpdateFolder(BOOL bReload, BOOL bCheck, BOOL bScan, BOOL bRowsOnly) override;
  // Reopens the file recordset on the rows of the category's files.
  void UpdateDBToFolder() override;

  // ---- Editing (ItemFolderCategoryEdit.cpp) ----
  // Every member leaves the category: all the category's membership rows
  // are deleted (one transaction) and the members freed. Throws code 1 on a
  // read-only catalogue; an engine error is reported and changes nothing.
  void RemoveAllItem() override;
  // Makes the file at strFilePath a member at the end of the category's
  // order and shows it (posting 0x466); the worker holding the folder is
  // restarted for its thumbnail. Only the named file is catalogued in its
  // folder. Nothing for an empty path, a directory, a missing file, a file
  // of a directory its catalogue does not know, or a file already a member
  // in the order. A file of a folder with a catalogue of its own becomes a
  // member through its row in the category's catalogue (CategoryFileID).
  // Throws code 1 on a read-only catalogue; an engine error passes out with
  // nothing changed.
  void AddFileToCategory(const CString& strFilePath) override;
  // Stores the sort type in category_keyword; once stored, GetSortType
  // gives it. Throws code 1 on a read-only catalogue.
  void SetSortType(short nSortType) override;
  // Throws code 1 on a read-only catalogue; then the one-item form for each
  // item from the last to the first, an exception passing out. TRUE; FALSE
  // for no list.
  BOOL DeleteItem(CPtrList* pItems) override;

  long GetCategoryID() const { return m_lCategoryID; }
  CString GetCategoryPath() const { return m_strCategoryPath; }

 protected:
  // The default catalogue's manager, for the destructor's bookkeeping.
  CDBManager* DefaultCatalogueManager();

  using CItemFolderDisk::DeleteItem;
  // The memberships hold the order.
  CADORecordset* OrderRecordset() override;
  // A membership of the category out of its order whose file bears the name
  // and is on disk with its row's creation time; not one of a file that is a
  // member in the order.
  BOOL FindRemovedRow(const CString& strName, RemovedRow& row) override;
  CItemFile* PlaceRemovedRow(const RemovedRow& row, long lPlace, long lStackIndex, short nDataType) override;
  // Reads the category's memberships and their files again, as the load
  // opens them.
  void ReopenViews();
  // Positions the category recordset on the membership of lFileID in the
  // order; FALSE when there is none.
  BOOL FindPlacedMembership(long lFileID);

  // Fields in the system's order, after the disk folder's.
  long m_lCategoryID;                          // category_keyword_id
  CString m_strCategoryPath;                   // the category folder's path
  CADORecordsetCategoryInfo* m_pCategoryInfo;  // owned; the category's membership rows
};
