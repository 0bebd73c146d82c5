// qdhost cp and mv end to end, as a new user tries them on real files: the
// pictures and documents Debian ships, copied and moved with a stack, a
// check mark and a key. Afterwards `show` lists DEST with the sources'
// stacks and check marks (and their own modification times), and the
// catalogue (read with the engine's API) holds the values; moves within a
// catalogue and into a folder with a catalogue of its own; every refusal is
// one line, exit 1 (2 for usage) and no change.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "testsupport/ChildProcess.h"
#include "testsupport/RawDatabase.h"
#include "testsupport/TempDrive.h"

namespace qdhost {
namespace {

namespace fs = std::filesystem;

class CopyMoveTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(m_dir / "log"); }
  void TearDown() override {
    std::error_code ec;
    if (!m_strOtherDrive.empty()) fs::remove_all(m_strOtherDrive, ec);
  }

  qd::test::ChildResult Qdhost(std::vector<std::string> args) {
    qd::test::ChildProcess run(m_dir.string());
    run.Env("QDDB_DRIVES=C=" + m_drive.Root('C') + (m_strOtherDrive.empty() ? "" : ";D=" + m_strOtherDrive));
    run.Env("QDDB_LOG_DIR=" + (m_dir / "log").string());
    run.Env("QDDB_TEMP=" + m_drive.TempDir());
    args.insert(args.begin(), QDHOST_EXE);
    return run.Run(args);
  }
  fs::path C(const std::string& relative) const { return fs::path(m_drive.Root('C')) / relative; }

  // A folder of real files no test wrote (Debian's pictures and documents),
  // as a.*, b.*, c.* and d.* with their own extensions; false when the
  // machine has too few.
  bool RealFolder(const fs::path& dir) {
    fs::create_directories(dir);
    std::vector<fs::path> found;
    std::set<std::string> sizes;
    std::error_code ec;
    for (const char* pszRoot : {"/usr/share/pixmaps", "/usr/share/doc"})
      for (auto it = fs::recursive_directory_iterator(pszRoot, fs::directory_options::skip_permission_denied, ec);
           !ec && it != fs::recursive_directory_iterator() && found.size() < 4; it.increment(ec)) {
        const std::string ext = it->path().extension().string();
        if (!it->is_regular_file(ec) || it->file_size(ec) > (4u << 20) || it->is_symlink(ec)) continue;
        if (ext != ".png" && ext != ".jpg" && ext != ".pdf") continue;
        found.push_back(it->path());
      }
    if (found.size() < 4) return false;
    const char* names[] = {"a", "b", "c", "d"};
    for (size_t i = 0; i < 4; ++i) {
      const fs::path to = dir / (std::string(names[i]) + found[i].extension().string());
      fs::copy_file(found[i], to, ec);
      if (ec) return false;
      m_names.push_back(to.filename().string());
    }
    return true;
  }
  // What `show --json` lists of the items, without the creation times (a
  // copy is a new file) and with the folder's path as "DIR".
  std::string Items(const fs::path& dir) {
    const qd::test::ChildResult r = Qdhost({"show", dir.string(), "--json", "-q"});
    EXPECT_EQ(0, r.rc) << r.err;
    std::string out = r.out.substr(std::min(r.out.size(), r.out.find("\"items\"")));
    out = std::regex_replace(out, std::regex(".*\"created\".*\n"), "");
    std::string::size_type pos;
    while ((pos = out.find(dir.string() + "/")) != std::string::npos) out.replace(pos, dir.string().size(), "DIR");
    return out;
  }
  std::string Catalogue() const { return (C("Quilldesk/Data") / "QD70.mdb").string(); }
  // The key of a file in a catalogue file, read with the engine's API.
  std::string KeyIn(const std::string& strCatalogue, const std::string& strWinDir, const std::string& strName) {
    qd::testsupport::RawDatabase db(strCatalogue);
    return db.Text("SELECT coalesce((SELECT p.keyword_data FROM property_info p JOIN file_info f ON p.file_id = "
                   "f.file_id JOIN folder_info d ON f.folder_id = d.folder_id WHERE p.keyword_id = 1 AND d.path_name = '" +
                   strWinDir + "' AND f.file_name = '" + strName + "' AND f.current_index >= 0), '')");
  }
  // The user's marks: a stack of b and c, a key on a, d unchecked.
  void MarkUp(const fs::path& dir) {
    ASSERT_EQ(0, Qdhost({"stack", dir.string(), m_names[2], m_names[1], "-q"}).rc);
    ASSERT_EQ(0, Qdhost({"props", (dir / m_names[0]).string(), "--key", "the first"}).rc);
    qd::testsupport::RawDatabase db(Catalogue());
    ASSERT_TRUE(db.Exec("UPDATE file_info SET file_unchecked = 1 WHERE file_name = '" + m_names[3] + "'"));
  }

