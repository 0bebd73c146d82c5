// The product's utility library (libQDCommon.so, QDCommon.dll on Windows):
// path and name helpers, product directories and settings files, the
// user-visible texts of the language file, message boxes, process start and
// the two trace logs. Every path in and out is an absolute Windows path
// ("C:\\Quilldesk\\QD70.mdb"); only the library turns it into a host path.
//
// Conventions of this interface
// - Strings are UTF-8 byte strings. Functions that fill a caller's buffer
//   take a buffer of at least QD_MAX_PATH (520) bytes unless a size is
//   passed; on failure such a buffer holds the empty string.
// - Bad input (NULL, empty, longer than QD_MAX_PATH, an unmapped drive, a
//   name Windows forbids) gives the failure value of the operation (FALSE,
//   0, -1 or the empty string as stated per function); nothing crashes and
//   nothing is written outside the mapped drives.
// - Every function may be called from any thread; the logs take their own
//   lock, the rest keep no shared state except the share-change set below.
//
// Product directories (GetQDFilePath). Kind, directory below C:\Quilldesk,
// and the environment variable that overrides it (a Windows path, or a host
// path starting with '/'):
//     0  C:\Quilldesk\Data         QDDB_DATA_DIR      QD70.mdb, Thumbnail.mdb, qdset.ini
//     1  <data>\Annotation         QDDB_ANNO_DIR      annotation fallback
//     3  <data>\Ocr                QDDB_OCR_DIR       OCR fallback
//     5  C:\Quilldesk\Burn         QDDB_BURN_DIR      disc staging
//     8  C:\Quilldesk\Category     QDDB_CATEGORY_DIR  category root
//    10  <data>\ReadOnlyWork       QDDB_READONLY_DIR  working copies of read-only catalogues
// Kinds 1, 3 and 10 follow a moved data directory. The directory is created
// (with its parents) on every call that returns it; any other kind fails.
// Kind 10 is wanted only because some catalogue cannot be written: when its
// directory cannot be written either (a read-only data directory), it is
// the per-user $XDG_CACHE_HOME/quilldesk/ReadOnlyWork ($HOME/.cache when
// XDG_CACHE_HOME is not set) instead, said in the product log.
//
// Settings files (GetQDINIFileName[Ex]), all in the data directory:
//     0     qdset.ini     "ProductInfo"/"ProductVersion", "General Settings"
//     3     qdset.ini     "Compression"/"JPEG Quality"
//     0x11  QDMail.ini    mail inbox settings
//     0x12  qdset.ini     "AddtionalSetting"/"SupportBurning"
// Other kinds fail. The file itself need not exist.
//
// Catalogue directory of a folder (_GetDBPath): the nearest folder at or
// above it (below its drive root) that holds its own QD70.mdb (a shared
// folder, whose catalogue serves everything beneath it unless a nested
// shared folder has its own), else the data directory. While a folder is
// being shared or unshared both catalogues exist at once, so the share code
// brackets the change with _BeginFolderShareChange and
// _EndFolderShareChange: between the two, _GetDBPath of that folder and of
// every folder beneath it ignores that folder's catalogue and names the one
// that serves it otherwise.
//
// Format classes (IsSupportFormat, by extension, ignoring case):
//     2  tif tiff jpg jpeg jpe bmp dib png pcx     read by the imaging library
//        webp heic heif hif avif jxl pnm pbm pgm ppm pam
//     4  gif ico wmf emf                            pictures drawn by the system
//     5  pdf        9  xps oxps        3  htm html mht
//     8  doc docx dot dotx odt rtf txt csv xls xlsx ods ppt pptx pps ppsx odp
//        svg (drawn by librsvg in the viewer's sandbox)
//    10  tbf (forms)
//     1  audio (wav mp3 wma ogg flac m4a)   6  video (avi mpg mpeg mp4 wmv mov mkv)
//    11  archives (zip lzh rar 7z cab)      12  e-mail (eml msg)
//    13  other catalogued (psd dwg)     0   not catalogued
// ExtToFormat gives the format code (QDFMT_ below; spellings of one format,
// such as tif and tiff, share a code); an unknown extension gives 0.
//
// Texts (LoadStringFromFile) come from resources/lang/<language>.ini beside
// libQDCommon.so; QDDB_LANG_FILE names another file, QDDB_LANG another
// language ("de" for resources/lang/de.ini). A missing key gives the default.
//
// Logs: QDDB.log (WriteLog) and QDThumb.log (WriteThumbLog) in the log
// directory: QDDB_LOG_DIR, else $XDG_STATE_HOME/quilldesk/log when that is
// set, else <data>\Log, and when that cannot be written
// $HOME/.local/state/quilldesk/log. QDDB_LOG=0 or QDDB_THUMB_LOG=0 switches a log off.
// Lines are buffered and written when 64 KiB are pending, once a second, on
// FlushQDLogs and at exit. Layout:
//     2024-05-01 13:45:12.345 [tid] [object] [source] message[ (error 0x..)]
// where [object] and [source] appear only when given.
#pragma once

