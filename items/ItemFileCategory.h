// CItemFileCategory: a file shown as a member of a category folder.
//
// It reads the file's file_info row as CItemFile does and writes the file's
// own data there, but keeps its place, stack position and kind in the
// file's category_info row (its membership), through the category folder's
// category recordset: GetCurrentIndex, SetCurrentIndex, SetStackIndex,
// SetDataType and DeleteFileA work on that row.
//
// Threads: host's thread. The membership writes take no lock: the category
// recordset is used by the host's thread only.
#pragma once

#include "items/ItemFile.h"

class CADORecordsetCategoryInfo;

class CItemFileCategory : public CItemFile {
  // Puts the membership's place back when the catalogue rolled a change of
  // the category's order back.
  friend class COrderChange;

 public:
  // pCategoryInfo and pFileInfo stand on the member's two rows. Every value
  // of the file row is taken as CItemFile takes it; current index, stack
  // index and data type then come from the category row. A category
  // recordset that stands on no row gives a member whose membership writes
  // are disabled (row position -1).
  CItemFileCategory(CItemFolder* pFolder, CADORecordsetCategoryInfo* pCategoryInfo,
                    CADORecordsetFileInfo* pFileInfo, const CString& strPath, CWnd* pUpdateWnd);
  ~CItemFileCategory() override;

  // The file's own folder_id, not the category folder's.
  long GetLocalFolderID() override;
  // The membership's current_index.
  long GetCurrentIndex() override;
  // Write the membership's current_index (then post 0x464 (index, 0) to the
  // update window; the notify flag is not used), stack_index (-1 also sets
  // the data type 0) and Data_type. Nothing when the writes are disabled or
  // the membership row is gone.
  void SetCurrentIndex(long lIndex, BOOL bNotify) override;
  void SetStackIndex(long lStackIndex) override;
  void SetDataType(short nDataType) override;
  // The manager's answer (FALSE without folder or manager).
  BOOL SetCategoryType(long lCategoryID) override;
  // Deletes the membership row through the manager; FALSE.
  BOOL RemoveCategoryItem() override;
  // Takes the member out of the category's order (current_index -1,
  // Data_type 0, stack_index -1); file_info is not touched. TRUE when the
  // row was written.
  BOOL DeleteFileA() override;
  // Renames the file in file_info, as CItemFile does.
  void SetFileName(const CString& strName) override;

  long GetCategoryInfoID() const { return m_lCategoryInfoID; }

 private:
  // Positions the category recordset on the membership row; FALSE when the
  // writes are disabled or the row is not there.
  BOOL FindOwnRow();
  // Edit, column := value, Update on the membership row; the field follows
  // once the row took it. An exception of Edit or Update passes out with
  // nothing left pending.
  template <class TField, class TColumn>
  BOOL WriteMembership(LPCTSTR lpszColumn, TField* pField, const TField& value, TColumn columnValue);

  // Fields after CItemFile's, in the system's order.
  long m_lCategoryRowPosition;                 // >= 0 when made on a row; -1 or less disables the writes
  long m_lCategoryCurrentIndex;                // current_index of the membership
  long m_lCategoryInfoID;                      // category_info_id of the membership
  CADORecordsetCategoryInfo* m_pCategoryInfo;  // not owned; the category folder's recordset
};
