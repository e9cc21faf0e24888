// The chat log on the controls fixture: lines from the chat notices and the
// stored history, the 512-line ring, passive fading and the interactive mode,
// filtered and hidden lines, link clicks, the state button and the tabs page.
#include "krz/ui/game/gmchatlog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/array.h"
#include "base/services/profile.h"
#include "engine/controls/ctlframelist.h"
#include "engine/controls/ctlpage.h"
#include "engine/controls/ctltextml.h"
#include "engine/controls/ctlview.h"
#include "engine/frame/frapi.h"
#include "engine/frame/frcontent.h"
#include "engine/frame/frrect.h"
#include "engine/text/text.h"
#include "engine/text/text_testutil.h"
#include "krz/chat/ctchatlog.h"
#include "krz/chat/ctfilter.h"
#include "krz/pref/prapi.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "krz/ui/game/gmchatbtn.h"
#include "krz/ui/game/gmchatlog_testutil.h"
#include "krz/ui/game/gmchatpage.h"

namespace {

// Tests read only zero and type from these records. The code and the name are copied into
// g_linkCodes and g_linkNames while the message is handled, so the tests don't depend on memory
// that belongs to the sender.
std::vector<GmChatTemplateLink> g_links;
std::vector<std::u16string> g_linkCodes, g_linkNames, g_names;
// The log's parent: the speaker names the log passes on.
uintptr_t HolderProc(const FrameMsgHeader* hdr, void* param, void* reply) {
  // Every notification is answered here with 0, whatever its code, so none of them reaches
  // FrameDefProc. Only a name notification with a non-null value1 is recorded, and its text is
  // copied at once.
  if (hdr->msgId == FRAME_MSG_NOTIFY) {
    const auto& n = *static_cast<const FrameNotifyRecord*>(param);
    if (n.code == GM_CHAT_LOG_NOTIFY_NAME && n.value1)
      g_names.push_back(reinterpret_cast<const wchar*>(n.value1));
    return 0;
  }
  return FrameDefProc(hdr, param, reply);
}
uintptr_t LinkListener(const FrameMsgHeader* hdr, void* param, void* reply) {
  if (hdr->msgId == GM_CHAT_NOTICE_TEMPLATE_LINK) {
    const auto& n = *static_cast<const GmChatTemplateLink*>(param);
    g_links.push_back(n);
    g_linkCodes.push_back(n.code);
    g_linkNames.push_back(n.name);
    return 0;
  }
  return FrameDefProc(hdr, param, reply);
}

class GmChatLogTest : public UiCtlFixture {
 protected:
  // The base fixture comes first because the string files are registered in the current text
  // context. The history has to exist before MakeLog, since the log fills itself from it. The
  // preferences are put back to 0 so that a test which turned on stamps or hid a channel doesn't
  // change the next one, and the recorded globals are emptied for the same reason.
  void SetUp() override {
    UiCtlFixture::SetUp();
    GmChatLogTestUseStrings();
    ChatLogCreate();
    ChatFilterResetForTest();
    PrefSetFlag(GM_CHAT_PREF_TIME_STAMPS, 0);
    for (unsigned pref = GM_CHAT_PREF_HIDE_FIRST; pref <= GM_CHAT_PREF_HIDE_LAST; ++pref)
      PrefSetFlag(pref, 0);
    g_links.clear();
    g_linkCodes.clear();
    g_linkNames.clear();
    g_names.clear();
  }
  // Runs in the reverse order of SetUp. The listener is 0 except in the test that creates one, and
  // it goes while the frame system of the base fixture is still up.
  void TearDown() override {
    if (m_listener) FrameDestroy(m_listener);
    ChatFilterResetForTest();
    ChatLogDestroy();
    UiCtlFixture::TearDown();
  }

