// The keyboard part: focus, modal stack, key registrations, pressed keys, the
// remap table and the key, character and input-method handlers.
#include <cstring>
#include <new>

#include "base/os/osinput.h"
#include "base/rtl/log.h"
#include "engine/frame/frameint.h"

// A key entry (the registrations of one key, in the order made) or a
// pressed-key record (the deliveries of one press); the two tables hold
// records of one type and FrKeyRecordDestroy serves both.
struct FrKeyRecord : THashKeyVal<uint32_t> {
  THashLink<FrKeyRecord> hashLink;
  LIST_DECLARE(FrKeyRegistration, keyLink) registrations;
  LIST_DECLARE(FrKeyDelivery, recordLink) deliveries;
  CHashBase* table = nullptr;
};

namespace {

using FrKeyTable = HASHTABLE_DECLARE(FrKeyRecord, THashKeyVal<uint32_t>, hashLink);

// A table whose static tear-down destroys the records still in it.
struct OwningKeyTable : FrKeyTable {
  ~OwningKeyTable() {
    while (FrKeyRecord* record = Head()) FrKeyRecordDestroy(record, 1);
  }
};

template <class T>
T* New() {
  return new (MemAlloc(sizeof(T), 0, __FILE__, __LINE__)) T;
}
template <class T>
void Delete(T* node) {
  node->~T();
  MemFree(node);
}

struct RemapTable {
  uint32_t v[FRAME_KEY_REMAP_COUNT];
};
constexpr RemapTable IdentityRemap() {
  RemapTable table{};
  for (uint32_t i = 0; i < FRAME_KEY_REMAP_COUNT; ++i) table.v[i] = i;
  return table;
}

// The process-wide state. The frame system runs on the interactive thread only.
IFrame* s_focus = nullptr;
TArray<IFrame*> s_modalStack;
TArray<IFrame*> s_modalSavedFocus;  // parallel to s_modalStack: the focus when pushed
constinit RemapTable s_remapTable = IdentityRemap();
OwningKeyTable s_keyTable;      // key code -> registrations
OwningKeyTable s_pressedTable;  // key code -> deliveries of the press
LIST_DECLARE(FrKeyRegistration, keyLink) s_anyKeyList;
uint32_t s_imeKind = 0;

uint32_t Word(const void* data, unsigned index) {
  uint32_t value;
  std::memcpy(&value, static_cast<const uint8_t*>(data) + 4 * index, 4);
  return value;
}

FrameId IdOf(const IFrame* frame) { return frame ? frame->msg.m_id : 0; }




// Keyboard eligibility: visible, enabled up to its popup or overlay, and the
// focus or inside the top modal frame (when there is one).
bool IsEligible(const IFrame* frame) {
  if (!frame || !FrIsVisible(frame) || !FrIsEnabledInTree(frame)) return false;
  if (frame == s_focus || s_modalStack.Empty()) return true;
  return FrIsDescendantOrSelf(s_modalStack[s_modalStack.Count() - 1], frame);
}

// True when candidate n (flags nf) beats the current best c (flags cf) for key k.
bool TakesCandidate(uint32_t k, const IFrame* c, uint32_t cf, const IFrame* n, uint32_t nf) {
  if (!IsEligible(n)) return false;
  if (!c || !IsEligible(c)) return true;
  uint32_t differ = cf ^ nf;
  if (k >= FRAME_KEY_F1 && k <= FRAME_KEY_F12 && (differ & FRAME_KEY_FLAG_REGISTERED))
    return (nf & FRAME_KEY_FLAG_REGISTERED) != 0;
  if (differ & FRAME_KEY_FLAG_PRIORITY) return (nf & FRAME_KEY_FLAG_PRIORITY) != 0;
  if (c == s_focus) return false;
  if (n == s_focus) return true;
  if (differ & FRAME_KEY_FLAG_ANY_MODIFIERS) return (cf & FRAME_KEY_FLAG_ANY_MODIFIERS) != 0;
  // The frame drawn later (on top) wins.
  return FrCacheGetDepth(const_cast<IFrame*>(c)) < FrCacheGetDepth(const_cast<IFrame*>(n));
}

bool ModifiersMatch(const FrKeyRegistration* reg, uint32_t key, uint32_t modifiers) {
  if (reg->flags & FRAME_KEY_FLAG_ANY_MODIFIERS) return true;
  uint32_t required = 0;
  if ((reg->flags & FRAME_KEY_FLAG_ALT) || key == FRAME_KEY_ALT) required |= FRAME_MODIFIER_ALT;
  if ((reg->flags & FRAME_KEY_FLAG_CTRL) || key == FRAME_KEY_CTRL) required |= FRAME_MODIFIER_CTRL;
  if ((reg->flags & FRAME_KEY_FLAG_SHIFT) || key == FRAME_KEY_SHIFT)
    required |= FRAME_MODIFIER_SHIFT;
  return modifiers == required;
}

// The best registration of key for the modifiers, compared with k.
FrKeyRegistration* BestRegistration(uint32_t key, uint32_t modifiers, uint32_t k) {
  FrKeyRecord* entry = s_keyTable.Find(THashKeyVal<uint32_t>(key));
  if (!entry) return nullptr;
  FrKeyRegistration* best = nullptr;
  for (FrKeyRegistration* reg = entry->registrations.Head(); reg;
       reg = entry->registrations.Next(reg)) {
    if (!ModifiersMatch(reg, key, modifiers)) continue;
    if (TakesCandidate(k, best ? best->frame : nullptr, best ? best->flags : 0, reg->frame,
                       reg->flags))
      best = reg;
  }
  return best;
}

FrKeyRecord* NewRecord(OwningKeyTable* table, uint32_t key) {
  FrKeyRecord* record = New<FrKeyRecord>();
  record->m_value = key;
  record->table = table;
  table->Add(record);
  return record;
}

void RemoveRegistration(FrKeyRegistration* reg) {
  reg->keyLink.Unlink();
  reg->frameLink.Unlink();
  Delete(reg);
}

void SendFocus(IFrame* frame, uintptr_t gained) {
  frame->msg.Send(FRAME_MSG_FOCUS, reinterpret_cast<void*>(gained), nullptr);
}

// The focus change; newFocus none clears the focus.
void ChangeFocus(IFrame* newFocus) {
  if (newFocus == s_focus) return;
  if (newFocus && !FrIsVisible(newFocus)) return;
  IFrame* old = s_focus;
  FrameId newId = IdOf(newFocus);
  s_focus = nullptr;
  if (old) {
    FrameId oldId = IdOf(old);
    FrameStateChange(old, 0, FRAME_STATE_FOCUS, 0);
    if (CMsg::Validate(oldId)) SendFocus(old, 0);
    // A focus the old frame's handler set stands. (With no new frame too:
    // clearing it here would leave that frame marked as the focus.)
    if (s_focus) return;
    if (newFocus && !CMsg::Validate(newId)) return;
  }
  s_focus = newFocus;
  if (newFocus) {
    FrameStateChange(newFocus, FRAME_STATE_FOCUS, 0, 0);
    if (CMsg::Validate(newId)) SendFocus(newFocus, 1);
  }
}

// Message 32 {key, 0, 0} for each held key of the frame; stops when the frame
// goes. The pressed-key records stay.
void ReleaseKeys(IFrame* frame) {
  FrameId id = frame->msg.m_id;
  while (FrKeyDelivery* node = frame->key.m_dispatchList.Head()) {
    ASSERTMSG(node->frame == frame, "node->frame == frame");
    node->recordLink.Unlink();
    node->frameLink.Unlink();
    FrameMsgKey msg{node->key, 0, 0};
    Delete(node);
    frame->msg.Send(FRAME_MSG_KEY_UP, &msg, nullptr);
    if (!CMsg::Validate(id)) return;
  }
}

void UnregisterAll(IFrame* frame) {
  while (FrKeyRegistration* reg = frame->key.m_registerList.Head()) RemoveRegistration(reg);
}

void SendToEligibleFocus(uint32_t msgId, void* param) {
  if (s_focus && IsEligible(s_focus)) s_focus->msg.Send(msgId, param, nullptr);
}

}  // namespace

