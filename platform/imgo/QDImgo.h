// The imaging library's file, conversion and resampling functions
// (libImgo.so; QDIMGO.dll on Windows): reading images and thumbnails from
// files, writing JPEG and BMP files, colour conversion and reduction into
// a box. They work on ImgoImage (platform/imgo/Imgo.h).
//
// Conventions of this interface
// - Paths are absolute Windows paths ("C:\\Scans\\a.tif"), turned into host
//   paths by the platform's drive map. Every function returns non-zero on
//   success unless said otherwise; bad arguments (NULL, an empty image
//   where one is needed, a size of 0 or less) are failures, never crashes.
// - A function that fills an image leaves it empty after any failure: a
//   missing, truncated, corrupt or hostile file, an unknown format, or a
//   file whose width x height exceeds the library's pixel limit (the
//   setting QDDB_MAX_PIXELS, IMGO_MAX_PIXELS by default) or a side
//   exceeding IMGO_MAX_SIDE. Such a refusal is written to the product log
//   with the file, its size and the limit, and the calling thread's last
//   error is ERROR_NOT_ENOUGH_MEMORY. Nothing is allocated for a file
//   beyond what its declared, limited size needs.
// - Memory: a thumbnail (IMGO_FioGetThumbnail, and the page counts) is
//   reduced while the file's rows are decoded and never holds the whole
//   picture, so one file costs a bounded amount whatever it declares; a
//   whole decode (IMGO_OpenImage2IMGO) holds the picture, which the pixel
//   limit bounds.
// - The format is recognised by the file's content, not its name: BMP (and
//   DIB), JPEG, PNG, TIFF, GIF (first frame), PCX and ICO.
// - The functions keep no state between calls and may run on several
//   threads at once, each on its own images.
// - Transparent pixels (PNG, GIF, TIFF alpha, ICO) are laid over white,
//   since every consumer of these images draws them on a white page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/imgo/Imgo.h"

// The default pixel limit: width x height of a file (and of any image
// made) may not exceed it, nor either side IMGO_MAX_SIDE. 20000 x 20000
// fits, and so does a 1-bit A0 page at 400 dpi (about 245 million pixels).
// The setting QDDB_MAX_PIXELS (a number of pixels) lowers or raises it, up
// to IMGO_MAX_SIDE squared.
#define IMGO_MAX_PIXELS 400000000ull
#define IMGO_MAX_SIDE 65535

// File types of IMGO_SAVEIMGO.
#define IMGO_FT_BMP 1
#define IMGO_FT_JPEG 7

// The JPEG quality used when the settings ask for 0, and when they hold a
// value that is no quality at all.
#define IMGO_DEFAULT_JPEG_QUALITY 85

// Reads page nPage (0 the first; only TIFF files have more than one) of the
// file into `poImage`, in the file's own colour type where this library
// holds it (1-bit, 16 and 256 colours or greys, 24 and 32 bit); 16 bits
// per sample become 8 (the source type still says IT_48BITCLR or
// IT_16BITGRAY). The resolution is the file's (JFIF or Exif density, PNG
// pHYs, TIFF resolution and unit, BMP and PCX header), in dots per metre,
// 0 when the file gives none. nFlags is accepted and ignored (callers pass
// 15). FALSE, image empty, after any failure.
IMGO_API BOOL IMGO_OpenImage2IMGO(LPCSTR lpszPath, ImgoImage* poImage, int nFlags = 15,
                                  int nPage = 0);

// `poImage` holds the JPEG file of nBytes at pData (copied); its header
// and coded data are checked now (a damaged or cut file fails here, as its
// decode would), its pixels are decoded when a caller first reads them,
// exactly as IMGO_OpenImage2IMGO decodes the same file (see ImgoImage).
// Until then the image costs the file's size, not its pixels'. Bytes of
// another format are decoded at once instead. FALSE, image empty, when the
// bytes give no image.
IMGO_API BOOL IMGO_AttachJpeg(ImgoImage* poImage, const void* pData, size_t nBytes);

// Writes `poImage` to lpszPath: nFileType IMGO_FT_JPEG (7) or IMGO_FT_BMP
// (1). A JPEG takes its quality from key "JPEG Quality" of section
// "Compression" in the settings file of kind 3: 1 to 100 as given (above
// 100 counts as 100), 50 when the key is absent (the product's default),
// and IMGO_DEFAULT_JPEG_QUALITY (85) for 0 or a text that is no number.
// Greys are written as a grey JPEG, everything else as colour; the
// resolution goes into the JFIF header in dots per inch. A BMP is the
// image's own packed bitmap behind a file header. nFlags and nReserved are
// accepted and ignored (callers pass 15 and 0). FALSE for an empty image,
// another file type, or a file that could not be written completely (no
// partial file is left behind).
IMGO_API BOOL IMGO_SAVEIMGO(ImgoImage* poImage, int nFileType, int nFlags, LPCSTR lpszPath,
                            int nReserved);

