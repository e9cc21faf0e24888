// The re-authentication dialog's real neighbours (see ActDlgAuthCalls in
// actdlgauth.h), installed as the program loads.
#include "krz/char/charcli.h"
#include "krz/chat/ctapi.h"
#include "krz/mission/missioncli.h"
#include "krz/ui/account/actdlgauth.h"

namespace {

bool MapCharacterName(wchar* out, unsigned chars) {
  out[0] = 0;
  const uint32_t player = MissionCliGetPlayerId();
  if (!player) return false;
  const wchar* name = CharCliPlayerGetCharName(player);
  if (!name || !name[0]) return false;
  ChatCopyNameOnly(out, name, chars);
  return out[0] != 0;
}

const ActDlgAuthCalls kCalls{MapCharacterName, MissionCliResetChapterMasks};

struct Install {
  Install() { ActDlgAuthSetCalls(&kCalls); }
} s_install;

}  // namespace
