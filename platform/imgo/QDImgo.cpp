// The IMGO_ functions (platform/imgo/QDImgo.h): Windows paths in, host files
// read through the codecs, images converted and reduced, files written.
// Each function catches allocation failure itself, so none of them throws;
// the functions that read a file say why when its size was the cause.
#include "platform/imgo/QDImgo.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "platform/qdcommon/QDCommon.h"
#include "platform/imgo/ImgoCodecs.h"
#include "platform/imgo/ImgoImageAccess.h"
#include "platform/imgo/ImgoLimits.h"
#include "platform/imgo/ImgoPixels.h"
#include "platform/imgo/ImgoReducer.h"
#include "platform/imgo/ImgoSource.h"
#include "platform/win32/LastError.h"
#include "platform/win32/PathMap.h"
#include "platform/win32/Profile.h"
#include "platform/win32/RegularFile.h"

using namespace qd::imgo;

namespace {

// The product's JPEG quality when the settings do not name one.
constexpr int kProductDefaultQuality = 50;

bool OpenFile(LPCSTR lpszPath, ImgoFileSource& file) {
  if (!lpszPath || !*lpszPath) return false;
  std::string host;
  if (!qd::win32::ToHostPath(lpszPath, host)) return false;
  return file.Open(host);
}

// Writes all bytes to the host file, replacing it; a file that could not
// be written completely is removed again.
bool WriteFile(LPCSTR lpszPath, const std::vector<uint8_t>& data) {
  if (!lpszPath || !*lpszPath) return false;
  std::string host;
  if (!qd::win32::ToHostPath(lpszPath, host)) return false;
  // Only ever a regular file: a FIFO named like the output would wait for a
  // reader for ever.
  const int fd = qd::win32::OpenRegularFile(host, O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t r = ::write(fd, data.data() + done, data.size() - done);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    done += (size_t)r;
  }
  const bool closed = ::close(fd) == 0;
  if (done != data.size() || !closed) {
    ::unlink(host.c_str());
    return false;
  }
  return true;
}

// After a failed read of lpszPath: when the file's declared size was the
// cause (recorded by the decoders since the read began) or memory ran out,
// one line in the product log names the file and the cause, and the
// thread's last error becomes ERROR_NOT_ENOUGH_MEMORY. Other failures (a
// missing or damaged file) leave the last error as the platform set it.
void ReportFailure(LPCSTR lpszPath, bool bOutOfMemory) {
  char line[QD_MAX_PATH + 256];
  SizeRefusal r;
  const char* path = lpszPath ? lpszPath : "";
  if (LastSizeRefusal(r)) {
    if (r.nWidth > IMGO_MAX_SIDE || r.nHeight > IMGO_MAX_SIDE) {
      std::snprintf(line, sizeof(line), "%s: %lld x %lld pixels, a side above %d pixels; not read", path,
                    (long long)r.nWidth, (long long)r.nHeight, IMGO_MAX_SIDE);
    } else {
      std::snprintf(line, sizeof(line),
                    "%s: %lld x %lld pixels, above the pixel limit of %llu (QDDB_MAX_PIXELS); not read", path,
                    (long long)r.nWidth, (long long)r.nHeight, (unsigned long long)r.nLimit);
    }
  } else if (bOutOfMemory) {
    std::snprintf(line, sizeof(line), "%s: not enough memory to read it", path);
  } else {
    return;
  }
  WriteLog("IMGO", nullptr, line, ERROR_NOT_ENOUGH_MEMORY);
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
}

// "JPEG Quality" of section "Compression" in the settings file of kind 3.
int JpegQualityFromSettings() {
  char ini[QD_MAX_PATH] = "";
  if (!GetQDINIFileName(3, ini) || !*ini) return kProductDefaultQuality;
  char value[64] = "";
  GetPrivateProfileString("Compression", "JPEG Quality", "", value, sizeof(value), ini);
  if (!*value) return kProductDefaultQuality;
  char* end = nullptr;
  errno = 0;
  const long q = std::strtol(value, &end, 10);
  // 0 asks for the library's own default; so does a text that is no number.
  if (end == value || errno == ERANGE || q <= 0) return IMGO_DEFAULT_JPEG_QUALITY;
  return q > 100 ? 100 : (int)q;
}

// The type a reduction of `type` is made in: greys and direct colour keep
// theirs, other palettes (and 16-bit colour) become 8-bit greys or 24-bit
// colour, so that averages have levels to land on.
int ReductionType(const ImgoImage& image) {
  const int type = image.GetImageType();
  if (type == IT_TRUECLR || type == IT_32BITCLR) return type;
  if (type == IT_256GRAY && IsGreyRamp(image.GetColorTable(), 256)) return type;
  if (ColorCountOfType(type) && IsGreyPalette(image.GetColorTable(), image.GetColorCount()))
    return IT_256GRAY;
  return IT_TRUECLR;
}

}  // namespace

