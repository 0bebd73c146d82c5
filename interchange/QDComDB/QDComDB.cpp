// QDComDB.so: the prompt of the import and the file form of the common
// form (see QDComDB.h). Divided as: the prompt dialog; the text helpers
// (UTF-8 check, base64); writing the form; reading it.
#include "interchange/QDComDB/QDComDB.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "interchange/CommonForm.h"
#include "platform/mfc/Exception.h"
#include "platform/mfc/File.h"
#include "platform/ui/Dialog.h"
#include "platform/win32/Files.h"

#define QDCOMDB_API extern "C" __attribute__((visibility("default")))

using nlohmann::json;

namespace {

// ---- The prompt ---------------------------------------------------------------

class CPromptDlg : public CDialog {
 public:
  explicit CPromptDlg(const CString& strFolder) : CDialog(qdcomdb::kPromptDialogID), m_strFolder(strFolder) {}

 protected:
  BOOL OnInitDialog() override {
    SetWindowText("Import of catalogue data");
    SetDlgItemText(qdcomdb::kIdFolderText, m_strFolder);
    return TRUE;
  }
  void OnClicked(UINT nID) override {
    if (nID == IDYES || nID == IDNO) EndDialog((int)nID);
  }

 private:
  CString m_strFolder;
};

void RegisterPromptTemplate() {
  static const bool s_bDone = [] {
    QDDialogTemplate t;
    t.nIDTemplate = qdcomdb::kPromptDialogID;
    t.strCaption = "Import of catalogue data";
    t.cx = 300;
    t.cy = 110;
    t.controls = {
        {0x6A04, QDControlKind::Static, "The catalogue already holds data of this folder. Replace it?", WS_VISIBLE,
         10, 10, 280, 12},
        {qdcomdb::kIdFolderText, QDControlKind::Static, "", WS_VISIBLE, 10, 26, 280, 24},
        {qdcomdb::kIdSameForFollowing, QDControlKind::CheckBox, "the same for the following folders", WS_VISIBLE,
         10, 56, 280, 12},
        {IDYES, QDControlKind::Button, "Yes", WS_VISIBLE, 150, 80, 60, 16},
        {IDNO, QDControlKind::Button, "No", WS_VISIBLE, 220, 80, 60, 16},
    };
    RegisterDialogTemplate(t);
    return true;
  }();
  (void)s_bDone;
}

// ---- Classes ------------------------------------------------------------------
//
// The module reaches the record classes only through the class library's
// registry (by name) and their layout: it is loaded into a process that
// holds the library, and linking the library again would load a second
// copy with classes of its own.

bool IsA(CObject* pObject, const char* pszClass) {
  const CRuntimeClass* pClass = CRuntimeClass::FromName(pszClass);
  return pObject != NULL && pClass != NULL && pObject->IsKindOf(pClass);
}

// ---- Text -----------------------------------------------------------------------

bool IsUtf8(const std::string& s) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    const unsigned char c = (unsigned char)s[i];
    size_t len = 0;
    uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4, cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      const unsigned char cc = (unsigned char)s[i + k];
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string ToBase64(const std::string& in) {
  std::string out;
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    const uint32_t v = ((unsigned char)in[i] << 16) | ((unsigned char)in[i + 1] << 8) | (unsigned char)in[i + 2];
    out += kBase64[v >> 18];
    out += kBase64[(v >> 12) & 63];
    out += kBase64[(v >> 6) & 63];
    out += kBase64[v & 63];
  }
  if (i < in.size()) {
    uint32_t v = (unsigned char)in[i] << 16;
    if (i + 1 < in.size()) v |= (unsigned char)in[i + 1] << 8;
    out += kBase64[v >> 18];
    out += kBase64[(v >> 12) & 63];
    out += i + 1 < in.size() ? kBase64[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// False for anything but canonical padded base64.
bool FromBase64(const std::string& in, std::string& out) {
  out.clear();
  if (in.size() % 4 != 0) return false;
  auto value = [](char c) -> int {
    const char* p = c ? std::strchr(kBase64, c) : nullptr;
    return p ? (int)(p - kBase64) : -1;
  };
  for (size_t i = 0; i < in.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = in[i + k];
      if (c == '=' && i + 4 == in.size() && k >= 2) {
        v[k] = 0;
        ++pad;
        continue;
      }
      if (pad != 0) return false;
      v[k] = value(c);
      if (v[k] < 0) return false;
    }
    const uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out += (char)(n >> 16);
    if (pad < 2) out += (char)((n >> 8) & 0xFF);
    if (pad < 1) out += (char)(n & 0xFF);
  }
  return true;
}

json TextValue(const CString& str) {
  const std::string s = str.str();
  if (IsUtf8(s)) return s;
  return json{{"bytes", ToBase64(s)}};
}

// ---- Writing ----------------------------------------------------------------------

json RecordValue(CObject* pObject);

json MapValue(CMapStringToOb* pMap) {
  if (pMap == NULL) return nullptr;
  json entries = json::array();
  POSITION pos = pMap->GetStartPosition();
  while (pos != NULL) {
    CString strKey;
    CObject* pValue = NULL;
    pMap->GetNextAssoc(pos, strKey, pValue);
    // Only records travel: a value of another class has no form.
    if (pValue == NULL || !IsA(pValue, "CItemInfo")) continue;
    entries.push_back(json{{"key", TextValue(strKey)}, {"record", RecordValue(pValue)}});
  }
  return entries;
}

json RecordValue(CObject* pObject) {
  CItemInfo* p = (CItemInfo*)pObject;
  json r;
  r["class"] = p->GetRuntimeClass()->m_lpszClassName;
  r["property2"] = TextValue(p->m_strProperty2);
  r["property3"] = TextValue(p->m_strProperty3);
  r["property1"] = TextValue(p->m_strProperty1);
  r["backup_label"] = TextValue(p->m_strBackupLabel);
  r["month"] = TextValue(p->m_strMonth);
  r["day"] = TextValue(p->m_strDay);
  r["year"] = TextValue(p->m_strYear);
  r["current_index"] = p->m_lCurrentIndex;
  if (IsA(p, "CFileInfo")) {
    CFileInfo* f = (CFileInfo*)p;
    r["reserved"] = TextValue(f->m_strReserved);
    r["path"] = TextValue(f->m_strPath);
    r["file_name"] = TextValue(f->m_strFileName);
    r["side_file"] = f->m_lSideFile;
    r["stack_index"] = f->m_lStackIndex;
    r["zoom_size"] = f->m_lZoomSize;
  } else if (IsA(p, "CFolderInfo")) {
    CFolderInfo* f = (CFolderInfo*)p;
    r["folder_count"] = f->m_lFolderCount;
    r["items"] = MapValue(f->m_pMapItems);
  } else if (IsA(p, "CStackInfo")) {
    CStackInfo* s = (CStackInfo*)p;
    r["page_count"] = s->m_lPageCount;
    r["pages"] = MapValue(s->m_pMapPages);
  }
  return r;
}

CString FormPath(const CCommonContext& context) {
  CString strDir(context.m_strDirectory);
  while (strDir.GetLength() > 3 && (strDir.Right(1) == "\\" || strDir.Right(1) == "/"))
    strDir = strDir.Left(strDir.GetLength() - 1);
  return strDir + "\\" + qdcomdb::kFormFileName;
}

}  // namespace

// ---- Reading --------------------------------------------------------------------------

namespace {

// A fault of the form at a place: its text names the place.
struct FormFault {
  std::string strPlace;
  std::string strWhat;
};

class CFormReader {
 public:
  // Throws FormFault.
  CString Text(const json& v, const std::string& place) {
    if (v.is_string()) return CString(v.get_ref<const std::string&>().c_str(), (int)v.get_ref<const std::string&>().size());
    if (v.is_object() && v.size() == 1 && v.contains("bytes") && v["bytes"].is_string()) {
      std::string bytes;
      if (!FromBase64(v["bytes"].get<std::string>(), bytes)) throw FormFault{place + "/bytes", "not base64"};
      return CString(bytes.data(), (int)bytes.size());
    }
    throw FormFault{place, "a string or {\"bytes\": base64} expected"};
  }
  LONG Number(const json& v, const std::string& place) {
    if (v.is_number_integer()) {
      if (v.is_number_unsigned()) {
        if (v.get<uint64_t>() <= (uint64_t)std::numeric_limits<LONG>::max()) return (LONG)v.get<uint64_t>();
      } else {
        const int64_t n = v.get<int64_t>();
        if (n >= std::numeric_limits<LONG>::min() && n <= std::numeric_limits<LONG>::max()) return (LONG)n;
      }
      throw FormFault{place, "a number beyond 32 bits"};
    }
    throw FormFault{place, "an integer expected"};
  }

