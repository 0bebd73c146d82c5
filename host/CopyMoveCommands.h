// qdhost's cp and mv: copies and moves of files and folders on disk, with
// the catalogue following, as the desktop application does.
//
//   cp SRC... DEST [-r] [-f] [--json]    mv SRC... DEST [-f] [--json]
//
// Arguments are taken as cp and mv take them: with one source DEST is the
// new path (or an existing folder to go into); with several, DEST must be
// an existing folder. Every source is checked before anything changes: it
// must be a file or a folder the catalogue can hold (a folder needs -r for
// cp), its target a name Windows holds in a folder the drive map reaches,
// not the source itself nor inside it, not one of the product's own
// directories, and not there already unless -f. A folder holding anything
// but files and folders (a FIFO, a device, a link) is refused whole.
//
// Files: the content, mode and modification time are copied (through a
// hidden name beside the target, so a failed copy never leaves half a
// file under its name); a move renames, or across file systems copies and
// removes the source once the catalogue has followed. Then the library
// hears of exactly the pairs done on disk (QDDB_CopyCutDB). When it fails
// on a move, the files are put back.
//
// Folders: cp -r copies the tree, then the catalogue takes the tree's data
// (QDDB_CopyCutFoldersDB with the root and every folder beneath). mv
// renames and the tree's rows follow (QDDB_RenamePath, which carries the
// catalogues of shared folders in the tree too); across file systems, or
// when the catalogue refuses the rename (the disk rename is undone), it
// copies, has the catalogue move the data, removes the source tree and
// marks its folders deleted (QDDB_DeletePath).
//
// Output: per source "FROM -> TO", or with --json an array of {"from",
// "to"} or {"from", "error"}. Exit 0, 1 with a line per failure, 2 usage.
#pragma once

#include "host/CommandLine.h"

namespace qdhost {

int RunCp(const Invocation& inv);
int RunMv(const Invocation& inv);

}  // namespace qdhost
