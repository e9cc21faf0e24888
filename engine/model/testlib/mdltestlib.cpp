/*
 * Turns plain test descriptions of models into the byte images that model chunks hold, in an
 * expanded and a downloaded form, and wraps the latter into a RIFF image. Each builder appends
 * through Out to one growing byte vector, so the order of the write calls is the format itself.
 * The expanded geometry and skeleton builders put the counts in a header and note through Recorder
 * where each section and record landed. The downloaded builders mostly put a count in front of
 * each optional section, let flag bits say which sections exist, and pack key times, rotations,
 * normals and texture coordinates with the encoders. Value lists must match their time lists in
 * length; only some of the writers assert it.
 */
#include "engine/model/testlib/mdltestlib.h"

#include <cmath>
#include <cstring>

#include "base/rtl/assert.h"
#include "base/services/riff.h"
#include "engine/model/mdlfvf.h"

namespace {

// Little-endian appends to a byte vector.
struct Out {
  // Not owned. Appending can move the storage, so callers keep offsets from Offset() rather than
  // pointers into it.
  MdlBytes* b;
  size_t Offset() const { return b->size(); }
  void U8(uint8_t v) { b->push_back(v); }
  // The low byte goes first whatever the host's byte order: 0x1234 is written as 34 12.
  void U16(uint16_t v) {
    U8(uint8_t(v));
    U8(uint8_t(v >> 8));
  }
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) U8(uint8_t(v >> (8 * i)));
  }
  void I32(int32_t v) { U32(uint32_t(v)); }
  void I16(int16_t v) { U16(uint16_t(v)); }
  void F32(float v) {
    // Copying the bits keeps the exact pattern, including negative zero and NaN payloads, and
    // avoids reading a float through an integer pointer.
    uint32_t bits;
    memcpy(&bits, &v, 4);
    U32(bits);
  }
  void Vec(const MdlTestVec3& v) {
    F32(v.x);
    F32(v.y);
    F32(v.z);
  }
  void Bytes(const void* data, size_t n) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    b->insert(b->end(), p, p + n);
  }
  void Bytes(const MdlBytes& v) { Bytes(v.data(), v.size()); }
  // n bytes of a pattern that depends on the position, so sections differ.
  void Fill(size_t n) {
    // The size grows with each push, so the pattern follows the absolute offset: offsets 0, 1 and
    // 2 get A5, A2 and AB. It repeats every 256 bytes.
    for (size_t i = 0; i < n; ++i) U8(uint8_t(0xA5 ^ (b->size() * 7)));
  }
  void Zero(size_t n) { b->insert(b->end(), n, 0); }
  // Overwrites a word that was written earlier as a placeholder; nothing is appended, so the four
  // bytes must already exist.
  void PatchU32(size_t offset, uint32_t v) { StoreU32(b->data() + offset, v); }
};

// Records what a builder wrote, as a walker would report it.
struct Recorder {
  // A section is bracketed by Begin and End, and Record is called between them, because it files
  // the record under the section of the latest Begin. An empty section still gets its offset, with
  // a length of zero.
  Out& out;
  MdlChunkLayout* layout;
  unsigned section = 0;
  size_t start = 0;
  void Begin(unsigned s) {
    section = s;
    start = out.Offset();
  }
  void End() { layout->sections[section] = {start, out.Offset() - start}; }
  // The caller takes recordStart from Offset() before writing the record; the length is whatever
  // has been appended since.
  void Record(size_t recordStart) {
    MdlRecordSpan span = {section, recordStart, out.Offset() - recordStart};
    layout->records.Push(span);
  }
};

// Clears what an earlier build left, so one layout can be reused. Sections and lightning totals
// that the builder does not set stay zero.
void ResetLayout(MdlChunkLayout* layout) {
  layout->result = MDL_WALK_OK;
  layout->failedSection = 0;
  for (MdlSpan& span : layout->sections) span = {0, 0};
  layout->records.Clear();
  layout->lightningSources = layout->lightningTargets = 0;
}

// Writes a magnitude and one flag bit in at most maxBytes bytes, low bits first, with 0x80 meaning
// that another byte follows. For example 100 without the flag is 36 in the low six bits and 1
// above them, giving A4 01. What the flag means is up to the caller.
void WriteDelta(Out& o, uint64_t delta, bool signBit, unsigned maxBytes) {
  // Byte 0: 6 bits and the sign; then 7 bits per byte; the last byte whole.
  unsigned lastShift = maxBytes == 3 ? 13 : 27;
  uint8_t b0 = uint8_t((delta & 0x3F) | (signBit ? 0x40 : 0));
  delta >>= 6;
  if (!delta) {
    o.U8(b0);
    return;
  }
  o.U8(b0 | 0x80);
  unsigned shift = 6;
  // Runs at most once for three bytes (shift 6 to 13) and three times for five (6 to 27), leaving
  // the remaining bits to the last byte.
  while (shift + 7 <= lastShift) {
    uint8_t b = uint8_t(delta & 0x7F);
    delta >>= 7;
    shift += 7;
    if (!delta) {
      o.U8(b);
      return;
    }
    o.U8(b | 0x80);
  }
  // The last byte carries no continuation bit. Thirteen bits are already out in the short form and
  // 27 in the long one, so 3 or 5 bits remain of a 16-bit or 32-bit value.
  ASSERT(delta < (maxBytes == 3 ? 8u : 32u));
  o.U8(uint8_t(delta));
}

// Values are raw bytes, valueBytes for each time: three times with 16-byte values need 48 bytes.
// Both forms of the skeleton use this layout, with the times unpacked.
void KeyBlock(Out& o, const MdlTestKeyBlock& block, size_t valueBytes) {
  ASSERT(block.values.size() == block.times.size() * valueBytes);
  o.U32(block.key);
  o.U32(uint32_t(block.times.size()));
  for (uint32_t t : block.times) o.U32(t);
  o.Bytes(block.values);
}

// The four counts come from the time lists alone, so each value list has to be kept in step with
// its times by whoever fills the description. Each time list is followed directly by its values.
void LightAnim(Out& o, const MdlTestLightAnim& a) {
  o.U32(a.lightId);
  o.U32(a.word);
  o.U32(uint32_t(a.colourTimes.size()));
  o.U32(uint32_t(a.intensityTimes.size()));
  o.U32(uint32_t(a.firstTimes.size()));
  o.U32(uint32_t(a.secondTimes.size()));
  for (float t : a.colourTimes) o.F32(t);
  o.Bytes(a.colours);
  for (float t : a.intensityTimes) o.F32(t);
  for (float v : a.intensities) o.F32(v);
  for (float t : a.firstTimes) o.F32(t);
  for (float v : a.firstDistances) o.F32(v);
  for (float t : a.secondTimes) o.F32(t);
  for (float v : a.secondDistances) o.F32(v);
}

// Called twice for a model, first for the layered part and then for the binary part. The counts
// themselves are not written here; the builders put them in the header.
void Materials(Out& o, const MdlTestMaterials& m, bool layered) {
  // A texture transform costs one extra byte for each layer and each texture reference.
  size_t blit = m.textureTransform ? 1 : 0;
  if (layered) {
    if (!m.layered) return;
    // Given bytes replace the pattern as they are; their length is not compared with the counts in
    // the header.
    if (!m.layeredBytes.empty()) {
      o.Bytes(m.layeredBytes);
      return;
    }
    o.Fill(m.layered * MDL_LAYERED_MATERIAL_BYTES + m.layers * (MDL_LAYER_BYTES + blit));
    return;
  }
  // Without binary materials nothing follows, even when the other binary counts in the header are
  // not zero.
  if (!m.binary) return;
  o.Fill(m.binary * MDL_BINARY_MATERIAL_BYTES + m.texRefs * (MDL_BINARY_TEXREF_BYTES + blit));
  o.Fill(m.constantNames.size() * MDL_BINARY_CONSTANT_BYTES);
  // One byte more than the name's length is copied, which takes in the terminating zero.
  for (const std::string& name : m.constantNames) o.Bytes(name.c_str(), name.size() + 1);
  o.Fill(m.values * MDL_BINARY_VALUE_BYTES);
}

