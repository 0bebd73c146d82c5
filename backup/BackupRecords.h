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
// seen by its later look-ups. Engine errors (CADOException*) pass out of
// every operation to the caller.
#pragma once

#include "platform/mfc/Afx.h"

class CADORecordsetBackupInfo;
class CDBManager;

class CBackupRecords {
 public:
  // pManager: the manager of the catalogue (not owned). NULL, or a manager
  // without a catalogue (IsUsable FALSE), throws CADOException code 3; an
  // engine error opening backup_info is thrown on, nothing left behind.
  explicit CBackupRecords(CDBManager* pManager);
  // Closes and deletes the recordset.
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

 private:
  // Positions on the row of the label; FALSE, at the end, when there is none.
  BOOL FindLabel(const CString& strLabel);

  CADORecordsetBackupInfo* m_pBackupInfo;  // owned; open on backup_info
};
