// The UI's entry layer: the graphics device and its modes over a fake adapter,
// the adapter tables, the device start's order and its failures, the shutdown
// (with the password wiped), a real start on the offscreen driver in a child
// process, the UI context and the small services. The neighbours are a
// recording table (this file's UiApiGetCalls), which in the child forwards
// the graphics, frame and markup calls to the real ones.
#include "krz/ui/uiapi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/os/datadir.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "base/rtl/time.h"
#include "base/services/url.h"
#include "engine/controls/ctltextml_engine.h"
#include "engine/event/event.h"
#include "engine/frame/frame.h"
#include "engine/frame/frame_testutil.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frform.h"
#include "engine/frame/frkeyremap.h"
#include "engine/frame/frscale.h"
#include "engine/frame/frtext.h"
#include "engine/gr/dx9/dx9_testutil.h"
#include "engine/gr/grdevice.h"
#include "krz/const/constdata.h"
#include "krz/const/consttxtemb.h"
#include "krz/param/param.h"
#include "krz/pref/prtest_util.h"
#include "krz/ui/uiapicalls.h"
#include "krz/ui/uicontext.h"
#include "krz/ui/uidevice.h"
#include "krz/ui/uidistrict.h"
#include "krz/ui/uilanguage.h"
#include "engine/event/eventinput.h"
#include "engine/event/eventpriv.h"
#include "platform/window/desktop.h"
#include "platform/window/sdl/windowsdl.h"
#include "platform/window/window.h"
#include "testing/testdir.h"

