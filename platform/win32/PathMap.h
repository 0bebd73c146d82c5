// The boundary between Windows paths, which the whole system uses, and host
// paths, which only platform/ ever sees. Implemented with the drive map and
// the share table (see platform/README.md).
#pragma once

#include <string>

namespace qd::win32 {

// Turns an absolute Windows path ("C:\\Docs\\a.tif", "\\\\localhost\\share\\x",
// with '\\' or '/' separators) into a host path. Each component is matched
// ignoring letter case when the name as written does not exist, so
// "QD70.MDB" finds "QD70.mdb". The last component need not exist (creation
// reuses a name equal ignoring case when there is one). Returns false, and
// leaves `hostPath` empty, for a relative path, an unmapped drive or server,
// an empty path, a path with a NUL or a ".." that climbs out of its drive.
bool ToHostPath(const std::string& winPath, std::string& hostPath);

// Turns a host path into the Windows path that names it: the drive whose
// host directory is the longest prefix of `hostPath`. Returns false when
// no drive maps it.
bool ToWindowsPath(const std::string& hostPath, std::string& winPath);

}  // namespace qd::win32
