// The graphics device, as tables of the records it sends.
#include "engine/gr/grdevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "engine/gr/grcallback.h"
#include "engine/gr/grdevice_test_seams.h"
#include "engine/gr/grdevice_testutil.h"
#include "engine/gr/grid.h"
#include "engine/gr/grperf.h"
#include "engine/gr/grperfgraph_internal.h"
#include "engine/gr/img/imgfmt.h"

namespace {

using GrDevice = GrDeviceFixture;

// Joins the parts in order, so that an expected payload can mix literal words with the words of a
// pointer, as {3} followed by GrPtrWords(...) does in the creation test.
std::vector<uint32_t> Words(std::initializer_list<std::vector<uint32_t>> parts) {
  std::vector<uint32_t> words;
  for (const auto& part : parts) words.insert(words.end(), part.begin(), part.end());
  return words;
}

// Payload words hold floats by bit pattern, so the bytes are copied rather than the value
// converted: Bits(1) is 0x3F800000, while a cast would give 1. A zero float needs no call, since
// its pattern is the plain word 0.
uint32_t Bits(float value) {
  uint32_t bits;
  memcpy(&bits, &value, 4);
  return bits;
}

// The third argument of Create comes back as the first word of the create record, ahead of the
// callback table's address.
TEST_F(GrDevice, CreationSendsTheCallbackTableAsTheLastRecordOfItsBuffer) {
  uint32_t live = IGrDeviceGetCount();
  HGrDevice device = Create(GR_INTERFACE_DIRECT3D9, nullptr, 3);
  ASSERT_TRUE(device);
  EXPECT_EQ(IGrDeviceGetCount(), live + 1);
  ASSERT_EQ(m_rec.calls.size(), 1u);
  EXPECT_EQ(m_rec.calls[0].deviceId, Id(device));
  EXPECT_EQ(m_rec.calls[0].Records(),
            (std::vector<GrRecord>{{DDI_CMD_CREATE, Words({{3}, GrPtrWords(&g_grCallbackTable)})}}));
  EXPECT_TRUE(GrDeviceExists());
  EXPECT_EQ(GrDeviceGetCurrentId(), Id(device));
  // The null handle resolves to the current device, so this also shows that the first device
  // created became current without a call to GrDeviceSetCurrent.
  EXPECT_EQ(GrDeviceGetInterface(nullptr), uint32_t(GR_INTERFACE_DIRECT3D9));
}

// A refused creation must leave no trace: the live count returns to its old value and no current
// device appears. The last argument of SetResult limits the refusal to one call, so it is armed
// again for the second error.
TEST_F(GrDevice, CreationFailsWhenTheDriverRefusesTheContext) {
  uint32_t live = IGrDeviceGetCount();
  for (uint32_t refusal : {DDI_ERR_NO_DEVICE, DDI_ERR_NO_DIRECT3D}) {
    m_rec.SetResult(DDI_CMD_CREATE, refusal, 1);
    EXPECT_EQ(Create(), nullptr);
    EXPECT_EQ(IGrDeviceGetCount(), live);
    EXPECT_FALSE(GrDeviceExists());
  }
}

TEST_F(GrDevice, CreationCopiesAnotherDevicesMetricsModeAndTitle) {
  HGrDevice first = Create();
  GrDeviceSetMode(first, GR_MODE_WINDOWED);
  // The metric goes to fullscreen while windowed is the current mode, so the check on the second
  // device fails if only the current mode's set is copied.
  GrDeviceSetModeMetric(first, GR_MODE_FULLSCREEN, GR_METRIC_GAMMA, 70000);
  GrDeviceSetTitle(first, u"Kestrune \u00e9");
  HGrDevice second = Create(GR_INTERFACE_DIRECT3D9, first);
  EXPECT_EQ(Ptr(second)->m_mode, uint32_t(GR_MODE_WINDOWED));
  EXPECT_EQ(GrDeviceGetModeMetric(second, GR_MODE_FULLSCREEN, GR_METRIC_GAMMA), 70000u);
  // The title is given in UTF-16 and kept in UTF-8, hence the two bytes C3 A9 for the one accented
  // letter.
  EXPECT_STREQ(IGrDeviceGetTitle(Id(second)), "Kestrune \xc3\xa9");
  // The first device stays current.
  EXPECT_EQ(GrDeviceGetCurrentId(), Id(first));
}

TEST_F(GrDevice, TheInterfaceIsTheFirstOfNullThenDirect3DThatAnswersWithoutFlag0x40000) {
  struct Case {
    uint32_t nullResult;
    uint32_t flags;
    uint32_t expected;
  };
  // The null interface is asked first and wins with a good answer that lacks the flag. The other
  // two rows rule it out in different ways, by an error result and by flag 0x40000 in a successful
  // answer, and both end at Direct3D 9.
  for (const Case& c : {Case{DDI_OK, 0, GR_INTERFACE_NULL},
                        Case{DDI_ERR_NOT_POSSIBLE, 0, GR_INTERFACE_DIRECT3D9},
                        Case{DDI_OK, 0x40000, GR_INTERFACE_DIRECT3D9}}) {
    // The choice is cached for the process; without this reset the second and third rows would get
    // the first row's answer back.
    GrDeviceResetInterfaceForTest();
    m_rec.Clear();
    m_rec.SetInterfaceResult(GR_INTERFACE_NULL, c.nullResult);
    m_rec.adapters[0].flags = c.flags;
    EXPECT_EQ(GrDeviceSelectInterface(), c.expected);
    // Asked directly with device 0; cached afterwards.
    ASSERT_FALSE(m_rec.calls.empty());
    EXPECT_EQ(m_rec.calls[0].interfaceId, uint32_t(GR_INTERFACE_NULL));
    EXPECT_EQ(m_rec.calls[0].deviceId, 0u);
    EXPECT_EQ(m_rec.calls[0].Records()[0].type, uint32_t(DDI_CMD_ADAPTER_INFO));
    m_rec.Clear();
    EXPECT_EQ(GrDeviceSelectInterface(), c.expected);
    EXPECT_TRUE(m_rec.calls.empty());
  }
}

TEST_F(GrDevice, AModeSwitchIsSentAtTheNextSubFrameAndTheSameModeSendsNothing) {
  HGrDevice device = CreateValidated();
  // Setting the mode only marks settings as pending. The clear that follows opens a sub-frame, and
  // that sends the settings record to the driver at once, while the clear's own record stays
  // queued until the flush.
  GrDeviceSetMode(device, GR_MODE_WINDOWED);
  EXPECT_TRUE(m_rec.calls.empty());
  GrDeviceClear(device, GR_CLEAR_DEPTH, nullptr);
  EXPECT_EQ(m_rec.Records(), (std::vector<GrRecord>{{DDI_CMD_SETTINGS, {GR_PENDING_ALL}}}));
  EXPECT_TRUE(GrDeviceFlush(device));
  EXPECT_EQ(SettingsSent(m_rec.Records()).size(), 1u);
  m_rec.Clear();
  // Choosing the mode that is already current marks nothing, so the flush carries the clear alone.
  // Its second word, the colour, is 0 for a null colour pointer.
  GrDeviceSetMode(device, GR_MODE_WINDOWED);
  GrDeviceClear(device, GR_CLEAR_DEPTH, nullptr);
  EXPECT_TRUE(GrDeviceFlush(device));
  EXPECT_EQ(m_rec.Records(), (std::vector<GrRecord>{{DDI_CMD_CLEAR, {GR_CLEAR_DEPTH, 0}}}));
}

TEST_F(GrDevice, MetricsMarkPendingBitsOnlyOnTheCurrentMode) {
  HGrDevice device = CreateValidated();
  EXPECT_EQ(GrDeviceGetMetric(device, GR_METRIC_SHADER_LEVEL), 0u);  // no mode yet
  EXPECT_EQ(GrDeviceGetMode(device), uint32_t(GR_MODES));
  // The mode switch marks GR_PENDING_ALL, and the validate sends it. Otherwise those bits would
  // still be set in the loop below and hide the ones a single metric adds.
  GrDeviceSetMode(device, GR_MODE_FULLSCREEN);
  EXPECT_TRUE(GrDeviceValidate(device));
  m_rec.Clear();
  struct Case {
    uint32_t mode, metric, pending;
  };
  // A value is stored in whichever mode is named, but pending bits appear only for the current
  // one, so the windowed row expects 0. Borderless marks three bits, 0x80000 | 0x2000 | 0x400: it
  // shares 0x2000 with the back-buffer height, and 0x80000 is the bit that GR_PENDING_ALL leaves
  // out. Caps are stored without marking anything.
  for (const Case& c : {Case{GR_MODE_WINDOWED, GR_METRIC_BORDERLESS, 0},
                        Case{GR_MODE_FULLSCREEN, GR_METRIC_BORDERLESS, 0x82400},
                        Case{GR_MODE_FULLSCREEN, GR_METRIC_COLOR_BITS, 0x1},
                        Case{GR_MODE_FULLSCREEN, GR_METRIC_BACKBUFFER_CY, 0x2000},
                        Case{GR_MODE_FULLSCREEN, GR_METRIC_VSYNC, 0x800},
                        Case{GR_MODE_FULLSCREEN, GR_METRIC_CAPS, 0}}) {
    GrDeviceSetModeMetric(device, c.mode, c.metric, 5);
    EXPECT_EQ(Ptr(device)->m_pending, c.pending) << c.metric;
    EXPECT_EQ(GrDeviceGetModeMetric(device, c.mode, c.metric), 5u);
    // Bits accumulate until they are sent, so they are cleared by hand to let the next row show
    // only its own.
    Ptr(device)->m_pending = 0;
  }
  EXPECT_EQ(GrDeviceGetMetric(device, GR_METRIC_BORDERLESS), 5u);
  EXPECT_EQ(GrDeviceGetMetric(device, GR_METRIC_GAMMA), 0u);  // never set
  // The shader level was not set in this mode. The plain metric read gives 0 for an unset metric,
  // as for gamma above, but this accessor falls back to 3.
  EXPECT_EQ(GrDeviceGetShaderLevelById(Id(device)), 3u);
}

TEST_F(GrDevice, DeathTextureLimitsCannotBeSetAndModesAreBounded) {
  // The threadsafe style runs the test binary again for a death check and repeats the test up to
  // that statement, so the child process builds its own device first.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  HGrDevice device = CreateValidated();
  EXPECT_EXIT(GrDeviceSetModeMetric(device, 0, GR_METRIC_TEXTURE_MAX_CX, 1),
              testing::ExitedWithCode(1), "");
  // GR_MODES stands for no mode chosen yet and is one past the last row of the metric table, so it
  // can be read back from a device but not set.
  EXPECT_EXIT(GrDeviceSetMode(device, GR_MODES), testing::ExitedWithCode(1), "");
  EXPECT_EXIT(GrDeviceCreate(5, 0, nullptr), testing::ExitedWithCode(1), "");
}

TEST_F(GrDevice, AFailedFlushKeepsThePendingBitsForTheNextOne) {
  // Create is used instead of CreateValidated because a new device starts with GR_PENDING_ALL
  // still unsent, which gives the failing flush something to lose.
  HGrDevice device = Create();
  m_rec.Clear();
  m_rec.SetResult(DDI_CMD_SETTINGS, DDI_ERR_SETTINGS, 1);
  // The error is armed for one call. The first validate fails and keeps the bits, the second sends
  // the same mask again and clears them, and the third has nothing to send, so it succeeds without
  // calling the driver.
  EXPECT_FALSE(GrDeviceValidate(device));
  EXPECT_TRUE(GrDeviceValidate(device));
  EXPECT_EQ(SettingsSent(m_rec.Records()), (std::vector<uint32_t>{GR_PENDING_ALL, GR_PENDING_ALL}));
  m_rec.Clear();
  EXPECT_TRUE(GrDeviceValidate(device));
  EXPECT_TRUE(m_rec.calls.empty());
}

TEST_F(GrDevice, FogPushSetAndPopSendTheRestoredRecord) {
  HGrDevice device = CreateValidated();
  const uint32_t red = 0xFFFF0000, blue = 0xFF0000FF;
  GrDeviceSetFog(device, &red, 1.0f, 2.0f);
  // Push adds a copy of the top record and sends nothing; the blue fog and the haze then change
  // only that copy, and the pop uncovers the red record again.
  GrDevicePushFog(device);
  GrDeviceSetFog(device, &blue, 3.0f, 4.0f);
  GrDeviceSetHaze(device, 5.0f, 6.0f);
  GrDevicePopFog(device);
  EXPECT_EQ(Ptr(device)->m_pending, uint32_t(GR_PENDING_FOG));
  GrDevicePopFog(device);  // only the base record left: nothing
  EXPECT_TRUE(GrDeviceValidate(device));
  // The pop restores fog and haze together, so it sends two records, the haze with zeros because
  // the base record had none. The last word of both kinds is the in-frame flag, 0 here. The second
  // pop adds nothing, and one settings record closes the list for the whole sequence.
  std::vector<GrRecord> expected = {
      {DDI_CMD_FOG, {red, Bits(1), Bits(2), 0}},
      {DDI_CMD_FOG, {blue, Bits(3), Bits(4), 0}},
      {DDI_CMD_HAZE, {Bits(5), Bits(6), 0}},
      {DDI_CMD_FOG, {red, Bits(1), Bits(2), 0}},
      {DDI_CMD_HAZE, {0, 0, 0}},
      {DDI_CMD_SETTINGS, {GR_PENDING_FOG}},
  };
  EXPECT_EQ(m_rec.Records(), expected);
  // Inside a frame the flag is set and nothing becomes pending.
  m_rec.Clear();
  // The clear opens a frame. From here on fog records carry the flag 1 and take effect by
  // themselves, so no pending bit is needed.
  GrDeviceClear(device, GR_CLEAR_DEPTH, nullptr);
  GrDevicePushFog(device);
  GrDevicePopFog(device);
  EXPECT_EQ(Ptr(device)->m_pending, 0u);
  GrDeviceFlush(device);
  expected = {{DDI_CMD_CLEAR, {GR_CLEAR_DEPTH, 0}},
              {DDI_CMD_FOG, {red, Bits(1), Bits(2), 1}},
              {DDI_CMD_HAZE, {0, 0, 1}}};
  EXPECT_EQ(m_rec.Records(), expected);
}

TEST_F(GrDevice, ViewportClipPlanesAndTitleOutsideAFrameBecomePending) {
  HGrDevice device = CreateValidated();
  const float viewport[4] = {0.0f, 0.25f, 0.5f, 1.0f};
  GrDeviceSetViewport(device, viewport);
  const float plane[4] = {1, 0, 0, -2};
  GrDeviceSetClipPlanes(device, 1, plane);
  EXPECT_STREQ(IGrDeviceGetTitle(Id(device)), "Untitled");
  GrDeviceSetTitle(device, u"Kestrune");
  EXPECT_STREQ(IGrDeviceGetTitle(Id(device)), "Kestrune");
  EXPECT_TRUE(GrDeviceValidate(device));
  // The viewport and the planes send their values at once and also mark a bit. The title has no
  // record of its own: only its bit goes out, and the text is read through IGrDeviceGetTitle. The
  // three bits leave in one settings record, 0x40000 | 0x2 | 0x10000 = 0x50002.
  std::vector<GrRecord> expected = {
      {DDI_CMD_VIEWPORT, {0, Bits(0.25f), Bits(0.5f), Bits(1), 0}},
      {DDI_CMD_CLIP_PLANES, {0, 1, Bits(1), 0, 0, Bits(-2)}},
      {DDI_CMD_SETTINGS, {GR_PENDING_VIEWPORT | GR_PENDING_CLIP_PLANES | GR_PENDING_TITLE}},
  };
  EXPECT_EQ(m_rec.Records(), expected);
}

TEST_F(GrDevice, ResetAndAdapterQueriesGoStraightToTheDriver) {
  HGrDevice device = CreateValidated();
  uint32_t resets = GrDeviceGetResetCount(device);
  EXPECT_EQ(GrDeviceReset(device), 0u);
  // A reset asked for by the engine and one reported by the driver both raise the count, hence +
  // 2, but only the first makes a driver call.
  IGrDeviceNotifyReset(Id(device));
  EXPECT_EQ(GrDeviceGetResetCount(device), resets + 2);
  ASSERT_EQ(m_rec.calls.size(), 1u);
  EXPECT_EQ(m_rec.calls[0].deviceId, Id(device));
  EXPECT_EQ(m_rec.calls[0].Records(), (std::vector<GrRecord>{{DDI_CMD_RESET, {}}}));
  // The reset notice goes out with the next present, once.
  m_rec.Clear();
  GrDeviceEndFrame(device);
  GrDeviceEndFrame(device);
  std::vector<uint32_t> notices;
  for (const GrRecord& record : m_rec.Records())
    if (record.type == DDI_CMD_PRESENT) notices.push_back(record.words[0]);
  // Two resets before the first present still give a single notice: the first present carries 1
  // and clears it, the second carries 0.
  EXPECT_EQ(notices, (std::vector<uint32_t>{1, 0}));

  m_rec.Clear();
  m_rec.adapters = {{u"First", 0x10, 64}, {u"Second adapter", 0x20, 128}};
  // Room for eight characters including the terminator, so "Second adapter" is cut to the seven
  // characters "Second ".
  char16_t text[8];
  uint32_t flags = 1, value = 1;
  EXPECT_TRUE(GrDeviceGetAdapterInfo(GR_INTERFACE_DIRECT3D9, 1, 8, text, &flags, &value));
  EXPECT_EQ(std::u16string(text), u"Second ");
  EXPECT_EQ(flags, 0x20u);
  EXPECT_EQ(value, 128u);
  ASSERT_EQ(m_rec.calls.size(), 1u);
  EXPECT_EQ(m_rec.calls[0].deviceId, 0u);
  EXPECT_EQ(m_rec.calls[0].Records()[0].words[0], 1u);
  // Index 2 is one past the two adapters. A failed query clears its outputs instead of leaving the
  // previous answer, and the same holds for the display mode query below.
  EXPECT_FALSE(GrDeviceGetAdapterInfo(GR_INTERFACE_DIRECT3D9, 2, 8, text, &flags, &value));
  EXPECT_EQ(text[0], 0);
  EXPECT_EQ(flags, 0u);

  m_rec.modes = {{800, 600, 16, 60}, {1024, 768, 24, 75}};
  uint32_t width, height, bits, refresh;
  EXPECT_TRUE(GrDeviceEnumDisplayMode(GR_INTERFACE_DIRECT3D9, 0, 1, &width, &height, &bits,
                                      &refresh));
  EXPECT_EQ(width, 1024u);
  EXPECT_EQ(refresh, 75u);
  EXPECT_FALSE(GrDeviceEnumDisplayMode(GR_INTERFACE_DIRECT3D9, 0, 2, &width, &height, &bits,
                                       &refresh));
  EXPECT_EQ(width, 0u);
}

TEST_F(GrDevice, WindowImeCapsAndConstants) {
  HGrDevice device = CreateValidated();
  m_rec.window = reinterpret_cast<WinHandleTag*>(uintptr_t(0x1234));
  EXPECT_EQ(GrDeviceGetWindow(device), m_rec.window);
  EXPECT_TRUE(GrDeviceImeCommand(device, 3, 7, 8));
  GrDeviceDisableCaps(device, 0x8000);
  // These three requests reach the driver in a call each, without waiting for a flush.
  ASSERT_EQ(m_rec.calls.size(), 3u);
  EXPECT_EQ(GrRecordTypes(m_rec.calls[0].Records()), std::vector<uint32_t>{DDI_CMD_GET_WINDOW});
  EXPECT_EQ(m_rec.calls[1].Records(), (std::vector<GrRecord>{{DDI_CMD_IME, {3, 7, 8}}}));
  EXPECT_EQ(m_rec.calls[2].Records(), (std::vector<GrRecord>{{DDI_CMD_DISABLE_CAPS, {0x8000}}}));

  const float values[4] = {1, 2, 3, 4};
  // Setting constant 2 in an empty table grows it to three records. A record is four floats, so
  // constant 2 starts at index 2 * 4 = 8 and ends at 11, and the skipped records read as zero.
  GrDeviceSetConstant(device, 2, values);
  uint32_t count = 0;
  const float* records = nullptr;
  IGrDeviceGetConstants(Id(device), &count, &records);
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(records[0], 0.0f);
  EXPECT_EQ(records[8], 1.0f);
  EXPECT_EQ(records[11], 4.0f);
}

TEST_F(GrDevice, DebugModesZeroAndOneSwitchThePerformanceDisplay) {
  HGrDevice device = CreateValidated();
  GrDeviceSetDebugMode(device, 1);
  EXPECT_EQ(GrDeviceGetDebugMode(device), 1u);
  GrDeviceSetDebugMode(device, 0);
  EXPECT_TRUE(GrDeviceFlush(device));
  std::vector<GrRecord> expected = {{DDI_CMD_PERF_DISPLAY, {1}}, {DDI_CMD_PERF_DISPLAY, {0}}};
  EXPECT_EQ(m_rec.Records(), expected);
}

// The trace hook is a plain function and can't capture, so it reaches the running test's list
// through this pointer, which is null outside that test.
std::vector<std::string>* s_events = nullptr;
void TraceStep(const char* step) {
  // Flush steps are dropped because the driver callback already logs the records that a flush
  // hands over.
  if (s_events && std::string(step) != "flush") s_events->push_back(step);
}

TEST_F(GrDevice, TheEndOfFramePresentsFlushesThenRunsTheUpkeepInOrder) {
  HGrDevice device = CreateValidated();
  std::vector<std::string> events;
  s_events = &events;
  GrDeviceSetTraceForTest(TraceStep);
  // Driver records enter the list as their type numbers and upkeep steps as their names. One
  // shared list is what makes the order between the two kinds checkable.
  m_rec.onCall = [&events](const GrRecordedCall& call) {
    for (uint32_t type : GrRecordTypes(call.Records())) events.push_back(std::to_string(type));
  };
  uint32_t frames = GrPerfGetCounter(GR_COUNTER_FRAMES, GR_PERIOD_TOTAL);
  GrDeviceEndFrame(device);
  // Both hooks lead to the local list, so they are removed before it goes out of scope; a later
  // driver call would otherwise write to a dead vector.
  GrDeviceSetTraceForTest(nullptr);
  s_events = nullptr;
  m_rec.onCall = nullptr;
  std::vector<std::string> expected = {
      "30",  // the frame-time graph
      "15",
      "GrFontUpdate",
      "GrLightUpdateStats",
      "GrPerfFrameStep",
      "GrTextureFrameBegin",
      "GrMaterialFilePoll",
      "GrTextureFrameUpkeep",
      "GrTextureCubeFrameUpkeep",
      "FontColorPurge",
  };
  EXPECT_EQ(events, expected);
  EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_FRAMES, GR_PERIOD_TOTAL), frames + 1);
  EXPECT_FALSE(Ptr(device)->InFrame());
  EXPECT_FALSE(Ptr(device)->InSubFrame());
}