namespace {

// --- the recording neighbours

struct ApiWorld {
  // Forward the graphics, frame and markup calls to the real ones (the
  // child's real start); otherwise they act on the fake adapter below.
  bool real = false;
  // Lines in call order, each starting with a short name for the call; tests compare the list
  // whole, through Only or through Has. Plain queries and mode settings act without leaving a
  // line.
  std::vector<std::string> calls;
  // The fake adapter: its modes {width, height, bits, refresh}, its ids, and
  // which validations it accepts (by the line they record).
  std::vector<std::array<uint32_t, 4>> modes;
  uint32_t vendor = 0, deviceId = 0;
  bool createFails = false;
  std::function<bool(const std::string&)> accept = [](const std::string&) { return true; };
  bool answerYes = true;
  uint32_t metric[GR_MODES][GR_METRICS] = {};
  // GR_MODES, one past the last row of metric, means that no mode has been set. Readers of the
  // current mode's metrics then use row 0, which keeps the index in range.
  uint32_t mode = GR_MODES;
  // The mask gathered from GrDeviceDisableCaps. The address of this field also serves as the fake
  // window handle.
  uint32_t caps = 0;
  // The services' queries.
  int32_t territory = 0, accountTerritory = 0;
  uint32_t districtLanguage = 18;
  bool altArt = false;
  unsigned districtResets = 0, districtCreates = 0;
};
ApiWorld g;

// A non-null address to compare with and pass around. There is no device object behind it, so it
// must not reach a real graphics call: g.real has to be set before the device is created, not
// after.
HandleRec* const kFakeDevice = reinterpret_cast<HandleRec*>(&g);

// Declared apart from its definition to carry the format attribute, which lets the compiler check
// the arguments of the calls below against their format strings.
void Record(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Record(const char* format, ...) {
  // A longer line is cut at 159 characters by vsnprintf, and an expected line of more than that
  // could not match.
  char line[160];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  g.calls.push_back(line);
}

// The embedded text id of an alert's text (0 when none of the device start's).
unsigned TextId(const char* text) {
  // This compares addresses, not characters. An id is found only when the caller hands on the very
  // pointer that ConstTxtEmbGet returned; a copy of the same text is recorded as 0.
  for (unsigned id : {56u, 57u, 58u, 59u})
    if (text == ConstTxtEmbGet(id)) return id;
  return 0;
}

// Describes the current mode from the fake metrics. Full screen gives size, colour bits, refresh
// and multisampling, as in "validate 0 1920x1080x24@144 ms0"; another mode gives its number, size
// and borderless value, as in "validate 2 1024x768 borderless 2". The accept function of a test
// receives this same text, so changing the format changes which modes the tests accept.
std::string ValidationLine() {
  const uint32_t* m = g.metric[g.mode < GR_MODES ? g.mode : 0];
  char line[96];
  if (g.mode == GR_MODE_FULLSCREEN)
    std::snprintf(line, sizeof(line), "validate 0 %ux%ux%u@%u ms%u", m[GR_METRIC_BACKBUFFER_CX],
                  m[GR_METRIC_BACKBUFFER_CY], m[GR_METRIC_COLOR_BITS], m[GR_METRIC_REFRESH_RATE],
                  m[GR_METRIC_MULTISAMPLE]);
  else
    std::snprintf(line, sizeof(line), "validate %u %ux%u borderless %u", g.mode,
                  m[GR_METRIC_BACKBUFFER_CX], m[GR_METRIC_BACKBUFFER_CY], m[GR_METRIC_BORDERLESS]);
  return line;
}

// The entries are positional and must follow the order of the members of UiApiCalls. Where two
// neighbouring entries have the same signature, swapping them still compiles and records the wrong
// name. Entries with a g.real branch go on to the engine in the child process; those without one,
// such as the sound, map, camera and alert calls, only record there too.
const UiApiCalls kCalls{
    [](uint32_t iface, uint32_t adapter, HandleRec* copyFrom) -> HandleRec* {
      Record("GrDeviceCreate");
      if (g.real) return GrDeviceCreate(iface, adapter, copyFrom);
      return g.createFails ? nullptr : kFakeDevice;
    },
    [](HandleRec* device) {
      Record("GrDeviceRelease");
      if (g.real) GrDeviceRelease(device);
    },
    [](uint32_t iface, uint32_t adapter, uint32_t mode, uint32_t* w, uint32_t* h, uint32_t* bits,
       uint32_t* rate) {
      if (g.real) return GrDeviceEnumDisplayMode(iface, adapter, mode, w, h, bits, rate);
      // An index past the list ends the enumeration and leaves the outputs untouched.
      if (mode >= g.modes.size()) return false;
      *w = g.modes[mode][0];
      *h = g.modes[mode][1];
      *bits = g.modes[mode][2];
      *rate = g.modes[mode][3];
      return true;
    },
    [](HandleRec* device) -> uint32_t { return g.real ? GrDeviceGetInterface(device) : 1; },
    [](HandleRec* device, uint32_t mode) {
      if (g.real) return GrDeviceSetMode(device, mode);
      g.mode = mode;
    },
    [](HandleRec* device, uint32_t mode, uint32_t metric, uint32_t value) {
      // Of the metrics only the texture reduction leaves a line, and the 13 in it is fixed text.
      // The others are checked through g.metric or through the validation line.
      if (metric == GR_METRIC_TEXTURE_REDUCE) Record("SetModeMetric %u 13 %u", mode, value);
      if (g.real) return GrDeviceSetModeMetric(device, mode, metric, value);
      g.metric[mode][metric] = value;
    },
    [](HandleRec* device, uint32_t mode, uint32_t metric) -> uint32_t {
      return g.real ? GrDeviceGetModeMetric(device, mode, metric) : g.metric[mode][metric];
    },
    [](HandleRec* device, uint32_t metric) -> uint32_t {
      if (g.real) return GrDeviceGetMetric(device, metric);
      if (metric == GR_METRIC_PCI_DEVICE) return g.deviceId;
      if (metric == GR_METRIC_PCI_VENDOR) return g.vendor;
      return g.metric[g.mode < GR_MODES ? g.mode : 0][metric];
    },
    [](HandleRec* device) {
      if (g.real) {
        // ValidationLine cannot be used here: with g.real set the metrics go to the device and
        // g.metric stays empty.
        Record("GrDeviceValidate");
        return GrDeviceValidate(device);
      }
      // The line is recorded before accept decides, so refused modes are in the list as well and
      // the tests can check the order of the fallbacks.
      const std::string line = ValidationLine();
      g.calls.push_back(line);
      return g.accept(line);
    },
    [](HandleRec* device, const wchar* title) {
      char text[64];
      StrToUtf8(text, title, sizeof(text));
      Record("GrDeviceSetTitle %s", text);
      if (g.real) GrDeviceSetTitle(device, title);
    },
    [](HandleRec* device) {
      Record("GrDeviceSetCurrent");
      if (g.real) GrDeviceSetCurrent(device);
    },
    [](HandleRec* device, uint32_t mask) {
      Record("GrDeviceDisableCaps 0x%x", mask);
      if (g.real) GrDeviceDisableCaps(device, mask);
      g.caps |= mask;
    },
    [](HandleRec* device) -> WinHandleTag* {
      if (g.real) return GrDeviceGetWindow(device);
      // The address only has to be non-null, so that SndSetWindow records "window" and not "none".
      return reinterpret_cast<WinHandleTag*>(&g.caps);
    },
    [](WinHandleTag*) {
      Record("WinMinimize");
      return true;
    },
    [](WinHandleTag*) {
      Record("WinRestore");
      return true;
    },
    [](const char* text, unsigned url) { Record("AlertShow %u %u", TextId(text), url); },
    [](const char* text, const char* detail, unsigned url) {
      Record("AlertAskYesNo %u %u %u", TextId(text), TextId(detail), url);
      return g.answerYes;
    },
    [] {
      Record("EventContextShutdown");
      if (g.real) EventContextShutdown();
    },
    [](HandleRec* device) {
      Record("FrameInitialize");
      if (g.real) FrameInitialize(device);
    },
    [] {
      Record("FrameShutdown");
      if (g.real) FrameShutdown();
    },
    [](int32_t step) {
      Record("FrameSetUiSize %d", step);
      if (g.real) FrameSetUiSize(step);
    },
    [](int32_t show) { Record("FrameShowInterface %d", show); },
    [](unsigned count, const uint32_t* table) {
      // Compares the contents with the default table, so a copy of the defaults passes as well.
      // The table must hold count entries, and count must not exceed the length of the defaults.
      Record("FrameSetKeyRemapTable %u %s", count,
             std::equal(table, table + count, ConstKeyGetDefaults()) ? "defaults" : "other");
      if (g.real) FrameSetKeyRemapTable(count, table);
    },
    [](uint32_t family, uint32_t step, uint32_t size, uint32_t flags,
       const FrameFontExtents& extents, uint32_t files, const wchar* const* names,
       const FrameFontRange* ranges) {
      Record("FrameFontRegister %u %u %u", family, step, size);
      if (g.real) FrameFontRegister(family, step, size, flags, extents, files, names, ranges);
    },
    [](int32_t style, uint32_t font, uint32_t flags, const uint32_t* color, const wchar* name) {
      Record("FrameTextStyleSet %d", style);
      if (g.real) FrameTextStyleSet(style, font, flags, color, name);
    },
    [](const wchar*) { Record("FrameLoadForms"); },
    [](const wchar* art, const Vec2* size, const Vec2* pos, const Vec2* view, const Vec2* offset) {
      // A null art clears the bullet. The branch keeps the line from reading size, pos, view and
      // offset, which the else part dereferences.
      if (!art) {
        Record("CtlTextMlSetBullet none");
      } else {
        // The first two units of the art path are printed in hex, so content file 192402 shows as
        // f291 0102.
        Record("CtlTextMlSetBullet %04x %04x %gx%g %g,%g %gx%g %g,%g", art[0], art[1], size->x,
               size->y, pos->x, pos->y, view->x, view->y, offset->x, offset->y);
      }
      if (g.real) CtlTextMlSetBullet(art, size, pos, view, offset);
    },
    [](HandleRec* archive) {
      Record("SetImageArchive %s", archive ? "archive" : "none");
      if (g.real) CtlTextMl::SetImageArchive(archive);
    },
    []() -> HandleRec* { return reinterpret_cast<HandleRec*>(&g.vendor); },
    [] { Record("PostProcEnable"); },
    [] { Record("PostProcDisable"); },
    [](uint32_t pref, int32_t value) { Record("MapSetPref %u %d", pref, value); },
    [] { Record("MapApplyTerrainPrefs"); },
    [](float fov) { Record("GmApiSetCameraFov %g", fov); },
    [](float speed) { Record("GmApiSetCameraRotationSpeed %g", speed); },
    [](uint32_t pref, uint32_t value) { Record("AvPrefSet %u %u", pref, value); },
    [] { Record("AvHideOverlays"); },
    [](WinHandleTag* window) { Record("SndSetWindow %s", window ? "window" : "none"); },
    [](float v) { Record("SndSetMasterVolume %g", v); },
    [](unsigned type, float v) { Record("SndSetVolume %u %g", type, v); },
    [](int32_t level) { Record("SndSetQuality %d", level); },
    [](uint32_t flag) { Record("SndSetOptimizeStereo %u", flag); },
    [](uint32_t flag) { Record("SndSetHardware3d %u", flag); },
    [](uint32_t flag) { Record("SndSetEax %u", flag); },
    [](uint32_t flag) { Record("SndSetGlobalFocus %u", flag); },
    [](const wchar* path, uint32_t flags) -> HandleRec* {
      // Prints the first two units of the path in the same way as the bullet's line. The handle
      // returned is non-null, which lets a test tell a played sound from one that never got this
      // far.
      Record("SndPlay %04x %04x 0x%x", path[0], path[1], flags);
      return reinterpret_cast<HandleRec*>(&g.altArt);
    },
    [] { Record("ModelImpostorsStart"); },
    [] { Record("ModelImpostorsStop"); },
    [](uint32_t id, const wchar* path) { Record("ModelEffectsSetup %u %s", id, path ? "path" : "none"); },
    [] { return g.territory; },
    [] { return g.accountTerritory; },
    [] { return g.districtLanguage; },
    [] { return g.altArt; },
    [](uint32_t mapId) { return mapId == 5 ? 19u : 0u; },
    [](uint32_t mapId, bool) { return mapId; },
};

}  // namespace

const UiApiCalls& UiApiGetCalls() { return kCalls; }

// The district counts' context, counted.
void DistrictCountsCreate() { ++g.districtCreates; }
void DistrictCountsDestroy() {}
void DistrictCountsReset() { ++g.districtResets; }

namespace {

// The calls whose name is one of names, in order.
std::vector<std::string> Only(const std::vector<std::string>& calls,
                              std::initializer_list<const char*> names) {
  // A name matches when the line ends right after it or goes on with a space. "FrameSetUiSize"
  // therefore picks "FrameSetUiSize 0", while "FrameSet" does not. A name given twice would add
  // its lines twice.
  std::vector<std::string> out;
  for (const std::string& c : calls)
    for (const char* n : names)
      if (c.rfind(n, 0) == 0 && (c.size() == std::strlen(n) || c[std::strlen(n)] == ' '))
        out.push_back(c);
  return out;
}

bool Has(const std::vector<std::string>& calls, const std::string& line) {
  return std::find(calls.begin(), calls.end(), line) != calls.end();
}

// A login record with the sound and screen settings the tests look for.
UiLoginRecord TestRecord() {
  UiLoginRecord r{};
  r.soundEax = 1;
  r.soundOptimizeStereo = 1;
  r.postProcess = 1;
  r.soundGlobalFocus = 0;
  r.soundHardware3d = 1;
  r.reflections = 2;
  r.shadowQuality = 3;
  r.terrainQuality = 1;
  r.textureLod = 2;
  // The 5 is expected to reach MapSetPref 3 as a plain 1; the later test that sets noLod to 0
  // expects a 0 there.
  r.noLod = 5;
  // The six volumes all differ, so a mix-up of channels shows in the recorded lines: 80 arrives as
  // the master volume 0.8, 10 as 0.1 on type 3 and 40 as 0.4 on type 4.
  r.volMaster = 80;
  r.volMusic = 10;
  r.volBackground = 20;
  r.volDialog = 40;
  r.volEffect = 30;
  r.volUi = 50;
  r.soundQuality = 2;
  StrCopy(r.email, u"player@example.test", UI_LOGIN_TEXT_CHARS);
  StrCopy(r.password, u"secret word", UI_LOGIN_TEXT_CHARS);
  return r;
}

// The preferences on their recording services, the options cleared.
class UiApiFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fresh world has no modes and no lines, accepts whatever is validated and answers yes.
    // Tests set their own modes and accept function after this, since the assignment replaces
    // them.
    g = ApiWorld{};
    // Comes before PrefInitialize so that the preferences start on the recording services.
    PrefTestInstall();
    PrefInitialize();
    UiLanguageResetForTest();
    for (unsigned f : {PARAM_FLAG_NOSHADERS, PARAM_FLAG_MCE, PARAM_FLAG_WINDOWED, PARAM_FLAG_NOUI})
      ParamSetFlag(f, 0);
  }
  // Undoes what SetUp made, in reverse, and clears the options again because they are global and
  // would carry over into tests that do not use this fixture.
  void TearDown() override {
    for (unsigned f : {PARAM_FLAG_NOSHADERS, PARAM_FLAG_MCE, PARAM_FLAG_WINDOWED, PARAM_FLAG_NOUI})
      ParamSetFlag(f, 0);
    // A test may end early or leave the context standing. UiContextCreate asserts when one already
    // exists, so the next test would die without this.
    if (UiContextExists()) UiContextDestroy();
    UiLanguageResetForTest();
    PrefShutdown();
    PrefTestCloseArchive();
    g = ApiWorld{};
  }
};

