// QDDB: the exported interface of the catalogue library (libQDDB_N.so):
// all 42 QDDB_ functions, grouped by subsystem. Each function is defined in
// the layer of its subsystem; the export check of catalogue/ proves that
// every defined one leaves the library under its plain name and lists the
// declared ones that no layer defines.
//
// Conventions of every export declared here:
//
// Ownership. The library owns its catalogue managers, their database
// connections and the thumbnail manager; a host never deletes them. Folder
// items that an export hands back state with that export who releases them.
// Strings cross the boundary as CString, usually by reference.
//
// Threads. Every export runs on the host's thread, the one that called
// QDDB_InItDB. The library's only other threads are its thumbnail workers;
// the host meets them only through the window messages they post.
//
// Lifecycle. Call QDDB_InItDB once the library is loaded and QDDB_UnInItDB
// before it is unloaded. Catalogues open lazily on the first request for a
// folder of theirs; QDDB_UnInItDB closes them all.
//
// Failures come back as FALSE, a count or an identifier (-1 means none), as
// each export says. Exceptions thrown by the database layer (CADOException,
// by pointer) that no inner layer catches reach the host, which reports and
// deletes them (`catch (CException* e) { e->ReportError(); e->Delete(); }`).
//
// QDDB_API marks the only symbols the library shows: the QDDB_ functions and
// the exported classes CItemFolder, CItemFile and CPropertyInfo. Everything
// else is built hidden.
#pragma once

#if defined(__GNUC__)
#define QDDB_API __attribute__((visibility("default")))
#else
#define QDDB_API
#endif

#include "platform/mfc/Afx.h"
#include "platform/win32/Geometry.h"

class CItemFolder;
// The caller's context of the conversions to and from the common form.
class CCommonContext;

// Callbacks of QDDB_SearchEx, supplied by the host. The continue callback
// is asked before each folder; the tests take the file path and the search
// text by reference.
typedef BOOL (*QDDB_SEARCH_CONTINUE)();
typedef BOOL (*QDDB_SEARCH_TEST_A)(CString& strFilePath, CString& strText, int nOption);
typedef BOOL (*QDDB_SEARCH_TEST)(CString& strFilePath, CString& strText, BOOL bFlag);

