// The skeleton pose.
#include "engine/model/mdlpose.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/rtl/log.h"
#include "base/rtl/math.h"
#include "engine/gr/grcloud.h"
#include "engine/gr/grlight.h"
#include "engine/gr/grmatrix_inline.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtransform.h"
#include "engine/model/mdlimpostor.h"
#include "engine/model/mdllink.h"
#include "engine/model/mdlmodel.h"
#include "engine/model/mdlplace.h"
#include "engine/model/mdlseq.h"
#include "engine/model/mdltracks.h"
#include "engine/model/mdltracks_inline.h"

namespace {

constexpr uint32_t kWorld = GR_TRANSFORM_WORLD;
constexpr uint32_t kFlagGraphicsModel2 = 0x400;
constexpr uint32_t kStripRotation = 2;  // GrTransformNormalize: rotation -> row lengths
constexpr uint32_t kLightTypeDirectional = 1;

float F(uint32_t word) {
  float f;
  memcpy(&f, &word, sizeof(f));
  return f;
}
uint32_t W(float f) {
  uint32_t w;
  memcpy(&w, &f, sizeof(w));
  return w;
}

// A bone's three tracks within its skeleton's key words.
struct BoneTracks {
  const uint32_t* tTimes;
  const float* tValues;
  const uint32_t* rTimes;
  const float* rValues;
  const uint32_t* sTimes;
  const float* sValues;
  uint32_t nt, nr, ns;
  bool rFromT, sFromT, sFromR;

  BoneTracks(const CModelSkeleton* skel, const MdlBone& bone)
      : nt(bone.translationCount), nr(bone.rotationCount), ns(bone.scaleCount) {
    uint32_t at = bone.keys;
    tTimes = skel->Words(at);
    tValues = skel->Floats(at + nt);
    at += 4 * nt;
    rTimes = skel->Words(at);
    rValues = skel->Floats(at + nr);
    at += 5 * nr;
    sTimes = skel->Words(at);
    sValues = skel->Floats(at + ns);
    // A track whose key times equal an earlier track's (the usual case: one
    // set of times for all three) takes that track's key position instead of
    // searching again: the same search over the same times gives the same
    // position. The loader marked which ones do.
    rFromT = (bone.sharedTimes & MDL_BONE_TIMES_R_FROM_T) != 0;
    sFromT = (bone.sharedTimes & MDL_BONE_TIMES_S_FROM_T) != 0;
    sFromR = (bone.sharedTimes & MDL_BONE_TIMES_S_FROM_R) != 0;
  }

