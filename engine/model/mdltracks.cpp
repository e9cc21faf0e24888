// Key searches, track helpers and the surface passes of an animation pass.
#include "engine/model/mdltracks.h"

#include "engine/model/mdltracks_inline.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/rtl/math.h"
#include "engine/gr/grlight.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtransform.h"
#include "engine/model/mdlbuild.h"
#include "engine/model/mdlclock.h"
#include "engine/model/mdllink.h"
#include "engine/model/mdlmodel.h"
#include "engine/model/mdlmtlset.h"
#include "engine/model/mdlseq.h"

namespace {

constexpr uint32_t kFlagGraphicsModel2 = 0x400;
// This bit and the next belong to MdlSecondary::flags. This one makes a texture animation loop on
// the model clock instead of following the sequence times.
constexpr uint32_t kSecondaryClock = 0x8000000;
constexpr uint32_t kSecondaryCentred = 0x20000000;
// This bit and the next are tested in a material's flags2. This one samples the colour track at
// the main sequence's time rather than on the looping clock.
constexpr uint32_t kMtlColourFollowsSequence = 0x4;
constexpr uint32_t kMtlNoCloudColour = 0x1;
// m_visibility keeps one bit per track in a 32-bit mask, so tracks from the 33rd on are ignored.
constexpr uint32_t kVisMaxTracks = 32;

// Key times are stored unsigned but compared as signed: 0xFFFFFF9C is -100.
int32_t Time(const uint32_t* times, uint32_t k) { return int32_t(times[k]); }

float Lerp(float a, float b, float f) { return a + f * (b - a); }

// The byte `shift` of the two colour words interpolated and truncated.
float ChannelLerp(uint32_t a, uint32_t b, unsigned shift, float f) {
  // The fraction is kept here so that alpha can be scaled by opacity before ChannelByte truncates.
  // Bytes 0x10 and 0x20 at f = 0.5 give 24.0.
  const float ca = float((a >> shift) & 0xFF);
  const float cb = float((b >> shift) & 0xFF);
  return ca + f * (cb - ca);
}

uint32_t ChannelByte(float v) {
  // The values stay within 0..255 when the factors do; clamp what damaged
  // opacities could push beyond.
  const int32_t i = int32_t(v);
  return uint32_t(std::clamp(i, 0, 255));
}

// Material indices run through the layered list first and then the binary one, which is how
// Material() splits them.
uint32_t MaterialCount(const CModelGeometry* geom) {
  return geom->m_materials.layered.Count() + geom->m_materials.binary.Count();
}

// Colour row and second flag word of a material; pixel-shader word for
// layered ones (binary: 0).
struct MaterialInfo {
  // These defaults are what an index beyond both lists gets: no colour row and no flags.
  uint32_t row = 0, flags2 = 0, following = 0;
  bool layered = false;
};
MaterialInfo Material(const CModelGeometry* geom, uint32_t index) {
  const MdlMaterials& m = geom->m_materials;
  MaterialInfo info;
  if (index < m.layered.Count()) {
    const MdlLayeredMtl& l = m.layered[index];
    info = {l.texAnimIndex, l.flags2, l.pixelShaderId, true};
  } else if (index - m.layered.Count() < m.binary.Count()) {
    // With three layered and two binary materials, index 4 reads binary[1] and index 5 matches
    // nothing. The subtraction cannot wrap because smaller indices took the first branch.
    const MdlBinaryMtl& b = m.binary[index - m.layered.Count()];
    info = {b.texAnimIndex, b.flags2, 0, false};
  }
  return info;
}

// The material index of every submodel of graphics model 1 in order: geosets,
// clouds, cloths, lightnings, streaks. kinds: 0 geoset, 1 cloud, 2 cloth,
// 3 lightning, 4 streak.
template <typename Visit>
void ForEachSubmodel(const CModelGeometry* geom, bool streaks, Visit&& visit) {
  // One counter runs through the kinds, so these loops must keep the order in which the graphics
  // model numbers its submodels.
  uint32_t submodel = 0;
  for (const MdlGeoset& g : geom->m_geosets) visit(submodel++, 0u, uint32_t(g.material));
  for (const auto& c : geom->m_clouds) visit(submodel++, 1u, c[2]);
  for (uint32_t c = 0; c < geom->m_cloths.size(); ++c) visit(submodel++, 2u, MdlClothMaterial(geom, c));
  for (const MdlLightning& l : geom->m_lightnings) visit(submodel++, 3u, l.words[1]);
  // Streaks come last, so leaving them out does not shift the number of another submodel.
  if (streaks)
    for (const auto& s : geom->m_streaks) visit(submodel++, 4u, s[1]);
}

uint32_t BaseColour(const CModel* m) {
  // Scales a 0..1 parameter to a byte by truncation: 1.0 gives 255 and 0.5 gives 127.
  auto channel = [](float v) { return uint32_t(int32_t(255.0f * v)) & 0xFF; };
  return (m->m_appliedOpacity & 0xFF) << 24 | channel(m->m_params[3][0]) << 16 |
         channel(m->m_params[3][1]) << 8 | channel(m->m_params[3][2]);
}

float OpacityFactor(const CModel* m) { return float(m->m_appliedOpacity & 0xFF) / 255.0f; }

}  // namespace

