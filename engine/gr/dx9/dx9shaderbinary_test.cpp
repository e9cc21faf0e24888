// Material shader binaries over the stand-in device: technique choice, pass
// records, applying a pass (with the call log), validation of damaged
// blocks, and programs shared between materials.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/gr/dx9/dx9.h"
#include "engine/gr/dx9/dx9_testutil.h"
#include "engine/gr/dx9/dx9shader.h"
#include "engine/gr/dx9/dx9shaderbinary.h"
#include "engine/gr/dx9/dx9shaderbinary_testbuild.h"
#include "engine/gr/dx9/dx9shadercache.h"
#include "engine/gr/grcallback.h"
#include "engine/gr/grddi.h"
#include "engine/gr/grdevice.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3d9pshader.h"
#include "testing/logcapture.h"

namespace {

// The tests put built shader blocks into a fake engine's material table, have IDxShaderGet make
// the shader, and check the technique chosen, the pass records and the device calls logged. Data
// goes from the block builder into the global g, from there through the callback table to the code
// under test, and comes back as a CShaderBinary or, when the block is not usable, as a stage
// shader. SetUp empties g and starts a new fake device for every test. A material has to be in g
// before its shader is asked for, and an id's old shader is freed before another block is tried
// under that id.
constexpr uint32_t kNone = 0xFFFFFFFFu;

// A failed assembly is only an EXPECT, so the test goes on with whatever tokens were produced; the
// error and the program text are in the failure message.
std::vector<uint32_t> Ps(const std::string& text) {
  std::vector<uint32_t> tokens;
  std::string error;
  EXPECT_TRUE(d3d9ps::Assemble(text, &tokens, &error)) << error << "\n" << text;
  return tokens;
}

// --- the fake engine: binary materials by id
struct Material {
  std::vector<uint8_t> block;  // empty: no "DX9S" block
  uint32_t flags = 0;
  std::vector<uint32_t> transforms;
  // False makes materialIsBinary answer no. Make sets it to true, so a test of a material that is
  // not binary has to write its entry in g directly.
  bool binary = true;
};
struct Engine {
  std::map<uint32_t, Material> materials;
  // Ids passed to idMarkUsed with type 7, in call order and with duplicates kept, so a comparison
  // with an exact list also proves that no id was marked twice.
  std::vector<uint32_t> marked;
};
// The callbacks capture nothing and reach the materials through this global.
Engine g;

IGrCallbackTable FakeTable() {
  IGrCallbackTable t = dx9test::FakeDeviceTable();
  t.idMarkUsed = [](uint32_t, uint32_t type, uint32_t id) {
    if (type == 7) g.marked.push_back(id);
  };
  // Stage definitions: none, so a stage shader has no passes.
  t.materialGetPassStages = [](uint32_t, uint32_t, uint32_t*, void*, uint32_t*, uint32_t*) {
    return false;
  };
  t.materialIsBinary = [](uint32_t id) {
    auto it = g.materials.find(id);
    return it != g.materials.end() && it->second.binary;
  };
  t.materialGetShaderData = [](uint32_t id, uint32_t kind, uint32_t* flags, uint32_t* count,
                               const uint32_t** transforms) -> const void* {
    // at() throws for an id that is not in the map, while materialIsBinary just answers false for
    // one. The pointers handed out lead into this entry's vectors, so replacing the material makes
    // them stale.
    Material& m = g.materials.at(id);
    *flags = m.flags;
    *count = uint32_t(m.transforms.size());
    *transforms = m.transforms.data();
    // The flags and transforms are written even when the answer is null. An empty block gives null
    // explicitly, because data() of an empty vector need not be null.
    return kind == IDx9::kDx9sTag && !m.block.empty() ? m.block.data() : nullptr;
  };
  return t;
}
IGrCallbackTable g_table = FakeTable();

using dx9test::Exec;
using dx9test::Record;

// Programs of the blocks.
const std::string kPs11 = "ps_1_1\ntex t0\nmul r0, t0, v0";
// Reads c2, which matches the 2 in the low half of the constant record that BaseBlock gives this
// program; applying it yields the pair (48, 2).
const std::string kPs20 =
    "ps_2_0\ndcl t0.xy\ndcl v0\ndcl_2d s0\ntexld r0, t0, s0\nmul r0, r0, c2\nmov oC0, r0";

// Makes a technique with one pass. The first letter of the name is what the shader level selects
// by, ps and vs are the minimum versions, and pixel is an index into the programs of BaseBlock.
// The pass names no vertex program, so its vertex shader is generated.
dx9sb::Technique Tech(const std::string& name, uint32_t pixel = 0, uint16_t ps = 0x0101,
                      uint16_t vs = 0) {
  dx9sb::Pass p;
  p.pixel = pixel;
  p.textures = {0};
  p.coords = {0};
  p.sources = {kNone};
  return {name, ps, vs, {p}};
}

// A block of ps_1_1 (0), ps_2_0 (1), a program the device refuses (2) and a
// vertex program (3), with one texture record.
dx9sb::Block BaseBlock(std::vector<dx9sb::Technique> techniques) {
  dx9sb::Block b;
  // One record: layer 0 and a sampler block that is only a zero mask word, meaning no states.
  b.textures = {{0, {0}}};
  // The order is fixed: tests name these programs by index, such as Tech("h", 2) for the refused
  // one and vertex = 3 for the vertex program.
  b.programs = {{Ps(kPs11), {}},
                {Ps(kPs20), {{"grModelColor", 1u << 16 | 2}}},
                // A version the stand-in refuses.
                {{0xFFFF0300, 0x0000FFFF}, {}},
                dx9sb::VertexProgram()};
  b.techniques = std::move(techniques);
  return b;
}

class Dx9ShaderBinaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dx9test::ResetStandIn();
    IDxShaderInstallHooks(IDxGetHooks());
    g = Engine{};
    dx9test::ResetFake("Binary shader test");
    ASSERT_NO_FATAL_FAILURE(dx9test::StartFakeDevice(&g_table, &m_c));
    // The highest level, with pixel shaders 2.0 and vertex shaders 1.1. Tests lower the level from
    // here; the technique minimums are compared with the low 16 bits of the two versions.
    m_c->shaderLevel = 3;
    m_c->adapter.psVersion = 0xFFFF0200;
    m_c->adapter.vsVersion = 0xFFFE0101;
  }
  void TearDown() override { dx9test::FinishFakeDevice(); }
  // The shader of material `id` made from a block (a fresh object).
  IDx9::CShader* Make(uint32_t id, const std::vector<uint8_t>& block, uint32_t flags = 0,
                      std::vector<uint32_t> transforms = {}) {
    // Without this the shader already stored for the id would stand in the way of one from the new
    // block. Any pointer got earlier for the same id is dangling afterwards.
    IDxShaderFree(m_c, id);
    g.materials[id] = {block, flags, std::move(transforms), true};
    return IDxShaderGet(m_c, id);
  }
  IDx9::CShaderBinary* Binary(uint32_t id, const std::vector<uint8_t>& block, uint32_t flags = 0,
                              std::vector<uint32_t> transforms = {}) {
    // The cast tells the two outcomes apart: null means that the material fell back to the stage
    // shader.
    return dynamic_cast<IDx9::CShaderBinary*>(Make(id, block, flags, std::move(transforms)));
  }
  // The chosen technique of a block, or -1 for the stage shader.
  int32_t Chosen(const dx9sb::Block& b) {
    IDx9::CShaderBinary* s = Binary(1, b.Build().bytes);
    return s ? int32_t(s->Technique()) : -1;
  }
  std::vector<std::string> Apply(uint32_t id, uint32_t pass, IDx9::DxPassInfo* info = nullptr) {
    IDx9::DxPassInfo local;
    // Takes and drops what was logged before, so that the result holds the calls of this one pass
    // only.
    d3d9::testing::LogTake();
    d3d9::testing::LogEnable(true);
    EXPECT_EQ(IDxShaderBeginPass(m_c, id, pass, info ? info : &local), 1u);
    d3d9::testing::LogEnable(false);
    std::vector<std::string> out;
    // Keeps the lines that begin with "Set" and drops those of other calls, so expected lists
    // contain nothing but state and shader changes.
    for (const std::string& line : d3d9::testing::LogTake())
      if (line.rfind("Set", 0) == 0) out.push_back(line);
    return out;
  }
  IDx9::DxContext* m_c = nullptr;
};

