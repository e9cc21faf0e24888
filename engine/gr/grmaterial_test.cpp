// Materials: programs and constants, the four creation paths with their
// interning, sort orders and flags, the callback slots the driver reads, and
// binary materials over hand-made "AMAT" data, from memory and from files.
#include "engine/gr/grmaterial.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "engine/gr/grdevice_testutil.h"
#include "engine/gr/grid.h"
#include "engine/gr/grmatconst.h"
#include "engine/gr/grmatfile.h"
#include "engine/gr/grstage.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtexref.h"
#include "engine/gr/grtexture.h"
#include "engine/gr/testlib/gramat.h"
#include "testing/logcapture.h"
#include "testing/testdir.h"

namespace {

// Textures for the collages, closed at the end of the test.
class Textures {
 public:
  // The textures differ only in their handles and ids: size, format and flags are the same for
  // all, so a test tells them apart through operator[] or Id().
  explicit Textures(size_t count, uint32_t flags = 0) {
    for (size_t i = 0; i < count; ++i)
      m_handles.push_back(GrTextureCreateBlank(GR_FORMAT_ARGB8888, {4, 4}, 0, flags));
  }
  // The handles close when the test's scope ends, after the materials the tests close by hand, so
  // a collage does not outlive the handles it was built from.
  ~Textures() {
    for (HGrTexture t : m_handles) HandleClose(t);
  }
  const HGrTexture* Data() const { return m_handles.data(); }
  HGrTexture operator[](size_t i) const { return m_handles[i]; }
  // The id is reached through the texture's reference, the same route that CollageIds() results
  // are compared against. It is looked up anew on each call and not kept here.
  uint32_t Id(size_t i) const { return GrTextureRefGetId(GrTextureRefFromHandle(m_handles[i])); }

