// The disk side of qdhost's file commands: a rename or move through the
// platform's MoveFile, with the cause of a failure in words, and the removal
// of a folder tree with its catalogue following.
#pragma once

#include <string>

namespace qdhost {

// The reason of the last failed file call of the platform, for a user.
std::string LastErrorText();

// Renames or moves strFrom (a Windows path) to strTo; false with `error`
// the cause ("not on the same file system" for a folder across devices).
bool MoveOnDisk(const std::string& strFrom, const std::string& strTo, std::string& error);

// True when the last failed file call failed because the two paths lie on
// different file systems.
bool LastErrorWasOtherDevice();

// Removes the folder tree at strHostRoot (Windows path strWinRoot) and
// marks each folder of it that is gone deleted in its catalogue
// (QDDB_DeletePath), deepest first, also when the removal stopped halfway:
// what is still on disk keeps its rows. A root that is a link is removed as
// a link. Empty, or one line saying why not everything went.
std::string RemoveTreeAndMark(const std::string& strHostRoot, const std::string& strWinRoot);

}  // namespace qdhost
