// Tests of CADORecordsetPropertyKeyword and CADORecordsetPropertyInfo on a
// fresh catalogue: the shipped keywords, filtering a file's or a folder's
// values, saving new and changed values, deleting a file's values, and a
// read-only catalogue.
#include "foundation/ADORecordsetPropertyInfo.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "foundation/ADORecordsetPropertyKeyword.h"
#include "testsupport/CatalogueFixture.h"

namespace {

// The item model's value as SavePropertyInfo reads it.
struct FakeProperty {
  long lProperty, lKeyword, lFile, lFolder;
  CString strData;
  long GetPropertyID() const { return lProperty; }
  long GetKeywordID() const { return lKeyword; }
  long GetFileID() const { return lFile; }
  long GetFolderID() const { return lFolder; }
  CString GetProperData() const { return strData; }
};

class PropertyTest : public CatalogueFixture {
 protected:
  // "keyword=value" of every visible row.
  static std::set<std::string> Values(CADORecordsetPropertyInfo& rs) {
    std::set<std::string> values;
    if (rs.IsOpen() && rs.GetRecordCount() > 0)
      for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext())
        values.insert(std::to_string(rs.keyword_id) + "=" + rs.keyword_data.str());
    return values;
  }
  std::set<std::string> FileValues(long lFile) {
    CADORecordsetPropertyInfo rs(m_pDB, FALSE);
    rs.FilterProperties(lFile, 0);
    return Values(rs);
  }
};

TEST_F(PropertyTest, ShippedKeywordsHaveNames) {
  CADORecordsetPropertyKeyword rs(m_pDB, FALSE);
  for (long lID : {1, 2, 3}) EXPECT_FALSE(rs.GetKeywordName(lID).IsEmpty()) << lID;
  EXPECT_TRUE(rs.GetKeywordName(99).IsEmpty());
  EXPECT_TRUE(rs.FilterKeyword(2));
  EXPECT_EQ(2, rs.keyword_id);

  CADORecordsetPropertyKeyword ro(m_pDB, TRUE);
  for (long lID : {1, 2, 3}) EXPECT_TRUE(ro.GetKeywordName(lID).IsEmpty()) << lID;
}

TEST_F(PropertyTest, SaveFilterAndDelete) {
  CADORecordsetPropertyInfo rs(m_pDB, FALSE);
  FakeProperty fileAuthor{0, 2, 21, 0, "Ann"};
  rs.SavePropertyInfo(&fileAuthor);
  rs.SavePropertyInfo(0, 3, "it's a memo", 21, 0);
  rs.SavePropertyInfo(0, 2, "Bob", 22, 0);
  rs.SavePropertyInfo(0, 1, "folder key", 0, 21);  // folder 21, not file 21
  EXPECT_EQ((std::set<std::string>{"2=Ann", "3=it's a memo"}), FileValues(21));

  CADORecordsetPropertyInfo folder(m_pDB, FALSE);
  folder.FilterProperties(0, 21);
  EXPECT_EQ((std::set<std::string>{"1=folder key"}), Values(folder));
  // Both ids: ambiguous, nothing happens.
  folder.FilterProperties(22, 21);
  EXPECT_EQ((std::set<std::string>{"1=folder key"}), Values(folder));
  CADORecordsetPropertyInfo unopened(m_pDB, FALSE);
  unopened.FilterProperties(22, 21);
  EXPECT_FALSE(unopened.IsOpen());

  // A changed value: the row of its id gets the new data, no new row.
  rs.FilterProperties(21, 0);
  ASSERT_TRUE(rs.GetRecordCount() > 0);
  for (rs.MoveFirst(); !rs.IsEOF() && rs.keyword_id != 2; rs.MoveNext()) {
  }
  ASSERT_FALSE(rs.IsEOF());
  FakeProperty changed{rs.property_id, 2, 21, 0, "Anna"};
  rs.SavePropertyInfo(&changed);
  EXPECT_EQ((std::set<std::string>{"2=Anna", "3=it's a memo"}), FileValues(21));
  rs.SavePropertyInfo(changed.lProperty + 100, 2, "nobody", 21, 0);
  EXPECT_EQ((std::set<std::string>{"2=Anna", "3=it's a memo"}), FileValues(21));

  EXPECT_TRUE(rs.DeleteFileProperties(21));
  EXPECT_TRUE(FileValues(21).empty());
  EXPECT_EQ((std::set<std::string>{"2=Bob"}), FileValues(22));
  EXPECT_TRUE(rs.DeleteFileProperties(21)) << "nothing to delete";
}

TEST_F(PropertyTest, ReadOnlyCatalogueSavesNothing) {
  {
    CADORecordsetPropertyInfo rs(m_pDB, FALSE);
    rs.SavePropertyInfo(0, 2, "Ann", 21, 0);
  }
  CADORecordsetPropertyInfo ro(m_pDB, TRUE);
  ro.SavePropertyInfo(0, 3, "memo", 21, 0);
  ro.FilterProperties(21, 0);
  ASSERT_FALSE(ro.IsEOF());
  ro.SavePropertyInfo(ro.property_id, 2, "Changed", 21, 0);
  EXPECT_EQ((std::set<std::string>{"2=Ann"}), FileValues(21));
  // The store direction does not look at the flag: Update throws code 1.
  ExpectReadOnlyThrow([&] { ro.ExchangeFields(FALSE); });
  // DeleteFileProperties does not look at the flag: the wrapper refuses the
  // deletion (code 1), which it swallows without a report.
  EXPECT_TRUE(ro.DeleteFileProperties(21));
  EXPECT_EQ((std::set<std::string>{"2=Ann"}), FileValues(21));
  EXPECT_TRUE(ShownMessages().empty());
}

}  // namespace