// ------------------------------------------------------------------ searches

MdlKeyPosition MdlKeySearch(const uint32_t* times, uint32_t count, int32_t t) {
  return MdlKeySearchInline(times, count, t);
}

// Finds the key in force at t, without a fraction, for tracks whose values hold until the next
// key. With times 0, 10, 20, a t of -5 gives 0 and 25 gives 2.
uint32_t MdlKeySearchEvent(const uint32_t* times, uint32_t count, int32_t t) {
  // The count is tested first so that an empty track's times are not read. The two range tests
  // leave the bisection with a t from the first key up to, but not including, the last.
  if (count < 2 || t < Time(times, 0)) return 0;
  if (t >= Time(times, count - 1)) return count - 1;
  return MdlTrackBisect(times, count, t);
}

int32_t MdlClockLoopTime(int64_t clock, int32_t first, int32_t last) {
  // |last - first| < 2^32: the remainder of a positive period fits an i32
  // only below 2^31, so a wider one is clamped (a damaged track).
  const int64_t r = ModelClockModulo(clock, int64_t(last) - first);
  return r > INT32_MAX ? INT32_MAX : int32_t(r);
}

int32_t MdlTrackClockTime(int64_t clock, const uint32_t* times, uint32_t count) {
  // Without this test, count - 1 would wrap and index far beyond the track. A single key passes
  // and gives a period of zero.
  if (!count) return 0;
  return MdlClockLoopTime(clock, Time(times, 0), Time(times, count - 1));
}

// ------------------------------------------------------------------ helpers

void MdlTrackVector(const uint32_t* times, const float* values, uint32_t count, uint32_t width,
                    int32_t t, float* out) {
  MdlTrackVectorInline(times, values, count, width, t, out);
}

void MdlNlerp(const float a[4], const float b[4], float f, float out[4]) { MdlNlerpInline(a, b, f, out); }

void MdlTrackQuaternion(const uint32_t* times, const float* values, uint32_t count, int32_t t,
                        float out[4]) {
  MdlTrackQuaternionInline(times, values, count, t, out);
}

uint32_t MdlTrackColour(const uint32_t* times, const uint32_t* colours, uint32_t count, int32_t t,
                        float opacity) {
  if (!count) return 0;
  uint32_t a, b;
  float f;
  // A lone key has no right-hand neighbour, so it stands for both ends and the lo + 1 read below
  // is avoided.
  if (count == 1) {
    a = b = colours[0];
    f = 0;
  } else {
    const MdlKeyPosition k = MdlKeySearch(times, count, t);
    a = colours[k.lo];
    b = colours[k.lo + 1];
    f = k.f;
  }
  uint32_t out = 0;
  for (unsigned shift : {0u, 8u, 16u}) out |= ChannelByte(ChannelLerp(a, b, shift, f)) << shift;
  // Opacity scales alpha alone: a track alpha of 200 at opacity 0.5 becomes 100, and the colour
  // channels keep their values.
  out |= ChannelByte(opacity * ChannelLerp(a, b, 24, f)) << 24;
  return out;
}

