// CItemFile: the file item (see ItemFile.h). In this file: construction;
// the write-through setters and their common steps; side-file paths and the
// copies of side files; properties and categories; the display texts; the
// thumbnail; the engine-error report; and the catalogue-manager look-ups the
// item needs (category names, the default catalogue's change mark).
#include "items/ItemFile.h"

#include <exception>
#include <typeinfo>

#include "catalogue/DBManager.h"
#include "catalogue/DBManagerRegistry.h"
#include "foundation/ADORecordsetCategoryInfo.h"
#include "foundation/ADORecordsetCategoryKeyword.h"
#include "foundation/ADORecordsetFileInfo.h"
#include "foundation/ADORecordsetFolderInfo.h"
#include "foundation/ADOTransaction.h"
#include "platform/imgo/Imgo.h"
#include "platform/qdcommon/QDCommon.h"
#include "platform/imgo/QDImgo.h"
#include "items/CategoryMembership.h"
#include "items/ItemFileStack.h"
#include "items/ItemFolder.h"
#include "items/PropertyInfo.h"
#include "items/PropertyList.h"
#include "items/ListedNames.h"
#include "platform/win32/FileTime.h"
#include "platform/win32/Files.h"
#include "platform/win32/FindFile.h"
#include "platform/win32/Messages.h"
#include "platform/win32/WindowRegistry.h"


namespace {

constexpr UINT kWmItemUpdate = 0x464;
constexpr UINT kWmCommand = 0x111;
constexpr WPARAM kCmdRefreshView = 0x8010;
constexpr HRESULT kRowChanged = (HRESULT)0x80040E38;

constexpr char kTimeFormat[] = "%Y-%m-%d  %H:%M:%S";

// Image type codes and the keys of their names in section "ImageView".
constexpr const char* kImageTypeKeys[] = {
    "IDS_BW",     "IDS_TRUECLR", "IDS_16CLR",    "IDS_256CLR",   "IDS_16GRAY",    "IDS_256GRAY",
    "IDS_32KCLR", "IDS_64KCLR",  "IDS_32BITCLR", "IDS_48BITCLR", "IDS_16BITGRAY",
};

void ThumbLog(LPCTSTR lpszText) { WriteThumbLog("", NULL, lpszText, 0); }

// The decimal digits of n with a comma before every third digit from the
// right (1,234,567).
CString GroupDigits(long n) {
  CString strDigits;
  strDigits.Format("%ld", n);
  CString strOut;
  const int nLen = strDigits.GetLength();
  for (int i = 0; i < nLen; ++i) {
    if (i > 0 && (nLen - i) % 3 == 0 && strDigits[i - 1] != '-') strOut += ',';
    strOut += strDigits[i];
  }
  return strOut;
}

}  // namespace

// ---- Construction -----------------------------------------------------------

CItemFile::CItemFile()
    : m_lRowPosition(0),
      m_pFolder(NULL),
      m_lFileID(0),
      m_nDataType(0),
      m_lFolderID(0),
      m_CreateTime(0.0),
      m_ModifyTime(0.0),
      m_nZoomSize(0),
      m_lCurrentIndex(0),
      m_lStackIndex(0),
      m_lImageWidth(0),
      m_lImageHeight(0),
      m_lImageDPIX(0),
      m_lImageDPIY(0),
      m_lImageSize(0),
      m_nImageBitCount(0),
      m_nImageType(0),
      m_bModify(FALSE),
      m_pUpdateWnd(NULL),
      m_pThumbnail(NULL),
      m_pPropertyList(NULL),
      m_bHaveAnnotation(FALSE),
      m_bHaveWAV(FALSE),
      m_bHaveOCRResult(FALSE),
      m_pFileInfo(NULL),
      m_bDBChanged(FALSE),
      m_nUnchecked(0) {}

CItemFile::CItemFile(CItemFolder* pFolder, CADORecordsetFileInfo* pFileInfo, const CString& strPath,
                     CWnd* pUpdateWnd)
    : CItemFile() {
  m_pFolder = pFolder;
  m_pFileInfo = pFileInfo;
  m_strPath = strPath;
  m_pUpdateWnd = pUpdateWnd;
  if (pFileInfo == NULL) return;
  m_lFileID = pFileInfo->file_id;
  CopyRowFields();
  // The engine's place of the row, kept for callers that move back to it.
  try {
    m_lRowPosition = pFileInfo->GetAbsolutePosition();
  } catch (CADOException* e) {
    DumpEngineError(e);
  }
}

