// _com_error and the table of system message texts.
#include "platform/com/ComError.h"

namespace {

struct MessageEntry {
  HRESULT hr;
  const char* text;  // as the system gives it, CR LF included
};

// The codes the system's components raise that have a system text. Any
// other code has none, and ErrorMessage falls back to its formats.
const MessageEntry kSystemMessages[] = {
    {S_OK, "The operation completed successfully.\r\n"},
    {E_NOTIMPL, "Not implemented\r\n"},
    {E_NOINTERFACE, "No such interface supported\r\n"},
    {E_POINTER, "Invalid pointer\r\n"},
    {E_ABORT, "Operation aborted\r\n"},
    {E_FAIL, "Unspecified error\r\n"},
    {E_UNEXPECTED, "Catastrophic failure\r\n"},
    {(HRESULT)0x80070002, "The system cannot find the file specified.\r\n"},
    {(HRESULT)0x80070003, "The system cannot find the path specified.\r\n"},
    {E_ACCESSDENIED, "Access is denied.\r\n"},
    {E_HANDLE, "The handle is invalid.\r\n"},
    {E_OUTOFMEMORY, "Not enough storage is available to complete this operation.\r\n"},
    {E_INVALIDARG, "The parameter is incorrect.\r\n"},
    {(HRESULT)0x80070020,
     "The process cannot access the file because it is being used by another process.\r\n"},
    {(HRESULT)0x80070070, "There is not enough space on the disk.\r\n"},
};

bool IsDispatchCode(HRESULT hr) {
  DWORD code = (DWORD)hr;
  return code >= 0x80040201u && code <= 0x8004FFFFu;
}

}  // namespace

namespace qd::com {
bool SystemMessageText(HRESULT hr, CString& text) {
  for (const MessageEntry& entry : kSystemMessages) {
    if (entry.hr == hr) {
      text = entry.text;
      return true;
    }
  }
  return false;
}
}  // namespace qd::com

_com_error::_com_error(HRESULT hr, const char* source, const char* description)
    : m_hr(hr), m_strSource(source), m_strDescription(description) {}

WORD _com_error::WCode() const {
  return IsDispatchCode(m_hr) ? (WORD)((DWORD)m_hr - 0x80040200u) : (WORD)0;
}

const TCHAR* _com_error::ErrorMessage() const {
  if (!m_bMessage) {
    CString text;
    if (qd::com::SystemMessageText(m_hr, text)) {
      int n = text.GetLength();
      if (n > 0 && text[n - 1] == '\n') --n;
      if (n > 0 && text[n - 1] == '\r') --n;
      m_strMessage = text.Left(n);
    } else if (IsDispatchCode(m_hr)) {
      m_strMessage.Format("IDispatch error #%d", (int)WCode());
    } else {
      // The code as 32 bits: a long is 64 bits here, where the system's is 32.
      m_strMessage.Format("Unknown error 0x%0lX", (unsigned long)(DWORD)m_hr);
    }
    m_bMessage = true;
  }
  return m_strMessage;
}
