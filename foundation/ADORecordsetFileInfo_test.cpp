// Tests of CADORecordsetFileInfo on a fresh catalogue: the lookups, adding
// and re-adding files, taking a file out of the order (a table of cases,
// and the rollback of an interrupted renumbering), and a read-only
// catalogue refusing writes.
#include "foundation/ADORecordsetFileInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/mfc/WaitCursor.h"
#include "testsupport/CatalogueFixture.h"

namespace {

constexpr long kFolder = 7;
constexpr long kOtherFolder = 8;

struct Place {
  long lIndex;
  long lStack;
  bool operator==(const Place& o) const { return lIndex == o.lIndex && lStack == o.lStack; }
};
std::ostream& operator<<(std::ostream& os, const Place& p) {
  return os << "(" << p.lIndex << "," << p.lStack << ")";
}

class FileInfoTest : public CatalogueFixture {
 protected:
  // Adds a file row through AddOrUpdateFile and gives it its stack place.
  long AddFile(CADORecordsetFileInfo& rs, const char* pszName, long lIndex, long lStack = -1,
               long lFolder = kFolder) {
    EXPECT_TRUE(rs.AddOrUpdateFile(lFolder, pszName, 100, COleDateTime(2004, 1, 2, 3, 4, 5),
                                   COleDateTime(2004, 2, 3, 4, 5, 6), lIndex));
    long lID = rs.file_id;
    if (lStack != -1) {
      rs.Edit();
      rs.stack_index = lStack;
      EXPECT_TRUE(rs.ExchangeFields(FALSE));
    }
    return lID;
  }
  // name -> (current_index, stack_index) of every row, read from the table
  // through a recordset of its own.
  std::map<std::string, Place> Places() {
    CADORecordsetFileInfo rs(m_pDB, FALSE);
    rs.Open();
    std::map<std::string, Place> places;
    if (rs.GetRecordCount() > 0)
      for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext())
        places[rs.file_name.str()] = Place{rs.current_index, rs.stack_index};
    return places;
  }
};

TEST_F(FileInfoTest, ResetFieldsAndDefaultQuery) {
  CADORecordsetFileInfo rs(m_pDB, FALSE);
  rs.file_id = rs.folder_id = rs.image_width = rs.image_size = 9;
  rs.data_type = rs.zoom_size = rs.image_type = rs.file_unchecked = 3;
  rs.file_name = rs.backup_label = rs.audio_name = "x";
  rs.create_time = rs.modify_time = COleDateTime(2000, 1, 1, 0, 0, 0);
  rs.current_index = rs.stack_index = 4;
  rs.ResetFields();
  EXPECT_EQ(0, rs.file_id);
  EXPECT_EQ(0, rs.folder_id);
  EXPECT_EQ(0, rs.image_width);
  EXPECT_EQ(0, rs.image_size);
  EXPECT_EQ(0, rs.data_type);
  EXPECT_EQ(0, rs.zoom_size);
  EXPECT_EQ(0, rs.image_type);
  EXPECT_EQ(0, rs.file_unchecked);
  EXPECT_TRUE(rs.file_name.IsEmpty() && rs.backup_label.IsEmpty() && rs.audio_name.IsEmpty());
  EXPECT_EQ(0.0, (DATE)rs.create_time);
  EXPECT_EQ(0.0, (DATE)rs.modify_time);
  EXPECT_EQ(-1, rs.current_index);
  EXPECT_EQ(-1, rs.stack_index);
  EXPECT_EQ("[file_info] ORDER BY [current_index] , [stack_index]", std::string(rs.GetDefaultSQL()));
}