TEST_F(Dx9ShaderBinaryTest, TechniqueChoiceByLevelVersionAndName) {
  struct Case {
    const char* what;
    uint32_t level;
    std::vector<dx9sb::Technique> techniques;
    int32_t chosen;
  };
  // Block order decides among the letters a level accepts: at level 3 an m at index 0 wins over a
  // later h, and at level 2 the l at index 1 wins over the m at 2. If no letter fits, the last
  // compatible technique is used: at level 1 with h, m and an h needing 3.0, that is index 1.
  // Version minimums are inclusive, so 0x0200 passes on this device and 0x0201 does not.
  const Case cases[] = {
      {"level 0 uses no block", 0, {Tech("h"), Tech("l")}, -1},
      {"level 1 takes the first l", 1, {Tech("h"), Tech("m"), Tech("l1"), Tech("l2")}, 2},
      {"level 2 takes the first m", 2, {Tech("h"), Tech("l"), Tech("m")}, 1},
      {"level 3 takes the first of h, m, l", 3, {Tech("m"), Tech("h"), Tech("l")}, 0},
      {"a minimum pixel version above 2.0 is skipped", 3,
       {Tech("h", 1, 0x0201), Tech("m", 1, 0x0200)}, 1},
      {"a minimum vertex version above 1.1 is skipped", 3, {Tech("h", 0, 0x0101, 0x0200), Tech("h")},
       1},
      {"versions compare as 16 bits", 3, {Tech("h", 0, 0xFFFF), Tech("m", 0, 0x0200, 0x0101)}, 1},
      {"none taken: the last compatible one", 1,
       {Tech("h"), Tech("m"), Tech("h", 0, 0x0300)}, 1},
      {"none compatible", 3, {Tech("h", 0, 0x0300)}, -1},
      {"a refused pixel program falls through", 3, {Tech("h", 2), Tech("m", 1)}, 1},
      {"a refused program is no fallback either", 1, {Tech("m", 1), Tech("h", 2)}, 0},
      {"only refused programs: the stage shader", 3, {Tech("h", 2), Tech("l", 2)}, -1},
  };
  for (const Case& k : cases) {
    m_c->shaderLevel = k.level;
    EXPECT_EQ(Chosen(BaseBlock(k.techniques)), k.chosen) << k.what;
  }
  // Another first letter is logged and taken, whatever the level.
  m_c->shaderLevel = 1;
  TestLogCapture log;
  // At level 1 the h is passed over, and the x at index 1 is taken before the l at index 2 is
  // reached.
  EXPECT_EQ(Chosen(BaseBlock({Tech("h"), Tech("x"), Tech("l")})), 1);
  EXPECT_TRUE(log.Contains(u"Invalid shader technique name for 1."));
  EXPECT_EQ(Chosen(BaseBlock({Tech("")})), 0) << "an empty name is another letter";
}

