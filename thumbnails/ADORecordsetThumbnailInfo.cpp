// CADORecordsetThumbnailInfo: ThumbnailInfo rows of the thumbnail cache. The
// file is in four parts: the statements and names, the overrides of
// the wrapper's virtual operations, the cache operations (with the upgrade
// of an old cache's key), and the JPEG encoding with its quality key.
#include "thumbnails/ADORecordsetThumbnailInfo.h"

#include <cstring>
#include <mutex>

#include "platform/qdcommon/QDCommon.h"
#include "platform/imgo/QDImgo.h"
#include "foundation/TableSupport.h"
#include "platform/win32/Files.h"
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

// Held while a save sees to the quality key, so that two workers of this
// process do not both find it absent and write it.
std::mutex g_mutexJpegQuality;

}  // namespace

// ---------------------------------------------------------------------------
// Overrides

CADORecordsetThumbnailInfo::CADORecordsetThumbnailInfo(CADODataBase* pAdoDatabase)
    : CADORecordset(pAdoDatabase),
      thumbnail_id(0),
      folder_id(0),
      thumbnail_data(nullptr),
      modify_data(0.0) {}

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
  const std::vector<BYTE> jpeg = EncodeJpeg(pImage);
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
  std::vector<BYTE> jpeg = EncodeJpeg(pImage);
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

std::vector<BYTE> CADORecordsetThumbnailInfo::EncodeJpeg(ImgoImage* pImage) {
  std::vector<BYTE> jpeg;
  if (pImage != nullptr) {
    SeeToQualityKey();
    // The quality "0" stands for: the imaging library's own.
    if (!IMGO_EncodeJPEG(pImage, IMGO_DEFAULT_JPEG_QUALITY, jpeg)) jpeg.clear();
  }
  if (jpeg.empty()) jpeg.assign(1, 0);
  return jpeg;
}

void CADORecordsetThumbnailInfo::SeeToQualityKey() {
  // The thumbnails were made by writing "0" into the user's key around the
  // save and the old value back after it. A process that ended between the
  // two writes, or two processes saving at once (one reads the other's
  // "0" and writes it back last), left the user's quality at 0 for good;
  // and each save rewrote and synced the settings file twice. The JPEG is
  // now made at the quality "0" stands for, and the key is left as the user
  // has it; only an absent key is written, with the default a save has
  // always left there.
  char szIni[QD_MAX_PATH] = {0};
  if (!GetQDINIFileNameEx(kSettingsKindCompression, szIni, sizeof(szIni))) return;
  std::lock_guard<std::mutex> lock(g_mutexJpegQuality);
  constexpr char kAbsent[] = "\x01" "absent";
  char szValue[32] = {0};
  GetPrivateProfileString(kSectionCompression, kKeyJpegQuality, kAbsent, szValue, sizeof(szValue), szIni);
  if (strcmp(szValue, kAbsent) != 0) return;
  CString strDefault;
  strDefault.Format("%d", kDefaultJpegQuality);
  WritePrivateProfileString(kSectionCompression, kKeyJpegQuality, strDefault, szIni);
}