// --- the graphics device and its modes

struct ModeCase {
  const char* name;
  std::vector<std::array<uint32_t, 4>> modes;
  std::function<void()> setUp;  // preferences and options
  bool safeStart;
  // Takes a validation line and says whether the fake adapter accepts that mode.
  std::function<bool(const std::string&)> accept;
  bool result;
  // Refused attempts are listed too, so for a failing mode this is the order of the fallbacks.
  std::vector<std::string> validations;  // in order
};

TEST_F(UiApiFixture, GraphicsDeviceModesOverAFakeAdapter) {
  // Refresh 75 is listed, but not for 1920 x 1080, and 1600 x 900 is not listed at all; the cases
  // for unlisted values rest on these two facts.
  const std::vector<std::array<uint32_t, 4>> hd = {
      {1920, 1080, 24, 60}, {1920, 1080, 24, 144}, {1280, 1024, 24, 75}, {800, 600, 24, 60}};
  // The common starting point: full screen at 1920 x 1080 and 144, which hd lists. Cases that
  // change one of these values call this first and then overwrite it.
  auto fullScreen = [] {
    PrefSetFlag(UI_PREF_WINDOWED, 0);
    PrefSetValue(UI_PREF_SCREEN_SIZE_X, 1920);
    PrefSetValue(UI_PREF_SCREEN_SIZE_Y, 1080);
    PrefSetValue(UI_PREF_REFRESH, 144);
  };
  auto all = [](const std::string&) { return true; };
  auto none = [](const std::string&) { return false; };
  // An unlisted size falls to 800 x 600 at refresh 0, while a listed size with an unlisted refresh
  // keeps its size and loses only the refresh. When validation is refused, full screen gives way
  // to the window, then to 1024 x 768 and 800 x 600, each at 32 and then 16 bits, and last to 640
  // x 480 at 16 bits.
  const ModeCase cases[] = {
      {"a listed size and refresh", hd, fullScreen, false, all, true,
       {"validate 0 1920x1080x24@144 ms0"}},
      {"an unlisted saved size", hd,
       [&] {
         fullScreen();
         // Must follow fullScreen, which would otherwise put the listed size back.
         PrefSetValue(UI_PREF_SCREEN_SIZE_X, 1600);
         PrefSetValue(UI_PREF_SCREEN_SIZE_Y, 900);
       },
       false, all, true, {"validate 0 800x600x24@0 ms0"}},
      {"the safe start", hd, fullScreen, true, all, true, {"validate 0 800x600x24@0 ms0"}},
      {"a listed size with an unlisted refresh", hd,
       [&] {
         fullScreen();
         // 75 goes with 1280 x 1024 in the list, so this checks that size and refresh are matched
         // together and not each by itself.
         PrefSetValue(UI_PREF_REFRESH, 75);
       },
       false, all, true, {"validate 0 1920x1080x24@0 ms0"}},
      {"windowed", hd,
       [] {
         PrefSetFlag(UI_PREF_WINDOWED, 1);
         PrefSetValue(UI_PREF_WINDOW_SIZE_X, 1024);
         PrefSetValue(UI_PREF_WINDOW_SIZE_Y, 768);
         PrefSetValue(UI_PREF_SCREEN_BORDERLESS, 1);
       },
       false, all, true, {"validate 2 1024x768 borderless 1"}},
      {"the windowed option", hd,
       [&] {
         fullScreen();
         ParamSetFlag(PARAM_FLAG_WINDOWED, 1);
       },
       false, all, true, {"validate 2 1024x768 borderless 2"}},
      {"the old windowed full screen moves to borderless 2", hd,
       [] {
         // Windowed with borderless 0 and the old flag set is expected to come out as borderless
         // 2. The check after the loop sees that the flag was cleared as well.
         PrefSetFlag(UI_PREF_WINDOWED, 1);
         PrefSetValue(UI_PREF_SCREEN_BORDERLESS, 0);
         PrefSetFlag(UI_PREF_WINDOWED_FULLSCREEN, 1);
       },
       false, all, true, {"validate 2 1024x768 borderless 2"}},
      {"mce tries full screen first", hd,
       [&] {
         fullScreen();
         // The preference asks for a window, yet the first validation must be full screen because
         // of the mce option. The accept function refuses it, which brings the window second.
         PrefSetFlag(UI_PREF_WINDOWED, 1);
         ParamSetFlag(PARAM_FLAG_MCE, 1);
       },
       false, [](const std::string& l) { return l.rfind("validate 2", 0) == 0; }, true,
       {"validate 0 1920x1080x24@144 ms0", "validate 2 1024x768 borderless 2"}},
      {"every validation refused", hd,
       [&] {
         fullScreen();
         // Multisampling at 2 shows in the first validation alone; the full-screen fallbacks are
         // expected with ms0.
         PrefSetEnum(UI_PREF_MULTI_SAMPLE, 2);
       },
       false, none, false,
       {"validate 0 1920x1080x24@144 ms2", "validate 2 1024x768 borderless 2",
        "validate 0 1024x768x32@0 ms0", "validate 0 1024x768x16@0 ms0",
        "validate 0 800x600x32@0 ms0", "validate 0 800x600x16@0 ms0",
        "validate 0 640x480x16@0 ms0"}},
      {"the second fallback", hd, fullScreen, false,
       [](const std::string& l) { return l == "validate 0 1024x768x16@0 ms0"; }, true,
       {"validate 0 1920x1080x24@144 ms0", "validate 2 1024x768 borderless 2",
        "validate 0 1024x768x32@0 ms0", "validate 0 1024x768x16@0 ms0"}},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The test framework runs SetUp once for the whole test, so each case renews the fixture by
    // hand. The order matters: SetUp replaces g and restarts the preferences, so the modes, the
    // accept function and the case's own setUp have to come after it.
    TearDown();
    SetUp();
    g.modes = c.modes;
    g.accept = c.accept;
    c.setUp();
    HandleRec* device = nullptr;
    EXPECT_EQ(UiCreateGraphicsDevice(&device, c.safeStart), c.result);
    // The device comes back even when the result is false because no mode was accepted. The caller
    // owns it in both cases; UiCreateDevice releases it through Fail.
    EXPECT_EQ(device, kFakeDevice);
    EXPECT_EQ(Only(g.calls, {"validate"}), c.validations);
    EXPECT_TRUE(Has(g.calls, "GrDeviceSetTitle Kestrune"));
  }
  // The migration cleared its flag.
  EXPECT_EQ(PrefGetFlag(UI_PREF_WINDOWED_FULLSCREEN), 0u);
}

