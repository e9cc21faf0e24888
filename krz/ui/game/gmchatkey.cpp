// The chat action key: whether the player holds a key bound to key action 148.
// In a translation unit of its own: the tests wrap it at link time.
#include "krz/ui/game/gmchatkey.h"

#include <cstdint>

#include "engine/frame/frapi.h"
#include "engine/frame/frkey.h"
#include "krz/mission/missioncli.h"

namespace {
constexpr uint32_t kKeyActionChat = 148;
}  // namespace

bool GmChatIsActionKeyHeld() {
  if (MissionCliIsObserver()) return false;
  uint32_t index = 0, osKey = 0;
  while (FrameEnumKeys(kKeyActionChat, &index, &osKey))
    if (FrameIsOsKeyDown(osKey)) return true;
  return false;
}
