// The backup operation behind QDDB_BackUp: one run's parameters
// (CBackupJob), the build of a backup set from them, its description file
// BackupInfo.ini, and the hand-over of a set staged for a disc recorder to
// the burning program Kilnset.
//
// A set directory holds SourceFiles (the catalogued files, CopyBackupTree),
// AttributeFiles (SaveOrLoadAttributes), DBfiles with the catalogue copy and
// its Work side-file folders (QDDB_CopyDataToDB), and BackupInfo.ini,
// written last: a set without it was not completed. Host's thread.
#pragma once

#include "platform/mfc/Afx.h"

struct CBackupJob {
  int m_nPasswordSet = 0;      // 1 when the user set a password
  CString m_strPassword;       // as entered; BackupInfo.ini gets its verifier
  ULONGLONG m_ullTotalSize = 0;  // bytes the scan counted
  CString m_strDestDir;        // the directory chosen in the dialog
  CString m_strSource;         // the folder backed up
  CString m_strSetName;        // the set directory's name
  CString m_strSetRoot;        // full path of the set directory being built
  CString m_strMemo;
  int m_nOnDisc = 0;           // 1 when the destination is a disc recorder
  CString m_strLabel;
};

// The file BackupInfo.ini of the set: section "BACKUPINFO" with "PATH",
// then the hidden and system attributes on the file, "LABEL", "TotalSize",
// "bSetPswd", "PassWord" (the verifier, empty without password) and "Memo",
// each line break of the memo written as one blank (the format holds one
// line per key). FALSE, logged, when a key cannot be written or the
// verifier cannot be made.
BOOL WriteBackupInfoFile(const CBackupJob& job);

// The list file List.ini in the staging directory ("Param": "ItemCount" 1,
// "1" the set root; "DEVICE": "Recorder" the destination's drive letter),
// then Kilnset.exe from the host's directory with "/DC /S /F=<list>",
// through the shell with "runas" (GetWindowsVersion is 9 or more), without
// waiting. A failed start is printed to the console only. FALSE when the
// list cannot be written or the program not started.
BOOL BurnBackupSet(const CBackupJob& job);

// Builds the set of the job at its set root (steps and messages in
// BackupOperation.cpp). TRUE when the set is complete.
BOOL BuildBackupSet(CBackupJob& job);

// The set root of a job: the staging directory joined with the set name
// when the destination is a disc recorder (m_nOnDisc set), else the
// destination joined with it.
void ChooseSetRoot(CBackupJob& job);

// TRUE when Kilnset holds the staged set at strSetRoot (a burn is running).
BOOL IsSetBeingBurnt(const CString& strSetRoot);
