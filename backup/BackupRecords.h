// CBackupRecords: the backup records of one catalogue database, as the
// search reads them and the copy of catalogue data writes them: the labels
// recorded in backup_info, a new record for a label, and the names of the
// backup sets that a file's backup marks name.
//
// A backup mark is "$$label$$" in file_info's backup_label, one per backup
// that took the file in, appended in backup order without separator. Labels
// are compared as the catalogue compares text, ignoring letter case: "A" and
// "a" are one label.
//
// Made on the stack over the CDBManager of the database, on the host's
// thread; it reads and writes through a backup_info recordset of its own,
// opened at construction on the table in table order, so rows it adds are
// seen by its later look-ups, and reads file_info through a recordset of its
// own that only BuildBackupTree opens. Engine errors (CADOException*) pass
// out of every operation to the caller.
#pragma once

#include "platform/mfc/Afx.h"

class CADODataBase;
class CADORecordsetBackupInfo;
class CADORecordsetFileInfo;
class CDBManager;

class CBackupRecords {
 public:
  // pManager: the manager of the catalogue (not owned). NULL, or a manager
  // without a catalogue (IsUsable FALSE), throws CADOException code 3; an
  // engine error opening backup_info is thrown on, nothing left behind.
  explicit CBackupRecords(CDBManager* pManager);
  // Over a connection the caller opened and keeps (a catalogue read without
  // a manager, which would repair it): as above; NULL or a closed
  // connection throws code 3.
  CBackupRecords(CADODataBase* pDB, BOOL bReadOnly);
  // Closes and deletes the recordsets.
  ~CBackupRecords();

  CBackupRecords(const CBackupRecords&) = delete;
  CBackupRecords& operator=(const CBackupRecords&) = delete;

  // Appends the backup_lable of every row, in table order. TRUE when the
  // table had rows.
  BOOL GetBackupLabels(CStringList& listLabels);
  // Adds the row (label, folder path, set name) unless a row of that label
  // exists; nothing for an empty label. A read-only catalogue throws code 1
  // when a row would be added.
  void AddBackupRecord(const CString& strLabel, const CString& strFolderPath, const CString& strSetName);
  // The display text of a file's marks: the set name of each recorded label
  // among them, in mark order, joined by " | ". Marks of labels not
  // recorded add nothing; empty marks, or an empty table, give "".
  CString GetBackupNames(const CString& strMarks);
  // Adds to mapTree (label -> CBackupTreeNode*, the caller's to free with
  // FreeBackupTree) one node per recorded label that some file's marks
  // carry, in table order: named with the backed-up folder path, holding a
  // node per folder (keyed and named by its path) holding a node per file
  // (keyed and named by its name). The mark test takes the label literally
  // and ignores letter case, as the label look-ups do. A label already in
  // the map is replaced, its old tree freed.
  void BuildBackupTree(CMapStringToPtr& mapTree);

 private:
  // Positions on the row of the label; FALSE, at the end, when there is none.
  BOOL FindLabel(const CString& strLabel);

  void OpenBackupInfo(BOOL bReadOnly);

  CADODataBase* m_pDB;                     // not owned: the manager's or the caller's connection
  BOOL m_bReadOnly;                        // every write refused (code 1)
  CADORecordsetBackupInfo* m_pBackupInfo;  // owned; open on backup_info
  CADORecordsetFileInfo* m_pFileInfo;      // owned; NULL until BuildBackupTree opens it
};
