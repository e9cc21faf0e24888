// The character-creation frame.
#include "krz/ui/game/charcreate/charcreate.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/rtl/assert.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/controls/ctldef.h"
#include "engine/controls/ctlimage.h"
#include "engine/controls/ctltext.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frform.h"
#include "engine/frame/frkey.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grtex2d.h"
#include "base/rtl/handle.h"
#include "engine/text/text.h"
#include "krz/char/charcli.h"
#include "krz/char/charclinotice.h"
#include "krz/composite/composite.h"
#include "krz/item/itemnotice.h"
#include "krz/mission/missioncli.h"
#include "krz/mission/missionclinotice.h"
#include "krz/net/cli/gcapi.h"
#include "krz/net/cli/gcresults.h"
#include "krz/pref/prapi.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/controls/uictltextshy.h"
#include "krz/ui/dialog/dlgnetcancel.h"
#include "krz/ui/game/charcreate/crcontext.h"
#include "krz/ui/uiapi.h"
#include "krz/ui/uiart.h"
#include "krz/ui/uierror.h"
#include "krz/ui/uiicon.h"
#include "krz/ui/uipregame.h"
#include "krz/ui/uiwizard.h"

namespace {

// Flags of the frame object.
constexpr uint32_t kFlagCancelled = 0x1;
// Set from the accepted character until the play-character answer comes in; the 0x10000168 query
// reads it.
constexpr uint32_t kFlagNameCheck = 0x2;

// Children besides the panes.
constexpr int32_t kChildNetCancel = 16;
// These three codes lie beyond kPanes, so the loops over the panes neither hide nor disable the
// dialogs.
constexpr int32_t kChildCreateError = 17;
constexpr int32_t kChildNameError = 18;

// Pane codes.
enum : int32_t {
  kPaneAppearance = 0,
  kPaneBodyScale = 1,
  kPaneCameraHelp = 2,
  kPaneChapter = 3,
  kPaneDoll = 4,
  kPaneItemColor = 5,
  kPaneName = 6,
  kPaneProfession = 7,
  kPaneSex = 8,
  kPaneState = 9,
  kPaneStateCancel = 10,
  kPaneStateCreate = 11,
  kPaneStateNext = 12,
  kPaneStatePrev = 13,
  kPaneStateTitle = 14,
  kPanes = 15,
};

// One bit for each of the six states: 1u << 0 to 1u << 5 together give 0x3F.
constexpr uint32_t kAllStates = 0x3F;
// One row per pane. A pane is shown in state s when bit s of states is set. Layer 0 leaves the
// frame's layer as created, and defaultControl marks a pane that also gets CtlDefDlgProc and the
// focus.
struct Pane {
  const wchar* name;
  FrameProc proc;
  uint32_t states;  // bit per state
  int32_t layer;
  bool defaultControl;
};
// Indexed by pane code, so the rows must keep the order of the enum above. StateCancel (state 0
// only) and StatePrev (0x3E, states 1 to 5) share a procedure and are never shown together.
// StateNext has 0x1F, states 0 to 4, and gives way to StateCreate in state 5.
const Pane kPaneTable[kPanes] = {
    {u"Appearance", CrAppearanceFrameProc, 1u << 3, 0, false},
    {u"BodyScale", CrBodyScaleFrameProc, 1u << 4, 0, false},
    {u"CameraHelp", CharCreatePaneCameraHelp, 1u << 5, 0, false},
    {u"Chapter", CrChapterFrameProc, 1u << 0, 0, false},
    {u"Doll", CrDollFrameProc, (1u << 3) | (1u << 4) | (1u << 5), 0, false},
    {u"ItemColor", CrItemColorFrameProc, 1u << 4, 0, false},
    {u"Name", CrNameFrameProc, 1u << 5, 0, true},
    {u"Profession", CrProfessionFrameProc, 1u << 1, 0, false},
    {u"Sex", CrSexFrameProc, 1u << 2, 0, true},
    {u"State", CrStateFrameProc, kAllStates, 0, false},
    {u"StateCancel", StoreBtnPrevProc, 1u << 0, 2, false},
    {u"StateCreate", CharCreateBtnCreateProc, 1u << 5, 2, false},
    {u"StateNext", StoreBtnNextProc, kAllStates & ~(1u << 5), 2, false},
    {u"StatePrev", StoreBtnPrevProc, kAllStates & ~1u, 2, false},
    {u"StateTitle", CharCreateTitleProc, kAllStates, 1, false},
};

// The form that lays out the frame in a state, and the text id of the title shown there.
struct StateInfo {
  const wchar* form;
  uint32_t title;
};
// Indexed by state, in the order chapter, profession, sex, appearance, body, name, which must
// agree with the state bits in kPaneTable.
const StateInfo kStates[CHAR_CREATE_STATES] = {
    {u"CharCreate-StateChapterSelection", 362}, {u"CharCreate-StateProfession", 364},
    {u"CharCreate-StateSex", 366},              {u"CharCreate-StateAppearance", 360},
    {u"CharCreate-StateBody", 361},             {u"CharCreate-StateName", 365},
};

// Texts, art and sounds.
constexpr uint32_t kTextCameraHelp = 438;
constexpr uint32_t kTextCreate = 447;
constexpr uint32_t kTextTitle = 348;
constexpr uint32_t kArtCameraHelp = 175120;
constexpr uint32_t kSoundClick = 175328;

// Preferences.
constexpr unsigned kPrefSlotOrder = 1;
constexpr unsigned kPrefCharacterName = 2;
// Counts the terminator, so an order holds at most 255 entries.
constexpr unsigned kSlotOrderUnits = 256;

// The frame object.
struct CreateFrame {
  // The panes get a pointer to this context as their create parameter, so it must stay at one
  // address while they live.
  CrContext context;
  FrameId frame = 0;
  FrameId pregame = 0;
  uint32_t flags = 0;
  // Filled in steps: ReadName sets the name, and OnAccepted sets the rest from the server's
  // answer. CHAR_CREATE_NOTIFY_CREATED passes a pointer to it, which is good only until OnDestroy
  // deletes the object.
  CharCreateRecord record{};
};

// Null once OnDestroy has cleared the frame's word; CharCreateFrameProc then leaves messages to
// FrameDefProc.
CreateFrame* Object(const FrameMsgHeader* hdr) { return reinterpret_cast<CreateFrame*>(*hdr->param); }

// A coded caption kept for the life of the process: the class record keeps
// the pointer.
struct Caption {
  // Room for 16 units with the terminator; a first unit of zero means not yet encoded.
  wchar words[16] = {};
};
// Encodes on the first call only, so every later class info request gets the same pointer and the
// same words.
const wchar* Encode(Caption* caption, uint32_t textId) {
  if (!caption->words[0]) StrCopy(caption->words, TextEncode(textId), 16);
  return caption->words;
}

// Brings the children in line with the context's state. Panes are made when a state first needs
// them and afterwards only hidden, so what they hold survives going back and forth.
void ShowStatePanes(CreateFrame* object) {
  const FrameId frame = object->frame;
  const uint32_t state = object->context.GetState();
  // Guards the shift by state and the lookup in kStates below.
  if (state >= CHAR_CREATE_STATES) return;
  for (int32_t code = 0; code < kPanes; ++code) {
    const Pane& row = kPaneTable[code];
    FrameId child = FrameGetChild(frame, code);
    if (!(row.states & (1u << state))) {
      if (child) FrameShow(child, 0);
      continue;
    }
    if (child) {
      FrameShow(child, 1);
    } else {
      // A pane that could not be made is skipped here and tried again the next time a state shows
      // it.
      child = FrameCreate(frame, 0, code, row.proc, uintptr_t(&object->context), row.name);
      if (!child) continue;
      if (row.defaultControl) FrameAddClass(child, CtlDefDlgProc, 0);
      if (row.layer) FrameSetLayer(child, row.layer);
    }
    // Done on each showing, not just at creation. The two default panes, Sex in state 2 and Name
    // in state 5, share no state, so they don't compete for the focus.
    if (row.defaultControl) FrameSetFocus(child);
    // Replaces the general caption that CharCreateTitleProc supplies at creation.
    if (code == kPaneStateTitle) CtlTextSetCodedText(child, TextEncode(kStates[state].title));
  }
  // Set last, when the panes this state needs have been created and shown.
  FrameSetForm(frame, kStates[state].form);
}

// Locks the panes while a request is under way and unlocks them after a refusal. Hidden panes are
// switched too, but one that doesn't exist yet is passed over.
void EnablePanes(CreateFrame* object, bool enable) {
  for (int32_t code = 0; code < kPanes; ++code) {
    const FrameId child = FrameGetChild(object->frame, code);
    if (!child) continue;
    // Unlocking must not enable the create button by itself: it also needs a ready context, the
    // same condition CR_MSG_READY_CHANGED applies.
    const bool on = enable && (code != kPaneStateCreate || object->context.IsReady());
    FrameEnable(child, on ? 1 : 0);
  }
}

// Takes the name from the name pane into the record; false, with the record untouched, when that
// pane was never made.
bool ReadName(CreateFrame* object) {
  const FrameId name = FrameGetChild(object->frame, kPaneName);
  if (!name) return false;
  // Zeroed, so a pane that writes nothing yields an empty name. The message's parameter is the
  // capacity with the terminator, 21 units.
  wchar buffer[CHAR_CREATE_NAME_CHARS + 1] = {};
  FrameSendMessage(name, CR_NAME_MSG_GET_NAME, reinterpret_cast<void*>(uintptr_t(CHAR_CREATE_NAME_CHARS + 1)),
                   buffer);
  buffer[CHAR_CREATE_NAME_CHARS] = 0;
  // Clearing first keeps the tail of a longer earlier name out of the record. A name of 20 units
  // fills the field without a terminator, which is why readers go through NameText.
  std::memset(object->record.name, 0, sizeof(object->record.name));
  std::memcpy(object->record.name, buffer, StrLen(buffer) * sizeof(wchar));
  return true;
}

// The name as a terminated text.
void NameText(const CreateFrame* object, wchar out[CHAR_CREATE_NAME_CHARS + 1]) {
  std::memcpy(out, object->record.name, sizeof(object->record.name));
  out[CHAR_CREATE_NAME_CHARS] = 0;
}

void Click() { UiPlaySound(kSoundClick); }

}  // namespace

