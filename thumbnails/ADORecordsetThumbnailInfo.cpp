// CADORecordsetThumbnailInfo: ThumbnailInfo rows of the thumbnail cache. The
// file is in four parts: the statements and scratch names, the overrides of
// the wrapper's virtual operations, the cache operations (with the upgrade
// of an old cache's key), and the JPEG encoding with its settings dance.
#include "thumbnails/ADORecordsetThumbnailInfo.h"

#include <atomic>
#include <mutex>

#include "platform/qdcommon/QDCommon.h"
#include "platform/imgo/QDImgo.h"
#include "foundation/TableSupport.h"
#include "platform/mfc/File.h"
#include "platform/win32/Files.h"
#include "platform/win32/Process.h"
#include "platform/win32/Profile.h"
#include "foundation/db/UniqueKeys.h"
#include "items/ItemFolderDisk.h"

namespace {

constexpr char kThumbnailInfoTable[] = "[ThumbnailInfo]";
// The name goes in quoted, each single quote doubled (QuoteFilterText).
constexpr char kFilterNameAndFolder[] = "[file_name] = %s AND [folder_id] = %d";

constexpr char kColThumbnailID[] = "thumbnail_id";
constexpr char kColFileName[] = "file_name";
constexpr char kColFolderID[] = "folder_id";
constexpr char kColModifyData[] = "modify_data";
constexpr char kColThumbnailData[] = "thumbnail_data";

constexpr char kSectionCompression[] = "Compression";
constexpr char kKeyJpegQuality[] = "JPEG Quality";
constexpr int kDefaultJpegQuality = 50;
constexpr int kSettingsKindCompression = 3;

// Held while the quality key holds the encoder's "0": the key's value before
// and after a save must be the one a user set, whichever worker encodes.
std::mutex g_mutexJpegQuality;

// The platform's temporary directory with its trailing backslash (buffer of
// 260 characters, as the system asks for it); empty when there is none.
CString TempDirectory() {
  char szTemp[MAX_PATH] = {0};
  const DWORD nLength = GetTempPath(MAX_PATH, szTemp);
  if (nLength == 0 || nLength >= MAX_PATH) return CString();
  CString strDir(szTemp);
  if (strDir.Right(1) != "\\") strDir += "\\";
  return strDir;
}

// "<stem>-<pid>-<n>.jpg": the system's fixed "1.jpg" (the load's "2.jpg"
// is no longer needed: rows are read from memory), made
// distinct per recordset (and per process, since two hosts of one user share
// the temporary directory).
CString ScratchName(const CString& strDir, const char* pszStem, unsigned nInstance) {
  CString strName;
  strName.Format("%s%s-%lu-%u.jpg", (LPCTSTR)strDir, pszStem, (unsigned long)GetCurrentProcessId(),
                 nInstance);
  return strName;
}

std::atomic<unsigned> g_nInstances{0};

// The whole file's bytes; empty when it cannot be opened or read or is empty.
std::vector<BYTE> ReadWholeFile(const CString& strPath) {
  std::vector<BYTE> bytes;
  CFile file;
  if (!file.Open(strPath, CFile::modeRead | CFile::shareDenyNone)) return bytes;
  try {
    const ULONGLONG nLength = file.GetLength();
    if (nLength > 0 && nLength < 0x7fffffffu) {
      bytes.resize((size_t)nLength);
      if (file.Read(bytes.data(), (UINT)nLength) != (UINT)nLength) bytes.clear();
    }
  } catch (CException* e) {
    e->Delete();
    bytes.clear();
  }
  file.Close();
  return bytes;
}

}  // namespace

// ---------------------------------------------------------------------------
// Overrides

CADORecordsetThumbnailInfo::CADORecordsetThumbnailInfo(CADODataBase* pAdoDatabase)
    : CADORecordset(pAdoDatabase),
      thumbnail_id(0),
      folder_id(0),
      thumbnail_data(nullptr),
      modify_data(0.0) {
  const unsigned nInstance = ++g_nInstances;
  const CString strTemp = TempDirectory();
  m_strScratchSave = ScratchName(strTemp, "1", nInstance);
}

CADORecordsetThumbnailInfo::~CADORecordsetThumbnailInfo() { DropDecodedImage(); }

void CADORecordsetThumbnailInfo::DropDecodedImage() {
  if (m_pDecoded != nullptr && thumbnail_data == m_pDecoded) thumbnail_data = nullptr;
  delete m_pDecoded;
  m_pDecoded = nullptr;
}

