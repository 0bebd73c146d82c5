// CADORecordsetBackupInfo: backup_info rows (see ADORecordsetBackupInfo.h).
#include "backup/ADORecordsetBackupInfo.h"

namespace {

constexpr char kBackupInfoTable[] = "[backup_info]";

// ExchangeFields uses these names for both reading and writing, so a change here moves both
// directions together.
constexpr char kColLabel[] = "backup_lable";
constexpr char kColPath[] = "backup_path";
constexpr char kColName[] = "backup_name";

}  // namespace

CADORecordsetBackupInfo::CADORecordsetBackupInfo(CADODataBase* pAdoDatabase, BOOL bReadOnly)
    : CADORecordset(pAdoDatabase) {
  m_bReadOnly = bReadOnly;
  // A virtual call from a constructor runs this class's own version, so an override in a further
  // derived class would not run here.
  ResetFields();
}

CADORecordsetBackupInfo::~CADORecordsetBackupInfo() {}

BOOL CADORecordsetBackupInfo::ExchangeFields(BOOL bLoad) {
  if (bLoad) {
    GetFieldValue(kColLabel, backup_lable);
    GetFieldValue(kColPath, backup_path);
    GetFieldValue(kColName, backup_name);
    return TRUE;
  }
  SetFieldValue(kColLabel, backup_lable);
  SetFieldValue(kColPath, backup_path);
  SetFieldValue(kColName, backup_name);
  // Update comes last so that the pending row holds all three values when it is written.
  return Update();
}

void CADORecordsetBackupInfo::ResetFields() {
  backup_lable.Empty();
  backup_path.Empty();
  backup_name.Empty();
}

CString CADORecordsetBackupInfo::GetDefaultSQL() { return kBackupInfoTable; }
