// Test fixture of the utility library's tests: drive C: on a fresh private
// directory (the shared qd::test::TempDrive), the product-directory settings
// cleared, and helpers to make files there. Removed again (with everything
// in it, the drive map put back) after each test.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/win32/EnvSettings.h"
#include "testsupport/TempDrive.h"

class QDCommonDriveTest : public ::testing::Test {
 protected:
  static constexpr const char* kSettings[] = {"QDDB_DATA_DIR", "QDDB_ANNO_DIR", "QDDB_OCR_DIR",
                                              "QDDB_BURN_DIR", "QDDB_CATEGORY_DIR", "QDDB_READONLY_DIR",
                                              "QDDB_LOG_DIR", "QDDB_LOG", "QDDB_THUMB_LOG",
                                              "QDDB_LANG", "QDDB_LANG_FILE", "XDG_STATE_HOME",
                                              "XDG_CACHE_HOME"};
  void SetUp() override {
    m_drive.emplace("C");
    m_root = m_drive->Base();
    // An empty override hides what the environment of the test run holds.
    for (const char* s : kSettings) qd::win32::SetEnvSettingOverride(s, std::string());
    // Per-user fallbacks land in the test's directory, never in the real home.
    qd::win32::SetEnvSettingOverride("HOME", m_root + "/home");
  }
  void TearDown() override {
    for (const char* s : kSettings) qd::win32::SetEnvSettingOverride(s, std::nullopt);
    qd::win32::SetEnvSettingOverride("HOME", std::nullopt);
    // Also removes directories a test made read-only.
    m_drive.reset();
  }
  // Host path of a path below drive C: ("a/b" -> <drive C:>/a/b).
  std::string C(const std::string& rel) const { return m_drive->Root('C') + "/" + rel; }
  static void MakeFile(const std::string& host, const std::string& content = "x") {
    qd::test::TempDrive::WriteHostFile(host, content);
  }
  std::optional<qd::test::TempDrive> m_drive;  // drive C: of the test
  std::string m_root;                          // private temporary directory holding drive C:
};
