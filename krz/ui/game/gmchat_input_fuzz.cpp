// The chat window driven by what a player types and what other windows hand
// it: the game view with its HUD under a "Game" frame, on an outpost or a game
// map, observing or not, in a territory that restricts characters or not (the
// first input byte, bits 0..2). The rest of the input is steps, one byte each
// picking what happens, some taking further bytes: a typed character, a key of
// the edits' tables, a Shift hot key in an edit followed by its character, a
// text inserted by another window, a whisper-name set, the guild joined or
// left, a filter preference changed, a class message 70..75 of the game view,
// a key on the window, a click of the state button or a tab, a name chosen in
// the log, or a frame-system step. After every step the composed line is at
// most 122 characters and the message edit holds no more than its limit.
// Each input starts from a fresh chat edit state and a new game view and ends
// with both gone. Nothing may assert, crash or leak.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "engine/controls/ctlbtn.h"
#include "engine/controls/ctledit.h"
#include "engine/controls/ctledit_internal.h"
#include "engine/controls/ctlpage.h"
#include "engine/frame/frame.h"
#include "engine/frame/frameint.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "krz/chat/ctchatedit.h"
#include "krz/chat/ctchatlog.h"
#include "krz/const/constdata.h"
#include "krz/item/cli/itclipriv.h"
#include "krz/mission/cli/msclipriv.h"
#include "krz/net/cli/gcapi.h"
#include "krz/pref/prapi.h"
#include "krz/ui/game/gmcam.h"
#include "krz/ui/game/gmchat.h"
#include "krz/ui/game/gmchatlog.h"
#include "krz/ui/game/gmcontext.h"
#include "krz/ui/game/gmview.h"
#include "krz/ui/uifuzz_util.h"

namespace {

constexpr size_t kMaxInput = 4096;
constexpr uint32_t kEditKeys[] = {9, 20, 105, 22, 28, 31, 65, 3};

void StartOnce() {
  static const bool started = [] {
    uifuzz::StartOnce("gmchat_input_fuzz");
    PrefServices* services = PrefGetServices();
    services->sendAccount = [](unsigned, const uint8_t*) {};
    services->sendCharacter = [](unsigned, const uint8_t*) {};
    services->timerAdd = [](float, uintptr_t) {};
    services->timerCancel = [](uintptr_t) {};
    PrefInitialize();
    static std::vector<uint8_t> maps(size_t{CONST_MISSION_MAPS} * CONST_MISSION_CLIENT_BYTES, 0);
    ConstDataOverrideForTest(CONST_TABLE_MISSION_CLIENT, maps.data());
    return true;
  }();
  (void)started;
}

void StepFrames(float seconds) {
  FrTimerAdvance(seconds);
  TextUpdate(uint32_t(seconds * 1000));
  TextRecycleBuffers();
  FrRectLayoutPass();
  FrContentUpdate(seconds);
}

// The input as it is read: bytes, 16-bit characters and short texts.
struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool More() const { return at < size; }
  uint8_t Byte() { return at < size ? data[at++] : 0; }
  wchar Char() {
    const uint8_t lo = Byte();
    // Mostly printable characters; a high byte now and then.
    if (!(lo & 0x80)) return wchar(lo < 0x20 ? lo + 0x20 : lo);
    return wchar(lo | Byte() << 8);
  }
  std::u16string Text() {
    std::u16string text;
    for (uint8_t n = Byte() % 140; n && More(); --n) text += Char();
    return text;
  }
};

uint32_t EditLength(FrameId edit) { return edit ? CtlEditGetTextLength(edit) : 0; }

CtlEdit* EditState(FrameId id) {
  for (const FrameClassEntry& e : FrameLookup(id)->msg.m_classes)
    if (e.proc == CtlEditProc) return reinterpret_cast<CtlEdit*>(e.param);
  return nullptr;
}

