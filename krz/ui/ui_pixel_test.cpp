// The UI art helpers drawn for real over the Direct3D 9 back end (the stand-in
// behind an offscreen SDL window), read back and compared with their golden
// per route: a panel with its border, a banner, a highlight frame and a small
// button in its first state; the loading screen's foot banner 1024 and 600
// wide; the PvP/role-play choice pane; and the download indicator beside the
// clock. The art files are test-written images in the default archive under
// the art's content file ids. At 1024 x 768 one UI unit is one pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/rtl/array.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcache.h"
#include "engine/frame/frcontent.h"
#include "engine/event/event.h"
#include "engine/event/eventinput.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frform.h"
#include "engine/frame/frmodel.h"
#include "engine/frame/frpixel_testutil.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frscale.h"
#include "engine/gr/dx9/dx9_testutil.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grtex2d.h"
#include "engine/gr/grtexref.h"
#include "engine/gr/img/imgfile.h"
#include "krz/ui/ui_pixel_testutil.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/uiart.h"
#include "krz/ui/uicardselect.h"
#include "krz/ui/uicharcreateprep.h"
#include "krz/ui/uidnstat.h"
#include "krz/pref/prapi.h"
#include "engine/controls/ctltext.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/testlib/golden.h"
#include "engine/text/text.h"
#include "engine/text/text_testutil.h"
#include "testing/testdir.h"

namespace {

// The frame whose paint draws a test's content.
std::function<void(FrameId, const FrameMsgPaint&)> g_paint;
uintptr_t PaintProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_PAINT && g_paint)
    g_paint(hdr->frameId, *static_cast<const FrameMsgPaint*>(param));
  return FrameDefProc(hdr, param, reply);
}

// The mouse moved to UI (x, y), as the event layer reports it.
void MoveMouse(float x, float y) {
  const Vec2 ui = FrameGetUiSize();
  const uint32_t words[6] = {BUTTONS, 0, std::bit_cast<uint32_t>(x / ui.x),
                             std::bit_cast<uint32_t>(y / ui.y), 0, 0};
  uint32_t stop = 0;
  EventInfo info{EVENT_MODE_LIVE, EVENT_MOUSE_MOVE, sizeof(words), &stop, nullptr};
  FrameGetEventHandler(EVENT_MOUSE_MOVE)(&info, words);
}

// The shared fixture with the art of these tests; the foot banner keeps its
// texture until UiArtRelease.
class UiPixel : public UiPixelFixture {
 protected:
  void TearDown() override {
    g_paint = nullptr;
    if (m_root) FrameDestroy(m_root);
    m_root = 0;
    UiArtRelease();
    UiPixelFixture::TearDown();
  }
  void WriteArt() override {
    // The banner: four bands of 64 texels, so its stretch shows.
    const uint32_t bands[4] = {0xFF803030u, 0xFF308030u, 0xFF303080u, 0xFF808030u};
    Write(UI_ART_FILE_BANNER,
          UiPixelDds({256, 64}, [&](uint32_t x, uint32_t) { return bands[x / 64]; }));
    Write(UI_ART_FILE_HIGHLIGHT, UiPixelFrameArt({16, 16}, 2, 0xFFE0E0E0u, 0));
    Write(UI_ART_FILE_SELECTED, UiPixelFrameArt({16, 16}, 2, 0xFFE0C040u, 0));
    Write(UI_ART_FILE_SELECTED_HIGHLIGHT, UiPixelFrameArt({16, 16}, 3, 0xFFFFE080u, 0));
    Write(UI_ART_FILE_PANEL, UiPixelFrameArt({128, 128}, 12, 0xFF706050u, 0xFF202830u));
    // The small button: image 0 grey, 1 green, 2 dark red, each with a light
    // top row; the fourth quarter unused.
    const uint32_t images[4] = {0xFF606060u, 0xFF40A040u, 0xFF602020u, 0xFFFF00FFu};
    Write(UI_ART_FILE_SMALL_BUTTON, UiPixelDds({64, 32}, [&](uint32_t x, uint32_t y) {
            return y % 16 == 0 ? 0xFFD0D0D0u : images[(y / 16) * 2 + x / 32];
          }));
    // The foot banner: a horizontal ramp (so its mirror shows) over a dark
    // lower half. Kept small: larger archive files written here were never
    // reported ready to the texture loader in this test.
    Write(UI_ART_FILE_LOADING_BANNER, UiPixelDds({64, 32}, [](uint32_t x, uint32_t y) {
            const uint32_t r = x * 4, b = y < 16 ? 0x80u : 0x20u;
            return 0xFF000000u | r << 16 | 0x40u << 8 | b;
          }));
  }
  // The fixture's drawing, after a first frame whose paint made the foot
  // banner's texture: that texture is read before the next frame (a file
  // texture whose material is not ready is skipped by the draw and not read
  // by it).
  std::vector<uint8_t> Draw(float x, float y, float w, float h) {
    std::vector<uint32_t> argb;
    DrawOnce(&argb);
    wchar path[FILE_ID_MAX_PATH];
    FileIdToPath(UI_ART_FILE_LOADING_BANNER, path);
    HGrTexture texture = GrTextureCreateFromFile(path, FRAME_ART_TEXTURE_FLAGS);
    GrTextureRefPrepare(GrTextureRefFromHandle(texture));
    HandleClose(texture);
    return UiPixelFixture::Draw(x, y, w, h);
  }
};

