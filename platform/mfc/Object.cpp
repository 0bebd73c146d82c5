// CObject and CRuntimeClass: class tests, creation by name, the registry of
// run-time classes, and the archive form of a class description.
#include "platform/mfc/Object.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "platform/mfc/Archive.h"
#include "platform/mfc/Exception.h"

namespace {

// The registered classes, in registration order. The registry is never
// destroyed: modules unload (and unregister) during static destruction, in
// an order that a function-local static could not survive.
struct ClassRegistry {
  std::mutex m_cs;
  std::vector<CRuntimeClass*> m_classes;  // not owned; guarded by m_cs
};

ClassRegistry& Registry() {
  static ClassRegistry* pRegistry = new ClassRegistry;
  return *pRegistry;
}

// The longest class name an archive may carry, as the class library reads it.
constexpr UINT kMaxClassName = 64;

}  // namespace

CRuntimeClass CObject::classCObject = {"CObject", (int)sizeof(CObject), 0xFFFF, nullptr, nullptr};
static const AFX_CLASSINIT _init_CObject(RUNTIME_CLASS(CObject));

AFX_CLASSINIT::AFX_CLASSINIT(CRuntimeClass* pNewClass) : m_pClass(pNewClass) {
  ClassRegistry& r = Registry();
  std::lock_guard<std::mutex> lock(r.m_cs);
  r.m_classes.push_back(pNewClass);
}

AFX_CLASSINIT::~AFX_CLASSINIT() {
  ClassRegistry& r = Registry();
  std::lock_guard<std::mutex> lock(r.m_cs);
  for (auto it = r.m_classes.begin(); it != r.m_classes.end(); ++it) {
    if (*it == m_pClass) {
      r.m_classes.erase(it);
      break;
    }
  }
}

CObject* CRuntimeClass::CreateObject() const {
  if (m_pfnCreateObject == nullptr) return nullptr;
  try {
    return m_pfnCreateObject();
  } catch (CException* e) {
    // A constructor that fails is reported as "no object", as the class
    // library does; the caller decides how to raise it.
    e->Delete();
  } catch (const std::bad_alloc&) {
  }
  return nullptr;
}

BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* pBaseClass) const {
  if (pBaseClass == nullptr) return FALSE;
  for (const CRuntimeClass* p = this; p != nullptr; p = p->m_pBaseClass) {
    if (p == pBaseClass) return TRUE;
  }
  return FALSE;
}

CRuntimeClass* CRuntimeClass::FromName(LPCSTR lpszClassName) {
  if (lpszClassName == nullptr) return nullptr;
  ClassRegistry& r = Registry();
  std::lock_guard<std::mutex> lock(r.m_cs);
  for (CRuntimeClass* p : r.m_classes) {
    if (std::strcmp(p->m_lpszClassName, lpszClassName) == 0) return p;
  }
  return nullptr;
}

CObject* CRuntimeClass::CreateObject(LPCSTR lpszClassName) {
  CRuntimeClass* p = FromName(lpszClassName);
  return p != nullptr ? p->CreateObject() : nullptr;
}

void CRuntimeClass::Store(CArchive& ar) const {
  size_t nLen = std::strlen(m_lpszClassName);
  ar << (WORD)m_wSchema << (WORD)nLen;
  ar.Write(m_lpszClassName, (UINT)nLen);
}

CRuntimeClass* CRuntimeClass::Load(CArchive& ar, UINT* pwSchemaNum) {
  WORD wSchema = 0;
  WORD nLen = 0;
  ar >> wSchema >> nLen;
  if (nLen == 0 || nLen >= kMaxClassName) return nullptr;
  char szClassName[kMaxClassName];
  if (ar.Read(szClassName, nLen) != nLen) AfxThrowArchiveException(CArchiveException::endOfFile);
  szClassName[nLen] = '\0';
  if (std::memchr(szClassName, '\0', nLen) != nullptr) return nullptr;
  if (pwSchemaNum != nullptr) *pwSchemaNum = wSchema;
  return FromName(szClassName);
}

CRuntimeClass* CObject::GetRuntimeClass() const { return RUNTIME_CLASS(CObject); }

void CObject::Serialize(CArchive&) {}

void CObject::Dump(CDumpContext& dc) const {
  dc << "a " << GetRuntimeClass()->m_lpszClassName << " at " << (const void*)this << "\n";
}

BOOL CObject::IsKindOf(const CRuntimeClass* pClass) const {
  return GetRuntimeClass()->IsDerivedFrom(pClass);
}

BOOL CObject::IsSerializable() const { return GetRuntimeClass()->m_wSchema != 0xFFFF; }

CDumpContext& CDumpContext::operator<<(const char* text) {
  if (text != nullptr) m_strText += text;
  return *this;
}

CDumpContext& CDumpContext::operator<<(long long value) {
  m_strText += std::to_string(value);
  return *this;
}

CDumpContext& CDumpContext::operator<<(double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", value);
  m_strText += buf;
  return *this;
}

CDumpContext& CDumpContext::operator<<(const void* pointer) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%p", pointer);
  m_strText += buf;
  return *this;
}
