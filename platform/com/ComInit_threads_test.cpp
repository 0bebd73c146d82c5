// COM initialisation counts per thread.
#include <gtest/gtest.h>

#include <thread>

#include "platform/com/ComInit.h"

namespace {

TEST(ComInit, CountsPerThread) {
  std::thread([] {
    EXPECT_EQ(qd::com::InitCount(), 0);
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
    EXPECT_EQ(qd::com::InitCount(), 3);
    // Another thread is not initialised by this one.
    std::thread([] {
      EXPECT_EQ(qd::com::InitCount(), 0);
      EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
      CoUninitialize();
    }).join();
    // A different model than the thread's first is refused and not counted.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    EXPECT_EQ(qd::com::InitCount(), 3);
    CoUninitialize();
    CoUninitialize();
    CoUninitialize();
    EXPECT_EQ(qd::com::InitCount(), 0);
    CoUninitialize();  // unbalanced: nothing happens
    EXPECT_EQ(qd::com::InitCount(), 0);
    // Fully undone: the next one is a first one again, with a new model.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    CoUninitialize();
    int reserved = 0;
    EXPECT_EQ(CoInitialize(&reserved), E_INVALIDARG);
    EXPECT_EQ(qd::com::InitCount(), 0);
  }).join();
}

}  // namespace
