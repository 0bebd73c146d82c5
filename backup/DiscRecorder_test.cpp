// IsDiscRecorderPath over the real vtCDVD module and crafted CD-ROM files:
// a writer's letter, another letter, a reader, and a missing module.
#include "backup/DiscRecorder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "platform/win32/EnvSettings.h"
#include "platform/win32/Module.h"
#include "testsupport/TempDrive.h"

namespace {

using qd::test::TempDrive;

// Feeds IsDiscRecorderPath a crafted drive table and letter list through two environment variables
// and checks which paths it accepts. Drives must run before the first question, and a second call
// replaces the setup. TearDown unsets both variables so that no later test inherits them.
class DiscRecorderTest : public ::testing::Test {
 protected:
  void TearDown() override {
    unsetenv("QDDB_CDROM_INFO");
    unsetenv("QDDB_RECORDERS");
  }
  void Drives(const std::string& info, const char* letters) {
    const std::string file = m_drive.Base() + "/cdrom-info";
    TempDrive::WriteHostFile(file, info);
    setenv("QDDB_CDROM_INFO", file.c_str(), 1);
    setenv("QDDB_RECORDERS", letters, 1);
  }
  TempDrive m_drive;
};

TEST_F(DiscRecorderTest, TheWritersLetterOnly) {
  // Each column is one drive: sr1 has 0 in both rows, sr0 has 1 for CD-R, so R: is the writer.
  Drives("drive name:\tsr1\tsr0\nCan write CD-R:\t0\t1\nCan write DVD-R:\t0\t0\n",
         ("Q=/dev/sr1;R=stdio:" + m_drive.Base() + "/sr0").c_str());
  struct Case {
    const char* path;
    bool bRecorder;
  } cases[] = {
      {"R:\\Sets\\Monday", true}, {"r:\\", true}, {"R:", true},
      {"S:\\Sets\\Monday", false},  // no drive has S
      {"Q:\\Sets", false},          // a reader
      {"", false},
      {"\\\\server\\share\\R:", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.bRecorder, (bool)IsDiscRecorderPath(c.path)) << c.path;
}

TEST_F(DiscRecorderTest, NoLetterAndNoModuleGiveFalse) {
  Drives("drive name:\tsr0\nCan write DVD-RAM:\t1\n", "");
  EXPECT_FALSE(IsDiscRecorderPath("R:\\x")) << "a drive without a letter matched";
  Drives("drive name:\tsr0\nCan write DVD-RAM:\t1\n", "R=/dev/sr0");
  // Shows that this setup gives TRUE, so the FALSE below comes from the module change alone.
  ASSERT_TRUE(IsDiscRecorderPath("R:\\x"));
  const std::string empty = m_drive.Base() + "/no-modules";
  std::filesystem::create_directories(empty);
  qd::win32::SetModuleDirectory(empty);
  qd::win32::SetEnvSettingOverride("QDDB_PLUGIN_PATH", empty);
  // EXPECT rather than ASSERT, since a failure must still reach the lines that put the module
  // settings back; TearDown does not.
  EXPECT_FALSE(IsDiscRecorderPath("R:\\x"));
  qd::win32::SetEnvSettingOverride("QDDB_PLUGIN_PATH", std::nullopt);
  qd::win32::SetModuleDirectory("");
  EXPECT_TRUE(IsDiscRecorderPath("R:\\x")) << "the module directory was not put back";
}

}  // namespace
