// The chat log frame, its line items and the view's page class.
#include "krz/ui/game/gmchatlog.h"

#include <cmath>
#include <string>
#include <vector>

#include "base/os/ostime.h"
#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "base/rtl/time.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctlinstance.h"
#include "engine/controls/ctltextml.h"
#include "engine/controls/ctlview.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frkey.h"
#include "engine/frame/frmouse.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "krz/account/acctcli.h"
#include "krz/agentview/avapi.h"
#include "krz/agentview/avchar.h"
#include "krz/char/charcli.h"
#include "krz/chat/ctapi.h"
#include "krz/chat/ctchatlog.h"
#include "krz/chat/ctfilter.h"
#include "krz/const/constfmt.h"
#include "krz/mission/missioncli.h"
#include "krz/pref/prapi.h"
#include "krz/ui/controls/uictlbtn.h"
#include "krz/ui/game/gmchat.h"

namespace {

constexpr uint32_t kViewStyles = 0x92080;
constexpr uint32_t kTextStyles = 0x8200;
constexpr uint32_t kTextEffects = 24;
constexpr uint32_t kLinkFlags = 0x18;
constexpr uint32_t kLinkColor = 0xFFFF0000;
constexpr uint32_t kMouseInteractiveSet = 0x11;
constexpr uint32_t kMouseInteractiveClear = 0x28;
constexpr float kPageInsetLeft = 12;
constexpr uint32_t kChannelPlayerForm = 1;
constexpr uint32_t kChannelGuide = 11;
constexpr uint32_t kChannelNotice = 13;
constexpr uint32_t kTemplateTypes = 2;
constexpr uint32_t kSpeakerLink = 1;
constexpr unsigned kLinkTextChars = 256;
constexpr unsigned kNameChars = 20;
constexpr uint32_t kLiteral1 = TEXT_PARAM_LITERAL_1, kLiteral2 = TEXT_PARAM_LITERAL_1 + 1;
constexpr uint32_t kSegment1 = TEXT_PARAM_SEGMENT_1, kSegment2 = TEXT_PARAM_SEGMENT_1 + 1;

// --- the line item

class ChatLine : public CtlInstance {
 public:
  // Builds the single text child the rest of the class reaches through Text(). Turning its filter
  // on makes the child send CTL_TEXTML_NOTIFY_FILTER with the decoded text, which is how Prepare
  // gets to rewrite a line before it is shown.
  void OnCreate(const FrameMsgHeader* hdr, uintptr_t) {
    FrameRegisterMessage(hdr->frameId, FRAME_MSG_LANGUAGE);
    const FrameId text = FrameCreate(hdr->frameId, kTextStyles, 0, CtlTextMlProc, 0, nullptr);
    if (!FrameIsValid(hdr->frameId) || !text) return;
    FrameSetMouseFlags(text, 0, ~0u);
    CtlTextMlSetFilter(text, 1);
    CtlTextMlSetTextEffects(text, kTextEffects);
    CtlTextMlSetLinkFlags(text, kLinkFlags);
    CtlTextMlSetLinkColor(text, &kLinkColor);
  }
  void OnLayout(Ui::CLayout& layout) override {
    using L = Ui::CLayout;
    layout.BeginColumn(L::PLACE_FILL, L::PLACE_FILL, false);
    layout.AddFrame(0, L::PLACE_FILL, L::PLACE_NEAR, true);
    layout.End();
  }
  bool OnMessage(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result);

  uint32_t m_channel = 0;
  // Set by the log's timer or for history lines. It is kept apart from visibility because an
  // interactive log shows expired lines too, and SetInteractive needs the flag to hide them again.
  bool m_expired = false;
  // Set when Prepare drops the text. SetRecord clears it for the next text, since line frames are
  // reused.
  bool m_filteredOut = false;
  // Links of the text prepared last; Clicked looks up a clicked link's index here.
  std::vector<GmChatLogLink> m_links;

