// The class library's arrays: the template CArray and the arrays the system
// names, CPtrArray (void*) and CWordArray (WORD), with their siblings
// CDWordArray, CByteArray, CUIntArray, CStringArray and CObArray.
//
// Indexes are checked: GetAt, SetAt, ElementAt, operator[] and RemoveAt out
// of range, and negative sizes or indexes, throw CInvalidArgException*;
// running out of memory throws CMemoryException*.
#pragma once

#include <new>
#include <stdexcept>
#include <vector>

#include "platform/mfc/Archive.h"
#include "platform/mfc/Exception.h"
#include "platform/mfc/Object.h"
#include "platform/mfc/String.h"

template <class TYPE, class ARG_TYPE = const TYPE&>
class CArray : public CObject {
 public:
  CArray() = default;

  INT_PTR GetSize() const { return (INT_PTR)m_data.size(); }
  INT_PTR GetCount() const { return (INT_PTR)m_data.size(); }
  BOOL IsEmpty() const { return m_data.empty(); }
  INT_PTR GetUpperBound() const { return (INT_PTR)m_data.size() - 1; }

  // New elements are value-initialised (0 for numbers and pointers).
  // nGrowBy is accepted for the interface; growth is amortised anyway.
  void SetSize(INT_PTR nNewSize, INT_PTR nGrowBy = -1) {
    (void)nGrowBy;
    if (nNewSize < 0) AfxThrowInvalidArgException();
    Guard([&] { m_data.resize((size_t)nNewSize); });
  }
  void FreeExtra() { Guard([&] { m_data.shrink_to_fit(); }); }
  void RemoveAll() { m_data.clear(); }

  const TYPE& GetAt(INT_PTR nIndex) const { return m_data[Checked(nIndex)]; }
  void SetAt(INT_PTR nIndex, ARG_TYPE newElement) { m_data[Checked(nIndex)] = newElement; }
  TYPE& ElementAt(INT_PTR nIndex) { return m_data[Checked(nIndex)]; }
  const TYPE& ElementAt(INT_PTR nIndex) const { return m_data[Checked(nIndex)]; }
  TYPE& operator[](INT_PTR nIndex) { return ElementAt(nIndex); }
  const TYPE& operator[](INT_PTR nIndex) const { return GetAt(nIndex); }
  TYPE* GetData() { return m_data.data(); }
  const TYPE* GetData() const { return m_data.data(); }

  // Sets the element, growing the array to reach nIndex first.
  void SetAtGrow(INT_PTR nIndex, ARG_TYPE newElement) {
    if (nIndex < 0) AfxThrowInvalidArgException();
    TYPE value = newElement;  // newElement may live in the array
    if ((size_t)nIndex >= m_data.size()) SetSize(nIndex + 1);
    m_data[(size_t)nIndex] = value;
  }
  INT_PTR Add(ARG_TYPE newElement) {
    INT_PTR nIndex = GetSize();
    SetAtGrow(nIndex, newElement);
    return nIndex;
  }
  // Appends a copy of src (which may be this array); returns the index of
  // its first element.
  INT_PTR Append(const CArray& src) {
    INT_PTR nOldSize = GetSize();
    std::vector<TYPE> copy = src.m_data;
    Guard([&] { m_data.insert(m_data.end(), copy.begin(), copy.end()); });
    return nOldSize;
  }
  void Copy(const CArray& src) {
    if (&src != this) Guard([&] { m_data = src.m_data; });
  }

  // Inserts nCount copies at nIndex; an index past the end first grows the
  // array to it.
  void InsertAt(INT_PTR nIndex, ARG_TYPE newElement, INT_PTR nCount = 1) {
    if (nIndex < 0 || nCount < 0) AfxThrowInvalidArgException();
    TYPE value = newElement;
    if ((size_t)nIndex > m_data.size()) SetSize(nIndex);
    Guard([&] { m_data.insert(m_data.begin() + nIndex, (size_t)nCount, value); });
  }
  void InsertAt(INT_PTR nStartIndex, const CArray* pNewArray) {
    if (pNewArray == nullptr || nStartIndex < 0) AfxThrowInvalidArgException();
    std::vector<TYPE> copy = pNewArray->m_data;
    if ((size_t)nStartIndex > m_data.size()) SetSize(nStartIndex);
    Guard([&] { m_data.insert(m_data.begin() + nStartIndex, copy.begin(), copy.end()); });
  }
  void RemoveAt(INT_PTR nIndex, INT_PTR nCount = 1) {
    if (nIndex < 0 || nCount < 0 || (size_t)nIndex > m_data.size() || (size_t)nCount > m_data.size() - (size_t)nIndex) {
      AfxThrowInvalidArgException();
    }
    m_data.erase(m_data.begin() + nIndex, m_data.begin() + nIndex + nCount);
  }

  // The element count, then each element (SerializeElements). Loading
  // replaces the content; memory grows with the elements actually read.
  void Serialize(CArchive& ar) override {
    CObject::Serialize(ar);
    if (ar.IsStoring()) {
      ar.WriteCount((DWORD)m_data.size());
      SerializeElements<TYPE>(ar, m_data.data(), (INT_PTR)m_data.size());
    } else {
      RemoveAll();
      for (DWORD n = ar.ReadCount(); n > 0; --n) {
        TYPE newData{};
        SerializeElements<TYPE>(ar, &newData, 1);
        Add(newData);
      }
    }
  }

 protected:
  size_t Checked(INT_PTR nIndex) const {
    if (nIndex < 0 || (size_t)nIndex >= m_data.size()) AfxThrowInvalidArgException();
    return (size_t)nIndex;
  }
  template <class F>
  static void Guard(F f) {
    try {
      f();
    } catch (const std::bad_alloc&) {
      AfxThrowMemoryException();
    } catch (const std::length_error&) {
      AfxThrowMemoryException();
    }
  }

  std::vector<TYPE> m_data;  // the elements
};

class CPtrArray : public CArray<void*, void*> {
  DECLARE_DYNAMIC(CPtrArray)
};

class CWordArray : public CArray<WORD, WORD> {
  DECLARE_SERIAL(CWordArray)
};

class CDWordArray : public CArray<DWORD, DWORD> {
  DECLARE_SERIAL(CDWordArray)
};

class CByteArray : public CArray<BYTE, BYTE> {
  DECLARE_SERIAL(CByteArray)
};

class CUIntArray : public CArray<UINT, UINT> {
  DECLARE_DYNAMIC(CUIntArray)
};

class CObArray : public CArray<CObject*, CObject*> {
  DECLARE_SERIAL(CObArray)
};

class CStringArray : public CArray<CString, LPCTSTR> {
  DECLARE_SERIAL(CStringArray)
};
