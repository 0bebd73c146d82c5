// Tests of CADORecordsetCategoryInfo on a fresh catalogue: placing files in
// a category (once each, at the end), removing memberships without
// renumbering, finding a membership, and a read-only catalogue.
#include "foundation/ADORecordsetCategoryInfo.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "testsupport/CatalogueFixture.h"

namespace {

constexpr long kCategory = 3;
// A second category shows that places are numbered per category and that removals stay within one.
constexpr long kOtherCategory = 4;

// What the item model hands over: only its id is asked for.
struct FakeItemFile {
  long lID;
  long GetFileID() const { return lID; }
};

class CategoryInfoTest : public CatalogueFixture {
 protected:
  // The file's membership of kCategory leaves the order (current_index -1)
  // and stays a row.
  static void TakeOutOfOrder(CADORecordsetCategoryInfo& rs, long lFileID) {
    rs.FilterCategory(kCategory);
    // The loop has no body: it stops on the file's row, or at the end when the category has none.
    for (rs.MoveFirst(); !rs.IsEOF() && rs.file_id != lFileID; rs.MoveNext()) {
    }
    // A failed ASSERT leaves only this helper, not the test that called it, and the macro requires
    // a function returning void.
    ASSERT_FALSE(rs.IsEOF());
    rs.Edit();
    // Moving to the row loaded its other members, so storing the complete row changes nothing but
    // the place.
    rs.current_index = -1;
    ASSERT_TRUE(rs.ExchangeFields(FALSE));
  }
  // file id -> current_index of the category's rows, from the table.
  std::map<long, long> Places(long lCategory) {
    // A recordset of its own leaves the filter and current row of the one under test alone.
    CADORecordsetCategoryInfo rs(m_pDB, FALSE);
    rs.FilterCategory(lCategory);
    std::map<long, long> places;
    if (rs.GetRecordCount() > 0)
      for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) places[rs.file_id] = rs.current_index;
    return places;
  }
};

TEST_F(CategoryInfoTest, ResetFieldsAndDefaultQuery) {
  CADORecordsetCategoryInfo rs(m_pDB, FALSE);
  // Nothing has been opened yet, so these values come from the constructor's reset.
  EXPECT_EQ(-1, rs.stack_index);
  EXPECT_EQ(0, rs.current_index);
  EXPECT_EQ(0, rs.Data_type);
  EXPECT_EQ("[category_info] ORDER BY [current_index]", std::string(rs.GetDefaultSQL()));
}

TEST_F(CategoryInfoTest, FilesJoinTheEndOfTheOrderOnce) {
  CADORecordsetCategoryInfo rs(m_pDB, FALSE);
  FakeItemFile files[] = {{11}, {12}, {13}};
  for (FakeItemFile& f : files) EXPECT_TRUE(rs.AddFileToCategory(&f, kCategory));
  EXPECT_EQ((std::map<long, long>{{11, 0}, {12, 1}, {13, 2}}), Places(kCategory));
  EXPECT_TRUE(rs.AddFileToCategory(&files[0], kCategory)) << "a second add changes nothing";
  EXPECT_EQ((std::map<long, long>{{11, 0}, {12, 1}, {13, 2}}), Places(kCategory));
  // The same file starts at 0 here, because only the other category's rows count towards its end.
  EXPECT_TRUE(rs.AddFileToCategory(&files[0], kOtherCategory));
  EXPECT_EQ((std::map<long, long>{{11, 0}}), Places(kOtherCategory));
  // The cast selects the template and its NULL test. A bare nullptr gives the template no type to
  // deduce, so the next line reaches the nullptr_t overload.
  EXPECT_FALSE(rs.AddFileToCategory(static_cast<FakeItemFile*>(nullptr), kCategory));
  EXPECT_FALSE(rs.AddFileToCategory(nullptr, kCategory));

  // The new row's other columns are as ResetFields leaves them.
  CADORecordsetCategoryInfo check(m_pDB, FALSE);
  check.FilterCategory(kCategory);
  ASSERT_FALSE(check.IsEOF());
  EXPECT_EQ(-1, check.stack_index);
  EXPECT_EQ(0, check.share_file);
  EXPECT_EQ(0, check.folder_id);
  EXPECT_EQ(0, check.Data_type);
}

