// qdhost processes sharing one folder and one product drive, as a desktop
// user's file-manager thumbnailer, host and command line do: several
// `qdhost show` at once on a new folder (and on the same folder with new
// files), a catalogue another process keeps locked, case twins, and a
// catalogue and cache that older versions left with duplicates. The rows
// are read afterwards with the engine's own API.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/ADOErrors.h"
#include "host/SampleFolder.h"
#include "platform/imgo/testkit/ImgoFixtures.h"
#include "testsupport/EngineFaults.h"
#include "testsupport/RawDatabase.h"

extern char** environ;

namespace qdhost {
namespace {

namespace fs = std::filesystem;
using qd::testsupport::RawDatabase;

struct Result {
  int rc = -1;
  std::string out, err;
};

std::string Slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string LastLine(const std::string& text) {
  std::string t = text;
  while (!t.empty() && t.back() == '\n') t.pop_back();
  const size_t at = t.rfind('\n');
  return at == std::string::npos ? t : t.substr(at + 1);
}

// The names a --json listing holds, with whether each has a thumbnail.
std::map<std::string, bool> Listed(const std::string& json) {
  std::map<std::string, bool> out;
  size_t at = 0;
  while ((at = json.find("\"name\": \"", at)) != std::string::npos) {
    at += 9;
    const std::string name = json.substr(at, json.find('"', at) - at);
    const size_t thumb = json.find("\"thumbnail\": ", at);
    out[name] = json.compare(thumb + 13, 4, "true") == 0;
  }
  return out;
}

// The "width" a --json listing gives the item of that name; -1 when none.
int WidthListed(const std::string& json, const std::string& name) {
  const size_t at = json.find("\"name\": \"" + name + "\"");
  if (at == std::string::npos) return -1;
  const size_t width = json.find("\"width\": ", at);
  return width == std::string::npos ? -1 : std::atoi(json.c_str() + width + 9);
}

class SharedFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("qdhost-shared-" + std::to_string(getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir / "temp");
    fs::permissions(m_dir / "temp", fs::perms::owner_all);
    NewDrive();
  }
  void TearDown() override { fs::remove_all(m_dir); }

  // An empty product drive C: (no catalogue, no cache yet).
  void NewDrive() {
    fs::remove_all(m_dir / "drive_c");
    fs::remove_all(m_dir / "log");
    fs::create_directories(m_dir / "drive_c");
  }
  fs::path DataDir() const { return m_dir / "drive_c" / "Quilldesk" / "Data"; }
  std::string Catalogue() const { return (DataDir() / "QD70.mdb").string(); }
  std::string Cache() const { return (DataDir() / "Thumbnail.mdb").string(); }
  // How the catalogue names a host folder: Z: is the host's root.
  static std::string WindowsPath(const fs::path& p) {
    std::string s = "Z:" + p.string();
    for (char& c : s)
      if (c == '/') c = '\\';
    return s;
  }

  // Starts one qdhost per argument list at once, all on the test's drive,
  // and waits for every one. Each gets stdin from /dev/null and files of
  // its own for stdout and stderr.
  std::vector<Result> RunAtOnce(const std::vector<std::vector<std::string>>& runs) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "QDDB_", 5) != 0) env.push_back(*e);
    env.push_back("QDDB_DRIVES=C=" + (m_dir / "drive_c").string());
    env.push_back("QDDB_LOG_DIR=" + (m_dir / "log").string());
    env.push_back("QDDB_TEMP=" + (m_dir / "temp").string());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<pid_t> pids;
    for (size_t i = 0; i < runs.size(); ++i) {
      std::vector<std::string> args = runs[i];
      args.insert(args.begin(), QDHOST_EXE);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      const fs::path out = m_dir / ("stdout" + std::to_string(i)), err = m_dir / ("stderr" + std::to_string(i));
      posix_spawn_file_actions_t fa;
      posix_spawn_file_actions_init(&fa);
      posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
      posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      pid_t pid = -1;
      if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) pid = -1;
      posix_spawn_file_actions_destroy(&fa);
      pids.push_back(pid);
    }
    std::vector<Result> results(runs.size());
    for (size_t i = 0; i < runs.size(); ++i) {
      if (pids[i] <= 0) continue;
      int status = 0;
      waitpid(pids[i], &status, 0);
      results[i].rc = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      results[i].out = Slurp(m_dir / ("stdout" + std::to_string(i)));
      results[i].err = Slurp(m_dir / ("stderr" + std::to_string(i)));
    }
    return results;
  }
  std::vector<Result> ShowAtOnce(const fs::path& folder, int nProcesses) {
    return RunAtOnce(std::vector<std::vector<std::string>>(
        (size_t)nProcesses, {"show", folder.string(), "--json", "--quiet", "--timeout", "120"}));
  }

  // What the catalogue and the cache hold for one folder.
  struct Rows {
    long long nFolders = -1;       // folder rows of the path
    long long nFiles = -1;         // file rows of the folder, in the order
    long long nFileKeys = -1;      // distinct (folder, exact name) among them
    long long nThumbnails = -1;    // cache rows of the folder
    long long nThumbnailKeys = -1; // distinct names among them
  };
  Rows RowsOf(const fs::path& folder) {
    Rows rows;
    RawDatabase catalogue(Catalogue());
    const std::string strPath = WindowsPath(folder);
    rows.nFolders = catalogue.Int("SELECT count(*) FROM folder_info WHERE path_name = '" + strPath + "'");
    const long long nID = catalogue.Int("SELECT min(folder_id) FROM folder_info WHERE path_name = '" + strPath + "'");
    const std::string strFolder = std::to_string(nID);
    rows.nFiles = catalogue.Int("SELECT count(*) FROM file_info WHERE current_index >= 0 AND folder_id = " + strFolder);
    rows.nFileKeys = catalogue.Int(
        "SELECT count(DISTINCT file_name COLLATE BINARY) FROM file_info WHERE current_index >= 0 AND folder_id = " +
        strFolder);
    RawDatabase cache(Cache());
    rows.nThumbnails = cache.Int("SELECT count(*) FROM ThumbnailInfo WHERE folder_id = " + strFolder);
    rows.nThumbnailKeys = cache.Int(
        "SELECT count(DISTINCT file_name COLLATE BINARY) FROM ThumbnailInfo WHERE folder_id = " + strFolder);
    return rows;
  }

  fs::path m_dir;
};