// Writes the heads of all bolts first, then one block that holds all sources followed by all
// targets. The totals go back through p and q, which the expanded builder stores in the layout.
void Lightning(Out& o, const std::vector<MdlTestLightning>& bolts, uint64_t* p, uint64_t* q) {
  *p = *q = 0;
  for (const MdlTestLightning& bolt : bolts) {
    // Fills the head up to the two counts, so that they land at the offset where a reader expects
    // them.
    o.Fill(MDL_LIGHTNING_OFS_SOURCES);
    o.U32(bolt.sources);
    o.U32(bolt.targets);
    *p += bolt.sources;
    *q += bolt.targets;
  }
  o.Fill(*p * MDL_LIGHTNING_SOURCE_BYTES + *q * MDL_LIGHTNING_TARGET_BYTES);
}

// The two collision sections differ only in the leading tag word. Both counts come before both
// arrays.
void CollisionLayer(Out& o, const MdlTestCollisionLayer& layer, bool tagged) {
  if (tagged) o.U32(layer.tag);
  o.U32(uint32_t(layer.indices.size()));
  o.U32(uint32_t(layer.vertices.size()));
  for (uint16_t i : layer.indices) o.U16(i);
  for (const MdlTestVec3& v : layer.vertices) o.Vec(v);
}

void VisList(Out& o, const std::vector<std::array<uint32_t, 2>>& list) {
  o.U32(uint32_t(list.size()));
  for (const auto& e : list) {
    o.U32(e[0]);
    o.U32(e[1]);
  }
}

// Serves both as the byte count in the header and as the length of the filled section, so the two
// agree.
uint64_t CloudBytes(const MdlTestClouds& c) {
  return MDL_CLOUD_BYTES * c.clouds + MDL_CLOUD_EMITTER_BYTES * c.emitters +
         MDL_CLOUD_OBSTACLE_BYTES * c.obstacles;
}

// Writes the counts of all three index lists, but leaves out the data of a list that is as long as
// the one before it. Lengths of 300, 300 and 120 store the first and third list only; 300, 120 and
// 300 store all three. Only lengths are compared, so a second list with different contents but
// equal length is not written.
void Geoset(Out& o, const MdlTestGeoset& g) {
  o.U16(g.material);
  o.U16(g.flags);
  for (const auto& list : g.indices) o.U32(uint32_t(list.size()));
  o.U32(g.vertexCount);
  o.U32(g.fvf);
  o.U32(uint32_t(g.groupCounts.size()));
  o.U32(uint32_t(g.groupTransforms.size()));
  o.U32(uint32_t(g.seams.size()));
  for (uint16_t i : g.indices[0]) o.U16(i);
  if (g.indices[1].size() != g.indices[0].size())
    for (uint16_t i : g.indices[1]) o.U16(i);
  if (g.indices[2].size() != g.indices[1].size())
    for (uint16_t i : g.indices[2]) o.U16(i);
  // The vertex format alone decides the stride, so given vertex bytes must match the count times
  // that size exactly.
  size_t vertexBytes = size_t(g.vertexCount) * MdlFvfGetVertexSize(g.fvf);
  if (g.vertices.empty()) {
    o.Fill(vertexBytes);
  } else {
    ASSERT(g.vertices.size() == vertexBytes);
    o.Bytes(g.vertices);
  }
  for (uint32_t c : g.groupCounts) o.U32(c);
  for (uint32_t t : g.groupTransforms) o.U32(t);
  for (const auto& s : g.seams)
    for (uint32_t w : s) o.U32(w);
}

// Writes a cloth with its optional second level. All counts come first, then the arrays in the
// same order for both levels, with the second level at the very end.
void Cloth(Out& o, const MdlTestCloth& c) {
  // With this flag the second level's spring and index counts are written as zero and its data is
  // skipped by the early return, even if the description holds some. Counts and data must change
  // together.
  bool noLevel2 = c.flags & MDL_CLOTH_FLAG_NO_LEVEL2;
  o.U32(uint32_t(c.words0.size()));
  o.U32(uint32_t(c.words1.size()));
  o.U32(c.material);
  o.U8(c.flags);
  o.F32(c.mass);
  o.U8(c.rigidness);
  o.U8(c.bend);
  o.U8(c.texSets);
  o.U16(c.vertexCount);
  o.U32(uint32_t(c.indices1.size()));
  o.U32(c.lockCount);
  o.U32(uint32_t(c.colliders.size() / MDL_CLOTH_COLLIDER_BYTES));
  o.U16(uint16_t(c.softLocks.size()));
  o.U16(uint16_t(c.springs1.size()));
  o.U16(noLevel2 ? 0 : uint16_t(c.springs2.size()));
  o.U16(c.vertices2);
  o.U32(noLevel2 ? 0 : uint32_t(c.indices2.size()));
  for (uint32_t w : c.words0) o.U32(w);
  for (uint32_t w : c.words1) o.U32(w);
  // The flag selects one word for each vertex instead of one for each locked vertex. Missing words
  // are written as zero and surplus ones are ignored, so the array always has the length the
  // counts promise.
  size_t words = (c.flags & MDL_CLOTH_FLAG_ALL_WORDS) ? c.vertexCount : c.lockCount;
  for (size_t i = 0; i < words; ++i) o.U32(i < c.vertexWords.size() ? c.vertexWords[i] : 0);
  // A texture set adds 8 bytes to the base size of a vertex.
  size_t vertexBytes = size_t(c.vertexCount) * (MDL_CLOTH_VERTEX_BASE_BYTES + 8 * c.texSets);
  if (c.vertices.empty()) {
    o.Fill(vertexBytes);
  } else {
    ASSERT(c.vertices.size() == vertexBytes);
    o.Bytes(c.vertices);
  }
  for (uint16_t i : c.indices1) o.U16(i);
  o.Bytes(c.colliders);
  for (float w : c.softLocks) o.F32(w);
  for (const auto& s : c.springs1) {
    o.U16(s[0]);
    o.U16(s[1]);
  }
  // A float for each spring follows after all the index pairs, not next to its own pair.
  for (size_t i = 0; i < c.springs1.size(); ++i) o.F32(1.0f);
  if (noLevel2) return;
  for (const auto& s : c.springs2) {
    o.U16(s[0]);
    o.U16(s[1]);
  }
  for (size_t i = 0; i < c.springs2.size(); ++i) o.F32(1.0f);
  for (uint16_t i : c.indices2) o.U16(i);
  // One transition for each vertex beyond the second level's count: 10 and 6 vertices give 4. The
  // comparison keeps the unsigned subtraction from wrapping when the second level is the larger.
  size_t transitions = c.vertexCount >= c.vertices2 ? c.vertexCount - c.vertices2 : 0;
  // All weight triples come before all index triples. Each puts its full weight on the first of
  // vertices 0, 1 and 2.
  for (size_t i = 0; i < transitions; ++i) {
    o.F32(1.0f);
    o.F32(0.0f);
    o.F32(0.0f);
  }
  for (size_t i = 0; i < transitions; ++i) {
    o.U16(0);
    o.U16(1);
    o.U16(2);
  }
}