 private:
  std::vector<HGrTexture> m_handles;
};

// The struct is zeroed first and returned by value, so a test may hold on to the ids and flags
// after further calls on the material.
GrMaterialRenderInfo Info(HGrMaterial material) {
  GrMaterialRenderInfo info{};
  GrMaterialGetRenderInfo(GrMaterialFromHandle(material), &info);
  return info;
}

// The ids are copied out of the collage's own array. A test that wants to see a later change must
// call this again, as the private copy test does. A count of 0 with a null pointer gives an empty
// vector.
std::vector<uint32_t> CollageIds(uint32_t collageId) {
  uint32_t count = 0;
  const uint32_t* ids = nullptr;
  IGrCollageGetIds(collageId, &count, &ids);
  return std::vector<uint32_t>(ids, ids + count);
}

// What one pass request delivers. The count includes the closing blend entry, so a pass of two
// layers has count 3. The field last is 1 for the final pass and 0 for the ones before it.
struct PassResult {
  bool ok;
  uint32_t count;
  uint32_t last;
  uint32_t flags;
  GrStageDef stages[SHADER_MAX_STAGES];
};
// Asks for the pass as the driver does: capacity 7, the delivered counts before.
PassResult GetPass(uint32_t shaderId, uint32_t pass, uint32_t* counts) {
  PassResult r{};
  // The entry is capacity on the way in and delivered count on the way out. The other entries are
  // left alone, so passes must be requested in rising order with one array: pass 1 finds the count
  // of pass 0 in counts[0].
  counts[pass] = SHADER_MAX_STAGES;
  r.ok = IGrMaterialGetPassStages(shaderId, pass, counts, r.stages, &r.flags, &r.last);
  r.count = counts[pass];
  return r;
}

// A fallback is a refusal that still delivers stages: the call returns false, yet the caller gets
// two usable entries. All three signs are checked, so a false result with other stages does not
// pass.
bool IsFallback(const PassResult& r) {
  GrStageDef fallback[2];
  GrMaterialWriteFallbackPass(fallback);
  return !r.ok && r.count == 2 && !memcmp(r.stages, fallback, sizeof(fallback));
}

// ---------------------------------------------------------------------------

TEST(GrMatConst, ARegisterConflictLogsAndKeepsTheSmallerCount) {
  TestLogCapture log;
  CGrMatConstTable table;
  EXPECT_EQ(table.Register("grWorldViewProj", 4), 0u);  // the first name gets 0
  const uint32_t id = table.Register("grWorld", 4);
  EXPECT_EQ(id, 1u);
  EXPECT_EQ(table.Register("grWorld", 3), id);
  EXPECT_TRUE(log.Contains(u"Constant grWorld already specified as 4 registers not 3."));
  // The smaller of 4 and 3 is kept. The next registration asks for 4 again and must not raise it,
  // so the result does not depend on the order in which the two sizes arrive.
  EXPECT_EQ(table.GetRegisterCount(id), 3u);
  EXPECT_EQ(table.Register("grWorld", 4), id);
  EXPECT_EQ(table.GetRegisterCount(id), 3u);
  // Names are case-sensitive.
  EXPECT_EQ(table.Register("grworld", 4), 2u);
  EXPECT_STREQ(table.GetName(2), "grworld");
  // Ids 0 to 2 are in use, so 3 is the first one past the end. It yields an empty string, not
  // null, and a caller may print the result unchecked.
  EXPECT_STREQ(table.GetName(3), "");
}

TEST(GrMatConst, TheProcessTableAndItsSlots) {
  // The process table keeps its names: a name new to it on every run.
  static int s_run = 0;
  const std::string name = "grTestOnlyConstant" + std::to_string(++s_run);
  // Ids are handed out in order from 0, so the count before the lookup is the id a new name will
  // get. Reading it after the lookup would be one too high.
  const uint32_t next = GrMatConstTable().Count();
  const uint32_t id = GrMatConstGetId(name.c_str());
  EXPECT_EQ(id, next);
  // A lookup by name registers an unknown name with one register. Registering it with 1 afterwards
  // therefore agrees and finds the same id.
  EXPECT_EQ(GrMatConstTable().GetRegisterCount(id), 1u);
  EXPECT_EQ(GrMatConstRegister(name.c_str(), 1), id);
  EXPECT_STREQ(IGrMatConstGetName(id), name.c_str());
  EXPECT_STREQ(IGrMatConstGetName(0xFFFFFF), "");
}

// Gives the object behind the handle. Two handles share a program exactly when these pointers are
// equal, and the object also supplies the id that the driver slots and the stages use.
CGrIdObject* ProgramOf(HGrMaterialProgram program) {
  return static_cast<CGrIdObject*>(HandleGetObject(program, GR_MATERIAL_PROGRAM_TAG));
}

TEST(GrMaterialProgram, SharedByKindAndBytesAndTheFirstListStays) {
  const uint8_t bytes[] = {0x01, 0x01, 0xFF, 0xFF, 0xAA};
  const char* first[] = {"grWorldViewProj", "grTexTrans0"};
  const char* second[] = {"waterPattern"};
  // The first two calls agree in kind and bytes and differ only in their constant names; the third
  // has the same bytes under the other kind. Sharing must ignore the names and respect the kind.
  HGrMaterialProgram a = GrMaterialProgramCreate(0, sizeof(bytes), bytes, 2, first);
  HGrMaterialProgram b = GrMaterialProgramCreate(0, sizeof(bytes), bytes, 1, second);
  HGrMaterialProgram v = GrMaterialProgramCreate(1, sizeof(bytes), bytes, 0, nullptr);
  EXPECT_EQ(ProgramOf(a), ProgramOf(b));
  EXPECT_NE(ProgramOf(a), ProgramOf(v));
  EXPECT_EQ(ProgramOf(a)->GetType(), DDI_ID_PIXEL_PROGRAM);
  EXPECT_EQ(ProgramOf(v)->GetType(), DDI_ID_VERTEX_PROGRAM);

  const void* data = nullptr;
  uint32_t size = 0, count = 0;
  const char* const* names = nullptr;
  // The data is read through the second handle but must show the two names given with the first.
  // The later list, waterPattern, is dropped because the program already existed.
  IGrPixelProgramGetData(ProgramOf(b)->GetId(), &data, &size, &count, &names);
  ASSERT_EQ(size, sizeof(bytes));
  EXPECT_EQ(memcmp(data, bytes, size), 0);
  ASSERT_EQ(count, 2u);
  EXPECT_STREQ(names[0], "grWorldViewProj");
  EXPECT_STREQ(names[1], "grTexTrans0");
  IGrVertexProgramGetData(ProgramOf(v)->GetId(), &data, &size, &count, &names);
  EXPECT_EQ(count, 0u);
  // A program without constants reports a null list beside the count 0, so the list may be walked
  // only up to the count.
  EXPECT_EQ(names, nullptr);
  HandleClose(a);
  HandleClose(b);
  HandleClose(v);
}

// ---------------------------------------------------------------------------

TEST(GrMaterial, FlagTranslation) {
  // Each row holds material flags, a sort order and the expected shader flags. With no flags the
  // result is 0x4; disabling culling puts 0x10 in its place, and 0x200000 puts 0x8 there. Among
  // 0x100000, 0x400000 and 0x10000 only the first one present counts: all three together give
  // 0x800000 alone, the last two give 0x2000000. The last row has sort order 1, and its 0x2 adds
  // nothing of its own.
  const struct {
    uint32_t material;
    uint32_t sortOrder;
    uint32_t shader;
  } cases[] = {
      {0, 2, 0x4},
      {GR_MATERIAL_DISABLE_CULLING, 2, 0x10},
      {0x200000, 2, 0x8 | 0x1000000},
      {0x200000 | GR_MATERIAL_DISABLE_CULLING, 2, 0x10 | 0x1000000},
      {0x1 | 0x8 | 0x10 | 0x20 | 0x40, 2, 0x2 | 0x20 | 0x40 | 0x80 | 0x100 | 0x4},
      {0x400, 2, 0x800 | 0x20000000 | 0x4},
      {0x8000, 2, 0x8000 | 0x20000000 | 0x4},
      {0x100000 | 0x400000 | 0x10000, 2, 0x800000 | 0x4},
      {0x400000 | 0x10000, 2, 0x2000000 | 0x4},
      {0x10000, 2, 0x10000 | 0x4},
      {0x800000 | 0x1000000, 2, 0x20000 | 0x80000 | 0x4},
      {0x4000 | 0x2, 1, 0x2000 | 0x4},
  };
  for (const auto& c : cases)
    EXPECT_EQ(GrMaterialTranslateFlags(c.material, c.sortOrder), c.shader) << std::hex << c.material;
  // Binary materials have their own translation. No default is added: 0 stays 0 here, where the
  // layered translation turns it into 0x4.
  EXPECT_EQ(GrMaterialTranslateBinaryFlags(0x1 | 0x20 | 0x40 | 0x80 | 0x4000 | 0x2),
            0x2u | 0x80 | 0x100 | 0x10 | 0x1000);
  EXPECT_EQ(GrMaterialTranslateBinaryFlags(0), 0u);
}

// Interning works at two levels. The material is keyed by everything including the sort order,
// while the shader and the collage beneath it are shared more widely: a material that differs only
// in sort order 3 is a new object with the same shader id and collage id.
TEST(GrMaterial, EqualLayeredMaterialsShareOneObjectAndOneShaderId) {
  Textures tex(2);
  const uint32_t ops[] = {0, 13};
  const uint32_t flags[] = {0, 0x2 | 0x20};
  HGrMaterial a = GrMaterialCreate(2, tex.Data(), ops, flags, nullptr, nullptr, 0, 0);
  HGrMaterial b = GrMaterialCreate(2, tex.Data(), ops, flags, nullptr, nullptr, 0, 0);
  HGrMaterial other = GrMaterialCreate(2, tex.Data(), ops, flags, nullptr, nullptr, 0, 3);
  EXPECT_EQ(GrMaterialFromHandle(a), GrMaterialFromHandle(b));
  EXPECT_NE(GrMaterialFromHandle(a), GrMaterialFromHandle(other));
  EXPECT_EQ(Info(a).shaderId, Info(other).shaderId);
  EXPECT_EQ(Info(a).collageId, Info(other).collageId);
  EXPECT_EQ(CollageIds(Info(a).collageId), (std::vector<uint32_t>{tex.Id(0), tex.Id(1)}));
  EXPECT_FALSE(IGrMaterialIsBinary(Info(a).shaderId));
  // Opaque, reads no frame, a vertex colour argument.
  EXPECT_EQ(Info(a).sortOrder, 2u);
  EXPECT_EQ(Info(a).shaderFlags, 0x4u | GR_SHADER_VERTEX_COLOR);
  // The pass: reversed, the vertex colour as the second argument of the lead.
  uint32_t counts[SHADER_MAX_PASSES] = {};
  PassResult p = GetPass(Info(a).shaderId, 0, counts);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.last, 1u);
  // Two layers and the closing blend entry make three. Layer 1 leads because of its vertex colour,
  // which is why stage 0 has texture layer 1 and the collage still lists the textures in layer
  // order.
  ASSERT_EQ(p.count, 3u);
  EXPECT_EQ(p.stages[0].colorOp, 13u);
  EXPECT_EQ(p.stages[0].argFlags, 0x401u);
  EXPECT_EQ(p.stages[0].texLayer, 1);
  EXPECT_EQ(p.stages[0].texArray, 0);
  EXPECT_EQ(p.stages[1].argFlags, 0x1u);
  EXPECT_EQ(p.stages[2].alphaOp, GR_TEXOPS);
  // The closing entry samples nothing. GR_TEXOPS as its alpha operation marks it, and its
  // coordinate set is GR_STAGE_NONE.
  EXPECT_EQ(p.stages[2].texArray, GR_STAGE_NONE);
  HandleClose(a);
  HandleClose(b);
  HandleClose(other);
  // The handle-less form shares the same table.
  CGrMaterial* m = GrMaterialCreateStages(2, tex.Data(), ops, flags, nullptr, nullptr, 0, 0);
  // With a null coordinate list both layers use set 0, so one set is needed. No layer has a
  // transform, so that count is 0.
  EXPECT_EQ(GrMaterialGetTexCoordCount(m), 1u);
  EXPECT_EQ(GrMaterialGetTextureTransformCount(m), 0u);
  // This form returns a reference without a handle, so it is given back with a release and not
  // with HandleClose.
  GrMaterialRelease(m);
}

