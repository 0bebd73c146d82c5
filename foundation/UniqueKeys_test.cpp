// The upgrade of a catalogue or thumbnail cache made before the unique
// keys (foundation/db/UniqueKeys.h): the duplicates such versions left when
// two processes catalogued one folder are merged, keeping the row with the
// most data under the id that other rows and side files point at; case
// twins stay two rows; the keys then refuse a second row; a file that has
// its keys, that another connection holds locked, or that cannot be
// written is left as it is.
#include "foundation/db/UniqueKeys.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "testsupport/CatalogueFixture.h"
#include "testsupport/EngineFaults.h"
#include "testsupport/RawDatabase.h"

namespace {

using qd::db::KeySchema;
using qd::db::KeyUpgrade;
using qd::db::UpgradeUniqueKeys;
using qd::testsupport::EngineWriter;
using qd::testsupport::RawDatabase;

std::string Slurp(const std::string& strPath) {
  std::ifstream in(strPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class UniqueKeysTest : public CatalogueFixture {
 protected:
  std::string CatalogueHost() const { return m_strRoot + "/QD70.mdb"; }
  // T:\Thumbnail.mdb, a copy of the empty cache beside the test program.
  CString MakeCache() {
    std::error_code ec;
    std::filesystem::copy_file(std::filesystem::read_symlink("/proc/self/exe").parent_path() / "Thumbnail.mdb",
                               m_strRoot + "/Thumbnail.mdb", std::filesystem::copy_options::overwrite_existing, ec);
    EXPECT_FALSE(ec) << ec.message();
    return "T:\\Thumbnail.mdb";
  }
};

TEST_F(UniqueKeysTest, AFileWithItsKeysIsOnlyRead) {
  const std::string strBefore = Slurp(CatalogueHost());
  EXPECT_EQ(KeyUpgrade::Present, UpgradeUniqueKeys(kCataloguePath, KeySchema::Catalogue).eResult);
  EXPECT_EQ(strBefore, Slurp(CatalogueHost()));
  const CString strCache = MakeCache();
  EXPECT_EQ(KeyUpgrade::Present, UpgradeUniqueKeys(strCache, KeySchema::ThumbnailCache).eResult);
}

TEST_F(UniqueKeysTest, DuplicateFoldersMergeIntoTheRowMostPointedAt) {
  QD_EMBEDDED_ENGINE_ONLY();
  RawDatabase db(CatalogueHost());
  ASSERT_TRUE(db.DropUniqueKeys());
  // Three rows of one path in three spellings (as two processes and a
  // third spelling made them), and another folder.
  ASSERT_TRUE(db.Exec(
      "INSERT INTO folder_info (folder_id, path_name, file_count) VALUES (1, 'C:\\Docs', 0), (2, 'c:\\docs', 0),"
      " (3, 'C:\\DOCS', -1), (4, 'C:\\Other', 0);"
      "INSERT INTO file_info (file_id, folder_id, file_name, current_index) VALUES"
      " (10, 1, 'a.tif', 0), (20, 2, 'a.tif', 0), (21, 2, 'b.tif', 1), (22, 2, 'c.tif', 2), (40, 4, 'a.tif', 0);"
      "INSERT INTO property_info (file_id, folder_id, keyword_id, keyword_data) VALUES (0, 3, 1, 'folder key');"
      "INSERT INTO category_info (file_id, folder_id, category_keyword_id) VALUES (10, 1, 5);"));

  const KeyUpgrade result = UpgradeUniqueKeys(kCataloguePath, KeySchema::Catalogue);
  ASSERT_EQ(KeyUpgrade::Added, result.eResult) << result.strError;
  // Folders 1 and 3 went into 2 (most files); then the two a.tif of folder 2.
  EXPECT_EQ(3, result.nMergedRows);
  EXPECT_EQ("2 c:\\docs|4 C:\\Other|",
            db.Text("SELECT group_concat(folder_id || ' ' || path_name, '|') || '|' FROM "
                    "(SELECT * FROM folder_info ORDER BY folder_id)"));
  EXPECT_EQ(3, db.Int("SELECT count(*) FROM file_info WHERE folder_id = 2"));
  EXPECT_EQ(1, db.Int("SELECT count(*) FROM file_info WHERE folder_id = 4"));
  // The a.tif kept is the one a category points at, and the pointers
  // followed the folder.
  EXPECT_EQ(10, db.Int("SELECT file_id FROM file_info WHERE folder_id = 2 AND file_name = 'a.tif'"));
  EXPECT_EQ(2, db.Int("SELECT folder_id FROM category_info WHERE file_id = 10"));
  EXPECT_EQ(2, db.Int("SELECT folder_id FROM property_info WHERE keyword_data = 'folder key'"));
  EXPECT_TRUE(db.HasIndex("folder_info_path_key"));
  EXPECT_TRUE(db.HasIndex("file_info_name_key"));
  EXPECT_FALSE(db.HasIndex("folder_info_path_name")) << "the plain index of the same column goes";
  EXPECT_EQ("ok", db.Text("PRAGMA integrity_check"));

  // The keys now refuse a second row, whatever the letter case of a path;
  // a file name in other letter case is another file.
  EXPECT_EQ(SQLITE_CONSTRAINT, db.TryExec("INSERT INTO folder_info (path_name) VALUES ('C:\\DOCS')") & 0xFF);
  EXPECT_EQ(SQLITE_CONSTRAINT,
            db.TryExec("INSERT INTO file_info (folder_id, file_name) VALUES (2, 'b.tif')") & 0xFF);
  EXPECT_EQ(SQLITE_OK, db.TryExec("INSERT INTO file_info (folder_id, file_name) VALUES (2, 'B.tif')"));
}

TEST_F(UniqueKeysTest, DuplicateFilesKeepTheMostDataUnderTheIdPointedAt) {
  QD_EMBEDDED_ENGINE_ONLY();
  RawDatabase db(CatalogueHost());
  ASSERT_TRUE(db.DropUniqueKeys());
  ASSERT_TRUE(db.Exec("INSERT INTO folder_info (folder_id, path_name, file_count) VALUES (1, 'C:\\Docs', 0)"));
  // For each name: the rows (id, data) and what points at them.
  ASSERT_TRUE(db.Exec(
      "INSERT INTO file_info (file_id, folder_id, file_name, current_index, image_width, image_height, zoom_size,"
      " backup_label) VALUES"
      // ref.tif: 1 is in a category, 2 holds the data.
      " (1, 1, 'ref.tif', 0, NULL, NULL, NULL, NULL), (2, 1, 'ref.tif', 0, 640, 480, 150, '$$May$$'),"
      // side.tif: 3 has side files, 4 holds the data.
      " (3, 1, 'side.tif', 1, NULL, NULL, NULL, NULL), (4, 1, 'side.tif', 1, 800, 600, NULL, NULL),"
      // both.tif: 5 and 6 are pointed at as often; 6 holds the data.
      " (5, 1, 'both.tif', 2, NULL, NULL, NULL, NULL), (6, 1, 'both.tif', 2, 10, 10, NULL, NULL),"
      // plain.tif: nothing tells them apart but the id; 8 is out of the order.
      " (7, 1, 'plain.tif', 3, NULL, NULL, NULL, NULL), (8, 1, 'plain.tif', -1, NULL, NULL, NULL, NULL),"
      // Case twins of a case-sensitive file system: two files.
      " (9, 1, 'A.jpg', 4, NULL, NULL, NULL, NULL), (11, 1, 'a.jpg', 5, NULL, NULL, NULL, NULL);"
      "INSERT INTO category_info (file_id, folder_id, category_keyword_id) VALUES (1, 1, 7), (6, 1, 7), (5, 1, 8);"
      "INSERT INTO property_info (file_id, folder_id, keyword_id, keyword_data) VALUES"
      " (5, 1, 1, 'five key'), (5, 1, 3, 'five memo'), (6, 1, 1, 'six key'), (6, 1, 2, 'six author');"));
  std::set<long long> asked;
  auto hasSideFiles = [&asked](long long nID) {
    asked.insert(nID);
    return nID == 3;
  };

  const KeyUpgrade result = UpgradeUniqueKeys(kCataloguePath, KeySchema::Catalogue, hasSideFiles);
  ASSERT_EQ(KeyUpgrade::Added, result.eResult) << result.strError;
  EXPECT_EQ(4, result.nMergedRows);
  EXPECT_EQ((std::set<long long>{1, 2, 3, 4, 5, 6, 7, 8}), asked) << "asked for the duplicates only";

  struct Expect {
    const char* pszName;
    long long nID;       // the id kept
    long long nWidth;    // its image_width (-1: NULL)
    long long nIndex;    // its place
  } expected[] = {
      {"ref.tif", 1, 640, 0}, {"side.tif", 3, 800, 1}, {"both.tif", 6, 10, 2},
      {"plain.tif", 7, -1, 3}, {"A.jpg", 9, -1, 4},   {"a.jpg", 11, -1, 5},
  };
  for (const Expect& e : expected) {
    SCOPED_TRACE(e.pszName);
    const std::string strWhere = std::string(" FROM file_info WHERE file_name = '") + e.pszName + "' COLLATE BINARY";
    EXPECT_EQ(1, db.Int("SELECT count(*)" + strWhere));
    EXPECT_EQ(e.nID, db.Int("SELECT file_id" + strWhere));
    EXPECT_EQ(e.nWidth, db.Int("SELECT coalesce(image_width, -1)" + strWhere));
    EXPECT_EQ(e.nIndex, db.Int("SELECT current_index" + strWhere));
  }
  // ref.tif took every value of the richer row, not only the width.
  EXPECT_EQ("480 150 $$May$$", db.Text("SELECT image_height || ' ' || zoom_size || ' ' || backup_label FROM "
                                        "file_info WHERE file_id = 1"));
  // both.tif: 5's category and memo moved to 6; its key did not, 6 has one.
  EXPECT_EQ("1 six key|2 six author|3 five memo|",
            db.Text("SELECT group_concat(keyword_id || ' ' || keyword_data, '|') || '|' FROM "
                    "(SELECT * FROM property_info WHERE file_id = 6 ORDER BY keyword_id)"));
  EXPECT_EQ(0, db.Int("SELECT count(*) FROM property_info WHERE file_id = 5"));
  EXPECT_EQ("7 8", db.Text("SELECT group_concat(category_keyword_id, ' ') FROM "
                           "(SELECT * FROM category_info WHERE file_id = 6 ORDER BY category_keyword_id)"));
  EXPECT_EQ(1, db.Int("SELECT count(*) FROM category_info WHERE file_id = 1"));
  EXPECT_EQ("ok", db.Text("PRAGMA integrity_check"));
}

TEST_F(UniqueKeysTest, DuplicateThumbnailsKeepThePictureThenTheNewest) {
  const CString strCache = MakeCache();
  RawDatabase db(m_strRoot + "/Thumbnail.mdb");
  ASSERT_TRUE(db.DropUniqueKeys());
  ASSERT_TRUE(db.Exec(
      "INSERT INTO ThumbnailInfo (thumbnail_id, file_name, folder_id, modify_data, thumbnail_data) VALUES"
      " (1, 'p.jpg', 1, 45000.0, x'00'),"            // newest, but no picture
      " (2, 'p.jpg', 1, 44000.0, randomblob(500)),"  // a picture
      " (3, 'p.jpg', 1, 44500.0, randomblob(500)),"  // a newer picture: kept
      " (4, 'p.jpg', 2, 40000.0, x'00'),"            // another folder's
      " (5, 'P.jpg', 1, 40000.0, randomblob(500))"   // a case twin
      ));
  const KeyUpgrade result = UpgradeUniqueKeys(strCache, KeySchema::ThumbnailCache);
  ASSERT_EQ(KeyUpgrade::Added, result.eResult) << result.strError;
  EXPECT_EQ(2, result.nMergedRows);
  EXPECT_EQ("3 4 5", db.Text("SELECT group_concat(thumbnail_id, ' ') FROM "
                             "(SELECT thumbnail_id FROM ThumbnailInfo ORDER BY thumbnail_id)"));
  EXPECT_TRUE(db.HasIndex("ThumbnailInfo_unique_key"));
  EXPECT_FALSE(db.HasIndex("ThumbnailInfo_key"));
  EXPECT_EQ(SQLITE_CONSTRAINT,
            db.TryExec("INSERT INTO ThumbnailInfo (file_name, folder_id) VALUES ('p.jpg', 1)") & 0xFF);
}

// A file that cannot take its keys now keeps every row, and gets them on a
// later open.
TEST_F(UniqueKeysTest, ABusyOrUnwritableFileKeepsItsRows) {
  QD_EMBEDDED_ENGINE_ONLY();
  const std::string strHost = CatalogueHost();
  auto makeDuplicates = [&]() {
    RawDatabase db(strHost);
    ASSERT_TRUE(db.DropUniqueKeys());
    ASSERT_TRUE(db.Exec("INSERT INTO folder_info (path_name) VALUES ('C:\\Docs'), ('c:\\docs')"));
  };
  auto folderRows = [&]() {
    RawDatabase db(strHost);
    return db.Int("SELECT count(*) FROM folder_info");
  };

  makeDuplicates();
  {
    EngineWriter writer(strHost);
    const KeyUpgrade busy = UpgradeUniqueKeys(kCataloguePath, KeySchema::Catalogue, {}, 200);
    EXPECT_EQ(KeyUpgrade::Busy, busy.eResult) << busy.strError;
    EXPECT_FALSE(busy.strError.empty());
  }
  EXPECT_EQ(2, folderRows());

  // Immutable: not even root can write it (where the file system has the
  // flag).
  const bool bImmutable = std::system(("chattr +i '" + strHost + "' 2>/dev/null").c_str()) == 0;
  if (bImmutable) {
    const KeyUpgrade readOnly = UpgradeUniqueKeys(kCataloguePath, KeySchema::Catalogue);
    std::system(("chattr -i '" + strHost + "'").c_str());
    EXPECT_EQ(KeyUpgrade::ReadOnly, readOnly.eResult) << readOnly.strError;
    EXPECT_EQ(2, folderRows());
  }

  const KeyUpgrade later = UpgradeUniqueKeys(kCataloguePath, KeySchema::Catalogue);
  EXPECT_EQ(KeyUpgrade::Added, later.eResult) << later.strError;
  EXPECT_EQ(1, folderRows());
  if (!bImmutable) GTEST_SKIP() << "no immutable flag here: the read-only case was not tried";
}

}  // namespace
