// The class library's lists: the template CList and the lists the system
// names, CPtrList (void*), CObList (CObject*) and CStringList (CString).
//
// A list is doubly linked; a POSITION is the node of an element, NULL past
// either end. A position stays valid until its own element is removed, so a
// walk may remove the element it has just stepped over (GetNext moves the
// position on first) or any other element than the one the position holds.
//
// Misuse that the class library only asserts against throws
// CInvalidArgException* here: the head or tail of an empty list, a NULL
// position given to GetAt/GetNext/GetPrev/SetAt/RemoveAt. A position that
// belongs to another list, or to a removed element, is not detected.
#pragma once

#include <new>

#include "platform/mfc/Archive.h"
#include "platform/mfc/Exception.h"
#include "platform/mfc/Object.h"
#include "platform/mfc/String.h"

template <class TYPE, class ARG_TYPE = const TYPE&>
class CList : public CObject {
 protected:
  struct CNode {
    CNode* pNext;
    CNode* pPrev;
    TYPE data;
  };

 public:
  explicit CList(INT_PTR nBlockSize = 10) : m_nBlockSize(nBlockSize) {}
  ~CList() override { RemoveAll(); }

  INT_PTR GetCount() const { return m_nCount; }
  INT_PTR GetSize() const { return m_nCount; }
  BOOL IsEmpty() const { return m_nCount == 0; }

  TYPE& GetHead() { return NonEmpty(m_pNodeHead)->data; }
  const TYPE& GetHead() const { return NonEmpty(m_pNodeHead)->data; }
  TYPE& GetTail() { return NonEmpty(m_pNodeTail)->data; }
  const TYPE& GetTail() const { return NonEmpty(m_pNodeTail)->data; }

  TYPE RemoveHead() {
    CNode* pNode = NonEmpty(m_pNodeHead);
    TYPE value = pNode->data;
    FreeNode(pNode);
    return value;
  }
  TYPE RemoveTail() {
    CNode* pNode = NonEmpty(m_pNodeTail);
    TYPE value = pNode->data;
    FreeNode(pNode);
    return value;
  }

  POSITION AddHead(ARG_TYPE newElement) { return InsertNode(nullptr, m_pNodeHead, newElement); }
  POSITION AddTail(ARG_TYPE newElement) { return InsertNode(m_pNodeTail, nullptr, newElement); }
  // Copies the elements of another list (which may be this one) to the
  // front or the back, keeping their order.
  void AddHead(const CList* pNewList) {
    if (pNewList == nullptr) AfxThrowInvalidArgException();
    CNode* pFirst = m_pNodeHead;
    INT_PTR n = pNewList->m_nCount;
    CNode* pAfter = nullptr;
    for (CNode* p = pNewList->m_pNodeHead; n-- > 0; p = p->pNext) {
      pAfter = Node(InsertNode(pAfter, pFirst, p->data));
    }
  }
  void AddTail(const CList* pNewList) {
    if (pNewList == nullptr) AfxThrowInvalidArgException();
    INT_PTR n = pNewList->m_nCount;
    for (CNode* p = pNewList->m_pNodeHead; n-- > 0; p = p->pNext) AddTail(p->data);
  }

  void RemoveAll() {
    CNode* p = m_pNodeHead;
    while (p != nullptr) {
      CNode* pNext = p->pNext;
      delete p;
      p = pNext;
    }
    m_pNodeHead = m_pNodeTail = nullptr;
    m_nCount = 0;
  }

  POSITION GetHeadPosition() const { return Pos(m_pNodeHead); }
  POSITION GetTailPosition() const { return Pos(m_pNodeTail); }
  // The element at rPosition; rPosition moves to the next (previous) one.
  TYPE& GetNext(POSITION& rPosition) {
    CNode* pNode = Valid(rPosition);
    rPosition = Pos(pNode->pNext);
    return pNode->data;
  }
  const TYPE& GetNext(POSITION& rPosition) const {
    CNode* pNode = Valid(rPosition);
    rPosition = Pos(pNode->pNext);
    return pNode->data;
  }
  TYPE& GetPrev(POSITION& rPosition) {
    CNode* pNode = Valid(rPosition);
    rPosition = Pos(pNode->pPrev);
    return pNode->data;
  }
  const TYPE& GetPrev(POSITION& rPosition) const {
    CNode* pNode = Valid(rPosition);
    rPosition = Pos(pNode->pPrev);
    return pNode->data;
  }

  TYPE& GetAt(POSITION position) { return Valid(position)->data; }
  const TYPE& GetAt(POSITION position) const { return Valid(position)->data; }
  void SetAt(POSITION pos, ARG_TYPE newElement) { Valid(pos)->data = newElement; }
  void RemoveAt(POSITION position) { FreeNode(Valid(position)); }