TEST_F(FileInfoTest, AddOrUpdateFileAddsThenReusesTheRow) {
  CADORecordsetFileInfo rs(m_pDB, FALSE);
  rs.FilterFolder(kFolder);
  EXPECT_FALSE(rs.FindFileName("a.tif")) << "nothing visible";

  long lA = AddFile(rs, "a.tif", 0);
  long lB = AddFile(rs, "b.tif", 1);
  EXPECT_NE(lA, lB);
  EXPECT_EQ("b.tif", std::string(rs.file_name)) << "after an add the cursor is on the new row";
  EXPECT_EQ(kFolder, rs.folder_id);
  EXPECT_EQ(1, rs.current_index);
  EXPECT_EQ(-1, rs.stack_index);
  EXPECT_EQ(0, rs.data_type);
  EXPECT_EQ(100, rs.image_size);

  // Columns the add does not set survive a re-add.
  ASSERT_TRUE(rs.FindFileID(lA));
  rs.Edit();
  rs.zoom_size = 150;
  rs.backup_label = "$$May$$";
  rs.data_type = 3;
  ASSERT_TRUE(rs.ExchangeFields(FALSE));

  COleDateTime dtCreate(2010, 1, 1, 0, 0, 0), dtModify(2011, 1, 1, 0, 0, 0);
  ASSERT_TRUE(rs.AddOrUpdateFile(kFolder, "A.TIF", 555, dtCreate, dtModify, 5));
  EXPECT_EQ(lA, rs.file_id) << "the same name, ignoring case, re-uses the row";

  CADORecordsetFileInfo check(m_pDB, FALSE, kFolder);
  EXPECT_EQ(2, check.GetRecordCount());
  ASSERT_TRUE(check.FindFileID(lA));
  EXPECT_EQ("A.TIF", std::string(check.file_name));
  EXPECT_EQ(5, check.current_index);
  EXPECT_EQ(555, check.image_size);
  EXPECT_EQ(dtCreate, check.create_time);
  EXPECT_EQ(dtModify, check.modify_time);
  EXPECT_EQ(0, check.data_type) << "data_type is reset to 0";
  EXPECT_EQ(150, check.zoom_size);
  EXPECT_EQ("$$May$$", std::string(check.backup_label));
}

TEST_F(FileInfoTest, TheBatchMarkWritesTheListedRowsAndReadsTheCacheAgain) {
  CADORecordsetFileInfo rs(m_pDB, FALSE, kFolder);
  const long lA = AddFile(rs, "a.tif", 0), lB = AddFile(rs, "b.tif", 1), lC = AddFile(rs, "c.tif", 2);
  rs.SetUncheckedForFiles({lA, lC, 999}, 1);
  auto marks = [&](CADORecordsetFileInfo& view) {
    std::map<long, short> m;
    for (long lID : {lA, lB, lC}) m[lID] = view.FindFileID(lID) ? view.file_unchecked : -9;
    return m;
  };
  const std::map<long, short> expected = {{lA, 1}, {lB, 0}, {lC, 1}};
  EXPECT_EQ(expected, marks(rs)) << "the recordset's own cache";
  CADORecordsetFileInfo other(m_pDB, FALSE, kFolder);
  EXPECT_EQ(expected, marks(other)) << "the table";
  // A row written through the cache afterwards meets no stale copy.
  ASSERT_TRUE(rs.FindFileID(lA));
  rs.Edit();
  rs.SetFieldValue("file_unchecked", 0);
  EXPECT_TRUE(rs.Update());
  rs.SetUncheckedForFiles({}, 1);
  CADORecordsetFileInfo ro(m_pDB, TRUE, kFolder);
  ExpectReadOnlyThrow([&] { ro.SetUncheckedForFiles({lB}, 1); });
  CADORecordsetFileInfo again(m_pDB, FALSE, kFolder);
  EXPECT_EQ((std::map<long, short>{{lA, 0}, {lB, 0}, {lC, 1}}), marks(again));
}

TEST_F(FileInfoTest, LookupsByNameIdAndPlace) {
  CADORecordsetFileInfo rs(m_pDB, FALSE);
  rs.FilterFolder(kFolder);
  long lA = AddFile(rs, "a.tif", 0);
  AddFile(rs, "Bob's.tif", 1);
  CADORecordsetFileInfo other(m_pDB, FALSE, kOtherFolder);
  AddFile(other, "a.tif", 0, -1, kOtherFolder);  // another folder's file of the same name

  CADORecordsetFileInfo view(m_pDB, FALSE, kFolder);
  ASSERT_EQ(2, view.GetRecordCount());
  EXPECT_EQ("a.tif", std::string(view.file_name)) << "stands on the first file in order";

  struct NameCase {
    const char* pszName;
    const char* pszFound;  // NULL: no hit
  };
  const NameCase kNames[] = {{"a.tif", "a.tif"},       {"A.TIF", "a.tif"},
                             {"bob's.TIF", "Bob's.tif"}, {"c.tif", nullptr},
                             {"x' or '1'='1", nullptr},  {"", nullptr}};
  for (const NameCase& c : kNames) {
    SCOPED_TRACE(c.pszName);
    for (int nWay = 0; nWay < 2; ++nWay) {
      view.file_name = "sentinel";
      BOOL bHit = nWay == 0 ? view.FindFileName(c.pszName) : view.ScanFileName(c.pszName);
      EXPECT_EQ(c.pszFound != nullptr, !!bHit);
      if (c.pszFound) {
        EXPECT_EQ(c.pszFound, std::string(view.file_name));
      }
    }
  }
  EXPECT_TRUE(view.FindFileID(lA));
  EXPECT_EQ(lA, view.file_id);
  EXPECT_FALSE(view.FindFileID(lA + 100));

  const COleDateTime dtCreate(2004, 1, 2, 3, 4, 5);
  EXPECT_TRUE(view.FindFileAt(1, "BOB'S.tif", dtCreate));
  EXPECT_EQ(1, view.current_index);
  EXPECT_FALSE(view.FindFileAt(0, "Bob's.tif", dtCreate)) << "wrong place";
  EXPECT_FALSE(view.FindFileAt(1, "Bob's.tif", COleDateTime(2004, 1, 2, 3, 4, 6))) << "wrong time";
  COleDateTime dtNull;
  dtNull.SetStatus(COleDateTime::null);
  EXPECT_FALSE(view.FindFileAt(1, "Bob's.tif", dtNull)) << "a null time matches only a null one";

  CADORecordsetFileInfo empty(m_pDB, FALSE, 999);
  EXPECT_FALSE(empty.FindFileName("a.tif"));
  EXPECT_FALSE(empty.FindFileID(lA));
  EXPECT_FALSE(empty.ScanFileName("a.tif"));
  EXPECT_FALSE(empty.FindFileAt(0, "a.tif", dtCreate));
}