  // The key position of each track at t.
  struct Positions {
    MdlKeyPosition t, r, s;
  };
  // A shared position is copied field by field: the position was just
  // written that way, and reading both fields as one word would wait for the
  // two stores to land.
  static void Copy(const MdlKeyPosition& from, MdlKeyPosition* to) {
    to->lo = from.lo;
    to->f = from.f;
  }
  Positions At(int32_t time) const {
    Positions k = {};
    if (nt >= 2) k.t = MdlKeySearchInline(tTimes, nt, time);
    if (nr >= 2) {
      if (rFromT)
        Copy(k.t, &k.r);
      else
        k.r = MdlKeySearchInline(rTimes, nr, time);
    }
    if (ns >= 2) {
      if (sFromT)
        Copy(k.t, &k.s);
      else if (sFromR)
        Copy(k.r, &k.s);
      else
        k.s = MdlKeySearchInline(sTimes, ns, time);
    }
    return k;
  }
  void Translation(const Positions& k, float out[3]) const { MdlTrackVectorAt(tValues, nt, 3, k.t, out); }
  void Rotation(const Positions& k, float out[4]) const { MdlTrackQuaternionAt(rValues, nr, k.r, out); }
  void Scale(const Positions& k, float out[3]) const { MdlTrackVectorAt(sValues, ns, 3, k.s, out); }
};

// One side of a bone transform: the bone of a skeleton at a time.
struct BoneSide {
  const CModelSkeleton* skel;
  const MdlBone* bone;
  int32_t time;
};

void Billboard(uint32_t flags) {
  if (!(flags & (MDL_BONE_BILLBOARD | MDL_BONE_BILLBOARD_CYLINDRICAL))) return;
  GrTransformNormalize(kWorld, kStripRotation);
  const MdlView* view = ModelGetView();
  const float(*rows)[4] =
      (flags & MDL_BONE_BILLBOARD_CYLINDRICAL) ? view->cylindrical : view->spherical;
  GrTransformMultiply(kWorld, rows[0], rows[1], rows[2]);
}

// The rows of R(q) with the translation t (MdlQuaternionRows).
inline void QuaternionRows(const float q[4], const float t[3], float rows[3][4]) {
  const float x = q[0], y = q[1], z = q[2], w = q[3];
  rows[0][0] = 1 - 2 * (y * y + z * z);
  rows[0][1] = 2 * (x * y + w * z);
  rows[0][2] = 2 * (x * z - w * y);
  rows[0][3] = t[0];
  rows[1][0] = 2 * (x * y - w * z);
  rows[1][1] = 1 - 2 * (x * x + z * z);
  rows[1][2] = 2 * (y * z + w * x);
  rows[1][3] = t[1];
  rows[2][0] = 2 * (x * z + w * y);
  rows[2][1] = 2 * (y * z - w * x);
  rows[2][2] = 1 - 2 * (x * x + y * y);
  rows[2][3] = t[2];
}

// A bone's transform before the -pivot step: T(p), then R(q) when it turns,
// then S(s) when it scales.
struct BoneLocal {
  float p[4];  // p and s: three floats and a lane for a four-float store
  float q[4];
  float s[4];
  bool rotates, scales;
};

void PlainLocal(const BoneSide& a, BoneLocal* out) {
  const MdlBone& bone = *a.bone;
  const BoneTracks tracks(a.skel, bone);
  const BoneTracks::Positions k = tracks.At(a.time);
  float p[3] = {0, 0, 0};
  tracks.Translation(k, p);
  for (int c = 0; c < 3; ++c) out->p[c] = p[c] + bone.pivot[c];
  out->rotates = tracks.nr != 0;
  if (out->rotates) tracks.Rotation(k, out->q);
  out->scales = tracks.ns != 0;
  if (out->scales) tracks.Scale(k, out->s);
}

#if defined(__SSE2__)
// The usual blend: on each side all three tracks keyed on one set of times
// (two keys or more), so one search gives the key position of all three.
// The same sums as the general path below, without its branches on the key
// counts, and the two sides' key nlerps taken together. In three steps (the
// searches, the keys' values, the blend of the rotations), which the walk
// takes for a run of bones at a time.
bool AllShared(const BoneTracks& tr) { return tr.nt >= 2 && tr.rFromT && tr.sFromT; }

struct SharedPositions {
  MdlKeyPosition a, b;
};

SharedPositions SharedSearch(const BoneTracks& ta, const BoneTracks& tb, int32_t t1, int32_t t2) {
  return {MdlKeySearchInline(ta.tTimes, ta.nt, t1), MdlKeySearchInline(tb.tTimes, tb.nt, t2)};
}

// The translation and the scale of the blend, and the two sides' rotations
// (to be blended by SharedRotation).
void SharedKeys(const BoneTracks& ta, const BoneTracks& tb, const SharedPositions& k, const float pivot[3], float w,
                BoneLocal* out, __m128* q1, __m128* q2) {
  const MdlKeyPosition ka = k.a, kb = k.b;
  // Three-float values in the first three lanes: key lo from its first
  // float on, key lo + 1 from the float before it, moved down a lane (so no
  // read passes the two keys).
  auto lerp = [](const float* key, float f) {
    const __m128 a = _mm_loadu_ps(key);
    const __m128 after = _mm_loadu_ps(key + 2);
    const __m128 b = _mm_shuffle_ps(after, after, _MM_SHUFFLE(3, 3, 2, 1));
    return _mm_add_ps(a, _mm_mul_ps(_mm_set1_ps(f), _mm_sub_ps(b, a)));
  };
  const __m128 v = _mm_set1_ps(1.0f - w), vw = _mm_set1_ps(w);
  const __m128 p1 = lerp(ta.tValues + size_t(ka.lo) * 3, ka.f);
  const __m128 p2 = lerp(tb.tValues + size_t(kb.lo) * 3, kb.f);
  const __m128 s1 = lerp(ta.sValues + size_t(ka.lo) * 3, ka.f);
  const __m128 s2 = lerp(tb.sValues + size_t(kb.lo) * 3, kb.f);
  const __m128 origin = _mm_setr_ps(pivot[0], pivot[1], pivot[2], 0.0f);
  _mm_storeu_ps(out->p, _mm_add_ps(_mm_add_ps(origin, _mm_mul_ps(v, p1)), _mm_mul_ps(vw, p2)));
  _mm_storeu_ps(out->s, _mm_add_ps(_mm_mul_ps(v, s1), _mm_mul_ps(vw, s2)));
  const float* ra = ta.rValues + size_t(ka.lo) * 4;
  const float* rb = tb.rValues + size_t(kb.lo) * 4;
  MdlNlerpPairSse(_mm_loadu_ps(ra), _mm_loadu_ps(ra + 4), _mm_loadu_ps(rb), _mm_loadu_ps(rb + 4),
                  _mm_unpacklo_ps(_mm_set_ss(ka.f), _mm_set_ss(kb.f)), q1, q2);
  out->rotates = true;
  out->scales = true;
}

void SharedRotation(__m128 q1, __m128 q2, float w, BoneLocal* out) {
  _mm_storeu_ps(out->q, MdlNlerpSse(q1, q2, _mm_set_ss(w)));
}

void BlendedLocalShared(const BoneTracks& ta, const BoneTracks& tb, const float pivot[3], int32_t t1,
                        int32_t t2, float w, BoneLocal* out) {
  __m128 q1, q2;
  SharedKeys(ta, tb, SharedSearch(ta, tb, t1, t2), pivot, w, out, &q1, &q2);
  SharedRotation(q1, q2, w, out);
}
#endif

// Main side a at (1 - w), side b at w.
void BlendedLocal(const BoneSide& a, const BoneSide& b, float w, BoneLocal* out) {
  // Both sides are often the same bone of the same skeleton at two times.
  const BoneTracks ta(a.skel, *a.bone);
  const BoneTracks tb = a.skel == b.skel && a.bone == b.bone ? ta : BoneTracks(b.skel, *b.bone);
#if defined(__SSE2__)
  if (AllShared(ta) && AllShared(tb)) return BlendedLocalShared(ta, tb, a.bone->pivot, a.time, b.time, w, out);
#endif
  const BoneTracks::Positions ka = ta.At(a.time), kb = tb.At(b.time);
  const float v = 1.0f - w;
  float t1[3] = {0, 0, 0}, t2[3] = {0, 0, 0};
  ta.Translation(ka, t1);
  tb.Translation(kb, t2);
  for (int c = 0; c < 3; ++c) out->p[c] = a.bone->pivot[c] + v * t1[c] + w * t2[c];
  out->rotates = ta.nr || tb.nr;
  if (out->rotates) {
    float q1[4] = {0, 0, 0, 1}, q2[4] = {0, 0, 0, 1};
    ta.Rotation(ka, q1);
    tb.Rotation(kb, q2);
    MdlNlerpInline(q1, q2, w, out->q);
  }
  out->scales = ta.ns || tb.ns;
  if (out->scales) {
    float s1[3] = {1, 1, 1}, s2[3] = {1, 1, 1};
    ta.Scale(ka, s1);
    tb.Scale(kb, s2);
    for (int c = 0; c < 3; ++c) out->s[c] = v * s1[c] + w * s2[c];
  }
}

bool Positive(const float s[3]) { return s[0] > 0 && s[1] > 0 && s[2] > 0; }  // false for NaN

// The transform through the stack's operations, one at a time. A scale that
// is not positive (keys of a damaged file; the stack refuses it) is left out.
void ApplyLocal(const BoneLocal& l, uint32_t flags) {
  if (l.rotates) {
    float rows[3][4];
    QuaternionRows(l.q, l.p, rows);
    GrTransformMultiply(kWorld, rows[0], rows[1], rows[2]);
  } else {
    GrTransformTranslate(kWorld, Vec3{l.p[0], l.p[1], l.p[2]});
  }
  Billboard(flags);
  if (!l.scales) return;
  if (!Positive(l.s)) {
    LOG_MSG_ONCE_A(2, "%s", "Model: a bone scale that is not positive was left out");
    return;
  }
  GrTransformScale(kWorld, Vec3{l.s[0], l.s[1], l.s[2]});
}

#if defined(__SSE2__)
// Lane k of v in every lane.
template <int k>
__m128 Lane(__m128 v) {
  return _mm_shuffle_ps(v, v, _MM_SHUFFLE(k, k, k, k));
}
// A row of a * b with the row of a in a register: the lanes of
// GrMatrixProductRows, the same operations in the same order.
inline __m128 ProductRow(__m128 a, __m128 b0, __m128 b1, __m128 b2) {
  const __m128 lane3 = _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, -1));
  const __m128 negZero = _mm_castsi128_ps(_mm_setr_epi32(INT32_MIN, INT32_MIN, INT32_MIN, 0));
  __m128 sum = _mm_mul_ps(Lane<0>(a), b0);
  sum = _mm_add_ps(sum, _mm_mul_ps(Lane<1>(a), b1));
  sum = _mm_add_ps(sum, _mm_mul_ps(Lane<2>(a), b2));
  return _mm_add_ps(sum, _mm_or_ps(_mm_and_ps(a, lane3), negZero));
}
// The row with its fourth lane x * v.x + y * v.y + z * v.z + w
// (GrMatrixTranslateInPlace's sum) put in the register.
inline __m128 TranslateRow(__m128 row, const float v[3]) {
  const float t = _mm_cvtss_f32(row) * v[0] + _mm_cvtss_f32(Lane<1>(row)) * v[1] +
                  _mm_cvtss_f32(Lane<2>(row)) * v[2] + _mm_cvtss_f32(Lane<3>(row));
  const __m128 high = _mm_shuffle_ps(row, _mm_set_ss(t), _MM_SHUFFLE(0, 0, 3, 2));  // (z, w, t, t)
  return _mm_shuffle_ps(row, high, _MM_SHUFFLE(2, 0, 1, 0));                       // (x, y, z, t)
}
#endif

