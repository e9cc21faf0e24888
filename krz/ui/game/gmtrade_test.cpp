// The player trade window on the game view, as scripted sessions: the trade
// client's state comes from server trade messages through its receive rows
// and the players from the character client's, on a test connection that
// records what the client sends. Each step (a server message or a player's
// action: view, decline, drop an item, take one out, lower the gold, submit or
// change, accept, confirm the warning, close) is checked for the messages
// sent, the window's state and transaction, the buttons' enabled states and
// captions, the chat lines (decoded) and the sounds. Also the carts' slot
// arrangement.
#include "krz/ui/game/gmtrade.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctltext.h"
#include "engine/controls/ctltextml.h"
#include "engine/controls/ctlview.h"
#include "engine/dialog/dlgmsg.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frrect.h"
#include "base/rtl/handle.h"
#include "engine/frame/frmouse.h"
#include "engine/gr/img/imgfile.h"
#include "engine/sound/sound.h"
#include "engine/text/text.h"
#include "krz/char/charcli.h"
#include "krz/char/testlib/charwire.h"
#include "krz/comm/commcli.h"
#include "krz/const/constdata.h"
#include "krz/item/cli/itclipriv.h"
#include "krz/item/itemcli.h"
#include "krz/item/itemnotice.h"
#include "krz/mission/cli/msclipriv.h"
#include "krz/param/param.h"
#include "krz/pref/prapi.h"
#include "krz/trade/tradecli.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/game/controls/gmctlitemimage.h"
#include "krz/ui/game/gmcam.h"
#include "krz/ui/game/gmchat_testutil.h"
#include "krz/ui/game/gmcontext.h"
#include "krz/ui/game/gmgoldedit.h"
#include "krz/ui/game/gmtrade_testutil.h"
#include "krz/ui/game/gmtradecart.h"
#include "krz/ui/game/gmview.h"
#include "krz/ui/game/gmview_internal.h"
#include "krz/ui/game/gmviewdialogs.h"
#include "krz/ui/uiicon.h"
#include "net/msg/msgtest.h"

namespace {

using Lines = std::vector<std::string>;

// The sounds played while a session runs, by file id.
bool g_recordSounds = false;
Lines g_sounds;

std::string SoundName(const wchar* path) {
  for (uint32_t id : {GM_TRADE_SOUND_CLOSED, GM_TRADE_SOUND_COMPLETE, uint32_t{134899}}) {
    wchar known[FILE_ID_MAX_PATH];
    FileIdToPath(id, known);
    if (path && !StrCmp(path, known)) return "sound " + std::to_string(id);
  }
  return "sound ?";
}

}  // namespace

// The sound engine's play, recorded while a session runs (linked with --wrap).
extern "C" {
HSound __real__Z7SndPlayPKDsj(const wchar*, uint32_t);
HSound __wrap__Z7SndPlayPKDsj(const wchar* path, uint32_t flags) {
  if (g_recordSounds) g_sounds.push_back(SoundName(path));
  return __real__Z7SndPlayPKDsj(path, flags);
}
}  // extern "C"

namespace {

constexpr uint32_t kOwnPlayer = 4, kOwnAgent = 50, kPartner = 7, kPartnerAgent = 40;
constexpr uint32_t kItemFile = 0x7100;
// The player's items (single) and the partner's.
constexpr uint32_t kStaff = 41, kShield = 42, kRing = 43;
constexpr uint32_t kPotions = 60, kGem = 61, kRobe = 62, kRune = 63;

// The chat lines printed (channel and coded text).
struct ChatPrint {
  uint32_t channel;
  std::u16string coded;
};
std::vector<ChatPrint> g_prints;
uintptr_t ChatListenerProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == COMM_NOTICE_PRINT && param) {
    const auto* print = static_cast<const CommNoticePrint*>(param);
    g_prints.push_back({print->channel, print->coded ? print->coded : u""});
    return 0;
  }
  return FrameDefProc(hdr, param, reply);
}

void WriteArtFile(uint32_t fileId, ImgDims dims) {
  std::vector<uint32_t> pixels(size_t(dims.x) * dims.y, 0xFF405060);
  const void* levels[1] = {pixels.data()};
  TArray<uint8_t> bytes(1024);
  ASSERT_EQ(ImgDdsEncode(levels, nullptr, GR_FORMAT_ARGB8888, dims, 1, &bytes), 1);
  HFile file = FileOpenArchiveId(nullptr, fileId, 0, FILE_OPEN_WRITE, nullptr);
  ASSERT_NE(file, nullptr);
  FileWrite(file, bytes.begin(), bytes.Count());
  HandleClose(file);
}

MsgWire Msg(uint32_t id) { return MsgWire().U16(id); }

