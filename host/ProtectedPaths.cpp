// The product's own paths, which the file commands refuse (see
// ProtectedPaths.h).
#include "host/ProtectedPaths.h"

#include <algorithm>
#include <string_view>

#include "platform/base/CaseFold.h"
#include "platform/qdcommon/QDCommon.h"

namespace qdhost {

// Compares Windows paths as text to find those that must stay untouched. ProtectedReason checks
// for roots first, then asks IsSameOrBeneath in both directions about the product's directories. A
// match must end at a backslash, so C:\Database is not beneath C:\Data.
bool IsSameOrBeneath(const std::string& strPath, const std::string& strRoot) {
  if (strRoot.empty() || strPath.size() < strRoot.size()) return false;
  if (!qd::EqualFolded(std::string_view(strPath).substr(0, strRoot.size()), strRoot)) return false;
  return strPath.size() == strRoot.size() || strPath[strRoot.size()] == '\\';
}

std::string ProtectedReason(const std::string& strWin) {
  CString strResolved(strWin.c_str());
  DelLastBackslash(strResolved);
  const std::string path = strResolved.str();
  if (path.size() <= 3 && path.size() >= 2 && path[1] == ':') return "a drive's root";
  // \\server\share has one backslash after the leading pair; a second would name a folder below
  // the share.
  if (path.rfind("\\\\", 0) == 0 && std::count(path.begin() + 2, path.end(), '\\') <= 1) return "a share's root";
  CString strData, strCategory;
  const bool bData = GetQDFilePath(0, strData) != FALSE;
  const bool bCategory = GetQDFilePath(8, strCategory) != FALSE;
  if (bData && IsSameOrBeneath(path, strData.str())) return "the product's data directory holds it";
  // With the arguments swapped, this catches the parents of both directories, while a folder below
  // the category root passes.
  if ((bData && IsSameOrBeneath(strData.str(), path)) || (bCategory && IsSameOrBeneath(strCategory.str(), path)))
    return "one of the product's own directories";
  return std::string();
}

}  // namespace qdhost