TEST_F(UiPixel, APanelWithABannerAHighlightAndASmallButton) {
  constexpr float x = 100, y = 300, w = 320, h = 200;
  const FrameRect button{40, 100, 72, 116};
  g_paint = [&](FrameId id, const FrameMsgPaint& paint) {
    if (paint.invalid & 2) UiArtAddBanner(id, {paint.clientWidth, paint.clientHeight}, 1);
    if (paint.invalid & 4) UiArtAddHighlight(id, button, 2, true, true, nullptr);
  };
  FrameId panel = FrameCreate(0, 0, 0, PaintProc, 0, nullptr);
  FrameAddClass(panel, UiArtPanelProc, CLASS_FLAG_DISPATCHABLE);
  FrameSetRect(panel, {x, y}, {w, h});
  FrameId small = FrameCreate(panel, 0, 1, UiArtSmallButtonProc, 0, nullptr);
  FrameSetRect(small, {button.x0, button.y0}, {button.x1 - button.x0, button.y1 - button.y0});
  const std::vector<uint8_t> rgba = Draw(x, y, w, h);
  EXPECT_EQ(GoldenCheck(KRZ_UI_GOLDEN_DIR, d3d9::testing::RouteKey(), "art_panel", rgba,
                        uint32_t(w), uint32_t(h)),
            "");
  FrameDestroy(panel);
}

TEST_F(UiPixel, TheLoadingBannerWideAndNarrow) {
  for (float w : {1024.0f, 600.0f}) {
    constexpr float h = 128;
    g_paint = [&](FrameId id, const FrameMsgPaint& paint) {
      if (paint.invalid & 1) UiArtAddLoadingBanner(id, {paint.clientWidth, paint.clientHeight}, 0);
    };
    FrameId foot = FrameCreate(0, 0, 0, PaintProc, 0, nullptr);
    FrameSetRect(foot, {0, 0}, {w, h});
    const std::vector<uint8_t> rgba = Draw(0, 0, w, h);
    EXPECT_EQ(GoldenCheck(KRZ_UI_GOLDEN_DIR, d3d9::testing::RouteKey(),
                          "loading_banner_" + std::to_string(uint32_t(w)), rgba, uint32_t(w),
                          uint32_t(h)),
              "");
    FrameDestroy(foot);
  }
}

// The PvP/role-play choice pane over a plain background after its fade-in
// (four seconds of frames), card 0 selected and card 1 under the mouse: a blue
// and a red picture with a light frame, the sheen border around the selected
// card, the highlighted card grown a little, and the glows. The glows stand
// behind the cards (their rims fade to black here). A test-written form file
// ("CharCreate-PvpPvm") places the title at the top and the two buttons at
// the foot.
class UiPixelChoice : public UiPixel {
 protected:
  void WriteArt() override {
    UiPixel::WriteArt();
    const uint32_t fills[2] = {0xFF3050B0u, 0xFFB04030u};
    const uint32_t pictures[2] = {UI_CHOICE_PICTURE_ROLEPLAY, UI_CHOICE_PICTURE_PVP};
    for (int i = 0; i < 2; ++i) {
      Write(pictures[i], UiPixelDds({64, 64}, [&](uint32_t x, uint32_t y) {
              const bool edge = x < 4 || y < 4 || x >= 60 || y >= 60;
              return edge ? 0xFFE0E0E0u : (x / 8 + y / 8) % 2 ? fills[i] : fills[i] | 0x00202020u;
            }));
    }
    Write(164397, UiPixelDds({64, 16}, [](uint32_t x, uint32_t) {
            return x < 32 ? 0xFFFFD060u : 0xFF806020u;
          }));
    Write(164307, UiPixelDds({32, 32}, [](uint32_t, uint32_t) { return 0xFF60A0FFu; }));
    // The buttons' art.
    Write(UI_CTL_ART_BTN_UP, UiPixelFrameArt({32, 32}, 3, 0xFF909090u, 0xFF404040u));
    Write(UI_CTL_ART_BTN_DEFAULT_UP, UiPixelFrameArt({32, 32}, 3, 0xFFC0A040u, 0xFF404040u));
    Write(UI_CTL_ART_BTN_CHECK_IMAGES, UiPixelDds({128, 32}, [](uint32_t, uint32_t) {
            return 0x00000000u;
          }));
  }
};

