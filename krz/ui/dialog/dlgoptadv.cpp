// The Advanced graphics panel of the Graphics page.
#include "krz/ui/dialog/dlgoptadv.h"

#include <algorithm>
#include <cmath>

#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctldroplist.h"
#include "engine/controls/ctlinstance.h"
#include "engine/controls/ctlscroll.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frnonclient.h"
#include "engine/frame/frrect.h"
#include "engine/gr/grdevice.h"
#include "engine/map/mapupdate.h"
#include "engine/services/postproc/postprocmanager.h"
#include "engine/text/text.h"
#include "krz/agentview/avapi.h"
#include "krz/param/param.h"
#include "krz/pref/prapi.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/controls/uictllist.h"
#include "krz/ui/controls/uictlstat.h"
#include "krz/ui/controls/uictltextshy.h"
#include "krz/ui/uiapi.h"

namespace {

// Builds and runs a panel of graphics settings, with controls created from the table kControls.
// AdvancedPanel fills them from the device, map, shadow and preference settings in Read, then
// turns their notifications into Apply calls that write the choices back. The controls hold the
// chosen values; the panel itself keeps m_gate, set by Read, and m_dirty, the groups waiting to be
// written. The controls must exist before Read, and Read must run before Apply, which relies on
// m_gate. Size changes of the labels, checks and button lead through a timer to Relayout, which
// builds the layout anew.
enum class Kind { Text, Label, DropList, Slider, Check, Button };

// One list row: the text id to show and the setting's value. The value travels as item data, so
// the order of rows is free of the order of values.
struct Item {
  uint32_t text;
  uint32_t value;
};

// The recipe for one child control. A text of 0 means no text, and items are read for DropList
// rows alone.
struct ControlRow {
  int32_t code;
  const wchar* name;
  Kind kind;
  uint32_t text;
  const Item* items;
  uint32_t itemCount;
};

constexpr Item kTerrain[] = {{1389, 1}, {1390, 2}, {1391, 3}};
constexpr Item kReflections[] = {{1384, 0}, {1385, 1}, {1386, 2}, {1387, 3}};
// The values run from 2 down to 0, because they are written as they stand to
// GR_METRIC_TEXTURE_REDUCE.
constexpr Item kTexture[] = {{1407, 2}, {1408, 1}, {1409, 0}};
constexpr Item kShadows[] = {{1401, 0}, {1402, 1}, {1403, 2}, {1404, 3}, {100274, 4}};
// No row has the value 0, which Metric returns without a device, so nothing new is selected in
// that case.
constexpr Item kShader[] = {{44169, 1}, {44170, 2}, {44171, 3}};
constexpr Item kFps[] = {{1360, 0}, {78866, 1}, {78867, 2}, {78868, 3}};

// Takes the pointer and the length from the same array, so the two can't disagree when a row is
// added.
#define ITEMS(rows) rows, uint32_t(std::size(rows))
// The codes carry the layout: the label codes 1 to 7 pair with the input codes 15 to 21, and Build
// finds an input by adding 14 to its label. A new pair has to keep that distance.
const ControlRow kControls[] = {
    {0, u"TxtHeader", Kind::Text, 1366, nullptr, 0},
    {1, u"TxtTerrainQlty", Kind::Label, 1388, nullptr, 0},
    {15, u"CboTerrainQlty", Kind::DropList, 0, ITEMS(kTerrain)},
    {2, u"TxtReflectQlty", Kind::Label, 1383, nullptr, 0},
    {16, u"CboReflectQlty", Kind::DropList, 0, ITEMS(kReflections)},
    {3, u"TxtTextureQlty", Kind::Label, 1406, nullptr, 0},
    {17, u"CboTextureQlty", Kind::DropList, 0, ITEMS(kTexture)},
    {4, u"TxtShadowQlty", Kind::Label, 1400, nullptr, 0},
    {18, u"CboShadowQlty", Kind::DropList, 0, ITEMS(kShadows)},
    {5, u"TxtShaderQlty", Kind::Label, 44168, nullptr, 0},
    {19, u"CboShaderQlty", Kind::DropList, 0, ITEMS(kShader)},
    {6, u"TxtFps", Kind::Label, 78865, nullptr, 0},
    {20, u"CboFpsLimit", Kind::DropList, 0, ITEMS(kFps)},
    {7, u"TxtGamma", Kind::Label, 1368, nullptr, 0},
    {21, u"SliderGamma", Kind::Slider, 0, nullptr, 0},
    {8, u"ChkForceFiltering", Kind::Check, 73189, nullptr, 0},
    {9, u"ChkPostProcess", Kind::Check, 1365, nullptr, 0},
    {10, u"ChkVsync", Kind::Check, 1369, nullptr, 0},
    {11, u"ChkPlayerResolution", Kind::Check, 94122, nullptr, 0},
    {12, u"ChkNoLod", Kind::Check, 78869, nullptr, 0},
    {14, u"BtnAutoDetect", Kind::Button, 1367, nullptr, 0},
};
#undef ITEMS

constexpr uint32_t TEXT_TITLE = 1349;
constexpr uint32_t TEXT_INTERFACE = 1370;
constexpr uint32_t TEXT_INTERFACE_NAME = 1372;
constexpr int32_t HEADER_TEXT_STYLE = 8;
constexpr uint32_t CHECK_STYLES = CTL_BTN_STYLE_CHECK;
constexpr uint32_t BUTTON_STYLES = 0x220000;
constexpr uint32_t INTERFACE_DIRECT3D9 = 1;
constexpr CtlSliderRange kGammaRange{0, 1000};
// From (1.0 - 0.5) / 3 * 1000 = 166.67, rounded down as in DlgOptAdvSliderFromGamma.
constexpr int32_t GAMMA_ONE = 166;  // the slider at gamma 1.0
constexpr uint32_t RELAYOUT_TIMER = 0;
// Size notifications from codes 0 to 14 cause a new layout; the lists and the slider start at 15
// and don't.
constexpr int32_t FIRST_UNWATCHED_CODE = 15;
constexpr float LABEL_GAP = 25;
constexpr float LABEL_MAX = 300;

// Dirty bits.
enum : uint32_t {
  // These bits mark the groups that Apply writes on request; the other settings are written on
  // each Apply.
  DIRTY_GAMMA = 1,
  DIRTY_SHADER = 2,
  DIRTY_TEXTURE = 4,
  DIRTY_VSYNC = 8,
  DIRTY_ALL = 0xF,
};

// Settings.
constexpr uint32_t MAP_REFLECTIONS = 1;
constexpr uint32_t MAP_TERRAIN_QUALITY = 2;
constexpr uint32_t MAP_NO_LOD = 3;
constexpr uint32_t AV_SHADOWS = 0;
constexpr unsigned PREF_ENUM_REFLECTIONS = 2;
constexpr unsigned PREF_ENUM_SHADER = 3;
constexpr unsigned PREF_ENUM_SHADOWS = 4;
constexpr unsigned PREF_ENUM_TERRAIN = 5;
constexpr unsigned PREF_ENUM_FPS_LIMIT = 7;
constexpr unsigned PREF_VALUE_GAMMA = 8;
constexpr unsigned PREF_VALUE_TEXTURE_LOD = 22;
constexpr unsigned PREF_VALUE_TEX_FILTER = 23;
constexpr unsigned PREF_FLAG_POSTPROCESS = 44;
constexpr unsigned PREF_FLAG_VSYNC = 65;
constexpr unsigned PREF_FLAG_PLAYER_RESOLUTION = 82;
constexpr unsigned PREF_FLAG_NO_LOD = 84;
// Has to equal the largest value in kFps. Read cuts the stored limit to it, so a stored 5 selects
// the row of 3 instead of matching no row.
constexpr int32_t FPS_LIMIT_MAX = 3;

constexpr uint32_t kBothModes[] = {GR_MODE_WINDOWED, GR_MODE_FULLSCREEN};
// The UI's current device; without one every metric reads 0 and nothing is
// written.
uint32_t Metric(uint32_t metric) {
  return GrDeviceExists() ? GrDeviceGetMetric(nullptr, metric) : 0;
}
uint32_t ModeMetric(uint32_t mode, uint32_t metric) {
  return GrDeviceExists() ? GrDeviceGetModeMetric(nullptr, mode, metric) : 0;
}
void SetModeMetric(uint32_t mode, uint32_t metric, uint32_t value) {
  if (GrDeviceExists()) GrDeviceSetModeMetric(nullptr, mode, metric, value);
}
// Writes the value for windowed and fullscreen alike, so the two modes don't drift apart.
void SetBothModes(uint32_t metric, uint32_t value) {
  for (uint32_t mode : kBothModes) SetModeMetric(mode, metric, value);
}

class AdvancedPanel : public CtlInstance {
 public:
  // The controls come before Read, which looks them up by code. A nonzero PARAM_VALUE_FPS disables
  // the frame-rate list, though Read still selects its row.
  void OnCreate(const FrameMsgHeader* hdr, uintptr_t createParam) {
    (void)createParam;
    const FrameId id = hdr->frameId;
    FrameSetTitle(id, TextEncode(TEXT_TITLE));
    CreateControls(id);
    if (ParamGetValue(PARAM_VALUE_FPS) != 0) FrameEnable(Child(DLG_OPT_ADV_FPS_LIST), 0);
    Read();
  }

