// ImgoImage: one packed device-independent bitmap in one block (header,
// colour table or masks, bottom-up rows). First the accessors, then
// creation and copying, then Attach (which brings any packed bitmap to this
// class's form), then RescaleImage. An image may also hold its pixels as
// the JPEG they came from (Pending) until they are first read.
#include "platform/imgo/Imgo.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/imgo/ImgoCodecs.h"
#include "platform/imgo/ImgoDib.h"
#include "platform/imgo/ImgoImageAccess.h"
#include "platform/imgo/ImgoLimits.h"
#include "platform/imgo/ImgoPixels.h"
#include "platform/imgo/ImgoReducer.h"
#include "platform/imgo/ImgoSource.h"
#include "platform/win32/GlobalMemory.h"

using namespace qd::imgo;

namespace {

// The three colour masks of a 5-6-5 bitmap, stored after the header.
const DWORD k565Masks[3] = {0xF800u, 0x07E0u, 0x001Fu};

size_t TableBytesOf(int type) {
  if (type == IT_64KCLR) return sizeof(k565Masks);
  return (size_t)ColorCountOfType(type) * sizeof(RGBQUAD);
}

}  // namespace

// The compressed form: the JPEG's bytes and what its header said, plus
// what callers set on the image before its pixels were read. Everything
// but `read` and `bytes` is fixed while other threads may read the image
// (a change is not concurrent with reads); `bytes` and the image's pixel
// members are written under `mutex` only, before `read` is set.
struct ImgoImage::Pending {
  std::vector<uint8_t> bytes;
  ImgoFacts facts;
  std::mutex mutex;
  std::atomic<bool> read{false};

  Pending* CopyUnread() const {
    auto* p = new Pending;
    p->bytes = bytes;
    p->facts = facts;
    return p;
  }
};

bool ImgoImageAccess::AttachJpeg(ImgoImage& self, std::vector<uint8_t>&& bytes, const ImgoInfo& info) {
  self.Destroy();
  if (info.w < 1 || info.h < 1 || !SizeAllowed(info.w, info.h) || bytes.empty()) return false;
  auto* p = new ImgoImage::Pending;
  p->bytes = std::move(bytes);
  ImgoFacts& f = p->facts;
  f.nWidth = info.w;
  f.nHeight = info.h;
  // A whole JPEG decode gives greys for a grey file, 24-bit colour for the
  // rest (CMYK included); the source type says what the file held.
  f.nType = info.srcType == IT_256GRAY ? IT_256GRAY : IT_TRUECLR;
  f.nDpmX = std::min<uint32_t>(info.dpmX, 0x7FFFFFFFu);
  f.nDpmY = std::min<uint32_t>(info.dpmY, 0x7FFFFFFFu);
  f.nSourceWidth = info.w;
  f.nSourceHeight = info.h;
  f.nSourceType = info.srcType;
  self.m_pPending = p;
  return true;
}

const ImgoImage::Pending* ImgoImage::Unread() const {
  return m_pPending != nullptr && !m_pPending->read.load(std::memory_order_acquire) ? m_pPending : nullptr;
}

