// Composites drawn for real over the Direct3D 9 back end (the stand-in behind
// an offscreen SDL window), read back and compared with their goldens per
// route: a monster whose class skin is hue shifted by its look word, holding a
// sword whose armour texture is coloured through its mask, beside the same
// monster with its own skin holding an uncoloured sword. And the composed
// blit textures drawn flat on quads: a bare body's skin and hair layers
// painted by its components with their colours, the same with a coloured item
// component painted through its mask, and a team cape at full and half size.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "engine/gr/dx9/dx9_testutil.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grlight.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grstage.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtexref.h"
#include "engine/gr/grtransform.h"
#include "engine/gr/img/imgblt.h"
#include "engine/gr/img/imgfile.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/model/mdlclock.h"
#include "engine/model/mdlmodel.h"
#include "engine/model/mdlmodel_fixture.h"
#include "engine/model/mdlobject.h"
#include "engine/model/mdlplace.h"
#include "engine/model/mdlpose.h"
#include "engine/model/mdlrender.h"
#include "engine/model/model.h"
#include "engine/model/testlib/mdltestlib.h"
#include "krz/char/charcli.h"
#include "krz/composite/composite.h"
#include "krz/composite/cpsbase.h"
#include "krz/composite/cpscomponent.h"
#include "krz/composite/cpstest_fakes.h"
#include "krz/composite/cpstex.h"
#include "krz/composite/cpstex_testutil.h"
#include "krz/composite/data/cpsdata.h"
#include "krz/composite/testlib/cpstestlib.h"
#include "krz/const/constcolor.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/testlib/golden.h"
#include "testing/testdir.h"

