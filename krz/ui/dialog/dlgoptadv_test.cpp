// The Advanced graphics panel: the gamma mapping, reading every control from
// the device and the settings, automatic detection, what each change applies
// (the dirty bits), the fps option and the post-processing gate.
#include "krz/ui/dialog/dlgoptadv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctldroplist.h"
#include "engine/controls/ctlscroll.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frapi.h"
#include "engine/gr/grcallback.h"
#include "engine/gr/grdevice.h"
#include "engine/map/mapupdate.h"
#include "engine/services/postproc/postprocmanager.h"
#include "krz/agentview/avapi.h"
#include "krz/param/param.h"
#include "krz/param/param_internal.h"
#include "krz/pref/prapi.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/controls/uictlstat.h"
#include "krz/ui/dialog/dlgoptions_testutil.h"
#include "krz/ui/uishell_testfakes.h"

namespace {

// Checks the Advanced graphics panel by comparing what its controls show and apply with the
// graphics device, the map and agent-view settings and the preferences. A test stores its starting
// state first and then calls Create, because the panel reads that state while it is being built.
// Changes are then made by a click, or by setting a control and sending its notification by hand.
// Setting a control without the notification changes only what is on screen, and the test of the
// dirty bits relies on that. The device, the parameters and post-processing are shared global
// state, so TearDown puts them back for the next test.
constexpr unsigned kEnumFps = 7, kEnumTerrain = 5, kEnumShadows = 4, kEnumShader = 3;
constexpr unsigned kValueGamma = 8, kValueTextureLod = 22, kValueTexFilter = 23;
constexpr unsigned kFlagPostProcess = 44, kFlagVsync = 65, kFlagPlayerResolution = 82,
                   kFlagNoLod = 84;
// Capability bits and video memory with which post-processing runs.
constexpr uint32_t kPostCaps = 0x80000 | 0x4000;
constexpr uint32_t kPostMemory = 0x4000000;

TEST(DlgOptAdvGamma, SliderAndMetricBothWays) {
  struct ToMetric {
    int32_t slider;
    uint32_t gamma;
  };
  // Slider 166 gives 0.166 * 3 + 0.5 = 0.998, times 65536 is 65404.9, floored to 65404. That is
  // the nearest slider step below gamma 1.0, not 65536 itself.
  for (const ToMetric& c : {ToMetric{0, 32768}, {166, 65404}, {1000, 229376}, {500, 131072}})
    EXPECT_EQ(DlgOptAdvGammaFromSlider(c.slider), c.gamma) << c.slider;
  struct ToSlider {
    uint32_t gamma;
    int32_t slider;
  };
  // Both directions round down, so a round trip can lose a step: 166 becomes 65404, and 65404
  // comes back as 165.995, which is 165. Zero is the exception to the formula and shows the
  // position of gamma 1.0.
  const ToSlider back[] = {
      {32768, 0}, {65404, 165}, {229376, 1000}, {0, 166}, {65536, 166},
      // Gammas below 0.5 and above 3.5 show at the ends (the slider's range
      // would refuse them).
      {1, 0}, {32767, 0}, {229377, 1000}, {0xFFFFFFFF, 1000},
  };
  for (const ToSlider& c : back) EXPECT_EQ(DlgOptAdvSliderFromGamma(c.gamma), c.slider) << c.gamma;
}

class DlgOptAdv : public UiCtlFixture {
 protected:
  // The base fixture runs first because it supplies m_device, which the calls below make current
  // and put in windowed mode. The host frame stands in for the Graphics page and receives the
  // panel's notifications.
  void SetUp() override {
    UiCtlFixture::SetUp();
    ShellFakesReset();
    DlgOptTestReset();
    ParamReset();
    GrDeviceSetCurrent(m_device);
    GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
    m_host = Parent("host", 0, 0, 1024, 768);
    TakeNotifications(0);
  }
  // The frames go first, while the device is still current, and the base fixture goes last.
  void TearDown() override {
    FrameDestroy(m_host);
    PostProcManagerResetForTest();
    GrDeviceSetCurrent(nullptr);
    ParamReset();
    UiCtlFixture::TearDown();
  }
  // The driver's capability word and video memory.
  void Caps(uint32_t caps, uint32_t memory) {
    // Written for the whole range of modes, so the result does not depend on the mode in which the
    // panel asks.
    for (uint32_t mode = 0; mode < GR_MODES; ++mode) {
      IGrDeviceSetMetric(GrDeviceGetCurrentId(), mode, GR_METRIC_CAPS, caps, false);
      IGrDeviceSetMetric(GrDeviceGetCurrentId(), mode, GR_METRIC_VIDEO_MEMORY, memory, false);
    }
  }
  void SetBoth(uint32_t metric, uint32_t value) {
    for (uint32_t mode : {GR_MODE_WINDOWED, GR_MODE_FULLSCREEN})
      GrDeviceSetModeMetric(m_device, mode, metric, value);
  }
  // A difference between the two modes is reported as a failure, but the windowed value is still
  // returned and the test goes on.
  uint32_t Both(uint32_t metric) const {
    const uint32_t w = GrDeviceGetModeMetric(m_device, GR_MODE_WINDOWED, metric);
    EXPECT_EQ(w, GrDeviceGetModeMetric(m_device, GR_MODE_FULLSCREEN, metric)) << metric;
    return w;
  }
  // The panel is child 0 of the host. A test that calls this again destroys the earlier panel
  // first, so that m_panel and the child code belong to one frame at a time.
  FrameId Create() {
    m_panel = FrameCreate(m_host, 0, 0, DlgOptAdvProc, 0, nullptr);
    FrameSetRect(m_panel, {0, 0}, {520, 500});
    Step(0);
    return m_panel;
  }
  FrameId Child(int32_t code) const { return FrameGetChild(m_panel, code); }
  // The selected row's value, or -1.
  int64_t Value(int32_t code) const {
    // The result is 64 bits wide so that -1 for no selection cannot be mistaken for a row's 32-bit
    // value.
    const FrameId list = Child(code);
    const int32_t index = CtlDropListGetSelection(list);
    return index < 0 ? -1 : int64_t(CtlDropListGetItemData(list, uint32_t(index)));
  }
  // Finds the row by its value, since row order need not match the values: in the shader list row
  // 2 holds 3. Selecting alone does not reach the panel, so the notification follows by hand, as a
  // choice by the player would send it.
  void Choose(int32_t code, uint32_t value) {
    const FrameId list = Child(code);
    for (uint32_t i = 0; i < CtlDropListGetCount(list); ++i)
      if (CtlDropListGetItemData(list, i) == value) {
        CtlDropListSelect(list, int32_t(i));
        FrameNotifyParent(list, CTL_DROPLIST_NOTIFY_SELECTED, uintptr_t(i), 0);
        return;
      }
    ADD_FAILURE() << "no value " << value << " in list " << code;
  }
  bool Checked(int32_t code) const { return CtlBtnGetChecked(Child(code)); }

