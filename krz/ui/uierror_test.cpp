// The error texts of codes and result records, and the error dialogs.
#include "krz/ui/uierror.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/os/addr.h"
#include "base/services/url.h"
#include "engine/controls/controls_testutil.h"
#include "krz/ui/controls/uictl_testutil.h"
#include "engine/controls/ctlbtn.h"
#include "engine/dialog/dlgmsg.h"
#include "engine/frame/frapi.h"
#include "engine/text/text.h"
#include "engine/text/text_testutil.h"
#include "krz/mission/missionclinotice.h"
#include "krz/net/cli/gcresults.h"
#include "krz/ui/account/actdlgauth.h"
#include "krz/ui/uishell_testfakes.h"

namespace {

// A null text turns into an empty string, so a failed lookup shows up as an ordinary mismatch
// instead of a null read.
std::u16string S(const wchar* coded) { return coded ? std::u16string(coded) : u""; }
const wchar* TId(uint32_t id) { return TextEncode(id); }
// Wraps raw characters as a coded text through text 8. In these calls key 7 precedes raw
// characters, keys 10 to 12 precede coded texts, key 1 precedes a number, and the final 0 ends the
// list.
const wchar* Lit(const char16_t* chars) { return TextEncodeParams(8, 7, chars, 0); }
// The expected form of a text with exactly one address: the whole text, extra codes included, is
// nested as the first parameter of text 1241.
const wchar* WithAddr(const wchar* text, const char16_t* address) {
  return TextEncodeParams(1241, 10, text, 11, Lit(address), 0);
}

// Writes a whole NetAddress, so the destination must have room for one; the callers pass 24 bytes.
// The structure starts zeroed, so the fields not set here are the same in every address built.
void SetAddress(uint8_t* out, uint32_t host, uint16_t port) {
  NetAddress a{};
  a.family = NET_FAMILY_IPV4;
  AddrSetPort(port, &a);
  // The host is given as a plain number and stored in network byte order: on a little-endian
  // machine 0x0A000001 swapped lies in memory as 0A 00 00 01, which reads 10.0.0.1.
  a.address = __builtin_bswap32(host);
  memcpy(out, &a, sizeof(a));
}
constexpr uint32_t kHost = 0x0A000001;  // 10.0.0.1

// The record texts also depend on the shell's reconnect target and account territory, which the
// tests below overwrite, so the fakes are reset before each test.
class UiErrorText : public TextFixture {
 protected:
  void SetUp() override {
    TextFixture::SetUp();
    ShellFakesReset();
  }
};

}  // namespace

// Looks codes up without a record, where each listed one gives a bare text. Some of them read
// differently with a record: code 19 is 1262 here but 1289 or 1290 for kind 29, and code 45 is
// 1271 here but a suspension text for kind 14.
TEST_F(UiErrorText, EveryListedCodeHasItsTextAndOthersTheDefault) {
  struct Row {
    uint32_t text;
    std::vector<uint32_t> codes;
  };
  // The last row is the default text. It includes 8 and 21, which have a text of their own only
  // when a record supplies the territory or name, and the extremes 0 and 0xFFFFFFFF.
  const std::vector<Row> rows = {
      {1262, {3, 4, 10, 13, 15, 16, 19, 20, 24, 40, 42, 46, 48, 50, 56, 57, 72, 109, 127, 241}},
      {1243, {103}}, {1244, {102}}, {1245, {133}}, {1246, {104}}, {1247, {105}},
      {1248, {120}}, {1249, {121}}, {1250, {119}}, {1251, {122}},
      {1253, {58}}, {1254, {107}}, {1255, {6}}, {1256, {12}}, {1257, {7}}, {1258, {5}},
      {1259, {164}}, {1260, {165}},
      {1263, {49}}, {1264, {26}}, {1265, {11}}, {1266, {41}}, {1267, {43}}, {1268, {44}},
      {1271, {45}}, {1279, {17}}, {1281, {47}}, {1282, {35}}, {1283, {9}}, {1284, {93}},
      {1288, {116}},
      {1297, {125}}, {1298, {126}}, {1299, {94}}, {1300, {95}}, {1302, {34}}, {1305, {141}},
      {1306, {140}},
      {41983, {181}}, {47358, {186}}, {59815, {207}}, {61773, {180}}, {81475, {223}},
      {99707, {247}},
      {1272, {0, 1, 2, 8, 14, 21, 106, 129, 166, 248, 0xFFFFFFFF}},
  };
  for (const Row& row : rows)
    for (uint32_t code : row.codes) {
      // Starts as true so that the check below proves the call clears the flag rather than leaving
      // it untouched.
      bool used = true;
      EXPECT_EQ(S(UiErrorGetText(code, nullptr, &used)), S(TId(row.text))) << code;
      EXPECT_FALSE(used);
    }
  // These two codes nest one text inside another, so they don't fit the table of bare ids.
  EXPECT_EQ(S(UiErrorGetText(128)), S(TextEncodeParams(81872, 10, TId(81862), 0)));
  EXPECT_EQ(S(UiErrorGetText(167)), S(TextEncodeParams(31413, 10, TId(31412), 0)));
}

