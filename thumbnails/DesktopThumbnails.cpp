// The desktop's shared thumbnail cache (see DesktopThumbnails.h). Parts:
// settings and names; reading and judging entries; writing entries and
// failure records; where the cache applies; the worker's road through it.
#include "thumbnails/DesktopThumbnails.h"

#include <glib.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "catalogue/DBManager.h"
#include "items/ItemFile.h"
#include "items/ItemFolder.h"
#include "platform/base/CaseFold.h"
#include "platform/imgo/QDImgo.h"
#include "platform/mfc/Exception.h"
#include "platform/qdcommon/QDCommon.h"
#include "platform/win32/EnvSettings.h"
#include "platform/win32/LastError.h"
#include "platform/win32/NetShare.h"
#include "platform/win32/PathMap.h"
#include "platform/win32/PrivateFiles.h"
#include "thumbnails/RenderAhead.h"
#include "thumbnails/RenderByFormat.h"
#include "thumbnails/ThumThreadWnd.h"

namespace {

constexpr char kSource[] = "CDesktopThumbnails";
constexpr char kSetting[] = "QDDB_DESKTOP_THUMBNAILS";
// No entry of 256 x 256 pixels with its tags needs more; a file beyond
// this is no entry, whatever it holds.
constexpr size_t kMaxEntryBytes = 2u << 20;
// Texts of one entry together (the URI of a path of 4096 bytes encoded is
// three times that); a compressed text that inflates beyond is a bomb.
constexpr size_t kMaxTextBytes = 64u << 10;
// The largest entry size the standard names (xx-large): an entry up to it
// is decoded, so that one too large for its directory is told apart from
// a damaged one; anything larger counts as damaged.
constexpr int kLargestKnownSide = 1024;

void Log(const void* pWnd, const CString& strLine) { WriteThumbLog(kSource, pWnd, strLine, 0); }

// The cause of a Windows error code, with the file, as the class library
// words it ("Disk full while accessing /x.").
CString CauseText(DWORD dwCode, const std::string& strFile) {
  CFileException e(CFileException::OsErrorToException((LONG)dwCode), (LONG)dwCode, strFile.c_str());
  char szText[1024] = {0};
  e.GetErrorMessage(szText, sizeof szText);
  return CString(szText);
}

// A failure to write the desktop's cache costs the desktop, not QDDB: it
// goes to the thumbnail log each time and to the product log once.
void LogWriteFailure(const void* pWnd, const std::string& strFile, DWORD dwCode) {
  static std::atomic<bool> s_bLogged{false};
  CString strLine;
  strLine.Format("desktop thumbnail not written: %s", (LPCTSTR)CauseText(dwCode, strFile));
  Log(pWnd, strLine);
  if (!s_bLogged.exchange(true)) WriteLog(kSource, NULL, strLine, dwCode);
}

// The size the imaging library's reduction makes of w x h in a box (as
// IMGO_FioGetThumbnail and IMGO_RescaleFromIMGO2IMGO round): one side
// equals the box, the other is rounded to the nearest pixel and at least 1;
// a size inside the box is kept.
void FitIntoBox(int w, int h, int boxW, int boxH, int& outW, int& outH) {
  if (w <= boxW && h <= boxH) {
    outW = w;
    outH = h;
    return;
  }
  if ((int64_t)w * boxH >= (int64_t)h * boxW) {
    outW = boxW;
    outH = (int)(((int64_t)h * boxW * 2 + w) / ((int64_t)w * 2));
  } else {
    outH = boxH;
    outW = (int)(((int64_t)w * boxH * 2 + h) / ((int64_t)h * 2));
  }
  outW = std::max(outW, 1);
  outH = std::max(outH, 1);
}

bool ParseDecimal(const std::string& strText, int64_t& nValue) {
  const char* first = strText.data();
  const char* last = first + strText.size();
  const auto result = std::from_chars(first, last, nValue);
  return !strText.empty() && result.ec == std::errc() && result.ptr == last;
}

const std::string* FindText(const std::vector<ImgoPngText>& texts, const char* pszKey) {
  for (const ImgoPngText& t : texts)
    if (t.strKey == pszKey) return &t.strText;
  return nullptr;
}

std::string EntryDirectory(const char* pszName) { return CDesktopThumbnails::CacheRoot() + "/" + pszName; }

std::string ParentOf(const std::string& strPath) {
  const size_t slash = strPath.rfind('/');
  return slash == 0 ? std::string("/") : strPath.substr(0, slash);
}

// The tags of an entry of `file`.
std::vector<ImgoPngText> TagsOf(const DesktopFile& file, long lWidth, long lHeight) {
  std::vector<ImgoPngText> tags = {
      {"Thumb::URI", std::string(file.strUri)},
      {"Thumb::MTime", std::to_string(file.nMTime)},
      {"Thumb::Size", std::to_string(file.nSize)},
  };
  if (lWidth > 0 && lHeight > 0) {
    tags.push_back({"Thumb::Image::Width", std::to_string(lWidth)});
    tags.push_back({"Thumb::Image::Height", std::to_string(lHeight)});
  }
  tags.push_back({"Software", CDesktopThumbnails::kSoftware});
  return tags;
}

// Encodes and places one entry; logs a failure with its cause and file.
BOOL WriteEntry(const std::string& strPath, ImgoImage* pImage, const std::vector<ImgoPngText>& tags,
                const void* pLogWnd) {
  std::vector<uint8_t> bytes;
  if (!IMGO_EncodePNG(pImage, tags, bytes)) {
    Log(pLogWnd, CString("desktop thumbnail not encoded: ") + strPath.c_str());
    return FALSE;
  }
  if (!qd::win32::CreatePrivateDirectory(ParentOf(strPath))) {
    LogWriteFailure(pLogWnd, ParentOf(strPath), GetLastError());
    return FALSE;
  }
  if (!qd::win32::ReplacePrivateFile(strPath, bytes.data(), bytes.size())) {
    LogWriteFailure(pLogWnd, strPath, GetLastError());
    return FALSE;
  }
  return TRUE;
}

// The render fitted into a square of nSide, or a copy when it fits.
BOOL FitCopy(ImgoImage* pRender, int nSide, ImgoImage& out) {
  int w = nSide, h = nSide;
  return IMGO_RescaleFromIMGO2IMGO(pRender, &out, &w, &h);
}

bool IsGreyType(int nType) {
  return nType == IT_BW || nType == IT_16GRAY || nType == IT_256GRAY || nType == IT_16BITGRAY;
}

// True when a w x h entry shows a srcW x srcH file in its proportions (to
// the rounding of one pixel): not a picture of something else, nor turned
// by a quarter (a desktop that applied the camera's orientation, which
// this system's renders do not).
bool SameProportions(int w, int h, int srcW, int srcH) {
  int fitW = 0, fitH = 0;
  const int nSide = std::max(w, h);
  FitIntoBox(srcW, srcH, nSide, nSide, fitW, fitH);
  return std::abs(fitW - w) <= 1 && std::abs(fitH - h) <= 1;
}

// Windows path text for prefix comparisons: backslashes, no trailing one.
std::string WinForm(const char* psz) {
  std::string s = psz != nullptr ? psz : "";
  std::replace(s.begin(), s.end(), '/', '\\');
  while (s.size() > 3 && s.back() == '\\') s.pop_back();
  return s;
}

bool IsBelow(const std::string& strPath, const std::string& strDir) {
  if (strDir.empty() || strPath.size() < strDir.size()) return false;
  if (!qd::EqualFolded(std::string_view(strPath).substr(0, strDir.size()), strDir)) return false;
  return strPath.size() == strDir.size() || strDir.back() == '\\' || strPath[strDir.size()] == '\\';
}

// The share of this machine's share table whose directory holds the path,
// or empty.
std::string ShareHolding(const std::string& strWinPath) {
  LPBYTE pBuffer = NULL;
  DWORD nRead = 0, nTotal = 0, nResume = 0;
  std::string strShare;
  if (NetShareEnum(NULL, 2, &pBuffer, MAX_PREFERRED_LENGTH, &nRead, &nTotal, &nResume) != NERR_Success ||
      pBuffer == NULL) {
    if (pBuffer != NULL) NetApiBufferFree(pBuffer);
    return strShare;
  }
  const SHARE_INFO_2* pShares = reinterpret_cast<const SHARE_INFO_2*>(pBuffer);
  for (DWORD i = 0; i < nRead && strShare.empty(); ++i) {
    if (pShares[i].shi2_path != NULL && IsBelow(strWinPath, WinForm(pShares[i].shi2_path)))
      strShare = pShares[i].shi2_netname != NULL ? pShares[i].shi2_netname : "";
  }
  NetApiBufferFree(pBuffer);
  return strShare;
}

}  // namespace