// The window's promises after every step.
void Check(FrameId chat) {
  if (!chat || !FrameIsValid(chat)) return;
  GmChatInfo info{};
  FrameSendMessage(chat, GM_CHAT_MSG_GET_INFO, nullptr, &info);
  const FrameId message = FrameGetChild(chat, GM_CHAT_CHILD_MESSAGE);
  const FrameId name = FrameGetChild(chat, GM_CHAT_CHILD_NAME);
  const uint32_t messageLength = EditLength(message), nameLength = EditLength(name);
  const uint32_t limit = EditState(message)->m_maxCharCount - 1;
  if (messageLength > limit || nameLength > GM_CHAT_NAME_CHARS) abort();
  const uint32_t line = info.tab == 5 ? 2 + nameLength + messageLength : 1 + messageLength;
  if (info.tab < GM_CHAT_TABS && line > GM_CHAT_LINE_CHARS) abort();
}

void Step(Reader& in, FrameId chat) {
  const uint8_t step = in.Byte();
  const FrameId message = FrameGetChild(chat, GM_CHAT_CHILD_MESSAGE);
  const FrameId name = FrameGetChild(chat, GM_CHAT_CHILD_NAME);
  const FrameId edit = (step & 0x80) ? name : message;
  switch (step % 14) {
    case 0:
    case 1: {  // typed characters
      for (uint8_t n = in.Byte() % 8 + 1; n && in.More(); --n) {
        FrameMsgChar msg{in.Char(), 0, 0};
        FrameLookup(edit)->msg.Send(FRAME_MSG_CHAR, &msg, nullptr);
      }
      break;
    }
    case 2: {  // a key of the edits' tables
      FrameMsgKey key{kEditKeys[in.Byte() % std::size(kEditKeys)], 0, 0};
      FrameLookup(edit)->msg.Send(FRAME_MSG_KEY_DOWN, &key, nullptr);
      break;
    }
    case 3: {  // a Shift hot key in an edit, then the character it types
      const uint8_t pick = in.Byte();
      const uint32_t keys[] = {49, 50, 51, 52, 53, 3};
      FrameMsgKey key{keys[pick % 6], 0, FRAME_MODIFIER_SHIFT};
      if (FrameIsValid(edit)) FrameLookup(edit)->msg.Send(FRAME_MSG_KEY_DOWN, &key, nullptr);
      const uint32_t words[3] = {uint32_t(u"!@#$%\""[pick % 6]), 0, FRAME_MODIFIER_SHIFT};
      FrKeyOnCharEvent(nullptr, words);
      break;
    }
    case 4: {  // a text inserted by another window
      const std::u16string text = in.Text();
      FrameBroadcast(GM_CHAT_NOTICE_INSERT, const_cast<wchar*>(text.c_str()), nullptr);
      break;
    }
    case 5: {  // a whisper-name set: coded names, each ended by 0
      std::u16string list;
      for (uint8_t n = in.Byte() % 4; n; --n) {
        list += TextEncodeParams(CHAT_NAME_STRING, TEXT_PARAM_LITERAL_1, in.Text().c_str(), 0);
        list += u'\0';
      }
      ChatNoticeNames notice{list.c_str(), uint32_t(list.size())};
      FrameBroadcast(CHAT_NOTICE_NAMES, &notice, nullptr);
      break;
    }
    case 6:  // the guild joined or left
      FrameBroadcast((step & 0x10) ? GM_CHAT_NOTICE_GUILD_JOINED : GM_CHAT_NOTICE_GUILD_LEFT,
                     nullptr, nullptr);
      break;
    case 7:  // a filter preference (4..10) changed
      PrefSetFlag(4 + in.Byte() % 7, (step >> 4) & 1);
      break;
    case 8: {  // a class message of the game view
      const uint32_t msg = GM_CHAT_MSG_CLOSE + in.Byte() % 6;
      std::u16string text;
      if (msg == GM_CHAT_MSG_WHISPER && (step & 0x10)) text = in.Text();
      uint32_t reply = 0;
      FrameSendMessage(chat, msg, text.empty() ? nullptr : const_cast<wchar*>(text.c_str()), &reply);
      break;
    }
    case 9: {  // a key on the window: a hot key or key action 192
      const uint32_t keys[] = {49, 50, 51, 52, 53, 3, 192};
      FrameMsgKey key{keys[in.Byte() % 7], 0, FRAME_MODIFIER_SHIFT};
      FrameLookup(chat)->msg.Send(FRAME_MSG_KEY_DOWN, &key, nullptr);
      break;
    }
    case 10:  // the state button clicked
      FrameNotifyParent(FrameGetChild(chat, GM_CHAT_CHILD_STATE_BUTTON), CTL_BTN_NOTIFY_CLICKED, 0, 0);
      break;
    case 11: {  // a tab chosen in the strip
      const FrameId tabs = FrameGetChild(chat, GM_CHAT_CHILD_TABS);
      const int32_t page = in.Byte() % 6;
      if (tabs && CtlPageIsPageEnabled(tabs, page))
        FrameNotifyParent(tabs, CTL_PAGE_NOTIFY_SELECTED, uintptr_t(page), 0);
      break;
    }
    case 12: {  // a name chosen in the log
      const std::u16string text = in.Text();
      FrameNotifyParent(FrameGetChild(chat, GM_CHAT_CHILD_LOG), GM_CHAT_LOG_NOTIFY_NAME,
                        reinterpret_cast<uintptr_t>(text.c_str()), 0);
      break;
    }
    default:
      StepFrames(float(step >> 4) / 32.0f);
      break;
  }
}

