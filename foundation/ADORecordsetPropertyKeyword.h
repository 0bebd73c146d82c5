// CADORecordsetPropertyKeyword: the recordset of table property_keyword, the
// keywords (named properties) that files and folders can carry. The catalogue
// ships keywords 1, 2 and 3 (key, author, memo); the library reads this table
// and never writes it.
//
// Used on the host's thread only; it takes no lock.
#pragma once

#include "foundation/ADORecordset.h"

class CADORecordsetPropertyKeyword : public CADORecordset {
 public:
  // Resets the members and opens nothing.
  CADORecordsetPropertyKeyword(CADODataBase* pAdoDatabase, BOOL bReadOnly = FALSE);
  ~CADORecordsetPropertyKeyword() override;

  // Load: the three columns. Store: writes keyword_name and keyword_type and
  // returns Update's result (on a read-only catalogue Edit/Update throw
  // CADOException code 1).
  BOOL ExchangeFields(BOOL bLoad) override;
  void ResetFields() override;
  CString GetDefaultSQL() override;

  // Opens when needed and shows the keyword's row (busy cursor shown). TRUE.
  BOOL FilterKeyword(long lKeywordID);
  // keyword_name of the keyword; empty text when there is none, on a
  // read-only catalogue, or on an engine error (reported).
  CString GetKeywordName(long lKeywordID);

  // The current row, in column order.
  long keyword_id;       // key
  CString keyword_name;  // display name
  short keyword_type;    // the item model's values
};
