// The game view driven by the notices the module clients and the agent view
// broadcast from server data (both switches: the agent, camera, cinematic,
// chat, selection, map and HUD notices and the window, item, party and hero
// notices). Each input makes a game view (playing or
// observing by its first byte, with its HUD and the least forms of the
// windows) under a "Game" frame; each following record picks a notice and
// fills its record's fields from the bytes: agent and player ids partly from a
// few known ones (players with agents, the range's edges), item ids among
// them known to the item client with or without their detail, coded texts
// from a fixed set. Nothing may assert, crash or leak, and every frame over an agent
// stays inside its code range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/frame/frame.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "krz/account/acctcli.h"
#include "krz/agentview/avnotice.h"
#include "krz/char/charcli.h"
#include "krz/char/charclinotice.h"
#include "krz/char/cli/charclibuff.h"
#include "krz/char/cli/charclihero.h"
#include "krz/cinematic/cinematiccli.h"
#include "krz/comm/commcli.h"
#include "krz/const/constdata.h"
#include "krz/friend/friendcli.h"
#include "krz/guild/guildcli.h"
#include "krz/item/cli/itclipriv.h"
#include "krz/mission/cli/msclipriv.h"
#include "krz/mission/missionclinotice.h"
#include "krz/party/partycli.h"
#include "krz/party/partynotice.h"
#include "krz/pref/prapi.h"
#include "krz/ui/game/gmcam.h"
#include "krz/ui/game/gmcontext.h"
#include "krz/ui/game/gmview.h"
#include "krz/ui/uifuzz_util.h"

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
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  // An agent id: mostly one the fixture knows or an edge of the range.
  uint32_t Agent() {
    static const uint32_t kAgents[] = {0, 1, 40, 41, 42, 0xFFFFFF, 0x1000000, 0xFFFFFFFF};
    const uint8_t pick = U8();
    return pick < 240 ? kAgents[pick % std::size(kAgents)] : U32();
  }
  uint32_t Player() {
    static const uint32_t kPlayers[] = {0, 7, 8, 9, 12};
    const uint8_t pick = U8();
    return pick < 240 ? kPlayers[pick % std::size(kPlayers)] : U32();
  }
  uint32_t Small() {
    const uint8_t b = U8();
    return b == 0xFF ? U32() : b;
  }
  // A coded text of the fixed set; null only where the sender may send none.
  const wchar* Text(bool optional) {
    switch (U8() % (optional ? 5 : 4)) {
      case 0: return TextEncode(0);
      case 1: return TextEncode(Small());
      case 2: return TextEncodeParams(8, TEXT_PARAM_LITERAL_1, u"abc", 0);
      case 3: return TextEncodeParams(8, TEXT_PARAM_LITERAL_1, u"", 0);
      default: return nullptr;
    }
  }
};

constexpr uint32_t kLocalPlayer = 9;

void StartOnce() {
  static const bool started = [] {
    uifuzz::StartOnce("gmview_notice_fuzz");
    PrefServices* services = PrefGetServices();
    services->sendAccount = [](unsigned, const uint8_t*) {};
    services->sendCharacter = [](unsigned, const uint8_t*) {};
    services->timerAdd = [](float, uintptr_t) {};
    services->timerCancel = [](uintptr_t) {};
    PrefInitialize();
    static std::vector<uint8_t> maps(size_t{CONST_MISSION_MAPS} * CONST_MISSION_CLIENT_BYTES, 0);
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, maps.data());
    // Players 7 and 8 have agents 40 and 41; the local player 9 has 42.
    const uint32_t data[CHAR_CLASS_DATA_WORDS] = {};
    CharCliPlayerSet(7, 40, data, u"Ann");
    CharCliPlayerSet(8, 41, data, u"Bob");
    CharCliPlayerSet(kLocalPlayer, 42, data, u"Me");
    return true;
  }();
  (void)started;
}

