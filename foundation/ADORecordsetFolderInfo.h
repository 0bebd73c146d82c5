// CADORecordsetFolderInfo: the recordset of table folder_info, one row per
// catalogued folder path.
//
// The class keeps the columns of the current row as members named after the
// columns, and adds the folder lookups the catalogue manager makes: find or
// add a folder by path, mark it deleted, rename a folder tree, and read or
// write its sort type and catalogue time. A folder row is never removed: a
// deleted folder keeps its id with file_count -1, so asking for the path
// again gives the old id back.
//
// Paths are compared ignoring letter case and are stored without a trailing
// backslash. Used on the host's thread only; it takes no lock.
#pragma once

#include "foundation/ADORecordset.h"

class CADORecordsetFolderInfo : public CADORecordset {
 public:
  // bReadOnly: the manager's flag; when TRUE every write is refused (the
  // store direction of ExchangeFields silently, the operations with FALSE).
  // Opens nothing: the first operation opens the default query.
  CADORecordsetFolderInfo(CADODataBase* pAdoDatabase, BOOL bReadOnly = FALSE);
  ~CADORecordsetFolderInfo() override;

  // Load: reads the five columns of the current row into the members.
  // Store: Edit (unless AddNew left a new row pending), writes path_name,
  // file_count, sort_type and folder_modify_time (never folder_id) and
  // returns Update's result; on a read-only recordset it does nothing and
  // returns TRUE.
  BOOL ExchangeFields(BOOL bLoad) override;
  // The same as the base forms; kept so that the slot order is the system's.
  BOOL Open(LPCTSTR lpszExec = "", int nOption = 0) override;
  BOOL Open(CADOConnection* pConnection, LPCTSTR lpszExec, int nOption) override;
  void ResetFields() override;
  CString GetDefaultSQL() override;

  // Adds a row for the path (trailing backslash removed). FALSE on a
  // read-only catalogue; otherwise TRUE. An engine error is reported, the
  // recordset closed and the exception thrown on.
  BOOL AddFolder(LPCTSTR lpszPath);
  // The folder_id of the path's row, with its sort type in nSortType. When
  // there is none and bCreate is TRUE, adds one and returns its id with sort
  // type 0. -1 otherwise (no row and no create, an empty path, or a
  // read-only catalogue that cannot add). nSortType is unchanged on -1.
  // A path the rows read so far do not hold is looked up again in the
  // engine; the add takes the write lock first and looks again inside it,
  // so two connections or processes asking at once get one row (the unique
  // key on path_name stands behind it). Engine errors throw CADOException,
  // a write lock that another process held past the busy time-out
  // kErrLocked; the transaction is then rolled back.
  long FindOrAddFolder(LPCTSTR lpszPath, short& nSortType, BOOL bCreate);
  // Sets file_count -1 on the path's row. TRUE when the row was found and
  // written; FALSE when read-only, the path is empty, there is no row, or an
  // engine error (reported).
  BOOL MarkFolderDeleted(LPCTSTR lpszPath);
  // Gives a row marked deleted (file_count -1) file_count 0 again, so the
  // folder is live with the rows it is given now. TRUE when the row is live
  // afterwards; FALSE when there is no row, the path is empty or the
  // catalogue is read-only. Engine errors throw CADOException, for the
  // caller's transaction to roll back.
  BOOL MarkFolderLive(LPCTSTR lpszPath);
  // Stores the sort type in the folder's row. TRUE when the row was found
  // and written; FALSE when there is no row, the catalogue is read-only or
  // the engine failed (reported).
  BOOL SetFolderSortType(long lFolderID, short nSortType);
  // Gives the folder lpszOldPath and every folder beneath it (path equal to
  // the old path or beginning with it and a backslash, ignoring case) the new
  // leading path, in one transaction: an engine error rolls every row back,
  // so a tree is never left half renamed. Rows at the new path or beneath
  // it that are not being renamed (a folder once catalogued there) are
  // retired in the same transaction: file_count -1 and a path no lookup
  // finds (qdtab::RetiredPath), so only the renamed rows answer for those
  // paths afterwards. FALSE when read-only, when either path is empty, or
  // on an engine error (reported); TRUE otherwise, also when no row matched.
  BOOL RenameFolderPaths(LPCTSTR lpszOldPath, LPCTSTR lpszNewPath);
  // path_name of the row, or empty text when there is none or on an engine
  // error (reported).
  CString GetFolderPath(long lFolderID);
  // folder_modify_time of the row; 0.0 (a valid date) when there is none or
  // on an engine error (reported).
  COleDateTime GetFolderModifyTime(long lFolderID);
  // Writes folder_modify_time of the row in one transaction when the
  // catalogue is writable and the row exists. Always returns 0: the system's
  // callers never look at the result.
  BOOL SetFolderModifyTime(long lFolderID, const COleDateTime& dtModify);
  // The number of folder rows (ids above 0), live or deleted.
  long CountFolders();
  // strPath = path_name of the folder when its row is live (file_count >
  // -1), else empty. TRUE when a live row was found.
  BOOL GetLiveFolderPath(long lFolderID, CString& strPath);
  // TRUE when a row has that path_name (ignoring case), live or deleted.
  BOOL IsFolderCatalogued(LPCTSTR lpszPath);

  // The current row, in column order.
  long folder_id;                   // autonumber key; never written
  CString path_name;                // full path, no trailing backslash
  long file_count;                  // 0 live, -1 deleted
  short sort_type;                  // the folder's sort order (item model's values)
  COleDateTime folder_modify_time;  // catalogue file time when last up to date; 0.0 none

 private:
  // Filters on path_name equal to the path, ignoring case; TRUE when a row
  // matched (the members then hold it). The path is quoted, never pasted.
  BOOL FilterPath(const CString& strPath);
  // Filters on "[folder_id] = %d"; TRUE when the row exists (members loaded).
  BOOL FilterID(long lFolderID);
};