TEST(GrMaterial, LayersBelowTheHighestLoadDropOut) {
  Textures tex(4);
  // The highest load is at index 2, so layers 0 and 1 go and layers 2 and 3 stay. Operation 20 on
  // layer 0 must cause no complaint.
  const uint32_t ops[] = {20, 13, GR_TEXOP_LOAD, 13};  // layer 0 is never range-tested
  HGrMaterial m = GrMaterialCreate(4, tex.Data(), ops, nullptr, nullptr, nullptr, 0, 0);
  // The collage is built after the drop, so it holds only the two textures still in use.
  EXPECT_EQ(CollageIds(Info(m).collageId), (std::vector<uint32_t>{tex.Id(2), tex.Id(3)}));
  uint32_t counts[SHADER_MAX_PASSES] = {};
  PassResult p = GetPass(Info(m).shaderId, 0, counts);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.count, 3u);
  EXPECT_EQ(p.stages[1].colorOp, 13u);
  // Layers are renumbered from 0 after the drop: what was layer 3 is now texture layer 1, matching
  // its place in the shortened collage. Without vertex colour the stages stay in layer order.
  EXPECT_EQ(p.stages[1].texLayer, 1);
  HandleClose(m);
  // Without a later load, layer 0 stays whatever its operation.
  const uint32_t effect[] = {20, 13};
  HGrMaterial kept = GrMaterialCreate(2, tex.Data(), effect, nullptr, nullptr, nullptr, 0, 0);
  EXPECT_EQ(CollageIds(Info(kept).collageId).size(), 2u);
  HandleClose(kept);
}

// A requested order of 0 means the default: 11 for translucent, 2 for opaque, 12 with flag
// 0x100000 and 14 with 0x400000. An order that does not suit the material is logged and replaced
// by that default, so 2 becomes 11 for the translucent case and 5 becomes 2 for the opaque one.
// Orders 7 and 13 pass unchanged.
TEST(GrMaterial, SortOrdersFollowTranslucency) {
  Textures tex(1);
  const uint32_t modulate[] = {13};
  const uint32_t load[] = {0};
  const struct {
    const uint32_t* ops;
    uint32_t flags;
    uint32_t order;
    uint32_t want;
    const char16_t* log;
  } cases[] = {
      {modulate, 0, 2, 11, u"Sort order 2 not valid for translucent material"},
      {load, 0, 5, 2, u"Sort order 5 not valid for opaque material"},
      {modulate, 0, 0, 11, nullptr},
      {load, 0, 0, 2, nullptr},
      {load, 0x100000, 0, 12, nullptr},
      {load, 0x400000, 0, 14, nullptr},
      {modulate, 0, 7, 7, nullptr},
      {load, 0, 13, 13, nullptr},
  };
  for (const auto& c : cases) {
    // A fresh capture for each row keeps the message of an earlier row from satisfying this one.
    TestLogCapture log;
    HGrMaterial m = GrMaterialCreate(1, tex.Data(), c.ops, nullptr, nullptr, nullptr, c.flags, c.order);
    EXPECT_EQ(Info(m).sortOrder, c.want) << c.order;
    if (c.log) {
      EXPECT_TRUE(log.Contains(c.log));
    }
    // The operation alone decides translucency, not the sort order or the flags. The comparison is
    // by pointer, which works because each row points at one of the two arrays above.
    EXPECT_EQ((Info(m).shaderFlags & GR_SHADER_TRANSLUCENT) != 0, c.ops == modulate);
    HandleClose(m);
  }
}

// Each row names flags that must be set and flags that must be clear; the rest are not checked.
// Operations 13 and 13 blend alike and need no split, 13 and 3 differ and do. The pair 5 and 5
// reads the frame without being translucent, and a second layer with operation 2 takes
// translucency away again.
TEST(GrMaterial, LayeredShaderFlags) {
  Textures tex(2);
  const struct {
    std::vector<uint32_t> ops;
    std::vector<uint32_t> flags;
    // Coordinate set for each layer. Besides real sets from 0 up the list may hold -2, which the
    // fifth row uses for generated coordinates.
    std::vector<int32_t> texArray;
    uint32_t set;
    uint32_t clear;
  } cases[] = {
      {{13, 13}, {0, 0}, {0, 0}, GR_SHADER_TRANSLUCENT | GR_SHADER_READS_FRAME, GR_SHADER_SPLIT_BLEND},
      {{13, 3}, {0, 0}, {0, 0}, GR_SHADER_TRANSLUCENT | GR_SHADER_SPLIT_BLEND, 0},
      {{5, 5}, {0x40000, 0x40000}, {0, 0}, GR_SHADER_READS_FRAME, GR_SHADER_TRANSLUCENT},
      {{13, 2}, {0, 0}, {0, 0}, 0, GR_SHADER_TRANSLUCENT},
      {{0, 13}, {0, 0x2 | 0x8}, {0, -2}, GR_SHADER_CONSTANT_COLOR | GR_SHADER_GENERATED_COORDS, GR_SHADER_READS_FRAME},
      {{0, 7}, {GR_TEXFLAG_DXTL, 0x400000}, {0, 1}, GR_SHADER_DXTL | GR_SHADER_NEW_PASS, 0},
  };
  for (const auto& c : cases) {
    HGrMaterial m = GrMaterialCreate(2, tex.Data(), c.ops.data(), c.flags.data(), c.texArray.data(),
                                     nullptr, 0, 0);
    const uint32_t f = Info(m).shaderFlags;
    EXPECT_EQ(f & c.set, c.set) << std::hex << f << " " << c.ops[0] << "," << c.ops[1];
    EXPECT_EQ(f & c.clear, 0u) << std::hex << f << " " << c.ops[0] << "," << c.ops[1];
    HandleClose(m);
  }
}

