// Tests of the exports that stack, move, mark and categorise files by path,
// called as the host calls them while a recording host window shows a
// folder: the shown folder is changed at once (0x464 per moved entry), a
// folder not shown in its rows only; pages of stacks, orders with gaps,
// the trace lines, the categories' catalogue for a folder with a catalogue
// of its own; bad paths and a read-only catalogue.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "catalogue/DBManager.h"
#include "catalogue/DBManagerRegistry.h"
#include "catalogue/QDDB.h"
#include "foundation/ADOException.h"
#include "foundation/ADORecordsetCategoryInfo.h"
#include "foundation/ADORecordsetCategoryKeyword.h"
#include "foundation/ADORecordsetFileInfo.h"
#include "foundation/ADORecordsetFolderInfo.h"
#include "items/ExportFolder.h"
#include "items/ItemFile.h"
#include "items/ItemFolder.h"
#include "testsupport/FolderEditFixture.h"

namespace qd::test {
namespace {

// Each post of this message carries an entry's place in its wParam, which is what
// SortedPlacesPosted collects. An empty list of them is the sign used below that the window was
// told of no change.
constexpr UINT kItemUpdate = 0x464;
// An item of this category reports its type as "\Tax", the part of the path below the Category
// directory. The directory must exist on disk before a category export accepts the path, so the
// category tests start with MakeDir(kCategory).
constexpr char kCategory[] = "C:\\Quilldesk\\Category\\Tax";
constexpr char kOther[] = "C:\\Other";
// The names are in ascending order, so a folder opened with them has a.tif at place 0 through
// e.tif at place 4. The expected layouts below count on that.
const std::vector<std::string> kFive = {"a.tif", "b.tif", "c.tif", "d.tif", "e.tif"};

// The tests compare three views of a folder: the items the host holds (FolderLayout, ItemMarks),
// the stored rows (RowLayout, RowMarks) and the messages posted to the window. An export that
// changes only one of them fails the comparison with the others.
class ItemExportsTest : public FolderEditTest {
 protected:
  static CString PathOf(const CString& strDir, const char* pszName) { return strDir + "\\" + pszName; }
  // Refills the caller's list and returns the same object, so that it can stand inside a call: the
  // exports take CStringList&, to which a temporary would not bind. Whatever the list held before
  // is gone.
  static CStringList& ListOfPaths(CStringList& list, const CString& strDir, std::initializer_list<const char*> names) {
    list.RemoveAll();
    for (const char* psz : names) list.AddTail(PathOf(strDir, psz));
    return list;
  }
  // A directory of files catalogued in its catalogue but not shown.
  void Catalogue(const CString& strDir, const std::vector<std::string>& names) {
    MakeDir(strDir);
    for (const std::string& name : names) Write(strDir + "\\" + name.c_str(), "data");
    CString strPath = strDir;
    CItemFolder* pFolder = NULL;
    // A failed ASSERT leaves only this helper, not the test that called it, which then runs on
    // with nothing catalogued. The macro also needs the helper to return void.
    ASSERT_TRUE(QDDB_CreateFolder(strPath, pFolder, TRUE, TRUE));
    ASSERT_NE(nullptr, pFolder);
    // The rows stay and the folder item goes. Tests that later expect a live folder count of 0
    // depend on this, since an item kept here would be counted as one the export left behind.
    QDDB_FreeFolder(pFolder);
  }
  // The places the host window was told of (0x464), ascending.
  std::vector<WPARAM> SortedPlacesPosted() {
    // Sorting takes the order of posting out of the comparison, but duplicates stay: a place
    // posted twice makes the list differ from one that names it once.
    std::vector<WPARAM> places = PlacesPosted(kItemUpdate);
    std::sort(places.begin(), places.end());
    return places;
  }
  // Rows of folder_info, category_keyword and category_info of a catalogue.
  struct Counts {
    // Taken before and after a call, two of these show whether a folder, category or membership
    // row was added or removed. A row changed in place leaves the counts equal, so layouts and
    // marks are checked separately.
    long lFolders = 0, lCategories = 0, lMembers = 0;
    friend bool operator==(const Counts&, const Counts&) = default;
  };
  // Opens recordsets of its own on the manager's connection for each call, so the numbers come
  // from the tables as they are now and not from a recordset the manager already holds.
  Counts CountsOf(CDBManager* pManager) {
    Counts c;
    CADORecordsetFolderInfo folders(pManager->m_pDB, FALSE);
    folders.Open();
    c.lFolders = folders.GetRecordCount();
    CADORecordsetCategoryKeyword keywords(pManager->m_pDB, FALSE);
    keywords.Open();
    c.lCategories = keywords.GetRecordCount();
    CADORecordsetCategoryInfo members(pManager->m_pDB, FALSE);
    members.Open();
    c.lMembers = members.GetRecordCount();
    return c;
  }
  // Stores a file's place in its row (the next load files it there).
  void SetPlace(const CString& strDir, const char* pszName, long lPlace) {
    // Only the row changes here; an item already loaded keeps its old place. The tests therefore
    // call Reopen after this before they look at the layout.
    CDBManager* pManager = GetDBManagerByPath(strDir);
    short nSort = 0;
    const long lFolderID = pManager->m_pFolderInfo->FindOrAddFolder(strDir, nSort, FALSE);
    CADORecordsetFileInfo rs(pManager->m_pDB, FALSE, lFolderID);
    ASSERT_TRUE(rs.FindFileName(pszName)) << pszName;
    rs.Edit();
    rs.SetFieldValue("current_index", lPlace);
    ASSERT_TRUE(rs.Update());
  }
  // The marks of a folder's rows by name, and of the items the host holds.
  std::map<std::string, short> RowMarks(const CString& strDir, const std::vector<std::string>& names) {
    // Reads the stored side of the marks. ItemMarks gives the same kind of map for the loaded
    // items, so one expected map can be compared with both.
    std::map<std::string, short> marks;
    for (const std::string& name : names) marks[name] = RowOf(strDir, name.c_str()).unchecked;
    return marks;
  }
  static std::map<std::string, short> ItemMarks(CItemFolder* pFolder, const std::vector<std::string>& names) {
    std::map<std::string, short> marks;
    for (const std::string& name : names) {
      // FALSE keeps the question from making an item for a name the folder does not hold. Such a
      // name gets -99, a mark no test sets, so the comparison fails with a readable value instead
      // of following a NULL pointer.
      CItemFile* pItem = pFolder->GetItemFile(CString(name.c_str()), FALSE);
      marks[name] = pItem ? (short)pItem->IsFileUnchecked() : -99;
    }
    return marks;
  }
  // The lines of the product log that name the function, in order, without
  // the time stamp and thread.
  std::vector<std::string> TraceOf(const std::string& function) {
    // Reads the log from its beginning, so calls of the same export add up. A test that expects
    // the trace of one call must ask before it calls that export again.
    std::vector<std::string> lines;
    const std::string log = ReadLog();
    size_t start = 0;
    while (start < log.size()) {
      size_t end = log.find('\n', start);
      // A last line without a line feed ends at the end of the log; start then becomes size + 1
      // and the loop stops. Moving start on before the filter below matters too, because its
      // continue would otherwise meet the same line for ever.
      if (end == std::string::npos) end = log.size();
      std::string line = log.substr(start, end - start);
      start = end + 1;
      if (line.find(function) == std::string::npos) continue;
      const size_t text = line.find("] ");
      // Cuts everything up to and including the first "] ", which leaves the text as the export
      // passed it. The exports' End lines carry an extra \r\n, and the loop that follows strips
      // the carriage return left of it.
      if (text != std::string::npos) line = line.substr(text + 2);
      while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
      lines.push_back(line);
    }
    return lines;
  }
  // The category folder as a host opens it.
  std::string CategoryLayout() {
    CString strPath = kCategory;
    CItemFolder* pCategory = NULL;
    EXPECT_TRUE(QDDB_GetCategoryFolderInfo(strPath, pCategory, m_pWnd.get()));
    const std::string layout = pCategory ? FolderLayout(pCategory) : "<none>";
    QDDB_FreeFolder(pCategory);
    return layout;
  }
};

// ---- QDDB_SetItemToFirstPos ------------------------------------------------------------------

TEST_F(ItemExportsTest, FrontMovesTheShownEntryAtOnceAndTheEntryAtZeroStaysPut) {
  // Moving d.tif from place 3 to 0 pushes a, b and c from 0, 1, 2 to 1, 2, 3, while e.tif keeps
  // place 4. Four entries changed, hence posts for places 0 to 3 and none for 4.
  CItemFolder* pFolder = OpenFolder(kDocs, kFive);
  CString strPath = PathOf(kDocs, "d.tif");
  EXPECT_TRUE(QDDB_SetItemToFirstPos(strPath));
  EXPECT_EQ("0:d.tif 1:a.tif 2:b.tif 3:c.tif 4:e.tif", FolderLayout(pFolder));
  EXPECT_EQ((std::vector<WPARAM>{0, 1, 2, 3}), SortedPlacesPosted());
  ExpectConsistent(pFolder, kDocs);
  // The trace is compared before the second call below, which would add its own lines to it.
  EXPECT_EQ((std::vector<std::string>{"Begin: QDDB::QDDB_SetItemToFirstPos()",
                                      "pItemFolder : QDDB::QDDB_SetItemToFirstPos()",
                                      "pItemFile : QDDB::QDDB_SetItemToFirstPos()",
                                      "End: QDDB::QDDB_SetItemToFirstPos()"}),
            TraceOf("QDDB_SetItemToFirstPos"));

  // Sent again, in other letter case: found, and nothing changes.
  m_pWnd->Clear();
  // The rows are kept for comparison because a second move to the front must still return TRUE,
  // though the entry already stands at 0. Success here means the file was found and is in front,
  // not that something moved.
  const std::string rows = RowLayout(kDocs);
  CString strAgain = "c:\\DOCS\\D.tif";
  EXPECT_TRUE(QDDB_SetItemToFirstPos(strAgain));
  EXPECT_TRUE(Posted(kItemUpdate).empty());
  EXPECT_EQ(rows, RowLayout(kDocs));
}

// The export looks the file up with FindFile's second argument TRUE, which answers a page with its
// stack. Naming the lower page p1.tif therefore moves the whole entry from place 2 to 0, a and b
// go up by one, and p1.tif does not leave its stack or become its top.
TEST_F(ItemExportsTest, FrontTakesAPageForItsWholeStack) {
  CItemFolder* pFolder = OpenFolder(kDocs, {"a.tif", "b.tif", "p0.tif", "p1.tif", "z.tif"});
  // The file listed last ends up first in the stack, so p1, p0 gives p0+p1. The two files become
  // one entry, and z.tif moves up from place 4 to 3 to close the gap.
  ASSERT_NE(nullptr, Stack(pFolder, {"p1.tif", "p0.tif"}));
  ASSERT_EQ("0:a.tif 1:b.tif 2:p0.tif+p1.tif 3:z.tif", FolderLayout(pFolder));
  m_pWnd->Clear();
  CString strPath = PathOf(kDocs, "p1.tif");
  EXPECT_TRUE(QDDB_SetItemToFirstPos(strPath));
  EXPECT_EQ("0:p0.tif+p1.tif 1:a.tif 2:b.tif 3:z.tif", FolderLayout(pFolder));
  ExpectConsistent(pFolder, kDocs);
}

// C:\Docs is shown, so the export builds a folder item for C:\Other, moves the entry there and
// drops the item. The new order can then be seen only in the rows, and no message may reach the
// window, which would take its place for one in C:\Docs.
TEST_F(ItemExportsTest, AFolderNotShownChangesInItsRowsOnly) {
  CItemFolder* pShown = OpenFolder(kDocs, kFive);
  Catalogue(kOther, {"x.tif", "y.tif", "z.tif"});
  m_pWnd->Clear();
  CString strPath = PathOf(kOther, "z.tif");
  EXPECT_TRUE(QDDB_SetItemToFirstPos(strPath));
  EXPECT_EQ("0:z.tif 1:x.tif 2:y.tif", RowLayout(kOther));
  EXPECT_EQ("0:a.tif 1:b.tif 2:c.tif 3:d.tif 4:e.tif", FolderLayout(pShown));
  EXPECT_TRUE(Posted(kItemUpdate).empty());
  EXPECT_EQ(pShown, g_pCurDBManager->m_pCurFolder) << "the shown folder stays the host's";
  CString strMissing = PathOf(kOther, "none.tif");
  EXPECT_FALSE(QDDB_SetItemToFirstPos(strMissing));
}

// ---- QDDB_AddFileToStackFolder --------------------------------------------------------------

TEST_F(ItemExportsTest, TwoSourcesOntoATargetAtPlaceThree) {
  CItemFolder* pFolder = OpenFolder(kDocs, {"a.tif", "b.tif", "c.tif", "d.tif", "e.tif", "f.tif"});
  CStringList sources(10);
  CString strTarget = PathOf(kDocs, "d.tif");
  // The export lists the target first and then the sources, d, e, f, and the stack comes out in
  // reverse as f+e+d. It takes the target's place 3. The folder is the shown one, so the trace has
  // neither the line about a folder that could not be borrowed nor bNeedFree.
  QDDB_AddFileToStackFolder(ListOfPaths(sources, kDocs, {"e.tif", "f.tif"}), strTarget);
  EXPECT_EQ("0:a.tif 1:b.tif 2:c.tif 3:f.tif+e.tif+d.tif", FolderLayout(pFolder));
  EXPECT_NE(0u, Posted(kItemUpdate).size());
  ExpectConsistent(pFolder, kDocs);
  EXPECT_EQ((std::vector<std::string>{"Begin: QDDB::QDDB_AddFileToStackFolder()",
                                      "strTargetFile=C:\\Docs\\d.tif : QDDB::QDDB_AddFileToStackFolder()",
                                      "pItemFolder : QDDB::QDDB_AddFileToStackFolder()",
                                      "strFileName=C:\\Docs\\e.tif : QDDB::QDDB_AddFileToStackFolder()",
                                      "strFileName=C:\\Docs\\f.tif : QDDB::QDDB_AddFileToStackFolder()",
                                      "End: QDDB::QDDB_AddFileToStackFolder()"}),
            TraceOf("QDDB_AddFileToStackFolder"));
}

// The trace differs from the shown folder's in two lines: the one logged when Borrow fails and the
// folder is built, and bNeedFree, logged while the export still holds the built folder. The count
// of live folders at the end shows that Close really let it go.
TEST_F(ItemExportsTest, AFolderBuiltForTheStackIsSaidSoAndFreed) {
  Catalogue(kOther, {"x.tif", "y.tif"});
  CStringList sources(10);
  CString strTarget = PathOf(kOther, "x.tif");
  QDDB_AddFileToStackFolder(ListOfPaths(sources, kOther, {"y.tif"}), strTarget);
  EXPECT_EQ("0:y.tif+x.tif", RowLayout(kOther));
  EXPECT_EQ((std::vector<std::string>{
                "Begin: QDDB::QDDB_AddFileToStackFolder()",
                "strTargetFile=C:\\Other\\x.tif : QDDB::QDDB_AddFileToStackFolder()",
                "!(pManager&&pItemFolder&&strDestPath==pItemFolder->GetFolderPath()): QDDB::QDDB_AddFileToStackFolder()",
                "pItemFolder : QDDB::QDDB_AddFileToStackFolder()",
                "strFileName=C:\\Other\\y.tif : QDDB::QDDB_AddFileToStackFolder()",
                "bNeedFree : QDDB::QDDB_AddFileToStackFolder()", "End: QDDB::QDDB_AddFileToStackFolder()"}),
            TraceOf("QDDB_AddFileToStackFolder"));
  EXPECT_EQ(0, GetDefaultDBManager()->GetLiveFolderCount()) << "the built folder was not freed";
}

TEST_F(ItemExportsTest, FilesDroppedOntoAStackJoinItAndTheTargetCountsOnce) {
  CItemFolder* pFolder = OpenFolder(kDocs, {"a.tif", "b.tif", "p0.tif", "p1.tif", "z.tif"});
  ASSERT_NE(nullptr, Stack(pFolder, {"p1.tif", "p0.tif"}));
  ASSERT_EQ("0:a.tif 1:b.tif 2:p0.tif+p1.tif 3:z.tif", FolderLayout(pFolder));
  // The host's target is a page of the stack (its top page); the target is
  // listed among the sources too.
  CStringList sources(10);
  CString strTarget = PathOf(kDocs, "p0.tif");
  // The list handed to StackFile is p0, a, p0, z: four pointers, but the target's stack counts
  // once. a.tif leaves place 0, so b.tif moves to 0 and the stack from 2 to 1, with the newly
  // added files ahead of its old pages.
  QDDB_AddFileToStackFolder(ListOfPaths(sources, kDocs, {"a.tif", "p0.tif", "z.tif"}), strTarget);
  EXPECT_EQ("0:b.tif 1:z.tif+a.tif+p0.tif+p1.tif", FolderLayout(pFolder));
  ExpectConsistent(pFolder, kDocs);
}

TEST_F(ItemExportsTest, WithoutAKnownSourceTheTargetStaysPlain) {
  CItemFolder* pFolder = OpenFolder(kDocs, kFive);
  const std::string rows = RowLayout(kDocs);
  CStringList sources(10);
  CString strTarget = PathOf(kDocs, "b.tif");
  // The three cases end at different steps. none.tif is not found, so only the target is listed
  // and StackFile is not called. b.tif is the target again, which makes two list entries, and
  // StackFile must see that they are one. The names ".." and "." are refused by SplitFilePath and
  // passed over.
  const std::vector<std::vector<const char*>> cases = {{"none.tif"}, {"b.tif"}, {"..", "."}};
  for (const auto& names : cases) {
    sources.RemoveAll();
    for (const char* psz : names) sources.AddTail(PathOf(kDocs, psz));
    QDDB_AddFileToStackFolder(sources, strTarget);
    EXPECT_EQ(rows, RowLayout(kDocs));
    EXPECT_EQ(0, Named(pFolder, "b.tif")->GetDataType());
  }
  // A target the folder does not know takes no sources.
  CString strNone = PathOf(kDocs, "none.tif");
  // Both sources are found here, so the list would hold two items. Without the export's check for
  // the target, a.tif and c.tif would be stacked with each other.
  QDDB_AddFileToStackFolder(ListOfPaths(sources, kDocs, {"a.tif", "c.tif"}), strNone);
  EXPECT_EQ(rows, RowLayout(kDocs));
  EXPECT_TRUE(Posted(kItemUpdate).empty());
}

TEST_F(ItemExportsTest, SourcesAreFoundByNameInTheTargetsFolderBeforeOrAfterTheCopy) {
  CItemFolder* pFolder = OpenFolder(kDocs, {"a.tif", "b.tif", "c.tif"});
  // Named by where they were before the host copied them in; one of them
  // arrived after the folder was shown.
  Write(PathOf(kDocs, "new.tif"), "data");
  CStringList sources(10);
  CString strTarget = PathOf(kDocs, "a.tif");
  // C:\Incoming serves only to split the path; the export looks up the bare names in C:\Docs.
  // new.tif lies on disk there but was not in the folder when it was shown, so FindFile has to
  // take it in before it can be stacked.
  QDDB_AddFileToStackFolder(ListOfPaths(sources, "C:\\Incoming", {"c.tif", "new.tif"}), strTarget);
  EXPECT_EQ("0:new.tif+c.tif+a.tif 1:b.tif", FolderLayout(pFolder));
  ExpectConsistent(pFolder, kDocs);
}

// ---- QDDB_GetStackTopFile ----------------------------------------------------------------------

TEST_F(ItemExportsTest, TheTopFileOfALowerPageOnlyAndBothOutputsOrNeither) {
  CItemFolder* pFolder = OpenFolder(kDocs, {"a.tif", "p0.tif", "p1.tif", "p2.tif"});
  ASSERT_NE(nullptr, Stack(pFolder, {"p2.tif", "p1.tif", "p0.tif"}));
  ASSERT_EQ("0:a.tif 1:p0.tif+p1.tif+p2.tif", FolderLayout(pFolder));
  struct Case {
    const char* pszName;
    const char* pszTop;  // NULL: both outputs as they were
    long lTop;
  };
  auto check = [&](const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.pszName);
      // The two start values are ones the export would not produce, so finding them afterwards
      // proves that an output was not written. For a case without a top the expected values are
      // these, and the case's lTop is not used.
      CString strPath = PathOf(kDocs, c.pszName), strTop = "sentinel";
      long lTop = -77;
      QDDB_GetStackTopFile(strPath, strTop, lTop);
      EXPECT_EQ(CString(c.pszTop ? PathOf(kDocs, c.pszTop) : CString("sentinel")), strTop);
      EXPECT_EQ(c.pszTop ? c.lTop : -77, lTop);
    }
  };
  // No page is stored as the top: page 0 is on top.
  check({{"p2.tif", "p0.tif", 0}, {"p1.tif", "p0.tif", 0}, {"p0.tif", nullptr, 0}, {"a.tif", nullptr, 0},
         {"none.tif", nullptr, 0}});
  // The second page stored as the top (data type 3), as the next load sees it.
  pFolder->GetItemFile(1L)->GetStackFile(1)->SetDataType(3);
  // Loading the folder again turns the stored type into the stack's top index, 1 for p1.tif.
  // p0.tif now lies below the top although it comes first in the stack, so its answer changes from
  // nothing to p1.tif, while p1.tif itself gets none.
  pFolder = Reopen(kDocs);
  check({{"p0.tif", "p1.tif", 1}, {"p2.tif", "p1.tif", 1}, {"p1.tif", nullptr, 0}, {"a.tif", nullptr, 0}});
}

