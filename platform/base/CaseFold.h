// The one case-folding function of the system. Every comparison that ignores
// letter case goes through it (CString::CompareNoCase, path lookup on the
// drive map, recordset filters and finds, the SQL collation and LIKE), so
// that the catalogue, the disk and the in-memory filters always agree on
// which two names are equal.
//
// Strings are UTF-8 bytes. ASCII letters fold to lower case; other code
// points fold through the C library's Unicode tables (simple, one-to-one
// case mapping), so "Ä" and "ä" are equal. Bytes that are not valid UTF-8
// stay as they are, so folding never loses or merges distinct raw bytes
// except by letter case.
#pragma once

#include <string>
#include <string_view>

namespace qd {

// Returns the folded form of `text`.
std::string FoldCase(std::string_view text);

// Compares two strings by their folded forms: <0, 0 or >0.
int CompareFolded(std::string_view a, std::string_view b);

// TRUE-style test: the two strings are equal ignoring letter case.
bool EqualFolded(std::string_view a, std::string_view b);

// UTF-8 helpers shared by the folding and by readers of wide-character
// data. DecodeUtf8 reads one sequence at text[i] and returns its length,
// or 0 when the bytes there are not a valid, shortest-form sequence.
size_t DecodeUtf8(std::string_view text, size_t i, char32_t& cp);
// Appends the UTF-8 form of a code point (callers pass valid scalars).
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace qd
