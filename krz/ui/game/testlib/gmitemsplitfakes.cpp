// Recording fakes of the quantity dialogs and the bag move: see
// gmitemsplitfakes.h.
#include "krz/ui/game/testlib/gmitemsplitfakes.h"

#include "engine/frame/frapi.h"
#include "krz/ui/game/gmitemsplit.h"
#include "krz/ui/game/gmview_internal.h"

namespace {

std::vector<GmItemSplitFakeDialog> s_dialogs;
std::vector<GmItemMoveFakeCall> s_moves;

std::u16string Coded(const wchar* text) { return text ? std::u16string(text) : std::u16string(); }

// The {bag, slot} of message 71, kept per frame in a heap record of the
// frame's user value (freed on destruction).
struct SplitTarget {
  uint32_t words[2];
};

}  // namespace

std::vector<GmItemSplitFakeDialog>& GmItemSplitFakeDialogs() { return s_dialogs; }
std::vector<GmItemMoveFakeCall>& GmItemMoveFakeCalls() { return s_moves; }
void GmItemSplitFakeClear() {
  s_dialogs.clear();
  s_moves.clear();
}

uintptr_t GmItemSplitProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  const FrameId frame = hdr->frameId;
  switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
      const auto* create = reinterpret_cast<const GmItemSplitCreate*>(*static_cast<uintptr_t*>(param));
      s_dialogs.push_back({"GmItemSplitProc", frame, FrameGetChildCode(frame), create->item,
                           Coded(create->prompt), Coded(create->caption)});
      FrameSetUserData(frame, reinterpret_cast<uintptr_t>(new SplitTarget{{0, 0}}));
      break;
    }
    case FRAME_MSG_DESTROY:
      delete reinterpret_cast<SplitTarget*>(FrameGetUserData(frame));
      FrameSetUserData(frame, 0);
      break;
    case GMVIEW_SPLIT_MSG_SET_TARGET: {
      auto* target = reinterpret_cast<SplitTarget*>(FrameGetUserData(frame));
      const auto* words = static_cast<const uint32_t*>(param);
      target->words[0] = words[0];
      target->words[1] = words[1];
      return 0;
    }
    case GMVIEW_SPLIT_MSG_GET_TARGET: {
      const auto* target = reinterpret_cast<SplitTarget*>(FrameGetUserData(frame));
      auto* words = static_cast<uint32_t*>(reply);
      words[0] = target->words[0];
      words[1] = target->words[1];
      return 0;
    }
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

uintptr_t GmGoldSplitProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_CREATE) {
    const FrameId frame = hdr->frameId;
    const auto* create = reinterpret_cast<const GmGoldSplitCreate*>(*static_cast<uintptr_t*>(param));
    s_dialogs.push_back({"GmGoldSplitProc", frame, FrameGetChildCode(frame), 0,
                         Coded(create->prompt), Coded(create->caption)});
  }
  return FrameDefProc(hdr, param, reply);
}

void GmItemMoveToBag(uint32_t item, uint32_t quantity, uint32_t bagSlot, uint32_t cell) {
  s_moves.push_back({item, quantity, bagSlot, cell});
}

// ---- Wrappers of the item client's salvage requests, the chat print and
// the held-key test.
bool g_gmFakeActionKeyHeld = false;

bool g_gmItemFakesEngaged = false;
std::vector<std::string> g_gmItemFakeCalls;

namespace {
bool Engaged() { return g_gmItemFakesEngaged; }
void Rec(const std::string& line) { g_gmItemFakeCalls.push_back(line); }
}  // namespace

extern "C" {
void __real__Z20ItemCliSalvageCancelv();
void __wrap__Z20ItemCliSalvageCancelv() {
  if (!Engaged()) return __real__Z20ItemCliSalvageCancelv();
  Rec("item.salvagecancel");
}
void __real__Z17ItemCliRequest119v();
void __wrap__Z17ItemCliRequest119v() {
  if (!Engaged()) return __real__Z17ItemCliRequest119v();
  Rec("item.request119");
}
void __real__Z18ItemCliSalvageItemv();
void __wrap__Z18ItemCliSalvageItemv() {
  if (!Engaged()) return __real__Z18ItemCliSalvageItemv();
  Rec("item.salvageitem");
}
void __real__Z19CommCliPrintMessagejPKDs(uint32_t, const wchar*);
void __wrap__Z19CommCliPrintMessagejPKDs(uint32_t channel, const wchar* coded) {
  if (!Engaged()) return __real__Z19CommCliPrintMessagejPKDs(channel, coded);
  std::string line = "chat.print " + std::to_string(channel);
  for (const wchar* c = coded; c && *c; ++c) line += " " + std::to_string(unsigned(*c));
  Rec(line);
}
bool __real__Z21GmChatIsActionKeyHeldv();
bool __wrap__Z21GmChatIsActionKeyHeldv() {
  if (!Engaged()) return __real__Z21GmChatIsActionKeyHeldv();
  return g_gmFakeActionKeyHeld;
}
}  // extern "C"