 private:
  FrameId Text() const { return FrameGetChild(m_frameId, 0); }
  void SetRecord(const GmChatLineRecord& record);
  void Prepare(TArray<wchar>* decoded);
  void Clicked(uint32_t link, uintptr_t second);
};

// Fetches a disclaimer for GmChatLogPrepareLine. The notification travels through the list to
// ChildNotification, which fills the array before FrameNotifyParent returns. The array is static,
// so the result holds until the next call; with no answer a lone terminator is added and the
// result is an empty string.
const wchar* LineDisclaimer(uint32_t type, void* user) {
  auto* line = static_cast<ChatLine*>(user);
  static TArray<wchar> s_reply(128);
  s_reply.SetCount(0);
  FrameNotifyParent(line->m_frameId, GM_CHAT_LINE_NOTIFY_DISCLAIMER, type,
                    reinterpret_cast<uintptr_t>(&s_reply));
  if (!s_reply.Count()) s_reply.Add(0);
  ASSERTMSG(*s_reply.Last() == 0, "decodedDisclaimerText.Top() && !*decodedDisclaimerText.Top()");
  return s_reply.Data();
}

uint32_t LineTemplateType(const wchar* code, void*) { return AccountCliTemplateCodeGetType(code); }

// Joins the optional time stamp, the notice prefix and the message into one coded text. The
// filtered flag is cleared and the channel stored before the text is handed over, because setting
// it can lead to Prepare, which reads the channel and may set the flag again.
void ChatLine::SetRecord(const GmChatLineRecord& record) {
  m_filteredOut = false;
  TextBuffer coded;
  if (PrefGetFlag(GM_CHAT_PREF_TIME_STAMPS)) {
    const unsigned system = OsGetTimeFormatFlags();
    unsigned flags = 0;
    if (system & OS_TIME_FORMAT_TWO_DIGIT) flags |= CONST_CLOCK_TWO_DIGIT_HOUR;
    // The 24-hour setting wins when the system reports both it and AM/PM, so the clock gets at
    // most one of the two flags.
    if (system & OS_TIME_FORMAT_24HOUR)
      flags |= CONST_CLOCK_24_HOUR;
    else if (system & OS_TIME_FORMAT_AMPM)
      flags |= CONST_CLOCK_AM_PM;
    const std::string color = std::to_string(GM_CHAT_TIME_STAMP_COLOR);
    const std::u16string colorText(color.begin(), color.end());
    const wchar* clock = ConstTimeFormatClock(record.fileTime, flags);
    TextEncodeIntoParams(&coded, GM_CHAT_TEXT_TIME_STAMP, kLiteral1, colorText.c_str(),
                         kSegment2, clock, 0);
    TextAppendIntoParams(&coded, GM_CHAT_TEXT_LITERAL, kLiteral1, u" ", 0);
  } else {
    // Starts the buffer with an empty text, so the appends below work the same with and without a
    // time stamp.
    TextEncodeInto(&coded, GM_CHAT_TEXT_EMPTY);
  }
  if (record.channel == kChannelNotice) TextAppendInto(&coded, GM_CHAT_TEXT_NOTICE_PREFIX);
  TextAppendCodedInto(&coded, record.coded);
  m_channel = record.channel;
  const FrameId text = Text();
  if (!text) return;
  const uint32_t anchor = GmChatGetChannelColor(m_channel);
  const uint32_t message = GmChatGetChannelMessageColor(m_channel);
  CtlTextMlSetLinkColor(text, &anchor);
  CtlTextMlSetTextColor(text, &message);
  CtlTextMlSetCodedText(text, coded.Ptr());
}

// Works in place on the text control's decoded characters: they are replaced by the prepared text,
// and a terminator is added even when nothing is left. The frame id is copied beforehand, so the
// validity check does not need to read this object.
void ChatLine::Prepare(TArray<wchar>* decoded) {
  GmChatLogPrepareEnv env{LineTemplateType,
                          LineDisclaimer,
                          ChatFilterApply,
                          this,
                          PrefGetChatFilterLevel(),
                          GmChatGetChannelColor(m_channel)};
  std::u16string out;
  const FrameId id = m_frameId;
  const bool kept =
      GmChatLogPrepareLine(decoded->Count() ? decoded->Data() : u"", m_channel, env, &out, &m_links);
  decoded->SetCount(0);
  for (wchar c : out) decoded->Add(c);
  decoded->Add(0);
  // Tells the log by child code to hide the item. The flag is needed as well, because AddLine
  // calls ShowLine after the text is set and would otherwise show the line again.
  if (!kept && FrameIsValid(id)) {
    m_filteredOut = true;
    FrameNotifyParent(id, GM_CHAT_LINE_NOTIFY_FILTERED, uint32_t(FrameGetChildCode(id)), 0);
  }
}

// Link 1 is the speaker's name; other indexes are looked up among the template links. For the
// speaker, a nonzero second value targets that player's agent, while zero passes the name up to
// the log's parent. A name without a player, or a player without a valid agent, leaves the target
// as it is.
void ChatLine::Clicked(uint32_t link, uintptr_t second) {
  const FrameId text = Text();
  if (link == kSpeakerLink) {
    wchar name[kLinkTextChars];
    CtlTextMlGetLinkText(text, link, name, kLinkTextChars);
    if (second) {
      wchar only[kNameChars];
      ChatCopyNameOnly(only, name, kNameChars);
      const uint32_t player = CharCliPlayerFindByName(only);
      const uint32_t agent = player ? CharCliPlayerGetAgent(player) : 0;
      if (agent && AvValidate(agent)) {
        FrameSetFocus(0);
        AvSelectSetTarget(agent);
      }
      return;
    }
    // The name is a buffer on this stack frame and is passed as a bare pointer, so a receiver that
    // wants to keep it must copy it during the notification.
    FrameNotifyParent(m_frameId, GM_CHAT_LINE_NOTIFY_NAME, reinterpret_cast<uintptr_t>(name), 0);
    return;
  }
  for (const GmChatLogLink& entry : m_links) {
    if (entry.index != link) continue;
    // Copied because a receiver of the broadcast may cause the line to be prepared again, which
    // refills m_links and would invalidate pointers into the entry. The loop is left right after
    // for the same reason.
    const std::u16string code = entry.code, name = entry.name;
    GmChatTemplateLink notice{0, entry.type, code.c_str(), name.c_str()};
    FrameBroadcast(GM_CHAT_NOTICE_TEMPLATE_LINK, &notice, nullptr);
    return;
  }
}

bool ChatLine::OnMessage(const FrameMsgHeader* hdr, void* param, void* reply, uintptr_t* result) {
  *result = 0;
  switch (hdr->msgId) {
    case FRAME_MSG_INSETS:
      // The space below the line's text.
      *static_cast<FrameMsgInsets*>(reply) = {0, GmChatGetLogInset(TextGetLanguage()), 0, 0};
      return true;
    case FRAME_MSG_NOTIFY: {
      const auto& n = *static_cast<const FrameNotifyRecord*>(param);
      if (n.childCode != 0) return false;
      if (n.code == CTL_TEXTML_NOTIFY_FILTER)
        Prepare(reinterpret_cast<TArray<wchar>*>(n.value2));
      else if (n.code == CTL_TEXTML_NOTIFY_CLICKED)
        Clicked(uint32_t(n.value1), n.value2);
      return true;
    }
    // The inset below the text depends on the language, so both the layout and the line's own size
    // have to be worked out again.
    case FRAME_MSG_LANGUAGE:
      FrameUpdateLayout(m_frameId);
      FrameUpdateSize(m_frameId);
      return true;
    // Commits the text again so that it passes through Prepare with the current filter level and
    // disclaimers.
    case GM_CHAT_LINE_MSG_REFRESH:
      if (FrameId text = Text()) CtlTextMlCommitText(text);
      return true;
    case GM_CHAT_LINE_MSG_IS_EXPIRED:
      *static_cast<uint32_t*>(reply) = m_expired ? 1 : 0;
      return true;
    case GM_CHAT_LINE_MSG_SET_EXPIRED:
      m_expired = reinterpret_cast<uintptr_t>(param) != 0;
      return true;
    case GM_CHAT_LINE_MSG_SET_RECORD:
      ASSERTMSG(param, "record");
      SetRecord(*static_cast<const GmChatLineRecord*>(param));
      return true;
    case GM_CHAT_LINE_MSG_IS_SHOWABLE:
      *static_cast<uint32_t*>(reply) = m_filteredOut ? 0 : 1;
      return true;
    default:
      return false;
  }
}

// The value starts at 0, so a frame that does not answer reads as not expired and not showable.
uint32_t LineWord(FrameId line, uint32_t msg) {
  uint32_t value = 0;
  FrameSendMessage(line, msg, nullptr, &value);
  return value;
}

// Sets a line's opacity now and stops a fade that runs (it would go on from
// the new value otherwise).
void SetOpacityNow(FrameId item, float opacity) {
  FrameSetOpacity(item, opacity);
  FrameFadeOpacity(item, opacity, opacity, 0, FRAME_FADE_FROM_SOURCE);
}

// --- the log

struct ChatLog {
  FrameId frameId = 0;
  bool interactive = false;
  // Indexed by template type, which is also the key given to FrameDecodeText. An entry is empty
  // until its decoded text arrives.
  std::u16string disclaimers[kTemplateTypes];
  // Lines created so far, at most GM_CHAT_LOG_SIZE. Their codes run from 0 to itemCount - 1 and
  // stay with the frames when lines are reordered.
  unsigned itemCount = 0;

