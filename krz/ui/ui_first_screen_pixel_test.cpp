// The first screen a player sees, started as the program starts it: a
// recorded session (the clock start, a 1024 x 768 resize, then 90 ticks and
// renders of 16 ms) is replayed by a playback context whose create handler
// runs UiCreateDevice with a login record (windowed, no password) and
// UiStart, so every step has the same length. The real entry layer, the
// shell's least frames and the pregame with its real neighbours draw over the
// Direct3D 9 back end (the stand-in behind an offscreen SDL window); the last
// frame is read back and compared with its golden per route. The archive
// holds the pregame pixel test's scene models; its string and font tables
// stay empty. The first screen's golden runs in a borderless window, where
// the root shows its three title buttons at the top right (test art and a
// form "UiRoot" that places them). The same session in a bordered window with
// the close camera (message 81, mode 2) set after frame 30 gives a second
// golden. A third run has the server's message box open over the first
// screen: the notice arrives after frame 30, with one string file of the
// message and its button caption, and the dialog and button art in the
// archive. The frame system starts once per process, so each run is a child
// process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/os/install/install.h"
#include "base/rtl/array.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/prop.h"
#include "engine/event/event.h"
#include "engine/event/eventinput.h"
#include "engine/event/eventpriv.h"
#include "engine/event/eventrecord.h"
#include "engine/frame/frame.h"
#include "engine/frame/frform.h"
#include "engine/frame/frrect.h"
#include "engine/gr/dx9/dx9_testutil.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/img/imgfile.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/text/text.h"
#include "engine/text/text_testutil.h"
#include "krz/const/constprogram.h"
#include "krz/mission/missionclinotice.h"
#include "krz/download/dnapi.h"
#include "krz/pref/prapi.h"
#include "krz/pref/prtest_util.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/controls/uictldlg.h"
#include "krz/ui/uiapi.h"
#include "krz/ui/uidevice.h"
#include "krz/ui/uipregame.h"
#include "krz/ui/uipregame_pixel_testutil.h"
#include "krz/ui/uishell.h"
#include "platform/d3d9/testlib/golden.h"
#include "platform/window/desktop.h"
#include "platform/window/sdl/windowsdl.h"
#include "testing/testdir.h"

