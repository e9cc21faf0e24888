// LEAST FORM, replaced by the skill controls' issue (the skill progress
// control): it keeps what its messages send and paints a flat frame of
// 0xFF305070 over its client area with, once its progress ended, a bar of
// 0xFF70A0D0 (completed) or 0xFF803030 (cancelled) on layer 1. Its
// notifications are sent by the test helper.
#include "krz/ui/game/controls/skillprogress.h"

#include <cmath>

#include "base/rtl/assert.h"
#include "base/rtl/handle.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/gr/grbuild.h"

namespace {

// Keeps one heap record per frame and answers the frame's messages from it. Creation stores the
// record's pointer in the frame's parameter word, each later message finds it there, and
// destruction frees it and zeroes the word. Messages that change the look also invalidate the
// frame, and the next paint draws from the record. The two helpers at the end reach the control
// from outside through its frame id.
constexpr uint32_t kFrameColor = 0xFF305070, kDoneColor = 0xFF70A0D0, kCancelColor = 0xFF803030;
constexpr uint32_t kMaterialFlags = 992;
constexpr uint32_t kMsgGetStateForTest = 0x7000;

struct SkillProgressObject {
  SkillProgressState state;
};

// Gives null when the header has no parameter word or the word is still zero, so callers must test
// the result.
SkillProgressObject* ObjectOf(const FrameMsgHeader* hdr) {
  return hdr->param ? reinterpret_cast<SkillProgressObject*>(*hdr->param) : nullptr;
}

// The material's handle is closed once the content has been added, so no handle of this function
// stays open.
void Flat(FrameId frame, const FrameRect& rect, uint32_t argb, uint32_t layer) {
  HGrMaterial material = GrBuildColorMaterial(&argb, kMaterialFlags, 0);
  FrameContentAddMaterial(frame, rect, material, {0, 0}, {1, 1}, layer, nullptr);
  HandleClose(material);
}

}  // namespace

uintptr_t SkillProgressProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  SkillProgressObject* object = ObjectOf(hdr);
  if (hdr->msgId == FRAME_MSG_CREATE) {
    ASSERTMSG(!object, "!obj");
    *hdr->param = reinterpret_cast<uintptr_t>(new SkillProgressObject{});
    return FrameDefProc(hdr, param, reply);
  }
  // Every case below uses the record, so a message without one must leave here.
  if (!object) return FrameDefProc(hdr, param, reply);
  SkillProgressState& s = object->state;
  switch (hdr->msgId) {
    case FRAME_MSG_DESTROY:
      delete object;
      *hdr->param = 0;
      return FrameDefProc(hdr, param, reply);
    case FRAME_MSG_PAINT: {
      const auto* paint = static_cast<const FrameMsgPaint*>(param);
      // Each bit of invalid stands for one layer: bit 0 for the frame on layer 0, bit 1 for the
      // bar on layer 1.
      if (paint->invalid & 1u) Flat(hdr->frameId, paint->clientRect, kFrameColor, 0);
      if ((paint->invalid & 2u) && s.ending) {
        FrameRect bar = paint->clientRect;
        // The bar is a quarter of the client height, measured from y0: 0 to 40 becomes 0 to 10.
        bar.y1 = bar.y0 + (bar.y1 - bar.y0) / 4;
        Flat(hdr->frameId, bar, s.ending == SKILL_PROGRESS_MSG_CANCELLED ? kCancelColor : kDoneColor, 1);
      }
      return 0;
    }
    case kMsgGetStateForTest:
      *static_cast<SkillProgressState*>(reply) = s;
      return 1;
    case SKILL_PROGRESS_MSG_CANCELLED:
    case SKILL_PROGRESS_MSG_COMPLETE_NOW:
    case SKILL_PROGRESS_MSG_COMPLETED:
      // The message id itself is the stored ending, so a later ending replaces an earlier one.
      s.ending = hdr->msgId;
      FrameInvalidate(hdr->frameId);
      return 0;
    case SKILL_PROGRESS_MSG_GET_SKILL:
      if (reply) *static_cast<uint32_t*>(reply) = s.skill;
      return s.skill;
    case SKILL_PROGRESS_MSG_SKILL: {
      const auto skill = uint32_t(reinterpret_cast<uintptr_t>(param));
      ASSERTMSG(skill < 3433, "skillId < CONST_SKILLS");
      s.skill = skill;
      return 0;
    }
    case SKILL_PROGRESS_MSG_TIMED: {
      ASSERTMSG(param, "seconds");
      const float seconds = *static_cast<const float*>(param);
      ASSERTMSG(std::isfinite(seconds) && seconds > 0, "seconds > 0");
      s.seconds = seconds;
      // A new timing starts the control running again; without this the next paint would still
      // draw the old ending's bar.
      s.ending = 0;
      ++s.timed;
      FrameInvalidate(hdr->frameId);
      return 0;
    }
    default:
      return FrameDefProc(hdr, param, reply);
  }
}

bool SkillProgressGetStateForTest(FrameId frame, SkillProgressState* state) {
  if (!FrameIsValid(frame)) return false;
  // Only the reply 1, returned after the state was copied, counts as success.
  return FrameSendMessage(frame, kMsgGetStateForTest, nullptr, state) == 1;
}

void SkillProgressNotifyForTest(FrameId frame, uint32_t code, uintptr_t value) {
  if (FrameIsValid(frame)) FrameNotifyParent(frame, code, value, 0);
}
