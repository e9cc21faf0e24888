// The gadget client's context (module slot 14): the kind records, the agent
// records made by the agent definition callbacks, and the queries on them.
#include <cstring>

#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "engine/agent/agent.h"
#include "engine/gr/grtexture.h"
#include "krz/composite/cpstex.h"
#include "krz/const/constcolor.h"
#include "krz/gadget/cli/gdclicalls.h"
#include "krz/gadget/cli/gdclipriv.h"
#include "krz/mission/missioncli.h"

namespace {

// The record answered for a kind index beyond the array: no view.
const GadgetCliKind kNoKind = {0, GADGET_KIND_NO_VIEW, 100, false, {}};

// The instance is null for an agent made while no context existed, and such an agent is ignored.
// Creation only adds the view, because GadgetFactory has already made the record; removal uses the
// record to destroy the view and frees it last.
void OnGadgetNotice(const AgentNotice* notice) {
  auto* record = static_cast<GadgetAgent*>(notice->instance);
  if (!record) return;
  if (notice->code == AGENT_NOTICE_CREATED) {
    record->agent = notice->agent;
    // This branch and the removal branch test the flags stored in the record, not the kind's
    // present flags, so they decide alike even if the kind is defined anew in between.
    if (!(record->kindFlags & GADGET_KIND_NO_VIEW))
      GadgetCli().avCreateGadget(notice->agent, record->kindIndex);
  } else if (notice->code == AGENT_NOTICE_REMOVED) {
    if (!(record->kindFlags & GADGET_KIND_NO_VIEW)) GadgetCli().avDestroyGadget(record->agent);
    // Nothing takes the record out of context->agents first, so leaving the list rests on the
    // destructor of its link.
    delete record;
  }
}

void GadgetFactory(uint32_t agent, uint32_t classData, uint32_t, AgentNotifyProc* outCallback,
                   void** outInstance, float*, uint32_t*) {
  GadgetCliContext* context = GadgetCliGetContext();
  *outCallback = &OnGadgetNotice;
  *outInstance = nullptr;
  if (!context) return;
  auto* record = new GadgetAgent();
  record->agent = agent;
  record->kindIndex = classData;
  // The lookup never yields null. With 5 kind records, a classData of 7 gives kNoKind, whose flags
  // keep this agent without a view even if kind 7 is defined later.
  record->kindFlags = GadgetCliGetKind(classData)->flags;
  context->agents.InsertTail(record);
  *outInstance = record;
}

void OtherNotice(const AgentNotice*) {}
void OtherFactory(uint32_t, uint32_t, uint32_t, AgentNotifyProc* outCallback, void** outInstance,
                  float*, uint32_t*) {
  *outCallback = &OtherNotice;
  *outInstance = nullptr;
}

// Sets the flag as a side effect, so callers put it last in a condition, after the context test.
// The flags live in the context, so a new context can log again.
bool FirstTime(bool* flag) {
  if (*flag) return false;
  *flag = true;
  return true;
}

}  // namespace

const uint32_t s_gadgetSequence[GADGET_SEQUENCES] = {
    0,          0x35E6AE29, 0x3D1F8A72, 0x31D3EDC8, 0x30502BC2, 0x30B261B9,
    0x311497B0, 0x3176CDA7, 0x31D9039E, 0x36F05E31, 0xF76334BD, 0xCC893A74,
    0x30141DF7, 0x6EBF21C4, 0x3036B0EC, 0x3036B0EC,
};

GadgetCliContext* GadgetCliCreate() {
  // The factories fetch the context only when they run, so the definitions can be registered
  // before it exists.
  GadgetCliAgentRegister();
  return new GadgetCliContext();
}

void GadgetCliDestroy(GadgetCliContext* context) {
  if (!context) return;
  // The records of agents still alive go with the context; their agents no
  // longer find them.
  while (GadgetAgent* record = context->agents.PopHead()) delete record;
  delete context;
}

void GadgetCliAgentRegister() {
  AgentDefRegister(KRZ_AGENTDEF_GADGET, &GadgetFactory);
  AgentDefRegister(KRZ_AGENTDEF_GADGET_OTHER, &OtherFactory);
}

GadgetCliContext* GadgetCliGetContext() {
  return static_cast<GadgetCliContext*>(PropGet(PROP_SLOT_GADGET));
}

