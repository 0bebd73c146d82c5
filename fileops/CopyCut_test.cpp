// Tests of QDDB_CopyCutDB, QDDB_CopyCutDBForCheck, QDDB_CopyCutFilesDB and
// QDDB_CopyCutFoldersDB through the exports, after the disk was changed as a
// host changes it: the data each copy takes (values, check marks, image
// data, the annotations of every page of a real multi-page TIFF), the
// sources a move removes and the message the host gets first, the shown
// folder changed in place, grouping by directory, the folder tree's
// mapping, bad entries, read-only catalogues and an engine fault mid-copy.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fileops/FileOpsTestFixture.h"
#include "foundation/ADOException.h"
#include "platform/imgo/QDImgo.h"
#include "platform/imgo/testkit/ImgoFixtures.h"
#include "testsupport/EngineFaults.h"
#include "testsupport/ExpectAdo.h"

namespace qd::test {
namespace {

namespace fs = std::filesystem;
using qd::imgo::testkit::TiffPage;
using qd::imgo::testkit::WriteTiff;

constexpr UINT kSourcesLeaving = 0x25bf;

std::vector<std::string> Items(const CStringList& list) {
  std::vector<std::string> out;
  for (POSITION pos = list.GetHeadPosition(); pos != NULL;) out.push_back(list.GetNext(pos).str());
  return out;
}

void Fill(CStringList& list, const std::vector<std::string>& items) {
  for (const std::string& s : items) list.AddTail(CString(s.c_str()));
}

class CopyCutTest : public FileOpsTest {
 protected:
  // What a copy carries, read from the file's entry by a folder of its own.
  struct Facts {
    bool bEntry = false;
    std::string strKey;
    long lUnchecked = -1;
    long lWidth = -1;
    friend bool operator==(const Facts&, const Facts&) = default;
    friend std::ostream& operator<<(std::ostream& os, const Facts& f) {
      return os << "{entry " << f.bEntry << ", key '" << f.strKey << "', unchecked " << f.lUnchecked << ", width "
                << f.lWidth << "}";
    }
  };
  Facts FactsOf(const CString& strFile) {
    Facts facts;
    CString strDir = _GetPathName(strFile);
    CItemFolder* pFolder = NULL;
    EXPECT_TRUE(QDDB_CreateFolder(strDir, pFolder, FALSE, TRUE));
    if (pFolder == nullptr) return facts;
    if (CItemFile* pItem = pFolder->GetItemFile(_GetNoPathName(strFile), FALSE)) {
      facts.bEntry = true;
      if (CPropertyInfo* pKey = pItem->GetPropertyInfo(1)) facts.strKey = pKey->GetProperData().str();
      facts.lUnchecked = pItem->IsFileUnchecked();
      facts.lWidth = pItem->GetImageWidth();
    }
    QDDB_FreeFolder(pFolder);
    return facts;
  }
  // Sets a file's key, check mark and width through a folder of its own.
  void Mark(const CString& strFile, const char* pszKey, int nUnchecked, long lWidth) {
    SetKey(strFile, pszKey);
    CString strDir = _GetPathName(strFile);
    CItemFolder* pFolder = NULL;
    ASSERT_TRUE(QDDB_CreateFolder(strDir, pFolder, TRUE, TRUE));
    CItemFile* pItem = pFolder->GetItemFile(_GetNoPathName(strFile), FALSE);
    ASSERT_NE(nullptr, pItem);
    pItem->SetCheckState(nUnchecked, TRUE);
    pItem->SetImageWidth(lWidth);
    QDDB_FreeFolder(pFolder);
  }
  // The host's disk work before it calls.
  void CopyOnDisk(const CString& strFrom, const CString& strTo) {
    std::error_code ec;
    fs::create_directories(fs::path(Host(strTo)).parent_path(), ec);
    fs::copy_file(Host(strFrom), Host(strTo), fs::copy_options::overwrite_existing, ec);
    ASSERT_FALSE(ec) << strFrom.GetString() << " -> " << strTo.GetString() << ": " << ec.message();
  }
  // Runs an export on lists made of the items and checks that it left them
  // as they were.
  BOOL Call(BOOL (*pfn)(CStringList&, CStringList&, BOOL), const std::vector<std::string>& dest,
            const std::vector<std::string>& source, BOOL bMove) {
    CStringList listDest, listSource;
    Fill(listDest, dest);
    Fill(listSource, source);
    const BOOL bResult = pfn(listDest, listSource, bMove);
    EXPECT_EQ(dest, Items(listDest));
    EXPECT_EQ(source, Items(listSource));
    return bResult;
  }
  BOOL CopyCut(const std::vector<std::string>& dest, const std::vector<std::string>& source, BOOL bMove) {
    return Call(QDDB_CopyCutDB, dest, source, bMove);
  }
  BOOL ForCheck(const std::vector<std::string>& dest, const std::vector<std::string>& source, BOOL bMove) {
    return Call(QDDB_CopyCutDBForCheck, dest, source, bMove);
  }
  BOOL CopyFiles(const char* pszDest, const std::vector<std::string>& source, BOOL bMove) {
    CString strDest(pszDest);
    CStringList listSource;
    Fill(listSource, source);
    return QDDB_CopyCutFilesDB(strDest, listSource, bMove);
  }
  // Every message 0x25bf the window took: the names of its items, read
  // while the message is handled (the items are deleted after).
  std::vector<std::vector<std::string>>& RecordLeaving() {
    m_pWnd->SetHandler(kSourcesLeaving, [this](WPARAM wParam, LPARAM lParam) -> LRESULT {
      EXPECT_EQ(0u, wParam);
      std::vector<std::string> names;
      CPtrList* pList = (CPtrList*)lParam;
      for (POSITION pos = pList->GetHeadPosition(); pos != NULL;)
        names.push_back(((CItemFile*)pList->GetNext(pos))->GetFullPathFileName().str());
      m_leaving.push_back(names);
      return 0;
    });
    return m_leaving;
  }
  int LiveFolders(const char* pszDir) { return GetDBManagerByPath(pszDir, FALSE)->GetLiveFolderCount(); }

