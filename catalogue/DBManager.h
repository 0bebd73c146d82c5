// CDBManager: one catalogue database (QD70.mdb), its connection, one
// recordset per catalogue table, its current folder and its thumbnail
// managers.
//
// This file holds the class with its construction (finding, restoring,
// creating, recovering and opening the catalogue file) and destruction.
// The folder operations of the manager are declared here as the folder
// resolution adds them; each of them first asks IsUsable() and refuses the
// request (its failure value) when the manager has no catalogue.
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
class CItemFolder;
class CThumManager;
class CWnd;

class CDBManager : public CObject {
 public:
  // strDBFile: full Windows path of the catalogue file, or empty for the
  // default catalogue (product data directory + "\QD70.mdb"). pNotifyWnd:
  // the host window that this manager's folder items notify (the registry
  // passes NULL).
  //
  // Construction never throws and always leaves a manager that is safe to
  // call:
  //  - the file is restored from QD70.bak, or created from the template
  //    qd70.mdb next to the library, when it is missing; when QD70.bak is
  //    there but cannot be renamed into place, construction ends early and
  //    the manager has no connection and no recordsets (IsUsable() FALSE);
  //  - a read-only catalogue directory makes the manager read-only, opened
  //    through a working copy in the kind-10 directory;
  //  - a file that cannot be opened, or fails the integrity check, is moved
  //    aside as QD70.mdb.damaged-YYYYMMDD-HHMMSS and replaced by QD70_bak.mdb
  //    or the template; a damaged file is never deleted or overwritten;
  //  - when everything fails, the connection stays closed and the recordsets
  //    throw CADOException on first use.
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

 private:
  enum class OpenResult {
    Opened,      // m_pDB is open on a file not known to be damaged
    Unopenable,  // the file is missing, no catalogue or damaged; m_pDB closed
    InUse,       // the open failed and the file cannot be examined now; m_pDB closed
  };
  // Opens m_pDB on strFile and checks that what opened is a catalogue.
  OpenResult OpenAndCheck(const CString& strFile);
  // Moves the unopenable m_strDBFile aside; FALSE when it is still in place.
  BOOL MoveDamagedAside();
  // Refreshes the working copy of a read-only catalogue; its path, or empty.
  CString MakeWorkingCopy();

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
};
