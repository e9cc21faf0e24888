// The slot selector on frames of the recording device: its messages, the
// region art, the portrait targets in rotation and their failures.
#include "krz/ui/char/uichselector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "engine/controls/controls_testutil.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frameint.h"
#include "engine/gr/grdevice.h"
#include "krz/const/constdata.h"
#include "krz/ui/char/uichmodel.h"
#include "krz/ui/char/uichsummary.h"
#include "krz/ui/uicardselect.h"
#include "testing/testdir.h"

namespace {

// What the selector's parent heard (notification 7).
struct Heard {
  // A copy, because the notice's name is valid only during the notification.
  std::u16string name;
  // Separates a null name from an empty one; the copied string is empty in both cases.
  bool hasName;
  uint32_t activate;
  uint32_t index;
};
// In the order received; SetUp empties it for each test.
std::vector<Heard> s_heard;

// Records the selector's notices and passes every message on, those included, to the default
// procedure.
uintptr_t ParentProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_NOTIFY) {
    const auto* rec = static_cast<const FrameNotifyRecord*>(param);
    if (rec->code == UI_CH_SELECTOR_NOTIFY_SELECTED) {
      const auto* n = reinterpret_cast<const UiChSelectorNotice*>(rec->value1);
      s_heard.push_back({n->name ? std::u16string(n->name) : u"", n->name != nullptr, n->activate,
                         n->index});
    }
  }
  return FrameDefProc(hdr, param, reply);
}

// The carousel's answers for the portrait tests: every card on screen, and
// the materials it is given.
std::vector<std::pair<uint32_t, HandleRec*>> s_materials;

// Packs a real summary holding the map id, so the selector unpacks it just as it would a
// character's own. The record starts zeroed, which terminates names shorter than 20 characters.
GcCharacter Record(const char16_t* name, uint32_t map = 0) {
  GcCharacter r = {};
  for (unsigned i = 0; i < 20 && name[i]; ++i) r.name[i] = name[i];
  UiChSummary summary;
  summary.mapId = map;
  TArray<uint8_t> bytes;
  summary.Pack(&bytes);
  r.summaryBytes = bytes.Count();
  memcpy(r.summary, bytes.Data(), bytes.Count());
  return r;
}

