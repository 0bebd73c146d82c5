// qdhost's search commands (see SearchCommands.h): the option and date
// parsing they share, `search` with its progress line and Ctrl-C through the
// library's continue callback, `backup-search` with its entries taken apart
// for JSON, and `props`.
#include "host/SearchCommands.h"

#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "catalogue/QDDB.h"
#include "host/Failure.h"
#include "host/HostPaths.h"
#include "host/HostSession.h"
#include "host/Json.h"
#include "host/OcrSideFiles.h"
#include "host/Progress.h"
#include "items/ItemFile.h"
#include "items/ItemFolder.h"
#include "items/PropertyInfo.h"
#include "platform/base/CaseFold.h"
#include "platform/mfc/Exception.h"
#include "platform/mfc/List.h"
#include "platform/qdcommon/QDCommon.h"

namespace qdhost {

namespace {

// The library's criteria bits.
constexpr DWORD kAuthor = 0x2, kName = 0x4, kKey = 0x8, kMemo = 0x20, kHostB = 0x80, kDate = 0x800;
// The ends of the calendar for a range given at one end only.
constexpr char kFirstDay[] = "0000/01/01";
constexpr char kLastDay[] = "9999/12/31";
// A file read by --content is read up to this size.
constexpr std::streamsize kContentLimit = 64 << 20;


bool Flush() {
  if (std::fflush(stdout) == 0) return true;
  Fail("cannot write to standard output");
  return false;
}

// The two dates the library is given, from --from and --to: both a range,
// one alone a range open at the other end. kExitUsage for a bad date (said).
int DatesOf(const Invocation& inv, DWORD& dwFlags, std::string& from, std::string& to) {
  for (const char* pszOption : {"from", "to"}) {
    if (!inv.Has(pszOption)) continue;
    std::string& out = std::string(pszOption) == "from" ? from : to;
    if (!ParseSearchDate(inv.Value(pszOption), out)) {
      Fail("--" + std::string(pszOption) + " " + inv.Value(pszOption) + ": not a date (YYYY/MM/DD or YYYY-MM-DD)");
      return kExitUsage;
    }
  }
  if (from.empty() && to.empty()) return kExitOk;
  dwFlags |= kDate;
  // The library tests one day when only the first date is given, and
  // nothing when the first is empty; a user's --from or --to is one end.
  if (from.empty()) from = kFirstDay;
  if (to.empty()) to = kLastDay;
  return kExitOk;
}

// The criteria of the value and name options; --name when none is given.
DWORD FieldsOf(const Invocation& inv, bool bContent) {
  DWORD dwFlags = 0;
  if (inv.Has("name")) dwFlags |= kName;
  if (inv.Has("key")) dwFlags |= kKey;
  if (inv.Has("author")) dwFlags |= kAuthor;
  if (inv.Has("memo")) dwFlags |= kMemo;
  if (bContent && inv.Has("content")) dwFlags |= kHostB;
  if (dwFlags == 0) dwFlags = kName;
  return dwFlags;
}

// ---- search: the continue callback and the content test ----------------------------

volatile std::sig_atomic_t g_searchInterrupted = 0;
extern "C" void OnSearchSignal(int) { g_searchInterrupted = 1; }

// The folder count on the terminal; the library asks before each folder.
struct SearchProgress {
  bool bEnabled = false;
  long lFolders = 0;
  std::time_t tLastDrawn = 0;
};
SearchProgress* g_pProgress = nullptr;

BOOL ContinueSearch() {
  if (g_searchInterrupted) return FALSE;
  if (SearchProgress* p = g_pProgress) {
    ++p->lFolders;
    const std::time_t tNow = std::time(nullptr);
    if (p->bEnabled && (tNow != p->tLastDrawn || p->lFolders == 1)) {
      std::fprintf(stderr, "\r\x1b[2Ksearch: %ld %s", p->lFolders, p->lFolders == 1 ? "folder" : "folders");
      std::fflush(stderr);
      p->tLastDrawn = tNow;
    }
  }
  return TRUE;
}

// What --content keeps while the library searches: the side-file paths of
// the folders met, and the hits in recognised text of each file found.
struct ContentSearch {
  COcrPathCache paths;
  std::map<std::string, std::vector<qd::ocr::OcrHit>> hits;  // by the library's path
};
ContentSearch* g_pContent = nullptr;

// Host test B: the bytes of a text file, or the recognised text of an
// image or PDF file (its side file, as qdhost ocr wrote it).
BOOL ContentTest(CString& strPath, CString& strText, BOOL bMatchCase) {
  if (ContentHolds(strPath.str(), strText.str(), bMatchCase != FALSE)) return TRUE;
  qd::ocr::FileKind eKind;
  if (g_pContent == nullptr || !IsRecognisable(strPath.str(), eKind)) return FALSE;
  const std::string strOcr = g_pContent->paths.OcrPathOf(strPath.str());
  qd::ocr::OcrDocument doc;
  if (strOcr.empty() || !ReadOcrText(strOcr, strPath.str(), doc)) return FALSE;
  std::vector<qd::ocr::OcrHit> hits = qd::ocr::FindInOcr(doc, strText.str(), bMatchCase != FALSE);
  if (hits.empty()) return FALSE;
  g_pContent->hits[strPath.str()] = std::move(hits);
  return TRUE;
}

// A file found by search --content --json: its path and its hits in
// recognised text (none for a text file or a match by name or value).
void ContentEntry(JsonWriter& json, const std::string& strWinPath, const ContentSearch& content) {
  json.BeginObject();
  json.Key("path");
  json.String(HostPathOf(strWinPath));
  json.Key("hits");
  json.BeginArray();
  if (auto it = content.hits.find(strWinPath); it != content.hits.end())
    for (const qd::ocr::OcrHit& hit : it->second) {
      json.BeginObject();
      json.Key("page");
      json.Number(hit.nPage);
      json.Key("words");
      json.BeginArray();
      for (const qd::ocr::OcrWord& w : hit.words) {
        json.BeginObject();
        json.Key("text");
        json.String(w.strText);
        json.Key("box");
        json.BeginArray();
        for (int v : {w.x0, w.y0, w.x1, w.y1}) json.Number(v);
        json.EndArray();
        json.Key("confidence");
        json.Number(w.nConfidence);
        json.EndObject();
      }
      json.EndArray();
      json.EndObject();
    }
  json.EndArray();
  json.EndObject();
}

// ---- backup-search: the marks part of an entry --------------------------------------

// The marks at the start of `rest` followed by "&&": their length, or npos.
size_t MarksLength(const std::string& rest, std::vector<std::string>& labels) {
  labels.clear();
  size_t i = 0;
  while (rest.compare(i, 2, "$$") == 0) {
    const size_t nEnd = rest.find("$$", i + 2);
    if (nEnd == std::string::npos) return std::string::npos;
    labels.push_back(rest.substr(i + 2, nEnd - i - 2));
    i = nEnd + 2;
  }
  return rest.compare(i, 2, "&&") == 0 ? i : std::string::npos;
}

}  // namespace

// ---- Pieces ----------------------------------------------------------------------------

bool ParseSearchDate(const std::string& typed, std::string& out) {
  if (typed.size() != 10) return false;
  const char sep = typed[4];
  if ((sep != '/' && sep != '-') || typed[7] != sep) return false;
  for (size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u})
    if (typed[i] < '0' || typed[i] > '9') return false;
  const int nYear = std::stoi(typed.substr(0, 4)), nMonth = std::stoi(typed.substr(5, 2)),
            nDay = std::stoi(typed.substr(8, 2));
  if (nMonth < 1 || nMonth > 12 || nDay < 1) return false;
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool bLeap = (nYear % 4 == 0 && nYear % 100 != 0) || nYear % 400 == 0;
  if (nDay > kDays[nMonth - 1] + (nMonth == 2 && bLeap ? 1 : 0)) return false;
  out = typed.substr(0, 4) + "/" + typed.substr(5, 2) + "/" + typed.substr(8, 2);
  return true;
}

