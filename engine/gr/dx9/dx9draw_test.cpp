// Draw batches and the performance overlay against a fake engine, with the
// stand-in behind and the vertex shader set-up replaced by a fake.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "base/os/osinput.h"
#include "base/rtl/log.h"
#include "engine/gr/dx9/dx9.h"
#include "engine/gr/dx9/dx9_testutil.h"
#include "engine/gr/dx9/dx9buffer.h"
#include "engine/gr/dx9/dx9draw.h"
#include "engine/gr/dx9/dx9perfhud.h"
#include "engine/gr/dx9/dx9shader.h"
#include "engine/gr/dx9/dx9shaderbinary.h"
#include "engine/gr/dx9/dx9shaderbinary_testbuild.h"
#include "engine/gr/dx9/dx9target.h"
#include "engine/gr/dx9/dx9texture.h"
#include "engine/gr/grcallback.h"
#include "engine/gr/grddi.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grid.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grperf.h"
#include "engine/gr/grstage.h"
#include "engine/gr/grtexref.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9pshader.h"
#include "platform/d3d9/testlib/golden.h"
#include "platform/window/window.h"
#include "testing/testdir.h"

namespace {

// The "nothing here" mark in several roles: a register map entry the program does not take (-1 as
// unsigned), the toggle word before any key has set it, and a pass coordinate source left empty in
// the binary blocks.
constexpr uint32_t kNone = 0xFFFFFFFFu;

// --- the fake engine
struct FakeMaterial {
  // One inner list per pass. Its last entry is the frame blend and the ones before it are texture
  // stages, so a pass needs at least one entry: PassStages subtracts one from the size, which
  // would wrap around for an empty list.
  std::vector<std::vector<GrStageDef>> passes;
  uint32_t flags = 0;
  std::vector<uint8_t> binary;  // a "DX9S" block: a binary material
};
// What the callbacks of FakeTable answer from and record into. SetUp replaces the whole object, so
// a test changes fields freely and the next one starts from these defaults again.
struct Engine {
  std::vector<FakeMaterial> materials;
  // A dynamic object's id picks an entry modulo the size, so with these 16 equal entries every id
  // has the same format. Tests that need several formats assign a shorter list, which must not be
  // empty.
  std::vector<uint32_t> formats = std::vector<uint32_t>(16, GR_FVF_POSITION | GR_FVF_NORMAL);
  // Two layers, so a stage that names layer 5 or 200 lies past the end.
  std::vector<uint32_t> collage = {100, 101};
  float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // With row vectors this gives z' = z - 1 and w' = z: depth 0 at z = 1, 0.5 at z = 2, nearing 1
  // far away. It is not symmetric, so a test that compares rows with columns notices a missing
  // transpose.
  float projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, -1, 0};
  uint32_t snapshotReads = 0;
  uint32_t boneCount = 1;
  float bump[4] = {};
  // Counter and mark-used callbacks in the order they came, as text such as "counter 2 5" (id,
  // amount) or "mark 6 3" (type, id).
  std::vector<std::string> calls;
  // Performance graphs.
  bool graphAlive = true;
  float range[2] = {0, 30};
  uint32_t toggles = 0;
  uint32_t setToggles = kNone;
};
Engine g;

// On entry counts[pass] is the room in `out`, frame blend included, and must be at least 1; on
// return it is the number written. A pass from Stages() with room for 8 gives one texture, the
// blend behind it and a count of 2. When room is short, texture stages are dropped and the blend
// is still written last.
bool PassStages(uint32_t id, uint32_t pass, uint32_t* counts, void* out, uint32_t* flags,
                uint32_t* last) {
  if (id >= g.materials.size() || pass >= g.materials[id].passes.size()) return false;
  const std::vector<GrStageDef>& stages = g.materials[id].passes[pass];
  uint32_t textures = std::min(uint32_t(stages.size()) - 1, counts[pass] - 1);
  auto* defs = static_cast<GrStageDef*>(out);
  for (uint32_t i = 0; i < textures; ++i) defs[i] = stages[i];
  defs[textures] = stages.back();
  counts[pass] = textures + 1;
  *flags = g.materials[id].flags;
  *last = pass + 1 == g.materials[id].passes.size();
  return true;
}

// One texture stage reading layer `layer` (modulate texture by current), the frame blend.
std::vector<GrStageDef> Stages(int32_t layer = 0, int32_t transform = -1, uint32_t texFlags = 0) {
  // The order matters: PassStages treats the last entry as the frame blend, and ATwoPassMaterial
  // picks the two apart by index to change only the blend.
  return {{0x3, 13, 13, texFlags, layer, 0, transform, -1, -1}, {0, 0, GR_TEXOPS, 0, -1, 0, -1, -1, -1}};
}

// Starts from the shared device table and replaces what draws and graphs ask for. The entries are
// plain function pointers, so the lambdas cannot capture and keep their state in `g`. Dx9FrameTest
// calls this again to undo its own replacements.
IGrCallbackTable FakeTable() {
  IGrCallbackTable t = dx9test::FakeDeviceTable();
  t.perfAddCounter = [](uint32_t counter, int32_t amount) {
    g.calls.push_back("counter " + std::to_string(counter) + " " + std::to_string(amount));
  };
  t.idMarkUsed = [](uint32_t, uint32_t type, uint32_t id) {
    g.calls.push_back("mark " + std::to_string(type) + " " + std::to_string(id));
  };
  t.materialGetPassStages = PassStages;
  t.materialIsBinary = [](uint32_t id) {
    // A filled block alone makes a material binary, so a test switches the kind by assigning
    // `binary` before the material's first use.
    return id < g.materials.size() && !g.materials[id].binary.empty();
  };
  t.materialGetShaderData = [](uint32_t id, uint32_t, uint32_t* flags, uint32_t* count,
                               const uint32_t** transforms) -> const void* {
    *flags = g.materials[id].flags;
    *count = 0;
    *transforms = nullptr;
    // Points into the material's own vector: the block must not be reassigned while a caller still
    // reads it.
    return g.materials[id].binary.data();
  };
  t.collageGetIds = [](uint32_t, uint32_t* count, const uint32_t** ids) {
    *count = uint32_t(g.collage.size());
    *ids = g.collage.data();
  };
  t.dynasetGetVertexFormat = [](uint32_t id) { return g.formats[id % g.formats.size()]; };
  t.dynasetGetVertexCount = [](uint32_t) { return 3u; };
  t.dynasetGetIndexCount = [](uint32_t) { return 3u; };
  t.dynasetOutputVertices = [](uint32_t vertexCount, void* vertices, uint32_t format, uint32_t,
                            uint16_t* indices, uint32_t, uint32_t, const GrMatrix*,
                            uint32_t* transformed, uint32_t) {
    // All three vertices sit at the origin, so the triangle covers no pixels. That is enough for
    // tests that look at device calls and states; Dx9FrameTest supplies real vertices.
    memset(vertices, 0, size_t(vertexCount) * GrFvfGetVertexSize(format));
    for (uint16_t i = 0; i < 3; ++i) indices[i] = i;
    *transformed = 0;
  };
  t.transformGetSnapshot = [](uint32_t, float* view, float* projection, float* eye) {
    // Counts the reads, which lets a test see whether the batch reused the matrices of a snapshot
    // id or asked again.
    ++g.snapshotReads;
    memcpy(view, g.view, 64);
    memcpy(projection, g.projection, 64);
    // Three different values, so that the camera constant shows its component order; a program
    // sees them as 1, 2, 3 with w 1.
    eye[0] = 1, eye[1] = 2, eye[2] = 3;
  };
  t.modelGetSubmodelMatrices = [](uint32_t, uint32_t, uint32_t* count, const float** matrices) {
    // Static because the caller gets a pointer into it. The matrices stay valid until the next
    // call, which refills the same storage with one identity per bone.
    static std::vector<float> m;
    m.assign(size_t(g.boneCount) * 16, 0);
    for (uint32_t i = 0; i < g.boneCount; ++i)
      for (uint32_t k = 0; k < 4; ++k) m[i * 16 + k * 5] = 1;
    *count = g.boneCount;
    *matrices = m.data();
  };
  t.modelGetBumpMatrices = [](uint32_t, uint32_t, const uint32_t*, const float** out) {
    *out = g.bump;
  };
  // The range is handed out as a pointer into `g`, so a test can change it between two draws of
  // the overlay. The two lines here are the reason why Feed passes two values.
  t.perfGraphGetData = [](uint32_t, const wchar** title, uint32_t* lines,
                          const wchar* const** names, const uint32_t** colors, const float** range,
                          uint32_t* toggleCount, const wchar* const** toggleNames,
                          uint32_t* toggleBits, const float**) {
    static const wchar* const kNames[] = {u"Frame", u"Draws"};
    static const uint32_t kColors[] = {0xFFFF0000u, 0xFF00FF00u};
    static const wchar* const kToggles[] = {u"One", u"Two", u"Three", u"Four"};
    if (!g.graphAlive) {
      *lines = *toggleCount = 0;
      return;
    }
    *title = u"Timing";
    *lines = 2;
    *names = kNames;
    *colors = kColors;
    *range = g.range;
    *toggleCount = 4;
    *toggleNames = kToggles;
    *toggleBits = g.toggles;
  };
  // Stores the word without copying it to g.toggles, so the graph keeps reporting 0. Bits that add
  // up over several keys therefore come from the overlay's own state.
  t.perfGraphSetToggles = [](uint32_t, uint32_t bits) { g.setToggles = bits; };
  return t;
}
// One table for the whole run, passed to the device by address: replacing an entry takes effect in
// place, and also lasts into later tests unless it is put back.
IGrCallbackTable g_table = FakeTable();

