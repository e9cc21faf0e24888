// The Graphics page of the Options window.
#include "krz/ui/dialog/dlgoptgr.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "base/rtl/assert.h"
#include "base/rtl/str.h"
#include "engine/controls/ctldroplist.h"
#include "engine/controls/ctlinstance.h"
#include "engine/controls/ctlscroll.h"
#include "engine/dialog/dlgmsg.h"
#include "engine/event/event.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frscale.h"
#include "engine/gr/grdevice.h"
#include "engine/map/mapupdate.h"
#include "engine/services/postproc/postprocmanager.h"
#include "engine/text/text.h"
#include "krz/agentview/avapi.h"
#include "krz/alert/alert.h"
#include "krz/const/consttxtemb.h"
#include "krz/pref/prapi.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/controls/uictldlg.h"
#include "krz/ui/controls/uictllist.h"
#include "krz/ui/controls/uictltextshy.h"
#include "krz/ui/dialog/dlgoptadv.h"
#include "krz/ui/dialog/dlgtimeout.h"
#include "krz/ui/uiapi.h"
#include "krz/ui/uimsgdlg.h"

namespace {

// --- settings

// Map preferences.
constexpr uint32_t MAP_REFLECTIONS = 1;
constexpr uint32_t MAP_TERRAIN_QUALITY = 2;
constexpr uint32_t AV_SHADOWS = 0;
// Preferences.
constexpr unsigned PREF_ENUM_MULTISAMPLE = 1;
constexpr unsigned PREF_ENUM_REFLECTIONS = 2;
constexpr unsigned PREF_ENUM_SHADER = 3;
constexpr unsigned PREF_ENUM_SHADOWS = 4;
constexpr unsigned PREF_ENUM_TERRAIN = 5;
constexpr unsigned PREF_ENUM_UI_SCALE = 6;
constexpr unsigned PREF_VALUE_REFRESH = 13;
constexpr unsigned PREF_VALUE_TEXTURE_LOD = 22;
constexpr unsigned PREF_VALUE_TEX_FILTER = 23;
constexpr unsigned PREF_VALUE_BORDERLESS = 38;
constexpr unsigned PREF_FLAG_POSTPROCESS = 44;
constexpr unsigned PREF_FLAG_WINDOWED = 46;
constexpr unsigned PREF_FLAG_PLAYER_RESOLUTION = 82;

// Settings written through SetBothModes go to each of these, so a later switch between window and
// full screen keeps the same quality.
constexpr uint32_t kBothModes[] = {GR_MODE_WINDOWED, GR_MODE_FULLSCREEN};

// --- the controls

enum class Kind { Text, DropList, Slider, Advanced };

// One child frame. The code is the key that Child() looks up and that comes back as childCode in
// notifications, so it must be unique within the page. A text of 0 makes CreateControls pass 0
// instead of an encoded text.
struct ControlRow {
  int32_t code;
  const wchar* name;
  Kind kind;
  uint32_t text;
  uint32_t styles;
};

constexpr int32_t HEADER_TEXT_STYLE = 8;
constexpr uint32_t HIGH_TEXT_STYLES = 0x8000;  // right-aligned

const ControlRow kControls[] = {
    {10, u"TxtHeader", Kind::Text, 1349, 0},
    {1, u"TxtResolution", Kind::Text, 1350, 0},
    {11, u"DropResolution", Kind::DropList, 0, 0},
    {2, u"TxtRefresh", Kind::Text, 1353, 0},
    {12, u"DropRefresh", Kind::DropList, 0, 0},
    {3, u"TxtMultiSample", Kind::Text, 1364, 0},
    {13, u"DropMultiSample", Kind::DropList, 0, 0},
    {7, u"TxtScale", Kind::Text, 1395, 0},
    {15, u"DropScale", Kind::DropList, 0, 0},
    {4, u"TxtQualityLabel", Kind::Text, 1357, 0},
    {5, u"TxtQualityLow", Kind::Text, 1358, 0},
    {6, u"TxtQualityHigh", Kind::Text, 1359, HIGH_TEXT_STYLES},
    {14, u"SliderQuality", Kind::Slider, 0, 0},
    {0, u"Advanced", Kind::Advanced, 0, 0},
};
// The slider is created with this object's address, so it needs static storage. Its ends must
// match the rows of kQuality, because a slider value is used directly as an index there.
constexpr CtlSliderRange kQualityRange{0, 3};

// Multisample rows {value, capability bit of metric 19, text}.
struct MultiSampleRow {
  // Also an index into m_multiSampleIndex, so it must stay below MULTISAMPLE_VALUES.
  uint32_t value;
  // A bit of 0 means the row is offered whatever the device reports, which keeps the list from
  // being empty.
  uint32_t capsBit;
  uint32_t text;
};
constexpr MultiSampleRow kMultiSample[] = {
    {0, 0, 1360}, {1, 0x400, 1361}, {2, 0x800, 1362}, {3, 0x1000, 1363}, {4, 0x2000, 100268}};
constexpr uint32_t MULTISAMPLE_VALUES = 5;

// Interface scales {text, value}.
struct ScaleRow {
  uint32_t text;
  // Travels through the list as unsigned item data: -1 is stored as 0xFFFFFFFF and turns back into
  // -1 when Notified casts it to int32_t.
  int32_t value;
};
constexpr ScaleRow kScales[] = {{1397, -1}, {1396, 0}, {1398, 1}, {1399, 2}};

// Windowed forms 0..2.
constexpr uint32_t kWindowedText[] = {1351, 78864, 100267};
// Must equal the number of entries in kWindowedText, since a windowed entry's form is the index of
// its text.
constexpr uint32_t WINDOWED_FORMS = 3;

// Display modes kept for full screen, and how many the page reads at most.
constexpr uint32_t MIN_COLOR_BITS = 24;
constexpr uint32_t MIN_WIDTH = 800, MIN_HEIGHT = 600;
// Ends the enumeration loop even if the device keeps reporting modes.
constexpr uint32_t MAX_DISPLAY_MODES = 4096;
// The interface scale list needs a mode at least this large.
constexpr uint32_t SCALE_MIN_WIDTH = 801, SCALE_MIN_HEIGHT = 601;

// Texts.
constexpr uint32_t TEXT_FULLSCREEN_SIZE = 1352;
constexpr uint32_t TEXT_RATE = 1354;
constexpr uint32_t TEXT_RATE_DEFAULT = 1355;
constexpr uint32_t TEXT_ERROR_BODY = 1356;
constexpr uint32_t TEXT_CONFIRM_PROMPT = 1373;
constexpr uint32_t TEXT_CONFIRM_REVERT = 30;
constexpr uint32_t TEXT_CONFIRM_KEEP = 1374;
constexpr uint32_t TEXT_OK = 23;
constexpr unsigned TEXT_EMB_DRIVER_FAILURE = 60;
constexpr unsigned ALERT_KIND_DRIVER = 6;

constexpr uint32_t TIMEOUT_STYLES = 0x20;
constexpr uint32_t ERROR_STYLES = 0x88020;
constexpr int32_t IME_KIND_MULTISAMPLE = 3;
constexpr uint32_t RELAYOUT_TIMER = 0;
// Codes 0 to 7 cover the embedded advanced page (0) and the labels 1 to 7. The header (10) and the
// lists lie outside, so their size changes start no new layout.
constexpr int32_t LAST_SIZE_WATCHED_CODE = 7;
constexpr float COLUMN_WIDTH = 300;

// The quality slider's settings by level 0..3.
struct QualityLevel {
  int32_t terrain, reflections;
  uint32_t shader, filtering, shadows, reduced;
  bool postProcess;
  uint32_t playerResolution;
};
// Levels 2 and 3 share terrain 3, shader 3 and post-processing. They differ in reflections,
// filtering, shadows and the player resolution flag, which is why QualityFromSettings looks at
// reflections and shadows to recognise level 3.
constexpr QualityLevel kQuality[] = {
    {1, 0, 1, 0, 1, 1, false, 0},
    {2, 1, 2, 0, 2, 0, false, 0},
    {3, 2, 3, 0, 3, 0, true, 0},
    {3, 3, 3, 1, 4, 0, true, 1},
};

const DlgOptGrFatalCalls kRealFatal{AlertShow, EventQuit};
// Apply and Notified reach the alert and the quit through this pointer, so a test can watch the
// fatal path without ending the program.
const DlgOptGrFatalCalls* s_fatal = &kRealFatal;

// The UI's current device; without one (the UI before its device exists)
// every metric reads 0 and nothing is written.
uint32_t Metric(uint32_t metric) {
  return GrDeviceExists() ? GrDeviceGetMetric(nullptr, metric) : 0;
}
uint32_t ModeMetric(uint32_t mode, uint32_t metric) {
  return GrDeviceExists() ? GrDeviceGetModeMetric(nullptr, mode, metric) : 0;
}
void SetModeMetric(uint32_t mode, uint32_t metric, uint32_t value) {
  if (GrDeviceExists()) GrDeviceSetModeMetric(nullptr, mode, metric, value);
}
// With no device this yields GR_MODES, which stands for neither mode, so Synchronise matches no
// entry and falls back to the first one.
uint32_t DeviceMode() { return GrDeviceExists() ? GrDeviceGetMode(nullptr) : GR_MODES; }
void SetBothModes(uint32_t metric, uint32_t value) {
  for (uint32_t mode : kBothModes) SetModeMetric(mode, metric, value);
}

// The list's selection as an index, or -1.
int32_t Selection(FrameId list) { return CtlDropListGetSelection(list); }

// The lists hold the player's choice, the device holds the settings being tried, and the accepted
// pair of indices holds the last state worth returning to. A selection goes from Notified to
// Apply, which pushes the lists to the device and then accepts, asks the player or reverts. The
// quality slider takes a separate path through ApplyQuality, with no validation or confirmation.
class GraphicsPage : public CtlInstance {
 public:
  // The order matters. The children must exist before they are filled, and Synchronise reads both
  // m_multiSampleIndex and m_entries, which the fill steps build.
  void OnCreate(const FrameMsgHeader* hdr, uintptr_t createParam) {
    (void)createParam;
    // 1. The controls and the global messages.
    CreateControls(hdr->frameId);
    FrameRegisterMessage(m_frameId, FRAME_MSG_LANGUAGE);
    FrameRegisterMessage(m_frameId, FRAME_MSG_IME_KIND);
    FrameRegisterMessage(m_frameId, FRAME_MSG_SCREEN_SIZE);
    // 2. Multisampling; 3. the interface scale; 4. the resolutions.
    FillMultiSample();
    FillScale();
    FillResolutions();
    // 5. The device's state is the accepted one.
    Synchronise();
    // Records the selections Synchronise has just made, so a first failed change already has
    // something to return to.
    Accept();
  }

