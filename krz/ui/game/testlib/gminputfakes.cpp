// Recording fakes of the services of the game view's keys and mouse: see
// gminputfakes.h. The wrappers are C symbols named after the wrapped C++
// symbols; ui_game_test links with --wrap for each of them.
#include "krz/ui/game/testlib/gminputfakes.h"

#include <cstdio>

#include "base/rtl/math.h"
#include "base/rtl/types.h"
#include "engine/frame/frame.h"

namespace {

// Replaces game services at link time so that input code can be tested by what it asks for. Every
// wrapper consults this one shared object: while it is not engaged, calls go through to the real
// function. While it is engaged, queries are answered from its fields and actions are appended to
// its call list as text. A test therefore engages the fakes, sets the fields, drives the input and
// then takes the list. The chat wrapper differs in that its hook is asked before the engaged flag
// is looked at.
GmInputFakes s_fakes;

// Lines stay in call order, so a test can check the sequence as well as the content.
void Rec(const std::string& line) { s_fakes.calls.push_back(line); }
std::string U(uint32_t value) { return std::to_string(value); }
std::string F(float value) {
  char text[32];
  // %g drops trailing zeros and keeps six significant digits: 100 gives "100", 1.5 gives "1.5" and
  // 1234567 gives "1.23457e+06".
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}
// Shifting a 32-bit value by 32 or more is undefined, so larger items count as not set. Mask 0x5
// has items 0 and 2.
bool ItemBit(uint32_t mask, uint32_t item) { return item < 32 && (mask & (1u << item)); }

}  // namespace

// The reference stays valid across a reset, which assigns to the same object.
GmInputFakes& GmInputFakeState() { return s_fakes; }
// Restores everything to the struct's defaults, including the engaged flag, the chat hook and any
// calls not yet taken.
void GmInputFakeReset() { s_fakes = GmInputFakes{}; }
// Switches the routing alone; answers already set and calls already recorded remain.
void GmInputFakeEngage(bool engaged) { s_fakes.engaged = engaged; }
std::vector<std::string> GmInputFakeTake() {
  std::vector<std::string> calls;
  // The swap empties the shared list, so each take returns just the calls made since the one
  // before.
  calls.swap(s_fakes.calls);
  return calls;
}