TEST_F(Dx9ShaderBinaryTest, ARefusedTechniqueIsLoggedAndReleasesItsPrograms) {
  TestLogCapture log;
  EXPECT_EQ(Chosen(BaseBlock({Tech("h", 2), Tech("m", 0)})), 1);
  // The refused technique was tried first, so anything it had registered must be gone again for
  // the count below to be 1.
  EXPECT_TRUE(log.Contains(u"Shader technique 0 of material 1 uses a program the device refuses"));
  // Only the chosen technique's pixel program stays registered.
  EXPECT_EQ(IDxShaderCacheProgramCount(m_c->shaderCache), 1u);
  IDxShaderFree(m_c, 1);
  EXPECT_EQ(IDxShaderCacheProgramCount(m_c->shaderCache), 0u);
}

TEST_F(Dx9ShaderBinaryTest, WithoutAUsableBlockTheStageShaderDraws) {
  // Not binary, no block, a damaged block, no technique: stage shaders.
  g.materials[2] = {{}, 0, {}, false};
  // Material 2 went into g directly, since Make would have marked it as binary.
  EXPECT_EQ(dynamic_cast<IDx9::CShaderBinary*>(IDxShaderGet(m_c, 2)), nullptr);
  EXPECT_EQ(Binary(3, {}), nullptr);
  std::vector<uint8_t> bad = BaseBlock({Tech("h")}).Build().bytes;
  bad[12] ^= 0x40;  // the texture array's offset
  TestLogCapture log;
  EXPECT_EQ(Binary(4, bad), nullptr);
  EXPECT_TRUE(log.Contains(u"Invalid shader data for 4."));
  // Asking again for material 4 must not mark it a second time: the list checked further down
  // holds 4 once.
  IDx9::CShader* s = IDxShaderGet(m_c, 4);
  EXPECT_FALSE(s->IsValid());
  EXPECT_EQ(s->PassCount(), 0u);
  // A technique without passes counts as none; one with nine is damaged.
  dx9sb::Technique empty = Tech("h");
  empty.passes.clear();
  EXPECT_EQ(Binary(5, BaseBlock({empty}).Build().bytes), nullptr);
  dx9sb::Technique nine = Tech("h");
  nine.passes.resize(9, nine.passes[0]);
  // Each Build() result is a temporary that lives until the end of the full expression, so the
  // pointer is still valid during the call. The size comes from a second, identical build.
  EXPECT_FALSE(IDxShaderBinaryValidate(BaseBlock({nine}).Build().bytes.data(),
                                       BaseBlock({nine}).Build().bytes.size()));
  nine.passes.resize(8);
  EXPECT_TRUE(IDxShaderBinaryValidate(BaseBlock({nine}).Build().bytes.data(),
                                      BaseBlock({nine}).Build().bytes.size()));
  EXPECT_TRUE(g.marked == std::vector<uint32_t>({2, 3, 4, 5})) << "stage shaders mark their ids";
  // A usable block marks the id once, as the binary shader.
  g.marked.clear();
  ASSERT_NE(Binary(6, BaseBlock({Tech("h")}).Build().bytes), nullptr);
  EXPECT_EQ(g.marked, std::vector<uint32_t>({6}));
  // Command 32 answers valid for it.
  EXPECT_TRUE(IDxShaderGet(m_c, 6)->IsValid());
}

