// The player's requests: each checks the client's own state (its guard), may
// act locally first (stopping the controlled character) and sends one
// character message. A failed guard sends nothing; operations with a result
// then answer the map kind (a failed map test) or NOT (status >> 4) (a dead
// character); 0 means sent.
//
// Guards: controlled (the client controls a character), alive (controlled and
// not dead), game map (MissionCliGetMap() == 1), outpost (== 0).
#pragma once

#include <cstdint>

#include "base/rtl/math.h"
#include "base/rtl/types.h"
#include "engine/map/mappath.h"
#include "krz/char/cli/charclisend.h"

constexpr uint32_t CHAR_HEROES = 38;
constexpr uint32_t CHAR_HERO_UNUSED = 0;
constexpr uint32_t CHAR_AI_MODES = 3;

// --- heroes (outpost) and their orders
uint32_t CharCliHeroAdd(uint32_t hero);   // 28
uint32_t CharCliHeroKick(uint32_t hero);  // 29
// The hero takes back its own look (enabling no more), then 29 in an outpost
// and 84 {hero, 0}.
void CharCliHeroRelease(uint32_t hero);
// The hero takes the player's look (the first word of its composite summary),
// then 29 in an outpost and 84 {hero, look + 1}.
void CharCliHeroUsePlayerLook(uint32_t hero, uint32_t look);
void CharCliHeroSetAiMode(uint32_t agent, uint32_t mode);       // 19
void CharCliHeroFlagAgent(uint32_t agent, uint32_t target);     // 20
void CharCliHeroUnflag(uint32_t agent);                         // 21
void CharCliSkillUseHotKey(uint32_t agent, uint32_t hotKey);    // 23
void CharCliHeroSkillToggle(uint32_t value, const CharPosition& record);  // 24, game map
void CharCliHeroSkillClear(const CharPosition& record);                   // 25, game map

// --- skills
// 0 when sent; else the map kind, 1 without a controlled character, NOT
// (status >> 4) when dead, the hot key's recharge, or 1 for a skill type that
// cannot be used.
uint32_t CharCliSkillUse(uint32_t agent, uint32_t hotKey, uint32_t target, uint32_t value);

// --- plain requests (no guard)
void CharCliSendRequest30(uint32_t value);
void CharCliSendRequest31(uint32_t agent, uint32_t value);
void CharCliSendRequest32(uint32_t agent, uint32_t value);
void CharCliSendCallTarget(uint32_t value, uint32_t agent);  // 33
void CharCliSendRequest34(uint32_t agent, uint32_t value);
void CharCliSendRequest35(uint32_t agent, uint32_t a, uint32_t b);
void CharCliSendList41(uint32_t value, unsigned count, const CharKnot* knots);
void CharCliSendRequest45(uint32_t value);
void CharCliSendItemRequest46(uint32_t value);
void CharCliSendItemRequest47(uint32_t agent, uint32_t value);
void CharCliSendWeaponSet(uint32_t value);  // 48
void CharCliSendProfessionChange(uint32_t agent, uint32_t value);  // 63
void CharCliSendRequest64(uint32_t agent);
void CharCliSendRequest65(uint32_t value);
void CharCliSendRequest66(uint32_t value);
void CharCliSendItemRequest77(uint32_t a, uint32_t b, uint32_t c);
void CharCliSendItemRequest78(uint32_t agent, uint32_t a, uint32_t b, uint32_t c);
void CharCliSendRequest83(uint32_t value);
void CharCliSendRequest85(uint32_t a, uint32_t b);
void CharCliSendTitleSelect(uint32_t value);  // 86
void CharCliSendTitleClear();                 // 87
void CharCliSendSkillCapture();               // 88
void CharCliSendRequest89(uint32_t value);
void CharCliSendRequest94(uint32_t a, uint32_t b);
void CharCliSendRequest191(uint32_t agent, uint32_t value);

