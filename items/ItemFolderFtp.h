// CItemFolderFtp: the folder item of a path that the utility library
// recognises as an FTP folder (it carries the marker "$QD$").
//
// The folder has a row in folder_info and its own file recordset, filtered
// to that row, like a disk folder; it is never loaded by UpdateFolder (how
// an FTP folder's items are filled is the host's business), so it stays
// empty unless the host fills it. It keeps the local form of its path: the
// part after the marker, turned into a local path through the share table.
// Its local folder id is its folder id. Of the editing operations it has
// only DeleteItem, for the items the host put into it.
//
// Host's thread only, like every folder item.
#pragma once

#include "items/ItemFolder.h"

class CItemFolderFtp : public CItemFolder {
 public:
  // Keeps the manager, folder id, sort type and window; makes the folder's
  // own file recordset on the manager's connection with its read-only flag,
  // filtered to lFolderID (not filtered, and opened on first use, when the
  // id is -1). A manager without a connection gives a folder without a
  // recordset.
  CItemFolderFtp(CDBManager* pManager, const CString& strPath, long lFolderID, short nSortType, CWnd* pWnd);
  // Closes and deletes the file recordset, then as the base.
  ~CItemFolderFtp() override;

  // The local form of the folder's path; empty when it names an unknown
  // server or share.
  CString GetLocalPath() const { return m_strLocalPath; }

 protected:
  // Removes one item: a page (of data type 2 or 3) leaves its stack (a
  // stack left without pages leaves the order); anything else leaves the
  // map, the entries after it move up one place, its row leaves the order
  // (DeleteFileA). The item is deleted. One transaction; an engine error
  // undoes it and passes out. FALSE for no item or one the folder does not
  // hold.
  BOOL DeleteItem(CItemFile* pItem) override;

 public:
  // Throws code 1 on a read-only catalogue; then the one-item form for each
  // item from the last to the first, an exception passing out. TRUE; FALSE
  // for no list.
  BOOL DeleteItem(CPtrList* pItems) override;

  // The local path of an FTP path: what follows "$QD$" (the whole path
  // without the marker), through ServerPathToLocalPath. Empty when the
  // server or share is unknown.
  static CString MakeLocalPath(const CString& strPath);

 protected:
  CString m_strLocalPath;  // the folder's local path (see MakeLocalPath)
};
