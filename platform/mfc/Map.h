// The class library's hash maps: the template CMap, its key hashing
// (HashKey), and the string maps the system names, CMapStringToOb,
// CMapStringToPtr and CMapStringToString.
//
// Layout. A CMap is walked in place by code built apart from the code that
// filled it (the host hands the library its thumbnail maps), so its data
// layout is fixed. After the CObject part come, in this order:
//     CAssoc** m_pHashTable;      // array of m_nHashTableSize bucket heads
//                                 // (NULL until the first insertion)
//     UINT     m_nHashTableSize;  // number of buckets; 17 by default
//     int      m_nCount;          // number of entries
// and each entry (CAssoc) holds, in this order:
//     CAssoc*  pNext;             // next entry of the same bucket, or NULL
//     UINT     nHashValue;        // HashKey(key) % m_nHashTableSize, i.e.
//                                 // the entry's bucket
//     KEY      key;
//     VALUE    value;
// A 32-bit (or smaller) key hashes to the key shifted right by 4 bits, a
// pointer to its address shifted right by 4; a string key to the running
// value h = h * 33 + c over its bytes (each byte as a signed char). A new
// entry goes to the front of its bucket's chain.
//
// Walks. GetStartPosition/GetNextAssoc visit bucket 0 to the last, each
// chain from its front: the order depends only on the keys and the order
// they were added, so a map that does not change walks the same way every
// time. A walk may remove the entry GetNextAssoc has just returned; removing
// any other entry, or adding one, ends the walk's validity.
#pragma once

#include <new>
#include <type_traits>

#include "platform/mfc/Archive.h"
#include "platform/mfc/Exception.h"
#include "platform/mfc/Object.h"
#include "platform/mfc/String.h"

// The hash of a key, before it is reduced modulo the bucket count.
// Specialise it for key types of your own.
template <class ARG_KEY>
inline UINT HashKey(ARG_KEY key) {
  using K = std::remove_cv_t<std::remove_reference_t<ARG_KEY>>;
  if constexpr (std::is_pointer_v<K>) {
    return (UINT)((uintptr_t)key >> 4);
  } else if constexpr ((std::is_integral_v<K> || std::is_enum_v<K>) && sizeof(K) <= sizeof(DWORD)) {
    return (UINT)((DWORD)key >> 4);
  } else if constexpr (std::is_integral_v<K> || std::is_enum_v<K>) {
    return (UINT)((ULONGLONG)key >> 4);
  } else {
    static_assert(std::is_pointer_v<K>, "HashKey needs a specialisation for this key type");
    return 0;
  }
}

inline UINT QdHashString(const char* key) {
  UINT nHash = 0;
  if (key != nullptr) {
    while (*key) nHash = (nHash << 5) + nHash + (UINT)(int)(signed char)*key++;
  }
  return nHash;
}
template <>
inline UINT HashKey<LPCTSTR>(LPCTSTR key) { return QdHashString(key); }
template <>
inline UINT HashKey<LPTSTR>(LPTSTR key) { return QdHashString(key); }
template <>
inline UINT HashKey<const CString&>(const CString& key) { return QdHashString(key); }
template <>
inline UINT HashKey<CString>(CString key) { return QdHashString(key); }

template <class KEY, class ARG_KEY, class VALUE, class ARG_VALUE>
class CMap : public CObject {
 public:
  struct CAssoc {
    CAssoc* pNext;
    UINT nHashValue;
    KEY key;
    VALUE value;
  };

  explicit CMap(INT_PTR nBlockSize = 10) : m_nBlockSize((int)nBlockSize) {}
  ~CMap() override { FreeAll(); }

  int GetCount() const { return m_nCount; }
  int GetSize() const { return m_nCount; }
  BOOL IsEmpty() const { return m_nCount == 0; }

