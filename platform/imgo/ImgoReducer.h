// AreaReducer: resampling by exact area averaging, fed one source row at a
// time, top to bottom, so that a decoder can reduce a page while its rows
// stream in and never hold it whole.
//
// Each target pixel is the mean of the source area it covers, in exact
// integer arithmetic: source pixel i spans [i*dstW, (i+1)*dstW) and target
// pixel j spans [j*srcW, (j+1)*srcW) on a common scale, and the overlaps are
// the weights (likewise for rows). Nothing is skipped, so a one-pixel
// stroke of a 300 dpi scan survives as grey and fine patterns do not alias.
//
// Rows may also come from the bottom up (a bottom-up bitmap's order), and
// AreaAccumulator below takes them in any order or holding every n-th
// pixel only (interlaced passes); both give the same averages.
//
// Two paths with the same result:
// - 8-bit samples (1, 3 or 4 interleaved channels): rows are summed into
//   one column accumulator first, and each finished target row is reduced
//   across once, which costs one multiply-add per source sample.
// - 1-bit rows (bilevel pages): each row is reduced across with a running
//   bit count over its bytes, so a row costs a few operations per byte and
//   per target pixel instead of one per source pixel.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/imgo/Imgo.h"

namespace qd::imgo {

// The size that fits (w, h) into a box of (boxW, boxH) with the aspect
// ratio kept: one side equals the box side, the other is rounded to the
// nearest pixel and at least 1. A size already inside the box is kept.
void FitToBox(int w, int h, int boxW, int boxH, int& outW, int& outH);

class AreaReducer {
 public:
  // Prepares to reduce srcW x srcH into the existing image `target` (its
  // size is the target size). For 8-bit input, `channels` is 1 (target
  // IT_256GRAY with the grey ramp), 3 (target IT_TRUECLR) or 4 (target
  // IT_32BITCLR); bSwapRB takes red-green-blue rows for the
  // blue-green-red target. For 1-bit input, channels is 1. FALSE for
  // sizes or a target that do not match.
  bool Init(int srcW, int srcH, ImgoImage& target, int channels, bool bSwapRB = false);

  // Feeds the next row of srcW samples. Rows past srcH are ignored.
  void PushRow(const uint8_t* row);
  // Feeds the next 1-bit row (most significant bit first); bOneIsWhite
  // tells what a set bit means.
  void PushBitRow(const uint8_t* bits, bool bOneIsWhite);

  // Rows will be fed from the bottom row up; call after Init, before the
  // first row.
  void SetBottomUp() { m_bBottomUp = true; }

  // Rows fed so far; the target is complete when it equals srcH.
  int RowsDone() const { return m_nRow; }
  bool Complete() const { return m_nRow >= m_srcH; }

 private:
  struct Span {
    uint32_t i0, i1;          // first and last source pixel under the target pixel
    uint32_t wFirst, wLast;   // weights of those two (interior pixels weigh dstW)
  };
  void EmitRow8();
  void EmitRowBits();
  // The target row that the m_nOut-th finished row is.
  int OutRow() const { return m_bBottomUp ? m_dstH - 1 - m_nOut : m_nOut; }
  template <int C>
  void EmitRow8T();

  ImgoImage* m_pTarget = nullptr;  // not owned
  int m_srcW = 0, m_srcH = 0, m_dstW = 0, m_dstH = 0, m_ch = 1;
  bool m_bSwapRB = false;
  bool m_bBottomUp = false;        // rows come from the bottom up
  int m_nRow = 0;                  // source rows fed
  int m_nOut = 0;                  // target rows written
  std::vector<Span> m_spans;       // one per target column
  std::vector<uint32_t> m_col;     // 8-bit path: weighted column sums of the current target row
  std::vector<uint64_t> m_acc;     // 1-bit path: weighted white counts per target pixel
  std::vector<uint32_t> m_prefix;  // 1-bit path: set bits before each byte of the row
  std::vector<uint32_t> m_across;  // 1-bit path: one row reduced across
};

// AreaAccumulator: the averages of AreaReducer for rows that come in any
// order, each holding the pixels of every step-th column only (the passes
// of an interlaced PNG or GIF). Each source pixel is added where it falls
// into sums kept for the whole target (8 bytes a target sample), and the
// target is written once at the end, so the source is never held. For
// reductions only: the target is no larger than the source on either side.
class AreaAccumulator {
 public:
  // Prepares srcW x srcH into `target` (its size is the target size): 1
  // channel for an IT_256GRAY target with the grey ramp, 3 for IT_TRUECLR
  // (samples in the target's blue-green-red order). FALSE for sizes or a
  // target that do not match, a target larger than the source, or sums of
  // more than maxBytes.
  bool Init(int srcW, int srcH, ImgoImage& target, int channels, uint64_t maxBytes);

  // Adds the `count` pixels of source row y at columns x0, x0 + step, ...;
  // `samples` holds `channels` bytes a pixel. Pixels outside the source
  // are ignored; a pixel added twice counts twice.
  void AddRow(int y, int x0, int step, int count, const uint8_t* samples);

  // Writes the averages into the target; a pixel never added counts as 0.
  void Finish();

 private:
  ImgoImage* m_pTarget = nullptr;  // not owned
  int m_srcW = 0, m_srcH = 0, m_dstW = 0, m_dstH = 0, m_ch = 1;
  std::vector<uint32_t> m_colTarget;  // per source column: the first target column it falls in
  std::vector<uint32_t> m_colWeight;  // per source column: its weight there (the rest goes to the next)
  std::vector<uint64_t> m_row;        // one source row's weighted sums per target sample
  std::vector<uint64_t> m_sum;        // weighted sums per target sample, row by row
};

}  // namespace qd::imgo
