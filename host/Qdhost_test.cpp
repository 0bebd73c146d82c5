// qdhost end to end: the program itself on the sample folder and on files
// that Debian packages ship, with its exit codes and error lines. Each test
// gets its own product drive, so no catalogue is shared between runs.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <fstream>
#include <set>
#include <sstream>

#include <glib.h>

#include "platform/imgo/testkit/ImgoFixtures.h"
#include "platform/qdcommon/QDCommon.h"
#include "host/SampleFolder.h"
#include "testsupport/TempDrive.h"

extern char** environ;

namespace qdhost {
namespace {

namespace fs = std::filesystem;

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

class QdhostTest : public ::testing::Test {
 protected:

  // Runs qdhost with stdin from /dev/null (never a terminal) and the
  // test's own drive, logs and temporary directory.
  Result Run(std::vector<std::string> args, const std::vector<std::string>& wrapper = {}) {
    args.insert(args.begin(), QDHOST_EXE);
    // A program that runs qdhost as its last arguments (unshare, for a
    // file system of the test's own).
    args.insert(args.begin(), wrapper.begin(), wrapper.end());
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "QDDB_", 5) != 0 && std::strncmp(*e, "XDG_CACHE_HOME=", 15) != 0) env.push_back(*e);
    env.push_back("QDDB_DRIVES=C=" + m_drive.Root('C'));
    // The desktop's thumbnail cache of the test's own, never the user's.
    env.push_back("XDG_CACHE_HOME=" + m_drive.CacheHome());
    env.push_back("QDDB_LOG_DIR=" + (m_dir / "log").string());
    env.push_back("QDDB_TEMP=" + m_drive.TempDir());
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const fs::path out = m_dir / "stdout", err = m_dir / "stderr";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    Result r;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) == 0) {
      int status = 0;
      waitpid(pid, &status, 0);
      r.rc = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&fa);
    r.out = Slurp(out);
    r.err = Slurp(err);
    return r;
  }

  // The test's private tree: the program gets its drive C: and temporary
  // directory by its environment, as a user would set them.
  qd::test::TempDrive m_drive;
  const fs::path m_dir{m_drive.Base()};
};

size_t Lines(const std::string& text) { return (size_t)std::count(text.begin(), text.end(), '\n'); }

// The names listed in a --json listing, with whether each holds a thumbnail.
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

TEST_F(QdhostTest, UsageAndFailuresExitWithTheirCodes) {
  struct Case {
    std::vector<std::string> args;
    int rc;
    const char* err;
  } cases[] = {
      {{}, 2, "no command"},
      {{"bogus"}, 2, "unknown command"},
      {{"show"}, 2, "missing"},
      {{"thumbs", "/tmp"}, 2, "--out"},
      {{"show", "/nonexistent/folder"}, 1, "no such directory"},
      {{"show", "/etc/hostname"}, 1, "not a directory"},
      {{"show", "/tmp", "--sheet", "/nonexistent/dir/s.jpg"}, 1, "does not exist"},
  };
  for (const Case& c : cases) {
    const Result r = Run(c.args);
    EXPECT_EQ(r.rc, c.rc) << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    EXPECT_EQ(Lines(r.err), 1u) << r.err;  // one line per error
    EXPECT_TRUE(r.out.empty());
  }
  Result help = Run({"--help"});
  EXPECT_EQ(help.rc, 0);
  EXPECT_NE(help.out.find("show DIR"), std::string::npos);
  Result version = Run({"--version"});
  EXPECT_EQ(version.rc, 0);
  EXPECT_EQ(version.out, std::string("qdhost ") + QDHOST_PRODUCT_VERSION + "\n");
}

