// _com_error: the exception object that COM wrapper calls throw, as the
// database wrapper reports it: the code, the source and description that the
// failing component gave, and ErrorMessage, the text of the code.
#pragma once

#include "platform/mfc/String.h"
#include "platform/base/WinTypes.h"

#ifndef E_NOTIMPL
#define E_NOTIMPL      ((HRESULT)0x80004001)
#endif
#ifndef E_NOINTERFACE
#define E_NOINTERFACE  ((HRESULT)0x80004002)
#endif
#ifndef E_POINTER
#define E_POINTER      ((HRESULT)0x80004003)
#endif
#ifndef E_ABORT
#define E_ABORT        ((HRESULT)0x80004004)
#endif
#ifndef E_UNEXPECTED
#define E_UNEXPECTED   ((HRESULT)0x8000FFFF)
#endif
#ifndef E_ACCESSDENIED
#define E_ACCESSDENIED ((HRESULT)0x80070005)
#endif
#ifndef E_HANDLE
#define E_HANDLE       ((HRESULT)0x80070006)
#endif

class _com_error {
 public:
  // `source` and `description` stand in for the error information object
  // that the failing component attaches; NULL gives empty texts.
  explicit _com_error(HRESULT hr, const char* source = nullptr,
                      const char* description = nullptr);
  _com_error(const _com_error&) = default;
  _com_error& operator=(const _com_error&) = default;
  virtual ~_com_error() = default;

  HRESULT Error() const { return m_hr; }
  // The 16-bit IDispatch code: the code less 0x80040200 for codes from
  // 0x80040201 to 0x8004FFFF, else 0.
  WORD WCode() const;
  CString Source() const { return m_strSource; }
  CString Description() const { return m_strDescription; }
  // The code's text: the system's message for the well-known codes (without
  // a trailing CR LF), "IDispatch error #%d" for IDispatch codes,
  // "Unknown error 0x%0lX" otherwise. Valid as long as this object.
  const TCHAR* ErrorMessage() const;

 private:
  HRESULT m_hr;
  CString m_strSource;
  CString m_strDescription;
  mutable CString m_strMessage;  // built on first ErrorMessage(); this object's thread only
  mutable bool m_bMessage = false;
};

namespace qd::com {
// The system's message text for `hr` as the system gives it (ending in CR
// LF), for the short table of codes that have one. FALSE, and `text`
// unchanged, for any other code.
bool SystemMessageText(HRESULT hr, CString& text);
}  // namespace qd::com
