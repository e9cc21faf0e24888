// The sex pane on the recording device over a real creation context, with
// recording character models: the cards without render targets, the targets'
// failures and remaking after a device reset, the previews' dressing and the
// preview render.
#include "krz/ui/game/charcreate/crsex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/rtl/handle.h"
#include "base/rtl/time.h"
#include "engine/frame/frapi.h"
#include "engine/gr/grbuild.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grddi.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/game/charcreate/cr_testfakes.h"
#include "krz/ui/game/charcreate/crcontext.h"
#include "krz/ui/uicardselect.h"

namespace {

std::vector<uint32_t> s_notes;
// The materials the carousel was given by message 78, in order.
std::vector<std::pair<uint32_t, HandleRec*>> s_materials;

uintptr_t Creation(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->frameId && hdr->msgId == FRAME_MSG_NOTIFY) {
    const auto* n = static_cast<const FrameNotifyRecord*>(param);
    if (n->code >= FRAME_NOTIFY_EX) s_notes.push_back(n->code);
    return 0;
  }
  return FrameDefProc(hdr, param, reply);
}

class CrSexTest : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    TimeUseContextClock();
    CrFakesReset();
    s_notes.clear();
    s_materials.clear();
    m_root = CtlFixture::Parent("root", 0, 0, 1024, 768);
    m_frame = FrameCreate(m_root, 0, 3, Creation, 0, u"CharCreate");
    FrameSetRect(m_frame, {0, 0}, {1024, 768});
    m_context.Init(0, 9);
    m_context.SetPvp(false);
  }
  void TearDown() override {
    g_skin.clear();
    TimeUseOsClock();
    UiCtlFixture::TearDown();
  }
  void SetCaps(uint32_t caps) {
    if (GrDeviceGetMode(m_device) >= GR_MODES) GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
    GrDeviceSetModeMetric(m_device, GrDeviceGetMode(m_device), GR_METRIC_CAPS, caps);
    GrDeviceValidate(m_device);
  }
  FrameId Pane() {
    const FrameId pane = FrameCreate(m_frame, 0, 8, CrSexFrameProc, uintptr_t(&m_context), u"Sex");
    FrameSetRect(pane, {0, 0}, {1024, 600});
    Step();
    // The materials the carousel is given from now on are recorded.
    const FrameId carousel = FrameGetChild(pane, CR_SEX_CHILD_CAROUSEL);
    FrameAddClass(carousel, CtlSkinProc, CLASS_FLAG_DISPATCHABLE);
    g_skin[UI_CARD_MSG_SET_MATERIAL] = [](const FrameMsgHeader*, void* param, void*) -> uintptr_t {
      const auto* m = static_cast<const UiCardMaterialMsg*>(param);
      s_materials.push_back({m->index, m->material});
      return 0;
    };
    return pane;
  }
  // The live handles once a first pane made the carousel's shared art.
  uint32_t Handles() {
    FrameDestroy(Pane());
    s_materials.clear();
    CrFake().models.clear();
    return HandleLiveCount();
  }
  static void Render() {
    FrameMsgLayoutDone done{0.1f};
    CMsg::Broadcast(FRAME_MSG_LAYOUT_DONE, &done, nullptr);
  }
  void Pick(FrameId pane, uint32_t index, bool twice) {
    UiCardNotice notice{twice ? 1u : 0u, index};
    FrameNotifyParent(FrameGetChild(pane, CR_SEX_CHILD_CAROUSEL), UI_CARD_NOTIFY_SELECTED,
                      reinterpret_cast<uintptr_t>(&notice), 0);
  }
  size_t TargetRecords() const {
    size_t n = 0;
    for (const GrRecord& r : m_gr.Records())
      if (r.type == DDI_CMD_RENDER_TARGET) ++n;
    return n;
  }
  std::vector<std::string> Models() {
    std::vector<std::string> out;
    out.swap(CrFake().models);
    return out;
  }

  FrameId m_root = 0, m_frame = 0;
  CrContext m_context;
};

