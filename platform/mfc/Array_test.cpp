// CArray family: growth, insertion past the end, removal, copies, checked
// indexes.
#include "platform/mfc/Array.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// Changes small arrays step by step and compares the whole content with an expected vector at each
// stage. The function below copies the elements out through GetData and GetSize, so one comparison
// covers length, order and values. Arrays are local to each test, but within a test the expected
// values build on the calls before them, so steps cannot be reordered.
std::vector<WORD> Items(const CWordArray& a) { return std::vector<WORD>(a.GetData(), a.GetData() + a.GetSize()); }

TEST(Array, GrowInsertRemove) {
  CWordArray a;
  EXPECT_EQ(-1, a.GetUpperBound());
  EXPECT_EQ(0, a.Add(10));
  EXPECT_EQ(1, a.Add(20));
  a.InsertAt(1, 15);
  a.InsertAt(0, 5, 2);
  EXPECT_EQ((std::vector<WORD>{5, 5, 10, 15, 20}), Items(a));
  a.InsertAt(7, 70);  // past the end: grows with zeros first
  EXPECT_EQ((std::vector<WORD>{5, 5, 10, 15, 20, 0, 0, 70}), Items(a));
  a.RemoveAt(5, 2);
  a.RemoveAt(0);
  EXPECT_EQ((std::vector<WORD>{5, 10, 15, 20, 70}), Items(a));
  // Five elements grow to seven: 60 lands at index 6 and index 5 is filled with zero.
  a.SetAtGrow(6, 60);
  EXPECT_EQ(7, a.GetSize());
  EXPECT_EQ(6, a.GetUpperBound());
  EXPECT_EQ(0, a[5]);
  a.ElementAt(5) = 55;
  a[0] = 1;
  a.SetAt(1, 2);
  EXPECT_EQ((std::vector<WORD>{1, 2, 15, 20, 70, 55, 60}), Items(a));
  a.SetSize(2);
  EXPECT_EQ((std::vector<WORD>{1, 2}), Items(a));
  a.SetSize(4);
  EXPECT_EQ((std::vector<WORD>{1, 2, 0, 0}), Items(a));
  a.RemoveAll();
  EXPECT_TRUE(a.IsEmpty());
}

TEST(Array, CopyAppendAndInsertArrays) {
  CWordArray a, b;
  a.Add(1);
  a.Add(2);
  b.Copy(a);
  b.Append(b);  // itself
  EXPECT_EQ((std::vector<WORD>{1, 2, 1, 2}), Items(b));
  b.InsertAt(1, &a);
  EXPECT_EQ((std::vector<WORD>{1, 1, 2, 2, 1, 2}), Items(b));
  a.Copy(a);
  EXPECT_EQ((std::vector<WORD>{1, 2}), Items(a));

  CPtrArray p;
  int x = 0;
  p.SetSize(3);
  EXPECT_EQ(nullptr, p[2]);
  p[1] = &x;
  EXPECT_EQ(&x, p.GetAt(1));

  CStringArray s;
  s.Add("one");
  // s[0] refers to storage that growth may move, so the array has to copy the value before it
  // resizes.
  s.Add(s[0]);  // an element of the array itself
  s.InsertAt(0, s[1], 3);
  EXPECT_EQ(5, s.GetSize());
  EXPECT_EQ("one", s[4]);
}

TEST(Array, BadIndexesThrowInvalidArgument) {
  CWordArray a;
  a.Add(1);
  // The casts select an InsertAt overload, since a bare 0 converts equally well to WORD and to a
  // null pointer.
  const std::vector<std::function<void()>> calls = {
      [&] { a.GetAt(1); },         [&] { a.GetAt(-1); },       [&] { a[1] = 0; },
      [&] { a.SetAt(5, 0); },      [&] { a.ElementAt(-3); },   [&] { a.RemoveAt(1); },
      [&] { a.RemoveAt(0, 2); },   [&] { a.RemoveAt(-1); },    [&] { a.SetSize(-1); },
      [&] { a.InsertAt(-1, (WORD)0); },  [&] { a.SetAtGrow(-1, 0); }, [&] { a.InsertAt(0, (const CWordArray*)nullptr); },
  };
  for (size_t i = 0; i < calls.size(); ++i) {
    bool thrown = false;
    try {
      calls[i]();
    } catch (CInvalidArgException* e) {
      thrown = true;
      e->Delete();
    }
    EXPECT_TRUE(thrown) << "call " << i;
  }
  // Arguments are checked before the content changes, so the rejected calls leave the one element
  // as it was.
  EXPECT_EQ((std::vector<WORD>{1}), Items(a));
}

}  // namespace
