// QDDB_ConvertFromCommon through the export: the round trip, the placing
// of records, what it skips, the prompt of the module (real, through the
// scripted driver, and stand-ins), replacement, and a read-only catalogue.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>

#include "foundation/ADOException.h"
#include "interchange/InterchangeTestFixture.h"
#include "interchange/QDComDB/QDComDB.h"
#include "items/ItemFolderDisk.h"
#include "platform/ui/Dialog.h"

namespace qd::test {
namespace {

// A file record of a name, placed at lIndex, numbered lSide.
CFileInfo* FileRecord(const char* pszName, long lIndex = -1, long lSide = 0) {
  // The record is a bare allocation that nothing here frees; each caller hands it to a map of the
  // context. The defaults mean no place of its own (-1) and a side-file number the import accepts.
  auto* p = new CFileInfo;
  p->m_strFileName = pszName;
  p->m_lCurrentIndex = lIndex;
  p->m_lSideFile = lSide;
  return p;
}

// The page keys are stack indexes written as decimal text, as the export writes them. lPageCount
// is set apart from the number of pages passed, so a test can make the two disagree. A key given
// twice would drop the earlier record's pointer.
CStackInfo* StackRecord(long lIndex, long lPageCount, std::initializer_list<std::pair<const char*, CFileInfo*>> pages) {
  auto* p = new CStackInfo;
  p->m_lCurrentIndex = lIndex;
  p->m_lPageCount = lPageCount;
  p->m_pMapPages = new CMapStringToOb;
  for (const auto& page : pages) p->m_pMapPages->SetAt(page.first, page.second);
  return p;
}

// Tests fill m_context by a real export or by hand, run the import, then read the catalogue back.
// The context outlives an import, so a second Import() in the same test meets the same folder
// records again.
class ImportTest : public InterchangeTest {
 protected:
  // A folder record put into the context under strKey; its map filled by
  // the caller.
  CMapStringToOb& FolderEntry(const char* pszKey) {
    // The record is in the context before its map has any items, so the returned reference can be
    // filled afterwards. Using a key twice would replace the first record.
    auto* p = new CFolderInfo;
    p->m_pMapItems = new CMapStringToOb;
    m_context.m_mapFolder.SetAt(pszKey, p);
    return *p->m_pMapItems;
  }
  // Two catalogued folders with values and side files, the form exported,
  // and the folders' data then changed in the catalogue, so that a replace
  // shows.
  void ExportTwoFolders() {
    Files("C:\\X", {"x1.tif", "x2.tif"});
    Files("C:\\Y", {"y1.tif"});
    Give("C:\\X", "x1.tif", {"x key", "", "", "", 2}, "x annotation");
    Give("C:\\Y", "y1.tif", {"y key", "", "", "", 0});
    // A failed ASSERT returns from this helper only; the calling test would go on with catalogue
    // values that were never changed.
    ASSERT_EQ(1, Export());
    Give("C:\\X", "x1.tif", {"changed", "", "", "", 0});
    Give("C:\\Y", "y1.tif", {"changed", "", "", "", 0});
  }
  void QueuePrompt(bool bYes, bool bSame) {
    // The box is set before the button is pressed, because the press is what answers the prompt.
    std::vector<QDDialogAction> actions;
    if (bSame) actions.push_back(QDDialogAction::SetCheck(qdcomdb::kIdSameForFollowing, BST_CHECKED));
    actions.push_back(QDDialogAction::Press(bYes ? IDYES : IDNO));
    m_driver.QueueDialog(qdcomdb::kPromptDialogID, actions);
  }
  size_t Prompts() {
    // Each comparison adds 0 or 1, so dialogs of other templates do not count. The count starts
    // again after m_driver.Clear().
    size_t n = 0;
    for (const QDDialogRecord& r : m_driver.Dialogs()) n += r.nIDTemplate == qdcomdb::kPromptDialogID;
    return n;
  }
};

TEST_F(ImportTest, ARoundTripKeepsOrderStacksValuesZoomAndSideFiles) {
  Files("C:\\Docs", {"a.tif", "b.tif", "p1.tif", "p2.tif", "p3.tif", "c.tif"});
  Stack("C:\\Docs", {"p1.tif", "p2.tif", "p3.tif"});
  Give("C:\\Docs", "a.tif", {"ka", "aa", "ma", "", -7}, "annotation a", "voice a");
  // A page in the middle of the stack gets values of its own, so that pages are checked as well as
  // top-level files.
  Give("C:\\Docs", "p2.tif", {"kp", "", "mp", "", 3}, "annotation p2");
  Files("C:\\Other", {"o.tif"});
  Give("C:\\Other", "o.tif", {"", "ao", "", "", 1}, "", "voice o");
  // Both orders are taken now because the catalogue they come from is removed before the import.
  const std::string strDocs = Order("C:\\Docs");
  const std::string strOther = Order("C:\\Other");
  // The bracket shows that a stack really exists; without this check, two lists without a stack
  // would compare equal below.
  ASSERT_NE(std::string::npos, strDocs.find("[")) << strDocs;

  ASSERT_EQ(1, Export());
  RemoveCatalogue();
  ASSERT_EQ(1, Import());
  EXPECT_EQ(strDocs, Order("C:\\Docs"));
  EXPECT_EQ(strOther, Order("C:\\Other"));
  std::string ano, wav;
  // The negative number comes through because the export narrows the zoom to a short before
  // widening it, which keeps the sign.
  EXPECT_EQ((FileValues{"ka", "aa", "ma", "", -7}), ValuesOf("C:\\Docs", "a.tif", &ano, &wav));
  EXPECT_EQ("annotation a", ano);
  EXPECT_EQ("voice a", wav);
  EXPECT_EQ((FileValues{"kp", "", "mp", "", 3}), ValuesOf("C:\\Docs", "p2.tif", &ano, &wav));
  EXPECT_EQ("annotation p2", ano);
  // The strings are reused from call to call, so an empty result here also shows that "voice a"
  // was overwritten.
  EXPECT_EQ("", wav);
  EXPECT_EQ((FileValues{"", "ao", "", "", 1}), ValuesOf("C:\\Other", "o.tif", &ano, &wav));
  EXPECT_EQ("voice o", wav);
  EXPECT_EQ("", ano);
}

TEST_F(ImportTest, RecordsArePlacedByCurrentIndexAndWhatCannotBePlacedTakesNoPlace) {
  Files("C:\\New", {"a.tif", "b.tif", "c.tif", "d.tif", "p1.tif", "p2.tif", "p3.tif", "lone.tif", "x.exe",
                    "dir.tif\\inner.tif", "h.tif"});
  // The dot file really exists, as does the directory dir.tif, so their records below are refused
  // for what they are and not for a missing file.
  std::filesystem::rename(Host("C:\\New\\h.tif"), Host("C:\\New") + "/.h.tif");
  CMapStringToOb& items = FolderEntry("C:\\NEW");
  items.SetAt("C", FileRecord("c.tif", 5));
  items.SetAt("A", FileRecord("a.tif", 1));
  items.SetAt("GONE", FileRecord("gone.tif", 0));         // no file: no place
  items.SetAt("SKIP", FileRecord("b.tif", 2, -1));        // side-file number -1: skipped
  items.SetAt("D", FileRecord("d.tif"));                  // no place of its own: last
  // With a count of 4 the usable keys are 0 to 3: p1 at 0 and p3 at 2 stay, missing.tif has no
  // file, and p2 at 9 lies outside. The two pages left close up to stack indexes 0 and 1.
  items.SetAt("QDSTACK0", StackRecord(3, 4, {{"2", FileRecord("p3.tif")}, {"0", FileRecord("p1.tif")},
                                              {"3", FileRecord("missing.tif")}, {"9", FileRecord("p2.tif")}}));
  // Stepping through every index below this count would take over two billion steps, so the walk
  // must not depend on it. A stack left with one page comes out as a plain file.
  items.SetAt("QDSTACK1", StackRecord(4, INT_MAX, {{"7", FileRecord("lone.tif")}}));
  items.SetAt("QDSTACK2", StackRecord(6, -1, {{"0", FileRecord("b.tif")}}));  // no pages to walk
  // All of these ask for index 0, so a wrongly accepted one would push the good files back. The
  // last is a second record of a.tif, which must still appear once.
  const char* bad[] = {"", "a\\b.tif", "a/b.tif", "c:d.tif", ".", "..", "x.exe", "dir.tif", ".h.tif", "a.tif"};
  int n = 0;
  for (const char* pszName : bad) items.SetAt(("BAD" + std::to_string(n++)).c_str(), FileRecord(pszName, 0));
  // 252 letters and ".tif" make 256 characters, one more than the 255 that common file systems
  // allow for a name.
  items.SetAt("LONG", FileRecord((std::string(252, 'l') + ".tif").c_str(), 0));
  // A null value and objects of two wrong classes: the import has to check the class of a value
  // before using it as a file or stack record.
  items.SetAt("NULL", NULL);
  items.SetAt("MAP", new CMapStringToOb);
  items.SetAt("FOLDER", new CFolderInfo);

  ASSERT_EQ(1, Import());
  // Each row reads name:place:stack index, with -1 for no stack. The wanted indexes 1, 3, 4 and 5
  // become places 0 to 3, and d.tif, which has none, follows at 4.
  EXPECT_EQ("a.tif:0:-1 p1.tif:1:0 p3.tif:1:1 lone.tif:2:-1 c.tif:3:-1 d.tif:4:-1", Rows("C:\\New"));
  EXPECT_EQ("a.tif|[p1.tif,p3.tif]|lone.tif|c.tif|d.tif", Order("C:\\New"));
}

// The folder's listing the import plans with answers as the look-up of
// each name does: the same names, the same refusals, a name in other letter
// case found as the path look-up finds it.
TEST_F(ImportTest, TheListingOfAFolderShowsWhatEachNameShows) {
  Files("C:\\L", {"a.tif", "B.tif", "Twin.tif", "twin.tif", "x.exe", "dir.tif\\inner.tif", "h.tif"});
  std::filesystem::rename(Host("C:\\L\\h.tif"), Host("C:\\L") + "/.h.tif");
  // The listing is taken once, after the files are made and renamed, and then compared with a
  // fresh look-up for each name.
  const CItemFolderDisk::CShownFiles shown("C:\\L");
  // TWIN.TIF matches neither twin exactly, so the listing must settle on the same one of the two
  // files as the path look-up does.
  const char* names[] = {"a.tif", "A.TIF", "b.tif", "B.tif", "Twin.tif", "twin.tif", "TWIN.TIF", "x.exe",
                         "dir.tif", ".h.tif", "gone.tif", "", ".", "..", "a\\b.tif", "a/b.tif", "c:a.tif"};
  for (const char* pszName : names) {
    SCOPED_TRACE(pszName);
    const BOOL bShows = CItemFolderDisk::ShowsFile("C:\\L", pszName);
    const auto* pEntry = shown.Find(pszName);
    EXPECT_EQ(bShows, pEntry != NULL);
    if (pEntry == NULL) continue;
    WIN32_FIND_DATA fd;
    // FindFirstFile gives the name as spelled on disk, so this compares which file was found and
    // not merely that one was.
    HANDLE hFind = FindFirstFile(CString("C:\\L\\") + pszName, &fd);
    ASSERT_NE(INVALID_HANDLE_VALUE, hFind);
    FindClose(hFind);
    EXPECT_EQ(std::string(fd.cFileName), std::string(CItemFolderDisk::CShownFiles::NameOf(*pEntry).str()));
  }
}

TEST_F(ImportTest, LabelsAreAppliedOnlyWhenTheyMarkSomethingSafely) {
  Files("C:\\New", {"a.tif", "b.tif", "c.tif"});
  CMapStringToOb& items = FolderEntry("C:\\NEW");
  // An applied label is stored between $$ marks, so a label that itself contains $$ would make the
  // end of the mark ambiguous.
  const char* labels[] = {"Monday", "", "two$$marks"};
  const char* names[] = {"a.tif", "b.tif", "c.tif"};
  for (int i = 0; i < 3; ++i) {
    CFileInfo* p = FileRecord(names[i], i);
    p->m_strBackupLabel = labels[i];
    items.SetAt(names[i], p);
  }
  ASSERT_EQ(1, Import());
  EXPECT_EQ("$$Monday$$", ValuesOf("C:\\New", "a.tif").label);
  EXPECT_EQ("", ValuesOf("C:\\New", "b.tif").label) << "an empty label left a mark";
  EXPECT_EQ("", ValuesOf("C:\\New", "c.tif").label) << "a label with $ was applied";
}

TEST_F(ImportTest, RecordsAndKeysItCannotUseLeaveEveryFolderAsItWas) {
  Files("C:\\Kept", {"k.tif"});
  Give("C:\\Kept", "k.tif", {"kept key", "", "", "", 0});
  const std::string strKept = Rows("C:\\Kept");
  Files("C:\\Plain", {"p.tif"});
  MakeDir("C:\\Quilldesk");
  CString strCategoryRoot;
  ASSERT_TRUE(GetQDFilePath(8, strCategoryRoot));
  MakeDir(strCategoryRoot + "\\Cat");
  m_context.m_mapFolder.SetAt("C:\\NULLVALUE", NULL);
  // The folder and p.tif both exist, so only the class of the record, a stack where a folder
  // belongs, keeps it from being imported.
  m_context.m_mapFolder.SetAt("C:\\PLAIN", StackRecord(0, 1, {{"0", FileRecord("p.tif")}}));
  m_context.m_mapFolder.SetAt("C:\\WRONGCLASS", new CMapStringToOb);
  m_context.m_mapFolder.SetAt("C:\\NOITEMS", new CFolderInfo);
  FolderEntry("C:\\KEPT").SetAt("GONE", FileRecord("gone.tif", 0));  // nothing found: untouched, unasked
  FolderEntry("C:\\NOSUCHDIR").SetAt("P", FileRecord("p.tif", 0));
  FolderEntry((strCategoryRoot + "\\Cat").GetString()).SetAt("P", FileRecord("p.tif", 0));
  FolderEntry("RELATIVE\\PLAIN").SetAt("P", FileRecord("p.tif", 0));
  // The real module is in place, so zero prompts below means that nothing was asked, not that
  // nothing could ask.
  UseModuleDir(QDCOMDB_DIR);

  EXPECT_EQ(0, Import());
  EXPECT_EQ(0u, Prompts());
  EXPECT_EQ(strKept, Rows("C:\\Kept"));
  EXPECT_EQ("kept key", ValuesOf("C:\\Kept", "k.tif").key);
  // The managers are dropped before the database file is opened directly for the query.
  RemoveAllDBManagers();
  qd::testsupport::RawDatabase db(Host(DataFile("QD70.mdb")));
  EXPECT_EQ(0, db.Int("SELECT count(*) FROM folder_info WHERE path_name = 'C:\\Plain'"));
}

TEST_F(ImportTest, WithoutTheModuleCataloguedFoldersStayAndNewOnesAreWritten) {
  ExportTwoFolders();
  for (const char* pszDir : {"", "noprompt"}) {
    SCOPED_TRACE(pszDir);
    // Each pass gets a folder name of its own, since the folder of the first pass is already
    // catalogued in the second.
    const CString strFresh = CString("C:\\Fresh") + pszDir;
    Files(strFresh, {"f.tif"});
    CString strKey(strFresh);
    strKey.MakeUpper();
    FolderEntry(strKey).SetAt("F.TIF", FileRecord("f.tif", 0));
    UseModuleDir(*pszDir ? std::string(QDCOMDB_STANDIN_DIR) + pszDir : std::string("/nonexistent"));
    // One new folder written is enough for a result of 1, although X and Y were left alone.
    EXPECT_EQ(1, Import());
    EXPECT_EQ("changed", ValuesOf("C:\\X", "x1.tif").key);
    EXPECT_EQ("changed", ValuesOf("C:\\Y", "y1.tif").key);
    EXPECT_EQ("f.tif", Order(strFresh));
  }
}

TEST_F(ImportTest, NoIsAskedAgainAndAThrowingPromptIsNo) {
  ExportTwoFolders();
  UseModuleDir(QDCOMDB_DIR);
  QueuePrompt(false, false);
  QueuePrompt(false, false);
  // With No for both folders nothing is written, and the result is 0.
  EXPECT_EQ(0, Import());
  EXPECT_EQ(2u, Prompts()) << "each folder is asked while the box is not checked";
  EXPECT_EQ("changed", ValuesOf("C:\\X", "x1.tif").key);

  m_driver.Clear();
  m_driver.QueueDialog(qdcomdb::kPromptDialogID, {QDDialogAction::Press(IDCANCEL)});
  QueuePrompt(true, false);
  EXPECT_EQ(1, Import()) << "a cancelled prompt is No, the next is asked";
  EXPECT_EQ(2u, Prompts());

  UseModuleDir(std::string(QDCOMDB_STANDIN_DIR) + "throwing");
  // The Yes above replaced one of the two folders, whichever was asked second, so both are set
  // back to "changed" before the last case.
  Give("C:\\X", "x1.tif", {"changed", "", "", "", 0});
  Give("C:\\Y", "y1.tif", {"changed", "", "", "", 0});
  EXPECT_EQ(0, Import());
  EXPECT_EQ("changed", ValuesOf("C:\\X", "x1.tif").key);
  EXPECT_EQ("changed", ValuesOf("C:\\Y", "y1.tif").key);
}

TEST_F(ImportTest, YesForTheFollowingReplacesEachFolderWithExactlyTheFormsFiles) {
  ExportTwoFolders();
  // After the export, X gained a file, a stack and side files of its own.
  Files("C:\\X", {"x3.tif", "x4.tif"});
  // The context was filled before this stack was made, so the form knows nothing of x3.tif and
  // x4.tif.
  Stack("C:\\X", {"x3.tif", "x4.tif"});
  Give("C:\\X", "x2.tif", {"x2 later", "", "", "", 0}, "later annotation", "later voice");
  std::string ano, wav;
  ValuesOf("C:\\X", "x2.tif", &ano, &wav);
  // Makes sure the later annotation was really stored; otherwise its absence after the import
  // would show nothing.
  ASSERT_EQ("later annotation", ano);
  UseModuleDir(QDCOMDB_DIR);
  // Only one answer is queued for two folders; the checked box has to cover the second.
  QueuePrompt(true, true);

  ASSERT_EQ(1, Import());
  const std::string strRows = Rows("C:\\X");
  EXPECT_EQ(1u, Prompts()) << "the box answers for the following folders";
  EXPECT_EQ((FileValues{"x key", "", "", "", 2}), ValuesOf("C:\\X", "x1.tif", &ano, &wav));
  EXPECT_EQ("x annotation", ano);
  EXPECT_EQ("y key", ValuesOf("C:\\Y", "y1.tif").key);
  EXPECT_EQ((FileValues{}), ValuesOf("C:\\X", "x2.tif", &ano, &wav)) << "the old values stayed";
  EXPECT_EQ("", ano);
  EXPECT_EQ("", wav);
  // Exactly the form's files at 0 and 1; the others out of the order.
  EXPECT_NE(std::string::npos, strRows.find("x3.tif:-1:-1")) << strRows;
  EXPECT_NE(std::string::npos, strRows.find("x4.tif:-1:-1")) << strRows;
  // Either order of the two files passes: x1 at 0 with x2 at 1 gives two hits, and so does the
  // reverse.
  std::set<std::string> placed;
  for (const char* p : {"x1.tif:0:-1", "x1.tif:1:-1", "x2.tif:0:-1", "x2.tif:1:-1"})
    if (strRows.find(p) != std::string::npos) placed.insert(p);
  EXPECT_EQ(2u, placed.size()) << strRows;
  RemoveAllDBManagers();
  qd::testsupport::RawDatabase db(Host(DataFile("QD70.mdb")));
  EXPECT_EQ(0, db.Int("SELECT file_count FROM folder_info WHERE path_name = 'C:\\X'")) << "left marked deleted";
}

TEST_F(ImportTest, TheServingCatalogueOfASharedFolderIsTheOneAsked) {
  Files("C:\\Shared", {"s.tif"});
  // The default catalogue knows the folder; the folder's own catalogue,
  // which serves it, does not: nothing of its data would be replaced.
  CString strShared = "C:\\Shared";
  // This must come before the copy below: while the folder has no database of its own, the look-up
  // enters it in the default catalogue.
  ASSERT_GT(QDDB_GetLocalFolderID(strShared), 0);
  ASSERT_TRUE(CopyFile(Template(), "C:\\Shared\\QD70.mdb", FALSE));
  UseModuleDir(QDCOMDB_DIR);
  // A No is ready in case the prompt does appear; the folder would then be refused and the import
  // would not give 1.
  QueuePrompt(false, false);
  CFileInfo* pFile = FileRecord("s.tif", 0);
  pFile->m_strProperty1 = "imported";
  // The key carries ":9" after the path and must still lead to C:\Shared.
  FolderEntry("C:\\SHARED:9").SetAt("S.TIF", pFile);
  EXPECT_EQ(1, Import());
  EXPECT_EQ(0u, Prompts()) << "asked about data its catalogue does not hold";
  EXPECT_EQ("imported", ValuesOf("C:\\Shared", "s.tif").key);
  std::unique_ptr<CDBManager> pOwn(OpenCatalogueManager("C:\\Shared"));
  ASSERT_NE(nullptr, pOwn);
  EXPECT_TRUE(pOwn->IsFolderCatalogued("C:\\Shared")) << "written to another catalogue than the serving one";
}

TEST_F(ImportTest, AReadOnlyCatalogueThrowsCodeOneBeforeAnyWriteAndReleasesEverything) {
  Files("C:\\New", {"n.tif"});
  // Managers opened while the directory was writable are dropped, so the import has to open the
  // catalogue again in its read-only state.
  RemoveAllDBManagers();
  FolderEntry("C:\\NEW").SetAt("N.TIF", FileRecord("n.tif", 0));
  if (!MakeReadOnlyDir(m_strData)) GTEST_SKIP() << "this machine cannot make a directory read-only";
  // Stays 0 if nothing is thrown, which fails the comparison with kReadOnly below.
  int nCode = 0;
  try {
    Import();
  } catch (CADOException* e) {
    nCode = e->GetErrorCode();
    // The exception is caught by pointer, MFC style, so the catcher has to delete it.
    e->Delete();
  }
  EXPECT_EQ(CADOException::kReadOnly, nCode);
  EXPECT_EQ(1, g_mapDBManager.GetCount()) << "only the default catalogue's manager, made first, stays";
  // No folder may stay live in the manager after the exception has left the import.
  EXPECT_EQ(0, GetDefaultDBManager()->GetLiveFolderCount());
}

}  // namespace
}  // namespace qd::test