  qd::test::TempDrive m_drive;
  const fs::path m_dir{m_drive.Base()};
  std::vector<std::string> m_names;
  std::string m_strOtherDrive;  // drive D: on another file system, when a test made one
};

TEST_F(CopyMoveTest, CopiesAndMovesOfRealFilesCarryStacksCheckMarksAndValues) {
  const fs::path docs = C("Docs");
  if (!RealFolder(docs)) GTEST_SKIP() << "too few pictures and documents under /usr/share";
  MarkUp(docs);
  const std::string before = Items(docs);
  ASSERT_NE(std::string::npos, before.find("\"checked\": false")) << before;
  ASSERT_NE(std::string::npos, before.find("\"kind\": \"stack\"")) << before;

  // A folder copied whole: same order, stack, marks, modification times.
  qd::test::ChildResult r = Qdhost({"cp", "-r", docs.string(), C("Copy").string(), "--json"});
  ASSERT_EQ(0, r.rc) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("\"to\": \"" + C("Copy").string() + "\"")) << r.out;
  EXPECT_EQ(before, Items(C("Copy")));
  EXPECT_EQ("the first", KeyIn(Catalogue(), "C:\\Copy", m_names[0]));
  EXPECT_EQ(before, Items(docs)) << "the source is as it was";

  // Files into another folder: the stack's pages make a stack again.
  fs::create_directories(C("Out"));
  r = Qdhost({"cp", (docs / m_names[1]).string(), (docs / m_names[2]).string(), (docs / m_names[0]).string(),
              C("Out").string()});
  ASSERT_EQ(0, r.rc) << r.err;
  EXPECT_EQ(3, std::count(r.out.begin(), r.out.end(), '\n')) << r.out;
  const std::string out = Items(C("Out"));
  EXPECT_NE(std::string::npos, out.find("\"kind\": \"stack\"")) << out;
  EXPECT_EQ("the first", KeyIn(Catalogue(), "C:\\Out", m_names[0]));

  // A folder moved within its catalogue: renamed, rows and all.
  r = Qdhost({"mv", C("Copy").string(), C("Moved").string()});
  ASSERT_EQ(0, r.rc) << r.err;
  EXPECT_FALSE(fs::exists(C("Copy")));
  EXPECT_EQ(before, Items(C("Moved")));
  EXPECT_EQ("the first", KeyIn(Catalogue(), "C:\\Moved", m_names[0]));

  // Files moved: the source's entries leave, the copies hold the data.
  fs::create_directories(C("Second"));
  r = Qdhost({"mv", (C("Moved") / m_names[0]).string(), (C("Moved") / m_names[3]).string(), C("Second").string()});
  ASSERT_EQ(0, r.rc) << r.err;
  EXPECT_EQ("the first", KeyIn(Catalogue(), "C:\\Second", m_names[0]));
  EXPECT_EQ("", KeyIn(Catalogue(), "C:\\Moved", m_names[0]));
  const std::string second = Items(C("Second"));
  EXPECT_NE(std::string::npos, second.find("\"checked\": false")) << second;
  EXPECT_EQ(std::string::npos, Items(C("Moved")).find("\"" + m_names[0] + "\""));
}

