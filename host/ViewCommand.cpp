// qdhost view: opens the session with the GTK driver, loads the window's
// library and runs it over the folder; Delete moves files to the desktop
// trash through the host's own trash, and undo brings them back.
#include "host/ViewCommand.h"

#include <dlfcn.h>
#include <unistd.h>

#include <map>

#include "host/Failure.h"
#include "host/HostPaths.h"
#include "host/HostSession.h"
#include "host/Trash.h"
#include "host/view/ViewHost.h"

namespace qdhost {

int RunView(const Invocation& inv) {
  // A window: the GTK driver whatever --ui says, and a display to show it.
  SessionOptions options = GetSessionOptions();
  options.strUi = "gtk";
  const std::string strUiError = CheckUiOption(options.strUi);
  if (!strUiError.empty()) {
    Fail("view: " + strUiError.substr(strUiError.find(':') + 2));
    return kExitUsage;
  }
  SetSessionOptions(options);
  char cwd[4096] = {0};
  const std::string strTyped = inv.args.empty() ? std::string(getcwd(cwd, sizeof cwd) ? cwd : ".") : inv.args[0];
  const std::string strHostDir = AbsoluteHostPath(strTyped);
  std::string strWinDir, error;
  if (!DirectoryToWindowsPath(strHostDir, strWinDir, error)) {
    Fail(error);
    return kExitFailure;
  }
  CHostSession session;
  if (!session.IsReady()) {
    Fail(session.Error());
    return kExitFailure;
  }
  void* hView = LoadProgramModule("libqdview.so", error);
  auto pfnRun = hView ? (int (*)(const QDViewHost*, char*, size_t))dlsym(hView, "QDView_Run") : nullptr;
  if (pfnRun == nullptr) {
    Fail("view: " + (hView ? std::string("libqdview.so has no QDView_Run") : error));
    return kExitFailure;
  }
  std::map<std::string, TrashEntry> trashed;  // by the path the file had
  QDViewHost host;
  host.pMainWnd = session.MainWnd();
  host.setListener = [&session](std::function<void(UINT, WPARAM, LPARAM)> listener) {
    session.MainWnd()->SetListener(std::move(listener));
  };
  host.strRoot = strWinDir;
  host.strFolder = strWinDir;
  host.trash = [&trashed](const std::string& strPath, std::string& strError) {
    TrashEntry entry;
    if (!MoveToTrash(strPath, entry, strError)) return false;
    trashed[strPath] = entry;
    return true;
  };
  host.untrash = [&trashed](const std::string& strPath, std::string& strError) {
    auto it = trashed.find(strPath);
    if (it == trashed.end()) {
      strError = strPath + ": not moved to the trash by this window";
      return false;
    }
    if (!RestoreFromTrash(it->second, strError)) return false;
    trashed.erase(it);
    return true;
  };
  char szError[512] = {0};
  const int rc = pfnRun(&host, szError, sizeof szError);
  session.MainWnd()->SetListener(nullptr);
  if (rc != 0) {
    Fail(std::string("view: ") + szError);
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace qdhost
