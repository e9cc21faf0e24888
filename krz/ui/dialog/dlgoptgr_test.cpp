// The Graphics page on a device over the recording driver: the resolution
// list from scripted display modes, the multisample and scale lists, applying
// a choice (metrics, preferences, the time-out dialog), the confirmation and
// its time-out on the context clock, a device that refuses settings, and the
// quality slider against the map, the agent views and post-processing.
#include "krz/ui/dialog/dlgoptgr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/controls/ctldroplist.h"
#include "engine/controls/ctlscroll.h"
#include "engine/dialog/dlgmsg.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frscale.h"
#include "engine/gr/grcallback.h"
#include "engine/gr/grddi.h"
#include "engine/gr/grdevice.h"
#include "engine/map/mapupdate.h"
#include "engine/services/postproc/postprocmanager.h"
#include "krz/agentview/avapi.h"
#include "krz/pref/prapi.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/dialog/dlgoptadv.h"
#include "krz/ui/dialog/dlgoptions_testutil.h"
#include "krz/ui/dialog/dlgtimeout.h"
#include "krz/ui/uishell_testfakes.h"

namespace {

using Mode = CGrRecorder::Mode;
using Words = std::vector<uint32_t>;

// The numbers count within their own family: kEnum goes with PrefGetEnum and PrefSetEnum, kValue
// with PrefGetValue and PrefSetValue, kFlag with PrefGetFlag and PrefSetFlag. A number used with
// another family's calls names a different preference.
constexpr unsigned kEnumMultiSample = 1, kEnumReflections = 2, kEnumShader = 3, kEnumShadows = 4,
                   kEnumTerrain = 5, kEnumUiScale = 6;
constexpr unsigned kValueRefresh = 13, kValueTextureLod = 22, kValueTexFilter = 23,
                   kValueBorderless = 38;
constexpr unsigned kFlagPostProcess = 44, kFlagWindowed = 46, kFlagPlayerResolution = 82;

// Calls of both fakes in the order they came, so a test can check that the alert precedes the
// quit. SetUp empties it.
std::vector<std::string> g_fatal;
// A null message is logged as empty text. The kind goes last after a space, so a test can check
// the tail, such as " 6", without fixing the wording of the message.
void FakeAlert(const char* message, unsigned kind) {
  g_fatal.push_back("alert " + std::string(message ? message : "") + " " + std::to_string(kind));
}
void FakeQuit() { g_fatal.push_back("quit"); }
// Has static storage, so the pointer handed over in SetUp stays valid until TearDown takes it
// back.
const DlgOptGrFatalCalls kFakeFatal{FakeAlert, FakeQuit};

// The device's state for a test: its mode and the metrics of both modes.
struct DeviceState {
  uint32_t mode = GR_MODE_WINDOWED;
  // UseDevice writes these after fsWidth and fsHeight, so in full-screen mode they replace that
  // pair. A full-screen test that wants another size must set it here.
  uint32_t width = 1024, height = 768;     // of the current mode
  uint32_t form = 0;                        // windowed metric 16
  uint32_t fsWidth = 1024, fsHeight = 768;  // full-screen metrics 10, 11
  uint32_t rate = 0;                        // full-screen metric 8
  uint32_t multiSample = 0;
  uint32_t caps = 0;
};

// Each test scripts m_gr.modes, sets the device with UseDevice, then calls Create, because the
// page reads the device while it is being built. Tests that loop over cases destroy m_page before
// the next Create; the last page is left to TearDown.
class DlgOptGr : public UiCtlFixture {
 protected:
  // The three detail settings start at terrain 2, reflections 1 and shadows 2, which with
  // post-processing off is quality level 1 in the slider tests below.
  void SetUp() override {
    UiCtlFixture::SetUp();
    ShellFakesReset();
    DlgOptTestReset();
    GrDeviceSetCurrent(m_device);
    DlgOptGrSetFatalCallsForTest(&kFakeFatal);
    g_fatal.clear();
    MapSetPref(2, 2);
    MapSetPref(1, 1);
    AvPrefSet(0, 2);
    m_host = Parent("host", 0, 0, 1024, 768);
  }
  // The host goes first, while the test device is still current and the fake fatal calls are still
  // in place, because the page under it works on the current device.
  void TearDown() override {
    FrameDestroy(m_host);
    DlgOptGrSetFatalCallsForTest(nullptr);
    PostProcManagerResetForTest();
    GrDeviceSetCurrent(nullptr);
    UiCtlFixture::TearDown();
  }