// The transform and the -pivot step composed in registers from the saved
// top and written as the one new top: the same products in the same order as
// the stack's operations, without their intermediate entries. Not for
// billboards (their step sits between the rotation and the scale) nor for a
// scale that is not positive (ApplyLocal leaves it out).
bool ApplyLocalComposed(const BoneLocal& l, const float pivot[3], GrMatrix* out) {
  if (l.scales && !Positive(l.s)) return false;
  const GrMatrix& top = *GrTransformGetTop(kWorld);
  GrMatrix& m = *out;
#if defined(__SSE2__)
  // A turning bone's rows stay in registers from the product to the store:
  // each row is written once, whole, so the copies into the stack and the
  // slot read it back as stored (a row written by parts and read as one
  // vector would wait for the parts to land).
  if (l.rotates) {
    float rows[3][4];
    QuaternionRows(l.q, l.p, rows);
    const __m128 b0 = _mm_setr_ps(rows[0][0], rows[0][1], rows[0][2], rows[0][3]);
    const __m128 b1 = _mm_setr_ps(rows[1][0], rows[1][1], rows[1][2], rows[1][3]);
    const __m128 b2 = _mm_setr_ps(rows[2][0], rows[2][1], rows[2][2], rows[2][3]);
    __m128 r[3];
    for (int i = 0; i < 3; ++i) r[i] = GrMatrixProductRow(top.m[i], b0, b1, b2);
    uint32_t flags = top.flags | GR_MATRIX_ROTATION;
    if (l.scales) {
      const __m128 s0 = _mm_setr_ps(l.s[0], 0, 0, 0), s1 = _mm_setr_ps(0, l.s[1], 0, 0),
                   s2 = _mm_setr_ps(0, 0, l.s[2], 0);
      for (int i = 0; i < 3; ++i) r[i] = ProductRow(r[i], s0, s1, s2);
      flags |= GrMatrixScaleFlags(Vec3{l.s[0], l.s[1], l.s[2]});
    }
    const float minus[3] = {-pivot[0], -pivot[1], -pivot[2]};
    for (int i = 0; i < 3; ++i) _mm_storeu_ps(m.m[i], TranslateRow(r[i], minus));
    m.flags = flags;
    GrTransformSetTop(kWorld, m);
    return true;
  }
#endif
  // The factors' rows are built in registers where the processor allows:
  // rows just computed and read back as vectors would stall on their stores.
  if (l.rotates) {
    float rows[3][4];
    QuaternionRows(l.q, l.p, rows);
#if defined(__SSE2__)
    GrMatrixProductRows(m.m, top.m, _mm_setr_ps(rows[0][0], rows[0][1], rows[0][2], rows[0][3]),
                        _mm_setr_ps(rows[1][0], rows[1][1], rows[1][2], rows[1][3]),
                        _mm_setr_ps(rows[2][0], rows[2][1], rows[2][2], rows[2][3]));
#else
    GrMatrixProduct(m.m, top.m, rows);
#endif
    m.flags = top.flags | GR_MATRIX_ROTATION;
  } else {
    m = top;
    GrMatrixTranslateInPlace(&m, Vec3{l.p[0], l.p[1], l.p[2]});
  }
  if (l.scales) {
    GrMatrix scaled;
#if defined(__SSE2__)
    GrMatrixProductRows(scaled.m, m.m, _mm_setr_ps(l.s[0], 0, 0, 0), _mm_setr_ps(0, l.s[1], 0, 0),
                        _mm_setr_ps(0, 0, l.s[2], 0));
#else
    const float rows[3][4] = {{l.s[0], 0, 0, 0}, {0, l.s[1], 0, 0}, {0, 0, l.s[2], 0}};
    GrMatrixProduct(scaled.m, m.m, rows);
#endif
    scaled.flags = m.flags | GrMatrixScaleFlags(Vec3{l.s[0], l.s[1], l.s[2]});
    m = scaled;
  }
  GrMatrixTranslateInPlace(&m, Vec3{-pivot[0], -pivot[1], -pivot[2]});
  GrTransformSetTop(kWorld, m);
  return true;
}

