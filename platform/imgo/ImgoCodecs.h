// The file formats: recognising them by content, decoding a whole page,
// decoding straight into a thumbnail, and encoding. One .cpp per format
// (ImgoBmp, ImgoJpeg, ImgoPng, ImgoTiff, ImgoGif, ImgoPcx, ImgoIco);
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
#include <vector>

#include "platform/imgo/Imgo.h"
#include "platform/imgo/ImgoSource.h"

namespace qd::imgo {

struct DibLayout;

enum class ImgoFormat { Unknown, Bmp, Jpeg, Png, Tiff, Gif, Pcx, Ico };

ImgoFormat SniffFormat(ImgoSource& source);

// Whole page `page` (0 first) of any format.
bool DecodeImage(ImgoSource& source, int page, ImgoImage& out);
// The first page reduced into a box.
bool DecodeThumbnail(ImgoSource& source, int boxW, int boxH, ImgoImage& out);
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

// Dots per metre from a resolution and its unit: unit 1 per inch, 2 per
// centimetre, 3 per metre, anything else (no unit) gives 0. Rounded;
// nonsense values (negative, not finite, absurdly large) give 0.
uint32_t DpmFrom(double value, int unit);

}  // namespace qd::imgo
