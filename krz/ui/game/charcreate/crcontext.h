// The character-creation context and the panes of the creation wizard. The
// creation frame (charcreate.h) owns one context and gives it to every pane as
// the create parameter (a CrContext* as uintptr_t); the context holds every
// choice, talks to the game server about them (one request at a time, quick
// changes coalesced) and announces its changes with the UI messages below.
#pragma once

#include <cstdint>

#include "base/rtl/random.h"
#include "engine/frame/frame.h"

// UI messages of the context (global frame messages). Where a message has a
// value, the parameter is that value cast to a pointer (uintptr_t).
enum : uint32_t {
  CR_MSG_PROPERTY_CHANGED = 0x20000000,  // value: the appearance property (3: profession)
  CR_MSG_SEX_CHANGED = 0x20000001,
  CR_MSG_CHAPTER_CHANGED = 0x20000002,   // value: the chapter
  CR_MSG_READY_CHANGED = 0x20000003,
  CR_MSG_SLOT_CHANGED = 0x20000004,      // value: the creation slot
  CR_MSG_FLAGS_CHANGED = 0x20000005,
  CR_MSG_PROFESSION_CHANGED = 0x20000006,
  CR_MSG_STATE_CHANGED = 0x20000008,
};
// The Name pane's class message: reply the name (param: the buffer's
// characters as uintptr_t, reply: wchar buffer, always terminated).
constexpr uint32_t CR_NAME_MSG_GET_NAME = 70;

// The wizard's states (6: not started).
constexpr uint32_t CR_STATES = 6;
// Creation slots: 0 head, 1 torso, 2 legs, 3 hands, 4 feet, 5 and 6, and 7 and
// 8, which have no equipment slot and match items by kind.
constexpr uint32_t CR_SLOTS = 9;
constexpr uint32_t CR_NO_EQUIP_SLOT = 9;
// Appearance properties of the packed word.
enum : uint32_t {
  CR_PROP_FACE = 0,
  CR_PROP_HAIR_COLOR = 1,
  CR_PROP_HAIR_STYLE = 2,
  CR_PROP_PROFESSION = 3,
  CR_PROP_RACE = 4,
  CR_PROP_BODY_SCALE = 5,
  CR_PROP_SEX = 6,
  CR_PROP_SKIN_COLOR = 7,
  CR_PROPS = 8,
};
constexpr uint32_t CR_RACES = 3, CR_SEXES = 2, CR_PROFESSIONS = 11;
constexpr uint32_t CR_PROFESSION_NONE = 11;
constexpr uint32_t CR_CHAPTER_4 = 4;
// Flags bits.
constexpr uint32_t CR_FLAG_SHOW_HEAD = 0x1, CR_FLAG_PVP = 0x2;
// The waits that coalesce quick changes.
constexpr uint32_t CR_PROFESSION_WAIT_MS = 50, CR_SLOT_WAIT_MS = 500;

class CrContext {
 public:
  // Initial values with a generator seeded from the process generator; the
  // state is none (6) until SetPvp starts the wizard.
  void Init(FrameId pregame);
  // The same with the context's generator seeded as given (tests).
  void Init(FrameId pregame, uint32_t seed);

  // Sets or clears the PvP character; from any other state it starts the
  // wizard at state 0 (message 0x20000008).
  void SetPvp(bool on);
  // On change stores the state (< 6) and broadcasts 0x20000008; entering
  // state 1 sets the profession's music cue.
  void SetState(uint32_t state);
  void SetSex(uint32_t sex);
  // A chapter 0..3 (not 4): picks the race and requests the profession.
  void SetChapter(uint32_t chapter);
  // A profession 1..10, requested once 50 ms passed without another.
  void SetProfession(uint32_t profession);
  // The property must not be 3, 4 or 6; the index is a choice of the
  // property (body scale: the value -8..7).
  void SetProperty(uint32_t property, int32_t index);
  // A creation colour for a slot, sent once 500 ms passed without another.
  void SetSlotColour(uint32_t slot, uint32_t colour);
  void SetFlags(uint32_t mask);
  void ClearFlags(uint32_t mask);
  void SetNameValid(bool valid);
  // The character was made: no more requests.
  void SetCreated();

  // Server answers (values from outside: checked, never fatal).
  void OnProfessionChanged(uint32_t profession);
  void OnItemEquipped(uint32_t item);
  void OnItemUnequipped(uint32_t item);
  // Every render begin: sends what waited.
  void Tick();