// The fake vertex shader set-up: every built-in at a register of this map.
struct VsCall {
  uint32_t material, pass, directional, omni;
  bool inBatch;  // the context said a batch runs
};
// One entry for each pass of each item that reached the vertex shader set-up, in drawing order.
// This is how tests read off the order of items and passes and the light counts.
std::vector<VsCall> g_vs;
// Handed out as the register map of every fake shader. An entry is register | count << 16; SetUp
// sets all to kNone, so a test names just the constants it wants sent.
uint32_t g_map[DX_CONST_BUILTINS];
bool g_vsFails = false;
bool FakeSetVertexShader(IDx9::DxContext* c, uint32_t material, uint32_t, uint32_t pass,
                         uint32_t fvf, uint32_t directional, uint32_t omni, const void*, uint32_t,
                         uint32_t* map) {
  g_vs.push_back({material, pass, directional, omni, c->drawInBatch});
  // The draw needs its vertex format bound even with a fake shader. The context's vsFvf is
  // compared first and updated after, so a run of items with one format binds it once.
  if (fvf != c->vsFvf) {
    IDxFvfSet(c, fvf);
    c->vsFvf = fvf;
  }
  memcpy(map, g_map, sizeof(g_map));
  // The call is recorded and the map filled even when failure is asked for, so a test can tell
  // "tried and failed" from "never tried".
  return !g_vsFails;
}

// --- records
using dx9test::Exec;
using dx9test::Record;

// Builds a command 21: the header, then the records in the order of the calls. The calls return
// the batch itself, so they can be chained.
struct Batch {
  std::vector<uint8_t> bytes = Record(DDI_CMD_BATCH, DdiBatch::SIZE);
  // The byte count includes the header, so a batch without records is already a complete command.
  Batch() { DdiPut32(bytes.data(), DdiBatch::BYTES, DdiBatch::SIZE); }
  Batch& Shader(uint32_t id, uint32_t flags = 0) {
    std::vector<uint8_t> r = Record(DDI_CMD_BATCH_SHADER, DdiBatchShader::SIZE);
    DdiPut32(r.data(), DdiBatchShader::SHADER, id);
    DdiPut32(r.data(), DdiBatchShader::SHADER_FLAGS, flags);
    return Add(r);
  }
  Batch& Collage(uint32_t id = 0, float nearest = 1) {
    std::vector<uint8_t> r = Record(DDI_CMD_BATCH_COLLAGE, DdiBatchCollage::SIZE);
    DdiPut32(r.data(), DdiBatchCollage::COLLAGE, id);
    DdiPutF32(r.data(), DdiBatchCollage::NEAREST, nearest);
    return Add(r);
  }
  // A dynamic geometry object; its id picks its vertex format.
  Batch& Draw(uint32_t dynaset, uint32_t group = 0, uint32_t flags = 0, uint32_t lights = 0,
              uint32_t snapshot = 1, uint32_t color = 0xFF336699u) {
    // With the defaults the item is unlit, in draw group 0, and shares snapshot 1 with its
    // neighbours. A test passes only what it wants to differ.
    std::vector<uint8_t> r = Record(DDI_CMD_DRAW_DYNASET, DdiDraw::SIZE);
    DdiPut32(r.data(), DdiDraw::GEOMETRY, dynaset);
    DdiPut32(r.data(), DdiDraw::SNAPSHOT, snapshot);
    DdiPut32(r.data(), DdiDraw::DRAW_FLAGS, flags);
    DdiPut32(r.data(), DdiDraw::COLOR, color);
    DdiPut32(r.data(), DdiDraw::DRAW_GROUP, group);
    // Bit n selects light slot n: 3 takes slots 0 and 1, 0x3FF takes slots 0 to 9.
    DdiPut32(r.data(), DdiDraw::LIGHT_MASK, lights);
    return Add(r);
  }
  Batch& Add(const std::vector<uint8_t>& r) {
    // May move the bytes, so take pointers into the batch, as the draw list does, only after the
    // last record is added.
    bytes.insert(bytes.end(), r.begin(), r.end());
    // Rewritten after each record, which keeps the command valid at every step of the chain.
    DdiPut32(bytes.data(), DdiBatch::BYTES, uint32_t(bytes.size()));
    return *this;
  }
};

// Keeps the lines that start with the prefix. End the prefix after the number:
// "SetVertexShaderConstantF(6," finds register 6, while without the comma it would also take
// register 60.
std::vector<std::string> Lines(const std::vector<std::string>& log, const char* prefix) {
  std::vector<std::string> out;
  for (const std::string& line : log)
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  return out;
}

class Dx9DrawTest : public ::testing::Test {
 protected:
  // The order counts: the hooks and the fake state are in place before the device starts, because
  // the start already calls into them. A test may still change `g` afterwards, before the first
  // batch uses a material.
  void SetUp() override {
    dx9test::ResetStandIn();
    dx9test::InstallAllHooks(FakeSetVertexShader);
    g = Engine{};
    dx9test::ResetFake("Draw test");
    g.materials.resize(4);
    // Four materials with one pass of one texture each; tests use ids 1 and 2 and replace the
    // passes where they need more.
    for (FakeMaterial& m : g.materials) m.passes = {Stages()};
    g_vs.clear();
    g_vsFails = false;
    for (uint32_t i = 0; i < DX_CONST_BUILTINS; ++i) g_map[i] = kNone;
    // A fatal failure in the helper only leaves the helper. The wrapper makes it leave SetUp as
    // well, so that no test runs with m_c still null.
    ASSERT_NO_FATAL_FAILURE(dx9test::StartFakeDevice(&g_table, &m_c));
  }
  void TearDown() override {
    // Puts the real set-up back, since the replacement is global and would otherwise outlast this
    // test.
    IDxDrawSetVertexShaderForTest(nullptr);
    dx9test::FinishFakeDevice();
  }
  // Runs the batch with the call log on; answers the batch's own result.
  std::vector<std::string> Run(const Batch& b, uint32_t* result = nullptr) {
    // Throws away lines left over from earlier steps, so the answer holds the calls of this batch
    // only.
    d3d9::testing::LogTake();
    d3d9::testing::LogEnable(true);
    uint32_t r = IDxExecuteBatch(m_c, b.bytes.data());
    d3d9::testing::LogEnable(false);
    if (result) *result = r;
    return d3d9::testing::LogTake();
  }
  // Asks the device and not the draw code's cache, so a state the cache believes sent but the
  // device never got shows up here.
  uint32_t RenderState(uint32_t state) {
    uint32_t v = 0;
    m_c->device->GetRenderState(state, &v);
    return v;
  }
  std::vector<float> VsConstant(uint32_t reg, uint32_t count = 1) {
    // A register is four floats; the count is in registers, the result in floats.
    std::vector<float> v(size_t(count) * 4);
    m_c->device->GetVertexShaderConstantF(reg, v.data(), count);
    return v;
  }
  IDx9::DxContext* m_c = nullptr;
};

TEST(Dx9Draw, StartUpFillsTheBatchAndOverlayHooks) {
  EXPECT_TRUE(IDxDrawHooksRegistered());
  EXPECT_TRUE(IDxPerfHudHooksRegistered());
}

// The limit applies to the size of the determinant, not its sign. The first matrix has 1e-3 cubed
// = 1e-9, below 1e-8, and gives zeros; the mirror has -2, whose size 2 passes.
TEST(Dx9Matrix, InverseNeedsADeterminantAbove1e8InSizeSoMirrorsInvert) {
  const float tiny[16] = {1e-3f, 0, 0, 0, 0, 1e-3f, 0, 0, 0, 0, 1e-3f, 0, 0, 0, 0, 1};  // 1e-9
  float out[16];
  IDxMatrixInverse(tiny, out);
  for (float v : out) EXPECT_EQ(v, 0.0f);
  // A mirror (negative determinant) inverts: m x inverse = identity.
  const float mirror[16] = {-2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 4, 5, 1};
  IDxMatrixInverse(mirror, out);
  float product[16];
  IDxMatrixMultiply(mirror, out, product);
  // Indices 0, 5, 10 and 15 are the diagonal, so i % 5 == 0 picks the ones of the identity.
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(product[i], i % 5 == 0 ? 1.0f : 0.0f, 1e-6f) << i;
}