BOOL IMGO_OpenImage2IMGO(LPCSTR lpszPath, ImgoImage* poImage, int /*nFlags*/, int nPage) {
  if (!poImage) return FALSE;
  ClearSizeRefusal();
  try {
    poImage->Destroy();
    ImgoFileSource file;
    if (!OpenFile(lpszPath, file)) return FALSE;
    if (DecodeImage(file, nPage, *poImage)) return TRUE;
    ReportFailure(lpszPath, false);
    return FALSE;
  } catch (const std::bad_alloc&) {
    poImage->Destroy();
    ReportFailure(lpszPath, true);
    return FALSE;
  }
}

BOOL IMGO_AttachJpeg(ImgoImage* poImage, const void* pData, size_t nBytes) {
  if (!poImage) return FALSE;
  ClearSizeRefusal();
  try {
    poImage->Destroy();
    if (!pData || nBytes == 0) return FALSE;
    const BYTE* p = static_cast<const BYTE*>(pData);
    ImgoMemorySource source(pData, nBytes);
    // The file's codes are read through now (no pixel is made), so that a
    // damaged or cut file fails here, as a decode would, rather than at the
    // first read of its pixels.
    ImgoInfo info;
    if (SniffFormat(source) == ImgoFormat::Jpeg && CheckJpeg(source, info) &&
        ImgoImageAccess::AttachJpeg(*poImage, std::vector<uint8_t>(p, p + nBytes), info))
      return TRUE;
    return DecodeImage(source, 0, *poImage) ? TRUE : FALSE;
  } catch (const std::bad_alloc&) {
    poImage->Destroy();
    return FALSE;
  }
}

BOOL IMGO_FioGetThumbnail(ImgoImage* poImage, LPCSTR lpszPath, int nWidth, int nHeight) {
  if (!poImage) return FALSE;
  ClearSizeRefusal();
  try {
    poImage->Destroy();
    if (nWidth < 1 || nHeight < 1) return FALSE;
    ImgoFileSource file;
    if (!OpenFile(lpszPath, file)) return FALSE;
    if (DecodeThumbnail(file, nWidth, nHeight, *poImage)) return TRUE;
    ReportFailure(lpszPath, false);
    return FALSE;
  } catch (const std::bad_alloc&) {
    poImage->Destroy();
    ReportFailure(lpszPath, true);
    return FALSE;
  }
}

BOOL IMGO_SAVEIMGO(ImgoImage* poImage, int nFileType, int /*nFlags*/, LPCSTR lpszPath,
                   int /*nReserved*/) {
  if (!poImage || poImage->IsEmpty()) return FALSE;
  try {
    std::vector<uint8_t> data;
    bool ok = false;
    switch (nFileType) {
      case IMGO_FT_JPEG: ok = EncodeJpeg(*poImage, JpegQualityFromSettings(), data); break;
      case IMGO_FT_BMP: ok = EncodeBmp(*poImage, data); break;
      default: return FALSE;
    }
    return ok && WriteFile(lpszPath, data) ? TRUE : FALSE;
  } catch (const std::bad_alloc&) {
    return FALSE;
  }
}

BOOL IMGO_ConvertImage(ImgoImage* poImage, int nType) {
  if (!poImage || poImage->IsEmpty()) return FALSE;
  if (nType != IT_TRUECLR && nType != IT_256GRAY && nType != IT_32BITCLR) return FALSE;
  if (poImage->GetImageType() == nType &&
      (nType != IT_256GRAY || IsGreyRamp(poImage->GetColorTable(), 256)))
    return TRUE;
  try {
    const int w = poImage->GetImageWidth(), h = poImage->GetImageHeight();
    ImgoImage made;
    if (!made.CreateImage(poImage->GetBI(), w, h, nType)) return FALSE;
    if (nType == IT_256GRAY) StandardPalette(IT_256GRAY, made.GetColorTable());
    std::vector<uint8_t> bgr((size_t)w * 3);
    for (int y = 0; y < h; ++y) {
      if (nType == IT_256GRAY) {
        ExpandRowGrey(*poImage, y, made.GetScanLine(y));
      } else {
        ExpandRowBGR(*poImage, y, bgr.data());
        StoreRowBGR(made, y, bgr.data(), nullptr);
      }
    }
    made.SetSourceInfo(poImage->GetSourceWidth(), poImage->GetSourceHeight(),
                       poImage->GetSourceType());
    ImgoImageAccess::Swap(*poImage, made);
    return TRUE;
  } catch (const std::bad_alloc&) {
    return FALSE;
  }
}