// ---- Check marks ---------------------------------------------------------------------------

TEST_F(ItemExportsTest, TheMapUnchecksItsOwnFilesAPageAloneInTheShownFolder) {
  const std::vector<std::string> names = {"a.tif", "b.tif", "p0.tif", "p1.tif"};
  CItemFolder* pFolder = OpenFolder(kDocs, names);
  ASSERT_NE(nullptr, Stack(pFolder, {"p1.tif", "p0.tif"}));
  Catalogue(kOther, {"b.tif"});
  // The map keeps bare pointers and does not own its values, so these lists must live until the
  // export returns.
  CStringList docs(10), other(10), none(10);
  docs.AddTail(PathOf(kDocs, "a.tif"));
  docs.AddTail(PathOf(kDocs, "P1.TIF"));
  docs.AddTail(PathOf(kOther, "b.tif"));  // another folder's file of a name this one holds
  docs.AddTail(PathOf(kDocs, "none.tif"));
  docs.AddTail("b.tif");
  other.AddTail(PathOf(kOther, "b.tif"));
  none.AddTail(PathOf("C:\\Nowhere", "a.tif"));
  CObList notAList(10);
  CMapStringToOb map(10);
  // The key differs from the folder's path in letter case and has a trailing backslash;
  // FolderPathOf and SameFolder must still match it to the files' directory. b.tif stays 0 in
  // C:\Docs because one entry names C:\Other and the other has no directory at all, and p0.tif
  // stays 0 because a mark on p1.tif does not spread over the stack.
  map.SetAt("c:\\docs\\", &docs);
  map.SetAt(kOther, &other);
  map.SetAt("C:\\Nowhere", &none);
  map.SetAt("C:\\Null", nullptr);
  map.SetAt("C:\\NotAList", &notAList);
  QDDB_SetFileCheckState(map);
  const std::map<std::string, short> expected = {{"a.tif", 1}, {"b.tif", 0}, {"p0.tif", 0}, {"p1.tif", 1}};
  EXPECT_EQ(expected, ItemMarks(pFolder, names)) << "the shown folder's items keep old marks";
  EXPECT_EQ(expected, RowMarks(kDocs, names));
  EXPECT_EQ(1, RowOf(kOther, "b.tif").unchecked);
  // The borrowed folder answers from the same items.
  CString strDocs = kDocs;
  EXPECT_TRUE(QDDB_GetAllCheckStateForFolder(strDocs));
}