  void Texts(const json& r, const std::string& place, std::initializer_list<std::pair<const char*, CString*>> fields) {
    for (const auto& f : fields)
      if (r.contains(f.first)) *f.second = Text(r[f.first], place + "/" + f.first);
  }
  void Numbers(const json& r, const std::string& place, std::initializer_list<std::pair<const char*, LONG*>> fields) {
    for (const auto& f : fields)
      if (r.contains(f.first)) *f.second = Number(r[f.first], place + "/" + f.first);
  }

  // A map of records; the map is the caller's on success, and deleted with
  // its records on a fault.
  CMapStringToOb* Map(const json& v, const std::string& place) {
    if (v.is_null()) return NULL;
    if (!v.is_array()) throw FormFault{place, "an array of {key, record} expected"};
    // Owns the map and its records while it fills; released on success.
    struct MapGuard {
      CMapStringToOb* pMap = new CMapStringToOb;
      ~MapGuard() {
        if (pMap == NULL) return;
        for (POSITION pos = pMap->GetStartPosition(); pos != NULL;) {
          CString strKey;
          CObject* pValue = NULL;
          pMap->GetNextAssoc(pos, strKey, pValue);
          delete pValue;
        }
        delete pMap;
      }
    } guard;
    for (size_t i = 0; i < v.size(); ++i) {
      const std::string at = place + "/" + std::to_string(i);
      const json& e = v[i];
      if (!e.is_object() || !e.contains("key") || !e.contains("record"))
        throw FormFault{at, "an object with key and record expected"};
      const CString strKey = Text(e["key"], at + "/key");
      CObject* pRecord = Record(e["record"], at + "/record");
      CObject* pEarlier = NULL;
      if (guard.pMap->Lookup(strKey, pEarlier)) delete pEarlier;
      guard.pMap->SetAt(strKey, pRecord);
    }
    CMapStringToOb* pMap = guard.pMap;
    guard.pMap = NULL;
    return pMap;
  }