  std::vector<std::vector<std::string>> m_leaving;
};

// ---- QDDB_CopyCutDB ------------------------------------------------------------------------

TEST_F(CopyCutTest, AMoveFromTwoDirectoriesTellsTheHostOncePerGroupAndRemovesEachFromItsOwn) {
  Files("C:\\A", {"a1.tif", "a2.tif", "stay.tif"});
  Files("C:\\B", {"b1.tif"});
  Files("C:\\Dest", {"old.tif"});
  for (const char* psz : {"C:\\A", "C:\\B", "C:\\Dest"}) Catalogue(psz);
  Mark("C:\\A\\a1.tif", "key a1", 0, 11);
  Mark("C:\\A\\a2.tif", "key a2", 1, 12);
  Mark("C:\\B\\b1.tif", "key b1", 1, 21);
  for (const char* psz : {"a1.tif", "a2.tif"}) RenameOnDisk(CString("C:\\A\\") + psz, CString("C:\\Dest\\") + psz);
  RenameOnDisk("C:\\B\\b1.tif", "C:\\Dest\\b1.tif");
  auto& leaving = RecordLeaving();

  ASSERT_TRUE(CopyCut({"C:\\Dest\\a1.tif", "C:\\Dest\\a2.tif", "C:\\Dest\\b1.tif"},
                      {"C:\\A\\a1.tif", "C:\\A\\a2.tif", "C:\\B\\b1.tif"}, TRUE));
  const std::vector<std::vector<std::string>> expected = {{"C:\\A\\a1.tif", "C:\\A\\a2.tif"}, {"C:\\B\\b1.tif"}};
  EXPECT_EQ(expected, leaving);
  EXPECT_EQ((Facts{true, "key a1", 0, 11}), FactsOf("C:\\Dest\\a1.tif"));
  EXPECT_EQ((Facts{true, "key a2", 1, 12}), FactsOf("C:\\Dest\\a2.tif"));
  EXPECT_EQ((Facts{true, "key b1", 1, 21}), FactsOf("C:\\Dest\\b1.tif"));
  EXPECT_EQ("0:stay.tif", Reloaded("C:\\A"));
  EXPECT_EQ("", Reloaded("C:\\B"));
  EXPECT_EQ("0:old.tif 1:a1.tif 2:a2.tif 3:b1.tif", Reloaded("C:\\Dest"));
  for (const char* psz : {"C:\\A", "C:\\B", "C:\\Dest"}) EXPECT_EQ(0, LiveFolders(psz)) << psz;
}

// Destinations in two directories: each group goes into its own, and an
// unrelated file of the same name in the first directory takes nothing.
TEST_F(CopyCutTest, DestinationsInSeveralDirectoriesEachTakeTheirOwnSourcesData) {
  Files("C:\\Src", {"x.tif", "y.tif"});
  Files("C:\\D1", {"y.tif"});
  Files("C:\\D2", {});
  for (const char* psz : {"C:\\Src", "C:\\D1"}) Catalogue(psz);
  Mark("C:\\Src\\x.tif", "key x", 0, 1);
  Mark("C:\\Src\\y.tif", "key y", 1, 2);
  Mark("C:\\D1\\y.tif", "mine", 0, 3);
  CopyOnDisk("C:\\Src\\x.tif", "C:\\D1\\x.tif");
  CopyOnDisk("C:\\Src\\y.tif", "C:\\D2\\y.tif");
  ASSERT_TRUE(CopyCut({"C:\\D1\\x.tif", "C:\\D2\\y.tif"}, {"C:\\Src\\x.tif", "C:\\Src\\y.tif"}, FALSE));
  EXPECT_EQ((Facts{true, "key x", 0, 1}), FactsOf("C:\\D1\\x.tif"));
  EXPECT_EQ((Facts{true, "key y", 1, 2}), FactsOf("C:\\D2\\y.tif"));
  EXPECT_EQ((Facts{true, "mine", 0, 3}), FactsOf("C:\\D1\\y.tif"));
  EXPECT_EQ((Facts{true, "key y", 1, 2}), FactsOf("C:\\Src\\y.tif")) << "a copy leaves its source as it was";
}

// A copy within its own directory: one folder item for both roles, released
// once (a second release would be a double free under the sanitizer).
TEST_F(CopyCutTest, ACopyWithinOneDirectoryUsesOneFolderItem) {
  Files("C:\\Same", {"a.tif"});
  Catalogue("C:\\Same");
  Mark("C:\\Same\\a.tif", "key a", 1, 5);
  CopyOnDisk("C:\\Same\\a.tif", "C:\\Same\\copy.tif");
  ASSERT_TRUE(CopyCut({"C:\\Same\\copy.tif"}, {"C:\\Same\\a.tif"}, FALSE));
  EXPECT_EQ((Facts{true, "key a", 1, 5}), FactsOf("C:\\Same\\copy.tif"));
  EXPECT_EQ("0:a.tif 1:copy.tif", Reloaded("C:\\Same"));
  EXPECT_EQ(0, LiveFolders("C:\\Same"));
  // A move within it (a rename the host did as a move).
  RenameOnDisk("C:\\Same\\copy.tif", "C:\\Same\\moved.tif");
  auto& leaving = RecordLeaving();
  ASSERT_TRUE(CopyCut({"C:\\Same\\moved.tif"}, {"C:\\Same\\copy.tif"}, TRUE));
  EXPECT_EQ((std::vector<std::vector<std::string>>{{"C:\\Same\\copy.tif"}}), leaving);
  EXPECT_EQ("0:a.tif 1:moved.tif", Reloaded("C:\\Same"));
  EXPECT_EQ((Facts{true, "key a", 1, 5}), FactsOf("C:\\Same\\moved.tif"));
  EXPECT_EQ(0, LiveFolders("C:\\Same"));
}

// A source leaves only when another file, its copy, took its data.
TEST_F(CopyCutTest, AMoveWhoseCopyTookNothingLeavesItsSource) {
  Files("C:\\Src", {"gone.tif", "self.tif", "known.tif"});
  Files("C:\\Dest", {});
  Catalogue("C:\\Src");
  Mark("C:\\Src\\gone.tif", "key", 0, 1);
  auto& leaving = RecordLeaving();
  // The disk move failed (no destination file); a pair naming one path; a
  // source the catalogue does not know.
  ASSERT_TRUE(CopyCut({"C:\\Dest\\gone.tif", "C:\\SRC\\Self.tif", "C:\\Dest\\ghost.tif"},
                      {"C:\\Src\\gone.tif", "C:\\Src\\self.tif", "C:\\Src\\ghost.tif"}, TRUE));
  EXPECT_TRUE(leaving.empty());
  EXPECT_EQ("0:gone.tif 1:known.tif 2:self.tif", Reloaded("C:\\Src"));
  EXPECT_EQ((Facts{true, "key", 0, 1}), FactsOf("C:\\Src\\gone.tif"));
  EXPECT_EQ("", Reloaded("C:\\Dest"));
}

// Without a main window the move happens all the same, with no message.
TEST_F(CopyCutTest, WithoutAMainWindowTheMoveSendsNothing) {
  Files("C:\\Src", {"m.tif"});
  Files("C:\\Dst", {});
  Catalogue("C:\\Src");
  RenameOnDisk("C:\\Src\\m.tif", "C:\\Dst\\m.tif");
  auto& leaving = RecordLeaving();
  CWinThread* pThread = AfxGetThread();
  ASSERT_NE(nullptr, pThread);
  CWnd* pMain = pThread->m_pMainWnd;
  pThread->m_pMainWnd = nullptr;
  const BOOL bResult = CopyCut({"C:\\Dst\\m.tif"}, {"C:\\Src\\m.tif"}, TRUE);
  pThread->m_pMainWnd = pMain;
  ASSERT_TRUE(bResult);
  EXPECT_TRUE(leaving.empty());
  EXPECT_EQ("", Reloaded("C:\\Src"));
  EXPECT_EQ("0:m.tif", Reloaded("C:\\Dst"));
}

// A real three-page TIFF with annotations on pages 0 and 1 is copied over
// an earlier copy that had one on page 2: the copy has the source's, and
// the one the source lacks is gone.
TEST_F(CopyCutTest, PageAnnotationsTravelAndOneTheSourceLacksIsRemoved) {
  MakeDir("C:\\Scan");
  std::vector<std::string> pages;
  for (int p = 0; p < 3; ++p) {
    TiffPage page;
    page.w = 16 + p;
    page.h = 8;
    page.rows.assign((size_t)page.w * page.h, (uint8_t)(40 * p));
    const std::string path = Host("C:\\Scan") + "/page" + std::to_string(p) + ".tmp";
    ASSERT_TRUE(WriteTiff(path, {page}));
    pages.push_back(path);
  }
  std::string cmd = "tiffcp";
  for (const std::string& p : pages) cmd += " '" + p + "'";
  cmd += " '" + Host("C:\\Scan") + "/multi.tif'";
  ASSERT_EQ(0, std::system(cmd.c_str())) << cmd;
  for (const std::string& p : pages) fs::remove(p);
  ASSERT_EQ(3, IMGO_GetImagePageCount("C:\\Scan\\multi.tif"));
  CopyOnDisk("C:\\Scan\\multi.tif", "C:\\Out\\multi.tif");
  Catalogue("C:\\Scan");
  Catalogue("C:\\Out");

  auto annotationOf = [&](const CString& strFile) {
    CString strDir = _GetPathName(strFile);
    CItemFolder* pFolder = NULL;
    EXPECT_TRUE(QDDB_CreateFolder(strDir, pFolder, FALSE, TRUE));
    CString strAno;
    if (pFolder != nullptr) {
      if (CItemFile* pItem = pFolder->GetItemFile(_GetNoPathName(strFile), FALSE)) strAno = pItem->GetAnnotation();
      QDDB_FreeFolder(pFolder);
    }
    return strAno;
  };
  const CString strSource = annotationOf("C:\\Scan\\multi.tif");
  const CString strCopy = annotationOf("C:\\Out\\multi.tif");
  ASSERT_FALSE(strSource.IsEmpty());
  ASSERT_NE(strSource, strCopy);
  Write(strSource, "page 0");
  Write(CItemFile::GetPageSideFile(strSource, 1), "page 1");
  Write(CItemFile::GetPageSideFile(strCopy, 2), "stale page 2");

  ASSERT_TRUE(CopyCut({"C:\\Out\\multi.tif"}, {"C:\\Scan\\multi.tif"}, FALSE));
  EXPECT_EQ("page 0", Read(strCopy));
  EXPECT_EQ("page 1", Read(CItemFile::GetPageSideFile(strCopy, 1)));
  EXPECT_FALSE(Exists(CItemFile::GetPageSideFile(strCopy, 2)));
  EXPECT_EQ("page 1", Read(CItemFile::GetPageSideFile(strSource, 1)));
}

// A copy of many files at once lists the side-file directories once
// instead of asking for each file's side files: every copy still takes
// exactly its source's voice note, annotation and OCR result, a stale one of
// a copy whose source has none goes, and a copy made late in the call (after
// the listing) serves as a source later in it.
TEST_F(CopyCutTest, ManyCopiesAtOnceTakeExactlyTheirSourcesSideFiles) {
  constexpr int kFiles = 60;
  constexpr int kChained = 57;  // has all three side files; its copy is copied again
  auto name = [](const char* pszKind, int i) { return std::string("C:\\Many\\") + pszKind + std::to_string(i) + ".png"; };
  std::vector<std::string> dest, source;
  for (int i = 0; i < kFiles; ++i) {
    Write(name("s", i).c_str(), "data");
    Write(name("c", i).c_str(), "data");  // the host's copies on disk
    source.push_back(name("s", i));
    dest.push_back(name("c", i));
  }
  Write(name("d", kChained).c_str(), "data");
  source.push_back(name("c", kChained));
  dest.push_back(name("d", kChained));
  Catalogue("C:\\Many");
  struct Sides {
    CString strWave, strAno, strOcr;
  };
  std::map<std::string, Sides> sides;
  {
    CString strDir("C:\\Many");
    CItemFolder* pFolder = NULL;
    ASSERT_TRUE(QDDB_CreateFolder(strDir, pFolder, FALSE, TRUE));
    for (const std::string& path : dest) {
      for (const std::string& p : {path, path.substr(0, 8) + "s" + path.substr(9)}) {
        CItemFile* pItem = pFolder->GetItemFile(_GetNoPathName(CString(p.c_str())), FALSE);
        ASSERT_NE(nullptr, pItem) << p;
        sides[p] = {pItem->GetWave(), pItem->GetAnnotation(), pItem->GetOcr()};
      }
    }
    QDDB_FreeFolder(pFolder);
  }
  auto has = [](int i, int nEvery) { return i % nEvery == kChained % nEvery; };
  for (int i = 0; i < kFiles; ++i) {
    const Sides& s = sides[name("s", i)];
    const Sides& c = sides[name("c", i)];
    if (has(i, 3)) Write(s.strAno, "ano " + std::to_string(i));
    if (has(i, 4)) Write(s.strWave, "wav " + std::to_string(i));
    if (has(i, 5)) Write(s.strOcr, "ocr " + std::to_string(i));
    // Stale side files of copies whose sources have none.
    if (i % 3 == (kChained + 1) % 3) Write(c.strAno, "stale");
    if (i % 5 == (kChained + 1) % 5) Write(c.strOcr, "stale");
  }
  Write(sides[name("d", kChained)].strAno, "stale");

  ASSERT_TRUE(CopyCut(dest, source, FALSE));
  auto expect = [&](const CString& strFile, bool bWanted, const std::string& strText) {
    if (bWanted)
      EXPECT_EQ(strText, Read(strFile)) << strFile.GetString();
    else
      EXPECT_FALSE(Exists(strFile)) << strFile.GetString();
  };
  for (int i = 0; i < kFiles; ++i) {
    SCOPED_TRACE(i);
    const Sides& c = sides[name("c", i)];
    expect(c.strAno, has(i, 3), "ano " + std::to_string(i));
    expect(c.strWave, has(i, 4), "wav " + std::to_string(i));
    expect(c.strOcr, has(i, 5), "ocr " + std::to_string(i));
  }
  const Sides& d = sides[name("d", kChained)];
  EXPECT_EQ("ano " + std::to_string(kChained), Read(d.strAno));
  EXPECT_EQ("wav " + std::to_string(kChained), Read(d.strWave));
  EXPECT_EQ("ocr " + std::to_string(kChained), Read(d.strOcr));
}

// Entries that are no full file path are passed over; "." and ".." are
// resolved before any folder is made, so no row is made under a second
// spelling of a folder and nothing lands outside the destination.
TEST_F(CopyCutTest, BadEntriesArePassedOverAndDotsResolved) {
  Files("C:\\Src", {"a.tif", "b.tif"});
  Files("C:\\Dest", {"a.tif", "b.tif"});
  Catalogue("C:\\Src");
  Mark("C:\\Src\\a.tif", "key a", 1, 7);
  Mark("C:\\Src\\b.tif", "key b", 1, 8);
  const auto before = FolderRows(DefaultFile());
  // Refused before anything: empty lists, lists of unequal length.
  EXPECT_FALSE(CopyCut({}, {}, FALSE));
  EXPECT_FALSE(CopyCut({"C:\\Dest\\a.tif"}, {}, FALSE));
  EXPECT_FALSE(CopyCut({}, {"C:\\Src\\a.tif"}, FALSE));
  EXPECT_FALSE(CopyCut({"C:\\Dest\\a.tif", "C:\\Dest\\b.tif"}, {"C:\\Src\\a.tif"}, TRUE));
  EXPECT_FALSE(ForCheck({"C:\\Dest\\a.tif"}, {"C:\\Src\\a.tif", "C:\\Src\\b.tif"}, TRUE));
  EXPECT_EQ(before, FolderRows(DefaultFile()));
  EXPECT_EQ((Facts{true, "key a", 1, 7}), FactsOf("C:\\Src\\a.tif"));

  // No full file path: passed over, the walk goes on ("Beam" is one of them).
  ASSERT_TRUE(CopyCut({"", "Dest\\a.tif", "C:\\Dest\\", "Beam", "C:\\..\\a.tif", "C:\\Dest\\.",
                       "C:\\Dest\\.\\Sub\\..\\b.tif"},
                      {"C:\\Src\\a.tif", "C:\\Src\\a.tif", "C:\\Src\\a.tif", "Beam", "C:\\Src\\a.tif",
                       "C:\\Src\\a.tif", "C:\\Src\\..\\Src\\.\\b.tif"},
                      TRUE));
  EXPECT_EQ((Facts{true, "key b", 1, 8}), FactsOf("C:\\Dest\\b.tif"));
  EXPECT_EQ((Facts{true, "", 0, 0}), FactsOf("C:\\Dest\\a.tif"));
  EXPECT_EQ("0:a.tif", Reloaded("C:\\Src"));
  for (const auto& [lID, row] : FolderRows(DefaultFile()))
    EXPECT_EQ(std::string::npos, row.find("\\.")) << "a second spelling of a folder: " << row;
  EXPECT_EQ(-1, FolderIDIn(DefaultFile(), "C:\\Dest\\Sub"));
}

// ---- QDDB_CopyCutDBForCheck ------------------------------------------------------------------

TEST_F(CopyCutTest, TheCheckVariantChangesTheShownFolderInPlaceAndSendsNothing) {
  Files("C:\\Shown", {"s1.tif", "s2.tif"});
  Files("C:\\Other", {"o1.tif"});
  Catalogue("C:\\Other");
  Mark("C:\\Other\\o1.tif", "key o1", 1, 9);
  CItemFolder* pShown = Show("C:\\Shown");
  auto& leaving = RecordLeaving();

  CopyOnDisk("C:\\Other\\o1.tif", "C:\\Shown\\o1.tif");
  ASSERT_TRUE(ForCheck({"C:\\Shown\\o1.tif"}, {"C:\\Other\\o1.tif"}, FALSE));
  EXPECT_EQ(pShown, g_pCurDBManager->m_pCurFolder);
  CItemFile* pCopy = pShown->GetItemFile(CString("o1.tif"), FALSE);
  ASSERT_NE(nullptr, pCopy) << "the copy joins the shown folder";
  EXPECT_EQ(1, pCopy->IsFileUnchecked());
  EXPECT_EQ("key o1", pCopy->GetPropertyInfo(1)->GetProperData().str());

  // A move out of the shown folder: its item leaves the folder the host
  // holds, with no message.
  // The host changes values through the items it shows.
  CItemFile* pS1 = pShown->GetItemFile(CString("s1.tif"), FALSE);
  ASSERT_NE(nullptr, pS1);
  pS1->GetPropertyInfo(1)->SetProperData("key s1");
  pS1->UpdateProperty(FALSE);
  pS1->SetImageWidth(4);
  RenameOnDisk("C:\\Shown\\s1.tif", "C:\\Other\\s1.tif");
  ASSERT_TRUE(ForCheck({"C:\\Other\\s1.tif"}, {"C:\\Shown\\s1.tif"}, TRUE));
  EXPECT_EQ(nullptr, pShown->GetItemFile(CString("s1.tif"), FALSE));
  EXPECT_EQ(FolderLayout(pShown), Reloaded("C:\\Shown"));
  EXPECT_EQ("0:s2.tif 1:o1.tif", FolderLayout(pShown));
  EXPECT_EQ((Facts{true, "key s1", 0, 4}), FactsOf("C:\\Other\\s1.tif"));
  EXPECT_TRUE(leaving.empty());
  EXPECT_EQ(pShown, g_pCurDBManager->m_pCurFolder);
}

// ---- QDDB_CopyCutFilesDB ---------------------------------------------------------------------

TEST_F(CopyCutTest, FilesOfOtherDirectoriesThanTheFirstAreNotLookedUpInIt) {
  Files("C:\\A", {"x.tif"});
  Files("C:\\B", {"x.tif", "y.tif"});
  Files("C:\\Dest", {});
  Catalogue("C:\\A");
  Catalogue("C:\\B");
  Mark("C:\\A\\x.tif", "a's x", 0, 1);
  Mark("C:\\B\\x.tif", "b's x", 0, 2);
  CopyOnDisk("C:\\A\\x.tif", "C:\\Dest\\x.tif");
  CopyOnDisk("C:\\B\\y.tif", "C:\\Dest\\y.tif");
  ASSERT_TRUE(CopyFiles("C:\\Dest", {"C:\\A\\x.tif", "C:\\B\\y.tif", "C:\\B\\x.tif"}, TRUE));
  EXPECT_EQ((Facts{true, "a's x", 0, 1}), FactsOf("C:\\Dest\\x.tif"));
  EXPECT_EQ("", Reloaded("C:\\A"));
  EXPECT_EQ("0:x.tif 1:y.tif", Reloaded("C:\\B")) << "B's files are no sources of this call";
  EXPECT_EQ((Facts{true, "b's x", 0, 2}), FactsOf("C:\\B\\x.tif"));

  // Into the sources' own directory every pair names one path: nothing is
  // taken, nothing leaves.
  ASSERT_TRUE(CopyFiles("C:\\B\\", {"C:\\B\\x.tif", "C:\\B\\y.tif"}, TRUE));
  EXPECT_EQ("0:x.tif 1:y.tif", Reloaded("C:\\B"));
  EXPECT_FALSE(CopyFiles("C:\\Dest", {}, FALSE));
  EXPECT_FALSE(CopyFiles("", {"C:\\B\\x.tif"}, FALSE));
}

// ---- QDDB_CopyCutFoldersDB -------------------------------------------------------------------

TEST_F(CopyCutTest, TheTreeMapsOnlyTheRootAndTheFoldersBeneathIt) {
  Files("C:\\A\\B", {"b.tif"});
  Files("C:\\A\\B\\C\\D", {"d.tif"});
  Files("C:\\A\\BX", {"bx.tif"});
  for (const char* psz : {"C:\\A\\B", "C:\\A\\B\\C\\D", "C:\\A\\BX"}) Catalogue(psz);
  Mark("C:\\A\\B\\C\\D\\d.tif", "key d", 1, 3);
  Mark("C:\\A\\BX\\bx.tif", "key bx", 1, 4);
  fs::create_directories(Host("C:\\X"));
  fs::copy(Host("C:\\A\\B"), Host("C:\\X\\B"), fs::copy_options::recursive);
  fs::create_directories(Host("C:\\X\\BX"));
  CString strParent("C:\\X"), strRoot("C:\\A\\B\\");
  CStringList folders;
  Fill(folders, {"C:\\A\\B", "C:\\A\\B\\C", "C:\\A\\B\\C\\D", "C:\\A\\BX"});
  ASSERT_TRUE(QDDB_CopyCutFoldersDB(strParent, strRoot, folders, FALSE));
  EXPECT_EQ((Facts{true, "key d", 1, 3}), FactsOf("C:\\X\\B\\C\\D\\d.tif"));
  EXPECT_NE(-1, FolderIDIn(DefaultFile(), "C:\\X\\B"));
  EXPECT_EQ(-1, FolderIDIn(DefaultFile(), "C:\\X\\BX")) << "C:\\A\\BX is no folder of the tree C:\\A\\B";
  EXPECT_EQ(-1, FolderIDIn(DefaultFile(), "C:\\X\\BX\\bx.tif"));

  // Refused: into the source tree, of a drive's root, empty arguments.
  struct Refused {
    const char* pszParent;
    const char* pszRoot;
  };
  for (const Refused& r : std::vector<Refused>{{"C:\\A\\B\\C", "C:\\A\\B"},
                                               {"C:\\A\\B", "C:\\A\\B"},
                                               {"C:\\a\\b\\..\\B\\x", "C:\\A\\B"},
                                               {"C:\\X", "C:\\"},
                                               {"C:\\X", "C:"},
                                               {"", "C:\\A\\B"},
                                               {"C:\\X", ""}}) {
    CString strP(r.pszParent), strR(r.pszRoot);
    CStringList list;
    Fill(list, {"C:\\A\\B"});
    EXPECT_FALSE(QDDB_CopyCutFoldersDB(strP, strR, list, FALSE)) << r.pszParent << " / " << r.pszRoot;
  }
  CStringList empty;
  EXPECT_FALSE(QDDB_CopyCutFoldersDB(strParent, strRoot, empty, FALSE));
}

// A folder copied whole into a new place keeps its order and stacks.
TEST_F(CopyCutTest, AFolderCopiedWholeKeepsItsOrderAndStacks) {
  UsersOwnOrder("C:\\Tree");
  const std::string layout = Reloaded("C:\\Tree");
  ASSERT_EQ("0:z.tif 1:a.tif 2:b.tif 3:p0.tif+p1.tif", layout);
  fs::create_directories(Host("C:\\Copy"));
  fs::copy(Host("C:\\Tree"), Host("C:\\Copy\\Tree"), fs::copy_options::recursive);
  CString strParent("C:\\Copy"), strRoot("C:\\Tree");
  CStringList folders;
  Fill(folders, {"C:\\Tree"});
  ASSERT_TRUE(QDDB_CopyCutFoldersDB(strParent, strRoot, folders, FALSE));
  EXPECT_EQ(layout, Reloaded("C:\\Copy\\Tree"));
  EXPECT_EQ(1, FactsOf("C:\\Copy\\Tree\\b.tif").lUnchecked);
}

// Several stacks of one copy are made in one change of the order: each still
// stands where the copy of its first page stood, in its source's page order,
// between the same entries as in the source.
TEST_F(CopyCutTest, SeveralStacksOfOneCopyEachStandWhereTheirSourceStood) {
  Files("C:\\Two", {"a.tif", "b.tif", "c.tif", "d.tif", "e.tif", "f.tif", "g.tif", "h.tif", "i.tif"});
  CItemFolder* pFolder = Show("C:\\Two");
  for (const std::vector<const char*>& stack : {std::vector<const char*>{"c.tif", "b.tif"},
                                                std::vector<const char*>{"h.tif", "g.tif", "f.tif"}}) {
    CPtrList list(10);
    for (const char* pszName : stack) list.AddTail(pFolder->GetItemFile(CString(pszName), FALSE));
    ASSERT_NE(nullptr, pFolder->StackFile(&list));
  }
  ASSERT_TRUE(pFolder->MoveItemToIndex(pFolder->GetItemFile(CString("i.tif"), FALSE), 0, FALSE));
  const std::string layout = Reloaded("C:\\Two");
  ASSERT_EQ("0:i.tif 1:a.tif 2:b.tif+c.tif 3:d.tif 4:e.tif 5:f.tif+g.tif+h.tif", layout);
  fs::create_directories(Host("C:\\Copy"));
  fs::copy(Host("C:\\Two"), Host("C:\\Copy\\Two"), fs::copy_options::recursive);
  CString strParent("C:\\Copy"), strRoot("C:\\Two");
  CStringList folders;
  Fill(folders, {"C:\\Two"});
  ASSERT_TRUE(QDDB_CopyCutFoldersDB(strParent, strRoot, folders, FALSE));
  EXPECT_EQ(layout, Reloaded("C:\\Copy\\Two"));
}

// ---- Read-only catalogues and faults ------------------------------------------------------------

TEST_F(CopyCutTest, AReadOnlyDestinationRefusesBeforeAnyCopyAndNoSourceLeaves) {
  Files("C:\\Src", {"a.tif"});
  Files("C:\\Ro", {"a.tif"});
  ASSERT_TRUE(CopyFile(Template(), "C:\\Ro\\QD70.mdb", FALSE));
  Catalogue("C:\\Src");
  Catalogue("C:\\Ro");
  Mark("C:\\Src\\a.tif", "key a", 1, 3);
  RemoveAllDBManagers();
  g_pCurDBManager = NULL;
  if (!MakeReadOnlyDir("C:\\Ro")) GTEST_SKIP() << "this machine cannot make a directory read-only";
  ASSERT_TRUE(GetDBManagerByPath("C:\\Ro", FALSE)->m_bReadOnly);
  auto& leaving = RecordLeaving();
  qd::testsupport::ExpectReadOnlyThrow([&] { CopyCut({"C:\\Ro\\a.tif"}, {"C:\\Src\\a.tif"}, TRUE); });
  EXPECT_TRUE(leaving.empty());
  EXPECT_EQ("0:a.tif", Reloaded("C:\\Src"));
  EXPECT_EQ((Facts{true, "", 0, 0}), FactsOf("C:\\Ro\\a.tif"));
  for (const char* psz : {"C:\\Src", "C:\\Ro"}) EXPECT_EQ(0, LiveFolders(psz)) << psz;
}

TEST_F(CopyCutTest, AReadOnlySourceOfAMoveKeepsItsEntriesAndTheCopiesTheirData) {
  Files("C:\\Ro", {"r.tif"});
  Files("C:\\Dest", {});
  ASSERT_TRUE(CopyFile(Template(), "C:\\Ro\\QD70.mdb", FALSE));
  Catalogue("C:\\Ro");
  Mark("C:\\Ro\\r.tif", "key r", 1, 6);
  CopyOnDisk("C:\\Ro\\r.tif", "C:\\Dest\\r.tif");
  RemoveAllDBManagers();
  g_pCurDBManager = NULL;
  if (!MakeReadOnlyDir("C:\\Ro")) GTEST_SKIP() << "this machine cannot make a directory read-only";
  auto& leaving = RecordLeaving();
  qd::testsupport::ExpectReadOnlyThrow([&] { CopyCut({"C:\\Dest\\r.tif"}, {"C:\\Ro\\r.tif"}, TRUE); });
  EXPECT_TRUE(leaving.empty()) << "the host is not told of sources that stay";
  EXPECT_EQ((Facts{true, "key r", 1, 6}), FactsOf("C:\\Dest\\r.tif"));
  EXPECT_EQ("0:r.tif", Reloaded("C:\\Ro"));
  for (const char* psz : {"C:\\Dest", "C:\\Ro"}) EXPECT_EQ(0, LiveFolders(psz)) << psz;
}

// The engine fails writes in the middle of a copy into the shown folder:
// nothing leaks (the sanitizer run), and the folder the host holds stays as
// its catalogue has it.
TEST_F(CopyCutTest, AnEngineFaultMidCopyLeavesTheShownFolderValid) {
  Files("C:\\Src", {"a.tif", "b.tif", "c.tif"});
  Files("C:\\Shown", {"old.tif"});
  Catalogue("C:\\Src");
  for (const char* psz : {"a.tif", "b.tif", "c.tif"}) {
    Mark(CString("C:\\Src\\") + psz, psz, 1, 2);
    CopyOnDisk(CString("C:\\Src\\") + psz, CString("C:\\Shown\\") + psz);
  }
  CItemFolder* pShown = Show("C:\\Shown");
  int nFired = 0;
  {
    qd::testsupport::EngineWriteFault fault(EIO, 3);
    try {
      ForCheck({"C:\\Shown\\a.tif", "C:\\Shown\\b.tif", "C:\\Shown\\c.tif"},
               {"C:\\Src\\a.tif", "C:\\Src\\b.tif", "C:\\Src\\c.tif"}, TRUE);
    } catch (CException* e) {
      e->Delete();
    }
    nFired = fault.Fired();
  }
  EXPECT_GT(nFired, 0) << "the fault never happened";
  EXPECT_EQ(pShown, g_pCurDBManager->m_pCurFolder);
  EXPECT_EQ(Reloaded("C:\\Shown"), FolderLayout(pShown));
  // Every source that left has a copy holding its data.
  const std::string src = Reloaded("C:\\Src");
  for (const char* psz : {"a.tif", "b.tif", "c.tif"}) {
    if (src.find(psz) == std::string::npos) {
      EXPECT_EQ((Facts{true, psz, 1, 2}), FactsOf(CString("C:\\Shown\\") + psz)) << psz;
    }
  }
  EXPECT_EQ(0, LiveFolders("C:\\Src"));
}

}  // namespace
}  // namespace qd::test
