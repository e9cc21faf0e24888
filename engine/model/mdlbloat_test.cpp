/*
 * Expansion of downloaded model chunks is tested here in layers: the single expanders, the chunk
 * map over chunk files in memory, the driver over a temporary archive, and the turns that order
 * two expansions of one file id. Small builders make a grid mesh and a skeleton that most layers
 * reuse, so one source is followed from raw chunk to archive stream. Results are parsed again with
 * the chunk walkers, and some are pinned by checksum. The archive tests share the process's
 * default archive, and the concurrency test also uses a global hook and its state, which must be
 * reset for each case and removed at the end.
 */
#include "engine/model/mdlbloat.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "base/rtl/crc32.h"
#include "base/rtl/endian.h"
#include "base/rtl/handle.h"
#include "base/services/riff.h"
#include "engine/model/mdlformat.h"
#include "engine/model/mdllineage.h"
#include "engine/model/testlib/mdltestlib.h"
#include "testing/logcapture.h"
#include "testing/testdir.h"
#include "base/rtl/file.h"

namespace {

// The second answer fixes the result for no bytes, where a null pointer must be accepted.
TEST(MdlBloat, ChecksumKnownAnswers) {
  EXPECT_EQ(MdlBloatChecksum(reinterpret_cast<const uint8_t*>("model"), 5), 0x416af36cu);
  EXPECT_EQ(MdlBloatChecksum(nullptr, 0), 0xa20b56f5u);
}

// The five bytes spell "model", so the checksum in the message must be the one pinned in the test
// above. The flags are printed in hex: 0x40 appears as 40.
TEST(MdlBloat, ReportNamesChunkAndChecksum) {
  TestLogCapture log;
  const uint8_t bytes[5] = {'m', 'o', 'd', 'e', 'l'};
  MdlBloatReport(u"0x001234", 3000, bytes, 5, 0x40);
  EXPECT_TRUE(log.Contains(u"Model Decomp failed on '0x001234' chunk 3000 size 5 flags 40"));
  EXPECT_TRUE(log.Contains(u"checksum 416af36c"));
}

TEST(MdlBloat, SimpleChunks) {
  TArray<uint8_t> out;
  // Versioned chunks: empty, version 1, other version.
  EXPECT_TRUE(MdlExpandVersioned(nullptr, 0, false, &out));
  // An empty source succeeds and adds nothing, unlike a short one that isn't empty, which fails
  // further down.
  EXPECT_EQ(out.Count(), 0u);
  const uint8_t v1[] = {1, 0, 0, 0, 0xAA, 0xBB};
  // The bool says whether the version word is kept. Of these six bytes, false leaves the two after
  // the word, and true leaves all six.
  EXPECT_TRUE(MdlExpandVersioned(v1, sizeof(v1), false, &out));
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end()), (std::vector<uint8_t>{0xAA, 0xBB}));
  out.Clear();
  EXPECT_TRUE(MdlExpandVersioned(v1, sizeof(v1), true, &out));
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end()), (std::vector<uint8_t>{1, 0, 0, 0, 0xAA, 0xBB}));
  const uint8_t v2[] = {2, 0, 0, 0};
  EXPECT_FALSE(MdlExpandVersioned(v2, sizeof(v2), false, &out));
  // Three bytes are too few for a version word, yet not empty, so this fails even though the bytes
  // begin like version 1.
  EXPECT_FALSE(MdlExpandVersioned(v1, 3, false, &out));

  // Shapes: under 8 bytes nothing, first word 1 fails, shapes past the end fail.
  out.Clear();
  // The first word is 1, which would fail in a longer chunk. At seven bytes the size rule wins and
  // the chunk counts as empty.
  const uint8_t shortShapes[] = {1, 0, 0, 0, 0, 0, 0};
  EXPECT_TRUE(MdlExpandShapes(shortShapes, sizeof(shortShapes), &out));
  EXPECT_EQ(out.Count(), 0u);
  MdlBytes shapes = MdlTestBuildShapes({std::array<uint8_t, 16>{1, 2, 3}});
  EXPECT_TRUE(MdlExpandShapes(shapes.data(), shapes.size(), &out));
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end()), shapes);
  MdlBytes wrong = shapes;
  wrong[0] = 1;
  EXPECT_FALSE(MdlExpandShapes(wrong.data(), wrong.size(), &out));
  // One byte short, the last 16-byte shape runs past the end.
  EXPECT_FALSE(MdlExpandShapes(shapes.data(), shapes.size() - 1, &out));

  // Planes: n = 0 fails, 4 bytes or less give nothing.
  out.Clear();
  const uint8_t noPlanes[] = {1, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_FALSE(MdlExpandPlanes(noPlanes, sizeof(noPlanes), &out));
  // The same bytes that just failed now pass, because cut to four they count as empty.
  EXPECT_TRUE(MdlExpandPlanes(noPlanes, 4, &out));
  EXPECT_EQ(out.Count(), 0u);

  // The target was empty, so the chunk is exactly three words, with the first argument in the
  // second word.
  MdlWriteClassFlags(0x12, 0x34, &out);
  EXPECT_EQ(out.Count(), 12u);
  EXPECT_EQ(LoadU32(out.Data() + 4), 0x12u);
}

// A skinned geoset: an n x n grid in z = 0 with one texture set, split by a
// texture seam along column seamColumn (the column's vertices have two copies).
MdlTestDlGeoset GridGeoset(unsigned n, unsigned seamColumn) {
  // Vertices go row by row, and each seam vertex is directly followed by its copy. GridGeoset(8,
  // 4) has 81 + 9 = 90 vertices, 18 seam records and 8 × 8 × 2 = 128 triangles, so 384 indices;
  // GridGeoset(3, 1) has 20 vertices and 54 indices.
  MdlTestDlGeoset g;
  g.positions.clear();
  g.normals.clear();
  g.indices.clear();
  std::vector<std::array<float, 2>> uv;
  // Two maps from grid point to vertex, one for the cells on each side of the seam. They differ
  // only in the seam column, where the right map names the copy.
  std::vector<uint16_t> left((n + 1) * (n + 1)), right((n + 1) * (n + 1));
  for (unsigned y = 0; y <= n; ++y)
    for (unsigned x = 0; x <= n; ++x) {
      uint16_t id = uint16_t(g.positions.size());
      g.positions.push_back({float(x), float(y), 0});
      g.normals.push_back({0, 0, 1});
      uv.push_back({float(x) / float(n), float(y) / float(n)});
      left[y * (n + 1) + x] = right[y * (n + 1) + x] = id;
      if (x == seamColumn) {
        uint16_t copy = uint16_t(g.positions.size());
        g.positions.push_back({float(x), float(y), 0});
        g.normals.push_back({0, 0, 1});
        // The copy keeps position and normal but moves half a texture width in u, so the two sides
        // meet in space and not in the texture.
        uv.push_back({0.5f + float(x) / float(n), float(y) / float(n)});
        right[y * (n + 1) + x] = copy;
        g.seams.push_back({id, 1, 2});
        g.seams.push_back({copy, 1, 2});
      }
    }
  for (unsigned y = 0; y < n; ++y)
    for (unsigned x = 0; x < n; ++x) {
      // The cell just left of the seam still uses the left map for both its edges; the copies
      // start with the cell whose left edge is the seam.
      const std::vector<uint16_t>& map = x >= seamColumn ? right : left;
      uint16_t a = map[y * (n + 1) + x], b = map[y * (n + 1) + x + 1];
      uint16_t c = map[(y + 1) * (n + 1) + x + 1], d = map[(y + 1) * (n + 1) + x];
      // Both triangles run the same way round and share the diagonal from a to c.
      g.indices.insert(g.indices.end(), {a, b, c, a, c, d});
    }
  g.texSets = {uv};
  // The second group takes what the halving leaves, so the two counts add up to the vertex count
  // for odd sizes too.
  g.groupVertexCounts = {uint16_t(g.positions.size() / 2), uint16_t(g.positions.size() - g.positions.size() / 2)};
  // The counts add up to the three entries of groupTransforms.
  g.groupTransformCounts = {1, 2};
  g.groupTransforms = {0, 1, 2};
  return g;
}

