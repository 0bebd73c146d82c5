// CADORecordsetThumbnailInfo: the recordset of table ThumbnailInfo in the
// thumbnail cache (Thumbnail.mdb), one rendered thumbnail per catalogued
// file, kept as the bytes of a complete JPEG file with the file's last-write
// time at rendering.
//
// A row is identified by (file_name, folder_id): the name as the file item
// reports it (no directory) and the folder's id in the default catalogue.
// Names compare ignoring letter case (the wrapper's rule). FindThumbnail and
// SaveThumbnail select that row with a filter (the name quoted, each single
// quote doubled), so a name never changes the filter's structure.
//
// The file holds the class: members in the system's order, the overrides in
// slot order, the two cache operations, and the JPEG encoding that both
// write paths share.
//
// Ownership of the image member: an image that loading a row decodes is the
// recordset's until FindThumbnail hands it to its caller; one that nobody
// took is destroyed at the next load, at AddNew and with the recordset, so
// a lookup that is not a FindThumbnail never leaks a decoded image. An image
// set for SaveThumbnail stays its caller's.
//
// Scratch files: encoding and decoding go through a file in the platform's
// temporary directory (the imaging library reads and writes files). Each
// recordset has names of its own ("1-<pid>-<n>.jpg", "2-<pid>-<n>.jpg"), so
// the process-wide worker and a category worker never meet on one file.
//
// Threads: each thumbnail worker opens its own connection and recordset and
// uses them on its own thread only. The settings key "JPEG Quality" is read,
// set to "0" for the encoder and restored under one process-wide lock, so
// two workers encoding at once never leave "0" (or each other's value)
// behind.
#pragma once

#include <vector>

#include "foundation/ADORecordset.h"

class ImgoImage;

class CADORecordsetThumbnailInfo : public CADORecordset {
 public:
  // Opens nothing: the first operation opens the default query.
  explicit CADORecordsetThumbnailInfo(CADODataBase* pAdoDatabase);

  // ---- overrides, in slot order ------------------------------------------------
  // Load: thumbnail_id, file_name, folder_id and modify_data into the
  // members; then the image member is set to none and, when thumbnail_data
  // holds more than one byte, decoded into a new image (none when the bytes
  // cannot be read or decoded). Store: writes file_name, folder_id and
  // modify_data into the pending row, the encoded image into thumbnail_data,
  // and returns Update's result.
  BOOL ExchangeFields(BOOL bLoad) override;
  // Destroys a decoded image that nobody took.
  ~CADORecordsetThumbnailInfo() override;
  // Both ids 0, the name empty, the image member none; the modify time is
  // left as it is.
  void ResetFields() override;
  // "[ThumbnailInfo]".
  CString GetDefaultSQL() override;

  // ---- the cache ------------------------------------------------------------------
  // A new image decoded from the row of (file name, folder id), owned by the
  // caller, or NULL when there is no row or its bytes give no image. On a
  // hit dtModify receives the row's modify_data (also when the bytes give no
  // image); on a miss it is unchanged. Throws CADOException on an engine
  // error.
  ImgoImage* FindThumbnail(const CString& strFileName, long lFolderID, COleDateTime& dtModify);
  // Stores pImage as the JPEG of the row of (file name, folder id) and
  // dtModify as its modify_data, adding the row when there is none (never a
  // second one). pImage stays the caller's; NULL does nothing. An image that
  // cannot be encoded is stored as the single byte 0, which reads back as
  // no image. Throws CADOException on an engine error.
  void SaveThumbnail(const CString& strFileName, long lFolderID, ImgoImage* pImage,
                     const COleDateTime& dtModify);

  // The JPEG file of pImage as the imaging library writes it with the
  // product's settings (quality key set to "0" around the call and restored;
  // an absent key is written back as "50"). The single byte 0 when nothing
  // could be produced. strScratch is the scratch file used, deleted after.
  static std::vector<BYTE> EncodeJpeg(ImgoImage* pImage, const CString& strScratch);

  // The current row, in the system's order.
  long thumbnail_id;         // autonumber key; read, never written
  long folder_id;            // folder id in the default catalogue
  CString file_name;         // file name without directory
  ImgoImage* thumbnail_data; // decoded thumbnail; never owned past FindThumbnail (see above)
  COleDateTime modify_data;  // the file's last-write time when stored

 private:
  // Filters to the row of the pair; TRUE when it is current (members loaded).
  BOOL SelectRow(const CString& strFileName, long lFolderID);
  // Destroys the decoded image when it is still the recordset's.
  void DropDecodedImage();
  // Writes the encoded image into thumbnail_data of the pending row.
  void AppendImage(ImgoImage* pImage);

  ImgoImage* m_pDecoded = nullptr;  // the image loading made and nobody took yet; owned
  BOOL m_bDecodeImages = TRUE;      // FALSE while SaveThumbnail selects: nobody wants the pixels
  CString m_strScratchSave;         // this recordset's "1.jpg"
  CString m_strScratchLoad;         // this recordset's "2.jpg"
};
