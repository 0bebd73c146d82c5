// Tests of the disk folder's editing operations, called through the
// exported folder's virtual table on folders the library builds for a
// recording host window: removing items, moves, stacking and unstacking,
// undo of removals, copying catalogue data in and the sort type. Each case
// checks the map, the rows and a reload of the folder against each other;
// then a read-only catalogue (an unwritable directory) and engine faults
// injected in the middle of a renumbering, after which rows, map and reload
// must be as before.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "catalogue/CatalogueTestFixture.h"
#include "catalogue/DBManager.h"
#include "catalogue/QDDB.h"
#include "foundation/ADOConnection.h"
#include "foundation/ADODataBase.h"
#include "foundation/ADOException.h"
#include "foundation/ADORecordsetFileInfo.h"
#include "foundation/ADORecordsetFolderInfo.h"
#include "items/ItemFile.h"
#include "items/ItemFolder.h"
#include "testsupport/ExpectAdo.h"
#include "testsupport/FolderEditFixture.h"
#include "testsupport/FolderLayout.h"
#include "testsupport/HostWindow.h"

namespace qd::test {
namespace {

// Messages the recording window receives for entries of the folder. The tests read the entry's
// place from the first parameter and expect 0 in the second wherever they compare whole messages.
constexpr UINT kItemUpdate = 0x464;
constexpr UINT kItemAdded = 0x466;

// The order as text: "place:name", with a stack's pages joined by "+" and page 0 first. A gap in
// the places shows, as in "0:a.tif 2:b.tif".
std::string Layout(CItemFolder* pFolder) { return FolderLayout(pFolder); }

class DiskEditTest : public FolderEditTest {};

// In a freshly opened folder the name at index i stands at place i. The move test relies on this
// to work out which places changed hands.
const std::vector<std::string> kFour = {"a.tif", "b.tif", "c.tif", "d.tif"};
const std::vector<std::string> kFive = {"a.tif", "b.tif", "c.tif", "d.tif", "e.tif"};

// ---- Removing items --------------------------------------------------------------------

TEST_F(DiskEditTest, DeletingTheSecondOfThreeMovesTheThirdUpAndPostsItsPlace) {
  // Place 1 is the one freed place. CloseFreedPlaces shifts c.tif from 2 to 1, since one freed
  // place lies before it, and leaves a.tif alone with a shift of 0.
  CItemFolder* pFolder = OpenFolder(kDocs, {"a.tif", "b.tif", "c.tif"});
  CPtrList list(10);
  EXPECT_TRUE(pFolder->DeleteItem(ListOf(list, {Named(pFolder, "b.tif")})));
  EXPECT_EQ("0:a.tif 1:c.tif", Layout(pFolder));
  EXPECT_EQ(1, RowOf(kDocs, "c.tif").current_index);
  // A removed file keeps its row with place -1. The undo depends on this, as it looks for the row
  // at exactly that place.
  EXPECT_EQ(-1, RowOf(kDocs, "b.tif").current_index);
  // Compared as a whole list, so a needless message for the unmoved a.tif would fail the test too.
  EXPECT_EQ((std::vector<RecordedMessage>{{kItemUpdate, 1, 0}}), Posted(kItemUpdate));
  ExpectConsistent(pFolder, kDocs);
}

// A list is one change: each entry after the items moves once, by the
// number of places freed before it, and a stack's page and a stack left
// with one page are dealt with in the same change.
TEST_F(DiskEditTest, DeletingAListRenumbersEachLaterEntryOnce) {
  // The names sort alphabetically, so p0.tif and p1.tif start at 6 and 7 and z.tif at 8. Stacking
  // the two pages brings z.tif to 7.
  CItemFolder* pFolder = OpenFolder(kDocs, {"a.tif", "b.tif", "c.tif", "d.tif", "e.tif", "f.tif", "p0.tif", "p1.tif",
                                            "z.tif"});
  // Pages are listed from last to first, because FileIntoStack builds the stack from the last
  // entry listed, which becomes page 0.
  Stack(pFolder, {"p1.tif", "p0.tif"});
  ASSERT_EQ("0:a.tif 1:b.tif 2:c.tif 3:d.tif 4:e.tif 5:f.tif 6:p0.tif+p1.tif 7:z.tif", Layout(pFolder));
  // Delivers and drops the messages of the setup, so that the exact list compared below holds just
  // those of the deletion.
  m_pWnd->Pump();
  m_pWnd->Clear();
  CPtrList list(10);
  CItemFile* pB = Named(pFolder, "b.tif");
  // b.tif is listed twice to exercise the set of items already seen; taking it out a second time
  // must not free another place. p1.tif frees no place either, because p0.tif stays behind as the
  // entry at 6.
  EXPECT_TRUE(pFolder->DeleteItem(ListOf(list, {pB, Named(pFolder, "d.tif"), Named(pFolder, "p1.tif"), pB,
                                                Named(pFolder, "f.tif")})));
  // The freed places are 1, 3 and 5. So c.tif goes from 2 to 1, e.tif from 4 to 2, p0.tif from 6
  // to 3 and z.tif from 7 to 4.
  EXPECT_EQ("0:a.tif 1:c.tif 2:e.tif 3:p0.tif 4:z.tif", Layout(pFolder));
  // The stack's last page became a plain file at its place (6), then each
  // entry moved once.
  EXPECT_EQ((std::vector<RecordedMessage>{{kItemUpdate, 6, 0}, {kItemUpdate, 1, 0}, {kItemUpdate, 2, 0},
                                          {kItemUpdate, 3, 0}, {kItemUpdate, 4, 0}}),
            Posted(kItemUpdate));
  for (const char* psz : {"b.tif", "d.tif", "f.tif", "p1.tif"}) EXPECT_EQ(-1, RowOf(kDocs, psz).current_index) << psz;
  // TakeOut turns the page left over back into a plain file. Its row has to say so as well, or a
  // reload would disagree with the map.
  EXPECT_EQ(0, RowOf(kDocs, "p0.tif").data_type);
  ExpectConsistent(pFolder, kDocs);
}

TEST_F(DiskEditTest, APageOfEitherDataTypeLeavesItsStackAlone) {
  // The top page (data type 3 once the rows say so) is a page like any
  // other: deleting it takes out that page, not the whole stack.
  CItemFolder* pFolder = OpenFolder(kDocs, {"a.tif", "p0.tif", "p1.tif", "p2.tif", "z.tif"});
  CItemFile* pStack = Stack(pFolder, {"p2.tif", "p1.tif", "p0.tif"});
  ASSERT_NE(nullptr, pStack);
  ASSERT_EQ("0:a.tif 1:p0.tif+p1.tif+p2.tif 2:z.tif", Layout(pFolder));
  // TakeOut tells a page from an entry by comparing the item with the entry that holds it, so a
  // changed data type must make no difference to what is deleted.
  pStack->GetStackFile(0)->SetDataType(3);
  CPtrList list(10);
  EXPECT_TRUE(pFolder->DeleteItem(ListOf(list, {pStack->GetStackFile(0)})));
  // Two pages remain, so the stack object stays in the map at place 1. No place is freed and z.tif
  // keeps its own.
  EXPECT_EQ("0:a.tif 1:p1.tif+p2.tif 2:z.tif", Layout(pFolder));
  ExpectConsistent(pFolder, kDocs);
  // Down to one page: that page is a plain file in the stack's place.
  EXPECT_TRUE(pFolder->DeleteItem(ListOf(list, {Named(pFolder, "p2.tif")})));
  // The last page takes over the stack's key in the map, so again no place is freed and z.tif
  // stays at 2.
  EXPECT_EQ("0:a.tif 1:p1.tif 2:z.tif", Layout(pFolder));
  EXPECT_EQ(-1, RowOf(kDocs, "p1.tif").stack_index);
  EXPECT_EQ(0, RowOf(kDocs, "p1.tif").data_type);
  ExpectConsistent(pFolder, kDocs);
}

TEST_F(DiskEditTest, DeleteSkipsWhatTheFolderDoesNotHold) {
  CItemFolder* pFolder = OpenFolder(kDocs, {"a.tif", "b.tif"});
  CItemFolder* pOther = NULL;
  CString strOther = "C:\\Other";
  MakeDir(strOther);
  // The foreign file bears the name of a file in the first folder. A deletion that went by name
  // instead of by item would take out the wrong a.tif.
  Write(strOther + "\\a.tif", "data");
  ASSERT_TRUE(QDDB_CreateFolder(strOther, pOther, TRUE, TRUE));
  m_owned.push_back(pOther);
  CItemFile* pForeign = pOther->GetItemFile(0L);
  ASSERT_NE(nullptr, pForeign);
  CPtrList list(10);
  list.AddTail((void*)nullptr);
  list.AddTail(pForeign);
  // The list form skips the null pointer, and TakeOut refuses the foreign item because no entry
  // holds it. The result is still TRUE: FALSE comes back for a null list, not for items left out.
  EXPECT_TRUE(pFolder->DeleteItem(&list));
  EXPECT_EQ("0:a.tif 1:b.tif", Layout(pFolder));
  EXPECT_EQ("0:a.tif", Layout(pOther));
  EXPECT_FALSE(pFolder->DeleteItem((CPtrList*)nullptr));
}

// ---- Moves -----------------------------------------------------------------------------

TEST_F(DiskEditTest, MovesToEveryKindOfTarget) {
  // One move on a fresh folder of four files: the item at lFrom, the target with its side, the
  // result expected and the order afterwards.
  struct Case {
    long lFrom, lTarget;
    BOOL bAfter;
    BOOL bResult;
    const char* pszLayout;
  };
  // Taking the entry out shifts those behind it, so the final place depends on the direction.
  // Moving 0 before 2 ends at 2 - 1 = 1, and after 2 at 2. Moving 3 before 1 ends at 1, and after
  // 1 at 1 + 1 = 2. A target equal to the item's own place succeeds without a change.
  const Case cases[] = {
      {0, 2, FALSE, TRUE, "0:b.tif 1:a.tif 2:c.tif 3:d.tif"},
      {0, 2, TRUE, TRUE, "0:b.tif 1:c.tif 2:a.tif 3:d.tif"},
      {0, 3, TRUE, TRUE, "0:b.tif 1:c.tif 2:d.tif 3:a.tif"},
      {3, 1, FALSE, TRUE, "0:a.tif 1:d.tif 2:b.tif 3:c.tif"},
      {3, 1, TRUE, TRUE, "0:a.tif 1:b.tif 2:d.tif 3:c.tif"},
      {3, 0, FALSE, TRUE, "0:d.tif 1:a.tif 2:b.tif 3:c.tif"},
      {2, 2, FALSE, TRUE, "0:a.tif 1:b.tif 2:c.tif 3:d.tif"},
      {1, 4, FALSE, TRUE, "0:a.tif 1:b.tif 2:c.tif 3:d.tif"},   // the count: nothing moves
      {1, 5, FALSE, FALSE, "0:a.tif 1:b.tif 2:c.tif 3:d.tif"},  // count + 1: refused
      {1, -1, FALSE, FALSE, "0:a.tif 1:b.tif 2:c.tif 3:d.tif"}, // negative: refused
      {1, -1, TRUE, FALSE, "0:a.tif 1:b.tif 2:c.tif 3:d.tif"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lFrom << " to " << c.lTarget << (c.bAfter ? " after" : " before"));
    CString strDir;
    // Each case gets a directory of its own, so it starts from the untouched order a, b, c, d.
    strDir.Format("C:\\Move%d", n++);
    CItemFolder* pFolder = OpenFolder(strDir, kFour);
    EXPECT_EQ(c.bResult, pFolder->MoveItemToIndex(pFolder->GetItemFile(c.lFrom), c.lTarget, c.bAfter));
    EXPECT_EQ(c.pszLayout, Layout(pFolder));
    ExpectConsistent(pFolder, strDir);
    // Each entry that changed place was told to the host with its new place.
    std::set<WPARAM> moved;
    // A place counts as changed when its file is no longer the one that started there. Moving 0
    // before 2, for example, changes places 0 and 1.
    for (long i = 0; i < 4; ++i)
      if (pFolder->GetItemFile(i)->GetFileName() != CString(kFour[i].c_str())) moved.insert((WPARAM)i);
    const std::vector<WPARAM> posted = PlacesPosted(kItemUpdate);
    // Compared as sets, because MoveEntry tells the displaced entries first and the moved one
    // last. Moving 3 before 1 posts 3, 2 and then 1, which is not the order of the places.
    EXPECT_EQ(moved, std::set<WPARAM>(posted.begin(), posted.end()));
  }
}

TEST_F(DiskEditTest, MovesRefuseWhatTheFolderDoesNotHoldAndAPageMovesItsStack) {
  CItemFolder* pFolder = OpenFolder(kDocs, {"a.tif", "b.tif", "p0.tif", "p1.tif"});
  CItemFile* pStack = Stack(pFolder, {"p1.tif", "p0.tif"});
  ASSERT_EQ("0:a.tif 1:b.tif 2:p0.tif+p1.tif", Layout(pFolder));
  EXPECT_FALSE(pFolder->MoveItemToIndex((CItemFile*)nullptr, 0, FALSE));
  // An item built without a folder: it is a valid object, but no entry of the map holds it, so the
  // move must be refused.
  CItemFile stray;
  EXPECT_FALSE(pFolder->MoveItemToIndex(&stray, 0, FALSE));
  // The entry holding the page is looked up and moved as a whole, so naming page 1 takes the
  // complete stack from 2 to 0.
  EXPECT_TRUE(pFolder->MoveItemToIndex(pStack->GetStackFile(1), 0, FALSE));
  EXPECT_EQ("0:p0.tif+p1.tif 1:a.tif 2:b.tif", Layout(pFolder));
  ExpectConsistent(pFolder, kDocs);
  // The list form: each in turn with the same target.
  CPtrList list(10);
  // Each item goes in front of the one before it: a.tif moves from 1 to 0, then b.tif from 2 to 0.
  // Items sent to the same place this way end up in reverse of the list.
  EXPECT_TRUE(pFolder->MoveItemToIndex(ListOf(list, {Named(pFolder, "a.tif"), Named(pFolder, "b.tif")}), 0, FALSE));
  EXPECT_EQ("0:b.tif 1:a.tif 2:p0.tif+p1.tif", Layout(pFolder));
  // One refused item makes the result of the whole list FALSE, although the items before it have
  // been handled.
  EXPECT_FALSE(pFolder->MoveItemToIndex(ListOf(list, {Named(pFolder, "a.tif"), &stray}), 3, FALSE));
  EXPECT_FALSE(pFolder->MoveItemToIndex((CPtrList*)nullptr, 0, FALSE));
  ExpectConsistent(pFolder, kDocs);
}

// ---- Stacks ----------------------------------------------------------------------------

TEST_F(DiskEditTest, StackingTheItemsAtOneAndThreeOfFive) {
  CItemFolder* pFolder = OpenFolder(kDocs, kFive);
  CPtrList list(10);
  // The stack stands at 1, the place of b.tif, which is listed first. ClosePlacesFrom(1) then
  // leaves c.tif at 2 and closes the hole d.tif left, moving e.tif from 4 to 3.
  CItemFile* pStack = pFolder->StackFile(ListOf(list, {pFolder->GetItemFile(1L), pFolder->GetItemFile(3L)}));
  ASSERT_NE(nullptr, pStack);
  EXPECT_EQ(1, pStack->GetDataType());
  // The last listed is page 0; the stack takes the place of the first.
  EXPECT_EQ("0:a.tif 1:d.tif+b.tif 2:c.tif 3:e.tif", Layout(pFolder));
  EXPECT_EQ(pStack, pFolder->GetItemFile(1L));
  ExpectConsistent(pFolder, kDocs);
}

TEST_F(DiskEditTest, StackingCountsEachEntryOnce) {
  struct Case {
    const char* pszWhat;
    // Builds the list to stack from the folder and from the stack of m0.tif and m1.tif made
    // beforehand, since the items do not exist until the folder is open.
    std::function<std::vector<CItemFile*>(CItemFolder*, CItemFile*)> items;
    const char* pszLayout;
  };
  // In the first case the repeated a.tif is dropped, so z.tif is the last entry and page 0. In the
  // second the page resolves to its stack, which is then the last entry; being a stack already, it
  // takes a.tif in as a further page. In the third one entry remains and there is nothing to
  // stack.
  const Case cases[] = {
      {"an item twice",
       [](CItemFolder* f, CItemFile*) {
         return std::vector<CItemFile*>{f->GetItemFile(0L), f->GetItemFile(3L), f->GetItemFile(0L)};
       },
       "0:z.tif+a.tif 1:b.tif 2:m0.tif+m1.tif"},
      {"a stack and its page",
       [](CItemFolder* f, CItemFile* s) {
         return std::vector<CItemFile*>{f->GetItemFile(0L), s, s->GetStackFile(1)};
       },
       "0:m0.tif+m1.tif+a.tif 1:b.tif 2:z.tif"},
      {"one entry",
       [](CItemFolder* f, CItemFile*) {
         return std::vector<CItemFile*>{f->GetItemFile(1L), f->GetItemFile(1L)};
       },
       "0:a.tif 1:b.tif 2:m0.tif+m1.tif 3:z.tif"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszWhat);
    CString strDir;
    strDir.Format("C:\\Stack%d", n++);
    CItemFolder* pFolder = OpenFolder(strDir, {"a.tif", "b.tif", "m0.tif", "m1.tif", "z.tif"});
    CItemFile* pPages = Stack(pFolder, {"m1.tif", "m0.tif"});
    ASSERT_EQ("0:a.tif 1:b.tif 2:m0.tif+m1.tif 3:z.tif", Layout(pFolder));
    m_pWnd->Pump();
    m_pWnd->Clear();
    CPtrList list(10);
    for (CItemFile* p : c.items(pFolder, pPages)) list.AddTail(p);
    CItemFile* pResult = pFolder->StackFile(&list);
    EXPECT_EQ(c.pszLayout, Layout(pFolder));
    ExpectConsistent(pFolder, strDir);
    // The counter has already been raised in this pass, so 3 means the last case, "one entry".
    // There StackFile hands back the entry itself, before it opens a change of the order, and no
    // message may be posted.
    if (n == 3) {
      EXPECT_EQ(pFolder->GetItemFile(1L), pResult);
      EXPECT_TRUE(Posted(kItemUpdate).empty());
    }
  }
}

TEST_F(DiskEditTest, AStackMergedIntoAnotherLivesOnWithoutPages) {
  CItemFolder* pFolder = OpenFolder(kDocs, {"a.tif", "b.tif", "p0.tif", "p1.tif"});
  CItemFile* pPages = Stack(pFolder, {"p1.tif", "p0.tif"});
  CPtrList list(10);
  // The merged stack is the first listed: its pages join a.tif's new stack.
  CItemFile* pStack = pFolder->StackFile(ListOf(list, {pPages, Named(pFolder, "a.tif")}));
  ASSERT_NE(nullptr, pStack);
  EXPECT_NE(pPages, pStack);
  EXPECT_EQ(0, pPages->GetStackCount());  // still a valid object, no page
  EXPECT_EQ("0:b.tif 1:a.tif+p0.tif+p1.tif", Layout(pFolder));
  ExpectConsistent(pFolder, kDocs);
  // An emptied stack is no entry of the folder any more.
  EXPECT_FALSE(pFolder->UnStack(pPages));
  EXPECT_FALSE(pFolder->MoveItemToIndex(pPages, 0, FALSE));
}

TEST_F(DiskEditTest, StackingRefusesNothingToStack) {
  CItemFolder* pFolder = OpenFolder(kDocs, {"a.tif"});
  CPtrList list(10);
  // A null list, an empty list and a list of items the folder does not hold all end in NULL before
  // the order is touched.
  EXPECT_EQ(nullptr, pFolder->StackFile((CPtrList*)nullptr));
  EXPECT_EQ(nullptr, pFolder->StackFile(&list));
  CItemFile stray;
  list.AddTail(&stray);
  list.AddTail((void*)nullptr);
  EXPECT_EQ(nullptr, pFolder->StackFile(&list));
  EXPECT_EQ("0:a.tif", Layout(pFolder));
}

TEST_F(DiskEditTest, UnstackingAThreePageStackAtTwo) {
  CItemFolder* pFolder = OpenFolder(kDocs, {"a.tif", "b.tif", "p0.tif", "p1.tif", "p2.tif", "y.tif", "z.tif"});
  CItemFile* pStack = Stack(pFolder, {"p2.tif", "p1.tif", "p0.tif"});
  ASSERT_EQ("0:a.tif 1:b.tif 2:p0.tif+p1.tif+p2.tif 3:y.tif 4:z.tif", Layout(pFolder));
  m_pWnd->Pump();
  m_pWnd->Clear();
  // UnStack lifts the later entries out of the map before it files the pages, so no page
  // overwrites one of them. The pages take 2, 3 and 4, and y.tif and z.tif move from 3 and 4 to 5
  // and 6.
  EXPECT_TRUE(pFolder->UnStack(pStack));
  // The page with the highest stack index first.
  EXPECT_EQ("0:a.tif 1:b.tif 2:p2.tif 3:p1.tif 4:p0.tif 5:y.tif 6:z.tif", Layout(pFolder));
  // The stack is retired, not destroyed at once, so the pointer may still be asked for its count
  // here.
  EXPECT_EQ(0, pStack->GetStackCount());
  EXPECT_EQ(-1, RowOf(kDocs, "p0.tif").stack_index);
  EXPECT_EQ(0, RowOf(kDocs, "p0.tif").data_type);
  ExpectConsistent(pFolder, kDocs);
  const std::vector<WPARAM> posted = PlacesPosted(kItemUpdate);
  // Places 0 and 1 lie before the stack and must not be posted.
  EXPECT_EQ((std::set<WPARAM>{2, 3, 4, 5, 6}), std::set<WPARAM>(posted.begin(), posted.end()));
  EXPECT_FALSE(pFolder->UnStack(Named(pFolder, "a.tif")));
  // The cast to a stack gives null for a plain file and for a null pointer alike, and UnStack
  // answers FALSE.
  EXPECT_FALSE(pFolder->UnStack(nullptr));
}

TEST_F(DiskEditTest, TakingOnePageOutOfItsStack) {
  struct Case {
    const char* pszWhat;
    int nPage;  // stack index of the page named; -1 for none (the top page)
    int nPages;
    const char* pszLayout;
  };
  // With three pages the stack stays at 1, a gap opens at 2 for the page taken out and z.tif moves
  // to 3. With two pages UnStackCurrentPage hands over to UnStack, as a stack of one page must not
  // remain; the higher page then comes first, whichever page was named.
  const Case cases[] = {
      {"a middle page", 1, 3, "0:a.tif 1:p0.tif+p2.tif 2:p1.tif 3:z.tif"},
      {"no page: the top one", -1, 3, "0:a.tif 1:p1.tif+p2.tif 2:p0.tif 3:z.tif"},
      {"a stack of two breaks up", 0, 2, "0:a.tif 1:p1.tif 2:p0.tif 3:z.tif"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszWhat);
    CString strDir;
    strDir.Format("C:\\Page%d", n++);
    std::vector<std::string> names = {"a.tif"};
    for (int i = 0; i < c.nPages; ++i) names.push_back("p" + std::to_string(i) + ".tif");
    names.push_back("z.tif");
    CItemFolder* pFolder = OpenFolder(strDir, names);
    CPtrList list(10);
    // Listing the highest page first makes p0.tif page 0. The stack is filed at the place of the
    // highest page and then closes up to 1, the lowest place of its pages.
    for (int i = c.nPages - 1; i >= 0; --i) list.AddTail(Named(pFolder, ("p" + std::to_string(i) + ".tif").c_str()));
    CItemFile* pStack = pFolder->StackFile(&list);
    ASSERT_NE(nullptr, pStack);
    pFolder->UnStackCurrentPage(pStack, c.nPage < 0 ? nullptr : pStack->GetStackFile(c.nPage));
    EXPECT_EQ(c.pszLayout, Layout(pFolder));
    ExpectConsistent(pFolder, strDir);
  }
}

TEST_F(DiskEditTest, TakingOutAPageOfAnotherStackChangesNothing) {
  CItemFolder* pFolder = OpenFolder(kDocs, {"p0.tif", "p1.tif", "p2.tif", "q0.tif", "q1.tif", "q2.tif"});
  CItemFile* pP = Stack(pFolder, {"p2.tif", "p1.tif", "p0.tif"});
  CItemFile* pQ = Stack(pFolder, {"q2.tif", "q1.tif", "q0.tif"});
  const std::string before = Layout(pFolder);
  // The page is looked up in the stack given, not in the folder. A page of the other stack has no
  // index there, so the method returns before it changes the order.
  pFolder->UnStackCurrentPage(pP, pQ->GetStackFile(1));
  pFolder->UnStackCurrentPage(Named(pFolder, "p1.tif"), nullptr);  // a page is no stack
  pFolder->UnStackCurrentPage(nullptr, nullptr);
  EXPECT_EQ(before, Layout(pFolder));
  ExpectConsistent(pFolder, kDocs);
}

// ---- Undo of removals ------------------------------------------------------------------

TEST_F(DiskEditTest, UndoBringsANameAndAGroupBackAfterTheHighestPlace) {
  CItemFolder* pFolder = OpenFolder(kDocs, {"a.tif", "b.tif", "c.tif", "d.tif", "e.tif"});
  CPtrList list(10);
  pFolder->DeleteItem(ListOf(list, {Named(pFolder, "b.tif"), Named(pFolder, "d.tif"), Named(pFolder, "e.tif")}));
  ASSERT_EQ("0:a.tif 1:c.tif", Layout(pFolder));
  m_pWnd->Pump();
  m_pWnd->Clear();
  CStringList one(10), group(10);
  // Written in the other case on purpose: the name must still find the row of b.tif.
  one.AddTail("B.TIF");
  group.AddTail("e.tif");
  group.AddTail("d.tif");
  CPtrList groups(10);
  groups.AddTail(&one);
  groups.AddTail((void*)nullptr);
  groups.AddTail(&group);
  // Each group is filed on its own after the highest place at that moment. b.tif goes to 1 + 1 =
  // 2, and the next group, after the skipped null pointer, to 3.
  EXPECT_TRUE(pFolder->UndoDelete(&groups));
  // The group is one stack in the group's order.
  EXPECT_EQ("0:a.tif 1:c.tif 2:b.tif 3:e.tif+d.tif", Layout(pFolder));
  EXPECT_EQ(0, RowOf(kDocs, "b.tif").data_type);
  EXPECT_EQ(-1, RowOf(kDocs, "b.tif").stack_index);
  ExpectConsistent(pFolder, kDocs);
  // The group of two files counts as one new entry: the stack is inserted once, not page by page.
  EXPECT_EQ((std::vector<WPARAM>{2, 3}), PlacesPosted(kItemAdded));
  EXPECT_FALSE(pFolder->UndoDelete((CPtrList*)nullptr));
  EXPECT_FALSE(pFolder->UndoDelete(Named(pFolder, "a.tif")));  // the one-item form does nothing
}

TEST_F(DiskEditTest, UndoSkipsNamesItCannotBringBack) {
  CItemFolder* pFolder = OpenFolder(kDocs, {"a.tif", "b.tif", "c.tif", "r.tif"});
  CPtrList list(10);
  pFolder->DeleteItem(ListOf(list, {Named(pFolder, "b.tif"), Named(pFolder, "c.tif"), Named(pFolder, "r.tif")}));
  // r.tif is replaced on disk by another file of that name.
  CDBManager* pManager = GetDBManagerByPath(kDocs);
  {
    CADORecordsetFileInfo rs(pManager->m_pDB, FALSE, -1);
    rs.Open();
    ASSERT_TRUE(rs.ScanFileName("r.tif"));
    rs.Edit();
    // Has the effect of a replaced file: the undo looks for a row with the name and the creation
    // time found on disk, and this row no longer has that time.
    rs.SetFieldValue("create_time", COleDateTime(2001, 1, 1, 0, 0, 0));
    ASSERT_TRUE(rs.Update());
  }
  ::DeleteFile(CString(kDocs) + "\\c.tif");
  // The file exists below the folder, so its names with a separator have to be refused for their
  // form and not for a missing file.
  Write(CString(kDocs) + "\\sub\\x.tif", "data");
  // A group where one name is found is a plain file, not a stack of one.
  CStringList group(10);
  // Each name fails at a different step: the form of the name, a file already in the order, a file
  // gone from disk, a row whose time differs, no file at all. "B.TIF" repeats "b.tif" when case is
  // ignored. One row is left, so b.tif comes back as a plain file at place 0 + 1 = 1.
  for (const char* psz : {"", "sub\\x.tif", "sub/x.tif", ".", "..", "a.tif", "c.tif", "r.tif", "none.tif", "b.tif",
                          "B.tif"})
    group.AddTail(psz);
  CPtrList groups(10);
  groups.AddTail(&group);
  EXPECT_TRUE(pFolder->UndoDelete(&groups));
  EXPECT_EQ("0:a.tif 1:b.tif", Layout(pFolder));
  EXPECT_EQ(-1, RowOf(kDocs, "r.tif").current_index);
  EXPECT_EQ(-1, RowOf(kDocs, "c.tif").current_index);
  ExpectConsistent(pFolder, kDocs);
}

TEST_F(DiskEditTest, UndoFilesAfterTheHighestPlaceWhenTheOrderHasGaps) {
  CItemFolder* pFolder = OpenFolder(kDocs, {"a.tif", "b.tif", "c.tif"});
  CPtrList list(10);
  pFolder->DeleteItem(ListOf(list, {Named(pFolder, "c.tif")}));
  // A gap in the stored order: a.tif at 0, b.tif at 2.
  CDBManager* pManager = GetDBManagerByPath(kDocs);
  {
    CADORecordsetFileInfo rs(pManager->m_pDB, FALSE, -1);
    rs.Open();
    ASSERT_TRUE(rs.ScanFileName("b.tif"));
    rs.Edit();
    // Written straight to the row, past the open folder object, whose map still has b.tif at 1.
    // That is why the folder is loaded anew below.
    rs.SetFieldValue("current_index", (long)2);
    ASSERT_TRUE(rs.Update());
  }
  // Loaded from the rows alone (a scan would catalogue c.tif anew).
  CString strDocs = kDocs;
  pFolder = NULL;
  ASSERT_TRUE(QDDB_CreateFolder(strDocs, pFolder, FALSE, TRUE));
  m_owned.push_back(pFolder);
  ASSERT_EQ("0:a.tif 2:b.tif", Layout(pFolder));
  CStringList one(10);
  one.AddTail("c.tif");
  CPtrList groups(10);
  groups.AddTail(&one);
  // With two entries, counting them would give place 2, which b.tif holds. The highest place plus
  // one gives 3.
  pFolder->UndoDelete(&groups);
  EXPECT_EQ("0:a.tif 2:b.tif 3:c.tif", Layout(pFolder));
  // Two rows at one place would be loaded as a stack, so b.tif being still a plain file shows that
  // c.tif did not land on its place.
  EXPECT_EQ(0, RowOf(kDocs, "b.tif").data_type);
  ExpectConsistent(pFolder, kDocs);
}

// ---- Copying catalogue data in -------------------------------------------------------------

TEST_F(DiskEditTest, CopiesOfAStackKeepTheSourcesPageOrder) {
  const CString strSrc = "C:\\Src";
  MakeDir(strSrc);
  for (const char* psz : {"p0.tif", "p1.tif", "p2.tif", "x.tif"}) Write(strSrc + "\\" + psz, "data");
  CItemFolder* pSource = NULL;
  CString strSrcPath = strSrc;
  ASSERT_TRUE(QDDB_CreateFolder(strSrcPath, pSource, TRUE, TRUE));
  m_owned.push_back(pSource);
  CItemFile* pSourceStack = Stack(pSource, {"p2.tif", "p1.tif", "p0.tif"});
  ASSERT_EQ("0:p0.tif+p1.tif+p2.tif 1:x.tif", Layout(pSource));
  // Widths 100, 101 and 102 mark the pages, so that the rows of the copies show which source page
  // each one took its data from. The check state does the same for x.tif.
  for (int k = 0; k < 3; ++k) pSourceStack->GetStackFile(k)->SetImageWidth(100 + k);
  Named(pSource, "x.tif")->SetCheckState(1, TRUE);

  CItemFolder* pFolder = OpenFolder(kDocs, {"c0.tif", "c1.tif", "c2.tif", "cx.tif", "k0.tif", "k1.tif"});
  Stack(pFolder, {"k1.tif", "k0.tif"});
  ASSERT_EQ("0:c0.tif 1:c1.tif 2:c2.tif 3:cx.tif 4:k0.tif+k1.tif", Layout(pFolder));
  // The list holds bare pointers, so the pairs must outlive the call. Each is allocated on its
  // own, which keeps its address valid while this vector grows.
  std::vector<std::unique_ptr<QDCopyPair>> records;
  CPtrList pairs(10);
  auto pair = [&](CItemFile* pFrom, const char* pszTo) {
    records.push_back(std::make_unique<QDCopyPair>(QDCopyPair{pFrom, pszTo}));
    pairs.AddTail(records.back().get());
  };
  // Out of page order on purpose; and a copy landing on a page of a stack.
  pair(pSourceStack->GetStackFile(2), "c2.tif");
  pair(pSourceStack->GetStackFile(0), "c0.tif");
  pair(pSourceStack->GetStackFile(1), "c1.tif");
  pair(Named(pSource, "x.tif"), "k1.tif");
  pair(Named(pSource, "x.tif"), "missing.tif");  // no such file: skipped
  pair(Named(pSource, "x.tif"), "..\\cx.tif");   // not a plain name: skipped
  pair(nullptr, "cx.tif");
  pairs.AddTail((void*)nullptr);
  // FindCopies first breaks up the stack of k0.tif and k1.tif, putting k1.tif at 4 and k0.tif at
  // 5. Then the copies of pages 0 to 2 are stacked at 0, the place of c0.tif, and closing up
  // brings cx.tif from 3 to 1, k1.tif to 2 and k0.tif to 3.
  pFolder->AddFile(&pairs);
  // k1.tif left its stack of two, which broke up (the higher page first).
  EXPECT_EQ("0:c0.tif+c1.tif+c2.tif 1:cx.tif 2:k1.tif 3:k0.tif", Layout(pFolder));
  for (int k = 0; k < 3; ++k) {
    CString strName;
    strName.Format("c%d.tif", k);
    EXPECT_EQ(100 + k, RowOf(kDocs, strName).image_width) << k;
  }
  EXPECT_EQ(1, RowOf(kDocs, "k1.tif").unchecked);
  EXPECT_EQ(-2, RowOf(kDocs, "missing.tif").current_index);  // no row made
  ExpectConsistent(pFolder, kDocs);

  // CopyFileInfo: the data, no stacking.
  records.clear();
  // Must follow the clearing of the records before the list is used again, since it still holds
  // pointers to the pairs just destroyed.
  pairs.RemoveAll();
  pair(pSourceStack->GetStackFile(1), "cx.tif");
  pair(pSourceStack->GetStackFile(2), "k0.tif");
  // The sources are two pages of one stack, which AddFile would stack again. Here the copies take
  // the data and keep their places.
  pFolder->CopyFileInfo(&pairs);
  EXPECT_EQ("0:c0.tif+c1.tif+c2.tif 1:cx.tif 2:k1.tif 3:k0.tif", Layout(pFolder));
  EXPECT_EQ(101, RowOf(kDocs, "cx.tif").image_width);
  EXPECT_EQ(102, RowOf(kDocs, "k0.tif").image_width);
}

// The copies of a stack's pages stand where the copy of its first page
// stood, whichever page's copy comes first in the order.
TEST_F(DiskEditTest, ACopiedStackStandsWhereItsFirstPagesCopyStood) {
  const CString strSrc = "C:\\Src";
  MakeDir(strSrc);
  for (const char* psz : {"p0.tif", "p1.tif", "p2.tif"}) Write(strSrc + "\\" + psz, "data");
  CItemFolder* pSource = NULL;
  CString strSrcPath = strSrc;
  ASSERT_TRUE(QDDB_CreateFolder(strSrcPath, pSource, TRUE, TRUE));
  m_owned.push_back(pSource);
  CItemFile* pSourceStack = Stack(pSource, {"p2.tif", "p1.tif", "p0.tif"});
  ASSERT_EQ("0:p0.tif+p1.tif+p2.tif", Layout(pSource));

  CItemFolder* pFolder = OpenFolder(kDocs, {"c0.tif", "c1.tif", "c2.tif", "m.tif", "n.tif"});
  // Moving c0.tif before place 4 puts it at 3, after the other copies. That already brings c1.tif
  // to 0, so the next call succeeds without moving it.
  ASSERT_TRUE(pFolder->MoveItemToIndex(Named(pFolder, "c0.tif"), 4, FALSE));
  ASSERT_TRUE(pFolder->MoveItemToIndex(Named(pFolder, "c1.tif"), 0, FALSE));
  ASSERT_EQ("0:c1.tif 1:c2.tif 2:m.tif 3:c0.tif 4:n.tif", Layout(pFolder));
  QDCopyPair pairs[] = {{pSourceStack->GetStackFile(1), "c1.tif"},
                        {pSourceStack->GetStackFile(0), "c0.tif"},
                        {pSourceStack->GetStackFile(2), "c2.tif"}};
  CPtrList list(10);
  for (QDCopyPair& pair : pairs) list.AddTail(&pair);
  // The stack is filed at 3, the place of c0.tif, although the lowest place of its pages is 0.
  // Closing up from 0 then brings m.tif from 2 to 0, the stack from 3 to 1 and n.tif from 4 to 2.
  pFolder->AddFile(&list);
  EXPECT_EQ("0:m.tif 1:c0.tif+c1.tif+c2.tif 2:n.tif", Layout(pFolder));
  EXPECT_EQ(Layout(pFolder), RowLayout(kDocs));
  ExpectConsistent(pFolder, kDocs);
}

// Two stacks of one AddFile, their copies interleaved: each stands where the
// copy of its first page stood, although both are made in one change.
TEST_F(DiskEditTest, TwoCopiedStacksEachStandWhereTheirFirstPagesCopyStood) {
  const CString strSrc = "C:\\Src";
  MakeDir(strSrc);
  for (const char* psz : {"p0.tif", "p1.tif", "p2.tif", "q0.tif", "q1.tif"}) Write(strSrc + "\\" + psz, "data");
  CItemFolder* pSource = NULL;
  CString strSrcPath = strSrc;
  ASSERT_TRUE(QDDB_CreateFolder(strSrcPath, pSource, TRUE, TRUE));
  m_owned.push_back(pSource);
  CItemFile* pP = Stack(pSource, {"p2.tif", "p1.tif", "p0.tif"});
  CItemFile* pQ = Stack(pSource, {"q1.tif", "q0.tif"});
  ASSERT_EQ("0:p0.tif+p1.tif+p2.tif 1:q0.tif+q1.tif", Layout(pSource));

  CItemFolder* pFolder = OpenFolder(kDocs, {"c0.tif", "c1.tif", "c2.tif", "d0.tif", "d1.tif", "m.tif", "n.tif"});
  // The places are filled from 0 upwards, so each file comes from its target or from behind it and
  // lands exactly there, without disturbing the places already filled.
  for (const auto& [pszName, lIndex] : {std::pair<const char*, long>{"c1.tif", 0}, {"d1.tif", 1}, {"c2.tif", 2},
                                        {"m.tif", 3}, {"c0.tif", 4}, {"d0.tif", 5}, {"n.tif", 6}})
    ASSERT_TRUE(pFolder->MoveItemToIndex(Named(pFolder, pszName), lIndex, FALSE));
  ASSERT_EQ("0:c1.tif 1:d1.tif 2:c2.tif 3:m.tif 4:c0.tif 5:d0.tif 6:n.tif", Layout(pFolder));
  QDCopyPair pairs[] = {{pP->GetStackFile(2), "c2.tif"}, {pQ->GetStackFile(1), "d1.tif"},
                        {pP->GetStackFile(0), "c0.tif"}, {pQ->GetStackFile(0), "d0.tif"},
                        {pP->GetStackFile(1), "c1.tif"}};
  CPtrList list(10);
  for (QDCopyPair& pair : pairs) list.AddTail(&pair);
  // The stacks are filed at 4 and 5, the places of c0.tif and d0.tif, before either is closed up;
  // otherwise the places noted for the second would be stale. One pass from 0 then moves m.tif
  // from 3 to 0, the stacks to 1 and 2 and n.tif from 6 to 3.
  pFolder->AddFile(&list);
  EXPECT_EQ("0:m.tif 1:c0.tif+c1.tif+c2.tif 2:d0.tif+d1.tif 3:n.tif", Layout(pFolder));
  EXPECT_EQ(Layout(pFolder), RowLayout(kDocs));
  ExpectConsistent(pFolder, kDocs);
}

TEST_F(DiskEditTest, ACopyThatIsItsOwnSourceIsSkipped) {
  CItemFolder* pFolder = OpenFolder(kDocs, {"p0.tif", "p1.tif", "p2.tif"});
  CItemFile* pStack = Stack(pFolder, {"p2.tif", "p1.tif", "p0.tif"});
  // The copy is a page of a stack, and FindCopies would normally take such a page out. The
  // comparison with the source has to come first, or copying a page onto itself would break up the
  // stack.
  QDCopyPair self{pStack->GetStackFile(1), "p1.tif"};
  CPtrList pairs(10);
  pairs.AddTail(&self);
  pFolder->AddFile(&pairs);
  pFolder->CopyFileInfo(&pairs);
  EXPECT_EQ("0:p0.tif+p1.tif+p2.tif", Layout(pFolder));
  pFolder->AddFile((CPtrList*)nullptr);
  pFolder->CopyFileInfo((CPtrList*)nullptr);
}

// ---- Sort type ---------------------------------------------------------------------------

TEST_F(DiskEditTest, SetSortTypeIsStoredAndShown) {
  CItemFolder* pFolder = OpenFolder(kDocs, {"a.tif"});
  pFolder->SetSortType(6);
  EXPECT_EQ(6, pFolder->GetSortType());
  // The folder is opened again because the first check sees just the member of the object, not
  // what the catalogue stored.
  pFolder = Reopen(kDocs);
  EXPECT_EQ(6, pFolder->GetSortType());
}

// ---- Read-only catalogue -------------------------------------------------------------------

TEST_F(DiskEditTest, AReadOnlyCatalogueRefusesEveryChangeOfTheOrderBeforeIt) {
  const CString strShared = "C:\\Shared";
  MakeDir(strShared);
  for (const char* psz : {"a.tif", "b.tif", "p0.tif", "p1.tif", "p2.tif", "z.tif"})
    Write(strShared + "\\" + psz, "data");
  // The catalogue file lies in the folder's own directory, so taking away write access to that
  // directory is what makes the catalogue read-only.
  ASSERT_TRUE(CopyFile(Template(), strShared + "\\QD70.mdb", FALSE));
  {
    // The stack and the removed row of z.tif have to be made while the catalogue can still be
    // written.
    CItemFolder* pFolder = Reopen(strShared);
    Stack(pFolder, {"p2.tif", "p1.tif", "p0.tif"});
    CPtrList list(10);
    pFolder->DeleteItem(ListOf(list, {Named(pFolder, "z.tif")}));
    ASSERT_EQ("0:a.tif 1:b.tif 2:p0.tif+p1.tif+p2.tif", Layout(pFolder));
  }
  // Gone from the disk too, so the next load has nothing to catalogue.
  ::DeleteFile(strShared + "\\z.tif");
  // The open managers go first, so that Reopen opens the catalogue under the changed permissions
  // instead of using one that can still write.
  RemoveAllDBManagers();
  g_pCurDBManager = NULL;
  if (!MakeReadOnlyDir(strShared)) GTEST_SKIP() << "this machine cannot make a directory read-only";
  CItemFolder* pFolder = Reopen(strShared);
  ASSERT_TRUE(pFolder->GetDBManager()->m_bReadOnly);
  const std::string before = Layout(pFolder);
  const std::string rows = RowLayout(strShared);
  ASSERT_EQ("0:a.tif 1:b.tif 2:p0.tif+p1.tif+p2.tif", before);
  CItemFile* pA = Named(pFolder, "a.tif");
  CItemFile* pStack = pFolder->GetItemFile(2L);
  CPtrList list(10);
  QDCopyPair pair{pA, "b.tif"};
  CPtrList pairs(10);
  pairs.AddTail(&pair);
  // Each call would be a real edit on a writable catalogue. The stack has three pages, so taking
  // one out reaches the check in UnStackCurrentPage itself and not the one in UnStack.
  const std::vector<std::pair<const char*, std::function<void()>>> refusals = {
      {"move", [&] { pFolder->MoveItemToIndex(pA, 2, FALSE); }},
      {"move list", [&] { pFolder->MoveItemToIndex(ListOf(list, {pA}), 2, FALSE); }},
      {"stack", [&] { pFolder->StackFile(ListOf(list, {pA, Named(pFolder, "b.tif")})); }},
      {"unstack", [&] { pFolder->UnStack(pStack); }},
      {"unstack page", [&] { pFolder->UnStackCurrentPage(pStack, pStack->GetStackFile(1)); }},
      {"delete", [&] { pFolder->DeleteItem(ListOf(list, {pA})); }},
      {"add copies", [&] { pFolder->AddFile(&pairs); }},
      {"copy data", [&] { pFolder->CopyFileInfo(&pairs); }},
      {"sort type", [&] { pFolder->SetSortType(4); }},
  };
  for (const auto& [pszWhat, fn] : refusals) {
    SCOPED_TRACE(pszWhat);
    // The list forms, which report other errors themselves, must throw here as well: they check
    // for a read-only catalogue before their try blocks begin.
    ExpectReadOnly(fn);
    EXPECT_EQ(before, Layout(pFolder));
    EXPECT_EQ(rows, RowLayout(strShared));
    EXPECT_TRUE(Posted(kItemUpdate).empty());
    EXPECT_TRUE(Posted(kItemAdded).empty());
  }
  // The undo reports the refusal once per group and goes on.
  m_driver.Clear();
  CStringList one(10), two(10);
  one.AddTail("z.tif");
  two.AddTail("a.tif");
  CPtrList groups(10);
  groups.AddTail(&one);
  groups.AddTail(&two);
  // Here the check runs inside the try block of each group, so two groups give two reports and the
  // call still returns TRUE. It comes before the names are looked up, so it does not matter that
  // z.tif is gone from the disk and a.tif is in the order.
  EXPECT_TRUE(pFolder->UndoDelete(&groups));
  EXPECT_EQ(2, m_driver.CountMessages("IDS_ERROR_READLY"));
  EXPECT_EQ(0, pFolder->GetSortType());
  EXPECT_EQ(before, Layout(pFolder));
  EXPECT_EQ(rows, RowLayout(strShared));
}

// ---- Engine faults in the middle of a renumbering -----------------------------------------

TEST_F(DiskEditTest, AFaultMidRenumberingLeavesRowsMapAndReloadAsBefore) {
  QD_EMBEDDED_ENGINE_ONLY();
  struct Case {
    const char* pszWhat;
    const char* pszFaulty;  // the file whose row refuses its update
    bool bReported;         // the operation reports the error itself (list forms)
    std::function<void(CItemFolder*)> fn;
  };
  // The faulty rows are chosen so that other entries are renumbered before the failure. Deleting
  // a.tif moves the stack, c.tif and d.tif before e.tif fails. Moving f.tif to 0 moves e.tif
  // before d.tif fails. Unstacking files br.tif before bq.tif, and the undo places v.tif before
  // u.tif.
  const Case cases[] = {
      {"delete the first", "e.tif", true,
       [this](CItemFolder* f) {
         CPtrList list(10);
         f->DeleteItem(ListOf(list, {f->GetItemFile(0L)}));
       }},
      {"move the last to 0", "d.tif", false, [](CItemFolder* f) { f->MoveItemToIndex(f->GetItemFile(5L), 0, FALSE); }},
      {"move list", "c.tif", true,
       [this](CItemFolder* f) {
         CPtrList list(10);
         f->MoveItemToIndex(ListOf(list, {f->GetItemFile(5L)}), 0, FALSE);
       }},
      {"stack", "f.tif", false,
       [this](CItemFolder* f) {
         CPtrList list(10);
         f->StackFile(ListOf(list, {f->GetItemFile(0L), f->GetItemFile(2L)}));
       }},
      {"unstack", "bq.tif", false, [](CItemFolder* f) { f->UnStack(f->GetItemFile(1L)); }},
      {"unstack a page", "f.tif", false,
       [](CItemFolder* f) { f->UnStackCurrentPage(f->GetItemFile(1L), f->GetItemFile(1L)->GetStackFile(0)); }},
      {"undo a group", "u.tif", true,
       [](CItemFolder* f) {
         CStringList group(10);
         group.AddTail("v.tif");
         group.AddTail("u.tif");
         CPtrList groups(10);
         groups.AddTail(&group);
         f->UndoDelete(&groups);
       }},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszWhat);
    CString strDir;
    strDir.Format("C:\\Fault%d", n++);
    CItemFolder* pFolder =
        OpenFolder(strDir, {"a.tif", "bp.tif", "bq.tif", "br.tif", "c.tif", "d.tif", "e.tif", "f.tif", "u.tif", "v.tif"});
    Stack(pFolder, {"br.tif", "bq.tif", "bp.tif"});
    CPtrList list(10);
    // Leaves two removed rows for the undo case. The other cases must leave them out of the order
    // as well, which the comparison of the rows checks.
    pFolder->DeleteItem(ListOf(list, {Named(pFolder, "u.tif"), Named(pFolder, "v.tif")}));
    const std::string before = Layout(pFolder);
    ASSERT_EQ("0:a.tif 1:bp.tif+bq.tif+br.tif 2:c.tif 3:d.tif 4:e.tif 5:f.tif", before);
    const std::string rows = RowLayout(strDir);
    CDBManager* pManager = pFolder->GetDBManager();
    short nSort = 0;
    const long lFolderID = pManager->m_pFolderInfo->FindOrAddFolder(strDir, nSort, FALSE);
    CADORecordsetFileInfo rs(pManager->m_pDB, FALSE, -1);
    rs.Open();
    // The same file names stand in the directory of each case, so the row to fail is looked up
    // among this folder's rows.
    rs.FilterFolder(lFolderID);
    ASSERT_TRUE(rs.FindFileName(c.pszFaulty));
    InjectUpdateFault(pManager, rs.file_id);
    bool bThrown = false;
    try {
      c.fn(pFolder);
    } catch (CADOException* e) {
      bThrown = true;
      // Code 1 is the refusal of a read-only catalogue, which comes before the first write. The
      // error has to come from the failed update instead.
      EXPECT_NE(1, e->GetErrorCode());
      e->Delete();
    }
    // Without this check a case would also pass when its operation never updated the chosen row
    // and so had nothing to undo.
    EXPECT_GE(m_nFired, 1) << "the injected fault never happened";
    // The operations on one item and the stacking let the exception through to the caller. The
    // list forms of delete and move and the undo catch it and report it.
    EXPECT_EQ(!c.bReported, bThrown);
    // The fault has to go before the move at the end, which renumbers c.tif and d.tif among others
    // and would fail on their rows.
    RemoveFault(pManager);
    EXPECT_EQ(before, Layout(pFolder));
    EXPECT_EQ(rows, RowLayout(strDir));
    ExpectConsistent(pFolder, strDir);
    // And the folder still works afterwards.
    EXPECT_TRUE(pFolder->MoveItemToIndex(pFolder->GetItemFile(0L), 3, TRUE));
    ExpectConsistent(pFolder, strDir);
  }
}

}  // namespace
}  // namespace qd::test