// The instance pointer is only compared with the list's records and not read through, so a pointer
// that is not in the list simply yields null.
GadgetAgent* GadgetCliFindAgent(uint32_t agent) {
  GadgetCliContext* context = GadgetCliGetContext();
  uint32_t def = 0;
  void* instance = nullptr;
  if (!context || !AgentGetDef(agent, &def, &instance) || def != KRZ_AGENTDEF_GADGET) return nullptr;
  // Only records of this context (an agent made without one has none).
  for (GadgetAgent* r = context->agents.Head(); r; r = context->agents.Next(r))
    if (r == instance) return r;
  return nullptr;
}

bool GadgetCliGrowKinds(GadgetCliContext* context, uint32_t index) {
  if (index >= GADGET_KIND_LIMIT) return false;
  if (index < context->kinds.size()) return true;
  const size_t count = size_t(index) + 1;
  // Rounds the capacity up to a multiple of 16 while the size stays exact: index 20 needs 21
  // records and reserves (21 + 15) / 16 * 16 = 32. Growth can move the records, so a pointer from
  // GadgetCliGetKind must not be held across this call.
  if (count > context->kinds.capacity())
    context->kinds.reserve((count + GADGET_KIND_GROWTH - 1) / GADGET_KIND_GROWTH *
                           GADGET_KIND_GROWTH);
  context->kinds.resize(count);
  return true;
}

const GadgetCliKind* GadgetCliGetKind(uint32_t kindIndex) {
  GadgetCliContext* context = GadgetCliGetContext();
  if (context && kindIndex < context->kinds.size()) return &context->kinds[kindIndex];
  if (context && FirstTime(&context->loggedKind))
    LogMsg(2, u"GadgetCli: gadget kind %u is not defined; it gets no view", kindIndex);
  return &kNoKind;
}

uint32_t GadgetCliGetKindCount() {
  GadgetCliContext* context = GadgetCliGetContext();
  return context ? uint32_t(context->kinds.size()) : 0;
}

const wchar* GadgetCliGetName(uint32_t agent) {
  GadgetAgent* record = GadgetCliFindAgent(agent);
  if (!record) {
    GadgetCliContext* context = GadgetCliGetContext();
    if (context && FirstTime(&context->loggedName))
      LogMsg(2, u"GadgetCli: agent %u is not a gadget; it has no name", agent);
    return nullptr;
  }
  if (record->hasName) return record->name.c_str();
  // The context is not null here, because GadgetCliFindAgent found a record in it.
  GadgetCliContext* context = GadgetCliGetContext();
  if (record->kindIndex < context->kinds.size()) {
    const GadgetCliKind& kind = context->kinds[record->kindIndex];
    if (kind.hasName) return kind.name.c_str();
  }
  return nullptr;
}

void GadgetCliPaintTeamTexture(HandleRec* texture, uintptr_t teamToken, uint32_t second) {
  const uint32_t token = uint32_t(teamToken);
  // The full-width test comes before the validation, so 0x100000005 is refused instead of passing
  // as token 5.
  if (!texture || teamToken > UINT32_MAX || !MissionCliValidateTeam(token)) {
    GadgetCliContext* context = GadgetCliGetContext();
    if (context && FirstTime(&context->loggedPaint))
      LogMsg(2, u"GadgetCli: team token %u is not valid; the prop's texture stays", token);
    return;
  }
  const uint32_t party = MissionCliGetTeamPartyId(token, 0);
  const uint32_t color = party ? MissionCliGetPartyTeamColor(party) : 0;
  const uint32_t* cape = party ? MissionCliGetPartyGuildCape(party) : nullptr;
  // A cape is composed even when the colour is 0; without one, a colour of 0 leaves the texture
  // untouched.
  if (second && cape) {
    CompositeTabard tabard;
    memcpy(&tabard, cape, sizeof(tabard));
    CompositeComposeTeamTexture(texture, 0, &tabard, color);
    return;
  }
  if (!color) return;
  const ConstColorShift shift = ConstColorGetTeamInfo(color);
  GrTextureAdjustColor(texture, shift.brightness, shift.contrast, shift.hue, shift.saturation,
                       shift.lightness);
}
