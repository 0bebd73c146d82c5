// Host paths to Windows paths, and output names that cannot escape and
// fit one file name.
#include "host/HostPaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "host/Json.h"

#include "testsupport/TempDrive.h"

namespace qdhost {
namespace {

TEST(SafeFileName, NeverLeavesTheDirectory) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"photo.jpg", "photo.jpg"},
      {"a\\..\\..\\etc", "a_.._.._etc"},
      {"x/y", "x_y"},
      {"what?*<>|\":", "what_______"},
      {"..", "._"},
      {".", "_"},
      {"", "_"},
      {"trailing. ", "trailing._"},  // the dot no longer ends the name
      {"CON", "_CON"},
      {"lpt1.txt", "_lpt1.txt"},
      {"tab\tname", "tab_name"},
      {"caf\xc3\xa9.png", "caf\xc3\xa9.png"},
  };
  for (const Case& c : cases) EXPECT_EQ(SafeFileName(c.in), c.out) << c.in;
}

TEST(ThumbnailFileName, ANameThatFitsOnlyGainsTheExtension) {
  EXPECT_EQ(ThumbnailFileName("photo.jpg", ".jpg", kMaxFileNameBytes), "photo.jpg.jpg");
  EXPECT_EQ(ThumbnailFileName("a:b.png", ".jpg", kMaxFileNameBytes), "a_b.png.jpg");
  const std::string fits(251, 'x');
  EXPECT_EQ(ThumbnailFileName(fits, ".jpg", kMaxFileNameBytes), fits + ".jpg");
}

// Names too long once ".jpg" is added: each output fits, stays UTF-8 when
// the name was, keeps the name's own extension and its start, and names
// that differ only past the cut stay apart.
TEST(ThumbnailFileName, LongNamesAreCutToFitAndKeptApart) {
  std::string eAcute;
  for (int i = 0; i < 126; ++i) eAcute += "\xc3\xa9";  // 252 bytes of two-byte characters
  std::string euro;
  for (int i = 0; i < 84; ++i) euro += "\xe2\x82\xac";  // 252 bytes of three-byte characters
  struct Case {
    std::string name;
    size_t max;
    std::string ownExtension;  // kept before ".jpg"
  } cases[] = {
      {std::string(251, 'a') + ".png", kMaxFileNameBytes, ".png"},
      {std::string(250, 'a') + "b.png", kMaxFileNameBytes, ".png"},  // the same start as the one above
      {eAcute + ".tif", kMaxFileNameBytes, ".tif"},
      {"x" + eAcute + ".tif", kMaxFileNameBytes, ".tif"},  // the cut falls one byte later
      {euro + ".pdf", kMaxFileNameBytes, ".pdf"},
      {"y" + euro + ".pdf", kMaxFileNameBytes, ".pdf"},
      {"zz" + euro + ".pdf", kMaxFileNameBytes, ".pdf"},
      {std::string(300, 'n'), kMaxFileNameBytes, ""},                          // no extension
      {std::string(240, 'm') + "." + std::string(30, 'e'), kMaxFileNameBytes, ""},  // a long tail is no extension
      {std::string(100, 'w') + ".docx", 40, ".docx"},                          // a short room (a long output path)
      {std::string(100, 'w') + "x.docx", 40, ".docx"},
      {std::string(100, '?') + ".png", 60, ".png"},                            // made safe first
  };
  std::set<std::string> outputs;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.substr(0, 12) + "... (" + std::to_string(c.name.size()) + " bytes)");
    const std::string out = ThumbnailFileName(c.name, ".jpg", c.max);
    EXPECT_LE(out.size(), c.max);
    EXPECT_GE(out.size(), c.max - 3) << "cut more than a character short";
    EXPECT_EQ(out.substr(out.size() - 4), ".jpg");
    EXPECT_EQ(out.substr(out.size() - 4 - c.ownExtension.size(), c.ownExtension.size()), c.ownExtension);
    EXPECT_EQ(out.compare(0, 8, SafeFileName(c.name), 0, 8), 0) << out;
    EXPECT_EQ(IsWellFormedUtf8(out), IsWellFormedUtf8(c.name)) << out;
    EXPECT_TRUE(outputs.insert(out).second) << "two names, one output: " << out;
    EXPECT_EQ(ThumbnailFileName(c.name, ".jpg", c.max), out) << "the same name always gives the same output";
    EXPECT_EQ(SafeFileName(out), out) << "the output is itself a safe name";
  }
}

TEST(HostPaths, DirectoriesMapThroughTheDriveMap) {
  namespace fs = std::filesystem;
  qd::test::TempDrive drive;  // C: only: its base directory is reached through Z:
  const fs::path dir = drive.Base();
  std::ofstream(dir / "file.txt") << "x";
  std::string win, error;
  ASSERT_TRUE(DirectoryToWindowsPath(dir.string(), win, error)) << error;
  EXPECT_EQ(win.substr(0, 3), "Z:\\");  // the default Z: is /
  EXPECT_FALSE(DirectoryToWindowsPath((dir / "file.txt").string(), win, error));
  EXPECT_NE(error.find("not a directory"), std::string::npos);
  EXPECT_FALSE(DirectoryToWindowsPath((dir / "missing").string(), win, error));
  EXPECT_NE(error.find("no such directory"), std::string::npos);
  EXPECT_TRUE(OutputFileToWindowsPath((dir / "new.jpg").string(), win, error)) << error;
  EXPECT_FALSE(OutputFileToWindowsPath((dir / "missing" / "new.jpg").string(), win, error));
  EXPECT_EQ(AbsoluteHostPath("/a/b/../c/"), "/a/c");
}

}  // namespace
}  // namespace qdhost