TEST_F(UiApiFixture, TheModesMetricsComeFromThePreferences) {
  g.modes = {{1280, 1024, 24, 75}};
  PrefSetFlag(UI_PREF_WINDOWED, 1);
  PrefSetValue(UI_PREF_WINDOW_POS_X, 30);
  PrefSetValue(UI_PREF_WINDOW_POS_Y, 40);
  PrefSetValue(UI_PREF_FULLSCREEN_GAMMA, 7);
  PrefSetFlag(UI_PREF_VERTICAL_SYNC, 1);
  PrefSetEnum(UI_PREF_MULTI_SAMPLE, 2);
  PrefSetEnum(UI_PREF_SHADER_QUALITY, 1);
  PrefSetValue(UI_PREF_TEX_FILTER_MODE, 4);
  HandleRec* device = nullptr;
  ASSERT_TRUE(UiCreateGraphicsDevice(&device, false));
  // Windowed is the current mode here, but the shared metrics must be filled in for full screen
  // too, not just for the mode in use.
  for (uint32_t mode : {GR_MODE_FULLSCREEN, GR_MODE_WINDOWED}) {
    EXPECT_EQ(g.metric[mode][GR_METRIC_GAMMA], 7u);
    EXPECT_EQ(g.metric[mode][GR_METRIC_VSYNC], 1u);
    EXPECT_EQ(g.metric[mode][GR_METRIC_MULTISAMPLE], 2u);
    EXPECT_EQ(g.metric[mode][GR_METRIC_SHADER_LEVEL], 1u);
    EXPECT_EQ(g.metric[mode][GR_METRIC_ANISOTROPY], 4u);
  }
  EXPECT_EQ(g.metric[GR_MODE_WINDOWED][GR_METRIC_WINDOW_X], 30u);
  EXPECT_EQ(g.metric[GR_MODE_WINDOWED][GR_METRIC_WINDOW_Y], 40u);
  EXPECT_EQ(g.metric[GR_MODE_FULLSCREEN][GR_METRIC_COLOR_BITS], 24u);
  // The default full-screen size (1024 x 768) is not listed.
  EXPECT_EQ(g.metric[GR_MODE_FULLSCREEN][GR_METRIC_BACKBUFFER_CX], 800u);
  EXPECT_EQ(g.mode, GR_MODE_WINDOWED);
}

// --- the adapter

TEST_F(UiApiFixture, TableAAdapterAnsweredNoEndsTheStart) {
  // This pair is in table A. The answer no stops the start after the device was made and before
  // FrameInitialize, so what remains to undo is the release of the device and the end of the event
  // context.
  g.vendor = 0x10DE;
  g.deviceId = 0x2C;
  g.answerYes = false;
  UiLoginRecord record = TestRecord();
  EXPECT_FALSE(UiCreateDevice(&record));
  EXPECT_EQ(Only(g.calls, {"WinMinimize", "AlertAskYesNo", "GrDeviceRelease",
                           "EventContextShutdown", "FrameInitialize"}),
            (std::vector<std::string>{"WinMinimize", "AlertAskYesNo 57 56 2", "GrDeviceRelease",
                                      "EventContextShutdown"}));
  // The start never reached its end, so this only destroys the UI context and wipes the password.
  UiShutdown();
  EXPECT_FALSE(UiContextExists());
}