  // TRUE with rValue set when key is present; rValue unchanged otherwise.
  BOOL Lookup(ARG_KEY key, VALUE& rValue) const {
    UINT nHash;
    CAssoc* pAssoc = GetAssocAt(key, nHash);
    if (pAssoc == nullptr) return FALSE;
    rValue = pAssoc->value;
    return TRUE;
  }
  // The value under key, added (value-initialised) when absent.
  VALUE& operator[](ARG_KEY key) {
    UINT nHash;
    CAssoc* pAssoc = GetAssocAt(key, nHash);
    if (pAssoc == nullptr) pAssoc = NewAssoc(key, nHash);
    return pAssoc->value;
  }
  void SetAt(ARG_KEY key, ARG_VALUE newValue) { (*this)[key] = newValue; }
  // TRUE when key was present and is now removed.
  BOOL RemoveKey(ARG_KEY key) {
    if (m_pHashTable == nullptr) return FALSE;
    CAssoc** ppAssocPrev = &m_pHashTable[HashKey<ARG_KEY>(key) % m_nHashTableSize];
    for (CAssoc* pAssoc = *ppAssocPrev; pAssoc != nullptr; pAssoc = pAssoc->pNext) {
      if (pAssoc->key == key) {
        *ppAssocPrev = pAssoc->pNext;
        delete pAssoc;
        --m_nCount;
        return TRUE;
      }
      ppAssocPrev = &pAssoc->pNext;
    }
    return FALSE;
  }
  // Removes every entry and frees the buckets; the bucket count stays.
  void RemoveAll() { FreeAll(); }

  // NULL for an empty map; else a position before the first entry.
  POSITION GetStartPosition() const { return m_nCount == 0 ? nullptr : BeforeStart(); }
  // The entry at rNextPosition; rNextPosition moves to the next, or NULL.
  void GetNextAssoc(POSITION& rNextPosition, KEY& rKey, VALUE& rValue) const {
    if (rNextPosition == nullptr || m_pHashTable == nullptr) AfxThrowInvalidArgException();
    CAssoc* pAssocRet = reinterpret_cast<CAssoc*>(rNextPosition);
    if (rNextPosition == BeforeStart()) {
      pAssocRet = FirstFrom(0);
      if (pAssocRet == nullptr) AfxThrowInvalidArgException();
    }
    CAssoc* pAssocNext = pAssocRet->pNext;
    if (pAssocNext == nullptr) pAssocNext = FirstFrom(pAssocRet->nHashValue + 1);
    rNextPosition = reinterpret_cast<POSITION>(pAssocNext);
    rKey = pAssocRet->key;
    rValue = pAssocRet->value;
  }

  UINT GetHashTableSize() const { return m_nHashTableSize; }
  // Sets the bucket count (0 is refused). Entries already present are
  // moved to their new buckets, so nothing is lost; the class library
  // requires an empty map here. With bAllocNow FALSE an empty map makes
  // its buckets at the first insertion.
  void InitHashTable(UINT hashSize, BOOL bAllocNow = TRUE) {
    if (hashSize == 0) AfxThrowInvalidArgException();
    if (m_nCount == 0 && !bAllocNow) {
      delete[] m_pHashTable;
      m_pHashTable = nullptr;
      m_nHashTableSize = hashSize;
      return;
    }
    CAssoc** pNewTable = nullptr;
    try {
      pNewTable = new CAssoc*[hashSize]();
    } catch (const std::bad_alloc&) {
      AfxThrowMemoryException();
    }
    if (m_pHashTable != nullptr) {
      // Re-chain in walk order, front insertion reverses chains; the walk
      // is defined by the new table anyway.
      for (UINT b = 0; b < m_nHashTableSize; ++b) {
        CAssoc* p = m_pHashTable[b];
        while (p != nullptr) {
          CAssoc* pNext = p->pNext;
          p->nHashValue = HashKey<ARG_KEY>(p->key) % hashSize;
          p->pNext = pNewTable[p->nHashValue];
          pNewTable[p->nHashValue] = p;
          p = pNext;
        }
      }
      delete[] m_pHashTable;
    }
    m_pHashTable = pNewTable;
    m_nHashTableSize = hashSize;
  }

