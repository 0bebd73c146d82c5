// CAttrData: the record of one file in a backup set's QDBackup.attr, the
// file's attribute bits as the directory listing reported them. It is
// archived as the class library archives any serialisable object: the
// class description "CAttrData" (schema 1, versionable, so a reader takes
// any schema) once per archive, then the 32-bit value.
#pragma once

#include "platform/mfc/Afx.h"

class CAttrData : public CObject {
  DECLARE_SERIAL(CAttrData)

 public:
  CAttrData() = default;
  explicit CAttrData(DWORD dwAttributes) : m_dwAttributes(dwAttributes) {}
  ~CAttrData() override = default;

  // Stores or loads exactly the 32-bit attributes. A load of any schema
  // reads the same one field.
  void Serialize(CArchive& ar) override;

  DWORD m_dwAttributes = 0xFFFFFFFFu;  // Windows attribute bits; all set until a value is known
};
