/*
 * Checks the code that parses model chunks by building chunks in memory and walking them. The
 * fixtures fill test structures, the test library's builders turn these into bytes plus a layout
 * of expected spans, and the walkers must find the same spans from the bytes alone. Failure tests
 * then cut, extend or patch the built bytes at offsets taken from that layout, and check the
 * result, the failed section and the numeric load code. Smaller tests cover the cursor, the
 * writer, string lists and the picture header. A disabled test reuses the same fixtures to write
 * fuzz seed files.
 */
#include "engine/model/mdlformat.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "base/rtl/file.h"
#include "engine/model/mdlfvf.h"
#include "engine/model/testlib/mdltestlib.h"

namespace {

// The three index lists hold 6, 3 and 3 entries, so both storage cases occur: the second list is
// written because its count differs from the first, and the third is shared with the second. That
// makes 9 stored indices.
MdlTestGeoset SimpleGeoset(uint32_t fvf = 0x15) {
  MdlTestGeoset g;
  g.indices[0] = {0, 1, 2, 2, 1, 0};
  g.indices[1] = {0, 1, 2};
  g.indices[2] = {0, 1, 2};
  g.vertexCount = 3;
  g.fvf = fvf;
  g.groupCounts = {3};
  g.groupTransforms = {0, 1};
  g.seams = {{{0, 7, 8}}};
  return g;
}

// The counts are small enough to check by hand. With vertexCount 4 and vertices2 3, level 2 has 4
// - 3 = 1 transition, which the size arithmetic in ClothWithoutLevelTwoHasNoLevelTwoData relies
// on. Changing these numbers means changing that test.
MdlTestCloth SimpleCloth(uint8_t flags) {
  MdlTestCloth c;
  c.flags = flags;
  c.words0 = {1, 2};
  c.words1 = {3};
  c.vertexCount = 4;
  c.lockCount = 1;
  c.colliders.assign(MDL_CLOTH_COLLIDER_BYTES, 0x11);
  c.softLocks = {0.5f, 0.25f, 1.0f};
  c.springs1 = {{{0, 1}}, {{1, 2}}};
  c.springs2 = {{{0, 2}}};
  c.vertices2 = 3;
  c.indices2 = {0, 1, 2};
  return c;
}

// Key times step by 1000, and each value byte is the low byte of the key, so blocks with different
// small keys hold different bytes. A count of 0 gives a block that has a key but no times or
// values.
MdlTestKeyBlock Keys(uint32_t key, size_t count, size_t valueBytes) {
  MdlTestKeyBlock block;
  block.key = key;
  for (size_t i = 0; i < count; ++i) block.times.push_back(uint32_t(i * 1000));
  block.values.assign(count * valueBytes, uint8_t(key));
  return block;
}

// A geometry with every section.
MdlTestExpandedGeometry FullGeometry() {
  // Two tests need each section here to be non-empty: one asserts it directly, the other cuts the
  // chunk one byte before each section's end. A section added to the format needs data here too.
  MdlTestExpandedGeometry g;
  g.lights = {MdlBytes(28, 1), MdlBytes(28, 2)};
  MdlTestLightAnim anim;
  anim.colourTimes = {0, 1};
  anim.colours = {1, 2, 3, 4, 5, 6};
  anim.intensityTimes = {0};
  anim.intensities = {1};
  anim.secondTimes = {0, 1, 2};
  anim.secondDistances = {1, 2, 3};
  // An animation without keys follows a filled one, so the walker must also step over a record
  // whose counts are all zero.
  g.lightAnims = {anim, MdlTestLightAnim{}};
  g.materials.layered = 2;
  g.materials.layers = 3;
  g.materials.binary = 1;
  g.materials.texRefs = 2;
  g.materials.constantNames = {"gloss", "", "tint"};
  g.materials.values = 2;
  g.materials.textureTransform = 1;
  // The two clothes take opposite paths: the first carries level 2 data, the second leaves it out
  // and sets the all-words flag.
  g.cloths = {SimpleCloth(0), SimpleCloth(MDL_CLOTH_FLAG_NO_LEVEL2 | MDL_CLOTH_FLAG_ALL_WORDS)};
  // The pairs are source and target counts, and the walker reports their sums: 2 + 1 = 3 sources
  // and 3 + 0 = 3 targets. The second entry has no targets.
  g.lightning = {{2, 3}, {1, 0}};
  g.geosets = {SimpleGeoset(), SimpleGeoset(0x37)};
  MdlTestCollisionLayer layer;
  layer.indices = {0, 1, 2};
  layer.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  g.collision = {layer};
  // Set after the layer was copied into the untagged list, so only the two tagged copies carry the
  // 9.
  layer.tag = 9;
  g.taggedCollision = {layer, layer};
  g.streaks = 2;
  g.streakEmitters = 1;
  g.visLists = {{{{1, 2}}, {{3, 4}}}, {}};
  g.clouds = {1, 2, 3, true};
  return g;
}

// The three key counts are independent, so a bone can have any mix of tracks, or none with Bone(0,
// 0, 0). Times and values are pushed in pairs to keep both lists of a track the same length.
MdlTestBone Bone(size_t t, size_t r, size_t s) {
  MdlTestBone b;
  for (size_t i = 0; i < t; ++i) {
    b.translationTimes.push_back(uint32_t(i));
    b.translations.push_back({float(i), 0, 0});
  }
  for (size_t i = 0; i < r; ++i) {
    b.rotationTimes.push_back(uint32_t(i));
    b.rotations.push_back({0, 0, 0, 1});
  }
  for (size_t i = 0; i < s; ++i) {
    b.scaleTimes.push_back(uint32_t(i));
    b.scales.push_back({1, 1, 1});
  }
  return b;
}

// A skeleton with every section.
MdlTestExpandedSkeleton FullSkeleton() {
  // As with the geometry, no section may be left empty, because the truncation test cuts one byte
  // off the end of each. Several lists pair a filled entry with an empty one to exercise zero
  // counts inside a section that has data.
  MdlTestExpandedSkeleton s;
  s.cylinders.resize(3);
  s.actionPoints.resize(2);
  s.bones = {Bone(2, 3, 0), Bone(0, 0, 0), Bone(1, 1, 1)};
  MdlTestVisTrack track;
  track.times = {0, 5, 9};
  s.visTracks = {track, MdlTestVisTrack{}};
  s.events = {{0, 1}, {10, 2}};
  s.sequences = {MdlTestSequence{}, MdlTestSequence{}};
  MdlTestDeformer deformer;
  deformer.bones = {1, 2};
  s.deformers = {deformer};
  s.sounds = {MdlTestSound{}, MdlTestSound{}};
  s.keyTable = {MdlTestKeyTableEntry{}};
  MdlTestSecondary secondary;
  secondary.translationTimes = {0, 1};
  secondary.translations = {{0, 0, 0}, {1, 1, 1}};
  secondary.scaleTimes = {0};
  secondary.scales = {{1, 1, 1}};
  s.secondaries = {secondary, MdlTestSecondary{}};
  // The last argument of Keys is the value size in bytes, which differs by track kind: 4 for
  // colours, cloud scales and scalars, 1 for bytes and 16 for vectors. The second colour block has
  // no keys at all.
  s.colourTracks = {Keys(1, 2, 4), Keys(2, 0, 4)};
  s.cloudScales = {Keys(3, 1, 4)};
  s.scalarTracks = {Keys(4, 3, 4)};
  s.byteTracks = {Keys(5, 2, 1)};
  s.vectorTracks = {Keys(6, 2, 16)};
  s.attachments = {{5, 1, 0}, {7, 0, 1}};
  return s;
}

// Compares the walker's layout with the builder's, section by section and then record by record.
// Both sides must list records in the same order, since they are matched by index.
void ExpectSameLayout(const MdlChunkLayout& walked, const MdlChunkLayout& built, unsigned sections) {
  EXPECT_EQ(walked.result, MDL_WALK_OK);
  for (unsigned i = 0; i < sections; ++i) {
    EXPECT_EQ(walked.sections[i].offset, built.sections[i].offset) << "section " << i;
    EXPECT_EQ(walked.sections[i].bytes, built.sections[i].bytes) << "section " << i;
  }
  // This one is an ASSERT because the loop below indexes both lists by the walked count, and a
  // shorter built list would be read past its end. It only leaves this helper, not the calling
  // test.
  ASSERT_EQ(walked.records.Count(), built.records.Count());
  for (unsigned i = 0; i < walked.records.Count(); ++i) {
    EXPECT_EQ(walked.records[i].section, built.records[i].section) << "record " << i;
    EXPECT_EQ(walked.records[i].offset, built.records[i].offset) << "record " << i;
    EXPECT_EQ(walked.records[i].bytes, built.records[i].bytes) << "record " << i;
  }
}

}  // namespace