extern "C" {

// ---- Start-menu base.
bool __real__Z26GmStartMenuIsItemAvailablej(uint32_t);
// The trailing letters of the symbol encode the parameter types, and C linkage does not check them
// against this declaration. If the wrapped function's parameters change, its symbol changes too,
// and both names here and the link option must follow.
bool __wrap__Z26GmStartMenuIsItemAvailablej(uint32_t item) {
  if (!s_fakes.engaged) return __real__Z26GmStartMenuIsItemAvailablej(item);
  // The mask lists the exceptions, so a mask of 0 makes every item available, also those from 32
  // up.
  return !ItemBit(s_fakes.unavailableItems, item);
}
bool __real__Z24GmStartMenuIsItemEnabledj(uint32_t);
bool __wrap__Z24GmStartMenuIsItemEnabledj(uint32_t item) {
  if (!s_fakes.engaged) return __real__Z24GmStartMenuIsItemEnabledj(item);
  return !ItemBit(s_fakes.disabledItems, item);
}
bool __real__Z23GmStartMenuIsIconPlacedj(uint32_t);
bool __wrap__Z23GmStartMenuIsIconPlacedj(uint32_t item) {
  if (!s_fakes.engaged) return __real__Z23GmStartMenuIsIconPlacedj(item);
  // Not inverted like the two masks above: a mask of 0 means no icon is placed.
  return ItemBit(s_fakes.placedIcons, item);
}
void __real__Z21GmStartMenuGetItemKeyjPjS_(uint32_t, uint32_t*, uint32_t*);
void __wrap__Z21GmStartMenuGetItemKeyjPjS_(uint32_t item, uint32_t* keyAction, uint32_t* key) {
  // Items from 17 up go to the real function even while engaged, which keeps the index into the
  // two tables within 0 to 16.
  if (!s_fakes.engaged || item >= 17) return __real__Z21GmStartMenuGetItemKeyjPjS_(item, keyAction, key);
  if (keyAction) *keyAction = s_fakes.itemKeyAction[item];
  if (key) *key = s_fakes.itemKey[item];
}
uint32_t __real__Z30GmStartMenuFindItemByKeyActionjPj(uint32_t, uint32_t*);
uint32_t __wrap__Z30GmStartMenuFindItemByKeyActionjPj(uint32_t keyAction, uint32_t* counter) {
  if (!s_fakes.engaged) return __real__Z30GmStartMenuFindItemByKeyActionjPj(keyAction, counter);
  // The counter says how many matches to pass over, which lets a caller walk all items that share
  // a key action. If just items 3 and 9 match, a counter starting at 0 yields 3, then 9, then 17
  // for no more, and stays at 2. It must not be null once an item matches.
  uint32_t seen = 0;
  for (uint32_t item = 0; item < 17; ++item) {
    if (s_fakes.itemKeyAction[item] != keyAction) continue;
    if (seen++ == *counter) {
      ++*counter;
      return item;
    }
  }
  return 17;
}
void __real__Z20GmStartMenuPlaceIconjji4Vec2(uint32_t, FrameId, int32_t, Vec2);
void __wrap__Z20GmStartMenuPlaceIconjji4Vec2(uint32_t item, FrameId parent, int32_t code, Vec2 point) {
  if (!s_fakes.engaged) return __real__Z20GmStartMenuPlaceIconjji4Vec2(item, parent, code, point);
  // The parent frame is left out of the record, as its id says nothing a test could predict from
  // the call alone.
  Rec("startmenu.place " + U(item) + " " + std::to_string(code) + " " + F(point.x) + " " + F(point.y));
}
void __real__Z21GmStartMenuRemoveIconjji(uint32_t, FrameId, int32_t);
void __wrap__Z21GmStartMenuRemoveIconjji(uint32_t item, FrameId parent, int32_t code) {
  if (!s_fakes.engaged) return __real__Z21GmStartMenuRemoveIconjji(item, parent, code);
  Rec("startmenu.remove " + U(item) + " " + std::to_string(code));
}

// ---- Core actions and skill use.
uint32_t __real__Z22GmCoreActionGetDefaultj(uint32_t);
uint32_t __wrap__Z22GmCoreActionGetDefaultj(uint32_t agent) {
  if (!s_fakes.engaged) return __real__Z22GmCoreActionGetDefaultj(agent);
  const auto it = s_fakes.coreKinds.find(agent);
  // An agent without an entry gets kind 6.
  return it == s_fakes.coreKinds.end() ? 6 : it->second;
}
void __real__Z19GmCoreActionPerformjjb(uint32_t, uint32_t, bool);
void __wrap__Z19GmCoreActionPerformjjb(uint32_t action, uint32_t agent, bool single) {
  if (!s_fakes.engaged) return __real__Z19GmCoreActionPerformjjb(action, agent, single);
  Rec("core.perform " + U(action) + " " + U(agent) + " " + U(single ? 1 : 0));
}
void __real__Z16GmSkillUseHotKeyjj(uint32_t, uint32_t);
void __wrap__Z16GmSkillUseHotKeyjj(uint32_t agent, uint32_t slot) {
  if (!s_fakes.engaged) return __real__Z16GmSkillUseHotKeyjj(agent, slot);
  Rec("skill.use " + U(agent) + " " + U(slot));
}
void __real__Z22CharCliSkillBarGetSlotjjPjS_(uint32_t, uint32_t, uint32_t*, uint32_t*);
void __wrap__Z22CharCliSkillBarGetSlotjjPjS_(uint32_t agent, uint32_t slot, uint32_t* skill,
                                              uint32_t* copy) {
  if (!s_fakes.engaged) return __real__Z22CharCliSkillBarGetSlotjjPjS_(agent, slot, skill, copy);
  // Skills are keyed by agent and slot together; a pair without an entry reads as skill 0. The
  // copy value is 0 in either case.
  const auto it = s_fakes.skills.find({agent, slot});
  if (skill) *skill = it == s_fakes.skills.end() ? 0 : it->second;
  if (copy) *copy = 0;
}
uint32_t __real__Z16CharCliHotKeyUsejjj(uint32_t, uint32_t, uint32_t);
uint32_t __wrap__Z16CharCliHotKeyUsejjj(uint32_t agent, uint32_t slot, uint32_t target) {
  if (!s_fakes.engaged) return __real__Z16CharCliHotKeyUsejjj(agent, slot, target);
  Rec("hotkey.use " + U(agent) + " " + U(slot) + " " + U(target));
  // The call is recorded whatever result the test has set, so failed uses show up in the list too.
  return s_fakes.hotKeyUseResult;
}
void __real__Z21CharCliSkillUseHotKeyjj(uint32_t, uint32_t);
void __wrap__Z21CharCliSkillUseHotKeyjj(uint32_t agent, uint32_t slot) {
  if (!s_fakes.engaged) return __real__Z21CharCliSkillUseHotKeyjj(agent, slot);
  // Recorded under a word of its own, so a test can tell this path from hotkey.use.
  Rec("hotkey.toggle " + U(agent) + " " + U(slot));
}

// ---- The character client's sends.
void __real__Z19CharCliSendCancel38v();
void __wrap__Z19CharCliSendCancel38v() {
  if (!s_fakes.engaged) return __real__Z19CharCliSendCancel38v();
  Rec("send.cancel38");
}
void __real__Z19CharCliSendPositionv();
void __wrap__Z19CharCliSendPositionv() {
  if (!s_fakes.engaged) return __real__Z19CharCliSendPositionv();
  Rec("send.position");
}
uint32_t __real__Z20CharCliSendRequest42j(uint32_t);
uint32_t __wrap__Z20CharCliSendRequest42j(uint32_t item) {
  if (!s_fakes.engaged) return __real__Z20CharCliSendRequest42j(item);
  Rec("send.drop " + U(item));
  return 0;
}
void __real__Z21CharCliSendRequest42bjj(uint32_t, uint32_t);
void __wrap__Z21CharCliSendRequest42bjj(uint32_t item, uint32_t quantity) {
  if (!s_fakes.engaged) return __real__Z21CharCliSendRequest42bjj(item, quantity);
  // The word differs from the plain drop's, so a drop with a quantity of 1 is still distinct from
  // a drop without one.
  Rec("send.dropq " + U(item) + " " + U(quantity));
}
void __real__Z20CharCliSendRequest45j(uint32_t);
void __wrap__Z20CharCliSendRequest45j(uint32_t amount) {
  if (!s_fakes.engaged) return __real__Z20CharCliSendRequest45j(amount);
  Rec("send.dropgold " + U(amount));
}
void __real__Z19CharCliSendAction80jj(uint32_t, uint32_t);
void __wrap__Z19CharCliSendAction80jj(uint32_t agent, uint32_t object) {
  if (!s_fakes.engaged) return __real__Z19CharCliSendAction80jj(agent, object);
  Rec("send.useon " + U(agent) + " " + U(object));
}
void __real__Z21CharCliSendCallTargetjj(uint32_t, uint32_t);
void __wrap__Z21CharCliSendCallTargetjj(uint32_t value, uint32_t agent) {
  if (!s_fakes.engaged) return __real__Z21CharCliSendCallTargetjj(value, agent);
  // The value comes before the agent, in the order of the parameters.
  Rec("send.calltarget " + U(value) + " " + U(agent));
}
void __real__Z17CharCliDropBundlev();
void __wrap__Z17CharCliDropBundlev() {
  if (!s_fakes.engaged) return __real__Z17CharCliDropBundlev();
  Rec("send.dropbundle");
}

// ---- Chat sends.
void __real__Z15CommCliSendChatPKDsj(const wchar*, uint32_t);
void __wrap__Z15CommCliSendChatPKDsj(const wchar* text, uint32_t target) {
  const std::u16string line = text ? std::u16string(text) : std::u16string();
  // The hook works even when the fakes are not engaged. Returning true swallows the line, which is
  // then neither recorded nor sent; returning false lets it go on as usual.
  if (s_fakes.chatHook && s_fakes.chatHook(line, target)) return;
  if (!s_fakes.engaged) return __real__Z15CommCliSendChatPKDsj(text, target);
  std::string ascii;
  // Each UTF-16 unit is cut to one byte, so the record matches the text for ASCII only: U+0141
  // would come out as "A". An empty or null text leaves two spaces before the target.
  for (const char16_t c : line) ascii += static_cast<char>(c);
  Rec("chat.send " + ascii + " " + U(target));
}

// ---- The agents' name filter.
void __real__Z20AvSetProximityFilterj(uint32_t);
void __wrap__Z20AvSetProximityFilterj(uint32_t mask) {
  if (!s_fakes.engaged) return __real__Z20AvSetProximityFilterj(mask);
  // The mask is written in decimal: 0x10 is recorded as "names.filter 16".
  Rec("names.filter " + U(mask));
}

// ---- The event loop.
void __real__Z9EventQuitv();
void __wrap__Z9EventQuitv() {
  if (!s_fakes.engaged) return __real__Z9EventQuitv();
  // Recording in place of the real call lets a test exercise a quit command without asking the
  // event loop to end.
  Rec("event.quit");
}

}  // extern "C"
