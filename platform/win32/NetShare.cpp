// The local share table; see NetShare.h.
#include "platform/win32/NetShare.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <pwd.h>
#include <vector>

#include "platform/base/CaseFold.h"
#include "platform/win32/DriveMap.h"
#include "platform/win32/EnvSettings.h"
#include "platform/win32/LastError.h"
#include "platform/win32/Profile.h"
#include "platform/win32/Syscalls.inc"

namespace qd::win32 {
namespace {

// Returns the usable entries of section "Shares", in file order. The lookup and both listings go
// through here, so they agree on which shares exist.
std::vector<std::pair<std::string, std::string>> ReadShares() {
  std::vector<std::pair<std::string, std::string>> entries;
  std::string file = SharesFilePath();
  // No file path and a section that cannot be read both count as an empty table, not as an error.
  if (file.empty() || !ReadProfileSection(file, "Shares", entries)) return {};
  // A share needs a name that a UNC path can carry and a directory.
  std::erase_if(entries, [](const auto& e) {
    return e.first.empty() || e.second.empty() || e.first.find_first_of("\\/") != std::string::npos;
  });
  return entries;
}

// Any level above 1 gets the level 2 size, so callers must refuse unknown levels first, as
// NetShareEnum does.
size_t EntrySize(DWORD level) {
  return level == 0 ? sizeof(SHARE_INFO_0) : level == 1 ? sizeof(SHARE_INFO_1) : sizeof(SHARE_INFO_2);
}

}  // namespace

std::string SharesFilePath() {
  // A setting that is present but empty falls through to the default location.
  if (std::optional<std::string> file = GetEnvSetting("QDDB_SHARES"); file && !file->empty()) return *file;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored, since it would depend on the working directory.
  if (config != nullptr && config[0] == '/') return std::string(config) + "/quilldesk/shares.ini";
  const char* home = std::getenv("HOME");
  std::string base = (home != nullptr && home[0] == '/') ? home : "";
  if (base.empty()) {
    if (const passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) base = pw->pw_dir;
  }
  // Empty means that no location could be found; callers test for it before using the path.
  return base.empty() ? std::string() : base + "/.config/quilldesk/shares.ini";
}

bool LookupShare(std::string_view name, std::string& winPath) {
  // The first match in file order wins, and winPath keeps its old value when nothing matches.
  for (const auto& [share, path] : ReadShares()) {
    if (EqualFolded(share, name)) {
      winPath = path;
      return true;
    }
  }
  return false;
}

std::vector<std::pair<std::string, std::string>> ListShares() { return ReadShares(); }

bool WriteShare(std::string_view name, const std::string& winPath) {
  const std::string file = SharesFilePath();
  const std::string key(name);
  // Equals signs and brackets are profile file syntax, and a line break in the path would spill
  // onto a new line of the file.
  if (file.empty() || key.empty() || key.find_first_of("\\/=[]") != std::string::npos ||
      winPath.find_first_of("\r\n") != std::string::npos) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // The key keeps its spelling in the file; another spelling of it is
  // dropped first so that one share has one entry.
  std::vector<std::pair<std::string, std::string>> entries;
  // This reads the raw section, so a stale spelling with an empty path, which ReadShares would
  // hide, is dropped too. A failed read just means there is nothing to drop.
  if (ReadProfileSection(file, "Shares", entries))
    for (const auto& [share, path] : entries)
      if (EqualFolded(share, key) && share != key && !WriteProfileKey(file, "Shares", share.c_str(), nullptr))
        return false;
  if (!winPath.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ec);
  }
  return WriteProfileKey(file, "Shares", key.c_str(), winPath.empty() ? nullptr : winPath.c_str());
}

}  // namespace qd::win32

using namespace qd::win32;

