// Recording forms of the root frame's neighbours (see the header).
#include "krz/ui/uiroot_testfakes.h"

#include "base/os/oswindow.h"
#include "base/services/url.h"
#include "engine/event/event.h"
#include "engine/frame/frame.h"
#include "engine/sound/sound.h"
#include "engine/text/text.h"
#include "krz/char/charcli.h"
#include "krz/chat/ctchatedit.h"
#include "krz/chat/ctchatlog.h"
#include "krz/comm/commcli.h"
#include "krz/download/dnapi.h"
#include "krz/mission/missioncli.h"
#include "krz/net/cli/gcapi.h"
#include "krz/ui/dialog/dlgoptions.h"
#include "krz/ui/uiapi.h"
#include "krz/ui/uishell.h"
#include "krz/ui/uishell_testfakes.h"

// These functions take the place of the real modules when the test is linked, and they share this
// one record. Plain calls are logged by name in call order, while chat lines, opened addresses and
// ping samples have their own fields. Answers come from g_root and g_shell, which a test sets
// beforehand.
RootFakes g_root;

// Assigning a new object also resets fields added later.
void RootFakesReset() { g_root = RootFakes(); }

namespace {
// Arguments follow the name after a space; the tests compare these lines literally.
void Call(const std::string& line) { g_root.calls.push_back(line); }
}  // namespace

void ChatLogAdd(const wchar* text, uint32_t channel) {
  g_root.chat.push_back({channel, text ? std::u16string(text) : u""});
}
void ChatLogSetReady() { Call("ChatLogSetReady"); }
void ChatLogClearReady() { Call("ChatLogClearReady"); }
void ChatStart() { Call("ChatStart"); }
void ChatLogClear() { Call("ChatLogClear"); }
void ChatEditRefreshNames() { Call("ChatEditRefreshNames"); }
void CommCliFreeLines() { Call("CommCliFreeLines"); }
// Only id 7 has a name of its own; others get "?".
const wchar* CharCliPlayerGetEncodedName(uint32_t playerId) {
  return TextEncodeParams(8, TEXT_PARAM_LITERAL_1, playerId == 7 ? u"Ann" : u"?", 0);
}
bool MissionCliIsGameMaster() { return g_shell.gameMaster; }
bool MissionCliIsObserver() { return g_shell.observer; }
void MissionCliResetChapterMasks() { Call("MissionCliResetChapterMasks"); }
uint32_t MissionCliCancelConnect() {
  Call("MissionCliCancelConnect");
  return 0;
}
uint32_t MissionCliGetConfigValue(const char* name, uint32_t defaultValue) {
  Call(std::string("MissionCliGetConfigValue ") + name);
  // Handing back the default lets the caller behave as if nothing were configured.
  return defaultValue;
}
void GcApiSetSendInterval(uint32_t ms) { Call("GcApiSetSendInterval " + std::to_string(ms)); }
uint32_t GcApiGetStatsMode() { return g_root.statsMode; }
void GcApiGetPing(uint32_t* last, uint32_t* average) {
  // Counted on each call, even when both results are null.
  ++g_root.pings;
  if (last) *last = 40;
  if (average) *average = 30;
}
bool DownloadPump() {
  Call("DownloadPump");
  return true;
}
uint32_t SndUpdate() {
  Call("SndUpdate");
  return 0;
}
bool UrlOpenA(const char* address) {
  g_root.opened.push_back(address);
  return true;
}
bool OsWindowMinimize(HWindow) {
  Call("OsWindowMinimize");
  return false;
}
void EventQuit() { Call("EventQuit"); }

uintptr_t UiGameFrameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  // Without registering, the frame would not hear the broadcast state query.
  if (hdr->msgId == FRAME_MSG_CREATE) FrameRegisterMessage(hdr->frameId, UI_MSG_GET_STATE);
  if (hdr->msgId == UI_MSG_GET_STATE) {
    *static_cast<uint32_t*>(reply) = g_root.state;
    // Answered in full here, so the default handling is skipped.
    return 0;
  }
  return FrameDefProc(hdr, param, reply);
}

uintptr_t UiOptionsFrameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_CREATE) Call("UiOptionsFrameProc create");
  return FrameDefProc(hdr, param, reply);
}