TEST_F(Dx9ShaderBinaryTest, PassRecords) {
  dx9sb::Block b = BaseBlock({});
  b.textures = {{7, {0}}, {9, {0}}};
  dx9sb::Pass p;
  p.pixel = 0;
  // These are indices into the texture records, and a record may be used more than once: 1, 0, 1
  // picks layers 9, 7, 9.
  p.textures = {1, 0, 1};
  p.coords = {0x100, 0x22, 0x1};
  p.sources = {kNone, 1 | 0x100, 5};  // none, transform 1 + 0x100, beyond the list
  p.colorWord = 3;
  p.flags = 0x2;
  dx9sb::Pass q = p;
  q.vertex = 3;
  q.flags = 0x1;
  b.techniques = {{"h", 0x0101, 0, {p, q}}};
  std::vector<uint8_t> block = b.Build().bytes;
  IDx9::CShaderBinary* s = Binary(1, block, 0x1000, {40, 41});
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->PassCount(), 2u);
  const IDx9::DxBinaryPass& r = s->Pass(0);
  EXPECT_EQ(r.layers, std::vector<uint32_t>({9, 7, 9}));
  // With the list {40, 41}, the source 1 | 0x100 takes entry 1 and keeps the 0x100, giving 41 +
  // 0x100. Source 5 lies beyond the two entries and becomes kNone, the same as having no source.
  EXPECT_EQ(r.transforms, std::vector<uint32_t>({kNone, 41 + 0x100, kNone}));
  EXPECT_EQ(r.colorWord, 3u + 0x10);
  EXPECT_EQ(r.cull, 2u) << "pass flag 2: clockwise";
  EXPECT_EQ(s->Pass(1).cull, 3u) << "pass flag 1: counter-clockwise";
  // The generated vertex shader takes the pass's coordinate words.
  int32_t program = 0;
  uint32_t color = 0, count = 0;
  const uint32_t* coords = nullptr;
  s->VertexInputs(0, &program, &color, &count, &coords);
  EXPECT_EQ(program, -1);
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(std::vector<uint32_t>(coords, coords + 3), std::vector<uint32_t>({0x100, 0x22, 0x1}));
  uint32_t map[54];
  ASSERT_TRUE(IDxShaderSetVertexShader(m_c, 1, 0, 0, 0x312, 0, 0, nullptr, 0, map));
  // The pass's colour word enters from bit 8, so 0x13 gives 0x1300 and the first argument is
  // 0x1380. The 3 is the number of coordinate words. kNone would mean that no such shader was
  // found.
  EXPECT_NE(IDxShaderCacheFinalStateWord(m_c->shaderCache, (2u << 6) | (0x13u << 8), 0x312, 3,
                                         coords),
            kNone)
      << "a generated shader under the pass's coordinate words";
  // The second pass draws with the vertex program.
  s->VertexInputs(1, &program, &color, &count, &coords);
  EXPECT_GE(program, 0);
  // Pixel and vertex programs take their ids from the same cache, so the two must differ.
  EXPECT_NE(uint32_t(program), s->Pass(1).pixelProgram);
  // Cull from the shader flags before the pass flags.
  const struct {
    uint32_t shaderFlags, passFlags, cull;
  } culls[] = {{0x4, 2, 3}, {0x8, 1, 2}, {0x10, 1, 1}, {0, 0, 1}, {0, 3, 3}, {0x18, 0, 2}};
  // The combined cases fix the precedence: shader flags 0x18 give 2, so 0x8 beats 0x10, and pass
  // flags 3 give 3, so 1 beats 2. Any of these shader flags overrides the pass flags, as 0x4 with
  // pass flag 2 gives 3.
  for (const auto& k : culls) {
    b.techniques[0].passes = {p};
    b.techniques[0].passes[0].flags = k.passFlags;
    s = Binary(2, b.Build().bytes, k.shaderFlags);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Pass(0).cull, k.cull) << k.shaderFlags << " " << k.passFlags;
  }
}

