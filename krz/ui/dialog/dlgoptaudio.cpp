// The Audio page of the Options window.
#include "krz/ui/dialog/dlgoptaudio.h"

#include <algorithm>
#include <cmath>

#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctlimage.h"
#include "engine/controls/ctlinstance.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctlscroll.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frimglist.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frtip.h"
#include "engine/sound/sound.h"
#include "engine/text/text.h"
#include "krz/pref/prapi.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/controls/uictlinstance.h"
#include "krz/ui/controls/uictltextshy.h"
#include "krz/ui/uitip.h"

namespace {

// Builds the Audio page from a table of controls and keeps the sliders and check boxes in step
// with the sound system and the preferences. On creation the page makes its children and then
// fills them from the sound system, except for the master volume, which comes from its preference.
// A notification from a child goes the other way: the new value is given to the sound system and
// stored as a preference in the same step. The restore button resets the sound system, copies the
// result into the preferences and fills the controls again. The music plug-in's status icon is a
// separate small control that the page only creates and places.
enum class Kind { Text, Slider, Check, Button, Status };

// One child of the page. The code is what Child, Notified and Build use to find the control, so it
// has to agree with the child codes in the header.
struct ControlRow {
  int32_t code;
  const wchar* name;
  Kind kind;
  uint32_t text;  // text id (0: none)
};

constexpr uint32_t TEXT_STYLES = 0x300;     // the parent re-measures and sizes with it
constexpr uint32_t SLIDER_STYLES = 0x300;
constexpr uint32_t CHECK_STYLES = 0x8300;   // a check box
constexpr uint32_t BUTTON_STYLES = 0x220300;
constexpr int32_t HEADER_TEXT_STYLE = 8;
constexpr uint32_t STATUS_LAYER = 1;
constexpr uint32_t TEXT_SPEAKERS = 83470;

// In creation order; the speaker text and the status control are made apart.
const ControlRow kControls[] = {
    {0, u"TxtHeader", Kind::Text, 1410},
    {1, u"TxtMasterVolume", Kind::Text, 78870},
    {2, u"SliderMasterVolume", Kind::Slider, 0},
    {3, u"TxtMusicVolume", Kind::Text, 1413},
    {4, u"SliderMusicVolume", Kind::Slider, 0},
    {5, u"TxtBackgroundVolume", Kind::Text, 1411},
    {6, u"SliderBackgroundVolume", Kind::Slider, 0},
    {7, u"TxtEffectsVolume", Kind::Text, 1412},
    {8, u"SliderEffectsVolume", Kind::Slider, 0},
    {9, u"TxtDialogVolume", Kind::Text, 38705},
    {10, u"SliderDialogVolume", Kind::Slider, 0},
    {11, u"TxtUiVolume", Kind::Text, 38706},
    {12, u"SliderUiVolume", Kind::Slider, 0},
    {13, u"ChkMuteUnfocused", Kind::Check, 50543},
    {14, u"TxtQualityNote", Kind::Text, 1414},
    {15, u"TxtQualityHint", Kind::Text, 50541},
    {16, u"TxtQuality", Kind::Text, 50542},
    {17, u"SliderQuality", Kind::Slider, 0},
    {20, u"ChkHardware3d", Kind::Check, 38707},
    {21, u"ChkEax", Kind::Check, 38708},
    {18, u"ChkOptimizeStereo", Kind::Check, 83476},
    {19, u"TxtSpeakers", Kind::Text, 0},
    {22, u"BtnRestore", Kind::Button, 22},
    {23, u"ArtistryMusicStatus", Kind::Status, 0},
};

// The five volume sliders besides the master: the sound type and the value
// preference of each.
struct VolumeRow {
  int32_t slider;
  unsigned type;
  unsigned pref;
};
// Neither types nor preferences follow the slider order, and this table is what ties them
// together: background slider 6 belongs to type 0 and preference 24. The master volume is left out
// because it has its own call in the sound system.
constexpr VolumeRow kVolumes[] = {
    {DLG_OPT_AUDIO_MUSIC_SLIDER, 3, 27},       // "VolMusic"
    {DLG_OPT_AUDIO_BACKGROUND_SLIDER, 0, 24},  // "VolBackground"
    {DLG_OPT_AUDIO_EFFECTS_SLIDER, 1, 26},     // "VolEffect"
    {DLG_OPT_AUDIO_DIALOG_SLIDER, 4, 25},      // "VolDialog"
    {DLG_OPT_AUDIO_UI_SLIDER, 2, 28},          // "VolUi"
};
constexpr CtlSliderRange kVolumeRange{0, 100};
// The maximum also limits the quality that Refresh shows.
constexpr CtlSliderRange kQualityRange{0, 4};

// Preferences.
constexpr unsigned PREF_VALUE_VOL_MASTER = 39;
constexpr unsigned PREF_VALUE_SOUND_QUALITY = 19;
constexpr unsigned PREF_FLAG_OPTIMIZE_STEREO = 78;
constexpr unsigned PREF_FLAG_HARDWARE3D = 56;
constexpr unsigned PREF_FLAG_EAX = 54;
// Holds the opposite of the check box: ticked, meaning silent without the focus, is stored as 0.
constexpr unsigned PREF_FLAG_GLOBAL_FOCUS = 55;
constexpr uint32_t VOLUME_FULL = 100;

// The layout: the label-and-slider pairs with half a line between them.
constexpr int32_t kPairs[][2] = {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}, {11, 12}};
// Added before each pair but the first, so six pairs have five gaps.
constexpr float PAIR_GAP = 8;
constexpr float EAX_INDENT = 20;