// An expanded geoset as the tests need it: the three index counts and a list for each level of
// detail, copied out so that the chunk need not be kept.
struct GeosetView {
  uint32_t counts[3];
  uint32_t vertexCount;
  std::vector<uint16_t> lists[3];
};

// The geosets of an expanded chunk, through the walker's record spans.
std::vector<GeosetView> Geosets(const TArray<uint8_t>& chunk) {
  std::vector<GeosetView> views;
  uint32_t count = LoadU32(chunk.Data() + MDL_GEO_OFS_GEOSET_COUNT);
  MdlChunkLayout layout;
  // EXPECT is used because ASSERT returns without a value and can't be used in a function that
  // returns one.
  EXPECT_TRUE(MdlWalkGeometry(chunk.Data(), chunk.Count(), &layout));
  const MdlSpan& span = layout.sections[MDL_GEO_SECTION_GEOSETS];
  const uint8_t* p = chunk.Data() + span.offset;
  for (uint32_t i = 0; i < count; ++i) {
    GeosetView v;
    v.counts[0] = LoadU32(p + MDL_GEOSET_OFS_INDICES1);
    v.counts[1] = LoadU32(p + MDL_GEOSET_OFS_INDICES2);
    v.counts[2] = LoadU32(p + MDL_GEOSET_OFS_INDICES4);
    v.vertexCount = LoadU32(p + MDL_GEOSET_OFS_VERTEX_COUNT);
    const uint8_t* q = p + MDL_GEOSET_HEAD_BYTES;
    for (int l = 0; l < 3; ++l) {
      // A level's list is stored only when its count differs from the level before; otherwise that
      // list is reused. Counts of 54, 54 and 54 mean one stored list of 108 bytes.
      bool stored = l == 0 || v.counts[l] != v.counts[l - 1];
      if (!stored) {
        v.lists[l] = v.lists[l - 1];
        continue;
      }
      for (uint32_t k = 0; k < v.counts[l]; ++k) v.lists[l].push_back(LoadU16(q + 2 * k));
      q += 2 * v.counts[l];
    }
    uint64_t bytes = 0;
    // More data can follow the index lists, so the step to the next geoset uses the size computed
    // from its head and not the place where the lists ended.
    EXPECT_TRUE(MdlGeosetDataBytes(p, &bytes));
    p += MDL_GEOSET_HEAD_BYTES + bytes;
    views.push_back(v);
  }
  return views;
}

// A geometry with several kinds of section filled in, so that one expansion covers their order and
// sizes. It is reused by the chunk map, archive and seed code, so changing it changes the pinned
// checksums.
MdlTestDlGeometry FixtureGeometry() {
  MdlTestDlGeometry g;
  g.reduction2 = 0.3f;
  g.reduction4 = 3.0f;
  g.geosets = {GridGeoset(8, 4), GridGeoset(3, 1)};
  // Both flags together keep the second geoset from being reduced, next to a first one that is
  // reduced at both levels.
  g.geosets[1].flags = MDL_DL_GEOSET_FLAG_NO_LOD2 | MDL_DL_GEOSET_FLAG_NO_LOD4;
  MdlTestDlCloth cloth;
  cloth.vertexCount = 4;
  cloth.lockCount = 2;
  cloth.vertexWords = {1, 2};
  // Four vertices of five floats, 80 bytes, copied as raw memory into the byte buffer; the indices
  // below make two triangles of them.
  float v[4][5] = {{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 0, -1, 0, 1}, {1, 0, -1, 1, 1}};
  cloth.vertices.resize(sizeof(v));
  std::memcpy(cloth.vertices.data(), v, sizeof(v));
  cloth.indices = {0, 1, 3, 0, 3, 2};
  g.cloths = {cloth};
  g.lightning = {MdlTestLightning{2, 3}};
  g.clouds = {1, 1, 0, true};
  g.lights = {MdlBytes(28, 7)};
  g.collision = {MdlTestCollisionLayer{0, {0, 1, 2}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}};
  return g;
}

TEST(MdlBloatGeometry, FixtureExpandsIntoAWalkableChunk) {
  MdlBytes source = MdlTestBuildDlGeometry(FixtureGeometry());
  TArray<uint8_t> out;
  // Starts at 1 and not 0, so the value on entry is not the one a cleared output would have.
  uint32_t classFlags = 1;
  ASSERT_TRUE(MdlExpandGeometry(source.data(), source.size(), &out, &classFlags));
  MdlChunkLayout layout;
  ASSERT_TRUE(MdlWalkGeometry(out.Data(), out.Count(), &layout)) << layout.result << " " << layout.failedSection;
  std::vector<GeosetView> geosets = Geosets(out);
  ASSERT_EQ(geosets.size(), 2u);
  // The grid reduces at both levels; the seam vertices stay in every level.
  const GeosetView& grid = geosets[0];
  // Strictly smaller at each step, since equal counts would mean that a level fell back to the
  // list before it.
  EXPECT_LT(grid.counts[1], grid.counts[0]);
  EXPECT_LT(grid.counts[2], grid.counts[1]);
  // The source geoset is built a second time to get its seam vertices; the builder gives the same
  // numbering for the same arguments.
  MdlTestDlGeoset dl = GridGeoset(8, 4);
  for (int l = 0; l < 3; ++l) {
    std::set<uint16_t> used(grid.lists[l].begin(), grid.lists[l].end());
    // Each of the 18 seam vertices must still be used in each of the three lists. If one copy went
    // and its partner stayed, the surface could tear along the seam.
    for (const auto& seam : dl.seams) EXPECT_EQ(used.count(uint16_t(seam[0])), 1u) << l;
    EXPECT_EQ(grid.lists[l].size() % 3, 0u);
  }
  // Flags 0x2 | 0x4: one list, three equal counts.
  const GeosetView& plain = geosets[1];
  EXPECT_EQ(plain.counts[0], plain.counts[1]);
  EXPECT_EQ(plain.counts[1], plain.counts[2]);
  // Output bytes are deterministic for one input on one build. After an
  // intended change of the expansion or the reducer, take the new value from
  // this expectation's failure message and pin it here.
  EXPECT_EQ(Crc32(0, out.Data(), out.Count()), 0x4cd0711bu) << std::hex << Crc32(0, out.Data(), out.Count());
  TArray<uint8_t> again;
  // A second run into a fresh array must give the same bytes, which would catch values left
  // uninitialised or carried over between calls.
  ASSERT_TRUE(MdlExpandGeometry(source.data(), source.size(), &again, &classFlags));
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end()), std::vector<uint8_t>(again.begin(), again.end()));
}

