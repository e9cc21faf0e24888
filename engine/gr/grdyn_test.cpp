// Dynamic geometry: the base's groups and bound, dynaset locks and arrays, and
// the driver's callback slots 10 to 13.
#include "engine/gr/grdyn.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/gr/grcallback.h"
#include "engine/gr/grdevice_testutil.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/grtransform_internal.h"
#include "engine/gr/grtransform_test_seams.h"
#include "testing/logcapture.h"
#include "testing/testdir.h"

namespace {

// Counts the valid ids from 1 to 4095; higher ids go unnoticed. The fixture compares two such
// counts, so objects that were alive before a test do not disturb the result.
unsigned LiveDynamicIds() {
  unsigned n = 0;
  for (uint32_t id = 1; id < 4096; ++id) n += GrIdMgr(DDI_ID_DYNASET).IsValid(id);
  return n;
}

// Adds a leak check for dynamic geometry to the device fixture. Handles from Make are closed by
// the fixture, while a test that calls GrDynasetCreate or new directly must release the object
// itself before it ends.
class GrDynTest : public GrDeviceFixture {
 protected:
  void SetUp() override {
    GrDeviceFixture::SetUp();
    GrTransformResetForTest();
    // The baseline is taken after the resets and before the test body makes anything.
    m_liveIds = LiveDynamicIds();
  }
  void TearDown() override {
    // The handles must be closed before the ids are counted, or the test's own dynasets would look
    // like leaks.
    for (HGrDynaset h : m_handles) HandleClose(h);
    // Every object the test made is gone with its id.
    EXPECT_EQ(LiveDynamicIds(), m_liveIds);
    GrTransformResetForTest();
    GrDeviceFixture::TearDown();
  }
  // The fixture owns the returned handle, so a test must not close it as well.
  HGrDynaset Make(uint32_t fvf, uint32_t transformIndex = 0) {
    HGrDynaset h = GrDynasetCreate(fvf, transformIndex);
    m_handles.push_back(h);
    return h;
  }
  std::vector<HGrDynaset> m_handles;
  unsigned m_liveIds = 0;
};

// Geometry of its own kind, recording what slot 13 hands to its fill.
class CRecordingGeometry final : public CGrDynamicGeometry {
 public:
  // The index has no bearing on the checks; the base merely needs one group with one transform.
  CRecordingGeometry() : CGrDynamicGeometry(3u) {}
  uint32_t GetVertexFormat() const override { return 0x109; }
  // Writes no vertices or indices, so a test may pass null buffers. It reports 1 in *transformed,
  // the opposite of a dynaset's answer, which shows that the value comes from the override.
  void OutputVertices(uint32_t vertexCount, void*, uint32_t vertexFvf, uint32_t indexCount,
                      uint16_t*, const GrMatrix* groupTransforms, const GrMatrix& view,
                      uint32_t* transformed, uint32_t renderFlags) override {
    seenCounts[0] = vertexCount;
    seenCounts[1] = indexCount;
    seenFvf = vertexFvf;
    // Kept as a pointer because the test checks that the very same array is handed on.
    seenTransforms = groupTransforms;
    // Copied by value so that the matrix can be compared after the call has returned.
    seenView = view;
    seenFlags = renderFlags;
    *transformed = 1;
  }
  // A count with no storage behind it, which is enough because the override copies nothing.
  uint32_t GetVertexCount() const override { return 12; }

