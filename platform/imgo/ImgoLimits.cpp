// The pixel limit: the override, the setting QDDB_MAX_PIXELS, the default
// (see ImgoLimits.h); and each thread's record of its last refusal.
#include "platform/imgo/ImgoLimits.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/imgo/QDImgo.h"
#include "platform/win32/EnvSettings.h"

namespace qd::imgo {
namespace {

constexpr uint64_t kMostPixels = (uint64_t)IMGO_MAX_SIDE * (uint64_t)IMGO_MAX_SIDE;

// Written only by SetPixelLimit; 0 when the setting decides.
std::atomic<uint64_t> g_override{0};

thread_local bool t_bRefused = false;
thread_local SizeRefusal t_refusal;

// The setting's value: digits only (a sign or anything else is no number),
// 0 meaning the default, a number past the sides' limit capped there.
uint64_t FromSetting() {
  const std::optional<std::string> value = qd::win32::GetEnvSetting("QDDB_MAX_PIXELS");
  if (!value || value->empty() || value->find_first_not_of("0123456789") != std::string::npos)
    return IMGO_MAX_PIXELS;
  errno = 0;
  const unsigned long long n = std::strtoull(value->c_str(), nullptr, 10);
  if (errno == ERANGE || n > kMostPixels) return kMostPixels;
  return n == 0 ? IMGO_MAX_PIXELS : (uint64_t)n;
}

}  // namespace

uint64_t PixelLimit() {
  const uint64_t forced = g_override.load(std::memory_order_relaxed);
  return forced ? forced : FromSetting();
}

bool SizeAllowed(int64_t width, int64_t height) {
  if (width < 1 || height < 1 || width > IMGO_MAX_SIDE || height > IMGO_MAX_SIDE) return false;
  return (uint64_t)width * (uint64_t)height <= PixelLimit();
}

bool DeclaredSizeAllowed(int64_t width, int64_t height) {
  if (SizeAllowed(width, height)) return true;
  if (width >= 1 && height >= 1) {
    t_bRefused = true;
    t_refusal.nWidth = width;
    t_refusal.nHeight = height;
    t_refusal.nLimit = PixelLimit();
  }
  return false;
}

void ClearSizeRefusal() { t_bRefused = false; }

bool LastSizeRefusal(SizeRefusal& out) {
  if (!t_bRefused) return false;
  out = t_refusal;
  return true;
}

void SetPixelLimit(uint64_t limit) {
  g_override.store(limit > kMostPixels ? kMostPixels : limit, std::memory_order_relaxed);
}

}  // namespace qd::imgo
