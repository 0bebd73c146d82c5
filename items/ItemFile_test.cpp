// Tests of CItemFile: construction from a row, the write-through setters and
// their notifications, DeleteFileA, side-file paths and copies, the
// thumbnail, the display texts, categories, the default catalogue's change
// mark, stacking, and the engine-error report.
#include "items/ItemFile.h"

#include <gtest/gtest.h>

#include <functional>

#include "foundation/ADOException.h"
#include "foundation/ADORecordsetCategoryInfo.h"
#include "foundation/ADORecordsetCategoryKeyword.h"
#include "foundation/ADORecordsetPropertyInfo.h"
#include "platform/imgo/Imgo.h"
#include "platform/qdcommon/QDCommon.h"
#include "items/PropertyInfo.h"
#include "platform/com/ComError.h"
#include "testsupport/ItemFixture.h"

namespace qd::test {
namespace {

// Checks that an item and its catalogue row stay in step. A test adds a row, builds an item from
// it, calls a setter, then compares the item's getter with the row read back and with the messages
// the window received. OpenItem reaches protected fields to force states such as an id without a
// row or a size that was never stored. Later tests follow the item beyond its row: side files
// named by file id, display texts that are made once and kept, categories and folder times in the
// default catalogue, and the folder's map where plain items turn into stacks.
constexpr UINT kItemUpdate = 0x464;

using ItemFileTest = ItemTest;

// Exposes the protected parts a test drives directly.
class OpenItem : public CItemFile {
 public:
  using CItemFile::CItemFile;
  using CItemFile::dump_com_error;
  using CItemFile::SetFileType;
  long RowPosition() const { return m_lRowPosition; }
  void SetAudioName(const CString& s) { m_strAudioName = s; }
  // Changes only the field, so later writes look for a row with this id; an id no row has makes
  // the item lose its row.
  void SetFileIDForTest(long l) { m_lFileID = l; }
  // Sets the field alone, so a size text can be tested without a folder or a row.
  void SetImageSizeField(long l) { m_lImageSize = l; }
  // These values exist only in the item; the row keeps its own, which is enough for the info text.
  void SetResolutionFields(long w, long h, long dx, long dy, short type) {
    m_lImageWidth = w;
    m_lImageHeight = h;
    m_lImageDPIX = dx;
    m_lImageDPIY = dy;
    m_nImageType = type;
  }
  void SetTimesFields(const COleDateTime& c, const COleDateTime& m) {
    m_CreateTime = c;
    m_ModifyTime = m;
  }
};

TEST_F(ItemFileTest, ConstructionCopiesTheCurrentRowAndKeepsTheFourArguments) {
  const long lID = AddRow("a.tif", 3, true, 4096);
  CADORecordsetFileInfo* pRs = m_pFolder->FileInfo();
  // Edit works on the recordset's current row, so the row has to be found first.
  ASSERT_TRUE(pRs->FindFileID(lID));
  pRs->Edit();
  pRs->SetFieldValue("image_width", 640L);
  pRs->SetFieldValue("image_dpix", 11811L);
  pRs->SetFieldValue("audio_name", CString("voice.wav"));
  pRs->SetFieldValue("backup_label", CString("$$X$$"));
  pRs->SetFieldValue("file_unchecked", 1);
  pRs->SetFieldValue("stack_index", 2L);
  ASSERT_TRUE(pRs->Update());
  // The constructor copies whatever row is current, so the recordset is put back on this row after
  // the update.
  ASSERT_TRUE(pRs->FindFileID(lID));

  // The position is read before the item is built and must be a real one, from 1 up, for the
  // comparison below to mean anything.
  const long nPlace = pRs->GetAbsolutePosition();
  ASSERT_GE(nPlace, 1);
  OpenItem item(m_pFolder.get(), pRs, kFolder, m_pWnd.get());
  EXPECT_EQ(nPlace, item.RowPosition());
  EXPECT_EQ(lID, item.GetFileID());
  EXPECT_EQ(CString("a.tif"), item.GetFileName());
  EXPECT_EQ(m_lFolderID, item.GetFolderID());
  EXPECT_EQ(3, item.GetCurrentIndex());
  EXPECT_EQ(2, item.GetStackIndex());
  EXPECT_EQ(640, item.GetImageWidth());
  EXPECT_EQ(11811, item.GetImageDPIX());
  EXPECT_EQ(4096, item.GetImageSize());
  EXPECT_EQ(CString("voice.wav"), item.GetAudieName());
  EXPECT_EQ(CString("$$X$$"), item.GetBackupLabel());
  EXPECT_EQ(1, item.IsFileUnchecked());
  EXPECT_EQ(COleDateTime(2024, 5, 1, 12, 0, 0), item.GetCreateTime());
  EXPECT_EQ(m_pFolder.get(), item.GetFolder());
  EXPECT_EQ(CString(kFolder), item.GetPath());
  EXPECT_EQ(CString("C:\\Docs\\a.tif"), item.GetFullPathFileName());
  EXPECT_EQ(m_pWnd.get(), item.m_pUpdateWnd);
  EXPECT_EQ(nullptr, item.GetThumbnail());
  EXPECT_FALSE(item.IsModify());
  EXPECT_FALSE(item.IsDBChanged());
  // The side-file flags start off, even though this row has an audio name: the constructor does
  // not derive the voice flag from it.
  EXPECT_FALSE(item.IsHaveAnnotation() || item.IsHaveWAV() || item.IsHaveOCRResult());
}

TEST_F(ItemFileTest, DefaultAndSourceConstructors) {
  CItemFile empty;
  EXPECT_EQ(0, empty.GetFileID());
  EXPECT_EQ(0, empty.GetCurrentIndex());
  EXPECT_EQ(nullptr, empty.GetFolder());
  EXPECT_TRUE(empty.GetFileName().IsEmpty());
  // Without a folder the local folder id is -1, while the item's own file id is 0.
  EXPECT_EQ(-1, empty.GetLocalFolderID());
  EXPECT_EQ(nullptr, empty.GetPropertyList());
  EXPECT_EQ(nullptr, empty.GetPropertyInfo(1));
  // With no folder there is no catalogue to write to, so the category calls and DeleteFileA report
  // failure instead of dereferencing null.
  EXPECT_FALSE(empty.SetCategoryType(1));
  EXPECT_FALSE(empty.RemoveCategoryType(1));
  EXPECT_FALSE(empty.DeleteFileA());

  AddRow("a.tif", 0);
  CItemFile* pSource = MakeItem("a.tif");
  // The flag is set to show that it is copied; setting it also marks the source as changed, and
  // that mark must not be copied.
  pSource->SetHaveWAV(TRUE);
  CItemFile copy(pSource);
  EXPECT_EQ(m_pFolder.get(), copy.GetFolder());
  EXPECT_EQ(CString(kFolder), copy.GetPath());
  EXPECT_EQ(m_pWnd.get(), copy.m_pUpdateWnd);
  EXPECT_TRUE(copy.IsHaveWAV());
  EXPECT_FALSE(copy.IsDBChanged());
  // Not the row: the copy is no item of the source's file.
  EXPECT_EQ(0, copy.GetFileID());
  EXPECT_TRUE(copy.GetFileName().IsEmpty());
  EXPECT_EQ(0, copy.GetCurrentIndex());

  // The copy has no row: no property list of every file, no membership of
  // file 0.
  EXPECT_EQ(nullptr, copy.GetPropertyList());
  EXPECT_EQ(nullptr, copy.GetPropertyInfo(1));
  EXPECT_FALSE(copy.SetCategoryType(1));

  // The cast selects the constructor that takes a source item. A null source is accepted and
  // leaves the item without a folder.
  CItemFile none(static_cast<CItemFile*>(nullptr));
  EXPECT_EQ(nullptr, none.GetFolder());
}

// Every plain setter changes the item's field and its column together.
TEST_F(ItemFileTest, SettersWriteFieldAndColumnTogether) {
  const long lID = AddRow("a.tif", 0);
  CItemFile* p = MakeItem("a.tif");
  const COleDateTime dtNew(2023, 1, 2, 3, 4, 5);
  // One entry holds the call, a reader for the item, a reader for the row and the value both must
  // give. Everything is widened to long so that shorts, longs and dates fit one table.
  struct Case {
    const char* name;
    std::function<void()> set;
    std::function<long(CItemFile*)> item;
    std::function<long(const Row&)> row;
    long expected;
  };
  // The entries run in order on the same item. The two dates are cut to whole days by the cast to
  // long, and SetCurrentIndex is called with FALSE because TRUE would post a message.
  const Case cases[] = {
      {"SetImageWidth", [&] { p->SetImageWidth(1200); }, [](CItemFile* i) { return i->GetImageWidth(); },
       [](const Row& r) { return r.image_width; }, 1200},
      {"SetImageHeight", [&] { p->SetImageHeight(900); }, [](CItemFile* i) { return i->GetImageHeight(); },
       [](const Row& r) { return r.image_height; }, 900},
      {"SetImageDPIX", [&] { p->SetImageDPIX(11811); }, [](CItemFile* i) { return i->GetImageDPIX(); },
       [](const Row& r) { return r.image_dpix; }, 11811},
      {"SetImageDPIY", [&] { p->SetImageDPIY(7874); }, [](CItemFile* i) { return i->GetImageDPIY(); },
       [](const Row& r) { return r.image_dpiy; }, 7874},
      {"SetImageSize", [&] { p->SetImageSize(123456789); }, [](CItemFile* i) { return i->GetImageSize(); },
       [](const Row& r) { return r.image_size; }, 123456789},
      {"SetImageBitCount", [&] { p->SetImageBitCount(24); },
       [](CItemFile* i) { return (long)i->GetImageBitCount(); }, [](const Row& r) { return (long)r.image_bit_count; }, 24},
      {"SetImageType", [&] { p->SetImageType(5); }, [](CItemFile* i) { return (long)i->GetImageType(); },
       [](const Row& r) { return (long)r.image_type; }, 5},
      {"SetZoomSize", [&] { p->SetZoomSize(150); }, [](CItemFile* i) { return (long)i->GetZoomSize(); },
       [](const Row& r) { return (long)r.zoom_size; }, 150},
      {"SetDataType", [&] { p->SetDataType(3); }, [](CItemFile* i) { return (long)i->GetDataType(); },
       [](const Row& r) { return (long)r.data_type; }, 3},
      {"SetCurrentIndex", [&] { p->SetCurrentIndex(7, FALSE); }, [](CItemFile* i) { return i->GetCurrentIndex(); },
       [](const Row& r) { return r.current_index; }, 7},
      {"SetStackIndex", [&] { p->SetStackIndex(4); }, [](CItemFile* i) { return i->GetStackIndex(); },
       [](const Row& r) { return r.stack_index; }, 4},
      {"SetModifyTime", [&] { p->SetModifyTime(dtNew); },
       [](CItemFile* i) { return (long)(DATE)i->GetModifyTime(); }, [](const Row& r) { return (long)(DATE)r.modify_time; },
       (long)(DATE)dtNew},
      {"SetCreateTime", [&] { p->SetCreateTime(dtNew); },
       [](CItemFile* i) { return (long)(DATE)i->GetCreateTime(); }, [](const Row& r) { return (long)(DATE)r.create_time; },
       (long)(DATE)dtNew},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.set();
    EXPECT_EQ(c.expected, c.item(p));
    EXPECT_EQ(c.expected, c.row(RowOf(lID)));
  }
  // Compares the complete stored time, hours and seconds included, which the whole-day value in
  // the table cannot show.
  EXPECT_EQ(dtNew, RowOf(lID).modify_time);
  // No plain setter notifies.
  EXPECT_TRUE(Posted(kItemUpdate).empty());
}

TEST_F(ItemFileTest, SetStackIndexMinusOneAlsoClearsTheDataType) {
  const long lID = AddRow("a.tif", 0);
  CItemFile* p = MakeItem("a.tif");
  p->SetDataType(2);
  // An index other than -1 leaves the data type at 2; only leaving the stack resets it.
  p->SetStackIndex(1);
  EXPECT_EQ(2, RowOf(lID).data_type);
  EXPECT_EQ(2, p->GetDataType());
  // One call changes two columns and both fields: the index becomes -1 and the type goes from 2 to
  // 0.
  p->SetStackIndex(-1);
  EXPECT_EQ(-1, RowOf(lID).stack_index);
  EXPECT_EQ(0, RowOf(lID).data_type);
  EXPECT_EQ(0, p->GetDataType());
}

TEST_F(ItemFileTest, SetCurrentIndexNotifiesOnlyWhenAskedEvenWithoutARow) {
  AddRow("a.tif", 0);
  // The item is built from the row the recordset stands on after AddRow, so nothing may move the
  // recordset in between.
  OpenItem* p = new OpenItem(m_pFolder.get(), m_pFolder->FileInfo(), kFolder, m_pWnd.get());
  m_items.emplace_back(p);
  p->SetCurrentIndex(2, FALSE);
  EXPECT_TRUE(Posted(kItemUpdate).empty());
  // The row is gone from the item's view: nothing is written, the host is
  // still told.
  p->SetFileIDForTest(999999);
  p->SetCurrentIndex(5, TRUE);
  // The field keeps 2 because the write found no row, while the message carries the requested 5.
  // The host can thus be told a place the item does not have.
  EXPECT_EQ(2, p->GetCurrentIndex());
  EXPECT_EQ((std::vector<RecordedMessage>{{kItemUpdate, 5, 0}}), Posted(kItemUpdate));
}

TEST_F(ItemFileTest, ASetterWithoutItsRowChangesNothing) {
  const long lID = AddRow("a.tif", 0);
  OpenItem* p = new OpenItem(m_pFolder.get(), m_pFolder->FileInfo(), kFolder, m_pWnd.get());
  m_items.emplace_back(p);
  // No row has this id, so each write below finds nothing to edit.
  p->SetFileIDForTest(lID + 1000);
  p->SetImageWidth(77);
  p->SetBackupLabel("A");
  // A field changes only along with its column; if it changed alone, the item would show a width
  // the catalogue never stored.
  EXPECT_EQ(0, p->GetImageWidth());
  EXPECT_TRUE(p->GetBackupLabel().IsEmpty());
  EXPECT_EQ(0, RowOf(lID).image_width);
  // Deleting reports failure when the row is not found, and the real row keeps its place.
  EXPECT_FALSE(p->DeleteFileA());
  EXPECT_EQ(0, RowOf(lID).current_index);
}

TEST_F(ItemFileTest, SetCheckStateWritesTheColumnOnlyWhenAsked) {
  const long lID = AddRow("a.tif", 0);
  CItemFile* p = MakeItem("a.tif");
  // FALSE changes the item only, so item and row differ until the next call asks for the write.
  p->SetCheckState(1, FALSE);
  EXPECT_EQ(1, p->IsFileUnchecked());
  EXPECT_EQ(0, RowOf(lID).file_unchecked);
  p->SetCheckState(1, TRUE);
  EXPECT_EQ(1, RowOf(lID).file_unchecked);
  p->SetCheckState(0, TRUE);
  EXPECT_EQ(0, p->IsFileUnchecked());
  EXPECT_EQ(0, RowOf(lID).file_unchecked);
}

TEST_F(ItemFileTest, FileNameSettersNotifyInEveryCase) {
  const long lID = AddRow("a.tif", 4);
  CItemFile* p = MakeItem("a.tif");
  // With FALSE the row keeps "a.tif", yet the host is told, since the displayed name has changed.
  p->xSetFileName("b.tif", FALSE);
  EXPECT_EQ(CString("b.tif"), p->GetFileName());
  EXPECT_EQ(CString("a.tif"), RowOf(lID).file_name);
  p->SetFileName("c.tif");
  EXPECT_EQ(CString("c.tif"), p->GetFileName());
  EXPECT_EQ(CString("c.tif"), RowOf(lID).file_name);
  // Both calls post place 4 with a last value of 1, whereas a change of place posts 0 there.
  EXPECT_EQ((std::vector<RecordedMessage>{{kItemUpdate, 4, 1}, {kItemUpdate, 4, 1}}), Posted(kItemUpdate));
}

TEST_F(ItemFileTest, BackupLabelsPileUpInItemAndRow) {
  const long lID = AddRow("a.tif", 0);
  CItemFile* p = MakeItem("a.tif");
  p->SetBackupLabel("A");
  p->SetBackupLabel("B");
  // The first label gives "$$A$$" and the second is added behind it, so the joint between two
  // labels holds four dollar signs.
  EXPECT_EQ(CString("$$A$$$$B$$"), p->GetBackupLabel());
  EXPECT_EQ(CString("$$A$$$$B$$"), RowOf(lID).backup_label);
}

TEST_F(ItemFileTest, BackupLabelAppendsToWhatTheRowHoldsNotToTheItemsCopy) {
  const long lID = AddRow("a.tif", 0);
  CItemFile* p = MakeItem("a.tif");
  CItemFile* pTwin = MakeItem("a.tif");  // a second item of the same row
  pTwin->SetBackupLabel("A");
  // This item's own copy is still empty here. Appending to that copy would store "$$B$$" and lose
  // the label the twin wrote, so the row's text is extended and then taken back into the item.
  p->SetBackupLabel("B");
  EXPECT_EQ(CString("$$A$$$$B$$"), RowOf(lID).backup_label);
  EXPECT_EQ(CString("$$A$$$$B$$"), p->GetBackupLabel());
}

TEST_F(ItemFileTest, DeleteFileATakesTheRowOutOfTheOrderAndLeavesTheItem) {
  const long lA = AddRow("a.tif", 0);
  const long lB = AddRow("b.tif", 1);
  CItemFile* pB = MakeItem("b.tif");
  pB->SetStackIndex(0);
  pB->SetDataType(3);
  EXPECT_TRUE(pB->DeleteFileA());
  // The item keeps its former place, stack index and type, so after the deletion it no longer
  // matches its row.
  EXPECT_EQ(1, pB->GetCurrentIndex());
  EXPECT_EQ(0, pB->GetStackIndex());
  EXPECT_EQ(3, pB->GetDataType());
  const Row row = RowOf(lB);
  // The row itself survives; it is only taken out of the order with -1 in both indexes and type 0.
  ASSERT_TRUE(row.bFound);
  EXPECT_EQ(-1, row.current_index);
  EXPECT_EQ(-1, row.stack_index);
  EXPECT_EQ(0, row.data_type);
  EXPECT_EQ(0, RowOf(lA).current_index);
  // The transaction was committed: other writes of the connection go on.
  CItemFile* pA = MakeItem("a.tif");
  pA->SetZoomSize(9);
  EXPECT_EQ(9, RowOf(lA).zoom_size);
}

TEST_F(ItemFileTest, ReadOnlyCatalogueRefusesTheWriteAndLeavesTheField) {
  const long lID = AddRow("a.tif", 0);
  TestFolder roFolder(m_pManager, m_lFolderID, m_pWnd.get(), TRUE);
  // The read-only folder has a recordset of its own, which must be placed on the row before an
  // item is built from it.
  ASSERT_TRUE(roFolder.FileInfo()->FindFileID(lID));
  CItemFile item(&roFolder, roFolder.FileInfo(), kFolder, m_pWnd.get());
  ExpectReadOnlyThrowOf([&] { item.SetImageWidth(55); });
  // The field is still 0, so a refused write leaves the item unchanged even though the call ends
  // in an exception.
  EXPECT_EQ(0, item.GetImageWidth());
  ExpectReadOnlyThrowOf([&] { item.SetBackupLabel("A"); });
  EXPECT_TRUE(item.GetBackupLabel().IsEmpty());
  ExpectReadOnlyThrowOf([&] { item.DeleteFileA(); });
  EXPECT_EQ(0, RowOf(lID).current_index);
  // The lock was released on the way out: another thread's write goes on.
  CItemFile* pOther = MakeItem("a.tif");
  pOther->SetImageWidth(66);
  EXPECT_EQ(66, RowOf(lID).image_width);
  // A name change is the item's and the host's even when the row refuses it.
  ExpectReadOnlyThrowOf([&] { item.SetFileName("b.tif"); });
  EXPECT_EQ(CString("b.tif"), item.GetFileName());
  EXPECT_EQ(1u, Posted(kItemUpdate).size());
}

// ---- Side files ------------------------------------------------------------------

TEST_F(ItemFileTest, SideFilePathsFollowTheCatalogueAndFallBack) {
  const long lID = AddRow("a.tif", 0);
  OpenItem* p = new OpenItem(m_pFolder.get(), m_pFolder->FileInfo(), kFolder, m_pWnd.get());
  m_items.emplace_back(p);
  // Side files live under the directory of the catalogue file, not beside the document.
  const CString strDir = _GetPathName(m_pManager->m_strDBFile);
  CString s;
  // The name is the file id, not the document's name: id 12 gives 12.ano. Renaming a document
  // therefore does not separate it from its side files.
  s.Format("%s\\Work\\ANNODB\\%d.ano", (LPCTSTR)strDir, (int)lID);
  EXPECT_EQ(s, p->GetAnnotation());
  s.Format("%s\\Work\\WAVEDB\\%d.wav", (LPCTSTR)strDir, (int)lID);
  EXPECT_EQ(s, p->GetWave());
  s.Format("%s\\Work\\DATDB\\%d.ifo", (LPCTSTR)strDir, (int)lID);
  EXPECT_EQ(s, p->GetOcr());
  p->SetAudioName("note.wav");
  // Once the item has an audio name, there is no voice note path under Work any more and the
  // result is empty.
  EXPECT_TRUE(p->GetWave().IsEmpty());

  // Without a manager: the product's annotation and OCR directories, no
  // voice note.
  TestFolder bare(m_pManager, m_lFolderID, nullptr);
  // Only this second folder loses its manager; the fixture's folder and its catalogue stay usable.
  bare.SetManager(nullptr);
  ASSERT_TRUE(bare.FileInfo()->FindFileID(lID));
  CItemFile orphan(&bare, bare.FileInfo(), kFolder, nullptr);
  CString strAnno, strOcr;
  ASSERT_TRUE(GetQDFilePath(1, strAnno));
  ASSERT_TRUE(GetQDFilePath(3, strOcr));
  // The fallback directory takes the file directly, with no Work subdirectory in between.
  s.Format("%s\\%d.ano", (LPCTSTR)strAnno, (int)lID);
  EXPECT_EQ(s, orphan.GetAnnotation());
  s.Format("%s\\%d.ifo", (LPCTSTR)strOcr, (int)lID);
  EXPECT_EQ(s, orphan.GetOcr());
  EXPECT_TRUE(orphan.GetWave().IsEmpty());
  EXPECT_EQ(nullptr, orphan.GetPropertyList());
}

TEST_F(ItemFileTest, PageSideFileForms) {
  // The page number goes before the extension. In the last case the only dot belongs to the
  // directory "W.x", so "-1" goes at the end; searching the whole path for a dot would split the
  // directory name.
  struct {
    const char* path;
    int page;
    const char* expected;
  } cases[] = {
      {"C:\\W\\ANNODB\\12.ano", 1, "C:\\W\\ANNODB\\12-1.ano"},
      {"C:\\W\\ANNODB\\12.ano", 3, "C:\\W\\ANNODB\\12-3.ano"},
      {"C:\\W.x\\ANNODB\\12", 1, "C:\\W.x\\ANNODB\\12-1"},
  };
  for (const auto& c : cases) EXPECT_EQ(CString(c.expected), CItemFile::GetPageSideFile(c.path, c.page));
}

TEST_F(ItemFileTest, CopyDataCopiesSideFilesResolutionCheckAndProperties) {
  const long lSrc = AddRow("src.tif", 0);
  const long lDst = AddRow("dst.tif", 1);
  CItemFile* pSrc = MakeItem("src.tif");
  CItemFile* pDst = MakeItem("dst.tif");
  pSrc->SetImageDPIX(11811);
  pSrc->SetImageDPIY(7874);
  pSrc->SetImageWidth(100);
  pSrc->SetImageHeight(200);
  pSrc->SetCheckState(1, TRUE);
  pSrc->GetPropertyInfo(2)->SetProperData("Ann Author");
  // The source's property is updated before the copy, so that CopyData meets it as a finished
  // value and not as a pending edit.
  pSrc->UpdateProperty(FALSE);
  // The source has an annotation and an OCR result, no voice note; the
  // target has a voice note of its own, which must go.
  Write(pSrc->GetAnnotation(), "anno");
  Write(pSrc->GetOcr(), "ocr");
  Write(pDst->GetWave(), "old voice");
  // Confirms that the old voice note is really there, as its absence after the copy would
  // otherwise prove nothing.
  ASSERT_TRUE(Exists(pDst->GetWave()));

  pDst->CopyData(pSrc);
  EXPECT_EQ("anno", Read(pDst->GetAnnotation()));
  EXPECT_EQ("ocr", Read(pDst->GetOcr()));
  // A side file the source lacks is deleted from the target, so the target ends with the source's
  // set and not a mixture of both.
  EXPECT_FALSE(Exists(pDst->GetWave()));
  const Row row = RowOf(lDst);
  EXPECT_EQ(11811, row.image_dpix);
  EXPECT_EQ(7874, row.image_dpiy);
  EXPECT_EQ(100, row.image_width);
  EXPECT_EQ(200, row.image_height);
  EXPECT_EQ(1, row.file_unchecked);
  // The check state has to arrive in the item's field as well as in its column.
  EXPECT_EQ(1, pDst->IsFileUnchecked());
  CPropertyInfo* pInfo = pDst->GetPropertyInfo(2);
  ASSERT_NE(nullptr, pInfo);
  EXPECT_EQ(CString("Ann Author"), pInfo->GetProperData());
  // A property id other than 0 and a cleared change mark are expected, so the copied value must
  // not be left waiting for another update.
  EXPECT_NE(0, pInfo->GetPropertyID());
  EXPECT_FALSE(pInfo->IsModify());
  // AddRow gives a size of 100 when none is named, and the source row must still hold it.
  EXPECT_EQ(0, RowOf(lSrc).image_size - 100);  // the source row is untouched
  pDst->CopyData(nullptr);                      // nothing for no source
}

// ---- Thumbnail --------------------------------------------------------------------

TEST_F(ItemFileTest, SetThumbnailSetsSideFileFlagsAndNotifiesWhenAsked) {
  AddRow("a.tif", 6);
  CItemFile* p = MakeItem("a.tif");
  p->SetHaveWAV(FALSE);  // no flag is set by that
  // The files are written before the thumbnail is set because SetThumbnail looks for them at that
  // moment and raises the matching flags.
  Write(p->GetAnnotation(), "a");
  Write(p->GetOcr(), "o");
  ImgoImage* pFirst = new ImgoImage();
  p->SetThumbnail(pFirst, FALSE);
  EXPECT_EQ(pFirst, p->GetThumbnail());
  EXPECT_TRUE(p->IsHaveAnnotation());
  EXPECT_TRUE(p->IsHaveOCRResult());
  EXPECT_FALSE(p->IsHaveWAV());
  EXPECT_TRUE(Posted(kItemUpdate).empty());

  // The replaced image is the caller's to destroy; flags are never cleared.
  std::unique_ptr<ImgoImage> pOld(p->GetThumbnail());
  // With the annotation file gone the flag still has to stay up, which shows that the second call
  // only adds flags.
  std::filesystem::remove(Host(p->GetAnnotation()));
  p->SetThumbnail(new ImgoImage(), TRUE);
  EXPECT_TRUE(p->IsHaveAnnotation());
  // Only the second call asked for a message, so exactly one is expected, with place 6.
  EXPECT_EQ((std::vector<RecordedMessage>{{kItemUpdate, 6, 1}}), Posted(kItemUpdate));
  // A window-less item posts nothing.
  p->m_pUpdateWnd = nullptr;
  std::unique_ptr<ImgoImage> pSecond(p->GetThumbnail());
  p->SetThumbnail(nullptr, TRUE);
  EXPECT_EQ(nullptr, p->GetThumbnail());
  EXPECT_EQ(1u, Posted(kItemUpdate).size());
  p->m_pUpdateWnd = m_pWnd.get();
}

// ---- Display texts ------------------------------------------------------------------

TEST_F(ItemFileTest, ImageSizeTexts) {
  // Sizes up to 1024 are given in bytes and larger ones in KB, divided by 1024 without a
  // remainder: 1025 gives 1 KB and 1264000000 gives 1,234,375 KB. Only 0 uses the singular "byte",
  // and a negative size gives no text.
  struct {
    long size;
    const char* text;
  } cases[] = {
      {0, "0 byte"},          {1, "1 bytes"},          {999, "999 bytes"},
      {1000, "1,000 bytes"},  {1024, "1,024 bytes"},   {1025, "1 KB"},
      {1048576, "1,024 KB"},  {1264000000, "1,234,375 KB"}, {-1, ""},
  };
  for (const auto& c : cases) {
    // Each size needs a fresh item, because the first text an item makes is the one it keeps.
    OpenItem item;
    item.SetImageSizeField(c.size);
    EXPECT_EQ(CString(c.text), item.GetImageSizeEx()) << c.size;
  }
  // Kept once made: a later change of the size does not show.
  OpenItem item;
  item.SetImageSizeField(999);
  EXPECT_EQ(CString("999 bytes"), item.GetImageSizeEx());
  item.SetImageSizeField(5000);
  EXPECT_EQ(CString("999 bytes"), item.GetImageSizeEx());
}

TEST_F(ItemFileTest, TimeTextsAreFormattedOnceAndKept) {
  OpenItem item;
  item.SetTimesFields(COleDateTime(2024, 5, 1, 9, 8, 7), COleDateTime(2023, 12, 31, 23, 59, 58));
  // The date and the time are separated by two spaces, with leading zeros and a 24-hour clock.
  EXPECT_EQ(CString("2024-05-01  09:08:07"), item.GetCreateTimeEx());
  EXPECT_EQ(CString("2023-12-31  23:59:58"), item.GetModifyTimeEx());
  item.SetTimesFields(COleDateTime(2020, 1, 1, 0, 0, 0), COleDateTime(2020, 1, 1, 0, 0, 0));
  // The new time does not show in the text, so code that changes the time cannot rely on the text
  // following.
  EXPECT_EQ(CString("2024-05-01  09:08:07"), item.GetCreateTimeEx());
}

TEST_F(ItemFileTest, ImageInfoTextNeedsAnImageFormatAThumbnailAndAllFourValues) {
  AddRow("a.tif", 0);
  AddRow("b.pdf", 1);
  const CString strTrue = LoadStringFromFile("ImageView", "IDS_TRUECLR", "");
  // An empty language text would let the comparisons below pass without showing that the type name
  // was appended.
  ASSERT_FALSE(strTrue.IsEmpty()) << "the language file names the image types";

  OpenItem* pTif = new OpenItem(m_pFolder.get(), OnRow("a.tif"),
                                kFolder, m_pWnd.get());
  m_items.emplace_back(pTif);
  // Resolutions are held per metre and shown per inch, rounded: 11811 x 0.0254 is 299.9994, shown
  // as 300, and 7874 gives 199.9996, shown as 200. Cutting off the fraction would show 299 and
  // 199.
  pTif->SetResolutionFields(2480, 3508, 11811, 7874, 1);
  EXPECT_TRUE(pTif->GetImageInfoEx().IsEmpty()) << "no thumbnail yet";
  // The empty answer given before was not kept, so the text can still be made once a thumbnail is
  // there.
  pTif->SetThumbnail(new ImgoImage(), FALSE);
  EXPECT_EQ(CString("2480 x 3508 pix, 300 x 200 dpi,") + strTrue, pTif->GetImageInfoEx());
  pTif->SetResolutionFields(1, 1, 1, 1, 1);
  EXPECT_EQ(CString("2480 x 3508 pix, 300 x 200 dpi,") + strTrue, pTif->GetImageInfoEx()) << "kept";

  OpenItem* pPdf = new OpenItem(m_pFolder.get(), OnRow("b.pdf"),
                                kFolder, m_pWnd.get());
  m_items.emplace_back(pPdf);
  // All four values and a thumbnail are present here, so the file's extension alone accounts for
  // the empty text.
  pPdf->SetResolutionFields(2480, 3508, 11811, 11811, 1);
  pPdf->SetThumbnail(new ImgoImage(), FALSE);
  EXPECT_TRUE(pPdf->GetImageInfoEx().IsEmpty());

  // Any of the four values missing, or an unknown type code.
  struct {
    long w, h, dx, dy;
    short type;
    const char* expected;
  } cases[] = {
      {0, 10, 100, 100, 0, ""},
      {10, 0, 100, 100, 0, ""},
      {10, 10, 0, 100, 0, ""},
      {10, 10, 100, -5, 0, ""},
      {10, 10, 3937, 3937, 42, "10 x 10 pix, 100 x 100 dpi,"},
  };
  // A zero or negative value counts as missing, so -5 suppresses the whole text. An unknown type
  // code such as 42 does not: the text then ends after the comma with no type name.
  for (const auto& c : cases) {
    OpenItem item(m_pFolder.get(), OnRow("a.tif"), kFolder,
                  nullptr);
    item.SetResolutionFields(c.w, c.h, c.dx, c.dy, c.type);
    // The thumbnail is always set, so that an empty result can only come from the four values.
    item.SetThumbnail(new ImgoImage(), FALSE);
    EXPECT_EQ(CString(c.expected), item.GetImageInfoEx());
  }
}

// ---- Categories and the change mark ----------------------------------------------

TEST_F(ItemFileTest, CategoryMembershipIsWrittenAndReadInTheCategoriesCatalogue) {
  // A folder with a catalogue of its own, which holds a category of the
  // same id as the default catalogue's first one under another name: the
  // ids and the memberships are the default catalogue's, which the
  // category folders read.
  const CString strShared = "C:\\Shared";
  MakeDir(strShared);
  // A catalogue file placed in the folder gives it a manager of its own, and the checks that
  // follow make sure it is not the default one.
  ASSERT_TRUE(CopyFile(Template(), strShared + "\\QD70.mdb", FALSE));
  CDBManager* pOwn = GetDBManagerByPath(strShared, FALSE);
  ASSERT_NE(m_pManager, pOwn);
  ASSERT_TRUE(pOwn->IsUsable());
  CString strRoot;
  ASSERT_TRUE(GetQDFilePath(8, strRoot));
  short nSort = 0;
  const long lTax = m_pManager->m_pCategoryKeyword->FindOrAddCategoryKeyword(strRoot + "\\Tax", nSort, TRUE);
  const long lBills = m_pManager->m_pCategoryKeyword->FindOrAddCategoryKeyword(strRoot + "\\Bills", nSort, TRUE);
  const long lOther = pOwn->m_pCategoryKeyword->FindOrAddCategoryKeyword(strRoot + "\\Unrelated", nSort, TRUE);
  // The equal ids are what gives the test its force: a lookup in the wrong catalogue would find
  // "Unrelated" instead of failing visibly.
  ASSERT_EQ(lTax, lOther) << "both catalogues number their first category alike";

  const long lOwnFolder = FolderIdOf(pOwn, strShared);
  TestFolder folder(pOwn, lOwnFolder, m_pWnd.get());
  Write(strShared + "\\a.tif", "x");
  COleDateTime dt(2024, 1, 1, 0, 0, 0);
  // The file is registered only in the folder's own catalogue, so the default one does not know it
  // until a category is set.
  ASSERT_TRUE(folder.FileInfo()->AddOrUpdateFile(lOwnFolder, "a.tif", 1, dt, dt, 0));
  ASSERT_TRUE(folder.FileInfo()->FindFileName("a.tif"));
  CItemFile item(&folder, folder.FileInfo(), strShared, m_pWnd.get());
  // Opens a new recordset for each count, so rows written since the last count are included.
  auto membershipRows = [](CDBManager* pManager) {
    CADORecordsetCategoryInfo rs(pManager->m_pDB, FALSE);
    rs.Open();
    return rs.GetRecordCount();
  };

  EXPECT_TRUE(item.GetCategoryType().IsEmpty());
  EXPECT_TRUE(item.RemoveCategoryType(lTax)) << "a file the categories do not know is a member of nothing";
  EXPECT_TRUE(item.SetCategoryType(lTax));
  EXPECT_TRUE(item.SetCategoryType(lBills));
  // Each category is given as its path below the category root, with the leading backslash, and
  // the entries are joined by "$".
  EXPECT_EQ(CString("\\Tax$\\Bills"), item.GetCategoryType());
  // The file belongs to the folder's catalogue, but both membership rows must land in the default
  // one.
  EXPECT_EQ(0, membershipRows(pOwn)) << "the folder's own catalogue got a category row";
  EXPECT_EQ(2, membershipRows(m_pManager));
  // No category has an id below 1: nothing is written for one.
  EXPECT_FALSE(item.SetCategoryType(0));
  EXPECT_FALSE(item.SetCategoryType(-1));
  EXPECT_EQ(2, membershipRows(m_pManager));
  EXPECT_TRUE(item.RemoveCategoryType(lTax));
  EXPECT_EQ(CString("\\Bills"), item.GetCategoryType());
  // Removing one category deletes its own row and leaves the other membership in place.
  EXPECT_EQ(1, membershipRows(m_pManager));
}

TEST_F(ItemFileTest, SideFileFlagsMarkTheFolderChangedInTheDefaultCatalogue) {
  const CString strShared = "C:\\Shared";
  MakeDir(strShared);
  ASSERT_TRUE(CopyFile(Template(), strShared + "\\QD70.mdb", FALSE));
  // The folder must resolve to its own catalogue directory; otherwise the item would count as one
  // of the default catalogue and no mark would be set.
  ASSERT_EQ(strShared, _GetDBPath(strShared));
  CDBManager* pOwn = GetDBManagerByPath(strShared, FALSE);
  ASSERT_NE(m_pManager, pOwn);
  const long lOwnFolder = FolderIdOf(pOwn, strShared);
  TestFolder folder(pOwn, lOwnFolder, nullptr);
  CItemFile item(&folder, folder.FileInfo(), strShared, nullptr);
  // The default catalogue records the folder as up to date: the time of
  // its own catalogue file, once nothing more is written to it.
  const long lDefaultID = FolderIdOf(m_pManager, strShared);
  WIN32_FIND_DATA fd;
  HANDLE h = FindFirstFile(strShared + "\\QD70.mdb", &fd);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  FindClose(h);
  FILETIME ftLocal;
  SYSTEMTIME st;
  // The file time comes in UTC and is converted to local time before it is stored, so that the
  // recorded time matches the catalogue file's time in local form.
  ASSERT_TRUE(FileTimeToLocalFileTime(&fd.ftLastWriteTime, &ftLocal));
  ASSERT_TRUE(FileTimeToSystemTime(&ftLocal, &st));
  m_pManager->m_pFolderInfo->SetFolderModifyTime(lDefaultID, COleDateTime(st));
  // The time must differ from 0 beforehand, because 0 is the mark the next call is expected to
  // leave.
  ASSERT_NE(0.0, (DATE)m_pManager->m_pFolderInfo->GetFolderModifyTime(lDefaultID));

  item.SetHaveAnnotation(TRUE);
  EXPECT_TRUE(item.IsHaveAnnotation());
  EXPECT_TRUE(item.IsDBChanged());
  // Raising a flag resets the recorded folder time to 0, which no longer matches the catalogue
  // file and so marks the folder as changed.
  EXPECT_EQ(0.0, (DATE)m_pManager->m_pFolderInfo->GetFolderModifyTime(lDefaultID));
  // A folder that already counts as changed is left as it is.
  const COleDateTime dtOld(2000, 1, 1, 0, 0, 0);
  // A date in 2000 does not match the catalogue file either, so the folder already counts as
  // changed and the time is not reset to 0.
  m_pManager->m_pFolderInfo->SetFolderModifyTime(lDefaultID, dtOld);
  item.SetHaveWAV(TRUE);
  EXPECT_EQ(dtOld, m_pManager->m_pFolderInfo->GetFolderModifyTime(lDefaultID));
}

TEST_F(ItemFileTest, SideFileFlagsOfTheDefaultCatalogueLeaveItsTimesAlone) {
  const long lID = AddRow("a.tif", 0);
  // This folder belongs to the default catalogue itself, so there is no second record of it to
  // mark. Only the item's own change mark goes up and the folder time stays.
  m_pManager->m_pFolderInfo->SetFolderModifyTime(m_lFolderID, COleDateTime(2024, 1, 1, 0, 0, 0));
  CItemFile* p = MakeItem("a.tif");
  p->SetHaveOCRResult(TRUE);
  p->SetHaveWAV(TRUE);
  EXPECT_TRUE(p->IsHaveOCRResult() && p->IsHaveWAV() && p->IsDBChanged());
  EXPECT_EQ(COleDateTime(2024, 1, 1, 0, 0, 0), m_pManager->m_pFolderInfo->GetFolderModifyTime(m_lFolderID));
  EXPECT_TRUE(RowOf(lID).bFound);
}

// ---- Stacking ---------------------------------------------------------------------

// A stand-in for a stack entry: data type 1, and it records what it is given.
class RecordingStack : public CItemFile {
 public:
  // A plain item decides by this value whether the entry at its place is a stack, so returning 1
  // is enough to receive the other item.
  short GetDataType() override { return 1; }
  // Only the pointer is recorded; the item given stays with whoever owned it before.
  void AddFileInfo(CItemFile* pOther) override { added.push_back(pOther); }
  std::vector<CItemFile*> added;
};

TEST_F(ItemFileTest, AddFileInfoHandsTheItemToTheStackAtItsPlace) {
  AddRow("a.tif", 2);
  AddRow("b.tif", 2);
  CItemFile* pA = MakeItem("a.tif");
  CItemFile* pB = MakeItem("b.tif");
  // Nothing at the place: nothing happens.
  pA->AddFileInfo(pB);
  EXPECT_EQ(0, m_pFolder->Map().GetCount());

  RecordingStack* pStack = new RecordingStack();
  // The place of both items is 2, so "2" is the key under which pA looks for an entry.
  m_pFolder->Map().SetAt("2", pStack);
  pA->AddFileInfo(pB);
  EXPECT_EQ(std::vector<CItemFile*>{pB}, pStack->added);
  CObject* pEntry = nullptr;
  ASSERT_TRUE(m_pFolder->Map().Lookup("2", pEntry));
  // An entry that is already a stack is used as it is and must not be replaced by a new one.
  EXPECT_EQ(pStack, pEntry);
}

TEST_F(ItemFileTest, AddFileInfoMakesAStackOfTheEntryAndTheOther) {
  AddRow("a.tif", 2);
  AddRow("b.tif", 2);
  CItemFile* pA = new CItemFile(m_pFolder.get(), OnRow("a.tif"), kFolder, m_pWnd.get());
  CItemFile* pB = new CItemFile(m_pFolder.get(), OnRow("b.tif"), kFolder, m_pWnd.get());
  // Here the entry at the place is pA itself, a plain item, which is the case in which a stack has
  // to be made.
  m_pFolder->Map().SetAt("2", pA);
  pA->AddFileInfo(pB);
  CObject* pEntry = nullptr;
  ASSERT_TRUE(m_pFolder->Map().Lookup("2", pEntry));
  CItemFile* pStack = (CItemFile*)pEntry;
  // The new stack takes over the map entry, and pA becomes one of its two pages. A pointer to pA
  // taken from the map earlier therefore no longer names the entry at this place.
  ASSERT_NE(pA, pStack);
  EXPECT_EQ(1, pStack->GetDataType());
  EXPECT_EQ(2, pStack->GetStackCount());
  EXPECT_EQ(2, pStack->GetCurrentIndex());
}

// ---- Engine errors ------------------------------------------------------------------

TEST_F(ItemFileTest, RowChangedErrorAsksTheUpdateWindowsParentToRefresh) {
  // The request goes to the parent of the update window, so the recording window is made the
  // parent and a plain child serves as the update window.
  CWnd child;
  ASSERT_TRUE(child.CreateEx(0, NULL, "", 0, 0, 0, 0, 0, m_pWnd->GetSafeHwnd(), 0));
  OpenItem item;
  item.m_pUpdateWnd = &child;
  // A general failure code must not ask for a refresh; only the code used below does.
  _com_error other((HRESULT)0x80004005, "src", "desc");
  item.dump_com_error(other);
  EXPECT_TRUE(Posted(0x111).empty());
  _com_error changed((HRESULT)0x80040E38, "src", "desc");
  item.dump_com_error(changed);
  // The request is a WM_COMMAND message with command 0x8010, posted once for the one matching
  // error.
  EXPECT_EQ((std::vector<RecordedMessage>{{0x111, 0x8010, 0}}), Posted(0x111));
  // Without an update window there is no parent to tell, so the same error posts nothing and the
  // count stays at 1.
  item.m_pUpdateWnd = nullptr;
  item.dump_com_error(changed);
  EXPECT_EQ(1u, Posted(0x111).size());
  child.DestroyWindow();
}

}  // namespace
}  // namespace qd::test
