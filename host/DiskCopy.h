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

// Copies a folder tree (folders made as needed, files as CopyFileKeeping).
// False with `error` at the first failure.
bool CopyTreeKeeping(const std::string& strFrom, const std::string& strTo, std::string& error);

}  // namespace qdhost
