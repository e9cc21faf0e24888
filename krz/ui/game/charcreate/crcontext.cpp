// The character-creation context: every choice of the creation and the
// requests that make the server equip and dye the creation character.
#include "krz/ui/game/charcreate/crcontext.h"

#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "base/rtl/time.h"
#include "engine/sound/sound.h"
#include "engine/text/text.h"
#include "krz/char/cli/charclirequest.h"
#include "krz/composite/data/cpsdata.h"
#include "krz/const/constappearance.h"
#include "krz/const/constdata.h"
#include "krz/item/itemcli.h"
#include "krz/pref/prapi.h"
#include "krz/ui/uiicon.h"

namespace {

// The equipment slot of each creation slot (7 and 8 match by item kind).
constexpr uint32_t kEquipSlot[CR_SLOTS] = {4, 2, 3, 6, 5, 0, 1, CR_NO_EQUIP_SLOT, CR_NO_EQUIP_SLOT};
constexpr uint32_t kKindSlot7 = 7, kKindSlot8 = 8;
// The slots message 130 goes out for after a profession request.
constexpr uint32_t kDyedSlots = 7;

// Composite part kinds of the face and hair style lists, by sex.
constexpr unsigned kFaceKind[CR_SEXES] = {11, 10};
constexpr unsigned kHairStyleKind[CR_SEXES] = {13, 12};

// Flag preferences creation sets.
constexpr unsigned kPrefCreation13 = 13, kPrefPvp = 14, kPrefCreation15 = 15, kPrefCreation16 = 16;

// Music state of the profession cue.
constexpr uint32_t kMusicStateProfession = 4;
constexpr uint32_t kMusicCues[CR_PROFESSIONS] = {};

// Bounds the position lists on the stack as well as the count ChoiceCount reports, so a longer
// content row is cut at 16.
constexpr uint32_t kChoicesMax = 16;
constexpr uint32_t kBodyScales = 16;

// The allowed positions of a colour choice row: those whose entry has bit 0
// set in the colour flag table, ascending.
uint32_t AllowedPositions(bool hair, uint32_t race, uint32_t sex, uint32_t profession,
                          uint32_t out[kChoicesMax]) {
  unsigned count = 0;
  const uint8_t* row = hair ? ConstColorHairGetChoices(race, sex, profession, &count)
                            : ConstColorSkinGetChoices(race, sex, profession, &count);
  if (!row || !count) return 0;
  // The row names where its entries start in the flag table. The list returned holds positions in
  // the row, not entries: with first 40 and bit 0 set for 40 and 42, out is 0, 2 and the result 2.
  const unsigned first = hair ? ConstColorHairGetEntry(sex, row) : ConstColorSkinGetEntry(sex, row);
  uint32_t n = 0;
  for (unsigned i = 0; i < count && n < kChoicesMax; ++i) {
    const uint32_t flags = hair ? ConstColorHairGetFlags(first + i) : ConstColorSkinGetFlags(first + i);
    if (flags & 1) out[n++] = i;
  }
  return n;
}

// The packed appearance word: {shift, width} of each property (the
// character data's layout; the creation links no character client).
constexpr uint32_t kWordField[CR_PROPS][2] = {{15, 5}, {10, 5}, {24, 6}, {20, 4}, {30, 2}, {1, 4}, {0, 1}, {5, 5}};

// The pair {1, 4} gives ((1 << 4) - 1) << 1 = 0x1E. The property must be below CR_PROPS, which
// WordField and WithField check first.
uint32_t Mask(uint32_t property) { return ((1u << kWordField[property][1]) - 1) << kWordField[property][0]; }
// The mask cuts a value to its field, so negative or too wide values can't spill into a neighbour:
// 13 in the field {1, 4} becomes 26, and so does -3.
uint32_t Encode(uint32_t property, uint32_t value) { return (value << kWordField[property][0]) & Mask(property); }

}  // namespace

uint32_t CrContext::WordField(uint32_t word, uint32_t property) {
  return property < CR_PROPS ? (word & Mask(property)) >> kWordField[property][0] : 0;
}
uint32_t CrContext::WithField(uint32_t word, uint32_t property, uint32_t value) {
  // An unknown property gives the word back unchanged.
  return property < CR_PROPS ? (word & ~Mask(property)) | Encode(property, value) : word;
}

namespace {

}  // namespace

uint32_t CrContext::MusicCue(uint32_t profession) {
  return profession < CR_PROFESSIONS ? kMusicCues[profession] : 0;
}

