// What `qdhost show` reports about a folder: a plain snapshot of the
// folder's order (taken from the live items once the thumbnail worker has
// stopped), and its two renderings, a text table and a JSON document.
// Rendering works on the snapshot only, so it is tested without a catalogue.
#pragma once

#include <string>
#include <vector>

class CItemFolder;
class CItemFile;

namespace qdhost {

struct ItemRow {
  long lIndex = 0;         // place in the folder's order (current_index)
  long lStackIndex = -1;   // place of a page in its stack; -1 for no page
  bool bStack = false;     // a stack of pages (data type 1)
  std::string strName;     // file name; for a stack, the name of its top page
  std::string strHostPath; // the file on this machine (empty for a stack)
  long lSize = 0;          // bytes
  std::string strSizeText; // the item's own display texts
  std::string strImageText;
  std::string strCreated;
  std::string strModified;
  long lWidth = 0, lHeight = 0;  // pixels, 0 when unknown
  long lDpiX = 0, lDpiY = 0;     // dots per inch, rounded, 0 when unknown
  int nImageType = 0;
  bool bChecked = true;          // the host's check mark
  std::vector<std::string> categories;
  bool bThumbnail = false;       // a thumbnail is held (a stack: its top page's)
  std::vector<ItemRow> pages;    // a stack's pages, in stack order
};

struct ThumbnailStats {
  long lDone = 0;          // items whose thumbnail the worker reported
  long lTotal = 0;         // items of the order
  double dSeconds = 0;     // from the start of the folder's load to the end of the wait
  bool bTimedOut = false;  // the wait ended at its time-out
  bool bInterrupted = false;
};

struct FolderReport {
  std::string strHostPath;
  std::string strWindowsPath;
  int nSortType = 0;       // the folder's stored sort order (the host sorts by it)
  std::vector<ItemRow> items;
  ThumbnailStats stats;
};

// Dots per metre, as the catalogue keeps resolution, to rounded dots per
// inch as the item's image text shows it (11811 gives 300).
long DpmToDpi(long lDpm);
// The "$"-joined category names the item reports, split; empty parts dropped.
std::vector<std::string> SplitCategories(const std::string& joined);

// The snapshot of one item (and of a stack's pages). hostFolder is the
// folder's host path, for each file's host path.
ItemRow SnapshotItem(CItemFile* pItem, const std::string& hostFolder);
// Every place of the folder's order that holds an item, in order.
std::vector<ItemRow> SnapshotFolder(CItemFolder* pFolder, const std::string& hostFolder);

// The text table: a heading line with the folder, one line per item (pages
// indented under their stack), and a closing line with the counts and the
// sort type.
std::string RenderText(const FolderReport& report);
// The same as one JSON document.
std::string RenderJson(const FolderReport& report);

}  // namespace qdhost
