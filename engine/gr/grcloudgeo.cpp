// Particle clouds as drawable geometry: colour and scale ramps sampled into
// tables at 60 entries per second of the longest life, the flipbook's cells, and
// the fill that writes one quad or triangle per particle.
#include <algorithm>
#include <cmath>

#include "base/rtl/assert.h"
#include "engine/gr/grcloud.h"

namespace {

// Corner offsets of ground-aligned quads: (0.5 cos, -0.5 sin) of k x 22.5 degrees.
constexpr Vec2 kGroundCorners[16] = {
    {0.5f, 0.0f},
    {0.461939752f, -0.191341713f},
    {0.353553385f, -0.353553385f},
    {0.191341713f, -0.461939752f},
    {0.0f, -0.5f},
    {-0.191341713f, -0.461939752f},
    {-0.353553385f, -0.353553385f},
    {-0.461939752f, -0.191341713f},
    {-0.5f, 0.0f},
    {-0.461939752f, 0.191341713f},
    {-0.353553385f, 0.353553385f},
    {-0.191341713f, 0.461939752f},
    {0.0f, 0.5f},
    {0.191341713f, 0.461939752f},
    {0.353553385f, 0.353553385f},
    {0.461939752f, 0.191341713f},
};

// The key pair around age t: returns false with *held set when t is before the
// first key (index 0) or at or after the last one (index k - 1).
bool FindKeys(float t, uint32_t k, const float* times, uint32_t* a, float* u) {
  // Needs at least one key. On a false return *u is left untouched, so the caller takes the value
  // at *a alone.
  if (t < times[0]) {
    *a = 0;
    return false;
  }
  for (uint32_t i = 0; i + 1 < k; ++i) {
    // The interval is half open, so two keys at the same time form an empty one and the division
    // below is not by zero. With times 0, 0.5, 0.5, 1 and t = 0.5 the result is a = 2, u = 0: a
    // hard step.
    if (times[i] <= t && t < times[i + 1]) {
      *a = i;
      *u = (t - times[i]) / (times[i + 1] - times[i]);
      return true;
    }
  }
  *a = k - 1;
  return false;
}

// Blends the four bytes separately, so the channel order does not matter. The cast drops the
// fraction: 0 and 255 at u = 0.5 give 127.5, stored as 127.
uint32_t LerpColor(uint32_t ca, uint32_t cb, float u) {
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const float a = float((ca >> shift) & 0xFF);
    const float b = float((cb >> shift) & 0xFF);
    const float c = a * (1 - u) + b * u;
    out |= (uint32_t(c) & 0xFF) << shift;
  }
  return out;
}

inline Vec3 Transform(const GrMatrix& m, const Vec3& p) {
  return {m.m[0][0] * p.x + m.m[0][1] * p.y + m.m[0][2] * p.z + m.m[0][3],
          m.m[1][0] * p.x + m.m[1][1] * p.y + m.m[1][2] * p.z + m.m[1][3],
          m.m[2][0] * p.x + m.m[2][1] * p.y + m.m[2][2] * p.z + m.m[2][3]};
}

}  // namespace

void GrRampSampleColors(uint32_t* out, uint32_t n, float rate, uint32_t k, const float* times,
                        const uint32_t* colors) {
  float t = 0;
  // A rate of 0 belongs to a table without a time axis; the zero step keeps t at the start and
  // avoids the division.
  const float step = rate ? 1 / rate : 0;
  for (uint32_t j = 0; j < n; ++j, t += step) {
    uint32_t a = 0;
    float u = 0;
    out[j] = FindKeys(t, k, times, &a, &u) ? LerpColor(colors[a], colors[a + 1], u) : colors[a];
  }
}

uint32_t CGrCloud::StepCount() {
  const float longest = m_lifetime.min + m_lifetime.span;
  // The floor in float, then the cap: no integer helper's bound on long lives.
  const float steps = std::floor(longest * 60) + 1;
  const uint32_t n = steps < float(GR_CLOUD_RAMP_MAX) ? uint32_t(steps) : GR_CLOUD_RAMP_MAX;
  m_rampRate = float(n - 1) / longest;
  return n;
}

