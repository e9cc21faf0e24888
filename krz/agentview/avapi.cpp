/*
 * Turns calls that name an agent by id into calls on the view the manager holds for it, and keeps
 * a few module-wide settings in the manager itself. Creation builds a view and hands it to the
 * manager; for characters, selection and a broadcast notice follow. Position, height, direction,
 * velocity and opacity calls require an existing view, while the type, filter and validity queries
 * accept an agent without one.
 */
#include "krz/agentview/avapi.h"

#include <cstdarg>
#include <cstring>

#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/agent/agent.h"
#include "engine/frame/frame.h"
#include "engine/text/text.h"
#include "krz/agentview/avmanager.h"
#include "krz/agentview/avmodules.h"
#include "krz/agentview/avnotice.h"
#include "krz/agentview/avselect.h"
#include "krz/char/charcli.h"
#include "krz/const/constdata.h"

using IAgentView::CView;

namespace {

// The id itself travels in the pointer argument, so a notice handler must cast it back and never
// dereference it.
void* AgentParam(uint32_t agent) { return reinterpret_cast<void*>(uintptr_t(agent)); }

void CreateChar(uint32_t agent, uint32_t classCode, uint32_t playerId) {
  CView* view =
      AvCharViewCreate(agent, classCode, CharCliAgentGetAllegiance(agent), playerId);
  // If the manager does not take the view, neither the selection nor the notice's listeners hear
  // of the agent.
  if (!ManagerAddView(view)) return;
  AvSelectAgentAdded(agent);
  FrameBroadcast(AV_NOTICE_VIEW_CREATED, AgentParam(agent), nullptr);
}

// For callers that dereference the result at once: a missing view is a caller error, caught by the
// assertion.
CView* Require(uint32_t agent) {
  CView* view = ManagerFindAgent(agent);
  ASSERTMSG(view, "ptr");
  return view;
}

// The log string whose parameters are a coded string (kind 10) and a text
// (kind 7).
constexpr uint32_t kLogCodedString = 1864;

}  // namespace

void AvCreateChar(uint32_t agent, uint32_t classCode) { CreateChar(agent, classCode, 0); }

void AvCreatePlayerChar(uint32_t agent, uint32_t classCode, uint32_t playerId) {
  CreateChar(agent, classCode, playerId);
}

void AvCreateGadget(uint32_t agent, uint32_t gadget) {
  ASSERTMSG(!ManagerFindAgent(agent), "!ManagerFindAgent(agent)");
  ManagerAddView(AvGadgetViewCreate(agent, gadget));
}

void AvDestroyAgent(uint32_t agent) {
  // The view is optional here, but the notice goes out either way, after the removal.
  if (CView* view = ManagerFindAgent(agent)) ManagerRemoveView(view);
  FrameBroadcast(AV_NOTICE_VIEW_DESTROYED, AgentParam(agent), nullptr);
}

void AvDestroyGadget(uint32_t agent) {
  CView* view = AvFindGadgetView(agent);
  ASSERTMSG(view, "ptr");
  ManagerRemoveView(view);
}

bool AvValidate(uint32_t agent) { return ManagerFindAgent(agent) && AgentIsValid(agent); }

uint32_t AvGetAgentType(uint32_t agent) {
  CView* view = ManagerFindAgent(agent);
  return view ? view->Type() : 0;
}

void AvGetAgentPos(Vec3* out, uint32_t agent) { *out = Require(agent)->Position(); }
float AvGetAgentHeight(uint32_t agent) { return Require(agent)->Height(); }
void AvGetAgentDirection(Vec2* out, uint32_t agent) { *out = Require(agent)->Facing(); }
void AvGetAgentVelocity(Vec3* out, uint32_t agent) { Require(agent)->GetVelocity(out); }
void AvSetAgentOpacity(uint32_t agent, uint8_t opacity) { Require(agent)->SetBaseOpacity(opacity); }

bool AvTestAgentFilter(uint32_t agent, uint32_t mask) {
  CView* view = ManagerFindAgent(agent);
  uint32_t penalty;
  // The penalty is required by the call but dropped; only the match counts.
  return view && view->TestFilter(mask, &penalty);
}

void AvSetSkillFloaterStyle(uint32_t style) { AvManagerGet().skillFloaterStyle = style; }
uint32_t AvGetSkillFloaterStyle() { return AvManagerGet().skillFloaterStyle; }

void AvAlertAdd() { ++AvManagerGet().alertCount; }
void AvAlertRemove() {
  AvManager& m = AvManagerGet();
  // Each remove must pair with an earlier add. After two adds, one remove leaves the count at 1
  // and the alert still on.
  ASSERTMSG(m.alertCount, "s_refCountAlert");
  --m.alertCount;
}
bool AvIsAlert() { return AvManagerGet().alertCount != 0; }

void AvReleaseModelDeferred(HandleRec* model) { AvManagerGet().deferredModels.Add(model); }

void AvLog(int severity, const wchar* format, ...) {
  wchar text[256];
  va_list args;
  va_start(args, format);
  StrPrintfArgs(text, 256, format, args);
  va_end(args);
  // The finished text goes through "%s" so that a percent sign in it is not read as a format
  // again.
  LogMsg(severity, u"%s", text);
}

namespace {
// Decode callback: the severity comes back through the pointer-sized user parameter.
void LogDecoded(uintptr_t severity, const wchar* text) { LogMsg(int(severity), u"%s", text); }
}  // namespace

void AvLogCoded(int severity, const wchar* coded, const wchar* format, ...) {
  wchar text[256];
  va_list args;
  va_start(args, format);
  StrPrintfArgs(text, 256, format, args);
  va_end(args);
  const wchar* encoded = TextEncodeParams(kLogCodedString, TEXT_PARAM_SEGMENT_1, coded,
                                          TEXT_PARAM_LITERAL_1, static_cast<const wchar*>(text), 0);
  TextDecode(encoded, LogDecoded, uintptr_t(severity));
}

bool AvSkillGetNameId(uint32_t skill, uint32_t* nameId) {
  // Valid ids run from 0 to CONST_SKILLS - 1; for others nameId is left unwritten.
  if (skill >= CONST_SKILLS) return false;
  // The field is found by byte offset, and copying it avoids any alignment demand on the row.
  memcpy(nameId, ConstSkillGetData(skill) + CONST_SKILL_NAME_BYTE, sizeof(*nameId));
  return true;
}