TEST_F(SharedFolderTest, ProcessesOnOneFolderAddItsRowsOnce) {
  constexpr int kFiles = 24;
  constexpr int kRounds = 5;
  for (const int nProcesses : {2, 4}) {
    for (int nRound = 0; nRound < kRounds; ++nRound) {
      SCOPED_TRACE(std::to_string(nProcesses) + " processes, round " + std::to_string(nRound));
      NewDrive();
      const fs::path folder = m_dir / ("folder-" + std::to_string(nProcesses) + "-" + std::to_string(nRound));
      fs::create_directories(folder);
      std::string error;
      ASSERT_TRUE(WriteBenchCorpus(folder.string(), kFiles, 48, 32, error)) << error;
      // A new folder, then the same folder with files added and one gone:
      // the first load and the reconcile, each in every process at once.
      for (int nPass = 0; nPass < 2; ++nPass) {
        SCOPED_TRACE(nPass == 0 ? "new folder" : "reconcile");
        int nOnDisk = kFiles;
        if (nPass == 1) {
          fs::remove(folder / "photo-0000.jpg");
          for (int i = 0; i < 3; ++i)
            fs::copy_file(folder / "photo-0003.jpg", folder / ("added-" + std::to_string(i) + ".jpg"));
          nOnDisk = kFiles + 2;
        }
        const std::vector<Result> results = ShowAtOnce(folder, nProcesses);
        for (size_t i = 0; i < results.size(); ++i) {
          SCOPED_TRACE("process " + std::to_string(i));
          ASSERT_EQ(0, results[i].rc) << results[i].err;
          const std::map<std::string, bool> listed = Listed(results[i].out);
          EXPECT_EQ((size_t)nOnDisk, listed.size()) << "each file listed once";
          for (const auto& [name, bThumb] : listed) EXPECT_TRUE(bThumb) << name << ": no thumbnail";
        }
        const Rows rows = RowsOf(folder);
        EXPECT_EQ(1, rows.nFolders) << "one folder row";
        EXPECT_EQ(nOnDisk, rows.nFiles) << "one file row per file";
        EXPECT_EQ(nOnDisk, rows.nFileKeys);
        EXPECT_EQ(nPass == 0 ? kFiles : kFiles + 3, rows.nThumbnails) << "one cache row per file rendered";
        EXPECT_EQ(rows.nThumbnails, rows.nThumbnailKeys);
      }
    }
  }
}

// Another process keeps the catalogue's write lock past the busy time-out
// (10 s): the run ends with one line that says the catalogue was busy.
TEST_F(SharedFolderTest, ACatalogueLockedPastTheTimeOutIsReportedAsBusy) {
  const fs::path folder = m_dir / "folder";
  fs::create_directories(folder);
  std::string error;
  ASSERT_TRUE(WriteBenchCorpus(folder.string(), 2, 32, 32, error)) << error;
  ASSERT_EQ(0, ShowAtOnce(folder, 1)[0].rc);  // the catalogue exists now
  const fs::path other = m_dir / "other";
  fs::create_directories(other);
  ASSERT_TRUE(WriteBenchCorpus(other.string(), 2, 32, 32, error)) << error;
  Result r;
  {
    qd::testsupport::EngineWriter writer(Catalogue());
    r = ShowAtOnce(other, 1)[0];
  }
  EXPECT_EQ(1, r.rc);
  EXPECT_NE(std::string::npos, LastLine(r.err).find(qd::db::kBusyDescription)) << r.err;
  EXPECT_EQ(std::string::npos, r.err.find("unknown error")) << r.err;
  EXPECT_TRUE(r.out.empty());
}

