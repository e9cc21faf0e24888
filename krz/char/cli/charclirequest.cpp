// The player's requests to the game server, with their guards and local stops.
#include "krz/char/cli/charclirequest.h"

#include <cmath>

#include "base/rtl/assert.h"
#include "base/rtl/endian.h"
#include "base/rtl/log.h"
#include "engine/agent/agent.h"
#include "engine/map/mapapi.h"
#include "engine/map/mapquery.h"
#include "krz/char/cli/charcliobj.h"
#include "krz/char/cli/charclipriv.h"
#include "krz/char/cli/charclihero.h"
#include "krz/char/cli/charcliskill.h"
#include "krz/composite/composite.h"
#include "krz/const/constdata.h"
#include "krz/item/itemcli.h"
#include "krz/mission/missioncli.h"

namespace {

// Map kinds serve as results too: CharCliHeroAdd, CharCliHeroKick, CharCliSkillUse and
// CharCliSendRequest42 hand back the kind they found when it is the wrong one for them.
constexpr uint32_t kMapOutpost = 0;
constexpr uint32_t kMapGame = 1;
constexpr uint32_t kWeaponBundle = 6;
// Skill types that never leave the client, and those that do not stop it.
constexpr uint8_t kSkillTypeNone = 0, kSkillTypeUnusable = 17, kSkillTypeSelf = 14;
// Tested against the skill's 32-bit flags word; a skill with this bit set is sent without stopping
// the character, whatever its type.
constexpr uint32_t kSkillFlagKeepMoving = 0x800000;

// Read from the context at each call and null when the client controls no character, so callers
// test the result before using it.
CCharacter* Controlled() { return CharCliGetContext()->playerControlledChar; }

// Null stands for both no character and a dead one, which suits callers that just drop the
// request. Those that answer the two cases differently, such as CharCliSkillUse, use Controlled
// and IsDead instead.
CCharacter* Alive() {
  CCharacter* character = Controlled();
  return character && !character->IsDead() ? character : nullptr;
}

// The result of a request refused for a dead character.
uint32_t DeadCode(const CCharacter* character) { return ~(character->m_status >> 4); }

// Guard and local stop in one: the stop happens here, before the caller sends, and false means
// that nothing was stopped and nothing should be sent.
bool AliveStopped() {
  CCharacter* character = Alive();
  if (character) character->StopMoving();
  return character != nullptr;
}

bool InGame() { return MissionCliGetMap() == kMapGame; }

// The direction code of a keyboard move from the signs of its forward (x)
// and lateral (y) parts.
uint32_t DirectionCode(int32_t signX, int32_t signY) {
  // Rows are x negative, zero, positive, and columns are y in the same order. Signs (-7, 9) pick
  // row 0, column 2, so code 6; (0, 0) picks code 1, the same as straight ahead (1, 0).
  static constexpr uint32_t kCodes[3][3] = {{5, 4, 6}, {7, 1, 8}, {2, 1, 3}};
  // Just the sign counts, not the size, so any int32_t maps to an index from 0 to 2 and the lookup
  // stays inside the table.
  const unsigned x = signX < 0 ? 0 : signX == 0 ? 1 : 2;
  const unsigned y = signY < 0 ? 0 : signY == 0 ? 1 : 2;
  return kCodes[x][y];
}

// A local move that could not start stops the character; when its position
// has left the current map's path data, the local agents go back to where the
// server has them. Without a current map there is no path data to leave.
void MoveFailed(CCharacter* character) {
  // The stop comes first and happens in both cases; the map test below decides on the resync
  // alone.
  character->StopMoving();
  if (!MapIsCreated()) return;
  MapPoint position;
  AgentGetPosition(&position, character->m_agent);
  // The resync takes no agent: it covers the local agents as a group, not just this character.
  if (!MapIsOnPath(position)) AgentResync();
}

}  // namespace

// --- heroes

uint32_t CharCliHeroAdd(uint32_t hero) {
  ASSERTMSG(hero < CHAR_HEROES, "hero < HEROES");
  ASSERTMSG(hero != CHAR_HERO_UNUSED, "hero != HERO_UNUSED");
  uint32_t map = MissionCliGetMap();
  // The outpost is kind 0, so a kind returned from here is nonzero and cannot be mistaken for the
  // 0 of a sent request.
  if (map != kMapOutpost) return map;
  CharSend28(hero);
  return 0;
}

