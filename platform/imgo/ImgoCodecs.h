// The file formats: recognising them by content, decoding a whole page,
// decoding straight into a thumbnail, and encoding. One .cpp per format
// (ImgoBmp, ImgoJpeg, ImgoPng, ImgoTiff, ImgoGif, ImgoPcx, ImgoIco,
// ImgoWebp, ImgoHeif, ImgoJxl, ImgoPnm; ImgoOrient turns thumbnails);
// ImgoCodecs.cpp dispatches between them and holds the shared thumbnail
// steps.
//
// Contract of every decoder: it reads only through the source, checks
// every size a file declares against DeclaredSizeAllowed before allocating
// for it, and returns false with `out` empty after any failure (truncation
// included). Error handlers of the codec libraries never leave a decoder
// with memory or handles held. A thumbnail decoder makes `out` of the
// fitted size (FitToBox) in IT_TRUECLR or IT_256GRAY, with the file's
// resolution and the file's size and type as source information, and
// reduces the rows as they are decoded: besides its rows it holds no more
// than kThumbDecodeBytes, whatever the file declares.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/imgo/Imgo.h"
#include "platform/imgo/ImgoSource.h"

namespace qd::imgo {

struct DibLayout;

enum class ImgoFormat { Unknown, Bmp, Jpeg, Png, Tiff, Gif, Pcx, Ico, Webp, Heif, Jxl, Pnm };

ImgoFormat SniffFormat(ImgoSource& source);

// The whole source in memory, for the codecs that take a file as one block
// (WebP, HEIF, JPEG XL); false for an empty source or one above maxBytes.
bool ReadWholeSource(ImgoSource& source, uint64_t maxBytes, std::vector<uint8_t>& out);

// What a file's header says of its first page, read without decoding
// pixels: size, resolution (dots per metre, 0 when none) and the IT_ type
// the decoders report as source type.
struct ImgoInfo {
  int w = 0, h = 0;
  uint32_t dpmX = 0, dpmY = 0;
  int srcType = IT_UNKNOWN;
};

// A text chunk of a PNG file: its keyword and its text (tEXt and zTXt as
// stored, iTXt as UTF-8).
struct PngText {
  std::string key;
  std::string text;
};

// Whole page `page` (0 first) of any format.
bool DecodeImage(ImgoSource& source, int page, ImgoImage& out);
// The first page reduced into a box.
bool DecodeThumbnail(ImgoSource& source, int boxW, int boxH, ImgoImage& out);
// The header of the first page, for the formats whose header can be read
// apart from their pixels (JPEG, PNG, TIFF); false for the others, and for
// a header that is damaged or beyond the pixel limit. WebP, HEIF, JPEG XL
// and Netpbm headers are read too.
bool ReadInfo(ImgoSource& source, ImgoInfo& info);
// Pages of the file: TIFF directories, 1 for other readable formats, 0
// when unreadable.
int CountPages(ImgoSource& source);
// A TIFF whose first directory and page size can be read.
bool IsReadableTiff(ImgoSource& source);

// Shared thumbnail step: `full` (any type) reduced into the box, as a
// thumbnail decoder would have made it; `full`'s source information and
// resolution are carried over.
bool ThumbnailFromImage(const ImgoImage& full, int boxW, int boxH, ImgoImage& out);
// Whether a page of w x h is small enough to be decoded whole for a
// thumbnail (the rare kinds read no other way): it and one converted copy
// within kThumbDecodeBytes.
bool FitsWholeForThumbnail(int64_t w, int64_t h);
// Makes the thumbnail target: the fitted size for a srcW x srcH page, grey
// (IT_256GRAY with the ramp) or IT_TRUECLR.
bool MakeThumbTarget(int srcW, int srcH, int boxW, int boxH, bool grey, ImgoImage& out);

// Per format.
bool DecodeBmp(ImgoSource& source, ImgoImage& out);
bool ThumbBmp(ImgoSource& source, int boxW, int boxH, ImgoImage& out);
// The rows of a bitmap whose layout was read (the bitmap at `dibAt` of the
// source), reduced into the box a row at a time.
bool ThumbDib(ImgoSource& source, uint64_t dibAt, const DibLayout& layout, int boxW, int boxH,
              ImgoImage& out);
bool DecodeJpeg(ImgoSource& source, ImgoImage& out);
bool ThumbJpeg(ImgoSource& source, int boxW, int boxH, ImgoImage& out);
bool DecodePng(ImgoSource& source, ImgoImage& out);
bool ThumbPng(ImgoSource& source, int boxW, int boxH, ImgoImage& out);
// A whole PNG of at most maxSide x maxSide pixels, with every text chunk
// (before and after the image data; at most textBytes bytes of text in
// all, compressed ones included once inflated). Every check of the format
// stays on (chunk CRCs, the zlib checksum).
bool DecodePngWithText(ImgoSource& source, int maxSide, size_t textBytes, ImgoImage& out,
                       std::vector<PngText>& texts);
bool InfoJpeg(ImgoSource& source, ImgoInfo& info);
// InfoJpeg, true only when every scan's codes also read to their end
// without damage (what a whole decode would find wrong with the file).
bool CheckJpeg(ImgoSource& source, ImgoInfo& info);
bool InfoPng(ImgoSource& source, ImgoInfo& info);
bool InfoTiff(ImgoSource& source, ImgoInfo& info);
bool DecodeTiff(ImgoSource& source, int page, ImgoImage& out);
bool ThumbTiff(ImgoSource& source, int boxW, int boxH, ImgoImage& out);
int CountTiffPages(ImgoSource& source);
bool DecodeGif(ImgoSource& source, ImgoImage& out);
bool ThumbGif(ImgoSource& source, int boxW, int boxH, ImgoImage& out);
bool DecodePcx(ImgoSource& source, ImgoImage& out);
bool ThumbPcx(ImgoSource& source, int boxW, int boxH, ImgoImage& out);
bool DecodeIco(ImgoSource& source, ImgoImage& out);
bool ThumbIco(ImgoSource& source, int boxW, int boxH, ImgoImage& out);

// Encoders into memory. JPEG quality 1..100.
bool EncodeJpeg(const ImgoImage& image, int quality, std::vector<uint8_t>& out);
bool EncodeBmp(const ImgoImage& image, std::vector<uint8_t>& out);
// An 8-bit RGB PNG of the image (any type; greys as RGB too) with the
// texts as tEXt chunks (iTXt for a text that is not ASCII) before the
// image data. False for an empty image or a keyword PNG does not allow
// (1 to 79 printable Latin-1 characters, no leading, trailing or double
// space).
bool EncodePng(const ImgoImage& image, const std::vector<PngText>& texts, std::vector<uint8_t>& out);

// The EXIF Orientation (1 to 8, as the EXIF standard numbers them) of an
// Exif block, with or without its "Exif\0\0" head; 1 when the block holds
// none or cannot be read.
int ExifOrientation(const uint8_t* p, size_t n);
// The box to reduce a stored picture into so that, once turned to
// `orientation`, it fits boxW x boxH (the sides swap for 5 to 8).
void OrientedBox(int orientation, int boxW, int boxH, int& outW, int& outH);
// Turns a thumbnail (8, 24 or 32 bits a pixel) from its stored layout into
// the upright view; resolution and source information (the file's stored
// size) are kept. TRUE at once for orientation 1.
bool OrientImage(ImgoImage& image, int orientation);

// WebP (libwebp): still pictures and the first frame of an animation.
bool DecodeWebp(ImgoSource& source, ImgoImage& out);
bool ThumbWebp(ImgoSource& source, int boxW, int boxH, ImgoImage& out);
bool InfoWebp(ImgoSource& source, ImgoInfo& info);
// HEIF and AVIF (libheif): the primary picture, turned as the file says.
bool DecodeHeif(ImgoSource& source, ImgoImage& out);
bool ThumbHeif(ImgoSource& source, int boxW, int boxH, ImgoImage& out);
bool InfoHeif(ImgoSource& source, ImgoInfo& info);
// JPEG XL (libjxl), turned as the file says.
bool DecodeJxl(ImgoSource& source, ImgoImage& out);
bool ThumbJxl(ImgoSource& source, int boxW, int boxH, ImgoImage& out);
bool InfoJxl(ImgoSource& source, ImgoInfo& info);
// Netpbm (PBM, PGM, PPM in plain and raw form, PAM).
bool DecodePnm(ImgoSource& source, ImgoImage& out);
bool ThumbPnm(ImgoSource& source, int boxW, int boxH, ImgoImage& out);
bool InfoPnm(ImgoSource& source, ImgoInfo& info);

// Dots per metre from a resolution and its unit: unit 1 per inch, 2 per
// centimetre, 3 per metre, anything else (no unit) gives 0. Rounded;
// nonsense values (negative, not finite, absurdly large) give 0.
uint32_t DpmFrom(double value, int unit);

}  // namespace qd::imgo
