// qdhost's file copies: content, mode and time kept, a file replaced whole,
// nothing left beside the target, and what is no regular file refused.
#include "host/DiskCopy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace qdhost {
namespace {

namespace fs = std::filesystem;

// Runs the two copy functions on real files in a scratch directory of each test's own. SetUp makes
// that directory and TearDown removes it with everything in it, so a test may leave files lying
// under root. Write and Read handle whole files as raw bytes, and Strays shows whether a copy left
// names behind beside its target.
class DiskCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string strRoot = (fs::temp_directory_path() / "qdhost_diskcopy_XXXXXX").string();
    // mkdtemp writes the final name over the six X's of the buffer it is given, so it needs the
    // string's writable data, and root is set only afterwards.
    ASSERT_NE(mkdtemp(strRoot.data()), nullptr);
    root = strRoot;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  static void Write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The names in dir that are none of the expected ones (scratch files).
  static int Strays(const fs::path& dir, std::initializer_list<std::string> expected) {
    int n = 0;
    for (const auto& entry : fs::directory_iterator(dir))
      if (std::find(expected.begin(), expected.end(), entry.path().filename().string()) == expected.end()) ++n;
    return n;
  }
  fs::path root;
};

TEST_F(DiskCopyTest, KeepsContentModeAndTimeWhetherTheTargetIsNewOrReplaced) {
  const fs::path from = root / "from.png";
  // At 200008 bytes the content exceeds three of the 65536-byte chunks that CopyData falls back
  // to, so that loop would need a fourth round.
  Write(from, std::string("\x89PNG\r\n\x1a\n", 8) + std::string(200000, 'x'));
  // A mode the umask would change, and a time long past.
  ASSERT_EQ(chmod(from.c_str(), 0664), 0);
  const auto when = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
  fs::last_write_time(from, when);
  // Under this umask a file created with 0664 would end up 0600, so the mode check below depends
  // on the copy's fchmod.
  const mode_t oldMask = umask(077);
  for (const bool bExisting : {false, true}) {
    SCOPED_TRACE(bExisting ? "over an existing file" : "a new file");
    const fs::path dir = root / (bExisting ? "over" : "new");
    fs::create_directories(dir);
    const fs::path to = dir / "to.png";
    // With the name taken, linking an unnamed file reports EEXIST and the copy goes through a
    // scratch name and a rename; in the other round it is linked directly.
    if (bExisting) Write(to, "older and shorter");
    std::string error;
    ASSERT_TRUE(CopyFileKeeping(from.string(), to.string(), error)) << error;
    EXPECT_EQ(Read(to), Read(from));
    struct stat st;
    ASSERT_EQ(stat(to.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0664u);
    EXPECT_EQ(fs::last_write_time(to), when);
    EXPECT_EQ(Strays(dir, {"to.png"}), 0);
  }
  umask(oldMask);
}

TEST_F(DiskCopyTest, RefusesWhatIsNoRegularFileAndLeavesTheTargetAsItWas) {
  const fs::path fifo = root / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directories(root / "sub");
  const fs::path file = root / "file.png";
  Write(file, "data");
  // The first three sources are refused before anything is opened for writing. The last source is
  // sound, but its target's directory is missing, so neither an unnamed nor a scratch file can be
  // made there.
  struct Case {
    fs::path from, to;
    std::string cause;
  } cases[] = {
      {fifo, root / "out" / "x", "not a regular file"},       // would block a reader for ever
      {root / "sub", root / "x", "not a regular file"},
      {root / "missing", root / "x", "No such file"},
      {file, root / "no-such-dir" / "x", (root / "no-such-dir" / "x").string()},
  };
  fs::create_directories(root / "out");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from.string());
    std::string error;
    EXPECT_FALSE(CopyFileKeeping(c.from.string(), c.to.string(), error));
    EXPECT_NE(error.find(c.from.string()), std::string::npos) << error;
    EXPECT_NE(error.find(c.cause), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(c.to));
  }
  EXPECT_EQ(Strays(root / "out", {}), 0);
  EXPECT_EQ(Strays(root, {"fifo", "sub", "file.png", "out"}), 0);
}

TEST_F(DiskCopyTest, ATreeIsCopiedWithItsFoldersAndFiles) {
  const fs::path from = root / "Tree";
  fs::create_directories(from / "A" / "B");
  fs::create_directories(from / "Empty");
  Write(from / "top.png", "top");
  Write(from / "A" / "B" / "deep.png", "deep");
  std::string error;
  ASSERT_TRUE(CopyTreeKeeping(from.string(), (root / "Copy").string(), error)) << error;
  EXPECT_EQ(Read(root / "Copy" / "top.png"), "top");
  EXPECT_EQ(Read(root / "Copy" / "A" / "B" / "deep.png"), "deep");
  EXPECT_TRUE(fs::is_directory(root / "Copy" / "Empty"));
  EXPECT_EQ(Strays(root / "Copy", {"top.png", "A", "Empty"}), 0);
}

TEST_F(DiskCopyTest, ATreeWithAFileThatCannotBeCopiedFailsNamingIt) {
  // Enough files for several threads; the FIFO among them must neither hang
  // the copy nor be reported as copied.
  const fs::path from = root / "Many";
  fs::create_directories(from);
  // With the FIFO there are 301 files, and 301 / 64 allows four threads, or fewer on a machine
  // with fewer processors.
  for (int i = 0; i < 300; ++i) Write(from / ("f" + std::to_string(i) + ".png"), std::to_string(i));
  ASSERT_EQ(mkfifo((from / "f150.fifo").c_str(), 0600), 0);
  std::string error;
  EXPECT_FALSE(CopyTreeKeeping(from.string(), (root / "Out").string(), error));
  EXPECT_NE(error.find((from / "f150.fifo").string()), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(root / "Out" / "f150.fifo"));
  // How many files were copied before the failure depends on timing, so only their content is
  // checked: f17.png must hold "17", its stem without the first letter.
  for (const auto& entry : fs::directory_iterator(root / "Out"))
    EXPECT_EQ(Read(entry.path()), entry.path().stem().string().substr(1)) << entry.path();
}

}  // namespace
}  // namespace qdhost