uint32_t CharCliHeroKick(uint32_t hero) {
  // The bound is inclusive, unlike CharCliHeroAdd's: CHAR_HEROES itself (38) may be kicked but not
  // added.
  ASSERTMSG(hero <= CHAR_HEROES, "hero <= HEROES");
  ASSERTMSG(hero != CHAR_HERO_UNUSED, "hero != HERO_UNUSED");
  uint32_t map = MissionCliGetMap();
  if (map != kMapOutpost) return map;
  CharSend29(hero);
  return 0;
}

void CharCliHeroRelease(uint32_t hero) {
  HeroDisable(hero);
  HeroSetPlayerLook(hero, 0);
  // Message 29 goes out in an outpost alone, while 84 below is sent whatever the map, so the
  // change of look is told in both cases.
  if (MissionCliGetMap() == kMapOutpost) CharSend29(hero);
  CharSend84(hero, 0);
}

void CharCliHeroUsePlayerLook(uint32_t hero, uint32_t look) {
  CompositeSummary summary;
  CompositeGetSummary(nullptr, &summary);
  // Of the whole summary one word is used. It is set locally before the messages go out.
  HeroSetPlayerLook(hero, summary.words[0]);
  if (MissionCliGetMap() == kMapOutpost) CharSend29(hero);
  // The shift by one keeps 0 free for CharCliHeroRelease, which sends 0 for the hero's own look:
  // look 0 travels as 1, look 2 as 3.
  CharSend84(hero, look + 1);
}

void CharCliHeroSetAiMode(uint32_t agent, uint32_t mode) {
  ASSERTMSG(mode < CHAR_AI_MODES, "mode < CHAR_AI_MODES");
  CharSend19(agent, mode);
}
void CharCliHeroFlagAgent(uint32_t agent, uint32_t target) { CharSend20(agent, target); }
void CharCliHeroUnflag(uint32_t agent) { CharSend21(agent); }
void CharCliSkillUseHotKey(uint32_t agent, uint32_t hotKey) {
  // Sends for the given agent with no test of map, life or recharge, and marks nothing as pending;
  // CharCliSkillUse is the one that does those.
  ASSERTMSG(hotKey < CHAR_SKILL_HOTKEYS, "hotKey < CHAR_SKILL_HOTKEYS");
  CharSend23(agent, hotKey);
}
void CharCliHeroSkillToggle(uint32_t value, const CharPosition& record) {
  if (InGame()) CharSend24(value, record);
}
void CharCliHeroSkillClear(const CharPosition& record) {
  if (InGame()) CharSend25(record);
}

// --- skills

uint32_t CharCliSkillUse(uint32_t agent, uint32_t hotKey, uint32_t target, uint32_t value) {
  ASSERTMSG(hotKey < CHAR_SKILL_HOTKEYS, "hotKey < CHAR_SKILL_HOTKEYS");
  uint32_t map = MissionCliGetMap();
  // From here the first failing check decides the result, so the order matters: map, character,
  // death, empty hot key, recharge, skill type. Nothing is stopped, marked or sent until they have
  // all passed.
  if (map != kMapGame) return map;
  CCharacter* character = Controlled();
  if (!character) return 1;
  // The code is built from the status bits: a status of 0x10 gives 0x10 >> 4 = 1, and ~1 =
  // 0xFFFFFFFE.
  if (character->IsDead()) return DeadCode(character);
  uint32_t skill, copy;
  CharCliHotKeyGetSkill(agent, hotKey, &skill, &copy);
  // Skill 0 means an empty hot key. It has to be caught before the table lookup below, which
  // expects a skill of the table.
  if (!skill) return 1;
  // A nonzero recharge goes back unchanged, so the caller can tell this refusal by its value.
  if (uint32_t recharge = CharCliHotKeyGetRecharge(agent, hotKey)) return recharge;
  // A skill of the UI's bar: the bar holds only skills of the table.
  const uint8_t* record = ConstSkillGetData(skill);
  uint8_t type = record[CONST_SKILL_TYPE_BYTE];
  if (type == kSkillTypeNone || type == kSkillTypeUnusable) return 1;
  // Either the type or the flag is enough to keep moving. A type 5 skill stops the character, but
  // the same type with flag 0x800000 does not.
  bool keepMoving = type == 3 || type == 15 || type == 16 || type == 20 ||
                    (LoadU32(record + CONST_SKILL_FLAGS_BYTE) & kSkillFlagKeepMoving);
  if (!keepMoving) character->StopMoving();
  // Marked as pending before the send and after the last refusal, so a refused skill leaves no
  // pending entry behind.
  SkillPendingAdd(agent, skill, copy);
  // Type 14 goes out as message 37 and the other usable types as 68; both carry the same four
  // values.
  if (type == kSkillTypeSelf)
    CharSend37(skill, copy, target, value);
  else
    CharSend68(skill, copy, target, value);
  return 0;
}