TEST_F(Dx9ShaderBinaryTest, SamplerBlocksAreUpgradedToAnisotropicUnlessTheyAskOtherwise) {
  // MINFILTER 6, MIPFILTER 7, MAXANISOTROPY 10, ADDRESSU 1.
  const uint32_t up8[] = {1u << 6 | 1u << 7 | 1u << 10, 3, 2, 8};
  struct Case {
    const char* what;
    uint32_t metric12, caps;
    std::vector<uint32_t> block, expected;
  };
  const std::vector<uint32_t> upgraded(std::begin(up8), std::end(up8));
  // Caps 0x2, 0x4 and 0x8 stand for 4, 8 and 16, and the highest bit present counts, so 0xE gives
  // 16. Added states must be merged in bit order: ADDRESSU 3 and MAGFILTER 2 stay ahead of the new
  // 3, 2, 8, because values are matched to mask bits by position.
  const Case cases[] = {
      {"an empty block", 1, 0x4, {0}, upgraded},
      {"16 from caps 0x8", 1, 0xE, {0}, {up8[0], 3, 2, 16}},
      {"4 from caps 0x2", 1, 0x2, {0}, {up8[0], 3, 2, 4}},
      {"no anisotropy in the caps", 1, 0x1, {0}, {0}},
      {"metric 12 off", 0, 0x8, {0}, {0}},
      {"other states kept", 1, 0x4, {1u << 1 | 1u << 5, 3, 2},
       {1u << 1 | 1u << 5 | up8[0], 3, 2, 3, 2, 8}},
      {"point minification", 1, 0x4, {1u << 6, 1}, {1u << 6, 1}},
      {"no mips", 1, 0x4, {1u << 7, 0}, {1u << 7, 0}},
      {"point mips", 1, 0x4, {1u << 7, 1}, {1u << 7, 1}},
      {"more anisotropy than the limit", 1, 0x4, {1u << 10, 16}, {1u << 10, 16}},
      {"linear minification is upgraded", 1, 0x4, {1u << 6, 2}, upgraded},
  };
  for (const Case& k : cases) {
    // Both metrics have to be in place before the shader is made, as the upgraded block is stored
    // in its pass record.
    dx9test::Fake().Set(GR_METRIC_ANISOTROPY, k.metric12);
    dx9test::Fake().Set(GR_METRIC_CAPS, k.caps);
    dx9sb::Block b = BaseBlock({Tech("h")});
    b.textures = {{0, k.block}};
    IDx9::CShaderBinary* s = Binary(1, b.Build().bytes);
    ASSERT_NE(s, nullptr) << k.what;
    EXPECT_EQ(s->Pass(0).samplers.at(0), k.expected) << k.what;
  }
}

TEST_F(Dx9ShaderBinaryTest, ApplyingAPassIssuesItsBlocksAndTheShaderOnlyWhenItChanged) {
  dx9sb::Block b = BaseBlock({});
  // MAGFILTER 2 on texture record 0, ADDRESSU 3 on record 1.
  b.textures = {{0, {1u << 5, 2}}, {1, {1u << 1, 3}}};
  dx9sb::Pass p;
  // A render block has two header words before its values. The bits of the first are state
  // numbers, so 5, 6 and 1 belong to states 19, 20 and 27 in that order, however the mask is
  // written.
  p.render = {1u << 27 | 1u << 19 | 1u << 20, 0, 5, 6, 1};
  p.pixel = 1;
  p.textures = {0, 1};
  p.coords = {0x100, 0};
  p.sources = {kNone, kNone};
  dx9sb::Pass q = p;
  q.pixel = 0;
  q.render = {0, 0};
  q.textures = {1};
  q.coords = {0};
  q.sources = {kNone};
  b.techniques = {{"h", 0x0101, 0, {p, q}}};
  ASSERT_NE(Binary(1, b.Build().bytes), nullptr);
  std::vector<std::string> first = Apply(1, 0);
  // The cull state 22 comes from the pass, not from its block, yet it is issued in numeric order
  // between 20 and 27. Coordinate word 0x100 shows up as texture transform flags 256 on stage 0;
  // stage 1 has word 0 and causes no call.
  ASSERT_EQ(first.size(), 8u) << ::testing::PrintToString(first);
  EXPECT_EQ(std::vector<std::string>(first.begin(), first.begin() + 7),
            (std::vector<std::string>{
                "SetRenderState(19, 5) = 0", "SetRenderState(20, 6) = 0",
                "SetRenderState(22, 1) = 0", "SetRenderState(27, 1) = 0",
                "SetTextureStageState(0, 24, 256) = 0", "SetSamplerState(0, 5, 2) = 0",
                "SetSamplerState(1, 1, 3) = 0"}));
  EXPECT_EQ(first[7].rfind("SetPixelShader(", 0), 0u) << first[7];
  // Applying it again changes nothing; the next pass sets its own blocks and shader.
  EXPECT_TRUE(Apply(1, 0).empty());
  std::vector<std::string> second = Apply(1, 1);
  ASSERT_FALSE(second.empty());
  // States that the first pass set and this one leaves out go back to their defaults: blending to
  // 2 and 1, state 27 to 0, magnification to 1. The sampler's default is restored before the
  // pass's own ADDRESSU 3. The last element is compared with itself because the shader argument is
  // not predictable; the next two checks cover it.
  EXPECT_EQ(second,
            (std::vector<std::string>{
                "SetRenderState(19, 2) = 0", "SetRenderState(20, 1) = 0",
                "SetRenderState(27, 0) = 0", "SetTextureStageState(0, 24, 0) = 0",
                "SetSamplerState(0, 5, 1) = 0", "SetSamplerState(0, 1, 3) = 0", second.back()}));
  EXPECT_EQ(second.back().rfind("SetPixelShader(", 0), 0u);
  EXPECT_NE(second.back(), first[7]);
  // The pass outputs; the constant list as (id, first register) pairs.
  IDx9::DxPassInfo info;
  Apply(1, 0, &info);
  EXPECT_EQ(info.samplerCount, 2u);
  EXPECT_EQ(std::vector<uint32_t>(info.layers, info.layers + 2), std::vector<uint32_t>({0, 1}));
  EXPECT_EQ(info.coordCount, 2u);
  EXPECT_EQ(info.coords[0], 0x100u);
  EXPECT_FALSE(info.last);
  ASSERT_EQ(info.pixelConstantCount, 1u);
  EXPECT_EQ(info.pixelConstants[0], 48u);
  EXPECT_EQ(info.pixelConstants[1], 2u);
  Apply(1, 1, &info);
  EXPECT_TRUE(info.last);
  // The second pass uses the ps_1_1 program, which has no constants, so nothing of the first
  // pass's list may remain.
  EXPECT_EQ(info.pixelConstantCount, 0u);
}

