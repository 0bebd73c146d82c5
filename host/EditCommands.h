// qdhost's commands that edit a folder's order: move, stack, unstack, sort,
// trash, untrash and category (drop, clear). Each opens the folder through
// the library (a disk folder or a category folder), makes its change
// through the folder's operations, waits for the thumbnails and prints the
// order afterwards as `show` does (`--json` alike).
//
// Names of files are the folder's own, compared ignoring letter case. A
// name the folder does not know or that is taken, a refusal of the library
// or an exception ends the command with one line on standard error and
// exit status 1, before anything changed.
#pragma once

#include "host/CommandLine.h"

namespace qdhost {

int RunMove(const Invocation& inv);
int RunStack(const Invocation& inv);
int RunUnstack(const Invocation& inv);
int RunSort(const Invocation& inv);
int RunTrash(const Invocation& inv);
int RunUntrash(const Invocation& inv);
int RunCategory(const Invocation& inv);

}  // namespace qdhost