// --- plain requests

void CharCliSendRequest30(uint32_t value) { CharSend30(value); }
// The requests in this group pass their arguments on as they are and go out even for a dead
// character or with none controlled. Any such check is up to the caller.
void CharCliSendRequest31(uint32_t agent, uint32_t value) { CharSend31(agent, value); }
void CharCliSendRequest32(uint32_t agent, uint32_t value) { CharSend32(agent, value); }
// The value comes before the agent here, the reverse of the neighbours. Both are uint32_t, so a
// swapped call would still compile.
void CharCliSendCallTarget(uint32_t value, uint32_t agent) { CharSend33(value, agent); }
void CharCliSendRequest34(uint32_t agent, uint32_t value) { CharSend34(agent, value); }
void CharCliSendRequest35(uint32_t agent, uint32_t a, uint32_t b) { CharSend35(agent, a, b); }
void CharCliSendList41(uint32_t value, unsigned count, const CharKnot* knots) {
  CharSend41(value, count, knots);
}
void CharCliSendRequest45(uint32_t value) { CharSend45(value); }
void CharCliSendItemRequest46(uint32_t value) { CharSend46(value); }
void CharCliSendItemRequest47(uint32_t agent, uint32_t value) { CharSend47(agent, value); }
void CharCliSendWeaponSet(uint32_t value) { CharSend48(value); }
void CharCliSendProfessionChange(uint32_t agent, uint32_t value) { CharSend63(agent, value); }
void CharCliSendRequest64(uint32_t agent) { CharSend64(agent); }
void CharCliSendRequest65(uint32_t value) { CharSend65(value); }
void CharCliSendRequest66(uint32_t value) { CharSend66(value); }
void CharCliSendItemRequest77(uint32_t a, uint32_t b, uint32_t c) { CharSend77(a, b, c); }
void CharCliSendItemRequest78(uint32_t agent, uint32_t a, uint32_t b, uint32_t c) {
  CharSend78(agent, a, b, c);
}
void CharCliSendRequest83(uint32_t value) { CharSend83(value); }
void CharCliSendRequest85(uint32_t a, uint32_t b) { CharSend85(a, b); }
void CharCliSendTitleSelect(uint32_t value) { CharSend86(value); }
void CharCliSendTitleClear() { CharSend87(); }
void CharCliSendSkillCapture() { CharSend88(); }
void CharCliSendRequest89(uint32_t value) { CharSend89(value); }
void CharCliSendRequest94(uint32_t a, uint32_t b) { CharSend94(a, b); }
void CharCliSendRequest191(uint32_t agent, uint32_t value) { CharSend191(agent, value); }

// --- guarded requests

void CharCliSendAction36(uint32_t agent, uint32_t value) {
  CCharacter* character = Controlled();
  // Asks for a controlled character, not a living one, so a dead one passes. Both tests come
  // before the stop, so a refused request leaves the movement alone.
  if (!InGame() || !character) return;
  character->StopMoving();
  CharSend36(agent, value);
}

void CharCliSendCancel38() {
  if (Alive()) CharSendCancel38();
}

