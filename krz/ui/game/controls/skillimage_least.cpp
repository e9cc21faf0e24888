// LEAST FORM, replaced by the skill controls' issue (the skill icons): nothing
// is preloaded, and the skill image keeps what its messages send and paints it
// as flat colour, so that the windows that hold skill images can be laid out
// and tested: a frame of 0xFF404040 over the client area and, while the skill
// recharges or is disabled, a cover of 0x80000000 on layer 1. It has no icon
// model.
#include "krz/ui/game/controls/skillimage.h"

#include "base/rtl/assert.h"
#include "base/rtl/handle.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/gr/grbuild.h"

void SkillImagePreloadIcons(uint32_t, const uint32_t*) {}

namespace {

constexpr uint32_t kFrameColor = 0xFF404040, kCoverColor = 0x80000000;
constexpr uint32_t kMaterialFlags = 992;
// The tests' state query (a message past the control's own).
constexpr uint32_t kMsgGetStateForTest = 0x7000;

struct SkillImageObject {
  FrameId frame;
  SkillImageState state;
};

SkillImageObject* ObjectOf(const FrameMsgHeader* hdr) {
  return hdr->param ? reinterpret_cast<SkillImageObject*>(*hdr->param) : nullptr;
}

void Flat(FrameId frame, const FrameRect& rect, uint32_t argb, uint32_t layer) {
  HGrMaterial material = GrBuildColorMaterial(&argb, kMaterialFlags, 0);
  FrameContentAddMaterial(frame, rect, material, {0, 0}, {1, 1}, layer, nullptr);
  HandleClose(material);
}

bool Flag(void* param) { return reinterpret_cast<uintptr_t>(param) != 0; }
uint32_t Word(void* param) { return uint32_t(reinterpret_cast<uintptr_t>(param)); }

}  // namespace

uintptr_t SkillImageProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  SkillImageObject* object = ObjectOf(hdr);
  if (hdr->msgId == FRAME_MSG_CREATE) {
    ASSERTMSG(!object, "!obj");
    *hdr->param = reinterpret_cast<uintptr_t>(new SkillImageObject{hdr->frameId, {}});
    return FrameDefProc(hdr, param, reply);
  }
  if (!object) return FrameDefProc(hdr, param, reply);
  SkillImageState& s = object->state;
  const bool before = s.disabled || s.recharge.remaining > 0;
  switch (hdr->msgId) {
    case FRAME_MSG_DESTROY:
      delete object;
      *hdr->param = 0;
      return FrameDefProc(hdr, param, reply);
    case FRAME_MSG_PAINT: {
      const auto* paint = static_cast<const FrameMsgPaint*>(param);
      if (paint->invalid & 1u) Flat(hdr->frameId, paint->clientRect, kFrameColor, 0);
      if ((paint->invalid & 2u) && (s.disabled || s.recharge.remaining > 0))
        Flat(hdr->frameId, paint->clientRect, kCoverColor, 1);
      return 0;
    }
    case kMsgGetStateForTest:
      *static_cast<SkillImageState*>(reply) = s;
      return 1;
    case SKILL_IMAGE_MSG_FLASH: ++s.flashes; return 0;
    case SKILL_IMAGE_MSG_GET_MODEL:
      if (reply) *static_cast<HGrModel*>(reply) = nullptr;
      return 0;
    case SKILL_IMAGE_MSG_AGENT: s.agent = Word(param); return 0;
    case SKILL_IMAGE_MSG_ADRENALINE:
      s.hasAdrenaline = param != nullptr;
      s.adrenaline = param ? *static_cast<const SkillImageAdrenaline*>(param) : SkillImageAdrenaline{};
      return 0;
    case SKILL_IMAGE_MSG_ADRENALINE_TIMER: s.adrenalineTimer = Word(param); return 0;
    case SKILL_IMAGE_MSG_DISABLED: s.disabled = Flag(param); break;
    case SKILL_IMAGE_MSG_DESATURATED: s.desaturated = Flag(param); return 0;
    case SKILL_IMAGE_MSG_CLOCK:
      s.clock = param ? *static_cast<const SkillImageTimes*>(param) : SkillImageTimes{};
      return 0;
    case SKILL_IMAGE_MSG_NOT_ALLOWED: s.notAllowed = Flag(param); return 0;
    case SKILL_IMAGE_MSG_CHOSEN: s.chosen = Flag(param); return 0;
    case SKILL_IMAGE_MSG_KEY_LABEL: s.keyLabel = Word(param); return 0;
    case SKILL_IMAGE_MSG_HOVER: s.hover = Flag(param); return 0;
    case SKILL_IMAGE_MSG_USE_PENDING: s.usePending = Flag(param); return 0;
    case SKILL_IMAGE_MSG_ACTIVATING: s.activating = Flag(param); return 0;
    case SKILL_IMAGE_MSG_RECHARGE:
      s.recharge = param ? *static_cast<const SkillImageTimes*>(param) : SkillImageTimes{};
      break;
    case SKILL_IMAGE_MSG_DROP_TARGET: s.dropTarget = Flag(param); return 0;
    case SKILL_IMAGE_MSG_USABLE: s.usable = Flag(param); return 0;
    case SKILL_IMAGE_MSG_SKILL:
      ASSERTMSG(Word(param) < 3433, "skillId < arrsize(s_skill)");
      s.skill = Word(param);
      return 0;
    default:
      return FrameDefProc(hdr, param, reply);
  }
  // The cover follows the recharge and the disabled flag.
  if (before != (s.disabled || s.recharge.remaining > 0)) FrameInvalidate(hdr->frameId);
  return 0;
}

bool SkillImageGetStateForTest(FrameId frame, SkillImageState* state) {
  if (!FrameIsValid(frame)) return false;
  return FrameSendMessage(frame, kMsgGetStateForTest, nullptr, state) == 1;
}