bool SplitBackupEntry(const std::string& entry, BackupEntry& out) {
  if (entry.size() < 5 || entry.back() != ')') return false;
  const std::string body = entry.substr(0, entry.size() - 1);
  for (size_t nAt = body.find(" ("); nAt != std::string::npos; nAt = body.find(" (", nAt + 1)) {
    const std::string rest = body.substr(nAt + 2);
    std::vector<std::string> labels;
    const size_t nMarks = MarksLength(rest, labels);
    if (nMarks == std::string::npos) continue;
    out.strPath = body.substr(0, nAt);
    out.strMarks = rest.substr(0, nMarks);
    out.labels = labels;
    out.strNames = rest.substr(nMarks + 2);
    out.sets.clear();
    for (size_t nStart = 0; !out.strNames.empty();) {
      const size_t nBar = out.strNames.find(" | ", nStart);
      out.sets.push_back(out.strNames.substr(nStart, nBar == std::string::npos ? std::string::npos : nBar - nStart));
      if (nBar == std::string::npos) break;
      nStart = nBar + 3;
    }
    return !out.strPath.empty();
  }
  return false;
}

bool IsTextFormat(const std::string& fileName) {
  switch (ExtToFormat(_GetFileExtName(fileName.c_str()))) {
    case QDFMT_TXT:
    case QDFMT_CSV:
    case QDFMT_HTML:
    case QDFMT_MHT:
    case QDFMT_RTF:
    case QDFMT_EML:
    case QDFMT_SVG:
      return true;
    default:
      return false;
  }
}