TEST_F(CrSexTest, WithoutRenderTargetsTheCardsKeepTheBackdropsAndSelectionWorks) {
  SetCaps(0);
  const uint32_t handles = Handles();
  const FrameId pane = Pane();
  EXPECT_EQ(CrSexTargetMaterial(0), nullptr);
  EXPECT_EQ(CrSexTargetMaterial(1), nullptr);
  m_gr.Clear();
  Render();
  EXPECT_EQ(TargetRecords(), 0u);
  EXPECT_TRUE(s_materials.empty());
  EXPECT_EQ(CrFake().lightRefs, 1);
  // A click chooses the sex; a double click also moves the wizard on.
  const uint32_t other = 1 - m_context.GetSex();
  Pick(pane, other, false);
  EXPECT_EQ(m_context.GetSex(), other);
  EXPECT_TRUE(s_notes.empty());
  Pick(pane, 1 - other, true);
  EXPECT_EQ(m_context.GetSex(), 1 - other);
  EXPECT_EQ(s_notes, std::vector<uint32_t>{6});
  // Indices past the two cards change nothing.
  Pick(pane, 2, true);
  Pick(pane, uint32_t(-1), true);
  EXPECT_EQ(m_context.GetSex(), 1 - other);
  EXPECT_EQ(s_notes.size(), 1u);
  FrameDestroy(pane);
  EXPECT_EQ(CrFake().lightRefs, 0);
  EXPECT_EQ(CrFake().liveModels, 0);
  EXPECT_EQ(HandleLiveCount(), handles);
}

// A device that takes the targets but cannot draw with their material (the
// validation fails): the pane goes on with its backdrops instead of ending
// the client, and holds nothing of the targets.
TEST_F(CrSexTest, ATargetMaterialTheDeviceRefusesKeepsTheBackdrops) {
  SetCaps(0x80000);
  const uint32_t handles = Handles();
  m_gr.SetResult(DDI_CMD_VALIDATE_MATERIAL, DDI_ERR_NOT_POSSIBLE);
  const FrameId pane = Pane();
  EXPECT_EQ(CrSexTargetMaterial(0), nullptr);
  EXPECT_EQ(CrSexTargetMaterial(1), nullptr);
  m_gr.SetResult(DDI_CMD_VALIDATE_MATERIAL, 0);
  m_gr.Clear();
  Render();
  EXPECT_EQ(TargetRecords(), 0u);  // nothing rendered until the device resets
  Pick(pane, 1, false);
  EXPECT_EQ(m_context.GetSex(), 1u);
  FrameDestroy(pane);
  EXPECT_EQ(HandleLiveCount(), handles);
}

TEST_F(CrSexTest, ADeviceResetRemakesTheTargetsWithinOneFrame) {
  SetCaps(0x80000);
  const uint32_t handles = Handles();
  const FrameId pane = Pane();
  ASSERT_NE(CrSexTargetMaterial(0), nullptr);
  ASSERT_NE(CrSexTargetMaterial(1), nullptr);
  m_gr.Clear();
  Render();
  // Each preview: its target set, then the screen again.
  EXPECT_EQ(TargetRecords(), 4u);
  EXPECT_TRUE(s_materials.empty());
  GrDeviceReset(m_device);
  m_gr.Clear();
  Render();
  EXPECT_EQ(CrSexTargetResetCount(), GrDeviceGetResetCount(m_device));
  ASSERT_EQ(s_materials.size(), 2u);
  EXPECT_EQ(s_materials[0], std::make_pair(0u, CrSexTargetMaterial(0)));
  EXPECT_EQ(s_materials[1], std::make_pair(1u, CrSexTargetMaterial(1)));
  EXPECT_GE(TargetRecords(), 4u);  // made again and drawn in the same frame
  // A reset after which the device refuses the material: the cards get their
  // backdrops back and no preview is drawn.
  s_materials.clear();
  GrDeviceReset(m_device);
  m_gr.SetResult(DDI_CMD_VALIDATE_MATERIAL, DDI_ERR_NOT_POSSIBLE);
  Render();
  m_gr.SetResult(DDI_CMD_VALIDATE_MATERIAL, 0);
  ASSERT_EQ(s_materials.size(), 2u);
  EXPECT_NE(s_materials[0].second, nullptr);
  EXPECT_EQ(CrSexTargetMaterial(0), nullptr);
  FrameDestroy(pane);
  EXPECT_EQ(HandleLiveCount(), handles);
}