  void OnLayout(Ui::CLayout& layout) override { Build(layout); }

  bool OnMessage(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
    (void)reply;
    (void)result;
    switch (hdr->msgId) {
      case FRAME_MSG_NOTIFY:
        Notified(*static_cast<const FrameNotifyRecord*>(param));
        break;
      case FRAME_MSG_TIMER:
        if (static_cast<const FrameMsgTimer*>(param)->code == RELAYOUT_TIMER) Relayout();
        break;
      case FRAME_MSG_LANGUAGE:
        Relayout();
        break;
      // The scale list depends on the back buffer size, both for being enabled and for what
      // "automatic" resolves to.
      case FRAME_MSG_SCREEN_SIZE:
        SyncScale(false);
        break;
      case FRAME_MSG_IME_KIND:
        if (static_cast<const FrameMsgImeKind*>(param)->kind == IME_KIND_MULTISAMPLE)
          SyncMultiSample();
        break;
      case FRAME_MSG_REMEASURED:
        Synchronise();
        // While the confirmation dialog is open the device runs settings on trial. Accepting them
        // here would make Revert return to the very settings the player may refuse.
        if (!Child(DLG_OPT_GR_TIMEOUT_DIALOG)) Accept();
        break;
      default:
        break;
    }
    return false;  // every message passes on
  }