// The expected maps list the pages p0 and p1 singly, since EveryFileOf replaces a stack by its
// pages. The entry at place 9 is there because a walk over places 0 to 3, the entry count being 4,
// would pass over c.tif.
TEST_F(ItemExportsTest, TheFolderFormSetsEveryMarkStackPagesAndEntriesAboveTheCountIncluded) {
  const std::vector<std::string> names = {"a.tif", "b.tif", "c.tif", "p0.tif", "p1.tif"};
  CItemFolder* pFolder = OpenFolder(kDocs, names);
  ASSERT_NE(nullptr, Stack(pFolder, {"p1.tif", "p0.tif"}));
  // An order with a gap, one entry above the count.
  SetPlace(kDocs, "c.tif", 9);
  pFolder = Reopen(kDocs);
  ASSERT_EQ("0:a.tif 1:b.tif 3:p0.tif+p1.tif 9:c.tif", FolderLayout(pFolder));
  ASSERT_EQ(4, pFolder->GetFileCount());
  Catalogue(kOther, {"x.tif"});
  CStringList folders(10);
  folders.AddTail(kDocs);
  folders.AddTail(CString(kOther) + "\\");
  folders.AddTail("C:\\Nowhere");
  // The export returns 0 whether it marked files, skipped a folder or refused the state, so this
  // value says nothing about success. The marks of items and rows are the proof.
  EXPECT_EQ(0, QDDB_SetFileCheckStateForFolder(folders, 1));
  const std::map<std::string, short> all = {{"a.tif", 1}, {"b.tif", 1}, {"c.tif", 1}, {"p0.tif", 1}, {"p1.tif", 1}};
  EXPECT_EQ(all, ItemMarks(pFolder, names));
  EXPECT_EQ(all, RowMarks(kDocs, names));
  EXPECT_EQ(1, RowOf(kOther, "x.tif").unchecked);
  // A state beyond 16 bits would be stored as 0 while the items say 65536.
  for (int nState : {65536, -65537}) {
    // The range check comes before any folder is opened. 65536 has only zeros in its low 16 bits,
    // and -65537 would be cut to -1. Both calls must leave the marks at 1 from the call above.
    EXPECT_EQ(0, QDDB_SetFileCheckStateForFolder(folders, nState));
    EXPECT_EQ(all, ItemMarks(pFolder, names));
    EXPECT_EQ(all, RowMarks(kDocs, names));
  }
  EXPECT_EQ(0, QDDB_SetFileCheckStateForFolder(folders, 0));
  const std::map<std::string, short> none = {{"a.tif", 0}, {"b.tif", 0}, {"c.tif", 0}, {"p0.tif", 0}, {"p1.tif", 0}};
  EXPECT_EQ(none, ItemMarks(pFolder, names));
  EXPECT_EQ(none, RowMarks(kDocs, names));
  EXPECT_EQ(0, RowOf(kOther, "x.tif").unchecked);
}

