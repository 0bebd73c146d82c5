// The thumbnail cache recordset: rows found again by name (apostrophes,
// letter case) and folder, one row per pair however often it is saved, a
// one-byte value read as no image, the JPEG made at the library's quality
// with the user's quality key left alone, no scratch files. (Beside the
// worker's tests: the cache needs the imaging library and the product's
// settings, which the library's objects bring.)
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "foundation/ADODataBase.h"
#include "thumbnails/ADORecordsetThumbnailInfo.h"
#include "platform/imgo/QDImgo.h"
#include "platform/win32/Files.h"
#include "platform/win32/PathMap.h"
#include "platform/win32/Profile.h"
#include "thumbnails/ThumbTestFixture.h"
#include "testsupport/EngineFaults.h"

namespace qd::test {
namespace {

class ThumbnailCacheTest : public ThumbTest {
 protected:
  void SetUp() override {
    ThumbTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(CopyFile(GetLibraryModuleDirectory() + "Thumbnail.mdb", CachePath(), FALSE));
    m_pDB = std::make_unique<CADODataBase>();
    CString strConnection;
    strConnection.Format("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%s", (LPCTSTR)CachePath());
    ASSERT_TRUE(m_pDB->Open(strConnection, "", ""));
    m_pCache = std::make_unique<CADORecordsetThumbnailInfo>(m_pDB.get());
    ASSERT_TRUE(m_pCache->Open());
    char szIni[QD_MAX_PATH] = {0};
    ASSERT_TRUE(GetQDINIFileNameEx(3, szIni, sizeof(szIni)));
    m_strIni = szIni;
  }
  void TearDown() override {
    m_pCache.reset();
    m_pDB.reset();
    ThumbTest::TearDown();
  }

  // A solid image of w x h (24-bit).
  static std::unique_ptr<ImgoImage> Solid(int w, int h) {
    auto pImage = std::make_unique<ImgoImage>();
    EXPECT_TRUE(pImage->CreateImage(nullptr, w, h, IT_TRUECLR));
    return pImage;
  }
  // Rows of the table as a fresh recordset reads them.
  long RowCount() {
    CADORecordsetThumbnailInfo rs(m_pDB.get());
    rs.Open();
    return rs.GetRecordCount();
  }
  CString Quality() {
    char szValue[64] = {0};
    GetPrivateProfileString("Compression", "JPEG Quality", "<absent>", szValue, sizeof(szValue), m_strIni);
    return szValue;
  }