uint32_t CrContext::GetEquipSlot(uint32_t slot) { return slot < CR_SLOTS ? kEquipSlot[slot] : CR_NO_EQUIP_SLOT; }

// Draws a seed for an ordinary start; the overload below takes one, so that a run can be repeated.
void CrContext::Init(FrameId pregame) { Init(pregame, RandomGet()); }

void CrContext::Init(FrameId pregame, uint32_t seed) {
  *this = CrContext();
  // Seeding must follow the assignment of a fresh context above, which replaces the generator
  // along with every choice and pending request.
  m_random.Seed(seed);
  m_pregame = pregame;
  PrefSetFlag(kPrefCreation13, 1);
  PrefSetFlag(kPrefCreation15, 0);
  PrefSetFlag(kPrefCreation16, 0);
  // The draws have a fixed order: sex, then each race, sex and profession, then the colour. An
  // extra draw in between changes all that follow for the same seed.
  m_sex = m_random.Get() & 1;
  TextSetPlayerSex(m_sex == 1 ? 1 : 0);
  for (uint32_t race = 0; race < CR_RACES; ++race)
    for (uint32_t sex = 0; sex < CR_SEXES; ++sex)
      for (uint32_t profession = 0; profession < CR_PROFESSIONS; ++profession)
        m_appearance[race][sex][profession] = RandomAppearance(race, profession, sex);
  // One random colour is shared by all slots and isn't marked as changed, since the player hasn't
  // chosen it.
  const uint32_t colour = ConstCreationColorGet(m_random.Get() % CONST_CREATION_COLORS);
  for (SlotColour& slot : m_slotColours) slot = {colour, false};
}

// Draws one choice from each list and packs the values into a word. If any list is empty the whole
// word is 0; that holds for profession 0, whose colour counts are set to 0 here.
uint32_t CrContext::RandomAppearance(uint32_t race, uint32_t profession, uint32_t sex) {
  if (race >= CR_RACES || sex >= CR_SEXES || profession >= CR_PROFESSIONS) return 0;
  unsigned faces = 0, styles = 0;
  CompositeDataGetList(kFaceKind[sex], race, profession, &faces);
  CompositeDataGetList(kHairStyleKind[sex], race, profession, &styles);
  uint32_t hair[kChoicesMax], skin[kChoicesMax];
  const uint32_t hairCount = profession ? AllowedPositions(true, race, sex, profession, hair) : 0;
  const uint32_t skinCount = profession ? AllowedPositions(false, race, sex, profession, skin) : 0;
  // Also keeps the remainders below from dividing by zero.
  if (!faces || !styles || !hairCount || !skinCount) return 0;
  const uint32_t face = IndexToValueFor(CR_PROP_FACE, int32_t(m_random.Get() % faces), race, sex, profession);
  const uint32_t style =
      IndexToValueFor(CR_PROP_HAIR_STYLE, int32_t(m_random.Get() % styles), race, sex, profession);
  const uint32_t hairColour =
      IndexToValueFor(CR_PROP_HAIR_COLOR, int32_t(hair[m_random.Get() % hairCount]), race, sex, profession);
  const uint32_t skinColour =
      IndexToValueFor(CR_PROP_SKIN_COLOR, int32_t(skin[m_random.Get() % skinCount]), race, sex, profession);
  // Drawing 5 gives 5 - 8, which wraps as unsigned; Encode keeps the low four bits, 13, the stored
  // form of -3.
  const uint32_t bodyScale = (m_random.Get() & 15) - 8;
  return Encode(CR_PROP_FACE, face) | Encode(CR_PROP_HAIR_STYLE, style) |
         Encode(CR_PROP_HAIR_COLOR, hairColour) |
         Encode(CR_PROP_SKIN_COLOR, skinColour) |
         Encode(CR_PROP_BODY_SCALE, bodyScale) |
         Encode(CR_PROP_PROFESSION, profession) | Encode(CR_PROP_RACE, race) |
         Encode(CR_PROP_SEX, sex);
}