 private:
  FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

  void CreateControls(FrameId id) {
    for (const ControlRow& row : kControls) {
      // Text id 0 means no text and must not be handed to TextEncode.
      const uintptr_t text = row.text ? uintptr_t(TextEncode(row.text)) : 0;
      switch (row.kind) {
        case Kind::Text: {
          const FrameId frame = FrameCreate(id, row.styles, row.code, UiCtlTextProc, text, row.name);
          if (row.code == DLG_OPT_GR_HEADER) FrameSetTextStyle(frame, HEADER_TEXT_STYLE);
          break;
        }
        case Kind::DropList:
          FrameCreate(id, row.styles, row.code, UiCtlDropListProc, 0, row.name);
          break;
        case Kind::Slider:
          FrameCreate(id, row.styles, row.code, UiCtlSliderProc, uintptr_t(&kQualityRange),
                      row.name);
          break;
        case Kind::Advanced:
          FrameCreate(id, row.styles, row.code, DlgOptAdvProc, 0, row.name);
          break;
      }
    }
  }

  // Rows the device cannot do are left out, so list positions and sample values drift apart and
  // m_multiSampleIndex maps one to the other. With capabilities 0x1400 the rows 0, 1 and 3 are
  // added, value 3 sits at position 2, and the map reads {0, 1, 0, 2, 0}.
  void FillMultiSample() {
    const FrameId list = Child(DLG_OPT_GR_MULTISAMPLE_LIST);
    const uint32_t caps = Metric(GR_METRIC_CAPS);
    // Values that get no row keep 0 and therefore select the first row.
    std::fill(std::begin(m_multiSampleIndex), std::end(m_multiSampleIndex), 0);
    uint32_t index = 0;
    for (const MultiSampleRow& row : kMultiSample) {
      if (row.capsBit && !(caps & row.capsBit)) continue;
      CtlDropListAddItem(list, TextEncode(row.text), row.value);
      m_multiSampleIndex[row.value] = index++;
    }
  }

  void FillScale() {
    const FrameId list = Child(DLG_OPT_GR_SCALE_LIST);
    for (const ScaleRow& row : kScales)
      CtlDropListAddItem(list, TextEncode(row.text), uint32_t(row.value));
    // The creating flag makes the list show the real scale at first even when it ends up disabled.
    SyncScale(true);
  }

  // The scale shown: the stored choice when it is the one in force (so
  // "automatic" shows as such), else the frame system's step.
  static int32_t ShownScale(uint32_t width, uint32_t height) {
    // If -1 is stored and the chooser turns it into 1 for this screen size, a step of 1 shows the
    // -1 row. If the step in force is 2 instead, the stored choice does not explain it and row 2
    // is shown.
    const int32_t step = FrameGetUiSizeStep();
    const int32_t stored = PrefGetEnum(PREF_ENUM_UI_SCALE);
    return UiChooseUiSizeStep(stored, width, height) == step ? stored : step;
  }

  void SyncScale(bool creating) {
    const FrameId list = Child(DLG_OPT_GR_SCALE_LIST);
    const uint32_t width = Metric(GR_METRIC_BACKBUFFER_CX);
    const uint32_t height = Metric(GR_METRIC_BACKBUFFER_CY);
    const bool usable =
        width >= SCALE_MIN_WIDTH && height >= SCALE_MIN_HEIGHT && !FrameIsUiSizeAuto();
    FrameEnable(list, usable ? 1 : 0);
    // A later update of a disabled list falls back to its first row, the one with value -1. The
    // stored preference is left alone, so the player's choice returns once the list is usable
    // again.
    if (!usable && !creating) {
      CtlDropListSelect(list, 0);
      return;
    }
    const int32_t shown = ShownScale(width, height);
    // When no row has the shown value the selection stays as it was.
    for (uint32_t i = 0; i < std::size(kScales); ++i)
      if (kScales[i].value == shown) CtlDropListSelect(list, int32_t(i));
  }

