// CBackupRecords (see BackupRecords.h): construction over a catalogue
// manager, the labels, adding a record, the set names of a file's marks, and
// the tree of labels, folders and files.
#include "backup/BackupRecords.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "backup/ADORecordsetBackupInfo.h"
#include "backup/BackupTreeNode.h"
#include "catalogue/DBManager.h"
#include "foundation/ADODataBase.h"
#include "foundation/ADOErrors.h"
#include "foundation/ADOException.h"
#include "foundation/ADORecordsetFileInfo.h"
#include "foundation/ADORecordsetFolderInfo.h"
#include "foundation/ADOErrors.h"
#include "foundation/ADOException.h"
#include "platform/base/CaseFold.h"

namespace {

// The code of a backup operation asked for without a catalogue.
constexpr int kErrNoManager = 3;

constexpr char kFindLabel[] = "[backup_lable] = %s";
constexpr char kMarkDelimiter[] = "$$";
constexpr char kNameSeparator[] = " | ";
constexpr char kFilesByFolderSql[] = "SELECT * FROM [file_info] ORDER BY [folder_id]";
constexpr char kFoldersSql[] = "SELECT * FROM [folder_info]";

}  // namespace

CBackupRecords::CBackupRecords(CDBManager* pManager)
    : m_pDB(NULL), m_bReadOnly(FALSE), m_pBackupInfo(NULL), m_pFileInfo(NULL) {
  if (pManager == NULL || !pManager->IsUsable()) throw new CADOException(kErrNoManager);
  m_pDB = pManager->m_pDB;
  OpenBackupInfo(pManager->m_bReadOnly);
}

CBackupRecords::CBackupRecords(CADODataBase* pDB, BOOL bReadOnly)
    : m_pDB(pDB), m_bReadOnly(bReadOnly), m_pBackupInfo(NULL), m_pFileInfo(NULL) {
  if (pDB == NULL || !pDB->IsOpen()) throw new CADOException(kErrNoManager);
  OpenBackupInfo(bReadOnly);
}

void CBackupRecords::OpenBackupInfo(BOOL bReadOnly) {
  m_bReadOnly = bReadOnly;
  m_pBackupInfo = new CADORecordsetBackupInfo(m_pDB, bReadOnly);
  try {
    m_pBackupInfo->Open();
  } catch (...) {
    // The destructor does not run for an object that was never made.
    delete m_pBackupInfo;
    m_pBackupInfo = NULL;
    throw;
  }
}

CBackupRecords::~CBackupRecords() {
  if (m_pFileInfo != NULL) {
    m_pFileInfo->Close();
    delete m_pFileInfo;
    m_pFileInfo = NULL;
  }
  if (m_pBackupInfo == NULL) return;
  m_pBackupInfo->Close();
  delete m_pBackupInfo;
  m_pBackupInfo = NULL;
}

BOOL CBackupRecords::GetBackupLabels(CStringList& listLabels) {
  if (m_pBackupInfo->GetRecordCount() <= 0) return FALSE;
  for (m_pBackupInfo->MoveFirst(); !m_pBackupInfo->IsEOF(); m_pBackupInfo->MoveNext())
    listLabels.AddTail(m_pBackupInfo->backup_lable);
  return TRUE;
}

BOOL CBackupRecords::FindLabel(const CString& strLabel) {
  if (m_pBackupInfo->GetRecordCount() <= 0) return FALSE;
  CString strFind;
  // Quoted, each single quote doubled: a label never changes the criterion.
  strFind.Format(kFindLabel, (LPCTSTR)CADORecordset::QuoteFilterText(strLabel));
  m_pBackupInfo->MoveFirst();
  return m_pBackupInfo->Find(strFind, CADORecordset::searchForward);
}

void CBackupRecords::AddBackupRecord(const CString& strLabel, const CString& strFolderPath,
                                     const CString& strSetName) {
  if (strLabel.IsEmpty() || FindLabel(strLabel)) return;
  // AddNew answers FALSE, without throwing, when the cursor refuses a new
  // row; the caller learns of it as of any other engine error.
  if (!m_pBackupInfo->AddNew()) {
    const DWORD dwError = m_pBackupInfo->GetLastError();
    throw new CADOException(dwError != 0 ? (int)dwError : (int)qd::db::kErrFail);
  }
  m_pBackupInfo->backup_lable = strLabel;
  m_pBackupInfo->backup_path = strFolderPath;
  m_pBackupInfo->backup_name = strSetName;
  try {
    if (!m_pBackupInfo->ExchangeFields(FALSE)) throw new CADOException((int)qd::db::kErrFail);
  } catch (...) {
    // A refused row must not stay pending for the next move to write.
    m_pBackupInfo->CancelUpdate();
    throw;
  }
}