void CGrCloud::SetColorRamp(uint32_t count, const float* times, const uint32_t* colors) {
  ASSERTMSG(count, "rampKeyCount");
  ASSERTMSG(times, "rampTime");
  ASSERTMSG(colors, "rampColor");
  if (!count || !times || !colors) return;
  // One colour without a scale table needs one entry, and rate 0 sends the ages to index 0. With a
  // scale table the colours are sampled to full length instead, because the fill reads both tables
  // with one index and a rate of 0 would freeze the scales too.
  if (count <= 1 && m_scales.Empty()) {
    m_colors.SetCountExact(1);
    m_colors[0] = colors[0];
    m_rampRate = 0;
    return;
  }
  const uint32_t n = StepCount();
  m_colors.SetCountExact(n);
  GrRampSampleColors(m_colors.Data(), n, m_rampRate, count, times, colors);
}

void CGrCloud::SetScaleRamp(uint32_t count, const float* times, const float* scales) {
  ASSERTMSG(count, "rampKeyCount");
  ASSERTMSG(times, "rampTime");
  ASSERTMSG(scales, "rampScale");
  if (!count || !times || !scales) return;
  if (count <= 1) {
    m_scales.Free();
    m_scale = scales[0];
    return;
  }
  const uint32_t n = StepCount();
  m_scales.SetCountExact(n);
  // Both tables must have the same length, since the fill's index is clamped to the colour table.
  // A single colour set earlier becomes n copies of itself; it is read before the resize, which
  // may not keep the contents.
  if (m_colors.Count() != n) {
    const uint32_t first = m_colors.Count() ? m_colors[0] : 0xFFFFFFFFu;
    m_colors.SetCountExact(n);
    for (uint32_t& c : m_colors) c = first;
  }
  float t = 0;
  const float step = 1 / m_rampRate;
  for (uint32_t j = 0; j < n; ++j, t += step) {
    uint32_t a = 0;
    float u = 0;
    m_scales[j] = FindKeys(t, count, times, &a, &u) ? scales[a] * (1 - u) + scales[a + 1] * u
                                                     : scales[a];
  }
  // The fill takes sizes from the table when there is one, so here m_scale just records the
  // largest key. Starting from 0 keeps it from going negative.
  float largest = 0;
  for (uint32_t i = 0; i < count; ++i) largest = std::max(largest, scales[i]);
  m_scale = largest;
}

void CGrCloud::SetFlipbook(uint32_t cellsX, uint32_t cellsY, uint32_t first, uint32_t count,
                           float rate) {
  // Zero cells would divide by zero here and in every fill.
  ASSERTMSG(cellsX >= 1 && cellsY >= 1 && count >= 1,
            "cellsX >= 1 && cellsY >= 1 && count >= 1");
  if (!cellsX || !cellsY || !count) return;
  if (!m_flipbook) m_flipbook = new GrCloudFlipbook;
  // A flipbook cell has four corners, so the cloud switches to quads, which also changes what
  // GetVertexCount and GetIndexCount return.
  m_flags |= GR_CLOUD_QUAD_GEOMETRY;
  GrCloudFlipbook& f = *m_flipbook;
  f.cellsX = cellsX;
  f.cellsY = cellsY;
  f.first = first;
  f.count = count;
  f.rate = rate;
  f.cells.SetCountExact(count * 4);
  const float du = 1 / float(cellsX);
  const float dv = 1 / float(cellsY);
  for (uint32_t i = 0; i < count; ++i) {
    // Cells are numbered along the rows. In a 4 x 2 grid cell 5 is column 5 % 4 = 1, row 5 / 4 =
    // 1, so its first corner is (0.25, 0.5). The corners run in the order of kPlainUv, so the fill
    // can use either.
    const uint32_t cell = first + i;
    const float uL = float(cell % cellsX) * du;
    const float vT = float(cell / cellsX) * dv;
    f.cells[4 * i + 0] = {uL, vT};
    f.cells[4 * i + 1] = {uL + du, vT};
    f.cells[4 * i + 2] = {uL + du, vT + dv};
    f.cells[4 * i + 3] = {uL, vT + dv};
  }
}