  void OnLayout(Ui::CLayout& layout) override { Build(layout); }

  // Returns false and leaves result alone for handled messages too.
  bool OnMessage(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
    (void)reply;
    (void)result;
    switch (hdr->msgId) {
      case DLG_OPT_ADV_MSG_READ:
        Read();
        break;
      case FRAME_MSG_NOTIFY:
        Notified(*static_cast<const FrameNotifyRecord*>(param));
        break;
      case FRAME_MSG_TIMER:
        if (static_cast<const FrameMsgTimer*>(param)->code == RELAYOUT_TIMER) Relayout();
        break;
      default:
        break;
    }
    return false;
  }

 private:
  FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

  void CreateControls(FrameId id) {
    for (const ControlRow& row : kControls) {
      // A row without a text passes 0 and skips the lookup of text id 0.
      const uintptr_t text = row.text ? uintptr_t(TextEncode(row.text)) : 0;
      switch (row.kind) {
        case Kind::Text: {
          const FrameId frame = FrameCreate(id, 0, row.code, UiCtlTextProc, text, row.name);
          FrameSetTextStyle(frame, HEADER_TEXT_STYLE);
          break;
        }
        case Kind::Label: {
          const FrameId label = FrameCreate(id, 0, row.code, UiCtlTextProc, text, row.name);
          const uint32_t color = DLG_OPT_ADV_LABEL_COLOR;
          CtlTextSetColor(label, &color);
          break;
        }
        case Kind::DropList: {
          const FrameId list = FrameCreate(id, 0, row.code, UiCtlDropListProc, 0, row.name);
          for (uint32_t i = 0; i < row.itemCount; ++i)
            CtlDropListAddItem(list, TextEncode(row.items[i].text), row.items[i].value);
          break;
        }
        case Kind::Slider:
          // The slider gets the address of the range, not a copy; kGammaRange has static lifetime,
          // so the pointer stays valid.
          FrameCreate(id, 0, row.code, UiCtlSliderProc, uintptr_t(&kGammaRange), row.name);
          break;
        case Kind::Check:
          FrameCreate(id, CHECK_STYLES, row.code, UiCtlBtnProc, text, row.name);
          break;
        case Kind::Button:
          FrameCreate(id, BUTTON_STYLES, row.code, UiCtlBtnProc, text, row.name);
          break;
      }
    }
    // This line exists for one interface type only. Build therefore asks for the child before
    // placing it.
    if (GrDeviceExists() && GrDeviceGetInterface(nullptr) == INTERFACE_DIRECT3D9) {
      const FrameId stat =
          FrameCreate(id, 0, DLG_OPT_ADV_INTERFACE, UiCtlStatProc, 0, u"TxtInterface");
      const wchar* name = TextEncodeParams(TEXT_INTERFACE, TEXT_PARAM_SEGMENT_1,
                                           TextEncode(TEXT_INTERFACE_NAME), 0);
      FrameSendMessage(stat, UI_CTL_STAT_MSG_SET_NAME, const_cast<wchar*>(name), nullptr);
    }
  }

