// Tests of CItemFileStack: growing a stack (plain files, top pages, another
// stack, clashing stack indexes), forwarding to the top page, operations on
// every page, removing, swapping, re-filing and turning pages, and the
// notifications they post.
#include "items/ItemFileStack.h"

#include <gtest/gtest.h>

#include <set>

#include "testsupport/ItemFixture.h"

namespace qd::test {
namespace {

// Builds stacks from real catalogue rows and checks most effects twice, once through the stack's
// getters and once by reading the rows back with RowOf. MakeStack writes the rows first and only
// then makes items from them, because an item copies its row when it is constructed. It ends by
// discarding the messages posted so far, so a test counts only what it causes itself. Pages turns
// the stack order into file names, which lets a test compare a whole order in one expectation.
constexpr UINT kItemUpdate = 0x464;

class ItemFileStackTest : public ItemTest {
 protected:
  // A stack at place lPlace of n pages p0..p(n-1) whose rows already hold
  // their stack indexes (page 0 on top), filed in the folder's map, as the
  // folder's load builds it.
  CItemFileStack* MakeStack(int n, long lPlace = 4) {
    // A test may call MakeStack more than once, so the ids restart here; m_ids[i] is then the row
    // of page i of the latest stack.
    m_ids.clear();
    CItemFileStack* pStack = nullptr;
    for (int i = 0; i < n; ++i) {
      CString strName;
      strName.Format("p%d.tif", i);
      m_ids.push_back(AddRow(strName, lPlace));
      CADORecordsetFileInfo* pRs = OnRow(strName);
      pRs->Edit();
      pRs->SetFieldValue("stack_index", (long)i);
      // Only page 0 gets data type 3, the type that puts a page on top; the pages below it get 2.
      pRs->SetFieldValue("data_type", i == 0 ? 3 : 2);
      EXPECT_TRUE(pRs->Update());
      // The row is looked up again after the update, so that the item copies the values just
      // written.
      CItemFile* pPage = new CItemFile(m_pFolder.get(), OnRow(strName), kFolder, m_pWnd.get());
      // The constructor files no page, so the first page is both handed to it and added on the
      // next line like the others.
      if (pStack == nullptr) pStack = new CItemFileStack(pPage);
      pStack->AddFileInfo(pPage);
    }
    CString strKey;
    strKey.Format("%d", (int)lPlace);
    // The key is the place as decimal text, "4" for the default. A test that deletes the stack
    // itself must remove this key first, or the map keeps a dangling pointer.
    m_pFolder->Map().SetAt(strKey, pStack);
    m_pWnd->Pump();
    m_pWnd->Clear();
    return pStack;
  }
  // The file names of the pages by stack index.
  static std::vector<std::string> Pages(CItemFile* pStack) {
    std::vector<std::string> names;
    for (int i = 0; i < pStack->GetStackCount(); ++i) {
      CItemFile* pPage = pStack->GetStackFile(i);
      // A gap in the stack indexes shows as "?", which fails the comparison instead of
      // dereferencing null.
      names.push_back(pPage ? pPage->GetFileName().str() : "?");
    }
    return names;
  }
  std::vector<long> m_ids;  // file ids of the pages made by MakeStack
};

TEST_F(ItemFileStackTest, TwoPlainFilesOfOnePlaceBecomeOneStackThere) {
  AddRow("a.tif", 4);
  AddRow("b.tif", 4);
  CItemFile* pA = new CItemFile(m_pFolder.get(), OnRow("a.tif"), kFolder, m_pWnd.get());
  CItemFile* pB = new CItemFile(m_pFolder.get(), OnRow("b.tif"), kFolder, m_pWnd.get());
  CItemFileStack* pStack = new CItemFileStack(pA);
  m_pFolder->Map().SetAt("4", pStack);
  // With no page added yet the stack has no place and counts nothing, although pA was already
  // given to it.
  EXPECT_EQ(-1, pStack->GetCurrentIndex());
  EXPECT_EQ(0, pStack->GetStackCount());
  pStack->AddFileInfo(pA);
  pStack->AddFileInfo(pB);
  EXPECT_EQ(1, pStack->GetDataType());
  EXPECT_EQ(4, pStack->GetCurrentIndex());
  EXPECT_EQ((std::vector<std::string>{"a.tif", "b.tif"}), Pages(pStack));
  // Neither file came with data type 3, so both rows get 2; pA is on top because it holds stack
  // index 0.
  for (CItemFile* p : {pA, pB}) {
    const Row row = RowOf(p->GetFileID());
    EXPECT_EQ(4, row.current_index);
    EXPECT_EQ(2, row.data_type);
    EXPECT_EQ(p->GetStackIndex(), row.stack_index);
  }
  // The stack has no row of its own and takes none of a row's values.
  EXPECT_EQ(0, pStack->GetStackIndex());
  EXPECT_EQ(pA->GetFileID(), pStack->GetFileID());  // the top page's
  EXPECT_EQ(m_pFolder.get(), pStack->GetFolder());
  EXPECT_EQ(CString(kFolder), pStack->GetPath());
  EXPECT_EQ(m_pWnd.get(), pStack->m_pUpdateWnd);
}

TEST_F(ItemFileStackTest, ATopPageTakesTheTopAndAClashingStackIndexMovesOn) {
  CItemFileStack* pStack = MakeStack(2);
  EXPECT_EQ(0, pStack->GetStackIndex());
  // A later page of data type 3 goes on top; the old top becomes a page.
  const long lTop = AddRow("top.tif", 4);
  CADORecordsetFileInfo* pRs = OnRow("top.tif");
  pRs->Edit();
  pRs->SetFieldValue("stack_index", 1L);  // the index p1 holds
  pRs->SetFieldValue("data_type", 3);
  ASSERT_TRUE(pRs->Update());
  pStack->AddFileInfo(new CItemFile(m_pFolder.get(), OnRow("top.tif"), kFolder, m_pWnd.get()));
  // Indexes 0 and 1 are taken, so the newcomer asking for 1 is moved to 2 and p1 stays where it
  // was. The stack's top index follows the newcomer to 2.
  EXPECT_EQ((std::vector<std::string>{"p0.tif", "p1.tif", "top.tif"}), Pages(pStack));
  EXPECT_EQ(2, pStack->GetStackIndex());
  EXPECT_EQ(2, RowOf(lTop).stack_index);
  // The former top page is demoted from 3 to 2 in its row as well.
  EXPECT_EQ(2, RowOf(m_ids[0]).data_type);
  EXPECT_EQ(CString("top.tif"), pStack->GetFileName());
}

TEST_F(ItemFileStackTest, AnotherStackJoinsPageByPageAndIsLeftEmpty) {
  CItemFileStack* pStack = MakeStack(2, 4);
  const long lX = AddRow("x.tif", 7), lY = AddRow("y.tif", 7);
  CItemFile* pX = new CItemFile(m_pFolder.get(), OnRow("x.tif"), kFolder, m_pWnd.get());
  CItemFile* pY = new CItemFile(m_pFolder.get(), OnRow("y.tif"), kFolder, m_pWnd.get());
  // This stack is a local object that ends with the test, while its two pages live on in pStack.
  // It therefore has to be empty after the join.
  CItemFileStack other(pX);
  other.AddFileInfo(pX);
  other.AddFileInfo(pY);
  pStack->AddFileInfo(&other);
  EXPECT_EQ(0, other.GetStackCount());
  EXPECT_EQ((std::vector<std::string>{"p0.tif", "p1.tif", "x.tif", "y.tif"}), Pages(pStack));
  // The pages move from place 7 to place 4 and continue the numbering after p1: their old indexes
  // 0 and 1 become 2 and 3.
  for (long lID : {lX, lY}) EXPECT_EQ(4, RowOf(lID).current_index);
  EXPECT_EQ(2, RowOf(lX).stack_index);
  EXPECT_EQ(3, RowOf(lY).stack_index);
}

TEST_F(ItemFileStackTest, ForwardedOperationsWithoutATopPageGiveTheirEmptyValues) {
  CItemFileStack empty(nullptr);
  EXPECT_EQ(CString(), empty.GetFileName());
  EXPECT_EQ(CString(), empty.GetAnnotation());
  EXPECT_EQ(CString(), empty.GetWave());
  EXPECT_EQ(CString(), empty.GetOcr());
  EXPECT_EQ(CString(), empty.GetBackupLabel());
  EXPECT_EQ(CString(), empty.GetAudieName());
  EXPECT_EQ(nullptr, empty.GetThumbnail());
  EXPECT_EQ(nullptr, empty.GetPropertyList());
  EXPECT_EQ(nullptr, empty.GetPropertyInfo(1));
  // The id without a top page is -1, unlike the 0 that an item made by the default constructor
  // reports.
  EXPECT_EQ(-1, empty.GetFileID());
  EXPECT_EQ(0, empty.GetImageWidth());
  EXPECT_EQ(0, empty.GetImageSize());
  EXPECT_EQ(0, empty.GetZoomSize());
  EXPECT_EQ(0, empty.IsFileUnchecked());
  EXPECT_FALSE(empty.IsHaveAnnotation());
  EXPECT_EQ(COleDateTime(0.0), empty.GetCreateTime());
  EXPECT_EQ(-1, empty.GetCurrentIndex());
  EXPECT_EQ(0, empty.GetStackCount());
  EXPECT_EQ(nullptr, empty.GetStackHeadPositon());
  EXPECT_EQ(nullptr, empty.GetStackFile(0));
  EXPECT_EQ(nullptr, empty.RemoveStackPage(0));
  empty.SetImageWidth(5);   // nothing to write
  empty.ArrangeStrack(ARRANGE_STACK_NEXT);
  empty.ChangePage(FALSE);
  // The data type describes the stack itself, so it is 1 even with no page to ask.
  EXPECT_EQ(1, empty.GetDataType());
}

TEST_F(ItemFileStackTest, SettersGoToTheTopPageAndGettersComeFromIt) {
  CItemFileStack* pStack = MakeStack(3);
  // Turning first separates "the top page" from "page 0": the values must land in the row of p1,
  // and the row of p0 must keep its width of 0.
  pStack->ChangePage(FALSE);  // p1 on top
  pStack->SetImageWidth(640);
  pStack->SetZoomSize(3);
  pStack->SetFileName("renamed.tif");
  EXPECT_EQ(640, RowOf(m_ids[1]).image_width);
  EXPECT_EQ(3, RowOf(m_ids[1]).zoom_size);
  EXPECT_EQ(CString("renamed.tif"), RowOf(m_ids[1]).file_name);
  EXPECT_EQ(0, RowOf(m_ids[0]).image_width);
  EXPECT_EQ(640, pStack->GetImageWidth());
  EXPECT_EQ(CString("renamed.tif"), pStack->GetFileName());
  EXPECT_EQ(m_ids[1], pStack->GetFileID());
}

TEST_F(ItemFileStackTest, BackupLabelsAndIndexesGoToEveryPage) {
  CItemFileStack* pStack = MakeStack(3);
  pStack->SetBackupLabel("A");
  pStack->SetBackupLabel("B");
  // Each label is wrapped in "$$" and appended, in every page's row: "A" gives "$$A$$", then "B"
  // gives "$$A$$$$B$$".
  for (long lID : m_ids) EXPECT_EQ(CString("$$A$$$$B$$"), RowOf(lID).backup_label);
  pStack->SetCurrentIndex(6, TRUE);
  for (long lID : m_ids) EXPECT_EQ(6, RowOf(lID).current_index);
  EXPECT_EQ(6, pStack->GetCurrentIndex());
  // Three rows are written but the host hears of the move once, with the new place 6.
  EXPECT_EQ((std::vector<RecordedMessage>{{kItemUpdate, 6, 0}}), Posted(kItemUpdate));
  EXPECT_TRUE(pStack->DeleteFileA());
  for (long lID : m_ids) {
    const Row row = RowOf(lID);
    EXPECT_EQ(-1, row.current_index);
    EXPECT_EQ(-1, row.stack_index);
    EXPECT_EQ(0, row.data_type);
  }
}

TEST_F(ItemFileStackTest, RemoveStackPageMovesTheLaterPagesDown) {
  CItemFileStack* pStack = MakeStack(3);
  // The pointer is taken before the removal, since index 0 names p1 afterwards.
  CItemFile* pPage0 = pStack->GetStackFile(0);
  // The removed page passes to the caller, who deletes it at the end of the test.
  CItemFile* pRemoved = pStack->RemoveStackPage(0);
  ASSERT_EQ(pPage0, pRemoved);
  EXPECT_EQ(0, pRemoved->GetStackIndex());  // its own index stays
  EXPECT_EQ((std::vector<std::string>{"p1.tif", "p2.tif"}), Pages(pStack));
  EXPECT_EQ(0, RowOf(m_ids[1]).stack_index);
  EXPECT_EQ(1, RowOf(m_ids[2]).stack_index);
  EXPECT_EQ((std::vector<RecordedMessage>{{kItemUpdate, 4, 0}}), Posted(kItemUpdate));
  // An index past the last page removes nothing, returns null and posts nothing, so the message
  // count stays at 1.
  EXPECT_EQ(nullptr, pStack->RemoveStackPage(5));
  EXPECT_EQ(1u, Posted(kItemUpdate).size());
  delete pRemoved;
}

TEST_F(ItemFileStackTest, RemovingAPageBelowTheTopKeepsTheTopPageOnTop) {
  CItemFileStack* pStack = MakeStack(3);
  pStack->ChangePage(TRUE);  // p2 on top
  ASSERT_EQ(CString("p2.tif"), pStack->GetFileName());
  delete pStack->RemoveStackPage(0);
  // Removing page 0 shifts p2 from index 2 to 1, and the top index must shift with it. Left at 2
  // it would point past the last page.
  EXPECT_EQ(1, pStack->GetStackIndex());
  EXPECT_EQ(CString("p2.tif"), pStack->GetFileName());
}

TEST_F(ItemFileStackTest, ArrangeStrackMovesTheTopPage) {
  struct Case {
    int nTurns;  // ChangePage(FALSE) steps before arranging: the top index
    Arrange_stack_index nMode;
    std::vector<std::string> pages;
    long lTop;
    bool bPosted;
  };
  // FIRST and LAST move the page rather than swap it: with p2 on top, FIRST gives p2, p0, p1,
  // where a swap would give p2, p1, p0. A move that would leave the stack at either end changes
  // nothing and posts nothing, whereas an unknown mode keeps the order but still posts.
  const Case cases[] = {
      {0, ARRANGE_STACK_PREVIOUS, {"p0.tif", "p1.tif", "p2.tif"}, 0, false},
      {1, ARRANGE_STACK_PREVIOUS, {"p1.tif", "p0.tif", "p2.tif"}, 0, true},
      {0, ARRANGE_STACK_NEXT, {"p1.tif", "p0.tif", "p2.tif"}, 1, true},
      {2, ARRANGE_STACK_NEXT, {"p0.tif", "p1.tif", "p2.tif"}, 2, false},
      {2, ARRANGE_STACK_FIRST, {"p2.tif", "p0.tif", "p1.tif"}, 0, true},
      {0, ARRANGE_STACK_FIRST, {"p0.tif", "p1.tif", "p2.tif"}, 0, false},
      {0, ARRANGE_STACK_LAST, {"p1.tif", "p2.tif", "p0.tif"}, 2, true},
      {2, ARRANGE_STACK_LAST, {"p0.tif", "p1.tif", "p2.tif"}, 2, false},
      // A mode outside 1 to 4 (0 is the one the enumeration can hold).
      {1, (Arrange_stack_index)0, {"p0.tif", "p1.tif", "p2.tif"}, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "top " << c.nTurns << " mode " << (int)c.nMode);
    CItemFileStack* pStack = MakeStack(3);
    for (int i = 0; i < c.nTurns; ++i) pStack->ChangePage(FALSE);
    // Turning pages posts messages too, so they are flushed before the call under test.
    m_pWnd->Pump();
    m_pWnd->Clear();
    const CString strTop = pStack->GetFileName();
    pStack->ArrangeStrack(c.nMode);
    EXPECT_EQ(c.pages, Pages(pStack));
    EXPECT_EQ(c.lTop, pStack->GetStackIndex());
    EXPECT_EQ(strTop, pStack->GetFileName());  // the same page stays on top
    for (int i = 0; i < 3; ++i) {
      // The index held by the page, the one in its row and its position in the stack must agree
      // after each case.
      EXPECT_EQ(i, pStack->GetStackFile(i)->GetStackIndex());
      EXPECT_EQ(i, RowOf(pStack->GetStackFile(i)->GetFileID()).stack_index);
    }
    EXPECT_EQ(c.bPosted ? 1u : 0u, Posted(kItemUpdate).size());
    // The key goes before the stack is deleted, so the map never holds a freed entry when the next
    // case files its own stack under "4".
    m_pFolder->Map().RemoveKey("4");
    delete pStack;
  }
}

TEST_F(ItemFileStackTest, ChangePageWrapsAroundBothWays) {
  // From top index 0, TRUE steps back to 2, FALSE wraps on to 0, and another FALSE gives 1; each
  // turn posts one message.
  CItemFileStack* pStack = MakeStack(3);
  pStack->ChangePage(TRUE);
  EXPECT_EQ(2, pStack->GetStackIndex());
  pStack->ChangePage(FALSE);
  EXPECT_EQ(0, pStack->GetStackIndex());
  pStack->ChangePage(FALSE);
  EXPECT_EQ(1, pStack->GetStackIndex());
  EXPECT_EQ(3u, Posted(kItemUpdate).size());
  // Only the top index changes: no row is written.
  EXPECT_EQ(3, RowOf(m_ids[0]).data_type);
  EXPECT_EQ(2, RowOf(m_ids[1]).data_type);
}

TEST_F(ItemFileStackTest, ArrangeStackIndexRefilesThePagesInTheGivenOrder) {
  CItemFileStack* pStack = MakeStack(3);
  CWordArray order;
  order.Add(2);
  order.Add(0);
  order.Add(2);  // named twice: filed once
  pStack->ArrangeStackIndex(order);
  // The list 2, 0, 2 gives p2 index 0 and p0 index 1. Page p1 is not named, so it is no longer in
  // the stack.
  EXPECT_EQ((std::vector<std::string>{"p2.tif", "p0.tif"}), Pages(pStack));
  EXPECT_EQ(0, RowOf(m_ids[2]).stack_index);
  EXPECT_EQ(1, RowOf(m_ids[0]).stack_index);
  // Index 0 now belongs to p2, so the page on top differs from before although the number is the
  // same.
  EXPECT_EQ(0, pStack->GetStackIndex());  // the top index is not changed
}

TEST_F(ItemFileStackTest, TheWalkVisitsEveryPageOnce) {
  CItemFileStack* pStack = MakeStack(4);
  std::set<CItemFile*> seen;
  // GetStackNext advances the position itself, and the walk ends when it becomes NULL.
  POSITION pos = pStack->GetStackHeadPositon();
  while (pos != NULL) seen.insert(pStack->GetStackNext(pos));
  EXPECT_EQ(4u, seen.size());
  EXPECT_EQ(0u, seen.count(nullptr));
}

}  // namespace
}  // namespace qd::test