// Gives each test its own archive and a zeroed map table on the control fixture's recording
// device. The helpers build a selector under a listening parent, stand in for the carousel's
// answers and trigger renders.
class UiChSelectorTest : public CtlFixture {
 protected:
  void SetUp() override {
    // Counts up across the tests of a run, so that each gets a directory name of its own.
    static int s_count = 0;
    const std::string dir = TestMakeDir("uichselector" + std::to_string(++s_count));
    unsigned error = 0;
    m_archive = FileArchiveOpen(TestWidePath(dir + "/content.dat").c_str(), FILE_OPEN_WRITE, &error);
    ASSERT_NE(m_archive, nullptr);
    FileArchiveSetDefault(m_archive);
    CtlFixture::SetUp();
    s_heard.clear();
    s_materials.clear();
    // With all bytes zero, a map lies in region 0 until SetRegion says otherwise. The override
    // takes the vector's raw pointer, so the vector must not grow after this.
    m_maps.assign(size_t(CONST_MISSION_MAPS) * CONST_MISSION_CLIENT_BYTES, 0);
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, m_maps.data());
  }
  void TearDown() override {
    // The handlers are shared between tests; left in place, they would answer for the next test's
    // carousel.
    g_skin.clear();
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, nullptr);
    CtlFixture::TearDown();
    // The archive is let go after the frames and the device, the reverse of the order in SetUp.
    FileArchiveSetDefault(nullptr);
    HandleCloseSafe(m_archive);
  }
  // Must come before the selector is created, because the selector reads the capability just once,
  // in OnCreate.
  void SetCaps(uint32_t caps) {
    // The metric is stored per mode, so a device without a valid mode is given one first.
    if (GrDeviceGetMode(m_device) >= GR_MODES) GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
    GrDeviceSetModeMetric(m_device, GrDeviceGetMode(m_device), GR_METRIC_CAPS, caps);
  }
  void SetRegion(unsigned map, uint32_t region) {
    // Byte 8 is word 2 of the map's record, the place UiChSelectorRegion reads.
    memcpy(&m_maps[map * CONST_MISSION_CLIENT_BYTES + 8], &region, 4);
  }
  FrameId Selector() {
    // The parent uses ParentProc, so the selector's notices end up in s_heard.
    const FrameId parent = Placed("parent", 0, 0, 1024, 256, 0, 0, ParentProc);
    const FrameId selector = FrameCreate(parent, FRAME_STYLE_PARENT_CLIENT, 21,
                                         UiChSelectorFrameProc, 0, u"Selector");
    FrameSetRect(selector, {0, 0}, {1024, 256});
    Update();
    return selector;
  }
  // Every card on screen; the materials the carousel gets are recorded.
  static void AnswerForTheCarousel(FrameId selector) {
    const FrameId carousel = FrameGetChild(selector, 0);
    // The added class answers from g_skin by message id, which lets a test replace single answers
    // of the real carousel.
    FrameAddClass(carousel, CtlSkinProc, CLASS_FLAG_DISPATCHABLE);
    // Also says yes for empty slots, so skipping those is left to the selector.
    g_skin[UI_CARD_MSG_IS_IN_VIEW] = [](const FrameMsgHeader*, void*, void*) -> uintptr_t { return 1; };
    g_skin[UI_CARD_MSG_SET_MATERIAL] = [](const FrameMsgHeader*, void* param, void*) -> uintptr_t {
      const auto* m = static_cast<const UiCardMaterialMsg*>(param);
      s_materials.push_back({m->index, m->material});
      return 0;
    };
  }
  static void Add(FrameId selector, const GcCharacter* record, UiChModel* model) {
    UiChSelectorAddMsg add{record, model};
    FrameSendMessage(selector, UI_CH_SELECTOR_MSG_ADD, &add, nullptr);
  }
  static int32_t Selected(FrameId selector) {
    // Starts at a value that no step expects, so a reply that was not written would fail the
    // comparison.
    int32_t index = 5;
    FrameSendMessage(selector, UI_CH_SELECTOR_MSG_GET_SELECTED, nullptr, &index);
    return index;
  }
  static void Render(FrameId selector) {
    FrameMsgLayoutDone done = {};
    (void)selector;
    // The selector is reached through its registration for this message; a broadcast needs no
    // frame id.
    CMsg::Broadcast(FRAME_MSG_LAYOUT_DONE, &done, nullptr);
  }

  HArchive m_archive = nullptr;
  std::vector<uint8_t> m_maps;
};