TEST(MdlBloatGeometry, ShortSourcesAndSmallReductions) {
  TArray<uint8_t> out;
  // A nonzero start value shows that the expander clears the flags even when the source counts as
  // empty.
  uint32_t flags = 5;
  const uint8_t three[3] = {1, 2, 3};
  EXPECT_TRUE(MdlExpandGeometry(three, 3, &out, &flags));
  EXPECT_EQ(out.Count(), 0u);
  EXPECT_EQ(flags, 0u);
  // Longer than an empty chunk but shorter than the 48-byte header, so it has to be refused.
  MdlBytes header(40, 0);
  EXPECT_FALSE(MdlExpandGeometry(header.data(), header.size(), &out, &flags));
  // A factor that removes under a tenth of the indices keeps the full list.
  MdlTestDlGeometry g;
  g.reduction2 = 1e-12f;
  g.reduction4 = 0;
  g.geosets = {GridGeoset(6, 3)};
  MdlBytes source = MdlTestBuildDlGeometry(g);
  // The failed call above may have left bytes behind, and the walker needs the chunk to start at
  // offset 0.
  out.Clear();
  ASSERT_TRUE(MdlExpandGeometry(source.data(), source.size(), &out, &flags));
  std::vector<GeosetView> geosets = Geosets(out);
  ASSERT_EQ(geosets.size(), 1u);
  // Both factors remove too little, so all three counts are equal and, as the view above reads it,
  // a single list is stored.
  EXPECT_EQ(geosets[0].counts[1], geosets[0].counts[0]);
  EXPECT_EQ(geosets[0].counts[2], geosets[0].counts[0]);
}

TEST(MdlBloatGeometry, RefusesDataTheReaderOrReducerCannotTake) {
  // Each case starts from the same small valid geometry and damages one thing, so a refusal can be
  // put down to that change.
  struct Case {
    const char* name;
    void (*change)(MdlTestDlGeometry*);
  } cases[] = {
      {"index count not whole triangles", [](MdlTestDlGeometry* g) { g->geosets[0].indices.pop_back(); }},
      {"index past the vertices",
       [](MdlTestDlGeometry* g) { g->geosets[0].indices[1] = uint16_t(g->geosets[0].positions.size()); }},
      {"seam vertex past the vertices",
       [](MdlTestDlGeometry* g) { g->geosets[0].seams[0][0] = uint32_t(g->geosets[0].positions.size()); }},
      {"position not finite", [](MdlTestDlGeometry* g) { g->geosets[0].positions[2].y = NAN; }},
      {"lightning totals differ", [](MdlTestDlGeometry* g) { g->lightning = {MdlTestLightning{2, 3}}; }},
      {"cloth with more locks than vertices", [](MdlTestDlGeometry* g) {
         // The cloth asks for four locks, with a word supplied for each, so the mismatch left is
         // between the locks and the default vertex count.
         MdlTestDlCloth c;
         c.lockCount = 4;
         c.vertexWords = {0, 0, 0, 0};
         g->cloths = {c};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MdlTestDlGeometry g;
    g.geosets = {GridGeoset(3, 1)};
    c.change(&g);
    MdlBytes source = MdlTestBuildDlGeometry(g);
    // This case can't be made through the builder's input alone; the total is changed in the
    // finished bytes, from the 2 the record gives to 3.
    if (std::string(c.name) == "lightning totals differ") {
      // The head's source total: one more than the records add up to.
      // Found after the header and the geosets' absence: lightning comes
      // before the geosets, right after the 48-byte header.
      StoreU32(source.data() + MDL_DL_GEO_HEADER_BYTES + 4, 3);
    }
    TArray<uint8_t> out;
    uint32_t flags;
    EXPECT_FALSE(MdlExpandGeometry(source.data(), source.size(), &out, &flags));
  }
}

// A skeleton whose sounds cover each outcome of the matching: plain match, second variant, no
// sequence and dropped. The argument picks 21-byte over 20-byte sound records and changes nothing
// else, so both forms must expand alike.
MdlTestDlSkeleton FixtureSkeleton(bool wideSounds) {
  MdlTestDlSkeleton s;
  s.wideSounds = wideSounds;
  s.cylinders = {std::array<uint8_t, 16>{1, 2, 3}};
  MdlTestBone bone;
  bone.pivot = {1, 2, 3};
  bone.translationTimes = {0, 100, 250};
  bone.translations = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  bone.rotationTimes = {0, 500};
  bone.rotationWords = {{{0, 0, 0}}, {{100, 200, 300}}};
  bone.scaleTimes = {0};
  bone.scales = {{1, 1, 1}};
  // One bone with all three kinds of keys, and one left at its defaults to cover empty key lists.
  s.bones = {bone, MdlTestBone{}};
  s.events = {{10, 1}, {20, 2}};
  MdlTestSequence a, b, c;
  a.id = 3;
  b.id = 5;
  c.id = 5;
  c.start = 200000;
  c.end = 300000;
  // Two sequences share id 5, so variant 0 means index 1 and variant 1 means index 2.
  s.sequences = {a, b, c};
  MdlTestSound late, early, other, orphan, missing;
  late.sequence = 5, late.variant = 1, late.time = 900, late.path = 1;
  early.sequence = 5, early.variant = 1, early.time = -5, early.path = 2;
  other.sequence = 3, other.time = 7, other.path = 3;
  // This id has no sequence but is kept by the expander, which writes its time as 0 and not as 55.
  orphan.sequence = 0xD3BDF2C9u, orphan.time = 55, orphan.path = 4;
  missing.sequence = 3, missing.variant = 1, missing.path = 5;  // id 3 has one sequence
  // Out of order on purpose: the sound without a sequence comes first and the late one before the
  // early one, so the sort has work to do.
  s.sounds = {orphan, late, early, other, missing};
  s.soundsPresent = true;
  return s;
}

TEST(MdlBloatSkeleton, FixtureExpandsIntoAWalkableChunk) {
  // The capture must exist before the expansion, since the message about the dropped sound is
  // logged during it.
  TestLogCapture log;
  MdlBytes narrow = MdlTestBuildDlSkeleton(FixtureSkeleton(false));
  MdlBytes wide = MdlTestBuildDlSkeleton(FixtureSkeleton(true));
  TArray<uint8_t> out, outWide, cylinders;
  uint32_t flags;
  ASSERT_TRUE(MdlExpandSkeleton(narrow.data(), narrow.size(), u"0x000042", &out, &flags, &cylinders));
  // One 16-byte cylinder, handed out separately from the skeleton chunk for use in the collision
  // file.
  EXPECT_EQ(cylinders.Count(), 16u);
  MdlChunkLayout layout;
  ASSERT_TRUE(MdlWalkSkeleton(out.Data(), out.Count(), &layout)) << layout.result << " " << layout.failedSection;
  // 20- and 21-byte records give the same bytes.
  ASSERT_TRUE(MdlExpandSkeleton(wide.data(), wide.size(), u"0x000042", &outWide, &flags, &cylinders));
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end()), std::vector<uint8_t>(outWide.begin(), outWide.end()));
  // Variant 1 of id 3 (one sequence) is dropped with its message.
  EXPECT_TRUE(log.Contains(u"Model (0x000042): Sound effect missing sequence 3:1"));
  // Five sounds went in and one was dropped, so the patched count must be the number kept.
  EXPECT_EQ(LoadU32(out.Data() + MDL_SKEL_OFS_SOUND_COUNT), 4u);
  // Sorted by (index, time): id 3 -> 0; id 5 variant 1 -> 2 (times -5, 900);
  // the sound of no sequence last.
  const MdlSpan& span = layout.sections[MDL_SKEL_SECTION_SOUNDS];
  const uint8_t* p = out.Data() + span.offset;
  std::vector<uint32_t> indices;
  for (int i = 0; i < 4; ++i) indices.push_back(LoadU32(p + 4 * i));
  EXPECT_EQ(indices, (std::vector<uint32_t>{0, 2, 2, MDL_SOUND_NO_SEQUENCE_INDEX}));
  // Four index words come first, 16 bytes, then the bodies at 18 bytes each.
  const uint8_t* bodies = p + 16;
  EXPECT_EQ(int32_t(LoadU32(bodies + 18 * 1)), -5);
  EXPECT_EQ(int32_t(LoadU32(bodies + 18 * 2)), 900);
  // Path 4 belongs to the sound without a sequence, which shows that the bodies were sorted along
  // with the indices.
  EXPECT_EQ(LoadU32(bodies + 18 * 3 + MDL_SOUND_OFS_PATH), 4u);
}