TEST_F(QdhostTest, ShowListsTheSampleFolderAndDrawsItsSheet) {
  const fs::path sample = m_dir / "sample";
  fs::create_directories(sample);
  std::string error;
  ASSERT_TRUE(WriteSampleFolder(sample.string(), error)) << error;
  const fs::path sheet = m_dir / "sheet.jpg";
  const Result r = Run({"show", sample.string(), "--json", "--sheet", sheet.string(), "--timeout", "120"});
  ASSERT_EQ(r.rc, 0) << r.err;
  const std::map<std::string, bool> listed = Listed(r.out);
  for (const SampleFile& f : SampleFiles()) {
    EXPECT_EQ(listed.count(f.strName), f.bCatalogued ? 1u : 0u) << f.strName;
    if (f.bRenderable) {
      EXPECT_TRUE(listed.count(f.strName) && listed.at(f.strName)) << f.strName << ": no thumbnail";
    }
  }
  EXPECT_TRUE(fs::exists(sheet));
  EXPECT_GT(fs::file_size(sheet), 1000u);
  EXPECT_NE(r.err.find("contact sheet written to"), std::string::npos);
  EXPECT_EQ(r.err.find("\x1b["), std::string::npos);  // no progress bar off a terminal

  // The same folder as text: one line per catalogued file between the
  // heading and the summary.
  const Result text = Run({"show", sample.string()});
  ASSERT_EQ(text.rc, 0) << text.err;
  size_t catalogued = 0;
  for (const SampleFile& f : SampleFiles()) catalogued += f.bCatalogued;
  EXPECT_EQ(Lines(text.out), catalogued + 3);
}

TEST_F(QdhostTest, AFullDiskIsReportedOnceWithItsFileAndCause) {
  // The product drive on a file system with room for the catalogue and the
  // empty cache but not for the thumbnails of a folder of pictures, in a
  // mount namespace of the run's own, as a full disk meets a user.
  if (geteuid() != 0 || access("/usr/bin/unshare", X_OK) != 0)
    GTEST_SKIP() << "a private tmpfs needs root and unshare";
  const fs::path pics = m_dir / "pics";
  fs::create_directories(pics);
  std::string error;
  ASSERT_TRUE(WriteBenchCorpus(pics.string(), 40, 800, 600, error)) << error;
  const std::string strDrive = m_drive.Root('C');
  const Result r = Run({"show", pics.string(), "-q", "--timeout", "120"},
                       {"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", "-c",
                        "mount -t tmpfs -o size=200k tmpfs \"$0\" || exit 99; exec \"$@\"", strDrive});
  ASSERT_NE(99, r.rc) << "no tmpfs could be mounted: " << r.err;
  EXPECT_EQ(1, r.rc) << "a full disk is a failure, not success";
  const std::string strCause = "Thumbnail.mdb could not be written: the disk is full";
  const size_t at = r.err.find(strCause);
  ASSERT_NE(std::string::npos, at) << r.err;
  EXPECT_EQ(std::string::npos, r.err.find(strCause, at + 1)) << "reported more than once:\n" << r.err;
  EXPECT_EQ(std::string::npos, r.err.find("unknown error")) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("items")) << "the listing is still printed";
}

TEST_F(QdhostTest, ThumbsWritesOneJpegPerThumbnail) {
  const fs::path sample = m_dir / "sample", out = m_dir / "thumbs";
  fs::create_directories(sample);
  std::string error;
  ASSERT_TRUE(WriteSampleFolder(sample.string(), error)) << error;
  const Result r = Run({"thumbs", sample.string(), "--out", out.string(), "-q"});
  ASSERT_EQ(r.rc, 0) << r.err;
  for (const SampleFile& f : SampleFiles()) {
    if (!f.bRenderable) continue;
    const fs::path jpg = out / (f.strName + ".jpg");
    ASSERT_TRUE(fs::exists(jpg)) << jpg;
    EXPECT_EQ(Slurp(jpg).substr(0, 3), std::string("\xff\xd8\xff"));
  }
}