// The record's colours arrive last component first: 0.1, 0.2, 0.3 is stored as 0.3, 0.2, 0.1, and
// the second colour 0.4, 0.5, 0.6 lands in `ambient` with 0.6 in front.
TEST_F(Dx9DrawTest, LightSlotsReverseTheirColoursAndCapTheRange) {
  std::vector<uint8_t> r = Record(DDI_CMD_LIGHT, DdiLight::SIZE);
  DdiPut32(r.data(), DdiLight::SLOT, 5);
  DdiPut32(r.data(), DdiLight::LIGHT_TYPE, 1);
  for (uint32_t i = 0; i < 3; ++i) {
    DdiPutF32(r.data(), DdiLight::COLOR + i * 4, 0.1f * float(i + 1));
    DdiPutF32(r.data(), DdiLight::COLOR2 + i * 4, 0.4f + 0.1f * float(i));
  }
  // As a float these bits are a NaN, which never equals itself, so the test writes and compares
  // them as an integer.
  DdiPut32(r.data(), DdiLight::VECTOR, 0xFFFFFFFFu);  // raw bits, kept as they are
  DdiPutF32(r.data(), DdiLight::FAR, 1e30f);
  ASSERT_EQ(Exec(r), DDI_OK);
  const IDx9::DxLightSlot& light = m_c->lights[5];
  EXPECT_EQ(light.type, 1u);
  EXPECT_EQ(light.diffuse[0], 0.3f);
  EXPECT_EQ(light.diffuse[2], 0.1f);
  EXPECT_EQ(light.ambient[0], 0.6f);
  EXPECT_EQ(light.vector[0], 0xFFFFFFFFu);
  EXPECT_EQ(light.range, 1e19f);
  // Taken from the distance as sent, 1e30, and not from the capped range of 1e19.
  EXPECT_EQ(light.inverseRange, 32.0f / 1e30f);
}

// Shader and collage records only set what later draw records use: without a draw not even the
// vertex shader set-up runs.
TEST_F(Dx9DrawTest, OnlyShaderAndCollageRecordsDrawNothing) {
  Batch b;
  b.Shader(1).Collage().Shader(2).Collage();
  uint32_t result = kNone;
  std::vector<std::string> log = Run(b, &result);
  EXPECT_EQ(result, DDI_OK);
  EXPECT_TRUE(Lines(log, "Draw").empty());
  EXPECT_TRUE(g_vs.empty());
}

// A draw group has four chains. The first three formats get one each; the fourth and every later
// one share chain 3, whose key moves to the format that joined last. The group is then drawn chain
// by chain, so item 5, with the format of item 0, moves up to second place.
TEST_F(Dx9DrawTest, FormatsShareChainsAndChainThreeTakesEveryFurtherFormat) {
  const uint32_t t = GR_FVF_TEXCOORDS(1);
  g.formats = {GR_FVF_POSITION, GR_FVF_POSITION | GR_FVF_NORMAL, GR_FVF_POSITION | GR_FVF_DIFFUSE,
               GR_FVF_POSITION | t, GR_FVF_POSITION | GR_FVF_NORMAL | t};
  Batch b;
  b.Shader(1).Collage();
  for (uint32_t id : {0u, 1u, 2u, 3u, 4u, 0u, 3u}) b.Draw(id);
  b.Draw(1, 7);  // a new draw group flushes the chains first
  std::vector<DxDrawListEntry> list = IDxDrawListForTest(m_c, b.bytes.data());
  ASSERT_EQ(list.size(), 8u);
  // The keys hold the Direct3D form of the format, so the expected values go through the same
  // conversion.
  auto fvf = [](uint32_t id) { return IDxFvfFromGrFvf(g.formats[id]); };
  const uint8_t* first = b.bytes.data() + DdiBatch::SIZE + DdiBatchShader::SIZE + DdiBatchCollage::SIZE;
  auto index = [&](const DxDrawListEntry& e) {
    // Byte distance over record size gives the item number. This works because nothing but draw
    // records of one size follows the collage record.
    return uint32_t((static_cast<const uint8_t*>(e.record) - first) / DdiDraw::SIZE);
  };
  // Chain 0: items 0 and 5; chain 1: 1; chain 2: 2; chain 3: 3, 4, 6 with its
  // key following each new format; then the next group.
  const uint32_t order[] = {0, 5, 1, 2, 3, 4, 6, 7};
  const uint32_t chains[] = {0, 0, 1, 2, 3, 3, 3, 0};
  const uint32_t keys[] = {fvf(0), fvf(0), fvf(1), fvf(2), fvf(3), fvf(4), fvf(3), fvf(1)};
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(index(list[i]), order[i]) << i;
    EXPECT_EQ(list[i].chain, chains[i]) << i;
    EXPECT_EQ(list[i].key, keys[i]) << i;
  }
}

// The whole run of a material goes through pass 0 before pass 1 starts: items 0 and 1, then 0 and
// 1 again, then item 2 with the next material. Drawing each item's passes back to back would give
// the pass order 0, 1, 0, 1.
TEST_F(Dx9DrawTest, ATwoPassMaterialDrawsItsRunTwiceThenTheNextStartsAtPassZero) {
  g.materials[1].passes = {Stages(), Stages()};
  Batch b;
  b.Shader(1).Collage().Draw(0).Draw(1).Shader(2).Draw(2);
  uint32_t result = kNone;
  std::vector<std::string> log = Run(b, &result);
  EXPECT_EQ(result, DDI_OK);
  ASSERT_EQ(g_vs.size(), 5u);
  const uint32_t materials[] = {1, 1, 1, 1, 2}, passes[] = {0, 0, 1, 1, 0};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(g_vs[i].material, materials[i]) << i;
    EXPECT_EQ(g_vs[i].pass, passes[i]) << i;
  }
  // Pass 1 tests depth EQUAL (3), pass 0 of the next material LESSEQUAL (4) again.
  std::vector<std::string> zfunc = Lines(log, "SetRenderState(23,");
  // Two changes only: LESSEQUAL is already in force when the batch starts, so the first pass 0
  // sends nothing.
  ASSERT_EQ(zfunc.size(), 2u);
  EXPECT_EQ(zfunc[0], "SetRenderState(23, 3) = 0");
  EXPECT_EQ(zfunc[1], "SetRenderState(23, 4) = 0");
  EXPECT_EQ(Lines(log, "DrawIndexedPrimitive").size(), 5u);
  // Counters: 5 draws, 2 materials, 3 passes.
  std::vector<std::string> counters;
  // The blank after the id keeps "counter 2 " from matching a counter 20. The comparison below
  // also fixes that each of the three is reported once for the batch, as a total: 2 items x 2
  // passes + 1 = 5 draws.
  for (const std::string& call : g.calls)
    if (call.rfind("counter 2 ", 0) == 0 || call.rfind("counter 6 ", 0) == 0 ||
        call.rfind("counter 7 ", 0) == 0)
      counters.push_back(call);
  EXPECT_EQ(counters, (std::vector<std::string>{"counter 2 5", "counter 6 2", "counter 7 3"}));
}

// Only eight point lights fit into the constants, and they are taken from the highest slot down:
// slot 9 fills the first set and slot 2 the eighth. Slots 0 and 1 lose their diffuse part but
// still count in the ambient sum, 55 and not 52.
TEST_F(Dx9DrawTest, TenOmniLightsUseTheEightHighestAndAllAddAmbient) {
  for (uint32_t slot = 0; slot < 10; ++slot) {
    IDx9::DxLightSlot& light = m_c->lights[slot];
    light = IDx9::DxLightSlot{};
    light.type = 1;
    light.ambient[0] = float(slot + 1);
    light.diffuse[0] = float(slot + 1);
    light.inverseRange = 1;
  }
  // Register 10, one register long. Giving only the first and the eighth light a place is enough
  // to check both ends of the selection.
  g_map[DX_CONST_LIGHT_AMBIENT] = 10 | 1u << 16;
  g_map[DX_CONST_LIGHT_PT_DIFFUSE0] = 11 | 1u << 16;
  g_map[DX_CONST_LIGHT_PT_DIFFUSE0 + 7] = 12 | 1u << 16;
  Batch b;
  b.Shader(1, 0x80000).Collage().Draw(0, 0, 0, 0x3FF);
  Run(b);
  ASSERT_EQ(g_vs.size(), 1u);
  EXPECT_EQ(g_vs[0].omni, 8u);
  EXPECT_EQ(VsConstant(10)[0], 55.0f);  // 1 + 2 + ... + 10
  EXPECT_EQ(VsConstant(11)[0], 10.0f);  // slot 9 first
  EXPECT_EQ(VsConstant(12)[0], 3.0f);   // slot 2 eighth
}

TEST_F(Dx9DrawTest, DirectionalLightsStayOutWithDrawFlag1000AndColouredFormatsAreUnlit) {
  // A default slot counts as directional, type 1 as a point light, so mask 3 offers one of each.
  m_c->lights[0] = IDx9::DxLightSlot{};
  m_c->lights[1] = IDx9::DxLightSlot{};
  m_c->lights[1].type = 1;
  g.formats = {GR_FVF_POSITION | GR_FVF_NORMAL, GR_FVF_POSITION | GR_FVF_DIFFUSE};
  Batch b;
  // Three draws with the same mask: the first takes both lights, the second loses the directional
  // one to its draw flag, and the third has a vertex colour and no normal and takes none.
  b.Shader(1, 0x80000).Collage().Draw(0, 0, 0, 3).Draw(0, 0, 0x1000, 3).Draw(1, 1, 0, 3);
  Run(b);
  ASSERT_EQ(g_vs.size(), 3u);
  EXPECT_EQ(g_vs[0].directional, 1u);
  EXPECT_EQ(g_vs[0].omni, 1u);
  EXPECT_EQ(g_vs[1].directional, 0u);
  EXPECT_EQ(g_vs[1].omni, 1u);
  EXPECT_EQ(g_vs[2].directional + g_vs[2].omni, 0u);
}