void ImgoImage::Materialize() const {
  Pending* p = m_pPending;
  if (p == nullptr || p->read.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> lock(p->mutex);
  if (p->read.load(std::memory_order_relaxed)) return;
  ImgoImage made;
  try {
    ImgoMemorySource source(p->bytes.data(), p->bytes.size());
    // The pixels must be those the header promised, or the image would
    // change under a caller who already asked its size.
    const ImgoFacts& f = p->facts;
    if (DecodeImage(source, 0, made) && made.GetImageWidth() == f.nWidth && made.GetImageHeight() == f.nHeight &&
        made.GetImageType() == f.nType) {
      made.SetDpm(f.nDpmX, f.nDpmY);
      made.SetSourceInfo(f.nSourceWidth, f.nSourceHeight, f.nSourceType);
    } else {
      made.Destroy();
    }
  } catch (const std::bad_alloc&) {
    made.Destroy();
  }
  // Only the pixel members move: the compressed form stays this image's
  // (its `read` flag tells other readers the pixels are there).
  // (m_pPending itself is not written: readers on other threads read it.)
  ImgoImageAccess::SwapPixels(const_cast<ImgoImage&>(*this), made);
  std::vector<uint8_t>().swap(p->bytes);
  p->read.store(true, std::memory_order_release);
}

void ImgoImageAccess::Swap(ImgoImage& a, ImgoImage& b) {
  std::swap(a.m_pPending, b.m_pPending);
  SwapPixels(a, b);
}

void ImgoImageAccess::SwapPixels(ImgoImage& a, ImgoImage& b) {
  std::swap(a.m_pDib, b.m_pDib);
  std::swap(a.m_nDibSize, b.m_nDibSize);
  std::swap(a.m_nBitsOffset, b.m_nBitsOffset);
  std::swap(a.m_nType, b.m_nType);
  std::swap(a.m_nSourceWidth, b.m_nSourceWidth);
  std::swap(a.m_nSourceHeight, b.m_nSourceHeight);
  std::swap(a.m_nSourceType, b.m_nSourceType);
}

ImgoImage::ImgoImage() = default;

ImgoImage::~ImgoImage() { Destroy(); }

ImgoImage::ImgoImage(ImgoImage&& other) noexcept { ImgoImageAccess::Swap(*this, other); }

ImgoImage& ImgoImage::operator=(ImgoImage&& other) noexcept {
  if (this != &other) {
    Destroy();
    ImgoImageAccess::Swap(*this, other);
  }
  return *this;
}

void ImgoImage::Destroy() {
  delete m_pPending;
  m_pPending = nullptr;
  std::free(m_pDib);
  m_pDib = nullptr;
  m_nDibSize = 0;
  m_nBitsOffset = 0;
  m_nType = IT_UNKNOWN;
  m_nSourceWidth = 0;
  m_nSourceHeight = 0;
  m_nSourceType = IT_UNKNOWN;
}

// ---- Accessors ----------------------------------------------------------------

// What the header of a compressed image said answers without decoding.

ImgoFacts ImgoImageAccess::FactsOf(const ImgoImage& image) {
  if (const ImgoImage::Pending* p = image.Unread()) return p->facts;
  ImgoFacts f;
  if (image.m_pDib == nullptr) return f;
  const auto* h = reinterpret_cast<const BITMAPINFOHEADER*>(image.m_pDib);
  f.nWidth = (int)h->biWidth;
  f.nHeight = (int)h->biHeight;
  f.nType = image.m_nType;
  f.nDpmX = (UINT)h->biXPelsPerMeter;
  f.nDpmY = (UINT)h->biYPelsPerMeter;
  f.nSourceWidth = image.m_nSourceWidth;
  f.nSourceHeight = image.m_nSourceHeight;
  f.nSourceType = image.m_nSourceType;
  return f;
}

BOOL ImgoImage::IsEmpty() const { return Unread() ? FALSE : m_pDib == nullptr; }

int ImgoImage::GetImageWidth() const { return ImgoImageAccess::FactsOf(*this).nWidth; }

int ImgoImage::GetImageHeight() const { return ImgoImageAccess::FactsOf(*this).nHeight; }

UINT ImgoImage::GetDpmX() const { return ImgoImageAccess::FactsOf(*this).nDpmX; }

UINT ImgoImage::GetDpmY() const { return ImgoImageAccess::FactsOf(*this).nDpmY; }

void ImgoImage::SetDpm(UINT nDpmX, UINT nDpmY) {
  // The header keeps signed values; larger resolutions than 2^31 dots per
  // metre mean nothing real.
  if (Unread()) {
    m_pPending->facts.nDpmX = std::min<UINT>(nDpmX, 0x7FFFFFFFu);
    m_pPending->facts.nDpmY = std::min<UINT>(nDpmY, 0x7FFFFFFFu);
    return;
  }
  if (!m_pDib) return;
  GetBI()->biXPelsPerMeter = (LONG)std::min<UINT>(nDpmX, 0x7FFFFFFFu);
  GetBI()->biYPelsPerMeter = (LONG)std::min<UINT>(nDpmY, 0x7FFFFFFFu);
}

int ImgoImage::GetImageType() const { return ImgoImageAccess::FactsOf(*this).nType; }

int ImgoImage::GetSourceWidth() const { return ImgoImageAccess::FactsOf(*this).nSourceWidth; }

int ImgoImage::GetSourceHeight() const { return ImgoImageAccess::FactsOf(*this).nSourceHeight; }

int ImgoImage::GetSourceType() const { return ImgoImageAccess::FactsOf(*this).nSourceType; }

void ImgoImage::SetSourceInfo(int nWidth, int nHeight, int nType) {
  if (Unread()) {
    m_pPending->facts.nSourceWidth = nWidth;
    m_pPending->facts.nSourceHeight = nHeight;
    m_pPending->facts.nSourceType = nType;
    return;
  }
  if (!m_pDib) return;
  m_nSourceWidth = nWidth;
  m_nSourceHeight = nHeight;
  m_nSourceType = nType;
}

// Everything that hands out pixels decodes them first.

LPBITMAPINFOHEADER ImgoImage::GetBI() {
  Materialize();
  return reinterpret_cast<LPBITMAPINFOHEADER>(m_pDib);
}

const BITMAPINFOHEADER* ImgoImage::GetBI() const {
  Materialize();
  return reinterpret_cast<const BITMAPINFOHEADER*>(m_pDib);
}

int ImgoImage::GetBitCount() const {
  if (const Pending* p = Unread()) return BitCountOfType(p->facts.nType);
  return m_pDib ? GetBI()->biBitCount : 0;
}

int ImgoImage::GetStride() const {
  if (const Pending* p = Unread()) return (int)StrideOf(p->facts.nWidth, BitCountOfType(p->facts.nType));
  return m_pDib ? (int)StrideOf(GetBI()->biWidth, GetBI()->biBitCount) : 0;
}

BYTE* ImgoImage::GetBits() {
  Materialize();
  return m_pDib ? m_pDib + m_nBitsOffset : nullptr;
}

const BYTE* ImgoImage::GetBits() const {
  Materialize();
  return m_pDib ? m_pDib + m_nBitsOffset : nullptr;
}

BYTE* ImgoImage::GetScanLine(int y) {
  Materialize();
  const int h = GetImageHeight();
  if (!m_pDib || y < 0 || y >= h) return nullptr;
  return GetBits() + (size_t)(h - 1 - y) * (size_t)GetStride();
}

const BYTE* ImgoImage::GetScanLine(int y) const {
  return const_cast<ImgoImage*>(this)->GetScanLine(y);
}

RGBQUAD* ImgoImage::GetColorTable() {
  Materialize();
  if (!m_pDib || ColorCountOfType(m_nType) == 0) return nullptr;
  return reinterpret_cast<RGBQUAD*>(m_pDib + sizeof(BITMAPINFOHEADER));
}

const RGBQUAD* ImgoImage::GetColorTable() const {
  return const_cast<ImgoImage*>(this)->GetColorTable();
}

int ImgoImage::GetColorCount() const {
  if (const Pending* p = Unread()) return ColorCountOfType(p->facts.nType);
  return m_pDib ? ColorCountOfType(m_nType) : 0;
}

const BYTE* ImgoImage::GetPackedDIB() const {
  Materialize();
  return m_pDib;
}

size_t ImgoImage::GetPackedDIBSize() const {
  Materialize();
  return m_nDibSize;
}

// ---- Creation and copies --------------------------------------------------------

BOOL ImgoImage::CreateImage(const BITMAPINFOHEADER* pbi, int nWidth, int nHeight, int nType,
                            int /*nFlags*/, int /*nReserved1*/, int /*nReserved2*/) {
  // Read what we need of `pbi` first: it may be this image's own header.
  const int bits = BitCountOfType(nType);
  const int colours = ColorCountOfType(nType);
  LONG dpmX = 0, dpmY = 0;
  RGBQUAD table[256];
  if (colours) StandardPalette(nType, table);
  if (pbi) {
    dpmX = std::max<LONG>(pbi->biXPelsPerMeter, 0);
    dpmY = std::max<LONG>(pbi->biYPelsPerMeter, 0);
    if (colours && pbi->biBitCount == bits && pbi->biSize >= sizeof(BITMAPINFOHEADER) &&
        pbi->biCompression != BI_BITFIELDS) {
      // The table follows the header; a short table (biClrUsed) is padded
      // with black so that every pixel value still names a colour.
      const DWORD have = pbi->biClrUsed == 0 ? (DWORD)colours : std::min<DWORD>(pbi->biClrUsed, colours);
      const RGBQUAD* src = reinterpret_cast<const RGBQUAD*>(
          reinterpret_cast<const BYTE*>(pbi) + pbi->biSize);
      std::memset(table, 0, sizeof(table));
      std::memcpy(table, src, have * sizeof(RGBQUAD));
    }
  }
  Destroy();
  if (bits == 0 || !SizeAllowed(nWidth, nHeight)) return FALSE;
  const uint64_t stride = StrideOf(nWidth, bits);
  const uint64_t rows = stride * (uint64_t)nHeight;
  const size_t offset = sizeof(BITMAPINFOHEADER) + TableBytesOf(nType);
  if (rows > 0xFFFFFFFFull - offset) return FALSE;  // biSizeImage is 32 bits
  BYTE* block = static_cast<BYTE*>(std::calloc(1, offset + (size_t)rows));
  if (!block) return FALSE;
  auto* h = reinterpret_cast<BITMAPINFOHEADER*>(block);
  h->biSize = sizeof(BITMAPINFOHEADER);
  h->biWidth = nWidth;
  h->biHeight = nHeight;
  h->biPlanes = 1;
  h->biBitCount = (WORD)bits;
  h->biCompression = nType == IT_64KCLR ? BI_BITFIELDS : BI_RGB;
  h->biSizeImage = (DWORD)rows;
  h->biXPelsPerMeter = dpmX;
  h->biYPelsPerMeter = dpmY;
  h->biClrUsed = (DWORD)colours;
  h->biClrImportant = 0;
  if (colours) std::memcpy(block + sizeof(BITMAPINFOHEADER), table, colours * sizeof(RGBQUAD));
  if (nType == IT_64KCLR) std::memcpy(block + sizeof(BITMAPINFOHEADER), k565Masks, sizeof(k565Masks));
  m_pDib = block;
  m_nDibSize = offset + (size_t)rows;
  m_nBitsOffset = offset;
  m_nType = nType;
  m_nSourceWidth = nWidth;
  m_nSourceHeight = nHeight;
  m_nSourceType = nType;
  return TRUE;
}

BOOL ImgoImage::CopyObject(const ImgoImage* pSource) {
  if (pSource == this) return !IsEmpty();
  if (pSource && pSource->m_pPending) {
    // A copy of an image whose pixels were not read stays compressed too.
    Pending* p = pSource->m_pPending;
    std::unique_lock<std::mutex> lock(p->mutex);
    if (!p->read.load(std::memory_order_relaxed)) {
      Pending* copy = p->CopyUnread();
      lock.unlock();
      Destroy();
      m_pPending = copy;
      return TRUE;
    }
  }
  if (!pSource || !pSource->m_pDib) {
    Destroy();
    return FALSE;
  }
  BYTE* block = static_cast<BYTE*>(std::malloc(pSource->m_nDibSize));
  if (!block) {
    Destroy();
    return FALSE;
  }
  std::memcpy(block, pSource->m_pDib, pSource->m_nDibSize);
  Destroy();
  m_pDib = block;
  m_nDibSize = pSource->m_nDibSize;
  m_nBitsOffset = pSource->m_nBitsOffset;
  m_nType = pSource->m_nType;
  m_nSourceWidth = pSource->m_nSourceWidth;
  m_nSourceHeight = pSource->m_nSourceHeight;
  m_nSourceType = pSource->m_nSourceType;
  return TRUE;
}

// ---- Attach ---------------------------------------------------------------------

BOOL ImgoImage::AttachPackedDIB(const void* pDib, size_t nBytes) {
  return ImgoImageAccess::AttachDib(*this, pDib, nBytes, 0) ? TRUE : FALSE;
}

bool ImgoImageAccess::AttachDib(ImgoImage& self, const void* pDib, size_t nBytes, size_t bitsOffset) {
  const BYTE* p = static_cast<const BYTE*>(pDib);
  DibLayout L;
  ImgoImage made;
  if (!ParseDib(p, nBytes, nBytes, bitsOffset, L) || !made.CreateImage(nullptr, L.nWidth, L.nHeight, L.nType)) {
    self.Destroy();
    return false;
  }
  const int w = L.nWidth, h = L.nHeight;
  if (L.IsPalette()) std::memcpy(made.GetColorTable(), L.table, sizeof(RGBQUAD) * made.GetColorCount());
  DibRow row;
  if (!row.Init(L)) {
    self.Destroy();
    return false;
  }
  const BYTE* rows = p + L.nRowsAt;
  const size_t stride = (size_t)made.GetStride();
  if (L.IsRle()) {
    // The codes run from the bottom row up.
    ImgoMemorySource source(rows, nBytes - (size_t)L.nRowsAt);
    ImgoStream stream(source);
    RleRows rle(stream, w, h, L.dwCompression == BI_RLE4);
    std::vector<uint8_t> indices((size_t)w);
    for (int yb = 0; yb < h; ++yb) {
      if (!rle.Next(indices.data())) {
        self.Destroy();
        return false;
      }
      row.StoreIndices(indices.data());
      std::memcpy(made.GetScanLine(h - 1 - yb), row.Image().GetScanLine(0), stride);
    }
  } else {
    for (int y = 0; y < h; ++y) {
      const BYTE* src = rows + (size_t)(L.bTopDown ? y : h - 1 - y) * (size_t)L.nStride;
      if (L.IsPalette() || L.nBits == made.GetBitCount()) {
        std::memcpy(made.GetScanLine(y), src, stride);
      } else {
        row.StoreStored(src);
        std::memcpy(made.GetScanLine(y), row.Image().GetScanLine(0), stride);
      }
    }
  }
  made.GetBI()->biXPelsPerMeter = L.nDpmX;
  made.GetBI()->biYPelsPerMeter = L.nDpmY;
  ImgoImageAccess::Swap(self, made);
  return true;
}

BOOL ImgoImage::Attach(HGLOBAL hDib) {
  if (!hDib) {
    Destroy();
    return FALSE;
  }
  const size_t size = GlobalSize(hDib);
  const void* p = GlobalLock(hDib);
  if (!p || size == 0) {
    if (p) GlobalUnlock(hDib);
    Destroy();
    return FALSE;
  }
  BOOL ok = AttachPackedDIB(p, size);
  GlobalUnlock(hDib);
  return ok;
}

// ---- RescaleImage -----------------------------------------------------------------

BOOL ImgoImage::RescaleImage(ImgoImage* pSource, IMGOPROGRESSPROC pfnProgress, int nProgressStart,
                             int nProgressEnd) {
  // Compressed pixels are decoded before the checks: a decode that fails
  // leaves an image empty.
  Materialize();
  if (pSource) pSource->Materialize();
  if (!pSource || pSource == this || pSource->IsEmpty() || IsEmpty()) return FALSE;
  const int sw = pSource->GetImageWidth(), sh = pSource->GetImageHeight();
  const int dw = GetImageWidth(), dh = GetImageHeight();
  const int srcType = pSource->GetImageType(), dstType = GetImageType();

  // Work in greys when both sides are grey, else in colour; 32-bit keeps
  // its fourth byte only when both sides have one.
  const bool srcGrey = (srcType == IT_256GRAY || srcType == IT_16GRAY ||
                        (srcType == IT_BW && IsGreyPalette(pSource->GetColorTable(), 2)));
  const bool dstGrey = IsGreyType(dstType) || (dstType == IT_BW && IsGreyPalette(GetColorTable(), 2));
  const int channels = (srcGrey && dstGrey) ? 1 : (srcType == IT_32BITCLR && dstType == IT_32BITCLR) ? 4 : 3;
  const int workType = channels == 1 ? IT_256GRAY : channels == 3 ? IT_TRUECLR : IT_32BITCLR;

  ImgoImage work;
  const bool direct = dstType == workType && (channels != 1 || IsGreyRamp(GetColorTable(), 256));
  if (!work.CreateImage(GetBI(), dw, dh, workType)) return FALSE;
  if (channels == 1) StandardPalette(IT_256GRAY, work.GetColorTable());

  AreaReducer reducer;
  if (!reducer.Init(sw, sh, work, channels)) return FALSE;
  // A black-and-white bilevel source is reduced from its bits directly;
  // the table says which value is white.
  int bitMode = 0;  // 0 expand rows, 1 set bit is white, 2 set bit is black
  if (srcType == IT_BW && channels == 1) {
    const RGBQUAD* t = pSource->GetColorTable();
    if (t[0].rgbRed == 0 && t[1].rgbRed == 255) bitMode = 1;
    if (t[0].rgbRed == 255 && t[1].rgbRed == 0) bitMode = 2;
  }
  std::vector<uint8_t> row((size_t)sw * (size_t)channels);
  int lastPercent = -1;
  for (int y = 0; y < sh; ++y) {
    if (bitMode) {
      reducer.PushBitRow(pSource->GetScanLine(y), bitMode == 1);
    } else if (channels == 1) {
      ExpandRowGrey(*pSource, y, row.data());
      reducer.PushRow(row.data());
    } else if (channels == 4) {
      reducer.PushRow(pSource->GetScanLine(y));
    } else {
      ExpandRowBGR(*pSource, y, row.data());
      reducer.PushRow(row.data());
    }
    if (pfnProgress) {
      const int percent = nProgressStart + (int)((int64_t)(nProgressEnd - nProgressStart) * (y + 1) / sh);
      if (percent != lastPercent) {
        lastPercent = percent;
        if (!pfnProgress(percent)) return FALSE;
      }
    }
  }

  if (direct) {
    work.SetSourceInfo(dw, dh, workType);
    // Keep this image's own table (a grey ramp here) and resolution.
    ImgoImageAccess::Swap(*this, work);
    return TRUE;
  }
  // Bring the averaged pixels into this image's type and table.
  PaletteMatcher matcher(GetColorTable() ? GetColorTable() : nullptr, GetColorCount());
  std::vector<uint8_t> bgr((size_t)dw * 3);
  for (int y = 0; y < dh; ++y) {
    if (channels == 1) {
      const uint8_t* g = work.GetScanLine(y);
      for (int x = 0; x < dw; ++x) bgr[3 * x] = bgr[3 * x + 1] = bgr[3 * x + 2] = g[x];
    } else {
      ExpandRowBGR(work, y, bgr.data());
    }
    StoreRowBGR(*this, y, bgr.data(), &matcher);
  }
  m_nSourceWidth = dw;
  m_nSourceHeight = dh;
  m_nSourceType = dstType;
  return TRUE;
}