void Notice(uint32_t id, void* param) {
  uintptr_t reply = 0;
  FrameBroadcast(id, param, &reply);
}
void* V(uint32_t value) { return reinterpret_cast<void*>(uintptr_t{value}); }

// Every child of the game view keeps a code of its own ranges.
void CheckCodes(FrameId view) {
  for (FrameId c = FrameGetRelative(view, FRAME_REL_FIRST_CHILD, 0); c;
       c = FrameGetRelative(view, FRAME_REL_NEXT_SIBLING, c)) {
    const int32_t code = FrameGetChildCode(c);
    const bool ordinary = code >= 0 && code < 256;
    const bool overAgent = code >= int32_t{GMVIEW_RANGE_FLOATING_TEXT} &&
                           code < int32_t{GMVIEW_RANGE_PARTY_MARKER + GMVIEW_AGENT_ID_LIMIT};
    if (!ordinary && !overAgent) abort();
  }
}

void Record(Bytes& in, FrameId view) {
  switch (in.U8() % 51) {
    case 0: Notice(0x10000007, V(in.Agent())); break;
    case 1: {
      AvNoticeStatus n{in.Agent(), in.U32(), in.U32()};
      Notice(0x10000009, &n);
      break;
    }
    case 2:
    case 3:
    case 4: {
      static const uint32_t kIds[] = {0x1000000D, 0x1000000F, 0x10000011};
      const uint32_t id = kIds[in.U8() % 3];
      AvNoticeFloat n{in.Agent(), in.U32(), in.Text(true), in.U32(), in.Small(),
                      in.U32(),   in.Small(), in.Small(), in.Agent(), in.U32()};
      Notice(id, &n);
      break;
    }
    case 5: {
      static const uint32_t kIds[] = {0x1000000E, 0x10000010, 0x10000012, 0x10000018, 0x1000001A,
                                      0x10000008, 0x10000022};
      Notice(kIds[in.U8() % std::size(kIds)], V(in.Agent()));
      break;
    }
    case 6: {
      CharNoticeText17 n{in.Agent(), in.Text(false)};
      Notice(0x10000017, &n);
      break;
    }
    case 7: {
      AvNoticeOverlay n{in.Agent(), in.U8(),         0,        in.Text(false), -int32_t(in.U8() % 8),
                        in.U32(),   in.U32(),        in.U32(), in.Text(true),  in.U32(),
                        in.U32()};
      n.prominent2 = n.prominent;
      Notice(in.U8() & 1 ? 0x10000019 : 0x1000001B, &n);
      break;
    }
    case 8: Notice(0x10000048, V(in.Player())); break;
    case 9: {
      AvNoticeHiddenDamage n{in.U32(), in.U32()};
      Notice(0x1000001F, &n);
      break;
    }
    case 10: {
      CharBuffTarget buff{in.Small(), in.U32(), in.U32(), in.Agent(), in.F32(), in.U32()};
      CharNoticeBuffTarget n{in.Agent(), &buff};
      Notice(0x10000055, &n);
      break;
    }
    case 11: Notice(0x10000057, V(in.U32())); break;
    case 12: {
      float eye[3], look[3], fov;
      CinematicCameraRecord n{eye, look, &fov};
      Notice(0x1000006E, &n);
      break;
    }
    case 13: {
      AvNoticeFocusMarker n{in.U32(), in.F32(), in.F32(), in.U32(), in.U32()};
      Notice(0x1000006F, &n);
      break;
    }
    case 14: {
      CinematicNoticeFade n{in.F32(), in.F32()};
      Notice(0x10000070, &n);
      break;
    }
    case 15: {
      CinematicNoticeEffect n{in.U32(), in.F32(), in.F32()};
      Notice(0x10000071, &n);
      break;
    }
    case 16: {
      AvNoticeShake n{in.F32(), in.F32(), in.Agent()};
      Notice(0x10000072, &n);
      break;
    }
    case 17: {
      CharNoticePointRecord n{in.F32(), in.F32(), {in.F32(), in.F32(), in.U32(), in.U32()}};
      Notice(0x10000073, &n);
      break;
    }
    case 18: Notice(in.U8() & 1 ? 0x10000075 : 0x10000079, nullptr); break;
    case 19: {
      uint32_t agent = in.Agent();
      Notice(in.U8() & 1 ? 0x1000008B : 0x1000008C, &agent);
      break;
    }
    case 20: {
      CharNoticeValueFloat n{in.Small(), in.F32()};
      Notice(0x10000034, &n);
      break;
    }
    case 21: {
      CommNoticePrint n{in.Small(), in.Text(false)};
      Notice(0x1000007E, &n);
      break;
    }
    case 22: {
      CharNoticeTextAgent n{in.Small(), in.Text(false), in.Text(true), in.Agent(), in.U8() & 1u};
      Notice(0x1000007F, &n);
      break;
    }
    case 23: {
      CharNoticeTextAbout n{in.Small(), in.Text(false), in.Player()};
      Notice(0x10000081, &n);
      break;
    }
    case 24: {
      MissionNoticeAnnounce n{in.Text(false), in.Text(true), 0, in.F32(), in.U32()};
      Notice(0x10000029, &n);
      break;
    }
    case 25: {
      MissionNoticeText n{in.Text(false)};
      Notice(0x100000A0, &n);
      break;
    }
    case 26: {
      CharHeroActive n{};
      n.hero = in.Small();
      n.agent = in.Agent();
      n.aiMode = in.Small();
      Notice(0x1000003A, &n);
      break;
    }
    case 27: {
      CharNotice0C n{in.Agent(), in.Text(false), in.Text(true), 0, in.Small()};
      Notice(0x1000000C, &n);
      break;
    }
    case 28: {
      CharNoticeHint n{in.Small(), in.Text(true), in.U32(), in.U32(), in.U32()};
      Notice(0x100000DF, &n);
      break;
    }
    case 29: {
      CharNoticeId n{in.Small()};
      Notice(0x100000E0, &n);
      break;
    }
    case 30: {
      GuildInvitation invitation{};
      invitation.kind = in.Small();
      GuildNoticeInvitation n{&invitation};
      Notice(0x100000D3, &n);
      break;
    }
    case 31: {
      uint32_t n[2] = {in.Small(), in.Small()};  // {search id, own search id}
      Notice(0x10000135, n);
      break;
    }
    case 32: {
      CharNoticeChallenge n{};
      n.id = in.Small();
      Notice(0x10000149, &n);
      break;
    }
    case 33: {
      AvNoticeTargets n{in.Agent(), in.U8(), in.Agent(), in.U8(), in.Agent(), in.U8()};
      Notice(0x10000020, &n);
      break;
    }
    case 34: {
      UiMsgGameSelect n{in.U8(), in.Agent()};
      Notice(0x100000B1, &n);
      break;
    }
    case 35: {
      UiMsgGameSelect n{in.U8(), in.Player()};
      Notice(0x100000B2, &n);
      break;
    }
    case 36: {
      AccountNoticeUnlock n{in.Small(), in.Small(), in.Small()};
      Notice(0x10000001, &n);
      break;
    }
    case 37: Notice(0x10000021, V(in.Player())); break;
    case 38: {
      static const uint32_t kIds[] = {0x1000008A, 0x100000C9, 0x100000CA, 0x10000191, 0x10000192,
                                      0x100000A2, 0x1000019B};
      Notice(kIds[in.U8() % std::size(kIds)], nullptr);
      break;
    }
    case 39: {
      AccountNoticeFlag n{in.Small(), in.U32(), in.U32(), in.U32()};
      Notice(0x100000BC, &n);
      break;
    }
    case 40: {
      uint32_t words[8] = {in.Small(), in.U32(), in.U32(), in.U32(), in.U32(), in.U32(), in.U32(), in.U32()};
      static const uint32_t kIds[] = {0x100000BE, 0x100000C0, 0x100000C1};
      const uint32_t id = kIds[in.U8() % std::size(kIds)];
      if (id == 0x100000BE) {
        // The account client's record: its texts are the client's own.
        const wchar* text = in.Text(true);
        const std::u16string name = text ? text : u"";
        text = in.Text(true);
        const std::u16string description = text ? text : u"";
        AccountNoticePvp n{words[0], name.empty() ? nullptr : name.c_str(),
                           description.empty() ? nullptr : description.c_str(), words[1]};
        Notice(id, &n);
      } else {
        Notice(id, words);
      }
      break;
    }
    case 41: Notice(0x100000C3, V(in.Small())); break;
    case 42: {
      FriendRecord record{};
      record.category = in.U8() % 6;
      record.status = in.U8() % 6;
      FriendNoticeChanged n{&record, in.U8() % 6u, in.U8() % 6u};
      Notice(0x10000089, &n);
      break;
    }
    case 43: {
      GuildNoticeMemberUpdated n{u"Member", in.U32(), in.U32()};
      Notice(0x100000D8, &n);
      break;
    }
    case 44: Notice(0x10000185, V(in.Agent())); break;
    case 45: {
      // A game master's skill notices, as key action 76 subscribes them.
      const uint32_t id = 0x10000023 + in.U8() % 5;
      FrameRegisterMessage(view, id);
      AvNoticeSkillTime n{in.Agent(), in.Small() | (in.U8() & 0x80 ? 0x1000u : 0u), in.F32(), in.F32()};
      Notice(id, &n);
      break;
    }
    case 46: {
      // The customization hides a queue (the player's HUD settings).
      static const int32_t kCodes[] = {92, 93, 95, 96, 112};
      GmViewSetControlShown(view, kCodes[in.U8() % std::size(kCodes)], in.U8() & 1, GMVIEW_SHOW_CUSTOMIZE);
      break;
    }
    case 47: {
      // The window, item, party and hero notices whose parameter is a value.
      static const uint32_t kIds[] = {0x10000066, 0x10000197, 0x10000198, 0x10000199, 0x100001A3,
                                      0x100001AA, 0x100001AD, 0x100001AF};
      const uint32_t id = kIds[in.U8() % std::size(kIds)];
      Notice(id, V(in.U8() & 1 ? in.Agent() : in.Small()));
      break;
    }
    case 48: {
      // Those whose record is words: agents, players, items and flags (not the
      // item use 0x1000019D: only the UI makes its record, which keeps its
      // assertions).
      static const uint32_t kIds[] = {
          0x100000E1, 0x100000EF, 0x100000F7, 0x10000104, 0x10000105, 0x100000F4, 0x100000FC,
          0x100000FE, 0x100000FF, 0x10000100, 0x100001A1, 0x10000106, 0x10000107, 0x10000108,
          0x100001A0, 0x1000002D, 0x10000116, 0x1000011D, 0x1000012E, 0x10000043,
          0x10000044, 0x10000045, 0x1000016A, 0x100001A8, 0x10000190, 0x10000196, 0x10000160,
          0x100000FB, 0x1000019E, 0x10000101, 0x100000B3, 0x100000A3, 0x1000004F, 0x1000011C,
          0x10000128, 0x10000150, 0x10000158, 0x100001B6, 0x100001B8};
      const uint32_t id = kIds[in.U8() % std::size(kIds)];
      uint32_t words[16];
      for (uint32_t& word : words) {
        switch (in.U8() % 3) {
          case 0: word = in.Agent(); break;
          case 1: word = in.Player(); break;
          default: word = in.Small(); break;
        }
      }
      Notice(id, words);
      break;
    }
    case 49: {
      // The window, party and hero notices whose record holds texts or
      // records of their senders.
      switch (in.U8() % 8) {
        case 0: {
          CharNoticeText2 n{1, in.Agent(), in.Text(true)};
          Notice(0x100000A4, &n);
          break;
        }
        case 1: {
          CharHeroActive n{};
          n.hero = in.Small();
          n.agent = in.Agent();
          n.inventoryId = in.Agent();
          n.aiMode = in.Small();
          Notice(0x10000038, &n);
          break;
        }
        case 2:
        case 3: {
          PrefNotice n{in.Small(), in.U32()};
          Notice(in.U8() & 1 ? 0x1000013F : 0x10000141, &n);
          break;
        }
        case 4: {
          PartyPlayerEntry player{in.Player(), in.Agent(), in.U32()};
          PartyNoticePlayer n{in.Small(), in.U8() & 1 ? &player : nullptr};
          Notice(0x10000121, &n);
          break;
        }
        case 5: {
          PartyNoticeResult n{in.U32(), in.Text(true)};
          Notice(0x10000117, &n);
          break;
        }
        case 6: {
          PartyNoticeEntryResult n{in.Small(), in.Small(), in.Text(true)};
          Notice(0x10000138, &n);
          break;
        }
        default: {
          CharNoticeVoteStart n{in.Text(true), in.U32()};
          Notice(0x1000006D, &n);
          break;
        }
      }
      break;
    }
    default: {
      MissionCliGetContext()->map = in.U8() & 1;
      break;
    }
  }
}