uint32_t MdlColourTrackValue(const CModelSkeleton* skel, uint32_t row, int32_t t, float opacity) {
  // Used when there is no row, no such track or no keys, so that opacity still applies: 0.5 gives
  // 0x7FFFFFFF.
  const uint32_t white = ChannelByte(opacity * 255.0f) << 24 | 0xFFFFFF;
  if (!row || row > skel->m_colourTracks.size()) return white;
  // Rows count from 1, with 0 meaning no track, so row 1 reads element 0.
  const MdlKeyBlock& track = skel->m_colourTracks[row - 1];
  if (!track.count) return white;
  return MdlTrackColour(skel->Words(track.times), skel->Words(track.values), track.count, t, opacity);
}

// ------------------------------------------------------------------ model

int32_t MdlMainTime(const CModel* model) { return model->m_main.time; }

// A sequence's tracks may live in a skeleton other than the model's own. When there is no sequence
// or none is found for it, the model's own skeleton stands in.
const CModelSkeleton* MdlSequenceSkeleton(const CModel* model, const MdlSequence* sequence) {
  if (!sequence) return model->m_skel;
  const CModelSkeleton* skel = ModelSequenceSkeleton(model, sequence);
  return skel ? skel : model->m_skel;
}

int32_t* MdlCloudEmitting(CModel* model) {
  // The switches are made on demand, with every cloud emitting. A change in the number of clouds
  // sets them all back to 1, and it can also invalidate a pointer returned earlier.
  if (model->m_cloudEmitting.size() != model->m_clouds.size())
    model->m_cloudEmitting.assign(model->m_clouds.size(), 1);
  return model->m_cloudEmitting.data();
}

// ------------------------------------------------------------------ passes

namespace {

// A texture animation's translation and scale at t.
void SecondaryAt(const CModelSkeleton* skel, const MdlSecondary& rec, int32_t t, float translation[3],
                 float scale[3]) {
  // The key block holds n1 times, n1 translations of three floats, n2 times, then n2 scales of
  // three floats. With n1 = 2 and n2 = 3, the translations start at word 2, the scale times at 8
  // and the scales at 11.
  const uint32_t n1 = rec.translationCount, n2 = rec.scaleCount;
  const uint32_t* times1 = skel->Words(rec.keys);
  const float* values1 = skel->Floats(rec.keys + n1);
  const uint32_t* times2 = skel->Words(rec.keys + 4 * n1);
  const float* values2 = skel->Floats(rec.keys + 4 * n1 + n2);
  MdlTrackVector(times1, values1, n1, 3, t, translation);
  MdlTrackVector(times2, values2, n2, 3, t, scale);
}

}  // namespace

