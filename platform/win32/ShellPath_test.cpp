// Tests of the shell's path helpers over text, and of the two that look at
// the disk.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/win32/Files.h"
#include "platform/win32/ShellPath.h"
#include "testsupport/TempDrive.h"

namespace {
// Checks the path helpers against literal inputs, first through a table and then through a chain
// of edits on one buffer, and checks the disk lookups on a temporary drive. Apply copies each
// literal into a writable buffer of MAX_PATH bytes, since the helpers edit in place, and returns
// the result as a string that outlives the buffer.
std::string Apply(void (*fn)(char*), const char* in) {
  char buffer[MAX_PATH];
  std::strcpy(buffer, in);
  fn(buffer);
  return buffer;
}
}  // namespace

TEST(ShellPath, TextHelpers) {
  struct Case {
    const char* in;
    const char* removeSpec;
    const char* fileName;
    const char* extension;
    const char* noExtension;
  } cases[] = {
      {"C:\\a\\b.txt", "C:\\a", "b.txt", ".txt", "C:\\a\\b"},
      {"C:\\a", "C:\\", "a", "", "C:\\a"},
      {"C:\\", "C:\\", "C:\\", "", "C:\\"},
      {"C:\\dir.d\\file", "C:\\dir.d", "file", "", "C:\\dir.d\\file"},
      {"\\\\srv\\share\\x.tar.gz", "\\\\srv\\share", "x.tar.gz", ".gz", "\\\\srv\\share\\x.tar"},
      {"name.ext", "", "name.ext", ".ext", "name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    // The lambda drops the BOOL result so that the call matches Apply's void signature.
    EXPECT_EQ(Apply([](char* p) { PathRemoveFileSpec(p); }, c.in), c.removeSpec);
    EXPECT_STREQ(PathFindFileName(c.in), c.fileName);
    EXPECT_STREQ(PathFindExtension(c.in), c.extension);
    EXPECT_EQ(Apply(PathRemoveExtension, c.in), c.noExtension);
  }
  // This buffer is carried from step to step down to PathStripPath, so each expectation depends on
  // the edits before it.
  char path[MAX_PATH] = "C:\\a";
  EXPECT_NE(PathAddBackslash(path), nullptr);
  EXPECT_STREQ(path, "C:\\a\\");
  // A second call must not double the backslash.
  PathAddBackslash(path);
  EXPECT_STREQ(path, "C:\\a\\");
  PathRemoveBackslash(path);
  EXPECT_STREQ(path, "C:\\a");
  std::strcpy(path, "C:\\");
  PathRemoveBackslash(path);
  EXPECT_STREQ(path, "C:\\");
  std::strcpy(path, "C:\\a");
  // The leading backslash of the added part must not send the result back to the root.
  EXPECT_TRUE(PathAppend(path, "\\b\\c.txt"));
  EXPECT_STREQ(path, "C:\\a\\b\\c.txt");
  EXPECT_TRUE(PathRenameExtension(path, ".bak"));
  EXPECT_STREQ(path, "C:\\a\\b\\c.bak");
  // MAX_PATH characters leave no room for a terminator, so this name is too long even without a
  // directory before it.
  std::string longName(MAX_PATH, 'x');
  EXPECT_FALSE(PathAppend(path, longName.c_str()));
  EXPECT_STREQ(path, "C:\\a\\b\\c.bak");  // untouched on failure
  PathStripPath(path);
  EXPECT_STREQ(path, "c.bak");

  char out[MAX_PATH];
  EXPECT_STREQ(PathCombine(out, "C:\\a\\b", "..\\c"), "C:\\a\\c");
  EXPECT_STREQ(PathCombine(out, "C:\\a", "D:\\x"), "D:\\x");
  EXPECT_STREQ(PathCombine(out, "C:\\a\\b", "\\root"), "C:\\root");
  // The surplus ".." must stop at the root.
  EXPECT_STREQ(PathCombine(out, "C:\\", "..\\..\\x"), "C:\\x");
  EXPECT_EQ(PathCombine(out, "C:\\", longName.c_str()), nullptr);
  EXPECT_TRUE(PathIsRoot("C:\\"));
  EXPECT_TRUE(PathIsRoot("\\\\srv\\share"));
  EXPECT_FALSE(PathIsRoot("C:\\a"));
  EXPECT_TRUE(PathIsRelative("a\\b"));
  EXPECT_FALSE(PathIsRelative("C:\\a"));
}

TEST(ShellPath, ExistenceOnDisk) {
  qd::test::TempDrive drive;
  // Written with one letter case and looked up below with others, so the checks need a match that
  // ignores case.
  qd::test::TempDrive::WriteHostFile(drive.Root() + "/Dir/File.txt", "x");
  EXPECT_TRUE(PathFileExists("C:\\dir\\file.TXT"));
  EXPECT_TRUE(PathFileExists("C:\\DIR"));
  EXPECT_FALSE(PathFileExists("C:\\dir\\none.txt"));
  EXPECT_FALSE(PathFileExists(nullptr));
  EXPECT_TRUE(PathIsDirectory("C:\\dir"));
  // The file exists, so this fails if existence alone were taken for a directory.
  EXPECT_FALSE(PathIsDirectory("C:\\dir\\file.txt"));
}