// The sessions' steps below call the fixture's actions: its members are public.
class GmTradeTest : public UiCtlFixture {
 public:
  void SetUp() override {
    UiCtlFixture::SetUp();
    LogMsgOnceForgetForTest();
    GmTradeTestUseStrings();
    for (uint32_t art : {GM_CTL_ITEM_IMAGE_ART_BASE, GM_CTL_ITEM_IMAGE_ART_STATE, GM_CTL_ITEM_IMAGE_ART_KEY,
                         GM_CTL_ITEM_IMAGE_ART_OVERLAY_B, GM_CTL_ITEM_IMAGE_ART_FIXED_ICON,
                         GM_CTL_ITEM_IMAGE_ART_PLACEHOLDER})
      WriteArtFile(art, {64, 64});
    WriteArtFile(GM_CTL_ITEM_IMAGE_ART_DIGITS, {128, 64});
    m_maps.assign(size_t{CONST_MISSION_MAPS} * CONST_MISSION_CLIENT_BYTES, 0);
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, m_maps.data());
    GmContextCreate();
    m_game = Parent("Game", 0, 0, 1024, 768);
    MissionCliContext* mission = MissionCliGetContext();
    mission->map = 0;
    mission->mapId = mission->ownMapId = 10;
    mission->playerId = kOwnPlayer;
    ParamSetFlag(PARAM_FLAG_PERF, 0);
    m_wire = std::make_unique<CharWire>();
    TradeCliReset();
    TradeCliSetPartnerName(nullptr);
    // The players as the server describes them (0x58: player, agent, look,
    // values, name).
    Deliver(Msg(0x58).U32(kOwnPlayer).U32(kOwnAgent).U32(0).U8(0).U32(0).U32(0).Str(u"Me"));
    Deliver(Msg(0x58).U32(kPartner).U32(kPartnerAgent).U32(0).U8(0).U32(0).U32(0).Str(u"Ann"));
    // The player's inventory with the items to offer, and 5000 gold.
    m_inventory = ItemCliCreateInventory(kOwnAgent, 0);
    m_inventory->coins = 5000;
    m_backpack = ItemCliCreateBag(ITEM_BAG_BASIC, 0, 901, 20, nullptr);
    ItemCliInstallBasicBag(m_inventory, m_backpack, nullptr);
    MakeItem(kStaff, 0, 1, 0, true);
    MakeItem(kShield, 1, 1, 0, true);
    MakeItem(kRing, 2, 1, 0, true);
    MakeItem(kPotions, 3, 3, GM_TRADE_ITEM_FLAG_STACK, false);
    MakeItem(kGem, 6, 1, GM_TRADE_ITEM_FLAG_WARN, false);
    MakeItem(kRobe, 7, 1, 0, false);
    ItemCliFindItem(kRobe)->extraName = StrDup(u"Bright");
    MakeItem(kRune, 4, 1, 0, false);
    m_listener = FrameCreate(0, FRAME_STYLE_HIDDEN, 91, ChatListenerProc, 0, u"ChatListener");
    FrameRegisterMessage(m_listener, COMM_NOTICE_PRINT);
    m_view = FrameCreate(m_game, 0x80, 6, GmViewFrameProc, 0, nullptr);
    FrameSetLayer(m_view, -1);
    m_log = LogQueueCreate(0);
    Update();
    Take();
  }
  void TearDown() override {
    g_recordSounds = false;
    g_sounds.clear();
    g_prints.clear();
    LogQueueDestroy(m_log);
    if (m_view && FrameIsValid(m_view)) FrameDestroy(m_view);
    if (m_listener && FrameIsValid(m_listener)) FrameDestroy(m_listener);
    Update();
    TradeCliReset();
    TradeCliSetPartnerName(nullptr);
    m_wire.reset();
    ItemCliReset();
    UiIconShutdown();
    CharCliPlayerRemove(kOwnPlayer);
    CharCliPlayerRemove(kPartner);
    MissionCliContext* mission = MissionCliGetContext();
    mission->playerId = 0;
    mission->mapId = mission->ownMapId = 0;
    GmCamReset();
    GmContextDestroy();
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, nullptr);
    UiCtlFixture::TearDown();
  }

  // An item the item client knows with its name (text 37000 + name); the
  // player's own ones lie in the backpack.
  void MakeItem(uint32_t id, uint32_t name, uint32_t quantity, uint32_t flags, bool own) {
    ItemCliGeneral({id, kItemFile, 2, 0, 0, 0, 0, flags, 0});
    const std::u16string coded = TextEncode(GM_TRADE_TEST_ITEM_NAME + name);
    ItemCliDetail(ItemCliFindItem(id), 0, quantity, coded.c_str(), 0, nullptr);
    if (own) ItemCliPlaceItem(ItemCliFindItem(id), m_backpack, m_nextCell++);
  }

  // Plain server bytes through the connection's receive rows.
  void Deliver(const MsgWire& message) { ASSERT_NE(m_wire->Deliver(message.bytes), 0u); }

  // The client's trade messages written since the last call, as "id fields".
  Lines Take() {
    const std::vector<uint8_t> bytes = m_wire->Take();
    Lines out;
    size_t at = 0;
    auto u8 = [&](size_t i) { return uint32_t(bytes[i]); };
    auto u16 = [&](size_t i) { return uint32_t(bytes[i] | bytes[i + 1] << 8); };
    auto u32 = [&](size_t i) { return u16(i) | u16(i + 2) << 16; };
    while (at + 2 <= bytes.size()) {
      const uint32_t id = u16(at);
      at += 2;
      std::string line = std::to_string(id);
      size_t fields = 0;
      switch (id) {
        case TRADE_SEND_OPEN: case TRADE_SEND_SUBMIT: fields = 4; break;
        case TRADE_SEND_ADD_ITEM: case TRADE_SEND_REMOVE_ITEM: fields = 5; break;
        case TRADE_SEND_CANCEL: case TRADE_SEND_READY: case TRADE_SEND_ACCEPT: case TRADE_SEND_RETRACT: break;
        default: out.push_back("? " + line); return out;
      }
      if (at + fields > bytes.size()) {
        out.push_back("short " + line);
        return out;
      }
      if (fields >= 4) line += " " + std::to_string(u32(at));
      if (fields == 5) line += " " + std::to_string(u8(at + 4));
      at += fields;
      out.push_back(line);
    }
    return out;
  }

  FrameId Window() const { return FrameGetChild(m_view, GMVIEW_CODE_FLOATING_FIRST + int32_t{DLG_TRADE}); }
  FrameId Child(int32_t code) const { return Window() ? FrameGetChild(Window(), code) : 0; }
  GmTradeStateInfo State() const {
    GmTradeStateInfo info{99, 99, 0, 0};
    if (Window()) FrameSendMessage(Window(), GM_TRADE_MSG_GET_STATE, nullptr, &info);
    return info;
  }
  // The buttons: upper case enabled, lower case disabled, "-" missing; the
  // trade view's "MCA" (modify, cancel, accept), the prompt's "VD".
  std::string Buttons() const {
    std::string out;
    auto one = [&](int32_t code, char letter) {
      const FrameId button = Child(code);
      out += !button ? '-' : FrameIsEnabled(button) ? letter : char(letter - 'A' + 'a');
    };
    if (Child(GM_TRADE_CHILD_BTN_VIEW)) {
      one(GM_TRADE_CHILD_BTN_VIEW, 'V');
      one(GM_TRADE_CHILD_BTN_DECLINE, 'D');
    } else {
      one(GM_TRADE_CHILD_BTN_MODIFY, 'M');
      one(GM_TRADE_CHILD_BTN_CANCEL, 'C');
      one(GM_TRADE_CHILD_BTN_ACCEPT, 'A');
    }
    return out;
  }
  // A coded text decoded with the test's string files.
  std::string Decoded(const std::u16string& coded) {
    struct Result {
      std::u16string text;
      bool done = false;
    } result;
    TextDecode(
        coded.c_str(),
        [](uintptr_t param, const wchar* text) {
          auto* r = reinterpret_cast<Result*>(param);
          r->text = text ? text : u"";
          r->done = true;
        },
        reinterpret_cast<uintptr_t>(&result));
    EXPECT_TRUE(PumpUntil([&] { return result.done; }));
    return std::string(result.text.begin(), result.text.end());
  }
  std::string Caption(int32_t code) {
    const FrameId button = Child(code);
    if (!button) return "-";
    std::u16string caption;
    PumpUntil([&] {
      caption = GmChatTestButtonCaption(button);
      return !caption.empty();
    });
    return std::string(caption.begin(), caption.end());
  }
  Lines Chat() {
    Lines out;
    for (const ChatPrint& print : g_prints) out.push_back(std::to_string(print.channel) + " " + Decoded(print.coded));
    g_prints.clear();
    return out;
  }
  Lines Sounds() {
    Lines out = g_sounds;
    g_sounds.clear();
    return out;
  }
  // The window's log lines (severity 2; the item images' missing art of the
  // test items is not the window's).
  Lines LogLines() {
    Lines lines;
    int severity = 0;
    while (const wchar* text = LogQueueNext(m_log, &severity)) {
      const std::u16string line(text);
      if (severity == 2 && line.rfind(u"Trade", 0) == 0) lines.emplace_back(line.begin(), line.end());
    }
    return lines;
  }
  // The player's cart's items in slot order.
  std::vector<uint32_t> PlayerCart() const {
    std::vector<uint32_t> items;
    const FrameId list = FrameGetChild(Child(GM_TRADE_CHILD_CART_PLAYER), GM_TRADE_CART_CHILD_SLOTS);
    for (uint32_t i = 0; i < GM_TRADE_CART_SLOTS; ++i) {
      uint32_t item = 0;
      FrameSendMessage(FrameGetChild(list, int32_t(i)), GM_CTL_ITEM_IMAGE_MSG_GET_ITEM, nullptr, &item);
      if (item) items.push_back(item);
    }
    return items;
  }

  // ---- the player's actions
  void Click(int32_t code) {
    const FrameId button = Child(code);
    ASSERT_TRUE(button) << code;
    // A player cannot press a disabled button.
    ASSERT_TRUE(FrameIsEnabled(button)) << code;
    CtlBtnClick(button);
  }
  static uintptr_t System(FrameId frame, uint32_t msg, void* param) {
    return CMsg::Lookup(frame)->msg.Send(msg, param, nullptr);
  }
  // Drops an item of the inventory on the player's cart's first free slot.
  void Drop(uint32_t item) {
    const FrameId list = FrameGetChild(Child(GM_TRADE_CHILD_CART_PLAYER), GM_TRADE_CART_CHILD_SLOTS);
    const FrameId slot = FrameGetChild(list, int32_t(PlayerCart().size()));
    int32_t result = 0;
    FrameMsgDrag drag{5, 5, GM_TRADE_CART_DROP_ITEM, &item, 0, &result, 0, 0};
    System(slot, FRAME_MSG_DRAG_DROP, &drag);
  }
  // The player takes an item out of the cart (a double click on its slot).
  void TakeOut(uint32_t item) {
    const std::vector<uint32_t> items = PlayerCart();
    const FrameId list = FrameGetChild(Child(GM_TRADE_CHILD_CART_PLAYER), GM_TRADE_CART_CHILD_SLOTS);
    for (size_t i = 0; i < items.size(); ++i) {
      if (items[i] != item) continue;
      FrameMsgMouse twice{FRAME_MOUSE_BUTTON_LEFT, 1, 10, 10, 1, 1, 0};
      System(FrameGetChild(list, int32_t(i)), FRAME_MSG_MOUSE_DOWN, &twice);
      return;
    }
    ADD_FAILURE() << "item " << item << " is not in the cart";
  }
  // The item leaves the player's inventory (used, moved, destroyed).
  static void LeavesInventory(uint32_t item) {
    ItemNoticeSlot notice{kOwnAgent, item, 0, 0};
    FrameBroadcast(ITEM_NOTICE_TAKEN_OUT, &notice, nullptr);
  }
  // The gold edit's amount as the player types it.
  void Gold(uint32_t amount) {
    FrameSendMessage(Child(GM_TRADE_CHILD_GOLD_EDIT_PLAYER), GM_GOLD_EDIT_MSG_SET_VALUE, &amount, nullptr);
  }
  // The warning's button: 6 yes, 4 no.
  void Warning(int32_t button) {
    const FrameId dialog = Child(GM_TRADE_CHILD_WARNING);
    ASSERT_TRUE(dialog);
    CtlBtnClick(FrameGetChild(dialog, button));
  }
  std::string WarningText() {
    const FrameId dialog = Child(GM_TRADE_CHILD_WARNING);
    if (!dialog) return "-";
    TArray<wchar> coded;
    CtlTextMlGetCodedText(CtlViewGetPageFrame(FrameGetChild(dialog, DLG_MSG_CHILD_VIEW)), &coded);
    return coded.Count() ? Decoded(coded.Data()) : std::string();
  }

  // ---- the server's trade messages
  void Asked() { Deliver(Msg(TRADE_RECV_ASKED).U32(kPartner)); }
  void Opened() { Deliver(Msg(TRADE_RECV_OPENED).U32(kPartner)); }
  void Result(uint32_t code) { Deliver(Msg(TRADE_RECV_RESULT).U8(code)); }
  void PartnerItem(uint32_t item, uint32_t quantity) {
    Deliver(Msg(TRADE_RECV_PARTNER_ITEM).U32(item).U8(quantity));
  }
  void PartnerGold(uint32_t gold) { Deliver(Msg(TRADE_RECV_PARTNER_GOLD).U32(gold)); }
  void Server(uint32_t id) { Deliver(Msg(id)); }
  void Status(uint32_t count) { Deliver(Msg(TRADE_RECV_STATUS).U8(0).U32(count)); }

  // A step of a session and what follows it.
  static constexpr int kGone = 99;
  struct Step {
    const char* what;
    std::function<void(GmTradeTest&)> act;
    Lines sends;
    int state;         // kGone: the window is gone
    int transaction;
    const char* buttons;  // nullptr: not checked
    const char* modifyCaption = nullptr;
    Lines chat = {};
    Lines sounds = {};
  };
  void Run(const std::vector<Step>& steps) {
    g_recordSounds = true;
    for (const Step& step : steps) {
      SCOPED_TRACE(step.what);
      step.act(*this);
      Update();
      EXPECT_EQ(Take(), step.sends);
      const GmTradeStateInfo info = State();
      if (step.state == kGone) {
        EXPECT_FALSE(Window());
      } else {
        ASSERT_TRUE(Window());
        EXPECT_EQ(int(info.state), step.state);
        EXPECT_EQ(int(info.transaction), step.transaction);
      }
      if (step.buttons) {
        EXPECT_EQ(Buttons(), step.buttons);
      }
      if (step.modifyCaption) {
        EXPECT_EQ(Caption(GM_TRADE_CHILD_BTN_MODIFY), step.modifyCaption);
      }
      EXPECT_EQ(Chat(), step.chat);
      EXPECT_EQ(Sounds(), step.sounds);
    }
    g_recordSounds = false;
  }

  std::vector<uint8_t> m_maps;
  std::unique_ptr<CharWire> m_wire;
  ItemClient::CInventory* m_inventory = nullptr;
  ItemClient::CBag* m_backpack = nullptr;
  uint32_t m_nextCell = 0;
  FrameId m_game = 0, m_view = 0, m_listener = 0;
  LogQueue* m_log = nullptr;
};