TEST_F(GrDevice, FrameTimesAreSmoothedAndALongFrameShowsWithTheCarriedError) {
  PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
  PropContextSet(context);
  TimeUseContextClock();
  TimeSetRealTime(TIME_EPOCH_FILETIME, 1000);
  HGrDevice device = CreateValidated();
  // Seeds the average at 30 ms with no carried error, so that the loop below can follow the same
  // arithmetic from a known start.
  GrDeviceSetFrameSmoothingForTest(0.03f, 0.0f);
  auto lastGraphValues = [this]() {
    std::vector<uint32_t> words;
    for (const GrRecord& record : m_rec.Records())
      if (record.type == DDI_CMD_PERF_GRAPH) words = record.words;
    // The record holds the address of the values rather than the values, so they are copied out:
    // first the measured frame time in milliseconds, then the smoothed one.
    const float* values = static_cast<const float*>(GrRecordPtr({0, words}, 1));
    return std::vector<float>(values, values + 2);
  };
  float average = 0.03f, error = 0.0f;
  for (int frame = 0; frame < 5; ++frame) {
    TimeAdvance(16);
    GrDeviceEndFrame(device);
    // The average moves an eighth of the way to the new time, and an eighth of the carried error
    // is added to what is shown. First frame: 0.03 + (0.016 - 0.03) / 8 = 0.02825, shown as 28.25
    // ms, which leaves an error of -0.01225. The error is the real time so far minus the shown
    // time so far.
    average += (0.016f - average) * 0.125f;
    float shown = average + error * 0.125f;
    error += 0.016f - shown;
    std::vector<float> values = lastGraphValues();
    EXPECT_EQ(values[0], 16.0f);
    EXPECT_FLOAT_EQ(values[1], shown * 1000.0f);
  }
  // A 300 ms frame bypasses the smoothing: it is shown in full plus the carried error. That
  // settles the difference between real and shown time, so the error returns to 0, while the
  // average stays as it was and one hitch does not distort later frames.
  TimeAdvance(300);
  GrDeviceEndFrame(device);
  std::vector<float> values = lastGraphValues();
  EXPECT_EQ(values[0], 300.0f);
  EXPECT_FLOAT_EQ(values[1], (0.3f + error) * 1000.0f);
  float newAverage, newError;
  GrDeviceGetFrameSmoothingForTest(&newAverage, &newError);
  EXPECT_EQ(newError, 0.0f);
  EXPECT_FLOAT_EQ(newAverage, average);
  Destroy(device);
  TimeUseOsClock();
  PropContextSet(nullptr);
  PropContextDestroy(context);
}

