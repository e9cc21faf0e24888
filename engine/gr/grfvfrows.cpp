// The registered conversion routines: one static object per row of the row
// table, each the field walk instantiated with its constant formats. They
// register themselves before main, in row order. On x86-64 the transforming
// rows run the SSE2 form of the walk, which gives the same bytes (defining
// GRFVF_SCALAR builds the scalar form everywhere, to compare the two).
#include "engine/gr/grfvf_internal.h"

#if defined(__SSE2__) && !defined(GRFVF_SCALAR)
#include "engine/gr/grfvf_simd.h"
#define GRFVF_SIMD 1
#else
#define GRFVF_SIMD 0
#endif

namespace {

// The walk of one row: the SSE2 form for transforming rows where there is one.
template <uint32_t DEST, uint32_t SOURCE, uint32_t TRANSFORM>
uint8_t* Walk(uint8_t* dest, const uint8_t* source, uint32_t count, const GrMatrix* transforms) {
#if GRFVF_SIMD
  if constexpr (TRANSFORM != 0)
    return grfvf_simd::ConvertTransformed<DEST, SOURCE>(dest, source, count, transforms);
  else
#endif
    return grfvf_detail::ConvertRange(dest, source, count, DEST, SOURCE, TRANSFORM != 0,
                                      transforms);
}

template <uint32_t DEST, uint32_t SOURCE, uint32_t TRANSFORM>
class TGrFvfConverter final : public CGrFvfConverter {
 public:
  TGrFvfConverter() : CGrFvfConverter(DEST, SOURCE, TRANSFORM) {}
  void Convert(uint8_t* dest, const uint8_t* destTerm, const uint8_t* source, uint32_t count,
               const GrMatrix* transforms) const override {
    CheckEnd(Walk<DEST, SOURCE, TRANSFORM>(dest, source, count, transforms), destTerm);
  }
};

template <unsigned I>
using TRowConverter =
    TGrFvfConverter<kGrFvfRows[I].destFvf, kGrFvfRows[I].sourceFvf, kGrFvfRows[I].transform>;

// Members are constructed in declaration order, so row 0 registers first.
template <unsigned N>
struct TRowChain {
  TRowChain<N - 1> m_before;
  TRowConverter<N - 1> m_row;
};
template <>
struct TRowChain<0> {};

TRowChain<GR_FVF_ROW_COUNT> s_rows;

}  // namespace