// The new slot order: the stored order (one slot byte per UTF-16 unit, up to
// its terminator) with the creation slot + 1 put at the position of the new
// name among the account's listed characters sorted by name. At most 255
// entries.
void CharCreateBuildSlotOrder(const wchar* oldOrder, const std::vector<std::u16string>& sortedNames,
                              const wchar* newName, uint32_t creationSlot, wchar out[256]) {
  // No stored order counts as an empty one.
  const unsigned oldCount = oldOrder ? StrLen(oldOrder) : 0;
  // Stays at the end unless some listed name sorts after the new one. The comparison is strict, so
  // the new name goes behind an equal one.
  unsigned position = unsigned(sortedNames.size());
  for (unsigned i = 0; i < sortedNames.size(); ++i) {
    if (StrCmp(sortedNames[i].c_str(), newName) > 0) {
      position = i;
      break;
    }
  }
  const unsigned characters = unsigned(sortedNames.size());
  unsigned n = 0;
  // Drops what does not fit, keeping the last of the 256 units for the terminator.
  auto put = [&](wchar unit) {
    if (n < kSlotOrderUnits - 1) out[n++] = unit;
  };
  // With the old order {3, 1}, the names "Ann" and "Cid", the new name "Bob" and creation slot 1,
  // position is 1: 3 is copied, 1 + 1 = 2 is put, then 1 follows, giving {3, 2, 1}. An old order
  // shorter than position is copied whole and the new entry comes right after it.
  for (unsigned i = 0; i < position && i < oldCount; ++i) put(oldOrder[i]);
  // Slots are stored plus one because a zero unit would end the string: slot 0 is kept as 1.
  put(wchar((creationSlot + 1) & 0xFF));
  // Entries beyond the number of listed characters are left out of the new order.
  for (unsigned i = position; i < characters && i < oldCount; ++i) put(oldOrder[i]);
  out[n] = 0;
}