void CItemFile::CopyRowFields() {
  // The recordset's members hold the current row (every move loads them).
  CADORecordsetFileInfo* pFileInfo = m_pFileInfo;
  m_nDataType = pFileInfo->data_type;
  m_strFileName = pFileInfo->file_name;
  m_lFolderID = pFileInfo->folder_id;
  m_CreateTime = pFileInfo->create_time;
  m_strBackupLabel = pFileInfo->backup_label;
  m_nZoomSize = pFileInfo->zoom_size;
  m_lCurrentIndex = pFileInfo->current_index;
  m_lStackIndex = pFileInfo->stack_index;
  CopyImageData();
  m_strAudioName = pFileInfo->audio_name;
  m_nUnchecked = pFileInfo->file_unchecked;
}

void CItemFile::CopyImageData() {
  CADORecordsetFileInfo* pFileInfo = m_pFileInfo;
  m_ModifyTime = pFileInfo->modify_time;
  m_lImageWidth = pFileInfo->image_width;
  m_lImageHeight = pFileInfo->image_height;
  m_lImageDPIX = pFileInfo->image_dpix;
  m_lImageDPIY = pFileInfo->image_dpiy;
  m_lImageSize = pFileInfo->image_size;
  m_nImageBitCount = pFileInfo->image_bit_count;
  m_nImageType = pFileInfo->image_type;
}

BOOL CItemFile::ReloadImageData() { return ReloadFields(false); }

BOOL CItemFile::ReloadRow() { return ReloadFields(true); }

BOOL CItemFile::ReloadFields(bool bWholeRow) {
  if (m_pFileInfo == NULL) return FALSE;
  CSingleLock lock(&m_pFileInfo->m_cs, TRUE);
  try {
    if (!m_pFileInfo->FindFileID(m_lFileID) || m_pFileInfo->IsBOF()) return FALSE;
  } catch (CADOException* e) {
    DumpEngineError(e);
    return FALSE;
  }
  if (bWholeRow)
    CopyRowFields();
  else
    CopyImageData();
  return TRUE;
}

CItemFile::CItemFile(CItemFile* pSource) : CItemFile() {
  if (pSource == NULL) return;
  m_pFolder = pSource->m_pFolder;
  m_pFileInfo = pSource->m_pFileInfo;
  m_strPath = pSource->m_strPath;
  m_pUpdateWnd = pSource->m_pUpdateWnd;
  m_lRowPosition = pSource->m_lRowPosition;
  m_bHaveAnnotation = pSource->m_bHaveAnnotation;
  m_bHaveWAV = pSource->m_bHaveWAV;
  m_bHaveOCRResult = pSource->m_bHaveOCRResult;
}

CItemFile::~CItemFile() {
  delete m_pPropertyList;  // saves what is still unsaved
  m_pPropertyList = NULL;
  delete m_pThumbnail;
  m_pThumbnail = NULL;
}

CItemFile& CItemFile::operator=(CADORecordsetFileInfo&) { return *this; }

// ---- Plain access -------------------------------------------------------------

long CItemFile::GetLocalFolderID() { return m_pFolder ? m_pFolder->GetLocalFolderID() : -1; }
CItemFolder* CItemFile::GetFolder() { return m_pFolder; }
// The fields a setter writes are read under the lock the setters hold, so
// the thumbnail thread never copies a name (or any field) that the host's
// thread is changing at that moment.
template <class T>
T CItemFile::ReadGuarded(const T& field) {
  if (m_pFileInfo == NULL) return field;
  CSingleLock lock(&m_pFileInfo->m_cs, TRUE);
  return field;
}

CString CItemFile::GetPath() { return m_strPath; }
ImgoImage* CItemFile::GetThumbnail() { return m_pThumbnail; }
long CItemFile::GetFileID() { return m_lFileID; }
short CItemFile::GetDataType() { return ReadGuarded(m_nDataType); }
CString CItemFile::GetFileName() { return ReadGuarded(m_strFileName); }
CString CItemFile::GetFullPathFileName() { return GetPath() + "\\" + GetFileName(); }
long CItemFile::GetFolderID() { return m_lFolderID; }
COleDateTime CItemFile::GetCreateTime() { return ReadGuarded(m_CreateTime); }
COleDateTime CItemFile::GetModifyTime() { return ReadGuarded(m_ModifyTime); }
CString CItemFile::GetBackupLabel() { return ReadGuarded(m_strBackupLabel); }
short CItemFile::GetZoomSize() { return ReadGuarded(m_nZoomSize); }
long CItemFile::GetCurrentIndex() { return ReadGuarded(m_lCurrentIndex); }
long CItemFile::GetStackIndex() { return ReadGuarded(m_lStackIndex); }
long CItemFile::GetImageWidth() { return ReadGuarded(m_lImageWidth); }
long CItemFile::GetImageHeight() { return ReadGuarded(m_lImageHeight); }
long CItemFile::GetImageDPIX() { return ReadGuarded(m_lImageDPIX); }
long CItemFile::GetImageDPIY() { return ReadGuarded(m_lImageDPIY); }
long CItemFile::GetImageSize() { return ReadGuarded(m_lImageSize); }
short CItemFile::GetImageBitCount() { return ReadGuarded(m_nImageBitCount); }
short CItemFile::GetImageType() { return ReadGuarded(m_nImageType); }
CString CItemFile::GetAudieName() { return ReadGuarded(m_strAudioName); }
BOOL CItemFile::IsHaveAnnotation() { return m_bHaveAnnotation; }
BOOL CItemFile::IsHaveWAV() { return m_bHaveWAV; }
BOOL CItemFile::IsHaveOCRResult() { return m_bHaveOCRResult; }
long CItemFile::IsFileUnchecked() { return ReadGuarded(m_nUnchecked); }

