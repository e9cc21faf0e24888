// The root frame's first state drawn for real over the Direct3D 9 back end:
// in a borderless window the three title buttons show at the top right (the
// test registers the form "UiRoot" that places them), each in its released
// image; "Game" below them is the pixel tests' stand-in and draws nothing.
#include <gtest/gtest.h>

#include <vector>

#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frform.h"
#include "engine/frame/frrect.h"
#include "engine/gr/grdevice.h"
#include "krz/pref/prapi.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/ui_pixel_testutil.h"
#include "krz/ui/uiroot.h"
#include "krz/ui/uiroot_testfakes.h"
#include "krz/ui/uishell.h"
#include "krz/ui/uishell_testfakes.h"
#include "platform/d3d9/testlib/golden.h"

namespace {

// The title buttons' art: six 21 x 21 cells in a 128 x 32 image, released
// and pushed images of exit (red), restore (green) and minimise (blue); the
// released ones darker, each cell with a light border.
constexpr uint32_t kTitleArt = 192404;

class UiPixelRoot : public UiPixelFixture {
 protected:
  void WriteArt() override {
    // The art the root loads besides (never drawn here): the six cursors and
    // the message dialogs' icons.
    for (uint32_t id = 192405; id <= 192410; ++id)
      Write(id, UiPixelDds({32, 32}, [](uint32_t, uint32_t) { return 0xFFFFFFFFu; }));
    Write(144535, UiPixelDds({256, 64}, [](uint32_t, uint32_t) { return 0xFF808080u; }));
    // The product button's check marks (its base class loads them).
    Write(UI_CTL_ART_BTN_CHECK_IMAGES, UiPixelDds({128, 32}, [](uint32_t, uint32_t) {
            return 0x00000000u;
          }));
    const uint32_t fills[6] = {0xFF802020u, 0xFFE04040u, 0xFF208020u,
                               0xFF40E040u, 0xFF202080u, 0xFF4040E0u};
    Write(kTitleArt, UiPixelDds({128, 32}, [&](uint32_t x, uint32_t y) {
            const uint32_t cell = x / 21;
            if (y >= 21 || cell >= 6) return 0x00000000u;
            const uint32_t cx = x % 21;
            const bool edge = cx < 2 || cx >= 19 || y < 2 || y >= 19;
            return edge ? 0xFFD0D0D0u : fills[cell];
          }));
  }
  void SetUp() override {
    UiPixelFixture::SetUp();
    // The preferences on their defaults, nothing sent or scheduled.
    PrefServices* services = PrefGetServices();
    services->sendAccount = [](unsigned, const uint8_t*) {};
    services->sendCharacter = [](unsigned, const uint8_t*) {};
    services->timerAdd = [](float, uintptr_t) {};
    services->timerCancel = [](uintptr_t) {};
    PrefInitialize();
  }
  void TearDown() override {
    if (m_ui && FrameIsValid(m_ui)) FrameDestroy(m_ui);
    PrefShutdown();
    UiPixelFixture::TearDown();
  }
  FrameId m_ui = 0;
};

TEST_F(UiPixelRoot, TheTitleButtonsOfABorderlessWindow) {
  ShellFakesReset();
  RootFakesReset();
  m_ui = FrameCreate(0, FRAME_STYLE_PARENT_CLIENT, 9, UiRootFrameProc, 0, u"Root");
  ASSERT_TRUE(m_ui);
  // The form places the buttons side by side at the top right: minimise,
  // restore, exit.
  const FrameFormControl controls[3] = {
      {UI_ROOT_CHILD_BTN_MIN, 949, 4, 21, 21, FRAME_FORM_RIGHT | FRAME_FORM_TOP, 0, 0},
      {UI_ROOT_CHILD_BTN_RESTORE, 974, 4, 21, 21, FRAME_FORM_RIGHT | FRAME_FORM_TOP, 0, 0},
      {UI_ROOT_CHILD_BTN_EXIT, 999, 4, 21, 21, FRAME_FORM_RIGHT | FRAME_FORM_TOP, 0, 0},
  };
  FrameRegisterForm(m_ui, u"UiRoot", int32_t(kWidth), int32_t(kHeight), 3, controls);
  const uint32_t mode = GrDeviceGetMode(nullptr);
  ASSERT_LT(mode, GR_MODES);
  GrDeviceSetModeMetric(nullptr, mode, GR_METRIC_BORDERLESS, 1);
  FrameLookup(m_ui)->msg.Send(FRAME_MSG_REMEASURED, nullptr, nullptr);
  for (int32_t code : {3, 4, 5}) EXPECT_TRUE(FrameIsShown(FrameGetChild(m_ui, code)));
  constexpr float w = 128, h = 40;
  const std::vector<uint8_t> rgba = Draw(float(kWidth) - w, float(kHeight) - h, w, h);
  EXPECT_EQ(GoldenCheck(KRZ_UI_GOLDEN_DIR, d3d9::testing::RouteKey(), "root_title_buttons", rgba,
                        uint32_t(w), uint32_t(h)),
            "");
  GrDeviceSetModeMetric(nullptr, mode, GR_METRIC_BORDERLESS, 0);
}

}  // namespace