TEST(MdlFormat, RecordSizes) {
  static_assert(MDL_GEO_HEADER_BYTES == 84 && MDL_SKEL_HEADER_BYTES == 88);
  static_assert(MDL_SEQUENCE_BYTES == 23 && MDL_SOUND_BODY_BYTES == 18);
  static_assert(MDL_GEOSET_HEAD_BYTES == 36 && MDL_CLOTH_HEAD_BYTES == 46);
  static_assert(MDL_DL_GEOSET_HEAD_BYTES == 32 && MDL_DL_CLOTH_HEAD_BYTES == 31);
  // The downloaded cloth formula: 31 + 3 × soft locks + 4 × words + V × (12 + 8T) + 2 × indices + 36 × colliders.
  EXPECT_EQ(MdlDlClothBytes(1, 2, 0, 1, 4, 6, 2, 1, 2), 31u + 6 + 4 * (1 + 2 + 2) + 4 * 20 + 12 + 36);
  // With the all-words flag, the words come to 16 bytes, or four words, matching the 4 vertices
  // instead of the 2 passed as seventh argument. T is 0 here, so each vertex takes 12 bytes, 48 in
  // total.
  EXPECT_EQ(MdlDlClothBytes(0, 0, MDL_CLOTH_FLAG_ALL_WORDS, 0, 4, 0, 2, 0, 0), 31u + 16 + 48);
}