namespace {

constexpr uint32_t kWidth = 128, kHeight = 64;
constexpr uint32_t MONSTER = 0x600, SWORD = 0x700, TEXTURE = 0x900, MASK = 0x910, SKIN = 0x920,
                   ARMOR = 0x930;
constexpr uint32_t SHIFTED = CHAR_CLASS_MONSTER_BASE + 1, PLAIN = CHAR_CLASS_MONSTER_BASE + 2;
constexpr uint32_t kLink0 = 0x0932B878;

// The model tests' file writers.
std::u16string IdPath(uint32_t id) { return MdlModelFixture::IdPath(id); }
void WriteStream(uint32_t id, uint8_t stream, const MdlBytes& bytes) {
  MdlModelFixture::WriteStream(id, stream, bytes);
}

// An 8 x 8 DDS of the ARGB pixels in the format (ARGB 8888 or DXT5).
MdlBytes Dds(const std::vector<uint32_t>& pixels, uint32_t format = GR_FORMAT_ARGB8888) {
  std::vector<uint8_t> bits(8 * 8 * 4);
  if (format == GR_FORMAT_ARGB8888) {
    memcpy(bits.data(), pixels.data(), bits.size());
  } else {
    const void* source[1] = {pixels.data()};
    void* dest[1] = {bits.data()};
    ImgBlt(dest, nullptr, format, nullptr, source, nullptr, GR_FORMAT_ARGB8888, nullptr, {8, 8}, 1,
           0, nullptr);
  }
  const void* levels[1] = {bits.data()};
  TArray<uint8_t> bytes(1024);
  const int encoded = ImgDdsEncode(levels, nullptr, format, {8, 8}, 1, &bytes);
  EXPECT_EQ(encoded, 1);
  return MdlBytes(bytes.begin(), bytes.begin() + bytes.Count());
}

// The lit test cylinder as a file-id model whose one layer draws the blit
// slot (raw blit byte: 1 the skin, 2 the armour; 0x20 the next path is its
// mask) over the listed textures; with a point, action point link 0 there.
void WriteModel(uint32_t id, float height, uint8_t blitByte, const std::vector<uint32_t>& textures,
                const float* point) {
  MdlTestLitModelOptions options;
  options.bones = 1;
  options.height = height;
  MdlTestExpandedGeometry g = MdlTestLitSkinnedGeometry(options);
  g.materials.textureTransform = 1;
  g.materials.layeredBytes.push_back(blitByte);
  MdlTestExpandedSkeleton s = MdlTestLitSkinnedSkeleton(options);
  if (point) {
    std::array<uint8_t, 24> record{};
    memcpy(record.data(), &kLink0, 4);
    memcpy(record.data() + 4, point, 12);
    s.actionPoints = {record};
    s.bones[0].flags |= 1u << MDL_BONE_ACTION_POINT_SHIFT;  // the bone carries it
  }
  std::vector<std::u16string> names;
  for (uint32_t t : textures) names.push_back(IdPath(t));
  MdlChunkLayout layout;
  const MdlBytes image = MdlTestBuildRiff(
      MDL_RIFF_TYPE, {{MDL_CHUNK_GEOMETRY, MdlTestBuildGeometry(g, &layout)},
                      {MDL_CHUNK_SKELETON, MdlTestBuildSkeleton(s, &layout)},
                      {MDL_CHUNK_TEXTURES, MdlTestBuildStringList(names)}});
  WriteStream(id, 2, image);
  WriteStream(id, 0, MdlBytes(16, 0));
}

// Loads every texture of the model and applies their pending changes.
void FinishTextures(HModel model) {
  MdlTestFinishTextureLoads(model);
  CModel* object = ModelFromHandle(model);
  for (HandleRec* t : object->m_blitTextures)
    if (t) GrTextureRefPrepare(GrTextureRefFromHandle(t));
  for (HandleRec* t : object->m_geom->m_sourceBlitTexs)
    if (t) GrTextureRefPrepare(GrTextureRefFromHandle(t));
}

class CompositePixel : public ::testing::Test {
 protected:
  void SetUp() override {
    dx9test::RealDeviceOptions options;
    options.width = m_width;
    options.height = m_height;
    ASSERT_NO_FATAL_FAILURE(m_gpu.Open(options));
    m_device = m_gpu.device;
    GrDeviceSetCurrent(m_device);
    const std::string dir = TestMakeDir(testing::UnitTest::GetInstance()->current_test_info()->name());
    unsigned error = 0;
    m_archive = FileArchiveOpen(TestWidePath(dir + "/content.dat").c_str(), FILE_OPEN_WRITE, &error);
    ASSERT_NE(m_archive, nullptr);
    FileArchiveSetDefault(m_archive);
    m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(m_context);
    // The event module (linked through the map) gives contexts clocks of
    // their own: this one's is set.
    TimeUseContextClock();
    TimeSetRealTime(TIME_EPOCH_FILETIME, 5000);
    ModelSetClockForTest(1000);
    const uint8_t white[3] = {255, 255, 255}, ambient[3] = {60, 60, 60};
    m_sun = GrLightCreate(GR_LIGHT_DIRECTIONAL, white, 1);
    GrLightSetSecondaryColor(m_sun, ambient, 1);
    GrLightSetDirection(m_sun, {-0.45f, 0.35f, 0.82f}, 0);
    CpsFakesReset();
  }
  void TearDown() override {
    for (size_t i = m_handles.size(); i-- > 0;) HandleClose(m_handles[i]);
    m_handles.clear();
    CompositeShutdown();
    CpsFakesReset();
    ModelShutdown();
    EXPECT_EQ(ModelGetLiveCount(), 0u);
    EXPECT_EQ(GrTextureFilePendingCount(), 0u);
    ModelSetClockForTest(0);
    if (m_sun) HandleClose(m_sun);
    PropContextSet(nullptr);
    PropContextDestroy(m_context);
    TimeUseOsClock();
    FileArchiveSetDefault(nullptr);
    HandleCloseSafe(m_archive);
    if (m_device) GrDeviceSetCurrent(nullptr);
    m_gpu.Close();
  }
  static void Camera() {
    const float eye[3] = {0, -520, -72}, target[3] = {0, 0, -72};
    GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, 0.4f, 2000, 1, GR_PERSPECTIVE_VERTICAL);
    GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, {eye[0], eye[1], eye[2]}, {target[0], target[1], target[2]},
                      {0, 0, -1});
    ModelSetView(eye[0], eye[1], eye[2], 0, 1, 0);
  }
  // A monster of the class for the agent at x, holding the item in slot 3.
  HModel Monster(uint32_t agent, uint32_t classId, float x, uint32_t item) {
    static const float origin[3] = {0, 0, 0};
    HModel model = nullptr;
    HComposite composite = CompositeCreateMonsterForAgent(agent, classId, origin, &model, nullptr);
    m_handles.push_back(composite);
    m_handles.push_back(model);
    const float position[3] = {x, 0, 0}, forward[3] = {0, -1, 0};
    ModelSetPositionForward(model, position, forward);
    CompositeSetSlotItem(composite, 3, item, 0);
    m_composites.push_back(composite);
    return model;
  }

  uint32_t m_width = kWidth, m_height = kHeight;  // the back buffer
  dx9test::RealDevice m_gpu;
  HGrDevice m_device = nullptr;
  PropContext* m_context = nullptr;
  HArchive m_archive = nullptr;
  HandleRec* m_sun = nullptr;
  std::vector<HandleRec*> m_handles;
  std::vector<HComposite> m_composites;
};

