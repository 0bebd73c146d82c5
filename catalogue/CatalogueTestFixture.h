// Test fixture of the catalogue tests: drive C: on a temporary drive
// (TempDrive, so the product data directory, the kind-10 working directory
// and every catalogue live there, never in the real home), the logs and the
// per-user cache and home directories in that directory, the scripted user-interface driver installed (keys resolved
// through the language file), and the library's process-wide state torn
// down after each test.
//
// Header only: catalogue/*.cpp other than tests are built into the library.
#pragma once

#include "testsupport/ServerCatalogue.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "catalogue/DBManager.h"
#include "catalogue/DBManagerRegistry.h"
#include "catalogue/LibraryEntry.h"
#include "catalogue/QDDB.h"
#include "foundation/ADORecordsetFolderInfo.h"
#include "platform/qdcommon/QDCommon.h"
#include "testsupport/ScriptedUi.h"
#include "testsupport/TempDrive.h"
#include "platform/win32/EnvSettings.h"
#include "platform/win32/Files.h"
#include "thumbnails/ThumManager.h"

namespace qd::test {

class CatalogueTest : public ::testing::Test {
 protected:
  static constexpr const char* kSettings[] = {
      "QDDB_DATA_DIR",     "QDDB_ANNO_DIR", "QDDB_OCR_DIR", "QDDB_BURN_DIR", "QDDB_CATEGORY_DIR",
      "QDDB_READONLY_DIR", "QDDB_LOG",      "QDDB_THUMB_LOG", "QDDB_LANG",   "QDDB_LANG_FILE",
      "XDG_STATE_HOME"};

  // The letters the test's drive fixture maps (C: and those a test adds).
  virtual const char* DriveLetters() const { return "C"; }

  void SetUp() override {
    m_drive.emplace(DriveLetters());
    m_root = m_drive->Base();
    std::filesystem::create_directories(m_root + "/log");
    for (const char* s : kSettings) qd::win32::SetEnvSettingOverride(s, std::string());
    qd::win32::SetEnvSettingOverride("QDDB_LOG_DIR", m_root + "/log");
    // The per-user directories a read-only data directory falls back to
    // lie in the test's own directory, never in the real home (the drive
    // fixture points XDG_CACHE_HOME there too).
    qd::win32::SetEnvSettingOverride("HOME", m_root + "/home");

    ASSERT_TRUE(GetQDFilePath(0, m_strData));
    ASSERT_FALSE(GetLibraryModuleDirectory().IsEmpty());
    ASSERT_TRUE(_IsFileExist(GetLibraryModuleDirectory() + "qd70.mdb", 0))
        << "the template catalogue must lie beside the test program";
    // With QDDB_TEST_ENGINE=postgresql the default catalogue is kept by the
    // test server: its file is a pointer made before a manager opens it.
    if (qd::test::TestsUseServer()) {
      std::string why;
      MakeDir(m_strData);
      ASSERT_TRUE(qd::test::MakeServerCatalogue(Host(m_strData + "\\QD70.mdb"), why)) << why;
    }
  }

  void TearDown() override {
    // Nothing of one test may reach the next: managers, thumbnail manager.
    RemoveAllDBManagers();
    CDBManager::ForgetMadeFromTemplate(m_strData + "\\QD70.mdb");
    delete g_pThumManager;
    g_pThumManager = NULL;
    g_pCurDBManager = NULL;
    FlushQDLogs();
    for (const std::string& strDir : m_readOnly) {
      RunQuiet("chattr -i '" + strDir + "'");
      chmod(strDir.c_str(), 0700);
    }
    for (const char* s : kSettings) qd::win32::SetEnvSettingOverride(s, std::nullopt);
    qd::win32::SetEnvSettingOverride("QDDB_LOG_DIR", std::nullopt);
    qd::win32::SetEnvSettingOverride("HOME", std::nullopt);
    m_drive.reset();
  }