// ---------------------------------------------------------------------------
// Settings and names

DesktopThumbnailSettings CDesktopThumbnails::GetSettings() {
  DesktopThumbnailSettings settings;
  const std::optional<std::string> value = qd::win32::GetEnvSetting(kSetting);
  if (!value) return settings;
  const std::string strValue = qd::FoldCase(*value);
  if (strValue == "0" || strValue == "off" || strValue == "no" || strValue == "false") {
    settings.bRead = settings.bWrite = FALSE;
  } else if (strValue == "read") {
    settings.bWrite = FALSE;
  } else if (strValue == "write") {
    settings.bRead = FALSE;
  }
  return settings;
}

CString CDesktopThumbnails::FileUri(const std::string& strHostPath) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  uri.reserve(7 + strHostPath.size() * 3);
  for (unsigned char c : strHostPath) {
    const bool bKept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       std::strchr("-_.!~*'()/&=:@+$,", c) != nullptr;
    if (bKept && c != 0) {
      uri += (char)c;
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return CString(uri.c_str());
}

CString CDesktopThumbnails::EntryName(const CString& strUri) {
  gchar* pszMd5 = g_compute_checksum_for_string(G_CHECKSUM_MD5, strUri, (gssize)strUri.GetLength());
  CString strName = CString(pszMd5 != NULL ? pszMd5 : "") + ".png";
  g_free(pszMd5);
  return strName;
}

std::string CDesktopThumbnails::CacheRoot() {
  const std::string strCache = qd::win32::UserCacheDirectory();
  return strCache.empty() ? std::string() : strCache + "/thumbnails";
}

BOOL CDesktopThumbnails::DescribeFile(LPCTSTR lpszPath, DesktopFile& file) {
  if (lpszPath == NULL || *lpszPath == '\0') return FALSE;
  std::string strHost;
  if (!qd::win32::ToHostPath(lpszPath, strHost) || strHost.empty() || strHost[0] != '/') return FALSE;
  qd::win32::HostFileStatus status;
  if (!qd::win32::GetHostFileStatus(strHost, status) || !status.bRegular) return FALSE;
  file.strHost = strHost;
  file.strUri = FileUri(strHost);
  file.strEntry = EntryName(file.strUri);
  file.nMTime = status.nModified;
  file.nSize = status.nSize;
  return TRUE;
}

std::string CDesktopThumbnails::NormalPath(const DesktopFile& file) {
  return EntryDirectory("normal") + "/" + (LPCTSTR)file.strEntry;
}
std::string CDesktopThumbnails::LargePath(const DesktopFile& file) {
  return EntryDirectory("large") + "/" + (LPCTSTR)file.strEntry;
}
std::string CDesktopThumbnails::FailPath(const DesktopFile& file) {
  return EntryDirectory("fail") + "/" + kProgramDir + "/" + (LPCTSTR)file.strEntry;
}

// ---------------------------------------------------------------------------
// Reading and judging entries

const char* CDesktopThumbnails::EntryText(DesktopEntry result) {
  switch (result) {
    case DesktopEntry::kValid: return "valid";
    case DesktopEntry::kMissing: return "missing";
    case DesktopEntry::kLink: return "a symbolic link, not followed";
    case DesktopEntry::kNotRegular: return "not a regular file";
    case DesktopEntry::kOtherOwner: return "owned by another user";
    case DesktopEntry::kTooLarge: return "too large a file for an entry";
    case DesktopEntry::kUnreadable: return "unreadable";
    case DesktopEntry::kDamaged: return "no PNG, a damaged one, or a decompression bomb";
    case DesktopEntry::kWrongSize: return "larger than its directory allows";
    case DesktopEntry::kOtherUri: return "of another file (Thumb::URI)";
    case DesktopEntry::kStale: return "stale (Thumb::MTime)";
    case DesktopEntry::kOtherSize: return "stale (Thumb::Size)";
  }
  return "unreadable";
}

DesktopEntry CDesktopThumbnails::ReadEntry(const std::string& strEntryPath, const DesktopFile& file, int nMaxSide,
                                           ImgoImage& image) {
  using qd::win32::PrivateRead;
  image.Destroy();
  std::vector<uint8_t> bytes;
  switch (qd::win32::ReadPrivateFile(strEntryPath, kMaxEntryBytes, bytes)) {
    case PrivateRead::kRead: break;
    case PrivateRead::kMissing: return DesktopEntry::kMissing;
    case PrivateRead::kLink: return DesktopEntry::kLink;
    case PrivateRead::kNotRegular: return DesktopEntry::kNotRegular;
    case PrivateRead::kOtherOwner: return DesktopEntry::kOtherOwner;
    case PrivateRead::kTooLarge: return DesktopEntry::kTooLarge;
    case PrivateRead::kUnreadable: return DesktopEntry::kUnreadable;
  }
  ImgoImage decoded;
  std::vector<ImgoPngText> texts;
  if (!IMGO_DecodePNG(bytes.data(), bytes.size(), kLargestKnownSide, kMaxTextBytes, &decoded, &texts))
    return DesktopEntry::kDamaged;
  if (std::max(decoded.GetImageWidth(), decoded.GetImageHeight()) > nMaxSide) return DesktopEntry::kWrongSize;
  const std::string* pUri = FindText(texts, "Thumb::URI");
  if (pUri == nullptr || *pUri != (LPCTSTR)file.strUri) return DesktopEntry::kOtherUri;
  const std::string* pMTime = FindText(texts, "Thumb::MTime");
  int64_t nValue = 0;
  if (pMTime == nullptr || !ParseDecimal(*pMTime, nValue) || nValue != file.nMTime) return DesktopEntry::kStale;
  if (const std::string* pSize = FindText(texts, "Thumb::Size"); pSize != nullptr) {
    if (!ParseDecimal(*pSize, nValue) || nValue < 0 || (uint64_t)nValue != file.nSize) return DesktopEntry::kOtherSize;
  }
  if (decoded.GetImageType() != IT_TRUECLR && !IMGO_ConvertImage(&decoded, IT_TRUECLR)) return DesktopEntry::kDamaged;
  image = std::move(decoded);
  return DesktopEntry::kValid;
}

ImgoImage* CDesktopThumbnails::FindEntry(const DesktopFile& file, int nNeeded, BOOL* pbNormal, BOOL* pbLarge,
                                         const void* pLogWnd) {
  if (pbNormal != NULL) *pbNormal = FALSE;
  if (pbLarge != NULL) *pbLarge = FALSE;
  if (CacheRoot().empty()) return NULL;
  const struct {
    std::string strPath;
    int nSide;
    BOOL* pbValid;
  } dirs[] = {{LargePath(file), kLargeSize, pbLarge}, {NormalPath(file), kNormalSize, pbNormal}};
  for (const auto& dir : dirs) {
    auto pImage = std::make_unique<ImgoImage>();
    const DesktopEntry result = ReadEntry(dir.strPath, file, dir.nSide, *pImage);
    if (result == DesktopEntry::kMissing) continue;
    if (result != DesktopEntry::kValid) {
      CString strLine;
      strLine.Format("desktop thumbnail %s ignored: %s", dir.strPath.c_str(), EntryText(result));
      Log(pLogWnd, strLine);
      continue;
    }
    if (dir.pbValid != NULL) *dir.pbValid = TRUE;
    if (std::max(pImage->GetImageWidth(), pImage->GetImageHeight()) >= nNeeded) return pImage.release();
  }
  return NULL;
}

// ---------------------------------------------------------------------------
// Writing entries and failure records

BOOL CDesktopThumbnails::StoreEntries(const DesktopFile& file, ImgoImage* pRender, long lWidth, long lHeight,
                                      BOOL bNormalCurrent, BOOL bLargeCurrent, const void* pLogWnd) {
  if (pRender == NULL || pRender->IsEmpty() || CacheRoot().empty()) return FALSE;
  const std::vector<ImgoPngText> tags = TagsOf(file, lWidth, lHeight);
  BOOL bDone = TRUE;
  if (!bNormalCurrent) {
    ImgoImage normal;
    bDone = FitCopy(pRender, kNormalSize, normal) && WriteEntry(NormalPath(file), &normal, tags, pLogWnd);
  }
  if (!bLargeCurrent && std::max(pRender->GetImageWidth(), pRender->GetImageHeight()) >= kLargeSize) {
    ImgoImage large;
    bDone = FitCopy(pRender, kLargeSize, large) && WriteEntry(LargePath(file), &large, tags, pLogWnd) && bDone;
  }
  return bDone;
}

BOOL CDesktopThumbnails::HasFailure(const DesktopFile& file) {
  if (CacheRoot().empty()) return FALSE;
  ImgoImage record;
  return ReadEntry(FailPath(file), file, kLargeSize, record) == DesktopEntry::kValid;
}

BOOL CDesktopThumbnails::StoreFailure(const DesktopFile& file, const void* pLogWnd) {
  if (CacheRoot().empty()) return FALSE;
  // The record is a picture of nothing: one white pixel carrying the tags.
  ImgoImage dot;
  if (!dot.CreateImage(nullptr, 1, 1, IT_TRUECLR)) return FALSE;
  std::memset(dot.GetScanLine(0), 0xFF, 3);
  return WriteEntry(FailPath(file), &dot, TagsOf(file, 0, 0), pLogWnd);
}

void CDesktopThumbnails::RemoveFailure(const DesktopFile& file) {
  if (!CacheRoot().empty()) qd::win32::RemoveHostFile(FailPath(file));
}

// ---------------------------------------------------------------------------
// Where the cache applies

BOOL CDesktopThumbnails::AppliesTo(CItemFile* pItemFile, LPCTSTR lpszPath, const DesktopFile& file,
                                   CString& strWhy) {
  const std::string strRoot = CacheRoot();
  if (strRoot.empty()) {
    strWhy = "no cache directory (neither XDG_CACHE_HOME nor HOME)";
    return FALSE;
  }
  if (file.strHost.compare(0, strRoot.size() + 1, strRoot + "/") == 0) {
    strWhy = "the file lies inside the desktop's thumbnail cache";
    return FALSE;
  }
  const std::string strWin = WinForm(lpszPath);
  if (strWin.compare(0, 2, "\\\\") == 0) {
    strWhy = "the file lies on a network share";
    return FALSE;
  }
  CItemFolder* pFolder = pItemFile != NULL ? pItemFile->GetFolder() : NULL;
  CDBManager* pManager = pFolder != NULL ? pFolder->GetDBManager() : NULL;
  if (pManager != NULL && pManager->m_bReadOnly) {
    strWhy = "the catalogue is read-only";
    return FALSE;
  }
  if (qd::win32::IsOnReadOnlyFileSystem(file.strHost)) {
    strWhy = "the file lies on read-only media";
    return FALSE;
  }
  if (const std::string strShare = ShareHolding(strWin); !strShare.empty()) {
    strWhy.Format("the file lies in the shared folder %s", strShare.c_str());
    return FALSE;
  }
  return TRUE;
}

BOOL CDesktopThumbnails::MayWriteFor(const DesktopFile& file) {
  return qd::win32::CanListHostDirectory(ParentOf(file.strHost));
}

// ---------------------------------------------------------------------------
// The worker's road

ImgoImage* RenderWithDesktopCache(CThumThreadWnd& wnd, CItemFile* pItemFile, LPCTSTR lpszPath, long& lWidth,
                                  long& lHeight, long& lDPIX, long& lDPIY, short& nBitCount, short& nImageType,
                                  BOOL bStoreLater) {
  auto render = [&]() { return wnd.OpenImage(lpszPath, lWidth, lHeight, lDPIX, lDPIY, nBitCount, nImageType); };
  const DesktopThumbnailSettings settings = CDesktopThumbnails::GetSettings();
  if (!settings.bRead && !settings.bWrite) return render();
  const int nClass = lpszPath != NULL ? IsSupportFormat(_GetNoPathName(lpszPath)) : 0;
  const bool bImage = nClass == 2 || nClass == 4;
  if (!bImage && nClass != 5) return render();
  DesktopFile file;
  if (!CDesktopThumbnails::DescribeFile(lpszPath, file)) return render();
  CString strWhy;
  if (!CDesktopThumbnails::AppliesTo(pItemFile, lpszPath, file, strWhy)) {
    Log(&wnd, CString("desktop thumbnails not used for ") + lpszPath + ": " + strWhy);
    return render();
  }
  // The host's own thumbnail comes first, as it does for a render, and is
  // nobody's entry.
  if (HostOffersThumbnail(wnd, lpszPath)) return render();

  IMGO_IMAGEINFO info = {0, 0, 0, 0, IT_UNKNOWN};
  const bool bInfo = bImage && IMGO_ReadImageInfo(lpszPath, &info) && info.lWidth > 0 && info.lHeight > 0;
  BOOL bNormalCurrent = FALSE, bLargeCurrent = FALSE;
  // An image whose header cannot be read apart (BMP, GIF, ...) has no
  // entry taken: only its render gives its columns.
  if (settings.bRead && (bInfo || !bImage)) {
    // The size a render would have: the file's own fitted into the box,
    // or the box's longer side for a document whose pages are unknown.
    int nFitW = QD_THUMB_RENDER_WIDTH, nFitH = QD_THUMB_RENDER_HEIGHT;
    if (bInfo) FitIntoBox((int)info.lWidth, (int)info.lHeight, QD_THUMB_RENDER_WIDTH, QD_THUMB_RENDER_HEIGHT, nFitW, nFitH);
    std::unique_ptr<ImgoImage> pEntry(
        CDesktopThumbnails::FindEntry(file, std::max(nFitW, nFitH), &bNormalCurrent, &bLargeCurrent, &wnd));
    if (pEntry && bInfo &&
        !SameProportions(pEntry->GetImageWidth(), pEntry->GetImageHeight(), (int)info.lWidth, (int)info.lHeight)) {
      Log(&wnd, CString("desktop thumbnail ignored: not in the proportions of ") + lpszPath);
      pEntry.reset();
    }
    if (pEntry) {
      auto pThumb = std::make_unique<ImgoImage>();
      BOOL bMade = FALSE;
      if (bInfo) {
        bMade = pEntry->GetImageWidth() == nFitW && pEntry->GetImageHeight() == nFitH
                    ? pThumb->CopyObject(pEntry.get())
                    : pThumb->CreateImage(NULL, nFitW, nFitH, IT_TRUECLR) && pThumb->RescaleImage(pEntry.get());
        // The imaging library's thumbnail of a grey file is grey.
        if (bMade && nClass == 2 && IsGreyType(info.nType)) bMade = IMGO_ConvertImage(pThumb.get(), IT_256GRAY);
      } else {
        int nBoxW = QD_THUMB_RENDER_WIDTH, nBoxH = QD_THUMB_RENDER_HEIGHT;
        bMade = IMGO_RescaleFromIMGO2IMGO(pEntry.get(), pThumb.get(), &nBoxW, &nBoxH);
      }
      if (bMade) {
        if (bInfo) {
          lWidth = info.lWidth;
          lHeight = info.lHeight;
          lDPIX = info.lDpmX;
          lDPIY = info.lDpmY;
          nImageType = (short)info.nType;
          nBitCount = CThumThreadWnd::BitCountOfType(info.nType);
          pThumb->SetDpm((UINT)info.lDpmX, (UINT)info.lDpmY);
          pThumb->SetSourceInfo((int)info.lWidth, (int)info.lHeight, info.nType);
        }
        Log(&wnd, CString("desktop thumbnail used for ") + lpszPath);
        return pThumb.release();
      }
    }
  }
  if (settings.bRead && bImage && CDesktopThumbnails::HasFailure(file)) {
    Log(&wnd, CString("not rendered: failed before and unchanged since (desktop fail record): ") + lpszPath);
    return NULL;
  }

  ImgoImage* pThumbnail = render();
  if (!settings.bWrite || !CDesktopThumbnails::MayWriteFor(file)) return pThumbnail;
  if (pThumbnail != NULL) {
    const long lFileWidth = bInfo ? info.lWidth : lWidth, lFileHeight = bInfo ? info.lHeight : lHeight;
    const void* pLogWnd = &wnd;
    auto store = [file, lFileWidth, lFileHeight, bNormalCurrent, bLargeCurrent, bImage, pLogWnd](ImgoImage* pRender) {
      CDesktopThumbnails::StoreEntries(file, pRender, lFileWidth, lFileHeight, bNormalCurrent, bLargeCurrent, pLogWnd);
      if (bImage) CDesktopThumbnails::RemoveFailure(file);
    };
    // The entries are the desktop's, and nothing of the pass reads them:
    // with a pool a helper encodes and writes them from a copy of the
    // render, while the worker goes on (the pass's end waits for them).
    auto pCopy = bStoreLater && wnd.m_pRenderAhead != NULL ? std::make_shared<ImgoImage>() : nullptr;
    if (pCopy && pCopy->CopyObject(pThumbnail))
      wnd.m_pRenderAhead->Post([store, pCopy]() { store(pCopy.get()); });
    else
      store(pThumbnail);
  } else if (bImage) {
    // Only the imaging library's failures are the file's own: a PDF fails
    // also while another component holds the renderer, or under load.
    CDesktopThumbnails::StoreFailure(file, &wnd);
  }
  return pThumbnail;
}