  // Sets the metrics of both modes, then the driver's capability word for every mode, and
  // validates last so that the whole state is judged together. Multisampling gets the same value
  // in both modes, so a test may read either.
  void UseDevice(const DeviceState& s) {
    GrDeviceSetMode(m_device, s.mode);
    GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_BORDERLESS, s.form);
    GrDeviceSetModeMetric(m_device, GR_MODE_FULLSCREEN, GR_METRIC_BACKBUFFER_CX, s.fsWidth);
    GrDeviceSetModeMetric(m_device, GR_MODE_FULLSCREEN, GR_METRIC_BACKBUFFER_CY, s.fsHeight);
    GrDeviceSetModeMetric(m_device, GR_MODE_FULLSCREEN, GR_METRIC_REFRESH_RATE, s.rate);
    // Must come after the full-screen pair above: with s.mode full screen these two calls write
    // the same metrics again, and the later value counts.
    GrDeviceSetModeMetric(m_device, s.mode, GR_METRIC_BACKBUFFER_CX, s.width);
    GrDeviceSetModeMetric(m_device, s.mode, GR_METRIC_BACKBUFFER_CY, s.height);
    for (uint32_t mode : {GR_MODE_WINDOWED, GR_MODE_FULLSCREEN})
      GrDeviceSetModeMetric(m_device, mode, GR_METRIC_MULTISAMPLE, s.multiSample);
    // The driver's capability word.
    for (uint32_t mode = 0; mode < GR_MODES; ++mode)
      IGrDeviceSetMetric(GrDeviceGetCurrentId(), mode, GR_METRIC_CAPS, s.caps, false);
    // A failed ASSERT leaves just this helper. The calling test is marked as failed but runs on.
    ASSERT_TRUE(GrDeviceValidate(m_device));
  }

  // Step(0) runs a frame without moving the clock, so the page can settle and no confirmation time
  // is used up.
  FrameId Create() {
    m_page = FrameCreate(m_host, 0, 0, DlgOptGrProc, 0, nullptr);
    FrameSetRect(m_page, {0, 0}, {520, 760});
    Step(0);
    return m_page;
  }
  FrameId Child(int32_t code) const { return FrameGetChild(m_page, code); }
  // Puts the row in the list, then sends the notice on which the page acts. The index is a row,
  // not the item's value: row 3 of the scale list stands for step 2.
  void Choose(int32_t code, int32_t index) {
    const FrameId list = Child(code);
    CtlDropListSelect(list, index);
    FrameNotifyParent(list, CTL_DROPLIST_NOTIFY_SELECTED, uintptr_t(index), 0);
  }
  // The index of the resolution entry of a size (-1: none).
  int32_t EntryOf(uint32_t width, uint32_t height) const {
    // Searches the fixture's own entries, so Build must have run on the same modes the page is
    // created with. The result then also serves as a row of the page's resolution list. Windowed
    // entries are passed over by their mode.
    for (uint32_t i = 0; i < m_entries.Count(); ++i)
      if (m_entries[i].mode == GR_MODE_FULLSCREEN && m_entries[i].width == width &&
          m_entries[i].height == height)
        return int32_t(i);
    return -1;
  }
  // The values behind the rows, in row order. Comparing them checks content and order at once,
  // without depending on the displayed text.
  Words Data(int32_t code) const {
    Words data;
    const FrameId list = Child(code);
    for (uint32_t i = 0; i < CtlDropListGetCount(list); ++i)
      data.push_back(CtlDropListGetItemData(list, i));
    return data;
  }
  // Gives a row, not a value: with the multisample values {0, 1, 4}, value 4 is row 2.
  int32_t Selected(int32_t code) const { return CtlDropListGetSelection(Child(code)); }
  // Reads the stored full-screen metrics even while the device is windowed, which lets a test see
  // that a windowed choice left them alone.
  uint32_t FsMetric(uint32_t metric) const {
    return GrDeviceGetModeMetric(m_device, GR_MODE_FULLSCREEN, metric);
  }
  // Tests call this repeatedly and count the entries afterwards, so each call has to replace the
  // former content of both arrays.
  void Build() { DlgOptGrBuildResolutions(&m_entries, &m_rates); }

  FrameId m_host = 0;
  FrameId m_page = 0;
  TArray<DlgOptGrResolution> m_entries;
  // The firstRate fields of m_entries index into this array, so both must come from the same
  // Build.
  TArray<uint32_t> m_rates;
};

// --- the resolution list

struct ModeCase {
  const char* name;
  // Each mode is width, height, colour bits and refresh rate.
  std::vector<Mode> modes;
  // Full-screen entries: width, height, rates.
  std::vector<std::pair<std::pair<uint32_t, uint32_t>, Words>> sizes;
};