  FrameId View() const { return FrameGetChild(frameId, 0); }
  FrameId List() const {
    const FrameId view = View();
    return view ? CtlViewGetPageFrame(view) : 0;
  }
};

ChatLog* LogOf(const FrameMsgHeader* hdr) {
  return hdr->param ? reinterpret_cast<ChatLog*>(*hdr->param) : nullptr;
}

// One table serves both registering in Create and unregistering on destroy, so a message added
// here is covered at both ends.
constexpr uint32_t kNotices[] = {FRAME_MSG_LANGUAGE,          GM_CHAT_NOTICE_TEXT,
                                 GM_CHAT_NOTICE_SPEAKER,      GM_CHAT_NOTICE_NAME,
                                 GM_CHAT_NOTICE_PLAYER,       GM_CHAT_NOTICE_FILTER_LEVEL,
                                 GM_CHAT_NOTICE_PREF};

// True when the last page is in view or everything fits on one page. With min 0, max 99 and page
// 20 the last position is 99 - 20 + 1 = 80, so 80 is at the end and 79 is not. A page of 0 counts
// as 1, and the 64-bit sums avoid overflow at extreme ranges.
bool AtEnd(const CtlScrollData& data) {
  const int64_t page = std::max<int64_t>(data.page, 1);
  const int64_t last = int64_t(data.max) - page + 1;
  return page >= int64_t(data.max) - data.min + 1 || data.pos >= last;
}

void ScrollToEnd(FrameId view) {
  CtlScrollData data;
  CtlViewGetVScrollData(view, &data);
  CtlViewSetVScrollPos(view, data.max);
}

bool ChannelHidden(uint32_t channel) { return ChatLogIsChannelHidden(channel); }

// Visits lines by code, which is not their order on screen once lines have been recycled. The
// callback is a plain function pointer, so a lambda passed here cannot capture; state has to come
// through the log argument.
void ForEachLine(ChatLog* log, void (*fn)(ChatLog*, FrameId list, FrameId item, int32_t code)) {
  const FrameId list = log->List();
  if (!list) return;
  for (unsigned code = 0; code < log->itemCount; ++code) {
    const FrameId item = CtlFrameListGetItemFrameId(list, int32_t(code));
    if (item) fn(log, list, item, int32_t(code));
  }
}

// A request to show can be refused, since the line must have passed the filter and its channel
// must not be hidden; a request to hide is carried out as is. The channel is read from the item's
// user data, which must therefore be set before this call.
void ShowLine(FrameId list, FrameId item, int32_t code, bool show) {
  if (show) {
    const uint32_t channel = uint32_t(FrameGetUserData(item));
    show = LineWord(item, GM_CHAT_LINE_MSG_IS_SHOWABLE) && !ChannelHidden(channel);
  }
  CtlFrameListShowItem(list, code, show);
}

// Puts a message into a new line until the log is full, then reuses the topmost line by moving it
// to the end. Both ways share the steps below that set the text, the expiry, the opacity and the
// timer.
void AddLine(ChatLog* log, uint32_t channel, const wchar* coded, uint64_t fileTime, bool expired) {
  if (channel == GM_CHAT_LOG_CHANNEL_SKIPPED) return;
  if (channel >= GM_CHAT_CHANNELS || !coded) {
    LOG_MSG_ONCE(2, u"Chat log: a line of channel %u is left out", channel);
    return;
  }
  const FrameId view = log->View();
  const FrameId list = log->List();
  if (!view || !list) return;
  FrameId item = 0;
  int32_t code = 0;
  if (log->itemCount < GM_CHAT_LOG_SIZE) {
    code = int32_t(log->itemCount);
    item = CtlFrameListAddItem(list, 0, code, GmChatLogLineProc, 0);
    if (!FrameIsValid(log->frameId) || !item) return;
    FrameSetMouseFlags(item, 0, ~0u);
    ++log->itemCount;
    ASSERTMSG(log->itemCount <= GM_CHAT_LOG_SIZE, "m_itemCount <= CHAT_LOG_SIZE");
  } else {
    CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_REL_FIRST, 0, &item, &code);
    ASSERTMSG(item, "itemFrameId");
    CtlScrollData data;
    CtlViewGetVScrollData(view, &data);
    if (log->interactive && CtlFrameListIsItemShown(list, code) &&
        !AtEnd(data)) {
      FrameRect rect;
      CtlFrameListGetItemRect(list, code, &rect);
      CtlViewSetVScrollPos(view, data.pos - int32_t(std::lround(rect.y1 - rect.y0)));
    }
    // The item keeps its code, so the codes on screen become a rotation: after one move in a full
    // log, code 1 is on top and code 0 at the bottom.
    CtlFrameListMoveItem(list, code, CTL_FRAMELIST_REL_LAST, 0);
  }
  const GmChatLineRecord record{coded, channel, fileTime};
  FrameSendMessage(item, GM_CHAT_LINE_MSG_SET_RECORD, const_cast<GmChatLineRecord*>(&record),
                   nullptr);
  // Setting the record can run the filter and its notifications, so the item is checked again
  // before it is used further.
  if (!FrameIsValid(item)) return;
  FrameSendMessage(item, GM_CHAT_LINE_MSG_SET_EXPIRED,
                   reinterpret_cast<void*>(uintptr_t(expired ? 1 : 0)), nullptr);
  SetOpacityNow(item, expired ? 0.0f : 1.0f);
  // Must come before ShowLine, which reads the channel from here; a recycled line would otherwise
  // be judged by its previous channel.
  FrameSetUserData(item, channel);
  ShowLine(list, item, code, true);
  if (!log->interactive) ScrollToEnd(view);
  // The item code doubles as the timer code. Killing the old timer keeps a recycled line from
  // expiring on the time of the message it held before.
  FrameKillTimer(log->frameId, uint32_t(code));
  FrameSetTimer(log->frameId, uint32_t(code), GM_CHAT_LOG_EXPIRE_SECONDS);
}

