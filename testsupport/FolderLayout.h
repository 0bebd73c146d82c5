// FolderLayout: a folder's map as one line of text, for the tests of the
// folders' editing operations: "place:name" words in the order of the
// places, a stack giving its pages' names in stack order joined by "+"
// ("0:a.tif 1:p0.tif+p1.tif 2:z.tif"). Gaps in the places show.
//
// Header only; it reads the folder through the exported virtual table.
#pragma once

#include <string>

#include "items/ItemFile.h"
#include "items/ItemFolder.h"

namespace qd::test {

inline std::string FolderLayout(CItemFolder* pFolder) {
  std::string out;
  const long n = pFolder->GetFileCount();
  for (long i = 0, met = 0; met < n && i < n + 1000; ++i) {
    CItemFile* pItem = pFolder->GetItemFile(i);
    if (pItem == nullptr) continue;
    ++met;
    if (!out.empty()) out += " ";
    out += std::to_string(i) + ":";
    if (pItem->GetDataType() == 1) {
      for (int k = 0; k < pItem->GetStackCount(); ++k) {
        CItemFile* pPage = pItem->GetStackFile(k);
        if (k > 0) out += "+";
        out += pPage ? pPage->GetFileName().str() : std::string("?");
      }
    } else {
      out += pItem->GetFileName().str();
    }
  }
  return out;
}

}  // namespace qd::test