TEST_F(DlgOptGr, ResolutionEntriesFromDisplayModes) {
  // The first case misses each limit by itself: 16 bits, height 599, width 799. In the third, 801
  // x 601 passes with 24 bits, and its rate 0 merges with the default, leaving the row {0}. The
  // repeated 1024 x 768 at 60 appears once.
  const ModeCase cases[] = {
      {"only 16-bit or small", {{1024, 768, 16, 60}, {800, 600, 16, 60}, {1280, 599, 32, 60}, {799, 600, 32, 60}}, {}},
      {"two rates of one size", {{1024, 768, 32, 60}, {1024, 768, 32, 75}}, {{{1024, 768}, {0, 60, 75}}}},
      {"unsorted with repeats",
       {{1280, 1024, 32, 75}, {1024, 768, 32, 75}, {1280, 960, 32, 60}, {1024, 768, 32, 60},
        {1024, 768, 32, 60}, {1280, 1024, 32, 60}, {801, 601, 24, 0}, {800, 600, 32, 60}},
       {{{800, 600}, {0, 60}}, {{801, 601}, {0}}, {{1024, 768}, {0, 60, 75}}, {{1280, 960}, {0, 60}},
        {{1280, 1024}, {0, 60, 75}}}},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.name);
    m_gr.modes = c.modes;
    Build();
    // The three windowed forms are there even when no display mode qualifies. This is an ASSERT
    // because the loops below index the array by these counts.
    ASSERT_EQ(m_entries.Count(), 3 + c.sizes.size());
    for (uint32_t form = 0; form < 3; ++form) {
      EXPECT_EQ(m_entries[form].mode, GR_MODE_WINDOWED);
      EXPECT_EQ(m_entries[form].form, form);
      ASSERT_EQ(m_entries[form].rateCount, 1u);
      EXPECT_EQ(m_rates[m_entries[form].firstRate], 0u);
    }
    for (size_t i = 0; i < c.sizes.size(); ++i) {
      const DlgOptGrResolution& e = m_entries[3 + uint32_t(i)];
      EXPECT_EQ(e.mode, GR_MODE_FULLSCREEN);
      EXPECT_EQ(e.width, c.sizes[i].first.first);
      EXPECT_EQ(e.height, c.sizes[i].first.second);
      Words rates(m_rates.begin() + e.firstRate, m_rates.begin() + e.firstRate + e.rateCount);
      EXPECT_EQ(rates, c.sizes[i].second);
    }
    // The page lists them, and a full-screen entry's rates fill the refresh list.
    UseDevice({});
    Create();
    EXPECT_EQ(CtlDropListGetCount(Child(DLG_OPT_GR_RESOLUTION_LIST)), m_entries.Count());
    // The default state is windowed with form 0, which is row 0. Its one rate is 0, so there is
    // nothing to choose and the refresh list is disabled.
    EXPECT_EQ(Selected(DLG_OPT_GR_RESOLUTION_LIST), 0);
    EXPECT_EQ(Data(DLG_OPT_GR_REFRESH_LIST), Words{0});
    EXPECT_FALSE(FrameIsEnabled(Child(DLG_OPT_GR_REFRESH_LIST)));
    FrameDestroy(m_page);
  }
}

TEST_F(DlgOptGr, ManyDisplayModesKeepTheirRates) {
  // The remainders by 50 and by 7 repeat together after 350 steps, so the 300 modes are 300
  // different sizes, from width 800 to 1584 and height 600 to 606, with one rate each.
  for (uint32_t i = 0; i < 300; ++i) m_gr.modes.push_back({800 + (i % 50) * 16, 600 + (i % 7), 32, 50 + i % 40});
  Build();
  // Each of the 300 sizes has the row {0, rate}, which makes 600 rates, plus the one shared
  // windowed 0: 601 stored. Counted per entry it is 600 + 3 = 603, two more.
  uint32_t total = 0;
  for (const DlgOptGrResolution& e : m_entries) {
    ASSERT_GE(e.rateCount, 1u);
    ASSERT_LE(e.firstRate + e.rateCount, m_rates.Count());
    EXPECT_EQ(m_rates[e.firstRate], 0u);
    // The strict comparison proves both the ascending order and that no rate occurs twice in a
    // row.
    for (uint32_t r = 1; r < e.rateCount; ++r)
      EXPECT_LT(m_rates[e.firstRate + r - 1], m_rates[e.firstRate + r]);
    total += e.rateCount;
  }
  EXPECT_EQ(total, m_rates.Count() + 2);  // the three windowed entries share one row
}

// --- multisampling and the interface scale

TEST_F(DlgOptGr, MultiSampleRowsByCapabilityBits) {
  struct Row {
    uint32_t caps;
    Words values;
    uint32_t metric;
    // The selected row, which differs from the metric when bits are missing: metric 4 is row 2 in
    // the second case.
    int32_t selected;
  };
  // Value 0 is offered without any bit. 0x400 adds 1 and 0x2000 adds 4, and the four bits of
  // 0x3C00 together give 1 to 4.
  const Row rows[] = {
      {0, {0}, 0, 0},
      {0x400 | 0x2000, {0, 1, 4}, 4, 2},
      {0x3C00, {0, 1, 2, 3, 4}, 3, 3},
      // A metric beyond the rows selects row 0 rather than reading past the map.
      {0x3C00, {0, 1, 2, 3, 4}, 7, 0},
      {0x3C00, {0, 1, 2, 3, 4}, 0xFFFFFFFF, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.caps);
    SCOPED_TRACE(row.metric);
    DeviceState s;
    s.caps = row.caps;
    s.multiSample = row.metric;
    UseDevice(s);
    Create();
    EXPECT_EQ(Data(DLG_OPT_GR_MULTISAMPLE_LIST), row.values);
    EXPECT_EQ(Selected(DLG_OPT_GR_MULTISAMPLE_LIST), row.selected);
    // Stays enabled even with the single row 0, unlike the refresh list.
    EXPECT_TRUE(FrameIsEnabled(Child(DLG_OPT_GR_MULTISAMPLE_LIST)));
    FrameDestroy(m_page);
  }
}