namespace {

// Sends the creation request with the name already in the record; it does not read the name pane,
// so the caller must have done so. The panes stay disabled until OnRefused or the closing of its
// error box enables them again.
void CreateCharacter(CreateFrame* object) {
  Click();
  const uint32_t word = object->context.GetWord();
  EnablePanes(object, false);
  const wchar* stored = PrefGetString(kPrefSlotOrder);
  std::vector<std::u16string> names;
  GcCharacter entry;
  for (unsigned i = 0; GcApiGetCharacter(i, &entry); ++i) {
    // Only entries with status 0 count as listed; the others must not shift the new name's
    // position.
    if (entry.status != 0) continue;
    // Zeroed and one unit longer than the longest name, so a name that fills its field still ends
    // in a terminator.
    wchar name[CHAR_CREATE_NAME_CHARS + 1] = {};
    std::memcpy(name, entry.name, sizeof(entry.name));
    names.emplace_back(name);
  }
  // CharCreateBuildSlotOrder stops at the first greater name, so the list must be ascending under
  // the same StrCmp it uses.
  std::sort(names.begin(), names.end(), [](const std::u16string& a, const std::u16string& b) {
    return StrCmp(a.c_str(), b.c_str()) < 0;
  });
  // Remains 0 when there is no pregame frame to ask.
  uint32_t slot = 0;
  if (object->pregame) FrameSendMessage(object->pregame, UI_PREGAME_MSG_GET_CREATION, nullptr, &slot);
  wchar name[CHAR_CREATE_NAME_CHARS + 1];
  NameText(object, name);
  wchar order[kSlotOrderUnits];
  CharCreateBuildSlotOrder(stored, names, name, slot, order);
  PrefSetString(kPrefSlotOrder, order);
  // The context's word fills the first four of the eight bytes; the other four stay zero.
  uint8_t bytes[8] = {};
  std::memcpy(bytes, &word, 4);
  MissionCliSendName(name, bytes);
}

// The server has made the character. This keeps its data in the record, puts up the network dialog
// and asks to play the character; whether "Game" hears of it is decided in OnPosted.
void OnAccepted(CreateFrame* object, const MissionNoticeCharAccepted* notice) {
  if (!notice) return;
  wchar name[CHAR_CREATE_NAME_CHARS + 1] = {};
  // A notice without a name gives an empty one, which then goes to the preference, the record and
  // the play request alike.
  if (notice->name) StrCopy(name, notice->name, CHAR_CREATE_NAME_CHARS + 1);
  PrefSetString(kPrefCharacterName, name);
  EnablePanes(object, false);
  object->context.SetCreated();
  FrameCreate(object->frame, 0, kChildNetCancel, DlgNetCancelProc, 0, nullptr);
  uintptr_t world[2] = {0, 0};
  FrameBroadcast(0x10000050, world, nullptr);
  CharCreateRecord& r = object->record;
  std::memcpy(r.words, notice->guid, sizeof(r.words));
  r.mapId = notice->value;
  // The server may send up to 1024 summary bytes; the record keeps 64. A
  // longer summary is not kept: entering the world treats it as one that
  // does not decode.
  if (notice->summaryBytes > CHAR_CREATE_SUMMARY_MAX || (notice->summaryBytes && !notice->summary)) {
    // Also taken when a byte count comes without data, so the copy below has a source and at most
    // 64 bytes.
    LogMsg(2, u"Character summary of %u bytes not kept", notice->summaryBytes);
    r.summaryBytes = 0;
  } else {
    r.summaryBytes = notice->summaryBytes;
    if (r.summaryBytes) std::memcpy(r.summary, notice->summary, r.summaryBytes);
  }
  // The server's name replaces the one read from the pane, zero-filled so that NameText can read
  // it back.
  std::memset(r.name, 0, sizeof(r.name));
  std::memcpy(r.name, name, StrLen(name) * sizeof(wchar));
  // Posted data is listened to only while the check is pending. The registration comes before the
  // request, so the answer has a receiver.
  FrameRegisterMessage(object->frame, FRAME_MSG_POSTED_DATA);
  GcApiPlayCharacter(name);
  object->flags |= kFlagNameCheck;
}

// Ends the check begun in OnAccepted. Other posted data is ignored and leaves the check pending.
void OnPosted(CreateFrame* object, const FrameMsgPostedData* posted) {
  // Only the name check's answer, whole.
  if (!posted || posted->words[0] != GC_RESULT_CODE_PLAY_CHARACTER ||
      posted->words[2] < sizeof(GcResultPlayCharacter) || !posted->data)
    return;
  // Copied out, so the posted bytes need no particular alignment.
  GcResultPlayCharacter answer;
  std::memcpy(&answer, posted->data, sizeof(answer));
  // The pending state is taken down whatever the result: flag, registration and network dialog.
  // Only then is the result acted on. 0 hands over the record, 1 leaves creation, and anything
  // else opens an error box whose closing also leaves.
  object->flags &= ~kFlagNameCheck;
  FrameUnregisterMessage(object->frame, FRAME_MSG_POSTED_DATA);
  if (const FrameId dialog = FrameGetChild(object->frame, kChildNetCancel)) FrameDestroy(dialog);
  if (answer.result == 0)
    FrameNotifyParent(object->frame, CHAR_CREATE_NOTIFY_CREATED, uintptr_t(&object->record), 0);
  else if (answer.result == 1)
    FrameNotifyParent(object->frame, CHAR_CREATE_NOTIFY_LEAVE, 0, 0);
  else
    UiErrorBoxCreate(object->frame, kChildNameError, UI_ERROR_KIND_PLAY, &answer);
}

// The server would not make the character, so the panes come back to life and an error box names
// the refused name. ReadName also refreshes the record, which a retry from that box sends again.
void OnRefused(CreateFrame* object, const MissionNoticeValue* notice) {
  EnablePanes(object, true);
  if (!ReadName(object)) return;
  wchar name[CHAR_CREATE_NAME_CHARS + 1];
  NameText(object, name);
  // A refusal without a notice is reported with code 0.
  UiErrorFrameCreateForCode(object->frame, kChildCreateError, notice ? notice->value : 0, name);
}

// Turns what the children report into a change of state, a request or a notification to "Game".
// Changing the state does not touch the panes here; ShowStatePanes does that on
// CR_MSG_STATE_CHANGED.
void OnChildNotify(CreateFrame* object, const FrameNotifyRecord* n) {
  if (!n) return;
  CrContext& context = object->context;
  const uint32_t state = context.GetState();
  switch (n->childCode) {
    // A choice in the chapter, profession or sex pane moves on just as the next button does.
    case kPaneChapter:
    case kPaneProfession:
    case kPaneSex:
    case kPaneStateNext:
      if (n->code != 6) break;
      Click();
      // The last state, 5, has no successor; creation goes on from there through StateCreate.
      if (state < CHAR_CREATE_STATES - 1) context.SetState(state + 1);
      break;
    case kPaneStatePrev:
      if (n->code != 6) break;
      Click();
      if (state >= 1 && state < CHAR_CREATE_STATES) context.SetState(state - 1);
      break;
    case kPaneStateCancel:
      if (n->code != 6) break;
      Click();
      // Set before the parent is told, so a 0x10000167 query made during the notification already
      // gets 1.
      object->flags |= kFlagCancelled;
      FrameNotifyParent(object->frame, CHAR_CREATE_NOTIFY_CANCEL, 0, 0);
      break;
    case kPaneStateCreate:
      // Nothing is sent when there is no name pane to read.
      if (n->code == 6 && ReadName(object)) CreateCharacter(object);
      break;
    case kChildCreateError:
      // The retry uses the name OnRefused put in the record.
      if (n->code == UI_ERROR_NOTIFY_RETRY) CreateCharacter(object);
      else if (n->code == UI_ERROR_NOTIFY_CLOSED) EnablePanes(object, true);
      break;
    case kChildNameError:
      // The character already exists on the server at this point, so both codes leave creation
      // rather than return to the panes.
      if (n->code == 6 || n->code == 7) FrameNotifyParent(object->frame, CHAR_CREATE_NOTIFY_LEAVE, 0, 0);
      break;
    default:
      break;
  }
}

// Builds the object and stores it in the frame's word before any child is made, since messages
// find it there. A missing parameter means no pregame frame and no PvP.
void OnCreate(const FrameMsgHeader* hdr, const CharCreateParam* param) {
  auto* object = new CreateFrame;
  *hdr->param = reinterpret_cast<uintptr_t>(object);
  object->frame = hdr->frameId;
  object->pregame = param ? param->pregame : 0;
  UiIconInitOverlays();
  object->context.Init(param ? param->pregame : 0);
  object->context.SetPvp(param && param->pvp);
  // The doll is made at once, although its row first shows it in state 3. ShowStatePanes finds it
  // by its code and hides it until then, and its row needs neither a layer nor the focus.
  FrameCreate(hdr->frameId, 0, kPaneDoll, CrDollFrameProc, uintptr_t(&object->context),
              kPaneTable[kPaneDoll].name);
  ShowStatePanes(object);
  // FRAME_MSG_POSTED_DATA is absent on purpose of the protocol: OnAccepted registers it for the
  // length of the name check.
  static const uint32_t kNotices[] = {
      CR_MSG_STATE_CHANGED,        CR_MSG_READY_CHANGED,       FRAME_MSG_RENDER,
      CHAR_NOTICE_ATTRIB_RECORD,   CHAR_NOTICE_PROFESSION,     MISSION_NOTICE_CREATE_REFUSED,
      MISSION_NOTICE_CHAR_ACCEPTED, ITEM_NOTICE_ITEM_ADDED,    ITEM_NOTICE_ITEM_REMOVED,
      ITEM_NOTICE_ITEM_BOTH,       ITEM_NOTICE_ITEM_READDED,   0x10000167,
      0x10000168,
  };
  // Registered after the first ShowStatePanes, so the handlers start from a complete set of panes.
  for (uint32_t notice : kNotices) FrameRegisterMessage(hdr->frameId, notice);
}

// Deletes what OnCreate made and clears the frame's word, so a later message finds no object.
void OnDestroy(const FrameMsgHeader* hdr) {
  CompositeShutdown();
  UiIconShutdown();
  CreateFrame* object = Object(hdr);
  ASSERTMSG(object, "m_context");
  delete object;
  *hdr->param = 0;
}

// Passes item notices on to the context; the first word is the item.
void OnItem(CreateFrame* object, uint32_t msg, const ItemNoticeWords* notice) {
  if (!notice) return;
  const uint32_t item = notice->words[0];
  if (msg == ITEM_NOTICE_ITEM_ADDED) {
    object->context.OnItemEquipped(item);
  } else if (msg == ITEM_NOTICE_ITEM_REMOVED) {
    object->context.OnItemUnequipped(item);
  } else {
    // For the two remaining notices the item is taken off and put on again. The order matters: it
    // must end up equipped.
    object->context.OnItemUnequipped(item);
    object->context.OnItemEquipped(item);
  }
}

}  // namespace

