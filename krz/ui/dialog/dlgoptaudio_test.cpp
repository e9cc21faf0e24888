// The Audio page: its sliders, switches and texts against the sound system
// (on a test device with the voices, reverb and speakers each test gives it)
// and the preferences, the restore button and the plug-in status icon.
#include "krz/ui/dialog/dlgoptaudio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctlimage.h"
#include "engine/controls/ctlscroll.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frtip.h"
#include "engine/frame/frmouse.h"
#include "engine/sound/sndapi.h"
#include "engine/sound/sndneutral.h"
#include "engine/sound/sndstate.h"
#include "engine/sound/sound.h"
#include "engine/text/text.h"
#include "krz/pref/prapi.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/dialog/dlgoptions_testutil.h"
#include "krz/ui/uishell_testfakes.h"
#include "krz/ui/uitip.h"

namespace {

// A sound device that reports what the test gives it.
class PageSoundDevice final : public SndNeutralDevice {
 public:
  int voices3d = 0;
  int eaxLevel = 0;
  int speakers = 0;
  bool Init() override { return true; }
  int Get3dVoices() override { return voices3d; }
  int GetEaxLevel() override { return eaxLevel; }
  int GetSpeakerConfig() override { return speakers; }
};

constexpr unsigned kValueMaster = 39, kValueQuality = 19;
constexpr unsigned kFlagStereo = 78, kFlagHardware3d = 56, kFlagEax = 54, kFlagFocus = 55;

std::u16string Coded(const wchar* text) { return text ? std::u16string(text) : u""; }

class DlgOptAudio : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    ShellFakesReset();
    DlgOptTestReset();
    SndSetTestDevice(&m_sound);
    SndSetDeviceType(SND_DEVICE_MUTE);
    m_host = Parent("host", 0, 0, 1024, 768);
  }
  void TearDown() override {
    FrameDestroy(m_host);
    SndShutdown();
    SndResetOptions();
    SndSetTestDevice(nullptr);
    SndSetDeviceType(SND_DEVICE_AUTO);
    UiCtlFixture::TearDown();
  }
  FrameId Create() {
    SndInit(1);
    m_page = FrameCreate(m_host, 0, 0, DlgOptAudioProc, 0, nullptr);
    FrameSetRect(m_page, {0, 0}, {520, 560});
    Step(0);
    return m_page;
  }
  FrameId Child(int32_t code) const { return FrameGetChild(m_page, code); }
  // The slider's own way while it is dragged: the value, then 7 to the page.
  void Drag(int32_t code, int32_t value) {
    const FrameId slider = Child(code);
    CtlSliderSetValue(slider, value);
    FrameNotifyParent(slider, CTL_SLIDER_NOTIFY_CHANGED, uintptr_t(intptr_t(value)), 0);
  }
  int32_t Slider(int32_t code) const { return CtlSliderGetValue(Child(code)); }
  bool Checked(int32_t code) const { return CtlBtnGetChecked(Child(code)); }
  bool Enabled(int32_t code) const { return FrameIsEnabled(Child(code)); }

  PageSoundDevice m_sound;
  FrameId m_host = 0;
  FrameId m_page = 0;
};