// The three counts are 16 bits wide and precede all key data, so a track can hold at most 65535
// keys. Times are plain words here; the downloaded form packs them.
void BoneKeys(Out& o, const MdlTestBone& b) {
  ASSERT(b.translations.size() == b.translationTimes.size());
  ASSERT(b.rotations.size() == b.rotationTimes.size());
  ASSERT(b.scales.size() == b.scaleTimes.size());
  o.U16(uint16_t(b.translationTimes.size()));
  o.U16(uint16_t(b.rotationTimes.size()));
  o.U16(uint16_t(b.scaleTimes.size()));
  for (uint32_t t : b.translationTimes) o.U32(t);
  for (const MdlTestVec3& v : b.translations) o.Vec(v);
  for (uint32_t t : b.rotationTimes) o.U32(t);
  for (const auto& q : b.rotations)
    for (float f : q) o.F32(f);
  for (uint32_t t : b.scaleTimes) o.U32(t);
  for (const MdlTestVec3& v : b.scales) o.Vec(v);
}

// The expanded skeleton writes all heads together before the keys, while the downloaded one
// follows each head with its own keys. The key counts are therefore left to the callers.
void SecondaryHead(Out& o, const MdlTestSecondary& s) {
  o.Vec(s.base);
  o.U32(s.flags);
  o.U32(s.key);
}

}  // namespace

// ------------------------------------------------------------------ encoders

void MdlTestEncodeSignedDelta(MdlBytes* out, uint16_t previous, uint16_t value,
                              bool preferSubtract) {
  Out o{out};
  // Both differences wrap at 16 bits and the shorter way round is taken: from 65530 to 4 it is
  // plus 10, not minus 65526. They are equal only for a difference of 0 or 0x8000, where
  // preferSubtract picks the direction and so lets a test reach both encodings.
  uint16_t up = uint16_t(value - previous), down = uint16_t(previous - value);
  bool subtract = down < up || (down == up && preferSubtract);
  // Here the flag bit means subtract, the opposite of its use in MdlTestEncodeDeltaDelta.
  WriteDelta(o, subtract ? down : up, subtract, 3);
}

// Stores each value as its distance from a straight-line guess made from the two before it, so
// evenly spaced times shrink to one byte each. Times 0, 100, 200 and 300 become 40, E4 01, 40 and
// 40. No count is written, so a reader has to know it already.
void MdlTestEncodeDeltaDelta(MdlBytes* out, const uint32_t* values, size_t count) {
  Out o{out};
  uint32_t last1 = 0, last2 = 0;
  for (size_t i = 0; i < count; ++i) {
    // Unsigned arithmetic wraps modulo 2^32, so a guess below zero or past the top still leads
    // back to the exact value.
    uint32_t predicted = 2 * last1 - last2;
    uint32_t up = values[i] - predicted, down = predicted - values[i];
    // Here the flag bit means add, and a distance of zero counts as an addition, hence the byte 40
    // for a perfect guess.
    bool add = up <= down;
    WriteDelta(o, add ? up : down, add, 5);
    last2 = last1;
    last1 = values[i];
  }
}

// All times come first, then three words for each key. Each word is a delta from the same
// component of the previous key, and the first key is a delta from zero.
void MdlTestEncodeRotationKeys(MdlBytes* out, const uint32_t* times,
                               const std::array<uint16_t, 3>* words, size_t count) {
  MdlTestEncodeDeltaDelta(out, times, count);
  uint16_t previous[3] = {0, 0, 0};
  for (size_t i = 0; i < count; ++i)
    for (int k = 0; k < 3; ++k) {
      MdlTestEncodeSignedDelta(out, previous[k], words[i][k]);
      previous[k] = words[i][k];
    }
}

// Maps an angle in radians from minus pi to pi onto 0 to 65535, rounding to the nearest step.
uint16_t MdlTestAngleWord(double angle) {
  double w = std::round((angle + 3.1415927410125732) / 9.587526437826455e-05);
  // Without the limits an angle outside the range would leave the 16-bit range in the cast instead
  // of stopping at the nearest end.
  if (w < 0) w = 0;
  if (w > 65535) w = 65535;
  return uint16_t(w);
}

// Packs a unit vector into four bytes: x in 16 bits, y in 15, and only the sign of z in the top
// bit of the second word. An x of -1 gives 0 and 1 gives 65535, while y runs up to 32767. The size
// of z has to be recovered from the unit length.
void MdlTestPackUnitVector(MdlBytes* out, float x, float y, float z) {
  Out o{out};
  double p = std::round((double(x) + 1.0) / 3.051804378628731e-05);
  double q = std::round((double(y) + 1.0) / 6.103701889514923e-05);
  p = p < 0 ? 0 : p > 65535 ? 65535 : p;
  q = q < 0 ? 0 : q > 32767 ? 32767 : q;
  o.U16(uint16_t(p));
  // A z of zero counts as positive, so the bit stays clear.
  o.U16(uint16_t(uint16_t(q) | (z < 0 ? 0x8000 : 0)));
}

// Splits each coordinate into a whole part, stored as runs of equal values, and a 16-bit fraction.
// For u values 0.2, 0.5 and 1.25 the runs are 2 of base 0 and 1 of base 1, and the last fraction
// is 16384.
MdlTestTexRuns MdlTestEncodeTexCoords(const float* uv, size_t pairs) {
  MdlTestTexRuns runs;
  Out o{&runs.fractions};
  for (int component = 0; component < 2; ++component) {
    std::vector<uint16_t>& lengths = component ? runs.vLengths : runs.uLengths;
    std::vector<int16_t>& bases = component ? runs.vBases : runs.uBases;
    for (size_t i = 0; i < pairs; ++i) {
      double value = uv[2 * i + component];
      // Rounding down keeps the fraction positive for negative input: -0.25 is base -1 plus 0.75.
      // The whole part must fit in 16 signed bits.
      int16_t base = int16_t(std::floor(value));
      // A run is also cut at 65535 entries, the most its 16-bit length can hold. The emptiness
      // test has to come first, since back() needs an element.
      if (lengths.empty() || bases.back() != base || lengths.back() == 65535) {
        lengths.push_back(0);
        bases.push_back(base);
      }
      ++lengths.back();
    }
  }
  // The runs are kept apart for u and v, but the fractions are interleaved pair by pair, hence a
  // second pass.
  for (size_t i = 0; i < pairs; ++i)
    for (int component = 0; component < 2; ++component) {
      double value = uv[2 * i + component];
      // A fraction just below 1 rounds to 65535 and stays with its own base; it does not carry
      // into the next whole number.
      double fraction = std::round((value - std::floor(value)) / 1.5259021893143654e-05);
      o.U16(uint16_t(fraction > 65535 ? 65535 : fraction));
    }
  return runs;
}

MdlBytes MdlTestU16Bytes(const std::vector<uint16_t>& values) {
  MdlBytes bytes;
  Out o{&bytes};
  for (uint16_t v : values) o.U16(v);
  return bytes;
}

MdlBytes MdlTestI16Bytes(const std::vector<int16_t>& values) {
  MdlBytes bytes;
  Out o{&bytes};
  for (int16_t v : values) o.I16(v);
  return bytes;
}

// ------------------------------------------------------------------ expanded form