TEST_F(UiErrorText, RecordsOfEachKind) {
  // An address of 24 zero bytes counts as none, which is why the cases below clear it with memset
  // to get a text without one.
  uint8_t address[24] = {}, other[24] = {};
  SetAddress(address, kHost, 6112);
  SetAddress(other, kHost + 1, 6112);
  const char16_t* kAddr = u"10.0.0.1:6112";

  {  // kind 29: code 5 with an address, 19 by the flag word, 33
    MissionNoticeConnectEnded r{};
    r.result = 5;
    memcpy(r.target, address, 24);
    uint32_t code = 0;
    EXPECT_EQ(S(UiErrorGetKindText(29, &r, &code)), S(WithAddr(TId(1258), kAddr)));
    EXPECT_EQ(code, 5u);
    r.result = 19;
    EXPECT_EQ(S(UiErrorGetKindText(29, &r, &code)), S(WithAddr(TId(1289), kAddr)));
    // The result is still 19; changing only the value from 0 to 1 moves the text from 1289 to
    // 1290.
    r.value = 1;
    EXPECT_EQ(S(UiErrorGetKindText(29, &r, &code)), S(WithAddr(TId(1290), kAddr)));
    memset(r.target, 0, 24);
    r.result = 33;
    EXPECT_EQ(S(UiErrorGetKindText(29, &r, &code)), S(TId(1291)));
  }
  {  // code 7: the reconnect target once when equal, as a second address when not
    GcResultConnectGame r{};
    r.result = 7;
    memcpy(&r.address, address, 24);
    uint32_t code = 0;
    memcpy(g_shell.reconnectTarget, address, 24);
    EXPECT_EQ(S(UiErrorGetKindText(30, &r, &code)), S(WithAddr(TId(1257), kAddr)));
    // The target now differs from the record's address by its host alone, so both are shown
    // through text 38864, the record's own first.
    memcpy(g_shell.reconnectTarget, other, 24);
    EXPECT_EQ(S(UiErrorGetKindText(30, &r, &code)),
              S(TextEncodeParams(38864, 10, TId(1257), 11, Lit(kAddr), 12,
                                 Lit(u"10.0.0.2:6112"), 0)));
    memset(&r.address, 0, 24);  // no own address: the target is the first
    EXPECT_EQ(S(UiErrorGetKindText(30, &r, &code)), S(WithAddr(TId(1257), u"10.0.0.2:6112")));
    r.result = 6;  // only code 7 asks for the target
    EXPECT_EQ(S(UiErrorGetKindText(30, &r, &code)), S(TId(1255)));
  }
  {  // kind 14
    GcResultPortal r{};
    uint32_t code = 0;
    r.result = 8;
    // Territory 2 is named by text 2578. The address only selects the outer text: 1296 with one,
    // 1295 without.
    r.territory = 2;
    memcpy(&r.address, address, 24);
    // The territory text shows the address: it is not appended again.
    EXPECT_EQ(S(UiErrorGetKindText(14, &r, &code)),
              S(TextEncodeParams(1296, 10, TId(2578), 11, Lit(kAddr), 12, TId(17), 0)));
    memset(&r.address, 0, 24);
    EXPECT_EQ(S(UiErrorGetKindText(14, &r, &code)),
              S(TextEncodeParams(1295, 10, TId(2578), 11, TId(17), 0)));
    r.result = 21;
    // Eight bytes are the three UTF-16 characters and their terminator.
    memcpy(r.accountName, u"Ann", 8);
    EXPECT_EQ(S(UiErrorGetKindText(14, &r, &code)), S(TextEncodeParams(1277, 7, u"Ann", 0)));
    r.result = 3;  // the extra codes, then the address
    // The status words are 16 bits wide but are shown signed: 0xFFFF prints as -1 and 0xFFFC as
    // -4. The bracketed list is joined to the text first, and the address then wraps both.
    r.status[0] = uint16_t(-1);
    r.status[1] = 2;
    r.status[2] = 3;
    r.status[3] = uint16_t(-4);
    memcpy(&r.address, address, 24);
    EXPECT_EQ(S(UiErrorGetKindText(14, &r, &code)),
              S(WithAddr(TextConcatCoded(TId(1262), Lit(u"\n\n[-1:2:3:-4]")), kAddr)));
    // The other three words keep their values, so this shows that the first alone decides whether
    // the list appears.
    r.status[0] = 0;  // no first extra code: no extra codes at all
    EXPECT_EQ(S(UiErrorGetKindText(14, &r, &code)), S(WithAddr(TId(1262), kAddr)));
    r.result = 45;
    memset(&r.address, 0, 24);
    // For code 45 the first value is the duration in minutes and the second the type. 59 minutes
    // round up to 1 hour, and type 2 selects text 1321.
    r.values27[0] = 59;
    r.values27[1] = 2;
    EXPECT_EQ(UiErrorSuspensionMinutes(r), 59u);
    EXPECT_EQ(UiErrorSuspensionType(r), 2u);
    EXPECT_EQ(S(UiErrorGetKindText(14, &r, &code)), S(TextEncodeParams(1321, 1, 1, 0)));
  }
  {  // a name fills its field: it is read within the field only
    GcResultAccount r{};
    r.result = 67;
    for (auto& c : r.accountName) c = u'x';
    const uint32_t after = 0x00410041;  // would read on as "AA" past the field
    // The record is followed directly by two more characters and the name has no terminator. The
    // expected 64 characters are the full width of the field, so a longer result means the read
    // ran on.
    uint8_t bytes[sizeof(r) + 4];
    memcpy(bytes, &r, sizeof(r));
    memcpy(bytes + sizeof(r), &after, 4);
    uint32_t code = 0;
    EXPECT_EQ(S(UiErrorGetKindText(18, bytes, &code)),
              S(TextEncodeParams(1278, 7, std::u16string(64, u'x').c_str(), 0)));
  }
  {  // renames, e-mail change, the kinds without a record
    GcResultRename r{};
    // Both names are filled in so that a text built from the old one would fail; the texts checked
    // here take the new one.
    memcpy(r.newName, u"New", 8);
    memcpy(r.oldName, u"Old", 8);
    uint32_t code = 0;
    r.result = 29;
    EXPECT_EQ(S(UiErrorGetKindText(37, &r, &code)), S(TextEncodeParams(1274, 7, u"New", 0)));
    r.result = 235;
    EXPECT_EQ(S(UiErrorGetKindText(203, &r, &code)), S(TextEncodeParams(87738, 7, u"New", 0)));
    // The same record and code 235 give the default for kind 37, so that text belongs to kind 203
    // although both kinds share the record type.
    EXPECT_EQ(S(UiErrorGetKindText(37, &r, &code)), S(TId(1272)));
    GcResultChangeEmail e{};
    e.result = 22;
    memcpy(e.newName, u"b@c", 8);
    EXPECT_EQ(S(UiErrorGetKindText(16, &e, &code)), S(TextEncodeParams(1270, 7, u"b@c", 0)));
    // A kind without a record gets just the four bytes of the code. Code 22 needs the e-mail name
    // of kind 16, so here it falls back to the default.
    const uint32_t only22 = 22;
    EXPECT_EQ(S(UiErrorGetKindText(13, &only22, &code)), S(TId(1272)));
    const uint32_t only5 = 5;
    EXPECT_EQ(S(UiErrorGetKindText(22, &only5, &code)), S(TId(1258)));
  }
  {  // kind 35: the account's territory
    GcResultPlayCharacter r{};
    r.result = 8;
    // The territory of this kind comes from the shell's account state, not from the record: 1 is
    // named by text 2580.
    g_shell.accountTerritory = 1;
    uint32_t code = 0;
    EXPECT_EQ(S(UiErrorGetKindText(35, &r, &code)),
              S(TextEncodeParams(1295, 10, TId(2580), 11, TId(17), 0)));
  }
}