// ---------------------------------------------------------------------------
// Records

void FrKeyRecordDestroy(FrKeyRecord* record, uint32_t flags) {
  record->table->HashLinkOf(record)->Unlink();
  record->registrations.UnlinkAll();
  record->deliveries.UnlinkAll();
  if (flags & 1) Delete(record);
}

// ---------------------------------------------------------------------------
// Public operations

void FrameSetFocus(FrameId frameId) { ChangeFocus(frameId ? FrameLookup(frameId) : nullptr); }

FrameId FrameGetFocus() { return IdOf(s_focus); }

bool FrameGetKeyToggle(uint32_t key) {
  ASSERTMSG(key < OS_KEYS, "key < OS_KEYS");
  return OsInputKeyIsToggled(key);
}

void FrameRegisterKey(FrameId frameId, uint32_t key, uint32_t flags) {
  IFrame* frame = FrameLookup(frameId);
  FrKeyRecord* entry = s_keyTable.Find(THashKeyVal<uint32_t>(key));
  if (!entry) entry = NewRecord(&s_keyTable, key);
  uint32_t stored = flags | FRAME_KEY_FLAG_REGISTERED;
  for (FrKeyRegistration* reg = entry->registrations.Head(); reg;) {
    FrKeyRegistration* next = entry->registrations.Next(reg);
    if (reg->frame == frame) {
      if (reg->flags == stored || (reg->flags & FRAME_KEY_FLAG_ANY_MODIFIERS)) return;
      if (flags & FRAME_KEY_FLAG_ANY_MODIFIERS) RemoveRegistration(reg);
    }
    reg = next;
  }
  FrKeyRegistration* reg = New<FrKeyRegistration>();
  reg->key = key;
  reg->anyKey = false;
  reg->flags = stored;
  reg->frame = frame;
  frame->key.m_registerList.InsertTail(reg);
  entry->registrations.InsertTail(reg);
}

