// The game view drawn for real over the Direct3D 9 back end (the stand-in
// behind an offscreen SDL window), read back and compared with its golden per
// route: the error text centred on the screen in the error colour. The world
// behind it is the rendering's (its least form draws nothing, so the screen
// is the cleared black).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <cstring>
#include <string>
#include <vector>

#include "engine/controls/ctltext.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frform.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "engine/text/text_testutil.h"
#include "krz/const/constdata.h"
#include "krz/mission/cli/msclipriv.h"
#include "krz/ui/controls/uictl_pixel_testutil.h"
#include "krz/ui/game/gmagentstatus_pixel_testutil.h"
#include "krz/ui/game/gmchat_testutil.h"
#include "krz/ui/game/gmcontext.h"
#include "krz/ui/game/gmview.h"
#include "platform/d3d9/testlib/golden.h"
// The world under the game view (the goldens at the end of the file).
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/agent/agent.h"
#include "engine/agent/agentpriv.h"
#include "engine/event/event.h"
#include "engine/frame/frcache.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grtex2d.h"
#include "engine/map/environment/envapi.h"
#include "engine/map/mapapi.h"
#include "engine/map/mapparts.h"
#include "engine/map/mapwater.h"
#include "engine/map/props/props.h"
#include "engine/map/terrain/terrain.h"
#include "engine/map/testlib/maptestlib.h"
#include "engine/model/mdlformat.h"
#include "engine/model/mdlobject.h"
#include "engine/model/mdltex.h"
#include "engine/model/model.h"
#include "engine/model/testlib/mdltestlib.h"
#include "engine/services/postproc/postprocmanager.h"
#include "krz/agentview/avapi.h"
#include "krz/agentview/avchar.h"
#include "krz/agentview/avcharview.h"
#include "krz/char/charcli.h"
#include "krz/ui/game/gmviewrender.h"
#include "krz/ui/game/gmcam.h"
#include "testing/testdir.h"

namespace {

enum : uint32_t { STR_ERROR = 1 };

// The error text's place in the popup form: centred across, 400 x 40.
constexpr float kTextX = 312, kTextY = 500, kTextW = 400, kTextH = 40;

uintptr_t GameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return FrameDefProc(hdr, param, reply);
}

class GmViewPixel : public UiCtlPixelFixture {
 protected:
  // The art the game view loads whether or not it is drawn: the skill icons'
  // overlays and the download indicator's images.
  void WriteArt() override {
    UiCtlPixelFixture::WriteArt();
    // The HUD's chat window.
    for (const GmChatTestArt& art : GmChatTestArtFiles())
      Write(art.fileId, UiPixelDds({art.width, art.height}, [](uint32_t, uint32_t) { return 0xFF808080u; }));
    const auto grey = [](uint32_t, uint32_t) { return 0xFF808080u; };
    Write(104946, UiPixelDds({256, 128}, grey));
    for (uint32_t fileId : {277147u, 8976u}) Write(fileId, UiPixelDds({16, 16}, grey));
    // The texts over agents' resources, made when the game view starts them:
    // the floating numbers' digit sheets, the speech bubble and the party icon.
    for (uint32_t fileId : {265565u, 265566u, 265567u, 265568u, 265569u, 144538u})
      Write(fileId, UiPixelDds({128, 128}, grey));
    Write(9125, UiPixelDds({16, 16}, grey));
    // The HUD's health and energy bars and the target window.
    for (const auto& [fileId, dds] : GmAgentStatusHudTestArt()) Write(fileId, dds);
  }
  void SetUp() override {
    UiCtlPixelFixture::SetUp();
    UiCtlPixelUseStrings("ui_game_pixel_strings", {u"-", u"You cannot use that here."});
    m_maps.assign(size_t{CONST_MISSION_MAPS} * CONST_MISSION_CLIENT_BYTES, 0);
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, m_maps.data());
    MissionCliContext* mission = MissionCliGetContext();
    mission->map = 0;
    mission->mapId = 10;
    mission->ownMapId = 10;
    // The camera keeps its distance and pitch from one map to the next, as
    // in the game: every test starts from the program's first camera, as it
    // would in a process of its own.
    GmCamReset();
    GmCamTestInitState();
    GmContextCreate();
    const FrameId holder = FrameCreate(0, FRAME_STYLE_HIDDEN, 1, GameProc, 0, nullptr);
    const FrameFormControl text{GMVIEW_CODE_ERROR_TEXT, int32_t(kTextX), int32_t(kTextY),
                                int32_t(kTextW), int32_t(kTextH),
                                FRAME_FORM_LEFT | FRAME_FORM_BOTTOM, 0, 0};
    for (const wchar* form : {u"GmView", u"GmView-Popup", u"GmView-FullScreen", u"GmView-Windowed"})
      FrameRegisterForm(holder, form, int32_t(kWidth), int32_t(kHeight), 1, &text);
    FrameDestroy(holder);
    BeforeView();
    m_game = FrameCreate(0, 0, 2, GameProc, 0, u"Game");
    FrameSetRect(m_game, {0, 0}, {float(kWidth), float(kHeight)});
    m_view = FrameCreate(m_game, 0x80, 6, GmViewFrameProc, 0, nullptr);
    FrameSetLayer(m_view, -1);
  }
  // What a test puts in place before the game view is made (the world).
  virtual void BeforeView() {}
  void TearDown() override {
    if (m_game) FrameDestroy(m_game);
    GmContextDestroy();
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, nullptr);
    UiCtlPixelFixture::TearDown();
  }
  std::vector<uint8_t> m_maps;
  FrameId m_game = 0;
  FrameId m_view = 0;
};

}  // namespace

