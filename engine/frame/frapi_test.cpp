// The frame API: show and enable, the state setters, the interface counter,
// the base class's element rects, the content operations and invalidation.
#include "engine/frame/frapi.h"

#include <gtest/gtest.h>

#include "engine/frame/frame_testutil.h"
#include "engine/frame/frimglist.h"
#include "engine/frame/frmodel_testutil.h"
#include "engine/frame/frscale.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grdevice_internal.h"
#include "engine/gr/grtransform_test_seams.h"
#include "engine/gr/testlib/grrecorder.h"
#include "testing/testdir.h"

using Lines = std::vector<std::string>;

namespace {

// Fixture that brings up a graphics device before the frames and takes it down after them. The
// recorder is a member, so it is constructed before SetUp creates the device.
class FrApi : public FrameFixture {
 protected:
  // Models bind their transforms on a device: the recording driver's.
  void SetUp() override {
    // The device has to exist and validate before the base fixture creates frames, so the order of
    // these steps matters.
    GrDeviceResetInterfaceForTest();
    GrTransformResetForTest();
    m_device = GrDeviceCreate(GR_INTERFACE_DIRECT3D9, 0, nullptr);
    ASSERT_TRUE(m_device);
    ASSERT_TRUE(GrDeviceValidate(m_device));
    FrameSetScreenSize(1600, 1200);
    FrameFixture::SetUp();
    // One layout pass and one update work off what the base set-up left pending, so a test's first
    // update starts from a settled tree.
    FrRectLayoutPass();
    FrContentUpdate(0);
  }
  // Reverse order of SetUp: the frames go first, then the art, and the device they drew with goes
  // last.
  void TearDown() override {
    FrameFixture::TearDown();
    FrameReleaseArt();
    GrDeviceRelease(m_device);
    GrDeviceResetInterfaceForTest();
  }
  CGrRecorder m_rec;
  HGrDevice m_device = nullptr;
  // A frame at rect {x, y, x + w, y + h} whose class A stands on FrameBaseProc.
  FrameId MakeOnBase(const std::string& label, FrameId parent = 0) {
    // Both handlers are installed before Make, so they already answer messages sent while the
    // frame is being created.
    g_rec.On('A', FRAME_MSG_CLASS_INFO, [](const FrameMsgHeader*, void* param, void*) {
      *static_cast<FrameClassInfo*>(param)->baseProc = FrameBaseProc;
      return uintptr_t(0);
    });
    // Hands the element request on instead of answering it here, which lets the base proc set
    // above do the drawing.
    g_rec.On('A', FRAME_MSG_DRAW_ELEMENT, [](const FrameMsgHeader* hdr, void* param, void* reply) {
      return FrameDefProc(hdr, param, reply);
    });
    FrameId f = Make(label, ProcA, parent);
    // The size fixes numbers the tests rely on: the background's far corner is expected at x =
    // 100.
    FrameSetRect(f, {0, 0}, {100, 50});
    FrRectLayoutPass();
    return f;
  }
  // Runs paint during the next update.
  void OnPaint(std::function<void(FrameId, const FrameMsgPaint&)> paint) {
    // The handler keeps its own copy of paint, but what paint captures by reference stays in the
    // test body, so updates must run while those locals live.
    g_rec.On('A', FRAME_MSG_PAINT, [paint](const FrameMsgHeader* hdr, void* param, void*) {
      paint(hdr->frameId, *static_cast<FrameMsgPaint*>(param));
      return uintptr_t(0);
    });
  }
  // Indexes the layer without a range check and returns a reference into the frame. Check
  // LayerCount first.
  static const TArray<HGrModel>& Layer(FrameId f, uint32_t layer) {
    return FrameLookup(f)->content.layers[layer];
  }
  // Answers 0 for a layer the frame has not allocated, so a test can ask about a layer that was
  // never painted.
  static uint32_t LayerCount(FrameId f, uint32_t layer) {
    IFrame* frame = FrameLookup(f);
    return layer < frame->content.layerCount ? frame->content.layers[layer].Count() : 0;
  }
};

// Runs show and enable through one table. Setting the state a frame already has returns that state
// and sends nothing; a real change returns what the handler replied.
TEST_F(FrApi, ShowAndEnableAnswerTheUnchangedStateOrTheMessageReply) {
  const struct {
    int32_t (*set)(FrameId, int32_t);
    bool (*query)(FrameId);
    uint32_t msgId;
    uint32_t bit;
  } cases[] = {{FrameShow, FrameIsShown, FRAME_MSG_SHOW, FRAME_STATE_HIDDEN},
               {FrameEnable, FrameIsEnabled, FRAME_MSG_ENABLE, FRAME_STATE_DISABLED}};
  for (const auto& c : cases) {
    FrameId f = Make("f");
    // 7 differs from both 0 and 1, so a message reply cannot be mistaken for an unchanged state.
    g_rec.On('A', c.msgId, [](const FrameMsgHeader*, void*, void*) { return uintptr_t(7); });
    // Drops what creation recorded, so the checks below see messages from the setters alone.
    g_rec.Take();
    EXPECT_EQ(c.set(f, 1), 1);
    EXPECT_TRUE(g_rec.Take({c.msgId}).empty());
    EXPECT_EQ(c.set(f, 0), 7);
    EXPECT_EQ(g_rec.Take({c.msgId}), (Lines{"A f m" + std::to_string(c.msgId) + " c0"}));
    // The state bits are negative: a set bit means hidden or disabled, so the query answers false.
    EXPECT_TRUE(FrameLookup(f)->state & c.bit);
    EXPECT_FALSE(c.query(f));
    EXPECT_EQ(c.set(f, 0), 0);
    EXPECT_TRUE(g_rec.Take({c.msgId}).empty());
    FrameDestroy(f);
  }
  // A hidden parent hides the child; a disabled one disables it up to a popup.
  FrameId p = Make("p");
  FrameId c = Make("c", ProcA, p);
  FrameId pop = Make("pop", ProcA, p, FRAME_STYLE_POPUP);
  FrameEnable(p, 0);
  // FrameIsEnabled looks at the frame's own state and stays true; the effective query also counts
  // the disabled parent.
  EXPECT_TRUE(FrameIsEnabled(c));
  EXPECT_FALSE(FrameIsEffectivelyEnabled(c));
  EXPECT_TRUE(FrameIsEnabledInTree(pop));
  FrameShow(p, 0);
  EXPECT_FALSE(FrameIsVisible(c));
}

TEST_F(FrApi, StateSettersAndUserData) {
  FrameId f = Make("f", ProcA, 0, FRAME_STYLE_3D_VIEW | FRAME_STYLE_MODAL);
  // Answers the requested styles the frame has: it has the 3D view style but not the popup style,
  // so one of the two comes back.
  EXPECT_EQ(FrameTestStyles(f, FRAME_STYLE_3D_VIEW | FRAME_STYLE_POPUP), FRAME_STYLE_3D_VIEW);
  // The value needs 33 bits, so a setter or getter that cut it to 32 would fail here.
  FrameSetUserData(f, 0x123456789ull);
  EXPECT_EQ(FrameGetUserData(f), 0x123456789ull);
  const struct {
    void (*set)(FrameId, int32_t);
    // The argument that sets the bit. The draw message and live setters set theirs with 0, because
    // the bit means "no draw message".
    int32_t on;
    uint32_t bit;
  } cases[] = {{FrameSetOpacityByMessage, 1, FRAME_STATE_OPACITY_BY_MESSAGE},
               {FrameEnableDrawMessage, 0, FRAME_STATE_NO_DRAW_MESSAGE},
               {FrameSetLive, 0, FRAME_STATE_NO_DRAW_MESSAGE},
               {FrameSetHideWithInterface, 1, FRAME_STATE_HIDE_WITH_INTERFACE}};
  for (const auto& c : cases) {
    c.set(f, c.on);
    EXPECT_TRUE(FrameLookup(f)->state & c.bit) << c.bit;
    c.set(f, !c.on);
    EXPECT_FALSE(FrameLookup(f)->state & c.bit) << c.bit;
  }
  EXPECT_FALSE(FrameHasFocus(f));
  EXPECT_FALSE(FrameIsMouseOver(f));
  int32_t styleSeen = -1;
  // The handler reads the style during the message and already finds 4, so the new style is stored
  // before the message goes out. Its reply, 9, becomes the setter's result.
  g_rec.On('A', FRAME_MSG_TEXT_STYLE, [&](const FrameMsgHeader* hdr, void*, void*) {
    styleSeen = FrameLookup(hdr->frameId)->textStyle;
    return uintptr_t(9);
  });
  g_rec.Take();
  EXPECT_EQ(FrameSetTextStyle(f, 4), 9u);
  EXPECT_EQ(styleSeen, 4);
  EXPECT_EQ(g_rec.Take({FRAME_MSG_TEXT_STYLE}), (Lines{"A f m53 c0"}));
}

TEST_F(FrApi, HideWithInterfaceDecidesWhileTheInterfaceIsHidden) {
  FrameId a = Make("a");
  FrameId b = Make("b");
  // FrCacheGetFrames rebuilds an invalid order first, so each call sees the effect of the setter
  // just before it.
  auto inOrder = [](FrameId id) {
    uint32_t count = 0;
    IFrame* const* frames = FrCacheGetFrames(&count);
    for (uint32_t i = 0; i < count; ++i)
      if (frames[i]->msg.m_id == id) return true;
    return false;
  };
  EXPECT_TRUE(FrameIsInterfaceShown());
  FrameShowInterface(0);
  EXPECT_FALSE(FrameIsInterfaceShown());
  // The test has not marked a, yet it drops out: new frames start with the hide-with-interface
  // mark.
  EXPECT_FALSE(inOrder(a));
  // Clearing the mark while hidden brings the frame back at once.
  FrameSetHideWithInterface(a, 0);
  EXPECT_TRUE(inOrder(a));
  EXPECT_FALSE(inOrder(b));
  FrameShowInterface(1);
  EXPECT_TRUE(FrameIsInterfaceShown());
  EXPECT_TRUE(inOrder(b));
}

TEST_F(FrApi, BaseProcAddsARectOfTheLayerColourAndReturnsItsModel) {
  FrameId f = MakeOnBase("f");
  HGrModel out = nullptr;
  OnPaint([&](FrameId id, const FrameMsgPaint&) {
    // The right edge 20.3 is snapped up to 21 while the other edges are whole already, hence x =
    // 21 in the vertices below.
    FrameDrawElement(id, 3, 0, {10, 10, 20.3f, 20}, 8, &out);
  });
  FrContentUpdate(0);
  ASSERT_TRUE(out);
  ASSERT_EQ(LayerCount(f, 8), 1u);
  // Compares the models behind the two handles instead of the handle values.
  EXPECT_EQ(GrModelFromHandle(Layer(f, 8)[0]), GrModelFromHandle(out));
  // Snapped up to whole pixels, the texture's whole face.
  EXPECT_EQ(FrModelVertices(out),
            (std::vector<FrVertex>{
                {10, 10, 0, 0, 1}, {21, 10, 0, 1, 1}, {10, 20, 0, 0, 0}, {21, 20, 0, 1, 0}}));
  std::vector<uint32_t> ids = FrModelTextureIds(out);
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_EQ(FrReadTexture(ids[0], {4, 4})[0], 0x20000000u);
  // The rebuild's background request drew layer 0 black over the frame rect.
  ASSERT_EQ(LayerCount(f, 0), 1u);
  EXPECT_EQ(FrReadTexture(FrModelTextureIds(Layer(f, 0)[0]).at(0), {4, 4})[0], 0xFF000000u);
  // Vertex 3 is the corner at the right and bottom edges, so its x is the frame's width of 100.
  EXPECT_EQ(FrModelVertices(Layer(f, 0)[0]).at(3).x, 100.0f);
  HandleClose(out);
}

// Gives each operation a layer of its own, 1 to 5, so a layer count shows which one failed. Layer
// 6 takes two models to check that they append in order.
TEST_F(FrApi, ContentOperationsAddOneModelEachWithTheirTextureCoordinates) {
  const std::string dir = TestMakeDir("api_content");
  const std::u16string art = FrWriteArt(dir, "frame.dds", {32, 16}, 0xFFFFFFFF);
  // Two 16 x 16 images side by side in a 32 x 16 texture; image 1 is the right half.
  HFrameImageList list =
      FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, 7, 0, {16, 16}, {32, 16}, art.c_str(), 2);
  const uint32_t grey = 0xFF808080;
  HGrMaterial material = GrBuildColorMaterial(&grey, 0x3E0, 0);
  FrameId f = MakeOnBase("f");
  HGrModel image = nullptr, outline = nullptr, keep = nullptr;
  OnPaint([&](FrameId id, const FrameMsgPaint&) {
    FrameContentAddImage(id, {0, 0, 16, 16}, list, 1, 1, &image);
    FrameContentAddMaterial(id, {0, 0, 8, 8}, material, {0.25f, 0.5f}, {0.5f, 0.25f}, 2, nullptr);
    FrameContentAddArt(id, {0, 0, 8, 8}, art.c_str(), {32, 16}, {0, 0}, {8, 8}, 7, 0, 3, nullptr);
    FrameContentAddArtBorderThirds(id, {0, 0, 40, 40}, art.c_str(), {32, 16}, 7, 0, 4, nullptr);
    FrameContentAddOutline(id, {0, 0, 40, 40}, 0xFFFF0000, 0x0F0F0F0F, 5, &outline);
    keep = FrameContentAddArt(id, {0, 0, 8, 8}, art.c_str(), {32, 16}, {8, 0}, {8, 8}, 7, 0, 6,
                              nullptr);
    // Must come after the outline call that fills the handle. The same model then stands in layers
    // 5 and 6, and in layer 6 it follows keep.
    FrameContentAddModels(id, 1, &outline, 6);
  });
  FrContentUpdate(0);
  for (uint32_t layer = 1; layer <= 5; ++layer) EXPECT_EQ(LayerCount(f, layer), 1u) << layer;
  EXPECT_EQ(LayerCount(f, 6), 2u);
  EXPECT_EQ(GrModelFromHandle(Layer(f, 1)[0]), GrModelFromHandle(image));
  // Image 1 of the art list: x 16.5 / 32, 15 / 32 wide.
  std::vector<FrVertex> v = FrModelVertices(image);
  // The image is inset by half a texel on each side: u runs from 16.5 / 32 to 31.5 / 32.
  EXPECT_EQ(v[0].u, 16.5f / 32);
  EXPECT_EQ(v[1].u, 16.5f / 32 + 15.0f / 32);
  v = FrModelVertices(Layer(f, 2)[0]);
  // Origin {0.25, 0.5} and size {0.5, 0.25} give u from 0.25 to 0.75. The rect's first row takes
  // the larger v, 0.5 + 0.25 = 0.75, and its last row takes 0.5.
  EXPECT_EQ(v[0].u, 0.25f);
  EXPECT_EQ(v[0].v, 0.75f);
  EXPECT_EQ(v[3].u, 0.75f);
  EXPECT_EQ(v[3].v, 0.5f);
  // Thirds: the corners are a third of the art, 32 / 3 wide.
  EXPECT_FLOAT_EQ(FrModelVertices(Layer(f, 4)[0])[1].x, 32.0f / 3);
  // 24 indices are what four quads of two triangles take, one quad for each side of the outline.
  EXPECT_EQ(FrModelIndices(Layer(f, 5)[0]).size(), 24u);
  EXPECT_EQ(GrModelFromHandle(Layer(f, 6)[0]), GrModelFromHandle(keep));
  // The handles received through out parameters are closed here. keep came from a return value and
  // is not closed.
  HandleClose(image);
  HandleClose(outline);
  HandleClose(material);
  HandleClose(list);
}