TEST(MdlFormat, CursorChecksEveryBlockIn64Bits) {
  uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  MdlCursor c(data, sizeof data);
  // Reads are little-endian and need no alignment: the bytes 1, 2 give 0x0201, and the next four
  // are read from offset 2.
  EXPECT_EQ(c.U16(), 0x0201u);
  EXPECT_EQ(c.U32(), 0x06050403u);
  EXPECT_FALSE(c.Has(1ull << 33, 1ull << 31));  // a product that wraps 64 bits
  EXPECT_EQ(c.Take(0x0CCCCCCDu, 20), nullptr);          // 2^32 + 4 bytes
  EXPECT_TRUE(c.Failed());
  // Two bytes are still unread, but after a failed Take the cursor returns zeros and reports
  // nothing remaining. Callers can therefore read several fields and check Failed once.
  EXPECT_EQ(c.U8(), 0u);  // sticky
  EXPECT_EQ(c.Remaining(), 0u);
}

TEST(MdlFormat, WriterPatches) {
  TArray<uint8_t> bytes;
  MdlWriter w(&bytes);
  w.U8(1);
  w.U32(0);
  w.F32(1.0f);
  w.Zero(2);
  // Overwrites the placeholder written by U32(0) at offset 1. The total stays 1 + 4 + 4 + 2 = 11
  // bytes, and the float at offset 5 must be untouched.
  w.PatchU32(1, 0xA1B2C3D4);
  ASSERT_EQ(bytes.Count(), 11u);
  EXPECT_EQ(LoadU32(bytes.Data() + 1), 0xA1B2C3D4u);
  EXPECT_EQ(MdlLoadF32(bytes.Data() + 5), 1.0f);
}

TEST(MdlFormat, WalkersReportTheBuildersSpans) {
  MdlChunkLayout built, walked;
  MdlBytes geometry = MdlTestBuildGeometry(FullGeometry(), &built);
  ASSERT_TRUE(MdlWalkGeometry(geometry.data(), geometry.size(), &walked));
  ExpectSameLayout(walked, built, MDL_GEO_SECTIONS);
  EXPECT_EQ(walked.lightningSources, 3u);
  EXPECT_EQ(walked.lightningTargets, 3u);
  // Guards the fixture, not the walker: an empty section would compare equal without testing
  // anything.
  for (unsigned i = 0; i < MDL_GEO_SECTIONS; ++i) EXPECT_NE(built.sections[i].bytes, 0u) << i;

  MdlBytes skeleton = MdlTestBuildSkeleton(FullSkeleton(), &built);
  ASSERT_TRUE(MdlWalkSkeleton(skeleton.data(), skeleton.size(), &walked));
  ExpectSameLayout(walked, built, MDL_SKEL_SECTIONS);
  for (unsigned i = 0; i < MDL_SKEL_SECTIONS; ++i) EXPECT_NE(built.sections[i].bytes, 0u) << i;
}

namespace {

using WalkFn = bool (*)(const void*, size_t, MdlChunkLayout*);

// Truncating the chunk one byte before the end of each section fails at that section.
void ExpectShortFailsAtEachSection(const MdlBytes& chunk, const MdlChunkLayout& built,
                                   unsigned sections, WalkFn walk) {
  for (unsigned s = 0; s < sections; ++s) {
    size_t end = built.sections[s].offset + built.sections[s].bytes;
    // With an empty section, the cut at end - 1 would fall inside an earlier section and the
    // failure would be reported there.
    ASSERT_GT(built.sections[s].bytes, 0u);
    // The sections before s stay whole, so the walk must get through them and stop exactly at s.
    MdlBytes shortChunk(chunk.begin(), chunk.begin() + (end - 1));
    MdlChunkLayout layout;
    EXPECT_FALSE(walk(shortChunk.data(), shortChunk.size(), &layout)) << s;
    EXPECT_EQ(layout.result, MDL_WALK_SECTION) << s;
    EXPECT_EQ(layout.failedSection, s);
  }
}

}  // namespace

