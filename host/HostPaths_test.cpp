// Host paths to Windows paths, and output names that cannot escape.
#include "host/HostPaths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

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