TEST_F(DlgOptAudio, SlidersShowTheSoundSystemAndMoveItWhileDragged) {
  struct Row {
    int32_t slider;
    unsigned type;  // 5: the master volume
    unsigned pref;
  };
  const Row rows[] = {{2, 5, 39}, {4, 3, 27}, {6, 0, 24}, {8, 1, 26}, {10, 4, 25}, {12, 2, 28}};
  PrefSetValue(kValueMaster, 64);
  Create();
  const float shown[] = {0.31f, 0.47f, 0.05f, 0.99f, 0.5f};
  for (unsigned type = 0; type < 5; ++type) SndSetVolume(type, shown[type]);
  FrameDestroy(m_page);
  SndShutdown();
  Create();
  for (const Row& row : rows) {
    SCOPED_TRACE("slider " + std::to_string(row.slider));
    const FrameId slider = Child(row.slider);
    ASSERT_TRUE(slider);
    EXPECT_TRUE(FrameHasClass(slider, UiCtlSliderProc));
    EXPECT_TRUE(FrameTestStyles(slider, 0x300));
    // The sound system keeps volumes in hundredths of a decibel: the slider
    // shows what it reads back.
    const int32_t expected =
        row.type == 5 ? 64 : int32_t(std::floor(double(SndGetVolume(row.type)) * 100.0));
    if (row.type != 5) {
      EXPECT_NEAR(expected, shown[row.type] * 100.0f, 1.0f);
    }
    EXPECT_EQ(Slider(row.slider), expected);
    // Each step of the drag reaches the sound system and the preference.
    for (int32_t value : {13, 100, 0}) {
      Drag(row.slider, value);
      EXPECT_EQ(PrefGetValue(row.pref), uint32_t(value));
      if (row.type == 5)
        EXPECT_FLOAT_EQ(g_snd.fades[0].masterScale, value / 100.0f);
      else
        EXPECT_NEAR(SndGetVolume(row.type), value / 100.0f, 0.005);
    }
  }
}

TEST_F(DlgOptAudio, StoredMasterVolumeAboveTheSliderShowsFull) {
  // The preference has no upper bound; the slider's range ends at 100.
  PrefSetValue(kValueMaster, 150);
  Create();
  EXPECT_EQ(Slider(DLG_OPT_AUDIO_MASTER_SLIDER), 100);
  EXPECT_EQ(PrefGetValue(kValueMaster), 150u);  // untouched until the player moves it
}

TEST_F(DlgOptAudio, QualitySliderAndFocusCheck) {
  SndSetQuality(3);
  SndSetGlobalFocus(0);
  Create();
  EXPECT_EQ(Slider(DLG_OPT_AUDIO_QUALITY_SLIDER), 3);
  Drag(DLG_OPT_AUDIO_QUALITY_SLIDER, 1);
  EXPECT_EQ(SndGetQuality(), 1u);
  EXPECT_EQ(PrefGetValue(kValueQuality), 1u);
  // Ticked means silent without the focus: the opposite of global focus.
  const FrameId mute = Child(DLG_OPT_AUDIO_CHECK_MUTE_UNFOCUSED);
  EXPECT_TRUE(FrameTestStyles(mute, CTL_BTN_STYLE_CHECK));
  EXPECT_TRUE(CtlBtnGetChecked(mute));
  CtlBtnClick(mute);
  EXPECT_FALSE(CtlBtnGetChecked(mute));
  EXPECT_EQ(SndGetGlobalFocus(), 1u);
  EXPECT_EQ(PrefGetFlag(kFlagFocus), 1u);
  CtlBtnClick(mute);
  EXPECT_EQ(SndGetGlobalFocus(), 0u);
  EXPECT_EQ(PrefGetFlag(kFlagFocus), 0u);
}

TEST_F(DlgOptAudio, HardwareCheckNeedsSixteenVoices) {
  for (int voices : {15, 16}) {
    SCOPED_TRACE(voices);
    m_sound.voices3d = voices;
    SndSetHardware3d(1);
    Create();
    EXPECT_EQ(Enabled(DLG_OPT_AUDIO_CHECK_HARDWARE3D), voices > 15);
    // The stored flag is shown cleared on a device without the voices.
    EXPECT_EQ(Checked(DLG_OPT_AUDIO_CHECK_HARDWARE3D), voices > 15);
    FrameDestroy(m_page);
    SndShutdown();
  }
}