TEST_F(UiApiFixture, AdapterTables) {
  // lastDevice is the saved preference before the check, lastDeviceAfter the one expected after
  // it. Table A asks even about the device saved last time (0x8D04), while table B asks only when
  // the device differs from the saved one. A table B device is saved although the user declined
  // (0x4C5A), but one from table A that then fails to validate is not (0x20 leaves 0).
  struct Case {
    const char* name;
    uint32_t vendor, deviceId, lastDevice;
    bool answerYes, validates;
    bool asks, result;
    uint32_t lastDeviceAfter;
  } cases[] = {
      {"table A, continued", 0x5333, 0x8D04, 0x8D04, true, true, true, true, 0x8D04},
      {"table A, continued but unusable", 0x10DE, 0x20, 0, true, false, true, false, 0},
      {"table B, a new device", 0x8086, 0x7125, 0, true, true, true, true, 0x7125},
      {"table B, the same device again", 0x8086, 0x7125, 0x7125, false, true, false, true, 0x7125},
      {"table B, declined", 0x1002, 0x4C5A, 0, false, true, true, false, 0x4C5A},
      {"a range of table B under another vendor", 0x5333, 0x7125, 0, false, true, false, true,
       0x7125},
      {"the stand-in's default ids", 0, 0, 5, false, true, false, true, 0},
      {"an unlisted device", 0x10DE, 0x2000, 0, false, true, false, true, 0x2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture is not renewed between the rows, so the recorded lines, the adapter's answers
    // and the saved device are set again for each one; a question left over from the row before
    // would otherwise count as asked.
    g.calls.clear();
    g.vendor = c.vendor;
    g.deviceId = c.deviceId;
    g.answerYes = c.answerYes;
    g.mode = GR_MODE_WINDOWED;
    g.accept = [&](const std::string&) { return c.validates; };
    PrefSetValue(UI_PREF_LAST_DEVICE, c.lastDevice);
    EXPECT_EQ(UiCheckAdapter(kFakeDevice), c.result);
    EXPECT_EQ(Has(g.calls, "AlertAskYesNo 57 56 2"), c.asks);
    EXPECT_EQ(PrefGetValue(UI_PREF_LAST_DEVICE), c.lastDeviceAfter);
  }
  // Each table as the device start has it.
  unsigned a = 0, b = 0;
  // Spot checks of one entry and of the length. The length is written through the pointer by the
  // call, so it can be checked only afterwards.
  EXPECT_EQ(UiAdapterTableA(&a)[1].last, 0x2Du);
  EXPECT_EQ(a, 6u);
  EXPECT_EQ(UiAdapterTableB(&b)[14].first, 0x150u);
  EXPECT_EQ(b, 15u);
}

TEST_F(UiApiFixture, NoDeviceOrNoModeShowsTheAlertAndEndsTheStart) {
  for (bool createFails : {true, false}) {
    SCOPED_TRACE(createFails ? "no device" : "no mode validates");
    TearDown();
    SetUp();
    g.createFails = createFails;
    g.accept = [](const std::string&) { return false; };
    UiLoginRecord record = TestRecord();
    EXPECT_FALSE(UiCreateDevice(&record));
    std::vector<std::string> expected = {"AlertShow 59 1", "EventContextShutdown"};
    // Both failures show the same alert, but only the second has a device to give back. Position 1
    // puts the release between the alert and the end of the event context, the order in which Fail
    // works.
    if (!createFails) expected.insert(expected.begin() + 1, "GrDeviceRelease");
    EXPECT_EQ(Only(g.calls, {"AlertShow", "GrDeviceRelease", "EventContextShutdown",
                             "FrameInitialize"}),
              expected);
    // A failed start leaves the UI context behind: UiCreateDevice makes it first and Fail does not
    // touch it. Callers must therefore run UiShutdown after a failure too.
    EXPECT_TRUE(UiContextExists());
    UiShutdown();
    EXPECT_FALSE(UiContextExists());
    // Nothing of the start ran, so nothing is undone.
    EXPECT_EQ(Only(g.calls, {"FrameShutdown", "PostProcDisable"}).size(), 0u);
  }
}

// --- the whole start and shutdown, on the fake adapter

TEST_F(UiApiFixture, DeviceStartAndShutdownInOrder) {
  g.modes = {{1024, 768, 24, 60}};
  PrefSetFlag(UI_PREF_WINDOWED, 1);
  PrefSetValue(UI_PREF_CAMERA_FOV, 60);
  PrefSetValue(UI_PREF_CAMERA_ROTATION_SPEED, 150);
  PrefSetEnum(UI_PREF_UI_SCALE, -1);
  // These two options add GrDeviceDisableCaps, FrameShowInterface and AvHideOverlays to the
  // expected list; without them the start leaves these calls out.
  ParamSetFlag(PARAM_FLAG_NOSHADERS, 1);
  ParamSetFlag(PARAM_FLAG_NOUI, 1);
  UiLoginRecord record = TestRecord();
  // Created before the start, so that lines logged during it are queued.
  LogQueue* log = LogQueueCreate(0);
  ASSERT_TRUE(UiCreateDevice(&record));
  std::vector<std::string> lines;
  int severity = 0;
  while (const wchar* line = LogQueueNext(log, &severity)) {
    char text[256];
    StrToUtf8(text, line, sizeof(text));
    // Other lines may be logged during the start; only those that mention fonts are compared.
    if (std::strstr(text, "font")) lines.push_back(text);
  }
  LogQueueDestroy(log);
  // The zero font table: one line for all 120 definitions.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Ui: 120 font definitions are empty; the built-in font serves"}));
  // The UI keeps its own copy.
  record.password[0] = 0;
  EXPECT_EQ(UiGetLoginRecord()->password[0], u's');
  EXPECT_TRUE(UiContextExists());
  EXPECT_EQ(g.districtCreates, 1u);
  // Texts and audio have a language.
  EXPECT_EQ(UiLanguageGet(UI_LANGUAGE_TEXT), 0);

  // The text style calls are taken out of the ordered comparison and counted on their own further
  // down.
  std::vector<std::string> start;
  for (const std::string& c : g.calls)
    if (c.rfind("FrameTextStyleSet", 0) != 0) start.push_back(c);
  // The order is part of the check. The device is made current before FrameInitialize, and the
  // creator's handle is released only after the back buffer size and the window have been read
  // from it. Settings arrive converted: the rotation speed 150 as 1.5, a volume of 80 as 0.8.
  const std::vector<std::string> expected = {
      "GrDeviceCreate",
      "GrDeviceSetTitle Kestrune",
      "validate 2 1024x768 borderless 2",
      "GrDeviceSetCurrent",
      "GrDeviceDisableCaps 0xc08000",
      "FrameInitialize",
      // The windowed 1024 x 768 back buffer under the automatic scale.
      "FrameSetUiSize 0",
      "SndSetWindow window",
      "GrDeviceRelease",
      "FrameShowInterface 0",
      "AvHideOverlays",
      "FrameSetKeyRemapTable 117 defaults",
      "PostProcEnable",
      "MapSetPref 1 2",
      "MapSetPref 2 1",
      "MapSetPref 3 1",
      "MapApplyTerrainPrefs",
      "GmApiSetCameraFov 60",
      "GmApiSetCameraRotationSpeed 1.5",
      "AvPrefSet 0 3",
      "SndSetMasterVolume 0.8",
      "SndSetVolume 3 0.1",
      "SndSetVolume 0 0.2",
      "SndSetVolume 1 0.3",
      "SndSetVolume 4 0.4",
      "SndSetVolume 2 0.5",
      "SndSetQuality 2",
      "SndSetOptimizeStereo 1",
      "SndSetHardware3d 1",
      "SndSetEax 1",
      "SndSetGlobalFocus 0",
      "SetModeMetric 0 13 2",
      "SetModeMetric 2 13 2",
      "ModelImpostorsStart",
      "ModelEffectsSetup 206255 none",
      // The bullet is content file 192402, path {0xF291, 0x0102}.
      "CtlTextMlSetBullet f291 0102 16x16 0,0 16x16 0,3",
      "SetImageArchive archive",
      // The form file the content names, loaded once.
      "FrameLoadForms",
  };
  EXPECT_EQ(start, expected);
  // The zero font table registers no font; the fifteen styles are set.
  EXPECT_EQ(Only(g.calls, {"FrameFontRegister"}).size(), 0u);
  EXPECT_EQ(Only(g.calls, {"FrameTextStyleSet"}).size(), 15u);
  EXPECT_EQ(Only(g.calls, {"FrameLoadForms"}).size(), 1u);

  // Emptied so that the next comparison holds the lines of the shutdown alone.
  g.calls.clear();
  UiShutdown();
  // The frame system goes last, after the markup, sound, post-processing and impostors have let
  // go. No GrDeviceRelease is expected, because the start already gave up its own handle.
  EXPECT_EQ(g.calls, (std::vector<std::string>{"CtlTextMlSetBullet none", "SetImageArchive none",
                                               "SndSetWindow none", "PostProcDisable",
                                               "ModelImpostorsStop", "FrameShutdown"}));
  EXPECT_FALSE(UiContextExists());
  const UiLoginRecord* kept = UiGetLoginRecord();
  // The whole buffer must be zero, not just its first character. The wipe covers the password
  // alone, so the email is still there.
  for (wchar c : kept->password) ASSERT_EQ(c, 0);
  EXPECT_EQ(kept->email[0], u'p');
}

TEST_F(UiApiFixture, PostProcessingOffAndFullTextureDetail) {
  g.modes = {{1024, 768, 24, 60}};
  UiLoginRecord record = TestRecord();
  // With postProcess at 0 the enabling call must be missing, not made with an off value. The
  // options are clear here as well, so the calls they add must be missing too.
  record.postProcess = 0;
  record.noLod = 0;
  ASSERT_TRUE(UiCreateDevice(&record));
  EXPECT_FALSE(Has(g.calls, "PostProcEnable"));
  EXPECT_TRUE(Has(g.calls, "MapSetPref 3 0"));
  EXPECT_FALSE(Has(g.calls, "FrameShowInterface 0"));
  EXPECT_EQ(Only(g.calls, {"GrDeviceDisableCaps"}).size(), 0u);
  UiShutdown();
}

// --- the UI size step

TEST(UiApi, UiSizeStep) {
  // A scale of 0 to 2 comes back unchanged whatever the screen, as 2 does at 800 x 600. With -1
  // both dimensions must reach a threshold: 1280 x 1023 is one row short and stays at step 0, 1280
  // x 1024 gives 1.
  struct Case {
    int32_t scale;
    uint32_t w, h;
    int32_t step;
  } cases[] = {
      {1, 640, 480, 1},     {2, 800, 600, 2},     {0, 2560, 1440, 0},   {-1, 1023, 768, -1},
      {-1, 1024, 767, -1},  {-1, 1024, 768, 0},   {-1, 1279, 1024, 0},  {-1, 1280, 1023, 0},
      {-1, 1280, 1024, 1},  {-1, 1600, 1199, 1},  {-1, 1600, 1200, 2},  {-1, 3840, 2160, 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(UiChooseUiSizeStep(c.scale, c.w, c.h), c.step) << c.scale << " " << c.w << "x" << c.h;
}

// --- the context

TEST_F(UiApiFixture, SetAccountResetsOnlyOnAChange) {
  UiContextCreate();
  const uint32_t created = UiContextGetPlayStart();
  EXPECT_EQ(UiContextGetLastNotice(), created);
  // The keys differ in their last word only, so a comparison that stopped short of four words
  // would miss the change.
  const uint32_t a[4] = {1, 2, 3, 4}, b[4] = {1, 2, 3, 5};
  // An advance of 120000 moves the play start by 2 and one of 60000 by 1, but only when the
  // account changes. Setting the same key again after the second advance leaves it at created + 2;
  // the new key then moves it to created + 3.
  TimeAdvance(120000);
  UiContextSetAccount(a);
  EXPECT_EQ(g.districtResets, 1u);
  EXPECT_EQ(UiContextGetPlayStart(), created + 2);
  TimeAdvance(60000);
  UiContextSetAccount(a);
  EXPECT_EQ(g.districtResets, 1u);
  EXPECT_EQ(UiContextGetPlayStart(), created + 2);
  UiContextSetAccount(b);
  EXPECT_EQ(g.districtResets, 2u);
  EXPECT_EQ(UiContextGetPlayStart(), created + 3);
  EXPECT_EQ(UiContextGet()->accountKey[3], 5u);
  UiContextDestroy();
  EXPECT_FALSE(UiContextExists());
}

// Runs the statement in a child, which must end on an assertion; returns the
// assertion's text from the crash log the child wrote.
std::string DeathAssertion(const std::function<void()>& statement) {
  // The old log is removed first, or the text of an earlier crash could pass for this one. The
  // child writes the file and the parent reads it after the child has ended. "Assertion: " is 11
  // characters long, and the rest of that line is returned; without such a line the result is
  // empty and the caller's comparison fails.
  const std::string log = std::string(DataDirGetOs()) + "/Zentharo.log";
  std::remove(log.c_str());
  EXPECT_EXIT(statement(), testing::ExitedWithCode(1), "");
  std::string text = TestReadFile(log);
  const size_t at = text.find("Assertion: ");
  if (at == std::string::npos) return "";
  text = text.substr(at + 11);
  return text.substr(0, text.find_first_of("\r\n"));
}

TEST(UiApiDeathTest, TheContextIsMadeOnce) {
  // In this style the child starts the test binary again instead of only forking, so the code of
  // the test ahead of the death statement runs in the child as well.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EQ(DeathAssertion([] {
              UiContextCreate();
              UiContextCreate();
            }),
            "!s_context");
  // The contexts of the first check were made in its child, so this process has none and the call
  // meets a missing context.
  EXPECT_EQ(DeathAssertion([] { UiContextGet(); }), "s_context");
}

