// qdhost's shared folders: a folder given a catalogue of its own, kept in
// the folder, and the share table that names it on the network.
//
//   share DIR [--as NAME] [--json]   QDDB_ShareFolder(DIR, TRUE); --as also
//                                    writes NAME=DIR into the share table,
//                                    so \\localhost\NAME names the folder
//   unshare DIR [--json]             QDDB_ShareFolder(DIR, FALSE), then the
//                                    table's entries for DIR removed
//   shares [--json]                  the table, each share with whether its
//                                    folder has a catalogue of its own
//
// share prints the catalogue file, its side-file directories and every
// folder of the tree it serves with its count of catalogued files. Exit 0,
// 1 with one line naming the cause, 2 usage.
#pragma once

#include "host/CommandLine.h"

namespace qdhost {

int RunShare(const Invocation& inv);
int RunUnshare(const Invocation& inv);
int RunShares(const Invocation& inv);

}  // namespace qdhost
