// CItemFolderFtp (see ItemFolderFtp.h): construction, the local path and
// destruction.
#include "items/ItemFolderFtp.h"

#include "catalogue/DBManager.h"
#include "foundation/ADORecordsetFileInfo.h"
#include "platform/qdcommon/QDCommon.h"

namespace {

constexpr char kFtpMarker[] = "$QD$";

}  // namespace

CItemFolderFtp::CItemFolderFtp(CDBManager* pManager, const CString& strPath, long lFolderID, short nSortType,
                               CWnd* pWnd)
    : CItemFolder() {
  m_pDBManager = pManager;
  m_pUpdateWnd = pWnd;
  m_lFolderID = lFolderID;
  m_lLocalFolderID = lFolderID;
  m_nSortType = nSortType;
  m_strLocalPath = MakeLocalPath(strPath);
  if (pManager != NULL && pManager->IsUsable())
    m_pFileInfo = new CADORecordsetFileInfo(pManager->m_pDB, pManager->m_bReadOnly, lFolderID);
}

CItemFolderFtp::~CItemFolderFtp() {
  // The items point at the recordset; they go first.
  FreeFolderList();
  if (m_pFileInfo != NULL) {
    m_pFileInfo->Close();
    delete m_pFileInfo;
    m_pFileInfo = NULL;
  }
}

CString CItemFolderFtp::MakeLocalPath(const CString& strPath) {
  const int nMarker = strPath.Find(kFtpMarker);
  const CString strServerPath =
      nMarker >= 0 ? strPath.Mid(nMarker + (int)(sizeof(kFtpMarker) - 1)) : strPath;
  CString strLocal;
  if (!ServerPathToLocalPath(strServerPath, strLocal)) strLocal.Empty();
  return strLocal;
}
