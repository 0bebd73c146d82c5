// CBackupTreeNode (see BackupTreeNode.h).
#include "backup/BackupTreeNode.h"

// Builds, searches and frees a tree of named nodes; freeing is mutual recursion, as this
// destructor hands its child map to FreeBackupTree, which deletes each node and so runs the
// destructor one level down.
CBackupTreeNode::~CBackupTreeNode() {
  if (m_pChildren == NULL) return;
  FreeBackupTree(*m_pChildren);
  delete m_pChildren;
  m_pChildren = NULL;
}

CBackupTreeNode* CBackupTreeNode::AddChild(const CString& strKey, const CString& strName) {
  if (m_pChildren == NULL) m_pChildren = new CMapStringToPtr;
  void* pValue = NULL;
  // A key already present gives back its node unchanged, and strName is then ignored.
  if (m_pChildren->Lookup(strKey, pValue)) return static_cast<CBackupTreeNode*>(pValue);
  CBackupTreeNode* pChild = new CBackupTreeNode(strName);
  m_pChildren->SetAt(strKey, pChild);
  return pChild;
}

CBackupTreeNode* CBackupTreeNode::GetChild(const CString& strKey) const {
  void* pValue = NULL;
  if (m_pChildren == NULL || !m_pChildren->Lookup(strKey, pValue)) return NULL;
  return static_cast<CBackupTreeNode*>(pValue);
}

void FreeBackupTree(CMapStringToPtr& mapTree) {
  POSITION pos = mapTree.GetStartPosition();
  while (pos != NULL) {
    CString strKey;
    void* pValue = NULL;
    mapTree.GetNextAssoc(pos, strKey, pValue);
    delete static_cast<CBackupTreeNode*>(pValue);
  }
  // The values now point to deleted nodes, so none may stay.
  mapTree.RemoveAll();
}
