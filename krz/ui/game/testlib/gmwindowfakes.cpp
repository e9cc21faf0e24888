// Recording fakes of the floating windows of the game view and of the windows
// its notices make, for ui_game_test. Each replaces a whole least-form object
// (every procedure of it), so the linker never pulls the least form.
#include "krz/ui/game/testlib/gmwindowfakes.h"

#include "krz/ui/game/gmanimmonitor.h"
#include "krz/ui/game/gmnoticewindows.h"
#include "krz/ui/game/gmwindowprocs.h"
#include "krz/ui/game/gmwindows_least.h"

namespace {

std::vector<GmWindowFakeEvent> s_log;
GmWindowFakeHook s_hook;

constexpr uint32_t kFirstClassMsg = 70;
constexpr uint32_t kFirstNotice = 0x10000000;

uintptr_t FakeProc(const char* name, const FrameMsgHeader* hdr, void* param, void* reply) {
  const FrameId frame = hdr->frameId;
  switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
      GmWindowsLeastRecord(name);
      s_log.push_back({name, frame, FrameGetChildCode(frame), hdr->msgId,
                       param ? *static_cast<uintptr_t*>(param) : 0});
      // The hook may read a create parameter that lives only while the
      // window is made (a record on its maker's stack).
      if (s_hook) {
        uintptr_t ignored = 0;
        s_hook(s_log.back(), reinterpret_cast<void*>(s_log.back().param), nullptr, &ignored);
      }
      break;
    case FRAME_MSG_DESTROY:
      s_log.push_back({name, frame, FrameGetChildCode(frame), hdr->msgId, 0});
      break;
    default:
      if (hdr->msgId >= kFirstClassMsg && (hdr->msgId < 0x100 || hdr->msgId > kFirstNotice)) {
        s_log.push_back({name, frame, FrameGetChildCode(frame), hdr->msgId,
                         reinterpret_cast<uintptr_t>(param)});
        uintptr_t result = 0;
        if (s_hook && s_hook(s_log.back(), param, reply, &result)) return result;
        return 0;
      }
      break;
  }
  return GmWindowsLeastFrameProc(hdr, param, reply);
}

}  // namespace

std::vector<GmWindowFakeEvent>& GmWindowFakeLog() { return s_log; }

void GmWindowFakeClear() {
  s_log.clear();
  s_hook = nullptr;
}

void GmWindowFakeSetHook(GmWindowFakeHook hook) { s_hook = std::move(hook); }

std::vector<GmWindowFakeEvent> GmWindowFakeEvents(const char* proc, uint32_t msg) {
  std::vector<GmWindowFakeEvent> out;
  for (const GmWindowFakeEvent& event : s_log)
    if ((!proc || event.proc == proc) && event.msg == msg) out.push_back(event);
  return out;
}

#define GM_FAKE(name)                                                           \
  uintptr_t name(const FrameMsgHeader* hdr, void* param, void* reply) {        \
    return FakeProc(#name, hdr, param, reply);                                 \
  }

// gmwindowprocs_least.cpp
GM_FAKE(GmDyeFrameProc)
GM_FAKE(GmHairFrameProc)
GM_FAKE(GmMercenaryRosterProc)
GM_FAKE(GmNpcInteractProc)
GM_FAKE(GmSelectMissionProc)
GM_FAKE(GmVoteProc)
// map/mapwindow_least.cpp, party/partywindows_least.cpp
GM_FAKE(MapWindow)
GM_FAKE(PartyBattle)
GM_FAKE(PartyMinions)
GM_FAKE(PartySearch)
GM_FAKE(Party)
// inventory/invwindows_least.cpp
GM_FAKE(Inventory)
GM_FAKE(InvAccount)
GM_FAKE(InvAggregate)
GM_FAKE(InvAuxiliary)
GM_FAKE(InvEquipSet)
GM_FAKE(InvUpgrade)
GM_FAKE(Salvage)
GM_FAKE(Vendor)
GM_FAKE(TempltCodeProc)
GM_FAKE(TempltLoadProc)
GM_FAKE(TempltManage)
GM_FAKE(TempltSaveProc)
// gmcharwindows_least.cpp, autotourn/, guild/, observe/
GM_FAKE(Attributes)
GM_FAKE(FeatBoard)
GM_FAKE(PvpItemCreate)
GM_FAKE(ScoreChart)
GM_FAKE(AutoTourn)
GM_FAKE(Guild)
GM_FAKE(ObserveSelect)
// gmanimmonitor_least.cpp
GM_FAKE(GmAnimMonitorProc)
// gmnoticewindows_least.cpp
GM_FAKE(CreditsProc)
GM_FAKE(Book)
GM_FAKE(GmQuestCompleteProc)
GM_FAKE(ScoreSummaryProc)
GM_FAKE(PtRedirectProc)