// Each program entry becomes a pass of its own. In these rows the first pass decides translucency:
// blend 0 there gives an opaque material whatever follows. A split is reported only for a
// translucent material whose blends differ, so 3 and 3 has none, 3 and 13 has one, and 0 and 3 has
// none although its blends differ.
TEST(GrMaterial, ProgramBlendsDecideTranslucency) {
  Textures tex(2);
  const uint8_t pixelBytes[] = {0x01, 0x01, 0xFF, 0xFF, 1};
  const uint8_t vertexBytes[] = {0x01, 0x01, 0xFE, 0xFF, 2};
  HGrMaterialProgram ps = GrMaterialProgramCreate(0, sizeof(pixelBytes), pixelBytes, 0, nullptr);
  HGrMaterialProgram vs = GrMaterialProgramCreate(1, sizeof(vertexBytes), vertexBytes, 0, nullptr);
  const HGrMaterialProgram pixel[] = {ps, ps};
  // The second pass has no vertex program. That is allowed, and its stage then carries -1 in place
  // of a program id.
  const HGrMaterialProgram vertex[] = {vs, nullptr};
  // One texture for each pass. The texture list is read straight through, so pass 0 takes the
  // first and pass 1 the second.
  const uint32_t textureCount[] = {1, 1};
  const struct {
    uint32_t blend[2];
    bool translucent;
    bool split;
  } cases[] = {
      {{3, 3}, true, false},
      {{3, 13}, true, true},
      {{5, 0}, true, true},
      {{0, 3}, false, false},
  };
  for (const auto& c : cases) {
    HGrMaterial m = GrMaterialCreateProgram(2, pixel, vertex, textureCount, tex.Data(), nullptr,
                                            nullptr, nullptr, c.blend, 0, 0);
    const GrMaterialRenderInfo info = Info(m);
    EXPECT_EQ((info.shaderFlags & GR_SHADER_TRANSLUCENT) != 0, c.translucent) << c.blend[1];
    EXPECT_EQ((info.shaderFlags & GR_SHADER_SPLIT_BLEND) != 0, c.split) << c.blend[1];
    EXPECT_TRUE(info.shaderFlags & GR_SHADER_PROGRAM);
    EXPECT_TRUE(info.shaderFlags & GR_SHADER_VERTEX_PROGRAM);
    uint32_t counts[SHADER_MAX_PASSES] = {};
    // Both passes share one count array, and pass 0 is requested first so that its count is there
    // when pass 1 is built.
    PassResult p0 = GetPass(info.shaderId, 0, counts);
    PassResult p1 = GetPass(info.shaderId, 1, counts);
    ASSERT_TRUE(p0.ok && p1.ok);
    EXPECT_EQ(p0.last, 0u);
    EXPECT_EQ(p1.last, 1u);
    ASSERT_EQ(p1.count, 2u);
    EXPECT_EQ(p1.stages[0].argFlags, 3u);
    // Texture layers are numbered across the whole material and do not restart with a pass, so the
    // only texture of pass 1 is layer 1.
    EXPECT_EQ(p1.stages[0].texLayer, 1);
    // The programs and the blend travel in the pass's last entry, here index 1 after the single
    // texture stage.
    EXPECT_EQ(p0.stages[1].pixelProgram, int32_t(ProgramOf(ps)->GetId()));
    EXPECT_EQ(p0.stages[1].vertexProgram, int32_t(ProgramOf(vs)->GetId()));
    EXPECT_EQ(p1.stages[1].vertexProgram, -1);
    EXPECT_EQ(p1.stages[1].colorOp, c.blend[1]);
    HandleClose(m);
  }
  // The programs are used by every row, so their handles close only after the loop.
  HandleClose(ps);
  HandleClose(vs);
}

TEST(GrMaterial, PassesStagesCarryTheirFrameBlendWords) {
  Textures tex(2);
  const uint32_t bufferOp[] = {0, 19};
  // The lists below run through all passes without a break: entry 0 belongs to pass 0, entries 1
  // and 2 to pass 1. The sum 1 + 2 must match the stage total of 3 passed to the call.
  const uint32_t stageCount[] = {1, 2};
  const uint32_t argFlags[] = {0x1, 0x11, 0x4};
  // A stage without a texture takes no place in the collage. The stage gets texture layer -1, and
  // the third stage gets layer 1, not 2.
  const HGrTexture textures[] = {tex[0], nullptr, tex[1]};
  const uint32_t colorOp[] = {0, 13, 23};
  const uint32_t alphaOp[] = {16, 16, 16};
  // The bit 0x80000 is given to one stage of pass 1 but must show up in all three entries of that
  // pass. The transform flag stays with the stage it was given to.
  const uint32_t texFlags[] = {0, 0x80000 | GR_TEXFLAG_TRANSFORM, 0};
  const int32_t texArray[] = {0, 1, 0};
  // A transform index counts only where the stage has the transform flag. Entry 1 has it and keeps
  // 2; entry 2 holds 0 without the flag and comes out as -1.
  const int32_t texTransform[] = {0, 2, 0};
  HGrMaterial m = GrMaterialCreatePasses(2, bufferOp, stageCount, 3, argFlags, textures, colorOp,
                                         alphaOp, texFlags, texArray, texTransform, 0, 0);
  const GrMaterialRenderInfo info = Info(m);
  EXPECT_EQ(CollageIds(info.collageId), (std::vector<uint32_t>{tex.Id(0), tex.Id(1)}));
  // Both counts are the highest index plus one: coordinate sets 0 and 1 give 2, and transform
  // index 2 gives 3, even though transform 1 is not used by any stage.
  EXPECT_EQ(GrMaterialGetTexCoordCount(GrMaterialFromHandle(m)), 2u);
  EXPECT_EQ(GrMaterialGetTextureTransformCount(GrMaterialFromHandle(m)), 3u);
  EXPECT_TRUE(info.shaderFlags & GR_SHADER_BUMP_ENV);
  EXPECT_TRUE(info.shaderFlags & GR_SHADER_VERTEX_COLOR);
  EXPECT_TRUE(info.shaderFlags & GR_SHADER_CONSTANT_COLOR);
  EXPECT_FALSE(info.shaderFlags & GR_SHADER_READS_FRAME);  // pass 0 replaces the frame
  EXPECT_FALSE(info.shaderFlags & GR_SHADER_TRANSLUCENT);
  uint32_t counts[SHADER_MAX_PASSES] = {};
  PassResult p0 = GetPass(info.shaderId, 0, counts);
  PassResult p1 = GetPass(info.shaderId, 1, counts);
  ASSERT_TRUE(p0.ok && p1.ok);
  EXPECT_EQ(p1.last, 1u);
  ASSERT_EQ(p1.count, 3u);
  const GrStageDef s0 = {0x11, 13, 16, 0x80000 | GR_TEXFLAG_TRANSFORM, -1, 1, 2, -1, -1};
  const GrStageDef s1 = {0x4, 23, 16, 0x80000 | GR_TEXFLAG_BUMP_STAGE, 1, 0, -1, -1, -1};
  // Buffer operation 19 is stored as 4.
  const GrStageDef blend = {0x7FFFFFFF, 4, GR_TEXOPS, 0x80000, -1, GR_STAGE_NONE, GR_STAGE_NONE,
                            -1, -1};
  // Whole entries are compared bytewise, so each field counts, including the unused program ids,
  // which must be -1.
  EXPECT_EQ(memcmp(&p1.stages[0], &s0, sizeof(s0)), 0);
  EXPECT_EQ(memcmp(&p1.stages[1], &s1, sizeof(s1)), 0);
  EXPECT_EQ(memcmp(&p1.stages[2], &blend, sizeof(blend)), 0);
  // A capacity below the pass's count gets the fallback.
  counts[1] = 2;
  // The slot is called directly because GetPass() would reset the capacity to the maximum. The
  // pass needs three entries and is offered two, and the fallback fits in exactly two.
  PassResult small{};
  small.ok = IGrMaterialGetPassStages(info.shaderId, 1, counts, small.stages, &small.flags,
                                      &small.last);
  small.count = counts[1];
  EXPECT_TRUE(IsFallback(small));
  HandleClose(m);
}

