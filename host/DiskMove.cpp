// The disk moves of qdhost's file commands (see DiskMove.h).
#include "host/DiskMove.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "catalogue/QDDB.h"
#include "platform/win32/Files.h"
#include "platform/win32/LastError.h"
#include "platform/win32/PathMap.h"

namespace qdhost {

namespace fs = std::filesystem;

// Puts the platform's last error into words, moves a path through MoveFile, and removes a folder
// tree while keeping the catalogue in step with the disk. MoveOnDisk, LastErrorText and
// LastErrorWasOtherDevice share no state but GetLastError, so the latter two must be asked before
// another platform call can replace the code.
std::string LastErrorText() {
  switch (GetLastError()) {
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
      return "a file or folder of that name is there already";
    case ERROR_ACCESS_DENIED:
      return "permission denied";
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return "it is gone";
    case ERROR_NOT_SAME_DEVICE:
      return "not on the same file system";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return "the disk is full";
    default:
      return "system error " + std::to_string(GetLastError());
  }
}

bool MoveOnDisk(const std::string& strFrom, const std::string& strTo, std::string& error) {
  if (MoveFile(strFrom.c_str(), strTo.c_str())) return true;
  error = LastErrorText();
  return false;
}

bool LastErrorWasOtherDevice() { return GetLastError() == ERROR_NOT_SAME_DEVICE; }

std::string RemoveTreeAndMark(const std::string& strHostRoot, const std::string& strWinRoot) {
  // The folders of the tree, deepest first: a folder's path is longer than
  // its parent's, so the longest come first and the root last.
  std::vector<std::pair<std::string, std::string>> folders;  // host, Windows
  std::error_code ec;
  // A root that is a link is not walked: remove_all takes away the link alone, and the folders
  // behind it keep their catalogues.
  if (!fs::is_symlink(fs::symlink_status(strHostRoot, ec))) {
    for (fs::recursive_directory_iterator it(strHostRoot, fs::directory_options::none, ec), end; !ec && it != end;
         it.increment(ec)) {
      std::error_code ecEntry;
      if (!it->is_directory(ecEntry) || it->is_symlink(ecEntry)) continue;
      std::string strWin;
      if (qd::win32::ToWindowsPath(it->path().string(), strWin)) folders.push_back({it->path().string(), strWin});
    }
  }
  // A walk that failed ends here, before anything is removed, since an incomplete list would leave
  // removed folders unmarked.
  if (ec) return strHostRoot + ": cannot read the folder: " + ec.message();
  std::stable_sort(folders.begin(), folders.end(),
                   [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
  folders.push_back({strHostRoot, strWinRoot});
  fs::remove_all(strHostRoot, ec);
  long lLeft = 0;
  for (const auto& [strHost, strWin] : folders) {
    std::error_code ecExists;
    // symlink_status does not follow links, so a dangling link still counts as present. The
    // separate error code keeps the result of remove_all in ec for the message below.
    if (fs::exists(fs::symlink_status(strHost, ecExists))) {
      ++lLeft;
      continue;
    }
    CString strPath(strWin.c_str());
    QDDB_DeletePath(strPath);
  }
  if (ec || lLeft > 0)
    return strHostRoot + ": could not be removed whole (" + (ec ? ec.message() : std::string("entries left")) + "); " +
           std::to_string(lLeft) + " folders stay, with their catalogue";
  return std::string();
}

}  // namespace qdhost
