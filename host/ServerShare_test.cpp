// qdhost share --server end to end: a folder of pictures put on the test's
// own PostgreSQL server, listed the same while there, edited by several
// qdhost processes at once with no edit lost, brought back by unshare; and
// the refusals of a server the setting does not allow, a password in the
// connection string, and a schema without a server. Skipped only when the
// server's programs are not installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "host/SampleFolder.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/PgServer.h"
#include "testsupport/RawDatabase.h"
#include "testsupport/TempDrive.h"

namespace qdhost {
namespace {

namespace fs = std::filesystem;

qd::test::PgServer& Server() {
  static qd::test::PgServer server;
  return server;
}

class ServerShareTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Server().Start()) {
      if (Server().Missing()) GTEST_SKIP() << Server().Why();
      FAIL() << Server().Why();
    }
    fs::create_directories(m_dir / "log");
  }

  qd::test::ChildProcess* Prepare(qd::test::ChildProcess& run, const std::string& allowed = "127.0.0.1") {
    run.Env("QDDB_DRIVES=C=" + m_drive.Root('C'));
    run.Env("QDDB_LOG_DIR=" + (m_dir / "log").string());
    run.Env("QDDB_TEMP=" + m_drive.TempDir());
    run.Env("QDDB_SHARES=" + (m_dir / "shares.ini").string());
    run.Env("QDDB_CATALOGUE_SERVERS=" + allowed);
    return &run;
  }
  qd::test::ChildResult Qdhost(std::vector<std::string> args, const std::string& allowed = "127.0.0.1") {
    qd::test::ChildProcess run(m_dir.string());
    Prepare(run, allowed);
    args.insert(args.begin(), QDHOST_EXE);
    return run.Run(args);
  }
  fs::path Pictures(const std::string& name, int nFiles) {
    const fs::path dir = fs::path(m_drive.Root('C')) / name;
    fs::create_directories(dir);
    std::string error;
    EXPECT_TRUE(WriteBenchCorpus(dir.string(), nFiles, 40, 30, error)) << error;
    return dir;
  }
  static std::vector<std::string> Files(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.is_regular_file() && e.path().filename() != "QD70.mdb") names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string Items(const fs::path& dir) {
    const qd::test::ChildResult r = Qdhost({"show", dir.string(), "--json", "-q"});
    EXPECT_EQ(0, r.rc) << r.err;
    const size_t pos = r.out.find("\"items\"");
    return pos == std::string::npos ? r.out : r.out.substr(pos);
  }

  qd::test::TempDrive m_drive;
  const fs::path m_dir{m_drive.Base()};
};

