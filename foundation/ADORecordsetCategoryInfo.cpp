// CADORecordsetCategoryInfo: category_info rows. The statements first, then
// the overrides of the wrapper's virtual operations, then the membership
// operations.
#include "foundation/ADORecordsetCategoryInfo.h"

#include <algorithm>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "foundation/TableSupport.h"
#include "platform/mfc/WaitCursor.h"

namespace {

// The ordering is part of the default query, so a recordset opened without a statement gives its
// rows by place. kCategoryRowsSql, by contrast, is a whole SELECT that is handed to Open.
constexpr char kCategoryInfoTable[] = "[category_info] ORDER BY [current_index]";
constexpr char kFilterFileInCategory[] = "[file_id] = %d and [category_keyword_id] = %d";
constexpr char kFilterFileInCategoryAnd[] = "[file_id] = %d AND [category_keyword_id] = %d";
constexpr char kFilterCategory[] = "[category_keyword_id] = %d";
// Rows out of the order hold -1 and drop out here, while place 0, the first one, still passes.
constexpr char kFilterPlacedInCategory[] = "[category_keyword_id] = %d AND [current_index] > -1";
constexpr char kFilterCategoryInfoID[] = "[category_info_id] = %d";
constexpr char kCategoryRowsSql[] =
    "SELECT * FROM [category_info] WHERE [category_keyword_id] = %d ORDER BY [current_index]";

constexpr char kColCategoryInfoID[] = "category_info_id";
constexpr char kColFileID[] = "file_id";
constexpr char kColCategoryKeywordID[] = "category_keyword_id";
constexpr char kColCurrentIndex[] = "current_index";
constexpr char kColStackIndex[] = "stack_index";
constexpr char kColShareFile[] = "share_file";
constexpr char kColFolderID[] = "folder_id";
constexpr char kColDataType[] = "Data_type";

}  // namespace

// ---------------------------------------------------------------------------
// Overrides

CADORecordsetCategoryInfo::CADORecordsetCategoryInfo(CADODataBase* pAdoDatabase, BOOL bReadOnly)
    : CADORecordset(pAdoDatabase) {
  // An inherited member cannot stand in the initializer list, so it is assigned in the body.
  m_bReadOnly = bReadOnly;
  // The base constructor cannot reach this class's override, so the row members get their starting
  // values here.
  ResetFields();
}

CADORecordsetCategoryInfo::~CADORecordsetCategoryInfo() {}

BOOL CADORecordsetCategoryInfo::ExchangeFields(BOOL bLoad) {
  if (bLoad) {
    qdtab::Load32(*this, kColCategoryInfoID, category_info_id);
    qdtab::Load32(*this, kColFileID, file_id);
    qdtab::Load32(*this, kColCategoryKeywordID, category_keyword_id);
    qdtab::Load32(*this, kColCurrentIndex, current_index);
    qdtab::Load32(*this, kColStackIndex, stack_index);
    qdtab::Load16(*this, kColShareFile, share_file);
    qdtab::Load32(*this, kColFolderID, folder_id);
    qdtab::Load16(*this, kColDataType, Data_type);
    return TRUE;
  }
  // Storing needs a row opened by AddNew or Edit beforehand. Seven columns are written at once, so
  // the members must hold the complete row and not just the changed value.
  qdtab::Store32(*this, kColFileID, file_id);
  qdtab::Store32(*this, kColCategoryKeywordID, category_keyword_id);
  qdtab::Store32(*this, kColCurrentIndex, current_index);
  qdtab::Store32(*this, kColStackIndex, stack_index);
  qdtab::Store16(*this, kColShareFile, share_file);
  qdtab::Store32(*this, kColFolderID, folder_id);
  qdtab::Store16(*this, kColDataType, Data_type);
  return Update();
}

BOOL CADORecordsetCategoryInfo::Open(LPCTSTR lpszExec, int nOption) {
  return CADORecordset::Open(lpszExec, nOption);
}

void CADORecordsetCategoryInfo::ResetFields() {
  category_info_id = 0;
  file_id = 0;
  category_keyword_id = 0;
  current_index = 0;
  // 0 would be a real place in a stack, so "none" has to be -1. current_index starts at 0, which
  // is a real place too, so code that adds a row must set it before storing.
  stack_index = -1;
  share_file = 0;
  folder_id = 0;
  Data_type = 0;
}

CString CADORecordsetCategoryInfo::GetDefaultSQL() { return kCategoryInfoTable; }

// ---------------------------------------------------------------------------
// Membership operations