// Weights outside 0..1 (or NaN) would give scales that are not positive.
float Weight(float w) { return w > 0 ? (w < 1 ? w : 1.0f) : 0.0f; }

// The pose's walk over one model.
class Poser {
 public:
  Poser(CModel* model, float w) : m_(model), m_geom(model->m_geom), m_w(Weight(w)) {
    m_own = model->m_skel;
    m_k1 = Usable(MdlSequenceSkeleton(model, model->m_main.sequence));
    m_k2 = m_w != 0 ? Usable(MdlSequenceSkeleton(model, model->m_previous.sequence)) : nullptr;
    m_slots = MdlPoseSlotCount(model);
    m_second = model->m_grEffectModel && (model->m_flags & kFlagGraphicsModel2);
    // Resolved once for every slot of the walk.
    m_grModel = GrModelFromHandle(model->m_grModel);
    m_grEffectModel = m_second ? GrModelFromHandle(model->m_grEffectModel) : nullptr;
  }

  void Run() {
    const uint32_t bones = uint32_t(m_own->m_bones.size());
    // The bones' own transforms depend on the keys and the times alone, not
    // on the stack, so a run of them is computed first and the walk follows:
    // the processor then overlaps the bones' independent key arithmetic
    // instead of waiting on each bone's in turn.
    BoneLocal locals[kRun];
    for (uint32_t first = 0; first < bones; first += kRun) {
      const uint32_t n = bones - first < kRun ? bones - first : kRun;
      Locals(first, n, locals);
      for (uint32_t k = 0; k < n; ++k) Bone(first + k, locals[k]);
    }
    const uint32_t pops = uint32_t(m_own->m_finalPops) & 0xFF;
    if (pops) GrTransformPop(kWorld, pops);
  }

