// CDBManager: one catalogue database (QD70.mdb), its connection, one
// recordset per catalogue table, its current folder and its thumbnail
// managers.
//
// This file holds the class with its construction (finding, restoring,
// creating, recovering and opening the catalogue file) and destruction.
// The folder operations (DBManagerFolders.cpp) and the look-ups
// (DBManagerLookups.cpp) of the manager are declared here too; each of them
// first asks IsUsable() and refuses the request (its failure value) when the
// manager has no catalogue.
//
// Threads: a manager is made, used and deleted on the host's thread. The
// thumbnail worker reaches the file recordset only through file items, under
// that recordset's own lock.
#pragma once

#include "platform/mfc/Afx.h"

class CADODataBase;
class CADORecordsetFileInfo;
class CADORecordsetFolderInfo;
class CADORecordsetCategoryInfo;
class CADORecordsetCategoryKeyword;
class CADORecordsetPropertyInfo;
class CADORecordsetPropertyKeyword;
class CItemFile;
class CItemFolder;
class CThumManager;
class CWnd;
struct DatabaseVerdict;
struct QDLabelHitState;
struct QDSearchCriteria;

class CDBManager : public CObject {
 public:
  // strDBFile: full Windows path of the catalogue file, or empty for the
  // default catalogue (product data directory + "\QD70.mdb"). pNotifyWnd:
  // the host window that this manager's folder items notify (the registry
  // passes NULL).
  //
  // Construction never throws and always leaves a manager that is safe to
  // call. A file is good when it passes the engine's quick integrity check
  // and holds every table and column of the template qd70.mdb next to the
  // library. The catalogue in use is the first good one of: the file
  // itself, QD70.bak, QD70_bak.mdb (a safety copy is renamed into place),
  // a fresh copy of the template. On the way:
  //  - a file that is not good (not a regular file, a link to nothing, empty,
  //    no database, corrupt, a table or a column missing) is moved aside
  //    once, as <name>.damaged-YYYYMMDD-HHMMSS, and said so in the log; a
  //    damaged file is never deleted or overwritten;
  //  - a file that cannot be examined now (another process holds it) is
  //    left where it is and opened as it is;
  //  - when a good safety copy cannot be renamed into place, construction
  //    ends early and the manager has no connection and no recordsets
  //    (IsUsable() FALSE), so nothing else takes the copy's place;
  //  - a catalogue directory or a catalogue file that cannot be written
  //    makes the manager read-only, opened through a working copy in the
  //    kind-10 directory of the first good file of the order above;
  //  - a catalogue made before the unique keys of folder and file rows gets
  //    them, its duplicate rows merged first (foundation/db/UniqueKeys.h);
  //    one that cannot take them now (busy) is used as it is;
  //  - when everything fails, the connection stays closed, the reason is
  //    kept in m_strOpenFault, and the recordsets throw CADOException on
  //    first use.
  CDBManager(const CString& strDBFile, CWnd* pNotifyWnd);
  virtual ~CDBManager();

  CDBManager(const CDBManager&) = delete;
  CDBManager& operator=(const CDBManager&) = delete;

  // TRUE when the manager has its connection and recordsets (construction
  // did not end early). Every operation that needs them tests this first.
  BOOL IsUsable() const { return m_pDB != NULL; }

  // The thumbnail manager that this manager's folders use: the process-wide
  // one as it is now (NULL before QDDB_InItDB and after QDDB_UnInItDB), so a
  // manager made before the library started still gets thumbnails, and one
  // never reaches a manager that has been deleted. Refreshes m_pThumManager.
  CThumManager* GetThumManager();

  // ---- Folder resolution (DBManagerFolders.cpp) ------------------------------
  // Host's thread only. Paths are Windows paths; a trailing backslash is
  // removed. Database errors (CADOException*) of the recordsets pass through
  // unless an operation says otherwise. A manager that is not usable refuses:
  // no folder, id -1 (0 where the caller reads 0 as "none"), FALSE, empty text.