NET_API_STATUS NetShareEnum(LMSTR serverName, DWORD level, LPBYTE* bufPtr, DWORD prefMaxLen, LPDWORD entriesRead,
                            LPDWORD totalEntries, LPDWORD resumeHandle) {
  if (bufPtr == nullptr || entriesRead == nullptr || totalEntries == nullptr) return ERROR_INVALID_PARAMETER;
  *bufPtr = nullptr;
  *entriesRead = 0;
  *totalEntries = 0;
  if (serverName != nullptr && serverName[0] != '\0') {
    // The name is compared without its leading backslashes. One made only of backslashes ends up
    // empty, which IsLocalServer rejects.
    std::string_view server(serverName);
    while (!server.empty() && server.front() == '\\') server.remove_prefix(1);
    if (!IsLocalServer(server)) return ERROR_BAD_NETPATH;
  }
  if (level > 2) return ERROR_INVALID_LEVEL;
  std::vector<std::pair<std::string, std::string>> shares = ReadShares();
  // The resume handle is an index into the table as read by this call. If the file has shrunk, the
  // clamp leaves nothing to return: handle 5 with 2 shares gives first = 2 and count = 0.
  size_t first = resumeHandle ? *resumeHandle : 0;
  if (first > shares.size()) first = shares.size();
  size_t entrySize = EntrySize(level);
  // Count what fits in the preferred size; at least one entry is returned.
  size_t count = 0, bytes = 0;
  for (size_t i = first; i < shares.size(); ++i) {
    // Entry plus name, path and empty remark, each with its NUL: "Docs" and "C:\Docs" add 5 + 8 +
    // 1 = 14 bytes. Levels 0 and 1 reserve the path's bytes without using them.
    size_t need = entrySize + shares[i].first.size() + 1 + shares[i].second.size() + 1 + 1;
    if (prefMaxLen != MAX_PREFERRED_LENGTH && count > 0 && bytes + need > prefMaxLen) break;
    bytes += need;
    ++count;
  }
  *totalEntries = (DWORD)(shares.size() - first);
  if (count == 0) {
    if (resumeHandle) *resumeHandle = 0;
    return NERR_Success;
  }
  auto* block = static_cast<unsigned char*>(std::calloc(1, bytes));
  if (block == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
  // The block is the entry array followed by the strings its pointers refer to, so one free
  // releases everything.
  char* strings = reinterpret_cast<char*>(block + entrySize * count);
  // Copies a string with its NUL to the cursor, advances the cursor and returns where the copy
  // starts. It checks no bounds, relying on the sizes summed above.
  auto put = [&strings](const std::string& text) {
    char* at = strings;
    std::memcpy(at, text.c_str(), text.size() + 1);
    strings += text.size() + 1;
    return at;
  };
  for (size_t k = 0; k < count; ++k) {
    const auto& [name, path] = shares[first + k];
    if (level == 0) {
      reinterpret_cast<SHARE_INFO_0*>(block)[k].shi0_netname = put(name);
    } else if (level == 1) {
      SHARE_INFO_1& info = reinterpret_cast<SHARE_INFO_1*>(block)[k];
      info.shi1_netname = put(name);
      info.shi1_type = STYPE_DISKTREE;
      info.shi1_remark = put("");
    } else {
      SHARE_INFO_2& info = reinterpret_cast<SHARE_INFO_2*>(block)[k];
      info.shi2_netname = put(name);
      info.shi2_type = STYPE_DISKTREE;
      info.shi2_remark = put("");
      info.shi2_permissions = 0;
      info.shi2_max_uses = SHI_USES_UNLIMITED;
      info.shi2_current_uses = 0;
      info.shi2_path = put(path);
      info.shi2_passwd = nullptr;
    }
  }
  *bufPtr = block;
  *entriesRead = (DWORD)count;
  bool more = first + count < shares.size();
  // With 3 shares, first = 1 and count = 1, the handle becomes 2; after the last share it returns
  // to 0.
  if (resumeHandle) *resumeHandle = more ? (DWORD)(first + count) : 0;
  return more ? ERROR_MORE_DATA : NERR_Success;
}

NET_API_STATUS NetApiBufferFree(LPVOID buffer) {
  std::free(buffer);
  return NERR_Success;
}

BOOL GetComputerName(LPSTR buffer, LPDWORD size) {
  if (size == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string name = LocalHostName();
  name = name.substr(0, name.find('.'));
  if (name.size() > MAX_COMPUTERNAME_LENGTH) name.resize(MAX_COMPUTERNAME_LENGTH);
  for (char& c : name) c = (char)std::toupper((unsigned char)c);
  // Equality fails as well, because the NUL needs a byte: a 4-byte name needs *size of at least 5,
  // and 5 is reported back.
  if (buffer == nullptr || *size <= name.size()) {
    *size = (DWORD)name.size() + 1;
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return FALSE;
  }
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  *size = (DWORD)name.size();
  return TRUE;
}
