// The terminal driver: qdhost's user interface on a text terminal. Message
// boxes are printed on the error stream; a question is asked on the input
// terminal. When the input is no terminal (a pipe, a file, /dev/null) every
// box takes its default button, and dialogs, pickers and save dialogs are
// cancelled, without ever reading the input: an unattended process never
// blocks.
//
// On a terminal a dialog is driven by commands, one per line:
//   show | set <id> <text> | check <id> <0|1|2> | click <id> | ok | cancel
// The end of the input cancels. While it waits for a line, the thread's
// window messages are served and the dialog's own messages run.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

#include "platform/ui/UiDriver.h"

class CTerminalUiDriver : public CUiDriver {
 public:
  // nInputFd: where answers are read (0: stdin); pOutput: where boxes and
  // prompts go (NULL: stderr). Neither is closed by the driver.
  explicit CTerminalUiDriver(int nInputFd = 0, std::FILE* pOutput = nullptr);

  int MessageBox(const QDMessageBoxRequest& request) override;
  void RunModal(CDialog& dlg) override;
  BOOL BrowseForFolder(const QDFolderPickerRequest& request, CString& strPath) override;
  BOOL GetSaveFileName(const QDSaveFileRequest& request, CString& strPath) override;

  // TRUE when the input is a terminal, the only case in which it is read.
  BOOL IsInteractive() const;

 private:
  // Reads one line without the newline; false at the end of the input.
  bool ReadLine(std::string& line);
  // A line read with the terminal's echo off (as ReadLine when no terminal).
  bool ReadLineUnseen(std::string& line);
  void Print(const char* format, ...) QD_PRINTF_FORMAT(2, 3);
  std::FILE* Out() const;

  const int m_nInputFd;
  std::FILE* const m_pOutput;  // not owned; NULL means stderr
  std::recursive_mutex m_cs;   // one conversation at a time on the terminal
  CDialog* m_pDialog = nullptr;  // the dialog being driven (guarded by m_cs)
};
