// The records of the common form, the product's exchange form of a
// catalogue, and the caller's context that both conversions of the library
// (QDDB_ConvertToCommon, QDDB_ConvertFromCommon) take.
//
// The form is a tree of records held in memory: the context maps each
// folder's upper-cased full path to a CFolderInfo; a folder record maps the
// upper-cased file name of each plain file to a CFileInfo and "QDSTACK<n>"
// (n the stack's ordinal in the folder, from 0) to a CStackInfo; a stack
// record maps each page's stack index ("%d") to a CFileInfo. The side files
// travel beside it, in the context's directory: the file record numbered n
// has "<dir>\ANNODB\<n>.ano" and "<dir>\WAVEDB\<n>.wav".
//
// Two names that are equal once upper-cased (two files A.tif and a.tif of a
// case-sensitive file system, two such folders) would share one key: the
// later record then takes the key followed by ":" and its place in the
// folder's list (the folder's ordinal for folders), which no Windows name
// can hold, so nothing is lost.
//
// Creation by class name: every record class is registered with the class
// library under its own name, schema 1, so that the common-form module
// makes them with CRuntimeClass::CreateObject("CFileInfo"). Serialisation
// is CObject's (nothing is archived): records cross between the library and
// the module as objects in memory.
//
// Ownership. A folder record owns its item records and a stack record its
// page records: the destructor deletes every distinct object of the map
// (whatever its class) and then the map. The folder records of a context
// belong to the caller, who deletes them (RemoveAllFolders does that).
//
// Threads: the records take no lock; one thread fills and reads them.
#pragma once

#include "catalogue/QDDB.h"
#include "platform/mfc/Afx.h"

// The base of every record: the values of one file (or, empty, of a folder
// or stack).
class QDDB_API CItemInfo : public CObject {
  DECLARE_SERIAL(CItemInfo)

 public:
  // Strings empty, current index -1 (unset).
  CItemInfo();
  ~CItemInfo() override;

  // Slots after CObject's. TRUE only for CFileInfo.
  virtual BOOL IsFileRecord();
  // TRUE only for CFolderInfo.
  virtual BOOL IsFolderRecord();

  // Fields in order.
  CString m_strProperty2;    // property 2 (author)
  CString m_strProperty3;    // property 3 (memo)
  CString m_strProperty1;    // property 1 (key)
  CString m_strBackupLabel;  // one backup label, without "$$" marks; empty when none
  CString m_strMonth;        // creation month, "%d"; empty for no valid date
  CString m_strDay;          // creation day, "%d"
  CString m_strYear;         // creation year, "%04d"
  LONG m_lCurrentIndex;      // place in the folder's order; -1 unset
};

// One file of a folder or one page of a stack.
class QDDB_API CFileInfo : public CItemInfo {
  DECLARE_SERIAL(CFileInfo)

 public:
  // Strings empty, side-file number and zoom 0, stack index -1.
  CFileInfo();
  ~CFileInfo() override;

  BOOL IsFileRecord() override;

  CString m_strReserved;  // always empty
  CString m_strPath;      // the file's folder, without trailing backslash
  CString m_strFileName;  // the file's name in its folder
  LONG m_lSideFile;       // side-file number; -1: the import skips the record
  LONG m_lStackIndex;     // place in its stack; -1 not stacked
  LONG m_lZoomSize;       // the stored zoom, 16-bit sign-extended
};

// One folder: its items.
class QDDB_API CFolderInfo : public CItemInfo {
  DECLARE_SERIAL(CFolderInfo)

 public:
  // Row count 0, no map.
  CFolderInfo();
  // Deletes every distinct object of the item map, then the map.
  ~CFolderInfo() override;

  BOOL IsFolderRecord() override;

  LONG m_lFolderCount;           // folder rows of the converted catalogue
  CMapStringToOb* m_pMapItems;   // owned; key -> CFileInfo or CStackInfo (owned); NULL when none
};

// One stack of a folder: its pages.
class QDDB_API CStackInfo : public CItemInfo {
  DECLARE_SERIAL(CStackInfo)

 public:
  // Page count 0, no map.
  CStackInfo();
  // Deletes every distinct object of the page map, then the map.
  ~CStackInfo() override;

  LONG m_lPageCount;             // pages of the stack
  CMapStringToOb* m_pMapPages;   // owned; "%d" of the stack index -> CFileInfo (owned); NULL when none
};

// The caller's context of a conversion.
class QDDB_API CCommonContext : public CObject {
 public:
  // Counter 0, map empty, directory empty.
  CCommonContext();
  // Leaves the folder records alone: they are the caller's.
  ~CCommonContext() override;

  // Deletes every distinct folder record of the map and empties it.
  void RemoveAllFolders();

  LONG m_lSideFileCounter;  // side-file counter; incremented before each use
  CMapStringToOb m_mapFolder;   // upper-cased folder path -> CFolderInfo (the caller's)
  CString m_strDirectory;   // the common-form directory (absolute Windows path)
};
