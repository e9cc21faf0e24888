// The buffer allocator against a fake engine, with the stand-in behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine/gr/dx9/dx9.h"
#include "engine/gr/dx9/dx9_testutil.h"
#include "engine/gr/dx9/dx9buffer.h"
#include "engine/gr/grcallback.h"
#include "engine/gr/grddi.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grid.h"
#include "platform/d3d9/d3d9.h"
#include "testing/testdir.h"

namespace {

using IDx9::DxBufferAlloc;
using IDx9::DxDrawBuffers;

// One geoset: position + group words (16 bytes a vertex), the group word of
// each vertex is its bone.
struct FakeGeoset {
  // Raw bytes laid out as fvf says. geosetGetVertices divides the byte size by the stride of fvf,
  // so the two must change together: 480 bytes at 16 bytes a vertex are 30 vertices.
  std::vector<uint8_t> vertices;
  uint32_t fvf = GR_FVF_POSITION | GR_FVF_GROUP;
  std::vector<uint16_t> indices;
  // Reported by geosetGetIndices as its vertex count, apart from the count geosetGetVertices works
  // out from the bytes.
  uint32_t referenced = 0;
  std::vector<float> depths;  // per vertex, for the sort
};
// The geoset callbacks ignore the id they are given, so any id names this one geoset. A test uses
// a new id to get a fresh entry in the allocator's tables.
FakeGeoset g_geoset;
// Callbacks in the order they came, one line each. A global, because the callback table takes
// plain function pointers and the lambdas cannot capture.
std::vector<std::string> g_calls;

// Zeroes the vertices and puts lastBone only in the group word of the last one, so a bone check
// has to read to the end to find it. vertexCount must be at least 1, or vertexCount - 1 wraps.
void MakeGeoset(uint32_t vertexCount, uint32_t lastBone) {
  g_geoset = FakeGeoset{};
  g_geoset.vertices.assign(size_t(vertexCount) * 16, 0);
  memcpy(g_geoset.vertices.data() + size_t(vertexCount - 1) * 16 + 12, &lastBone, 4);
  // The bound drops an incomplete last triangle: 30 and 31 vertices both give 10 triangles.
  for (uint32_t t = 0; t + 2 < vertexCount; t += 3)
    for (uint32_t k = 0; k < 3; ++k) g_geoset.indices.push_back(uint16_t(t + k));
  g_geoset.referenced = vertexCount;
  // The depths repeat 0 to 6, so triangles do not lie in depth order already: vertices 0, 1, 2
  // have 0, 1, 2 and vertices 6, 7, 8 have 6, 0, 1.
  for (uint32_t v = 0; v < vertexCount; ++v) g_geoset.depths.push_back(float(v % 7));
}

IGrCallbackTable FakeTable() {
  IGrCallbackTable t = dx9test::FakeDeviceTable();
  t.perfAddCounter = [](uint32_t counter, int32_t amount) {
    g_calls.push_back("counter " + std::to_string(counter) + " " + std::to_string(amount));
  };
  t.idMarkUsed = [](uint32_t, uint32_t type, uint32_t id) {
    g_calls.push_back("mark " + std::to_string(type) + " " + std::to_string(id));
  };
  t.geosetGetIndices = [](uint32_t, uint32_t* count, const uint16_t** indices,
                          uint32_t* vertexCount) {
    *count = uint32_t(g_geoset.indices.size());
    *indices = g_geoset.indices.data();
    *vertexCount = g_geoset.referenced;
  };
  t.geosetGetVertices = [](uint32_t, uint32_t* count, const void** vertices, uint32_t* fvf) {
    *count = uint32_t(g_geoset.vertices.size() / GrFvfGetVertexSize(g_geoset.fvf));
    *vertices = g_geoset.vertices.data();
    *fvf = g_geoset.fvf;
  };
  t.vertexConvert = [](void* dest, uint32_t destFormat, const void*, uint32_t sourceFormat,
                       uint32_t count, const GrMatrix* transforms) {
    // Formats are logged in decimal, so 0x43 shows up as 67. The suffix tells whether transforms
    // were passed, which is how the tests see the CPU path.
    g_calls.push_back("convert " + std::to_string(destFormat) + " " + std::to_string(sourceFormat) +
                      " " + std::to_string(count) + (transforms ? " transformed" : ""));
    // Writes the full converted size, so the locked range must hold count vertices of the
    // destination format.
    memset(dest, 0, size_t(count) * GrFvfGetVertexSize(destFormat));
  };
  t.modelGetSubmodelTransforms = [](uint32_t, uint32_t, const GrMatrix** transforms) {
    // Static, because the caller gets a pointer that has to outlive this call.
    static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    *transforms = reinterpret_cast<const GrMatrix*>(identity);
  };
  t.transformGetSubmodelView = [](uint32_t, uint32_t, uint32_t, const float** planes) {
    static const float plane[4] = {0, 0, 1, 0};
    *planes = plane;
  };
  t.vertexGetPlaneDistances = [](float* distances, const void*, uint32_t, uint32_t count,
                                 const float*) {
    g_calls.push_back("distances " + std::to_string(count));
    // Ignores the plane and hands out the prepared depths, so count must not exceed the number of
    // depths MakeGeoset stored.
    for (uint32_t i = 0; i < count; ++i) distances[i] = g_geoset.depths[i];
  };
  t.dynasetGetVertexFormat = [](uint32_t) { return uint32_t(GR_FVF_POSITION | GR_FVF_DIFFUSE); };
  t.dynasetGetVertexCount = [](uint32_t) { return 30u; };
  t.dynasetGetIndexCount = [](uint32_t) { return 60u; };
  t.dynasetOutputVertices = [](uint32_t vertexCount, void* vertices, uint32_t format, uint32_t,
                            uint16_t* indices, uint32_t, uint32_t, const GrMatrix*,
                            uint32_t* transformed, uint32_t) {
    // Reports the vertices as transformed, which the dynamic draw test reads back as
    // cpuTransformed.
    g_calls.push_back("fill " + std::to_string(vertexCount));
    memset(vertices, 0, size_t(vertexCount) * GrFvfGetVertexSize(format));
    indices[0] = 0;
    *transformed = 1;
  };
  return t;
}
// Lives as long as the program, since the device is started with a pointer to it.
IGrCallbackTable g_table = FakeTable();

using dx9test::Exec;
using dx9test::Record;

// Matches at the start of a line only and leaves g_calls as it is; a test that counts calls per
// step clears the list itself.
std::vector<std::string> Calls(const char* prefix) {
  std::vector<std::string> out;
  for (const std::string& c : g_calls)
    if (c.rfind(prefix, 0) == 0) out.push_back(c);
  return out;
}
// Matches anywhere in a line. LogTake empties the log, so lines that do not match are gone too and
// a second call sees only what came after the first.
std::vector<std::string> LogLines(const char* prefix) {
  std::vector<std::string> out;
  for (const std::string& line : d3d9::testing::LogTake())
    if (line.find(prefix) != std::string::npos) out.push_back(line);
  return out;
}

class Dx9BufferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dx9test::ResetStandIn();
    // Set by hand, so these tests do not rest on the start-up code having filled the hooks. The
    // release command further down reaches the allocator through them.
    IDxBufferInstallHooks(IDxGetHooks());
    g_calls.clear();
    dx9test::ResetFake("Buffer test");
    ASSERT_NO_FATAL_FAILURE(dx9test::StartFakeDevice(&g_table, &m_c));
    // Fixes the limit of the skinned check: bone 19 is the last one left to the vertex shader,
    // bone 20 the first that sends a geoset to the CPU.
    m_c->boneMatrixCount = 20;
  }
  void TearDown() override { dx9test::FinishFakeDevice(); }
  std::vector<uint8_t> GeosetRecord(uint32_t id, uint32_t drawFlags = 0) {
    std::vector<uint8_t> r = Record(DDI_CMD_DRAW_GEOSET, DdiDraw::SIZE);
    DdiPut32(r.data(), DdiDraw::GEOMETRY, id);
    DdiPut32(r.data(), DdiDraw::DRAW_FLAGS, drawFlags);
    return r;
  }
  // Calls the allocator directly instead of executing a draw command, so a test can pass the
  // shader flags without building a shader record.
  DxDrawBuffers DrawGeoset(uint32_t id, uint32_t drawFlags = 0, uint32_t shaderFlags = 0) {
    DxDrawBuffers out;
    std::vector<uint8_t> r = GeosetRecord(id, drawFlags);
    IDxBufferGeosetDraw(m_c, shaderFlags, r.data(), &out);
    return out;
  }
  IDx9::DxContext* m_c = nullptr;
};

