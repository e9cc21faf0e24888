// The gadget client's 15 server messages on channel 0 (0x106..0x114): gadget
// kinds, interaction texts and their notices, the current map's gadget props
// and the gadget agents' views.
//
// Server data never asserts here: a refusal logs one line per message id and
// context and changes nothing, with the connection kept. Refused are kind
// indices of GADGET_KIND_LIMIT or more, animation indices of 16 or more and
// invalid team tokens; prop messages without a current map are ignored; the
// pending text keeps at most GADGET_PENDING_TEXT_MAX units until 0x10b.
#include <algorithm>
#include <iterator>

#include "base/rtl/log.h"
#include "krz/agentview/avnotice.h"
#include "krz/const/constcolor.h"
#include "krz/gadget/cli/gdclicalls.h"
#include "krz/gadget/cli/gdclipriv.h"
#include "krz/mission/missioncli.h"
#include "krz/mission/modcli.h"

namespace {

// Turns each gadget message into a change of a kind or agent record, a notice, or a call through
// the GadgetCli() table. The definitions list the fields of each message, the Rec structs give the
// layout the handlers read, and kRecvRows pairs definition and handler for
// GadgetCliRegisterMessages. A kind must be known before its agents can get views. Interaction
// text is gathered by OnAppendText in a shared buffer until OnEndText sends it. The handlers
// return 1 even when they ignore a message.
constexpr uint32_t U8 = MODCLI_U8, U16 = MODCLI_U16, U32 = MODCLI_U32;
constexpr uint32_t kNameChars = 32;
constexpr uint32_t kTextChars = 122;
constexpr uint32_t NAME = ModCliStr(kNameChars), TEXT = ModCliStr(kTextChars);

// Pastes the message id into the array's name, so 0x106 becomes kDef0x106, and stores it as the
// first element, ahead of the field types.
#define GD_DEF(id, ...) constexpr uint32_t kDef##id[] = {id, __VA_ARGS__};
GD_DEF(0x106, U32, U32, U32, U8, NAME)
GD_DEF(0x107, U32)
GD_DEF(0x108, U32, TEXT)
GD_DEF(0x109, U8, TEXT, U32, U16)
GD_DEF(0x10a, TEXT)
GD_DEF(0x10b, U32)
GD_DEF(0x10c, U32)
GD_DEF(0x10d, U16, U8, U32)
GD_DEF(0x10e, U16, U8)
GD_DEF(0x10f, U16, U32)
GD_DEF(0x110, U16, U32, U32)
GD_DEF(0x111, U32, U8)
GD_DEF(0x112, U32, NAME)
GD_DEF(0x113, U32, U32)
GD_DEF(0x114, U32, U32)

struct RecKind {
  // Fields sent as U8 or U16 also take 32 bits here, so this record is 5 * 4 + 32 * 2 = 84 bytes.
  uint32_t msgId, index, modelFileId, flags, scale;
  wchar name[kNameChars];
};
struct RecValue {
  uint32_t msgId, value;
};
struct RecTwo {
  uint32_t msgId, a, b;
};
struct RecThree {
  uint32_t msgId, a, b, c;
};
struct RecAgentText {
  uint32_t msgId, agent;
  wchar text[kTextChars];
};
struct RecValueText {
  // The text sits between the values, as in the definition of 0x109. Its 122 units are 244 bytes,
  // a multiple of 4, so no padding follows.
  uint32_t msgId, value;
  wchar text[kTextChars];
  uint32_t value2, value3;
};
struct RecText {
  uint32_t msgId;
  wchar text[kTextChars];
};
struct RecAgentName {
  uint32_t msgId, agent;
  wchar name[kNameChars];
};
// These compare sizes only. Two fields of equal size that trade places still pass, so the order of
// members must be kept in step with the definition by hand.
static_assert(MsgDefGetSendBytes(kDef0x106) == sizeof(RecKind));
static_assert(MsgDefGetSendBytes(kDef0x107) == sizeof(RecValue));
static_assert(MsgDefGetSendBytes(kDef0x108) == sizeof(RecAgentText));
static_assert(MsgDefGetSendBytes(kDef0x109) == sizeof(RecValueText));
static_assert(MsgDefGetSendBytes(kDef0x10a) == sizeof(RecText));
static_assert(MsgDefGetSendBytes(kDef0x10b) == sizeof(RecValue));
static_assert(MsgDefGetSendBytes(kDef0x10c) == sizeof(RecValue));
static_assert(MsgDefGetSendBytes(kDef0x10d) == sizeof(RecThree));
static_assert(MsgDefGetSendBytes(kDef0x10e) == sizeof(RecTwo));
static_assert(MsgDefGetSendBytes(kDef0x10f) == sizeof(RecTwo));
static_assert(MsgDefGetSendBytes(kDef0x110) == sizeof(RecThree));
static_assert(MsgDefGetSendBytes(kDef0x111) == sizeof(RecTwo));
static_assert(MsgDefGetSendBytes(kDef0x112) == sizeof(RecAgentName));
static_assert(MsgDefGetSendBytes(kDef0x113) == sizeof(RecTwo));
static_assert(MsgDefGetSendBytes(kDef0x114) == sizeof(RecTwo));

// The state bit of 0x114 that hides the gadget.
constexpr uint32_t kStateHidden = 0x20;

// The pending interaction text of 0x10a, handed to 0x10b's notice.
std::u16string s_pendingText;
// Set at the first cut of a text, so that its later pieces are dropped without another refusal;
// 0x10b clears it.
bool s_pendingCut = false;

// Logs the refusal once per message id and context; always handled.
uint32_t Refuse(uint32_t id, const char* reason) {
  GadgetCliContext* context = GadgetCliGetContext();
  // Each id has its own bit: 0x10d is 7 above the first id and gets 0x80. The 15 ids fit in 32
  // bits, so none share one.
  const uint32_t bit = 1u << ((id - GADGET_MSG_FIRST) & 31);
  if (context && (context->loggedRefusals & bit)) return 1;
  if (context) context->loggedRefusals |= bit;
  return ModCliRefuse("GadgetCli", id, reason);
}

// A copy of a received string, bounded by its field (the message layer
// terminates it, but the copy does not rely on that).
template <size_t N>
std::u16string Copy(const wchar (&text)[N]) {
  size_t length = 0;
  while (length < N && text[length]) ++length;
  return std::u16string(text, length);
}

// The gadget record of a message's agent that has a view, or null.
GadgetAgent* Viewed(GadgetAgent* record) {
  // Passes null through, so a handler can wrap the agent lookup directly and test once.
  return record && !(record->kindFlags & GADGET_KIND_NO_VIEW) ? record : nullptr;
}

uint32_t OnKind(const void* data, uintptr_t) {
  const auto r = ModCliRead<RecKind>(data);
  GadgetCliContext* context = GadgetCliGetContext();
  if (!context) return 1;
  if (!GadgetCliGrowKinds(context, r.index)) return Refuse(r.msgId, "kind index beyond the limit");
  // The reference is taken after the growth, which may move the array.
  GadgetCliKind& kind = context->kinds[r.index];
  kind.modelFileId = r.modelFileId;
  kind.flags = r.flags;
  // Only the low 8 bits count, as the field is a U8 in the definition.
  kind.scale = r.scale & 0xFF;
  kind.name = Copy(r.name);
  kind.hasName = true;
  return 1;
}

uint32_t OnKindNoView(const void* data, uintptr_t) {
  const auto r = ModCliRead<RecValue>(data);
  GadgetCliContext* context = GadgetCliGetContext();
  if (!context) return 1;
  if (!GadgetCliGrowKinds(context, r.value)) return Refuse(r.msgId, "kind index beyond the limit");
  // Replaces all the flags but leaves model, scale and name, so a kind that was sent before keeps
  // them.
  context->kinds[r.value].flags = GADGET_KIND_NO_VIEW;
  return 1;
}

uint32_t OnAgentText(const void* data, uintptr_t) {
  const auto r = ModCliRead<RecAgentText>(data);
  const std::u16string text = Copy(r.text);
  // The notice only points to the local text, which dies when the handler returns. A listener that
  // needs it longer must copy it.
  const AvNoticeInteract notice = {AV_INTERACT_SOURCE_GADGET, r.agent, text.c_str()};
  ModCliNotify(AV_NOTICE_INTERACT_TEXT, &notice);
  return 1;
}

uint32_t OnValueText(const void* data, uintptr_t) {
  const auto r = ModCliRead<RecValueText>(data);
  const std::u16string text = Copy(r.text);
  const AvNoticeInteractValue notice = {r.value & 0xFF, text.c_str(), r.value2, r.value3 & 0xFFFF};
  ModCliNotify(AV_NOTICE_INTERACT_VALUE, &notice);
  return 1;
}

uint32_t OnAppendText(const void* data, uintptr_t) {
  const auto r = ModCliRead<RecText>(data);
  const std::u16string text = Copy(r.text);
  // Cannot wrap below zero, because the append adds at most the room left. With 8107 of 8192 units
  // used, a piece of 121 adds 85.
  const size_t room = GADGET_PENDING_TEXT_MAX - s_pendingText.size();
  s_pendingText.append(text, 0, std::min(room, text.size()));
  if (text.size() > room && !s_pendingCut) {
    s_pendingCut = true;
    return Refuse(r.msgId, "interaction text too long; the rest is dropped");
  }
  return 1;
}

uint32_t OnEndText(const void* data, uintptr_t) {
  const auto r = ModCliRead<RecValue>(data);
  std::u16string text;
  // Empties the shared buffer before the notice goes out, so the next text starts fresh.
  text.swap(s_pendingText);
  s_pendingCut = false;
  // An end without gathered text sends a null pointer, not an empty string.
  const AvNoticeInteract notice = {AV_INTERACT_SOURCE_GADGET, r.value,
                                   text.empty() ? nullptr : text.c_str()};
  ModCliNotify(AV_NOTICE_INTERACT_END, &notice);
  return 1;
}

uint32_t OnLaunch(const void* data, uintptr_t) {
  const auto r = ModCliRead<RecValue>(data);
  GadgetAgent* record = GadgetCliFindAgent(r.value);
  if (!record) return 1;
  if (Viewed(record)) GadgetCli().avGadgetLaunch(record->agent);
  // Bit 0 is cleared with or without a view: state 0x21 becomes 0x20.
  record->state &= ~1u;
  return 1;
}

// The prop messages need a current map.
bool HaveMap(uint32_t id) {
  if (GadgetCli().mapIsCreated()) return true;
  Refuse(id, "no current map");
  return false;
}

uint32_t OnPropSequence(const void* data, uintptr_t) {
  const auto r = ModCliRead<RecThree>(data);
  // Must come before the table is read. It also precedes the map check, so a bad index is logged
  // as such even without a map.
  if (r.b >= GADGET_SEQUENCES) return Refuse(r.msgId, "animation index beyond the table");
  if (!HaveMap(r.msgId)) return 1;
  // Bit 0 of the message gives 3 and bit 1 gives 4, so both together give 7.
  const uint32_t flags = (r.c & 1 ? 3u : 0u) | (r.c & 2 ? 4u : 0u);
  GadgetCli().mapPropsPlaySequence(r.a, s_gadgetSequence[r.b], flags);
  return 1;
}

uint32_t OnPropColor(const void* data, uintptr_t) {
  const auto r = ModCliRead<RecTwo>(data);
  if (!HaveMap(r.msgId)) return 1;
  // A non-zero colour tints the prop with that team's shift; zero runs blits 1 and 2 instead.
  if (r.b) {
    const ConstColorShift shift = ConstColorGetTeamInfo(r.b);
    const float values[5] = {shift.brightness, shift.contrast, shift.hue, shift.saturation,
                             shift.lightness};
    GadgetCli().mapPropsSetColorAdjust(r.a, values);
  } else {
    GadgetCli().mapPropsBlitTexture(r.a, 1);
    GadgetCli().mapPropsBlitTexture(r.a, 2);
  }
  return 1;
}

// The token is not checked here. It travels as the callback's user value, and
// GadgetCliPaintTeamTexture deals with an invalid one when it paints.
uint32_t OnPropTeam(const void* data, uintptr_t) {
  const auto r = ModCliRead<RecTwo>(data);
  if (!HaveMap(r.msgId)) return 1;
  if (r.b)
    GadgetCli().mapPropsSetBlitCallback(r.a, &GadgetCliPaintTeamTexture, r.b);
  else
    GadgetCli().mapPropsSetBlitCallback(r.a, nullptr, 0);
  return 1;
}

uint32_t OnPropOpen(const void* data, uintptr_t) {
  const auto r = ModCliRead<RecThree>(data);
  if (!HaveMap(r.msgId)) return 1;
  const uint32_t open = r.b, change = r.c;
  // Only changed bits cause calls, in ascending order. The sight state belongs to the whole prop,
  // so the highest changed bit decides it: change 0b101 with open 0b100 sends 1 and then 2.
  for (uint32_t i = 0; i < 32; ++i) {
    if (!(change & (1u << i))) continue;
    const bool set = (open & (1u << i)) != 0;
    // The obstacle's open state closes the prop layer's walkable map.
    GadgetCli().mapSetPropPathState(r.a, i, set ? 0 : 1);
    GadgetCli().mapSetPropSightState(r.a, set ? 2 : 1);
  }
  return 1;
}

uint32_t OnColor(const void* data, uintptr_t) {
  const auto r = ModCliRead<RecTwo>(data);
  // The colour goes straight to the view and is not kept in the record, so a gadget without a view
  // drops it.
  if (GadgetAgent* record = Viewed(GadgetCliFindAgent(r.a)))
    GadgetCli().avGadgetSetColor(record->agent, r.b & 0xFF);
  return 1;
}

uint32_t OnName(const void* data, uintptr_t) {
  const auto r = ModCliRead<RecAgentName>(data);
  GadgetAgent* record = GadgetCliFindAgent(r.agent);
  if (!record) return 1;
  record->name = Copy(r.name);
  // Set even for an empty name, which keeps a name that was sent apart from none at all.
  record->hasName = true;
  return 1;
}

uint32_t OnTeam(const void* data, uintptr_t) {
  const auto r = ModCliRead<RecTwo>(data);
  // The token is checked before the agent is looked up, so an invalid one is logged even when the
  // agent is unknown.
  if (!MissionCliValidateTeam(r.b)) return Refuse(r.msgId, "team token not valid");
  if (GadgetAgent* record = Viewed(GadgetCliFindAgent(r.a)))
    GadgetCli().avGadgetSetTeam(record->agent, r.b);
  return 1;
}

uint32_t OnState(const void* data, uintptr_t) {
  const auto r = ModCliRead<RecTwo>(data);
  GadgetAgent* record = GadgetCliFindAgent(r.a);
  if (!record) return 1;
  const uint32_t old = record->state;
  // Stored before the view test, so gadgets without a view keep their state too.
  record->state = r.b;
  if (!Viewed(record)) return 1;
  if (r.b & 1)
    GadgetCli().avGadgetActivate(record->agent, r.b);
  else
    GadgetCli().avGadgetDeactivate(record->agent, r.b);
  // The hidden call goes out only when the bit flips: 0x21 to 0x20 makes none, 0x20 to 0x1 shows
  // the gadget.
  if ((old ^ r.b) & kStateHidden) GadgetCli().avGadgetSetHidden(record->agent, (r.b & kStateHidden) != 0);
  return 1;
}

const MsgRecvRow kRecvRows[] = {
    ModCliRow(kDef0x106, OnKind),        ModCliRow(kDef0x107, OnKindNoView),
    ModCliRow(kDef0x108, OnAgentText),   ModCliRow(kDef0x109, OnValueText),
    ModCliRow(kDef0x10a, OnAppendText),  ModCliRow(kDef0x10b, OnEndText),
    ModCliRow(kDef0x10c, OnLaunch),      ModCliRow(kDef0x10d, OnPropSequence),
    ModCliRow(kDef0x10e, OnPropColor),   ModCliRow(kDef0x10f, OnPropTeam),
    ModCliRow(kDef0x110, OnPropOpen),    ModCliRow(kDef0x111, OnColor),
    ModCliRow(kDef0x112, OnName),        ModCliRow(kDef0x113, OnTeam),
    ModCliRow(kDef0x114, OnState),
};
// 0x114 - 0x106 + 1 is 15 rows. The count would not catch an id entered twice in place of another.
static_assert(std::size(kRecvRows) == GADGET_MSG_LAST - GADGET_MSG_FIRST + 1);

}  // namespace

// Returns the live buffer and not a copy, so its content changes with the next 0x10a or 0x10b.
const std::u16string& GadgetCliPendingText() { return s_pendingText; }

void GadgetCliRegisterMessages() {
  // The rows are passed by pointer; the array has static storage, so it outlasts the registration.
  MsgChannelRegister(0, nullptr, nullptr, 0, kRecvRows, unsigned(std::size(kRecvRows)));
}