TEST_F(CategoryInfoTest, ARowOutOfTheOrderGetsTheNextPlace) {
  CADORecordsetCategoryInfo rs(m_pDB, FALSE);
  // Plain ids go straight to the id form and take places 0, 1 and 2.
  for (long lID : {11, 12, 13}) rs.AddFileToCategory(lID, kCategory);
  // 12 leaves the order (as a category member's DeleteFileA does).
  TakeOutOfOrder(rs, 12);
  EXPECT_TRUE(rs.AddFileToCategory(12, kCategory));
  EXPECT_EQ((std::map<long, long>{{11, 0}, {12, 3}, {13, 2}}), Places(kCategory))
      << "the end of the order, not the count of placed rows (two, a place taken)";
}

TEST_F(CategoryInfoTest, ANewFileAfterARemovalTakesNoPlaceInUse) {
  CADORecordsetCategoryInfo rs(m_pDB, FALSE);
  for (long lID : {11, 12, 13}) rs.AddFileToCategory(lID, kCategory);
  ASSERT_TRUE(rs.RemoveFileFromCategory(12, kCategory));
  // 12's row is gone and 14 has none, so this add creates a row; the test above gives a new place
  // to an existing one. The highest place left is 2, which makes the new one 3.
  EXPECT_TRUE(rs.AddFileToCategory(14, kCategory));
  EXPECT_EQ((std::map<long, long>{{11, 0}, {13, 2}, {14, 3}}), Places(kCategory));
}

TEST_F(CategoryInfoTest, RemovingLeavesGapsAndFindsMemberships) {
  CADORecordsetCategoryInfo rs(m_pDB, FALSE);
  for (long lID : {11, 12, 13}) rs.AddFileToCategory(lID, kCategory);
  // 12 now belongs to both categories, so the removal below must match on file and category
  // together.
  rs.AddFileToCategory(12, kOtherCategory);
  EXPECT_TRUE(rs.RemoveFileFromCategory(12, kCategory));
  EXPECT_TRUE(rs.RemoveFileFromCategory(99, kCategory)) << "no row is no error";
  EXPECT_EQ((std::map<long, long>{{11, 0}, {13, 2}}), Places(kCategory));
  EXPECT_EQ((std::map<long, long>{{12, 0}}), Places(kOtherCategory));

  rs.FilterCategory(kCategory);
  // Rows come in order of place, so the last one is file 13 at place 2.
  rs.MoveLast();
  long lMembership = rs.category_info_id;
  // Moves off the wanted row, so that the search has to walk to it.
  rs.MoveFirst();
  EXPECT_TRUE(rs.FindCategoryInfoID(lMembership));
  EXPECT_EQ(13, rs.file_id);
  EXPECT_FALSE(rs.FindCategoryInfoID(lMembership + 100));
  // The failed search ran to the end of the rows, which does not matter here: the deletion sets
  // its own filter and finds the row itself.
  EXPECT_TRUE(rs.DeleteCategoryInfo(lMembership));
  EXPECT_EQ((std::map<long, long>{{11, 0}}), Places(kCategory));

  EXPECT_TRUE(rs.DeleteCategoryRows(kCategory));
  EXPECT_TRUE(Places(kCategory).empty());
  EXPECT_EQ((std::map<long, long>{{12, 0}}), Places(kOtherCategory));
  CADORecordsetCategoryInfo empty(m_pDB, FALSE);
  empty.FilterCategory(kCategory);
  // With no visible row the search returns before it moves at all.
  EXPECT_FALSE(empty.FindCategoryInfoID(lMembership));
}

TEST_F(CategoryInfoTest, DeleteCategoryRowsRollsBackOnEngineError) {
  CADORecordsetCategoryInfo rs(m_pDB, FALSE);
  for (long lID : {11, 12, 13}) rs.AddFileToCategory(lID, kCategory);
  rs.FilterCategory(kCategory);
  // The fault sits on the last row, and rows are deleted from the first on, so 11 and 12 are
  // already deleted when the engine refuses 13. The rollback has to bring both back.
  rs.MoveLast();
  InjectDeleteFault("category_info", rs.category_info_id);
  ExpectReportedEngineError([&] { EXPECT_FALSE(rs.DeleteCategoryRows(kCategory)); });
  RemoveDeleteFault("category_info");
  EXPECT_EQ((std::map<long, long>{{11, 0}, {12, 1}, {13, 2}}), Places(kCategory));
}