// The desktop had thumbnailed part of a folder before: qdhost takes those
// entries (one file's pixels have since become unreadable, and it still
// gets its thumbnail) and leaves normal/ entries for the files it renders.
TEST_F(QdhostTest, ShowTakesTheDesktopsThumbnailsAndLeavesItsOwn) {
  namespace kit = qd::imgo::testkit;
  const fs::path pics = m_dir / "pics";
  fs::create_directories(pics);
  std::string error;
  ASSERT_TRUE(WriteBenchCorpus(pics.string(), 6, 1500, 1000, error)) << error;
  // A photograph broken off after its header: only an entry can show it.
  std::vector<uint8_t> broken = kit::JpegBytes(kit::PhotoLike(1500, 1000, 7), 85);
  broken.resize(broken.size() / 50);
  ASSERT_TRUE(kit::WriteBytes((pics / "broken.jpg").string(), broken));
  // The paths hold no byte a URI encodes.
  auto uriOf = [&](const std::string& name) { return "file://" + (pics / name).string(); };
  auto entryOf = [&](const std::string& dir, const std::string& name) {
    const std::string uri = uriOf(name);
    gchar* md5 = g_compute_checksum_for_string(G_CHECKSUM_MD5, uri.c_str(), -1);
    const fs::path path = fs::path(m_drive.CacheHome()) / "thumbnails" / dir / (std::string(md5) + ".png");
    g_free(md5);
    return path;
  };
  const std::vector<std::string> desktop = {"photo-0000.jpg", "photo-0001.png", "broken.jpg"};
  for (const std::string& name : desktop) {
    kit::PngOptions o;
    struct stat st;
    ASSERT_EQ(0, stat((pics / name).c_str(), &st));
    o.texts = {{"Thumb::URI", uriOf(name)}, {"Thumb::MTime", std::to_string((long long)st.st_mtime)}};
    const fs::path entry = entryOf("large", name);
    fs::create_directories(entry.parent_path());
    ASSERT_TRUE(kit::WriteBytes(entry.string(), kit::PngBytes(kit::PhotoLike(256, 171, 3), o)));
  }
  const Result r = Run({"show", pics.string(), "--json", "-q", "--timeout", "120"});
  ASSERT_EQ(r.rc, 0) << r.err;
  const std::map<std::string, bool> listed = Listed(r.out);
  ASSERT_EQ(7u, listed.size()) << r.out;
  for (const auto& [name, bThumbnail] : listed) EXPECT_TRUE(bThumbnail) << name << ": no thumbnail";
  // The thumbnail log names each file the desktop served.
  std::istringstream log(Slurp(m_dir / "log" / "QDThumb.log"));
  std::set<std::string> served;
  for (std::string line; std::getline(log, line);) {
    const size_t at = line.find("desktop thumbnail used for ");
    if (at != std::string::npos) served.insert(line.substr(line.find_last_of("\\/") + 1));
  }
  EXPECT_EQ(std::set<std::string>(desktop.begin(), desktop.end()), served);
  for (const std::string& name : desktop)
    EXPECT_FALSE(fs::exists(entryOf("normal", name))) << name << " came from the desktop: nothing to write";
  for (const char* name : {"photo-0002.tif", "photo-0003.jpg", "photo-0004.png", "photo-0005.tif"}) {
    SCOPED_TRACE(name);
    const fs::path entry = entryOf("normal", name);
    ASSERT_TRUE(fs::exists(entry)) << "the render leaves its entry for the desktop";
    const kit::PngFacts facts = kit::PngFactsOf(kit::ReadBytes(entry.string()));
    ASSERT_TRUE(facts.ok);
    EXPECT_EQ(128, std::max(facts.w, facts.h));
    std::map<std::string, std::string> tags;
    for (const auto& t : facts.texts) tags[t.key] = t.text;
    EXPECT_EQ(uriOf(name), tags["Thumb::URI"]);
    EXPECT_EQ(std::to_string(fs::file_size(pics / name)), tags["Thumb::Size"]);
  }
}

// Files no one here wrote: the pictures and documents Debian ships in
// /usr/share/doc, copied into one folder. Every one the catalogue supports
// is listed, and nothing else.
TEST_F(QdhostTest, ShowListsEverySupportedFileOfRealDocuments) {
  const fs::path folder = m_dir / "real";
  fs::create_directories(folder);
  std::set<std::string> supported;
  std::error_code ec;
  size_t copied = 0;
  for (auto it = fs::recursive_directory_iterator("/usr/share/doc", fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator() && copied < 60; it.increment(ec)) {
    if (!it->is_regular_file(ec) || it->file_size(ec) > 8u << 20) continue;
    const std::string name = it->path().filename().string();
    const std::string ext = it->path().extension().string();
    static const std::set<std::string> kWanted = {".pdf", ".png", ".jpg", ".gif", ".svg", ".html", ".txt", ".bmp", ".tif"};
    if (!kWanted.count(ext) || name[0] == '.' || fs::exists(folder / name)) continue;
    fs::copy_file(it->path(), folder / name, ec);
    if (ec) continue;
    ++copied;
    if (IsSupportFormat(name.c_str()) != 0) supported.insert(name);
  }
  if (supported.empty()) GTEST_SKIP() << "no documents under /usr/share/doc";
  const Result r = Run({"show", folder.string(), "--json", "--quiet", "--timeout", "300"});
  ASSERT_EQ(r.rc, 0) << r.err;
  std::set<std::string> listed;
  for (const auto& [name, thumb] : Listed(r.out)) listed.insert(name);
  EXPECT_EQ(listed, supported);
}

}  // namespace
}  // namespace qdhost