TEST_F(UiChSelectorTest, MessagesKeepCardsAndSlots) {
  // The live count covers more than this selector, so the checks below compare against this
  // starting value.
  const uint32_t cards = UiCardSelectLiveCards();
  const FrameId selector = Selector();
  const GcCharacter anna = Record(u"Anna"), bert = Record(u"Bert");
  auto* model = new UiChModel;
  // The test's own reference keeps the model alive to the end, so its count can still be read
  // after the cards are gone.
  model->AddRef();
  Add(selector, &anna, model);
  Add(selector, nullptr, nullptr);
  Add(selector, &bert, model);
  // One reference of the test and one for each of the two cards with a model; the empty slot holds
  // none.
  EXPECT_EQ(model->GetRefCount(), 3u);
  EXPECT_EQ(UiCardSelectLiveCards(), cards + 3);
  const FrameId carousel = FrameGetChild(selector, 0);

  struct Step {
    const char* what;
    uint32_t msg;
    const char16_t* name;  // or the rename's new name
    int32_t selected;      // afterwards
  } steps[] = {
      {"select by name", UI_CH_SELECTOR_MSG_SELECT, u"Bert", 2},
      {"an unknown name changes nothing", UI_CH_SELECTOR_MSG_SELECT, u"Carl", 2},
      {"the names are case-sensitive", UI_CH_SELECTOR_MSG_SELECT, u"anna", 2},
      {"no name keeps the selection", UI_CH_SELECTOR_MSG_SELECT, nullptr, 2},
      {"select the first", UI_CH_SELECTOR_MSG_SELECT, u"Anna", 0},
      {"a deleted card leaves its slot", UI_CH_SELECTOR_MSG_REMOVE, u"Anna", 0},
      {"a deleted name is not found", UI_CH_SELECTOR_MSG_SELECT, u"Anna", 0},
      {"a renamed card", UI_CH_SELECTOR_MSG_RENAME, u"Dora", 0},
      {"is found by its new name", UI_CH_SELECTOR_MSG_SELECT, u"Dora", 2},
      {"and not by its old one", UI_CH_SELECTOR_MSG_SELECT, u"Bert", 2},
  };
  // The steps build on each other: Anna is removed before Bert, in slot 2, becomes Dora, and the
  // selection stays at 0 until Dora is selected by name.
  for (const Step& s : steps) {
    if (s.msg == UI_CH_SELECTOR_MSG_RENAME) {
      UiChSelectorRenameMsg rename = {};
      // Eight bytes are four characters; the rest of the zeroed message terminates both names.
      memcpy(rename.oldName, u"Bert", 8);
      memcpy(rename.newName, s.name, 8);
      FrameSendMessage(selector, s.msg, &rename, nullptr);
    } else {
      FrameSendMessage(selector, s.msg, const_cast<char16_t*>(s.name), nullptr);
    }
    EXPECT_EQ(Selected(selector), s.selected) << s.what;
  }
  EXPECT_EQ(model->GetRefCount(), 2u);  // Anna's card let go
  // The removed card still counts, because the carousel keeps its slot.
  EXPECT_EQ(UiCardSelectLiveCards(), cards + 3);

  // The carousel's selections reach the parent with the slot's name.
  const UiCardNotice picks[] = {{1, 2}, {0, 1}, {0, 0}};
  // Sent in the carousel's name, which tests the forwarding without mouse input. The first pick
  // has the flag set and index 2.
  for (const UiCardNotice& pick : picks)
    FrameNotifyParent(carousel, UI_CARD_NOTIFY_SELECTED, reinterpret_cast<uintptr_t>(&pick), 0);
  ASSERT_EQ(s_heard.size(), 3u);
  EXPECT_EQ(s_heard[0].name, u"Dora");
  EXPECT_EQ(s_heard[0].activate, 1u);
  EXPECT_EQ(s_heard[0].index, 2u);
  EXPECT_FALSE(s_heard[1].hasName);  // the empty slot
  EXPECT_EQ(s_heard[1].index, 1u);
  EXPECT_FALSE(s_heard[2].hasName);  // the deleted one
  EXPECT_EQ(s_heard[2].activate, 0u);

  FrameSendMessage(selector, UI_CH_SELECTOR_MSG_CLEAR, nullptr, nullptr);
  EXPECT_EQ(model->GetRefCount(), 1u);
  EXPECT_EQ(UiCardSelectLiveCards(), cards);
  // Adds one more card after the clear, so that destroying the selector has a model reference to
  // give back.
  Add(selector, &anna, model);
  FrameDestroy(selector);
  EXPECT_EQ(model->GetRefCount(), 1u);
  model->Release();
}