// For codes 175 and 179 a known sub-code picks the text and joins the shown code: 175 x 10000 +
// 1131 = 1751131. An unknown sub-code gives the default text and leaves 175 alone. Other codes
// ignore the sub-code, as 174 with 1131 shows.
TEST_F(UiErrorText, StoreCodesAndSubCodes) {
  struct Case {
    uint32_t kind, code, subCode, text, shown;
  };
  const Case cases[] = {
      {55, 175, 1131, 38529, 1751131}, {59, 179, 1001, 39379, 1791001},
      {60, 175, 1008, 39386, 1751008}, {55, 175, 1009, 39388, 1751009},
      {55, 175, 1346, 81472, 1751346}, {55, 175, 1339, 81087, 1751339},
      {55, 175, 1072, 40463, 1751072}, {55, 175, 1133, 77643, 1751133},
      {55, 175, 1033, 1272, 175},      {55, 175, 1050, 1272, 175},
      {55, 175, 1176, 1272, 175},      {55, 175, 1000, 1272, 175},
      {55, 175, 1347, 1272, 175},      {55, 175, 0xFFFFFFFF, 1272, 175},
      {55, 173, 0, 40825, 173},        {59, 174, 1131, 41252, 174},
      {60, 5, 1131, 1258, 5},
  };
  uint8_t address[24];
  SetAddress(address, kHost, 1);
  // A reconnect target is set on purpose: the expected texts are bare, so none of these cases may
  // append it.
  memcpy(g_shell.reconnectTarget, address, 24);
  for (const Case& c : cases) {
    // Result first, then sub-code. There are only these two words, so a lookup must not read any
    // further for the store kinds.
    const uint32_t record[2] = {c.code, c.subCode};
    uint32_t code = 0;
    EXPECT_EQ(S(UiErrorGetKindText(c.kind, record, &code)), S(TId(c.text))) << c.subCode;
    EXPECT_EQ(code, c.shown) << c.subCode;
  }
}