TEST_F(CategoryInfoTest, TheBatchFormsPlaceAndRemoveManyFilesAtOnce) {
  CADORecordsetCategoryInfo rs(m_pDB, FALSE);
  for (long lID : {11, 12, 13}) rs.AddFileToCategory(lID, kCategory);
  rs.AddFileToCategory(21, kOtherCategory);
  // 12 leaves the order; 13 leaves the category (a gap at 2).
  TakeOutOfOrder(rs, 12);
  ASSERT_TRUE(rs.RemoveFileFromCategory(13, kCategory));
  // Placed ones stay, the one out of the order and the new ones take the
  // places after the highest, in list order, each once; no id below 1.
  EXPECT_TRUE(rs.AddFilesToCategory({14, 11, 12, 0, -1, 14, 15}, kCategory));
  // Only 11 is placed beforehand, so the end is 1. 14 takes 1, 11 stays at 0, 12 takes 2, the ids
  // 0 and -1 and the second 14 are skipped, and 15 takes 3.
  EXPECT_EQ((std::map<long, long>{{11, 0}, {12, 2}, {14, 1}, {15, 3}}), Places(kCategory));
  EXPECT_EQ((std::map<long, long>{{21, 0}}), Places(kOtherCategory));
  // An empty list still opens the rows and commits, but changes none.
  EXPECT_TRUE(rs.AddFilesToCategory({}, kCategory));
  // 99 has no row at all and 21 none in this category; neither counts as an error.
  EXPECT_TRUE(rs.RemoveFilesFromCategory({15, 11, 99, 21}, kCategory));
  EXPECT_EQ((std::map<long, long>{{12, 2}, {14, 1}}), Places(kCategory));
  EXPECT_EQ((std::map<long, long>{{21, 0}}), Places(kOtherCategory)) << "another category's row of a listed file";
  EXPECT_TRUE(rs.RemoveFilesFromCategory({12, 14}, kCategory));
  EXPECT_TRUE(Places(kCategory).empty());
}

TEST_F(CategoryInfoTest, AnEngineErrorInABatchUndoesTheWholeBatch) {
  CADORecordsetCategoryInfo rs(m_pDB, FALSE);
  for (long lID : {11, 12, 13}) rs.AddFileToCategory(lID, kCategory);
  rs.FilterCategory(kCategory);
  rs.MoveLast();
  InjectDeleteFault("category_info", rs.category_info_id);
  // Without the flag the test would pass this point even if no exception came.
  bool bThrown = false;
  try {
    rs.RemoveFilesFromCategory({11, 12, 13}, kCategory);
  } catch (CADOException* e) {
    bThrown = true;
    // MFC exceptions are caught by pointer, and the handler that ends one has to delete it.
    e->Delete();
  }
  RemoveDeleteFault("category_info");
  EXPECT_TRUE(bThrown);
  EXPECT_EQ((std::map<long, long>{{11, 0}, {12, 1}, {13, 2}}), Places(kCategory));
  // The recordset is usable afterwards.
  EXPECT_TRUE(rs.AddFilesToCategory({14}, kCategory));
  // The failed batch closed the recordset, and the next one opens the category's rows again by
  // itself. 13 still holds 2, so 14 gets 3.
  EXPECT_EQ((std::map<long, long>{{11, 0}, {12, 1}, {13, 2}, {14, 3}}), Places(kCategory));
}

TEST_F(CategoryInfoTest, ReadOnlyCatalogueRefusesEveryWrite) {
  {
    // The inner scope ends the writable recordset before the read-only one is made. Its row gives
    // the refusals below something real to leave in place.
    CADORecordsetCategoryInfo rs(m_pDB, FALSE);
    rs.AddFileToCategory(11, kCategory);
  }
  CADORecordsetCategoryInfo ro(m_pDB, TRUE);
  EXPECT_FALSE(ro.RemoveFileFromCategory(11, kCategory));
  EXPECT_FALSE(ro.DeleteCategoryRows(kCategory));
  ro.FilterCategory(kCategory);
  // The filter has loaded an existing row's id, so FALSE here can only mean a refusal; an id
  // without a row would give TRUE on a writable recordset.
  EXPECT_FALSE(ro.DeleteCategoryInfo(ro.category_info_id));
  // No read-only test of its own: the add throws code 1 on to the caller.
  ExpectReadOnlyThrow([&] { ro.AddFileToCategory(12, kCategory); });
  // The batch forms refuse before any transaction begins, and they throw where the single removals
  // above return FALSE.
  ExpectReadOnlyThrow([&] { ro.AddFilesToCategory({12}, kCategory); });
  ExpectReadOnlyThrow([&] { ro.RemoveFilesFromCategory({11}, kCategory); });
  EXPECT_EQ((std::map<long, long>{{11, 0}}), Places(kCategory));
}

}  // namespace
