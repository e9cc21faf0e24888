// Module contexts: every module keeps its state in a numbered slot of the calling
// thread's current context rather than in globals. A thread with no current
// context uses the static default context.
#pragma once

#include "base/rtl/types.h"

constexpr unsigned PROP_NUM_SLOTS = 24;

enum : uint32_t {
  PROP_CONTEXT_INTERACTIVE = 1,
  PROP_CONTEXT_NO_SLOTS = 2,
};

// Slot owners.
enum : unsigned {
  PROP_SLOT_RANDOM = 0,
  PROP_SLOT_TIME = 1,
  PROP_SLOT_AGENT = 2,
  PROP_SLOT_EVENT = 3,
  PROP_SLOT_MAP = 5,
  PROP_SLOT_TEXT = 6,
  PROP_SLOT_FILECLI = 8,
  PROP_SLOT_MSGCONN = 9,
  PROP_SLOT_ACCOUNT = 10,
  PROP_SLOT_CHAR = 11,
  PROP_SLOT_CINEMATIC = 12,
  PROP_SLOT_GADGET = 14,
  PROP_SLOT_GUILD = 15,
  PROP_SLOT_ITEM = 16,
  PROP_SLOT_MISSION = 17,
  PROP_SLOT_PARTY = 19,
  PROP_SLOT_TRADE = 22,
  PROP_SLOT_MAPPATH = 23,  // the current map's path data as the agents query it
};

struct PropContext {
  void* slots[PROP_NUM_SLOTS];
  uint32_t notInteractive;
};

using PropCreateProc = void* (*)();
using PropDestroyProc = void (*)(void* object);

// Registration, from static initialisers only (before main).
void PropSetCreateProc(unsigned slot, PropCreateProc proc);
void PropSetDestroyProc(unsigned slot, PropDestroyProc proc);
// Whether a module registered a factory for the slot (the module is linked).
bool PropHasCreateProc(unsigned slot);

PropContext* PropContextCreate(uint32_t flags);
void PropContextDestroy(PropContext* context);

void* PropGet(unsigned slot);
void PropSet(unsigned slot, void* object);
bool PropIsInteractive();

// The calling thread's current context (null: the default context).
PropContext* PropContextGet();
void PropContextSet(PropContext* context);
bool PropIsDefault();
PropContext* GetContextSafe();

// The program's identity.
const wchar* ProductGetCode();       // "krz1"
const wchar* ProductGetShortName();  // "Krz"
const wchar* ProductGetName();       // "Kestrune"
unsigned StubReturnOne();            // the program id, 1
unsigned BuildGetNumber();           // 37116