  // Selects the list's row of this value; no row has it, no selection is made.
  void SelectValue(int32_t code, int64_t value) {
    // Both sides are compared as 64-bit signed numbers, so a preference of -1 stays -1 and can't
    // match a large unsigned value. When no row matches, the earlier selection stays. The first
    // match wins.
    const FrameId list = Child(code);
    for (uint32_t i = 0; i < CtlDropListGetCount(list); ++i)
      if (int64_t(CtlDropListGetItemData(list, i)) == value) {
        CtlDropListSelect(list, int32_t(i));
        return;
      }
  }

  // The value of the list's selected row; false when nothing is selected.
  bool Selected(int32_t code, uint32_t* value) const {
    // On false, value keeps its old content. Apply reuses one variable for several lists, so it
    // may be used only after a true result.
    const FrameId list = Child(code);
    const int32_t index = CtlDropListGetSelection(list);
    if (index < 0) return false;
    *value = CtlDropListGetItemData(list, uint32_t(index));
    return true;
  }

  bool Checked(int32_t code) const { return CtlBtnGetChecked(Child(code)); }
  void Check(int32_t code, bool on) { CtlBtnSetChecked(Child(code), on); }

  // Loads the controls from the settings now in force; it runs on create and again on
  // DLG_OPT_ADV_MSG_READ. Nothing is written to the settings here.
  void Read() {
    // Set before the post-processing check below uses it. With 0 the check shows off and Apply
    // leaves post-processing and its stored flag untouched.
    m_gate = GrDeviceExists() && PostProcIsSupported() ? 1 : 0;
    SelectValue(DLG_OPT_ADV_FPS_LIST, std::min(PrefGetEnum(PREF_ENUM_FPS_LIMIT), FPS_LIMIT_MAX));
    SelectValue(DLG_OPT_ADV_SHADER_LIST, Metric(GR_METRIC_SHADER_LEVEL));
    SelectValue(DLG_OPT_ADV_SHADOWS_LIST, AvPrefGet(AV_SHADOWS));
    SelectValue(DLG_OPT_ADV_TERRAIN_LIST, MapGetPref(MAP_TERRAIN_QUALITY));
    SelectValue(DLG_OPT_ADV_REFLECTIONS_LIST, MapGetPref(MAP_REFLECTIONS));
    SelectValue(DLG_OPT_ADV_TEXTURE_LIST, Metric(GR_METRIC_TEXTURE_REDUCE));
    Check(DLG_OPT_ADV_CHECK_FILTERING, Metric(GR_METRIC_ANISOTROPY) != 0);
    Check(DLG_OPT_ADV_CHECK_POSTPROCESS, m_gate && PostProcIsEnabled());
    Check(DLG_OPT_ADV_CHECK_PLAYER_RESOLUTION, PrefGetFlag(PREF_FLAG_PLAYER_RESOLUTION) != 0);
    // Gamma is read from the fullscreen mode, while Apply writes it to both modes. Without a
    // device the metric is 0, which puts the slider at 166.
    CtlSliderSetValue(Child(DLG_OPT_ADV_GAMMA_SLIDER),
                      DlgOptAdvSliderFromGamma(
                          ModeMetric(GR_MODE_FULLSCREEN, GR_METRIC_GAMMA)));
    Check(DLG_OPT_ADV_CHECK_VSYNC, Metric(GR_METRIC_VSYNC) != 0);
    Check(DLG_OPT_ADV_CHECK_NO_LOD, PrefGetFlag(PREF_FLAG_NO_LOD) != 0);
  }

