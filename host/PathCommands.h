// qdhost's commands that call the library's exports by path, as the desktop
// application does when files are dropped, marked or filed: front,
// stack-onto, top, uncheck, check, checked, and category add / remove. Each
// opens the folder of its file (or its first folder) as `show` does, so the
// export works on the folder the host shows, runs the export and prints the
// order afterwards (`--json` alike; the category commands print the
// category folder); top and checked print their answer instead.
//
// Paths are host paths, turned into the library's Windows paths by the
// drive map. What the export refuses, a path it cannot act on, or a
// read-only catalogue: one line on standard error, exit 1.
#pragma once

#include "host/CommandLine.h"

namespace qdhost {

int RunFront(const Invocation& inv);
int RunStackOnto(const Invocation& inv);
int RunTop(const Invocation& inv);
int RunUncheck(const Invocation& inv);
int RunCheck(const Invocation& inv);
int RunChecked(const Invocation& inv);
// `category add|remove CATDIR FILE...`; RunCategory hands these over.
int RunCategoryByPath(const Invocation& inv);

}  // namespace qdhost