void CharCliSendRequest39(uint32_t value) {
  // A dead character passes this guard too.
  if (Controlled()) CharSend39(value);
}

uint32_t CharCliSendRequest42(uint32_t value) {
  uint32_t map = MissionCliGetMap();
  if (map != kMapGame) return map;
  // The second value is fixed at 1 here; CharCliSendRequest42b sends the same message with the
  // caller's own second value, but drops a refusal silently.
  CharSend42(value, 1);
  return 0;
}

void CharCliSendRequest42b(uint32_t value, uint32_t value2) {
  if (InGame()) CharSend42(value, value2);
}

void CharCliDropBundle() {
  CCharacter* character = Controlled();
  // Two conditions must hold: the weapon type is that of a bundle and the first equipment slot is
  // filled. Death is not tested.
  if (character && character->m_weaponType == kWeaponBundle && character->m_equipment[0])
    CharSend44();
}

void CharCliSendAction49(uint32_t agent) {
  // This pattern, repeated in the other stopping actions below, relies on AliveStopped having
  // stopped the character by the time the message is sent.
  if (AliveStopped()) CharSend49(agent);
}

void CharCliSendGuildService(uint32_t first, uint32_t second, unsigned count,
                             const uint32_t* items) {
  if (Alive()) CharSend50(first, second, count, items);
}

void CharCliSendGuildFaction(uint32_t a, uint32_t b, uint32_t c) {
  if (Alive()) CharSend51(a, b, c);
}

void CharCliSendGuildRegister(uint32_t value, const wchar* name, const wchar* tag) {
  if (Alive()) CharSend52(value, name, tag);
}

void CharCliSendGuildCape(uint32_t value, const uint32_t words[CHAR_CAPE_WORDS]) {
  // An array parameter is just a pointer in C++, so the compiler does not check its length: the
  // caller must supply CHAR_CAPE_WORDS words.
  if (Alive()) CharSend54(value, words);
}

void CharCliSendAction55(uint32_t agent, uint32_t value) {
  if (AliveStopped()) CharSend55(agent, value);
}

void CharCliSendDialogAnswer(uint32_t answer) {
  if (Alive()) CharSend57(answer);
}

void CharCliSendRequest58(uint32_t value) {
  if (Alive()) CharSend58(value);
}

void CharCliSendAction61(uint32_t agent, uint32_t value) {
  if (AliveStopped()) CharSend61(agent, value);
}

bool CharCliMapContains(float x, float y) {
  if (!MapIsCreated()) return false;
  float rect[4];
  MapGetRect(rect);
  // The rectangle is laid out as min x, min y, max x, max y. With bounds of -3072 and 3072, x =
  // -3072 is inside and x = 3072 is not. A NaN coordinate fails the comparisons and counts as
  // outside.
  return rect[0] <= x && x < rect[2] && rect[1] <= y && y < rect[3];
}

void CharCliSendMapPoint(const CharPosition& point) {
  // Just x and y are tested against the map; the plane is sent as given.
  if (CharCliMapContains(point.x, point.y) && Alive()) CharSend70(point);
}

void CharCliSendAction71(uint32_t agent) {
  if (AliveStopped()) CharSend71(agent);
}

void CharCliSendVendorQuote(uint32_t value) {
  if (Alive()) CharSend73(value);
}

void CharCliSendVendorRequest74(uint32_t a, uint32_t flag, uint32_t b, unsigned giveCount,
                                const uint32_t* giveItems, uint32_t c, unsigned recvCount,
                                const uint32_t* recvItems) {
  if (Alive()) CharSend74(a, flag, b, giveCount, giveItems, c, recvCount, recvItems);
}

void CharCliSendVendorTransaction(uint32_t kind, uint32_t value, unsigned count,
                                  const uint32_t* items, const uint8_t* expected, uint32_t value2,
                                  unsigned recvCount, const uint32_t* recvItems) {
  if (!Alive()) return;
  if (expected) {
    bool same = true;
    // Stops at the first difference. Expected {1, 3} against quantities {1, 1} differs at the
    // second item, so the list is kept; with a count of 0 nothing differs and it is dropped.
    for (unsigned n = 0; n < count && same; ++n) same = ItemCliGetQuantity(items[n]) == expected[n];
    if (same) expected = nullptr;
  }
  CharSendTransaction(kind, value, count, items, expected, value2, recvCount, recvItems, nullptr);
}

