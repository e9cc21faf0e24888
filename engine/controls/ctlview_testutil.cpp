#include "engine/controls/ctlview_testutil.h"

#include <chrono>
#include <thread>

#include "base/rtl/time.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frfont.h"
#include "engine/frame/frrect.h"
#include "engine/frame/frscale.h"
#include "engine/frame/frtext.h"
#include "engine/gr/grdevice.h"
#include "engine/text/text.h"

void CtlViewFixture::SetUp() {
  CtlFixture::SetUp();
  // The mouse reads the clock: time moves only when a test steps it.
  TimeSetRealTime(0x01DB000000000000ull, 1000);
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
  UseStrings({u"zero", u"one", u"two", u"three"});
  m_parent = Placed("parent", 0, 0, 400, 300);
  On('A', FRAME_MSG_NOTIFY, [this](const FrameMsgHeader*, void* param, void*) {
    auto* m = static_cast<FrameNotifyRecord*>(param);
    if (m->code >= FRAME_NOTIFY_EX)
      m_notes.push_back(std::to_string(m->code) + " " + std::to_string(m->childCode) + " " +
                        std::to_string(m->value1));
    if (m->code == m_destroyOn) FrameDestroy(m->childId);
    return uintptr_t(0);
  });
  Step();
}

void CtlViewFixture::TearDown() {
  GrDeviceFlush(m_device);
  CtlFixture::TearDown();
  FrTextTestReset();
  FrFontTestReset();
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

void CtlViewFixture::Step(float seconds) {
  if (seconds > 0) FrTimerAdvance(seconds);
  Update();
}

void CtlViewFixture::Pump() {
  // The file layer reads on its own threads: each step gives it a moment.
  TextUpdate(10);
  std::this_thread::sleep_for(std::chrono::microseconds(200));
}

void CtlViewFixture::WriteLateFile() { WriteLateStrings({u"four", u"five", u"six", u"seven"}); }

std::vector<std::string> CtlViewFixture::Notes() {
  std::vector<std::string> out;
  out.swap(m_notes);
  return out;
}
