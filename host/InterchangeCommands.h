// qdhost's interchange commands: `export` (a catalogue to a form directory:
// Common.json with ANNODB and WAVEDB, through QDDB_ConvertToCommon and the
// common-form module) and `import` (a form directory into the catalogues,
// through the module and QDDB_ConvertFromCommon), and the directory the
// real module lives in.
#pragma once

#include <string>

#include "host/CommandLine.h"

namespace qdhost {

int RunExport(const Invocation& inv);
int RunImport(const Invocation& inv);

// The directory of the common-form module beside the program ("comdb" in
// the program's directory), as a host path; empty when the program cannot
// name its own file.
std::string ComDBModuleDirectory();
// Appends the module's directory to QDDB_PLUGIN_PATH, so that a module
// earlier on the path (a stand-in) is found first. Called once at start.
void AppendComDBToPluginPath();

}  // namespace qdhost