TEST_F(DlgOptAudio, ReverbFollowsTheHardwareCheck) {
  m_sound.voices3d = 32;
  m_sound.eaxLevel = 2;
  SndSetHardware3d(1);
  SndSetEax(1);
  Create();
  EXPECT_TRUE(Enabled(DLG_OPT_AUDIO_CHECK_EAX));
  EXPECT_TRUE(Checked(DLG_OPT_AUDIO_CHECK_EAX));
  // Clearing the hardware check disables and clears the reverb check.
  CtlBtnClick(Child(DLG_OPT_AUDIO_CHECK_HARDWARE3D));
  EXPECT_EQ(SndGetHardware3d(), 0u);
  EXPECT_EQ(PrefGetFlag(kFlagHardware3d), 0u);
  EXPECT_FALSE(Enabled(DLG_OPT_AUDIO_CHECK_EAX));
  EXPECT_FALSE(Checked(DLG_OPT_AUDIO_CHECK_EAX));
  // Ticked again: reverb may be chosen, since the device has it.
  CtlBtnClick(Child(DLG_OPT_AUDIO_CHECK_HARDWARE3D));
  EXPECT_EQ(SndGetHardware3d(), 1u);
  EXPECT_EQ(PrefGetFlag(kFlagHardware3d), 1u);
  EXPECT_TRUE(Enabled(DLG_OPT_AUDIO_CHECK_EAX));
  CtlBtnClick(Child(DLG_OPT_AUDIO_CHECK_EAX));
  EXPECT_EQ(PrefGetFlag(kFlagEax), CtlBtnGetChecked(Child(DLG_OPT_AUDIO_CHECK_EAX)) ? 1u : 0u);
  EXPECT_EQ(SndGetEax(), PrefGetFlag(kFlagEax));
  // Without reverb on the device the check stays disabled.
  m_sound.eaxLevel = 0;
  CtlBtnClick(Child(DLG_OPT_AUDIO_CHECK_HARDWARE3D));
  CtlBtnClick(Child(DLG_OPT_AUDIO_CHECK_HARDWARE3D));
  EXPECT_FALSE(Enabled(DLG_OPT_AUDIO_CHECK_EAX));
}

TEST_F(DlgOptAudio, StereoCheckSwitchesAndStores) {
  SndSetOptimizeStereo(1);
  Create();
  const FrameId stereo = Child(DLG_OPT_AUDIO_CHECK_OPTIMIZE_STEREO);
  EXPECT_TRUE(FrameIsEnabled(stereo));
  EXPECT_TRUE(CtlBtnGetChecked(stereo));
  CtlBtnClick(stereo);
  EXPECT_EQ(SndGetOptimizeStereo(), 0u);
  EXPECT_EQ(PrefGetFlag(kFlagStereo), 0u);
}

TEST_F(DlgOptAudio, RestoreStoresTheSoundSystemsDefaults) {
  m_sound.voices3d = 32;
  Create();
  // Everything away from the defaults, in the sound system and the preferences.
  for (unsigned type = 0; type < 5; ++type) SndSetVolume(type, 0.1f);
  SndSetQuality(0);
  SndSetOptimizeStereo(1);
  SndSetHardware3d(1);
  SndSetGlobalFocus(1);
  for (unsigned pref : {24u, 25u, 26u, 27u, 28u, 39u, 19u}) PrefSetValue(pref, 3);
  for (unsigned flag : {kFlagStereo, kFlagHardware3d, kFlagEax, kFlagFocus}) PrefSetFlag(flag, 1);
  CtlBtnClick(Child(DLG_OPT_AUDIO_RESTORE_BUTTON));
  // The preferences hold the sound system's restored settings.
  EXPECT_EQ(PrefGetFlag(kFlagStereo), SndGetOptimizeStereo());
  EXPECT_EQ(PrefGetFlag(kFlagHardware3d), SndGetHardware3d());
  EXPECT_EQ(PrefGetFlag(kFlagEax), SndGetEax());
  EXPECT_EQ(PrefGetFlag(kFlagFocus), SndGetGlobalFocus());
  EXPECT_EQ(PrefGetValue(kValueMaster), 100u);
  const unsigned prefOfType[] = {24, 26, 28, 27, 25};
  for (unsigned type = 0; type < 5; ++type) {
    SCOPED_TRACE(type);
    const uint32_t percent = uint32_t(std::floor(double(SndGetVolume(type)) * 100.0));
    EXPECT_EQ(PrefGetValue(prefOfType[type]), percent);
    EXPECT_NE(percent, 10u);
  }
  EXPECT_EQ(PrefGetValue(kValueQuality), SndGetQuality());
  // And the controls show them.
  EXPECT_EQ(Slider(DLG_OPT_AUDIO_MASTER_SLIDER), 100);
  EXPECT_EQ(Slider(DLG_OPT_AUDIO_MUSIC_SLIDER), int32_t(PrefGetValue(27)));
  EXPECT_EQ(Slider(DLG_OPT_AUDIO_QUALITY_SLIDER), int32_t(SndGetQuality()));
  EXPECT_EQ(Checked(DLG_OPT_AUDIO_CHECK_MUTE_UNFOCUSED), SndGetGlobalFocus() == 0);
}