BOOL CADORecordsetThumbnailInfo::ExchangeFields(BOOL bLoad) {
  if (bLoad) {
    qdtab::Load32(*this, kColThumbnailID, thumbnail_id);
    GetFieldValue(kColFileName, file_name);
    qdtab::Load32(*this, kColFolderID, folder_id);
    GetFieldValue(kColModifyData, modify_data);
    DropDecodedImage();
    thumbnail_data = nullptr;
    if (!m_bDecodeImages) return TRUE;
    const long nSize = GetFieldActualSize(kColThumbnailData);
    if (nSize <= 1) return TRUE;
    std::vector<BYTE> bytes((size_t)nSize);
    if (!GetChunk(kColThumbnailData, bytes.data(), nSize)) return TRUE;
    // The image keeps the JPEG and decodes it when its pixels are first
    // read: a folder's thumbnails cost their compressed size until shown.
    ImgoImage* pImage = new ImgoImage;
    if (IMGO_AttachJpeg(pImage, bytes.data(), bytes.size())) {
      m_pDecoded = pImage;
      thumbnail_data = pImage;
    } else {
      delete pImage;
    }
    return TRUE;
  }
  SetFieldValue(kColFileName, file_name);
  qdtab::Store32(*this, kColFolderID, folder_id);
  SetFieldValue(kColModifyData, modify_data);
  AppendImage(thumbnail_data);
  return Update();
}

void CADORecordsetThumbnailInfo::ResetFields() {
  DropDecodedImage();
  thumbnail_id = 0;
  folder_id = 0;
  file_name.Empty();
  thumbnail_data = nullptr;
}

CString CADORecordsetThumbnailInfo::GetDefaultSQL() { return kThumbnailInfoTable; }

// ---------------------------------------------------------------------------
// The cache

BOOL CADORecordsetThumbnailInfo::SelectRow(const CString& strFileName, long lFolderID, const CString& strFolder) {
  if (!IsOpen()) Open();
  CString strFilter;
  strFilter.Format(kFilterNameAndFolder, (LPCTSTR)QuoteFilterText(strFileName), (int)lFolderID);
  // The filter matches names ignoring case; the rows it shows are looked
  // at without their pictures, and only the one chosen is decoded.
  long nPos = -1;
  {
    const BOOL bDecode = m_bDecodeImages;
    m_bDecodeImages = FALSE;
    struct Restore {
      BOOL& b;
      BOOL v;
      ~Restore() { b = v; }
    } restore{m_bDecodeImages, bDecode};
    // A filter that matches nothing leaves the members of the row that was
    // current before; only a visible row is a match.
    SetFilter(strFilter);
    if (GetRecordCount() <= 0 || IsEOF() || IsBOF()) return FALSE;
    long nFolded = -1;
    for (MoveFirst(); !IsEOF(); MoveNext()) {
      if (file_name == strFileName) {
        nPos = GetAbsolutePosition();
        break;
      }
      if (nFolded < 0 && (strFolder.IsEmpty() || !CItemFolderDisk::AreCaseTwins(strFolder, strFileName, file_name)))
        nFolded = GetAbsolutePosition();
    }
    if (nPos < 0) nPos = nFolded;
  }
  if (nPos < 0 || !SetAbsolutePosition(nPos)) return FALSE;
  ExchangeFields(TRUE);
  return TRUE;
}

ImgoImage* CADORecordsetThumbnailInfo::FindThumbnail(const CString& strFileName, long lFolderID,
                                                     COleDateTime& dtModify, const CString& strFolder) {
  if (!SelectRow(strFileName, lFolderID, strFolder)) return nullptr;
  dtModify = modify_data;
  // Handed over: from here on the caller owns the image.
  ImgoImage* pImage = thumbnail_data;
  if (pImage == m_pDecoded) m_pDecoded = nullptr;
  thumbnail_data = nullptr;
  return pImage;
}

void CADORecordsetThumbnailInfo::SaveThumbnail(const CString& strFileName, long lFolderID,
                                               ImgoImage* pImage, const COleDateTime& dtModify) {
  if (pImage == nullptr) return;
  // The JPEG is made once, outside the write lock.
  const std::vector<BYTE> jpeg = EncodeJpeg(pImage, m_strScratchSave);
  CADOTransaction trans(*this);
  trans.Begin();
  // This recordset's rows were read when the worker started; another
  // worker (another process, or a connection of this one) may have stored
  // the file's thumbnail since. The unique key makes the engine say so
  // (a second row for the key, or a row changed since it was read); then
  // the rows are read again, inside the write lock, and the row is written
  // once more: it cannot change meanwhile.
  for (int nTry = 0;; ++nTry) {
    try {
      WriteRow(strFileName, lFolderID, jpeg, dtModify);
      break;
    } catch (CADOException* e) {
      const HRESULT hr = (HRESULT)e->GetErrorCode();
      if (nTry > 0 || (hr != qd::db::kErrIntegrity && hr != qd::db::kErrRowChanged)) {
        trans.Rollback();
        throw;
      }
      e->Delete();
      Requery();
    }
  }
  trans.Commit();
}