TEST_F(CompositePixel, AHueShiftedMonsterWithAColouredSwordBesideTheSameUnchanged) {
  // The stripes texture, a skin of blue and white stripes; the sword's
  // armour texture, grey, and its mask, which lets the colour onto the
  // texture's upper half (rows 0..3) only. Armour and mask are DXT5, the
  // formats whose alpha a blit can carry over.
  WriteStream(TEXTURE, 0, MdlTestLitTextureFile());
  std::vector<uint32_t> skin(64), armor(64), mask(64);
  for (uint32_t i = 0; i < 64; ++i) {
    skin[i] = (i % 8) / 2 % 2 ? 0xFFF0F0F0u : 0xFF3050D0u;
    armor[i] = (i % 8) / 2 % 2 ? 0xFFB0B0B0u : 0xFF707070u;
    mask[i] = i < 32 ? 0xFFFFFFFFu : 0x00FFFFFFu;
  }
  ASSERT_TRUE(ImgBltIsSupported(GR_FORMAT_DXT5, GR_FORMAT_DXT5, GR_BLT_PRESERVE_DEST_RGB));
  ASSERT_TRUE(ImgBltIsSupported(GR_FORMAT_DXT5, GR_FORMAT_DXT5,
                                GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_ALPHA));
  WriteStream(SKIN, 0, Dds(skin));
  WriteStream(ARMOR, 0, Dds(armor, GR_FORMAT_DXT5));
  WriteStream(MASK, 0, Dds(mask, GR_FORMAT_DXT5));
  const float hand[3] = {20, 0, -70};
  WriteModel(MONSTER, 144, 0x1, {TEXTURE}, hand);
  WriteModel(SWORD, 60, 0x2 | 0x20, {ARMOR, MASK}, nullptr);
  CpsFakes().classes[SHIFTED] = {MONSTER, SKIN};
  CpsFakes().classes[PLAIN] = {MONSTER, 0};
  CpsFakes().agents[1].color = 100u << 24 | 0x14;  // hue 20 × 0.0628
  CpsFakes().agents[2].color = 100u << 24;
  CpsFakes().items[10] = ItemData{SWORD, 5, 0, 0x2345, 0, 0, 0};   // coloured
  CpsFakes().items[11] = ItemData{SWORD, 5, 0, 57400, 0, 0, 0};    // no change
  HModel shifted = Monster(1, SHIFTED, -70, 10);
  HModel plain = Monster(2, PLAIN, 70, 11);
  CompositeUpdate();
  EXPECT_EQ(CompositeDirtyCountForTest(), 0u);
  ModelRenderList list;
  Camera();
  for (HModel model : {shifted, plain}) {
    ASSERT_EQ(ModelIsLoaded(model), 1u);
    FinishTextures(model);
  }
  for (HComposite composite : m_composites) {
    HModel link = CompositeGetSlotLinkModel(composite, 3);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(ModelIsLoaded(link), 1u);
    FinishTextures(link);
    HandleClose(link);
  }
  for (HModel model : {shifted, plain}) ModelRender(model, 0, &list, 0);
  // The second pass draws the swords where the first pose put their hands.
  list.SetCount(0);
  for (HModel model : {shifted, plain}) ModelRender(model, 0, &list, 0);
  EXPECT_EQ(list.Count(), 4u);
  ASSERT_GT(list.Count(), 0u);
  const uint32_t background = 0xFF203040u;
  GrModelsCaptureTransforms(list.Count(), list.Data());
  GrDeviceClear(m_device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &background);
  GrDeviceRenderModels(m_device, list.Count(), list.Data(), 0);
  std::vector<uint32_t> argb(size_t(kWidth) * kHeight);
  const uint32_t dims[2] = {kWidth, kHeight};
  ASSERT_TRUE(GrDeviceReadPixels(m_device, GR_FORMAT_ARGB8888, dims, argb.data()));
  GrDeviceEndFrame(m_device);
  EXPECT_EQ(GoldenCheck(KRZ_COMPOSITE_GOLDEN_DIR, d3d9::testing::RouteKey(), "composite_monsters",
                        GoldenCropArgb(argb.data(), kWidth, 0, 0, kWidth, kHeight), kWidth, kHeight),
            "");
  // The two halves differ (hue and colour), and both show a model.
  uint32_t differing = 0, covered = 0;
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth / 2; ++x) {
      const uint32_t left = argb[y * kWidth + x], right = argb[y * kWidth + x + kWidth / 2];
      differing += (left & 0xFFFFFF) != (right & 0xFFFFFF);
      covered += (left & 0xFFFFFF) != (background & 0xFFFFFF);
    }
  EXPECT_GT(covered, 100u);
  EXPECT_GT(differing, 100u);
}

