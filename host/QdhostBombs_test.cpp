// qdhost over decompression bombs, end to end: an icon holding a 16384 x
// 16384 PNG (the picture branch), an OpenDocument file whose preview is one
// (the document viewer and its sandbox), a GIF whose screen is that size
// around one pixel, and an ordinary photo beside them. The show's peak
// resident size, as the kernel counts it for the process and the sandbox
// children it waited for, stays within the budget of one file, and every
// file gets its thumbnail.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/imgo/testkit/ImgoFixtures.h"
#include "platform/plugins/testkit/PluginFixtures.h"
#include "testsupport/ChildPeak.h"

extern char** environ;

namespace qdhost {
namespace {

namespace fs = std::filesystem;
using namespace qd::imgo::testkit;

constexpr uint64_t kBudget = 256ull << 20;

std::string Slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

class QdhostBombsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("qdhost-bombs-" + std::to_string(getpid()));
    fs::remove_all(m_dir);
    for (const char* d : {"drive_c", "temp", "log", "folder"}) fs::create_directories(m_dir / d);
    fs::permissions(m_dir / "temp", fs::perms::owner_all);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  // qdhost show FOLDER --json in a measured child; stdout to a file.
  qd::test::ChildMeasure Show() {
    std::vector<std::string> args = {QDHOST_EXE, "show", (m_dir / "folder").string(), "--json", "--quiet",
                                     "--timeout", "240"};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "QDDB_", 5) != 0) env.push_back(*e);
    env.push_back("QDDB_DRIVES=C=" + (m_dir / "drive_c").string());
    env.push_back("QDDB_LOG_DIR=" + (m_dir / "log").string());
    env.push_back("QDDB_TEMP=" + (m_dir / "temp").string());
    const std::string out = (m_dir / "stdout").string(), err = (m_dir / "stderr").string();
    return qd::test::RunMeasured([&] {
      std::vector<char*> argv, envp;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      for (auto& e : env) envp.push_back(e.data());
      envp.push_back(nullptr);
      const int in = open("/dev/null", O_RDONLY), o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
                e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (in < 0 || o < 0 || e < 0 || dup2(in, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) return 126;
      execve(argv[0], argv.data(), envp.data());
      return 127;
    });
  }

  fs::path m_dir;
};

TEST_F(QdhostBombsTest, AShowOverBombsStaysWithinTheBudgetAndThumbnailsEveryFile) {
  const fs::path folder = m_dir / "folder";
  const std::vector<uint8_t> png = PngBomb(16384, 16384, 3);
  ASSERT_TRUE(WriteBytes((folder / "icon.ico").string(), IcoOfPng(png)));
  ASSERT_TRUE(qd::plugins::testkit::WriteZip((folder / "preview.odt").string(),
                                             {{"mimetype", "application/vnd.oasis.opendocument.text"},
                                              {"content.xml", "<x/>"},
                                              {"Thumbnails/thumbnail.png", std::string(png.begin(), png.end())}}));
  ASSERT_TRUE(WriteBytes((folder / "screen.gif").string(), GifBomb(16384, 16384, false)));
  ASSERT_TRUE(WriteBytes((folder / "photo.jpg").string(), JpegBytes(PhotoLike(2400, 1600, 3), 85)));

  const qd::test::ChildMeasure m = Show();
  ASSERT_TRUE(m.bExited);
  EXPECT_EQ(0, m.nResult) << Slurp(m_dir / "stderr");
  const uint64_t counted = qd::test::SanitizedBuild() ? m.nPeakBytes - m.nStartBytes : m.nPeakBytes;
  EXPECT_LE(counted, kBudget) << "peak " << (m.nPeakBytes >> 20) << " MB";
  std::printf("  qdhost show over the bombs: peak %llu MB\n", (unsigned long long)(m.nPeakBytes >> 20));
  const std::string json = Slurp(m_dir / "stdout");
  for (const char* name : {"icon.ico", "preview.odt", "screen.gif", "photo.jpg"}) {
    const size_t at = json.find(std::string("\"name\": \"") + name + "\"");
    ASSERT_NE(std::string::npos, at) << name << " not listed";
    const size_t thumb = json.find("\"thumbnail\": ", at);
    ASSERT_NE(std::string::npos, thumb);
    EXPECT_EQ(0, json.compare(thumb + 13, 4, "true")) << name << ": no thumbnail";
  }
}

}  // namespace
}  // namespace qdhost