// Sound volume 0..1 to the sliders' and preferences' 0..100, and back.
int32_t ToPercent(float volume) { return int32_t(std::floor(double(volume) * 100.0)); }
// Not an exact inverse of ToPercent, which rounds down: 29 becomes a float just under 0.29 and
// would come back as 28. Notified therefore stores the slider's own number and not one converted
// back.
float FromPercent(int32_t value) { return float(value) / 100.0f; }

// Keeps no copy of the settings. Values are read from the sound system or the preferences when
// needed, and controls are looked up by child code.
class AudioPage : public CtlInstance {
 public:
  // The controls must exist before Refresh, which finds them by child code.
  void OnCreate(const FrameMsgHeader* hdr, uintptr_t createParam) {
    (void)createParam;
    CreateControls(hdr->frameId);
    Refresh();
  }

  void OnLayout(Ui::CLayout& layout) override { Build(layout); }

  // Returns false for notifications too, and leaves the result untouched.
  bool OnMessage(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
    (void)reply;
    (void)result;
    if (hdr->msgId == FRAME_MSG_NOTIFY) Notified(*static_cast<const FrameNotifyRecord*>(param));
    return false;
  }

 private:
  FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

  void CreateControls(FrameId id) {
    for (const ControlRow& row : kControls) {
      // Rows without a text id get a null creation parameter. For the speaker line that is only
      // temporary, as Refresh sets its text.
      const uintptr_t text = row.text ? uintptr_t(TextEncode(row.text)) : 0;
      switch (row.kind) {
        case Kind::Text: {
          const FrameId frame = FrameCreate(id, TEXT_STYLES, row.code, UiCtlTextProc, text, row.name);
          if (row.code == DLG_OPT_AUDIO_HEADER) FrameSetTextStyle(frame, HEADER_TEXT_STYLE);
          break;
        }
        case Kind::Slider: {
          const FrameId slider = FrameCreate(id, SLIDER_STYLES, row.code, UiCtlSliderProc, 0, row.name);
          // The range is set at creation, before Refresh gives the slider a value that has to lie
          // within it.
          CtlSliderSetRange(slider,
                            row.code == DLG_OPT_AUDIO_QUALITY_SLIDER ? kQualityRange : kVolumeRange);
          break;
        }
        // Check boxes and the push button share one control class; only the style bits tell them
        // apart.
        case Kind::Check:
          FrameCreate(id, CHECK_STYLES, row.code, UiCtlBtnProc, text, row.name);
          break;
        case Kind::Button:
          FrameCreate(id, BUTTON_STYLES, row.code, UiCtlBtnProc, text, row.name);
          break;
        case Kind::Status: {
          const FrameId status =
              FrameCreate(id, 0, row.code, DlgOptAudioPluginStatusProc, 0, row.name);
          FrameSetLayer(status, STATUS_LAYER);
          break;
        }
      }
    }
  }