// --- guarded requests
void CharCliSendAction36(uint32_t agent, uint32_t value);  // game map, controlled; stop
void CharCliSendCancel38();                                // alive
void CharCliSendRequest39(uint32_t value);                 // controlled
uint32_t CharCliSendRequest42(uint32_t value);             // game map: 42 {value, 1}
void CharCliSendRequest42b(uint32_t value, uint32_t value2);  // game map
void CharCliDropBundle();                                  // controlled, holding a bundle
void CharCliSendAction49(uint32_t agent);                  // alive; stop
void CharCliSendGuildService(uint32_t first, uint32_t second, unsigned count,
                             const uint32_t* items);       // alive
void CharCliSendGuildFaction(uint32_t a, uint32_t b, uint32_t c);           // alive
void CharCliSendGuildRegister(uint32_t value, const wchar* name, const wchar* tag);  // alive
void CharCliSendGuildCape(uint32_t value, const uint32_t words[CHAR_CAPE_WORDS]);    // alive
void CharCliSendAction55(uint32_t agent, uint32_t value);  // alive; stop
void CharCliSendDialogAnswer(uint32_t answer);             // alive
void CharCliSendRequest58(uint32_t value);                 // alive
void CharCliSendAction61(uint32_t agent, uint32_t value);  // alive; stop
void CharCliSendMapPoint(const CharPosition& point);       // inside the map; alive
void CharCliSendAction71(uint32_t agent);                  // alive; stop
void CharCliSendVendorQuote(uint32_t value);               // alive
void CharCliSendVendorRequest74(uint32_t a, uint32_t flag, uint32_t b, unsigned giveCount,
                                const uint32_t* giveItems, uint32_t c, unsigned recvCount,
                                const uint32_t* recvItems);  // alive
// Alive. Expected quantities that all equal the items' current quantities are
// left out (message 72); otherwise they go with the items (message 75).
void CharCliSendVendorTransaction(uint32_t kind, uint32_t value, unsigned count,
                                  const uint32_t* items, const uint8_t* expected, uint32_t value2,
                                  unsigned recvCount, const uint32_t* recvItems);
void CharCliSendAccountNameSet(uint32_t value, const wchar* name);  // alive
void CharCliSendAction79(uint32_t agent, uint32_t value);  // alive; stop
void CharCliSendAction80(uint32_t agent, uint32_t value);  // alive; stop
void CharCliSendNpcRequest81(uint32_t value);              // alive
// Controlled and alive; sends 69 only when the position moved by 1 or more on
// either axis, or changed plane, since the last one sent.
void CharCliSendPosition();

// Whether the point lies in the current map's rectangle (min <= v < max); never
// without a current map.
bool CharCliMapContains(float x, float y);

// --- movement of the controlled character (alive). A local move that cannot
// start stops the character, and when its position has left the current
// map's path data the local agents are put back where the server has them.
// Along the unit direction for scale units; the direction code comes from the
// signs of the forward (x) and lateral (y) parts: x > 0 gives 2, 1, 3 for
// y < 0, = 0, > 0; x = 0 gives 7, 1, 8; x < 0 gives 5, 4, 6. With send,
// message 59 {position, step, code}.
void CharCliMoveDirection(const Vec2& direction, float scale, int32_t signX, int32_t signY,
                          bool send);
// To a point inside the current map's rectangle; message 60 {point}.
void CharCliMoveToPoint(const MapPoint& point);
// The game master's move of the controlled character to a point inside the
// current map's rectangle. No message of the game protocol carries it: the
// request is logged ("Gm: go to (x, y, plane)", severity 1) and nothing is sent.
void CharCliGmGoToPoint(const MapPoint& point);

// --- local controls (no message)
void CharCliSetRotation(float rotation);                      // alive
uint32_t CharCliSetMoveDirection(float x, float y);           // alive; else the dead code
void CharCliSetFaceMovement(bool face);                       // controlled
