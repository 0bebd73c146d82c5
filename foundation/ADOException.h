// CADOException: the exception the database wrapper throws, by pointer,
// when an engine call inside a recordset operation fails or a write is
// attempted through a read-only recordset. The catcher deletes it:
//     catch (CException* e) { e->ReportError(); e->Delete(); }
#pragma once

#include "platform/mfc/Exception.h"
#include "platform/mfc/String.h"

class CADOException : public CException {
  DECLARE_DYNAMIC(CADOException)
 public:
  // Code 1: the catalogue is read-only. Any other code is the engine's
  // (ADOErrors.h). The message key is empty.
  explicit CADOException(int nErrorCode);
  // For other parts of the system that raise a message by key: code 0.
  explicit CADOException(LPCTSTR lpszMessageKey);

  // Shows the text of "IDS_ERROR_READLY" for code 1, else the text of the
  // message key, from section "QDDB" of the language file, with
  // QDAfxMessageBox (no style, no help id) when the text is not empty; an
  // engine error has no key and shows nothing. The arguments are ignored;
  // returns 1.
  int ReportError(UINT nType = MB_OK, UINT nMessageID = 0) override;

  int GetErrorCode() const { return m_nErrorCode; }
  const CString& GetMessageKey() const { return m_strMessageKey; }

  // The code of a write refused because the recordset is read-only.
  static constexpr int kReadOnly = 1;

 protected:
  int m_nErrorCode;         // 1 read-only; 0 with a message key; else the engine's code
  CString m_strMessageKey;  // language-file key, empty for engine errors
};