// On a case-sensitive file system Photo.JPG and photo.jpg are two files
// with a row each: every lookup by name takes the exact name first, and a
// name differing in letter case only when no row has the exact one.
TEST_F(FileInfoTest, CaseTwinsAreFoundByTheirExactNameFirst) {
  CADORecordsetFileInfo rs(m_pDB, FALSE, kFolder);
  const COleDateTime dt(2004, 1, 2, 3, 4, 5);
  ASSERT_TRUE(rs.AddOrUpdateFile(kFolder, "Photo.JPG", 1, dt, dt, 0, TRUE));
  const long lUpper = rs.file_id;
  ASSERT_TRUE(rs.AddOrUpdateFile(kFolder, "photo.jpg", 2, dt, dt, 1, TRUE));
  const long lLower = rs.file_id;
  ASSERT_TRUE(rs.AddOrUpdateFile(kFolder, "X.tif", 3, dt, dt, 2, TRUE));
  const long lX = rs.file_id;
  ASSERT_EQ(3, rs.GetRecordCount()) << "two rows for the twins";

  struct Case {
    const char* pszAsked;
    long lIndex;  // for FindFileAt
    long lFound;  // 0: none
  } cases[] = {
      {"photo.jpg", 1, lLower},  // the exact row, though the other twin comes first
      {"Photo.JPG", 0, lUpper},
      {"PHOTO.JPG", 0, lUpper},  // no exact row: the first ignoring case
      {"x.TIF", 2, lX},
      {"photo.jpeg", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pszAsked);
    const std::pair<const char*, std::function<BOOL()>> kWays[] = {
        {"FindFileName", [&] { return rs.FindFileName(c.pszAsked); }},
        {"ScanFileName", [&] { return rs.ScanFileName(c.pszAsked); }},
        {"FindFileAt", [&] { return rs.FindFileAt(c.lIndex, c.pszAsked, dt); }},
    };
    for (const auto& [pszWay, find] : kWays) {
      rs.file_id = -5;
      EXPECT_EQ(c.lFound != 0, !!find()) << pszWay;
      if (c.lFound != 0) {
        EXPECT_EQ(c.lFound, rs.file_id) << pszWay;
      }
    }
  }

  // A scan re-uses the row of the exact name; with bExactName a name in
  // other letter case gets a row of its own instead of its twin's.
  ASSERT_TRUE(rs.AddOrUpdateFile(kFolder, "photo.jpg", 22, dt, dt, 1));
  EXPECT_EQ(lLower, rs.file_id);
  ASSERT_TRUE(rs.AddOrUpdateFile(kFolder, "PHOTO.jpg", 33, dt, dt, 3, TRUE));
  EXPECT_NE(lUpper, rs.file_id);
  EXPECT_NE(lLower, rs.file_id);
  CADORecordsetFileInfo check(m_pDB, FALSE, kFolder);
  EXPECT_EQ(4, check.GetRecordCount());
  ASSERT_TRUE(check.FindFileID(lUpper));
  EXPECT_EQ("Photo.JPG", std::string(check.file_name));
  EXPECT_EQ(1, check.image_size) << "the twin's row is untouched";
}

