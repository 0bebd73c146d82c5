// CADORecordsetPropertyInfo: the recordset of table property_info, one row
// per value of a keyword on a file (folder_id 0) or on a folder (file_id 0).
//
// The item model's CPropertyInfo lives in a higher layer; SavePropertyInfo
// takes it through a template that reads it with its getters, and the work
// is done by the value form, so this layer never depends on the item model.
//
// Used on the host's thread only; it takes no lock.
#pragma once

#include "foundation/ADORecordset.h"

class CADORecordsetPropertyInfo : public CADORecordset {
 public:
  // Resets the members and opens nothing.
  CADORecordsetPropertyInfo(CADODataBase* pAdoDatabase, BOOL bReadOnly = FALSE);
  ~CADORecordsetPropertyInfo() override;

  // Load: the five columns. Store: every column but property_id, then
  // Update's result (a read-only catalogue makes Update throw code 1).
  BOOL ExchangeFields(BOOL bLoad) override;
  void ResetFields() override;
  CString GetDefaultSQL() override;

  // Opens when needed and, with the busy cursor shown, shows the file's
  // values (lFileID non-zero) or else the folder's. When both ids are
  // non-zero the call is ambiguous and nothing at all happens: the filter
  // stays as it was.
  void FilterProperties(long lFileID, long lFolderID);
  // TRUE when the rows were read inside the outermost transaction that is
  // open now on the connection: no other connection can have changed them
  // since, and this recordset's own writes keep them in step, so a reader
  // may filter them again instead of reading the table anew (the copy of
  // thousands of files' values in one transaction would otherwise read the
  // whole table once per file).
  BOOL IsCurrentInTransaction();

  // Saves one value, with the busy cursor shown. lPropertyID 0: a new value,
  // added in one transaction (its new property_id is not read back).
  // Otherwise the row of that id, when there is one, gets the new
  // keyword_data in one transaction. Nothing on a read-only catalogue. An
  // engine error is reported, the transaction rolled back and the recordset
  // closed.
  void SavePropertyInfo(long lPropertyID, long lKeywordID, const CString& strData,
                        long lFileID, long lFolderID);
  // The item model's form: the property's ids and value through its getters
  // (GetPropertyID, GetKeywordID, GetProperData, GetFileID, GetFolderID).
  // Nothing for no property.
  template <class TPropertyInfo>
  void SavePropertyInfo(TPropertyInfo* pInfo) {
    if (pInfo == NULL) return;
    SavePropertyInfo(pInfo->GetPropertyID(), pInfo->GetKeywordID(), pInfo->GetProperData(),
                     pInfo->GetFileID(), pInfo->GetFolderID());
  }

  // Deletes every value of the file. TRUE; an engine error is swallowed
  // (the rows that could not be deleted stay) and still gives TRUE.
  BOOL DeleteFileProperties(long lFileID);

  // The current row, in column order.
  long property_id;      // autonumber key; never written
  long file_id;          // file carrying the value; 0 for a folder's value
  long folder_id;        // folder carrying the value; 0 for a file's value
  long keyword_id;       // property_keyword row
  CString keyword_data;  // the value; NULL when empty

 private:
  // GetTransSerial of the connection when the rows were last read; 0 when
  // they were read outside a transaction, or may be out of step.
  unsigned long m_nReadInTrans = 0;
};