TEST_F(ItemExportsTest, AnEngineErrorInTheMarksUndoesEveryRowAndKeepsEveryItemsMark) {
  QD_EMBEDDED_ENGINE_ONLY();
  const std::vector<std::string> names = {"a.tif", "b.tif", "c.tif", "d.tif"};
  CItemFolder* pFolder = OpenFolder(kDocs, names);
  CDBManager* pManager = pFolder->GetDBManager();
  // The fault sits on the third of four files, so the batch fails with other rows in the same
  // change. SetMarks gives the items their marks only after the batch has succeeded, which is why
  // the items must still say 0 as well.
  InjectUpdateFault(pManager, Named(pFolder, "c.tif")->GetFileID());
  CStringList folders(10);
  folders.AddTail(kDocs);
  bool bThrown = false;
  try {
    QDDB_SetFileCheckStateForFolder(folders, 1);
  } catch (CADOException* e) {
    bThrown = true;
    // The catalogue can be written, so SetMarks passes its read-only check and the error comes
    // from the batch itself. The exception is thrown as a pointer, and whoever catches it must
    // call Delete.
    EXPECT_NE(CADOException::kReadOnly, e->GetErrorCode());
    e->Delete();
  }
  RemoveFault(pManager);
  EXPECT_TRUE(bThrown) << "the engine's error did not reach the caller";
  EXPECT_GE(m_nFired, 1) << "the injected fault never happened";
  const std::map<std::string, short> none = {{"a.tif", 0}, {"b.tif", 0}, {"c.tif", 0}, {"d.tif", 0}};
  EXPECT_EQ(none, RowMarks(kDocs, names));
  EXPECT_EQ(none, ItemMarks(pFolder, names));
  // The folder's own writes go on as before.
  Named(pFolder, "d.tif")->SetCheckState(1, TRUE);
  // A single write followed by a whole batch shows that the failed change was closed and did not
  // leave the connection inside a transaction. d.tif already has its mark by then, and setting it
  // again does no harm.
  EXPECT_EQ(1, RowOf(kDocs, "d.tif").unchecked);
  EXPECT_EQ(0, QDDB_SetFileCheckStateForFolder(folders, 1));
  EXPECT_EQ((std::map<std::string, short>{{"a.tif", 1}, {"b.tif", 1}, {"c.tif", 1}, {"d.tif", 1}}),
            RowMarks(kDocs, names));
}

