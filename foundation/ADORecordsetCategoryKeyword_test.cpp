// Tests of CADORecordsetCategoryKeyword on a fresh catalogue: finding and
// adding categories by path, deleted categories, the sort type, the tree
// rename and a read-only catalogue refusing writes.
#include "foundation/ADORecordsetCategoryKeyword.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "testsupport/CatalogueFixture.h"

namespace {

class CategoryKeywordTest : public CatalogueFixture {
 protected:
  // Reads the whole table through a recordset of its own, so the result does not depend on the
  // filter or the members of the one under test. Deleted and retired rows are included.
  std::map<long, std::string> Names() {
    CADORecordsetCategoryKeyword rs(m_pDB, FALSE);
    rs.Open();
    std::map<long, std::string> names;
    if (rs.GetRecordCount() > 0)
      for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext())
        names[rs.category_keyword_id] = rs.category_keyword_name.str();
    return names;
  }
};

TEST_F(CategoryKeywordTest, FindOrAddCategoryKeyword) {
  CADORecordsetCategoryKeyword rs(m_pDB, FALSE);
  // Starts at a value other than 0, so the check after the add proves that the call wrote it.
  short nSort = 4;
  EXPECT_EQ(-1, rs.FindOrAddCategoryKeyword("C:\\Cat\\Tax", nSort, FALSE));
  EXPECT_TRUE(Names().empty());
  // The trailing backslash is dropped before the row is stored, as the map below shows.
  long lID = rs.FindOrAddCategoryKeyword("C:\\Cat\\Tax\\", nSort, TRUE);
  EXPECT_GT(lID, 0);
  EXPECT_EQ(0, nSort) << "a new row gives its sort type";
  EXPECT_EQ((std::map<long, std::string>{{lID, "C:\\Cat\\Tax"}}), Names());

  ASSERT_TRUE(rs.SetCategorySortType(lID, 2));
  nSort = 0;
  // With bCreate TRUE a lookup that minded letter case would add a second row; the size check
  // further down would then find 2.
  EXPECT_EQ(lID, rs.FindOrAddCategoryKeyword("c:\\cat\\TAX", nSort, TRUE));
  EXPECT_EQ(2, nSort) << "an existing category gives its stored sort type";
  nSort = 7;
  EXPECT_EQ(-1, rs.FindOrAddCategoryKeyword("C:\\Cat\\None", nSort, FALSE));
  EXPECT_EQ(7, nSort) << "no category leaves the caller's value alone";
  EXPECT_EQ(1u, Names().size());
  EXPECT_FALSE(rs.SetCategorySortType(lID + 50, 1));
}

TEST_F(CategoryKeywordTest, DeletedCategoryKeepsItsIdAndMark) {
  CADORecordsetCategoryKeyword rs(m_pDB, FALSE);
  short nSort = 0;
  // The single quote has to be doubled in the filter for this name to be found at all.
  long lID = rs.FindOrAddCategoryKeyword("C:\\Cat\\Bob's", nSort, TRUE);
  EXPECT_FALSE(rs.MarkCategoryDeleted(""));
  EXPECT_FALSE(rs.MarkCategoryDeleted("C:\\Cat\\Bob"));
  ASSERT_TRUE(rs.MarkCategoryDeleted("C:\\CAT\\BOB'S"));
  // A second recordset has to load the mark from the table; the members of rs hold -1 from the
  // call itself.
  CADORecordsetCategoryKeyword again(m_pDB, FALSE);
  EXPECT_EQ(lID, again.FindOrAddCategoryKeyword("C:\\Cat\\Bob's", nSort, TRUE));
  EXPECT_EQ(-1, again.category_type);
}

TEST_F(CategoryKeywordTest, RenameCategoryPathsRenamesTheTreeOnly) {
  CADORecordsetCategoryKeyword rs(m_pDB, FALSE);
  // Path before and after the rename. B\Taxes and B\Ta only share letters with B\Tax, and A\B\Tax
  // has it further in, so they stay; b\tax\x\y matches in other letter case and two levels down,
  // and keeps its tail.
  const std::vector<std::pair<const char*, const char*>> kRows = {
      {"B\\Tax", "B\\Levy"},          {"B\\Tax\\2004", "B\\Levy\\2004"},
      {"b\\tax\\x\\y", "B\\Levy\\x\\y"}, {"B\\Taxes", "B\\Taxes"},
      {"B\\Ta", "B\\Ta"},             {"A\\B\\Tax", "A\\B\\Tax"}};
  std::map<long, std::string> expected;
  for (const auto& [pszBefore, pszAfter] : kRows) {
    short nSort = 0;
    // Keyed by id, so the comparison also proves that each row keeps its id through the rename.
    expected[rs.FindOrAddCategoryKeyword(pszBefore, nSort, TRUE)] = pszAfter;
  }
  EXPECT_TRUE(rs.RenameCategoryPaths("B\\Tax", "B\\Levy"));
  EXPECT_EQ(expected, Names());
  EXPECT_TRUE(rs.RenameCategoryPaths("B\\Nothing", "B\\Else")) << "no row is no error";
  EXPECT_FALSE(rs.RenameCategoryPaths("", "B\\Else"));
  EXPECT_EQ(expected, Names());
}

