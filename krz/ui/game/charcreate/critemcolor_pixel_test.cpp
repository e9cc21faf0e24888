// The equipment colour panes drawn for real over the Direct3D 9 back end and
// compared with their golden: the five slot picks in state 4 (no starter
// piece yet, so the icons are empty plates) with the head emphasised and its
// show-head box, laid out by test forms as the downloaded form files give
// them. The art is patterned test art of the real sizes.
#include <gtest/gtest.h>

#include <chrono>
#include <iterator>
#include <thread>
#include <vector>

#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frform.h"
#include "engine/frame/frrect.h"
#include "engine/gr/dx9/dx9_testutil.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtexture.h"
#include "engine/text/text_testutil.h"
#include "krz/const/constdata.h"
#include "krz/pref/prapi.h"
#include "krz/ui/controls/uictlanimselection.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/controls/uictltip.h"
#include "krz/ui/game/charcreate/crappearancepick.h"
#include "krz/ui/game/charcreate/crcontext.h"
#include "krz/ui/game/charcreate/critemcolor.h"
#include "krz/ui/game/controls/gmctlcolorpick_testutil.h"
#include "krz/ui/game/controls/gmctlitemimage.h"
#include "krz/ui/ui_pixel_testutil.h"
#include "krz/ui/uiart.h"
#include "platform/d3d9/testlib/golden.h"
#include "testing/testdir.h"