TEST_F(ItemExportsTest, AnyUncheckedEntryAStackByItsTopPageOnlyWithACurrentManager) {
  const std::vector<std::string> names = {"a.tif", "p0.tif", "p1.tif", "z.tif"};
  Catalogue(kDocs, names);
  CStringList folders(10);
  folders.AddTail(kDocs);
  // Marks every row although no folder is shown. The FALSE expected below can then come only from
  // the missing current manager, not from a lack of marks. The marks are set back to 0 before the
  // folder is shown.
  QDDB_SetFileCheckStateForFolder(folders, 1);
  CString strDocs = kDocs;
  ASSERT_EQ(nullptr, g_pCurDBManager);
  EXPECT_FALSE(QDDB_GetAllCheckStateForFolder(strDocs)) << "no folder was ever shown";
  QDDB_SetFileCheckStateForFolder(folders, 0);

  CItemFolder* pFolder = Reopen(kDocs);
  ASSERT_NE(nullptr, Stack(pFolder, {"p1.tif", "p0.tif"}));
  EXPECT_FALSE(QDDB_GetAllCheckStateForFolder(strDocs));
  // A page below the top does not count; the top page does.
  CItemFile* pStack = pFolder->GetItemFileDirect("p0.tif", FALSE);
  ASSERT_EQ(1, pStack->GetDataType());
  CItemFile* pTop = pStack->GetStackFile((int)pStack->GetStackIndex());
  // Picks the page that is not on top, whichever of the two that is: index 1 if page 0 is the top,
  // else index 0. Its mark stays set to the end of the test, so the later FALSE also shows that a
  // lower page is passed over after a reload.
  CItemFile* pLower = pStack->GetStackFile(pTop == pStack->GetStackFile(0) ? 1 : 0);
  pLower->SetCheckState(1, TRUE);
  EXPECT_FALSE(QDDB_GetAllCheckStateForFolder(strDocs));
  pTop->SetCheckState(1, TRUE);
  EXPECT_TRUE(QDDB_GetAllCheckStateForFolder(strDocs));
  pTop->SetCheckState(0, TRUE);
  // An entry above the count is met too.
  SetPlace(kDocs, "z.tif", 7);
  // z.tif now stands at place 7 in a folder of three entries, where a walk over places 0 to 2
  // would not reach it. The top page was set back to 0 before, so z.tif alone decides the next two
  // answers.
  pFolder = Reopen(kDocs);
  ASSERT_EQ("0:a.tif 1:p0.tif+p1.tif 7:z.tif", FolderLayout(pFolder));
  EXPECT_FALSE(QDDB_GetAllCheckStateForFolder(strDocs));
  Named(pFolder, "z.tif")->SetCheckState(1, TRUE);
  EXPECT_TRUE(QDDB_GetAllCheckStateForFolder(strDocs));
  CString strEmpty;
  EXPECT_FALSE(QDDB_GetAllCheckStateForFolder(strEmpty));
}

// ---- Categories ------------------------------------------------------------------------------