// Minutes are rounded up to whole hours, so 1 and 59 give 1 and 61 gives 2. From 8760 hours the
// text for permanence is used: 525540 minutes are 8759 hours, while 525599 already round up to
// 8760.
TEST_F(UiErrorText, SuspensionHoursAndPermanence) {
  struct Case {
    uint32_t minutes, type;
    const wchar* expected;
  };
  // The type picks the text, and the unlisted type 99 gets the same permanent text as type 10.
  // Zero minutes give 1271, the text of code 45 without a record. Type 25 nests a second text
  // before its hours, and type 29 shows 88053 even for 120 minutes.
  const Case cases[] = {
      {0, 1, TId(1271)},
      {1, 1, TextEncodeParams(1319, 1, 1, 0)},
      {59, 7, TextEncodeParams(1316, 1, 1, 0)},
      {61, 3, TextEncodeParams(1323, 1, 2, 0)},
      {525599, 10, TId(1310)},  // rounds up to 8760 hours: permanent
      {525540, 10, TextEncodeParams(1320, 1, 8759, 0)},
      {525600, 4, TId(1315)},
      {525600, 30, TId(88053)},
      {525600, 99, TId(1310)},
      {0xFFFFFFFF, 20, TId(81870)},  // counted in 64 bits: no wrap to a short suspension
      {120, 25, TextEncodeParams(79423, 10, TId(81877), 1, 2, 0)},
      {120, 29, TId(88053)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(S(UiErrorSuspensionText(c.minutes, c.type)), S(c.expected)) << c.minutes;
}

// --- the frames

namespace {

class UiErrorFrames : public UiCtlFixture {
 protected:
  void SetUp() override {
    UiCtlFixture::SetUp();
    ShellFakesReset();
    ShellFakesListenUrls();
    m_parent = Parent("parent", 0, 0, 800, 600);
  }
  // The visible dialog is child 0 of the error frame and owns the buttons, so a button is looked
  // up two levels down. Returns 0 when the inner dialog is missing.
  FrameId Button(FrameId outer, int32_t code) {
    const FrameId dialog = FrameGetChild(outer, 0);
    return dialog ? FrameGetChild(dialog, code) : 0;
  }
  FrameId m_parent = 0;
};

}  // namespace

// The recorded notifications read as code, child code and value, so "7 4 0" is code 7 from the
// frame created with child code 4. Each frame gets its own child code to tell the senders apart.
TEST_F(UiErrorFrames, TheFrameByCode) {
  const FrameId auth = UiErrorFrameCreate(m_parent, 3, TextEncode(1), 14);
  ASSERT_TRUE(auth);
  EXPECT_TRUE(FrameHasClass(auth, UiErrorAuthProc));
  EXPECT_TRUE(FrameHasClass(FrameGetChild(auth, 0), ActDlgAuthProc));
  // The authentication dialog cancelled: the frame tells its parent 6 and goes.
  CtlBtnClick(Button(auth, ACT_DLG_AUTH_CHILD_BTN_CANCEL));
  EXPECT_EQ(TakeNotifications(6), (std::vector<std::string>{"6 3 0"}));
  EXPECT_FALSE(FrameIsValid(auth));

  const FrameId retry = UiErrorFrameCreate(m_parent, 4, TextEncode(1), 104);
  EXPECT_TRUE(FrameHasClass(retry, UiErrorRetryProc));
  // The mask drops the low twelve bits and compares all the others, so an additional style bit
  // fails as well as a missing one.
  EXPECT_EQ(FrameTestStyles(FrameGetChild(retry, 0), 0xFFFFF000u), 0x49000u);
  CtlBtnClick(Button(retry, DLG_MSG_CHILD_BTN_5));
  EXPECT_EQ(TakeNotifications(6), (std::vector<std::string>{"7 4 0"}));
  EXPECT_FALSE(FrameIsValid(retry));
  // A second frame is needed because the first click destroyed the other one. The cancel button
  // reports 6 where button 5 reported 7.
  const FrameId retry2 = UiErrorFrameCreate(m_parent, 4, TextEncode(1), 104);
  CtlBtnClick(Button(retry2, DLG_MSG_CHILD_BTN_CANCEL));
  EXPECT_EQ(TakeNotifications(6), (std::vector<std::string>{"6 4 0"}));
  EXPECT_FALSE(FrameIsValid(retry2));

  const FrameId wide = UiErrorFrameCreate(m_parent, 5, TextEncode(1), 227);
  EXPECT_TRUE(FrameHasClass(wide, UiErrorDlgProc));
  // 0x20A0 is the usual 0xA0 plus the check bit 0x2000, which the frame passes on to its inner
  // dialog as the wide style. Code 5 below has neither.
  EXPECT_EQ(FrameTestStyles(wide, 0xFFFFu), 0x20A0u);
  EXPECT_TRUE(FrameTestStyles(FrameGetChild(wide, 0), DLG_MSG_STYLE_WIDE));
  const FrameId plain = UiErrorFrameCreate(m_parent, 6, TextEncode(1), 5);
  EXPECT_EQ(FrameTestStyles(plain, 0xFFFFu), 0xA0u);
  EXPECT_FALSE(FrameTestStyles(FrameGetChild(plain, 0), DLG_MSG_STYLE_WIDE));
}

TEST_F(UiErrorFrames, ButtonFiveNotifiesSixAndDestroys) {
  const FrameId dlg = UiErrorCodeDlgCreate(m_parent, 9, 5);
  ASSERT_TRUE(Button(dlg, DLG_MSG_CHILD_BTN_5));
  CtlBtnClick(Button(dlg, DLG_MSG_CHILD_BTN_5));
  EXPECT_EQ(TakeNotifications(6), (std::vector<std::string>{"6 9 0"}));
  EXPECT_FALSE(FrameIsValid(dlg));
  const FrameId noIcon = UiErrorDlgCreate(m_parent, 9, TextEncode(1), true, false);
  // The two inner dialogs differ in the single bit 0x80000: 0x188000 with the icon, 0x108000
  // without.
  EXPECT_EQ(FrameTestStyles(FrameGetChild(noIcon, 0), 0xFFF000u), 0x108000u);
  // Removed before the next dialog is created, since both use child code 9 under the same parent.
  FrameDestroy(noIcon);
  const FrameId icon = UiErrorDlgCreate(m_parent, 9, TextEncode(1), false, false);
  EXPECT_EQ(FrameTestStyles(FrameGetChild(icon, 0), 0xFFF000u), 0x188000u);
}

TEST_F(UiErrorFrames, HelpLinksOpenTheirPages) {
  const FrameId dlg = UiErrorCodeDlgCreate(m_parent, 9, 5);
  // Indexed by link minus one, so link 1 opens URL id 17 and link 9 opens 12.
  const uint32_t urls[] = {17, 8, 37, 13, 14, 16, 18, 11, 12};
  for (uint32_t link = 1; link <= 9; ++link) {
    // Cleared on each pass so that the comparison also proves that exactly one page was opened.
    g_shell.urls.clear();
    // Sent in the name of the inner dialog, so it reaches the error frame the way a real link
    // click would.
    FrameNotifyParent(FrameGetChild(dlg, 0), DLG_MSG_NOTIFY_LINK, link, 0);
    char expected[512];
    UrlGet(urls[link - 1], sizeof(expected), expected);
    EXPECT_EQ(g_shell.urls, (std::vector<std::string>{expected})) << link;
  }
  g_shell.urls.clear();
  // Link 10 is just past the last one: it opens nothing and leaves the dialog standing.
  FrameNotifyParent(FrameGetChild(dlg, 0), DLG_MSG_NOTIFY_LINK, 10, 0);
  EXPECT_TRUE(g_shell.urls.empty());
  EXPECT_TRUE(FrameIsValid(dlg));
}

TEST_F(UiErrorFrames, TheCodeShownAsThreeDigits) {
  uint8_t address[24];
  SetAddress(address, kHost, 6112);
  MissionNoticeConnectEnded r{};
  r.result = 5;
  memcpy(r.target, address, 24);
  uint32_t code = 0;
  const wchar* text = UiErrorGetKindText(29, &r, &code);
  EXPECT_EQ(S(text), S(WithAddr(TId(1258), u"10.0.0.1:6112")));
  EXPECT_EQ(code, 5u);
  const FrameId box = UiErrorBoxCreate(m_parent, 2, 29, &r);
  EXPECT_TRUE(FrameHasClass(box, UiErrorDlgProc));
  // Frames made from a bare code have style 0x80 instead of 0xA0, and code 104 still leads to the
  // retry frame, where a null name is accepted.
  const FrameId named = UiErrorFrameCreateForCode(m_parent, 3, 29, u"Ann");
  EXPECT_EQ(FrameTestStyles(named, 0xFFFFu), 0x80u);
  EXPECT_TRUE(FrameHasClass(named, UiErrorDlgProc));
  EXPECT_TRUE(FrameHasClass(UiErrorFrameCreateForCode(m_parent, 4, 104, nullptr), UiErrorRetryProc));
}