TEST(MdlBloatSkeleton, ShortAndBrokenSources) {
  TArray<uint8_t> out, cylinders;
  uint32_t flags = 9;
  const uint8_t four[4] = {1, 2, 3, 4};
  EXPECT_TRUE(MdlExpandSkeleton(four, 4, u"m", &out, &flags, &cylinders));
  EXPECT_EQ(out.Count(), 0u);
  EXPECT_EQ(flags, 0u);
  // Too long to count as empty, and with a version word of zero, so it fails instead of giving an
  // empty result.
  MdlBytes header(43, 0);
  EXPECT_FALSE(MdlExpandSkeleton(header.data(), header.size(), u"m", &out, &flags, &cylinders));
  MdlTestDlSkeleton s = FixtureSkeleton(false);
  MdlBytes bytes = MdlTestBuildDlSkeleton(s);
  // The count is in the header, so it can be set to 0 in the finished bytes; the sequence records
  // stay where they were.
  StoreU32(bytes.data() + MDL_SKEL_OFS_SEQUENCE_COUNT, 0);  // no sequence
  out.Clear();
  EXPECT_FALSE(MdlExpandSkeleton(bytes.data(), bytes.size(), u"m", &out, &flags, &cylinders));
  bytes = MdlTestBuildDlSkeleton(s);
  // All sections still expand, and only the check that the source is used up can notice this byte.
  bytes.push_back(0);  // a trailing byte
  out.Clear();
  EXPECT_FALSE(MdlExpandSkeleton(bytes.data(), bytes.size(), u"m", &out, &flags, &cylinders));
  // Another version word: stored as it stands, the loader would refuse it.
  bytes = MdlTestBuildDlSkeleton(s);
  StoreU32(bytes.data(), MDL_VERSION + 1);
  out.Clear();
  EXPECT_FALSE(MdlExpandSkeleton(bytes.data(), bytes.size(), u"m", &out, &flags, &cylinders));
}

TEST(MdlBloatGeometry, CloudByteCountMustMatchItsCounts) {
  MdlTestDlGeometry g;
  g.clouds = {1, 1, 0, true};
  MdlBytes bytes = MdlTestBuildDlGeometry(g);
  TArray<uint8_t> out;
  uint32_t flags = 0;
  // The unchanged bytes must pass first, so that the later failure can only come from the changed
  // byte count.
  ASSERT_TRUE(MdlExpandGeometry(bytes.data(), bytes.size(), &out, &flags));
  // The clouds come last: a 16-byte head {bytes, clouds, emitters, obstacles}
  // and 88 + 80 bytes. One byte more than the counts give.
  const size_t head = bytes.size() - 16 - 168;
  // Guards the offset worked out from the end: if the builder put something behind the clouds,
  // this would fail before the wrong word was overwritten.
  ASSERT_EQ(LoadU32(bytes.data() + head), 168u);
  StoreU32(bytes.data() + head, 169);
  // The extra byte is really there, so the stated size agrees with the data and disagrees only
  // with what the counts give.
  bytes.push_back(0);
  out.Clear();
  EXPECT_FALSE(MdlExpandGeometry(bytes.data(), bytes.size(), &out, &flags));
}

TEST(MdlBloatGeometry, OtherVersionFails) {
  MdlBytes bytes = MdlTestBuildDlGeometry(MdlTestDlGeometry{});
  TArray<uint8_t> out;
  uint32_t flags = 0;
  // A geometry with nothing filled in is valid, so the refusal below is due to the version word
  // alone.
  EXPECT_TRUE(MdlExpandGeometry(bytes.data(), bytes.size(), &out, &flags));
  StoreU32(bytes.data(), MDL_VERSION - 1);
  out.Clear();
  EXPECT_FALSE(MdlExpandGeometry(bytes.data(), bytes.size(), &out, &flags));
}

// The chunk map over chunk files in memory.
struct Mapped {
  bool ok;
  std::vector<uint8_t> expanded, collision;
  HRiff expandedRiff, collisionRiff;
  ~Mapped() {
    HandleClose(expandedRiff);
    HandleClose(collisionRiff);
  }
  std::vector<uint8_t> Chunk(bool inCollision, uint32_t id) {
    unsigned bytes = 0;
    HRiff riff = inCollision ? collisionRiff : expandedRiff;
    const auto* p = static_cast<const uint8_t*>(RiffChunkLock(riff, id, &bytes));
    // For a chunk that isn't there the lock gives null with a size of 0, which makes an empty
    // vector; tests read that as "not written".
    std::vector<uint8_t> out(p, p + bytes);
    if (p) RiffChunkUnlock(riff, id);
    return out;
  }
};

std::unique_ptr<Mapped> MapChunks(const std::vector<std::pair<uint32_t, MdlBytes>>& chunks) {
  MdlBytes image = MdlTestBuildRiff(2, chunks);
  // Opened in place over the image, so the image has to live until the source is closed below;
  // both happen inside this function.
  HRiff source = RiffOpen(RIFF_OPEN_INPLACE, unsigned(image.size()), image.data());
  // Held by a unique_ptr so that the destructor, which closes both handles, runs for one object
  // and not for a copy as well.
  auto m = std::make_unique<Mapped>();
  m->expandedRiff = RiffCreate(2);
  m->collisionRiff = RiffCreate(2);
  m->ok = MdlBloatMapChunks(source, m->expandedRiff, m->collisionRiff, u"0x000042");
  TArray<uint8_t> e, c;
  // The saved bytes are for the checksums; the open handles stay for looking at single chunks.
  RiffSave(m->expandedRiff, &e);
  RiffSave(m->collisionRiff, &c);
  m->expanded.assign(e.begin(), e.end());
  m->collision.assign(c.begin(), c.end());
  HandleClose(source);
  return m;
}

TEST(MdlBloatChunkMap, FixtureModel) {
  MdlTestPlaneSet planes;
  planes.planes = {{0, 0, 1, 0}};
  TestLogCapture log;
  // Geometry, skeleton, textures, version 1 data, shapes and planes in one file, so the pinned
  // checksums cover the order and framing of the targets too.
  auto m = MapChunks({{MDL_CHUNK_DL_GEOMETRY, MdlTestBuildDlGeometry(FixtureGeometry())},
                      {MDL_CHUNK_DL_SKELETON, MdlTestBuildDlSkeleton(FixtureSkeleton(false))},
                      {MDL_CHUNK_DL_TEXTURES, MdlBytes{1, 0, 0, 0, 'a', 0, 0, 0}},
                      {MDL_CHUNK_DL_VERSION1, MdlBytes{1, 0, 0, 0, 7}},
                      {MDL_CHUNK_DL_SHAPES, MdlTestBuildShapes({std::array<uint8_t, 16>{1}})},
                      {MDL_CHUNK_DL_PLANES, MdlTestBuildPlanes({planes})}});
  EXPECT_TRUE(m->ok);
  EXPECT_FALSE(log.Contains(u"Model Decomp failed"));
  std::vector<uint8_t> geometry = m->Chunk(false, MDL_CHUNK_GEOMETRY), skeleton = m->Chunk(false, MDL_CHUNK_SKELETON);
  MdlChunkLayout layout;
  EXPECT_TRUE(MdlWalkGeometry(geometry.data(), geometry.size(), &layout));
  EXPECT_TRUE(MdlWalkSkeleton(skeleton.data(), skeleton.size(), &layout));
  // The textures lose their version word, while the version 1 chunk below keeps it: the two uses
  // of the bool in MdlExpandVersioned.
  EXPECT_EQ(m->Chunk(false, MDL_CHUNK_TEXTURES), (std::vector<uint8_t>{'a', 0, 0, 0}));
  EXPECT_EQ(m->Chunk(false, MDL_CHUNK_VERSION1), (std::vector<uint8_t>{1, 0, 0, 0, 7}));
  // Eight bytes go in front of the single 16-byte cylinder, and the single shape below has the
  // same size.
  EXPECT_EQ(m->Chunk(true, MDL_CHUNK_CYLINDERS).size(), 8u + 16u);
  EXPECT_EQ(m->Chunk(true, MDL_CHUNK_SHAPES).size(), 8u + 16u);
  EXPECT_FALSE(m->Chunk(true, MDL_CHUNK_PLANES).empty());
  // Output bytes are deterministic for one input on one build. After an
  // intended change of the expansion or the reducer, take the new values from
  // these expectations' failure messages and pin them here.
  EXPECT_EQ(Crc32(0, m->expanded.data(), m->expanded.size()), 0x3ff6368cu) << std::hex << Crc32(0, m->expanded.data(), m->expanded.size());
  EXPECT_EQ(Crc32(0, m->collision.data(), m->collision.size()), 0xab48f8ecu) << std::hex << Crc32(0, m->collision.data(), m->collision.size());
}

