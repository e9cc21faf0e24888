// Recording forms of the shell frames' neighbours (see the header).
#include "krz/ui/uishell_testfakes.h"

#include <cstring>

#include "engine/frame/frame.h"
#include "engine/map/mapupdate.h"
#include "engine/model/model.h"
#include "krz/agentview/avapi.h"
#include "krz/comm/commcli.h"
#include "krz/mission/missioncli.h"
#include "krz/net/cli/gcapi.h"
#include "krz/ui/uiapi.h"

// Replaces map, agent-view, model, chat and mission calls with forms that write to two global
// records. The preference setters store the value in g_prefs and add a line to g_shell.calls, so
// tests can check both the final state and the order; the getters only read the records, so tests
// set their answers beforehand. ShellFakesReset returns both records to their defaults.
ShellFakes g_shell;
ShellPrefs g_prefs;

namespace {

uintptr_t UrlListenerProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_CREATE) FrameRegisterMessage(hdr->frameId, UI_MSG_LAUNCH_URL);
  // Storing a std::string copies the address, which the sender may free after the broadcast.
  if (hdr->msgId == UI_MSG_LAUNCH_URL) g_shell.urls.push_back(static_cast<const char*>(param));
  return FrameDefProc(hdr, param, reply);
}

}  // namespace

void ShellFakesReset() {
  g_shell = ShellFakes();
  g_prefs = ShellPrefs();
}

void ShellFakesListenUrls() {
  FrameCreate(0, FRAME_STYLE_HIDDEN, 77,
              UrlListenerProc, 0, u"UrlListener");
}

void MissionCliGetReconnectTarget(uint8_t target[MISSION_TARGET_BYTES]) {
  memcpy(target, g_shell.reconnectTarget, MISSION_TARGET_BYTES);
}
int32_t GcApiGetAccountTerritory() { return g_shell.accountTerritory; }

// --- map and agent view

void MapSetPref(uint32_t pref, int32_t value) {
  // The mask keeps the index inside the eight entries, so preference 9 would share entry 1; the
  // recorded line keeps the full number.
  g_prefs.map[pref & 7] = value;
  g_shell.calls.push_back("MapSetPref " + std::to_string(pref) + " " + std::to_string(value));
}
int32_t MapGetPref(uint32_t pref) { return g_prefs.map[pref & 7]; }
void MapApplyTerrainPrefs() { g_shell.calls.push_back("MapApplyTerrainPrefs"); }
uint32_t AvPrefGet(uint32_t pref) { return g_prefs.av[pref & 7]; }
void AvPrefSet(uint32_t pref, uint32_t value) {
  g_prefs.av[pref & 7] = value;
  g_shell.calls.push_back("AvPrefSet " + std::to_string(pref) + " " + std::to_string(value));
}
void AvHideOverlays() { g_shell.calls.push_back("AvHideOverlays"); }
void AvShowOverlays() { g_shell.calls.push_back("AvShowOverlays"); }
void ModelSetImpostorsSuppressed(uint32_t on) {
  g_shell.calls.push_back("ModelSetImpostorsSuppressed " + std::to_string(on));
}

// --- chat

void CommCliPrintMessage(uint32_t channel, const wchar* coded) {
  // A null text is recorded as an empty string, since a std::u16string cannot be built from null.
  g_shell.printed.push_back({channel, coded ? std::u16string(coded) : u""});
}