TEST_F(GrDevice, ReadPixelsConvertsOrZeroFillsAndReportsWhetherItDelivered) {
  HGrDevice device = CreateValidated();
  const uint32_t dims[2] = {2, 2};
  const uint32_t source[4] = {0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0};
  struct Case {
    const char* name;
    bool callCopy;
    const void* source;
    uint32_t result;
    bool expected;
    bool copied;
  };
  // The result tells whether the flush succeeded and the copy routine was called, not whether
  // there were pixels: without a source it is true over a zeroed buffer. In the two failing rows
  // the buffer ends zeroed as well.
  for (const Case& c : {Case{"with a source", true, source, DDI_OK, true, true},
                        Case{"without a source", true, nullptr, DDI_OK, true, false},
                        Case{"a failed flush", true, source, DDI_ERR_BAD_COMMAND, false, false},
                        Case{"no copy routine call", false, source, DDI_OK, false, false}}) {
    // Nonzero start values make the zero fill visible; a buffer left untouched would fail the
    // check.
    uint32_t bits[4] = {1, 2, 3, 4};
    m_rec.callCopy = c.callCopy;
    m_rec.sourceBits = c.source;
    m_rec.sourceFormat = GR_FORMAT_ARGB8888;
    m_rec.sourceWidth = 2;
    m_rec.sourceHeight = 2;
    // Two pixels of four bytes make a row of 8 bytes. Source and target share one format, so the
    // copied words must match exactly.
    m_rec.sourcePitch = 8;
    m_rec.SetResult(DDI_CMD_READ_PIXELS, c.result, c.result ? 1 : 0);
    EXPECT_EQ(GrDeviceReadPixels(device, GR_FORMAT_ARGB8888, dims, bits), c.expected) << c.name;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(bits[i], c.copied ? source[i] : 0u) << c.name;
  }
  // The record the driver reads.
  std::vector<GrRecord> records = m_rec.Records();
  ASSERT_EQ(records.back().type, uint32_t(DDI_CMD_READ_PIXELS));
  EXPECT_EQ(records.back().words.size(), 7u);
  EXPECT_EQ(records.back().words[2], uint32_t(GR_FORMAT_ARGB8888));
}

