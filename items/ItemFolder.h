// CItemFolder: the exported folder item.
//
// PLACEHOLDER for the item model, which extends this class with its files,
// its catalogue binding and its virtual operations. Today it holds only what
// the catalogue manager needs to own one: a virtual destructor, so that a
// manager deleting its current folder (m_pCurFolder) through this base also
// destroys whichever variant was built.
#pragma once

#include "catalogue/QDDB.h"
#include "platform/mfc/Afx.h"

class QDDB_API CItemFolder : public CObject {
 public:
  virtual ~CItemFolder();
};
