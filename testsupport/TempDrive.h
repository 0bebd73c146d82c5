// TempDrive: the one drive fixture of the tests of every layer. It points
// drive letters at fresh private temporary directories for one test, and
// the platform's temporary directory and share table with them.
// Construction sets the settings QDDB_DRIVES, QDDB_TEMP and QDDB_SHARES
// through qd::win32::SetEnvSettingOverride (child processes started through
// the platform get them too), and XDG_CACHE_HOME, so that nothing a test
// does reaches the user's own caches (the desktop's thumbnails); destruction puts back what was set before and
// removes the whole tree, read-only parts included. Letters not named keep
// the default map (Z: is /).
//
// It needs platform/win32 alone, so the platform tests use it as the layers
// above do; the fixtures of the catalogue, the items and the thumbnails
// build on it rather than making directories of their own.
//
//   qd::test::TempDrive drive;              // C: is a new empty directory
//   WriteFile(drive.Host("C:\\a.txt"), "x");
#pragma once

#include <optional>
#include <string>

namespace qd::test {

class TempDrive {
 public:
  explicit TempDrive(const std::string& letters = "C");
  ~TempDrive();
  TempDrive(const TempDrive&) = delete;
  TempDrive& operator=(const TempDrive&) = delete;

  // The host directory that holds the drives, the temporary directory and
  // the share table.
  const std::string& Base() const { return m_strBase; }
  // The host directory of a drive letter of this fixture.
  std::string Root(char letter = 'C') const;
  // The host path of a Windows path (empty when it does not resolve).
  std::string Host(const std::string& winPath) const;
  // The host directory GetTempPath gives.
  std::string TempDir() const { return m_strBase + "/temp"; }
  // The share table file; AddShare adds "name=winPath" to its [Shares].
  std::string SharesFile() const { return m_strBase + "/shares.ini"; }
  void AddShare(const std::string& name, const std::string& winPath);
  // The user's cache directory while the fixture lives (XDG_CACHE_HOME);
  // not made until something writes there.
  std::string CacheHome() const { return m_strBase + "/xdg-cache"; }

  // Small file helpers over host paths, creating parent directories.
  static void WriteHostFile(const std::string& hostPath, const std::string& contents);
  static std::string ReadHostFile(const std::string& hostPath);

 private:
  std::string m_strBase;     // owned tree, removed on destruction
  std::string m_strLetters;  // upper-case letters mapped
  std::optional<std::string> m_prevDrives, m_prevTemp, m_prevShares, m_prevCache;  // overrides before
};

}  // namespace qd::test
