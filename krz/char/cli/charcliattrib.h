// Attributes and professions: the attribute state of every agent the server
// announced (levels bought, points, the change requests still waiting for the
// server) and each agent's professions. Local requests apply at once as pending
// changes with a sequence number; the server's values are shown with the
// pending changes on top until it confirms them, oldest first.
//
// The operations work on the stores of the current thread's character client
// context. Server messages that name an agent without a state, an attribute or
// level outside the tables, or a confirmation out of order, are logged and
// change nothing.
#pragma once

#include <cstdint>

#include "base/rtl/array.h"

constexpr unsigned CHAR_ATTRIBS = 51;
constexpr uint32_t CHAR_PROFESSION_NONE = 11;  // the answer without a record

struct CharAttrib {
  uint32_t id;        // its own index (0 until first set)
  int32_t baseValue;  // level bought, pending changes included
  int32_t value;      // level as the server reports it, pending changes included
  int32_t refund;     // points returned by lowering one level
  int32_t cost;       // points to raise one level; -1 when it cannot be raised
};

struct CharAttribMod {
  uint32_t sequence;
  uint32_t attrib;
  int32_t levelDelta;
  int32_t pointsDelta;
};

struct CharAttribState {
  uint32_t agent;
  CharAttrib attrib[CHAR_ATTRIBS] = {};
  TArray<CharAttribMod> mods{16};      // oldest first
  TArray<uint32_t> freeSequences{64};  // reused last-in first-out
  uint32_t nextSequence = 0;
  TSortedArray<uint32_t> list{64};  // the attributes shown
  int32_t pointsAvail = 0;          // pending changes included; never negative
  uint32_t pointsTotal = 0;
};

struct CharProfession {
  uint32_t agent;
  uint32_t primary;
  uint32_t secondary;
  uint32_t secondaryBits;
  uint32_t pvp;  // 0 or 1
  bool operator<(const CharProfession& other) const { return agent < other.agent; }
};

struct CharAttribStores {
  TArray<CharAttribState*> states{1};  // sorted by agent
  TSortedArray<CharProfession> professions{12};
};
// Frees every state and profession record.
void CharAttribStoresClear(CharAttribStores* stores);

// --- server messages
void AttribStateCreate(uint32_t agent, uint32_t pointsAvail, uint32_t pointsTotal);  // 0x37
void AttribSetPointsAvail(uint32_t agent, uint32_t points);                          // 0x38
void AttribSetPointsTotal(uint32_t agent, uint32_t points);                          // 0x39
void AttribSet(uint32_t agent, uint32_t attrib, uint32_t level, uint32_t value);    // 0x3B
void AttribSetAll(uint32_t agent, unsigned count, const uint32_t* attribs,          // 0x3A
                  const uint32_t* levels, const uint32_t* values);
void AttribChangeConfirm(uint32_t agent, uint32_t sequence);  // 0x36
// Message 0xB6 (the handler then calls AttribRefresh).
void ProfessionSet(uint32_t agent, uint32_t primary, uint32_t secondary, uint32_t pvp);
void OnProfessionSecondaryBits(uint32_t agent, uint32_t bits);  // 0xB5

// --- requests of the UI (their callers keep to the preconditions, asserted)
void AttribIncrease(uint32_t agent, uint32_t attrib);
void AttribDecrease(uint32_t agent, uint32_t attrib);
void AttribRequestSet(uint32_t agent, unsigned count, const uint32_t* attribs,
                      const uint32_t* levels);

// --- queries and upkeep
// Re-derives the listed attributes from the professions; nothing without a state.
void AttribRefresh(uint32_t agent);
bool AttribHasState(uint32_t agent);
const CharAttrib* AttribGet(uint32_t agent, uint32_t attrib);
// The next listed attribute's record, null at the end; start with *index = 0.
const CharAttrib* AttribEnum(uint32_t agent, unsigned* index);
int32_t AttribGetPointsAvail(uint32_t agent);
uint32_t AttribGetPointsTotal(uint32_t agent);
void AttribStateRemove(uint32_t agent);
void AttribStoreClear();

uint32_t ProfessionGetPrimary(uint32_t agent);
uint32_t ProfessionGetSecondary(uint32_t agent);
uint32_t ProfessionGetSecondaryBits(uint32_t agent);
uint32_t ProfessionGetFlags(uint32_t agent);
bool ProfessionHas(uint32_t agent, uint32_t profession);
void ProfessionRemove(uint32_t agent);