  // Builds, loads and reconciles the folder for the host (QDDB_GetFolderInfo):
  // stops the worker, deletes m_pCurFolder, builds an FTP, disk or category
  // folder notifying m_pNotifyWnd, loads it (UpdateFolder(1, 1, 1, 0)), keeps
  // it as m_pCurFolder, gives it to the worker and to pFolder; TRUE. A path
  // that is no folder gets an empty CItemFolder (also kept as m_pCurFolder)
  // and FALSE. The folder is built even when no row can be made (id -1).
  BOOL GetFolder(const CString& strPath, CItemFolder*& pFolder);
  // Builds a category folder that the caller owns, notifying pWnd, loads it
  // and gives it to the category worker (made on first use); the folder the
  // variable held is released first (DeleteFolderItem). TRUE when a folder
  // was built; FALSE, pFolder NULL, when the path is no category folder or no
  // row can be made.
  BOOL GetCategoryFolder(const CString& strPath, CItemFolder*& pFolder, CWnd* pWnd);
  // Builds a folder that the caller owns, notifying nobody and handed to no
  // worker: a category folder, or a disk folder (bWrapperDB: folder id 1,
  // no lookup). bCreate adds the row when missing; bUpdate loads it with
  // UpdateFolder(1, 0, bCreate, nUpdateArg). Logs each decision. pFolder is
  // NULL when nothing was built: FALSE for a path that is not a directory,
  // TRUE otherwise.
  BOOL GetFolderInfoEx(const CString& strPath, CItemFolder*& pFolder, BOOL bCreate, BOOL bUpdate, int nUpdateArg,
                       BOOL bWrapperDB);
  // folder_id of a folder or category_keyword_id of a category folder; the
  // row is added when missing and bCreate. nSortType receives the stored sort
  // type (callers preset it to 0). -1 when the path is neither an FTP folder
  // nor a directory, or no row exists or can be made.
  long GetFolderID(const CString& strPath, short& nSortType, BOOL bCreate);
  // The default catalogue's id of the folder, its row added when missing; -1
  // from any other catalogue's manager and for an empty path.
  long GetLocalFolderID(const CString& strPath);
  // Stores the window the host's folders notify and makes this manager
  // g_pCurDBManager.
  void SetNotifyWnd(CWnd* pWnd);
  // Deletes m_pCurFolder (after taking it from the worker) and sets it NULL.
  void FreeCurFolder();
  // For the conversion from the common form: a disk or category folder of a
  // directory, its row added when missing (id -1 when none can be made), not
  // loaded, notifying nobody; the caller owns it. FALSE, pFolder NULL, when
  // the path is no directory.
  BOOL MakeFolder(const CString& strPath, CItemFolder*& pFolder);
  // For the conversion to the common form: deletes m_pCurFolder; when
  // lFolderID >= 1 names a live folder, builds its disk folder (not loaded,
  // no window), keeps it as m_pCurFolder and returns it with its path; TRUE.
  // FALSE otherwise, with strPath empty and pFolder NULL.
  BOOL GetNextFolder(CString& strPath, CItemFolder*& pFolder, long lFolderID);

  // Pass-throughs to the folder and category recordsets (their contracts).
  long CountFolders();
  BOOL IsFolderCatalogued(const CString& strPath);
  // Empty text also when the recordset throws (the error is reported).
  CString GetFolderPath(long lFolderID);
  BOOL MarkFolderDeleted(const CString& strPath);
  BOOL RenameFolderPaths(const CString& strOldPath, const CString& strNewPath);
  BOOL SetFolderSortType(long lFolderID, short nSortType);
  BOOL AddFileToCategory(CItemFile* pFile, long lCategoryID);
  BOOL DeleteCategoryInfo(long lCategoryInfoID);
  BOOL RemoveFileFromCategory(long lFileID, long lCategoryID);
  BOOL MarkCategoryDeleted(const CString& strPath);
  BOOL RenameCategoryPaths(const CString& strOldPath, const CString& strNewPath);
  BOOL SetCategorySortType(long lCategoryID, short nSortType);

  // file_id of a full file path in this catalogue (its directory's row is
  // added when missing); 0 when there is none. The row of the exact name
  // first, else one of the name in other letter case unless that is a case
  // twin's (CItemFolderDisk::AreCaseTwins). Rows added since m_pFileInfo
  // read its rows are found too.
  long GetFileIDByPath(const CString& strFilePath);
  // Deletes the file's annotation, voice and OCR side files in this
  // catalogue's Work tree and its property rows. FALSE when the file has no
  // row here.
  BOOL ClearFileSideData(const CString& strFilePath);
  // Deletes the annotation, voice and OCR side files of a file id in this
  // catalogue's Work tree ("%d.ano", "%d.wav", "%d.ifo"). Nothing without a
  // catalogue.
  void DeleteSideFiles(long lFileID);
  // The annotation (kind "ANNODB") or voice ("WAVEDB") side file of a file
  // id in this catalogue's Work tree; empty without a catalogue.
  CString GetSideFilePath(LPCTSTR lpszKind, long lFileID);
  // The file's category paths below the category root, joined by "$"; empty
  // for none.
  CString GetCategoryNames(long lFileID);
  // TRUE when the folder has no row, or when the last-write time of the
  // folder's catalogue file differs from the folder's folder_modify_time.
  BOOL IsFolderCatalogueChanged(const CString& strPath);
  // folder_modify_time of the folder := the last-write time of its catalogue
  // file (bStore), or 0.0.
  void StoreFolderCatalogueTime(const CString& strPath, BOOL bStore);
  // The thumbnail worker's window, or NULL.
  CWnd* GetThumbWnd();
  // Start, Stop and SetThumbnailSize of the thumbnail manager, when there is one.
  void StartThumbnails();
  void StopThumbnails();
  void SetThumbnailSize(long lWidth, long lHeight);

