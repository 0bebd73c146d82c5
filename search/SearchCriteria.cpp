// The text, date and pattern tests of the searches (see SearchCriteria.h).
#include "search/SearchCriteria.h"

#include "foundation/ADORecordset.h"
#include "platform/base/CaseFold.h"
#include "platform/mfc/OleDateTime.h"

namespace qdsearch {

namespace {

constexpr char kDateFormat[] = "%Y/%m/%d";

}  // namespace

BOOL TextOccurs(const CString& strIn, const CString& strText, const CString& strFoldedText, BOOL bMatchCase) {
  // In FileMatches an empty text therefore passes at once, so host tests A, B and C are not asked.
  if (strText.IsEmpty()) return TRUE;
  if (bMatchCase) return strIn.str().find(strText.str()) != std::string::npos;
  // Only strIn is folded here; the caller must pass strFoldedText already folded, or capitals in
  // it would miss.
  return qd::FoldCase(strIn.view()).find(strFoldedText.str()) != std::string::npos;
}

BOOL DatePasses(const COleDateTime& dtCreate, const CString& strDate1, const CString& strDate2) {
  if (strDate1.IsEmpty()) return FALSE;
  const CString strDate = dtCreate.Format(kDateFormat);
  if (strDate2.IsEmpty()) return qd::CompareFolded(strDate.view(), strDate1.view()) == 0;
  // Text order equals date order because the year leads and months and days are zero-padded. A
  // bare "2024" sorts before "2024/05/01", so it works as a lower bound.
  return qd::CompareFolded(strDate.view(), strDate1.view()) >= 0 &&
         qd::CompareFolded(strDate.view(), strDate2.view()) <= 0;
}

CString ContainsLikeOperand(const CString& strText) {
  CString strPattern("%");
  for (int i = 0; i < strText.GetLength(); ++i) {
    const char c = strText[i];
    if (c == '%' || c == '_' || c == kLikeEscape) strPattern += kLikeEscape;
    strPattern += c;
  }
  strPattern += '%';
  CString strOperand;
  strOperand.Format("%s ESCAPE '%c'", (LPCTSTR)CADORecordset::QuoteFilterText(strPattern), kLikeEscape);
  return strOperand;
}

}  // namespace qdsearch