#include "platform/base/WinTypes.h"
#include "platform/mfc/String.h"

class CStringList;

#ifndef QD_MAX_PATH
#define QD_MAX_PATH 520
#endif

#define QDCOMMON_API __attribute__((visibility("default")))

// ---- Existence and kinds of paths ---------------------------------------

// Non-zero when `lpszPath` names an existing file. nFlag 0: a file that is
// not a directory; nFlag 1: any entry, a directory included.
QDCOMMON_API BOOL _IsFileExist(LPCTSTR lpszPath, int nFlag = 0);
// Non-zero when `lpszPath` names an existing directory. nFlag 1 also
// requires that files can be created in it (_IsPathWriteable), which is how
// the backup and restore dialogs ask "missing or read-only".
QDCOMMON_API BOOL _IsPathExist(LPCTSTR lpszPath, int nFlag = 0);
// Non-zero when a file can be created in the directory: a probe file is
// created and removed again.
QDCOMMON_API BOOL _IsPathWriteable(LPCTSTR lpszPath);
// Non-zero for an existing disk directory (not an FTP folder).
QDCOMMON_API BOOL _IsDirectory(LPCTSTR lpszPath);
// Non-zero for a directory strictly below the category root (kind 8).
QDCOMMON_API BOOL _IsCategoryFolder(LPCTSTR lpszPath);
// Non-zero for an FTP folder: a path carrying the marker "$QD$".
QDCOMMON_API BOOL _IsFtpFolderEx(LPCTSTR lpszPath);
// Non-zero when the bare name is usable as a Windows file name: not empty,
// at most 255 bytes, none of \ / : * ? " < > | or control characters, not a
// device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with any extension), no
// trailing dot or blank, not "." or "..".
QDCOMMON_API BOOL _IsValidFileName(LPCTSTR lpszName);

// ---- Names ---------------------------------------------------------------

// Directory part without trailing backslash ("C:\\a\\b.tif" -> "C:\\a",
// "C:\\b.tif" -> "C:"); empty when the path has no backslash.
QDCOMMON_API CString _GetPathName(LPCTSTR lpszPath);
// File-name part after the last backslash (the whole text when none).
QDCOMMON_API CString _GetNoPathName(LPCTSTR lpszPath);
// Extension of the file-name part without the dot ("tif"); empty when none.
QDCOMMON_API CString _GetExtName(LPCTSTR lpszPath);
// Extension of the file-name part with its dot (".tif"); empty when none.
QDCOMMON_API CString _GetFileExtName(LPCTSTR lpszPath);
// The path without the extension of its file-name part and its dot.
QDCOMMON_API CString _GetNoExtName(LPCTSTR lpszPath);
// The path with its extension replaced by `lpszNewExt` (with or without a
// leading dot; empty removes it).
QDCOMMON_API CString ReplaceFileExt(LPCTSTR lpszPath, LPCTSTR lpszNewExt);
// Removes one trailing backslash (or slash), in place.
QDCOMMON_API void DelLastBackslash(CString& strPath);
QDCOMMON_API void DelLastBackslash(LPTSTR lpszPath);
// Size in bytes; -1 when the file does not exist or is a directory.
QDCOMMON_API LONGLONG _GetFileSize(LPCTSTR lpszPath);

// ---- Product directories, catalogue directory, settings files ------------

// Catalogue directory serving `lpszFolder` (see the header comment);
// without trailing backslash. Empty when no data directory can be had.
QDCOMMON_API CString _GetDBPath(LPCTSTR lpszFolder);
// As _GetDBPath; with bExcludeOwn TRUE the folder's own catalogue is never
// chosen (one above it still may be).
QDCOMMON_API CString _GetDBPathEx(LPCTSTR lpszFolder, BOOL bExcludeOwn);
// Marks `lpszFolder` as being shared or unshared until the matching end
// call; calls nest per folder. Thread-safe.
QDCOMMON_API void _BeginFolderShareChange(LPCTSTR lpszFolder);
QDCOMMON_API void _EndFolderShareChange(LPCTSTR lpszFolder);