// Two expansions at once (the file client's thread and the interactive one)
// give the same bytes as one alone: the reducer keeps no shared state.
TEST(MdlBloatChunkMap, TwoThreadsGiveThePinnedResults) {
  // Each run builds its own source and targets, so the threads share nothing except what the
  // expansion itself might keep.
  auto run = [] {
    auto m = MapChunks({{MDL_CHUNK_DL_GEOMETRY, MdlTestBuildDlGeometry(FixtureGeometry())},
                        {MDL_CHUNK_DL_SKELETON, MdlTestBuildDlSkeleton(FixtureSkeleton(false))}});
    return Crc32(0, m->expanded.data(), m->expanded.size());
  };
  // Taken before the threads start, as the value both must reach. The results are read after the
  // joins, which make the threads' writes visible.
  const uint32_t alone = run();
  uint32_t a = 0, b = 0;
  std::thread first([&] { a = run(); });
  std::thread second([&] { b = run(); });
  first.join();
  second.join();
  EXPECT_EQ(a, alone);
  EXPECT_EQ(b, alone);
}

TEST(MdlBloatChunkMap, ReportsAndEmptyTargets) {
  {
    auto m = MapChunks({});  // no geometry, no skeleton: class flags still written
    EXPECT_TRUE(m->ok);
    // Three words: 1, then zero for both class flags, since neither geometry nor skeleton was
    // there to supply them.
    EXPECT_EQ(m->Chunk(true, MDL_CHUNK_CLASS_FLAGS), (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  }
  {
    TestLogCapture log;
    // Three bytes of geometry and seven of shapes both count as empty. That is a success without a
    // target chunk and without a report, in contrast to the broken chunks below.
    auto m = MapChunks({{MDL_CHUNK_DL_GEOMETRY, MdlBytes{1, 2, 3}},
                        {MDL_CHUNK_DL_SHAPES, MdlBytes{1, 0, 0, 0, 0, 0, 0}}});
    EXPECT_TRUE(m->ok);
    EXPECT_TRUE(m->Chunk(false, MDL_CHUNK_GEOMETRY).empty());
    EXPECT_FALSE(log.Contains(u"Model Decomp failed"));
  }
  struct Case {
    uint32_t chunk;
    MdlBytes bytes;
    bool collision;
    uint32_t target;
  };
  MdlTestDlGeometry broken;
  broken.geosets = {GridGeoset(2, 1)};
  // GridGeoset(2, 1) has 9 + 3 = 12 vertices, so index 200 is past the end.
  broken.geosets[0].indices[0] = 200;
  std::vector<Case> cases = {
      {MDL_CHUNK_DL_SHAPES, MdlBytes{1, 0, 0, 0, 0, 0, 0, 0}, true, MDL_CHUNK_SHAPES},
      {MDL_CHUNK_DL_PLANES, MdlBytes{1, 0, 0, 0, 0, 0, 0, 0}, true, MDL_CHUNK_PLANES},
      {MDL_CHUNK_DL_TEXTURES, MdlBytes{2, 0, 0, 0}, false, MDL_CHUNK_TEXTURES},
      {MDL_CHUNK_DL_GEOMETRY, MdlTestBuildDlGeometry(broken), false, MDL_CHUNK_GEOMETRY},
  };
  // Each broken chunk is mapped alone, so the report and the missing target must belong to it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chunk);
    TestLogCapture log;
    auto m = MapChunks({{c.chunk, c.bytes}});
    EXPECT_FALSE(m->ok);
    EXPECT_TRUE(m->Chunk(c.collision, c.target).empty());
    const std::string id = std::to_string(c.chunk);
    // The digits are plain ASCII, so widening them one by one gives the text as it appears in the
    // log.
    std::u16string expected = u"Model Decomp failed on '0x000042' chunk " + std::u16string(id.begin(), id.end());
    EXPECT_TRUE(log.Contains(expected));
    EXPECT_TRUE(log.Contains(u"checksum "));
  }
}

TEST(MdlBloatDriver, NotAModelIsLeftAlone) {
  MdlBytes image = MdlTestBuildRiff(3, {{MDL_CHUNK_DL_GEOMETRY, MdlBytes{1, 2, 3, 4, 5}}});
  // A chunk file of type 3 is no error: the driver answers true. This test has no archive set up,
  // so it also shows that none is needed to decide that.
  EXPECT_TRUE(MdlBloat(0x4242, image.data(), unsigned(image.size()), nullptr));
  MdlBloatState* state = nullptr;
  EXPECT_TRUE(MdlBloat(0x4242, image.data(), unsigned(image.size()), &state));
  EXPECT_EQ(state, nullptr);
}

// The driver over a temporary archive, the process's default one.
class MdlBloatArchive : public ::testing::Test {
 protected:
  void SetUp() override {
    unsigned error = 99;
    m_archive = FileArchiveOpen(TestWidePath(TestMakeDir("mdlbloat") + "/content.dat").c_str(),
                                FILE_OPEN_WRITE, &error);
    ASSERT_NE(m_archive, nullptr);
    FileArchiveSetDefault(m_archive);
  }
  void TearDown() override {
    // The default is cleared before the archive is closed, so that it can't go on naming a closed
    // handle.
    FileArchiveSetDefault(nullptr);
    HandleCloseSafe(m_archive);
  }
  // Copies a stream out of the default archive. A missing stream, one that can't be opened and an
  // empty one all give an empty vector, so tests that need to tell them apart ask
  // FileArchiveHasFile.
  static std::vector<uint8_t> Stream(uint32_t id, uint8_t stream) {
    std::vector<uint8_t> out;
    if (!FileArchiveHasFile(nullptr, id, stream)) return out;
    HFile file = FileOpenArchiveId(nullptr, id, stream, FILE_OPEN_READ, nullptr);
    if (!file) return out;
    unsigned bytes = 0;
    const auto* p = static_cast<const uint8_t*>(FileLock(file, &bytes));
    if (p) {
      out.assign(p, p + bytes);
      FileUnlock(file, p);
    }
    HandleClose(file);
    return out;
  }
  HArchive m_archive = nullptr;
};

TEST_F(MdlBloatArchive, DownloadOfTypeFiveTakesTwoCalls) {
  MdlBytes picture = {'p', 'i', 'c'}, second = {'i', 'm', 'g'};
  MdlBytes image = MdlTestBuildRiff(5, {{MDL_CHUNK_DL_GEOMETRY, MdlTestBuildDlGeometry(FixtureGeometry())},
                                        {MDL_CHUNK_DL_SKELETON, MdlTestBuildDlSkeleton(FixtureSkeleton(false))},
                                        {MDL_CHUNK_PICTURE, picture},
                                        {MDL_CHUNK_PICTURE2, second}});
  MdlBloatState* state = nullptr;
  // The first call writes the expanded and collision streams and hands back a state, which means a
  // second call is due; the pictures aren't there yet.
  ASSERT_TRUE(MdlBloat(0x101, image.data(), unsigned(image.size()), &state));
  EXPECT_NE(state, nullptr);
  std::vector<uint8_t> expanded = Stream(0x101, MDL_STREAM_EXPANDED);
  EXPECT_FALSE(expanded.empty());
  EXPECT_FALSE(Stream(0x101, MDL_STREAM_COLLISION).empty());
  EXPECT_TRUE(Stream(0x101, MDL_STREAM_PICTURE).empty());
  // The same image and the same state go in again. This call writes both pictures and sets the
  // state to null, which marks the end.
  ASSERT_TRUE(MdlBloat(0x101, image.data(), unsigned(image.size()), &state));
  EXPECT_EQ(state, nullptr);
  EXPECT_EQ(Stream(0x101, MDL_STREAM_PICTURE), picture);
  EXPECT_EQ(Stream(0x101, MDL_STREAM_PICTURE2), second);
  // The expanded stream is a chunk file of the source's type with walkable chunks.
  HRiff riff = RiffOpen(0, unsigned(expanded.size()), expanded.data());
  ASSERT_NE(riff, nullptr);
  // The expanded file carries the type of its source, here 5.
  EXPECT_EQ(RiffGetFileType(riff), 5u);
  unsigned bytes = 0;
  const void* geometry = RiffChunkLock(riff, MDL_CHUNK_GEOMETRY, &bytes);
  MdlChunkLayout layout;
  EXPECT_TRUE(geometry && MdlWalkGeometry(geometry, bytes, &layout));
  if (geometry) RiffChunkUnlock(riff, MDL_CHUNK_GEOMETRY);
  HandleClose(riff);
}

TEST_F(MdlBloatArchive, OtherChunkFileTypeWritesNothing) {
  MdlBytes image = MdlTestBuildRiff(3, {{MDL_CHUNK_DL_GEOMETRY, MdlTestBuildDlGeometry(FixtureGeometry())},
                                        {MDL_CHUNK_PICTURE, MdlBytes{1}}});
  MdlBloatState* state = nullptr;
  // Called both with and without a state, so neither way in may write a stream; the state must
  // stay null as there is no second step.
  EXPECT_TRUE(MdlBloat(0x105, image.data(), unsigned(image.size()), &state));
  EXPECT_EQ(state, nullptr);
  EXPECT_TRUE(MdlBloat(0x105, image.data(), unsigned(image.size()), nullptr));
  for (uint8_t stream : {MDL_STREAM_EXPANDED, MDL_STREAM_COLLISION, MDL_STREAM_PICTURE, MDL_STREAM_PICTURE2})
    EXPECT_FALSE(FileArchiveHasFile(nullptr, 0x105, stream)) << int(stream);
}

TEST_F(MdlBloatArchive, TypeTwoWithStateFinishesInOneCall) {
  MdlBytes image = MdlTestBuildRiff(2, {{MDL_CHUNK_DL_GEOMETRY, MdlTestBuildDlGeometry(FixtureGeometry())},
                                        {MDL_CHUNK_PICTURE, MdlBytes{1}}});
  MdlBloatState* state = nullptr;
  ASSERT_TRUE(MdlBloat(0x102, image.data(), unsigned(image.size()), &state));
  // A null state after the first call means there is nothing left to do, even though the caller
  // offered a second step.
  EXPECT_EQ(state, nullptr);
  EXPECT_FALSE(Stream(0x102, MDL_STREAM_EXPANDED).empty());
  EXPECT_TRUE(Stream(0x102, MDL_STREAM_PICTURE).empty());  // pictures only for type 5
  // A failed chunk still writes the others and reports false.
  MdlBytes bad = MdlTestBuildRiff(2, {{MDL_CHUNK_DL_SHAPES, MdlBytes{1, 0, 0, 0, 0, 0, 0, 0}},
                                      {MDL_CHUNK_DL_TEXTURES, MdlBytes{1, 0, 0, 0, 9}}});
  // The shapes fail, since eight bytes with a first word of 1 are refused, but the textures are
  // good and their stream must still be written.
  EXPECT_FALSE(MdlBloat(0x103, bad.data(), unsigned(bad.size()), nullptr));
  EXPECT_FALSE(Stream(0x103, MDL_STREAM_EXPANDED).empty());
}

TEST_F(MdlBloatArchive, UiImpostorWithoutStreamZero) {
  TestLogCapture log;
  // Nothing was stored under this id, so the lock fails; the message prints the id in hex.
  EXPECT_FALSE(IMdlDecompUnpackUiImpostor(0x104));
  EXPECT_TRUE(log.Contains(u"IMdlDecompUnpackUiImpostor: unable to lock file 104"));
}

// --- lineage in an archive model: names are encoded file ids, read from the
// archive (stream 2 for the expanded form, stream 0 for the list).

std::u16string IdName(uint32_t id) {
  // The name a lineage list uses for an archive file. The tests use it to build the list and also
  // to state which names should remain.
  wchar path[FILE_ID_MAX_PATH];
  FileIdToPath(id, path);
  return path;
}

void PutStream(uint32_t id, uint8_t stream, const MdlBytes& bytes) {
  HFile file = FileOpenArchiveId(nullptr, id, stream, FILE_OPEN_WRITE, nullptr);
  // ASSERT leaves only this helper and not the test that called it; the test then goes on without
  // the stream.
  ASSERT_NE(file, nullptr);
  FileWrite(file, bytes.data(), unsigned(bytes.size()));
  HandleClose(file);
}

// A lineage model as a download leaves it: stream 0 and its expansion.
void PutLineageModel(uint32_t id, const std::vector<uint32_t>& sequenceIds) {
  MdlTestDlSkeleton s;
  // Two bones, the same number as the fixture has, so that this file is accepted as a fitting
  // lineage.
  s.bones.resize(2);  // as the fixture skeleton, same (zero) signatures
  s.sequences.clear();
  for (uint32_t sequenceId : sequenceIds) {
    MdlTestSequence q;
    q.id = sequenceId;
    s.sequences.push_back(q);
  }
  MdlBytes image = MdlTestBuildRiff(2, {{MDL_CHUNK_DL_SKELETON, MdlTestBuildDlSkeleton(s)},
                                        {MDL_CHUNK_DL_LINEAGE, MdlTestBuildDlStringChunk({})}});
  PutStream(id, MDL_STREAM_DOWNLOADED, image);
  // Expanding it here writes stream 2, which is what a later model reads when it names this id.
  ASSERT_TRUE(MdlBloat(id, image.data(), unsigned(image.size()), nullptr));
}

std::vector<uint8_t> ChunkOfImage(const std::vector<uint8_t>& image, uint32_t chunkId) {
  std::vector<uint8_t> out;
  HRiff riff = RiffOpen(0, unsigned(image.size()), image.data());
  EXPECT_NE(riff, nullptr);
  if (!riff) return out;
  unsigned bytes = 0;
  // Locked memory ends with the unlock, so the bytes are copied out first. A missing chunk gives
  // an empty vector.
  if (const auto* p = static_cast<const uint8_t*>(RiffChunkLock(riff, chunkId, &bytes))) {
    out.assign(p, p + bytes);
    RiffChunkUnlock(riff, chunkId);
  }
  HandleClose(riff);
  return out;
}

MdlBytes NamesChunk(const std::vector<std::u16string>& names) {
  // The expected chunk: a count word, then each name in little-endian 16-bit units with a zero
  // unit behind it. One name "ab" gives 4 + 4 + 2 = 10 bytes. Only the low byte of the count is
  // filled, so this serves up to 255 names.
  MdlBytes out = {uint8_t(names.size()), 0, 0, 0};
  for (const std::u16string& name : names) {
    for (char16_t c : name) out.insert(out.end(), {uint8_t(c), uint8_t(c >> 8)});
    out.insert(out.end(), {0, 0});
  }
  return out;
}

TEST_F(MdlBloatArchive, FileIdLineageReadsStreamTwoAndOtherNamesAreRefused) {
  PutLineageModel(0x301, {8});
  TestLogCapture log;
  MdlBytes image = MdlTestBuildRiff(
      2, {{MDL_CHUNK_DL_SKELETON, MdlTestBuildDlSkeleton(FixtureSkeleton(false))},
          {MDL_CHUNK_DL_LINEAGE,
           MdlTestBuildDlStringChunk({IdName(0x301), u"plain.mdl", u"/abs/x.mdl", u"C:\\x.mdl", u"..\\x.mdl"})}});
  // Refused names don't fail the expansion; they are logged and left out of the list that is
  // written.
  ASSERT_TRUE(MdlBloat(0x302, image.data(), unsigned(image.size()), nullptr));
  const std::vector<uint8_t> expanded = Stream(0x302, MDL_STREAM_EXPANDED);
  EXPECT_EQ(ChunkOfImage(expanded, MDL_CHUNK_LINEAGE), NamesChunk({IdName(0x301)}));
  // The lineage file's sequence 8 behind the model's own 3 and 5: its
  // expanded form (stream 2) was read, stream 0 holds no chunk 4001.
  const std::vector<uint8_t> skeleton = ChunkOfImage(expanded, MDL_CHUNK_SKELETON);
  MdlSkeletonEntry entry;
  ASSERT_TRUE(PartialSkeleton(skeleton.data(), skeleton.size(), &entry));
  // Three sequences of the model's own plus one from the lineage file.
  ASSERT_EQ(entry.sequenceCount, 4u);
  const uint8_t* last = entry.sequences + 3 * MDL_SEQUENCE_BYTES;
  // The expander writes 0 here for the model's own sequences; 1 shows that the record came from
  // the lineage file.
  EXPECT_EQ(last[MDL_SEQ_OFS_LINEAGE], 1);
  EXPECT_EQ(LoadU32(last + MDL_SEQ_OFS_ID), 8u);
  // A plain name, an absolute path, a drive path and a parent path: each must be refused with a
  // message of its own.
  for (const char16_t* name : {u"plain.mdl", u"/abs/x.mdl", u"C:\\x.mdl", u"..\\x.mdl"})
    EXPECT_TRUE(log.Contains(std::u16string(u"failed to combine skeleton ") + name)) << "no rejection";
  EXPECT_FALSE(log.Contains(u"Model Decomp failed"));
}

// The fixture model with every chunk and a lineage file, through the driver
// and the archive: walkable chunks and pinned streams.
TEST_F(MdlBloatArchive, FixtureWithLineageGivesThePinnedStreams) {
  // Id 3 is also in the fixture and id 8 is not, so the merge has both a clash and an addition to
  // deal with.
  PutLineageModel(0x301, {8, 3});
  MdlTestPlaneSet planes;
  planes.planes = {{0, 0, 1, 0}};
  MdlBytes image = MdlTestBuildRiff(
      2, {{MDL_CHUNK_DL_GEOMETRY, MdlTestBuildDlGeometry(FixtureGeometry())},
          {MDL_CHUNK_DL_SKELETON, MdlTestBuildDlSkeleton(FixtureSkeleton(true))},
          {MDL_CHUNK_DL_TEXTURES, MdlBytes{1, 0, 0, 0, 'a', 0, 0, 0}},
          {MDL_CHUNK_DL_VERSION1, MdlBytes{1, 0, 0, 0, 7}},
          {MDL_CHUNK_DL_SHAPES, MdlTestBuildShapes({std::array<uint8_t, 16>{1}})},
          {MDL_CHUNK_DL_PLANES, MdlTestBuildPlanes({planes})},
          {MDL_CHUNK_DL_LINEAGE, MdlTestBuildDlStringChunk({IdName(0x301)})}});
  TestLogCapture log;
  ASSERT_TRUE(MdlBloat(0x303, image.data(), unsigned(image.size()), nullptr));
  EXPECT_FALSE(log.Contains(u"Model Decomp failed"));
  const std::vector<uint8_t> expanded = Stream(0x303, MDL_STREAM_EXPANDED);
  const std::vector<uint8_t> collision = Stream(0x303, MDL_STREAM_COLLISION);
  std::vector<uint8_t> geometry = ChunkOfImage(expanded, MDL_CHUNK_GEOMETRY);
  std::vector<uint8_t> skeleton = ChunkOfImage(expanded, MDL_CHUNK_SKELETON);
  MdlChunkLayout layout;
  EXPECT_TRUE(MdlWalkGeometry(geometry.data(), geometry.size(), &layout));
  EXPECT_TRUE(MdlWalkSkeleton(skeleton.data(), skeleton.size(), &layout));
  EXPECT_EQ(ChunkOfImage(expanded, MDL_CHUNK_LINEAGE), NamesChunk({IdName(0x301)}));
  // id 3 stays the model's; the lineage file adds 8.
  EXPECT_EQ(LoadU32(skeleton.data() + MDL_SKEL_OFS_SEQUENCE_COUNT), 4u);
  // Output bytes are deterministic for one input on one build. After an
  // intended change of the expansion, the reducer or the lineage merge, take
  // the new values from these expectations' failure messages and pin them here.
  EXPECT_EQ(Crc32(0, expanded.data(), expanded.size()), 0x54c0c847u) << std::hex << Crc32(0, expanded.data(), expanded.size());
  // The same value as in the chunk map test: the lineage and the wide sound records change the
  // expanded stream and leave the collision stream as it was.
  EXPECT_EQ(Crc32(0, collision.data(), collision.size()), 0xab48f8ecu) << std::hex << Crc32(0, collision.data(), collision.size());
}

// --- a download (the file client's timer thread, two calls for type 5) and an
// on-demand expansion (the loader, one call with the stream 0 it had locked)
// of one id at once: stream 2 ends up expanded from the newest stream 0,
// whichever starts first. The turn hook holds the first expansion in its turn
// until the second one waits for it.

struct TurnHold {
  std::atomic<uint32_t> fileId{0};
  std::atomic<bool> entered{false};
  std::atomic<bool> sawWaiter{false};
};
TurnHold g_hold;

void HoldFirstTurn(uint32_t fileId) {
  // The exchange lets just one turn through to the wait; the second expansion of the same id finds
  // the flag set and returns at once. Other ids are ignored.
  if (fileId != g_hold.fileId.load() || g_hold.entered.exchange(true)) return;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (MdlBloatTurnWaiters(fileId) == 0 && std::chrono::steady_clock::now() < end) std::this_thread::yield();
  // Asked again after the loop, because the loop also ends after 20 seconds without a waiter; the
  // test then fails instead of hanging.
  g_hold.sawWaiter = MdlBloatTurnWaiters(fileId) != 0;
}

bool WaitUntil(const std::atomic<bool>& flag) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!flag.load() && std::chrono::steady_clock::now() < end) std::this_thread::yield();
  return flag.load();
}