TEST(MdlFormat, OneByteShortFailsAtThatSection) {
  MdlChunkLayout built;
  MdlBytes geometry = MdlTestBuildGeometry(FullGeometry(), &built);
  ExpectShortFailsAtEachSection(geometry, built, MDL_GEO_SECTIONS, MdlWalkGeometry);
  MdlBytes skeleton = MdlTestBuildSkeleton(FullSkeleton(), &built);
  ExpectShortFailsAtEachSection(skeleton, built, MDL_SKEL_SECTIONS, MdlWalkSkeleton);
}

TEST(MdlFormat, OneSpareByteFailsTheExactEnd) {
  // Each section alone, then one byte more.
  MdlTestExpandedGeometry full = FullGeometry();
  // Each entry fills one part of an otherwise empty geometry. This puts a different section last
  // in the chunk each time, so the exact-end check is tested after each of them. Materials appear
  // twice, once with layers only and once in full.
  std::function<void(MdlTestExpandedGeometry&)> geometryOnly[] = {
      [&](auto& g) { g.lights = full.lights; },
      [&](auto& g) { g.lightAnims = full.lightAnims; },
      [&](auto& g) { g.materials.layered = 1, g.materials.layers = 2; },
      [&](auto& g) { g.materials = full.materials; },
      [&](auto& g) { g.cloths = full.cloths; },
      [&](auto& g) { g.lightning = full.lightning; },
      [&](auto& g) { g.geosets = full.geosets; },
      [&](auto& g) { g.collision = full.collision; },
      [&](auto& g) { g.taggedCollision = full.taggedCollision; },
      [&](auto& g) { g.streaks = 1, g.streakEmitters = 1; },
      [&](auto& g) { g.visLists = full.visLists; },
      [&](auto& g) { g.clouds = full.clouds; },
  };
  for (auto& only : geometryOnly) {
    MdlTestExpandedGeometry g;
    only(g);
    MdlChunkLayout built, walked;
    MdlBytes chunk = MdlTestBuildGeometry(g, &built);
    // The chunk must walk cleanly before the byte is added; otherwise the failure below could have
    // another cause.
    ASSERT_TRUE(MdlWalkGeometry(chunk.data(), chunk.size(), &walked));
    chunk.push_back(0);
    EXPECT_FALSE(MdlWalkGeometry(chunk.data(), chunk.size(), &walked));
    EXPECT_EQ(walked.result, MDL_WALK_TRAILING);
    EXPECT_EQ(MdlGeometryLoadCode(walked), 4u);
  }
  MdlTestExpandedSkeleton fullSkeleton = FullSkeleton();
  MdlChunkLayout built, walked;
  // Starts after the header, which is present in each skeleton chunk and so cannot be tested as a
  // section on its own.
  for (unsigned s = MDL_SKEL_SECTION_CYLINDERS; s < MDL_SKEL_SECTIONS; ++s) {
    // Clear every section but s by building the full skeleton and blanking counts.
    MdlTestExpandedSkeleton k = fullSkeleton;
    if (s != MDL_SKEL_SECTION_CYLINDERS) k.cylinders.clear();
    if (s != MDL_SKEL_SECTION_ACTION_POINTS) k.actionPoints.clear();
    if (s != MDL_SKEL_SECTION_BONES) k.bones.clear();
    if (s != MDL_SKEL_SECTION_VIS_TRACKS) k.visTracks.clear();
    if (s != MDL_SKEL_SECTION_EVENTS) k.events.clear();
    if (s != MDL_SKEL_SECTION_SEQUENCES) k.sequences.clear();
    if (s != MDL_SKEL_SECTION_DEFORMERS) k.deformers.clear();
    // The key table is stored in the sounds section, so both lists are cleared together. Leaving
    // the table behind would break the size check below for the other sections.
    if (s != MDL_SKEL_SECTION_SOUNDS) k.sounds.clear(), k.keyTable.clear();
    if (s != MDL_SKEL_SECTION_SECONDARY) k.secondaries.clear();
    if (s != MDL_SKEL_SECTION_COLOUR_TRACKS) k.colourTracks.clear();
    if (s != MDL_SKEL_SECTION_CLOUD_SCALES) k.cloudScales.clear();
    if (s != MDL_SKEL_SECTION_SCALAR_TRACKS) k.scalarTracks.clear();
    if (s != MDL_SKEL_SECTION_BYTE_TRACKS) k.byteTracks.clear();
    if (s != MDL_SKEL_SECTION_VECTOR_TRACKS) k.vectorTracks.clear();
    if (s != MDL_SKEL_SECTION_ATTACHMENTS) k.attachments.clear();
    MdlBytes chunk = MdlTestBuildSkeleton(k, &built);
    // Proves that the clearing worked: the header and section s together make up the whole chunk.
    EXPECT_EQ(built.sections[s].bytes + MDL_SKEL_HEADER_BYTES, chunk.size()) << s;
    ASSERT_TRUE(MdlWalkSkeleton(chunk.data(), chunk.size(), &walked)) << s;
    chunk.push_back(0);
    EXPECT_FALSE(MdlWalkSkeleton(chunk.data(), chunk.size(), &walked));
    EXPECT_EQ(walked.result, MDL_WALK_TRAILING) << s;
  }
}