using T = GmTradeTest;
constexpr int kGone = GmTradeTest::kGone;

// The sessions: a table of steps each.
struct Session {
  const char* name;
  std::vector<GmTradeTest::Step> steps;
};

const std::vector<Session>& Sessions() {
  static const std::vector<Session> sessions = {
      {"a request prompted, then viewed",
       {
           {"the partner asks", [](T& t) { t.Asked(); }, {"0 7"}, 0, 0, "VD", nullptr, {}, {"sound 134899"}},
           {"view", [](T& t) { t.Click(GM_TRADE_CHILD_BTN_VIEW); }, {}, 1, 0, "MCa", "Submit"},
           {"the partner is preparing", [](T& t) { t.Status(2); }, {}, 1, 0, "MCa"},
           {"submit", [](T& t) { t.Click(GM_TRADE_CHILD_BTN_MODIFY); }, {"3 0"}, 1, 6, "mca"},
           {"submitted", [](T& t) { t.Result(0); }, {}, 2, 0, "MCa", "Change"},
       }},
      {"a request declined",
       {
           {"the partner asks", [](T& t) { t.Asked(); }, {"0 7"}, 0, 0, "VD", nullptr, {}, {"sound 134899"}},
           {"decline", [](T& t) { t.Click(GM_TRADE_CHILD_BTN_DECLINE); }, {"1"}, 0, 1, "vd"},
           {"cancelled", [](T& t) { t.Result(0); }, {}, kGone, 0, nullptr, nullptr,
            {"10 The trade was cancelled."}, {"sound 134907"}},
       }},
      {"two items taken back while submitted",
       {
           {"opened", [](T& t) { t.Opened(); }, {}, 1, 0, "MCa", "Submit"},
           {"drop the staff", [](T& t) { t.Drop(kStaff); }, {"2 41 1"}, 1, 4, "mca"},
           {"added", [](T& t) { t.Result(0); }, {}, 1, 0, "MCa"},
           {"drop the shield", [](T& t) { t.Drop(kShield); }, {"2 42 1"}, 1, 4, "mca"},
           {"added", [](T& t) { t.Result(0); }, {}, 1, 0, "MCa"},
           {"submit", [](T& t) { t.Click(GM_TRADE_CHILD_BTN_MODIFY); }, {"3 0"}, 1, 6, "mca"},
           {"submitted", [](T& t) { t.Result(0); }, {}, 2, 0, "MCa", "Change"},
           {"the staff leaves", [](T&) { T::LeavesInventory(kStaff); }, {"6"}, 2, 7, "mca"},
           {"the shield leaves", [](T&) { T::LeavesInventory(kShield); }, {}, 2, 7, "mca"},
           {"changed: the first take-back", [](T& t) { t.Result(0); }, {"5 41 1"}, 1, 5, "mca"},
           {"the second", [](T& t) { t.Result(0); }, {"5 42 1"}, 1, 5, "mca"},
           {"both back", [](T& t) { t.Result(0); }, {}, 1, 0, "MCa", "Submit"},
       }},
      {"lowering the gold",
       {
           {"opened", [](T& t) { t.Opened(); }, {}, 1, 0, "MCa"},
           {"300 gold while composing", [](T& t) { t.Gold(300); }, {}, 1, 0, "MCa"},
           {"100 gold while composing", [](T& t) { t.Gold(100); }, {}, 1, 0, "MCa"},
           {"submit", [](T& t) { t.Click(GM_TRADE_CHILD_BTN_MODIFY); }, {"3 100"}, 1, 6, "mca"},
           {"submitted", [](T& t) { t.Result(0); }, {}, 2, 0, "MCa", "Change"},
           {"more gold while submitted", [](T& t) { t.Gold(200); }, {}, 2, 0, "MCa"},
           {"less gold while submitted", [](T& t) { t.Gold(50); }, {"6"}, 2, 7, "mca"},
           {"changed", [](T& t) { t.Result(0); }, {}, 1, 0, "MCa", "Submit"},
       }},
      {"the partner takes his offer back while accepted",
       {
           {"opened", [](T& t) { t.Opened(); }, {}, 1, 0, "MCa"},
           {"submit", [](T& t) { t.Click(GM_TRADE_CHILD_BTN_MODIFY); }, {"3 0"}, 1, 6, "mca"},
           {"submitted", [](T& t) { t.Result(0); }, {}, 2, 0, "MCa"},
           {"the partner's rune", [](T& t) { t.PartnerItem(kRune, 1); }, {}, 2, 0, "MCa"},
           {"the partner submits", [](T& t) { t.PartnerGold(20); }, {}, 2, 0, "MCA"},
           {"accept: a plain item needs no warning", [](T& t) { t.Click(GM_TRADE_CHILD_BTN_ACCEPT); }, {"7"},
            2, 2, "mca"},
           {"accepted", [](T& t) { t.Result(0); }, {}, 3, 0, "MCa", "Change"},
           {"the partner changes his offer", [](T& t) { t.Server(TRADE_RECV_PARTNER_CHANGE); }, {}, 2, 0,
            "MCa"},
           {"change", [](T& t) { t.Click(GM_TRADE_CHILD_BTN_MODIFY); }, {"6"}, 2, 7, "mca"},
           {"changed", [](T& t) { t.Result(0); }, {}, 1, 0, "MCa", "Submit"},
       }},
      {"withdrawing an acceptance",
       {
           {"opened", [](T& t) { t.Opened(); }, {}, 1, 0, "MCa"},
           {"submit", [](T& t) { t.Click(GM_TRADE_CHILD_BTN_MODIFY); }, {"3 0"}, 1, 6, "mca"},
           {"submitted", [](T& t) { t.Result(0); }, {}, 2, 0, "MCa"},
           {"the partner submits gold only", [](T& t) { t.PartnerGold(1500); }, {}, 2, 0, "MCA"},
           {"accept: no warning", [](T& t) { t.Click(GM_TRADE_CHILD_BTN_ACCEPT); }, {"7"}, 2, 2, "mca"},
           {"accepted", [](T& t) { t.Result(0); }, {}, 3, 0, "MCa", "Change"},
           {"withdraw", [](T& t) { t.Click(GM_TRADE_CHILD_BTN_MODIFY); }, {"4"}, 3, 3, "mca"},
           {"withdrawn", [](T& t) { t.Result(0); }, {}, 1, 0, "MCa", "Submit"},
       }},
      {"flagged and extra-name items: only the warning's confirmation accepts",
       {
           {"opened", [](T& t) { t.Opened(); }, {}, 1, 0, "MCa"},
           {"submit", [](T& t) { t.Click(GM_TRADE_CHILD_BTN_MODIFY); }, {"3 0"}, 1, 6, "mca"},
           {"submitted", [](T& t) { t.Result(0); }, {}, 2, 0, "MCa"},
           {"the partner's offer",
            [](T& t) {
              t.PartnerItem(kGem, 1);
              t.PartnerItem(kRune, 1);
              t.PartnerItem(kRobe, 1);
              t.PartnerGold(0);
            },
            {}, 2, 0, "MCA"},
           {"accept opens the warning", [](T& t) { t.Click(GM_TRADE_CHILD_BTN_ACCEPT); }, {}, 2, 0, "MCA"},
           {"no", [](T& t) { t.Warning(DLG_MSG_CHILD_BTN_4); }, {}, 2, 0, "MCA"},
           {"accept again", [](T& t) { t.Click(GM_TRADE_CHILD_BTN_ACCEPT); }, {}, 2, 0, "MCA"},
           {"yes", [](T& t) { t.Warning(DLG_MSG_CHILD_BTN_6); }, {"7"}, 2, 2, "mca"},
           {"accepted", [](T& t) { t.Result(0); }, {}, 3, 0, "MCa"},
       }},
      {"a close while a request is pending does nothing",
       {
           {"opened", [](T& t) { t.Opened(); }, {}, 1, 0, "MCa"},
           {"drop the staff", [](T& t) { t.Drop(kStaff); }, {"2 41 1"}, 1, 4, "mca"},
           {"close", [](T& t) { FrameClose(t.Window()); }, {}, 1, 4, "mca"},
           {"added", [](T& t) { t.Result(0); }, {}, 1, 0, "MCa"},
           {"cancel", [](T& t) { t.Click(GM_TRADE_CHILD_BTN_CANCEL); }, {"1"}, 1, 1, "mca"},
           {"close again while the cancel waits", [](T& t) { FrameClose(t.Window()); }, {}, 1, 1, "mca"},
           {"cancelled", [](T& t) { t.Result(0); }, {}, kGone, 0, nullptr, nullptr,
            {"10 The trade was cancelled."}, {"sound 134907"}},
       }},
      {"the trade completes",
       {
           {"opened", [](T& t) { t.Opened(); }, {}, 1, 0, "MCa"},
           {"drop the staff", [](T& t) { t.Drop(kStaff); }, {"2 41 1"}, 1, 4, "mca"},
           {"added", [](T& t) { t.Result(0); }, {}, 1, 0, "MCa"},
           {"2500 gold", [](T& t) { t.Gold(2500); }, {}, 1, 0, "MCa"},
           {"submit", [](T& t) { t.Click(GM_TRADE_CHILD_BTN_MODIFY); }, {"3 2500"}, 1, 6, "mca"},
           {"submitted", [](T& t) { t.Result(0); }, {}, 2, 0, "MCa"},
           {"the partner's offer",
            [](T& t) {
              t.PartnerItem(kPotions, 3);
              t.PartnerItem(kRune, 1);
              t.PartnerGold(1500);
            },
            {}, 2, 0, "MCA"},
           {"accept", [](T& t) { t.Click(GM_TRADE_CHILD_BTN_ACCEPT); }, {"7"}, 2, 2, "mca"},
           {"accepted", [](T& t) { t.Result(0); }, {}, 3, 0, "MCa"},
           {"the server completes", [](T& t) { t.Result(3); }, {}, 4, 0, "MCa"},
           {"complete", [](T& t) { t.Server(TRADE_RECV_ENDED); }, {}, kGone, 0, nullptr, nullptr,
            {"10 Ann gave: 3 Potion, Rune, 1 plat 500 gold", "10 You gave Ann: Staff, 2 plat 500 gold"},
            {"sound 134909"}},
       }},
      {"the server completes while an add waits",
       {
           {"opened", [](T& t) { t.Opened(); }, {}, 1, 0, "MCa"},
           {"drop the staff", [](T& t) { t.Drop(kStaff); }, {"2 41 1"}, 1, 4, "mca"},
           {"completing", [](T& t) { t.Result(3); }, {}, 4, 4, "mca"},
           {"added: the buttons back, no caption to submit", [](T& t) { t.Result(0); }, {}, 4, 0, "MCa"},
           {"the modify button does nothing now", [](T& t) { t.Click(GM_TRADE_CHILD_BTN_MODIFY); }, {}, 4, 0,
            "MCa"},
           {"an item leaving keeps the locked cart", [](T&) { T::LeavesInventory(kStaff); }, {}, 4, 0, "MCa"},
           {"complete", [](T& t) { t.Server(TRADE_RECV_ENDED); }, {}, kGone, 0, nullptr, nullptr,
            {"10 You gave Ann: Staff"}, {"sound 134909"}},
       }},
      {"the partner breaks off",
       {
           {"opened", [](T& t) { t.Opened(); }, {}, 1, 0, "MCa"},
           {"the partner is busy", [](T& t) { t.Server(TRADE_RECV_6); }, {}, 1, 0, "MCa", nullptr,
            {"10 Ann is busy."}},
           {"broken off", [](T& t) { t.Result(2); }, {}, kGone, 0, nullptr, nullptr,
            {"10 The trade was cancelled."}, {"sound 134907"}},
       }},
      {"closing after the trade client's reset closes at once",
       {
           {"opened", [](T& t) { t.Opened(); }, {}, 1, 0, "MCa"},
           {"the connection is lost", [](T&) { TradeCliReset(); }, {}, 1, 0, "MCa"},
           {"cancel", [](T& t) { t.Click(GM_TRADE_CHILD_BTN_CANCEL); }, {}, kGone, 0, nullptr, nullptr,
            {"10 The trade was cancelled."}, {"sound 134907"}},
       }},
  };
  return sessions;
}