TEST_F(MdlBloatArchive, DownloadAndOnDemandExpansionLeaveTheNewestStreams) {
  MdlTestDlGeometry oldGeometry;
  oldGeometry.geosets = {GridGeoset(3, 1)};
  const MdlBytes oldImage = MdlTestBuildRiff(2, {{MDL_CHUNK_DL_GEOMETRY, MdlTestBuildDlGeometry(oldGeometry)}});
  const MdlBytes newImage = MdlTestBuildRiff(5, {{MDL_CHUNK_DL_GEOMETRY, MdlTestBuildDlGeometry(FixtureGeometry())},
                                                 {MDL_CHUNK_DL_SKELETON, MdlTestBuildDlSkeleton(FixtureSkeleton(false))},
                                                 {MDL_CHUNK_PICTURE, MdlBytes{'p'}}});
  // What each stream 0 expands to alone.
  ASSERT_TRUE(MdlBloat(0x3F0, oldImage.data(), unsigned(oldImage.size()), nullptr));
  ASSERT_TRUE(MdlBloat(0x3F1, newImage.data(), unsigned(newImage.size()), nullptr));
  const std::vector<uint8_t> fromOld = Stream(0x3F0, MDL_STREAM_EXPANDED), fromNew = Stream(0x3F1, MDL_STREAM_EXPANDED);
  ASSERT_NE(fromOld, fromNew);

  // The file client's side: two calls with the new image, with the state open after the first and
  // null after the second.
  auto download = [&](uint32_t id) {
    MdlBloatState* state = nullptr;
    EXPECT_TRUE(MdlBloat(id, newImage.data(), unsigned(newImage.size()), &state));
    EXPECT_NE(state, nullptr);
    EXPECT_TRUE(MdlBloat(id, newImage.data(), unsigned(newImage.size()), &state));
    EXPECT_EQ(state, nullptr);
  };
  // The loader's side: one call with the old image, as if it had locked stream 0 before the
  // download replaced it.
  auto onDemand = [&](uint32_t id) {
    EXPECT_TRUE(MdlBloat(id, oldImage.data(), unsigned(oldImage.size()), nullptr));
  };
  struct Case {
    const char* name;
    uint32_t fileId;
    bool downloadFirst;
  } cases[] = {{"on-demand first", 0x310, false}, {"download first", 0x311, true}};
  MdlBloatSetTurnHook(HoldFirstTurn);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The flags are reset while no expansion thread is running, so the hook can't see a mix of the
    // old case and the new one.
    g_hold.fileId = c.fileId;
    g_hold.entered = false;
    g_hold.sawWaiter = false;
    std::thread first([&] { c.downloadFirst ? download(c.fileId) : onDemand(c.fileId); });
    // The second thread starts only after the first is inside its turn, which fixes the order that
    // the case name states.
    ASSERT_TRUE(WaitUntil(g_hold.entered));
    std::thread second([&] { c.downloadFirst ? onDemand(c.fileId) : download(c.fileId); });
    first.join();
    second.join();
    // Shows that the two really overlapped. Without it the test would also pass if they had merely
    // run one after the other.
    EXPECT_TRUE(g_hold.sawWaiter);
    // The new image wins in both orders: a waiting download expands after the old image, and a
    // waiting on-demand call must not write the old one over the download.
    EXPECT_EQ(Stream(c.fileId, MDL_STREAM_EXPANDED), fromNew);
    EXPECT_EQ(Stream(c.fileId, MDL_STREAM_PICTURE), (std::vector<uint8_t>{'p'}));
  }
  // Removed so that later expansions in this process run without the hook.
  MdlBloatSetTurnHook(nullptr);
}