// ---- Stack operations of a plain file ------------------------------------------

int CItemFile::GetStackCount() { return 0; }
CItemFile* CItemFile::GetStackNext(POSITION&) { return NULL; }
CItemFile* CItemFile::GetStackFile(int) { return NULL; }
POSITION CItemFile::GetStackHeadPositon() { return NULL; }
void CItemFile::ArrangeStrack(Arrange_stack_index) {}
void CItemFile::ArrangeStackIndex(CWordArray&) {}
void CItemFile::ChangePage(BOOL) {}
CItemFile* CItemFile::RemoveStackPage(long) { return NULL; }
void CItemFile::AddStackFileInfo(CItemFile*) {}
BOOL CItemFile::RemoveCategoryItem() { return FALSE; }

// ---- Write-through ----------------------------------------------------------------

template <class TSetColumns, class TStoreFields>
BOOL CItemFile::WriteRow(TSetColumns setColumns, TStoreFields storeFields) {
  if (m_pFileInfo == NULL) return FALSE;
  CSingleLock lock(&m_pFileInfo->m_cs, TRUE);
  BOOL bOnRow = FALSE;
  try {
    bOnRow = m_pFileInfo->FindFileID(m_lFileID) && !m_pFileInfo->IsBOF();
  } catch (CADOException* e) {
    DumpEngineError(e);
    return FALSE;
  }
  if (!bOnRow) return FALSE;
  // The fields follow the row only once the row took the values: a refused
  // write (a read-only catalogue, a row changed underneath) leaves the item
  // showing what is stored.
  try {
    m_pFileInfo->Edit();
    setColumns();
    if (!m_pFileInfo->Update()) return FALSE;
  } catch (...) {
    // No half-made change may stay pending: the next move would write it.
    m_pFileInfo->CancelUpdate();
    throw;
  }
  storeFields();
  return TRUE;
}

template <class TField, class TColumn>
BOOL CItemFile::WriteThrough(LPCTSTR lpszColumn, TField* pField, const TField& value,
                             TColumn columnValue) {
  return WriteRow([&] { m_pFileInfo->SetFieldValue(lpszColumn, columnValue); }, [&] { *pField = value; });
}

BOOL CItemFile::WriteLong(LPCTSTR lpszColumn, long* pField, long lValue) {
  return WriteThrough(lpszColumn, pField, lValue, lValue);
}

BOOL CItemFile::WriteShort(LPCTSTR lpszColumn, short* pField, short nValue) {
  return WriteThrough(lpszColumn, pField, nValue, (int)nValue);
}

BOOL CItemFile::WriteDate(LPCTSTR lpszColumn, COleDateTime* pField, const COleDateTime& dtValue) {
  return WriteThrough<COleDateTime, const COleDateTime&>(lpszColumn, pField, dtValue, dtValue);
}

BOOL CItemFile::WriteText(LPCTSTR lpszColumn, CString* pField, const CString& strValue) {
  return WriteThrough<CString, const CString&>(lpszColumn, pField, strValue, strValue);
}

void CItemFile::SetCurrentIndex(long lIndex, BOOL bNotify) {
  WriteLong("current_index", &m_lCurrentIndex, lIndex);
  if (bNotify && m_pUpdateWnd != NULL) m_pUpdateWnd->PostMessage(kWmItemUpdate, (WPARAM)lIndex, 0);
}

void CItemFile::SetStackIndex(long lStackIndex) {
  WriteLong("stack_index", &m_lStackIndex, lStackIndex);
  if (lStackIndex == -1) SetDataType(0);
}

