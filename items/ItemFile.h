// CItemFile: the exported object that stands for one catalogued file of a
// folder while the host shows that folder.
//
// The item holds a copy of the file's file_info row, its thumbnail, its
// property list and a few flags of its own. Every setter writes through: it
// changes the field and the row together under the critical section of the
// folder's file recordset (m_pFileInfo->m_cs), which the folder's own writes
// and every other item of the folder share, and some setters then post a
// notification to the host's window (m_pUpdateWnd).
//
// The file is divided as: the stack-mode values of ArrangeStrack; the class,
// with its construction, its virtual operations in the order of their slots
// (the host calls them through the table, so the order is part of the
// library's interface and must not change), the non-virtual operations, and
// the fields in the system's order.
//
// Threads: the host's thread and the thumbnail thread both call setters of
// the same items. Fields that a setter writes are written under
// m_pFileInfo->m_cs, and their getters copy them under it too, so either
// thread may read them while the other writes. SetThumbnail, the SetHave...
// flags and the display texts take no lock (the thumbnail thread is the only
// writer of the thumbnail; the display texts are the host's thread's alone).
#pragma once

#include "catalogue/QDDB.h"
#include "platform/mfc/Afx.h"

class CADOException;
class CADORecordsetFileInfo;
class CItemFolder;
class CListedNames;
class CPropertyInfo;
class CPropertyList;
class ImgoImage;
class _com_error;

// How ArrangeStrack moves the top page of a stack: one place earlier, one
// place later, to the first place, to the last place.
// A fixed underlying type, so that any mode a caller passes is a value of
// the type and reaches the default branch.
enum Arrange_stack_index : int {
  ARRANGE_STACK_PREVIOUS = 1,
  ARRANGE_STACK_NEXT = 2,
  ARRANGE_STACK_FIRST = 3,
  ARRANGE_STACK_LAST = 4,
};

class QDDB_API CItemFile : public CObject {
  // A folder's change of its order puts the items' place, stack index and
  // kind back as they were when the catalogue rolled the change back.
  friend class COrderChange;

 public:
  // Copies every column of the recordset's current row into the fields and
  // asks the engine for the row's absolute position (0 when it cannot say;
  // the engine error goes to dump_com_error). pFileInfo must stand on the
  // file's row. None of the four pointers is owned.
  CItemFile(CItemFolder* pFolder, CADORecordsetFileInfo* pFileInfo, const CString& strPath,
            CWnd* pUpdateWnd);
  // Every number 0, every text empty, every pointer none.
  CItemFile();
  // Takes the source's folder, recordset, path, update window, row position
  // and the three side-file flags; everything else as for CItemFile(). A
  // NULL source gives the same as CItemFile().
  explicit CItemFile(CItemFile* pSource);
  // Deletes the property list (which saves its changed values) and the
  // thumbnail.
  ~CItemFile() override;

  CItemFile(const CItemFile&) = delete;
  CItemFile& operator=(const CItemFile&) = delete;
  // Does nothing (an item is never re-read from a recordset); returns the item.
  CItemFile& operator=(CADORecordsetFileInfo& rs);

  // ---- Virtual operations, in slot order (do not reorder) ----