// Local path of a path on a share of this machine ("\\\\localhost\\docs\\a"
// or "\\\\<host>\\docs\\a" -> "C:\\Docs\\a"), from the share table. A path
// that already is local is returned unchanged. FALSE, `strLocal` empty, for
// an unknown server or share.
QDCOMMON_API BOOL ServerPathToLocalPath(LPCTSTR lpszServerPath, CString& strLocal);

// Fills `lpszPath` (QD_MAX_PATH bytes) with the product directory of
// `nKind`, without trailing backslash, creating it. FALSE for an unknown
// kind or when the directory cannot be had.
QDCOMMON_API BOOL GetQDFilePath(int nKind, LPTSTR lpszPath);
QDCOMMON_API BOOL GetQDFilePath(int nKind, CString& strPath);
// Fills the buffer with the full name of the settings file of `nKind`.
// FALSE, buffer empty, for an unknown kind or a buffer too small.
QDCOMMON_API BOOL GetQDINIFileName(int nKind, LPTSTR lpszFile);  // QD_MAX_PATH bytes
QDCOMMON_API BOOL GetQDINIFileNameEx(int nKind, LPTSTR lpszFile, int nSize);

// The program directory (that of the host executable) with its trailing
// backslash. FALSE, buffer empty, when it cannot be named.
QDCOMMON_API BOOL GetCurrentPath(LPTSTR lpszPath);  // QD_MAX_PATH bytes
QDCOMMON_API CString GetCurrentPath();
// Always 10: this platform counts as a current system, so the disc-burning
// step starts its program as a current system would.
QDCOMMON_API int GetWindowsVersion();

// ---- Directory trees -----------------------------------------------------

// Creates every missing directory of the path. TRUE when it exists after.
QDCOMMON_API BOOL MakeFullDirPath(LPCTSTR lpszPath);
// Copies the tree below `lpszSource` into `lpszDest` (created), replacing
// files of equal name. Symbolic links are not followed. TRUE when every
// entry was copied.
QDCOMMON_API BOOL CopyWholeDir(LPCTSTR lpszSource, LPCTSTR lpszDest);
// Deletes the tree. nFlag 0: the directory itself too; nFlag 1: only what
// it holds. A symbolic link is removed as a link; what it points at is never
// touched. TRUE when everything asked for is gone.
QDCOMMON_API BOOL DelWholeDir(LPCTSTR lpszPath, int nFlag = 0);
// Appends to `list` the full path of every directory below `lpszRoot`,
// parents before children, names in case-insensitive order.
//   bRecursive   every depth (else only the root's own sub-folders)
//   bSkipHidden  leave out hidden or system folders and what they hold
//   bIncludeRoot put the root itself first
// Symbolic links to directories are not entered. FALSE when the root is no
// directory.
QDCOMMON_API BOOL _MakeAllSubFolderToList(LPCTSTR lpszRoot, CStringList& list,
                                          BOOL bRecursive = TRUE, BOOL bSkipHidden = FALSE,
                                          BOOL bIncludeRoot = FALSE);
// Appends to `list` the full path of every file below `lpszRoot`, in the
// order of _MakeAllSubFolderToList, files of a directory by name.
//   bRecursive      also the files of every sub-folder
//   bSkipHidden     leave out hidden or system files (and folders)
//   bSupportedOnly  only files whose IsSupportFormat is non-zero
QDCOMMON_API BOOL _MakeAllFileToList(LPCTSTR lpszRoot, CStringList& list,
                                     BOOL bRecursive = TRUE, BOOL bSkipHidden = TRUE,
                                     BOOL bSupportedOnly = TRUE);

// ---- Formats -------------------------------------------------------------

