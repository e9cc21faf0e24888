// Frame system start-up and the events that drive it: the tick smoothing, the
// order of one rendered frame, drawing held back until a usable screen size,
// the input-method, posted-data and screen-size handlers, and start-up and
// shutdown in an interactive event context (each in a child process: the
// device binding is once per process).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/event/event.h"
#include "engine/event/eventinput.h"
#include "engine/event/eventpriv.h"
#include "engine/event/eventrecord.h"
#include "engine/frame/frame_testutil.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frscale.h"
#include "engine/frame/frtext.h"
#include "engine/gr/grddi.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/gr/testlib/grrecorder.h"
#include "base/rtl/handle.h"
#include "testing/testdir.h"

namespace {

using Lines = std::vector<std::string>;

// Frames over a recording device; frame "probe" (procedure A) subscribes to
// the global messages of the main loop and logs them with their values.
class FrameMainLoop : public FrameFixture {
 protected:
  void SetUp() override {
    GrDeviceResetInterfaceForTest();
    m_device = GrDeviceCreate(GR_INTERFACE_DIRECT3D9, 0, nullptr);
    ASSERT_TRUE(m_device);
    ASSERT_TRUE(GrDeviceValidate(m_device));
    FrameFixture::SetUp();
    FrStartupTestReset();
    FrameSetScreenSize(1280, 1024);
    m_probe = Make("probe");
    for (uint32_t msg : {FRAME_MSG_RENDER, FRAME_MSG_TICK, FRAME_MSG_IME_KIND,
                         FRAME_MSG_POSTED_DATA, FRAME_MSG_LAYOUT_DONE, FRAME_MSG_DRAWN})
      FrameRegisterMessage(m_probe, msg);
    auto log = [this](uint32_t id) {
      g_rec.On('A', id, [this, id](const FrameMsgHeader*, void* param, void*) {
        std::string line = "m" + std::to_string(id);
        switch (id) {
          case FRAME_MSG_TICK: {
            auto* m = static_cast<FrameMsgTick*>(param);
            m_ticks.push_back(m->smoothed);
            line += " " + Num(m->smoothed) + " " + Num(m->raw);
            break;
          }
          case FRAME_MSG_LAYOUT_DONE:
            line += " " + Num(static_cast<FrameMsgLayoutDone*>(param)->elapsed);
            break;
          case FRAME_MSG_IME_KIND: {
            auto* m = static_cast<FrameMsgImeKind*>(param);
            line += " " + std::to_string(m->previous) + " " + std::to_string(m->kind);
            break;
          }
          case FRAME_MSG_POSTED_DATA: {
            auto* m = static_cast<FrameMsgPostedData*>(param);
            line += " " + std::to_string(m->words[0]) + " " + std::to_string(m->words[2]) + " " +
                    static_cast<const char*>(m->data);
            break;
          }
          default: break;
        }
        m_log.push_back(line);
        return uintptr_t(0);
      });
    };
    for (uint32_t msg : {FRAME_MSG_RENDER, FRAME_MSG_TICK, FRAME_MSG_IME_KIND,
                         FRAME_MSG_POSTED_DATA, FRAME_MSG_LAYOUT_DONE, FRAME_MSG_DRAWN,
                         FRAME_MSG_TIMER, FRAME_MSG_PAINT, FRAME_MSG_GEOMETRY})
      log(msg);
  }
  void TearDown() override {
    FrameFixture::TearDown();
    FrFontTestReset();  // the cached fonts go before the device
    FrStartupTestReset();
    GrDeviceRelease(m_device);
    GrDeviceResetInterfaceForTest();
  }
  static std::string Num(float v) {
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%.5f", double(v));
    return buf;
  }
  void Tick(uint32_t ms) {
    uint32_t stop = 0;
    EventInfo info{EVENT_MODE_LIVE, EVENT_TICK, 4, &stop, nullptr};
    FrameOnTick(&info, &ms);
  }
  void Render() {
    uint32_t stop = 0, ms = 0;
    EventRenderOut out{};
    EventInfo info{EVENT_MODE_LIVE, EVENT_RENDER, 4, &stop, &out};
    FrameOnRender(&info, &ms);
  }
  void ScreenSize(uint32_t w, uint32_t h) {
    uint32_t stop = 0, size[2] = {w, h};
    EventInfo info{EVENT_MODE_LIVE, EVENT_RESIZED, 8, &stop, nullptr};
    FrameOnScreenSize(&info, size);
  }
  Lines Take() {
    Lines out;
    out.swap(m_log);
    return out;
  }
  bool ClearedDepth() {
    for (const GrRecord& r : m_rec.Records())
      if (r.type == DDI_CMD_CLEAR && !r.words.empty() && r.words[0] == GR_CLEAR_DEPTH) return true;
    return false;
  }

