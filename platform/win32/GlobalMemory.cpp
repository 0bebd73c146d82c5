// Global memory blocks; see GlobalMemory.h. One registry of live blocks,
// keyed by handle, under one lock.
#include "platform/win32/GlobalMemory.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/win32/LastError.h"

namespace {

struct Block {
  void* pData = nullptr;  // owned (malloc)
  size_t nSize = 0;       // bytes asked for
  unsigned nLocks = 0;    // moveable blocks only
  bool bMoveable = false;
};

std::mutex g_globalMutex;
// handle -> block; a fixed block's handle is its data address. Owned;
// guarded by g_globalMutex.
std::unordered_map<HGLOBAL, Block*>& Blocks() {
  static auto* blocks = new std::unordered_map<HGLOBAL, Block*>();
  return *blocks;
}

Block* FindLocked(HGLOBAL mem) {
  auto it = Blocks().find(mem);
  return it == Blocks().end() ? nullptr : it->second;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
  // At least one byte, so that every block has an address of its own.
  void* data = (flags & GMEM_ZEROINIT) ? std::calloc(1, bytes ? bytes : 1) : std::malloc(bytes ? bytes : 1);
  if (data == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto* block = new Block{data, bytes, 0, (flags & GMEM_MOVEABLE) != 0};
  HGLOBAL handle = block->bMoveable ? static_cast<HGLOBAL>(block) : static_cast<HGLOBAL>(data);
  std::lock_guard<std::mutex> lock(g_globalMutex);
  Blocks()[handle] = block;
  return handle;
}

LPVOID GlobalLock(HGLOBAL mem) {
  std::lock_guard<std::mutex> lock(g_globalMutex);
  Block* block = FindLocked(mem);
  if (block == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (block->bMoveable && block->nLocks < GMEM_LOCKCOUNT) ++block->nLocks;
  return block->pData;
}

BOOL GlobalUnlock(HGLOBAL mem) {
  std::lock_guard<std::mutex> lock(g_globalMutex);
  Block* block = FindLocked(mem);
  if (block == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!block->bMoveable || block->nLocks == 0) {
    SetLastError(ERROR_NOT_LOCKED);
    return FALSE;
  }
  if (--block->nLocks == 0) {
    SetLastError(NO_ERROR);
    return FALSE;
  }
  return TRUE;
}

SIZE_T GlobalSize(HGLOBAL mem) {
  std::lock_guard<std::mutex> lock(g_globalMutex);
  Block* block = FindLocked(mem);
  if (block == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return block->nSize;
}

HGLOBAL GlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags) {
  std::lock_guard<std::mutex> lock(g_globalMutex);
  Block* block = FindLocked(mem);
  if (block == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (flags & GMEM_MODIFY) return mem;  // no attribute to change that matters here
  // A fixed block that is handed out by address may move only when asked.
  if (!block->bMoveable && (flags & GMEM_MOVEABLE) == 0 && bytes > block->nSize) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  void* data = std::realloc(block->pData, bytes ? bytes : 1);
  if (data == nullptr) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if ((flags & GMEM_ZEROINIT) && bytes > block->nSize) std::memset(static_cast<char*>(data) + block->nSize, 0, bytes - block->nSize);
  block->pData = data;
  block->nSize = bytes;
  if (block->bMoveable) return mem;
  Blocks().erase(mem);
  Blocks()[data] = block;
  return data;
}

HGLOBAL GlobalFree(HGLOBAL mem) {
  if (mem == nullptr) return nullptr;
  std::lock_guard<std::mutex> lock(g_globalMutex);
  Block* block = FindLocked(mem);
  if (block == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return mem;
  }
  Blocks().erase(mem);
  std::free(block->pData);
  delete block;
  return nullptr;
}

UINT GlobalFlags(HGLOBAL mem) {
  std::lock_guard<std::mutex> lock(g_globalMutex);
  Block* block = FindLocked(mem);
  if (block == nullptr) return GMEM_INVALID_HANDLE;
  return block->nLocks & GMEM_LOCKCOUNT;
}

HGLOBAL GlobalHandle(LPCVOID address) {
  std::lock_guard<std::mutex> lock(g_globalMutex);
  for (auto& [handle, block] : Blocks()) {
    if (block->pData == address) return handle;
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}
