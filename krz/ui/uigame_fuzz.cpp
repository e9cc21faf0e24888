// The "Game" frame driven by the fuzzer's bytes: the notices the mission
// client and the connection API make from server data (creation go-ahead and
// answers, map connect and load, summary questions, dialog texts, lost and
// ended connections, skill files, travel questions and targets, leave
// requests) and posted events of codes 27 and 35, with every field from the
// bytes and in any order, delivered to a live Game frame whose screens are
// recording frames (the creation frame is the real one over the least forms
// of its panes). The neighbours' answers (pregame state, connection, map,
// observer and PvP modes, reconnect records) move with the bytes too, and the
// pregame's and the other children's notifications come in between. Nothing
// the server sends may assert, crash or leak.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/prop.h"
#include "base/rtl/time.h"
#include "engine/event/event.h"
#include "engine/frame/frame.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frinput_fuzzutil.h"
#include "engine/text/text.h"
#include "krz/mission/missionclinotice.h"
#include "krz/net/cli/gcapi.h"
#include "krz/net/cli/gcresults.h"
#include "krz/pref/prapi.h"
#include "krz/ui/char/uichselect.h"
#include "krz/ui/game/charcreate/charcreate.h"
#include "krz/ui/uidistrict.h"
#include "krz/ui/uifuzz_util.h"
#include "krz/ui/uigame.h"
#include "krz/ui/uigame_testfakes.h"
#include "krz/ui/uipregame.h"
#include "krz/ui/uishell.h"