TEST_F(UiPixelChoice, ThePaneAfterItsFadeIn) {
  // The pane's texts from a test string file of 400 strings.
  std::string strings;
  for (uint32_t id = 0; id < 400; ++id) {
    const std::u16string text = id == 27    ? u"Back"
                                : id == 28  ? u"Next"
                                : id == 379 ? u"Choose your character"
                                : id == 380 ? u"Role-play"
                                : id == 382 ? u"PvP"
                                            : u"";
    strings += RecordUtf16(text);
  }
  TestWriteFile(m_dir + "/strings.dat", strings);
  const std::u16string stringPath = TestWidePath(m_dir + "/strings.dat");
  const wchar* stringPaths[1] = {stringPath.c_str()};
  TextSetDownloadFunc([](uint32_t) {}, 400);
  TextSetLanguageFiles(0, 1, stringPaths);
  TestWriteFile(m_dir + "/choice.ini",
                "[CharCreate-PvpPvm]\nDefSize = 1024, 768\n"
                "Title = 312, 40, 400, 32, LT\n"
                "Back = 40, 600, 140, 36, LB\n"
                "Next = 844, 600, 140, 36, RB\n");
  FrameLoadForms(TestWidePath(m_dir + "/choice.ini").c_str());
  const FrameId pane = FrameCreate(0, 0, 2, UiCharCreatePrepareFrameProc, 0, nullptr);
  FrameSetRect(pane, {0, 0}, {float(kWidth), float(kHeight)});
  FrRectLayoutPass();
  // The mouse over card 1 (on the path at 2/3, the frame's middle height).
  UiCardPath path;
  UiCardPathSetup({0.6f, 0.6f, -0.2f, 0.0f, 1.0f, 4}, {float(kWidth), float(kHeight)}, &path);
  Vec3 at, tangent;
  UiCardPathEvaluate(path, 2.0f / 3, &at, &tangent);
  const float xn = at.x / ((at.z - UI_CARD_EYE_Z) * std::tan(path.fov / 2));
  MoveMouse((xn + 1) / 2 * float(kWidth), float(kHeight) / 2);
  for (int f = 0; f < 40; ++f) {
    FrameMsgLayoutDone done{0.1f};
    CMsg::Broadcast(FRAME_MSG_LAYOUT_DONE, &done, nullptr);
  }
  // The border of the card that is not selected is never drawn, so nothing
  // reads its texture: prepare the border's and the glow's file textures.
  std::vector<uint32_t> argb;
  UiPixelFixture::DrawOnce(&argb);
  // The cards' captions are asked for when they are first drawn; a loaded
  // machine reads their string files late (bounded wait).
  ASSERT_TRUE(TextPumpUntilSettled([] { FrRectLayoutPass(); }));
  for (auto [file, flags] : {std::pair{164397u, 32u}, std::pair{164307u, 0u}}) {
    wchar path[FILE_ID_MAX_PATH];
    FileIdToPath(file, path);
    HGrTexture texture = GrTextureCreateFromFile(path, flags);
    GrTextureRefPrepare(GrTextureRefFromHandle(texture));
    HandleClose(texture);
  }
  const std::vector<uint8_t> rgba = UiPixelFixture::Draw(0, 0, float(kWidth), float(kHeight));
  EXPECT_EQ(GoldenCheck(KRZ_UI_GOLDEN_DIR, d3d9::testing::RouteKey(), "choice_pane", rgba, kWidth,
                        kHeight),
            "");
  FrameDestroy(pane);
}