  uint32_t seenCounts[2] = {};
  uint32_t seenFvf = 0;
  const GrMatrix* seenTransforms = nullptr;
  GrMatrix seenView = {};
  uint32_t seenFlags = 0;
};

// Runs a statement that ends the process with a log reader alive, so the crash
// report's "Error Logs" section holds what it logged on the way.
template <class F>
void Logged(F statement) {
  TestLogCapture log;
  statement();
}

// Geometry built with the groups constructor, with nothing to draw.
struct CPlainGeometry final : CGrDynamicGeometry {
  using CGrDynamicGeometry::CGrDynamicGeometry;
  uint32_t GetVertexFormat() const override { return 1; }
  void OutputVertices(uint32_t, void*, uint32_t, uint32_t, uint16_t*, const GrMatrix*,
                      const GrMatrix&, uint32_t*, uint32_t) override {}
  uint32_t GetVertexCount() const override { return 0; }
};

// Compares bytes, so 0 and -0 count as different. That suits these tests, where both bounds come
// from the same CGrBound functions with the same input.
bool SameBound(const CGrBound& a, const CGrBound& b) { return memcmp(&a, &b, sizeof a) == 0; }

// Each texture set adds 8 bytes to the components: 0xFF01 is 12 for the position and 8 sets of 8,
// 76 in all. In 0x401 only the third set is present, yet three are counted, giving 12 + 24 = 36.
TEST(GrDynasetVertexSize, CountsComponentsAndTextureSetsUpToTheHighest) {
  struct Case {
    uint32_t fvf;
    uint32_t size;
  } cases[] = {
      {0x1, 12},    {0x3, 16},      {0x7, 28},    {0x9, 16},     {0x109, 24},
      {0x141, 32},  {0x7F, 68},     {0xF37, 84},  {0xFF01, 76},  {0x80, 0},
      // Gaps count up to the highest set: the dynaset rule, not the format's.
      {0x401, 36},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GrDynasetVertexSize(c.fvf), c.size) << std::hex << c.fvf;
    // The format's own rule is compared only for contiguous sets, since the two rules part where
    // there is a gap.
    if (GrFvfTexCoordsContiguous(c.fvf)) {
      EXPECT_EQ(GrDynasetVertexSize(c.fvf), GrFvfGetVertexSize(c.fvf));
    }
  }
}

TEST_F(GrDynTest, CreationMakesOneGroupOfTheGivenTransform) {
  HGrDynaset h = Make(0x105, 6);
  CGrDynaset* d = GrDynasetFromHandle(h);
  EXPECT_EQ(d->GetType(), DDI_ID_DYNASET);
  EXPECT_EQ(d->GetGroupCount(), 1u);
  // Index 6 needs the world slots 0 to 6.
  EXPECT_EQ(d->GetTransformCount(), 7u);
  const uint32_t *counts, *indices;
  d->GetGroupTransforms(&counts, &indices);
  EXPECT_EQ(counts[0], 1u);
  EXPECT_EQ(indices[0], 6u);
  EXPECT_TRUE(d->GetBound().IsEmpty());
  EXPECT_EQ(d->GetVertexSize(), 32u);
  EXPECT_EQ(d->GetVertexCount(), 0u);
  EXPECT_EQ(d->GetIndexCount(), 0u);
  // Both lookups must lead to the same object, one typed as the dynaset and the other as its base.
  EXPECT_EQ(GrDynamicGeometryFromHandle(h), d);
}

