#include "engine/controls/ctlview_testutil.h"

#include <chrono>
#include <thread>

#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frmodel.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frscale.h"
#include "engine/frame/frtext.h"
#include "engine/gr/grdevice.h"
#include "engine/gr/grtransform_test_seams.h"
#include "engine/text/text_testutil.h"
#include "testing/testdir.h"

void CtlViewFixture::SetUp() {
  m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);  // the frame system's thread
  PropContextSet(m_context);
  // Time moves only when a test steps it.
  TimeSetRealTime(0x01DB000000000000ull, 1000);
  GrDeviceResetInterfaceForTest();
  GrTransformResetForTest();
  m_device = GrDeviceCreate(GR_INTERFACE_DIRECT3D9, 0, nullptr);
  ASSERT_TRUE(m_device);
  ASSERT_TRUE(GrDeviceValidate(m_device));
  FrameInputFixture::SetUp();
  FrFontTestReset();
  FrTextTestReset();
  FrameSetScreenSize(1280, 1024);  // one pixel is one unit
  // A range that is never used: every character lays out as a space, so text
  // widths are counts of characters.
  const wchar* names[] = {u"/nonexistent/unused.fnt"};
  const FrameFontRange range{1, 2};
  FrameFontRegister(0, 0, 0, 0, {8, 16}, 1, names, &range);
  const uint32_t white = 0xFFFFFFFF;
  FrameTextStyleSet(0, 0, 0, &white, u"Body");
  static int s_folder = 0;
  std::string dir = TestMakeDir("ctlview" + std::to_string(++s_folder));
  m_stringFile = dir + "/0.dat";
  TestWriteFile(m_stringFile, RecordUtf16(u"zero") + RecordUtf16(u"one") + RecordUtf16(u"two") +
                                  RecordUtf16(u"three"));
  m_lateFile = dir + "/1.dat";
  TextSetDownloadFunc([](uint32_t) {}, 4);
  std::u16string path[2] = {TestWidePath(m_stringFile), TestWidePath(m_lateFile)};
  const wchar* paths[2] = {path[0].c_str(), path[1].c_str()};
  TextSetLanguageFiles(0, 2, paths);
  m_parent = Placed("parent", 0, 0, 400, 300);
  On('A', FRAME_MSG_NOTIFY, [this](const FrameMsgHeader*, void* param, void*) {
    auto* m = static_cast<FrameNotifyRecord*>(param);
    if (m->code >= FRAME_NOTIFY_EX)
      m_notes.push_back(std::to_string(m->code) + " " + std::to_string(m->childCode) + " " +
                        std::to_string(m->value1));
    return uintptr_t(0);
  });
  Step();
}

void CtlViewFixture::TearDown() {
  GrDeviceFlush(m_device);
  FrameInputFixture::TearDown();
  FrTextTestReset();
  FrFontTestReset();
  FrameReleaseArt();
  GrDeviceRelease(m_device);
  GrDeviceResetInterfaceForTest();
  PropContextSet(nullptr);
  PropContextDestroy(m_context);
}

FrameId CtlViewFixture::Ctl(const std::string& label, FrameProc proc, uint32_t styles,
                            uintptr_t createParam, float x, float y, float w, float h,
                            FrameId parent, int32_t code) {
  FrameId id = FrameCreate(parent ? parent : m_parent, styles, code, proc, createParam, nullptr);
  m_names[id] = label;
  FrameSetRect(id, {x, y}, {w, h});
  FrRectLayoutPass();
  return id;
}

void CtlViewFixture::WriteLateFile() {
  TestWriteFile(m_lateFile, RecordUtf16(u"four") + RecordUtf16(u"five") + RecordUtf16(u"six") +
                                RecordUtf16(u"seven"));
}

void CtlViewFixture::Step(float seconds) {
  if (seconds > 0) FrTimerAdvance(seconds);
  FrRectLayoutPass();
  FrContentUpdate(seconds);
}

void CtlViewFixture::Pump() {
  // The file layer reads on its own threads: each step gives it a moment.
  TextUpdate(10);
  std::this_thread::sleep_for(std::chrono::microseconds(200));
}

std::vector<std::string> CtlViewFixture::Notes() {
  std::vector<std::string> out;
  out.swap(m_notes);
  return out;
}

std::u16string CtlViewFixture::CodedId(uint32_t n) {
  Words words = ValueWords(n, false);
  words.push_back(0);
  return Coded(words);
}

std::string CtlViewFixture::Narrow(const wchar* text) {
  std::string out;
  for (; text && *text; ++text) out += char(*text);
  return out;
}

unsigned CtlViewFixture::LayerCount(FrameId id, uint32_t layer) {
  const FrContent& content = FrameLookup(id)->content;
  return layer < content.layerCount ? content.layers[layer].Count() : 0;
}

HandleRec* CtlViewFixture::LayerModel(FrameId id, uint32_t layer, unsigned index) {
  return FrameLookup(id)->content.layers[layer][index];
}
