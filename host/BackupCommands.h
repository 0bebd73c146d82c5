// qdhost's backup: `backup` (QDDB_BackUp with its dialogs answered from the
// options, BackupRunCommand.cpp), and the backup queries: `backup-info` (QDDB_CheckBackupInfo: whether
// any backup is recorded, the shares' catalogues first) and `recorders`
// (the optical drives vtCDVD.so reports, so a person can check a burner
// set-up before a backup goes to disc).
#pragma once

#include "host/CommandLine.h"

namespace qdhost {

int RunBackup(const Invocation& inv);
int RunBackupInfo(const Invocation& inv);
int RunRecorders(const Invocation& inv);

}  // namespace qdhost