TEST_F(GmViewPixel, TheErrorText) {
  const std::u16string coded(TextEncode(STR_ERROR));
  GmViewShowErrorText(m_view, coded.c_str());
  const FrameId text = FrameGetChild(m_view, GMVIEW_CODE_ERROR_TEXT);
  ASSERT_TRUE(text);
  ASSERT_TRUE(TextPumpUntil([&] {
    FrRectLayoutPass();
    return FrameLookup(text)->rect.frame.x1 > FrameLookup(text)->rect.frame.x0;
  }));
  // Only the text: the HUD windows' art is not in the test archive.
  std::vector<FrameId> others;
  for (FrameId c = FrameGetRelative(m_view, FRAME_REL_FIRST_CHILD, 0); c;
       c = FrameGetRelative(m_view, FRAME_REL_NEXT_SIBLING, c))
    if (c != text) others.push_back(c);
  for (FrameId c : others) FrameDestroy(c);
  const FrameRect r = FrameLookup(text)->rect.frame;
  EXPECT_EQ(r.x1 - r.x0, kTextW);
  EXPECT_EQ(r.y1 - r.y0, kTextH);
  const std::vector<uint8_t> rgba = Draw(r.x0, r.y0, kTextW, kTextH);
  EXPECT_EQ(GoldenCheck(KRZ_UI_GAME_GOLDEN_DIR, d3d9::testing::RouteKey(), "error_text", rgba,
                        uint32_t(kTextW), uint32_t(kTextH)),
            "");
}

// --- The world as the game view draws it: a map of the map test library
// (flat ground, one lit prop), one character agent with a test model, seen
// by the follow camera through the game view's own per-frame messages (frame
// begin, tick, render and the draw that runs the post-processing), on a
// 160 x 120 screen.

