// qdhost's pack and unpack: wrapper catalogue packages.
//
//   pack PKGDIR FILE[=NAME]... [--json]
//     Writes QD75Wrapper.mdb in PKGDIR (created when missing) through
//     QDDB_Create75WrapperDB, then lays each FILE beside it under NAME
//     (default: its own name): copied when the extensions agree ignoring
//     case, else converted through QDSave. Its annotation, recognised text
//     and voice note go beside it as NAME with the extension "ano", "ifo"
//     and "wav"; for a NAME ending in ".tif" (any case) the page files too
//     ("name-1.ano" for the second page). Every FILE is checked first: a
//     regular file the drive map reaches, NAME a bare file name that is no
//     catalogue file, no NAME twice (ignoring case).
//   unpack PKGDIR DEST [--replace] [--json]
//     QDDB_RestoreWrapper: each package file back under its source name in
//     DEST, with its data and side files. A file that is there already is
//     asked about: replaced with --replace, else asked on the terminal,
//     else kept. --json lists the names restored.
//
// Exit 0, 1 with a line per failure, 2 usage.
#pragma once

#include "host/CommandLine.h"

namespace qdhost {

int RunPack(const Invocation& inv);
int RunUnpack(const Invocation& inv);

}  // namespace qdhost