// The download indicator with its download icon over latency icon 1 (fair),
// beside the clock showing the local time 13:07 (24-hour, two-digit hours; the
// test's time zone is UTC). The clock's template comes from a test string
// file, the clock preference (local time) from the preferences.
class UiPixelIndicators : public UiPixel {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    m_hadTz = tz != nullptr;
    if (tz) m_tz = tz;
    setenv("TZ", "UTC0", 1);
    tzset();
    PrefServices* services = PrefGetServices();
    services->sendAccount = [](unsigned, const uint8_t*) {};
    services->sendCharacter = [](unsigned, const uint8_t*) {};
    services->timerAdd = [](float, uintptr_t) {};
    services->timerCancel = [](uintptr_t) {};
    UiPixel::SetUp();
    PrefInitialize();  // reads its local file from the test's archive
  }
  void TearDown() override {
    UiPixel::TearDown();
    PrefShutdown();
    if (m_hadTz)
      setenv("TZ", m_tz.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  void WriteArt() override {
    UiPixel::WriteArt();
    // Four latency icons: a disc in green, yellow, red and grey.
    const uint32_t discs[4] = {0xFF40C040u, 0xFFE0C020u, 0xFFD03030u, 0xFF808080u};
    Write(UI_DNSTAT_FILE_LATENCY_ICONS, UiPixelDds({64, 16}, [&](uint32_t x, uint32_t y) {
            const int dx = int(x % 16) - 8, dy = int(y) - 8;
            return dx * dx + dy * dy < 36 ? discs[x / 16] : 0u;
          }));
    // The download icon: a blue arrow pointing down.
    Write(UI_DNSTAT_FILE_DOWNLOAD_ICON, UiPixelDds({16, 16}, [](uint32_t x, uint32_t y) {
            const bool shaft = x >= 6 && x < 10 && y < 9;
            const bool head = y >= 9 && y < 15 && int(x) >= int(y) - 8 && int(x) <= 23 - int(y);
            return shaft || head ? 0xFF40A0FFu : 0u;
          }));
  }
  bool m_hadTz = false;
  std::string m_tz;
};

TEST_F(UiPixelIndicators, TheDownloadIndicatorBesideTheClock) {
  // The 24-hour clock template (string 100275): hours, a colon, minutes; the
  // clock's coded text also names the half-day markers (1632, 1633).
  const std::vector<std::pair<uint32_t, std::u16string>> texts = {
      {1632, u"AM"}, {1633, u"PM"}, {100275, kSlotTag[7] + u":" + kSlotTag[8]}};
  UiPixelInstallStrings(m_dir, texts);
  PrefSetValue(UI_PREF_CLOCK, 1);
  UiSetBackgroundDownloadFlag(1);

  constexpr float x = 100, y = 100, w = 100, h = 24;
  const FrameId dnstat = FrameCreate(0, 0, 1, UiDnStatProc, 0, nullptr);
  FrameSetRect(dnstat, {x + 4, y + 4}, {16, 16});
  const FrameId clock = FrameCreate(0, 0, 2, UiClockOuterProc, 0, nullptr);
  FrameSetRect(clock, {x + 24, y}, {72, h});
  FrRectLayoutPass();
  // A tick shows the download icon; the timers' first second reads the
  // latency and the clock.
  FrameMsgTick tick{0.1f, 0.1f};
  CMsg::Broadcast(FRAME_MSG_TICK, &tick, nullptr);
  FrTimerAdvance(1.1f);
  const FrameId clockText = FrameGetChild(clock, 0);
  ASSERT_NE(clockText, 0u);
  auto shown = [clockText] {
    TArray<wchar> text;
    CtlTextGetDecodedText(clockText, &text);
    return text.Count() ? std::u16string(text.Data()) : std::u16string();
  };
  // The text is asked for when the frame is drawn.
  std::vector<uint32_t> argb;
  ASSERT_TRUE(TextPumpUntil([&] {
    DrawOnce(&argb);
    return shown() == u"13:07";
  })) << shown().size();
  EXPECT_TRUE(FrameIsShown(FrameGetChild(dnstat, 0)));
  const std::vector<uint8_t> rgba = UiPixelFixture::Draw(x, y, w, h);
  EXPECT_EQ(GoldenCheck(KRZ_UI_GOLDEN_DIR, d3d9::testing::RouteKey(), "dnstat_clock", rgba,
                        uint32_t(w), uint32_t(h)),
            "");
  FrameDestroy(clock);
  FrameDestroy(dnstat);
  UiSetBackgroundDownloadFlag(1);
}

}  // namespace