  CGrRecorder m_rec;
  HGrDevice m_device = nullptr;
  FrameId m_probe = 0;
  Lines m_log;
  std::vector<float> m_ticks;
};

TEST_F(FrameMainLoop, TickSmoothingCarriesItsError) {
  Tick(0);
  EXPECT_EQ(Take(), Lines{"m61 0.02625 0.00000"});
  // The carry is -0.02625: a long frame passes through with it, and it is reset.
  Tick(300);
  EXPECT_EQ(Take(), Lines{"m61 0.27375 0.30000"});
  Tick(300);
  EXPECT_EQ(Take(), Lines{"m61 0.30000 0.30000"});
  // Short frames: the smoothed times add up to the raw ones less the carry.
  float raw = 0, smoothed = 0;
  m_ticks.clear();
  for (uint32_t ms : {16u, 40u, 16u, 100u, 16u, 33u}) {
    Tick(ms);
    raw += float(ms) / 1000;
  }
  for (float t : m_ticks) smoothed += t;
  EXPECT_GT(smoothed, 0);
  EXPECT_NE(smoothed, raw);  // smoothed, not passed through
  Take();
}

TEST_F(FrameMainLoop, OneRenderedFrameRunsItsStepsInOrder) {
  Tick(100);
  Take();
  FrameSetTimer(m_probe, 7, 0.05f);                           // due in step 4
  FrameSetRect(m_probe, {10, 10}, {50, 50});                   // a queued layout: step 7
  FrContentInvalidate(FrameLookup(m_probe), FRAME_CONTENT_LAYERS_MASK, 1);  // step 11
  m_rec.Clear();
  Render();
  Lines log = Take();
  auto at = [&](const std::string& prefix) {
    for (size_t i = 0; i < log.size(); ++i)
      if (log[i].rfind(prefix, 0) == 0) return int(i);
    return -1;
  };
  ASSERT_GE(at("m60"), 0);
  EXPECT_LT(at("m60"), at("m55"));
  EXPECT_LT(at("m55"), at("m48"));
  EXPECT_LT(at("m48"), at("m67"));
  EXPECT_LT(at("m67"), at("m8"));
  EXPECT_LT(at("m8"), at("m68"));
  EXPECT_EQ(log.back(), "m68");
  // The frame ended on the device.
  const std::vector<GrRecord> records = m_rec.Records();
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back().type, uint32_t(DDI_CMD_PRESENT));
}

