// Vertex conversion: the converter registry, the generic field walk, and the
// small per-vertex routines of the back end (texture matrices, plane distances,
// unit-vector packing).
#include <cstdio>
#include <new>

#include "engine/gr/grmodel.h"
#include "engine/gr/grfvf_internal.h"

using namespace grfvf_detail;

namespace {
// Converts vertex arrays between packed formats and keeps the registry of specialised routines
// that serve particular conversions. Converters enter the registry on construction; ConvertFvf
// decides whether group transforms apply, looks up the matching routine and, on a miss, reports
// through the trace hook and takes the generic walk. The remaining routines stride through the
// same packed layout to rewrite texture coordinates or compute plane distances. The trace hook and
// the process-wide registry are shared state.
void DiscardTrace(const char*) {}
GrFvfTraceHook s_traceHook = DiscardTrace;
}  // namespace

// A null hook is replaced by the discarding function, so ConvertFvf can call s_traceHook without a
// test. Passing the returned hook back in restores the earlier state.
GrFvfTraceHook GrFvfSetTraceHook(GrFvfTraceHook hook) {
  GrFvfTraceHook previous = s_traceHook;
  s_traceHook = hook ? hook : DiscardTrace;
  return previous;
}

// --- registry

CGrFvfRegistry::CGrFvfRegistry() : m_table(MemberOffsetIn<CGrFvfConverter>(&CGrFvfConverter::m_link)) {}

CGrFvfRegistry* CGrFvfRegistry::Global() {
  // Built on first use, from whichever static initialiser comes first, and never
  // destroyed, so converters may unlink themselves at exit in any order.
  alignas(CGrFvfRegistry) static unsigned char storage[sizeof(CGrFvfRegistry)];
  static CGrFvfRegistry* registry = new (storage) CGrFvfRegistry();
  return registry;
}

// The key comes from the three fields as they are now, so they must be set before this call and
// stay unchanged while the converter is linked; otherwise Find would search under a different key.
void CGrFvfRegistry::Add(CGrFvfConverter* converter) {
  m_table.Add(converter,
              CGrFvfConverter::Key(converter->m_destFvf, converter->m_sourceFvf,
                                   converter->m_transform));
}

const CGrFvfConverter* CGrFvfRegistry::Find(uint32_t destFvf, uint32_t sourceFvf,
                                            uint32_t transform) const {
  uint32_t key = CGrFvfConverter::Key(destFvf, sourceFvf, transform);
  // Different triples can share a key: destination 0x1 from 0x5 without transform and 0x0 from 0x5
  // with transform both give 0xB. The walk therefore goes on until all three fields match.
  for (const CGrFvfConverter* c = m_table.FindFirst(key); c; c = m_table.FindNext(c)) {
    if (c->m_destFvf == destFvf && c->m_sourceFvf == sourceFvf && c->m_transform == transform)
      return c;
  }
  return nullptr;
}

CGrFvfConverter::CGrFvfConverter(uint32_t destFvf, uint32_t sourceFvf, uint32_t transform,
                                 CGrFvfRegistry* registry)
    : m_destFvf(destFvf), m_sourceFvf(sourceFvf), m_transform(transform) {
  HashLinkInit(&m_link);
  // A routine that drops the group word must apply the transforms it selects.
  ASSERTMSG(transform || (destFvf & GR_FVF_GROUP) || !(sourceFvf & GR_FVF_GROUP),
            "transform || (destFvf & GR_FVF_GROUP) || !(sourceFvf & GR_FVF_GROUP)");
  (registry ? registry : CGrFvfRegistry::Global())->Add(this);
}

CGrFvfConverter::~CGrFvfConverter() {
  if (m_link.IsLinked()) m_link.Unlink();
}

void CGrFvfConverter::CheckEnd(const uint8_t* dest, const uint8_t* destTerm) {
  ASSERTMSG(dest == destTerm, "dest == destTerm");
}

// --- conversion

void GrFvfConvertGeneric(void* dest, uint32_t first, uint32_t destFvf, const void* source,
                         uint32_t sourceFvf, uint32_t count, const GrMatrix* transforms,
                         bool transform) {
  size_t size = GrFvfGetVertexSize(destFvf);
  uint8_t* start = static_cast<uint8_t*>(dest) + size_t(first) * size;
  ConvertRange(start, static_cast<const uint8_t*>(source), count, destFvf, sourceFvf, transform,
               transforms);
}