TEST_F(UiChSelectorTest, RegionsChooseTheirArt) {
  SetRegion(10, 5);
  SetRegion(11, 30);
  SetRegion(12, 26);
  SetRegion(13, 25);
  SetRegion(14, 13);
  SetRegion(15, 22);
  // Takes the whole path from a packed record through the map table to the region.
  auto region = [](uint32_t map) {
    const GcCharacter r = Record(u"X", map);
    return UiChSelectorRegion(r.summaryBytes, r.summary);
  };
  EXPECT_EQ(region(10), 5u);
  EXPECT_EQ(region(11), 7u);   // a region above 26
  EXPECT_EQ(region(877), 7u);  // outside the map table
  EXPECT_EQ(region(12), 26u);
  // Region 0 is a valid answer from the zeroed table and not a failure.
  EXPECT_EQ(region(0), 0u);
  const uint8_t bad[4] = {9, 9, 9, 9};
  EXPECT_EQ(UiChSelectorRegion(4, bad), 7u);  // does not unpack
  EXPECT_EQ(UiChSelectorRegion(200, bad), 7u);  // a count beyond the record is cut to it
  // Regions 0, 25 and 26 share one picture, 13 and 22, 20 and 23, 11 and 24.
  EXPECT_EQ(UiChSelectorRegionArt(0), UiChSelectorRegionArt(25));
  EXPECT_EQ(UiChSelectorRegionArt(0), UiChSelectorRegionArt(26));
  EXPECT_EQ(UiChSelectorRegionArt(13), UiChSelectorRegionArt(22));
  EXPECT_EQ(UiChSelectorRegionArt(20), UiChSelectorRegionArt(23));
  EXPECT_EQ(UiChSelectorRegionArt(11), UiChSelectorRegionArt(24));
  std::set<uint32_t> files;
  for (uint32_t r = 0; r < 27; ++r) files.insert(UiChSelectorRegionArt(r));
  // Five of the 27 regions (22 to 26) reuse another region's picture, which leaves 22 files.
  EXPECT_EQ(files.size(), 22u);
  EXPECT_EQ(UiChSelectorRegionArt(99), UiChSelectorRegionArt(7));
}

TEST_F(UiChSelectorTest, NineCardsUseTheEightTargetsInRotation) {
  // Set before Selector(), otherwise no targets would be made and nothing rendered.
  SetCaps(0x80000);
  const FrameId selector = Selector();
  AnswerForTheCarousel(selector);
  std::vector<GcCharacter> records;
  for (unsigned i = 0; i < 9; ++i) records.push_back(Record(u"C"));
  for (unsigned i = 0; i < 9; ++i) {
    // Makes the names C0 to C8, so that the nine cards differ.
    records[i].name[1] = char16_t(u'0' + i);
    Add(selector, &records[i], nullptr);
  }
  Add(selector, nullptr, nullptr);  // an empty slot draws no portrait
  s_materials.clear();
  Render(selector);
  // Nine and not ten: the empty slot is skipped although the carousel reports it in view.
  ASSERT_EQ(s_materials.size(), 9u);
  std::set<HandleRec*> used;
  for (unsigned i = 0; i < 9; ++i) {
    EXPECT_EQ(s_materials[i].first, i);
    used.insert(s_materials[i].second);
  }
  EXPECT_EQ(used.size(), 8u);
  // The ninth portrait comes round to target 0, (7 + 1) % 8, which card 0 used in this pass.
  EXPECT_EQ(s_materials[8].second, s_materials[0].second);
  // The next render goes on with the rotation: card 0 gets the second target.
  const auto first = s_materials;
  s_materials.clear();
  Render(selector);
  ASSERT_EQ(s_materials.size(), 9u);
  // The first pass ended on target 0, so this one starts on target 1, the one card 1 had before.
  EXPECT_EQ(s_materials[0].second, first[1].second);
  FrameDestroy(selector);
}