TEST_F(FrameMainLoop, NothingIsDrawnUntilAUsableScreenSize) {
  ScreenSize(0, 0);
  for (int i = 0; i < 3; ++i) {
    Tick(400);
    Render();
  }
  // Not drawn: only the start of each frame and its timers.
  for (const std::string& line : Take()) EXPECT_TRUE(line == "m60" || line == "m61 0.40000 0.40000") << line;
  ScreenSize(100000, 100000);  // beyond any display: still not usable
  Tick(400);
  Render();
  for (const std::string& line : Take()) EXPECT_NE(line.substr(0, 3), "m67");
  m_rec.Clear();
  ScreenSize(800, 600);
  Tick(400);
  Render();  // 2 s accumulated, drawn as one step capped at 1
  EXPECT_TRUE(ClearedDepth());
  Lines log = Take();
  EXPECT_NE(std::find(log.begin(), log.end(), "m67 1.00000"), log.end());
  m_rec.Clear();
  Tick(400);
  Render();
  EXPECT_FALSE(ClearedDepth());  // only the first frame after a size change
  log = Take();
  EXPECT_NE(std::find(log.begin(), log.end(), "m67 0.40000"), log.end());
  // A size of 0 stops drawing again; the time meanwhile is drawn as one step.
  ScreenSize(0, 0);
  Tick(400);
  Render();
  ScreenSize(800, 600);
  Tick(400);
  Render();
  log = Take();
  EXPECT_NE(std::find(log.begin(), log.end(), "m67 0.40000"), log.end());
  EXPECT_EQ(std::count_if(log.begin(), log.end(),
                          [](const std::string& l) { return l.rfind("m67", 0) == 0; }),
            1);
}

TEST_F(FrameMainLoop, ImeModeAndPostedDataEvents) {
  uint32_t stop = 0;
  // Kind 3 with a first word of 0 turns the full-screen dialog mode on.
  uint32_t mode[3] = {0, 1, 3};
  EventInfo info{EVENT_MODE_LIVE, EVENT_IME_MODE, 12, &stop, nullptr};
  const uint32_t before = FrKeyGetImeKind();
  FrOnImeModeEvent(&info, mode);
  EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_DIALOG_MODE), 1u);
  EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_MULTISAMPLE), 0u);
  EXPECT_EQ(Take(), Lines{"m62 " + std::to_string(before) + " 3"});
  FrOnImeModeEvent(&info, mode);  // the same kind again: no message
  EXPECT_EQ(Take(), Lines{});
  mode[2] = before;
  FrOnImeModeEvent(&info, mode);
  EXPECT_EQ(Take(), Lines{"m62 3 " + std::to_string(before)});

  uint8_t posted[12 + 6];
  const uint32_t header[3] = {41, 0, 6};
  std::memcpy(posted, header, 12);
  std::memcpy(posted + 12, "hello", 6);
  info = {EVENT_MODE_LIVE, EVENT_POSTED, sizeof(posted), &stop, nullptr};
  FrOnPostedEvent(&info, posted);
  EXPECT_EQ(Take(), Lines{"m66 41 6 hello"});
  // A header claiming more than the event carries is cut to the carried bytes.
  const uint32_t claims[3] = {42, 0, 4000};
  std::memcpy(posted, claims, 12);
  FrOnPostedEvent(&info, posted);
  EXPECT_EQ(Take(), Lines{"m66 42 6 hello"});
  info.bytes = 8;  // too short for its header: dropped
  FrOnPostedEvent(&info, posted);
  EXPECT_EQ(Take(), Lines{});
}

