// CPropertyInfo: the exported object for one value of a named keyword (an
// author, a memo...) that a file or a folder carries, kept in property_info
// with the keyword's name from property_keyword.
//
// Values are made and owned by a CPropertyList (PropertyList.h), which loads
// them, hands out missing ones and saves the changed ones; the host reads
// and changes them through the exported operations. Host's thread only.
#pragma once

#include "catalogue/QDDB.h"
#include "platform/mfc/Afx.h"

class QDDB_API CPropertyInfo : public CObject {
  friend class CPropertyList;

 public:
  // Stores the value and sets the modified flag when it differs, byte for
  // byte, from the current one; an equal value changes nothing.
  void SetProperData(const CString& strData);
  CString GetProperData() const { return m_strData; }
  // TRUE while the value holds a change that has not been saved.
  BOOL IsModify() const { return m_bModify; }
  void SetFolderID(long lFolderID) { m_lFolderID = lFolderID; }
  void SetFileID(long lFileID) { m_lFileID = lFileID; }

  // The stored identities, read by the property table's save.
  long GetPropertyID() const { return m_lPropertyID; }
  long GetKeywordID() const { return m_lKeywordID; }
  long GetFileID() const { return m_lFileID; }
  long GetFolderID() const { return m_lFolderID; }
  CString GetKeywordName() const { return m_strKeywordName; }

 protected:
  // A value with an empty keyword name, not modified. lPropertyID 0: the
  // value has no row yet.
  CPropertyInfo(long lPropertyID, long lKeywordID, const CString& strData, long lFileID,
                long lFolderID);
  // Copies the keyword name and id, the value, the reserved word and both
  // owner ids; property id 0, so saving the copy adds a row of its own.
  explicit CPropertyInfo(CPropertyInfo* pSource);
  ~CPropertyInfo() override;

  CPropertyInfo(const CPropertyInfo&) = delete;
  CPropertyInfo& operator=(const CPropertyInfo&) = delete;

  // Fields in the system's order.
  CString m_strKeywordName;  // keyword_name; empty for a value made on request
  long m_lKeywordID;         // keyword_id
  long m_lPropertyID;        // property_id; 0 before the value has a row
  CString m_strData;         // keyword_data
  long m_lReserved;          // 0 when made; copied; not otherwise used
  BOOL m_bModify;            // changed since loaded or saved
  long m_lFolderID;          // folder_id stored with the value (0 for a file's value)
  long m_lFileID;            // file_id stored with the value (0 for a folder's value)
};
