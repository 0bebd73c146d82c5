// The folder snapshot of `qdhost show` and its text and JSON renderings.
#include "host/FolderReport.h"

#include <algorithm>
#include <cstdio>

#include "host/Json.h"
#include "items/ItemFile.h"
#include "items/ItemFolder.h"

namespace qdhost {

// Copies an open catalogue folder into plain rows and renders these as a text table or as JSON.
// SnapshotFolder walks the folder's places and has SnapshotItem read each item, which calls itself
// for the pages of a stack. The renderers work from the finished report and do not call the
// catalogue. RenderText collects all lines before it can measure its columns, while RenderJson
// writes each value as it comes.
long DpmToDpi(long lDpm) { return lDpm > 0 ? (lDpm * 254 + 5000) / 10000 : 0; }

// Splits at '$' and drops empty parts: "$Tax$$Bills" gives "Tax" and "Bills".
std::vector<std::string> SplitCategories(const std::string& joined) {
  std::vector<std::string> out;
  size_t start = 0;
  // The end of the text acts as a last separator. After the final part start is size + 1, which
  // ends the loop; an empty text takes one round and adds nothing.
  while (start <= joined.size()) {
    size_t end = joined.find('$', start);
    if (end == std::string::npos) end = joined.size();
    if (end > start) out.push_back(joined.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

ItemRow SnapshotItem(CItemFile* pItem, const std::string& hostFolder) {
  ItemRow row;
  row.lIndex = pItem->GetCurrentIndex();
  // Data type 1 marks a stack; each other value is treated as a single file.
  row.bStack = pItem->GetDataType() == 1;
  // The cast leads to a copy into the row's own string, so the row does not depend on the item's
  // buffer.
  row.strName = (const char*)pItem->GetFileName();
  row.lSize = pItem->GetImageSize();
  row.strSizeText = (const char*)pItem->GetImageSizeEx();
  row.strImageText = (const char*)pItem->GetImageInfoEx();
  row.strCreated = (const char*)pItem->GetCreateTimeEx();
  row.strModified = (const char*)pItem->GetModifyTimeEx();
  row.lWidth = pItem->GetImageWidth();
  row.lHeight = pItem->GetImageHeight();
  // Dots per metre to dots per inch, rounded: 11811 * 254 + 5000 = 3004994, and dividing by 10000
  // gives 300. Zero or less gives 0.
  row.lDpiX = DpmToDpi(pItem->GetImageDPIX());
  row.lDpiY = DpmToDpi(pItem->GetImageDPIY());
  row.nImageType = pItem->GetImageType();
  // The item keeps the opposite flag, so it is turned round here.
  row.bChecked = pItem->IsFileUnchecked() == 0;
  row.categories = SplitCategories((const char*)pItem->GetCategoryType());
  row.bThumbnail = pItem->GetThumbnail() != nullptr;
  if (row.bStack) {
    const int n = pItem->GetStackCount();
    for (int j = 0; j < n; ++j) {
      CItemFile* pPage = pItem->GetStackFile(j);
      // A page that cannot be had is left out, so row.pages may be shorter than the stack count.
      if (pPage == nullptr) continue;
      ItemRow page = SnapshotItem(pPage, hostFolder);
      // Set for pages only; LineOf and WriteItem read it just for them.
      page.lStackIndex = pPage->GetStackIndex();
      row.pages.push_back(std::move(page));
    }
    // A stack shows its top page: its thumbnail is the stack's picture.
    if (!row.bThumbnail && !row.pages.empty()) row.bThumbnail = row.pages.front().bThumbnail;
  } else {
    // A stack is no file on disk: its host path stays empty, and WriteItem leaves "path" out.
    row.strHostPath = hostFolder + "/" + row.strName;
  }
  return row;
}

std::vector<ItemRow> SnapshotFolder(CItemFolder* pFolder, const std::string& hostFolder) {
  std::vector<ItemRow> rows;
  // No folder gives an empty list, not an error.
  if (pFolder == nullptr) return rows;
  const long n = pFolder->GetFileCount();
  // The map is keyed by place; a gap (a place without an item) is skipped,
  // so walk until every entry has been met.
  long met = 0;
  // With n = 2 and items at places 0 and 3, the walk goes on to place 3 and stops there with met =
  // 2. The second condition ends it if the count is higher than the number of items found.
  for (long i = 0; met < n && i < n + 100000; ++i) {
    CItemFile* pItem = pFolder->GetItemFile(i);
    if (pItem == nullptr) continue;
    ++met;
    ItemRow row = SnapshotItem(pItem, hostFolder);
    // The place at which the item was met replaces the index the item reported itself.
    row.lIndex = i;
    rows.push_back(std::move(row));
  }
  return rows;
}

namespace {

// Display width of UTF-8 text: one column per code point (wide characters
// are rare in file names and only push a line out of alignment).
size_t Columns(const std::string& text) {
  // Counts the bytes that begin a character. UTF-8 continuation bytes have the form 10xxxxxx and
  // are passed over, so a two-byte letter counts once.
  size_t n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

std::string Pad(const std::string& text, size_t width) {
  const size_t cols = Columns(text);
  // Longer text comes back uncut. The test also keeps the unsigned subtraction from wrapping
  // round.
  return cols >= width ? text : text + std::string(width - cols, ' ');
}

std::string Joined(const std::vector<std::string>& parts, const char* sep) {
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += sep;
    out += p;
  }
  return out;
}

// The header row in RenderText fills these fields by position, so their order must match it.
struct TextLine {
  std::string index, name, size, image, created, modified, check, categories;
};

// A page gets an indented index made of its stack's place and its own, such as "  4.1"; lStackOf
// is used for pages only.
TextLine LineOf(const ItemRow& row, bool bPage, long lStackOf) {
  TextLine line;
  line.index = bPage ? "  " + std::to_string(lStackOf) + "." + std::to_string(row.lStackIndex)
                     : std::to_string(row.lIndex);
  line.name = bPage ? "  " + row.strName : row.strName;
  if (row.bStack) line.name += " [stack of " + std::to_string(row.pages.size()) + "]";
  line.size = row.strSizeText;
  line.image = row.strImageText.empty() ? "-" : row.strImageText;
  line.created = row.strCreated;
  line.modified = row.strModified;
  line.check = row.bChecked ? "[x]" : "[ ]";
  line.categories = Joined(row.categories, ", ");
  return line;
}

}  // namespace

std::string RenderText(const FolderReport& report) {
  std::vector<TextLine> lines;
  // The header is an ordinary line, so its words count towards the column widths too.
  lines.push_back({"#", "name", "size", "image", "created", "modified", "check", "categories"});
  long pages = 0, thumbs = 0;
  for (const ItemRow& row : report.items) {
    lines.push_back(LineOf(row, false, 0));
    // Counts top-level rows; pages with a thumbnail do not add to the number in the last line.
    thumbs += row.bThumbnail ? 1 : 0;
    for (const ItemRow& page : row.pages) {
      lines.push_back(LineOf(page, true, row.lIndex));
      ++pages;
    }
  }
  // Columns as wide as their widest cell, but a very long cell only pushes
  // its own line out instead of widening every line.
  auto width = [&](std::string TextLine::*field, size_t cap) {
    size_t w = 0;
    // The cap applies to each cell: with a cap of 40, names of 12 and 55 columns give a width of
    // 40, and the longer name pushes its line out by 15.
    for (const TextLine& l : lines) w = std::max(w, std::min(cap, Columns(l.*field)));
    return w;
  };
  const size_t wIndex = width(&TextLine::index, 8), wName = width(&TextLine::name, 40),
               wSize = width(&TextLine::size, 14), wImage = width(&TextLine::image, 48),
               wCreated = width(&TextLine::created, 21), wModified = width(&TextLine::modified, 21),
               wCheck = width(&TextLine::check, 5);
  std::string out = "Folder " + report.strHostPath + " (" + report.strWindowsPath + ")\n";
  for (const TextLine& l : lines) {
    // The index is aligned to the right, the other columns to the left. The min keeps the blank
    // count at zero for an index wider than its column.
    std::string text = std::string(wIndex - std::min(wIndex, Columns(l.index)), ' ') + l.index + "  " +
                       Pad(l.name, wName) + "  " + Pad(l.size, wSize) + "  " + Pad(l.image, wImage) + "  " +
                       Pad(l.created, wCreated) + "  " + Pad(l.modified, wModified) + "  " + Pad(l.check, wCheck) +
                       "  " + l.categories;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    out += text + "\n";
  }
  // Holds only counts and fixed words; the folder's path, which has no such bound, goes into the
  // string above.
  char tail[160];
  std::snprintf(tail, sizeof(tail), "%zu items (%ld stacked pages), %ld with thumbnails, sort type %d",
                report.items.size(), pages, thumbs, report.nSortType);
  out += tail;
  if (report.stats.bTimedOut) out += "; the thumbnail worker had not finished when the wait timed out";
  if (report.stats.bInterrupted) out += "; interrupted";
  out += "\n";
  return out;
}

namespace {

void WriteItem(JsonWriter& w, const ItemRow& row, bool bPage) {
  w.BeginObject();
  w.Key("index");
  w.Number(row.lIndex);
  if (bPage) {
    w.Key("stack_index");
    w.Number(row.lStackIndex);
  }
  w.Key("name");
  w.String(row.strName);
  w.Key("kind");
  // A page is told apart by the caller's flag, since the row itself does not record that it is
  // one.
  w.String(row.bStack ? "stack" : (bPage ? "page" : "file"));
  if (!row.bStack) {
    w.Key("path");
    w.String(row.strHostPath);
    // A name that is no UTF-8 shows U+FFFD in "path", which then names no
    // file: the exact bytes come along.
    if (!IsWellFormedUtf8(row.strHostPath)) {
      w.Key("path_bytes");
      w.String(Base64(row.strHostPath));
    }
  }
  w.Key("size");
  w.Number(row.lSize);
  w.Key("size_text");
  w.String(row.strSizeText);
  w.Key("image_text");
  w.String(row.strImageText);
  w.Key("width");
  w.Number(row.lWidth);
  w.Key("height");
  w.Number(row.lHeight);
  w.Key("dpi_x");
  w.Number(row.lDpiX);
  w.Key("dpi_y");
  w.Number(row.lDpiY);
  w.Key("image_type");
  w.Number(row.nImageType);
  w.Key("created");
  w.String(row.strCreated);
  w.Key("modified");
  w.String(row.strModified);
  w.Key("checked");
  w.Bool(row.bChecked);
  w.Key("categories");
  w.BeginArray();
  for (const std::string& c : row.categories) w.String(c);
  w.EndArray();
  w.Key("thumbnail");
  w.Bool(row.bThumbnail);
  if (row.bStack) {
    w.Key("pages");
    w.BeginArray();
    // Pages go through the same function with the flag set, so they have the fields of a file plus
    // "stack_index".
    for (const ItemRow& page : row.pages) WriteItem(w, page, true);
    w.EndArray();
  }
  w.EndObject();
}

}  // namespace

std::string RenderJson(const FolderReport& report) {
  JsonWriter w;
  w.BeginObject();
  w.Key("folder");
  w.String(report.strHostPath);
  // Same rule as for "path" in WriteItem: the exact bytes are added when the text form cannot
  // carry them.
  if (!IsWellFormedUtf8(report.strHostPath)) {
    w.Key("folder_bytes");
    w.String(Base64(report.strHostPath));
  }
  w.Key("windows_path");
  w.String(report.strWindowsPath);
  w.Key("sort_type");
  w.Number(report.nSortType);
  w.Key("thumbnails");
  w.BeginObject();
  w.Key("done");
  w.Number(report.stats.lDone);
  w.Key("total");
  w.Number(report.stats.lTotal);
  w.Key("milliseconds");
  // Adding 0.5 before the cast rounds to the nearest millisecond: 1.2346 seconds becomes 1235.
  w.Number((long long)(report.stats.dSeconds * 1000 + 0.5));
  w.Key("timed_out");
  w.Bool(report.stats.bTimedOut);
  w.Key("interrupted");
  w.Bool(report.stats.bInterrupted);
  w.EndObject();
  // Written last, after the timing. The tests of the file commands compare the output from this
  // key on, so a value that changes between runs must not follow it.
  w.Key("items");
  w.BeginArray();
  for (const ItemRow& row : report.items) WriteItem(w, row, false);
  w.EndArray();
  w.EndObject();
  return w.Text();
}

}  // namespace qdhost
