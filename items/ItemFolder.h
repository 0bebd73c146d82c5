// CItemFolder: the exported object that stands for one folder the host
// shows. It holds one file item (CItemFile) for every place in the folder's
// order, in a map keyed by the decimal text of the place, hands them out by
// index, and owns them.
//
// The file holds the class: construction, the virtual operations in the
// order of their slots (the host calls them through the table, so the order
// is part of the library's interface and must not change; nearly all are
// empty here and get their work in the folder variants), the plain
// operations of the base, and the fields in the system's order.
//
// Threads: the host's thread loads and edits the folder. The thumbnail
// thread reads the map (GetFileCount, GetItemFile) and the thumbnail range
// while it works; the catalogue manager stops it before a folder is rebuilt,
// so the map itself takes no lock. Writes to rows go through the items,
// under the critical section of the folder's file recordset.
#pragma once

#include <atomic>

#include "catalogue/QDDB.h"
#include "platform/mfc/Afx.h"

class CADORecordsetFileInfo;
class CDBManager;
class CFolderEditScope;
class CFolderEntries;
class CItemFile;
class COrderChange;
class CPropertyInfo;
class CPropertyList;

// A copy pair: a source file item (not owned) and the file name, without
// directory, that its copy bears in the destination folder. Lists of them
// (CPtrList of QDCopyPair*) drive AddFile and CopyFileInfo; whoever makes
// the records deletes them.
struct QDCopyPair {
  CItemFile* pSourceItem;  // not owned
  CString strFileName;     // the copy's name in the destination folder
};

class QDDB_API CItemFolder : public CObject {
  friend class CItemFile;
  friend class CFolderEditScope;
  friend class CFolderEntries;
  friend class COrderChange;

 public:
  // An empty folder whose file recordset is pFileInfo (not owned by the
  // base; the variants own the one they make). strPath and lID are not used.
  CItemFolder(CADORecordsetFileInfo* pFileInfo, const CString& strPath, long lID);
  // An empty folder: no recordset, no window, no manager.
  CItemFolder();
  // Deletes the property list (which saves its changed values) and every
  // item of the map.
  ~CItemFolder() override;

  CItemFolder(const CItemFolder&) = delete;
  CItemFolder& operator=(const CItemFolder&) = delete;

  // ---- Virtual operations, in slot order (do not reorder) ----

  virtual void RemoveAllItem();
  virtual void AddFileToCategory(const CString& strFilePath);
  // Stores the value in the field (the disk folder stores it in the
  // catalogue instead).
  virtual void SetSortType(short nSortType);
  virtual short GetSortType();
  // pGroups: CPtrList of CStringList* of file names. 0 here.
  virtual BOOL UndoDelete(CPtrList* pGroups);
  virtual BOOL UndoDelete(CItemFile* pItem);
  virtual void UnStackCurrentPage(CItemFile* pStack, CItemFile* pPage);
  virtual void AddFile(const CString& strFileName);
  // pNames: CStringList of file names.
  virtual void AddFile(CStringList* pNames);
  // pPairs: CPtrList of copy pairs (source item, new file name).
  virtual void AddFile(CPtrList* pPairs);
  virtual void CopyFileInfo(CPtrList* pPairs);
  // Empty text here; the disk folder's path.
  virtual CString GetFolderPath();
  // As GetItemFile(name), but a page of a stack gives its stack. None here.
  virtual CItemFile* GetItemFileDirect(const CString& strFileName, BOOL bAdd);
  // The item of the file name (a page of a stack is returned itself); with
  // bAdd, loaded from the catalogue when missing. None here.
  virtual CItemFile* GetItemFile(const CString& strFileName, BOOL bAdd);
  // The map's entry under "%d" of the index, or none. Any thread.
  virtual CItemFile* GetItemFile(long lIndex);
  // The same entry read straight from the map, for a look ahead that only
  // peeks at the items to come (the thumbnail worker's render-ahead feed):
  // it takes up no item, so it is no call a folder's own GetItemFile sees.
  CItemFile* PeekItemFile(long lIndex);
  // The number of map entries. Any thread.
  virtual long GetFileCount();
  // Loads and reconciles the folder (the disk folder's work); nothing here.
  virtual void UpdateFolder(BOOL bReload, BOOL bCheck, BOOL bScan, BOOL bRowsOnly);
  virtual void UpdateFolderToDB();
  virtual void UpdateDBToFolder();
  virtual CItemFile* StackFile(CPtrList* pItems);
  virtual BOOL UnStack(CItemFile* pStack);
  virtual BOOL MoveItemToIndex(CPtrList* pItems, long lTarget, BOOL bAfter);
  virtual BOOL MoveItemToIndex(CItemFile* pItem, long lTarget, BOOL bAfter);