void CItemFile::SetDataType(short nDataType) { WriteShort("data_type", &m_nDataType, nDataType); }
void CItemFile::SetZoomSize(short nZoomSize) { WriteShort("zoom_size", &m_nZoomSize, nZoomSize); }
void CItemFile::SetImageWidth(long lValue) { WriteLong("image_width", &m_lImageWidth, lValue); }
void CItemFile::SetImageHeight(long lValue) { WriteLong("image_height", &m_lImageHeight, lValue); }
void CItemFile::SetImageDPIX(long lValue) { WriteLong("image_dpix", &m_lImageDPIX, lValue); }
void CItemFile::SetImageDPIY(long lValue) { WriteLong("image_dpiy", &m_lImageDPIY, lValue); }
void CItemFile::SetImageSize(long lValue) { WriteLong("image_size", &m_lImageSize, lValue); }

void CItemFile::SetImageBitCount(int nValue) {
  WriteShort("image_bit_count", &m_nImageBitCount, (short)nValue);
}

void CItemFile::SetImageType(int nValue) { WriteShort("image_type", &m_nImageType, (short)nValue); }
void CItemFile::SetFileType(short nType) { WriteShort("image_type", &m_nImageType, nType); }

void CItemFile::SetModifyTime(const COleDateTime& dtTime) {
  WriteDate("modify_time", &m_ModifyTime, dtTime);
}

void CItemFile::SetCreateTime(const COleDateTime& dtTime) {
  WriteDate("create_time", &m_CreateTime, dtTime);
}

void CItemFile::SetCheckState(int nState, BOOL bWrite) {
  // The field takes the host's mark whether or not the row is written;
  // taken under the lock that every writer of the item's fields holds.
  {
    CSingleLock lock(m_pFileInfo ? &m_pFileInfo->m_cs : NULL, m_pFileInfo != NULL);
    m_nUnchecked = nState;
  }
  if (!bWrite) return;
  short nStored = 0;
  WriteShort("file_unchecked", &nStored, (short)nState);
}

void CItemFile::xSetFileName(const CString& strName, BOOL bWrite) {
  long lIndex = 0;
  {
    CSingleLock lock(m_pFileInfo ? &m_pFileInfo->m_cs : NULL, m_pFileInfo != NULL);
    m_strFileName = strName;
    try {
      CString strStored;
      if (bWrite) WriteText("file_name", &strStored, strName);
    } catch (...) {
      // The host is told in every case, the error then goes on.
      lIndex = GetCurrentIndex();
      lock.Unlock();
      if (m_pUpdateWnd != NULL) m_pUpdateWnd->PostMessage(kWmItemUpdate, (WPARAM)lIndex, 1);
      throw;
    }
    lIndex = GetCurrentIndex();
  }
  if (m_pUpdateWnd != NULL) m_pUpdateWnd->PostMessage(kWmItemUpdate, (WPARAM)lIndex, 1);
}

void CItemFile::SetFileName(const CString& strName) { xSetFileName(strName, TRUE); }

void CItemFile::SetBackupLabel(const CString& strLabel) {
  if (m_pFileInfo == NULL) return;
  CSingleLock lock(&m_pFileInfo->m_cs, TRUE);
  BOOL bOnRow = FALSE;
  try {
    bOnRow = m_pFileInfo->FindFileID(m_lFileID) && !m_pFileInfo->IsBOF();
  } catch (CADOException* e) {
    DumpEngineError(e);
    return;
  }
  if (!bOnRow) return;
  // Marks pile up from what the row holds, so a mark that another writer
  // added since the item was made is kept.
  CString strStored;
  m_pFileInfo->GetFieldValue("backup_label", strStored);
  CString strMark;
  strMark.Format("$$%s$$", (LPCTSTR)strLabel);
  const CString strNew = strStored + strMark;
  try {
    m_pFileInfo->Edit();
    m_pFileInfo->SetFieldValue("backup_label", strNew);
    if (m_pFileInfo->Update()) m_strBackupLabel = strNew;
  } catch (...) {
    m_pFileInfo->CancelUpdate();
    throw;
  }
}

BOOL CItemFile::DeleteFileA() {
  if (m_pFileInfo == NULL) return FALSE;
  CSingleLock lock(&m_pFileInfo->m_cs, TRUE);
  if (!m_pFileInfo->FindFileID(m_lFileID) || m_pFileInfo->IsBOF()) return FALSE;
  // An interrupted change must not leave the connection's transaction open
  // (it would hold every later write) nor the cache ahead of the table: the
  // transaction rolls back and reads the rows again unless it committed.
  // The transaction's own engine errors are reported here and answer FALSE;
  // those of Edit and Update (a read-only catalogue above all) go on to the
  // caller.
  CADOTransaction trans(*m_pFileInfo);
  try {
    trans.Begin();
  } catch (CADOException* e) {
    DumpEngineError(e);
    return FALSE;
  }
  try {
    m_pFileInfo->Edit();
    m_pFileInfo->SetFieldValue("current_index", (long)-1);
    m_pFileInfo->SetFieldValue("data_type", (int)0);
    m_pFileInfo->SetFieldValue("stack_index", (long)-1);
    if (!m_pFileInfo->Update()) return FALSE;
  } catch (...) {
    m_pFileInfo->CancelUpdate();
    throw;
  }
  try {
    trans.Commit();
  } catch (CADOException* e) {
    DumpEngineError(e);
    return FALSE;
  }
  return TRUE;
}

