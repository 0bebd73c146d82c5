// CADORecordsetFileInfo: the recordset of table file_info, one row per
// catalogued file with its place in the folder's order and in its stack.
//
// The class keeps the columns of the current row as members named after the
// columns, adds the lookups a folder makes on its files (by name, by id, by
// place), AddOrUpdateFile for the disk scans, and overrides Delete so that
// "deleting" a file takes it out of the folder's order and closes the gap
// instead of removing its row.
//
// Threads: the host's thread and the thumbnail thread both write through a
// folder's recordset. m_cs makes positioning on a row, changing it and
// updating it one step: AddOrUpdateFile and Delete hold it throughout, and so
// do the file items' setters and the folder operations that write rows.
// Reads and positioning by the host's thread outside those operations take
// no lock.
#pragma once

#include <vector>

#include "foundation/ADORecordset.h"
#include "platform/mfc/CriticalSection.h"

class CADORecordsetFileInfo : public CADORecordset {
 public:
  // bReadOnly: the manager's flag (every write refused). lFolderID: when not
  // -1 the recordset is opened and filtered to that folder (FilterFolder);
  // the managers pass -1 and the recordset opens itself on first use.
  CADORecordsetFileInfo(CADODataBase* pAdoDatabase, BOOL bReadOnly = FALSE, long lFolderID = -1);
  ~CADORecordsetFileInfo() override;

  // Load: reads the nineteen columns of the current row into the members.
  // Store: writes every column but file_id into the pending row (the caller
  // calls Edit or AddNew first) and returns Update's result; on a read-only
  // recordset it does nothing and returns TRUE.
  BOOL ExchangeFields(BOOL bLoad) override;
  // Takes the current file out of the folder's order: its row, and the rows
  // of the other files of its stack, get current_index and stack_index -1;
  // every later file moves up one place. No row is removed. Runs in one
  // transaction under m_cs; an engine error rolls it back (the order is never
  // left half renumbered), re-reads the rows and gives FALSE. FALSE also when
  // read-only or the file is already out of the order (nothing changes).
  // The cursor is back on the file's row afterwards.
  BOOL Delete() override;
  // Every number 0, texts empty, both times 0.0, current_index and
  // stack_index -1.
  void ResetFields() override;
  CString GetDefaultSQL() override;

  // Opens the default query when needed and shows only the folder's rows;
  // the cursor stands on its first file in display order. TRUE.
  BOOL FilterFolder(long lFolderID);
  // Positions on the visible row whose file_name is the name exactly and
  // loads it; when there is none, on the first whose file_name equals it
  // ignoring case (a file renamed in letter case only keeps its row). FALSE
  // when no row is visible or none has the name. The cursor's find looks
  // the name up in its column index instead of walking the rows, so a
  // folder's first scan stays linear. On a case-sensitive file system a
  // row of the name in other letter case may be another file's (A.jpg
  // beside a.jpg): callers that know the directory tell the two apart.
  BOOL FindFileName(LPCTSTR lpszFileName);
  // Positions on the visible row of that file_id and loads it; FALSE when
  // there is none.
  BOOL FindFileID(long lFileID);
  // file_unchecked := nState on the row of each listed file_id, under m_cs,
  // in one transaction (a save point inside the caller's), one prepared
  // statement for all; then the rows are read again (Requery), so the cache
  // holds what the table does. The batch form of the items' check marks
  // for a folder of thousands. A read-only recordset throws code 1 before
  // anything; an engine error rolls the batch back and passes out as
  // CADOException.
  void SetUncheckedForFiles(const std::vector<long>& fileIDs, short nState);
  // Walks the visible rows for the one whose file_name is the name exactly,
  // else the first equal to it ignoring case; TRUE there (members loaded),
  // FALSE at the end.
  BOOL ScanFileName(LPCTSTR lpszFileName);
  // Walks the visible rows for the one with that current_index, that
  // file_name and a create_time of the same status and value; loads it and
  // returns TRUE; FALSE at the end. The name is taken exactly first, else
  // ignoring case. The folder's undo of a deletion finds a removed file by
  // (-1, name, creation time).
  BOOL FindFileAt(long lIndex, LPCTSTR lpszFileName, const COleDateTime& dtCreate);
  // Under m_cs: re-uses the visible row of that name (FindFileName; with
  // bExactName only a row of exactly that name, because the row in other
  // letter case belongs to a case twin) or adds one, and gives it the
  // folder, name, place, size, both times and data_type 0; the other
  // columns of a re-used row are kept. After an add the cursor is on the
  // new, last row. TRUE when the row was written; FALSE when AddNew was
  // refused. A read-only recordset throws CADOException code 1 (from
  // Edit/AddNew), which the callers meet; an engine error throws too (a
  // row of the folder and exact name that another connection added since
  // this recordset read its rows: kErrIntegrity, from the unique key). For
  // a folder's first scan the caller runs the adds in one transaction.
  BOOL AddOrUpdateFile(long lFolderID, LPCTSTR lpszFileName, long lFileSize,
                       const COleDateTime& dtCreate, const COleDateTime& dtModify, long lIndex,
                       BOOL bExactName = FALSE);

  // The current row, in column order.
  long file_id;               // autonumber key; never written
  short data_type;            // kind of entry (item model's values); 0 from AddOrUpdateFile
  CString file_name;          // name without its directory
  long folder_id;             // folder_info row of the file's folder
  COleDateTime create_time;   // the file's creation time
  COleDateTime modify_time;   // the file's last-write time
  CString backup_label;       // "$$label$$" marks, one per backup; NULL when empty
  short zoom_size;            // the view zoom stored for the file
  long current_index;         // place in the folder's order, from 0; -1 out of it
  long stack_index;           // place in its stack; -1 in no stack
  long image_width;
  long image_height;
  long image_dpix;
  long image_dpiy;
  long image_size;            // file size in bytes
  short image_bit_count;
  short image_type;
  CString audio_name;         // attached audio note
  short file_unchecked;       // non-zero: the host's check mark is off

  // Serialises the writes of the host's thread and the thumbnail thread;
  // guards the cursor and the members while a row is positioned, changed
  // and updated.
  CCriticalSection m_cs;

 private:
  // TRUE while Delete walks the rows: the moves load only current_index.
  // Guarded by m_cs (Delete holds it throughout).
  BOOL m_bLoadIndexOnly = FALSE;

  // Delete's renumbering, inside the caller's transaction; throws on an
  // engine error or refusal.
  void TakeOutOfOrder(long lIndex);
};
