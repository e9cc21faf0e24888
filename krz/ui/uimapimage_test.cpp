// The map picture: which picture each map gets, its children by style and its
// square measure.
#include "krz/ui/uimapimage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"
#include "krz/const/constdata.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/controls/uictlpanel.h"
#include "krz/ui/uihelp_testfakes.h"
#include "testing/logcapture.h"

namespace {

// Creates map pictures and observes them from outside: through the recorded download requests, the
// log, the child frames and the colour of a painted texel. The fixture swaps the mission client
// table for a zeroed one in which one map has a picture word, so the expected file id of a map is
// known in advance.
constexpr uint32_t kMapWithPicture = 20, kPicture = 5555, kMapWithout = 21;

class UiMapImageTest : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    HelpFakesReset();
    m_maps.assign(size_t(CONST_MISSION_MAPS) * CONST_MISSION_CLIENT_BYTES, 0);
    uint8_t* word5 = &m_maps[size_t(kMapWithPicture) * CONST_MISSION_CLIENT_BYTES + 4 * 5];
    // The word is stored low byte first: 5555 is 0x15B3, so 0xB3 and then 0x15. The upper two
    // bytes stay 0 from the assign.
    word5[0] = kPicture & 0xFF;
    word5[1] = kPicture >> 8;
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, m_maps.data());
    m_parent = Parent("parent", 0, 0, 800, 600);
  }
  void TearDown() override {
    // The override points into m_maps, which dies with the fixture, so it has to be withdrawn
    // here.
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, nullptr);
    UiCtlFixture::TearDown();
  }
  FrameId Make(uint32_t map, uint32_t styles = 0) {
    const FrameId id = FrameCreate(m_parent, styles, 4, UiCtlMapImageProc, map, nullptr);
    FrameSetRect(id, {10, 10}, {128, 128});
    return id;
  }
  // The first texel of the picture's image model.
  uint32_t PictureColor(FrameId id) {
    const FrameId image = FrameGetChild(id, UI_MAP_IMAGE_CHILD_PICTURE);
    Repaint(image);
    // Takes the first model without art, going up through the layers; 0 means that there was none.
    for (uint32_t layer = 0; layer < FRAME_CONTENT_LAYERS; ++layer)
      for (HGrModel model : Layer(image, layer))
        if (!ArtOf(model)) return TexelColor(model);
    return 0;
  }

  std::vector<uint8_t> m_maps;
  FrameId m_parent = 0;
};

}  // namespace

TEST_F(UiMapImageTest, PictureOfEachMap) {
  Make(0);
  Make(kMapWithPicture);
  EXPECT_EQ(g_help.calls, (std::vector<std::string>{"DownloadRequest 164483 flags 16",
                                                    "DownloadRequest 5555 flags 16"}));
  // None, then message 70 with a map.
  g_help.calls.clear();
  // The none id stops in OnCreate, before Show, so no request may appear until the message
  // arrives.
  const FrameId none = Make(UI_MAP_IMAGE_NONE);
  EXPECT_TRUE(g_help.calls.empty());
  FrameSendMessage(none, UI_MAP_IMAGE_MSG_SET_MAP, reinterpret_cast<void*>(uintptr_t(0)), nullptr);
  EXPECT_EQ(g_help.calls, (std::vector<std::string>{"DownloadRequest 164483 flags 16"}));
}

TEST_F(UiMapImageTest, AMapWithoutAPictureShowsMagenta) {
  const FrameId without = Make(kMapWithout);
  // Word 5 of this map is 0, which leads to the colour material and skips the download.
  EXPECT_TRUE(g_help.calls.empty());
  EXPECT_EQ(PictureColor(without), 0xFFFF00FFu);
}

TEST_F(UiMapImageTest, MapIdsBeyondTheTableShowNothingAndAreLogged) {
  TestLogCapture log;
  // 900 is not the none id, so OnCreate passes it on to Show, which logs and rejects it.
  const FrameId id = Make(900);
  EXPECT_TRUE(g_help.calls.empty());
  EXPECT_TRUE(log.Contains(u"900, which is no map"));
  FrameSendMessage(id, UI_MAP_IMAGE_MSG_SET_MAP, reinterpret_cast<void*>(uintptr_t(0xFFFFFFFF)),
                   nullptr);
  EXPECT_TRUE(g_help.calls.empty());
  // Both ids were refused before a material was set, so there is no texel to find.
  EXPECT_EQ(PictureColor(id), 0u);
}

TEST_F(UiMapImageTest, ChildrenByStyle) {
  struct Case {
    uint32_t styles;
    bool panel, caption;
  };
  for (const Case& c : {Case{0, true, true}, Case{UI_MAP_IMAGE_STYLE_NO_PANEL, false, true},
                        Case{UI_MAP_IMAGE_STYLE_NO_CAPTION, true, false}}) {
    const FrameId id = Make(0, c.styles);
    const FrameId image = FrameGetChild(id, UI_MAP_IMAGE_CHILD_PICTURE);
    ASSERT_TRUE(image);
    EXPECT_EQ(FrameHasClass(image, UiCtlPanelProc), c.panel) << c.styles;
    EXPECT_EQ(FrameGetChild(id, UI_MAP_IMAGE_CHILD_CAPTION) != 0, c.caption) << c.styles;
    FrameDestroy(id);
  }
}

TEST_F(UiMapImageTest, MeasuresASquareOfTheShorterSide) {
  const FrameId id = Make(0);
  struct Case {
    Vec2 limit, size;
  };
  // The shorter side is the height in the first case and the width in the second, so a measure
  // that looked at one side alone would fail.
  for (const Case& c : {Case{{300, 200}, {200, 200}}, Case{{90, 400}, {90, 90}}}) {
    const Vec2 size = FrameCalcSize(id, c.limit);
    EXPECT_EQ(size.x, c.size.x);
    EXPECT_EQ(size.y, c.size.y);
  }
}