// ---- Side files -----------------------------------------------------------------

CString CItemFile::GetSideFileDir(LPCTSTR lpszSubDir) {
  CString strDir;
  if (m_pFolder == NULL) return strDir;
  CDBManager* pManager = m_pFolder->GetDBManager();
  if (pManager == NULL) return strDir;
  strDir = _GetPathName(pManager->m_strDBFile) + lpszSubDir;
  return strDir;
}

CString CItemFile::GetAnnotation() {
  CString strDir = GetSideFileDir("\\Work\\ANNODB");
  if (strDir.IsEmpty()) GetQDFilePath(1, strDir);
  CString strPath;
  strPath.Format("%s\\%d.ano", (LPCTSTR)strDir, (int)GetFileID());
  return strPath;
}

CString CItemFile::GetWave() {
  CString strPath;
  if (!GetAudieName().IsEmpty()) return strPath;
  const CString strDir = GetSideFileDir("\\Work\\WAVEDB");
  if (strDir.IsEmpty()) return strPath;
  strPath.Format("%s\\%d.wav", (LPCTSTR)strDir, (int)GetFileID());
  return strPath;
}

CString CItemFile::GetOcr() {
  CString strDir = GetSideFileDir("\\Work\\DATDB");
  if (strDir.IsEmpty()) GetQDFilePath(3, strDir);
  CString strPath;
  strPath.Format("%s\\%d.ifo", (LPCTSTR)strDir, (int)GetFileID());
  return strPath;
}

CString CItemFile::GetPageSideFileStem(const CString& strPath) {
  const int nDot = strPath.ReverseFind('.');
  const int nSlash = strPath.ReverseFind('\\');
  return (nDot < 0 || nDot < nSlash ? strPath : strPath.Left(nDot)) + "-";
}

CString CItemFile::GetPageSideFile(const CString& strPath, int nPage) {
  CString strOut;
  const int nDot = strPath.ReverseFind('.');
  const int nSlash = strPath.ReverseFind('\\');
  if (nDot < 0 || nDot < nSlash) {
    strOut.Format("%s%d", (LPCTSTR)GetPageSideFileStem(strPath), nPage);
  } else {
    strOut.Format("%s%d.%s", (LPCTSTR)GetPageSideFileStem(strPath), nPage, (LPCTSTR)strPath.Mid(nDot + 1));
  }
  return strOut;
}

void CItemFile::DoCopyFile(const CString& strFrom, const CString& strTo, CListedNames* pSideFiles) {
  if (strTo.IsEmpty() || strFrom.CompareNoCase(strTo) == 0) return;
  // The index only rules a file out; what it may hold the disk tells.
  auto exists = [pSideFiles](const CString& strPath) {
    return (pSideFiles == NULL || pSideFiles->MayExist(strPath)) && _IsFileExist(strPath);
  };
  if (!strFrom.IsEmpty() && exists(strFrom)) {
    // The side-file directory of a catalogue that never had one yet.
    MakeFullDirPath(_GetPathName(strTo));
    if (!::CopyFile(strFrom, strTo, FALSE)) {
      CString strLine;
      strLine.Format("CopyFile(%s, %s) failed : CItemFile::DoCopyFile()", (LPCTSTR)strFrom,
                     (LPCTSTR)strTo);
      WriteLog("", NULL, strLine, 0);
    } else if (pSideFiles != NULL) {
      pSideFiles->Made(strTo);
    }
  } else if (exists(strTo)) {
    ::DeleteFile(strTo);
  }
}

void CItemFile::CopyAnoWavOcrFile(CItemFile* pSource, CListedNames* pSideFiles) {
  if (pSource == NULL) return;
  DoCopyFile(pSource->GetWave(), GetWave(), pSideFiles);
  const CString strSourceAno = pSource->GetAnnotation();
  const CString strAno = GetAnnotation();
  DoCopyFile(strSourceAno, strAno, pSideFiles);
  // Pages beyond the first have annotations of their own; opening the file
  // to count its pages is needed only when either side may have one.
  const BOOL bPages = pSideFiles == NULL || pSideFiles->MayExistStartingWith(GetPageSideFileStem(strSourceAno)) ||
                      pSideFiles->MayExistStartingWith(GetPageSideFileStem(strAno));
  const CString strFile = GetFullPathFileName();
  if (bPages && IMGO_IsValidMultiTiffFile(strFile)) {
    const int nPages = IMGO_GetImagePageCount(strFile);
    for (int p = 1; p < nPages; ++p)
      DoCopyFile(GetPageSideFile(strSourceAno, p), GetPageSideFile(strAno, p), pSideFiles);
  }
  DoCopyFile(pSource->GetOcr(), GetOcr(), pSideFiles);
}

