// CList family: order of insertion, walks both ways, positions that survive
// the removal of other elements, searches, and misuse.
#include "platform/mfc/List.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// GetNext has already moved pos on when the comma is decided, so a comma is written just when
// another element follows. An empty list gives "".
std::string Join(const CStringList& list) {
  std::string out;
  POSITION pos = list.GetHeadPosition();
  while (pos != nullptr) {
    out += list.GetNext(pos).str();
    if (pos != nullptr) out += ",";
  }
  return out;
}

// Follows the pPrev links from the tail, so together with Join it shows that an insertion or
// removal mended both directions of the chain.
std::string JoinBackwards(const CStringList& list) {
  std::string out;
  POSITION pos = list.GetTailPosition();
  while (pos != nullptr) {
    out += list.GetPrev(pos).str();
    if (pos != nullptr) out += ",";
  }
  return out;
}

TEST(List, InsertionsKeepTheirOrderBothWays) {
  CStringList list;
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_EQ(nullptr, list.GetHeadPosition());
  list.AddTail("b");
  list.AddHead("a");
  POSITION posC = list.AddTail("c");
  list.InsertBefore(posC, "b2");
  list.InsertAfter(posC, "d");
  list.InsertBefore(nullptr, "head");  // NULL: at the head
  list.InsertAfter(nullptr, "tail");   // NULL: at the tail
  EXPECT_EQ("head,a,b,b2,c,d,tail", Join(list));
  EXPECT_EQ("tail,d,c,b2,b,a,head", JoinBackwards(list));
  EXPECT_EQ(7, list.GetCount());
  EXPECT_EQ(7, list.GetSize());
  EXPECT_EQ("head", list.GetHead());
  EXPECT_EQ("tail", list.GetTail());
  EXPECT_EQ("head", list.RemoveHead());
  EXPECT_EQ("tail", list.RemoveTail());
  EXPECT_EQ("a,b,b2,c,d", Join(list));
  // posC still names the node of "c": the insertions around it and the removal of both ends
  // relinked its neighbours without replacing it.
  list.SetAt(posC, "C");
  EXPECT_EQ("C", list.GetAt(posC));
  list.RemoveAll();
  EXPECT_EQ(0, list.GetCount());
  EXPECT_EQ(nullptr, list.GetTailPosition());
}

TEST(List, RemovalDuringAWalk) {
  CStringList list;
  for (const char* s : {"1", "2", "3", "4", "5", "6"}) list.AddTail(s);
  // Remove the element just stepped over, and one ahead of the walk that
  // is not the position held.
  POSITION pos = list.GetHeadPosition();
  std::vector<std::string> visited;
  while (pos != nullptr) {
    POSITION cur = pos;
    // Must be a copy: GetNext returns a reference into the node, and s is compared once more after
    // RemoveAt(cur) has deleted that node.
    CString s = list.GetNext(pos);
    visited.push_back(s.str());
    // pos already holds "3" here, so deleting the node of "2" leaves the walk intact.
    if (s == "2") list.RemoveAt(cur);
    // pos holds "4", whose pNext is relinked to "6", so "5" is never visited. Removing "4" instead
    // would leave pos dangling.
    if (s == "3") list.RemoveAt(list.Find("5"));
  }
  EXPECT_EQ((std::vector<std::string>{"1", "2", "3", "4", "6"}), visited);
  EXPECT_EQ("1,3,4,6", Join(list));
  EXPECT_EQ("6,4,3,1", JoinBackwards(list));
  // The position of an element survives removing its neighbours.
  POSITION pos4 = list.Find("4");
  list.RemoveAt(list.Find("3"));
  list.RemoveAt(list.Find("6"));
  EXPECT_EQ("4", list.GetAt(pos4));
  // "4" is the tail by now, so this insertion must also move m_pNodeTail.
  list.InsertAfter(pos4, "5");
  EXPECT_EQ("1,4,5", Join(list));
}

TEST(List, FindAndFindIndex) {
  CStringList list;
  for (const char* s : {"x", "Y", "x", "z"}) list.AddTail(s);
  POSITION first = list.Find("x");
  ASSERT_NE(nullptr, first);
  // The search begins at the node after first, so it passes "Y" and stops at index 2.
  POSITION second = list.Find("x", first);
  ASSERT_NE(nullptr, second);
  EXPECT_NE(first, second);
  EXPECT_EQ(nullptr, list.Find("x", second));
  EXPECT_EQ(nullptr, list.Find("y"));  // exact, letter case counts
  EXPECT_EQ(list.FindIndex(2), second);
  EXPECT_EQ(nullptr, list.FindIndex(4));
  EXPECT_EQ(nullptr, list.FindIndex(-1));

  CPtrList ptrs;
  int a = 0, b = 0;
  ptrs.AddTail(&a);
  ptrs.AddTail(&b);
  EXPECT_EQ(ptrs.FindIndex(1), ptrs.Find(&b));
  EXPECT_EQ(nullptr, ptrs.Find(nullptr));
}

TEST(List, AppendingAListToItself) {
  CStringList list;
  list.AddTail("a");
  list.AddTail("b");
  // AddTail reads the count, 2, before it appends; a walk to the NULL end would chase its own new
  // nodes forever.
  list.AddTail(&list);
  EXPECT_EQ("a,b,a,b", Join(list));
  CStringList front;
  front.AddTail("1");
  front.AddTail("2");
  list.AddHead(&front);
  EXPECT_EQ("1,2,a,b,a,b", Join(list));
  // The old head stays the insertion point and the start of the walk: 1,2 becomes 1,1,2 and then
  // 1,2,1,2.
  front.AddHead(&front);
  EXPECT_EQ("1,2,1,2", Join(front));
}

TEST(List, MisuseThrowsInvalidArgument) {
  CObList list;
  POSITION none = nullptr;
  const std::vector<std::function<void()>> calls = {
      [&] { list.GetHead(); },        [&] { list.GetTail(); },
      [&] { list.RemoveHead(); },     [&] { list.RemoveTail(); },
      [&] { list.GetNext(none); },    [&] { list.GetPrev(none); },
      [&] { list.GetAt(nullptr); },   [&] { list.RemoveAt(nullptr); },
      [&] { list.SetAt(nullptr, nullptr); },
  };
  for (size_t i = 0; i < calls.size(); ++i) {
    bool thrown = false;
    try {
      calls[i]();
    } catch (CInvalidArgException* e) {
      thrown = true;
      // The exception arrives as a pointer, so the handler has to release it.
      e->Delete();
    }
    EXPECT_TRUE(thrown) << "call " << i;
  }
  // The checks throw before FreeNode can lower the count, so it stays 0 and not negative.
  EXPECT_EQ(0, list.GetCount());
}

}  // namespace