TEST(GrMaterial, PassesCoordinateSetsMustStartAtZero) {
  Textures tex(1);
  const uint32_t bufferOp[] = {0};
  const uint32_t stageCount[] = {1};
  const HGrTexture textures[] = {tex[0]};
  const uint32_t colorOp[] = {0}, alphaOp[] = {16};
  // The only stage uses set 1 and leaves set 0 out. The highest set gives a range of 2 and so the
  // mask 3, while the used bits are only 2, and the assertion fires.
  const int32_t texArray[] = {1};
  EXPECT_ASSERTS(GrMaterialCreatePasses(1, bufferOp, stageCount, 1, nullptr, textures, colorOp,
                                        alphaOp, nullptr, texArray, nullptr, 0, 0),
                 "(1u << m_texArrayRange) - 1 == texArrayBits");
}

TEST(GrMaterial, IsReadyWaitsForTexturesOnlyWhenAsked) {
  unsigned error = 0;
  const std::string dir = TestMakeDir("GrMaterialIsReady");
  HArchive archive = FileArchiveOpen(TestWidePath(dir + "/test.arc").c_str(),
                                     FILE_OPEN_READ | FILE_OPEN_WRITE, &error);
  ASSERT_TRUE(archive);
  // The default archive must be set before the texture is created, because the path made from a
  // file id carries no archive of its own.
  FileArchiveSetDefault(archive);
  wchar name[FILE_ID_MAX_PATH];
  FileIdToPath(0x4321, name);
  HGrTexture waiting = GrTextureCreateFromFile(name, 0);  // stays on its way
  Textures ready(1);
  const uint32_t ops[] = {0};
  HGrMaterial a = GrMaterialCreate(1, &waiting, ops, nullptr, nullptr, nullptr, 0, 0);
  HGrMaterial b =
      GrMaterialCreate(1, &waiting, ops, nullptr, nullptr, nullptr, GR_MATERIAL_WAIT_TEXTURES, 0);
  HGrMaterial c =
      GrMaterialCreate(1, ready.Data(), ops, nullptr, nullptr, nullptr, GR_MATERIAL_WAIT_TEXTURES, 0);
  // The first two materials share the same waiting texture and differ only in the wait flag:
  // without it the material counts as ready at once, with it the texture holds the material back.
  EXPECT_TRUE(GrMaterialIsReady(a));
  EXPECT_FALSE(GrMaterialIsReady(b));
  EXPECT_TRUE(GrMaterialIsReady(c));
  // Asked twice on purpose: a positive answer must hold on the next call too.
  EXPECT_TRUE(GrMaterialIsReady(c));
  HandleClose(a);
  HandleClose(b);
  HandleClose(c);
  HandleClose(waiting);
  // The default is cleared before the archive handle closes, so no later file lookup goes to a
  // closed archive.
  FileArchiveSetDefault(nullptr);
  HandleClose(archive);
}

TEST(GrMaterial, CollageIdsFollowAPrivateCopy) {
  HGrTexture a = GrTextureCreateBlank(GR_FORMAT_ARGB8888, {4, 4}, 0, 0);
  // The second handle is a reference to the first texture, so until it is made private both lead
  // to one id, and the collage reports the id of the first.
  HGrTexture b = GrTextureCreateReference(a);
  const uint32_t ops[] = {0};
  HGrMaterial m = GrMaterialCreate(1, &b, ops, nullptr, nullptr, nullptr, 0, 0);
  const uint32_t collage = Info(m).collageId;
  const uint32_t before = CollageIds(collage).at(0);
  EXPECT_EQ(before, GrTextureRefGetId(GrTextureRefFromHandle(a)));
  GrTextureRefMakePrivate(GrTextureRefFromHandle(b));
  const uint32_t after = GrTextureRefGetId(GrTextureRefFromHandle(b));
  ASSERT_NE(after, before);
  // The collage id is the one taken before the change. The collage follows its texture references
  // and does not freeze their ids, so a material need not be rebuilt when a reference gets its own
  // copy.
  EXPECT_EQ(CollageIds(collage).at(0), after);
  HandleClose(m);
  HandleClose(b);
  HandleClose(a);
}

// Gives the device tests a suite name of their own on top of the shared fixture, which supplies
// the command recorder, the device helper and Id().
class GrMaterialDevice : public GrDeviceFixture {};

TEST_F(GrMaterialDevice, ValidateMaterialSendsCommand32WithTheShaderId) {
  HGrDevice device = CreateValidated();
  Textures tex(1);
  const uint32_t ops[] = {0};
  HGrMaterial m = GrMaterialCreate(1, tex.Data(), ops, nullptr, nullptr, nullptr, 0, 0);
  EXPECT_TRUE(GrDeviceValidateMaterial(device, m));
  bool sent = false;
  // Setting up the device may record other commands too, so the loop picks out the validation
  // command by type. The flag makes the test fail if none was sent, as the check inside the loop
  // would then not run.
  for (const GrRecord& r : m_rec.Records())
    if (r.type == DDI_CMD_VALIDATE_MATERIAL) {
      sent = true;
      EXPECT_EQ(r.words.at(0), Info(m).shaderId);
    }
  EXPECT_TRUE(sent);
  // An invalid binary material sends nothing.
  m_rec.Clear();
  // Bytes with a header and no blocks: without a settings block the material is invalid, which is
  // what this part needs.
  const std::string header = CAmatTestBuilder().Bytes();
  HGrMaterial bad = GrMaterialCreateFromData(uint32_t(header.size()), header.data(), 0, nullptr, 0,
                                             nullptr, 0);
  EXPECT_FALSE(GrDeviceValidateMaterial(device, bad));
  EXPECT_TRUE(m_rec.Records().empty());
  HandleClose(bad);
  // The marking passes the collage's ids with the non-binary usage word.
  GrMaterialMarkTexturesUsed(GrMaterialFromHandle(m), Id(device), 0, 0);
  // Only the presence of usage words for this device is checked. The two zero arguments of the
  // marking call have no effect on that.
  EXPECT_GT(GrIdRecords().TextureUseWordCount(Id(device)), 0u);
  HandleClose(m);
}

// ---------------------------------------------------------------------------
// Binary materials.

struct Binary {
  std::string bytes;
  size_t textures = 0;
  std::vector<uint32_t> transforms;
};

// Passes null for an empty texture or transform list. The count may be smaller than the number of
// textures held, to test a short list, but must not be larger, since only a pointer to the handles
// goes along.
HGrMaterial FromData(const std::string& bytes, const Textures& tex, size_t count,
                     const std::vector<uint32_t>& transforms = {}, uint32_t flags = 0) {
  return GrMaterialCreateFromData(uint32_t(bytes.size()), bytes.data(), uint32_t(count),
                                  count ? tex.Data() : nullptr, uint32_t(transforms.size()),
                                  transforms.empty() ? nullptr : transforms.data(), flags);
}

bool Valid(HGrMaterial m) { return GrMaterialIsValid(GrMaterialFromHandle(m)); }

