// The imaging library's image class (libImgo.so, Imgo.dll on Windows):
// ImgoImage, an in-memory Windows device-independent bitmap, with the
// bitmap structures it is made of and its colour-type codes.
//
// Conventions of this interface
// - An ImgoImage holds one packed device-independent bitmap: a
//   BITMAPINFOHEADER, its colour table (palette types) or colour masks
//   (16-bit 5-6-5), then the pixel rows bottom-up, each padded to a multiple
//   of 4 bytes. Rows are BI_RGB except the 5-6-5 type (BI_BITFIELDS).
//   Palette types always carry their full table (2, 16 or 256 entries), so
//   every pixel value names a colour.
// - An image is empty after construction, after Destroy and after any
//   failed operation that would change it; every operation on an empty
//   source fails and leaves the target empty.
// - Images are created with `new` and destroyed through the virtual
//   destructor, which releases the pixels. An image is not shared between
//   threads while one of them changes it; distinct images may be used on
//   distinct threads at once.
// - An image may hold its pixels compressed (IMGO_AttachJpeg): it then
//   keeps the file's bytes and its header's facts, and decodes the pixels
//   when a caller first reads them (GetBI, GetBits, GetScanLine,
//   GetColorTable, GetPackedDIB and the operations that read pixels). The
//   results are those of the decoded image. Several threads may read one
//   image at once: the first read decodes, the others wait for it. Pixels
//   once decoded stay until the image changes or is destroyed, so every
//   pointer handed out stays valid as documented. Should the bytes fail to
//   decode after all, the image becomes empty at that first read.
// - Resolution is kept in dots per metre, as the bitmap header keeps it;
//   0 means the file gave none.
#pragma once

#include <cstddef>

#include "platform/base/WinTypes.h"

#define IMGO_API __attribute__((visibility("default")))

#ifndef QD_BITMAP_STRUCTS_DEFINED
#define QD_BITMAP_STRUCTS_DEFINED
// The Windows bitmap structures, with the layout and sizes of the stored
// format (a .bmp file and a packed DIB in a global memory block use them
// byte for byte on little-endian machines).
struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};

struct BITMAPINFOHEADER {
  DWORD biSize;           // 40
  LONG biWidth;
  LONG biHeight;          // > 0 bottom-up rows, < 0 top-down
  WORD biPlanes;          // 1
  WORD biBitCount;        // 1, 4, 8, 16, 24 or 32
  DWORD biCompression;    // BI_RGB, BI_RLE8, BI_RLE4, BI_BITFIELDS
  DWORD biSizeImage;      // bytes of pixel rows (may be 0 for BI_RGB)
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;        // 0: the full table of the bit count
  DWORD biClrImportant;
};

struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};

#pragma pack(push, 2)
struct BITMAPFILEHEADER {
  WORD bfType;            // "BM"
  DWORD bfSize;
  WORD bfReserved1;
  WORD bfReserved2;
  DWORD bfOffBits;
};
#pragma pack(pop)

typedef BITMAPINFOHEADER* LPBITMAPINFOHEADER;
typedef BITMAPINFO* LPBITMAPINFO;

#define BI_RGB 0u
#define BI_RLE8 1u
#define BI_RLE4 2u
#define BI_BITFIELDS 3u

