// The graphical driver: the dialogs, boxes, folder picker and save dialog as
// GTK 3 windows a person clicks. A library of its own, libqdgtkui.so, that
// only qdhost loads (qdhost --ui gtk); nothing of the catalogue library
// depends on a display.
//
// A dialog model is shown as a window whose controls are placed as its
// template and MoveWindow say; what the user does goes to the model as its
// user (UserSetText, UserClick, UserCheck), and the window is refreshed from
// the model whenever its change observer fires. While anything is up, the
// thread's window messages keep being served (the message layer's wake-up
// hook wakes GTK's loop), so the host's window takes the thumbnail worker's
// notices and a worker that sends to it is answered.
//
// GTK runs on the thread that made the driver. A box or dialog asked for on
// another thread is answered as the terminal driver answers it, so no thread
// ever waits for the GTK thread (which may be waiting for it).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/mfc/String.h"
#include "platform/ui/UiDriver.h"

class CGtkUiDriver : public CUiDriver {
 public:
  // Opens the display: NULL, with the reason in strError, when there is
  // none (no DISPLAY, or it cannot be opened).
  static std::unique_ptr<CGtkUiDriver> Create(CString& strError);
  ~CGtkUiDriver() override;
  CGtkUiDriver(const CGtkUiDriver&) = delete;
  CGtkUiDriver& operator=(const CGtkUiDriver&) = delete;

  int MessageBox(const QDMessageBoxRequest& request) override;
  void RunModal(CDialog& dlg) override;
  BOOL BrowseForFolder(const QDFolderPickerRequest& request, CString& strPath) override;
  BOOL GetSaveFileName(const QDSaveFileRequest& request, CString& strPath) override;

  // Every window the driver shows is saved, once drawn, as
  // <dir>/<n>-<what>.png (n counts from 1; what is "dialog-<template id>",
  // "box", "folder" or "save"). Empty: none. GTK thread.
  void SetScreenshotDirectory(const CString& strDirectory);
  // Any thread: saves the topmost window the driver shows as a PNG at
  // strPath, on the GTK thread, and waits for it (at most nTimeoutMs).
  // FALSE when nothing is up, the file cannot be written or time ran out.
  BOOL CaptureTopWindow(const CString& strPath, int nTimeoutMs = 10000);

  // Runs GTK's loop on the GTK thread until `done()` holds, serving the
  // thread's window messages meanwhile: a host's own window (qdhost view)
  // runs in it.
  void RunUntil(const std::function<bool()>& done);

  // A host's own window (a GtkWindow*, kept opaque here) joins the windows
  // the driver shows: dialogs and boxes open over it, and CaptureTopWindow
  // sees it while it is on top. Release it before it is destroyed.
  void AdoptWindow(void* pGtkWindow);
  void ReleaseWindow(void* pGtkWindow);

  struct Impl;

 private:
  CGtkUiDriver();
  std::unique_ptr<Impl> m_p;
};

namespace qd::ui {
// A text as GTK takes it: UTF-8, a byte that is not (a damaged name) shown
// as U+FFFD rather than refused.
std::string GtkText(const std::string& text);
}  // namespace qd::ui

// For hosts that load the library by name: a driver made by
// CGtkUiDriver::Create, or NULL with the reason copied into pszError.
extern "C" CUiDriver* QDGtkUi_CreateDriver(char* pszError, size_t cbError);
extern "C" void QDGtkUi_DeleteDriver(CUiDriver* pDriver);
