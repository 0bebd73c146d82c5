// CMap and the string maps: bucket placement for chosen keys, the fixed
// layout that code built apart walks, walk order and stability, removal
// during a walk, rehashing, and misuse.
#include "platform/mfc/Map.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace {

using CDwordPtrMap = CMap<DWORD, DWORD, void*, void*>;

// Reads a map's buckets the way a walker built apart from it does: through
// the layout alone.
template <class M>
struct RawView : M {
  using typename M::CAssoc;
  // The map's fields are protected, so the view derives from the map to reach them. this-> is
  // needed because M is a template parameter, and a bare name is not looked up in such a base.
  typename M::CAssoc** Table() const { return this->m_pHashTable; }
  UINT Size() const { return this->m_nHashTableSize; }
  int Count() const { return this->m_nCount; }
  // Byte offsets of the fixed fields from the start of the object.
  size_t OffTable() const { return (size_t)((const char*)&this->m_pHashTable - (const char*)this); }
  size_t OffSize() const { return (size_t)((const char*)&this->m_nHashTableSize - (const char*)this); }
  size_t OffCount() const { return (size_t)((const char*)&this->m_nCount - (const char*)this); }
};

using Assoc = CDwordPtrMap::CAssoc;
// With 8-byte pointers the fields sit at 0, 8, 12 and 16; with 4-byte pointers at 0, 4, 8 and 12.
// Reordering them stops the build here instead of breaking a separately built walker at run time.
static_assert(offsetof(Assoc, pNext) == 0);
static_assert(offsetof(Assoc, nHashValue) == sizeof(void*));
static_assert(offsetof(Assoc, key) == sizeof(void*) + sizeof(UINT));
static_assert(offsetof(Assoc, value) == sizeof(void*) + 2 * sizeof(UINT));

// Makes a recognisable pointer value out of a number. The maps only store it and hand it back; it
// must not be dereferenced.
void* V(uintptr_t n) { return reinterpret_cast<void*>(n); }

// Collects the keys in walk order. GetNextAssoc moves pos on before it returns and leaves it null
// after the last entry, so an empty map skips the loop and the last key is still pushed.
std::vector<DWORD> WalkKeys(const CDwordPtrMap& map) {
  std::vector<DWORD> keys;
  POSITION pos = map.GetStartPosition();
  while (pos != nullptr) {
    DWORD k;
    void* v;
    map.GetNextAssoc(pos, k, v);
    keys.push_back(k);
  }
  return keys;
}

// With 8-byte pointers the expected offsets are 8, 16 and 20. No key is added, so the bucket count
// is already 17 while the bucket array is still null.
TEST(MapLayout, FieldsFollowTheObjectHeaderInOrder) {
  RawView<CDwordPtrMap> map;
  EXPECT_EQ(sizeof(void*), map.OffTable());  // after the vtable pointer of CObject
  EXPECT_EQ(2 * sizeof(void*), map.OffSize());
  EXPECT_EQ(2 * sizeof(void*) + sizeof(UINT), map.OffCount());
  EXPECT_EQ(17u, map.Size());
  EXPECT_EQ(nullptr, map.Table());
}

TEST(MapLayout, KeysLandInTheirBucketsNewestFirst) {
  // bucket = (key >> 4) % 17
  struct Case { DWORD key; UINT bucket; };
  // 0x110 >> 4 is 17, which wraps to bucket 0; 0x120 >> 4 is 18, which wraps to bucket 1, where
  // 0x10 already sits. 0x0F is shifted down to 0, and 0xFFFFFFFF ends in bucket 15.
  const Case cases[] = {
      {0x10, 1}, {0x20, 2}, {0x110, 0}, {0x120, 1}, {0x0F, 0}, {0xFFFFFFFF, 0x0FFFFFFFu % 17},
  };
  RawView<CDwordPtrMap> map;
  // For key 0xFFFFFFFF the DWORD sum wraps to 0, so that entry holds a null value. The check below
  // computes the same wrapped sum.
  for (const Case& c : cases) map.SetAt(c.key, V(c.key + 1));
  ASSERT_EQ(6, map.Count());
  for (const Case& c : cases) {
    bool found = false;
    for (Assoc* p = map.Table()[c.bucket]; p != nullptr; p = p->pNext) {
      if (p->key == c.key) {
        found = true;
        EXPECT_EQ(c.bucket, p->nHashValue);
        EXPECT_EQ(V(c.key + 1), p->value);
      }
    }
    EXPECT_TRUE(found) << c.key;
  }
  // Bucket 1 got 0x10, then 0x120 in front of it.
  ASSERT_NE(nullptr, map.Table()[1]);
  EXPECT_EQ(0x120u, map.Table()[1]->key);
  EXPECT_EQ(0x10u, map.Table()[1]->pNext->key);
  // The walk is bucket order, each chain from its front.
  std::vector<DWORD> want = {0x0F, 0x110, 0x120, 0x10, 0x20, 0xFFFFFFFF};
  EXPECT_EQ(want, WalkKeys(map));
  EXPECT_EQ(want, WalkKeys(map));  // and the same again
}