TEST_F(GmTradeTest, ScriptedSessions) {
  for (const Session& session : Sessions()) {
    SCOPED_TRACE(session.name);
    Run(session.steps);
    // The next session starts without a window and without a trade.
    if (Window()) FrameDestroy(Window());
    TradeCliReset();
    TradeCliSetPartnerName(nullptr);
    Update();
    Take();
    for (const std::string& line : LogLines()) ADD_FAILURE() << line;
  }
}

// The partner's offer as the window shows it: the modifying text while he
// composes (with the count the server reports), then his caption, gold and
// cart once submitted, and the warning after he changed a submitted offer.
TEST_F(GmTradeTest, PartnerViewFollowsHisOffer) {
  Opened();
  Update();
  auto shown = [&](int32_t code) { return FrameIsShown(Child(code)); };
  EXPECT_TRUE(shown(GM_TRADE_CHILD_TXT_PARTNER_MODIFYING));
  EXPECT_FALSE(shown(GM_TRADE_CHILD_CART_PARTNER));
  EXPECT_FALSE(shown(GM_TRADE_CHILD_TXT_WARN_MODIFIED));
  auto text = [&](int32_t code) {
    TArray<wchar> coded;
    FrameSendMessage(Child(code), CTLTEXT_MSG_GET_CODED_TEXT, nullptr, &coded);
    return coded.Count() ? Decoded(coded.Data()) : std::string();
  };
  Status(3);
  EXPECT_EQ(text(GM_TRADE_CHILD_TXT_PARTNER_MODIFYING), "Ann is preparing an offer (3)");
  PartnerItem(kRune, 1);
  PartnerItem(kPotions, 3);
  PartnerGold(1200);
  Update();
  EXPECT_FALSE(shown(GM_TRADE_CHILD_TXT_PARTNER_MODIFYING));
  EXPECT_TRUE(shown(GM_TRADE_CHILD_TXT_PARTNER_OFFER));
  EXPECT_TRUE(shown(GM_TRADE_CHILD_CART_PARTNER));
  EXPECT_TRUE(shown(GM_TRADE_CHILD_GOLD_PARTNER));
  EXPECT_FALSE(shown(GM_TRADE_CHILD_TXT_WARN_MODIFIED));
  EXPECT_EQ(text(GM_TRADE_CHILD_TXT_PARTNER_OFFER), "Ann offers:");
  const FrameId list = FrameGetChild(Child(GM_TRADE_CHILD_CART_PARTNER), GM_TRADE_CART_CHILD_SLOTS);
  auto slot = [&](int32_t i) {
    uint32_t item = 0;
    FrameSendMessage(FrameGetChild(list, i), GM_CTL_ITEM_IMAGE_MSG_GET_ITEM, nullptr, &item);
    return item;
  };
  EXPECT_EQ(slot(0), kRune);
  EXPECT_EQ(slot(1), kPotions);
  EXPECT_EQ(slot(2), 0u);
  // He takes it back and submits again: the changed warning.
  Server(TRADE_RECV_PARTNER_CLEAR);
  Update();
  EXPECT_TRUE(shown(GM_TRADE_CHILD_TXT_PARTNER_MODIFYING));
  EXPECT_FALSE(shown(GM_TRADE_CHILD_CART_PARTNER));
  Status(1);
  EXPECT_EQ(text(GM_TRADE_CHILD_TXT_PARTNER_MODIFYING), "Ann is changing the offer (1)");
  PartnerItem(kGem, 1);
  PartnerGold(0);
  Update();
  EXPECT_TRUE(shown(GM_TRADE_CHILD_TXT_WARN_MODIFIED));
  EXPECT_EQ(slot(0), kGem);
  EXPECT_EQ(slot(1), 0u);
  EXPECT_EQ(text(GM_TRADE_CHILD_TXT_WARN_MODIFIED), "The offer changed!");
  uint32_t color = 0;
  FrameSendMessage(Child(GM_TRADE_CHILD_TXT_WARN_MODIFIED), CTLTEXT_MSG_GET_COLOR, nullptr, &color);
  EXPECT_EQ(color, GM_TRADE_WARN_COLOR);
  // The title names the partner.
  std::u16string title;
  EXPECT_TRUE(PumpUntil([&] {
    const wchar* decoded = FrameGetTitle(Window());
    title = decoded ? decoded : u"";
    return !title.empty();
  }));
  EXPECT_EQ(std::string(title.begin(), title.end()), "Trade: Ann");
}