// Switches between a passive overlay and a log the player can scroll. Turning it on makes the
// lines opaque and shows the expired ones too; turning it off hides expired lines at once, without
// a fade. The flag is stored first because the callback below reads it from the log.
void SetInteractive(ChatLog* log, bool interactive) {
  log->interactive = interactive;
  const FrameId view = log->View();
  const FrameId list = log->List();
  if (!view) return;
  for (FrameId f : {view, list}) {
    if (!f) continue;
    if (interactive)
      FrameSetMouseFlags(f, kMouseInteractiveSet, kMouseInteractiveClear);
    else
      FrameSetMouseFlags(f, 0, ~0u);
  }
  CtlViewShowScrollBars(view, interactive);
  ForEachLine(log, [](ChatLog* l, FrameId lst, FrameId item, int32_t code) {
    if (l->interactive) {
      SetOpacityNow(item, 1);
      ShowLine(lst, item, code, true);
    } else {
      ShowLine(lst, item, code, !LineWord(item, GM_CHAT_LINE_MSG_IS_EXPIRED));
    }
  });
}

void RefreshLines(ChatLog* log) {
  ForEachLine(log, [](ChatLog*, FrameId, FrameId item, int32_t) {
    FrameSendMessage(item, GM_CHAT_LINE_MSG_REFRESH, nullptr, nullptr);
  });
}