TEST_F(DlgOptGr, InputMethodKindThreeLocksFullScreenMultisampling) {
  DeviceState s;
  s.mode = GR_MODE_FULLSCREEN;
  s.caps = 0x3C00;
  s.multiSample = 2;
  UseDevice(s);
  Create();
  EXPECT_EQ(Selected(DLG_OPT_GR_MULTISAMPLE_LIST), 2);
  EXPECT_TRUE(FrameIsEnabled(Child(DLG_OPT_GR_MULTISAMPLE_LIST)));
  // The frame system turns full-screen multisampling off for the input
  // method's kind 3 and tells everyone.
  GrDeviceSetModeMetric(m_device, GR_MODE_FULLSCREEN, GR_METRIC_DIALOG_MODE, 1);
  GrDeviceSetModeMetric(m_device, GR_MODE_FULLSCREEN, GR_METRIC_MULTISAMPLE, 0);
  // Kind 2 is sent after the metric has already dropped to 0. The list must still show row 2,
  // which proves that the page reacts to the kind and not to just any such message.
  FrameMsgImeKind other{0, 2};
  CMsg::Broadcast(FRAME_MSG_IME_KIND, &other, nullptr);
  EXPECT_EQ(Selected(DLG_OPT_GR_MULTISAMPLE_LIST), 2);
  FrameMsgImeKind kind{0, 3};
  CMsg::Broadcast(FRAME_MSG_IME_KIND, &kind, nullptr);
  EXPECT_EQ(Selected(DLG_OPT_GR_MULTISAMPLE_LIST), 0);
  EXPECT_FALSE(FrameIsEnabled(Child(DLG_OPT_GR_MULTISAMPLE_LIST)));
}

TEST_F(DlgOptGr, ScaleListEnabledBySize) {
  struct Row {
    uint32_t width, height;
    bool enabled;
  };
  // Both sides must exceed their limit: 801 x 600 and 800 x 601 each pass one of them and stay
  // disabled.
  const Row rows[] = {{800, 600, false}, {801, 600, false}, {800, 601, false}, {801, 601, true},
                      {1024, 768, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.width) + " x " + std::to_string(row.height));
    DeviceState s;
    s.width = row.width;
    s.height = row.height;
    UseDevice(s);
    Create();
    const FrameId list = Child(DLG_OPT_GR_SCALE_LIST);
    EXPECT_EQ(FrameIsEnabled(list), row.enabled);
    // 0xFFFFFFFF is -1 read as unsigned and stands for the automatic step. The rows are the same
    // whether or not the list is enabled.
    EXPECT_EQ(Data(DLG_OPT_GR_SCALE_LIST), (Words{0xFFFFFFFF, 0, 1, 2}));
    FrameDestroy(m_page);
  }
  // Message 69 looks again: a small screen selects item 0 and disables it.
  UseDevice({});
  Create();
  EXPECT_TRUE(FrameIsEnabled(Child(DLG_OPT_GR_SCALE_LIST)));
  // The metric is changed before the screen size, so that the page finds the new width when the
  // size message makes it look again.
  GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_BACKBUFFER_CX, 640);
  FrameSetScreenSize(640, 768);
  EXPECT_FALSE(FrameIsEnabled(Child(DLG_OPT_GR_SCALE_LIST)));
  EXPECT_EQ(Selected(DLG_OPT_GR_SCALE_LIST), 0);
  GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_BACKBUFFER_CX, 1024);
  FrameSetScreenSize(1024, 768);
  EXPECT_TRUE(FrameIsEnabled(Child(DLG_OPT_GR_SCALE_LIST)));
  EXPECT_EQ(CtlDropListGetItemData(Child(DLG_OPT_GR_SCALE_LIST),
                                   uint32_t(Selected(DLG_OPT_GR_SCALE_LIST))),
            uint32_t(FrameGetUiSizeStep()));
}

