// CObject, the root of the class library's object classes, and its run-time
// class information: CRuntimeClass, RUNTIME_CLASS, the DECLARE_/IMPLEMENT_
// macro pairs (DYNAMIC, DYNCREATE, SERIAL) and the process-wide registry of
// run-time classes that creation by class name and archive loading search.
//
// Schema numbers: IMPLEMENT_SERIAL takes the class's schema, optionally or'ed
// with VERSIONABLE_SCHEMA. A schema of 0xFFFF marks a class that cannot be
// archived (IMPLEMENT_DYNAMIC and IMPLEMENT_DYNCREATE give it).
//
// The virtual operations of CObject keep the class library's slot order:
// GetRuntimeClass, the destructor, Serialize, AssertValid, Dump. Derived
// classes of the system list their own slots "after CObject's".
#pragma once

#include <string>

#include "platform/base/WinTypes.h"

class CObject;
class CArchive;
class CDumpContext;

// A class whose schema is or'ed with this accepts any schema number when it
// is loaded; the object's Serialize asks CArchive::GetObjectSchema which one.
#define VERSIONABLE_SCHEMA (0x80000000u)

struct CRuntimeClass {
  // Members in the class library's order; IMPLEMENT_* fills them as an
  // aggregate, so every run-time class is constant-initialised and usable
  // from any static constructor.
  LPCSTR m_lpszClassName;           // class name as written, e.g. "CAttrData"
  int m_nObjectSize;                // sizeof the class
  UINT m_wSchema;                   // schema (| VERSIONABLE_SCHEMA); 0xFFFF: not serialisable
  CObject* (*m_pfnCreateObject)();  // NULL unless DYNCREATE or SERIAL
  CRuntimeClass* m_pBaseClass;      // NULL only for CObject

  // A new object of this class made with its default constructor; NULL when
  // the class has no creation function or the allocation failed.
  CObject* CreateObject() const;
  // TRUE when this class is pBaseClass or derives from it.
  BOOL IsDerivedFrom(const CRuntimeClass* pBaseClass) const;

  // The registered class of that exact name (letter case counts), or NULL.
  // Every class with IMPLEMENT_DYNAMIC, _DYNCREATE or _SERIAL registers
  // itself when its module loads and leaves when the module unloads.
  static CRuntimeClass* FromName(LPCSTR lpszClassName);
  // FromName(name)->CreateObject(), or NULL when either step fails.
  static CObject* CreateObject(LPCSTR lpszClassName);

  // Archive form of a class description: the 16-bit schema, the 16-bit
  // length of the name and the name's bytes.
  void Store(CArchive& ar) const;
  // Reads a description that Store wrote. Returns the registered class of
  // that name with *pwSchemaNum the schema read, or NULL when no such class
  // is registered or the name is not a plausible class name. Throws
  // CArchiveException(endOfFile) on truncation.
  static CRuntimeClass* Load(CArchive& ar, UINT* pwSchemaNum);
};

// Registers a run-time class for the lifetime of this object (one static
// per IMPLEMENT_* line).
struct AFX_CLASSINIT {
  explicit AFX_CLASSINIT(CRuntimeClass* pNewClass);
  ~AFX_CLASSINIT();
  AFX_CLASSINIT(const AFX_CLASSINIT&) = delete;
  AFX_CLASSINIT& operator=(const AFX_CLASSINIT&) = delete;

 private:
  CRuntimeClass* m_pClass;  // not owned
};

#define RUNTIME_CLASS(class_name) (&class_name::class##class_name)

class CObject {
 public:
  static CRuntimeClass classCObject;

  virtual CRuntimeClass* GetRuntimeClass() const;
  virtual ~CObject() = default;
  // Stores into or loads from the archive. The base writes and reads
  // nothing.
  virtual void Serialize(CArchive& ar);
  // Diagnostics of the class library; the base checks nothing and dumps
  // its class name.
  virtual void AssertValid() const {}
  virtual void Dump(CDumpContext& dc) const;

  BOOL IsKindOf(const CRuntimeClass* pClass) const;
  BOOL IsSerializable() const;

 protected:
  CObject() = default;

 public:
  // Objects of the class library are not copied unless a class says how.
  CObject(const CObject&) = delete;
  CObject& operator=(const CObject&) = delete;
};

// A text sink for CObject::Dump: collects what is dumped.
class CDumpContext {
 public:
  CDumpContext& operator<<(const char* text);
  CDumpContext& operator<<(long long value);
  CDumpContext& operator<<(double value);
  CDumpContext& operator<<(const void* pointer);
  const std::string& GetText() const { return m_strText; }

 private:
  std::string m_strText;  // everything dumped so far
};

// ---- declaration and implementation macros --------------------------------

#define DECLARE_DYNAMIC(class_name)          \
 public:                                     \
  static CRuntimeClass class##class_name;    \
  CRuntimeClass* GetRuntimeClass() const override;

#define DECLARE_DYNCREATE(class_name) \
  DECLARE_DYNAMIC(class_name)         \
  static CObject* CreateObject();

#define DECLARE_SERIAL(class_name) \
  DECLARE_DYNCREATE(class_name)    \
  friend CArchive& operator>>(CArchive& ar, class_name*& pOb);

#define QD_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, wSchema, pfnNew)                    \
  CRuntimeClass class_name::class##class_name = {#class_name, (int)sizeof(class_name),           \
                                                 (UINT)(wSchema), pfnNew,                        \
                                                 RUNTIME_CLASS(base_class_name)};                \
  CRuntimeClass* class_name::GetRuntimeClass() const { return RUNTIME_CLASS(class_name); }      \
  static const AFX_CLASSINIT _init_##class_name(RUNTIME_CLASS(class_name));

#define IMPLEMENT_DYNAMIC(class_name, base_class_name) \
  QD_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, 0xFFFF, nullptr)

#define IMPLEMENT_DYNCREATE(class_name, base_class_name)              \
  CObject* class_name::CreateObject() { return new class_name; }      \
  QD_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, 0xFFFF, class_name::CreateObject)

// The loading operator>> reads any object of class_name or a class derived
// from it, and throws CArchiveException(badClass) for an object of another
// class.
#define IMPLEMENT_SERIAL(class_name, base_class_name, wSchema)                          \
  CObject* class_name::CreateObject() { return new class_name; }                        \
  QD_IMPLEMENT_RUNTIMECLASS(class_name, base_class_name, wSchema, class_name::CreateObject) \
  CArchive& operator>>(CArchive& ar, class_name*& pOb) {                                \
    pOb = static_cast<class_name*>(ar.ReadObject(RUNTIME_CLASS(class_name)));           \
    return ar;                                                                          \
  }