TEST_F(CrSexTest, ChapterProfessionAndSexChangesRedressBothPreviews) {
  SetCaps(0);
  const FrameId pane = Pane();
  const std::string colour = std::to_string(m_context.GetSlotColour(0));
  // Created with no chapter chosen: chapter 1's starter armour.
  EXPECT_EQ(Models(), (std::vector<std::string>{
                          "m1 appearance " + std::to_string(m_context.GetWordOfSex(0)), "m1 dress 1 " + colour,
                          "m2 appearance " + std::to_string(m_context.GetWordOfSex(1)), "m2 dress 1 " + colour}));
  m_context.SetChapter(2);
  std::vector<std::string> calls = Models();
  EXPECT_EQ(calls, (std::vector<std::string>{
                       "m1 appearance " + std::to_string(m_context.GetWordOfSex(0)), "m1 dress 2 " + colour,
                       "m2 appearance " + std::to_string(m_context.GetWordOfSex(1)), "m2 dress 2 " + colour}));
  TimeAdvance(100);
  m_context.Tick();
  m_context.OnProfessionChanged(1);
  Models();
  m_context.SetSex(1 - m_context.GetSex());
  EXPECT_EQ(Models().size(), 4u);
  // A PvP character wears the starter armour of its race + 1.
  m_context.SetPvp(true);
  m_context.SetChapter(3);
  calls = Models();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[1], "m1 dress " + std::to_string(m_context.GetRace() + 1) + " " + colour);
  FrameDestroy(pane);
}

TEST_F(CrSexTest, ThePreviewIsLitOnlyWithALookPoint) {
  SetCaps(0x80000);
  const uint32_t grey = 0xFF808080;
  HGrMaterial material = GrBuildSolidMaterial(&grey);
  static const float kRect[4] = {0, 0, 1, 1};
  HGrModel model = GrBuildQuadModel(kRect, 0.5f, 1, material);
  CrFake().rendered = {model};
  const FrameId pane = Pane();
  Models();
  Render();
  EXPECT_EQ(Models(), (std::vector<std::string>{"m1 update", "m2 update"}));
  CrFake().lookPoints = {0, 0, -60};
  Render();
  EXPECT_EQ(Models(), (std::vector<std::string>{"m1 update", "light apply 1", "m2 update", "light apply 1"}));
  // Hidden, the pane renders nothing.
  FrameShow(pane, 0);
  Render();
  EXPECT_TRUE(Models().empty());
  FrameDestroy(pane);
  CrFake().rendered.clear();
  HandleClose(model);
  HandleClose(material);
}

TEST(CrSexCamera, LooksFromInFrontOfTheLookPoint) {
  CrSexCamera c;
  CrSexGetCamera({10, 20, -100}, &c);
  EXPECT_FLOAT_EQ(c.eye.x, 10);
  EXPECT_FLOAT_EQ(c.eye.y, 20 + 67.06707f);
  EXPECT_FLOAT_EQ(c.eye.z, -100 + 1.401402f);
  EXPECT_FLOAT_EQ(c.target.y, 20);
  EXPECT_FLOAT_EQ(c.target.z, -100 + 0.700701f);
  EXPECT_EQ(c.up.z, -1.0f);
  EXPECT_FLOAT_EQ(c.frustum.right, 1000 * std::tan(0.1563035f));
  EXPECT_FLOAT_EQ(c.frustum.left, -c.frustum.right);
  EXPECT_FLOAT_EQ(c.frustum.bottom, 2 * c.frustum.right);  // twice as high as wide
  EXPECT_FLOAT_EQ(c.frustum.top, -c.frustum.bottom);
  EXPECT_EQ(c.depth, 1000.0f);
}

}  // namespace