void FrameUnregisterKey(FrameId frameId, uint32_t key, uint32_t flags) {
  IFrame* frame = FrameLookup(frameId);
  for (FrKeyRegistration* reg = frame->key.m_registerList.Head(); reg;) {
    FrKeyRegistration* next = frame->key.m_registerList.Next(reg);
    // The any-key registration is not a registration of a key.
    if (!reg->anyKey && reg->key == key && (reg->flags & ~FRAME_KEY_FLAG_REGISTERED) == flags)
      RemoveRegistration(reg);
    reg = next;
  }
}

void FrameUnregisterKeys(FrameId frameId) { UnregisterAll(FrameLookup(frameId)); }

void FrameRegisterAnyKey(FrameId frameId, uint32_t flags) {
  FrameUnregisterAnyKey(frameId);
  IFrame* frame = FrameLookup(frameId);
  FrKeyRegistration* reg = New<FrKeyRegistration>();
  reg->key = FRAME_KEY_ANY;
  reg->anyKey = true;
  reg->flags = flags;
  reg->frame = frame;
  frame->key.m_registerList.InsertTail(reg);
  s_anyKeyList.InsertTail(reg);
}

void FrameCaptureNextKey(FrameId frameId, uint32_t flags) { FrameRegisterAnyKey(frameId, flags); }

void FrameReleaseNextKey(FrameId frameId) { FrameUnregisterAnyKey(frameId); }

void FrameUnregisterAnyKey(FrameId frameId) {
  IFrame* frame = FrameLookup(frameId);
  for (FrKeyRegistration* reg = s_anyKeyList.Head(); reg; reg = s_anyKeyList.Next(reg)) {
    if (reg->frame == frame) {
      RemoveRegistration(reg);
      return;
    }
  }
}

// ---------------------------------------------------------------------------
// Key capture

namespace {

// The capture list, front first: a frame captures every key, with whatever
// modifiers, ahead of the focus and of every key registration. Capturing
// registers nothing, so a release leaves the frame's registrations (and
// everyone else's) as they were.
struct KeyCapture {
  IFrame* frame;
  uint32_t flags;  // as given; FRAME_KEY_FLAG_REPEAT lets auto-repeats through
};
TArray<KeyCapture> s_captureList;

int FindCapture(const IFrame* frame) {
  for (unsigned i = 0; i < s_captureList.Count(); ++i)
    if (s_captureList[i].frame == frame) return int(i);
  return -1;
}

// Takes the frame out of the capture list (a destroyed frame too).
void ForgetCapture(IFrame* frame) {
  int index = FindCapture(frame);
  if (index >= 0) s_captureList.RemoveAt(unsigned(index));
}

// The capture that takes a key-down: the first in the list whose frame can
// receive keys now; null when none can.
const KeyCapture* ChooseCapture() {
  for (const KeyCapture& capture : s_captureList)
    if (IsEligible(capture.frame)) return &capture;
  return nullptr;
}

}  // namespace

