// CADORecordsetCategoryKeyword: the recordset of table category_keyword, the
// categories. A category is a directory below the product's category
// directory; its row's name is the directory's full path without a trailing
// backslash. A category row is never removed: a deleted one keeps its id
// with category_type -1.
//
// Names are compared ignoring letter case. Used on the host's thread only.
#pragma once

#include "foundation/ADORecordset.h"

class CADORecordsetCategoryKeyword : public CADORecordset {
 public:
  // Resets the members and opens nothing.
  CADORecordsetCategoryKeyword(CADODataBase* pAdoDatabase, BOOL bReadOnly = FALSE);
  ~CADORecordsetCategoryKeyword() override;

  // Load: the four columns. Store: every column but category_keyword_id,
  // then Update's result (a read-only catalogue makes it throw code 1).
  BOOL ExchangeFields(BOOL bLoad) override;
  void ResetFields() override;
  CString GetDefaultSQL() override;

  // Adds a category row for the path (no trailing backslash) in one
  // transaction. FALSE when read-only; TRUE otherwise. An engine error is
  // reported, rolled back, the recordset closed and the exception thrown on.
  BOOL AddCategoryKeyword(LPCTSTR lpszPath);
  // The id of the path's category, with its stored sort type in nSortType.
  // Not found and bCreate: adds the row and returns its id with its sort
  // type (0). Otherwise -1, nSortType untouched.
  long FindOrAddCategoryKeyword(LPCTSTR lpszPath, short& nSortType, BOOL bCreate);
  // category_type -1 on the path's row, in one transaction. TRUE when found
  // and written; FALSE when read-only, empty path, no row, or an engine
  // error (reported).
  BOOL MarkCategoryDeleted(LPCTSTR lpszPath);
  // Stores the sort type in one transaction (busy cursor shown). TRUE when
  // the row was found and written; FALSE otherwise (engine errors reported).
  BOOL SetCategorySortType(long lCategoryID, short nSortType);
  // Gives the category and every category beneath it (name equal to the old
  // path or beginning with it and a backslash, ignoring case) the new
  // leading path, in one transaction that an engine error rolls back. Rows
  // at the new path or beneath it that are not being renamed are retired
  // first (category_type -1, a name no lookup finds). TRUE
  // when the rows were updated (also when none matched); FALSE when
  // read-only, either path empty, or on an error (reported).
  BOOL RenameCategoryPaths(LPCTSTR lpszOldPath, LPCTSTR lpszNewPath);

  // The current row, in column order.
  long category_keyword_id;       // autonumber key; never written
  CString category_keyword_name;  // full path of the category's directory
  short category_type;            // 0 live, -1 directory deleted
  short sort_type;                // the category folder's sort order

 private:
  // Filters on the name equal to the path, ignoring case (quoted, never
  // pasted); TRUE when a row matched (members loaded).
  BOOL FilterName(const CString& strPath);
};
