// Tests of CPropertyInfo and CPropertyList, alone and through the file
// item's property operations: loading with keyword names, values made on
// request, saving only what changed, saving when the owner goes away, and a
// new value saved twice staying one row.
#include "items/PropertyList.h"

#include <gtest/gtest.h>

#include "foundation/ADORecordsetPropertyInfo.h"
#include "foundation/ADORecordsetPropertyKeyword.h"
#include "foundation/ADOTransaction.h"
#include "items/PropertyInfo.h"
#include "testsupport/ItemFixture.h"
#include "testsupport/RawDatabase.h"

namespace qd::test {
namespace {

using PropertyListTest = ItemTest;

// Reaches the protected constructors.
class OpenInfo : public CPropertyInfo {
 public:
  OpenInfo(long lPropertyID, long lKeywordID, const CString& strData, long lFileID, long lFolderID)
      : CPropertyInfo(lPropertyID, lKeywordID, strData, lFileID, lFolderID) {}
  explicit OpenInfo(CPropertyInfo* pSource) : CPropertyInfo(pSource) {}
  ~OpenInfo() override = default;
};

// The columns are copied out of the recordset, so they stay readable after it has moved on or
// closed.
struct StoredValue {
  long property_id;
  long keyword_id;
  CString data;
};

// The rows property_info holds for a file, read through a recordset of its own.
std::vector<StoredValue> StoredOf(CDBManager* pManager, long lFileID) {
  CADORecordsetPropertyInfo rs(pManager->m_pDB, FALSE);
  // A file's rows carry folder id 0, so both ids are given to the filter.
  rs.FilterProperties(lFileID, 0);
  std::vector<StoredValue> out;
  while (rs.IsOpen() && !rs.IsEOF()) {
    out.push_back({rs.property_id, rs.keyword_id, rs.keyword_data});
    rs.MoveNext();
  }
  return out;
}

TEST_F(PropertyListTest, SetProperDataMarksOnlyARealChange) {
  OpenInfo info(0, 2, "Ann", 5, 0);
  EXPECT_FALSE(info.IsModify());
  // Setting the text already held must not raise the flag, or the next save would write a value
  // that has not changed.
  info.SetProperData("Ann");
  EXPECT_FALSE(info.IsModify());
  info.SetProperData("ann");  // byte-wise: letter case counts
  EXPECT_TRUE(info.IsModify());
  EXPECT_EQ(CString("ann"), info.GetProperData());
  info.SetFileID(7);
  info.SetFolderID(8);
  EXPECT_EQ(7, info.GetFileID());
  EXPECT_EQ(8, info.GetFolderID());

  // The source still carries its changed flag here, so the clear flag checked below shows that a
  // copy takes the text and ids but not the flag.
  OpenInfo copy(&info);
  EXPECT_EQ(0, copy.GetPropertyID());
  EXPECT_EQ(2, copy.GetKeywordID());
  EXPECT_EQ(CString("ann"), copy.GetProperData());
  EXPECT_EQ(7, copy.GetFileID());
  EXPECT_EQ(8, copy.GetFolderID());
  EXPECT_FALSE(copy.IsModify());
}

TEST_F(PropertyListTest, LoadsTheFilesValuesWithKeywordNames) {
  const long lID = AddRow("a.tif", 0);
  // Property id 0 asks for a new row. The third row goes to file id lID + 1, so the count of 2
  // below also proves that the list filters by file.
  m_pManager->m_pPropertyInfo->SavePropertyInfo(0, 1, "k1", lID, 0);
  m_pManager->m_pPropertyInfo->SavePropertyInfo(0, 3, "memo", lID, 0);
  m_pManager->m_pPropertyInfo->SavePropertyInfo(0, 1, "other file", lID + 1, 0);
  CPropertyList list(m_pManager, lID, 0);
  ASSERT_NE(nullptr, list.GetList());
  ASSERT_EQ(2, list.GetList()->GetCount());
  CPropertyInfo* pFirst = (CPropertyInfo*)list.GetList()->GetHead();
  EXPECT_EQ(CString("k1"), pFirst->GetProperData());
  EXPECT_EQ(m_pManager->m_pPropertyKeyword->GetKeywordName(1), pFirst->GetKeywordName());
  // Two empty names would pass the comparison above, so the name must also hold some text.
  EXPECT_FALSE(pFirst->GetKeywordName().IsEmpty());
  EXPECT_GT(pFirst->GetPropertyID(), 0);
  // Keyword 3 was stored second, so its value stands last in the list and FindOrAdd hands out that
  // object.
  EXPECT_EQ(list.FindOrAdd(3), list.GetList()->GetTail());

  CPropertyList empty(m_pManager, lID + 50, 0);
  EXPECT_EQ(nullptr, empty.GetList());
}

// Outside a transaction every list reads the table anew, so a value another
// connection wrote shows; inside one, the rows read there serve the lists
// that follow (nobody else can write meanwhile), with the values saved
// since through the cursor.
TEST_F(PropertyListTest, ListsReadAnewOutsideATransactionAndKeepStepInsideOne) {
  QD_EMBEDDED_ENGINE_ONLY();
  const long lID = AddRow("a.tif", 0);
  { CPropertyList first(m_pManager, lID, 0); }
  {
    // The list named first has read the table before this insert. The row comes in through another
    // connection, so the next list can show it only by reading the table again.
    qd::testsupport::RawDatabase other(Host(m_pManager->m_strDBFile));
    ASSERT_TRUE(other.Exec("INSERT INTO property_info (file_id, folder_id, keyword_id, keyword_data) VALUES (" +
                           std::to_string(lID) + ", 0, 1, 'from another')"));
  }
  CADORecordsetPropertyInfo* pRows = m_pManager->m_pPropertyInfo;
  {
    CPropertyList second(m_pManager, lID, 0);
    ASSERT_NE(nullptr, second.GetList());
    EXPECT_EQ(CString("from another"), ((CPropertyInfo*)second.GetList()->GetHead())->GetProperData());
  }
  // Reading outside a transaction leaves the rows not current, which is what makes the next list
  // read anew.
  EXPECT_FALSE(pRows->IsCurrentInTransaction());
  CADOTransaction trans(*pRows);
  trans.Begin();
  { CPropertyList third(m_pManager, lID, 0); }
  // The third list did its reading inside the transaction, so its rows may now serve the lists
  // that follow.
  EXPECT_TRUE(pRows->IsCurrentInTransaction());
  // Saved through the same recordset the lists read from, so the rows it holds must take in the
  // new one: 1 from the other connection and 1 from here make the 2 counted below.
  pRows->SavePropertyInfo(0, 3, "memo", lID, 0);
  {
    CPropertyList fourth(m_pManager, lID, 0);
    ASSERT_NE(nullptr, fourth.GetList());
    EXPECT_EQ(2, fourth.GetList()->GetCount());
  }
  EXPECT_TRUE(pRows->IsCurrentInTransaction());
  trans.Commit();
  // The end of the transaction lets other connections write again, so the rows read inside it must
  // stop counting as current.
  EXPECT_FALSE(pRows->IsCurrentInTransaction());
  EXPECT_EQ(2u, StoredOf(m_pManager, lID).size());
}

TEST_F(PropertyListTest, ANewValueIsOneRowHoweverOftenItIsSaved) {
  const long lID = AddRow("a.tif", 0);
  CItemFile* p = MakeItem("a.tif");
  EXPECT_EQ(nullptr, p->GetPropertyList());
  CPropertyInfo* pInfo = p->GetPropertyInfo(2);
  ASSERT_NE(nullptr, pInfo);
  EXPECT_EQ(0, pInfo->GetPropertyID());
  EXPECT_TRUE(pInfo->GetProperData().IsEmpty());
  // A second request finds the value appended by the first, though it has no row in the table yet.
  EXPECT_EQ(pInfo, p->GetPropertyInfo(2));
  EXPECT_EQ(lID, pInfo->GetFileID());
  EXPECT_EQ(0, pInfo->GetFolderID());

  pInfo->SetProperData("first");
  p->UpdateProperty(FALSE);
  EXPECT_TRUE(p->IsDBChanged());
  EXPECT_FALSE(pInfo->IsModify());
  // The id of the row just added is now in the value. Were it still 0, the second save would add
  // another row and the count below would be 2.
  const long lPropertyID = pInfo->GetPropertyID();
  EXPECT_GT(lPropertyID, 0);
  pInfo->SetProperData("second");
  p->UpdateProperty(FALSE);
  const std::vector<StoredValue> stored = StoredOf(m_pManager, lID);
  ASSERT_EQ(1u, stored.size());
  EXPECT_EQ(lPropertyID, stored[0].property_id);
  EXPECT_EQ(2, stored[0].keyword_id);
  EXPECT_EQ(CString("second"), stored[0].data);

  // Reloading shows what is stored.
  p->UpdateProperty(TRUE);
  // A reload deletes the old values, so pInfo must not be used from here on and the value is
  // fetched again.
  CPropertyInfo* pReloaded = p->GetPropertyInfo(2);
  EXPECT_EQ(CString("second"), pReloaded->GetProperData());
  EXPECT_EQ(lPropertyID, pReloaded->GetPropertyID());
}

TEST_F(PropertyListTest, AnUnchangedValueIsNotSaved) {
  const long lID = AddRow("a.tif", 0);
  CItemFile* p = MakeItem("a.tif");
  CPropertyInfo* pInfo = p->GetPropertyInfo(1);
  // A value made on request starts empty, so setting an empty text changes nothing. Asking for a
  // keyword therefore leaves no row behind.
  pInfo->SetProperData("");
  p->UpdateProperty(FALSE);
  EXPECT_TRUE(StoredOf(m_pManager, lID).empty());
}

TEST_F(PropertyListTest, DeletingTheItemSavesItsUnsavedChange) {
  const long lID = AddRow("a.tif", 0);
  {
    CItemFile* p = MakeItem("a.tif");
    p->GetPropertyInfo(3)->SetProperData("memo text");
    // No UpdateProperty is called: the save has to come from the item's destruction. After this, p
    // points to a deleted item, so the check below goes to the table.
    m_items.clear();
  }
  const std::vector<StoredValue> stored = StoredOf(m_pManager, lID);
  ASSERT_EQ(1u, stored.size());
  EXPECT_EQ(CString("memo text"), stored[0].data);
  EXPECT_EQ(3, stored[0].keyword_id);
}

TEST_F(PropertyListTest, CopyFromTakesValuesByKeyword) {
  const long lA = AddRow("a.tif", 0);
  const long lB = AddRow("b.tif", 1);
  CItemFile* pA = MakeItem("a.tif");
  CItemFile* pB = MakeItem("b.tif");
  pA->GetPropertyInfo(1)->SetProperData("key");
  pA->GetPropertyInfo(2)->SetProperData("author");
  pB->GetPropertyInfo(2)->SetProperData("old author");
  // Keyword 2 gets its row in b.tif before the copy, so the copy meets one value to overwrite and
  // one, keyword 1, to add.
  pB->UpdateProperty(FALSE);
  pB->CopyProperty(pA->GetPropertyList());
  EXPECT_EQ(CString("author"), pB->GetPropertyInfo(2)->GetProperData());
  EXPECT_EQ(CString("key"), pB->GetPropertyInfo(1)->GetProperData());
  // The two rows are the changed keyword 2 and the new keyword 1. No UpdateProperty follows the
  // copy, so CopyProperty has saved them itself; the list's CopyFrom alone would not.
  EXPECT_EQ(2u, StoredOf(m_pManager, lB).size());
  EXPECT_TRUE(StoredOf(m_pManager, lA).empty()) << "the source's values are not saved by the copy";
}

TEST_F(PropertyListTest, AReadOnlyCatalogueKeepsTheChangeUnsaved) {
  const long lID = AddRow("a.tif", 0);
  CADORecordsetPropertyInfo* pSaved = m_pManager->m_pPropertyInfo;
  CADORecordsetPropertyInfo readOnly(m_pManager->m_pDB, TRUE);
  // The list takes the recordset from the manager in its constructor, so the exchange must come
  // before the list is made.
  m_pManager->m_pPropertyInfo = &readOnly;
  {
    CPropertyList list(m_pManager, lID, 0);
    CPropertyInfo* pInfo = list.FindOrAdd(1);
    pInfo->SetProperData("x");
    // The save fails, and the value must keep both its flag and id 0, so that a later save still
    // tries to add it as a new row.
    list.SaveOrReload(FALSE);
    EXPECT_TRUE(pInfo->IsModify());
    EXPECT_EQ(0, pInfo->GetPropertyID());
  }
  // The list is gone by now, since its destructor tries the save once more and needs readOnly
  // alive. The manager gets its own recordset back before readOnly goes out of scope, or it would
  // keep a pointer to a dead local.
  m_pManager->m_pPropertyInfo = pSaved;
  EXPECT_TRUE(StoredOf(m_pManager, lID).empty());
}

}  // namespace
}  // namespace qd::test
