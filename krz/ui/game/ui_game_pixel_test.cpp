// The game view drawn for real over the Direct3D 9 back end (the stand-in
// behind an offscreen SDL window), read back and compared with its golden per
// route: the error text centred on the screen in the error colour. The world
// behind it is the rendering's (its least form draws nothing, so the screen
// is the cleared black).
#include <gtest/gtest.h>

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
#include "krz/ui/game/gmcontext.h"
#include "krz/ui/game/gmview.h"
#include "platform/d3d9/testlib/golden.h"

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
    const auto grey = [](uint32_t, uint32_t) { return 0xFF808080u; };
    Write(104946, UiPixelDds({256, 128}, grey));
    for (uint32_t fileId : {277147u, 8976u}) Write(fileId, UiPixelDds({16, 16}, grey));
    // The texts over agents' resources, made when the game view starts them:
    // the floating numbers' digit sheets, the speech bubble and the party icon.
    for (uint32_t fileId : {265565u, 265566u, 265567u, 265568u, 265569u, 144538u})
      Write(fileId, UiPixelDds({128, 128}, grey));
    Write(9125, UiPixelDds({16, 16}, grey));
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
    GmContextCreate();
    const FrameId holder = FrameCreate(0, FRAME_STYLE_HIDDEN, 1, GameProc, 0, nullptr);
    const FrameFormControl text{GMVIEW_CODE_ERROR_TEXT, int32_t(kTextX), int32_t(kTextY),
                                int32_t(kTextW), int32_t(kTextH),
                                FRAME_FORM_LEFT | FRAME_FORM_BOTTOM, 0, 0};
    for (const wchar* form : {u"GmView", u"GmView-Popup", u"GmView-FullScreen", u"GmView-Windowed"})
      FrameRegisterForm(holder, form, int32_t(kWidth), int32_t(kHeight), 1, &text);
    FrameDestroy(holder);
    m_game = FrameCreate(0, 0, 2, GameProc, 0, u"Game");
    FrameSetRect(m_game, {0, 0}, {float(kWidth), float(kHeight)});
    m_view = FrameCreate(m_game, 0x80, 6, GmViewFrameProc, 0, nullptr);
    FrameSetLayer(m_view, -1);
  }
  void TearDown() override {
    FrameDestroy(m_game);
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
