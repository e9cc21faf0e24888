/*
 * Runs a text that climbs over its agent, fades in and out and destroys its own frame at the top.
 * The create message builds an AtFloat, which measures and places itself, steps aside from the
 * floats on the shared list and then joins that list. Each render message then calls Step, which
 * advances offset.y, derives the alpha from the distance climbed and places the frame again. The
 * destroy message deletes the object, and its destructor takes it off the list.
 */
#include "krz/ui/game/agenttext/atfloat.h"

#include <cmath>
#include <new>

#include "base/rtl/assert.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"
#include "krz/agentview/avnotice.h"
#include "krz/ui/game/agenttext/atavoid.h"

namespace {

// The climb's time is length / speed: 50 / 40 = 1.25 seconds for row 0 and 50 / 25 = 2 seconds for
// row 1.
constexpr AtFloatMotion kMotion[2] = {{50, 40, 0.05f, 0.5f}, {50, 25, 0.25f, 0.75f}};

// The list lives in static storage so that nothing runs at process exit.
alignas(AtFloatList) unsigned char s_listStorage[sizeof(AtFloatList)];
AtFloatList* s_floatList = nullptr;
// Alternates with every float that side-steps.
bool s_sideLeft = false;

}  // namespace

const AtFloatMotion& AtFloatGetMotion(uint32_t row) { return kMotion[row ? 1 : 0]; }

// For row 0, p = 0.025 gives 0.025 * 255 / 0.05 = 127.5, rounded to 128, and p = 0.9 gives 0.1 *
// 255 / 0.5 = 51. The clamp covers a p outside 0..1, where the ramps go negative.
uint32_t AtFloatAlpha(const AtFloatMotion& motion, float p) {
  long alpha = 255;
  if (p < motion.fadeIn)
    alpha = lroundf(p * 255 / motion.fadeIn);
  else if (p > motion.fadeOut)
    alpha = lroundf((1 - p) * 255 / (1 - motion.fadeOut));
  if (alpha < 0) alpha = 0;
  if (alpha > 255) alpha = 255;
  return uint32_t(alpha);
}

AtFloatList* AtFloatGetList() {
  if (!s_floatList) s_floatList = new (s_listStorage) AtFloatList();
  return s_floatList;
}

void AtFloatStartup() {
  AtFloatGetList();
  s_sideLeft = false;
}

void AtFloatShutdown() {
  // The game view's children are gone by now; a float left over only leaves
  // the list (its frame owns it).
  if (s_floatList) s_floatList->UnlinkAll();
}

AtFloat::AtFloat(FrameId frameId) : AtBase(frameId) { offset.y = AT_FLOAT_START_Y; }

AtFloat::~AtFloat() { m_floatLink.Unlink(); }

void AtFloat::AppendToList() { AtFloatGetList()->InsertTail(this); }

// Needs a current rect. The side flips on each call, even when nothing overlaps. After a shift the
// scan restarts at the head, since the new place may overlap a float already passed.
void AtFloat::SideStep(float gap) {
  s_sideLeft = !s_sideLeft;
  bool shifted = false;
  const float direction = s_sideLeft ? -1.0f : 1.0f;
  for (AtFloat* other = AtFloatGetList()->Head(); other;) {
    if (other == this || !AtRectsOverlap(rect, other->rect)) {
      other = AtFloatGetList()->Next(other);
      continue;
    }
    // Stepping right from 100..140 against a float at 110..150 shifts by 30 to 130..170, which
    // still overlaps, then by 60 to 190..230. The shift also goes into offset.x so that later
    // calls of UpdatePosition keep it.
    const float shift = direction * (rect.x1 - other->rect.x0);
    offset.x += shift;
    rect.x0 += shift;
    rect.x1 += shift;
    shifted = true;
    // Every shift moves the same way by a positive amount that at least
    // doubles while the same float is still overlapped, so the scan ends.
    other = AtFloatGetList()->Head();
  }
  if (shifted) {
    offset.x += direction * gap;
    rect.x0 += direction * gap;
    rect.x1 += direction * gap;
  }
}