  void Notified(const FrameNotifyRecord& n) {
    // The layout depends on the measured label widths, so a new size calls for a new layout.
    // Killing the timer before setting it lets a burst of notifications end in one Relayout, after
    // the current message instead of inside it.
    if (n.code == FRAME_NOTIFY_SIZE && n.childCode >= 0 && n.childCode < FIRST_UNWATCHED_CODE) {
      FrameKillTimer(m_frameId, RELAYOUT_TIMER);
      FrameSetTimer(m_frameId, RELAYOUT_TIMER, 0);
    }
    // Child code and notification code must both fit: a list reacts to a selection, a check box to
    // either toggle, and other notifications fall through without an Apply.
    const bool selected = n.code == CTL_DROPLIST_NOTIFY_SELECTED;
    const bool toggled = n.code == CTL_BTN_NOTIFY_CHECKED || n.code == CTL_BTN_NOTIFY_UNCHECKED;
    switch (n.childCode) {
      case DLG_OPT_ADV_TERRAIN_LIST:
      case DLG_OPT_ADV_REFLECTIONS_LIST:
      case DLG_OPT_ADV_SHADOWS_LIST:
      case DLG_OPT_ADV_FPS_LIST:
        if (selected) Apply();
        break;
      case DLG_OPT_ADV_CHECK_FILTERING:
      case DLG_OPT_ADV_CHECK_POSTPROCESS:
      case DLG_OPT_ADV_CHECK_PLAYER_RESOLUTION:
      case DLG_OPT_ADV_CHECK_NO_LOD:
        if (toggled) Apply();
        break;
      case DLG_OPT_ADV_TEXTURE_LIST:
        if (selected) Apply(DIRTY_TEXTURE);
        break;
      case DLG_OPT_ADV_SHADER_LIST:
        if (selected) Apply(DIRTY_SHADER);
        break;
      case DLG_OPT_ADV_GAMMA_SLIDER:
        if (n.code == CTL_SLIDER_NOTIFY_CHANGED) Apply(DIRTY_GAMMA);
        break;
      case DLG_OPT_ADV_CHECK_VSYNC:
        if (toggled) Apply(DIRTY_VSYNC);
        break;
      case DLG_OPT_ADV_AUTODETECT:
        if (n.code == CTL_BTN_NOTIFY_CLICKED) AutoDetect();
        break;
      default:
        break;
    }
  }