  // ---- Search (search/DBManagerSearch.cpp) ---------------------------------------
  // Host's thread only. Database errors (CADOException*) pass out, after
  // whatever the operation built has been released.

  // One folder of QDDB_SearchEx: builds the folder item (its row and the
  // rows of new files added, unless the catalogue is read-only: then its
  // rows are searched as they are), tests every file of its order, each
  // page of a stack as a file of its own in stack order, against the
  // criteria, and puts each match at the front of listResult as its full
  // path. The folder item is released before it returns or throws, also
  // when a callback of the criteria throws. Nothing for a path that is no
  // directory.
  void SearchFolder(const CString& strPath, const QDSearchCriteria& criteria, CStringList& listResult);
  // QDDB_BackUpSearch on this catalogue, through m_pFileInfo, which it
  // leaves closed. Empties listResult, then appends the backed-up files
  // whose name holds the text (bit 0x4; with bLabelTest only those whose
  // marks hold it, letter case respected), then the files whose chosen
  // standard values (bits 0x2, 0x8, 0x20) hold it (with bLabelTest: only
  // backed-up files, values holding it with letter case respected). The
  // texts are taken literally. Each part comes by folder_id, then file_id;
  // a file is listed once, where first met. See CollectLabelHits for the
  // entries.
  void BackUpSearch(CStringList& listResult, DWORD dwFlags, const CString& strText, BOOL bLabelTest,
                    const CString& strDate1, const CString& strDate2);
  // For each row of the open m_pFileInfo, in order: skipped when bLabelTest
  // and its backup_label does not hold the text (letter case respected),
  // when its folder has no path (folder_id 0, no folder row), when the date
  // bits are set and its creation date fails the date test, or when
  // state already listed it; otherwise "%s\\%s (%s&&%s)" of the folder
  // path, file name, backup_label as stored and the names of the sets its
  // marks name is appended. Folder paths and set names come from state,
  // read once per search.
  void CollectLabelHits(CStringList& listResult, const CString& strText, DWORD dwFlags, BOOL bLabelTest,
                        const CString& strDate1, const CString& strDate2, QDLabelHitState& state);
  // The property ids the flags choose, as SQL list text: 2 for 0x2, 1 for
  // 0x8, 3 for 0x20, in that order, "%d" then ", %d"; empty for none.
  static CString MakeKeywordIDList(DWORD dwFlags);
  // The file_id of each property_info row of the chosen keywords whose
  // keyword_data holds the text with letter case respected, as SQL list
  // text in the engine's order (a file may be listed more than once); empty when
  // the flags choose no keyword. Through m_pPropertyInfo, which it leaves
  // closed.
  CString FindPropertyFileIDs(const CString& strText, DWORD dwFlags);

  // ---- Lifetime of folder items ----------------------------------------------
  // A folder item that a manager builds for a caller keeps that manager
  // alive: Release of such a manager only unregisters it, and the manager is
  // deleted when its last caller-owned folder is deleted (DeleteFolderItem).

  // Deletes a folder item safely, whichever manager built it: a thumbnail
  // worker working on it is stopped and let go of it, a manager keeping it as
  // m_pCurFolder forgets it, and a released manager waiting for it goes with
  // it. NULL: nothing.
  static void DeleteFolderItem(CItemFolder* pFolder);
  // What the registry does with a manager it lets go: g_pCurDBManager no
  // longer points at it; it is deleted now, or when its last caller-owned
  // folder is deleted. NULL: nothing.
  static void Release(CDBManager* pManager);
  // Release for a manager whose catalogue file went: the folder it keeps for
  // the host (m_pCurFolder) becomes one of its caller-owned folders, so the
  // host's pointer stays valid until its next request deletes it, and the
  // manager goes with it. NULL: nothing.
  static void ReleaseKeepingFolders(CDBManager* pManager);
  // Caller-owned folders alive on this manager.
  int GetLiveFolderCount() const { return (int)m_listLiveFolders.GetCount(); }

