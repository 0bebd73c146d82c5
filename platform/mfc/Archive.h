// CArchive: the class library's object archive over a CFile, byte for byte
// in its stored format, and SerializeElements, which the collection
// templates use to archive their elements.
//
// The format (all integers little-endian):
//   - BYTE 1 byte, WORD and short 2, LONG, DWORD, int and BOOL 4, float 4
//     and double 8 (IEEE), bool 1.
//   - A count: 16 bits when below 0xFFFF, else 0xFFFF and 32 bits.
//   - A string: its byte length L, then its bytes without terminator. L is
//     one byte when below 0xFF; else 0xFF and 16 bits when below 0xFFFE;
//     else 0xFF, 0xFFFF and 32 bits. (0xFF 0xFFFE introduces a string of
//     UTF-16 units, which a wide-character writer produces; it is read and
//     converted to UTF-8.)
//   - An object reference, with the objects and classes of one archive
//     numbered from 1 in the order they first appear:
//       0x0000                      the null object
//       0xFFFF, schema (16), name length (16), name   a class not seen yet,
//                                   then the object's Serialize data
//       0x8000 | class index        a class seen before, then the object's data
//       object index (< 0x7FFF)     an object seen before
//       0x7FFF, then 32 bits        the same with an index of 0x7FFF or more
//                                   (class references carry 0x80000000)
//
// Loading never trusts a count or a length: memory grows only with data that
// was actually read, so a hostile or truncated archive fails with
// CArchiveException* (endOfFile, badIndex, badClass, badSchema) and never
// exhausts memory. An archive is used by one thread at a time.
#pragma once

#include <cstring>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "platform/mfc/Exception.h"
#include "platform/mfc/File.h"
#include "platform/mfc/Object.h"
#include "platform/mfc/String.h"

class CArchive {
 public:
  enum Mode : UINT { store = 0, load = 1, bNoFlushOnDelete = 2, bNoByteSwap = 4 };

  // An archive over an open file, storing or loading from the file's
  // current position through a buffer of nBufSize bytes (lpBuf, when given,
  // is used as that buffer and stays the caller's).
  CArchive(CFile* pFile, UINT nMode, int nBufSize = 4096, void* lpBuf = nullptr);
  // Writes out what is buffered unless bNoFlushOnDelete was given; errors
  // of that write are lost (call Close() to see them).
  ~CArchive();
  CArchive(const CArchive&) = delete;
  CArchive& operator=(const CArchive&) = delete;

  BOOL IsLoading() const { return (m_nMode & load) != 0; }
  BOOL IsStoring() const { return (m_nMode & load) == 0; }
  BOOL IsByteSwapping() const { return FALSE; }
  BOOL IsBufferEmpty() const { return m_nBufCur == m_nBufMax; }
  CFile* GetFile() const { return m_pFile; }

  // The schema of the object being loaded, for the Serialize of a
  // versionable class; (UINT)-1 after the first call or outside a load.
  UINT GetObjectSchema();
  void SetObjectSchema(UINT nSchema) { m_nObjectSchema = nSchema; }

  // Raw bytes. Read returns fewer than nMax only at the end of the data.
  UINT Read(void* lpBuf, UINT nMax);
  void Write(const void* lpBuf, UINT nMax);
  // Storing: writes the buffer to the file. Loading: gives unread buffered
  // bytes back to the file, so the file's position is the archive's.
  void Flush();
  // Flushes and detaches from the file (which stays open).
  void Close();
  // Detaches without writing what is buffered.
  void Abort();

  void WriteCount(DWORD dwCount);
  DWORD ReadCount();

  // Objects and classes in the reference form above. WriteObject of an
  // object whose class is not serialisable throws CNotSupportedException*.
  void WriteObject(const CObject* pOb);
  // Reads an object reference; the object, NULL for the null object. With
  // pClassRefRequested, an object of another class is badClass. A new
  // object is made with its class's creation function and owned by the
  // caller; if its Serialize throws, it is deleted before the exception
  // goes on.
  CObject* ReadObject(const CRuntimeClass* pClassRefRequested);
  void WriteClass(const CRuntimeClass* pClassRef);
  // Reads a class reference. When the tag read is an object reference
  // instead, returns NULL with *pObTag the object's index. The schema read
  // goes to *pSchema, or to GetObjectSchema when pSchema is NULL.
  CRuntimeClass* ReadClass(const CRuntimeClass* pClassRefRequested = nullptr, UINT* pSchema = nullptr,
                           DWORD* pObTag = nullptr);
  void SerializeClass(const CRuntimeClass* pClassRef);
  // Numbers an object as if it had been written or read, for references to
  // objects that travel outside the archive.
  void MapObject(const CObject* pOb);
  // Deletes pOb when the last ReadObject made it (it was not a reference to
  // an object read before) and forgets its index; for a caller that finds
  // the object unusable. Does nothing for any other object.
  void DiscardNewObject(CObject* pOb);

