// qdhost share, unshare and shares (see ShareCommands.h).
#include "host/ShareCommands.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/QDDB.h"
#include "host/Failure.h"
#include "host/HostPaths.h"
#include "host/HostSession.h"
#include "host/Json.h"
#include "host/ProtectedPaths.h"
#include "items/ItemFolder.h"
#include "platform/base/CaseFold.h"
#include "platform/qdcommon/QDCommon.h"
#include "platform/win32/EnvSettings.h"
#include "platform/win32/NetShare.h"

namespace qdhost {
namespace {

namespace fs = std::filesystem;

// Turns the folder named on the command line into a host path and a Windows path, switches its
// share through QDDB_ShareFolder, and then reports what serves it. RunShare and RunUnshare both go
// through ResolveDir and SwitchShare, and keep the returned session while they query the library
// for their report. The share table is touched only after the folder has been switched, so a
// refused switch leaves it as it was. When a switch fails, the disk is examined afterwards to find
// a cause worth printing. RunShares starts no session and reads just the table and the disk.
constexpr const char* kSideDirs[] = {"WORK", "WORK/ANNODB", "WORK/WAVEDB", "WORK/DATDB"};

// Uses lstat, so a symbolic link is reported as a link and not as its target. "file" and
// "directory" are compared literally by RefusalReason, while the other kinds carry their article
// because they go straight into a message. An empty result covers every lstat failure, not just a
// path that does not exist.
std::string Lstat(const std::string& host) {
  struct stat st;
  if (lstat(host.c_str(), &st) != 0) return "";
  if (S_ISLNK(st.st_mode)) return "a symbolic link";
  if (S_ISREG(st.st_mode)) return "file";
  if (S_ISDIR(st.st_mode)) return "directory";
  return "a FIFO, socket or device";
}

// Why QDDB_ShareFolder refused the folder, as far as the disk tells; the
// product log has the rest.
std::string RefusalReason(const std::string& hostDir, const std::string& win, bool bShare) {
  // The checks run from the most specific cause to the least, and the first match is the one line
  // the user sees.
  if (std::string why = ProtectedReason(win); !why.empty()) return why;
  const std::string catalogue = Lstat(hostDir + "/QD70.mdb");
  // A symbolic link in the catalogue's place is named as the cause only for unshare; for share the
  // search goes on to the later checks.
  if (!catalogue.empty() && catalogue != "file" && (catalogue != "a symbolic link" || !bShare))
    return hostDir + "/QD70.mdb is " + (catalogue == "directory" ? "a directory" : catalogue) +
           ", not a catalogue file";
  for (const char* pszDir : kSideDirs) {
    const std::string path = hostDir + "/" + pszDir;
    const std::string kind = Lstat(path);
    if (kind.empty() || kind == "directory") continue;
    // As with the catalogue, a linked side directory counts as the cause only when unsharing. A
    // plain file at WORK gives "DIR/WORK is a file, not a directory" either way.
    if (kind == "a symbolic link" && bShare) continue;
    return path + " is " + (kind == "file" ? "a file" : kind) + ", not a directory";
  }
  if (!_IsPathWriteable(win.c_str())) return hostDir + " cannot be written";
  return bShare ? "its data could not be copied into a catalogue of its own (nothing was changed; the product log says why)"
                : "its data could not be copied back (its own catalogue is kept; the product log says why)";
}

// Gives both spellings of the folder: the host path for messages and lstat, the Windows path for
// the library and the share table. It reports its own failure, so callers just return the exit
// code.
bool ResolveDir(const Invocation& inv, std::string& hostDir, std::string& win) {
  // at() throws when there is no argument, so the argument count has to be checked before a
  // command gets here.
  hostDir = AbsoluteHostPath(inv.args.at(0));
  std::string error;
  if (!DirectoryToWindowsPath(hostDir, win, error)) {
    Fail(error);
    return false;
  }
  return true;
}

// Starts the library and switches the folder's share; NULL, the cause said
// in one line, when either fails. The session lives as long as the caller
// keeps it.
// A share onto a database server: its connection string and schema.
struct ServerTarget {
  std::string strConnection;
  std::string strSchema;
};

// A null pServer means a share kept in the folder itself, or an unshare. Each failure has already
// been printed when null is returned, so callers must not print a second line.
std::unique_ptr<CHostSession> SwitchShare(const std::string& hostDir, const std::string& win, bool bShare,
                                          const ServerTarget* pServer = nullptr) {
  auto session = std::make_unique<CHostSession>();
  if (!session->IsReady()) {
    Fail(session->Error());
    return nullptr;
  }
  CString strPath(win.c_str());
  // The library takes the server of a share from its settings.
  if (pServer != nullptr) {
    // Both overrides must be in place before QDDB_ShareFolder runs, since its arguments carry just
    // the path and the direction.
    qd::win32::SetEnvSettingOverride("QDDB_SHARE_SERVER", pServer->strConnection);
    qd::win32::SetEnvSettingOverride("QDDB_SHARE_SCHEMA", pServer->strSchema);
  }
  BOOL bDone = FALSE;
  try {
    bDone = QDDB_ShareFolder(strPath, bShare);
  } catch (CException* e) {
    Fail(hostDir + (bShare ? ": not shared: " : ": ") + Describe(e));
    return nullptr;
  }
  // A share that "succeeds" on a path naming nothing made no catalogue.
  if (bDone && bShare) bDone = fs::is_regular_file(hostDir + "/QD70.mdb");
  if (!bDone) {
    Fail(hostDir + (bShare ? ": not shared: " : ": still shared: ") + RefusalReason(hostDir, win, bShare));
    return nullptr;
  }
  return session;
}

// The schema a folder's catalogue takes on a server when none is named:
// its name in lower case, every other character "_", led by "qd_".
std::string SchemaFor(const std::string& hostDir) {
  // Works byte by byte: "My Docs" becomes "qd_my_docs", and a letter that takes two bytes in UTF-8
  // becomes two underscores.
  std::string name = "qd_";
  for (unsigned char c : fs::path(hostDir).filename().string())
    name += std::isalnum(c) && c < 0x80 ? (char)std::tolower(c) : '_';
  // PostgreSQL identifiers hold at most 63 bytes by default, so a longer name is cut here; the
  // schema reported is then the one used.
  return name.substr(0, 63);
}

struct ServedFolder {
  std::string strHost;
  long lFiles = 0;
};

// Every folder of the tree at win that the folder's own catalogue serves,
// with its count of catalogued files (a nested shared folder and what it
// serves are left out).
std::vector<ServedFolder> ServedFolders(const std::string& win) {
  std::vector<ServedFolder> out;
  CStringList folders;
  // The shared folder itself goes in first, so the report covers it as well as its subfolders.
  folders.AddTail(CString(win.c_str()));
  _MakeAllSubFolderToList(win.c_str(), folders, TRUE, TRUE, FALSE);
  for (POSITION pos = folders.GetHeadPosition(); pos != NULL;) {
    CString strDir = folders.GetNext(pos);
    // A folder whose catalogue path is not win belongs to another catalogue, such as a nested
    // share. The comparison folds case because Windows paths may differ in case alone.
    if (!qd::EqualFolded(_GetDBPath(strDir).str(), win)) continue;
    CItemFolder* pFolder = NULL;
    QDDB_CreateFolder(strDir, pFolder, FALSE, TRUE);
    ServedFolder f;
    f.strHost = HostPathOf(strDir.str());
    // A folder the library gives no object for is still listed, with 0 files.
    f.lFiles = pFolder != NULL ? pFolder->GetFileCount() : 0;
    QDDB_FreeFolder(pFolder);
    out.push_back(f);
  }
  return out;
}

// The limit of 80 counts bytes, so non-ASCII names reach it sooner, though their bytes are
// accepted. Control characters are refused, and so is "=", which separates name from path in a
// table entry: "docs" passes, "a\b" does not.
bool IsShareName(const std::string& name) {
  if (name.empty() || name.size() > 80) return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7f || std::string_view("\\/[]=:*?\"<>|;,").find((char)c) != std::string_view::npos)
      return false;
  return true;
}

}  // namespace