  // Queries.
  uint32_t GetWord() const;
  uint32_t GetWordOfSex(uint32_t sex) const;
  uint32_t GetProperty(uint32_t property) const;  // body scale: the 4-bit field
  uint32_t GetRace() const { return m_race; }
  uint32_t GetSex() const { return m_sex; }
  uint32_t GetProfession() const { return m_profession; }
  uint32_t GetChapter() const { return m_chapter; }
  uint32_t GetState() const { return m_state; }
  bool IsPvp() const { return (m_flags & CR_FLAG_PVP) != 0; }
  bool TestFlags(uint32_t mask) const { return (m_flags & mask) != 0; }
  uint32_t GetSlotColour(uint32_t slot) const;
  bool IsSlotBusy(uint32_t slot) const;
  // The item shown in the slot's equipment slot on the player's inventory
  // agent; 0 for slots 7 and 8, without an inventory or when hidden.
  uint32_t GetSlotItem(uint32_t slot) const;
  // The item the server equipped in the slot (from the item notices).
  uint32_t GetEquippedItem(uint32_t slot) const;
  static uint32_t GetEquipSlot(uint32_t slot);
  bool IsProfessionAllowed(uint32_t profession) const;
  // Name valid, no request out, nothing waiting.
  bool IsReady() const;
  FrameId GetPregame() const { return m_pregame; }
  // The number of choices of a property for the current race, sex and
  // profession (body scale 16).
  uint32_t ChoiceCount(uint32_t property) const;
  // A choice's appearance value and back (-1 for a value without a choice).
  uint32_t IndexToValue(uint32_t property, int32_t index) const;
  int32_t ValueToIndex(uint32_t property, uint32_t value) const;
  // The random appearance of a table entry, drawn from the context's generator.
  uint32_t RandomAppearance(uint32_t race, uint32_t profession, uint32_t sex);

  // A property's field of a packed appearance word, and the word with it replaced.
  static uint32_t WordField(uint32_t word, uint32_t property);
  static uint32_t WithField(uint32_t word, uint32_t property, uint32_t value);

  // The music cue of each profession 1..10 (content values of the sound
  // system; 0 until given).
  static uint32_t MusicCue(uint32_t profession);

 private:
  struct SlotColour {
    uint32_t colour;
    bool changed;
  };
  static uint32_t IndexToValueFor(uint32_t property, int32_t index, uint32_t race, uint32_t sex,
                                  uint32_t profession);
  uint32_t& Word() { return m_appearance[m_race][m_sex][m_profession]; }
  void RequestProfession(uint32_t profession);
  void SlotChange(uint32_t slot);
  void SendSlot(uint32_t slot);
  void BeginRequest();
  void EndRequest();
  void Broadcast(uint32_t msg, uintptr_t value = 0);

  CRandom m_random;
  uint32_t m_appearance[CR_RACES][CR_SEXES][CR_PROFESSIONS] = {};
  bool m_nameValid = false;
  bool m_created = false;
  bool m_netRequestPending = false;
  uint32_t m_flags = 0;
  uint32_t m_race = 0;
  FrameId m_pregame = 0;
  uint32_t m_sex = 0;
  uint32_t m_state = CR_STATES;
  uint32_t m_slotItems[CR_SLOTS] = {};
  SlotColour m_slotColours[CR_SLOTS] = {};
  uint32_t m_changedSlots = 0;
  uint32_t m_requestedSlots = 0;
  uint32_t m_pendingSlots = 0;
  uint32_t m_slotTime = 0;
  uint32_t m_chapter = 0;
  uint32_t m_profession = 1;
  uint32_t m_professionTime = 0;
  uint32_t m_pendingProfession = CR_PROFESSION_NONE;
};

// The panes (create parameter: CrContext*).
uintptr_t CrAppearanceFrameProc(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t CrBodyScaleFrameProc(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t CrChapterFrameProc(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t CrDollFrameProc(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t CrItemColorFrameProc(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t CrNameFrameProc(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t CrProfessionFrameProc(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t CrSexFrameProc(const FrameMsgHeader* hdr, void* param, void* reply);
uintptr_t CrStateFrameProc(const FrameMsgHeader* hdr, void* param, void* reply);