  // Items are added in the order of m_entries, so list position, item data and entry index are the
  // same number. The other methods use a selection directly as an index into m_entries.
  void FillResolutions() {
    DlgOptGrBuildResolutions(&m_entries, &m_rates);
    const FrameId list = Child(DLG_OPT_GR_RESOLUTION_LIST);
    for (uint32_t i = 0; i < m_entries.Count(); ++i) {
      const DlgOptGrResolution& e = m_entries[i];
      const wchar* text;
      if (e.mode == GR_MODE_WINDOWED) {
        text = TextEncode(kWindowedText[e.form]);
      } else {
        // Two 32-bit numbers of up to ten digits, the three characters between them and the
        // terminator need 24 characters, so 32 is enough.
        char narrow[32];
        std::snprintf(narrow, sizeof(narrow), "%u x %u", e.width, e.height);
        wchar literal[32] = {};
        // Digits, spaces and the x are plain ASCII, so each character widens by simple assignment.
        // The bound leaves the last element untouched, and the zeroed array supplies the
        // terminator.
        for (unsigned c = 0; narrow[c] && c + 1 < std::size(literal); ++c) literal[c] = narrow[c];
        text = TextEncodeParams(TEXT_FULLSCREEN_SIZE, TEXT_PARAM_LITERAL_1, literal, 0);
      }
      CtlDropListAddItem(list, text, i);
    }
  }

  // Rebuilds the rate list from the entry's slice of m_rates. It must run whenever the resolution
  // changes, because a rate index means something only within its own entry. A windowed entry has
  // the single rate 0, shown as the default text.
  void FillRefresh(uint32_t entryIndex) {
    const FrameId list = Child(DLG_OPT_GR_REFRESH_LIST);
    CtlDropListClear(list);
    const DlgOptGrResolution& e = m_entries[entryIndex];
    ASSERTMSG(e.rateCount, "res.refreshCount");
    for (uint32_t i = 0; i < e.rateCount; ++i) {
      const uint32_t rate = m_rates[e.firstRate + i];
      CtlDropListAddItem(list,
                         rate ? TextEncodeParams(TEXT_RATE, TEXT_PARAM_NUMBER_1, rate, 0)
                              : TextEncode(TEXT_RATE_DEFAULT),
                         rate);
    }
    // Position 0 is the default rate, because each slice starts with 0.
    CtlDropListSelect(list, 0);
    FrameEnable(list, e.mode == GR_MODE_FULLSCREEN ? 1 : 0);
  }

  // Every list and the slider from the device and the detailed settings.
  void Synchronise() {
    // Reads back what the device really runs instead of trusting the lists, so it also corrects
    // them after changes made elsewhere, such as on the advanced page.
    const uint32_t mode = DeviceMode();
    const uint32_t width = Metric(GR_METRIC_BACKBUFFER_CX);
    const uint32_t height = Metric(GR_METRIC_BACKBUFFER_CY);
    const uint32_t form = Metric(GR_METRIC_BORDERLESS);
    // If nothing matches, for instance a full-screen size that was filtered out, entry 0 is shown,
    // which is windowed form 0.
    uint32_t chosen = 0;
    for (uint32_t i = 0; i < m_entries.Count(); ++i) {
      const DlgOptGrResolution& e = m_entries[i];
      if (e.mode != mode) continue;
      // Full-screen entries differ by size and windowed ones by form; a windowed entry carries no
      // size to compare.
      const bool same = mode == GR_MODE_FULLSCREEN ? e.width == width && e.height == height
                                                   : e.form == form;
      if (same) {
        chosen = i;
        break;
      }
    }
    CtlDropListSelect(Child(DLG_OPT_GR_RESOLUTION_LIST), int32_t(chosen));
    // Must come before the rate is selected below, since it clears the list and puts the selection
    // on the default. A device rate that the entry does not offer leaves that default in place.
    FillRefresh(chosen);
    const FrameId refresh = Child(DLG_OPT_GR_REFRESH_LIST);
    const uint32_t rate = Metric(GR_METRIC_REFRESH_RATE);
    const DlgOptGrResolution& e = m_entries[chosen];
    for (uint32_t i = 0; i < e.rateCount; ++i)
      if (m_rates[e.firstRate + i] == rate) CtlDropListSelect(refresh, int32_t(i));
    SyncMultiSample();
    CtlSliderSetValue(Child(DLG_OPT_GR_QUALITY_SLIDER), QualityFromSettings());
  }

  void SyncMultiSample() {
    const FrameId list = Child(DLG_OPT_GR_MULTISAMPLE_LIST);
    // A stored value beyond the rows selects the first row.
    const uint32_t value = Metric(GR_METRIC_MULTISAMPLE);
    CtlDropListSelect(list,
                      int32_t(value < MULTISAMPLE_VALUES ? m_multiSampleIndex[value] : 0));
    // In full screen with a nonzero dialog mode multisampling cannot be changed here. ApplyLists
    // tests the same metric before writing the full-screen value.
    const bool locked = DeviceMode() == GR_MODE_FULLSCREEN &&
                        ModeMetric(GR_MODE_FULLSCREEN, GR_METRIC_DIALOG_MODE) != 0;
    FrameEnable(list, locked ? 0 : 1);
  }