void RunInput(const uint8_t* data, size_t size) {
  Bytes in{data, data + size};
  const uint8_t mode = in.U8();
  MissionCliContext* mission = MissionCliGetContext();
  mission->playerFlags = (mode & 1) ? uint32_t{MISSION_PLAYER_OBSERVER} : 0u;
  mission->map = (mode >> 1) & 1;
  mission->mapId = mission->ownMapId = 10;
  mission->playerId = kLocalPlayer;
  GmContextCreate();
  // Items the item client knows: 1 (a stack) and 40 with their detail, 2 and
  // 41 by their general data alone, as the server may leave them.
  const std::u16string itemName = TextEncode(37000);
  for (const uint32_t id : {1u, 2u, 40u, 41u}) ItemCliGeneral({id, 300, 2, 0, 0, 0, 0, 0, 0});
  ItemCliDetail(ItemCliFindItem(1), 0, 5, itemName.c_str(), 0, nullptr);
  ItemCliDetail(ItemCliFindItem(40), 0, 1, itemName.c_str(), 0, nullptr);
  IFrame* root = FrameCreateInternal(nullptr, 0, 0, nullptr, 0, nullptr);
  const FrameId rootId = root->msg.m_id;
  const FrameId game = FrameCreate(rootId, 0, 1, FrameDefProc, 0, u"Game");
  FrameSetRect(game, {0, 0}, {1024, 768});
  const FrameId view = FrameCreate(game, 0x80, 6, GmViewFrameProc, (mode >> 2) & 1, nullptr);
  unsigned steps = 0;
  while (in.More() && ++steps < 300 && FrameIsValid(view)) {
    Record(in, view);
    CheckCodes(view);
    // As once per rendered frame: the coded texts handed out since go back.
    TextRecycleBuffers();
  }
  FrameDestroy(rootId);
  FrameReleaseIds();
  GmCamReset();
  ItemCliReset();
  GmContextDestroy();
  uifuzz::EndInput();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  StartOnce();
  // The process-wide caches (fonts, texts, the agent texts' material) are made
  // by a first input, so that the leak check of each input sees only what the
  // input keeps.
  static const bool warmed = [] {
    const uint8_t warm[] = {0, 21, 7, 0, 6, 40, 1, 25, 2, 18, 1, 18, 0};
    RunInput(warm, sizeof warm);
    return true;
  }();
  (void)warmed;
  RunInput(data, size);
  return 0;
}