MdlBytes MdlTestBuildGeometry(const MdlTestExpandedGeometry& g, MdlChunkLayout* layout) {
  MdlBytes bytes;
  Out o{&bytes};
  ResetLayout(layout);
  Recorder r{o, layout};
  // The flag bits follow from the contents, so they cannot drift from the data. A "present" member
  // sets its bit for an empty list as well, and extraFlags can add bits that no content backs.
  uint32_t flags = g.extraFlags;
  if (g.lightsPresent || !g.lights.empty()) flags |= MDL_GEO_FLAG_LIGHTS;
  if (g.lightAnimsPresent || !g.lightAnims.empty()) flags |= MDL_GEO_FLAG_LIGHT_ANIMS;
  if (!g.cloths.empty()) flags |= MDL_GEO_FLAG_CLOTHS;
  if (!g.lightning.empty()) flags |= MDL_GEO_FLAG_LIGHTNING;
  if (g.geosetsPresent || !g.geosets.empty()) flags |= MDL_GEO_FLAG_GEOSETS;
  if (g.collisionPresent || !g.collision.empty()) flags |= MDL_GEO_FLAG_COLLISION;
  if (g.taggedCollisionPresent || !g.taggedCollision.empty())
    flags |= MDL_GEO_FLAG_TAGGED_COLLISION;
  if (g.streaks || g.streakEmitters) flags |= MDL_GEO_FLAG_STREAKS;
  if (g.visListsPresent || !g.visLists.empty()) flags |= MDL_GEO_FLAG_VIS_LISTS;
  if (g.clouds.present) flags |= MDL_GEO_FLAG_CLOUDS;

  // The header holds the counts of all later sections, so those sections carry none of their own,
  // apart from the cloths head and the counts inside records.
  r.Begin(MDL_GEO_SECTION_HEADER);
  o.U32(g.version);
  o.U32(g.reserved0);
  o.U32(flags);
  o.U32(g.modelSignature);
  o.U32(g.visSignature);
  o.U32(g.reserved1);
  o.U8(g.materials.layered);
  o.U8(g.materials.binary);
  o.U16(uint16_t(g.materials.constantNames.size()));
  o.U8(g.materials.layers);
  o.U8(g.materials.texRefs);
  o.U16(g.materials.values);
  o.U32(g.materials.textureTransform);
  o.U32(g.classFlags);
  o.F32(g.reduction2);
  o.F32(g.reduction4);
  // Narrowed to one byte, so a description must stay within 255 lights for the count to match the
  // data.
  o.U8(uint8_t(g.lights.size()));
  o.U8(g.streaks);
  o.U8(g.streakEmitters);
  o.U8(0);
  // The size is zero without clouds, but the three counts after it are written as given.
  o.U32(g.clouds.present ? uint32_t(CloudBytes(g.clouds)) : 0);
  o.U32(g.clouds.clouds);
  o.U32(g.clouds.emitters);
  o.U32(g.clouds.obstacles);
  o.U32(uint32_t(g.geosets.size()));
  o.U32(uint32_t(g.visLists.size()));
  o.U16(uint16_t(g.collision.size()));
  o.U16(uint16_t(g.taggedCollision.size()));
  o.U16(uint16_t(g.lightAnims.size()));
  o.U16(uint16_t(g.lightning.size()));
  r.End();

  r.Begin(MDL_GEO_SECTION_LIGHTS);
  for (const MdlBytes& light : g.lights) {
    // Each light takes a fixed size, with the rest zeroed. The check guards the unsigned
    // subtraction below, which would wrap for a longer light.
    ASSERT(light.size() <= MDL_LIGHT_BYTES);
    o.Bytes(light);
    o.Zero(MDL_LIGHT_BYTES - light.size());
  }
  r.End();
  r.Begin(MDL_GEO_SECTION_LIGHT_ANIMS);
  for (const MdlTestLightAnim& a : g.lightAnims) {
    size_t start = o.Offset();
    LightAnim(o, a);
    r.Record(start);
  }
  r.End();
  r.Begin(MDL_GEO_SECTION_LAYERED_MATERIALS);
  Materials(o, g.materials, true);
  r.End();
  r.Begin(MDL_GEO_SECTION_BINARY_MATERIALS);
  Materials(o, g.materials, false);
  r.End();
  r.Begin(MDL_GEO_SECTION_CLOTHS);
  if (!g.cloths.empty()) {
    // The length of the cloths is known only once they are written, so a zero holds its place and
    // is patched afterwards. The head itself is not counted.
    size_t head = o.Offset();
    o.U32(0);
    o.U32(uint32_t(g.cloths.size()));
    for (const MdlTestCloth& c : g.cloths) {
      size_t start = o.Offset();
      Cloth(o, c);
      r.Record(start);
    }
    o.PatchU32(head, uint32_t(o.Offset() - head - MDL_CLOTHS_HEAD_BYTES));
  }
  r.End();
  r.Begin(MDL_GEO_SECTION_LIGHTNING);
  // The totals go straight into the layout; without lightning they keep the zeros from
  // ResetLayout.
  if (!g.lightning.empty())
    Lightning(o, g.lightning, &layout->lightningSources, &layout->lightningTargets);
  r.End();
  r.Begin(MDL_GEO_SECTION_GEOSETS);
  for (const MdlTestGeoset& geoset : g.geosets) {
    size_t start = o.Offset();
    Geoset(o, geoset);
    r.Record(start);
  }
  r.End();
  r.Begin(MDL_GEO_SECTION_COLLISION);
  for (const MdlTestCollisionLayer& layer : g.collision) {
    size_t start = o.Offset();
    CollisionLayer(o, layer, false);
    r.Record(start);
  }
  r.End();
  r.Begin(MDL_GEO_SECTION_TAGGED_COLLISION);
  for (const MdlTestCollisionLayer& layer : g.taggedCollision) {
    size_t start = o.Offset();
    CollisionLayer(o, layer, true);
    r.Record(start);
  }
  r.End();
  r.Begin(MDL_GEO_SECTION_STREAKS);
  // Streaks have no records of their own; both kinds form one filled block sized by the two
  // counts.
  if (flags & MDL_GEO_FLAG_STREAKS)
    o.Fill(g.streaks * MDL_STREAK_BYTES + g.streakEmitters * MDL_STREAK_EMITTER_BYTES);
  r.End();
  r.Begin(MDL_GEO_SECTION_VIS_LISTS);
  for (const auto& list : g.visLists) {
    size_t start = o.Offset();
    VisList(o, list);
    r.Record(start);
  }
  r.End();
  r.Begin(MDL_GEO_SECTION_CLOUDS);
  if (g.clouds.present) o.Fill(CloudBytes(g.clouds));
  r.End();
  return bytes;
}

// Takes the description by value because it changes it; the caller's copy is untouched. The
// geometry is built normally first, and then the start of its layered section is overwritten in
// place.
MdlBytes MdlTestBuildOneMaterialGeometry(MdlTestExpandedGeometry g) {
  g.materials.layered = 1;
  g.materials.layers = 1;
  // Given bytes would otherwise set the size of the section, so they are dropped and the counts of
  // one material and one layer decide it.
  g.materials.layeredBytes.clear();
  MdlChunkLayout layout;
  MdlBytes geometry = MdlTestBuildGeometry(g, &layout);
  const MdlSpan& mtl = layout.sections[MDL_GEO_SECTION_LAYERED_MATERIALS];
  const uint8_t layered[] = {0, 1, 0, 0, 0, 0, 0, 1, 0x5, 0, 0, 0, 0, 0, 0, 0, 0};
  // Copying past the end of the section would damage whatever follows it, so its size is checked
  // first. The bytes after the copied ones keep the fill pattern.
  ASSERTMSG(mtl.bytes >= sizeof(layered), "one-material section too small");
  memcpy(geometry.data() + mtl.offset, layered, sizeof(layered));
  return geometry;
}