  // The slider level the detailed settings come closest to. The stored
  // terrain quality may be 0..4; the slider knows 1..3 of them.
  static int32_t QualityFromSettings() {
    // Clamping turns a stored 0 into 1 and a 4 into 3, so the level starts between 0 and 2.
    const int32_t terrain = std::clamp(MapGetPref(MAP_TERRAIN_QUALITY), 1, 3);
    int32_t level = terrain - 1;
    // Only levels 2 and 3 switch post-processing on, so terrain 1 or 2 with post-processing
    // enabled reads as level 2.
    if (level < 2 && PostProcIsEnabled()) level = 2;
    // Reflections 3 together with shadows 4 occur only in the top row of kQuality, and they decide
    // for level 3 whatever the terrain says.
    if (MapGetPref(MAP_REFLECTIONS) == 3 && AvPrefGet(AV_SHADOWS) == 4) level = 3;
    return level;
  }

  void Accept() {
    // Indices are enough because m_entries and the resolution list are filled once, in OnCreate,
    // and never reordered.
    m_acceptedResolution = Selection(Child(DLG_OPT_GR_RESOLUTION_LIST));
    m_acceptedRate = Selection(Child(DLG_OPT_GR_REFRESH_LIST));
  }

  // The accepted lists again, applied; false when the device cannot run them.
  bool Revert() {
    const FrameId resolution = Child(DLG_OPT_GR_RESOLUTION_LIST);
    CtlDropListSelect(resolution, m_acceptedResolution);
    const int32_t entry = Selection(resolution);
    // The accepted rate index belongs to the accepted entry, so that entry's rates must be back in
    // the list before the index is selected.
    if (entry >= 0) FillRefresh(uint32_t(entry));
    CtlDropListSelect(Child(DLG_OPT_GR_REFRESH_LIST), m_acceptedRate);
    // No accepted multisampling is remembered. Reverting goes to the first row, value 0, which is
    // present on every device.
    CtlDropListSelect(Child(DLG_OPT_GR_MULTISAMPLE_LIST), 0);
    // Discarded on purpose: going back to accepted settings must not open another confirmation.
    bool confirm = false;
    return ApplyLists(&confirm);
  }

  // Steps 1..5 of applying the three lists: the device's pending settings
  // and their validation. *confirm tells whether the change needs the
  // player's confirmation.
  bool ApplyLists(bool* confirm) {
    const int32_t entryIndex = Selection(Child(DLG_OPT_GR_RESOLUTION_LIST));
    ASSERTMSG(entryIndex >= 0 && uint32_t(entryIndex) < m_entries.Count(), "resIndex");
    const DlgOptGrResolution e = m_entries[uint32_t(entryIndex)];
    const FrameId multiSample = Child(DLG_OPT_GR_MULTISAMPLE_LIST);
    const int32_t msIndex = Selection(multiSample);
    ASSERTMSG(msIndex != -1, "multiSampleIndex != CTL_DROPLIST_INDEX_NULL");
    // The item data is the sample value, which may differ from the position. If the device offers
    // only the bit 0x1000, position 1 carries value 3.
    const uint32_t samples = CtlDropListGetItemData(multiSample, uint32_t(msIndex));
    if (!GrDeviceExists()) return true;  // nothing to set
    // The device's state first: a read sends what is pending, so every read
    // comes before the first write and the validation below is the one flush
    // of the new settings.
    uint32_t form = ModeMetric(GR_MODE_WINDOWED, GR_METRIC_BORDERLESS);
    // A form outside the known range counts as 0, so selecting form 0 then writes nothing.
    if (form >= WINDOWED_FORMS) form = 0;
    const uint32_t fsWidth = ModeMetric(GR_MODE_FULLSCREEN, GR_METRIC_BACKBUFFER_CX);
    const uint32_t fsHeight = ModeMetric(GR_MODE_FULLSCREEN, GR_METRIC_BACKBUFFER_CY);
    const uint32_t fsRate = ModeMetric(GR_MODE_FULLSCREEN, GR_METRIC_REFRESH_RATE);
    const bool fsLocked = ModeMetric(GR_MODE_FULLSCREEN, GR_METRIC_DIALOG_MODE) != 0;
    const uint32_t currentSamples = Metric(GR_METRIC_MULTISAMPLE);
    const uint32_t mode = DeviceMode();
    // 1. A windowed form.
    if (e.mode == GR_MODE_WINDOWED) {
      // Only differences are written, so applying the same lists twice changes no windowed form.
      if (form != e.form) {
        SetModeMetric(GR_MODE_WINDOWED, GR_METRIC_BORDERLESS, e.form);
        PrefSetValue(PREF_VALUE_BORDERLESS, e.form);
      }
    } else {
      // 2. A full-screen size and rate.
      if (fsWidth != e.width || fsHeight != e.height) {
        SetModeMetric(GR_MODE_FULLSCREEN, GR_METRIC_BACKBUFFER_CX, e.width);
        SetModeMetric(GR_MODE_FULLSCREEN, GR_METRIC_BACKBUFFER_CY, e.height);
        *confirm = true;
      }
      // Relies on the refresh list having been filled for this same entry, otherwise the index
      // would point into another size's rates.
      const int32_t rateIndex = Selection(Child(DLG_OPT_GR_REFRESH_LIST));
      ASSERTMSG(rateIndex != -1 && uint32_t(rateIndex) < e.rateCount,
                "refreshIndex != CTL_DROPLIST_INDEX_NULL");
      const uint32_t rate = m_rates[e.firstRate + uint32_t(rateIndex)];
      if (fsRate != rate) {
        SetModeMetric(GR_MODE_FULLSCREEN, GR_METRIC_REFRESH_RATE, rate);
        PrefSetValue(PREF_VALUE_REFRESH, rate);
        *confirm = true;
      }
    }
    // 3. The mode.
    if (mode != e.mode) {
      // Entering full screen asks for confirmation even when its size and rate are unchanged.
      // Going to a window does not, as a window cannot leave the player with an unreadable screen.
      GrDeviceSetMode(nullptr, e.mode);
      if (e.mode == GR_MODE_WINDOWED)
        PrefSetFlag(PREF_FLAG_WINDOWED, 1);
      else
        *confirm = true;
    }
    // 4. Multisampling.
    if (currentSamples != samples) {
      // Both modes get the value so it survives a later mode switch, except a locked full-screen
      // mode, which keeps its own.
      SetModeMetric(GR_MODE_WINDOWED, GR_METRIC_MULTISAMPLE, samples);
      if (!fsLocked) SetModeMetric(GR_MODE_FULLSCREEN, GR_METRIC_MULTISAMPLE, samples);
    }
    PrefSetEnum(PREF_ENUM_MULTISAMPLE, int32_t(samples));
    // 5. The pending settings go to the device.
    return GrDeviceValidate(nullptr);
  }