// Items with ids 4, 4 and 5: the second reuses the matrices of the first, so two reads serve three
// draws.
TEST_F(Dx9DrawTest, ASnapshotIsReadOncePerIdAndTheWorldComesFromTheSubmodel) {
  Batch b;
  b.Shader(1).Collage().Draw(0, 0, 0, 0, 4).Draw(1, 0, 0, 0, 4).Draw(2, 0, 0, 0, 5);
  Run(b);
  EXPECT_EQ(g.snapshotReads, 2u);
}

TEST_F(Dx9DrawTest, DepthStatesFollowMaterialPassAndDrawFlags) {
  struct Case {
    // `material` is the flag word of the batch's shader record, `draw` that of the draw record.
    // The material's own flags stay 0 throughout, so a row shows the effect of the records alone.
    // The expected values are what the last pass leaves behind, hence pass 1 where `passes` is 2.
    uint32_t material, draw, passes;
    uint32_t func, write, enable;
    float bias;
  } cases[] = {
      {0, 0, 1, 4, 1, 1, 0},
      {0x100, 0, 1, 4, 0, 1, 0},
      {0x80, 0, 1, 4, 1, 0, 0},
      {0, 0x4, 1, 3, 1, 1, 0},
      {0x800000, 0, 1, 4, 0, 1, 0},
      {0x4000000, 0, 1, 4, 0, 1, 0},
      {0x4400000, 0, 1, 4, 1, 1, 0},
      {0x4400000, 0x20000, 1, 4, 0, 1, 0},
      {0, 0, 2, 3, 1, 1, 0},                       // the last pass drawn is pass 1: EQUAL
      {0, 0x40, 2, 4, 1, 1, 0},                    // LESSEQUAL on every pass
      {0x40000000, 0, 2, 3, 1, 1, -1.0f / 65535},  // bias on later passes
  };
  for (const Case& k : cases) {
    g.materials[1].passes.assign(k.passes, Stages());
    g.materials[1].flags = 0;
    // Drops the shader made for the previous row; otherwise the material would keep its earlier
    // number of passes.
    IDxShaderFree(m_c, 1);
    Batch b;
    b.Shader(1, k.material).Collage().Draw(0, 0, k.draw);
    Run(b);
    EXPECT_EQ(RenderState(D3DRS_ZFUNC), k.func) << k.material << " " << k.draw;
    EXPECT_EQ(RenderState(D3DRS_ZWRITEENABLE), k.write) << k.material << " " << k.draw;
    EXPECT_EQ(RenderState(D3DRS_ZENABLE), k.enable) << k.material << " " << k.draw;
    // The device stores the depth bias as the bits of a float in an integer state, so they are
    // turned back before comparing.
    EXPECT_EQ(std::bit_cast<float>(RenderState(D3DRS_DEPTHBIAS)), k.bias) << k.material;
  }
}

// With shader flags 0x20000 the texture factor is the draw's colour; with 0x60000 it is 0 even
// though the draw still has its default colour. States 60 and 168 in the log are the texture
// factor and the colour write mask.
TEST_F(Dx9DrawTest, ColourWriteMasksAndTextureFactor) {
  Batch b;
  b.Shader(1, 0x20000).Collage().Draw(0, 0, 0, 0, 1, 0x80112233u);
  Run(b);
  EXPECT_EQ(RenderState(D3DRS_COLORWRITEENABLE), 15u);
  EXPECT_EQ(RenderState(D3DRS_TEXTUREFACTOR), 0x80112233u);
  Batch zero;
  zero.Shader(1, 0x60000).Collage().Draw(0);
  std::vector<std::string> log = Run(zero);
  EXPECT_EQ(RenderState(D3DRS_TEXTUREFACTOR), 0u);
  // Unchanged values are not sent again.
  log = Run(zero);
  EXPECT_TRUE(Lines(log, "SetRenderState(60,").empty());
  EXPECT_TRUE(Lines(log, "SetRenderState(168,").empty());
}

// Here the plane is not given to the device but written into the projection, so that the cut
// happens at depth 0. The plane y = 2 becomes a third column of 0, 1, 0, -2, which makes z' = y -
// 2: points below y = 2 get a negative z' and are clipped.
TEST_F(Dx9DrawTest, TheEmulatedPlaneBecomesTheProjectionsThirdColumnAlsoInAMirror) {
  m_c->adapter.compatFlags |= 0x1;
  std::vector<uint8_t> planes = Record(DDI_CMD_CLIP_PLANES, DdiClipPlanes::Size(1));
  DdiPut32(planes.data(), DdiClipPlanes::IN_FRAME, 1);
  DdiPut32(planes.data(), DdiClipPlanes::COUNT, 1);
  const float plane[4] = {0, 1, 0, -2};
  for (uint32_t i = 0; i < 4; ++i) DdiPutF32(planes.data(), DdiClipPlanes::PLANES + i * 4, plane[i]);
  ASSERT_EQ(Exec(planes), DDI_OK);
  EXPECT_EQ(m_c->clipPlanes, 1u);
  for (bool mirrored : {false, true}) {
    float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1};
    if (mirrored) view[0] = -1;  // a reflection: negative determinant
    memcpy(g.view, view, 64);
    const float projection[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1.001f, 1, 0, 0, -0.1f, 0};
    memcpy(g.projection, projection, 64);
    Batch b;
    // Each view gets its own snapshot id. With the same id twice the batch would go on using the
    // matrices it has read and never see the mirrored view.
    b.Shader(1).Collage().Draw(0, 0, 0, 0, mirrored ? 9 : 8);
    Run(b);
    float viewProj[16], inverse[16], m[16];
    IDxMatrixMultiply(view, projection, viewProj);
    IDxMatrixInverse(viewProj, inverse);
    IDxMatrixTranspose(inverse, m);
    const float* got = IDxDrawProjectionForTest(m_c);
    float column[4], expected[4];
    // A plane moves by the inverse transpose of the matrix that moves points, here view x
    // projection. This repeats the calculation independently to obtain the plane in clip space.
    for (int j = 0; j < 4; ++j)
      expected[j] = plane[0] * m[j] + plane[1] * m[4 + j] + plane[2] * m[8 + j] + plane[3] * m[12 + j];
    for (int j = 0; j < 4; ++j) {
      // The projection times the oblique identity: column 2 = projection x plane'.
      column[j] = 0;
      for (int k = 0; k < 4; ++k) column[j] += projection[j * 4 + k] * expected[k];
    }
    float norm = 0;
    for (int j = 0; j < 4; ++j) {
      EXPECT_NEAR(got[j * 4 + 2], column[j], 1e-4f) << mirrored << " " << j;
      // Guards against a column of zeros. An inverse that refused negative determinants would give
      // the zero matrix for the mirror and flatten all its depths to 0; here the sizes add up to
      // 3.
      norm += std::fabs(got[j * 4 + 2]);
    }
    EXPECT_GT(norm, 0.1f) << "the reflected pass keeps its depths";
  }
}

TEST_F(Dx9DrawTest, HardwarePlanesApplyAtOnceAndAFailingPlaneGives7) {
  m_c->adapter.compatFlags &= ~0x1u;
  std::vector<uint8_t> planes = Record(DDI_CMD_CLIP_PLANES, DdiClipPlanes::Size(2));
  DdiPut32(planes.data(), DdiClipPlanes::IN_FRAME, 1);
  DdiPut32(planes.data(), DdiClipPlanes::COUNT, 2);
  ASSERT_EQ(Exec(planes), DDI_OK);
  // One enable bit for each plane, so two planes give 3.
  EXPECT_EQ(RenderState(D3DRS_CLIPPLANEENABLE), 3u);
  // The planes went out untransformed and so belong to no snapshot.
  EXPECT_EQ(m_c->frustumId, DDI_INVALID_ID);
  // The stand-in has six planes: a seventh is refused.
  std::vector<uint8_t> seven = Record(DDI_CMD_CLIP_PLANES, DdiClipPlanes::Size(7));
  DdiPut32(seven.data(), DdiClipPlanes::IN_FRAME, 1);
  DdiPut32(seven.data(), DdiClipPlanes::COUNT, 7);
  // The refusal of a single plane reaches the caller as the result of the whole command.
  EXPECT_EQ(Exec(seven), DDI_ERR_NOT_POSSIBLE);
  // Stored only: no device call.
  DdiPut32(planes.data(), DdiClipPlanes::IN_FRAME, 0);
  d3d9::testing::LogEnable(true);
  ASSERT_EQ(Exec(planes), DDI_OK);
  d3d9::testing::LogEnable(false);
  EXPECT_TRUE(Lines(d3d9::testing::LogTake(), "SetClipPlane").empty());
}