TEST_F(GrDevice, DestructionSendsFiveAndReleasesTheGraphsWithoutCommandsToTheDeadDevice) {
  HGrDevice keeper = CreateValidated();
  HGrDevice device = Create();
  uint32_t id = Id(device);
  // Read before the destruction, since the device and its graph are gone afterwards.
  uint32_t graphId = Ptr(device)->m_frameGraph->m_id;
  // The driver made performance pages for the graph on both devices.
  IGrIdMarkUsed(id, DDI_ID_PERF_GRAPH, graphId);
  IGrIdMarkUsed(Id(keeper), DDI_ID_PERF_GRAPH, graphId);
  uint32_t live = IGrDeviceGetCount();
  m_rec.Clear();
  Destroy(device);
  EXPECT_EQ(IGrDeviceGetCount(), live - 1);
  // Exactly one call, ending in the destroy record, shows that releasing the graph afterwards
  // sends nothing more under the dead device's id.
  ASSERT_EQ(m_rec.calls.size(), 1u);
  EXPECT_EQ(m_rec.calls[0].deviceId, id);
  EXPECT_EQ(m_rec.calls[0].Records().back(), (GrRecord{DDI_CMD_DESTROY, {}}));
  EXPECT_FALSE(GrIdMgr(DDI_ID_PERF_GRAPH).IsValid(graphId));
  // The other holder frees its page at its next flush.
  m_rec.Clear();
  // The keeper was marked as a user of the graph id too, so the graph's release queues a record
  // for it, which waits for this flush.
  EXPECT_TRUE(GrDeviceFlush(keeper));
  EXPECT_EQ(m_rec.Records(keeper ? Id(keeper) : 0),
            (std::vector<GrRecord>{{DDI_CMD_RELEASE_ID, {DDI_ID_PERF_GRAPH, graphId}}}));
  EXPECT_EQ(m_rec.calls.size(), 1u);
}

