// CPropertyInfo: one keyword value of a file or a folder (see PropertyInfo.h).
#include "items/PropertyInfo.h"

CPropertyInfo::CPropertyInfo(long lPropertyID, long lKeywordID, const CString& strData,
                             long lFileID, long lFolderID)
    : m_lKeywordID(lKeywordID),
      m_lPropertyID(lPropertyID),
      m_strData(strData),
      m_lReserved(0),
      m_bModify(FALSE),
      m_lFolderID(lFolderID),
      m_lFileID(lFileID) {}

CPropertyInfo::CPropertyInfo(CPropertyInfo* pSource)
    : m_lKeywordID(0),
      m_lPropertyID(0),
      m_lReserved(0),
      m_bModify(FALSE),
      m_lFolderID(0),
      m_lFileID(0) {
  if (pSource == NULL) return;
  m_strKeywordName = pSource->m_strKeywordName;
  m_lKeywordID = pSource->m_lKeywordID;
  m_strData = pSource->m_strData;
  m_lReserved = pSource->m_lReserved;
  m_lFolderID = pSource->m_lFolderID;
  m_lFileID = pSource->m_lFileID;
}

CPropertyInfo::~CPropertyInfo() = default;

void CPropertyInfo::SetProperData(const CString& strData) {
  // Byte-wise: a change of letter case is a change of the value.
  if (m_strData.Compare(strData) == 0) return;
  m_strData = strData;
  m_bModify = TRUE;
}
