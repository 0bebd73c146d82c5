// Tests of CItemFileCategory: what a member takes from its two rows, the
// membership writes (place, stack index, kind, removal from the order) that
// leave file_info alone, a member made without a row, and the category
// operations.
#include "items/ItemFileCategory.h"

#include <gtest/gtest.h>

#include "foundation/ADORecordsetCategoryInfo.h"
#include "testsupport/ItemFixture.h"

namespace qd::test {
namespace {

// Repeats the number that the class's source keeps in an unnamed namespace, where a test cannot
// reach it.
constexpr UINT kItemUpdate = 0x464;
constexpr long kCategory = 9;

// Sets up one file at place 3 in file_info and gives its membership in category 9 the values place
// 5, stack index 1 and kind 2. The file row holds 3, -1 and 0 for the same columns, so each
// assertion shows which of the two rows a value came from. Tests build a member over these rows,
// act on it and then read the tables back through separate recordsets.
class ItemFileCategoryTest : public ItemTest {
 protected:
  void SetUp() override {
    ItemTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function; without this test the
    // lines below would go on with a half-built fixture.
    if (HasFatalFailure()) return;
    m_lFileID = AddRow("a.tif", 3);
    ASSERT_TRUE(m_pManager->m_pCategoryInfo->AddFileToCategory(m_lFileID, kCategory));
    m_pCategory = std::make_unique<CADORecordsetCategoryInfo>(m_pManager->m_pDB, FALSE);
    m_pCategory->Open();
    m_pCategory->FilterCategory(kCategory);
    ASSERT_FALSE(m_pCategory->IsEOF());
    m_pCategory->Edit();
    m_pCategory->SetFieldValue("current_index", 5L);
    m_pCategory->SetFieldValue("stack_index", 1L);
    m_pCategory->SetFieldValue("Data_type", 2);
    ASSERT_TRUE(m_pCategory->Update());
    // Reads the rows again after the update, so that members are built from the stored values.
    m_pCategory->Requery();
    ASSERT_FALSE(m_pCategory->IsEOF());
    m_pCategory->MoveFirst();  // the members hold the row
  }
  void TearDown() override {
    // The member holds a plain pointer to the category recordset, so it goes first; the recordset
    // in turn goes before the base class takes its own fixture down.
    m_pMember.reset();
    m_pCategory.reset();
    ItemTest::TearDown();
  }
  // The fixture owns the member: the returned pointer is good until the next call or TearDown. The
  // category recordset must stand on the membership row here, since the constructor reads the
  // current row.
  CItemFileCategory* MakeMember() {
    m_pMember = std::make_unique<CItemFileCategory>(m_pFolder.get(), m_pCategory.get(), OnRow("a.tif"),
                                                    kFolder, m_pWnd.get());
    return m_pMember.get();
  }
  struct Membership {
    bool bFound = false;
    long current_index = 0, stack_index = 0;
    short data_type = 0;
  };
  Membership MembershipOf(long lCategoryInfoID) {
    // A recordset of its own shows what reached the table, independent of the item's fields and of
    // where m_pCategory stands.
    CADORecordsetCategoryInfo rs(m_pManager->m_pDB, FALSE);
    rs.Open();
    Membership m;
    // A missing row gives bFound false with zeros, so a test that expects a deletion checks the
    // flag and not the values.
    if (!rs.FindCategoryInfoID(lCategoryInfoID)) return m;
    m.bFound = true;
    m.current_index = rs.current_index;
    m.stack_index = rs.stack_index;
    m.data_type = rs.Data_type;
    return m;
  }