TEST(GrMaterialBinary, SettingsChecks) {
  Textures tex(4);
  // One layer with default values. It is sound in every row, so the settings block alone decides
  // the outcome.
  const std::string layers = CAmatTestBuilder::Layers({{}});
  // Some rows log and are still valid: four textures where three are expected, and texture types
  // that differ from the collage. Too few textures, too few transforms, a range of 9 or a block
  // cut to 23 bytes make the material invalid.
  const struct {
    const char* name;
    std::string settings;
    size_t textures;
    size_t transforms;
    bool valid;
    const char16_t* log;
  } cases[] = {
      {"plain", CAmatTestBuilder::Settings(1, 1, 0, 1), 1, 0, true, nullptr},
      {"coordinate range 9", CAmatTestBuilder::Settings(9, 1, 0, 1), 1, 0, false,
       u"Material texArrayRange 9 invalid."},
      {"transform range 9", CAmatTestBuilder::Settings(1, 1, 9, 1), 1, 0, false,
       u"Material texTransformRange 9 invalid."},
      {"too few textures", CAmatTestBuilder::Settings(1, 3, 0, 1), 2, 0, false,
       u"Material expected 3 textures but got 2."},
      {"more textures", CAmatTestBuilder::Settings(1, 3, 0, 2), 4, 0, true,
       u"Material expected 3 textures but got 4."},
      {"texture types", CAmatTestBuilder::Settings(1, 1, 0, 3, 0, 0x1), 1, 0, true,
       u"Embedded material texture types 0x1 don't match collage 0x0!"},
      {"short transform list", CAmatTestBuilder::Settings(1, 1, 2, 4), 1, 1, false,
       u"expected 2 texture transform indices but got 1."},
      {"short settings block", CAmatTestBuilder::Settings(1, 1, 0, 5).substr(0, 23), 1, 0, false,
       u"Embedded material block GRMT invalid"},
  };
  for (const auto& c : cases) {
    TestLogCapture log;
    const std::string bytes = CAmatTestBuilder().Block("GRMT", c.settings).Block("GRSN", layers).Bytes();
    // The transform values are all 0 because only their number is compared with the range in the
    // settings.
    HGrMaterial m = FromData(bytes, tex, c.textures, std::vector<uint32_t>(c.transforms, 0));
    EXPECT_EQ(Valid(m), c.valid) << c.name;
    if (c.log) {
      EXPECT_TRUE(log.Contains(c.log)) << c.name;
    }
    HandleClose(m);
  }
  // The header alone holds no settings.
  HGrMaterial empty = FromData(CAmatTestBuilder().Bytes(), tex, 0);
  EXPECT_FALSE(Valid(empty));
  // An invalid material is not ready either, so waiting for readiness alone would never end for
  // it.
  EXPECT_FALSE(GrMaterialIsReady(empty));
  HandleClose(empty);
}

TEST(GrMaterialBinary, FromDataResolvesAtOnceAndDrawsItsLayers) {
  Textures tex(2);
  const uint32_t usage[4] = {0x1, 0x2, 0x3, 0x0};
  const std::string bytes =
      CAmatTestBuilder()
          .Block("GRMT", CAmatTestBuilder::Settings(2, 2, 1, 4, 0x1, 0, usage))
          .Block("GRSN", CAmatTestBuilder::Layers({{0, 0, -1, 0, 1}, {12, 1, 0, 0x400, 0}}))
          .Block("DX9S", "shader")
          .Bytes();
  HGrMaterial m = FromData(bytes, tex, 2, {5}, 0x80);
  // Two equal creations share one material.
  HGrMaterial again = FromData(bytes, tex, 2, {5}, 0x80);
  // Materials from memory are interned as the layered ones are: equal bytes, textures, transforms
  // and flags lead to one object.
  EXPECT_EQ(GrMaterialFromHandle(m), GrMaterialFromHandle(again));
  HandleClose(again);
  EXPECT_TRUE(Valid(m));
  const GrMaterialRenderInfo info = Info(m);
  EXPECT_EQ(info.sortOrder, 7u);  // sort class 4
  // The shader flags join two sources, the translated material flags of the creation call and the
  // flags word of the settings block. The layered default 0x4 is absent.
  EXPECT_EQ(info.shaderFlags, 0x10u | 0x4000);
  EXPECT_TRUE(IGrMaterialIsBinary(info.shaderId));
  EXPECT_EQ(GrMaterialGetTexCoordCount(GrMaterialFromHandle(m)), 2u);
  // The count comes from the transform list, not from the settings: the highest index is 5, so six
  // transforms are needed.
  EXPECT_EQ(GrMaterialGetTextureTransformCount(GrMaterialFromHandle(m)), 6u);
  uint32_t counts[SHADER_MAX_PASSES] = {};
  PassResult p = GetPass(info.shaderId, 0, counts);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.last, 1u);
  ASSERT_EQ(p.count, 3u);
  const GrStageDef s0 = {0x1, 0, 16, 0, 1, 0, -1, -1, -1};
  // The second layer shows each conversion. Operation 12 becomes colour operation 13, flag 0x400
  // becomes the transform flag, and transform 0 is an index into the list given at creation, which
  // holds 5. The texture index 0 is used as it stands, so the layers keep their order while their
  // textures are swapped.
  const GrStageDef s1 = {0x1, 13, 16, GR_TEXFLAG_TRANSFORM, 0, 1, 5, -1, -1};
  EXPECT_EQ(memcmp(&p.stages[0], &s0, sizeof(s0)), 0);
  EXPECT_EQ(memcmp(&p.stages[1], &s1, sizeof(s1)), 0);
  EXPECT_EQ(p.stages[2].alphaOp, GR_TEXOPS);
  // The driver's block, with the shader flags and the transform list.
  uint32_t flags = 0, transformCount = 0;
  const uint32_t* transforms = nullptr;
  const auto* block = static_cast<const uint8_t*>(IGrMaterialGetShaderData(
      info.shaderId, AmatTag("DX9S"), &flags, &transformCount, &transforms));
  ASSERT_NE(block, nullptr);
  // The pointer leads to the block's header and not to its content: four bytes of tag, four bytes
  // of size, then the payload. The size 6 is the length of the word stored above.
  EXPECT_EQ(memcmp(block, "DX9S", 4), 0);
  EXPECT_EQ(AmatRead32(block + 4), 6u);
  EXPECT_EQ(flags, info.shaderFlags);
  ASSERT_EQ(transformCount, 1u);
  EXPECT_EQ(transforms[0], 5u);
  // A tag the data does not hold gives null, so a driver can ask for its block and find out
  // whether the material supports it.
  EXPECT_EQ(IGrMaterialGetShaderData(info.shaderId, AmatTag("XXXX"), &flags, &transformCount,
                                     &transforms),
            nullptr);
  HandleClose(m);
}