TEST_F(Dx9DrawTest, ConstantCachesSendChangesOnlyAndRangesPastThemWhole) {
  const float a[4] = {1, 2, 3, 4};
  d3d9::testing::LogTake();
  d3d9::testing::LogEnable(true);
  IDxSetVertexConstant(m_c, 5, a);
  IDxSetVertexConstant(m_c, 5, a);        // unchanged: not sent
  IDxSetVertexConstant(m_c, 60, a);       // above the cache: always
  IDxSetVertexConstant(m_c, 60, a);
  // Equal as floats but different in the sign bit. The vertex cache compares bits and sends the
  // second one, the pixel cache compares values and does not.
  const float minusZero[4] = {-0.0f, 2, 3, 4}, zero[4] = {0, 2, 3, 4};
  IDxSetVertexConstant(m_c, 6, zero);
  IDxSetVertexConstant(m_c, 6, minusZero);  // bit for bit: sent
  IDxSetPixelConstant(m_c, 3, zero);
  IDxSetPixelConstant(m_c, 3, minusZero);   // as floats: equal
  // 20 bones of 3 registers: 240 floats, or 60 registers.
  std::vector<float> bones(size_t(20) * 12, 1.0f);
  // The range starts inside the cache and ends behind it. Since registers past 52 cannot be
  // compared, the whole range goes out both times, yet the part up to register 52 still updates
  // the cache.
  IDxSetVertexConstants(m_c, 10 | 60u << 16, bones.data());  // c10..c69, past the cache
  IDxSetVertexConstants(m_c, 10 | 60u << 16, bones.data());
  std::vector<float> pixel(4, 7.0f);
  // Registers 9 to 31 have no cache entry. Each is sent here once and register 9 once more below,
  // hence two lines for 9 and one for 31.
  for (uint32_t reg = 9; reg < 32; ++reg) IDxSetPixelConstant(m_c, reg, pixel.data());
  IDxSetPixelConstant(m_c, 9, pixel.data());
  d3d9::testing::LogEnable(false);
  std::vector<std::string> log = d3d9::testing::LogTake();
  EXPECT_EQ(Lines(log, "SetVertexShaderConstantF(5,").size(), 1u);
  EXPECT_EQ(Lines(log, "SetVertexShaderConstantF(60,").size(), 2u);
  EXPECT_EQ(Lines(log, "SetVertexShaderConstantF(6,").size(), 2u);
  EXPECT_EQ(Lines(log, "SetPixelShaderConstantF(3,").size(), 1u);
  EXPECT_EQ(Lines(log, "SetVertexShaderConstantF(10, 60)").size(), 2u);
  EXPECT_EQ(Lines(log, "SetPixelShaderConstantF(9,").size(), 2u);
  EXPECT_EQ(Lines(log, "SetPixelShaderConstantF(31,").size(), 1u);
  EXPECT_EQ(m_c->mirror.vsConstants[52][0], 1.0f);
  // Register 8 is the last cached one. It must still be 0 after the writes to 9 and above, which
  // must not spill into the cache.
  EXPECT_EQ(m_c->mirror.psConstants[8][0], 0.0f);
}

// 250 + 10 reaches 260, so only the 6 registers up to 255 are sent. Both calls send them, because
// these registers lie above the cache; the shader's flag is what limits the log message to one.
TEST_F(Dx9DrawTest, ARangePast256IsCutAndLoggedOncePerShader) {
  IDx9::CShader* shader = IDxShaderGet(m_c, 1);
  std::vector<float> values(size_t(10) * 4, 2.0f);
  d3d9::testing::LogTake();
  d3d9::testing::LogEnable(true);
  IDxSetVertexConstants(m_c, 250 | 10u << 16, values.data(), shader);
  IDxSetVertexConstants(m_c, 250 | 10u << 16, values.data(), shader);
  d3d9::testing::LogEnable(false);
  EXPECT_EQ(Lines(d3d9::testing::LogTake(), "SetVertexShaderConstantF(250, 6)").size(), 2u);
  EXPECT_TRUE(shader->loggedConstants);
}

TEST_F(Dx9DrawTest, OutOfRangeLayersBindNoTextureAndBumpValuesAreClamped) {
  g.materials[1].passes = {Stages(5, 0, 0x800000)};  // layer 5 of a collage of 2, bump entry
  // Two of the four values are NaNs, which an ordinary comparison against the limits can let
  // through; they must come out as 0, and 2.0 as 1.0.
  g.bump[0] = std::numeric_limits<float>::quiet_NaN();
  g.bump[1] = 2.0f;
  g.bump[2] = -0.5f;
  g.bump[3] = std::bit_cast<float>(0xFFFFFFFFu);
  Batch b;
  b.Shader(1).Collage().Draw(0).Draw(1);
  std::vector<std::string> log = Run(b);
  EXPECT_EQ(Lines(log, "DrawIndexedPrimitive").size(), 2u);
  // A line without the word "texture" counts as a call that binds nothing.
  for (const std::string& line : Lines(log, "SetTexture(0"))
    EXPECT_EQ(line.find("texture"), std::string::npos) << line;
  EXPECT_TRUE(IDxShaderGet(m_c, 1)->loggedLayer);
  std::vector<std::string> bump = Lines(log, "SetTextureStageState(0, 7,");
  ASSERT_FALSE(bump.empty());
  EXPECT_EQ(bump[0], "SetTextureStageState(0, 7, 0) = 0");
  EXPECT_EQ(Lines(log, "SetTextureStageState(0, 8,")[0],
            "SetTextureStageState(0, 8, " + std::to_string(std::bit_cast<uint32_t>(1.0f)) + ") = 0");
  EXPECT_EQ(Lines(log, "SetTextureStageState(0, 10,")[0], "SetTextureStageState(0, 10, 0) = 0");
}

// A binary material whose texture record names layer 200 of a collage of 2:
// the sampler binds nothing (logged once) and the items draw with the pass's
// pixel shader, whose material constant gets its register.
TEST_F(Dx9DrawTest, ABinaryMaterialDrawsWithItsPixelShaderAndALayerPastTheCollageBindsNothing) {
  std::vector<uint32_t> ps;
  std::string error;
  ASSERT_TRUE(d3d9ps::Assemble(
      "ps_2_0\ndcl t0.xy\ndcl_2d s0\ndcl_2d s1\ntexld r0, t0, s0\ntexld r1, t0, s1\n"
      "mul r0, r0, r1\nmul r0, r0, c3\nmov oC0, r0",
      &ps, &error))
      << error;
  dx9sb::Block block;
  // The second record names layer 200, and the pass uses it for sampler 1, so sampler 0 gets a
  // real layer while sampler 1 stays empty.
  block.textures = {{0, {0}}, {200, {0}}};
  // The program's constant c3, one register long, is fed from the built-in of that name; the
  // shader multiplies by it.
  block.programs = {{ps, {{"grModelColor", 1u << 16 | 3}}}};
  dx9sb::Pass pass;
  pass.textures = {0, 1};
  pass.coords = {0};
  pass.sources = {kNone};
  block.techniques = {{"h", 0x0200, 0, {pass}}};
  g.materials[1].binary = block.Build().bytes;
  Batch b;
  b.Shader(1).Collage().Draw(0).Draw(1);
  std::vector<std::string> log = Run(b);
  EXPECT_NE(dynamic_cast<IDx9::CShaderBinary*>(IDxShaderGet(m_c, 1)), nullptr);
  EXPECT_EQ(Lines(log, "DrawIndexedPrimitive").size(), 2u);
  EXPECT_TRUE(IDxShaderGet(m_c, 1)->loggedLayer);
  for (const std::string& line : Lines(log, "SetTexture(1"))
    EXPECT_EQ(line.find("texture"), std::string::npos) << line;
  // The model colour, once for both items (the cache keeps it).
  EXPECT_EQ(Lines(log, "SetPixelShaderConstantF(3, 1)").size(), 1u);
  std::vector<std::string> shaders = Lines(log, "SetPixelShader(");
  ASSERT_EQ(shaders.size(), 2u) << "set once, unset at the end";
  EXPECT_NE(shaders[0], "SetPixelShader(0) = 0");
  // The batch unbinds its pixel shader when it ends. The next batch therefore cannot rely on it
  // and sets and unsets it again, two calls each time.
  EXPECT_EQ(shaders[1], "SetPixelShader(0) = 0");
  // The next batch sets it again.
  log = Run(b);
  EXPECT_EQ(Lines(log, "SetPixelShader(").size(), 2u);
}

