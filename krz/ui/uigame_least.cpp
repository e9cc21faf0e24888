// LEAST FORM, replaced by the shell's "Game" frame: on create it names the
// account to the mission client and returns to the pregame (download mode 1 at
// once, the pregame frame with the account name, the automatic login when the
// record holds all three texts); it answers the UI state from the pregame
// while that lives.
#include "base/rtl/str.h"
#include "krz/download/dnapi.h"
#include "krz/mission/missioncli.h"
#include "krz/ui/uiapi.h"
#include "krz/ui/uipregame.h"
#include "krz/ui/uishell.h"

namespace {

constexpr uint32_t kPregameStyles = 0x80;

bool Live(FrameId frame) { return frame && !FrameIsDestroying(frame); }

void ReturnToPregame(FrameId game) {
  DownloadSetMode(1);
  DownloadRequestBackgroundManifests();
  FrameDestroyChildren(game);
  const wchar* account = MissionCliGetAccountName();
  const FrameId pregame = FrameCreate(game, kPregameStyles, UI_GAME_CHILD_PREGAME,
                                      UiPregameFrameProc, uintptr_t(account), nullptr);
  const UiLoginRecord* record = UiGetLoginRecord();
  if (pregame && account && account[0] && record->password[0] &&
      record->securityCharacterName[0]) {
    UiPregameCredentials credentials{account, record->password, record->securityCharacterName};
    FrameSendMessage(pregame, UI_PREGAME_MSG_CREDENTIALS, &credentials, nullptr);
  }
  FrameBroadcast(UI_MSG_LOGIN_OPENED, nullptr, nullptr);
}

}  // namespace

uintptr_t UiGameFrameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
      FrameRegisterMessage(hdr->frameId, UI_MSG_GET_STATE);
      MissionCliSetAccountName(UiGetLoginRecord()->email);
      ReturnToPregame(hdr->frameId);
      break;
    case UI_MSG_GET_STATE: {
      const FrameId pregame = FrameGetChild(hdr->frameId, UI_GAME_CHILD_PREGAME);
      if (reply && Live(pregame)) FrameSendMessage(pregame, UI_PREGAME_MSG_GET_STATE, nullptr, reply);
      return 0;
    }
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}
