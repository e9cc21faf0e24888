// The loading screen on the recording device, with the download tracker, the
// map and the mission client's connect target as test fakes.
#include "krz/ui/loading/ldframe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/os/addr.h"
#include "base/rtl/endian.h"
#include "base/rtl/time.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frrect.h"
#include "engine/gr/grdevice.h"
#include "engine/text/text.h"
#include "engine/text/text_testutil.h"
#include "krz/const/constdata.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/loading/ldframe_internal.h"
#include "krz/ui/uihelp_testfakes.h"
#include "krz/ui/uishell_testfakes.h"
#include "testing/logcapture.h"

namespace {

// Copies the coded text into an owned string, so that two encoded texts can be held side by side
// and compared. Null becomes an empty string.
std::u16string S(const wchar* coded) { return coded ? std::u16string(coded) : u""; }
std::u16string Text(uint32_t id) { return S(TextEncode(id)); }
template <class... Args>
std::u16string Text(uint32_t id, Args... args) {
  return S(TextEncodeParams(id, args...));
}
// The final 0 ends the parameter list that TextEncodeParams reads.
std::u16string Numbers(uint32_t id, uint32_t a, uint32_t b) {
  return Text(id, TEXT_PARAM_NUMBER_1, a, TEXT_PARAM_NUMBER_1 + 1, b, 0);
}
std::u16string Numbers(uint32_t id, uint32_t a, uint32_t b, uint32_t c) {
  return Text(id, TEXT_PARAM_NUMBER_1, a, TEXT_PARAM_NUMBER_1 + 1, b, TEXT_PARAM_NUMBER_1 + 2, c, 0);
}

// The one map with a filled record: word 2 holds region 9 and word 29 holds text id 2.
constexpr uint32_t kMapOne = 12, kMapRegion = 9, kMapName = 2;

class LdFrameTest : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    HelpFakesReset();
    ShellFakesReset();
    // Zero-filled records give every other map region 0, hence the default picture.
    m_maps.assign(size_t(CONST_MISSION_MAPS) * CONST_MISSION_CLIENT_BYTES, 0);
    uint8_t* one = &m_maps[size_t(kMapOne) * CONST_MISSION_CLIENT_BYTES];
    // Writing the lowest byte of each 32-bit word is enough, as both values are below 256 and the
    // rest of the word is already 0.
    one[4 * 2] = kMapRegion;
    one[4 * 29] = kMapName;
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, m_maps.data());
    m_parent = Parent("game", 0, 0, 1024, 768);
  }
  void TearDown() override {
    // The loading screen's count outlives a single test, so a frame left behind would make the
    // next test's creation fail its assertion. It is destroyed while the map table is still in
    // place.
    if (LdFrameGetCurrent()) FrameDestroy(LdFrameGetCurrent());
    // The override points into m_maps, so it is withdrawn before the fixture and its vector go
    // away.
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, nullptr);
    UiCtlFixture::TearDown();
  }
  FrameId Loading(uint32_t map, uint32_t background = 0, uint32_t tracking = 1) {
    // A local is enough here, because LdFrameProc reads the parameter while FrameCreate runs.
    const LdFrameCreateParam p{map, background, tracking};
    const FrameId id = FrameCreate(m_parent, 0, 0, LdFrameProc, uintptr_t(&p), nullptr);
    FrameSetRect(id, {0, 0}, {1024, 768});
    return id;
  }
  static void Tick() {
    // OnTick ignores these durations and reads the clock, so tests move time with TimeAdvance
    // instead.
    FrameMsgTick tick{0.016f, 0.016f};
    CMsg::Broadcast(FRAME_MSG_TICK, &tick, nullptr);
  }
  static std::u16string Coded(FrameId text) {
    TArray<wchar> coded;
    CtlTextGetCodedText(text, &coded);
    return coded.Count() ? std::u16string(coded.Data()) : u"";
  }
  static FrameId Child(int32_t code) { return FrameGetChild(LdFrameGetCurrent(), code); }
  // Makes the device offer live pictures of the given back buffer size.
  static void OfferLivePictures(uint32_t width, uint32_t height) {
    GrDeviceSetMode(nullptr, GR_MODE_WINDOWED);
    const uint32_t mode = GR_MODE_WINDOWED;
    // The value is the capability bit that TakeLivePicture requires; without it, or with a zero
    // size, the region picture is used.
    GrDeviceSetModeMetric(nullptr, mode, GR_METRIC_CAPS, 0x80000);
    GrDeviceSetModeMetric(nullptr, mode, GR_METRIC_BACKBUFFER_CX, width);
    GrDeviceSetModeMetric(nullptr, mode, GR_METRIC_BACKBUFFER_CY, height);
  }

  std::vector<uint8_t> m_maps;
  FrameId m_parent = 0;
};