  // The holder is the log's parent, so the log's own notifications end in HolderProc. Stored
  // history is taken over when the log is created: a test that wants restored lines must call
  // ChatLogAdd before this.
  FrameId MakeLog(float w = 300, float h = 200) {
    const FrameId holder = Ctl("holder", HolderProc, 0, 0, 0, 0, w, h);
    m_log = Ctl("log", GmChatLogFrameProc, 0, 0, 0, 0, w, h, holder);
    Settle();
    return m_log;
  }
  // Until every line's text has arrived.
  void Settle() {
    EXPECT_TRUE(TextPumpUntilSettled([this] { Step(); }));
    Step();
  }
  FrameId View() const { return FrameGetChild(m_log, 0); }
  FrameId List() const { return CtlViewGetPageFrame(View()); }
  // An item's code is its place in the ring, 0 to GM_CHAT_LOG_SIZE - 1, and not its position in
  // the list. The two differ once the ring has wrapped.
  FrameId Item(int32_t code) const { return CtlFrameListGetItemFrameId(List(), code); }
  // Reads the markup from the item's first child, the text control, after parameters are filled in
  // but with the tags still in place. An empty array gives an empty string without touching its
  // data.
  std::u16string Decoded(int32_t code) const {
    TArray<wchar> text(64);
    CtlTextMlGetDecodedText(FrameGetChild(Item(code), 0), &text);
    return text.Count() ? std::u16string(text.Data()) : u"";
  }
  bool Shown(int32_t code) const { return CtlFrameListIsItemShown(List(), code); }
  float Opacity(int32_t code) const { return FrameGetOpacity(Item(code)); }
  // The message carries the flag in the pointer value itself; nothing is pointed to.
  void SetInteractive(bool on) {
    FrameSendMessage(m_log, GM_CHAT_LOG_MSG_SET_INTERACTIVE,
                     reinterpret_cast<void*>(uintptr_t(on ? 1 : 0)), nullptr);
  }
  // Notices carry coded text, so message and speaker are each wrapped as the literal parameter of
  // a text. Both coded strings are locals that end with this call, which is why the notice is
  // broadcast from here and not returned.
  static void Say(uint32_t channel, const std::u16string& speaker, const std::u16string& text) {
    const std::u16string coded = TextEncodeParams(GM_CHAT_TEXT_LITERAL, TEXT_PARAM_LITERAL_1,
                                                  text.c_str(), 0);
    const std::u16string who = TextEncodeParams(GM_CHAT_TEXT_LITERAL, TEXT_PARAM_LITERAL_1,
                                                 speaker.c_str(), 0);
    GmChatNoticeSpeaker notice{channel, coded.c_str(), who.c_str()};
    FrameBroadcast(GM_CHAT_NOTICE_SPEAKER, &notice, nullptr);
  }
  static void Print(uint32_t channel, const std::u16string& text) {
    const std::u16string coded = TextEncodeParams(GM_CHAT_TEXT_LITERAL, TEXT_PARAM_LITERAL_1,
                                                  text.c_str(), 0);
    GmChatNoticeText notice{channel, coded.c_str()};
    FrameBroadcast(GM_CHAT_NOTICE_TEXT, &notice, nullptr);
  }
  // The flag is stored before the notice goes out, so a handler that reads the preference instead
  // of the notice's value sees the new state too.
  static void PrefNotice(uint32_t pref, uint32_t value) {
    PrefSetFlag(pref, value);
    GmChatNoticePref notice{pref, value};
    FrameBroadcast(GM_CHAT_NOTICE_PREF, &notice, nullptr);
  }
  CtlScrollData Scroll() const {
    CtlScrollData data;
    CtlViewGetVScrollData(View(), &data);
    return data;
  }
  // The last scroll position is max - page + 1: with max 99 and page 20 that is 80. A page of 0
  // counts as 1, which makes it 99. Both values are made signed before subtracting, so a page
  // larger than the range gives a negative limit (max 10, page 20: -9) and position 0 is then the
  // end, instead of wrapping to a huge number.
  static bool AtEnd(const CtlScrollData& d) {
    return d.pos >= int32_t(d.max) - int32_t(std::max<uint32_t>(d.page, 1)) + 1;
  }
  // Asks for every possible code instead of relying on the list's own count; a code without an
  // item gives frame 0.
  unsigned CountItems() const {
    unsigned n = 0;
    for (int32_t code = 0; code < int32_t(GM_CHAT_LOG_SIZE); ++code) n += Item(code) ? 1 : 0;
    return n;
  }

