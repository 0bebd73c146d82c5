// qdhost export and import (see InterchangeCommands.h). Divided as: the
// module's directory and loading; the export, with the move of its private
// directory to OUTDIR; the import, one folder at a time so that each gets
// its own outcome, with the driver that answers or records the prompt.
#include "host/InterchangeCommands.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "catalogue/QDDB.h"
#include "host/Failure.h"
#include "host/HostPaths.h"
#include "host/HostSession.h"
#include "host/Json.h"
#include "interchange/CommonForm.h"
#include "interchange/QDComDB/QDComDB.h"
#include "platform/mfc/Exception.h"
#include "platform/qdcommon/QDCommon.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/UiDriver.h"
#include "platform/win32/Module.h"

namespace fs = std::filesystem;

namespace qdhost {

namespace {

// The three entries a form directory consists of. CheckOutDir refuses an OUTDIR holding another
// name, and RunExport deletes and moves just these, so an entry added here is accepted, replaced
// and moved together; a name left out would be neither moved nor tolerated.
constexpr const char* kFormEntries[] = {"Common.json", "ANNODB", "WAVEDB"};

// The module, loaded for one command.
class CComDBModule {
 public:
  // When loading fails the constructor returns early and both entry pointers keep their NULL
  // initialisers. Nothing is reported here; Missing() turns the state into text, so it has to be
  // asked before Write() or Read() is called through.
  CComDBModule() : m_hModule(LoadLibrary("QDComDB.dll")) {
    if (m_hModule == NULL) return;
    m_pfnWrite = (qdcomdb::PFN_WRITEFORM)GetProcAddress(m_hModule, "QDComDB_WriteForm");
    m_pfnRead = (qdcomdb::PFN_READFORM)GetProcAddress(m_hModule, "QDComDB_ReadForm");
  }
  ~CComDBModule() {
    if (m_hModule != NULL) FreeLibrary(m_hModule);
  }
  // The destructor frees the handle, so a copy would free it a second time and leave the other
  // object's entry pointers dangling.
  CComDBModule(const CComDBModule&) = delete;
  CComDBModule& operator=(const CComDBModule&) = delete;
  // An empty text when the module and both entries are there.
  std::string Missing() const {
    if (m_hModule == NULL) return "the common-form module QDComDB.so was not found (looked beside the library and on QDDB_PLUGIN_PATH)";
    if (m_pfnWrite == NULL || m_pfnRead == NULL) return "the common-form module QDComDB.so has no form entry points";
    return "";
  }
  qdcomdb::PFN_WRITEFORM Write() const { return m_pfnWrite; }
  qdcomdb::PFN_READFORM Read() const { return m_pfnRead; }