  FrameId m_host = 0;
  FrameId m_panel = 0;
};

TEST_F(DlgOptAdv, ReadingFillsEveryControl) {
  PrefSetEnum(kEnumFps, 2);
  PrefSetFlag(kFlagPlayerResolution, 1);
  PrefSetFlag(kFlagNoLod, 1);
  // Map setting 2 is the terrain quality and 1 the reflections, while agent-view setting 0 is the
  // shadow quality, as the lists checked below show.
  MapSetPref(2, 3);
  MapSetPref(1, 2);
  AvPrefSet(0, 4);
  SetBoth(GR_METRIC_SHADER_LEVEL, 2);
  SetBoth(GR_METRIC_TEXTURE_REDUCE, 1);
  SetBoth(GR_METRIC_ANISOTROPY, 1);
  SetBoth(GR_METRIC_VSYNC, 0);
  // Only the full-screen mode gets this gamma although the device is windowed, so slider 500
  // proves which mode is read: 131072 / 65536 = 2.0, and (2.0 - 0.5) / 3 * 1000 = 500.
  GrDeviceSetModeMetric(m_device, GR_MODE_FULLSCREEN, GR_METRIC_GAMMA, 131072);
  Create();
  EXPECT_EQ(Value(DLG_OPT_ADV_FPS_LIST), 2);
  EXPECT_EQ(Value(DLG_OPT_ADV_SHADER_LIST), 2);
  EXPECT_EQ(Value(DLG_OPT_ADV_SHADOWS_LIST), 4);
  EXPECT_EQ(Value(DLG_OPT_ADV_TERRAIN_LIST), 3);
  EXPECT_EQ(Value(DLG_OPT_ADV_REFLECTIONS_LIST), 2);
  EXPECT_EQ(Value(DLG_OPT_ADV_TEXTURE_LIST), 1);
  EXPECT_TRUE(Checked(DLG_OPT_ADV_CHECK_FILTERING));
  EXPECT_FALSE(Checked(DLG_OPT_ADV_CHECK_POSTPROCESS));
  EXPECT_TRUE(Checked(DLG_OPT_ADV_CHECK_PLAYER_RESOLUTION));
  EXPECT_FALSE(Checked(DLG_OPT_ADV_CHECK_VSYNC));
  EXPECT_TRUE(Checked(DLG_OPT_ADV_CHECK_NO_LOD));
  EXPECT_EQ(CtlSliderGetValue(Child(DLG_OPT_ADV_GAMMA_SLIDER)), 500);
  EXPECT_TRUE(FrameIsEnabled(Child(DLG_OPT_ADV_FPS_LIST)));
  // The labels' colour; the interface line on the Direct3D 9 interface.
  EXPECT_EQ(CtlTextGetColor(Child(1)), DLG_OPT_ADV_LABEL_COLOR);
  EXPECT_TRUE(FrameHasClass(Child(DLG_OPT_ADV_INTERFACE), UiCtlStatProc));
  // Values beyond the rows select nothing; a frame-rate limit above 3 shows 3.
  PrefSetEnum(kEnumFps, 3);
  AvPrefSet(0, 0);
  // Rereads into the existing controls, the way the Graphics page asks for it, without building
  // the panel again.
  FrameSendMessage(m_panel, DLG_OPT_ADV_MSG_READ, nullptr, nullptr);
  EXPECT_EQ(Value(DLG_OPT_ADV_FPS_LIST), 3);
  EXPECT_EQ(Value(DLG_OPT_ADV_SHADOWS_LIST), 0);
  FrameDestroy(m_panel);
  // A stored terrain quality without a row (0..4 are valid) selects none,
  // and applying leaves it as it is.
  MapSetPref(2, 0);
  Create();
  EXPECT_EQ(Value(DLG_OPT_ADV_TERRAIN_LIST), -1);
  // Any click that applies would do here. It makes the panel write its undirtied settings, the
  // terrain among them, while the terrain list has no selection to write.
  CtlBtnClick(Child(DLG_OPT_ADV_CHECK_FILTERING));
  EXPECT_EQ(MapGetPref(2), 0);
}

TEST_F(DlgOptAdv, AStoredGammaBelowHalfShowsTheSliderAtZero) {
  // 1 and 32767 lie below gamma 0.5 and end at slider 0, while 0 counts as unset and shows 166.
  for (uint32_t gamma : {1u, 32767u, 0u}) {
    SCOPED_TRACE(gamma);
    GrDeviceSetModeMetric(m_device, GR_MODE_FULLSCREEN, GR_METRIC_GAMMA, gamma);
    Create();
    EXPECT_EQ(CtlSliderGetValue(Child(DLG_OPT_ADV_GAMMA_SLIDER)), gamma ? 0 : 166);
    FrameDestroy(m_panel);
  }
}

TEST_F(DlgOptAdv, AutomaticDetectionTakesTheDevicesDefaults) {
  Caps(kPostCaps, kPostMemory);
  // The expected values come from the preferences' own detection, asked after the capabilities are
  // set so that the test and the button see the same device.
  PrefHardwareDefaults d{};
  PrefGetHardwareDefaults(true, &d);
  // The settings start away from what detection is expected to leave, so that the checks below
  // cannot pass on values that were there before.
  PrefSetFlag(kFlagPlayerResolution, 1);
  PrefSetFlag(kFlagNoLod, 1);
  SetBoth(GR_METRIC_VSYNC, 0);
  SetBoth(GR_METRIC_GAMMA, 200000);
  SetBoth(GR_METRIC_SHADER_LEVEL, 1);
  Create();
  CtlBtnClick(Child(DLG_OPT_ADV_AUTODETECT));
  EXPECT_EQ(Value(DLG_OPT_ADV_SHADOWS_LIST), d.shadowQuality);
  EXPECT_EQ(Value(DLG_OPT_ADV_TERRAIN_LIST), d.terrainQuality);
  EXPECT_EQ(Value(DLG_OPT_ADV_REFLECTIONS_LIST), d.reflections);
  EXPECT_EQ(Value(DLG_OPT_ADV_TEXTURE_LIST), d.textureLod);
  EXPECT_EQ(Checked(DLG_OPT_ADV_CHECK_FILTERING), d.highQualityExtra != 0);
  EXPECT_EQ(Checked(DLG_OPT_ADV_CHECK_POSTPROCESS), d.postProcess != 0);
  EXPECT_TRUE(Checked(DLG_OPT_ADV_CHECK_VSYNC));
  EXPECT_FALSE(Checked(DLG_OPT_ADV_CHECK_PLAYER_RESOLUTION));
  EXPECT_FALSE(Checked(DLG_OPT_ADV_CHECK_NO_LOD));
  EXPECT_EQ(CtlSliderGetValue(Child(DLG_OPT_ADV_GAMMA_SLIDER)), 166);
  // Everything applied, the dirty settings included.
  EXPECT_EQ(AvPrefGet(0), d.shadowQuality);
  EXPECT_EQ(MapGetPref(2), int32_t(d.terrainQuality));
  EXPECT_EQ(PrefGetEnum(kEnumTerrain), int32_t(d.terrainQuality));
  EXPECT_EQ(Both(GR_METRIC_TEXTURE_REDUCE), d.textureLod);
  EXPECT_EQ(PrefGetValue(kValueTextureLod), d.textureLod);
  EXPECT_EQ(Both(GR_METRIC_VSYNC), 1u);
  EXPECT_EQ(PrefGetFlag(kFlagVsync), 1u);
  // The metric is computed from the slider's position 166, hence 65404 and not the 65536 of an
  // exact gamma 1.0.
  EXPECT_EQ(Both(GR_METRIC_GAMMA), 65404u);
  EXPECT_EQ(PrefGetValue(kValueGamma), 65404u);
  EXPECT_EQ(PrefGetFlag(kFlagPlayerResolution), 0u);
  EXPECT_EQ(PrefGetFlag(kFlagNoLod), 0u);
  EXPECT_EQ(PostProcIsEnabled(), d.postProcess != 0);
  EXPECT_EQ(PrefGetFlag(kFlagPostProcess), d.postProcess);
  // Detection changes many controls but applies them together, so the page hears of it once.
  EXPECT_EQ(TakeNotifications(6), (std::vector<std::string>{"6 0 0"}));
}

TEST_F(DlgOptAdv, EachChangeAppliesWhatItMarked) {
  // The device's detailed metrics stay as they are until their own control
  // changes; the undirtied settings apply on every change.
  SetBoth(GR_METRIC_SHADER_LEVEL, 1);
  SetBoth(GR_METRIC_TEXTURE_REDUCE, 2);
  SetBoth(GR_METRIC_VSYNC, 0);
  SetBoth(GR_METRIC_GAMMA, 65536);
  Create();
  // These four controls now differ from the device without the panel having been told. An apply
  // that ignored the dirty bits would write 3, 0, 1 and 229376 and fail the checks after the
  // terrain choice.
  CtlDropListSelect(Child(DLG_OPT_ADV_SHADER_LIST), 2);    // 3, not applied yet
  CtlDropListSelect(Child(DLG_OPT_ADV_TEXTURE_LIST), 2);   // 0
  CtlBtnSetChecked(Child(DLG_OPT_ADV_CHECK_VSYNC), true);
  CtlSliderSetValue(Child(DLG_OPT_ADV_GAMMA_SLIDER), 1000);
  // A terrain choice: the undirtied settings only.
  Choose(DLG_OPT_ADV_TERRAIN_LIST, 1);
  EXPECT_EQ(MapGetPref(2), 1);
  EXPECT_EQ(PrefGetEnum(kEnumTerrain), 1);
  EXPECT_EQ(Both(GR_METRIC_SHADER_LEVEL), 1u);
  EXPECT_EQ(Both(GR_METRIC_TEXTURE_REDUCE), 2u);
  EXPECT_EQ(Both(GR_METRIC_VSYNC), 0u);
  EXPECT_EQ(Both(GR_METRIC_GAMMA), 65536u);
  EXPECT_EQ(Both(GR_METRIC_ANISOTROPY), 0u);
  EXPECT_EQ(PrefGetValue(kValueTexFilter), 0u);
  // Each marked control applies its own setting.
  Choose(DLG_OPT_ADV_SHADER_LIST, 3);
  EXPECT_EQ(Both(GR_METRIC_SHADER_LEVEL), 3u);
  EXPECT_EQ(PrefGetEnum(kEnumShader), 3);
  EXPECT_EQ(Both(GR_METRIC_TEXTURE_REDUCE), 2u);
  Choose(DLG_OPT_ADV_TEXTURE_LIST, 0);
  EXPECT_EQ(Both(GR_METRIC_TEXTURE_REDUCE), 0u);
  EXPECT_EQ(PrefGetValue(kValueTextureLod), 0u);
  EXPECT_EQ(Both(GR_METRIC_VSYNC), 0u);
  CtlBtnClick(Child(DLG_OPT_ADV_CHECK_VSYNC));  // cleared by the click
  EXPECT_EQ(Both(GR_METRIC_VSYNC), 0u);
  // The box was already ticked silently above, so the first click could only clear it. This second
  // click ticks it and makes the change visible in the metric.
  CtlBtnClick(Child(DLG_OPT_ADV_CHECK_VSYNC));
  EXPECT_EQ(Both(GR_METRIC_VSYNC), 1u);
  EXPECT_EQ(PrefGetFlag(kFlagVsync), 1u);
  EXPECT_EQ(Both(GR_METRIC_GAMMA), 65536u);
  const FrameId gamma = Child(DLG_OPT_ADV_GAMMA_SLIDER);
  // The slider has stood at 1000 since the start of the test; only this notification marks the
  // gamma. 1000 gives 3.5 * 65536 = 229376.
  FrameNotifyParent(gamma, CTL_SLIDER_NOTIFY_CHANGED, 1000, 0);
  EXPECT_EQ(Both(GR_METRIC_GAMMA), 229376u);
  EXPECT_EQ(PrefGetValue(kValueGamma), 229376u);
  // The other switches and lists.
  CtlBtnClick(Child(DLG_OPT_ADV_CHECK_FILTERING));
  EXPECT_EQ(Both(GR_METRIC_ANISOTROPY), 1u);
  EXPECT_EQ(PrefGetValue(kValueTexFilter), 1u);
  Choose(DLG_OPT_ADV_SHADOWS_LIST, 3);
  EXPECT_EQ(AvPrefGet(0), 3u);
  EXPECT_EQ(PrefGetEnum(kEnumShadows), 3);
  Choose(DLG_OPT_ADV_FPS_LIST, 2);
  EXPECT_EQ(PrefGetEnum(kEnumFps), 2);
  CtlBtnClick(Child(DLG_OPT_ADV_CHECK_NO_LOD));
  EXPECT_EQ(PrefGetFlag(kFlagNoLod), 1u);
  CtlBtnClick(Child(DLG_OPT_ADV_CHECK_PLAYER_RESOLUTION));
  EXPECT_EQ(PrefGetFlag(kFlagPlayerResolution), 1u);
  // Every apply told the page.
  EXPECT_EQ(TakeNotifications(6).size(), 11u);
}

TEST_F(DlgOptAdv, TheFpsOptionDisablesTheFrameRateList) {
  ParamParseText(u"-fps 30");
  // Stops here if the option was not parsed, since the checks below would then say nothing about
  // the panel.
  ASSERT_EQ(ParamGetValue(PARAM_VALUE_FPS), 30u);
  Create();
  EXPECT_FALSE(FrameIsEnabled(Child(DLG_OPT_ADV_FPS_LIST)));
  EXPECT_TRUE(FrameIsVisible(Child(DLG_OPT_ADV_FPS_LIST)));
}

TEST_F(DlgOptAdv, ThePostProcessingCheckFollowsTheGate) {
  for (bool supported : {false, true}) {
    SCOPED_TRACE(supported);
    // The memory stays the same in both rounds, so the capability bits alone decide whether the
    // gate opens.
    Caps(supported ? kPostCaps : 0, kPostMemory);
    PostProcEnable();
    PrefSetFlag(kFlagPostProcess, 1);
    Create();
    EXPECT_EQ(Checked(DLG_OPT_ADV_CHECK_POSTPROCESS), supported);
    // Clearing it switches post-processing off only where it can run.
    CtlBtnSetChecked(Child(DLG_OPT_ADV_CHECK_POSTPROCESS), false);
    FrameNotifyParent(Child(DLG_OPT_ADV_CHECK_POSTPROCESS), CTL_BTN_NOTIFY_UNCHECKED, 0, 0);
    EXPECT_EQ(PostProcIsEnabled(), !supported);
    // Where post-processing cannot run, the cleared box is no choice of the player, so the stored
    // preference keeps its 1.
    EXPECT_EQ(PrefGetFlag(kFlagPostProcess), supported ? 0u : 1u);
    FrameDestroy(m_panel);
    PostProcDisable();
  }
}

}  // namespace
