// One line of a quest's detail pane (QuestTaskProc), the quest tag's item
// codes and the layout helpers the quest log's parts share.
#include <algorithm>

#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/controls/ctltextml.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "krz/ui/controls/uictlbullet.h"
#include "krz/ui/game/quest/quest_internal.h"

namespace {

// Implements a task line as a text child with an optional bullet child, and gives the quest panes
// their measuring and placing helpers. Creation builds the children first and then applies text
// and completion through the same functions the later set messages use. After that the presence of
// the bullet child, not the stored style, decides indent, minimum height and whether a bullet is
// updated. Measuring and placing must use the same indent, or the text would wrap at another width
// than the one its height was computed for.
struct TaskLine {
  uint32_t styles = 0;
};

// The frame's own word holds the TaskLine pointer; the result is null when the header carries no
// such word or the word is still zero.
TaskLine* LineOf(const FrameMsgHeader* hdr) {
  return hdr->param ? reinterpret_cast<TaskLine*>(*hdr->param) : nullptr;
}

// Sets colour and effects in both directions, so a completed line can also be turned back to open.
void SetCompleted(FrameId line, bool completed) {
  const FrameId text = FrameGetChild(line, QUEST_TASK_CHILD_TEXT);
  const uint32_t color = completed ? QUEST_TASK_COLOR_COMPLETED : QUEST_TASK_COLOR_OPEN;
  CtlTextMlSetTextColor(text, &color);
  CtlTextMlSetTextEffects(text, completed ? QUEST_TASK_EFFECTS_COMPLETED : 0);
  if (const FrameId bullet = FrameGetChild(line, QUEST_TASK_CHILD_BULLET))
    UiCtlBulletSetOn(bullet, completed);
}

void SetText(FrameId line, const wchar* coded) {
  ASSERTMSG(coded && coded[0], "codedText && codedText[0]");
  CtlTextMlSetCodedText(FrameGetChild(line, QUEST_TASK_CHILD_TEXT), coded);
}

// The text's left edge: after the bullet when there is one.
float TextLeft(FrameId line) {
  return FrameGetChild(line, QUEST_TASK_CHILD_BULLET) ? UI_CTL_BULLET_SIDE + 4 : 0;
}

}  // namespace

// QuestTagItemCode does no range check of its own, so this is the test that keeps large challenge
// ids out of the list. Other quest types pass whatever their id.
bool QuestTagIsListable(const QuestTag& tag) {
  if (tag.questType != QUEST_TYPE_CHALLENGE) return true;
  if (tag.id < QUEST_ID_LIMIT) return true;
  LogMsgA(2, "QuestLog: quest %u is beyond the list's item codes and is left out", tag.id);
  return false;
}

int32_t QuestTagItemCode(const QuestTag& tag) {
  switch (tag.questType) {
    case QUEST_TYPE_CHALLENGE:
      // Challenge codes are the id shifted by a fixed first code, while the mission has the single
      // code 0 and its id plays no part.
      return int32_t(tag.id + QUEST_ITEM_CODE_CHALLENGE_FIRST);
    case QUEST_TYPE_MISSION:
      return 0;
    default:
      ASSERTMSG(false, "No valid case for switch variable 'questTag.questType'");
      return 0;
  }
}

std::u16string QuestDecodedText(FrameId textMl) {
  TArray<wchar> text;
  if (textMl) CtlTextMlGetDecodedText(textMl, &text);
  // With a count of 0 the data pointer is not touched and the result is an empty string.
  return text.Count() ? std::u16string(text.Data()) : std::u16string();
}

float QuestMeasureHeight(FrameId child, float width) {
  // A missing or hidden child takes no room, so callers need not test for it.
  if (!child || !FrameIsShown(child)) return 0;
  return FrameCalcSize(child, {width, FRAME_SIZE_UNLIMITED}).y;
}