  FrameId m_log = 0;
  FrameId m_listener = 0;
};

TEST_F(GmChatLogTest, NoticesComposeTheirLines) {
  MakeLog();
  Say(0, u"Ann", u"Hi <b>you</b>");
  Print(10, u"Welcome");
  {
    const std::u16string coded = TextEncodeParams(GM_CHAT_TEXT_LITERAL, TEXT_PARAM_LITERAL_1,
                                                  u"loot", 0);
    // Name and suffix are passed as plain text and come out joined as "Bob Sir"; only the message
    // is coded.
    GmChatNoticeName notice{2, coded.c_str(), u"Bob", u"Sir"};
    FrameBroadcast(GM_CHAT_NOTICE_NAME, &notice, nullptr);
  }
  Print(13, u"Server going down");
  Print(7, u"never");
  Settle();
  EXPECT_EQ(CountItems(), 4u);  // channel 7 is never added
  // The count covers the message with its tags: "Hi " is 3, "<b>" 3, "you" 3 and "</b>" 4,
  // together 13. That is what makes the player's tags show as text.
  EXPECT_EQ(Decoded(0), u"<a=1>Ann</a>: <quote=13>Hi <b>you</b>");
  EXPECT_EQ(Decoded(1), u"Welcome");
  EXPECT_EQ(Decoded(2), u"<a=1>Bob Sir</a>: <quote=4>loot");
  EXPECT_EQ(Decoded(3), u"[Notice] Server going down");

  // Time stamps: every stored line is sent again with its clock.
  ChatLogAdd(TextEncodeParams(GM_CHAT_TEXT_LITERAL, TEXT_PARAM_LITERAL_1, u"stored", 0), 10);
  PrefNotice(GM_CHAT_PREF_TIME_STAMPS, 1);
  Settle();
  // The notices did not write to the stored history, which holds just the line added above. Sent
  // again, it lands in item 0 over Ann's line. The ring's next place doesn't go back with it: the
  // new line below gets code 4, after the four notices' items 0 to 3.
  const std::u16string first = Decoded(0);
  // rfind with position 0 can match only at the start, so this is a prefix test. The clock itself
  // depends on when the test runs, so only what surrounds it is compared.
  EXPECT_EQ(first.rfind(u"<c=3372220415>[", 0), 0u) << std::string(first.begin(), first.end());
  EXPECT_NE(first.find(u"]</c> stored"), std::u16string::npos);
  // The clock text between the brackets ("hours:minutes").
  EXPECT_LT(first.find(u":"), first.find(u"]</c>"));
  // A new line has its stamp too.
  Say(0, u"Ann", u"again");
  Settle();
  const std::u16string last = Decoded(4);
  EXPECT_EQ(last.rfind(u"<c=3372220415>[", 0), 0u);
  EXPECT_NE(last.find(u"]</c> <a=1>Ann</a>: <quote=5>again"), std::u16string::npos);
}

TEST_F(GmChatLogTest, ChannelsOutOfRangeAreLeftOut) {
  // Channels come from server data through the module clients: one out of
  // range is logged and left out (the channel table asserts its range).
  MakeLog();
  Print(15, u"fifteen");
  Say(99, u"Ann", u"ninety-nine");
  Print(10, u"kept");
  Settle();
  EXPECT_EQ(CountItems(), 1u);
  // The line that was kept has code 0, so the two rejected ones used up no place in the ring.
  EXPECT_EQ(Decoded(0), u"kept");
}

TEST_F(GmChatLogTest, TheFilterMasksTextNotTags) {
  HandleRec* profile = ProfileCreate();
  // "quote" is chosen because it is also the name of a tag: the mask must hit the word in the
  // message and leave "<quote=12>" alone. Masking keeps the length, so the count of 12 fits the
  // text before and after it.
  const std::u16string text = u"\ufeff[ChatFilter]\nquote = Censor\nspam = Suppress\n";
  ProfileParseText(profile, text.c_str(), unsigned(text.size()));
  ChatFilterSetLocalListsForTest(profile);
  HandleClose(profile);
  MakeLog();
  Say(0, u"Ann", u"a quote here");
  Say(0, u"Ann", u"spam");
  Settle();
  EXPECT_EQ(Decoded(0), u"<a=1>Ann</a>: <quote=12>a ----- here");
  // The line the filter empties is hidden.
  EXPECT_TRUE(Shown(0));
  EXPECT_FALSE(Shown(1));
  // Interactive mode brings back lines that have faded, but not one that the filter emptied.
  SetInteractive(true);
  EXPECT_FALSE(Shown(1));
}

TEST_F(GmChatLogTest, TheRingReusesTheOldestItem) {
  // A low frame, so that the lines overflow the view and there is something to scroll.
  MakeLog(300, 100);
  for (unsigned i = 0; i < GM_CHAT_LOG_SIZE; ++i) Print(10, u"line " + std::u16string(1, u'a' + i % 26));
  Settle();
  EXPECT_EQ(CountItems(), GM_CHAT_LOG_SIZE);
  CtlScrollData before = Scroll();
  EXPECT_TRUE(AtEnd(before));
  // The 513th line goes into item 0, now the last of the list; passive: at the end.
  Print(10, u"newest");
  Settle();
  EXPECT_EQ(CountItems(), GM_CHAT_LOG_SIZE);
  EXPECT_EQ(Decoded(0), u"newest");
  int32_t lastCode = -1;
  // The list's order is separate from the codes: the newest line sits last in the list although
  // its code is the lowest.
  CtlFrameListGetRelatedItem(List(), CTL_FRAMELIST_REL_LAST, 0, nullptr, &lastCode);
  EXPECT_EQ(lastCode, 0);
  EXPECT_TRUE(AtEnd(Scroll()));

  // Interactive, reading above the end: the visible lines stay put.
  SetInteractive(true);
  Settle();
  CtlScrollData data = Scroll();
  // Moves 200 up from the end, so the log must treat the player as reading and not follow new
  // lines.
  CtlViewSetVScrollPos(View(), data.pos - 200);
  Settle();
  FrameRect top;
  CtlFrameListGetItemRect(List(), 100, &top);
  Print(10, u"more");
  Settle();
  FrameRect after;
  CtlFrameListGetItemRect(List(), 100, &after);
  EXPECT_FALSE(AtEnd(Scroll()));
  EXPECT_NEAR(after.y1, top.y1, 1.0f);
}

TEST_F(GmChatLogTest, PassiveLinesFadeAndInteractiveShowsThem) {
  // Added before MakeLog, so the log restores it as item 0, and the line printed later becomes
  // item 1.
  ChatLogAdd(TextEncodeParams(GM_CHAT_TEXT_LITERAL, TEXT_PARAM_LITERAL_1, u"old", 0), 10);
  MakeLog();
  // Restored history: invisible while passive.
  EXPECT_EQ(Opacity(0), 0.0f);
  Print(10, u"fresh");
  Settle();
  EXPECT_EQ(Opacity(1), 1.0f);
  Step(18.0f);
  EXPECT_EQ(Opacity(1), 1.0f);
  Step(1.0f);  // expired at 18.5 s, fading
  EXPECT_LT(Opacity(1), 1.0f);
  EXPECT_GT(Opacity(1), 0.0f);
  // With expiry at 18.5 s, the step to 19 s leaves the fade about half a second in, so the opacity
  // is between the ends. This step takes it to about 21.5 s, three seconds in, where the fade is
  // over.
  Step(2.5f);
  EXPECT_EQ(Opacity(1), 0.0f);
  // Interactive: every line at full opacity, history included.
  SetInteractive(true);
  Step();
  EXPECT_EQ(Opacity(0), 1.0f);
  EXPECT_EQ(Opacity(1), 1.0f);
  EXPECT_TRUE(Shown(0));
  EXPECT_TRUE(Shown(1));
  // Passive again: expired lines are not shown.
  SetInteractive(false);
  EXPECT_FALSE(Shown(0));
  EXPECT_FALSE(Shown(1));
}

TEST_F(GmChatLogTest, InteractiveStopsARunningFade) {
  MakeLog();
  Print(10, u"fresh");
  Settle();
  Step(19.0f);  // fading
  // Makes sure that the fade has really begun; otherwise the check at the end would also pass for
  // a line that had not yet expired.
  ASSERT_LT(Opacity(0), 1.0f);
  SetInteractive(true);
  // Long enough for the fade to have reached 0 if the mode change had left it running.
  Step(3.0f);
  EXPECT_EQ(Opacity(0), 1.0f);
}

TEST_F(GmChatLogTest, HiddenChannelsFollowTheirPreference) {
  MakeLog();
  Print(0, u"guild");
  Print(10, u"system");
  Settle();
  PrefNotice(4, 1);  // hides channel 0
  EXPECT_FALSE(Shown(0));
  EXPECT_TRUE(Shown(1));
  // A line of a hidden channel still gets an item, code 2, and is only not shown. That is why
  // clearing the preference can bring back both this line and the one that was there before.
  Print(0, u"guild again");
  Settle();
  EXPECT_FALSE(Shown(2));
  PrefNotice(4, 0);
  EXPECT_TRUE(Shown(0));
  EXPECT_TRUE(Shown(2));
}

TEST_F(GmChatLogTest, LinkClicks) {
  // A frame of its own, outside the log's parents, registered for the message because the template
  // link is broadcast and not sent to the holder.
  m_listener = FrameCreate(0, 0, 77, LinkListener, 0, nullptr);
  FrameRegisterMessage(m_listener, GM_CHAT_NOTICE_TEMPLATE_LINK);
  MakeLog();
  SetInteractive(true);
  // The log makes a link only when the code is recognised as a template, so a made-up code would
  // leave the bracket as literal text.
  const std::u16string code = GmChatLogTestSkillCode();
  Say(0, u"Ann", u"try [MyBuild;" + code + u"]");
  Settle();
  // The template's name takes channel 0's anchor colour (0xFFE0E0E0).
  EXPECT_EQ(Decoded(0), u"<a=1>Ann</a>: <quote=4>try <a=2 color=@Quest>[Build: </a>"
                        u"<a=2 color=4292927712><quote=7>MyBuild</a><a=2 color=@Quest>]</a>"
                        u"<quote=0>");
  // The clicks are sent from the text control's frame to its parent, as the control reports them,
  // so no mouse position is needed. The first value is the link's index: 1 is the speaker, and
  // templates count from 2.
  const FrameId text = FrameGetChild(Item(0), 0);
  // The speaker without a second value: the log tells the chat window.
  g_names.clear();
  FrameNotifyParent(text, CTL_TEXTML_NOTIFY_CLICKED, 1, 0);
  EXPECT_EQ(g_names, std::vector<std::u16string>{u"Ann"});
  // With a second value it looks for the player of that name (none here).
  FrameNotifyParent(text, CTL_TEXTML_NOTIFY_CLICKED, 1, 1);
  // Still one name: this click took the other way and did not notify the holder again.
  EXPECT_EQ(g_names.size(), 1u);
  // The template link broadcasts its type and code.
  FrameNotifyParent(text, CTL_TEXTML_NOTIFY_CLICKED, 2, 0);
  ASSERT_EQ(g_links.size(), 1u);
  EXPECT_EQ(g_links[0].zero, 0u);
  EXPECT_EQ(g_links[0].type, 0u);
  EXPECT_EQ(g_linkCodes[0], code);
  EXPECT_EQ(g_linkNames[0], u"MyBuild");
  // The same text on channel 3 is literal and has no link.
  Say(3, u"Ann", u"try [MyBuild;" + code + u"]");
  Settle();
  const std::u16string message = u"try [MyBuild;" + code + u"]";
  // The length is computed from the message, so the expectation holds for any code the helper
  // returns. The digits are plain ASCII, so copying them char by char widens them correctly.
  const std::string n = std::to_string(message.size());
  EXPECT_EQ(Decoded(1), u"<a=1>Ann</a>: <quote=" + std::u16string(n.begin(), n.end()) + u">" +
                            message);
}

TEST_F(GmChatLogTest, StateButtonImagesAndPageBorder) {
  // States 1 and 2 share an image, and -1 stands for no image, which is why the button draws
  // nothing in state 3.
  EXPECT_EQ(GmChatBtnStateImage(0), 0);
  EXPECT_EQ(GmChatBtnStateImage(1), 1);
  EXPECT_EQ(GmChatBtnStateImage(2), 1);
  EXPECT_EQ(GmChatBtnStateImage(3), -1);
  // The art goes into the archive before the frames that load it are created and painted.
  GmChatLogTestWriteArt(GM_CHAT_BTN_ART, 64, 0xFF2040C0u, 0xFF20C040u);
  GmChatLogTestWriteArt(GM_CHAT_PAGE_ART_BORDER, 32, 0xFF806040u, 0xFF806040u);
  const FrameId btn = Ctl("btn", GmChatBtnProc, 0, 0, 0, 0, 40, 32);
  Repaint(btn);
  EXPECT_EQ(LayerCount(btn, 5), 0u);  // state 3 draws nothing
  for (uint32_t state : {0u, 1u, 2u}) {
    FrameSendMessage(btn, GM_CHAT_BTN_MSG_SET_STATE, reinterpret_cast<void*>(uintptr_t(state)),
                     nullptr);
    Repaint(btn);
    ASSERT_EQ(LayerCount(btn, 5), 1u) << state;
    // The colour shows that the button's own art is on the layer. Which image a state selects is
    // settled by the calls at the top of the test.
    EXPECT_EQ(TexelColor(LayerModel(btn, 5, 0)), 0xFF2040C0u) << state;
  }
  FrameSendMessage(btn, GM_CHAT_BTN_MSG_SET_STATE, reinterpret_cast<void*>(uintptr_t(3)), nullptr);
  Repaint(btn);
  EXPECT_EQ(LayerCount(btn, 5), 0u);

  const FrameId tabs = Ctl("tabs", GmChatPageProc, 0, 0, 0, 0, 200, 100);
  uint32_t state = 0;
  FrameSendMessage(tabs, GM_CHAT_PAGE_MSG_GET_STATE, nullptr, &state);
  EXPECT_EQ(state, GM_CHAT_PAGE_STATE_START);
  CtlPageAddRecord page{reinterpret_cast<uintptr_t>(u""), 0, 0, nullptr, 0};
  FrameId pageFrame = 0;
  FrameSendMessage(tabs, CTL_PAGE_MSG_ADD_PAGE, &page, &pageFrame);
  ASSERT_TRUE(pageFrame);
  // The page gets this class through the metrics message: GmChatPageProc puts its border procedure
  // into the reply that the page control uses for new pages.
  EXPECT_TRUE(FrameHasClass(pageFrame, GmChatPageBorderProc));
  Repaint(pageFrame);
  ASSERT_EQ(LayerCount(pageFrame, 0), 1u);
  EXPECT_EQ(TexelColor(LayerModel(pageFrame, 0, 0)), 0xFF806040u);
  EXPECT_EQ(FrameGetInsets(pageFrame).left, 0.0f);
}

}  // namespace
