// CFileDialog: the class library's open/save dialog, as the system uses it
// (a save dialog with a default extension, a filter and OFN_ flags). It
// asks the user-interface driver for a path; the chosen name gets the
// default extension when it has none.
#pragma once

#include "platform/mfc/String.h"
#include "platform/base/WinTypes.h"
#include "platform/ui/UiDriver.h"

class CWnd;

#ifndef OFN_READONLY
#define OFN_READONLY 0x00000001u
#define OFN_OVERWRITEPROMPT 0x00000002u
#define OFN_HIDEREADONLY 0x00000004u
#define OFN_NOCHANGEDIR 0x00000008u
#define OFN_PATHMUSTEXIST 0x00000800u
#define OFN_FILEMUSTEXIST 0x00001000u
#endif

class CFileDialog {
 public:
  // Only save dialogs (bOpenFileDialog FALSE) exist here; an open dialog is
  // refused by DoModal with IDCANCEL, since the system never shows one.
  CFileDialog(BOOL bOpenFileDialog, LPCTSTR lpszDefExt = nullptr, LPCTSTR lpszFileName = nullptr,
              DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCTSTR lpszFilter = nullptr,
              CWnd* pParentWnd = nullptr);
  virtual ~CFileDialog() = default;

  virtual INT_PTR DoModal();
  CString GetPathName() const { return m_strPath; }
  // The file-name part ("set.QDF").
  CString GetFileName() const;
  // The file name without extension ("set").
  CString GetFileTitle() const;
  CString GetFileExt() const;

  QDSaveFileRequest m_request;  // what is shown; callers may set the title

 private:
  const BOOL m_bOpenFileDialog;
  CString m_strPath;
};
