// qdhost's `restore DEST [--set SETDIR] [--password-file FILE] [--replace]
// [--json]`: QDDB_Restore of a backup set below DEST. The options answer
// what a user answers: the Restore Setting dialog (Open the set, OK), the
// password prompt, and the question whether an existing folder is replaced
// (--replace is Yes; without it and without a terminal, No). What no
// option answers goes to the driver in use.
#pragma once

#include "host/CommandLine.h"

namespace qdhost {

int RunRestore(const Invocation& inv);

}  // namespace qdhost
