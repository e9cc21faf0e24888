// Server texts, hints, accumulated lists and plain notices: the pieces of the
// UI's chat-like texts, event records and single notices that the character
// messages carry. Each operation broadcasts its notice (charclinotice.h) with a
// payload that lives for the broadcast only.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"
#include "base/rtl/types.h"

struct CharMapPosition;

// Every list here grows by the server's messages until a later message empties
// it, which the server may never send: an append beyond this many entries is
// dropped and logged.
constexpr unsigned CHAR_ACCUM_LIMIT = 65536;

struct CharQuad {
  uint32_t a, b, c, d;
};

struct CharTextStore {
  TArray<wchar> text[2] = {TArray<wchar>(128), TArray<wchar>(128)};  // pending coded texts
  TArray<uint32_t> accum[2] = {TArray<uint32_t>(64), TArray<uint32_t>(64)};
  TArray<CharQuad> quads{8};
  TArray<uint32_t> preload{64};  // sorted, unique
  TArray<uint32_t> scoreList{64};
  uint32_t word6F = 0;
  uint32_t word7B = 0;
  uint32_t word7C = 0;  // stored only
};
struct CharCliContext;
// Empties every list and zeroes words 0x6F and 0x7B (the context reset and
// destruction).
void CharTextStoreClear(CharCliContext* context);

// --- coded texts (0x5C .. 0x60, 0x7F, 0x80)
void CharCliTextAppend(const wchar* piece);                                            // 0x5C
void CharCliTextMessagePlayer(uint32_t playerId, uint32_t value);                      // 0x5D
void CharCliTextMessageAgent(uint32_t agent, const wchar* data, uint32_t value);       // 0x5E
void CharCliTextMessageNamed(const wchar* sender, const wchar* data, uint32_t value);  // 0x5F
void CharCliTextMessageAbout(uint32_t playerId, uint32_t value);                       // 0x60
void CharCliText2Append(const wchar* piece);                                           // 0x7F
void CharCliText2Complete(uint32_t agent);                                             // 0x80

// --- hints
void CharCliHintShow(uint32_t hintId, const wchar* data, uint32_t seconds, uint32_t value,
                     uint32_t value2);  // 0x79
void CharCliHintClose(uint32_t value);  // 0x7A

// --- accumulated lists and four-value records
void CharCliAccumIntAdd(unsigned count, const uint32_t* values);               // 0x83, 0xD6
void CharCliAccumIntAdd1b(unsigned count, const uint32_t* values);             // 0xD7, 0xF8
void CharCliAccumIntAddTo(bool list1, unsigned count, const uint32_t* values);  // 0xDF
void CharCliAccumIntNotifyB6(uint32_t value);                                  // 0x84
void CharCliAccumIntNotifyB7(uint32_t value);                                  // 0x85
void CharCliAccumIntNotify52();                                                // 0xD3
void CharCliAccumIntNotifyB8(uint32_t value);                                  // 0xE0
void CharCliQuadsAdd(uint32_t a, uint32_t b, uint32_t c, uint32_t d);          // 0x97
void CharCliQuadsNotify(uint32_t value, const wchar* data);                    // 0x96

// --- event notices 0x100000B3
void CharCliSkillSetCaster(uint32_t agent);                                // 0xC3
void CharCliSkillNotify(uint32_t kind, uint32_t value);                    // 0xC2
void CharCliSkillNotifyList(uint32_t kind, const wchar* data);             // 0xC4
void CharCliSkillNotify2(uint32_t kind, uint32_t value, unsigned count,
                         const uint32_t* words);                           // 0xC6
void CharCliSkillNotify3(uint32_t kind, uint32_t value, uint32_t value2);  // 0xC7
void CharCliSkillNotify4(uint32_t kind, uint32_t value);                   // 0xC8
void CharCliSkillNotifyFloat(uint32_t kind, float value);                  // 0xC9
void CharCliSkillNotifyPairs(uint32_t kind);                               // 0xCA
void CharCliSkillNotifyTyped(uint32_t kind, uint32_t value1, uint32_t value2,
                             uint32_t value3);  // 0xCC