 private:
  // A skeleton whose bones can stand for the model's own (the loader only
  // accepts such lineage skeletons; a copy that does not fit poses nothing).
  const CModelSkeleton* Usable(const CModelSkeleton* skel) const {
    return skel->m_bones.size() == m_own->m_bones.size() ? skel : m_own;
  }

  static constexpr uint32_t kRun = 16;

  // The transforms of bones first .. first + n - 1 from the main and previous
  // sequences (a bone with deformers takes its own in the walk instead).
  void Locals(uint32_t first, uint32_t n, BoneLocal* out) const {
    const int32_t t1 = m_->m_main.time, t2 = m_->m_previous.time;
#if defined(__SSE2__)
    if (m_w != 0) {
      // The usual blend in its three steps, each over the whole run: every
      // step's work is independent from bone to bone, and a short loop
      // keeps several bones' steps in flight at once.
      bool shared[kRun];
      SharedPositions positions[kRun];
      __m128 q1[kRun], q2[kRun];
      for (uint32_t k = 0; k < n; ++k) {
        const MdlBone& a = m_k1->m_bones[first + k];
        const MdlBone& b = m_k2->m_bones[first + k];
        const BoneTracks ta(m_k1, a), tb(m_k2, b);
        shared[k] = AllShared(ta) && AllShared(tb);
        if (shared[k])
          positions[k] = SharedSearch(ta, tb, t1, t2);
        else
          BlendedLocal(BoneSide{m_k1, &a, t1}, BoneSide{m_k2, &b, t2}, m_w, &out[k]);
      }
      for (uint32_t k = 0; k < n; ++k) {
        if (!shared[k]) continue;
        const MdlBone& a = m_k1->m_bones[first + k];
        const BoneTracks ta(m_k1, a), tb(m_k2, m_k2->m_bones[first + k]);
        SharedKeys(ta, tb, positions[k], a.pivot, m_w, &out[k], &q1[k], &q2[k]);
      }
      for (uint32_t k = 0; k < n; ++k)
        if (shared[k]) SharedRotation(q1[k], q2[k], m_w, &out[k]);
      return;
    }
#endif
    for (uint32_t k = 0; k < n; ++k) {
      const BoneSide main{m_k1, &m_k1->m_bones[first + k], t1};
      if (m_w != 0)
        BlendedLocal(main, BoneSide{m_k2, &m_k2->m_bones[first + k], t2}, m_w, &out[k]);
      else
        PlainLocal(main, &out[k]);
    }
  }

