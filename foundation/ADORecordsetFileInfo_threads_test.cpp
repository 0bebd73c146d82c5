// The file recordset shared by two threads, as the host's thread and the
// thumbnail thread share a folder's: AddOrUpdateFile holds the critical
// section from the lookup to the update, so each thread's writes land on the
// rows it meant and no name gets a second row.
#include "foundation/ADORecordsetFileInfo.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>

#include "testsupport/CatalogueFixture.h"

namespace {

constexpr long kFolder = 5;
constexpr int kFilesPerThread = 150;

class FileInfoThreadsTest : public CatalogueFixture {};

TEST_F(FileInfoThreadsTest, AddOrUpdateFileIsOneStepPerFile) {
  CADORecordsetFileInfo rs(m_pDB, FALSE, kFolder);
  // Each thread adds its own files, then adds them again with a new size
  // while the other thread is still adding: a lookup that found one row and
  // an update that hit another would change a file of the other thread, or
  // add a second row for a name.
  auto work = [&](char cThread, long lBase) {
    for (int nRound = 0; nRound < 2; ++nRound) {
      for (int i = 0; i < kFilesPerThread; ++i) {
        std::string strName = std::string(1, cThread) + std::to_string(i) + ".tif";
        rs.AddOrUpdateFile(kFolder, strName.c_str(), lBase + nRound, COleDateTime(),
                           COleDateTime(), lBase + i);
      }
    }
  };
  std::thread host(work, 'h', 1000);
  std::thread worker(work, 'w', 5000);
  host.join();
  worker.join();

  CADORecordsetFileInfo check(m_pDB, FALSE, kFolder);
  ASSERT_EQ(2 * kFilesPerThread, check.GetRecordCount());
  std::map<std::string, long> sizes;
  for (check.MoveFirst(); !check.IsEOF(); check.MoveNext()) {
    const std::string strName = check.file_name.str();
    EXPECT_TRUE(sizes.emplace(strName, check.image_size).second) << "two rows for " << strName;
    const long lBase = strName[0] == 'h' ? 1000 : 5000;
    EXPECT_EQ(lBase + 1, check.image_size) << strName;
    EXPECT_EQ(lBase + std::stol(strName.substr(1)), check.current_index) << strName;
  }
}

}  // namespace