TEST_F(ItemExportsTest, FilesJoinAndLeaveACategoryTheCategoryFolderListsThem) {
  MakeDir(kCategory);
  CItemFolder* pFolder = OpenFolder(kDocs, kFive);
  Catalogue(kOther, {"x.tif"});
  CString strCategory = CString(kCategory) + "\\";
  CStringList files(10);
  files.AddTail(PathOf(kDocs, "a.tif"));
  files.AddTail(PathOf(kDocs, "none.tif"));
  files.AddTail(PathOf(kOther, "x.tif"));
  files.AddTail(PathOf(kDocs, "c.tif"));
  files.AddTail(PathOf(kDocs, "a.tif"));
  // The list falls into three runs by directory: a.tif, then x.tif, then c.tif with a.tif again.
  // Members take places in the order they join, 0, 1, 2. The file that cannot be found uses no
  // place, and the repeated a.tif gets no second membership.
  EXPECT_TRUE(QDDB_SetCategoryType(strCategory, files));
  EXPECT_EQ("0:a.tif 1:x.tif 2:c.tif", CategoryLayout());
  EXPECT_EQ(CString("\\Tax"), Named(pFolder, "a.tif")->GetCategoryType());
  EXPECT_TRUE(Named(pFolder, "b.tif")->GetCategoryType().IsEmpty());
  // Joining again changes nothing.
  EXPECT_TRUE(QDDB_SetCategoryType(strCategory, files));
  EXPECT_EQ("0:a.tif 1:x.tif 2:c.tif", CategoryLayout());

  CStringList leaving(10);
  leaving.AddTail(PathOf(kDocs, "a.tif"));
  leaving.AddTail(PathOf(kOther, "x.tif"));
  EXPECT_TRUE(QDDB_RemoveCategoryType(strCategory, leaving));
  // c.tif keeps place 2 after the two before it have left: leaving a category does not close the
  // gap.
  EXPECT_EQ("2:c.tif", CategoryLayout());
  EXPECT_TRUE(Named(pFolder, "a.tif")->GetCategoryType().IsEmpty());
}

TEST_F(ItemExportsTest, ConsecutiveFilesOfOneDirectoryShareOneFolderItem) {
  MakeDir(kCategory);
  Catalogue(kDocs, kFive);
  Catalogue(kOther, {"x.tif"});
  CStringList files(10);
  for (const char* psz : {"C:\\Docs\\a.tif", "c:\\docs\\b.tif", "C:\\Other\\x.tif", "C:\\Docs\\c.tif"})
    files.AddTail(psz);
  CString strCategory = kCategory;
  // The count is taken after the two Catalogue calls, which write such lines themselves. The four
  // files then form three runs, C:\Docs in two letter cases, C:\Other and C:\Docs again, so three
  // folder items are built: one is closed when the directory changes and is not kept for a later
  // run.
  const size_t nBefore = CountOf(ReadLog(), "Begin: QDDB::QDDB_CreateFolder()");
  EXPECT_TRUE(QDDB_SetCategoryType(strCategory, files));
  EXPECT_EQ(3u, CountOf(ReadLog(), "Begin: QDDB::QDDB_CreateFolder()") - nBefore);
  EXPECT_EQ("0:a.tif 1:b.tif 2:x.tif 3:c.tif", CategoryLayout());
  EXPECT_EQ(0, GetDefaultDBManager()->GetLiveFolderCount()) << "a folder item was left behind";
}

TEST_F(ItemExportsTest, ASharedFoldersFileJoinsInTheCategoriesCatalogueOnly) {
  MakeDir(kCategory);
  const CString strShared = "C:\\Shared";
  MakeDir(strShared);
  // A catalogue file of this name inside the directory gives the folder a manager of its own,
  // which the ASSERT_NE below makes sure of. Otherwise both counts would come from the same
  // catalogue and prove nothing.
  ASSERT_TRUE(CopyFile(Template(), strShared + "\\QD70.mdb", FALSE));
  CItemFolder* pFolder = OpenFolder(strShared, {"s0.tif", "s1.tif"});
  CDBManager* pShared = pFolder->GetDBManager();
  ASSERT_NE(GetDefaultDBManager(), pShared);
  const Counts sharedBefore = CountsOf(pShared);
  CString strCategory = kCategory;
  CStringList files(10);
  files.AddTail(PathOf(strShared, "s1.tif"));
  EXPECT_TRUE(QDDB_SetCategoryType(strCategory, files));
  EXPECT_EQ("0:s1.tif", CategoryLayout());
  EXPECT_EQ(CString("\\Tax"), Named(pFolder, "s1.tif")->GetCategoryType());
  EXPECT_EQ(sharedBefore, CountsOf(pShared)) << "the shared folder's own catalogue got a category row";
  // The member is the shared folder's file.
  CString strPath = kCategory;
  CItemFolder* pCategory = NULL;
  ASSERT_TRUE(QDDB_GetCategoryFolderInfo(strPath, pCategory, m_pWnd.get()));
  ASSERT_EQ(1, pCategory->GetFileCount());
  // The member still has its own directory as its path, not that of the category.
  EXPECT_EQ(strShared, pCategory->GetItemFile(0L)->GetPath());
  QDDB_FreeFolder(pCategory);

  EXPECT_TRUE(QDDB_RemoveCategoryType(strCategory, files));
  EXPECT_EQ("", CategoryLayout());
  EXPECT_TRUE(Named(pFolder, "s1.tif")->GetCategoryType().IsEmpty());
  EXPECT_EQ(sharedBefore, CountsOf(pShared));
}

// Every path must be refused before the category is looked up or given a row, which is why the
// counts are compared after each one. The list covers an ordinary folder, files, a directory that
// does not exist, a relative path, dot parts, forward slashes and a path that is too long.
TEST_F(ItemExportsTest, PathsThatAreNoCategoryFolderChangeNothing) {
  MakeDir(kCategory);
  Catalogue(kDocs, kFive);
  Write("C:\\Quilldesk\\Category\\File.tif", "data");
  CString strRoot;
  ASSERT_TRUE(GetQDFilePath(8, strRoot));
  CStringList files(10);
  files.AddTail(PathOf(kDocs, "a.tif"));
  CDBManager* pDefault = GetDefaultDBManager();
  const Counts before = CountsOf(pDefault);
  const std::vector<CString> paths = {kDocs,
                                      PathOf(kDocs, "a.tif"),
                                      "C:\\Quilldesk\\Category\\Missing",
                                      "C:\\Quilldesk\\Category\\File.tif",
                                      strRoot,
                                      strRoot + "\\",
                                      "",
                                      "Category\\Tax",
                                      CString(kCategory) + "\\..\\Tax",
                                      "C:\\Quilldesk\\Category\\.\\Tax",
                                      "C:/Quilldesk/Category/Tax",
                                      CString(kCategory) + "\\" + CString(std::string(600, 'x').c_str())};
  for (const CString& strPath : paths) {
    SCOPED_TRACE(strPath.GetString());
    CString strArg = strPath;
    EXPECT_FALSE(QDDB_SetCategoryType(strArg, files));
    EXPECT_FALSE(QDDB_RemoveCategoryType(strArg, files));
    EXPECT_EQ(before, CountsOf(pDefault));
  }
}

