// The disk side of qdhost's copies: a file's content, mode and modification
// time copied so that its name only ever shows the whole copy, and a folder
// tree copied file by file that way.
#pragma once

#include <string>

namespace qdhost {

// Copies the regular file strFrom to strTo (host paths) with its mode and
// modification time. The copy is written unnamed (or under a hidden name
// beside strTo where the file system cannot) and only then named strTo,
// replacing a file there: no one sees a partly written strTo. False with
// `error` the cause; strTo is as it was then.
bool CopyFileKeeping(const std::string& strFrom, const std::string& strTo, std::string& error);

// Copies a folder tree: its folders first, then its files as
// CopyFileKeeping, a few at a time. False with `error` the first failure
// met; files not begun by then are not copied.
bool CopyTreeKeeping(const std::string& strFrom, const std::string& strTo, std::string& error);

}  // namespace qdhost
