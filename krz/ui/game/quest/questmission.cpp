// The current mission's objectives in the quest log: their list entry
// (QuestMissionEntryProc) and their detail pane (QuestMissionDetailProc), one
// task line per objective of the character client's mission log.
#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "engine/controls/ctlframelist.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "krz/char/charclinotice.h"
#include "krz/char/cli/charclichallenge.h"
#include "krz/ui/game/quest/quest_internal.h"

namespace {

// Turns the client's mission log into task lines and keeps them current. On creation the detail
// pane makes its list child, adds a line per logged objective that has text and then registers for
// the log notices, which later add, complete or retext single lines. New lines go in through
// AddLine, and the objective id used as item code is how a later notice finds its line again. The
// list entry answers queries for its tag, name and kind and passes other messages to FrameDefProc.
constexpr uint32_t kObjectiveBullet = 0x1, kObjectiveCompleted = 0x2;

void CheckTag(const void* param) {
  // The create message's param points to a word that holds the tag's address, hence the two steps
  // to reach it.
  const auto* tag = reinterpret_cast<const QuestTag*>(*static_cast<const uintptr_t*>(param));
  ASSERTMSG(tag, "msg.createParam");
  ASSERTMSG(tag->questType == QUEST_TYPE_MISSION, "QUEST_TYPE_MISSION == questTag.questType");
}

// Objective ids are the server's: the line's item code is the id.
void AddLine(FrameId tasks, uint32_t id, const wchar* coded, uint32_t flags) {
  // An objective without text gets no line (a task line's text must not be empty).
  if (!coded || !coded[0]) {
    LogMsgA(2, "QuestLog: objective %u has no text and gets no line", id);
    return;
  }
  // A repeated id keeps its existing line, text and state unchanged.
  if (CtlFrameListGetItemFrameId(tasks, int32_t(id))) return;
  // This struct lives on the stack; QuestTaskProc reads it while handling its create message and
  // keeps no pointer to it. Flags 0x3 give a completed line with a bullet, 0x2 a completed line
  // without one.
  const QuestTaskCreate create{coded, (flags & kObjectiveCompleted) ? 1u : 0u};
  CtlFrameListAddItem(tasks, (flags & kObjectiveBullet) ? 0 : QUEST_TASK_STYLE_NO_BULLET,
                      int32_t(id), QuestTaskProc, uintptr_t(&create));
}

}  // namespace

uintptr_t QuestMissionEntryProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INFO:
      *static_cast<FrameClassInfo*>(param)->baseProc = QuestEntryProc;
      return FrameDefProc(hdr, param, reply);
    case FRAME_MSG_CREATE: {
      CheckTag(param);
      const uintptr_t result = FrameDefProc(hdr, param, reply);
      // Sent after the default handling of creation, whose result is kept aside so that it is
      // still what the caller gets.
      FrameSendMessage(hdr->frameId, QUEST_ENTRY_MSG_REFRESH_NAME, nullptr, nullptr);
      return result;
    }
    case QUEST_ENTRY_MSG_GET_TAG:
      if (reply) *static_cast<QuestTag*>(reply) = QUEST_TAG_MISSION;
      return 0;
    case QUEST_ENTRY_MSG_GET_CODED_NAME:
      if (reply) *static_cast<std::u16string*>(reply) = TextEncode(QUEST_TEXT_MISSION_ENTRY);
      return 0;
    case QUEST_ENTRY_MSG_KIND_IS_GUIDE:
      if (reply) *static_cast<uint32_t*>(reply) = 0;
      return 0;
    default:
      return FrameDefProc(hdr, param, reply);
  }
}

uintptr_t QuestMissionDetailProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  const FrameId self = hdr->frameId;
  // Class registration messages come without a frame.
  const FrameId tasks = self ? FrameGetChild(self, QUEST_MISSION_CHILD_TASKS) : 0;
  switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
      CheckTag(param);
      // The lookup above ran before this child existed, so the fill below must use the new id and
      // not tasks.
      const FrameId list = FrameCreate(self, QUEST_CHILD_STYLES, QUEST_MISSION_CHILD_TASKS, CtlFrameListProc, 0, nullptr);
      unsigned index = 0;
      // The enumerator advances index itself; CHAR_CHALLENGE_NONE ends the log.
      for (uint32_t id; (id = CharCliMissionLogEnum(&index)) != CHAR_CHALLENGE_NONE;) {
        const CharMissionLogInfo info = CharCliMissionLogGet(id);
        AddLine(list, id, info.name, info.flags);
      }
      for (uint32_t notice : {CHAR_NOTICE_MISSION_LOG_ADD, CHAR_NOTICE_MISSION_LOG_MARK,
                              CHAR_NOTICE_MISSION_LOG_TEXT})
        FrameRegisterMessage(self, notice);
      return FrameDefProc(hdr, param, reply);
    }
    case CHAR_NOTICE_MISSION_LOG_ADD: {
      const auto* n = static_cast<const CharNoticeMissionLog*>(param);
      AddLine(tasks, n->id, n->name, n->flags);
      return 0;
    }
    case CHAR_NOTICE_MISSION_LOG_MARK: {
      const auto* n = static_cast<const CharNoticeId*>(param);
      // A mark can complete a line but not reopen it, and an id without a line is ignored.
      if (const FrameId line = CtlFrameListGetItemFrameId(tasks, int32_t(n->id)))
        FrameSendMessage(line, QUEST_TASK_MSG_SET_COMPLETED, reinterpret_cast<void*>(uintptr_t{1}), nullptr);
      return 0;
    }
    case CHAR_NOTICE_MISSION_LOG_TEXT: {
      const auto* n = static_cast<const CharNoticeId*>(param);
      const FrameId line = CtlFrameListGetItemFrameId(tasks, int32_t(n->id));
      const CharMissionLogInfo info = CharCliMissionLogGet(n->id);
      // An empty text leaves an existing line as it was, since QuestTaskProc asserts on empty
      // text. An objective skipped earlier for lack of text gets its line here once the text is
      // there, with its current flags.
      if (line && info.name && info.name[0]) {
        FrameSendMessage(line, QUEST_TASK_MSG_SET_TEXT, const_cast<wchar*>(info.name), nullptr);
      } else if (!line) {
        AddLine(tasks, n->id, info.name, info.flags);
      }
      return 0;
    }
    case FRAME_MSG_REMEASURED: {
      const auto* m = static_cast<const FrameMsgRemeasured*>(param);
      // The list hangs from the top edge: in a client area 300 high, a list 120 high is placed at
      // y 180.
      QuestPlaceTop(tasks, 0, m->clientHeight, m->clientWidth, QuestMeasureHeight(tasks, m->clientWidth));
      return 0;
    }
    case FRAME_MSG_MEASURE: {
      const auto* m = static_cast<const FrameMsgMeasure*>(param);
      if (m->result) *m->result = {m->width, QuestMeasureHeight(tasks, m->width)};
      return 0;
    }
    default:
      return FrameDefProc(hdr, param, reply);
  }
}