// --- the services

TEST(UiApi, TerritoryNames) {
  // Indexed by territory + 2, because the range starts at -2. Territories 5 and 6 share the name
  // 2577, while -1 and 7 have none and give 100298.
  const uint32_t expected[] = {2575, 100298, 2576, 2580, 2578, 2581, 2579, 2577, 2577, 100298};
  for (int32_t t = -2; t <= 7; ++t) EXPECT_EQ(UiTerritoryGetNameText(t), expected[t + 2]) << t;
  EXPECT_EQ(UiTerritoryGetNameText(INT32_MIN), 100298u);
}

TEST(UiApi, AnchorFlags) {
  // Worked for the row {600, 10, 300, 100}: the rect ends at 900, so it is 600 from the left and
  // 100 from the right, and its centre 750 is 250 from the parent's 500. The right edge is nearest
  // and gives 8. Vertically the distances are 10 and 690, which gives 4.
  struct Case {
    float x, y, w, h;
    bool noCentre;
    uint32_t flags;
  } cases[] = {
      // Parent 1000 x 800.
      {10, 10, 100, 100, false, 2 | 4},
      {890, 690, 100, 100, false, 8 | 0x10},
      {10, 690, 100, 100, true, 2 | 0x10},
      // Equally far from both edges: the near one.
      {450, 350, 100, 100, true, 2 | 4},
      // Centred: no flag without the no-centre flag.
      {450, 350, 100, 100, false, 0},
      // The centre nearer than the left but not than the right edge.
      {600, 10, 300, 100, false, 8 | 4},
      // Centre distance equal to an edge distance: that edge wins.
      {0, 0, 500, 400, false, 2 | 4},
      // Outside the parent: distances, not signed offsets.
      {-50, -50, 100, 100, false, 2 | 4},
      {1100, 900, 100, 100, false, 8 | 0x10},
  };
  const float parent[2] = {1000, 800};
  for (const Case& c : cases) {
    const float pos[2] = {c.x, c.y}, size[2] = {c.w, c.h};
    EXPECT_EQ(UiCalcAnchorFlags(pos, size, parent, c.noCentre), c.flags)
        << c.x << "," << c.y << " " << c.w << "x" << c.h << " " << c.noCentre;
  }
}

