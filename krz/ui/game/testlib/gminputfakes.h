// Recording fakes of the services the game view's keys and mouse call, for
// ui_game_test: the start-menu base, the core actions, the skill use, the
// hero skill bar, the character client's sends and the event loop's quit.
// Each is a wrapper of the service's symbol (the link options of
// ui_game_test, CMakeLists.txt): while the fakes are engaged it records its
// call as one line ("name arg arg ...") and answers from the state below
// instead of acting; otherwise it calls the real service, so the other tests
// of the executable see the real ones. Interactive thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct GmInputFakes {
  bool engaged = false;
  std::vector<std::string> calls;
  // Start-menu base: bit n set -> item n is not available / not enabled /
  // placed on the screen as an icon of its own.
  uint32_t unavailableItems = 0;
  uint32_t disabledItems = 0;
  uint32_t placedIcons = 0;
  // The key action of each of the 17 start-menu items (the item table's by
  // default) and the key bound to it (117: none).
  uint32_t itemKeyAction[17] = {184, 138, 143, 135, 185, 186, 228, 139, 140,
                                182, 194, 194, 141, 191, 191, 142, 189};
  uint32_t itemKey[17] = {117, 117, 117, 117, 117, 117, 117, 117, 117,
                          117, 117, 117, 117, 117, 117, 117, 117};
  // Core actions: the world action of an agent (6, none, when absent).
  std::map<uint32_t, uint32_t> coreKinds;
  // Skill bars: the skill in (agent, slot) (0, none, when absent).
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> skills;
  // The answer of CharCliHotKeyUse (the map kind in the real one).
  uint32_t hotKeyUseResult = 1;
  // Chat sends (CommCliSendChat): when set, called first whether engaged or
  // not; true means it took the send (the notices' sessions record them this
  // way), false leaves it to the fake or the real service.
  std::function<bool(const std::u16string& text, uint32_t target)> chatHook;
};

// The state; GmInputFakeReset puts it back to the defaults, not engaged.
GmInputFakes& GmInputFakeState();
void GmInputFakeReset();
// Engages the fakes (the state kept) or lets the real services act again.
void GmInputFakeEngage(bool engaged);
// The calls recorded since the last take, then forgets them.
std::vector<std::string> GmInputFakeTake();

// The recorded lines:
//   "startmenu.place <item> <code> <x> <y>", "startmenu.remove <item> <code>",
//   "core.perform <action> <agent> <single 0/1>",
//   "skill.use <agent> <slot>",
//   "hotkey.use <agent> <slot> <target>", "hotkey.toggle <agent> <slot>",
//   "send.cancel38", "send.position", "send.drop <item>",
//   "send.dropq <item> <quantity>", "send.dropgold <amount>",
//   "send.useon <agent> <object>", "send.calltarget <value> <agent>",
//   "send.dropbundle", "names.filter <mask>", "event.quit", "chat.send <text> <target>" (while
//   engaged and no chat hook is set).
