// qdhost share, unshare and shares end to end, as a new user tries them: a
// folder of pictures shared under a name, listed the same while shared, an
// edit made meanwhile carried back into the default catalogue (read with
// the engine's API), the share table following; every refusal one line,
// exit 1 (2 for usage), nothing changed.
#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/SampleFolder.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/RawDatabase.h"
#include "testsupport/TempDrive.h"

namespace qdhost {
namespace {

namespace fs = std::filesystem;

// Runs the real qdhost program against a temporary product drive and checks what it prints, what
// it leaves on disk and what the catalogue holds. Each Qdhost call is a new process, so state
// passes from one step to the next only through that drive, the share table and the catalogues.
// Pictures makes the folders, and Items takes a listing that can be compared before, during and
// after a share. One test follows a share through to unshare, the other runs refusals and looks
// for leftovers.
class ShareCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(m_dir / "log"); }

  // The environment points drives, log, temporary files and share table into the test's own
  // directory, so runs do not touch the user's settings.
  qd::test::ChildResult Qdhost(std::vector<std::string> args) {
    qd::test::ChildProcess run(m_dir.string());
    run.Env("QDDB_DRIVES=C=" + m_drive.Root('C'));
    run.Env("QDDB_LOG_DIR=" + (m_dir / "log").string());
    run.Env("QDDB_TEMP=" + m_drive.TempDir());
    run.Env("QDDB_SHARES=" + m_shares.string());
    args.insert(args.begin(), QDHOST_EXE);
    return run.Run(args);
  }
  fs::path Pictures(const std::string& name, int nFiles) {
    const fs::path dir = C(name);
    fs::create_directories(dir);
    std::string error;
    EXPECT_TRUE(WriteBenchCorpus(dir.string(), nFiles, 40, 30, error)) << error;
    return dir;
  }
  fs::path C(const std::string& relative) const { return fs::path(m_drive.Root('C')) / relative; }
  // Compares from "items" onward, leaving out whatever the listing prints before it; without that
  // key the whole output is returned.
  std::string Items(const fs::path& dir) {
    const qd::test::ChildResult r = Qdhost({"show", dir.string(), "--json", "-q"});
    EXPECT_EQ(0, r.rc) << r.err;
    const size_t pos = r.out.find("\"items\"");
    return pos == std::string::npos ? r.out : r.out.substr(pos);
  }
  // Sorted because directory_iterator gives no fixed order; an empty string means the folder has
  // no regular file.
  std::string FirstFile(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.is_regular_file()) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names.empty() ? std::string() : names.front();
  }
  // Reads the attribute of the path itself, not of a link's target. A missing attribute, or one
  // longer than 63 bytes, gives an empty string.
  static std::string DosAttrib(const fs::path& p) {
    char value[64] = {};
    const ssize_t n = lgetxattr(p.c_str(), "user.DOSATTRIB", value, sizeof(value) - 1);
    return n > 0 ? std::string(value, (size_t)n) : std::string();
  }
  static std::string Slurp(const fs::path& p) {
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // Counts newline characters, so a message without a final newline counts as 0 lines.
  static size_t Lines(const std::string& text) { return (size_t)std::count(text.begin(), text.end(), '\n'); }

  // Declaration order matters: m_dir is initialised from m_drive, and m_shares from m_dir.
  qd::test::TempDrive m_drive;
  const fs::path m_dir{m_drive.Base()};
  const fs::path m_shares{m_dir / "config" / "shares.ini"};
};