TEST(GrMaterialBinary, BadLayerDataDrawTheFallbackPass) {
  Textures tex(2);
  // Two coordinate sets, two textures and one transform. These are the limits the rows below
  // overstep: set 2, texture 2 and transform 1 are each the first value outside.
  const std::string settings = CAmatTestBuilder::Settings(2, 2, 1, 1);
  const std::vector<AmatTestLayer> ok = {{0, 0, -1, 0, 0}, {12, 1, 0, 0x400, 1}};
  std::string shortHeader = CAmatTestBuilder::Layers(ok).substr(0, 20);
  std::string outside = CAmatTestBuilder::Layers(ok);
  // The layer count in the header stays as it was while the last four bytes are gone, so the array
  // claims more than the payload holds.
  outside.resize(outside.size() - 4);
  std::vector<AmatTestLayer> many(33);
  const struct {
    const char* name;
    std::string layers;  // empty: no layer block
    const char16_t* log;
  } cases[] = {
      {"no layer block", "", nullptr},
      {"short header", shortHeader, u"Embedded material block GRSN invalid"},
      {"array outside the payload", outside, u"Embedded material block GRSN invalid"},
      {"no layers", CAmatTestBuilder::Layers({}), u"Embedded material layer list invalid"},
      {"33 layers", CAmatTestBuilder::Layers(many), u"Embedded material layer list invalid"},
      {"identity without operation", CAmatTestBuilder::Layers({{0, 0, -1, 0x100000 | 0x10, 0}}),
       u"Embedded material layer list invalid"},
      {"transform past the list", CAmatTestBuilder::Layers({{0, 0, 1, 0x400, 0}}),
       u"Embedded material layer list invalid"},
      {"texture index 2 of 2", CAmatTestBuilder::Layers({{0, 0, -1, 0, 2}}),
       u"Embedded material layer list invalid"},
      {"texture index -2", CAmatTestBuilder::Layers({{0, 0, -1, 0, -2}}),
       u"Embedded material layer list invalid"},
      {"coordinate set 2 of 2", CAmatTestBuilder::Layers({{0, 2, -1, 0, 0}}),
       u"Embedded material layer list invalid"},
  };
  for (const auto& c : cases) {
    // The capture starts before the material is created and lasts past the pass request, so it
    // catches the message whichever of the two steps writes it.
    TestLogCapture log;
    CAmatTestBuilder b;
    b.Block("GRMT", settings);
    if (!c.layers.empty()) b.Block("GRSN", c.layers);
    HGrMaterial m = FromData(b.Bytes(), tex, 2, {3});
    // Bad layers do not make the material invalid. Validity rests on the settings, and the layer
    // damage shows only when a pass is requested.
    EXPECT_TRUE(Valid(m)) << c.name;
    uint32_t counts[SHADER_MAX_PASSES] = {};
    PassResult p = GetPass(Info(m).shaderId, 0, counts);
    EXPECT_TRUE(IsFallback(p)) << c.name;
    if (c.log) {
      EXPECT_TRUE(log.Contains(c.log)) << c.name;
    }
    HandleClose(m);
  }
}

TEST(GrMaterialBinary, OversizedBlocksAreNeverRead) {
  Textures tex(1);
  const std::string settings = CAmatTestBuilder::Settings(1, 1, 0, 1);
  // A layer block whose size runs past the data: no layer block, the fallback.
  const std::string bytes = CAmatTestBuilder()
                                .Block("GRMT", settings)
                                .BlockSized("GRSN", CAmatTestBuilder::Layers({{}}), 1000)
                                .Bytes();
  HGrMaterial m = FromData(bytes, tex, 1);
  EXPECT_TRUE(Valid(m));
  uint32_t counts[SHADER_MAX_PASSES] = {};
  // A block whose size claims 1000 bytes is treated as missing, with the same outcome as the row
  // without a layer block: the material is valid and draws the fallback.
  EXPECT_TRUE(IsFallback(GetPass(Info(m).shaderId, 0, counts)));
  HandleClose(m);
  // A settings block that runs past the data is absent.
  const std::string cut = CAmatTestBuilder().BlockSized("GRMT", settings, 25).Bytes();
  HGrMaterial n = FromData(cut, tex, 1);
  // The same treatment for the settings block has a harder result, since a material without
  // settings is not valid at all.
  EXPECT_FALSE(Valid(n));
  HandleClose(n);
}

