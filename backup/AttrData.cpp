// CAttrData (see AttrData.h).
#include "backup/AttrData.h"

IMPLEMENT_SERIAL(CAttrData, CObject, VERSIONABLE_SCHEMA | 1)

void CAttrData::Serialize(CArchive& ar) {
  CObject::Serialize(ar);
  if (ar.IsStoring()) {
    ar << (unsigned)m_dwAttributes;
    return;
  }
  // Every schema so far holds the one value; asking takes the schema, as a
  // versionable class must.
  (void)ar.GetObjectSchema();
  unsigned nValue = 0;
  ar >> nValue;
  m_dwAttributes = nValue;
}