  // The device's recommended settings in the controls, all applied.
  void AutoDetect() {
    // Zeroed first, so a field the call doesn't fill reads as 0.
    PrefHardwareDefaults d{};
    PrefGetHardwareDefaults(true, &d);
    SelectValue(DLG_OPT_ADV_SHADOWS_LIST, d.shadowQuality);
    SelectValue(DLG_OPT_ADV_TERRAIN_LIST, d.terrainQuality);
    SelectValue(DLG_OPT_ADV_REFLECTIONS_LIST, d.reflections);
    SelectValue(DLG_OPT_ADV_TEXTURE_LIST, d.textureLod);
    Check(DLG_OPT_ADV_CHECK_FILTERING, d.highQualityExtra != 0);
    Check(DLG_OPT_ADV_CHECK_POSTPROCESS, d.postProcess != 0);
    // From here on the values are fixed and don't come from the hardware defaults.
    Check(DLG_OPT_ADV_CHECK_VSYNC, true);
    Check(DLG_OPT_ADV_CHECK_PLAYER_RESOLUTION, false);
    Check(DLG_OPT_ADV_CHECK_NO_LOD, false);
    CtlSliderSetValue(Child(DLG_OPT_ADV_GAMMA_SLIDER), GAMMA_ONE);
    // Without the bits, texture, vertical sync and gamma would change in the controls but not in
    // the settings. The shader and frame-rate lists were not touched above, so their current rows
    // are written again.
    Apply(DIRTY_ALL);
  }

