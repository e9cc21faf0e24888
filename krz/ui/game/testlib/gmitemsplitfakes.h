// Wrappers of the item client's salvage requests, the chat print and the
// held-key test for ui_game_test. Interactive thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Wrappers (link option --wrap of ui_game_test) that record into
// g_gmItemFakeCalls while g_gmItemFakesEngaged is set, and call the real
// services otherwise:
//   "item.salvagecancel" (item message 118), "item.request119",
//   "item.salvageitem" (120), "chat.print <channel> <coded text as numbers>".
// GmChatIsActionKeyHeld answers this while engaged.
extern bool g_gmItemFakesEngaged;
extern std::vector<std::string> g_gmItemFakeCalls;
extern bool g_gmFakeActionKeyHeld;