// A program material reading the per-draw names: the fog over depth, the
// world-view-projection rows, the camera and (in its pixel program) the fog
// colour come from the draw, ahead of the device's global constants, which
// still serve every other name; a draw that turns fog off gets no fog.
TEST_F(Dx9DrawTest, ProgramsReadTheDrawsFogTransformsAndCameraByName) {
  // Static so that the lambda below, which cannot capture, can reach it. It is cleared first
  // because it outlives the test body.
  static std::vector<std::string> names;
  names.clear();
  g_table.matConstRegister = [](const char* name, uint32_t) {
    // Gives a name the same id each time it is asked for, in order of first use. The id is also
    // the index of the name's four floats in `globals`.
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) return uint32_t(i);
    names.push_back(name);
    return uint32_t(names.size() - 1);
  };
  // Globals: junk under every id the programs use, so that a per-draw
  // value that is not filled shows.
  static std::vector<float> globals(64 * 4, 9.0f);
  g_table.deviceGetConstants = [](uint32_t, uint32_t* count, const float** records) {
    *count = 64;
    *records = globals.data();
  };
  // The programs under test contain their own vertex shader, so the real set-up has to run in
  // place of the fake.
  IDxDrawSetVertexShaderForTest(nullptr);
  std::vector<uint8_t> fog = dx9test::Record(DDI_CMD_FOG, DdiFog::SIZE);
  DdiPut32(fog.data(), DdiFog::COLOR, 0x00336699);
  DdiPutF32(fog.data(), DdiFog::START, 100);
  DdiPutF32(fog.data(), DdiFog::END, 300);
  ASSERT_EQ(dx9test::Exec(fog), DDI_OK);

  std::vector<uint32_t> ps;
  std::string error;
  ASSERT_TRUE(d3d9ps::Assemble("ps_2_0\nmov oC0, c3", &ps, &error)) << error;
  dx9sb::Block block;
  block.textures = {{0, {0}}};
  dx9sb::Program vs = dx9sb::VertexProgram();
  vs.constants = {{"grWorldViewProjT0", 1u << 16 | 0}, {"grWorldViewProjT1", 1u << 16 | 1},
                  {"grWorldViewProjT2", 1u << 16 | 2}, {"grWorldViewProjT3", 1u << 16 | 3},
                  {"grZhot", 1u << 16 | 9},            {"grCamera", 1u << 16 | 11},
                  {"terrainLight", 1u << 16 | 15}};
  block.programs = {{ps, {{"grFogColor", 1u << 16 | 3}}}, vs};
  dx9sb::Pass pass;
  pass.textures = {0};
  pass.pixel = 0;
  pass.vertex = 1;
  block.techniques = {{"h", 0x0200, 0x0101, {pass}}};
  g.materials[1].binary = block.Build().bytes;
  // Changes only the first float, so the expected register is 0.5, 9, 9, 9: the rest of the junk
  // shows that this name really comes from the globals.
  globals[g_table.matConstRegister("terrainLight", 1) * 4] = 0.5f;

  Batch fogged;
  fogged.Shader(1).Collage().Draw(0);
  std::vector<std::string> log = Run(fogged);
  ASSERT_EQ(Lines(log, "DrawIndexedPrimitive").size(), 1u);
  // Fog from 100 to 300: scale 1 / (300 - 100) and offset -100 / 200. Depth 100 gives 0, depth 200
  // gives 0.5 and depth 300 gives 1.
  EXPECT_EQ(VsConstant(9), (std::vector<float>{1.0f / 200, -0.5f, 0, 0}));
  // The world is the identity and the view too: the rows of the column form
  // of the projection.
  std::vector<float> rows = VsConstant(0, 4);
  for (uint32_t r = 0; r < 4; ++r)
    for (uint32_t k = 0; k < 4; ++k)
      EXPECT_EQ(rows[r * 4 + k], g.projection[k * 4 + r]) << r << ", " << k;
  EXPECT_EQ(VsConstant(11), (std::vector<float>{1, 2, 3, 1}));
  EXPECT_EQ(VsConstant(15), (std::vector<float>{0.5f, 9, 9, 9}));
  std::vector<float> fogColour(4);
  m_c->device->GetPixelShaderConstantF(3, fogColour.data(), 1);
  EXPECT_NEAR(fogColour[0], 0x33 / 255.0f, 1e-6f);
  EXPECT_NEAR(fogColour[1], 0x66 / 255.0f, 1e-6f);
  EXPECT_NEAR(fogColour[2], 0x99 / 255.0f, 1e-6f);

  Batch unfogged;
  unfogged.Shader(1).Collage().Draw(0, 0, 0x100);
  Run(unfogged);
  // Zeros and not the junk value 9: with fog off the draw still fills the name, and does not leave
  // it to the globals.
  EXPECT_EQ(VsConstant(9), (std::vector<float>{0, 0, 0, 0}));
  // The table outlives this test, so the two entries must not stay behind.
  g_table.matConstRegister = nullptr;
  g_table.deviceGetConstants = nullptr;
}

TEST_F(Dx9DrawTest, AFailedVertexShaderSkipsTheItem) {
  g_vsFails = true;
  Batch b;
  b.Shader(1).Collage().Draw(0);
  std::vector<std::string> log = Run(b);
  EXPECT_EQ(g_vs.size(), 1u);
  EXPECT_TRUE(Lines(log, "Draw").empty());
}

// While a batch runs, making a texture on first use must not free the
// buffers its items draw from; the context says so for its whole run.
TEST_F(Dx9DrawTest, TheContextMarksTheRunningBatch) {
  // Checked before, during and after: the fake set-up notes the flag at each call, and the batch
  // has to clear it again when it returns.
  EXPECT_FALSE(m_c->drawInBatch);
  Batch b;
  b.Shader(1).Collage().Draw(0).Draw(1);
  Run(b);
  ASSERT_EQ(g_vs.size(), 2u);
  EXPECT_TRUE(g_vs[0].inBatch);
  EXPECT_TRUE(g_vs[1].inBatch);
  EXPECT_FALSE(m_c->drawInBatch);
}

// The first draw fails with a driver error, so the second is never tried. The batch only records
// the wish for a reset; the next present clears the flag and posts the message.
TEST_F(Dx9DrawTest, AnInternalDriverErrorStopsTheBatchAndTheNextPresentPosts) {
  d3d9::testing::Inject(d3d9::testing::Op::Draw, D3DERR_DRIVERINTERNALERROR);
  Batch b;
  b.Shader(1).Collage().Draw(0).Draw(1);
  uint32_t result = 0;
  std::vector<std::string> log = Run(b, &result);
  EXPECT_EQ(result, DDI_RESET_PENDING);
  EXPECT_EQ(Lines(log, "DrawIndexedPrimitive").size(), 1u);
  EXPECT_TRUE(m_c->devResetRequested);
  std::vector<uint8_t> present = Record(DDI_CMD_PRESENT, DdiPresent::SIZE);
  EXPECT_EQ(Exec(present), DDI_OK);
  EXPECT_FALSE(m_c->devResetRequested);
  OsMsg msg{};
  bool posted = false;
  while (OsInputGetMsg(&msg)) posted |= msg.type == OS_INPUT_PRESENTED;
  EXPECT_TRUE(posted) << "0x8000 reached the input queue";
}

// --- the overlay

class Dx9PerfHudTest : public Dx9DrawTest {
 protected:
  void Show(bool on) {
    std::vector<uint8_t> r = Record(DDI_CMD_PERF_DISPLAY, DdiPerfDisplay::SIZE);
    DdiPut32(r.data(), DdiPerfDisplay::SHOW, on ? 1 : 0);
    ASSERT_EQ(Exec(r), DDI_OK);
  }
  void Feed(uint32_t id, float a, float b) {
    // The record carries only a pointer to this local array, so the values must be read before
    // Exec returns.
    const float values[2] = {a, b};
    std::vector<uint8_t> r = Record(DDI_CMD_PERF_GRAPH, DdiPerfGraph::SIZE);
    DdiPut32(r.data(), DdiPerfGraph::GRAPH, id);
    DdiPutPtr(r.data(), DdiPerfGraph::VALUES, values);
    ASSERT_EQ(Exec(r), DDI_OK);
  }
  // Goes straight to the overlay without a window message. WM_SYSCHAR stands for a key with Alt
  // held, WM_CHAR for a plain one.
  void Key(uint32_t message, uint32_t c) { IDxPerfHudChar(m_c, message, c); }
};

TEST(Dx9PerfHudLabels, IntegerLabelsForRangesThatAreMultiplesOfTen) {
  // The second argument is the range: 30 is a multiple of ten and gives whole numbers, 0.5 keeps
  // the decimals. The last case bounds the length for a value with 31 digits.
  EXPECT_EQ(IDxPerfHudLabel(12.0f, 30.0f), u"12");
  EXPECT_EQ(IDxPerfHudLabel(0.25f, 0.5f), u"0.25");
  EXPECT_LE(IDxPerfHudLabel(1e30f, 0.5f).size(), 16u);
}

