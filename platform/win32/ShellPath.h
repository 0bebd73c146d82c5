// The shell's path helpers over Windows path strings. Those that write take
// a buffer of MAX_PATH bytes, as on Windows, and refuse (FALSE or NULL) a
// result that would not fit in it. PathFileExists and PathIsDirectory look
// at the disk through the drive map; the others only work on the text.
#pragma once

#include "platform/base/WinTypes.h"

BOOL PathFileExists(LPCSTR path);
BOOL PathIsDirectory(LPCSTR path);
// "C:\a\b.txt" -> "C:\a"; "C:\a" -> "C:\"; TRUE when something was removed.
BOOL PathRemoveFileSpec(LPSTR path);
// Adds a trailing backslash when there is none; the end of the string, NULL
// when it would not fit.
LPSTR PathAddBackslash(LPSTR path);
// Removes one trailing backslash except from a root ("C:\"); the end.
LPSTR PathRemoveBackslash(LPSTR path);
// Joins `more` to `path` with one backslash; FALSE when too long.
BOOL PathAppend(LPSTR path, LPCSTR more);
// `more` when it is absolute, else dir joined with more, with "." and ".."
// applied; NULL when too long.
LPSTR PathCombine(LPSTR dest, LPCSTR dir, LPCSTR more);
// The last component (pointer into `path`).
LPSTR PathFindFileName(LPCSTR path);
// The extension with its dot, or the end of the string (pointer into `path`).
LPSTR PathFindExtension(LPCSTR path);
void PathRemoveExtension(LPSTR path);
BOOL PathRenameExtension(LPSTR path, LPCSTR extension);
void PathStripPath(LPSTR path);
BOOL PathIsRoot(LPCSTR path);
BOOL PathIsRelative(LPCSTR path);