  std::unique_ptr<CADODataBase> m_pDB;
  std::unique_ptr<CADORecordsetThumbnailInfo> m_pCache;
  CString m_strIni;
};

TEST_F(ThumbnailCacheTest, SavedThumbnailIsFoundByNameIgnoringCaseAndByFolder) {
  const COleDateTime dt(2024, 3, 4, 5, 6, 7);
  struct Case {
    const char* pszSaved;
    const char* pszAsked;
    long lSavedFolder, lAskedFolder;
    bool bFound;
  } cases[] = {
      {"O'Neil.jpg", "O'Neil.jpg", 7, 7, true},
      {"it''s ''quoted''.tif", "IT''S ''QUOTED''.TIF", 7, 7, true},
      {"plain.jpg", "plain.jpg", 7, 8, false},
      // Were the name pasted into the filter, this would match every row.
      {"b.jpg", "x' OR 'a'='a", 7, 7, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszSaved);
    auto pImage = Solid(30 + (int)strlen(c.pszSaved), 20);
    m_pCache->SaveThumbnail(c.pszSaved, c.lSavedFolder, pImage.get(), dt);
    COleDateTime dtOut(1.5);
    std::unique_ptr<ImgoImage> pFound(m_pCache->FindThumbnail(c.pszAsked, c.lAskedFolder, dtOut));
    if (c.bFound) {
      ASSERT_NE(nullptr, pFound);
      EXPECT_EQ(pImage->GetImageWidth(), pFound->GetImageWidth());
      EXPECT_EQ(20, pFound->GetImageHeight());
      EXPECT_EQ(dt, dtOut);
    } else {
      EXPECT_EQ(nullptr, pFound);
      EXPECT_EQ(COleDateTime(1.5), dtOut) << "a miss leaves the out value as it was";
    }
  }
}

TEST_F(ThumbnailCacheTest, SavingTwiceKeepsOneRowWithTheSecondImageAndTime) {
  auto pFirst = Solid(40, 30);
  auto pSecond = Solid(25, 50);
  m_pCache->SaveThumbnail("a.jpg", 3, pFirst.get(), COleDateTime(2024, 1, 1, 0, 0, 0));
  m_pCache->SaveThumbnail("a.jpg", 3, pSecond.get(), COleDateTime(2024, 2, 2, 2, 2, 2));
  EXPECT_EQ(1, RowCount());
  // The images stay the caller's, untouched.
  EXPECT_EQ(40, pFirst->GetImageWidth());
  EXPECT_EQ(25, pSecond->GetImageWidth());

  // A second worker's connection sees the stored row.
  CADORecordsetThumbnailInfo other(m_pDB.get());
  COleDateTime dtOut;
  std::unique_ptr<ImgoImage> pFound(other.FindThumbnail("a.jpg", 3, dtOut));
  ASSERT_NE(nullptr, pFound);
  EXPECT_EQ(25, pFound->GetImageWidth());
  EXPECT_EQ(50, pFound->GetImageHeight());
  EXPECT_EQ(COleDateTime(2024, 2, 2, 2, 2, 2), dtOut);
}

// Case twins of a case-sensitive file system (A.jpg and a.jpg) keep a
// thumbnail each; a name in other letter case finds a thumbnail only when
// the two names are not both files of the folder (a file renamed in
// letter case only keeps its thumbnail).
TEST_F(ThumbnailCacheTest, CaseTwinsKeepAThumbnailEach) {
  const std::string strDir = Host(kFolder);
  auto write = [&](const char* pszName) { std::ofstream(strDir + "/" + pszName) << "x"; };
  write("A.jpg");
  write("a.jpg");
  if (!std::filesystem::exists(strDir + "/A.jpg") || std::filesystem::file_size(strDir + "/a.jpg") == 0)
    GTEST_SKIP() << "the file system folds letter case";
  write("photo.jpg");
  const COleDateTime dt(2024, 3, 4, 5, 6, 7);
  auto pUpper = Solid(40, 20);
  auto pLower = Solid(25, 20);
  auto pPhoto = Solid(33, 20);
  m_pCache->SaveThumbnail("A.jpg", 1, pUpper.get(), dt);
  m_pCache->SaveThumbnail("a.jpg", 1, pLower.get(), dt);
  m_pCache->SaveThumbnail("Photo.JPG", 1, pPhoto.get(), dt);  // the file was renamed since
  EXPECT_EQ(3, RowCount());
  struct Case {
    const char* pszAsked;
    bool bWithFolder;
    int nWidth;  // 0: none found
  } cases[] = {
      {"A.jpg", true, 40},     {"a.jpg", true, 25},    {"photo.jpg", true, 33},
      {"photo.jpg", false, 33}, {"A.JPG", true, 40},    {"b.jpg", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pszAsked) + (c.bWithFolder ? " in the folder" : ""));
    CADORecordsetThumbnailInfo fresh(m_pDB.get());
    COleDateTime dtOut;
    std::unique_ptr<ImgoImage> pFound(
        fresh.FindThumbnail(c.pszAsked, 1, dtOut, c.bWithFolder ? CString(kFolder) : CString()));
    EXPECT_EQ(c.nWidth, pFound ? pFound->GetImageWidth() : 0);
  }
  // a.jpg's thumbnail is gone: A.jpg's is not taken for it while a.jpg is
  // a file of its own.
  CADORecordsetThumbnailInfo rs(m_pDB.get());
  rs.Open();
  for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext())
    if (rs.file_name == "a.jpg") {
      ASSERT_TRUE(rs.Delete());
      break;
    }
  COleDateTime dtOut;
  CADORecordsetThumbnailInfo fresh(m_pDB.get());
  EXPECT_EQ(nullptr, fresh.FindThumbnail("a.jpg", 1, dtOut, CString(kFolder)));
}

