// qdhost's backup queries (see BackupCommands.h).
#include "host/BackupCommands.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "catalogue/QDDB.h"
#include "host/Failure.h"
#include "host/HostSession.h"
#include "host/Json.h"
#include "platform/plugins/vtCDVD/vtCDVDClient.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/UiDriver.h"

namespace qdhost {

namespace {

bool Flush() {
  if (std::fflush(stdout) == 0) return true;
  Fail("cannot write to standard output");
  return false;
}

const char* TypeName(int nType) {
  switch (nType) {
    case kVtCdvdReader: return "reader";
    case kVtCdvdCdWriter: return "CD writer";
    case kVtCdvdDvdWriter: return "DVD writer";
    default: return "unknown";
  }
}

// The Backup Information dialog's template and its tree control.
constexpr UINT kBackupInfoTemplate = 1005;
constexpr UINT kBackupInfoTree = 1019;

// Runs the Backup Information dialog only as far as its tree stands: the
// tree is taken and the dialog closed with OK; or, to show it (--ui gtk),
// the wrapped driver runs it and the tree is taken when the user closed it.
// Everything else (the boxes an engine error shows) goes to the driver it
// wraps.
class CTreeCaptureDriver : public CUiDriver {
 public:
  CTreeCaptureDriver(CUiDriver& inner, bool bShow) : m_inner(inner), m_bShow(bShow) {}
  int MessageBox(const QDMessageBoxRequest& request) override { return m_inner.MessageBox(request); }
  void RunModal(CDialog& dlg) override {
    if (dlg.GetTemplateID() != kBackupInfoTemplate) return m_inner.RunModal(dlg);
    if (m_bShow) {
      m_inner.RunModal(dlg);
    } else {
      dlg.InitModal();
      dlg.PumpMessages();
    }
    for (const QDControlState& c : dlg.GetControlStates())
      if (c.nID == kBackupInfoTree) m_items = c.treeItems;
    if (!dlg.IsEnded()) dlg.EndDialog(IDOK);
  }
  BOOL BrowseForFolder(const QDFolderPickerRequest& request, CString& strPath) override {
    return m_inner.BrowseForFolder(request, strPath);
  }
  BOOL GetSaveFileName(const QDSaveFileRequest& request, CString& strPath) override {
    return m_inner.GetSaveFileName(request, strPath);
  }
  const std::vector<QDTreeItemState>& Items() const { return m_items; }

 private:
  CUiDriver& m_inner;
  const bool m_bShow;
  std::vector<QDTreeItemState> m_items;
};

// Writes items[i..] at depth nDepth as an array of nested objects; returns
// the index after them.
size_t WriteTree(JsonWriter& json, const std::vector<QDTreeItemState>& items, size_t i, int nDepth) {
  json.BeginArray();
  while (i < items.size() && items[i].nDepth == nDepth) {
    json.BeginObject();
    json.Key("text");
    json.String(items[i].strText.str());
    json.Key("kind");
    json.String(items[i].nImage == 6 ? "file" : nDepth == 0 ? "label" : "folder");
    ++i;
    if (i < items.size() && items[i].nDepth > nDepth) {
      json.Key("children");
      i = WriteTree(json, items, i, nDepth + 1);
    }
    json.EndObject();
  }
  json.EndArray();
  return i;
}

}  // namespace

int RunBackupInfo(const Invocation& inv) {
  CHostSession session;
  if (!session.IsReady()) {
    Fail(session.Error());
    return kExitFailure;
  }
  const int nAnswer = QDDB_CheckBackupInfo();
  // The tree is the dialog's own, as QDDB_ShowBackupInfo builds it.
  CTreeCaptureDriver capture(qd::ui::GetDriver(), GetSessionOptions().strUi == "gtk");
  CUiDriver* pPrevious = qd::ui::SetDriver(&capture);
  QDDB_ShowBackupInfo();
  qd::ui::SetDriver(pPrevious);
  const std::vector<QDTreeItemState>& items = capture.Items();
  if (inv.Has("json")) {
    JsonWriter json;
    json.BeginObject();
    json.Key("answer");
    json.Number(nAnswer);
    json.Key("recorded");
    json.Bool(nAnswer != 0);
    json.Key("tree");
    WriteTree(json, items, 0, 0);
    json.EndObject();
    std::fputs(json.Text().c_str(), stdout);
  } else {
    if (nAnswer == 0) {
      std::printf("no backup is recorded\n");
    } else {
      // The library answers the count of the first shared catalogue that has
      // labels, else 1 for the main catalogue.
      std::printf("backups are recorded (answer %d)\n", nAnswer);
    }
    for (const QDTreeItemState& item : items)
      std::printf("%*s%s\n", 2 + item.nDepth * 2, "", item.strText.GetString());
  }
  return Flush() ? kExitOk : kExitFailure;
}

int RunRecorders(const Invocation& inv) {
  std::vector<VtCdvdDevice> devices;
  std::string strWhy;
  if (!ListVtCdvdDevices(devices, &strWhy)) {
    Fail(strWhy);
    return kExitFailure;
  }

  const char* pszInfo = std::getenv("QDDB_CDROM_INFO");
  const std::string strSource = pszInfo != nullptr && *pszInfo != '\0' ? pszInfo : "/proc/sys/dev/cdrom/info";
  if (inv.Has("json")) {
    JsonWriter json;
    json.BeginArray();
    for (const VtCdvdDevice& d : devices) {
      json.BeginObject();
      json.Key("name");
      json.String(d.szName);
      json.Key("device");
      json.String(d.szDevice);
      json.Key("type");
      json.Number(d.nType);
      json.Key("type_name");
      json.String(TypeName(d.nType));
      json.Key("letter");
      if (d.nLetter != 0) json.String(std::string(1, (char)d.nLetter)); else json.Null();
      json.Key("recorder");
      json.Bool(d.nType > 3);
      json.EndObject();
    }
    json.EndArray();
    std::fputs(json.Text().c_str(), stdout);
  } else if (devices.empty()) {
    std::printf("no optical drives (read from %s)\n", strSource.c_str());
  } else {
    for (const VtCdvdDevice& d : devices) {
      const std::string strLetter = d.nLetter != 0 ? std::string(1, (char)d.nLetter) + ":" : "no letter";
      std::printf("%s\t%s\t%s\t%s\n", d.szDevice, TypeName(d.nType), strLetter.c_str(),
                  d.nType <= 3 ? "not a recorder" : d.nLetter != 0 ? "recorder" : "recorder, needs a letter in QDDB_RECORDERS");
    }
  }
  return Flush() ? kExitOk : kExitFailure;
}

}  // namespace qdhost
