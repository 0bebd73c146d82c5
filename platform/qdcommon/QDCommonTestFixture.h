// Test fixture of the utility library's tests: drive C: on a fresh private
// directory, the product-directory settings cleared, and helpers to make
// files there. Removed again (with everything in it) after each test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/win32/EnvSettings.h"

class QDCommonDriveTest : public ::testing::Test {
 protected:
  static constexpr const char* kSettings[] = {"QDDB_DATA_DIR", "QDDB_ANNO_DIR", "QDDB_OCR_DIR",
                                              "QDDB_BURN_DIR", "QDDB_CATEGORY_DIR", "QDDB_READONLY_DIR",
                                              "QDDB_LOG_DIR", "QDDB_LOG", "QDDB_THUMB_LOG",
                                              "QDDB_LANG", "QDDB_LANG_FILE", "XDG_STATE_HOME",
                                              "XDG_CACHE_HOME"};
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "qdcommon-XXXXXX").string();
    ASSERT_NE(nullptr, mkdtemp(tmpl.data()));
    m_root = tmpl;
    std::filesystem::create_directories(m_root + "/c");
    qd::win32::SetEnvSettingOverride("QDDB_DRIVES", "C=" + m_root + "/c");
    // An empty override hides what the environment of the test run holds.
    for (const char* s : kSettings) qd::win32::SetEnvSettingOverride(s, std::string());
    // Per-user fallbacks land in the test's directory, never in the real home.
    qd::win32::SetEnvSettingOverride("HOME", m_root + "/home");
  }
  void TearDown() override {
    for (const char* s : kSettings) qd::win32::SetEnvSettingOverride(s, std::nullopt);
    qd::win32::SetEnvSettingOverride("QDDB_DRIVES", std::nullopt);
    qd::win32::SetEnvSettingOverride("QDDB_SHARES", std::nullopt);
    qd::win32::SetEnvSettingOverride("HOME", std::nullopt);
    std::error_code ec;
    // Directories a test made read-only must be writable to be removed.
    for (auto it = std::filesystem::recursive_directory_iterator(m_root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
      if (it->is_directory() && !it->is_symlink()) chmod(it->path().c_str(), 0700);
    std::filesystem::remove_all(m_root, ec);
  }
  // Host path of a path below drive C: ("a/b" -> <root>/c/a/b).
  std::string C(const std::string& rel) const { return m_root + "/c/" + rel; }
  void MakeFile(const std::string& host, const std::string& content = "x") {
    std::filesystem::create_directories(std::filesystem::path(host).parent_path());
    std::ofstream(host) << content;
  }
  std::string m_root;  // private temporary directory of the test
};