  CObject* Record(const json& r, const std::string& place) {
    if (!r.is_object()) throw FormFault{place, "a record object expected"};
    if (!r.contains("class") || !r["class"].is_string()) throw FormFault{place + "/class", "a class name expected"};
    const std::string strClass = r["class"].get<std::string>();
    CRuntimeClass* pClass = CRuntimeClass::FromName(strClass.c_str());
    const CRuntimeClass* pBase = CRuntimeClass::FromName("CItemInfo");
    if (pClass == NULL || pBase == NULL || !pClass->IsDerivedFrom(pBase))
      throw FormFault{place + "/class", "not a record class: " + strClass};
    std::unique_ptr<CObject> pObject(pClass->CreateObject());
    if (!pObject) throw FormFault{place + "/class", "cannot be made: " + strClass};
    CItemInfo* p = (CItemInfo*)pObject.get();
    Texts(r, place,
          {{"property2", &p->m_strProperty2}, {"property3", &p->m_strProperty3}, {"property1", &p->m_strProperty1},
           {"backup_label", &p->m_strBackupLabel}, {"month", &p->m_strMonth}, {"day", &p->m_strDay},
           {"year", &p->m_strYear}});
    Numbers(r, place, {{"current_index", &p->m_lCurrentIndex}});
    if (IsA(p, "CFileInfo")) {
      CFileInfo* f = static_cast<CFileInfo*>(p);
      Texts(r, place, {{"reserved", &f->m_strReserved}, {"path", &f->m_strPath}, {"file_name", &f->m_strFileName}});
      Numbers(r, place,
              {{"side_file", &f->m_lSideFile}, {"stack_index", &f->m_lStackIndex}, {"zoom_size", &f->m_lZoomSize}});
    } else if (IsA(p, "CFolderInfo")) {
      CFolderInfo* f = static_cast<CFolderInfo*>(p);
      Numbers(r, place, {{"folder_count", &f->m_lFolderCount}});
      if (r.contains("items")) f->m_pMapItems = Map(r["items"], place + "/items");
    } else if (IsA(p, "CStackInfo")) {
      CStackInfo* s = static_cast<CStackInfo*>(p);
      Numbers(r, place, {{"page_count", &s->m_lPageCount}});
      if (r.contains("pages")) s->m_pMapPages = Map(r["pages"], place + "/pages");
    }
    return pObject.release();
  }
};

// The deepest nesting of arrays and objects in the text, strings passed
// over; counted before parsing so that no hostile form can take the
// parser's or the destructor's stack.
int NestingDepth(const std::string& text) {
  int depth = 0, deepest = 0;
  bool bInString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (bInString) {
      if (c == '\\') ++i;
      else if (c == '"') bInString = false;
      continue;
    }
    if (c == '"') bInString = true;
    else if (c == '[' || c == '{') deepest = std::max(deepest, ++depth);
    else if (c == ']' || c == '}') --depth;
  }
  return deepest;
}

}  // namespace