// Creation and destruction are handled before the object is looked up, as there is none before the
// one and none after the other. Most handled messages return 0 here; rendering goes on to
// FrameDefProc after the context's tick.
uintptr_t CharCreateFrameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (!hdr->frameId) return FrameDefProc(hdr, param, reply);
  if (hdr->msgId == FRAME_MSG_CREATE) {
    // The parameter points to a word that in turn holds the CharCreateParam pointer given to
    // FrameCreate.
    OnCreate(hdr, reinterpret_cast<const CharCreateParam*>(*static_cast<uintptr_t*>(param)));
    return FrameDefProc(hdr, param, reply);
  }
  if (hdr->msgId == FRAME_MSG_DESTROY) {
    OnDestroy(hdr);
    return FrameDefProc(hdr, param, reply);
  }
  CreateFrame* object = Object(hdr);
  if (!object) return FrameDefProc(hdr, param, reply);
  switch (hdr->msgId) {
    case FRAME_MSG_NOTIFY: OnChildNotify(object, static_cast<const FrameNotifyRecord*>(param)); return 0;
    case FRAME_MSG_RENDER: object->context.Tick(); break;
    case FRAME_MSG_POSTED_DATA: OnPosted(object, static_cast<const FrameMsgPostedData*>(param)); return 0;
    case CR_MSG_STATE_CHANGED: ShowStatePanes(object); return 0;
    case CR_MSG_READY_CHANGED:
      // The button exists only once state 5 has been shown. Before that there is nothing to
      // switch, and CharCreateBtnCreateProc reads the readiness when it is made.
      if (const FrameId create = FrameGetChild(hdr->frameId, kPaneStateCreate))
        FrameEnable(create, object->context.IsReady() ? 1 : 0);
      return 0;
    case MISSION_NOTICE_CHAR_ACCEPTED:
      OnAccepted(object, static_cast<const MissionNoticeCharAccepted*>(param));
      return 0;
    case MISSION_NOTICE_CREATE_REFUSED:
      OnRefused(object, static_cast<const MissionNoticeValue*>(param));
      return 0;
    case CHAR_NOTICE_ATTRIB_RECORD: return 0;
    case CHAR_NOTICE_PROFESSION:
      // Only the controlled agent's profession concerns the context; a zero agent is refused
      // first, so it cannot match when nothing is controlled.
      if (const auto* n = static_cast<const CharNoticeProfession*>(param))
        if (n->agent && n->agent == CharCliAgentGetControlled()) object->context.OnProfessionChanged(n->primary);
      return 0;
    case ITEM_NOTICE_ITEM_ADDED:
    case ITEM_NOTICE_ITEM_REMOVED:
    case ITEM_NOTICE_ITEM_BOTH:
    case ITEM_NOTICE_ITEM_READDED:
      OnItem(object, hdr->msgId, static_cast<const ItemNoticeWords*>(param));
      return 0;
    case 0x10000167:
      // Writes only a yes. Without the flag the reply is left as the asker set it, and the same
      // holds for the query below.
      if (reply && (object->flags & kFlagCancelled)) *static_cast<uintptr_t*>(reply) = 1;
      return 0;
    case 0x10000168:
      if (reply && (object->flags & kFlagNameCheck)) *static_cast<uintptr_t*>(reply) = 1;
      return 0;
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}