TEST(MdlFormat, GeosetIndexListsAreSharedByCount) {
  // A list is stored only when its count differs from that of the list just before it. For 6, 3, 6
  // the third list is compared with the second, not the first, so 6 + 3 + 6 = 15 indices are
  // stored. For 6, 6, 3 the second is shared, which gives 9.
  struct Case {
    size_t level1, level2, level4;
    size_t storedIndices;
  } cases[] = {{6, 6, 6, 6}, {6, 3, 3, 9}, {6, 3, 6, 15}, {6, 6, 3, 9}};
  for (const Case& c : cases) {
    MdlTestGeoset geoset = SimpleGeoset(0x5);
    geoset.seams.clear();
    geoset.groupTransforms = {0};
    // The lists are filled with different values, 0, 1 and 2, yet equal counts still share
    // storage. Only the count decides, not the contents.
    geoset.indices[0].assign(c.level1, 0);
    geoset.indices[1].assign(c.level2, 1);
    geoset.indices[2].assign(c.level4, 2);
    MdlTestExpandedGeometry g;
    g.geosets = {geoset};
    MdlChunkLayout built, walked;
    MdlBytes chunk = MdlTestBuildGeometry(g, &built);
    ASSERT_TRUE(MdlWalkGeometry(chunk.data(), chunk.size(), &walked));
    ASSERT_EQ(walked.records.Count(), 1u);
    // Beyond the head and indices there are three 24-byte vertices, one group count and one group
    // transform of 4 bytes each. Seams were cleared above so that they add nothing.
    EXPECT_EQ(walked.records[0].bytes,
              MDL_GEOSET_HEAD_BYTES + 2 * c.storedIndices + 3 * 24 + 4 + 4);
  }
}

TEST(MdlFormat, ClothWithoutLevelTwoHasNoLevelTwoData) {
  MdlTestCloth with = SimpleCloth(0), without = SimpleCloth(MDL_CLOTH_FLAG_NO_LEVEL2);
  MdlTestExpandedGeometry a, b;
  a.cloths = {with};
  b.cloths = {without};
  MdlChunkLayout built, walkedA, walkedB;
  MdlBytes chunkA = MdlTestBuildGeometry(a, &built);
  MdlBytes chunkB = MdlTestBuildGeometry(b, &built);
  ASSERT_TRUE(MdlWalkGeometry(chunkA.data(), chunkA.size(), &walkedA));
  ASSERT_TRUE(MdlWalkGeometry(chunkB.data(), chunkB.size(), &walkedB));
  // Level 2: one spring (4 + 4), three indices (6), one transition (12 + 6).
  EXPECT_EQ(walkedA.records[0].bytes - walkedB.records[0].bytes, 8u + 6 + 18);
  // A level-2 vertex count above V fails the section without flag 0x2 ...
  with.vertices2 = 5;
  with.indices2.clear();
  with.springs2.clear();
  a.cloths = {with};
  chunkA = MdlTestBuildGeometry(a, &built);
  EXPECT_FALSE(MdlWalkGeometry(chunkA.data(), chunkA.size(), &walkedA));
  EXPECT_EQ(walkedA.failedSection, MDL_GEO_SECTION_CLOTHS);
  EXPECT_EQ(MdlGeometryLoadCode(walkedA), 16u);
  // ... and is not used with it.
  without.vertices2 = 5;
  b.cloths = {without};
  chunkB = MdlTestBuildGeometry(b, &built);
  EXPECT_TRUE(MdlWalkGeometry(chunkB.data(), chunkB.size(), &walkedB));
}

