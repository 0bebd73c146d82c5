// CADORecordsetPropertyKeyword: property_keyword rows, read only by the
// library. The statements, the overrides, then the two lookups.
#include "foundation/ADORecordsetPropertyKeyword.h"

#include "foundation/TableSupport.h"
#include "platform/mfc/WaitCursor.h"

namespace {

// Looks up keywords by id by filtering the cached table down to one row and reading the members
// that the filter loaded. GetKeywordName builds on FilterKeyword and adds the error handling;
// FilterKeyword itself lets exceptions through to its caller.
constexpr char kPropertyKeywordTable[] = "[property_keyword]";
constexpr char kFilterKeywordID[] = "[keyword_id] = %d";

constexpr char kColKeywordID[] = "keyword_id";
constexpr char kColKeywordName[] = "keyword_name";
constexpr char kColKeywordType[] = "keyword_type";

}  // namespace

CADORecordsetPropertyKeyword::CADORecordsetPropertyKeyword(CADODataBase* pAdoDatabase,
                                                           BOOL bReadOnly)
    : CADORecordset(pAdoDatabase) {
  m_bReadOnly = bReadOnly;
  ResetFields();
}

CADORecordsetPropertyKeyword::~CADORecordsetPropertyKeyword() {}

BOOL CADORecordsetPropertyKeyword::ExchangeFields(BOOL bLoad) {
  if (bLoad) {
    qdtab::Load32(*this, kColKeywordID, keyword_id);
    GetFieldValue(kColKeywordName, keyword_name);
    qdtab::Load16(*this, kColKeywordType, keyword_type);
    return TRUE;
  }
  SetFieldValue(kColKeywordName, keyword_name);
  qdtab::Store16(*this, kColKeywordType, keyword_type);
  return Update();
}

void CADORecordsetPropertyKeyword::ResetFields() {
  keyword_id = 0;
  keyword_name.Empty();
  keyword_type = 0;
}

CString CADORecordsetPropertyKeyword::GetDefaultSQL() { return kPropertyKeywordTable; }

BOOL CADORecordsetPropertyKeyword::FilterKeyword(long lKeywordID) {
  CWaitCursor wait;
  if (!IsOpen()) Open();
  CString strFilter;
  strFilter.Format(kFilterKeywordID, (int)lKeywordID);
  SetFilter(strFilter);
  // TRUE even when no row has the id, so a caller must test IsEOF or the record count before using
  // the members.
  return TRUE;
}

CString CADORecordsetPropertyKeyword::GetKeywordName(long lKeywordID) {
  if (m_bReadOnly) return CString();
  try {
    FilterKeyword(lKeywordID);
    // A filter without a match leaves the members of the earlier row in place. Without this test
    // an unknown id would return the name of the keyword looked up before it.
    if (!IsEOF() && GetRecordCount() > 0) return keyword_name;
  } catch (CException* e) {
    e->ReportError();
    e->Delete();
  }
  return CString();
}