// Turns a position in a picker's list into the stored value. The race, sex and profession are
// arguments because Init fills the words of all combinations, not just the current one.
uint32_t CrContext::IndexToValueFor(uint32_t property, int32_t index, uint32_t race, uint32_t sex,
                                    uint32_t profession) {
  const uint32_t i = uint32_t(index);
  switch (property) {
    case CR_PROP_FACE: {
      if (!profession || profession >= CR_PROFESSIONS) return i;
      uint32_t value = i;
      // Face values run on from race to race. If races 0 and 1 have 10 and 8 faces, index 3 of
      // race 2 is 3 + 10 + 8 = 21.
      if (race >= 1) value += ConstCharGetAppearanceCount(CR_PROP_FACE, 0, profession, sex);
      if (race == 2) value += ConstCharGetAppearanceCount(CR_PROP_FACE, 1, profession, sex);
      return value;
    }
    case CR_PROP_HAIR_COLOR:
      // For race 0 the position is the value; the other races look it up. A position of 16 or more
      // skips the lookup and comes back as given.
      return race == 0 || i >= kChoicesMax ? i : ConstCharGetHairColorValue(i, race, profession);
    case CR_PROP_HAIR_STYLE:
      return race == 0 || i >= kChoicesMax ? i : ConstCharGetHairStyleValue(i, race, profession, sex);
    case CR_PROP_SKIN_COLOR:
      return race == 0 || i >= kChoicesMax ? i : ConstCharGetSkinColorValue(i, race, profession);
    case CR_PROP_BODY_SCALE:
      return uint32_t(index) & 15;
    default:
      return i;
  }
}

uint32_t CrContext::IndexToValue(uint32_t property, int32_t index) const {
  return IndexToValueFor(property, index, m_race, m_sex, m_profession);
}

int32_t CrContext::ValueToIndex(uint32_t property, uint32_t value) const {
  // Moving the four bits to the top and back extends the sign: 13 becomes 0xD0000000 and then -3.
  if (property == CR_PROP_BODY_SCALE) return int32_t(value << 28) >> 28;
  const uint32_t count = ChoiceCount(property);
  // Searches by converting each position forward, so it always agrees with IndexToValue. The first
  // match wins, and -1 means the value isn't on offer for the current race, sex and profession.
  for (uint32_t i = 0; i < count; ++i)
    if (IndexToValue(property, int32_t(i)) == value) return int32_t(i);
  return -1;
}

uint32_t CrContext::ChoiceCount(uint32_t property) const {
  if (property == CR_PROP_BODY_SCALE) return kBodyScales;
  if (property != CR_PROP_FACE && property != CR_PROP_HAIR_COLOR && property != CR_PROP_HAIR_STYLE &&
      property != CR_PROP_SKIN_COLOR)
    return 0;
  // Without a profession there is nothing to choose from, and the count of 0 makes SetProperty
  // refuse every index but those of the body scale.
  if (!m_profession || m_profession >= CR_PROFESSIONS) return 0;
  const uint32_t n = ConstCharGetAppearanceCount(property, m_race, m_profession, m_sex);
  return n < kChoicesMax ? n : kChoicesMax;
}

void CrContext::Broadcast(uint32_t msg, uintptr_t value) {
  // The value itself travels in the pointer argument; receivers must read it as a number and not
  // follow it.
  FrameBroadcast(msg, reinterpret_cast<void*>(value), nullptr);
}

void CrContext::SetPvp(bool on) {
  m_flags = on ? (m_flags | CR_FLAG_PVP) : (m_flags & ~CR_FLAG_PVP);
  PrefSetFlag(kPrefPvp, on ? 1 : 0);
  // The wizard returns to its first state, and the flag is already set when the message goes out,
  // so receivers see the new mode.
  if (m_state != 0) {
    m_state = 0;
    Broadcast(CR_MSG_STATE_CHANGED);
  }
}

void CrContext::SetState(uint32_t state) {
  ASSERTMSG(state < CR_STATES, "state < CREATE_STATES");
  if (state >= CR_STATES || state == m_state) return;
  m_state = state;
  if (state == 1) SndSetMusicState(kMusicStateProfession, MusicCue(m_profession));
  Broadcast(CR_MSG_STATE_CHANGED);
}

void CrContext::SetSex(uint32_t sex) {
  ASSERTMSG(sex < CR_SEXES, "sex < CHAR_SEXES");
  if (sex >= CR_SEXES || sex == m_sex) return;
  // Each sex has its own stored word, so switching changes which one is current and switching back
  // finds the earlier choices. The text system is told before the broadcast, so receivers that
  // build text get the new sex.
  m_sex = sex;
  TextSetPlayerSex(sex == 1 ? 1 : 0);
  Broadcast(CR_MSG_SEX_CHANGED);
}