// ---- Bad paths ---------------------------------------------------------------------------------

TEST_F(ItemExportsTest, BadPathsAreRefusedWithNoRowAndNoChange) {
  const std::vector<std::string> names = {"a.tif", "b.tif", "c.tif"};
  CItemFolder* pFolder = OpenFolder(kDocs, names);
  MakeDir(kCategory);
  // A file whose path fills the 520-byte buffers but one byte: anything
  // longer that was cut to the buffer would name it.
  CString strLongDir = CString(kDocs) + "\\" + CString(std::string(200, 'd').c_str()) + "\\" +
                       CString(std::string(200, 'e').c_str());
  // The directory has 7 + 1 + 200 + 1 + 200 = 409 characters. The name gets 519 - 409 - 5 = 105
  // letters and ".tif", 109 in all, and with the separator 409 + 1 + 109 = 519.
  const std::string longName = std::string(519 - strLongDir.GetLength() - 5, 'f') + ".tif";
  const CString strLongFile = strLongDir + "\\" + CString(longName.c_str());
  ASSERT_EQ(519, strLongFile.GetLength());
  Write(strLongFile, "data");
  Catalogue(strLongDir, {});
  CString strCategory = kCategory;
  // Asking for the id first makes sure the category has its row before the counts are taken.
  // Without that, the first QDDB_SetCategoryType in the loop could add the row and upset the
  // comparison.
  ASSERT_GT(QDDB_GetFolderID(strCategory), 0);
  CDBManager* pDefault = GetDefaultDBManager();
  const std::string rows = RowLayout(kDocs), longRows = RowLayout(strLongDir);
  const Counts before = CountsOf(pDefault);
  ASSERT_EQ("0:" + longName, longRows);
  const std::vector<CString> bad = {"",
                                    "a.tif",
                                    "Docs\\a.tif",
                                    "C:Docs\\a.tif",
                                    "C:\\Docs\\..\\Docs\\a.tif",
                                    "C:\\Docs\\.\\a.tif",
                                    "C:\\Docs\\\\a.tif",
                                    "C:\\Docs.\\a.tif",
                                    "C:/Docs/a.tif",
                                    strLongFile + "x.tif",
                                    strLongFile + "\\x"};
  for (const CString& strBad : bad) {
    SCOPED_TRACE(strBad.GetString());
    CString strPath = strBad, strTop = "sentinel";
    long lTop = -77;
    EXPECT_FALSE(QDDB_SetItemToFirstPos(strPath));
    QDDB_GetStackTopFile(strPath, strTop, lTop);
    EXPECT_EQ(CString("sentinel"), strTop);
    EXPECT_EQ(-77, lTop);
    CStringList list(10);
    list.AddTail(strBad);
    CString strTarget = PathOf(kDocs, "a.tif");
    QDDB_AddFileToStackFolder(list, strPath);
    // The bad path is tried as the target first and here as the only source of a good target. It
    // is passed over, so a.tif alone is listed and no stack is made.
    QDDB_AddFileToStackFolder(list, strTarget);
    CMapStringToOb map(10);
    map.SetAt(strBad, &list);
    QDDB_SetFileCheckState(map);
    EXPECT_EQ(0, QDDB_SetFileCheckStateForFolder(list, 1));
    EXPECT_FALSE(QDDB_GetAllCheckStateForFolder(strPath));
    // TRUE although no file joins: the result speaks of the category, which is valid here, and
    // files that cannot be found are skipped without a sign.
    EXPECT_TRUE(QDDB_SetCategoryType(strCategory, list));
    EXPECT_EQ(rows, RowLayout(kDocs));
    EXPECT_EQ(longRows, RowLayout(strLongDir));
    EXPECT_EQ((std::map<std::string, short>{{"a.tif", 0}, {"b.tif", 0}, {"c.tif", 0}}), ItemMarks(pFolder, names));
    EXPECT_EQ(before, CountsOf(pDefault)) << "a folder, category or membership row was made";
  }
  // Empty lists.
  CStringList empty(10);
  CString strTarget = PathOf(kDocs, "a.tif");
  QDDB_AddFileToStackFolder(empty, strTarget);
  CMapStringToOb noMap(10);
  QDDB_SetFileCheckState(noMap);
  EXPECT_EQ(0, QDDB_SetFileCheckStateForFolder(empty, 1));
  EXPECT_TRUE(QDDB_SetCategoryType(strCategory, empty));
  EXPECT_TRUE(QDDB_RemoveCategoryType(strCategory, empty));
  EXPECT_EQ(rows, RowLayout(kDocs));
  EXPECT_EQ(before.lMembers, CountsOf(pDefault).lMembers);
}

// ---- A read-only catalogue ----------------------------------------------------------------------

