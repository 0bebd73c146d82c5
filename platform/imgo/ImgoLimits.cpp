// The process-wide pixel limit (see ImgoLimits.h).
#include "platform/imgo/ImgoLimits.h"

#include <atomic>

#include "platform/imgo/QDImgo.h"

namespace qd::imgo {
namespace {
// Read by every decoder on every thread; written only by SetPixelLimit.
std::atomic<uint64_t> g_limit{IMGO_MAX_PIXELS};
}  // namespace

bool SizeAllowed(int64_t width, int64_t height) {
  if (width < 1 || height < 1 || width > IMGO_MAX_SIDE || height > IMGO_MAX_SIDE) return false;
  return (uint64_t)width * (uint64_t)height <= g_limit.load(std::memory_order_relaxed);
}

uint64_t PixelLimit() { return g_limit.load(std::memory_order_relaxed); }

void SetPixelLimit(uint64_t limit) {
  g_limit.store(limit == 0 || limit > IMGO_MAX_PIXELS ? IMGO_MAX_PIXELS : limit,
                std::memory_order_relaxed);
}

}  // namespace qd::imgo