TEST_F(Dx9BufferTest, PlacementSharedDedicatedAndStrideAlignment) {
  uint32_t size, high, live;
  bool dynamic;
  // One byte below BUFFER_DEDICATED_BYTES: still placed in a 262144-byte shared buffer. One byte
  // more, and the next allocation gets a buffer of exactly its own size.
  DxBufferAlloc* shared = IDxBufferAllocate(m_c, DxBufferKind::Vertex, 1, 174761, false);
  ASSERT_TRUE(IDxBufferDescribe(shared, &size, &high, &live, &dynamic));
  EXPECT_EQ(size, IDx9::BUFFER_SHARED_BYTES);
  DxBufferAlloc* dedicated = IDxBufferAllocate(m_c, DxBufferKind::Vertex, 1, 174762, false);
  ASSERT_TRUE(IDxBufferDescribe(dedicated, &size, &high, &live, &dynamic));
  EXPECT_EQ(size, 174762u);
  EXPECT_EQ(dedicated->offset, 0u);

  // Index buffers: 100 bytes, then a 32-byte stride starts at 128.
  DxBufferAlloc* first = IDxBufferAllocate(m_c, DxBufferKind::Index, 2, 50, false);
  // The first allocation ends at byte 100 and the next multiple of 32 is 128. The offset has to be
  // a multiple of the stride, because a draw addresses the data by element number.
  DxBufferAlloc* second = IDxBufferAllocate(m_c, DxBufferKind::Index, 32, 3, false);
  EXPECT_EQ(second->owner, first->owner);
  EXPECT_EQ(second->offset, 128u);
  // The size includes the 28 bytes skipped for alignment, so 96 bytes of data occupy 124.
  EXPECT_EQ(second->size, 96u + 28);
  uint32_t firstIndex, count;
  // 128 / 32 = 4 and 96 / 32 = 3; the count comes from the used bytes, not from the padded size.
  IDxBufferRange(second, &firstIndex, &count);
  EXPECT_EQ(firstIndex, 4u);
  EXPECT_EQ(count, 3u);
  // Another dynamic flag takes another buffer.
  DxBufferAlloc* dyn = IDxBufferAllocate(m_c, DxBufferKind::Index, 2, 4, true);
  EXPECT_NE(dyn->owner, first->owner);
  // A full buffer makes a new one.
  DxBufferAlloc* big = IDxBufferAllocate(m_c, DxBufferKind::Vertex, 4, 40000, false);
  // 160000 bytes are below the dedicated limit, but 174761 + 160000 does not fit into 262144, so a
  // second shared buffer is made.
  EXPECT_NE(big->owner, shared->owner);
  // The shared vertex buffer, the dedicated one, the static and the dynamic index buffer, and the
  // second shared vertex buffer.
  EXPECT_EQ(IDxBufferStats(m_c).buffers, 5u);
}

