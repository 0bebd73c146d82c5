// The user's trash in the freedesktop.org layout of trash directories,
// for `qdhost trash` and `qdhost untrash`, shared with every desktop tool
// that follows it (gio trash, file managers).
//
// A trash directory holds files/ (the trashed files, under names unique in
// that trash) and info/ (one NAME.trashinfo per trashed file, with its
// original path and the time it was trashed). A file goes to the trash of
// its own file system, so that trashing is a rename and the file keeps its
// identity (and its creation time, by which the catalogue knows it again):
//   - the home trash, $XDG_DATA_HOME/Trash (~/.local/share/Trash), when the
//     file lies on the same file system;
//   - else $topdir/.Trash/$uid when $topdir/.Trash is a directory with the
//     sticky bit and no symbolic link, else $topdir/.Trash-$uid (made when
//     missing, mode 0700), $topdir being the top of the file's file system.
// The info file is made first, exclusively, which reserves the name in the
// trash; the rename follows, and a failed rename removes the info file
// again. Paths in info files are percent-encoded: absolute in the home
// trash, relative to $topdir in a $topdir trash.
//
// Host paths throughout (the trash belongs to the host system, not to the
// drive map).
#pragma once

#include <string>
#include <vector>

namespace qdhost {

struct TrashEntry {
  std::string strTrashDir;  // the trash directory (holding files/ and info/)
  std::string strName;      // the name under files/ (the info file is strName + ".trashinfo")
  std::string strOriginal;  // the absolute path the file was trashed from
  std::string strDeleted;   // DeletionDate as written (YYYY-MM-DDThh:mm:ss, local time)
};

// Moves the file (no directory) at the absolute path into the trash of its
// file system. False, with `error` one line naming the file and the cause,
// and nothing changed, when it cannot.
bool MoveToTrash(const std::string& strPath, TrashEntry& entry, std::string& error);

// The most recently trashed entry, in the trashes that may hold files of
// strDir's file system (the home trash and that file system's own), whose
// original path is strDir/strName, the name compared ignoring letter case;
// with bAnyDirectory, a file of that name from any directory. False when
// there is none.
bool FindInTrash(const std::string& strDir, const std::string& strName, TrashEntry& entry,
                 bool bAnyDirectory = false);

// Moves the entry's file back to its original path and removes its info
// file. False, with `error`, when the original path is taken, its directory
// is gone or the move fails; nothing changed then.
bool RestoreFromTrash(const TrashEntry& entry, std::string& error);

// The trash directories a file of strDir's file system may be in, the home
// trash first (only those that exist).
std::vector<std::string> TrashDirsFor(const std::string& strDir);

// Percent-encoding of a path as the info files hold it, and its decoding
// (false for a malformed escape).
std::string EncodeTrashPath(const std::string& strPath);
bool DecodeTrashPath(const std::string& strEncoded, std::string& strPath);

}  // namespace qdhost
