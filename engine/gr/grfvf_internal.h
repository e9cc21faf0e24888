// The per-vertex conversion walk, shared by the generic conversion and the
// registered routines: the routines instantiate it with constant formats, so
// both paths run the same arithmetic in the same order and give the same bytes.
#pragma once

#include <cmath>
#include <cstring>

#include "base/rtl/assert.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grtransform.h"

#define GRFVF_INLINE [[gnu::always_inline]] inline

namespace grfvf_detail {

GRFVF_INLINE void Load3(float out[3], const uint8_t* p) { memcpy(out, p, 12); }
GRFVF_INLINE void Store3(uint8_t* p, const float v[3]) { memcpy(p, v, 12); }
GRFVF_INLINE uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}
GRFVF_INLINE void Store32(uint8_t* p, uint32_t v) { memcpy(p, &v, 4); }

// A point through the matrix, translation included.
GRFVF_INLINE void TransformPoint(float out[3], const GrMatrix& m, const float p[3]) {
  for (int r = 0; r < 3; ++r) out[r] = m.m[r][0] * p[0] + m.m[r][1] * p[1] + m.m[r][2] * p[2] + m.m[r][3];
}
// A direction through the 3 x 3 part, not renormalised.
GRFVF_INLINE void TransformDirection(float out[3], const GrMatrix& m, const float v[3]) {
  for (int r = 0; r < 3; ++r) out[r] = m.m[r][0] * v[0] + m.m[r][1] * v[1] + m.m[r][2] * v[2];
}

// The byte of one component: bits 15..22 of c (0.5 - 2^-21) + 1.5, with c
// clamped to -1..1 and NaN taken as 0.
GRFVF_INLINE uint32_t PackComponent(float c) {
  // Selects, not branches: transformed components fall on either side at random.
  const uint32_t nanMask = 0u - uint32_t(c != c);
  const float low = c > -1.0f ? c : -1.0f;
  const float clamped = low < 1.0f ? low : 1.0f;
  float f = clamped * (0.5f - 0x1p-21f) + 1.5f;
  uint32_t bits;
  memcpy(&bits, &f, 4);
  return (((bits >> 15) & 0xFF) & ~nanMask) | (128u & nanMask);
}
GRFVF_INLINE uint32_t PackUnit(const float v[3]) {
  return PackComponent(v[0]) << 16 | PackComponent(v[1]) << 8 | PackComponent(v[2]);
}

// A 3-float field (normal, tangent, bitangent): copied or turned as a direction;
// zero when only the destination has it. The source value goes to *keep.
GRFVF_INLINE void DirectionField(uint8_t*& d, const uint8_t*& s, uint32_t bit, uint32_t dst,
                                 uint32_t src, bool transform, const GrMatrix* m, float keep[3]) {
  if (src & bit) {
    Load3(keep, s);
    s += 12;
    if (dst & bit) {
      if (transform) {
        float out[3];
        TransformDirection(out, *m, keep);
        Store3(d, out);
      } else {
        Store3(d, keep);
      }
    }
  } else if (dst & bit) {
    memset(d, 0, 12);
  }
  if (dst & bit) d += 12;
}

