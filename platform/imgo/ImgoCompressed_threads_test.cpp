// An image that keeps its JPEG read by several threads at once, as the
// thumbnail worker and the host may read one item's thumbnail: the pixels
// are decoded once, every thread gets the same pixels at the same place,
// and a copy made meanwhile equals them.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/imgo/Imgo.h"
#include "platform/imgo/QDImgo.h"
#include "platform/imgo/testkit/ImgoFixtures.h"

namespace {

using namespace qd::imgo::testkit;

TEST(CompressedThreadsTest, ConcurrentFirstReadsDecodeOnceAndAgree) {
  const std::vector<uint8_t> jpeg = JpegBytes(PhotoLike(180, 250, 31), 50);
  ImgoImage expected;
  ASSERT_TRUE(IMGO_AttachJpeg(&expected, jpeg.data(), jpeg.size()));
  const std::vector<BYTE> want(expected.GetPackedDIB(), expected.GetPackedDIB() + expected.GetPackedDIBSize());

  constexpr int kThreads = 6, kImages = 40;
  for (int n = 0; n < kImages; ++n) {
    ImgoImage image;
    ASSERT_TRUE(IMGO_AttachJpeg(&image, jpeg.data(), jpeg.size()));
    const ImgoImage& shared = image;
    std::atomic<int> ready{0}, wrong{0};
    std::vector<const BYTE*> seen(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        ++ready;
        while (ready.load() < kThreads) std::this_thread::yield();
        // Each thread comes in through another accessor.
        if (shared.GetImageWidth() != 180 || shared.IsEmpty()) ++wrong;
        switch (t % 4) {
          case 0: seen[t] = shared.GetPackedDIB(); break;
          case 1: seen[t] = reinterpret_cast<const BYTE*>(shared.GetBI()); break;
          case 2: seen[t] = shared.GetScanLine(0) ? shared.GetPackedDIB() : nullptr; break;
          default: {
            ImgoImage copy;
            if (!copy.CopyObject(&shared) || copy.GetPackedDIBSize() != want.size() ||
                std::memcmp(copy.GetPackedDIB(), want.data(), want.size()) != 0)
              ++wrong;
            seen[t] = shared.GetPackedDIB();
          }
        }
      });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(0, wrong.load());
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(image.GetPackedDIB(), seen[t]) << "thread " << t;
    ASSERT_EQ(want.size(), image.GetPackedDIBSize());
    EXPECT_EQ(0, std::memcmp(want.data(), image.GetPackedDIB(), want.size()));
  }
}

}  // namespace