void RunInput(const uint8_t* data, size_t size) {
  if (!size) return;
  const uint8_t mode = data[0];
  ChatStart();
  MissionCliContext* mission = MissionCliGetContext();
  mission->playerFlags = (mode & 2) ? uint32_t{MISSION_PLAYER_OBSERVER} : 0u;
  mission->map = mode & 1;
  mission->mapId = mission->ownMapId = 10;
  GcApiSetTerritory((mode & 4) ? 7 : 0);
  PrefSetFlag(GM_CHAT_PREF_FIRST_USE, (mode >> 3) & 1);
  PrefSetValue(GM_CHAT_PREF_STATE, (mode >> 4) & 3);
  PrefSetValue(GM_CHAT_PREF_TAB, (mode >> 6) % 6);
  GmContextCreate();
  IFrame* root = FrameCreateInternal(nullptr, 0, 0, nullptr, 0, nullptr);
  const FrameId rootId = root->msg.m_id;
  const FrameId game = FrameCreate(rootId, 0, 1, FrameDefProc, 0, u"Game");
  FrameSetRect(game, {0, 0}, {1024, 768});
  const FrameId view = FrameCreate(game, 0x80, 6, GmViewFrameProc, 0, nullptr);
  StepFrames(0);
  const FrameId chat = FrameGetChild(view, 12);
  if (chat) {
    Reader in{data + 1, size - 1};
    while (in.More()) {
      Step(in, chat);
      Check(chat);
    }
  }
  FrameDestroy(rootId);
  FrameReleaseIds();
  FrameSetFocus(0);
  GmCamReset();
  ItemCliReset();
  GmContextDestroy();
  ChatLogClear();
  mission->playerFlags = 0;
  mission->map = 0;
  mission->mapId = mission->ownMapId = 0;
  GcApiSetTerritory(0);
  PrefResetAccount();
  LogMsgOnceForgetForTest();
  TextUpdate(61000);
  TextUpdate(61000);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  StartOnce();
  static const bool warmed = [] {
    const uint8_t warm[] = {0x10, 0, 3, 'h', 'i', '!', 2, 1, 4, 5, '[', 'a', ';', 'b', ']', 13};
    RunInput(warm, sizeof warm);
    return true;
  }();
  (void)warmed;
  if (size > kMaxInput) return 0;
  RunInput(data, size);
  return 0;
}
