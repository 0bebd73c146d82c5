// Two threads writing one settings file at once: the file stays whole and
// ends with every key of both.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/win32/Profile.h"
#include "testsupport/TempDrive.h"

TEST(ProfileThreads, TwoWritersLeaveAWholeCorrectFile) {
  qd::test::TempDrive drive;
  const char* file = "C:\\shared.ini";
  constexpr int kKeys = 60;
  auto writer = [file](const char* section) {
    for (int i = 0; i < kKeys; ++i) {
      std::string key = "Key" + std::to_string(i);
      std::string value = std::string(section) + "-" + std::to_string(i);
      EXPECT_TRUE(WritePrivateProfileString(section, key.c_str(), value.c_str(), file));
      // A reader in the middle sees its own earlier writes.
      char buffer[64];
      GetPrivateProfileString(section, key.c_str(), "", buffer, sizeof(buffer), file);
      EXPECT_EQ(value, buffer);
    }
  };
  std::thread a(writer, "Alpha"), b(writer, "Beta");
  a.join();
  b.join();
  for (const char* section : {"Alpha", "Beta"}) {
    for (int i = 0; i < kKeys; ++i) {
      char buffer[64];
      std::string key = "Key" + std::to_string(i);
      GetPrivateProfileString(section, key.c_str(), "", buffer, sizeof(buffer), file);
      EXPECT_EQ(std::string(section) + "-" + std::to_string(i), buffer);
    }
  }
  std::string text = qd::test::TempDrive::ReadHostFile(drive.Root() + "/shared.ini");
  EXPECT_EQ(text.find("[Alpha]"), text.rfind("[Alpha]"));  // each section once
  EXPECT_NE(text.find("[Beta]"), std::string::npos);
}