TEST_F(DlgOptGr, ChoosingAScaleSetsTheStepAndStoresIt) {
  UseDevice({});
  Create();
  Choose(DLG_OPT_GR_SCALE_LIST, 3);  // value 2
  EXPECT_EQ(PrefGetEnum(kEnumUiScale), 2);
  EXPECT_EQ(FrameGetUiSizeStep(), 2);
  EXPECT_EQ(Selected(DLG_OPT_GR_SCALE_LIST), 3);
  // Automatic: the step the screen size gives, shown as automatic.
  Choose(DLG_OPT_GR_SCALE_LIST, 0);
  EXPECT_EQ(PrefGetEnum(kEnumUiScale), -1);
  EXPECT_EQ(FrameGetUiSizeStep(), 0);  // 1024 x 768
  EXPECT_EQ(Selected(DLG_OPT_GR_SCALE_LIST), 0);
  // Ends on step 0, chosen explicitly, so that neither step 2 nor the automatic setting carries
  // over to what runs next.
  Choose(DLG_OPT_GR_SCALE_LIST, 1);
  PrefSetEnum(kEnumUiScale, 0);
}

// --- applying

struct ApplyCase {
  const char* name;
  DeviceState device;
  // The choice: a windowed form (mode 2) or a full-screen size, and the rate
  // and multisample list indices.
  uint32_t mode, form, width, height;
  // 0 also means that the test makes no separate choice in the refresh list.
  int32_t rateIndex;
  int32_t multiSampleIndex;
  // Expected.
  uint32_t deviceMode;
  uint32_t fsWidth, fsHeight, fsRate, windowedForm, multiSample;
  int32_t borderlessPref;   // -1: untouched
  int32_t refreshPref;      // -1: untouched
  int32_t windowedFlag;     // -1: untouched
  bool dialog;
};

TEST_F(DlgOptGr, ApplyingAChoice) {
  // These modes give the rate rows {0, 60, 75} for 1024 x 768 and {0, 60} for 1280 x 1024, so rate
  // index 2 of the first size is 75.
  const std::vector<Mode> modes = {{1024, 768, 32, 60}, {1024, 768, 32, 75}, {1280, 1024, 32, 60}};
  DeviceState windowed;
  DeviceState full;
  full.mode = GR_MODE_FULLSCREEN;
  full.rate = 60;
  // A preference is expected to change when its own setting does. Going from windowed to full
  // screen leaves the rate at 0, so the refresh preference stays untouched, yet the dialog opens.
  // Changing the size drops the rate from 60 to 0 and stores that 0. The windowed cases open no
  // dialog.
  const ApplyCase cases[] = {
      {"windowed to another windowed form", windowed, 2, 2, 0, 0, 0, 0, GR_MODE_WINDOWED, 1024,
       768, 0, 2, 0, 2, -1, -1, false},
      {"full screen to windowed", full, 2, 0, 0, 0, 0, 0, GR_MODE_WINDOWED, 1024, 768, 60, 0, 0, -1,
       -1, 1, false},
      {"another full-screen rate", full, 0, 0, 1024, 768, 2, 0, GR_MODE_FULLSCREEN, 1024, 768, 75,
       0, 0, -1, 75, -1, true},
      {"another full-screen size", full, 0, 0, 1280, 1024, 0, 0, GR_MODE_FULLSCREEN, 1280, 1024, 0,
       0, 0, -1, 0, -1, true},
      {"windowed to full screen", windowed, 0, 0, 1024, 768, 0, 0, GR_MODE_FULLSCREEN, 1024, 768,
       0, 0, 0, -1, -1, -1, true},
      {"multisampling alone", windowed, 2, 0, 0, 0, 0, 1, GR_MODE_WINDOWED, 1024, 768, 0, 0, 1, -1,
       -1, -1, false},
  };
  for (const ApplyCase& c : cases) {
    SCOPED_TRACE(c.name);
    m_gr.modes = modes;
    Build();
    DeviceState s = c.device;
    // Offers the multisample values {0, 1}, so in this test the row index equals the value.
    s.caps = 0x400;
    UseDevice(s);
    // The 7s and the 3 are markers that no case expects as a result, so an untouched preference
    // can be told from a written one. The windowed flag starts at 0, so writing 0 to it would not
    // show.
    PrefSetValue(kValueBorderless, 7);
    PrefSetValue(kValueRefresh, 7);
    PrefSetFlag(kFlagWindowed, 0);
    PrefSetEnum(kEnumMultiSample, 3);
    Create();
    // The windowed forms fill rows 0 to 2 in order, so the form is its own index.
    const int32_t entry = c.mode == GR_MODE_WINDOWED ? int32_t(c.form) : EntryOf(c.width, c.height);
    ASSERT_GE(entry, 0);
    // Set without a notice, before the resolution is chosen, so that the page takes both in one
    // go. In the last case the resolution row is the current one and this is the sole difference.
    CtlDropListSelect(Child(DLG_OPT_GR_MULTISAMPLE_LIST), c.multiSampleIndex);
    Choose(DLG_OPT_GR_RESOLUTION_LIST, entry);
    // Must follow the resolution, because the chosen entry decides which rates the refresh list
    // holds.
    if (c.rateIndex) Choose(DLG_OPT_GR_REFRESH_LIST, c.rateIndex);
    EXPECT_EQ(GrDeviceGetMode(m_device), c.deviceMode);
    EXPECT_EQ(FsMetric(GR_METRIC_BACKBUFFER_CX), c.fsWidth);
    EXPECT_EQ(FsMetric(GR_METRIC_BACKBUFFER_CY), c.fsHeight);
    EXPECT_EQ(FsMetric(GR_METRIC_REFRESH_RATE), c.fsRate);
    EXPECT_EQ(GrDeviceGetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_BORDERLESS),
              c.windowedForm);
    EXPECT_EQ(GrDeviceGetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_MULTISAMPLE),
              c.multiSample);
    // The marker 3 has to be gone in every case, so the multisample preference is stored even when
    // the level did not change.
    EXPECT_EQ(PrefGetEnum(kEnumMultiSample), int32_t(c.multiSample));
    EXPECT_EQ(PrefGetValue(kValueBorderless), c.borderlessPref < 0 ? 7u : uint32_t(c.borderlessPref));
    EXPECT_EQ(PrefGetValue(kValueRefresh), c.refreshPref < 0 ? 7u : uint32_t(c.refreshPref));
    EXPECT_EQ(PrefGetFlag(kFlagWindowed), c.windowedFlag < 0 ? 0u : uint32_t(c.windowedFlag));
    const FrameId dialog = Child(DLG_OPT_GR_TIMEOUT_DIALOG);
    EXPECT_EQ(dialog != 0, c.dialog);
    if (dialog) {
      EXPECT_TRUE(FrameHasClass(dialog, DlgTimeoutProc));
      EXPECT_TRUE(FrameTestStyles(dialog, 0x20));
    }
    EXPECT_FALSE(Child(DLG_OPT_GR_ERROR_DIALOG));
    FrameDestroy(m_page);
  }
}