MdlBytes MdlTestBuildSkeleton(const MdlTestExpandedSkeleton& s, MdlChunkLayout* layout) {
  MdlBytes bytes;
  Out o{&bytes};
  ResetLayout(layout);
  Recorder r{o, layout};

  r.Begin(MDL_SKEL_SECTION_HEADER);
  o.U32(s.version);
  o.U32(s.reserved0);
  // Written as given, unlike the downloaded form, where most of the bits are worked out from the
  // contents.
  o.U32(s.flags);
  o.U32(s.modelSignature);
  o.U32(s.visSignature);
  o.U32(uint32_t(s.cylinders.size()));
  o.U32(uint32_t(s.sequences.size()));
  o.U32(s.classFlags);
  o.F32(s.impostorDistance);
  o.U32(s.linkId);
  o.F32(s.scale);
  o.U32(uint32_t(s.bones.size()));
  o.I32(s.finalPops);
  o.U32(uint32_t(s.actionPoints.size()));
  o.U32(uint32_t(s.visTracks.size()));
  o.U16(uint16_t(s.events.size()));
  o.U16(uint16_t(s.attachments.size()));
  o.U32(uint32_t(s.sounds.size()));
  o.U32(uint32_t(s.keyTable.size()));
  o.U32(uint32_t(s.secondaries.size()));
  o.U32(s.secondaryWord);
  o.U16(uint16_t(s.colourTracks.size()));
  o.U16(uint16_t(s.deformers.size()));
  // These four counts are single bytes, so each of these lists is limited to 255 entries.
  o.U8(uint8_t(s.cloudScales.size()));
  o.U8(uint8_t(s.scalarTracks.size()));
  o.U8(uint8_t(s.byteTracks.size()));
  o.U8(uint8_t(s.vectorTracks.size()));
  r.End();

  r.Begin(MDL_SKEL_SECTION_CYLINDERS);
  for (const auto& c : s.cylinders) o.Bytes(c.data(), c.size());
  r.End();
  r.Begin(MDL_SKEL_SECTION_ACTION_POINTS);
  for (const auto& a : s.actionPoints) o.Bytes(a.data(), a.size());
  r.End();
  r.Begin(MDL_SKEL_SECTION_BONES);
  // The fixed part of all bones comes first and their keys follow in the same order. The records
  // cover only the keys, so record i belongs to bone i.
  for (const MdlTestBone& b : s.bones) {
    o.Vec(b.pivot);
    o.U32(b.flags);
  }
  for (const MdlTestBone& b : s.bones) {
    size_t start = o.Offset();
    BoneKeys(o, b);
    r.Record(start);
  }
  r.End();
  r.Begin(MDL_SKEL_SECTION_VIS_TRACKS);
  for (const MdlTestVisTrack& t : s.visTracks) {
    size_t start = o.Offset();
    o.U32(t.word);
    o.U32(uint32_t(t.times.size()));
    o.U32(t.defaultState);
    for (int32_t time : t.times) o.I32(time);
    r.Record(start);
  }
  r.End();
  r.Begin(MDL_SKEL_SECTION_EVENTS);
  // Times and kinds are two separate arrays, not pairs. The same holds for events in the
  // downloaded form.
  for (const MdlTestEvent& e : s.events) o.U32(e.time);
  for (const MdlTestEvent& e : s.events) o.U8(e.kind);
  r.End();
  r.Begin(MDL_SKEL_SECTION_SEQUENCES);
  // Fields are packed without padding, 23 bytes for each sequence. The downloaded form has no
  // lineage byte and swaps the last two fields.
  for (const MdlTestSequence& q : s.sequences) {
    o.U8(q.lineage);
    o.U32(q.id);
    o.I32(q.start);
    o.I32(q.end);
    o.U8(q.firstEvent);
    o.U8(q.endEvent);
    o.I32(q.loopStart);
    o.F32(q.value);
  }
  r.End();
  r.Begin(MDL_SKEL_SECTION_DEFORMERS);
  for (const MdlTestDeformer& d : s.deformers) {
    size_t start = o.Offset();
    o.U32(d.word);
    o.U32(d.sequenceId);
    o.U32(d.subId);
    o.U32(uint32_t(d.bones.size()));
    for (uint32_t b : d.bones) o.U32(b);
    r.Record(start);
  }
  r.End();
  r.Begin(MDL_SKEL_SECTION_SOUNDS);
  // The sequence numbers of all sounds stand in front as their own array. The key table shares
  // this section and starts right after the last sound.
  for (const MdlTestSound& e : s.sounds) o.U32(e.sequence);
  for (const MdlTestSound& e : s.sounds) {
    o.I32(e.time);
    o.U32(e.path);
    o.F32(e.distance);
    for (int16_t v : e.offset) o.I16(v);
  }
  for (const MdlTestKeyTableEntry& k : s.keyTable) {
    o.U32(k.name);
    o.U32(k.word);
    o.U32(k.key);
  }
  r.End();
  r.Begin(MDL_SKEL_SECTION_SECONDARY);
  // Heads and key data are two passes over the same list, so the n-th record holds the keys of the
  // n-th head.
  for (const MdlTestSecondary& a : s.secondaries) SecondaryHead(o, a);
  for (const MdlTestSecondary& a : s.secondaries) {
    size_t start = o.Offset();
    o.U16(uint16_t(a.translationTimes.size()));
    o.U16(uint16_t(a.scaleTimes.size()));
    for (uint32_t t : a.translationTimes) o.U32(t);
    for (const MdlTestVec3& v : a.translations) o.Vec(v);
    for (uint32_t t : a.scaleTimes) o.U32(t);
    for (const MdlTestVec3& v : a.scales) o.Vec(v);
    r.Record(start);
  }
  r.End();
  // Five sections share one record layout and differ only in the bytes for each value. The order
  // of the rows is the order in the image, so it must not be rearranged.
  struct {
    unsigned section;
    const std::vector<MdlTestKeyBlock>* blocks;
    size_t valueBytes;
  } keySections[] = {
      {MDL_SKEL_SECTION_COLOUR_TRACKS, &s.colourTracks, 4},
      {MDL_SKEL_SECTION_CLOUD_SCALES, &s.cloudScales, 4},
      {MDL_SKEL_SECTION_SCALAR_TRACKS, &s.scalarTracks, 4},
      {MDL_SKEL_SECTION_BYTE_TRACKS, &s.byteTracks, 1},
      {MDL_SKEL_SECTION_VECTOR_TRACKS, &s.vectorTracks, 16},
  };
  for (const auto& k : keySections) {
    r.Begin(k.section);
    for (const MdlTestKeyBlock& block : *k.blocks) {
      size_t start = o.Offset();
      KeyBlock(o, block, k.valueBytes);
      r.Record(start);
    }
    r.End();
  }
  r.Begin(MDL_SKEL_SECTION_ATTACHMENTS);
  // All times come first, then the two words of each attachment as pairs.
  for (const MdlTestAttachment& a : s.attachments) o.I32(a.time);
  for (const MdlTestAttachment& a : s.attachments) {
    o.U32(a.skip);
    o.U32(a.file);
  }
  r.End();
  return bytes;
}

// A count followed by zero-terminated 16-bit strings: the single string "ab" takes 4 + 6 = 10
// bytes. An empty string is just its terminator, and a zero inside a string would look like its
// end.
MdlBytes MdlTestBuildStringList(const std::vector<std::u16string>& strings) {
  MdlBytes bytes;
  Out o{&bytes};
  o.U32(uint32_t(strings.size()));
  for (const std::u16string& s : strings) {
    for (char16_t c : s) o.U16(c);
    o.U16(0);
  }
  return bytes;
}

MdlBytes MdlTestBuildShapes(const std::vector<std::array<uint8_t, 16>>& shapes) {
  MdlBytes bytes;
  Out o{&bytes};
  o.U32(MDL_SHAPES_VERSION);
  o.U32(uint32_t(shapes.size()));
  for (const auto& s : shapes) o.Bytes(s.data(), s.size());
  return bytes;
}

MdlBytes MdlTestBuildCylinders(const std::vector<std::array<uint8_t, 16>>& cylinders) {
  MdlBytes bytes;
  Out o{&bytes};
  o.U32(MDL_SMALL_CHUNK_VERSION);
  o.U32(uint32_t(cylinders.size()));
  for (const auto& c : cylinders) o.Bytes(c.data(), c.size());
  return bytes;
}

// Sets vary in length, so a reader has to walk them in turn, using the plane count in each set's
// head.
MdlBytes MdlTestBuildPlanes(const std::vector<MdlTestPlaneSet>& sets) {
  MdlBytes bytes;
  Out o{&bytes};
  o.U32(MDL_SMALL_CHUNK_VERSION);
  o.U32(uint32_t(sets.size()));
  for (const MdlTestPlaneSet& set : sets) {
    o.U32(set.kind);
    o.U32(uint32_t(set.planes.size()));
    for (const auto& p : set.planes)
      for (float f : p) o.F32(f);
  }
  return bytes;
}