TEST_F(Dx9BufferTest, LockFlagsDiscardFirstThenNoOverwriteAndNoneUnderCompat) {
  d3d9::testing::LogEnable(true);
  // a and b are 64 bytes each and share a dynamic buffer, at offsets 0 and 64. s goes into a
  // static buffer and starts at 0 again.
  DxBufferAlloc* a = IDxBufferAllocate(m_c, DxBufferKind::Vertex, 16, 4, true);
  DxBufferAlloc* b = IDxBufferAllocate(m_c, DxBufferKind::Vertex, 16, 4, true);
  DxBufferAlloc* s = IDxBufferAllocate(m_c, DxBufferKind::Vertex, 16, 4, false);
  for (DxBufferAlloc* x : {a, b, s}) {
    ASSERT_NE(IDxBufferLock(m_c, x), nullptr);
    IDxBufferUnlock(x);
  }
  std::vector<std::string> locks = LogLines("::Lock(");
  ASSERT_EQ(locks.size(), 3u);
  // Only the first lock of the dynamic buffer in a frame may discard. A second DISCARD would throw
  // away what a has just written, so b promises not to overwrite instead.
  EXPECT_EQ(locks[0], "VertexBuffer::Lock(0, 64, 0x2800) = 0") << "DISCARD | NOSYSLOCK";
  EXPECT_EQ(locks[1], "VertexBuffer::Lock(64, 64, 0x1800) = 0") << "NOOVERWRITE | NOSYSLOCK";
  EXPECT_EQ(locks[2], "VertexBuffer::Lock(0, 64, 0x1800) = 0") << "static";
  // The next frame discards again; compat 0x100 gives no flags.
  IDxBufferEndFrame(m_c);
  // Expected at offset 0 and with DISCARD although a and b were not released: dynamic space starts
  // over with the new frame.
  DxBufferAlloc* c = IDxBufferAllocate(m_c, DxBufferKind::Vertex, 16, 4, true);
  ASSERT_NE(IDxBufferLock(m_c, c), nullptr);
  IDxBufferUnlock(c);
  m_c->adapter.compatFlags |= 0x100;
  ASSERT_NE(IDxBufferLock(m_c, s), nullptr);
  IDxBufferUnlock(s);
  locks = LogLines("::Lock(");
  ASSERT_EQ(locks.size(), 2u);
  EXPECT_EQ(locks[0], "VertexBuffer::Lock(0, 64, 0x2800) = 0");
  EXPECT_EQ(locks[1], "VertexBuffer::Lock(0, 64, 0x0) = 0");
}