 protected:
  // Removes one item from the folder and from the order. FALSE here.
  virtual BOOL DeleteItem(CItemFile* pItem);

 public:
  // Removes each listed item (CItemFile*) from the folder and the order.
  virtual BOOL DeleteItem(CPtrList* pItems);
  virtual BOOL CopyFileA(CPtrList* pItems, const CString& strDestPath);
  virtual BOOL CopyFileA(CItemFile* pItem, const CString& strDestPath);
  virtual BOOL MoveFileA(CPtrList* pItems, const CString& strDestPath);
  virtual BOOL MoveFileA(CItemFile* pItem, const CString& strDestPath);
  virtual BOOL RenameFolder(const CString& strNewPath);
  // The folder's value of the keyword; none here.
  virtual CPropertyInfo* GetPropertyInfo(long lKeywordID);

 protected:
  // The utility library's format class of the name; 0 for a format that is
  // not catalogued.
  virtual int IsSupportFormat(LPCTSTR lpszFileName);
  // TRUE here; the disk folder: its file recordset shows no row.
  virtual BOOL IsNewFolder();

 public:
  // ---- Plain operations ----

  long GetLocalFolderID() { return m_lLocalFolderID; }
  CDBManager* GetDBManager() { return m_pDBManager; }
  // The first and last index the host shows. Any thread, no lock.
  void GetThumbnailRange(long& lStart, long& lEnd);
  void SetThumbnailRange(long lStart, long lEnd);
  // For each position i of the array that holds an item: the map entry
  // "%d" of i becomes the item, then SetCurrentIndex(i, TRUE). Entries under
  // other keys stay.
  void UpdateIndex(CPtrArray& items);
  // With a non-zero flag, closes the gaps among the map's keys: the entries
  // end under 0 .. n-1 in their old order. The items' own current_index
  // values are not changed.
  void CheckFolderIntegrality(BOOL bCheck);
  // With a property list: reload it (TRUE) or save its changed values.
  void UpdateProperty(BOOL bReload);
  // The folder's property values, made on first use; none without manager.
  CPtrList* GetPropertyList();
  // Copies the other folder's property values onto this folder's and saves
  // them; nothing when the other folder has none.
  void CopyData(CItemFolder* pOther);
  // Requery of the folder's file recordset, when there is one.
  void Requery();

 protected:
  // Deletes every item of the map (a stack deletes its pages) and the
  // stacks kept pageless by earlier edits, and empties both.
  void FreeFolderList();
  // Files the item under "%d" of its current index: alone, onto the stack
  // already there, or as a new stack with the entry already there. Posts
  // 0x466 (place, 0) to the update window. The folder owns the item after.
  void InsertItem(CItemFile* pItem);
  // The folder's property list, made on first use; NULL without manager.
  CPropertyList* EnsurePropertyList();
  // The highest key of the map; -1 for an empty map.
  long GetHighestPlace();

  // Fields in the system's order.
  CPropertyList* m_pPropertyList = NULL;      // owned; the folder's properties, made on first use
  CWnd* m_pUpdateWnd = NULL;                  // not owned; the host window notified
  long m_lFolderID = -1;                      // folder_id (category_keyword_id for a category)
  long m_lLocalFolderID = -1;                 // id of the path in the default catalogue
  CADORecordsetFileInfo* m_pFileInfo = NULL;  // the folder's file recordset (its m_cs guards writes)
  CMapStringToOb m_mapItemFile{10};           // "%d" of current_index -> CItemFile (owned);
                                              // host's thread writes, thumbnail thread reads
                                              // while the manager keeps the folder unchanged
  // The thumbnail range: written by the host, read by the thumbnail thread
  // with no lock. Atomic (same size and layout as the plain 32-bit values)
  // so that the unlocked reads are well defined; the two values are not
  // read as one pair, as the range was never meant to be.
  std::atomic<long> m_nThumbnailStart{0};
  std::atomic<long> m_nThumbnailEnd{0};
  CDBManager* m_pDBManager = NULL;            // not owned; none for an empty folder
  short m_nSortType = 0;                      // sort_type, kept for the host

  // Ours, after the system's fields; host's thread only.
  // Stacks that an edit left without pages (UnStack, the stacks StackFile
  // merged): the host may still hold them, so they live, pageless, until
  // FreeFolderList. Owned.
  CPtrList m_listRetired{10};
  // Nesting of the editing operations running now (a list form runs its
  // one-item form, AddFile runs StackFile): only the outermost stops and
  // restarts the thumbnail workers (CFolderEditScope).
  int m_nEditDepth = 0;
  // CThumManager*, not owned: the workers the outermost edit stopped.
  CPtrList m_listStoppedWorkers{10};
};