  // A NULL position inserts at the head (InsertBefore) or the tail
  // (InsertAfter).
  POSITION InsertBefore(POSITION position, ARG_TYPE newElement) {
    if (position == nullptr) return AddHead(newElement);
    CNode* pNode = Node(position);
    return InsertNode(pNode->pPrev, pNode, newElement);
  }
  POSITION InsertAfter(POSITION position, ARG_TYPE newElement) {
    if (position == nullptr) return AddTail(newElement);
    CNode* pNode = Node(position);
    return InsertNode(pNode, pNode->pNext, newElement);
  }

  // The first element equal to searchValue after startAfter (from the head
  // when NULL), or NULL.
  POSITION Find(ARG_TYPE searchValue, POSITION startAfter = nullptr) const {
    CNode* p = startAfter == nullptr ? m_pNodeHead : Node(startAfter)->pNext;
    for (; p != nullptr; p = p->pNext) {
      if (p->data == searchValue) return Pos(p);
    }
    return nullptr;
  }
  // The position of the element at index nIndex (0 is the head), or NULL
  // when out of range.
  POSITION FindIndex(INT_PTR nIndex) const {
    if (nIndex < 0 || nIndex >= m_nCount) return nullptr;
    CNode* p = m_pNodeHead;
    while (nIndex-- > 0) p = p->pNext;
    return Pos(p);
  }

  // The element count, then each element (SerializeElements). Loading
  // appends to what the list holds.
  void Serialize(CArchive& ar) override {
    CObject::Serialize(ar);
    if (ar.IsStoring()) {
      ar.WriteCount((DWORD)m_nCount);
      for (CNode* p = m_pNodeHead; p != nullptr; p = p->pNext) SerializeElements<TYPE>(ar, &p->data, 1);
    } else {
      for (DWORD n = ar.ReadCount(); n > 0; --n) {
        TYPE newData{};
        SerializeElements<TYPE>(ar, &newData, 1);
        AddTail(newData);
      }
    }
  }

 protected:
  static POSITION Pos(CNode* p) { return reinterpret_cast<POSITION>(p); }
  static CNode* Node(POSITION pos) { return reinterpret_cast<CNode*>(pos); }
  static CNode* Valid(POSITION pos) {
    if (pos == nullptr) AfxThrowInvalidArgException();
    return Node(pos);
  }
  static CNode* NonEmpty(CNode* p) {
    if (p == nullptr) AfxThrowInvalidArgException();
    return p;
  }

  POSITION InsertNode(CNode* pPrev, CNode* pNext, ARG_TYPE newElement) {
    CNode* pNode;
    try {
      pNode = new CNode{pNext, pPrev, newElement};
    } catch (const std::bad_alloc&) {
      AfxThrowMemoryException();
    }
    if (pPrev != nullptr) pPrev->pNext = pNode; else m_pNodeHead = pNode;
    if (pNext != nullptr) pNext->pPrev = pNode; else m_pNodeTail = pNode;
    ++m_nCount;
    return Pos(pNode);
  }

  void FreeNode(CNode* pNode) {
    if (pNode->pPrev != nullptr) pNode->pPrev->pNext = pNode->pNext; else m_pNodeHead = pNode->pNext;
    if (pNode->pNext != nullptr) pNode->pNext->pPrev = pNode->pPrev; else m_pNodeTail = pNode->pPrev;
    --m_nCount;
    delete pNode;
  }

  CNode* m_pNodeHead = nullptr;  // owned nodes, linked both ways
  CNode* m_pNodeTail = nullptr;
  INT_PTR m_nCount = 0;
  INT_PTR m_nBlockSize;          // kept for the interface; nodes are allocated one by one
};

class CPtrList : public CList<void*, void*> {
  DECLARE_DYNAMIC(CPtrList)
 public:
  explicit CPtrList(INT_PTR nBlockSize = 10) : CList(nBlockSize) {}
};

class CObList : public CList<CObject*, CObject*> {
  DECLARE_SERIAL(CObList)
 public:
  explicit CObList(INT_PTR nBlockSize = 10) : CList(nBlockSize) {}
};

class CStringList : public CList<CString, const CString&> {
  DECLARE_SERIAL(CStringList)
 public:
  explicit CStringList(INT_PTR nBlockSize = 10) : CList(nBlockSize) {}
  using CList::AddHead;
  using CList::AddTail;
  using CList::Find;
  POSITION AddHead(LPCTSTR newElement) { return CList::AddHead(CString(newElement)); }
  POSITION AddTail(LPCTSTR newElement) { return CList::AddTail(CString(newElement)); }
  POSITION Find(LPCTSTR searchValue, POSITION startAfter = nullptr) const {
    return CList::Find(CString(searchValue), startAfter);
  }
};