// Another worker (another process, or another connection of this one)
// stores a file's thumbnail after this recordset read the cache: the save
// finds its row instead of adding a second, whether the row is new to this
// recordset or one it read before the other changed it.
TEST_F(ThumbnailCacheTest, ASaveFindsTheRowAnotherConnectionStored) {
  CADODataBase otherDB;
  ASSERT_TRUE(otherDB.Open(m_pDB->GetConnectionString(), "", ""));
  CADORecordsetThumbnailInfo other(&otherDB);
  auto pWidth = [](int w) { return Solid(w, 10); };
  COleDateTime dtOut;
  ASSERT_EQ(nullptr, m_pCache->FindThumbnail("x.jpg", 1, dtOut));  // this cache has read the table

  other.SaveThumbnail("x.jpg", 1, pWidth(40).get(), COleDateTime(2024, 1, 1, 0, 0, 0));
  m_pCache->SaveThumbnail("x.jpg", 1, pWidth(25).get(), COleDateTime(2024, 1, 2, 0, 0, 0));
  EXPECT_EQ(1, RowCount()) << "a row new to this recordset";
  other.SaveThumbnail("x.jpg", 1, pWidth(30).get(), COleDateTime(2024, 1, 3, 0, 0, 0));
  m_pCache->SaveThumbnail("x.jpg", 1, pWidth(20).get(), COleDateTime(2024, 1, 4, 0, 0, 0));
  EXPECT_EQ(1, RowCount()) << "a row changed since this recordset read it";
  CADORecordsetThumbnailInfo fresh(m_pDB.get());
  std::unique_ptr<ImgoImage> pFound(fresh.FindThumbnail("x.jpg", 1, dtOut));
  ASSERT_NE(nullptr, pFound);
  EXPECT_EQ(20, pFound->GetImageWidth());
  EXPECT_EQ(COleDateTime(2024, 1, 4, 0, 0, 0), dtOut);
}

// The save takes the cache's write lock: held by another process past the
// busy time-out, the save reports busy and stores nothing.
TEST_F(ThumbnailCacheTest, ASaveMeetingABusyCacheReportsBusy) {
  m_pDB->GetActiveConnection()->SetBusyTimeout(200);
  auto pImage = Solid(12, 12);
  {
    qd::testsupport::EngineWriter writer(Host(CachePath()));
    qd::testsupport::ExpectBusyThrow(
        [&] { m_pCache->SaveThumbnail("busy.jpg", 1, pImage.get(), COleDateTime(2024, 1, 1, 0, 0, 0)); });
  }
  EXPECT_EQ(0, RowCount());
  EXPECT_EQ(0, m_pDB->GetActiveConnection()->GetTransLevel());
  m_pCache->SaveThumbnail("busy.jpg", 1, pImage.get(), COleDateTime(2024, 1, 1, 0, 0, 0));
  EXPECT_EQ(1, RowCount());
}

TEST_F(ThumbnailCacheTest, StoredBytesAreAJpegFile) {
  auto pImage = Solid(16, 16);
  m_pCache->SaveThumbnail("j.jpg", 1, pImage.get(), COleDateTime(2024, 1, 1, 0, 0, 0));
  CADORecordsetThumbnailInfo rs(m_pDB.get());
  rs.Open();
  ASSERT_EQ(1, rs.GetRecordCount());
  const long nSize = rs.GetFieldActualSize("thumbnail_data");
  ASSERT_GT(nSize, 100);
  std::vector<unsigned char> bytes((size_t)nSize);
  ASSERT_TRUE(rs.GetChunk("thumbnail_data", bytes.data(), nSize));
  EXPECT_EQ(0xFF, bytes[0]);
  EXPECT_EQ(0xD8, bytes[1]);
  EXPECT_EQ(0xD9, bytes[(size_t)nSize - 1]);
}

TEST_F(ThumbnailCacheTest, ValueOfOneByteOrLessReadsAsNoImageButGivesTheTime) {
  const COleDateTime dt(2023, 12, 31, 23, 59, 59);
  struct Case {
    const char* pszName;
    std::vector<unsigned char> bytes;
  } cases[] = {{"zero.jpg", {0}}, {"one.jpg", {0xFF}}, {"none.jpg", {}}, {"junk.jpg", {1, 2, 3, 4, 5}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszName);
    ASSERT_TRUE(m_pCache->AddNew());
    m_pCache->SetFieldValue("file_name", CString(c.pszName));
    m_pCache->SetFieldValue("folder_id", 9L);
    m_pCache->SetFieldValue("modify_data", dt);
    if (!c.bytes.empty())
      m_pCache->AppendChunk("thumbnail_data", (LPVOID)c.bytes.data(), (UINT)c.bytes.size());
    ASSERT_TRUE(m_pCache->Update());
    COleDateTime dtOut;
    EXPECT_EQ(nullptr, m_pCache->FindThumbnail(c.pszName, 9, dtOut));
    EXPECT_EQ(dt, dtOut);
  }
}

TEST_F(ThumbnailCacheTest, ImageThatCannotBeEncodedIsStoredAsOneZeroByte) {
  ImgoImage empty;
  m_pCache->SaveThumbnail("empty.jpg", 2, &empty, COleDateTime(2024, 1, 1, 0, 0, 0));
  CADORecordsetThumbnailInfo rs(m_pDB.get());
  rs.Open();
  ASSERT_EQ(1, rs.GetRecordCount());
  ASSERT_EQ(1, rs.GetFieldActualSize("thumbnail_data"));
  unsigned char byte = 0xAA;
  ASSERT_TRUE(rs.GetChunk("thumbnail_data", &byte, 1));
  EXPECT_EQ(0, byte);
  COleDateTime dtOut;
  EXPECT_EQ(nullptr, m_pCache->FindThumbnail("empty.jpg", 2, dtOut));
}

