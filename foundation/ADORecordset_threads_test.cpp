// Two threads writing through two recordsets of one connection, as the
// host's thread and the thumbnail thread do: nothing may be lost, and the
// shared connection must stay consistent (run under ThreadSanitizer too).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <mutex>
#include <thread>
#include <vector>

#include "foundation/ADORecordset.h"
#include "testsupport/CatalogueFixture.h"

namespace {

class CFiles : public CADORecordset {
 public:
  explicit CFiles(CADODataBase* pDB) : CADORecordset(pDB) {}
  void ResetFields() override {}
  CString GetDefaultSQL() override { return "[file_info] ORDER BY [current_index] , [stack_index]"; }
};

constexpr int kRowsPerThread = 60;

}  // namespace

class ADORecordsetThreads : public CatalogueFixture {};

TEST_F(ADORecordsetThreads, TwoWritersOnOneConnectionLoseNothing) {
  // Each thread adds its rows, then edits every one of them and reads it
  // back; a lost row or a lost change shows in the counts below.
  auto writer = [this](long lFolder, int* pErrors) {
    CFiles rs(m_pDB);
    try {
      rs.Open();
      for (int i = 0; i < kRowsPerThread; ++i) {
        rs.AddNew();
        CString strName;
        strName.Format("t%ld-%d.tif", lFolder, i);
        rs.SetFieldValue("file_name", strName);
        rs.SetFieldValue("folder_id", lFolder);
        rs.SetFieldValue("current_index", (long)i);
        if (!rs.Update()) ++*pErrors;
      }
      CString strFilter;
      strFilter.Format("[folder_id] = %ld", lFolder);
      rs.SetFilter(strFilter);
      if (rs.GetRecordCount() != kRowsPerThread) ++*pErrors;
      for (rs.MoveFirst(); !rs.IsEOF(); rs.MoveNext()) {
        long lIndex = -1;
        rs.GetFieldValue("current_index", lIndex);
        rs.Edit();
        rs.SetFieldValue("image_size", lIndex * 10);
        if (!rs.Update()) ++*pErrors;
      }
    } catch (CException* e) {
      ++*pErrors;
      e->Delete();
    }
  };
  int nErrors1 = 0, nErrors2 = 0;
  std::thread t1(writer, 1L, &nErrors1);
  std::thread t2(writer, 2L, &nErrors2);
  t1.join();
  t2.join();
  EXPECT_EQ(0, nErrors1);
  EXPECT_EQ(0, nErrors2);

  CFiles check(m_pDB);
  for (long lFolder : {1L, 2L}) {
    CString strFilter;
    strFilter.Format("[folder_id] = %ld", lFolder);
    check.SetFilter(strFilter);
    EXPECT_EQ(kRowsPerThread, check.GetRecordCount());
    int nRight = 0;
    for (check.MoveFirst(); !check.IsEOF(); check.MoveNext()) {
      long lIndex = -1, lSize = -1;
      check.GetFieldValue("current_index", lIndex);
      check.GetFieldValue("image_size", lSize);
      if (lSize == lIndex * 10) ++nRight;
    }
    EXPECT_EQ(kRowsPerThread, nRight);
  }
}

TEST_F(ADORecordsetThreads, TwoThreadsSharingOneRecordsetKeepItsCacheWhole) {
  // The file table's recordset is written by both threads, each sequence
  // under the table's own lock; the recordset must also survive reads that
  // take no lock at the same time.
  CFiles rs(m_pDB);
  rs.Open();
  std::mutex tableLock;
  int nErrors = 0;
  auto adder = [&](long lFolder) {
    for (int i = 0; i < 80; ++i) {
      std::lock_guard<std::mutex> lock(tableLock);
      try {
        rs.AddNew();
        rs.SetFieldValue("folder_id", lFolder);
        rs.SetFieldValue("current_index", (long)i);
        rs.Update();
      } catch (CException* e) {
        e->Delete();
        ++nErrors;
      }
    }
  };
  std::thread reader([&] {
    for (int i = 0; i < 2000; ++i) (void)rs.GetRecordCount();
  });
  std::thread a(adder, 1L), b(adder, 2L);
  a.join();
  b.join();
  reader.join();
  EXPECT_EQ(0, nErrors);
  EXPECT_EQ(160, rs.GetRecordCount());
  rs.Requery();
  EXPECT_EQ(160, rs.GetRecordCount());
}
