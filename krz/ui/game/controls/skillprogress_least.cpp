// LEAST FORM, replaced by the skill controls' issue (the skill progress control): the control keeps what its messages set and
// paints a flat frame of 0xFF405040 over its client area, so that the windows
// holding it can be laid out and tested.
#include "krz/ui/game/controls/skillprogress.h"

#include "base/rtl/handle.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/gr/grbuild.h"

namespace {

constexpr uint32_t kFrameColor = 0xFF405040;
constexpr uint32_t kMaterialFlags = 992;
// The tests' state query (a message past the control's own).
constexpr uint32_t kMsgGetStateForTest = 0x7000;

struct Object {
  SkillProgressState state;
};

Object* ObjectOf(const FrameMsgHeader* hdr) {
  return hdr->param ? reinterpret_cast<Object*>(*hdr->param) : nullptr;
}

[[maybe_unused]] uint32_t Word(void* param) { return uint32_t(reinterpret_cast<uintptr_t>(param)); }

}  // namespace

uintptr_t SkillProgressProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  Object* object = ObjectOf(hdr);
  if (hdr->msgId == FRAME_MSG_CREATE) {
    if (!object) *hdr->param = reinterpret_cast<uintptr_t>(new Object{});
    return FrameDefProc(hdr, param, reply);
  }
  if (!object) return FrameDefProc(hdr, param, reply);
  SkillProgressState& s = object->state;
  switch (hdr->msgId) {
    case FRAME_MSG_DESTROY:
      delete object;
      *hdr->param = 0;
      return FrameDefProc(hdr, param, reply);
    case FRAME_MSG_PAINT: {
      const auto* paint = static_cast<const FrameMsgPaint*>(param);
      if (paint->invalid & 1u) {
        HGrMaterial material = GrBuildColorMaterial(&kFrameColor, kMaterialFlags, 0);
        FrameContentAddMaterial(hdr->frameId, paint->clientRect, material, {0, 0}, {1, 1}, 0,
                                nullptr);
        HandleClose(material);
      }
      return 0;
    }
    case kMsgGetStateForTest:
      *static_cast<SkillProgressState*>(reply) = s;
      return 1;
    case SKILL_PROGRESS_MSG_CANCELLED: s.cancelled = true; return 0;
    case SKILL_PROGRESS_MSG_COMPLETE: s.completeAtOnce = true; return 0;
    case SKILL_PROGRESS_MSG_COMPLETED: s.completed = true; return 0;
    case SKILL_PROGRESS_MSG_GET_SKILL: return s.skill;
    case SKILL_PROGRESS_MSG_SKILL: s.skill = Word(param); return 0;
    case SKILL_PROGRESS_MSG_TIMED:
      s.timed = param != nullptr;
      s.seconds = param ? *static_cast<const float*>(param) : 0;
      return 0;
    default:
      return FrameDefProc(hdr, param, reply);
  }
}

bool SkillProgressGetStateForTest(FrameId frame, SkillProgressState* state) {
  if (!FrameIsValid(frame) || !FrameHasClass(frame, SkillProgressProc)) return false;
  return FrameSendMessage(frame, kMsgGetStateForTest, nullptr, state) == 1;
}

uintptr_t SkillProgressNotifyForTest(FrameId frame, uint32_t code) {
  return FrameNotifyParent(frame, code, 0, 0);
}