 private:
  HMODULE m_hModule;
  qdcomdb::PFN_WRITEFORM m_pfnWrite = NULL;
  qdcomdb::PFN_READFORM m_pfnRead = NULL;
};

// Moves a file or directory, copying it when it lies on another file system.
bool MoveEntry(const fs::path& from, const fs::path& to, std::string& error) {
  std::error_code ec;
  // A rename is tried first, as it moves a whole directory in one step. It fails across file
  // systems, and just that error leads on to the copy; any other is reported with the source left
  // in place.
  fs::rename(from, to, ec);
  if (!ec) return true;
  if (ec != std::errc::cross_device_link) {
    error = to.string() + ": " + ec.message();
    return false;
  }
  fs::copy(from, to, fs::copy_options::recursive, ec);
  if (ec) {
    error = to.string() + ": " + ec.message();
    // A half-made copy is taken away so that the target doesn't pass for a complete entry. The
    // message is built before this line because remove_all overwrites ec.
    fs::remove_all(to, ec);
    return false;
  }
  // The copy is complete by now, so a failure to delete the source doesn't turn the move into an
  // error.
  fs::remove_all(from, ec);
  return true;
}

// What OUTDIR holds that would stop the export: empty when it may take the
// form. Checked before anything is converted.
std::string CheckOutDir(const fs::path& out, bool bForce) {
  std::error_code ec;
  // symlink_status looks at the link itself, so a dangling link counts as existing and is refused
  // below instead of being taken for a free name.
  if (!fs::exists(fs::symlink_status(out, ec))) {
    if (!fs::is_directory(out.parent_path(), ec)) return out.string() + ": its parent directory does not exist";
    return "";
  }
  if (fs::is_symlink(fs::symlink_status(out, ec))) return out.string() + ": is a symbolic link, not a directory";
  if (!fs::is_directory(out, ec)) return out.string() + ": exists and is not a directory";
  bool bEmpty = true;
  for (const fs::directory_entry& entry : fs::directory_iterator(out, ec)) {
    bEmpty = false;
    const std::string name = entry.path().filename().string();
    bool bForm = false;
    for (const char* pszEntry : kFormEntries) bForm = bForm || name == pszEntry;
    // A foreign name is refused even with -f: a directory with Common.json and notes.txt is turned
    // down whatever the options, while one with Common.json alone passes when bForce is set.
    if (!bForm) return out.string() + ": holds more than a form (" + name + "); nothing is replaced but a form";
  }
  if (ec) return out.string() + ": " + ec.message();
  if (!bEmpty && !bForce) return out.string() + ": is not empty (-f replaces the form it holds)";
  return "";
}

// Whether the session and the module are there; the reason said when not.
bool Ready(const CHostSession& session, const CComDBModule& module) {
  // The session's error comes first; the module is asked about only when the session is ready, so
  // one reason is reported at a time.
  const std::string missing = session.IsReady() ? module.Missing() : session.Error();
  if (!missing.empty()) Fail(missing);
  return missing.empty();
}

// Folders and files are counted from the records in memory, side files from the directories on
// disk after the move.
struct ExportCounts {
  long lFolders = 0, lFiles = 0, lSideFiles = 0;
};

// Walks the map recursively and adds to counts. A stack adds nothing itself, only its pages: a
// folder with one plain file and a stack of two pages gives 1 folder and 3 files. A NULL map
// counts as empty.
void CountRecords(CMapStringToOb* pMap, ExportCounts& counts) {
  if (pMap == NULL) return;
  for (POSITION pos = pMap->GetStartPosition(); pos != NULL;) {
    CString strKey;
    CObject* p = NULL;
    pMap->GetNextAssoc(pos, strKey, p);
    if (auto* pFile = dynamic_cast<CFileInfo*>(p)) {
      (void)pFile;
      ++counts.lFiles;
    } else if (auto* pStack = dynamic_cast<CStackInfo*>(p)) {
      CountRecords(pStack->m_pMapPages, counts);
    } else if (auto* pFolder = dynamic_cast<CFolderInfo*>(p)) {
      ++counts.lFolders;
      CountRecords(pFolder->m_pMapItems, counts);
    }
  }
}

// Counts regular files directly in dir, without descending. A directory that can't be opened
// yields an end iterator, hence 0.
long CountFiles(const fs::path& dir) {
  long n = 0;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir, ec))
    if (entry.is_regular_file(ec)) ++n;
  return n;
}

}  // namespace

std::string ComDBModuleDirectory() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return "";
  return (exe.parent_path() / "comdb").string();
}

// Keeps what the variable already holds in front: "/a" becomes "/a:" plus the directory, and an
// unset or empty variable becomes the directory alone, without a leading colon. It must run before
// the module is loaded, and before other threads that may read the environment.
void AppendComDBToPluginPath() {
  const std::string dir = ComDBModuleDirectory();
  if (dir.empty()) return;
  const char* pszPath = std::getenv("QDDB_PLUGIN_PATH");
  std::string path = pszPath ? pszPath : "";
  path += (path.empty() ? "" : ":") + dir;
  setenv("QDDB_PLUGIN_PATH", path.c_str(), 1);
}