TEST_F(Dx9PerfHudTest, FeedMakesThePageAndAltKeysFlipToggles) {
  Feed(3, 1, 2);  // no overlay yet: nothing
  EXPECT_FALSE(IDxPerfHudInspect(m_c).exists);
  Show(true);
  Feed(3, 1, 2);
  EXPECT_EQ(IDxPerfHudInspect(m_c).pages, 1u);
  EXPECT_NE(std::find(g.calls.begin(), g.calls.end(), "mark 6 3"), g.calls.end());
  // Needed before the keys: the overlay has no current page until a draw has chosen one.
  IDxPerfHudDraw(m_c);  // moves to the page and lays it out
  EXPECT_EQ(IDxPerfHudInspect(m_c).current, 3u);
  Key(WM_SYSCHAR, 'w');
  EXPECT_EQ(g.setToggles, 1u);
  Key(WM_SYSCHAR, 'z');
  EXPECT_EQ(g.setToggles, 1u | 8u);
  // Flips bit 0 back off and leaves bit 3 alone: 1, then 9, then 8.
  Key(WM_SYSCHAR, '0');
  EXPECT_EQ(g.setToggles, 8u);
  // Tab with one page keeps it.
  Key(WM_CHAR, 9);
  EXPECT_EQ(IDxPerfHudInspect(m_c).current, 3u);
  // Hiding keeps the overlay.
  Show(false);
  EXPECT_TRUE(IDxPerfHudInspect(m_c).exists);
  EXPECT_FALSE(IDxPerfHudInspect(m_c).shown);
}

TEST_F(Dx9PerfHudTest, NarrowAndShrinkingWindowsFeedAndDrawWithinTheTraces) {
  Show(true);
  Feed(1, 5, 5);
  // The points are (width - 192) / 2: none for 193, 1 for 194, 104 for 400 and 4 for 200. The 150
  // values fed are more than any of these hold, and the step from 400 to 200 shrinks the trace
  // while the position may lie beyond its new end.
  for (uint32_t width : {193u, 194u, 400u, 200u}) {
    m_c->backBufferDesc.Width = width;
    IDxPerfHudDraw(m_c);
    DxPerfHudInfo info = IDxPerfHudInspect(m_c);
    EXPECT_EQ(info.tracePoints, width >= 194 ? (width - 192) / 2 : 0u) << width;
    for (int i = 0; i < 150; ++i) Feed(1, float(i), 100);
    info = IDxPerfHudInspect(m_c);
    EXPECT_LE(info.samplePosition, std::max(info.tracePoints, 1u)) << width;
  }
  // A range of max = min draws.
  g.range[1] = g.range[0];
  Feed(2, 1, 1);
  Key(WM_CHAR, 9);
  IDxPerfHudDraw(m_c);
  Feed(2, 1, 1);
}

// Pass 1 leaves the depth test at EQUAL and the mask at 0, under which the overlay would be
// invisible. It sets its states through the cache, and so the following batch notices the
// difference and sends its own again.
TEST_F(Dx9PerfHudTest, TheOverlayDrawsWhateverDepthAndColourWritesTheLastPassLeft) {
  g.materials[1].passes = {Stages(), Stages()};
  g.materials[1].flags = 0x20;  // colour writes off on every pass
  Batch b;
  b.Shader(1).Collage().Draw(0);
  Run(b);
  EXPECT_EQ(RenderState(D3DRS_COLORWRITEENABLE), 0u);
  EXPECT_EQ(RenderState(D3DRS_ZFUNC), 3u);
  Show(true);
  Feed(1, 1, 1);
  IDxPerfHudDraw(m_c);
  EXPECT_EQ(RenderState(D3DRS_COLORWRITEENABLE), 15u);
  EXPECT_EQ(RenderState(D3DRS_ZENABLE), 0u);
  // The next batch sets its own again.
  Run(b);
  EXPECT_EQ(RenderState(D3DRS_ZENABLE), 1u);
  EXPECT_EQ(RenderState(D3DRS_COLORWRITEENABLE), 0u);
}

TEST_F(Dx9PerfHudTest, DroppingTheCurrentPageMovesToTheNext) {
  Show(true);
  Feed(2, 1, 1);
  Feed(5, 1, 1);
  IDxPerfHudDraw(m_c);
  EXPECT_EQ(IDxPerfHudInspect(m_c).current, 2u);
  std::vector<uint8_t> drop = Record(DDI_CMD_RELEASE_ID, DdiReleaseId::SIZE);
  DdiPut32(drop.data(), DdiReleaseId::TYPE, DDI_ID_PERF_GRAPH);
  DdiPut32(drop.data(), DdiReleaseId::ID, 2);
  ASSERT_EQ(Exec(drop), DDI_OK);
  // The draw had chosen page 2, the lower of the two ids. Releasing that graph must not leave the
  // overlay pointing at a page that is gone.
  EXPECT_EQ(IDxPerfHudInspect(m_c).current, 5u);
  EXPECT_EQ(IDxPerfHudInspect(m_c).pages, 1u);
}


// --- whole frames through the real vertex shader generator, read back with
// command 16 and compared with their goldens

// Position, normal, one coordinate set: 32 bytes a vertex.
constexpr uint32_t kSceneFvf = GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(1);
// Copied as raw bytes into vertex buffers, so the order and the 8 floats must match kSceneFvf
// exactly.
struct SceneVertex {
  float x, y, z, nx, ny, nz, u, v;
};
// The geoset: a quad on the left at depth 4; the dynamic object: a triangle on
// the right at depth 6.
const SceneVertex kQuad[4] = {{-2.2f, -1.5f, 4, 0, 0, -1, 0, 1}, {-0.1f, -1.5f, 4, 0, 0, -1, 1, 1},
                              {-0.1f, 1.5f, 4, 0, 0, -1, 1, 0},  {-2.2f, 1.5f, 4, 0, 0, -1, 0, 0}};
const uint16_t kQuadIndices[6] = {0, 1, 2, 0, 2, 3};
const SceneVertex kTriangle[3] = {{0.3f, -2, 6, 0, 0, -1, 0, 1}, {3, -2, 6, 0, 0, -1, 1, 1},
                                  {1.6f, 2, 6, 0, 0, -1, 0.5f, 0}};

struct Readback {
  std::vector<uint8_t> rgba;
  uint32_t width = 0, height = 0;
};
// Global because the read-back command takes a plain function pointer; Expect looks here after the
// commands have run.
Readback g_readback;

void CopyRoutine(void*, uint32_t, uint32_t, uint32_t, const void* source, uint32_t format,
                 uint32_t width, uint32_t height, uint32_t pitch) {
  // Emptied first, so a failed or unexpected read leaves width 0 and fails the size check in
  // Expect instead of comparing an old frame.
  g_readback = Readback{};
  if (!source || format != 0) return;
  g_readback.width = width;
  g_readback.height = height;
  g_readback.rgba.resize(size_t(width) * height * 4);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      // Source rows are `pitch` bytes apart, the stored ones are packed. Blue and red change
      // places and alpha becomes 0xFF, so the golden does not depend on what the frame left in
      // alpha.
      const uint8_t* p = static_cast<const uint8_t*>(source) + size_t(y) * pitch + x * 4;
      uint8_t* o = g_readback.rgba.data() + (size_t(y) * width + x) * 4;
      o[0] = p[2], o[1] = p[1], o[2] = p[0], o[3] = 0xFF;
    }
}