MdlBytes MdlTestBuildClassFlags(uint32_t geometry, uint32_t skeleton) {
  MdlBytes bytes;
  Out o{&bytes};
  o.U32(MDL_SMALL_CHUNK_VERSION);
  o.U32(geometry);
  o.U32(skeleton);
  return bytes;
}

// The image follows the four head words unchanged.
MdlBytes MdlTestBuildPicture(const MdlBytes& image, uint32_t word) {
  MdlBytes bytes;
  Out o{&bytes};
  o.U32(1);
  o.U32(word);
  o.U32(1);
  o.U32(uint32_t(MDL_PICTURE_HEAD_BYTES));
  o.Bytes(image);
  return bytes;
}

// ------------------------------------------------------------------ downloaded form

namespace {

// All counts come first except those of the texture runs, which are known only after encoding and
// stand in front of the runs.
void DlGeoset(Out& o, const MdlTestDlGeoset& g) {
  size_t v = g.positions.size();
  // The two bits are cleared and set again from the lists, so the flags in the description cannot
  // contradict the data that follows.
  uint32_t flags = g.flags & ~uint32_t(MDL_DL_GEOSET_FLAG_TANGENTS | MDL_DL_GEOSET_FLAG_BITANGENTS);
  if (!g.tangents.empty()) flags |= MDL_DL_GEOSET_FLAG_TANGENTS;
  if (!g.bitangents.empty()) flags |= MDL_DL_GEOSET_FLAG_BITANGENTS;
  o.U32(flags);
  o.U16(g.material);
  o.U16(g.reserved);
  o.U32(uint32_t(g.indices.size()));
  o.U32(uint32_t(v));
  o.U32(uint32_t(g.texSets.size()));
  o.U32(uint32_t(g.groupVertexCounts.size()));
  o.U32(uint32_t(g.groupTransforms.size()));
  o.U32(uint32_t(g.seams.size()));
  for (uint16_t i : g.indices) o.U16(i);
  for (const MdlTestVec3& p : g.positions) o.Vec(p);
  // A list is either empty or has one vector for each vertex, at four bytes each instead of the
  // twelve of a position.
  for (const auto* vectors : {&g.normals, &g.tangents, &g.bitangents}) {
    ASSERT(vectors->empty() || vectors->size() == v);
    for (const MdlTestVec3& n : *vectors) MdlTestPackUnitVector(o.b, n.x, n.y, n.z);
  }
  // All texture sets are joined into one list before encoding, so a run can continue from one set
  // into the next. Two sets of 10 vertices that lie between 0 and 1 give a single run of 20 for u
  // and another for v.
  std::vector<float> uv;
  for (const auto& set : g.texSets) {
    ASSERT(set.size() == v);
    for (const auto& pair : set) {
      uv.push_back(pair[0]);
      uv.push_back(pair[1]);
    }
  }
  MdlTestTexRuns runs = MdlTestEncodeTexCoords(uv.data(), uv.size() / 2);
  o.U16(uint16_t(runs.uLengths.size()));
  o.U16(uint16_t(runs.vLengths.size()));
  o.Bytes(MdlTestU16Bytes(runs.uLengths));
  o.Bytes(MdlTestU16Bytes(runs.vLengths));
  o.Bytes(MdlTestI16Bytes(runs.uBases));
  o.Bytes(MdlTestI16Bytes(runs.vBases));
  o.Bytes(runs.fractions);
  for (uint16_t c : g.groupVertexCounts) o.U16(c);
  // Both arrays run in parallel, one entry for each group, but only one count for the two is
  // stored.
  ASSERT(g.groupTransformCounts.size() == g.groupVertexCounts.size());
  for (uint8_t c : g.groupTransformCounts) o.U8(c);
  for (uint8_t t : g.groupTransforms) o.U8(t);
  for (const auto& s : g.seams)
    for (uint32_t w : s) o.U32(w);
}

// Holds only the first level of a cloth; the second level and the spring lists of Cloth have no
// counterpart here. The lock count is 16 bits and the collider count a single byte.
void DlCloth(Out& o, const MdlTestDlCloth& c) {
  size_t start = o.Offset();
  uint8_t colliders = uint8_t(c.colliders.size() / MDL_CLOTH_COLLIDER_BYTES);
  o.U32(uint32_t(c.words0.size()));
  o.U32(uint32_t(c.words1.size()));
  o.U32(c.material);
  o.U8(c.flags);
  o.F32(c.mass);
  o.U8(c.rigidness);
  o.U8(c.bend);
  o.U8(c.texSets);
  o.U16(c.vertexCount);
  o.U32(uint32_t(c.indices.size()));
  o.U16(c.lockCount);
  o.U8(colliders);
  o.U16(uint16_t(c.softLocks.size()));
  for (uint32_t w : c.words0) o.U32(w);
  for (uint32_t w : c.words1) o.U32(w);
  size_t words = (c.flags & MDL_CLOTH_FLAG_ALL_WORDS) ? c.vertexCount : c.lockCount;
  for (size_t i = 0; i < words; ++i) o.U32(i < c.vertexWords.size() ? c.vertexWords[i] : 0);
  size_t vertexBytes = size_t(c.vertexCount) * (MDL_CLOTH_VERTEX_BASE_BYTES + 8 * c.texSets);
  if (c.vertices.empty()) {
    o.Fill(vertexBytes);
  } else {
    ASSERT(c.vertices.size() == vertexBytes);
    o.Bytes(c.vertices);
  }
  for (uint16_t i : c.indices) o.U16(i);
  o.Bytes(c.colliders);
  // Each soft lock takes three bytes, a word and a byte, where the expanded form stores one float.
  for (const auto& s : c.softLocks) {
    o.U16(s.first);
    o.U8(s.second);
  }
  // Compares the bytes written with the library's own size formula, so a changed field here shows
  // up at once. The start offset matters because other cloths may already stand in the buffer.
  ASSERT(o.Offset() - start == MdlDlClothBytes(uint32_t(c.words0.size()), uint32_t(c.words1.size()),
                                               c.flags, c.texSets, c.vertexCount,
                                               uint32_t(c.indices.size()), c.lockCount, colliders,
                                               uint16_t(c.softLocks.size())));
}

// The prediction starts afresh for each list, so lists can be decoded one by one. An empty list
// adds no bytes, and the count must be written beforehand.
void DlTimes(Out& o, const std::vector<uint32_t>& times) {
  MdlTestEncodeDeltaDelta(o.b, times.data(), times.size());
}

}  // namespace

MdlBytes MdlTestBuildDlCloth(const MdlTestDlCloth& cloth) {
  MdlBytes bytes;
  Out o{&bytes};
  DlCloth(o, cloth);
  return bytes;
}

