// LEAST FORM, replaced by the shell's root frame: on create it makes the
// "Game" frame and registers the render message, on which it runs the frame
// pump (the download layer, the text service, the game connection's flush
// interval and the sound update). No title buttons, timers or dialogs yet.
#include <cmath>

#include "engine/sound/sound.h"
#include "engine/text/text.h"
#include "krz/download/dnapi.h"
#include "krz/mission/missioncli.h"
#include "krz/net/cli/gcapi.h"
#include "krz/ui/uishell.h"

uintptr_t UiRootFrameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
      // "Game" fills the root (the root's form would place it; none is loaded).
      const FrameId game =
          FrameCreate(hdr->frameId, FRAME_STYLE_PARENT_CLIENT, UI_ROOT_CHILD_GAME,
                      UiGameFrameProc, 0, u"Game");
      FrameSetLayer(game, -1);
      FrameRegisterMessage(hdr->frameId, FRAME_MSG_RENDER);
      break;
    }
    case FRAME_MSG_RENDER: {
      const auto* render = static_cast<const FrameMsgRender*>(param);
      DownloadPump();
      TextUpdate(uint32_t(std::lround(render->smoothed * 1000.0f)));
      TextRecycleBuffers();
      GcApiSetSendInterval(MissionCliGetConfigValue("MsgQueueFlushMs", 16));
      SndUpdate();
      break;
    }
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}