class Dx9FrameTest : public Dx9PerfHudTest {
 protected:
  // The table entries are replaced before the base SetUp, which starts the device with them. The
  // changes to `g` come after it, because the base resets `g`.
  void SetUp() override {
    g_table.geosetGetIndices = [](uint32_t, uint32_t* count, const uint16_t** indices,
                                  uint32_t* vertexCount) {
      *count = 6;
      *indices = kQuadIndices;
      *vertexCount = 4;
    };
    g_table.geosetGetVertices = [](uint32_t, uint32_t* count, const void** vertices,
                                   uint32_t* fvf) {
      *count = 4;
      *vertices = kQuad;
      *fvf = kSceneFvf;
    };
    g_table.vertexConvert = IGrVertexConvert;
    g_table.dynasetGetVertexCount = [](uint32_t) { return 3u; };
    g_table.dynasetGetIndexCount = [](uint32_t) { return 3u; };
    g_table.dynasetOutputVertices = [](uint32_t count, void* vertices, uint32_t format, uint32_t,
                                    uint16_t* indices, uint32_t, uint32_t, const GrMatrix*,
                                    uint32_t* transformed, uint32_t) {
      // Inside the lambda a mismatch returns at once, before vertices of the wrong size are
      // copied.
      ASSERT_EQ(format, kSceneFvf);
      memcpy(vertices, kTriangle, size_t(count) * sizeof(SceneVertex));
      for (uint16_t i = 0; i < 3; ++i) indices[i] = i;
      *transformed = 1;
    };
    g_table.textureGetType = [](uint32_t) { return uint32_t(GR_TEXTURE_TYPE_2D); };
    g_table.textureIsValid = [](uint32_t) { return true; };
    g_table.textureReleaseBits = [](uint32_t) {};
    g_table.textureGetInfo = [](uint32_t, uint32_t* dims, uint32_t* levels, uint32_t* flags) {
      dims[0] = dims[1] = 4;
      *levels = 1;
      *flags = 0;
    };
    g_table.textureGetUploadFormat = [](uint32_t, uint32_t n, uint32_t* format, uint32_t* bpp) {
      *format = n == 0 ? 0 : 23;
      *bpp = 32;
      // Only index 0 exists, so a caller that goes through the formats finds one and stops.
      return n == 0;
    };
    g_table.textureBlt = [](uint32_t, void* bits, uint32_t, uint32_t pitch, uint32_t) {
      for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) {
          // A checkerboard of white and orange that begins with orange at texel 0, 0. A swap of
          // red and blue or a shift by one texel shows in the frame.
          uint32_t texel = ((x ^ y) & 1) ? 0xFFFFFFFFu : 0xFFFF8020u;
          memcpy(static_cast<uint8_t*>(bits) + y * pitch + x * 4, &texel, 4);
        }
    };
    Dx9PerfHudTest::SetUp();
    IDxDrawSetVertexShaderForTest(nullptr);  // the real generator
    g.collage = {7};
    g.formats = {kSceneFvf};
    const float n = 0.5f, f = 50.0f;
    // Maps z = 0.5 to depth 0 and z = 50 to depth 1. The quad at 4 comes to about 0.88, in front
    // of the triangle at 6.
    const float projection[16] = {1.5f, 0, 0, 0, 0, 1.5f, 0, 0, 0, 0, f / (f - n), 1,
                                  0, 0, -n * f / (f - n), 0};
    memcpy(g.projection, projection, 64);
  }
  void TearDown() override {
    // The device is shut down while the table still has this fixture's entries; only then do the
    // defaults return for the tests that follow.
    Dx9PerfHudTest::TearDown();
    g_table = FakeTable();
  }
  void Clear(uint32_t color) {
    std::vector<uint8_t> r = Record(DDI_CMD_CLEAR, DdiClear::SIZE);
    DdiPut32(r.data(), DdiClear::FLAGS, 3);
    DdiPut32(r.data(), DdiClear::COLOR, color);
    ASSERT_EQ(Exec(r), DDI_OK);
  }
  void Light(uint32_t slot, uint32_t type, const float* color, const float* ambient,
             const float* vector, float range) {
    std::vector<uint8_t> r = Record(DDI_CMD_LIGHT, DdiLight::SIZE);
    DdiPut32(r.data(), DdiLight::SLOT, slot);
    DdiPut32(r.data(), DdiLight::LIGHT_TYPE, type);
    for (uint32_t i = 0; i < 3; ++i) {
      // Callers pass red first. Warm {1.0, 0.6, 0.2} goes into the record as 0.2, 0.6, 1.0, and
      // the command turns it round again.
      DdiPutF32(r.data(), DdiLight::COLOR + i * 4, color[2 - i]);  // blue first
      DdiPutF32(r.data(), DdiLight::COLOR2 + i * 4, ambient[2 - i]);
      DdiPutF32(r.data(), DdiLight::VECTOR + i * 4, vector[i]);
    }
    DdiPutF32(r.data(), DdiLight::FAR, range);
    ASSERT_EQ(Exec(r), DDI_OK);
  }
  void Fog(uint32_t color, float start, float end) {
    std::vector<uint8_t> r = Record(DDI_CMD_FOG, DdiFog::SIZE);
    DdiPut32(r.data(), DdiFog::COLOR, color);
    DdiPutF32(r.data(), DdiFog::START, start);
    DdiPutF32(r.data(), DdiFog::END, end);
    ASSERT_EQ(Exec(r), DDI_OK);
  }
  Batch Scene(uint32_t shaderFlags, uint32_t lights) {
    Batch b;
    b.Shader(1, shaderFlags).Collage(0, 4);
    // The quad takes the static geometry route and the triangle the dynamic one, so one frame
    // covers both under the same lights and snapshot.
    std::vector<uint8_t> geoset = Record(DDI_CMD_DRAW_GEOSET, DdiDraw::SIZE);
    DdiPut32(geoset.data(), DdiDraw::GEOMETRY, 1);
    DdiPut32(geoset.data(), DdiDraw::SNAPSHOT, 1);
    DdiPut32(geoset.data(), DdiDraw::COLOR, 0xFFFFFFFFu);
    DdiPut32(geoset.data(), DdiDraw::LIGHT_MASK, lights);
    b.Add(geoset);
    b.Draw(2, 0, 0, lights, 1, 0xFFFFFFFFu);
    return b;
  }
  // Command 21, then command 16; the frame against its golden.
  void Expect(const Batch& batch, const char* golden) {
    // The read-back is appended to the batch and both run as one command stream, so no other
    // command can touch the frame in between.
    std::vector<uint8_t> all = batch.bytes;
    std::vector<uint8_t> read = Record(DDI_CMD_READ_PIXELS, DdiReadPixels::SIZE);
    DdiPutPtr(read.data(), DdiReadPixels::ROUTINE, reinterpret_cast<void*>(&CopyRoutine));
    DdiPut32(read.data(), DdiReadPixels::WIDTH, 64);
    DdiPut32(read.data(), DdiReadPixels::HEIGHT, 64);
    DdiPutPtr(read.data(), DdiReadPixels::BITS, m_dest);
    all.insert(all.end(), read.begin(), read.end());
    ASSERT_EQ(DdiExecute(0, uint32_t(all.size()), all.data()), DDI_OK);
    // The routine gets the whole back buffer, although the record asks for 64 x 64.
    ASSERT_EQ(g_readback.width, m_c->backBufferDesc.Width);
    // An empty answer means a match; otherwise it is the text that the failed test prints. The
    // route key keeps the goldens of different rendering routes apart.
    EXPECT_EQ(GoldenCheck(KRZ_DX9_GOLDEN_DIR, d3d9::testing::RouteKey(), golden, g_readback.rgba,
                          g_readback.width, g_readback.height),
              "");
  }
  // Just a valid address for the record. CopyRoutine ignores its destination and writes to
  // g_readback, so the size does not matter.
  uint8_t m_dest[16] = {};
};

TEST_F(Dx9FrameTest, ALitTexturedFoggedGeosetAndDynamicObject) {
  const float white[3] = {0.9f, 0.9f, 0.9f}, warm[3] = {1.0f, 0.6f, 0.2f};
  const float dim[3] = {0.15f, 0.15f, 0.2f}, none[3] = {0, 0, 0};
  const float direction[3] = {0.3f, -0.2f, 1.0f}, position[3] = {-1.0f, 0.5f, 3.0f};
  Light(0, 0, white, dim, direction, 0);
  Light(1, 1, warm, none, position, 4);
  // Depths equal z here because the view is the identity: the quad at 4 gets (4 - 3) / 6, about
  // 0.17 of the fog colour, and the triangle at 6 gets half.
  Fog(0xFF406080u, 3, 9);
  Clear(0xFF101828u);
  Expect(Scene(0x80000, 0x3), "frame_lit");
  EXPECT_EQ(RenderState(D3DRS_FOGENABLE), 1u);
}

TEST_F(Dx9FrameTest, ATwoPassMaterial) {
  // Pass 1 adds its texture once more over pass 0 (blend mode 3: one, one).
  GrStageDef add = Stages()[1];
  add.colorOp = 3;
  // Pass 1 tests depth for EQUAL, so it adds its colour only where it reproduces the depths of
  // pass 0 exactly.
  g.materials[1].passes = {Stages(), {Stages()[0], add}};
  Clear(0xFF000000u);
  Expect(Scene(0, 0), "frame_two_pass");
}

TEST_F(Dx9FrameTest, AClipPlanedScene) {
  // The plane y = 0.3 x keeps what lies above it (emulated: the oblique projection).
  std::vector<uint8_t> planes = Record(DDI_CMD_CLIP_PLANES, DdiClipPlanes::Size(1));
  DdiPut32(planes.data(), DdiClipPlanes::IN_FRAME, 0);
  DdiPut32(planes.data(), DdiClipPlanes::COUNT, 1);
  // The sign of y - 0.3 x decides: the point (-1, 0) gives 0.3 and stays, (1, 0) gives -0.3 and is
  // cut.
  const float plane[4] = {-0.3f, 1, 0, 0};
  for (uint32_t i = 0; i < 4; ++i) DdiPutF32(planes.data(), DdiClipPlanes::PLANES + i * 4, plane[i]);
  ASSERT_EQ(Exec(planes), DDI_OK);
  // Enables plane 0 directly. The command above ran with IN_FRAME 0 and made no device call, so
  // the plane first takes effect when the batch draws with its own matrices.
  m_c->clipPlanes = 1;
  Clear(0xFF000000u);
  Expect(Scene(0, 0), "frame_clip_plane");
}

TEST_F(Dx9FrameTest, AReadBackFrameShowsTheOverlayPage) {
  dx9test::Fake().Set(GR_METRIC_BACKBUFFER_CX, 320);
  dx9test::Fake().Set(GR_METRIC_BACKBUFFER_CY, 160);
  std::vector<uint8_t> settings = Record(DDI_CMD_SETTINGS, DdiSettings::SIZE);
  DdiPut32(settings.data(), DdiSettings::BITS, 0x2080);
  ASSERT_EQ(Exec(settings), DDI_OK);
  // The new metrics count only once the settings command has rebuilt the back buffer. A width of
  // 320 leaves the overlay (320 - 192) / 2 = 64 trace points.
  ASSERT_EQ(m_c->backBufferDesc.Width, 320u);
  Show(true);
  Feed(1, 10, 20);
  Clear(0xFF000000u);
  // A batch without records draws nothing, so whatever lies over the black clear comes from the
  // overlay, and it has to be there without a present.
  Expect(Batch{}, "frame_overlay");
}

}  // namespace