// ---- Entry points -------------------------------------------------------------------------

QDCOMDB_API int ShowPromptDlg(CString& strFolder, LONG& lAskAgain) {
  RegisterPromptTemplate();
  try {
    CPromptDlg dlg(strFolder);
    const INT_PTR nResult = dlg.DoModal();
    if (nResult != IDYES && nResult != IDNO) return 0;
    if (dlg.IsDlgButtonChecked(qdcomdb::kIdSameForFollowing) == BST_CHECKED) lAskAgain = 0;
    return nResult == IDYES ? 1 : 0;
  } catch (CException* e) {
    e->Delete();
  } catch (...) {
  }
  return 0;
}

QDCOMDB_API int QDComDB_WriteForm(CCommonContext& context, CString& strError) {
  const CString strFile = FormPath(context);
  json form;
  form["format"] = "QDDB common form";
  form["version"] = 1;
  form["side_file_counter"] = context.m_lSideFileCounter;
  form["folders"] = MapValue(&context.m_mapFolder);
  const std::string text = form.dump(1);
  const CString strTemp = strFile + ".writing";
  try {
    CFile file(strTemp, CFile::modeCreate | CFile::modeWrite);
    file.Write(text.data(), (UINT)text.size());
    file.Flush();
    file.Close();
  } catch (CException* e) {
    TCHAR szCause[512] = "";
    e->GetErrorMessage(szCause, sizeof(szCause));
    e->Delete();
    DeleteFile(strTemp);
    strError.Format("%s: cannot be written: %s", (LPCTSTR)strFile, szCause);
    return 0;
  }
  if (!MoveFileEx(strTemp, strFile, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    strError.Format("%s: cannot be put in place (error %u)", (LPCTSTR)strFile, (unsigned)GetLastError());
    DeleteFile(strTemp);
    return 0;
  }
  return 1;
}

QDCOMDB_API int QDComDB_ReadForm(CCommonContext& context, CString& strError) {
  const CString strFile = FormPath(context);
  std::string text;
  try {
    CFile file(strFile, CFile::modeRead);
    const ULONGLONG nLength = file.GetLength();
    if (nLength > qdcomdb::kMaxFormBytes) {
      strError.Format("%s: larger than %llu MiB, not read", (LPCTSTR)strFile, qdcomdb::kMaxFormBytes >> 20);
      return 0;
    }
    text.resize((size_t)nLength);
    size_t nDone = 0;
    while (nDone < text.size()) {
      const UINT n = file.Read(&text[nDone], (UINT)std::min<size_t>(text.size() - nDone, 1u << 26));
      if (n == 0) break;
      nDone += n;
    }
    text.resize(nDone);
  } catch (CException* e) {
    TCHAR szCause[512] = "";
    e->GetErrorMessage(szCause, sizeof(szCause));
    e->Delete();
    strError.Format("%s: cannot be read: %s", (LPCTSTR)strFile, szCause);
    return 0;
  }
  if (NestingDepth(text) > qdcomdb::kMaxFormDepth) {
    strError.Format("%s: nested deeper than %d levels", (LPCTSTR)strFile, qdcomdb::kMaxFormDepth);
    return 0;
  }
  json form = json::parse(text, nullptr, false);
  if (form.is_discarded()) {
    strError.Format("%s: not JSON", (LPCTSTR)strFile);
    return 0;
  }
  CFormReader reader;
  CMapStringToOb* pFolders = NULL;
  LONG lCounter = 0;
  try {
    if (!form.is_object()) throw FormFault{"", "an object expected"};
    if (!form.contains("folders")) throw FormFault{"/folders", "missing"};
    if (form.contains("side_file_counter")) lCounter = reader.Number(form["side_file_counter"], "/side_file_counter");
    pFolders = reader.Map(form["folders"], "/folders");
  } catch (const FormFault& fault) {
    strError.Format("%s: %s: %s", (LPCTSTR)strFile, fault.strPlace.empty() ? "/" : fault.strPlace.c_str(),
                    fault.strWhat.c_str());
    return 0;
  }
  context.m_lSideFileCounter = lCounter;
  if (pFolders != NULL) {
    POSITION pos = pFolders->GetStartPosition();
    while (pos != NULL) {
      CString strKey;
      CObject* pValue = NULL;
      pFolders->GetNextAssoc(pos, strKey, pValue);
      CObject* pEarlier = NULL;
      if (context.m_mapFolder.Lookup(strKey, pEarlier) && pEarlier != pValue) delete pEarlier;
      context.m_mapFolder.SetAt(strKey, pValue);
    }
    delete pFolders;
  }
  return 1;
}