namespace {

constexpr uint32_t kWidth = 1024, kHeight = 768;
constexpr int kFrames = 90;
constexpr int kCameraAt = 30;  // the close camera is set after this many frames
constexpr int kMessageAt = 30;  // the server's message arrives after this many frames
constexpr int kSettleAt = 80;   // its texts have arrived after this one
constexpr uint32_t kStringFile = 700001;  // the archive id of language 0's first string file
enum : uint32_t { STR_MESSAGE = 3, STR_OK = 23 };
constexpr int32_t kProbeChild = 99;

// The run's state on the playback context.
struct Run {
  bool closeCamera = false;
  bool serverMessage = false;  // the server's message box opens
  std::u16string message;      // its coded text
  bool borderless = false;   // the title buttons show
  std::string formFile;      // with them: the form "UiRoot"
  bool created = false;
  int drawn = 0;
  bool read = false;
  bool pregameFills = false;  // the pregame's rect is the whole screen
  std::vector<uint32_t> argb;
} g_run;

// The session: the clock start, the screen size, then ticks and renders.
std::string WriteSession(const std::string& dir) {
  EventRecordWriter* writer = EventRecordWriterCreate();
  EventClockStart start{133000000000000000ull, 1000, 0};
  EventRecordWriterWrite(writer, EVENT_CLOCK_START, sizeof(start), &start, true);
  const uint32_t size[2] = {kWidth, kHeight};
  EventRecordWriterWrite(writer, EVENT_RESIZED, sizeof(size), size, true);
  for (int i = 0; i < kFrames; ++i) {
    uint8_t tick[64] = {};
    const uint32_t ms = 16;
    std::memcpy(tick, &ms, 4);
    EventRecordWriterWrite(writer, EVENT_TICK, EventRecordSizeOf(EVENT_TICK), tick, true);
    EventRecordWriterWrite(writer, EVENT_RENDER, EventRecordSizeOf(EVENT_RENDER), tick, true);
  }
  const std::string file = dir + "/session.rec";
  EXPECT_EQ(EventRecordWriterSave(writer, TestWidePath(file).c_str()), 1u);
  EventRecordWriterDestroy(writer);
  return file;
}

// Writes DDS art of the size and colours to the archive under the id; false
// when it could not be written.
bool WriteArt(uint32_t id, ImgDims dims, const std::function<uint32_t(uint32_t, uint32_t)>& colour) {
  std::vector<uint32_t> pixels(size_t(dims.x) * dims.y);
  for (uint32_t y = 0; y < dims.y; ++y)
    for (uint32_t x = 0; x < dims.x; ++x) pixels[y * dims.x + x] = colour(x, y);
  const void* levels[1] = {pixels.data()};
  TArray<uint8_t> bytes(1024);
  if (ImgDdsEncode(levels, nullptr, GR_FORMAT_ARGB8888, dims, 1, &bytes) != 1) return false;
  HFile file = FileOpenArchiveId(nullptr, id, 0, FILE_OPEN_WRITE, nullptr);
  if (!file) return false;
  FileWrite(file, bytes.begin(), unsigned(bytes.Count()));
  HandleClose(file);
  return true;
}

// Framed art: an edge of the colour, the inside another.
bool WriteFrameArt(uint32_t id, ImgDims dims, uint32_t edge, uint32_t colour, uint32_t inside) {
  return WriteArt(id, dims, [=](uint32_t x, uint32_t y) {
    const uint32_t d = std::min(std::min(x, y), std::min(dims.x - 1 - x, dims.y - 1 - y));
    return d < edge ? colour : inside;
  });
}

// The title buttons' art, as the root's pixel test draws it: six 21 x 21
// cells in a 128 x 32 image, released and pushed images of exit (red),
// restore (green) and minimise (blue), the released ones darker, each cell
// with a light border.
bool WriteTitleArt() {
  constexpr uint32_t kTitleArt = 192404;
  const uint32_t fills[6] = {0xFF802020u, 0xFFE04040u, 0xFF208020u,
                             0xFF40E040u, 0xFF202080u, 0xFF4040E0u};
  return WriteArt(kTitleArt, {128, 32}, [&](uint32_t x, uint32_t y) {
    const uint32_t cell = x / 21, cx = x % 21;
    if (y >= 21 || cell >= 6) return 0u;
    const bool edge = cx < 2 || cx >= 19 || y < 2 || y >= 19;
    return edge ? 0xFFD0D0D0u : fills[cell];
  });
}

// The message box's art (the dialog frame with see-through insides and the
// key buttons, as the Game frame's pixel test draws them) and language 0's
// first string file with the message and the button's caption, the other
// strings empty.
bool WriteMessageBoxContent() {
  const bool art =
      WriteFrameArt(UI_CTL_DLG_ART_FRAME, {128, 128}, 6, 0xFF8090A0u, 0xC0202830u) &&
      WriteFrameArt(UI_CTL_DLG_ART_TITLE, {128, 32}, 3, 0xFFC0A060u, 0xFF403020u) &&
      WriteFrameArt(UI_CTL_DLG_ART_BODY, {128, 128}, 6, 0xFF8090A0u, 0xC0202830u) &&
      WriteFrameArt(UI_CTL_DLG_ART_BODY_TINTED, {128, 128}, 6, 0xFFA0A0A0u, 0x00000000u) &&
      WriteFrameArt(UI_CTL_ART_BTN_HOVER, {32, 32}, 2, 0x80FFFFE0u, 0x30FFFFFFu) &&
      WriteFrameArt(UI_CTL_ART_BTN_UP, {32, 32}, 3, 0xFFB09060u, 0xFF604830u) &&
      WriteFrameArt(UI_CTL_ART_BTN_DEFAULT_UP, {32, 32}, 3, 0xFFB09060u, 0xFF705818u) &&
      WriteFrameArt(UI_CTL_ART_BTN_DEFAULT_DOWN, {32, 32}, 3, 0xFFB09060u, 0xFF504010u) &&
      WriteFrameArt(UI_CTL_ART_BTN_DOWN, {32, 32}, 3, 0xFF806040u, 0xFF402818u) &&
      WriteFrameArt(UI_CTL_ART_BTN_DISABLED, {32, 32}, 3, 0xFF707070u, 0xFF404040u);
  if (!art) return false;
  std::string records;
  for (uint32_t id = 0; id < 1024; ++id)
    records += RecordUtf16(id == STR_MESSAGE ? u"The district will close in five minutes."
                           : id == STR_OK    ? u"OK"
                                             : u"");
  HFile file = FileOpenArchiveId(nullptr, kStringFile, 0, FILE_OPEN_WRITE, nullptr);
  if (!file) return false;
  FileWrite(file, records.data(), unsigned(records.size()));
  HandleClose(file);
  return true;
}

FrameId Pregame() {
  const FrameId root = FrameGetChild(0, 0);  // "Root"
  const FrameId game = root ? FrameGetChild(root, UI_ROOT_CHILD_GAME) : 0;
  return game ? FrameGetChild(game, UI_GAME_CHILD_PREGAME) : 0;
}

// Told of every drawn frame before it is presented: sets the camera after
// frame 30 and reads the last frame back.
uintptr_t ProbeProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_DRAWN) {
    ++g_run.drawn;
    if (g_run.drawn == 1) {
      const FrameRect r = FrameGetClipRect(Pregame());
      g_run.pregameFills = r.x0 == 0 && r.y0 == 0 && r.x1 == kWidth && r.y1 == kHeight;
    }
    if (g_run.serverMessage && g_run.drawn == kMessageAt) {
      g_run.message = TextEncode(STR_MESSAGE);
      MissionNoticeText notice{g_run.message.c_str()};
      FrameBroadcast(MISSION_NOTICE_DIALOG_TEXT, &notice, nullptr);
    }
    // The string file is read on the file layer's threads: wait for it here
    // so a loaded machine draws the same last frame.
    if (g_run.serverMessage && g_run.drawn == kSettleAt)
      TextPumpUntilSettled([] { FrRectLayoutPass(); });
    if (g_run.closeCamera && g_run.drawn == kCameraAt)
      FrameSendMessage(Pregame(), UI_PREGAME_MSG_CAMERA_MODE,
                       reinterpret_cast<void*>(uintptr_t(UI_PREGAME_CAMERA_CLOSE)), nullptr);
    if (g_run.drawn == kFrames) {
      g_run.argb.assign(size_t(kWidth) * kHeight, 0);
      const uint32_t dims[2] = {kWidth, kHeight};
      g_run.read = GrDeviceReadPixels(nullptr, GR_FORMAT_ARGB8888, dims, g_run.argb.data());
    }
  }
  return FrameDefProc(hdr, param, reply);
}