// Starts in full screen at 1024 x 768 and 60 Hz with the refresh rows {0, 60, 75}. In the tests
// below, row 1 is therefore the former rate and row 2 the new one.
class DlgOptGrConfirm : public DlgOptGr {
 protected:
  void SetUp() override {
    DlgOptGr::SetUp();
    m_gr.modes = {{1024, 768, 32, 60}, {1024, 768, 32, 75}};
    Build();
    DeviceState s;
    s.mode = GR_MODE_FULLSCREEN;
    s.rate = 60;
    UseDevice(s);
    // Matches the device's rate, so that a preference of 60 after a time-out is the stored former
    // state.
    PrefSetValue(kValueRefresh, 60);
    Create();
    ASSERT_EQ(Data(DLG_OPT_GR_REFRESH_LIST), (Words{0, 60, 75}));
    ASSERT_EQ(Selected(DLG_OPT_GR_REFRESH_LIST), 1);
  }
  // Frames of 1/16 s for the seconds.
  void Wait(float seconds) {
    // 1/16 is exact in binary floating point, so the sum does not drift: Wait(14) is exactly 224
    // steps.
    for (float t = 0; t < seconds; t += 1.0f / 16) Step(1.0f / 16);
  }
};

TEST_F(DlgOptGrConfirm, NoAnswerWithinFifteenSecondsRestoresTheRate) {
  Choose(DLG_OPT_GR_REFRESH_LIST, 2);
  ASSERT_TRUE(Child(DLG_OPT_GR_TIMEOUT_DIALOG));
  EXPECT_EQ(FsMetric(GR_METRIC_REFRESH_RATE), 75u);
  // Drops the records of the change to 75, so a settings command found at the end can come only
  // from the way back.
  m_gr.Clear();
  // 14 seconds is below the limit of 15 and the next 2 make 16, which leaves a margin of one
  // second on either side.
  Wait(14);
  EXPECT_TRUE(Child(DLG_OPT_GR_TIMEOUT_DIALOG));
  EXPECT_EQ(FsMetric(GR_METRIC_REFRESH_RATE), 75u);
  Wait(2);
  EXPECT_FALSE(Child(DLG_OPT_GR_TIMEOUT_DIALOG));
  EXPECT_EQ(FsMetric(GR_METRIC_REFRESH_RATE), 60u);
  EXPECT_EQ(PrefGetValue(kValueRefresh), 60u);
  EXPECT_EQ(Selected(DLG_OPT_GR_REFRESH_LIST), 1);
  // The restored rate went to the driver.
  bool sent = false;
  for (const GrRecord& r : m_gr.Records()) sent = sent || r.type == DDI_CMD_SETTINGS;
  EXPECT_TRUE(sent);
}

