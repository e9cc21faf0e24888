// The cinematic client: its context, its eight server messages, the start and
// end sequences around a playing script and the API the game camera and the
// cinematic effects window call.
//
// The messages that need a script (0xff, 0x101, 0x102, 0x104) are ignored with
// a log line without one; the end sequence undoes exactly what the start
// sequence did, however the script ends (update after its end, a new
// cinematic, a lost connection), so the camera, the sound mix and the held-back
// downloads always come back.
#include <iterator>

#include "base/rtl/assert.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "krz/cinematic/cinematiccli.h"
#include "krz/cinematic/cli/ciclicalls.h"
#include "krz/cinematic/cli/ciclipriv.h"
#include "krz/mission/modcli.h"

namespace {

constexpr const char* kClient = "CinematicCli";
constexpr uint32_t U8 = MODCLI_U8, U16 = MODCLI_U16, U32 = MODCLI_U32, VAR = MODCLI_VARDATA;

#define CI_DEF(id, ...) constexpr uint32_t kDef##id[] = {id __VA_OPT__(, ) __VA_ARGS__};
CI_DEF(0x61)
CI_DEF(0xfd)
CI_DEF(0xfe, U8, U8)
CI_DEF(0xff, U8)
CI_DEF(0x100, U8)
CI_DEF(0x101, U32, U16, ModCliStr(80))
CI_DEF(0x102)
CI_DEF(0x103, ModCliVar(1024, 1), VAR)
CI_DEF(0x104)

struct RecEmpty {
  uint32_t msgId;
};
struct RecValue {
  uint32_t msgId, value;
};
struct RecTwo {
  uint32_t msgId, a, b;
};
struct RecBind {
  uint32_t msgId, token, agent;
  wchar name[80];
};
struct RecChunk {
  uint32_t msgId, count;
  uint8_t bytes[1024];
};
static_assert(MsgDefGetSendBytes(kDef0x61) == sizeof(RecEmpty));
static_assert(MsgDefGetSendBytes(kDef0xfe) == sizeof(RecTwo));
static_assert(MsgDefGetSendBytes(kDef0xff) == sizeof(RecValue));
static_assert(MsgDefGetSendBytes(kDef0x101) == sizeof(RecBind));
static_assert(MsgDefGetSendBytes(kDef0x103) == sizeof(RecChunk));

// The start sequence: the script plays, the map and the agent view switch to
// their cinematic modes, the windows hear of it and downloads are held back.
void StartSequence(CinematicCliContext* context, uintptr_t noticeValue) {
  const CinematicCalls& calls = CinematicCli();
  context->script->Begin();
  if (calls.mapIsCreated()) calls.mapCinematicBegin();
  calls.avCinematicBegin();
  ModCliNotifyValue(CINEMATIC_NOTICE_STARTED, noticeValue);
  calls.downloadSuspend(true);
}

// The end sequence: the sound mix, the map's updates, the agent view and the
// downloads come back and the script goes.
void EndSequence(CinematicCliContext* context, bool notify) {
  const CinematicCalls& calls = CinematicCli();
  CineScript* script = context->script;
  const bool playing = script->Flags() & CINE_FLAG_PLAYING;
  script->RestoreVolumes();
  if (playing) {
    calls.mapCinematicEnd();
    calls.avCinematicEnd();
  }
  context->script = nullptr;
  delete script;
  if (notify) ModCliNotify(CINEMATIC_NOTICE_ENDED, nullptr);
  if (playing) calls.downloadSuspend(false);
}

// A running cinematic ends before a new one.
void EndRunning(CinematicCliContext* context) {
  if (!context->script) return;
  LogMsgA(0, "Cinematic already running (map #%d)", CinematicCliLogMapId());
  context->script->Stop();
  EndSequence(context, true);
}

// The script of a message that needs one, or null (logged).
CineScript* Script(uint32_t msgId) {
  CineScript* script = CinematicCliGetContext()->script;
  if (!script) ModCliRefuse(kClient, msgId, "no cinematic");
  return script;
}

uint32_t OnStop(const void*, uintptr_t) {
  if (CineScript* script = CinematicCliGetContext()->script) script->Stop();
  return 1;
}

uint32_t OnSkipCount(const void* record, uintptr_t) {
  const auto& r = *static_cast<const RecTwo*>(record);
  CineScript* script = CinematicCliGetContext()->script;
  if (!script || !(script->Flags() & CINE_FLAG_PLAYING)) return 1;
  CinematicNoticeSkipCount notice = {r.a, r.b};
  ModCliNotify(CINEMATIC_NOTICE_SKIP_COUNT, &notice);
  return 1;
}

uint32_t OnPlayTrack(const void* record, uintptr_t) {
  const auto& r = *static_cast<const RecValue*>(record);
  if (CineScript* script = Script(r.msgId)) script->PlayTrack(r.value);
  return 1;
}

uint32_t OnStartEmpty(const void* record, uintptr_t) {
  const auto& r = *static_cast<const RecValue*>(record);
  CinematicCliContext* context = CinematicCliGetContext();
  EndRunning(context);
  context->script = new CineScript(nullptr, 0);
  context->buffer.clear();
  context->bufferDropped = false;
  StartSequence(context, 0);
  if (r.value) ModCliNotify(CINEMATIC_NOTICE_NO_SKIP, nullptr);
  return 1;
}

uint32_t OnBind(const void* record, uintptr_t) {
  const auto& r = *static_cast<const RecBind*>(record);
  if (CineScript* script = Script(r.msgId)) script->Bind(r.token, r.agent, r.name);
  return 1;
}

uint32_t OnStart(const void* record, uintptr_t) {
  const auto& r = *static_cast<const RecEmpty*>(record);
  CineScript* script = Script(r.msgId);
  if (!script) return 1;
  // A second start would save the cinematic's own sound mix as the game's.
  if (script->Flags() & CINE_FLAG_PLAYING) return ModCliRefuse(kClient, r.msgId, "already playing");
  StartSequence(CinematicCliGetContext(), 1);
  return 1;
}

uint32_t OnChunk(const void* record, uintptr_t) {
  const auto& r = *static_cast<const RecChunk*>(record);
  CinematicCliContext* context = CinematicCliGetContext();
  EndRunning(context);
  const unsigned count = r.count < sizeof(r.bytes) ? r.count : unsigned(sizeof(r.bytes));
  if (count) {
    if (context->bufferDropped) return 1;
    if (context->buffer.size() + count > CINEMATIC_BUFFER_MAX) {
      context->buffer.clear();
      context->bufferDropped = true;
      return ModCliRefuse(kClient, r.msgId, "script above 1 MiB");
    }
    context->buffer.insert(context->buffer.end(), r.bytes, r.bytes + count);
    return 1;
  }
  if (context->bufferDropped) {
    context->bufferDropped = false;
    return 1;
  }
  context->script = new CineScript(context->buffer.data(), unsigned(context->buffer.size()));
  context->buffer.clear();
  context->buffer.shrink_to_fit();
  return 1;
}

uint32_t OnEnd(const void* record, uintptr_t) {
  const auto& r = *static_cast<const RecEmpty*>(record);
  if (CineScript* script = Script(r.msgId)) script->AskToEnd();
  return 1;
}

const MsgSendRow kSendRows[] = {ModCliSendRow(kDef0x61)};
const MsgRecvRow kRecvRows[] = {
    ModCliRow(kDef0xfd, OnStop),       ModCliRow(kDef0xfe, OnSkipCount),
    ModCliRow(kDef0xff, OnPlayTrack),  ModCliRow(kDef0x100, OnStartEmpty),
    ModCliRow(kDef0x101, OnBind),      ModCliRow(kDef0x102, OnStart),
    ModCliRow(kDef0x103, OnChunk),     ModCliRow(kDef0x104, OnEnd),
};

}  // namespace