// Text content needs a device for its models: it is tested here.
TEST_F(FrameMainLoop, TextRecordModelsLandOnTheTextLayer) {
  FrTextTestReset();
  FrameId label = Make("label", ProcB);
  FrameSetRect(label, {0, 0}, {200, 100});
  std::u16string text = u"two\nlines";
  g_rec.On('B', FRAME_MSG_PAINT, [&](const FrameMsgHeader* hdr, void*, void*) {
    FrameTextRecord record{text.c_str(), -1, {0, 0, 200, 100}, 0, 0, 0, nullptr, nullptr};
    FrameContentAddTextRecord(hdr->frameId, &record);
    return uintptr_t(0);
  });
  FrContentInvalidate(FrameLookup(label), FRAME_CONTENT_LAYERS_MASK, 1u << FRAME_LAYER_TEXT);
  Tick(16);
  Render();
  EXPECT_EQ(FrameLookup(label)->content.layers[FRAME_LAYER_TEXT].Count(), 2u);
  // An empty text gives no line and adds nothing.
  text = u"";
  FrContentInvalidate(FrameLookup(label), FRAME_CONTENT_LAYERS_MASK, 1u << FRAME_LAYER_TEXT);
  Render();
  EXPECT_EQ(FrameLookup(label)->content.layers[FRAME_LAYER_TEXT].Count(), 0u);
  // With a caller's array the caller keeps its models and the layer its own.
  text = u"one";
  TArray<HGrModel> mine;
  g_rec.On('B', FRAME_MSG_PAINT, [&](const FrameMsgHeader* hdr, void*, void*) {
    FrameContentAddText(hdr->frameId, text.c_str(), 0xFFFFFFFF, {0, 0, 200, 100}, 0, -1, 0, 0,
                        nullptr, &mine, 5);
    return uintptr_t(0);
  });
  FrContentInvalidate(FrameLookup(label), FRAME_CONTENT_LAYERS_MASK, 1u << 5);
  Render();
  ASSERT_EQ(mine.Count(), 1u);
  EXPECT_EQ(FrameLookup(label)->content.layers[5].Count(), 1u);
  FrameDestroy(label);
  for (HGrModel model : mine) HandleClose(model);
  g_rec.On('B', FRAME_MSG_PAINT, nullptr);
}

// Start-up and shutdown in an interactive context, in a child process.
HGrDevice g_device = nullptr;
int g_renders = 0;
bool g_rootMade = false;
bool g_secondShutdownQuiet = false;

void ProbeRender(const EventInfo*, const void*) {
  if (++g_renders < 2) return;
  FrameShutdown();
  g_secondShutdownQuiet = !FrameIsInitialized();
  FrameShutdown();  // nothing more
  EventContextShutdown();
}

void OnCreate(const EventInfo*, const void*) {
  FrameInitialize(g_device);
  // A headless context has no window size of its own.
  uint32_t stop = 0, size[2] = {640, 480};
  EventInfo info{EVENT_MODE_LIVE, EVENT_RESIZED, 8, &stop, nullptr};
  FrameOnScreenSize(&info, size);
  g_rootMade = FrRelationGetRoot() != nullptr && FrameIsInitialized();
  EventHandlerRegister(EVENT_RENDER, ProbeRender, -1);
}

TEST(FrameStartup, InitializeRendersAndShutsDown) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        EventSchedulerResetForTest();
        GrDeviceResetInterfaceForTest();
        CGrRecorder rec;
        g_device = GrDeviceCreate(GR_INTERFACE_DIRECT3D9, 0, nullptr);
        EventContextCreate(OnCreate, 0, nullptr, nullptr);
        const bool ended = TestWaitUntil([] { return EventSchedulerContextCount() == 0; });
        bool presented = false;
        for (const GrRecord& r : rec.Records()) presented |= r.type == DDI_CMD_PRESENT;
        const bool ok = ended && g_rootMade && g_renders >= 2 && g_secondShutdownQuiet &&
                        FrRelationGetRoot() == nullptr && presented;
        std::fprintf(stderr, "ended %d root %d renders %d quiet %d presented %d\n", ended,
                     g_rootMade, g_renders, g_secondShutdownQuiet, presented);
        std::exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// Capture during playback: a record file of four rendered frames replayed
// with (or without) a "Capture" folder in the working directory.
int g_copies = 0;

void OnCaptureCreate(const EventInfo*, const void*) { FrameInitialize(g_device); }

void OnCaptureEnd() { FrameShutdown(); }

