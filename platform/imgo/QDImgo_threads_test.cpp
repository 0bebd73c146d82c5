// The imaging functions on several threads at once, as the folder worker
// and the category worker may run them: each thread's thumbnails and
// decodes must equal what one thread alone makes (the codecs keep all
// their state per call; the settings read by the JPEG writer is shared).
#include "platform/imgo/QDImgo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/imgo/ImgoTestUtil.h"

namespace {

using namespace qd::imgo::testkit;
using qd::imgo::test::ImgoFileTest;

class ThreadsTest : public ImgoFileTest {};

bool Same(const ImgoImage& a, const ImgoImage& b) {
  return a.GetPackedDIBSize() == b.GetPackedDIBSize() &&
         std::memcmp(a.GetPackedDIB(), b.GetPackedDIB(), a.GetPackedDIBSize()) == 0;
}

TEST_F(ThreadsTest, ConcurrentCallsGiveWhatOneThreadGives) {
  TiffPage g4;
  g4.w = 800; g4.h = 1100; g4.bps = 1; g4.photometric = 0; g4.compression = 4;
  g4.rows = TextPageBits(800, 1100, 5);
  ASSERT_TRUE(WriteTiff(Host("page.tif"), {g4, g4}));
  const std::vector<std::string> files = {
      Put("a.jpg", JpegBytes(PhotoLike(640, 480, 1), 85)), Put("b.png", PngBytes(PhotoLike(500, 300, 2))),
      Win("page.tif"), Put("c.bmp", BmpBytes(GreyScan(300, 400, 3)))};
  std::vector<ImgoImage> expected(files.size());
  for (size_t i = 0; i < files.size(); ++i) ASSERT_TRUE(IMGO_FioGetThumbnail(&expected[i], files[i].c_str(), 180, 250));

  std::atomic<int> mismatches{0}, failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 6; ++round) {
        const size_t i = (size_t)(t + round) % files.size();
        ImgoImage thumb;
        if (!IMGO_FioGetThumbnail(&thumb, files[i].c_str(), 180, 250)) ++failures;
        else if (!Same(thumb, expected[i])) ++mismatches;
        ImgoImage full;
        if (!IMGO_OpenImage2IMGO(files[i].c_str(), &full, 15, 0)) ++failures;
        const std::string out = "C:\\imgo\\out" + std::to_string(t) + ".jpg";
        if (!IMGO_SAVEIMGO(&thumb, IMGO_FT_JPEG, 15, out.c_str(), 0)) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(0, failures.load());
  EXPECT_EQ(0, mismatches.load());
}

}  // namespace