CinematicCliContext* CinematicCliCreate() {
  auto* context = new CinematicCliContext();
  CinematicCliAgentRegister();
  return context;
}

void CinematicCliDestroy(CinematicCliContext* context) {
  if (!context) return;
  delete context->script;
  delete context;
}

CinematicCliContext* CinematicCliGetContext() {
  auto* context = static_cast<CinematicCliContext*>(PropGet(PROP_SLOT_CINEMATIC));
  ASSERTMSG(context, "CinematicCliContext");
  return context;
}

void CinematicCliRegisterMessages() {
  MsgChannelRegister(0, nullptr, kSendRows, unsigned(std::size(kSendRows)), kRecvRows,
                     unsigned(std::size(kRecvRows)));
}

bool CinematicCliIsRunning() { return CinematicCliGetContext()->script != nullptr; }

uint32_t CinematicCliSkip() {
  if (CinematicCliIsRunning()) {
    RecEmpty record = {0x61};
    ModCliSend(&record, sizeof(record));
  }
  return 0;
}

void CinematicCliUpdate(float seconds, float position[3], float lookAt[3], float* fov,
                        uint32_t* flags) {
  CinematicCliContext* context = CinematicCliGetContext();
  ASSERTMSG(context->script, "context->script");
  CineScript* script = context->script;
  *flags = 0;
  if (script->Flags() & CINE_FLAG_PLAYING) {
    script->Advance(seconds);
    script->GetCamera(context->position, context->lookAt, &context->fov);
    if (script->Flags() & CINE_FLAG_LOOKAT_MOVING) *flags |= 0x2;
  }
  for (int n = 0; n < 3; ++n) {
    position[n] = context->position[n];
    lookAt[n] = context->lookAt[n];
  }
  *fov = context->fov;
  if ((script->Flags() & CINE_FLAG_ENDING) && !script->CommandsPending()) {
    *flags |= 0x1;
    EndSequence(context, true);
  }
}

void CinematicCliReset() {
  CinematicCliContext* context = CinematicCliGetContext();
  if (context->script) EndSequence(context, false);
  context->buffer.clear();
  context->buffer.shrink_to_fit();
  context->bufferDropped = false;
  context->agent = 0;
}