// The keys 0 and 1 come back in FRAME_MSG_DECODED_TEXT and select the entry of disclaimers to
// fill. The frame is checked between the two requests because the first may already run handlers.
void DecodeDisclaimers(FrameId id) {
  FrameDecodeText(id, TextEncode(GM_CHAT_TEXT_DISCLAIMER_0), 0);
  if (FrameIsValid(id)) FrameDecodeText(id, TextEncode(GM_CHAT_TEXT_DISCLAIMER_1), 1);
}

// Gives the existing lines their texts again from the stored history, walking both from the oldest
// entry. It starts at the code on top and wraps at the log size: if the size were 4 and code 1 on
// top, the order would be 1, 2, 3, 0. Expiry flags, opacity and timers are left alone.
void ResendHistory(ChatLog* log) {
  const FrameId list = log->List();
  if (!list) return;
  uint32_t cursor = 0, channel = 0;
  uint64_t time = 0;
  int32_t first = 0;
  CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_REL_FIRST, 0, nullptr, &first);
  unsigned code = unsigned(first);
  for (unsigned n = 0; n < log->itemCount; ++n) {
    const wchar* text = ChatLogEnum(&cursor, &channel, &time);
    // When the history runs out first, the remaining lines keep their text.
    if (!text) break;
    const FrameId item = CtlFrameListGetItemFrameId(list, int32_t(code));
    code = (code + 1) % GM_CHAT_LOG_SIZE;
    if (!item || channel >= GM_CHAT_CHANNELS) continue;
    const GmChatLineRecord record{text, channel, time};
    FrameSendMessage(item, GM_CHAT_LINE_MSG_SET_RECORD, const_cast<GmChatLineRecord*>(&record),
                     nullptr);
    if (!FrameIsValid(log->frameId)) return;
  }
}