void AtFloat::Create(const AvNoticeFloat& record) {
  agent = record.agent;
  kind = record.param;
  color = record.color;
  row = record.extra ? 0 : 1;
  offset.y = AT_FLOAT_START_Y;
  const FrameId text = FrameCreate(frame, AT_FLOAT_TEXT_STYLES, AT_FLOAT_CHILD_TEXT, CtlTextProc,
                                   reinterpret_cast<uintptr_t>(record.text), nullptr);
  if (text) {
    CtlTextSetColor(text, &color);
    CtlTextSetEffectFlags(text, AT_FLOAT_FONT_OPTION);
    FrameSetTextStyle(text, int32_t(record.kind));
  }
  flags |= AT_FLAG_ABOVE_HEAD;
  // The text control must exist by now, because its size makes the box, and SideStep below
  // compares the resulting rect.
  UpdatePosition();
  ApplyOrigin();
  SideStep(AT_FLOAT_SIDE_GAP);
  // Stays hidden until the first Step, whose UpdatePosition shows it again if the agent is on
  // screen.
  Hide();
  FrameRegisterMessage(frame, FRAME_MSG_RENDER);
  AppendToList();
  FrameEnable(frame, 0);
}

Vec2 AtFloat::Measure() {
  const FrameId text = FrameGetChild(frame, AT_FLOAT_CHILD_TEXT);
  if (!text) return {0, 0};
  return FrameCalcSize(text, {FRAME_SIZE_UNLIMITED, FRAME_SIZE_UNLIMITED});
}

// Time advances before the position is computed, so a float whose agent is off screen goes on
// climbing and still ends on time.
void AtFloat::Step(float seconds) {
  const AtFloatMotion& motion = AtFloatGetMotion(row);
  offset.y += motion.speed * seconds;
  // The comparison is strict: a float exactly at its full length lives for one more frame, at
  // alpha 0.
  if (motion.length < offset.y - AT_FLOAT_START_Y) {
    FrameDestroy(frame);
    return;
  }
  const float progress = (offset.y - AT_FLOAT_START_Y) / motion.length;
  const uint32_t alpha = AtFloatAlpha(motion, progress);
  if (const FrameId text = FrameGetChild(frame, AT_FLOAT_CHILD_TEXT))
    CtlTextSetModelColor(text, (alpha << 24) | (color & 0xFFFFFFu));
  UpdatePosition();
  ApplyOrigin();
}

uintptr_t AtFloatFrameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
      const auto* record = reinterpret_cast<const AvNoticeFloat*>(*static_cast<uintptr_t*>(param));
      ASSERTMSG(record, "msg.createParam");
      // The object goes into the class word before Create runs, because Create measures the frame
      // and the measure message finds the object through that word.
      auto* text = new AtFloat(hdr->frameId);
      *hdr->param = reinterpret_cast<uintptr_t>(text);
      text->Create(*record);
      return 0;
    }
    case FRAME_MSG_DESTROY: {
      AtFloat* text = static_cast<AtFloat*>(AtBaseFromHeader(hdr));
      *hdr->param = 0;
      // The destructor is virtual, so this case also ends objects of derived classes.
      delete text;
      return 0;
    }
    case FRAME_MSG_MEASURE: {
      auto* text = static_cast<AtFloat*>(AtBaseFromHeader(hdr));
      if (text) *static_cast<FrameMsgMeasure*>(param)->result = text->Measure();
      return 0;
    }
    case FRAME_MSG_RENDER: {
      auto* text = static_cast<AtFloat*>(AtBaseFromHeader(hdr));
      // Step may destroy the frame and with it the object, so text must not be used afterwards.
      if (text) text->Step(static_cast<const FrameMsgRender*>(param)->smoothed);
      return 0;
    }
    default:
      return AtBaseFrameProc(hdr, param, reply);
  }
}