  // Writes the controls' choices to the running systems and to the preferences. Settings without a
  // dirty bit are written on each call; shader, texture, vertical sync and gamma need theirs.
  // Ticking the filtering box, for example, calls Apply(0), which rewrites shadows and terrain but
  // leaves gamma alone. A list without a selection is skipped, so its setting keeps its value.
  void Apply(uint32_t dirty = 0) {
    m_dirty |= dirty;
    uint32_t value = 0;
    // 1. The frame-rate limit.
    if (Selected(DLG_OPT_ADV_FPS_LIST, &value)) {
      PrefSetEnum(PREF_ENUM_FPS_LIMIT, int32_t(value));
      UiSetFrameRateLimit(0);
    }
    // 2. Shader quality.
    if ((m_dirty & DIRTY_SHADER) && Selected(DLG_OPT_ADV_SHADER_LIST, &value)) {
      SetBothModes(GR_METRIC_SHADER_LEVEL, value);
      PrefSetEnum(PREF_ENUM_SHADER, int32_t(value));
    }
    // 3. Shadows, terrain, reflections and level of detail.
    if (Selected(DLG_OPT_ADV_SHADOWS_LIST, &value)) {
      AvPrefSet(AV_SHADOWS, value);
      PrefSetEnum(PREF_ENUM_SHADOWS, int32_t(value));
    }
    // The map values set in this step must be in place before MapApplyTerrainPrefs in step 7.
    if (Selected(DLG_OPT_ADV_TERRAIN_LIST, &value)) {
      MapSetPref(MAP_TERRAIN_QUALITY, int32_t(value));
      PrefSetEnum(PREF_ENUM_TERRAIN, int32_t(value));
    }
    if (Selected(DLG_OPT_ADV_REFLECTIONS_LIST, &value)) {
      MapSetPref(MAP_REFLECTIONS, int32_t(value));
      PrefSetEnum(PREF_ENUM_REFLECTIONS, int32_t(value));
    }
    const bool noLod = Checked(DLG_OPT_ADV_CHECK_NO_LOD);
    MapSetPref(MAP_NO_LOD, noLod ? 1 : 0);
    PrefSetFlag(PREF_FLAG_NO_LOD, noLod ? 1 : 0);
    // 4. Reduced textures.
    if ((m_dirty & DIRTY_TEXTURE) && Selected(DLG_OPT_ADV_TEXTURE_LIST, &value)) {
      SetBothModes(GR_METRIC_TEXTURE_REDUCE, value);
      PrefSetValue(PREF_VALUE_TEXTURE_LOD, value);
    }
    // 5. Texture filtering.
    const uint32_t filtering = Checked(DLG_OPT_ADV_CHECK_FILTERING) ? 1 : 0;
    SetBothModes(GR_METRIC_ANISOTROPY, filtering);
    PrefSetValue(PREF_VALUE_TEX_FILTER, filtering);
    // 6. Post-processing, where the device runs it.
    if (m_gate) {
      // The switch itself and the stored flag follow the same check, so the next start and the
      // current session agree.
      const bool on = Checked(DLG_OPT_ADV_CHECK_POSTPROCESS);
      if (on)
        PostProcEnable();
      else
        PostProcDisable();
      PrefSetFlag(PREF_FLAG_POSTPROCESS, on ? 1 : 0);
    }
    // 7. The map takes its new settings.
    MapApplyTerrainPrefs();
    // 8. Vertical sync.
    if (m_dirty & DIRTY_VSYNC) {
      const uint32_t vsync = Checked(DLG_OPT_ADV_CHECK_VSYNC) ? 1 : 0;
      SetModeMetric(GR_MODE_FULLSCREEN, GR_METRIC_VSYNC, vsync);
      SetModeMetric(GR_MODE_WINDOWED, GR_METRIC_VSYNC, vsync);
      PrefSetFlag(PREF_FLAG_VSYNC, vsync);
    }
    // 9. Gamma.
    if (m_dirty & DIRTY_GAMMA) {
      // The slider is coarser than the stored number: 65536 shows as 166, and 166 converts to
      // 65404. The dirty bit keeps an unrelated change from rewriting a gamma the user didn't
      // move.
      const uint32_t gamma =
          DlgOptAdvGammaFromSlider(CtlSliderGetValue(Child(DLG_OPT_ADV_GAMMA_SLIDER)));
      SetBothModes(GR_METRIC_GAMMA, gamma);
      PrefSetValue(PREF_VALUE_GAMMA, gamma);
    }
    // 10. The player's resolution.
    PrefSetFlag(PREF_FLAG_PLAYER_RESOLUTION, Checked(DLG_OPT_ADV_CHECK_PLAYER_RESOLUTION) ? 1 : 0);
    // 11. The page reads the device again.
    m_dirty = 0;
    // The bits are cleared first, so an Apply set off by the parent's handler starts with none
    // left over.
    FrameNotifyParent(m_frameId, DLG_OPT_ADV_NOTIFY_APPLIED, 0, 0);
  }