BOOL IMGO_RescaleFromIMGO2IMGO(ImgoImage* poSource, ImgoImage* poTarget, int* pnWidth,
                               int* pnHeight) {
  if (!poTarget) return FALSE;
  if (!poSource || poSource == poTarget || poSource->IsEmpty() || !pnWidth || !pnHeight ||
      *pnWidth < 1 || *pnHeight < 1) {
    if (poSource != poTarget) poTarget->Destroy();
    return FALSE;
  }
  try {
    const int sw = poSource->GetImageWidth(), sh = poSource->GetImageHeight();
    int w = 0, h = 0;
    FitToBox(sw, sh, *pnWidth, *pnHeight, w, h);
    if (w == sw && h == sh) {
      if (!poTarget->CopyObject(poSource)) return FALSE;
    } else {
      if (!poTarget->CreateImage(poSource->GetBI(), w, h, ReductionType(*poSource)) ||
          !poTarget->RescaleImage(poSource)) {
        poTarget->Destroy();
        return FALSE;
      }
      poTarget->SetSourceInfo(poSource->GetSourceWidth(), poSource->GetSourceHeight(),
                              poSource->GetSourceType());
    }
    *pnWidth = w;
    *pnHeight = h;
    return TRUE;
  } catch (const std::bad_alloc&) {
    poTarget->Destroy();
    return FALSE;
  }
}

BOOL IMGO_IsValidMultiTiffFile(LPCSTR lpszPath) {
  ClearSizeRefusal();
  try {
    ImgoFileSource file;
    return OpenFile(lpszPath, file) && IsReadableTiff(file) ? TRUE : FALSE;
  } catch (const std::bad_alloc&) {
    ReportFailure(lpszPath, true);
    return FALSE;
  }
}

int IMGO_GetImagePageCount(LPCSTR lpszPath) {
  ClearSizeRefusal();
  try {
    ImgoFileSource file;
    if (!OpenFile(lpszPath, file)) return 0;
    const int pages = CountPages(file);
    if (pages == 0) ReportFailure(lpszPath, false);
    return pages;
  } catch (const std::bad_alloc&) {
    ReportFailure(lpszPath, true);
    return 0;
  }
}

BOOL IMGO_ReadImageInfo(LPCSTR lpszPath, IMGO_IMAGEINFO* pInfo) {
  if (!pInfo) return FALSE;
  try {
    ImgoFileSource file;
    ImgoInfo info;
    if (!OpenFile(lpszPath, file) || !ReadInfo(file, info)) return FALSE;
    *pInfo = IMGO_IMAGEINFO{info.w, info.h, (long)info.dpmX, (long)info.dpmY, info.srcType};
    return TRUE;
  } catch (const std::bad_alloc&) {
    return FALSE;
  }
}

BOOL IMGO_EncodePNG(ImgoImage* poImage, const std::vector<ImgoPngText>& texts, std::vector<uint8_t>& out) {
  out.clear();
  if (!poImage || poImage->IsEmpty()) return FALSE;
  try {
    std::vector<PngText> chunks;
    chunks.reserve(texts.size());
    for (const ImgoPngText& t : texts) chunks.push_back(PngText{t.strKey, t.strText});
    return EncodePng(*poImage, chunks, out) ? TRUE : FALSE;
  } catch (const std::bad_alloc&) {
    out.clear();
    return FALSE;
  }
}

BOOL IMGO_EncodeJPEG(ImgoImage* poImage, int nQuality, std::vector<uint8_t>& out) {
  out.clear();
  if (!poImage || poImage->IsEmpty()) return FALSE;
  try {
    if (EncodeJpeg(*poImage, nQuality, out)) return TRUE;
  } catch (const std::bad_alloc&) {
  }
  out.clear();
  return FALSE;
}

BOOL IMGO_DecodePNG(const void* pData, size_t nBytes, int nMaxSide, size_t nMaxTextBytes, ImgoImage* poImage,
                    std::vector<ImgoPngText>* pTexts) {
  if (!poImage) return FALSE;
  if (pTexts) pTexts->clear();
  try {
    poImage->Destroy();
    if (!pData || nBytes < 8 || nMaxSide < 1 || !pTexts) return FALSE;
    ImgoMemorySource source(pData, nBytes);
    if (SniffFormat(source) != ImgoFormat::Png) return FALSE;
    std::vector<PngText> texts;
    if (!DecodePngWithText(source, nMaxSide, nMaxTextBytes, *poImage, texts)) {
      poImage->Destroy();
      return FALSE;
    }
    for (PngText& t : texts) pTexts->push_back(ImgoPngText{std::move(t.key), std::move(t.text)});
    return TRUE;
  } catch (const std::bad_alloc&) {
    poImage->Destroy();
    if (pTexts) pTexts->clear();
    return FALSE;
  }
}