namespace {

constexpr uint32_t kWorldW = 160, kWorldH = 120;
constexpr uint32_t kWorldAgentDef = 8;
constexpr uint32_t kCharAgent = 2;
constexpr uint32_t kCharFile = 0x5402, kCharTexture = 0x5410;
// The ground (z grows downwards) and the fixed frame time of the drawn frames.
constexpr float kGround = -100.0f;
constexpr float kFrameSeconds = 1.0f / 32.0f;

int g_worldInstance;
void WorldIgnoreNotice(const AgentNotice*) {}
void WorldFactory(uint32_t, uint32_t, uint32_t, AgentNotifyProc* callback, void** instance, float*,
                  uint32_t*) {
  *callback = WorldIgnoreNotice;
  *instance = &g_worldInstance;
}

class GmViewWorldPixel : public GmViewPixel {
 protected:
  void WriteArt() override {
    GmViewPixel::WriteArt();
    // The agent view's art: the selection rings (plain green, dashed red), the
    // character bar and marker (blue, yellow), the footprints (orange) and
    // the shadow blob (white in the middle fading to black at the rim, which
    // the shadow layer draws as a soft round shadow).
    const auto solid = [this](uint32_t fileId, uint32_t colour) {
      Write(fileId, UiPixelDds({16, 16}, [colour](uint32_t, uint32_t) { return colour; }));
    };
    solid(9089, 0xFF00FF00u);
    solid(9091, 0xFFFF0000u);
    solid(95099, 0xFF0000FFu);
    solid(104587, 0xFFFFFF00u);
    solid(87548, 0xFFFF8000u);
    solid(191423, 0xFFFF8000u);
    Write(9087, UiPixelDds({32, 32}, [](uint32_t x, uint32_t y) {
      const float dx = float(x) - 15.5f, dy = float(y) - 15.5f;
      const float d = std::fmin(1.0f, std::sqrt(dx * dx + dy * dy) / 15.5f);
      const uint32_t v = uint32_t(255.0f * (1.0f - d));
      return 0xFF000000u | v << 16 | v << 8 | v;
    }));
    // The character: a lit column 144 high in solid blue.
    Write(kCharTexture, UiPixelDds({16, 16}, [](uint32_t, uint32_t) { return 0xFF2040E0u; }));
    MdlTestLitCylinderOptions column;
    column.texture = kCharTexture;
    const MdlBytes model = MdlTestLitCylinderFile(column);
    HFile file = FileOpenArchiveId(nullptr, kCharFile, MDL_STREAM_EXPANDED, FILE_OPEN_WRITE, nullptr);
    ASSERT_NE(file, nullptr);
    FileWrite(file, model.data(), unsigned(model.size()));
    HandleClose(file);
  }
  void BeforeView() override {
    PostProcManagerResetForTest();
    // The wind's clock and the water's waves run on from map to map, as in
    // the game: every test starts them where the program does.
    EnvResetGlobalsForTest();
    MapWaterResetWavesForTest();
    ASSERT_TRUE(MapLoad(u"(null)", 0, nullptr, nullptr));
    WorldMap* map = MapGetCurrent();
    TerrainDestroy(map->terrain);
    map->terrain = MapTestTerrainCreate(map->params.rect, map->params.flags,
                                        [](float, float) { return kGround; });
    ASSERT_NE(map->terrain, nullptr);
    ZonesSetTerrain(map->zones, map->terrain);
    // The prop: the model test library's lit model, beside and behind the
    // character.
    MdlTestLitModelOptions options;
    options.bones = 1;
    const std::u16string prop =
        TestWidePath(MdlTestWriteLitSkinnedModel(m_dir, "world_prop", options));
    IProps::PropsAddProp(map->props, 0, prop.c_str(), Vec3{-120, 160, kGround}, Vec3{0, 0, -1},
                         Vec3{0, 1, 0}, 1.0f, 0, 0);
    // The character agent, its view and its model; the camera follows it.
    AgentDefRegister(kWorldAgentDef, WorldFactory);
    float rect[4];
    MapGetRect(rect);
    AgentSetWorldRect(rect);
    AvResetForMap();
    AgentCreateInfo info = {};
    info.agent = kCharAgent;
    info.agentDef = kWorldAgentDef;
    info.flags = AGENT_FLAG_COLLIDE;
    info.point = {0, 0, 0, 0};
    info.facing = {0, 1};
    info.facingCode = 1;
    info.maxSpeed = 200;
    info.moveSpeed = 1;
    info.boundingRadius = 10;
    info.targetPoint = AGENT_INVALID_POINT;
    info.segmentPoint = AGENT_INVALID_POINT;
    info.timeRef = AgentGetSyncTime();
    AgentCreate(WORLD_SYNC, info);
    info.timeRef = AgentGetContext()->world[WORLD_LOCAL].timerQueue.time;
    AgentCreate(WORLD_LOCAL, info);
    AgentNotifyDeliver();
    const uint32_t plain[CHAR_CLASS_DATA_WORDS] = {0, 0, 0, 0, 0, 0, 0, 5};
    CharCliClassSetData(1, plain, u"plain");
    AvCreateChar(kCharAgent, CHAR_CLASS_MONSTER_BASE + 1);
    IAgentView::CCharView* view = IAgentView::AvCharFind(kCharAgent);
    ASSERT_NE(view, nullptr);
    wchar path[FILE_ID_MAX_PATH];
    FileIdToPath(kCharFile, path);
    const float origin[3] = {0, 0, 0};
    HandleRec* model = ModelCreate(path, origin, 0, nullptr);
    ASSERT_TRUE(ModelIsLoaded(model));
    view->SetModel(model);
    view->TakeAnimSet();
    HandleClose(model);
    AvSetFocusAgent(kCharAgent);
    // The models draw without their textures' fade-in.
    ModelSetTexturesForcedReady(1);
  }
  void SetUp() override {
    m_screenSize = {kWorldW, kWorldH};
    GmViewPixel::SetUp();
    if (HasFatalFailure()) return;
    // The game view covers the screen (whose UI units are larger than its
    // pixels below 792 x 536).
    const FrameRect screen = FrameLookup(m_root)->rect.frame;
    FrameSetRect(m_game, {screen.x0, screen.y0}, {screen.x1, screen.y1});
    // Only the world: the HUD windows' art is not in the test archive.
    std::vector<FrameId> children;
    for (FrameId c = FrameGetRelative(m_view, FRAME_REL_FIRST_CHILD, 0); c;
         c = FrameGetRelative(m_view, FRAME_REL_NEXT_SIBLING, c))
      children.push_back(c);
    for (FrameId c : children) FrameDestroy(c);
    // Entering the map resets the camera, which drops its subject until the
    // next focus-agent notice: the camera is handed the character as that
    // notice hands it.
    GmCamSetSubject(kCharAgent);
  }
  void TearDown() override {
    if (m_game) FrameDestroy(m_game);
    m_game = 0;
    ModelSetTexturesForcedReady(0);
    AvShutdown();
    AgentNotifyDeliver();
    for (AgentNotifyEntry& entry : AgentGetContext()->noticeRegistry)
      if (entry.callback) entry.callback = WorldIgnoreNotice;
    AgentRemoveAll(1);
    MapDestroy();
    PostProcManagerResetForTest();
    // The model module's caches go with the test (the prop's and the
    // character's closed models wait in the unused list with their
    // textures), before the device closes.
    ModelShutdown();
    EXPECT_EQ(ModelGetLiveCount(), 0u);
    EXPECT_EQ(GrTextureFilePendingCount(), 0u);
    GmViewPixel::TearDown();
  }
  // One frame as the engine runs it: tick, frame begin, layout, render (the
  // world), then the frames' drawing (the game view's post-processing); the
  // screen read back before the frame ends.
  void WorldFrame(float seconds, std::vector<uint32_t>* argb) {
    FrameMsgTick tick{seconds, seconds};
    if (seconds > 0) CMsg::Broadcast(FRAME_MSG_TICK, &tick, nullptr);
    EventRenderOut out = {};
    FrameMsgRender render{seconds, seconds, &out};
    CMsg::Broadcast(FRAME_MSG_RENDER, &render, nullptr);
    FrRectLayoutPass();
    FrameMsgLayoutDone done{seconds};
    CMsg::Broadcast(FRAME_MSG_LAYOUT_DONE, &done, nullptr);
    FrContentUpdate(seconds);
    FrCacheDraw(seconds);
    argb->assign(size_t(kWorldW) * kWorldH, 0);
    const uint32_t dims[2] = {kWorldW, kWorldH};
    EXPECT_TRUE(GrDeviceReadPixels(m_device, GR_FORMAT_ARGB8888, dims, argb->data()));
    GrDeviceEndFrame(m_device);
  }
  // Frames without time until the texts and the texture files are in
  // (bounded), then `frames` frames of the fixed time: the image does not
  // depend on how long loading took.
  // `loaded` runs once everything is in, before the timed frames.
  std::vector<uint8_t> DrawWorld(uint32_t frames, const std::function<void()>& loaded = {}) {
    EXPECT_TRUE(TextPumpUntilSettled([] { FrRectLayoutPass(); }));
    std::vector<uint32_t> argb;
    WorldFrame(0, &argb);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (GrTextureFilePendingCount() && std::chrono::steady_clock::now() < deadline) {
      WorldFrame(0, &argb);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(GrTextureFilePendingCount(), 0u);
    // A few frames with everything in: the last loading frame may have been
    // drawn before the last texture arrived, and the post-processing's zoom
    // blend carries the previous frame into the next.
    for (int i = 0; i < 4; ++i) WorldFrame(0, &argb);
    if (loaded) loaded();
    for (uint32_t i = 0; i < frames; ++i) WorldFrame(kFrameSeconds, &argb);
    return GoldenCropArgb(argb.data(), kWorldW, 0, 0, kWorldW, kWorldH);
  }
};

}  // namespace

TEST_F(GmViewWorldPixel, TheWorldFromTheFollowCamera) {
  const std::vector<uint8_t> rgba = DrawWorld(64);
  EXPECT_EQ(GoldenCheck(KRZ_UI_GAME_GOLDEN_DIR, d3d9::testing::RouteKey(), "game_world", rgba,
                        kWorldW, kWorldH),
            "");
}

// The same frame through the real post-processing with screen-effect preset 2
// (a green colour filter, a zoom blend and a slow wave) at strength 1, drawn
// after its 1-s fade-in has ended.
TEST_F(GmViewWorldPixel, TheWorldWithScreenEffectPreset2) {
  PostProcEnable();
  ASSERT_TRUE(PostProcIsEnabled());
  const std::vector<uint8_t> rgba = DrawWorld(64, [] { GmViewApplyScreenEffect(2, 1.0f); });
  const PostProcOutputs& out = PostProcGetOutputs();
  EXPECT_GT(out.fade, 0.99f);
  EXPECT_GT(out.filter[0], 0.99f);
  EXPECT_EQ(GoldenCheck(KRZ_UI_GAME_GOLDEN_DIR, d3d9::testing::RouteKey(), "game_world_effect2",
                        rgba, kWorldW, kWorldH),
            "");
}