// The place after the last placed row of the category. A count of the rows
// gives the same place while the order has no gaps; once a file has left the
// category (its row is deleted, the others keep their places) the count
// falls on a place still taken, and the newcomer would share it, showing as
// a stack with that file.
long CADORecordsetCategoryInfo::EndOfOrder(long lCategoryID) {
  CString strFilter;
  strFilter.Format(kFilterPlacedInCategory, (int)lCategoryID);
  // This replaces the caller's filter and current row; a caller that was standing on a row has to
  // look it up again.
  SetFilter(strFilter);
  long lEnd = 0;
  if (GetRecordCount() > 0) {
    // Each move loads current_index, and the highest value wins whatever the row order. Places 0
    // and 2 give 1, then 3. With no placed row the result stays 0, the first place.
    for (MoveFirst(); !IsEOF(); MoveNext()) lEnd = std::max(lEnd, current_index + 1);
  }
  return lEnd;
}

BOOL CADORecordsetCategoryInfo::AddFileToCategory(long lFileID, long lCategoryID) {
  CADOTransaction trans(*this);
  try {
    // Starts again from the default query, because OpenCategoryRows may have left the recordset on
    // the rows of one category, where a row of another category would not be found.
    if (IsOpen()) Close();
    Open();
    CString strFilter;
    strFilter.Format(kFilterFileInCategory, (int)lFileID, (int)lCategoryID);
    SetFilter(strFilter);
    if (!IsEOF()) {
      // A file that already has a place returns here, before anything is written.
      if (current_index != -1) return TRUE;
      // Out of the order: it goes to the end, after the placed rows.
      long lPlaced = EndOfOrder(lCategoryID);
      // EndOfOrder has filtered on the whole category, so the file's own row must be found again
      // before it is edited.
      strFilter.Format(kFilterFileInCategory, (int)lFileID, (int)lCategoryID);
      SetFilter(strFilter);
      if (IsEOF()) return TRUE;
      Edit();
      // Writes this one column, so the row's stack, share flag and folder stay as they are. The
      // member follows only once Update has accepted the change.
      SetFieldValue(kColCurrentIndex, (long)(lPlaced));
      if (!Update()) qdtab::ThrowRefused();
      current_index = lPlaced;
      return TRUE;
    }
    // Read before AddNew, since EndOfOrder changes the filter and moves the current row, which
    // must not happen while a new row is pending.
    long lCount = EndOfOrder(lCategoryID);
    trans.Begin();
    if (!AddNew()) qdtab::ThrowRefused();
    file_id = lFileID;
    category_keyword_id = lCategoryID;
    current_index = lCount;
    stack_index = -1;
    Data_type = 0;
    if (!ExchangeFields(FALSE)) qdtab::ThrowRefused();
    trans.Commit();
    return TRUE;
  } catch (CException* e) {
    trans.Rollback();
    e->ReportError();
    Close();
    // The same exception object passes on, so the caller must catch it by pointer and dispose of
    // it. The deleting operations for a single row end in FALSE instead.
    throw;
  }
}

BOOL CADORecordsetCategoryInfo::DeleteFirstMatch(LPCTSTR lpszFilter) {
  CADOTransaction trans(*this);
  try {
    // SetFilter opens the recordset with its default query when needed.
    SetFilter(lpszFilter);
    if (!IsEOF()) {
      // The transaction begins only once a row is found; with no match there is nothing to commit
      // and the result is still TRUE.
      trans.Begin();
      if (!CADORecordset::Delete()) qdtab::ThrowRefused();
      trans.Commit();
    }
    return TRUE;
  } catch (CException* e) {
    return trans.Fail(e);
  }
}

BOOL CADORecordsetCategoryInfo::RemoveFileFromCategory(long lFileID, long lCategoryID) {
  if (m_bReadOnly) return FALSE;
  CString strFilter;
  strFilter.Format(kFilterFileInCategoryAnd, (int)lFileID, (int)lCategoryID);
  return DeleteFirstMatch(strFilter);
}

BOOL CADORecordsetCategoryInfo::DeleteCategoryRows(long lCategoryID) {
  if (m_bReadOnly) return FALSE;
  CADOTransaction trans(*this);
  try {
    Close();
    Open();
    CString strFilter;
    strFilter.Format(kFilterCategory, (int)lCategoryID);
    SetFilter(strFilter);
    trans.Begin();
    // Each deletion takes its row out of the view, so the view's first row
    // is always the next one to go.
    while (!IsEOF() && GetRecordCount() > 0) {
      MoveFirst();
      if (IsEOF()) break;
      // The deletions share one transaction, so a refusal at the third row brings back the first
      // two as well.
      if (!CADORecordset::Delete()) qdtab::ThrowRefused();
    }
    trans.Commit();
    return TRUE;
  } catch (CException* e) {
    return trans.Fail(e);
  }
}

void CADORecordsetCategoryInfo::OpenCategoryRows(long lCategoryID) {
  CString strSql;
  strSql.Format(kCategoryRowsSql, (int)lCategoryID);
  if (IsOpen()) Close();
  Open(strSql);
}