TEST_F(Dx9BufferTest, RepeatedBindsAreCached) {
  DxBufferAlloc* a = IDxBufferAllocate(m_c, DxBufferKind::Vertex, 16, 4, false);
  DxBufferAlloc* b = IDxBufferAllocate(m_c, DxBufferKind::Vertex, 16, 4, false);
  DxBufferAlloc* i = IDxBufferAllocate(m_c, DxBufferKind::Index, 2, 6, false);
  d3d9::testing::LogEnable(true);
  // a and b differ only in their offset, which a draw passes as the first element (64 / 16 = 4 for
  // b), so one SetStreamSource serves both.
  IDxBufferBindVertices(m_c, a);
  IDxBufferBindVertices(m_c, b);  // the same buffer and stride
  IDxBufferBindIndices(m_c, i);
  IDxBufferBindIndices(m_c, i);
  EXPECT_EQ(LogLines("SetStreamSource").size(), 1u);
  DxBufferAlloc* other = IDxBufferAllocate(m_c, DxBufferKind::Vertex, 32, 4, false);
  IDxBufferBindVertices(m_c, other);  // another stride
  // Again 1 and not 2, since the check before emptied the log. The stride is part of the
  // remembered bind, so a new stride in the same buffer binds again.
  EXPECT_EQ(LogLines("SetStreamSource").size(), 1u);
}

TEST_F(Dx9BufferTest, IdleBuffersGoAfter600FramesAndTheirGeosetsUploadAgain) {
  MakeGeoset(30, 0);
  DxDrawBuffers first = DrawGeoset(7);
  ASSERT_TRUE(first.vertices && first.indices);
  EXPECT_EQ(Calls("mark"), std::vector<std::string>{"mark 4 7"});
  // Vertices and indices sit in buffers of different kinds, so each can be aged alone. The two
  // ages lie on either side of BUFFER_IDLE_FRAMES.
  IDxBufferAgeForTest(m_c, first.vertices, 600);
  IDxBufferAgeForTest(m_c, first.indices, 601);
  IDxBufferEndFrame(m_c);
  DxBufferAlloc *vb, *ib;
  // An orphaned allocation stays in the geoset table with a null owner, so a kept entry is usable
  // only when its owner is set as well.
  IDxBufferGeosetEntries(m_c, 7, &vb, &ib);
  EXPECT_TRUE(vb && vb->owner) << "600 frames: kept";
  ASSERT_TRUE(ib);
  EXPECT_FALSE(ib->owner) << "601 frames: destroyed, the allocation orphaned";
  g_calls.clear();
  DxDrawBuffers again = DrawGeoset(7);
  ASSERT_TRUE(again.vertices && again.indices);
  EXPECT_TRUE(Calls("convert").empty()) << "vertices stay cached";
  EXPECT_TRUE(again.indices->owner);
  EXPECT_EQ(IDxBufferStats(m_c).pendingFrees, 1u) << "the orphan goes at the end of the frame";
  IDxBufferEndFrame(m_c);
  // The kept vertices and the new indices; the orphan is gone.
  EXPECT_EQ(IDxBufferStats(m_c).allocations, 2u);
}

