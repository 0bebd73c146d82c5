// Wrapper catalogue packages end to end: QDDB_Create75WrapperDB writes the
// package catalogue, the test lays the package files as a host does, and
// QDDB_RestoreWrapper unpacks them into a catalogued folder, the scripted
// driver answering the overwrite questions.
#include "backup/Wrapper.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/CatalogueTestFixture.h"
#include "catalogue/QDDB.h"
#include "items/ItemFile.h"
#include "items/ItemFolder.h"
#include "items/PropertyInfo.h"
#include "platform/imgo/testkit/ImgoFixtures.h"
#include "platform/qdcommon/QDCommon.h"
#include "platform/win32/Module.h"
#include "testsupport/FolderLayout.h"
#include "testsupport/HostWindow.h"
#include "testsupport/RawDatabase.h"

namespace qd::test {
namespace {

namespace kit = qd::imgo::testkit;

// Takes packages through a round trip: sources are written, catalogued and given keywords, Pack
// exports and lays them out, Relabel or direct edits alter the package, and Restore unpacks it
// into a destination. WrapperTest's helpers open and free their own folder or database, so what
// one step passes to the next lies on disk. Order matters: a file must exist before SetKey can
// find its item, Relabel works on rows that Pack wrote, and answers to overwrite questions are
// queued before Restore runs. The checks then compare file contents, keywords, side files, folder
// order and the recorded messages.
struct PackEntry {
  const char* pszSource;   // Windows path
  const char* pszPackage;  // name in the package
};

class WrapperTest : public CatalogueTest {
 protected:
  // A grey TIFF of nPages pages.
  void Tif(const CString& strPath, int nPages = 1) {
    MakeDir(_GetPathName(strPath));
    std::vector<kit::TiffPage> pages;
    for (int i = 0; i < nPages; ++i) {
      kit::TiffPage page;
      page.w = 24;
      page.h = 16;
      // One byte per pixel, with a shade for each page: page 0 is filled with 40, page 1 with 90
      // and page 3 with 190. The cast wraps above 255, so a sixth page (290) would hold 34.
      page.rows.assign(24 * 16, (uint8_t)(40 + 50 * i));
      pages.push_back(page);
    }
    ASSERT_TRUE(kit::WriteTiff(Host(strPath), pages)) << strPath.GetString();
  }
  // Opens the folder and frees it at once, because the tests want only the call's effect on the
  // catalogue. A failed ASSERT here ends the helper, not the test that called it.
  void Catalogue(const CString& strDir) {
    CString strPath = strDir;
    CItemFolder* pFolder = NULL;
    ASSERT_TRUE(QDDB_CreateFolder(strPath, pFolder, TRUE, TRUE));
    ASSERT_NE(nullptr, pFolder);
    QDDB_FreeFolder(pFolder);
  }
  // Keyword 1 of a file through its item, as a host sets it; "" when the
  // file has no item or no value.
  void SetKey(const CString& strFile, const char* pszKey) {
    CString strDir = _GetPathName(strFile);
    CItemFolder* pFolder = NULL;
    ASSERT_TRUE(QDDB_CreateFolder(strDir, pFolder, TRUE, TRUE));
    CItemFile* pItem = pFolder->GetItemFile(_GetNoPathName(strFile), FALSE);
    ASSERT_NE(nullptr, pItem) << strFile.GetString();
    // The new value reaches the catalogue through UpdateProperty. Both calls come before
    // QDDB_FreeFolder, since the item was obtained from that folder.
    pItem->GetPropertyInfo(1)->SetProperData(pszKey);
    pItem->UpdateProperty(FALSE);
    QDDB_FreeFolder(pFolder);
  }
  // A folder that cannot be opened reads as "<no folder>" and a file without an item as "<no
  // item>". A test that expects "" therefore also proves that the item exists and that its keyword
  // 1 is empty.
  std::string Key(const CString& strFile) {
    CString strDir = _GetPathName(strFile);
    CItemFolder* pFolder = NULL;
    if (!QDDB_CreateFolder(strDir, pFolder, TRUE, TRUE) || pFolder == NULL) return "<no folder>";
    CItemFile* pItem = pFolder->GetItemFile(_GetNoPathName(strFile), FALSE);
    // The text is copied into a std::string before the folder is freed, so the result does not
    // depend on the item's lifetime.
    std::string strKey = pItem == NULL ? "<no item>" : pItem->GetPropertyInfo(1)->GetProperData().str();
    QDDB_FreeFolder(pFolder);
    return strKey;
  }
  // The annotation path the catalogue keeps for a file.
  CString SidePath(const CString& strFile, int nKind) {
    CString strPath = strFile, strAno, strOcr, strWav;
    QDDB_GetAnnoWavFilePath(strPath, strAno, strOcr, strWav);
    return nKind == 0 ? strAno : nKind == 1 ? strOcr : strWav;
  }