int RunExport(const Invocation& inv) {
  const fs::path out = fs::path(AbsoluteHostPath(inv.args.at(0)));
  // OUTDIR is judged before the session exists, so a refusal costs no start of the library and
  // leaves nothing to undo.
  if (std::string error = CheckOutDir(out, inv.Has("force")); !error.empty()) {
    Fail(error);
    return kExitFailure;
  }
  CHostSession session;
  CComDBModule module;
  if (!Ready(session, module)) return kExitFailure;
  // The catalogue directory: the default catalogue's, or DIR's.
  std::string winCatalogue, error;
  if (inv.Has("catalogue")) {
    if (!DirectoryToWindowsPath(AbsoluteHostPath(inv.Value("catalogue")), winCatalogue, error)) {
      Fail(error);
      return kExitFailure;
    }
  } else {
    CString strData;
    if (!GetQDFilePath(0, strData)) {
      Fail("the product data directory cannot be had");
      return kExitFailure;
    }
    winCatalogue = strData.str();
  }
  // Both branches end in a Windows path; turning it back into a host path here lets the checks and
  // the private directory below serve either source.
  const std::string hostCatalogue = HostPathOf(winCatalogue);
  if (!fs::is_regular_file(fs::path(hostCatalogue) / "QD70.mdb") && !fs::exists(fs::path(hostCatalogue) / "qd70.mdb")) {
    Fail(hostCatalogue + ": holds no catalogue (QD70.mdb)");
    return kExitFailure;
  }
  // The conversion writes into a private directory of the catalogue
  // directory (its parent is the catalogue); only a finished form moves.
  std::string templ = (fs::path(hostCatalogue) / ".qdhost-export-XXXXXX").string();
  // mkdtemp replaces the six X characters inside templ itself, so the real name can be read from
  // it only after this call. From here on each return has to remove the directory.
  if (mkdtemp(templ.data()) == nullptr) {
    Fail(hostCatalogue + ": no private directory can be made there for the export");
    return kExitFailure;
  }
  const fs::path priv(templ);
  std::string winPriv;
  if (!DirectoryToWindowsPath(priv.string(), winPriv, error)) {
    Fail(error);
    fs::remove_all(priv);
    return kExitFailure;
  }
  CCommonContext context;
  context.m_strDirectory = winPriv.c_str();
  long lResult = 0;
  try {
    lResult = QDDB_ConvertToCommon(context);
  } catch (CException* e) {
    Fail(hostCatalogue + ": " + Describe(e));
    context.RemoveAllFolders();
    fs::remove_all(priv);
    return kExitFailure;
  }
  ExportCounts counts;
  // Counting has to come before RemoveAllFolders, which releases the records being counted.
  CountRecords(&context.m_mapFolder, counts);
  CString strError;
  // The module writes only after a conversion that returned 1; otherwise nWritten stays 0. The
  // records are needed up to this call and are then released in one place for all outcomes, before
  // the results are examined.
  const int nWritten = lResult == 1 ? module.Write()(context, strError) : 0;
  context.RemoveAllFolders();
  if (lResult != 1) {
    Fail(hostCatalogue + ": the export did not complete (see the lines above, or the product log)");
    fs::remove_all(priv);
    return kExitFailure;
  }
  if (nWritten != 1) {
    Fail(strError.str());
    fs::remove_all(priv);
    return kExitFailure;
  }
  std::error_code ec;
  // An existing OUTDIR is no error here. If the directory can't be made, ec is ignored and the
  // first MoveEntry reports the trouble.
  fs::create_directory(out, ec);
  // The old entries go first because a rename can't replace a directory that still has contents,
  // and a copy would mix old side files with new ones.
  for (const char* pszEntry : kFormEntries) fs::remove_all(out / pszEntry, ec);
  for (const char* pszEntry : kFormEntries) {
    // Each of the three entries must exist in the private directory, ANNODB and WAVEDB included; a
    // missing one makes the move fail and ends the export.
    if (!MoveEntry(priv / pszEntry, out / pszEntry, error)) {
      Fail(error);
      fs::remove_all(priv, ec);
      return kExitFailure;
    }
  }
  fs::remove_all(priv, ec);
  counts.lSideFiles = CountFiles(out / "ANNODB") + CountFiles(out / "WAVEDB");
  if (inv.Has("json")) {
    JsonWriter json;
    json.BeginObject();
    json.Key("form");
    json.String(out.string());
    json.Key("folders");
    json.Number(counts.lFolders);
    json.Key("files");
    json.Number(counts.lFiles);
    json.Key("side_files");
    json.Number(counts.lSideFiles);
    json.EndObject();
    std::printf("%s\n", json.Text().c_str());
  } else {
    std::printf("%s: %ld folders, %ld files, %ld side files\n", out.string().c_str(), counts.lFolders, counts.lFiles,
                counts.lSideFiles);
  }
  return kExitOk;
}