// The process-wide caster words (tests and the fuzz target's checks).
uint32_t CharCliGetCasterAgent();
uint32_t CharCliGetCasterSet();

// --- other messages
void CharCliNotifyText28(const wchar* text);                                       // 0x33
void CharCliPartyUpdate(uint32_t playerId, uint32_t value);                        // 0x34
void CharCliNotifyText29(const wchar* text1, const wchar* text2, uint32_t value1,
                         uint32_t value2);                                         // 0x3C
void CharCliNotify70(float x, float y);                                            // 0x44
void CharCliNotify72(float x, float y, uint32_t value);                            // 0x45
void CharCliNotify73(float x, float y, const CharMapPosition& point);              // 0x46
void CharCliNotify150(uint32_t a, uint32_t b, uint32_t c);                         // 0x4D
void CharCliNotify151(uint32_t a, uint32_t b, uint32_t c);                         // 0x6B
void CharCliNotify34(uint32_t a, uint32_t b);                                      // 0x6A
void CharCliSetWord35(uint32_t value);                                             // 0x6F
uint32_t CharCliGetWord35();
void CharCliUnlockAdd(uint32_t fileId);                                            // 0x69
// One item of message 0x77, as the notice's 30-word record.
constexpr unsigned CHAR_B5_RECORD_WORDS = 30;
void CharCliNotifyB5(uint32_t value, unsigned count, const uint32_t* records);     // 0x77
void CharCliSetWord7B(uint32_t value);                                             // 0x7B
uint32_t CharCliGetWord7B();
void CharCliSetWord7C(uint32_t value);                                             // 0x7C
struct CharNoticeA1;
void CharCliNotifyA1(const CharNoticeA1& record);                                  // 0x7D
void CharCliNotifySkillOwned(uint32_t value, uint32_t skill);                      // 0x81
void CharCliNotifyEvent40(uint32_t kind, uint32_t value, uint32_t flags);          // 0x82
void CharCliNotify9C(uint32_t value1, uint32_t value2, unsigned count,
                     const int32_t (*knots)[2]);                                   // 0x90
void CharCliNotify9D(const int32_t halves[2], uint32_t value);                     // 0x91
void CharCliNotify153(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e);  // 0x95
void CharCliNotify0C(uint32_t value, const wchar* text, const wchar* text2,
                     uint32_t value2);                                             // 0x9D
void CharCliNotify17(uint32_t value, const wchar* data);                           // 0xA4
void CharCliPrefsReceive(unsigned bytes, const uint8_t* data);                     // 0xB4
void CharCliNotify158(uint32_t value1, const wchar* text1, uint32_t value2, const wchar* text2,
                      uint32_t value3);                                            // 0xBF
void CharCliNotifyB4(uint32_t value, uint32_t value2);                             // 0xC5
void CharCliNotifyB9(uint32_t value);                                              // 0xCB
void CharCliNotifyBA(uint32_t value, uint32_t value2);                             // 0xCD
void CharCliNotify53();                                                            // 0xD4
void CharCliSetPrefs(uint32_t agent, uint32_t value);                              // 0xDE
void CharCliNotifyBB(uint32_t value, uint32_t value2);                             // 0xF6

// The download and preference calls of 0x69, 0xB4 and 0xDE (tests replace
// them; null restores the real ones).
struct CharTextServices {
  int32_t (*download)(unsigned count, const uint32_t* ids, uint32_t flags);
  void (*setValue)(unsigned pref, uint32_t value);
  void (*setFlag)(unsigned pref, uint32_t value);
  void (*applyCharacterData)(unsigned bytes, const uint8_t* data);
};
void CharCliSetTextServicesForTest(const CharTextServices* services);
