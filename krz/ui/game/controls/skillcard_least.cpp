// LEAST FORM, replaced by the skill controls' issue (the skill card): the control keeps what its messages set and
// paints a flat frame of 0xFF383838 over its client area, so that the windows
// holding it can be laid out and tested.
#include "krz/ui/game/controls/skillcard.h"

#include "base/rtl/handle.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/gr/grbuild.h"

namespace {

constexpr uint32_t kFrameColor = 0xFF383838;
constexpr uint32_t kMaterialFlags = 992;
// The tests' state query (a message past the control's own).
constexpr uint32_t kMsgGetStateForTest = 0x7000;

struct Object {
  SkillCardState state;
};

Object* ObjectOf(const FrameMsgHeader* hdr) {
  return hdr->param ? reinterpret_cast<Object*>(*hdr->param) : nullptr;
}

[[maybe_unused]] uint32_t Word(void* param) { return uint32_t(reinterpret_cast<uintptr_t>(param)); }

}  // namespace

uintptr_t SkillCardProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  Object* object = ObjectOf(hdr);
  if (hdr->msgId == FRAME_MSG_CREATE) {
    if (!object) *hdr->param = reinterpret_cast<uintptr_t>(new Object{});
    return FrameDefProc(hdr, param, reply);
  }
  if (!object) return FrameDefProc(hdr, param, reply);
  SkillCardState& s = object->state;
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
      *static_cast<SkillCardState*>(reply) = s;
      return 1;
    case SKILL_CARD_MSG_AGENT: s.agent = Word(param); return 0;
    case SKILL_CARD_MSG_SKILL: s.skill = Word(param); return 0;
    default:
      return FrameDefProc(hdr, param, reply);
  }
}

bool SkillCardGetStateForTest(FrameId frame, SkillCardState* state) {
  if (!FrameIsValid(frame) || !FrameHasClass(frame, SkillCardProc)) return false;
  return FrameSendMessage(frame, kMsgGetStateForTest, nullptr, state) == 1;
}

