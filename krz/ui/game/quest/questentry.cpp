// A quest log entry (QuestEntryProc): the name with a selection highlight
// behind it, coloured by the selection; a press of the left button selects
// it. Its kinds (questchallenge, questmission) name it as their base and
// answer the tag, the coded name and the guide flag.
#include <algorithm>

#include "base/rtl/assert.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctltextml.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frform.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "krz/ui/game/controls/selectionframe.h"
#include "krz/ui/game/quest/quest_internal.h"

namespace {

// Changes the look only, text colour and highlight together. Which entry is selected is kept by
// the frame list, which tells the entry through the select and deselect messages.
void SetSelected(FrameId entry, bool selected) {
  const uint32_t color = selected ? QUEST_ENTRY_COLOR_SELECTED : QUEST_ENTRY_COLOR;
  CtlTextMlSetTextColor(FrameGetChild(entry, QUEST_ENTRY_CHILD_NAME), &color);
  SelectionFrameSetSelected(FrameGetChild(entry, QUEST_ENTRY_CHILD_SELECTION), selected);
}

// Asks through a message to the entry's own frame, so that the kind's procedure supplies the coded
// name. The control reports when it has decoded it, and that report triggers the sorting.
void RefreshName(FrameId entry) {
  std::u16string coded;
  FrameSendMessage(entry, QUEST_ENTRY_MSG_GET_CODED_NAME, nullptr, &coded);
  CtlTextMlSetCodedText(FrameGetChild(entry, QUEST_ENTRY_CHILD_NAME), coded.c_str());
}

}  // namespace

// Base class shared by the entry kinds. Whatever depends on the kind is asked by sending a message
// to its own frame, which reaches the kind's procedure first; the rest is handled here.
uintptr_t QuestEntryProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  const FrameId self = hdr->frameId;
  switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
      const FrameId selection =
          FrameCreate(self, 0, QUEST_ENTRY_CHILD_SELECTION, SelectionFrameProc, 0, u"Selection");
      FrameSetLayer(selection, -1);
      const FrameId name =
          FrameCreate(self, QUEST_ENTRY_NAME_STYLES | QUEST_CHILD_STYLES, QUEST_ENTRY_CHILD_NAME, CtlTextMlProc, 0, u"TxtName");
      CtlTextMlSetTextEffects(name, QUEST_ENTRY_NAME_EFFECTS);
      FrameSetMouseFlags(name, 0, 0xFFFFFFFF);
      FrameSetForm(self, u"GmQuestLog-Entry");
      // Both children must exist by now, as this sets the text colour of one and the highlight of
      // the other.
      SetSelected(self, false);
      // The name comes from the kind, created after this class: it refreshes it.
      return FrameDefProc(hdr, param, reply);
    }
    case CTL_FRAMELIST_ITEM_MSG_DESELECT:
      SetSelected(self, false);
      return 0;
    case CTL_FRAMELIST_ITEM_MSG_SELECT:
      SetSelected(self, true);
      return 0;
    case QUEST_ENTRY_MSG_IS_GUIDE:
      // The caller's reply pointer is handed on, so the kind writes the answer straight into it.
      return FrameSendMessage(self, QUEST_ENTRY_MSG_KIND_IS_GUIDE, nullptr, reply);
    case QUEST_ENTRY_MSG_GET_NAME:
      // The decoded text is returned because the group sorts by the name as it reads, not by its
      // coded form.
      if (reply) *static_cast<std::u16string*>(reply) = QuestDecodedText(FrameGetChild(self, QUEST_ENTRY_CHILD_NAME));
      return 0;
    case QUEST_ENTRY_MSG_REFRESH_NAME:
      RefreshName(self);
      return 0;
    case QUEST_ENTRY_MSG_GET_TAG:
    case QUEST_ENTRY_MSG_GET_CODED_NAME:
    case QUEST_ENTRY_MSG_KIND_IS_GUIDE:
      // Reached when a kind passes one of these three on instead of answering it.
      ASSERTMSG(false, "Must be handled by a subclass.");
      return 0;
    case FRAME_MSG_MOUSE_DOWN: {
      const auto* m = static_cast<const FrameMsgMouse*>(param);
      if (m && m->button == FRAME_MOUSE_BUTTON_LEFT) {
        // The press only asks the list to select this entry. The look changes when the list sends
        // CTL_FRAMELIST_ITEM_MSG_SELECT back, so list and highlight stay in step.
        FrameNotifyParent(self, CTL_FRAMELIST_ITEM_NOTIFY_SELECT_ME, 0, 0);
        return 0;
      }
      return FrameDefProc(hdr, param, reply);
    }
    case FRAME_MSG_MOUSE_OVER:
      // Here param is itself the flag, non-zero while the mouse is over the entry, and must not be
      // dereferenced.
      SelectionFrameSetHover(FrameGetChild(self, QUEST_ENTRY_CHILD_SELECTION),
                             reinterpret_cast<uintptr_t>(param) != 0);
      return FrameDefProc(hdr, param, reply);
    case FRAME_MSG_NOTIFY: {
      const auto* rec = static_cast<const FrameNotifyRecord*>(param);
      if (rec->childCode == QUEST_ENTRY_CHILD_NAME && rec->code == CTL_TEXTML_NOTIFY_DECODED) {
        // The name is a sort key, so a newly decoded one may move the entry within its group.
        FrameNotifyParent(self, QUEST_ENTRY_NOTIFY_RESORT, 0, 0);
        return 0;
      }
      return FrameDefProc(hdr, param, reply);
    }
    case FRAME_MSG_REMEASURED: {
      const auto* m = static_cast<const FrameMsgRemeasured*>(param);
      // Both children fill the whole client area, so the highlight covers the name at any number
      // of lines.
      for (int32_t code : {QUEST_ENTRY_CHILD_SELECTION, QUEST_ENTRY_CHILD_NAME})
        QuestPlaceTop(FrameGetChild(self, code), 0, m->clientHeight, m->clientWidth, m->clientHeight);
      return 0;
    }
    case FRAME_MSG_MEASURE: {
      const auto* m = static_cast<const FrameMsgMeasure*>(param);
      // The height follows the name alone and the offered width is taken as it is.
      const float h = QuestMeasureHeight(FrameGetChild(self, QUEST_ENTRY_CHILD_NAME), m->width);
      if (m->result) *m->result = {m->width, h};
      return 0;
    }
    default:
      return FrameDefProc(hdr, param, reply);
  }
}
