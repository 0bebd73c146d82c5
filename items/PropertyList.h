// CPropertyList: every property value (CPropertyInfo) of one file or one
// folder. It loads them from property_info when made, hands out the value
// of a keyword (made empty when missing), saves the changed ones on request
// and, when it goes away, saves what is still unsaved.
//
// A file's list has folder id 0, a folder's list file id 0. The list reads
// and writes through its manager's property recordsets, which it does not
// own. Host's thread only (those recordsets take no lock).
#pragma once

#include "platform/mfc/Afx.h"

class CADORecordsetPropertyInfo;
class CADORecordsetPropertyKeyword;
class CDBManager;
class CPropertyInfo;

class CPropertyList : public CObject {
 public:
  // Keeps the manager's two property recordsets and the ids, then loads.
  // A manager without recordsets gives an empty list that saves nothing.
  CPropertyList(CDBManager* pManager, long lFileID, long lFolderID);
  // Free: unsaved changes are saved first.
  ~CPropertyList() override;

  CPropertyList(const CPropertyList&) = delete;
  CPropertyList& operator=(const CPropertyList&) = delete;

  // The values (CPropertyInfo*, owned by this list); NULL while the list
  // holds nothing.
  CPtrList* GetList() { return m_pList; }
  // The first value of the keyword; a new empty one (property id 0),
  // appended, when there is none.
  CPropertyInfo* FindOrAdd(long lKeywordID);
  // bReload TRUE: Free, then load again. FALSE: save every changed value
  // and clear its flag; a value whose save failed keeps its flag (and a
  // new value its id 0), so it is tried again later.
  void SaveOrReload(BOOL bReload);
  // For each given value: FindOrAdd of its keyword, then SetProperData of
  // its value (nothing is saved here).
  void CopyFrom(CPtrList* pList);
  // TRUE when a value holds a change no save has stored (a save that failed).
  BOOL HasUnsaved() const;
  // Saves each changed value, then deletes every value and the list.
  void Free();

 private:
  void Load();
  // Saves one value. A new value takes the property_id of the row just
  // added, so a later save changes that row instead of adding another.
  // TRUE when the value is stored.
  BOOL Save(CPropertyInfo* pInfo);

  // Fields in the system's order.
  CADORecordsetPropertyInfo* m_pPropertyInfo;        // not owned; the manager's
  CADORecordsetPropertyKeyword* m_pPropertyKeyword;  // not owned; the manager's
  long m_lFileID;                                    // 0 for a folder's list
  long m_lFolderID;                                  // 0 for a file's list
  CPtrList* m_pList;                                 // owned, with its values; NULL when empty
};