TEST_F(UiChSelectorTest, WithoutRenderTargetsNoPortraitIsDrawn) {
  SetCaps(0);
  const uint32_t handles = HandleLiveCount();
  const FrameId selector = Selector();
  AnswerForTheCarousel(selector);
  // The handles a selector needs without portrait targets, kept for the comparison with a second
  // selector below.
  const uint32_t made = HandleLiveCount() - handles;
  const GcCharacter anna = Record(u"Anna");
  Add(selector, &anna, nullptr);
  // Drops the commands recorded so far, leaving those of the render to be checked.
  m_gr.Clear();
  Render(selector);
  EXPECT_TRUE(s_materials.empty());
  for (const GrRecord& r : m_gr.Records()) EXPECT_NE(r.type, uint32_t(DDI_CMD_RENDER_TARGET));
  FrameDestroy(selector);

  // With the capability the eight targets and their materials are made.
  SetCaps(0x80000);
  const FrameId second = Selector();
  // Sixteen more handles: eight textures and eight materials.
  EXPECT_EQ(HandleLiveCount() - handles, made + 16);
  FrameDestroy(second);
  EXPECT_EQ(HandleLiveCount(), handles);
}

TEST_F(UiChSelectorTest, AFailingSecondTargetReleasesTheFirst) {
  SetCaps(0x80000);
  const uint32_t handles = HandleLiveCount();
  SetCaps(0);
  const FrameId plain = Selector();
  // A selector made without the capability shows how many handles should be left once the targets
  // have been given up.
  const uint32_t without = HandleLiveCount() - handles;
  FrameDestroy(plain);
  SetCaps(0x80000);
  // The device refuses the second target: the flush carrying it fails.
  unsigned targets = 0;
  m_gr.onRecord = [&](uint32_t, const uint8_t* record) {
    const uint32_t type = DdiGet32(record, DDI_OFS_TYPE);
    // Each target is set and then reset to null, two records in all. Records 1 and 2 belong to
    // target 0, so the third is the setting of target 1.
    if (type == DDI_CMD_RENDER_TARGET && ++targets == 3) m_gr.SetResult(DDI_CMD_RENDER_TARGET, 1, 1);
  };
  const FrameId selector = Selector();
  // The hook refers to a local counter and must not see the render that follows.
  m_gr.onRecord = nullptr;
  // Equal to the plain selector's count, so target 0 and its material were released along with the
  // refused one.
  EXPECT_EQ(HandleLiveCount() - handles, without);
  AnswerForTheCarousel(selector);
  const GcCharacter anna = Record(u"Anna");
  Add(selector, &anna, nullptr);
  Render(selector);
  // After the failure the selector stays without portraits; the card in view gets no new material.
  EXPECT_TRUE(s_materials.empty());
  FrameDestroy(selector);
  EXPECT_EQ(HandleLiveCount(), handles);
}

// Needs no fixture, since the camera is computed from its arguments and constants alone.
TEST(UiChSelectorCamera, LooksAtTheHeadFromAboveTheFront) {
  UiChSelectorPortraitCamera c;
  UiChSelectorGetPortraitCamera(nullptr, &c);
  EXPECT_EQ(c.look.x, 0.0f);
  EXPECT_EQ(c.look.z, -60.0f);
  EXPECT_FLOAT_EQ(c.eye.y, 77.07708f);
  EXPECT_FLOAT_EQ(c.eye.z, -60 + 27.727728f);
  EXPECT_EQ(c.up.z, -1.0f);
  const float head[3] = {10, 20, -150};
  // Reuses the filled struct, as the function writes every field again.
  UiChSelectorGetPortraitCamera(head, &c);
  EXPECT_FLOAT_EQ(c.eye.x, 10);
  EXPECT_FLOAT_EQ(c.eye.y, 20 + 77.07708f);
  // The offset is added to the head's own height: -150 + 27.727728 is about -122.27.
  EXPECT_FLOAT_EQ(c.eye.z, -150 + 27.727728f);
  EXPECT_FLOAT_EQ(c.frustum.right, 1000 * std::tan(0.21055f / 2));
  EXPECT_FLOAT_EQ(c.frustum.left, -c.frustum.right);
  EXPECT_FLOAT_EQ(c.frustum.top, -c.frustum.bottom);
  // Compares sizes without the sign, so the test checks for a square without fixing which way is
  // up.
  EXPECT_FLOAT_EQ(std::fabs(c.frustum.top), c.frustum.right);
  EXPECT_EQ(c.depth, 1000.0f);
}

}  // namespace
