// Contact sheets: a folder's thumbnails laid out in a grid with each file's
// name under its picture, written as one JPEG file, so that a person can
// look at a catalogue without the desktop application. Drawn with cairo and
// pango; written by the imaging library.
#pragma once

#include <string>
#include <vector>

class ImgoImage;

namespace qdhost {

struct SheetCell {
  const ImgoImage* pThumbnail = nullptr;  // not owned; NULL draws a "no thumbnail" box
  std::string strCaption;                 // the file name
  std::string strNote;                    // a second, smaller line (size, pages), may be empty
};

struct SheetLayout {
  int nCellWidth = 142;   // the thumbnail box (the worker's default size)
  int nCellHeight = 182;
  int nColumns = 0;       // 0: chosen from the number of cells (at most 6)
  int nMargin = 16;
  int nGap = 14;
};

// The sheet's size in pixels for `count` cells (at least one row, so an
// empty folder gives a sheet with its title only).
void SheetSize(size_t count, const SheetLayout& layout, int& nWidth, int& nHeight, int& nColumns);

// Draws the sheet into `pTarget` (made anew, 24-bit colour). FALSE when the
// image cannot be made or drawing fails.
bool DrawContactSheet(const std::string& strTitle, const std::vector<SheetCell>& cells, const SheetLayout& layout,
                      ImgoImage* pTarget);

// Writes an image as a JPEG file at a host path (through the drive map).
// FALSE, with `error` set to one line, when the path cannot be mapped or the
// file cannot be written completely.
bool WriteJpeg(ImgoImage* pImage, const std::string& hostPath, std::string& error);

}  // namespace qdhost