  void Bone(uint32_t i, const BoneLocal& precomputed) {
    const MdlBone& own = m_own->m_bones[i];
    const MdlBone& b1 = m_k1->m_bones[i];
    // a. The stack code: n = 0 saves the previous bone's matrix as the parent;
    // n >= 1 saves the position and returns n saved positions.
    const uint32_t n = own.flags & MDL_BONE_STACK_CODE;
    if (n)
      GrTransformRestore(kWorld, n);
    else
      GrTransformPush(kWorld);
    // b. The transform: each deformer blended in turn, else the one computed
    // before the walk.
    const BoneSide main{m_k1, &b1, m_->m_main.time};
    const uint32_t points = (own.flags >> MDL_BONE_ACTION_POINT_SHIFT) & MDL_BONE_ACTION_POINT_MASK;
    // A bone without a billboard, light or action point, which read the
    // stack between the steps, takes its steps composed (same bits).
    const bool composable = !points && !(own.flags & MDL_BONE_LIGHT) &&
                            !(b1.flags & (MDL_BONE_BILLBOARD | MDL_BONE_BILLBOARD_CYLINDRICAL));
    bool composed = false;
    const auto& deformers = m_->m_deformers;
    while (m_deformer < deformers.size() && deformers[m_deformer].bone < i) ++m_deformer;
    BoneLocal local;
    GrMatrix world;
    if (m_deformer < deformers.size() && deformers[m_deformer].bone == i) {
      for (; m_deformer < deformers.size() && deformers[m_deformer].bone == i; ++m_deformer) {
        const MdlDeformerState& d = deformers[m_deformer];
        const CModelSkeleton* skel = Usable(MdlSequenceSkeleton(m_, d.sequence));
        BlendedLocal(main, BoneSide{skel, &skel->m_bones[i], d.time}, Weight(d.weight), &local);
        ApplyLocal(local, b1.flags);
      }
    } else {
      composed = composable && ApplyLocalComposed(precomputed, b1.pivot, &world);
      if (!composed) ApplyLocal(precomputed, b1.flags);
    }
    if (!composed) {
      // c. The bone's light.
      if (own.flags & MDL_BONE_LIGHT) Light();
      // d. Action points.
      for (uint32_t k = 0; k < points; ++k, ++m_point) ActionPoint(m_point);
      // e.
      GrTransformTranslate(kWorld, Vec3{-b1.pivot[0], -b1.pivot[1], -b1.pivot[2]});
    }
    // f.
    if (!(own.flags & MDL_BONE_NO_SLOT)) {
      if (m_slot < m_slots) {
        const GrMatrix& top = composed ? world : *GrTransformGetTop(kWorld);
        GrModelObjectSetWorldTransform(m_grModel, m_slot, top);
        if (m_second) GrModelObjectSetWorldTransform(m_grEffectModel, m_slot, top);
      }
      ++m_slot;
    }
  }