BOOL CItemFile::WriteCopiedColumns(CItemFile* pSource) {
  const long lDPIX = pSource->GetImageDPIX(), lDPIY = pSource->GetImageDPIY();
  const long lWidth = pSource->GetImageWidth(), lHeight = pSource->GetImageHeight();
  const short nBitCount = pSource->GetImageBitCount(), nType = pSource->GetImageType();
  const long nUnchecked = pSource->IsFileUnchecked();
  // The mark is the host's whether or not the row takes it (SetCheckState).
  {
    CSingleLock lock(m_pFileInfo ? &m_pFileInfo->m_cs : NULL, m_pFileInfo != NULL);
    m_nUnchecked = nUnchecked;
  }
  return WriteRow(
      [&] {
        m_pFileInfo->SetFieldValue("image_dpix", lDPIX);
        m_pFileInfo->SetFieldValue("image_dpiy", lDPIY);
        m_pFileInfo->SetFieldValue("image_width", lWidth);
        m_pFileInfo->SetFieldValue("image_height", lHeight);
        m_pFileInfo->SetFieldValue("image_bit_count", (int)nBitCount);
        m_pFileInfo->SetFieldValue("image_type", (int)nType);
        m_pFileInfo->SetFieldValue("file_unchecked", (int)(short)nUnchecked);
      },
      [&] {
        m_lImageDPIX = lDPIX;
        m_lImageDPIY = lDPIY;
        m_lImageWidth = lWidth;
        m_lImageHeight = lHeight;
        m_nImageBitCount = nBitCount;
        m_nImageType = nType;
      });
}

BOOL CItemFile::CopyData(CItemFile* pSource, CListedNames* pSideFiles) {
  if (pSource == NULL) return FALSE;
  BOOL bStored = TRUE;
  if (CPtrList* pList = pSource->GetPropertyList()) {
    CopyProperty(pList);
    CPropertyList* pOwn = EnsurePropertyList();
    bStored = pOwn != NULL && !pOwn->HasUnsaved();
  }
  CopyAnoWavOcrFile(pSource, pSideFiles);
  // A copy under the same path (a folder's data moved between catalogues)
  // finds its thumbnail in the cache and is never rendered again, so the
  // colour depth and image kind come with the rest or are lost.
  if (typeid(*this) == typeid(CItemFile)) {
    // One write instead of one per column; the variants' setters do more.
    WriteCopiedColumns(pSource);
    return bStored;
  }
  SetImageDPIX(pSource->GetImageDPIX());
  SetImageDPIY(pSource->GetImageDPIY());
  SetImageWidth(pSource->GetImageWidth());
  SetImageHeight(pSource->GetImageHeight());
  SetImageBitCount(pSource->GetImageBitCount());
  SetImageType(pSource->GetImageType());
  SetCheckState((int)pSource->IsFileUnchecked(), TRUE);
  return bStored;
}

// ---- Thumbnail and side-file flags ---------------------------------------------

void CItemFile::SetThumbnail(ImgoImage* pImage, BOOL bUpdateUI) {
  ThumbLog("Begin: CItemFile::SetThumbnail()");
  m_pThumbnail = pImage;
  if (_IsFileExist(GetAnnotation())) {
    ThumbLog("_IsFileExist(GetAnnotation()): CItemFile::SetThumbnail()");
    m_bHaveAnnotation = TRUE;
  }
  const CString strWave = GetWave();
  if (!strWave.IsEmpty() && _IsFileExist(strWave)) {
    ThumbLog("_IsFileExist(GetWave()): CItemFile::SetThumbnail()");
    m_bHaveWAV = TRUE;
  }
  if (_IsFileExist(GetOcr())) {
    ThumbLog("_IsFileExist(GetOcr()): CItemFile::SetThumbnail()");
    m_bHaveOCRResult = TRUE;
  }
  if (m_pUpdateWnd != NULL && bUpdateUI) {
    const long lIndex = GetCurrentIndex();
    CString strLine;
    strLine.Format("m_pUpdateWnd && bUpdateUI Index=%d. : CItemFile::SetThumbnail()", (int)lIndex);
    ThumbLog(strLine);
    m_pUpdateWnd->PostMessage(kWmItemUpdate, (WPARAM)lIndex, 1);
  }
  ThumbLog("End: CItemFile::SetThumbnail()\r\n");
}