TEST_F(DlgOptGrConfirm, KeepAccepts) {
  Choose(DLG_OPT_GR_REFRESH_LIST, 2);
  const FrameId dialog = Child(DLG_OPT_GR_TIMEOUT_DIALOG);
  ASSERT_TRUE(dialog);
  DlgMsgNotify(dialog, DLG_MSG_NOTIFY_BTN6, 0);
  EXPECT_FALSE(Child(DLG_OPT_GR_TIMEOUT_DIALOG));
  EXPECT_EQ(FsMetric(GR_METRIC_REFRESH_RATE), 75u);
  // Runs past the 15 seconds to show that no count goes on after the answer.
  Wait(16);
  EXPECT_EQ(FsMetric(GR_METRIC_REFRESH_RATE), 75u);
  // The accepted state is the new one: a failed change comes back to 75.
  m_gr.SetResult(DDI_CMD_SETTINGS, DDI_ERR_SETTINGS, 1);
  // The single scripted failure hits this change to 60, and the way back then succeeds. Ending at
  // 75 and not at the original 60 shows that keeping the rate renewed the state to return to.
  Choose(DLG_OPT_GR_REFRESH_LIST, 1);
  EXPECT_EQ(FsMetric(GR_METRIC_REFRESH_RATE), 75u);
  EXPECT_EQ(Selected(DLG_OPT_GR_REFRESH_LIST), 2);
}

TEST_F(DlgOptGrConfirm, TheDialogIsModalWhileItCounts) {
  const FrameId list = Child(DLG_OPT_GR_RESOLUTION_LIST);
  Step(0);
  const FrameRect r = FrameLookup(list)->rect.frame;
  // Makes sure that the list has been laid out, since the centre of an empty rectangle would make
  // the clicks below meaningless.
  ASSERT_GT(r.x1 - r.x0, 10);
  const float x = (r.x0 + r.x1) / 2, y = (r.y0 + r.y1) / 2;
  const auto click = [&] {
    Feed({MoveRec(x, y), DownRec(0, x, y, 1), UpRec(0, x, y, 0)});
    Step(0);
  };
  // Without the dialog the click opens the list.
  click();
  ASSERT_TRUE(CtlDropListIsOpen(list));
  // Has to be closed again, or the check below that the list is not open would fail for the wrong
  // reason.
  CtlDropListClose(list);
  Step(0);
  Choose(DLG_OPT_GR_REFRESH_LIST, 2);
  ASSERT_TRUE(Child(DLG_OPT_GR_TIMEOUT_DIALOG));
  // While it counts the same click reaches nothing.
  const int32_t before = Selected(DLG_OPT_GR_RESOLUTION_LIST);
  click();
  EXPECT_FALSE(CtlDropListIsOpen(list));
  EXPECT_EQ(Selected(DLG_OPT_GR_RESOLUTION_LIST), before);
  // The click has not answered the dialog either: the new rate is still on trial.
  EXPECT_EQ(FsMetric(GR_METRIC_REFRESH_RATE), 75u);
}

TEST_F(DlgOptGrConfirm, ADeviceThatFailsOnceIsPutBack) {
  // The count of 1 fails the new settings and lets the following return to 60 succeed. That is the
  // difference from the next test, where no count is given and both attempts fail.
  m_gr.SetResult(DDI_CMD_SETTINGS, DDI_ERR_SETTINGS, 1);
  Choose(DLG_OPT_GR_REFRESH_LIST, 2);
  EXPECT_FALSE(Child(DLG_OPT_GR_TIMEOUT_DIALOG));
  const FrameId error = Child(DLG_OPT_GR_ERROR_DIALOG);
  ASSERT_TRUE(error);
  EXPECT_TRUE(FrameTestStyles(error, 0x88020));
  EXPECT_EQ(FsMetric(GR_METRIC_REFRESH_RATE), 60u);
  EXPECT_EQ(Selected(DLG_OPT_GR_REFRESH_LIST), 1);
  EXPECT_TRUE(g_fatal.empty());
}

TEST_F(DlgOptGrConfirm, ADeviceThatFailsTwiceEndsTheProgram) {
  // The new settings fail, and so do the former ones.
  m_gr.SetResult(DDI_CMD_SETTINGS, DDI_ERR_SETTINGS);
  Choose(DLG_OPT_GR_REFRESH_LIST, 2);
  // An ASSERT, because the lines below index both entries. Exactly two also means that the alert
  // is shown once.
  ASSERT_EQ(g_fatal.size(), 2u);
  EXPECT_EQ(g_fatal[0].rfind("alert ", 0), 0u);
  EXPECT_EQ(g_fatal[0].substr(g_fatal[0].size() - 2), " 6");
  EXPECT_EQ(g_fatal[1], "quit");
  EXPECT_FALSE(Child(DLG_OPT_GR_ERROR_DIALOG));
  // Ends the scripted failure, so that TearDown runs on a driver that accepts settings again.
  m_gr.SetResult(DDI_CMD_SETTINGS, 0);
}

// --- the quality slider