  // The entry count, then key and value of each entry in walk order
  // (SerializeElements). Loading adds to the map, a key read twice keeping
  // the later value.
  void Serialize(CArchive& ar) override {
    CObject::Serialize(ar);
    if (ar.IsStoring()) {
      ar.WriteCount((DWORD)m_nCount);
      if (m_pHashTable == nullptr) return;
      for (UINT b = 0; b < m_nHashTableSize; ++b) {
        for (CAssoc* p = m_pHashTable[b]; p != nullptr; p = p->pNext) {
          SerializeElements<KEY>(ar, &p->key, 1);
          SerializeElements<VALUE>(ar, &p->value, 1);
        }
      }
    } else {
      for (DWORD n = ar.ReadCount(); n > 0; --n) {
        KEY newKey{};
        VALUE newValue{};
        SerializeElements<KEY>(ar, &newKey, 1);
        SerializeElements<VALUE>(ar, &newValue, 1);
        SetAt(newKey, newValue);
      }
    }
  }

 protected:
  static POSITION BeforeStart() { return reinterpret_cast<POSITION>(~(uintptr_t)0); }

  CAssoc* FirstFrom(UINT nBucket) const {
    for (; nBucket < m_nHashTableSize; ++nBucket) {
      if (m_pHashTable[nBucket] != nullptr) return m_pHashTable[nBucket];
    }
    return nullptr;
  }

  CAssoc* GetAssocAt(ARG_KEY key, UINT& nHash) const {
    nHash = HashKey<ARG_KEY>(key) % m_nHashTableSize;
    if (m_pHashTable == nullptr) return nullptr;
    for (CAssoc* p = m_pHashTable[nHash]; p != nullptr; p = p->pNext) {
      if (p->key == key) return p;
    }
    return nullptr;
  }

  CAssoc* NewAssoc(ARG_KEY key, UINT nHash) {
    if (m_pHashTable == nullptr) InitHashTable(m_nHashTableSize);
    CAssoc* pAssoc = nullptr;
    try {
      pAssoc = new CAssoc{m_pHashTable[nHash], nHash, KEY(key), VALUE()};
    } catch (const std::bad_alloc&) {
      AfxThrowMemoryException();
    }
    m_pHashTable[nHash] = pAssoc;
    ++m_nCount;
    return pAssoc;
  }

  void FreeAll() {
    if (m_pHashTable != nullptr) {
      for (UINT b = 0; b < m_nHashTableSize; ++b) {
        CAssoc* p = m_pHashTable[b];
        while (p != nullptr) {
          CAssoc* pNext = p->pNext;
          delete p;
          p = pNext;
        }
      }
      delete[] m_pHashTable;
      m_pHashTable = nullptr;
    }
    m_nCount = 0;
  }

  // The fixed part of the layout (see the file comment).
  CAssoc** m_pHashTable = nullptr;  // owned buckets and their entries
  UINT m_nHashTableSize = 17;
  int m_nCount = 0;
  // Ours; nothing outside reads it.
  int m_nBlockSize;  // kept for the interface; entries are allocated one by one
};

// Maps from a string to an object pointer (archived as objects), to a plain
// pointer (not archivable), and to a string. Keys compare exactly, letter
// case included. The maps do not own what their pointers point to.
class CMapStringToOb : public CMap<CString, LPCTSTR, CObject*, CObject*> {
  DECLARE_SERIAL(CMapStringToOb)
 public:
  explicit CMapStringToOb(INT_PTR nBlockSize = 10) : CMap(nBlockSize) {}
  // Loading: a key read twice keeps the later object and the earlier one
  // is no longer in the map; an archive may also refer back to one object
  // under several keys. A caller that owns the values frees each distinct
  // pointer once.
  void Serialize(CArchive& ar) override { CMap::Serialize(ar); }
};

class CMapStringToPtr : public CMap<CString, LPCTSTR, void*, void*> {
  DECLARE_DYNAMIC(CMapStringToPtr)
 public:
  explicit CMapStringToPtr(INT_PTR nBlockSize = 10) : CMap(nBlockSize) {}
};

class CMapStringToString : public CMap<CString, LPCTSTR, CString, LPCTSTR> {
  DECLARE_SERIAL(CMapStringToString)
 public:
  explicit CMapStringToString(INT_PTR nBlockSize = 10) : CMap(nBlockSize) {}
};