// Chapters 1 to 3 select races 0 to 2 and lead to a profession request, sent now or queued.
// Chapter 0 keeps the race and drops a queued profession.
void CrContext::SetChapter(uint32_t chapter) {
  // The appearance table has rows for chapters 1..3 only.
  ASSERTMSG(chapter != CR_CHAPTER_4 && chapter <= CR_RACES, "chapter != CHAPTER_4");
  if (chapter > CR_RACES) return;
  m_chapter = chapter;
  if (chapter) {
    m_race = chapter - 1;
    // m_race is set first, so this writes into the word of the new race.
    Word() = WithField(Word(), CR_PROP_RACE, m_race);
    // The profession is kept if it belongs to the new chapter; otherwise profession 1 is asked
    // for.
    const uint32_t choice = ConstCharGetProfessionChapter(m_profession) == chapter ? m_profession : 1;
    // Only one request may be under way, so the choice waits in m_pendingProfession until Tick can
    // send it.
    if (m_created || m_netRequestPending) {
      // Readiness is sampled before the change and compared after it, here and in the other
      // setters, so the message goes out only when IsReady really flips.
      const bool wasReady = IsReady();
      m_pendingProfession = choice;
      m_professionTime = TimeGetMs();
      if (wasReady != IsReady()) Broadcast(CR_MSG_READY_CHANGED);
    } else {
      RequestProfession(choice);
    }
  } else {
    const bool wasReady = IsReady();
    m_pendingProfession = CR_PROFESSION_NONE;
    if (wasReady != IsReady()) Broadcast(CR_MSG_READY_CHANGED);
  }
  Broadcast(CR_MSG_CHAPTER_CHANGED, chapter);
}

void CrContext::SetProfession(uint32_t profession) {
  ASSERTMSG(profession >= 1 && profession < CR_PROFESSIONS, "profession && profession < CHAR_PROFESSIONS");
  if (profession < 1 || profession >= CR_PROFESSIONS) return;
  // The unsigned difference stays right when the millisecond counter wraps around.
  if (m_created || m_netRequestPending || TimeGetMs() - m_professionTime < CR_PROFESSION_WAIT_MS) {
    const bool wasReady = IsReady();
    m_pendingProfession = profession;
    // Each new choice replaces the queued one and restarts the wait, so quick clicks end in a
    // single request for the last of them.
    m_professionTime = TimeGetMs();
    if (wasReady != IsReady()) Broadcast(CR_MSG_READY_CHANGED);
    return;
  }
  RequestProfession(profession);
}

// Asks the server for the profession; m_profession itself stays until OnProfessionChanged. Callers
// must first check that no request is pending, as BeginRequest asserts it.
void CrContext::RequestProfession(uint32_t profession) {
  m_pendingProfession = CR_PROFESSION_NONE;
  m_professionTime = TimeGetMs();
  BeginRequest();
  CharCliSendRequest94(IsPvp() ? 0 : m_chapter, profession);
  // Covers slots 0 to 6, the ones with an equipment slot, so the new profession's items come in
  // the chosen colours.
  for (uint32_t slot = 0; slot < kDyedSlots; ++slot) ItemCliSetSlotDye(kEquipSlot[slot], m_slotColours[slot].colour);
}

void CrContext::SetProperty(uint32_t property, int32_t index) {
  ASSERTMSG(property < CR_PROPS && property != CR_PROP_PROFESSION && property != CR_PROP_RACE &&
                property != CR_PROP_SEX,
            "property != CHAR_APPEARANCE_PROFESSION && property != CHAR_APPEARANCE_RACE && "
            "property != CHAR_APPEARANCE_SEX");
  if (property == CR_PROP_BODY_SCALE) {
    if (index < -8 || index > 7) return;
  } else if (index < 0 || uint32_t(index) >= ChoiceCount(property)) {
    LogMsgA(2, "Creation: choice %d of property %u out of range", index, property);
    return;
  }
  // An index that leads to the word already stored ends here, without a message, so a control that
  // echoes its value can't cause a loop.
  const uint32_t word = WithField(Word(), property, IndexToValue(property, index));
  if (word == Word()) return;
  Word() = word;
  Broadcast(CR_MSG_PROPERTY_CHANGED, property);
}

void CrContext::SetSlotColour(uint32_t slot, uint32_t colour) {
  ASSERTMSG(slot < CR_SLOTS, "slot < EQUIPMENT_SLOTS");
  if (slot >= CR_SLOTS || m_slotColours[slot].colour == colour) return;
  m_slotColours[slot] = {colour, true};
  SlotChange(slot);
}