// The accept warning names the extra-name items and the flagged ones (never
// skipped); the partner's plain items are not named; items the player cannot
// have seen (unknown to the item client, or beyond the cart's seven slots)
// open it too.
TEST_F(GmTradeTest, AcceptWarningNamesTheItems) {
  struct Case {
    const char* what;
    std::vector<uint32_t> items;
    std::string warning;  // "-": accepted at once
  };
  const Case cases[] = {
      {"plain items", {kRune, kPotions}, "-"},
      {"an extra name", {kRune, kRobe}, "Named items: Robe, , Accept anyway?"},
      {"a flagged item", {kGem}, "Marked items: Gem, , Accept anyway?"},
      {"both", {kGem, kRobe, kRune}, "Named items: Robe, , Marked items: Gem, , Accept anyway?"},
      {"an item the client cannot describe", {999}, "Accept anyway?"},
      {"more items than the cart shows", std::vector<uint32_t>(8, kRune), "Accept anyway?"},
      {"as many as it shows", std::vector<uint32_t>(7, kRune), "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Opened();
    Click(GM_TRADE_CHILD_BTN_MODIFY);
    Result(0);
    for (uint32_t item : c.items) PartnerItem(item, 1);
    PartnerGold(0);
    Update();
    Take();
    Click(GM_TRADE_CHILD_BTN_ACCEPT);
    Update();
    EXPECT_EQ(WarningText(), c.warning);
    EXPECT_EQ(Take(), c.warning == "-" ? Lines{"7"} : Lines{});
    if (const FrameId dialog = Child(GM_TRADE_CHILD_WARNING)) {
      EXPECT_EQ(FrameTestStyles(dialog, ~0u) & GM_TRADE_WARNING_STYLES, GM_TRADE_WARNING_STYLES);
    }
    FrameDestroy(Window());
    TradeCliReset();
    TradeCliSetPartnerName(nullptr);
    Update();
  }
}

// An item that leaves the inventory while its add waits reaches the take-back
// queue; when the add then fails, the take-back of an item never offered is
// refused by the trade client: one log line, the entry dropped, the buttons
// back, the cart's other items kept, and the window goes on.
TEST_F(GmTradeTest, AddFailingAfterTheItemLeftIsLoggedAndTheWindowGoesOn) {
  Opened();
  Update();
  Drop(kShield);
  Result(0);
  Drop(kStaff);
  Update();
  EXPECT_EQ(Take(), (Lines{"2 42 1", "2 41 1"}));
  LeavesInventory(kStaff);
  EXPECT_EQ(PlayerCart(), std::vector<uint32_t>{kShield});
  EXPECT_EQ(State().queued, 1u);
  Result(1);
  Update();
  EXPECT_EQ(Take(), Lines{});
  EXPECT_EQ(LogLines(), Lines{"Trade window: the trade client refused the request (take back item)"});
  const GmTradeStateInfo info = State();
  EXPECT_EQ(info.state, TRADE_STATE_COMPOSING);
  EXPECT_EQ(info.transaction, TRADE_TRANSACT_NONE);
  EXPECT_EQ(info.queued, 0u);
  EXPECT_EQ(Buttons(), "MCa");
  // The shield is still offered and still shown.
  EXPECT_EQ(PlayerCart(), std::vector<uint32_t>{kShield});
  // The window goes on: another item, then the offer.
  Drop(kRing);
  Result(0);
  Click(GM_TRADE_CHILD_BTN_MODIFY);
  Update();
  EXPECT_EQ(Take(), (Lines{"2 43 1", "3 0"}));
  EXPECT_EQ(PlayerCart(), (std::vector<uint32_t>{kShield, kRing}));
}

// The player takes items out of the cart while composing: each goes back at
// once, in order; a drop while a request waits goes back into the inventory.
TEST_F(GmTradeTest, TakingOutWhileComposing) {
  Opened();
  Update();
  Drop(kStaff);
  Drop(kShield);  // refused: the add of the staff waits
  Update();
  EXPECT_EQ(PlayerCart(), std::vector<uint32_t>{kStaff});
  Result(0);
  Drop(kShield);
  Result(0);
  Update();
  EXPECT_EQ(Take(), (Lines{"2 41 1", "2 42 1"}));
  TakeOut(kStaff);
  Update();
  EXPECT_EQ(Take(), Lines{"5 41 1"});
  EXPECT_EQ(Buttons(), "mca");
  Result(0);
  Update();
  EXPECT_EQ(Buttons(), "MCa");
  EXPECT_EQ(PlayerCart(), std::vector<uint32_t>{kShield});
  uint32_t gold = 0, count = 0;
  TradeCliGetOwnOffer(&gold, &count, nullptr);
  EXPECT_EQ(count, 1u);
}

// The game view's questions: the partner, and whether the trade is past the
// prompt; the view button's caption decodes again on message 70.
TEST_F(GmTradeTest, AnswersTheGameView) {
  Asked();
  Update();
  uint32_t partner = 0, running = 7;
  FrameSendMessage(Window(), GM_TRADE_MSG_GET_PARTNER, nullptr, &partner);
  FrameSendMessage(Window(), GM_TRADE_MSG_IS_RUNNING, nullptr, &running);
  EXPECT_EQ(partner, kPartner);
  EXPECT_EQ(running, 0u);
  FrameSendMessage(Window(), GM_TRADE_MSG_REDECODE, nullptr, nullptr);
  EXPECT_EQ(Caption(GM_TRADE_CHILD_BTN_VIEW), "View");
  EXPECT_FALSE(TradeCliIsPartner(u"Ann"));
  Click(GM_TRADE_CHILD_BTN_VIEW);
  FrameSendMessage(Window(), GM_TRADE_MSG_IS_RUNNING, nullptr, &running);
  EXPECT_EQ(running, 1u);
  EXPECT_TRUE(TradeCliIsPartner(u"Ann"));
  // The game view heard notification 7: the inventory is open.
  EXPECT_TRUE(FrameGetChild(m_view, GMVIEW_CODE_FLOATING_FIRST + int32_t{DLG_INVENTORY}));
}

// The carts' slots: side by side from the left in child order at their
// measured sizes, top-aligned; the row as wide as the slots together and as
// high as the tallest.
uintptr_t SizedProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_MEASURE) {
    const auto* msg = static_cast<const FrameMsgMeasure*>(param);
    const auto code = float(FrameGetChildCode(hdr->frameId));
    if (msg->result) *msg->result = {10 + 5 * code, 20 + 10 * code};
    return 0;
  }
  return FrameDefProc(hdr, param, reply);
}

