// Which empty catalogue a new catalogue outside the library's directories
// starts from: the host program's QD70.mdb in any letter case, the exact
// spelling first, else the library's own qd70.mdb; never a directory or a
// FIFO that merely carries the name.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "catalogue/CatalogueTestFixture.h"
#include "catalogue/LibraryEntry.h"

namespace {

using qd::test::CatalogueTest;

class TemplateLookupTest : public CatalogueTest {
 protected:
  const CString m_strHost = "C:\\Program";
  const CString m_strLibrary = "C:\\Library";
  void SetUp() override {
    CatalogueTest::SetUp();
    MakeDir(m_strHost);
    MakeDir(m_strLibrary);
  }
  // A file of exactly this spelling: the drive's own path mapping would
  // find an existing name of another case instead.
  std::string HostName(const CString& strDir, const char* pszName) const { return Host(strDir) + "/" + pszName; }
};

TEST_F(TemplateLookupTest, TheHostProgramsTemplateComesFirstInAnyCase) {
  Write(m_strLibrary + "\\qd70.mdb", "library");
  Write(m_strHost + "\\qd70.MDB", "host");
  EXPECT_EQ(FindCatalogueTemplateIn(m_strHost, m_strLibrary), m_strHost + "\\qd70.MDB");
  // With a trailing backslash the same.
  EXPECT_EQ(FindCatalogueTemplateIn(m_strHost + "\\", m_strLibrary), m_strHost + "\\qd70.MDB");

  qd::test::TempDrive::WriteHostFile(HostName(m_strHost, "QD70.mdb"), "exact");
  EXPECT_EQ(FindCatalogueTemplateIn(m_strHost, m_strLibrary), m_strHost + "\\QD70.mdb");
}

TEST_F(TemplateLookupTest, TheLibrarysTemplateServesWhenTheHostHasNone) {
  Write(m_strLibrary + "\\qd70.mdb", "library");
  // A directory and a FIFO under the name are no template.
  ASSERT_EQ(mkdir(HostName(m_strHost, "QD70.mdb").c_str(), 0700), 0);
  ASSERT_EQ(mkfifo(HostName(m_strHost, "qd70.MDB").c_str(), 0600), 0);
  EXPECT_EQ(FindCatalogueTemplateIn(m_strHost, m_strLibrary), m_strLibrary + "\\qd70.mdb");
}

TEST_F(TemplateLookupTest, NoTemplateAnywhereIsAnEmptyPath) {
  EXPECT_TRUE(FindCatalogueTemplateIn(m_strHost, m_strLibrary).IsEmpty());
  EXPECT_TRUE(FindCatalogueTemplateIn("", "").IsEmpty());
  EXPECT_TRUE(FindCatalogueTemplateIn("C:\\Missing", "C:\\Gone").IsEmpty());
}

TEST_F(TemplateLookupTest, TheInstalledLibraryFindsItsOwnTemplate) {
  // The test program's directory holds no QD70.mdb, so the library's serves.
  EXPECT_EQ(FindCatalogueTemplate(), Template());
}

}  // namespace
