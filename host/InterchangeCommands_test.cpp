// qdhost export and import as a user runs them: the sample folder with a
// stack (pages made by tiffcp from Debian's libtiff tools) and values,
// exported, the catalogue removed, imported again: `show` lists the same
// order and stacks, and sqlite3 finds the same values. Then what the
// commands refuse, and the answers of --replace, --keep and no terminal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "host/SampleFolder.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/TempDrive.h"

namespace qdhost {
namespace {

namespace fs = std::filesystem;

class InterchangeCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::path(m_drive.Base()) / "run";
    fs::create_directories(m_dir / "log");
    m_docs = fs::path(m_drive.Root('C')) / "Docs";
    fs::create_directories(m_docs);
    std::string error;
    ASSERT_TRUE(WriteSampleFolder(m_docs.string(), error)) << error;
  }
  qd::test::ChildResult Run(std::vector<std::string> args) {
    qd::test::ChildProcess run(m_dir.string());
    run.Env("QDDB_DRIVES=C=" + m_drive.Root('C'));
    run.Env("XDG_CACHE_HOME=" + m_drive.CacheHome());
    run.Env("QDDB_LOG_DIR=" + (m_dir / "log").string());
    run.Env("QDDB_TEMP=" + m_drive.TempDir());
    args.insert(args.begin(), QDHOST_EXE);
    return run.Run(args);
  }
  // The rows' values as another program reads them.
  std::string Sql(const std::string& query) {
    const fs::path db = fs::path(m_drive.Root('C')) / "Quilldesk" / "Data" / "QD70.mdb";
    const std::string cmd = "sqlite3 '" + db.string() + "' \"" + query + "\" > '" + (m_dir / "sql").string() + "'";
    EXPECT_EQ(0, std::system(cmd.c_str())) << cmd;
    std::ifstream in(m_dir / "sql");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The listing of `show --json`, without the time its thumbnails took.
  std::string Show() {
    qd::test::ChildResult r = Run({"show", m_docs.string(), "--quiet", "--json"});
    EXPECT_EQ(0, r.rc) << r.err;
    std::istringstream in(r.out);
    std::string line, listing;
    while (std::getline(in, line))
      if (line.find("\"milliseconds\"") == std::string::npos) listing += line + "\n";
    return listing;
  }

  qd::test::TempDrive m_drive{"C"};
  fs::path m_dir, m_docs;
};

TEST_F(InterchangeCommandsTest, ExportRemoveImportShowsTheSameOrderStacksAndValues) {
  // Two pages of a multi-page TIFF of the sample, stacked.
  std::string tiff;
  for (const auto& f : SampleFiles())
    if (tiff.empty() && (f.strName.size() > 4 && f.strName.substr(f.strName.size() - 4) == ".tif")) tiff = f.strName;
  ASSERT_FALSE(tiff.empty());
  const std::string cmd = "tiffcp '" + (m_docs / tiff).string() + "' '" + (m_docs / tiff).string() + "' '" +
                          (m_docs / "two-pages.tif").string() + "'";
  ASSERT_EQ(0, std::system(cmd.c_str())) << "tiffcp (libtiff-tools) is needed";
  fs::copy_file(m_docs / tiff, m_docs / "page-b.tif");
  ASSERT_EQ(0, Run({"show", m_docs.string(), "--quiet"}).rc);
  qd::test::ChildResult r = Run({"stack", m_docs.string(), "two-pages.tif", "page-b.tif"});
  ASSERT_EQ(0, r.rc) << r.err;
  r = Run({"props", (m_docs / "page-b.tif").string(), "--key", "the key", "--memo", "a memo"});
  ASSERT_EQ(0, r.rc) << r.err;
  const std::string before = Show();
  const std::string values = Sql("SELECT keyword_id, keyword_data FROM property_info ORDER BY 1, 2 COLLATE BINARY");
  ASSERT_NE(std::string::npos, values.find("the key"));

  const fs::path out = m_dir / "form";
  r = Run({"export", out.string(), "--json"});
  ASSERT_EQ(0, r.rc) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("\"folders\": 1")) << r.out;
  EXPECT_TRUE(fs::is_regular_file(out / "Common.json"));
  EXPECT_TRUE(fs::is_directory(out / "ANNODB") && fs::is_directory(out / "WAVEDB"));
  for (const auto& e : fs::directory_iterator(fs::path(m_drive.Root('C')) / "Quilldesk" / "Data"))
    EXPECT_EQ(std::string::npos, e.path().filename().string().find(".qdhost-export")) << "the private directory stayed";

  fs::remove_all(fs::path(m_drive.Root('C')) / "Quilldesk" / "Data");
  r = Run({"import", out.string(), "--json"});
  ASSERT_EQ(0, r.rc) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("\"written\"")) << r.out;
  EXPECT_EQ(before, Show());
  EXPECT_EQ(values, Sql("SELECT keyword_id, keyword_data FROM property_info ORDER BY 1, 2 COLLATE BINARY"));

  // Again: the folder is catalogued now. No terminal: No; --keep: kept;
  // --replace: written.
  r = Run({"import", out.string()});
  EXPECT_EQ(1, r.rc);
  EXPECT_NE(std::string::npos, r.out.find(": kept")) << r.out;
  r = Run({"import", out.string(), "--keep", "--json"});
  EXPECT_EQ(1, r.rc);
  EXPECT_NE(std::string::npos, r.out.find("\"kept\"")) << r.out;
  r = Run({"import", out.string(), "--replace", "--json"});
  EXPECT_EQ(0, r.rc) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("\"written\"")) << r.out;
  EXPECT_EQ(before, Show());
}

TEST_F(InterchangeCommandsTest, WhatTheCommandsRefuse) {
  const fs::path out = m_dir / "form";
  ASSERT_EQ(0, Run({"show", m_docs.string(), "--quiet"}).rc);
  ASSERT_EQ(0, Run({"export", out.string()}).rc);
  struct Case {
    std::vector<std::string> args;
    int rc;
    const char* pszLine;
  } cases[] = {
      {{"export", out.string()}, 1, "is not empty (-f replaces"},
      {{"export", m_docs.string(), "-f"}, 1, "holds more than a form"},
      {{"export", (m_dir / "no" / "such").string()}, 1, "parent directory does not exist"},
      {{"export", (m_dir / "other").string(), "--catalogue", m_docs.string()}, 1, "holds no catalogue"},
      {{"import", (m_dir / "missing").string()}, 1, "missing"},
      {{"import", m_docs.string()}, 1, "Common.json"},
      {{"import", out.string(), "--keep", "--replace"}, 2, "exclude each other"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    qd::test::ChildResult r = Run(c.args);
    EXPECT_EQ(c.rc, r.rc);
    EXPECT_NE(std::string::npos, r.err.find(c.pszLine)) << r.err;
  }
  // -f replaces a form, and only the form.
  std::ofstream(out / "Common.json") << "old";
  qd::test::ChildResult r = Run({"export", out.string(), "-f"});
  EXPECT_EQ(0, r.rc) << r.err;
  std::ifstream in(out / "Common.json");
  std::string first;
  std::getline(in, first);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ('{', first.front()) << "the old form stayed: " << first;
  // A bad form: one line naming it and the place, nothing imported.
  std::ofstream(out / "Common.json", std::ios::trunc) << R"({"folders": [{"key": 1}]})";
  r = Run({"import", out.string()});
  EXPECT_EQ(1, r.rc);
  EXPECT_NE(std::string::npos, r.err.find("/folders/0")) << r.err;
}

}  // namespace
}  // namespace qdhost