MdlBytes MdlTestBuildDlGeometry(const MdlTestDlGeometry& g) {
  MdlBytes bytes;
  Out o{&bytes};
  // The same rules as in the expanded builder, but here a bit also decides whether the section has
  // any bytes at all. A section marked present with an empty list still writes its zero count.
  uint32_t flags = g.extraFlags;
  if (g.lightsPresent || !g.lights.empty()) flags |= MDL_GEO_FLAG_LIGHTS;
  if (g.lightAnimsPresent || !g.lightAnims.empty()) flags |= MDL_GEO_FLAG_LIGHT_ANIMS;
  if (!g.cloths.empty()) flags |= MDL_GEO_FLAG_CLOTHS;
  if (!g.lightning.empty()) flags |= MDL_GEO_FLAG_LIGHTNING;
  if (g.geosetsPresent || !g.geosets.empty()) flags |= MDL_GEO_FLAG_GEOSETS;
  if (g.collisionPresent || !g.collision.empty()) flags |= MDL_GEO_FLAG_COLLISION;
  if (g.taggedCollisionPresent || !g.taggedCollision.empty())
    flags |= MDL_GEO_FLAG_TAGGED_COLLISION;
  if (g.streaks || g.streakEmitters) flags |= MDL_GEO_FLAG_STREAKS;
  if (g.visListsPresent || !g.visLists.empty()) flags |= MDL_GEO_FLAG_VIS_LISTS;
  if (g.clouds.present) flags |= MDL_GEO_FLAG_CLOUDS;

  o.U32(g.version);
  o.U32(0);
  o.U32(flags);
  o.U32(g.modelSignature);
  o.U32(g.visSignature);
  o.U32(0);
  o.U8(g.materials.layered);
  o.U8(g.materials.binary);
  o.U16(uint16_t(g.materials.constantNames.size()));
  o.U8(g.materials.layers);
  o.U8(g.materials.texRefs);
  o.U16(g.materials.values);
  o.U32(g.materials.textureTransform);
  o.U32(g.classFlags);
  o.F32(g.reduction2);
  o.F32(g.reduction4);

  if (flags & MDL_GEO_FLAG_LIGHTS) {
    o.U32(uint32_t(g.lights.size()));
    for (const MdlBytes& light : g.lights) {
      o.Bytes(light);
      o.Zero(MDL_LIGHT_BYTES - light.size());
    }
  }
  if (flags & MDL_GEO_FLAG_LIGHT_ANIMS) {
    o.U32(uint32_t(g.lightAnims.size()));
    for (const MdlTestLightAnim& a : g.lightAnims) LightAnim(o, a);
  }
  // Materials have no flag bit or count of their own; the counts in the header tell a reader how
  // much follows, and zero means nothing.
  Materials(o, g.materials, true);
  Materials(o, g.materials, false);
  if (flags & MDL_GEO_FLAG_CLOTHS) {
    // Patched like the head of the expanded cloths, and again without counting the head itself.
    size_t head = o.Offset();
    o.U32(0);
    o.U32(uint32_t(g.cloths.size()));
    for (const MdlTestDlCloth& c : g.cloths) DlCloth(o, c);
    o.PatchU32(head, uint32_t(o.Offset() - head - MDL_DL_CLOTHS_HEAD_BYTES));
  }
  if (flags & MDL_GEO_FLAG_LIGHTNING) {
    // The totals stand in front of the bolts here, so they are summed before Lightning runs, which
    // then works out the same values again.
    uint64_t p = 0, q = 0;
    for (const MdlTestLightning& bolt : g.lightning) {
      p += bolt.sources;
      q += bolt.targets;
    }
    o.U32(uint32_t(g.lightning.size()));
    o.U32(uint32_t(p));
    o.U32(uint32_t(q));
    Lightning(o, g.lightning, &p, &q);
  }
  if (flags & MDL_GEO_FLAG_GEOSETS) {
    o.U32(uint32_t(g.geosets.size()));
    for (const MdlTestDlGeoset& geoset : g.geosets) DlGeoset(o, geoset);
  }
  if (flags & MDL_GEO_FLAG_COLLISION) {
    o.U32(uint32_t(g.collision.size()));
    for (const auto& layer : g.collision) CollisionLayer(o, layer, false);
  }
  if (flags & MDL_GEO_FLAG_TAGGED_COLLISION) {
    o.U32(uint32_t(g.taggedCollision.size()));
    for (const auto& layer : g.taggedCollision) CollisionLayer(o, layer, true);
  }
  if (flags & MDL_GEO_FLAG_STREAKS) {
    o.U32(g.streaks);
    o.U32(g.streakEmitters);
    o.Fill(g.streaks * MDL_STREAK_BYTES + g.streakEmitters * MDL_STREAK_EMITTER_BYTES);
  }
  if (flags & MDL_GEO_FLAG_VIS_LISTS) {
    o.U32(uint32_t(g.visLists.size()));
    for (const auto& list : g.visLists) VisList(o, list);
  }
  if (flags & MDL_GEO_FLAG_CLOUDS) {
    // The byte size comes before the counts it is computed from, as in the header of the expanded
    // form.
    o.U32(uint32_t(CloudBytes(g.clouds)));
    o.U32(g.clouds.clouds);
    o.U32(g.clouds.emitters);
    o.U32(g.clouds.obstacles);
    o.Fill(CloudBytes(g.clouds));
  }
  return bytes;
}

