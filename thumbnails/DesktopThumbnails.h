// The thumbnails QDDB shares with the desktop: the per-user cache that the
// file manager, the image viewer and the file dialogs of a Linux desktop
// read and write, $XDG_CACHE_HOME/thumbnails (~/.cache/thumbnails), laid
// out as the freedesktop.org Thumbnail Managing Standard says:
//
//   normal/<md5>.png   at most 128 x 128      large/<md5>.png  at most 256 x 256
//   fail/<program>/<md5>.png                  what a program failed to render
//
// <md5> is the lower-case MD5 of the file's URI ("file://" and the
// absolute host path, percent-encoded as GLib encodes it). An entry is a
// PNG tagged with text chunks: Thumb::URI (the URI), Thumb::MTime (the
// file's modification time in whole seconds), optionally Thumb::Size (its
// size in bytes); it is valid for the file only while all of them match.
//
// What the worker does with it (RenderWithDesktopCache, in place of its own
// OpenImage): before it renders an image file (format classes 2 and 4) or a
// PDF (class 5) it takes a valid entry from large/, then normal/, when the
// entry is at least as large as the thumbnail it would render, and reduces
// it to that size; the image's width, height, resolution and type then come
// from the file's header (IMGO_ReadImageInfo), so the catalogue's columns
// are what a render would have given. Images whose header cannot be read
// apart from their pixels (BMP, GIF, PCX, ICO) are always rendered. After rendering it writes the
// normal/ entry, and the large/ one when the render is at least 256 pixels
// on its longer side. What it failed to render (image files only) it
// records under fail/qddb-7.0/ and does not try again until the file
// changes; other programs' failures are theirs.
//
// It keeps out of the way: QDDB_DESKTOP_THUMBNAILS=0 (or off, no, false)
// turns it off, =read and =write leave one direction; the whole is off for
// catalogues on read-only media (a read-only catalogue, or a file on a
// read-only file system), for files on a network share (a \\server\share
// path, or a path below a share of the share table), for files inside the
// cache itself, and while the host hands the worker a thumbnail of its own.
// Nothing is written for a file in a directory the user cannot list.
//
// Trust: every entry is another program's file. One that is a symbolic
// link (never followed), not a regular file, another user's, larger than
// 2 MiB, damaged, a decompression bomb (pixels or texts), larger than its
// directory's size, of another URI, time or size, or turned against the
// file's own proportions (a desktop that applied the camera's orientation)
// is ignored, and the file is rendered.
//
// Threads: any thread; no state is kept between calls. Each worker calls
// it from its own thread. Nothing here throws.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/WinTypes.h"
#include "platform/mfc/String.h"

class CItemFile;
class CThumThreadWnd;
class ImgoImage;

// The two directions of QDDB_DESKTOP_THUMBNAILS (read at each call).
struct DesktopThumbnailSettings {
  BOOL bRead = TRUE;
  BOOL bWrite = TRUE;
};

// One file as the desktop's cache knows it.
struct DesktopFile {
  std::string strHost;   // absolute host path
  CString strUri;        // "file://" + the percent-encoded host path
  CString strEntry;      // MD5 of the URI in lower-case hex, + ".png"
  int64_t nMTime = 0;    // last modification, whole seconds since 1970
  uint64_t nSize = 0;    // bytes
};

// What one entry file turned out to be.
enum class DesktopEntry {
  kValid,       // usable: the image was read
  kMissing,     // no such entry
  kLink,        // a symbolic link
  kNotRegular,  // a directory, FIFO or device
  kOtherOwner,  // another user's file
  kTooLarge,    // more bytes than any entry needs
  kUnreadable,  // the system refused it
  kDamaged,     // no PNG, or a damaged one, or a bomb
  kWrongSize,   // larger than its directory allows
  kOtherUri,    // Thumb::URI missing or another file's
  kStale,       // Thumb::MTime missing or another time
  kOtherSize,   // Thumb::Size present and another size
};

class CDesktopThumbnails {
 public:
  // The largest side of the entries of each directory.
  static constexpr int kNormalSize = 128;
  static constexpr int kLargeSize = 256;
  // The program's own directory under fail/, and its Software tag.
  static constexpr const char* kProgramDir = "qddb-7.0";
  static constexpr const char* kSoftware = "QDDB 7.0";