void OnCreate(const EventInfo*, const void*) {
  UiLoginRecord record{};
  record.postProcess = 1;
  record.shadowQuality = 3;
  record.volMaster = 80;
  std::memcpy(record.email, u"player@example.test", sizeof(u"player@example.test"));
  g_run.created = UiCreateDevice(&record);
  if (!g_run.created) return;
  if (!g_run.formFile.empty()) FrameLoadForms(TestWidePath(g_run.formFile).c_str());
  UiStart();
  const FrameId probe = FrameCreate(0, 0, kProbeChild, ProbeProc, 0, u"Probe");
  FrameRegisterMessage(probe, FRAME_MSG_DRAWN);
}

// Replays the session with the program's start-up services on the offscreen
// driver; the child's exit code says whether the UI started, the pregame
// filled the screen, every frame was drawn and the last one was read back
// showing the pregame's clear colour in its top corners, and (with a golden)
// whether that frame equals the golden.
[[noreturn]] void Replay(bool closeCamera, const char* name, bool golden,
                         bool borderless = false, bool serverMessage = false) {
  g_run.closeCamera = closeCamera;
  g_run.serverMessage = serverMessage;
  g_run.borderless = borderless;
  const std::string dir = TestMakeDir(name);
  unsigned error = 0;
  HArchive archive =
      FileArchiveOpen(TestWidePath(dir + "/content.dat").c_str(), FILE_OPEN_WRITE, &error);
  if (!archive) std::_Exit(2);
  FileArchiveSetDefault(archive);
  UiPregamePixelWriteModels();
  if (borderless) {
    if (!WriteTitleArt()) std::_Exit(4);
    // The buttons side by side at the top right: minimise, restore, exit.
    g_run.formFile = dir + "/forms.ini";
    TestWriteFile(g_run.formFile,
                  "[UiRoot]\nDefSize = 1024, 768\n"
                  "BtnMin = 949, 4, 21, 21, RT\n"
                  "BtnRestore = 974, 4, 21, 21, RT\n"
                  "BtnExit = 999, 4, 21, 21, RT\n");
  }
  // Language 0's first string file, found by its reference as the program
  // finds the real ones.
  static ConstTextFileRef refs[CONST_TEXT_FILE_REFS] = {};
  if (serverMessage) {
    if (!WriteMessageBoxContent()) std::_Exit(5);
    refs[0].fileId = kStringFile;
    ConstTextOverrideFileRefsForTest(0, refs);
  }
  if (!FileArchiveFlush(archive, &error)) std::_Exit(3);
  const std::string session = WriteSession(dir);

  // The installation's texts and registry folder (no territory recorded).
  for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
    setenv(name, dir.c_str(), 1);
  const char* texts[INSTALL_TEXT_COUNT] = {};
  const uint8_t gameId[16] = {};
  InstallInit(texts, gameId);
  PrefTestInstall();
  PrefInitialize();
  PrefSetFlag(UI_PREF_WINDOWED, 1);
  PrefSetValue(UI_PREF_SCREEN_BORDERLESS, borderless ? 1 : 0);
  DownloadInitialize(false);
  PropContextSet(nullptr);
  // The preferences' test services made an archive of their own the default:
  // the content (the scene models) and the local profile share one archive,
  // as they share the download archive in the program.
  FileArchiveSetDefault(archive);
  dx9test::ResetStandIn();
  dx9test::InstallAllHooks();
  WinSoftReset();
  WinSdlUseOffscreen();
  WinSdlInstall();
  GrDeviceResetInterfaceForTest();
  const unsigned base = EventSchedulerContextCount();
  EventContextCreatePlayback(OnCreate, TestWidePath(session).c_str());
  const bool ended = TestWaitUntil([base] { return EventSchedulerContextCount() == base; }, 120000);
  std::string check = "not read";
  uint32_t corners[2] = {};
  if (g_run.read) {
    corners[0] = g_run.argb[0] & 0xFFFFFFu;
    corners[1] = g_run.argb[kWidth - 1] & 0xFFFFFFu;
    check = golden ? GoldenCheck(KRZ_UI_GOLDEN_DIR, d3d9::testing::RouteKey(), name,
                                 GoldenCropArgb(g_run.argb.data(), kWidth, 0, 0, kWidth, kHeight),
                                 kWidth, kHeight)
                   : "";
  }
  // The sky above the horizon: the fog colour, give or take the bloom.
  auto fog = [](uint32_t rgb) {
    const int r = int(rgb >> 16 & 0xFF), g = int(rgb >> 8 & 0xFF), b = int(rgb & 0xFF);
    return std::abs(r - 0x11) <= 4 && std::abs(g - 0x15) <= 4 && std::abs(b - 0x23) <= 4;
  };
  // Under the server's message the modal tint dims the whole screen.
  const bool drawn = g_run.serverMessage ? corners[0] != 0 && corners[1] != 0
                                         : fog(corners[0]) && fog(corners[1]);
  std::fprintf(stderr, "ended %d created %d fills %d drawn %d corners %06x %06x golden '%s'\n",
               ended, g_run.created, g_run.pregameFills, g_run.drawn, corners[0], corners[1],
               check.c_str());
  std::fflush(stderr);
  // The device and the event layer stay as the playback left them.
  std::_Exit(ended && g_run.created && g_run.pregameFills && g_run.drawn == kFrames && drawn &&
                     check.empty()
                 ? 0
                 : 1);
}

// The start reaches the pregame, which fills the screen and draws its stage
// under the fog colour (before the least root and "Game" filled their parents,
// the pregame had no size and the screen stayed black).
TEST(UiFirstScreenPixel, TheUiStartsAndThePregameFillsTheScreen) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(Replay(false, "first_screen_start", false), testing::ExitedWithCode(0), "");
}

// The login framing over the stage, the scenery and the surroundings (before
// the content archive was made the default again after the preferences' test
// services, every scene model was missing and only the placeholders' band at
// the horizon showed over the fog colour), in a borderless window with the
// root's three title buttons at the top right.
TEST(UiFirstScreenPixel, TheFirstScreen) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(Replay(false, "first_screen", true, true), testing::ExitedWithCode(0), "");
}

TEST(UiFirstScreenPixel, TheCloseCameraSetAtFrame30) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(Replay(true, "first_screen_camera_close", true), testing::ExitedWithCode(0), "");
}

// The server's message box (the Game frame's child 11) over the first screen.
TEST(UiFirstScreenPixel, TheServerMessageOverTheFirstScreen) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(Replay(false, "first_screen_server_message", true, false, true),
              testing::ExitedWithCode(0), "");
}

}  // namespace