static_assert(sizeof(RGBQUAD) == 4, "RGBQUAD is 4 bytes");
static_assert(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER is 40 bytes");
static_assert(sizeof(BITMAPFILEHEADER) == 14, "BITMAPFILEHEADER is 14 bytes");
#endif

// Colour types (GetImageType). The codes are those the catalogue stores in
// image_type and shows by name ("IDS_BW", "IDS_TRUECLR", ...).
enum {
  IT_UNKNOWN = -1,   // an empty image
  IT_BW = 0,         // 1 bit, 2-entry table
  IT_TRUECLR = 1,    // 24 bit, blue-green-red
  IT_16CLR = 2,      // 4 bit, 16-entry colour table
  IT_256CLR = 3,     // 8 bit, 256-entry colour table
  IT_16GRAY = 4,     // 4 bit, table of 16 greys
  IT_256GRAY = 5,    // 8 bit, table of 256 greys
  IT_32KCLR = 6,     // 16 bit, 5-5-5 (BI_RGB)
  IT_64KCLR = 7,     // 16 bit, 5-6-5 (BI_BITFIELDS)
  IT_32BITCLR = 8,   // 32 bit, blue-green-red-unused
  IT_48BITCLR = 9,   // files only: 16 bits per sample colour, held as IT_TRUECLR
  IT_16BITGRAY = 10, // files only: 16-bit grey, held as IT_256GRAY
};

// Progress callback of RescaleImage: called with a percentage between the
// start and end values given to it; returning FALSE cancels the operation.
typedef BOOL (*IMGOPROGRESSPROC)(int nPercent);

class IMGO_API ImgoImage {
 public:
  ImgoImage();
  ImgoImage(const ImgoImage&) = delete;
  ImgoImage& operator=(const ImgoImage&) = delete;
  // Moving hands the pixels over; the source is left empty.
  ImgoImage(ImgoImage&& other) noexcept;
  ImgoImage& operator=(ImgoImage&& other) noexcept;
  virtual ~ImgoImage();

  // ---- What the image is ---------------------------------------------------
  // Size in pixels; 0 for an empty image.
  int GetImageWidth() const;
  int GetImageHeight() const;
  // Resolution in dots per metre (11811 is 300 dpi); 0 when unknown.
  UINT GetDpmX() const;
  UINT GetDpmY() const;
  void SetDpm(UINT nDpmX, UINT nDpmY);
  // The IT_ colour type; IT_UNKNOWN for an empty image.
  int GetImageType() const;
  BOOL IsEmpty() const;

  // What the file itself held, for an image read from a file: its size in
  // pixels and its IT_ colour type (which may be IT_48BITCLR or
  // IT_16BITGRAY). A thumbnail made by IMGO_FioGetThumbnail is smaller than
  // its file and may have another type (a bilevel page becomes greys), so
  // these are what the user should be shown as the file's
  // "W x H pix, X x Y dpi" and colour type; the resolution of a thumbnail
  // is the file's (GetDpmX/GetDpmY), since it shows the same page. For
  // an image not read from a file (CreateImage, Attach, RescaleImage) they
  // equal GetImageWidth, GetImageHeight and GetImageType.
  int GetSourceWidth() const;
  int GetSourceHeight() const;
  int GetSourceType() const;
  void SetSourceInfo(int nWidth, int nHeight, int nType);

  // ---- The bitmap ------------------------------------------------------------
  // The header, followed in memory by the colour table (or the three colour
  // masks of IT_64KCLR); NULL for an empty image. Valid until the image
  // changes.
  LPBITMAPINFOHEADER GetBI();
  const BITMAPINFOHEADER* GetBI() const;
  int GetBitCount() const;
  // Bytes per row, a multiple of 4.
  int GetStride() const;
  // First byte of the pixel rows (the bottom row first).
  BYTE* GetBits();
  const BYTE* GetBits() const;
  // Row y counted from the top (0 is the top row); NULL when out of range.
  BYTE* GetScanLine(int y);
  const BYTE* GetScanLine(int y) const;
  // The colour table and its number of entries (0 for types without one).
  RGBQUAD* GetColorTable();
  const RGBQUAD* GetColorTable() const;
  int GetColorCount() const;
  // The whole packed bitmap (header, table, rows) as one block, as Attach
  // takes it; NULL and 0 for an empty image.
  const BYTE* GetPackedDIB() const;
  size_t GetPackedDIBSize() const;

  // ---- Making and changing it ------------------------------------------------
  // Makes an image of nWidth x nHeight pixels and colour type nType
  // (IT_BW to IT_32BITCLR), every pixel value 0. From `pbi`, which may be
  // NULL, it takes the resolution and, when the header is of the same bit
  // count, the colour table; otherwise the type's standard table is used
  // (black and white, the 16 VGA colours, a 6x7x6 colour cube with greys,
  // or a grey ramp). nFlags and the two reserved values are accepted and
  // ignored (callers pass 15, 0, 0). FALSE, image empty, for a size of 0 or
  // less, a type it cannot hold, or more pixels than the library's limit.
  BOOL CreateImage(const BITMAPINFOHEADER* pbi, int nWidth, int nHeight, int nType,
                   int nFlags = 15, int nReserved1 = 0, int nReserved2 = 0);
  // Resamples `pSource` into this image's existing size and type. Reduction
  // averages the source area under each pixel exactly (no sample is
  // skipped, so thin strokes of a scanned page turn grey instead of
  // vanishing, and patterns do not alias); enlargement uses the same
  // weights, so each source pixel becomes a block. The colour table of this
  // image is kept; averaged colours take the nearest entry of it.
  // pfnProgress (may be NULL) is told percentages from nProgressStart to
  // nProgressEnd and may cancel. FALSE when either image is empty, the
  // source is this image, or the callback cancels; this image is then
  // unchanged.
  BOOL RescaleImage(ImgoImage* pSource, IMGOPROGRESSPROC pfnProgress = nullptr,
                    int nProgressStart = 0, int nProgressEnd = 100);
  // This image becomes an exact copy of `pSource` (pixels, table,
  // resolution, source information). Copying an empty image empties this
  // one and returns FALSE.
  BOOL CopyObject(const ImgoImage* pSource);
  // This image becomes a copy of the packed device-independent bitmap in
  // the global memory block `hDib` (header, table or masks, rows); the
  // block is only read and stays the caller's. Top-down rows, RLE
  // compression, short colour tables and other colour masks are accepted
  // and brought to this class's form. FALSE, image empty, for a block that
  // does not hold a complete bitmap.
  BOOL Attach(HGLOBAL hDib);
  // The same for a packed bitmap of `nBytes` bytes in memory.
  BOOL AttachPackedDIB(const void* pDib, size_t nBytes);
  // Releases the pixels; the image is empty afterwards.
  void Destroy();

 private:
  struct Pending;
  // The compressed form while its pixels were not read; NULL otherwise.
  const Pending* Unread() const;
  // Decodes a compressed image's pixels once (any thread); no-op otherwise.
  void Materialize() const;

  Pending* m_pPending = nullptr;  // owned compressed form, or NULL
  BYTE* m_pDib = nullptr;      // owned packed bitmap, or NULL when empty
  size_t m_nDibSize = 0;       // bytes of m_pDib
  size_t m_nBitsOffset = 0;    // offset of the rows inside m_pDib
  int m_nType = IT_UNKNOWN;    // IT_ code of the pixels
  int m_nSourceWidth = 0;      // what the file held (see GetSourceWidth)
  int m_nSourceHeight = 0;
  int m_nSourceType = IT_UNKNOWN;

  friend struct ImgoImageAccess;
};
