// qdhost's commands: the command table and the program's entry.
//
// To add a command: write `int RunX(const Invocation&)` in Commands.cpp (a
// FolderCommand helper opens a folder and waits for its thumbnails when the
// command needs one) and add one CommandSpec to CommandTable(); the help
// text, the parser and the man page's synopsis follow the table.
#pragma once

#include <vector>

#include "host/CommandLine.h"

namespace qdhost {

const std::vector<CommandSpec>& CommandTable();

// The whole program: parses, runs one command, returns the exit code.
int Main(int argc, const char* const* argv);

}  // namespace qdhost