TEST(UiApi, WikiAddresses) {
  EXPECT_TRUE(UiUrlIsWiki("https://wiki.example.test/page"));
  EXPECT_TRUE(UiUrlIsWiki("wiki."));
  EXPECT_FALSE(UiUrlIsWiki("https://example.test/wiki/page"));
  EXPECT_FALSE(UiUrlIsWiki(""));
}

// A frame system for the broadcasts, with one frame that takes the launch
// notice and the state question.
class UiApiFrames : public FrameFixture {
 protected:
  static std::vector<std::string> s_urls;
  static uint32_t s_state;
  static uintptr_t Proc(const FrameMsgHeader* hdr, void* param, void* reply) {
    // The address is copied into a string at once, as the pointer belongs to the sender of the
    // notice.
    if (hdr->msgId == UI_MSG_LAUNCH_URL) s_urls.push_back(static_cast<const char*>(param));
    // The reply is written only when there is a state to give, so a silent listener leaves the
    // asker's own value standing.
    if (hdr->msgId == UI_MSG_GET_STATE && s_state != UI_STATE_NONE)
      *static_cast<uint32_t*>(reply) = s_state;
    return FrameDefProc(hdr, param, reply);
  }
  void SetUp() override {
    FrameFixture::SetUp();
    s_urls.clear();
    s_state = UI_STATE_NONE;
    m_frame = FrameCreate(0, 0, 7, Proc, 0, nullptr);
    ASSERT_NE(m_frame, 0u);
  }
  // Kept out of SetUp so that a test can first see what happens while no frame is registered for
  // the two messages.
  void Listen() {
    FrameRegisterMessage(m_frame, UI_MSG_LAUNCH_URL);
    FrameRegisterMessage(m_frame, UI_MSG_GET_STATE);
  }
  FrameId m_frame = 0;
};
std::vector<std::string> UiApiFrames::s_urls;
uint32_t UiApiFrames::s_state = UI_STATE_NONE;

TEST_F(UiApiFrames, StateAndLaunches) {
  // Nobody answers: no state, and a launch goes nowhere.
  EXPECT_EQ(UiGetState(), UI_STATE_NONE);
  UiLaunchUrlString("https://example.test/");
  EXPECT_TRUE(s_urls.empty());

  Listen();
  // The frame is registered now but does not write a reply, and that must read the same as having
  // no listener.
  EXPECT_EQ(UiGetState(), UI_STATE_NONE);
  s_state = UI_STATE_PREGAME_CHAR_CREATE_PREPARE;
  EXPECT_EQ(UiGetState(), 3u);

  char expected[256];
  UrlGet(17, sizeof(expected), expected);
  ASSERT_NE(expected[0], 0);
  UiLaunchUrl(17);
  UiLaunchUrlString("https://wiki.example.test/a");
  // U+00E9 and U+4E2D: two and three bytes.
  UiLaunchUrlWide(u"https://example.test/\u00e9\u4e2d");
  EXPECT_EQ(s_urls, (std::vector<std::string>{expected, "https://wiki.example.test/a",
                                               "https://example.test/\xc3\xa9\xe4\xb8\xad"}));
}

// UiStart's root is tested with the root (uiroot_test.cpp).

TEST(UiApiDeathTest, LaunchIdsAndEmptyTexts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // 0 and 52 lie just outside the valid ids at either end, and each is stopped by an assertion of
  // its own.
  EXPECT_EQ(DeathAssertion([] { UiLaunchUrl(0); }), "urlId != URL_ID_NONE");
  EXPECT_EQ(DeathAssertion([] { UiLaunchUrl(52); }), "urlId < URL_IDS");
  EXPECT_EQ(DeathAssertion([] { UiLaunchUrlString(""); }), "url[0]");
  EXPECT_EQ(DeathAssertion([] { UiLaunchUrlWide(u""); }), "url[0]");
}

}  // namespace

// The calls recorded so far (sounds among them), emptied; for the other
// tests of the shell.
std::vector<std::string> UiTestTakeCalls() { return std::exchange(g.calls, {}); }

