// CADORecordsetCategoryInfo: the recordset of table category_info, one row
// per file placed in a category, with its place in the category folder's
// order. Removing a file from a category deletes its row and does not
// renumber the others, so a category's places may have gaps.
//
// The item model's CItemFile lives in a higher layer; AddFileToCategory
// takes it through a template that asks it for its id, and the work is done
// by the id form. Used on the host's thread only; it takes no lock.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "foundation/ADORecordset.h"

class CADORecordsetCategoryInfo : public CADORecordset {
 public:
  // Resets the members and opens nothing.
  CADORecordsetCategoryInfo(CADODataBase* pAdoDatabase, BOOL bReadOnly = FALSE);
  ~CADORecordsetCategoryInfo() override;

  // Load: the eight columns. Store: every column but category_info_id, then
  // Update's result (a read-only catalogue makes it throw code 1).
  BOOL ExchangeFields(BOOL bLoad) override;
  // The same as the base form; kept so that the slot order is the system's.
  BOOL Open(LPCTSTR lpszExec = "", int nOption = 0) override;
  // Every number 0, stack_index -1.
  void ResetFields() override;
  CString GetDefaultSQL() override;

  // Places the file at the end of the category's order, one past its highest
  // place: a new row (in one transaction), or a new place for a row already
  // there but out of the order. A row already in the order is left alone.
  // TRUE. A read-only catalogue or an
  // engine error is reported, the recordset closed and the exception thrown
  // on.
  BOOL AddFileToCategory(long lFileID, long lCategoryID);
  // The item model's form: FALSE for no file.
  template <class TItemFile>
  BOOL AddFileToCategory(TItemFile* pFile, long lCategoryID) {
    if (pFile == NULL) return FALSE;
    return AddFileToCategory((long)pFile->GetFileID(), lCategoryID);
  }
  BOOL AddFileToCategory(std::nullptr_t, long) { return FALSE; }

  // The batch forms, for many files of one category at once: the category's
  // rows are read once (not the whole table per file), and every change is
  // one transaction, nested in the caller's when one is active. Each listed
  // file id (ids of 0 or less skipped, repeats once) is placed at the end of
  // the order as AddFileToCategory places it, in list order; or its row of
  // the category is deleted. TRUE. A read-only catalogue throws code 1
  // before anything is read or written; an engine error rolls the batch
  // back and its CADOException passes out with the recordset closed.
  BOOL AddFilesToCategory(const std::vector<long>& fileIDs, long lCategoryID);
  BOOL RemoveFilesFromCategory(const std::vector<long>& fileIDs, long lCategoryID);

  // Deletes the file's row of the category in one transaction. FALSE when
  // read-only or on an engine error (reported); TRUE otherwise, also when
  // there was no row.
  BOOL RemoveFileFromCategory(long lFileID, long lCategoryID);
  // Reopens the recordset and deletes every row of the category in one
  // transaction. FALSE when read-only or on an engine error (reported, rolled
  // back); TRUE otherwise.
  BOOL DeleteCategoryRows(long lCategoryID);
  // Deletes the membership row in one transaction. FALSE when read-only or on
  // an engine error (reported); TRUE otherwise.
  BOOL DeleteCategoryInfo(long lCategoryInfoID);
  // Opens when needed and shows the category's rows in order.
  BOOL FilterCategory(long lCategoryID);
  // With the busy cursor shown: walks from the first visible row to the one
  // with that category_info_id; TRUE there (members loaded), FALSE when no
  // row is visible or at the end.
  BOOL FindCategoryInfoID(long lCategoryInfoID);

  // The current row, in column order.
  long category_info_id;     // autonumber key; never written
  long file_id;              // file_info row
  long category_keyword_id;  // category_keyword row
  long current_index;        // place in the category folder's order; -1 out of it
  long stack_index;          // place in a stack of the category folder; -1 none
  short share_file;          // the category folder item's flag
  long folder_id;            // folder of the file as the category folder keeps it
  short Data_type;           // entry kind, as data_type of file_info

 private:
  // One past the highest place of the category's placed rows; 0 for none.
  // Leaves the category's placed rows filtered.
  long EndOfOrder(long lCategoryID);
  // Opens the recordset on the category's rows alone, in order.
  void OpenCategoryRows(long lCategoryID);
  // The batch forms' frame: the read-only refusal, one transaction, the
  // category's rows opened, then fn; an exception rolls back, closes the
  // recordset and passes on.
  void RunOnCategoryRows(long lCategoryID, const std::function<void()>& fn);
  // Deletes the first row matching lpszFilter, if any, in its own
  // transaction; FALSE (reported) when the engine refuses.
  BOOL DeleteFirstMatch(LPCTSTR lpszFilter);
};