  // Clears the layout before building, since Build appends and would otherwise add the rows a
  // second time. The timer is killed first, so this request doesn't fire again.
  void Relayout() {
    FrameKillTimer(m_frameId, RELAYOUT_TIMER);
    m_layout.Clear();
    Build(m_layout);
    FrameUpdateLayout(m_frameId);
    FrameUpdateSize(m_frameId);
  }

  // Lays out a column: the header, seven rows of label and input, then the checks, the button and
  // the optional interface line. OnLayout and Relayout share it, so both give the same result.
  // Each BeginRow or BeginColumn needs its End.
  void Build(Ui::CLayout& layout) const {
    using L = Ui::CLayout;
    float labelWidth = 0;
    for (int32_t code = 1; code <= 7; ++code)
      if (const FrameId label = Child(code))
        labelWidth = std::max(labelWidth, FrameCalcSize(label, {0, 0}).x);
    // One width for the seven labels lines up the inputs. A widest label of 180 gives 205; one of
    // 290 would give 315 and is cut to 300.
    labelWidth = std::min(labelWidth + LABEL_GAP, LABEL_MAX);
    layout.BeginColumn(L::PLACE_FILL, L::PLACE_NEAR, true);
    layout.AddFrame(DLG_OPT_ADV_HEADER, L::PLACE_NEAR, L::PLACE_NEAR, true);
    for (int32_t code = 1; code <= 7; ++code) {
      layout.BeginRow(L::PLACE_FILL, L::PLACE_NEAR, true);
      layout.AddFrame(code, L::PLACE_NEAR, L::PLACE_FILL, true)->SetDims({labelWidth, 0}, 2);
      // Label 1 stands beside list 15, and so on up to label 7 beside slider 21.
      layout.AddFrame(code + 14, L::PLACE_FILL, L::PLACE_NEAR, true);
      layout.End();
    }
    // The display order, which differs from the code order: vertical sync, post-processing,
    // filtering, level of detail, player resolution, then the auto-detect button.
    for (int32_t code : {10, 9, 8, 12, 11, 14})
      layout.AddFrame(code, L::PLACE_NEAR, L::PLACE_NEAR, true);
    if (Child(DLG_OPT_ADV_INTERFACE))
      layout.AddFrame(DLG_OPT_ADV_INTERFACE, L::PLACE_FILL, L::PLACE_NEAR, true);
    layout.End();
  }

  // 1 when a device exists and supports post-processing, else 0; refreshed by each Read.
  uint32_t m_gate = 0;
  // DIRTY_ bits gathered by Apply and cleared at its end.
  uint32_t m_dirty = 0;
};

}  // namespace

// Maps 0 to 1000 evenly onto gamma 0.5 to 3.5, in fixed point with 65536 as 1.0. Slider 500 gives
// 500 / 1000 * 3 + 0.5 = 2.0, stored as 131072. Values outside the range are clamped first.
uint32_t DlgOptAdvGammaFromSlider(int32_t slider) {
  const double s = std::clamp(slider, 0, 1000);
  return uint32_t(std::floor((s / 1000.0 * 3.0 + 0.5) * 65536.0));
}

int32_t DlgOptAdvSliderFromGamma(uint32_t gamma) {
  // 0 stands for no reading, as ModeMetric gives without a device. The formula would put it at the
  // slider's low end instead of at gamma 1.0.
  if (gamma == 0) return GAMMA_ONE;
  // Stored gammas below 0.5 or above 3.5 show at the slider's ends.
  const double s = std::floor((double(gamma) / 65536.0 - 0.5) / 3.0 * 1000.0);
  // Clamping comes after the formula, so gamma 16384 (0.25) works out at -84 and shows as 0.
  return int32_t(std::clamp(s, 0.0, 1000.0));
}

// Hands the frame's messages to an AdvancedPanel through the CtlInstance template.
uintptr_t DlgOptAdvProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return CtlInstanceProc<AdvancedPanel>(hdr, param, reply);
}
