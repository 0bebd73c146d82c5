// QDComDB.so: the prompt of the import and the file form of the common
// form (see QDComDB.h). Divided as: the prompt dialog; the text helpers
// (UTF-8 check, base64); writing the form; reading it.
#include "interchange/QDComDB/QDComDB.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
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

// The classes of the records, found by name once per form.
struct RecordClasses {
  const CRuntimeClass* pItem = CRuntimeClass::FromName("CItemInfo");
  const CRuntimeClass* pFile = CRuntimeClass::FromName("CFileInfo");
  const CRuntimeClass* pFolder = CRuntimeClass::FromName("CFolderInfo");
  const CRuntimeClass* pStack = CRuntimeClass::FromName("CStackInfo");
  static bool Is(const CObject* pObject, const CRuntimeClass* pClass) {
    return pObject != NULL && pClass != NULL && pObject->IsKindOf(pClass);
  }
};


// ---- Text -----------------------------------------------------------------------

bool IsUtf8(const std::string& s) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n && (unsigned char)s[i] < 0x80) ++i;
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

// ---- Writing ----------------------------------------------------------------------
//
// The form is written straight into one text, record by record, one map
// entry to a line: building the whole document as a tree first cost more
// than all the rest of the export's form.

class CFormWriter {
 public:
  explicit CFormWriter(std::string& text) : m_text(text) {}

  void Form(CCommonContext& context) {
    m_text += "{\"format\":\"QDDB common form\",\"version\":1,\"side_file_counter\":";
    Number(context.m_lSideFileCounter);
    m_text += ",\"folders\":";
    Map(&context.m_mapFolder);
    m_text += "}\n";
  }

 private:
  void Number(long lValue) {
    char sz[24];
    const auto result = std::to_chars(sz, sz + sizeof(sz), lValue);
    m_text.append(sz, (size_t)(result.ptr - sz));
  }

  // A JSON string of UTF-8 bytes, escaped as JSON requires; the runs that
  // need no escape are copied whole.
  void Quoted(const char* psz, size_t n) {
    static const char kHex[] = "0123456789abcdef";
    m_text += '"';
    size_t nRun = 0;
    for (size_t i = 0; i < n; ++i) {
      const unsigned char c = (unsigned char)psz[i];
      if (c >= 0x20 && c != '"' && c != '\\') continue;
      m_text.append(psz + nRun, i - nRun);
      nRun = i + 1;
      switch (c) {
        case '"': m_text += "\\\""; break;
        case '\\': m_text += "\\\\"; break;
        case '\b': m_text += "\\b"; break;
        case '\f': m_text += "\\f"; break;
        case '\n': m_text += "\\n"; break;
        case '\r': m_text += "\\r"; break;
        case '\t': m_text += "\\t"; break;
        default:
          m_text += "\\u00";
          m_text += kHex[c >> 4];
          m_text += kHex[c & 15];
      }
    }
    m_text.append(psz + nRun, n - nRun);
    m_text += '"';
  }

  // A text as a JSON string, or {"bytes": base64} when it is no UTF-8.
  void Text(const CString& str) {
    const std::string& s = str.str();
    if (IsUtf8(s)) {
      Quoted(s.data(), s.size());
      return;
    }
    m_text += "{\"bytes\":";
    const std::string b = ToBase64(s);
    Quoted(b.data(), b.size());
    m_text += '}';
  }

  void TextField(const char* pszName, const CString& str) {
    Field(pszName);
    Text(str);
  }
  void NumberField(const char* pszName, long lValue) {
    Field(pszName);
    Number(lValue);
  }
  void Field(const char* pszName) {
    m_text += ",\"";
    m_text += pszName;
    m_text += "\":";
  }