// On a case-sensitive file system A.jpg and a.jpg are two files: both are
// listed with their own thumbnail, run after run, each with one row in the
// catalogue and one in the cache.
TEST_F(SharedFolderTest, CaseTwinsKeepTheirRowsAndThumbnailsAcrossRuns) {
  const fs::path folder = m_dir / "twins";
  fs::create_directories(folder);
  namespace kit = qd::imgo::testkit;
  ASSERT_TRUE(kit::WriteBytes((folder / "A.jpg").string(), kit::JpegBytes(kit::PhotoLike(64, 48, 1))));
  ASSERT_TRUE(kit::WriteBytes((folder / "a.jpg").string(), kit::JpegBytes(kit::PhotoLike(40, 30, 2))));
  if (fs::file_size(folder / "A.jpg") == fs::file_size(folder / "a.jpg"))
    GTEST_SKIP() << "the file system folds letter case";
  for (int nRun = 0; nRun < 3; ++nRun) {
    SCOPED_TRACE(nRun);
    const Result r = ShowAtOnce(folder, 1)[0];
    ASSERT_EQ(0, r.rc) << r.err;
    EXPECT_EQ((std::map<std::string, bool>{{"A.jpg", true}, {"a.jpg", true}}), Listed(r.out));
    // Each with its own image's data: 64 and 40 pixels wide.
    EXPECT_EQ(64, WidthListed(r.out, "A.jpg"));
    EXPECT_EQ(40, WidthListed(r.out, "a.jpg"));
    const Rows rows = RowsOf(folder);
    EXPECT_EQ(2, rows.nFiles);
    EXPECT_EQ(2, rows.nFileKeys);
    EXPECT_EQ(2, rows.nThumbnails);
    EXPECT_EQ(2, rows.nThumbnailKeys);
  }
}

// A catalogue and a cache that an older version left with every row twice
// (two processes loaded the folder at once): the next run merges them when
// it opens them, lists each file once and adds nothing twice.
TEST_F(SharedFolderTest, AnOlderCatalogueAndCacheWithDuplicatesAreMergedWhenOpened) {
  constexpr int kFiles = 6;
  const fs::path folder = m_dir / "folder";
  fs::create_directories(folder);
  std::string error;
  ASSERT_TRUE(WriteBenchCorpus(folder.string(), kFiles, 32, 32, error)) << error;
  ASSERT_EQ(0, ShowAtOnce(folder, 1)[0].rc);
  const std::string strPath = WindowsPath(folder);
  {
    RawDatabase catalogue(Catalogue());
    ASSERT_TRUE(catalogue.DropUniqueKeys());
    ASSERT_TRUE(catalogue.Exec(
        "INSERT INTO file_info (data_type, file_name, folder_id, create_time, modify_time, current_index,"
        " stack_index, image_size) SELECT data_type, file_name, folder_id, create_time, modify_time,"
        " current_index, stack_index, image_size FROM file_info;"
        "INSERT INTO folder_info (path_name, file_count) VALUES (lower('" + strPath + "'), 0);"));
    ASSERT_EQ(2 * kFiles, catalogue.Int("SELECT count(*) FROM file_info"));
    RawDatabase cache(Cache());
    ASSERT_TRUE(cache.DropUniqueKeys());
    ASSERT_TRUE(cache.Exec(
        "INSERT INTO ThumbnailInfo (file_name, folder_id, modify_data, thumbnail_data) SELECT file_name,"
        " folder_id, modify_data, x'00' FROM ThumbnailInfo;"));
  }
  const Result r = ShowAtOnce(folder, 1)[0];
  ASSERT_EQ(0, r.rc) << r.err;
  const std::map<std::string, bool> listed = Listed(r.out);
  EXPECT_EQ((size_t)kFiles, listed.size());
  for (const auto& [name, bThumb] : listed) EXPECT_TRUE(bThumb) << name;
  RawDatabase catalogue(Catalogue());
  EXPECT_TRUE(catalogue.HasIndex("folder_info_path_key"));
  EXPECT_TRUE(catalogue.HasIndex("file_info_name_key"));
  EXPECT_EQ(1, catalogue.Int("SELECT count(*) FROM folder_info WHERE path_name = '" + strPath + "'"));
  EXPECT_EQ(kFiles, catalogue.Int("SELECT count(*) FROM file_info"));
  EXPECT_EQ(kFiles, catalogue.Int("SELECT max(file_id) FROM file_info"))
      << "the rows kept are the first ones, which hold the image data";
  EXPECT_EQ(0, catalogue.Int("SELECT count(*) FROM file_info WHERE coalesce(image_width, 0) = 0"));
  RawDatabase cache(Cache());
  EXPECT_TRUE(cache.HasIndex("ThumbnailInfo_unique_key"));
  EXPECT_EQ(kFiles, cache.Int("SELECT count(*) FROM ThumbnailInfo"));
  EXPECT_EQ(kFiles, cache.Int("SELECT max(thumbnail_id) FROM ThumbnailInfo"))
      << "the thumbnails kept are the first ones, the pictures";
}

}  // namespace
}  // namespace qdhost