TEST_F(Dx9BufferTest, CompactionAboveThreeQuartersWithLiveBelowAQuarter) {
  struct Case {
    uint32_t live;
    bool compacted;
  } cases[] = {{60000, true}, {70000, false}};
  // The limits for a 262144-byte buffer are 196608 bytes filled and 65536 live. A fill of 200000
  // is above the first, 60000 live bytes are below the second and 70000 are not.
  for (const Case& k : cases) {
    DxBufferAlloc* a = IDxBufferAllocate(m_c, DxBufferKind::Vertex, 16, 16, false);
    IDxBufferSetFillForTest(a, 200000, k.live);
    d3d9::testing::LogEnable(true);
    IDxBufferEndFrame(m_c);
    std::vector<std::string> locks = LogLines("::Lock(");
    d3d9::testing::LogEnable(false);
    EXPECT_EQ(a->owner == nullptr, k.compacted) << k.live;
    if (k.compacted) {
      // Compaction discards the whole buffer in one lock, which is why the allocation in it loses
      // its owner and has to be uploaded again.
      EXPECT_EQ(locks, std::vector<std::string>{"VertexBuffer::Lock(0, 262144, 0x2000) = 0"});
    }
    // Releases the allocation in both cases, orphaned or not, and ends a frame so that it is gone
    // before the next case.
    IDxBufferRelease(m_c, a);
    IDxBufferEndFrame(m_c);
  }
}

TEST_F(Dx9BufferTest, SortedGeosetsResortEveryDrawWhileVerticesStayCached) {
  MakeGeoset(30, 0);
  for (int draw = 0; draw < 3; ++draw) {
    g_calls.clear();
    DxDrawBuffers out = DrawGeoset(3, 0x80000);
    ASSERT_TRUE(out.vertices && out.indices);
    // The triangle order depends on the view, so the distances are taken anew for each draw, while
    // the vertices are converted only for the first.
    EXPECT_EQ(Calls("distances").size(), 1u) << draw;
    EXPECT_EQ(Calls("convert").size(), draw == 0 ? 1u : 0u) << draw;
    uint32_t size, high, live;
    bool dynamic = false;
    ASSERT_TRUE(IDxBufferDescribe(out.indices, &size, &high, &live, &dynamic));
    EXPECT_TRUE(dynamic) << "sorted indices are not kept";
    DxBufferAlloc *vb, *ib;
    IDxBufferGeosetEntries(m_c, 3, &vb, &ib);
    EXPECT_EQ(vb, out.vertices);
    // Sorted indices leave no entry in the geoset table, so a later draw cannot pick up an
    // outdated order.
    EXPECT_EQ(ib, nullptr);
  }
}