TEST_F(ServerShareTest, AFolderGoesOnTheServerIsEditedByManyAtOnceAndComesBack) {
  const fs::path docs = Pictures("Docs", 6);
  const std::vector<std::string> files = Files(docs);
  ASSERT_EQ(6u, files.size());
  ASSERT_EQ(0, Qdhost({"props", files[0], "--key", "before"}).rc);
  const std::string before = Items(docs);

  qd::test::ChildResult r = Qdhost({"share", docs.string(), "--server", Server().Connection(), "--schema", "docs_e2e"});
  ASSERT_EQ(0, r.rc) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("kept by the server, schema docs_e2e")) << r.out;
  {
    // The folder's QD70.mdb is a pointer: the server and schema, no password.
    qd::testsupport::RawDatabase pointer((docs / "QD70.mdb").string());
    EXPECT_EQ(1, pointer.Int("SELECT count(*) FROM qd_catalogue_server WHERE schema_name = 'docs_e2e'"));
    EXPECT_EQ(0, pointer.Int("SELECT count(*) FROM sqlite_master WHERE name = 'file_info'"));
  }
  EXPECT_EQ(before, Items(docs));

  // Six processes, each editing its own file of the folder, at once.
  std::vector<std::unique_ptr<qd::test::ChildProcess>> runs;
  for (size_t i = 0; i < files.size(); ++i) {
    runs.push_back(std::make_unique<qd::test::ChildProcess>(m_dir.string() + "/run" + std::to_string(i)));
    fs::create_directories(m_dir / ("run" + std::to_string(i)));
    Prepare(*runs.back());
    ASSERT_TRUE(runs.back()->Start({QDHOST_EXE, "props", files[i], "--key", "edit " + std::to_string(i)}));
  }
  for (auto& run : runs) {
    const qd::test::ChildResult done = run->Wait();
    EXPECT_EQ(0, done.rc) << done.err;
  }
  for (size_t i = 0; i < files.size(); ++i) {
    r = Qdhost({"props", files[i]});
    EXPECT_NE(std::string::npos, r.out.find("key: edit " + std::to_string(i))) << files[i] << ": " << r.out;
  }
  // The checker's queries on the server: one row per file, one key value
  // per file, no folder twice.
  EXPECT_EQ("", Server().Query("SELECT folder_id, file_name FROM docs_e2e.file_info GROUP BY 1, 2 HAVING count(*) > 1"));
  EXPECT_EQ("6\n", Server().Query("SELECT count(*) FROM docs_e2e.file_info f JOIN docs_e2e.folder_info d USING "
                                  "(folder_id) WHERE d.path_name = 'C:\\Docs'"));
  EXPECT_EQ("", Server().Query("SELECT file_id FROM docs_e2e.property_info WHERE keyword_id = 1 GROUP BY 1 HAVING "
                               "count(*) > 1"));
  EXPECT_EQ("", Server().Query("SELECT lower(path_name) FROM docs_e2e.folder_info GROUP BY 1 HAVING count(*) > 1"));

  r = Qdhost({"unshare", docs.string()});
  ASSERT_EQ(0, r.rc) << r.err << Server().Log();
  EXPECT_FALSE(fs::exists(docs / "QD70.mdb"));
  r = Qdhost({"props", files[3]});
  EXPECT_NE(std::string::npos, r.out.find("key: edit 3")) << r.out;
  // The schema went with the share: the same name can be shared again.
  r = Qdhost({"share", docs.string(), "--server", Server().Connection(), "--schema", "docs_e2e"});
  EXPECT_EQ(0, r.rc) << r.err << Server().Log();
}

TEST_F(ServerShareTest, RefusalsNameTheirCauseAndChangeNothing) {
  const fs::path docs = Pictures("Docs", 1);
  struct Case {
    std::vector<std::string> args;
    std::string allowed;
    int rc;
    const char* pszSays;
  };
  const std::string conn = Server().Connection();
  const Case cases[] = {
      {{"share", docs.string(), "--server", conn}, "", 1, "QDDB_CATALOGUE_SERVERS"},
      {{"share", docs.string(), "--server", conn}, "db.example.org", 1, "not one of the catalogue servers"},
      {{"share", docs.string(), "--server", conn + " password=secret"}, "127.0.0.1", 1, "may not set password"},
      {{"share", docs.string(), "--server", "host=/tmp dbname=postgres"}, "127.0.0.1", 1, "local socket"},
      {{"share", docs.string(), "--server", conn, "--schema", "Docs; DROP"}, "127.0.0.1", 1, "schema name"},
      {{"share", docs.string(), "--schema", "docs"}, "127.0.0.1", 2, "--schema needs --server"},
  };
  for (const Case& c : cases) {
    const qd::test::ChildResult r = Qdhost(c.args, c.allowed);
    EXPECT_EQ(c.rc, r.rc) << c.pszSays << ": " << r.err;
    EXPECT_NE(std::string::npos, r.err.find(c.pszSays)) << r.err;
    EXPECT_FALSE(fs::exists(docs / "QD70.mdb")) << c.pszSays;
    EXPECT_FALSE(fs::exists(docs / "WORK")) << c.pszSays;
  }
}

}  // namespace
}  // namespace qdhost
