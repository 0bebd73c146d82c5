// CFileDialog through the user-interface driver.
#include "platform/ui/FileDialog.h"

// Collects the save request, asks the driver for a path and completes it with the default
// extension, from which a leading dot is dropped because DoModal adds its own; the name getters
// then split the stored path.
CFileDialog::CFileDialog(BOOL bOpenFileDialog, LPCTSTR lpszDefExt, LPCTSTR lpszFileName, DWORD dwFlags,
                         LPCTSTR lpszFilter, CWnd*)
    : m_bOpenFileDialog(bOpenFileDialog) {
  m_request.strDefExt = lpszDefExt ? lpszDefExt : "";
  if (!m_request.strDefExt.IsEmpty() && m_request.strDefExt[0] == '.') m_request.strDefExt = m_request.strDefExt.Mid(1);
  m_request.strDefaultName = lpszFileName ? lpszFileName : "";
  m_request.strFilter = lpszFilter ? lpszFilter : "";
  m_request.dwFlags = dwFlags;
}

INT_PTR CFileDialog::DoModal() {
  // A cancelled run must not leave the previous path behind.
  m_strPath.Empty();
  if (m_bOpenFileDialog) return IDCANCEL;
  CString path;
  if (!qd::ui::GetSaveFileName(m_request, path)) return IDCANCEL;
  // The extension test looks at the file-name part only: a dot in a
  // directory name is no extension.
  int sep = path.ReverseFind('\\');
  int slash = path.ReverseFind('/');
  if (slash > sep) sep = slash;
  // With "QDF", "C:\a.b\set" becomes "C:\a.b\set.QDF". Without a separator sep is -1, so the
  // search starts at 0.
  if (!m_request.strDefExt.IsEmpty() && path.Find('.', sep + 1) < 0) path += "." + m_request.strDefExt;
  m_strPath = path;
  return IDOK;
}

CString CFileDialog::GetFileName() const {
  int sep = m_strPath.ReverseFind('\\');
  int slash = m_strPath.ReverseFind('/');
  if (slash > sep) sep = slash;
  return m_strPath.Mid(sep + 1);
}

CString CFileDialog::GetFileTitle() const {
  CString name = GetFileName();
  // The last dot decides: "a.tar.gz" has the title "a.tar" and the extension "gz".
  int dot = name.ReverseFind('.');
  return dot < 0 ? name : name.Left(dot);
}

CString CFileDialog::GetFileExt() const {
  CString name = GetFileName();
  int dot = name.ReverseFind('.');
  return dot < 0 ? CString() : name.Mid(dot + 1);
}