CString CBackupRecords::GetBackupNames(const CString& strMarks) {
  CString strNames;
  if (strMarks.IsEmpty() || m_pBackupInfo->GetRecordCount() <= 0) return strNames;
  CString strRest = strMarks;
  int nAt = 0;
  while ((nAt = strRest.Find(kMarkDelimiter)) >= 0) {
    // The part up to and including the first "$$", without its dollars:
    // "$$A$$$$B$$" gives "", "A", "", "B" in turn.
    CString strLabel = strRest.Left(nAt + 2);
    strRest = strRest.Mid(nAt + 2);
    strLabel.Remove('$');
    if (strLabel.IsEmpty() || !FindLabel(strLabel)) continue;
    CString strName;
    m_pBackupInfo->GetFieldValue("backup_name", strName);
    if (!strNames.IsEmpty()) strNames += kNameSeparator;
    strNames += strName;
  }
  return strNames;
}

void CBackupRecords::BuildBackupTree(CMapStringToPtr& mapTree) {
  if (m_pBackupInfo->GetRecordCount() <= 0) return;
  // One tree under construction per backup_info row, in table order.
  struct LabelTree {
    CString strLabel;
    std::string strFoldedMark;           // "$$label$$" folded, tested literally
    CBackupTreeNode* pNode = NULL;       // owned until stored in mapTree; NULL until a file carries it
    CBackupTreeNode* pFolder = NULL;     // the folder node of the last row taken
    long lFolderID = 0;                  // that row's folder_id
    CString strPath;                     // backup_path, the node's name
  };
  std::vector<LabelTree> labels;
  for (m_pBackupInfo->MoveFirst(); !m_pBackupInfo->IsEOF(); m_pBackupInfo->MoveNext()) {
    if (m_pBackupInfo->backup_lable.IsEmpty()) continue;
    LabelTree label;
    label.strLabel = m_pBackupInfo->backup_lable;
    label.strFoldedMark = qd::FoldCase((kMarkDelimiter + m_pBackupInfo->backup_lable + kMarkDelimiter).str());
    label.strPath = m_pBackupInfo->backup_path;
    labels.push_back(label);
  }
  auto freeAll = [&labels] {
    for (LabelTree& label : labels) delete label.pNode;
  };

  std::map<long, CString> folderPaths;  // each folder's path, read once
  try {
    {
      CADORecordsetFolderInfo folders(m_pDB, TRUE);
      // A table that cannot be read is an error, not an empty tree.
      if (!folders.Open(kFoldersSql))
        throw new CADOException((int)qd::db::kErrFail, "CBackupRecords::BuildBackupTree", "folder_info cannot be read");
      if (folders.GetRecordCount() > 0)
        for (folders.MoveFirst(); !folders.IsEOF(); folders.MoveNext())
          folderPaths[folders.folder_id] = folders.path_name;
      folders.Close();
    }
    // One query and one walk for every label: the rows come by folder, so
    // each label's files still come folder by folder. The mark test is a
    // substring test of the folded texts, the label's characters (%, _, *
    // among them) standing for themselves.
    if (m_pFileInfo == NULL) m_pFileInfo = new CADORecordsetFileInfo(m_pDB, TRUE);
    if (!m_pFileInfo->Open(kFilesByFolderSql))
      throw new CADOException((int)qd::db::kErrFail, "CBackupRecords::BuildBackupTree", "file_info cannot be read");
    if (m_pFileInfo->GetRecordCount() > 0) {
      for (m_pFileInfo->MoveFirst(); !m_pFileInfo->IsEOF(); m_pFileInfo->MoveNext()) {
        if (m_pFileInfo->backup_label.IsEmpty()) continue;
        const std::string strFolded = qd::FoldCase(m_pFileInfo->backup_label.str());
        for (LabelTree& label : labels) {
          if (strFolded.find(label.strFoldedMark) == std::string::npos) continue;
          if (label.pNode == NULL) label.pNode = new CBackupTreeNode(label.strPath);
          if (label.pFolder == NULL || m_pFileInfo->folder_id != label.lFolderID) {
            label.lFolderID = m_pFileInfo->folder_id;
            auto it = folderPaths.find(label.lFolderID);
            const CString strFolder = it == folderPaths.end() ? CString() : it->second;
            label.pFolder = label.pNode->AddChild(strFolder, strFolder);
          }
          label.pFolder->AddChild(m_pFileInfo->file_name, m_pFileInfo->file_name);
        }
      }
    }
  } catch (...) {
    freeAll();
    throw;
  }
  for (LabelTree& label : labels) {
    // A label that no file carries is left out.
    if (label.pNode == NULL) continue;
    void* pOld = NULL;
    if (mapTree.Lookup(label.strLabel, pOld)) delete static_cast<CBackupTreeNode*>(pOld);
    mapTree.SetAt(label.strLabel, label.pNode);
    label.pNode = NULL;
  }
}