bool ContentHolds(const std::string& winPath, const std::string& text, bool bMatchCase) {
  if (!IsTextFormat(winPath)) return false;
  const std::string hostPath = HostPathOf(winPath);
  // Only a regular file: opening a FIFO of a text name would wait for a
  // writer that never comes, and a device has no end.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(hostPath, ec)) return false;
  std::ifstream in(hostPath, std::ios::binary);
  if (!in) return false;
  std::string bytes(std::istreambuf_iterator<char>(in), {});
  if ((std::streamsize)bytes.size() > kContentLimit) bytes.resize((size_t)kContentLimit);
  if (bMatchCase) return bytes.find(text) != std::string::npos;
  return qd::FoldCase(bytes).find(qd::FoldCase(text)) != std::string::npos;
}

// ---- The commands ------------------------------------------------------------------------

int RunSearch(const Invocation& inv) {
  DWORD dwFlags = FieldsOf(inv, true);
  std::string from, to;
  if (int rc = DatesOf(inv, dwFlags, from, to); rc != kExitOk) return rc;
  const std::string root = AbsoluteHostPath(inv.args.at(0));
  std::string rootWin, error;
  if (!DirectoryToWindowsPath(root, rootWin, error)) {
    Fail(error);
    return kExitFailure;
  }
  CHostSession session;
  if (!session.IsReady()) {
    Fail(session.Error());
    return kExitFailure;
  }

  ProgressStyle style;
  SearchProgress progress;
  progress.bEnabled = ProgressWanted(stderr, inv.Has("quiet"), style);
  g_pProgress = &progress;
  g_searchInterrupted = 0;
  struct sigaction sa {}, saIntBefore{}, saTermBefore{};
  sa.sa_handler = OnSearchSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, &saIntBefore);
  sigaction(SIGTERM, &sa, &saTermBefore);

  // Released before the session ends: it holds folders of the library.
  ContentSearch content;
  g_pContent = &content;
  CString strRoot(rootWin.c_str()), strText(inv.args.size() > 1 ? inv.args[1].c_str() : "");
  CString strFrom(from.c_str()), strTo(to.c_str());
  CStringList result;
  BOOL bDone = FALSE;
  int rc = kExitOk;
  try {
    bDone = QDDB_SearchEx(strRoot, &result, dwFlags, strText, 0, inv.Has("case") ? TRUE : FALSE, strFrom, strTo,
                          &ContinueSearch, NULL, NULL, &ContentTest, NULL);
  } catch (CException* e) {
    Fail(root + ": " + Describe(e));
    rc = kExitFailure;
  }
  sigaction(SIGINT, &saIntBefore, nullptr);
  sigaction(SIGTERM, &saTermBefore, nullptr);
  g_pProgress = nullptr;
  g_pContent = nullptr;
  if (progress.bEnabled) std::fprintf(stderr, "\r\x1b[2K");
  if (rc != kExitOk) return rc;
  if (!bDone) {
    Fail(g_searchInterrupted ? "interrupted" : root + ": the search did not run");
    return kExitFailure;
  }

  if (inv.Has("json")) {
    JsonWriter json;
    json.BeginArray();
    for (POSITION pos = result.GetHeadPosition(); pos != NULL;) {
      const std::string strPath = result.GetNext(pos).str();
      if (inv.Has("content"))
        ContentEntry(json, strPath, content);
      else
        json.String(HostPathOf(strPath));
    }
    json.EndArray();
    std::fputs(json.Text().c_str(), stdout);
  } else {
    for (POSITION pos = result.GetHeadPosition(); pos != NULL;)
      std::printf("%s\n", HostPathOf(result.GetNext(pos).str()).c_str());
  }
  if (!Flush()) return kExitFailure;
  if (!inv.Has("quiet")) {
    const long lFound = (long)result.GetCount();
    std::fprintf(stderr, "qdhost: %ld %s found in %ld %s\n", lFound, lFound == 1 ? "file" : "files", progress.lFolders,
                 progress.lFolders == 1 ? "folder" : "folders");
  }
  return kExitOk;
}

