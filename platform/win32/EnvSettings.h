// The environment settings of the platform layer: QDDB_DRIVES (drive map),
// QDDB_SHARES (share table file), QDDB_PLUGIN_PATH (module directories) and
// QDDB_TEMP (temporary directory). A setting is read each time it is needed,
// so a change takes effect at the next call; a process-wide override set
// through this API wins over the environment (tests use it, so that they do
// not have to change the environment while other threads read it).
#pragma once

#include <optional>
#include <string>

namespace qd::win32 {

// The value in force: the override when one is set, else the environment
// variable; nullopt when neither is set.
std::optional<std::string> GetEnvSetting(const char* name);

// Sets (or, with nullopt, removes) the override of one setting. Any thread.
void SetEnvSettingOverride(const char* name, std::optional<std::string> value);

}  // namespace qd::win32