TEST_F(ShareCommandsTest, ShareListAndUnshareAsANewUserDoes) {
  const fs::path docs = Pictures("Docs", 3);
  const fs::path sub = Pictures("Docs/Sub", 2);
  // Taken before any edit. The keys set below belong to a file in Sub, and the listing of Docs
  // must equal this snapshot both while shared and after unshare.
  const std::string before = Items(docs);
  const std::string subFile = (sub / FirstFile(sub)).string();
  ASSERT_EQ(0, Qdhost({"props", subFile, "--key", "before"}).rc);

  qd::test::ChildResult r = Qdhost({"share", docs.string(), "--as", "docs"});
  ASSERT_EQ(0, r.rc) << r.err;
  EXPECT_NE(std::string::npos, r.out.find((docs / "QD70.mdb").string())) << r.out;
  EXPECT_NE(std::string::npos, r.out.find(sub.string() + ": 2 files")) << r.out;
  // 0x6 is the DOS hidden bit (0x2) plus the system bit (0x4), expected on the catalogue and on
  // each side directory.
  for (const char* psz : {"QD70.mdb", "WORK", "WORK/ANNODB", "WORK/WAVEDB", "WORK/DATDB"})
    EXPECT_EQ("0x6", DosAttrib(docs / psz)) << psz;
  // The table holds the Windows path: Docs lies directly under the directory mapped to C:, hence
  // C:\Docs.
  EXPECT_NE(std::string::npos, Slurp(m_shares).find("docs=C:\\Docs")) << Slurp(m_shares);
  r = Qdhost({"shares", "--json"});
  EXPECT_EQ(0, r.rc);
  EXPECT_NE(std::string::npos, r.out.find("\"name\":\"docs\"")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("\"own_catalogue\":true")) << r.out;
  EXPECT_EQ(before, Items(docs));

  // An edit while shared goes into the folder's catalogue and comes back.
  ASSERT_EQ(0, Qdhost({"props", subFile, "--key", "while shared"}).rc);
  {
    // The inner scope closes this connection before unshare has to remove the file.
    qd::testsupport::RawDatabase own((docs / "QD70.mdb").string());
    EXPECT_EQ(1, own.Int("SELECT count(*) FROM folder_info WHERE path_name = 'C:\\Docs\\Sub'"));
  }
  r = Qdhost({"unshare", docs.string()});
  ASSERT_EQ(0, r.rc) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("\\\\localhost\\docs removed")) << r.out;
  EXPECT_FALSE(fs::exists(docs / "QD70.mdb"));
  EXPECT_FALSE(fs::exists(docs / "WORK"));
  EXPECT_EQ(std::string::npos, Slurp(m_shares).find("docs=")) << Slurp(m_shares);
  EXPECT_EQ(before, Items(docs));
  r = Qdhost({"props", subFile});
  EXPECT_NE(std::string::npos, r.out.find("key: while shared")) << r.out;
  r = Qdhost({"shares"});
  EXPECT_EQ(0, r.rc);
  EXPECT_EQ("", r.out);
}

TEST_F(ShareCommandsTest, RefusalsAreOneLineAndChangeNothing) {
  const fs::path docs = Pictures("Docs", 1);
  // A directory in the catalogue's place blocks both share and unshare, which gives the first two
  // cases their cause.
  fs::create_directories(docs / "QD70.mdb");
  struct Case {
    std::vector<std::string> args;
    int rc;
    std::string said;
  } cases[] = {
      {{"share", docs.string()}, 1, "QD70.mdb is a directory"},
      {{"unshare", docs.string()}, 1, "QD70.mdb is a directory"},
      {{"share", C("Missing").string()}, 1, "Missing"},
      {{"share", C("Quilldesk/Data").string()}, 1, "data directory"},
      {{"share", C("Docs").string(), "--as", "a\\b"}, 2, "share name"},
      {{"share"}, 2, "missing"},
      {{"shares", "extra"}, 2, "too many"},
  };
  // The cases run one after another on the same drive, so the checks after the loop cover them all
  // together.
  for (const Case& c : cases) {
    const qd::test::ChildResult r = Qdhost(c.args);
    EXPECT_EQ(c.rc, r.rc) << c.args[0] << " " << r.err;
    EXPECT_EQ(1u, Lines(r.err)) << r.err;
    EXPECT_NE(std::string::npos, r.err.find(c.said)) << r.err;
  }
  // SetUp does not create the share table, so its absence shows that no refused command wrote one.
  EXPECT_FALSE(fs::exists(m_shares));
  EXPECT_FALSE(fs::exists(docs / "WORK"));
}

}  // namespace
}  // namespace qdhost
