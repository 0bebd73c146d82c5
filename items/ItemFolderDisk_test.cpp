// Tests of CItemFolder and CItemFolderDisk: construction, the first load of
// a folder from its directory, the later load and its reconcile with the
// disk (gone, new, hidden and unsupported files, stacks from rows of one
// place, gaps in the stored order), the lookups by name and LoadFileItem
// (re-added files, stale side files, the recordset left usable), removing
// items, and the base's map operations and properties.
#include "items/ItemFolderDisk.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "foundation/ADOException.h"
#include "foundation/ADORecordsetFileInfo.h"
#include "platform/qdcommon/QDCommon.h"
#include "items/ItemFile.h"
#include "items/ItemFileStack.h"
#include "items/PropertyInfo.h"
#include "testsupport/EngineFaults.h"
#include "testsupport/ItemFixture.h"

namespace qd::test {
namespace {

// In both messages wParam carries the item's place, so an item moved up to place 1 is reported as
// {kItemUpdate, 1, 0}. The tests compare these places, and the order in which they arrive, to see
// what a load or a removal announced.
constexpr UINT kItemUpdate = 0x464;
constexpr UINT kItemInserted = 0x466;

// Exposes the protected parts a test drives directly.
class OpenDiskFolder : public CItemFolderDisk {
 public:
  using CItemFolderDisk::CItemFolderDisk;
  using CItemFolderDisk::DeleteItem;
  using CItemFolderDisk::IsNewFolder;
  // The folder's live map, not a copy. Its keys are the places written as decimal text, its values
  // the CItemFile objects, with a whole stack filed as one value under one key.
  CMapStringToOb& Map() { return m_mapItemFile; }
  // The folder's own recordset. What it has read can lag behind the table, which is why the
  // helpers below check rows through recordsets of their own.
  CADORecordsetFileInfo* FileInfo() { return m_pFileInfo; }
};

// Fixture for a folder over a real directory and catalogue. Its helpers read and write rows
// through separate recordsets, so an expectation sees what was really stored and not what the
// folder under test keeps in memory.
class ItemFolderDiskTest : public ItemTest {
 protected:
  // A null pWnd means the fixture's window here, so a folder that must have no window is built
  // directly by its test. The folder returned is bound but still empty; the test loads it with
  // UpdateFolder.
  std::unique_ptr<OpenDiskFolder> MakeFolder(CWnd* pWnd = nullptr) {
    return std::make_unique<OpenDiskFolder>(m_pManager, kFolder, m_lFolderID, (short)0,
                                            pWnd ? pWnd : m_pWnd.get());
  }
  // The folder's map as key -> file names (a stack gives its pages' names
  // in stack order, joined by "+").
  static std::map<long, std::string> Layout(OpenDiskFolder& folder) {
    // Keyed by number so that the comparison follows the places: as text, "10" would sort before
    // "2". The order in which the MFC map hands out its entries is not defined and plays no part.
    std::map<long, std::string> layout;
    POSITION pos = folder.Map().GetStartPosition();
    while (pos != NULL) {
      CString strKey;
      CObject* pObject = NULL;
      folder.Map().GetNextAssoc(pos, strKey, pObject);
      CItemFile* pItem = (CItemFile*)pObject;
      std::string strNames;
      // Data type 1 is the stack object. Its own GetFileName gives only the top page's name, so
      // the pages are walked to show which files it holds and in what order.
      if (pItem->GetDataType() == 1) {
        for (int i = 0; i < pItem->GetStackCount(); ++i) {
          CItemFile* pPage = pItem->GetStackFile(i);
          if (!strNames.empty()) strNames += "+";
          // A page that cannot be had shows up as "?", which makes the layout comparison fail with
          // a readable text instead of crashing the test.
          strNames += pPage ? pPage->GetFileName().str() : std::string("?");
        }
      } else {
        strNames = pItem->GetFileName().str();
      }
      layout[atol(strKey)] = strNames;
    }
    return layout;
  }
  // Opened without a folder and then narrowed to this one, so a file of the same name in another
  // folder is not found. The result is -1 when the folder has no such row, which tests use to show
  // that a file was never catalogued.
  long IdOf(const CString& strName) {
    CADORecordsetFileInfo rs(m_pManager->m_pDB, FALSE, -1);
    rs.Open();
    rs.FilterFolder(m_lFolderID);
    return rs.ScanFileName(strName) ? rs.file_id : -1;
  }
  // Sets columns of a row through a recordset of its own.
  void SetRow(long lFileID, long lIndex, long lStackIndex, short nDataType) {
    // Used to lay out stacks and removed rows before a folder loads them. A failed ASSERT leaves
    // only this helper and not the test that called it, so the test goes on with the row as it
    // was.
    CADORecordsetFileInfo rs(m_pManager->m_pDB, FALSE, -1);
    rs.Open();
    ASSERT_TRUE(rs.FindFileID(lFileID));
    rs.Edit();
    rs.SetFieldValue("current_index", lIndex);
    rs.SetFieldValue("stack_index", lStackIndex);
    rs.SetFieldValue("data_type", (int)nDataType);
    ASSERT_TRUE(rs.Update());
  }
  // Keeps the order of posting. Messages add up over a test, so a test that wants those of one
  // step calls Clear, mostly after Pump, before that step.
  std::vector<WPARAM> PlacesPosted(UINT message) {
    std::vector<WPARAM> places;
    for (const RecordedMessage& m : Posted(message)) places.push_back(m.wParam);
    return places;
  }
  // The content is four bytes long; the check of image_size against 4 in the first load test rests
  // on it.
  void WriteFile(const CString& strName) { Write(CString(kFolder) + "\\" + strName, "data"); }
  // Writes a file under exactly this name: the drive's lookup would take
  // an existing name in other letter case for it.
  void WriteExactly(const std::string& strName, const std::string& strBytes = "data") {
    // The stream is a temporary, so it is flushed and closed at the end of the statement and the
    // bytes are on disk before the next call looks for them. An existing file of exactly this name
    // is overwritten.
    std::ofstream(Host(kFolder) + "/" + strName, std::ios::binary | std::ios::trunc) << strBytes;
  }
  // FALSE when this file system folds letter case itself (then twins
  // cannot exist and the twin tests are skipped).
  bool CaseSensitive() {
    // Writes a name in lower case and asks for it in upper case: only a file system that folds
    // case finds it. The probe is removed again so that no later scan of the folder meets it.
    WriteExactly("probe.tmp");
    const bool bSensitive = !std::filesystem::exists(Host(kFolder) + "/PROBE.TMP");
    std::filesystem::remove(Host(kFolder) + "/probe.tmp");
    return bSensitive;
  }
  // name -> file_id of every row of the folder, read through a recordset
  // of its own.
  std::map<std::string, long> RowIds() {
    // Covers rows taken out of the order too (current_index -1), so a test can still look up the
    // id of a file that is gone. The std::string keys compare exactly, which keeps A.jpg and a.jpg
    // apart.
    CADORecordsetFileInfo rs(m_pManager->m_pDB, FALSE, m_lFolderID);
    std::map<std::string, long> ids;
    // In ADO, MoveFirst on an empty recordset is an error, so an empty folder skips the walk and
    // gives an empty map.
    if (rs.GetRecordCount() > 0)
      for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) ids[rs.file_name.str()] = rs.file_id;
    return ids;
  }
};

// ---- Construction and the first load ----------------------------------------------

TEST_F(ItemFolderDiskTest, ConstructionBindsTheFolderAndTakesALocalIdFromTheDefaultCatalogue) {
  // The path is passed with a trailing backslash and must come back without it.
  auto pFolder = std::make_unique<OpenDiskFolder>(m_pManager, CString(kFolder) + "\\", m_lFolderID,
                                                  (short)3, m_pWnd.get());
  EXPECT_EQ(CString(kFolder), pFolder->GetFolderPath());
  EXPECT_EQ(m_pManager, pFolder->GetDBManager());
  EXPECT_EQ(3, pFolder->GetSortType());
  EXPECT_EQ(FolderIdOf(m_pManager, kFolder), pFolder->GetLocalFolderID());
  EXPECT_EQ(0, pFolder->GetFileCount());
  // New means that the folder's recordset found no rows of this folder; the row added further down
  // turns the answer to FALSE once the recordset is read again.
  EXPECT_TRUE(pFolder->IsNewFolder());
  // Started at -1 so that the zeros expected below can only come from the call.
  long lStart = -1, lEnd = -1;
  pFolder->GetThumbnailRange(lStart, lEnd);
  EXPECT_EQ(0, lStart);
  EXPECT_EQ(0, lEnd);
  pFolder->SetThumbnailRange(4, 9);
  pFolder->GetThumbnailRange(lStart, lEnd);
  EXPECT_EQ(4, lStart);
  EXPECT_EQ(9, lEnd);
  // The folder's own rows only.
  AddRow("a.tif", 0);
  const long lOther = FolderIdOf(m_pManager, "C:\\Other");
  COleDateTime dt(2024, 5, 1, 12, 0, 0);
  CADORecordsetFileInfo rs(m_pManager->m_pDB, FALSE, lOther);
  // This row belongs to the other folder. After the Requery the folder must count one row, its own
  // a.tif, and not two.
  ASSERT_TRUE(rs.AddOrUpdateFile(lOther, "z.tif", 1, dt, dt, 0));
  pFolder->Requery();
  EXPECT_FALSE(pFolder->IsNewFolder());
  EXPECT_EQ(1, pFolder->FileInfo()->GetRecordCount());
}

// The files are written out of order and must still come out as a, b, c. Three entries must be
// left out: an unsupported type, a name with a leading dot, and a directory that is named like an
// image.
TEST_F(ItemFolderDiskTest, FirstLoadCataloguesTheSupportedVisibleFilesInDirectoryOrder) {
  for (const char* psz : {"b.jpg", "a.tif", "c.pdf", "notes.xyz", ".hidden.tif"}) WriteFile(psz);
  MakeDir(CString(kFolder) + "\\sub.tif");
  auto pFolder = MakeFolder();
  pFolder->UpdateFolder(TRUE, TRUE, TRUE, FALSE);
  EXPECT_EQ((std::map<long, std::string>{{0, "a.tif"}, {1, "b.jpg"}, {2, "c.pdf"}}), Layout(*pFolder));
  for (const char* psz : {"a.tif", "b.jpg", "c.pdf"}) {
    SCOPED_TRACE(psz);
    const Row row = RowOf(IdOf(psz));
    ASSERT_TRUE(row.bFound);
    EXPECT_EQ(0, row.data_type);
    // Four bytes, the length of the "data" that WriteFile puts into each file.
    EXPECT_EQ(4, row.image_size);
    EXPECT_EQ(COleDateTime::valid, row.create_time.GetStatus());
  }
  EXPECT_EQ(-1, IdOf("notes.xyz"));
  EXPECT_EQ(-1, IdOf(".hidden.tif"));
  EXPECT_EQ((std::vector<WPARAM>{0, 1, 2}), PlacesPosted(kItemInserted));
  // The form with a long looks an item up by its place, the one with a string by its name. A place
  // past the last one gives null, as place 3 does below.
  CItemFile* pB = pFolder->GetItemFile(1L);
  ASSERT_NE(nullptr, pB);
  EXPECT_EQ(pFolder.get(), pB->GetFolder());
  EXPECT_EQ(m_pWnd.get(), pB->m_pUpdateWnd);
  EXPECT_EQ(CString("C:\\Docs\\b.jpg"), pB->GetFullPathFileName());
  EXPECT_EQ(nullptr, pFolder->GetItemFile(3L));
}

TEST_F(ItemFolderDiskTest, LaterLoadRebuildsTheSameItemsAndWritesNothing) {
  for (const char* psz : {"a.tif", "b.tif", "c.tif"}) WriteFile(psz);
  auto pFolder = MakeFolder();
  pFolder->UpdateFolder(TRUE, TRUE, TRUE, FALSE);
  // Kept for comparison with the second folder object, whose items can come only from the stored
  // rows and the disk because its map starts empty.
  const auto before = Layout(*pFolder);
  const long lB = IdOf("b.tif");
  // Drops the messages of the first load, so that those counted below are the second folder's
  // alone.
  m_pWnd->Pump();
  m_pWnd->Clear();
  auto pAgain = MakeFolder();
  pAgain->UpdateFolder(TRUE, TRUE, TRUE, FALSE);
  EXPECT_EQ(before, Layout(*pAgain));
  EXPECT_EQ(lB, pAgain->GetItemFile(1L)->GetFileID());
  EXPECT_EQ((std::vector<WPARAM>{0, 1, 2}), PlacesPosted(kItemInserted));
  // An update message would mean that an item was moved. With nothing changed on disk the later
  // load only announces the items it files.
  EXPECT_TRUE(Posted(kItemUpdate).empty());
  // Reload without the scan: the same.
  pAgain->UpdateFolder(TRUE, FALSE, FALSE, FALSE);
  EXPECT_EQ(before, Layout(*pAgain));
}

// ---- The reconcile ---------------------------------------------------------------------

TEST_F(ItemFolderDiskTest, AFileGoneFromDiskLeavesTheOrderOnlyWhenChecked) {
  // AddRow also puts the file on disk unless its third argument is false, so deleting b.tif
  // afterwards leaves a row without a file.
  const long lA = AddRow("a.tif", 0), lB = AddRow("b.tif", 1), lC = AddRow("c.tif", 2);
  ::DeleteFile(CString(kFolder) + "\\b.tif");
  auto pFolder = MakeFolder();
  // The second argument asks for the check against the disk. With FALSE the row of the missing
  // b.tif is still taken at its word and keeps place 1.
  pFolder->UpdateFolder(TRUE, FALSE, TRUE, FALSE);
  EXPECT_EQ((std::map<long, std::string>{{0, "a.tif"}, {1, "b.tif"}, {2, "c.tif"}}), Layout(*pFolder));
  EXPECT_EQ(1, RowOf(lB).current_index);

  // With the check on, b.tif leaves the order: its row stays in the table with current_index -1,
  // and c.tif moves from place 2 to place 1 both in the map and in its row.
  pFolder->UpdateFolder(TRUE, TRUE, TRUE, FALSE);
  EXPECT_EQ((std::map<long, std::string>{{0, "a.tif"}, {1, "c.tif"}}), Layout(*pFolder));
  EXPECT_EQ(0, RowOf(lA).current_index);
  EXPECT_EQ(-1, RowOf(lB).current_index);
  EXPECT_EQ(1, RowOf(lC).current_index);
  // The item object is renumbered along with its key and its row. CheckFolderIntegrality, tested
  // further down, changes the keys only.
  EXPECT_EQ(1, pFolder->GetItemFile(1L)->GetCurrentIndex());
}

TEST_F(ItemFolderDiskTest, RemovedAndUnsupportedRowsStayOutOfTheMap) {
  AddRow("a.tif", 0);
  const long lGone = AddRow("gone.tif", 1);
  const long lOdd = AddRow("odd.xyz", 1);
  AddRow("b.tif", 2);
  // Taken out of the order before the load, since gone.tif and odd.xyz were both added at place 1
  // and two rows in the order at one place would become a stack.
  SetRow(lGone, -1, -1, 0);
  auto pFolder = MakeFolder();
  pFolder->UpdateFolder(TRUE, TRUE, FALSE, FALSE);
  EXPECT_EQ((std::map<long, std::string>{{0, "a.tif"}, {1, "b.tif"}}), Layout(*pFolder));
  // The unsupported row was still in the order, so the load takes it out and writes -1; b.tif then
  // moves from place 2 to place 1.
  EXPECT_EQ(-1, RowOf(lOdd).current_index);
  EXPECT_EQ(1, RowOf(IdOf("b.tif")).current_index);
}

TEST_F(ItemFolderDiskTest, NewFilesJoinTheEndAndRowsOnlyLeavesTheMapAlone) {
  AddRow("a.tif", 0);
  AddRow("b.tif", 1);
  auto pFolder = MakeFolder();
  pFolder->UpdateFolder(TRUE, TRUE, TRUE, FALSE);
  m_pWnd->Pump();
  m_pWnd->Clear();
  WriteFile("A.TIF.bak");  // unsupported: ignored
  WriteFile("new.png");
  pFolder->UpdateFolder(TRUE, TRUE, TRUE, FALSE);
  // The new file is one past the highest stored place: 0 and 1 are taken, so new.png gets 2. The
  // load files the two older items again as well, so three insertions are posted.
  EXPECT_EQ((std::map<long, std::string>{{0, "a.tif"}, {1, "b.tif"}, {2, "new.png"}}), Layout(*pFolder));
  EXPECT_EQ(2, RowOf(IdOf("new.png")).current_index);
  EXPECT_EQ((std::vector<WPARAM>{0, 1, 2}), PlacesPosted(kItemInserted));

  m_pWnd->Clear();
  WriteFile("rows.tif");
  // With the last argument TRUE the scan gives rows.tif its row at place 3 but makes no item for
  // it. The count stays at 3, and only places 0 to 2 are announced.
  pFolder->UpdateFolder(TRUE, FALSE, TRUE, TRUE);
  EXPECT_EQ(3, pFolder->GetFileCount());
  EXPECT_EQ(3, RowOf(IdOf("rows.tif")).current_index);
  EXPECT_EQ((std::vector<WPARAM>{0, 1, 2}), PlacesPosted(kItemInserted));
}

TEST_F(ItemFolderDiskTest, ANewFileIsNumberedAfterTheHighestPlaceNotTheCount) {
  // Stored places 0 and 2: counting would give the new file place 2 and
  // stack it with b.tif.
  AddRow("a.tif", 0);
  AddRow("b.tif", 2);
  WriteFile("c.tif");
  auto pFolder = MakeFolder();
  pFolder->UpdateFolder(TRUE, TRUE, TRUE, FALSE);
  // The highest stored place is 2, so c.tif gets 3. The gap at place 1 stays as stored; a gap
  // alone does not make the load renumber the items.
  EXPECT_EQ((std::map<long, std::string>{{0, "a.tif"}, {2, "b.tif"}, {3, "c.tif"}}), Layout(*pFolder));
  EXPECT_EQ(3, RowOf(IdOf("c.tif")).current_index);
  // Data type 0 is a plain item. A page's type here would mean that b.tif had been stacked with
  // the new file.
  EXPECT_EQ(0, RowOf(IdOf("b.tif")).data_type);
}

TEST_F(ItemFolderDiskTest, NamesMatchTheDirectoryOncePerRowIgnoringCase) {
  // The row's name differs in case from the file: still the same file.
  AddRow("Scan.TIF", 0, false);
  // AddRow was told not to create a file, so scan.tif is the only one on disk. An exact comparison
  // would drop the row as gone and add a second one for the file.
  WriteFile("scan.tif");
  auto pFolder = MakeFolder();
  pFolder->UpdateFolder(TRUE, TRUE, TRUE, FALSE);
  // The item shows the spelling stored in the row, not the one on disk.
  EXPECT_EQ((std::map<long, std::string>{{0, "Scan.TIF"}}), Layout(*pFolder));
  EXPECT_EQ(pFolder->GetItemFile(0L), pFolder->GetItemFile(CString("SCAN.tif"), FALSE));
}

TEST_F(ItemFolderDiskTest, RowsOfOnePlaceBecomeOneStackInStackOrder) {
  AddRow("a.tif", 0);
  // The rows are added with p1 before p0, so the order of the rows differs from the stack order
  // and the load has to sort by stack_index to get the expected result.
  const long lP1 = AddRow("p1.tif", 1), lP0 = AddRow("p0.tif", 1), lP2 = AddRow("p2.tif", 1);
  AddRow("z.tif", 2);
  // The arguments are place, stack index and data type. A page has type 2, the page on top type 3;
  // type 1 belongs to the stack object that the load builds around them.
  SetRow(lP0, 1, 0, 2);
  SetRow(lP1, 1, 1, 3);
  SetRow(lP2, 1, 2, 2);
  auto pFolder = MakeFolder();
  pFolder->UpdateFolder(TRUE, TRUE, TRUE, FALSE);
  EXPECT_EQ((std::map<long, std::string>{{0, "a.tif"}, {1, "p0.tif+p1.tif+p2.tif"}, {2, "z.tif"}}),
            Layout(*pFolder));
  CItemFile* pStack = pFolder->GetItemFile(1L);
  EXPECT_EQ(1, pStack->GetDataType());
  EXPECT_EQ(1, pStack->GetCurrentIndex());
  EXPECT_EQ(1, pStack->GetStackIndex());  // the page of data type 3 is on top
  // A stack answers with the name of its top page, here the page at stack index 1 and not the
  // first one.
  EXPECT_EQ(CString("p1.tif"), pStack->GetFileName());
  // The pages keep the stack's place in their own rows; that shared number is what makes the next
  // load put them together again.
  for (long lID : {lP0, lP1, lP2}) EXPECT_EQ(1, RowOf(lID).current_index);
  // Lookups by name find the page; the direct form gives the stack.
  EXPECT_EQ(pStack->GetStackFile(2), pFolder->GetItemFile(CString("P2.TIF"), FALSE));
  EXPECT_EQ(pStack, pFolder->GetItemFileDirect(CString("p2.tif"), FALSE));
  EXPECT_EQ(pFolder->GetItemFile(0L), pFolder->GetItemFileDirect(CString("a.tif"), FALSE));
  // An empty name gives null even when adding is allowed, in both forms of the lookup.
  EXPECT_EQ(nullptr, pFolder->GetItemFile(CString(""), TRUE));
  EXPECT_EQ(nullptr, pFolder->GetItemFileDirect(CString(""), TRUE));
  EXPECT_EQ(nullptr, pFolder->GetItemFile(CString("none.tif"), FALSE));
}

TEST_F(ItemFolderDiskTest, TwoPlainRowsAtOnePlaceStayInTheOrderAsAStack) {
  // Both rows are plain (type 0) and share place 4. Neither may be lost, because one map key can
  // hold only one object.
  const long lA = AddRow("a.tif", 4), lB = AddRow("b.tif", 4);
  auto pFolder = MakeFolder();
  pFolder->UpdateFolder(TRUE, TRUE, FALSE, FALSE);
  CItemFile* pStack = pFolder->GetItemFile(4L);
  ASSERT_NE(nullptr, pStack);
  EXPECT_EQ(1, pStack->GetDataType());
  EXPECT_EQ(4, pStack->GetCurrentIndex());
  EXPECT_EQ(2, pStack->GetStackCount());
  for (long lID : {lA, lB}) {
    const Row row = RowOf(lID);
    EXPECT_EQ(4, row.current_index);
    // The load rewrites the plain rows as pages and gives each a stack index, so the second load
    // below finds a regular stack.
    EXPECT_EQ(2, row.data_type);
    EXPECT_GE(row.stack_index, 0);
  }
  // And they come back as the same stack.
  pFolder->UpdateFolder(TRUE, TRUE, FALSE, FALSE);
  // The stack stays at place 4 although places 0 to 3 are empty.
  EXPECT_EQ((std::map<long, std::string>{{4, "a.tif+b.tif"}}), Layout(*pFolder));
}

TEST_F(ItemFolderDiskTest, AMissingPageLeavesItsStackAloneAndTheNextPlaceUnstacked) {
  // Three pages at place 0 and a plain file at place 1. The file of the middle page is then
  // deleted, which must change the stack and nothing after it.
  const long lP0 = AddRow("p0.tif", 0), lP1 = AddRow("p1.tif", 0), lP2 = AddRow("p2.tif", 0);
  const long lN = AddRow("next.tif", 1);
  SetRow(lP0, 0, 0, 3);
  SetRow(lP1, 0, 1, 2);
  SetRow(lP2, 0, 2, 2);
  ::DeleteFile(CString(kFolder) + "\\p1.tif");
  auto pFolder = MakeFolder();
  pFolder->UpdateFolder(TRUE, TRUE, TRUE, FALSE);
  // Two pages are left, so the stack goes on and still fills place 0; next.tif therefore stays at
  // 1. Places close up only when a whole item goes.
  EXPECT_EQ((std::map<long, std::string>{{0, "p0.tif+p2.tif"}, {1, "next.tif"}}), Layout(*pFolder));
  EXPECT_EQ(-1, RowOf(lP1).current_index);
  EXPECT_EQ(0, RowOf(lP0).current_index);
  EXPECT_EQ(0, RowOf(lP2).current_index);
  // The pages are renumbered without a gap: p2.tif goes from stack index 2 to 1 once p1.tif is
  // out.
  EXPECT_EQ(1, RowOf(lP2).stack_index);
  EXPECT_EQ(1, RowOf(lN).current_index);
  // Still a plain item, so the file that follows the stack was not drawn into it when the missing
  // page was skipped.
  EXPECT_EQ(0, RowOf(lN).data_type);
}

TEST_F(ItemFolderDiskTest, AHiddenFileIsDroppedAtTheEndOfTheLoad) {
  const long lA = AddRow("a.tif", 0), lH = AddRow(".h.tif", 1), lC = AddRow("c.tif", 2);
  auto pFolder = MakeFolder();
  pFolder->UpdateFolder(TRUE, TRUE, TRUE, FALSE);
  EXPECT_EQ((std::map<long, std::string>{{0, "a.tif"}, {1, "c.tif"}}), Layout(*pFolder));
  EXPECT_EQ(0, RowOf(lA).current_index);
  EXPECT_EQ(-1, RowOf(lH).current_index);
  EXPECT_EQ(1, RowOf(lC).current_index);
  // Each item was announced as it was filed; the move of c.tif after.
  EXPECT_EQ((std::vector<WPARAM>{0, 1, 2}), PlacesPosted(kItemInserted));
  // Only c.tif had to move, from place 2 to 1, once the hidden item at place 1 was dropped.
  EXPECT_EQ((std::vector<RecordedMessage>{{kItemUpdate, 1, 0}}), Posted(kItemUpdate));
  // Not re-added by a later scan: it is still hidden.
  pFolder->UpdateFolder(TRUE, TRUE, TRUE, FALSE);
  EXPECT_EQ(2, pFolder->GetFileCount());
  EXPECT_EQ(-1, RowOf(lH).current_index);
}

TEST_F(ItemFolderDiskTest, AFolderWithoutWindowPostsNothing) {
  WriteFile("a.tif");
  // Built directly because MakeFolder would replace the null window by the fixture's. The load
  // must still file its item.
  OpenDiskFolder folder(m_pManager, kFolder, m_lFolderID, 0, nullptr);
  folder.UpdateFolder(TRUE, TRUE, TRUE, FALSE);
  EXPECT_EQ(1, folder.GetFileCount());
  EXPECT_TRUE(Posted(kItemInserted).empty());
}

TEST_F(ItemFolderDiskTest, AReadOnlyCatalogueLoadsWhatIsStored) {
  AddRow("a.tif", 0);
  AddRow("b.tif", 1);
  OpenDiskFolder folder(m_pManager, kFolder, m_lFolderID, 0, m_pWnd.get());
  // A read-only recordset over the same rows, as a read-only catalogue gives.
  delete folder.FileInfo();
  struct Swap : OpenDiskFolder {
    static void Set(OpenDiskFolder& f, CADORecordsetFileInfo* p) { static_cast<Swap&>(f).m_pFileInfo = p; }
  };
  Swap::Set(folder, new CADORecordsetFileInfo(m_pManager->m_pDB, TRUE, m_lFolderID));
  ::DeleteFile(CString(kFolder) + "\\a.tif");
  folder.UpdateFolder(TRUE, TRUE, FALSE, FALSE);
  // The missing a.tif gets no item, yet its row keeps place 0 because nothing can be written. So
  // b.tif stays at place 1 rather than moving up, and map and rows still agree.
  EXPECT_EQ((std::map<long, std::string>{{1, "b.tif"}}), Layout(folder));
  EXPECT_EQ(0, RowOf(IdOf("a.tif")).current_index);
  CPtrList items;
  items.AddTail(folder.GetItemFile(1L));
  // Removing an item has to write its row, which this recordset refuses. The exception must come
  // before the map is changed: the folder still holds one item afterwards.
  ExpectReadOnlyThrowOf([&] { folder.DeleteItem(&items); });
  EXPECT_EQ(1, folder.GetFileCount());
}

// ---- Case twins ---------------------------------------------------------------------------
// On a case-sensitive file system A.jpg and a.jpg are two files: each keeps
// its own row and item, load after load; a name is matched in other letter
// case only when that is no twin (a file renamed in letter case only, or a
// name typed in other letter case).

TEST_F(ItemFolderDiskTest, CaseTwinsKeepARowAndAnItemEachAcrossLoads) {
  if (!CaseSensitive()) GTEST_SKIP() << "the file system folds letter case";
  // The contents differ in length, five and six bytes, so the image sizes checked below show that
  // each item was bound to its own file and not to its twin.
  WriteExactly("A.jpg", "upper");
  WriteExactly("a.jpg", "lower!");
  std::map<std::string, long> firstIds;
  // The first round catalogues the files and the other two meet the stored rows. Each round uses a
  // new folder object, so nothing carries over in memory.
  for (int nLoad = 0; nLoad < 3; ++nLoad) {
    SCOPED_TRACE(nLoad);
    auto pFolder = MakeFolder();
    pFolder->UpdateFolder(TRUE, TRUE, TRUE, FALSE);
    // Only the names are compared, without places, so the test does not depend on which twin the
    // directory lists first.
    std::set<std::string> names;
    for (const auto& [lPlace, strName] : Layout(*pFolder)) names.insert(strName);
    EXPECT_EQ((std::set<std::string>{"A.jpg", "a.jpg"}), names);
    const std::map<std::string, long> ids = RowIds();
    ASSERT_EQ(2u, ids.size());
    if (nLoad == 0) firstIds = ids;
    EXPECT_EQ(firstIds, ids) << "the same two rows every time";
    CItemFile* pUpper = pFolder->GetItemFile(CString("A.jpg"), FALSE);
    CItemFile* pLower = pFolder->GetItemFile(CString("a.jpg"), FALSE);
    ASSERT_NE(nullptr, pUpper);
    ASSERT_NE(nullptr, pLower);
    EXPECT_EQ(ids.at("A.jpg"), pUpper->GetFileID());
    EXPECT_EQ(ids.at("a.jpg"), pLower->GetFileID());
    EXPECT_EQ(5, pUpper->GetImageSize());
    EXPECT_EQ(6, pLower->GetImageSize());
    // No file is named A.JPG: the name is taken in other letter case.
    EXPECT_NE(nullptr, pFolder->GetItemFile(CString("A.JPG"), FALSE));
  }
}

TEST_F(ItemFolderDiskTest, ATwinThatAppearsGetsItsOwnRowNotTheOthers) {
  if (!CaseSensitive()) GTEST_SKIP() << "the file system folds letter case";
  // Both ways by which a new file enters the catalogue are tried, because each has to tell a twin
  // from a file that was merely renamed in letter case.
  struct Case {
    const char* pszWay;
    std::function<void(OpenDiskFolder&)> addTwin;
  } cases[] = {
      {"the scan", [](OpenDiskFolder& f) { f.UpdateFolder(TRUE, TRUE, TRUE, FALSE); }},
      {"LoadFileItem", [](OpenDiskFolder& f) { ASSERT_NE(nullptr, f.GetItemFile(CString("a.jpg"), TRUE)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszWay);
    // Clears the twin of the previous round. Its row is still in the table then, so in the second
    // round a.jpg has to find that row and not take the one of A.jpg.
    std::filesystem::remove(Host(kFolder) + "/a.jpg");
    WriteExactly("A.jpg");
    auto pFolder = MakeFolder();
    pFolder->UpdateFolder(TRUE, TRUE, TRUE, FALSE);
    const long lUpper = RowIds().at("A.jpg");
    WriteExactly("a.jpg");
    c.addTwin(*pFolder);
    const std::map<std::string, long> ids = RowIds();
    ASSERT_EQ(1u, ids.count("A.jpg"));
    ASSERT_EQ(1u, ids.count("a.jpg"));
    EXPECT_EQ(lUpper, ids.at("A.jpg")) << "A.jpg kept its row";
    EXPECT_NE(lUpper, ids.at("a.jpg"));
    EXPECT_EQ(lUpper, pFolder->GetItemFile(CString("A.jpg"), FALSE)->GetFileID());
    EXPECT_EQ(ids.at("a.jpg"), pFolder->GetItemFile(CString("a.jpg"), FALSE)->GetFileID());
    EXPECT_EQ(2, pFolder->GetFileCount());
    // The older twin keeps its place as well as its row; the one that appeared joins after it.
    EXPECT_EQ(0, RowOf(lUpper).current_index);
  }
}

TEST_F(ItemFolderDiskTest, TheTwinWhoseFileIsGoneLeavesTheOrder) {
  if (!CaseSensitive()) GTEST_SKIP() << "the file system folds letter case";
  WriteExactly("A.jpg");
  WriteExactly("a.jpg");
  auto pFolder = MakeFolder();
  pFolder->UpdateFolder(TRUE, TRUE, TRUE, FALSE);
  ASSERT_EQ(2, pFolder->GetFileCount());
  std::filesystem::remove(Host(kFolder) + "/A.jpg");
  auto pLater = MakeFolder();
  pLater->UpdateFolder(TRUE, TRUE, TRUE, FALSE);
  // A.jpg's row does not take a.jpg, which has its own row.
  EXPECT_EQ((std::map<long, std::string>{{0, "a.jpg"}}), Layout(*pLater));
  // The row is kept and only taken out of the order, which is why RowIds still finds it under its
  // old name.
  EXPECT_EQ(-1, RowOf(RowIds().at("A.jpg")).current_index);
  // The name of the file that is gone now finds the one it resolves to on
  // the drive, as every path lookup does.
  EXPECT_EQ(pLater->GetItemFile(0L), pLater->GetItemFile(CString("A.jpg"), FALSE));
}

// ---- Loads that meet another writer --------------------------------------------------------

// The load takes the write lock before it reads the folder's rows: while
// another connection (another process) holds it, the load waits for the
// busy time-out, reports busy, and leaves neither items nor rows.
TEST_F(ItemFolderDiskTest, ALoadWaitsForTheWriteLockAndReportsBusy) {
  QD_EMBEDDED_ENGINE_ONLY();
  WriteFile("a.tif");
  WriteFile("b.tif");
  // Kept short, since the test sits through this time-out for each blocked call.
  m_pManager->m_pDB->GetActiveConnection()->SetBusyTimeout(200);
  const std::string strCatalogue = Host(m_pManager->m_strDBFile);
  // The second round relies on the first: the load that succeeds at its end leaves the two rows
  // that the reconcile then starts from.
  for (const bool bHasRows : {false, true}) {
    SCOPED_TRACE(bHasRows ? "reconcile" : "first load");
    auto pFolder = MakeFolder();
    {
      // Holds the write lock until the end of this block. The checks and the load that follow the
      // block need it released.
      qd::testsupport::EngineWriter writer(strCatalogue);
      // Gives the reconcile a new file to add, so that a row written in spite of the lock would
      // show in the count.
      if (bHasRows) WriteFile("c.tif");
      qd::testsupport::ExpectBusyThrow([&] { pFolder->UpdateFolder(TRUE, TRUE, TRUE, FALSE); });
      // Looking up a name with adding allowed may write a row, so it meets the same lock and has
      // to report busy too.
      qd::testsupport::ExpectBusyThrow([&] { pFolder->GetItemFile(CString("a.tif"), TRUE); });
    }
    EXPECT_EQ(0, pFolder->GetFileCount());
    // The failed load must not leave a transaction open on the shared connection, or the next load
    // would run inside it.
    EXPECT_EQ(0, m_pManager->m_pDB->GetActiveConnection()->GetTransLevel());
    // Two rows are those of the first round; c.tif must not have one yet.
    EXPECT_EQ(bHasRows ? 2u : 0u, RowIds().size()) << "nothing written";
    pFolder->UpdateFolder(TRUE, TRUE, TRUE, FALSE);
    EXPECT_EQ(bHasRows ? 3 : 2, pFolder->GetFileCount()) << "the next load, with the lock free, works";
  }
}

// A second manager on the same catalogue file (a second library instance,
// or another process) loaded the folder after this folder's recordset read
// its rows: the load and LoadFileItem find those rows and add none.
TEST_F(ItemFolderDiskTest, RowsAnotherConnectionAddedAreFoundNotAddedAgain) {
  WriteFile("a.tif");
  WriteFile("b.tif");
  auto pFolder = MakeFolder();
  ASSERT_TRUE(pFolder->IsNewFolder());  // its recordset has read no rows
  // A separate manager, so its writes reach the first folder only through the catalogue file.
  CDBManager other(m_pManager->m_strDBFile, NULL);
  ASSERT_TRUE(other.IsUsable());
  {
    CItemFolderDisk theirs(&other, kFolder, m_lFolderID, 0, NULL);
    theirs.UpdateFolder(TRUE, TRUE, TRUE, FALSE);
    ASSERT_EQ(2, theirs.GetFileCount());
  }
  const std::map<std::string, long> ids = RowIds();
  pFolder->UpdateFolder(TRUE, TRUE, TRUE, FALSE);
  // The same names with the same ids: the load read the rows again before it decided what was new.
  // Trusting the recordset as first read would have added a.tif and b.tif a second time.
  EXPECT_EQ(ids, RowIds());
  EXPECT_EQ(ids.at("a.tif"), pFolder->GetItemFile(CString("a.tif"), FALSE)->GetFileID());

  // The same situation for a single file: c.tif gets its row from the other connection after this
  // folder's last load, and the lookup with adding allowed has to return that row's id.
  WriteFile("c.tif");
  long lTheirs = 0;
  {
    CItemFolderDisk theirs(&other, kFolder, m_lFolderID, 0, NULL);
    theirs.UpdateFolder(TRUE, TRUE, TRUE, FALSE);
    lTheirs = theirs.GetItemFile(CString("c.tif"), FALSE)->GetFileID();
  }
  CItemFile* pMine = pFolder->GetItemFile(CString("c.tif"), TRUE);
  ASSERT_NE(nullptr, pMine);
  EXPECT_EQ(lTheirs, pMine->GetFileID());
  EXPECT_EQ(3u, RowIds().size());
}

// ---- LoadFileItem -------------------------------------------------------------------------

TEST_F(ItemFolderDiskTest, GetItemFileWithAddCataloguesAFileAtTheEnd) {
  AddRow("a.tif", 0);
  // Place 2 instead of 1, so that numbering by count would give the new file 2, a place already
  // taken. The highest place plus one gives 3.
  AddRow("b.tif", 2);
  auto pFolder = MakeFolder();
  pFolder->UpdateFolder(TRUE, TRUE, FALSE, FALSE);
  EXPECT_EQ(nullptr, pFolder->GetItemFile(CString("new.tif"), TRUE));  // not on disk
  WriteFile("new.tif");
  // The file is on disk now, but without permission to add, a lookup sees only what the folder
  // holds.
  EXPECT_EQ(nullptr, pFolder->GetItemFile(CString("new.tif"), FALSE));
  m_pWnd->Pump();
  m_pWnd->Clear();
  // The name is asked for in another letter case than the file has, and still has to lead to it.
  CItemFile* pNew = pFolder->GetItemFile(CString("NEW.tif"), TRUE);
  ASSERT_NE(nullptr, pNew);
  EXPECT_EQ(3, pNew->GetCurrentIndex());
  EXPECT_EQ(pNew, pFolder->GetItemFile(3L));
  EXPECT_EQ(3, RowOf(pNew->GetFileID()).current_index);
  EXPECT_EQ((std::vector<WPARAM>{3}), PlacesPosted(kItemInserted));
  // Asked again, the same item; no second row, no second item.
  EXPECT_EQ(pNew, pFolder->GetItemFile(CString("new.tif"), TRUE));
  CStringList names;
  names.AddTail("new.tif");
  // AddFile with a name the folder already holds must change nothing. The plain data type checked
  // below shows that the item was not stacked with itself either.
  pFolder->AddFile(&names);
  EXPECT_EQ(3, pFolder->GetFileCount());
  EXPECT_EQ(0, pFolder->GetItemFile(3L)->GetDataType());
}

TEST_F(ItemFolderDiskTest, AfterLoadFileItemEveryItemStillWritesItsRow) {
  const long lA = AddRow("a.tif", 0);
  AddRow("b.tif", 1);
  auto pFolder = MakeFolder();
  pFolder->UpdateFolder(TRUE, TRUE, FALSE, FALSE);
  WriteFile("c.tif");
  ASSERT_NE(nullptr, pFolder->GetItemFile(CString("c.tif"), TRUE));
  CItemFile* pA = pFolder->GetItemFile(0L);
  // The setter writes through to the row at once. It works only if adding c.tif left the folder's
  // recordset able to reach the rows of the other items and not just the new one.
  pA->SetImageWidth(321);
  EXPECT_EQ(321, RowOf(lA).image_width);
  EXPECT_EQ(321, pA->GetImageWidth());
  // And the next load walks all the folder's rows.
  pFolder->UpdateFolder(TRUE, TRUE, TRUE, FALSE);
  EXPECT_EQ((std::map<long, std::string>{{0, "a.tif"}, {1, "b.tif"}, {2, "c.tif"}}), Layout(*pFolder));
}

TEST_F(ItemFolderDiskTest, AReaddedFileLosesItsSideFilesOnlyWhenItsCreationTimeChanged) {
  struct Case {
    const char* pszName;
    bool bCreationChanged;
  };
  // The two files differ only in whether the stored creation time is altered between removal and
  // return.
  for (const Case& c : {Case{"same.tif", false}, Case{"other.tif", true}}) {
    SCOPED_TRACE(c.pszName);
    WriteFile(c.pszName);
    auto pFolder = MakeFolder();
    pFolder->UpdateFolder(TRUE, TRUE, TRUE, FALSE);
    CItemFile* pItem = pFolder->GetItemFile(CString(c.pszName), FALSE);
    ASSERT_NE(nullptr, pItem);
    const long lID = pItem->GetFileID();
    // The side file names are copied while the item is still in the folder; pItem is not used
    // again once DeleteItem has run.
    const CString strAno = pItem->GetAnnotation(), strOcr = pItem->GetOcr(), strWav = pItem->GetWave();
    for (const CString& s : {strAno, strOcr, strWav}) Write(s, "side");
    // The file leaves the folder (its row out of the order) ...
    CPtrList items;
    items.AddTail(pItem);
    // DeleteItem takes the row out of the order but leaves the file on disk, which is what lets
    // the lookup below bring it back.
    pFolder->DeleteItem(&items);
    ASSERT_EQ(-1, RowOf(lID).current_index);
    // ... and comes back, as the same file or as another of the same name.
    if (c.bCreationChanged) {
      // The file itself is not touched. Changing the stored time makes the row look as if it
      // described an earlier file of this name, whose annotation, text and sound do not belong to
      // the present one.
      CADORecordsetFileInfo rs(m_pManager->m_pDB, FALSE, -1);
      rs.Open();
      ASSERT_TRUE(rs.FindFileID(lID));
      rs.Edit();
      rs.SetFieldValue("create_time", COleDateTime(2001, 1, 1, 0, 0, 0));
      ASSERT_TRUE(rs.Update());
    }
    CItemFile* pBack = pFolder->GetItemFile(CString(c.pszName), TRUE);
    ASSERT_NE(nullptr, pBack);
    // The old row is taken up again whether or not the creation time matched, so the file id stays
    // the same.
    EXPECT_EQ(lID, pBack->GetFileID());
    EXPECT_GE(RowOf(lID).current_index, 0);
    // The side files must remain for same.tif and be gone for other.tif.
    for (const CString& s : {strAno, strOcr, strWav}) EXPECT_EQ(!c.bCreationChanged, Exists(s)) << s.GetString();
  }
}

TEST_F(ItemFolderDiskTest, TheScanAlsoDropsTheSideFilesOfAnEarlierFileOfTheSameName) {
  WriteFile("a.tif");
  auto pFolder = MakeFolder();
  pFolder->UpdateFolder(TRUE, TRUE, TRUE, FALSE);
  CItemFile* pItem = pFolder->GetItemFile(0L);
  const long lID = pItem->GetFileID();
  const CString strAno = pItem->GetAnnotation();
  Write(strAno, "side");
  CPtrList items;
  items.AddTail(pItem);
  pFolder->DeleteItem(&items);
  CADORecordsetFileInfo rs(m_pManager->m_pDB, FALSE, -1);
  rs.Open();
  ASSERT_TRUE(rs.FindFileID(lID));
  rs.Edit();
  rs.SetFieldValue("create_time", COleDateTime(2001, 1, 1, 0, 0, 0));
  ASSERT_TRUE(rs.Update());
  // Brings the file back through the directory scan, where the test before used the lookup by
  // name; both have to drop the stale side file.
  pFolder->UpdateFolder(TRUE, TRUE, TRUE, FALSE);
  EXPECT_EQ(0, RowOf(lID).current_index);
  EXPECT_FALSE(Exists(strAno));
}

// ---- Removing items ---------------------------------------------------------------------

TEST_F(ItemFolderDiskTest, DeletingTheSecondOfThreeMovesTheThirdUp) {
  for (const char* psz : {"a.tif", "b.tif", "c.tif"}) WriteFile(psz);
  auto pFolder = MakeFolder();
  pFolder->UpdateFolder(TRUE, TRUE, TRUE, FALSE);
  const long lB = IdOf("b.tif"), lC = IdOf("c.tif");
  m_pWnd->Pump();
  m_pWnd->Clear();
  CPtrList items;
  items.AddTail(pFolder->GetItemFile(1L));
  EXPECT_TRUE(pFolder->DeleteItem(&items));
  EXPECT_EQ((std::map<long, std::string>{{0, "a.tif"}, {1, "c.tif"}}), Layout(*pFolder));
  EXPECT_EQ(-1, RowOf(lB).current_index);
  EXPECT_EQ(1, RowOf(lC).current_index);
  // One message for the one item that moved: c.tif, now at place 1. The removed item itself is not
  // announced this way.
  EXPECT_EQ((std::vector<RecordedMessage>{{kItemUpdate, 1, 0}}), Posted(kItemUpdate));
  // The casts choose between the two overloads; a null list and a null item are both refused with
  // FALSE.
  EXPECT_FALSE(pFolder->DeleteItem((CPtrList*)nullptr));
  EXPECT_FALSE(pFolder->DeleteItem((CItemFile*)nullptr));
}

TEST_F(ItemFolderDiskTest, DeletingPagesOfStacks) {
  struct Case {
    int nPages;
    int nDelete;  // stack index of the page deleted
    std::map<long, std::string> layout;
  };
  // With two pages, removing either one leaves a single file, which becomes a plain item at place
  // 0. With three, p0 and p2 remain as a stack. In each case z.tif stays at place 1, because place
  // 0 is still in use.
  const Case cases[] = {
      {2, 1, {{0, "p0.tif"}, {1, "z.tif"}}},
      {2, 0, {{0, "p1.tif"}, {1, "z.tif"}}},  // the top page
      {3, 1, {{0, "p0.tif+p2.tif"}, {1, "z.tif"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.nPages << " pages, delete " << c.nDelete);
    std::vector<long> ids;
    for (int i = 0; i < c.nPages; ++i) {
      CString strName;
      strName.Format("p%d.tif", i);
      ids.push_back(AddRow(strName, 0));
      // The first page goes on top (type 3), the others are ordinary pages (type 2).
      SetRow(ids.back(), 0, i, i == 0 ? 3 : 2);
    }
    const long lZ = AddRow("z.tif", 1);
    auto pFolder = MakeFolder();
    pFolder->UpdateFolder(TRUE, TRUE, FALSE, FALSE);
    CItemFile* pPage = pFolder->GetItemFile(0L)->GetStackFile(c.nDelete);
    ASSERT_NE(nullptr, pPage);
    CPtrList items;
    items.AddTail(pPage);
    pFolder->DeleteItem(&items);
    EXPECT_EQ(c.layout, Layout(*pFolder));
    EXPECT_EQ(-1, RowOf(ids[c.nDelete]).current_index);
    EXPECT_EQ(1, RowOf(lZ).current_index);
    if (c.nPages == 2) {
      // The index of the other page: 1 - 1 = 0 when the second is deleted, 1 - 0 = 1 when the
      // first is. Its row must carry no trace of the stack.
      const Row left = RowOf(ids[1 - c.nDelete]);
      EXPECT_EQ(0, left.current_index);
      EXPECT_EQ(-1, left.stack_index);
      EXPECT_EQ(0, left.data_type);
      EXPECT_EQ(0, pFolder->GetItemFile(0L)->GetDataType());
    } else {
      // The last page closes the gap, from stack index 2 to 1, and p0.tif is still the page on
      // top.
      EXPECT_EQ(1, RowOf(ids[2]).stack_index);
      EXPECT_EQ(CString("p0.tif"), pFolder->GetItemFile(0L)->GetFileName());
    }
    // Reset the folder's rows for the next case.
    pFolder.reset();
    // Takes the rows out of the order, since the next case uses the same names and places and must
    // not find pages left over from this one.
    for (long lID : ids) SetRow(lID, -1, -1, 0);
    SetRow(lZ, -1, -1, 0);
    m_pFolder->FileInfo()->Requery();  // the fixture's rows as they are now
  }
}

TEST_F(ItemFolderDiskTest, DeletingAWholeStackTakesEveryPageOut) {
  const long lP0 = AddRow("p0.tif", 0), lP1 = AddRow("p1.tif", 0);
  SetRow(lP0, 0, 0, 3);
  SetRow(lP1, 0, 1, 2);
  const long lZ = AddRow("z.tif", 1);
  auto pFolder = MakeFolder();
  pFolder->UpdateFolder(TRUE, TRUE, FALSE, FALSE);
  CPtrList items;
  // The stack object itself goes into the list, not one of its pages, so its pages leave together.
  items.AddTail(pFolder->GetItemFile(0L));
  pFolder->DeleteItem(&items);
  EXPECT_EQ((std::map<long, std::string>{{0, "z.tif"}}), Layout(*pFolder));
  EXPECT_EQ(-1, RowOf(lP0).current_index);
  EXPECT_EQ(-1, RowOf(lP1).current_index);
  // Two rows went out but they shared one place, so z.tif moves up by one, from 1 to 0.
  EXPECT_EQ(0, RowOf(lZ).current_index);
}

TEST_F(ItemFolderDiskTest, AnItemTheFolderDoesNotHoldIsRefused) {
  AddRow("a.tif", 0);
  auto pFolder = MakeFolder();
  pFolder->UpdateFolder(TRUE, TRUE, FALSE, FALSE);
  // Another object for the same row. The folder goes by the object and not by name or id, so it
  // must refuse it and leave both the map and the row as they were.
  CItemFile* pStranger = MakeItem("a.tif");  // same row, not the folder's object
  EXPECT_FALSE(pFolder->DeleteItem(pStranger));
  EXPECT_EQ(1, pFolder->GetFileCount());
  EXPECT_EQ(0, RowOf(IdOf("a.tif")).current_index);
}

// ---- The base's map operations and properties ------------------------------------------

TEST_F(ItemFolderDiskTest, CheckFolderIntegralityClosesGapsKeepingTheOrder) {
  AddRow("a.tif", 0);
  AddRow("b.tif", 2);
  AddRow("c.tif", 5);
  auto pFolder = MakeFolder();
  pFolder->UpdateFolder(TRUE, TRUE, FALSE, FALSE);
  // With FALSE the gaps are left as they are; TRUE files the items under 0, 1, 2 in the order of
  // their old places 0, 2, 5.
  pFolder->CheckFolderIntegrality(FALSE);
  EXPECT_EQ((std::map<long, std::string>{{0, "a.tif"}, {2, "b.tif"}, {5, "c.tif"}}), Layout(*pFolder));
  pFolder->CheckFolderIntegrality(TRUE);
  EXPECT_EQ((std::map<long, std::string>{{0, "a.tif"}, {1, "b.tif"}, {2, "c.tif"}}), Layout(*pFolder));
  EXPECT_EQ(5, pFolder->GetItemFile(2L)->GetCurrentIndex());  // the items' own values stay
}

TEST_F(ItemFolderDiskTest, UpdateIndexFilesEachItemUnderItsPositionAndWritesIt) {
  const long lA = AddRow("a.tif", 0), lB = AddRow("b.tif", 1);
  auto pFolder = MakeFolder();
  pFolder->UpdateFolder(TRUE, TRUE, FALSE, FALSE);
  m_pWnd->Pump();
  m_pWnd->Clear();
  // The position in the array is the new place: b.tif at 0 and a.tif at 1, the reverse of what was
  // loaded.
  CPtrArray order;
  order.Add(pFolder->GetItemFile(1L));
  order.Add(pFolder->GetItemFile(0L));
  pFolder->UpdateIndex(order);
  EXPECT_EQ((std::map<long, std::string>{{0, "b.tif"}, {1, "a.tif"}}), Layout(*pFolder));
  EXPECT_EQ(1, RowOf(lA).current_index);
  EXPECT_EQ(0, RowOf(lB).current_index);
  // Both items changed place, so both are announced, in the order of their new places.
  EXPECT_EQ((std::vector<WPARAM>{0, 1}), PlacesPosted(kItemUpdate));
}

TEST_F(ItemFolderDiskTest, FolderPropertiesAreSavedAndCopied) {
  auto pFolder = MakeFolder();
  // The list is null while no property has a value, yet a single property can be asked for and
  // filled in.
  EXPECT_EQ(nullptr, pFolder->GetPropertyList());  // no value yet
  CPropertyInfo* pInfo = pFolder->GetPropertyInfo(2);
  ASSERT_NE(nullptr, pInfo);
  pInfo->SetProperData("Ann");
  pFolder->UpdateProperty(FALSE);
  pFolder->UpdateProperty(TRUE);
  ASSERT_NE(nullptr, pFolder->GetPropertyList());
  EXPECT_EQ(CString("Ann"), pFolder->GetPropertyInfo(2)->GetProperData());

  const long lOther = FolderIdOf(m_pManager, "C:\\Other");
  MakeDir("C:\\Other");
  OpenDiskFolder other(m_pManager, "C:\\Other", lOther, 0, nullptr);
  // Copying also stores the values: a further folder object over the same path, made afterwards,
  // reads "Ann" from the catalogue.
  other.CopyData(pFolder.get());
  OpenDiskFolder reread(m_pManager, "C:\\Other", lOther, 0, nullptr);
  ASSERT_NE(nullptr, reread.GetPropertyList());
  EXPECT_EQ(CString("Ann"), reread.GetPropertyInfo(2)->GetProperData());

  // A base folder without path or catalogue has to answer with null, an empty path and a count of
  // 0 instead of failing.
  CItemFolder empty;
  EXPECT_EQ(nullptr, empty.GetPropertyList());
  EXPECT_EQ(nullptr, empty.GetPropertyInfo(2));
  EXPECT_EQ(CString(), empty.GetFolderPath());
  EXPECT_EQ(0, empty.GetFileCount());
}

TEST_F(ItemFolderDiskTest, SetSortTypeStoresItInTheFolderTable) {
  auto pFolder = MakeFolder();
  pFolder->SetSortType(7);
  short nSort = 0;
  // Reads the sort type back from the folder table through nSort, so the check does not depend on
  // what the folder object remembers. The id returned must be that of the existing folder.
  EXPECT_EQ(m_lFolderID, m_pManager->m_pFolderInfo->FindOrAddFolder(kFolder, nSort, FALSE));
  EXPECT_EQ(7, nSort);
  // The base class, with no catalogue behind it, just keeps the value in the object.
  CItemFolder base;
  base.SetSortType(5);
  EXPECT_EQ(5, base.GetSortType());
}

}  // namespace
}  // namespace qd::test
