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
  // An engine error with the source and description the engine gave, so a
  // caller can log what failed (dump_com_error's block) without the
  // engine's own exception type reaching it.
  CADOException(int nErrorCode, LPCTSTR lpszSource, LPCTSTR lpszDescription);

  // Shows the text of "IDS_ERROR_READLY" for code 1, else the text of the
  // message key, from section "QDDB" of the language file, with
  // QDAfxMessageBox (no style, no help id) when the text is not empty; an
  // engine error has no key and shows nothing. The arguments are ignored;
  // returns 1.
  int ReportError(UINT nType = MB_OK, UINT nMessageID = 0) override;

  int GetErrorCode() const { return m_nErrorCode; }
  const CString& GetMessageKey() const { return m_strMessageKey; }
  // The engine's source and description; empty for code 1 and message keys.
  const CString& GetSource() const { return m_strSource; }
  const CString& GetDescription() const { return m_strDescription; }
  // The host path of the database file the error concerns; empty when not
  // known.
  const CString& GetFile() const { return m_strFile; }
  void SetFile(LPCTSTR lpszFile) { m_strFile = lpszFile; }
  // For code 1 the text of IDS_ERROR_READLY, for a message key its text;
  // for an engine error what happened to which file, with the engine's own
  // words (qd::db::DescribeFailure). FALSE only for a NULL or empty buffer.
  BOOL GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext = nullptr) override;

  // The code of a write refused because the recordset is read-only.
  static constexpr int kReadOnly = 1;

 protected:
  int m_nErrorCode;         // 1 read-only; 0 with a message key; else the engine's code
  CString m_strMessageKey;  // language-file key, empty for engine errors
  CString m_strSource;      // the engine's source ("SQLite", "QDDB.Connection"...)
  CString m_strDescription; // the engine's description of the failure
  CString m_strFile;        // host path of the database file; may be empty
};
