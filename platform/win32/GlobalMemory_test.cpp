// Tests of global memory blocks: fixed and moveable handles, lock counts,
// zero-filling, resizing, and handles that are not (or no longer) blocks.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/win32/GlobalMemory.h"
#include "platform/win32/LastError.h"

TEST(GlobalMemory, MoveableBlocksLockAndUnlock) {
  HGLOBAL block = GlobalAlloc(GHND, 64);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalSize(block), 64u);
  auto* data = static_cast<unsigned char*>(GlobalLock(block));
  ASSERT_NE(data, nullptr);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(data[i], 0) << i;
  EXPECT_NE(static_cast<void*>(data), block);  // a moveable handle is not the address
  EXPECT_EQ(GlobalHandle(data), block);
  EXPECT_EQ(GlobalLock(block), data);
  EXPECT_EQ(GlobalFlags(block), 2u);
  EXPECT_TRUE(GlobalUnlock(block));
  SetLastError(0xdeadbeef);
  EXPECT_FALSE(GlobalUnlock(block));
  EXPECT_EQ(GetLastError(), (DWORD)NO_ERROR);
  EXPECT_FALSE(GlobalUnlock(block));
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOT_LOCKED);

  std::memset(GlobalLock(block), 0xab, 64);
  GlobalUnlock(block);
  EXPECT_EQ(GlobalReAlloc(block, 128, GMEM_ZEROINIT), block);
  auto* grown = static_cast<unsigned char*>(GlobalLock(block));
  EXPECT_EQ(GlobalSize(block), 128u);
  EXPECT_EQ(grown[63], 0xab);
  EXPECT_EQ(grown[64], 0);
  GlobalUnlock(block);
  EXPECT_EQ(GlobalFree(block), nullptr);
  // A freed handle is refused everywhere.
  EXPECT_EQ(GlobalLock(block), nullptr);
  EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
  EXPECT_EQ(GlobalSize(block), 0u);
  EXPECT_EQ(GlobalFree(block), block);
  EXPECT_EQ(GlobalFlags(block), (UINT)GMEM_INVALID_HANDLE);
  EXPECT_EQ(GlobalFree(nullptr), nullptr);
}

TEST(GlobalMemory, FixedBlocksAreTheirAddress) {
  HGLOBAL block = GlobalAlloc(GPTR, 10);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(GlobalLock(block), block);
  EXPECT_FALSE(GlobalUnlock(block));
  EXPECT_EQ(static_cast<char*>(block)[9], 0);
  // Growing a fixed block in place cannot be promised; it moves only when allowed.
  EXPECT_EQ(GlobalReAlloc(block, 1000, 0), nullptr);
  EXPECT_EQ(GlobalSize(block), 10u);
  HGLOBAL moved = GlobalReAlloc(block, 1000, GMEM_MOVEABLE);
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(GlobalSize(moved), 1000u);
  EXPECT_EQ(GlobalFree(moved), nullptr);
  HGLOBAL empty = GlobalAlloc(GMEM_MOVEABLE, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(GlobalSize(empty), 0u);
  EXPECT_EQ(GlobalFree(empty), nullptr);
  int local = 0;
  EXPECT_EQ(GlobalLock(&local), nullptr);
}