  // A changed multisampling value alone sets no confirm flag and is accepted at once. A
  // full-screen rate going from 60 to 75 opens the dialog, and the accepted indices stay on 60
  // until the player agrees. If validation fails, the accepted settings are applied again before
  // the error is shown.
  void Apply() {
    bool confirm = false;
    if (!ApplyLists(&confirm)) {
      // Failure here means that even the settings to fall back on were refused, so there is
      // nothing left to show the page with and the program quits.
      if (!Revert()) {
        s_fatal->alertShow(ConstTxtEmbGet(TEXT_EMB_DRIVER_FAILURE), ALERT_KIND_DRIVER);
        s_fatal->eventQuit();
        return;
      }
      ShowError();
    } else if (confirm) {
      AskToKeep();
    } else {
      Accept();
    }
  }

  void ShowError() {
    // Errors can follow one another, and Child() finds a dialog by its code, so the previous one
    // goes before a new one takes that code.
    if (const FrameId old = Child(DLG_OPT_GR_ERROR_DIALOG)) FrameDestroy(old);
    const FrameId dialog = FrameCreate(m_frameId, ERROR_STYLES, DLG_OPT_GR_ERROR_DIALOG,
                                       UiMsgDlgBodyProc, uintptr_t(TextEncode(TEXT_ERROR_BODY)),
                                       nullptr);
    FrameAddClass(dialog, UiCtlDlgProc, 0);
    FrameSendMessage(dialog, DLG_MSG_MSG_SET_BTN5_TEXT, const_cast<wchar*>(TextEncode(TEXT_OK)),
                     nullptr);
  }

  // Accept is deliberately not called here. The accepted indices still name the old settings while
  // the new ones run, and the dialog's answer in Notified chooses between them.
  void AskToKeep() {
    // The dialog is modal: a second one can only come from a program path.
    if (const FrameId old = Child(DLG_OPT_GR_TIMEOUT_DIALOG)) FrameDestroy(old);
    const FrameId dialog =
        FrameCreate(m_frameId, TIMEOUT_STYLES, DLG_OPT_GR_TIMEOUT_DIALOG, DlgTimeoutProc,
                    uintptr_t(TextEncode(TEXT_CONFIRM_PROMPT)), nullptr);
    FrameAddClass(dialog, UiCtlDlgProc, 0);
    FrameSendMessage(dialog, DLG_MSG_MSG_SET_BTN4_TEXT,
                     const_cast<wchar*>(TextEncode(TEXT_CONFIRM_REVERT)), nullptr);
    FrameSendMessage(dialog, DLG_MSG_MSG_SET_BTN6_TEXT,
                     const_cast<wchar*>(TextEncode(TEXT_CONFIRM_KEEP)), nullptr);
    // The timer is set on the dialog and not on the page, so it does not meet the page's own
    // RELAYOUT_TIMER.
    FrameSetTimer(dialog, DLG_OPT_GR_CONFIRM_SECONDS, 0);
  }