void CItemFile::SetHaveAnnotation(BOOL bHave) {
  m_bHaveAnnotation = bHave;
  m_bDBChanged = TRUE;
  SetChangedState();
}

void CItemFile::SetHaveWAV(BOOL bHave) {
  m_bHaveWAV = bHave;
  m_bDBChanged = TRUE;
  SetChangedState();
}

void CItemFile::SetHaveOCRResult(BOOL bHave) {
  m_bHaveOCRResult = bHave;
  m_bDBChanged = TRUE;
  SetChangedState();
}

void CItemFile::SetChangedState() {
  if (m_pFolder == NULL) return;
  CDBManager* pOwn = m_pFolder->GetDBManager();
  CDBManager* pDefault = GetDefaultDBManager();
  if (pOwn == NULL || pDefault == NULL || pOwn == pDefault) return;
  const CString strPath = GetPath();
  if (!pDefault->IsFolderCatalogueChanged(strPath)) pDefault->StoreFolderCatalogueTime(strPath, FALSE);
}

// ---- Properties and categories -------------------------------------------------

CPropertyList* CItemFile::EnsurePropertyList() {
  if (m_pPropertyList != NULL) return m_pPropertyList;
  // Without a row of its own (a stack object, an item made empty) the list
  // would take every file's values: file id 0 selects by folder id 0.
  if (m_pFolder == NULL || GetFileID() <= 0) return NULL;
  CDBManager* pManager = m_pFolder->GetDBManager();
  if (pManager == NULL || !pManager->IsUsable()) return NULL;
  m_pPropertyList = new CPropertyList(pManager, GetFileID(), 0);
  return m_pPropertyList;
}

CPtrList* CItemFile::GetPropertyList() {
  CPropertyList* pList = EnsurePropertyList();
  return pList ? pList->GetList() : NULL;
}

CPropertyInfo* CItemFile::GetPropertyInfo(long lKeywordID) {
  CPropertyList* pList = EnsurePropertyList();
  return pList ? pList->FindOrAdd(lKeywordID) : NULL;
}

void CItemFile::UpdateProperty(BOOL bReload) {
  if (m_pPropertyList != NULL) m_pPropertyList->SaveOrReload(bReload);
  if (!bReload) m_bDBChanged = TRUE;
}

void CItemFile::CopyProperty(CPtrList* pList) {
  CPropertyList* pOwn = EnsurePropertyList();
  if (pOwn == NULL || pList == NULL) return;
  pOwn->CopyFrom(pList);
  pOwn->SaveOrReload(FALSE);
}

BOOL CItemFile::SetCategoryType(long lCategoryID) {
  // An item without a row of its own would make a membership of file 0.
  if (m_pFolder == NULL || GetFileID() <= 0 || m_pFolder->GetDBManager() == NULL) return FALSE;
  // The id is one of the categories' catalogue; the membership goes there,
  // under that catalogue's row of the file, whichever catalogue serves the
  // file's folder: the category folder reads it nowhere else.
  CDBManager* pCategories = CategoryCatalogue();
  if (pCategories == NULL) return FALSE;
  return AddFileToCategoryOf(pCategories, lCategoryID, this);
}

BOOL CItemFile::RemoveCategoryType(long lCategoryID) {
  if (m_pFolder == NULL || m_pFolder->GetDBManager() == NULL) return FALSE;
  CDBManager* pCategories = CategoryCatalogue();
  if (pCategories == NULL) return FALSE;
  // A file the categories' catalogue does not know is a member of nothing.
  const long lFileID = CategoryFileID(pCategories, MembershipFileOf(this), FALSE);
  if (lFileID <= 0) return TRUE;
  // The recordset's answer: FALSE on a read-only catalogue or an engine
  // error, where the membership is still there.
  return pCategories->m_pCategoryInfo->RemoveFileFromCategory(lFileID, lCategoryID);
}

CString CItemFile::GetCategoryType() {
  // Read where the memberships are written: the categories' catalogue,
  // under its row of the file.
  CDBManager* pCategories = CategoryCatalogue();
  if (pCategories == NULL) return CString();
  try {
    const long lFileID = CategoryFileID(pCategories, MembershipFileOf(this), FALSE);
    if (lFileID <= 0) return CString();
    return pCategories->GetCategoryNames(lFileID);
  } catch (CException* e) {
    e->ReportError();
    e->Delete();
    return CString();
  }
}

// ---- Stacking two items of one place --------------------------------------------