TEST_F(Dx9ShaderBinaryTest, FogColourFromThePassFlags) {
  const struct {
    uint32_t flags, color;
  } cases[] = {{0x80, 0}, {0x100, 0xFF7F7F7F}, {0x200, 0xFFFFFFFF}, {0, 0xFF102030},
               {0x180, 0}};
  m_c->fogOn = true;
  m_c->fogColorWord = 0xFF102030;
  for (const auto& k : cases) {
    dx9sb::Technique t = Tech("h");
    t.passes[0].flags = k.flags;
    ASSERT_NE(Binary(1, BaseBlock({t}).Build().bytes), nullptr);
    Apply(1, 0);
    uint32_t v = 0;
    // State 34 is the fog colour. The 0x180 case shows that 0x80 wins over 0x100, and without a
    // flag the context's own colour is used.
    m_c->device->GetRenderState(34, &v);
    EXPECT_EQ(v, k.color) << std::hex << k.flags;
  }
  // Without fog the colour stays.
  m_c->fogOn = false;
  // The last case left the fog colour at 0, so a wrongly issued white would be a change and would
  // appear in the log.
  dx9sb::Technique t = Tech("h");
  t.passes[0].flags = 0x200;
  ASSERT_NE(Binary(1, BaseBlock({t}).Build().bytes), nullptr);
  for (const std::string& line : Apply(1, 0)) EXPECT_EQ(line.find("SetRenderState(34"), std::string::npos);
}

TEST_F(Dx9ShaderBinaryTest, StateBlocksSettingStatesWithoutADefaultAreRefused) {
  const struct {
    const char* what;
    std::vector<uint32_t> render, sampler;
  } cases[] = {
      {"ZWRITEENABLE", {1u << 14, 0, 1}, {0}},
      {"ZENABLE", {1u << 7, 0, 0}, {0}},
      {"ADDRESSW", {0, 0}, {1u << 3, 1}},
      {"BORDERCOLOR", {0, 0}, {1u << 4, 0}},
      {"MAXMIPLEVEL", {0, 0}, {1u << 9, 0}},
      {"render word count", {1u << 27, 0, 1, 1}, {0}},
      {"sampler word count", {0, 0}, {1u << 5, 2, 2}},
  };
  // One block of each case is empty, {0, 0} for render or {0} for sampler, so the refusal can come
  // only from the other. The two word count cases have one mask bit but two values.
  for (const auto& k : cases) {
    dx9sb::Block b = BaseBlock({Tech("h")});
    b.techniques[0].passes[0].render = k.render;
    b.textures[0].sampler = k.sampler;
    TestLogCapture log;
    EXPECT_EQ(Binary(1, b.Build().bytes), nullptr) << k.what;
    EXPECT_TRUE(log.Contains(u"Invalid shader data for 1.")) << k.what;
    EXPECT_FALSE(IDxShaderBinaryValidate(b.Build().bytes.data(), b.Build().bytes.size()));
  }
}