namespace {

// The driver of an import: the prompt of the module is answered from the
// command line (--replace, --keep) or by the user through the session's
// driver; either way the answer is noted, and a checked "the same for the
// following folders" answers every later prompt of the command.
class CPromptDriver : public CUiDriver {
 public:
  // The inner driver is borrowed and must outlive this object; whatever isn't the module's prompt
  // is passed on to it.
  explicit CPromptDriver(CUiDriver& inner) : m_inner(inner) {}
  void Preset(bool bYes) { m_answer = bYes ? IDYES : IDNO; }
  // Starts the record of one folder.
  void Begin() { m_bAsked = false; }
  bool Asked() const { return m_bAsked; }

  int MessageBox(const QDMessageBoxRequest& request) override { return m_inner.MessageBox(request); }
  BOOL BrowseForFolder(const QDFolderPickerRequest& request, CString& strPath) override {
    return m_inner.BrowseForFolder(request, strPath);
  }
  BOOL GetSaveFileName(const QDSaveFileRequest& request, CString& strPath) override {
    return m_inner.GetSaveFileName(request, strPath);
  }
  void RunModal(CDialog& dlg) override {
    if (dlg.GetTemplateID() != qdcomdb::kPromptDialogID) {
      m_inner.RunModal(dlg);
      return;
    }
    m_bAsked = true;
    // This tests whether an answer is present, not its value, so a stored IDNO answers the prompt
    // just as IDYES does.
    if (m_answer) {
      dlg.InitModal();
      dlg.PumpMessages();
      // The dialog is run without a user: it is initialised, its messages are served, the button
      // is clicked and the results of the click are served. If it still hasn't ended, it is
      // cancelled so that RunModal returns with a finished dialog.
      dlg.UserClick(*m_answer);
      dlg.PumpMessages();
      if (!dlg.IsEnded()) dlg.EndDialog(IDCANCEL);
      return;
    }
    m_inner.RunModal(dlg);
    // Only Yes or No is remembered; a cancelled prompt with the box checked leaves later prompts
    // open. If the user answers No with the box checked at the second of five folders, any prompt
    // for the last three gets No unseen.
    if (dlg.IsDlgButtonChecked(qdcomdb::kIdSameForFollowing) == BST_CHECKED &&
        (dlg.GetModalResult() == IDYES || dlg.GetModalResult() == IDNO))
      m_answer = dlg.GetModalResult();
  }

 private:
  CUiDriver& m_inner;
  std::optional<int> m_answer;  // the answer for every prompt from now on
  bool m_bAsked = false;
};

}  // namespace