void CItemFile::AddFileInfo(CItemFile* pOther) {
  if (m_pFolder == NULL || pOther == NULL) return;
  CString strKey;
  strKey.Format("%d", (int)GetCurrentIndex());
  CObject* pFound = NULL;
  if (!m_pFolder->m_mapItemFile.Lookup(strKey, pFound) || pFound == NULL) return;
  CItemFile* pEntry = (CItemFile*)pFound;
  if (pEntry == pOther) return;
  if (pEntry->GetDataType() == 1) {
    pEntry->AddFileInfo(pOther);
    return;
  }
  // The stack is made of the entry that holds the place, so the entry is
  // never dropped from the folder (when this item is the entry, as the
  // folder calls it, that is this item).
  CItemFileStack* pStack = new CItemFileStack(pEntry);
  pStack->AddFileInfo(pEntry);
  pStack->AddFileInfo(pOther);
  m_pFolder->m_mapItemFile.SetAt(strKey, pStack);
}

// ---- Display texts ----------------------------------------------------------------

CString CItemFile::GetCreateTimeEx() {
  if (m_strCreateTime.IsEmpty()) m_strCreateTime = GetCreateTime().Format(kTimeFormat);
  return m_strCreateTime;
}

CString CItemFile::GetModifyTimeEx() {
  if (m_strModifyTime.IsEmpty()) m_strModifyTime = GetModifyTime().Format(kTimeFormat);
  return m_strModifyTime;
}

CString CItemFile::GetImageSizeEx() {
  if (!m_strImageSize.IsEmpty()) return m_strImageSize;
  long s = GetImageSize();
  if (s > 0) {
    const char* pszUnit = " bytes";
    if (s > 1024) {
      s /= 1024;
      pszUnit = " KB";
    }
    m_strImageSize = GroupDigits(s) + pszUnit;
  } else if (s == 0) {
    m_strImageSize = "0 byte";
  }
  return m_strImageSize;
}

CString CItemFile::GetImageTypeInfo(short nType) {
  if (nType < 0 || nType >= (short)(sizeof(kImageTypeKeys) / sizeof(kImageTypeKeys[0])))
    return CString();
  return LoadStringFromFile("ImageView", kImageTypeKeys[nType], "");
}

CString CItemFile::GetImageInfoEx() {
  if (!m_strImageInfo.IsEmpty()) return m_strImageInfo;
  CString strFull;
  strFull.Format("%s\\%s", (LPCTSTR)GetPath(), (LPCTSTR)GetFileName());
  const int nClass = IsSupportFormat(strFull);
  if ((nClass == 2 || nClass == 4) && GetThumbnail() != NULL && GetImageDPIX() > 0 &&
      GetImageDPIY() > 0 && GetImageWidth() > 0 && GetImageHeight() > 0) {
    // Dots per metre to rounded dots per inch, in 64 bits so that no stored
    // resolution overflows.
    const long long nDpiX = ((long long)GetImageDPIX() * 254 + 5000) / 10000;
    const long long nDpiY = ((long long)GetImageDPIY() * 254 + 5000) / 10000;
    m_strImageInfo.Format("%d x %d pix, %d x %d dpi,%s", (int)GetImageWidth(),
                          (int)GetImageHeight(), (int)nDpiX, (int)nDpiY,
                          (LPCTSTR)GetImageTypeInfo(GetImageType()));
  }
  return m_strImageInfo;
}

// ---- Engine errors ----------------------------------------------------------------

void CItemFile::DumpEngineError(CADOException* e) {
  _com_error error((HRESULT)e->GetErrorCode(), e->GetSource(), e->GetDescription());
  e->Delete();
  dump_com_error(error);
}

void CItemFile::dump_com_error(_com_error& e) {
  CString strText = "Query = ";
  if (m_pFileInfo != NULL) strText += m_pFileInfo->GetQuery();
  strText += "\n";
  const TCHAR* pszMessage = e.ErrorMessage();
  CString strBlock;
  strBlock.Format("CADORecordset Error\n\tCode = %08lx\n\tCode meaning = %s\n\tSource = %s\n\t"
                  "Description = %s\n",
                  (unsigned long)(DWORD)e.Error(), pszMessage ? pszMessage : "",
                  (LPCTSTR)e.Source(), (LPCTSTR)e.Description());
  strText += strBlock;
  // Not shown to the user; kept in the product log so the failure is not
  // silent.
  WriteLog("", NULL, strText, 0);
  if (e.Error() == kRowChanged && m_pUpdateWnd != NULL) {
    CWnd* pParent = CWnd::FromHandle(::GetParent(m_pUpdateWnd->GetSafeHwnd()));
    if (pParent != NULL) pParent->PostMessage(kWmCommand, kCmdRefreshView, 0);
  }
}