  // null for no map, else an array of {key, record}, one to a line; only
  // records travel: a value of another class has no form.
  void Map(CMapStringToOb* pMap) {
    if (pMap == NULL) {
      m_text += "null";
      return;
    }
    m_text += '[';
    bool bFirst = true;
    POSITION pos = pMap->GetStartPosition();
    while (pos != NULL) {
      CString strKey;
      CObject* pValue = NULL;
      pMap->GetNextAssoc(pos, strKey, pValue);
      if (!RecordClasses::Is(pValue, m_classes.pItem)) continue;
      m_text += bFirst ? "\n{\"key\":" : ",\n{\"key\":";
      bFirst = false;
      Text(strKey);
      m_text += ",\"record\":";
      Record((CItemInfo*)pValue);
      m_text += '}';
    }
    m_text += bFirst ? "]" : "\n]";
  }

  void Record(CItemInfo* p) {
    m_text += "{\"class\":";
    const char* pszClass = p->GetRuntimeClass()->m_lpszClassName;
    Quoted(pszClass, std::strlen(pszClass));
    TextField("property2", p->m_strProperty2);
    TextField("property3", p->m_strProperty3);
    TextField("property1", p->m_strProperty1);
    TextField("backup_label", p->m_strBackupLabel);
    TextField("month", p->m_strMonth);
    TextField("day", p->m_strDay);
    TextField("year", p->m_strYear);
    NumberField("current_index", p->m_lCurrentIndex);
    if (RecordClasses::Is(p, m_classes.pFile)) {
      CFileInfo* f = (CFileInfo*)p;
      TextField("reserved", f->m_strReserved);
      TextField("path", f->m_strPath);
      TextField("file_name", f->m_strFileName);
      NumberField("side_file", f->m_lSideFile);
      NumberField("stack_index", f->m_lStackIndex);
      NumberField("zoom_size", f->m_lZoomSize);
    } else if (RecordClasses::Is(p, m_classes.pFolder)) {
      CFolderInfo* f = (CFolderInfo*)p;
      NumberField("folder_count", f->m_lFolderCount);
      Field("items");
      Map(f->m_pMapItems);
    } else if (RecordClasses::Is(p, m_classes.pStack)) {
      CStackInfo* st = (CStackInfo*)p;
      NumberField("page_count", st->m_lPageCount);
      Field("pages");
      Map(st->m_pMapPages);
    }
    m_text += '}';
  }

  std::string& m_text;
  RecordClasses m_classes;
};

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

// Where in the form a value stands, as a chain up to the root; turned into
// its text ("/folders/2/record/zoom_size") only for a fault, so that a
// sound form builds no place texts at all.
struct Place {
  const Place* pParent;
  const char* pszName;  // the member's name; NULL for an array element
  size_t nIndex;        // the element's index
  std::string Path() const {
    std::string path = pParent != NULL ? pParent->Path() : std::string();
    return path + "/" + (pszName != NULL ? std::string(pszName) : std::to_string(nIndex));
  }
};

// Deletes a map of records with its records.
void DeleteRecordMap(CMapStringToOb* pMap) {
  if (pMap == NULL) return;
  for (POSITION pos = pMap->GetStartPosition(); pos != NULL;) {
    CString strKey;
    CObject* pValue = NULL;
    pMap->GetNextAssoc(pos, strKey, pValue);
    delete pValue;
  }
  delete pMap;
}

// A value of a record member, or of a map entry's key, as it was read: its
// meaning (text, number) depends on the record's class, which may come
// after it.
struct Scalar {
  enum Kind { kNone, kString, kSigned, kUnsigned, kOther, kBytesObject };
  explicit Scalar(Kind k = kNone) : nKind(k) {}
  Kind nKind;
  std::string strText;  // kString; kBytesObject: the "bytes" member's text
  int64_t nSigned = 0;
  uint64_t nUnsigned = 0;
};

// Throws FormFault.
CString TextOf(const Scalar& v, const Place& place) {
  if (v.nKind == Scalar::kString) return CString(v.strText.c_str(), (int)v.strText.size());
  if (v.nKind == Scalar::kBytesObject) {
    std::string bytes;
    if (!FromBase64(v.strText, bytes)) throw FormFault{Place{&place, "bytes", 0}.Path(), "not base64"};
    return CString(bytes.data(), (int)bytes.size());
  }
  throw FormFault{place.Path(), "a string or {\"bytes\": base64} expected"};
}