TEST(MdlFormat, ClothSizesMustAddUpToTheSectionWord) {
  MdlTestExpandedGeometry g;
  g.cloths = {SimpleCloth(0)};
  MdlChunkLayout built, walked;
  MdlBytes chunk = MdlTestBuildGeometry(g, &built);
  // The section starts with a 32-bit byte size. Lowering it by one leaves the cloth data complete
  // but makes the stated size disagree with the sum of the cloth sizes, which must fail even
  // though nothing is truncated.
  size_t word = built.sections[MDL_GEO_SECTION_CLOTHS].offset;
  StoreU32(chunk.data() + word, LoadU32(chunk.data() + word) - 1);
  EXPECT_FALSE(MdlWalkGeometry(chunk.data(), chunk.size(), &walked));
  EXPECT_EQ(walked.failedSection, MDL_GEO_SECTION_CLOTHS);
}

TEST(MdlFormat, VersionAndHeader) {
  MdlChunkLayout built, walked;
  MdlTestExpandedGeometry g;
  g.version = 37;
  MdlBytes chunk = MdlTestBuildGeometry(g, &built);
  EXPECT_FALSE(MdlWalkGeometry(chunk.data(), chunk.size(), &walked));
  EXPECT_EQ(walked.result, MDL_WALK_VERSION);
  EXPECT_EQ(MdlGeometryLoadCode(walked), 6u);
  // Three bytes cannot hold the 32-bit version, so this is reported as a version failure although
  // the first byte is 38.
  const uint8_t three[] = {38, 0, 0};
  EXPECT_FALSE(MdlWalkSkeleton(three, 3, &walked));
  EXPECT_EQ(walked.result, MDL_WALK_VERSION);
  EXPECT_EQ(MdlSkeletonLoadCode(walked), 6u);
  // The version is whole and accepted here, but 40 bytes are fewer than either header needs (84
  // and 88). The version is checked first, so the failure moves on to the header section, with
  // load code 3.
  const uint8_t shortHeader[40] = {38};
  EXPECT_FALSE(MdlWalkSkeleton(shortHeader, sizeof shortHeader, &walked));
  EXPECT_EQ(walked.result, MDL_WALK_SECTION);
  EXPECT_EQ(walked.failedSection, MDL_SKEL_SECTION_HEADER);
  EXPECT_EQ(MdlSkeletonLoadCode(walked), 3u);
  EXPECT_FALSE(MdlWalkGeometry(shortHeader, sizeof shortHeader, &walked));
  EXPECT_EQ(MdlGeometryLoadCode(walked), 3u);
  // An empty geometry and skeleton are just their headers.
  g.version = MDL_VERSION;
  chunk = MdlTestBuildGeometry(g, &built);
  EXPECT_EQ(chunk.size(), MDL_GEO_HEADER_BYTES);
  EXPECT_TRUE(MdlWalkGeometry(chunk.data(), chunk.size(), &walked));
}

TEST(MdlFormat, KeyCountsThatWrap32BitsFail) {
  // 0x0CCCCCCD vector-track keys: × 20 bytes is 2^32 + 4, which a 32-bit size
  // would see as 4 bytes.
  MdlTestExpandedSkeleton s;
  // A block without keys puts the end of the chunk right after the block's own head. The four
  // bytes appended below are then exactly what a wrapped size would ask for, so only a 64-bit
  // check refuses the count.
  s.vectorTracks = {Keys(1, 0, 16)};
  MdlChunkLayout built, walked;
  MdlBytes chunk = MdlTestBuildSkeleton(s, &built);
  StoreU32(chunk.data() + built.records[0].offset + MDL_KEY_BLOCK_OFS_COUNT, 0x0CCCCCCD);
  chunk.insert(chunk.end(), 4, 0);
  EXPECT_FALSE(MdlWalkSkeleton(chunk.data(), chunk.size(), &walked));
  EXPECT_EQ(walked.result, MDL_WALK_SECTION);
  EXPECT_EQ(walked.failedSection, MDL_SKEL_SECTION_VECTOR_TRACKS);
  EXPECT_EQ(MdlSkeletonLoadCode(walked), 32u);

  // Cloud bytes that only match the counts modulo 2^32.
  MdlTestExpandedGeometry g;
  g.clouds = {0, 0, 0, true};
  chunk = MdlTestBuildGeometry(g, &built);
  StoreU32(chunk.data() + MDL_GEO_OFS_CLOUD_COUNT, 0x02E8BA2F);  // × 88 = 2^32 + 8
  StoreU32(chunk.data() + MDL_GEO_OFS_CLOUD_BYTES, 8);
  chunk.insert(chunk.end(), 8, 0);
  EXPECT_FALSE(MdlWalkGeometry(chunk.data(), chunk.size(), &walked));
  EXPECT_EQ(walked.failedSection, MDL_GEO_SECTION_CLOUDS);
  EXPECT_EQ(MdlGeometryLoadCode(walked), 15u);
}

