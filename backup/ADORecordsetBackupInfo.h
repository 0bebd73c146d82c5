// CADORecordsetBackupInfo: the recordset of table backup_info, one row per
// backup label of the catalogue: the label (column backup_lable, spelt as the
// catalogue spells it), the folder that was backed up and the name of the
// backup set directory. The library adds rows and never deletes them.
//
// Used on the host's thread only; it takes no lock.
#pragma once

#include "foundation/ADORecordset.h"

class CADORecordsetBackupInfo : public CADORecordset {
 public:
  // Resets the members and opens nothing. bReadOnly: the manager's flag;
  // every write is then refused with CADOException code 1.
  CADORecordsetBackupInfo(CADODataBase* pAdoDatabase, BOOL bReadOnly = FALSE);
  ~CADORecordsetBackupInfo() override;

  // Load: the three columns of the current row. Store: writes the three
  // into the pending row (the caller called AddNew or Edit) and returns
  // Update's result.
  BOOL ExchangeFields(BOOL bLoad) override;
  void ResetFields() override;
  // "[backup_info]".
  CString GetDefaultSQL() override;

  // The current row, in column order.
  CString backup_lable;  // the backup label; compared ignoring case, as every text column
  CString backup_path;   // full path of the folder that was backed up
  CString backup_name;   // name of the backup set directory
};