// Fills the pane once, at its creation, with a text (child 0) and a picture (child 1), the codes
// by which its form places them.
uintptr_t CharCreatePaneCameraHelp(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->frameId && hdr->msgId == FRAME_MSG_CREATE) {
    const FrameId id = hdr->frameId;
    const FrameId text = FrameCreate(id, 256, 0, CtlTextProc, uintptr_t(TextEncode(kTextCameraHelp)), u"TxtHelp");
    if (text) CtlTextSetEffectFlags(text, 16);
    const FrameId image = FrameCreate(id, 0, 1, CtlImgProc, 0, u"ImgHelp");
    wchar path[FILE_ID_MAX_PATH];
    FileIdToPath(kArtCameraHelp, path);
    HGrTexture texture = GrTextureCreateFromFile(path, 48);
    const uint32_t texOp = 7, texFlags = 0;
    HGrMaterial material = GrMaterialCreate(1, &texture, &texOp, &texFlags, nullptr, nullptr, 992, 0);
    if (image) CtlImgSetImage(image, material, {64, 128}, {1, 1}, {0, 0});
    // Both local handles are closed whether or not the image frame was made.
    HandleCloseSafe(material);
    HandleCloseSafe(texture);
    FrameAddClass(id, UiArtPanelProc, 0);
    FrameSetForm(id, u"CharCreate-CameraHelp");
  }
  return FrameDefProc(hdr, param, reply);
}