// The key becomes a DWORD before the shift, so zeros come in from the left: -1 gives 0x0FFFFFFF
// (bucket 15) and -17 gives 0x0FFFFFFE (bucket 14). A sign-keeping shift would put -1 in bucket 0.
TEST(MapLayout, SignedKeysHashAsTheir32Bits) {
  RawView<CMap<int, int, int, int>> map;
  map.SetAt(-1, 7);
  map.SetAt(-17, 8);
  for (UINT b = 0; b < map.Size(); ++b) {
    for (auto* p = map.Table()[b]; p != nullptr; p = p->pNext) {
      EXPECT_EQ((UINT)(((DWORD)p->key >> 4) % 17), b) << p->key;
    }
  }
  EXPECT_EQ(HashKey<int>(-1), 0x0FFFFFFFu);
}

TEST(MapLayout, StringKeysHashByTheirBytes) {
  // h = h * 33 + c: "a" is 97 (bucket 12), "ab" 97 * 33 + 98 = 3299
  // (bucket 1); bytes above 0x7F count as negative.
  EXPECT_EQ(97u, HashKey<LPCTSTR>("a"));
  EXPECT_EQ(3299u, HashKey<LPCTSTR>("ab"));
  EXPECT_EQ((UINT)-23, HashKey<LPCTSTR>("\xE9"));
  // A text must hash alike in both argument forms, or maps declared with different key argument
  // types would place it in different buckets.
  EXPECT_EQ(HashKey<LPCTSTR>("ab"), HashKey<const CString&>(CString("ab")));

  RawView<CMapStringToOb> map;
  map.SetAt("ab", nullptr);
  map.SetAt("a", nullptr);
  ASSERT_NE(nullptr, map.Table()[12]);
  EXPECT_EQ("a", map.Table()[12]->key);
  ASSERT_NE(nullptr, map.Table()[1]);
  EXPECT_EQ("ab", map.Table()[1]->key);
}

TEST(MapOperations, LookupSetRemove) {
  CMapStringToPtr map;
  void* v = V(99);
  EXPECT_FALSE(map.Lookup("x", v));
  EXPECT_EQ(V(99), v);  // untouched on a miss
  map.SetAt("x", V(1));
  map.SetAt("X", V(2));  // keys keep their case
  map["y"];              // added with a null value
  EXPECT_EQ(3, map.GetCount());
  EXPECT_TRUE(map.Lookup("y", v));
  EXPECT_EQ(nullptr, v);
  // SetAt goes through operator[], which finds the existing entry, so the value is overwritten and
  // no second entry appears.
  map.SetAt("x", V(3));  // replaces
  EXPECT_TRUE(map.Lookup("x", v));
  EXPECT_EQ(V(3), v);
  EXPECT_TRUE(map.RemoveKey("X"));
  EXPECT_FALSE(map.RemoveKey("X"));
  EXPECT_EQ(2, map.GetCount());
  map.RemoveAll();
  EXPECT_TRUE(map.IsEmpty());
  EXPECT_EQ(nullptr, map.GetStartPosition());
  // RemoveAll has also dropped the bucket array, so RemoveKey must return before it indexes it.
  EXPECT_FALSE(map.RemoveKey("x"));
  map.SetAt("again", V(4));  // usable after RemoveAll
  EXPECT_EQ(1, map.GetCount());
}