// The rows cover zero groups raised to one, null arrays replaced by defaults, full arrays copied
// as given, and a short index list padded with zeros. The wanted transform count is the largest
// index plus one, so {5, 1, 0} gives 6.
TEST_F(GrDynTest, GroupsConstructorCopiesOrDefaultsItsArrays) {
  struct Case {
    uint32_t groupCount;
    std::vector<uint32_t> transformCounts;  // empty: null
    uint32_t indexCount;
    std::vector<uint32_t> indices;  // empty: null
    uint32_t wantGroups;
    std::vector<uint32_t> wantCounts;
    std::vector<uint32_t> wantIndices;
    uint32_t wantTransformCount;
  } cases[] = {
      {0, {}, 0, {}, 1, {1}, {0}, 1},
      {3, {}, 0, {}, 3, {1, 1, 1}, {0, 0, 0}, 1},
      {2, {2, 1}, 3, {4, 9, 2}, 2, {2, 1}, {4, 9, 2}, 10},
      // Fewer indices than groups: the rest are 0.
      {3, {1, 1, 1}, 2, {5, 1}, 3, {1, 1, 1}, {5, 1, 0}, 6},
  };
  for (const Case& c : cases) {
    // Lives on the stack with no handle. Its id must be gone when it leaves scope, or the count in
    // TearDown fails.
    CPlainGeometry plain(c.groupCount,
                         c.transformCounts.empty() ? nullptr : c.transformCounts.data(),
                         c.indexCount, c.indices.empty() ? nullptr : c.indices.data());
    EXPECT_EQ(plain.GetGroupCount(), c.wantGroups);
    EXPECT_EQ(plain.GetTransformCount(), c.wantTransformCount);
    const uint32_t *counts, *indices;
    plain.GetGroupTransforms(&counts, &indices);
    EXPECT_EQ(std::vector<uint32_t>(counts, counts + plain.GetGroupCount()), c.wantCounts);
    // The length comes from the object, so the comparison also proves how many indices were
    // stored.
    EXPECT_EQ(std::vector<uint32_t>(indices, indices + plain.GetTransformIndexCount()),
              c.wantIndices);
    // The zero box: every field 0, and the same for every group.
    EXPECT_TRUE(plain.GetBound().IsEmpty());
    EXPECT_EQ(plain.GetIndexCount(), 0u);
    EXPECT_EQ(plain.GetDebugTag(), 0u);
  }
  // The first group is valid and the second has no transforms, so the assertion has to look beyond
  // the first entry.
  const uint32_t zero[2] = {1, 0};
  EXPECT_ASSERTS(CPlainGeometry(2, zero, 0, nullptr), "m_groupTransformCount[group]");
}

TEST_F(GrDynTest, SetBoundBuildsOnlyWithinTheLimit) {
  HGrDynaset h = Make(0x1);
  CGrDynaset* d = GrDynasetFromHandle(h);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // The limit and 1000001 are both exact as floats, being whole numbers below 2^24, so the cases
  // just outside do not round back onto the limit. The failing rows put one bad coordinate in an
  // otherwise good box.
  struct Case {
    Vec3 min, max;
    bool built;
  } cases[] = {
      {{-1, -2, -3}, {1, 2, 3}, true},
      {{-1e6f, -1e6f, -1e6f}, {1e6f, 1e6f, 1e6f}, true},
      {{0, 0, 0}, {0, 0, 0}, true},
      {{-1000001, 0, 0}, {1, 1, 1}, false},
      {{0, 0, 0}, {1, 1000001, 1}, false},
      {{0, 0, -1000001}, {1, 1, 1}, false},
      {{0, 0, 0}, {1, 1, 1000001}, false},
      {{nan, 0, 0}, {1, 1, 1}, false},
      {{0, 0, 0}, {1, 1, nan}, false},
      {{0, 0, 0}, {inf, 1, 1}, false},
  };
  for (const Case& c : cases) {
    // Starts from the empty bound so that a box left by the previous case cannot pass for this
    // one's result.
    d->ClearBound();
    d->SetBound(c.min, c.max);
    CGrBound want;
    if (c.built) {
      want.FromMinMax(c.min, c.max);
    } else {
      want.Clear();
    }
    EXPECT_TRUE(SameBound(d->GetBound(), want)) << c.min.x << " " << c.max.z;
    if (!c.built) {
      EXPECT_TRUE(d->GetBound().IsEmpty());
    }
  }
  // The unlock goes the same way.
  GrDynasetLockVertices(h, 1);
  // A NaN corner handed to the unlock must end in the empty bound, just as it does in SetBound.
  GrDynasetUnlockVertices(h, {0, 0, nan}, {1, 1, 1});
  EXPECT_TRUE(d->GetBound().IsEmpty());
  GrDynasetLockVertices(h, 1);
  GrDynasetUnlockVertices(h, {1, 2, 3}, {3, 4, 5});
  // The centre in x is (1 + 3) / 2 = 2, and the extent in z is half of 5 - 3, which is 1.
  EXPECT_EQ(d->GetBound().m_centre.x, 2.0f);
  EXPECT_EQ(d->GetBound().m_boxExtent.z, 1.0f);
  CGrBound groups[3];
  // Filled with a pattern that no real bound here has, so an entry that was not written can be
  // told apart.
  memset(groups, 0xFF, sizeof groups);
  d->GetGroupBounds(groups);
  EXPECT_TRUE(SameBound(groups[0], d->GetBound()));
  // One group: the entries after it are untouched.
  EXPECT_FALSE(SameBound(groups[1], d->GetBound()));
}