TEST_F(DlgOptGr, QualitySliderSetsEveryDetailWhileItMoves) {
  struct Level {
    int32_t terrain, reflections;
    uint32_t shader, filter, shadows, reduced;
    bool post;
    uint32_t player;
  };
  // One row per slider position, 0 to 3. Texture reduction is on at level 0 alone, the texture
  // filter and the player resolution flag at level 3 alone, and post-processing from level 2.
  const Level levels[] = {{1, 0, 1, 0, 1, 1, false, 0},
                          {2, 1, 2, 0, 2, 0, false, 0},
                          {3, 2, 3, 0, 3, 0, true, 0},
                          {3, 3, 3, 1, 4, 0, true, 1}};
  UseDevice({});
  Create();
  const FrameId slider = Child(DLG_OPT_GR_QUALITY_SLIDER);
  // The step from 3 to 0 changes all eight settings. Level 1 comes last because terrain,
  // reflections and shadows already start at its values, so checking it first would prove little.
  for (int32_t level : {3, 0, 2, 1}) {
    SCOPED_TRACE(level);
    const Level& l = levels[level];
    CtlSliderSetValue(slider, level);
    FrameNotifyParent(slider, CTL_SLIDER_NOTIFY_CHANGED, uintptr_t(level), 0);
    EXPECT_EQ(MapGetPref(2), l.terrain);
    EXPECT_EQ(PrefGetEnum(kEnumTerrain), l.terrain);
    EXPECT_EQ(MapGetPref(1), l.reflections);
    EXPECT_EQ(PrefGetEnum(kEnumReflections), l.reflections);
    EXPECT_EQ(AvPrefGet(0), l.shadows);
    EXPECT_EQ(PrefGetEnum(kEnumShadows), int32_t(l.shadows));
    EXPECT_EQ(PrefGetEnum(kEnumShader), int32_t(l.shader));
    EXPECT_EQ(PrefGetValue(kValueTexFilter), l.filter);
    EXPECT_EQ(PrefGetValue(kValueTextureLod), l.reduced);
    // Both modes must hold the values, so that a later switch between windowed and full screen
    // keeps the chosen quality.
    for (uint32_t mode : {GR_MODE_WINDOWED, GR_MODE_FULLSCREEN}) {
      EXPECT_EQ(GrDeviceGetModeMetric(m_device, mode, GR_METRIC_SHADER_LEVEL), l.shader);
      EXPECT_EQ(GrDeviceGetModeMetric(m_device, mode, GR_METRIC_ANISOTROPY), l.filter);
      EXPECT_EQ(GrDeviceGetModeMetric(m_device, mode, GR_METRIC_TEXTURE_REDUCE), l.reduced);
    }
    EXPECT_EQ(PostProcIsEnabled(), l.post);
    EXPECT_EQ(PrefGetFlag(kFlagPostProcess), l.post ? 1u : 0u);
    EXPECT_EQ(PrefGetFlag(kFlagPlayerResolution), l.player);
    // The Advanced panel read them again.
    const FrameId advanced = Child(DLG_OPT_GR_ADVANCED);
    const FrameId terrain = FrameGetChild(advanced, DLG_OPT_ADV_TERRAIN_LIST);
    // Compares the value behind the selected row, because the row number need not equal the
    // terrain quality.
    EXPECT_EQ(int32_t(CtlDropListGetItemData(
                  terrain, uint32_t(CtlDropListGetSelection(terrain)))),
              l.terrain);
  }
}

TEST_F(DlgOptGr, SliderFromTheDetailedSettings) {
  struct Row {
    int32_t terrain, reflections;
    uint32_t shadows;
    bool post;
    int32_t level;
  };
  // Post-processing alone lifts the lowest settings to level 2. Reflections 3 with shadows 4 give
  // level 3 even at terrain 2, while reflections 3 with shadows 3 stay at level 2.
  const Row rows[] = {
      {1, 0, 1, false, 0}, {2, 1, 2, false, 1}, {3, 2, 3, false, 2}, {1, 0, 1, true, 2},
      {2, 3, 4, false, 3}, {3, 3, 3, false, 2},
      // Stored terrain qualities the slider does not know: the nearest level.
      {0, 0, 0, false, 0}, {4, 1, 2, false, 2}, {0, 3, 4, false, 3},
  };
  UseDevice({});
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.terrain) + " " + std::to_string(row.reflections) + " " +
                 std::to_string(row.shadows) + " " + std::to_string(row.post));
    // All four settings must stand before Create, because the new page derives the slider position
    // from them.
    MapSetPref(2, row.terrain);
    MapSetPref(1, row.reflections);
    AvPrefSet(0, row.shadows);
    if (row.post)
      PostProcEnable();
    else
      PostProcDisable();
    Create();
    EXPECT_EQ(CtlSliderGetValue(Child(DLG_OPT_GR_QUALITY_SLIDER)), row.level);
    FrameDestroy(m_page);
  }
}

}  // namespace