// Waits (bounded) until a thread is blocked in the turn table for fileId.
bool WaitForWaiter(uint32_t fileId) {
  // Bounded by a number of yields and not by time, so a missing waiter ends in a failed assertion
  // and not a hang.
  for (int i = 0; i < 1000000; ++i) {
    if (MdlBloatTurnWaiters(fileId) == 1) return true;
    std::this_thread::yield();
  }
  return false;
}

TEST(MdlBloatTurn, OnDemandThatWaitedExpandsNothing) {
  ASSERT_TRUE(MdlBloatTurnBegin(501, true));  // a download holds the turn
  // Starts as the opposite of the expected answer, so the check below fails if the thread doesn't
  // set it.
  bool expand = true;
  std::thread loader([&] { expand = MdlBloatTurnBegin(501, false); });
  ASSERT_TRUE(WaitForWaiter(501));
  // Another id is not held up.
  EXPECT_TRUE(MdlBloatTurnBegin(502, false));
  MdlBloatTurnEnd(502);
  MdlBloatTurnEnd(501);
  loader.join();
  // The answer false means that the finished download has already done the work. The loader holds
  // no turn then and must not end one, which is why 501 can be taken again below without another
  // end.
  EXPECT_FALSE(expand);
  // The turn is free again.
  EXPECT_TRUE(MdlBloatTurnBegin(501, false));
  MdlBloatTurnEnd(501);
}