namespace {

// Draws the whole colour group with test art and compares the picture with a stored golden.
// RegisterForms supplies the layouts that the panes ask for by name, the fixture supplies strings,
// dyes and art, and the test body builds a context, creates the group and lets it settle before
// capturing. The order matters: forms and context colours must be in place before the group is
// created, because it reads them while being created. Texture work finishes over several draws, so
// the final capture comes after a waiting loop.
void RegisterForms(FrameId root) {
  const FrameId holder = FrameCreate(root, FRAME_STYLE_HIDDEN, 90, FrameDefProc, 0, nullptr);
  std::vector<FrameFormControl> group;
  // Each slot takes a band 140 high. Slot 1 has its label at y 168 to 188 and its pick at 200 to
  // 296, and the last pick ends at 716, inside the 768 of the form.
  for (int32_t slot = 0; slot < 5; ++slot) {
    group.push_back({slot, 40, 60 + slot * 140, 420, 96, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0});
    // The labels clear of the picks (overlapping art would draw in no fixed order).
    group.push_back({5 + slot, 40, 28 + slot * 140, 160, 20, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0});
  }
  FrameRegisterForm(holder, u"CharCreate-ItemColorGroup", 1024, 768, uint32_t(group.size()), group.data());
  const FrameFormControl head[] = {
      {CR_ITEM_COLOR_PICK_CHILD_ICON, 8, 8, 52, 64, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0},
      {CR_ITEM_COLOR_PICK_CHILD_COLORS, 72, 8, 336, 42, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0},
      {CR_ITEM_COLOR_PICK_CHILD_SHOW_HEAD, 72, 58, 160, 20, FRAME_FORM_LEFT | FRAME_FORM_TOP, 0, 0},
  };
  FrameRegisterForm(holder, u"CharCreate-ItemColorPickHead", 420, 96, uint32_t(std::size(head)), head);
  // Takes only the first two rows of head, the icon and the colours, since the other picks have no
  // show-head box. The box must therefore stay last in the array.
  FrameRegisterForm(holder, u"CharCreate-ItemColorPick", 420, 96, 2, head);
  // The holder is needed just for the registration; the forms are looked up by name after it is
  // gone.
  FrameDestroy(holder);
}

void WaitForTextures() {
  dx9test::WaitForTextureFiles(GrTextureFileFrameStep);
}

class CrItemColorPixel : public UiPixelFixture {
 protected:
  // The base fixture comes up first. The strings, numbered as the text ids in the panes' code,
  // must be installed before a test creates the frames that encode them.
  void SetUp() override {
    UiPixelFixture::SetUp();
    PrefInitialize();
    // Swatches of visible hues (dyes 1..8 turn the hue, 9 takes the colour out).
    GmCtlColorPickUseTestDyes();
    UiPixelInstallStrings(TestMakeDir("critemcolor_pixel_strings"),
                          {{385, u"Head"}, {386, u"Torso"}, {387, u"Legs"}, {388, u"Hands"}, {389, u"Feet"},
                           {409, u"Show head"}});
  }
  // Frames go first, while the art they draw with is still held, and the test dyes are cleared
  // last.
  void TearDown() override {
    if (m_root) FrameDestroy(m_root);
    m_root = 0;
    UiArtRelease();
    UiPixelFixture::TearDown();
    GmCtlColorPickClearTestDyes();
  }
  // Supplies art for the skins, tips, swatches and icons the panes draw. Border and fill colours
  // differ between most groups of files, so a piece drawn with the wrong art tends to show in the
  // picture.
  void WriteArt() override {
    GmCtlColorPickWriteTestArt();
    Write(UI_CTL_TIP_ART_BORDER, UiPixelFrameArt({32, 32}, 3, 0xFF8090A0u, 0xE0182028u));
    Write(UI_CTL_TIP_ART_BORDER_TINTED, UiPixelFrameArt({32, 32}, 3, 0xFF8090A0u, 0xE0182028u));
    Write(UI_CTL_ART_BTN_CHECK_IMAGES, UiPixelFrameArt({128, 32}, 2, 0xFF506070u, 0xFF404850u));
    for (uint32_t file : {uint32_t(UI_CTL_ART_BTN_UP), uint32_t(UI_CTL_ART_BTN_DOWN), uint32_t(UI_CTL_ART_BTN_DISABLED),
                          uint32_t(UI_CTL_ART_BTN_HOVER), uint32_t(UI_CTL_ART_BTN_DEFAULT_UP),
                          uint32_t(UI_CTL_ART_BTN_DEFAULT_DOWN), uint32_t(UI_CTL_ART_BTN_SMALL_UP),
                          uint32_t(UI_CTL_ART_BTN_SMALL_DOWN), uint32_t(UI_CTL_ART_BTN_SMALL_DISABLED)})
      Write(file, UiPixelFrameArt({32, 32}, 3, 0xFFB09060u, 0xFF604830u));
    Write(134733, UiPixelFrameArt({64, 16}, 2, 0xFF8090A0u, 0xFF303840u));  // a close box
    // The swatches' selection band, half transparent.
    Write(UI_CTL_ANIM_SELECTION_ART, UiPixelDds({64, 64}, [](uint32_t, uint32_t) { return 0x80FFF0A0u; }));
    Write(CR_APPEARANCE_ART_LABEL, UiPixelFrameArt({256, 64}, 4, 0xFFE0C070u, 0xFF604820u));
    Write(GM_CTL_ITEM_IMAGE_ART_BASE, UiPixelFrameArt({128, 128}, 3, 0xFF606878u, 0xFF202830u));
    // Its fill is fully transparent, so the base plate beneath stays visible.
    Write(GM_CTL_ITEM_IMAGE_ART_STATE, UiPixelFrameArt({128, 128}, 2, 0x80A0A0A0u, 0x00000000u));
    for (uint32_t file : {uint32_t(GM_CTL_ITEM_IMAGE_ART_KEY), uint32_t(GM_CTL_ITEM_IMAGE_ART_OVERLAY_B),
                          uint32_t(GM_CTL_ITEM_IMAGE_ART_FIXED_ICON), uint32_t(GM_CTL_ITEM_IMAGE_ART_PLACEHOLDER)})
      Write(file, UiPixelFrameArt({64, 64}, 2, 0xFF606060u, 0xFF303030u));
    Write(GM_CTL_ITEM_IMAGE_ART_DIGITS, UiPixelFrameArt({128, 64}, 2, 0xFFFFFFFFu, 0x00000000u));
  }
};

TEST_F(CrItemColorPixel, FivePicksWithTheHeadEmphasised) {
  RegisterForms(m_root);
  CrContext context;
  context.Init(0, 21);
  context.SetPvp(false);
  // State 4 is the one the group calls kStateBody.
  context.SetState(4);
  // Slot n gets palette colour n, so head to feet select swatches 0 to 4 and a mix-up between
  // slots would be visible. This has to precede FrameCreate, which sends the colours to the picks.
  for (uint32_t slot = 0; slot < CR_ITEM_COLOR_SLOTS; ++slot) context.SetSlotColour(slot, ConstCreationColorGet(slot));
  const FrameId group = FrameCreate(m_root, 0, 5, CrItemColorFrameProc, uintptr_t(&context), u"ItemColor");
  ASSERT_TRUE(group);
  FrameSetRect(group, {0, 0}, {float(kWidth), float(kHeight)});
  FrRectLayoutPass();
  // Text is encoded and measured in steps, so layout is repeated until the strings have arrived;
  // otherwise labels could be missing from the picture.
  ASSERT_TRUE(TextPumpUntilSettled([] { FrRectLayoutPass(); }));
  // Twenty steps of 0.1 advance the clock by 2 in all, well past the 0.25 of a hover fade, so no
  // animation is caught halfway.
  for (int f = 0; f < 20; ++f) {
    const float dt = 0.1f;
    FrTimerAdvance(dt);
    FrameMsgTick tick{dt, dt};
    CMsg::Broadcast(FRAME_MSG_TICK, &tick, nullptr);
    FrContentUpdate(dt);
    // Layout runs at the end of each step, so it picks up whatever the tick and the content update
    // changed.
    FrRectLayoutPass();
  }
  // Until the swatches' tinted images (texture changes) are in.
  std::vector<uint32_t> argb;
  // Bounds the wait at 30 seconds of real time. Running out does not fail the test by itself; the
  // comparison below then judges whatever was drawn.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  do {
    // Drawn before the counts are read, because textures needed by the picture may be requested
    // only while drawing. The pixels in argb are not compared.
    DrawOnce(&argb);
    WaitForTextures();
  } while ((GrTextureFilePendingCount() || GrTextureModPendingCount()) && std::chrono::steady_clock::now() < deadline);
  const std::vector<uint8_t> rgba = Draw(0, 0, float(kWidth), float(kHeight));
  EXPECT_EQ(GoldenCheck(KRZ_UI_GOLDEN_DIR, d3d9::testing::RouteKey(), "charcreate_item_colors", rgba, kWidth,
                        kHeight),
            "");
  // The group keeps a bare pointer to context, a local of this test, so it must be destroyed
  // before the body ends and not left to TearDown.
  FrameDestroy(group);
}

}  // namespace