int RunBackupSearch(const Invocation& inv) {
  DWORD dwFlags = FieldsOf(inv, false);
  std::string from, to;
  if (int rc = DatesOf(inv, dwFlags, from, to); rc != kExitOk) return rc;
  CHostSession session;
  if (!session.IsReady()) {
    Fail(session.Error());
    return kExitFailure;
  }
  CString strText(inv.args.at(0).c_str()), strFrom(from.c_str()), strTo(to.c_str());
  CStringList result;
  try {
    QDDB_BackUpSearch(&result, dwFlags, strText, inv.Has("label") ? TRUE : FALSE, strFrom, strTo);
  } catch (CException* e) {
    Fail("the default catalogue: " + Describe(e));
    return kExitFailure;
  }
  if (inv.Has("json")) {
    JsonWriter json;
    json.BeginArray();
    for (POSITION pos = result.GetHeadPosition(); pos != NULL;) {
      const std::string entry = result.GetNext(pos).str();
      BackupEntry parts;
      json.BeginObject();
      if (SplitBackupEntry(entry, parts)) {
        json.Key("path");
        json.String(parts.strPath);
        json.Key("host_path");
        json.String(HostPathOf(parts.strPath));
        json.Key("marks");
        json.String(parts.strMarks);
        json.Key("labels");
        json.BeginArray();
        for (const std::string& label : parts.labels) json.String(label);
        json.EndArray();
        json.Key("sets");
        json.BeginArray();
        for (const std::string& set : parts.sets) json.String(set);
        json.EndArray();
      } else {
        json.Key("entry");
        json.String(entry);
      }
      json.EndObject();
    }
    json.EndArray();
    std::fputs(json.Text().c_str(), stdout);
  } else {
    for (POSITION pos = result.GetHeadPosition(); pos != NULL;) std::printf("%s\n", result.GetNext(pos).GetString());
  }
  return Flush() ? kExitOk : kExitFailure;
}

int RunProps(const Invocation& inv) {
  const std::string file = AbsoluteHostPath(inv.args.at(0));
  std::string fileWin, error;
  if (!FileToWindowsPath(file, fileWin, error)) {
    Fail(error);
    return kExitFailure;
  }
  CHostSession session;
  if (!session.IsReady()) {
    Fail(session.Error());
    return kExitFailure;
  }
  CString strFile(fileWin.c_str());
  const CString strDir = _GetPathName(strFile), strName = _GetNoPathName(strFile);
  static const struct {
    const char* pszOption;
    long lKeyword;
  } kValues[] = {{"key", 1}, {"author", 2}, {"memo", 3}};

  try {
    if (inv.Has("key") || inv.Has("author") || inv.Has("memo")) {
      CString strFolder = strDir;
      CItemFolder* pFolder = NULL;
      if (!QDDB_CreateFolder(strFolder, pFolder, TRUE, TRUE) || pFolder == NULL) {
        Fail(file + ": no catalogue could be opened for its folder");
        return kExitFailure;
      }
      CItemFile* pItem = pFolder->GetItemFile(strName, FALSE);
      if (pItem == NULL) {
        QDDB_FreeFolder(pFolder);
        Fail(file + ": not catalogued (the catalogue keeps files of the supported formats only)");
        return kExitFailure;
      }
      bool bSaved = true;
      try {
        for (const auto& v : kValues) {
          if (!inv.Has(v.pszOption)) continue;
          if (CPropertyInfo* pInfo = pItem->GetPropertyInfo(v.lKeyword))
            pInfo->SetProperData(inv.Value(v.pszOption).c_str());
          else
            bSaved = false;
        }
        pItem->UpdateProperty(FALSE);
        // A value whose save failed keeps its changed flag.
        for (const auto& v : kValues) {
          if (!inv.Has(v.pszOption)) continue;
          CPropertyInfo* pInfo = pItem->GetPropertyInfo(v.lKeyword);
          if (pInfo == NULL || pInfo->IsModify()) bSaved = false;
        }
      } catch (...) {
        QDDB_FreeFolder(pFolder);
        throw;
      }
      QDDB_FreeFolder(pFolder);
      if (!bSaved) {
        const CString strCatalogue = _GetDBPath(strDir) + "\\QD70.mdb";
        Fail(file + ": the values were not saved: " + HostPathOf(strCatalogue.str()) +
             (_IsPathWriteable(_GetDBPath(strDir)) ? " refused them" : " is read-only"));
        return kExitFailure;
      }
    }
    CString strKey, strAuthor, strMemo;
    if (!QDDB_GetKeyAuthorMemo(strFile, strKey, strAuthor, strMemo)) {
      Fail(file + ": no catalogue could be opened for its folder");
      return kExitFailure;
    }
    if (inv.Has("json")) {
      JsonWriter json;
      json.BeginObject();
      json.Key("file");
      json.String(file);
      json.Key("key");
      json.String(strKey.str());
      json.Key("author");
      json.String(strAuthor.str());
      json.Key("memo");
      json.String(strMemo.str());
      json.EndObject();
      std::fputs(json.Text().c_str(), stdout);
    } else {
      std::printf("key: %s\nauthor: %s\nmemo: %s\n", strKey.GetString(), strAuthor.GetString(), strMemo.GetString());
    }
  } catch (CException* e) {
    Fail(file + ": " + Describe(e));
    return kExitFailure;
  }
  return Flush() ? kExitOk : kExitFailure;
}

}  // namespace qdhost