namespace {

// The fuzzer's bytes; reads past the end give zeros.
struct Bytes {
  const uint8_t* pos;
  const uint8_t* end;
  bool More() const { return pos < end; }
  uint8_t U8() { return pos < end ? *pos++ : 0; }
  uint32_t U32() {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= uint32_t(U8()) << (8 * i);
    return value;
  }
  float F32() {
    const uint32_t bits = U32();
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
  }
  void Fill(void* out, size_t count) {
    for (size_t i = 0; i < count; ++i) static_cast<uint8_t*>(out)[i] = U8();
  }
  // A word that is mostly small (a map, a result, a state): one byte, or a
  // whole word when the byte is 0xFF.
  uint32_t Small() {
    const uint8_t b = U8();
    return b == 0xFF ? U32() : b;
  }
  // A terminated text of up to max units, as the mission client's records
  // hold them.
  std::u16string Text(unsigned max) {
    const unsigned count = U8() % (max + 1);
    std::u16string text;
    for (unsigned i = 0; i < count; ++i) {
      const char16_t unit = char16_t(U8() | (U8() << 8));
      if (!unit) break;
      text += unit;
    }
    return text;
  }
};

// Maps of the table and beyond it, and the ones the frame names.
uint32_t Map(Bytes& in) {
  static const uint32_t kMaps[] = {0, 1, 5, 549, 876, 877, 878, 5000, 0xFFFFFFFF};
  const uint8_t b = in.U8();
  return (b & 0x80) ? kMaps[b % (sizeof(kMaps) / sizeof(kMaps[0]))] : in.Small();
}

// Once per process: an empty content archive (the skins draw without their
// art), the graphics device, an interactive module context on its own clock
// and the preferences on their defaults with nothing sent.
void StartOnce() {
  static const bool started = [] {
    uifuzz::StartOnce("ui_game_fuzz");
    PrefServices* services = PrefGetServices();
    services->sendAccount = [](unsigned, const uint8_t*) {};
    services->sendCharacter = [](unsigned, const uint8_t*) {};
    services->timerAdd = [](float, uintptr_t) {};
    services->timerCancel = [](uintptr_t) {};
    PrefInitialize();
    return true;
  }();
  (void)started;
}

void Notice(uint32_t msg, void* param) { FrameBroadcast(msg, param, nullptr); }

// A posted event: the header, then the payload, cut to what the event holds,
// delivered as the event system delivers it to the frames and to the
// district counts.
void Posted(uint32_t code, const std::vector<uint8_t>& payload, uint32_t declared) {
  std::vector<uint8_t> event(sizeof(PostedEvent) + payload.size());
  const PostedEvent header{code, 0, declared};
  std::memcpy(event.data(), &header, sizeof(header));
  if (!payload.empty()) std::memcpy(event.data() + sizeof(header), payload.data(), payload.size());
  EventInfo info{};
  info.id = EVENT_POSTED;
  info.bytes = uint32_t(event.size());
  FrOnPostedEvent(&info, event.data());
  const uint32_t held = uint32_t(payload.size());
  DistrictCountsOnPosted(code, payload.empty() ? nullptr : payload.data(), declared < held ? declared : held);
}

// The neighbours' answers from the bytes.
void MoveWorld(Bytes& in) {
  static const uint32_t kStates[] = {UI_STATE_PREGAME,  UI_STATE_PREGAME_CHAR_SELECT,
                                     UI_STATE_PREGAME_CHAR_CREATE_PREPARE, 5, 0xFFFFFFFF};
  const uint8_t flags = in.U8();
  g_game.connected = flags & 0x1;
  g_game.observer = flags & 0x2;
  g_game.pvpMode = flags & 0x4;
  g_game.connecting = flags & 0x8;
  g_game.reconnectRecord = flags & 0x10;
  g_game.reconnectOk = flags & 0x20;
  g_game.mapLoads = !(flags & 0x40);
  g_game.agentValid = flags & 0x80;
  g_game.pregameState = kStates[in.U8() % (sizeof(kStates) / sizeof(kStates[0]))];
  g_game.pregameStateAfterPrepare = kStates[in.U8() % (sizeof(kStates) / sizeof(kStates[0]))];
  g_game.ownMapId = Map(in);
  g_game.mapId = Map(in);
  g_game.mapKind = in.Small();
  g_game.mapType = in.Small();
  g_game.districtLanguage = in.Small();
  g_game.territory = int32_t(in.Small() - 3u);
  g_game.accountTerritory = int32_t(in.Small() - 3u);
  g_game.secondary = in.Small();
  g_game.controlledAgent = in.Small();
  g_game.preferredTerritory = int32_t(in.Small() - 3u);
  g_game.preferredLanguage = int32_t(in.Small() - 1u);
  g_game.summaryMap = Map(in);
  g_game.composite.assign(in.U8() % 18, 0);
  for (uint32_t& word : g_game.composite) word = in.Small() * 37;
}

void PregameNotification(FrameId game, Bytes& in) {
  const FrameId pregame = FrameGetChild(game, UI_GAME_CHILD_PREGAME);
  if (!pregame || FrameIsDestroying(pregame)) return;
  static const uint32_t kCodes[] = {6, 7, 8, 9, 10, 11, 12, 13, 14};
  const uint32_t code = kCodes[in.U8() % (sizeof(kCodes) / sizeof(kCodes[0]))];
  switch (code) {
    case UI_PREGAME_NOTIFY_LOGIN_DONE: {
      GcResultPortal reply{};
      in.Fill(&reply, sizeof(reply));
      const GcResultPortal* holder = &reply;
      FrameNotifyParent(pregame, code, uintptr_t(&holder), 0);
      break;
    }
    case UI_PREGAME_NOTIFY_PLAY: {
      UiChSelectPlayRecord character{};
      in.Fill(&character, sizeof(character));
      character.summaryBytes %= 80;
      FrameNotifyParent(pregame, code, uintptr_t(&character), 0);
      break;
    }
    case UI_PREGAME_NOTIFY_ACCOUNT_NAME: {
      const std::u16string name = in.Text(64);
      FrameNotifyParent(pregame, code, uintptr_t(name.c_str()), 0);
      break;
    }
    case UI_PREGAME_NOTIFY_CARD_CHOSEN: FrameNotifyParent(pregame, code, in.U8() & 1, 0); break;
    default: FrameNotifyParent(pregame, code, 0, 0); break;
  }
}

// Another child's notification, without a record (the dialogs' buttons, the
// screens' back and leave).
void ChildNotification(FrameId game, Bytes& in) {
  static const int32_t kChildren[] = {0, 1, 2, 3, 4, 6, 8, 9, 10, 12, 13, 16};
  const int32_t code = kChildren[in.U8() % (sizeof(kChildren) / sizeof(kChildren[0]))];
  const FrameId child = FrameGetChild(game, code);
  if (!child || FrameIsDestroying(child)) return;
  const uint32_t notification = 6 + in.U8() % 8;
  if (code == UI_GAME_CHILD_CHAR_CREATE && notification == CHAR_CREATE_NOTIFY_CREATED) return;
  FrameNotifyParent(child, notification, 0, 0);
}

void RunInput(const uint8_t* data, size_t size) {
  GameFakesReset();
  UiGetTravelTarget() = UiTravelTarget();
  DistrictCountsCreate();
  IFrame* root = FrameCreateInternal(nullptr, 0, 0, nullptr, 0, nullptr);
  const FrameId rootId = root->msg.m_id;
  FrameId game = FrameCreate(rootId, 0, UI_ROOT_CHILD_GAME, UiGameFrameProc, 0, u"Game");
  Bytes in{data, data + size};
  unsigned steps = 0;
  while (in.More() && ++steps < 200 && game) {
    switch (in.U8() % 28) {
      case 0: Notice(UI_GAME_MSG_LOG_CLEARED, nullptr); break;
      case 1: Notice(UI_GAME_MSG_AGENT_INIT_REPORTING, nullptr); break;
      case 2: Notice(MISSION_NOTICE_CREATE_ASK, nullptr); break;
      case 3: {
        MissionNoticeCharAccepted notice{};
        in.Fill(notice.guid, sizeof(notice.guid));
        const std::u16string name = in.Text(20);
        notice.name = name.c_str();
        notice.value = in.U32();
        // The mission client bounds the summary to its record (1024 bytes).
        std::vector<uint8_t> summary((in.U8() | (in.U8() << 8)) % 1025);
        in.Fill(summary.data(), summary.size());
        notice.summaryBytes = uint32_t(summary.size());
        notice.summary = summary.empty() ? nullptr : summary.data();
        Notice(MISSION_NOTICE_CHAR_ACCEPTED, &notice);
        break;
      }
      case 4: {
        MissionNoticeValue notice{in.Small()};
        Notice(MISSION_NOTICE_CREATE_REFUSED, &notice);
        break;
      }
      case 5: {
        const std::u16string file = in.Text(40);
        uint32_t result = 0;
        MissionNoticeMapLoad notice{};
        notice.fileName = file.c_str();
        notice.mapId = Map(in);
        notice.mapKind = in.Small();
        notice.x = in.F32();
        notice.y = in.F32();
        notice.facing = in.F32();
        notice.connectFlags = in.Small();
        notice.result = &result;
        Notice(MISSION_NOTICE_MAP_LOAD, &notice);
        break;
      }
      case 6: {
        MissionNoticeSummaryAsk notice{Map(in), in.Small(), in.U32()};
        Notice(MISSION_NOTICE_SUMMARY_ASK, &notice);
        break;
      }
      case 7: {
        UiGameLeaveNotice notice{uintptr_t(in.U8() & 1), uintptr_t(in.U8() & 1)};
        Notice(UI_MSG_RETURN_TO_LOGIN, &notice);
        break;
      }
      case 8: {
        const std::u16string text = in.Text(122);
        MissionNoticeText notice{text.c_str()};
        Notice(MISSION_NOTICE_DIALOG_TEXT, &notice);
        break;
      }
      case 9: {
        MissionNoticeValue notice{in.Small()};
        Notice(MISSION_NOTICE_CONNECTION_LOST, &notice);
        break;
      }
      case 10: {
        MissionNoticeMapConnect notice{Map(in), in.Small(), in.Small()};
        Notice(MISSION_NOTICE_MAP_CONNECT, &notice);
        break;
      }
      case 11: {
        MissionNoticeConnectEnded notice{};
        notice.result = in.Small();
        in.Fill(notice.target, sizeof(notice.target));
        notice.value = in.U32();
        Notice(MISSION_NOTICE_CONNECT_ENDED, &notice);
        break;
      }
      case 12: {
        std::vector<uint32_t> ids(in.U8() % 16);
        for (uint32_t& id : ids) id = in.U32();
        MissionNoticeSkillFiles notice{uint32_t(ids.size()), ids.empty() ? nullptr : ids.data()};
        Notice(MISSION_NOTICE_SKILL_FILES, &notice);
        break;
      }
      case 13: {
        const std::u16string text = in.Text(122);
        UiGameTravelQuestionNotice notice{in.U32(), text.c_str()};
        Notice(UI_GAME_MSG_TRAVEL_QUESTION, &notice);
        break;
      }
      case 14: Notice(UI_GAME_MSG_TRAVEL_OUTPOST, nullptr); break;
      case 15: {
        UiGameTravelKeyNotice notice{};
        in.Fill(notice.key, sizeof(notice.key));
        Notice(UI_GAME_MSG_TRAVEL_KEY, &notice);
        break;
      }
      case 16: Notice(UI_GAME_MSG_TRAVEL_HERE, nullptr); break;
      case 17: Notice(UI_GAME_MSG_TRAVEL_OTHER, nullptr); break;
      case 18: {
        UiGameTravelMapNotice notice{Map(in), int32_t(in.Small() - 3u), int32_t(in.Small() - 1u), in.Small()};
        Notice(UI_GAME_MSG_TRAVEL_MAP, &notice);
        break;
      }
      case 19:
      case 20: {
        // An answer of code 27 (district counts) or 35 (the name check):
        // mostly whole records, sometimes short or long.
        const uint32_t code = in.U8() & 1 ? GC_RESULT_CODE_DISTRICT_COUNTS : GC_RESULT_CODE_PLAY_CHARACTER;
        const uint8_t shape = in.U8();
        size_t bytes = code == GC_RESULT_CODE_PLAY_CHARACTER ? sizeof(GcResultPlayCharacter) : sizeof(GcResultDistrictCounts);
        if (shape & 0x80) bytes = shape & 0x7F;
        std::vector<uint8_t> payload(bytes);
        in.Fill(payload.data(), payload.size());
        if (code == GC_RESULT_CODE_PLAY_CHARACTER && payload.size() >= 4 && (shape & 0x40)) payload[0] = payload[1] = payload[2] = payload[3] = 0;
        uint32_t declared = uint32_t(payload.size());
        if (shape & 0x20) declared = in.U32();
        Posted(code, payload, declared);
        break;
      }
      case 21: {
        std::vector<uint8_t> payload(in.U8());
        in.Fill(payload.data(), payload.size());
        Posted(in.U32(), payload, uint32_t(payload.size()));
        break;
      }
      case 22:
      case 23: {
        FrameMsgTick tick{0.016f, 0.016f};
        CMsg::Broadcast(FRAME_MSG_TICK, &tick, nullptr);
        break;
      }
      case 24: MoveWorld(in); break;
      case 25: PregameNotification(game, in); break;
      case 26: ChildNotification(game, in); break;
      default: DistrictCountsRequest(Map(in), in.Small()); break;
    }
    // The state is asked for between the messages, as the windows ask.
    (void)UiGetState();
  }
  FrameDestroy(game);
  FrameDestroy(rootId);
  FrameReleaseIds();
  FrStartupTestReset();
  DistrictCountsDestroy();
  // Decoded texts stay cached for a minute unused: let them go, so that the
  // texts of one input do not pile up over the run.
  uifuzz::EndInput();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  StartOnce();
  // The process-wide caches (fonts, skins, texts) are made by a first input
  // that opens every dialog, so that the leak check of each input sees only
  // what the input keeps.
  static const bool warmed = [] {
    const uint8_t warm[] = {8, 3, 'a', 0, 'b', 0, 'c', 0, 13, 2, 'x', 0, 'y', 0, 1, 0, 0, 0,
                            11, 5, 9, 1};
    RunInput(warm, sizeof(warm));
    return true;
  }();
  (void)warmed;
  RunInput(data, size);
  return 0;
}
