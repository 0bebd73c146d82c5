// Helpers shared by the parts of the utility library; not exported.
#pragma once

#include <string>

#include "platform/base/WinTypes.h"

namespace qd::common {

// The host path of a Windows path; false for NULL, empty, QD_MAX_PATH bytes
// or more, or a path the drive map cannot resolve. "C:" means "C:\".
bool HostPath(LPCTSTR lpszPath, std::string& host);
// '/' turned into '\', trailing backslashes dropped (a drive root keeps its).
std::string NormalizeWinPath(LPCTSTR lpszPath);
// The Windows path a setting names (a Windows path, or a host path that
// starts with '/'); false when unset or unusable.
bool SettingPath(const char* name, std::string& winPath);
// The host directory that holds libQDCommon.so; empty when unknown.
std::string LibraryDirectory();

}  // namespace qd::common