// A smaller lock lowers the count but keeps the room, so content that varies in size does not
// reallocate on the way down. Setting zero indices is the way to give the index storage back.
TEST_F(GrDynTest, ArraysGrowAndNeverShrink) {
  HGrDynaset h = Make(0x105);
  CGrDynaset* d = GrDynasetFromHandle(h);
  void* big = GrDynasetLockVertices(h, 1000);
  ASSERT_NE(big, nullptr);
  // Touches the full 32000 bytes, 1000 vertices of the 32 bytes that format 0x105 takes.
  memset(big, 0x5A, 1000 * 32);
  GrDynasetUnlockVertices(h, {0, 0, 0}, {1, 1, 1});
  const uint32_t alloc = d->GetVertexByteAlloc();
  // At least, not exactly, because the array may round its allocation up.
  EXPECT_GE(alloc, 32000u);
  GrDynasetLockVertices(h, 10);
  GrDynasetUnlockVertices(h, {0, 0, 0}, {1, 1, 1});
  EXPECT_EQ(d->GetVertexByteAlloc(), alloc);
  EXPECT_EQ(d->GetVertexCount(), 10u);

  uint16_t* indices = GrDynasetLockIndices(h, 600);
  // Indices stay below 10, the vertex count left by the second vertex lock.
  for (uint16_t i = 0; i < 600; ++i) indices[i] = uint16_t(i % 10);
  GrDynasetUnlockIndices(h);
  const uint32_t indexAlloc = d->GetIndexAlloc();
  EXPECT_GE(indexAlloc, 600u);
  GrDynasetLockIndices(h, 6);
  GrDynasetUnlockIndices(h);
  EXPECT_EQ(d->GetIndexAlloc(), indexAlloc);
  EXPECT_EQ(d->GetIndexCount(), 6u);

  // Set indices copy; count 0 frees; neither touches the locks.
  const uint16_t three[3] = {2, 1, 0};
  GrDynasetLockIndices(h, 3);
  // Set while the index lock is held; the unlock that follows passes only if the lock flag was
  // left as it was.
  GrDynasetSetIndices(h, 3, three);
  EXPECT_EQ(d->GetIndexCount(), 3u);
  GrDynasetUnlockIndices(h);
  GrDynasetSetIndices(h, 0, nullptr);
  EXPECT_EQ(d->GetIndexCount(), 0u);
  // The allocation itself must be gone, unlike after the smaller locks above.
  EXPECT_EQ(d->GetIndexAlloc(), 0u);
}

TEST_F(GrDynTest, TheEndTellsTheDevicesThatHoldIt) {
  HGrDevice device = CreateValidated();
  // Made without the fixture's Make, since this test closes the handles itself and a second close
  // at the end would be wrong.
  HGrDynaset h = GrDynasetCreate(0x1, 0);
  const uint32_t id = GrDynasetFromHandle(h)->GetId();
  // Marks the id as used by this device, so that there is a device to be told when the object
  // ends.
  g_grCallbackTable.idMarkUsed(Id(device), DDI_ID_DYNASET, id);
  // A second handle keeps the object: the first close frees nothing.
  HGrDynaset second = HandleDuplicate(h);
  HandleClose(h);
  // The flush brings queued commands to the recorder; without it, an early release could still be
  // waiting unseen.
  ASSERT_TRUE(GrDeviceFlush(device));
  for (const GrRecord& r : m_rec.Records()) EXPECT_NE(r.type, DDI_CMD_RELEASE_ID);
  // Cleared so that the count below covers only what the last close causes.
  m_rec.Clear();
  HandleClose(second);
  ASSERT_TRUE(GrDeviceFlush(device));
  unsigned releases = 0;
  for (const GrRecord& r : m_rec.Records())
    if (r.type == DDI_CMD_RELEASE_ID) {
      // The record names the id type as well as the id, because each type numbers its own objects.
      EXPECT_EQ(r.words, (std::vector<uint32_t>{DDI_ID_DYNASET, id}));
      ++releases;
    }
  EXPECT_EQ(releases, 1u);
}