int RunImport(const Invocation& inv) {
  if (inv.Has("replace") && inv.Has("keep")) {
    std::fprintf(stderr, "qdhost: --replace and --keep exclude each other (qdhost --help lists the commands)\n");
    return kExitUsage;
  }
  const std::string hostForm = AbsoluteHostPath(inv.args.at(0));
  std::string winForm, error;
  if (!DirectoryToWindowsPath(hostForm, winForm, error)) {
    Fail(error);
    return kExitFailure;
  }
  CHostSession session;
  CComDBModule module;
  if (!Ready(session, module)) return kExitFailure;
  CCommonContext form;
  form.m_strDirectory = winForm.c_str();
  CString strError;
  // The whole form is read before any folder is converted, so a malformed form ends the command
  // with the catalogues untouched.
  if (module.Read()(form, strError) != 1) {
    Fail(strError.str());
    return kExitFailure;
  }
  CPromptDriver driver(qd::ui::GetDriver());
  if (inv.Has("replace")) driver.Preset(true);
  if (inv.Has("keep")) driver.Preset(false);
  // The wrapper goes in after the session has installed its own driver, which it forwards to. It
  // is a local object, so the previous driver has to be put back before this function returns.
  CUiDriver* pPrevious = qd::ui::SetDriver(&driver);

  struct Outcome {
    std::string strFolder, strResult;
  };
  std::vector<Outcome> outcomes;
  long lWritten = 0;
  bool bFailed = false;
  // One folder at a time: each answers for itself, and the records go back
  // to the form whatever happens.
  std::vector<std::pair<CString, CObject*>> folders;
  for (POSITION pos = form.m_mapFolder.GetStartPosition(); pos != NULL;) {
    CString strKey;
    CObject* p = NULL;
    form.m_mapFolder.GetNextAssoc(pos, strKey, p);
    folders.emplace_back(strKey, p);
  }
  for (const auto& folder : folders) {
    CCommonContext one;
    one.m_strDirectory = form.m_strDirectory;
    one.m_lSideFileCounter = form.m_lSideFileCounter;
    // The record is lent to a context of its own, so the conversion's result speaks for this
    // folder alone; form remains the owner.
    one.m_mapFolder.SetAt(folder.first, folder.second);
    driver.Begin();
    long lResult = 0;
    try {
      lResult = QDDB_ConvertFromCommon(one);
    } catch (CException* e) {
      Fail(HostPathOf(folder.first.str()) + ": " + Describe(e));
      bFailed = true;
    }
    // RemoveAll drops the pointers without deleting the objects. It runs after an exception too,
    // so that the record isn't left in two maps when form releases it.
    one.m_mapFolder.RemoveAll();  // the form's, deleted with it
    // An exception ends the loop: the failing folder gets no outcome and later ones aren't tried,
    // but the outcomes gathered so far are still printed.
    if (bFailed) break;
    lWritten += lResult;
    const std::string strHost = HostPathOf(folder.first.str());
    // A result of 1 is "written". Otherwise a folder whose prompt came up is "kept", even when
    // --keep answered it, and one that never reached the prompt is "skipped". The Windows path
    // stands in when no host path is known.
    outcomes.push_back({strHost.empty() ? std::string(folder.first.str()) : strHost,
                        lResult == 1 ? "written" : driver.Asked() ? "kept" : "skipped"});
  }
  qd::ui::SetDriver(pPrevious);
  form.RemoveAllFolders();
  if (inv.Has("json")) {
    JsonWriter json;
    json.BeginArray();
    for (const Outcome& o : outcomes) {
      json.BeginObject();
      json.Key("folder");
      json.String(o.strFolder);
      json.Key("result");
      json.String(o.strResult);
      json.EndObject();
    }
    json.EndArray();
    std::printf("%s\n", json.Text().c_str());
  } else {
    for (const Outcome& o : outcomes) std::printf("%s: %s\n", o.strFolder.c_str(), o.strResult.c_str());
  }
  if (bFailed) return kExitFailure;
  // One written folder is enough for success: with three folders, one written and two kept returns
  // kExitOk, while three kept is a failure, though the listing has already been printed.
  if (lWritten == 0) {
    Fail(hostForm + ": no folder was written (each was kept or skipped)");
    return kExitFailure;
  }
  return kExitOk;
}

}  // namespace qdhost