void Create(const FrameMsgHeader* hdr) {
  auto* log = new ChatLog;
  // The record is filled and stored in the frame's slot before children are created, because their
  // notifications reach this frame's procedure, which finds the log through that slot.
  log->frameId = hdr->frameId;
  *hdr->param = reinterpret_cast<uintptr_t>(log);
  const FrameId id = hdr->frameId;
  FrameSetMouseFlags(id, 0, ~0u);
  const CtlViewFrameParams page{0, CtlFrameListProc, 0};
  const FrameId view =
      FrameCreate(id, kViewStyles, 0, UiCtlViewProc, reinterpret_cast<uintptr_t>(&page), nullptr);
  if (!FrameIsValid(id) || !view) return;
  if (const FrameId list = CtlViewGetPageFrame(view))
    FrameAddClass(list, GmChatLogPageProc, CLASS_FLAG_DISPATCHABLE);
  SetInteractive(log, false);
  uint32_t cursor = 0, channel = 0;
  uint64_t time = 0;
  while (const wchar* text = ChatLogEnum(&cursor, &channel, &time)) {
    // History enters as expired and thus fully transparent, so old messages do not pop up over the
    // game when the log is created; SetInteractive makes them visible.
    AddLine(log, channel, text, time, true);
    if (!FrameIsValid(id)) return;
  }
  DecodeDisclaimers(id);
  if (!FrameIsValid(id)) return;
  // Registered last, so the stored history is already in place when the first live notice adds its
  // line.
  for (uint32_t msg : kNotices) FrameRegisterMessage(id, msg);
}

void ChildNotification(ChatLog* log, const FrameNotifyRecord& n) {
  if (n.childCode != 0) return;
  if (n.code == CTL_VIEW_NOTIFY_RESIZE) {
    const auto* info = reinterpret_cast<const CtlViewResizeInfo*>(n.value1);
    // Judged by the scroll data from before the resize: a view that stood at the end follows the
    // new end, while one scrolled back stays where it is.
    if (info && AtEnd(info->oldV)) ScrollToEnd(n.childId);
    return;
  }
  if (n.code != CTL_FRAMELIST_NOTIFY_ITEM || !n.value1) return;
  // The list wraps a line's notification in its own, so the outer record's first value points to
  // the record that the line sent.
  const auto& item = *reinterpret_cast<const FrameNotifyRecord*>(n.value1);
  switch (item.code) {
    case GM_CHAT_LINE_NOTIFY_DISCLAIMER: {
      const auto type = uint32_t(item.value1);
      ASSERTMSG(type < kTemplateTypes, "templateType < arrsize(m_decodedTemplateDisclaimers)");
      // This is the array owned by LineDisclaimer. It gets a terminator even when the disclaimer
      // is still empty, which meets the check made there.
      auto* out = reinterpret_cast<TArray<wchar>*>(item.value2);
      out->SetCount(0);
      for (wchar c : log->disclaimers[type]) out->Add(c);
      out->Add(0);
      break;
    }
    case GM_CHAT_LINE_NOTIFY_NAME:
      FrameNotifyParent(log->frameId, GM_CHAT_LOG_NOTIFY_NAME, item.value1, 0);
      break;
    case GM_CHAT_LINE_NOTIFY_FILTERED:
      if (const FrameId list = log->List())
        CtlFrameListShowItem(list, int32_t(item.value1), false);
      break;
    default:
      break;
  }
}