int RunShare(const Invocation& inv) {
  const std::string name = inv.Value("as");
  // Tests for the option and not for a non-empty value, so an empty --as is a usage error too.
  // Both usage checks come before the folder is resolved, so exit 2 leaves everything untouched.
  if (inv.Has("as") && !IsShareName(name)) {
    std::fprintf(stderr, "qdhost: --as %s: a share name is 1 to 80 characters without \\ / [ ] = : * ? \" < > | ; ,\n",
                 name.c_str());
    return kExitUsage;
  }
  if (inv.Has("schema") && !inv.Has("server")) {
    std::fprintf(stderr, "qdhost: --schema needs --server\n");
    return kExitUsage;
  }
  std::string hostDir, win;
  if (!ResolveDir(inv, hostDir, win)) return kExitFailure;
  // Filled in even without --server, but passed on only with it; the report reads the schema from
  // here again.
  ServerTarget server{inv.Value("server"), inv.Has("schema") ? inv.Value("schema") : SchemaFor(hostDir)};
  const std::unique_ptr<CHostSession> session = SwitchShare(hostDir, win, true, inv.Has("server") ? &server : nullptr);
  if (session == nullptr) return kExitFailure;
  // Written last, so the table does not name a folder whose share was refused. If this write fails
  // the folder stays shared, and the message says so.
  if (inv.Has("as") && !qd::win32::WriteShare(name, win)) {
    Fail(hostDir + ": shared, but the share table " + qd::win32::SharesFilePath() + " could not take " + name);
    return kExitFailure;
  }
  const std::vector<ServedFolder> served = ServedFolders(win);
  const std::string catalogue = HostPathOf(win + "\\QD70.mdb");
  if (inv.Has("json")) {
    // Options that were not given appear as null, so the set of keys stays the same for every
    // share.
    std::string out = "{\"folder\":" + JsonQuote(hostDir) + ",\"catalogue\":" + JsonQuote(catalogue) +
                      ",\"server_schema\":" + (inv.Has("server") ? JsonQuote(server.strSchema) : std::string("null")) +
                      ",\"share\":" + (inv.Has("as") ? JsonQuote("\\\\localhost\\" + name) : std::string("null")) +
                      ",\"side_dirs\":[";
    for (size_t i = 0; i < std::size(kSideDirs); ++i)
      out += (i ? "," : "") + JsonQuote(hostDir + "/" + kSideDirs[i]);
    out += "],\"folders\":[";
    for (size_t i = 0; i < served.size(); ++i)
      out += std::string(i ? "," : "") + "{\"path\":" + JsonQuote(served[i].strHost) +
             ",\"files\":" + std::to_string(served[i].lFiles) + "}";
    out += "]}\n";
    std::fputs(out.c_str(), stdout);
    return kExitOk;
  }
  std::printf("%s: shared; catalogue %s (hidden, system)\n", hostDir.c_str(), catalogue.c_str());
  if (inv.Has("server")) std::printf("  kept by the server, schema %s\n", server.strSchema.c_str());
  for (const char* pszDir : kSideDirs) std::printf("  side files: %s/%s\n", hostDir.c_str(), pszDir);
  for (const ServedFolder& f : served)
    std::printf("  %s: %ld file%s\n", f.strHost.c_str(), f.lFiles, f.lFiles == 1 ? "" : "s");
  if (inv.Has("as")) std::printf("  as \\\\localhost\\%s\n", name.c_str());
  return kExitOk;
}

