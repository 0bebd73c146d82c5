// CBackupTreeNode: a node of the tree CBackupRecords::BuildBackupTree gives,
// label -> backed-up folder path -> folder paths -> file names. A node has a
// name and, once it has a child, a map of children keyed by name; a leaf has
// no map at all. A node owns its children: deleting it deletes them, depth
// first. Host's thread only.
#pragma once

#include "platform/mfc/Afx.h"

class CBackupTreeNode {
 public:
  explicit CBackupTreeNode(const CString& strName) : m_strName(strName) {}
  ~CBackupTreeNode();
  CBackupTreeNode(const CBackupTreeNode&) = delete;
  CBackupTreeNode& operator=(const CBackupTreeNode&) = delete;

  // The child under strKey, made (named strName) when there is none; the
  // map is made with the first child.
  CBackupTreeNode* AddChild(const CString& strKey, const CString& strName);
  // The child under strKey, or NULL.
  CBackupTreeNode* GetChild(const CString& strKey) const;
  int GetChildCount() const { return m_pChildren == NULL ? 0 : m_pChildren->GetCount(); }

  CString m_strName;
  CMapStringToPtr* m_pChildren = NULL;  // owned, with its CBackupTreeNode* values; NULL in a leaf
};

// Deletes the nodes of a map from label to CBackupTreeNode* (as
// BuildBackupTree fills it) and empties it.
void FreeBackupTree(CMapStringToPtr& mapTree);
