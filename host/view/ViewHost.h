// What qdhost hands its catalogue window (libqdview.so, `qdhost view`): the
// host's main window, which the library posts to, a way to hear the
// messages it takes, the folder to show and the tree to show beside it.
#pragma once

#include <functional>
#include <string>

#include "platform/base/WinTypes.h"

class CWnd;

struct QDViewHost {
  CWnd* pMainWnd = nullptr;  // the window every folder is opened for
  // Installs the function the main window calls with every message it
  // takes (0x464, 0x466, ...), on the host's thread; empty removes it.
  std::function<void(std::function<void(UINT, WPARAM, LPARAM)>)> setListener;
  std::string strRoot;    // Windows path: the directory whose folders the side panel shows
  std::string strFolder;  // Windows path: the folder shown first
  // Moves a file (host path) to the desktop trash and back, for Delete and
  // its undo: true, or false with the reason.
  std::function<bool(const std::string& strHostPath, std::string& strError)> trash;
  std::function<bool(const std::string& strHostPath, std::string& strError)> untrash;
  // Tests: told the visible range after every scroll or resize, and where
  // the grid's first cell is in the window with the cells' size and the
  // number of columns after every layout.
  std::function<void(long lFirst, long lLast)> onVisibleRange;
  std::function<void(int x, int y, int cx, int cy, int nColumns)> onLayout;
  // Tests: a cell got its thumbnail (from the worker's notice, or found
  // when drawn: a notice the library dropped while it restarted its pass).
  std::function<void(long lIndex)> onFilled;
  // Tests: the status line's texts, and where the named fields are (their
  // centres in the window): "search", "Key", "Author", "Memo".
  std::function<void(const std::string& strText)> onStatus;
  std::function<void(const std::string& strName, int x, int y)> onPlaced;
};

// Runs the window until it is closed (on the calling thread, where the GTK
// driver was made). 0, or 1 with the reason in pszError.
extern "C" int QDView_Run(const QDViewHost* pHost, char* pszError, size_t cbError);
