// CADORecordsetCategoryKeyword: category_keyword rows. The statements first,
// then the overrides of the wrapper's virtual operations, then the category
// operations.
#include "foundation/ADORecordsetCategoryKeyword.h"

#include "platform/qdcommon/QDCommon.h"
#include "foundation/TableSupport.h"
#include "platform/mfc/WaitCursor.h"

namespace {

constexpr char kCategoryKeywordTable[] = "[category_keyword]";
constexpr char kFilterCategoryID[] = "[category_keyword_id] = %d";
// The text goes in quoted, each single quote doubled.
constexpr char kFilterName[] = "[category_keyword_name] = %s";

constexpr char kColCategoryKeywordID[] = "category_keyword_id";
constexpr char kColCategoryKeywordName[] = "category_keyword_name";
constexpr char kColCategoryType[] = "category_type";
constexpr char kColSortType[] = "sort_type";

// MarkCategoryDeleted writes this in place of removing the row, so a lookup by path still finds a
// deleted category and returns its old id.
constexpr short kDeletedCategory = -1;

}  // namespace

// ---------------------------------------------------------------------------
// Overrides

CADORecordsetCategoryKeyword::CADORecordsetCategoryKeyword(CADODataBase* pAdoDatabase,
                                                           BOOL bReadOnly)
    : CADORecordset(pAdoDatabase) {
  m_bReadOnly = bReadOnly;
  ResetFields();
}

CADORecordsetCategoryKeyword::~CADORecordsetCategoryKeyword() {}

// The store writes all three columns from the members into the pending row, so a caller calls Edit
// or AddNew first and has the row loaded or reset before it changes one member. Otherwise values
// of another row would be written along.
BOOL CADORecordsetCategoryKeyword::ExchangeFields(BOOL bLoad) {
  if (bLoad) {
    qdtab::Load32(*this, kColCategoryKeywordID, category_keyword_id);
    GetFieldValue(kColCategoryKeywordName, category_keyword_name);
    qdtab::Load16(*this, kColCategoryType, category_type);
    qdtab::Load16(*this, kColSortType, sort_type);
    return TRUE;
  }
  SetFieldValue(kColCategoryKeywordName, category_keyword_name);
  qdtab::Store16(*this, kColCategoryType, category_type);
  qdtab::Store16(*this, kColSortType, sort_type);
  return Update();
}

void CADORecordsetCategoryKeyword::ResetFields() {
  category_keyword_id = 0;
  category_keyword_name.Empty();
  category_type = 0;
  sort_type = 0;
}

CString CADORecordsetCategoryKeyword::GetDefaultSQL() { return kCategoryKeywordTable; }

// ---------------------------------------------------------------------------
// Category operations

BOOL CADORecordsetCategoryKeyword::FilterName(const CString& strPath) {
  // For C:\Cat\Bob's the filter becomes [category_keyword_name] = 'C:\Cat\Bob''s'. It stays set
  // after the call, so the recordset then shows only rows of that name, or none.
  CString strFilter;
  strFilter.Format(kFilterName, (LPCTSTR)QuoteFilterText(strPath));
  SetFilter(strFilter);
  return !IsEOF() && GetRecordCount() > 0;
}

BOOL CADORecordsetCategoryKeyword::AddCategoryKeyword(LPCTSTR lpszPath) {
  if (m_bReadOnly) return FALSE;
  // Declared outside the try block so that the handler can still reach it to roll back.
  CADOTransaction trans(*this);
  try {
    if (!IsOpen()) Open();
    trans.Begin();
    if (!AddNew()) qdtab::ThrowRefused();
    // Clears what an earlier row left in the members, so the new row starts with type 0 and sort
    // type 0. It must come before the name is set, since it empties that too.
    ResetFields();
    category_keyword_name = qdtab::StoredPath(lpszPath);
    if (!ExchangeFields(FALSE)) qdtab::ThrowRefused();
    trans.Commit();
  } catch (CException* e) {
    trans.Rollback();
    e->ReportError();
    Close();
    // Passes on the same exception object, so it is not deleted here; whoever catches it last has
    // to.
    throw;
  }
  return TRUE;
}

long CADORecordsetCategoryKeyword::FindOrAddCategoryKeyword(LPCTSTR lpszPath, short& nSortType,
                                                            BOOL bCreate) {
  CString strPath = qdtab::StoredPath(lpszPath);
  if (strPath.IsEmpty()) return -1;
  // A category opened again shows in the order its row keeps, as a folder
  // does.
  if (FilterName(strPath)) {
    nSortType = sort_type;
    return category_keyword_id;
  }
  if (!bCreate || !AddCategoryKeyword(strPath)) return -1;
  // The store does not write the id, which the table gives by itself, so the new row is filtered
  // again to load its id and sort type.
  if (!FilterName(strPath)) return -1;
  MoveLast();
  nSortType = sort_type;
  return category_keyword_id;
}

BOOL CADORecordsetCategoryKeyword::MarkCategoryDeleted(LPCTSTR lpszPath) {
  CString strPath = qdtab::StoredPath(lpszPath);
  if (m_bReadOnly || strPath.IsEmpty()) return FALSE;
  CADOTransaction trans(*this);
  try {
    if (!FilterName(strPath)) return FALSE;
    trans.Begin();
    Edit();
    category_type = kDeletedCategory;
    if (!ExchangeFields(FALSE)) qdtab::ThrowRefused();
    trans.Commit();
    return TRUE;
  } catch (CException* e) {
    return trans.Fail(e);
  }
}

// Goes by id and does not look at category_type, so a deleted category's row can be given a sort
// type too.
BOOL CADORecordsetCategoryKeyword::SetCategorySortType(long lCategoryID, short nSortType) {
  CWaitCursor wait;
  CADOTransaction trans(*this);
  try {
    CString strFilter;
    strFilter.Format(kFilterCategoryID, (int)lCategoryID);
    SetFilter(strFilter);
    if (IsEOF() || GetRecordCount() <= 0) return FALSE;
    trans.Begin();
    Edit();
    sort_type = nSortType;
    if (!ExchangeFields(FALSE)) qdtab::ThrowRefused();
    trans.Commit();
    return TRUE;
  } catch (CException* e) {
    return trans.Fail(e);
  }
}

BOOL CADORecordsetCategoryKeyword::RenameCategoryPaths(LPCTSTR lpszOldPath, LPCTSTR lpszNewPath) {
  if (m_bReadOnly) return FALSE;
  // Tells the shared rename which table to work on and which columns hold the path, the key and
  // the type that marks a retired row.
  static constexpr qdtab::TreeTable kTree = {"category_keyword", kColCategoryKeywordName, kColCategoryKeywordID,
                                             kColCategoryType};
  return qdtab::RenameTreeRows(*this, kTree, lpszOldPath, lpszNewPath);
}