MdlBytes MdlTestBuildDlSkeleton(const MdlTestDlSkeleton& s) {
  MdlBytes bytes;
  Out o{&bytes};
  // Only the low three bits are taken from the description; the rest follow from which lists have
  // entries.
  uint32_t flags = s.skeletonFlags & 0x7;
  if (!s.actionPoints.empty()) flags |= MDL_SKEL_FLAG_ACTION_POINTS;
  if (!s.bones.empty()) flags |= MDL_SKEL_FLAG_BONES;
  if (!s.events.empty()) flags |= MDL_SKEL_FLAG_EVENTS;
  if (!s.deformers.empty()) flags |= MDL_SKEL_FLAG_DEFORMERS;
  // Sounds and the key table share one section, so either of them brings it in, as does the
  // explicit request for an empty one.
  if (s.soundsPresent || !s.sounds.empty() || !s.keyTable.empty()) flags |= MDL_SKEL_FLAG_SOUNDS;
  if (!s.colourTracks.empty()) flags |= MDL_SKEL_FLAG_COLOUR_TRACKS;
  if (!s.secondaries.empty()) flags |= MDL_SKEL_FLAG_SECONDARY;
  if (!s.scalarTracks.empty()) flags |= MDL_SKEL_FLAG_SCALAR_TRACKS;
  if (!s.byteTracks.empty()) flags |= MDL_SKEL_FLAG_BYTE_TRACKS;
  if (!s.vectorTracks.empty()) flags |= MDL_SKEL_FLAG_VECTOR_TRACKS;
  if (!s.attachments.empty()) flags |= MDL_SKEL_FLAG_ATTACHMENTS;
  if (!s.visTracks.empty()) flags |= MDL_SKEL_FLAG_VIS_TRACKS;
  if (!s.cloudScales.empty()) flags |= MDL_SKEL_FLAG_CLOUD_SCALES;

  o.U32(s.version);
  o.U32(s.reserved0);
  o.U32(flags);
  o.U32(s.modelSignature);
  o.U32(s.visSignature);
  o.U32(uint32_t(s.cylinders.size()));
  o.U32(uint32_t(s.sequences.size()));
  o.U32(s.classFlags);
  o.F32(s.impostorDistance);
  o.U32(s.linkId);
  o.F32(s.scale);

  // Cylinders and sequences have no flag bit; their counts are in the header, and zero simply
  // writes nothing.
  for (const auto& c : s.cylinders) o.Bytes(c.data(), c.size());
  if (flags & MDL_SKEL_FLAG_ACTION_POINTS) {
    o.U32(uint32_t(s.actionPoints.size()));
    for (const auto& a : s.actionPoints) o.Bytes(a.data(), a.size());
  }
  if (flags & MDL_SKEL_FLAG_BONES) {
    o.U32(uint32_t(s.bones.size()));
    o.I32(s.boneWord);
    // Head, counts and keys of a bone stand together, while the expanded form puts all heads
    // first. Rotations come from rotationWords, three packed words for each key, not from the
    // floats the expanded form uses.
    for (const MdlTestBone& b : s.bones) {
      ASSERT(b.translations.size() == b.translationTimes.size());
      ASSERT(b.rotationWords.size() == b.rotationTimes.size());
      ASSERT(b.scales.size() == b.scaleTimes.size());
      o.Vec(b.pivot);
      o.U32(b.flags);
      o.U16(uint16_t(b.translationTimes.size()));
      o.U16(uint16_t(b.rotationTimes.size()));
      o.U16(uint16_t(b.scaleTimes.size()));
      DlTimes(o, b.translationTimes);
      for (const MdlTestVec3& v : b.translations) o.Vec(v);
      // Writes the rotation times and then the words, so there is no separate DlTimes call for
      // them.
      MdlTestEncodeRotationKeys(o.b, b.rotationTimes.data(), b.rotationWords.data(),
                                b.rotationTimes.size());
      DlTimes(o, b.scaleTimes);
      for (const MdlTestVec3& v : b.scales) o.Vec(v);
    }
  }
  if (flags & MDL_SKEL_FLAG_EVENTS) {
    o.U32(uint32_t(s.events.size()));
    for (const MdlTestEvent& e : s.events) o.U32(e.time);
    for (const MdlTestEvent& e : s.events) o.U8(e.kind);
  }
  // Each sequence takes 22 bytes, with the value ahead of the loop start.
  for (const MdlTestSequence& q : s.sequences) {
    o.U32(q.id);
    o.I32(q.start);
    o.I32(q.end);
    o.U8(q.firstEvent);
    o.U8(q.endEvent);
    o.F32(q.value);
    o.I32(q.loopStart);
  }
  if (flags & MDL_SKEL_FLAG_DEFORMERS) {
    o.U32(uint32_t(s.deformers.size()));
    for (const MdlTestDeformer& d : s.deformers) {
      o.U32(d.word);
      o.U32(d.sequenceId);
      o.U32(d.subId);
      o.U32(uint32_t(d.bones.size()));
      for (uint32_t b : d.bones) o.U32(b);
    }
  }
  if (flags & MDL_SKEL_FLAG_SOUNDS) {
    // The wide mark travels in the same word as the count, so a reader has to mask it off before
    // using the number. It makes the variant two bytes instead of one; a narrow sound keeps only
    // the low byte.
    o.U32(uint32_t(s.sounds.size()) | (s.wideSounds ? MDL_DL_SOUND_WIDE : 0));
    o.U32(uint32_t(s.keyTable.size()));
    for (const MdlTestSound& e : s.sounds) {
      o.I32(e.time);
      o.U32(e.sequence);
      if (s.wideSounds)
        o.U16(e.variant);
      else
        o.U8(uint8_t(e.variant));
      // One byte here against a full word in the expanded form, so a path index must stay below
      // 256.
      o.U8(uint8_t(e.path));
      o.F32(e.distance);
      for (int16_t v : e.offset) o.I16(v);
    }
    for (const MdlTestKeyTableEntry& k : s.keyTable) {
      o.U32(k.name);
      o.U32(k.word);
      o.U32(k.key);
    }
  }
  // With the flag clear not even a zero count is written. The place of each call below fixes the
  // section's position, which is why the cloud scales come last here, unlike in the expanded
  // order.
  auto blocks = [&](uint32_t flag, const std::vector<MdlTestKeyBlock>& list, size_t valueBytes) {
    if (!(flags & flag)) return;
    o.U32(uint32_t(list.size()));
    for (const MdlTestKeyBlock& block : list) KeyBlock(o, block, valueBytes);
  };
  blocks(MDL_SKEL_FLAG_COLOUR_TRACKS, s.colourTracks, 4);
  if (flags & MDL_SKEL_FLAG_SECONDARY) {
    o.U32(uint32_t(s.secondaries.size()));
    o.U32(s.secondaryWord);
    for (const MdlTestSecondary& a : s.secondaries) {
      SecondaryHead(o, a);
      o.U16(uint16_t(a.translationTimes.size()));
      o.U16(uint16_t(a.scaleTimes.size()));
      DlTimes(o, a.translationTimes);
      for (const MdlTestVec3& v : a.translations) o.Vec(v);
      DlTimes(o, a.scaleTimes);
      for (const MdlTestVec3& v : a.scales) o.Vec(v);
    }
  }
  blocks(MDL_SKEL_FLAG_SCALAR_TRACKS, s.scalarTracks, 4);
  blocks(MDL_SKEL_FLAG_BYTE_TRACKS, s.byteTracks, 1);
  blocks(MDL_SKEL_FLAG_VECTOR_TRACKS, s.vectorTracks, 16);
  if (flags & MDL_SKEL_FLAG_ATTACHMENTS) {
    o.U32(uint32_t(s.attachments.size()));
    for (const MdlTestAttachment& a : s.attachments) o.I32(a.time);
    // Three separate arrays, with skip and file cut to a byte each; the expanded form pairs them
    // as full words.
    for (const MdlTestAttachment& a : s.attachments) o.U8(uint8_t(a.skip));
    for (const MdlTestAttachment& a : s.attachments) o.U8(uint8_t(a.file));
  }
  if (flags & MDL_SKEL_FLAG_VIS_TRACKS) {
    o.U32(uint32_t(s.visTracks.size()));
    for (const MdlTestVisTrack& t : s.visTracks) {
      o.U32(t.word);
      o.U32(uint32_t(t.times.size()));
      o.U32(t.defaultState);
      for (int32_t time : t.times) o.I32(time);
    }
  }
  blocks(MDL_SKEL_FLAG_CLOUD_SCALES, s.cloudScales, 4);
  return bytes;
}

// The same string list as in the expanded form, with a version word in front.
MdlBytes MdlTestBuildDlStringChunk(const std::vector<std::u16string>& strings) {
  MdlBytes bytes;
  Out o{&bytes};
  o.U32(MDL_SMALL_CHUNK_VERSION);
  o.Bytes(MdlTestBuildStringList(strings));
  return bytes;
}

// Builds the container in memory with the RIFF library. Each chunk is begun, filled and ended
// before the next one starts.
MdlBytes MdlTestBuildRiff(uint32_t type, const std::vector<std::pair<uint32_t, MdlBytes>>& chunks) {
  HRiff riff = RiffCreate(type);
  for (const auto& chunk : chunks) {
    TArray<uint8_t>* data = RiffChunkWriteBegin(riff, chunk.first);
    // An empty chunk is still begun and ended, but the copy is skipped, since an empty vector may
    // have no storage to copy from.
    if (!chunk.second.empty()) {
      data->SetCount(unsigned(chunk.second.size()));
      memcpy(data->Data(), chunk.second.data(), chunk.second.size());
    }
    RiffChunkWriteEnd(riff, chunk.first);
  }
  TArray<uint8_t> image;
  // The image has to be saved before the handle is closed.
  RiffSave(riff, &image);
  HandleClose(riff);
  return MdlBytes(image.begin(), image.end());
}

// Passes all twelve chunks on in this order. A member left empty still goes to MdlTestBuildRiff as
// a chunk without data rather than being dropped.
MdlBytes MdlTestBuildStream0(const MdlTestStream0& s) {
  return MdlTestBuildRiff(s.type, {{MDL_CHUNK_DL_GEOMETRY, s.geometry},
                                   {MDL_CHUNK_DL_SKELETON, s.skeleton},
                                   {MDL_CHUNK_DL_SHAPES, s.shapes},
                                   {MDL_CHUNK_DL_TEXTURES, s.textures},
                                   {MDL_CHUNK_DL_SOUNDS, s.sounds},
                                   {MDL_CHUNK_DL_LINEAGE, s.lineage},
                                   {MDL_CHUNK_DL_VERSION1, s.version1},
                                   {MDL_CHUNK_DL_PLANES, s.planes},
                                   {MDL_CHUNK_DL_MATERIALS, s.materials},
                                   {MDL_CHUNK_DL_ATTACHMENTS, s.attachments},
                                   {MDL_CHUNK_PICTURE, s.picture},
                                   {MDL_CHUNK_PICTURE2, s.picture2}});
}