// The flag is set in both modes, so a line that runs out while the log is interactive is hidden
// once it turns passive. The fade changes opacity alone; the item remains shown in the list.
void Timer(ChatLog* log, uint32_t code) {
  const FrameId list = log->List();
  if (!list) return;
  const FrameId item = CtlFrameListGetItemFrameId(list, int32_t(code));
  if (!item) return;
  FrameSendMessage(item, GM_CHAT_LINE_MSG_SET_EXPIRED, reinterpret_cast<void*>(uintptr_t(1)),
                   nullptr);
  if (!log->interactive)
    FrameFadeOpacity(item, 1, 0, GM_CHAT_LOG_FADE_SECONDS, 0);
}

// Turns the four kinds of notice into one coded text for AddLine, stamped with the current time
// and not yet expired. A text notice goes through unchanged; the others are wrapped in a speaker
// form whose segments take coded text, so plain names are first encoded as literals.
void AddNotice(ChatLog* log, uint32_t msg, const void* param) {
  if (!param) return;
  const uint64_t now = TimeGetFileTime();
  TextBuffer buffer;
  uint32_t channel = 0;
  switch (msg) {
    case GM_CHAT_NOTICE_TEXT: {
      const auto& n = *static_cast<const GmChatNoticeText*>(param);
      AddLine(log, n.channel, n.coded, now, false);
      return;
    }
    case GM_CHAT_NOTICE_SPEAKER: {
      const auto& n = *static_cast<const GmChatNoticeSpeaker*>(param);
      if (n.channel == GM_CHAT_LOG_CHANNEL_SKIPPED || !n.coded || !n.speaker) return;
      channel = n.channel;
      TextEncodeIntoParams(&buffer, GM_CHAT_TEXT_SPEAKER, kSegment1, n.speaker,
                           kSegment2, n.coded, 0);
      break;
    }
    case GM_CHAT_NOTICE_NAME: {
      const auto& n = *static_cast<const GmChatNoticeName*>(param);
      if (n.channel == GM_CHAT_LOG_CHANNEL_SKIPPED || !n.coded) return;
      channel = n.channel;
      // A missing name is treated as empty, and a null or empty suffix selects the form without
      // one, so the message itself is still shown.
      const wchar* name = n.name ? n.name : u"";
      TextBuffer speaker;
      if (n.suffix && *n.suffix)
        TextEncodeIntoParams(&speaker, GM_CHAT_TEXT_NAME_SUFFIX, kLiteral1, name,
                             kLiteral2, n.suffix, 0);
      else
        TextEncodeIntoParams(&speaker, GM_CHAT_TEXT_LITERAL, kLiteral1, name, 0);
      TextEncodeIntoParams(&buffer, GM_CHAT_TEXT_SPEAKER, kSegment1, speaker.Ptr(),
                           kSegment2, n.coded, 0);
      break;
    }
    case GM_CHAT_NOTICE_PLAYER: {
      const auto& n = *static_cast<const GmChatNoticePlayer*>(param);
      if (n.channel == GM_CHAT_LOG_CHANNEL_SKIPPED || !n.coded) return;
      channel = n.channel;
      const wchar* speaker = CharCliPlayerGetEncodedName(n.playerId);
      uint32_t form = GM_CHAT_TEXT_SPEAKER;
      // The guide channel gets its own form just while observing; otherwise it falls through to
      // the general speaker form, as channel 1 has a form of its own.
      if (channel == kChannelGuide && MissionCliIsObserver())
        form = GM_CHAT_TEXT_SPEAKER_OBSERVER;
      else if (channel == kChannelPlayerForm)
        form = GM_CHAT_TEXT_SPEAKER_PLAYER;
      TextEncodeIntoParams(&buffer, form, kSegment1,
                           speaker ? speaker : TextEncode(GM_CHAT_TEXT_EMPTY), kSegment2,
                           n.coded, 0);
      break;
    }
    default:
      return;
  }
  AddLine(log, channel, buffer.Ptr(), now, false);
}

