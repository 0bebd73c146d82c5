// The temporary-drive fixture; see TempDrive.h. Uses std::filesystem only:
// the operating system's own headers belong to platform/.
#include "testsupport/TempDrive.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/win32/EnvSettings.h"
#include "platform/win32/PathMap.h"

namespace qd::test {
namespace fs = std::filesystem;

namespace {
// The override in force for `name` (not the environment), so it can be
// put back exactly.
std::optional<std::string> CurrentOverride(const char* name, bool& hadEnv) {
  std::optional<std::string> value = qd::win32::GetEnvSetting(name);
  const char* env = std::getenv(name);
  hadEnv = env != nullptr;
  if (value && env != nullptr && *value == env) return std::nullopt;
  return value;
}
}  // namespace

TempDrive::TempDrive(const std::string& letters) {
  std::random_device rd;
  std::ostringstream name;
  name << "qddb-drive-" << std::hex << rd() << rd();
  m_strBase = (fs::temp_directory_path() / name.str()).string();
  fs::create_directories(m_strBase + "/temp");
  fs::permissions(m_strBase + "/temp", fs::perms::owner_all, fs::perm_options::replace);
  std::string spec;
  for (char c : letters) {
    char upper = (char)std::toupper((unsigned char)c);
    if (!std::isalpha((unsigned char)upper) || m_strLetters.find(upper) != std::string::npos) continue;
    m_strLetters += upper;
    fs::create_directories(Root(upper));
    if (!spec.empty()) spec += ';';
    spec += std::string(1, upper) + "=" + Root(upper);
  }
  bool hadEnv;
  m_prevDrives = CurrentOverride("QDDB_DRIVES", hadEnv);
  m_prevTemp = CurrentOverride("QDDB_TEMP", hadEnv);
  m_prevShares = CurrentOverride("QDDB_SHARES", hadEnv);
  m_prevCache = CurrentOverride("XDG_CACHE_HOME", hadEnv);
  qd::win32::SetEnvSettingOverride("QDDB_DRIVES", spec);
  qd::win32::SetEnvSettingOverride("QDDB_TEMP", TempDir());
  qd::win32::SetEnvSettingOverride("QDDB_SHARES", SharesFile());
  qd::win32::SetEnvSettingOverride("XDG_CACHE_HOME", CacheHome());
}

TempDrive::~TempDrive() {
  qd::win32::SetEnvSettingOverride("QDDB_DRIVES", m_prevDrives);
  qd::win32::SetEnvSettingOverride("QDDB_TEMP", m_prevTemp);
  qd::win32::SetEnvSettingOverride("QDDB_SHARES", m_prevShares);
  qd::win32::SetEnvSettingOverride("XDG_CACHE_HOME", m_prevCache);
  std::error_code ec;
  // Read-only files and directories left by a test must not stop the cleanup,
  // nor one entry whose mode cannot change stop it for the others. A link is
  // not followed: what it points to may lie outside the tree.
  for (auto it = fs::recursive_directory_iterator(m_strBase, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::error_code entryEc;
    if (!it->is_symlink(entryEc)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, entryEc);
  }
  fs::remove_all(m_strBase, ec);
}

std::string TempDrive::Root(char letter) const {
  return m_strBase + "/drive_" + std::string(1, (char)std::tolower((unsigned char)letter));
}

std::string TempDrive::Host(const std::string& winPath) const {
  std::string host;
  return qd::win32::ToHostPath(winPath, host) ? host : std::string();
}

void TempDrive::AddShare(const std::string& name, const std::string& winPath) {
  std::string contents = fs::exists(SharesFile()) ? ReadHostFile(SharesFile()) : "[Shares]\r\n";
  contents += name + "=" + winPath + "\r\n";
  WriteHostFile(SharesFile(), contents);
}

void TempDrive::WriteHostFile(const std::string& hostPath, const std::string& contents) {
  fs::path path(hostPath);
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(hostPath, std::ios::binary | std::ios::trunc);
  out << contents;
}

std::string TempDrive::ReadHostFile(const std::string& hostPath) {
  std::ifstream in(hostPath, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace qd::test