TEST_F(Dx9BufferTest, DestinationFormatsAndTheSkinnedCheck) {
  struct Case {
    uint32_t sourceFvf, shaderFlags, lastBone, compat;
    std::string convert;
    bool cpu;
  } cases[] = {
      {0x3, 0, 19, 0, "convert 3 3 30", false},
      // Bone boneMatrixCount: transformed on the CPU, group dropped, dynamic.
      {0x3, 0, 20, 0, "convert 1 3 30 transformed", true},
      {0x3, 0, 0, 0x20000, "convert 1 3 30 transformed", true},
      {0x3, 0x80000, 0, 0, "convert 7 3 30", false},  // lit adds normals
      {0xB, 0x80000, 0, 0, "convert 11 11 30", false},  // unless it has colours
      {0x3, 0x100000, 0, 0, "convert 7 3 30", false},
      {0x37, 0x200000, 0, 0, "convert 67 55 30", false},  // 0x34 becomes 0x40
  };
  // A new id for each case; a repeated one would find kept vertices and skip the conversion under
  // test.
  uint32_t id = 1;
  for (const Case& k : cases) {
    MakeGeoset(30, k.lastBone);
    g_geoset.fvf = k.sourceFvf;
    uint32_t stride = GrFvfGetVertexSize(k.sourceFvf);
    // MakeGeoset assumes 16-byte vertices, so the bytes are laid out again for the stride of this
    // format and the bone is written once more.
    g_geoset.vertices.assign(size_t(30) * stride, 0);
    // The group word follows the 12 bytes of the position when the format has one.
    uint32_t groupOffset = (k.sourceFvf & 1) ? 12 : 0;
    memcpy(g_geoset.vertices.data() + 29 * stride + groupOffset, &k.lastBone, 4);
    m_c->adapter.compatFlags = k.compat;
    g_calls.clear();
    DxDrawBuffers out = DrawGeoset(id, 0, k.shaderFlags);
    ASSERT_TRUE(out.vertices) << id;
    EXPECT_EQ(Calls("convert"), std::vector<std::string>{k.convert}) << id;
    EXPECT_EQ(out.cpuTransformed, k.cpu) << id;
    // The amount is the vertex count; the counter number tells the two paths apart.
    EXPECT_EQ(Calls("counter"), std::vector<std::string>{
                                    std::string("counter ") + (k.cpu ? "15" : "14") + " 30"})
        << id;
    ++id;
  }
  m_c->adapter.compatFlags = 0;
}

TEST_F(Dx9BufferTest, InjectedFailuresLeaveNoAllocationAndRequestAReset) {
  MakeGeoset(30, 0);
  d3d9::testing::Inject(d3d9::testing::Op::CreateVertexBuffer, D3DERR_DRIVERINTERNALERROR);
  EXPECT_EQ(IDxBufferAllocate(m_c, DxBufferKind::Vertex, 16, 4, false), nullptr);
  EXPECT_EQ(IDxBufferStats(m_c).allocations, 0u);
  EXPECT_TRUE(m_c->devResetRequested);
  // Cleared by hand, so that the check after the failed lock proves that the lock set it again.
  m_c->devResetRequested = false;
  // A failed lock: the draw gets no buffers.
  d3d9::testing::Inject(d3d9::testing::Op::LockBuffer, D3DERR_DRIVERINTERNALERROR);
  DxDrawBuffers out = DrawGeoset(2);
  EXPECT_EQ(out.vertices, nullptr);
  EXPECT_EQ(out.indices, nullptr);
  EXPECT_TRUE(m_c->devResetRequested);
  DxBufferAlloc *vb, *ib;
  IDxBufferGeosetEntries(m_c, 2, &vb, &ib);
  // A failed upload must not stay in the table, or the next draw would use vertices that were
  // never written.
  EXPECT_EQ(vb, nullptr);
  IDxBufferEndFrame(m_c);
  EXPECT_EQ(IDxBufferStats(m_c).allocations, 0u);
  // Two failed default-pool tries, then system memory.
  d3d9::testing::LogEnable(true);
  d3d9::testing::Inject(d3d9::testing::Op::CreateIndexBuffer, D3DERR_OUTOFVIDEOMEMORY, 0, 2);
  EXPECT_NE(IDxBufferAllocate(m_c, DxBufferKind::Index, 2, 4, false), nullptr);
  std::vector<std::string> creates = LogLines("CreateIndexBuffer");
  ASSERT_EQ(creates.size(), 3u);
  // The last argument is the pool, and 2 is D3DPOOL_SYSTEMMEM: two tries fail and the third
  // succeeds there.
  EXPECT_NE(creates[2].find(", 2) = 0"), std::string::npos) << creates[2];
}

TEST_F(Dx9BufferTest, OutOfMemoryOnEveryTryIsFatal) {
  // Three failures use up the three tries the test before counts, so no pool is left.
  d3d9::testing::Inject(d3d9::testing::Op::CreateVertexBuffer, D3DERR_OUTOFMEMORY, 0, 3);
  EXPECT_ASSERTS(IDxBufferAllocate(m_c, DxBufferKind::Vertex, 16, 4, false),
                 "Out of memory creating a buffer");
}

