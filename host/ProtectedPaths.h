// The paths qdhost's file commands never take as a source or a target: a
// drive's or share's root, the product's data directory and what it holds
// (catalogues, side files, logs), and a folder holding the data directory
// or the category root. Categories below the category root are the user's.
#pragma once

#include <string>

namespace qdhost {

// Why the product cannot let this Windows path be changed, or empty.
std::string ProtectedReason(const std::string& strWin);

// True when strPath is strRoot or lies beneath it (at a backslash),
// ignoring letter case.
bool IsSameOrBeneath(const std::string& strPath, const std::string& strRoot);

}  // namespace qdhost
