// CRenderSandbox: runs one renderer call on an untrusted document in a
// forked child process, so that a crash, a hang or a runaway allocation in
// a third-party parser (poppler, libgxps, libzip, pango) ends only the child
// and never the thumbnail worker's host.
//
// The child inherits the parent's set-up (fonts, renderer globals warmed up
// once in the parent), writes its picture into a shared anonymous mapping
// made before the fork, signals completion with one byte on a pipe, and
// ends with _exit. The parent waits for that byte (or the pipe's end, when
// the child dies) with a wall-clock time-out, watches the child's resident
// size, and kills it with SIGKILL on either limit. A child that finished is
// reaped later, so the parent never waits for its address space to be torn
// down. The child also runs under RLIMIT_CPU and, outside sanitizer
// builds, RLIMIT_AS and RLIMIT_DATA: its address space and its data may
// grow by the memory limit beyond what it inherited, the budget of one
// file. The parent trusts nothing it did not check: the picture's size is
// bounded and the result is taken only when the child marked it complete.
//
// The child calls nothing that takes a lock of this process (no drive map,
// no logs, no settings, no imaging library but qd::imgo::PeekPictureSize,
// which reads only the bytes it is given): another thread may have held it
// at the fork. Callers convert paths, read settings (the pixel limit goes
// in RenderLimits) and write their outputs in the parent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qd::plugins {

// Limits of one isolated render.
struct RenderLimits {
  unsigned nCpuSeconds = 10;           // RLIMIT_CPU of the child
  unsigned nWallMilliseconds = 20000;  // then the parent kills the child
  // Growth allowed beyond what the child inherits (RLIMIT_AS over the
  // parent's address space, RLIMIT_DATA over its data, the parent's watch
  // over its resident size): the memory budget of one file.
  size_t nMemoryBytes = 256u << 20;
  // Pixels a picture inside the document may declare, 0 for no check: the
  // imaging library's limit (QDDB_MAX_PIXELS), which the caller reads in
  // the parent. Renderers that would decode a picture whole check it, and
  // that the picture decoded fits the memory budget, before they do.
  uint64_t nMaxPixels = 0;
};

// What the child hands back: either a raster (top-down rows of blue, green,
// red bytes, 3 * nWidth bytes a row, no padding) or an encoded file (the
// bytes of a PNG or JPEG picture found inside a document).
struct RenderOutput {
  enum Kind { kNone = 0, kRaster = 1, kEncoded = 2 };
  Kind eKind = kNone;
  int nWidth = 0;
  int nHeight = 0;
  std::vector<uint8_t> bytes;
};

// How a render ended.
enum class RenderStatus {
  kOk,        // the renderer answered 0 and handed back a picture
  kLocked,    // the renderer answered kRenderLocked (a password is needed)
  kFailed,    // the renderer answered a failure, or handed back nothing valid
  kCrashed,   // the child died of a signal or exited without finishing
  kTimedOut,  // killed at the wall-clock limit
  kTooLarge,  // killed at the memory limit
  kNoChild,   // the child could not be started (no fork, no shared memory)
};

// Results a renderer returns from the child.
constexpr int kRenderOk = 0;
constexpr int kRenderFailed = -1;
constexpr int kRenderLocked = -2;

// The child's side of the shared mapping. All methods run in the child.
class RenderSink {
 public:
  RenderSink(uint8_t* pBase, size_t nCapacity) : m_pBase(pBase), m_nCapacity(nCapacity) {}
  // Room for a raster of nWidth x nHeight (3 bytes a pixel, top-down);
  // nullptr when it does not fit the mapping or the sizes are not positive.
  uint8_t* Raster(int nWidth, int nHeight);
  // Copies rows of 32-bit native-endian x-red-green-blue pixels (cairo's
  // RGB24 and ARGB32 images) into a raster; false when it does not fit.
  bool CopyXrgb32(const uint8_t* pRows, int nStride, int nWidth, int nHeight);
  // Copies an encoded picture; false when it does not fit.
  bool Encoded(const void* pData, size_t nBytes);
  // Capacity in bytes for a picture.
  size_t Capacity() const { return m_nCapacity; }
  // What was handed over so far (RenderOutput::Kind, sizes, bytes used).
  int Kind() const { return m_nKind; }
  int Width() const { return m_nWidth; }
  int Height() const { return m_nHeight; }
  size_t Bytes() const { return m_nBytes; }

 private:
  uint8_t* m_pBase;    // the picture area of the mapping; not owned
  size_t m_nCapacity;  // bytes of m_pBase
  int m_nKind = RenderOutput::kNone;
  int m_nWidth = 0, m_nHeight = 0;
  size_t m_nBytes = 0;
};

class CRenderSandbox {
 public:
  // A renderer: runs in the child, fills the sink, returns kRenderOk,
  // kRenderLocked or kRenderFailed.
  using Renderer = std::function<int(RenderSink&)>;

  // Largest picture a child may hand back.
  static constexpr size_t kMaxOutputBytes = 24u << 20;

  // Runs `render` in a child process under `limits`. On kOk, `out` holds
  // the picture; on every other status `out` is empty. Any thread may call;
  // forks are serialised with WarmUp.
  static RenderStatus Run(const Renderer& render, RenderOutput& out,
                          const RenderLimits& limits = RenderLimits());

  // Runs `setUp` once per `key` in this process, under the lock that
  // serialises forks, so that a child never inherits half-made renderer
  // globals. Used to prepare fonts and renderer state once, which every
  // child then inherits.
  static void WarmUp(const std::string& key, const std::function<void()>& setUp);

  // Waits for the children that handed over their results and were still
  // exiting (Run leaves them to exit on their own, and reaps them at its
  // next call). Also run when the process exits. For a host or a test that
  // reads its children's resource use (getrusage, wait4): a child counts
  // once it has been waited for. Any thread.
  static void ReapFinished();

  // A name for a status, for logs and test messages.
  static const char* StatusName(RenderStatus status);
};

}  // namespace qd::plugins