TEST_F(Dx9BufferTest, DynamicDrawsFillThroughTheEngineAndEndWithTheFrame) {
  std::vector<uint8_t> r = Record(DDI_CMD_DRAW_DYNASET, DdiDraw::SIZE);
  DxDrawBuffers out;
  IDxBufferDynamicDraw(m_c, r.data(), &out);
  ASSERT_TRUE(out.vertices && out.indices);
  EXPECT_EQ(out.vertexCount, 30u);
  EXPECT_EQ(out.indexCount, 60u);
  EXPECT_TRUE(out.cpuTransformed);
  EXPECT_EQ(Calls("fill"), std::vector<std::string>{"fill 30"});
  // Both allocations are queued for release by the draw itself, so they are valid only until
  // IDxBufferEndFrame.
  EXPECT_EQ(IDxBufferStats(m_c).pendingFrees, 2u);
  IDxBufferEndFrame(m_c);
  EXPECT_EQ(IDxBufferStats(m_c).allocations, 0u);
  // Command 28 kind 4 frees a geoset's kept allocations at the end of the frame.
  MakeGeoset(30, 0);
  DrawGeoset(9);
  std::vector<uint8_t> release = Record(DDI_CMD_RELEASE_ID, DdiReleaseId::SIZE);
  DdiPut32(release.data(), DdiReleaseId::TYPE, DDI_ID_GEOSET);
  DdiPut32(release.data(), DdiReleaseId::ID, 9);
  ASSERT_EQ(Exec(release), DDI_OK);
  // The command only queues the two kept allocations; draws of the current frame may still use
  // them.
  EXPECT_EQ(IDxBufferStats(m_c).pendingFrees, 2u);
  IDxBufferEndFrame(m_c);
  EXPECT_EQ(IDxBufferStats(m_c).allocations, 0u);
}

// The sort against std::sort under the same comparator, with ties and NaN keys.
TEST(Dx9TriangleSort, MatchesStdSortWithTiesAndNaN) {
  // A fixed seed makes a failure repeatable.
  std::mt19937 random(7);
  for (uint32_t flags : {0x20000u, 0x40000u, 0x80000u}) {
    // 0 and 1 take the path where nothing is sorted.
    for (uint32_t triangles : {0u, 1u, 2u, 3u, 17u, 500u, 4000u}) {
      uint32_t vertices = 40;
      std::vector<float> depths(vertices);
      for (float& d : depths) d = float(random() % 5);  // many ties
      depths[3] = std::numeric_limits<float>::quiet_NaN();
      std::vector<uint16_t> indices(size_t(triangles) * 3);
      for (uint16_t& i : indices) i = uint16_t(random() % vertices);
      struct Tri {
        float key;
        uint16_t v[3];
      };
      std::vector<Tri> want(triangles);
      for (uint32_t t = 0; t < triangles; ++t) {
        Tri& tri = want[t];
        memcpy(tri.v, &indices[t * 3], 6);
        float a = depths[tri.v[0]], b = depths[tri.v[1]], c = depths[tri.v[2]];
        tri.key = flags == 0x20000 ? std::min({a, b, c}) : flags == 0x40000 ? a + b + c
                                                                             : std::max({a, b, c});
        // std::min and std::max give results that depend on argument order when a NaN is present,
        // so the key is set outright. Negative infinity sorts last, as the nearest.
        if (std::isnan(a) || std::isnan(b) || std::isnan(c)) tri.key = -INFINITY;
      }
      if (triangles >= 2)
        std::sort(want.begin(), want.end(), [](const Tri& x, const Tri& y) {
          // Triangles that tie in both key and indices are identical bytes, so the result is
          // unique and can be compared even though std::sort is not stable.
          if (x.key != y.key) return x.key > y.key;
          return std::lexicographical_compare(x.v, x.v + 3, y.v, y.v + 3);
        });
      IDxTriangleSort(indices.data(), triangles, depths.data(), flags);
      for (uint32_t t = 0; t < triangles; ++t)
        ASSERT_EQ(0, memcmp(&indices[t * 3], want[t].v, 6)) << flags << " " << triangles << " " << t;
    }
  }
}

}  // namespace