std::string WriteSession(const std::string& dir) {
  EventRecordWriter* writer = EventRecordWriterCreate();
  EventClockStart start{133000000000000000ull, 1000, 0};  // a real time: the clock must start
  EventRecordWriterWrite(writer, EVENT_CLOCK_START, sizeof(start), &start, true);
  const uint32_t size[2] = {640, 480};
  EventRecordWriterWrite(writer, EVENT_RESIZED, sizeof(size), size, true);
  for (int i = 0; i < 4; ++i) {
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

// Replays the session in dir as the working directory; the second read-back
// fails. Returns after the playback context has ended.
void ReplayWithCapture(const std::string& dir, CGrRecorder& rec, std::vector<uint32_t>& source) {
  source.assign(640 * 480, 0);
  for (uint32_t i = 0; i < source.size(); ++i) source[i] = 0xFF000000u | (i * 2654435761u >> 8);
  rec.sourceBits = source.data();
  rec.sourceFormat = GR_FORMAT_ARGB8888;
  rec.sourceWidth = 640;
  rec.sourceHeight = 480;
  rec.sourcePitch = 640 * 4;
  rec.onRecord = [&rec](uint32_t, const uint8_t* record) {
    uint32_t type;
    std::memcpy(&type, record + 4, 4);
    if (type == DDI_CMD_READ_PIXELS) rec.callCopy = ++g_copies != 2;
  };
  const std::string file = WriteSession(dir);
  EXPECT_EQ(chdir(dir.c_str()), 0);
  EventSchedulerResetForTest();
  GrDeviceResetInterfaceForTest();
  g_device = GrDeviceCreate(GR_INTERFACE_DIRECT3D9, 0, nullptr);
  EventSetShutdownCallback(OnCaptureEnd);
  EventContextCreatePlayback(OnCaptureCreate, TestWidePath(file).c_str());
  EXPECT_TRUE(TestWaitUntil([] { return EventSchedulerContextCount() == 0; }));
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

bool BitmapMatches(const std::string& path, const std::vector<uint32_t>& source) {
  const std::string bytes = TestReadFile(path);
  if (bytes.size() < 54 || bytes.compare(0, 2, "BM") != 0) return false;
  int32_t width, height;
  uint16_t bits;
  uint32_t offset;
  std::memcpy(&offset, bytes.data() + 10, 4);
  std::memcpy(&width, bytes.data() + 18, 4);
  std::memcpy(&height, bytes.data() + 22, 4);
  std::memcpy(&bits, bytes.data() + 28, 2);
  if (width != 640 || std::abs(height) != 480 || bits != 24) return false;
  if (bytes.size() < offset + size_t(640) * 3 * 480) return false;
  // Rows are stored bottom up when the height is positive; pixels blue first.
  for (uint32_t y : {0u, 1u, 240u, 479u}) {
    const uint32_t row = height > 0 ? 479 - y : y;
    for (uint32_t x : {0u, 1u, 333u, 639u}) {
      const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data()) + offset +
                         size_t(row) * 640 * 3 + x * 3;
      const uint32_t argb = source[y * 640 + x];
      if (p[0] != (argb & 0xFF) || p[1] != (argb >> 8 & 0xFF) || p[2] != (argb >> 16 & 0xFF))
        return false;
    }
  }
  return true;
}

TEST(FrameStartup, PlaybackWithACaptureFolderWritesEveryRenderedFrame) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string dir = TestMakeDir("framecapture");
  EXPECT_EXIT(
      {
        mkdir((dir + "/Capture").c_str(), 0700);
        CGrRecorder rec;
        std::vector<uint32_t> source;
        ReplayWithCapture(dir, rec, source);
        const bool ok = BitmapMatches(dir + "/Capture/00000000.bmp", source) &&
                        !Exists(dir + "/Capture/00000001.bmp") &&  // its read failed
                        BitmapMatches(dir + "/Capture/00000002.bmp", source) &&
                        BitmapMatches(dir + "/Capture/00000003.bmp", source) &&
                        !Exists(dir + "/Capture/00000004.bmp");
        std::exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(FrameStartup, PlaybackWithoutACaptureFolderWritesNothing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string dir = TestMakeDir("framenocapture");
  EXPECT_EXIT(
      {
        CGrRecorder rec;
        std::vector<uint32_t> source;
        ReplayWithCapture(dir, rec, source);
        std::exit(g_copies == 0 && !Exists(dir + "/Capture") ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