TEST_F(DlgOptAudio, SpeakerTextNamesTheConfiguration) {
  const uint32_t names[] = {83471, 83472, 83473, 83474, 83475, 83471};
  for (int config = 0; config <= 5; ++config) {
    SCOPED_TRACE(config);
    m_sound.speakers = config;
    Create();
    TArray<wchar> coded;
    CtlTextGetCodedText(Child(DLG_OPT_AUDIO_SPEAKERS_TEXT), &coded);
    const std::u16string expected =
        Coded(TextEncodeParams(83470, TEXT_PARAM_SEGMENT_1, TextEncode(names[config]), 0));
    EXPECT_EQ(Coded(coded.Count() ? coded.Data() : nullptr), expected);
    FrameDestroy(m_page);
    SndShutdown();
  }
}

TEST_F(DlgOptAudio, PluginStatusIcon) {
  struct Row {
    uint32_t status;
    bool icon;
    uint32_t image;
    uint32_t tip;
  };
  const Row rows[] = {{0, false, 0, 0}, {1, true, 1, 481}, {2, true, 3, 482},
                      {3, true, 0, 483}, {4, false, 0, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.status);
    g_optWorld.musicPluginStatus = row.status;
    Create();
    const FrameId status = Child(DLG_OPT_AUDIO_PLUGIN_STATUS);
    ASSERT_TRUE(status);
    EXPECT_EQ(FrameLookup(status)->relation.m_layer, 1);
    const FrameId icon = FrameGetChild(status, 0);
    EXPECT_EQ(icon != 0, row.icon);
    if (icon) {
      EXPECT_TRUE(FrameHasClass(icon, CtlImageListProc));
      EXPECT_TRUE(FrameTestStyles(icon, 0x280));
      EXPECT_EQ(CtlImageListGetImageIndex(icon), row.image);
      EXPECT_EQ(FrameSetMouseFlags(icon, 0, 0) & 16u, 16u);
      uint32_t image = 0, tip = 0;
      EXPECT_TRUE(DlgOptAudioPluginIcon(row.status, &image, &tip));
      EXPECT_EQ(tip, row.tip);
      // The mouse over the icon brings its text tip.
      FrTipTrack(FrameLookup(icon));
      const FrameId tipFrame = FrameGetChild(FrRelationGetRoot()->msg.m_id, -1);
      ASSERT_TRUE(tipFrame);
      EXPECT_TRUE(FrameHasClass(tipFrame, UiTipTextProc));
      FrTipTrack(nullptr);
    } else {
      // Nothing to show, and nothing measured.
      EXPECT_EQ(FrameCalcSize(status, {0, 0}).x, 0.0f);
    }
    FrameDestroy(m_page);
    SndShutdown();
  }
}

}  // namespace
