// The export's side files, copied on a thread of their own while the
// export reads the next folders: every copy lands whole under its record's
// number, a copy that fails is heard of on the host's thread and makes the
// export give 0, and nothing of the copy thread outlives the export (run
// under ThreadSanitizer in CI).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "interchange/InterchangeTestFixture.h"

namespace qd::test {
namespace {

class ExportCopiesTest : public InterchangeTest {
 protected:
  // Three folders of files that each carry an annotation and a voice note
  // naming the file.
  void MakeFolders() {
    for (int f = 0; f < 3; ++f) {
      const CString strDir = ("C:\\F" + std::to_string(f)).c_str();
      std::vector<std::string> names;
      for (int i = 0; i < 12; ++i) names.push_back("n" + std::to_string(i) + ".tif");
      std::vector<const char*> pointers;
      for (const std::string& n : names) pointers.push_back(n.c_str());
      FilesOf(strDir, pointers);
      for (const std::string& n : names)
        Give(strDir, n.c_str(), {"", "", "", "", 0}, "ano " + n + std::string(3000, 'a'), "wav " + n);
    }
  }
  void FilesOf(const CString& strDir, const std::vector<const char*>& names) {
    for (const char* pszName : names) Write(strDir + "\\" + pszName, "x");
  }
};

TEST_F(ExportCopiesTest, EveryCopyLandsUnderItsNumberAndAFailureIsHeardOnce) {
  MakeFolders();
  // The form's side file of one number is a directory: that copy fails.
  m_context.m_lSideFileCounter = 0;
  MakeDir(m_strForm + "\\WAVEDB\\20.wav");
  EXPECT_EQ(0, Export());
  CStringList faults;
  ASSERT_EQ(1, TakeStorageFaults(faults));
  EXPECT_NE(std::string::npos, std::string(faults.GetHead().str()).find("20.wav"));
  long lRecords = 0;
  for (int f = 0; f < 3; ++f) {
    CFolderInfo* pFolder = FolderRecord(("C:\\F" + std::to_string(f)).c_str());
    ASSERT_NE(nullptr, pFolder) << f;
    for (const std::string& key : Keys(pFolder->m_pMapItems)) {
      auto* pFile = Entry<CFileInfo>(pFolder->m_pMapItems, key.c_str());
      ASSERT_NE(nullptr, pFile) << key;
      ++lRecords;
      const std::string strNumber = std::to_string(pFile->m_lSideFile);
      const std::string strName = pFile->m_strFileName.str();
      EXPECT_EQ("ano " + strName + std::string(3000, 'a'), Read(m_strForm + "\\ANNODB\\" + strNumber.c_str() + ".ano"))
          << key;
      if (pFile->m_lSideFile != 20) {
        EXPECT_EQ("wav " + strName, Read(m_strForm + "\\WAVEDB\\" + strNumber.c_str() + ".wav")) << key;
      }
    }
  }
  EXPECT_EQ(36, lRecords);
  // A second export into the same form, the obstacle gone: whole again.
  m_context.RemoveAllFolders();
  std::filesystem::remove(Host(m_strForm + "\\WAVEDB\\20.wav"));
  m_context.m_lSideFileCounter = 0;
  EXPECT_EQ(1, Export());
  EXPECT_EQ(0, TakeStorageFaults(faults));
}

}  // namespace
}  // namespace qd::test