void CharCliSendAccountNameSet(uint32_t value, const wchar* name) {
  if (Alive()) CharSend76(value, name);
}

void CharCliSendAction79(uint32_t agent, uint32_t value) {
  if (AliveStopped()) CharSend79(agent, value);
}

void CharCliSendAction80(uint32_t agent, uint32_t value) {
  if (AliveStopped()) CharSend80(agent, value);
}

void CharCliSendNpcRequest81(uint32_t value) {
  if (Alive()) CharSend81(value);
}

void CharCliSendPosition() {
  CharCliContext* context = CharCliGetContext();
  CCharacter* character = Alive();
  if (!character) return;
  MapPoint point;
  AgentGetPosition(&point, character->m_agent);
  // A reference into the context, so the assignment below updates the stored position for the next
  // call.
  CharSentPosition& last = context->lastSentPosition;
  // The distance is measured from the last position sent, not from the last call, so slow steps
  // add up. After (100, 100), a move to (100.9, 100.9) sends nothing and one to (101, 100) does.
  if (std::fabs(point.x - last.x) < 1 && std::fabs(point.y - last.y) < 1 && point.plane == last.plane)
    return;
  // The extra field is carried over, as the new position has no value for it.
  last = {point.x, point.y, point.plane, last.extra};
  character->StopAgent();
  CharSend69(CharPosition{point.x, point.y, point.plane});
}

// --- movement

void CharCliMoveDirection(const Vec2& direction, float scale, int32_t signX, int32_t signY,
                          bool send) {
  CCharacter* character = Alive();
  if (!character) return;
  const uint32_t code = DirectionCode(signX, signY);
  const Vec2 step = {direction.x * scale, direction.y * scale};
  MapPoint position;
  // Read before the move starts, so the message carries the starting point, and the step tells how
  // far to go from there.
  AgentGetPosition(&position, character->m_agent);
  if (!character->MoveInDirection(position, direction, step, code)) MoveFailed(character);
  // A failed local move does not hold back the message: the request goes out even after MoveFailed
  // has stopped the character.
  if (send)
    CharSend59(CharPosition{position.x, position.y, position.plane},
               CharPosition{step.x, step.y, 0}, code);
}

void CharCliMoveToPoint(const MapPoint& point) {
  if (!CharCliMapContains(point.x, point.y)) return;
  CCharacter* character = Alive();
  if (!character) return;
  // As with CharCliMoveDirection, a failed local move is followed by the message all the same.
  if (!character->MoveToPoint(point)) MoveFailed(character);
  CharSend60(CharPosition{point.x, point.y, point.plane});
}

void CharCliGmGoToPoint(const MapPoint& point) {
  if (!CharCliMapContains(point.x, point.y)) return;
  if (!Alive()) return;
  // The format rounds to whole units: (150.4, 99.6) on plane 2 is logged as (150, 100, 2).
  LogMsgA(1, "Gm: go to (%.0f, %.0f, %u)", point.x, point.y, point.plane);
}

// --- local controls

void CharCliSetRotation(float rotation) {
  // Both ends are allowed, and a NaN fails the assertion.
  ASSERTMSG(rotation >= -1.0f && rotation <= 1.0f, "(rotation >= -1.0f) && (rotation <= 1.0f)");
  if (CCharacter* character = Alive()) character->Rotate(rotation);
}

uint32_t CharCliSetMoveDirection(float x, float y) {
  CCharacter* character = Controlled();
  if (!character) return 1;
  // Tests the two cases apart, unlike CharCliSetRotation, because each has its own result: 1
  // without a character, the dead code for a dead one.
  if (character->IsDead()) return DeadCode(character);
  character->SetMoveDirection(Vec2{x, y});
  return 0;
}

void CharCliSetFaceMovement(bool face) {
  // Death is not tested, so the setting can be changed on a dead character.
  if (CCharacter* character = Controlled()) character->SetFaceMovement(face);
}