  void Light() {
    const uint32_t index = m_light++;
    if (index >= m_geom->m_lights.size() || index >= m_->m_lights.size()) return;
    const auto& record = m_geom->m_lights[index];
    const Vec3 v = {F(record[4]), F(record[5]), F(record[6])};
    if ((record[0] & 0xFF) == kLightTypeDirectional)
      GrLightSetDirection(m_->m_lights[index], v, 1);
    else
      GrLightSetPosition(m_->m_lights[index], v, 1);
  }

  void ActionPoint(uint32_t k) {
    if (k >= m_own->m_actionPoints.size() || k >= m_->m_actionPoints.size()) return;
    const auto& record = m_own->m_actionPoints[k];
    const Vec3 a = {F(record[1]), F(record[2]), F(record[3])};
    MdlActionPointState& state = m_->m_actionPoints[k];
    // 1. Linked models.
    for (CModel* child : state.children) {
      if (child->m_flags & MODEL_FLAG_WORLD_PLACED) {
        Vec3 position = a;
        Vec3 axes[2] = {{0, 1, 0}, {0, 0, -1}};
        GrTransformPoints(kWorld, 0, 1, &position);
        GrTransformVectors(kWorld, 0, 2, axes);
        memcpy(child->m_position, &position, sizeof(child->m_position));
        memcpy(child->m_forward, &axes[0], sizeof(child->m_forward));
        memcpy(child->m_up, &axes[1], sizeof(child->m_up));
        child->m_flags |= MODEL_FLAG_POSE_DIRTY | MODEL_FLAG_ORIENTED;
        if (child->m_impostor)
          ModelImpostorMove(child->m_impostor, child->m_position, child->m_forward, child->m_up);
      } else if (child->m_grModel) {
        GrTransformPush(kWorld);
        GrTransformTranslate(kWorld, a);
        GrModelSetWorldTransform(child->m_grModel, 0);
        GrTransformPop(kWorld, 1);
      }
    }
    // 2. The point's position and key.
    Vec3 position = a;
    GrTransformPoints(kWorld, 0, 1, &position);
    memcpy(state.position, &position, sizeof(state.position));
    state.key = record[0];
    // 3. Particle emitters of the point (sorted by point by the loader; one
    // out of order is passed over).
    const auto& emitters = m_geom->m_cloudEmitters;
    for (; m_emitter < emitters.size(); ++m_emitter) {
      const uint32_t point = emitters[m_emitter][4] & 0xFF;
      if (point > k) break;
      if (point == k) Emitter(m_emitter, a);
    }
    // 4. Streak emitters whose first point is this one.
    const auto& streaks = m_geom->m_streakEmitters;
    for (size_t e = 0; e < streaks.size() && e < m_->m_streakStates.size(); ++e) {
      if (streaks[e][MDL_STREAK_EMITTER_WORD_A] != k) continue;
      Vec3 v[2];
      for (int c = 0; c < 3; ++c) {
        (&v[0].x)[c] = F(streaks[e][MDL_STREAK_EMITTER_WORD_POSITION + c]);
        (&v[1].x)[c] = F(streaks[e][MDL_STREAK_EMITTER_WORD_DIRECTION + c]);
      }
      GrTransformVectors(kWorld, 0, 2, v);
      auto& s = m_->m_streakStates[e];
      for (int c = 0; c < 3; ++c) {
        s[MDL_STREAK_STATE_POSITION + c] = W((&v[0].x)[c]);
        s[MDL_STREAK_STATE_DIRECTION + c] = W((&v[1].x)[c]);
      }
    }
    // 5. The point's direction.
    Vec3 direction = {0, 1, 0};
    GrTransformVectors(kWorld, 0, 1, &direction);
    memcpy(state.direction, &direction, sizeof(state.direction));
  }