  // The controls from the sound system (the master volume from its preference).
  void Refresh() {
    // The limit is applied while the value is still unsigned. A stored 150 shows as 100, and a
    // huge value cannot turn negative in the conversion to int32_t.
    CtlSliderSetValue(Child(DLG_OPT_AUDIO_MASTER_SLIDER),
                      int32_t(std::min(PrefGetValue(PREF_VALUE_VOL_MASTER), VOLUME_FULL)));
    // Volumes are rounded down to whole percent, so 0.477 shows as 47, and then held within the
    // slider's range.
    for (const VolumeRow& row : kVolumes)
      CtlSliderSetValue(Child(row.slider), std::clamp(ToPercent(SndGetVolume(row.type)), 0, 100));
    // Inverted: the box is ticked when the sound system does not play without the focus.
    CtlBtnSetChecked(Child(DLG_OPT_AUDIO_CHECK_MUTE_UNFOCUSED), SndGetGlobalFocus() == 0);
    CtlSliderSetValue(Child(DLG_OPT_AUDIO_QUALITY_SLIDER),
                      int32_t(std::min(SndGetQuality(), uint32_t(kQualityRange.max))));
    // What the device can do and what is set are two things. Without the voices the box is
    // disabled and shown clear even if the setting is on, and the setting itself is not changed
    // here.
    const bool voices = SndDeviceHasHardware3d() != 0;
    const bool hardware = SndGetHardware3d() != 0;
    const FrameId hw = Child(DLG_OPT_AUDIO_CHECK_HARDWARE3D);
    FrameEnable(hw, voices ? 1 : 0);
    CtlBtnSetChecked(hw, voices && hardware);
    const FrameId eax = Child(DLG_OPT_AUDIO_CHECK_EAX);
    // Reverb can be chosen only while hardware 3-D sound is on and the device offers it.
    FrameEnable(eax, hardware && SndDeviceHasEax() ? 1 : 0);
    CtlBtnSetChecked(eax, hardware && SndGetEax() != 0);
    const FrameId stereo = Child(DLG_OPT_AUDIO_CHECK_OPTIMIZE_STEREO);
    FrameEnable(stereo, 1);
    CtlBtnSetChecked(stereo, SndGetOptimizeStereo() != 0);
    // The device is asked only here, so a change of speakers appears after the page is created
    // again or the defaults are restored.
    CtlTextSetCodedText(Child(DLG_OPT_AUDIO_SPEAKERS_TEXT),
                        DlgOptAudioSpeakerText(SndDeviceGetSpeakerConfig()));
  }

  // Handles the children with rules of their own in the switch and leaves the five volume sliders
  // to the table loop at the end. The code is checked for each child, because ticked is also false
  // for codes that have nothing to do with a check box.
  void Notified(const FrameNotifyRecord& n) {
    const bool ticked = n.code == CTL_BTN_NOTIFY_CHECKED;
    const bool check = ticked || n.code == CTL_BTN_NOTIFY_UNCHECKED;
    switch (n.childCode) {
      case DLG_OPT_AUDIO_MASTER_SLIDER:
        if (n.code != CTL_SLIDER_NOTIFY_CHANGED) return;
        // The sound system takes a fraction and the preference whole percent: 64 sets 0.64 and
        // stores 64.
        SndSetMasterVolume(FromPercent(SliderValue(n)));
        PrefSetValue(PREF_VALUE_VOL_MASTER, uint32_t(SliderValue(n)));
        return;
      case DLG_OPT_AUDIO_QUALITY_SLIDER:
        if (n.code != CTL_SLIDER_NOTIFY_CHANGED) return;
        SndSetQuality(SliderValue(n));
        PrefSetValue(PREF_VALUE_SOUND_QUALITY, uint32_t(SliderValue(n)));
        return;
      case DLG_OPT_AUDIO_CHECK_MUTE_UNFOCUSED:
        if (!check) return;
        // Ticked asks for silence without the focus, so both the sound system and the preference
        // get 0.
        SndSetGlobalFocus(ticked ? 0 : 1);
        PrefSetFlag(PREF_FLAG_GLOBAL_FOCUS, ticked ? 0 : 1);
        return;
      case DLG_OPT_AUDIO_CHECK_HARDWARE3D: {
        if (!check) return;
        const FrameId eax = Child(DLG_OPT_AUDIO_CHECK_EAX);
        SndSetHardware3d(ticked ? 1 : 0);
        // The reverb box depends on this one. Ticking makes it available only if the device has
        // reverb; clearing disables it and removes its tick, as Refresh would show it.
        if (ticked) {
          FrameEnable(eax, SndDeviceHasEax() ? 1 : 0);
        } else {
          FrameEnable(eax, 0);
          CtlBtnSetChecked(eax, false);
        }
        PrefSetFlag(PREF_FLAG_HARDWARE3D, ticked ? 1 : 0);
        return;
      }
      case DLG_OPT_AUDIO_CHECK_EAX:
        if (!check) return;
        SndSetEax(ticked ? 1 : 0);
        PrefSetFlag(PREF_FLAG_EAX, ticked ? 1 : 0);
        return;
      case DLG_OPT_AUDIO_CHECK_OPTIMIZE_STEREO:
        if (!check) return;
        SndSetOptimizeStereo(ticked ? 1 : 0);
        PrefSetFlag(PREF_FLAG_OPTIMIZE_STEREO, ticked ? 1 : 0);
        return;
      case DLG_OPT_AUDIO_RESTORE_BUTTON:
        if (n.code == CTL_BTN_NOTIFY_CLICKED) Restore();
        return;
      default:
        break;
    }
    // Reached by children without a case above. A code or child that the table does not know
    // changes nothing.
    if (n.code != CTL_SLIDER_NOTIFY_CHANGED) return;
    for (const VolumeRow& row : kVolumes) {
      if (row.slider != n.childCode) continue;
      // Music slider 4 dragged to 13 sets type 3 to 0.13 and stores 13 in preference 27.
      SndSetVolume(row.type, FromPercent(SliderValue(n)));
      PrefSetValue(row.pref, uint32_t(SliderValue(n)));
    }
  }