TEST_F(FrApi, EmptyArtAndNoModelsAddNothing) {
  const std::string dir = TestMakeDir("api_empty");
  const std::u16string art = FrWriteArt(dir, "frame.dds", {16, 16}, 0xFFFFFFFF);
  FrameId f = MakeOnBase("f");
  // A recognisable non-null value that is never dereferenced: an out parameter still holding it
  // was not written.
  HGrModel* const sentinel = reinterpret_cast<HGrModel*>(uintptr_t(0x10));
  HGrModel outFlat = reinterpret_cast<HGrModel>(sentinel), outReversed = outFlat;
  HGrModel result = outFlat;
  OnPaint([&](FrameId id, const FrameMsgPaint&) {
    // The rect runs from x 5 to x 5, so it has no width; the next one has its bottom edge, 5,
    // above its top edge, 10.
    result = FrameContentAddArt(id, {5, 5, 5, 10}, art.c_str(), {16, 16}, {0, 0}, {4, 4}, 7, 0, 3,
                                &outFlat);
    FrameContentAddArt(id, {5, 10, 9, 5}, art.c_str(), {16, 16}, {0, 0}, {4, 4}, 7, 0, 3,
                       &outReversed);
    // A null array is accepted together with a count of 0; the death test below passes null with a
    // count of 1.
    FrameContentAddModels(id, 0, nullptr, 3);
  });
  FrContentUpdate(0);
  // result started as the sentinel, so null also proves that the paint handler ran.
  EXPECT_EQ(result, nullptr);
  EXPECT_EQ(outFlat, reinterpret_cast<HGrModel>(sentinel));
  EXPECT_EQ(outReversed, reinterpret_cast<HGrModel>(sentinel));
  EXPECT_EQ(LayerCount(f, 3), 0u);
}