// OutputVertices asserts these same counts, so the particles and the quad flag must not change
// between sizing the buffers and filling them.
uint32_t CGrCloud::GetIndexCount() const {
  return (m_flags & GR_CLOUD_QUAD_GEOMETRY) ? 6 * m_particles.Count() : 0;
}

uint32_t CGrCloud::GetVertexCount() const {
  return ((m_flags & GR_CLOUD_QUAD_GEOMETRY) ? 4 : 3) * m_particles.Count();
}

void CGrCloud::OutputVertices(uint32_t vertexCount, void* vertices, uint32_t vertexFvf,
                              uint32_t indexCount, uint16_t* indices,
                              const GrMatrix* groupTransforms, const GrMatrix& view,
                              uint32_t* transformed, uint32_t renderFlags) {
  const bool quads = (m_flags & GR_CLOUD_QUAD_GEOMETRY) != 0;
  ASSERTMSG(vertexFvf == CloudVertex::Fvf, "vertexFvf == CloudVertex::Fvf");
  ASSERTMSG(vertexCount == GetVertexCount(),
            "vertexCount == ((m_flags & GR_CLOUD_QUAD_GEOMETRY) ? 4 * m_particleArray.Count() : "
            "3 * m_particleArray.Count())");
  ASSERTMSG(indexCount == GetIndexCount(),
            "indexCount == ((m_flags & GR_CLOUD_QUAD_GEOMETRY) ? 6 * m_particleArray.Count() : 0)");
  *transformed = 1;
  const GrMatrix& m = groupTransforms[0];
  const uint32_t count = m_particles.Count();

  // Back to front: the view's depth axis brought back through M. The order
  // stays in the array; equal depths keep their order, so
  // frames do not depend on the library.
  if ((renderFlags & GR_DYN_RENDER_SORT_MASK) && count >= 2) {
    // s is the third row of view times M, so its dot product with an untransformed position is the
    // view depth less a constant. The translations are left out because they shift the keys
    // equally and cannot change the order.
    Vec3 s;
    s.x = view.m[2][0] * m.m[0][0] + view.m[2][1] * m.m[1][0] + view.m[2][2] * m.m[2][0];
    s.y = view.m[2][0] * m.m[0][1] + view.m[2][1] * m.m[1][1] + view.m[2][2] * m.m[2][1];
    s.z = view.m[2][0] * m.m[0][2] + view.m[2][1] * m.m[1][2] + view.m[2][2] * m.m[2][2];
    // Keys once per particle; ties broken by the old position, which gives the
    // stable order without the allocation of a stable sort. The scratch arrays
    // are kept, so a steady cloud sorts without allocating.
    m_sortKeys.SetCount(count);
    for (uint32_t i = 0; i < count; ++i) {
      const Vec3& p = m_particles[i].position;
      m_sortKeys[i] = {p.x * s.x + p.y * s.y + p.z * s.z, i};
    }
    std::sort(m_sortKeys.begin(), m_sortKeys.end(), [](const SortKey& a, const SortKey& b) {
      return a.key > b.key || (a.key == b.key && a.index < b.index);
    });
    m_sortScratch.GrowSetCount(m_particles.Alloc(), count);
    for (uint32_t i = 0; i < count; ++i) m_sortScratch[i] = m_particles[m_sortKeys[i].index];
    // Swapping the arrays saves copying the sorted particles back; the old array becomes the
    // scratch of the next sort.
    std::swap(m_particles, m_sortScratch);
  }

  // The scale is the length of M's first row alone, so particle sizes assume that M scales
  // uniformly.
  float scaleM = m.m[0][0] * m.m[0][0] + m.m[0][1] * m.m[0][1] + m.m[0][2] * m.m[0][2];
  MathSqrt(scaleM);
  const float a = scaleM;

  const bool ground = (m_flags & GR_CLOUD_GROUND_ALIGNED) != 0;
  Vec3 facing[4] = {};
  if (quads && !ground) {
    // View-space corners are turned back through the view once, as they are the same for the whole
    // cloud; the loop then just scales and offsets them.
    const float h = a / 2;
    const Vec3 dirs[4] = {{-h, h, 0}, {h, h, 0}, {h, -h, 0}, {-h, -h, 0}};
    for (int k = 0; k < 4; ++k) facing[k] = GrMatrixInvTransformVector(view, dirs[k]);
  } else if (!quads) {
    // This triangle just covers the unit quad. Its half width is 1 at y = -0.5 and 0 at y = 1.5,
    // so 0.5 at y = 0.5, the quad's top edge. kTriangleUv follows u = 0.5 + x, v = 0.5 - y, so the
    // part inside the quad gets coordinates 0 to 1.
    const Vec3 dirs[3] = {{0, 1.5f * a, 0}, {a, -0.5f * a, 0}, {-a, -0.5f * a, 0}};
    for (int k = 0; k < 3; ++k) facing[k] = GrMatrixInvTransformVector(view, dirs[k]);
  }

  const bool half = (renderFlags & GR_DYN_RENDER_HALF_COLOUR) != 0;
  const uint32_t last = m_colors.Count() - 1;
  auto* out = static_cast<CloudVertex*>(vertices);
  static constexpr Vec2 kPlainUv[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  static constexpr Vec2 kTriangleUv[3] = {{0.5f, -1}, {1.5f, 1}, {-0.5f, 1}};
  for (uint32_t q = 0; q < count; ++q) {
    const GrCloudParticle& p = m_particles[q];
    // At a rate of 60 an age of 0.5 reads entry 30. Ages beyond the table hold its last entry.
    uint32_t i = MathRoundUnsigned(p.age * m_rampRate);
    if (i > last) i = last;
    float size = m_scale;
    if (!m_scales.Empty()) {
      ASSERTMSG(i < m_scales.Count(), "index < m_scaleArray.Count()");
      size = m_scales[i < m_scales.Count() ? i : m_scales.Count() - 1];
    }
    uint32_t color = m_colors[i];
    // Halves the four channels in one shift; the mask clears the bit each byte receives from its
    // neighbour. 0x80FF4020 shifts to 0x407FA010 and is masked to 0x407F2010.
    if (half) color = (color >> 1) & 0x7F7F7F7Fu;
    const Vec3 centre = Transform(m, p.position);
    if (quads) {
      Vec3 corners[4];
      if (ground) {
        for (uint32_t k = 0; k < 4; ++k) {
          // Four table steps are 90 degrees, so the variant picks one of 16 rotations: variant 1
          // uses entries 1, 5, 9 and 13. The corners lie 0.5 from the centre, which makes the side
          // about 0.71, against 1 for a facing quad.
          const Vec2& t = kGroundCorners[(p.variant + 4 * k) & 15];
          corners[k] = {a * t.x, a * t.y, 0};
        }
      } else {
        for (int k = 0; k < 4; ++k) corners[k] = facing[k];
      }
      const Vec2* uv = kPlainUv;
      if (m_flipbook) {
        const uint32_t frame =
            (MathRoundUnsigned(m_flipbook->rate * p.age) + m_flipbook->first) % m_flipbook->count;
        uv = &m_flipbook->cells[4 * frame];
      }
      CloudVertex* v = out + 4 * q;
      for (int k = 0; k < 4; ++k) {
        v[k].position = {centre.x + size * corners[k].x, centre.y + size * corners[k].y,
                         centre.z + size * corners[k].z};
        v[k].color = color;
        v[k].u = uv[k].x;
        v[k].v = uv[k].y;
      }
      const uint16_t b = uint16_t(4 * q);
      uint16_t* idx = indices + 6 * q;
      // The triangles 0, 1, 3 and 3, 1, 2 share the diagonal from 1 to 3 and wind the same way.
      idx[0] = b;
      idx[1] = uint16_t(b + 1);
      idx[2] = uint16_t(b + 3);
      idx[3] = uint16_t(b + 3);
      idx[4] = uint16_t(b + 1);
      idx[5] = uint16_t(b + 2);
    } else {
      CloudVertex* v = out + 3 * q;
      for (int k = 0; k < 3; ++k) {
        v[k].position = {centre.x + size * facing[k].x, centre.y + size * facing[k].y,
                         centre.z + size * facing[k].z};
        v[k].color = color;
        v[k].u = kTriangleUv[k].x;
        v[k].v = kTriangleUv[k].y;
      }
    }
  }
}