TEST_F(GrDevice, BackToTheBackBufferRunsEverythingBeforeReturning) {
  HGrDevice device = CreateValidated();
  GrDeviceClear(device, GR_CLEAR_COLOR, nullptr);
  // A null texture means the back buffer, sent as DDI_INVALID_ID. The test itself calls no flush:
  // the switch ends the sub-frame and empties the queues, yet the frame stays open. The clear
  // comes first in the list, so it still applies to the target that was set before.
  GrDeviceSetRenderTarget(device, nullptr, true);
  EXPECT_FALSE(Ptr(device)->InSubFrame());
  EXPECT_TRUE(Ptr(device)->InFrame());
  for (uint32_t q = 0; q < GR_QUEUES; ++q) EXPECT_EQ(Ptr(device)->Queued(q), 0u);
  std::vector<GrRecord> expected = {{DDI_CMD_CLEAR, {GR_CLEAR_COLOR, 0}},
                                    {DDI_CMD_RENDER_TARGET, {DDI_INVALID_ID, 1}}};
  EXPECT_EQ(m_rec.Records(), expected);
}

TEST_F(GrDevice, TheCurrentDeviceIsClearedWithItsDestruction) {
  HGrDevice device = Create();
  EXPECT_TRUE(GrDeviceExists());
  Destroy(device);
  EXPECT_FALSE(GrDeviceExists());
  EXPECT_EQ(GrDeviceGetCurrentId(), DDI_INVALID_ID);
  // With no device left, a null handle resolves to nothing, and the mode query answers GR_MODES,
  // the same value as for a device whose mode was not chosen yet.
  EXPECT_EQ(GrDeviceGetMode(nullptr), uint32_t(GR_MODES));
}

}  // namespace