  // The slider's number travels in a pointer-sized field; going through intptr_t keeps its sign
  // while it is narrowed.
  static int32_t SliderValue(const FrameNotifyRecord& n) { return int32_t(intptr_t(n.value1)); }

  // The sound system's defaults, stored as the preferences, then shown.
  void Restore() {
    // Has to come first, since most of the preferences below are copied from what the sound system
    // reports after the reset.
    SndResetOptions();
    PrefSetFlag(PREF_FLAG_OPTIMIZE_STEREO, SndGetOptimizeStereo());
    PrefSetFlag(PREF_FLAG_HARDWARE3D, SndGetHardware3d());
    PrefSetFlag(PREF_FLAG_EAX, SndGetEax());
    PrefSetFlag(PREF_FLAG_GLOBAL_FOCUS, SndGetGlobalFocus());
    // Written as a constant and not read back. It must be stored before Refresh, which shows the
    // master volume from this preference.
    PrefSetValue(PREF_VALUE_VOL_MASTER, VOLUME_FULL);
    // This order of types writes the preferences in ascending order, 24 to 28. The lower limit of
    // 0 keeps a negative percentage from becoming a huge unsigned value.
    for (const unsigned type : {0u, 4u, 1u, 3u, 2u})
      for (const VolumeRow& row : kVolumes)
        if (row.type == type)
          PrefSetValue(row.pref, uint32_t(std::max(ToPercent(SndGetVolume(type)), 0)));
    PrefSetValue(PREF_VALUE_SOUND_QUALITY, SndGetQuality());
    // Comes last so that the controls show the settings just restored.
    Refresh();
  }

  // One filled column in reading order, with a row at its foot. Texts keep their own width, while
  // sliders fill the width of the column.
  void Build(Ui::CLayout& layout) const {
    using L = Ui::CLayout;
    layout.BeginColumn(L::PLACE_FILL, L::PLACE_NEAR, true);
    layout.AddFrame(DLG_OPT_AUDIO_HEADER, L::PLACE_NEAR, L::PLACE_NEAR, true);
    for (size_t i = 0; i < std::size(kPairs); ++i) {
      if (i) layout.AddSpace(PAIR_GAP, L::PLACE_NEAR, L::PLACE_NEAR);
      layout.AddFrame(kPairs[i][0], L::PLACE_NEAR, L::PLACE_NEAR, true);
      layout.AddFrame(kPairs[i][1], L::PLACE_FILL, L::PLACE_NEAR, true);
    }
    layout.AddFrame(DLG_OPT_AUDIO_CHECK_MUTE_UNFOCUSED, L::PLACE_NEAR, L::PLACE_NEAR, true);
    // The three quality texts, 14 to 16, stand directly above the slider they belong to.
    layout.AddFrame(14, L::PLACE_NEAR, L::PLACE_NEAR, true);
    layout.AddFrame(15, L::PLACE_NEAR, L::PLACE_NEAR, true);
    layout.AddFrame(16, L::PLACE_NEAR, L::PLACE_NEAR, true);
    layout.AddFrame(DLG_OPT_AUDIO_QUALITY_SLIDER, L::PLACE_FILL, L::PLACE_NEAR, true);
    layout.AddFrame(DLG_OPT_AUDIO_CHECK_HARDWARE3D, L::PLACE_NEAR, L::PLACE_NEAR, true);
    // Indented below the hardware check, on which it depends.
    layout.AddFrame(DLG_OPT_AUDIO_CHECK_EAX, L::PLACE_NEAR, L::PLACE_NEAR, true)
        ->SetMargins(EAX_INDENT, 0, 0, 0);
    layout.AddFrame(DLG_OPT_AUDIO_CHECK_OPTIMIZE_STEREO, L::PLACE_NEAR, L::PLACE_NEAR, true);
    layout.AddFrame(DLG_OPT_AUDIO_SPEAKERS_TEXT, L::PLACE_NEAR, L::PLACE_NEAR, true);
    // Puts the restore button and the plug-in icon side by side. The first End closes this row and
    // the second the column.
    layout.BeginRow(L::PLACE_FILL, L::PLACE_NEAR, true);
    layout.AddFrame(DLG_OPT_AUDIO_RESTORE_BUTTON, L::PLACE_NEAR, L::PLACE_NEAR, true);
    layout.AddFrame(DLG_OPT_AUDIO_PLUGIN_STATUS, L::PLACE_NEAR, L::PLACE_NEAR, true);
    layout.End();
    layout.End();
  }
};