// Converts count vertices of src into dst from d on; returns the write pointer
// after the last vertex. Field by field in bit order, as the format table lays
// the fields out.
GRFVF_INLINE uint8_t* ConvertRange(uint8_t* d, const uint8_t* s, uint32_t count, uint32_t dst,
                                   uint32_t src, bool transform, const GrMatrix* transforms) {
  constexpr uint32_t kNTB = GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT;
  for (uint32_t i = 0; i < count; ++i) {
    const GrMatrix* m = nullptr;
    if (transform) {
      ASSERTMSG(!(dst & GR_FVF_GROUP), "!(destFvf & GR_FVF_GROUP)");
      uint32_t g = 0;
      if (src & GR_FVF_GROUP) g = Load32(s + ((src & GR_FVF_POSITION) ? 12 : 0)) & 0xFF;
      m = transforms + g;
    }
    // Position.
    if (src & GR_FVF_POSITION) {
      if (dst & GR_FVF_POSITION) {
        if (transform) {
          float p[3], out[3];
          Load3(p, s);
          TransformPoint(out, *m, p);
          Store3(d, out);
        } else {
          memcpy(d, s, 12);
        }
      }
      s += 12;
    } else if (dst & GR_FVF_POSITION) {
      memset(d, 0, 12);
    }
    if (dst & GR_FVF_POSITION) d += 12;
    // Group word.
    if (transform) {
      if (src & GR_FVF_GROUP) s += 4;
    } else {
      if (dst & GR_FVF_GROUP) {
        Store32(d, (src & GR_FVF_GROUP) ? Load32(s) : 0);
        d += 4;
      }
      if (src & GR_FVF_GROUP) s += 4;
    }
    float n[3] = {}, t[3] = {}, b[3] = {};
    DirectionField(d, s, GR_FVF_NORMAL, dst, src, transform, m, n);
    // Diffuse colour.
    if (dst & GR_FVF_DIFFUSE) {
      Store32(d, (src & GR_FVF_DIFFUSE) ? Load32(s) : 0);
      d += 4;
    }
    if (src & GR_FVF_DIFFUSE) s += 4;
    DirectionField(d, s, GR_FVF_TANGENT, dst, src, transform, m, t);
    DirectionField(d, s, GR_FVF_BITANGENT, dst, src, transform, m, b);
    // Tangent frame.
    if (dst & GR_FVF_TANGENT_FRAME) {
      if (src & GR_FVF_TANGENT_FRAME) {
        memcpy(d, s, 12);
      } else if ((src & kNTB) == kNTB) {
        if (transform) {
          float tn[3], tt[3], tb[3];
          TransformDirection(tn, *m, n);
          TransformDirection(tt, *m, t);
          TransformDirection(tb, *m, b);
          Store32(d, PackUnit(tn));
          Store32(d + 4, PackUnit(tt));
          Store32(d + 8, PackUnit(tb));
        } else {
          Store32(d, PackUnit(n));
          Store32(d + 4, PackUnit(t));
          Store32(d + 8, PackUnit(b));
        }
      } else {
        memset(d, 0, 12);
      }
      d += 12;
    }
    if (src & GR_FVF_TANGENT_FRAME) s += 12;
    // Texture coordinate sets.
    for (uint32_t set = 0; set < GR_FVF_MAX_TEXCOORDS; ++set) {
      uint32_t bit = GR_FVF_TEXCOORD_FIRST << set;
      if (dst & bit) {
        if (src & bit)
          memcpy(d, s, 8);
        else
          memset(d, 0, 8);
        d += 8;
      }
      if (src & bit) s += 8;
    }
  }
  return d;
}

}  // namespace grfvf_detail

// The registered conversions, in registration order: destination, source and
// whether the routine applies the group transforms. The rows that transform a
// source without group words are reached only by a forced transform and use
// transforms[0] for every vertex.
struct GrFvfRow {
  uint32_t destFvf;
  uint32_t sourceFvf;
  uint32_t transform;
};
inline constexpr GrFvfRow kGrFvfRows[] = {
    {0x1, 0x5, 0},
    {0x5, 0x1, 0},
    {0x5, 0x7, 1},
    {0x101, 0x105, 0},
    {0x105, 0x101, 0},
    {0x105, 0x105, 1},
    {0x101, 0x103, 1},
    {0x105, 0x107, 1},
    {0x301, 0x305, 0},
    {0x305, 0x301, 0},
    {0x305, 0x305, 1},
    {0x305, 0x307, 1},
    {0x701, 0x705, 0},
    {0x705, 0x701, 0},
    {0x705, 0x705, 1},
    {0x705, 0x707, 1},
    {0xF01, 0xF05, 0},
    {0xF05, 0xF01, 0},
    {0xF05, 0xF05, 1},
    {0xF05, 0xF07, 1},
    {0x5, 0x105, 0},
    {0x5, 0x305, 0},
    {0x5, 0x705, 0},
    {0x5, 0xF05, 0},
    {0x5, 0x107, 1},
    {0x5, 0x307, 1},
    {0x5, 0x707, 1},
    {0x5, 0xF07, 1},
    {0x705, 0x105, 0},
    {0x705, 0x305, 0},
    {0x105, 0x305, 0},
    {0x705, 0x105, 1},
    {0x705, 0x305, 1},
    {0x105, 0x305, 1},
    {0x141, 0x135, 0},
    {0x341, 0x335, 0},
    {0x341, 0x337, 1},
    {0x343, 0x337, 0},
    {0x741, 0x735, 0},
    {0x741, 0x737, 1},
    {0x743, 0x737, 0},
    {0xF41, 0xF37, 1},
    {0xF43, 0xF37, 0},
    {0xF41, 0xF35, 0},
};
inline constexpr unsigned GR_FVF_ROW_COUNT = 44;
static_assert(sizeof(kGrFvfRows) / sizeof(kGrFvfRows[0]) == GR_FVF_ROW_COUNT);

// Test and benchmark seams: the generic walk without the registry lookup, and
// the hook that receives the "no fast path" text (the product discards it).
void GrFvfConvertGeneric(void* dest, uint32_t first, uint32_t destFvf, const void* source,
                         uint32_t sourceFvf, uint32_t count, const GrMatrix* transforms,
                         bool transform);
using GrFvfTraceHook = void (*)(const char* text);
// Installs a hook (null restores the silent default); returns the previous one.
GrFvfTraceHook GrFvfSetTraceHook(GrFvfTraceHook hook);