  // Values.
  CArchive& operator<<(BYTE by) { return WriteLE(by, 1); }
  CArchive& operator<<(char ch) { return WriteLE((BYTE)ch, 1); }
  CArchive& operator<<(bool b) { return WriteLE((BYTE)(b ? 1 : 0), 1); }
  CArchive& operator<<(WORD w) { return WriteLE(w, 2); }
  CArchive& operator<<(short w) { return WriteLE((WORD)w, 2); }
  CArchive& operator<<(int i) { return WriteLE((DWORD)i, 4); }         // also LONG and BOOL
  CArchive& operator<<(unsigned u) { return WriteLE((DWORD)u, 4); }    // also DWORD and UINT
  CArchive& operator<<(float f);
  CArchive& operator<<(double d);

  CArchive& operator>>(BYTE& by) { by = (BYTE)ReadLE(1); return *this; }
  CArchive& operator>>(char& ch) { ch = (char)ReadLE(1); return *this; }
  CArchive& operator>>(bool& b) { b = ReadLE(1) != 0; return *this; }
  CArchive& operator>>(WORD& w) { w = (WORD)ReadLE(2); return *this; }
  CArchive& operator>>(short& w) { w = (short)(WORD)ReadLE(2); return *this; }
  CArchive& operator>>(int& i) { i = (int)(DWORD)ReadLE(4); return *this; }
  CArchive& operator>>(unsigned& u) { u = (unsigned)ReadLE(4); return *this; }
  CArchive& operator>>(float& f);
  CArchive& operator>>(double& d);

  friend CArchive& operator<<(CArchive& ar, const CObject* pOb) {
    ar.WriteObject(pOb);
    return ar;
  }
  friend CArchive& operator>>(CArchive& ar, CObject*& pOb) {
    pOb = ar.ReadObject(nullptr);
    return ar;
  }
  friend CArchive& operator>>(CArchive& ar, const CObject*& pOb) {
    pOb = ar.ReadObject(nullptr);
    return ar;
  }

  CString m_strFileName;  // the file's path, for the exceptions raised

 private:
  // One numbered thing of a load: a class with the schema read for it, or
  // an object.
  struct LoadEntry {
    CRuntimeClass* pClass;  // not owned; NULL for an object
    UINT nSchema;
    CObject* pOb;           // not owned once returned to the caller
  };

  CArchive& WriteLE(ULONGLONG value, UINT nBytes);
  ULONGLONG ReadLE(UINT nBytes);
  void CheckStoring() const;
  void CheckLoading() const;
  // Makes at least nBytes readable at m_nBufCur, or throws endOfFile.
  void FillBuffer(UINT nBytes);
  void FlushBuffer();
  DWORD NextIndex();

  CFile* m_pFile;                 // not owned; NULL after Close or Abort
  UINT m_nMode;                   // Mode bits
  UINT m_nObjectSchema;           // schema of the object being loaded
  std::vector<BYTE> m_ownBuffer;  // the buffer when the caller gave none
  BYTE* m_pBuf;                   // the buffer, m_nBufSize bytes
  UINT m_nBufSize;
  UINT m_nBufCur;                 // next byte to read or write
  UINT m_nBufMax;                 // loading: end of the valid bytes
  DWORD m_nMapCount;              // next index; 0 is the null object
  std::unordered_map<const void*, DWORD> m_storeMap;  // storing: class or object -> index
  std::vector<LoadEntry> m_loadArray;                 // loading: index -> entry
  CObject* m_pLastNewObject;      // made by the last ReadObject, else NULL
};

CArchive& operator<<(CArchive& ar, const CString& str);
CArchive& operator>>(CArchive& ar, CString& str);

// Archives elements of a collection template: arithmetic and enumeration
// values in their little-endian bytes, CString as a string, pointers to
// CObject-derived classes as object references. Other element types cannot
// be archived: the collection's Serialize throws CNotSupportedException*.
template <class TYPE>
void SerializeElements(CArchive& ar, TYPE* pElements, INT_PTR nCount) {
  using T = std::remove_cv_t<TYPE>;
  for (INT_PTR i = 0; i < nCount; ++i) {
    T& e = pElements[i];
    if constexpr (std::is_same_v<T, CString>) {
      if (ar.IsStoring()) ar << e; else ar >> e;
    } else if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>) {
      BYTE bytes[sizeof(T)];
      if (ar.IsStoring()) {
        std::memcpy(bytes, &e, sizeof(T));
        ar.Write(bytes, sizeof(T));
      } else {
        if (ar.Read(bytes, sizeof(T)) != sizeof(T)) AfxThrowArchiveException(CArchiveException::endOfFile, ar.m_strFileName);
        std::memcpy(&e, bytes, sizeof(T));
      }
    } else if constexpr (std::is_pointer_v<T> &&
                         std::is_base_of_v<CObject, std::remove_cv_t<std::remove_pointer_t<T>>>) {
      if (ar.IsStoring()) {
        ar.WriteObject(e);
      } else {
        CObject* pOb = ar.ReadObject(nullptr);
        auto* p = dynamic_cast<std::remove_cv_t<std::remove_pointer_t<T>>*>(pOb);
        if (pOb != nullptr && p == nullptr) {
          ar.DiscardNewObject(pOb);
          AfxThrowArchiveException(CArchiveException::badClass, ar.m_strFileName);
        }
        e = p;
      }
    } else {
      (void)e;
      AfxThrowNotSupportedException();
    }
  }
}