  // Host path of a Windows path on the test's drive C:.
  std::string Host(const CString& strWinPath) const {
    std::string strHost = m_drive->Host(strWinPath.str());
    EXPECT_FALSE(strHost.empty()) << strWinPath.GetString();
    return strHost;
  }
  bool Exists(const CString& strWinPath) const { return std::filesystem::exists(Host(strWinPath)); }
  std::string Read(const CString& strWinPath) const {
    std::ifstream in(Host(strWinPath), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  void Write(const CString& strWinPath, const std::string& strBytes) const {
    std::filesystem::create_directories(std::filesystem::path(Host(strWinPath)).parent_path());
    std::ofstream(Host(strWinPath), std::ios::binary | std::ios::trunc) << strBytes;
  }
  void MakeDir(const CString& strWinPath) const { std::filesystem::create_directories(Host(strWinPath)); }
  // A directory holding the named files.
  void Files(const CString& strDir, std::initializer_list<const char*> names) const {
    MakeDir(strDir);
    for (const char* pszName : names) Write(strDir + "\\" + pszName, "data");
  }
  // The folder item a host builds for itself (its row and the rows of new
  // files made; with bCreate FALSE the folder is read as its rows hold it),
  // run through fn, then released.
  void WithFolder(const CString& strDir, const std::function<void(CItemFolder*)>& fn, BOOL bCreate = TRUE) {
    CString strPath = strDir;
    CItemFolder* pFolder = NULL;
    ASSERT_TRUE(QDDB_CreateFolder(strPath, pFolder, bCreate, TRUE));
    ASSERT_NE(nullptr, pFolder) << strDir.GetString();
    fn(pFolder);
    QDDB_FreeFolder(pFolder);
  }
  // Names in a directory, sorted.
  std::vector<std::string> List(const CString& strWinDir) const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Host(strWinDir)))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  CString Template() const { return GetLibraryModuleDirectory() + "qd70.mdb"; }
  CString DataFile(const char* pszName) const { return m_strData + "\\" + pszName; }

  // A catalogue file holding one folder row with path strMarker, written
  // through a manager of its own (so through the library's own recordsets).
  void MakeCatalogueWithFolder(const CString& strFile, const CString& strMarker) {
    MakeDir(_GetPathName(strFile));
    ASSERT_TRUE(CopyFile(Template(), strFile, FALSE));
    CDBManager manager(strFile, NULL);
    ASSERT_TRUE(manager.IsUsable());
    ASSERT_FALSE(manager.m_bReadOnly);
    ASSERT_TRUE(manager.m_pFolderInfo->AddFolder(strMarker));
  }

  // Makes a directory unwritable for this process, as a read-only medium
  // is; FALSE when this machine cannot (then the test is skipped). Root
  // ignores permission bits, so the directory is also made immutable then.
  bool MakeReadOnlyDir(const CString& strWinDir) {
    const std::string strHost = Host(strWinDir);
    m_readOnly.push_back(strHost);
    chmod(strHost.c_str(), 0555);
    if (!_IsPathWriteable(strWinDir)) return true;
    RunQuiet("chattr +i '" + strHost + "'");
    return !_IsPathWriteable(strWinDir);
  }

  // Makes a file unwritable for this process, as one on a read-only medium
  // is; FALSE when this machine cannot (then the test is skipped).
  bool MakeReadOnlyFile(const CString& strWinFile) {
    const std::string strHost = Host(strWinFile);
    m_readOnly.push_back(strHost);
    chmod(strHost.c_str(), 0444);
    if (!IsWritableFile(strHost)) return true;
    RunQuiet("chattr +i '" + strHost + "'");
    return !IsWritableFile(strHost);
  }

  // The product log as written so far.
  std::string ReadLog() const {
    FlushQDLogs();
    std::ifstream in(m_root + "/log/QDDB.log", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static size_t CountOf(const std::string& strText, const std::string& strPart) {
    size_t n = 0;
    for (size_t pos = strText.find(strPart); pos != std::string::npos; pos = strText.find(strPart, pos + 1)) ++n;
    return n;
  }

  std::optional<TempDrive> m_drive;  // drive C: of the test
  std::string m_root;                // host directory holding the drive and the logs
  CString m_strData;                 // product data directory (kind 0)
  CScriptedUi m_ui;                  // installed for the test; records every message box
  CScriptedUiDriver& m_driver = m_ui.Driver();
  std::vector<std::string> m_readOnly;  // host directories made read-only, undone in TearDown

 private:
  static bool IsWritableFile(const std::string& strHost) {
    std::ofstream out(strHost, std::ios::binary | std::ios::app);
    return out.is_open();
  }
  static bool RunQuiet(const std::string& strCommand) {
    return std::system((strCommand + " >/dev/null 2>&1").c_str()) == 0;
  }
};

}  // namespace qd::test