TEST(MdlFormat, GeosetWithAnInvalidFormatFails) {
  for (uint32_t fvf : {0x25u, 0x9u, 0x4005u, 0x4u}) {
    MdlTestExpandedGeometry g;
    g.geosets = {SimpleGeoset(0x5)};
    MdlChunkLayout built, walked;
    MdlBytes chunk = MdlTestBuildGeometry(g, &built);
    // The format is patched into a finished chunk instead of being passed to the builder, so the
    // sizes and other fields stay those of a valid geoset and only this word can cause the
    // failure.
    StoreU32(chunk.data() + built.records[0].offset + MDL_GEOSET_OFS_FVF, fvf);
    EXPECT_FALSE(MdlWalkGeometry(chunk.data(), chunk.size(), &walked)) << std::hex << fvf;
    EXPECT_EQ(walked.failedSection, MDL_GEO_SECTION_GEOSETS);
    EXPECT_EQ(MdlGeometryLoadCode(walked), 14u);
  }
}

TEST(MdlFormat, StringLists) {
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(123456, path);
  const std::u16string fileId(path);
  // A file id is encoded as a path of two characters. FileId below must turn it back into 123456,
  // while an ordinary path gives 0.
  ASSERT_EQ(fileId.size(), 2u);
  MdlBytes list = MdlTestBuildStringList({u"textures\\a.dds", fileId, u""});
  // Strings at an odd offset, as in a chunk file.
  MdlBytes odd(1, 0);
  odd.insert(odd.end(), list.begin(), list.end());
  MdlCursor cursor(odd.data() + 1, list.size());
  MdlStringList strings;
  ASSERT_TRUE(MdlReadStringList(&cursor, &strings));
  EXPECT_TRUE(cursor.AtEnd());
  ASSERT_EQ(strings.Count(), 3u);
  EXPECT_EQ(std::u16string(strings.Get(0)), u"textures\\a.dds");
  EXPECT_EQ(strings.FileId(0), 0u);
  EXPECT_EQ(strings.FileId(1), 123456u);
  EXPECT_EQ(strings.Length(2), 0u);

  // No terminator before the end.
  MdlBytes open = list;
  // Removes the last 16-bit unit, which is the terminator of the final empty string. The earlier
  // successful read left three strings in the list, so a count of 0 shows that a failed read
  // empties it.
  open.resize(open.size() - 2);
  MdlCursor openCursor(open.data(), open.size());
  EXPECT_FALSE(MdlReadStringList(&openCursor, &strings));
  EXPECT_EQ(strings.Count(), 0u);
  // Twelve bytes that claim four billion strings: refused before anything is reserved.
  MdlBytes huge = {0xFF, 0xFF, 0xFF, 0xFF, 'a', 0, 0, 0, 'b', 0, 0, 0};
  MdlCursor hugeCursor(huge.data(), huge.size());
  // A new list is needed because the one above already holds memory from the first read, which
  // would hide an early reservation.
  MdlStringList fresh;
  EXPECT_FALSE(MdlReadStringList(&hugeCursor, &fresh));
  EXPECT_EQ(fresh.m_starts.Alloc(), 0u);
  EXPECT_EQ(fresh.m_chars.Alloc(), 0u);
  // A count one above what the strings hold.
  StoreU32(list.data(), 4);
  MdlCursor moreCursor(list.data(), list.size());
  EXPECT_FALSE(MdlReadStringList(&moreCursor, &strings));
}