TEST(MapOperations, RemovingTheReturnedEntryDuringAWalk) {
  CDwordPtrMap map;
  // 200 keys over 17 buckets make chains of several entries, so the walk has to step both along a
  // chain and on to the next bucket.
  for (DWORD k = 0; k < 200; ++k) map.SetAt(k * 7, V(k));
  std::map<DWORD, int> seen;
  POSITION pos = map.GetStartPosition();
  while (pos != nullptr) {
    DWORD k;
    void* v;
    map.GetNextAssoc(pos, k, v);
    ++seen[k];
    // pos already names the following entry, so deleting the one just returned does not disturb
    // it. TRUE also shows that no key comes back twice.
    EXPECT_TRUE(map.RemoveKey(k));
  }
  EXPECT_EQ(200u, seen.size());
  EXPECT_EQ(0, map.GetCount());
}

TEST(MapOperations, InitHashTableKeepsEntries) {
  RawView<CDwordPtrMap> map;
  map.InitHashTable(5);
  EXPECT_EQ(5u, map.GetHashTableSize());
  for (DWORD k = 0; k < 50; ++k) map.SetAt(k << 4, V(k + 1));
  // Relinks the 50 entries into new chains without reallocating them. k << 4 hashes to k, so k =
  // 36 moves from bucket 36 % 5 = 1 to bucket 36 % 31 = 5.
  map.InitHashTable(31);
  EXPECT_EQ(31u, map.GetHashTableSize());
  EXPECT_EQ(50, map.GetCount());
  for (DWORD k = 0; k < 50; ++k) {
    void* v = nullptr;
    ASSERT_TRUE(map.Lookup(k << 4, v));
    EXPECT_EQ(V(k + 1), v);
    EXPECT_EQ(k % 31, (UINT)(HashKey<DWORD>(k << 4) % 31));
  }
  for (UINT b = 0; b < map.Size(); ++b) {
    // The stored bucket number must change with the move: GetNextAssoc resumes at nHashValue + 1,
    // so a stale number would make a walk skip or repeat buckets.
    for (Assoc* p = map.Table()[b]; p != nullptr; p = p->pNext) EXPECT_EQ(b, p->nHashValue);
  }
  try {
    // Zero must be refused because hashes are reduced modulo the bucket count.
    map.InitHashTable(0);
    FAIL();
  } catch (CInvalidArgException* e) {
    e->Delete();
  }
}

TEST(MapOperations, MisusedPositionThrows) {
  CDwordPtrMap map;
  POSITION pos = nullptr;
  DWORD k;
  void* v;
  try {
    // A null position is also what a finished walk leaves behind, so one call too many ends in
    // this exception.
    map.GetNextAssoc(pos, k, v);
    FAIL();
  } catch (CInvalidArgException* e) {
    e->Delete();
  }
}

TEST(MapOperations, NameMapWithStringValues) {
  CMap<DWORD, DWORD, CString, LPCTSTR> names;
  names.SetAt(0x1230, "C:\\Docs\\a.tif");
  names[0x4560] = "C:\\Docs\\b.pdf";
  CString s;
  ASSERT_TRUE(names.Lookup(0x1230, s));
  EXPECT_EQ("C:\\Docs\\a.tif", s);
  ASSERT_TRUE(names.Lookup(0x4560, s));
  EXPECT_EQ("C:\\Docs\\b.pdf", s);
}

TEST(MapOperations, StringToStringRoundTripsThroughAnArchive) {
  CMapStringToString map;
  map.SetAt("k1", "v1");
  map.SetAt("k2", "");
  CMemFile file;
  {
    // The inner scope destroys the storing archive before the file is rewound and read.
    CArchive ar(&file, CArchive::store);
    map.Serialize(ar);
  }
  file.SeekToBegin();
  CMapStringToString back;
  {
    CArchive ar(&file, CArchive::load);
    back.Serialize(ar);
  }
  CString v;
  ASSERT_EQ(2, back.GetCount());
  EXPECT_TRUE(back.Lookup("k1", v));
  EXPECT_EQ("v1", v);
  // v still holds "v1" here, so the empty text expected below shows that it was overwritten. The
  // TRUE result tells an empty value from a missing key.
  EXPECT_TRUE(back.Lookup("k2", v));
  EXPECT_EQ("", v);
}

TEST(MapOperations, PointerMapsCannotBeArchived) {
  CMapStringToPtr map;
  // One entry is needed: an empty map would write only its count and never reach a pointer
  // element.
  map.SetAt("a", V(1));
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  try {
    map.Serialize(ar);
    FAIL();
  } catch (CNotSupportedException* e) {
    e->Delete();
  }
}

}  // namespace
