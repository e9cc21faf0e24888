// Wrappers of the item client's salvage requests, the chat print and the
// held-key test: see gmitemsplitfakes.h.
#include "krz/ui/game/testlib/gmitemsplitfakes.h"

#include "base/rtl/types.h"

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