// A block with every kind of record: two techniques, constants, a vertex
// program, coordinates and transforms.
dx9sb::Block RichBlock() {
  dx9sb::Block b = BaseBlock({});
  // Replaces the refused program, so that every pass of both techniques can be created and index 2
  // is usable here.
  b.programs[2] = {Ps("ps_1_4\ntexld r0, t0\nmul r0, r0, c1"), {{"waterPattern", 1u << 16 | 1}}};
  b.textures = {{0, {1u << 5, 2}}, {1, {1u << 1 | 1u << 6, 3, 2}}};
  dx9sb::Pass p;
  p.render = {1u << 27 | 1u << 19 | 1u << 20, 0, 5, 6, 1};
  p.pixel = 1;
  p.vertex = 3;
  p.textures = {0, 1};
  p.coords = {0x100, 0x8001};
  p.sources = {kNone, 0x100};
  p.colorWord = 1;
  p.flags = 0x101;
  dx9sb::Pass q;
  q.pixel = 2;
  q.textures = {1};
  q.coords = {0x2};
  q.sources = {0};
  // The first technique asks for exactly the versions the fixture's device reports, so raising
  // either minimum makes it incompatible and leaves the choice to the second.
  b.techniques = {{"high", 0x0200, 0x0101, {p, q}}, {"low", 0x0101, 0, {q}}};
  return b;
}

TEST_F(Dx9ShaderBinaryTest, EveryMutationIsRefusedOrDraws) {
  dx9sb::Built good = RichBlock().Build();
  ASSERT_TRUE(IDxShaderBinaryValidate(good.bytes.data(), good.bytes.size()));
  // The unchanged block must draw, or refusals of the mutants would prove nothing.
  ASSERT_NE(Binary(1, good.bytes, 0, {3}), nullptr);
  uint32_t refused = 0, drawn = 0;
  for (const dx9sb::FieldAt& f : good.fields) {
    std::vector<std::vector<uint8_t>> mutants;
    auto word = [&](uint32_t v) {
      std::vector<uint8_t> m = good.bytes;
      memcpy(m.data() + f.at, &v, 4);
      mutants.push_back(m);
    };
    // Overwrites the single byte that ends a name, so the string runs on into whatever follows it.
    if (f.kind == dx9sb::Field::Terminator) {
      std::vector<uint8_t> m = good.bytes;
      m[f.at] = 'x';
      mutants.push_back(m);
    } else {
      uint32_t v;
      memcpy(&v, good.bytes.data() + f.at, 4);
      // Steps of 1 upset counts and alignment, steps of 4 move an offset by one word, and the
      // large values probe overflow and sign handling. The arithmetic is unsigned, so v - 1 on 0
      // wraps to 0xFFFFFFFF. A mutant may equal the original, for instance 0 in a field that holds
      // 0, and then it simply draws.
      for (uint32_t d : {v + 1, v - 1, v + 4, v - 4, 0u, 0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u,
                         v ^ 0x10000u})
        word(d);
      if (f.kind == dx9sb::Field::ProgramKind)
        for (uint32_t d : {0xFFFE0101u, 0xFFFF0101u, 0xFFFF0200u, 0x12340101u}) word(d);
      if (f.kind == dx9sb::Field::Coord)
        for (uint32_t d : {v | 0xE, v | 0xF, v | 0xD}) word(d);
    }
    for (const std::vector<uint8_t>& m : mutants) {
      SCOPED_TRACE(::testing::Message() << "field at " << f.at << " kind " << int(f.kind));
      TestLogCapture log;
      IDx9::CShader* s = Make(1, m, 0, {3});
      if (!dynamic_cast<IDx9::CShaderBinary*>(s)) {
        // Refused, or valid with no technique to take (no techniques left,
        // versions raised, ...).
        ++refused;
        // A fallback needs a reason: a logged invalid block, a logged refused program, or a valid
        // block with no technique to take.
        EXPECT_TRUE(log.Contains(u"Invalid shader data for 1.") ||
                    log.Contains(u"uses a program the device refuses") ||
                    IDxShaderBinaryValidate(m.data(), m.size()));
        continue;
      }
      ++drawn;
      // The reverse also has to hold: a binary shader may come only from a block that validates.
      EXPECT_TRUE(IDxShaderBinaryValidate(m.data(), m.size()));
      for (uint32_t pass = 0; pass < s->PassCount(); ++pass) {
        IDx9::DxPassInfo info;
        EXPECT_EQ(IDxShaderBeginPass(m_c, 1, pass, &info), 1u);
        uint32_t map[54];
        IDxShaderSetVertexShader(m_c, 1, 0, pass, 0x312, 1, 1, nullptr, 0, map);
      }
    }
  }
  // Guards the test itself: if nearly all mutants ended the same way, one of the two branches
  // would hardly be exercised.
  EXPECT_GT(refused, 100u);
  EXPECT_GT(drawn, 10u);
}

