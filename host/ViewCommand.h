// qdhost view [DIR]: the catalogue in a window (libqdview.so).
#pragma once

#include "host/CommandLine.h"

namespace qdhost {

int RunView(const Invocation& inv);

}  // namespace qdhost