// Coordinates grow upwards: top 100 and height 30 place the child at y 70. The returned 70 is the
// child's lower edge, which can serve as the top of whatever goes below it. The value is returned
// even when there is no child.
float QuestPlaceTop(FrameId child, float x, float top, float width, float height) {
  if (child) FrameSetRect(child, {x, top - height}, {std::max(0.0f, width), std::max(0.0f, height)});
  return top - height;
}

uintptr_t QuestTaskProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  TaskLine* s = LineOf(hdr);
  const uintptr_t value = reinterpret_cast<uintptr_t>(param);
  switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
      const auto* create = reinterpret_cast<const QuestTaskCreate*>(*static_cast<const uintptr_t*>(param));
      ASSERTMSG(create, "msg.createParam");
      // The frame owns this object from here until its destroy message deletes it.
      s = new TaskLine;
      s->styles = FrameTestStyles(hdr->frameId, 0xFFFFFFFF);
      *hdr->param = reinterpret_cast<uintptr_t>(s);
      // The bullet has to exist before SetCompleted runs below, which looks it up to switch it.
      if (!(s->styles & QUEST_TASK_STYLE_NO_BULLET))
        FrameCreate(hdr->frameId, 0, QUEST_TASK_CHILD_BULLET, UiCtlBulletProc, 0, nullptr);
      const FrameId text = FrameCreate(hdr->frameId, QUEST_CHILD_STYLES, QUEST_TASK_CHILD_TEXT, CtlTextMlProc, 0, nullptr);
      FrameSetMouseFlags(text, 0, 0xFFFFFFFF);
      SetText(hdr->frameId, create->codedText);
      SetCompleted(hdr->frameId, create->completed != 0);
      return FrameDefProc(hdr, param, reply);
    }
    case FRAME_MSG_DESTROY:
      delete s;
      // Clearing the word makes LineOf return null for any message that comes after the delete.
      if (hdr->param) *hdr->param = 0;
      return FrameDefProc(hdr, param, reply);
    case FRAME_MSG_INSETS: {
      // The default runs first so that the values written next are the ones that stand.
      FrameDefProc(hdr, param, reply);
      auto* insets = static_cast<FrameMsgInsets*>(reply);
      *insets = {0, 1, 0, 1};
      return 0;
    }
    case QUEST_TASK_MSG_SET_COMPLETED:
      SetCompleted(hdr->frameId, value != 0);
      return 0;
    case QUEST_TASK_MSG_SET_TEXT:
      SetText(hdr->frameId, static_cast<const wchar*>(param));
      return 0;
    case FRAME_MSG_REMEASURED: {
      const auto* m = static_cast<const FrameMsgRemeasured*>(param);
      const float left = TextLeft(hdr->frameId);
      if (const FrameId bullet = FrameGetChild(hdr->frameId, QUEST_TASK_CHILD_BULLET))
        QuestPlaceTop(bullet, 0, m->clientHeight - 3, UI_CTL_BULLET_SIDE, UI_CTL_BULLET_SIDE);
      QuestPlaceTop(FrameGetChild(hdr->frameId, QUEST_TASK_CHILD_TEXT), left, m->clientHeight,
                    m->clientWidth - left, m->clientHeight);
      return 0;
    }
    case FRAME_MSG_MEASURE: {
      const auto* m = static_cast<const FrameMsgMeasure*>(param);
      const float left = TextLeft(hdr->frameId);
      const float h = QuestMeasureHeight(FrameGetChild(hdr->frameId, QUEST_TASK_CHILD_TEXT),
                                         std::max(0.0f, m->width - left));
      // A positive indent means there is a bullet, so a short text still leaves the line at least
      // as high as the bullet.
      if (m->result) *m->result = {m->width, std::max(h, left > 0 ? UI_CTL_BULLET_SIDE : 0.0f)};
      return 0;
    }
    default:
      return FrameDefProc(hdr, param, reply);
  }
}