TEST_F(ItemExportsTest, AReadOnlyCatalogueThrowsCodeOneAndKeepsItsRows) {
  const CString strShared = "C:\\Shared";
  const std::vector<std::string> names = {"a.tif", "b.tif", "c.tif", "p0.tif", "p1.tif"};
  MakeDir(strShared);
  ASSERT_TRUE(CopyFile(Template(), strShared + "\\QD70.mdb", FALSE));
  {
    CItemFolder* pFolder = OpenFolder(strShared, names);
    ASSERT_NE(nullptr, Stack(pFolder, {"p1.tif", "p0.tif"}));
  }
  // The folder was set up while the catalogue could be written, and that manager has to go so that
  // the next one opens the file read-only. The global is cleared as well because it would still
  // point to a removed manager.
  RemoveAllDBManagers();
  g_pCurDBManager = NULL;
  if (!MakeReadOnlyDir(strShared)) GTEST_SKIP() << "this machine cannot make a directory read-only";
  CItemFolder* pFolder = Reopen(strShared);
  ASSERT_TRUE(pFolder->GetDBManager()->m_bReadOnly);
  const std::string before = FolderLayout(pFolder), rows = RowLayout(strShared);
  ASSERT_EQ("0:a.tif 1:b.tif 2:c.tif 3:p0.tif+p1.tif", before);
  CString strC = PathOf(strShared, "c.tif"), strA = PathOf(strShared, "a.tif");
  CStringList sources(10), folders(10);
  sources.AddTail(strA);
  folders.AddTail(strShared);
  CMapStringToOb map(10);
  map.SetAt(strShared, &sources);
  // Each call would change something in a writable catalogue: c.tif is at place 2, a.tif and c.tif
  // are separate entries, and all marks are 0. An exception therefore cannot be missed for lack of
  // work to do.
  const std::vector<std::pair<const char*, std::function<void()>>> writes = {
      {"front", [&] { QDDB_SetItemToFirstPos(strC); }},
      {"stack", [&] { QDDB_AddFileToStackFolder(sources, strC); }},
      {"uncheck", [&] { QDDB_SetFileCheckState(map); }},
      {"folder marks", [&] { QDDB_SetFileCheckStateForFolder(folders, 1); }},
  };
  for (const auto& [pszWhat, fn] : writes) {
    SCOPED_TRACE(pszWhat);
    ExpectReadOnly(fn);
    EXPECT_EQ(before, FolderLayout(pFolder));
    EXPECT_EQ(rows, RowLayout(strShared));
    EXPECT_EQ((std::map<std::string, short>{{"a.tif", 0}, {"b.tif", 0}, {"c.tif", 0}, {"p0.tif", 0}, {"p1.tif", 0}}),
              ItemMarks(pFolder, names));
    EXPECT_TRUE(Posted(kItemUpdate).empty());
  }
  // Reading is no write.
  CString strFolder = strShared;
  EXPECT_FALSE(QDDB_GetAllCheckStateForFolder(strFolder));
}

TEST_F(ItemExportsTest, AReadOnlyCategoriesCatalogueThrowsCodeOneOrHasNoIdToGive) {
  MakeDir(kCategory);
  Catalogue(kDocs, kFive);
  CString strCategory = kCategory;
  {
    CStringList one(10);
    one.AddTail(PathOf(kDocs, "a.tif"));
    // Gives the category its row and a.tif its membership while writing is possible. Both calls
    // below then find an id and a file and get as far as the read-only check, which stands before
    // the transaction begins.
    ASSERT_TRUE(QDDB_SetCategoryType(strCategory, one));
  }
  RemoveAllDBManagers();
  g_pCurDBManager = NULL;
  if (!MakeReadOnlyDir(m_strData)) GTEST_SKIP() << "this machine cannot make a directory read-only";
  CDBManager* pDefault = GetDefaultDBManager();
  ASSERT_TRUE(pDefault->m_bReadOnly);
  const Counts before = CountsOf(pDefault);
  CStringList files(10);
  files.AddTail(PathOf(kDocs, "b.tif"));
  ExpectReadOnly([&] { QDDB_SetCategoryType(strCategory, files); });
  ExpectReadOnly([&] { QDDB_RemoveCategoryType(strCategory, ListOfPaths(files, kDocs, {"a.tif"})); });
  EXPECT_EQ(before, CountsOf(pDefault));
  // A category the catalogue has no row of, and cannot be given one: no id.
  const CString strBills = "C:\\Quilldesk\\Category\\Bills";
  MakeDir(strBills);
  CString strArg = strBills;
  // The directory exists, so the path is accepted, but GetFolderID has no id to give.
  // ChangeMemberships returns FALSE at that point, before it looks at the files, and so nothing is
  // thrown.
  EXPECT_FALSE(QDDB_SetCategoryType(strArg, files));
  EXPECT_FALSE(QDDB_RemoveCategoryType(strArg, files));
  EXPECT_EQ(before, CountsOf(pDefault));
}

// ---- The path checks ---------------------------------------------------------------------------

TEST(ExportPaths, SoundPathsAndTheirParts) {
  struct Case {
    const char* pszPath;
    bool bSound;
  };
  const std::vector<Case> cases = {
      {"C:\\Docs\\a.tif", true},      {"c:\\docs", true},         {"C:\\Docs\\", true},
      {"C:", true},                   {"C:\\", true},             {"\\\\server\\share\\a.tif", true},
      {"\\\\server\\share", true},    {"\\\\server", false},      {"", false},
      {"a.tif", false},               {"C:a.tif", false},         {"1:\\a", false},
      {"C:\\a\\..\\b", false},        {"C:\\a\\.\\b", false},     {"C:\\a\\\\b", false},
      {"C:\\a.\\b", false},           {"C:\\a \\b", false},       {"C:/a/b", false},
      {"C:\\a\\b\\\\", false},        {"C:\\a\\con", false},      {"\\\\server\\..\\x", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.bSound, qd::exportpath::IsSoundPath(c.pszPath) != FALSE) << c.pszPath;
  // The length is 3 + 200 + 1 + 255 + 1 + 59 = 519, the longest path accepted; one more character
  // makes it unsound.
  const CString strFits = CString("C:\\") + CString(std::string(200, 'a').c_str()) + "\\" +
                          CString(std::string(255, 'b').c_str()) + "\\" + CString(std::string(59, 'c').c_str());
  ASSERT_EQ(519, strFits.GetLength());
  EXPECT_TRUE(qd::exportpath::IsSoundPath(strFits));
  EXPECT_FALSE(qd::exportpath::IsSoundPath(strFits + "d"));
  CString strDir = "kept", strName = "kept";
  EXPECT_TRUE(qd::exportpath::SplitFilePath("C:\\Docs\\a.tif", strDir, strName));
  EXPECT_EQ(CString("C:\\Docs"), strDir);
  EXPECT_EQ(CString("a.tif"), strName);
  // Set again because the successful split above overwrote both. The first path ends in a
  // backslash and so names no file, the second has a ".." part; a refused split must leave both
  // outputs alone.
  strDir = strName = "kept";
  EXPECT_FALSE(qd::exportpath::SplitFilePath("C:\\Docs\\", strDir, strName));
  EXPECT_FALSE(qd::exportpath::SplitFilePath("C:\\..\\a.tif", strDir, strName));
  EXPECT_EQ(CString("kept"), strDir);
  EXPECT_EQ(CString("kept"), strName);
  EXPECT_TRUE(qd::exportpath::SameFolder("C:\\Docs\\", "c:\\DOCS"));
  // One path being the beginning of the other does not make them the same folder; only letter case
  // and a trailing backslash are overlooked.
  EXPECT_FALSE(qd::exportpath::SameFolder("C:\\Docs", "C:\\Docs2"));
}

}  // namespace
}  // namespace qd::test