TEST_F(Dx9ShaderBinaryTest, MaterialsWithEqualProgramsShareOneEntryAndOneShader) {
  std::vector<uint8_t> block = BaseBlock({Tech("h", 1)}).Build().bytes;
  IDx9::CShaderBinary* a = Binary(1, block);
  ASSERT_NE(a, nullptr);
  Apply(1, 0);
  // Counted after the first application, since that is when the pixel shader is created.
  uint32_t live = d3d9::testing::LiveObjects();
  // Another material, another layout of the same program.
  dx9sb::Block other = BaseBlock({Tech("h", 0)});
  // Moves the ps_2_0 program and its constants to index 0. The same program at another index, in a
  // block with another texture layer, must still find the shared entry.
  std::swap(other.programs[0], other.programs[1]);
  other.textures = {{5, {0}}};
  IDx9::CShaderBinary* b = Binary(2, other.Build().bytes);
  ASSERT_NE(b, nullptr);
  // The pass's pixelShader is null until it is applied, so this has to precede the pointer
  // comparison.
  Apply(2, 0);
  EXPECT_EQ(b->Pass(0).pixelProgram, a->Pass(0).pixelProgram);
  EXPECT_EQ(b->Pass(0).pixelShader, a->Pass(0).pixelShader);
  EXPECT_EQ(IDxShaderCacheProgramCount(m_c->shaderCache), 1u);
  EXPECT_EQ(d3d9::testing::LiveObjects(), live) << "no second shader object";
  // The program lives until its last user goes.
  IDxShaderFree(m_c, 1);
  EXPECT_EQ(IDxShaderCacheProgramCount(m_c->shaderCache), 1u);
  IDxShaderFree(m_c, 2);
  EXPECT_EQ(IDxShaderCacheProgramCount(m_c->shaderCache), 0u);
}

TEST_F(Dx9ShaderBinaryTest, ACacheOfAnotherDeviceTakesTheBinaryShadersAlong) {
  ASSERT_NE(Binary(1, BaseBlock({Tech("h")}).Build().bytes), nullptr);
  Apply(1, 0);
  IDxShaderCacheRenew(m_c);
  // The renewal drops the stored shader and its programs, so earlier pointers to it are dead. The
  // material is still in g, and the next IDxShaderGet builds the shader again from its block.
  EXPECT_EQ(m_c->shaderArray[1], nullptr);
  EXPECT_EQ(IDxShaderCacheProgramCount(m_c->shaderCache), 0u);
  EXPECT_NE(dynamic_cast<IDx9::CShaderBinary*>(IDxShaderGet(m_c, 1)), nullptr);
}

// The fuzz target's seeds: blocks of the builder. KRZ_FUZZ_SEED_UPDATE=1
// writes them again.
TEST_F(Dx9ShaderBinaryTest, FuzzSeedsAreValidBlocks) {
  const std::pair<const char*, dx9sb::Block> seeds[] = {
      {"rich", RichBlock()},
      {"levels", BaseBlock({Tech("h", 1), Tech("m"), Tech("l")})},
      {"refused", BaseBlock({Tech("h", 2), Tech("x")})},
  };
  const std::string dir = std::string(KRZ_DX9_FUZZ_DIR) + "/shaderbinary/";
  // Only the variable's presence is tested, so even the value 0 rewrites the seeds.
  bool update = getenv("KRZ_FUZZ_SEED_UPDATE") != nullptr;
  for (const auto& [name, block] : seeds) {
    std::vector<uint8_t> bytes = block.Build().bytes;
    // The fuzz input: the shader level, the block.
    bytes.insert(bytes.begin(), 3);
    if (update) {
      // The stream is a temporary, closed at the end of this statement, so the read below sees the
      // complete file.
      std::ofstream(dir + name, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // A seed file that does not exist reads as empty and fails the comparison, so a missing seed
    // is reported like an outdated one.
    std::ifstream in(dir + name, std::ios::binary);
    std::vector<uint8_t> stored((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
    EXPECT_EQ(stored, bytes) << name << ": KRZ_FUZZ_SEED_UPDATE=1 writes it";
    EXPECT_TRUE(IDxShaderBinaryValidate(bytes.data() + 1, bytes.size() - 1)) << name;
  }
}

}  // namespace