  // The host's part of a package: the catalogue through the export, then
  // each file laid beside it under its package name.
  BOOL Pack(const CString& strPackage, const std::vector<PackEntry>& entries, bool bLayFiles = true) {
    MakeDir(strPackage);
    // The list holds bare pointers, so the records are owned here and outlive the export. Each is
    // allocated on its own, which keeps its address fixed while the vector grows.
    std::vector<std::unique_ptr<QDWrapperRecord>> records;
    CPtrList list(10);
    for (const PackEntry& e : entries) {
      // The target carries a made-up X: drive. The rows read back hold only the name after it, so
      // "X:\p1.tif" is stored as "p1.tif".
      records.push_back(std::make_unique<QDWrapperRecord>(QDWrapperRecord{e.pszSource, CString("X:\\") + e.pszPackage}));
      list.AddTail(records.back().get());
    }
    CString strFile = strPackage + "\\QD75Wrapper.mdb";
    const BOOL bOk = QDDB_Create75WrapperDB(strFile, &list);
    EXPECT_EQ((INT_PTR)entries.size(), list.GetCount()) << "the caller's list is untouched";
    // Copy results are not checked: an entry with a missing source simply lays no file. With
    // bLayFiles false the package consists of its catalogue alone.
    if (bLayFiles)
      for (const PackEntry& e : entries) CopyFile(e.pszSource, strPackage + "\\" + e.pszPackage, FALSE);
    return bOk;
  }
  // The rows of the package's folder 1: "file_name|backup_label|key" in file order.
  std::vector<std::string> PackageRows(const CString& strPackage) {
    qd::testsupport::RawDatabase db(Host(strPackage + "\\QD75Wrapper.mdb"));
    std::vector<std::string> rows;
    sqlite3_stmt* pStmt = nullptr;
    EXPECT_EQ(SQLITE_OK,
              sqlite3_prepare_v2(db.Handle(),
                                 "SELECT f.file_name, f.backup_label, ifnull((SELECT keyword_data FROM property_info p "
                                 "WHERE p.file_id = f.file_id AND p.keyword_id = 1), '') FROM file_info f "
                                 "WHERE f.folder_id = 1 ORDER BY f.file_id",
                                 -1, &pStmt, nullptr));
    // A failed prepare leaves pStmt null. The loop is then skipped, finalize accepts the null, and
    // the caller compares against an empty list.
    while (pStmt != nullptr && sqlite3_step(pStmt) == SQLITE_ROW) {
      std::string row;
      for (int c = 0; c < 3; ++c) {
        const unsigned char* p = sqlite3_column_text(pStmt, c);
        row += (c ? "|" : "") + std::string(p ? reinterpret_cast<const char*>(p) : "");
      }
      rows.push_back(row);
    }
    sqlite3_finalize(pStmt);
    return rows;
  }
  // Labels written straight into the package catalogue's rows, as a
  // crafted package carries them: file_name -> label.
  void Relabel(const CString& strPackage, const std::string& strName, const std::string& strLabel) {
    qd::testsupport::RawDatabase db(Host(strPackage + "\\QD75Wrapper.mdb"));
    sqlite3_stmt* pStmt = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_prepare_v2(db.Handle(), "UPDATE file_info SET backup_label = ?1 WHERE file_name = ?2",
                                            -1, &pStmt, nullptr));
    sqlite3_bind_text(pStmt, 1, strLabel.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(pStmt, 2, strName.c_str(), -1, SQLITE_TRANSIENT);
    EXPECT_EQ(SQLITE_DONE, sqlite3_step(pStmt));
    sqlite3_finalize(pStmt);
  }
  BOOL Restore(const CString& strPackage, const CString& strDest) {
    CString a = strPackage, b = strDest;
    return QDDB_RestoreWrapper(a, b);
  }
  // Gives the format and the image count as ImageMagick reports them, such as "TIFF 2" for a
  // two-page TIFF. The tool prints one line per image, so only the first is kept. A file it cannot
  // read gives "", because its error output is dropped.
  std::string Identify(const CString& strFile) {
    std::string strCmd = "identify -format '%m %n\\n' '" + Host(strFile) + "' 2>/dev/null | head -1";
    FILE* p = popen(strCmd.c_str(), "r");
    char sz[128] = {0};
    if (p != nullptr) {
      if (fgets(sz, sizeof(sz), p) == nullptr) sz[0] = 0;
      pclose(p);
    }
    std::string s = sz;
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
  }
  bool WrapperTempLeft() {
    char sz[520] = {0};
    // GetTempPath ends its result with a backslash, so the name can be appended directly.
    GetTempPath(sizeof(sz), sz);
    return _IsFileExist(CString(sz) + "WrapperTemp", 1);
  }
};

// The last entry differs from the first only in case, P1.TIF against p1.tif, and still counts as a
// repeat. Leaving out two of the five entries does not make the export fail: Pack returns TRUE
// with three rows.
TEST_F(WrapperTest, PackageRowsCarryPackageNamesOneMarkAndTheSourcesData) {
  Tif("C:\\Scans\\scan.tif");
  Write("C:\\Scans\\note.txt", "text");
  Tif("C:\\Other\\scan.tif", 2);  // another file of the same name
  Catalogue("C:\\Scans");
  Catalogue("C:\\Other");
  // The two files named scan.tif get different keywords, so a lookup by bare file name, without
  // the directory, would show up as a wrong third field.
  SetKey("C:\\Scans\\scan.tif", "first");
  SetKey("C:\\Other\\scan.tif", "second");
  SetKey("C:\\Scans\\note.txt", "memo");
  ASSERT_TRUE(Pack("C:\\Pkg", {{"C:\\Scans\\scan.tif", "p1.tif"},
                               {"C:\\Other\\scan.tif", "p2.tif"},
                               {"C:\\Scans\\note.txt", "n.txt"},
                               {"C:\\Scans\\missing.tif", "m.tif"},
                               {"C:\\Scans\\note.txt", "P1.TIF"}}));
  EXPECT_EQ((std::vector<std::string>{"p1.tif|$$scan.tif$$|first", "p2.tif|$$scan.tif$$|second",
                                      "n.txt|$$note.txt$$|memo"}),
            PackageRows("C:\\Pkg"))
      << "each source keeps its own data; a missing source and a repeated package name are left out";
  EXPECT_FALSE(WrapperTempLeft());
}

TEST_F(WrapperTest, PackageRowsFollowTheListOrder) {
  // Twelve sources listed against the order of their names: the package's
  // display order is the list's, whatever the names or the count.
  std::vector<std::string> sources, packageNames;
  // Sources run from s11.txt down to s0.txt while package names run up, so s11.txt becomes p0.txt
  // and s0.txt becomes p11.txt. With twelve files a text sort also goes wrong on the package
  // names, as "p10.txt" sorts before "p2.txt".
  for (int i = 11; i >= 0; --i) {
    sources.push_back("C:\\Many\\s" + std::to_string(i) + ".txt");
    packageNames.push_back("p" + std::to_string(11 - i) + ".txt");
    Write(sources.back().c_str(), "file " + std::to_string(i));
  }
  Catalogue("C:\\Many");
  std::vector<PackEntry> entries;
  // The entries keep c_str pointers, so they are built only once both vectors are complete. A
  // later push_back could move the strings and leave the pointers dangling.
  for (size_t i = 0; i < sources.size(); ++i) entries.push_back({sources[i].c_str(), packageNames[i].c_str()});
  ASSERT_TRUE(Pack("C:\\Pkg", entries, false));
  qd::testsupport::RawDatabase db(Host("C:\\Pkg\\QD75Wrapper.mdb"));
  std::string strExpected;
  for (size_t i = 0; i < sources.size(); ++i)
    strExpected += (i ? "," : "") + packageNames[i] + "|$$" + _GetNoPathName(sources[i].c_str()).str() + "$$";
  // The inner SELECT sorts by current_index before the names are joined, so the text shows the
  // display order and not the order in which rows were inserted.
  EXPECT_EQ(strExpected, db.Text("SELECT group_concat(file_name || '|' || backup_label, ',') FROM (SELECT * FROM "
                                 "file_info WHERE folder_id = 1 ORDER BY current_index)"));
}

TEST_F(WrapperTest, CreateRefusesEmptyInputAndKeepsAnExistingCatalogue) {
  CPtrList empty(10);
  CString strFile = "C:\\Pkg\\QD75Wrapper.mdb", strNone;
  MakeDir("C:\\Pkg");
  EXPECT_FALSE(QDDB_Create75WrapperDB(strFile, &empty));
  EXPECT_FALSE(QDDB_Create75WrapperDB(strFile, NULL));
  EXPECT_FALSE(Exists(strFile)) << "no file for an empty list";
  Write("C:\\Src\\a.txt", "a");
  Catalogue("C:\\Src");
  // This target has no directory part at all, unlike those Pack builds, and is stored as a.txt
  // just the same.
  QDWrapperRecord record{"C:\\Src\\a.txt", "a.txt"};
  CPtrList one(10);
  one.AddTail(&record);
  // An empty catalogue path is refused even though the list itself is usable.
  EXPECT_FALSE(QDDB_Create75WrapperDB(strNone, &one));

  // The marker folder row shows whether the export opens the catalogue it finds or starts a new
  // one: the row must survive beside the added file row.
  MakeCatalogueWithFolder(strFile, "C:\\Marker");
  ASSERT_TRUE(QDDB_Create75WrapperDB(strFile, &one));
  qd::testsupport::RawDatabase db(Host(strFile));
  EXPECT_EQ(1, db.Int("SELECT count(*) FROM folder_info WHERE path_name = 'C:\\Marker'")) << "used unchanged";
  EXPECT_EQ(1, db.Int("SELECT count(*) FROM file_info WHERE file_name = 'a.txt' AND backup_label = '$$a.txt$$'"));
}

// Both directories hold an a.txt and a window is showing C:\Shown. If the export took an item from
// the shown folder by name alone, x.txt would carry "wrong" instead of "right".
TEST_F(WrapperTest, TheHostsFolderOfAnotherDirectoryLendsNothing) {
  Write("C:\\Shown\\a.txt", "shown");
  Write("C:\\Src\\a.txt", "source");
  Catalogue("C:\\Src");
  SetKey("C:\\Shown\\a.txt", "wrong");
  SetKey("C:\\Src\\a.txt", "right");
  HostWindow wnd;
  CString strShown = "C:\\Shown";
  CItemFolder* pShown = NULL;
  ASSERT_TRUE(QDDB_GetFolderInfo(strShown, pShown, &wnd, FALSE));
  QDDB_ExitThumbnailThread();
  ASSERT_TRUE(Pack("C:\\Pkg", {{"C:\\Src\\a.txt", "x.txt"}, {"C:\\Shown\\a.txt", "y.txt"}}));
  EXPECT_EQ((std::vector<std::string>{"x.txt|$$a.txt$$|right", "y.txt|$$a.txt$$|wrong"}), PackageRows("C:\\Pkg"));
}

TEST_F(WrapperTest, RestoreCopiesConvertsAndTakesOverTheData) {
  Tif("C:\\Scans\\x.tif");
  Tif("C:\\Scans\\y.tif");
  Tif("C:\\Scans\\z.tif");
  Catalogue("C:\\Scans");
  SetKey("C:\\Scans\\x.tif", "kx");
  SetKey("C:\\Scans\\y.tif", "ky");
  SetKey("C:\\Scans\\z.tif", "kz");
  ASSERT_TRUE(Pack("C:\\Pkg", {{"C:\\Scans\\x.tif", "x.tif"}, {"C:\\Scans\\y.tif", "y.tif"}, {"C:\\Scans\\z.tif", "z.tif"}}));
  // The extension of the label is compared with that of the package file. x.TIF against x.tif
  // means a plain copy, while y.jpg against y.tif means a conversion.
  Relabel("C:\\Pkg", "x.tif", "$$x.TIF$$");
  Relabel("C:\\Pkg", "y.tif", "$$y.jpg$$");
  // One "$$" is taken off each end and no more, so this label becomes a.tif$$$$b.tif, which is a
  // valid file name.
  Relabel("C:\\Pkg", "z.tif", "$$a.tif$$$$b.tif$$");
  // The catalogue's bytes are kept for a comparison after the restore, which shows that reading a
  // package does not write to it.
  const std::string strCatalogue = Read("C:\\Pkg\\QD75Wrapper.mdb");
  MakeDir("C:\\Dest");
  ASSERT_TRUE(Restore("C:\\Pkg", "C:\\Dest"));
  EXPECT_EQ(Read("C:\\Pkg\\x.tif"), Read("C:\\Dest\\x.TIF")) << "equal extensions ignoring case: a copy";
  EXPECT_EQ("JPEG 1", Identify("C:\\Dest\\y.jpg"));
  EXPECT_TRUE(Exists("C:\\Dest\\a.tif$$$$b.tif")) << "two marks keep the inner dollar signs";
  EXPECT_EQ("kx", Key("C:\\Dest\\x.TIF"));
  EXPECT_EQ("ky", Key("C:\\Dest\\y.jpg"));
  EXPECT_EQ("kz", Key("C:\\Dest\\a.tif$$$$b.tif"));
  EXPECT_EQ(strCatalogue, Read("C:\\Pkg\\QD75Wrapper.mdb"));
  EXPECT_EQ((std::vector<std::string>{"QD75Wrapper.mdb", "x.tif", "y.tif", "z.tif"}), List("C:\\Pkg"))
      << "the package is left as it was";
  EXPECT_TRUE(m_driver.Messages().empty()) << "no question without an existing target";
}

TEST_F(WrapperTest, QDSaveConvertsEveryFormatItWritesAndNothingElse) {
  Tif("C:\\In\\two.tif", 2);
  HMODULE h = LoadLibrary("QDSave.dll");
  ASSERT_NE(nullptr, h);
  // The cast from GetProcAddress is not checked by the compiler, so this signature has to be kept
  // in step with the function QDSave.dll exports.
  typedef BOOL (*SaveAs)(void*, int, char*, int, int, int);
  SaveAs pfn = reinterpret_cast<SaveAs>(GetProcAddress(h, "QDSAVE_SaveAs"));
  ASSERT_NE(nullptr, pfn);
  struct Case {
    const char* pszExt;
    const char* pszIdentify;  // "" when nothing may be written
  } cases[] = {{".tif", "TIFF 2"}, {".png", "PNG 1"}, {".jpg", "JPEG 1"}, {".bmp", "BMP3 1"},
               {".pdf", "PDF 2"},  {".gif", ""},      {".txt", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszExt);
    // The block starts with the source path and is otherwise zero, so the conversion is asked for
    // with nothing but the path filled in.
    std::vector<char> block(1304, 0);
    strcpy(block.data(), "C:\\In\\two.tif");
    char szDest[520] = {0};
    const CString strDest = CString("C:\\Out\\two") + c.pszExt;
    MakeDir("C:\\Out");
    strcpy(szDest, strDest);
    const BOOL bOk = pfn(block.data(), ExtToFormat(c.pszExt), szDest, 15, 1, -1);
    EXPECT_EQ(*c.pszIdentify != 0, bOk != FALSE);
    if (std::string(c.pszExt) == ".pdf") {
      // A page object per image page ("/Type /Pages" is the page tree).
      const std::string strPdf = Read(strDest);
      int nPages = 0;
      // "/Type /Page" is also the beginning of "/Type /Pages", so each hit is compared over 12
      // characters and the page tree is not counted. For two pages there are three hits, of which
      // two count.
      for (size_t at = strPdf.find("/Type /Page"); at != std::string::npos; at = strPdf.find("/Type /Page", at + 1))
        if (strPdf.compare(at, 12, "/Type /Pages") != 0) ++nPages;
      EXPECT_EQ(0u, strPdf.rfind("%PDF-", 0));
      EXPECT_EQ(2, nPages);
    } else if (*c.pszIdentify) {
      EXPECT_EQ(c.pszIdentify, Identify(strDest));
    } else {
      EXPECT_FALSE(Exists(strDest));
    }
  }
  // A damaged picture, a directory and a missing source: nothing written,
  // an old destination kept.
  Write("C:\\In\\bad.tif", "II*\0garbage");
  MakeDir("C:\\In\\dir.tif");
  Write("C:\\Out\\keep.jpg", "old");
  // All three sources aim at the same existing keep.jpg. Its text is checked after each failure,
  // so a destination emptied before the source was read would be noticed.
  for (const char* pszSource : {"C:\\In\\bad.tif", "C:\\In\\dir.tif", "C:\\In\\gone.tif"}) {
    SCOPED_TRACE(pszSource);
    std::vector<char> block(1304, 0);
    strcpy(block.data(), pszSource);
    char szDest[520] = "C:\\Out\\keep.jpg";
    EXPECT_FALSE(pfn(block.data(), ExtToFormat(".jpg"), szDest, 15, 1, -1));
    EXPECT_EQ("old", Read("C:\\Out\\keep.jpg"));
  }
  EXPECT_EQ((std::vector<std::string>{"keep.jpg", "two.bmp", "two.jpg", "two.pdf", "two.png", "two.tif"}),
            List("C:\\Out"))
      << "no work file left beside the destinations";
  FreeLibrary(h);
}

TEST_F(WrapperTest, DecliningAQuestionSkipsThatFileWithItsSideFiles) {
  Write("C:\\Src\\a.txt", "new a");
  Write("C:\\Src\\b.txt", "new b");
  Catalogue("C:\\Src");
  SetKey("C:\\Src\\a.txt", "ka");
  SetKey("C:\\Src\\b.txt", "kb");
  ASSERT_TRUE(Pack("C:\\Pkg", {{"C:\\Src\\a.txt", "a.txt"}, {"C:\\Src\\b.txt", "b.txt"}}));
  // Side files belong to a package file by base name: a.ano goes with a.txt, b.ano and b.wav with
  // b.txt.
  Write("C:\\Pkg\\a.ano", "anno a");
  Write("C:\\Pkg\\b.ano", "anno b");
  Write("C:\\Pkg\\b.wav", "voice b");
  Write("C:\\Dest\\a.txt", "old a");
  Write("C:\\Dest\\b.txt", "old b");
  Catalogue("C:\\Dest");
  // Answers are used up in the order the questions come, which is the package order: No for a.txt,
  // then Yes for b.txt.
  m_driver.QueueMessageAnswer("IDS_ERR_FILEEXIST", IDNO);
  m_driver.QueueMessageAnswer("IDS_ERR_FILEEXIST", IDYES);
  ASSERT_TRUE(Restore("C:\\Pkg", "C:\\Dest"));
  EXPECT_EQ("old a", Read("C:\\Dest\\a.txt"));
  EXPECT_EQ("new b", Read("C:\\Dest\\b.txt"));
  // The empty keyword shows that declining keeps the catalogue data out as well as the file. "ka"
  // here would mean the old file had been given the new file's data.
  EXPECT_EQ("", Key("C:\\Dest\\a.txt"));
  EXPECT_EQ("kb", Key("C:\\Dest\\b.txt"));
  EXPECT_FALSE(Exists(SidePath("C:\\Dest\\a.txt", 0)));
  EXPECT_EQ("anno b", Read(SidePath("C:\\Dest\\b.txt", 0)));
  EXPECT_EQ("voice b", Read(SidePath("C:\\Dest\\b.txt", 2)));
  const auto boxes = m_driver.Messages();
  ASSERT_EQ(2u, boxes.size());
  EXPECT_EQ("a.txt already exists. Do you want to replace it?", boxes[0].strText.str());
  EXPECT_EQ("Note", boxes[0].strCaption.str());
  // MB_DEFBUTTON2 makes No the default, so pressing Enter without reading does not replace a file.
  EXPECT_EQ(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, boxes[0].uType);
}

TEST_F(WrapperTest, RestoredFilesFollowThePackageOrderAndReplacedOnesKeepTheirPlaces) {
  // Twelve files packed against the order of their names, one of which
  // replaces a file the destination shows between two others.
  std::vector<std::string> sources;
  for (int i = 11; i >= 0; --i) {
    sources.push_back("C:\\Src\\r" + std::to_string(i) + ".txt");
    Write(sources.back().c_str(), "new " + std::to_string(i));
  }
  Catalogue("C:\\Src");
  std::vector<std::string> names;
  std::vector<PackEntry> entries;
  for (const std::string& strSource : sources) names.push_back(_GetNoPathName(strSource.c_str()).str());
  for (size_t i = 0; i < sources.size(); ++i) entries.push_back({sources[i].c_str(), names[i].c_str()});
  ASSERT_TRUE(Pack("C:\\Pkg", entries));
  Write("C:\\Dest\\a.txt", "a");
  Write("C:\\Dest\\r5.txt", "old 5");
  Write("C:\\Dest\\z.txt", "z");
  Catalogue("C:\\Dest");
  // One answer is enough, because r5.txt is the only one of the twelve names already in the
  // destination.
  m_driver.QueueMessageAnswer("IDS_ERR_FILEEXIST", IDYES);
  ASSERT_TRUE(Restore("C:\\Pkg", "C:\\Dest"));
  EXPECT_EQ("new 5", Read("C:\\Dest\\r5.txt"));
  // The existing three keep their places and the other eleven follow in package order: a, r5, z,
  // r11, r10 and so on down to r6, then r4 to r0.
  std::string strExpected = "a.txt,r5.txt,z.txt";
  for (const std::string& strName : names)
    if (strName != "r5.txt") strExpected += "," + strName;
  std::string strShown;
  WithFolder("C:\\Dest", [&](CItemFolder* pFolder) {
    for (long i = 0; i < pFolder->GetFileCount(); ++i)
      if (CItemFile* pItem = pFolder->GetItemFile(i)) strShown += (strShown.empty() ? "" : ",") + pItem->GetFileName().str();
  }, FALSE);
  EXPECT_EQ(strExpected, strShown) << "the destination's order as a host shows it";
}

TEST_F(WrapperTest, PageSideFilesPassAMissingAnnotationPageAndStopOcrAtTheGap) {
  Tif("C:\\Src\\scan.tif", 4);
  Catalogue("C:\\Src");
  ASSERT_TRUE(Pack("C:\\Pkg", {{"C:\\Src\\scan.tif", "scan.tif"}}));
  // Page 0 has no number in its side file's name and page k has "-k". Page 2 is left out of both
  // kinds. Each file contains its own name, so a read shows which package file was copied.
  for (const char* psz : {"scan.ano", "scan-1.ano", "scan-3.ano", "scan.ifo", "scan-1.ifo", "scan-3.ifo"})
    Write(CString("C:\\Pkg\\") + psz, psz);
  MakeDir("C:\\Dest");
  ASSERT_TRUE(Restore("C:\\Pkg", "C:\\Dest"));
  const CString strAno = SidePath("C:\\Dest\\scan.tif", 0), strOcr = SidePath("C:\\Dest\\scan.tif", 1);
  // Builds the path of page k by putting "-k" before the extension, the same pattern as the names
  // in the package.
  auto page = [](const CString& s, int k) {
    CString p;
    p.Format("%s-%d.%s", (LPCTSTR)_GetNoExtName(s), k, (LPCTSTR)_GetExtName(s));
    return p;
  };
  EXPECT_EQ("scan.ano", Read(strAno));
  EXPECT_EQ("scan-1.ano", Read(page(strAno, 1)));
  EXPECT_FALSE(Exists(page(strAno, 2)));
  EXPECT_EQ("scan-3.ano", Read(page(strAno, 3))) << "a missing annotation page is passed over";
  EXPECT_EQ("scan.ifo", Read(strOcr));
  EXPECT_EQ("scan-1.ifo", Read(page(strOcr, 1)));
  EXPECT_FALSE(Exists(page(strOcr, 3))) << "OCR pages stop at the first gap";
}

TEST_F(WrapperTest, AStacksMembersAreRestoredAsAStackInOrder) {
  Write("C:\\Src\\p0.txt", "0");
  Write("C:\\Src\\p1.txt", "1");
  Write("C:\\Src\\p2.txt", "2");
  // Package names start with q and source names with p. Restored files take the names from their
  // labels, so the q names do not appear in the destination.
  ASSERT_TRUE(Pack("C:\\Pkg", {{"C:\\Src\\p0.txt", "q0.txt"}, {"C:\\Src\\p1.txt", "q1.txt"}, {"C:\\Src\\p2.txt", "q2.txt"}}));
  // The package's own folder stacks its files (as a host stacked them).
  std::string strPackageLayout;
  {
    // The manager lives in its own block, so it is gone before the restore opens the same package
    // catalogue.
    CDBManager manager("C:\\Pkg\\QD75Wrapper.mdb", NULL);
    CItemFolder* pFolder = NULL;
    manager.GetFolderInfoEx("C:\\Pkg", pFolder, TRUE, TRUE, 0, TRUE);
    ASSERT_NE(nullptr, pFolder);
    CPtrList list(10);
    for (const char* psz : {"q2.txt", "q0.txt", "q1.txt"}) list.AddTail(pFolder->GetItemFile(CString(psz), FALSE));
    ASSERT_NE(nullptr, pFolder->StackFile(&list));
    strPackageLayout = FolderLayout(pFolder);
    QDDB_FreeFolder(pFolder);
  }
  // A single stack of three six-letter names takes 22 characters whatever the order: 2 for "0:",
  // 18 for the names and 2 for the plus signs. Another length means that the files did not form
  // one stack.
  ASSERT_EQ(22u, strPackageLayout.size()) << strPackageLayout;
  ASSERT_NE("0:q0.txt+q1.txt+q2.txt", strPackageLayout) << "a stack order that differs from the names' order";
  MakeDir("C:\\Dest");
  ASSERT_TRUE(Restore("C:\\Pkg", "C:\\Dest"));
  CString strDest = "C:\\Dest";
  CItemFolder* pDest = NULL;
  ASSERT_TRUE(QDDB_CreateFolder(strDest, pDest, FALSE, TRUE));
  // Only the names' first letter differs between package and destination, and no other character
  // in the layout is a q, so swapping q for p gives the expected text.
  std::string strExpected = strPackageLayout;
  for (char& ch : strExpected)
    if (ch == 'q') ch = 'p';
  EXPECT_EQ(strExpected, FolderLayout(pDest)) << "the members form a stack again, in the package's order";
  QDDB_FreeFolder(pDest);
}

TEST_F(WrapperTest, HostileLabelsAndNamesReadNothingOutsideThePackageAndWriteNothingOutsideTheDestination) {
  const char* names[] = {"l1.txt", "l2.txt", "l3.txt", "l4.txt", "l5.txt", "l6.txt", "l7.txt",
                         "l8.txt", "good.txt", "climb.txt", "link.txt", "dir.txt", "bad.tif", "gone.txt"};
  std::vector<PackEntry> entries;
  std::vector<std::string> sources;
  for (const char* psz : names) {
    sources.push_back(std::string("C:\\Src\\") + psz);
    // The explicit length of 11 keeps the zero byte and the text after it. Built from the literal
    // alone, the string would end after "II*".
    if (std::string(psz) == "bad.tif")
      Write(sources.back().c_str(), std::string("II*\0damaged", 11));
    else
      Write(sources.back().c_str(), psz);
  }
  Catalogue("C:\\Src");
  for (size_t i = 0; i < sources.size(); ++i) entries.push_back({sources[i].c_str(), names[i]});
  ASSERT_TRUE(Pack("C:\\Pkg", entries));
  const struct {
    const char* pszName;
    const char* pszLabel;
  } labels[] = {{"l1.txt", "$$..\\up.txt$$"},   {"l2.txt", "$$D:\\abs.txt$$"},        {"l3.txt", "$$a/b.txt$$"},
                {"l4.txt", "$$$$"},             {"l5.txt", ""},                      {"l6.txt", "$$QD70.mdb$$"},
                {"l7.txt", "$$QD75Wrapper.mdb$$"}, {"l8.txt", "$$..$$"},            {"good.txt", "$$good.txt$$"},
                {"climb.txt", "$$climbed.txt$$"}, {"link.txt", "$$link.txt$$"},     {"dir.txt", "$$dir.txt$$"},
                {"bad.tif", "$$bad.jpg$$"},       {"gone.txt", "$$gone.txt$$"}};
  // Relabelling comes before climb.txt is renamed in the catalogue, because Relabel finds its row
  // by that name.
  for (const auto& l : labels) Relabel("C:\\Pkg", l.pszName, l.pszLabel);
  // A row whose name climbs out of the package, a link to a file outside
  // it, a directory where a file should be, a file the package lacks.
  {
    qd::testsupport::RawDatabase db(Host("C:\\Pkg\\QD75Wrapper.mdb"));
    // SQLite gives a backslash no special meaning inside quotes, so the stored name is
    // ..\secret.txt, which from C:\Pkg leads to C:\secret.txt.
    ASSERT_EQ(SQLITE_OK, sqlite3_exec(db.Handle(), "UPDATE file_info SET file_name = '..\\secret.txt' WHERE file_name = 'climb.txt'",
                                      nullptr, nullptr, nullptr));
  }
  Write("C:\\secret.txt", "secret");
  Write("C:\\Outside\\s.txt", "outside");
  // Pack has already laid a real file under this name, so it is removed first to make room for the
  // link.
  std::filesystem::remove(Host("C:\\Pkg\\link.txt"));
  std::filesystem::create_symlink(Host("C:\\Outside\\s.txt"), Host("C:\\Pkg\\link.txt"));
  std::filesystem::remove(Host("C:\\Pkg\\dir.txt"));
  MakeDir("C:\\Pkg\\dir.txt");
  std::filesystem::remove(Host("C:\\Pkg\\gone.txt"));
  MakeDir("C:\\Area\\Dest");
  // Rows that cannot be used are passed over one by one, and the restore as a whole still
  // succeeds.
  ASSERT_TRUE(Restore("C:\\Pkg", "C:\\Area\\Dest"));
  EXPECT_EQ((std::vector<std::string>{"good.txt"}), List("C:\\Area\\Dest"));
  EXPECT_EQ((std::vector<std::string>{"Dest"}), List("C:\\Area")) << "nothing written beside the destination";
  EXPECT_EQ("secret", Read("C:\\secret.txt"));
  EXPECT_TRUE(m_driver.Messages().empty());
}

TEST_F(WrapperTest, RefusalsAndADamagedPackageCatalogueLeaveThePackageAsItWas) {
  MakeDir("C:\\Pkg");
  MakeDir("C:\\Dest");
  Write("C:\\NotDir", "x");
  EXPECT_FALSE(Restore("C:\\Pkg", "C:\\Dest")) << "no package catalogue";
  Write("C:\\Src\\a.txt", "a");
  Catalogue("C:\\Src");
  // From here on the package is complete, so the next three refusals come from the directory
  // arguments and not from a missing catalogue.
  ASSERT_TRUE(Pack("C:\\Pkg", {{"C:\\Src\\a.txt", "a.txt"}}));
  EXPECT_FALSE(Restore("C:\\Pkg", "C:\\NotDir"));
  EXPECT_FALSE(Restore("C:\\Missing", "C:\\Dest"));
  EXPECT_FALSE(Restore("C:\\NotDir", "C:\\Dest"));

  std::string strBytes = Read("C:\\Pkg\\QD75Wrapper.mdb");
  // Two kinds of damage at once: 64 bytes in the middle are overwritten and the last 100 are cut
  // off, so the file no longer has the length its contents imply.
  strBytes.replace(strBytes.size() / 2, 64, std::string(64, '\x5a'));
  strBytes.resize(strBytes.size() - 100);
  Write("C:\\Pkg\\QD75Wrapper.mdb", strBytes);
  EXPECT_FALSE(Restore("C:\\Pkg", "C:\\Dest"));
  EXPECT_EQ(strBytes, Read("C:\\Pkg\\QD75Wrapper.mdb")) << "not moved aside, not repaired";
  EXPECT_EQ((std::vector<std::string>{"QD75Wrapper.mdb", "a.txt"}), List("C:\\Pkg"));
  EXPECT_TRUE(List("C:\\Dest").empty());
}

TEST_F(WrapperTest, APackageOnReadOnlyMediaRestores) {
  Write("C:\\Src\\a.txt", "a");
  Catalogue("C:\\Src");
  SetKey("C:\\Src\\a.txt", "ka");
  ASSERT_TRUE(Pack("C:\\Pkg", {{"C:\\Src\\a.txt", "a.txt"}}));
  // The directory is locked only after packing, which has to write into it. A restore that needed
  // a work file beside the package catalogue would fail from here on.
  if (!MakeReadOnlyDir("C:\\Pkg")) GTEST_SKIP() << "this machine cannot make a directory read-only";
  MakeDir("C:\\Dest");
  ASSERT_TRUE(Restore("C:\\Pkg", "C:\\Dest"));
  EXPECT_EQ("a", Read("C:\\Dest\\a.txt"));
  EXPECT_EQ("ka", Key("C:\\Dest\\a.txt"));
}

TEST_F(WrapperTest, WithoutQDSaveTheRestoreEndsAtTheFirstConversionKeepingEarlierFiles) {
  Write("C:\\Src\\a.txt", "a");
  Tif("C:\\Src\\b.tif");
  Write("C:\\Src\\c.txt", "c");
  Catalogue("C:\\Src");
  SetKey("C:\\Src\\a.txt", "ka");
  ASSERT_TRUE(Pack("C:\\Pkg", {{"C:\\Src\\a.txt", "a.txt"}, {"C:\\Src\\b.tif", "b.tif"}, {"C:\\Src\\c.txt", "c.txt"}}));
  Relabel("C:\\Pkg", "b.tif", "$$b.jpg$$");
  MakeDir("C:\\Dest");
  const std::string strEmpty = m_root + "/no-modules";
  std::filesystem::create_directories(strEmpty);
  // The module directory and the plugin path are both redirected, so that QDSave.dll is not found
  // through either.
  qd::win32::SetModuleDirectory(strEmpty);
  qd::win32::SetEnvSettingOverride("QDDB_PLUGIN_PATH", std::string());
  // The result is kept and both settings are put back before the first check, so a failed
  // expectation cannot leave them changed for later tests.
  const BOOL bOk = Restore("C:\\Pkg", "C:\\Dest");
  qd::win32::SetModuleDirectory(std::string());
  qd::win32::SetEnvSettingOverride("QDDB_PLUGIN_PATH", std::nullopt);
  EXPECT_FALSE(bOk);
  // a.txt was copied before b.tif needed its conversion, and c.txt comes after it and is never
  // reached. The restore does not take a.txt back.
  EXPECT_EQ((std::vector<std::string>{"a.txt"}), List("C:\\Dest"));
  EXPECT_EQ("", Key("C:\\Dest\\a.txt")) << "no catalogue data reaches the destination";
}

TEST_F(WrapperTest, AFailedConversionKeepsTheTargetTheUserAgreedToReplace) {
  Write("C:\\Src\\bad.tif", std::string("II*\0damaged", 11));
  Catalogue("C:\\Src");
  SetKey("C:\\Src\\bad.tif", "kbad");
  ASSERT_TRUE(Pack("C:\\Pkg", {{"C:\\Src\\bad.tif", "bad.tif"}}));
  Relabel("C:\\Pkg", "bad.tif", "$$old.jpg$$");
  Write("C:\\Dest\\old.jpg", "the old file");
  Catalogue("C:\\Dest");
  SetKey("C:\\Dest\\old.jpg", "kept");
  m_driver.QueueMessageAnswer("IDS_ERR_FILEEXIST", IDYES);
  // A conversion that fails for one file does not fail the restore, unlike a missing QDSave.dll,
  // which ends it with FALSE.
  ASSERT_TRUE(Restore("C:\\Pkg", "C:\\Dest"));
  EXPECT_EQ(1, m_driver.CountMessages("IDS_ERR_FILEEXIST"));
  EXPECT_EQ("the old file", Read("C:\\Dest\\old.jpg"));
  EXPECT_EQ("kept", Key("C:\\Dest\\old.jpg")) << "not counted as restored: the data stays the old file's";
  // The listing also shows that the failed attempt left no partial output beside the old file.
  EXPECT_EQ((std::vector<std::string>{"old.jpg"}), List("C:\\Dest"));
}
}  // namespace
}  // namespace qd::test