namespace {

TEST_F(UiApiFixture, PlaySound) {
  // The last call has file id 0, which gives null before SndPlay is reached, so three calls leave
  // two lines. The flags 0x2042 and 0x2062 differ in the bit 0x20, the looping flag.
  EXPECT_NE(UiPlaySound(192402), nullptr);
  UiPlaySound(192402, true);
  EXPECT_EQ(UiPlaySound(0), nullptr);
  EXPECT_EQ(g.calls, (std::vector<std::string>{"SndPlay f291 0102 0x2042",
                                               "SndPlay f291 0102 0x2062"}));
}

TEST_F(UiApiFixture, SkillImage) {
  // Words 35 and 36: the two files the mission client fetches for a skill.
  uint8_t record[CONST_SKILL_BYTES] = {};
  // Words are four bytes, so the image lies at byte 140 and the alternate at byte 144 of the
  // record. The alternate is still 0 in the first two checks, and the normal image must then serve
  // for both choices.
  const uint32_t image = 0x1234, alternate = 0x5678;
  std::memcpy(record + 35 * 4, &image, 4);
  EXPECT_EQ(UiSkillChooseImage(record, false), image);
  EXPECT_EQ(UiSkillChooseImage(record, true), image);  // no alternate
  std::memcpy(record + 36 * 4, &alternate, 4);
  EXPECT_EQ(UiSkillChooseImage(record, false), image);
  EXPECT_EQ(UiSkillChooseImage(record, true), alternate);
  // The program's table answers for every skill; none beyond it.
  g.altArt = true;
  EXPECT_EQ(UiSkillGetImageFile(CONST_SKILLS - 1),
            UiSkillChooseImage(ConstSkillGetData(CONST_SKILLS - 1), true));
  EXPECT_EQ(UiSkillGetImageFile(CONST_SKILLS), 0u);
}

TEST_F(UiApiFixture, PreferredDistrict) {
  constexpr unsigned kPrefLanguage = 3, kPrefTerritory = 4;
  // Map 5 is of type 19 (international districts).
  struct Case {
    const char* name;
    uint32_t map, prefTerritory, prefLanguage;
    // The territories of the login and of the account; they come into play when the saved one is
    // 7, first the login's and then, if that is 7 too, the account's.
    int32_t login, account;
    // The language the district reports, tried when the saved one does not fit. Territory 2 does
    // not offer 6, so a district language of 9 is taken, while 1 does not fit either and the
    // result is 0.
    uint32_t district;
    int32_t territory, language;
  } cases[] = {
      {"as saved", 0, 2, 3, 0, 0, 18, 2, 3},
      {"territory 7: the login's", 0, 7, 0, 1, 0, 18, 1, 0},
      {"territory 7 and login 7: the account's", 0, 7, 4, 7, 2, 18, 2, 4},
      {"a language the territory does not offer: the district's", 0, 2, 6, 0, 0, 9, 2, 9},
      {"neither fits: the district's checked", 0, 2, 6, 0, 0, 1, 2, 0},
      {"a language of 11 or more", 0, 2, 11, 0, 0, 18, 2, 0},
      {"territory 0 offers only 0", 0, 0, 3, 0, 0, 18, 0, 0},
      {"map type 19: international, language 0", 5, 2, 3, 0, 2, 18, -2, 0},
      {"map type 19 from a territory that stands alone", 5, 2, 3, 0, 5, 18, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PrefSetValue(kPrefTerritory, c.prefTerritory);
    PrefSetValue(kPrefLanguage, c.prefLanguage);
    g.territory = c.login;
    g.accountTerritory = c.account;
    g.districtLanguage = c.district;
    // Neither output may be -9, so one that was left unwritten fails the comparison.
    int32_t territory = -9, language = -9;
    UiGetPreferredDistrict(c.map, &territory, &language);
    EXPECT_EQ(territory, c.territory);
    EXPECT_EQ(language, c.language);
  }
}

TEST(UiApiDeathTest, PreferredDistrictChecks) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  int32_t t = 0, l = 0;
  // CONST_MISSION_MAPS is one past the last map. Each of the three checks breaks a single
  // argument, so the text shows which assertion stopped it.
  EXPECT_EQ(DeathAssertion([&] { UiGetPreferredDistrict(CONST_MISSION_MAPS, &t, &l); }),
            "MISSIONS != mission");
  EXPECT_EQ(DeathAssertion([&] { UiGetPreferredDistrict(0, nullptr, &l); }), "preferredTerritory");
  EXPECT_EQ(DeathAssertion([&] { UiGetPreferredDistrict(0, &t, nullptr); }), "preferredLanguage");
}

// --- the real start on the offscreen driver, in a child process

int g_renders = 0;
// The number of contexts before the child makes its own. One more means that context is alive, and
// the same number again means it has ended.
unsigned g_baseContexts = 0;
bool g_created = false;
// Set by ProbeRender while the context is alive, because by the time the test looks the context is
// already gone.
bool g_stillRunning = false;

// Lets three renders pass and acts on the fourth. The state is sampled before anything is shut
// down, then the UI goes first and the event context after it, since the frame system and the
// device handles belong to a context that is still there. Ending the context is what lets the
// test's wait finish.
void ProbeRender(const EventInfo*, const void*) {
  if (++g_renders < 4) return;
  // Frames were presented (event 8) and nothing ended the context.
  g_stillRunning = EventSchedulerContextCount() == g_baseContexts + 1 &&
                   Only(g.calls, {"EventContextShutdown"}).empty();
  UiShutdown();
  EventContextShutdown();
}

void OnCreate(const EventInfo*, const void*) {
  UiLoginRecord record = TestRecord();
  g_created = UiCreateDevice(&record);

  // After a failed start no render handler is needed: Fail has already ended the event context, so
  // the test's wait still finishes and reports created as 0.
  if (!g_created) return;
  // A headless context has no window size of its own.
  uint32_t stop = 0, size[2] = {1024, 768};
  EventInfo info{EVENT_MODE_LIVE, EVENT_RESIZED, 8, &stop, nullptr};
  FrameOnScreenSize(&info, size);
  // Registered only once the device start has succeeded, so the renders it counts are those of a
  // running UI.
  EventHandlerRegister(EVENT_RENDER, ProbeRender, -1);
}

TEST_F(UiApiFixture, RealDeviceStartsRendersAndShutsDown) {
  // A child process is needed because the statement replaces window and device hooks for good. In
  // it g.real is set first, and the hooks and the offscreen window are installed before the
  // context is created, because OnCreate opens the device through them. The exit code is 0 only if
  // all six conditions hold; the line on stderr tells which one did not.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        g.real = true;
        PrefSetFlag(UI_PREF_WINDOWED, 1);
        PropContextSet(nullptr);
        dx9test::ResetStandIn();
        dx9test::InstallAllHooks();
        WinSoftReset();
        WinSdlUseOffscreen();
        WinSdlInstall();
        GrDeviceResetInterfaceForTest();
        g_baseContexts = EventSchedulerContextCount();
        EventContextCreate(OnCreate, 0, nullptr, nullptr);
        const bool ended =
            TestWaitUntil([] { return EventSchedulerContextCount() == g_baseContexts; });
        const bool wiped = UiGetLoginRecord()->password[0] == 0;
        const bool noAlert = Only(g.calls, {"AlertShow", "AlertAskYesNo"}).empty();
        const bool shutDown = Has(g.calls, "FrameShutdown") && !FrameIsInitialized();
        std::fprintf(stderr, "ended %d created %d renders %d running %d wiped %d alert %d down %d\n",
                     ended, g_created, g_renders, g_stillRunning, wiped, !noAlert, shutDown);
        // The device and the event layer stay as the context left them; the
        // process ends without tearing them down.
        std::fflush(stderr);
        std::_Exit(ended && g_created && g_stillRunning && wiped && noAlert && shutDown ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
