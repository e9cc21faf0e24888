// LEAST FORM, replaced by the skill controls' issue (the skill list): the
// control keeps what its messages set (its entries in order, the selection,
// the scroll word, agent, modes and caption) and paints a flat frame of
// 0xFF303030 over its client area, so that the windows holding a skill list
// can be laid out and tested.
#include "krz/ui/game/controls/skilllist.h"

#include <algorithm>

#include "base/rtl/handle.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/gr/grbuild.h"

namespace {

// Holds a list of skill entries with a selection index and a scroll word, changed and queried
// through frame messages. The state lives on the heap in the frame's param slot from create to
// destroy, and messages outside that span fall through to FrameDefProc. The selection is either a
// valid index or ~0u for none, and select, remove and clear each keep it so. The test functions at
// the end reach the same state through two private messages or notify the parent directly.
constexpr uint32_t kFrameColor = 0xFF303030;
constexpr uint32_t kMaterialFlags = 992;
// The tests' messages (past the control's own).
constexpr uint32_t kMsgGetStateForTest = 0x7000;
constexpr uint32_t kMsgSelectForTest = 0x7001;

struct SkillListObject {
  SkillListState state;
};

// Gives null both for a missing slot and for a slot holding 0, the case before create and after
// destroy.
SkillListObject* ObjectOf(const FrameMsgHeader* hdr) {
  return hdr->param ? reinterpret_cast<SkillListObject*>(*hdr->param) : nullptr;
}

uint32_t Word(void* param) { return uint32_t(reinterpret_cast<uintptr_t>(param)); }

}  // namespace

uintptr_t SkillListProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  SkillListObject* object = ObjectOf(hdr);
  if (hdr->msgId == FRAME_MSG_CREATE) {
    if (!object) *hdr->param = reinterpret_cast<uintptr_t>(new SkillListObject{});
    return FrameDefProc(hdr, param, reply);
  }
  if (!object) return FrameDefProc(hdr, param, reply);
  SkillListState& s = object->state;
  switch (hdr->msgId) {
    case FRAME_MSG_DESTROY:
      // s refers into this object, so nothing may use it after the delete; the zeroed slot makes
      // any later message take the no-object path.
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
    // Copies the whole state, entries included, so the caller's snapshot does not change with
    // later messages. The answer 1 is what the accessor tests for.
    case kMsgGetStateForTest:
      *static_cast<SkillListState*>(reply) = s;
      return 1;
    case kMsgSelectForTest:
      // An index past the end becomes ~0u: with 3 entries, 2 selects the last one and 3 selects
      // none.
      s.selection = Word(param) < s.entries.size() ? Word(param) : ~0u;
      FrameNotifyParent(hdr->frameId, SKILL_LIST_NOTIFY_SELECTION, s.selection, 0);
      return 0;
    case SKILL_LIST_MSG_CLEAR:
      s.entries.clear();
      s.selection = ~0u;
      return 0;
    case SKILL_LIST_MSG_ADD:
      // Appending leaves earlier indices alone, so the selection needs no change.
      if (param) s.entries.push_back(*static_cast<const SkillListEntry*>(param));
      return 0;
    case SKILL_LIST_MSG_REMOVE: {
      // The selection follows its entry; a removed selection is dropped.
      const uint32_t skill = Word(param);
      uint32_t kept = 0, selection = ~0u;
      // Compacts in place: kept never passes i, so no entry is overwritten before it is read. With
      // skills 5, 6, 8 and selection 1, removing 5 moves 6 to index 0 and the selection becomes 0;
      // removing 6 instead skips its index, and the selection stays ~0u.
      for (uint32_t i = 0; i < s.entries.size(); ++i) {
        if (s.entries[i].skill == skill) continue;
        if (i == s.selection) selection = kept;
        s.entries[kept++] = s.entries[i];
      }
      s.entries.resize(kept);
      s.selection = selection;
      return 0;
    }
    case SKILL_LIST_MSG_IS_EMPTY: return s.entries.empty() ? 1 : 0;
    case SKILL_LIST_MSG_GET_SELECTION:
      if (reply) {
        // ~0u is never below the size, so this one test also covers no selection and an empty
        // list.
        const bool selected = s.selection < s.entries.size();
        *static_cast<SkillListSelection*>(reply) = {selected ? s.entries[s.selection].skill : 0,
                                                    selected ? s.entries[s.selection].flags : 0,
                                                    s.scroll};
      }
      return 0;
    case SKILL_LIST_MSG_HOLDS:
      return std::any_of(s.entries.begin(), s.entries.end(),
                         [&](const SkillListEntry& e) { return e.skill == Word(param); })
                 ? 1
                 : 0;
    case SKILL_LIST_MSG_RESTORE: s.scroll = Word(param); return 0;
    case SKILL_LIST_MSG_AGENT: s.agent = Word(param); return 0;
    case SKILL_LIST_MSG_MODE_A: s.modeA = Word(param); return 0;
    case SKILL_LIST_MSG_MODE_B: s.modeB = Word(param); return 0;
    case SKILL_LIST_MSG_CAPTION:
      // The text is copied up to its terminator, so the caller's buffer need not outlive the
      // message.
      s.caption = param ? std::u16string(static_cast<const wchar*>(param)) : std::u16string();
      return 0;
    default:
      return FrameDefProc(hdr, param, reply);
  }
}

bool SkillListGetStateForTest(FrameId frame, SkillListState* state) {
  // The class check keeps the private message from reaching a frame of another control.
  if (!FrameIsValid(frame) || !FrameHasClass(frame, SkillListProc)) return false;
  return FrameSendMessage(frame, kMsgGetStateForTest, nullptr, state) == 1;
}

void SkillListSelectForTest(FrameId frame, uint32_t index) {
  FrameSendMessage(frame, kMsgSelectForTest, reinterpret_cast<void*>(uintptr_t(index)), nullptr);
}

// Bypasses SkillListProc and the list's state, so the codes and values are whatever the test
// passes.
uintptr_t SkillListNotifyForTest(FrameId frame, uint32_t code, uintptr_t value1, uintptr_t value2) {
  return FrameNotifyParent(frame, code, value1, value2);
}