LONG NumberOf(const Scalar& v, const Place& place) {
  if (v.nKind == Scalar::kUnsigned) {
    if (v.nUnsigned <= (uint64_t)std::numeric_limits<LONG>::max()) return (LONG)v.nUnsigned;
    throw FormFault{place.Path(), "a number beyond 32 bits"};
  }
  if (v.nKind == Scalar::kSigned) {
    if (v.nSigned >= std::numeric_limits<LONG>::min() && v.nSigned <= std::numeric_limits<LONG>::max())
      return (LONG)v.nSigned;
    throw FormFault{place.Path(), "a number beyond 32 bits"};
  }
  throw FormFault{place.Path(), "an integer expected"};
}

// The form read as it is parsed, record by record, without a document tree
// in between (the tree of a large form cost more than the records made from
// it). Every value is checked as the tree walk would check it: a record's
// members once its class is known, a member its class does not have not at
// all, and a fault names its place. The records belong to the reader until
// TakeFolders; a fault (thrown as FormFault out of the parse) leaves them
// to the reader's destructor.
class CFormSax : public nlohmann::json_sax<json> {
 public:
  ~CFormSax() override {
    while (!m_frames.empty()) m_frames.pop_back();
    DeleteRecordMap(m_pFolders);
  }

  // After a successful parse: the folder map (NULL for "folders": null),
  // the caller's.
  CMapStringToOb* TakeFolders() {
    CMapStringToOb* p = m_pFolders;
    m_pFolders = NULL;
    return p;
  }
  LONG Counter() const { return m_lCounter; }