TEST_F(CategoryKeywordTest, RenameCategoryPathsRetiresTheRowsAtTheNewPaths) {
  CADORecordsetCategoryKeyword rs(m_pDB, FALSE);
  short nSort = 0;
  const long lTax = rs.FindOrAddCategoryKeyword("B\\Tax", nSort, TRUE);
  const long lLevy = rs.FindOrAddCategoryKeyword("B\\Levy", nSort, TRUE);
  const long lLevyOld = rs.FindOrAddCategoryKeyword("B\\Levy\\Old", nSort, TRUE);
  ASSERT_TRUE(rs.RenameCategoryPaths("B\\Tax", "B\\Levy"));
  // A retired row's name is built from its id and old path: with id 2, B\Levy becomes
  // :retired:2:B\Levy. That frees the path for the renamed row.
  EXPECT_EQ((std::map<long, std::string>{{lTax, "B\\Levy"},
                                         {lLevy, ":retired:" + std::to_string(lLevy) + ":B\\Levy"},
                                         {lLevyOld, ":retired:" + std::to_string(lLevyOld) + ":B\\Levy\\Old"}}),
            Names());
  CADORecordsetCategoryKeyword again(m_pDB, FALSE);
  EXPECT_EQ(lTax, again.FindOrAddCategoryKeyword("b\\levy", nSort, FALSE));
  EXPECT_EQ(0, again.category_type);
  EXPECT_EQ(-1, again.FindOrAddCategoryKeyword("B\\Levy\\Old", nSort, FALSE));
}

TEST_F(CategoryKeywordTest, RenameCategoryPathsRollsBackOnEngineError) {
  CADORecordsetCategoryKeyword rs(m_pDB, FALSE);
  short nSort = 0;
  rs.FindOrAddCategoryKeyword("B\\Tax", nSort, TRUE);
  // The fault goes on the row beneath, so the rename reaches it as part of a tree and B\Tax has to
  // come back unchanged as well.
  long lLast = rs.FindOrAddCategoryKeyword("B\\Tax\\2004", nSort, TRUE);
  const std::map<long, std::string> before = Names();
  InjectUpdateFault("category_keyword", lLast);
  ExpectReportedEngineError([&] { EXPECT_FALSE(rs.RenameCategoryPaths("B\\Tax", "B\\Levy")); });
  RemoveUpdateFault("category_keyword");
  EXPECT_EQ(before, Names());
}

TEST_F(CategoryKeywordTest, ReadOnlyCatalogueRefusesEveryWrite) {
  short nSort = 0;
  long lID;
  {
    // The row is made through a writable recordset that is destroyed before the read-only one is
    // created.
    CADORecordsetCategoryKeyword rs(m_pDB, FALSE);
    lID = rs.FindOrAddCategoryKeyword("B\\Tax", nSort, TRUE);
  }
  const std::map<long, std::string> before = Names();
  CADORecordsetCategoryKeyword ro(m_pDB, TRUE);
  EXPECT_FALSE(ro.AddCategoryKeyword("B\\New"));
  // Nothing is found, and the add is refused before it begins a transaction, so the result is -1
  // and not an exception.
  EXPECT_EQ(-1, ro.FindOrAddCategoryKeyword("B\\New", nSort, TRUE));
  EXPECT_EQ(lID, ro.FindOrAddCategoryKeyword("B\\Tax", nSort, FALSE)) << "reads work";
  EXPECT_FALSE(ro.MarkCategoryDeleted("B\\Tax"));
  EXPECT_FALSE(ro.RenameCategoryPaths("B\\Tax", "B\\Levy"));
  // No read-only test of its own: the write inside throws code 1, which is
  // reported and gives FALSE.
  ExpectReadOnlyReport([&] { EXPECT_FALSE(ro.SetCategorySortType(lID, 3)); });
  // The store direction does not look at the flag: Update throws.
  ExpectReadOnlyThrow([&] { ro.ExchangeFields(FALSE); });
  EXPECT_EQ(before, Names());
}

}  // namespace