TEST_F(FrApi, InvalidateRebuildsEveryLayerOrTheMasksLayers) {
  FrameId f = MakeOnBase("f");
  std::vector<uint32_t> painted;
  OnPaint([&](FrameId, const FrameMsgPaint& paint) { painted.push_back(paint.invalid); });
  // The first update paints the new frame; its mask is dropped so that painted holds later
  // requests alone.
  FrContentUpdate(0);
  painted.clear();
  FrContentUpdate(0);
  EXPECT_TRUE(painted.empty());
  // 0x30 has bits 4 and 5 set and reaches the paint message unchanged. An update after each
  // request gives each its own entry in painted.
  EXPECT_EQ(FrameInvalidateLayers(f, 0x30), 0u);
  FrContentUpdate(0);
  FrameInvalidate(f);
  FrContentUpdate(0);
  EXPECT_EQ(painted, (std::vector<uint32_t>{0x30, FRAME_LAYERS_ALL}));
}

using FrApiDeathTest = FrApi;

// GoogleTest runs suites whose names end in DeathTest before the others, hence the alias of the
// fixture.
TEST_F(FrApiDeathTest, MisuseIsFatal) {
  FrameId f = MakeOnBase("f");
  FrContentUpdate(0);
  EXPECT_ASSERTS(FrameSetOpacity(f, 1.5f), "opacity <= 1");
  EXPECT_ASSERTS(FrameInvalidateLayers(f, 0), "flags");
  EXPECT_ASSERTS(FrameContentAddModels(f, 1, nullptr, 0), "!modelCount || models");
  EXPECT_ASSERTS(FrameShow(0, 1), "frameId");
  EXPECT_ASSERTS(FrameContentAddOutline(0, {0, 0, 1, 1}, 0, 0, 0, nullptr), "frame");
  // Layers run from 0 to 9, so 10 is the first one out of range.
  EXPECT_ASSERTS(FrameContentAddOutline(f, {0, 0, 1, 1}, 0, 0, 10, nullptr),
                 "layer < FRAME_CONTENT_LAYERS");
  // Each row breaks one rule: 12 and 6 are not powers of two, and 16 x 32 has valid sides but is
  // taller than wide.
  const struct {
    ImgDims dims;
    const char* text;
  } art[] = {{{12, 4}, "MathIsPow2(artDims.x)"},
             {{16, 6}, "MathIsPow2(artDims.y)"},
             {{16, 32}, "artDims.x >= artDims.y"}};
  for (const auto& c : art)
    EXPECT_ASSERTS(
        FrameContentAddArt(f, {0, 0, 1, 1}, u"a.dds", c.dims, {0, 0}, {1, 1}, 7, 0, 0, nullptr),
        c.text);
  EXPECT_ASSERTS(
      FrameContentAddArt(f, {0, 0, 1, 1}, nullptr, {16, 16}, {0, 0}, {1, 1}, 7, 0, 0, nullptr),
      "artFilename");
  OnPaint([](FrameId id, const FrameMsgPaint&) {
    FrameDrawElement(id, 3, 0, {0, 0, 1, 1}, 10, nullptr);
  });
  // The frame was already painted by the update above, so it must be invalidated for the handler
  // to run and reach the layer assert.
  FrameInvalidate(f);
  EXPECT_ASSERTS(FrContentUpdate(0), "add.layer < arrsize(s_layerColor)");
}

}  // namespace