void FrameCaptureKeys(FrameId frameId, uint32_t flags) {
  ASSERTMSG(frameId, "frameId");
  IFrame* frame = FrameLookup(frameId);
  ForgetCapture(frame);
  s_captureList.InsertAt(0, KeyCapture{frame, flags});
}

void FrameReleaseKeys(FrameId frameId) {
  ASSERTMSG(frameId, "frameId");
  // A stale id names no frame of the list (destroyed frames left it).
  if (!FrameIsValid(frameId)) return;
  ForgetCapture(FrameLookup(frameId));
}

bool FrameHasKeyCapture(FrameId frameId) {
  return FrameIsValid(frameId) && FindCapture(FrameLookup(frameId)) >= 0;
}

void FrameSetKeyRemapTable(unsigned count, const uint32_t* table) {
  ASSERTMSG(count == FRAME_KEY_REMAP_COUNT, "count == arrsize(s_remapTable)");
  std::memcpy(s_remapTable.v, table, sizeof(s_remapTable.v));
  CMsg::Broadcast(FRAME_MSG_KEY_REMAP, nullptr, nullptr);
}

void FrameGetKeyRemapTable(unsigned count, uint32_t* table) {
  ASSERTMSG(count == FRAME_KEY_REMAP_COUNT, "count == arrsize(s_remapTable)");
  std::memcpy(table, s_remapTable.v, sizeof(s_remapTable.v));
}

bool FrameEnumKeys(uint32_t key, uint32_t* enumIndex, uint32_t* osKey) {
  ASSERTMSG(enumIndex, "enumIndex");
  ASSERTMSG(osKey, "osKey");
  for (uint32_t i = *enumIndex; i < FRAME_KEY_REMAP_COUNT; ++i) {
    if (s_remapTable.v[i] == key) {
      *osKey = i;
      *enumIndex = i + 1;
      return true;
    }
  }
  *enumIndex = FRAME_KEY_REMAP_COUNT;
  return false;
}

// ---------------------------------------------------------------------------
// Key steps

namespace {

// Steps 4 and 5 of a key-down: the best registration of the key, then of the
// key it is remapped to, each replacing the target (the focus at first) when
// the comparison takes it.
void ChooseRegistration(uint32_t key, uint32_t modifiers, IFrame** target, uint32_t* flags,
                        uint32_t* delivered) {
  if (FrKeyRegistration* best = BestRegistration(key, modifiers, key)) {
    if (TakesCandidate(key, *target, *flags, best->frame, best->flags)) {
      *target = best->frame;
      *flags = best->flags;
    }
  }
  if (key < FRAME_KEY_REMAP_COUNT && s_remapTable.v[key] != key) {
    uint32_t remapped = s_remapTable.v[key];
    if (FrKeyRegistration* best = BestRegistration(remapped, modifiers, key)) {
      if (TakesCandidate(key, *target, *flags, best->frame, best->flags)) {
        *target = best->frame;
        *flags = best->flags;
        *delivered = remapped;
      }
    }
  }
}

}  // namespace

void FrKeyDown(uint32_t key, uint32_t repeat, uint32_t modifiers) {
  if (key == FRAME_KEY_ESCAPE && FrMouseEscape()) return;
  FrKeyRecord* pressed = nullptr;
  if (!repeat) {
    if (s_pressedTable.Find(THashKeyVal<uint32_t>(key))) return;
    pressed = NewRecord(&s_pressedTable, key);
  }
  IFrame* target = s_focus;
  uint32_t delivered = key;
  uint32_t flags = 0;
  // A capture is consulted before the registrations and takes the key as it
  // was pressed.
  if (const KeyCapture* capture = ChooseCapture()) {
    target = capture->frame;
    flags = capture->flags;
  } else {
    ChooseRegistration(key, modifiers, &target, &flags, &delivered);
  }
  if (!target) return;
  if (repeat && !(flags & FRAME_KEY_FLAG_REPEAT) && target != s_focus) return;
  if (pressed) {
    FrKeyDelivery* node = New<FrKeyDelivery>();
    node->key = delivered;
    node->flags = flags;
    node->frame = target;
    pressed->deliveries.InsertTail(node);
    target->key.m_dispatchList.InsertTail(node);
  }
  FrameMsgKey msg{delivered, repeat, modifiers};
  target->msg.Send(FRAME_MSG_KEY_DOWN, &msg, nullptr);
}