// Derives the button from UiCtlBtnProc through the class info, whose create parameter is the
// context ShowStatePanes passed in.
uintptr_t CharCreateBtnCreateProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_CLASS_INFO) {
    auto* info = static_cast<FrameClassInfo*>(param);
    const auto* context = reinterpret_cast<const CrContext*>(info->createParam);
    *info->styles |= 0x4000 | 0x20000;
    // A missing context counts as not ready. Later changes come through CR_MSG_READY_CHANGED and
    // EnablePanes.
    if (!context || !context->IsReady()) *info->styles |= 2;
    *info->baseProc = UiCtlBtnProc;
    // Static because the class info keeps the pointer after this call returns.
    static Caption s_caption;
    *info->baseParam = reinterpret_cast<uintptr_t>(Encode(&s_caption, kTextCreate));
  }
  return FrameDefProc(hdr, param, reply);
}

uintptr_t CharCreateTitleProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_CLASS_INFO) {
    auto* info = static_cast<FrameClassInfo*>(param);
    *info->styles |= 0x24000;
    *info->baseProc = UiCtlTextProc;
    // Holds the general title only; the title of each state is set on the frame by ShowStatePanes.
    static Caption s_caption;
    *info->baseParam = reinterpret_cast<uintptr_t>(Encode(&s_caption, kTextTitle));
  }
  return FrameDefProc(hdr, param, reply);
}
