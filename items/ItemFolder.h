// CItemFolder: the exported folder item.
//
// PLACEHOLDER for the item model, which extends this class with its files,
// its catalogue binding and its virtual operations. Today it holds what the
// catalogue manager needs to own one (a virtual destructor, so that a
// manager deleting its current folder through this base also destroys
// whichever variant was built) and what the file item (items/ItemFile.h)
// needs of its folder.
//
// Added by the file-item developer (the folder's developer owns this file
// and completes it): the fields in the system's order, GetDBManager,
// GetLocalFolderID, and friendship for CItemFile, whose AddFileInfo files a
// new stack under the item map's key.
#pragma once

#include "catalogue/QDDB.h"
#include "platform/mfc/Afx.h"

class CADORecordsetFileInfo;
class CDBManager;
class CItemFile;
class CPropertyList;

class QDDB_API CItemFolder : public CObject {
  friend class CItemFile;

 public:
  virtual ~CItemFolder();

  long GetLocalFolderID() { return m_lLocalFolderID; }
  CDBManager* GetDBManager() { return m_pDBManager; }

 protected:
  // Fields in the system's order.
  CPropertyList* m_pPropertyList = NULL;      // owned; the folder's properties, made on first use
  CWnd* m_pUpdateWnd = NULL;                  // not owned; the host window notified
  long m_lFolderID = -1;                      // folder_id (category_keyword_id for a category)
  long m_lLocalFolderID = -1;                 // id of the path in the default catalogue
  CADORecordsetFileInfo* m_pFileInfo = NULL;  // the folder's file recordset (its m_cs guards writes)
  CMapStringToOb m_mapItemFile{10};           // "%d" of current_index -> CItemFile (owned)
  long m_nThumbnailStart = 0;                 // thumbnail range; no lock
  long m_nThumbnailEnd = 0;
  CDBManager* m_pDBManager = NULL;            // not owned; none for an empty folder
  short m_nSortType = 0;                      // sort_type, kept for the host
};