TEST_F(GmTradeTest, SlotsSideBySide) {
  const FrameId parent = Parent("Slots", 0, 0, 300, 200);
  TArray<FrameId> items;
  for (int32_t code : {2, 0, 1}) items.Add(FrameCreate(parent, 0, code, SizedProc, 0, nullptr));
  Vec2 size{0, 0};
  GmTradeMeasureSlot(items, FrameMsgMeasure{300, 200, &size});
  EXPECT_EQ(size.x, 20 + 10 + 15);
  EXPECT_EQ(size.y, 40);
  GmTradeSortSlots(items, FrameMsgRemeasured{45, 40, {}});
  Update();
  struct Want {
    float x, y, w, h;
  };
  const Want want[] = {{0, 0, 20, 40}, {20, 20, 10, 20}, {30, 10, 15, 30}};
  for (unsigned n = 0; n < 3; ++n) {
    Vec2 position{}, extent{}, client{};
    FrameGetGeometry(items[n], &position, &extent, &client, nullptr);
    EXPECT_EQ(position.x, want[n].x) << n;
    EXPECT_EQ(position.y, want[n].y) << n;
    EXPECT_EQ(extent.x, want[n].w) << n;
    EXPECT_EQ(extent.y, want[n].h) << n;
  }
  // No slots: an empty row.
  TArray<FrameId> none;
  size = {5, 5};
  GmTradeMeasureSlot(none, FrameMsgMeasure{300, 200, &size});
  EXPECT_EQ(size.x, 0);
  EXPECT_EQ(size.y, 0);
  FrameDestroy(parent);
}

}  // namespace
