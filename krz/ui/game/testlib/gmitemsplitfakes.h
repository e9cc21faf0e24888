// Recording fakes of the quantity dialogs and the bag move (gmitemsplit.h) for
// ui_game_test: linked as objects of the test, they leave the least forms'
// object unused. The dialogs are empty frames that record their create
// records; the item split dialog keeps the {bag, slot} of message 71 and gives
// them back on message 70. Interactive thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/frame/frame.h"

struct GmItemSplitFakeDialog {
  std::string proc;  // "GmItemSplitProc" or "GmGoldSplitProc"
  FrameId frame;
  int32_t code;
  uint32_t item;         // 0 for the gold split
  std::u16string prompt;  // coded
  std::u16string caption;
};
struct GmItemMoveFakeCall {
  uint32_t item, quantity, bag, cell;
};

std::vector<GmItemSplitFakeDialog>& GmItemSplitFakeDialogs();
std::vector<GmItemMoveFakeCall>& GmItemMoveFakeCalls();
void GmItemSplitFakeClear();

// Wrappers (link option --wrap of ui_game_test) that record into
// g_gmItemFakeCalls while g_gmItemFakesEngaged is set, and call the real
// services otherwise:
//   "item.salvagecancel" (item message 118), "item.request119",
//   "item.salvageitem" (120), "chat.print <channel> <coded text as numbers>".
// GmChatIsActionKeyHeld answers this while engaged.
extern bool g_gmItemFakesEngaged;
extern std::vector<std::string> g_gmItemFakeCalls;
extern bool g_gmFakeActionKeyHeld;