  // With a property list: bReload TRUE reloads it from the tables, FALSE
  // saves its changed values. bReload FALSE also sets the changed flag.
  virtual void UpdateProperty(BOOL bReload);
  // The folder item's own id; -1 without a folder.
  virtual long GetLocalFolderID();
  virtual CItemFolder* GetFolder();
  virtual CString GetPath();
  // Makes the file a member of the category (an id of the categories'
  // catalogue, the default one) in that catalogue, under its row of the
  // file there (items/CategoryMembership.h): a file of a folder with a
  // catalogue of its own gets no category row in it. TRUE when the
  // catalogue took it; FALSE without folder, manager, categories'
  // catalogue or row of its own, or for an id below 1. A CADOException of
  // the write (read-only: code 1) passes out.
  virtual BOOL SetCategoryType(long lCategoryID);
  // Removes the file (a stack: its top page) from the category in the
  // categories' catalogue. TRUE, also when it was no member; FALSE without
  // folder, manager or categories' catalogue, or when the catalogue refused.
  virtual BOOL RemoveCategoryType(long lCategoryID);
  // FALSE here; the category member gives it work.
  virtual BOOL RemoveCategoryItem();
  // The file's property values (CPropertyInfo*), loaded on first use; NULL
  // without folder or manager, or while the file has no value.
  virtual CPtrList* GetPropertyList();
  // Stack operations: a plain file is no stack (0, none, nothing).
  virtual int GetStackCount();
  virtual CItemFile* GetStackNext(POSITION& pos);
  virtual CItemFile* GetStackFile(int nStackIndex);
  virtual POSITION GetStackHeadPositon();
  virtual void ArrangeStrack(Arrange_stack_index nMode);
  virtual void ArrangeStackIndex(CWordArray& order);
  virtual void ChangePage(BOOL bPrevious);
  // Writes stack_index; -1 also writes data_type 0 (SetDataType(0)).
  virtual void SetStackIndex(long lStackIndex);
  // Side-file paths (annotation, voice note, OCR result), named by the file
  // id in the Work tree of the folder's catalogue; see ItemFile.cpp for the
  // fallbacks without folder or manager.
  virtual CString GetAnnotation();
  virtual CString GetWave();
  virtual CString GetOcr();
  // Takes over pImage (may be NULL) without destroying the image it
  // replaces; the caller took that one with GetThumbnail and destroys it.
  // Sets the side-file flags of the side files that exist (never clears
  // one); with bUpdateUI and an update window, posts 0x464 (index, 1).
  virtual void SetThumbnail(ImgoImage* pImage, BOOL bUpdateUI);
  virtual ImgoImage* GetThumbnail();
  virtual long GetFileID();
  virtual short GetDataType();
  virtual void SetDataType(short nDataType);
  virtual CString GetFileName();
  // GetPath() + "\" + GetFileName().
  virtual CString GetFullPathFileName();
  virtual long GetFolderID();
  virtual COleDateTime GetCreateTime();
  virtual COleDateTime GetModifyTime();
  // Display texts, computed while their cached text is empty and kept.
  virtual CString GetCreateTimeEx();
  virtual CString GetModifyTimeEx();
  virtual CString GetImageSizeEx();
  virtual CString GetImageInfoEx();
  virtual CString GetBackupLabel();
  // Appends "$$label$$" to the row's stored backup_label; field and column
  // take the result.
  virtual void SetBackupLabel(const CString& strLabel);
  virtual short GetZoomSize();
  virtual void SetZoomSize(short nZoomSize);
  virtual long GetCurrentIndex();
  virtual long GetStackIndex();
  virtual long GetImageWidth();
  virtual long GetImageHeight();
  virtual long GetImageDPIX();
  virtual long GetImageDPIY();
  virtual long GetImageSize();
  virtual short GetImageBitCount();
  virtual short GetImageType();
  virtual CString GetAudieName();
  virtual BOOL IsHaveAnnotation();
  virtual BOOL IsHaveWAV();
  virtual BOOL IsHaveOCRResult();
  // Set the flag and the changed flag, then mark the folder changed in the
  // default catalogue (SetChangedState). No row is written.
  virtual void SetHaveAnnotation(BOOL bHave);
  virtual void SetHaveWAV(BOOL bHave);
  virtual void SetHaveOCRResult(BOOL bHave);
  virtual void SetImageWidth(long lValue);
  virtual void SetImageHeight(long lValue);
  virtual void SetImageDPIX(long lValue);
  virtual void SetImageDPIY(long lValue);
  virtual void SetImageBitCount(int nValue);
  virtual void SetImageType(int nValue);
  virtual void SetImageSize(long lValue);
  virtual void SetModifyTime(const COleDateTime& dtTime);
  virtual void SetCreateTime(const COleDateTime& dtTime);
  // xSetFileName(strName, TRUE).
  virtual void SetFileName(const CString& strName);
  // The field takes nState; file_unchecked is written only when bWrite.
  virtual void SetCheckState(int nState, BOOL bWrite);
  virtual long IsFileUnchecked();
  // The file's (a stack: its top page's) category names joined by "$",
  // read from the categories' catalogue, where SetCategoryType writes them;
  // empty without that catalogue or its row of the file.
  virtual CString GetCategoryType();
  // The file's value of the keyword, made empty and added when missing;
  // NULL without folder or manager.
  virtual CPropertyInfo* GetPropertyInfo(long lKeywordID);
  // Writes current_index; afterwards, with bNotify and an update window,
  // posts 0x464 (lIndex, 0) whether or not the row was written.
  virtual void SetCurrentIndex(long lIndex, BOOL bNotify);
  // NULL for a plain file.
  virtual CItemFile* RemoveStackPage(long lStackIndex);
  // Stacks pOther onto the item that holds this item's place in the folder.
  virtual void AddFileInfo(CItemFile* pOther);
  // Nothing, here and in both variants.
  virtual void AddStackFileInfo(CItemFile* pOther);
  // Takes the file out of the folder's order in the catalogue (current_index
  // -1, data_type 0, stack_index -1, in one transaction); the item's fields
  // are left as they are. TRUE when the row was written.
  virtual BOOL DeleteFileA();