void MdlTextureAnimations(CModel* model, float weight) {
  if (!(model->m_flags & MODEL_FLAG_BUILT) || !model->m_grModel) return;
  const CModelSkeleton* skel = model->m_skel;
  if (skel->m_secondaries.empty()) return;
  constexpr uint32_t kTexture = GR_TRANSFORM_TEXTURE;
  const int64_t clock = ModelGetClock();
  // The early returns stand before this push, so it is matched by the pop after the loop.
  GrTransformPush(kTexture);
  for (uint32_t i = 0; i < skel->m_secondaries.size(); ++i) {
    const MdlSecondary& rec = skel->m_secondaries[i];
    const uint32_t n1 = rec.translationCount, n2 = rec.scaleCount;
    GrTransformLoadIdentity(kTexture);
    float translation[3] = {0, 0, 0}, scale[3] = {1, 1, 1};
    if (rec.flags & kSecondaryClock) {
      // Both tracks loop over the later of their last key times, which keeps them in step: ends at
      // 1000 and 1500 give a period of 1500. INT32_MIN survives when neither track has keys, and t
      // is then 0.
      int32_t period = INT32_MIN;
      if (n1) period = std::max(period, int32_t(skel->Words(rec.keys)[n1 - 1]));
      if (n2) period = std::max(period, int32_t(skel->Words(rec.keys + 4 * n1)[n2 - 1]));
      const int32_t t = period == INT32_MIN ? 0 : MdlClockLoopTime(clock, 0, period);
      SecondaryAt(skel, rec, t, translation, scale);
    } else if (weight != 0) {
      // Samples the main and the previous sequence times and mixes the results. The weight is the
      // previous one's share, so 0.25 keeps three quarters of the main value.
      float t1[3] = {0, 0, 0}, s1[3] = {1, 1, 1}, t2[3] = {0, 0, 0}, s2[3] = {1, 1, 1};
      SecondaryAt(skel, rec, model->m_main.time, t1, s1);
      SecondaryAt(skel, rec, model->m_previous.time, t2, s2);
      for (int c = 0; c < 3; ++c) {
        translation[c] = (1 - weight) * t1[c] + weight * t2[c];
        scale[c] = (1 - weight) * s1[c] + weight * s2[c];
      }
    } else {
      SecondaryAt(skel, rec, model->m_main.time, translation, scale);
    }
    // The transform calls from here on do not commute, so their order is part of the result.
    GrTransformTranslate(kTexture, Vec3{rec.base[0] + translation[0], rec.base[1] + translation[1],
                                        rec.base[2] + translation[2]});
    if (n2) GrTransformScale(kTexture, Vec3{scale[0], scale[1], scale[2]});
    GrTransformTranslate(kTexture, Vec3{-0.5f, -0.5f, 0});
    if (rec.flags & kSecondaryCentred) {
      // This shift cancels the -0.5 shift just issued, so what is left is a half scale with the
      // second axis turned over: 1 becomes -0.5 on that axis.
      GrTransformTranslate(kTexture, Vec3{0.5f, 0.5f, 0});
      GrTransformScale(kTexture, Vec3{0.5f, -0.5f, 1.0f});
    }
    // The slot is the animation's index in m_secondaries, so records must not be skipped or
    // renumbered here.
    GrModelSetTextureTransform(model->m_grModel, i);
  }
  GrTransformPop(kTexture, 1);
}

void MdlSubmodelColours(CModel* model) {
  if (!(model->m_flags & MODEL_FLAG_BUILT) || !model->m_grModel) return;
  if (!(model->m_flags & (MODEL_FLAG_COLOUR_TRACKS | MODEL_FLAG_RECOLOR))) return;
  // The request is read before it is cleared, as it serves one pass. It is used up even when an
  // effect colour ends the pass just below, so MODEL_FLAG_RECOLOR must be set again for submodels
  // without a track to get the base colour back afterwards.
  const bool recolour = model->m_flags & MODEL_FLAG_RECOLOR;
  model->m_flags &= ~uint32_t(MODEL_FLAG_RECOLOR);
  if (model->m_flags & MODEL_FLAG_EFFECT_COLOR) return;
  const CModelGeometry* geom = model->m_geom;
  const CModelSkeleton* skel = MdlSequenceSkeleton(model, model->m_main.sequence);
  const int64_t clock = ModelGetClock();
  const float opacity = OpacityFactor(model);
  const uint32_t base = BaseColour(model);
  ForEachSubmodel(geom, false, [&](uint32_t submodel, uint32_t kind, uint32_t material) {
    const MaterialInfo info = Material(geom, material);
    uint32_t row = info.row;
    if (kind == 0 || kind == 2) {
      // For layered materials, following holds the pixel-shader word. When it is non-zero, geosets
      // and cloths ignore their colour track, while clouds and lightnings go by a flags2 bit
      // instead.
      if (info.layered && info.following) row = 0;
    } else if (info.flags2 & kMtlNoCloudColour) {
      row = 0;
    }
    // A row beyond the colour tracks of the skeleton that holds the main
    // sequence counts as none.
    if (row > skel->m_colourTracks.size()) row = 0;
    // Submodels with a track are coloured on every pass that gets here, the others just when a
    // recolour was requested.
    if (row) {
      const MdlKeyBlock& track = skel->m_colourTracks[row - 1];
      const int32_t t = (info.flags2 & kMtlColourFollowsSequence)
                            ? model->m_main.time
                            : MdlTrackClockTime(clock, skel->Words(track.times), track.count);
      GrModelSetSubmodelColor(model->m_grModel, submodel, MdlColourTrackValue(skel, row, t, opacity));
    } else if (recolour) {
      GrModelSetSubmodelColor(model->m_grModel, submodel, base);
    }
  });
}