  void Notified(const FrameNotifyRecord& n) {
    if (n.code == FRAME_NOTIFY_SIZE && n.childCode >= 0 && n.childCode <= LAST_SIZE_WATCHED_CODE) {
      // Killing a pending timer before setting it merges several size changes into one Relayout.
      // The work waits for the timer message rather than running inside the child's notification.
      FrameKillTimer(m_frameId, RELAYOUT_TIMER);
      FrameSetTimer(m_frameId, RELAYOUT_TIMER, 0);
    }
    switch (n.childCode) {
      case DLG_OPT_GR_RESOLUTION_LIST: {
        if (n.code != CTL_DROPLIST_NOTIFY_SELECTED) return;
        const int32_t entry = Selection(n.childId);
        if (entry < 0) return;
        // Must precede Apply, which reads the refresh list. Choosing another resolution therefore
        // starts from the default rate, not from the rate selected before.
        FillRefresh(uint32_t(entry));
        Apply();
        return;
      }
      case DLG_OPT_GR_REFRESH_LIST:
      case DLG_OPT_GR_MULTISAMPLE_LIST:
        if (n.code == CTL_DROPLIST_NOTIFY_SELECTED) Apply();
        return;
      case DLG_OPT_GR_SCALE_LIST: {
        if (n.code != CTL_DROPLIST_NOTIFY_SELECTED) return;
        const int32_t index = Selection(n.childId);
        if (index < 0) return;
        const auto value = int32_t(CtlDropListGetItemData(n.childId, uint32_t(index)));
        // The step in force is computed from the choice, while the preference below keeps the
        // choice itself. That lets -1 stay automatic and resolve differently at another screen
        // size.
        FrameSetUiSize(UiChooseUiSizeStep(value, Metric(GR_METRIC_BACKBUFFER_CX),
                                          Metric(GR_METRIC_BACKBUFFER_CY)));
        PrefSetEnum(PREF_ENUM_UI_SCALE, value);
        // The frame system tells others only when the screen size changed.
        SyncScale(false);
        return;
      }
      case DLG_OPT_GR_QUALITY_SLIDER:
        if (n.code == CTL_SLIDER_NOTIFY_CHANGED) ApplyQuality(int32_t(intptr_t(n.value1)));
        return;
      case DLG_OPT_GR_ADVANCED:
        // The advanced page has changed the detailed settings, so the lists and the slider are
        // read again. ApplyQuality tells it the other way round with DLG_OPT_ADV_MSG_READ.
        if (n.code == DLG_OPT_ADV_NOTIFY_APPLIED) Synchronise();
        return;
      case DLG_OPT_GR_TIMEOUT_DIALOG:
        // Button 6 carries the keep text and button 4 the revert text set in AskToKeep. Revert
        // runs only for button 4, because the test of the code comes first.
        if (n.code == DLG_MSG_NOTIFY_BTN6) {
          Accept();
        } else if (n.code == DLG_MSG_NOTIFY_BTN4 && !Revert()) {
          s_fatal->alertShow(ConstTxtEmbGet(TEXT_EMB_DRIVER_FAILURE), ALERT_KIND_DRIVER);
          s_fatal->eventQuit();
        }
        return;
      default:
        return;
    }
  }

  void ApplyQuality(int32_t level) {
    // The level indexes kQuality, so a value outside 0 to 3 is ignored before any setting is
    // touched.
    if (level < 0 || level >= int32_t(std::size(kQuality))) return;
    const QualityLevel& q = kQuality[level];
    // Each setting is written twice, to the part of the engine that uses it now and to the
    // preferences. Leaving out one of the pair would make the running state and the stored one
    // disagree.
    MapSetPref(MAP_TERRAIN_QUALITY, q.terrain);
    PrefSetEnum(PREF_ENUM_TERRAIN, q.terrain);
    MapSetPref(MAP_REFLECTIONS, q.reflections);
    PrefSetEnum(PREF_ENUM_REFLECTIONS, q.reflections);
    SetBothModes(GR_METRIC_SHADER_LEVEL, q.shader);
    PrefSetEnum(PREF_ENUM_SHADER, int32_t(q.shader));
    SetBothModes(GR_METRIC_ANISOTROPY, q.filtering);
    PrefSetValue(PREF_VALUE_TEX_FILTER, q.filtering);
    AvPrefSet(AV_SHADOWS, q.shadows);
    PrefSetEnum(PREF_ENUM_SHADOWS, int32_t(q.shadows));
    SetBothModes(GR_METRIC_TEXTURE_REDUCE, q.reduced);
    PrefSetValue(PREF_VALUE_TEXTURE_LOD, q.reduced);
    if (q.postProcess)
      PostProcEnable();
    else
      PostProcDisable();
    PrefSetFlag(PREF_FLAG_POSTPROCESS, q.postProcess ? 1 : 0);
    PrefSetFlag(PREF_FLAG_PLAYER_RESOLUTION, q.playerResolution);
    // Called after both map preferences are set, so terrain and reflections take effect together.
    MapApplyTerrainPrefs();
    if (const FrameId advanced = Child(DLG_OPT_GR_ADVANCED))
      FrameSendMessage(advanced, DLG_OPT_ADV_MSG_READ, nullptr, nullptr);
  }

  void Relayout() {
    // Relayout also runs on a language change, when a timer may still be pending. Killing it
    // avoids a second pass for the same change.
    FrameKillTimer(m_frameId, RELAYOUT_TIMER);
    // Build only adds to the layout, so without clearing it every frame would be placed twice.
    m_layout.Clear();
    Build(m_layout);
    FrameUpdateLayout(m_frameId);
    FrameUpdateSize(m_frameId);
  }