// --- Composed blit textures drawn flat

// Draws each texture on a quad at its own size (one texel per pixel) at the
// given left edge over a dark background and checks the frame's golden.
struct FlatQuad {
  HGrTexture texture;
  float x, width, height;
};

class CompositeTexturePixel : public CompositePixel {
 protected:
  CompositeTexturePixel() {
    m_width = kFlatWidth;
    m_height = kFlatHeight;
  }
  void SetUp() override {
    CompositePixel::SetUp();
    m_setup.Install();
    const float hand[3] = {20, 0, -70};
    WriteModel(MONSTER, 144, 0x1, {TEXTURE}, hand);
  }
  void TearDown() override {
    CompositePixel::TearDown();
    m_setup.Remove();
    CompositeDataFree();
  }
  // The frame of the quads; width x height pixels of a back buffer of
  // kFlatWidth x kFlatHeight.
  void Check(const std::vector<FlatQuad>& quads, uint32_t width, uint32_t height,
             const char* golden) {
    CpsTexSettle();
    std::vector<HGrModel> models;
    for (const FlatQuad& q : quads) {
      GrTextureRefPrepare(GrTextureRefFromHandle(q.texture));
      const uint32_t op = GR_TEXOP_LOAD;
      HandleRec* material = GrMaterialCreate(1, &q.texture, &op, nullptr, nullptr, nullptr,
                                             GR_MATERIAL_DISABLE_CULLING, 0);
      m_handles.push_back(material);
      // The view's y grows upwards: the quads hang from the top edge.
      const float top = float(kFlatHeight);
      const float rect[4] = {q.x, top - q.height, q.x + q.width, top};
      HGrModel model = GrBuildQuadModel(rect, 1, 1, material);
      m_handles.push_back(model);
      models.push_back(model);
    }
    GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformOrtho(GR_TRANSFORM_PROJECTION, {0, 0, float(kFlatWidth), float(kFlatHeight)}, 10);
    GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    for (HGrModel model : models) {
      GrModelSetWorldTransform(model, 0);
      GrModelCaptureTransforms(model);
    }
    const uint32_t background = 0xFF102030u;
    GrDeviceClear(m_device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &background);
    GrDeviceRenderModels(m_device, uint32_t(models.size()), models.data(), 0);
    std::vector<uint32_t> argb(size_t(kFlatWidth) * kFlatHeight);
    const uint32_t dims[2] = {kFlatWidth, kFlatHeight};
    ASSERT_TRUE(GrDeviceReadPixels(m_device, GR_FORMAT_ARGB8888, dims, argb.data()));
    GrDeviceEndFrame(m_device);
    EXPECT_EQ(GoldenCheck(KRZ_COMPOSITE_GOLDEN_DIR, d3d9::testing::RouteKey(), golden,
                          GoldenCropArgb(argb.data(), kFlatWidth, 0, 0, width, height), width,
                          height),
              "");
  }
  // A bare body at half size, painted by its components: the torso
  // (component 3) and the face (component 0) into the skin blit with a skin
  // colour choice, the hair (component 2) into the armour blit with a hair
  // colour choice through its mask. Their textures are the half-size files
  // (file id + 1) the components take at half resolution. Answers the model.
  HModel BareBody() {
    CpsTexSetRects(PROFESSION, 0, COMPOSITE_BLIT_SKIN, 3, {{0, 0, 256, 256}});
    CpsTexSetRects(PROFESSION, 0, COMPOSITE_BLIT_SKIN, 0, {{256, 0, 512, 128}, {384, 128, 512, 256}});
    CpsTexSetRects(PROFESSION, 0, COMPOSITE_BLIT_ARMOR, 2, {{0, 0, 256, 256}});
    CpsTexSetRects(PROFESSION, 0, COMPOSITE_BLIT_ARMOR, 3, {{256, 256, 512, 512}});
    CpsTexWriteFile(TORSO_SKIN + 1, {128, 128}, [](uint32_t x, uint32_t y) {
      const uint32_t v = 0x90 + ((x / 16 + y / 16) % 2) * 0x30;
      return 0xFF000000u | v << 16 | (v - 0x20) << 8 | (v - 0x40);
    }, GR_FORMAT_DXT1);
    // The face: two rectangles, laid out as their box (128 x 128 at half
    // size); the box's lower left quarter belongs to neither.
    CpsTexWriteFile(FACE_SKIN + 1, {128, 128}, [](uint32_t x, uint32_t y) {
      const int dx = int(x) - 24, dy = int(y) - 24;
      return dx * dx + dy * dy < 100 ? 0xFF402020u : 0xFFC09070u - (y / 2 << 8);
    }, GR_FORMAT_DXT1);
    CpsTexWriteFile(HAIR + 1, {128, 128}, [](uint32_t x, uint32_t) {
      return (x / 8) % 2 ? 0xFF806040u : 0xFF604020u;
    });
    CpsTexWriteFile(HAIR_MASK + 1, {128, 128}, [](uint32_t x, uint32_t y) {
      return x + y < 160 ? 0xFFFFFFFFu : 0x00FFFFFFu;
    });
    CpsTexWriteFile(ARMOR_LAYER + 1, {128, 128}, [](uint32_t x, uint32_t y) {
      return ((x / 32 + y / 32) % 2) ? 0xFFC08850u : 0xFF805830u;
    });
    CpsTexWriteFile(ARMOR_MASK + 1, {128, 128}, [](uint32_t, uint32_t y) {
      return (y / 16) % 2 ? 0x00FFFFFFu : 0xFFFFFFFFu;
    });
    // Entries: torso (class 3), face (class 10), hair (class 12), and an item
    // of class 15 (component 3) with its mask. File kinds: 1 blit-1 texture,
    // 2 its mask, 3 blit-0 texture.
    CpsTestData data;
    data.entries.resize(5);
    data.entries[1] = {CpsTestHeader(3), {0, 0, 0, TORSO_SKIN}};
    data.entries[2] = {CpsTestHeader(10), {0, 0, 0, FACE_SKIN}};
    data.entries[3] = {CpsTestHeader(12), {0, HAIR, HAIR_MASK}};
    data.entries[4] = {CpsTestHeader(15), {0, ARMOR_LAYER, ARMOR_MASK}};
    const std::vector<uint8_t> bytes = CpsTestBuild(data);
    EXPECT_TRUE(CompositeDataParse(bytes.data(), unsigned(bytes.size())));

    HModel model = CpsTexMakeModel(IdPath(MONSTER).c_str(), 1);
    m_handles.push_back(model);
    const uint8_t skinChoice[5] = {150, 70, 20, 60, 128}, hairChoice[5] = {110, 64, 180, 120, 100};
    struct Part {
      uint16_t id;
      unsigned component;
    };
    for (const Part part : {Part{1, 3}, Part{2, 0}, Part{3, 2}}) {
      CICompositeComponent c;
      EXPECT_TRUE(c.Set(part.id, 0, 1, nullptr));
      c.SetBlit0Color(skinChoice);
      c.SetBlit1Color(hairChoice);
      c.Blit(model, PROFESSION, 0, part.component, 1);
    }
    return model;
  }
  // An item of component 3 painted over the body's armour blit: its brown
  // layer coloured by the item colour where its mask lets it (every other
  // band of 16 rows).
  void Item(HModel model) {
    CICompositeComponent c;
    EXPECT_TRUE(c.Set(4, 0, 1, nullptr));
    // An item colour's five values: brighter, hue turned to blue.
    c.SetItemColor({0.05f, 1.1f, 2.6f, 1.4f, 1.0f});
    c.Blit(model, PROFESSION, 0, 3, 1);
  }
  HGrTexture Blit(HModel model, unsigned blitId) {
    HGrTexture texture = nullptr;
    ModelGetTexture(model, blitId, &texture, nullptr);
    EXPECT_NE(texture, nullptr);
    m_handles.push_back(texture);
    return texture;
  }
  static constexpr uint32_t kFlatWidth = 512, kFlatHeight = 256;
  static constexpr uint32_t TORSO_SKIN = 0xB00, FACE_SKIN = 0xB10, HAIR = 0xB20, HAIR_MASK = 0xB30,
                            ARMOR_LAYER = 0xB40, ARMOR_MASK = 0xB50;
  static constexpr unsigned PROFESSION = 2;
  CpsTexSetup m_setup;
};