TEST(MdlBloatTurn, DownloadAlwaysExpandsInItsTurn) {
  ASSERT_TRUE(MdlBloatTurnBegin(503, false));  // an on-demand expansion runs
  bool expand = false;
  std::thread download([&] {
    // Unlike the on-demand call, a download gets true even after waiting, since its data is newer
    // than what was just expanded. It then holds the turn and has to end it.
    expand = MdlBloatTurnBegin(503, true);
    if (expand) MdlBloatTurnEnd(503);
  });
  ASSERT_TRUE(WaitForWaiter(503));
  MdlBloatTurnEnd(503);
  download.join();
  EXPECT_TRUE(expand);
}

// Writes fuzz seeds for mdl_expand_fuzz into $KRZ_SEED_DIR. Run by hand:
// model_test --gtest_also_run_disabled_tests --gtest_filter=MdlExpandFuzzSeeds.*
TEST(MdlExpandFuzzSeeds, DISABLED_Write) {
  const char* dir = std::getenv("KRZ_SEED_DIR");
  ASSERT_NE(dir, nullptr);
  // A seed is one step byte, which tells the fuzz target what to run, followed by the chunk
  // itself.
  auto write = [dir](const char* name, uint8_t step, const MdlBytes& chunk) {
    MdlBytes bytes = {step};
    bytes.insert(bytes.end(), chunk.begin(), chunk.end());
    FILE* file = std::fopen((std::string(dir) + "/" + name).c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  };
  MdlTestDlGeometry small;
  small.reduction2 = 0.3f;
  small.reduction4 = 3.0f;
  small.geosets = {GridGeoset(3, 1)};
  write("geometry_small", 0, MdlTestBuildDlGeometry(small));
  MdlTestDlGeometry fixture = FixtureGeometry();
  // The fixture's two grids give way to one of 2 × 2 cells, which keeps the seed small while the
  // cloth, lightning, clouds, lights and collision stay in.
  fixture.geosets = {GridGeoset(2, 1)};
  write("geometry_fixture", 0, MdlTestBuildDlGeometry(fixture));
  write("versioned", 5, MdlBytes{1, 0, 0, 0, 9, 9});
  write("shapes", 2, MdlTestBuildShapes({std::array<uint8_t, 16>{1}}));
  MdlTestPlaneSet set;
  set.planes = {{0, 0, 1, 0}};
  write("planes", 3, MdlTestBuildPlanes({set}));
  write("skeleton", 4, MdlTestBuildDlSkeleton(FixtureSkeleton(false)));
  // Both sound record widths get a seed, as they take different paths when the records are read.
  write("skeleton_wide", 4, MdlTestBuildDlSkeleton(FixtureSkeleton(true)));
  write("stream0", 5, MdlTestBuildRiff(2, {{MDL_CHUNK_DL_GEOMETRY, MdlTestBuildDlGeometry(small)},
                                           {MDL_CHUNK_DL_SKELETON, MdlTestBuildDlSkeleton(FixtureSkeleton(false))},
                                           {MDL_CHUNK_DL_SHAPES, MdlTestBuildShapes({std::array<uint8_t, 16>{1}})},
                                           {MDL_CHUNK_DL_TEXTURES, MdlBytes{1, 0, 0, 0, 'a', 0}}}));
}

}  // namespace