// Sends or queues the slot's colour. In PvP creation a slot that shows no item has nothing to dye,
// so its queued colour is dropped instead.
void CrContext::SlotChange(uint32_t slot) {
  const uint32_t bit = 1u << slot;
  const bool wasReady = IsReady();
  if (GetSlotItem(slot) || !IsPvp()) {
    // Slots 7 and 8 have no equipment slot a colour message could name: their
    // colour is kept, nothing is sent.
    if (kEquipSlot[slot] != CR_NO_EQUIP_SLOT) {
      // While a request is open or the last change is recent, only the slot's bit is kept.
      // SendSlot reads the colour when it runs, so several quick changes send just the last
      // colour.
      if (m_created || m_netRequestPending || TimeGetMs() - m_slotTime < CR_SLOT_WAIT_MS) {
        m_pendingSlots |= bit;
        m_slotTime = TimeGetMs();
      } else {
        SendSlot(slot);
      }
    }
    m_changedSlots |= bit;
  } else {
    m_pendingSlots &= ~bit;
  }
  if (wasReady != IsReady()) Broadcast(CR_MSG_READY_CHANGED);
}

// Callers must make sure no request is pending. The requested bit stays set until an item answer
// for the slot clears it.
void CrContext::SendSlot(uint32_t slot) {
  m_requestedSlots |= 1u << slot;
  m_slotTime = TimeGetMs();
  BeginRequest();
  ItemCliSetSlotDye(kEquipSlot[slot], m_slotColours[slot].colour);
  m_slotColours[slot].changed = false;
}

void CrContext::SetFlags(uint32_t mask) {
  // A mask that adds nothing new sends no message; ClearFlags works the same way for bits already
  // clear.
  if ((m_flags | mask) == m_flags) return;
  m_flags |= mask;
  Broadcast(CR_MSG_FLAGS_CHANGED);
}

void CrContext::ClearFlags(uint32_t mask) {
  if ((m_flags & ~mask) == m_flags) return;
  m_flags &= ~mask;
  Broadcast(CR_MSG_FLAGS_CHANGED);
}

void CrContext::SetNameValid(bool valid) {
  const bool wasReady = IsReady();
  m_nameValid = valid;
  if (wasReady != IsReady()) Broadcast(CR_MSG_READY_CHANGED);
}

// From here on the setters only queue and Tick returns at once, so no further profession or dye
// request is sent until Init resets the context.
void CrContext::SetCreated() { m_created = true; }

// Opens the single request slot, which makes the context not ready. OnProfessionChanged,
// OnItemEquipped and OnItemUnequipped close it through EndRequest.
void CrContext::BeginRequest() {
  ASSERTMSG(!m_netRequestPending, "!m_netRequestPending");
  const bool wasReady = IsReady();
  m_netRequestPending = true;
  if (wasReady != IsReady()) Broadcast(CR_MSG_READY_CHANGED);
}

void CrContext::EndRequest() {
  const bool wasReady = IsReady();
  m_netRequestPending = false;
  if (wasReady != IsReady()) Broadcast(CR_MSG_READY_CHANGED);
}

void CrContext::OnProfessionChanged(uint32_t profession) {
  // The profession indexes the appearance table: a value from the server
  // outside 1..10 is refused.
  if (profession < 1 || profession >= CR_PROFESSIONS) {
    LOG_MSG_ONCE_A(2, "Creation: profession %u from the server ignored", profession);
    return;
  }
  // This switches the current word to that of the new profession, so it must come before the
  // broadcasts, whose receivers read it. The request is closed after them.
  m_profession = profession;
  Broadcast(CR_MSG_PROFESSION_CHANGED);
  Broadcast(CR_MSG_PROPERTY_CHANGED, CR_PROP_PROFESSION);
  EndRequest();
  if (m_state == 1) SndSetMusicState(kMusicStateProfession, MusicCue(profession));
}