extern "C" {

// ---- Library lifecycle -----------------------------------------------------

// Starts the library: creates the process-wide thumbnail manager when there
// is none yet. Calling it again changes nothing. Always TRUE.
QDDB_API BOOL QDDB_InItDB();

// Stops the library: refreshes the safety copies of the default catalogue
// (QD70.bak, QD70_bak.mdb) and of the thumbnail cache (Thumbnail.bak) in the
// product's data directory, ends the thumbnail worker and deletes every
// catalogue manager, which closes every catalogue. A safety copy is never
// replaced by a failed copy, nor by a live file that is not good (damaged,
// or lacking a table or column of its template). When the catalogue was made
// from the empty template in this run, a good old copy holds more than it:
// that copy is first kept as <copy>.kept-YYYYMMDD-HHMMSS (its own date).
// Failures are logged, naming the file, and otherwise ignored. After it
// returns, QDDB_InItDB may start the library again.
QDDB_API void QDDB_UnInItDB();

// ---- Folder resolution -----------------------------------------------------
//
// Folder ownership. The folder returned by QDDB_GetFolderInfo belongs to the
// catalogue manager that built it: the next QDDB_GetFolderInfo given the same
// variable releases it, and so does the manager's end. Folders returned by
// QDDB_GetCategoryFolderInfo and QDDB_CreateFolder belong to the caller, who
// releases them with QDDB_FreeFolder (or, for a category folder, by passing
// the variable to the next QDDB_GetCategoryFolderInfo). A catalogue whose
// manager is let go while such a folder lives stays open until the last of
// its folders is released, so a caller's folder never outlives its catalogue.

// Opens the folder at strPath for the host: stops the thumbnail worker,
// releases the folder the variable holds (when a manager built it), switches
// to the manager of the path's catalogue (bDefaultDB: the default catalogue)
// and lets go of the previous catalogue's manager, then builds, loads and
// reconciles the folder and gives it to the thumbnail worker. pItemFolder
// receives the folder: a disk, category or FTP folder, an empty folder (no
// files) when the path is none of these, or NULL when no manager could be
// had. pWnd is the window the folder's items notify. FALSE only for an empty
// path (the variable is left as it was); TRUE otherwise.
QDDB_API BOOL QDDB_GetFolderInfo(CString& strPath, CItemFolder*& pItemFolder, CWnd* pWnd, BOOL bDefaultDB);
// Builds and loads the category folder at strPath on the default catalogue;
// its items notify pWnd and its thumbnails come from the category worker.
// The folder the variable held is released first. TRUE when a category
// folder was built and loaded (pItemFolder holds it); FALSE, pItemFolder
// NULL, otherwise (not a category folder, no row can be made, no default
// catalogue).
QDDB_API BOOL QDDB_GetCategoryFolderInfo(CString& strPath, CItemFolder*& pItemFolder, CWnd* pWnd);
// Builds a folder item for strPath that the caller owns: bCreate adds the
// folder's row when missing, bUpdate loads the folder's files (without the
// disk check and with new files given rows when bCreate). It notifies no
// window and gets no thumbnails. TRUE when a manager was found for the path
// (pItemFolder may still be NULL: not a directory, or no row); FALSE for an
// empty path or no manager, pItemFolder unchanged.
QDDB_API BOOL QDDB_CreateFolder(CString& strPath, CItemFolder*& pItemFolder, BOOL bCreate, BOOL bUpdate);
// Deletes the folder the variable holds and sets the variable to NULL; a
// thumbnail worker working on it is stopped and let go of it first, and a
// manager that keeps it as its current folder forgets it. TRUE when there was
// a folder; FALSE for NULL.
QDDB_API BOOL QDDB_FreeFolder(CItemFolder*& pItemFolder);
// The folder (or category) id of strPath in its own catalogue, its row
// created when missing. -1 when the path is no folder or no row can be made;
// 0 for an empty path or when no manager can be had.
QDDB_API long QDDB_GetFolderID(CString& strPath);
// The id of strPath in the default catalogue (row created when missing),
// whichever catalogue serves the folder itself. -1 without a default
// catalogue, for an empty path, or when no row can be made.
QDDB_API long QDDB_GetLocalFolderID(CString& strPath);

// ---- Shared folders --------------------------------------------------------

// bShare TRUE gives the folder a catalogue of its own (QD70.mdb, and WORK
// with ANNODB, WAVEDB and DATDB, hidden and system) holding the data of the
// folder and every folder beneath it, copied from the catalogue that served
// it; that catalogue then serves the whole tree (a nested shared folder
// keeps its own). FALSE copies the data back and removes the folder's
// catalogue and side-file directories (WORK only when left empty).
// TRUE when the folder ends in the state asked for (also when it was in it
// already) or the path names nothing; FALSE, the folder unchanged, for a path
// that is empty, relative, climbs with "..", is longer than 520 bytes, is a
// drive root, another server's, a product directory or holds one, a category
// or FTP folder, a file, a folder that cannot be written, a catalogue or WORK
// that is no file or directory of its kind, or a failed copy (an unshare
// then keeps the folder's catalogue). A database error is reported and
// deleted here. Managers open on a catalogue removed or replaced are let go:
// a host reopens a folder after changing its share (the folder it holds
// stays valid until then, but what is written through it is not carried).
// With the setting QDDB_SHARE_SERVER (a libpq connection string without
// password, whose hosts QDDB_CATALOGUE_SERVERS must list) a share keeps the
// folder's catalogue on that database server instead: the schema
// QDDB_SHARE_SCHEMA (a plain lower-case identifier) is made there with the
// tables of the empty catalogue, the folder's QD70.mdb becomes a catalogue
// pointer naming it, and the data is copied in. A refusal that concerns the
// server (the string, the schema name, a schema that exists, a folder with
// a catalogue of its own) is thrown as CADOException carrying its cause, the
// folder and the server unchanged. An unshare of such a folder brings the
// data back and drops the schema.
QDDB_API BOOL QDDB_ShareFolder(CString& strPath, BOOL bShare);


// ---- Stacks, check marks and categories ------------------------------------
//
// These work on files by path. When the host shows the folder named (the
// folder of the last QDDB_GetFolderInfo, its path equal ignoring letter case
// once a trailing backslash is removed) they change that folder in place:
// the host sees each change at once (0x464 for each entry that moved) and
// the folder stays the host's. Otherwise they build the folder for the call
// (QDDB_CreateFolder(directory, folder, TRUE, TRUE)) and free it. Files are
// found by name in their folder; a page of a stack stands for its stack
// only where the order changes (first place, stacking). A path that is not
// an absolute drive or share path, holds a "." or ".." (or empty)
// component, uses "/", or does not fit the 520-byte path buffers, and a
// file that cannot be found, is passed over as if it were not there: no row
// is made for it. A CADOException of a write (code 1: a read-only
// catalogue) reaches the host with the rows unchanged.

// Moves the file's entry (a page: its stack) to place 0, the entries before
// it one place on. TRUE when the file was found (also when it is at place 0
// already: nothing changes); FALSE otherwise.
QDDB_API BOOL QDDB_SetItemToFirstPos(CString& strFilePath);
// Stacks the sources onto the target at the target's place: the last
// source becomes page 0, the target the last page. Each source is found by
// name in the target's folder, whichever directory its path names (the
// host copies or moves it there first); one the folder does not know is
// left out. A target that is a page of a stack takes the sources into that
// stack; the target listed among the sources counts once; without a source
// (or a target) the folder is left as it is.
QDDB_API void QDDB_AddFileToStackFolder(CStringList& listSourceFiles, CString& strTargetFile);
// For a file that is a page below the top of a stack: strTopFile gets the
// top page's path and lTopStackIndex its stack index (a stack that stores no
// top page has its first page on top). Both outputs change, or neither (the
// top page itself, a plain file, a file not found).
QDDB_API void QDDB_GetStackTopFile(CString& strFilePath, CString& strTopFile, long& lTopStackIndex);
// Key: a folder path; value: a CStringList of file paths of that folder (a
// NULL value or another object is passed over, and so is a listed file of
// another folder). Each file found is unchecked (file_unchecked 1), a page
// alone, as one change of its folder's catalogue.
QDDB_API void QDDB_SetFileCheckState(CMapStringToOb& mapFolderFiles);
// Every file of each folder, each page of a stack included and every entry
// whatever its place, gets the check state (0 checked), one change per
// folder. A state beyond 16 bits (which the catalogue could not hold)
// changes nothing. Always 0.
QDDB_API BOOL QDDB_SetFileCheckStateForFolder(CStringList& listFolders, int nState);
// TRUE when an entry of the folder (a stack: its top page) is unchecked;
// FALSE otherwise, for an empty path, or before any folder was shown.
QDDB_API BOOL QDDB_GetAllCheckStateForFolder(CString& strFolderPath);
// Each file found joins the category (at the end of its order; a member
// already stays where it is), or leaves it, in the catalogue of the
// categories, the default one, whose category folders list them: a file of
// a folder with a catalogue of its own gets its membership there too, under
// that catalogue's row of it, and none in its own catalogue. Consecutive
// files of one directory share one folder item. TRUE; FALSE, nothing
// written, when the path is not a category folder (an ordinary folder, a
// file, a missing path, the category root) or the category has no id and
// none can be made.
QDDB_API BOOL QDDB_SetCategoryType(CString& strCategoryPath, CStringList& listFiles);
QDDB_API BOOL QDDB_RemoveCategoryType(CString& strCategoryPath, CStringList& listFiles);

// ---- Copy and move in the catalogue ----------------------------------------

QDDB_API BOOL QDDB_CopyCutDB(CStringList& listDest, CStringList& listSource, BOOL bMove);
QDDB_API BOOL QDDB_CopyCutDBForCheck(CStringList& listDest, CStringList& listSource, BOOL bMove);
QDDB_API BOOL QDDB_CopyCutFilesDB(CString& strDestDir, CStringList& listSource, BOOL bMove);
QDDB_API BOOL QDDB_CopyCutFoldersDB(CString& strDestParent, CString& strSourceRoot, CStringList& listFolders,
                                    BOOL bMove);
QDDB_API BOOL QDDB_CopyDataToDB(CString& strRootFolder, CString& strDestDBDir, CString& strSourceDBDir, int nMode,
                                CString& strLabel, CString& strBackupName);

// ---- Rename and delete in the catalogue ------------------------------------

QDDB_API BOOL QDDB_RenamePath(CString& strOldPath, CString& strNewPath);
QDDB_API BOOL QDDB_DeletePath(CString& strFolderPath);
QDDB_API void QDDB_DeleteFileData(CString& strFilePath);
QDDB_API void QDDB_ClearFileData(CString& strFilePath);
QDDB_API BOOL QDDB_GetAnnoWavFilePath(CString& strFilePath, CString& strAnnotation, CString& strOcr,
                                      CString& strWave);

// ---- Thumbnails ------------------------------------------------------------
// They act through the manager of the most recent folder request; without
// one they do nothing.

QDDB_API void QDDB_StartImageThread();
QDDB_API void QDDB_ExitThumbnailThread();
// pSize: the width, then the height.
QDDB_API void QDDB_SetThumbnailSize(SIZE* pSize);

// ---- Search ----------------------------------------------------------------
//
// Criteria bits: 0x2 text in the author (property 2), 0x4 in the file name,
// 0x8 in the key (property 1), 0x20 in the memo (property 3); 0x40, 0x80 and
// 0x4000 host tests A, B and C; 0x200 and 0x400 the host name test with 1
// and 0; 0x800 or 0x2000 the creation date ("%Y/%m/%d", compared as text
// between strDate1 and strDate2, or equal to strDate1 alone).

// Searches strRoot and every folder below it (the root first) through their
// catalogues; a folder without a row gets one (not on a read-only
// catalogue). Every file of a folder's order, each page of a stack as a
// file of its own, is tested: the host name test, then the chosen values
// and name joined (letter case folded unless bMatchCase) with host tests A,
// B, C asked in turn only when that fails, then the date; a file matching
// every requested test goes to the front of pResult as its full path.
// pfnContinue, when given, is asked before each folder; FALSE stops the
// search. FALSE for no list, an empty root, flags 0 or a stop (pResult
// emptied first, except for no list); TRUE otherwise.
QDDB_API BOOL QDDB_SearchEx(CString& strRoot, CStringList* pResult, DWORD dwFlags, CString& strText, int nOption,
                            BOOL bMatchCase, CString& strDate1, CString& strDate2, QDDB_SEARCH_CONTINUE pfnContinue,
                            QDDB_SEARCH_TEST_A pfnTestA, QDDB_SEARCH_TEST pfnNameTest, QDDB_SEARCH_TEST pfnTestB,
                            QDDB_SEARCH_TEST pfnTestC);
// Searches the default catalogue: the backed-up files whose name holds
// strText (0x4), then the files whose chosen values hold it (0x2, 0x8,
// 0x20), each part by folder and file, a file once, the text taken
// literally and letter case ignored; bLabelTest keeps only backed-up files
// whose marks (name part) or values hold the text in its letter case. Each
// hit is "<folder>\<name> (<backup_label>&&<set names joined by " | ">)".
// pResult is emptied first. Always TRUE.
QDDB_API BOOL QDDB_BackUpSearch(CStringList* pResult, DWORD dwFlags, CString& strText, BOOL bLabelTest,
                                CString& strDate1, CString& strDate2);
// The key, author and memo of a file into the three strings, from the
// folder the host shows when it is the file's (unsaved values included),
// else from a folder built for the call; a value the file does not carry
// leaves its string as it was. FALSE for a path without directory or file
// name, or when no manager serves the directory; TRUE otherwise.
QDDB_API BOOL QDDB_GetKeyAuthorMemo(CString& strFilePath, CString& strKey, CString& strAuthor, CString& strMemo);

// ---- Backup and restore ----------------------------------------------------

QDDB_API int QDDB_CheckBackupInfo();
QDDB_API int QDDB_BackUp(CString& strFolderPath);
QDDB_API BOOL QDDB_CheckSize(CString& strPath, ULONGLONG* pNeeded, BOOL bQuiet);
QDDB_API long QDDB_Restore(CString& strDestFolder);
QDDB_API void QDDB_ShowBackupInfo();
// One record of QDDB_Create75WrapperDB's list (the caller owns it): the full
// path of a catalogued file, and a path whose file-name part is the name
// that the file bears in the package.
struct QDWrapperRecord {
  CString strSourcePath;
  CString strPackagePath;
};
// pRecords: the caller's CPtrList of QDWrapperRecord*, neither changed nor
// freed. Writes the package catalogue only; the caller lays the files.
QDDB_API BOOL QDDB_Create75WrapperDB(CString& strCatalogueFile, CPtrList* pRecords);
QDDB_API BOOL QDDB_RestoreWrapper(CString& strPackageDir, CString& strDestFolder);

// ---- Interchange with the common form --------------------------------------

QDDB_API long QDDB_ConvertToCommon(CCommonContext& context);
QDDB_API long QDDB_ConvertFromCommon(CCommonContext& context);

}  // extern "C"