// Fills `poImage` with a rendering of the file's first page reduced by
// area averaging to fit a box of nWidth x nHeight pixels with its aspect
// ratio kept: one side equals the box, the other is rounded to the nearest
// pixel (at least 1). A file that already fits keeps its size. Colour
// files give IT_TRUECLR, grey and bilevel ones IT_256GRAY (the greys keep
// thin strokes of a scanned page visible). Every format is reduced as its
// rows are decoded (JPEG at a reduced scale first; interlaced passes,
// bottom-up rows and tiles included), so no file is ever held whole and
// the memory a file costs does not grow with its declared size; a file
// that would need more than the library's decoding budget (a progressive
// JPEG's coefficients, a TIFF strip beyond it) gets none. The image's
// source information (GetSourceWidth, GetSourceHeight, GetSourceType) and
// its resolution (GetDpmX, GetDpmY) are the file's, for the item's
// "W x H pix, X x Y dpi" text. FALSE, image empty, after any failure.
IMGO_API BOOL IMGO_FioGetThumbnail(ImgoImage* poImage, LPCSTR lpszPath, int nWidth,
                                   int nHeight);

// Converts `poImage` in place to colour type nType: IT_TRUECLR (1) from
// any type, also IT_256GRAY (luminance) and IT_32BITCLR. An image already
// of that type is left as it is (TRUE). FALSE for an empty image or
// another target type; the image is then unchanged.
IMGO_API BOOL IMGO_ConvertImage(ImgoImage* poImage, int nType);

// Fills `poTarget` with `poSource` reduced by area averaging to fit the box
// *pnWidth x *pnHeight with its aspect ratio kept (sizes as
// IMGO_FioGetThumbnail); a source that already fits is copied unchanged.
// The target takes the source's type and table. On success the two values
// receive the target's size. FALSE, target empty and values unchanged, for
// an empty source, a box of 0 or less, NULL pointers or the same image
// twice.
IMGO_API BOOL IMGO_RescaleFromIMGO2IMGO(ImgoImage* poSource, ImgoImage* poTarget, int* pnWidth,
                                        int* pnHeight);

// Non-zero when the file is a readable TIFF file, the kind of file that
// holds several pages: its first page's directory and size can be read.
// A one-page TIFF counts too; IMGO_GetImagePageCount tells how many pages
// it holds.
IMGO_API BOOL IMGO_IsValidMultiTiffFile(LPCSTR lpszPath);

// The number of pages: the directories of a TIFF file, 1 for a readable
// file of any other format, 0 when the file cannot be read.
IMGO_API int IMGO_GetImagePageCount(LPCSTR lpszPath);

// What a file's header says of its first page, read without decoding any
// pixel: what IMGO_FioGetThumbnail would report as the source's size,
// resolution and colour type.
struct IMGO_IMAGEINFO {
  long lWidth;   // pixels
  long lHeight;
  long lDpmX;    // dots per metre; 0 when the file gives none
  long lDpmY;
  int nType;     // IT_ type as GetSourceType gives it
};

// Fills *pInfo from the header of a JPEG, PNG, TIFF, WebP, HEIF/AVIF,
// JPEG XL or Netpbm file (those whose header can be read apart from the
// pixels). FALSE, *pInfo untouched, for other formats (BMP, GIF, PCX, ICO
// are decoded whole by every reader), a
// damaged header, or a size beyond the pixel limit. A file whose pixel
// data is damaged behind a good header still gives its header.
IMGO_API BOOL IMGO_ReadImageInfo(LPCSTR lpszPath, IMGO_IMAGEINFO* pInfo);

// A text chunk of a PNG file (keyword and text), as caches of thumbnails
// tag their entries with them.
struct ImgoPngText {
  std::string strKey;   // 1 to 79 printable Latin-1 characters
  std::string strText;  // bytes; UTF-8 for text that is not ASCII
};

// Encodes the image (any type) as an 8-bit RGB PNG in memory, with the
// texts before the image data: as tEXt chunks, or iTXt for a text that is
// not ASCII. FALSE, `out` empty, for an empty image or a keyword PNG does
// not allow.
IMGO_API BOOL IMGO_EncodePNG(ImgoImage* poImage, const std::vector<ImgoPngText>& texts,
                             std::vector<uint8_t>& out);

// Encodes the image (any type) as a baseline JPEG in memory at nQuality
// (1 to 100; outside that, held to it): the bytes IMGO_SAVEIMGO writes for
// the same image when the settings give that quality. FALSE, `out` empty,
// for an empty image.
IMGO_API BOOL IMGO_EncodeJPEG(ImgoImage* poImage, int nQuality, std::vector<uint8_t>& out);

// Decodes a PNG file held in memory (nBytes at pData) whose sides are at
// most nMaxSide, with its text chunks (before and after the image data)
// into *pTexts. Every check of the format is made (chunk CRCs, zlib
// checksums, the end of the file); all texts together may hold at most
// nMaxTextBytes bytes once inflated, so neither the pixels nor a
// compressed text can be a decompression bomb. The image is held in the
// file's kind, transparency laid over white. pTexts is required. FALSE,
// image empty and *pTexts empty, otherwise.
IMGO_API BOOL IMGO_DecodePNG(const void* pData, size_t nBytes, int nMaxSide, size_t nMaxTextBytes,
                             ImgoImage* poImage, std::vector<ImgoPngText>* pTexts);