class GrMaterialFile : public testing::Test {
 protected:
  void SetUp() override {
    // The folder is named after the running test, so tests of this suite do not find each other's
    // files.
    m_dir = TestMakeDir(testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  // Writes the file and returns the wide path that the creation call takes, while the folder
  // itself is kept as a narrow string.
  std::u16string Write(const std::string& name, const std::string& bytes) {
    TestWriteFile(m_dir + "/" + name, bytes);
    return TestWidePath(m_dir + "/" + name);
  }
  // Polls as the device's end of frame does until nothing is pending.
  static bool WaitForFiles() {
    // The wait is bounded: 2000 rounds with a 5 millisecond pause come to about ten seconds. A
    // load that hangs ends in a false result and not in a stuck test.
    for (int i = 0; i < 2000 && GrMaterialFilePendingCount(); ++i) {
      GrMaterialFilePoll();
      // The count is read again after the poll so that the last round does not pause for nothing.
      if (GrMaterialFilePendingCount()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return GrMaterialFilePendingCount() == 0;
  }
  std::string m_dir;
};

TEST_F(GrMaterialFile, HeaderErrorsLogAndLeaveTheMaterialInvalid) {
  const struct {
    std::string bytes;
    const char16_t* reason;
  } cases[] = {
      {"AMAT", u"': No or insufficient data"},
      {"AMAX" + CAmatTestBuilder::Word(4), u"': Incorrect signature"},
      {"AMAT" + CAmatTestBuilder::Word(5), u"': Incorrect version"},
  };
  int n = 0;
  for (const auto& c : cases) {
    TestLogCapture log;
    // Each case gets its own file name, so no material can be found again under the path of an
    // earlier case.
    const std::u16string path = Write("bad" + std::to_string(n++) + ".amat", c.bytes);
    HGrMaterial m = GrMaterialCreateFromFile(path.c_str(), 0, nullptr, 0, nullptr, 0);
    EXPECT_FALSE(Valid(m));
    EXPECT_TRUE(log.Contains(u"Failed to load material from '")) << n;
    // The counter was already raised when the name was built, so the number printed on a failure
    // is one above the number in the file name.
    EXPECT_TRUE(log.Contains(c.reason)) << n;
    HandleClose(m);
  }
  TestLogCapture log;
  const std::u16string missing = TestWidePath(m_dir + "/missing.amat");
  HGrMaterial m = GrMaterialCreateFromFile(missing.c_str(), 0, nullptr, 0, nullptr, 0);
  EXPECT_TRUE(log.Contains(u"file not found"));
  // A file that does not exist is dealt with inside the creation call: it is logged there and does
  // not enter the pending list, so no poll is needed.
  EXPECT_EQ(GrMaterialFilePendingCount(), 0u);
  EXPECT_FALSE(Valid(m));
  HandleClose(m);
}

TEST_F(GrMaterialFile, AFileMaterialResolvesThroughTheFramePoll) {
  Textures tex(1);
  const std::string bytes = CAmatTestBuilder()
                                .Block("GRMT", CAmatTestBuilder::Settings(1, 1, 0, 12))
                                .Block("GRSN", CAmatTestBuilder::Layers({{}}))
                                .Bytes();
  const std::u16string path = Write("good.amat", bytes);
  HGrMaterial a = GrMaterialCreateFromFile(path.c_str(), 1, tex.Data(), 0, nullptr, 0);
  HGrMaterial b = GrMaterialCreateFromFile(path.c_str(), 1, tex.Data(), 0, nullptr, 0);
  // Sharing is already in force before the first poll, so the two creations end up with one object
  // and one load.
  EXPECT_EQ(GrMaterialFromHandle(a), GrMaterialFromHandle(b));
  // The file's settings must have arrived before the render info is read below; the sort order
  // comes from them.
  ASSERT_TRUE(WaitForFiles());
  EXPECT_TRUE(GrMaterialIsReady(a));
  const GrMaterialRenderInfo info = Info(a);
  EXPECT_EQ(info.sortOrder, 2u);  // sort class 12
  uint32_t counts[SHADER_MAX_PASSES] = {};
  PassResult p = GetPass(info.shaderId, 0, counts);
  EXPECT_TRUE(p.ok);
  // One layer and the closing blend entry.
  EXPECT_EQ(p.count, 2u);
  HandleClose(a);
  HandleClose(b);
}

TEST_F(GrMaterialFile, LayerListLogsNameTheFile) {
  Textures tex(1);
  // The settings are sound and the layer names texture 5 where only one exists, so the file loads
  // and the fault lies in the layer list alone.
  const std::string bytes = CAmatTestBuilder()
                                .Block("GRMT", CAmatTestBuilder::Settings(1, 1, 0, 1))
                                .Block("GRSN", CAmatTestBuilder::Layers({{0, 0, -1, 0, 5}}))
                                .Bytes();
  const std::u16string path = Write("layers.amat", bytes);
  TestLogCapture log;
  HGrMaterial m = GrMaterialCreateFromFile(path.c_str(), 1, tex.Data(), 0, nullptr, 0);
  uint32_t counts[SHADER_MAX_PASSES] = {};
  // No poll comes before this. Asking for the render info and the pass is enough to have the
  // file's layers checked and the message written.
  EXPECT_TRUE(IsFallback(GetPass(Info(m).shaderId, 0, counts)));
  // The message names the file here, where the same fault in data from memory is logged as an
  // embedded material.
  EXPECT_TRUE(log.Contains(u"layers.amat' layer list invalid"));
  HandleClose(m);
}

TEST_F(GrMaterialFile, AnArchiveIdThatCannotBeOpenedLeavesThePendingList) {
  unsigned error = 0;
  HArchive archive = FileArchiveOpen(TestWidePath(m_dir + "/test.arc").c_str(),
                                     FILE_OPEN_READ | FILE_OPEN_WRITE, &error);
  ASSERT_TRUE(archive);
  FileArchiveSetDefault(archive);
  wchar name[FILE_ID_MAX_PATH];
  FileIdToPath(0x5678, name);
  TestLogCapture log;
  HGrMaterial m = GrMaterialCreateFromFile(name, 0, nullptr, 0, nullptr, 0);
  // The failed request is gone from the pending list as soon as the creation call returns. Left
  // there, it would keep WaitForFiles() busy until its limit.
  EXPECT_EQ(GrMaterialFilePendingCount(), 0u);
  // An id that cannot be opened is not reported as a missing file, unlike the plain path in the
  // header test.
  EXPECT_FALSE(log.Contains(u"file not found"));
  EXPECT_FALSE(Valid(m));
  HandleClose(m);
  FileArchiveSetDefault(nullptr);
  HandleClose(archive);
}

}  // namespace

namespace {

// The fuzz target's seed corpus comes from this builder: the valid seeds draw
// stages, the faulty ones the fallback or nothing. With KRZ_WRITE_AMAT_SEEDS set
// to a folder the seeds are written there (engine/gr/fuzz/amat).
TEST(GrMaterialBinary, FuzzSeedsBehaveAsNamed) {
  // The seeds share one setting of three textures and two transforms, so a new seed must be
  // written to fit these numbers.
  Textures tex(3);
  const char* out = getenv("KRZ_WRITE_AMAT_SEEDS");
  for (const auto& [name, bytes] : AmatTestSeeds()) {
    // Each seed is written before it is checked, so the files appear even when an expectation
    // below fails. An unset or empty variable writes nothing.
    if (out && *out) TestWriteFile(std::string(out) + "/" + name, bytes);
    HGrMaterial m = FromData(bytes, tex, 3, {4, 9});
    const bool valid = Valid(m);
    // Only these two seeds are broken in their settings. The faulty layer seeds are valid
    // materials and are told apart by their pass below.
    EXPECT_EQ(valid, name != "range_9" && name != "header_only") << name;
    if (valid) {
      uint32_t counts[SHADER_MAX_PASSES] = {};
      PassResult p = GetPass(Info(m).shaderId, 0, counts);
      const bool faulty = name == "identity_without_op" || name == "texture_out_of_range" ||
                          name == "oversized_layer_block";
      EXPECT_EQ(IsFallback(p), faulty) << name;
      // This seed must really span passes: pass 0 is not the last, and pass 1 is built with the
      // count that pass 0 left in the array.
      if (name == "many_passes") {
        EXPECT_EQ(p.last, 0u);
        EXPECT_TRUE(GetPass(Info(m).shaderId, 1, counts).ok);
      }
    }
    HandleClose(m);
  }
}

}  // namespace

namespace {

TEST(GrMaterialBinary, SplitBlendFlagsStayOnlyUnderASplitBlendShader) {
  Textures tex(1);
  // The two values differ only in bit 0x100, which makes the shader a split blend; 0x80 makes it
  // translucent in both runs.
  for (const uint16_t bits : {uint16_t(0x100 | 0x80), uint16_t(0x80)}) {
    const std::string bytes = CAmatTestBuilder()
                                  .Block("GRMT", CAmatTestBuilder::Settings(1, 1, 0, 8, bits))
                                  .Block("GRSN", CAmatTestBuilder::Layers({{}}))
                                  .Bytes();
    HGrMaterial m = FromData(bytes, tex, 1, {}, 0x20000 | 0x1);
    const GrMaterialRenderInfo info = Info(m);
    // The material is created with 0x20001. With the split bit the flags stay whole; without it
    // 0x20000 is removed and 0x1 remains, so the stored flags can differ from those passed in.
    EXPECT_EQ(info.materialFlags, bits & 0x100 ? 0x20001u : 0x1u) << bits;
    EXPECT_EQ(info.shaderFlags, 0x2u | GR_SHADER_TRANSLUCENT | (bits & 0x100 ? uint32_t(GR_SHADER_SPLIT_BLEND) : 0u));
    // Sort class 8 gives order 11 in both runs, so the split bit does not touch the sorting.
    EXPECT_EQ(info.sortOrder, 11u);
    HandleClose(m);
  }
}

}  // namespace
