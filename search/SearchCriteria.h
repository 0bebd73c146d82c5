// What the searches test: the criteria bits shared by QDDB_SearchEx and
// QDDB_BackUpSearch, the criteria of one QDDB_SearchEx call, and the three
// tests both searches make of a text or a date:
//  - a text occurs in another, byte for byte or ignoring letter case through
//    the system's one case folding (so "résumé" finds "RÉSUMÉ.tif", as the
//    catalogue's LIKE does);
//  - a creation date, formatted "%Y/%m/%d", lies between two date texts (or
//    equals the first), compared as texts ignoring letter case;
//  - the LIKE pattern that makes the engine test "contains" for a text taken
//    literally: %, _ and the escape character of the text stand for
//    themselves.
#pragma once

#include "catalogue/QDDB.h"
#include "platform/mfc/Afx.h"

class COleDateTime;

// Criteria bits (a set; the same bits for both searches where they apply).
enum : DWORD {
  QDSEARCH_AUTHOR = 0x2,       // text in property 2
  QDSEARCH_NAME = 0x4,         // text in the file name
  QDSEARCH_KEY = 0x8,          // text in property 1
  QDSEARCH_MEMO = 0x20,        // text in property 3
  QDSEARCH_HOST_A = 0x40,      // host test A
  QDSEARCH_HOST_B = 0x80,      // host test B
  QDSEARCH_HOST_NAME_1 = 0x200,  // host name test, third argument 1
  QDSEARCH_HOST_NAME_0 = 0x400,  // host name test, third argument 0
  QDSEARCH_DATE = 0x800,       // creation date
  QDSEARCH_DATE_2 = 0x2000,    // creation date (either bit asks for it)
  QDSEARCH_HOST_C = 0x4000,    // host test C
};

// The three standard properties (property_keyword ids).
enum : long { QDPROPERTY_KEY = 1, QDPROPERTY_AUTHOR = 2, QDPROPERTY_MEMO = 3 };

// The arguments of one QDDB_SearchEx call that every folder is tested with.
// The callbacks are the host's (any may be NULL); the strings are copies.
struct QDSearchCriteria {
  DWORD dwFlags = 0;
  CString strText;
  CString strFoldedText;  // strText folded once, for the tests that ignore case
  int nOption = 0;        // host test A's third argument
  BOOL bMatchCase = FALSE;
  CString strDate1;
  CString strDate2;
  QDDB_SEARCH_TEST_A pfnTestA = NULL;
  QDDB_SEARCH_TEST pfnNameTest = NULL;
  QDDB_SEARCH_TEST pfnTestB = NULL;
  QDDB_SEARCH_TEST pfnTestC = NULL;
};

namespace qdsearch {

// TRUE when strText occurs in strIn: byte for byte when bMatchCase, else
// strFoldedText (strText folded) in strIn folded. An empty text occurs in
// every text.
BOOL TextOccurs(const CString& strIn, const CString& strText, const CString& strFoldedText, BOOL bMatchCase);

// The date test: dtCreate formatted "%Y/%m/%d", compared as a text ignoring
// letter case. With both dates given it passes when it lies between them,
// both ends included; with only the first, when it equals it; with the
// first empty, never.
BOOL DatePasses(const COleDateTime& dtCreate, const CString& strDate1, const CString& strDate2);

// The escape character of the patterns below.
inline constexpr char kLikeEscape = '\\';
// The SQL text of a LIKE operand that matches every value holding strText
// literally: "'%...%' ESCAPE '\'", with %, _ and the escape character of
// the text escaped and single quotes doubled, so the text never changes
// the statement.
CString ContainsLikeOperand(const CString& strText);

}  // namespace qdsearch