void CADORecordsetCategoryInfo::RunOnCategoryRows(long lCategoryID, const std::function<void()>& fn) {
  if (m_bReadOnly) throw new CADOException(CADOException::kReadOnly);
  CADOTransaction trans(*this);
  try {
    // Begun before the rows are opened, so the positions fn reads and the changes it makes belong
    // to the same transaction.
    trans.Begin();
    OpenCategoryRows(lCategoryID);
    // fn has no result: it must throw to signal failure, since a normal return leads straight to
    // Commit.
    fn();
    trans.Commit();
  } catch (CException*) {
    trans.Rollback();
    Close();
    throw;
  }
}

BOOL CADORecordsetCategoryInfo::AddFilesToCategory(const std::vector<long>& fileIDs, long lCategoryID) {
  RunOnCategoryRows(lCategoryID, [&] {
    // Each member's row by file, and the end of the placed order, read once.
    std::unordered_map<long, long> rowOf;  // file_id -> absolute position
    long lEnd = 0;
    if (GetRecordCount() > 0) {
      for (MoveFirst(); !IsEOF(); MoveNext()) {
        // emplace keeps the first row met for a file id and ignores later ones.
        rowOf.emplace(file_id, GetAbsolutePosition());
        if (current_index >= 0) lEnd = std::max(lEnd, current_index + 1);
      }
    }
    std::unordered_set<long> done;
    for (long lFileID : fileIDs) {
      if (lFileID <= 0 || !done.insert(lFileID).second) continue;
      auto it = rowOf.find(lFileID);
      if (it != rowOf.end()) {
        // The position comes from the walk above, so nothing in this loop may delete a row or
        // reopen the recordset, or it could point to another row.
        if (!SetAbsolutePosition(it->second)) qdtab::ThrowRefused();
        // Reloads the members from the row jumped to; otherwise the test below could read the
        // place given to the file handled before.
        ExchangeFields(TRUE);
        if (current_index != -1) continue;
        Edit();
        SetFieldValue(kColCurrentIndex, (long)lEnd);
        if (!Update()) qdtab::ThrowRefused();
        // The file takes the current end and the next one gets the place after it. An end of 4
        // gives 4 here and leaves 5.
        current_index = lEnd++;
        continue;
      }
      if (!AddNew()) qdtab::ThrowRefused();
      // Every stored member is set afresh, because the members may still hold the values of the
      // row visited last and the store writes them all.
      file_id = lFileID;
      category_keyword_id = lCategoryID;
      current_index = lEnd++;
      stack_index = -1;
      share_file = 0;
      folder_id = 0;
      Data_type = 0;
      if (!ExchangeFields(FALSE)) qdtab::ThrowRefused();
    }
  });
  return TRUE;
}

BOOL CADORecordsetCategoryInfo::RemoveFilesFromCategory(const std::vector<long>& fileIDs, long lCategoryID) {
  RunOnCategoryRows(lCategoryID, [&] {
    const std::unordered_set<long> wanted(fileIDs.begin(), fileIDs.end());
    // The positions are collected first and the deletions follow, so that the walk is not
    // disturbed by rows vanishing under it.
    std::vector<long> positions;
    if (GetRecordCount() > 0) {
      for (MoveFirst(); !IsEOF(); MoveNext())
        if (wanted.count(file_id) != 0) positions.push_back(GetAbsolutePosition());
    }
    // From the last row to the first: a deletion takes its row out of the
    // view, and the rows before it keep their positions.
    for (auto it = positions.rbegin(); it != positions.rend(); ++it) {
      // With positions 1 and 3, deleting 3 first leaves 1 valid; deleting 1 first would turn row 3
      // into row 2.
      if (!SetAbsolutePosition(*it) || !CADORecordset::Delete()) qdtab::ThrowRefused();
    }
  });
  return TRUE;
}

BOOL CADORecordsetCategoryInfo::DeleteCategoryInfo(long lCategoryInfoID) {
  if (m_bReadOnly) return FALSE;
  CString strFilter;
  strFilter.Format(kFilterCategoryInfoID, (int)lCategoryInfoID);
  return DeleteFirstMatch(strFilter);
}

BOOL CADORecordsetCategoryInfo::FilterCategory(long lCategoryID) {
  if (!IsOpen()) Open();
  CString strFilter;
  strFilter.Format(kFilterCategory, (int)lCategoryID);
  return SetFilter(strFilter);
}

BOOL CADORecordsetCategoryInfo::FindCategoryInfoID(long lCategoryInfoID) {
  CWaitCursor wait;
  // A closed recordset is not opened here, and only rows the current filter lets through are
  // searched, so the caller filters first.
  if (!IsOpen() || GetRecordCount() <= 0) return FALSE;
  for (MoveFirst(); !IsEOF(); MoveNext()) {
    if (category_info_id == lCategoryInfoID) return TRUE;
  }
  return FALSE;
}