void CrContext::OnItemEquipped(uint32_t item) {
  UiIconForgetItemQuiet(item);
  // CR_SLOTS stands for no slot found.
  uint32_t slot = CR_SLOTS;
  if (ItemCliValidate(item)) {
    const uint32_t equip = ItemCliGetEquipSlot(item);
    for (uint32_t s = 0; s < CR_SLOTS; ++s)
      if (kEquipSlot[s] != CR_NO_EQUIP_SLOT && kEquipSlot[s] == equip) slot = s;
    if (slot == CR_SLOTS) {
      // Items that match no equipment slot are told apart by their kind, which is how slots 7 and
      // 8 are filled.
      const uint32_t kind = ItemCliGetData(item)->type;
      if (kind == kKindSlot7) slot = 7;
      else if (kind == kKindSlot8) slot = 8;
    }
  } else {
    LOG_MSG_ONCE_A(2, "Creation: equipped item %u is not known", item);
  }
  if (slot < CR_SLOTS) {
    m_slotItems[slot] = item;
    m_requestedSlots &= ~(1u << slot);
    Broadcast(CR_MSG_SLOT_CHANGED, slot);
  }
  // Runs even when the item is unknown or fits no slot; otherwise the pending flag would hold back
  // all later requests.
  EndRequest();
}

void CrContext::OnItemUnequipped(uint32_t item) {
  UiIconForgetItemQuiet(item);
  // Item 0 marks an empty slot, so the loop doesn't run for it; it would match every empty slot
  // and report a change for each.
  for (uint32_t slot = 0; slot < CR_SLOTS && item; ++slot) {
    if (m_slotItems[slot] != item) continue;
    m_slotItems[slot] = 0;
    m_requestedSlots &= ~(1u << slot);
    Broadcast(CR_MSG_SLOT_CHANGED, slot);
  }
  EndRequest();
}

// Sends at most one queued request per call, the profession before the slots, and only after its
// wait has passed.
void CrContext::Tick() {
  if (m_created || m_netRequestPending) return;
  const uint32_t now = TimeGetMs();
  if (m_pendingProfession != CR_PROFESSION_NONE && now - m_professionTime >= CR_PROFESSION_WAIT_MS) {
    RequestProfession(m_pendingProfession);
  } else if (m_pendingSlots && now - m_slotTime >= CR_SLOT_WAIT_MS) {
    // Takes the lowest queued slot: with bits 3 and 5 set, 3 goes now and 5 after the answer and
    // another wait, as SendSlot restarts the timer.
    uint32_t slot = 0;
    while (!(m_pendingSlots & (1u << slot))) ++slot;
    m_pendingSlots &= ~(1u << slot);
    SendSlot(slot);
  }
}

uint32_t CrContext::GetWord() const { return m_appearance[m_race][m_sex][m_profession]; }

uint32_t CrContext::GetWordOfSex(uint32_t sex) const {
  return sex < CR_SEXES ? m_appearance[m_race][sex][m_profession] : 0;
}

uint32_t CrContext::GetProperty(uint32_t property) const {
  // Gives the raw field, so a body scale of -3 reads as 13; ValueToIndex or CrBodyScaleOfWord
  // restores the sign.
  return WordField(GetWord(), property);
}

uint32_t CrContext::GetSlotColour(uint32_t slot) const { return slot < CR_SLOTS ? m_slotColours[slot].colour : 0; }

bool CrContext::IsSlotBusy(uint32_t slot) const {
  // Busy covers both a colour still queued and one sent but not yet answered.
  return slot < CR_SLOTS && ((m_pendingSlots | m_requestedSlots) & (1u << slot)) != 0;
}

// Asks the item client for what the character shows now, while GetEquippedItem returns what the
// equip and unequip handlers recorded. Slots 7 and 8, and items not shown, give 0.
uint32_t CrContext::GetSlotItem(uint32_t slot) const {
  if (slot >= CR_SLOTS || kEquipSlot[slot] == CR_NO_EQUIP_SLOT) return 0;
  const uint32_t agent = ItemCliGetInventoryAgent();
  if (!agent) return 0;
  uint32_t shown = 0;
  const uint32_t item = ItemCliGetEquippedItem(agent, kEquipSlot[slot], &shown);
  return shown ? item : 0;
}

uint32_t CrContext::GetEquippedItem(uint32_t slot) const { return slot < CR_SLOTS ? m_slotItems[slot] : 0; }

bool CrContext::IsProfessionAllowed(uint32_t profession) const {
  if (profession >= CR_PROFESSIONS) return false;
  const uint32_t chapter = ConstCharGetProfessionChapter(profession);
  // A profession with chapter 0 is open to every chapter.
  return chapter == 0 || chapter == m_chapter;
}

// Ready means a valid name and nothing open or queued. Code that changes one of these fields must
// compare before and after and broadcast, or listeners keep a stale state.
bool CrContext::IsReady() const {
  return m_nameValid && !m_netRequestPending && !m_pendingSlots && m_pendingProfession == CR_PROFESSION_NONE;
}