TEST_F(CompositeTexturePixel, ABareBodyWithSkinAndHairColours) {
  HModel model = BareBody();
  Check({{Blit(model, COMPOSITE_BLIT_SKIN), 0, 256, 128},
         {Blit(model, COMPOSITE_BLIT_ARMOR), 256, 256, 256}},
        512, 256, "composite_bare_body");
}


TEST_F(CompositeTexturePixel, AColouredItemPaintedThroughItsMaskOverTheBody) {
  HModel model = BareBody();
  Item(model);
  Check({{Blit(model, COMPOSITE_BLIT_SKIN), 0, 256, 128},
         {Blit(model, COMPOSITE_BLIT_ARMOR), 256, 256, 256}},
        512, 256, "composite_coloured_item");
}

TEST_F(CompositeTexturePixel, ATeamCapeAtFullAndHalfSize) {
  // Pattern 0's base (a blue to green gradient) and finish layer (alpha in
  // diagonal bands), design 3 (alpha on the lower half), emblem 7 (a round
  // white badge).
  constexpr uint32_t BASE = 0xA00, FINISH = 0xA02, DESIGN = 0xA04, EMBLEM = 0xA06;
  CpsTexWriteFile(BASE, {256, 128}, [](uint32_t x, uint32_t y) {
    return 0xFF000000u | (0x40 + y / 2) << 8 | (0xF0 - x / 2);
  });
  CpsTexWriteFile(FINISH, {256, 128}, [](uint32_t x, uint32_t y) {
    return ((x + y) / 16) % 3 ? 0x00FFFFFFu : 0xFFFFFFFFu;
  });
  CpsTexWriteFile(DESIGN, {256, 128}, [](uint32_t x, uint32_t y) {
    return y > 64 + x / 8 ? 0xFFFFFFFFu : 0x00000000u;
  });
  CpsTexWriteFile(EMBLEM, {64, 64}, [](uint32_t x, uint32_t y) {
    const int dx = int(x) - 32, dy = int(y) - 32;
    return dx * dx + dy * dy < 28 * 28 ? 0xFFFFFFFFu : 0x00FFFFFFu;
  });
  CpsTexSetCapeFiles({{COMPOSITE_CAPE_BASE, 0, BASE},
                      {COMPOSITE_CAPE_FINISH, 0, FINISH},
                      {COMPOSITE_CAPE_DESIGN, 3, DESIGN},
                      {COMPOSITE_CAPE_EMBLEM, 7, EMBLEM}});
  const CompositeTabard tabard{0x12, 0x34, 0x56, 0, 3, 7, 5};
  HGrTexture full = CompositeCreateEmblemTexture(0), half = CompositeCreateEmblemTexture(1);
  m_handles.push_back(full);
  m_handles.push_back(half);
  CompositeComposeTeamTexture(full, 0, &tabard, 2);
  CompositeComposeTeamTexture(half, 1, &tabard, 2);
  Check({{full, 0, 256, 128}, {half, 256, 128, 64}}, 384, 128, "composite_team_cape");
}

}  // namespace