  bool null() override { return Value(Scalar(Scalar::kOther), true); }
  bool boolean(bool) override { return Value(Scalar(Scalar::kOther), false); }
  bool number_integer(number_integer_t n) override {
    Scalar v(Scalar::kSigned);
    v.nSigned = n;
    return Value(v, false);
  }
  bool number_unsigned(number_unsigned_t n) override {
    Scalar v(Scalar::kUnsigned);
    v.nUnsigned = n;
    return Value(v, false);
  }
  bool number_float(number_float_t, const string_t&) override { return Value(Scalar(Scalar::kOther), false); }
  bool string(string_t& str) override {
    Scalar v(Scalar::kString);
    v.strText = std::move(str);
    return Value(v, false);
  }
  bool binary(binary_t&) override { return Value(Scalar(Scalar::kOther), false); }
  bool key(string_t& str) override {
    Frame& top = m_frames.back();
    top.nSlot = SlotOf(top.nKind, str);
    top.strKey = std::move(str);
    return true;
  }
  bool start_object(std::size_t) override { return Start(true); }
  bool end_object() override { return End(); }
  bool start_array(std::size_t) override { return Start(false); }
  bool end_array() override { return End(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  enum Kind { kRoot, kMap, kEntry, kRecord, kBytes, kSkip };
  // The members each kind of object reads; any other is passed over.
  static constexpr int kOtherMember = -1;
  static constexpr int kFolders = 0, kCounter = 1;    // of the form
  static constexpr int kKey = 0, kRecordMember = 1;   // of a map entry
  enum RecordMember {
    kClass, kProperty2, kProperty3, kProperty1, kBackupLabel, kMonth, kDay, kYear, kCurrentIndex, kReserved,
    kPath, kFileName, kSideFile, kStackIndex, kZoomSize, kFolderCount, kPageCount, kItems, kPages, kRecordMembers
  };
  static constexpr const char* kRecordNames[kRecordMembers] = {
      "class",    "property2", "property3", "property1",  "backup_label", "month",       "day",
      "year",     "current_index", "reserved", "path",    "file_name",    "side_file",   "stack_index",
      "zoom_size", "folder_count", "page_count", "items", "pages"};
  static int SlotOf(Kind nKind, const std::string& name) {
    switch (nKind) {
      case kRoot:
        return name == "folders" ? kFolders : name == "side_file_counter" ? kCounter : kOtherMember;
      case kEntry:
        return name == "key" ? kKey : name == "record" ? kRecordMember : kOtherMember;
      case kRecord:
        for (int i = 0; i < kRecordMembers; ++i)
          if (name == kRecordNames[i]) return i;
        return kOtherMember;
      case kBytes:
        return name == "bytes" ? 0 : kOtherMember;
      default:
        return kOtherMember;
    }
  }
  // What a record's map member ("items", "pages") held.
  enum MapState { kNoMap, kMapRead, kMapNull, kMapBad };

  struct Frame {
    Frame(Kind k, const Place& p) : nKind(k), place(p) {}
    ~Frame() {
      DeleteRecordMap(pMap);
      delete pRecord;
      for (CMapStringToOb* p : pMaps) DeleteRecordMap(p);
    }
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    Kind nKind;
    Place place;                 // of this value
    std::string strKey;          // objects: the member being read
    int nSlot = kOtherMember;    // objects: what that member is to this kind
    size_t nNext = 0;            // kMap: the index of the next element
    CMapStringToOb* pMap = NULL; // kMap: owned, with its records
    // kEntry
    bool bHasKey = false, bHasRecord = false;
    Scalar key;
    CObject* pRecord = NULL;     // owned
    // kRecord: the members read (a later one of a name wins), and the maps
    // of "items" and "pages" (owned)
    std::array<Scalar, kRecordMembers> members;
    uint32_t nPresent = 0;       // bit per member read
    CMapStringToOb* pMaps[2] = {NULL, NULL};
    MapState nMaps[2] = {kNoMap, kNoMap};
    // kBytes: the members of {"bytes": base64}
    int nMembers = 0;
    bool bBytesText = false;
    std::string strBytes;
    // kSkip
    int nDepth = 0;

    void SetMap(int nWhich, MapState nState, CMapStringToOb* pNew) {
      DeleteRecordMap(pMaps[nWhich]);
      pMaps[nWhich] = pNew;
      nMaps[nWhich] = nState;
    }
  };

  // The place of the value the top frame reads now. Frames are kept in a
  // deque, so that the places of those below stay put.
  Place ChildPlace() {
    Frame& top = m_frames.back();
    if (top.nKind == kMap) return Place{&top.place, NULL, top.nNext};
    return Place{&top.place, top.strKey.c_str(), 0};
  }

  // A scalar value where the top frame expects one.
  bool Value(const Scalar& v, bool bNull) {
    if (m_frames.empty()) throw FormFault{"", "an object expected"};
    Frame& top = m_frames.back();
    switch (top.nKind) {
      case kRoot:
        if (top.nSlot == kFolders) {
          if (!bNull) throw FormFault{"/folders", "an array of {key, record} expected"};
          DeleteRecordMap(m_pFolders);
          m_pFolders = NULL;
          m_bHasFolders = true;
        } else if (top.nSlot == kCounter) {
          m_counter = v;
          m_bHasCounter = true;
        }
        return true;
      case kMap:
        throw FormFault{ChildPlace().Path(), "an object with key and record expected"};
      case kEntry:
        if (top.nSlot == kKey) {
          top.key = v;
          top.bHasKey = true;
        } else if (top.nSlot == kRecordMember) {
          throw FormFault{ChildPlace().Path(), "a record object expected"};
        }
        return true;
      case kRecord:
        if (top.nSlot == kItems || top.nSlot == kPages) {
          top.SetMap(top.nSlot - kItems, bNull ? kMapNull : kMapBad, NULL);
        } else if (top.nSlot != kOtherMember) {
          top.members[top.nSlot] = v;
          top.nPresent |= 1u << top.nSlot;
        }
        return true;
      case kBytes:
        ++top.nMembers;
        if (top.nSlot == 0) {
          top.bBytesText = v.nKind == Scalar::kString;
          top.strBytes = v.strText;
        }
        return true;
      case kSkip:
        return true;
    }
    return true;
  }

  bool Start(bool bObject) {
    if (m_frames.empty()) {
      if (!bObject) throw FormFault{"", "an object expected"};
      m_frames.emplace_back(kRoot, Place{NULL, "", 0});
      return true;
    }
    Frame& top = m_frames.back();
    Kind nChild = kSkip;
    switch (top.nKind) {
      case kRoot:
        if (top.nSlot == kFolders) {
          if (bObject) throw FormFault{"/folders", "an array of {key, record} expected"};
          nChild = kMap;
        } else if (top.nSlot == kCounter) {
          m_counter = Scalar(Scalar::kOther);
          m_bHasCounter = true;
        }
        break;
      case kMap:
        if (!bObject) throw FormFault{ChildPlace().Path(), "an object with key and record expected"};
        nChild = kEntry;
        break;
      case kEntry:
        if (top.nSlot == kRecordMember) {
          if (!bObject) throw FormFault{ChildPlace().Path(), "a record object expected"};
          nChild = kRecord;
        } else if (top.nSlot == kKey) {
          top.bHasKey = true;
          top.key = Scalar(Scalar::kOther);
          if (bObject) nChild = kBytes;
        }
        break;
      case kRecord:
        if (top.nSlot == kItems || top.nSlot == kPages) {
          if (!bObject) nChild = kMap;
          else top.SetMap(top.nSlot - kItems, kMapBad, NULL);
        } else if (top.nSlot != kOtherMember) {
          top.members[top.nSlot] = Scalar(Scalar::kOther);
          top.nPresent |= 1u << top.nSlot;
          if (bObject) nChild = kBytes;
        }
        break;
      case kBytes:
        ++top.nMembers;
        if (top.nSlot == 0) top.bBytesText = false;
        break;
      case kSkip:
        ++top.nDepth;
        return true;
    }
    m_frames.emplace_back(nChild, ChildPlace());
    Frame& child = m_frames.back();
    if (nChild == kMap) child.pMap = new CMapStringToOb;
    if (nChild == kSkip) child.nDepth = 1;
    return true;
  }

  bool End() {
    Frame& done = m_frames.back();
    switch (done.nKind) {
      case kSkip:
        if (--done.nDepth > 0) return true;
        m_frames.pop_back();
        return true;
      case kRoot:
        if (!m_bHasFolders) throw FormFault{"/folders", "missing"};
        if (m_bHasCounter) m_lCounter = NumberOf(m_counter, Place{NULL, "side_file_counter", 0});
        m_frames.pop_back();
        return true;
      case kMap: {
        CMapStringToOb* pMap = done.pMap;
        done.pMap = NULL;
        m_frames.pop_back();
        Frame& parent = m_frames.back();
        if (parent.nKind == kRoot) {
          DeleteRecordMap(m_pFolders);
          m_pFolders = pMap;
          m_bHasFolders = true;
        } else {
          parent.SetMap(parent.nSlot - kItems, kMapRead, pMap);
        }
        return true;
      }
      case kEntry: {
        if (!done.bHasKey || !done.bHasRecord)
          throw FormFault{done.place.Path(), "an object with key and record expected"};
        const CString strKey = TextOf(done.key, Place{&done.place, "key", 0});
        CObject* pRecord = done.pRecord;
        done.pRecord = NULL;
        m_frames.pop_back();
        Frame& map = m_frames.back();
        CObject* pEarlier = NULL;
        if (map.pMap->Lookup(strKey, pEarlier)) delete pEarlier;
        map.pMap->SetAt(strKey, pRecord);
        ++map.nNext;
        return true;
      }
      case kRecord: {
        CObject* pRecord = MakeRecord(done);
        m_frames.pop_back();
        Frame& entry = m_frames.back();
        delete entry.pRecord;
        entry.pRecord = pRecord;
        entry.bHasRecord = true;
        return true;
      }
      case kBytes: {
        Scalar v(done.nMembers == 1 && done.bBytesText ? Scalar::kBytesObject : Scalar::kOther);
        if (v.nKind == Scalar::kBytesObject) v.strText = std::move(done.strBytes);
        m_frames.pop_back();
        Frame& parent = m_frames.back();
        if (parent.nKind == kEntry) parent.key = std::move(v);
        else parent.members[parent.nSlot] = std::move(v);
        return true;
      }
    }
    return true;
  }

  // The record of a finished record object. Throws FormFault.
  CObject* MakeRecord(Frame& r) {
    const Place classPlace{&r.place, "class", 0};
    if ((r.nPresent & (1u << kClass)) == 0 || r.members[kClass].nKind != Scalar::kString)
      throw FormFault{classPlace.Path(), "a class name expected"};
    const std::string& strClass = r.members[kClass].strText;
    CRuntimeClass* pClass = CRuntimeClass::FromName(strClass.c_str());
    if (pClass == NULL || m_classes.pItem == NULL || !pClass->IsDerivedFrom(m_classes.pItem))
      throw FormFault{classPlace.Path(), "not a record class: " + strClass};
    std::unique_ptr<CObject> pObject(pClass->CreateObject());
    if (!pObject) throw FormFault{classPlace.Path(), "cannot be made: " + strClass};
    CItemInfo* p = (CItemInfo*)pObject.get();
    Texts(r, {{kProperty2, &p->m_strProperty2}, {kProperty3, &p->m_strProperty3}, {kProperty1, &p->m_strProperty1},
              {kBackupLabel, &p->m_strBackupLabel}, {kMonth, &p->m_strMonth}, {kDay, &p->m_strDay},
              {kYear, &p->m_strYear}});
    Numbers(r, {{kCurrentIndex, &p->m_lCurrentIndex}});
    if (RecordClasses::Is(p, m_classes.pFile)) {
      CFileInfo* f = static_cast<CFileInfo*>(p);
      Texts(r, {{kReserved, &f->m_strReserved}, {kPath, &f->m_strPath}, {kFileName, &f->m_strFileName}});
      Numbers(r, {{kSideFile, &f->m_lSideFile}, {kStackIndex, &f->m_lStackIndex}, {kZoomSize, &f->m_lZoomSize}});
    } else if (RecordClasses::Is(p, m_classes.pFolder)) {
      CFolderInfo* f = static_cast<CFolderInfo*>(p);
      Numbers(r, {{kFolderCount, &f->m_lFolderCount}});
      f->m_pMapItems = TakeMap(r, kItems);
    } else if (RecordClasses::Is(p, m_classes.pStack)) {
      CStackInfo* st = static_cast<CStackInfo*>(p);
      Numbers(r, {{kPageCount, &st->m_lPageCount}});
      st->m_pMapPages = TakeMap(r, kPages);
    }
    return pObject.release();
  }

  void Texts(Frame& r, std::initializer_list<std::pair<int, CString*>> fields) {
    for (const auto& f : fields)
      if (r.nPresent & (1u << f.first)) *f.second = TextOf(r.members[f.first], Place{&r.place, kRecordNames[f.first], 0});
  }
  void Numbers(Frame& r, std::initializer_list<std::pair<int, LONG*>> fields) {
    for (const auto& f : fields)
      if (r.nPresent & (1u << f.first)) *f.second = NumberOf(r.members[f.first], Place{&r.place, kRecordNames[f.first], 0});
  }
  // The map read for a member ("items", "pages"), now the record's; NULL
  // when absent or null; a fault when the member is anything else.
  CMapStringToOb* TakeMap(Frame& r, int nMember) {
    const int nWhich = nMember - kItems;
    if (r.nMaps[nWhich] == kMapBad)
      throw FormFault{Place{&r.place, kRecordNames[nMember], 0}.Path(), "an array of {key, record} expected"};
    CMapStringToOb* pMap = r.pMaps[nWhich];
    r.pMaps[nWhich] = NULL;
    return pMap;
  }

  std::deque<Frame> m_frames;
  RecordClasses m_classes;
  CMapStringToOb* m_pFolders = NULL;  // owned until TakeFolders
  bool m_bHasFolders = false;
  bool m_bHasCounter = false;
  Scalar m_counter;
  LONG m_lCounter = 0;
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
  std::string text;
  CFormWriter(text).Form(context);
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
  CFormSax reader;
  CMapStringToOb* pFolders = NULL;
  LONG lCounter = 0;
  try {
    if (!json::sax_parse(text, &reader)) {
      strError.Format("%s: not JSON", (LPCTSTR)strFile);
      return 0;
    }
    pFolders = reader.TakeFolders();
    lCounter = reader.Counter();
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