TEST(MdlFormat, PictureRule) {
  auto picture = [](uint32_t w0, uint32_t w2, uint32_t offset, size_t bytes) {
    // The buffer is made at least 16 bytes long so that all four header words can be written, then
    // cut to the requested size. This allows a 12-byte picture whose offset word is missing.
    MdlBytes p(bytes < 16 ? 16 : bytes, 0);
    StoreU32(p.data(), w0);
    StoreU32(p.data() + 4, 0x77);
    StoreU32(p.data() + 8, w2);
    StoreU32(p.data() + 12, offset);
    p.resize(bytes);
    return p;
  };
  size_t offset = 0;
  // The smallest accepted picture: a 16-byte header and one byte of data at offset 16. The second
  // word is 0x77, so its value is not checked.
  MdlBytes ok = picture(1, 1, 16, 17);
  EXPECT_TRUE(MdlPictureIsValid(ok.data(), ok.size(), &offset));
  EXPECT_EQ(offset, 16u);
  // Each case breaks one condition: the first word, the third word, an offset inside the header,
  // an offset with no data after it, a file that ends with the header, and a header cut short.
  for (const MdlBytes& bad : {picture(2, 1, 16, 17), picture(1, 2, 16, 17), picture(1, 1, 15, 17),
                              picture(1, 1, 17, 17), picture(1, 1, 16, 16), picture(1, 1, 16, 12)})
    EXPECT_FALSE(MdlPictureIsValid(bad.data(), bad.size(), &offset));
  MdlBytes built = MdlTestBuildPicture({1, 2, 3});
  EXPECT_TRUE(MdlPictureIsValid(built.data(), built.size(), &offset));
}

// Writes the seed corpora of the fuzz targets into $KRZ_SEED_DIR/{codes,layout}
// (run by hand: model_test --gtest_also_run_disabled_tests --gtest_filter=MdlFuzzSeeds.*).
TEST(MdlFuzzSeeds, DISABLED_Write) {
  const char* dir = getenv("KRZ_SEED_DIR");
  ASSERT_NE(dir, nullptr);
  // Writes one prefix byte and then the data. The ASSERT inside leaves only the lambda, so a file
  // that cannot be opened is reported and the next one is still tried. The codes and layout
  // directories must already exist, as fopen does not create them.
  auto write = [&](const std::string& name, uint8_t prefix, const MdlBytes& bytes) {
    std::string path = std::string(dir) + "/" + name;
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    fputc(prefix, f);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  };
  MdlChunkLayout built;
  write("layout/geometry_full", 0, MdlTestBuildGeometry(FullGeometry(), &built));
  // The skeleton seed is the only layout seed with prefix 1; the others use 0.
  write("layout/skeleton_full", 1, MdlTestBuildSkeleton(FullSkeleton(), &built));
  MdlTestExpandedGeometry small;
  small.geosets = {SimpleGeoset()};
  write("layout/geometry_geoset", 0, MdlTestBuildGeometry(small, &built));
  write("layout/strings", 0, MdlTestBuildStringList({u"a.dds", u"", u"models\\b.mdl"}));
  write("layout/picture", 0, MdlTestBuildPicture({1, 2, 3, 4, 5}));

  // Code streams: {count, u runs, v runs, previous}, then the codes.
  uint32_t times[] = {0, 100, 250, 250, 1000, 70000, 1u << 30};
  std::array<uint16_t, 3> words[] = {{0, 32767, 65535}, {100, 40000, 2}, {65535, 0, 32768},
                                     {1, 2, 3},         {9000, 9000, 9000}, {0, 0, 0},
                                     {30000, 20000, 10000}};
  MdlBytes codes = {7, 2, 1, 10};
  MdlTestEncodeRotationKeys(&codes, times, words, 7);
  // The first header byte is passed as the prefix and the rest as the data, so the file holds the
  // stream unchanged.
  write("codes/rotations", codes[0], MdlBytes(codes.begin() + 1, codes.end()));
  MdlBytes series = {7, 0, 0, 0};
  MdlTestEncodeDeltaDelta(&series, times, 7);
  write("codes/times", series[0], MdlBytes(series.begin() + 1, series.end()));
  std::vector<float> uv = {0.5f, 1.5f, 2.25f, -1.0f, 3.0f, 0.75f};
  MdlTestTexRuns runs = MdlTestEncodeTexCoords(uv.data(), 3);
  // The run counts come from the encoder's result, so the header has to be built after encoding.
  // The three coordinate pairs come from the six floats above.
  MdlBytes tex = {3, uint8_t(runs.uLengths.size()), uint8_t(runs.vLengths.size()), 0};
  // The parts are joined in a fixed order: run lengths for u and v, then bases for u and v, then
  // the fractions.
  for (const MdlBytes& part : {MdlTestU16Bytes(runs.uLengths), MdlTestU16Bytes(runs.vLengths),
                               MdlTestI16Bytes(runs.uBases), MdlTestI16Bytes(runs.vBases),
                               runs.fractions})
    tex.insert(tex.end(), part.begin(), part.end());
  write("codes/texcoords", tex[0], MdlBytes(tex.begin() + 1, tex.end()));
}
