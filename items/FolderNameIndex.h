// Many lookups by file name in one folder item. GetItemFile(name, TRUE)
// walks the folder's whole map for each name, so looking up every file of
// a large folder that way costs the square of its size; this index reads
// the map once (CItemFolderDisk::ItemsByName) and answers a name of an item
// held then from it. Any other name - one in other letter case, one not
// loaded yet - and every name of a folder of another kind go to
// GetItemFile(name, TRUE) as before, so the answers are GetItemFile's.
//
// Host's thread only, like the folder. The index must not outlive the
// items it read: use it while nothing removes items from the folder.
#pragma once

#include <string>
#include <unordered_map>

#include "items/ItemFolder.h"
#include "items/ItemFolderDisk.h"

class CFolderNameIndex {
 public:
  explicit CFolderNameIndex(CItemFolder* pFolder) : m_pFolder(pFolder) {
    if (auto* pDisk = dynamic_cast<CItemFolderDisk*>(pFolder)) m_items = pDisk->ItemsByName();
  }

  CItemFolder* Folder() const { return m_pFolder; }

  // The item of strName, made when the folder has none yet (GetItemFile's
  // bAdd); NULL without one or without a folder.
  CItemFile* Find(const CString& strName) {
    if (m_pFolder == NULL || strName.IsEmpty()) return NULL;
    const auto it = m_items.find(strName.str());
    return it != m_items.end() ? it->second : m_pFolder->GetItemFile(strName, TRUE);
  }

 private:
  CItemFolder* m_pFolder;
  std::unordered_map<std::string, CItemFile*> m_items;
};