  void Build(Ui::CLayout& layout) const {
    using L = Ui::CLayout;
    // Control codes as left and right column: resolution and refresh labels above their lists,
    // then scale and multisample labels above theirs. Labels and lists are in separate rows, and
    // the equal column width keeps each pair aligned.
    constexpr int32_t kRows[][2] = {{1, 2}, {11, 12}, {7, 3}, {15, 13}};
    layout.BeginColumn(L::PLACE_FILL, L::PLACE_NEAR, true);
    layout.AddFrame(DLG_OPT_GR_HEADER, L::PLACE_NEAR, L::PLACE_NEAR, true);
    for (const auto& row : kRows) {
      layout.BeginRow(L::PLACE_NEAR, L::PLACE_NEAR, true);
      for (int32_t code : row)
        layout.AddFrame(code, L::PLACE_NEAR, L::PLACE_NEAR, true)->SetDims({COLUMN_WIDTH, 0}, 2);
      layout.End();
    }
    layout.AddFrame(DLG_OPT_GR_QUALITY_LABEL, L::PLACE_NEAR, L::PLACE_NEAR, true);
    // The low text at the left end of the slider, the high text (right-aligned)
    // at its right end.
    layout.BeginRow(L::PLACE_FILL, L::PLACE_NEAR, true);
    layout.AddFrame(DLG_OPT_GR_QUALITY_LOW, L::PLACE_NEAR, L::PLACE_NEAR, true);
    layout.AddFrame(DLG_OPT_GR_QUALITY_HIGH, L::PLACE_FILL, L::PLACE_NEAR, true);
    layout.End();
    layout.AddFrame(DLG_OPT_GR_QUALITY_SLIDER, L::PLACE_FILL, L::PLACE_NEAR, true);
    layout.AddFrame(DLG_OPT_GR_ADVANCED, L::PLACE_FILL, L::PLACE_NEAR, true);
    layout.End();
  }

  TArray<DlgOptGrResolution> m_entries;
  // The rates of all entries in one array; an entry owns the slice that starts at firstRate and is
  // rateCount long.
  TArray<uint32_t> m_rates;
  uint32_t m_multiSampleIndex[MULTISAMPLE_VALUES] = {};
  // An index into m_entries. The rate below is an index within that entry's slice, so the two are
  // valid only as a pair and are set together in Accept.
  int32_t m_acceptedResolution = 0;
  int32_t m_acceptedRate = 0;
};

}  // namespace

// Produces the three windowed forms first, then the full-screen sizes in ascending order. With
// 1024 x 768 at 60 and 75 and 1280 x 720 at 60, the rates become {0, 0, 60, 75, 0, 60}. The sizes
// then have firstRate 1 with three rates and firstRate 4 with two.
void DlgOptGrBuildResolutions(TArray<DlgOptGrResolution>* entries, TArray<uint32_t>* rates) {
  entries->SetCount(0);
  rates->SetCount(0);
  // This single 0 is the slice shared by all windowed entries, which are added with firstRate 0
  // and rateCount 1, so it must stay the first element.
  rates->Add(0);
  for (uint32_t form = 0; form < WINDOWED_FORMS; ++form)
    entries->Add(DlgOptGrResolution{GR_MODE_WINDOWED, form, 0, 0, 0, 1});
  // The sizes in the order they came, each with its distinct rates.
  struct Size {
    uint32_t width, height;
    std::vector<uint32_t> rates;
  };
  std::vector<Size> sizes;
  // Without a device the id is 0 and the loop below does not run, leaving just the windowed forms.
  const uint32_t interfaceId = GrDeviceExists() ? GrDeviceGetInterface(nullptr) : 0;
  for (uint32_t index = 0; interfaceId && index < MAX_DISPLAY_MODES; ++index) {
    uint32_t width = 0, height = 0, bits = 0, rate = 0;
    if (!GrDeviceEnumDisplayMode(interfaceId, 0, index, &width, &height, &bits, &rate)) break;
    // An unsuitable mode is skipped without ending the enumeration: 1280 x 720 at 16 bits is
    // dropped, 800 x 600 at 32 bits is kept.
    if (bits < MIN_COLOR_BITS || width < MIN_WIDTH || height < MIN_HEIGHT) continue;
    auto size = std::find_if(sizes.begin(), sizes.end(), [&](const Size& s) {
      return s.width == width && s.height == height;
    });
    // A new size starts with rate 0, the default choice, so its rate list is never empty, as
    // FillRefresh asserts. A mode that itself reports rate 0 adds nothing more.
    if (size == sizes.end()) size = sizes.insert(sizes.end(), Size{width, height, {0}});
    // A repeated mode adds no second item of its rate.
    if (std::find(size->rates.begin(), size->rates.end(), rate) == size->rates.end())
      size->rates.push_back(rate);
  }
  std::stable_sort(sizes.begin(), sizes.end(), [](const Size& a, const Size& b) {
    return a.width != b.width ? a.width < b.width : a.height < b.height;
  });
  for (Size& s : sizes) {
    // Sorting brings the 0 to the front, which FillRefresh relies on when it selects position 0 as
    // the default.
    std::sort(s.rates.begin(), s.rates.end());
    // The count is taken before this size's rates are appended, so it is the start of its slice.
    // Appending first would make firstRate point past them.
    entries->Add(DlgOptGrResolution{GR_MODE_FULLSCREEN, 0, s.width, s.height, rates->Count(),
                                    uint32_t(s.rates.size())});
    for (uint32_t r : s.rates) rates->Add(r);
  }
}

uintptr_t DlgOptGrProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return CtlInstanceProc<GraphicsPage>(hdr, param, reply);
}

// Null restores the real calls. The pointer is kept and the table is not copied, so a test's table
// must outlive its use.
void DlgOptGrSetFatalCallsForTest(const DlgOptGrFatalCalls* calls) {
  s_fatal = calls ? calls : &kRealFatal;
}