void CADORecordsetThumbnailInfo::WriteRow(const CString& strFileName, long lFolderID, const std::vector<BYTE>& jpeg,
                                          const COleDateTime& dtModify) {
  BOOL bFound = FALSE;
  m_bDecodeImages = FALSE;
  try {
    // The key compares the name exactly: a row of the name in other letter
    // case is another file's (a case twin) or a file renamed since.
    bFound = SelectRow(strFileName, lFolderID, CString()) && file_name == strFileName;
  } catch (...) {
    m_bDecodeImages = TRUE;
    throw;
  }
  m_bDecodeImages = TRUE;

  try {
    if (!bFound) {
      AddNew();
      file_name = strFileName;
      folder_id = lFolderID;
      modify_data = dtModify;
      SetFieldValue(kColFileName, file_name);
      qdtab::Store32(*this, kColFolderID, folder_id);
      SetFieldValue(kColModifyData, modify_data);
    } else {
      Edit();
      SetFieldValue(kColModifyData, dtModify);
    }
    AppendChunk(kColThumbnailData, const_cast<BYTE*>(jpeg.data()), (UINT)jpeg.size());
    Update();
    modify_data = dtModify;
  } catch (...) {
    // No half-made row may stay pending for the next move to write.
    CancelUpdate();
    thumbnail_data = nullptr;
    throw;
  }
  thumbnail_data = nullptr;
}

void CADORecordsetThumbnailInfo::AppendImage(ImgoImage* pImage) {
  std::vector<BYTE> jpeg = EncodeJpeg(pImage, m_strScratchSave);
  AppendChunk(kColThumbnailData, jpeg.data(), (UINT)jpeg.size());
}

void CADORecordsetThumbnailInfo::UpgradeKeys(const CString& strFile) {
  const qd::db::KeyUpgrade result = qd::db::UpgradeUniqueKeys(strFile, qd::db::KeySchema::ThumbnailCache);
  if (result.eResult == qd::db::KeyUpgrade::Present) return;
  CString strLine;
  if (result.eResult == qd::db::KeyUpgrade::Added)
    strLine.Format("Unique key added to %s, %d duplicate thumbnails merged : CADORecordsetThumbnailInfo::UpgradeKeys()",
                   (LPCTSTR)strFile, result.nMergedRows);
  else
    strLine.Format("Unique key not added to %s (%s) : CADORecordsetThumbnailInfo::UpgradeKeys()", (LPCTSTR)strFile,
                   result.strError.c_str());
  WriteLog("", 0, strLine, 0);
}

// ---------------------------------------------------------------------------
// JPEG encoding

std::vector<BYTE> CADORecordsetThumbnailInfo::EncodeJpeg(ImgoImage* pImage, const CString& strScratch) {
  std::vector<BYTE> jpeg;
  if (pImage != nullptr && !strScratch.IsEmpty()) {
    char szIni[QD_MAX_PATH] = {0};
    const BOOL bHaveIni = GetQDINIFileNameEx(kSettingsKindCompression, szIni, sizeof(szIni));
    std::lock_guard<std::mutex> lock(g_mutexJpegQuality);
    CString strQuality;
    if (bHaveIni) {
      strQuality.Format("%d", (int)GetPrivateProfileInt(kSectionCompression, kKeyJpegQuality,
                                                        kDefaultJpegQuality, szIni));
      WritePrivateProfileString(kSectionCompression, kKeyJpegQuality, "0", szIni);
    }
    const BOOL bSaved = IMGO_SAVEIMGO(pImage, IMGO_FT_JPEG, 15, strScratch, 0);
    if (bHaveIni) WritePrivateProfileString(kSectionCompression, kKeyJpegQuality, strQuality, szIni);
    if (bSaved) jpeg = ReadWholeFile(strScratch);
    DeleteFile(strScratch);
  }
  if (jpeg.empty()) jpeg.assign(1, 0);
  return jpeg;
}