void MdlMaterialConstantValue(const CModel* model, const MdlBinaryConst& c, float out[4]) {
  const int64_t clock = ModelGetClock();
  out[0] = out[1] = out[2] = out[3] = 0;
  const CModelSkeleton* skel = model->m_skel;
  // Bits 2 and 4 of word0 together choose the track kind: neither is a vector, 2 a scalar, 4 a
  // colour and both a byte track. Bit 1 chooses sequence time over the looping clock.
  const bool byKind2 = c.word0 & 2, byKind4 = c.word0 & 4;
  const std::vector<MdlKeyBlock>& tracks = byKind2 ? (byKind4 ? skel->m_byteTracks : skel->m_scalarTracks)
                                                   : (byKind4 ? skel->m_colourTracks : skel->m_vectorTracks);
  // Track numbers count from 1. A missing, unknown or empty track leaves the output at four zeros.
  if (!c.track || c.track > tracks.size()) return;
  const MdlKeyBlock& track = tracks[c.track - 1];
  if (!track.count) return;
  const uint32_t* times = skel->Words(track.times);
  const int32_t t = (c.word0 & 1) ? model->m_main.time : MdlTrackClockTime(clock, times, track.count);
  MdlKeyPosition k = MdlKeySearch(times, track.count, t);
  // With a single key both ends are the same key, so nothing is read past the end of the values.
  const uint32_t b = track.count == 1 ? k.lo : k.lo + 1;
  if (byKind2 && byKind4) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(skel->Words(track.values));
    // The byte is truncated before it is scaled: 10 and 21 at f = 0.5 give 15.5, then 15, then
    // 15/255.
    const float v = float(int32_t(Lerp(float(bytes[k.lo]), float(bytes[b]), k.f))) / 255.0f;
    out[0] = out[1] = out[2] = out[3] = v;
  } else if (byKind2) {
    const float* values = skel->Floats(track.values);
    const float v = Lerp(values[k.lo], values[b], k.f);
    out[0] = out[1] = out[2] = out[3] = v;
  } else if (byKind4) {
    const uint32_t* colours = skel->Words(track.values);
    const uint32_t x = colours[k.lo], y = colours[b];
    // The colour word has alpha on top and red next, while the output runs red, green, blue,
    // alpha. 0xFF800000 becomes about (0.502, 0, 0, 1).
    out[0] = float(ChannelByte(ChannelLerp(x, y, 16, k.f))) / 255.0f;
    out[1] = float(ChannelByte(ChannelLerp(x, y, 8, k.f))) / 255.0f;
    out[2] = float(ChannelByte(ChannelLerp(x, y, 0, k.f))) / 255.0f;
    out[3] = float(ChannelByte(ChannelLerp(x, y, 24, k.f))) / 255.0f;
  } else {
    const float* values = skel->Floats(track.values);
    for (int i = 0; i < 4; ++i) out[i] = Lerp(values[4 * k.lo + i], values[4 * b + i], k.f);
  }
}

void MdlMaterialConstants(CModel* model) {
  if (!(model->m_flags & MODEL_FLAG_BUILT) || !model->m_grModel) return;
  if (!(model->m_flags & MODEL_FLAG_BINARY_MATERIALS)) return;
  const CModelGeometry* geom = model->m_geom;
  const TArray<MdlBinaryConst>& consts = geom->m_materials.consts;
  if (!consts.Count()) return;
  std::vector<std::array<float, 4>> values(consts.Count());
  // Values are worked out once per constant here, since several submodels may share a material.
  for (uint32_t k = 0; k < consts.Count(); ++k) MdlMaterialConstantValue(model, consts[k], values[k].data());
  // The translucent set is chosen when the opacity byte is below 255 and no effect colour is
  // active, otherwise the opaque one.
  const bool translucent =
      !(model->m_flags & MODEL_FLAG_EFFECT_COLOR) && (model->m_appliedOpacity & 0xFF) < 255;
  const MdlMaterialSet* set = translucent ? model->m_translucentMtls : model->m_opaqueMtls;
  if (!set) return;
  ForEachSubmodel(geom, true, [&](uint32_t submodel, uint32_t, uint32_t material) {
    // The material must lie within both the set and the geometry, because it indexes the set's
    // range arrays next.
    if (material >= set->mtlCount || material >= MaterialCount(geom)) return;
    // constFirst and constEnd bound a half-open range of animatedConsts, whose entries are indices
    // into consts. Equal bounds mean that the material has no animated constants.
    for (uint32_t i = set->constFirst[material]; i < set->constEnd[material]; ++i) {
      const uint32_t c = set->animatedConsts[i];
      if (c >= consts.Count()) continue;
      GrModelSetSubmodelConstant(model->m_grModel, submodel, consts[c].constId, values[c].data());
    }
  });
}