void FrKeyUp(uint32_t key, uint32_t second, uint32_t modifiers) {
  FrKeyRecord* pressed = s_pressedTable.Find(THashKeyVal<uint32_t>(key));
  if (!pressed) return;
  // Take the first delivery each time: a handler may destroy frames, which
  // takes their deliveries out of this list.
  while (FrKeyDelivery* node = pressed->deliveries.Head()) {
    node->recordLink.Unlink();
    node->frameLink.Unlink();
    IFrame* frame = node->frame;
    FrameMsgKey msg{node->key, second, modifiers};
    Delete(node);
    frame->msg.Send(FRAME_MSG_KEY_UP, &msg, nullptr);
  }
  FrKeyRecordDestroy(pressed, 1);
}

// ---------------------------------------------------------------------------
// Event handlers

void FrKeyOnKeyDownEvent(const EventInfo*, const void* data) {
  FrKeyDown(Word(data, 0), Word(data, 1), Word(data, 2));
}

void FrKeyOnKeyUpEvent(const EventInfo*, const void* data) {
  FrKeyUp(Word(data, 0), Word(data, 1), Word(data, 2));
}

void FrKeyOnCharEvent(const EventInfo*, const void* data) {
  FrameMsgChar msg{Word(data, 0), Word(data, 1), Word(data, 2)};
  FrKeyRegistration* best = nullptr;
  for (FrKeyRegistration* reg = s_anyKeyList.Head(); reg; reg = s_anyKeyList.Next(reg)) {
    if (TakesCandidate(FRAME_KEY_ANY, best ? best->frame : nullptr, best ? best->flags : 0,
                       reg->frame, reg->flags))
      best = reg;
  }
  if (best) {
    if (!msg.repeat || (best->flags & FRAME_KEY_FLAG_REPEAT))
      best->frame->msg.Send(FRAME_MSG_CHAR, &msg, nullptr);
    return;
  }
  // The focus gets characters only while it holds a key whose key-down it got.
  if (s_focus && IsEligible(s_focus) && !s_focus->key.m_dispatchList.Empty())
    s_focus->msg.Send(FRAME_MSG_CHAR, &msg, nullptr);
}

void FrKeyOnImeCharEvent(const EventInfo*, const void* data) {
  FrameMsgChar msg{Word(data, 0), Word(data, 1), Word(data, 2)};
  SendToEligibleFocus(FRAME_MSG_CHAR, &msg);
}

namespace {
void SendCandidates(uint32_t msgId, const void* data) {
  FrameMsgImeCandidates msg{};
  for (unsigned i = 0; i < 8; ++i) msg.words[i] = Word(data, i);
  msg.data = static_cast<const uint8_t*>(data) + 32;
  SendToEligibleFocus(msgId, &msg);
}
}  // namespace

void FrKeyOnImeCandidatesEvent(const EventInfo*, const void* data) {
  SendCandidates(FRAME_MSG_IME_CANDIDATES, data);
}

void FrKeyOnImeClosedEvent(const EventInfo*, const void*) {
  SendToEligibleFocus(FRAME_MSG_IME_CANDIDATES_CLOSED, nullptr);
}

void FrKeyOnImeCandidatesUpdateEvent(const EventInfo*, const void* data) {
  SendCandidates(FRAME_MSG_IME_CANDIDATES_OPENED, data);
}

void FrKeyOnImeReadingEvent(const EventInfo*, const void* data) {
  if (!Word(data, 1)) {
    SendToEligibleFocus(FRAME_MSG_IME_READING_CLOSED, nullptr);
    return;
  }
  FrameMsgImeReading msg{};
  for (unsigned i = 0; i < 4; ++i) msg.words[i] = Word(data, i);
  msg.data = static_cast<const uint8_t*>(data) + 16;
  SendToEligibleFocus(FRAME_MSG_IME_READING, &msg);
}

