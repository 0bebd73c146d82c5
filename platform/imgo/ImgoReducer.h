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
  template <int C>
  void EmitRow8T();

  ImgoImage* m_pTarget = nullptr;  // not owned
  int m_srcW = 0, m_srcH = 0, m_dstW = 0, m_dstH = 0, m_ch = 1;
  bool m_bSwapRB = false;
  int m_nRow = 0;                  // source rows fed
  int m_nOut = 0;                  // target rows written
  std::vector<Span> m_spans;       // one per target column
  std::vector<uint32_t> m_col;     // 8-bit path: weighted column sums of the current target row
  std::vector<uint64_t> m_acc;     // 1-bit path: weighted white counts per target pixel
  std::vector<uint32_t> m_prefix;  // 1-bit path: set bits before each byte of the row
  std::vector<uint32_t> m_across;  // 1-bit path: one row reduced across
};

}  // namespace qd::imgo