TEST_F(ThumbnailCacheTest, SaveWithoutImageDoesNothing) {
  m_pCache->SaveThumbnail("nothing.jpg", 1, nullptr, COleDateTime(2024, 1, 1, 0, 0, 0));
  EXPECT_EQ(0, RowCount());
}

TEST_F(ThumbnailCacheTest, JpegQualityKeyIsRestoredAfterTheSave) {
  struct Case {
    const char* pszBefore;  // nullptr: absent
    const char* pszAfter;
  } cases[] = {{nullptr, "50"}, {"80", "80"}, {"100", "100"}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszAfter);
    WritePrivateProfileString("Compression", "JPEG Quality", c.pszBefore, m_strIni);
    auto pImage = Solid(10, 10);
    CString strName;
    strName.Format("q%d.jpg", n++);
    m_pCache->SaveThumbnail(strName, 1, pImage.get(), COleDateTime(2024, 1, 1, 0, 0, 0));
    EXPECT_EQ(CString(c.pszAfter), Quality());
  }
}

TEST_F(ThumbnailCacheTest, TheJpegIsTheLibrarysAndTheUsersQualityKeyIsNeverRewritten) {
  // What the system stored: the imaging library's save with the key at "0".
  auto pImage = std::make_unique<ImgoImage>();
  const auto photo = imgo::testkit::PhotoLike(180, 120, 5);
  ASSERT_TRUE(IMGO_AttachJpeg(pImage.get(), imgo::testkit::JpegBytes(photo, 95).data(),
                              imgo::testkit::JpegBytes(photo, 95).size()));
  ASSERT_TRUE(WritePrivateProfileString("Compression", "JPEG Quality", "0", m_strIni));
  const CString strSaved = CString(kFolder) + "\\quality-zero.jpg";
  ASSERT_TRUE(IMGO_SAVEIMGO(pImage.get(), IMGO_FT_JPEG, 15, strSaved, 0));
  const std::vector<uint8_t> expected = imgo::testkit::ReadBytes(Host(strSaved));
  DeleteFile(strSaved);
  ASSERT_GT(expected.size(), 1u);

  std::string strIniHost;
  ASSERT_TRUE(qd::win32::ToHostPath((LPCTSTR)m_strIni, strIniHost));
  int n = 0;
  for (const char* pszUser : {"10", "95", "not a number"}) {
    SCOPED_TRACE(pszUser);
    ASSERT_TRUE(WritePrivateProfileString("Compression", "JPEG Quality", pszUser, m_strIni));
    const std::vector<BYTE> jpeg = CADORecordsetThumbnailInfo::EncodeJpeg(pImage.get());
    EXPECT_EQ(expected, std::vector<uint8_t>(jpeg.begin(), jpeg.end())) << "the user's quality is not the cache's";
    // A save leaves the settings file as it was: not even rewritten with
    // the same text (a rewrite is a new file renamed over the old one).
    struct stat before {}, after {};
    ASSERT_EQ(0, stat(strIniHost.c_str(), &before));
    CString strName;
    strName.Format("k%d.jpg", n++);
    m_pCache->SaveThumbnail(strName, 1, pImage.get(), COleDateTime(2024, 1, 1, 0, 0, 0));
    ASSERT_EQ(0, stat(strIniHost.c_str(), &after));
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
    EXPECT_EQ(CString(pszUser), Quality());
  }
}

TEST_F(ThumbnailCacheTest, ScratchFilesAreGoneAfterSaveAndFind) {
  auto pImage = Solid(12, 12);
  m_pCache->SaveThumbnail("s.jpg", 1, pImage.get(), COleDateTime(2024, 1, 1, 0, 0, 0));
  COleDateTime dtOut;
  std::unique_ptr<ImgoImage> pFound(m_pCache->FindThumbnail("s.jpg", 1, dtOut));
  ASSERT_NE(nullptr, pFound);
  const std::string strTemp = qd::win32::TempHostDirectory();
  ASSERT_FALSE(strTemp.empty());
  for (const auto& entry : std::filesystem::directory_iterator(strTemp))
    EXPECT_NE(".jpg", entry.path().extension().string()) << entry.path();
}

}  // namespace
}  // namespace qd::test