// A change to a hide preference needs only a new decision per line, as ShowLine looks up the
// channel's current setting. Time stamps are part of each line's coded text, so that preference
// means building the texts again.
void PrefChanged(ChatLog* log, const GmChatNoticePref& n) {
  if (n.pref >= GM_CHAT_PREF_HIDE_FIRST && n.pref <= GM_CHAT_PREF_HIDE_LAST) {
    ForEachLine(log, [](ChatLog*, FrameId list, FrameId item, int32_t code) {
      SetOpacityNow(item, 1);
      ShowLine(list, item, code, true);
    });
  } else if (n.pref == GM_CHAT_PREF_TIME_STAMPS) {
    ResendHistory(log);
  }
}

}  // namespace

uintptr_t GmChatLogLineProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  return CtlInstanceProc<ChatLine>(hdr, param, reply);
}

uintptr_t GmChatLogPageProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_INSETS && reply) {
    *static_cast<FrameMsgInsets*>(reply) = {kPageInsetLeft, 0, 0, 0};
    return 0;
  }
  return FrameDefProc(hdr, param, reply);
}

// Creation is handled before the log is looked up, since the slot is filled there. Without a log,
// messages go to the default procedure.
uintptr_t GmChatLogFrameProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == FRAME_MSG_CREATE) {
    Create(hdr);
    return FrameDefProc(hdr, param, reply);
  }
  ChatLog* log = LogOf(hdr);
  if (!log) return FrameDefProc(hdr, param, reply);
  switch (hdr->msgId) {
    case FRAME_MSG_DESTROY:
      // Unregistered before the log is deleted, so no broadcast is handled with a log that is
      // gone.
      for (uint32_t msg : kNotices) FrameUnregisterMessage(hdr->frameId, msg);
      delete log;
      *hdr->param = 0;
      break;
    case FRAME_MSG_NOTIFY:
      ChildNotification(log, *static_cast<const FrameNotifyRecord*>(param));
      return 0;
    case FRAME_MSG_DECODED_TEXT: {
      const auto& msg = *static_cast<const FrameMsgDecodedText*>(param);
      ASSERTMSG(msg.key < kTemplateTypes, "ptr->templateType < ACCOUNT_TEMPLATE_TYPES");
      log->disclaimers[msg.key] = msg.text ? msg.text : u"";
      // Lines prepared before this text arrived used an empty or older disclaimer, so they are run
      // through the filter again.
      RefreshLines(log);
      return 0;
    }
    case FRAME_MSG_TIMER:
      Timer(log, static_cast<const FrameMsgTimer*>(param)->code);
      return 0;
    // Requests the disclaimers in the new language; their arrival refreshes the lines. The message
    // also goes on to the default procedure.
    case FRAME_MSG_LANGUAGE:
      DecodeDisclaimers(hdr->frameId);
      break;
    case GM_CHAT_LOG_MSG_SET_INTERACTIVE:
      SetInteractive(log, reinterpret_cast<uintptr_t>(param) != 0);
      return 0;
    case GM_CHAT_NOTICE_TEXT:
    case GM_CHAT_NOTICE_SPEAKER:
    case GM_CHAT_NOTICE_NAME:
    case GM_CHAT_NOTICE_PLAYER:
      AddNotice(log, hdr->msgId, param);
      return 0;
    case GM_CHAT_NOTICE_FILTER_LEVEL:
      RefreshLines(log);
      return 0;
    case GM_CHAT_NOTICE_PREF:
      if (param) PrefChanged(log, *static_cast<const GmChatNoticePref*>(param));
      return 0;
    default:
      break;
  }
  return FrameDefProc(hdr, param, reply);
}