// The music plug-in's status icon: an image-list image with a text tip, or
// nothing for a status without one.
class PluginStatus : public UiCtlInstance {
 public:
  // The status is read once, here, so a later change shows only when the control is created again.
  void OnCreate(const uintptr_t* createParam) override {
    (void)createParam;
    uint32_t image = 0, tip = 0;
    // Leaves the control without a child, which OnMeasure then reports as zero size.
    if (!DlgOptAudioPluginIcon(SndGetPluginStatus(), &image, &tip)) return;
    wchar path[FILE_ID_MAX_PATH];
    FileIdToPath(DLG_OPT_AUDIO_ART_PLUGIN, path);
    HFrameImageList list = FrameImageListCreateFromArt(2, 7, 0, {64, 64}, {128, 128}, path, 4);
    // A local whose address is the creation parameter, so it is valid only until FrameCreate
    // returns.
    const CtlImageListImage icon{list, image};
    const FrameId child =
        FrameCreate(m_frameId, 0x280, 0, CtlImageListProc, uintptr_t(&icon), u"ImgStatus");
    HandleClose(list);  // the image control holds its own reference
    FrameSetMouseFlags(child, 16, 0);
    const wchar* coded = TextEncode(tip);
    // The tip data's size is in bytes and includes the terminator: 10 characters of 16 bits make
    // 22 bytes.
    FrameSetTip(child, 0, UiTipTextProc, coded, (StrLen(coded) + 1) * sizeof(wchar));
  }

  void OnMeasure(const FrameMsgMeasure* msg) override {
    if (!msg->result) return;
    // Child 0 is the image if OnCreate made one. Without it the size is zero and the icon takes no
    // room in the page's bottom row.
    const FrameId child = FrameGetChild(m_frameId, 0);
    *msg->result = child ? FrameCalcSize(child, {msg->width, msg->height}) : Vec2{0, 0};
  }
};

}  // namespace

// The table starts at configuration 1, so 2 picks entry 1, text 83473. Values outside 1 to 4, such
// as 0 or 5, never index it and use text 83471.
const wchar* DlgOptAudioSpeakerText(int configuration) {
  static constexpr uint32_t kNames[] = {83472, 83473, 83474, 83475};
  const uint32_t name =
      configuration >= 1 && configuration <= 4 ? kNames[configuration - 1] : 83471;
  return TextEncodeParams(TEXT_SPEAKERS, TEXT_PARAM_SEGMENT_1, TextEncode(name), 0);
}

// The outputs are written only when the result is true, so a caller must test it before using
// them. The image order differs from the status order: status 2 uses image 3 with tip 482.
bool DlgOptAudioPluginIcon(uint32_t status, uint32_t* image, uint32_t* tipText) {
  switch (status) {
    case 1: *image = 1, *tipText = 481; return true;
    case 2: *image = 3, *tipText = 482; return true;
    case 3: *image = 0, *tipText = 483; return true;
    default: return false;
  }
}

uintptr_t DlgOptAudioProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return CtlInstanceProc<AudioPage>(hdr, param, reply);
}

// Uses another wrapper than the page because PluginStatus derives from UiCtlInstance, whose
// OnCreate receives only the creation parameter.
uintptr_t DlgOptAudioPluginStatusProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return UiCtlInstanceFrameProc<PluginStatus>(hdr, param, reply);
}