namespace {

void SwitchObjects(CModel* model, const std::vector<std::array<uint32_t, 2>>& list, bool on) {
  const CModelGeometry* geom = model->m_geom;
  // The effect model gets the same submodel switches when it exists and its flag is set, so both
  // models show the same parts.
  const bool second = model->m_grEffectModel && (model->m_flags & kFlagGraphicsModel2);
  auto submodel = [&](uint32_t index) {
    GrModelSetSubmodelVisible(model->m_grModel, index, on);
    if (second) GrModelSetSubmodelVisible(model->m_grEffectModel, index, on);
  };
  for (const auto& object : list) {
    // An entry is a pair of type and index. The index is checked against the list of its type, and
    // one out of range is skipped.
    const uint32_t index = object[1];
    switch (object[0]) {
      case 0:
      case 5:
        // Geosets are numbered first among the submodels, so their index serves directly as the
        // submodel number. Cloths need MdlClothSubmodel for that.
        if (index < geom->m_geosets.size()) submodel(index);
        break;
      case 1:
        if (index < model->m_lights.size()) {
          if (on)
            GrLightEnable(model->m_lights[index]);
          else
            GrLightDisable(model->m_lights[index]);
        }
        break;
      case 2:
        if (index < model->m_clouds.size()) MdlCloudEmitting(model)[index] = on;
        break;
      case 3:
        if (index < model->m_actionPoints.size()) model->m_actionPoints[index].enabled = on;
        break;
      case 4:
        if (index < geom->m_cloths.size()) submodel(MdlClothSubmodel(geom, index));
        break;
      default:  // the loader refuses other types
        break;
    }
  }
}

}  // namespace

void MdlVisibility(CModel* model) {
  if (!(model->m_flags & MODEL_FLAG_BUILT) || !model->m_grModel) return;
  const CModelSkeleton* skel = MdlSequenceSkeleton(model, model->m_main.sequence);
  const CModelGeometry* geom = model->m_geom;
  const int32_t t = model->m_main.time;
  const uint32_t tracks = uint32_t(std::min<size_t>(skel->m_visTracks.size(), kVisMaxTracks));
  for (uint32_t i = 0; i < tracks; ++i) {
    const MdlVisTrack& track = skel->m_visTracks[i];
    // The parity of the current key's index is the state, so it flips at each key: with times 0,
    // 10, 20 and t = 25, key 2 gives state 0. A track without keys takes its default state and is
    // therefore never active.
    const uint32_t state =
        track.count ? (MdlKeySearchEvent(skel->Words(track.times), track.count, t) & 1) : track.defaultState;
    const bool active = state != track.defaultState;
    // The low five bits of the word name the visibility bit that gates this track. The mask
    // changes during the loop, so a controlling track with a lower index is seen with this pass's
    // value and one with a higher index with the previous pass's.
    const uint32_t control = track.word & 0x1F;
    const uint32_t bit = 1u << i;
    const bool on = ((model->m_visibility >> control) & 1) && active;
    // Objects are switched just when the bit changes, so an unchanged track costs no calls. The
    // bit is known to differ after this test, which is why the xor below sets it to the new state.
    if (on == bool(model->m_visibility & bit)) continue;
    model->m_visibility ^= bit;
    // A track without an object list switches nothing.
    if (i < geom->m_visLists.size()) SwitchObjects(model, geom->m_visLists[i], on);
  }
}