  // ---- Non-virtual operations ----

  BOOL IsModify() const { return m_bModify; }
  BOOL IsDBChanged() const { return m_bDBChanged; }
  // The folder's file recordset that the setters write through (its m_cs
  // serialises them); for the thumbnail worker's batch of image-data writes.
  CADORecordsetFileInfo* GetFileInfo() const { return m_pFileInfo; }
  // Reads the image data (width, height, resolution, bit count, type, size)
  // and the modify time from the item's row again, so that after the
  // worker's batch of those writes was rolled back no field says what the
  // catalogue does not hold. FALSE, fields unchanged, without a recordset or
  // a row.
  BOOL ReloadImageData();
  // Reads every column of the item's row again (after a rollback of writes
  // made through the item). FALSE, fields unchanged, without a recordset or
  // a row.
  BOOL ReloadRow();
  // The field takes the name; file_name is written only when bWrite. After
  // the lock is released, with an update window, posts 0x464 (index, 1).
  void xSetFileName(const CString& strName, BOOL bWrite);
  // Copies each given value onto this file's value of the same keyword and
  // saves the changed ones. Nothing without folder or manager.
  void CopyProperty(CPtrList* pList);
  // When a file is copied in the catalogue: the source's properties, side
  // files, resolution, size, colour depth and image kind, and check mark.
  // TRUE when the catalogue holds every value copied: a property whose save
  // failed (reported there) gives FALSE; a failed write of a column throws.
  // pSideFiles, when given, tells side files that do not exist (a batch of
  // copies shares one); the image columns and check mark of a plain file
  // are written as one change of its row.
  BOOL CopyData(CItemFile* pSource, CListedNames* pSideFiles = NULL);

 protected:
  // Writes image_type (the 16-bit form of SetImageType).
  void SetFileType(short nType);
  // Reports an engine error of the item's own engine calls; asks the host
  // to refresh its view (0x111, 0x8010 to the update window's parent) when
  // another user changed the row (0x80040E38).
  void dump_com_error(_com_error& e);
  // The same for the wrapper's exception, which it deletes: its code,
  // source and description make the report.
  void DumpEngineError(CADOException* e);

  // The common write-through steps, for the setters here and in the
  // variants: under m_pFileInfo->m_cs, position on the row of m_lFileID;
  // when found, run storeField (which updates the item's field), then Edit,
  // SetFieldValue(column, value), Update. FALSE, with nothing changed, when
  // there is no recordset or no row. A CADOException of Edit or Update
  // passes out after the lock is released; an engine error of the
  // positioning goes to dump_com_error and gives FALSE.
  BOOL WriteLong(LPCTSTR lpszColumn, long* pField, long lValue);
  BOOL WriteShort(LPCTSTR lpszColumn, short* pField, short nValue);
  BOOL WriteDate(LPCTSTR lpszColumn, COleDateTime* pField, const COleDateTime& dtValue);
  BOOL WriteText(LPCTSTR lpszColumn, CString* pField, const CString& strValue);
  // The property list, made on first use; NULL without folder or manager.
  CPropertyList* EnsurePropertyList();