// Onto another file system the folder cannot be renamed: the tree is
// copied, its data moves along, the source goes and its folders are marked
// deleted.
TEST_F(CopyMoveTest, AFolderMovedToAnotherFileSystemTakesItsDataAlong) {
  struct stat here {}, there {};
  char szOther[] = "/dev/shm/qddb-mv-XXXXXX";
  if (stat(m_drive.Root('C').c_str(), &here) != 0 || stat("/dev/shm", &there) != 0 || here.st_dev == there.st_dev ||
      mkdtemp(szOther) == nullptr)
    GTEST_SKIP() << "no second file system to move onto";
  m_strOtherDrive = szOther;
  const fs::path docs = C("Docs");
  if (!RealFolder(docs)) GTEST_SKIP() << "too few pictures and documents under /usr/share";
  fs::create_directories(docs / "Sub");
  fs::copy_file(docs / m_names[0], docs / "Sub" / m_names[0]);
  MarkUp(docs);
  const std::string before = Items(docs);

  const fs::path target = fs::path(m_strOtherDrive) / "Docs";
  qd::test::ChildResult r = Qdhost({"mv", docs.string(), target.string()});
  ASSERT_EQ(0, r.rc) << r.err;
  EXPECT_FALSE(fs::exists(docs));
  EXPECT_TRUE(fs::exists(target / "Sub" / m_names[0]));
  EXPECT_EQ(before, Items(target));
  EXPECT_EQ("the first", KeyIn(Catalogue(), "D:\\Docs", m_names[0]));
  qd::testsupport::RawDatabase db(Catalogue());
  EXPECT_EQ(2, db.Int("SELECT count(*) FROM folder_info WHERE path_name IN ('C:\\Docs', 'C:\\Docs\\Sub') AND "
                      "file_count = -1"))
      << "the source's folders are marked deleted";
}

TEST_F(CopyMoveTest, RefusalsAreOneLineEachAndChangeNothing) {
  const fs::path docs = C("Docs");
  if (!RealFolder(docs)) GTEST_SKIP() << "too few pictures and documents under /usr/share";
  fs::create_directories(C("Out"));
  fs::copy_file(docs / m_names[0], C("Out") / m_names[0]);
  ASSERT_EQ(0, mkfifo((docs / "pipe.jpg").c_str(), 0600));
  fs::create_directories(C("Tree"));
  ASSERT_EQ(0, mkfifo((C("Tree") / "p.jpg").c_str(), 0600));
  const std::string before = Items(docs);
  const auto tree = [&] {
    std::vector<std::string> all;
    for (const auto& e : fs::recursive_directory_iterator(m_drive.Root('C'))) all.push_back(e.path().string());
    std::sort(all.begin(), all.end());
    return all;
  };
  const std::vector<std::string> disk = tree();
  struct Case {
    std::vector<std::string> args;
    std::string why;  // in the failure line
    int rc;
  };
  const std::string a = (docs / m_names[0]).string();
  for (const Case& c : std::vector<Case>{
           {{"cp", a, C("Out").string()}, "exists already (-f replaces it)", 1},
           {{"cp", a, a}, "onto itself", 1},
           {{"mv", docs.string(), (docs / "Inside").string()}, "into itself", 1},
           {{"cp", docs.string(), C("Out").string()}, "-r copies it", 1},
           {{"cp", (docs / "pipe.jpg").string(), C("Out").string()}, "not a regular file", 1},
           {{"cp", "-r", C("Tree").string(), C("Out").string()}, "not a file or a folder", 1},
           {{"cp", a, (C("Out") / "bad:name.png").string()}, "no Windows path holds", 1},
           {{"cp", a, (docs / m_names[1]).string(), (C("Out") / "x.png").string()}, "not a folder", 1},
           {{"mv", (docs / "missing.png").string(), C("Out").string()}, "no such file", 1},
           {{"cp", a, (C("Nowhere") / "x.png").string()}, "does not exist", 1},
           {{"mv", a}, "SRC... DEST", 2},
       }) {
    const qd::test::ChildResult r = Qdhost(c.args);
    EXPECT_EQ(c.rc, r.rc) << c.args[0] << " " << c.why;
    EXPECT_NE(std::string::npos, r.err.find(c.why)) << r.err;
    EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << r.err;
    EXPECT_EQ("", r.out);
  }
  EXPECT_EQ(disk, tree());
  EXPECT_EQ(before, Items(docs));
  // -f replaces; a good source beside a refused one is copied, exit 1.
  qd::test::ChildResult r = Qdhost({"cp", "-f", a, (docs / "missing.png").string(), C("Out").string(), "--json"});
  EXPECT_EQ(1, r.rc);
  EXPECT_NE(std::string::npos, r.out.find("\"error\"")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("\"to\": \"" + (C("Out") / m_names[0]).string() + "\"")) << r.out;
  EXPECT_EQ(fs::last_write_time(docs / m_names[0]), fs::last_write_time(C("Out") / m_names[0]));
  EXPECT_EQ(fs::status(docs / m_names[0]).permissions(), fs::status(C("Out") / m_names[0]).permissions());
}

}  // namespace
}  // namespace qdhost
