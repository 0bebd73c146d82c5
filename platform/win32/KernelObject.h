// Kernel objects behind a HANDLE: events, threads, files, find searches,
// modules. Every one derives from QdKernelObject, so that CloseHandle can
// release any of them, and a handle stays valid while any holder (a waiter,
// a second opener of a named event) still refers to it.
#pragma once

#include <atomic>

#include "platform/base/WinTypes.h"

class QdKernelObject {
 public:
  QdKernelObject() = default;
  QdKernelObject(const QdKernelObject&) = delete;
  QdKernelObject& operator=(const QdKernelObject&) = delete;

  void AddRef() { m_nRefs.fetch_add(1, std::memory_order_relaxed); }
  // Drops one reference and deletes the object when it was the last. FALSE,
  // with SetLastError, when that last release gave back a host resource that
  // reported an error on closing (a file whose data could not be written).
  BOOL Release() {
    if (m_nRefs.fetch_sub(1, std::memory_order_acq_rel) != 1) return TRUE;
    BOOL bClosed = CloseHostResources();
    delete this;
    return bClosed;
  }

  // The object's kind answers whether a HANDLE may be used as that kind.
  template <class T>
  static T* Cast(HANDLE h) {
    // NULL, INVALID_HANDLE_VALUE and the pseudo-handles of the current
    // process (-1) and thread (-2) name no object of ours.
    intptr_t v = reinterpret_cast<intptr_t>(h);
    if (h == nullptr || (v < 0 && v >= -2)) return nullptr;
    return dynamic_cast<T*>(static_cast<QdKernelObject*>(h));
  }
  HANDLE AsHandle() { return static_cast<HANDLE>(this); }

 protected:
  virtual ~QdKernelObject() = default;
  // Gives back what the object holds on the host when its last reference
  // goes, before it is deleted, so that an error can still be reported.
  // FALSE with SetLastError on failure; the resource is gone either way.
  virtual BOOL CloseHostResources() { return TRUE; }

 private:
  std::atomic<int> m_nRefs{1};
};

// Releases the caller's reference to any kernel object. FALSE for a NULL or
// invalid handle (ERROR_INVALID_HANDLE), and when the last reference closed a
// host resource that reported an error (a file: the host's close() failing).
BOOL CloseHandle(HANDLE handle);