 private:
  // Marks the item's folder as changed in the default catalogue when the
  // item belongs to another catalogue.
  void SetChangedState();
  // The source's voice note, annotations (every page) and OCR result over
  // this item's; a side file the source lacks is removed here.
  // pSideFiles as for CopyData.
  void CopyAnoWavOcrFile(CItemFile* pSource, CListedNames* pSideFiles);
  // Copies strFrom over strTo when strFrom exists, else deletes strTo.
  void DoCopyFile(const CString& strFrom, const CString& strTo, CListedNames* pSideFiles);
  // CopyData's columns of a plain file: resolution, size, colour depth,
  // image kind and check mark, in one write of the row (as WriteThrough).
  BOOL WriteCopiedColumns(CItemFile* pSource);
  // Copies the columns of m_pFileInfo's current row into the fields; the
  // second only the image data and the modify time.
  void CopyRowFields();
  void CopyImageData();
  // ReloadRow (bWholeRow) or ReloadImageData.
  BOOL ReloadFields(bool bWholeRow);
  // A copy of a field that setters write, taken under m_pFileInfo->m_cs.
  template <class T>
  T ReadGuarded(const T& field);
  // The common steps of every write of the row, under m_pFileInfo->m_cs:
  // position on the row, Edit, setColumns(), Update, then storeFields() (the
  // item's fields follow). FALSE, nothing changed, without recordset or row
  // or when Update refuses. Defined and used in ItemFile.cpp only.
  template <class TSetColumns, class TStoreFields>
  BOOL WriteRow(TSetColumns setColumns, TStoreFields storeFields);
  // The body of the Write... helpers; defined and used in ItemFile.cpp only.
  template <class TField, class TColumn>
  BOOL WriteThrough(LPCTSTR lpszColumn, TField* pField, const TField& value, TColumn columnValue);
  // The display name of an image type code, from section "ImageView".
  CString GetImageTypeInfo(short nType);
  // The catalogue directory's sub-directory ("\Work\ANNODB" ...); empty
  // without folder or manager.
  CString GetSideFileDir(LPCTSTR lpszSubDir);

 public:
  // The annotation path of page nPage (from 1) of a multi-page file:
  // "%s-%d.%s" of (path without extension, page, extension). Used by the
  // folder's clean-up of stale side files too.
  static CString GetPageSideFile(const CString& strPath, int nPage);
  // What every page's annotation path of strPath begins with.
  static CString GetPageSideFileStem(const CString& strPath);

 protected:
  // Fields in the system's order. The ones a setter writes are written under
  // m_pFileInfo->m_cs.
  long m_lRowPosition;             // absolute position of the row when made; 0 otherwise
  CItemFolder* m_pFolder;          // not owned; the folder holding this item
  long m_lFileID;                  // file_id
  short m_nDataType;               // data_type: 0 file, 1 stack, 2 page, 3 top page
  CString m_strFileName;           // file_name; guarded by m_pFileInfo->m_cs for writes
  long m_lFolderID;                // folder_id
  COleDateTime m_CreateTime;       // create_time
  COleDateTime m_ModifyTime;       // modify_time
  CString m_strBackupLabel;        // backup_label ("$$label$$" marks)
  short m_nZoomSize;               // zoom_size
  long m_lCurrentIndex;            // current_index; -1 removed
  long m_lStackIndex;              // stack_index; -1 not stacked
  long m_lImageWidth;              // image_width
  long m_lImageHeight;             // image_height
  long m_lImageDPIX;               // image_dpix, dots per metre
  long m_lImageDPIY;               // image_dpiy, dots per metre
  long m_lImageSize;               // image_size, bytes
  short m_nImageBitCount;          // image_bit_count
  short m_nImageType;              // image_type
  CString m_strAudioName;          // audio_name
  BOOL m_bModify;                  // IsModify; never set by the system
 public:
  CWnd* m_pUpdateWnd;              // not owned; host window notified; may be NULL
 protected:
  ImgoImage* m_pThumbnail;         // owned; written by the thumbnail thread only
  CPropertyList* m_pPropertyList;  // owned; made on first use (host's thread)
  BOOL m_bHaveAnnotation;
  BOOL m_bHaveWAV;
  BOOL m_bHaveOCRResult;
  CADORecordsetFileInfo* m_pFileInfo;  // not owned; the folder's file recordset (its m_cs guards writes)
  CString m_strPath;               // folder path, without trailing backslash
  BOOL m_bDBChanged;               // IsDBChanged
  long m_nUnchecked;               // file_unchecked; 0 = checked
  CString m_strCreateTime;         // display texts, cached (host's thread only)
  CString m_strModifyTime;
  CString m_strImageSize;
  CString m_strImageInfo;
};
