/*
 * Gives control tests a parent frame, a clock they step by hand and a log of notifications to read
 * back. SetUp builds the parent and puts a class on it that can destroy a child on a chosen code;
 * tests then create controls with Ctl, move time with Step and read g_notifications through Noted
 * or Notes. TearDown undoes the clock choice.
 */
#include "engine/controls/ctlview_testutil.h"

#include <chrono>
#include <string>
#include <thread>

#include "base/rtl/time.h"
#include "engine/frame/frrect.h"
#include "engine/gr/grdevice.h"
#include "engine/text/text.h"

uint32_t CtlViewFixture::s_destroyOn = 0;

namespace {

// Above the parent's logging class: destroys the child after the log.
uintptr_t DestroyerProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  uintptr_t result = FrameDefProc(hdr, param, reply);
  if (hdr->msgId == FRAME_MSG_NOTIFY) {
    auto* m = static_cast<FrameNotifyRecord*>(param);
    // Zero turns this off, so even a notification with code 0 destroys nothing.
    if (CtlViewFixture::s_destroyOn && m->code == CtlViewFixture::s_destroyOn)
      FrameDestroy(m->childId);
  }
  return result;
}

}  // namespace

void CtlViewFixture::SetUp() {
  CtlFixture::SetUp();
  // Time moves only by the steps a test takes (the mouse reads the clock);
  // on a running event context it is that context's clock.
  if (!m_adoptPropContext) {
    TimeUseContextClock();
    TimeSetRealTime(TIME_EPOCH_FILETIME, 5000);
  }
  s_destroyOn = 0;
  UseStrings({u"zero", u"one", u"two", u"three"});
  m_parent = Parent("parent", 0, 0, 400, 300);
  FrameAddClass(m_parent, DestroyerProc, CLASS_FLAG_DISPATCHABLE);
  Step();
}

void CtlViewFixture::TearDown() {
  s_destroyOn = 0;
  GrDeviceFlush(m_device);
  // Copied before the base teardown, so the clock choice below doesn't depend on what that leaves
  // in the flag.
  const bool adopted = m_adoptPropContext;
  CtlFixture::TearDown();
  if (!adopted) TimeUseOsClock();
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
  // Whole milliseconds, the fraction dropped: a step of 1/60 s advances the clock by 16.
  TimeAdvance(uint32_t(seconds * 1000));
  CtlFixture::Step(seconds);
}

void CtlViewFixture::Pump() {
  TextUpdate(10);
  std::this_thread::sleep_for(std::chrono::microseconds(200));
}

void CtlViewFixture::WriteLateFile() { WriteLateStrings({u"four", u"five", u"six", u"seven"}); }

bool CtlViewFixture::Noted() const {
  // stoul stops at the first space, so "9 5 5" is judged by its code, 9.
  for (const std::string& line : g_notifications)
    if (std::stoul(line) >= FRAME_NOTIFY_EX) return true;
  return false;
}

std::vector<std::string> CtlViewFixture::Notes() {
  std::vector<std::string> out;
  for (const std::string& line : g_notifications)
    if (std::stoul(line) >= FRAME_NOTIFY_EX) out.push_back(line);
  // Drops the lower codes too, so the next call returns only what arrived since.
  g_notifications.clear();
  return out;
}