// Unlocking without a lock and locking twice must both assert, for the indices and the vertices
// alike. The count plays no part: a second lock for the same 3 entries is refused too.
TEST_F(GrDynTest, LockMisuseIsFatal) {
  HGrDynaset h = Make(0x1);
  EXPECT_ASSERTS(GrDynasetUnlockIndices(h), "m_indicesLocked");
  EXPECT_ASSERTS(GrDynasetUnlockVertices(h, {0, 0, 0}, {0, 0, 0}), "m_verticesLocked");
  GrDynasetLockIndices(h, 3);
  EXPECT_ASSERTS(GrDynasetLockIndices(h, 3), "!m_indicesLocked");
  // The two locks are independent.
  GrDynasetLockVertices(h, 3);
  EXPECT_ASSERTS(GrDynasetLockVertices(h, 3), "!m_verticesLocked");
  // Released before the indices although it was locked after them; the two flags impose no order
  // on each other.
  GrDynasetUnlockVertices(h, {0, 0, 0}, {0, 0, 0});
  GrDynasetUnlockIndices(h);
  // A format whose texture sets have a gap would size vertices unlike the driver.
  EXPECT_ASSERTS(GrDynasetCreate(0x201, 0),
                 "GR_FVF_TEXCOORDS(GR_FVF_TEXCOORD_COUNT(fvf)) == (fvf & 0xFF00)");
  // A geoset handle carries the same tag but another id type.
  const Vec3 p[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  const uint16_t i[3] = {0, 1, 2};
  HGrGeoset geoset = GrGeosetCreate(3, 0x1, p, 3, i, 0);
  // The message looked for is in the log and not in the assertion text, which is why the call goes
  // through Logged.
  EXPECT_ASSERTS(Logged([&] { GrDynasetLockVertices(geoset, 1); }),
                 "Unexpected type on id object.  Expected 2, got 4.");
  HandleClose(geoset);
}

// A dynaset of format 0x109 (position, colour, one texture set) with four
// vertices and two triangles.
struct Quad {
  // The members follow the vertex layout of format 0x109: 12 bytes of position, 4 of colour and 8
  // of texture coordinates. All are 4 bytes wide, so there is no padding and the struct is the 24
  // bytes that the dynaset reckons with.
  float x, y, z;
  uint32_t colour;
  float u, v;
};

// The four vertices all differ, so a misplaced or repeated one shows up in a comparison. Vertex 3
// is at (3, 1, -3) with colour 0xFF030303 and u 0.75, and the box given to the unlock encloses all
// four.
void FillQuad(HGrDynaset h) {
  auto* v = static_cast<Quad*>(GrDynasetLockVertices(h, 4));
  for (uint32_t i = 0; i < 4; ++i)
    v[i] = {float(i), float(i & 1), -float(i), 0xFF000000u | i * 0x10101u, 0.25f * float(i), 1};
  GrDynasetUnlockVertices(h, {0, 0, -3}, {3, 1, 0});
  uint16_t* idx = GrDynasetLockIndices(h, 6);
  // The highest index is 3, the last that four vertices allow.
  const uint16_t tris[6] = {0, 1, 2, 2, 1, 3};
  memcpy(idx, tris, sizeof tris);
  GrDynasetUnlockIndices(h);
}

TEST_F(GrDynTest, TheDriverReadsAndCopiesThroughTheCallbackTable) {
  HGrDevice device = CreateValidated();
  // The recorder keeps the callback table it was given for each device id, so the calls below take
  // the driver's route and not the handle functions.
  auto table = m_rec.tables.find(Id(device));
  ASSERT_NE(table, m_rec.tables.end());
  const IGrCallbackTable& cb = *table->second;

  HGrDynaset h = Make(0x109, 2);
  FillQuad(h);
  const uint32_t id = GrDynasetFromHandle(h)->GetId();
  EXPECT_EQ(cb.dynasetGetVertexFormat(id), 0x109u);
  EXPECT_EQ(cb.dynasetGetIndexCount(id), 6u);
  EXPECT_EQ(cb.dynasetGetVertexCount(id), 4u);

  const uint32_t snapshotId = GrTransformGetSnapshot()->GetId();
  // The filler bytes, like the 7 in transformed, are values the callback must overwrite, so a call
  // that did nothing would be caught.
  std::vector<uint8_t> vertices(4 * sizeof(Quad), 0xEE);
  uint16_t indices[6] = {};
  uint32_t transformed = 7;
  GrMatrix groups[1] = {};
  // The half-colour flag is passed on purpose: a dynaset ignores it, so the colours must still
  // match byte for byte. The group matrix is all zeros, which would ruin the positions if it were
  // applied.
  cb.dynasetOutputVertices(4, vertices.data(), 0x109, 6, indices, id, snapshotId, groups,
                           &transformed, 0x2000);
  // Locking again with the same count is used here to read back what FillQuad wrote.
  const auto* source = static_cast<const Quad*>(GrDynasetLockVertices(h, 4));
  EXPECT_EQ(memcmp(vertices.data(), source, vertices.size()), 0);
  GrDynasetUnlockVertices(h, {0, 0, -3}, {3, 1, 0});
  EXPECT_EQ(std::vector<uint16_t>(indices, indices + 6), (std::vector<uint16_t>{0, 1, 2, 2, 1, 3}));
  EXPECT_EQ(transformed, 0u);

  // Without indices the index buffer may be null.
  GrDynasetSetIndices(h, 0, nullptr);
  transformed = 7;
  // The vertices still go out when the dynaset has none but vertices to give; the null index
  // buffer must not be touched.
  cb.dynasetOutputVertices(4, vertices.data(), 0x109, 0, nullptr, id, snapshotId, groups,
                           &transformed, 0);
  EXPECT_EQ(transformed, 0u);
}

TEST_F(GrDynTest, SlotThirteenHandsOverTheSnapshotViewAndTheDrawFlags) {
  HGrDevice device = CreateValidated();
  const IGrCallbackTable& cb = *m_rec.tables.at(Id(device));
  // An uneven view, so that an identity matrix or one left from elsewhere would not match by
  // chance.
  GrTransformLookAt(GR_TRANSFORM_VIEW, {5, 6, -7}, {-3, 2, 1}, {0, 0.6f, 0.8f});
  CGrTransformSnapshot* snapshot = GrTransformGetSnapshot();
  auto* geometry = new CRecordingGeometry();
  // Made with new and held by no handle, so this reference keeps the object and its id alive until
  // the Release at the end.
  geometry->AddRef();
  const uint32_t id = geometry->GetId();
  EXPECT_EQ(cb.dynasetGetVertexFormat(id), 0x109u);
  EXPECT_EQ(cb.dynasetGetIndexCount(id), 0u);  // the base's answer
  EXPECT_EQ(cb.dynasetGetVertexCount(id), 12u);
  GrMatrix groups[1] = {};
  uint32_t transformed = 0;
  // The flags combine one of the sort bits, 0x40000, with half colour, 0x2000, and must arrive
  // unaltered.
  cb.dynasetOutputVertices(12, nullptr, 0x109, 0, nullptr, id, snapshot->GetId(), groups,
                           &transformed, 0x42000);
  EXPECT_EQ(transformed, 1u);
  EXPECT_EQ(geometry->seenCounts[0], 12u);
  EXPECT_EQ(geometry->seenFvf, 0x109u);
  EXPECT_EQ(geometry->seenTransforms, groups);
  EXPECT_EQ(memcmp(&geometry->seenView, GrSnapshotGetView(snapshot), sizeof(GrMatrix)), 0);
  // Compared with the view on the transform stack too, which ties the snapshot to the LookAt above
  // and not just to itself.
  EXPECT_EQ(memcmp(&geometry->seenView, GrTransformGetTop(GR_TRANSFORM_VIEW), sizeof(GrMatrix)),
            0);
  EXPECT_EQ(geometry->seenFlags, 0x42000u);
  geometry->Release();
}

TEST_F(GrDynTest, TheDriverAskingForOtherContentIsFatal) {
  HGrDevice device = CreateValidated();
  const IGrCallbackTable& cb = *m_rec.tables.at(Id(device));
  HGrDynaset h = Make(0x109);
  FillQuad(h);
  const uint32_t id = GrDynasetFromHandle(h)->GetId();
  const uint32_t snapshotId = GrTransformGetSnapshot()->GetId();
  // Room for 8 vertices, more than any call here asks for, so the buffers are not what makes a
  // call fail.
  std::vector<uint8_t> vertices(8 * sizeof(Quad));
  uint16_t indices[8];
  uint32_t transformed;
  // Each of the first three calls has a single wrong argument, so the message names the one check
  // being tested: here the format, then the index count, then the vertex count.
  EXPECT_ASSERTS(cb.dynasetOutputVertices(4, vertices.data(), 0x101, 6, indices, id, snapshotId,
                                          nullptr, &transformed, 0),
                 "vertexFvf == m_vertexFvf");
  EXPECT_ASSERTS(cb.dynasetOutputVertices(4, vertices.data(), 0x109, 5, indices, id, snapshotId,
                                          nullptr, &transformed, 0),
                 "indexCount == m_index.Count()");
  EXPECT_ASSERTS(cb.dynasetOutputVertices(5, vertices.data(), 0x109, 6, indices, id, snapshotId,
                                          nullptr, &transformed, 0),
                 "vertexCount == m_vertexCount");
  // An index at the vertex count would make the driver read past its buffer.
  uint16_t* idx = GrDynasetLockIndices(h, 6);
  idx[5] = 4;
  GrDynasetUnlockIndices(h);
  // Index 4 with 4 vertices is the smallest value out of range; the counts and the format are
  // right again, so the check on the indices is reached.
  EXPECT_ASSERTS(cb.dynasetOutputVertices(4, vertices.data(), 0x109, 6, indices, id, snapshotId,
                                          nullptr, &transformed, 0),
                 "index < m_vertexCount");
  // A dead snapshot id.
  EXPECT_ASSERTS(Logged([&] {
                   // The bad index is still in place, so the expected message also shows that the
                   // snapshot is looked up before the copy checks its indices.
                   cb.dynasetOutputVertices(4, vertices.data(), 0x109, 6, indices, id, 0, nullptr,
                                            &transformed, 0);
                 }),
                 "Dereferenced id object of type 3 is null.");
}

TEST_F(GrDynTest, ADeadIdIsLoggedBeforeItsAssertion) {
  HGrDevice device = CreateValidated();
  const IGrCallbackTable& cb = *m_rec.tables.at(Id(device));
  // Id 0 is the null id, and the log names the type that was asked for. Logged is needed because
  // that text is in the log.
  EXPECT_ASSERTS(Logged([&] { cb.dynasetGetVertexFormat(0); }), "Dereferenced id object of type 2 is null.");
  EXPECT_ASSERTS(Logged([&] { cb.dynasetGetIndexCount(0); }), "Dereferenced id object of type 2 is null.");
  EXPECT_ASSERTS(Logged([&] { cb.dynasetGetVertexCount(0); }), "Dereferenced id object of type 2 is null.");
  // Another type behind the id's manager never happens: each type has its own.
  HGrDynaset h = GrDynasetCreate(0x1, 0);
  // Read before the handle is closed, since the object cannot be asked for it afterwards.
  const uint32_t gone = GrDynasetFromHandle(h)->GetId();
  HandleClose(h);
  // An id that was once valid fails by another check than id 0 does. The text is that of the
  // assertion itself, so no log capture is needed.
  EXPECT_ASSERTS(cb.dynasetGetVertexCount(gone), "m_refArray[index]");
}

}  // namespace