// The unique key stands behind the lookups: a recordset that read the
// folder's rows before another added a file cannot add it a second time.
TEST_F(FileInfoTest, TheUniqueKeyRefusesASecondRowOfAFolderAndName) {
  CADORecordsetFileInfo stale(m_pDB, FALSE, kFolder);
  CADORecordsetFileInfo rs(m_pDB, FALSE, kFolder);
  AddFile(rs, "a.tif", 0);
  const COleDateTime dt(2004, 1, 2, 3, 4, 5);
  try {
    stale.AddOrUpdateFile(kFolder, "a.tif", 1, dt, dt, 1);
    ADD_FAILURE() << "a second row of a.tif was added";
  } catch (CADOException* e) {
    EXPECT_EQ(qd::db::kErrIntegrity, (HRESULT)e->GetErrorCode());
    e->Delete();
  }
  stale.CancelUpdate();
  EXPECT_TRUE(stale.AddOrUpdateFile(kFolder, "A.tif", 1, dt, dt, 1, TRUE)) << "another file";
  CADORecordsetFileInfo other(m_pDB, FALSE, kOtherFolder);
  EXPECT_TRUE(other.AddOrUpdateFile(kOtherFolder, "a.tif", 1, dt, dt, 0)) << "another folder";
  CADORecordsetFileInfo all(m_pDB, FALSE);
  all.Open();
  EXPECT_EQ(3, all.GetRecordCount());
}

TEST_F(FileInfoTest, LookupsShowTheBusyCursor) {
  CADORecordsetFileInfo rs(m_pDB, FALSE, kFolder);
  AddFile(rs, "a.tif", 0);
  int nMax = 0;
  qd::mfc::SetWaitCursorObserver([&](int nCount, int) { nMax = std::max(nMax, nCount); });
  const std::vector<std::pair<const char*, std::function<void()>>> kCalls = {
      {"FilterFolder", [&] { rs.FilterFolder(kFolder); }},
      {"FindFileName", [&] { rs.FindFileName("a.tif"); }},
      {"FindFileID", [&] { rs.FindFileID(1); }},
      {"ScanFileName", [&] { rs.ScanFileName("a.tif"); }},
      {"FindFileAt", [&] { rs.FindFileAt(0, "a.tif", COleDateTime()); }},
  };
  for (const auto& [pszName, call] : kCalls) {
    nMax = 0;
    call();
    EXPECT_EQ(1, nMax) << pszName;
    EXPECT_EQ(0, AfxGetWaitCursorCount()) << pszName;
  }
  qd::mfc::SetWaitCursorObserver({});
}

struct DeleteCase {
  const char* pszName;
  std::vector<std::pair<const char*, Place>> before;  // name, place
  const char* pszRemove;
  BOOL bResult;
  std::map<std::string, Place> after;
};

TEST_F(FileInfoTest, DeleteTakesTheFileOutOfTheOrder) {
  const DeleteCase kCases[] = {
      {"the third of five",
       {{"a", {0, -1}}, {"b", {1, -1}}, {"c", {2, -1}}, {"d", {3, -1}}, {"e", {4, -1}}},
       "c",
       TRUE,
       {{"a", {0, -1}}, {"b", {1, -1}}, {"c", {-1, -1}}, {"d", {2, -1}}, {"e", {3, -1}}}},
      {"the head of a stack of three",
       {{"a", {0, -1}}, {"s0", {1, 0}}, {"s1", {1, 1}}, {"s2", {1, 2}}, {"z", {2, -1}}, {"y", {3, -1}}},
       "s0",
       TRUE,
       {{"a", {0, -1}},
        {"s0", {-1, -1}},
        {"s1", {-1, -1}},
        {"s2", {-1, -1}},
        {"z", {1, -1}},
        {"y", {2, -1}}}},
      {"the last file",
       {{"a", {0, -1}}, {"b", {1, -1}}},
       "b",
       TRUE,
       {{"a", {0, -1}}, {"b", {-1, -1}}}},
      {"a file already out of the order",
       {{"a", {0, -1}}, {"gone", {-1, -1}}, {"b", {1, -1}}},
       "gone",
       FALSE,
       {{"a", {0, -1}}, {"gone", {-1, -1}}, {"b", {1, -1}}}},
  };
  for (const DeleteCase& c : kCases) {
    SCOPED_TRACE(c.pszName);
    ResetCatalogue();
    CADORecordsetFileInfo rs(m_pDB, FALSE, kFolder);
    for (const auto& [pszName, place] : c.before) AddFile(rs, pszName, place.lIndex, place.lStack);
    // A file of another folder at the same place is not touched.
    CADORecordsetFileInfo other(m_pDB, FALSE, kOtherFolder);
    AddFile(other, "other", 2, -1, kOtherFolder);
    CADORecordsetFileInfo folder(m_pDB, FALSE, kFolder);
    ASSERT_TRUE(folder.FindFileName(c.pszRemove));
    long lID = folder.file_id;
    EXPECT_EQ(c.bResult, folder.Delete());
    EXPECT_EQ(lID, folder.file_id) << "back on the removed file's row";
    EXPECT_EQ(-1, folder.current_index);
    std::map<std::string, Place> expected = c.after;
    expected["other"] = Place{2, -1};
    EXPECT_EQ(expected, Places());
  }
}

