// CADORecordsetThumbnailInfo: the recordset of table ThumbnailInfo in the
// thumbnail cache (Thumbnail.mdb), one rendered thumbnail per catalogued
// file, kept as the bytes of a complete JPEG file with the file's last-write
// time at rendering.
//
// A row is identified by (file_name, folder_id): the name as the file item
// reports it (no directory) and the folder's id in the default catalogue.
// The column compares ignoring letter case (the wrapper's rule), the
// cache's unique key exactly: on a case-sensitive file system A.jpg and
// a.jpg are two files with a thumbnail each. FindThumbnail and
// SaveThumbnail select the rows of the name with a filter (the name quoted,
// each single quote doubled), so a name never changes the filter's
// structure, and take the row of the exact name among them.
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
// No scratch files: rows are decoded from memory (IMGO_AttachJpeg) and
// JPEGs encoded into memory (IMGO_EncodeJPEG).
//
// Threads: each thumbnail worker opens its own connection and recordset and
// uses them on its own thread only. The JPEG quality is the imaging
// library's own; the settings key "JPEG Quality" is only written when it
// is absent, under one process-wide lock (see SeeToQualityKey).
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
  // caller, or NULL when there is no row or its bytes give no image. The
  // row of the exact name is taken; without one, a row of the name in other
  // letter case (a file renamed in letter case only), unless strFolder (the
  // file's directory, when given) holds files of both names: case twins,
  // each with its own thumbnail. On a hit dtModify receives
  // the row's modify_data (also when the bytes give no image); on a miss
  // it is unchanged. Throws CADOException on an engine error.
  ImgoImage* FindThumbnail(const CString& strFileName, long lFolderID, COleDateTime& dtModify,
                           const CString& strFolder = CString());
  // Stores pImage as the JPEG of the row of (exact file name, folder id)
  // and dtModify as its modify_data, adding the row when there is none
  // (never a second one: the write takes the cache's write lock, and a row
  // that another worker or process stored since this recordset read its
  // rows is found by reading them again inside it). pImage stays the
  // caller's; NULL does nothing. An image that cannot be encoded is stored
  // as the single byte 0, which reads back as no image. Throws
  // CADOException on an engine error (kErrLocked when another process
  // held the cache past the busy time-out); nothing is stored then.
  void SaveThumbnail(const CString& strFileName, long lFolderID, ImgoImage* pImage,
                     const COleDateTime& dtModify);

  // Gives a cache made before its unique key the key, merging duplicate
  // thumbnails first (foundation/db/UniqueKeys.h), before a worker opens
  // it; logs what it did or why it could not. Any thread.
  static void UpgradeKeys(const CString& strFile);

  // The JPEG file of pImage as the cache stores it: at the imaging
  // library's own quality (the product's quality setting "0"), whatever the
  // user's setting; an absent "JPEG Quality" key is written as "50" (see
  // SeeToQualityKey). The single byte 0 when nothing could be produced.
  static std::vector<BYTE> EncodeJpeg(ImgoImage* pImage);

  // The current row, in the system's order.
  long thumbnail_id;         // autonumber key; read, never written
  long folder_id;            // folder id in the default catalogue
  CString file_name;         // file name without directory
  ImgoImage* thumbnail_data; // decoded thumbnail; never owned past FindThumbnail (see above)
  COleDateTime modify_data;  // the file's last-write time when stored

 private:
  // Filters to the rows of the pair and stands on the one FindThumbnail
  // takes (strFolder as there); TRUE when there is one (members loaded).
  // Without an exact row the row in other letter case is taken: callers
  // that need the exact name compare file_name.
  BOOL SelectRow(const CString& strFileName, long lFolderID, const CString& strFolder);
  // SaveThumbnail's write of the row inside its transaction; throws the
  // engine's error, with nothing left pending.
  void WriteRow(const CString& strFileName, long lFolderID, const std::vector<BYTE>& jpeg,
                const COleDateTime& dtModify);
  // Destroys the decoded image when it is still the recordset's.
  void DropDecodedImage();
  // Writes the encoded image into thumbnail_data of the pending row.
  void AppendImage(ImgoImage* pImage);

  // Writes "JPEG Quality" = "50" into section "Compression" of the
  // settings file of kind 3 when the key is absent; never changes a key
  // that is there.
  static void SeeToQualityKey();

  ImgoImage* m_pDecoded = nullptr;  // the image loading made and nobody took yet; owned
  BOOL m_bDecodeImages = TRUE;      // FALSE while SaveThumbnail selects: nobody wants the pixels
};