  // The emitter receives slot^-1 * top * T(a); the stack is left as found.
  void Emitter(uint32_t e, const Vec3& a) {
    const uint32_t cloud = m_geom->m_emitterCloud[e];
    if (cloud >= m_->m_clouds.size() || cloud >= m_geom->m_clouds.size() || !m_slots) return;
    uint32_t slot = 0;
    if ((m_geom->m_clouds[cloud][0] & MDL_CLOUD_FLAG_ROOT_SLOT) &&
        (m_geom->m_geometryFlags & MODEL_GEOMETRY_FLAG_ROOT_GROUP))
      slot = m_geom->m_groupCount;
    if (slot >= m_slots) slot = 0;
    GrTransformPush(kWorld);
    GrTransformTranslate(kWorld, a);
    GrTransformPush(kWorld);
    GrModelLoadWorldTransform(m_->m_grModel, slot);
    GrTransformPopInverse(kWorld);
    GrCloudSetEmitterTransform(m_->m_clouds[cloud], m_geom->m_emitterIndex[e]);
    GrTransformPop(kWorld, 1);
  }

  CModel* m_;
  const CModelGeometry* m_geom;
  float m_w;
  const CModelSkeleton* m_own = nullptr;
  const CModelSkeleton* m_k1 = nullptr;
  const CModelSkeleton* m_k2 = nullptr;
  uint32_t m_slots = 0;
  bool m_second = false;
  CGrModel* m_grModel = nullptr;
  CGrModel* m_grEffectModel = nullptr;
  size_t m_deformer = 0;
  uint32_t m_point = 0;
  size_t m_emitter = 0;
  uint32_t m_light = 0;
  uint32_t m_slot = 0;
};

}  // namespace

void MdlQuaternionRows(const float q[4], const float t[3], float rows[3][4]) { QuaternionRows(q, t, rows); }

namespace {
bool SameTimes(const uint32_t* a, uint32_t na, const uint32_t* b, uint32_t nb) {
  return na == nb && (na == 0 || std::memcmp(a, b, 4 * size_t(na)) == 0);
}
}  // namespace

uint32_t MdlBoneSharedTimes(const CModelSkeleton* skel, const MdlBone& bone) {
  const uint32_t nt = bone.translationCount, nr = bone.rotationCount, ns = bone.scaleCount;
  const uint32_t* tTimes = skel->Words(bone.keys);
  const uint32_t* rTimes = skel->Words(bone.keys + 4 * nt);
  const uint32_t* sTimes = skel->Words(bone.keys + 4 * nt + 5 * nr);
  uint32_t shared = 0;
  if (nr >= 2 && SameTimes(rTimes, nr, tTimes, nt)) shared |= MDL_BONE_TIMES_R_FROM_T;
  if (ns >= 2 && SameTimes(sTimes, ns, tTimes, nt))
    shared |= MDL_BONE_TIMES_S_FROM_T;
  else if (ns >= 2 && SameTimes(sTimes, ns, rTimes, nr))
    shared |= MDL_BONE_TIMES_S_FROM_R;
  return shared;
}

uint32_t MdlPoseSlotCount(const CModel* model) {
  return model->m_geom ? MdlGeometryWorldSlotCount(model->m_geom) : 0;
}

void MdlPose(CModel* model, float weight) {
  if (!(model->m_flags & MODEL_FLAG_BUILT) || !model->m_grModel || !model->m_skel ||
      model->m_skel->m_bones.empty())
    return;
  Poser(model, weight).Run();
  MdlTextureAnimations(model, weight);
}