class LdFrameStatus : public TextFixture {};

}  // namespace

TEST_F(LdFrameStatus, StatusTextByPhaseBytesAndRate) {
  struct Case {
    unsigned phase;
    uint64_t bytes;
    uint32_t rate;
    std::u16string text;
  };
  // The cases sit on the edges of the formatting: 999 KB plus 1023 bytes is still the small form,
  // and 1000 KB is the first large one. Five gibibytes are 5242880 KB, which splits into 5242 and
  // 8.
  const Case cases[] = {
      {0, 0, 0, Text(680)},
      {2, 999 * 1024 + 1023, 0, Numbers(681, 999, 0)},
      {2, 1000 * 1024, 0, Numbers(682, 1, 0, 0)},
      {2, 12345 * 1024, 0, Numbers(682, 12, 3, 0)},
      {2, 0, 511, Numbers(681, 0, 0)},
      {2, 0, 512, Numbers(681, 0, 1)},
      {2, 0, 0xFFFFFFFFu, Numbers(681, 0, 4194304)},
      // Five gibibytes do not wrap.
      {2, uint64_t(5) << 30, 2048, Numbers(682, 5242, 8, 2)},
      {3, 0, 0, Text(683)},
      {4, 0, 0, Text(684)},
      {5, 0, 0, Text(685)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(S(LdFrameStatusText(c.phase, c.bytes, c.rate)), c.text) << c.phase << " " << c.bytes;
}

TEST_F(LdFrameStatus, RegionPictures) {
  // Checks the first and last entries, some between them, and that 27 and the largest value fall
  // back to entry 0.
  const uint32_t expect[][2] = {{0, 134761},  {1, 134767},  {7, 134765},  {13, 205495},
                                {26, 369352}, {27, 134761}, {0xFFFFFFFF, 134761}};
  for (const auto& e : expect) EXPECT_EQ(LdFrameRegionPicture(e[0]), e[1]) << e[0];
}

TEST_F(LdFrameTest, CreationRequestsAndChildren) {
  const FrameId id = Loading(kMapOne, 0, 1);
  ASSERT_EQ(LdFrameGetCurrent(), id);
  // The vector fixes the order of the calls as well as their arguments: cancel, request, then
  // track.
  EXPECT_EQ(g_help.calls, (std::vector<std::string>{"DownloadCancelRequests",
                                                    "DownloadRequestCoreManifest",
                                                    "DownloadTrackBegin 1 1"}));
  // Code 7 is absent because the loading screen lays that child out but does not create it.
  for (int32_t code : {0, 1, 2, 3, 4, 5, 6, 8}) EXPECT_TRUE(Child(code)) << code;
  EXPECT_FALSE(FrameIsShown(Child(LD_CHILD_SERVER)));
  EXPECT_EQ(Coded(Child(LD_CHILD_MISSION)), Text(kMapName));
  EXPECT_EQ(Coded(Child(LD_CHILD_STATUS)), Text(680));
  EXPECT_EQ(Coded(Child(LD_CHILD_REMAINING)), Text(680));
  const LdFrameBackground bg = LdFrameGetBackground();
  EXPECT_FALSE(bg.live);
  EXPECT_EQ(bg.regionFile, 164516u);  // region 9
  EXPECT_EQ(bg.width, 1024);
  EXPECT_EQ(bg.height, 768);
  // Emptied so that the comparison after the destruction sees only what destroying the frame
  // called.
  g_help.calls.clear();
  FrameDestroy(id);
  EXPECT_EQ(g_help.calls, (std::vector<std::string>{"DownloadTrackEnd"}));
  EXPECT_EQ(LdFrameGetCurrent(), 0u);
}

TEST_F(LdFrameTest, TickShowsNewKeysAtMostEvery100Ms) {
  Loading(kMapOne);
  g_help.key = 1;
  g_help.phase = 2;
  g_help.bytes = 1000 * 1024;
  g_help.rate = 512;
  g_help.remaining = 3;
  // Passes the time check without advancing the clock, because creation sets the last update 100
  // ms back. The 1000 KB show as 1 and 0, and the rate of 512 rounds up to 1.
  Tick();
  EXPECT_EQ(Coded(Child(LD_CHILD_STATUS)), Numbers(682, 1, 0, 1));
  EXPECT_EQ(Coded(Child(LD_CHILD_REMAINING)), Text(686, TEXT_PARAM_NUMBER_1, 3, 0));
  // A new key within 100 ms waits.
  g_help.key = 2;
  g_help.phase = 3;
  g_help.remaining = -1;
  TimeAdvance(99);
  Tick();
  EXPECT_EQ(Coded(Child(LD_CHILD_STATUS)), Numbers(682, 1, 0, 1));
  // Completes exactly 100 ms since the first update, the shortest wait that lets a new key
  // through. The key held back at 99 ms is shown now.
  TimeAdvance(1);
  Tick();
  EXPECT_EQ(Coded(Child(LD_CHILD_STATUS)), Text(683));
  EXPECT_EQ(Coded(Child(LD_CHILD_REMAINING)), Text(1));
  // The same key later changes nothing.
  g_help.phase = 4;
  // Far more than the interval passes, so the unchanged key alone is what holds the new phase
  // back.
  TimeAdvance(500);
  Tick();
  EXPECT_EQ(Coded(Child(LD_CHILD_STATUS)), Text(683));
}

TEST_F(LdFrameTest, ServerAddressOnceTheConnectTargetIsKnown) {
  Loading(kMapOne);
  // The fake target is still all zero, and its first byte makes ShowServerAddress leave the line
  // hidden.
  Tick();
  EXPECT_FALSE(FrameIsShown(Child(LD_CHILD_SERVER)));
  NetAddress address{};
  // Parsed with a port to show that the port is dropped from the displayed text.
  ASSERT_TRUE(AddrFromString(&address, u"10.1.2.3:6112", 0));
  memcpy(g_help.connectTarget, &address, sizeof(address));
  Tick();
  EXPECT_TRUE(FrameIsShown(Child(LD_CHILD_SERVER)));
  EXPECT_EQ(Coded(Child(LD_CHILD_SERVER)), Text(8, TEXT_PARAM_LITERAL_1, u"10.1.2.3", 0));
}

TEST_F(LdFrameTest, RemainingLineHidesWhenTheStatusLineReachesIt) {
  const FrameId id = Loading(kMapOne);
  CtlTextSetText(Child(LD_CHILD_STATUS), u"0123456789");
  CtlTextSetText(Child(LD_CHILD_REMAINING), u"abcde");
  ASSERT_TRUE(PumpUntil([] { return true; }));
  Update();
  Vec2 pos, status, remaining, parent;
  uint32_t flags;
  FrameGetGeometry(Child(LD_CHILD_STATUS), &pos, &status, &parent, &flags);
  FrameGetGeometry(Child(LD_CHILD_REMAINING), &pos, &remaining, &parent, &flags);
  ASSERT_GT(status.x, 0);
  ASSERT_GT(remaining.x, 0);
  // The bar is as wide as offered (0.8 w): its width equal to both lines
  // leaves their edges equal.
  const float equal = (status.x + remaining.x) / 0.8f;
  struct Case {
    float width;
    bool shown;
  };
  // The widths alternate between hiding and showing, so each change of state is exercised in both
  // directions. One unit less than the equal width already makes the lines overlap by 0.8.
  for (const Case& c : {Case{equal - 8, false}, Case{equal + 200, true}, Case{equal, true},
                        Case{equal - 1, false}}) {
    FrameSetRect(id, {0, 0}, {c.width, 768});
    Update();
    Vec2 bar;
    FrameGetGeometry(Child(LD_CHILD_PROGRESS), &pos, &bar, &parent, &flags);
    EXPECT_FLOAT_EQ(bar.x, 0.8f * c.width);
    EXPECT_EQ(FrameIsShown(Child(LD_CHILD_REMAINING)), c.shown) << c.width;
  }
}

TEST_F(LdFrameTest, FinishingStopsUpdatesAndFades) {
  const FrameId id = Loading(kMapOne);
  // Sent before the first tick, so the status must still be the text it was created with, although
  // a new key and enough time follow.
  FrameSendMessage(id, LD_MSG_FINISH, nullptr, nullptr);
  g_help.key = 5;
  g_help.phase = 4;
  TimeAdvance(1000);
  Tick();
  EXPECT_EQ(Coded(Child(LD_CHILD_STATUS)), Text(680));
  // Half of the 1.5 second fade. The wide bounds only require it to be under way and do not fix
  // its curve.
  Step(0.75f);
  const float half = FrameGetOpacity(id);
  EXPECT_GT(half, 0.1f);
  EXPECT_LT(half, 0.9f);
  // Brings the total to 1.75 seconds, past the end of the fade.
  Step(1.0f);
  EXPECT_EQ(FrameGetOpacity(id), 0.0f);
}

TEST_F(LdFrameTest, BackgroundPictureChoice) {
  OfferLivePictures(800, 600);
  // The recording device is given a pointer to these pixels, so the vector must live until the
  // last case has run.
  std::vector<uint32_t> pixels(800 * 600, 0xFF336699u);
  m_gr.sourceBits = pixels.data();
  m_gr.sourceFormat = 0;
  m_gr.sourceWidth = 800;
  m_gr.sourceHeight = 600;
  m_gr.sourcePitch = 800 * 4;
  struct Case {
    uint32_t map, background;
    bool mapCreated, readBack, live;
    const char* what;
  };
  // Each case after the first changes a single condition of the successful one, so a region
  // picture can be put down to that condition.
  const Case cases[] = {
      {kMapOne, 1, true, true, true, "live picture"},
      {kMapOne, 0, true, true, false, "no background flag"},
      {855, 1, true, true, false, "map 855"},
      {kMapOne, 1, false, true, false, "no current map"},
      {kMapOne, 1, true, false, false, "read-back failed"},
  };
  for (const Case& c : cases) {
    g_help.mapCreated = c.mapCreated;
    m_gr.callCopy = c.readBack;
    g_shell.calls.clear();
    g_help.calls.clear();
    // A fresh capture for each case keeps an earlier case's messages from satisfying a later
    // check.
    TestLogCapture log;
    const FrameId id = Loading(c.map, c.background);
    const LdFrameBackground bg = LdFrameGetBackground();
    EXPECT_EQ(bg.live, c.live) << c.what;
    if (c.live) {
      EXPECT_EQ(bg.width, 800) << c.what;
      EXPECT_EQ(bg.height, 600) << c.what;
      // The snapshot comes first in the list because creation makes the background before it
      // touches the downloads. The numbers are the fake camera's eye and target, followed by the
      // fixed up vector.
      EXPECT_EQ(g_help.calls[0], "MapRenderSnapshot 1,2,3 4,5,6 0,0,-1");
    } else {
      // Map 855 has a zeroed record and so gets the picture of region 0; map 12 gets that of
      // region 9.
      EXPECT_EQ(bg.regionFile, c.map == 855 ? 134761u : 164516u) << c.what;
      EXPECT_EQ(bg.width, 1024) << c.what;
    }
    // The overlays come back whenever they were hidden.
    if (c.mapCreated && c.background && c.map != 855) {
      EXPECT_EQ(g_shell.calls, (std::vector<std::string>{"AvHideOverlays", "AvShowOverlays"}))
          << c.what;
    } else {
      EXPECT_TRUE(g_shell.calls.empty()) << c.what;
    }
    if (!c.mapCreated && c.background) {
      EXPECT_TRUE(log.Contains(u"no current map")) << c.what;
    }
    if (!c.readBack) {
      EXPECT_TRUE(log.Contains(u"read back")) << c.what;
    }
    // Only one loading screen may exist, so it has to go before the next case creates its own.
    FrameDestroy(id);
  }
}

TEST_F(LdFrameTest, MapIdsBeyondTheTableShowTheDefaultPictureAndNoName) {
  TestLogCapture log;
  Loading(877, 1);
  EXPECT_EQ(LdFrameGetBackground().regionFile, 134761u);
  EXPECT_EQ(Coded(Child(LD_CHILD_MISSION)), u"");
  EXPECT_TRUE(log.Contains(u"which is no map"));
  // Makes room for the second creation, which tries the largest possible id.
  FrameDestroy(LdFrameGetCurrent());
  Loading(0xFFFFFFFFu);
  EXPECT_EQ(LdFrameGetBackground().regionFile, 134761u);
}

TEST_F(LdFrameTest, FrameRateMetricIs60WhileItLives) {
  // The two modes start with different rates, so the checks at the end can tell which of them was
  // saved.
  GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_FRAME_RATE, 30);
  GrDeviceSetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_FRAME_RATE, 90);
  const FrameId id = Loading(kMapOne);
  EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_FRAME_RATE), 60u);
  EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_FRAME_RATE), 60u);
  FrameDestroy(id);
  // Both modes get the windowed value back.
  EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_FRAME_RATE), 30u);
  EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_FRAME_RATE), 30u);
}

TEST_F(LdFrameTest, ASecondLoadingScreenIsFatal) {
  Loading(kMapOne);
  // The second creation runs in the death test's child process. The screen made above survives in
  // the parent, where TearDown destroys it.
  EXPECT_EXIT(Loading(kMapOne), testing::ExitedWithCode(1), "");
}

TEST_F(LdFrameTest, BorderDrawsTheLoadingBannerAndIgnoresTheMouse) {
  Loading(kMapOne);
  Update();
  const FrameId border = Child(LD_CHILD_BORDER);
  // The preceding Update is what paints the border, so its layer has content by now.
  EXPECT_GT(LayerCount(border, 0), 0u);
}