  long m_lFileID = -1;
  // Declared before the member, so that even without TearDown the member would be destroyed first.
  std::unique_ptr<CADORecordsetCategoryInfo> m_pCategory;
  std::unique_ptr<CItemFileCategory> m_pMember;
};

TEST_F(ItemFileCategoryTest, AMemberTakesItsPlaceFromTheCategoryRowAndTheRestFromTheFileRow) {
  CItemFileCategory* p = MakeMember();
  EXPECT_EQ(m_lFileID, p->GetFileID());
  EXPECT_EQ(CString("a.tif"), p->GetFileName());
  EXPECT_EQ(5, p->GetCurrentIndex());
  EXPECT_EQ(1, p->GetStackIndex());
  EXPECT_EQ(2, p->GetDataType());
  EXPECT_EQ(m_lFolderID, p->GetLocalFolderID());  // the file's own folder
  EXPECT_EQ(m_pCategory->category_info_id, p->GetCategoryInfoID());
}

TEST_F(ItemFileCategoryTest, MembershipWritesGoToTheCategoryRowOnly) {
  CItemFileCategory* p = MakeMember();
  const long lMembership = p->GetCategoryInfoID();
  // All three new values differ from the 5, 1 and 2 of SetUp, so a write that did nothing would be
  // noticed.
  p->SetCurrentIndex(7, FALSE);
  p->SetStackIndex(2);
  p->SetDataType(3);
  Membership m = MembershipOf(lMembership);
  EXPECT_EQ(7, m.current_index);
  EXPECT_EQ(2, m.stack_index);
  EXPECT_EQ(3, m.data_type);
  EXPECT_EQ(7, p->GetCurrentIndex());
  EXPECT_EQ(2, p->GetStackIndex());
  EXPECT_EQ(3, p->GetDataType());
  // Posted whatever the notify flag says.
  EXPECT_EQ((std::vector<RecordedMessage>{{kItemUpdate, 7, 0}}), Posted(kItemUpdate));
  // -1 also clears the kind.
  p->SetStackIndex(-1);
  // Read again, because the earlier copy still holds stack index 2 and kind 3 from before the -1.
  m = MembershipOf(lMembership);
  EXPECT_EQ(-1, m.stack_index);
  EXPECT_EQ(0, m.data_type);
  // file_info keeps the file's own place and kind; the image data goes there.
  p->SetImageWidth(800);
  const Row row = RowOf(m_lFileID);
  // The 3 given to AddRow survives the member's move to 7, while the width of 800 shows that
  // setters not overridden for the membership still write the file row.
  EXPECT_EQ(3, row.current_index);
  EXPECT_EQ(-1, row.stack_index);
  EXPECT_EQ(0, row.data_type);
  EXPECT_EQ(800, row.image_width);
  p->SetFileName("b.tif");
  EXPECT_EQ(CString("b.tif"), RowOf(m_lFileID).file_name);
}

TEST_F(ItemFileCategoryTest, DeleteFileATakesTheMemberOutOfTheCategoryOrderOnly) {
  CItemFileCategory* p = MakeMember();
  EXPECT_TRUE(p->DeleteFileA());
  const Membership m = MembershipOf(p->GetCategoryInfoID());
  EXPECT_EQ(-1, m.current_index);
  EXPECT_EQ(-1, m.stack_index);
  EXPECT_EQ(0, m.data_type);
  // DeleteFileA writes the row without assigning the fields, so the object says 5 while its row
  // says -1.
  EXPECT_EQ(5, p->GetCurrentIndex());  // the item's fields stay
  EXPECT_EQ(3, RowOf(m_lFileID).current_index);
}

TEST_F(ItemFileCategoryTest, AMemberMadeWithoutACategoryRowWritesNothing) {
  // Declared before the member that points to it, so it is destroyed after that member.
  CADORecordsetCategoryInfo none(m_pManager->m_pDB, FALSE);
  none.Open();
  none.FilterCategory(kCategory + 1);  // no row
  CItemFileCategory member(m_pFolder.get(), &none, OnRow("a.tif"), kFolder, m_pWnd.get());
  const long lMembership = m_pCategory->category_info_id;
  // None of these values match SetUp's, so a write that strayed onto the existing membership would
  // show in the checks below.
  member.SetCurrentIndex(8, TRUE);
  member.SetStackIndex(4);
  member.SetDataType(3);
  EXPECT_FALSE(member.DeleteFileA());
  const Membership m = MembershipOf(lMembership);
  EXPECT_EQ(5, m.current_index);
  EXPECT_EQ(1, m.stack_index);
  EXPECT_EQ(2, m.data_type);
  // SetCurrentIndex returns before its post when the writes are disabled, even with the notify
  // flag TRUE.
  EXPECT_TRUE(Posted(kItemUpdate).empty());
}

TEST_F(ItemFileCategoryTest, RemoveCategoryItemDeletesTheMembershipAndAnswersFalse) {
  CItemFileCategory* p = MakeMember();
  const long lMembership = p->GetCategoryInfoID();
  EXPECT_FALSE(p->RemoveCategoryItem());
  EXPECT_FALSE(MembershipOf(lMembership).bFound);
  // SetCategoryType gives the manager's answer and makes a new membership.
  EXPECT_TRUE(p->SetCategoryType(kCategory));
  // The old membership was shown to be gone above, so the one row counted here is the one
  // SetCategoryType made.
  CADORecordsetCategoryInfo rs(m_pManager->m_pDB, FALSE);
  rs.Open();
  rs.FilterCategory(kCategory);
  EXPECT_EQ(1, rs.GetRecordCount());
}

}  // namespace
}  // namespace qd::test
