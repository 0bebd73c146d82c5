// Settings overrides over the environment; see EnvSettings.h.
#include "platform/win32/EnvSettings.h"

#include <cstdlib>
#include <map>
#include <mutex>

namespace qd::win32 {
namespace {
// Resolves a setting from a process-wide override map first and the environment second, one mutex
// guarding the map for readers and writers.
std::mutex g_settingsMutex;
std::map<std::string, std::string>& Overrides() {  // guarded by g_settingsMutex
  static std::map<std::string, std::string> overrides;
  return overrides;
}
}  // namespace

std::optional<std::string> GetEnvSetting(const char* name) {
  {
    std::lock_guard<std::mutex> lock(g_settingsMutex);
    auto it = Overrides().find(name);
    // Copied out while the lock is held, so a later erase cannot affect the caller; an empty
    // override still wins.
    if (it != Overrides().end()) return it->second;
  }
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void SetEnvSettingOverride(const char* name, std::optional<std::string> value) {
  std::lock_guard<std::mutex> lock(g_settingsMutex);
  if (value) {
    Overrides()[name] = *value;
  } else {
    // Erasing a name without an override does nothing.
    Overrides().erase(name);
  }
}

}  // namespace qd::win32
