// CArchive: the stored format byte for byte against hand-built buffers,
// round trips of string-to-object maps, and truncated or hostile archives.
#include "platform/mfc/Archive.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/mfc/Array.h"
#include "platform/mfc/List.h"
#include "platform/mfc/Map.h"

namespace {

// A versionable record like the backup's attribute record: one DWORD.
class CTestAttr : public CObject {
  DECLARE_SERIAL(CTestAttr)
 public:
  CTestAttr() = default;
  explicit CTestAttr(DWORD dw) : m_dwAttr(dw) {}
  void Serialize(CArchive& ar) override {
    if (ar.IsStoring()) {
      ar << m_dwAttr;
    } else {
      // Taken once, because GetObjectSchema resets the value as it returns it.
      s_nLastSchema = ar.GetObjectSchema();
      ar >> m_dwAttr;
    }
  }
  // Not a value the tests check for, so a load that skipped the field would show.
  DWORD m_dwAttr = 0xFFFFFFFF;
  // Static, because the archive creates the loaded objects itself and the tests read the schema
  // afterwards.
  static UINT s_nLastSchema;
};
UINT CTestAttr::s_nLastSchema = 0;

// A class that accepts only its own schema.
class CTestFixed : public CObject {
  DECLARE_SERIAL(CTestFixed)
 public:
  void Serialize(CArchive& ar) override {
    if (ar.IsStoring()) ar << m_w; else ar >> m_w;
  }
  WORD m_w = 0;
};

// CTestAttr carries the versionable bit, so stored schema 7 loads as well as 1; CTestFixed below
// has plain schema 3 and refuses a stored 4 with badSchema. The bit itself is not written: the
// stored WORD is 1.
IMPLEMENT_SERIAL(CTestAttr, CObject, VERSIONABLE_SCHEMA | 1)
IMPLEMENT_SERIAL(CTestFixed, CObject, 3)

using Bytes = std::vector<BYTE>;

// Builds expected archive bytes by hand, little-endian.
struct B {
  Bytes b;
  B& u8(unsigned v) { b.push_back((BYTE)v); return *this; }
  B& u16(unsigned v) { return u8(v & 0xFF).u8(v >> 8); }
  B& u32(DWORD v) { return u16(v & 0xFFFF).u16(v >> 16); }
  B& raw(const std::string& s) { b.insert(b.end(), s.begin(), s.end()); return *this; }
  // Right for lengths up to 254; from 255 on the archive puts a 0xFF prefix first, which tests add
  // by hand.
  B& str(const std::string& s) { return u8((unsigned)s.size()).raw(s); }  // short strings only
  // Appends the description alone; the object's own data must follow. CTestAttr with schema 1
  // becomes FF FF, 01 00, 09 00 and the nine letters.
  B& newClass(const char* name, unsigned schema) {
    return u16(0xFFFF).u16(schema).u16((unsigned)std::string(name).size()).raw(name);
  }
};

template <class F>
Bytes Store(F write) {
  CMemFile file;
  {
    CArchive ar(&file, CArchive::store);
    write(ar);
    // An explicit Close lets a write error reach the test; the destructor would swallow it.
    ar.Close();
  }
  return Bytes(file.GetBufferPtr(), file.GetBufferPtr() + file.GetLength());
}

// Loads from bytes; returns the archive exception's cause, or -1 when none
// was thrown. `read` runs inside the archive.
template <class F>
int Load(const Bytes& bytes, F read) {
  // The copy is declared first so that it outlives the file and the archive reading it, and it
  // keeps the caller's bytes untouched.
  Bytes copy = bytes;
  CMemFile file(copy.empty() ? nullptr : copy.data(), (UINT)copy.size());
  // Only archive exceptions become a return value; anything else passes on to the test.
  try {
    CArchive ar(&file, CArchive::load);
    read(ar);
  } catch (CArchiveException* e) {
    int cause = e->m_cause;
    e->Delete();
    return cause;
  }
  return -1;
}

// The loaded objects belong to the test, not to the map. Collecting them in a set first means an
// object stored under two keys is deleted once, and a null value does no harm, as deleting null is
// a no-op.
void FreeValues(CMapStringToOb& map) {
  std::set<CObject*> distinct;
  POSITION pos = map.GetStartPosition();
  while (pos != nullptr) {
    CString key;
    CObject* pOb;
    map.GetNextAssoc(pos, key, pOb);
    distinct.insert(pOb);
  }
  for (CObject* p : distinct) delete p;
  map.RemoveAll();
}

// Whatever was loaded before a failure stays in the map, so the failure tests run FreeValues as
// well.
int LoadMap(const Bytes& bytes, CMapStringToOb& map) {
  return Load(bytes, [&](CArchive& ar) { map.Serialize(ar); });
}

TEST(ArchiveFormat, ValuesAreLittleEndian) {
  Bytes got = Store([](CArchive& ar) {
    ar << (BYTE)0xAB << (WORD)0x1234 << (short)-2 << (int)-1 << (DWORD)0x89ABCDEF << true << 'x' << 1.5f << -2.0;
  });
  // -2 as a short is 0xFFFE. 1.5f has the bits 0x3FC00000, and -2.0 is 0xC000000000000000, whose
  // low half comes first, hence the zero before 0xC0000000.
  Bytes want = B().u8(0xAB).u16(0x1234).u16(0xFFFE).u32(0xFFFFFFFF).u32(0x89ABCDEF).u8(1).u8('x')
                   .u32(0x3FC00000).u32(0).u32(0xC0000000).b;
  EXPECT_EQ(want, got);

  BYTE by = 0; WORD w = 0; short s = 0; int i = 0; DWORD dw = 0; bool b = false; char c = 0; float f = 0; double d = 0;
  EXPECT_EQ(-1, Load(got, [&](CArchive& ar) { ar >> by >> w >> s >> i >> dw >> b >> c >> f >> d; }));
  EXPECT_EQ(0xAB, by);
  EXPECT_EQ(0x1234, w);
  EXPECT_EQ(-2, s);
  EXPECT_EQ(-1, i);
  EXPECT_EQ(0x89ABCDEFu, dw);
  EXPECT_TRUE(b);
  EXPECT_EQ('x', c);
  EXPECT_EQ(1.5f, f);
  EXPECT_EQ(-2.0, d);
}

TEST(ArchiveFormat, CountPrefixes) {
  struct Case { DWORD n; Bytes want; };
  // 0xFFFE is the last count to fit 16 bits; 0xFFFF, being the marker, is the first to need six
  // bytes.
  const Case cases[] = {
      {0, B().u16(0).b},
      {0xFFFE, B().u16(0xFFFE).b},
      {0xFFFF, B().u16(0xFFFF).u32(0xFFFF).b},
      {0x12345678, B().u16(0xFFFF).u32(0x12345678).b},
  };
  for (const Case& c : cases) {
    Bytes got = Store([&](CArchive& ar) { ar.WriteCount(c.n); });
    EXPECT_EQ(c.want, got) << c.n;
    DWORD back = 0;
    EXPECT_EQ(-1, Load(got, [&](CArchive& ar) { back = ar.ReadCount(); }));
    EXPECT_EQ(c.n, back);
  }
}

TEST(ArchiveFormat, StringLengthPrefixes) {
  struct Case { size_t len; Bytes prefix; };
  // The pairs 254 and 255, then 0xFFFD and 0xFFFE, lie on either side of the two prefix changes.
  // 0x10001 is one byte more than a 64 KB read chunk, so that load takes two passes.
  const Case cases[] = {
      {0, B().u8(0).b},
      {254, B().u8(254).b},
      {255, B().u8(0xFF).u16(255).b},
      {300, B().u8(0xFF).u16(0x012C).b},
      {0xFFFD, B().u8(0xFF).u16(0xFFFD).b},
      {0xFFFE, B().u8(0xFF).u16(0xFFFF).u32(0xFFFE).b},
      {0x10001, B().u8(0xFF).u16(0xFFFF).u32(0x10001).b},
  };
  for (const Case& c : cases) {
    std::string text(c.len, 'n');
    // The repeating alphabet makes lost or misplaced bytes visible, which a run of one letter
    // would hide.
    for (size_t i = 0; i < c.len; ++i) text[i] = (char)('a' + i % 26);
    Bytes got = Store([&](CArchive& ar) { ar << CString(text); });
    Bytes want = c.prefix;
    want.insert(want.end(), text.begin(), text.end());
    EXPECT_EQ(want, got) << c.len;
    CString back("sentinel");
    EXPECT_EQ(-1, Load(got, [&](CArchive& ar) { ar >> back; }));
    EXPECT_EQ(text, back.str()) << c.len;
  }
}

TEST(ArchiveFormat, WideStringIsReadAsUtf8) {
  // 0xFF 0xFFFE marks UTF-16 units; "hé" then U+1F600 as a surrogate pair,
  // then a lone surrogate.
  Bytes bytes = B().u8(0xFF).u16(0xFFFE).u8(5).u16('h').u16(0xE9).u16(0xD83D).u16(0xDE00).u16(0xDC00).b;
  // The length byte 5 counts units, not bytes: the surrogate pair takes two of them and gives one
  // character.
  CString s;
  ASSERT_EQ(-1, Load(bytes, [&](CArchive& ar) { ar >> s; }));
  // 0xE9 becomes C3 A9, the pair F0 9F 98 80, and the lone 0xDC00 the replacement character EF BF
  // BD.
  EXPECT_EQ("h\xC3\xA9\xF0\x9F\x98\x80\xEF\xBF\xBD", s.str());
}

TEST(ArchiveMap, EmptyMapIsTwoZeroBytes) {
  CMapStringToOb map;
  Bytes got = Store([&](CArchive& ar) { map.Serialize(ar); });
  EXPECT_EQ(B().u16(0).b, got);
  CMapStringToOb back;
  EXPECT_EQ(-1, LoadMap(got, back));
  EXPECT_EQ(0, back.GetCount());
}

TEST(ArchiveMap, OneEntry) {
  CMapStringToOb map;
  CTestAttr attr(0x20);
  map.SetAt("a.tif", &attr);
  Bytes got = Store([&](CArchive& ar) { map.Serialize(ar); });
  // The object follows its key, and its four data bytes come right after the class description,
  // with no length or object number in between.
  EXPECT_EQ(B().u16(1).str("a.tif").newClass("CTestAttr", 1).u32(0x20).b, got);

  CMapStringToOb back;
  ASSERT_EQ(-1, LoadMap(got, back));
  CObject* pOb = nullptr;
  ASSERT_TRUE(back.Lookup("a.tif", pOb));
  ASSERT_TRUE(pOb->IsKindOf(RUNTIME_CLASS(CTestAttr)));
  EXPECT_EQ(0x20u, static_cast<CTestAttr*>(pOb)->m_dwAttr);
  EXPECT_EQ(1u, CTestAttr::s_nLastSchema);
  FreeValues(back);

  // The class's own loading operator reads the same object reference.
  CTestAttr* pAttr = nullptr;
  // Skips the 2-byte count, the length byte and the five letters of a.tif, 8 bytes in all, so the
  // data starts at the object tag.
  Bytes object(got.begin() + 8, got.end());
  ASSERT_EQ(-1, Load(object, [&](CArchive& ar) { ar >> pAttr; }));
  ASSERT_NE(nullptr, pAttr);
  EXPECT_EQ(0x20u, pAttr->m_dwAttr);
  delete pAttr;
}

TEST(ArchiveMap, ThreeEntriesDescribeTheClassOnceInBucketOrder) {
  // One-letter keys hash to their byte: 'a' (97) is bucket 12 of 17, 'b'
  // 13, 'c' 14, so the walk and the file are a, b, c whatever the order of
  // insertion.
  CMapStringToOb map;
  CTestAttr c(3), a(1), b(2);
  // Inserted out of order, so that writing in insertion order would not give the expected bytes.
  map.SetAt("c", &c);
  map.SetAt("a", &a);
  map.SetAt("b", &b);
  Bytes got = Store([&](CArchive& ar) { map.Serialize(ar); });
  // The class takes index 1 and the objects 2, 3 and 4, so both later entries refer back to the
  // class as 0x8000 | 1.
  Bytes want = B().u16(3)
                   .str("a").newClass("CTestAttr", 1).u32(1)
                   .str("b").u16(0x8001).u32(2)
                   .str("c").u16(0x8001).u32(3).b;
  EXPECT_EQ(want, got);

  CMapStringToOb back;
  ASSERT_EQ(-1, LoadMap(got, back));
  ASSERT_EQ(3, back.GetCount());
  for (auto [key, value] : {std::pair{"a", 1u}, {"b", 2u}, {"c", 3u}}) {
    CObject* pOb = nullptr;
    ASSERT_TRUE(back.Lookup(key, pOb)) << key;
    EXPECT_EQ(value, static_cast<CTestAttr*>(pOb)->m_dwAttr) << key;
  }
  FreeValues(back);
}

TEST(ArchiveMap, LongNameUsesThreeBytePrefix) {
  std::string name(300, 'x');
  CMapStringToOb map;
  CTestAttr attr(0x80);
  map.SetAt(name.c_str(), &attr);
  Bytes got = Store([&](CArchive& ar) { map.Serialize(ar); });
  Bytes want = B().u16(1).u8(0xFF).u16(300).raw(name).newClass("CTestAttr", 1).u32(0x80).b;
  EXPECT_EQ(want, got);
  CMapStringToOb back;
  ASSERT_EQ(-1, LoadMap(got, back));
  CObject* pOb = nullptr;
  EXPECT_TRUE(back.Lookup(name.c_str(), pOb));
  FreeValues(back);
}

TEST(ArchiveMap, CountOf0xFFFFOrMoreUsesTheLongForm) {
  const int n = 0xFFFF + 2;
  CMapStringToOb map;
  // Sized once and not resized, as the map keeps the elements' addresses.
  std::vector<CTestAttr> attrs(n);
  CString key;
  for (int i = 0; i < n; ++i) {
    attrs[i].m_dwAttr = (DWORD)i;
    key.Format("%d", i);
    map.SetAt(key, &attrs[i]);
  }
  Bytes got = Store([&](CArchive& ar) { map.Serialize(ar); });
  Bytes head = B().u16(0xFFFF).u32((DWORD)n).b;
  ASSERT_GT(got.size(), head.size());
  EXPECT_EQ(head, Bytes(got.begin(), got.begin() + 6));

  // Rebuild the whole file by hand from the map's walk.
  B want;
  want.u16(0xFFFF).u32((DWORD)n);
  bool first = true;
  // Serialize is expected to write in the order of this same walk, so the test needs no knowledge
  // of the hash of longer keys.
  POSITION pos = map.GetStartPosition();
  while (pos != nullptr) {
    CString k;
    CObject* pOb;
    map.GetNextAssoc(pos, k, pOb);
    want.str(k.str());
    // Only the first object written describes the class, which gets index 1.
    if (first) want.newClass("CTestAttr", 1); else want.u16(0x8001);
    first = false;
    want.u32(static_cast<CTestAttr*>(pOb)->m_dwAttr);
  }
  EXPECT_EQ(want.b, got);

  CMapStringToOb back;
  ASSERT_EQ(-1, LoadMap(got, back));
  EXPECT_EQ(n, back.GetCount());
  CObject* pOb = nullptr;
  ASSERT_TRUE(back.Lookup("65536", pOb));
  EXPECT_EQ(65536u, static_cast<CTestAttr*>(pOb)->m_dwAttr);
  FreeValues(back);
}

TEST(ArchiveMap, NullObjectAndAnySchemaOfAVersionableClassAreAccepted) {
  Bytes bytes = B().u16(2).str("none").u16(0x0000).str("v7").newClass("CTestAttr", 7).u32(0x21).b;
  CMapStringToOb map;
  ASSERT_EQ(-1, LoadMap(bytes, map));
  // Starts as a non-null value, so that the check below proves Lookup stored the null.
  CObject* pOb = reinterpret_cast<CObject*>(1);
  ASSERT_TRUE(map.Lookup("none", pOb));
  EXPECT_EQ(nullptr, pOb);
  ASSERT_TRUE(map.Lookup("v7", pOb));
  EXPECT_EQ(0x21u, static_cast<CTestAttr*>(pOb)->m_dwAttr);
  // The archive hands over the stored schema 7, not the class's own 1.
  EXPECT_EQ(7u, CTestAttr::s_nLastSchema);
  FreeValues(map);
}

TEST(ArchiveObjects, SharedObjectIsWrittenOnceAndReadBackShared) {
  CMapStringToOb map;
  CTestAttr attr(5);
  map.SetAt("a", &attr);
  map.SetAt("b", &attr);
  Bytes got = Store([&](CArchive& ar) { map.Serialize(ar); });
  // Class index 1, object index 2; the second entry refers to object 2.
  EXPECT_EQ(B().u16(2).str("a").newClass("CTestAttr", 1).u32(5).str("b").u16(0x0002).b, got);
  CMapStringToOb back;
  ASSERT_EQ(-1, LoadMap(got, back));
  CObject *pA = nullptr, *pB = nullptr;
  back.Lookup("a", pA);
  back.Lookup("b", pB);
  EXPECT_NE(nullptr, pA);
  EXPECT_EQ(pA, pB);
  FreeValues(back);
}

TEST(ArchiveObjects, IndexesFrom0x7FFFUseThe32BitTag) {
  // Objects take indexes 2.. after their class (1); object i has index
  // i + 2, so object 0x7FFD is the first with index 0x7FFF.
  const int n = 0x7FFE;
  std::vector<CTestAttr> attrs(n);
  CTestFixed fixed1, fixed2;
  CObList list;
  for (int i = 0; i < n; ++i) list.AddTail(&attrs[i]);
  // A repeated object takes no new index, which leaves 0x8000 for the class that follows.
  list.AddTail(&attrs[0x7FFD]);  // object reference 0x7FFF
  list.AddTail(&fixed1);         // new class, index 0x8000
  list.AddTail(&fixed2);         // class reference 0x8000
  Bytes got = Store([&](CArchive& ar) { list.Serialize(ar); });

  // Tail of the file: the back reference, the new class with fixed1's WORD,
  // the big class tag with fixed2's WORD.
  Bytes tail = B().u16(0x7FFF).u32(0x7FFF).newClass("CTestFixed", 3).u16(0)
                   .u16(0x7FFF).u32(0x80000000u | 0x8000).u16(0).b;
  ASSERT_GT(got.size(), tail.size());
  EXPECT_EQ(tail, Bytes(got.end() - (long)tail.size(), got.end()));

  CObList back;
  ASSERT_EQ(-1, Load(got, [&](CArchive& ar) { back.Serialize(ar); }));
  ASSERT_EQ(n + 3, back.GetCount());
  // Position n follows the n records, so this is the repeated entry; it must be the very object at
  // 0x7FFD.
  CObject* pRef = back.GetAt(back.FindIndex(n));
  EXPECT_EQ(back.GetAt(back.FindIndex(0x7FFD)), pRef);
  EXPECT_TRUE(back.GetTail()->IsKindOf(RUNTIME_CLASS(CTestFixed)));
  std::set<CObject*> distinct;
  POSITION pos = back.GetHeadPosition();
  while (pos != nullptr) distinct.insert(back.GetNext(pos));
  EXPECT_EQ((size_t)n + 2, distinct.size());
  for (CObject* p : distinct) delete p;
}

TEST(ArchiveObjects, ReadObjectChecksTheRequestedClass) {
  CTestFixed fixed;
  Bytes got = Store([&](CArchive& ar) { ar << &fixed; });
  // The class test in ReadClass fails before an object is created, so there is nothing to free
  // here.
  EXPECT_EQ(CArchiveException::badClass, Load(got, [](CArchive& ar) { ar.ReadObject(RUNTIME_CLASS(CTestAttr)); }));
  CTestFixed* p = nullptr;
  EXPECT_EQ(-1, Load(got, [&](CArchive& ar) { ar >> p; }));
  ASSERT_NE(nullptr, p);
  delete p;
}

TEST(ArchiveObjects, NonSerialisableClassIsRefused) {
  CFileException e;
  CMemFile file;
  CArchive ar(&file, CArchive::store);
  try {
    // Refused by WriteClass on the class's schema, before a byte is written, so ar's destructor
    // has nothing to flush.
    ar << &e;
    FAIL() << "no exception";
  } catch (CNotSupportedException* pEx) {
    pEx->Delete();
  }
}

TEST(ArchiveModes, WrongDirectionThrows) {
  CMemFile file;
  {
    CArchive ar(&file, CArchive::store);
    try {
      DWORD dw;
      ar >> dw;
      FAIL();
    } catch (CArchiveException* e) {
      // The cause names what the archive can do: writeOnly for a read from a storing one, readOnly
      // for a write to a loading one.
      EXPECT_EQ(CArchiveException::writeOnly, e->m_cause);
      e->Delete();
    }
  }
  EXPECT_EQ(CArchiveException::readOnly, Load(B().u32(0).b, [](CArchive& ar) { ar << (DWORD)1; }));
}

// Every strict prefix of a valid archive fails with endOfFile, and nothing
// read before the cut leaks (the sanitizer build checks that).
TEST(ArchiveHostile, TruncationAnywhereIsEndOfFile) {
  CMapStringToOb map;
  CTestAttr a(1), b(2), c(3);
  map.SetAt("first.tif", &a);
  map.SetAt("second.tif", &b);
  map.SetAt(CString(std::string(300, 'z')), &c);
  Bytes full = Store([&](CArchive& ar) { map.Serialize(ar); });
  // Stops one short of the full size, which would load. A cut at 0 fails in reading the count.
  for (size_t len = 0; len < full.size(); ++len) {
    CMapStringToOb back;
    int cause = LoadMap(Bytes(full.begin(), full.begin() + (long)len), back);
    EXPECT_EQ(CArchiveException::endOfFile, cause) << "cut at " << len;
    FreeValues(back);
  }
}

TEST(ArchiveHostile, BadTagsAndClassesFailWithTheirCause) {
  struct Case { const char* what; Bytes bytes; int cause; };
  // In the two-entry cases the class has index 1 and the first object 2, so tag 0x0001 names a
  // class where an object is due, and 0x8002 an object where a class is due. The two big tags
  // share the index 0x123456 and differ only in the class bit, so they take different paths to
  // badIndex.
  const Case cases[] = {
      {"huge count, no data", B().u16(0xFFFF).u32(0xFFFFFFFF).b, CArchiveException::endOfFile},
      {"huge string length", B().u16(1).u8(0xFF).u16(0xFFFF).u32(0xFFFFFFF0).raw("abc").b, CArchiveException::endOfFile},
      {"huge wide string", B().u16(1).u8(0xFF).u16(0xFFFE).u8(0xFF).u16(0xFFFF).u32(0x7FFFFFFF).b, CArchiveException::endOfFile},
      {"class index never seen", B().u16(1).str("a").u16(0x8005).u32(0).b, CArchiveException::badIndex},
      {"class index 0", B().u16(1).str("a").u16(0x8000).u32(0).b, CArchiveException::badIndex},
      {"object index never seen", B().u16(1).str("a").u16(0x0007).b, CArchiveException::badIndex},
      {"object reference to a class", B().u16(2).str("a").newClass("CTestAttr", 1).u32(0).str("b").u16(0x0001).b,
       CArchiveException::badIndex},
      {"class reference to an object", B().u16(2).str("a").newClass("CTestAttr", 1).u32(0).str("b").u16(0x8002).u32(0).b,
       CArchiveException::badIndex},
      {"big tag to nothing", B().u16(1).str("a").u16(0x7FFF).u32(0x00123456).b, CArchiveException::badIndex},
      {"big class tag to nothing", B().u16(1).str("a").u16(0x7FFF).u32(0x80123456).b, CArchiveException::badIndex},
      {"unknown class", B().u16(1).str("a").newClass("CNoSuchClass", 1).u32(0).b, CArchiveException::badClass},
      {"empty class name", B().u16(1).str("a").u16(0xFFFF).u16(1).u16(0).b, CArchiveException::badClass},
      {"overlong class name", B().u16(1).str("a").u16(0xFFFF).u16(1).u16(200).raw(std::string(200, 'C')).b,
       CArchiveException::badClass},
      {"name with a zero byte", B().u16(1).str("a").u16(0xFFFF).u16(1).u16(4).raw(std::string("CTe\0", 4)).b,
       CArchiveException::badClass},
      {"class that cannot be archived", B().u16(1).str("a").newClass("CFileException", 1).b, CArchiveException::badClass},
      {"wrong schema of a fixed class", B().u16(1).str("a").newClass("CTestFixed", 4).u16(0).b, CArchiveException::badSchema},
  };
  for (const Case& c : cases) {
    CMapStringToOb map;
    EXPECT_EQ(c.cause, LoadMap(c.bytes, map)) << c.what;
    FreeValues(map);
  }
}

TEST(ArchiveCollections, StringListAndWordArrayRoundTrip) {
  CStringList list;
  list.AddTail("one");
  list.AddTail("");
  list.AddTail("three");
  CWordArray words;
  words.Add(1);
  words.Add(0xBEEF);
  // Two collections share one archive without any separator, so loading must take them in the same
  // order.
  Bytes got = Store([&](CArchive& ar) {
    list.Serialize(ar);
    words.Serialize(ar);
  });
  // The empty string is a lone zero length byte; each WORD element takes two bytes with no tag.
  EXPECT_EQ(B().u16(3).str("one").str("").str("three").u16(2).u16(1).u16(0xBEEF).b, got);

  CStringList list2;
  CWordArray words2;
  words2.Add(99);  // loading replaces an array's content
  ASSERT_EQ(-1, Load(got, [&](CArchive& ar) {
              list2.Serialize(ar);
              words2.Serialize(ar);
            }));
  ASSERT_EQ(3, list2.GetCount());
  EXPECT_EQ("three", list2.GetTail());
  ASSERT_EQ(2, words2.GetSize());
  EXPECT_EQ(0xBEEF, words2[1]);
  // A hostile element count does not make the array allocate it up front.
  EXPECT_EQ(CArchiveException::endOfFile,
            Load(B().u16(0xFFFF).u32(0xFFFFFFFF).u16(7).b, [&](CArchive& ar) { words2.Serialize(ar); }));
}

TEST(ArchiveBuffer, SmallBufferAndFlushKeepTheFilePosition) {
  // A 16-byte buffer splits values across refills.
  CMemFile file;
  {
    CArchive ar(&file, CArchive::store, 16);
    // Each record is 4 + 1 + 2 = 7 bytes. Two of them fill 14 of the 16, so the third number does
    // not fit and forces an early flush.
    for (DWORD i = 0; i < 100; ++i) ar << i << CString("xy");
    ar.Close();
  }
  ASSERT_EQ(100u * 7, file.GetLength());
  file.SeekToBegin();
  {
    CArchive ar(&file, CArchive::load, 16);
    for (DWORD i = 0; i < 50; ++i) {
      DWORD v;
      CString s;
      ar >> v >> s;
      ASSERT_EQ(i, v);
      ASSERT_EQ("xy", s);
    }
    ar.Flush();  // gives back what was buffered ahead
    // 50 records end at 350. Every second record starts a refill, so the file had been read to 336
    // + 16 = 352, and Flush moves it back by 2.
    EXPECT_EQ(50u * 7, file.GetPosition());
  }
}

}  // namespace