void ConvertFvf(void* dest, uint32_t first, uint32_t destFvf, const void* source,
                uint32_t sourceFvf, uint32_t count, const GrMatrix* transforms, bool force) {
  size_t size = GrFvfGetVertexSize(destFvf);
  uint8_t* start = static_cast<uint8_t*>(dest) + size_t(first) * size;
  uint8_t* end = start + size_t(count) * size;
  bool transform;
  if (!force) {
    // Equal formats are a plain copy, so group words survive and the transforms may be null. The
    // count test keeps memcpy away from null pointers when the range is empty.
    if (destFvf == sourceFvf) {
      if (count) memcpy(start, source, size_t(count) * size);
      return;
    }
    // Dropping the group word loses the link to its matrix, so the transform must be applied now:
    // 0x7 to 0x5 transforms, while 0x337 to 0x343 carries the word along and does not.
    transform = (sourceFvf & GR_FVF_GROUP) && !(destFvf & GR_FVF_GROUP);
  } else {
    // Force also bypasses the equal-format copy, so 0x105 to 0x105 runs the vertices through a
    // matrix; with no group word in the source that is transforms[0].
    transform = true;
    ASSERTMSG(!transform || !(destFvf & GR_FVF_GROUP), "!transform || !(destFvf & GR_FVF_GROUP)");
  }
  // The group transforms are read per vertex: a transforming conversion needs them.
  if (transform && count) ASSERT(transforms);
  const CGrFvfConverter* converter =
      CGrFvfRegistry::Global()->Find(destFvf, sourceFvf, transform ? 1 : 0);
  if (converter) {
    converter->Convert(start, end, static_cast<const uint8_t*>(source), count, transforms);
    return;
  }
  char text[128];
  snprintf(text, sizeof(text),
           "ConvertFvf(): No fast path for conversion from 0x%x to 0x%x transform %s", sourceFvf,
           destFvf, transform ? "true" : "false");
  s_traceHook(text);
  // Placed after the trace, so an empty conversion without a routine is still reported.
  if (!count) return;
  uint8_t* written = ConvertRange(start, static_cast<const uint8_t*>(source), count, destFvf,
                                  sourceFvf, transform, transforms);
  ASSERTMSG(written == end, "dest == destTerm");
}

void ConvertFvf(void* dest, uint32_t destFvf, const void* source, uint32_t sourceFvf,
                uint32_t count, const GrMatrix* transforms) {
  ConvertFvf(dest, 0, destFvf, source, sourceFvf, count, transforms, false);
}

// --- per-vertex routines

void GrFvfTransformTexCoords(void* vertices, uint32_t first, uint32_t fvf, uint32_t texCoord,
                             uint32_t count, const GrMatrix& matrix) {
  ASSERTMSG(texCoord < GR_FVF_TEXCOORD_COUNT(fvf), "texCoord < GR_FVF_TEXCOORD_COUNT(destFvf)");
  const float t0 = matrix.m[0][3], t1 = matrix.m[1][3];
  if (matrix.flags == 0 && t0 == 0.0f && t1 == 0.0f) return;
  size_t stride = GrFvfGetVertexSize(fvf);
  if (!count || !stride) return;
  uint8_t* p = static_cast<uint8_t*>(vertices) + size_t(first) * stride +
               GrFvfGetTexCoordOffset(fvf, texCoord);
  const float m00 = matrix.m[0][0], m01 = matrix.m[0][1], m10 = matrix.m[1][0],
              m11 = matrix.m[1][1];
  for (uint32_t i = 0; i < count; ++i, p += stride) {
    float uv[2];
    memcpy(uv, p, 8);
    float out[2];
    // The flags are compared as a whole: 0 uses the translation alone, exactly GR_MATRIX_SCALE
    // adds the diagonal, and other values take the full 2 x 2 part.
    if (matrix.flags == 0) {
      out[0] = uv[0] + t0;
      out[1] = uv[1] + t1;
    } else if (matrix.flags == GR_MATRIX_SCALE) {
      out[0] = m00 * uv[0] + t0;
      out[1] = m11 * uv[1] + t1;
    } else {
      out[0] = m00 * uv[0] + m01 * uv[1] + t0;
      out[1] = m10 * uv[0] + m11 * uv[1] + t1;
    }
    memcpy(p, out, 8);
  }
}

void GrFvfProjectPositions(float* out, const void* vertices, uint32_t fvf, uint32_t count,
                           const float* rows) {
  size_t stride = GrFvfGetVertexSize(fvf);
  const uint8_t* p = static_cast<const uint8_t*>(vertices);
  for (uint32_t i = 0; i < count; ++i, p += stride) {
    const float* r = rows;
    // The whole word picks the row here, unlike the conversion walk, which masks it to the low
    // byte; word 2 starts at rows[8].
    if (fvf & GR_FVF_GROUP) r = rows + size_t(Load32(p + 12)) * 4;
    float v[3];
    Load3(v, p);
    out[i] = r[0] * v[0] + r[1] * v[1] + r[2] * v[2] + r[3];
  }
}

// For example, 0.5 becomes just under 0.25 + 1.5 = 1.75, whose top eight fraction bits are 191.
uint32_t GrFvfPackUnitVector(const float v[3]) { return PackUnit(v); }

// --- callback slots 14 and 15

void IGrVertexGetPlaneDistances(float* distances, const void* vertices, uint32_t vertexFormat,
                                uint32_t count, const float* planes) {
  GrFvfProjectPositions(distances, vertices, vertexFormat, count, planes);
}

void IGrVertexConvert(void* dest, uint32_t destFormat, const void* source, uint32_t sourceFormat,
                      uint32_t count, const GrMatrix* groupTransforms) {
  ConvertFvf(dest, destFormat, source, sourceFormat, count, groupTransforms);
}