  // ---- Catalogues made from the template ----------------------------------------
  // TRUE when a manager of this process put the template in place as
  // strDBFile (letter case ignored) because no good catalogue or safety copy
  // was there: such a catalogue holds less than any good safety copy, which
  // the shut-down must therefore keep. Any thread.
  static BOOL IsMadeFromTemplate(const CString& strDBFile);
  // Forgets that, once the shut-down has dealt with the safety copies.
  static void ForgetMadeFromTemplate(const CString& strDBFile);

  // ---- Thumbnail workers around a change of a folder's items --------------
  // Before a folder's items or order change: stops (StopKeepingNotices) every
  // worker (the process-wide one and each manager's category worker) that
  // holds pFolder, and every worker in a pass over another folder of the
  // same catalogue connection (whose writes would join the change's
  // transaction); appends them to stopped. NULL: nothing.
  static void StopWorkersFor(CItemFolder* pFolder, CPtrList& stopped);
  // The same for a change of pDB's rows that no folder item makes (the
  // memberships of a category): every worker in a pass over a folder of
  // that connection. NULL: nothing.
  static void StopWorkersOn(CADODataBase* pDB, CPtrList& stopped);
  // After the change: Start of each worker of the list that still exists.
  static void RestartWorkers(const CPtrList& stopped);

 private:
  // Counts a caller-owned folder built on this manager.
  void AttachFolder(CItemFolder* pFolder);
  // Builds the disk, category or FTP folder of a path with a known id.
  CItemFolder* NewFolderItem(const CString& strPath, long lID, short nSortType, CWnd* pWnd);
  // Loads a caller-owned folder; a failing load deletes it and throws on.
  void LoadOwnedFolder(CItemFolder*& pFolder, BOOL bReload, BOOL bCheck, BOOL bScan, BOOL bRowsOnly);

 private:
  // Gets a good catalogue file to m_strDBFile in a writable directory (the
  // recovery order of the constructor). verdict receives what is in place
  // now: Sound, Unknown (left as it was), or Damaged when the damaged file
  // could not be moved aside. FALSE when construction must end early.
  BOOL PutCatalogueInPlace(const CString& strDir, DatabaseVerdict& verdict);
  // The first good file of the recovery order that a read-only manager can
  // copy (m_strDBFile itself unless bSkipOwn); empty when there is none.
  CString ChooseReadOnlySource(const CString& strDir, BOOL bSkipOwn);
  // Refreshes the working copy of a read-only catalogue from strSource; its
  // path, or empty.
  CString MakeWorkingCopy(const CString& strSource);

 public:
  // Fields in the system's order. The rest of the library reaches them
  // directly; the pointers to the connection and recordsets are NULL when
  // construction ended early (see IsUsable).
  BOOL m_bReadOnly;                              // directory not writable; every recordset refuses writes
  CItemFolder* m_pCurFolder;                     // owned; the folder last built for the host
  CWnd* m_pNotifyWnd;                            // not owned; the host window folder items notify
  CThumManager* m_pThumManager;                  // not owned; last value GetThumManager() gave
  CThumManager* m_pCategoryThumManager;          // owned; for category folders, made on first use
  CString m_strDBFile;                           // full path of the catalogue file
  CADODataBase* m_pDB;                           // owned; NULL when construction ended early
  CADORecordsetFileInfo* m_pFileInfo;            // owned; file_info, no folder bound
  CADORecordsetFolderInfo* m_pFolderInfo;        // owned; folder_info
  CADORecordsetCategoryInfo* m_pCategoryInfo;    // owned; category_info
  CADORecordsetCategoryKeyword* m_pCategoryKeyword;  // owned; category_keyword
  CADORecordsetPropertyInfo* m_pPropertyInfo;    // owned; property_info
  CADORecordsetPropertyKeyword* m_pPropertyKeyword;  // owned; property_keyword

  // Beyond the system's fields. Host's thread only.
  CPtrList m_listLiveFolders;          // CItemFolder*, not owned: caller-owned folders built here
  BOOL m_bReleased;                    // let go by the registry; deleted with its last folder
  CString m_strOpenFault;              // why the connection is not open, naming the file; else empty
};