void FrKeyOnImeReadingClosedEvent(const EventInfo*, const void*) {
  SendToEligibleFocus(FRAME_MSG_IME_READING_CLOSED, nullptr);
}

void FrKeyOnImeNoticeEvent(const EventInfo*, const void* data) {
  FrameMsgImeNotice msg{{Word(data, 0), Word(data, 1), Word(data, 2)}};
  SendToEligibleFocus(FRAME_MSG_IME_NOTICE, &msg);
}

void FrKeyOnImeCompositionEvent(const EventInfo*, const void* data) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  FrameMsgImeComposition msg{};
  for (unsigned i = 0; i < 5; ++i) msg.words[i] = Word(data, i);
  uint32_t clauseCount = Word(data, 5);
  uint32_t textBytes = Word(data, 6);
  msg.text = reinterpret_cast<const wchar*>(bytes + 36);
  msg.length = textBytes / 2;
  msg.clauses = clauseCount ? bytes + 36 + textBytes : nullptr;
  msg.clauseCount = clauseCount;
  SendToEligibleFocus(FRAME_MSG_IME_COMPOSITION, &msg);
}

uint32_t FrKeyImeModeStep(const void* data) {
  uint32_t previous = s_imeKind;
  s_imeKind = Word(data, 2);
  FrameMsgImeMode msg{Word(data, 1), s_imeKind};
  SendToEligibleFocus(FRAME_MSG_IME_MODE, &msg);
  return previous;
}

uint32_t FrKeyGetImeKind() { return s_imeKind; }

// ---------------------------------------------------------------------------
// Hooks

void FrKeyOnCreate(IFrame* frame) {
  if (!(frame->styles & FRAME_STYLE_MODAL)) return;
  s_modalStack.Add(frame);
  s_modalSavedFocus.Add(s_focus);
  ChangeFocus(nullptr);
}

void FrKeyOnState(IFrame* frame, uint32_t state, uint32_t changed) {
  FrameId id = frame->msg.m_id;
  bool wasInvisible = ((state ^ changed) & FRAME_STATE_INVISIBLE) != 0;
  bool isInvisible = (state & FRAME_STATE_INVISIBLE) != 0;
  if (wasInvisible != isInvisible && s_focus && !FrIsVisible(s_focus)) ChangeFocus(nullptr);
  // The focus messages may have destroyed the frame.
  if ((state & changed & FRAME_STATE_DISABLED) && CMsg::Validate(id)) ReleaseKeys(frame);
}

bool FrKeyFreeRegistrations(IFrame* frame) {
  FrameId id = frame->msg.m_id;
  if (frame->styles & FRAME_STYLE_MODAL) {
    ASSERTMSG(s_modalStack.Count(), "s_modalStack.Count()");
    unsigned index = unsigned(-1);
    for (unsigned i = s_modalStack.Count(); i-- > 0;) {
      if (s_modalStack[i] == frame) {
        index = i;
        break;
      }
    }
    ASSERTMSG(index != unsigned(-1), "index != (unsigned)-1");
    IFrame* saved = s_modalSavedFocus[index];
    // The level goes before the focus moves: the focus messages may create or
    // destroy other modal frames.
    s_modalStack.RemoveAt(index);
    s_modalSavedFocus.RemoveAt(index);
    ChangeFocus(saved);
    if (!CMsg::Validate(id)) return false;
  }
  // A saved focus that is no longer visible is refused by the change above;
  // the frame still goes out of the focus.
  if (frame == s_focus) ChangeFocus(nullptr);
  if (!CMsg::Validate(id)) return false;
  for (IFrame*& saved : s_modalSavedFocus)
    if (saved == frame) saved = nullptr;
  ForgetCapture(frame);
  UnregisterAll(frame);
  ReleaseKeys(frame);
  return CMsg::Validate(id);
}

void FrKeyDestroy(IFrame* frame) {
  ASSERTMSG(frame != s_focus, "Frame::FromKey(this)!= s_focus");
  ASSERTMSG(!frame->key.m_dispatchList.Head(), "!m_dispatchList.Head()");
  ASSERTMSG(!frame->key.m_registerList.Head(), "!m_registerList.Head()");
}

unsigned FrKeyPressedCount() { return s_pressedTable.Count(); }
unsigned FrKeyModalCount() { return s_modalStack.Count(); }