int RunUnshare(const Invocation& inv) {
  std::string hostDir, win;
  if (!ResolveDir(inv, hostDir, win)) return kExitFailure;
  const std::unique_ptr<CHostSession> session = SwitchShare(hostDir, win, false);
  if (session == nullptr) return kExitFailure;
  std::vector<std::string> removed;
  // One folder can be in the table under several names, so the loop goes through the whole table
  // instead of stopping at the first match.
  for (const auto& [share, path] : qd::win32::ListShares()) {
    CString strShared(path.c_str());
    DelLastBackslash(strShared);
    // With the trailing backslash off and case folded, an entry "c:\docs\" matches the folder
    // "C:\Docs".
    if (!qd::EqualFolded(strShared.str(), win)) continue;
    // An empty path removes the entry. A failure ends the command with exit 1, while the folder
    // stays unshared and names already removed stay removed.
    if (!qd::win32::WriteShare(share, std::string())) {
      Fail(hostDir + ": unshared, but the share table " + qd::win32::SharesFilePath() + " still names it " + share);
      return kExitFailure;
    }
    removed.push_back(share);
  }
  // Asked after the switch, so it names the catalogue that serves the folder now, not the one just
  // given up.
  const std::string serving = HostPathOf(_GetDBPath(win.c_str()).str() + "\\QD70.mdb");
  if (inv.Has("json")) {
    std::string out = "{\"folder\":" + JsonQuote(hostDir) + ",\"catalogue\":" + JsonQuote(serving) + ",\"removed\":[";
    for (size_t i = 0; i < removed.size(); ++i) out += (i ? "," : "") + JsonQuote(removed[i]);
    out += "]}\n";
    std::fputs(out.c_str(), stdout);
    return kExitOk;
  }
  std::printf("%s: not shared; its data is in %s\n", hostDir.c_str(), serving.c_str());
  for (const std::string& share : removed) std::printf("  \\\\localhost\\%s removed\n", share.c_str());
  return kExitOk;
}

int RunShares(const Invocation& inv) {
  const auto shares = qd::win32::ListShares();
  // An empty table prints "[]" as JSON and nothing at all as text.
  std::string out = inv.Has("json") ? "[" : "";
  bool first = true;
  for (const auto& [share, path] : shares) {
    const std::string host = HostPathOf(path);
    CString strCatalogue(path.c_str());
    DelLastBackslash(strCatalogue);
    strCatalogue += "\\QD70.mdb";
    const bool bOwn = _IsFileExist(strCatalogue, 0) != FALSE;
    const bool bThere = _IsDirectory(path.c_str()) != FALSE;
    if (inv.Has("json")) {
      out += std::string(first ? "" : ",") + "{\"name\":" + JsonQuote(share) + ",\"path\":" + JsonQuote(host) +
             ",\"exists\":" + (bThere ? "true" : "false") + ",\"own_catalogue\":" + (bOwn ? "true" : "false") + "}";
    } else {
      // Text output folds the two flags into one word, and a missing folder takes precedence; JSON
      // keeps both flags apart.
      out += share + "\t" + host + "\t" +
             (!bThere ? "missing" : bOwn ? "own catalogue" : "served by the default catalogue") + "\n";
    }
    first = false;
  }
  if (inv.Has("json")) out += "]\n";
  std::fputs(out.c_str(), stdout);
  return kExitOk;
}

}  // namespace qdhost