  static DesktopThumbnailSettings GetSettings();

  // The URI of an absolute host path: "file://" followed by the path with
  // every byte percent-encoded (upper-case hex) except the letters, digits
  // and - _ . ! ~ * ' ( ) / & = : @ + $ , (as g_filename_to_uri does).
  static CString FileUri(const std::string& strHostPath);
  // The entry's file name for a URI: its MD5 (GLib's checksum) in
  // lower-case hex, then ".png".
  static CString EntryName(const CString& strUri);
  // $XDG_CACHE_HOME/thumbnails (UserCacheDirectory); empty without one.
  static std::string CacheRoot();

  // Fills `file` for the file at a Windows path: its host path, URI, entry
  // name, time and size. FALSE when the path does not resolve or is no
  // regular file.
  static BOOL DescribeFile(LPCTSTR lpszPath, DesktopFile& file);

  // Reads the entry at strEntryPath and judges it for `file`; nMaxSide is
  // its directory's size. `image` holds the entry (24-bit colour) only for
  // kValid.
  static DesktopEntry ReadEntry(const std::string& strEntryPath, const DesktopFile& file, int nMaxSide,
                                ImgoImage& image);
  static const char* EntryText(DesktopEntry result);
  // The host path of the file's entry in normal/, large/ or our fail/.
  static std::string NormalPath(const DesktopFile& file);
  static std::string LargePath(const DesktopFile& file);
  static std::string FailPath(const DesktopFile& file);

  // A new image of the first valid entry (large/, then normal/) whose
  // longer side is at least nNeeded, or NULL. *pbNormal and *pbLarge
  // (may be NULL) tell whether that directory already holds a valid entry
  // of the file, usable or not, so that a write can leave it. pLogWnd (may
  // be NULL) gets a thumbnail-log line for each entry found but refused.
  static ImgoImage* FindEntry(const DesktopFile& file, int nNeeded, BOOL* pbNormal, BOOL* pbLarge,
                              const void* pLogWnd);

  // Writes the entries of a render: normal/ (the render reduced to fit
  // 128 x 128) unless bNormalCurrent, and large/ (reduced to fit 256 x 256)
  // when the render is at least 256 pixels on its longer side, unless
  // bLargeCurrent. lWidth and lHeight (0: unknown) are the file's own size,
  // written as Thumb::Image::Width and Height. Directories are made 0700,
  // files 0600. TRUE when every entry due was written; a failure is logged
  // with its cause and file.
  static BOOL StoreEntries(const DesktopFile& file, ImgoImage* pRender, long lWidth, long lHeight,
                           BOOL bNormalCurrent, BOOL bLargeCurrent, const void* pLogWnd);
  // TRUE when fail/qddb-7.0/ holds a valid record of the file (its URI,
  // time and size).
  static BOOL HasFailure(const DesktopFile& file);
  // Records that the file could not be rendered (a 1 x 1 PNG with the
  // tags), or removes that record.
  static BOOL StoreFailure(const DesktopFile& file, const void* pLogWnd);
  static void RemoveFailure(const DesktopFile& file);

  // Whether the desktop's cache may be used for this item's file (see the
  // file comment); `strWhy` names the reason when not. pItemFile may be
  // NULL (no catalogue to ask).
  static BOOL AppliesTo(CItemFile* pItemFile, LPCTSTR lpszPath, const DesktopFile& file, CString& strWhy);
  // Whether an entry may be written for the file: its directory can be
  // listed by this user.
  static BOOL MayWriteFor(const DesktopFile& file);
};

// The worker's OpenImage through the desktop's cache (see the file
// comment): the same contract as CThumThreadWnd::OpenImage, with the item
// whose file it is (may be NULL). On the worker thread. The entries of a
// render are written before it returns; with bStoreLater and a
// render-ahead pool, by a helper from a copy of the render instead, done
// at the latest when the pool next drains or finishes its chores.
ImgoImage* RenderWithDesktopCache(CThumThreadWnd& wnd, CItemFile* pItemFile, LPCTSTR lpszPath, long& lWidth,
                                  long& lHeight, long& lDPIX, long& lDPIY, short& nBitCount, short& nImageType,
                                  BOOL bStoreLater = FALSE);