TEST_F(FileInfoTest, DeleteLetsALoadWalkOn) {
  // The folder's reconcile deletes rows while it walks: after Delete the
  // cursor is back on the row, so MoveNext reaches the next file.
  CADORecordsetFileInfo rs(m_pDB, FALSE, kFolder);
  for (int i = 0; i < 4; ++i) AddFile(rs, std::string(1, char('a' + i)).c_str(), i);
  CADORecordsetFileInfo folder(m_pDB, FALSE, kFolder);
  std::vector<std::string> seen;
  for (folder.MoveFirst(); !folder.IsEOF(); folder.MoveNext()) {
    seen.push_back(folder.file_name.str());
    if (folder.file_name == "b" || folder.file_name == "c") {
      EXPECT_TRUE(folder.Delete());
    }
  }
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c", "d"}), seen);
  EXPECT_EQ((std::map<std::string, Place>{
                {"a", {0, -1}}, {"b", {-1, -1}}, {"c", {-1, -1}}, {"d", {1, -1}}}),
            Places());
}

// Decided: an engine error halfway through the renumbering rolls it all
// back, so the order is never left with a gap or a doubled place.
TEST_F(FileInfoTest, DeleteRollsBackOnEngineError) {
  CADORecordsetFileInfo rs(m_pDB, FALSE, kFolder);
  long lIDs[5];
  const char* kNames[] = {"a", "b", "c", "d", "e"};
  for (int i = 0; i < 5; ++i) lIDs[i] = AddFile(rs, kNames[i], i);
  const std::map<std::string, Place> before = Places();

  InjectUpdateFault("file_info", lIDs[3]);  // "d", renumbered after "c" left
  CADORecordsetFileInfo folder(m_pDB, FALSE, kFolder);
  ASSERT_TRUE(folder.FindFileName("b"));
  ExpectReportedEngineError([&] { EXPECT_FALSE(folder.Delete()); });
  RemoveUpdateFault("file_info");

  EXPECT_EQ(before, Places());
  // The cache was read again: the cursor is on "b" with its old place, and a
  // second try succeeds.
  EXPECT_EQ(lIDs[1], folder.file_id);
  EXPECT_EQ(1, folder.current_index);
  ASSERT_TRUE(folder.FindFileName("b"));
  EXPECT_TRUE(folder.Delete());
  EXPECT_EQ((std::map<std::string, Place>{
                {"a", {0, -1}}, {"b", {-1, -1}}, {"c", {1, -1}}, {"d", {2, -1}}, {"e", {3, -1}}}),
            Places());
}

TEST_F(FileInfoTest, ReadOnlyCatalogueRefusesEveryWrite) {
  {
    CADORecordsetFileInfo rs(m_pDB, FALSE, kFolder);
    AddFile(rs, "a", 0);
    AddFile(rs, "b", 1);
  }
  const std::map<std::string, Place> before = Places();
  CADORecordsetFileInfo ro(m_pDB, TRUE, kFolder);
  ASSERT_EQ(2, ro.GetRecordCount()) << "reads work";
  ASSERT_TRUE(ro.FindFileName("a"));
  EXPECT_FALSE(ro.Delete());
  ro.file_name = "changed";
  EXPECT_TRUE(ro.ExchangeFields(FALSE)) << "the store direction does nothing";
  ExpectReadOnlyThrow([&] { ro.AddOrUpdateFile(kFolder, "a", 1, COleDateTime(), COleDateTime(), 9); });
  ExpectReadOnlyThrow([&] { ro.AddOrUpdateFile(kFolder, "new", 1, COleDateTime(), COleDateTime(), 9); });
  ExpectReadOnlyThrow([&] { ro.Edit(); });
  EXPECT_EQ(before, Places());
  // The lock is free again after the throw.
  std::thread other([&] {
    CSingleLock lock(&ro.m_cs, TRUE);
    EXPECT_TRUE(lock.IsLocked());
  });
  other.join();
}

}  // namespace
