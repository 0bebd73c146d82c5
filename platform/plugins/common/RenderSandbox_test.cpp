// CRenderSandbox: what a renderer hands back, and every way a child can go
// wrong (a crash, a hang, a runaway allocation, a lying result) ending in a
// clean status in the parent. FitInBox: the render sizes. PictureFits: the
// pictures of a document checked against the pixel and memory budgets.
#include "platform/plugins/common/RenderSandbox.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "platform/imgo/ImgoLimits.h"
#include "platform/plugins/common/PagePicture.h"

namespace {

using qd::plugins::CRenderSandbox;
using qd::plugins::RenderLimits;
using qd::plugins::RenderOutput;
using qd::plugins::RenderSink;
using qd::plugins::RenderStatus;

TEST(RenderSandbox, HandsBackRastersAndEncodedBytes) {
  RenderOutput out;
  ASSERT_EQ(RenderStatus::kOk, CRenderSandbox::Run(
                                   [](RenderSink& sink) {
                                     uint8_t* px = sink.Raster(3, 2);
                                     if (px == nullptr) return qd::plugins::kRenderFailed;
                                     for (int i = 0; i < 18; ++i) px[i] = (uint8_t)(i * 10);
                                     return qd::plugins::kRenderOk;
                                   },
                                   out));
  EXPECT_EQ(RenderOutput::kRaster, out.eKind);
  EXPECT_EQ(3, out.nWidth);
  EXPECT_EQ(2, out.nHeight);
  ASSERT_EQ(18u, out.bytes.size());
  EXPECT_EQ(170, out.bytes[17]);

  ASSERT_EQ(RenderStatus::kOk, CRenderSandbox::Run(
                                   [](RenderSink& sink) {
                                     return sink.Encoded("\x89PNG", 4) ? qd::plugins::kRenderOk
                                                                       : qd::plugins::kRenderFailed;
                                   },
                                   out));
  EXPECT_EQ(RenderOutput::kEncoded, out.eKind);
  EXPECT_EQ(std::string("\x89PNG"), std::string(out.bytes.begin(), out.bytes.end()));

  // Memory the child writes stays the child's.
  int flag = 0;
  CRenderSandbox::Run(
      [&flag](RenderSink&) {
        flag = 1;
        return qd::plugins::kRenderFailed;
      },
      out);
  EXPECT_EQ(0, flag);
}

TEST(RenderSandbox, EveryFailureOfTheChildIsAStatusAndAnEmptyOutput) {
  RenderLimits quick;
  quick.nWallMilliseconds = 400;
  quick.nMemoryBytes = 64u << 20;
  struct Case {
    const char* name;
    CRenderSandbox::Renderer render;
    RenderStatus want;
  } cases[] = {
      {"locked", [](RenderSink&) { return qd::plugins::kRenderLocked; }, RenderStatus::kLocked},
      {"failed", [](RenderSink&) { return qd::plugins::kRenderFailed; }, RenderStatus::kFailed},
      {"other result", [](RenderSink&) { return 7; }, RenderStatus::kFailed},
      {"ok without picture", [](RenderSink&) { return qd::plugins::kRenderOk; }, RenderStatus::kFailed},
      {"throws", [](RenderSink&) -> int { throw std::runtime_error("x"); }, RenderStatus::kFailed},
      {"killed by a signal", [](RenderSink&) -> int { raise(SIGKILL); return 0; }, RenderStatus::kCrashed},
      {"exits early", [](RenderSink&) -> int { _exit(0); }, RenderStatus::kCrashed},
      {"hangs",
       [](RenderSink&) -> int {
         for (;;) pause();
       },
       RenderStatus::kTimedOut},
      {"spins",
       [](RenderSink&) -> int {
         volatile unsigned long n = 0;
         for (;;) n = n + 1;
       },
       RenderStatus::kTimedOut},
      {"eats memory",
       [](RenderSink&) -> int {
         std::vector<char*> blocks;
         for (;;) {
           char* p = static_cast<char*>(std::malloc(8u << 20));
           if (p == nullptr) return qd::plugins::kRenderFailed;  // the address-space limit
           std::memset(p, 1, 8u << 20);
           blocks.push_back(p);
         }
       },
       RenderStatus::kTooLarge},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    RenderOutput out;
    out.nWidth = 99;  // a sentinel the call must clear
    // Only the cases that must time out get the short wall time: on a
    // loaded machine a fork alone can take longer than that.
    RenderLimits limits = quick;
    if (c.want != RenderStatus::kTimedOut) limits.nWallMilliseconds = 20000;
    RenderStatus status = CRenderSandbox::Run(c.render, out, limits);
    if (c.want == RenderStatus::kTooLarge) {
      // Killed by the parent's watch, or refused by the child's own limit.
      EXPECT_TRUE(status == RenderStatus::kTooLarge || status == RenderStatus::kFailed ||
                  status == RenderStatus::kCrashed)
          << CRenderSandbox::StatusName(status);
    } else {
      EXPECT_EQ(c.want, status) << CRenderSandbox::StatusName(status);
    }
    EXPECT_EQ(RenderOutput::kNone, out.eKind);
    EXPECT_EQ(0, out.nWidth);
    EXPECT_TRUE(out.bytes.empty());
  }
}

TEST(RenderSandbox, AChildMayGrowByTheBudgetOfOneFileAndNoMore) {
  // With the limits every document gets, a renderer that takes half the
  // budget finishes; one that takes more than the whole budget does not.
  auto grow = [](size_t mb) {
    return [mb](RenderSink& sink) -> int {
      std::vector<char*> blocks;
      for (size_t i = 0; i < mb / 8; ++i) {
        char* p = static_cast<char*>(std::malloc(8u << 20));
        if (p == nullptr) return qd::plugins::kRenderFailed;  // the child's own limit
        std::memset(p, 1, 8u << 20);
        blocks.push_back(p);
      }
      uint8_t* px = sink.Raster(1, 1);
      if (px == nullptr) return qd::plugins::kRenderFailed;
      px[0] = px[1] = px[2] = 7;
      return qd::plugins::kRenderOk;
    };
  };
  const RenderLimits limits = qd::plugins::DocumentLimits();
  RenderOutput out;
  EXPECT_EQ(RenderStatus::kOk, CRenderSandbox::Run(grow(128), out, limits));
  const RenderStatus status = CRenderSandbox::Run(grow(400), out, limits);
  EXPECT_TRUE(status == RenderStatus::kTooLarge || status == RenderStatus::kFailed || status == RenderStatus::kCrashed)
      << CRenderSandbox::StatusName(status);
  EXPECT_TRUE(out.bytes.empty());
}

TEST(RenderSandbox, TimeOutKillsPromptly) {
  RenderLimits quick;
  quick.nWallMilliseconds = 200;
  RenderOutput out;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(RenderStatus::kTimedOut, CRenderSandbox::Run([](RenderSink&) -> int { for (;;) pause(); }, out, quick));
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(ms, 200);
  EXPECT_LT(ms, 5000);
}

TEST(RenderSink, RefusesWhatDoesNotFit) {
  std::vector<uint8_t> area(100);
  RenderSink sink(area.data(), area.size());
  EXPECT_EQ(nullptr, sink.Raster(0, 5));
  EXPECT_EQ(nullptr, sink.Raster(-1, 5));
  EXPECT_EQ(nullptr, sink.Raster(6, 6));  // 108 bytes
  EXPECT_EQ(nullptr, sink.Raster(1 << 30, 1 << 30));
  EXPECT_NE(nullptr, sink.Raster(4, 8));  // 96 bytes
  EXPECT_FALSE(sink.Encoded(area.data(), 101));
  EXPECT_FALSE(sink.Encoded(nullptr, 1));
  EXPECT_TRUE(sink.Encoded("abc", 3));
  EXPECT_EQ(RenderOutput::kEncoded, sink.Kind());
}

TEST(FitInBox, OneSideMeetsTheBoxAndTheAspectIsKept) {
  const struct {
    double w, h;
    int wantW, wantH;
  } cases[] = {
      {595, 842, 177, 250}, {842, 595, 180, 127}, {180, 250, 180, 250}, {1, 1, 180, 180},
      {612, 792, 180, 233}, {10000, 1, 180, 1},   {1, 5000, 1, 250},    {36, 50, 180, 250},
  };
  for (const auto& c : cases) {
    int w = 0, h = 0;
    ASSERT_TRUE(qd::plugins::FitInBox(c.w, c.h, 180, 250, w, h)) << c.w << "x" << c.h;
    EXPECT_EQ(c.wantW, w) << c.w << "x" << c.h;
    EXPECT_EQ(c.wantH, h) << c.w << "x" << c.h;
  }
  const double bad[][2] = {{0, 10}, {10, -1}, {1e300 * 1e300, 5}, {0.0 / 0.0, 1}, {1e9, 1e-3}};
  for (const auto& b : bad) {
    int w = 7, h = 7;
    EXPECT_FALSE(qd::plugins::FitInBox(b[0], b[1], 180, 250, w, h));
    EXPECT_EQ(0, w);
    EXPECT_EQ(0, h);
  }
}

TEST(PictureFits, DeclaredSizesAgainstThePixelLimitAndTheMemoryBudget) {
  // PNG headers of w x h: the signature, then IHDR's length, type and sizes.
  auto png = [](uint32_t w, uint32_t h) {
    std::vector<uint8_t> b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (uint32_t v : {w, h})
      for (int k = 3; k >= 0; --k) b.push_back((uint8_t)(v >> (8 * k)));
    return b;
  };
  RenderLimits limits;  // 256 MiB: pictures of up to 32 MiB pixels decoded at 4 bytes
  limits.nMaxPixels = 400000000;
  struct Case {
    std::vector<uint8_t> head;
    uint64_t maxPixels;
    bool fits;
  } cases[] = {
      {png(4000, 3000), 400000000, true},
      {png(16384, 16384), 400000000, false},  // within the pixel limit, not decoded in the budget
      {png(8192, 4096), 400000000, true},     // exactly half the budget decoded
      {png(8192, 4097), 400000000, false},
      {png(3000, 2000), 5000000, false},      // a lowered limit
      {png(3000, 2000), 0, true},             // no limit given: the budget alone
      {{'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'}, 1, true},  // left to the renderer
  };
  for (const Case& c : cases) {
    limits.nMaxPixels = c.maxPixels;
    EXPECT_EQ(c.fits, qd::plugins::PictureFits(c.head.data(), c.head.size(), limits))
        << c.head.size() << " bytes, limit " << c.maxPixels;
  }
  // The pixel limit the documents get is the imaging library's.
  EXPECT_EQ(qd::imgo::PixelLimit(), qd::plugins::DocumentLimits().nMaxPixels);
}

}  // namespace