// Format codes of ExtToFormat. The numbers are stable (they reach the
// conversion helper); a new format takes a new number.
enum {
  QDFMT_UNKNOWN = 0,
  QDFMT_TIF = 1, QDFMT_JPG, QDFMT_BMP, QDFMT_PNG, QDFMT_PCX,
  QDFMT_GIF = 10, QDFMT_ICO, QDFMT_WMF, QDFMT_EMF,
  QDFMT_PDF = 20, QDFMT_XPS, QDFMT_OXPS, QDFMT_HTML, QDFMT_MHT,
  QDFMT_DOC = 30, QDFMT_DOCX, QDFMT_ODT, QDFMT_RTF, QDFMT_TXT, QDFMT_CSV,
  QDFMT_XLS, QDFMT_XLSX, QDFMT_ODS, QDFMT_PPT, QDFMT_PPTX, QDFMT_ODP,
  QDFMT_TBF = 50,
  QDFMT_WAV = 60, QDFMT_MP3, QDFMT_WMA, QDFMT_OGG, QDFMT_FLAC, QDFMT_M4A,
  QDFMT_AVI = 70, QDFMT_MPEG, QDFMT_MP4, QDFMT_WMV, QDFMT_MOV, QDFMT_MKV,
  QDFMT_ZIP = 80, QDFMT_LZH, QDFMT_RAR, QDFMT_7Z, QDFMT_CAB,
  QDFMT_EML = 90, QDFMT_MSG,
  QDFMT_SVG = 100, QDFMT_PSD, QDFMT_DWG,
  QDFMT_WEBP = 110, QDFMT_HEIF, QDFMT_AVIF, QDFMT_JXL, QDFMT_PNM,
};

// Format class of a file name or path by its extension (table above).
QDCOMMON_API int IsSupportFormat(LPCTSTR lpszFileName);
// Format code of an extension given with its leading dot (".pdf"); 0 for
// an unknown one or a text without the dot.
QDCOMMON_API int ExtToFormat(LPCTSTR lpszExt);

// ---- Texts, message boxes, processes -------------------------------------

// The text of `lpszKey` in `lpszSection` of the language file; `lpszDefault`
// when the key, the section or the file is missing.
QDCOMMON_API CString LoadStringFromFile(LPCTSTR lpszSection, LPCTSTR lpszKey,
                                        LPCTSTR lpszDefault = "");
// Shows `lpszText` through the user-interface driver under the product's
// caption; returns the button pressed (IDOK, IDYES, ...). nHelpID is kept
// for the caller's sake; there is no help system.
QDCOMMON_API int QDAfxMessageBox(LPCTSTR lpszText, UINT nType = MB_OK, UINT nHelpID = 0);
// Starts `lpszProgram` (a Windows path) with `lpszParams` split into
// arguments as the Windows command line does (blanks separate, double
// quotes group, backslashes before a quote escape it); no shell is run.
// nFlags 1 waits for the program to end. TRUE when it was started (and,
// with waiting, ended with status 0).
QDCOMMON_API BOOL QDCreateProcess(LPCTSTR lpszProgram, LPCTSTR lpszParams, int nFlags = 0);

// ---- Logs ----------------------------------------------------------------

// Appends one line to the product log / the thumbnail log. lpszSource names
// the caller (empty: none), pObject is the object writing (NULL: none),
// dwError a system error code to add (0: none). The message is written as
// given. Never fails visibly; a log that cannot be opened drops its lines.
QDCOMMON_API void WriteLog(LPCTSTR lpszSource, const void* pObject, LPCTSTR lpszMessage,
                           DWORD dwError = 0);
QDCOMMON_API void WriteThumbLog(LPCTSTR lpszSource, const void* pObject, LPCTSTR lpszMessage,
                                DWORD dwError = 0);
// Writes what both logs hold pending. Also run at exit.
QDCOMMON_API void FlushQDLogs();
// The directory of the logs (above), created, as a Windows path without
// trailing backslash, for the product's helper programs that keep a log of
// their own there. FALSE, strDir empty, when none can be had.
QDCOMMON_API BOOL GetQDLogDirectory(CString& strDir);

// ---- Storage faults ---------------------------------------------------------

// A failure to store what the user's catalogue, thumbnail cache or safety
// copies should hold, met where the library answers nobody (the thumbnail
// worker, the shut-down's safety copies): a full disk, an I/O error, a
// read-only file. Each distinct message is written once to the product log
// and kept for the host, so a user hears of it once and not never. Any thread.
QDCOMMON_API void ReportStorageFault(LPCTSTR lpszMessage);
// Moves the messages reported since the last call into `faults`, oldest
// first, and returns how many there were. A message once reported is not
// kept again.
QDCOMMON_API int TakeStorageFaults(CStringList& faults);
