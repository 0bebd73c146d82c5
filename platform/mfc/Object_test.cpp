// CObject run-time classes: the class fields the macros fill, class tests,
// creation by class name, the registry's lifetime, and the exceptions'
// classes, deletion, texts and reporting.
#include "platform/mfc/Object.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/mfc/Archive.h"
#include "platform/mfc/Exception.h"
#include "platform/mfc/List.h"
#include "platform/mfc/Map.h"
#include "platform/ui/ScriptedUiDriver.h"
#include "platform/win32/LastError.h"

namespace {

// Can be created by name but not archived: DYNCREATE supplies a creation function and leaves the
// schema at 0xFFFF.
class CTestRecord : public CObject {
  DECLARE_DYNCREATE(CTestRecord)
 public:
  // The non-zero initial value lets a test see that the default constructor ran when an object is
  // created by name.
  int m_nValue = 42;
};

// Adds archiving to a base that lacks it. The schema belongs to each class's own description, so
// this class is serialisable although CTestRecord is not.
class CTestFileRecord : public CTestRecord {
  DECLARE_SERIAL(CTestFileRecord)
 public:
  // Not archived, because the class inherits CObject's empty Serialize.
  CString m_strName;
};

// Has run-time type information only: it can be found by name, but has no creation function.
class CTestPlain : public CObject {
  DECLARE_DYNAMIC(CTestPlain)
};

// These lines define the static class descriptions and one registrar object per class, whose
// constructors enter the classes in the registry. That is why the tests can find them by name
// without any setup.
IMPLEMENT_DYNCREATE(CTestRecord, CObject)
IMPLEMENT_SERIAL(CTestFileRecord, CTestRecord, VERSIONABLE_SCHEMA | 2)
IMPLEMENT_DYNAMIC(CTestPlain, CObject)

TEST(RuntimeClass, MacrosFillTheClassFields) {
  struct Case {
    CRuntimeClass* pClass;
    const char* name;
    int size;
    UINT schema;
    bool creatable;
    CRuntimeClass* pBase;
  };
  // Only 0xFFFF means that a class cannot be archived; the 0 of CStringList and CMapStringToOb is
  // an ordinary schema. The versionable row keeps its flag bit, so its field reads 0x80000002.
  const Case cases[] = {
      {RUNTIME_CLASS(CObject), "CObject", (int)sizeof(CObject), 0xFFFF, false, nullptr},
      {RUNTIME_CLASS(CTestRecord), "CTestRecord", (int)sizeof(CTestRecord), 0xFFFF, true, RUNTIME_CLASS(CObject)},
      {RUNTIME_CLASS(CTestFileRecord), "CTestFileRecord", (int)sizeof(CTestFileRecord), VERSIONABLE_SCHEMA | 2, true,
       RUNTIME_CLASS(CTestRecord)},
      {RUNTIME_CLASS(CTestPlain), "CTestPlain", (int)sizeof(CTestPlain), 0xFFFF, false, RUNTIME_CLASS(CObject)},
      {RUNTIME_CLASS(CStringList), "CStringList", (int)sizeof(CStringList), 0, true, RUNTIME_CLASS(CObject)},
      {RUNTIME_CLASS(CMapStringToOb), "CMapStringToOb", (int)sizeof(CMapStringToOb), 0, true, RUNTIME_CLASS(CObject)},
      {RUNTIME_CLASS(CFileException), "CFileException", (int)sizeof(CFileException), 0xFFFF, false,
       RUNTIME_CLASS(CException)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(c.name, c.pClass->m_lpszClassName);
    EXPECT_EQ(c.size, c.pClass->m_nObjectSize);
    EXPECT_EQ(c.schema, c.pClass->m_wSchema);
    EXPECT_EQ(c.creatable, c.pClass->m_pfnCreateObject != nullptr);
    EXPECT_EQ(c.pBase, c.pClass->m_pBaseClass);
    // The lookup must return this very description, not an equal copy, because class tests compare
    // addresses.
    EXPECT_EQ(c.pClass, CRuntimeClass::FromName(c.name));
  }
}

// IsKindOf starts at the object's own class and follows m_pBaseClass upwards until it meets the
// class asked for or runs out. Here the chain is CTestFileRecord, CTestRecord, CObject, so the
// sibling CTestPlain is never met.
TEST(RuntimeClass, IsKindOfFollowsTheBaseChain) {
  CTestFileRecord rec;
  CObject* pOb = &rec;
  EXPECT_EQ(RUNTIME_CLASS(CTestFileRecord), pOb->GetRuntimeClass());
  EXPECT_TRUE(pOb->IsKindOf(RUNTIME_CLASS(CTestFileRecord)));
  EXPECT_TRUE(pOb->IsKindOf(RUNTIME_CLASS(CTestRecord)));
  EXPECT_TRUE(pOb->IsKindOf(RUNTIME_CLASS(CObject)));
  EXPECT_FALSE(pOb->IsKindOf(RUNTIME_CLASS(CTestPlain)));
  EXPECT_FALSE(pOb->IsKindOf(nullptr));
  EXPECT_TRUE(pOb->IsSerializable());
  // The walk only goes up, so a base object is not of its derived class's kind.
  CTestRecord base;
  EXPECT_FALSE(base.IsKindOf(RUNTIME_CLASS(CTestFileRecord)));
  EXPECT_FALSE(base.IsSerializable());

  // A class whose Serialize is the base's travels as its class alone.
  CMemFile file;
  {
    CArchive ar(&file, CArchive::store);
    ar << &rec;
  }
  file.SeekToBegin();
  CArchive ar(&file, CArchive::load);
  CTestFileRecord* pBack = nullptr;
  // The operator generated by IMPLEMENT_SERIAL passes the expected class to ReadObject, which is
  // what makes the cast to CTestFileRecord valid.
  ar >> pBack;
  ASSERT_NE(nullptr, pBack);
  EXPECT_NE(&rec, pBack);
  EXPECT_EQ((UINT)-1, ar.GetObjectSchema());  // only meaningful inside the object's Serialize
  // The loaded object is a new one that belongs to the caller.
  delete pBack;
}

TEST(RuntimeClass, CreationByClassName) {
  CObject* pOb = CRuntimeClass::CreateObject("CTestFileRecord");
  ASSERT_NE(nullptr, pOb);
  EXPECT_EQ(RUNTIME_CLASS(CTestFileRecord), pOb->GetRuntimeClass());
  EXPECT_EQ(42, static_cast<CTestFileRecord*>(pOb)->m_nValue);  // made with its default constructor
  delete pOb;

  // Goes through the two steps separately: the lookup, then the creation function of the class
  // found.
  pOb = CRuntimeClass::FromName("CStringList")->CreateObject();
  ASSERT_NE(nullptr, pOb);
  EXPECT_TRUE(pOb->IsKindOf(RUNTIME_CLASS(CStringList)));
  delete pOb;

  // Names are compared with strcmp, so a change of case or a trailing space is already another
  // name.
  for (const char* name : {"ctestfilerecord", "CTestFileRecord ", "", "CNoSuchClass"}) {
    EXPECT_EQ(nullptr, CRuntimeClass::FromName(name)) << name;
    EXPECT_EQ(nullptr, CRuntimeClass::CreateObject(name)) << name;
  }
  EXPECT_EQ(nullptr, CRuntimeClass::FromName(nullptr));
  // Known, but without a creation function.
  EXPECT_EQ(nullptr, CRuntimeClass::CreateObject("CTestPlain"));
  // CObject is registered, but its description has a null creation function, so CreateObject
  // returns null without calling anything.
  EXPECT_EQ(nullptr, RUNTIME_CLASS(CObject)->CreateObject());
}

TEST(RuntimeClass, ClassLeavesTheRegistryWithItsModule) {
  // The registry keeps only a pointer to the description, so the description must outlive its
  // registration; static storage ensures that.
  static CRuntimeClass classTransient = {"CTransient", 8, 1, nullptr, RUNTIME_CLASS(CObject)};
  {
    // The block plays the part of a module: the constructor registers the class, and the
    // destructor at the closing brace takes it out again.
    AFX_CLASSINIT init(&classTransient);
    EXPECT_EQ(&classTransient, CRuntimeClass::FromName("CTransient"));
  }
  EXPECT_EQ(nullptr, CRuntimeClass::FromName("CTransient"));
}

TEST(RuntimeClass, DumpNamesTheClass) {
  CTestPlain plain;
  CDumpContext dc;
  plain.Dump(dc);
  // Dump asks the virtual GetRuntimeClass for the name, so CObject's version prints the derived
  // class. Only the name is searched for, because the text also holds the object's address.
  EXPECT_NE(std::string::npos, dc.GetText().find("CTestPlain"));
}

// ---- exceptions ------------------------------------------------------------

TEST(Exceptions, ThrownByPointerCaughtAsTheBase) {
  try {
    throw new CFileException(CFileException::fileNotFound, 2, "C:\\x\\a.tif");
  } catch (CException* e) {
    ASSERT_TRUE(e->IsKindOf(RUNTIME_CLASS(CFileException)));
    EXPECT_FALSE(e->IsKindOf(RUNTIME_CLASS(CArchiveException)));
    // The class was asserted above, so the downcast from the caught base pointer is valid.
    auto* pFile = static_cast<CFileException*>(e);
    EXPECT_EQ(CFileException::fileNotFound, pFile->m_cause);
    EXPECT_EQ(2, pFile->m_lOsError);
    EXPECT_EQ("C:\\x\\a.tif", pFile->m_strFileName);
    e->Delete();  // the sanitizer build reports a leak if it did not free
  }
  struct Case { CRuntimeClass* pClass; CRuntimeClass* pBase; };
  const Case classes[] = {
      {RUNTIME_CLASS(CException), RUNTIME_CLASS(CObject)},
      {RUNTIME_CLASS(CMemoryException), RUNTIME_CLASS(CSimpleException)},
      {RUNTIME_CLASS(CNotSupportedException), RUNTIME_CLASS(CSimpleException)},
      {RUNTIME_CLASS(CInvalidArgException), RUNTIME_CLASS(CSimpleException)},
      {RUNTIME_CLASS(CArchiveException), RUNTIME_CLASS(CException)},
  };
  // Compares the direct parent only, so a class that skipped CSimpleException and derived from
  // CException would fail here.
  for (const Case& c : classes) EXPECT_EQ(c.pBase, c.pClass->m_pBaseClass) << c.pClass->m_lpszClassName;
}

TEST(Exceptions, OutOfMemoryIsPreallocatedAndSurvivesDelete) {
  CException* first = nullptr;
  // The first round records the pointer and the second compares against it. A Delete that freed
  // the object would leave the second throw using released memory.
  for (int i = 0; i < 2; ++i) {
    try {
      AfxThrowMemoryException();
    } catch (CException* e) {
      EXPECT_TRUE(e->IsKindOf(RUNTIME_CLASS(CMemoryException)));
      if (first == nullptr) first = e;
      EXPECT_EQ(first, e);
      e->Delete();  // must not free the shared object
    }
  }
}

TEST(Exceptions, ErrorMessagesFitTheBuffer) {
  // Built on the stack and never thrown, so it needs no Delete.
  CFileException e(CFileException::accessDenied, 5, "C:\\a.attr");
  char full[256];
  // Starts at a non-zero value so that the 0 expected below proves the call wrote it.
  UINT nHelp = 77;
  ASSERT_TRUE(e.GetErrorMessage(full, sizeof full, &nHelp));
  EXPECT_EQ(0u, nHelp);
  EXPECT_STREQ("Access to C:\\a.attr was denied.", full);
  size_t n = std::strlen(full);
  // Roomy, exact, one byte short.
  for (size_t size : {n + 10, n + 1, n}) {
    char buf[256];
    std::memset(buf, '#', sizeof buf);
    ASSERT_TRUE(e.GetErrorMessage(buf, (UINT)size));
    size_t want = size > n ? n : size - 1;
    EXPECT_EQ(std::string(full, want), buf) << size;
    // The terminator is at buf[want], so the byte after it must still be the filler. For size 31
    // that is buf[31], the first byte outside the stated size.
    EXPECT_EQ('#', buf[want + 1]) << size;  // nothing written past the end
  }
  CException base;
  // Filled beforehand to show that a call returning FALSE still leaves an empty string, not the
  // old contents.
  char buf[8] = "xxxxxxx";
  EXPECT_FALSE(base.GetErrorMessage(buf, sizeof buf));
  EXPECT_STREQ("", buf);
  CArchiveException ae(CArchiveException::badSchema, "C:\\d\\QDBackup.attr");
  ASSERT_TRUE(ae.GetErrorMessage(full, sizeof full));
  EXPECT_NE(nullptr, std::strstr(full, "QDBackup.attr"));
}

TEST(Exceptions, CausesFromWindowsCodes) {
  struct Case { LONG os; int cause; };
  // Several system codes share one cause: a write-protected disk and an existing file both become
  // accessDenied. The cause alone cannot tell them apart, which is why the exception also keeps
  // the system code.
  const Case cases[] = {
      {ERROR_SUCCESS, CFileException::none},
      {ERROR_FILE_NOT_FOUND, CFileException::fileNotFound},
      {ERROR_PATH_NOT_FOUND, CFileException::badPath},
      {ERROR_INVALID_NAME, CFileException::badPath},
      {ERROR_FILENAME_EXCED_RANGE, CFileException::badPath},
      {ERROR_TOO_MANY_OPEN_FILES, CFileException::tooManyOpenFiles},
      {ERROR_ACCESS_DENIED, CFileException::accessDenied},
      {ERROR_WRITE_PROTECT, CFileException::accessDenied},
      {ERROR_FILE_EXISTS, CFileException::accessDenied},
      {ERROR_ALREADY_EXISTS, CFileException::accessDenied},
      {ERROR_INVALID_HANDLE, CFileException::invalidFile},
      {ERROR_DIR_NOT_EMPTY, CFileException::removeCurrentDir},
      {ERROR_NEGATIVE_SEEK, CFileException::badSeek},
      {ERROR_IO_DEVICE, CFileException::hardIO},
      {ERROR_SHARING_VIOLATION, CFileException::sharingViolation},
      {ERROR_BUSY, CFileException::sharingViolation},
      {ERROR_LOCK_VIOLATION, CFileException::lockViolation},
      {ERROR_DISK_FULL, CFileException::diskFull},
      {ERROR_HANDLE_DISK_FULL, CFileException::diskFull},
      {ERROR_HANDLE_EOF, CFileException::endOfFile},
      {ERROR_GEN_FAILURE, CFileException::generic},
      {ERROR_INVALID_PARAMETER, CFileException::generic},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.cause, CFileException::OsErrorToException(c.os)) << c.os;
    try {
      // Must throw for every row, ERROR_SUCCESS included, which arrives with the cause none.
      CFileException::ThrowOsError(c.os, "C:\\gone");
      // Reached only if nothing was thrown. ADD_FAILURE does not leave the test, so the remaining
      // codes are still tried.
      ADD_FAILURE() << "ThrowOsError returned";
    } catch (CFileException* e) {
      EXPECT_EQ(c.cause, e->m_cause) << c.os;
      EXPECT_EQ(c.os, e->m_lOsError);
      EXPECT_EQ("C:\\gone", e->m_strFileName);
      e->Delete();
    }
  }
}

TEST(Exceptions, ReportErrorShowsTheTextThroughTheDriver) {
  CScriptedUiDriver driver;
  // Routes message boxes to the scripted driver and keeps the previous driver for restoring.
  CUiDriver* pOld = qd::ui::SetDriver(&driver);
  CFileException e(CFileException::diskFull, 112, "C:\\big.bin");
  driver.QueueMessageAnswer("Disk full while accessing C:\\big.bin.", IDRETRY);
  EXPECT_EQ(IDRETRY, e.ReportError(MB_RETRYCANCEL));
  CException base;
  base.ReportError();
  // Restored before the assertion below, which can leave the test early; the installed pointer
  // would otherwise outlive the local driver.
  qd::ui::SetDriver(pOld);
  auto messages = driver.Messages();
  ASSERT_EQ(2u, messages.size());
  EXPECT_EQ("Disk full while accessing C:\\big.bin.", messages[0].strText);
  // The mask keeps only the button set, since uType can also carry icon and other style bits.
  EXPECT_EQ(MB_RETRYCANCEL, messages[0].uType & MB_TYPEMASK);
  // An exception without a text of its own is reported with this fixed sentence instead of an
  // empty box.
  EXPECT_EQ("No error message is available.", messages[1].strText);
}

}  // namespace
