// Profile (settings) files with Windows semantics: sections and keys match
// ignoring letter case, a missing key gives the default, and a write keeps
// the rest of the file (comments, blank lines, order, other sections and
// the file's line endings). Missing files and sections are created.
//
// One process-wide lock covers every call, and every write goes to a
// temporary file in the same directory that is then renamed over the old
// one, so two threads or a crash never leave a torn file; the file's mode and
// its hidden/system/archive attributes are carried over. A file that is not
// text (NUL bytes or other binary control bytes) reads as if empty, giving
// the defaults, and is never written over.
//
// Reading: values lose surrounding blanks and one pair of surrounding quotes
// ("..." or '...'); lines starting with ';' are comments. Writing: a value is
// cut at its first line break (the format holds one line per key); a section
// or key name that the format cannot hold (']' or '=' where they would end
// it, line breaks) is refused with ERROR_INVALID_PARAMETER.
//
// Buffer rules, as Windows: a value that does not fit is cut to size - 1
// bytes and size - 1 is returned; a list (names of sections or keys, the
// lines of a section) is NUL-separated and ends with two NULs; one that does
// not fit is cut, still ends with two NULs, and size - 2 is returned.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/WinTypes.h"

// The value of `key` in `section`, or `defaultValue` (trailing blanks
// removed; NULL is empty). A NULL section lists the section names; a NULL
// key lists the keys of the section. Returns the bytes copied, without the
// final NUL. The file is an absolute Windows path.
DWORD GetPrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, DWORD size,
                              LPCSTR fileName);
// The value as a decimal integer (leading blanks and a sign allowed, digits
// up to the first other character); `defaultValue` when the key is missing
// or empty.
UINT GetPrivateProfileInt(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR fileName);
// Sets a key; a NULL value deletes the key, a NULL key deletes the whole
// section. TRUE on success; FALSE with GetLastError otherwise (missing
// directory, read-only file, a file that is not text: ERROR_INVALID_DATA).
BOOL WritePrivateProfileString(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName);
// The "key=value" lines of a section, as a list.
DWORD GetPrivateProfileSection(LPCSTR section, LPSTR buffer, DWORD size, LPCSTR fileName);
// Replaces the content of a section with the "key=value" strings of a
// double-NUL-terminated list; NULL data deletes the section.
BOOL WritePrivateProfileSection(LPCSTR section, LPCSTR data, LPCSTR fileName);
// The section names, as a list.
DWORD GetPrivateProfileSectionNames(LPSTR buffer, DWORD size, LPCSTR fileName);

namespace qd::win32 {

// Reads the keys of one section of a profile file given by host path (the
// platform's own configuration, such as the share table). False when the
// file is missing or not text; an absent section gives true and no entries.
bool ReadProfileSection(const std::string& hostFile, std::string_view section,
                        std::vector<std::pair<std::string, std::string>>& entries);
// WritePrivateProfileString on a profile file given by host path (absolute):
// a NULL value deletes the key, a NULL key the section. The file is written
// whole through a new file put in its place. False with GetLastError.
bool WriteProfileKey(const std::string& hostFile, const char* section, const char* key, const char* value);

}  // namespace qd::win32
